// Extension devices' input: their state kept from the queued events, the
// events stamped and delivered, focus events with the device-state burst,
// motion hints and implicit grabs, and what a dying window leaves behind.
#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/dispatch.h"
#include "core/input/devices.h"
#include "core/input/events.h"
#include "core/input/sprite.h"
#include "core/resource/resource.h"
#include "core/screen/screen.h"
#include "core/swap/swap.h"
#include "core/window/window.h"
#include "extensions/xinput/xinput.h"
#include "os/os.h"

namespace {

// A valuator class's mode bit while the device is out of proximity.
constexpr CARD8 OutOfProximity = 2;
constexpr int ValuatorsPerBurstEvent = 3;

OtherInputMasks* InputMasksOf(const Window* pWin) {
    return pWin->optional ? pWin->optional->inputMasks : nullptr;
}

CARD8* Bytes(xEvent* ev) {
    return reinterpret_cast<CARD8*>(ev);
}

void ClearHint(InputDevice* dev) {
    if (dev->valuator) dev->valuator->motionHintWindow = nullptr;
}

// A group whose valuator events name axes the device has not got.
bool BadValuators(const InputDevice* dev, xEvent* xE, int count) {
    for (int i = 1; i < count; i++) {
        const CARD8* v = Bytes(&xE[i]);
        if (v[0] != DeviceValuator) continue;
        int n = v[DeviceValuatorCountAt];
        if (n == 0) continue;
        if (!dev->valuator || v[DeviceValuatorFirstAt] + n > dev->valuator->numAxes) return true;
    }
    return false;
}

void NoteValuators(InputDevice* dev, xEvent* xE, int count) {
    CARD16 state = static_cast<CARD16>((dev->key ? dev->key->state : 0) |
                                       (dev->button ? dev->button->state : 0));
    for (int i = 1; i < count; i++) {
        CARD8* v = Bytes(&xE[i]);
        if (v[0] != DeviceValuator) continue;
        StoreAt<CARD16>(v + DeviceValuatorStateAt, state);
        ValuatorClass* val = dev->valuator;
        int n = v[DeviceValuatorCountAt];
        if (!val || !val->axisVal || n < 1 || n > MaxValuatorsPerEvent) continue;
        for (int j = 0; j < n; j++)
            val->axisVal[v[DeviceValuatorFirstAt] + j] =
                LoadAt<INT32>(v + DeviceValuatorValuesAt + 4 * j);
    }
}

void PressModifiers(KeyClass* k, CARD8 modifiers) {
    for (int i = 0; i < NumModifiers; i++)
        if (modifiers & (1u << i)) {
            k->modifierKeyCount[i]++;
            k->state |= static_cast<CARD16>(1u << i);
        }
}

void ReleaseModifiers(KeyClass* k, CARD8 modifiers) {
    for (int i = 0; i < NumModifiers; i++)
        if (modifiers & (1u << i) && --k->modifierKeyCount[i] <= 0) {
            k->modifierKeyCount[i] = 0;
            k->state &= static_cast<CARD16>(~(1u << i));
        }
}

void SetDeviceMotionFilter(const ButtonClass* b) {
    SetMaskForEvent(DevicePointerMotionMask | b->state | b->motionMask, DeviceMotionNotify);
}

// The device-state burst of a focus in: composed once to count it and
// once into the buffer.
struct Burst {
    InputDevice* dev;
    xEvent* out; // null while counting
    int n = 0;
    int first = 0; // the next valuator to report

    int Axes() const { return dev->valuator ? dev->valuator->numAxes : 0; }
    bool ValuatorsRemain() const { return first < Axes(); }

    CARD8* Next() {
        CARD8* b = out ? Bytes(&out[n]) : nullptr;
        if (b) std::memset(b, 0, sizeof(xEvent));
        n++;
        return b;
    }
    // A continuation: the event before it says more follow.
    CARD8* Continue() {
        if (out) Bytes(&out[n - 1])[1] |= MoreEventsBit;
        return Next();
    }
    void Values(CARD8* b, int count, std::size_t at) {
        for (int i = 0; i < count; i++)
            StoreAt<INT32>(b + at + 4 * i, dev->valuator->axisVal[first + i]);
    }
    int TakeValuators() {
        int left = Axes() - first;
        return left < ValuatorsPerBurstEvent ? (left > 0 ? left : 0) : ValuatorsPerBurstEvent;
    }

    enum class For { Buttons, Keys, Valuators };
    void StateNotify(For what) {
        CARD8* b = Next();
        int count = TakeValuators();
        if (b) {
            b[0] = static_cast<CARD8>(DeviceStateNotify);
            b[1] = dev->id;
            StoreAt<CARD32>(b + 4, currentTime.milliseconds);
            CARD8 classes = 0;
            if (what == For::Buttons) {
                b[9] = dev->button->numButtons;
                std::memcpy(b + 12, dev->button->down, 4);
                classes |= 1 << ButtonClassIndex;
            } else if (what == For::Keys) {
                b[8] = static_cast<CARD8>(dev->key->curKeySyms.maxKeyCode -
                                          dev->key->curKeySyms.minKeyCode);
                std::memcpy(b + 16, dev->key->down, 4);
                classes |= 1 << KeyClassIndex;
            }
            if (dev->valuator) {
                classes |= static_cast<CARD8>(1 << ValuatorClassIndex | dev->valuator->mode << 6);
                b[10] = static_cast<CARD8>(count);
                Values(b, count, 20);
            }
            b[11] = classes;
        }
        first += count;
    }
    void DownBits(int type, const CARD8* down) {
        CARD8* b = Continue();
        if (!b) return;
        b[0] = static_cast<CARD8>(type);
        b[1] = dev->id;
        std::memcpy(b + 4, down + 4, 28);
    }
    void Valuator() {
        CARD8* b = Continue();
        int count = TakeValuators();
        if (b) {
            b[0] = static_cast<CARD8>(DeviceValuator);
            b[1] = dev->id;
            b[DeviceValuatorCountAt] = static_cast<CARD8>(count);
            b[DeviceValuatorFirstAt] = static_cast<CARD8>(first);
            Values(b, count, DeviceValuatorValuesAt);
        }
        first += count;
    }

    void Compose() {
        ButtonClass* bc = dev->button;
        KeyClass* kc = dev->key;
        if (bc) {
            StateNotify(For::Buttons);
            if (bc->numButtons > 32) DownBits(DeviceButtonStateNotify, bc->down);
            if (ValuatorsRemain()) Valuator();
        }
        if (kc) {
            StateNotify(For::Keys);
            if (kc->curKeySyms.maxKeyCode - kc->curKeySyms.minKeyCode > 32)
                DownBits(DeviceKeyStateNotify, kc->down);
            if (ValuatorsRemain()) Valuator();
        }
        if (!bc && !kc && !ValuatorsRemain()) StateNotify(For::Valuators);
        while (ValuatorsRemain()) {
            StateNotify(For::Valuators);
            if (ValuatorsRemain()) Valuator();
        }
    }
};

void SendStateBurst(InputDevice* dev, Window* pWin) {
    Burst counting{dev, nullptr};
    counting.Compose();
    XPtr<xEvent> events(XcallocArray<xEvent>(static_cast<std::size_t>(counting.n)));
    if (!events) return;
    Burst burst{dev, events.get()};
    burst.Compose();
    DeliverEventsToWindow(pWin, events.get(), burst.n, DeviceStateNotifyMask, nullptr, dev->id);
}

Mask SelectionOf(const Window* pWin, const Client* client, int idx) {
    const OtherInputMasks* masks = pWin ? InputMasksOf(pWin) : nullptr;
    if (!masks) return 0;
    for (const InputClients* other = masks->inputClients; other; other = other->next)
        if ((other->resource & CLIENT_BITS_MASK) == (client->idBase & CLIENT_BITS_MASK))
            return other->mask[idx];
    return 0;
}

void ReleaseWindowOfDevice(InputDevice* dev, Window* pWin) {
    if (dev->grab && dev->grab->window == pWin && dev->DeactivateGrab) dev->DeactivateGrab(dev);
    if (dev->focus && dev->focus->win == pWin) RevertFocusOfDyingWindow(dev, pWin);
    if (dev->valuator && dev->valuator->motionHintWindow == pWin)
        dev->valuator->motionHintWindow = nullptr;
}

} // namespace

void RegisterOtherDevice(InputDevice* device) {
    device->processInputProc = ProcessOtherEvent;
    device->realInputProc = ProcessOtherEvent;
    device->ActivateGrab = ActivateKeyboardGrab;
    device->DeactivateGrab = DeactivateKeyboardGrab;
}

Bool InitProximityClassDeviceStruct(InputDevice* device) {
    auto* proximity = XcallocArray<ProximityClass>(1);
    if (!proximity) return FALSE;
    device->proximity = proximity;
    return TRUE;
}

void ProcessOtherEvent(xEvent* xE, InputDevice* device, int count) {
    // A driver naming axes its device has not got loses that group only.
    if (BadValuators(device, xE, count)) {
        ErrorF("Bad valuators reported for device %s\n", device->name ? device->name : "");
        return;
    }
    int type = xE->u.u.type;
    CARD8 key = 0, bit = 0;
    if (type != DeviceValuator) {
        int x, y;
        GetSpritePosition(&x, &y);
        xE->u.keyButtonPointer.rootX = static_cast<INT16>(x);
        xE->u.keyButtonPointer.rootY = static_cast<INT16>(y);
        key = xE->u.u.detail;
        NoticeEventTime(xE);
        InputDevice* keybd = inputInfo.keyboard;
        InputDevice* mouse = inputInfo.pointer;
        xE->u.keyButtonPointer.state =
            static_cast<CARD16>((keybd && keybd->key ? keybd->key->state : 0) |
                                (mouse && mouse->button ? mouse->button->state : 0));
        bit = static_cast<CARD8>(1u << (key & 7));
    }
    DeviceEventCallbacks(xE, count);
    NoteValuators(device, xE, count);

    KeyClass* k = device->key;
    ButtonClass* b = device->button;
    Bool deactivateGrab = FALSE;
    if (type == DeviceKeyPress) {
        if (!k) return;
        CARD8* kptr = &k->down[key >> 3];
        if (*kptr & bit) {
            // A key held down repeats as release and press; a modifier
            // does not.
            if (!k->modifierMap[key]) {
                xE->u.u.type = static_cast<BYTE>(DeviceKeyRelease);
                device->processInputProc(xE, device, count);
                xE->u.u.type = static_cast<BYTE>(DeviceKeyPress);
                device->processInputProc(xE, device, count);
            }
            return;
        }
        ClearHint(device);
        *kptr |= bit;
        k->prev_state = k->state;
        PressModifiers(k, k->modifierMap[key]);
        if (!device->grab && CheckDeviceGrabs(device, xE, 0, count)) {
            device->activatingKey = key;
            return;
        }
    } else if (type == DeviceKeyRelease) {
        if (!k) return;
        CARD8* kptr = &k->down[key >> 3];
        if (!(*kptr & bit)) return;
        ClearHint(device);
        *kptr &= static_cast<CARD8>(~bit);
        k->prev_state = k->state;
        ReleaseModifiers(k, k->modifierMap[key]);
        if (device->fromPassiveGrab && key == device->activatingKey) deactivateGrab = TRUE;
    } else if (type == DeviceButtonPress) {
        if (!b) return;
        b->down[key >> 3] |= bit;
        ClearHint(device);
        b->buttonsDown++;
        b->motionMask = DeviceButtonMotionMask;
        xE->u.u.detail = b->map[key];
        if (xE->u.u.detail == 0) return;
        if (xE->u.u.detail <= 5) b->state |= static_cast<CARD16>(0x80u << xE->u.u.detail);
        SetDeviceMotionFilter(b);
        if (!device->grab && CheckDeviceGrabs(device, xE, 0, count)) return;
    } else if (type == DeviceButtonRelease) {
        if (!b) return;
        b->down[key >> 3] &= static_cast<CARD8>(~bit);
        ClearHint(device);
        if (b->buttonsDown) b->buttonsDown--;
        if (!b->buttonsDown) b->motionMask = 0;
        xE->u.u.detail = b->map[key];
        if (xE->u.u.detail == 0) return;
        if (xE->u.u.detail <= 5) b->state &= static_cast<CARD16>(~(0x80u << xE->u.u.detail));
        SetDeviceMotionFilter(b);
        if (!(b->state & 0x1F00) && device->fromPassiveGrab) deactivateGrab = TRUE;
    } else if (type == ProximityIn) {
        if (device->valuator) device->valuator->mode &= static_cast<CARD8>(~OutOfProximity);
    } else if (type == ProximityOut) {
        if (device->valuator) device->valuator->mode |= OutOfProximity;
    }

    if (device->grab)
        DeliverGrabbedEvent(xE, device, deactivateGrab, count);
    else if (device->focus)
        DeliverFocusedEvent(device, xE, GetSpriteWindow(), count);
    else
        DeliverDeviceEvents(GetSpriteWindow(), xE, nullptr, nullptr, device, count);
    if (deactivateGrab) device->DeactivateGrab(device);
}

void DeviceFocusEvent(InputDevice* dev, int type, int mode, int detail, Window* pWin) {
    xEvent event{};
    CARD8* b = Bytes(&event);
    b[0] = static_cast<CARD8>(type == FocusIn ? DeviceFocusIn : DeviceFocusOut);
    b[1] = static_cast<CARD8>(detail);
    StoreAt<CARD32>(b + 4, currentTime.milliseconds);
    StoreAt<CARD32>(b + 8, pWin->drawable.id);
    b[12] = static_cast<CARD8>(mode);
    b[13] = dev->id;
    DeliverEventsToWindow(pWin, &event, 1, DeviceFocusChangeMask, nullptr, dev->id);
    if (type != FocusIn || dev->id >= MAX_DEVICES) return;
    const OtherInputMasks* masks = InputMasksOf(pWin);
    if (masks && (masks->inputEvents[dev->id] & DeviceStateNotifyMask)) SendStateBurst(dev, pWin);
}

int MaybeSendDeviceMotionNotifyHint(xEvent* event, Mask mask) {
    if (event->u.u.type != DeviceMotionNotify) return 0;
    InputDevice* dev = LookupDeviceIntRec(Bytes(event)[DeviceIdAt] & 0x7F);
    if (!dev) return 0;
    if (mask & DevicePointerMotionHintMask) {
        Window* hint = dev->valuator ? dev->valuator->motionHintWindow : nullptr;
        XID hintId = hint ? hint->drawable.id : None;
        if (hintId == event->u.keyButtonPointer.event) return 1;
        event->u.u.detail = 1; // NotifyHint
    } else {
        event->u.u.detail = 0; // NotifyNormal
    }
    return 0;
}

void CheckDeviceGrabAndHintWindow(Window* pWin, int type, xEvent* event, Grab* grab, Client* client,
                                  Mask deliveryMask) {
    if (type != DeviceMotionNotify && type != DeviceButtonPress) return;
    InputDevice* dev = LookupDeviceIntRec(Bytes(event)[DeviceIdAt] & 0x7F);
    if (!dev) return;
    if (type == DeviceMotionNotify) {
        if (dev->valuator) dev->valuator->motionHintWindow = pWin;
        return;
    }
    if (grab || !client || !(deliveryMask & DeviceButtonGrabMask) || !dev->ActivateGrab) return;
    // The implicit grab ends with the last button's release.
    Grab tempGrab{};
    tempGrab.device = dev;
    tempGrab.resource = client->idBase;
    tempGrab.window = pWin;
    tempGrab.flags =
        GrabFlags(deliveryMask & DeviceOwnerGrabButtonMask, GrabModeAsync, GrabModeAsync);
    tempGrab.eventMask = deliveryMask;
    dev->ActivateGrab(dev, &tempGrab, currentTime, TRUE);
}

void MaybeStopDeviceHint(InputDevice* dev, Client* client) {
    if (!dev->valuator || dev->id >= MAX_DEVICES) return;
    Window* hint = dev->valuator->motionHintWindow;
    Grab* grab = dev->grab;
    Mask selected = SelectionOf(hint, client, dev->id);
    bool stop;
    if (grab)
        stop = (grab->resource & CLIENT_BITS_MASK) == (client->idBase & CLIENT_BITS_MASK) &&
               ((grab->eventMask & DevicePointerMotionHintMask) ||
                (GrabOwner(grab) && (selected & DevicePointerMotionHintMask)));
    else
        stop = selected & DevicePointerMotionHintMask;
    if (stop) dev->valuator->motionHintWindow = nullptr;
}

void DeleteWindowFromAnyExtEvents(Window* pWin, Bool freeResources) {
    for (InputDevice* dev = inputInfo.devices; dev; dev = dev->next)
        if (dev != inputInfo.keyboard && dev != inputInfo.pointer) ReleaseWindowOfDevice(dev, pWin);
    for (InputDevice* dev = inputInfo.off_devices; dev; dev = dev->next)
        ReleaseWindowOfDevice(dev, pWin);
    if (!freeResources) return;
    // With no do-not-propagate mask left the last record takes the
    // window's masks with it instead of passing to the server.
    while (OtherInputMasks* inputMasks = InputMasksOf(pWin)) {
        InputClients* head = inputMasks->inputClients;
        if (!head) {
            Xfree(inputMasks);
            pWin->optional->inputMasks = nullptr;
            break;
        }
        for (Mask& m : inputMasks->dontPropagateMask)
            m = 0;
        FreeResource(head->resource, RT_NONE);
        // A record its resource no longer names goes all the same.
        if (pWin->optional && pWin->optional->inputMasks == inputMasks &&
            inputMasks->inputClients == head) {
            inputMasks->inputClients = head->next;
            Xfree(head);
        }
    }
}

void SendEventToAllWindows(InputDevice* dev, Mask mask, xEvent* ev, int count) {
    for (int i = 0; i < screenInfo.numScreens; i++)
        PreOrder(WindowTable[i], [&](Window* w) {
            DeliverEventsToWindow(w, ev, count, mask, nullptr, dev->id);
            return WT_WALKCHILDREN;
        });
}
