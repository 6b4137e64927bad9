// Simple procedures over plain memory, 32 bits per pixel for the deep depth
// and one bit (least significant first) for bitmaps: the unit tests' screen.
// The running server's memory screen draws with the colour framebuffer and
// takes only the cursor and screen-saver procedures from here.
#include "hw/corvane/memscreen/cvnMemScreen.h"

#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "core/colormap/colormap.h"
#include "core/gc/gc.h"
#include "core/input/xevent.h"
#include "core/resource/dixutils.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "core/window/window.h"
#include "fontutil/font.h"
#include "framebuffer/color/cfbcmap.h"
#include "framebuffer/mono/mfbbitmap.h"
#include "hw/corvane/common/cvn.h"
#include "os/os.h"
#include "region/regionstr.h"
#include "render/migc.h"
#include "render/miwindow.h"

// Single pixels of plain-memory pixmaps are read and written here without bounds checks, and
// fills, images, text, window copies and image reads are built on that pair. A drawing operation
// finds the pixmap behind its drawable, shifts to that pixmap's coordinates, limits itself to the
// GC's composite clip, and merges source with old pixel by function and plane mask. cvnMemCreateGC
// hangs the shared operation tables on a GC but leaves its clip null, so cvnMemValidateGC has to
// run before anything appears. cvnMemScreenProcs fills a screen's procedure slots,
// cvnMemCursorProcs only the cursor and screen-saver ones.
CARD32 cvnMemGetPixel(const Pixmap* p, int x, int y) {
    const auto* row =
        static_cast<const unsigned char*>(p->devPrivate.ptr) + static_cast<long>(y) * p->devKind;
    // The byte is x / 8 and the bit within it x % 8, so x = 10 reads bit 2 of byte 1. The result
    // is 0 or 1.
    if (p->drawable.bitsPerPixel == 1) return (row[x >> 3] >> (x & 7)) & 1;
    CARD32 v;
    // Each depth but the bitmap's takes four bytes in the machine's own byte order. memcpy reads
    // them without asking anything of the row's alignment.
    std::memcpy(&v, row + static_cast<long>(x) * 4, 4);
    return v;
}

// Coordinates are trusted as they come: one outside the pixmap would write over other memory, so
// each caller has to clip first. In a bitmap only the lowest bit of v counts, so 2 clears the
// pixel and ~0 sets it.
void cvnMemPutPixel(Pixmap* p, int x, int y, CARD32 v) {
    auto* row = static_cast<unsigned char*>(p->devPrivate.ptr) + static_cast<long>(y) * p->devKind;
    if (p->drawable.bitsPerPixel == 1) {
        auto bit = static_cast<unsigned char>(1u << (x & 7));
        row[x >> 3] =
            static_cast<unsigned char>((v & 1) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit));
        return;
    }
    std::memcpy(row + static_cast<long>(x) * 4, &v, 4);
}

namespace {

// The pixmap a drawable's pixels live in, and the offset of the drawable's
// origin within it.
Pixmap* Backing(Drawable* pDraw, int* dx, int* dy) {
    // The cast relies on the drawable being the first member of its pixmap. A pixmap's own
    // coordinates need no offset.
    if (pDraw->type == DrawablePixmap) {
        *dx = *dy = 0;
        return reinterpret_cast<Pixmap*>(pDraw);
    }
    *dx = pDraw->x;
    *dy = pDraw->y;
    // Windows have no storage of their own: their pixels are part of the screen's pixmap, at the
    // window's origin. The pointer may still be null, which is why callers test it before drawing.
    return static_cast<Pixmap*>(pDraw->pScreen->devPrivate);
}

// Combines all 32 bits whatever the depth, numbered as the protocol numbers GC functions: 3 is
// copy and 6 exclusive or, so 6 with source 0xff and destination 0x0f gives 0xf0. Surplus high
// bits do no harm in a bitmap, where cvnMemPutPixel keeps the lowest one.
CARD32 Rop(int alu, CARD32 src, CARD32 dst) {
    switch (alu & 0xf) {
    case 0x0:
        return 0;
    case 0x1:
        return src & dst;
    case 0x2:
        return src & ~dst;
    case 0x3:
        return src;
    case 0x4:
        return ~src & dst;
    case 0x5:
        return dst;
    case 0x6:
        return src ^ dst;
    case 0x7:
        return src | dst;
    case 0x8:
        return ~(src | dst);
    case 0x9:
        return ~(src ^ dst);
    case 0xa:
        return ~dst;
    case 0xb:
        return src | ~dst;
    case 0xc:
        return ~src;
    case 0xd:
        return ~src | dst;
    case 0xe:
        return ~(src & dst);
    default:
        return ~0u;
    }
}

// The % operator keeps the sign of a, so -3 % 8 is -3 and is lifted to 5. Patterns thus repeat
// evenly to the left of and above their origin. m must be above zero.
int Mod(int a, int m) {
    int r = a % m;
    return r < 0 ? r + m : r;
}

// The fill's source at a drawable-relative point, or false where a
// transparent stipple leaves the destination alone.
bool FillSource(GC* pGC, int x, int y, CARD32* src) {
    switch (pGC->fillStyle) {
    case FillTiled: {
        // The tile is a union, and this flag tells which member holds. Reading the pixmap of a
        // plain pixel tile would follow a colour as a pointer.
        if (pGC->tileIsPixel) {
            *src = pGC->tile.pixel;
            return true;
        }
        // The pattern repeats from patOrg without end: with an origin of 2 and a tile 8 wide, x =
        // 0 takes column 6 and x = 2 column 0.
        const Pixmap* tile = pGC->tile.pixmap;
        *src = cvnMemGetPixel(tile, Mod(x - pGC->patOrg.x, tile->drawable.width),
                              Mod(y - pGC->patOrg.y, tile->drawable.height));
        return true;
    }
    case FillStippled:
    case FillOpaqueStippled: {
        const Pixmap* st = pGC->stipple;
        bool set = cvnMemGetPixel(st, Mod(x - pGC->patOrg.x, st->drawable.width),
                                  Mod(y - pGC->patOrg.y, st->drawable.height)) != 0;
        // src stays unset on this path, so the caller must skip the pixel and not use the value.
        if (!set && pGC->fillStyle == FillStippled) return false;
        *src = set ? pGC->fgPixel : pGC->bgPixel;
        return true;
    }
    default:
        *src = pGC->fgPixel;
        return true;
    }
}

void cvnMemPolyFillRect(Drawable* pDraw, GC* pGC, int nrects, Rectangle* rects) {
    int dx, dy;
    Pixmap* dst = Backing(pDraw, &dx, &dy);
    Region* clip = miGetGCPrivate(pGC)->pCompositeClip;
    // A GC not yet validated has no composite clip, and a screen may have no pixels. Either way
    // nothing is drawn.
    if (!dst || !dst->devPrivate.ptr || !clip) return;
    const Box* boxes = RegionRects(clip);
    int nbox = RegionNumRects(clip);
    CARD32 pm = pGC->planemask;
    for (int r = 0; r < nrects; r++) {
        // The rectangle in the backing pixmap's coordinates, as the clip is.
        long x1 = rects[r].x + dx, y1 = rects[r].y + dy;
        // The far edges are exclusive, and long holds the sum of a 16-bit position and size
        // without wrapping.
        long x2 = x1 + rects[r].width, y2 = y1 + rects[r].height;
        // A region's boxes never overlap, so a rectangle touches each pixel once and exclusive or
        // does not cancel itself. Two overlapping rectangles in one request do apply the function
        // twice where they meet.
        for (int b = 0; b < nbox; b++) {
            long bx1 = x1 > boxes[b].x1 ? x1 : boxes[b].x1;
            long by1 = y1 > boxes[b].y1 ? y1 : boxes[b].y1;
            long bx2 = x2 < boxes[b].x2 ? x2 : boxes[b].x2;
            long by2 = y2 < boxes[b].y2 ? y2 : boxes[b].y2;
            // The pixmap's edges limit the box as well as the clip does, because the pixel
            // procedures below check nothing. An empty meeting leaves the start at or past the
            // end, and the loops do not run.
            if (bx1 < 0) bx1 = 0;
            if (by1 < 0) by1 = 0;
            if (bx2 > dst->drawable.width) bx2 = dst->drawable.width;
            if (by2 > dst->drawable.height) by2 = dst->drawable.height;
            for (long y = by1; y < by2; y++)
                for (long x = bx1; x < bx2; x++) {
                    CARD32 src;
                    // The pattern is looked up in the drawable's own coordinates, so the backing
                    // offset comes off again and a tile stays with its window.
                    if (!FillSource(pGC, static_cast<int>(x - dx), static_cast<int>(y - dy), &src))
                        continue;
                    CARD32 old = cvnMemGetPixel(dst, static_cast<int>(x), static_cast<int>(y));
                    // Bits outside the plane mask keep their old value. Copying 0xabcd over 0x1234
                    // with mask 0x00ff stores 0x12cd.
                    cvnMemPutPixel(dst, static_cast<int>(x), static_cast<int>(y),
                                   (old & ~pm) | (Rop(pGC->alu, src, old) & pm));
                }
        }
    }
}

// Draws one pixel of a glyph or box through the clip, the GC's function
// and plane mask; x, y are in the backing pixmap's coordinates.
void PutThroughClip(Pixmap* dst, Region* clip, GC* pGC, long x, long y, CARD32 src) {
    // This test guards the unchecked reads and writes below, and must stay ahead of them.
    if (x < 0 || y < 0 || x >= dst->drawable.width || y >= dst->drawable.height) return;
    Box hit;
    // miPointInRegion also hands back the box that holds the point. Only its yes or no is used
    // here.
    if (!miPointInRegion(clip, static_cast<int>(x), static_cast<int>(y), &hit)) return;
    CARD32 old = cvnMemGetPixel(dst, static_cast<int>(x), static_cast<int>(y));
    CARD32 pm = pGC->planemask;
    cvnMemPutPixel(dst, static_cast<int>(x), static_cast<int>(y),
                   (old & ~pm) | (Rop(pGC->alu, src, old) & pm));
}

// Text in the foreground; image text first fills the font's box behind the
// string in the background, with the copy function as the protocol asks.
int DrawText(Drawable* pDraw, GC* pGC, int x, int y, int count, const unsigned char* chars,
             bool wide, bool image) {
    int dx, dy;
    Pixmap* dst = Backing(pDraw, &dx, &dy);
    Region* clip = miGetGCPrivate(pGC)->pCompositeClip;
    Font* font = pGC->font;
    // The pen position is the result for the PolyText callers, so when nothing can be drawn it
    // comes back unmoved.
    if (!dst || !dst->devPrivate.ptr || !clip || !font || count <= 0) return x;
    CharInfo** glyphs = XallocArray<CharInfo*>(static_cast<unsigned long>(count));
    if (!glyphs) return x;
    // A font with more than row 0 is indexed by both bytes of a wide character, any other by a
    // plain 16-bit number. The loops below go by n, the number of glyphs found, and not by count.
    FontEncoding enc = wide ? (font->info.lastRow ? TwoD16Bit : Linear16Bit) : Linear8Bit;
    unsigned long n = 0;
    GetGlyphs(font, static_cast<unsigned long>(count), const_cast<unsigned char*>(chars), enc, &n,
              glyphs);
    if (image) {
        // The box is as wide as the sum of the advances and as high as the font, not the glyphs.
        // With y = 20, ascent 11 and descent 2 it covers rows 9 to 21.
        int width = 0;
        for (unsigned long g = 0; g < n; g++)
            width += glyphs[g]->metrics.characterWidth;
        int saved = pGC->alu;
        pGC->alu = GXcopy;
        for (long py = y - font->info.fontAscent; py < y + font->info.fontDescent; py++)
            for (long px = x; px < x + width; px++)
                PutThroughClip(dst, clip, pGC, px + dx, py + dy, pGC->bgPixel);
        pGC->alu = saved;
    }
    for (unsigned long g = 0; g < n; g++) {
        const CharInfo* ci = glyphs[g];
        // The bearings give the width of the ink, which differs from the advance: left -1 and
        // right 6 make 7 columns, kept in rows of 4 bytes. A glyph without bits or width draws
        // nothing but still moves the pen.
        int w = ci->metrics.rightSideBearing - ci->metrics.leftSideBearing;
        int h = ci->metrics.ascent + ci->metrics.descent;
        int stride = (w + 31) / 32 * 4;
        for (int row = 0; row < h && ci->bits && w > 0; row++)
            for (int col = 0; col < w; col++) {
                auto byte = static_cast<unsigned char>(ci->bits[row * stride + col / 8]);
                if (!(byte & (1 << (col % 8)))) continue;
                long px = x + ci->metrics.leftSideBearing + col + dx;
                long py = y - ci->metrics.ascent + row + dy;
                PutThroughClip(dst, clip, pGC, px, py, pGC->fgPixel);
            }
        x += ci->metrics.characterWidth;
    }
    Xfree(glyphs);
    return x;
}

// Images: XYBitmap paints set bits in the foreground and clear ones in the
// background; XYPixmap carries one bit plane after another from the top;
// ZPixmap whole pixels.  Rows are padded to 32 bits, bits least
// significant first.
void cvnMemPutImage(Drawable* pDraw, GC* pGC, int depth, int x, int y, int w, int h, int leftPad,
                    int format, char* pBits) {
    constexpr int XYBitmap = 0, XYPixmap = 1;
    int dx, dy;
    Pixmap* dst = Backing(pDraw, &dx, &dy);
    Region* clip = miGetGCPrivate(pGC)->pCompositeClip;
    if (!dst || !dst->devPrivate.ptr || !clip || w <= 0 || h <= 0) return;
    auto bits = reinterpret_cast<const unsigned char*>(pBits);
    // leftPad bits are skipped at the start of each row and count towards its length. With w = 30
    // and leftPad = 5 a row takes 35 bits, padded to 8 bytes, and column 0 is bit 5.
    auto bit = [&](long offset, int row, int col) {
        long stride = (static_cast<long>(w) + leftPad + 31) / 32 * 4;
        int c = col + leftPad;
        return (bits[offset + row * stride + c / 8] >> (c % 8)) & 1;
    };
    if (format == XYBitmap || format == XYPixmap) {
        long stride = (static_cast<long>(w) + leftPad + 31) / 32 * 4;
        long planeBytes = stride * h;
        for (int row = 0; row < h; row++)
            for (int col = 0; col < w; col++) {
                CARD32 v = 0;
                if (format == XYBitmap) {
                    v = bit(0, row, col) ? pGC->fgPixel : pGC->bgPixel;
                } else {
                    // k counts planes as they lie in the data while plane counts down the pixel's
                    // bits: at depth 4 the first plane supplies bit 3 and the last bit 0.
                    for (int plane = depth - 1, k = 0; plane >= 0; plane--, k++)
                        if (bit(k * planeBytes, row, col)) v |= 1u << plane;
                }
                PutThroughClip(dst, clip, pGC, x + col + dx, y + row + dy, v);
            }
        return;
    }
    // A Z image of depth 1 is laid out like a single plane, so the bit reader serves it too. Its
    // bits are the pixel values themselves, without the GC's foreground and background.
    if (depth == 1) {
        for (int row = 0; row < h; row++)
            for (int col = 0; col < w; col++)
                PutThroughClip(dst, clip, pGC, x + col + dx, y + row + dy,
                               static_cast<CARD32>(bit(0, row, col)));
        return;
    }
    for (int row = 0; row < h; row++)
        for (int col = 0; col < w; col++) {
            CARD32 v;
            // Whole pixels are 32 bits, so rows follow each other without padding. memcpy is used
            // because the client's data need not be aligned for a CARD32.
            std::memcpy(&v, pBits + (static_cast<long>(row) * w + col) * 4, 4);
            PutThroughClip(dst, clip, pGC, x + col + dx, y + row + dy, v);
        }
}

int cvnMemPolyText8(Drawable* d, GC* g, int x, int y, int count, char* chars) {
    return DrawText(d, g, x, y, count, reinterpret_cast<unsigned char*>(chars), false, false);
}
int cvnMemPolyText16(Drawable* d, GC* g, int x, int y, int count, unsigned short* chars) {
    // Only the pointer's type changes: count remains the number of characters, not bytes, and the
    // wide flag tells DrawText to take two bytes for each.
    return DrawText(d, g, x, y, count, reinterpret_cast<unsigned char*>(chars), true, false);
}
void cvnMemImageText8(Drawable* d, GC* g, int x, int y, int count, char* chars) {
    DrawText(d, g, x, y, count, reinterpret_cast<unsigned char*>(chars), false, true);
}
void cvnMemImageText16(Drawable* d, GC* g, int x, int y, int count, unsigned short* chars) {
    DrawText(d, g, x, y, count, reinterpret_cast<unsigned char*>(chars), true, true);
}

void cvnMemValidateGC(GC* pGC, Mask changes, Drawable* pDraw) {
    // The composite clip depends on the drawable as well as the GC, so a differing serial number
    // calls for a new one even with no changes flagged. Other changes need no work, since drawing
    // reads those fields straight from the GC.
    if (pGC->serialNumber != pDraw->serialNumber ||
        (changes & (GCClipXOrigin | GCClipYOrigin | GCClipMask | GCSubwindowMode)))
        miComputeCompositeClip(pGC, pDraw);
}

GCFuncs memFuncs = {cvnMemValidateGC, miChangeGC,    miCopyGC,   miDestroyGC,
                    miChangeClip,     miDestroyClip, miCopyClip, {}};

// The operations the memory screen does not draw yet leave the drawable
// alone, so that no caller ever jumps through an empty slot.
Region* NoCopyArea(Drawable*, Drawable*, GC*, int, int, int, int, int, int) {
    // A null region tells the caller that the copy exposed nothing.
    return nullptr;
}
Region* NoCopyPlane(Drawable*, Drawable*, GC*, int, int, int, int, int, int, unsigned long) {
    return nullptr;
}

// Rectangle fills, images and text draw; the other operations arrive with
// the framebuffer.  Filled at compile time, so that copies taken by
// cvnMemGCProcs during static initialisation are complete.
constinit GCOps memOps = [] {
    GCOps ops{};
    // Each no-op is made with the parameter types of its slot, so the pointers fit without casts
    // and a changed slot stops the build.
    ops.FillSpans = NoopDDA<Drawable*, GC*, int, Point*, int*, int>;
    ops.SetSpans = NoopDDA<Drawable*, GC*, char*, Point*, int*, int, int>;
    ops.CopyArea = NoCopyArea;
    ops.CopyPlane = NoCopyPlane;
    ops.PolyPoint = NoopDDA<Drawable*, GC*, int, int, Point*>;
    ops.Polylines = NoopDDA<Drawable*, GC*, int, int, Point*>;
    ops.PolySegment = NoopDDA<Drawable*, GC*, int, Segment*>;
    ops.PolyRectangle = NoopDDA<Drawable*, GC*, int, Rectangle*>;
    ops.PolyArc = NoopDDA<Drawable*, GC*, int, Arc*>;
    ops.FillPolygon = NoopDDA<Drawable*, GC*, int, int, int, Point*>;
    ops.PolyFillArc = NoopDDA<Drawable*, GC*, int, Arc*>;
    ops.ImageGlyphBlt = NoopDDA<Drawable*, GC*, int, int, unsigned, CharInfo**, pointer>;
    ops.PolyGlyphBlt = NoopDDA<Drawable*, GC*, int, int, unsigned, CharInfo**, pointer>;
    ops.PushPixels = NoopDDA<GC*, Pixmap*, Drawable*, int, int, int, int>;
    ops.PolyFillRect = cvnMemPolyFillRect;
    ops.PutImage = cvnMemPutImage;
    ops.PolyText8 = cvnMemPolyText8;
    ops.PolyText16 = cvnMemPolyText16;
    ops.ImageText8 = cvnMemImageText8;
    ops.ImageText16 = cvnMemImageText16;
    return ops;
}();

} // namespace

Bool cvnMemCreateGC(GC* pGC) {
    FbGCPrivate* priv = miGetGCPrivate(pGC);
    priv->rop = pGC->alu;
    priv->fExpose = TRUE;
    // Goes with the null clip below: the GC owns no clip region yet, so there is none to free.
    priv->freeCompClip = FALSE;
    priv->pRotatedPixmap = nullptr;
    priv->pCompositeClip = nullptr;
    pGC->miTranslate = 1;
    // Every GC made here points at the same two tables. To change one GC's behaviour, give it
    // other tables, for an edit in place would reach them all.
    pGC->funcs = &memFuncs;
    pGC->ops = &memOps;
    return TRUE;
}

// Hands out copies, so a caller can replace entries in its own tables without touching the GCs
// made by cvnMemCreateGC.
void cvnMemGCProcs(GCFuncs* pFuncs, GCOps* pOps) {
    *pFuncs = memFuncs;
    *pOps = memOps;
}

namespace {

// Moves the pixels a window kept across a move, through a copy so that
// overlapping source and destination cannot smear.
void cvnMemCopyWindow(Window* pWin, Point ptOldOrg, Region* prgnSrc) {
    Pixmap* screen = static_cast<Pixmap*>(pWin->drawable.pScreen->devPrivate);
    if (!screen || !screen->devPrivate.ptr) return;
    // The offset leads from a new position back to the old one. A window moved from x = 100 to 130
    // gives dx = -30, so the pixel for 135 is fetched from 105.
    int dx = ptOldOrg.x - pWin->drawable.x;
    int dy = ptOldOrg.y - pWin->drawable.y;
    Region dstRgn;
    miRegionInit(&dstRgn, nullptr, 1);
    // The caller's region itself is shifted to the new position, and it stays shifted on return.
    miTranslateRegion(prgnSrc, -dx, -dy);
    // Only what is visible at the new place is written. borderClip has to describe the window
    // after its move by now.
    miIntersect(&dstRgn, &pWin->borderClip, prgnSrc);
    const Box* boxes = RegionRects(&dstRgn);
    for (int b = 0; b < RegionNumRects(&dstRgn); b++) {
        int w = boxes[b].x2 - boxes[b].x1, h = boxes[b].y2 - boxes[b].y1;
        CARD32* tmp =
            XallocArray<CARD32>(static_cast<unsigned long>(w) * static_cast<unsigned long>(h));
        if (!tmp) continue;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                int sx = boxes[b].x1 + x + dx, sy = boxes[b].y1 + y + dy;
                bool inside = sx >= 0 && sy >= 0 && sx < screen->drawable.width &&
                              sy < screen->drawable.height;
                tmp[y * w + x] = inside ? cvnMemGetPixel(screen, sx, sy) : 0;
            }
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                cvnMemPutPixel(screen, boxes[b].x1 + x, boxes[b].y1 + y, tmp[y * w + x]);
        Xfree(tmp);
    }
    // Frees the box storage that the intersection may have allocated.
    miRegionUninit(&dstRgn);
}

// Z format gives whole pixels; XY format one bit plane after another, each
// row padded to 32 bits.
void cvnMemGetImage(Drawable* pDraw, int sx, int sy, int w, int h, unsigned format,
                    unsigned long planeMask, char* dst) {
    int dx, dy;
    Pixmap* src = Backing(pDraw, &dx, &dy);
    if (!src || !src->devPrivate.ptr) return;
    sx += dx;
    sy += dy;
    auto pixel = [&](int x, int y) {
        // Points outside the pixmap read as 0, so a request that hangs over an edge still fills
        // its whole buffer.
        bool inside = x >= 0 && y >= 0 && x < src->drawable.width && y < src->drawable.height;
        return inside ? cvnMemGetPixel(src, x, y) : 0u;
    };
    constexpr unsigned ZPixmap = 2;
    if (format == ZPixmap) {
        if (src->drawable.bitsPerPixel == 1) {
            int stride = (w + 31) / 32 * 4;
            // Only set bits are written below, by or, so the rows must start at zero. This clears
            // the padding too: 33 pixels take 8 bytes, of which 31 bits stay 0.
            std::memset(dst, 0, static_cast<size_t>(stride) * static_cast<size_t>(h));
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++)
                    if (pixel(sx + x, sy + y) & planeMask & 1)
                        dst[y * stride + x / 8] |= static_cast<char>(1 << (x % 8));
            return;
        }
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                CARD32 v = pixel(sx + x, sy + y) & static_cast<CARD32>(planeMask);
                std::memcpy(dst + (static_cast<long>(y) * w + x) * 4, &v, 4);
            }
        return;
    }
    int stride = (w + 31) / 32 * 4;
    for (int plane = src->drawable.depth - 1; plane >= 0; plane--) {
        // A plane left out of the mask takes no room in the result. At depth 24 a mask of 5 yields
        // two bitmaps, plane 2 and then plane 0, and the buffer needs stride * h bytes for each.
        if (!(planeMask & (1ul << plane))) continue;
        std::memset(dst, 0, static_cast<size_t>(stride) * static_cast<size_t>(h));
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if (pixel(sx + x, sy + y) & (1u << plane))
                    dst[y * stride + x / 8] |= static_cast<char>(1 << (x % 8));
        dst += static_cast<long>(stride) * h;
    }
}

// Spans come in screen coordinates for windows; each is padded to 32 bits.
void cvnMemGetSpans(Drawable* pDraw, int, Point* ppt, int* pwidth, int nspans, char* dst) {
    // Backing is not used here because its offset would be added to points that already count from
    // the screen's corner.
    Pixmap* src = pDraw->type == DrawablePixmap ? reinterpret_cast<Pixmap*>(pDraw)
                                                : static_cast<Pixmap*>(pDraw->pScreen->devPrivate);
    if (!src || !src->devPrivate.ptr) return;
    for (int i = 0; i < nspans; i++) {
        // Ten pixels take 4 bytes from a bitmap and 40 from a deep pixmap. The step at the end of
        // the loop uses the same figure, so spans cut off by an edge keep their place.
        int bytes = src->drawable.bitsPerPixel == 1 ? (pwidth[i] + 31) / 32 * 4 : pwidth[i] * 4;
        std::memset(dst, 0, static_cast<size_t>(bytes));
        for (int x = 0; x < pwidth[i]; x++) {
            int px = ppt[i].x + x, py = ppt[i].y;
            if (px < 0 || py < 0 || px >= src->drawable.width || py >= src->drawable.height)
                continue;
            CARD32 v = cvnMemGetPixel(src, px, py);
            if (src->drawable.bitsPerPixel == 1) {
                if (v) dst[x / 8] |= static_cast<char>(1 << (x % 8));
            } else {
                std::memcpy(dst + x * 4, &v, 4);
            }
        }
        dst += bytes;
    }
}

// Windows keep no state here, so these procedures have nothing to do. They must still return TRUE,
// as FALSE would tell the server that the step failed.
Bool WindowTrue(Window*) {
    return TRUE;
}
Bool PositionTrue(Window*, int, int) {
    return TRUE;
}
Bool AttributesTrue(Window*, Mask) {
    return TRUE;
}
Bool FontTrue(Screen*, Font*) {
    return TRUE;
}
Bool CursorTrue(Screen*, Cursor*) {
    return TRUE;
}
Bool SaveScreenTrue(Screen*, int) {
    return TRUE;
}
// Nothing to move in memory; a warp that asks for events sends the motion
// through the input queue as a moved pointer would.
Bool SetCursorPositionTrue(Screen*, int x, int y, Bool generateEvent) {
    if (generateEvent) {
        // Starts at zero, so the fields not set below carry no stray values. The position is cut
        // to the 16 bits the protocol's event has for it.
        xEvent event{};
        event.u.u.type = MotionNotify;
        event.u.keyButtonPointer.rootX = static_cast<INT16>(x);
        event.u.keyButtonPointer.rootY = static_cast<INT16>(y);
        event.u.keyButtonPointer.time = GetTimeInMillis();
        cvneqEnqueue(&event);
    }
    return TRUE;
}
// The limits of the hot spot serve unchanged as the cursor's, since no hardware restricts where
// its image may lie.
void CursorLimitsHot(Screen*, Cursor*, Box* pHotBox, Box* pTopLeftBox) {
    *pTopLeftBox = *pHotBox;
}
// Any size is as good as another in memory.
void QueryBestSizeAsked(int, unsigned short*, unsigned short*, Screen*) {}

} // namespace

// cvnMemScreenInit calls this after the framebuffer has set up the screen and before the software
// cursor is initialised. It touches no drawing slot, so the framebuffer's remain.
void cvnMemCursorProcs(Screen* pScreen) {
    pScreen->SaveScreen = SaveScreenTrue;
    pScreen->ConstrainCursor = NoopDDA<Screen*, Box*>;
    pScreen->CursorLimits = CursorLimitsHot;
    pScreen->DisplayCursor = CursorTrue;
    pScreen->RealizeCursor = CursorTrue;
    pScreen->UnrealizeCursor = CursorTrue;
    pScreen->RecolorCursor = NoopDDA<Screen*, Cursor*, Bool>;
    pScreen->SetCursorPosition = SetCursorPositionTrue;
}

// Sets procedures only. The screen's devPrivate must come from elsewhere, and until it points to a
// pixmap with pixels, window drawing and reading return without effect.
void cvnMemScreenProcs(Screen* pScreen) {
    cvnMemCursorProcs(pScreen);
    pScreen->QueryBestSize = QueryBestSizeAsked;
    pScreen->GetImage = cvnMemGetImage;
    pScreen->GetSpans = cvnMemGetSpans;
    pScreen->CreateWindow = WindowTrue;
    pScreen->DestroyWindow = WindowTrue;
    pScreen->PositionWindow = PositionTrue;
    pScreen->ChangeWindowAttributes = AttributesTrue;
    pScreen->RealizeWindow = WindowTrue;
    pScreen->UnrealizeWindow = WindowTrue;
    // Backgrounds and borders are painted through a GC, and so end in cvnMemPolyFillRect on a
    // screen set up here.
    pScreen->PaintWindowBackground = miPaintWindow;
    pScreen->PaintWindowBorder = miPaintWindow;
    pScreen->CopyWindow = cvnMemCopyWindow;
    pScreen->RealizeFont = FontTrue;
    pScreen->UnrealizeFont = FontTrue;
    pScreen->CreateGC = cvnMemCreateGC;
    pScreen->CreateColormap = cfbInitializeColormap;
    pScreen->DestroyColormap = NoopDDA<Colormap*>;
    pScreen->InstallColormap = cfbInstallColormap;
    pScreen->UninstallColormap = cfbUninstallColormap;
    pScreen->ListInstalledColormaps = cfbListInstalledColormaps;
    pScreen->StoreColors = NoopDDA<Colormap*, int, ColorItem*>;
    pScreen->ResolveColor = cfbResolveColor;
    pScreen->BitmapToRegion = mfbPixmapToRegion;
}
