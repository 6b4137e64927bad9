// The security extension over the wire, byte for byte in both byte
// orders: its replies, its event and errors, length checks of the swapped
// forms, and what a client connected with a generated authorization sees.
#include <chrono>
#include <string>
#include <thread>

#include "requests.h"

namespace {

using wire::ByteOrder;
using wire::Bytes;

constexpr std::uint8_t X_QueryExtension = 98;
constexpr std::uint8_t X_MapWindow = 8;
constexpr std::uint8_t X_CreateWindow = 1;
// The extension's own errors are missing here because their codes are counted from the first error
// the server reports for it.
constexpr int BadRequest = 1, BadValue = 2, BadWindow = 3, BadLength = 16;
constexpr char Mit[] = "MIT-MAGIC-COOKIE-1";

using Out = wiretest::Expect;

// The defaults describe an extension that is absent, which is also what a failed query yields.
struct Extension {
    std::uint8_t major = 0, firstEvent = 0, firstError = 0;
    bool present = false;
};

// The member c connects without authorization data and acts as the trusted side. Tests open
// further clients for the roles they need.
class SecurityRequestsTest : public wiretest::ServerSuite {
  protected:
    void SetUp() override {
        // An ASSERT inside Open leaves only Open itself. The wrapper turns its failure into an end
        // of SetUp, before c is used unconnected.
        ASSERT_NO_FATAL_FAILURE(Open(c));
        ext = Query(c);
        ASSERT_TRUE(ext.present);
    }

    // Takes the client as an argument because the answer depends on who asks: an untrusted client
    // is told that the extension is absent.
    static Extension Query(wiretest::Client& who) {
        std::string name = "SECURITY";
        auto r = who.Make(X_QueryExtension);
        r.Put16(static_cast<std::uint16_t>(name.size())).Put16(0).PutString(name).Pad();
        Bytes reply = wiretest::ReplyBytes(who, r);
        Extension e;
        // ReplyBytes returns an empty list after an error, so the size is checked before bytes 8
        // to 11 are read. They are single bytes and need no swapping.
        if (reply.size() < 12) return e;
        e.present = reply[8] != 0;
        e.major = reply[9];
        e.firstEvent = reply[10];
        e.firstError = reply[11];
        return e;
    }

    // Mask bits are 1 for the timeout, 2 for the trust level, 4 for the group and 8 for the event
    // mask, with values in that order. Mask 9 with {0, 1} thus means no timeout and the revocation
    // event selected.
    wire::Request Generate(std::string_view proto, std::uint32_t mask,
                           std::vector<std::uint32_t> values) const {
        auto r = c.Make(ext.major, 1);
        // The zero after the name length is the length of the caller's authorization data: none is
        // given.
        r.Put16(static_cast<std::uint16_t>(proto.size())).Put16(0).Put32(mask);
        r.PutString(proto).Pad();
        for (auto v : values)
            r.Put32(v);
        return r;
    }

    // A new authorization: its ID and data.
    std::pair<std::uint32_t, std::string> NewAuthorization(std::uint32_t mask,
                                                           std::vector<std::uint32_t> values) {
        wire::Answer a = c.Ask(Generate(Mit, mask, std::move(values)));
        // A function with a result cannot use ASSERT, so the failure is recorded by hand and the
        // caller gets ID 0 and empty data.
        if (!a.reply) {
            ADD_FAILURE() << "no reply to GenerateAuthorization";
            return {};
        }
        auto extra = a.reply->Extra();
        // The length at byte 12 cuts off any padding that follows the data in the reply.
        return {a.reply->U32(8), std::string(extra.begin(), extra.begin() + a.reply->U16(12))};
    }

    // Status Ok means only that the setup exchange was completed; a refusal also arrives that way.
    // The setup status tells whether the client was let in.
    bool OpenWith(wiretest::Client& who, const std::string& data) const {
        return wire::Connection::OpenDisplay(server_->Display(), Order(), who.conn, who.setup, Mit,
                                             data) == wire::Status::Ok &&
               who.setup.status == wire::SetupStatus::Success;
    }

    wiretest::Client c;
    Extension ext;
};

TEST_P(SecurityRequestsTest, QueryVersionAnswersOneZero) {
    auto r = c.Make(ext.major, 0);
    r.Put16(1).Put16(0);
    Bytes reply = wiretest::ReplyBytes(c, r);
    EXPECT_EQ(reply, wiretest::ReplyHead(c, 0).U16(1).U16(0).ZerosTo(32).Get());

    // The version fields are still valid here, so the extra word alone has to cause the error.
    auto longer = c.Make(ext.major, 0);
    longer.Put16(1).Put16(0).Put32(0);
    wiretest::ExpectCode(c.Ask(longer).error, BadLength, ext.major);
}

TEST_P(SecurityRequestsTest, GenerateRepliesWithNewDataEachTime) {
    wire::Answer a = c.Ask(Generate(Mit, 1, {0}));
    ASSERT_TRUE(a.reply);
    std::uint32_t id = a.reply->U32(8);
    // The 32-byte head and 16 bytes of data, which the head announces as 4 words.
    EXPECT_EQ(a.reply->Size(), 48u);
    Bytes head(a.reply->Raw().begin(), a.reply->Raw().begin() + 32);
    EXPECT_EQ(head, wiretest::ReplyHead(c, 4).U32(id).U16(16).ZerosTo(32).Get());
    EXPECT_NE(id, 0u);
    // Bits 22 to 28 of a resource ID hold the client number. Zero there means that the server owns
    // the ID and not the client that asked.
    EXPECT_EQ(id & 0x1fc00000u, 0u) << "a server resource";

    // The request is the same as before, yet both the ID and the data must be new.
    auto second = NewAuthorization(1, {0});
    EXPECT_NE(second.first, id);
    auto extra = a.reply->Extra();
    EXPECT_NE(std::string(extra.begin(), extra.end()), second.second);
}

TEST_P(SecurityRequestsTest, GenerateChecks) {
    // An empty value means that the error's value is not compared. A plain 0 could not say that,
    // since 0 may be an expected value.
    struct Case {
        const char* what;
        wire::Request request;
        int code;
        std::optional<std::uint32_t> value;
    };
    // The extension has two errors: the first is for a bad authorization ID, the second for an
    // unknown protocol name.
    const int badProtocol = ext.firstError + 1;
    auto shortOne = c.Make(ext.major, 1);
    auto namePastEnd = c.Make(ext.major, 1);
    // Announces a name of 200 bytes and sends none of it.
    namePastEnd.Put16(200).Put16(0).Put32(0);
    // Mask 16 is the first undefined bit. Without a value the length check fails first; with one
    // the length is right and the Value error names the mask. For a bad trust level or event mask
    // the error names that value instead.
    const Case cases[] = {
        {"header only", shortOne, BadLength, {}},
        {"mask bit 4 without its value", Generate(Mit, 16, {}), BadLength, {}},
        {"mask bit 4 with a value", Generate(Mit, 16, {7}), BadValue, 16u},
        {"trust level 2", Generate(Mit, 2, {2}), BadValue, 2u},
        {"event mask 2", Generate(Mit, 8, {2}), BadValue, 2u},
        {"one value too many", Generate(Mit, 1, {0, 0}), BadLength, {}},
        {"name past the end", namePastEnd, BadLength, {}},
        {"unknown protocol", Generate("NO-SUCH-PROTOCOL", 0, {}), badProtocol, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        wire::Answer a = c.Ask(k.request);
        ASSERT_TRUE(a.error);
        EXPECT_EQ(a.error->ErrorCode(), k.code);
        EXPECT_EQ(a.error->MajorOpcode(), ext.major);
        EXPECT_EQ(a.error->MinorOpcode(), 1);
        if (k.value) {
            EXPECT_EQ(a.error->BadValue(), *k.value);
        }
    }
    // None of the refused requests may cost the client its connection.
    EXPECT_TRUE(c.conn.IsOpen());
}

TEST_P(SecurityRequestsTest, UntrustedClientIsConfined) {
    // Mask 3 gives the timeout, 0, and the trust level, where 1 means untrusted.
    auto [id, data] = NewAuthorization(3, {0, 1});
    // Also stops the test when NewAuthorization failed and returned empty data.
    ASSERT_EQ(data.size(), 16u);
    wiretest::Client u;
    ASSERT_TRUE(OpenWith(u, data));
    EXPECT_FALSE(Query(u).present);

    // A window of the trusted client is out of reach; the untrusted
    // client's own child of the root is not.
    std::uint32_t win = c.NewId();
    // A 10 x 10 input-output window at the root's origin, with depth and visual copied from the
    // root and no attributes.
    auto create = [&](wiretest::Client& who, std::uint32_t w) {
        auto r = who.Make(X_CreateWindow, 0);
        r.Put32(w).Put32(who.Root()).Put16(0).Put16(0).Put16(10).Put16(10).Put16(0).Put16(1);
        r.Put32(0).Put32(0);
        return r;
    };
    EXPECT_FALSE(c.Do(create(c, win)));
    auto map = u.Make(X_MapWindow);
    map.Put32(win);
    // The error is the one for a window that does not exist, not one for denied access.
    wiretest::ExpectError(u.Do(map), BadWindow, win, X_MapWindow);
    std::uint32_t mine = u.NewId();
    EXPECT_FALSE(u.Do(create(u, mine)));

    // The major opcode is known from c. Being told that the extension is absent is not enough:
    // using the number directly has to fail too.
    auto version = u.Make(ext.major, 0);
    version.Put16(1).Put16(0);
    wiretest::ExpectCode(u.Ask(version).error, BadRequest, ext.major);
    // Nor SHAPE (the first extension), which is not declared safe.
    constexpr std::uint8_t shapeMajor = 128;
    wiretest::ExpectCode(u.Ask(u.Make(shapeMajor, 0)).error, BadRequest, shapeMajor);
}

TEST_P(SecurityRequestsTest, RevokeClosesUsersAndSendsTheEvent) {
    // Here c asks for the revocation event when it creates the authorization, as event mask 1.
    auto [id, data] = NewAuthorization(9, {0, 1});
    wiretest::Client u;
    ASSERT_TRUE(OpenWith(u, data));
    // A round trip shows that the server is serving u before its authorization is revoked.
    u.Sync();

    auto revoke = c.Make(ext.major, 2);
    revoke.Put32(id);
    std::uint16_t sequence = 0;
    // Sent without waiting, to learn the request's own sequence number. The event must carry it,
    // although TakeEvents sends another request afterwards.
    ASSERT_EQ(c.conn.Send(revoke, &sequence), wire::Status::Ok);
    auto events = wiretest::TakeEvents(c, ext.firstEvent);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Raw(),
              Out(Order()).U8(ext.firstEvent).U8(0).U16(sequence).U32(id).ZerosTo(32).Get());

    std::optional<wire::Message> m;
    wire::Status s = wire::Status::Ok;
    // Skips whatever was still on its way to u. Five seconds of silence also end the loop, but
    // with a status that fails the check below.
    while (s == wire::Status::Ok)
        s = u.conn.ReadMessage(m, wire::Millis{5000});
    EXPECT_EQ(s, wire::Status::Closed);

    // Gone: a second revocation is the extension's BadAuthorization.
    wiretest::ExpectError(c.Do(revoke), ext.firstError, id, ext.major);
    auto shortRevoke = c.Make(ext.major, 2);
    wiretest::ExpectCode(c.Do(shortRevoke), BadLength, ext.major);
}

// The installed policy file names the site policy "Corvane Default".
TEST_P(SecurityRequestsTest, SecurityQueryMatchesTheSitePolicies) {
    auto query = [&](const std::string& policy) {
        // The string is put together one char at a time because it holds a NUL byte, at which a C
        // string would end. The '\1' is the number of names that follow, each preceded by its
        // length in one byte.
        std::string data;
        data += '\2'; // site policies given
        data += '\0'; // permit
        data += '\1';
        data += static_cast<char>(policy.size());
        data += policy;
        wire::Connection conn;
        wire::SetupReply reply;
        EXPECT_EQ(wire::Connection::OpenDisplay(server_->Display(), Order(), conn, reply,
                                                "XC-QUERY-SECURITY-1", data),
                  wire::Status::Ok);
        return reply;
    };
    // A match does not let the client in; the server asks it to go on authenticating. The second
    // name is only the beginning of the installed one and is refused, so a partial match does not
    // count.
    EXPECT_EQ(query("Corvane Default").status, wire::SetupStatus::Authenticate);
    wire::SetupReply refused = query("Corvane");
    EXPECT_EQ(refused.status, wire::SetupStatus::Failed);
    EXPECT_EQ(refused.reason, "policy violation");
}

// A selecting client that left gets nothing; the others are not disturbed.
TEST_P(SecurityRequestsTest, RevokeAfterTheSelectorLeft) {
    wiretest::Client d;
    ASSERT_NO_FATAL_FAILURE(Open(d));
    auto generate = d.Make(ext.major, 1);
    // Written out because Generate builds its request from c, while this one must come from d. 18
    // is the length of the protocol name, and mask 9 selects the revocation event for d.
    generate.Put16(18).Put16(0).Put32(9).PutString(Mit).Pad().Put32(0).Put32(1);
    wire::Answer a = d.Ask(generate);
    ASSERT_TRUE(a.reply);
    std::uint32_t id = a.reply->U32(8);
    // The authorization outlives the client that created it, which is why c can still revoke it
    // below without an error.
    d.conn.Close();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto revoke = c.Make(ext.major, 2);
    revoke.Put32(id);
    // The server may see the close after the revocation: either way no error.
    EXPECT_FALSE(c.Do(revoke));
    // Since c selected nothing for this authorization, it gets no event even though it did the
    // revoking.
    EXPECT_TRUE(wiretest::TakeEvents(c, ext.firstEvent).empty());
    EXPECT_TRUE(server_->Running());
}

INSTANTIATE_TEST_SUITE_P(BothOrders, SecurityRequestsTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace
