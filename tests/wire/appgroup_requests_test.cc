// The application-group extension over the wire in both byte orders: its
// replies byte for byte, the length checks of the swapped forms, and the
// exact set-up block a member of a single-screen group receives.
#include <string>

#include "requests.h"

namespace {

using wire::ByteOrder;
using wire::Bytes;

// Client c creates application groups with raw requests, and a second client m joins a group by
// connecting with an authorization that names it. SetUp looks up the opcodes of both extensions,
// which the request helpers then use, so it has to succeed first. The tests compare whole replies,
// error codes and the member's set-up block with bytes built in the connection's own order. The
// suite runs once for each byte order.
constexpr std::uint8_t X_QueryExtension = 98;
constexpr int BadRequest = 1, BadMatch = 8, BadIDChoice = 14, BadLength = 16;
constexpr char Mit[] = "MIT-MAGIC-COOKIE-1";
// Replies and the set-up block carry this for a pixel the group was created without.
constexpr std::uint32_t NotGiven = 0xFFFFFFFF;

// XagCreate's attribute bits.
constexpr std::uint32_t SingleScreen = 1, DefaultRoot = 2, RootVisual = 4, DefaultColormap = 8,
                        Leader = 64;

class AppGroupRequestsTest : public wiretest::ServerSuite {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open(c));
        major = MajorOf("XC-APPGROUP", &firstError);
        security = MajorOf("SECURITY", nullptr);
        ASSERT_NE(major, 0);
        ASSERT_NE(security, 0);
    }

    // Byte 8 of the reply says whether the extension is present, byte 9 is its major opcode and
    // byte 11 its first error code. An absent extension or a short reply gives 0, which SetUp
    // rejects; error is then left unset.
    std::uint8_t MajorOf(const std::string& name, std::uint8_t* error) {
        auto r = c.Make(X_QueryExtension);
        r.Put16(static_cast<std::uint16_t>(name.size())).Put16(0).PutString(name).Pad();
        Bytes reply = wiretest::ReplyBytes(c, r);
        if (reply.size() < 12 || !reply[8]) return 0;
        if (error) *error = reply[11];
        return reply[9];
    }

    // The values must follow the order of the mask bits, lowest first. Their number is not checked
    // against the mask, which lets a test send a request that is one value short.
    wire::Request Create(std::uint32_t id, std::uint32_t mask,
                         const std::vector<std::uint32_t>& values) const {
        auto r = c.Make(major, 1);
        r.Put32(id).Put32(mask);
        for (auto v : values)
            r.Put32(v);
        return r;
    }

    wire::Request WithId(std::uint8_t minor, std::uint32_t id) const {
        auto r = c.Make(major, minor);
        r.Put32(id);
        return r;
    }

    // The data of a new untrusted authorization naming the group.
    std::string AuthorizationFor(std::uint32_t group) {
        auto r = c.Make(security, 1);
        // The length leaves out the terminating null, so 18 for this name. The mask 7 has three
        // bits set, for the three values on the next line, the group being the last.
        r.Put16(sizeof Mit - 1).Put16(0).Put32(7).PutString(Mit).Pad();
        r.Put32(0).Put32(1).Put32(group);
        wire::Answer a = c.Ask(r);
        // An error yields an empty string, so the failure shows up when the member tries to
        // connect.
        if (!a.reply) return {};
        auto extra = a.reply->Extra();
        // Cut to the data length at offset 12, since the extra part may end in padding.
        return std::string(extra.begin(), extra.begin() + a.reply->U16(12));
    }

    wiretest::Client c;
    std::uint8_t major = 0, security = 0, firstError = 0;
};

TEST_P(AppGroupRequestsTest, RepliesByteForByte) {
    auto version = c.Make(major, 0);
    version.Put16(1).Put16(0);
    Bytes reply = wiretest::ReplyBytes(c, version);
    EXPECT_EQ(reply, wiretest::ReplyHead(c, 0).U16(1).U16(0).ZerosTo(32).Get());

    std::uint32_t gid = c.NewId();
    std::uint32_t root = c.Root();
    // Three bits are set but only two values follow: 0x80 takes no value and must not upset the
    // length check. The leader value 12345 comes back below as the flag 1.
    ASSERT_FALSE(c.Do(Create(gid, DefaultRoot | Leader | 0x80, {root, 12345})));
    reply = wiretest::ReplyBytes(c, WithId(3, gid));
    EXPECT_EQ(reply, wiretest::ReplyHead(c, 0)
                         .U32(root)
                         .U32(0)
                         .U32(0)
                         .U32(NotGiven)
                         .U32(NotGiven)
                         .U8(0)
                         .U8(1)
                         .ZerosTo(32)
                         .Get());

    // A member's window names the group.
    wiretest::Client m;
    ASSERT_EQ(wire::Connection::OpenDisplay(server_->Display(), Order(), m.conn, m.setup, Mit,
                                            AuthorizationFor(gid)),
              wire::Status::Ok);
    std::uint32_t win = m.NewId();
    auto create = m.Make(1, 0);
    // Width and height are both 10, packed as two equal halves, so one 32-bit put is right in
    // either byte order.
    create.Put32(win).Put32(m.Root()).Put32(0).Put32(0x000a000a).Put16(0).Put16(1);
    create.Put32(0).Put32(0);
    ASSERT_FALSE(m.Do(create));
    reply = wiretest::ReplyBytes(c, WithId(4, win));
    EXPECT_EQ(reply, wiretest::ReplyHead(c, 0).U32(gid).ZerosTo(32).Get());
    // The root window belongs to no group member, so the query fails and reports that window.
    wiretest::ExpectError(c.Ask(WithId(4, root)).error, BadMatch, root, major);
    ASSERT_FALSE(c.Do(WithId(2, gid)));
    // Once destroyed, the group's ID must draw the extension's own first error.
    wiretest::ExpectError(c.Ask(WithId(3, gid)).error, firstError, gid, major);
}

TEST_P(AppGroupRequestsTest, LengthsAndIdsAreChecked) {
    struct Case {
        const char* what;
        wire::Request request;
        int code;
    };
    auto longVersion = c.Make(major, 0);
    longVersion.Put32(0).Put32(0);
    // Header and window only. The accepted form, sent after the loop, has a third word.
    auto shortAssoc = WithId(5, c.Root());
    // No group has ID 1, yet BadLength is expected: the length must be checked before the ID is
    // looked up.
    auto longDestroy = WithId(2, 1);
    longDestroy.Put32(0);
    const Case cases[] = {
        {"version with a word too many", longVersion, BadLength},
        {"create of the header only", c.Make(major, 1), BadLength},
        {"create missing a value", Create(c.NewId(), DefaultRoot | RootVisual, {c.Root()}),
         BadLength},
        {"create with an ID of another client", Create(0x7fe00001, DefaultRoot, {c.Root()}),
         BadIDChoice},
        {"destroy with a word too many", longDestroy, BadLength},
        {"get attributes without the ID", c.Make(major, 3), BadLength},
        {"query without the ID", c.Make(major, 4), BadLength},
        {"create association of two words", shortAssoc, BadLength},
        {"destroy association without the window", c.Make(major, 6), BadLength},
        {"minor 7", c.Make(major, 7), BadRequest},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        wiretest::ExpectCode(c.Ask(k.request).error, k.code, major);
    }
    // Well-formed requests must still work after the errors above, on the same connection.
    auto assoc = WithId(5, c.Root());
    assoc.Put16(0).Put16(0);
    EXPECT_FALSE(c.Do(assoc));
    EXPECT_FALSE(c.Do(WithId(6, c.Root())));
    EXPECT_TRUE(c.conn.IsOpen());
}

// The member's block is the server's with its own resource base and the
// group's colormap and pixels in the one root.
TEST_P(AppGroupRequestsTest, AMemberGetsTheGroupsSetUpBlock) {
    const wire::Screen& screen = c.setup.screens.at(0);
    std::uint32_t cmap = c.NewId();
    auto createColormap = c.Make(78, 0);
    createColormap.Put32(cmap).Put32(screen.root).Put32(screen.rootVisual);
    ASSERT_FALSE(c.Do(createColormap));
    std::uint32_t gid = c.NewId();
    // The mask is 1 + 2 + 4 + 8 = 15, and its four values stand in bit order. The pixels are left
    // out on purpose, which the expected block shows as NotGiven.
    ASSERT_FALSE(c.Do(Create(gid, SingleScreen | DefaultRoot | RootVisual | DefaultColormap,
                             {1, screen.root, screen.rootVisual, cmap})));

    wiretest::Client m;
    ASSERT_EQ(wire::Connection::OpenDisplay(server_->Display(), Order(), m.conn, m.setup, Mit,
                                            AuthorizationFor(gid)),
              wire::Status::Ok);
    ASSERT_EQ(m.setup.status, wire::SetupStatus::Success);
    Bytes expected = c.setup.raw;
    wire::Put32(Order(), expected.data() + 12, m.setup.resourceIdBase);
    // Offset of the first screen: 8 bytes of prefix, 32 fixed bytes, the vendor string with its
    // padding, then 8 bytes per format. A 21-byte vendor and 7 formats give 40 + 3 + 21 + 56 =
    // 120. The colormap and two pixels follow the root's ID there.
    std::size_t root = 8 + 32 + wire::Pad4(c.setup.vendor.size()) + c.setup.vendor.size() +
                       8 * c.setup.formats.size();
    wire::Put32(Order(), expected.data() + root + 4, cmap);
    wire::Put32(Order(), expected.data() + root + 8, NotGiven);
    wire::Put32(Order(), expected.data() + root + 12, NotGiven);
    // Comparing raw bytes also proves that nothing else in the block differs from what c received.
    EXPECT_EQ(m.setup.raw, expected);
    EXPECT_EQ(m.setup.screens.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, AppGroupRequestsTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace
