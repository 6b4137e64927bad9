// A screen over plain memory for tests: pixmaps hold one 32-bit word per
// pixel, GCs use the mi glue with a composite-clipped rectangle fill, and
// every call the core makes into the screen can be counted.  Later issues
// swap these procedures for the framebuffers' own.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/dispatch/dispatch.h"
#include "core/gc/gc.h"
#include "core/screen/pixmap.h"
#include "core/resource/resource.h"
#include "core/screen/screen.h"
#include "core/window/window.h"
#include "fonts/util/font.h"
#include "base/xalloc.h"
#include "render/migc.h"
#include "render/region/regionstr.h"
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
    int realizedCursors = 0; // RealizeCursor minus UnrealizeCursor calls
    bool failRealizeCursor = false;
};
inline Counters counters;

inline CARD32* Pixels(Pixmap* p) {
    return static_cast<CARD32*>(p->devPrivate.ptr);
}
inline CARD32 PixelAt(Pixmap* p, int x, int y) {
    return Pixels(p)[y * p->drawable.width + x];
}

inline Pixmap* TestCreatePixmap(Screen* pScreen, int w, int h, int depth) {
    if (counters.failCreatePixmap) return nullptr;
    unsigned long head = pScreen->pixmapPrivates.totalSize;
    auto* p = static_cast<Pixmap*>(Xcalloc(head + static_cast<unsigned long>(w) * h * 4));
    if (!p) return nullptr;
    p->devPrivates = InitPrivateBlock(p, sizeof(Pixmap), pScreen->pixmapPrivates);
    p->drawable.type = DrawablePixmap;
    p->drawable.depth = static_cast<CARD8>(depth);
    p->drawable.bitsPerPixel = static_cast<CARD8>(depth);
    p->drawable.width = static_cast<CARD16>(w);
    p->drawable.height = static_cast<CARD16>(h);
    p->drawable.pScreen = pScreen;
    p->drawable.serialNumber = NextSerialNumber();
    p->refcnt = 1;
    p->devKind = w * 4;
    p->devPrivate.ptr = reinterpret_cast<char*>(p) + head;
    counters.livePixmaps++;
    return p;
}

inline Bool TestDestroyPixmap(Pixmap* p) {
    if (--p->refcnt > 0) return TRUE;
    counters.livePixmaps--;
    Xfree(p);
    return TRUE;
}

inline void TestQueryBestSize(int, unsigned short* w, unsigned short* h, Screen*) {
    if (counters.bestWidth) *w = counters.bestWidth;
    if (counters.bestHeight) *h = counters.bestHeight;
}

// Set pixels of a depth-1 pixmap, one box per pixel, made a region.
inline Region* TestBitmapToRegion(Pixmap* p) {
    Region* r = miRegionCreate(nullptr, 1);
    for (int y = 0; y < p->drawable.height; y++)
        for (int x = 0; x < p->drawable.width; x++)
            if (PixelAt(p, x, y) & 1) {
                Box b = {static_cast<INT16>(x), static_cast<INT16>(y), static_cast<INT16>(x + 1),
                         static_cast<INT16>(y + 1)};
                Region one;
                miRegionInit(&one, &b, 1);
                miUnion(r, r, &one);
                miRegionUninit(&one);
            }
    return r;
}

inline void TestValidateGC(GC* pGC, Mask changes, Drawable* pDraw) {
    counters.validations++;
    counters.lastValidateChanges = changes;
    counters.lastValidated = pDraw;
    if (pGC->serialNumber != pDraw->serialNumber ||
        (changes & (GCClipXOrigin | GCClipYOrigin | GCClipMask | GCSubwindowMode)))
        miComputeCompositeClip(pGC, pDraw);
}
inline void TestChangeGC(GC* pGC, Mask mask) {
    counters.changeGCCalls++;
    counters.lastChangeGCMask = mask;
    miChangeGC(pGC, mask);
}
inline void TestCopyGC(GC* src, Mask mask, GC* dst) {
    counters.copyGCCalls++;
    counters.lastCopyGCMask = mask;
    miCopyGC(src, mask, dst);
}

// Copy-only rectangle fill of pixmaps, clipped to the composite clip.
inline void TestPolyFillRect(Drawable* pDraw, GC* pGC, int n, Rectangle* rects) {
    if (pDraw->type != DrawablePixmap) return;
    auto* p = reinterpret_cast<Pixmap*>(pDraw);
    Region* clip = miGetGCPrivate(pGC)->pCompositeClip;
    Box hit;
    for (int i = 0; i < n; i++)
        for (int y = rects[i].y; y < rects[i].y + rects[i].height; y++)
            for (int x = rects[i].x; x < rects[i].x + rects[i].width; x++)
                if (!clip || miPointInRegion(clip, x, y, &hit))
                    Pixels(p)[y * pDraw->width + x] = pGC->fgPixel;
}

inline GCFuncs testFuncs = {TestValidateGC, TestChangeGC,  TestCopyGC, miDestroyGC,
                            miChangeClip,   miDestroyClip, miCopyClip, {}};
// 16-bit text into pixmaps: each glyph's set bits (rows padded to 32 bits,
// least significant bit first) in the foreground, unclipped but kept inside.
inline int TestPolyText16(Drawable* pDraw, GC* pGC, int x, int y, int count, unsigned short* chars) {
    if (pDraw->type != DrawablePixmap || !pGC->font) return x;
    auto* p = reinterpret_cast<Pixmap*>(pDraw);
    Font* font = pGC->font;
    FontEncoding enc = font->info.lastRow ? TwoD16Bit : Linear16Bit;
    std::vector<CharInfo*> glyphs(static_cast<size_t>(count));
    unsigned long n = 0;
    GetGlyphs(font, static_cast<unsigned long>(count), reinterpret_cast<unsigned char*>(chars), enc, &n,
              glyphs.data());
    for (unsigned long g = 0; g < n; g++) {
        const CharInfo* ci = glyphs[g];
        int w = ci->metrics.rightSideBearing - ci->metrics.leftSideBearing;
        int h = ci->metrics.ascent + ci->metrics.descent;
        int stride = (w + 31) / 32 * 4;
        for (int row = 0; row < h && ci->bits; row++)
            for (int col = 0; col < w; col++) {
                auto byte = static_cast<unsigned char>(ci->bits[row * stride + col / 8]);
                if (!(byte & (1 << (col % 8)))) continue;
                int px = x + ci->metrics.leftSideBearing + col, py = y - ci->metrics.ascent + row;
                if (px >= 0 && py >= 0 && px < pDraw->width && py < pDraw->height)
                    Pixels(p)[py * pDraw->width + px] = pGC->fgPixel;
            }
        x += ci->metrics.characterWidth;
    }
    return x;
}

// XYPixmap of pixmaps: one bit plane per set plane-mask bit, rows padded to
// 32 bits, least significant bit first.
inline void TestGetImage(Drawable* pDraw, int sx, int sy, int w, int h, unsigned, unsigned long planeMask,
                         char* dst) {
    auto* p = reinterpret_cast<Pixmap*>(pDraw);
    int stride = (w + 31) / 32 * 4;
    for (int plane = 31; plane >= 0; plane--) {
        if (!(planeMask & (1ul << plane))) continue;
        std::memset(dst, 0, static_cast<size_t>(stride) * h);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if (PixelAt(p, sx + x, sy + y) & (1u << plane)) dst[y * stride + x / 8] |= static_cast<char>(1 << (x % 8));
        dst += stride * h;
    }
}

inline Bool TestRealizeCursor(Screen*, Cursor*) {
    if (counters.failRealizeCursor) return FALSE;
    counters.realizedCursors++;
    return TRUE;
}
inline Bool TestUnrealizeCursor(Screen*, Cursor*) {
    counters.realizedCursors--;
    return TRUE;
}

inline GCOps testOps = [] {
    GCOps ops{};
    ops.PolyFillRect = TestPolyFillRect;
    ops.PolyText16 = TestPolyText16;
    return ops;
}();

inline Bool TestCreateGC(GC* pGC) {
    counters.createGCCalls++;
    if (counters.failCreateGC) return FALSE;
    FbGCPrivate* priv = miGetGCPrivate(pGC);
    priv->rop = pGC->alu;
    priv->fExpose = TRUE;
    priv->freeCompClip = FALSE;
    priv->pRotatedPixmap = nullptr;
    priv->pCompositeClip = nullptr;
    pGC->miTranslate = 1;
    pGC->funcs = &testFuncs;
    pGC->ops = &testOps;
    return TRUE;
}

// Core state with one screen of depths 1 and 8.
class TestScreenFixture : public CoreFixture {
  protected:
    void SetUp() override {
        CoreFixture::SetUp();
        counters = Counters{};
        serverGeneration++;
        ResetScreenPrivates();
        ResetGCPrivates();
        ResetPixmapPrivates();
        ResetWindowPrivates();
        pScreen = static_cast<Screen*>(Xcalloc(sizeof(Screen)));
        pScreen->myNum = 0;
        InitPrivateSizes(&pScreen->windowPrivates, sizeof(Window));
        InitPrivateSizes(&pScreen->gcPrivates, sizeof(GC));
        InitPrivateSizes(&pScreen->pixmapPrivates, sizeof(Pixmap));
        pScreen->rgf = ~0u;
        screenInfo.screens[0] = pScreen;
        screenInfo.numScreens = 1;
        int index = miAllocateGCPrivateIndex();
        miRegisterGCPrivateIndex(index);
        ASSERT_TRUE(AllocateGCPrivate(pScreen, index, sizeof(FbGCPrivate)));

        depths[0] = {1, 0, nullptr};
        depths[1] = {8, 1, &visualId};
        pScreen->numDepths = 2;
        pScreen->allowedDepths = depths;
        pScreen->rootDepth = 8;
        pScreen->CreatePixmap = TestCreatePixmap;
        pScreen->DestroyPixmap = TestDestroyPixmap;
        pScreen->QueryBestSize = TestQueryBestSize;
        pScreen->CreateGC = TestCreateGC;
        pScreen->BitmapToRegion = TestBitmapToRegion;
        pScreen->GetImage = TestGetImage;
        pScreen->RealizeCursor = TestRealizeCursor;
        pScreen->UnrealizeCursor = TestUnrealizeCursor;
        SetPixmapWidthPadding({1, 1, 32});
        SetPixmapWidthPadding({8, 8, 32});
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
