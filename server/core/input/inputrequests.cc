// The focus and pointer-position requests: SetInputFocus, GetInputFocus
// and QueryPointer.
#include "core/input/inputrequests.h"
#include "base/protocol.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestview.h"
#include "core/input/devices.h"
#include "core/input/events.h"
#include "core/input/sprite.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "os/securityhooks.h"

namespace {

// Answers focus and pointer queries from the shared inputInfo devices and the sprite, and passes
// focus changes on to SetInputFocus. The handlers read request fields by byte offset and return an
// error code before any reply is started. The two queries fill a fixed 32-byte reply and return
// the client's exceptionStatus after writing it. Asking for the pointer position also goes through
// MaybeStopHint, so that a client using motion hints can be sent the next one.
struct GetInputFocusReply {
    BYTE type;
    CARD8 revertTo;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD32 focus;
    CARD8 pad[20];
};
static_assert(sizeof(GetInputFocusReply) == 32);

struct QueryPointerReply {
    BYTE type;
    BOOL sameScreen;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD32 root, child;
    INT16 rootX, rootY, winX, winY;
    CARD16 mask;
    CARD8 pad[6];
};
// The fields take 26 bytes and pad the other 6; the struct is the wire layout, so its size must
// not change.
static_assert(sizeof(QueryPointerReply) == 32);

Client* GrabClient(const Grab* grab) {
    return clients[CLIENT_ID(grab->resource)];
}

} // namespace

void MaybeStopHint(InputDevice* dev, Client* client) {
    if (!dev->valuator || !dev->valuator->motionHintWindow) return;
    Window* hint = dev->valuator->motionHintWindow;
    Grab* grab = dev->grab;
    Mask mask;
    if (grab && GrabClient(grab) == client) {
        mask = grab->eventMask;
        // With owner events the client's own selection on the hint window counts in addition to
        // the grab's mask.
        if (grab->flags & GrabOwnerEvents) mask |= EventMaskForClient(hint, client);
    } else if (!grab) {
        mask = EventMaskForClient(hint, client);
    } else {
        // Under another client's grab this client's selection has no say, so the hint stays.
        return;
    }
    if (mask & PointerMotionHintMask) dev->valuator->motionHintWindow = nullptr;
}

int ProcSetInputFocus(Client* client) {
    RequestView req(client);
    InputDevice* keybd = inputInfo.keyboard;
    if (!keybd || !keybd->focus) return BadImplementation;
    // A refused client gets no error; the focus just stays as it is.
    if (!securityHooks.SecurityCheckDeviceAccess(client, keybd, TRUE)) return Success;
    return SetInputFocus(client, keybd, req.Card32(4), req.Card8(1), req.Card32(8), FALSE);
}

int ProcGetInputFocus(Client* client) {
    auto reply = StartReply<GetInputFocusReply>(client);
    InputDevice* keybd = inputInfo.keyboard;
    if (keybd && keybd->focus) {
        FocusClass* focus = keybd->focus;
        reply.revertTo = static_cast<CARD8>(focus->revert);
        // The markers are tested first because they are small numbers in a pointer, and reading an
        // id through them would crash.
        if (focus->win == FocusValue(None))
            reply.focus = None;
        else if (focus->win == FocusValue(PointerRoot))
            reply.focus = PointerRoot;
        else
            reply.focus = focus->win->drawable.id;
    } else {
        reply.focus = PointerRoot;
    }
    WriteReply(client, X_GetInputFocus, &reply);
    return client->exceptionStatus;
}

int ProcQueryPointer(Client* client) {
    Window* pWin = SecurityLookupWindow(RequestView(client).Card32(4), client, SecurityReadAccess);
    if (!pWin) return BadWindow;
    if (!spriteTraceGood) return BadImplementation;
    InputDevice* mouse = inputInfo.pointer;
    InputDevice* keybd = inputInfo.keyboard;
    if (mouse && mouse->valuator && mouse->valuator->motionHintWindow) MaybeStopHint(mouse, client);
    auto reply = StartReply<QueryPointerReply>(client);
    CARD16 mask = 0;
    // Modifiers and buttons use different bits of the mask, so the two states can simply be
    // joined.
    if (keybd && keybd->key) mask |= keybd->key->state;
    if (mouse && mouse->button) mask |= mouse->button->state;
    reply.mask = mask;
    reply.root = GetCurrentRootWindow()->drawable.id;
    reply.rootX = static_cast<INT16>(sprite.hot.x);
    reply.rootY = static_cast<INT16>(sprite.hot.y);
    reply.child = None;
    if (sprite.hot.pScreen == pWin->drawable.pScreen) {
        reply.sameScreen = 1;
        // Relative to the window's origin: a pointer at 300 and a window at 120 give 180, and a
        // pointer left of the window gives a negative value.
        reply.winX = static_cast<INT16>(sprite.hot.x - pWin->drawable.x);
        reply.winY = static_cast<INT16>(sprite.hot.y - pWin->drawable.y);
        // Climbs from the window under the pointer to the direct child of pWin. With root, A, B
        // nested and the pointer in B, a query on root answers A, and one on B finds no child.
        for (Window* t = sprite.win; t; t = t->parent) {
            if (t->parent == pWin) {
                reply.child = t->drawable.id;
                break;
            }
        }
    }
    WriteReply(client, X_QueryPointer, &reply);
    return client->exceptionStatus;
}
