// The client-data image elements inside the server: which engines a pair of
// layouts leads to (passing the stream through when both sides agree), the
// histogram counters and the rectangles read back from ROI data.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/dispatch/client.h"
#include "core/swap/swap.h"
#include "xie/elements/clientdata.h"
#include "xie/elements/technq.h"
#include "xie/engines/xieregion.h"
#include "xie/request/flomanager.h"
#include "xie/runtime/flo.h"
#include "xie/runtime/xieerrors.h"

namespace {

// An element in host order.
struct Bytes {
    std::vector<CARD8> b;
    Bytes& U8(CARD8 v) {
        b.push_back(v);
        return *this;
    }
    Bytes& U16(CARD16 v) {
        // The buffer grows before the address is taken, because resizing may move it.
        b.resize(b.size() + 2);
        StoreAt<CARD16>(&b[b.size() - 2], v);
        return *this;
    }
    Bytes& U32(CARD32 v) {
        b.resize(b.size() + 4);
        StoreAt<CARD32>(&b[b.size() - 4], v);
        return *this;
    }
    Bytes& Raw(const std::vector<CARD8>& v) {
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
    // Fills in the length of the element that starts at `at`.
    Bytes& End(std::size_t at) {
        // Pads to a multiple of four, then stores the length in 4-byte units in the element's
        // second 16-bit field, which was written as 0 until now. An import with 8 bytes of
        // parameters takes 8 + 36 + 4 + 8 = 56 bytes, so 14 is stored.
        b.resize((b.size() + 3) & ~std::size_t{3}, 0);
        StoreAt<CARD16>(&b[at + 2], static_cast<CARD16>((b.size() - at) / 4));
        return *this;
    }
};

// ImportClientPhoto of a 9 x 4 image with the decode parameters.
void ImportPhoto(Bytes& e, bool triple, CARD16 number, const std::vector<CARD8>& parms) {
    // Remembering the start lets an element be appended after others, with its length counted from
    // here.
    std::size_t at = e.b.size();
    e.U16(2).U16(0).U8(0).U8(triple ? 2 : 1).U16(0);
    // Width, height and levels are each three values, one per band; a single-band image leaves the
    // last two at zero.
    for (int b = 0; b < 3; b++)
        e.U32(b == 0 || triple ? 9 : 0);
    for (int b = 0; b < 3; b++)
        e.U32(b == 0 || triple ? 4 : 0);
    for (int b = 0; b < 3; b++)
        e.U32(b == 0 || triple ? 16 : 0);
    // The parameter length is also in 4-byte units, so parms must be a multiple of four bytes
    // long.
    e.U16(number).U16(static_cast<CARD16>(parms.size() / 4)).Raw(parms).End(at);
}

void ExportPhoto(Bytes& e, CARD16 number, const std::vector<CARD8>& parms) {
    std::size_t at = e.b.size();
    e.U16(31).U16(0).U16(1).U8(1).U8(0);
    e.U16(number).U16(static_cast<CARD16>(parms.size() / 4)).Raw(parms).End(at);
}

// Analyse overwrites flo_ without freeing the old one, so a test that calls it more than once must
// free the flo in between; TearDown frees the last.
class ClientPhotoTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(technique_init()); }
    void TearDown() override { FreeFlo(flo_); }
    // Parses, prepares and analyses the pair; the flo's error code.
    int Analyse(const Bytes& list) {
        std::vector<CARD8> bytes = list.b;
        Bool badLength = FALSE;
        // The element count is fixed at 2, so each list must hold exactly one import followed by
        // one export.
        flo_ = MakeFlo(&client_, 2, bytes.data(), bytes.size(), &badLength);
        EXPECT_TRUE(flo_);
        if (!flo_) return -1;
        // Each stage runs only while no error is set, so the code returned is that of the first
        // stage to fail; -1 means that no flo was made.
        if (!FloErrorCode(flo_)) PrepFlo(flo_);
        if (!FloErrorCode(flo_)) DAGalyze(flo_);
        return FloErrorCode(flo_);
    }
    // Tags count from 1 in list order: 1 is the import, 2 the export. Valid only after Analyse has
    // made a flo.
    const EngineVector* Vec(CARD16 tag) const { return flo_->peArray[tag]->ddVec; }

    Client client_{};
    FloDef* flo_ = nullptr;
};

const std::vector<CARD8> kSingle = {1, 1, 8, 0, 0, 0, 0, 0}, kSingleOut = {1, 1, 8, 0};
// Differs from kSingle in the fifth byte alone, which is enough to rule out passing the stream
// through.
const std::vector<CARD8> kSinglePadded = {1, 1, 8, 0, 4, 0, 0, 0};
const std::vector<CARD8> kPixels = {0, 0, 0, 1, 16, 16, 16, 1, 0, 0, 0, 1, 1, 0, 0, 0},
                         kPixelsOut = {16, 16, 16, 1, 0, 0, 0, 1, 1, 1, 0, 0};
const std::vector<CARD8> kPlanes = {0, 0, 0, 1, 4, 4, 4, 1, 0, 0, 0, 1, 2, 0, 0, 0},
                         kPlanesOut = {4, 4, 4, 1, 0, 0, 0, 1, 1, 2, 0, 0};

// When the layouts agree both ends get stream engines. Otherwise each end gets the plane or pixel
// engine of its own layout, so a mixed pair has one of each.
TEST_F(ClientPhotoTest, LayoutsChooseTheirEngines) {
    struct Case {
        const char* what;
        bool triple;
        std::vector<CARD8> in, out;
        const EngineVector *import, *exportVec;
    } cases[] = {
        {"same single layout", false, kSingle, kSingleOut, &ICPhotoStreamVec, &ECPhotoStreamVec},
        {"another pad", false, kSinglePadded, kSingleOut, &ICPhotoUncomByPlaneVec,
         &ECPhotoUncomByPlaneVec},
        {"pixels to planes", true, kPixels, kPlanesOut, &ICPhotoUncomByPixelVec,
         &ECPhotoUncomByPlaneVec},
        {"planes to pixels", true, kPlanes, kPixelsOut, &ICPhotoUncomByPlaneVec,
         &ECPhotoUncomByPixelVec},
        {"same planes", true, kPlanes, kPlanesOut, &ICPhotoStreamVec, &ECPhotoStreamVec},
    };
    for (const Case& c : cases) {
        Bytes list;
        ImportPhoto(list, c.triple, c.triple ? 3 : 2, c.in);
        ExportPhoto(list, c.triple ? 3 : 2, c.out);
        EXPECT_EQ(Analyse(list), 0) << c.what;
        EXPECT_EQ(Vec(1), c.import) << c.what;
        EXPECT_EQ(Vec(2), c.exportVec) << c.what;
        // Freed here because the next Analyse replaces flo_; the null keeps TearDown from freeing
        // it a second time.
        FreeFlo(flo_);
        flo_ = nullptr;
    }
}

TEST_F(ClientPhotoTest, CodedFormsGetTheCodingEngines) {
    // A fax encoding of a one-bit image from uncompressed data.
    Bytes fax;
    std::size_t at = 0;
    // Written out by hand because ImportPhoto fixes the levels at 16, while this image has 2.
    fax.U16(2).U16(0).U8(0).U8(1).U16(0).U32(9).U32(0).U32(0).U32(4).U32(0).U32(0);
    fax.U32(2).U32(0).U32(0).U16(2).U16(2).Raw({1, 1, 1, 0, 0, 0, 0, 0}).End(at);
    ExportPhoto(fax, 4, {1, 0, 0, 0});
    EXPECT_EQ(Analyse(fax), 0);
    EXPECT_EQ(Vec(2), &ECPhotoFAXVec);
}

TEST(ClientDataCounters, HistogramsCountOnlyTheirRun) {
    std::vector<CARD32> bits = {0xF0F0F0F0u, 0xFFFFFFFFu};
    std::uint64_t counts[2] = {};
    // The run is 40 bits from bit 4, low bits first. Word 0 gives 12 zeros and 16 ones, and the 12
    // bits taken from word 1 are all ones: 12 and 28.
    doHistb(bits.data(), counts, 2, 4, 40);
    EXPECT_EQ(counts[0], 12u);
    EXPECT_EQ(counts[1], 28u);
    std::vector<CARD16> pairs = {1, 5, 5, 0x1FF, 7};
    std::uint64_t wide[256] = {};
    // Three items from index 1: 5, 5 and 0x1FF. The leading 1 and trailing 7 lie outside the run,
    // so wide[1] stays 0.
    doHistP(pairs.data(), wide, 256, 1, 3);
    EXPECT_EQ(wide[5], 2u);
    EXPECT_EQ(wide[0xFF], 1u); // the value within the table's size
    EXPECT_EQ(wide[1], 0u);
}

TEST(ClientDataCounters, RectanglesStopAtTheRoomGiven) {
    XieBox boxes[] = {{0, 0, 10, 5}, {20, 0, 25, 5}, {3, 10, 7, 14}};
    XieRegion* r = miXieRegionCreate(nullptr, 3);
    ASSERT_TRUE(r);
    // Boxes are written straight into the storage created for three, so numRects must not pass
    // that.
    for (const XieBox& b : boxes)
        XieRegionBoxes(r)[r->data->numRects++] = b;
    // Filling the boxes directly leaves the extents to be set by hand; they must enclose all
    // three.
    r->extents = {0, 0, 25, 14};
    Bool overlap = FALSE;
    ASSERT_TRUE(miXieRegionValidate(r, &overlap));
    std::vector<CARD8> roi(RoiDataBytes(r));
    WriteRoiData(r, roi.data());
    miXieRegionDestroy(r);
    // Room for three rectangles of 16 bytes: x, y, width, height. Offset 16 is the second's x, 36
    // the third's y, and 44 its height, 14 - 10 = 4.
    std::vector<CARD8> out(48, 0xEE);
    EXPECT_EQ(ConvertToRect(roi.data(), roi.size(), out.data(), 2), 2u);
    EXPECT_EQ(out[32], 0xEE); // the third is not written
    EXPECT_EQ(LoadAt<CARD32>(&out[16]), 20u);
    EXPECT_EQ(ConvertToRect(roi.data(), roi.size(), out.data(), 3), 3u);
    EXPECT_EQ(LoadAt<CARD32>(&out[36]), 10u);
    EXPECT_EQ(LoadAt<CARD32>(&out[44]), 4u);
    // A block cut short yields only the rectangles it holds.
    EXPECT_EQ(ConvertToRect(roi.data(), roi.size() - 8, out.data(), 3), 2u);
}

} // namespace
