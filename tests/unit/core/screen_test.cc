// The screen record: field and slot order, the slots that may stay empty,
// freeing, pixmap padding and the pixmap private layout.
#include <cstddef>
#include <cstring>

#include "base/xalloc.h"
#include "core/gc/gc.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "core/window/window.h"
#include "render/miscreen.h"
#include "support/test_screen.h"

namespace {

// Fields and slot groups follow the record order.
static_assert(offsetof(Screen, myNum) < offsetof(Screen, id));
// These offsets pin the order of the record, so moving a field or slot across one of these borders
// stops the build.
static_assert(offsetof(Screen, rootDepth) < offsetof(Screen, allowedDepths));
static_assert(offsetof(Screen, rgf) < offsetof(Screen, GCperDepth));
static_assert(offsetof(Screen, devPrivate) < offsetof(Screen, numVisuals));
static_assert(offsetof(Screen, gcPrivates) < offsetof(Screen, CloseScreen));
static_assert(offsetof(Screen, SourceValidate) < offsetof(Screen, CreateWindow));
static_assert(offsetof(Screen, ResolveColor) < offsetof(Screen, RegionCreate));
static_assert(offsetof(Screen, SendGraphicsExpose) < offsetof(Screen, BlockHandler));
static_assert(offsetof(Screen, wakeupData) < offsetof(Screen, devPrivates));
static_assert(offsetof(Screen, devPrivates) < offsetof(Screen, CreateScreenResources));
static_assert(offsetof(Screen, ModifyPixmapHeader) < offsetof(Screen, pScratchPixmap));
static_assert(offsetof(Screen, pixmapPrivates) < offsetof(Screen, MarkWindow));
// Twelve slots mean eleven steps from the first to the last. FillAllSlots writes this run as an
// array, so a field put in between would be overwritten with a function address.
static_assert(offsetof(Screen, MarkWindow) + 11 * sizeof(void*) ==
                  offsetof(Screen, MarkUnrealizedWindow),
              "slots 72-83 are contiguous");
// The same check for the longest run: 69 slots, 68 steps.
static_assert(offsetof(Screen, CloseScreen) + 68 * sizeof(void*) == offsetof(Screen, WakeupHandler),
              "slots 1-69 are contiguous");
// sizeof does not evaluate its operand, so the null pointer is never read.
static_assert(sizeof(((Screen*)nullptr)->GCperDepth) / sizeof(GC*) == 9);

void Marker() {}

// Fills every procedure slot with a marker that is never called.
void FillAllSlots(Screen* s) {
    void (*marker)() = Marker;
    // The slots have many different function types, so the bytes of the pointer are copied rather
    // than assigned. This needs each run to be contiguous, as asserted above.
    auto fillRun = [&](void* first, int count) {
        for (int i = 0; i < count; i++)
            std::memcpy(static_cast<char*>(first) + i * sizeof marker, &marker, sizeof marker);
    };
    // Three separate runs, 69 + 2 + 12 = 83 slots. Record data such as devPrivates and
    // pixmapPrivates lies outside them and must keep its value.
    fillRun(&s->CloseScreen, 69);
    fillRun(&s->CreateScreenResources, 2);
    fillRun(&s->MarkWindow, 12);
}

TEST(ScreenRecord, SixSlotsMayStayEmpty) {
    Screen s{};
    EXPECT_FALSE(ScreenSlotsComplete(&s));
    FillAllSlots(&s);
    EXPECT_TRUE(ScreenSlotsComplete(&s));
    // The six are cleared one after another without refilling, so the check below has them all
    // empty at once.
    s.PointerNonInterestBox = nullptr;
    s.SourceValidate = nullptr;
    s.PostValidateTree = nullptr;
    s.ClipNotify = nullptr;
    s.ReparentWindow = nullptr;
    s.CreateScreenResources = nullptr;
    EXPECT_TRUE(ScreenSlotsComplete(&s));
    // The last slot of the last run, which shows that the check reaches the end of the record.
    s.MarkUnrealizedWindow = nullptr;
    EXPECT_FALSE(ScreenSlotsComplete(&s));
    // Refilling leaves BitmapToRegion as the single empty slot, so the result can't come from the
    // slots cleared before.
    FillAllSlots(&s);
    s.BitmapToRegion = nullptr;
    EXPECT_FALSE(ScreenSlotsComplete(&s));
}

TEST(ScreenRecord, FirstEmptySlotsAreNamed) {
    Screen s{};
    FillAllSlots(&s);
    EXPECT_EQ(FirstEmptyScreenSlot(&s), nullptr);
    s.BitmapToRegion = nullptr;
    EXPECT_STREQ(FirstEmptyScreenSlot(&s), "BitmapToRegion");

    GCFuncs funcs;
    GCOps ops;
    void (*marker)() = Marker;
    for (auto* table : {static_cast<void*>(&funcs), static_cast<void*>(&ops)}) {
        // The procedures fill each table from its start up to devPrivate, so that offset is the
        // number of bytes to write.
        std::size_t n =
            table == &funcs ? offsetof(GCFuncs, devPrivate) : offsetof(GCOps, devPrivate);
        for (std::size_t i = 0; i < n; i += sizeof marker)
            std::memcpy(static_cast<char*>(table) + i, &marker, sizeof marker);
    }
    GC gc{};
    // A GC without its tables is reported by the name of the missing table, before any slot is
    // looked up through it.
    EXPECT_STREQ(FirstEmptyGCSlot(&gc), "funcs");
    gc.funcs = &funcs;
    gc.ops = &ops;
    EXPECT_EQ(FirstEmptyGCSlot(&gc), nullptr);
    ops.PushPixels = nullptr;
    EXPECT_STREQ(FirstEmptyGCSlot(&gc), "PushPixels");
    // PushPixels is still empty here. CopyClip is named instead because funcs is searched before
    // ops.
    funcs.CopyClip = nullptr;
    EXPECT_STREQ(FirstEmptyGCSlot(&gc), "CopyClip");
}

// A screen as set up by the machine-independent layer and a framebuffer:
// everything but the optional slots is filled.
class ScreenSetUp : public tsupport::TestScreenFixture {};

TEST_F(ScreenSetUp, MiAndFramebufferTogetherFillTheRequiredSlots) {
    Screen* s = pScreen;
    // Markers go in first, then real functions over the slots that set-up may call; Marker has
    // another signature and must never run.
    FillAllSlots(s);
    s->CreatePixmap = tsupport::TestCreatePixmap;
    s->DestroyPixmap = tsupport::TestDestroyPixmap;
    s->CreateGC = tsupport::TestCreateGC;
    s->QueryBestSize = tsupport::TestQueryBestSize;
    // Each offset is the lowest bit of its mask: 0xff0000 starts at bit 16, 0xff00 at 8 and 0xff
    // at 0. The id 0x21 is passed again to miScreenInit as the root visual.
    Visual v{0x21, TrueColor, 8, 256, 24, 0xff0000, 0xff00, 0xff, 16, 8, 0};
    ASSERT_TRUE(miScreenInit(s, nullptr, 64, 64, 75, 75, 0, 8, 2, depths, 0x21, 1, &v, nullptr));
    EXPECT_TRUE(ScreenSlotsComplete(s));
    // Called through the slot, so miScreenInit must have replaced the marker there.
    ASSERT_TRUE(s->CreateScreenResources(s));
}

TEST(ScreenRecord, FreeScreenWithoutPrivatesFreesRecordAndArray) {
    // FreeScreen releases the record itself, so it has to come from the allocator and not from the
    // stack as in the tests above.
    auto* s = static_cast<Screen*>(Xcalloc(sizeof(Screen)));
    InitPrivateSizes(&s->windowPrivates, sizeof(Window));
    InitPrivateSizes(&s->gcPrivates, sizeof(GC));
    InitPrivateSizes(&s->pixmapPrivates, sizeof(Pixmap));
    s->devPrivates = XallocArray<DevUnion>(2);
    FreeScreen(s); // the leak checker sees anything left
}

TEST(ScreenRecord, FreeScreenFreesRegisteredSizes) {
    auto* s = static_cast<Screen*>(Xcalloc(sizeof(Screen)));
    InitPrivateSizes(&s->windowPrivates, sizeof(Window));
    InitPrivateSizes(&s->gcPrivates, sizeof(GC));
    InitPrivateSizes(&s->pixmapPrivates, sizeof(Pixmap));
    // Index 2 is registered without 0 and 1, so the size array has to cover the gap; FreeScreen
    // must release the array of each of the three lists.
    ASSERT_TRUE(AllocatePrivateSize(&s->windowPrivates, 2, 8));
    ASSERT_TRUE(AllocatePrivateSize(&s->gcPrivates, 0, 8));
    ASSERT_TRUE(AllocatePrivateSize(&s->pixmapPrivates, 1, 8));
    FreeScreen(s);
}

TEST(ScreenRecord, PixmapPrivateSizeStaysAMultipleOfFour) {
    PrivateSizes sizes;
    InitPrivateSizes(&sizes, sizeof(Pixmap));
    unsigned long before = sizes.totalSize;
    ASSERT_TRUE(AllocatePrivateSize(&sizes, 0, 1));
    // One pointer and one byte more, rounded up.
    EXPECT_GE(sizes.totalSize, before + sizeof(DevUnion) + 1);
    // With 8-byte pointers and a start of 80, one private byte needs 80 + 8 + 1 = 89, so the
    // smallest total that passes is 92.
    EXPECT_EQ(sizes.totalSize % 4, 0u);
    FreePrivateSizes(&sizes, sizeof(Pixmap));
}

// A row is width times bits per pixel, rounded up to the pad: 33 one-bit pixels take 64 bits, or 8
// bytes, and three 32-bit pixels with a 64-bit pad take 128 bits, or 16 bytes.
TEST(PixmapPadding, RowsFollowTheFormats) {
    struct Case {
        PixmapFormat format;
        int width;
        int bytes;
    } cases[] = {
        {{1, 1, 32}, 1, 4},   {{1, 1, 32}, 33, 8},  {{8, 8, 32}, 5, 8},
        {{8, 8, 8}, 5, 5},    {{16, 16, 32}, 3, 8}, {{24, 32, 32}, 3, 12},
        {{24, 24, 32}, 2, 8}, {{4, 4, 16}, 5, 4},   {{32, 32, 64}, 3, 16},
    };
    for (const Case& c : cases) {
        // The format must be set first, because PixmapBytePad is given just the depth. Depths 1, 8
        // and 24 occur more than once, so a later format must also replace the earlier one.
        ASSERT_TRUE(SetPixmapWidthPadding(c.format)) << int(c.format.depth);
        EXPECT_EQ(PixmapBytePad(c.width, c.format.depth), c.bytes)
            << int(c.format.depth) << "/" << int(c.format.bitsPerPixel) << " width " << c.width;
    }
    // Refused in turn: 12 bits per pixel, a 24-bit pad, a depth of 40 in 32-bit pixels, and a pad
    // narrower than the pixel.
    EXPECT_FALSE(SetPixmapWidthPadding({8, 12, 32}));
    EXPECT_FALSE(SetPixmapWidthPadding({8, 8, 24}));
    EXPECT_FALSE(SetPixmapWidthPadding({40, 32, 32}));
    EXPECT_FALSE(SetPixmapWidthPadding({16, 16, 8}));
}

} // namespace
