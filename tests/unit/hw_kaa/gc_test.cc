// GC validation on the accelerated screen: the three states of a GC's
// table between pixmaps and windows, the console switch, and the
// restrictions that give or take each accelerated operation.
#include <cstring>
#include <set>
#include <vector>

#include "base/xalloc.h"
#include "core/dispatch/dispatch.h"
#include "fontutil/font.h"
#include "framebuffer/color/cfbbitblt.h"
#include "framebuffer/color/cfbfill.h"
#include "framebuffer/color/cfbgc.h"
#include "framebuffer/color/cfbline.h"
#include "hw/corvane/kaa/cvnAccelOps.h"
#include "hw/corvane/kaa/cvnBitmap.h"
#include "hw/corvane/kaa/cvnCache.h"
#include "hw/corvane/kaa/cvnGC.h"
#include "hw/corvane/kaa/cvnInit.h"
#include "hw/corvane/kaa/cvnLine.h"
#include "region/regionstr.h"
#include "render/miglyph.h"
#include "support/gc_slots.h"
#include "unit/hw_kaa/kaa_fixture.h"

namespace {

using namespace kaatest;

// Does nothing; its address is a marker that shows whether a validation rewrote a slot.
void OtherPolygon(Drawable*, GC*, int, int, int, Point*) {}

// A font of six-pixel cells the framebuffer draws with its own routines.
Font TerminalFont() {
    Font font{};
    font.info.terminalFont = TRUE;
    font.info.maxbounds.rightSideBearing = 6;
    font.info.minbounds.characterWidth = 6;
    font.info.maxbounds.characterWidth = 6;
    return font;
}

// Holds one GC made by the layer's CreateGC, a realized window and an off-screen pixmap. Tests
// change GC fields or globals, validate against one of the two drawables and then compare the
// addresses in the GC's table; the drawing routines themselves are not run. The layer's switches
// are process-wide globals, so SetUp saves them and TearDown puts them back.
template <class P> class GCTest : public AccelScreen<P> {
  protected:
    void SetUp() override {
        AccelScreen<P>::SetUp();
        savedGeneration_ = serverGeneration;
        savedVerbose_ = cvnVerbose;
        savedSema_ = cvnVTSema;
        savedMi_ = miGCPrivateIndex;
        miGCPrivateIndex = 0;
        // Initialization makes its choices in the first generation; a later one keeps what is
        // already there.
        serverGeneration = 1;
        cvnVerbose = 0;
        cvnVTSema = TRUE;
        // This static lives as long as the process, so an earlier test may have left it FALSE.
        // Equal to cvnVTSema, it keeps the first window validation from counting as a return to
        // the console.
        kaa::GCState<P>::lastVTSema = TRUE;
        testing::internal::CaptureStderr();
        cvnInitializeAcceleration(&this->screen);
        testing::internal::GetCapturedStderr();

        win.drawable = this->root.drawable;
        win.drawable.serialNumber = 40;
        win.realized = TRUE;
        SetWindowClip({Box{0, 0, 96, 40}});
        target = this->screen.CreatePixmap(&this->screen, 16, 16, DepthOf<P>());
        target->drawable.serialNumber = 41;

        GC& gc = this->gc;
        gc.ops = nullptr;
        gc.lineStyle = LineSolid;
        gc.fillStyle = FillSolid;
        gc.capStyle = CapButt;
        gc.tileIsPixel = TRUE;
        gc.subWindowMode = ClipByChildren;
        // Matches neither drawable's serial, so the first validation sees a changed drawable.
        gc.serialNumber = GC_CHANGE_SERIAL_BIT;
        // Tests read funcs and ops straight after this, and TearDown dereferences ops, which was
        // null until here.
        ASSERT_TRUE(kaa::CreateGC<P>(&gc));
    }
    void TearDown() override {
        GC& gc = this->gc;
        // A nonzero value marks a table allocated for this GC. The shared static tables carry 0
        // and must not be freed.
        if (gc.ops->devPrivate.val) miDestroyGCOps(gc.ops);
        // The GC frees its composite clip only if it owns it; otherwise the pointer may refer to a
        // window region, which is released below.
        if (this->priv.freeCompClip) miRegionDestroy(this->priv.pCompositeClip);
        this->screen.DestroyPixmap(target);
        miRegionUninit(&win.clipList);
        miRegionUninit(&win.borderClip);
        miGCPrivateIndex = savedMi_;
        cvnVTSema = savedSema_;
        cvnVerbose = savedVerbose_;
        serverGeneration = savedGeneration_;
        AccelScreen<P>::TearDown();
    }
    // Replaces both clip regions of the window. On the first call there is nothing to release yet,
    // which inited_ records.
    void SetWindowClip(const std::vector<Box>& boxes) {
        if (inited_) {
            miRegionUninit(&win.clipList);
            miRegionUninit(&win.borderClip);
        }
        inited_ = true;
        miRegionInit(&win.clipList, nullptr, 0);
        for (const Box& b : boxes) {
            Region r;
            miRegionInit(&r, &b, 1);
            // The union keeps the region in canonical form: {0,0,10,10} and {20,20,30,30} stay two
            // rectangles, while a single box gives a one-rectangle region.
            miUnion(&win.clipList, &win.clipList, &r);
            miRegionUninit(&r);
        }
        miRegionInit(&win.borderClip, nullptr, 0);
        miRegionCopy(&win.borderClip, &win.clipList);
        // A fresh serial makes the next validation see a changed drawable, so even OnWindow(0)
        // picks up the new clip.
        win.drawable.serialNumber = NextSerialNumber();
    }
    // As the core does: validate, then remember the drawable.
    void Validate(Mask changes, Drawable* d) {
        // ValidateGC compares the GC's old serial with the drawable's. Storing the new one first
        // would hide a change of drawable.
        this->gc.funcs->ValidateGC(&this->gc, changes, d);
        this->gc.serialNumber = d->serialNumber;
    }
    void OnWindow(Mask changes) { Validate(changes, &win.drawable); }
    GCOps* ops() { return this->gc.ops; }

    Window win{};
    Pixmap* target = nullptr;

  private:
    bool inited_ = false;
    unsigned long savedGeneration_ = 0;
    int savedVerbose_ = 0, savedMi_ = -1;
    Bool savedSema_ = FALSE;
};
TYPED_TEST_SUITE(GCTest, Sizes, SizeNames);

TYPED_TEST(GCTest, TableFollowsTheDrawableKind) {
    using T = TypeParam;
    EXPECT_EQ(this->gc.funcs, &kaa::GCState<T>::Funcs);
    EXPECT_EQ(this->ops(), &cfb::GCTables<T>::NonTEOps);
    // Sets the bit of every GC component, as for a GC that has never been validated.
    this->Validate(0xFFFFFF, &this->target->drawable);
    EXPECT_EQ(this->ops()->PolyFillRect, &cfb::PolyFillRect<T>);
    EXPECT_NE(this->ops()->devPrivate.val, 2);

    // No component changed; the differing serial alone must bring in the accelerated table, whose
    // mark is 2.
    this->OnWindow(0);
    EXPECT_EQ(this->ops()->devPrivate.val, 2);
    EXPECT_EQ(this->ops()->PolyFillRect, cvnPolyFillRect);
    EXPECT_EQ(this->ops()->FillSpans, cvnFillSpansAsRects);
    EXPECT_EQ(this->ops()->CopyArea, cvnCopyArea);
    EXPECT_EQ(this->ops()->CopyPlane, cvnCopyPlane);
    EXPECT_EQ(this->ops()->PolySegment, cvnPolySegment2);

    // The way back matters as much: a pixmap in memory must not keep routines that drive the
    // engine.
    this->Validate(0, &this->target->drawable);
    EXPECT_NE(this->ops()->devPrivate.val, 2);
    EXPECT_EQ(this->ops()->PolyFillRect, &cfb::PolyFillRect<T>);
    EXPECT_EQ(this->ops()->CopyArea, &cfb::CopyArea<T>);
    EXPECT_NE(this->ops()->CopyPlane, cvnCopyPlane);
}

TYPED_TEST(GCTest, SwitchedAwayWindowsAreTheFramebuffersAndTheReturnEmptiesTheCache) {
    using T = TypeParam;
    // One slot is enough to watch the cache: 9 stands for a cached pattern, and -1 is what a flush
    // leaves.
    cvnCacheInfo.assign(1, CacheSlotRec{});
    // The first window validation after start empties the cache.
    kaa::GCState<T>::lastVTSema = FALSE;
    cvnCacheInfo[0].serialNumber = 9;
    this->OnWindow(0xFFFFFF);
    EXPECT_EQ(cvnCacheInfo[0].serialNumber, -1);
    cvnCacheInfo[0].serialNumber = 9;
    // Both semaphores are now TRUE, so an ordinary change must leave the slot alone.
    this->OnWindow(GCForeground);
    EXPECT_EQ(cvnCacheInfo[0].serialNumber, 9);

    cvnVTSema = FALSE;
    // This validation also records the switched-away state in lastVTSema, which is how the next
    // one recognises the return.
    this->OnWindow(GCForeground);
    EXPECT_EQ(this->ops()->PolyFillRect, &cfb::PolyFillRect<T>);
    EXPECT_FALSE(kaa::GCState<T>::lastVTSema);
    cvnVTSema = TRUE;
    // Neither the mask nor the window's serial reports a change here, so the semaphore alone must
    // trigger the new choice and the flush.
    this->OnWindow(0);
    EXPECT_EQ(this->ops()->PolyFillRect, cvnPolyFillRect);
    EXPECT_EQ(cvnCacheInfo[0].serialNumber, -1);
    cvnCacheInfo[0].serialNumber = 9;
    this->OnWindow(0);
    EXPECT_EQ(cvnCacheInfo[0].serialNumber, 9);
    // The vector is global and would otherwise carry its slot into later tests.
    cvnCacheInfo.clear();
}

TYPED_TEST(GCTest, CapStyleAloneGivesOrTakesTheSegments) {
    // The restriction is added after initialization but before the first window validation,
    // because it is applied when the GC is validated.
    cvnGCInfoRec.PolySegmentSolidFlags |= RESTRICT_NO_CAP_NOT_LAST;
    this->OnWindow(0xFFFFFF);
    EXPECT_EQ(this->ops()->PolySegment, cvnPolySegment2);
    // Starting from a butt cap, the routine is taken away, given back and taken away again, with
    // the cap style as the only change reported.
    for (int cap : {CapNotLast, CapButt, CapNotLast}) {
        this->gc.capStyle = static_cast<CARD8>(cap);
        this->OnWindow(GCCapStyle);
        EXPECT_EQ(this->ops()->PolySegment == cvnPolySegment2, cap != CapNotLast) << cap;
        // The restriction sits in the segment flags alone, so polylines keep their routine.
        EXPECT_EQ(this->ops()->Polylines, cvnPolyLine2);
    }
}

TYPED_TEST(GCTest, ClipOfSeveralBoxesLosesTheOneBoxRoutines) {
    // Only the line flags get the restriction, which is why segments stay accelerated at the end
    // of the test.
    cvnGCInfoRec.PolyLineSolidFlags |= RESTRICT_SINGLE_CLIP_RECT;
    this->OnWindow(0xFFFFFF);
    EXPECT_EQ(this->ops()->FillPolygon, cvnFillPolygonSolid1Rect);
    EXPECT_EQ(this->ops()->Polylines, cvnPolyLine2);
    this->SetWindowClip({Box{0, 0, 10, 10}, Box{20, 20, 30, 30}});
    this->OnWindow(0);
    EXPECT_NE(this->ops()->FillPolygon, cvnFillPolygonSolid1Rect);
    EXPECT_NE(this->ops()->Polylines, cvnPolyLine2);
    EXPECT_EQ(this->ops()->PolySegment, cvnPolySegment2);
}

TYPED_TEST(GCTest, OnlyTheBackgroundRerunsThePickersWithoutFreshBases) {
    Font font = TerminalFont();
    this->gc.font = &font;
    // With two boxes the one-box polygon routine is not eligible, so no picker overwrites the
    // marker planted below.
    this->SetWindowClip({Box{0, 0, 10, 10}, Box{20, 20, 30, 30}});
    this->OnWindow(0xFFFFFF);
    // Two marks in the private table. Copying the framebuffer's choices in again would replace
    // both, so their survival shows that a background change works on the table as it stands.
    this->ops()->FillPolygon = OtherPolygon;
    this->ops()->CopyArea = nullptr;
    this->OnWindow(GCBackground);
    EXPECT_EQ(this->ops()->FillPolygon, OtherPolygon);
    EXPECT_EQ(this->ops()->CopyArea, nullptr);
    EXPECT_EQ(this->ops()->PolyFillRect, cvnPolyFillRect);
    this->ops()->CopyArea = cvnCopyArea;
}

// Only the private table's size fails, once recycled blocks are used up.
bool FailOpsTable(unsigned long size) {
    return size == sizeof(GCOps);
}

TYPED_TEST(GCTest, NoMemoryForThePrivateTableKeepsTheFramebuffersChoiceForThatRound) {
    using T = TypeParam;
    using S = cfb::GCTables<T>;
    Font font = TerminalFont();
    this->gc.font = &font;
    // These static tables are shared between GCs. If the private copy fails, accelerated routines
    // must not be written into them instead, so their contents are compared byte for byte
    // afterwards.
    GCOps* const shared[] = {&S::TEOps1Rect, &S::NonTEOps1Rect, &S::TEOps, &S::NonTEOps};
    std::vector<GCOps> before;
    for (const GCOps* t : shared)
        before.push_back(*t);

    const auto savedHook = XallocFailureHook;
    // The hook must be in place before the loop below, which ends only when Xalloc returns null.
    // The loop drains blocks that could be reused without a new allocation.
    XallocFailureHook = FailOpsTable;
    std::vector<pointer> taken;
    while (pointer p = Xalloc(sizeof(GCOps)))
        taken.push_back(p);
    this->OnWindow(0xFFFFFF);
    // The drained blocks are held until validation is over; freeing them sooner would let it reuse
    // one and succeed.
    XallocFailureHook = savedHook;
    for (pointer p : taken)
        Xfree(p);

    EXPECT_EQ(this->ops()->devPrivate.val, 0);
    // The fixed-width font and the one-box clip select this table among the four shared ones.
    EXPECT_EQ(this->ops(), &S::TEOps1Rect);
    EXPECT_NE(this->ops()->PolyFillRect, cvnPolyFillRect);
    for (size_t i = 0; i < before.size(); i++)
        EXPECT_EQ(std::memcmp(shared[i], &before[i], sizeof(GCOps)), 0) << i;

    // The next round has memory and chooses.
    this->OnWindow(0);
    // That validation had an empty mask and an unchanged serial, so the layer itself has to notice
    // that the GC still lacks a private table.
    EXPECT_EQ(this->ops()->devPrivate.val, 2);
    EXPECT_EQ(this->ops()->PolyFillRect, cvnPolyFillRect);
    EXPECT_EQ(this->ops()->CopyPlane, cvnCopyPlane);
    this->gc.font = nullptr;
}

// The routines the engine's driver gives the layer to install.
std::set<const void*> Accelerated() {
    const GCInfoRec& g = cvnGCInfoRec;
    std::set<const void*> r;
    auto add = [&r](auto p) {
        if (p) r.insert(reinterpret_cast<const void*>(p));
    };
    // Each braced list needs a single pointer type for auto to deduce, hence a loop per signature.
    for (auto p : {g.PolyFillRectSolid, g.PolyFillRectTiled, g.PolyFillRectStippled,
                   g.PolyFillRectOpaqueStippled})
        add(p);
    for (auto p : {g.PolyGlyphBltNonTE, g.PolyGlyphBltTE, g.ImageGlyphBltNonTE, g.ImageGlyphBltTE})
        add(p);
    for (auto p :
         {g.FillSpansSolid, g.FillSpansTiled, g.FillSpansStippled, g.FillSpansOpaqueStippled})
        add(p);
    add(g.PolyFillArcSolid);
    add(g.FillPolygonSolid);
    add(g.PolyRectangleSolid);
    add(g.PolyLineSolid);
    add(g.PolyLineDashed);
    add(g.PolySegmentSolid);
    add(g.PolySegmentDashed);
    add(g.CopyArea);
    // These two are added by name, not read from a field of the record.
    add(&cvnWideLineSolid1Rect);
    add(&cvnCopyPlane);
    return r;
}

// Over many GC states a window's table differs from the colour
// framebuffer's choice (the same GC switched away) only where the driver's
// routine took the slot.  Text keeps a base of its own, the generic glyph
// routines where the framebuffer would write glyphs itself; without a font
// text is not chosen at all.
TYPED_TEST(GCTest, WindowSlotsAreTheFramebuffersUnlessAccelerated) {
    GC& gc = this->gc;
    Font font = TerminalFont();
    Pixmap* tile = this->screen.CreatePixmap(&this->screen, 8, 2, DepthOf<TypeParam>());
    gc.tile.pixmap = tile;
    gc.tileIsPixel = FALSE;
    const std::set<const void*> accel = Accelerated();
    const std::set<std::string> glyphs = {"ImageGlyphBlt", "PolyGlyphBlt"};
    const std::set<const void*> generic = {reinterpret_cast<const void*>(miImageGlyphBlt),
                                           reinterpret_cast<const void*>(miPolyGlyphBlt)};
    int accelerated = 0;
    // Walks 1280 states, the product of the choices taken below. Add a factor here for each new
    // pick, or part of the combinations is never reached.
    for (int state = 0; state < 5 * 4 * 2 * 2 * 2 * 2 * 2 * 2; state++) {
        int v = state;
        // Takes the lowest digit of a mixed-radix number and drops it. State 27 gives 27 % 5 = 2
        // (GXand), then 5 % 4 = 1 (tiled), then 1 % 2 = 1 (line width 2), and 0 for the remaining
        // picks.
        auto pick = [&v](int n) {
            const int r = v % n;
            v /= n;
            return r;
        };
        gc.alu = static_cast<CARD8>((const int[]){GXcopy, GXxor, GXand, GXset, GXinvert}[pick(5)]);
        gc.fillStyle = static_cast<unsigned>(pick(4));
        gc.lineWidth = static_cast<CARD16>(pick(2) * 2);
        gc.lineStyle = pick(2) ? LineOnOffDash : LineSolid;
        gc.planemask = pick(2) ? ~0u : 0x0fu;
        gc.fgPixel = pick(2) ? 1 : 0x123456;
        gc.font = pick(2) ? &font : nullptr;
        const bool twoBoxes = pick(2);
        this->SetWindowClip(twoBoxes ? std::vector<Box>{Box{0, 0, 10, 10}, Box{20, 20, 30, 30}}
                                     : std::vector<Box>{Box{0, 0, 96, 40}});
        // Created on the first pass, reused by the others and destroyed after the loop.
        if (!gc.stipple) gc.stipple = this->screen.CreatePixmap(&this->screen, 8, 8, 1);
        cvnVTSema = TRUE;
        this->OnWindow(0xFFFFFF);
        // Copied by value, because the validation below may rewrite the same table.
        const GCOps ours = *this->ops();
        // The same GC state validated while switched away gives the plain framebuffer choice to
        // compare with.
        cvnVTSema = FALSE;
        this->OnWindow(0xFFFFFF);
        const GCOps base = *this->ops();
        cvnVTSema = TRUE;
// The slot's name is also used as a string, so the two glyph slots can be skipped without a font
// and may hold the generic routines with one.
#define XC_SAME_OR_ACCELERATED(s)                                                                  \
    if (ours.s != base.s && (gc.font || !glyphs.count(#s))) {                                      \
        accelerated++;                                                                             \
        EXPECT_TRUE(accel.count(reinterpret_cast<const void*>(ours.s)) ||                          \
                    (glyphs.count(#s) && generic.count(reinterpret_cast<const void*>(ours.s))))    \
            << #s << " state " << state;                                                           \
    }
        XC_GC_SLOTS(XC_SAME_OR_ACCELERATED)
#undef XC_SAME_OR_ACCELERATED
    }
    // Guards against a run in which no slot ever differed and the check above never fired.
    EXPECT_GT(accelerated, 0);
    gc.font = nullptr;
    this->screen.DestroyPixmap(gc.stipple);
    gc.stipple = nullptr;
    gc.tileIsPixel = TRUE;
    this->screen.DestroyPixmap(tile);
}

// Without the driver's tiled spans a window takes the framebuffer's, which
// read the function itself: a change from copy to clear, which reduces to a
// copy too, must choose them again.
TYPED_TEST(GCTest, FrameBufferTiledSpansFollowTheFunction) {
    using T = TypeParam;
    GC& gc = this->gc;
    cvnGCInfoRec.FillSpansTiled = nullptr;
    // A row of the tile fills exactly one 32-bit word: 4 pixels at 8 bits, 2 at 16, 1 at 32. At 24
    // bits no whole number of pixels does, so the width is 2 and the unnatural-width routine is
    // expected.
    Pixmap* tile =
        this->screen.CreatePixmap(&this->screen, T::Bits == 24 ? 2 : 32 / T::Bits, 2, DepthOf<T>());
    gc.tile.pixmap = tile;
    gc.tileIsPixel = FALSE;
    gc.fillStyle = FillTiled;
    this->OnWindow(0xFFFFFF);
    // At 24 bits both names hold the same routine, so there the test shows only that the slot
    // keeps it.
    const auto copy = T::Bits == 24 ? &cfb::UnnaturalTileFS<T> : &cfb::Tile32FS<T, true>;
    const auto general = T::Bits == 24 ? &cfb::UnnaturalTileFS<T> : &cfb::Tile32FS<T, false>;
    EXPECT_EQ(this->ops()->FillSpans, copy);
    gc.alu = GXclear;
    this->OnWindow(GCFunction);
    EXPECT_EQ(this->ops()->FillSpans, general);
    gc.alu = GXcopy;
    this->OnWindow(GCFunction);
    EXPECT_EQ(this->ops()->FillSpans, copy);
    gc.tileIsPixel = TRUE;
    this->screen.DestroyPixmap(tile);
}

// At 24 bits an engine that wants equal colour bytes fills only greys.
class GCTest24 : public GCTest<cfb::Pix24> {};

TEST_F(GCTest24, GreyForegroundsOnly) {
    cvnGCInfoRec.PolyFillRectSolidFlags |= RESTRICT_EQUAL_RGB_BYTES;
    // Only 0x565656 has three equal colour bytes. The last value has a byte above the 24 colour
    // bits.
    for (CARD32 fg : {0x123456u, 0x565656u, 0x01020304u}) {
        gc.fgPixel = fg;
        OnWindow(GCForeground);
        EXPECT_EQ(ops()->PolyFillRect == cvnPolyFillRect, fg == 0x565656u) << fg;
    }
    // Validation trims the GC's own pixel to the depth: 0x01020304 loses its top byte.
    EXPECT_EQ(gc.fgPixel, 0x020304u);
}

} // namespace
