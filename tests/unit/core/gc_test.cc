// Graphics contexts: creation defaults, attribute changes in bit order with
// their errors, copies, dashes, clip rectangles, validation, the scratch
// pool and the default stipple and tile.
#include <cstring>
#include <vector>

#include "base/protocol.h"
#include "core/font/dixfonts.h"
#include "core/gc/gc.h"
#include "core/resource/dixutils.h"
#include "fontutil/font.h"
#include "support/test_screen.h"

using namespace tsupport;

namespace {

// Drives the GC functions against a test screen and checks the GC's fields, the reference counts
// of the objects it holds and the masks passed to the screen's hooks. Values for creation and
// change calls are listed from the lowest mask bit upwards, whatever order the mask names them in.
// The fixture's counters record hook calls and can make the next pixmap or GC creation fail. A new
// GC has every change bit set, so tests that look at stateChanges clear or overwrite it first.
// Scratch GC tests call CreateGCperDepth when they need the pool, which is tracked in the screen's
// rgf bits.
class GCTest : public TestScreenFixture {
  protected:
    // Starts status at -1 so that a creation which never sets it fails the check. The values must
    // follow the order of the mask's bits.
    GC* NewGC(Mask mask = 0, std::vector<CARD32> values = {}) {
        int status = -1;
        GC* pGC = CreateGC(Depth8Drawable(), mask, values.data(), &status);
        EXPECT_EQ(status, Success);
        return pGC;
    }
    Pixmap* NewPixmap(int w, int h, int depth) { return TestCreatePixmap(pScreen, w, h, depth); }
};

TEST_F(GCTest, CreateGCSetsTheProtocolDefaults) {
    GC* pGC = NewGC();
    ASSERT_NE(pGC, nullptr);
    EXPECT_EQ(pGC->pScreen, pScreen);
    EXPECT_EQ(pGC->depth, 8);
    EXPECT_EQ(pGC->alu, GXcopy);
    EXPECT_EQ(pGC->planemask, 0xffffffffu);
    EXPECT_EQ(pGC->fgPixel, 0u);
    EXPECT_EQ(pGC->bgPixel, 1u);
    EXPECT_EQ(pGC->lineWidth, 0);
    EXPECT_EQ(pGC->lineStyle, LineSolid);
    EXPECT_EQ(pGC->capStyle, CapButt);
    EXPECT_EQ(pGC->joinStyle, JoinMiter);
    EXPECT_EQ(pGC->fillStyle, FillSolid);
    EXPECT_EQ(pGC->fillRule, EvenOddRule);
    EXPECT_EQ(pGC->arcMode, ArcPieSlice);
    EXPECT_TRUE(pGC->tileIsPixel);
    EXPECT_EQ(pGC->tile.pixel, 0u);
    EXPECT_EQ(pGC->subWindowMode, ClipByChildren);
    EXPECT_TRUE(pGC->graphicsExposures);
    EXPECT_EQ(pGC->clientClipType, ClipNone);
    EXPECT_EQ(pGC->dash, DefaultDash);
    EXPECT_EQ(pGC->numInDashList, 2);
    // With all bits set, the first validation looks at every attribute.
    EXPECT_EQ(pGC->stateChanges, GCAllBits);
    // The change bit keeps this number from equalling that of a drawable, so a new GC always needs
    // validating.
    EXPECT_EQ(pGC->serialNumber, GC_CHANGE_SERIAL_BIT);
    EXPECT_EQ(pGC->funcs, &testFuncs);
    EXPECT_EQ(counters.createGCCalls, 1);
    FreeGC(pGC, 0);
}

TEST_F(GCTest, PrivatesFollowTheRecordInOneBlock) {
    GC* pGC = NewGC();
    auto* base = reinterpret_cast<char*>(pGC);
    auto* priv = static_cast<char*>(pGC->devPrivates[miGCPrivateIndex].ptr);
    // The private record must lie behind the GC and end within the screen's total size, which puts
    // both in a single allocation.
    EXPECT_GE(priv, base + sizeof(GC));
    EXPECT_LE(priv + sizeof(FbGCPrivate), base + pScreen->gcPrivates.totalSize);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(priv) % PrivateAlign, 0u);
    FreeGC(pGC, 0);
}

TEST_F(GCTest, FailingAttributeStopsTheLoopButEarlierOnesStay) {
    GC* pGC = NewGC();
    // In bit order: the function, then 5 as a line style that does not exist, then the cap style.
    CARD32 values[] = {GXxor, 5, CapRound};
    pGC->stateChanges = 0;
    EXPECT_EQ(ChangeGC(pGC, GCFunction | GCLineStyle | GCCapStyle, values), BadValue);
    EXPECT_EQ(clientErrorValue, 5u);
    EXPECT_EQ(pGC->alu, GXxor);
    EXPECT_EQ(pGC->lineStyle, LineSolid);
    EXPECT_EQ(pGC->capStyle, CapButt) << "attributes after the failing one are not looked at";
    // The attribute that failed is marked as changed along with the one before it, but the cap
    // style behind them is not.
    EXPECT_EQ(pGC->stateChanges, GCFunction | GCLineStyle);
    // The screen's hook gets the mask as requested, including the part that was not carried out.
    EXPECT_EQ(counters.lastChangeGCMask, GCFunction | GCLineStyle | GCCapStyle);
    EXPECT_TRUE(pGC->serialNumber & GC_CHANGE_SERIAL_BIT);
    FreeGC(pGC, 0);
}

TEST_F(GCTest, FunctionTakesTheLowByte) {
    GC* pGC = NewGC();
    // 0x106 keeps only 0x06, which is GXxor.
    CARD32 v = 0x106;
    EXPECT_EQ(ChangeGC(pGC, GCFunction, &v), Success);
    EXPECT_EQ(pGC->alu, GXxor);
    FreeGC(pGC, 0);
}

struct BadValueCase {
    const char* name;
    Mask bit;
    CARD32 value;
    // Can differ from the value sent, as some attributes are cut to a byte first: function 0x110
    // reports 0x10 and dashes 0x100 reports 0.
    XID errorValue;
};

TEST_F(GCTest, EveryRangedAttributeRefusesItsFirstBadValue) {
    const BadValueCase cases[] = {
        {"function", GCFunction, 0x110, 0x10},
        {"line-style", GCLineStyle, 3, 3},
        {"line-style whole word", GCLineStyle, 0x100, 0x100},
        {"cap-style", GCCapStyle, 4, 4},
        {"join-style", GCJoinStyle, 3, 3},
        {"fill-style", GCFillStyle, 4, 4},
        {"fill-rule", GCFillRule, 2, 2},
        {"subwindow-mode", GCSubwindowMode, 2, 2},
        {"graphics-exposures", GCGraphicsExposures, 2, 2},
        {"dashes", GCDashList, 0x100, 0},
        {"arc-mode", GCArcMode, 2, 2},
    };
    for (const BadValueCase& c : cases) {
        GC* pGC = NewGC();
        // An arbitrary start value, so an error value that was never written is noticed.
        clientErrorValue = 12345;
        EXPECT_EQ(ChangeGC(pGC, c.bit, &c.value), BadValue) << c.name;
        EXPECT_EQ(clientErrorValue, c.errorValue) << c.name;
        EXPECT_TRUE(pGC->stateChanges & c.bit) << c.name;
        FreeGC(pGC, 0);
    }
}

TEST_F(GCTest, UnknownBitReportsTheWholeMask) {
    GC* pGC = NewGC();
    // The second value belongs to the unknown bit, which still takes its place in the list.
    CARD32 values[] = {GXand, 0};
    EXPECT_EQ(ChangeGC(pGC, GCFunction | 0x800000, values), BadValue);
    // GCFunction is bit 1, so the reported mask is 0x800000 + 1.
    EXPECT_EQ(clientErrorValue, 0x800001u);
    EXPECT_EQ(pGC->alu, GXand);
    EXPECT_EQ(pGC->stateChanges & ~GCAllBits, 0u) << "no attribute, no change bit";
    FreeGC(pGC, 0);
}

TEST_F(GCTest, ObjectAttributesCheckIdDepthAndScreen) {
    Pixmap* p8 = NewPixmap(4, 4, 8);
    Pixmap* p1 = NewPixmap(4, 4, 1);
    XID id8 = PixmapResource(p8), id1 = PixmapResource(p1);
    // The id is reserved for the client but no resource is stored under it.
    XID unknown = FakeClientID(0);
    struct Case {
        const char* name;
        Mask bit;
        XID value;
        int error;
        bool checkValue;
    } cases[] = {
        {"tile unknown", GCTile, unknown, BadPixmap, true},
        {"tile of depth 1", GCTile, id1, BadMatch, false},
        {"stipple unknown", GCStipple, unknown, BadPixmap, true},
        {"stipple of depth 8", GCStipple, id8, BadMatch, false},
        {"font unknown", GCFont, unknown, BadFont, true},
        {"font that is a pixmap", GCFont, id8, BadFont, true},
        {"clip-mask unknown", GCClipMask, unknown, BadPixmap, true},
        {"clip-mask of depth 8", GCClipMask, id8, BadMatch, false},
    };
    for (const Case& c : cases) {
        GC* pGC = NewGC();
        clientErrorValue = 777;
        CARD32 v = c.value;
        EXPECT_EQ(ChangeGC(pGC, c.bit, &v), c.error) << c.name;
        // A wrong depth is a BadMatch, which leaves the error value alone; an id that fails the
        // lookup is reported.
        EXPECT_EQ(clientErrorValue, c.checkValue ? c.value : 777u) << c.name;
        // A refused object must not have gained a reference.
        EXPECT_EQ(p8->refcnt, 1) << c.name;
        EXPECT_EQ(p1->refcnt, 1) << c.name;
        FreeGC(pGC, 0);
    }
    // A pixmap of another screen is refused like one of another depth.
    Screen other = *pScreen;
    p1->drawable.pScreen = &other;
    GC* pGC = NewGC();
    CARD32 v = id1;
    EXPECT_EQ(ChangeGC(pGC, GCStipple, &v), BadMatch);
    // Put back before the pixmap is destroyed, because other is a local copy of the screen.
    p1->drawable.pScreen = pScreen;
    FreeGC(pGC, 0);
}

TEST_F(GCTest, TileAndStippleReferencesMoveWithChanges) {
    Pixmap* a = NewPixmap(2, 2, 8);
    Pixmap* b = NewPixmap(2, 2, 8);
    Pixmap* s = NewPixmap(2, 2, 1);
    XID ida = PixmapResource(a), idb = PixmapResource(b), ids = PixmapResource(s);
    GC* pGC = NewGC();
    CARD32 v[] = {ida, ids};
    EXPECT_EQ(ChangeGC(pGC, GCTile | GCStipple, v), Success);
    EXPECT_FALSE(pGC->tileIsPixel);
    EXPECT_EQ(pGC->tile.pixmap, a);
    // One reference belongs to the resource and one to the GC.
    EXPECT_EQ(a->refcnt, 2);
    EXPECT_EQ(s->refcnt, 2);
    CARD32 same = ida;
    EXPECT_EQ(ChangeGC(pGC, GCTile, &same), Success);
    EXPECT_EQ(a->refcnt, 2) << "setting the same tile keeps one reference";
    CARD32 other = idb;
    EXPECT_EQ(ChangeGC(pGC, GCTile, &other), Success);
    EXPECT_EQ(a->refcnt, 1);
    EXPECT_EQ(b->refcnt, 2);
    FreeGC(pGC, 0);
    EXPECT_EQ(b->refcnt, 1);
    EXPECT_EQ(s->refcnt, 1);
}

TEST_F(GCTest, FontReferencesMoveWithChangesAndFree) {
    // These fonts live on the stack, so only their counts may change and nothing may ever free
    // them.
    Font f1{}, f2{};
    f1.refcnt = f2.refcnt = 1;
    XID id1 = FakeClientID(0), id2 = FakeClientID(0);
    ASSERT_TRUE(AddResource(id1, RT_FONT, &f1));
    ASSERT_TRUE(AddResource(id2, RT_FONT, &f2));
    defaultFont = &f1;
    GC* pGC = NewGC();
    EXPECT_EQ(f1.refcnt, 2) << "new GCs hold the default font";
    CARD32 v = id2;
    EXPECT_EQ(ChangeGC(pGC, GCFont, &v), Success);
    EXPECT_EQ(f1.refcnt, 1);
    EXPECT_EQ(f2.refcnt, 2);
    FreeGC(pGC, 0);
    EXPECT_EQ(f2.refcnt, 1);
    // The global must not go on pointing at f1 once the test returns.
    defaultFont = nullptr;
    // Naming RT_FONT skips that type's delete function, which must not run on a stack object.
    FreeResource(id1, RT_FONT);
    FreeResource(id2, RT_FONT);
}

TEST_F(GCTest, ForegroundOfAGCWithoutTileBecomesTheTilePixel) {
    counters.bestWidth = 3;
    counters.bestHeight = 2;
    // The foreground has the lower bit, so 7 is in place when the tiled fill style needs a real
    // tile. The pixmap is then made in the best size, 3 by 2, and filled with 7.
    GC* pGC = NewGC(GCForeground | GCFillStyle, {7, FillTiled});
    ASSERT_NE(pGC, nullptr);
    ASSERT_FALSE(pGC->tileIsPixel);
    Pixmap* tile = pGC->tile.pixmap;
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->drawable.width, 3);
    EXPECT_EQ(tile->drawable.height, 2);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++)
            EXPECT_EQ(PixelAt(tile, x, y), 7u);
    EXPECT_EQ(pGC->fillStyle, FillTiled);
    FreeGC(pGC, 0);
}

TEST_F(GCTest, TiledFillWithoutMemoryFallsBackToSolid) {
    GC* pGC = NewGC();
    counters.failCreatePixmap = true;
    CARD32 v = FillTiled;
    EXPECT_EQ(ChangeGC(pGC, GCFillStyle, &v), BadAlloc);
    // A tiled style without a tile pixmap would be inconsistent, so the fill style is solid after
    // the failed change.
    EXPECT_EQ(pGC->fillStyle, FillSolid);
    EXPECT_TRUE(pGC->tileIsPixel);
    FreeGC(pGC, 0);
}

TEST_F(GCTest, FailedCreateLeavesNothingBehind) {
    Pixmap* p = NewPixmap(2, 2, 8);
    XID id = PixmapResource(p);
    int status = 0;
    // Tile taken, then a bad line style: the reference must be given back.
    CARD32 values[] = {id, 9};
    EXPECT_EQ(CreateGC(Depth8Drawable(), GCTile | GCLineStyle, values, &status), nullptr);
    EXPECT_EQ(status, BadValue);
    EXPECT_EQ(p->refcnt, 1);
    // A bad function before the foreground: no tile pixmap to release.
    CARD32 bad[] = {99, 3};
    EXPECT_EQ(CreateGC(Depth8Drawable(), GCFunction | GCForeground, bad, &status), nullptr);
    EXPECT_EQ(status, BadValue);
    // Without attributes that could be wrong, the only failure left is the screen's own hook,
    // which comes out as BadAlloc.
    counters.failCreateGC = true;
    EXPECT_EQ(CreateGC(Depth8Drawable(), 0, nullptr, &status), nullptr);
    EXPECT_EQ(status, BadAlloc);
}

TEST_F(GCTest, DashValueFourRestoresTheSharedList) {
    GC* pGC = NewGC();
    // One value stands for a dash and a gap of the same length, so the GC gets its own list of 9
    // and 9.
    CARD32 v = 9;
    EXPECT_EQ(ChangeGC(pGC, GCDashList, &v), Success);
    ASSERT_NE(pGC->dash, DefaultDash);
    EXPECT_EQ(pGC->dash[0], 9);
    EXPECT_EQ(pGC->dash[1], 9);
    v = 4;
    EXPECT_EQ(ChangeGC(pGC, GCDashList, &v), Success);
    EXPECT_EQ(pGC->dash, DefaultDash);
    EXPECT_EQ(pGC->numInDashList, 2);
    FreeGC(pGC, 0);
    // The shared list serves all GCs with default dashes and must not have been written through
    // this one.
    EXPECT_EQ(DefaultDash[0], 4);
}

TEST_F(GCTest, SetDashesDoublesOddListsAndRefusesZeros) {
    GC* pGC = NewGC();
    const CARD8 odd[] = {1, 2, 3};
    pGC->stateChanges = 0;
    // An odd list is repeated once to pair dashes with gaps: 1 2 3 becomes 1 2 3 1 2 3.
    EXPECT_EQ(SetDashes(pGC, 5, 3, odd), Success);
    ASSERT_EQ(pGC->numInDashList, 6);
    const CARD8 expect[] = {1, 2, 3, 1, 2, 3};
    EXPECT_EQ(std::memcmp(pGC->dash, expect, 6), 0);
    EXPECT_EQ(pGC->dashOffset, 5);
    EXPECT_EQ(counters.lastChangeGCMask, GCDashOffset | GCDashList);
    EXPECT_EQ(SetDashes(pGC, 5, 3, odd), Success);
    EXPECT_EQ(counters.lastChangeGCMask, GCDashList) << "an unchanged offset is not marked";

    const CARD8 zero[] = {3, 0};
    // Set to something other than 0, so the zero reported for the bad dash is known to be written.
    clientErrorValue = 1;
    EXPECT_EQ(SetDashes(pGC, 9, 2, zero), BadValue);
    EXPECT_EQ(clientErrorValue, 0u);
    EXPECT_EQ(pGC->numInDashList, 6) << "a refused list changes nothing";
    EXPECT_EQ(pGC->dashOffset, 5);
    // An empty list or one too long to count are refused too.
    EXPECT_EQ(SetDashes(pGC, 0, 0, odd), BadValue);
    // An odd length that doubling would take to 80002 entries, more than a 16-bit count can hold.
    std::vector<CARD8> longList(40001, 1);
    EXPECT_EQ(SetDashes(pGC, 0, 40001, longList.data()), BadAlloc);
    EXPECT_EQ(pGC->numInDashList, 6);
    FreeGC(pGC, 0);
}

TEST(VerifyRectOrder, EachOrderingChecksItsNeighbours) {
    using R = Rectangle;
    // Expects the matching clip type for a list in the promised order and -1 otherwise. In the
    // wide case the first rectangle ends at -32768 + 65535 = 32767, beyond the next one's start at
    // 32000; a sum cut to 16 bits would get such edges wrong.
    struct Case {
        const char* name;
        std::vector<R> rects;
        int ordering;
        int expect;
    } cases[] = {
        {"unsorted anything", {{5, 5, 1, 1}, {0, 0, 1, 1}}, Unsorted, ClipUnsorted},
        {"y-sorted", {{5, 0, 1, 1}, {0, 0, 1, 1}, {0, 3, 1, 1}}, YSorted, ClipYSorted},
        {"y-sorted going up", {{0, 3, 1, 1}, {0, 2, 1, 1}}, YSorted, -1},
        {"yx-sorted", {{0, 0, 1, 1}, {4, 0, 1, 1}, {0, 1, 1, 1}}, YXSorted, ClipYXSorted},
        {"yx-sorted x back", {{4, 0, 1, 1}, {0, 0, 1, 1}}, YXSorted, -1},
        {"banded", {{0, 0, 10, 5}, {20, 0, 5, 5}, {0, 5, 1, 1}}, YXBanded, ClipYXBanded},
        {"banded overlap in band", {{0, 0, 10, 5}, {5, 0, 5, 5}}, YXBanded, -1},
        {"banded unequal height", {{0, 0, 10, 5}, {20, 0, 5, 6}}, YXBanded, -1},
        {"banded next band too high", {{0, 0, 10, 5}, {0, 4, 5, 5}}, YXBanded, -1},
        {"banded wide rectangle", {{-32768, 0, 65535, 5}, {32000, 0, 5, 5}}, YXBanded, -1},
        {"unknown ordering", {{0, 0, 1, 1}}, 4, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VerifyRectOrder(static_cast<int>(c.rects.size()), c.rects.data(), c.ordering),
                  c.expect)
            << c.name;
}

TEST_F(GCTest, SetClipRectsMakesARegionClip) {
    GC* pGC = NewGC();
    // The y values go from 5 back to 0, which breaks the promised order. The request is refused
    // before the origin or the clip is touched.
    Rectangle bad[] = {{0, 5, 2, 2}, {0, 0, 2, 2}};
    EXPECT_EQ(SetClipRects(pGC, 1, 2, 2, bad, YSorted), BadMatch);
    EXPECT_EQ(pGC->clientClipType, ClipNone);
    EXPECT_EQ(pGC->clipOrg.x, 0);

    Rectangle rects[] = {{0, 0, 4, 2}, {8, 0, 2, 2}, {0, 2, 1, 1}};
    EXPECT_EQ(SetClipRects(pGC, 3, 4, 3, rects, YXBanded), Success);
    EXPECT_EQ(pGC->clientClipType, ClipRegion);
    EXPECT_EQ(pGC->clipOrg.x, 3);
    EXPECT_EQ(pGC->clipOrg.y, 4);
    EXPECT_EQ(counters.lastChangeGCMask, GCClipXOrigin | GCClipYOrigin | GCClipMask);
    auto* r = static_cast<Region*>(pGC->clientClip);
    EXPECT_EQ(RegionNumRects(r), 3);
    // The edge is 8 + 2 = 10 and not 13: the region stays relative to the clip origin instead of
    // being moved by it.
    EXPECT_EQ(r->extents.x2, 10);
    EXPECT_EQ(r->extents.y2, 3);
    // No rectangles: a clip through which nothing is drawn.
    EXPECT_EQ(SetClipRects(pGC, 0, 0, 0, nullptr, Unsorted), Success);
    EXPECT_EQ(pGC->clientClipType, ClipRegion);
    EXPECT_TRUE(RegionNil(static_cast<Region*>(pGC->clientClip)));
    FreeGC(pGC, 0);
}

TEST_F(GCTest, ClipMaskPixmapBecomesARegionAndNoneRemovesIt) {
    Pixmap* bits = NewPixmap(4, 4, 1);
    SetPixel(bits, 0, 0, 1);
    SetPixel(bits, 1, 1, 1);
    XID id = PixmapResource(bits);
    GC* pGC = NewGC();
    CARD32 v = id;
    EXPECT_EQ(ChangeGC(pGC, GCClipMask, &v), Success);
    EXPECT_EQ(pGC->clientClipType, ClipRegion);
    // The two set pixels touch only at a corner, so they cannot be joined into one rectangle.
    EXPECT_EQ(RegionNumRects(static_cast<Region*>(pGC->clientClip)), 2);
    EXPECT_EQ(bits->refcnt, 1) << "the clip's reference is dropped once it is a region";
    v = None;
    EXPECT_EQ(ChangeGC(pGC, GCClipMask, &v), Success);
    EXPECT_EQ(pGC->clientClipType, ClipNone);
    EXPECT_EQ(pGC->clientClip, nullptr);
    FreeGC(pGC, 0);
}

TEST_F(GCTest, PointerValuesRefuseNullObjectsButNullClipMeansNone) {
    GC* pGC = NewGC();
    ChangeGCVal v;
    v.ptr = nullptr;
    // TRUE says that objects are given as pointers instead of ids, so a null one is refused with
    // the error an unknown id would bring.
    EXPECT_EQ(DoChangeGC(pGC, GCTile, &v, TRUE), BadPixmap);
    EXPECT_EQ(DoChangeGC(pGC, GCStipple, &v, TRUE), BadPixmap);
    EXPECT_EQ(DoChangeGC(pGC, GCFont, &v, TRUE), BadFont);
    EXPECT_EQ(DoChangeGC(pGC, GCClipMask, &v, TRUE), Success);
    EXPECT_EQ(pGC->clientClipType, ClipNone);
    Pixmap* p = NewPixmap(2, 2, 8);
    // The two kinds can be mixed in one call: plain numbers go in val and objects in ptr.
    ChangeGCVal vals[2];
    vals[0].val = GXor;
    vals[1].ptr = p;
    EXPECT_EQ(DoChangeGC(pGC, GCFunction | GCTile, vals, TRUE), Success);
    EXPECT_EQ(pGC->alu, GXor);
    EXPECT_EQ(pGC->tile.pixmap, p);
    EXPECT_EQ(p->refcnt, 2);
    FreeGC(pGC, 0);
    // This pixmap was never made a resource, so the test has to destroy its own reference.
    TestDestroyPixmap(p);
}

TEST_F(GCTest, ChangeWithAClientLooksUpForThatClient) {
    Pixmap* p = NewPixmap(2, 2, 8);
    XID id = PixmapResource(p);
    GC* pGC = NewGC();
    CARD32 v = id;
    EXPECT_EQ(dixChangeGC(serverClient, pGC, GCTile, &v, nullptr), Success);
    EXPECT_EQ(pGC->tile.pixmap, p);
    FreeGC(pGC, 0);
}

TEST_F(GCTest, CopyGCCopiesOnlyTheMaskedAttributes) {
    // The values follow the bits: function, line width, cap style and dash offset. The last two
    // are set only to show that they are not copied.
    GC* src = NewGC(GCFunction | GCLineWidth | GCCapStyle | GCDashOffset, {GXxor, 5, CapRound, 3});
    GC* dst = NewGC();
    dst->stateChanges = 0;
    EXPECT_EQ(CopyGC(src, dst, GCFunction | GCLineWidth), Success);
    EXPECT_EQ(dst->alu, GXxor);
    EXPECT_EQ(dst->lineWidth, 5);
    EXPECT_EQ(dst->capStyle, CapButt);
    EXPECT_EQ(dst->dashOffset, 0);
    EXPECT_EQ(dst->stateChanges, GCFunction | GCLineWidth);
    EXPECT_EQ(counters.lastCopyGCMask, GCFunction | GCLineWidth);
    EXPECT_TRUE(dst->serialNumber & GC_CHANGE_SERIAL_BIT);
    FreeGC(src, 0);
    FreeGC(dst, 0);
}

TEST_F(GCTest, CopyGCOntoItselfDoesNothing) {
    GC* pGC = NewGC();
    pGC->serialNumber = 5;
    pGC->stateChanges = 0;
    // The unknown bit is not reported either, because nothing is looked at when source and
    // destination are the same.
    EXPECT_EQ(CopyGC(pGC, pGC, GCAllBits | 0x800000), Success);
    EXPECT_EQ(counters.copyGCCalls, 0);
    EXPECT_EQ(pGC->serialNumber, 5u);
    EXPECT_EQ(pGC->stateChanges, 0u);
    FreeGC(pGC, 0);
}

TEST_F(GCTest, CopyGCDashesAreIndependentCopies) {
    GC* src = NewGC();
    GC* dst = NewGC();
    const CARD8 d[] = {2, 6};
    ASSERT_EQ(SetDashes(src, 0, 2, d), Success);
    EXPECT_EQ(CopyGC(src, dst, GCDashList), Success);
    ASSERT_NE(dst->dash, src->dash);
    EXPECT_EQ(dst->numInDashList, 2);
    EXPECT_EQ(dst->dash[1], 6);
    FreeGC(src, 0);
    // Reading the dashes after the source is freed shows that the list was copied and not shared.
    EXPECT_EQ(dst->dash[1], 6);
    // A source with the shared list gives the destination the shared list.
    GC* plain = NewGC();
    EXPECT_EQ(CopyGC(plain, dst, GCDashList), Success);
    EXPECT_EQ(dst->dash, DefaultDash);
    FreeGC(plain, 0);
    FreeGC(dst, 0);
}

TEST_F(GCTest, CopyGCGoesOnAfterAnUnknownBit) {
    GC* src = NewGC(GCFunction | GCArcMode, {GXnand, ArcChord});
    GC* dst = NewGC();
    EXPECT_EQ(CopyGC(src, dst, GCFunction | GCArcMode | 0x1000000), BadValue);
    // The error value is the whole mask again, and the known attributes are copied all the same.
    EXPECT_EQ(clientErrorValue, GCFunction | GCArcMode | 0x1000000u);
    EXPECT_EQ(dst->alu, GXnand);
    EXPECT_EQ(dst->arcMode, ArcChord);
    FreeGC(src, 0);
    FreeGC(dst, 0);
}

TEST_F(GCTest, CopyGCMovesTileStippleAndClipReferences) {
    Pixmap* tile = NewPixmap(2, 2, 8);
    Pixmap* stip = NewPixmap(2, 2, 1);
    XID tid = PixmapResource(tile), sid = PixmapResource(stip);
    GC* src = NewGC(GCTile | GCStipple, {tid, sid});
    Rectangle r = {1, 1, 2, 2};
    ASSERT_EQ(SetClipRects(src, 0, 0, 1, &r, Unsorted), Success);
    GC* dst = NewGC();
    EXPECT_EQ(CopyGC(src, dst, GCTile | GCStipple | GCClipMask), Success);
    // Held by the resource, the source and the destination.
    EXPECT_EQ(tile->refcnt, 3);
    EXPECT_EQ(stip->refcnt, 3);
    ASSERT_EQ(dst->clientClipType, ClipRegion);
    // Pixmaps are shared by counting, but the clip region is duplicated, so each GC can free its
    // own.
    EXPECT_NE(dst->clientClip, src->clientClip);
    FreeGC(src, 0);
    EXPECT_EQ(static_cast<Region*>(dst->clientClip)->extents.x2, 3)
        << "the copy outlives its source";
    FreeGC(dst, 0);
    EXPECT_EQ(tile->refcnt, 1);
    EXPECT_EQ(stip->refcnt, 1);
}

TEST_F(GCTest, ValidationFollowsTheDrawableSerialNumber) {
    GC* pGC = NewGC();
    Drawable* d = Depth8Drawable();
    EXPECT_TRUE(GCNeedsValidation(pGC, d));
    ValidateGC(d, pGC);
    EXPECT_EQ(counters.lastValidateChanges, GCAllBits);
    EXPECT_EQ(counters.lastValidated, d);
    // Validation clears the changes, so the next one sees only what happened since.
    EXPECT_EQ(pGC->stateChanges, 0u);
    EXPECT_FALSE(GCNeedsValidation(pGC, d));
    // A new number on the drawable alone breaks the match, without any change to the GC.
    d->serialNumber = NextSerialNumber();
    EXPECT_TRUE(GCNeedsValidation(pGC, d)) << "a geometry change asks for validation again";
    ValidateGC(d, pGC);
    CARD32 v = 3;
    ChangeGC(pGC, GCLineWidth, &v);
    EXPECT_TRUE(GCNeedsValidation(pGC, d)) << "a changed GC never matches a drawable";
    ValidateGC(d, pGC);
    EXPECT_EQ(counters.lastValidateChanges, GCLineWidth);
    FreeGC(pGC, 0);
}

TEST(SerialNumbers, RestartAtOneAboveTheLimit) {
    // Sets the global counter just below its limit. It then wraps to 1 and skips 0, the number a
    // reset scratch GC carries.
    globalSerialNumber = MaxSerialNumber - 1;
    EXPECT_EQ(NextSerialNumber(), MaxSerialNumber);
    EXPECT_EQ(NextSerialNumber(), 1u);
}

TEST_F(GCTest, SetGCMaskMarksOnlyNewBits) {
    GC* pGC = NewGC();
    pGC->stateChanges = GCFunction;
    pGC->serialNumber = 7;
    // The third argument replaces the state of the bits selected by the second. GCFunction was
    // already set, so nothing is new and the serial number stays.
    SetGCMask(pGC, GCFunction | GCPlaneMask, GCFunction);
    EXPECT_EQ(pGC->stateChanges, GCFunction);
    EXPECT_EQ(pGC->serialNumber, 7u);
    // Now the function bit is cleared and the plane mask bit is new, which marks the serial number
    // as changed.
    SetGCMask(pGC, GCFunction | GCPlaneMask, GCPlaneMask);
    EXPECT_EQ(pGC->stateChanges, GCPlaneMask);
    EXPECT_TRUE(pGC->serialNumber & GC_CHANGE_SERIAL_BIT);
    FreeGC(pGC, 0);
}

TEST_F(GCTest, ScratchPoolHandsOutEachDepthEntryThenNewOnes) {
    // Depth 1 has two entries: pool index 0 and the depth list's first.
    ASSERT_TRUE(CreateGCperDepth(0));
    GC* a = GetScratchGC(1, pScreen);
    GC* b = GetScratchGC(1, pScreen);
    // Both entries of depth 1 are lent out, so the third request gets a GC made for it.
    GC* c = GetScratchGC(1, pScreen);
    EXPECT_EQ(a, pScreen->GCperDepth[0]);
    EXPECT_EQ(b, pScreen->GCperDepth[1]);
    for (GC* pool : pScreen->GCperDepth)
        EXPECT_NE(c, pool);
    EXPECT_FALSE(c->graphicsExposures);
    // Pool entry i has bit i + 1, set while it is lent out: entries 0 and 1 give 2 + 4 = 6. The GC
    // outside the pool has no bit.
    EXPECT_EQ(pScreen->rgf, 0x6u);
    FreeScratchGC(c); // not in the pool: freed (the leak checker sees it)
    FreeScratchGC(a);
    EXPECT_EQ(pScreen->rgf, 0x4u);
    EXPECT_EQ(GetScratchGC(1, pScreen), a) << "a returned entry is handed out again";
    FreeScratchGC(a);
    FreeScratchGC(b);
    GC* g8 = GetScratchGC(8, pScreen);
    EXPECT_EQ(g8, pScreen->GCperDepth[2]);
    FreeScratchGC(g8);
    EXPECT_EQ(pScreen->rgf, 0u);
}

TEST_F(GCTest, ScratchGCsComeBackReset) {
    ASSERT_TRUE(CreateGCperDepth(0));
    GC* g = GetScratchGC(8, pScreen);
    // Every value differs from what a scratch GC starts with, so anything the reset forgets shows
    // up below.
    CARD32 v[] = {GXxor, 9, 4, FillStippled, IncludeInferiors, 1};
    ASSERT_EQ(ChangeGC(g,
                       GCFunction | GCForeground | GCLineWidth | GCFillStyle | GCSubwindowMode |
                           GCGraphicsExposures,
                       v),
              Success);
    Rectangle r = {0, 0, 1, 1};
    ASSERT_EQ(SetClipRects(g, 2, 2, 1, &r, Unsorted), Success);
    FreeScratchGC(g);
    GC* again = GetScratchGC(8, pScreen);
    // The same entry has to come back, otherwise the checks would look at a fresh GC and prove
    // nothing.
    ASSERT_EQ(again, g);
    EXPECT_EQ(g->alu, GXcopy);
    EXPECT_EQ(g->fgPixel, 0u);
    EXPECT_EQ(g->lineWidth, 0);
    EXPECT_EQ(g->fillStyle, FillSolid);
    EXPECT_EQ(g->subWindowMode, ClipByChildren);
    // Scratch GCs differ from ordinary new ones here and in the arc mode, where CreateGC gives
    // exposures on and pie slices.
    EXPECT_FALSE(g->graphicsExposures);
    EXPECT_EQ(g->arcMode, ArcChord);
    EXPECT_EQ(g->clientClipType, ClipNone);
    EXPECT_EQ(g->clipOrg.x, 0);
    EXPECT_EQ(g->serialNumber, 0u);
    EXPECT_EQ(g->stateChanges, GCAllBits);
    FreeScratchGC(g);
}

TEST_F(GCTest, NoPoolUntilCreateGCperDepthAndNoneAfterFree) {
    GC* g = GetScratchGC(8, pScreen);
    ASSERT_NE(g, nullptr);
    FreeScratchGC(g); // a non-pool GC is freed
    ASSERT_TRUE(CreateGCperDepth(0));
    FreeGCperDepth(0);
    // All bits set makes every entry look lent out, so no lookup can hand out a freed pool GC.
    EXPECT_EQ(pScreen->rgf, ~0u);
    for (GC* pool : pScreen->GCperDepth)
        EXPECT_EQ(pool, nullptr);
}

TEST_F(GCTest, CreateGCperDepthFreesWhatItMadeOnFailure) {
    int calls = 0;
    // The hook is a plain function pointer, so the lambda cannot capture and reaches the counter
    // through this static.
    static int* callsp;
    callsp = &calls;
    pScreen->CreateGC = [](GC* pGC) -> Bool {
        // The pool needs three GCs, the extra one for depth 1 and one for each of the two depths.
        // Failing the third leaves two that must be freed.
        if (++*callsp == 3) return FALSE;
        return TestCreateGC(pGC);
    };
    EXPECT_FALSE(CreateGCperDepth(0));
    for (GC* pool : pScreen->GCperDepth)
        EXPECT_EQ(pool, nullptr);
    EXPECT_EQ(pScreen->rgf, ~0u);
}

TEST_F(GCTest, MoreDepthsThanPoolEntriesAreRefused) {
    Depth many[9]{};
    for (int i = 0; i < 9; i++)
        many[i].depth = static_cast<CARD8>(i + 1);
    pScreen->allowedDepths = many;
    pScreen->numDepths = 9;
    EXPECT_FALSE(CreateGCperDepth(0));
    // The number of depths is checked before any GC is made, so there is nothing to undo.
    EXPECT_EQ(counters.createGCCalls, 0);
    // The list of nine is local to this test, so the screen gets the fixture's depths back before
    // it is torn down.
    pScreen->allowedDepths = depths;
    pScreen->numDepths = 2;
}

TEST_F(GCTest, DefaultStippleIsAllOnesAndNewGCsHoldIt) {
    // With a pool in place, the GC used to fill the stipple is borrowed from it, and the rgf check
    // below can tell that it was returned.
    ASSERT_TRUE(CreateGCperDepth(0));
    counters.bestWidth = 8;
    counters.bestHeight = 4;
    ASSERT_TRUE(CreateDefaultStipple(0));
    Pixmap* s = pScreen->defaultStipple;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->drawable.depth, 1);
    EXPECT_EQ(s->drawable.width, 8);
    EXPECT_EQ(s->drawable.height, 4);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 8; x++)
            EXPECT_EQ(PixelAt(s, x, y), 1u);
    EXPECT_EQ(pScreen->rgf, 0u) << "the scratch GC went back";
    GC* pGC = NewGC();
    EXPECT_EQ(pGC->stipple, s);
    // One reference for the screen and one for the new GC, which gives its own back when freed.
    EXPECT_EQ(s->refcnt, 2);
    FreeGC(pGC, 0);
    EXPECT_EQ(s->refcnt, 1);
}

TEST_F(GCTest, DefaultStippleFailsCleanly) {
    counters.failCreatePixmap = true;
    EXPECT_FALSE(CreateDefaultStipple(0));
    counters.failCreatePixmap = false;
    // No pool exists here, so a scratch GC would have to be created, and that now fails after the
    // pixmap was already made.
    counters.failCreateGC = true; // no scratch GC: the pixmap goes back
    EXPECT_FALSE(CreateDefaultStipple(0));
    EXPECT_EQ(pScreen->defaultStipple, nullptr);
    EXPECT_EQ(counters.livePixmaps, 0);
}

} // namespace
