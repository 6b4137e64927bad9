// ConvertToIndex and ConvertFromIndex over the wire on the 8-bit
// PseudoColor screen, in both byte orders: grey and three-band images
// allocated into colormaps and read back, the colour list that holds the
// cells, nearest colours in a nearly full map, and the refusals.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "server_process.h"
#include "xie_flo.h"

namespace {

using wire::Bytes;

// Minor opcodes that go through flo_.Req, unlike the core requests below, which go through
// a_.Make.
constexpr std::uint8_t CreateColorList = 3, PurgeColorList = 5, QueryColorList = 6;
constexpr std::uint16_t FromIndex = 16, ToIndex = 18;
// Compared with what FloErrorCode returns, which is byte 11 of a flo error, not the error code in
// the message header. Value is a flo code here, not the core protocol's error of that name.
constexpr std::uint8_t AccessError = 1, ColormapError = 3, Match = 12, Value = 18;
constexpr std::uint8_t CreateColormap = 78, FreeColormap = 79, AllocColor = 84,
                       AllocColorCells = 86, QueryColors = 91;
constexpr std::uint8_t StaticGray = 0, GrayScale = 1, PseudoColor = 3, DirectColor = 5;
// 96 pixels, so even an image of distinct bytes fits a 256-entry map. The tests rely on this when
// they expect every grey to get its own cell.
constexpr std::uint32_t W = 16, H = 6;

// The defaulted comparison lets EXPECT_EQ check the three 16-bit channels of a cell in one go.
struct Rgb {
    std::uint16_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// One server process serves the whole suite, but SetUp gives each test its own connection,
// photospace and visual. Flo ids are picked by hand and belong to the photospace, so they have to
// differ within a test only.
class XieIndexTest : public ::testing::TestWithParam<wire::ByteOrder> {
  protected:
    static void SetUpTestSuite() {
        server_ = new wiretest::ServerProcess;
        ASSERT_TRUE(server_->Start({"-bpp", "8"}));
    }
    // Running() has to be asked before Stop(): it is what reveals a server that died in the course
    // of the tests.
    static void TearDownTestSuite() {
        EXPECT_TRUE(server_->Running());
        server_->Stop();
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(a_.Open(server_->Display(), GetParam()));
        ASSERT_TRUE(flo_.Begin(a_));
        // The pixel arithmetic below depends on this screen: depth 8 makes a pixel one byte, and
        // the 256 entries are what the counts 252 + 4 and 200 + 56 add up to.
        const auto& screen = a_.setup.screens.at(0);
        ASSERT_EQ(screen.rootDepth, 8);
        for (const auto& d : screen.depths)
            for (const auto& v : d.visuals)
                if (v.id == screen.rootVisual) visual_ = v;
        ASSERT_EQ(visual_.visualClass, PseudoColor);
        ASSERT_EQ(visual_.colormapEntries, 256);
    }
    // A colormap of the visual (the root's when 0).
    std::uint32_t Colormap(std::uint32_t visual = 0) {
        std::uint32_t id = a_.NewId();
        // The data byte 0 is AllocNone: every cell starts free, which the cell counts need, and it
        // is the one value the protocol accepts for static visuals such as StaticGray.
        wire::Request r = a_.Make(CreateColormap, 0).Put32(id).Put32(a_.Root());
        EXPECT_FALSE(a_.Do(r.Put32(visual ? visual : visual_.id)));
        return id;
    }
    // The first visual of that depth and class; 0 when there is none.
    std::uint32_t VisualOf(std::uint8_t depth, std::uint8_t cls) const {
        for (const auto& d : a_.setup.screens.at(0).depths)
            for (const auto& v : d.visuals)
                if (d.depth == depth && v.visualClass == cls) return v.id;
        return 0;
    }
    std::uint32_t ColorList() {
        std::uint32_t id = a_.NewId();
        EXPECT_FALSE(a_.Do(flo_.Req(CreateColorList).Put32(id)));
        return id;
    }
    // The list's colormap and cells.
    std::pair<std::uint32_t, std::vector<std::uint32_t>> Cells(std::uint32_t list) {
        // Returns an empty pair when no reply comes, after recording a failure, so a test goes on
        // with zero cells.
        wire::Answer a = a_.Ask(flo_.Req(QueryColorList).Put32(list));
        EXPECT_TRUE(a.reply);
        if (!a.reply) return {};
        // Bytes 4 to 7 hold the reply length in 4-byte units. A cell is one such unit, so the
        // length is also the cell count; the cells start after the 32-byte header.
        std::vector<std::uint32_t> cells(a.reply->U32(4));
        for (std::size_t i = 0; i < cells.size(); i++)
            cells[i] = a.reply->U32(32 + 4 * i);
        return {a.reply->U32(8), cells};
    }
    // The result keeps the order and the duplicates of `pixels`, so colours[i] belongs to
    // pixels[i]. It is empty when there is no reply, which is why callers assert the size before
    // they index.
    std::vector<Rgb> Colours(std::uint32_t cmap, const std::vector<std::uint32_t>& pixels) {
        wire::Request r = a_.Make(QueryColors).Put32(cmap);
        for (std::uint32_t p : pixels)
            r.Put32(p);
        wire::Answer a = a_.Ask(r);
        EXPECT_TRUE(a.reply);
        std::vector<Rgb> out;
        if (!a.reply) return out;
        // An entry takes 8 bytes: red, green, blue and two unused bytes. Entry 1 therefore has its
        // red at byte 40.
        for (std::size_t i = 0; i < pixels.size(); i++)
            out.push_back(
                {a.reply->U16(32 + 8 * i), a.reply->U16(34 + 8 * i), a.reply->U16(36 + 8 * i)});
        return out;
    }
    // Takes a shared, read-only cell. AllocColor may answer with a cell that already holds the
    // colour, so success does not prove that a new cell was used.
    bool Alloc(std::uint32_t cmap, Rgb c) {
        wire::Request r = a_.Make(AllocColor).Put32(cmap).Put16(c.r).Put16(c.g).Put16(c.b).Put16(0);
        return a_.Ask(r).reply.has_value();
    }
    // Asks for private cells and no planes, so it succeeds only if that many cells are free. The
    // tests use it as a probe: a refusal for a count of 1 means the map is full. A successful
    // probe keeps the cells it took.
    bool AllocCells(std::uint32_t cmap, std::uint16_t count) {
        wire::Request r = a_.Make(AllocColorCells, 0).Put32(cmap).Put16(count).Put16(0);
        return a_.Ask(r).reply.has_value();
    }
    // ConvertToIndex; technique 0 is the default, 2 names ALLOC-ALL with
    // its fill pixel.
    wirexie::Element ToIdx(std::uint16_t src, std::uint32_t cmap, std::uint32_t list,
                           std::uint16_t technique = 2, std::uint32_t fill = 0) const {
        wirexie::Element e = flo_.Make(ToIndex);
        e.U16(src).U8(1).U8(0).U32(cmap).U32(list).U16(technique);
        // The length of the technique's parameters in 4-byte units: one for the fill pixel, none
        // for the default. It has to agree with what the next line appends.
        e.U16(technique ? 1 : 0);
        if (technique) e.U32(fill);
        return e;
    }
    // In these tests `cls` 1 goes with a one-band export and 2 with a three-band one, and
    // `precision` is the number of bits per output value: 8 gives the high byte of a channel, 16
    // the whole of it.
    wirexie::Element FromIdx(std::uint16_t src, std::uint32_t cmap, std::uint8_t cls,
                             std::uint8_t precision) const {
        wirexie::Element e = flo_.Make(FromIndex);
        e.U16(src).U8(cls).U8(precision).U32(cmap);
        return e;
    }
    // The pixels of a one-band or three-band byte image.
    Bytes ToPixels(std::uint32_t flo, const std::vector<Bytes>& planes, std::uint32_t levels,
                   const wirexie::Element& convert) {
        // The elements are numbered from 1 in list order: import, convert, export. So `convert`
        // must name source 1, the planes go to tag 1 and the pixels come from tag 3. The export
        // has one band even for three planes, since the conversion folds them into one index. Each
        // plane must hold W * H bytes.
        unsigned bands = static_cast<unsigned>(planes.size());
        EXPECT_FALSE(
            flo_.Start(flo, {flo_.Import(bands, W, H, levels), convert, flo_.Export(2, 1)}));
        for (std::uint8_t b = 0; b < bands; b++)
            EXPECT_FALSE(flo_.Send(flo, 1, b, planes[b]));
        return flo_.Fetch(flo, 3, 0);
    }
    // Pixel i gets i * step modulo levels; Ramp(256, 7) runs 0, 7, ... 252, 3. An odd step with 16
    // or 256 levels goes through every value before one repeats, so 256 levels give 96 distinct
    // bytes.
    Bytes Ramp(unsigned levels, unsigned step = 1) const {
        Bytes b(std::size_t{W} * H);
        for (std::size_t i = 0; i < b.size(); i++)
            b[i] = static_cast<std::uint8_t>((i * step) % levels);
        return b;
    }

    static inline wiretest::ServerProcess* server_ = nullptr;
    wiretest::Client a_;
    wirexie::FloRunner flo_;
    wire::Visual visual_;
};

TEST_P(XieIndexTest, GrayPixelsHoldTheIntensitiesAndComeBack) {
    std::uint32_t cmap = Colormap(), list = ColorList();
    Bytes grey = Ramp(256, 7);
    Bytes pixels = ToPixels(1, {grey}, 256, ToIdx(1, cmap, list));
    ASSERT_EQ(pixels.size(), grey.size());
    std::set<std::uint8_t> distinct(grey.begin(), grey.end());
    auto [map, cells] = Cells(list);
    EXPECT_EQ(map, cmap);
    EXPECT_EQ(cells.size(), distinct.size());
    // Going through a set shows that no cell is listed twice, so distinct greys really got
    // distinct cells.
    EXPECT_EQ(std::set<std::uint32_t>(cells.begin(), cells.end()).size(), cells.size());
    std::vector<std::uint32_t> asked(pixels.begin(), pixels.end());
    std::vector<Rgb> colours = Colours(cmap, asked);
    ASSERT_EQ(colours.size(), grey.size());
    for (std::size_t i = 0; i < grey.size(); i++) {
        // 65535 / 255 = 257, so this is the exact 16-bit form of an 8-bit grey: 255 gives 65535
        // and 7 gives 1799.
        std::uint16_t want = static_cast<std::uint16_t>(grey[i] * 257);
        EXPECT_EQ(colours[i], (Rgb{want, want, want})) << "pixel " << i;
    }
    // Back to intensities at 8 and 16 bits.
    EXPECT_FALSE(
        flo_.Start(2, {flo_.Import(1, W, H, 256), FromIdx(1, cmap, 1, 8), flo_.Export(2, 1)}));
    // The pixels are now the input image. It is declared with 256 levels because the conversion
    // refuses an image whose levels differ from the map's entries.
    EXPECT_FALSE(flo_.Send(2, 1, 0, pixels));
    EXPECT_TRUE(flo_.Fetch(2, 3, 0) == grey);
    EXPECT_FALSE(
        flo_.Start(3, {flo_.Import(1, W, H, 256), FromIdx(1, cmap, 2, 16), flo_.Export(2, 3, 16)}));
    EXPECT_FALSE(flo_.Send(3, 1, 0, pixels));
    // The cells hold greys, with red, green and blue equal, so the three bands must all return the
    // same values.
    for (std::uint8_t b = 0; b < 3; b++) {
        Bytes wide = flo_.Fetch(3, 3, b);
        // At 16 bits a pixel takes two bytes in the exported band.
        ASSERT_EQ(wide.size(), 2 * grey.size());
        for (std::size_t i = 0; i < grey.size(); i++) {
            // Least significant byte first, as the layout asks.
            auto v = static_cast<std::uint16_t>(wide[2 * i] | wide[2 * i + 1] << 8);
            EXPECT_EQ(v, grey[i] * 257) << "band " << int{b} << " pixel " << i;
        }
    }
}

TEST_P(XieIndexTest, ThreeBandPixelsHoldTheirColours) {
    struct Case {
        std::uint32_t levels; // 16 a band: a direct map; 256: hashed
    };
    std::uint32_t flo = 10;
    for (Case c : {Case{16}, Case{256}}) {
        SCOPED_TRACE(testing::Message() << c.levels << " levels");
        std::uint32_t cmap = Colormap(), list = ColorList();
        // The steps are odd, so each band runs through its values without a gap. With 16 levels
        // the triples repeat every 16 pixels and need 16 cells; with 256 levels the 96 pixels need
        // 96. Both fit the map, so exact colours can be demanded.
        std::vector<Bytes> planes = {Ramp(c.levels, 1), Ramp(c.levels, 3), Ramp(c.levels, 5)};
        Bytes pixels = ToPixels(++flo, planes, c.levels, ToIdx(1, cmap, list));
        ASSERT_EQ(pixels.size(), planes[0].size());
        std::vector<Rgb> colours =
            Colours(cmap, std::vector<std::uint32_t>(pixels.begin(), pixels.end()));
        ASSERT_EQ(colours.size(), pixels.size());
        std::set<std::uint32_t> triples;
        for (std::size_t i = 0; i < pixels.size(); i++) {
            // The step between levels is 65535 / 15 = 4369 or 65535 / 255 = 257, both whole
            // numbers, so the cast drops nothing. With 16 levels, value 3 becomes 13107.
            auto scale = [&](std::uint8_t v) {
                return static_cast<std::uint16_t>(static_cast<float>(v) *
                                                  (65535.0f / (c.levels - 1)));
            };
            EXPECT_EQ(colours[i],
                      (Rgb{scale(planes[0][i]), scale(planes[1][i]), scale(planes[2][i])}))
                << "pixel " << i;
            // Packs the three bytes into one key so that equal colours collapse in the set. Pixel
            // 1 is 1, 3, 5 and gives 1 + 768 + 327680 = 328449.
            triples.insert(planes[0][i] | planes[1][i] << 8 | planes[2][i] << 16);
        }
        EXPECT_EQ(Cells(list).second.size(), triples.size());
        // Three bands back out of the pixels.
        EXPECT_FALSE(flo_.Start(
            ++flo, {flo_.Import(1, W, H, 256), FromIdx(1, cmap, 2, 8), flo_.Export(2, 3)}));
        EXPECT_FALSE(flo_.Send(flo, 1, 0, pixels));
        for (std::uint8_t b = 0; b < 3; b++) {
            Bytes got = flo_.Fetch(flo, 3, b);
            ASSERT_EQ(got.size(), pixels.size());
            for (std::size_t i = 0; i < got.size(); i++) {
                const Rgb& rgb = colours[i];
                // Precision 8 keeps the high byte: 13107 comes back as 51.
                EXPECT_EQ(got[i], (b == 0 ? rgb.r : b == 1 ? rgb.g : rgb.b) >> 8);
            }
        }
    }
}

TEST_P(XieIndexTest, NearlyFullMapGivesNearestColoursAndAnEvent) {
    std::uint32_t cmap = Colormap(), list = ColorList();
    // 240 greys that no 16-level intensity (a multiple of 17 x 257) hits,
    // and 12 far pinks: four cells stay free.
    int filled = 0;
    // Skipping 0, 17, ... 255 leaves out 16 of the 256 greys, which gives the 240.
    for (unsigned g = 0; g < 256; g++)
        if (g % 17)
            filled += Alloc(cmap, {static_cast<std::uint16_t>(g * 257),
                                   static_cast<std::uint16_t>(g * 257),
                                   static_cast<std::uint16_t>(g * 257)});
    for (std::uint16_t k = 1; k <= 12; k++)
        filled += Alloc(cmap, {65535, static_cast<std::uint16_t>(k * 1000), 0});
    // `filled` counts successes, not cells. The two agree because the 252 colours all differ, so
    // no request can share a cell with an earlier one.
    ASSERT_EQ(filled, 252);
    Bytes grey = Ramp(16);
    Bytes pixels = ToPixels(20, {grey}, 16, ToIdx(1, cmap, list, 0));
    // Fetch puts the events it meets back on the client's queue, so they are collected after the
    // flo has been read out.
    auto events = wiretest::TakeEvents(a_, flo_.codes().event);
    ASSERT_EQ(pixels.size(), grey.size());
    // Four exact, twelve substituted by their neighbours.
    std::vector<Rgb> colours =
        Colours(cmap, std::vector<std::uint32_t>(pixels.begin(), pixels.begin() + 16));
    // The ramp has 16 levels, so the first 16 pixels carry the values 0 to 15 in order. Value v
    // stands for v * 17 on the 8-bit scale.
    for (unsigned v = 0; v < 16; v++) {
        int want = static_cast<int>(v * 17);
        int got = colours[v].r >> 8;
        // A substitute is one step off at most: value 3 wants 51, and 50 and 52 are both in the
        // map already. Exact cells give a difference of 0.
        EXPECT_LE(std::abs(got - want), 1) << "value " << v;
        EXPECT_EQ(colours[v].r, colours[v].g);
        EXPECT_EQ(colours[v].r, colours[v].b);
    }
    ASSERT_EQ(events.size(), 1u);
    const wire::Message& e = events[0];
    EXPECT_EQ(e.U16(16), 2);       // phototag
    EXPECT_EQ(e.U16(18), ToIndex); // element type
    EXPECT_EQ(e.U32(20), cmap);
    EXPECT_EQ(e.U16(24), 0); // technique as sent
    // The low half counts the colours that were allocated exactly and the high half those replaced
    // by a near one: 4 and 12 here.
    EXPECT_EQ(e.U32(28), 4u + (12u << 16));
    // The list holds every reference; purging frees the four new cells.
    EXPECT_EQ(Cells(list).second.size(), 16u);
    EXPECT_FALSE(AllocCells(cmap, 1));
    EXPECT_FALSE(a_.Do(flo_.Req(PurgeColorList).Put32(list)));
    EXPECT_TRUE(Cells(list).second.empty());
    // Exactly four cells come free: four can be taken and a fifth cannot. The substituted greys
    // stay in the map, because the client that allocated them still holds them.
    EXPECT_TRUE(AllocCells(cmap, 4));
    EXPECT_FALSE(AllocCells(cmap, 1));
}

TEST_P(XieIndexTest, PurgedCellsCanBeTakenAgain) {
    std::uint32_t cmap = Colormap(), list = ColorList();
    // Leaves 56 of 256 cells for an image with 96 distinct greys, so the list must end up with all
    // that is left. The flo still produces pixels, as the greys that found no cell get the fill
    // pixel.
    ASSERT_TRUE(AllocCells(cmap, 200));
    Bytes pixels = ToPixels(30, {Ramp(256, 11)}, 256, ToIdx(1, cmap, list));
    ASSERT_FALSE(pixels.empty());
    std::size_t held = Cells(list).second.size();
    ASSERT_EQ(held, 56u);
    EXPECT_FALSE(AllocCells(cmap, 1));
    EXPECT_FALSE(a_.Do(flo_.Req(PurgeColorList).Put32(list)));
    // One request for all 56 succeeds only if the purge freed every cell the list held.
    EXPECT_TRUE(AllocCells(cmap, 56));
}

TEST_P(XieIndexTest, AListInUseAndAFreedMapAreRefused) {
    std::uint32_t cmap = Colormap(), list = ColorList();
    // The first flo waits for its data and holds the list.
    ASSERT_FALSE(
        flo_.Start(40, {flo_.Import(1, W, H, 256), ToIdx(1, cmap, list), flo_.Export(2, 1)}));
    // The same flo under another id. It is refused at once, when it is started, because flo 40 has
    // the list.
    auto e = flo_.Start(41, {flo_.Import(1, W, H, 256), ToIdx(1, cmap, list), flo_.Export(2, 1)});
    EXPECT_EQ(flo_.FloErrorCode(e), AccessError);
    // Half the lines, then the map goes while the flo waits for the rest.
    Bytes grey = Ramp(256, 3);
    // W * H / 2 is 48 bytes, three whole lines of the six.
    Bytes half(grey.begin(), grey.begin() + W * H / 2), rest(grey.begin() + W * H / 2, grey.end());
    // `final` is false, so the band stays open and the flo goes on waiting. Otherwise it could end
    // before the map is freed.
    EXPECT_FALSE(flo_.Send(40, 1, 0, half, false));
    EXPECT_FALSE(a_.Do(a_.Make(FreeColormap).Put32(cmap)));
    // Freeing the map succeeds; the error goes to the request that brings more data, as that is
    // when the flo needs the map again.
    e = flo_.Send(40, 1, 0, rest);
    EXPECT_EQ(flo_.FloErrorCode(e), ColormapError);
    // The list is free again.
    std::uint32_t other = Colormap();
    // Using the list with a different map shows that the failed flo let go of it.
    EXPECT_FALSE(ToPixels(42, {grey}, 256, ToIdx(1, other, list)).empty());
}

TEST_P(XieIndexTest, GreyIntoDirectColorFillsOnceAChannelIsFull) {
    std::uint32_t visual = VisualOf(8, DirectColor);
    if (!visual) GTEST_SKIP() << "no DirectColor visual";
    // n greys fill the smallest channel; one more does not fit.
    unsigned n = 256;
    for (const auto& d : a_.setup.screens.at(0).depths)
        for (const auto& v : d.visuals)
            if (v.id == visual)
                for (std::uint32_t m : {v.redMask, v.greenMask, v.blueMask})
                    n = std::min(n, 1u << std::popcount(m));
    // The bound keeps the image layout below valid: the n greys fit in the first 64 pixels, the
    // extra one appears at 64 + n, at most 80 of 96, and grey 1 is none of the spread values,
    // whose smallest step is 255 / 15 = 17.
    ASSERT_LE(n, 16u);
    std::vector<std::uint8_t> values;
    // Spreads n greys over the full range: n = 4 gives 0, 85, 170 and 255.
    for (unsigned k = 0; k < n; k++)
        values.push_back(static_cast<std::uint8_t>(k * 255 / (n - 1)));
    values.push_back(1);
    Bytes grey(std::size_t{W} * H, 0);
    // The first four lines hold just the n greys that fit; after them the cycle has n + 1 values.
    // With n = 4 the extra grey first shows at pixel 68, where (68 - 64) % 5 = 4 picks the last
    // value.
    for (std::size_t i = 0; i < grey.size(); i++)
        grey[i] = values[i < 64 ? i % n : (i - 64) % (n + 1)];
    const std::size_t extra = 64 + n;
    const std::uint32_t fill = 0x5a;
    for (std::uint16_t technique : {std::uint16_t{0}, std::uint16_t{2}}) {
        SCOPED_TRACE(testing::Message() << "technique " << technique);
        std::uint32_t cmap = Colormap(visual), list = ColorList();
        // Adding the technique keeps the ids apart: 80 and 82 here, 90 and 92 for the way back.
        Bytes pixels = ToPixels(80 + technique, {grey}, 256, ToIdx(1, cmap, list, technique, fill));
        auto events = wiretest::TakeEvents(a_, flo_.codes().event);
        ASSERT_EQ(pixels.size(), grey.size());
        std::vector<Rgb> colours =
            Colours(cmap, std::vector<std::uint32_t>(pixels.begin(), pixels.begin() + n));
        for (unsigned k = 0; k < n; k++) {
            auto want = static_cast<std::uint16_t>(values[k] * 257);
            EXPECT_EQ(colours[k], (Rgb{want, want, want})) << "value " << int{values[k]};
        }
        ASSERT_EQ(events.size(), 1u);
        if (technique) {
            // The extra grey failed: the fill pixel from then on.
            EXPECT_EQ(pixels[extra], fill);
            // The high half is 0 here, as this technique substitutes nothing; the low half is the
            // number of greys that fitted.
            EXPECT_EQ(events[0].U32(28), n);
            EXPECT_EQ(Cells(list).second.size(), n);
        } else {
            // The extra grey takes its nearest colour, allocated exactly
            // and held once more.
            EXPECT_NE(pixels[extra], fill);
            EXPECT_EQ(events[0].U32(28), n + (1u << 16));
            // The substitute counts as a reference of its own, so the list has one entry more than
            // there are distinct colours.
            EXPECT_EQ(Cells(list).second.size(), n + 1);
        }
        // Back to intensities through the channels.
        std::uint32_t flo = 90 + technique;
        EXPECT_FALSE(flo_.Start(
            flo, {flo_.Import(1, W, H, 256), FromIdx(1, cmap, 1, 8), flo_.Export(2, 1)}));
        EXPECT_FALSE(flo_.Send(flo, 1, 0, pixels));
        Bytes back = flo_.Fetch(flo, 3, 0);
        ASSERT_EQ(back.size(), grey.size());
        // Later pixels include the extra grey, which does not come back as it was sent, so the
        // comparison stops at 64.
        for (std::size_t i = 0; i < 64; i++)
            EXPECT_EQ(back[i], grey[i]) << "pixel " << i;
    }
}

TEST_P(XieIndexTest, ThreeBandsIntoDirectColorTakeAChannelEach) {
    std::uint32_t visual = VisualOf(8, DirectColor);
    if (!visual) GTEST_SKIP() << "no DirectColor visual";
    std::uint32_t cmap = Colormap(visual), list = ColorList();
    // Four levels a band fit every channel.
    std::vector<Bytes> planes = {Ramp(4, 1), Ramp(4, 3), Ramp(4, 2)};
    // The bands run 0, 1, 2, 3, then 0, 3, 2, 1, then 0, 2, 0, 2, so a mix-up of channels would
    // show in the colours.
    Bytes pixels = ToPixels(100, planes, 4, ToIdx(1, cmap, list));
    ASSERT_EQ(pixels.size(), planes[0].size());
    std::vector<Rgb> colours =
        Colours(cmap, std::vector<std::uint32_t>(pixels.begin(), pixels.end()));
    ASSERT_EQ(colours.size(), pixels.size());
    // 65535 / 3 = 21845 is the step for four levels; its high byte is 85, so value 2 comes back as
    // 170 at 8 bits.
    auto scale = [](std::uint8_t v) { return static_cast<std::uint16_t>(v * 21845); };
    for (std::size_t i = 0; i < pixels.size(); i++)
        EXPECT_EQ(colours[i], (Rgb{scale(planes[0][i]), scale(planes[1][i]), scale(planes[2][i])}))
            << "pixel " << i;
    // One colour for each step through the values the bands hold.
    EXPECT_EQ(Cells(list).second.size(), 4u);
    EXPECT_FALSE(
        flo_.Start(101, {flo_.Import(1, W, H, 256), FromIdx(1, cmap, 2, 8), flo_.Export(2, 3)}));
    EXPECT_FALSE(flo_.Send(101, 1, 0, pixels));
    for (std::uint8_t b = 0; b < 3; b++) {
        Bytes got = flo_.Fetch(101, 3, b);
        ASSERT_EQ(got.size(), pixels.size());
        for (std::size_t i = 0; i < got.size(); i++)
            EXPECT_EQ(got[i], scale(planes[b][i]) >> 8) << "band " << int{b} << " pixel " << i;
    }
}

TEST_P(XieIndexTest, ThreeBandsIntoGreyMapsAreRefused) {
    std::uint32_t list = ColorList(), flo = 70;
    for (std::uint8_t cls : {StaticGray, GrayScale}) {
        std::uint32_t visual = VisualOf(8, cls);
        if (!visual) continue;
        SCOPED_TRACE(testing::Message() << "class " << int{cls});
        std::uint32_t cmap = Colormap(visual);
        auto e =
            flo_.Start(++flo, {flo_.Import(3, W, H, 256), ToIdx(1, cmap, list), flo_.Export(2, 1)});
        // The second class gets Match too, not AccessError, although both flos name the same list:
        // a refused flo does not hold it.
        EXPECT_EQ(flo_.FloErrorCode(e), Match);
    }
    // Either visual may be absent and its turn skipped, so this makes sure that at least one flo
    // was tried.
    EXPECT_GT(flo, 70u);
}

TEST_P(XieIndexTest, RefusalsAreFloErrors) {
    std::uint32_t cmap = Colormap(), list = ColorList();
    struct Case {
        const char* what;
        std::vector<wirexie::Element> list;
        int code;
    };
    // Each flo departs in one point from a form the other tests run successfully. `list` serves as
    // the wrong colormap: an existing id, but of another kind of resource. The refusal comes from
    // the start of the flo, so no image data is sent.
    const Case cases[] = {
        {"16 levels for 256 entries",
         {flo_.Import(1, W, H, 16), FromIdx(1, cmap, 1, 8), flo_.Export(2, 1)},
         Match},
        {"precision 0",
         {flo_.Import(1, W, H, 256), FromIdx(1, cmap, 1, 0), flo_.Export(2, 1)},
         Value},
        {"precision 17",
         {flo_.Import(1, W, H, 256), FromIdx(1, cmap, 1, 17), flo_.Export(2, 1)},
         Value},
        {"class 3", {flo_.Import(1, W, H, 256), FromIdx(1, cmap, 3, 8), flo_.Export(2, 1)}, Value},
        {"no colormap",
         {flo_.Import(1, W, H, 256), FromIdx(1, list, 1, 8), flo_.Export(2, 1)},
         ColormapError},
        {"no colormap to allocate in",
         {flo_.Import(1, W, H, 256), ToIdx(1, list, list), flo_.Export(2, 1)},
         ColormapError},
    };
    std::uint32_t flo = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(flo_.FloErrorCode(flo_.Start(++flo, c.list)), c.code);
    }
}

// One of the two orders differs from the server's own, so its byte swapping is exercised on any
// host.
INSTANTIATE_TEST_SUITE_P(ByteOrders, XieIndexTest,
                         ::testing::Values(wire::ByteOrder::LSBFirst, wire::ByteOrder::MSBFirst));

} // namespace
