// Window procedures: a window keeps padded copies of a background or
// border pixmap one word wide, rotated to its position, so that painting
// takes one tile word per row; moves rotate them further.
#include "framebuffer/color/cfbwindow.h"

#include "base/xptr.h"
#include "core/window/window.h"
#include "framebuffer/color/cfbbitblt.h"
#include "framebuffer/color/cfbfill.h"
#include "framebuffer/color/cfbpixmap.h"
#include "region/regionstr.h"
#include "render/migc.h"

namespace cfb {

namespace {

// Keeps tile copies turned to a window's position and paints backgrounds and borders from them.
// ChangeWindowAttributes builds a copy when the pixmap fits in one word and sets a fast flag;
// PositionWindow turns the copy further after a move; PaintWindow uses that flag to choose between
// the copy and the fill that works from an origin. Background and border share one oldRotate,
// which works because a window with a fast background tile is its own background owner, so both
// tiles then start at the same origin. CreateWindow must reset the private before the other
// procedures read it.
inline FbWindowPrivate* WinPriv(Window* pWin) {
    return static_cast<FbWindowPrivate*>(pWin->devPrivates[cfbWindowPrivateIndex].ptr);
}

// One word per row after padding: 24 bits per pixel never qualifies.
template <class T> bool FitsOneWord(Pixmap* pPix) {
    if constexpr (T::Bytes == 3) return false;
    const int bits = pPix->drawable.width * T::Bits;
    // The row must hold a power of two of bits, at most 32, so that whole tiles fill the word and
    // the pattern repeats from word to word. At 8 bits per pixel a width of 4 gives 32 and passes;
    // a width of 3 gives 24 and fails, as 24 & 23 is 16.
    return bits > 0 && bits <= 32 && (bits & (bits - 1)) == 0;
}

// The window, or its nearest ancestor whose background is not ParentRelative.
Window* BackgroundOwner(Window* pWin) {
    // The walk also ends at a window without a parent, so a non-null window never yields null.
    while (pWin->backgroundState == ParentRelative && pWin->parent)
        pWin = pWin->parent;
    return pWin;
}

// Turns the border copy by the distance from its last origin: from x 10 to x 13 is a turn of 3. It
// overwrites the shared oldRotate without turning the background copy, so a caller must have
// cleared fastBackground, or go on to clear it or rebuild that copy.
template <class T> void RotateBorderTo(FbWindowPrivate* priv, int x, int y) {
    if (!priv->pRotatedBorder) return;
    XRotatePixmap<T>(priv->pRotatedBorder, x - priv->oldRotate.x);
    YRotatePixmap<T>(priv->pRotatedBorder, y - priv->oldRotate.y);
    priv->oldRotate = Point{static_cast<INT16>(x), static_cast<INT16>(y)};
}

} // namespace

template <class T> Bool CreateWindow(Window* pWin) {
    FbWindowPrivate* priv = WinPriv(pWin);
    *priv = FbWindowPrivate{};
    return TRUE;
}

template <class T> Bool DestroyWindow(Window* pWin) {
    FbWindowPrivate* priv = WinPriv(pWin);
    if (priv->pRotatedBorder) pWin->drawable.pScreen->DestroyPixmap(priv->pRotatedBorder);
    if (priv->pRotatedBackground) pWin->drawable.pScreen->DestroyPixmap(priv->pRotatedBackground);
    // Clearing both pointers means a second call destroys nothing.
    priv->pRotatedBorder = priv->pRotatedBackground = nullptr;
    return TRUE;
}

// Mapping does not change the position, so the rotated tiles need no work; the same holds for
// unmapping.
template <class T> Bool MapWindow(Window*) {
    return TRUE;
}
template <class T> Bool UnmapWindow(Window*) {
    return TRUE;
}

template <class T> Bool PositionWindow(Window* pWin, int, int) {
    FbWindowPrivate* priv = WinPriv(pWin);
    bool moved = false;
    Window* w = pWin;
    if (pWin->backgroundState == BackgroundPixmap && priv->fastBackground &&
        priv->pRotatedBackground) {
        XRotatePixmap<T>(priv->pRotatedBackground, pWin->drawable.x - priv->oldRotate.x);
        YRotatePixmap<T>(priv->pRotatedBackground, pWin->drawable.y - priv->oldRotate.y);
        moved = true;
    }
    if (!pWin->borderIsPixel && priv->fastBorder && priv->pRotatedBorder) {
        // The border tile starts at the background owner's origin. If the block above ran, the
        // background is a pixmap and the owner is this window, so both copies turn by the same
        // amount.
        w = BackgroundOwner(pWin);
        XRotatePixmap<T>(priv->pRotatedBorder, w->drawable.x - priv->oldRotate.x);
        YRotatePixmap<T>(priv->pRotatedBorder, w->drawable.y - priv->oldRotate.y);
        moved = true;
    }
    // Stored after both turns, because each measures its distance from the old value; an earlier
    // store would make the border's turn 0.
    if (moved) priv->oldRotate = Point{w->drawable.x, w->drawable.y};
    return TRUE;
}

template <class T> Bool ChangeWindowAttributes(Window* pWin, Mask mask) {
    FbWindowPrivate* priv = WinPriv(pWin);
    // With a background of its own, the window becomes the origin for its border tile. The loop
    // below then rebuilds the background copy or clears fastBackground, so oldRotate again fits
    // whatever copy is in use.
    if ((mask & (CWBackPixmap | CWBackPixel)) && pWin->backgroundState != ParentRelative &&
        priv->fastBorder &&
        (priv->oldRotate.x != pWin->drawable.x || priv->oldRotate.y != pWin->drawable.y))
        RotateBorderTo<T>(priv, pWin->drawable.x, pWin->drawable.y);
    for (Mask bits = mask; bits; bits &= bits - 1) {
        // Isolates the lowest set bit, which the loop step then clears: 0110 gives 0010, then
        // 0100. The pixel bit follows its pixmap bit, so a pixel given together with a pixmap is
        // handled last and turns the fast tile off.
        const Mask bit = bits & (~bits + 1);
        if (bit == CWBackPixmap) {
            if (pWin->backgroundState == BackgroundNone) {
                priv->fastBackground = FALSE;
            } else if (pWin->backgroundState == ParentRelative) {
                priv->fastBackground = FALSE;
                if (priv->pRotatedBorder && pWin->parent) {
                    // The border tile now starts where the ancestor that supplies the background
                    // starts.
                    Window* a = BackgroundOwner(pWin->parent);
                    RotateBorderTo<T>(priv, a->drawable.x, a->drawable.y);
                }
            } else if (pWin->backgroundState == BackgroundPixmap &&
                       FitsOneWord<T>(pWin->background.pixmap)) {
                CopyRotatePixmap<T>(pWin->background.pixmap, &priv->pRotatedBackground,
                                    pWin->drawable.x, pWin->drawable.y);
                // If no copy exists, painting falls back to the original pixmap.
                priv->fastBackground = priv->pRotatedBackground != nullptr;
                if (priv->fastBackground)
                    priv->oldRotate = Point{pWin->drawable.x, pWin->drawable.y};
            } else {
                priv->fastBackground = FALSE;
            }
        } else if (bit == CWBackPixel) {
            priv->fastBackground = FALSE;
        } else if (bit == CWBorderPixmap) {
            if (!pWin->borderIsPixel && FitsOneWord<T>(pWin->border.pixmap)) {
                Window* w = BackgroundOwner(pWin);
                CopyRotatePixmap<T>(pWin->border.pixmap, &priv->pRotatedBorder, w->drawable.x,
                                    w->drawable.y);
                priv->fastBorder = priv->pRotatedBorder != nullptr;
                if (priv->fastBorder) priv->oldRotate = Point{w->drawable.x, w->drawable.y};
            } else {
                priv->fastBorder = FALSE;
            }
        } else if (bit == CWBorderPixel) {
            priv->fastBorder = FALSE;
        }
    }
    return TRUE;
}

// Copies the window's old pixels to its new place; the drawable must already hold the new origin.
// For a move from (10, 10) to (30, 15), dx is -20 and dy is -5, so prgnSrc is shifted by +20, +5.
// That shift changes the caller's region in place.
template <class T> void CopyWindow(Window* pWin, Point ptOldOrg, Region* prgnSrc) {
    const int dx = ptOldOrg.x - pWin->drawable.x, dy = ptOldOrg.y - pWin->drawable.y;
    miTranslateRegion(prgnSrc, -dx, -dy);
    Region rgnDst;
    miRegionInit(&rgnDst, nullptr, 1);
    miIntersect(&rgnDst, &pWin->borderClip, prgnSrc);
    const int n = RegionNil(&rgnDst) ? 0 : RegionNumRects(&rgnDst);
    if (n > 0) {
        // Many boxes come from the heap.
        Point local[32];
        XPtr<Point> heap;
        Point* ppt = local;
        if (n > 32) {
            heap.reset(XallocArray<Point>(static_cast<unsigned long>(n)));
            ppt = heap.get();
        }
        // If the points cannot be allocated, the copy is skipped and the region is still released.
        if (ppt) {
            const Box* pbox = RegionRects(&rgnDst);
            // Adding dx and dy leads back to the source: in the move above, a box at x 100 is read
            // from x 80.
            for (int i = 0; i < n; i++)
                ppt[i] =
                    Point{static_cast<INT16>(pbox[i].x1 + dx), static_cast<INT16>(pbox[i].y1 + dy)};
            // Source and destination are both the root's drawable, since borderClip takes in the
            // window's border, which lies outside the window's own drawable.
            Window* root = pWin;
            while (root->parent)
                root = root->parent;
            DoBitbltOp<T, Blt::Copy>(&root->drawable, &root->drawable, GXcopy, &rgnDst, ppt, ~0ul,
                                     0);
        }
    }
    miRegionUninit(&rgnDst);
}

// Fills boxes given in pixel memory coordinates, without clipping them. Columns become byte
// offsets, end excluded: with 3 bytes per pixel, x 2 to 5 covers bytes 6 to 15.
template <class T> void FillBoxSolid(Drawable* pDraw, int nBox, Box* pBox, CARD32 pixel) {
    CARD32* base;
    int stride;
    DrawableWords<T>(pDraw, &base, &stride);
    // Three words are the shortest run in which 3-byte pixels line up with words again: 12 bytes,
    // or four pixels.
    const Pattern3 x = Spread<T>(pixel), a{{0, 0, 0}};
    for (; nBox > 0; nBox--, pBox++) {
        const int b0 = pBox->x1 * T::Bytes, b1 = pBox->x2 * T::Bytes;
        if (b1 <= b0) continue;
        CARD32* row = base + static_cast<long>(pBox->y1) * stride;
        for (int y = pBox->y1; y < pBox->y2; y++, row += stride)
            SolidRow<T, Solid::Copy>(row, b0, b1, a, x);
    }
}

// Takes no origin, unlike FillBoxTileOdd, so the tile must be a copy already rotated to its
// window's position.
template <class T> void FillBoxTile32(Drawable* pDraw, int nBox, Box* pBox, Pixmap* tile) {
    // The tile is aligned to the pixel memory already.
    FillBoxTile<T, true>(pDraw, nBox, pBox, tile, 0, 0, GXcopy, ~0ul);
}

template <class T> void PaintWindow(Window* pWin, Region* pRegion, int what) {
    FbWindowPrivate* priv = WinPriv(pWin);
    const int n = RegionNil(pRegion) ? 0 : RegionNumRects(pRegion);
    Box* boxes = RegionRects(pRegion);
    Drawable* pDraw = &pWin->drawable;
    if (what == 0) {
        switch (pWin->backgroundState) {
        case BackgroundNone:
            return;
        case ParentRelative: {
            Window* a = BackgroundOwner(pWin);
            // The owner paints the region from its own state, so a tile keeps the owner's origin
            // and runs on without a seam across this window.
            a->drawable.pScreen->PaintWindowBackground(a, pRegion, what);
            return;
        }
        case BackgroundPixel:
            FillBoxSolid<T>(pDraw, n, boxes, pWin->background.pixel);
            return;
        default:
            if (priv->fastBackground)
                FillBoxTile32<T>(pDraw, n, boxes, priv->pRotatedBackground);
            else
                FillBoxTileOdd<T>(pDraw, n, boxes, pWin->background.pixmap, pWin->drawable.x,
                                  pWin->drawable.y);
            return;
        }
    }
    // Here 0 means background and 1 border; other values paint nothing.
    if (what != 1) return;
    if (pWin->borderIsPixel) {
        FillBoxSolid<T>(pDraw, n, boxes, pWin->border.pixel);
    } else if (priv->fastBorder) {
        FillBoxTile32<T>(pDraw, n, boxes, priv->pRotatedBorder);
    } else {
        // Uses the same origin as the rotated border copy, so the pattern does not shift when the
        // fast flag changes.
        Window* w = BackgroundOwner(pWin);
        FillBoxTileOdd<T>(pDraw, n, boxes, pWin->border.pixmap, w->drawable.x, w->drawable.y);
    }
}

// The template bodies are visible in this source alone, so each pixel type is instantiated here;
// the list has to match the extern declarations in the header.
#define XC_CFB_WIN_INST(T)                                                                         \
    template Bool CreateWindow<T>(Window*);                                                        \
    template Bool DestroyWindow<T>(Window*);                                                       \
    template Bool PositionWindow<T>(Window*, int, int);                                            \
    template Bool ChangeWindowAttributes<T>(Window*, Mask);                                        \
    template Bool MapWindow<T>(Window*);                                                           \
    template Bool UnmapWindow<T>(Window*);                                                         \
    template void CopyWindow<T>(Window*, Point, Region*);                                          \
    template void PaintWindow<T>(Window*, Region*, int);                                           \
    template void FillBoxSolid<T>(Drawable*, int, Box*, CARD32);                                   \
    template void FillBoxTile32<T>(Drawable*, int, Box*, Pixmap*);
XC_CFB_WIN_INST(Pix8)
XC_CFB_WIN_INST(Pix16)
XC_CFB_WIN_INST(Pix24)
XC_CFB_WIN_INST(Pix32)
#undef XC_CFB_WIN_INST

} // namespace cfb
