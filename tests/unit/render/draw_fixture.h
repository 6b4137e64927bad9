// Drawing through the generic routines onto memory pixmaps: the test
// screen's GCs get per-pixel span, set-span and push-pixel operations over
// the memory screen's pixel store, and the generic routines for the rest,
// so that a figure reaches the pixels only through the operations the
// routines call.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/protocol.h"
#include "render/mibitblt.h"
#include "render/miglyph.h"
#include "render/miline.h"
#include "render/mipoly.h"
#include "render/miscreen.h"
#include "support/test_screen.h"

namespace drawtest {

using namespace tsupport;

// One FillSpans call as the caller made it. pts and widths run in parallel, and sorted is the
// caller's claim about the order, kept but not checked here.
struct SpanCall {
    std::vector<Point> pts;
    std::vector<int> widths;
    bool sorted;
};
// These three logs are shared by every test in the program and only grow while drawing.
// InstallDrawOps empties them, so each fixture test starts from nothing.
inline std::vector<SpanCall> spanCalls;
inline std::vector<std::vector<Rectangle>> fillRectCalls;
inline std::vector<std::vector<Point>> polylineCalls;

// Works bit by bit, using alu as a four-entry truth table. With alu 3, bits 0 and 1 are set, so
// both pairs with source 1 give 1 and the result equals src. With alu 6, bits 1 and 2 are set,
// which is exclusive or.
inline CARD32 Rop(int alu, CARD32 src, CARD32 dst) {
    CARD32 r = 0;
    for (int bit = 0; bit < 32; bit++) {
        int s = (src >> bit) & 1, d = (dst >> bit) & 1;
        // Bit 3 of the function is its result for source 0 and
        // destination 0, bit 0 the one for 1 and 1.
        if ((alu >> (3 - (s * 2 + d))) & 1) r |= 1u << bit;
    }
    return r;
}

// C++ remainders take the sign of the dividend, so a pixel left of or above the pattern origin
// needs the correction: -3 with m 8 gives 5, a valid column. m must be positive.
inline int Mod(int a, int m) {
    int r = a % m;
    return r < 0 ? r + m : r;
}

// The pixmap a drawable's pixels live in and the origin of its coordinates.
inline Pixmap* Backing(Drawable* pDraw) {
    // A window has no pixels of its own: it draws into whatever pixmap devPrivate holds, so
    // ScreenPixmap has to be called before anything is drawn to a window.
    return pDraw->type == DrawablePixmap ? reinterpret_cast<Pixmap*>(pDraw)
                                         : static_cast<Pixmap*>(pDraw->pScreen->devPrivate);
}

// One pixel, x and y in the backing pixmap's frame.
inline void Paint(Drawable* pDraw, GC* pGC, long x, long y) {
    Pixmap* dst = Backing(pDraw);
    Region* clip = miGetGCPrivate(pGC)->pCompositeClip;
    // Bounds are tested while the coordinates are still long, so the later casts to int cannot
    // lose anything.
    if (x < 0 || y < 0 || x >= dst->drawable.width || y >= dst->drawable.height) return;
    Box hit;
    // A null composite clip means no clipping at all, which WithoutClip relies on.
    if (clip && !miPointInRegion(clip, static_cast<int>(x), static_cast<int>(y), &hit)) return;
    // Patterns are anchored to the drawable, not to the backing pixmap, so a window's origin is
    // taken off first. With a window at x 10, patOrg.x 5 and a tile 8 wide, backing column 12
    // becomes 2, then -3, then tile column 5.
    int dx = pDraw->type == DrawablePixmap ? 0 : pDraw->x;
    int dy = pDraw->type == DrawablePixmap ? 0 : pDraw->y;
    int rx = static_cast<int>(x) - dx, ry = static_cast<int>(y) - dy;
    CARD32 src = pGC->fgPixel;
    switch (pGC->fillStyle) {
    case FillTiled:
        src = pGC->tileIsPixel
                  ? pGC->tile.pixel
                  : PixelAt(pGC->tile.pixmap,
                            Mod(rx - pGC->patOrg.x, pGC->tile.pixmap->drawable.width),
                            Mod(ry - pGC->patOrg.y, pGC->tile.pixmap->drawable.height));
        break;
    case FillStippled:
    case FillOpaqueStippled: {
        Pixmap* st = pGC->stipple;
        bool set = PixelAt(st, Mod(rx - pGC->patOrg.x, st->drawable.width),
                           Mod(ry - pGC->patOrg.y, st->drawable.height)) != 0;
        // FillStippled leaves the destination alone where the stipple bit is clear;
        // FillOpaqueStippled paints bgPixel there.
        if (!set && pGC->fillStyle == FillStippled) return;
        src = set ? pGC->fgPixel : pGC->bgPixel;
        break;
    }
    default:
        break;
    }
    CARD32 old = PixelAt(dst, static_cast<int>(x), static_cast<int>(y));
    CARD32 pm = pGC->planemask;
    // Keeps a depth 1 destination to its single plane, since a planemask with all bits set would
    // also let the raster function change bits 1 to 31 of the value.
    if (dst->drawable.depth == 1) pm &= 1;
    SetPixel(dst, static_cast<int>(x), static_cast<int>(y),
             (old & ~pm) | (Rop(pGC->alu, src, old) & pm));
}

inline void FillSpans(Drawable* pDraw, GC* pGC, int n, Point* pts, int* widths, int sorted) {
    // Recorded before any clamping or clipping, so a test sees the spans exactly as passed,
    // including parts that paint nothing.
    spanCalls.push_back(
        {std::vector<Point>(pts, pts + n), std::vector<int>(widths, widths + n), sorted != 0});
    Pixmap* dst = Backing(pDraw);
    for (int i = 0; i < n; i++) {
        // Only the part over the pixel store can change anything.
        long x1 = std::max<long>(pts[i].x, 0);
        // The clamp also bounds the loop: a span at x -5 of width 10 visits only columns 0 to 4,
        // and a huge width costs no more than one pixmap row.
        long x2 = std::min<long>(static_cast<long>(pts[i].x) + widths[i], dst->drawable.width);
        for (long x = x1; x < x2; x++)
            Paint(pDraw, pGC, x, pts[i].y);
    }
}

// Sources as GetSpans gives them: a bit each at depth 1, else a word.
inline void SetSpans(Drawable* pDraw, GC* pGC, char* src, Point* pts, int* widths, int n, int) {
    // Fill style and pattern play no part here, since the source comes from src; clip, raster
    // function and planemask apply as in Paint.
    Pixmap* dst = Backing(pDraw);
    Region* clip = miGetGCPrivate(pGC)->pCompositeClip;
    for (int i = 0; i < n; i++) {
        int bytes = PixmapBytePad(widths[i], pDraw->depth);
        for (int k = 0; k < widths[i]; k++) {
            long x = pts[i].x + k, y = pts[i].y;
            Box hit;
            // Skipping a pixel does not shift the rest, because k indexes the source independently
            // of what is drawn.
            if (x < 0 || y < 0 || x >= dst->drawable.width || y >= dst->drawable.height) continue;
            if (clip && !miPointInRegion(clip, static_cast<int>(x), static_cast<int>(y), &hit))
                continue;
            CARD32 v;
            if (pDraw->depth == 1)
                v = (static_cast<unsigned char>(src[k >> 3]) >> (k & 7)) & 1;
            else
                std::memcpy(&v, src + k * 4, 4);
            CARD32 old = PixelAt(dst, static_cast<int>(x), static_cast<int>(y));
            CARD32 pm = pGC->planemask;
            SetPixel(dst, static_cast<int>(x), static_cast<int>(y),
                     (old & ~pm) | (Rop(pGC->alu, v, old) & pm));
        }
        // Each span's source starts on a padded boundary, so the step is the padded row size and
        // not the width. It is taken even when the whole span was clipped away.
        src += bytes;
    }
}

// x and y are in the backing pixmap's frame, as Paint expects. Set bits are painted with the GC's
// full fill style; clear bits leave the destination untouched.
inline void PushPixels(GC* pGC, Pixmap* pBitMap, Drawable* pDraw, int w, int h, int x, int y) {
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++)
            if (PixelAt(pBitMap, i, j)) Paint(pDraw, pGC, x + i, y + j);
}

inline void RecordFillRect(Drawable* pDraw, GC* pGC, int n, Rectangle* rects) {
    // The rectangles are copied before the call, so the log holds the caller's input whatever the
    // generic routine does with the array.
    fillRectCalls.emplace_back(rects, rects + n);
    miPolyFillRect(pDraw, pGC, n, rects);
}

inline void RecordPolylines(Drawable* pDraw, GC* pGC, int mode, int n, Point* pts) {
    // The mode is not recorded: for points given relative to the previous one, the log holds those
    // differences and not positions.
    polylineCalls.emplace_back(pts, pts + n);
    miZeroLine(pDraw, pGC, mode, n, pts);
}

// The test GCs' operations: per-pixel primitives and the generic routines.
inline void InstallDrawOps() {
    spanCalls.clear();
    fillRectCalls.clear();
    polylineCalls.clear();
    testOps.FillSpans = FillSpans;
    testOps.SetSpans = SetSpans;
    testOps.PushPixels = PushPixels;
    testOps.PolyFillRect = RecordFillRect;
    testOps.Polylines = RecordPolylines;
    testOps.PolySegment = miPolySegment;
    testOps.PolyRectangle = miPolyRectangle;
    testOps.FillPolygon = miFillPolygon;
    testOps.CopyArea = miCopyArea;
    testOps.CopyPlane = miCopyPlane;
    testOps.PolyText8 = miPolyText8;
    testOps.PolyText16 = miPolyText16;
    testOps.ImageText8 = miImageText8;
    testOps.ImageText16 = miImageText16;
    testOps.PolyGlyphBlt = miPolyGlyphBlt;
    testOps.ImageGlyphBlt = miImageGlyphBlt;
    testOps.PutImage = miPutImage;
}

// Owns the pixmaps and GCs made through NewPixmap and NewGC and frees them in TearDown, so tests
// must not free them. The default gc draws with foreground 1, which Lit and Picture show as set on
// a canvas holding 0.
class DrawFixture : public TestScreenFixture {
  protected:
    void SetUp() override {
        TestScreenFixture::SetUp();
        InstallDrawOps();
        miSetZeroLineBias(pScreen, 0xd8);
        canvas = NewPixmap(64, 64, 8);
        gc = NewGC(&canvas->drawable, GCForeground, {1});
    }
    void TearDown() override {
        // The screen may still point at a pixmap destroyed below, so the link is dropped first.
        // GCs go before the pixmaps they may name as tile or stipple, and the base teardown comes
        // last because both loops need the screen.
        pScreen->devPrivate = nullptr;
        for (GC* g : gcs)
            FreeGC(g, 0);
        for (Pixmap* p : pixmaps)
            pScreen->DestroyPixmap(p);
        TestScreenFixture::TearDown();
    }

    // What draw() gives with no clip for the drawing code to see, and no
    // validation bringing one back: the whole figure a clipped one is cut
    // from.
    template <typename Draw> static auto WithoutClip(GC* g, Draw draw) {
        FbGCPrivate* priv = miGetGCPrivate(g);
        Region* saved = priv->pCompositeClip;
        GCFuncs* funcs = g->funcs;
        // A local copy of the function table is altered, so other GCs sharing the original table
        // still validate normally.
        GCFuncs keepClip = *funcs;
        keepClip.ValidateGC = [](GC*, Mask, Drawable*) {};
        g->funcs = &keepClip;
        priv->pCompositeClip = nullptr;
        auto whole = draw();
        priv->pCompositeClip = saved;
        // Must happen before returning, as g->funcs points at the local keepClip until then.
        g->funcs = funcs;
        return whole;
    }
    Pixmap* NewPixmap(int w, int h, int depth) {
        Pixmap* p = pScreen->CreatePixmap(pScreen, w, h, depth);
        EXPECT_NE(p, nullptr);
        pixmaps.push_back(p);
        return p;
    }
    // values holds one entry per bit set in mask, lowest bit first. Validation follows at once
    // because Paint reads the composite clip from the GC.
    GC* NewGC(Drawable* pDraw, Mask mask = 0, std::vector<CARD32> values = {}) {
        int status = 0;
        GC* g = CreateGC(pDraw, mask, values.data(), &status);
        EXPECT_NE(g, nullptr);
        gcs.push_back(g);
        ValidateGC(pDraw, g);
        return g;
    }
    void Change(GC* g, Mask mask, std::vector<CARD32> values, Drawable* pDraw) {
        // A failed assertion returns only from this helper, before ValidateGC; the calling test
        // carries on.
        ASSERT_EQ(ChangeGC(g, mask, values.data()), Success);
        ValidateGC(pDraw, g);
    }
    void Change(Mask mask, std::vector<CARD32> values) {
        Change(gc, mask, values, &canvas->drawable);
    }

    // A window record over the screen pixmap: origin, size and a clip list
    // of its whole area; no tree.
    struct BareWindow {
        Window win{};
        BareWindow(Screen* pScreen, int x, int y, int w, int h) {
            win.drawable.type = DrawableWindow;
            win.drawable.depth = 8;
            win.drawable.bitsPerPixel = 32;
            win.drawable.pScreen = pScreen;
            win.drawable.x = static_cast<INT16>(x);
            win.drawable.y = static_cast<INT16>(y);
            win.drawable.width = static_cast<CARD16>(w);
            win.drawable.height = static_cast<CARD16>(h);
            win.drawable.serialNumber = NextSerialNumber();
            win.realized = 1;
            win.viewable = 1;
            // The box is in screen coordinates, the frame in which Paint tests the clip, and its
            // far edges are exclusive: x 10 and w 20 give 10 to 30. The edges are INT16, so x + w
            // and y + h must not exceed 32767.
            Box whole = {static_cast<INT16>(x), static_cast<INT16>(y), static_cast<INT16>(x + w),
                         static_cast<INT16>(y + h)};
            miRegionInit(&win.clipList, &whole, 1);
            miRegionInit(&win.borderClip, &whole, 1);
            miRegionInit(&win.winSize, &whole, 1);
        }
        ~BareWindow() {
            miRegionUninit(&win.clipList);
            miRegionUninit(&win.borderClip);
            miRegionUninit(&win.winSize);
        }
    };
    // The screen's pixels, for window drawing.
    Pixmap* ScreenPixmap(int w, int h) {
        Pixmap* p = NewPixmap(w, h, 8);
        // Later window drawing lands in this pixmap. A second call redirects it, while the earlier
        // pixmap lives on until TearDown.
        pScreen->devPrivate = p;
        return p;
    }

    Pixmap* canvas = nullptr;
    GC* gc = nullptr;
    std::vector<Pixmap*> pixmaps;
    std::vector<GC*> gcs;
};

// The canvas as rows of '.' (0) and '#' (anything else), for messages.
inline std::string Picture(Pixmap* p, int w, int h) {
    std::string s;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++)
            s += PixelAt(p, x, y) ? '#' : '.';
        s += '\n';
    }
    return s;
}
// Pairs are (x, y) but come row by row, so (5, 0) precedes (2, 1). Expected lists must use that
// order, not the one sorting the pairs would give.
inline std::vector<std::pair<int, int>> Lit(Pixmap* p) {
    std::vector<std::pair<int, int>> v;
    for (int y = 0; y < p->drawable.height; y++)
        for (int x = 0; x < p->drawable.width; x++)
            if (PixelAt(p, x, y)) v.emplace_back(x, y);
    return v;
}
// Writes the store directly, past any GC's clip and planemask, and leaves the call logs as they
// are.
inline void Clear(Pixmap* p, CARD32 v = 0) {
    for (int y = 0; y < p->drawable.height; y++)
        for (int x = 0; x < p->drawable.width; x++)
            SetPixel(p, x, y, v);
}

} // namespace drawtest
