// Attribute changes and copies between GCs.
#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "core/gc/gcpriv.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "core/screen/screen.h"
#include "fontutil/font.h"

namespace {

// Where the values come from: 32-bit words with IDs, or ChangeGCVal words
// whose object attributes are pointers (or IDs, for DoChangeGC without the
// pointer flag).
struct ValueSource {
    const CARD32* c32;
    const ChangeGCVal* vals;
    bool pointers;

    ChangeGCVal Next() {
        ChangeGCVal v;
        if (c32)
            v.val = *c32++;
        else
            v = *vals++;
        return v;
    }
};

pointer Lookup(Client* client, XID id, RESTYPE type) {
    if (client) return SecurityLookupIDByType(client, id, type, SecurityReadAccess);
    return LookupIDByType(id, type);
}

// An object attribute: a pointer, or an ID to look up.  Null with the
// error value set when there is none.
pointer ObjectValue(Client* client, const ValueSource& src, ChangeGCVal v, RESTYPE type) {
    pointer object = src.pointers ? v.ptr : Lookup(client, v.val, type);
    if (!object) clientErrorValue = src.pointers ? 0 : v.val;
    return object;
}

// A value that must not exceed max, compared whole.
bool InRange(CARD32 v, CARD32 max, int* error) {
    if (v <= max) return true;
    clientErrorValue = v;
    *error = BadValue;
    return false;
}

int ChangeGCEngine(Client* client, GC* pGC, Mask mask, ValueSource src) {
    Screen* pScreen = pGC->pScreen;
    const Mask maskQ = mask;
    int error = Success;
    pGC->serialNumber |= GC_CHANGE_SERIAL_BIT;

    while (mask && error == Success) {
        Mask bit = mask & (~mask + 1);
        mask &= ~bit;
        if (!(bit & GCAllBits)) {
            clientErrorValue = maskQ;
            error = BadValue;
            break;
        }
        pGC->stateChanges |= bit;
        ChangeGCVal v = src.Next();
        switch (bit) {
        case GCFunction: {
            CARD8 alu = static_cast<CARD8>(v.val);
            if (InRange(alu, GXset, &error)) pGC->alu = alu;
            break;
        }
        case GCPlaneMask:
            pGC->planemask = v.val;
            break;
        case GCForeground:
            pGC->fgPixel = v.val;
            // A GC without any tile takes its foreground as tile pixel.
            if (!pGC->tileIsPixel && !pGC->tile.pixmap) {
                pGC->tileIsPixel = TRUE;
                pGC->tile.pixel = pGC->fgPixel;
            }
            break;
        case GCBackground:
            pGC->bgPixel = v.val;
            break;
        case GCLineWidth:
            pGC->lineWidth = static_cast<CARD16>(v.val);
            break;
        case GCLineStyle:
            if (InRange(v.val, LineDoubleDash, &error)) pGC->lineStyle = v.val;
            break;
        case GCCapStyle:
            if (InRange(v.val, CapProjecting, &error)) pGC->capStyle = v.val;
            break;
        case GCJoinStyle:
            if (InRange(v.val, JoinBevel, &error)) pGC->joinStyle = v.val;
            break;
        case GCFillStyle:
            if (InRange(v.val, FillOpaqueStippled, &error)) pGC->fillStyle = v.val;
            break;
        case GCFillRule:
            if (InRange(v.val, WindingRule, &error)) pGC->fillRule = v.val;
            break;
        case GCTile: {
            auto* pPixmap = static_cast<Pixmap*>(ObjectValue(client, src, v, RT_PIXMAP));
            if (!pPixmap) {
                error = BadPixmap;
            } else if (pPixmap->drawable.depth != pGC->depth ||
                       pPixmap->drawable.pScreen != pScreen) {
                error = BadMatch;
            } else {
                pPixmap->refcnt++;
                if (!pGC->tileIsPixel && pGC->tile.pixmap) pScreen->DestroyPixmap(pGC->tile.pixmap);
                pGC->tileIsPixel = FALSE;
                pGC->tile.pixmap = pPixmap;
            }
            break;
        }
        case GCStipple: {
            auto* pPixmap = static_cast<Pixmap*>(ObjectValue(client, src, v, RT_PIXMAP));
            if (!pPixmap) {
                error = BadPixmap;
            } else if (pPixmap->drawable.depth != 1 || pPixmap->drawable.pScreen != pScreen) {
                error = BadMatch;
            } else {
                pPixmap->refcnt++;
                if (pGC->stipple) pScreen->DestroyPixmap(pGC->stipple);
                pGC->stipple = pPixmap;
            }
            break;
        }
        case GCTileStipXOrigin:
            pGC->patOrg.x = static_cast<INT16>(v.val);
            break;
        case GCTileStipYOrigin:
            pGC->patOrg.y = static_cast<INT16>(v.val);
            break;
        case GCFont: {
            auto* pFont = static_cast<Font*>(ObjectValue(client, src, v, RT_FONT));
            if (!pFont) {
                error = BadFont;
            } else {
                pFont->refcnt++;
                if (pGC->font) CloseFont(pGC->font, 0);
                pGC->font = pFont;
            }
            break;
        }
        case GCSubwindowMode:
            if (InRange(v.val, IncludeInferiors, &error)) pGC->subWindowMode = v.val;
            break;
        case GCGraphicsExposures:
            if (InRange(v.val, 1, &error)) pGC->graphicsExposures = v.val;
            break;
        case GCClipXOrigin:
            pGC->clipOrg.x = static_cast<INT16>(v.val);
            break;
        case GCClipYOrigin:
            pGC->clipOrg.y = static_cast<INT16>(v.val);
            break;
        case GCClipMask: {
            Pixmap* pPixmap = nullptr;
            int clipType = ClipNone;
            if (src.pointers) {
                pPixmap = static_cast<Pixmap*>(v.ptr);
            } else if (v.val != None) {
                pPixmap = static_cast<Pixmap*>(Lookup(client, v.val, RT_PIXMAP));
                if (!pPixmap) {
                    clientErrorValue = v.val;
                    error = BadPixmap;
                }
            }
            if (pPixmap) {
                if (pPixmap->drawable.depth != 1 || pPixmap->drawable.pScreen != pScreen) {
                    error = BadMatch;
                } else {
                    clipType = ClipPixmap;
                    pPixmap->refcnt++; // handed to ChangeClip
                }
            }
            if (error == Success) pGC->funcs->ChangeClip(pGC, clipType, pPixmap, 0);
            break;
        }
        case GCDashOffset:
            pGC->dashOffset = static_cast<CARD16>(v.val);
            break;
        case GCDashList: {
            CARD8 newdash = static_cast<CARD8>(v.val);
            if (newdash == 4) {
                if (pGC->dash != DefaultDash) {
                    Xfree(pGC->dash);
                    pGC->numInDashList = 2;
                    pGC->dash = DefaultDash;
                }
            } else if (newdash != 0) {
                auto* dash = static_cast<CARD8*>(Xalloc(2));
                if (!dash) {
                    error = BadAlloc;
                } else {
                    if (pGC->dash != DefaultDash) Xfree(pGC->dash);
                    pGC->numInDashList = 2;
                    dash[0] = dash[1] = newdash;
                    pGC->dash = dash;
                }
            } else {
                clientErrorValue = newdash;
                error = BadValue;
            }
            break;
        }
        case GCArcMode:
            if (InRange(v.val, ArcPieSlice, &error)) pGC->arcMode = v.val;
            break;
        }
    }

    if (pGC->fillStyle == FillTiled && pGC->tileIsPixel && !CreateDefaultTile(pGC)) {
        pGC->fillStyle = FillSolid;
        if (error == Success) error = BadAlloc;
    }
    if (pGC->funcs) pGC->funcs->ChangeGC(pGC, maskQ);
    return error;
}

} // namespace

int dixChangeGC(Client* client, GC* pGC, Mask mask, const CARD32* pC32, const ChangeGCVal* pUnion) {
    return ChangeGCEngine(client, pGC, mask, {pC32, pC32 ? nullptr : pUnion, pC32 == nullptr});
}

int ChangeGC(GC* pGC, Mask mask, const CARD32* pval) {
    return ChangeGCEngine(nullptr, pGC, mask, {pval, nullptr, false});
}

int DoChangeGC(GC* pGC, Mask mask, const ChangeGCVal* pval, int fPointer) {
    return ChangeGCEngine(nullptr, pGC, mask, {nullptr, pval, fPointer != 0});
}

int CopyGC(GC* pgcSrc, GC* pgcDst, Mask mask) {
    if (pgcSrc == pgcDst) return Success;
    Screen* pScreen = pgcDst->pScreen;
    const Mask maskQ = mask;
    int error = Success;
    pgcDst->serialNumber |= GC_CHANGE_SERIAL_BIT;
    pgcDst->stateChanges |= mask & GCAllBits;
    while (mask) {
        Mask bit = mask & (~mask + 1);
        mask &= ~bit;
        switch (bit) {
        case GCFunction:
            pgcDst->alu = pgcSrc->alu;
            break;
        case GCPlaneMask:
            pgcDst->planemask = pgcSrc->planemask;
            break;
        case GCForeground:
            pgcDst->fgPixel = pgcSrc->fgPixel;
            break;
        case GCBackground:
            pgcDst->bgPixel = pgcSrc->bgPixel;
            break;
        case GCLineWidth:
            pgcDst->lineWidth = pgcSrc->lineWidth;
            break;
        case GCLineStyle:
            pgcDst->lineStyle = pgcSrc->lineStyle;
            break;
        case GCCapStyle:
            pgcDst->capStyle = pgcSrc->capStyle;
            break;
        case GCJoinStyle:
            pgcDst->joinStyle = pgcSrc->joinStyle;
            break;
        case GCFillStyle:
            pgcDst->fillStyle = pgcSrc->fillStyle;
            break;
        case GCFillRule:
            pgcDst->fillRule = pgcSrc->fillRule;
            break;
        case GCTile: {
            bool same = pgcSrc->tileIsPixel == pgcDst->tileIsPixel &&
                        (pgcSrc->tileIsPixel ? pgcSrc->tile.pixel == pgcDst->tile.pixel
                                             : pgcSrc->tile.pixmap == pgcDst->tile.pixmap);
            if (same) break;
            if (!pgcDst->tileIsPixel && pgcDst->tile.pixmap)
                pScreen->DestroyPixmap(pgcDst->tile.pixmap);
            pgcDst->tileIsPixel = pgcSrc->tileIsPixel;
            pgcDst->tile = pgcSrc->tile;
            if (!pgcDst->tileIsPixel && pgcDst->tile.pixmap) pgcDst->tile.pixmap->refcnt++;
            break;
        }
        case GCStipple:
            if (pgcDst->stipple == pgcSrc->stipple) break;
            if (pgcDst->stipple) pScreen->DestroyPixmap(pgcDst->stipple);
            pgcDst->stipple = pgcSrc->stipple;
            if (pgcDst->stipple) pgcDst->stipple->refcnt++;
            break;
        case GCTileStipXOrigin:
            pgcDst->patOrg.x = pgcSrc->patOrg.x;
            break;
        case GCTileStipYOrigin:
            pgcDst->patOrg.y = pgcSrc->patOrg.y;
            break;
        case GCFont:
            if (pgcDst->font == pgcSrc->font) break;
            if (pgcDst->font) CloseFont(pgcDst->font, 0);
            pgcDst->font = pgcSrc->font;
            if (pgcDst->font) pgcDst->font->refcnt++;
            break;
        case GCSubwindowMode:
            pgcDst->subWindowMode = pgcSrc->subWindowMode;
            break;
        case GCGraphicsExposures:
            pgcDst->graphicsExposures = pgcSrc->graphicsExposures;
            break;
        case GCClipXOrigin:
            pgcDst->clipOrg.x = pgcSrc->clipOrg.x;
            break;
        case GCClipYOrigin:
            pgcDst->clipOrg.y = pgcSrc->clipOrg.y;
            break;
        case GCClipMask:
            pgcDst->funcs->CopyClip(pgcDst, pgcSrc);
            break;
        case GCDashOffset:
            pgcDst->dashOffset = pgcSrc->dashOffset;
            break;
        case GCDashList:
            if (pgcSrc->dash == DefaultDash) {
                if (pgcDst->dash != DefaultDash) {
                    Xfree(pgcDst->dash);
                    pgcDst->numInDashList = pgcSrc->numInDashList;
                    pgcDst->dash = DefaultDash;
                }
            } else {
                auto* dash = static_cast<CARD8*>(Xalloc(pgcSrc->numInDashList));
                if (!dash) {
                    error = BadAlloc;
                } else {
                    if (pgcDst->dash != DefaultDash) Xfree(pgcDst->dash);
                    pgcDst->numInDashList = pgcSrc->numInDashList;
                    std::memcpy(dash, pgcSrc->dash, pgcSrc->numInDashList);
                    pgcDst->dash = dash;
                }
            }
            break;
        case GCArcMode:
            pgcDst->arcMode = pgcSrc->arcMode;
            break;
        default:
            clientErrorValue = maskQ;
            error = BadValue;
            break;
        }
    }
    if (pgcDst->fillStyle == FillTiled && pgcDst->tileIsPixel && !CreateDefaultTile(pgcDst)) {
        pgcDst->fillStyle = FillSolid;
        error = BadAlloc;
    }
    pgcDst->funcs->CopyGC(pgcSrc, maskQ, pgcDst);
    return error;
}
