// Point over the wire, in both byte orders: images sent with PutClientData,
// mapped through tables the client also sends, and compared with the
// test's own lookups.
#include <random>
#include <vector>

#include "xie.h"
#include "xie_layout.h"

namespace {

using wire::Bytes;

constexpr std::uint8_t CreatePhotospace = 14, ExecuteImmediate = 16, PutClientData = 22,
                       GetClientData = 23;
// An error's code is checked as codes_.error plus FloErrorOffset, while Match is compared with
// byte 11 of the error, which tells one flo error from another.
constexpr std::uint8_t FloErrorOffset = 6, Match = 12;
constexpr std::uint16_t ICLUT = 1, ICPhoto = 2, Point = 27, ECPhoto = 31;

// Planes of byte pixels, one per band.
struct Planes {
    std::uint32_t width = 0, height = 0;
    // Row y starts at y * width with no padding between rows; Padded and Bits add the padding the
    // wire needs.
    std::vector<Bytes> band;
};

class XiePointTest : public wiretest::ServerSuite {
  protected:
    // The order matters: Req builds on codes_, so the query comes before the first request, and
    // the photospace must exist before Start, Send or Fetch name it.
    void SetUp() override {
        Open(a_);
        codes_ = wirexie::Query(a_);
        ASSERT_TRUE(codes_.present);
        space_ = a_.NewId();
        ASSERT_FALSE(a_.Do(Req(CreatePhotospace).Put32(space_)));
    }
    wire::Request Req(std::uint8_t minor) const { return wirexie::Request(a_, codes_, minor); }
    // Elements are built before the request that carries them, so they take the byte order
    // themselves instead of from a request.
    wirexie::Element Element(std::uint16_t type) const { return wirexie::Element(Order(), type); }

    // Byte bands of the given levels, kept in planes.
    // One-band images of one or two levels are sent one bit a pixel.
    wirexie::Element ImportPhoto(const Planes& im, const std::vector<std::uint32_t>& levels) const {
        // Levels {2} give stride 1 and {256} give 8. The data sent afterwards must agree: Bits for
        // stride 1, Padded for 8. Three bands go out as bytes whatever their levels.
        std::uint8_t stride = levels.size() == 1 && levels[0] <= 2 ? 1 : 8;
        wirexie::Element e = Element(ICPhoto);
        bool triple = levels.size() == 3;
        e.U8(0).U8(triple ? 2 : 1).U16(0);
        // Nine words go out: three widths, three heights, three levels. A 13 by 7 image with
        // levels {256} gives 13, 0, 0, 7, 0, 0, 256, 0, 0.
        for (int field = 0; field < 3; field++)
            for (std::size_t b = 0; b < 3; b++)
                e.U32(b >= levels.size() ? 0
                      : field == 0       ? im.width
                      : field == 1       ? im.height
                                         : levels[b]);
        if (triple) {
            // Left pads, fill order, strides, pixel order, scanline pads,
            // band order, planes.
            e.U16(3).U16(4);
            for (std::uint8_t v : {0, 0, 0, 1, 8, 8, 8, 1, 4, 4, 4, 1, 2, 0, 0, 0})
                e.U8(v);
        } else {
            // The second number counts the parameters in 4-byte words: 8 bytes make 2 here, and 16
            // bytes make 4 in the branch above. Adding or removing parameters means changing it
            // too.
            e.U16(2).U16(2);
            for (int v : {1, 1, int{stride}, 0, 4, 0, 0, 0})
                e.U8(static_cast<std::uint8_t>(v));
        }
        return e;
    }
    // Lengths come first, then levels, each as three words with 0 for an absent band. The tests
    // send tables as one byte an entry, even when the levels are 2.
    wirexie::Element ImportLUT(std::uint32_t length, std::uint32_t levels,
                               std::uint8_t bands = 1) const {
        wirexie::Element e = Element(ICLUT);
        e.U8(bands == 3 ? 2 : 1).U8(1).U16(0);
        for (std::uint8_t b = 0; b < 3; b++)
            e.U32(b < bands ? length : 0);
        for (std::uint8_t b = 0; b < 3; b++)
            e.U32(b < bands ? levels : 0);
        return e;
    }
    // src, lut and domain are positions in the list given to Start, counted from 1; domain 0 means
    // no control plane. Bit b of mask selects band b, so 5 selects bands 0 and 2. The casts keep
    // the bits of negative offsets.
    wirexie::Element PointOf(std::uint16_t src, std::uint16_t lut, std::uint8_t mask,
                             std::uint16_t domain = 0, std::int32_t x = 0,
                             std::int32_t y = 0) const {
        wirexie::Element e = Element(Point);
        e.U16(src).U16(lut).U32(static_cast<std::uint32_t>(x)).U32(static_cast<std::uint32_t>(y));
        e.U16(domain).U8(mask).U8(0);
        return e;
    }
    // The stride counts only for one band; with three, each band is exported as bytes. A test that
    // wants mixed strides has to build its own element.
    wirexie::Element ExportPhoto(std::uint16_t src, bool triple, std::uint8_t stride = 8) const {
        wirexie::Element e = Element(ECPhoto);
        e.U16(src).U8(1).U8(0).U16(triple ? 3 : 2).U16(triple ? 3 : 1);
        if (triple) {
            for (std::uint8_t v : {8, 8, 8, 1, 4, 4, 4, 1, 1, 2, 0, 0})
                e.U8(v);
        } else {
            for (int v : {1, 1, int{stride}, 4})
                e.U8(static_cast<std::uint8_t>(v));
        }
        return e;
    }
    // Starts a flo from the list, whose order fixes the tags used by PointOf, Send and Fetch. An
    // empty result means the server accepted it; otherwise the error is returned.
    std::optional<wire::Message> Start(std::uint32_t flo,
                                       const std::vector<wirexie::Element>& list) {
        wire::Request r = Req(ExecuteImmediate);
        r.Put32(space_).Put32(flo).Put16(static_cast<std::uint16_t>(list.size())).Put8(1).Put8(0);
        for (const auto& e : list)
            wirexie::Put(r, e);
        return a_.Do(r);
    }
    // Sends one band's data in a single request. The byte count is taken before Pad, so a
    // two-entry table is counted as 2 bytes although it fills 4 on the wire.
    std::optional<wire::Message> Send(std::uint32_t flo, std::uint16_t tag, std::uint8_t band,
                                      const Bytes& data) {
        wire::Request r = Req(PutClientData);
        r.Put32(space_).Put32(flo).Put16(tag).Put8(1).Put8(band);
        r.Put32(static_cast<std::uint32_t>(data.size())).PutBytes(data).Pad();
        return a_.Do(r);
    }
    // Asks for up to 1 << 20 bytes at a time and appends them until the state byte is 1, or is 3
    // with no bytes. With no reply it returns what it has, so lost data shows up as a mismatch in
    // the caller. The round limit keeps a stuck flo from hanging the test.
    Bytes Fetch(std::uint32_t flo, std::uint16_t tag, std::uint8_t band) {
        Bytes out;
        for (int round = 0; round < 10000; round++) {
            wire::Request r = Req(GetClientData);
            r.Put32(space_).Put32(flo).Put32(1 << 20).Put16(tag).Put8(0).Put8(band);
            wire::Answer a = a_.Ask(r);
            if (!a.reply) break;
            std::uint32_t n = a.reply->U32(8);
            auto extra = a.reply->Extra();
            // The extra data of a reply is padded to 4 bytes, so n cuts off the padding; the
            // minimum keeps the copy inside what arrived.
            out.insert(out.end(), extra.begin(),
                       extra.begin() + std::min<std::size_t>(n, extra.size()));
            std::uint8_t state = a.reply->U8(1);
            if (state == 1 || (state == 3 && n == 0)) break;
        }
        return out;
    }
    void ExpectFloError(const std::optional<wire::Message>& e, int code) const {
        // A failed ASSERT leaves only this helper, not the test that called it, so callers must
        // check the error again before reading it.
        ASSERT_TRUE(e) << "no flo error " << code;
        EXPECT_EQ(e->ErrorCode(), codes_.error + FloErrorOffset);
        EXPECT_EQ(e->U8(11), code);
    }
    // Pixels run from 0 to top - 1, so top must be 1 to 256: 0 would divide by zero, and more
    // would wrap in the cast. A top of 1 gives a band of zeros.
    Planes Random(std::uint32_t w, std::uint32_t h, unsigned bands, unsigned top = 256) {
        Planes im{w, h, std::vector<Bytes>(bands, Bytes(std::size_t{w} * h))};
        for (auto& plane : im.band)
            for (auto& v : plane)
                v = static_cast<std::uint8_t>(rng_() % top);
        return im;
    }
    // Lines of byte pixels padded to 32 bits, as the layouts above send them.
    static Bytes Padded(const Planes& im, const Bytes& plane) {
        // Width 13 gives a pitch of 16. Tests compare whole buffers, so the padding fetched from
        // the server has to be 0 as well.
        std::size_t pitch = (im.width + 3) / 4 * 4;
        Bytes out(pitch * im.height, 0);
        for (std::uint32_t y = 0; y < im.height; y++)
            std::copy_n(plane.begin() + std::size_t{y} * im.width, im.width,
                        out.begin() + y * pitch);
        return out;
    }

    // Lines of one bit a pixel, least significant first, padded to 32 bits.
    static Bytes Bits(const Planes& im, const Bytes& plane) {
        // Width 37 gives (37 + 31) / 32 * 4 = 8 bytes a line. Pixel 9 then lands in byte 1, bit 1,
        // and any nonzero pixel sets its bit.
        std::size_t pitch = (im.width + 31) / 32 * 4;
        Bytes out(pitch * im.height, 0);
        for (std::uint32_t y = 0; y < im.height; y++)
            for (std::uint32_t x = 0; x < im.width; x++)
                if (plane[std::size_t{y} * im.width + x])
                    out[y * pitch + x / 8] |= static_cast<std::uint8_t>(1u << (x % 8));
        return out;
    }
    // Image bands go out through Padded, so a one-band image of one or two levels does not fit
    // here: ImportPhoto would announce it as bits. The number of tables sets the number of table
    // bands.
    std::vector<Bytes> Run(const Planes& im, const std::vector<std::uint32_t>& levels,
                           const std::vector<Bytes>& tables, std::uint32_t entries,
                           std::uint32_t lutLevels, std::uint8_t mask, unsigned outBands);

    // Raised before each Start, so Send and Fetch in one case cannot reach the flo of an earlier
    // case.
    std::uint32_t flo_ = 0;
    // The seed is fixed and each test gets a new fixture, so a failing image comes back the same
    // on the next run.
    std::mt19937 rng_{27};
    wiretest::Client a_;
    wirexie::Codes codes_;
    std::uint32_t space_ = 0;
};

TEST_P(XiePointTest, BytesThroughATable) {
    struct Case {
        const char* what;
        unsigned bands;
        std::uint8_t mask;
        std::uint32_t levels; // of the image; pixels go up to 255 whatever they are
        std::uint32_t entries;
    };
    // Mask 2 has only bit 1 set, so bands 0 and 2 must come back unchanged. In the last case
    // pixels 200 to 255 have no entry in the table.
    const Case cases[] = {{"inverted", 1, 1, 256, 256},
                          {"band 1 only", 3, 2, 256, 256},
                          {"pixels above the levels", 1, 1, 200, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Planes im = Random(13, 7, c.bands);
        Bytes table(c.entries);
        for (std::uint32_t v = 0; v < c.entries; v++)
            table[v] = static_cast<std::uint8_t>(255 - v);
        std::uint32_t flo = ++flo_;
        std::vector<std::uint32_t> levels(c.bands, c.levels);
        bool triple = c.bands == 3;
        // Tags follow the list: image 1, table 2, Point 3, export 4. Hence data goes to 1 and 2
        // and results come from 4.
        ASSERT_FALSE(Start(flo, {ImportPhoto(im, levels), ImportLUT(c.entries, 256, c.bands),
                                 PointOf(1, 2, c.mask), ExportPhoto(3, triple)}));
        for (unsigned b = 0; b < c.bands; b++) {
            ASSERT_FALSE(Send(flo, 1, static_cast<std::uint8_t>(b), Padded(im, im.band[b])));
            ASSERT_FALSE(Send(flo, 2, static_cast<std::uint8_t>(b), table));
        }
        for (unsigned b = 0; b < c.bands; b++) {
            // Starting from the source covers the bands outside the mask. With 200 entries, pixel
            // 199 becomes 56 and pixel 230 becomes 0.
            Bytes want = im.band[b];
            if (c.mask & (1u << b))
                for (auto& v : want)
                    v = v < c.entries ? table[v] : 0;
            EXPECT_TRUE(Fetch(flo, 4, static_cast<std::uint8_t>(b)) == Padded(im, want))
                << "band " << b;
        }
    }
}

// Runs image → table → Point → export and fetches every output band.
std::vector<Bytes> XiePointTest::Run(const Planes& im, const std::vector<std::uint32_t>& levels,
                                     const std::vector<Bytes>& tables, std::uint32_t entries,
                                     std::uint32_t lutLevels, std::uint8_t mask,
                                     unsigned outBands) {
    std::uint32_t flo = ++flo_;
    auto lutBands = static_cast<std::uint8_t>(tables.size());
    // EXPECT is used because a function returning a value cannot use ASSERT. The run goes on after
    // a failure, and the result still has outBands entries, perhaps empty, so callers can index
    // it.
    EXPECT_FALSE(Start(flo, {ImportPhoto(im, levels), ImportLUT(entries, lutLevels, lutBands),
                             PointOf(1, 2, mask), ExportPhoto(3, outBands == 3)}));
    for (std::size_t b = 0; b < im.band.size(); b++)
        EXPECT_FALSE(Send(flo, 1, static_cast<std::uint8_t>(b), Padded(im, im.band[b])));
    for (std::size_t b = 0; b < tables.size(); b++)
        if (auto e = Send(flo, 2, static_cast<std::uint8_t>(b), tables[b]))
            ADD_FAILURE() << "error " << int{e->ErrorCode()} << " " << int{e->U8(11)};
    std::vector<Bytes> out;
    for (unsigned b = 0; b < outBands; b++)
        out.push_back(Fetch(flo, 4, static_cast<std::uint8_t>(b)));
    return out;
}

TEST_P(XiePointTest, ThreeBandsCombineIntoOneIndex) {
    struct Case {
        std::uint32_t levels[3];
        unsigned top; // pixels go up to top - 1
    };
    // 4, 4, 4 gives p0 + 4 p1 + 16 p2; 3, 5, 7 gives 105 entries under
    // mask 127; pixels past their levels index past the table and give 0.
    const Case cases[] = {{{4, 4, 4}, 4}, {{3, 5, 7}, 3}, {{3, 5, 7}, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.levels[1] << " levels, pixels below " << c.top);
        Planes im = Random(9, 5, 3, c.top);
        std::uint32_t entries = c.levels[0] * c.levels[1] * c.levels[2];
        // 127 is the smallest mask of all ones that covers indices 0 to 104; for 64 entries, 63
        // fits exactly.
        std::uint32_t mask = entries == 64 ? 63 : 127;
        Bytes table(entries);
        for (auto& v : table)
            v = static_cast<std::uint8_t>(rng_());
        Bytes want(im.band[0].size());
        for (std::size_t i = 0; i < want.size(); i++) {
            // The mask is applied before the bound check. With levels 3, 5, 7, pixels (0, 2, 7)
            // give 6 + 105 = 111, past the 105 entries, so 0; pixels (7, 7, 7) give 133, which the
            // mask turns into 5, a valid entry.
            std::uint32_t index = (im.band[0][i] + c.levels[0] * im.band[1][i] +
                                   c.levels[0] * c.levels[1] * im.band[2][i]) &
                                  mask;
            want[i] = index < entries ? table[index] : 0;
        }
        auto out = Run(im, {c.levels[0], c.levels[1], c.levels[2]}, {table}, entries, 256, 7, 1);
        EXPECT_TRUE(out[0] == Padded(im, want));
    }
}

TEST_P(XiePointTest, OneBandExplodesThroughThreeTables) {
    for (std::uint8_t mask : {7, 5}) {
        SCOPED_TRACE(testing::Message() << "mask " << int{mask});
        Planes im = Random(11, 6, 1);
        std::vector<Bytes> tables(3, Bytes(256));
        for (auto& t : tables)
            for (auto& v : t)
                v = static_cast<std::uint8_t>(rng_());
        auto out = Run(im, {256}, tables, 256, 256, mask, 3);
        for (unsigned b = 0; b < 3; b++) {
            // Every output band starts from the one source band. Under mask 5, band 1 is therefore
            // a plain copy of it, while bands 0 and 2 go through their own tables.
            Bytes want = im.band[0];
            if (mask & (1u << b))
                for (auto& v : want)
                    v = tables[b][v];
            EXPECT_TRUE(out[b] == Padded(im, want)) << "band " << b;
        }
    }
}

TEST_P(XiePointTest, BitsThroughTwoEntries) {
    // (1, 0) inverts, (0, 1) copies, (1, 1) sets, (0, 0) clears.
    const Bytes tables[] = {{1, 0}, {0, 1}, {1, 1}, {0, 0}};
    for (const Bytes& table : tables) {
        SCOPED_TRACE(testing::Message() << int{table[0]} << int{table[1]});
        // 37 pixels cross a 32-bit boundary and leave 27 padding bits in each line, which must
        // stay 0 even when the table inverts or sets.
        Planes im = Random(37, 3, 1, 2);
        // Run is not used because both the image and the result are packed with Bits.
        std::uint32_t flo = ++flo_;
        ASSERT_FALSE(Start(flo, {ImportPhoto(im, {2}), ImportLUT(2, 2), PointOf(1, 2, 1),
                                 ExportPhoto(3, false, 1)}));
        ASSERT_FALSE(Send(flo, 1, 0, Bits(im, im.band[0])));
        ASSERT_FALSE(Send(flo, 2, 0, table));
        Bytes want = im.band[0];
        for (auto& v : want)
            v = table[v];
        EXPECT_TRUE(Fetch(flo, 4, 0) == Bits(im, want));
    }
}

// A band of one level could hold only 0, so Point would give entry 0
// everywhere; no import makes one, so none reaches Point.
TEST_P(XiePointTest, AOneLevelSourceIsRefusedBeforePoint) {
    Planes im = Random(37, 3, 1, 1);
    for (std::uint32_t lutLevels : {2u, 256u}) {
        SCOPED_TRACE(testing::Message() << lutLevels << " output levels");
        // No data is sent, since the refusal is expected in the answer to Start itself.
        auto e = Start(++flo_, {ImportPhoto(im, {1}), ImportLUT(2, lutLevels), PointOf(1, 2, 1),
                                ExportPhoto(3, false, lutLevels == 2 ? 1 : 8)});
        ExpectFloError(e, Match);
        if (e) {
            // The error must name element 1, the import, and not element 3, the Point.
            EXPECT_EQ(e->U16(16), 1u) << "phototag";
        }
    }
}

// One band into three bit bands: a bit set where the table's entry is not
// 0; bands outside the mask are the source's bytes.
TEST_P(XiePointTest, OneBandExplodesIntoBits) {
    for (std::uint8_t mask : {7, 5}) {
        SCOPED_TRACE(testing::Message() << "mask " << int{mask});
        Planes im = Random(45, 4, 1);
        std::vector<Bytes> tables(3, Bytes(256));
        for (auto& t : tables)
            for (auto& v : t)
                v = static_cast<std::uint8_t>(rng_() % 2);
        // Under mask 5 the strides are 1, 8, 1: mapped bands have two levels and fit in bits,
        // while the copied band keeps its 256 levels and needs bytes.
        auto stride = [&](unsigned b) {
            return static_cast<std::uint8_t>(mask & (1u << b) ? 1 : 8);
        };
        wirexie::Element out = Element(ECPhoto);
        out.U16(3).U8(1).U8(0).U16(3).U16(3);
        // Same layout as the three-band case of ExportPhoto, with its own stride for each band.
        // Every value is spelled as a byte because a braced list in a range loop must have a
        // single type.
        for (std::uint8_t v : {stride(0), stride(1), stride(2), std::uint8_t{1}, std::uint8_t{4},
                               std::uint8_t{4}, std::uint8_t{4}, std::uint8_t{1}, std::uint8_t{1},
                               std::uint8_t{2}, std::uint8_t{0}, std::uint8_t{0}})
            out.U8(v);
        std::uint32_t flo = ++flo_;
        ASSERT_FALSE(
            Start(flo, {ImportPhoto(im, {256}), ImportLUT(256, 2, 3), PointOf(1, 2, mask), out}));
        ASSERT_FALSE(Send(flo, 1, 0, Padded(im, im.band[0])));
        for (std::uint8_t b = 0; b < 3; b++)
            ASSERT_FALSE(Send(flo, 2, b, tables[b]));
        for (std::uint8_t b = 0; b < 3; b++) {
            Bytes want = im.band[0];
            if (!(mask & (1u << b))) {
                EXPECT_TRUE(Fetch(flo, 4, b) == Padded(im, want)) << "band " << int{b};
                continue;
            }
            for (auto& v : want)
                v = tables[b][v];
            EXPECT_TRUE(Fetch(flo, 4, b) == Bits(im, want)) << "band " << int{b};
        }
    }
}

TEST_P(XiePointTest, AControlPlaneLimitsTheLookup) {
    Planes im = Random(20, 9, 3);
    Planes plane = Random(12, 5, 1, 2);
    // The plane is 12 by 5, so with this offset it covers x 5 to 16 and y 2 to 6, leaving
    // uncovered image on all sides.
    const std::int32_t dx = 5, dy = 2;
    std::vector<Bytes> tables(3, Bytes(256));
    for (auto& t : tables)
        for (unsigned v = 0; v < 256; v++)
            t[v] = static_cast<std::uint8_t>(255 - v);
    std::uint32_t flo = ++flo_;
    // The control plane is element 3, which moves Point to 4 and the export to 5.
    ASSERT_FALSE(
        Start(flo, {ImportPhoto(im, {256, 256, 256}), ImportLUT(256, 256, 3),
                    ImportPhoto(plane, {2}), PointOf(1, 2, 7, 3, dx, dy), ExportPhoto(4, true)}));
    for (std::uint8_t b = 0; b < 3; b++)
        ASSERT_FALSE(Send(flo, 1, b, Padded(im, im.band[b])));
    ASSERT_FALSE(Send(flo, 3, 0, Bits(plane, plane.band[0])));
    for (std::uint8_t b = 0; b < 3; b++)
        ASSERT_FALSE(Send(flo, 2, b, tables[b]));
    // The plane has one band: bands 1 and 2 are outside it and copied.
    for (std::uint8_t b = 0; b < 3; b++) {
        Bytes want = im.band[b];
        for (std::uint32_t y = 0; y < im.height && b == 0; y++)
            for (std::uint32_t x = 0; x < im.width; x++) {
                // Signed arithmetic keeps positions left of or above the plane negative: x = 4
                // gives -1, outside, where unsigned values would wrap. x = 5 gives column 0 and x
                // = 17 gives 12, outside again.
                std::int64_t px = std::int64_t{x} - dx, py = std::int64_t{y} - dy;
                bool inside = px >= 0 && py >= 0 && px < plane.width && py < plane.height &&
                              plane.band[0][py * plane.width + px];
                auto& v = want[std::size_t{y} * im.width + x];
                if (inside) v = tables[b][v];
            }
        EXPECT_TRUE(Fetch(flo, 5, b) == Padded(im, want)) << "band " << int{b};
    }
}

TEST_P(XiePointTest, TablesTooShortAreRefused) {
    Planes im = Random(4, 4, 1);
    // 256 levels need 256 entries, so 255 is one short.
    ExpectFloError(Start(++flo_, {ImportPhoto(im, {256}), ImportLUT(255, 256), PointOf(1, 2, 1),
                                  ExportPhoto(3, false)}),
                   Match);
    // Three bands through one table need the product of their levels.
    Planes three = Random(4, 4, 3);
    // 256 * 256 * 256 is 16777216, so the first size is one entry short and the second is just
    // enough.
    for (std::uint32_t entries : {16777215u, 16777216u}) {
        auto e = Start(++flo_, {ImportPhoto(three, {256, 256, 256}), ImportLUT(entries, 256),
                                PointOf(1, 2, 7), ExportPhoto(3, false)});
        if (entries < 16777216u) {
            ExpectFloError(e, Match);
        } else if (e) {
            // A table this large may be refused for another reason, so either success or a
            // different error passes; only Match would mean the size check is off by one.
            EXPECT_NE(e->U8(11), Match);
        }
    }
}

// Each test runs once per byte order. Padded and Bits take no order, as byte pixels and the bit
// order in a line stay the same in both.
INSTANTIATE_TEST_SUITE_P(BothOrders, XiePointTest,
                         ::testing::Values(wire::ByteOrder::LSBFirst, wire::ByteOrder::MSBFirst));

} // namespace
