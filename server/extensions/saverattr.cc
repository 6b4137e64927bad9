// MIT-SCREEN-SAVER saver windows described by clients: SetAttributes and
// its checks, the references a description holds, and the window made from
// it while the saver is on.
#include <bit>
#include <cstddef>
#include <memory>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "core/colormap/colormap.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/requestview.h"
#include "core/input/cursor.h"
#include "core/resource/resource.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "core/window/screensaver.h"
#include "core/window/window.h"
#include "extensions/saverpriv.h"
#include "os/osdep.h"

namespace saverext {

namespace {

// Releases what the record holds and frees it.
void FreeScreenAttr(ScreenSaverAttr* attr) {
    // Takes null and half-filled records, so SetAttributes can drop one at any stage. Only
    // references taken by TakeAttributes are released. The resource id and the screen's attr
    // pointer are left alone and remain the caller's concern.
    if (!attr) return;
    Screen* pScreen = attr->screen;
    if (attr->pBackgroundPixmap) pScreen->DestroyPixmap(attr->pBackgroundPixmap);
    if (attr->pBorderPixmap) pScreen->DestroyPixmap(attr->pBorderPixmap);
    if (attr->pCursor) FreeCursor(attr->pCursor, 0);
    Xfree(attr->values);
    Xfree(attr);
}

// Frees a record under construction on each early return. Ownership ends with release(), once the
// record is handed to the screen.
struct AttrRelease {
    void operator()(ScreenSaverAttr* attr) const { FreeScreenAttr(attr); }
};
using OwnedAttr = std::unique_ptr<ScreenSaverAttr, AttrRelease>;

void UninstallSaverColormap(ScreenSaverScreenPrivate* priv) {
    if (priv->installedMap == None) return;
    // Only the id is remembered, so the colormap is looked up again. If its owner has freed it
    // meanwhile, there is nothing to uninstall and the id is simply forgotten.
    auto* pmap = static_cast<Colormap*>(LookupIDByType(priv->installedMap, RT_COLORMAP));
    if (pmap) pmap->pScreen->UninstallColormap(pmap);
    priv->installedMap = None;
}

// Whether the screen offers the visual at the depth (0: at any depth).
bool ScreenOffers(Screen* pScreen, int depth, VisualID visual) {
    for (int i = 0; i < pScreen->numDepths; i++) {
        const Depth& d = pScreen->allowedDepths[i];
        // An InputOnly window has depth 0, so its visual may come from any of the screen's depths;
        // at depth 24 only the visuals listed for 24 count.
        if (depth != 0 && d.depth != depth) continue;
        for (int j = 0; j < d.numVids; j++)
            if (d.vids[j] == visual) return true;
    }
    return false;
}

// A pixmap for the window's background or border: the client's, of the
// window's depth and screen.
int LookupAttrPixmap(Client* client, XID id, const ScreenSaverAttr& attr, Pixmap** out) {
    auto* pPixmap =
        static_cast<Pixmap*>(SecurityLookupIDByType(client, id, RT_PIXMAP, SecurityReadAccess));
    if (!pPixmap) {
        client->errorValue = id;
        return BadPixmap;
    }
    // Checked before the reference is taken, so a mismatch leaves nothing to undo.
    if (pPixmap->drawable.depth != attr.depth || pPixmap->drawable.pScreen != attr.screen)
        return BadMatch;
    // The record's own reference: the pixmap stays even if the client frees its id before the
    // saver starts.
    pPixmap->refcnt++;
    *out = pPixmap;
    return Success;
}

// Walks the request's values into the record; the record keeps what it
// referenced, for the caller to release on an error.
int TakeAttributes(Client* client, ScreenSaverAttr& attr, Mask requestMask, const CARD32* in,
                   CARD8 rootDepth) {
    // in and out advance separately. Each value written to out has its bit set in kept, and values
    // held as pointers instead appear in neither, so CreateWindow can later pair mask and list.
    CARD32* out = attr.values;
    Mask kept = 0;
    // Override-redirect is walked even if the client left it out, so the saver window always has
    // it.
    const Mask walked = requestMask | CWOverrideRedirect;
    for (Mask rest = walked; rest; rest &= rest - 1) {
        // Takes the lowest set bit first, the order in which the values follow the request. For
        // mask 0x6 that is 0x2, then 0x4.
        const Mask bit = rest & -rest;
        // The client sent no value for this bit, so in must not move, or each later value would be
        // read one place off.
        if (bit == CWOverrideRedirect && !(requestMask & CWOverrideRedirect)) {
            *out++ = TRUE;
            kept |= bit;
            continue;
        }
        const CARD32 v = *in++;
        switch (bit) {
        case CWBackPixmap:
            // These two are not pixmap ids and go to CreateWindow as plain values. ParentRelative
            // needs the root's depth, as the root's background is what would be shown.
            if (v == None || v == ParentRelative) {
                if (v == ParentRelative && attr.depth != rootDepth) return BadMatch;
                *out++ = v;
                kept |= bit;
            } else if (int rc = LookupAttrPixmap(client, v, attr, &attr.pBackgroundPixmap);
                       rc != Success) {
                return rc;
            }
            break;
        case CWBorderPixmap:
            // The root's border can be copied only by a window of the same depth.
            if (v == CopyFromParent) {
                if (attr.depth != rootDepth) return BadMatch;
                *out++ = v;
                kept |= bit;
            } else if (int rc = LookupAttrPixmap(client, v, attr, &attr.pBorderPixmap);
                       rc != Success) {
                return rc;
            }
            break;
        case CWBitGravity:
        case CWWinGravity:
        case CWBackingStore:
        case CWOverrideRedirect:
        case CWSaveUnder: {
            // The highest legal value of each attribute: Always for backing store, 1 for the two
            // flags and StaticGravity for both gravities. A flag sent as 2 is thus a BadValue.
            const CARD32 limit = bit == CWBackingStore                             ? Always
                                 : bit == CWOverrideRedirect || bit == CWSaveUnder ? 1
                                                                                   : StaticGravity;
            if (v > limit) {
                client->errorValue = v;
                return BadValue;
            }
            *out++ = bit == CWOverrideRedirect ? TRUE : v;
            kept |= bit;
            break;
        }
        case CWBackPixel:
        case CWBorderPixel:
        case CWBackingPlanes:
        case CWBackingPixel:
        case CWEventMask:
        case CWDontPropagate:
            *out++ = v;
            kept |= bit;
            break;
        case CWColormap: {
            auto* pmap = static_cast<Colormap*>(
                SecurityLookupIDByType(client, v, RT_COLORMAP, SecurityReadAccess));
            if (!pmap) {
                client->errorValue = v;
                return BadColor;
            }
            // The colormap must suit the visual settled by SetAttributes, not the root's, so
            // attr.visual and attr.screen have to be filled in before this function runs.
            if (pmap->pVisual->vid != attr.visual || pmap->pScreen != attr.screen) return BadMatch;
            attr.colormap = v;
            // Kept in the list as well, so that a window of a visual other
            // than the root's can be made at all.
            *out++ = v;
            kept |= bit;
            break;
        }
        case CWCursor:
            // None stays an ordinary list value; a real cursor is held by pointer and given to the
            // window after it is made.
            if (v == None) {
                *out++ = v;
                kept |= bit;
                break;
            }
            attr.pCursor = static_cast<Cursor*>(
                SecurityLookupIDByType(client, v, RT_CURSOR, SecurityReadAccess));
            if (!attr.pCursor) {
                client->errorValue = v;
                return BadCursor;
            }
            // Counted straight after the lookup, since FreeScreenAttr drops one reference for any
            // non-null pCursor.
            UseCursor(attr.pCursor);
            break;
        default:
            // A bit outside the known attributes: the whole mask is reported, not just that bit.
            client->errorValue = requestMask;
            return BadValue;
        }
    }
    attr.mask = kept;
    return Success;
}

} // namespace

// Delete function of AttrType: the owner is going.  A window of its making
// that is up gives way to the core's own saver.
int ScreenSaverFreeAttr(pointer value, XID) {
    auto* attr = static_cast<ScreenSaverAttr*>(value);
    Screen* pScreen = attr->screen;
    ScreenSaverScreenPrivate* priv = GetScreenPrivate(pScreen);
    // Worked out before the record is freed. A record that is not the screen's current one is
    // freed and changes nothing else.
    const bool current = priv && priv->attr == attr;
    FreeScreenAttr(attr);
    if (!current) return Success;
    // Cleared before the restart below, so that CreateSaverWindow finds no attributes and
    // declines.
    priv->attr = nullptr;
    if (priv->hasWindow) {
        // The reset takes the window down through the screen's hook, and the activation then falls
        // to the core's saver. DestroySaverWindow may free priv on the way, so it must not be used
        // after this.
        SaveScreens(ScreenSaverForcer, ScreenSaverReset);
        SaveScreens(ScreenSaverForcer, ScreenSaverActive);
    }
    CheckScreenPrivate(pScreen);
    return Success;
}

// Builds the saver window from the screen's attributes; false leaves the
// screen to the core's saver.
Bool CreateSaverWindow(Screen* pScreen) {
    ScreenSaverStuff& saver = savedScreenInfo[pScreen->myNum];
    ScreenSaverScreenPrivate* priv = GetScreenPrivate(pScreen);
    ScreenSaverAttr* attr = priv ? priv->attr : nullptr;
    // Only a window that will take its place removes the one that is up, so
    // that a forced start over a running core saver keeps the screen saved.
    if (!attr) return FALSE;
    // While another client than the attributes' owner holds the grab, the screen is left to the
    // core's saver.
    if (GrabInProgress && GrabInProgress != attr->client->index) return FALSE;
    if (saver.pWindow) {
        // Cleared first, so that nothing reached by the deletion finds the dying window here.
        // RT_NONE skips no delete function, so the next line really destroys it.
        saver.pWindow = nullptr;
        FreeResource(saver.wid, RT_NONE);
        UninstallSaverColormap(priv);
        priv->hasWindow = FALSE;
    }
    priv->installedMap = None;

    Window* root = WindowTable[pScreen->myNum];
    int result = Success;
    // Made under the saver's reserved id and owned by the server, so the window doesn't depend on
    // the client's resources. The mask and list hold only plain values; pixmaps and the cursor are
    // fitted below.
    Window* pWin = CreateWindow(saver.wid, root, attr->x, attr->y, attr->width, attr->height,
                                attr->borderWidth, attr->windowClass, attr->mask, attr->values,
                                attr->depth, serverClient, attr->visual, &result);
    if (!pWin) return FALSE;
    // A failed registration has deleted the window.
    if (!AddResource(pWin->drawable.id, RT_WINDOW, pWin)) return FALSE;

    Mask changed = 0;
    if (attr->pBackgroundPixmap) {
        pWin->backgroundState = BackgroundPixmap;
        pWin->background.pixmap = attr->pBackgroundPixmap;
        // The window takes its own reference, so it can stay up after SetAttributes replaces the
        // record it was made from.
        attr->pBackgroundPixmap->refcnt++;
        changed |= CWBackPixmap;
    }
    if (attr->pBorderPixmap) {
        // The new window may hold a border pixmap already; that reference is dropped before the
        // pointer is overwritten.
        if (!pWin->borderIsPixel) pScreen->DestroyPixmap(pWin->border.pixmap);
        pWin->borderIsPixel = FALSE;
        pWin->border.pixmap = attr->pBorderPixmap;
        attr->pBorderPixmap->refcnt++;
        changed |= CWBorderPixmap;
    }
    if (attr->pCursor) {
        // The cursor lives in the window's optional part. If that can't be allocated the window is
        // deleted, and as neither saver.pWindow nor hasWindow is set yet, nothing still refers to
        // it.
        if (!MakeWindowOptional(pWin)) {
            FreeResource(pWin->drawable.id, RT_NONE);
            return FALSE;
        }
        Cursor* old = pWin->optional->cursor;
        pWin->optional->cursor = attr->pCursor;
        UseCursor(attr->pCursor);
        pWin->cursorIsNone = FALSE;
        // Dropped only after the new reference is taken, so the count can't reach zero in between
        // when both are the same cursor.
        if (old) FreeCursor(old, 0);
        changed |= CWCursor;
    }
    // The fields were set directly, so the screen's own code has to be told which of them changed.
    if (changed) pScreen->ChangeWindowAttributes(pWin, changed);

    MapWindow(pWin, serverClient);
    // Recorded only once the window is complete and mapped; until here a failure leaves the screen
    // to the core's saver.
    priv->hasWindow = TRUE;
    saver.pWindow = pWin;

    // An InputOnly window has no colormap to install.
    if (pWin->drawable.drawableClass != InputOnly) {
        XID cmap = wColormap(pWin);
        if (cmap != None && !IsMapInstalled(cmap, pWin)) {
            auto* pmap = static_cast<Colormap*>(LookupIDByType(cmap, RT_COLORMAP));
            if (pmap) {
                pScreen->InstallColormap(pmap);
                // Remembered only if it was installed here. A map that was already installed is
                // left in place when the saver ends.
                priv->installedMap = cmap;
            }
        }
    }
    return TRUE;
}

Bool DestroySaverWindow(Screen* pScreen) {
    ScreenSaverScreenPrivate* priv = GetScreenPrivate(pScreen);
    // False tells the hook that the window isn't one of ours, so the core takes down its own.
    if (!priv || !priv->hasWindow) return FALSE;
    ScreenSaverStuff& saver = savedScreenInfo[pScreen->myNum];
    if (saver.pWindow) {
        saver.pWindow = nullptr;
        FreeResource(saver.wid, RT_NONE);
    }
    priv->hasWindow = FALSE;
    UninstallSaverColormap(priv);
    // Must come last: if the attributes and selections are gone too, this frees priv.
    CheckScreenPrivate(pScreen);
    return TRUE;
}
// Checks everything that doesn't need the record first, then builds a new record on the side and
// swaps it in. A request that fails these checks or TakeAttributes leaves earlier attributes in
// force.
int ProcScreenSaverSetAttributes(Client* client) {
    RequestView req(client);
    Screen* pScreen = RequestScreen(client);
    if (!pScreen) return BadDrawable;
    Window* pParent = WindowTable[pScreen->myNum];

    const Mask requestMask = req.Card32(24);
    const auto bits = static_cast<std::size_t>(std::popcount(requestMask));
    // The fixed part is 7 four-byte units and each mask bit adds one value: 3 bits need a request
    // length of 10.
    if (client->reqLen - 7 != bits) return BadLength;
    const CARD32* in = req.Array<CARD32>(28, bits);
    if (!in) return BadLength;

    const CARD16 width = req.Card16(12), height = req.Card16(14), borderWidth = req.Card16(16);
    if (!width || !height) {
        client->errorValue = 0;
        return BadValue;
    }
    unsigned windowClass = req.Card8(18);
    if (windowClass > InputOnly) {
        client->errorValue = windowClass;
        return BadValue;
    }
    // Resolved only for the checks below; the record keeps the class as the client sent it.
    if (windowClass == CopyFromParent) windowClass = pParent->drawable.drawableClass;
    if (windowClass != InputOutput && windowClass != InputOnly) {
        client->errorValue = windowClass;
        return BadValue;
    }
    int depth = req.Card8(19);
    if (windowClass == InputOutput && pParent->drawable.drawableClass == InputOnly) return BadMatch;
    // InputOnly windows have neither border nor depth, so both must be 0.
    if (windowClass == InputOnly && (borderWidth || depth)) return BadMatch;
    if (windowClass == InputOutput && depth == 0) depth = pParent->drawable.depth;

    VisualID visual = req.Card32(20);
    if (visual == CopyFromParent) visual = wVisual(pParent);
    // The root's own visual and depth need no search. An InputOnly window arrives with depth 0,
    // which differs from the root's, so it does get searched, at any depth.
    if ((visual != wVisual(pParent) || depth != pParent->drawable.depth) &&
        !ScreenOffers(pScreen, depth, visual))
        return BadMatch;
    if (windowClass == InputOutput) {
        // Without a border attribute the window would copy the root's border, which fits only at
        // the root's depth.
        if (!(requestMask & (CWBorderPixmap | CWBorderPixel)) && depth != pParent->drawable.depth)
            return BadMatch;
        // Likewise the root's colormap can stand in only if the visual is the root's and the root
        // has one.
        if (!(requestMask & CWColormap) &&
            (visual != wVisual(pParent) || wColormap(pParent) == None))
            return BadMatch;
    }

    ScreenSaverScreenPrivate* priv = GetScreenPrivate(pScreen);
    // One client at a time may describe a screen's saver. Its owner may call again to replace the
    // description.
    if (priv && priv->attr && priv->attr->client != client) return BadAccess;
    priv = MakeScreenPrivate(pScreen);
    if (!priv) return BadAlloc;
    OwnedAttr attr(XcallocArray<ScreenSaverAttr>(1));
    // One slot more than the client's values, for an override-redirect that it didn't send: back
    // pixel and colormap are 2 values read but 3 stored.
    if (attr) attr->values = XallocArray<CARD32>(bits + 1);
    if (!attr || !attr->values) {
        attr.reset();
        CheckScreenPrivate(pScreen);
        return BadAlloc;
    }
    attr->screen = pScreen;
    attr->client = client;
    attr->x = req.Int16(8);
    attr->y = req.Int16(10);
    attr->width = width;
    attr->height = height;
    attr->borderWidth = borderWidth;
    attr->windowClass = req.Card8(18);
    attr->depth = static_cast<CARD8>(depth);
    attr->visual = visual;
    attr->colormap = None;
    if (int rc = TakeAttributes(client, *attr, requestMask, in, pParent->drawable.depth);
        rc != Success) {
        // Gives back the pixmaps and cursor taken before the failing value, then drops a screen
        // record made only for this request.
        attr.reset();
        CheckScreenPrivate(pScreen);
        return rc;
    }

    if (ScreenSaverAttr* old = priv->attr) {
        // Skips the delete function, which would free the old record itself and, with a window up,
        // restart the saver.
        FreeResource(old->resource, AttrType);
        FreeScreenAttr(old);
    }
    // Set before registration, so that a failing AddResource finds this record current and its
    // delete function clears the pointer.
    priv->attr = attr.release();
    priv->attr->resource = FakeClientID(client->index);
    // A failed registration has freed the record through its delete function.
    if (!AddResource(priv->attr->resource, AttrType, priv->attr)) return BadAlloc;
    return Success;
}

int ProcScreenSaverUnsetAttributes(Client* client) {
    Screen* pScreen = RequestScreen(client);
    if (!pScreen) return BadDrawable;
    ScreenSaverScreenPrivate* priv = GetScreenPrivate(pScreen);
    // A client that doesn't own the attributes still gets Success, and nothing changes.
    if (priv && priv->attr && priv->attr->client == client) {
        ScreenSaverAttr* attr = priv->attr;
        // Skipping the delete function also means that a window already up stays until the saver
        // ends; hasWindow keeps the screen record alive until then.
        FreeResource(attr->resource, AttrType);
        FreeScreenAttr(attr);
        priv->attr = nullptr;
        CheckScreenPrivate(pScreen);
    }
    return Success;
}

} // namespace saverext
