// PasteUp over the wire, in both byte orders: byte images sent with
// PutClientData pasted over a background and compared with the test's own
// composition.
#include <bit>
#include <random>
#include <vector>

#include "xie.h"
#include "xie_layout.h"

namespace {

using wire::Bytes;

constexpr std::uint8_t CreatePhotospace = 14, ExecuteImmediate = 16, PutClientData = 22,
                       GetClientData = 23;
// The offset is added to the extension's first error code to recognise a flo error; Match is the
// reason inside it, at byte 11.
constexpr std::uint8_t FloErrorOffset = 6, Match = 12;
constexpr std::uint16_t ICPhoto = 2, PasteUp = 26, ECPhoto = 31;

// One band of byte pixels.
struct Tile {
    std::uint32_t width = 0, height = 0;
    // Where the tile's top left corner lands in the output. It is signed because a tile may start
    // left of or above it.
    std::int32_t x = 0, y = 0;
    std::uint32_t levels = 256;
    // Rows follow each other without padding, width * height bytes in all; Padded adds the padding
    // for the wire.
    Bytes px;
};

// Rounds up to whole 4-byte units: 6 becomes 8 and 400 stays 400. It has to match the scanline pad
// of 4 in ImportPhoto and ExportPhoto.
std::size_t Pitch(std::uint32_t width) {
    return (width + 3) / 4 * 4;
}

// The padding is zero. Expected images are built here as well and compared byte for byte, so the
// exported lines must have zero padding too.
Bytes Padded(std::uint32_t width, std::uint32_t height, const Bytes& px) {
    Bytes out(Pitch(width) * height, 0);
    for (std::uint32_t y = 0; y < height; y++)
        std::copy_n(px.begin() + std::size_t{y} * width, width, out.begin() + y * Pitch(width));
    return out;
}

class XiePasteUpTest : public wiretest::ServerSuite {
  protected:
    void SetUp() override {
        Open(a_);
        // Req reads codes_, so the query comes before the first extension request.
        codes_ = wirexie::Query(a_);
        ASSERT_TRUE(codes_.present);
        space_ = a_.NewId();
        ASSERT_FALSE(a_.Do(Req(CreatePhotospace).Put32(space_)));
    }
    wire::Request Req(std::uint8_t minor) const { return wirexie::Request(a_, codes_, minor); }
    wirexie::Element Element(std::uint16_t type) const { return wirexie::Element(Order(), type); }
    wirexie::Element ImportPhoto(const Tile& t) const {
        wirexie::Element e = Element(ICPhoto);
        e.U8(0).U8(1).U16(0);
        // Width, height and levels take three words each, one for each possible band; a single
        // band fills the first and leaves the others 0.
        e.U32(t.width).U32(0).U32(0).U32(t.height).U32(0).U32(0).U32(t.levels).U32(0).U32(0);
        e.U16(2).U16(2);
        for (std::uint8_t v : {1, 1, 8, 0, 4, 0, 0, 0})
            e.U8(v);
        return e;
    }
    // Tiles come from elements 1 to n.
    wirexie::Element Paste(std::uint32_t w, std::uint32_t h, float constant,
                           const std::vector<Tile>& tiles) const {
        wirexie::Element e = Element(PasteUp);
        e.U16(static_cast<std::uint16_t>(tiles.size())).U16(0).U32(w).U32(h);
        // The float travels as its 32-bit pattern, so it is put into the client's byte order like
        // any other word.
        e.U32(std::bit_cast<std::uint32_t>(constant)).U32(0).U32(0);
        // Tile i names element i + 1 as its source, so a flo must list its imports first and in
        // tile order. The casts keep negative positions in two's complement: -10 goes out as
        // 0xfffffff6.
        for (std::size_t i = 0; i < tiles.size(); i++)
            e.U16(static_cast<std::uint16_t>(i + 1))
                .U16(0)
                .U32(static_cast<std::uint32_t>(tiles[i].x))
                .U32(static_cast<std::uint32_t>(tiles[i].y));
        return e;
    }
    wirexie::Element ExportPhoto(std::uint16_t src) const {
        wirexie::Element e = Element(ECPhoto);
        e.U16(src).U8(1).U8(0).U16(2).U16(1);
        for (std::uint8_t v : {1, 1, 8, 4})
            e.U8(v);
        return e;
    }
    std::optional<wire::Message> Start(std::uint32_t flo,
                                       const std::vector<wirexie::Element>& list) {
        wire::Request r = Req(ExecuteImmediate);
        r.Put32(space_).Put32(flo).Put16(static_cast<std::uint16_t>(list.size())).Put8(1).Put8(0);
        for (const auto& e : list)
            wirexie::Put(r, e);
        return a_.Do(r);
    }
    // Sends the whole tile in one request marked as final, so the flo expects no more for that
    // tag.
    std::optional<wire::Message> Send(std::uint32_t flo, std::uint16_t tag, const Tile& t) {
        Bytes data = Padded(t.width, t.height, t.px);
        wire::Request r = Req(PutClientData);
        r.Put32(space_).Put32(flo).Put16(tag).Put8(1).Put8(0);
        r.Put32(static_cast<std::uint32_t>(data.size())).PutBytes(data).Pad();
        return a_.Do(r);
    }
    // Up to want bytes of the output; stops early when none come.
    Bytes Fetch(std::uint32_t flo, std::uint16_t tag, std::size_t want) {
        Bytes out;
        // Each request asks just for what is still wanted, so bytes beyond `want` stay with the
        // flo and a later call continues there. The limit on rounds keeps a stalled output from
        // hanging the test.
        for (int round = 0; round < 200 && out.size() < want; round++) {
            wire::Request r = Req(GetClientData);
            r.Put32(space_).Put32(flo).Put32(static_cast<std::uint32_t>(want - out.size()));
            r.Put16(tag).Put8(0).Put8(0);
            wire::Answer a = a_.Ask(r);
            if (!a.reply) break;
            std::uint32_t n = a.reply->U32(8);
            auto extra = a.reply->Extra();
            // The reply's data is padded to 4 bytes, so its count n decides how much is kept.
            out.insert(out.end(), extra.begin(),
                       extra.begin() + std::min<std::size_t>(n, extra.size()));
            if (a.reply->U8(1) == 1 || n == 0) break;
        }
        return out;
    }
    Tile Random(std::uint32_t w, std::uint32_t h, std::int32_t x, std::int32_t y) {
        Tile t{w, h, x, y, 256, Bytes(std::size_t{w} * h)};
        for (auto& v : t.px)
            v = static_cast<std::uint8_t>(rng_());
        return t;
    }
    // The test's own composition: background, then tiles in order.
    static Bytes Compose(std::uint32_t w, std::uint32_t h, std::uint8_t background,
                         const std::vector<Tile>& tiles) {
        Bytes out(std::size_t{w} * h, background);
        for (const Tile& t : tiles)
            for (std::uint32_t ty = 0; ty < t.height; ty++)
                for (std::uint32_t tx = 0; tx < t.width; tx++) {
                    // In 64 bits a negative position stays negative: x = -10 with tx = 3 gives -7
                    // and is skipped. In 32 bits the unsigned tx would make the sum wrap.
                    std::int64_t x = std::int64_t{t.x} + tx, y = std::int64_t{t.y} + ty;
                    if (x >= 0 && y >= 0 && x < w && y < h)
                        out[y * w + x] = t.px[std::size_t{ty} * t.width + tx];
                }
        return Padded(w, h, out);
    }
    // Runs the tiles onto a w x h output and fetches it all.
    Bytes Run(std::uint32_t w, std::uint32_t h, float constant, const std::vector<Tile>& tiles) {
        // With n tiles the imports are elements 1 to n, PasteUp is n + 1 and the export n + 2. For
        // two tiles the export reads element 3 and is itself fetched as tag 4.
        std::uint32_t flo = ++flo_;
        std::vector<wirexie::Element> list;
        for (const Tile& t : tiles)
            list.push_back(ImportPhoto(t));
        list.push_back(Paste(w, h, constant, tiles));
        list.push_back(ExportPhoto(static_cast<std::uint16_t>(tiles.size() + 1)));
        EXPECT_FALSE(Start(flo, list));
        for (std::size_t i = 0; i < tiles.size(); i++)
            EXPECT_FALSE(Send(flo, static_cast<std::uint16_t>(i + 1), tiles[i]));
        return Fetch(flo, static_cast<std::uint16_t>(tiles.size() + 2), Pitch(w) * h);
    }

    std::uint32_t flo_ = 0;
    // The fixed seed makes the random tiles the same on every run, so a failure can be repeated.
    std::mt19937 rng_{26};
    wiretest::Client a_;
    wirexie::Codes codes_;
    std::uint32_t space_ = 0;
};

TEST_P(XiePasteUpTest, TheBackgroundIsTheConstantAsAPixel) {
    struct Case {
        float constant;
        std::uint8_t pixel;
    };
    // The one tile lies wholly outside: its data is dropped as it comes.
    const Case cases[] = {{3.7f, 4}, {-2.5f, 0}, {300.0f, 255}, {254.4f, 254}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.constant);
        // A width of 6 leaves two padding bytes a line, so the comparison covers those as well.
        Bytes out = Run(6, 3, c.constant, {Random(4, 4, 100, -200)});
        EXPECT_TRUE(out == Compose(6, 3, c.pixel, {}));
    }
}

TEST_P(XiePasteUpTest, TilesAreClippedAndPastedInOrder) {
    struct Case {
        const char* what;
        std::uint32_t w, h;
        std::vector<Tile> tiles;
    };
    // In the first case the tile's columns 10 to 19 land on 0 to 9, so columns 10 to 14 of the
    // output keep the background. In the second the 4 x 4 overlap must come from the later tile.
    // In the third one tile is cut to 3 x 3 and the other loses its left column.
    const Case cases[] = {
        {"clipped at the top left", 15, 15, {Random(20, 20, -10, -5)}},
        {"overlapping", 12, 12, {Random(8, 8, 0, 0), Random(8, 8, 4, 4)}},
        {"past the right and bottom", 9, 7, {Random(5, 5, 6, 4), Random(3, 3, -1, 2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(Run(c.w, c.h, 9.0f, c.tiles) == Compose(c.w, c.h, 9, c.tiles));
    }
}

TEST_P(XiePasteUpTest, ALowTileIsNotWaitedForEarly) {
    std::vector<Tile> tiles = {Random(400, 10, 0, 0), Random(400, 10, 0, 100)};
    std::uint32_t flo = ++flo_;
    ASSERT_FALSE(Start(flo, {ImportPhoto(tiles[0]), ImportPhoto(tiles[1]),
                             Paste(400, 120, 1.0f, tiles), ExportPhoto(3)}));
    ASSERT_FALSE(Send(flo, 1, tiles[0]));
    Bytes want = Compose(400, 120, 1, tiles);
    // Lines up to 80 come out before the low tile's data is sent.
    Bytes early = Fetch(flo, 4, 80 * 400);
    // The size is checked first because std::equal looks at the bytes in `early` alone and would
    // accept a short prefix.
    ASSERT_EQ(early.size(), 80u * 400);
    EXPECT_TRUE(std::equal(early.begin(), early.end(), want.begin()));
    ASSERT_FALSE(Send(flo, 2, tiles[1]));
    // The second fetch picks up after the first 32000 bytes, so the two parts join into the full
    // 48000.
    Bytes rest = Fetch(flo, 4, want.size() - early.size());
    early.insert(early.end(), rest.begin(), rest.end());
    EXPECT_TRUE(early == want);
}

TEST_P(XiePasteUpTest, TilesOfOtherLevelsAreRefused) {
    Tile other = Random(4, 4, 0, 0);
    other.levels = 16;
    // Keeps the values within 0 to 15, so they suit the 16 levels declared for the tile.
    for (auto& v : other.px)
        v &= 15;
    std::vector<Tile> tiles = {Random(4, 4, 0, 0), other};
    std::vector<wirexie::Element> list = {ImportPhoto(tiles[0]), ImportPhoto(tiles[1]),
                                          Paste(4, 4, 0.0f, tiles), ExportPhoto(3)};
    auto e = Start(++flo_, list);
    // Stops the test when no error came, as the next lines dereference it. The flo is refused when
    // started, before any tile data is sent.
    ASSERT_TRUE(e);
    EXPECT_EQ(e->ErrorCode(), codes_.error + FloErrorOffset);
    EXPECT_EQ(e->U8(11), Match);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, XiePasteUpTest,
                         ::testing::Values(wire::ByteOrder::LSBFirst, wire::ByteOrder::MSBFirst));

} // namespace
