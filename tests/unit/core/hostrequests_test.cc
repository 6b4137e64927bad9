// ChangeHosts, ListHosts and SetAccessControl over loopback, in both byte
// orders: length checks, bad values, the reply layout, and who may change
// the list.
#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/protocol.h"
#include "os/access.h"
#include "server_fixture.h"

namespace {

using wire::ByteOrder;

// Every test runs once per byte order, and GetParam() sets the order for both the connection and
// the requests and expected bytes built here, so a helper that ignored it would break half the
// runs. The server shares the process with the test, which is why tests can read and set its
// globals directly.
class HostRequestsTest : public ServerFixture, public testing::WithParamInterface<ByteOrder> {
  protected:
    void Open(wire::Connection& conn) {
        wire::SetupReply reply;
        ASSERT_EQ(ServerFixture::Open(GetParam(), conn, reply), wire::Status::Ok);
        ASSERT_EQ(reply.status, wire::SetupStatus::Success);
    }
    // A client whose connection comes from 127.0.0.2: a remote host here.
    void OpenFromOtherHost(wire::Connection& conn) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in from{}, to{};
        from.sin_family = to.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.2", &from.sin_addr);
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        to.sin_port = htons(static_cast<std::uint16_t>(wire::TcpBasePort + display_));
        if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            close(fd);
            // The skip returns from this helper only, so the caller has to test IsSkipped() before
            // it uses conn.
            GTEST_SKIP() << "cannot bind 127.0.0.2";
        }
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        conn = wire::Connection::Adopt(fd, GetParam());
        wire::SetupReply reply;
        ASSERT_EQ(conn.Setup(reply), wire::Status::Ok);
        ASSERT_EQ(reply.status, wire::SetupStatus::Success) << reply.reason;
    }
    static wire::Answer Ask(wire::Connection& conn, const wire::Request& request) {
        std::uint16_t sequence = 0;
        EXPECT_EQ(conn.Send(request, &sequence), wire::Status::Ok);
        return conn.WaitFor(sequence);
    }
    // For requests without a reply: the error they caused, if any, found
    // by a ListExtensions sent after them.
    static std::optional<wire::Message> Do(wire::Connection& conn, const wire::Request& request) {
        // Requests on one connection are answered in order, so once the reply to the second
        // request is here, an error from the first has arrived too. It carries another sequence
        // number than the awaited one and is therefore looked up in otherErrors. An empty result
        // means the request was accepted.
        std::uint16_t sequence = 0, sync = 0;
        EXPECT_EQ(conn.Send(request, &sequence), wire::Status::Ok);
        EXPECT_EQ(conn.Send(wire::Request(conn.Order(), 99), &sync), wire::Status::Ok);
        wire::Answer a = conn.WaitFor(sync);
        EXPECT_TRUE(a.reply);
        for (auto& error : a.otherErrors)
            if (error.Sequence() == sequence) return error;
        return std::nullopt;
    }
    wire::Request ChangeHosts(std::uint8_t mode, std::uint8_t family,
                              std::initializer_list<std::uint8_t> address) {
        wire::Request r(GetParam(), X_ChangeHosts, mode);
        std::vector<std::uint8_t> bytes(address);
        // The length field holds the address size before padding. A 6-byte address gives 4 + 4 + 6
        // = 14 bytes with 6 announced, and Pad() then brings the request to 16.
        r.Put8(family).Put8(0).Put16(static_cast<std::uint16_t>(bytes.size())).PutBytes(bytes);
        return r.Pad();
    }
    static void ExpectError(const wire::Answer& a, int code, std::uint8_t major) {
        // This assertion guards the dereferences below, but it leaves only this function. A caller
        // that goes on to read a.error must check it again.
        ASSERT_TRUE(a.error) << "major " << int(major);
        EXPECT_EQ(a.error->ErrorCode(), code) << "major " << int(major);
        EXPECT_EQ(a.error->MajorOpcode(), major);
    }
    struct HostList {
        // Both fields of a reply are unsigned, so -1 can't be mistaken for a value the server
        // sent.
        int enabled = -1;
        int count = -1;
        std::vector<std::uint8_t> entries;
    };
    HostList List(wire::Connection& conn) {
        HostList out;
        wire::Answer a = Ask(conn, wire::Request(GetParam(), X_ListHosts));
        EXPECT_TRUE(a.reply);
        if (!a.reply) return out;
        EXPECT_EQ(a.reply->Sequence(), conn.LastSequence());
        // ReplyLength counts 4-byte units beyond the fixed 32 bytes: two IPv4 entries of 8 bytes
        // each make a length of 4 and a total of 48.
        EXPECT_EQ(a.reply->Size(), 32u + a.reply->ReplyLength() * 4);
        out.enabled = a.reply->ReplyData();
        out.count = a.reply->U16(8);
        out.entries.assign(a.reply->Extra().begin(), a.reply->Extra().end());
        return out;
    }
    static std::vector<std::uint8_t> Cat(std::vector<std::uint8_t> a,
                                         const std::vector<std::uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    // Entry bytes as the reply carries them (length in the client's order).
    std::vector<std::uint8_t> Entry(std::uint8_t family, std::vector<std::uint8_t> address) {
        std::vector<std::uint8_t> out{family, 0, 0, 0};
        wire::Put16(GetParam(), out.data() + 2, static_cast<std::uint16_t>(address.size()));
        out.insert(out.end(), address.begin(), address.end());
        // Rounds up to a multiple of 4 with zero bytes. Six address bytes give 10, and (10 + 3) &
        // ~3 is 12, while the length field still says 6.
        out.resize((out.size() + 3) & ~std::size_t{3}, 0);
        return out;
    }
};

TEST_P(HostRequestsTest, WrongLengthsGiveLengthErrors) {
    StartServer();
    wire::Connection conn;
    Open(conn);
    struct Case {
        wire::Request request;
        std::uint8_t major;
    };
    HostList before = List(conn);
    std::vector<Case> cases;
    // No room for the family and address length.
    cases.push_back({wire::Request(GetParam(), X_ChangeHosts, 0), X_ChangeHosts});
    // Four address bytes announced, eight sent.
    cases.push_back(
        {wire::Request(GetParam(), X_ChangeHosts, 0).Put8(0).Put8(0).Put16(4).Put32(0).Put32(0),
         X_ChangeHosts});
    // Eight announced, four sent.
    cases.push_back({wire::Request(GetParam(), X_ChangeHosts, 0).Put8(0).Put8(0).Put16(8).Put32(0),
                     X_ChangeHosts});
    cases.push_back({wire::Request(GetParam(), X_ListHosts).Put32(0), X_ListHosts});
    // The value 1 is valid, so the extra four bytes are the only fault. Had the request been
    // carried out, access control would now be on, which the check after the loop would notice.
    cases.push_back(
        {wire::Request(GetParam(), X_SetAccessControl, 1).Put32(0), X_SetAccessControl});
    for (const Case& c : cases)
        ExpectError(Ask(conn, c.request), BadLength, c.major);
    EXPECT_FALSE(GetAccessControl()) << "the long SetAccessControl changed nothing";
    HostList after = List(conn);
    EXPECT_EQ(after.count, before.count) << "nothing was added";
    EXPECT_EQ(after.entries, before.entries);
}

TEST_P(HostRequestsTest, BadValuesCarryTheValue) {
    StartServer();
    wire::Connection conn;
    Open(conn);
    struct Case {
        wire::Request request;
        std::uint8_t major;
        std::uint32_t value;
    };
    std::vector<Case> cases;
    // Four address bytes are sent with each family, so the families differ while the length stays
    // the same. The error must return the family itself.
    for (std::uint8_t family : {3, 5, 6, 255})
        cases.push_back({ChangeHosts(0, family, {127, 0, 0, 9}), X_ChangeHosts, family});
    cases.push_back({ChangeHosts(1, 7, {127, 0, 0, 9}), X_ChangeHosts, 7});
    // Family 0 with four bytes is accepted in the other tests, which leaves mode 2 as the only bad
    // value.
    cases.push_back({ChangeHosts(2, 0, {127, 0, 0, 9}), X_ChangeHosts, 2});
    cases.push_back({wire::Request(GetParam(), X_SetAccessControl, 2), X_SetAccessControl, 2});
    for (const Case& c : cases) {
        wire::Answer a = Ask(conn, c.request);
        ExpectError(a, BadValue, c.major);
        if (a.error) {
            EXPECT_EQ(a.error->BadValue(), c.value);
        }
    }
}

TEST_P(HostRequestsTest, ListHostsReplyBytes) {
    StartServer();
    wire::Connection conn;
    Open(conn);
    // The server starts with its own addresses on the list.
    HostList before = List(conn);
    EXPECT_EQ(before.enabled, 0) << "access control is off in this fixture";

    // Do() returns the error, so ASSERT_FALSE here means that none came back.
    ASSERT_FALSE(Do(conn, ChangeHosts(0, 0, {10, 1, 2, 3})));
    // Family 252 takes any address length: an entry of 6 bytes steps by 12.
    ASSERT_FALSE(Do(conn, ChangeHosts(0, 252, {'a', 'b', 'c', 'd', 'e', 'f'})));
    ASSERT_FALSE(Do(conn, ChangeHosts(0, 0, {192, 168, 77, 1})));
    ASSERT_FALSE(Do(conn, ChangeHosts(0, 0, {10, 1, 2, 3}))) << "no duplicate";
    ASSERT_FALSE(Do(conn, wire::Request(GetParam(), X_SetAccessControl, 1)));

    HostList after = List(conn);
    EXPECT_EQ(after.enabled, 1);
    EXPECT_EQ(after.count, before.count + 3);
    std::vector<std::uint8_t> added =
        Cat(Cat(Entry(0, {10, 1, 2, 3}), Entry(252, {'a', 'b', 'c', 'd', 'e', 'f'})),
            Entry(0, {192, 168, 77, 1}));
    EXPECT_EQ(after.entries, Cat(before.entries, added));

    // Removing an entry, then again when it is absent, leaves the others.
    ASSERT_FALSE(Do(conn, ChangeHosts(1, 0, {10, 1, 2, 3})));
    ASSERT_FALSE(Do(conn, ChangeHosts(1, 0, {10, 1, 2, 3})));
    ASSERT_FALSE(Do(conn, wire::Request(GetParam(), X_SetAccessControl, 0)));
    after = List(conn);
    EXPECT_EQ(after.enabled, 0);
    EXPECT_EQ(after.count, before.count + 2);
    EXPECT_EQ(after.entries, Cat(Cat(before.entries, Entry(252, {'a', 'b', 'c', 'd', 'e', 'f'})),
                                 Entry(0, {192, 168, 77, 1})));
}

TEST_P(HostRequestsTest, UntrustedClientMayNotListHosts) {
    StartServer();
    wire::Connection conn;
    Open(conn);
    // This first success shows that the later BadAccess comes from the changed trust level alone.
    // Its reply also means the connection is fully set up.
    ASSERT_TRUE(Ask(conn, wire::Request(GetParam(), X_ListHosts)).reply);
    // The server waits for input now; the record is ours to mark.
    ASSERT_NE(clients[1], nullptr);
    clients[1]->trustLevel = XSecurityClientUntrusted;
    ExpectError(Ask(conn, wire::Request(GetParam(), X_ListHosts)), BadAccess, X_ListHosts);
    clients[1]->trustLevel = XSecurityClientTrusted;
}

TEST_P(HostRequestsTest, RemoteClientMayNotChangeTheList) {
    defeatAccessControl = FALSE;
    in_addr other{};
    inet_pton(AF_INET, "127.0.0.2", &other);
    ASSERT_EQ(AddHost(nullptr, FamilyInternet, 4, &other), Success);
    StartServer();
    wire::Connection remote;
    OpenFromOtherHost(remote);
    if (IsSkipped()) return;
    ExpectError(Ask(remote, ChangeHosts(0, 0, {10, 0, 0, 1})), BadAccess, X_ChangeHosts);
    // The address named is on the list, so this delete would have an effect if it were allowed.
    ExpectError(Ask(remote, ChangeHosts(1, 0, {127, 0, 0, 2})), BadAccess, X_ChangeHosts);
    ExpectError(Ask(remote, wire::Request(GetParam(), X_SetAccessControl, 0)), BadAccess,
                X_SetAccessControl);
    // It may read the list, which is unchanged.
    HostList seen = List(remote);
    wire::Connection local;
    Open(local);
    EXPECT_EQ(List(local).entries, seen.entries);
    std::vector<std::uint8_t> first = Entry(0, {127, 0, 0, 2});
    // std::equal reads first.size() bytes from the list, so a shorter list must stop the test
    // here.
    ASSERT_GE(seen.entries.size(), first.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), seen.entries.begin()))
        << "the entry added before the start comes first";

    // A client on this host may change it.
    EXPECT_FALSE(Do(local, ChangeHosts(0, 0, {10, 0, 0, 1})));
    HostList after = List(local);
    EXPECT_EQ(after.count, seen.count + 1);
    EXPECT_EQ(after.entries, Cat(seen.entries, Entry(0, {10, 0, 0, 1})));
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, HostRequestsTest,
                         testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst),
                         [](const auto& info) {
                             // The names appear as test suffixes, and googletest requires them to
                             // be unique and made of letters, digits or underscores.
                             return info.param == ByteOrder::LSBFirst ? "LSB" : "MSB";
                         });

} // namespace
