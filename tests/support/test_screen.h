// A screen for tests with the memory screen's procedures: pixmaps in plain
// memory (one bit per pixel at depth 1, 32-bit words at depth 8), GCs with
// the memory screen's funcs and ops.  What tests add are wrappers that
// count the calls the core makes into the screen and that can be told to
// fail.
#pragma once

#include <gtest/gtest.h>

#include "base/xalloc.h"
#include "core/dispatch/dispatch.h"
#include "core/gc/gc.h"
#include "core/resource/resource.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "core/window/window.h"
#include "hw/corvane/memscreen/cvnMemScreen.h"
#include "region/regionstr.h"
#include "render/migc.h"
#include "support/mem_screen.h"
#include "unit/core/core_fixture.h"

namespace tsupport {

struct Counters {
    int livePixmaps = 0;
    int validations = 0;
    Mask lastValidateChanges = 0;
    Drawable* lastValidated = nullptr;
    int changeGCCalls = 0;
    Mask lastChangeGCMask = 0;
    int copyGCCalls = 0;
    Mask lastCopyGCMask = 0;
    int createGCCalls = 0;
    bool failCreateGC = false;
    bool failCreatePixmap = false;
    unsigned short bestWidth = 0, bestHeight = 0; // 0: keep what was asked
    int realizedCursors = 0;                      // RealizeCursor minus UnrealizeCursor calls
    bool failRealizeCursor = false;
};
inline Counters counters;

// The memory screen's procedures, for the wrappers to call through.
inline const Screen& MemScreenProcs() {
    static const Screen procs = [] {
        Screen s{};
        cvnMemScreenProcs(&s);
        return s;
    }();
    return procs;
}
struct GCProcs {
    GCFuncs funcs;
    GCOps ops;
};
inline const GCProcs& MemGCProcs() {
    static const GCProcs procs = [] {
        GCProcs p{};
        cvnMemGCProcs(&p.funcs, &p.ops);
        return p;
    }();
    return procs;
}

inline CARD32 PixelAt(Pixmap* p, int x, int y) {
    return cvnMemGetPixel(p, x, y);
}
inline void SetPixel(Pixmap* p, int x, int y, CARD32 pixel) {
    cvnMemPutPixel(p, x, y, pixel);
}

inline Pixmap* TestCreatePixmap(Screen* pScreen, int w, int h, int depth) {
    if (counters.failCreatePixmap) return nullptr;
    Pixmap* p = cvnMemCreatePixmap(pScreen, w, h, depth);
    if (p) counters.livePixmaps++;
    return p;
}

inline Bool TestDestroyPixmap(Pixmap* p) {
    if (p->refcnt == 1) counters.livePixmaps--;
    return cvnMemDestroyPixmap(p);
}

inline void TestQueryBestSize(int cls, unsigned short* w, unsigned short* h, Screen* pScreen) {
    MemScreenProcs().QueryBestSize(cls, w, h, pScreen);
    if (counters.bestWidth) *w = counters.bestWidth;
    if (counters.bestHeight) *h = counters.bestHeight;
}

inline void TestValidateGC(GC* pGC, Mask changes, Drawable* pDraw) {
    counters.validations++;
    counters.lastValidateChanges = changes;
    counters.lastValidated = pDraw;
    MemGCProcs().funcs.ValidateGC(pGC, changes, pDraw);
}
inline void TestChangeGC(GC* pGC, Mask mask) {
    counters.changeGCCalls++;
    counters.lastChangeGCMask = mask;
    MemGCProcs().funcs.ChangeGC(pGC, mask);
}
inline void TestCopyGC(GC* src, Mask mask, GC* dst) {
    counters.copyGCCalls++;
    counters.lastCopyGCMask = mask;
    MemGCProcs().funcs.CopyGC(src, mask, dst);
}

inline GCFuncs TestGCFuncs() {
    GCFuncs funcs = MemGCProcs().funcs;
    funcs.ValidateGC = TestValidateGC;
    funcs.ChangeGC = TestChangeGC;
    funcs.CopyGC = TestCopyGC;
    return funcs;
}
// The tables every test GC uses; tests may change entries, the fixture
// restores them.
inline GCFuncs testFuncs = TestGCFuncs();
inline GCOps testOps = MemGCProcs().ops;

inline Bool TestCreateGC(GC* pGC) {
    counters.createGCCalls++;
    if (counters.failCreateGC || !cvnMemCreateGC(pGC)) return FALSE;
    pGC->funcs = &testFuncs;
    pGC->ops = &testOps;
    return TRUE;
}

inline Bool TestRealizeCursor(Screen* pScreen, Cursor* pCursor) {
    if (counters.failRealizeCursor || !MemScreenProcs().RealizeCursor(pScreen, pCursor))
        return FALSE;
    counters.realizedCursors++;
    return TRUE;
}
inline Bool TestUnrealizeCursor(Screen* pScreen, Cursor* pCursor) {
    counters.realizedCursors--;
    return MemScreenProcs().UnrealizeCursor(pScreen, pCursor);
}

// Core state with one screen of depths 1 and 8.
class TestScreenFixture : public CoreFixture {
  protected:
    void SetUp() override {
        CoreFixture::SetUp();
        counters = Counters{};
        testFuncs = TestGCFuncs();
        testOps = MemGCProcs().ops;
        NewPrivateGeneration();
        pScreen = NewMemScreen(depths, &visualId);
        ASSERT_NE(pScreen, nullptr);
        pScreen->CreatePixmap = TestCreatePixmap;
        pScreen->DestroyPixmap = TestDestroyPixmap;
        pScreen->QueryBestSize = TestQueryBestSize;
        pScreen->CreateGC = TestCreateGC;
        pScreen->RealizeCursor = TestRealizeCursor;
        pScreen->UnrealizeCursor = TestUnrealizeCursor;
    }

    void TearDown() override {
        FreeAllResources();
        FreeDefaultStipple(0);
        FreeGCperDepth(0);
        EXPECT_EQ(counters.livePixmaps, 0) << "pixmaps left behind";
        FreeScreen(pScreen);
        screenInfo.screens[0] = nullptr;
        CoreFixture::TearDown();
    }

    // A pixmap registered as a server resource; the resource keeps one
    // reference, dropped when the resource is freed (at tear-down at the latest).
    XID PixmapResource(Pixmap* p) {
        XID id = FakeClientID(0);
        EXPECT_TRUE(AddResource(id, RT_PIXMAP, p));
        return id;
    }

    Drawable* Depth8Drawable() {
        root.type = DrawablePixmap;
        root.depth = 8;
        root.pScreen = pScreen;
        root.width = root.height = 64;
        root.serialNumber = NextSerialNumber();
        return &root;
    }

    Screen* pScreen = nullptr;
    Depth depths[2]{};
    VisualID visualId = 0x21;
    Drawable root{}; // a bare depth-8 drawable header
};

} // namespace tsupport
