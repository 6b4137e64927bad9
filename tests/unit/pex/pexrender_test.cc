// Renderer requests through the dispatcher: a creation that fails at any
// step leaves nothing behind, freeing lets go of every use, the echo
// escape reaches the record, and create/free cycles keep memory flat.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/xalloc.h"
#include "core/dispatch/extension.h"
#include "core/resource/resource.h"
#include "core/swap/swap.h"
#include "pex/device/ddrender.h"
#include "pex/device/nameset.h"
#include "pex/pex.h"
#include "pex/protocol/pexcontext.h"
#include "support/test_screen.h"
#include "unit/pex/pexalloc.h"

namespace {

using pexdd::ddRenderer;

constexpr CARD8 CreateRendererOp = 19, FreeRendererOp = 20, CreateNameSetOp = 49, EscapeOp = 95;
constexpr CARD32 HighlightIncl = 0x4000, HlhsrMode = 0x80000, ClipList = 0x400000,
                 BackgroundColour = 0x4000000;

class PexRenderRequestTest : public tsupport::TestScreenFixture {
  protected:
    void SetUp() override {
        TestScreenFixture::SetUp();
        PexExtensionInit();
        ASSERT_EQ(NumExtensions, 1);
        client_ = NewClient(1);
        // The pixmap gets a resource ID so that requests can name it as their drawable. It takes
        // idBase | 1, which is why the tests number their own resources from 2.
        pixmap_ = pScreen->CreatePixmap(pScreen, 100, 100, 8);
        ASSERT_NE(pixmap_, nullptr);
        pixmap_->drawable.id = client_->idBase | 1;
        ASSERT_TRUE(AddResource(pixmap_->drawable.id, RT_PIXMAP, pixmap_));
        // The client's context exists before any count starts.
        ASSERT_EQ(Run(FreeRendererOp, {0}), PexErrorBase + PEXRendererError);
    }
    // The failure hook is global, so it is cleared first: an assertion that left a test early must
    // not make the teardown's own allocations fail.
    void TearDown() override {
        XallocFailureHook = nullptr;
        CloseDownExtensions();
        FreeAllResources();
        TestScreenFixture::TearDown();
    }
    // Builds a request as a client would send it: major code, minor code, a 16-bit length in
    // words, then the body. The length counts the header, so Run(op, {id}) makes 8 bytes and a
    // length of 2.
    int Run(CARD8 minor, std::vector<CARD32> words) {
        buffer_.assign(4 + words.size() * 4, 0);
        buffer_[0] = static_cast<CARD8>(PexReqCode);
        buffer_[1] = minor;
        StoreAt<CARD16>(&buffer_[2], static_cast<CARD16>(buffer_.size() / 4));
        for (std::size_t i = 0; i < words.size(); i++)
            StoreAt<CARD32>(&buffer_[4 + i * 4], words[i]);
        // The client keeps a pointer into buffer_, which is a member so that the bytes outlive
        // this call. The next Run replaces them.
        client_->requestBuffer = buffer_.data();
        client_->reqLen = static_cast<CARD32>(buffer_.size() / 4);
        return ProcPEXDispatch(client_);
    }
    // Values must follow in ascending order of their mask bits: with HlhsrMode and ClipList
    // together, the mode word precedes the list.
    int Create(XID id, CARD32 mask, std::vector<CARD32> values = {}) {
        std::vector<CARD32> words{1, id, pixmap_->drawable.id, mask};
        words.insert(words.end(), values.begin(), values.end());
        return Run(CreateRendererOp, words);
    }
    ddRenderer* Find(XID id) const {
        return static_cast<ddRenderer*>(LookupIDByType(id, PEXRendType));
    }

    Client* client_ = nullptr;
    // Owned by the resource table once SetUp has added it, so TearDown has no DestroyPixmap of its
    // own.
    Pixmap* pixmap_ = nullptr;
    std::vector<CARD8> buffer_;
};

TEST_F(PexRenderRequestTest, ACreationFailingAtAnyStepLeavesNothing) {
    const XID id = client_->idBase | 2;
    // Static because the hook is a plain function pointer: its lambda can capture nothing, yet
    // must reach both counters.
    static int calls, failAt;
    int failures = 0;
    // Each round fails one allocation further into the creation. The loop ends when a creation
    // succeeds with fewer allocations than failAt, as then no failure was injected; 300 only
    // bounds the search.
    for (failAt = 1; failAt < 300; failAt++) {
        calls = 0;
        int result;
        {
            pextest::Starved starved({8, 16, 24, 32, 48, 64, 96, 128, 192, 256, 264});
            // Allocations made under Must_have_memory pass uncounted. Of the others only one
            // fails: with failAt at 3 the third is refused and the fourth succeeds, so the cleanup
            // runs with memory available.
            XallocFailureHook = [](unsigned long) {
                return !Must_have_memory && ++calls == failAt;
            };
            result = Create(id, HlhsrMode | ClipList, {2, 1, 0, 0, 9, 9});
            XallocFailureHook = [](unsigned long) { return true; };
        }
        XallocFailureHook = nullptr;
        // Success does not end the search by itself, since a creation may get by without the
        // refused block. That renderer is freed so that the next round can use the ID again.
        if (result == Success) {
            ASSERT_NE(Find(id), nullptr);
            FreeResource(id, RT_NONE);
            if (calls < failAt) break;
            continue;
        }
        EXPECT_EQ(result, BadAlloc) << "failing allocation " << failAt;
        EXPECT_EQ(Find(id), nullptr);
        failures++;
    }
    // Guards against a loop that proves nothing, such as one in which the hook is never consulted.
    EXPECT_GT(failures, 5);
    EXPECT_LT(failAt, 300);
}

TEST_F(PexRenderRequestTest, RefusedValuesLetGoOfWhatWasMade) {
    const XID id = client_->idBase | 2, set = client_->idBase | 3;
    ASSERT_EQ(Run(CreateNameSetOp, {set}), Success);
    struct Case {
        CARD32 mask;
        std::vector<CARD32> values;
        int result;
    };
    // HighlightIncl is the lowest bit in every mask, so the name set comes ahead of the value that
    // is refused. In the subvolume cases 0x3f800000 is 1.0 and 0x7fc00000 a NaN, which compares
    // false with everything: a check written as "refuse if minimum >= maximum" would let it
    // through.
    const Case cases[] = {
        {HighlightIncl | ClipList, {set, 5, 0, 0}, BadLength}, // rectangles past the end
        {HighlightIncl | BackgroundColour, {set, 9, 0}, PexErrorBase + PEXColourTypeError},
        {HighlightIncl | BackgroundColour, {set, 1, 0}, BadLength},    // three floats missing
        {HighlightIncl | 0x100000, {set, 0, 0, 0, 0, 0, 0}, BadValue}, // a flat subvolume
        {HighlightIncl | 0x100000,
         {set, 0, 0, 0x7fc00000, 0x3f800000, 0x3f800000, 0x3f800000},
         BadValue}, // a NaN minimum
        {HighlightIncl | 0x200000, {set, 0, 0x7fc00000, 0x00640064, 0x3f800000, 0}, BadValue},
        {HighlightIncl | 0x40000000, {set, 0}, BadValue}, // an unknown bit
    };
    auto* ns =
        pexdd::NameSetOf(static_cast<pexdd::DeviceHandle*>(LookupIDByType(set, PEXNameType)));
    for (const Case& c : cases) {
        EXPECT_EQ(Create(id, c.mask, c.values), c.result) << std::hex << c.mask;
        EXPECT_EQ(Find(id), nullptr);
        // The name set lists the renderers that use it, so a count of 0 shows that the refused
        // creation left no pointer to itself there.
        EXPECT_EQ(ns->renderers->numObj, 0u);
    }
}

TEST_F(PexRenderRequestTest, FreeingDropsEveryUse) {
    const XID id = client_->idBase | 2, set = client_->idBase | 3;
    ASSERT_EQ(Run(CreateNameSetOp, {set}), Success);
    auto* ns =
        pexdd::NameSetOf(static_cast<pexdd::DeviceHandle*>(LookupIDByType(set, PEXNameType)));
    ASSERT_EQ(Create(id, HighlightIncl, {set}), Success);
    EXPECT_EQ(ns->renderers->numObj, 1u);
    ASSERT_EQ(Run(FreeRendererOp, {id}), Success);
    EXPECT_EQ(Find(id), nullptr);
    EXPECT_EQ(ns->renderers->numObj, 0u);
    // A second free must fail as an unknown renderer and report the ID it was given.
    EXPECT_EQ(Run(FreeRendererOp, {id}), PexErrorBase + PEXRendererError);
    EXPECT_EQ(client_->errorValue, id);
}

TEST_F(PexRenderRequestTest, TheEchoEscapeStoresTheColour) {
    const XID id = client_->idBase | 2;
    ASSERT_EQ(Create(id, 0), Success);
    // The final word, 3, is the one that must come back as the colour index.
    ASSERT_EQ(Run(EscapeOp, {1, 1, id, 0, 3}), Success);
    EXPECT_EQ(Find(id)->echoColour.colourType, pexdd::PEXIndexedColour);
    EXPECT_EQ(Find(id)->echoColour.colour.index, 3);
}

// Reads the second field of statm, the resident size in pages. It returns 0 when the file cannot
// be opened or parsed, so both readings are then equal.
long ResidentPages() {
    long size = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &size, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident;
}

TEST_F(PexRenderRequestTest, CreateAndFreeCyclesKeepMemoryFlat) {
    const XID id = client_->idBase | 2;
    // Warm-up: whatever is allocated once and kept is in place before the baseline is taken.
    for (int i = 0; i < 100; i++) {
        ASSERT_EQ(Create(id, ClipList, {1, 0, 0, 9, 9}), Success);
        ASSERT_EQ(Run(FreeRendererOp, {id}), Success);
    }
    const long before = ResidentPages();
    pextest::FreshSmallBlocks fresh;
    for (int i = 0; i < 10000; i++) {
        ASSERT_EQ(Create(id, ClipList, {1, 0, 0, 9, 9}), Success);
        ASSERT_EQ(Run(FreeRendererOp, {id}), Success);
    }
    EXPECT_EQ(fresh.Count(), 0);
#ifndef __SANITIZE_ADDRESS__
    // The sanitizer's quarantine keeps freed blocks resident for a while.
    EXPECT_LT(ResidentPages() - before, 256);
#else
    (void)before;
#endif
}

// A renderer freed inside a pick bracket, with an immediate level open and
// a hit recorded, lets go of its scratch structures, hits and measure.
TEST_F(PexRenderRequestTest, RenderersFreedInsidePickBracketsKeepMemoryFlat) {
    const XID id = client_->idBase | 2, names = client_->idBase | 3;
    constexpr CARD8 ChangeNameSetOp = 53, BeginStructureOp = 26, RenderOp = 28,
                    BeginPickAllOp = 102;
    constexpr CARD32 PickIncl = 0x800000;
    ASSERT_EQ(Run(CreateNameSetOp, {names}), Success);
    ASSERT_EQ(Run(ChangeNameSetOp, {names, 0, 1}), Success);
    // Copies the float's bit pattern, 0.5f becoming 0x3f000000; a numeric conversion would send 0.
    auto bits = [](float f) {
        CARD32 w;
        std::memcpy(&w, &f, 4);
        return w;
    };
    const std::vector<CARD32> pick{1 | 1u << 16,   0,      id, pixmap_->drawable.id, 0x77, 8, 1,
                                   50 | 50u << 16, bits(3)};
    // Two commands, each headed by its type in the low half and its length in words, header
    // included, in the high half: 2 words, then 7 for a header and six floats. The floats run from
    // (0.5, 0, 0.5) to (0.5, 1, 0.5), across the middle of the 100 by 100 pixmap, where the pick's
    // 50, 50 lies.
    const std::vector<CARD32> commands{
        1,          id,      2,          73 | 2u << 16, 1,       85 | 7u << 16,
        bits(0.5f), bits(0), bits(0.5f), bits(0.5f),    bits(1), bits(0.5f)};
    // A failed ASSERT returns from this lambda only, so the loops below carry on with the next
    // cycle.
    auto cycle = [&] {
        ASSERT_EQ(Create(id, PickIncl, {names}), Success);
        ASSERT_EQ(Run(BeginPickAllOp, pick), Success);
        ASSERT_EQ(Run(BeginStructureOp, {id, 0x78}), Success);
        ASSERT_EQ(Run(RenderOp, commands), Success);
        // Makes sure there is a hit to release; without one the free would not exercise that path.
        ASSERT_EQ(Find(id)->pickHits->numObj, 1u);
        ASSERT_EQ(Run(FreeRendererOp, {id}), Success);
    };
    for (int i = 0; i < 100; i++)
        cycle();
    pextest::FreshSmallBlocks fresh;
    for (int i = 0; i < 2000; i++)
        cycle();
    EXPECT_EQ(fresh.Count(), 0);
}

} // namespace
