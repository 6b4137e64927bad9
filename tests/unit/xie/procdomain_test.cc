// Process domains: the runs an element gets per line without a domain,
// from ROI records and from control-plane rows, including domains that
// start left of the image, planes narrower than the line and planes that
// miss a band.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "xie/engines/procdomain.h"
#include "xie/runtime/flodef.h"
#include "xie/runtime/strips.h"
#include "xie/runtime/xieerrors.h"
#include "xie/runtime/xiemalloc.h"

namespace {

// An element with one source and a domain input, its receptors and
// emitter laid out as the run time lays them out.
struct Rig {
    FloTex tex{};
    FloDef flo{};
    StripVector strips{};
    PEDef ped{};
    InputDef inputs[2]{};
    struct {
        PETex pet;
        Receptor rcp[2];
    } t{};
    Strip roiStrip{};
    std::vector<CARD8> roi;
    std::vector<std::vector<CARD32>> rows; // control-plane rows by line
    int waits = 0;

    // GetData is handed no pointer to the rig, so it finds the newest one here. Read plane rows
    // through an older rig only before the next one is built.
    static Rig*& Current() {
        static Rig* rig = nullptr;
        return rig;
    }
    static CARD8* GetData(FloDef*, PETex*, Band* band, CARD32, Bool) {
        Rig* r = Current();
        // Null stands for a plane row that has not arrived yet.
        if (band->curUnit >= r->rows.size()) return nullptr;
        return band->curData = reinterpret_cast<CARD8*>(r->rows[band->curUnit].data());
    }
    static CARD8* FreeData(FloDef*, PETex*, Band*) { return nullptr; }

    // Output bands of width x height; domain bands in the format dom.
    Rig(CARD32 width, CARD32 height, CARD8 domainBands, FormatRec dom) {
        Current() = this;
        flo.floTex = &tex;
        flo.stripVec = &strips;
        strips.get_data = GetData;
        strips.free_data = FreeData;
        ped.peTex = &t.pet;
        ped.inCnt = 2;
        ped.inFlo = inputs;
        ped.outBands = 3;
        t.pet.peDef = &ped;
        t.pet.receptor = t.rcp;
        // The domain is input 1, and input 0 stays empty. Three bands get a format below, but this
        // count says how many the domain has.
        inputs[1].bands = domainBands;
        inputs[1].index = 1;
        t.rcp[1].inFlo = &inputs[1];
        for (CARD8 b = 0; b < 3; b++) {
            ped.outFormat[b] = {};
            ped.outFormat[b].dataClass = BYTE_PIXEL;
            ped.outFormat[b].width = width;
            ped.outFormat[b].height = height;
            ped.outFormat[b].pitch = width * 8;
            t.pet.emitter[b].format = &ped.outFormat[b];
            inputs[1].inFormat[b] = dom;
            Band& cb = t.rcp[1].band[b];
            cb.format = &inputs[1].inFormat[b];
            cb.receptor = &t.rcp[1];
            cb.isReceptorBand = 1;
            cb.bandNumber = b;
        }
    }
    ~Rig() {
        for (Band& b : t.rcp[1].band)
            XieFree(b.lineMap);
        Current() = nullptr;
    }

    // The runs of output band b on line y, ending with the 0.
    std::vector<INT32> Runs(CARD32 y, unsigned b = 0) {
        Band* band = &t.pet.emitter[b];
        band->curUnit = y;
        std::vector<INT32> got;
        // syncDomain must set up the line before getRun is called. A positive run is inside the
        // domain, a negative one outside, and 0 ends the line, so the lengths add up to the width:
        // -3, 4, -2, 6, -5 makes 20. The marker 999 means the set-up failed.
        if (!t.pet.syncDomain(&flo, &ped, band, FALSE)) return {999};
        for (int i = 0; i < 64; i++) {
            INT32 r = t.pet.getRun(&flo, &t.pet, band);
            got.push_back(r);
            if (!r) break;
        }
        return got;
    }
};

FormatRec RoiFormat() {
    FormatRec f{};
    f.dataClass = ROI_DATA;
    return f;
}

FormatRec PlaneFormat(CARD32 width, CARD32 height) {
    FormatRec f{};
    f.dataClass = BIT_PIXEL;
    f.depth = 1;
    f.width = width;
    f.height = height;
    f.pitch = (width + 31) / 32 * 32;
    return f;
}

struct RoiRecord {
    INT32 y;
    CARD32 lines;
    std::vector<std::pair<CARD32, CARD32>> pairs;
};

std::vector<CARD8> RoiBlock(INT32 x, INT32 y, CARD32 w, CARD32 h,
                            const std::vector<RoiRecord>& recs) {
    // The header is six words, the last being the block's size in bytes, known only at the end. A
    // record adds its first line, line count and pair count, then the pairs. One record with one
    // pair takes 6 + 3 + 2 = 11 words, 44 bytes.
    std::vector<INT32> words = {x, y, static_cast<INT32>(w), static_cast<INT32>(h), 0, 0};
    for (const RoiRecord& r : recs) {
        words.push_back(r.y);
        words.push_back(static_cast<INT32>(r.lines));
        words.push_back(static_cast<INT32>(r.pairs.size()));
        for (auto [gap, len] : r.pairs) {
            words.push_back(static_cast<INT32>(gap));
            words.push_back(static_cast<INT32>(len));
        }
    }
    words[5] = static_cast<INT32>(words.size() * 4);
    std::vector<CARD8> out(words.size() * 4);
    std::memcpy(out.data(), words.data(), out.size());
    return out;
}

void StartRoi(Rig& rig, std::vector<CARD8> roi, INT32 ox, INT32 oy) {
    ASSERT_TRUE(InitProcDomain(&rig.flo, &rig.ped, 5, ox, oy));
    // The rig takes over the block before the strip and the band point into it, so the bytes live
    // as long as they do. The ROI counts as one unit, hence keptEnd 1.
    rig.roi = std::move(roi);
    rig.roiStrip.data = rig.roi.data();
    rig.roiStrip.bufSize = static_cast<CARD32>(rig.roi.size());
    Band& d = rig.t.rcp[1].band[0];
    d.curStrip = &rig.roiStrip;
    d.curData = rig.roi.data();
    d.keptEnd = 1;
}

using Runs = std::vector<INT32>;

TEST(ProcDomain, NoDomainIsOneRunOfTheWidth) {
    Rig rig(20, 4, 1, PlaneFormat(8, 1));
    ASSERT_TRUE(InitProcDomain(&rig.flo, &rig.ped, 0, 0, 0));
    EXPECT_EQ(rig.Runs(0), (Runs{20, 0}));
    EXPECT_EQ(rig.Runs(3), (Runs{20, 0}));
}

TEST(ProcDomain, RoiRuns) {
    const std::vector<RoiRecord> one = {{10, 5, {{3, 4}, {2, 6}}}};
    struct Case {
        const char* what;
        INT32 roiX, offX;
        std::vector<RoiRecord> recs;
        CARD32 line;
        Runs want;
    };
    const Case cases[] = {
        {"inside", 0, 0, one, 10, {-3, 4, -2, 6, -5, 0}},
        {"last line", 0, 0, one, 14, {-3, 4, -2, 6, -5, 0}},
        {"above", 0, 0, one, 9, {-20, 0}},
        {"below", 0, 0, one, 15, {-20, 0}},
        {"shifted right", 0, 4, one, 10, {-7, 4, -2, 6, -1, 0}},
        {"cut at the width", 0, 8, one, 12, {-11, 4, -2, 3, 0}},
        {"first run left of column 0", 0, -5, {{10, 5, {{0, 5}, {3, 4}}}}, 10, {-3, 4, -13, 0}},
        {"run across column 0", -5, 0, {{10, 5, {{0, 7}, {3, 4}}}}, 11, {2, -3, 4, -11, 0}},
    };
    for (const Case& c : cases) {
        Rig rig(20, 30, 1, RoiFormat());
        StartRoi(rig, RoiBlock(c.roiX, 10, 15, 5, c.recs), c.offX, 0);
        EXPECT_EQ(rig.Runs(c.line), c.want) << c.what;
    }
}

TEST(ProcDomain, RoiLinesInAnyOrderAndSeveralRecords) {
    Rig rig(10, 30, 1, RoiFormat());
    StartRoi(rig, RoiBlock(0, 2, 10, 8, {{2, 2, {{1, 2}}}, {6, 4, {{0, 10}}}}), 0, 0);
    EXPECT_EQ(rig.Runs(7), (Runs{10, 0}));
    EXPECT_EQ(rig.Runs(3), (Runs{-1, 2, -7, 0}));
    EXPECT_EQ(rig.Runs(4), (Runs{-10, 0}));
    EXPECT_EQ(rig.Runs(9), (Runs{10, 0}));
    EXPECT_EQ(rig.Runs(10), (Runs{-10, 0}));
}

TEST(ProcDomain, RoiRecordsAreReadOnlyInsideTheBlock) {
    // The header's end and the pair count both claim more than the block.
    std::vector<CARD8> roi = RoiBlock(0, 0, 10, 4, {{0, 4, {{1, 2}}}});
    CARD32 bogus = 1000;
    // The first record starts at byte 24, after the header, with its pair count 8 bytes in. A
    // count of 1000 overruns the block, and the line comes out wholly outside.
    std::memcpy(roi.data() + 24 + 8, &bogus, 4);
    Rig rig(10, 4, 1, RoiFormat());
    StartRoi(rig, roi, 0, 0);
    EXPECT_EQ(rig.Runs(1), (Runs{-10, 0}));
    Rig rig2(10, 4, 1, RoiFormat());
    std::vector<CARD8> big = RoiBlock(0, 0, 10, 4, {{0, 4, {{1, 2}}}});
    CARD32 end = 4096;
    // Byte 20 holds the block's size. 4096 is more than the real 44, yet the record inside the
    // real bytes still counts.
    std::memcpy(big.data() + 20, &end, 4);
    StartRoi(rig2, big, 0, 0);
    EXPECT_EQ(rig2.Runs(1), (Runs{-1, 2, -7, 0}));
}

TEST(ProcDomain, RoiFarOffsetsDoNotWrap) {
    Rig rig(20, 30, 1, RoiFormat());
    // In 32 bits two INT32_MAX would wrap to -2 and put the run at columns 1-4; two INT32_MIN
    // would wrap to 0 and put it at 3-6. Either would show as a positive run.
    StartRoi(rig, RoiBlock(INT32_MAX, 10, 15, 5, {{10, 5, {{3, 4}}}}), INT32_MAX, 0);
    EXPECT_EQ(rig.Runs(10), (Runs{-20, 0}));
    Rig rig2(20, 30, 1, RoiFormat());
    StartRoi(rig2, RoiBlock(INT32_MIN, 10, 15, 5, {{10, 5, {{3, 4}}}}), INT32_MIN, 0);
    EXPECT_EQ(rig2.Runs(10), (Runs{-20, 0}));
}

TEST(ProcDomain, ControlPlaneRuns) {
    struct Case {
        const char* what;
        CARD32 planeWidth, lineWidth;
        INT32 offX;
        CARD32 bits;
        Runs want;
    };
    // Plane pixels start at the low bit, so 0x3C is columns 2-5. Offset 3 moves them to 5-8, and
    // the width cuts off the last. Columns the plane does not reach are outside and join the
    // outside run beside them: the clear row gives one -20, not three pieces.
    const Case cases[] = {
        {"bits 2-5", 8, 8, 0, 0x3C, {-2, 4, -2, 0}},
        {"offset 3", 8, 8, 3, 0x3C, {-5, 3, 0}},
        {"clear row, narrow plane", 8, 20, 3, 0, {-20, 0}},
        {"full row, narrow plane", 8, 20, 0, 0xFF, {8, -12, 0}},
        {"left of the line", 8, 8, -2, 0x3C, {4, -4, 0}},
        {"starts set", 8, 8, 0, 0x81, {1, -6, 1, 0}},
        {"plane left of everything", 8, 8, -9, 0xFF, {-8, 0}},
    };
    for (const Case& c : cases) {
        Rig rig(c.lineWidth, 4, 1, PlaneFormat(c.planeWidth, 4));
        ASSERT_TRUE(InitProcDomain(&rig.flo, &rig.ped, 5, c.offX, 0));
        rig.rows.assign(4, {c.bits, 0});
        rig.t.rcp[1].band[0].keptEnd = 4;
        EXPECT_EQ(rig.Runs(1), c.want) << c.what;
    }
}

TEST(ProcDomain, ControlPlaneLinesOutsideAndMissing) {
    Rig rig(8, 10, 1, PlaneFormat(8, 4));
    ASSERT_TRUE(InitProcDomain(&rig.flo, &rig.ped, 5, 0, 2));
    rig.rows.assign(2, {0xFF});
    Band& cb = rig.t.rcp[1].band[0];
    cb.keptEnd = 2;
    cb.unitsAvailable = 2;
    EXPECT_EQ(rig.Runs(1), (Runs{-8, 0})) << "above the plane";
    EXPECT_EQ(rig.Runs(3), (Runs{8, 0}));
    EXPECT_EQ(rig.Runs(7), (Runs{-8, 0})) << "below the plane";
    // Plane line 2 has not arrived: the set-up waits for one more unit.
    rig.t.rcp[1].ready = 1;
    EXPECT_EQ(rig.Runs(4), (Runs{999}));
    EXPECT_EQ(cb.threshold, 3u);
    EXPECT_EQ(rig.t.rcp[1].ready, 0);
}

TEST(ProcDomain, PlaneMissingABandLeavesItAlone) {
    // A one-band plane for three output bands, and a plane beyond band 0.
    Rig rig(8, 4, 1, PlaneFormat(8, 4));
    ASSERT_TRUE(InitProcDomain(&rig.flo, &rig.ped, 5, 0, 0));
    rig.rows.assign(4, {0x0F});
    rig.t.rcp[1].band[0].keptEnd = 4;
    EXPECT_EQ(rig.Runs(0, 0), (Runs{4, -4, 0}));
    for (unsigned b : {1u, 2u}) {
        EXPECT_TRUE(rig.t.pet.emitter[b].bandOutside);
        EXPECT_EQ(rig.Runs(0, b), (Runs{-8, 0}));
    }
    // Mask 6 is bands 1 and 2, the ones the plane lacks.
    EXPECT_EQ(rig.t.rcp[1].watched & 6, 0);

    Rig far(8, 4, 1, PlaneFormat(8, 4));
    // Offset 8 puts the plane's first column just past column 7, the last of the line. This rig
    // has no rows, so a set-up that asked for one would get null.
    ASSERT_TRUE(InitProcDomain(&far.flo, &far.ped, 5, 8, 0));
    EXPECT_EQ(far.t.rcp[1].band[0].threshold, 0xFFFFFFFFu);
    EXPECT_EQ(far.t.rcp[1].watched & 1, 0);
    EXPECT_EQ(far.Runs(2), (Runs{-8, 0})) << "never waits for the plane";
}

TEST(ProcDomain, ResetClearsTheState) {
    Rig rig(20, 30, 1, RoiFormat());
    StartRoi(rig, RoiBlock(0, 10, 15, 5, {{10, 5, {{3, 4}}}}), 2, 3);
    // Setting up a line first gives the reset per-line state to clear, besides what InitProcDomain
    // stored.
    rig.Runs(12);
    ResetProcDomain(&rig.ped);
    EXPECT_EQ(rig.t.pet.domainRecord, nullptr);
    EXPECT_EQ(rig.t.pet.getRun, nullptr);
    EXPECT_EQ(rig.t.pet.domainOffsetX, 0);
    EXPECT_EQ(rig.t.pet.emitter[0].runSource, nullptr);
    EXPECT_EQ(rig.t.pet.emitter[0].runX, 0);
}

TEST(ControlRows, CountZerosAndOnes) {
    const CARD32 row[3] = {0xFFFF0000u, 0xFFFFFFFFu, 0x0000000Fu};
    struct Case {
        bool ones;
        CARD32 first, limit, want;
    };
    // A count stops at the first bit of the other kind or at limit. From bit 16 the ones span
    // three words, 16 + 32 + 4 = 52 bits, and limit 40 cuts that to 24. An empty range gives 0, as
    // does a first bit of the other kind.
    const Case cases[] = {{false, 0, 96, 16}, {true, 16, 96, 52}, {false, 68, 96, 28},
                          {true, 16, 40, 24}, {false, 3, 3, 0},   {true, 0, 96, 0},
                          {false, 16, 96, 0}};
    for (const Case& c : cases)
        EXPECT_EQ((c.ones ? countOnes : countZeros)(row, c.first, c.limit), c.want) << c.first;
}

} // namespace
