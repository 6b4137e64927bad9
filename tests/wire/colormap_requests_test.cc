// The colormap and colour requests against the real server, whose one
// visual is 24-bit TrueColor (cells a client allocates on an 8-bit
// PseudoColor one): exact reply bytes, the errors and the order
// of the checks, in both byte orders.
#include "requests.h"

namespace {

using wire::ByteOrder;
using wiretest::ExpectCode;

// Major opcodes, held in a uint8_t to match the major that Named takes and the Case table of
// WrongLengthsAreLengthErrors stores.
enum : std::uint8_t {
    X_CreateColormap = 78,
    X_FreeColormap = 79,
    X_InstallColormap = 81,
    X_UninstallColormap = 82,
    X_ListInstalledColormaps = 83,
    X_AllocColor = 84,
    X_AllocNamedColor = 85,
    X_AllocColorCells = 86,
    X_AllocColorPlanes = 87,
    X_FreeColors = 88,
    X_StoreColors = 89,
    X_StoreNamedColor = 90,
    X_QueryColors = 91,
    X_LookupColor = 92,
};
// Error codes as they arrive on the wire. The window error is not listed: the tests that pass an
// unknown window write its code, 3, directly.
constexpr int BadValue = 2, BadMatch = 8, BadAccess = 10, BadAlloc = 11, BadColor = 12,
              BadName = 15, BadLength = 16;

using Bytes = wiretest::Expect;

// Each test gets a fresh fixture, so its own connection c, in the byte order given by the test
// parameter.
class ColormapRequestsTest : public wiretest::ServerSuite {
  protected:
    // A fatal failure inside Open only returns from Open, so the wrapper is needed to stop the
    // test before the setup data is read.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open(c));
        const wire::Screen& s = c.setup.screens.at(0);
        defMap = s.defaultColormap;
        rootVisual = s.rootVisual;
    }

    // The reply's 32 bytes (and data) as they must arrive: type, pad,
    // sequence, length, then the body.
    Bytes Head(std::uint32_t length, std::uint8_t data = 0) const {
        // The length counts four-byte units past the first 32 bytes: 0 for a fixed reply, 1 for
        // one colormap id, 6 for three colours of eight bytes.
        return wiretest::ReplyHead(c, length, data);
    }
    // Fits AllocNamedColor and LookupColor, which share this layout. StoreNamedColor has a pixel
    // before the name length and is built by hand. The length sent is that of the bare name, so
    // "red" says 3 though four bytes follow after padding.
    wire::Request Named(std::uint8_t major, std::uint32_t cmap, const std::string& name) const {
        return c.Make(major)
            .Put32(cmap)
            .Put16(static_cast<std::uint16_t>(name.size()))
            .Put16(0)
            .PutString(name)
            .Pad();
    }
    // A reply's bytes, or an empty list when an error (or nothing) came.
    wire::Bytes ReplyTo(const wire::Request& r) { return wiretest::ReplyBytes(c, r); }
    // Empty when the server raised no error, so a test expecting a code fails on an unexpected
    // success.
    std::optional<wire::Message> ErrorOf(const wire::Request& r) { return c.Ask(r).error; }
    // Passes only if cmap is the one installed map: the count must be 1, and 8 bytes of head, 2 of
    // count and 22 of zeros put its id at byte 32.
    void ExpectInstalled(std::uint32_t cmap) {
        wire::Bytes got = ReplyTo(c.Make(X_ListInstalledColormaps).Put32(c.Root()));
        EXPECT_EQ(got, Head(1).U16(1).Zeros(22).U32(cmap).Get());
    }

    wiretest::Client c;
    std::uint32_t defMap = 0, rootVisual = 0;
};

TEST_P(ColormapRequestsTest, AllocColorRoundsToEightBitsPerChannel) {
    struct Case {
        std::uint16_t r, g, b;
        // The colour the reply must report, which differs from the requested one when low bytes
        // are lost.
        std::uint16_t er, eg, eb;
        std::uint32_t pixel;
    };
    // The high byte of each channel is kept and repeated: 0x1234 gives 0x12, reported as 0x1212.
    // The low byte is dropped, not rounded up, so 0x00ff becomes 0 and 0xfeff becomes 0xfefe. The
    // pixel packs the three bytes with red on top: 0x12, 0x80 and 0xff make 0x1280ff.
    const Case cases[] = {
        {0x1234, 0x8000, 0xffff, 0x1212, 0x8080, 0xffff, 0x1280ff},
        {0, 0, 0, 0, 0, 0, 0},
        {0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffffff},
        {0x00ff, 0x0100, 0xfeff, 0, 0x0101, 0xfefe, 0x0001fe},
    };
    for (const Case& k : cases) {
        wire::Bytes got =
            ReplyTo(c.Make(X_AllocColor).Put32(defMap).Put16(k.r).Put16(k.g).Put16(k.b).Put16(0));
        EXPECT_EQ(got, Head(0).U16(k.er).U16(k.eg).U16(k.eb).U16(0).U32(k.pixel).Zeros(12).Get())
            << std::hex << k.r << " " << k.g << " " << k.b;
    }
}

TEST_P(ColormapRequestsTest, AllocNamedColorOfShippedNames) {
    struct Case {
        const char* name;
        std::uint16_t r, g, b;
        std::uint32_t pixel;
    };
    // The two spellings of gray50 must give the same answer, as case does not matter in names. Its
    // channel is 0x80 repeated, so the pixel is 0x808080.
    const Case cases[] = {
        {"red", 0xffff, 0, 0, 0xff0000},
        {"gray50", 0x8080, 0x8080, 0x8080, 0x808080},
        {"Gray50", 0x8080, 0x8080, 0x8080, 0x808080},
        {"white", 0xffff, 0xffff, 0xffff, 0xffffff},
    };
    for (const Case& k : cases) {
        wire::Bytes got = ReplyTo(Named(X_AllocNamedColor, defMap, k.name));
        // The pixel comes first, then the exact colour, then the one the visual can show. Both
        // triples are equal here because each channel is already one byte repeated.
        EXPECT_EQ(got, Head(0)
                           .U32(k.pixel)
                           .U16(k.r)
                           .U16(k.g)
                           .U16(k.b)
                           .U16(k.r)
                           .U16(k.g)
                           .U16(k.b)
                           .Zeros(8)
                           .Get())
            << k.name;
    }
    // Each of the two errors is provoked alone: a good map with an unknown name, then an unknown
    // map with a good name.
    ExpectCode(ErrorOf(Named(X_AllocNamedColor, defMap, "no such colour")), BadName,
               X_AllocNamedColor);
    ExpectCode(ErrorOf(Named(X_AllocNamedColor, 0x0bad, "red")), BadColor, X_AllocNamedColor);
}

TEST_P(ColormapRequestsTest, LookupColorGivesExactAndVisualColours) {
    wire::Bytes got = ReplyTo(Named(X_LookupColor, defMap, "RED"));
    // Unlike AllocNamedColor there is no pixel, so the two colours start at byte 8 and 12 zero
    // bytes fill the reply to 32.
    EXPECT_EQ(got, Head(0).U16(0xffff).U16(0).U16(0).U16(0xffff).U16(0).U16(0).Zeros(12).Get());
    got = ReplyTo(Named(X_LookupColor, defMap, "gray50"));
    EXPECT_EQ(got, Head(0)
                       .U16(0x8080)
                       .U16(0x8080)
                       .U16(0x8080)
                       .U16(0x8080)
                       .U16(0x8080)
                       .U16(0x8080)
                       .Zeros(12)
                       .Get());
    ExpectCode(ErrorOf(Named(X_LookupColor, defMap, "nocolour")), BadName, X_LookupColor);
    // One name byte too many for the request.
    wire::Request longer =
        c.Make(X_LookupColor).Put32(defMap).Put16(5).Put16(0).PutString("red").Pad();
    // Five name bytes pad to eight, two words, but "red" and its padding fill only one, so the
    // stated and the real length disagree.
    ExpectCode(ErrorOf(longer), BadLength, X_LookupColor);
}

TEST_P(ColormapRequestsTest, QueryColorsOfPixelsAndOfNone) {
    wire::Bytes got =
        ReplyTo(c.Make(X_QueryColors).Put32(defMap).Put32(0).Put32(0xffffff).Put32(0x123456));
    // Three colours of eight bytes make 24 bytes, length 6. Each is red, green, blue and two bytes
    // of padding; pixel 0x123456 splits into 0x12, 0x34 and 0x56, each repeated.
    EXPECT_EQ(got, Head(6)
                       .U16(3)
                       .Zeros(22)
                       .U16(0)
                       .U16(0)
                       .U16(0)
                       .U16(0)
                       .U16(0xffff)
                       .U16(0xffff)
                       .U16(0xffff)
                       .U16(0)
                       .U16(0x1212)
                       .U16(0x3434)
                       .U16(0x5656)
                       .U16(0)
                       .Get());
    // An empty pixel list is valid and gets a reply with a count of zero, not an error.
    got = ReplyTo(c.Make(X_QueryColors).Put32(defMap));
    EXPECT_EQ(got, Head(0).U16(0).Zeros(22).Get());
    // Pixel 1 is valid and 0x1000000 is the first value beyond 24 bits. One bad pixel turns the
    // whole answer into an error that names it.
    wiretest::ExpectError(ErrorOf(c.Make(X_QueryColors).Put32(defMap).Put32(1).Put32(0x1000000)),
                          BadValue, 0x1000000, X_QueryColors);
}

TEST_P(ColormapRequestsTest, CreateColormapChecks) {
    // The same id serves every attempt below. The refused ones must not claim it, or the
    // successful create further down would fail.
    const std::uint32_t id = c.NewId();
    // The alloc mode travels in the request's data byte; 0 leaves the cells free and 1 asks for
    // all of them, so 2 is out of range.
    auto create = [&](std::uint8_t alloc, std::uint32_t visual) {
        return c.Make(X_CreateColormap, alloc).Put32(id).Put32(c.Root()).Put32(visual);
    };
    wiretest::ExpectError(c.Do(create(2, rootVisual)), BadValue, 2, X_CreateColormap);
    wiretest::ExpectError(c.Do(create(0, 0x7777)), BadValue, 0x7777, X_CreateColormap);
    wiretest::ExpectError(c.Do(c.Make(X_CreateColormap).Put32(id).Put32(0x5555).Put32(rootVisual)),
                          3, 0x5555, X_CreateColormap);
    // A TrueColor map cannot have all its cells taken by a client.
    ExpectCode(c.Do(create(1, rootVisual)), BadMatch, X_CreateColormap);

    // Do yields the error, if one came, so a false result means the request was accepted.
    ASSERT_FALSE(c.Do(create(0, rootVisual)));
    wire::Bytes got =
        ReplyTo(c.Make(X_AllocColor).Put32(id).Put16(0x8000).Put16(0).Put16(0).Put16(0));
    EXPECT_EQ(got, Head(0).U16(0x8080).U16(0).U16(0).U16(0).U32(0x800000).Zeros(12).Get());
    // Writable cells do not exist on it.
    ExpectCode(ErrorOf(c.Make(X_AllocColorCells).Put32(id).Put16(1).Put16(0)), BadAlloc,
               X_AllocColorCells);
    ExpectCode(ErrorOf(c.Make(X_AllocColorPlanes).Put32(id).Put16(1).Put16(0).Put16(0).Put16(0)),
               BadAlloc, X_AllocColorPlanes);
    // A count of zero is refused as a bad value even on this map, where a count of one got
    // BadAlloc: the arguments are checked before the kind of map.
    wiretest::ExpectError(ErrorOf(c.Make(X_AllocColorCells).Put32(id).Put16(0).Put16(0)), BadValue,
                          0, X_AllocColorCells);
    ASSERT_FALSE(c.Do(c.Make(X_FreeColormap).Put32(id)));
    // The first free removed the id, so it no longer names a colormap.
    wiretest::ExpectError(c.Do(c.Make(X_FreeColormap).Put32(id)), BadColor, id, X_FreeColormap);
}

TEST_P(ColormapRequestsTest, DefaultMapSurvivesFreeAndUninstall) {
    ExpectInstalled(defMap);
    // Both requests are accepted without an error yet change nothing: the default map stays
    // installed and still serves AllocColor below.
    EXPECT_FALSE(c.Do(c.Make(X_FreeColormap).Put32(defMap)));
    EXPECT_FALSE(c.Do(c.Make(X_UninstallColormap).Put32(defMap)));
    ExpectInstalled(defMap);
    wire::Bytes got =
        ReplyTo(c.Make(X_AllocColor).Put32(defMap).Put16(0).Put16(0).Put16(0xffff).Put16(0));
    EXPECT_EQ(got, Head(0).U16(0).U16(0).U16(0xffff).U16(0).U32(0xff).Zeros(12).Get());
}

TEST_P(ColormapRequestsTest, InstallAnotherMapAndUninstallIt) {
    const std::uint32_t id = c.NewId();
    ASSERT_FALSE(c.Do(c.Make(X_CreateColormap).Put32(id).Put32(c.Root()).Put32(rootVisual)));
    // One map is installed at a time: installing this one displaces the default, and uninstalling
    // it brings the default back.
    ASSERT_FALSE(c.Do(c.Make(X_InstallColormap).Put32(id)));
    ExpectInstalled(id);
    ASSERT_FALSE(c.Do(c.Make(X_UninstallColormap).Put32(id)));
    ExpectInstalled(defMap);
    ASSERT_FALSE(c.Do(c.Make(X_InstallColormap).Put32(id)));
    // Freeing an installed map puts the default one back.
    ASSERT_FALSE(c.Do(c.Make(X_FreeColormap).Put32(id)));
    ExpectInstalled(defMap);
    wiretest::ExpectError(ErrorOf(c.Make(X_ListInstalledColormaps).Put32(0x4444)), 3, 0x4444,
                          X_ListInstalledColormaps);
}

TEST_P(ColormapRequestsTest, StoreColorsChecksTheMapBeforeTheItems) {
    // An item is 12 bytes: pixel, three channels, flags and padding. Sixteen bytes are therefore
    // not a whole number of items.
    wire::Request sixteen = c.Make(X_StoreColors).Put32(defMap).Put32(0).Put32(0).Put32(0).Put32(0);
    ExpectCode(c.Do(sixteen), BadLength, X_StoreColors);
    // The same sixteen bytes with an unknown map give BadColor instead, which shows that the map
    // is looked up before the item length is checked.
    wire::Request unknown = c.Make(X_StoreColors).Put32(0x0bad).Put32(0).Put32(0).Put32(0).Put32(0);
    wiretest::ExpectError(c.Do(unknown), BadColor, 0x0bad, X_StoreColors);
    // Whole items on a map that cannot change.
    wire::Request item =
        c.Make(X_StoreColors).Put32(defMap).Put32(0).Put16(1).Put16(2).Put16(3).Put8(7).Put8(0);
    ExpectCode(c.Do(item), BadAccess, X_StoreColors);
    // The data byte 7 selects all three channels. The name is known, so what stops the request is
    // the map.
    ExpectCode(c.Do(c.Make(X_StoreNamedColor, 7)
                        .Put32(defMap)
                        .Put32(0)
                        .Put16(3)
                        .Put16(0)
                        .PutString("red")
                        .Pad()),
               BadAccess, X_StoreNamedColor);
    // On the same unchangeable map an unknown name gives BadName, so the name is looked up before
    // write access is refused.
    ExpectCode(c.Do(c.Make(X_StoreNamedColor, 7)
                        .Put32(defMap)
                        .Put32(0)
                        .Put16(2)
                        .Put16(0)
                        .PutString("xq")
                        .Pad()),
               BadName, X_StoreNamedColor);
}

TEST_P(ColormapRequestsTest, FreeColorsOfForeignAndBadPixels) {
    wire::Bytes got = ReplyTo(
        c.Make(X_AllocColor).Put32(defMap).Put16(0x4000).Put16(0x4000).Put16(0x4000).Put16(0));
    ASSERT_EQ(got.size(), 32u);
    // The pixel sits at byte 16, after the 8-byte head, three channels and two bytes of padding.
    // The size check above is needed because ReplyTo returns an empty list on an error.
    const std::uint32_t mine = wire::Get32(GetParam(), got.data() + 16);
    EXPECT_EQ(mine, 0x404040u);
    // Never allocated by this client.
    wiretest::ExpectError(c.Do(c.Make(X_FreeColors).Put32(defMap).Put32(0).Put32(0x010203)),
                          BadAccess, 0x010203, X_FreeColors);
    // Bits beyond the visual's masks.
    wiretest::ExpectError(c.Do(c.Make(X_FreeColors).Put32(defMap).Put32(0).Put32(0x1000000)),
                          BadValue, 0x1000000, X_FreeColors);
    EXPECT_FALSE(c.Do(c.Make(X_FreeColors).Put32(defMap).Put32(0).Put32(mine)));
    // Freed now: a second free is refused.
    wiretest::ExpectError(c.Do(c.Make(X_FreeColors).Put32(defMap).Put32(0).Put32(mine)), BadAccess,
                          mine, X_FreeColors);
    // The plane mask is missing, so the request is shorter than its fixed part.
    ExpectCode(c.Do(c.Make(X_FreeColors).Put32(defMap)), BadLength, X_FreeColors);
}

TEST_P(ColormapRequestsTest, PixelsOfAnotherClientCannotBeFreed) {
    // Pixels are held per client, so a second connection is needed to own one that c does not.
    wiretest::Client other;
    ASSERT_NO_FATAL_FAILURE(Open(other));
    wire::Bytes got = wiretest::ReplyBytes(
        other,
        other.Make(X_AllocColor).Put32(defMap).Put16(0x2000).Put16(0x3000).Put16(0x4000).Put16(0));
    ASSERT_EQ(got.size(), 32u);
    const std::uint32_t theirs = wire::Get32(GetParam(), got.data() + 16);
    EXPECT_EQ(theirs, 0x203040u);
    // Along with a bad pixel: every pixel is looked at, the last error wins.
    wiretest::ExpectError(c.Do(c.Make(X_FreeColors).Put32(defMap).Put32(0).Put32(theirs)),
                          BadAccess, theirs, X_FreeColors);
    // The same two pixels are sent in both orders. With the bad one last the answer is BadValue;
    // with the foreign one last it is BadAccess.
    wiretest::ExpectError(
        c.Do(c.Make(X_FreeColors).Put32(defMap).Put32(0).Put32(theirs).Put32(0xff000000)), BadValue,
        0xff000000, X_FreeColors);
    wiretest::ExpectError(
        c.Do(c.Make(X_FreeColors).Put32(defMap).Put32(0).Put32(0xff000000).Put32(theirs)),
        BadAccess, theirs, X_FreeColors);
    // A plane mask past the visual's bits.
    wiretest::ExpectError(c.Do(c.Make(X_FreeColors).Put32(defMap).Put32(0x3000000).Put32(theirs)),
                          BadValue, theirs | 0x3000000, X_FreeColors);
    // The owner still holds it, once.
    EXPECT_FALSE(other.Do(other.Make(X_FreeColors).Put32(defMap).Put32(0).Put32(theirs)));
    // One allocation allows one free. The attempts by c neither took the pixel away nor added to
    // its count.
    wiretest::ExpectError(other.Do(other.Make(X_FreeColors).Put32(defMap).Put32(0).Put32(theirs)),
                          BadAccess, theirs, X_FreeColors);
}

TEST_P(ColormapRequestsTest, WrongLengthsAreLengthErrors) {
    struct Case {
        wire::Request request;
        std::uint8_t major;
    };
    // Some requests are a word short, such as CreateColormap without its visual, and some a word
    // long, such as FreeColormap. StoreNamedColor claims nine name bytes, padded to twelve, but
    // carries four.
    const Case cases[] = {
        {c.Make(X_CreateColormap).Put32(c.NewId()).Put32(c.Root()), X_CreateColormap},
        {c.Make(X_FreeColormap).Put32(defMap).Put32(0), X_FreeColormap},
        {c.Make(X_AllocColor).Put32(defMap).Put32(0), X_AllocColor},
        {c.Make(X_AllocNamedColor).Put32(defMap), X_AllocNamedColor},
        {c.Make(X_AllocColorCells).Put32(defMap).Put32(1).Put32(0), X_AllocColorCells},
        {c.Make(X_QueryColors), X_QueryColors},
        {c.Make(X_StoreNamedColor).Put32(defMap).Put32(0).Put16(9).Put16(0).PutString("red").Pad(),
         X_StoreNamedColor},
    };
    for (const Case& k : cases)
        ExpectCode(c.Do(k.request), BadLength, k.major);
    // Length errors must not cost the client its connection: it still has to work after all of
    // them.
    c.Sync();
    EXPECT_TRUE(c.conn.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(BothOrders, ColormapRequestsTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

// An 8-bit PseudoColor screen, whose cells clients allocate.
class PseudoColorCellsTest : public wiretest::ServerSuite {
  protected:
    static void SetUpTestSuite() {
        // This suite needs a server of its own, since the depth is chosen when the process starts.
        server_ = new wiretest::ServerProcess;
        ASSERT_TRUE(server_->Start({"-bpp", "8"}));
    }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open(c));
        // Opcode 98 is QueryExtension, and 12 is the length of the name. Big requests are needed
        // because the longest FreeColors below far exceeds the 65535 words a 16-bit length can
        // state.
        wire::Request q = c.Make(98);
        q.Put16(12).Put16(0).PutString("BIG-REQUESTS").Pad();
        wire::Answer big = c.Ask(q);
        ASSERT_TRUE(big.reply && big.reply->U8(8));
        // Byte 9 of the reply is the extension's major opcode; its request 0 turns the long form
        // on for this connection.
        ASSERT_TRUE(c.Ask(c.Make(big.reply->U8(9), 0)).reply);
        cmap = c.NewId();
        const std::uint32_t visual = c.setup.screens.at(0).rootVisual;
        // Mode 0 leaves all cells of the new map unallocated, which AllocCells and AllFree count
        // on.
        ASSERT_FALSE(c.Do(c.Make(X_CreateColormap, 0).Put32(cmap).Put32(c.Root()).Put32(visual)));
    }
    // Two pixels over six planes, 128 cells: the pixels, then the planes'
    // mask.
    std::vector<std::uint32_t> AllocCells(std::uint32_t* mask) {
        // Each pixel combines with every subset of the six planes, so 2 times 64 cells are taken.
        // The two pixels lie at bytes 32 and 36 and the masks follow from byte 40.
        wire::Answer got = c.Ask(c.Make(X_AllocColorCells, 0).Put32(cmap).Put16(2).Put16(6));
        std::vector<std::uint32_t> pixels;
        *mask = 0;
        // On an error the list is empty and the mask 0; the caller must check before indexing.
        if (!got.reply) return pixels;
        for (int i = 0; i < 2; i++)
            pixels.push_back(got.reply->U32(32 + 4 * i));
        for (int i = 0; i < 6; i++)
            *mask |= got.reply->U32(40 + 4 * i);
        return pixels;
    }
    // Whether every cell of the map is free: all of them can be had.
    bool AllFree() {
        // Asks for 256 cells without planes, the whole map, so a single cell still held makes it
        // fail. The cells are then given back, leaving the map free for the next case.
        const bool got =
            c.Ask(c.Make(X_AllocColorCells, 0).Put32(cmap).Put16(256).Put16(0)).reply.has_value();
        // Pixel 0 with every plane: the whole map back.
        EXPECT_FALSE(c.Do(c.Make(X_FreeColors).Put32(cmap).Put32(0xff).Put32(0)));
        return got;
    }
    wiretest::Client c;
    std::uint32_t cmap = 0;
};

// The longest list of pixels, each of the two with every plane: each cell
// goes once, every later meeting of it fails, and the error names the last
// failing pixel with the planes added.
TEST_P(PseudoColorCellsTest, LongestFreeColorsFreesEachCellOnceAndNamesTheLastFailure) {
    // 1048568 pixels, about four megabytes of request.
    constexpr std::uint32_t count = (1u << 20) - 8;
    struct Case {
        const char* what;
        std::uint32_t last; // 0: the second pixel
        int code;
    };
    // The last pixel decides the error. In the first case it is a cell already freed; in the
    // second it is 300, beyond the 256 cells, which must replace the earlier BadAccess with
    // BadValue.
    for (const Case& k : {Case{"cells met again", 0, BadAccess},
                          Case{"a pixel past the map last", 300, BadValue}}) {
        SCOPED_TRACE(k.what);
        std::uint32_t mask = 0;
        const std::vector<std::uint32_t> pixels = AllocCells(&mask);
        ASSERT_EQ(pixels.size(), 2u);
        ASSERT_NE(mask, 0u);
        wire::Request r = c.Make(X_FreeColors).Put32(cmap).Put32(mask);
        // The first two entries free all 128 cells, 64 each, so the remaining ones only meet cells
        // that are already gone.
        for (std::uint32_t i = 0; i + 1 < count; i++)
            r.Put32(pixels[i % 2]);
        const std::uint32_t last = k.last ? k.last : pixels[1];
        r.Put32(last);
        wiretest::ExpectError(c.Do(r), k.code, last | mask, X_FreeColors);
        // The cells must be free although the request ended in an error. The next case allocates
        // from the same map and depends on it too.
        EXPECT_TRUE(AllFree());
    }
}

// Cells of AllocColorPlanes share their channel values; once freed, a
// cell reports its last colour (not the addresses of the shared values).
TEST_P(PseudoColorCellsTest, AFreedSharedCellKeepsItsLastColour) {
    // One colour with one plane per channel takes 2 to the power 3, eight cells. The three masks
    // are at bytes 12, 16 and 20 of the reply, the pixel at byte 32.
    wire::Answer got =
        c.Ask(c.Make(X_AllocColorPlanes, 0).Put32(cmap).Put16(1).Put16(1).Put16(1).Put16(1));
    ASSERT_TRUE(got.reply);
    const std::uint32_t pixel = got.reply->U32(32);
    const std::uint32_t planes = got.reply->U32(12) | got.reply->U32(16) | got.reply->U32(20);
    constexpr std::uint8_t DoRed = 1, DoGreen = 2, DoBlue = 4;
    ASSERT_FALSE(c.Do(c.Make(X_StoreColors)
                          .Put32(cmap)
                          .Put32(pixel)
                          .Put16(0x1234)
                          .Put16(0x5678)
                          .Put16(0x9abc)
                          .Put8(DoRed | DoGreen | DoBlue)
                          .Put8(0)));
    // Passing all three planes frees the eight cells together, so none is left holding the shared
    // values when the colour is queried.
    ASSERT_FALSE(c.Do(c.Make(X_FreeColors).Put32(cmap).Put32(planes).Put32(pixel)));
    const wire::Bytes colours =
        wiretest::ReplyBytes(c, c.Make(X_QueryColors).Put32(cmap).Put32(pixel));
    // One colour of eight bytes gives length 2, and it starts at byte 32.
    Bytes want = wiretest::ReplyHead(c, 2).U16(1).ZerosTo(32);
    want.U16(0x1212).U16(0x5656).U16(0x9a9a).U16(0); // eight bits a channel
    EXPECT_EQ(colours, want.Get());
}

INSTANTIATE_TEST_SUITE_P(BothOrders, PseudoColorCellsTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace
