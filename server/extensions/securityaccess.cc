// What untrusted clients may reach: other clients' resources, the roots,
// the keyboard and the pixels of windows they cannot see.
#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/extension.h"
#include "core/dispatch/requestview.h"
#include "core/gc/gc.h"
#include "core/input/devices.h"
#include "core/input/inputstr.h"
#include "core/input/sprite.h"
#include "core/resource/resource.h"
#include "core/screen/pixmap.h"
#include "core/window/window.h"
#include "extensions/appgroup.h"
#include "extensions/securitypriv.h"
#include "region/regionstr.h"

Window* (*securityPointerWindow)() = GetSpriteWindow;

namespace {

constexpr CARD8 X_LbxChangeProperty = 23;
constexpr CARD8 X_LbxGetProperty = 24;
constexpr unsigned XYPixmapFormat = 1;

bool Untrusted(const Client* client) {
    return client->trustLevel != XSecurityClientTrusted;
}

// Root-window requests an untrusted client may make.  The fields are
// read through the request's own length.
bool RootRequestAllowed(Client* client, CARD8 major) {
    RequestView req(client);
    switch (major) {
    case X_CreateWindow:
    case X_GetWindowAttributes:
    case X_ListProperties:
    case X_GrabPointer:
    case X_UngrabButton:
    case X_CreatePixmap:
    case X_CreateGC:
    case X_CreateColormap:
    case X_QueryBestSize:
        return true;
    case X_ChangeWindowAttributes: {
        // The size tests come before the reads because RequestView takes fields from the client's
        // own bytes. Sixteen bytes cover the value mask at 8 and its first value at 12.
        if (req.Size() < 16) return false;
        // Equality, not a bit test: with CWEventMask as the sole bit, the value at 12 must be the
        // event mask. A second attribute in the mask would shift or add values that this check
        // does not look at.
        if (req.Card32(8) != CWEventMask) return false;
        return (req.Card32(12) & ~(PropertyChangeMask | StructureNotifyMask)) == 0;
    }
    case X_SendEvent: {
        // The request is 12 bytes of header followed by a 32-byte event, so 44 bytes are needed
        // before the event's type at 12 may be read.
        if (req.Size() < 44) return false;
        if (req.Card8(1)) return false; // propagate
        Mask mask = req.Card32(8);
        // The mask must equal one of these three choices exactly. SubstructureNotifyMask alone is
        // refused, while together with SubstructureRedirectMask it passes, which is the pair used
        // for messages to a window manager.
        if (mask != ColormapChangeMask && mask != StructureNotifyMask &&
            mask != (SubstructureNotifyMask | SubstructureRedirectMask))
            return false;
        CARD8 type = req.Card8(12);
        return type == UnmapNotify || type == ConfigureRequest || type == ClientMessage;
    }
    default:
        break;
    }
    if (major >= EXTENSION_BASE) {
        int lbx = FindExtension("LBX", 3);
        // The base is compared at run time because extension opcodes are assigned when extensions
        // are added. FindExtension gives a negative index when LBX is absent, so the index is
        // tested before extensions[] is read.
        if (lbx >= 0 && extensions[lbx]->base == major) {
            CARD8 minor = req.Card8(1);
            return minor == X_LbxChangeProperty || minor == X_LbxGetProperty;
        }
    }
    return false;
}

// Decides in a fixed order: unknown access passes, then the listed requests, then resources owned
// by a client, then those of the server (owner 0). Past the first test it reads the current
// request, so it needs a request buffer.
bool Allowed(Client* client, XID id, RESTYPE rtype, Mask access_mode, pointer rval) {
    if (access_mode == SecurityUnknownAccess) return true;
    CARD8 major = client->requestBuffer[0];
    switch (major) {
    // These requests pass for any resource at this level, whoever owns it. For properties the
    // finer decision, by property name and window, is made in SecurityCheckPropertyAccess.
    case X_GetGeometry:
    case X_QueryTree:
    case X_ChangeProperty:
    case X_DeleteProperty:
    case X_GetProperty:
    case X_ListProperties:
    case X_TranslateCoords:
    case X_RotateProperties:
        return true;
    default:
        break;
    }
    int owner = CLIENT_ID(id);
    if (owner != 0) {
        Client* ownerClient = clients[owner];
        // Equal levels suffice, so two untrusted clients can reach each other's resources. An
        // owner slot that is already empty gives no match and falls through to the colormap
        // exception.
        if (ownerClient && ownerClient->trustLevel == client->trustLevel) return true;
        // The one resource of a client at another level that is still granted: the default
        // colormap of the caller's application group.
        return rtype == RT_COLORMAP && id == XagDefaultColormap(client);
    }
    // Server-owned windows and drawables are treated as roots, so the request's opcode and
    // contents decide rather than the access mode.
    if (rtype == RT_WINDOW || (rtype & RC_DRAWABLE)) return RootRequestAllowed(client, major);
    if (rtype == SecurityAuthorizationResType)
        return static_cast<SecurityAuthorization*>(rval)->trustLevel == client->trustLevel;
    return rtype == RT_COLORMAP;
}

bool Selects(Mask mask) {
    return (mask & (KeyPressMask | KeyReleaseMask)) != 0;
}

// The ancestor itself counts as inside, which lets the focus window match when the pointer is
// directly in it.
bool IsInside(Window* pWin, Window* ancestor) {
    for (; pWin; pWin = pWin->parent)
        if (pWin == ancestor) return true;
    return false;
}

// Whether the keyboard's events would now reach an untrusted client.
bool KeyboardGoesToUntrusted(InputDevice* keyboard) {
    // An active grab overrides the focus, so the grabbing client alone decides and the window walk
    // is skipped. The grab's resource ID carries the client's index.
    if (keyboard->grab) {
        Client* grabber = clients[CLIENT_ID(keyboard->grab->resource)];
        return grabber && Untrusted(grabber);
    }
    if (!keyboard->focus) return false;
    Window* focus = keyboard->focus->win;
    // With no focus window there is no receiver. FollowKeyboard is a marker value rather than a
    // real window, so it must be caught before anything follows its parent link.
    if (!focus || focus == FocusValue(FollowKeyboard)) return false;
    Window* pointerWin = securityPointerWindow();
    Window* start;
    Window* stop; // the last window walked
    if (focus == FocusValue(PointerRoot)) {
        start = pointerWin;
        stop = nullptr;
    } else {
        // Delivery starts at the pointer's window only when that lies within the focus window;
        // otherwise it starts at the focus itself. Either way the walk ends at the focus. With
        // focus A, child B and the pointer in B, B is examined first and then A.
        start = pointerWin && IsInside(pointerWin, focus) ? pointerWin : focus;
        stop = focus;
    }
    // Follows event propagation upwards and settles at the first window where someone selects key
    // events. Windows above that one do not matter, since the event would not travel further.
    for (Window* pWin = start; pWin; pWin = pWin->parent) {
        bool found = false;
        bool untrusted = false;
        // The window's own event mask belongs to its creator, while other clients' selections hang
        // on a separate list, so both places are examined before the window is judged.
        if (Selects(pWin->eventMask)) {
            found = true;
            Client* creator = wClient(pWin);
            untrusted = creator && Untrusted(creator);
        }
        if (Selects(wOtherEventMasks(pWin))) {
            for (OtherClients* other = wOtherClients(pWin); other; other = other->next) {
                if (!Selects(other->mask)) continue;
                found = true;
                Client* selecting = clients[CLIENT_ID(other->resource)];
                // One untrusted selector is enough, even if trusted clients select on the same
                // window, because the event reaches all of them.
                if (selecting && Untrusted(selecting)) untrusted = true;
            }
        }
        if (found) return untrusted;
        // The stop window is tested after it has been examined, so the focus window is included. A
        // don't-propagate mask with either key bit also ends the walk, and the answer is then
        // false.
        if (Selects(wDontPropagateMask(pWin)) || pWin == stop) break;
    }
    return false;
}

} // namespace

pointer SecurityCheckResourceIDAccess(Client* client, XID id, RESTYPE rtype, Mask access_mode,
                                      pointer rval) {
    if (Allowed(client, id, rtype, access_mode, rval)) return rval;
    SecurityAudit("client %d attempted request %d with resource 0x%lx of client %d\n",
                  client->index, client->requestBuffer[0], static_cast<unsigned long>(id),
                  CLIENT_ID(id));
    return nullptr;
}

Bool SecurityCheckDeviceAccess(Client* client, InputDevice* device, Bool fromRequest) {
    // Only the core keyboard is guarded; other devices and trusted clients pass at once.
    if (!Untrusted(client) || device != inputInfo.keyboard) return TRUE;
    CARD8 major = client->requestBuffer ? client->requestBuffer[0] : 0;
    // Changes to the keyboard's mapping, control or modifiers affect every client, so they are
    // refused before the question of where its events go is asked.
    if (fromRequest && (major == X_ChangeKeyboardMapping || major == X_ChangeKeyboardControl ||
                        major == X_SetModifierMapping)) {
        SecurityAudit("client %d attempted request %d\n", client->index, major);
        return FALSE;
    }
    if (KeyboardGoesToUntrusted(device)) return TRUE;
    const char* name = device->name ? device->name : "unnamed";
    if (fromRequest)
        SecurityAudit("client %d attempted request %d device %d (%s)\n", client->index, major,
                      device->id, name);
    else
        SecurityAudit("client %d attempted to access device %d (%s)\n", client->index, device->id,
                      name);
    return FALSE;
}

void SecurityCensorImage(Client*, Region* visible, long widthBytesLine, Drawable* pDraw, int x,
                         int y, int w, int h, unsigned format, char* pBuf) {
    auto clamp = [](long v) {
        return static_cast<INT16>(v < RegionMinCoord   ? RegionMinCoord
                                  : v > RegionMaxCoord ? RegionMaxCoord
                                                       : v);
    };
    // The sums are made in long and then clamped, so a far position plus a large size can neither
    // overflow int nor wrap in the 16-bit box.
    Box imageBox{clamp(x), clamp(y), clamp(static_cast<long>(x) + w),
                 clamp(static_cast<long>(y) + h)};
    Region imageRegion;
    Region censorRegion;
    miRegionInit(&imageRegion, &imageBox, 1);
    miRegionInit(&censorRegion, nullptr, 0);
    bool cutOut = false;
    // The image's box minus the visible region leaves the parts to hide. If the subtraction itself
    // fails, cutOut stays false and the buffer is cleared below.
    if (miSubtract(&censorRegion, &imageRegion, visible)) {
        cutOut = true;
        int nRects = RegionNil(&censorRegion) ? 0 : RegionNumRects(&censorRegion);
        if (nRects > 0) {
            // From here success has to be earned: cutOut turns true again only after the fill, so
            // a failed allocation of the rectangles, the pixmap header or the GC leads to clearing
            // the whole buffer.
            cutOut = false;
            XPtr<Rectangle> rects = XPtrCallocArray<Rectangle>(static_cast<unsigned long>(nRects));
            int depth = format == XYPixmapFormat ? 1 : pDraw->depth;
            int bpp = format == XYPixmapFormat ? 1 : pDraw->bitsPerPixel;
            // The header wraps pBuf itself, so filling the pixmap writes straight into the image
            // about to be returned. Its depth and bits per pixel must therefore match the buffer's
            // layout, which for XYPixmapFormat is one bit per pixel.
            Pixmap* pPix = rects ? GetScratchPixmapHeader(pDraw->pScreen, w, h, depth, bpp,
                                                          static_cast<int>(widthBytesLine), pBuf)
                                 : nullptr;
            GC* pGC = pPix ? GetScratchGC(static_cast<unsigned>(depth), pDraw->pScreen) : nullptr;
            if (pGC) {
                const Box* boxes = RegionRects(&censorRegion);
                for (int i = 0; i < nRects; i++) {
                    // Region boxes are in the coordinates of x and y, the pixmap starts at 0,0.
                    // For an image at 100,50 a hidden box from 120,60 to 150,70 becomes a
                    // rectangle at 20,10 of size 30 by 10.
                    rects[i].x = static_cast<INT16>(boxes[i].x1 - x);
                    rects[i].y = static_cast<INT16>(boxes[i].y1 - y);
                    rects[i].width = static_cast<CARD16>(boxes[i].x2 - boxes[i].x1);
                    rects[i].height = static_cast<CARD16>(boxes[i].y2 - boxes[i].y1);
                }
                // The GC must be validated against this pixmap before its drawing operations are
                // used.
                ValidateGC(&pPix->drawable, pGC);
                pGC->ops->PolyFillRect(&pPix->drawable, pGC, nRects, rects.get());
                cutOut = true;
                FreeScratchGC(pGC);
            }
            if (pPix) FreeScratchPixmapHeader(pPix);
        }
    }
    // Without the means to cut the hidden parts out, nothing is shown.
    if (!cutOut && h > 0 && widthBytesLine > 0)
        std::memset(pBuf, 0,
                    static_cast<std::size_t>(widthBytesLine) * static_cast<std::size_t>(h));
    miRegionUninit(&censorRegion);
    miRegionUninit(&imageRegion);
}
