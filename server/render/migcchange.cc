// The shared reading of GC changes.
#include "render/migcchange.h"

#include "render/migc.h"

// Turns a change mask and a drawable into the routine groups to choose again and the rotate and
// reduce flags. The composite clip is brought up to date first because the one-box test reads it.
// The rotate flag is settled last because it depends on the finished groups.
GCChange miDecodeGCChange(GC* pGC, Mask changes, Drawable* pDrawable, const GCChangeRules& rules) {
    FbGCPrivate* priv = miGetGCPrivate(pGC);
    GCChange c;
    c.rotate = pGC->lastWinOrg.x != pDrawable->x || pGC->lastWinOrg.y != pDrawable->y;
    pGC->lastWinOrg = Point{pDrawable->x, pDrawable->y};

    // The change bit is masked off, so a GC merely altered since validation is not mistaken for
    // one moved to another drawable.
    c.newDrawable = pDrawable->serialNumber != (pGC->serialNumber & ~GC_CHANGE_SERIAL_BIT);
    if ((changes & (GCSubwindowMode | GCClipXOrigin | GCClipYOrigin | GCClipMask)) ||
        c.newDrawable) {
        miComputeCompositeClip(pGC, pDrawable);
        if (rules.oneRect) {
            const Region* clip = priv->pCompositeClip;
            // A region without data is one box, held in its extents.
            const CARD8 oneRect = !clip->data || clip->data->numRects == 1;
            if (oneRect != priv->oneRect) c.groups |= rules.oneRect;
            priv->oneRect = oneRect;
        }
    }

    if (rules.patternOnly) {
        if (pGC->tileIsPixel) changes &= ~GCTile;
        if (!pGC->stipple) changes &= ~GCStipple;
    }
    for (int b = 0; b < GCComponentCount; b++)
        if (changes & (Mask{1} << b)) c.groups |= rules.groups[b];
    if (c.newDrawable) c.groups |= rules.newDrawable;
    if ((changes & rules.rotate) || (c.groups & rules.rotateWith)) c.rotate = true;
    c.reduceRop = changes & rules.reduceRop;
    return c;
}
