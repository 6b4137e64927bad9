// The last core requests (cursors, QueryBestSize, the font path, the
// screen saver, close-down modes and KillClient) over the wire in both byte
// orders, and a walk of every core opcode comparing the answers a client
// of either order gets.
#include <set>

#include "requests.h"

namespace {

using wire::ByteOrder;

constexpr std::uint8_t CreatePixmap = 53, CreateWindow = 1, GetGeometry = 14;
constexpr std::uint8_t SetFontPath = 51, GetFontPath = 52, OpenFont = 45;
constexpr std::uint8_t CreateCursor = 93, CreateGlyphCursor = 94, FreeCursor = 95;
constexpr std::uint8_t QueryBestSize = 97, SetScreenSaver = 107, GetScreenSaver = 108;
constexpr std::uint8_t SetCloseDownMode = 112, KillClient = 113, ForceScreenSaver = 115;

class MiscRequestsTest : public wiretest::ServerSuite {
  protected:
    static std::uint32_t Pixmap(wiretest::Client& c, std::uint8_t depth, std::uint16_t w,
                                std::uint16_t h) {
        std::uint32_t id = c.NewId();
        wire::Request r = c.Make(CreatePixmap, depth);
        r.Put32(id).Put32(c.Root()).Put16(w).Put16(h);
        EXPECT_FALSE(c.Do(r));
        return id;
    }
    static wire::Request Cursor(wiretest::Client& c, std::uint32_t id, std::uint32_t source,
                                std::uint32_t mask, std::uint16_t x, std::uint16_t y) {
        wire::Request r = c.Make(CreateCursor);
        r.Put32(id).Put32(source).Put32(mask);
        for (int i = 0; i < 6; i++)
            r.Put16(i < 3 ? 0xffff : 0);
        r.Put16(x).Put16(y);
        return r;
    }
    // The path as GetFontPath's counted strings.
    static std::vector<std::string> Path(wiretest::Client& c) {
        wire::Answer a = c.Ask(c.Make(GetFontPath));
        std::vector<std::string> out;
        if (!a.reply) return out;
        auto data = a.reply->Extra();
        std::size_t at = 0;
        for (unsigned i = 0; i < a.reply->U16(8) && at < data.size(); i++) {
            std::size_t n = data[at];
            out.emplace_back(reinterpret_cast<const char*>(&data[at + 1]), n);
            at += n + 1;
        }
        EXPECT_EQ(4u * a.reply->ReplyLength(), wire::Pad4(at) + at);
        return out;
    }
    static wire::Request SetPath(wiretest::Client& c, const std::vector<std::string>& path,
                                 std::size_t spare = 0) {
        wire::Request r = c.Make(SetFontPath);
        r.Put16(static_cast<std::uint16_t>(path.size())).Put16(0);
        std::size_t bytes = 0;
        for (const std::string& p : path) {
            r.Put8(static_cast<std::uint8_t>(p.size())).PutString(p);
            bytes += p.size() + 1;
        }
        for (std::size_t i = 0; i < wire::Pad4(bytes) + spare; i++)
            r.Put8(0);
        return r;
    }
};

TEST_P(MiscRequestsTest, CreateCursorChecksAndReadsTheLowestPlane) {
    wiretest::Client c;
    Open(c);
    std::uint32_t bitmap = Pixmap(c, 1, 16, 16);
    std::uint32_t other = Pixmap(c, 1, 8, 16);
    std::uint32_t deep = Pixmap(c, c.setup.screens.at(0).rootDepth, 16, 16);
    struct Case {
        std::uint32_t source, mask;
        std::uint16_t x, y;
        int error;
    } cases[] = {
        {bitmap, 0, 16, 16, 0},  {bitmap, bitmap, 0, 0, 0}, {deep, 0, 3, 3, 0},
        {deep, bitmap, 0, 0, 8}, {bitmap, other, 0, 0, 8},  {bitmap, 0, 17, 0, 8},
        {bitmap, 0, 0, 17, 8},   {0x1234, 0, 0, 0, 4},      {bitmap, 0x1234, 0, 0, 4},
    };
    for (const Case& k : cases) {
        std::uint32_t id = c.NewId();
        auto error = c.Do(Cursor(c, id, k.source, k.mask, k.x, k.y));
        if (!k.error) {
            EXPECT_FALSE(error) << k.source << " " << k.mask << " " << k.x;
            EXPECT_FALSE(c.Do(c.Make(FreeCursor).Put32(id)));
        } else {
            wiretest::ExpectCode(error, k.error, CreateCursor);
        }
    }
    wiretest::ExpectError(c.Do(c.Make(FreeCursor).Put32(bitmap)), 6, bitmap, FreeCursor);
    std::uint32_t id = c.NewId();
    EXPECT_FALSE(c.Do(Cursor(c, id, bitmap, 0, 0, 0)));
    wiretest::ExpectError(c.Do(Cursor(c, id, bitmap, 0, 0, 0)), 14, id, CreateCursor);
    wiretest::ExpectCode(c.Do(c.Make(CreateCursor).Put32(c.NewId())), 16, CreateCursor);
}

TEST_P(MiscRequestsTest, GlyphCursorFromTheCursorFont) {
    wiretest::Client c;
    Open(c);
    std::uint32_t font = c.NewId();
    EXPECT_FALSE(c.Do(c.Make(OpenFont).Put32(font).Put16(6).Put16(0).PutString("cursor").Pad()));
    std::uint32_t id = c.NewId();
    wire::Request r = c.Make(CreateGlyphCursor);
    r.Put32(id).Put32(font).Put32(font).Put16(68).Put16(69);
    for (int i = 0; i < 6; i++)
        r.Put16(i < 3 ? 0 : 0xffff);
    EXPECT_FALSE(c.Do(r));
    EXPECT_FALSE(c.Do(c.Make(FreeCursor).Put32(id)));
    // A character the font does not have.
    wire::Request missing = c.Make(CreateGlyphCursor);
    missing.Put32(c.NewId()).Put32(font).Put32(0).Put16(60000).Put16(0);
    for (int i = 0; i < 6; i++)
        missing.Put16(0);
    wiretest::ExpectCode(c.Do(missing), 2, CreateGlyphCursor);
}

TEST_P(MiscRequestsTest, QueryBestSizeByClass) {
    wiretest::Client c;
    Open(c);
    std::uint32_t inputOnly = c.NewId();
    wire::Request w = c.Make(CreateWindow, 0);
    w.Put32(inputOnly).Put32(c.Root()).Put16(0).Put16(0).Put16(10).Put16(10).Put16(0).Put16(2);
    w.Put32(0).Put32(0);
    ASSERT_FALSE(c.Do(w));
    wire::Request cursor = c.Make(QueryBestSize, 0);
    cursor.Put32(inputOnly).Put16(20).Put16(30);
    wire::Answer a = c.Ask(cursor);
    ASSERT_TRUE(a.reply);
    EXPECT_GT(a.reply->U16(8), 0);
    EXPECT_GT(a.reply->U16(10), 0);
    wire::Request tile = c.Make(QueryBestSize, 1);
    tile.Put32(inputOnly).Put16(20).Put16(30);
    wiretest::ExpectCode(c.Ask(tile).error, 8, QueryBestSize);
    wire::Request stipple = c.Make(QueryBestSize, 2);
    stipple.Put32(c.Root()).Put16(20).Put16(30);
    EXPECT_TRUE(c.Ask(stipple).reply);
    wire::Request bad = c.Make(QueryBestSize, 3);
    bad.Put32(c.Root()).Put16(20).Put16(30);
    wiretest::ExpectError(c.Ask(bad).error, 2, 3, QueryBestSize);
}

TEST_P(MiscRequestsTest, FontPathRoundTripAndBadElementKeepsThePath) {
    wiretest::Client c;
    Open(c);
    std::vector<std::string> original = Path(c);
    ASSERT_FALSE(original.empty());
    std::vector<std::string> one = {original.front()};
    EXPECT_FALSE(c.Do(SetPath(c, one)));
    EXPECT_EQ(Path(c), one);
    std::vector<std::string> bad = {original.front(), "/no/such/fonts/"};
    wiretest::ExpectError(c.Do(SetPath(c, bad)), 2, 1, SetFontPath);
    EXPECT_EQ(Path(c), one);
    // A count the data cannot hold, and four spare bytes.
    wire::Request counted = c.Make(SetFontPath);
    counted.Put16(2).Put16(0).Put8(3).PutString("abc");
    wiretest::ExpectCode(c.Do(counted), 16, SetFontPath);
    wiretest::ExpectCode(c.Do(SetPath(c, one, 4)), 16, SetFontPath);
    EXPECT_FALSE(c.Do(SetPath(c, original)));
    EXPECT_EQ(Path(c), original);
}

TEST_P(MiscRequestsTest, ScreenSaverSettings) {
    wiretest::Client c;
    Open(c);
    wire::Request set = c.Make(SetScreenSaver);
    set.Put16(600).Put16(5).Put8(0).Put8(1).Put16(0);
    EXPECT_FALSE(c.Do(set));
    wire::Answer a = c.Ask(c.Make(GetScreenSaver));
    ASSERT_TRUE(a.reply);
    EXPECT_EQ(a.reply->U16(8), 600);
    EXPECT_EQ(a.reply->U16(10), 5);
    EXPECT_EQ(a.reply->U8(12), 0);
    EXPECT_EQ(a.reply->U8(13), 1);
    struct Case {
        std::int16_t timeout, interval;
        std::uint8_t blanking, exposures;
        std::uint32_t value;
    } bad[] = {
        {-2, 0, 0, 0, 0xfffffffe}, {0, -3, 0, 0, 0xfffffffd}, {0, 0, 3, 0, 3}, {0, 0, 0, 4, 4}};
    for (const Case& k : bad) {
        wire::Request r = c.Make(SetScreenSaver);
        r.Put16(static_cast<std::uint16_t>(k.timeout))
            .Put16(static_cast<std::uint16_t>(k.interval));
        r.Put8(k.blanking).Put8(k.exposures).Put16(0);
        wiretest::ExpectError(c.Do(r), 2, k.value, SetScreenSaver);
    }
    wire::Request defaults = c.Make(SetScreenSaver);
    defaults.Put16(0xffff).Put16(0xffff).Put8(2).Put8(2).Put16(0);
    EXPECT_FALSE(c.Do(defaults));
    a = c.Ask(c.Make(GetScreenSaver));
    ASSERT_TRUE(a.reply);
    EXPECT_EQ(a.reply->U16(8), 600); // the server's default: ten minutes
    EXPECT_FALSE(c.Do(c.Make(ForceScreenSaver, 0)));
    wiretest::ExpectError(c.Do(c.Make(ForceScreenSaver, 2)), 2, 2, ForceScreenSaver);
    wiretest::ExpectError(c.Do(c.Make(SetCloseDownMode, 3)), 2, 3, SetCloseDownMode);
}

// A pixmap of a client that closed is there exactly while its owner's
// resources are retained.
TEST_P(MiscRequestsTest, CloseDownModesAndKillClient) {
    wiretest::Client observer;
    Open(observer);
    auto exists = [&](std::uint32_t id) {
        return observer.Ask(observer.Make(GetGeometry).Put32(id)).reply.has_value();
    };
    struct Case {
        std::uint8_t mode;
        bool killAllTemporary; // else KillClient of the pixmap itself
    } cases[] = {{1, false}, {2, true}, {1, true}, {0, false}};
    for (const Case& k : cases) {
        std::uint32_t pixmap;
        {
            wiretest::Client owner;
            Open(owner);
            pixmap = Pixmap(owner, 1, 4, 4);
            EXPECT_FALSE(owner.Do(owner.Make(SetCloseDownMode, k.mode)));
            owner.conn.Close();
        }
        observer.Sync();
        EXPECT_EQ(exists(pixmap), k.mode != 0) << int(k.mode);
        if (k.mode == 0) {
            wiretest::ExpectError(observer.Do(observer.Make(KillClient).Put32(pixmap)), 2, pixmap,
                                  KillClient);
            continue;
        }
        EXPECT_FALSE(observer.Do(observer.Make(KillClient).Put32(k.killAllTemporary ? 0 : pixmap)));
        // AllTemporary leaves permanently retained resources alone.
        bool kept = k.killAllTemporary && k.mode == 1;
        EXPECT_EQ(exists(pixmap), kept) << int(k.mode);
        if (kept) {
            EXPECT_FALSE(observer.Do(observer.Make(KillClient).Put32(pixmap)));
        }
        EXPECT_FALSE(exists(pixmap));
    }
}

TEST_P(MiscRequestsTest, KillClientOfItselfClosesOnlyIt) {
    wiretest::Client other;
    Open(other);
    wiretest::Client c;
    Open(c);
    std::uint32_t pixmap = Pixmap(c, 1, 4, 4);
    std::uint16_t sequence = 0;
    EXPECT_EQ(c.conn.Send(c.Make(KillClient).Put32(pixmap), &sequence), wire::Status::Ok);
    EXPECT_EQ(c.conn.Send(c.Make(99), &sequence), wire::Status::Ok);
    EXPECT_FALSE(c.conn.WaitFor(sequence).reply);
    EXPECT_TRUE(other.Ask(other.Make(99)).reply);
    EXPECT_TRUE(server_->Running());
}

INSTANTIATE_TEST_SUITE_P(BothOrders, MiscRequestsTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

// Every core opcode with no body reaches a handler in either byte order
// and gets the same answer from both: none is a Request error.
TEST(CoreOpcodeWalk, BothOrdersAnswerAlike) {
    wiretest::ServerProcess server;
    ASSERT_TRUE(server.Start());
    wiretest::Client lsb, msb;
    ASSERT_TRUE(lsb.Open(server.Display(), ByteOrder::LSBFirst));
    ASSERT_TRUE(msb.Open(server.Display(), ByteOrder::MSBFirst));
    const std::set<int> replied = {3,  14, 15, 16,  17,  20,  21,  23,  26,  31,  38,  39, 40, 43,
                                   44, 47, 48, 49,  50,  52,  73,  83,  84,  85,  86,  87, 91, 92,
                                   97, 98, 99, 101, 103, 106, 108, 110, 116, 117, 118, 119};
    for (int major = 1; major <= 127; major++) {
        if (major >= 120 && major <= 126) continue;
        // The unsettling ones: an empty modifier map, the access list off, and
        // a grab that would hold the other client back.
        if (major == 118 || major == 111 || major == 36) continue;
        auto op = static_cast<std::uint8_t>(major);
        std::optional<wire::Message> answers[2];
        wiretest::Client* both[2] = {&lsb, &msb};
        for (int i = 0; i < 2; i++) {
            wiretest::Client& c = *both[i];
            if (replied.count(major)) {
                wire::Answer a = c.Ask(c.Make(op));
                answers[i] = a.reply ? a.reply : a.error;
            } else {
                answers[i] = c.Do(c.Make(op));
            }
        }
        ASSERT_EQ(answers[0].has_value(), answers[1].has_value()) << major;
        if (!answers[0]) continue;
        const wire::Message& a = *answers[0];
        const wire::Message& b = *answers[1];
        ASSERT_EQ(a.Kind(), b.Kind()) << major;
        if (a.Kind() == wire::MessageKind::Error) {
            EXPECT_NE(a.ErrorCode(), 1) << major;
            EXPECT_EQ(a.ErrorCode(), b.ErrorCode()) << major;
            EXPECT_EQ(a.MajorOpcode(), op);
            EXPECT_EQ(b.MajorOpcode(), op);
        } else {
            EXPECT_EQ(a.ReplyData(), b.ReplyData()) << major;
            EXPECT_EQ(a.ReplyLength(), b.ReplyLength()) << major;
            EXPECT_EQ(a.Size(), b.Size()) << major;
        }
    }
    EXPECT_TRUE(lsb.Ask(lsb.Make(99)).reply);
    EXPECT_TRUE(msb.Ask(msb.Make(99)).reply);
    EXPECT_TRUE(server.Running());
}

} // namespace
