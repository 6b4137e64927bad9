// Window procedures of a one-bit screen.  The prepared copies of the
// background and border pixmaps follow the window's position, so that
// painting can use the one-word tile routine.
#include "framebuffer/mono/mfbwindow.h"

#include "base/xptr.h"
#include "core/window/window.h"
#include "framebuffer/mono/mfbbitblt.h"
#include "framebuffer/mono/mfbfill.h"
#include "framebuffer/mono/mfbpixmap.h"
#include "framebuffer/mono/mfbpriv.h"
#include "region/regionstr.h"
#include "render/miwindow.h"

using namespace mfb;

namespace {

FbWindowPrivate* WinPriv(Window* pWin) {
    return static_cast<FbWindowPrivate*>(pWin->devPrivates[mfbWindowPrivateIndex].ptr);
}

bool Suitable(const Pixmap* p) {
    const int w = p->drawable.width;
    return w <= 32 && w > 0 && (w & (w - 1)) == 0;
}

// The window whose origin the border pattern follows: this one, or the
// nearest ancestor whose background is not parent-relative.
Window* BorderOriginWindow(Window* pWin) {
    while (pWin->backgroundState == ParentRelative && pWin->parent)
        pWin = pWin->parent;
    return pWin;
}

void Rotate(Pixmap* p, int dx, int dy) {
    if (dx) mfbXRotatePixmap(p, dx);
    if (dy) mfbYRotatePixmap(p, dy);
}

void RotateBorderTo(FbWindowPrivate* priv, const Window* pOrg) {
    Rotate(priv->pRotatedBorder, pOrg->drawable.x - priv->oldRotate.x,
           pOrg->drawable.y - priv->oldRotate.y);
    priv->oldRotate = Point{pOrg->drawable.x, pOrg->drawable.y};
}

} // namespace

Bool mfbCreateWindow(Window* pWin) {
    FbWindowPrivate* priv = WinPriv(pWin);
    priv->pRotatedBorder = nullptr;
    priv->pRotatedBackground = nullptr;
    priv->fastBackground = 0;
    priv->fastBorder = 0;
    return true;
}

Bool mfbDestroyWindow(Window* pWin) {
    FbWindowPrivate* priv = WinPriv(pWin);
    Screen* pScreen = pWin->drawable.pScreen;
    if (priv->pRotatedBorder) pScreen->DestroyPixmap(priv->pRotatedBorder);
    if (priv->pRotatedBackground) pScreen->DestroyPixmap(priv->pRotatedBackground);
    return true;
}

Bool mfbMapWindow(Window*) {
    return true;
}
Bool mfbUnmapWindow(Window*) {
    return true;
}

Bool mfbPositionWindow(Window* pWin, int, int) {
    FbWindowPrivate* priv = WinPriv(pWin);
    Window* pLast = pWin;
    bool rotated = false;
    if (pWin->backgroundState == BackgroundPixmap && priv->fastBackground) {
        Rotate(priv->pRotatedBackground, pWin->drawable.x - priv->oldRotate.x,
               pWin->drawable.y - priv->oldRotate.y);
        rotated = true;
    }
    if (!pWin->borderIsPixel && priv->fastBorder) {
        pLast = BorderOriginWindow(pWin);
        Rotate(priv->pRotatedBorder, pLast->drawable.x - priv->oldRotate.x,
               pLast->drawable.y - priv->oldRotate.y);
        rotated = true;
    }
    if (rotated) priv->oldRotate = Point{pLast->drawable.x, pLast->drawable.y};
    // GCs validated against the old position are validated again.
    pLast->drawable.serialNumber = NextSerialNumber();
    return true;
}

Bool mfbChangeWindowAttributes(Window* pWin, Mask mask) {
    FbWindowPrivate* priv = WinPriv(pWin);
    if ((mask & (CWBackPixmap | CWBackPixel)) && pWin->backgroundState != ParentRelative &&
        priv->fastBorder &&
        (priv->oldRotate.x != pWin->drawable.x || priv->oldRotate.y != pWin->drawable.y))
        RotateBorderTo(priv, pWin);
    for (Mask bits = mask; bits;) {
        const Mask bit = bits & (~bits + 1);
        bits &= ~bit;
        if (bit == CWBackPixmap) {
            if (pWin->backgroundState == BackgroundNone) {
                priv->fastBackground = 0;
            } else if (pWin->backgroundState == ParentRelative) {
                priv->fastBackground = 0;
                if (priv->pRotatedBorder && pWin->parent)
                    RotateBorderTo(priv, BorderOriginWindow(pWin->parent));
            } else if (Suitable(pWin->background.pixmap)) {
                mfbCopyRotatePixmap(pWin->background.pixmap, &priv->pRotatedBackground,
                                    pWin->drawable.x, pWin->drawable.y);
                if (priv->pRotatedBackground) {
                    priv->fastBackground = 1;
                    priv->oldRotate = Point{pWin->drawable.x, pWin->drawable.y};
                } else {
                    priv->fastBackground = 0;
                }
            } else {
                priv->fastBackground = 0;
            }
        } else if (bit == CWBackPixel) {
            priv->fastBackground = 0;
        } else if (bit == CWBorderPixmap) {
            if (Suitable(pWin->border.pixmap)) {
                Window* pOrg = BorderOriginWindow(pWin);
                mfbCopyRotatePixmap(pWin->border.pixmap, &priv->pRotatedBorder, pOrg->drawable.x,
                                    pOrg->drawable.y);
                if (priv->pRotatedBorder) {
                    priv->fastBorder = 1;
                    priv->oldRotate = Point{pOrg->drawable.x, pOrg->drawable.y};
                } else {
                    priv->fastBorder = 0;
                }
            } else {
                priv->fastBorder = 0;
            }
        } else if (bit == CWBorderPixel) {
            priv->fastBorder = 0;
        }
    }
    return true;
}

void mfbCopyWindow(Window* pWin, Point ptOldOrg, Region* prgnSrc) {
    Screen* pScreen = pWin->drawable.pScreen;
    Window* pRoot = WindowTable[pScreen->myNum];
    const int dx = ptOldOrg.x - pWin->drawable.x, dy = ptOldOrg.y - pWin->drawable.y;
    miTranslateRegion(prgnSrc, -dx, -dy);
    Region* prgnDst = miRegionCreate(nullptr, 1);
    miIntersect(prgnDst, &pWin->borderClip, prgnSrc);
    const int nbox = RegionNil(prgnDst) ? 0 : RegionNumRects(prgnDst);
    if (nbox > 0) {
        XPtr<Point> pts(XallocArray<Point>(static_cast<unsigned long>(nbox)));
        if (pts) {
            const Box* b = RegionRects(prgnDst);
            for (int i = 0; i < nbox; i++)
                pts[static_cast<size_t>(i)] =
                    Point{static_cast<INT16>(b[i].x1 + dx), static_cast<INT16>(b[i].y1 + dy)};
            mfbDoBitblt(&pRoot->drawable, &pRoot->drawable, GXcopy, prgnDst, pts.get());
        }
    }
    miRegionDestroy(prgnDst);
}

void mfbPaintWindow(Window* pWin, Region* pRegion, int what) {
    FbWindowPrivate* priv = WinPriv(pWin);
    const int nbox = RegionNil(pRegion) ? 0 : RegionNumRects(pRegion);
    Box* boxes = RegionRects(pRegion);
    if (what == PW_BACKGROUND) {
        switch (pWin->backgroundState) {
        case BackgroundNone:
            return;
        case ParentRelative: {
            Window* p = pWin;
            while (p->backgroundState == ParentRelative && p->parent)
                p = p->parent;
            if (p == pWin) return;
            p->drawable.pScreen->PaintWindowBackground(p, pRegion, what);
            return;
        }
        case BackgroundPixel:
            if (pWin->background.pixel & 1)
                mfbSolidWhiteArea(&pWin->drawable, nbox, boxes, GXset, nullptr);
            else
                mfbSolidBlackArea(&pWin->drawable, nbox, boxes, GXclear, nullptr);
            return;
        default:
            if (priv->fastBackground)
                mfbTileAreaPPWCopy(&pWin->drawable, nbox, boxes, GXcopy, priv->pRotatedBackground);
            else
                miPaintWindow(pWin, pRegion, what);
            return;
        }
    }
    if (what == PW_BORDER) {
        if (pWin->borderIsPixel) {
            if (pWin->border.pixel & 1)
                mfbSolidWhiteArea(&pWin->drawable, nbox, boxes, GXset, nullptr);
            else
                mfbSolidBlackArea(&pWin->drawable, nbox, boxes, GXclear, nullptr);
        } else if (priv->fastBorder) {
            mfbTileAreaPPWCopy(&pWin->drawable, nbox, boxes, GXcopy, priv->pRotatedBorder);
        } else {
            miPaintWindow(pWin, pRegion, what);
        }
        return;
    }
    miPaintWindow(pWin, pRegion, what);
}
