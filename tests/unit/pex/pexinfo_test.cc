// The device layer's answers about itself: enumerated types, constants,
// renderer targets, and the default pipeline attributes.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/xalloc.h"
#include "core/screen/screen.h"
#include "core/swap/swap.h"
#include "pex/device/ddinfo.h"
#include "pex/device/ddpex.h"
#include "pex/device/pcattr.h"
#include "pex/device/pulist.h"
#include "pex/protocol/pexreply.h"
#include "unit/pex/pexalloc.h"

namespace {

using namespace pexdd;

// Runs the device layer's inquiries and compares the bytes they leave in a reply buffer with bytes
// written out by hand. ReplyBufferTest makes and frees one buffer per test; tests that loop over
// cases call PexBeginReply again before each, so that Data holds one answer at a time. TargetsTest
// adds a small screen and decodes the same bytes into triplets. The PipelineDefaults tests use no
// buffer: they fill, copy and free attribute records, whose lists are separate blocks, and run
// init and reset many times over.
class ReplyBufferTest : public ::testing::Test {
  protected:
    void SetUp() override {
        buffer_ = diInitPEXBuffer();
        ASSERT_NE(buffer_, nullptr);
        PexBeginReply(buffer_);
    }
    void TearDown() override { diFreePEXBuffer(buffer_); }

    // Returns a copy of the dataSize bytes from pHead on, so the result outlasts a later call that
    // rewrites or grows the buffer.
    std::vector<CARD8> Data() const { return {buffer_->pHead, buffer_->pHead + buffer_->dataSize}; }
    // Packs the numbers two bytes apart, the form the inquiries take their lists in: {6, 23} gives
    // four bytes, with 23 starting at byte 2.
    static std::vector<CARD8> Numbers(std::initializer_list<CARD16> n) {
        std::vector<CARD8> out(n.size() * 2);
        std::size_t i = 0;
        for (CARD16 v : n)
            StoreAt<CARD16>(&out[i++ * 2], v);
        return out;
    }

    PexReplyBuffer* buffer_ = nullptr;
};

// Little-endian bytes of 16- and 32-bit words.
struct Bytes {
    std::vector<CARD8> b;
    // Low byte first: 0x1234 is appended as 34 12. The returned reference lets calls chain from a
    // temporary, which is copied into its variable before the expression ends.
    Bytes& W16(CARD16 v) {
        b.push_back(static_cast<CARD8>(v));
        b.push_back(static_cast<CARD8>(v >> 8));
        return *this;
    }
    Bytes& W32(CARD32 v) { return W16(static_cast<CARD16>(v)).W16(static_cast<CARD16>(v >> 16)); }
    // A 16-bit length, then the characters, with no terminator and no padding; callers add Pad
    // where the reply aligns.
    Bytes& Str(const std::string& s) {
        W16(static_cast<CARD16>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // Pads to a multiple of four counted from the start of b, not from the last string. In the
    // "values and mnemonics" case 4 + 2 + 2 + 7 = 15 bytes become 16 before the second value.
    Bytes& Pad() {
        while (b.size() % 4)
            b.push_back(0);
        return *this;
    }
};

TEST_F(ReplyBufferTest, EnumeratedTypesInEachItemForm) {
    struct Case {
        const char* what;
        CARD32 mask;
        std::vector<CARD16> types;
        CARD32 lists;
        Bytes want;
    };
    // Bit 0 of the mask asks for values and bit 1 for mnemonics; with neither, as in masks 0 and
    // 4, a list is its count alone. Types 0, 31 and 0xffff add no bytes and are left out of the
    // number of lists, while type 4 is known but empty and still answers with a count of 0.
    const Case cases[] = {
        {"counts only", 0, {1, 4}, 2, Bytes{}.W32(5).W32(0)},
        {"odd count of values padded", 1, {3}, 1, Bytes{}.W32(3).W16(1).W16(2).W16(5).W16(0)},
        {"even count of values", 1, {2}, 1, Bytes{}.W32(2).W16(1).W16(2)},
        {"unknown types skipped", 0, {0, 31, 4, 0xffff}, 1, Bytes{}.W32(0)},
        {"mnemonics", 2, {13}, 1, Bytes{}.W32(2).Str("Replace").Pad().Str("Intersection").Pad()},
        {"values and mnemonics",
         3,
         {15},
         1,
         Bytes{}.W32(2).W16(0).Str("Indexed").Pad().W16(1).Str("RGBFloat").Pad()},
        {"another mask as 0", 4, {30}, 1, Bytes{}.W32(1)},
        {"no types", 3, {}, 0, Bytes{}},
    };
    for (const Case& c : cases) {
        PexBeginReply(buffer_);
        std::vector<CARD8> types(c.types.size() * 2);
        for (std::size_t i = 0; i < c.types.size(); i++)
            StoreAt<CARD16>(&types[i * 2], c.types[i]);
        // Starts at a wrong number, so the case without types passes only if the inquiry itself
        // stores 0.
        CARD32 lists = 99;
        ASSERT_EQ(InquireEnumTypeInfo(c.mask, static_cast<CARD32>(c.types.size()), types.data(),
                                      &lists, buffer_),
                  Success)
            << c.what;
        EXPECT_EQ(lists, c.lists) << c.what;
        EXPECT_EQ(Data(), c.want.b) << c.what;
    }
}

TEST_F(ReplyBufferTest, EveryTypeWithMnemonicsGrowsTheBufferOnce) {
    std::vector<CARD8> types;
    for (int round = 0; round < 20; round++)
        for (CARD16 t = 1; t <= PEX_ENUM_TYPES; t++) {
            // The low byte goes first and the high byte is 0, since the type numbers stay far
            // below 256.
            types.push_back(static_cast<CARD8>(t));
            types.push_back(0);
        }
    CARD32 lists = 0;
    ASSERT_EQ(InquireEnumTypeInfo(3, static_cast<CARD32>(types.size() / 2), types.data(), &lists,
                                  buffer_),
              Success);
    // 20 rounds of 30 types, one list for each.
    EXPECT_EQ(lists, 600u);
    EXPECT_GT(buffer_->dataSize, 1024);
    // The last list: pick-all methods, {1 "All"}.
    const std::vector<CARD8> data = Data();
    // 4 bytes of count, 2 of value, 2 of length and 3 characters make 11, padded to the 12 that
    // are compared at the end of the reply.
    Bytes last = Bytes{}.W32(1).W16(1).Str("All").Pad();
    ASSERT_GE(data.size(), last.b.size());
    EXPECT_TRUE(std::equal(last.b.begin(), last.b.end(), data.end() - 12));
}

TEST_F(ReplyBufferTest, RangesRunFromFirstToLastValue) {
    INT16 first = 0, last = 0;
    ASSERT_TRUE(EnumTypeRange(3, &first, &last));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 5);
    ASSERT_TRUE(EnumTypeRange(15, &first, &last));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 1);
    // Type 4 has an empty list, so it has no first or last value and fails just like the unknown
    // type 31.
    EXPECT_FALSE(EnumTypeRange(4, &first, &last));
    EXPECT_FALSE(EnumTypeRange(31, &first, &last));
    EXPECT_EQ(EnumTypeTable(0), nullptr);
}

TEST_F(ReplyBufferTest, ConstantsByNumberAndZeroBeyondTheTable) {
    // The numbers are deliberately out of order and include 0, 35 and 0xffff, which have no entry
    // and must still take up a word each, or the later answers would shift.
    const std::vector<CARD8> names = Numbers({6, 23, 35, 0, 2, 22, 34, 0xffff});
    ASSERT_EQ(InquireImpDepConstants(8, names.data(), buffer_), Success);
    const std::vector<CARD8> data = Data();
    ASSERT_EQ(data.size(), 32u);
    // Indexes by position in the request, not by the constant's number: word(1) answers constant
    // 23.
    auto word = [&](int i) { return LoadAt<CARD32>(&data[static_cast<std::size_t>(i) * 4]); };
    EXPECT_EQ(word(0), 256u);
    // Floats travel as their bit pattern in a 32-bit word, so the raw bits are compared; 1.0f
    // would be 0x3f800000.
    EXPECT_EQ(word(1), std::bit_cast<CARD32>(0.628f));
    EXPECT_EQ(word(2), 0u);
    EXPECT_EQ(word(3), 0u);
    EXPECT_EQ(word(4), 0xffffffffu);
    EXPECT_EQ(word(5), 1u);
    EXPECT_EQ(word(6), std::bit_cast<CARD32>(1.0f));
    EXPECT_EQ(word(7), 0u);
    // The four calls sit on both sides of each end of the float constants, 23 and 34.
    EXPECT_FALSE(ImpDepIsFloat(22));
    EXPECT_TRUE(ImpDepIsFloat(23));
    EXPECT_TRUE(ImpDepIsFloat(34));
    EXPECT_FALSE(ImpDepIsFloat(35));
}

class TargetsTest : public ReplyBufferTest {
  protected:
    void SetUp() override {
        ReplyBufferTest::SetUp();
        // A depth without visuals must give no target, and its null list must not be read.
        depths_[0] = {1, 0, nullptr};
        depths_[1] = {8, 2, vids8_};
        depths_[2] = {24, 1, vids24_};
        screen_.numDepths = 3;
        screen_.allowedDepths = depths_;
    }
    struct Triplet {
        CARD8 depth;
        CARD16 type;
        CARD32 visual;
        bool operator==(const Triplet&) const = default;
    };
    // Decodes eight bytes per triplet: depth at 0, a zero byte at 1, type at 2, visual at 4. A
    // rest shorter than eight bytes is dropped. The check inside must be an EXPECT, because ASSERT
    // macros cannot be used in a function that returns a value.
    std::vector<Triplet> Triplets() const {
        std::vector<Triplet> out;
        const std::vector<CARD8> d = Data();
        for (std::size_t i = 0; i + 8 <= d.size(); i += 8) {
            EXPECT_EQ(d[i + 1], 0);
            out.push_back({d[i], LoadAt<CARD16>(&d[i + 2]), LoadAt<CARD32>(&d[i + 4])});
        }
        return out;
    }

    VisualID vids8_[2] = {0x21, 0x22};
    VisualID vids24_[1] = {0x23};
    Depth depths_[3]{};
    Screen screen_{};
};

TEST_F(TargetsTest, MatchByDepthTypeAndVisualUpToTheMaximum) {
    struct Case {
        const char* what;
        CARD8 depth;
        CARD16 type;
        CARD32 visual, max;
        std::vector<Triplet> want;
    };
    // A 0 for depth, type or visual matches everything. Targets come by depth, then visual, then
    // type 1 before type 2, so a maximum of 3 ends after the first type of visual 0x22.
    const Case cases[] = {
        {"first window only", 0, 0, 0, 1, {{8, 1, 0x21}}},
        {"all",
         0,
         0,
         0,
         100,
         {{8, 1, 0x21}, {8, 2, 0x21}, {8, 1, 0x22}, {8, 2, 0x22}, {24, 1, 0x23}, {24, 2, 0x23}}},
        {"pixmaps of depth 8", 8, 2, 0, 100, {{8, 2, 0x21}, {8, 2, 0x22}}},
        {"one visual", 0, 1, 0x23, 100, {{24, 1, 0x23}}},
        {"no such depth", 4, 0, 0, 100, {}},
        {"an unknown type", 0, 3, 0, 100, {}},
        {"a maximum of 0", 0, 0, 0, 0, {}},
        {"stops inside a visual", 0, 0, 0, 3, {{8, 1, 0x21}, {8, 2, 0x21}, {8, 1, 0x22}}},
    };
    for (const Case& c : cases) {
        PexBeginReply(buffer_);
        ASSERT_EQ(MatchRendererTargets(&screen_, c.depth, c.type, c.visual, c.max, buffer_),
                  Success)
            << c.what;
        EXPECT_EQ(Triplets(), c.want) << c.what;
    }
}

TEST_F(TargetsTest, TheBufferGrowsByTheTripletsFoundNotByTheMaximum) {
    // Room for 3 triplets behind the header.
    buffer_->bufSize = 32 + 3 * 8 + 4;
    PexBeginReply(buffer_);
    // Sizing the reply by this maximum would ask for about 32 GiB, while the six triplets found
    // take 48 bytes.
    ASSERT_EQ(MatchRendererTargets(&screen_, 0, 0, 0, 0xffffffff, buffer_), Success);
    EXPECT_EQ(Triplets().size(), 6u);
    EXPECT_EQ(buffer_->bufSize, 32 + 3 * 8 + 4 + 240);
}

TEST(PipelineDefaults, DefaultPCHoldsEveryDefault) {
    ddPCAttr a;
    // Fills the record with a pattern first, so a field that DefaultPC leaves unset does not pass
    // by happening to be zero.
    std::memset(&a, 0xa5, sizeof a);
    DefaultPC(&a);
    EXPECT_EQ(a.markerType, 3);
    EXPECT_EQ(a.markerScale, 1.0f);
    EXPECT_EQ(a.markerColour.colourType, 0);
    EXPECT_EQ(a.markerColour.colour.index, 1);
    EXPECT_EQ(a.charHeight, 0.01f);
    EXPECT_EQ(a.atextHeight, 0.01f);
    EXPECT_EQ(a.charUpVector.x, 0.0f);
    EXPECT_EQ(a.charUpVector.y, 1.0f);
    EXPECT_EQ(a.atextStyle, 1);
    EXPECT_EQ(a.lineType, 1);
    EXPECT_EQ(a.curveApproximation.approxMethod, 2);
    EXPECT_EQ(a.curveApproximation.tolerance, 1.0f);
    EXPECT_EQ(a.surfaceApproximation.approxMethod, 2);
    EXPECT_EQ(a.surfaceApproximation.uTolerance, 1.0f);
    EXPECT_EQ(a.surfaceApproximation.vTolerance, 1.0f);
    EXPECT_EQ(a.interiorStyle, 1);
    EXPECT_EQ(a.bfInteriorStyle, 1);
    for (const ddReflectionAttr* r : {&a.reflectionAttributes, &a.bfReflectionAttributes}) {
        EXPECT_EQ(r->ambient, 1.0f);
        EXPECT_EQ(r->diffuse, 1.0f);
        EXPECT_EQ(r->specular, 1.0f);
        EXPECT_EQ(r->specularConc, 0.0f);
        EXPECT_EQ(r->transmission, 0.0f);
        EXPECT_EQ(r->specularColour.colourType, 0);
        EXPECT_EQ(r->specularColour.colour.index, 1);
    }
    EXPECT_EQ(a.reflectionModel, 1);
    EXPECT_EQ(a.surfaceInterp, 1);
    EXPECT_EQ(a.cullingMode, 0);
    EXPECT_EQ(a.distinguishFlag, 0);
    EXPECT_EQ(a.patternSize.x, 1.0f);
    EXPECT_EQ(a.patternRefVector1.x, 1.0f);
    EXPECT_EQ(a.patternRefVector2.y, 1.0f);
    EXPECT_EQ(a.patternRefVector2.x, 0.0f);
    EXPECT_EQ(a.surfaceEdgeFlag, 0);
    EXPECT_EQ(a.surfaceEdgeType, 1);
    EXPECT_EQ(a.surfaceEdgeWidth, 1.0f);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            EXPECT_EQ(a.localTransform[i][j], i == j ? 1.0f : 0.0f);
            EXPECT_EQ(a.globalTransform[i][j], i == j ? 1.0f : 0.0f);
        }
    EXPECT_EQ(a.modelClip, 1);
    EXPECT_EQ(a.viewIndex, 0);
    EXPECT_EQ(a.depthCueIndex, 0);
    EXPECT_EQ(a.colourApproxIndex, 0);
    EXPECT_EQ(a.renderingColourModel, 1);
    EXPECT_EQ(a.parametricSurfaceCharacteristics.type, 1);
    EXPECT_EQ(a.parametricSurfaceCharacteristics.data[0], 48);
    EXPECT_EQ(a.asfValues, 0xffffffffu);
    EXPECT_EQ(a.pickId, 0u);
    EXPECT_EQ(a.hlhsrIdentifier, 0u);
    EXPECT_EQ(a.nameSet, nullptr);
    // Asserted rather than expected, since the next checks read through both pointers.
    ASSERT_NE(a.modelClipVolume, nullptr);
    ASSERT_NE(a.lightState, nullptr);
    EXPECT_EQ(a.modelClipVolume->type, PU_HALF_SPACES);
    EXPECT_EQ(a.lightState->type, PU_TABLE_INDICES);
    EXPECT_EQ(a.lightState->numObj, 0u);
    // The record is on the stack; only the lists it points to need freeing.
    FreePCAttrLists(&a);
}

TEST(PipelineDefaults, ACopyOwnsListsOfItsOwn) {
    ddPCAttr a, b;
    DefaultPC(&a);
    DefaultPC(&b);
    const CARD16 lights[] = {1, 2};
    ASSERT_EQ(puAddToList(lights, 2, a.lightState), Success);
    a.markerType = 5;
    ASSERT_EQ(CopyPCAttr(&a, &b), Success);
    EXPECT_EQ(b.markerType, 5);
    EXPECT_NE(b.lightState, a.lightState);
    EXPECT_EQ(b.lightState->numObj, 2u);
    // The source's lists go first, so a copy that shared them would read freed memory on the next
    // line.
    FreePCAttrLists(&a);
    // Entries are two bytes each, so offset 2 is the second light.
    EXPECT_EQ(LoadAt<CARD16>(static_cast<CARD8*>(b.lightState->pList) + 2), 2);
    FreePCAttrLists(&b);
}

// What a generation builds is freed by its reset: a block left behind
// fails the run under the leak checker.
TEST(PipelineDefaults, ResetsFreeTheDefaultsEachTime) {
    std::unique_ptr<pextest::FreshSmallBlocks> fresh;
    for (int i = 0; i < 1000; i++) {
        // The first 100 rounds let the allocator settle; the remaining 900 must then need no fresh
        // blocks.
        if (i == 100) fresh = std::make_unique<pextest::FreshSmallBlocks>();
        ASSERT_EQ(ddpexInit(), Success);
        EXPECT_FALSE(pcflag);
        const ddPCAttr* d = DefaultPCAttr();
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(pcflag);
        // The first call builds the defaults and sets pcflag; a second call must hand back the
        // same record.
        EXPECT_EQ(DefaultPCAttr(), d);
        EXPECT_EQ(d->markerType, 3);
        // Resets after odd rounds only, so every odd round's ddpexInit meets defaults still
        // standing from the round before and has to clear them itself.
        if (i % 2) ddpexReset();
    }
    EXPECT_EQ(fresh->Count(), 0);
    fresh.reset();
    // Round 999 has already reset, so this one finds nothing built and must cope with that.
    ddpexReset();
    EXPECT_FALSE(pcflag);
}

} // namespace
