// The window requests that answer with no reply: they check the request,
// find the windows and hand the work to the window tree.  Also the table
// entries of every window request.
#include "core/window/winrequests.h"

#include "core/dispatch/reply.h"
#include "core/dispatch/requestview.h"
#include "core/input/devices.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "core/screen/screen.h"
#include "core/window/window.h"

namespace {

// The value list that follows a fixed part of `fixed` units; the caller
// has checked that the request holds exactly as many words as the mask
// has bits.  Request buffers are word-aligned.
const CARD32* ValueList(const Client* client, unsigned fixed) {
    return reinterpret_cast<const CARD32*>(client->requestBuffer + fixed * 4);
}

bool LengthFitsMask(const Client* client, unsigned fixed, Mask mask) {
    return client->reqLen == fixed + static_cast<CARD32>(Ones(mask));
}

// The window named at byte 4 of a request of exactly two units.
int SingleWindow(Client* client, Mask access, Window** ppWin) {
    *ppWin = SecurityLookupWindow(RequestView(client).Card32(4), client, access);
    return *ppWin ? Success : BadWindow;
}

} // namespace

// depth in the data byte; wid, parent, x, y, width, height, border width,
// class, visual, value mask, values.
int ProcCreateWindow(Client* client) {
    RequestView req(client);
    const XID wid = req.Card32(4);
    if (!LegalNewID(wid, client)) {
        client->errorValue = wid;
        return BadIDChoice;
    }
    Window* pParent = SecurityLookupWindow(req.Card32(8), client, SecurityWriteAccess);
    if (!pParent) return BadWindow;
    const Mask mask = req.Card32(28);
    if (!LengthFitsMask(client, 8, mask)) return BadLength;
    const CARD16 width = req.Card16(16);
    const CARD16 height = req.Card16(18);
    if (!width || !height) {
        client->errorValue = 0;
        return BadValue;
    }
    int status = Success;
    Window* pWin = CreateWindow(wid, pParent, req.Int16(12), req.Int16(14), width, height,
                                req.Card16(20), req.Card16(22), mask, ValueList(client, 8),
                                req.Card8(1), client, req.Card32(24), &status);
    if (pWin) {
        // Should adding fail, the window is destroyed at once; its creator
        // must not hear of a window it was never given.
        const Mask selected = pWin->eventMask;
        pWin->eventMask = 0;
        if (!AddResource(wid, RT_WINDOW, pWin)) return BadAlloc;
        pWin->eventMask = selected;
    }
    return Outcome(client, status);
}

// window, value mask, values.
int ProcChangeWindowAttributes(Client* client) {
    RequestView req(client);
    Window* pWin = SecurityLookupWindow(req.Card32(4), client, SecurityWriteAccess);
    if (!pWin) return BadWindow;
    const Mask mask = req.Card32(8);
    if (!LengthFitsMask(client, 3, mask)) return BadLength;
    return Outcome(client, ChangeWindowAttributes(pWin, mask, ValueList(client, 3), client));
}

int ProcDestroyWindow(Client* client) {
    Window* pWin;
    if (int r = SingleWindow(client, SecurityDestroyAccess, &pWin); r != Success) return r;
    // A root window lives as long as its screen.
    if (pWin->parent) FreeResource(pWin->drawable.id, RT_NONE);
    return client->exceptionStatus;
}

int ProcDestroySubwindows(Client* client) {
    Window* pWin;
    if (int r = SingleWindow(client, SecurityDestroyAccess, &pWin); r != Success) return r;
    DestroySubwindows(pWin, client);
    return client->exceptionStatus;
}

// mode in the data byte; window.
int ProcChangeSaveSet(Client* client) {
    Window* pWin;
    if (int r = SingleWindow(client, SecurityReadAccess, &pWin); r != Success) return r;
    if ((pWin->drawable.id & CLIENT_BITS_MASK) == client->idBase) return BadMatch;
    const CARD8 mode = RequestView(client).Card8(1);
    if (mode != SetModeInsert && mode != SetModeDelete) {
        client->errorValue = mode;
        return BadValue;
    }
    return Outcome(client, AlterSaveSetForClient(client, pWin, mode));
}

// window, new parent, x, y.
int ProcReparentWindow(Client* client) {
    RequestView req(client);
    Window* pWin = SecurityLookupWindow(req.Card32(4), client, SecurityWriteAccess);
    if (!pWin) return BadWindow;
    Window* pParent = SecurityLookupWindow(req.Card32(8), client, SecurityWriteAccess);
    if (!pParent) return BadWindow;
    if (pWin->drawable.pScreen != pParent->drawable.pScreen) return BadMatch;
    if (pWin->backgroundState == ParentRelative && pParent->drawable.depth != pWin->drawable.depth)
        return BadMatch;
    if (pWin->drawable.drawableClass != InputOnly && pParent->drawable.drawableClass == InputOnly)
        return BadMatch;
    return Outcome(client, ReparentWindow(pWin, pParent, req.Int16(12), req.Int16(14), client));
}

int ProcMapWindow(Client* client) {
    Window* pWin;
    if (int r = SingleWindow(client, SecurityReadAccess, &pWin); r != Success) return r;
    MapWindow(pWin, client);
    return client->exceptionStatus;
}

int ProcMapSubwindows(Client* client) {
    Window* pWin;
    if (int r = SingleWindow(client, SecurityReadAccess, &pWin); r != Success) return r;
    MapSubwindows(pWin, client);
    return client->exceptionStatus;
}

int ProcUnmapWindow(Client* client) {
    Window* pWin;
    if (int r = SingleWindow(client, SecurityReadAccess, &pWin); r != Success) return r;
    UnmapWindow(pWin, FALSE);
    return client->exceptionStatus;
}

int ProcUnmapSubwindows(Client* client) {
    Window* pWin;
    if (int r = SingleWindow(client, SecurityReadAccess, &pWin); r != Success) return r;
    UnmapSubwindows(pWin);
    return client->exceptionStatus;
}

// window, 16-bit value mask, pad, values.
int ProcConfigureWindow(Client* client) {
    RequestView req(client);
    Window* pWin = SecurityLookupWindow(req.Card32(4), client, SecurityWriteAccess);
    if (!pWin) return BadWindow;
    const Mask mask = req.Card16(8);
    if (!LengthFitsMask(client, 3, mask)) return BadLength;
    return Outcome(client, ConfigureWindow(pWin, mask, ValueList(client, 3), client));
}

// direction in the data byte; window.
int ProcCirculateWindow(Client* client) {
    const CARD8 direction = RequestView(client).Card8(1);
    if (direction != RaiseLowest && direction != LowerHighest) {
        client->errorValue = direction;
        return BadValue;
    }
    Window* pWin = SecurityLookupWindow(RequestView(client).Card32(4), client, SecurityWriteAccess);
    if (!pWin) return BadWindow;
    CirculateWindow(pWin, direction, client);
    return client->exceptionStatus;
}

// exposures in the data byte; window, x, y, width, height.
int ProcClearToBackground(Client* client) {
    RequestView req(client);
    Window* pWin = SecurityLookupWindow(req.Card32(4), client, SecurityWriteAccess);
    if (!pWin) return BadWindow;
    if (pWin->drawable.drawableClass == InputOnly) {
        client->errorValue = pWin->drawable.id;
        return BadMatch;
    }
    const CARD8 exposures = req.Card8(1);
    if (exposures > 1) {
        client->errorValue = exposures;
        return BadValue;
    }
    pWin->drawable.pScreen->ClearToBackground(pWin, req.Int16(8), req.Int16(10), req.Card16(12),
                                              req.Card16(14), exposures);
    return client->exceptionStatus;
}
