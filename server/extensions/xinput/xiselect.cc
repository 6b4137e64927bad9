// Device event selections on windows, do-not-propagate lists, and events
// sent by clients to extension devices' windows.
#include <cstring>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestview.h"
#include "core/input/devices.h"
#include "core/input/events.h"
#include "core/input/sprite.h"
#include "core/resource/dixutils.h"
#include "core/swap/swap.h"
#include "core/window/window.h"
#include "extensions/xinput/xinput.h"
#include "os/io.h"
#include "os/os.h"

namespace {

constexpr int X_SelectExtensionEvent = 6;
constexpr int X_ChangeDeviceDontPropagateList = 8;
constexpr int X_SendExtensionEvent = 31;
constexpr int AddToList = 0;
constexpr int DeleteFromList = 1;
constexpr std::size_t EventBytes = 32;

// Set while InputClientGone hands a record to the server: a failed
// registration runs the delete function again for that same record.
bool handingOver = false;

OtherInputMasks* InputMasksOf(const Window* pWin) {
    return pWin->optional ? pWin->optional->inputMasks : nullptr;
}

bool SameInputClient(const InputClients* other, const Client* client) {
    return (other->resource & CLIENT_BITS_MASK) == (client->idBase & CLIENT_BITS_MASK);
}

bool ShouldFreeInputMasks(const Window* pWin, bool ignoreSelectedEvents) {
    const OtherInputMasks* masks = InputMasksOf(pWin);
    Mask any = 0;
    for (int i = 0; i < MAX_DEVICES; i++) {
        any |= masks->dontPropagateMask[i];
        if (!ignoreSelectedEvents) any |= masks->inputEvents[i];
    }
    return any == 0;
}

bool AllMasksZero(const InputClients* other) {
    for (Mask m : other->mask)
        if (m) return false;
    return true;
}

void RecalculateOne(Window* pWin) {
    OtherInputMasks* inputMasks = InputMasksOf(pWin);
    if (!inputMasks) return;
    for (int i = 0; i < MAX_DEVICES; i++) {
        Mask selected = 0;
        for (InputClients* other = inputMasks->inputClients; other; other = other->next)
            selected |= other->mask[i];
        inputMasks->inputEvents[i] = selected;
        inputMasks->deliverableEvents[i] = selected;
        for (Window* tmp = pWin->parent; tmp; tmp = tmp->parent)
            if (OtherInputMasks* above = InputMasksOf(tmp))
                inputMasks->deliverableEvents[i] |= above->deliverableEvents[i] &
                                                    ~inputMasks->dontPropagateMask[i] &
                                                    ExtPropagateMask[i];
    }
}

// The request's class list of count entries after its head; dispatch has
// found the request to hold it.
const CARD32* ClassList(Client* client, std::size_t headUnits, std::size_t count) {
    return RequestView(client).Array<CARD32>(headUnits * 4, count);
}

} // namespace

int CreateMaskFromList(Client* client, const CARD32* list, int count, MaskList* mask,
                       InputDevice* dev, int req) {
    for (int i = 0; i < MAX_DEVICES; i++)
        mask[i] = {};
    for (int i = 0; i < count; i++) {
        CARD32 eventClass = list[i];
        InputDevice* tdev = eventClass > 0xFFFF ? nullptr : LookupDeviceIntRec(eventClass >> 8);
        if (!tdev || tdev->id >= MAX_DEVICES || (dev && tdev != dev)) {
            SendXIError(client, req, BadClass);
            return BadClass;
        }
        CARD8 type = eventClass & 0xFF;
        for (int j = 0; j < ExtEventIndex; j++)
            if (EventInfo[j].type == type) {
                mask[tdev->id].mask |= EventInfo[j].mask;
                mask[tdev->id].dev = tdev;
                break;
            }
    }
    return Success;
}

CARD32* ClassFromMask(CARD32* buf, Mask mask, int maskndx, CARD16* n, Bool count) {
    for (int j = 31; j >= 0; j--) {
        Mask bit = Mask{1} << j;
        if (!(mask & bit)) continue;
        for (int i = 0; i < ExtEventIndex; i++)
            if (EventInfo[i].mask == bit) {
                if (count)
                    ++*n;
                else
                    *buf++ = (static_cast<CARD32>(maskndx) << 8) | EventInfo[i].type;
            }
    }
    return buf;
}

int AddExtensionClient(Window* pWin, Client* client, Mask mask, int mskidx) {
    if (!pWin->optional && !MakeWindowOptional(pWin)) return BadAlloc;
    if (!pWin->optional->inputMasks) {
        pWin->optional->inputMasks = XcallocArray<OtherInputMasks>(1);
        if (!pWin->optional->inputMasks) return BadAlloc;
    }
    auto* others = XcallocArray<InputClients>(1);
    if (!others) {
        if (!pWin->optional->inputMasks->inputClients) {
            Xfree(pWin->optional->inputMasks);
            pWin->optional->inputMasks = nullptr;
        }
        return BadAlloc;
    }
    others->mask[mskidx] = mask;
    others->resource = FakeClientID(client->index);
    others->next = pWin->optional->inputMasks->inputClients;
    pWin->optional->inputMasks->inputClients = others;
    if (!AddResource(others->resource, RT_INPUTCLIENT, pWin)) return BadAlloc;
    return Success;
}

void RecalculateDeviceDeliverableEvents(Window* pWin) {
    Window* pChild = pWin;
    for (;;) {
        RecalculateOne(pChild);
        if (pChild->firstChild) {
            pChild = pChild->firstChild;
            continue;
        }
        while (!pChild->nextSib && pChild != pWin)
            pChild = pChild->parent;
        if (pChild == pWin) break;
        pChild = pChild->nextSib;
    }
}

int SelectForWindow(InputDevice* dev, Window* pWin, Client* client, Mask mask, Mask exclusive,
                    Mask validMasks) {
    int i = dev->id;
    if (mask & ~validMasks) {
        client->errorValue = mask;
        return BadValue;
    }
    Mask oldMask = 0;
    if (OtherInputMasks* inputMasks = InputMasksOf(pWin)) {
        Mask check = mask & exclusive;
        if (check & inputMasks->inputEvents[i])
            for (InputClients* other = inputMasks->inputClients; other; other = other->next)
                if (!SameInputClient(other, client) && (check & other->mask[i])) return BadAccess;
        for (InputClients* other = inputMasks->inputClients; other; other = other->next) {
            if (!SameInputClient(other, client)) continue;
            oldMask = other->mask[i];
            other->mask[i] = mask;
            if (mask == 0 && AllMasksZero(other)) {
                RecalculateDeviceDeliverableEvents(pWin);
                if (ShouldFreeInputMasks(pWin, false)) FreeResource(other->resource, RT_NONE);
                return Success;
            }
            goto maskSet;
        }
    }
    if (int ret = AddExtensionClient(pWin, client, mask, i); ret != Success) return ret;
maskSet:
    if (dev->valuator && dev->valuator->motionHintWindow == pWin && !dev->grab &&
        (mask & DevicePointerMotionHintMask) && !(oldMask & DevicePointerMotionHintMask))
        dev->valuator->motionHintWindow = nullptr;
    RecalculateDeviceDeliverableEvents(pWin);
    return Success;
}

int InputClientGone(Window* pWin, XID id) {
    OtherInputMasks* inputMasks = InputMasksOf(pWin);
    if (!inputMasks || handingOver) return Success;
    InputClients* prev = nullptr;
    InputClients* other = inputMasks->inputClients;
    while (other && other->resource != id) {
        prev = other;
        other = other->next;
    }
    if (!other) {
        // Every record is registered under its own ID.
        ErrorF("client not on device event list\n");
        return Success;
    }
    if (prev) {
        prev->next = other->next;
        Xfree(other);
    } else if (other->next) {
        inputMasks->inputClients = other->next;
        Xfree(other);
    } else if (ShouldFreeInputMasks(pWin, true)) {
        Xfree(other);
        Xfree(inputMasks);
        pWin->optional->inputMasks = nullptr;
        CheckWindowOptionalNeed(pWin);
        return Success;
    } else {
        // The do-not-propagate masks outlive the last client; the server
        // keeps them, and selects nothing itself.
        std::memset(other->mask, 0, sizeof other->mask);
        other->resource = FakeClientID(0);
        handingOver = true;
        Bool added = AddResource(other->resource, RT_INPUTCLIENT, pWin);
        handingOver = false;
        if (!added) {
            Xfree(other);
            Xfree(inputMasks);
            pWin->optional->inputMasks = nullptr;
            CheckWindowOptionalNeed(pWin);
            return BadAlloc;
        }
    }
    RecalculateDeviceDeliverableEvents(pWin);
    return Success;
}

int DeviceEventSuppressForWindow(Window* pWin, Client* client, Mask mask, int maskndx) {
    if (mask & ~ExtPropagateMask[maskndx]) {
        client->errorValue = mask;
        return BadValue;
    }
    if (mask == 0) {
        if (OtherInputMasks* inputMasks = InputMasksOf(pWin))
            inputMasks->dontPropagateMask[maskndx] = mask;
    } else {
        if (!InputMasksOf(pWin) && AddExtensionClient(pWin, client, 0, 0) != Success)
            return BadAlloc;
        InputMasksOf(pWin)->dontPropagateMask[maskndx] = mask;
    }
    RecalculateDeviceDeliverableEvents(pWin);
    OtherInputMasks* inputMasks = InputMasksOf(pWin);
    if (inputMasks && inputMasks->inputClients && ShouldFreeInputMasks(pWin, false))
        FreeResource(inputMasks->inputClients->resource, RT_NONE);
    return Success;
}

int SendEvent(Client* client, InputDevice* d, XID dest, Bool propagate, xEvent* ev, Mask mask,
              int count) {
    Window* spriteWin = GetSpriteWindow();
    Window* effectiveFocus = nullptr;
    Window* pWin;
    if (dest == PointerWindowDestination) {
        pWin = spriteWin;
    } else if (dest == InputFocusDestination) {
        Window* focus = d->focus ? d->focus->win : spriteWin;
        if (focus == FocusValue(FollowKeyboard))
            focus = inputInfo.keyboard && inputInfo.keyboard->focus ? inputInfo.keyboard->focus->win
                                                                    : nullptr;
        if (!focus) return Success;
        if (focus == FocusValue(PointerRoot)) focus = GetCurrentRootWindow();
        if (focus == FocusValue(FollowKeyboard)) return Success;
        if (IsParent(focus, spriteWin)) {
            effectiveFocus = focus;
            pWin = spriteWin;
        } else {
            effectiveFocus = pWin = focus;
        }
    } else {
        pWin = LookupWindow(dest, client);
    }
    if (!pWin) return BadWindow;
    if (propagate != FALSE && propagate != TRUE) {
        client->errorValue = static_cast<XID>(propagate);
        return BadValue;
    }
    ev->u.u.type |= SendEventBit;
    if (!propagate) {
        (void)DeliverEventsToWindow(pWin, ev, count, mask, nullptr, d->id);
        return Success;
    }
    for (; pWin; pWin = pWin->parent) {
        if (DeliverEventsToWindow(pWin, ev, count, mask, nullptr, d->id)) return Success;
        if (pWin == effectiveFocus) return Success;
        if (OtherInputMasks* inputMasks = InputMasksOf(pWin))
            mask &= ~inputMasks->dontPropagateMask[d->id];
        if (!mask) break;
    }
    return Success;
}

int ProcXSelectExtensionEvent(Client* client) {
    RequestView req(client);
    const CARD32* list = ClassList(client, 3, req.Card16(8));
    if (!list) return BadLength;
    XID id = req.Card32(4);
    Window* pWin = LookupWindow(id, client);
    if (!pWin) {
        client->errorValue = id;
        SendXIError(client, X_SelectExtensionEvent, BadWindow);
        return Success;
    }
    MaskList tmp[MAX_DEVICES];
    if (CreateMaskFromList(client, list, req.Card16(8), tmp, nullptr, X_SelectExtensionEvent) !=
        Success)
        return Success;
    for (int i = 0; i < MAX_DEVICES; i++) {
        if (!tmp[i].dev) continue;
        int ret = SelectForWindow(tmp[i].dev, pWin, client, tmp[i].mask, ExtExclusiveMasks[i],
                                  ExtValidMasks[i]);
        if (ret != Success) {
            SendXIError(client, X_SelectExtensionEvent, ret);
            return Success;
        }
    }
    return Success;
}

int ProcXGetSelectedExtensionEvents(Client* client) {
    CARD8 head[32];
    StartXIReply(client, head, 0);
    XID id = RequestView(client).Card32(4);
    Window* pWin = LookupWindow(id, client);
    if (!pWin) {
        client->errorValue = id;
        SendXIError(client, head[1], BadWindow);
        return Success;
    }
    CARD16 thisCount = 0, allCount = 0;
    OtherInputMasks* inputMasks = InputMasksOf(pWin);
    if (inputMasks) {
        for (InputClients* other = inputMasks->inputClients; other; other = other->next)
            for (int i = 0; i < MAX_DEVICES; i++) {
                ClassFromMask(nullptr, other->mask[i], i, &allCount, TRUE);
                if (SameInputClient(other, client))
                    ClassFromMask(nullptr, other->mask[i], i, &thisCount, TRUE);
            }
    }
    std::size_t total = std::size_t{thisCount} + allCount;
    XPtr<CARD32> classes(total ? XallocArray<CARD32>(total) : nullptr);
    if (total && !classes) {
        SendXIError(client, head[1], BadAlloc);
        return Success;
    }
    if (inputMasks) {
        CARD32* mine = classes.get();
        CARD32* all = mine + thisCount;
        for (InputClients* other = inputMasks->inputClients; other; other = other->next)
            for (int i = 0; i < MAX_DEVICES; i++) {
                if (SameInputClient(other, client))
                    mine = ClassFromMask(mine, other->mask[i], i, nullptr, FALSE);
                all = ClassFromMask(all, other->mask[i], i, nullptr, FALSE);
            }
    }
    StoreAt<CARD16>(head + 8, thisCount);
    StoreAt<CARD16>(head + 10, allCount);
    WriteXIDataReply(client, xiSelectedEventsReplyLayout, head, Swap32Write, classes.get(),
                     total * 4);
    return Success;
}

int ProcXChangeDeviceDontPropagateList(Client* client) {
    RequestView req(client);
    CARD16 count = req.Card16(8);
    const CARD32* list = ClassList(client, 3, count);
    if (!list) return BadLength;
    XID id = req.Card32(4);
    Window* pWin = LookupWindow(id, client);
    if (!pWin) {
        client->errorValue = id;
        SendXIError(client, X_ChangeDeviceDontPropagateList, BadWindow);
        return Success;
    }
    CARD8 mode = req.Card8(10);
    if (mode != AddToList && mode != DeleteFromList) {
        client->errorValue = mode;
        SendXIError(client, X_ChangeDeviceDontPropagateList, BadMode);
        return Success;
    }
    MaskList tmp[MAX_DEVICES];
    if (CreateMaskFromList(client, list, count, tmp, nullptr, X_ChangeDeviceDontPropagateList) !=
        Success)
        return Success;
    OtherInputMasks* others = InputMasksOf(pWin);
    if (!others && mode == DeleteFromList) return Success;
    for (int i = 0; i < MAX_DEVICES; i++) {
        if (tmp[i].mask == 0) continue;
        others = InputMasksOf(pWin);
        if (mode == DeleteFromList)
            tmp[i].mask = others ? others->dontPropagateMask[i] & ~tmp[i].mask : 0;
        else if (others)
            tmp[i].mask |= others->dontPropagateMask[i];
        if (DeviceEventSuppressForWindow(pWin, client, tmp[i].mask, i) != Success) {
            SendXIError(client, X_ChangeDeviceDontPropagateList, BadClass);
            return Success;
        }
    }
    return Success;
}

int ProcXGetDeviceDontPropagateList(Client* client) {
    CARD8 head[32];
    StartXIReply(client, head, 0);
    XID id = RequestView(client).Card32(4);
    Window* pWin = LookupWindow(id, client);
    if (!pWin) {
        client->errorValue = id;
        SendXIError(client, head[1], BadWindow);
        return Success;
    }
    CARD16 count = 0;
    OtherInputMasks* others = InputMasksOf(pWin);
    if (others)
        for (int i = 0; i < MAX_DEVICES; i++)
            ClassFromMask(nullptr, others->dontPropagateMask[i], i, &count, TRUE);
    XPtr<CARD32> classes(count ? XallocArray<CARD32>(count) : nullptr);
    if (count && !classes) {
        SendXIError(client, head[1], BadAlloc);
        return Success;
    }
    if (others) {
        CARD32* buf = classes.get();
        for (int i = 0; i < MAX_DEVICES; i++)
            buf = ClassFromMask(buf, others->dontPropagateMask[i], i, nullptr, FALSE);
    }
    StoreAt<CARD16>(head + 8, count);
    WriteXIDataReply(client, xiDontPropagateReplyLayout, head, Swap32Write, classes.get(),
                     std::size_t{count} * 4);
    return Success;
}

namespace {

// Whether a request of bytes holds exactly its events and classes.
bool SendExtensionEventFits(const CARD8* request, std::size_t bytes) {
    const std::uint64_t units =
        4 + std::uint64_t{LoadAt<CARD16>(request + 10)} + 8 * std::uint64_t{request[12]};
    return bytes / 4 == units;
}

} // namespace

int SwapSentEvents(CARD8* request, std::size_t bytes) {
    if (!SendExtensionEventFits(request, bytes)) return BadLength;
    const std::size_t numEvents = request[12];
    for (std::size_t i = 0; i < numEvents; i++) {
        CARD8* at = request + 16 + EventBytes * i;
        EventSwapPtr proc = EventSwapVector[at[0] & 0x7f];
        if (!proc || proc == NotImplemented) return BadValue;
        xEvent from, to;
        std::memcpy(&from, at, sizeof from);
        proc(&from, &to);
        std::memcpy(at, &to, sizeof to);
    }
    for (std::size_t at = 16 + EventBytes * numEvents; at < bytes; at += 4)
        SwapFieldAt<CARD32>(request, at);
    return Success;
}

int ProcXSendExtensionEvent(Client* client) {
    RequestView req(client);
    if (!SendExtensionEventFits(client->requestBuffer, req.Size())) return BadLength;
    CARD16 count = req.Card16(10);
    int numEvents = req.Card8(12);
    InputDevice* dev = LookupDeviceIntRec(req.Card8(8));
    if (!dev || dev->id >= MAX_DEVICES) {
        SendXIError(client, X_SendExtensionEvent, BadDevice);
        return Success;
    }
    auto* events = reinterpret_cast<xEvent*>(client->requestBuffer + 16);
    for (int i = 0; i < numEvents; i++) {
        int type = events[i].u.u.type;
        if (type < EXTENSION_EVENT_BASE || type >= lastEvent ||
            EventSwapVector[type & 0x7f] == NotImplemented || !EventSwapVector[type & 0x7f]) {
            client->errorValue = static_cast<XID>(type);
            SendXIError(client, X_SendExtensionEvent, BadValue);
            return Success;
        }
    }
    const CARD32* list = RequestView(client).Array<CARD32>(
        16 + EventBytes * static_cast<std::size_t>(numEvents), count);
    if (!list) return BadLength;
    MaskList tmp[MAX_DEVICES];
    if (CreateMaskFromList(client, list, count, tmp, dev, X_SendExtensionEvent) != Success)
        return Success;
    int ret =
        SendEvent(client, dev, req.Card32(4), req.Card8(9), events, tmp[dev->id].mask, numEvents);
    if (ret != Success) SendXIError(client, X_SendExtensionEvent, ret);
    return Success;
}
