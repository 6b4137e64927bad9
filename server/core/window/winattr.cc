// Changing and reading window attributes.
#include <bit>

#include "base/protocol.h"
#include "core/colormap/colormap.h"
#include "core/dispatch/xaghooks.h"
#include "core/input/events.h"
#include "core/resource/resource.h"
#include "core/window/window.h"

namespace {

// Drops the window's reference to a background pixmap but leaves backgroundState alone, so the
// caller must store the new state at once, or a later call would release the pixmap again.
void ReleaseBackground(Window* pWin) {
    if (pWin->backgroundState == BackgroundPixmap)
        pWin->drawable.pScreen->DestroyPixmap(pWin->background.pixmap);
}

// The same contract as ReleaseBackground: the caller sets border and borderIsPixel next.
void ReleaseBorder(Window* pWin) {
    if (!pWin->borderIsPixel) pWin->drawable.pScreen->DestroyPixmap(pWin->border.pixmap);
}

// Children without their own record get one, so that they keep what they
// inherit when the window's value changes.
bool GiveChildrenOptional(Window* pWin, bool skipCursorNone) {
    // A child with cursorIsNone takes its parent's cursor, so a cursor change skips it and lets it
    // follow. A failure midway leaves the records already made in place.
    for (Window* child = pWin->firstChild; child; child = child->nextSib)
        if (!child->optional && !(skipCursorNone && child->cursorIsNone))
            if (!MakeWindowOptional(child)) return false;
    return true;
}

} // namespace

// A background or border pixmap: it must exist and match the window's depth
// and screen.
static int LookupWindowPixmap(Client* client, Window* pWin, XID pixID, Pixmap** out) {
    // Takes no reference: a caller that keeps the pixmap raises refcnt itself. out is written only
    // on Success, and only BadPixmap sets errorValue.
    auto* pPixmap =
        static_cast<Pixmap*>(SecurityLookupIDByType(client, pixID, RT_PIXMAP, SecurityReadAccess));
    if (!pPixmap) {
        client->errorValue = pixID;
        return BadPixmap;
    }
    if (pPixmap->drawable.depth != pWin->drawable.depth ||
        pPixmap->drawable.pScreen != pWin->drawable.pScreen)
        return BadMatch;
    *out = pPixmap;
    return Success;
}

// Walks the mask from its lowest bit and reads one value from vlist for each known attribute. It
// stops at the first error, but attributes set before that stay set, and the screen, the optional
// record and the border are still brought up to date for them. vmaskCopy gathers what the screen
// is to be told.
int ChangeWindowAttributes(Window* pWin, Mask vmask, const CARD32* vlist, Client* client) {
    if (pWin->drawable.drawableClass == InputOnly && (vmask & ~CWInputOnlyMask)) return BadMatch;
    Screen* pScreen = pWin->drawable.pScreen;
    int error = Success;
    Mask vmaskCopy = 0;
    Bool checkOptional = FALSE;
    bool borderRelative = false;
    const CARD32* pVlist = vlist;

    for (Mask tmask = vmask; tmask && error == Success;) {
        // With vmask 0x802, CWBackPixel (0x2) takes vlist[0] and CWEventMask (0x800) takes
        // vlist[1].
        Mask index2 = Mask{1} << std::countr_zero(tmask);
        tmask &= ~index2;
        bool applied = true;
        switch (index2) {
        case CWBackPixmap: {
            XID pixID = *pVlist++;
            // The border's tile origin follows the background's when that is ParentRelative, so
            // entering or leaving that state repaints the border.
            if (pWin->backgroundState == ParentRelative) borderRelative = true;
            if (pixID == None) {
                if (client->trustLevel != XSecurityClientTrusted) {
                    // The request is ignored without an error: the old background stays and the
                    // bit is kept out of vmaskCopy. Its value was already consumed, so the list
                    // stays in step.
                    applied = false;
                    break;
                }
                ReleaseBackground(pWin);
                if (!pWin->parent)
                    MakeRootTile(pWin);
                else
                    pWin->backgroundState = BackgroundNone;
            } else if (pixID == ParentRelative) {
                if (pWin->parent && pWin->drawable.depth != pWin->parent->drawable.depth) {
                    error = BadMatch;
                    break;
                }
                ReleaseBackground(pWin);
                if (!pWin->parent)
                    MakeRootTile(pWin);
                else
                    pWin->backgroundState = ParentRelative;
                borderRelative = true;
            } else {
                Pixmap* pPixmap = nullptr;
                // Looked up before the old background is released, so a bad ID leaves that
                // background as it was.
                error = LookupWindowPixmap(client, pWin, pixID, &pPixmap);
                if (error != Success) break;
                ReleaseBackground(pWin);
                pWin->backgroundState = BackgroundPixmap;
                pWin->background.pixmap = pPixmap;
                pPixmap->refcnt++;
            }
            break;
        }
        case CWBackPixel:
            if (pWin->backgroundState == ParentRelative) borderRelative = true;
            ReleaseBackground(pWin);
            pWin->backgroundState = BackgroundPixel;
            pWin->background.pixel = *pVlist++;
            // The pixel bit comes after the pixmap bit and wins when both are given, so the screen
            // is told of the pixel only.
            vmaskCopy &= ~CWBackPixmap;
            break;
        case CWBorderPixmap: {
            XID pixID = *pVlist++;
            if (pixID == CopyFromParent) {
                Window* pParent = pWin->parent;
                if (!pParent || pWin->drawable.depth != pParent->drawable.depth) {
                    error = BadMatch;
                    break;
                }
                ReleaseBorder(pWin);
                // A copy of the parent's border as it is now; later changes to the parent's do not
                // reach it. An inherited pixel is reported to the screen as CWBorderPixel, and an
                // inherited pixmap gains a reference.
                pWin->border = pParent->border;
                pWin->borderIsPixel = pParent->borderIsPixel;
                if (pWin->borderIsPixel)
                    index2 = CWBorderPixel;
                else
                    pParent->border.pixmap->refcnt++;
            } else {
                Pixmap* pPixmap = nullptr;
                error = LookupWindowPixmap(client, pWin, pixID, &pPixmap);
                if (error != Success) break;
                ReleaseBorder(pWin);
                pWin->borderIsPixel = FALSE;
                pWin->border.pixmap = pPixmap;
                pPixmap->refcnt++;
            }
            break;
        }
        case CWBorderPixel:
            ReleaseBorder(pWin);
            pWin->borderIsPixel = TRUE;
            pWin->border.pixel = *pVlist++;
            vmaskCopy &= ~CWBorderPixmap;
            break;
        case CWBitGravity:
        case CWWinGravity: {
            CARD32 val = *pVlist++;
            // Gravities run from 0 to 10, which the four-bit fields can hold.
            if (val > StaticGravity) {
                error = BadValue;
                client->errorValue = val;
                break;
            }
            if (index2 == CWBitGravity)
                pWin->bitGravity = val;
            else
                pWin->winGravity = val;
            break;
        }
        case CWBackingStore: {
            CARD32 val = *pVlist++;
            if (val > Always) {
                error = BadValue;
                client->errorValue = val;
                break;
            }
            pWin->backingStore = val;
            // The value now comes from a request, so GetWindowAttributes reports it as it stands
            // instead of NotUseful.
            pWin->forcedBS = FALSE;
            break;
        }
        case CWBackingPlanes:
        case CWBackingPixel: {
            CARD32 val = *pVlist++;
            CARD32 dflt = index2 == CWBackingPlanes ? ~0u : 0;
            // The defaults (all planes, pixel 0) are implied by having no record, so one is made
            // only for another value. Setting a default on an existing record may make it
            // needless, which is checked after the loop.
            if (pWin->optional || val != dflt) {
                if (!MakeWindowOptional(pWin)) {
                    error = BadAlloc;
                    break;
                }
                if (index2 == CWBackingPlanes)
                    pWin->optional->backingBitPlanes = val;
                else
                    pWin->optional->backingPixel = val;
                if (val == dflt) checkOptional = TRUE;
            }
            break;
        }
        case CWOverrideRedirect: {
            CARD32 val = *pVlist++;
            if (val > 1) {
                error = BadValue;
                client->errorValue = val;
                break;
            }
            pWin->overrideRedirect = val;
            break;
        }
        case CWSaveUnder: {
            CARD32 val = *pVlist++;
            if (val > 1) {
                error = BadValue;
                client->errorValue = val;
                break;
            }
            // Only a real change on a viewable window other than the root, on a screen with this
            // support value, goes through the hooks. The count and saveUnder are updated before
            // ChangeSaveUnder runs, and PostChangeSaveUnder follows only if that returns true.
            // Other cases just store the value.
            if (pWin->parent && pWin->saveUnder != val && pWin->viewable &&
                pScreen->saveUnderSupport == 0x40) {
                deltaSaveUndersViewable += val ? 1 : -1;
                pWin->saveUnder = val;
                if (pScreen->ChangeSaveUnder(pWin, pWin->nextSib))
                    pScreen->PostChangeSaveUnder(pWin, pWin->nextSib);
            } else {
                pWin->saveUnder = val;
            }
            break;
        }
        case CWEventMask:
            error = EventSelectForWindow(pWin, client, *pVlist++);
            break;
        case CWDontPropagate:
            error = EventSuppressForWindow(pWin, client, *pVlist++, &checkOptional);
            break;
        case CWColormap: {
            XID cmap = *pVlist++;
            if (cmap == CopyFromParent) {
                Window* pParent = pWin->parent;
                // For a direct child of the root whose owner has an appgroup, the hook chooses the
                // colormap. If CopyFromParent still stands, the parent's colormap is used when the
                // visuals agree; otherwise None leads to BadMatch.
                Client* owner = wClient(pWin);
                if (owner && owner->appgroup && pParent && !pParent->parent)
                    cmap = xagHooks.XagDefaultColormap(owner);
                if (cmap == CopyFromParent) {
                    if (pParent && (!pWin->optional || pWin->optional->visual == wVisual(pParent)))
                        cmap = wColormap(pParent);
                    else
                        cmap = None;
                }
            }
            if (cmap == None) {
                error = BadMatch;
                break;
            }
            auto* pCmap = static_cast<Colormap*>(
                SecurityLookupIDByType(client, cmap, RT_COLORMAP, SecurityReadAccess));
            if (!pCmap) {
                error = BadColor;
                client->errorValue = cmap;
                break;
            }
            if (pCmap->pVisual->vid != wVisual(pWin) || pCmap->pScreen != pScreen) {
                error = BadMatch;
                break;
            }
            // Nothing changes, so no ColormapNotify is sent.
            if (cmap == wColormap(pWin)) break;
            if (!pWin->optional) {
                if (!MakeWindowOptional(pWin)) {
                    error = BadAlloc;
                    break;
                }
            } else if (pWin->parent && cmap == wColormap(pWin->parent)) {
                // The new value equals the parent's, so the record may no longer be needed.
                checkOptional = TRUE;
            }
            // Children without a record read the colormap through their parent, so they get
            // records before the value changes. Afterwards a child whose own colormap equals the
            // new one may be able to do without its record.
            if (!GiveChildrenOptional(pWin, false)) {
                error = BadAlloc;
                break;
            }
            pWin->optional->colormap = cmap;
            for (Window* child = pWin->firstChild; child; child = child->nextSib)
                if (child->optional && child->optional->colormap == cmap)
                    CheckWindowOptionalNeed(child);
            xEvent event{};
            event.u.u.type = ColormapNotify;
            event.u.colormap.window = pWin->drawable.id;
            event.u.colormap.colormap = cmap;
            event.u.colormap.c_new = TRUE;
            event.u.colormap.state = static_cast<BYTE>(IsMapInstalled(cmap, pWin));
            DeliverEvents(pWin, &event, 1, nullptr);
            break;
        }
        case CWCursor: {
            XID cursorID = *pVlist++;
            Cursor* pCursor;
            if (cursorID == None) {
                // Null stands for the parent's cursor; the root has no parent and falls back to
                // rootCursor.
                pCursor = pWin->parent ? nullptr : rootCursor;
            } else {
                pCursor = static_cast<Cursor*>(
                    SecurityLookupIDByType(client, cursorID, RT_CURSOR, SecurityReadAccess));
                if (!pCursor) {
                    error = BadCursor;
                    client->errorValue = cursorID;
                    break;
                }
            }
            if (pCursor == wCursor(pWin)) break;
            if (!GiveChildrenOptional(pWin, true)) {
                error = BadAlloc;
                break;
            }
            // Freed only at the end, after WindowHasNewCursor, since the old cursor may still be
            // in use until then.
            Cursor* pOldCursor = nullptr;
            if (!pCursor) {
                pWin->cursorIsNone = TRUE;
                if (pWin->optional) {
                    pOldCursor = pWin->optional->cursor;
                    pWin->optional->cursor = nullptr;
                    checkOptional = TRUE;
                }
            } else {
                if (!pWin->optional) {
                    if (!MakeWindowOptional(pWin)) {
                        error = BadAlloc;
                        break;
                    }
                } else if (pWin->parent && pCursor == wCursor(pWin->parent)) {
                    checkOptional = TRUE;
                }
                // Read after MakeWindowOptional, so a cursor held by a fresh record is released
                // too. UseCursor takes the window's reference to the new one.
                pOldCursor = pWin->optional->cursor;
                pWin->optional->cursor = pCursor;
                UseCursor(pCursor);
                pWin->cursorIsNone = FALSE;
                for (Window* child = pWin->firstChild; child; child = child->nextSib)
                    if (child->optional && child->optional->cursor == pCursor)
                        CheckWindowOptionalNeed(child);
            }
            if (pWin->realized) WindowHasNewCursor(pWin);
            if (pOldCursor) FreeCursor(pOldCursor, 0);
            break;
        }
        default:
            error = BadValue;
            // For an unknown bit the whole mask is reported, not the single bit.
            client->errorValue = vmask;
            break;
        }
        if (error == Success && applied) vmaskCopy |= index2;
    }

    // Left until the loop is over, because a later attribute may still need the record.
    if (checkOptional) CheckWindowOptionalNeed(pWin);
    pScreen->ChangeWindowAttributes(pWin, vmaskCopy);
    if (((vmaskCopy & (CWBorderPixel | CWBorderPixmap)) || borderRelative) && pWin->viewable &&
        HasBorder(pWin)) {
        Region exposed;
        miRegionInit(&exposed, nullptr, 1);
        // borderClip less winSize is the border ring alone, so the window's inside is not painted
        // over.
        miSubtract(&exposed, &pWin->borderClip, &pWin->winSize);
        pScreen->PaintWindowBorder(pWin, &exposed, PW_BORDER);
        miRegionUninit(&exposed);
    }
    return error;
}

// Values that may live in the optional record are read through the w-prefixed helpers, because
// optional can be null.
void GetWindowAttributes(Window* pWin, Client* client, xGetWindowAttributesReply* wa) {
    *wa = xGetWindowAttributesReply{};
    wa->type = X_Reply;
    wa->bitGravity = static_cast<CARD8>(pWin->bitGravity);
    wa->winGravity = static_cast<CARD8>(pWin->winGravity);
    wa->backingStore = static_cast<CARD8>(
        pWin->forcedBS && pWin->backingStore != Always ? NotUseful : pWin->backingStore);
    // Counted in 4-byte units past the first 32 bytes: the reply is 32 + 3 * 4 = 44 bytes long.
    wa->length = 3;
    // The protocol carries only the low 16 bits: request 65537 goes out as 1.
    wa->sequenceNumber = static_cast<CARD16>(client->sequence);
    wa->backingBitPlanes = wBackingBitPlanes(pWin);
    wa->backingPixel = wBackingPixel(pWin);
    wa->saveUnder = static_cast<BOOL>(pWin->saveUnder);
    wa->override = static_cast<BOOL>(pWin->overrideRedirect);
    // A window that is mapped but not realized has an unmapped ancestor, hence IsUnviewable.
    if (!pWin->mapped)
        wa->mapState = IsUnmapped;
    else if (pWin->realized)
        wa->mapState = IsViewable;
    else
        wa->mapState = IsUnviewable;
    wa->colormap = wColormap(pWin);
    wa->mapInstalled =
        wa->colormap == None ? FALSE : static_cast<BOOL>(IsMapInstalled(wa->colormap, pWin));
    wa->yourEventMask = EventMaskForClient(pWin, client);
    // Joins the window's own mask with those of other clients, while yourEventMask is the asking
    // client's alone.
    wa->allEventMasks = pWin->eventMask | wOtherEventMasks(pWin);
    wa->doNotPropagateMask = static_cast<CARD16>(wDontPropagateMask(pWin));
    wa->c_class = pWin->drawable.drawableClass;
    wa->visualID = pWin->drawable.drawableClass == InputOnly ? None : wVisual(pWin);
}
