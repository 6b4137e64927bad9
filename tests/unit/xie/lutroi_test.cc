// The LUT and ROI elements and the 32-bit regions: ROI data from
// rectangles in any order, the overlap flag, reading ROI data back within
// its bounds, allocation failures, and ExportLUT replacing and merging.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "core/dispatch/extension.h"
#include "core/swap/swap.h"
#include "support/xie_elements.h"
#include "unit/core/core_fixture.h"
#include "xie/elements/lutroi.h"
#include "xie/engines/xieregion.h"
#include "xie/request/photoflo.h"
#include "xie/request/xiedispatch.h"
#include "xie/runtime/resources.h"
#include "xie/runtime/xieerrors.h"
#include "xie/runtime/xiemalloc.h"
#include "xie/xie.h"

namespace {

// Builds validated regions from rectangles, writes them out as ROI data and reads them back, then
// runs two-element photoflos that copy a LUT or an ROI from one resource to another. The ROI data
// tests go through RegionOf, RoiOf and Read, with Words showing the raw 32-bit layout. The export
// tests register records as client resources, run a flo between two IDs and read the destination
// again. Both fixtures note the allocation count at the start and compare it at the end, so a path
// that keeps memory fails even when the expected values match.
struct Rect {
    INT32 x, y, w, h;
    bool operator==(const Rect&) const = default;
};

// The validated region of the rectangles, or null when it failed.
XieRegion* RegionOf(const std::vector<Rect>& rects, Bool* overlap) {
    // The size given here is room, not a count. The loop below raises numRects itself and asks for
    // one more slot when the room is used up.
    XieRegion* r = miXieRegionCreate(nullptr, static_cast<int>(rects.size()));
    if (!r) return nullptr;
    for (const Rect& q : rects) {
        if (r->data->numRects == r->data->size && !miXieRectAlloc(r, 1)) {
            miXieRegionDestroy(r);
            return nullptr;
        }
        // A box holds two corners, the far one exclusive: {20, 0, 5, 5} is stored as {20, 0, 25,
        // 5}. The box pointer is fetched on each pass so that it is current after the array has
        // grown.
        XieRegionBoxes(r)[r->data->numRects++] = {q.x, q.y, q.x + q.w, q.y + q.h};
    }
    // Up to here the boxes stand in the caller's order and may overlap. Validation sorts and
    // merges them, and the region still has to be destroyed here when it fails.
    if (!miXieRegionValidate(r, overlap)) {
        miXieRegionDestroy(r);
        return nullptr;
    }
    return r;
}

// RoiDataBytes sizes the buffer that WriteRoiData then fills, so the two have to agree on the
// layout. The region is destroyed before the return, which leaves nothing for the allocation check
// to find. A null region fails the test but gives empty data, so the caller can run on.
std::vector<CARD8> RoiOf(const std::vector<Rect>& rects, Bool* overlap = nullptr) {
    Bool o = FALSE;
    XieRegion* r = RegionOf(rects, &o);
    if (overlap) *overlap = o;
    EXPECT_TRUE(r);
    if (!r) return {};
    std::vector<CARD8> out(RoiDataBytes(r));
    WriteRoiData(r, out.data());
    miXieRegionDestroy(r);
    return out;
}

std::vector<Rect> Read(const std::vector<CARD8>& roi) {
    std::vector<Rect> got;
    // x comes as 64 bits because a sum of offsets and widths can pass 32. Narrowing it loses
    // nothing for the small coordinates used here.
    ForEachRoiRect(roi.data(), roi.size(), [&](std::int64_t x, INT32 y, INT32 w, INT32 h) {
        got.push_back({static_cast<INT32>(x), y, w, h});
    });
    return got;
}

// Whole words only, in host order; the division drops up to three trailing bytes.
std::vector<INT32> Words(const std::vector<CARD8>& b) {
    std::vector<INT32> w(b.size() / 4);
    std::memcpy(w.data(), b.data(), w.size() * 4);
    return w;
}

class XieRegionTest : public ::testing::Test {
  protected:
    void SetUp() override { allocs_ = ALLOCS; }
    void TearDown() override {
        // Cleared first, so that a hook left by a test that ended early cannot fail allocations in
        // the next one.
        XieFailureHook = nullptr;
        EXPECT_EQ(ALLOCS, allocs_);
    }
    std::int32_t allocs_ = 0;
};

TEST_F(XieRegionTest, RectanglesInAnyOrderGiveTheSameRoiData) {
    std::vector<Rect> rects = {
        {0, 0, 10, 5}, {20, 0, 5, 5}, {5, 10, 10, 10}, {-3, 30, 4, 2}, {40, 30, 1, 2}};
    std::vector<CARD8> want = RoiOf(rects);
    // 3 bands, 5 runs.
    ASSERT_EQ(want.size(), 24u + 12 * 3 + 8 * 5);
    // A run is stored as a distance and a width. The distance counts from the region's left edge
    // for the first run of a band and from the end of the run before it for the others. With the
    // left edge at -3, the run at 0 is stored as 3, and the run at 20 as 10 because its neighbour
    // ends at 10. The header closes with the run count and the total bytes: 24 + 36 + 40 = 100.
    EXPECT_EQ(Words(want), (std::vector<INT32>{-3, 0,  44, 32, 5,  100,    // header
                                               0,  5,  2,  3,  10, 10,  5, // y 0: runs at 0 and 20
                                               10, 10, 1,  8,  10,         // y 10
                                               30, 2,  2,  0,  4,  39,  1})); // y 30: -3 and 40
    // A fixed seed repeats the same orders on the next run, so the round printed on failure can be
    // replayed.
    std::mt19937 rng(7);
    for (int round = 0; round < 20; round++) {
        std::shuffle(rects.begin(), rects.end(), rng);
        EXPECT_EQ(RoiOf(rects), want) << round;
    }
    std::vector<Rect> back = Read(want);
    // The reader goes band by band from the top and left to right within a band, so the input is
    // put in that order. One run per rectangle holds only because none of these touch or overlap.
    std::sort(rects.begin(), rects.end(),
              [](const Rect& a, const Rect& b) { return a.y < b.y || (a.y == b.y && a.x < b.x); });
    EXPECT_EQ(back, rects);
}

// Far edges are exclusive, so rectangles that only touch merge without setting the flag. In the
// last case the squares are cut into bands at y 5 and y 10; the middle band covers both and runs
// from 0 to 15.
TEST_F(XieRegionTest, OverlapsMergeAndAreFlagged) {
    struct Case {
        std::vector<Rect> rects;
        bool overlap;
        std::vector<Rect> runs;
    } cases[] = {
        {{{0, 0, 10, 5}, {20, 0, 5, 5}}, false, {{0, 0, 10, 5}, {20, 0, 5, 5}}},
        {{{0, 0, 10, 5}, {5, 0, 10, 5}}, true, {{0, 0, 15, 5}}},
        {{{0, 0, 10, 5}, {10, 0, 10, 5}}, false, {{0, 0, 20, 5}}},    // touching
        {{{0, 0, 10, 10}, {0, 10, 10, 10}}, false, {{0, 0, 10, 20}}}, // coalesced
        {{{0, 0, 10, 10}, {5, 5, 10, 10}}, true, {{0, 0, 10, 5}, {0, 5, 15, 5}, {5, 10, 10, 5}}},
    };
    for (const Case& c : cases) {
        Bool overlap = FALSE;
        std::vector<CARD8> roi = RoiOf(c.rects, &overlap);
        EXPECT_EQ(overlap != FALSE, c.overlap) << c.rects.size();
        EXPECT_EQ(Read(roi), c.runs);
    }
}

// Word 5 is the length in bytes the data claims, and word 8 the run count of the first band. That
// band's record takes 12 + 2 * 8 = 28 bytes after the header and so ends at byte 52. A claimed
// length of 40 cuts it and yields nothing, while 52 keeps its two rectangles and drops the band
// after it.
TEST_F(XieRegionTest, ReadersStayInsideTheData) {
    std::vector<CARD8> roi = RoiOf({{0, 0, 10, 5}, {20, 0, 5, 5}, {0, 9, 1, 1}});
    ASSERT_EQ(roi.size(), 24u + 24 + 24);
    // The data is taken by value, so each case changes one word of its own copy.
    auto set = [&](std::vector<CARD8> b, std::size_t word, INT32 v) {
        std::memcpy(&b[4 * word], &v, 4);
        return b;
    };
    struct Case {
        std::vector<CARD8> data;
        std::uint64_t rects;
    } cases[] = {
        {roi, 3},
        {set(roi, 5, 1000), 3},       // an end past the block
        {set(roi, 5, 40), 0},         // a record whose pairs pass the end
        {set(roi, 5, 52), 2},         // the first band whole, the second cut
        {set(roi, 8, 0x7fffffff), 0}, // a run count no block can hold
        {std::vector<CARD8>(roi.begin(), roi.begin() + 20), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ForEachRoiRect(c.data.data(), c.data.size(), [](auto...) {}), c.rects);
}

TEST_F(XieRegionTest, AllocationFailuresLeaveNothingBehind) {
    std::vector<Rect> rects;
    for (int i = 0; i < 300; i++)
        rects.push_back({(i * 37) % 101, (i * 53) % 97, 3 + i % 5, 2 + i % 3});
    // Each pass fails one allocation, the one numbered failAt, and lets later ones succeed. Once
    // failAt passes the number of allocations made, the region is built whole and just destroyed.
    for (int failAt = 1; failAt < 40; failAt++) {
        // The lambda captures nothing so that it can serve as a plain function, which is why its
        // counter is static.
        static int countdown;
        countdown = failAt;
        XieFailureHook = [] { return --countdown == 0; };
        Bool overlap;
        XieRegion* r = RegionOf(rects, &overlap);
        XieFailureHook = nullptr;
        if (r) miXieRegionDestroy(r);
        EXPECT_EQ(ALLOCS, allocs_) << failAt;
    }
}

TEST_F(XieRegionTest, SortingIsByRowThenColumn) {
    std::vector<XieBox> boxes;
    // 7919 shares no factor with 1000, so the columns are all different, and each of the ten rows
    // gets 100 boxes. Both sort keys are therefore exercised.
    for (int i = 0; i < 1000; i++)
        boxes.push_back({(i * 7919) % 1000, (i * 104729) % 10, 0, 0});
    QuickSortRects(boxes.data(), static_cast<int>(boxes.size()));
    EXPECT_TRUE(std::is_sorted(boxes.begin(), boxes.end(), [](const XieBox& a, const XieBox& b) {
        return a.y1 < b.y1 || (a.y1 == b.y1 && a.x1 < b.x1);
    }));
}

// ImportLUT into ExportLUT, run inside the server.
class LutExportTest : public CoreFixture {
  protected:
    void SetUp() override {
        CoreFixture::SetUp();
        XieInit();
        client_ = NewClient(2);
        // Taken after the client and the extension are set up, so their own allocations are not
        // counted as leaks.
        allocs_ = ALLOCS;
    }
    void TearDown() override {
        // The tests' LUTs and ROIs belong to this client and count as live until it is freed, so
        // this has to come before the checks.
        FreeClientResources(client_);
        EXPECT_EQ(ALLOCS, allocs_);
        EXPECT_EQ(STRIPS, 0);
        CloseDownExtensions();
        CoreFixture::TearDown();
    }
    // A LUT of one band with the given entries (size by levels).
    XID Lut(CARD32 levels, std::vector<CARD32> entries) {
        XID id = client_->idBase | next_++;
        auto* lut = static_cast<LUTRec*>(XieCalloc(sizeof(LUTRec)));
        lut->ID = id;
        // This one reference belongs to the resource entry added below; FreeClientResources gives
        // it back.
        lut->refCnt = 1;
        // Without entries the record gets no strip, the state that an import answers with an
        // Access error.
        if (!entries.empty()) {
            CARD32 size = LutEntryBytes(levels);
            Strip* s = make_strip(nullptr, nullptr, 0, static_cast<CARD32>(entries.size()),
                                  static_cast<CARD32>(entries.size() * size), TRUE);
            for (std::size_t i = 0; i < entries.size(); i++)
                std::memcpy(s->data + i * size, &entries[i], size);
            s->final = 1;
            ListAppend(&lut->strips[0], s);
            lut->lutCnt = 1;
            lut->band[0] = {1, static_cast<CARD32>(entries.size()), levels};
        }
        EXPECT_TRUE(AddResource(id, RT_LUT, lut));
        return id;
    }
    std::vector<CARD32> Entries(XID id) {
        auto* lut = static_cast<LUTRec*>(LookupIDByType(id, RT_LUT));
        std::vector<CARD32> out;
        Strip* s = lut ? ListFirst(&lut->strips[0]) : nullptr;
        if (!s) return out;
        CARD32 size = LutEntryBytes(lut->band[0].levels);
        for (CARD32 i = 0; i < lut->band[0].length; i++) {
            // Entries may be narrower than four bytes, so the bytes the copy does not reach must
            // already be zero.
            CARD32 v = 0;
            std::memcpy(&v, s->data + s->bitOffset / 8 + i * size, size);
            out.push_back(v);
        }
        return out;
    }
    // Runs ImportLUT(from) -> ExportLUT(to): the flo error code.
    int Copy(XID from, XID to, bool merge, CARD32 start) {
        // Two elements back to back: 2 words naming the source LUT, then 6 words for the export.
        // The 1 at offset 12 makes the first element the export's input.
        std::vector<CARD8> list(8 + 24, 0);
        StoreAt<CARD16>(&list[0], 6);
        StoreAt<CARD16>(&list[2], 2);
        StoreAt<CARD32>(&list[4], from);
        StoreAt<CARD16>(&list[8], 35);
        StoreAt<CARD16>(&list[10], 6);
        StoreAt<CARD16>(&list[12], 1);
        list[14] = merge;
        StoreAt<CARD32>(&list[16], to);
        StoreAt<CARD32>(&list[20], start);
        Bool bad = FALSE;
        FloDef* flo = MakeFlo(client_, 2, list.data(), list.size(), &bad);
        EXPECT_TRUE(flo);
        if (!flo) return -1;
        RunFlo(client_, flo);
        // The error code is read before the flo that holds it is deleted.
        int code = FloErrorCode(flo);
        DeletePhotoflo(flo, 0);
        return code;
    }

    // An ROI holding the ROI data, or none when empty.
    XID Roi(const std::vector<CARD8>& data) {
        XID id = client_->idBase | next_++;
        auto* roi = static_cast<ROIRec*>(XieCalloc(sizeof(ROIRec)));
        roi->ID = id;
        roi->refCnt = 1;
        ListInit(&roi->strips);
        if (!data.empty()) {
            auto n = static_cast<CARD32>(data.size());
            Strip* s = make_strip(nullptr, nullptr, 0, n, n, TRUE);
            std::memcpy(s->data, data.data(), n);
            s->final = 1;
            ListAppend(&roi->strips, s);
        }
        EXPECT_TRUE(AddResource(id, RT_ROI, roi));
        return id;
    }
    std::vector<CARD8> RoiData(XID id) {
        auto* roi = static_cast<ROIRec*>(LookupIDByType(id, RT_ROI));
        Strip* s = roi ? ListFirst(&roi->strips) : nullptr;
        if (!s) return {};
        // Roi makes its strips with one byte per unit, so unitCount serves as the length in bytes.
        return std::vector<CARD8>(s->data + s->bitOffset / 8,
                                  s->data + s->bitOffset / 8 + s->unitCount);
    }
    int CopyRoi(XID from, XID to) {
        std::vector<CARD8> list(8 + 12, 0);
        StoreAt<CARD16>(&list[0], 8);
        StoreAt<CARD16>(&list[2], 2);
        StoreAt<CARD32>(&list[4], from);
        StoreAt<CARD16>(&list[8], 37);
        StoreAt<CARD16>(&list[10], 3);
        StoreAt<CARD16>(&list[12], 1);
        StoreAt<CARD32>(&list[16], to);
        Bool bad = FALSE;
        FloDef* flo = MakeFlo(client_, 2, list.data(), list.size(), &bad);
        EXPECT_TRUE(flo);
        if (!flo) return -1;
        RunFlo(client_, flo);
        int code = FloErrorCode(flo);
        DeletePhotoflo(flo, 0);
        return code;
    }

    Client* client_ = nullptr;
    CARD32 next_ = 1;
    std::int32_t allocs_ = 0;
};

std::vector<CARD32> Count(CARD32 n, CARD32 from) {
    std::vector<CARD32> v(n);
    for (CARD32 i = 0; i < n; i++)
        v[i] = from + i;
    return v;
}

TEST_F(LutExportTest, MergeAtStartTenKeepsTheOtherEntries) {
    for (CARD32 levels : {256u, 1024u, 0u}) {
        XID src = Lut(levels, Count(5, 200));
        XID dst = Lut(levels, Count(20, 100));
        EXPECT_EQ(Copy(src, dst, true, 10), 0) << levels;
        std::vector<CARD32> want = Count(20, 100);
        // Entries 10 to 14 become 200 to 204. The temporary vector lives until the end of this
        // statement, which is long enough for the copy.
        std::copy_n(Count(5, 200).begin(), 5, want.begin() + 10);
        EXPECT_EQ(Entries(dst), want) << levels;
        // Past the end: Match, the table unchanged.
        EXPECT_EQ(Copy(src, dst, true, 16), xieErrNoFloMatch);
        // 0xfffffffe + 5 is 3 in 32 bits, so a bounds check that added in 32 bits would let this
        // start through.
        EXPECT_EQ(Copy(src, dst, true, 0xfffffffeu), xieErrNoFloMatch);
        EXPECT_EQ(Entries(dst), want);
    }
}

TEST_F(LutExportTest, WithoutMergeTheTableIsReplacedAndStartsMustBeZero) {
    XID src = Lut(256, Count(5, 200)), dst = Lut(256, Count(20, 100));
    EXPECT_EQ(Copy(src, dst, false, 3), xieErrNoFloValue);
    EXPECT_EQ(Entries(dst), Count(20, 100));
    EXPECT_EQ(Copy(src, dst, false, 0), 0);
    EXPECT_EQ(Entries(dst), Count(5, 200));
    // The source keeps its own, and an empty LUT cannot be read.
    EXPECT_EQ(Entries(src), Count(5, 200));
    XID empty = Lut(256, {});
    EXPECT_EQ(Copy(empty, dst, false, 0), xieErrNoFloAccess);
    // IDs count up from 1 within a test, so this one names no LUT.
    EXPECT_EQ(Copy(src + 100, dst, false, 0), xieErrNoFloLUT);
}

TEST_F(LutExportTest, ALutDestroyedWhileInUseGoesWithTheLastReference) {
    XID src = Lut(256, Count(5, 200)), dst = Lut(256, Count(20, 100));
    auto* rec = static_cast<LUTRec*>(LookupIDByType(src, RT_LUT));
    ASSERT_TRUE(TakeReference(&rec->refCnt)); // as a running import holds it
    FreeResource(src, RT_NONE);
    // FreeResource removed the ID and its reference, leaving the one taken above. DeleteLUT drops
    // that, and TearDown's allocation count shows whether the record really went.
    EXPECT_EQ(rec->refCnt, 1u);
    DeleteLUT(rec, src);
    // Source and destination are the same LUT, which must survive being replaced by its own
    // entries.
    EXPECT_EQ(Copy(dst, dst, false, 0), 0);
    EXPECT_EQ(Entries(dst), Count(20, 100));
}

TEST_F(LutExportTest, ExportROIStoresTheImportedRegion) {
    std::vector<CARD8> data = RoiOf({{0, 0, 10, 5}, {20, 0, 5, 5}});
    XID src = Roi(data), dst = Roi({}), empty = Roi({});
    EXPECT_EQ(CopyRoi(src, dst), 0);
    EXPECT_EQ(RoiData(dst), data);
    EXPECT_EQ(RoiData(src), data);
    // The failed import must not clear what the destination already holds.
    EXPECT_EQ(CopyRoi(empty, dst), xieErrNoFloAccess);
    EXPECT_EQ(RoiData(dst), data);
}

} // namespace
