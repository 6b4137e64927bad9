// The shared reading of GC changes: each component asks for the groups its
// layer's rules give it and nothing else, the pattern rotates when it moves,
// the clip is recomputed and the one-box flag kept only when the rules ask.
#include <gtest/gtest.h>

#include <bit>

#include "core/gc/gc.h"
#include "core/screen/pixmap.h"
#include "region/regionstr.h"
#include "render/migc.h"
#include "render/migcchange.h"

namespace {

// A component's bit number.
constexpr int Bit(Mask component) {
    // The mask must have exactly one bit set: 1 << 3 gives 3. A zero mask would give the width of
    // the type, which is no valid index into the groups.
    return std::countr_zero(component);
}

// Rules whose every component asks for a group of its own bit, so that a
// stray group shows which component leaked.
constexpr unsigned Own(int bit) {
    // There are five group bits to share out, so components five apart get the same one. Bit 7,
    // for example, gives 1 << 2.
    return 1u << (bit % 5);
}
GCChangeRules Distinct() {
    // Every third component is given no groups, so the tests also cover components that must stay
    // silent: 6 asks for nothing, 7 for group bit 2.
    GCChangeRules r{};
    for (int b = 0; b < GCComponentCount; b++)
        r.groups[b] = b % 3 == 0 ? 0 : Own(b);
    return r;
}

class GCChangeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The private index is global to the program. It is pointed at slot 0 of the fixture's own
        // array and put back afterwards, or later tests would look up their privates in the wrong
        // slot.
        savedIndex_ = miGCPrivateIndex;
        miGCPrivateIndex = 0;
        privs_[0].ptr = &priv;
        gc.devPrivates = privs_;
        // This differs from the pixmap's serial number 5, so the first decode of a test takes the
        // pixmap for a new drawable.
        gc.serialNumber = GC_CHANGE_SERIAL_BIT;
        pix.drawable.type = DrawablePixmap;
        pix.drawable.width = pix.drawable.height = 32;
        pix.drawable.serialNumber = 5;
    }
    void TearDown() override {
        // The composite clip is destroyed only if the GC owns it; the flag tells an owned region
        // from a borrowed one.
        if (priv.freeCompClip) miRegionDestroy(priv.pCompositeClip);
        if (gc.clientClip) miRegionDestroy(static_cast<Region*>(gc.clientClip));
        miGCPrivateIndex = savedIndex_;
    }
    // As the core does: decode, then remember the drawable.
    GCChange Decode(Mask changes, const GCChangeRules& rules) {
        // The order matters: decoding compares the GC's serial number with the drawable's. Storing
        // it first would make no drawable ever look new.
        GCChange c = miDecodeGCChange(&gc, changes, &pix.drawable, rules);
        gc.serialNumber = pix.drawable.serialNumber;
        return c;
    }
    void ClipBoxes(int n) {
        if (gc.clientClip) miRegionDestroy(static_cast<Region*>(gc.clientClip));
        // n may be 1 or 2, and the first n boxes are used. They lie apart on a diagonal, so they
        // cannot merge, and both fit inside the 32 x 32 pixmap.
        Rectangle rects[2] = {{0, 0, 4, 4}, {10, 10, 4, 4}};
        gc.clientClip = miRectsToRegion(n, rects, 0);
        gc.clientClipType = ClipRegion;
    }

    GC gc{};
    FbGCPrivate priv{};
    Pixmap pix{};

  private:
    DevUnion privs_[1]{};
    int savedIndex_ = -1;
};

TEST_F(GCChangeTest, EachComponentAsksForItsGroupsAlone) {
    const GCChangeRules rules = Distinct();
    Decode(0, rules); // the drawable is known from here on
    EXPECT_EQ(Decode(0, rules).groups, 0u);
    for (int b = 0; b < GCComponentCount; b++) {
        // One component at a time, so any group beyond the expected ones must come from a
        // different component's rule.
        const GCChange c = Decode(Mask{1} << b, rules);
        EXPECT_EQ(c.groups, rules.groups[b]) << "component " << b;
        EXPECT_FALSE(c.rotate) << "component " << b;
        EXPECT_FALSE(c.reduceRop) << "component " << b;
    }
    // Several at once ask for the union.
    EXPECT_EQ(Decode(GCLineWidth | GCFont, rules).groups,
              rules.groups[Bit(GCLineWidth)] | rules.groups[Bit(GCFont)]);
}

TEST_F(GCChangeTest, TheRopIsReducedForItsComponentsAndAMovedOneAsksForMore) {
    GCChangeRules rules{};
    rules.reduceRop = GCFunction | GCForeground;
    rules.ropMoved = GCGroupLine | GCGroupText;
    Decode(0, rules);
    // The second case pairs a listed component with an unlisted one: a single match in the change
    // mask is enough to ask for the reduction.
    struct Case {
        Mask changes;
        bool reduce;
    };
    for (const Case k : {Case{GCFunction, true}, Case{GCForeground | GCFont, true},
                         Case{GCBackground, false}, Case{GCPlaneMask, false}})
        EXPECT_EQ(Decode(k.changes, rules).reduceRop, k.reduce) << k.changes;
    GCChange c = Decode(GCFunction, rules);
    // The rules give no groups to GCFunction itself, so whatever appears in c.groups from here on
    // was added by miNoteReducedRop. It adds ropMoved when the old and new ops differ.
    miNoteReducedRop(c, rules, GXcopy, GXcopy);
    EXPECT_EQ(c.groups, 0u) << "the same op asks for nothing";
    miNoteReducedRop(c, rules, GXcopy, GXxor);
    EXPECT_EQ(c.groups, rules.ropMoved);
}

TEST_F(GCChangeTest, ThePatternRotatesWhenTheOriginMovesOrItsGroupsAreChosen) {
    GCChangeRules rules = Distinct();
    rules.rotate = GCTileStipXOrigin;
    // The second way to trigger a rotation: whenever the decoded groups include this one,
    // whichever component asked for it.
    rules.rotateWith = GCGroupFillSpans;
    Decode(0, rules);
    EXPECT_FALSE(Decode(0, rules).rotate);
    EXPECT_TRUE(Decode(GCTileStipXOrigin, rules).rotate);
    EXPECT_FALSE(Decode(GCTileStipYOrigin, rules).rotate);
    // A component asking for the spans' group rotates too.
    for (int b = 0; b < GCComponentCount; b++)
        EXPECT_EQ(Decode(Mask{1} << b, rules).rotate,
                  b == Bit(GCTileStipXOrigin) || (rules.groups[b] & GCGroupFillSpans) != 0)
            << "component " << b;
    // No change bit reports this move. It is found by comparing the drawable's position with
    // gc.lastWinOrg, which decoding then updates, so the following decode is quiet again.
    pix.drawable.x = 3;
    EXPECT_TRUE(Decode(0, rules).rotate) << "the drawable moved";
    EXPECT_EQ(gc.lastWinOrg.x, 3);
    EXPECT_FALSE(Decode(0, rules).rotate);
}

TEST_F(GCChangeTest, ADifferentDrawableRecomputesTheClipAndAsksForItsGroups) {
    GCChangeRules rules{};
    rules.newDrawable = GCGroupFillSpans;
    GCChange c = Decode(0, rules);
    EXPECT_TRUE(c.newDrawable);
    EXPECT_EQ(c.groups, unsigned{GCGroupFillSpans});
    // The region exists after the first decode even though no clip component changed, because the
    // new drawable alone causes the computation.
    ASSERT_NE(priv.pCompositeClip, nullptr);
    EXPECT_EQ(priv.pCompositeClip->extents.x2, 32);
    c = Decode(0, rules);
    EXPECT_FALSE(c.newDrawable);
    EXPECT_EQ(c.groups, 0u);
    pix.drawable.width = 20;
    // The new serial number is what announces the new width. The clip then shrinks from 32 to 20.
    pix.drawable.serialNumber = 6;
    EXPECT_TRUE(Decode(0, rules).newDrawable);
    EXPECT_EQ(priv.pCompositeClip->extents.x2, 20);
}

TEST_F(GCChangeTest, TheOneBoxFlagAsksOnlyWhenItTurns) {
    GCChangeRules rules{};
    rules.oneRect = GCGroupLine;
    // The private starts zeroed, so the flag goes from 0 to 1 here. After that, one box to one box
    // is silent, one to two asks, and two to two is silent.
    EXPECT_EQ(Decode(0, rules).groups, unsigned{GCGroupLine}) << "none to one box";
    EXPECT_EQ(priv.oneRect, 1);
    ClipBoxes(1);
    EXPECT_EQ(Decode(GCClipMask, rules).groups, 0u) << "still one box";
    ClipBoxes(2);
    EXPECT_EQ(Decode(GCClipMask, rules).groups, unsigned{GCGroupLine});
    EXPECT_EQ(priv.oneRect, 0);
    // Changing the origin recomputes the clip, but it still has two boxes and the flag does not
    // turn.
    EXPECT_EQ(Decode(GCClipXOrigin, rules).groups, 0u);
}

TEST_F(GCChangeTest, WithoutOneBoxRulesTheSharedByteIsLeftAlone) {
    // The monochrome framebuffer keeps its area op in the same byte.
    priv.ropFillArea = GXxor;
    ClipBoxes(2);
    EXPECT_EQ(Decode(GCClipMask, GCChangeRules{}).groups, 0u);
    EXPECT_EQ(priv.ropFillArea, GXxor);
    // The clip itself is still recomputed; what is left out is the flag.
    EXPECT_EQ(RegionNumRects(priv.pCompositeClip), 2);
}

TEST_F(GCChangeTest, PatternOnlyRulesIgnoreATilePixelAndAMissingStipple) {
    GCChangeRules rules{};
    rules.groups[Bit(GCTile)] = rules.groups[Bit(GCStipple)] = GCGroupFills;
    rules.rotate = rules.reduceRop = GCTile | GCStipple;
    rules.patternOnly = true;
    Pixmap pattern{};
    Decode(0, rules);
    // Each component is judged by its own field. A tile counts unless it is a plain pixel, and a
    // stipple counts if there is one, even while the tile is a pixel, as the last case shows.
    struct Case {
        bool tileIsPixel;
        Pixmap* stipple;
        Mask changes;
        bool asks;
    };
    for (const Case k :
         {Case{true, nullptr, GCTile, false}, Case{false, nullptr, GCTile, true},
          Case{true, nullptr, GCStipple, false}, Case{true, &pattern, GCStipple, true}}) {
        gc.tileIsPixel = k.tileIsPixel;
        gc.stipple = k.stipple;
        const GCChange c = Decode(k.changes, rules);
        EXPECT_EQ(c.groups != 0, k.asks) << k.changes << " pixel " << k.tileIsPixel;
        EXPECT_EQ(c.rotate, k.asks);
        EXPECT_EQ(c.reduceRop, k.asks);
    }
    // The pattern is local to this test, so the fixture's GC must not keep pointing at it.
    gc.stipple = nullptr;
}

} // namespace
