// XTEST: input injected as if it came from the devices, delayed when the
// client asks, cursor comparison, and immunity to server grabs.
#include "extensions/xtest.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/dispatch/extreply.h"
#include "core/dispatch/requestspec.h"
#include "core/dispatch/requestview.h"
#include "core/input/devices.h"
#include "core/input/sprite.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "core/screen/screen.h"
#include "core/window/screensaver.h"
#include "core/window/window.h"
#include "extensions/extinit.h"
#include "extensions/xinput/xinput.h"
#include "os/connection.h"
#include "os/io.h"

CARD8 XTestReqCode;

namespace {

constexpr CARD8 XTestMajorVersion = 2;
constexpr CARD16 XTestMinorVersion = 2;
constexpr CARD8 X_XTestFakeInput = 2;
constexpr std::size_t EventBytes = sizeof(xEvent);
static_assert(EventBytes == 32);

// A device-valuator event as it follows a device event.
constexpr std::size_t ValuatorCountAt = 6;
constexpr std::size_t FirstValuatorAt = 7;
constexpr std::size_t ValuatorsAt = 8;
constexpr int MaxValuatorsPerEvent = 6;
constexpr std::size_t DeviceIdAt = 31;

enum class Kind { KeyPress, KeyRelease, ButtonPress, ButtonRelease, Motion, Proximity };

CARD8* EventBytesAt(xEvent* events, int i) {
    return reinterpret_cast<CARD8*>(&events[i]);
}

constexpr ReplyLayout xtestGetVersionLayout = ReplyLayout().Card16(8);

int ProcXTestGetVersion(Client* client) {
    ExtReply reply(client);
    reply.Put8(1, XTestMajorVersion);
    reply.Put16(8, XTestMinorVersion);
    reply.Send(client, xtestGetVersionLayout);
    return Success;
}

constexpr ReplyLayout xtestCompareCursorLayout = ReplyLayout();

int ProcXTestCompareCursor(Client* client) {
    RequestView req(client);
    Window* pWin = LookupWindow(req.Card32(4), client);
    if (!pWin) return BadWindow;
    XID cursorId = req.Card32(8);
    Cursor* pCursor = nullptr;
    if (cursorId == 1) {
        pCursor = GetSpriteCursor();
    } else if (cursorId != None) {
        pCursor = static_cast<Cursor*>(
            SecurityLookupIDByType(client, cursorId, RT_CURSOR, SecurityReadAccess));
        if (!pCursor) {
            client->errorValue = cursorId;
            return BadCursor;
        }
    }
    ExtReply reply(client);
    reply.Put8(1, wCursor(pWin) == pCursor);
    reply.Send(client, xtestCompareCursorLayout);
    return Success;
}

int ProcXTestGrabControl(Client* client) {
    CARD8 impervious = client->requestBuffer[4];
    if (impervious > 1) {
        client->errorValue = impervious;
        return BadValue;
    }
    if (impervious)
        MakeClientGrabImpervious(client);
    else
        MakeClientGrabPervious(client);
    return Success;
}

// The kind of an extension-device event, or FALSE when it cannot be
// injected.
Bool DeviceKind(int type, Kind* kind) {
    int offset = type - DeviceValuator;
    const int kinds[][2] = {
        {DeviceKeyPress - DeviceValuator, static_cast<int>(Kind::KeyPress)},
        {DeviceKeyRelease - DeviceValuator, static_cast<int>(Kind::KeyRelease)},
        {DeviceButtonPress - DeviceValuator, static_cast<int>(Kind::ButtonPress)},
        {DeviceButtonRelease - DeviceValuator, static_cast<int>(Kind::ButtonRelease)},
        {DeviceMotionNotify - DeviceValuator, static_cast<int>(Kind::Motion)},
        {ProximityIn - DeviceValuator, static_cast<int>(Kind::Proximity)},
        {ProximityOut - DeviceValuator, static_cast<int>(Kind::Proximity)},
    };
    for (const auto& row : kinds)
        if (row[0] == offset) {
            *kind = static_cast<Kind>(row[1]);
            return TRUE;
        }
    return FALSE;
}

// The device-valuator events after the first: each continues the axes
// where the one before it stopped.
int CheckValuatorEvents(Client* client, xEvent* events, int n, Kind kind) {
    int next = kind == Kind::Motion ? EventBytesAt(events, 1)[FirstValuatorAt] : 0;
    for (int i = 1; i < n; i++) {
        const CARD8* v = EventBytesAt(events, i);
        if ((v[0] & 0x7f) != DeviceValuator) {
            client->errorValue = v[0];
            return BadValue;
        }
        if (v[FirstValuatorAt] != next) {
            client->errorValue = v[FirstValuatorAt];
            return BadValue;
        }
        int count = v[ValuatorCountAt];
        if (count < 1 || count > MaxValuatorsPerEvent) {
            client->errorValue = static_cast<XID>(count);
            return BadValue;
        }
        next += count;
    }
    return Success;
}

// Every axis the valuator events name is one of the device's.
int CheckAxes(Client* client, const InputDevice* dev, xEvent* events, int n) {
    if (n < 2) return Success;
    if (!dev->valuator) return BadMatch;
    int numAxes = dev->valuator->numAxes;
    for (int i = 1; i < n; i++) {
        const CARD8* v = EventBytesAt(events, i);
        if (v[FirstValuatorAt] >= numAxes) {
            client->errorValue = v[FirstValuatorAt];
            return BadValue;
        }
        if (v[FirstValuatorAt] + v[ValuatorCountAt] > numAxes) {
            client->errorValue = v[ValuatorCountAt];
            return BadValue;
        }
    }
    return Success;
}

// Relative motion of a device that reports absolute values: each value
// becomes the axis's present value plus the movement.
void AddAxisValues(const InputDevice* dev, xEvent* events, int n) {
    for (int i = 1; i < n; i++) {
        CARD8* v = EventBytesAt(events, i);
        for (int j = 0; j < v[ValuatorCountAt]; j++) {
            std::size_t at = ValuatorsAt + 4 * static_cast<std::size_t>(j);
            INT32 value;
            std::memcpy(&value, v + at, 4);
            value = static_cast<INT32>(
                static_cast<CARD32>(value) +
                static_cast<CARD32>(dev->valuator->axisVal[v[FirstValuatorAt] + j]));
            std::memcpy(v + at, &value, 4);
        }
    }
}

// Core motion: the root named (or the pointer's), the position made
// absolute and kept on that root. FALSE in *deliver when the pointer
// only changes screens.
int PrepareCoreMotion(Client* client, xEvent* ev, Bool* deliver) {
    auto& kbp = ev->u.keyButtonPointer;
    Window* root;
    if (kbp.root == None) {
        root = GetCurrentRootWindow();
    } else {
        root = LookupWindow(kbp.root, client);
        if (!root) return BadWindow;
        if (root->parent) {
            client->errorValue = kbp.root;
            return BadValue;
        }
    }
    int x = kbp.rootX, y = kbp.rootY;
    if (ev->u.u.detail == 1) {
        int px, py;
        GetSpritePosition(&px, &py);
        x += px;
        y += py;
    } else if (ev->u.u.detail != 0) {
        client->errorValue = ev->u.u.detail;
        return BadValue;
    }
    Screen* pScreen = root->drawable.pScreen;
    if (x < 0) x = 0;
    if (x >= pScreen->width) x = pScreen->width - 1;
    if (y < 0) y = 0;
    if (y >= pScreen->height) y = pScreen->height - 1;
    kbp.rootX = static_cast<INT16>(x);
    kbp.rootY = static_cast<INT16>(y);
    *deliver = root == GetCurrentRootWindow();
    if (*deliver)
        (void)pScreen->SetCursorPosition(pScreen, x, y, FALSE);
    else
        NewCurrentScreen(pScreen, x, y);
    return Success;
}

// Puts the request back, in the client's byte order, to run again once
// the client wakes.
int Delay(Client* client, xEvent* events, int n) {
    TimeStamp revive = currentTime;
    CARD32 delay = events[0].u.keyButtonPointer.time;
    revive.milliseconds += delay;
    if (revive.milliseconds < delay) revive.months++;
    events[0].u.keyButtonPointer.time = 0;
    if (!ClientSleepUntil(client, &revive, nullptr, nullptr)) return BadAlloc;
    if (client->swapped) {
        for (int i = 0; i < n; i++)
            EventSwapVector[events[i].u.u.type & 0x7f](&events[i], &events[i]);
        SwapFields16(client->requestBuffer, 2);
    }
    ResetCurrentRequest(client);
    client->sequence--;
    return Success;
}

int ProcXTestFakeInput(Client* client) {
    // A big request's 16-bit length reads 0: it is refused, as is any
    // length that is not whole events.
    if (LoadAt<CARD16>(client->requestBuffer + 2) == 0) return BadLength;
    std::uint64_t bytes = std::uint64_t{client->reqLen} * 4 - 4;
    if (bytes == 0 || bytes % EventBytes) return BadLength;
    int n = static_cast<int>(bytes / EventBytes);
    auto* events = const_cast<xEvent*>(RequestView(client).Array<xEvent>(4, bytes / EventBytes));
    if (!events) return BadLength;
    UpdateCurrentTime();

    CARD8 typeByte = events[0].u.u.type;
    int type = typeByte & 0x7f;
    // The sent-event bit means nothing here, and the devices' event
    // processing knows only the plain codes.
    for (int i = 0; i < n; i++)
        events[i].u.u.type &= 0x7f;
    Bool extension = type >= EXTENSION_EVENT_BASE;
    Kind kind;
    if (extension) {
        if (!DeviceKind(type, &kind)) {
            client->errorValue = typeByte;
            return BadValue;
        }
        if (kind == Kind::Motion && n == 1) return BadLength;
        if (int rc = CheckValuatorEvents(client, events, n, kind); rc != Success) return rc;
    } else {
        if (n != 1) return BadLength;
        if (type < KeyPress || type > MotionNotify) {
            client->errorValue = typeByte;
            return BadValue;
        }
        kind = static_cast<Kind>(type - KeyPress);
    }

    if (events[0].u.keyButtonPointer.time) return Delay(client, events, n);

    InputDevice* dev = nullptr;
    if (extension) {
        CARD8 id = EventBytesAt(events, 0)[DeviceIdAt] & 0x7f;
        dev = LookupDeviceIntRec(id);
        if (!dev) {
            client->errorValue = id;
            return BadValue;
        }
        if (int rc = CheckAxes(client, dev, events, n); rc != Success) return rc;
    }

    CARD8 detail = events[0].u.u.detail;
    switch (kind) {
    case Kind::KeyPress:
    case Kind::KeyRelease:
        if (!extension) dev = LookupKeyboardDevice();
        // A device without keys has no key codes to check.
        if (!dev || !dev->key) return BadMatch;
        if (detail < dev->key->curKeySyms.minKeyCode || detail > dev->key->curKeySyms.maxKeyCode) {
            client->errorValue = detail;
            return BadValue;
        }
        break;
    case Kind::Motion:
        if (extension) {
            if (detail > 1) {
                client->errorValue = detail;
                return BadValue;
            }
            if (detail == 1 && dev->valuator && dev->valuator->mode == Absolute)
                AddAxisValues(dev, events, n);
        } else {
            dev = LookupPointerDevice();
            if (!dev) return BadMatch;
            Bool deliver = TRUE;
            if (int rc = PrepareCoreMotion(client, &events[0], &deliver); rc != Success) return rc;
            if (!deliver) return Success;
        }
        break;
    case Kind::ButtonPress:
    case Kind::ButtonRelease:
        if (!extension) dev = LookupPointerDevice();
        // A device without buttons has no button numbers to check.
        if (!dev || !dev->button) return BadMatch;
        if (detail < 1 || detail > dev->button->numButtons) {
            client->errorValue = detail;
            return BadValue;
        }
        break;
    case Kind::Proximity:
        break;
    }

    if (screenIsSaved == ScreenSaverOn) SaveScreens(ScreenSaverOff, ScreenSaverReset);
    events[0].u.keyButtonPointer.time = currentTime.milliseconds;
    dev->processInputProc(events, dev, n);
    return Success;
}

// Each event is swapped by its own type's swapper; all of them are
// checked first, so a refused request is left as it came.
int SProcXTestFakeInput(Client* client) {
    SwapFields16(client->requestBuffer, 2);
    if (LoadAt<CARD16>(client->requestBuffer + 2) == 0) return BadLength;
    std::uint64_t bytes = std::uint64_t{client->reqLen} * 4 - 4;
    if (bytes == 0 || bytes % EventBytes) return BadLength;
    std::size_t n = bytes / EventBytes;
    auto* events = const_cast<xEvent*>(RequestView(client).Array<xEvent>(4, n));
    if (!events) return BadLength;
    for (std::size_t i = 0; i < n; i++) {
        CARD8 type = events[i].u.u.type;
        EventSwapPtr swap = EventSwapVector[type & 0x7f];
        if (!swap || swap == NotImplemented) {
            client->errorValue = type;
            return BadValue;
        }
    }
    for (std::size_t i = 0; i < n; i++) {
        xEvent swapped;
        EventSwapVector[events[i].u.u.type & 0x7f](&events[i], &swapped);
        events[i] = swapped;
    }
    return ProcXTestFakeInput(client);
}

// GetVersion's client major is a byte; only its minor is swapped.
constexpr std::array xtestRequests = {
    Request(0, ProcXTestGetVersion).Exact(2).Card16(6),
    Request(1, ProcXTestCompareCursor).Exact(3).Card32(4, 8),
    Request(X_XTestFakeInput, ProcXTestFakeInput).SwappedBy(SProcXTestFakeInput),
    Request(3, ProcXTestGrabControl).Exact(2),
};
static_assert(AllConsistent(xtestRequests) && OpcodesDistinct(xtestRequests));

int ProcXTestDispatch(Client* client) {
    return DispatchMinor(client, xtestRequests);
}

int SProcXTestDispatch(Client* client) {
    return SwappedDispatchMinor(client, xtestRequests);
}

void XTestResetProc(Extension*) {}

} // namespace

void XTestExtensionInit() {
    Extension* extension = AddExtension("XTEST", 0, 0, ProcXTestDispatch, SProcXTestDispatch,
                                        XTestResetProc, StandardMinorOpcode);
    if (!extension) return;
    XTestReqCode = static_cast<CARD8>(extension->base);
    DescribeExtensionRequests(extension->base, xtestRequests);
}
