// The extension's events: each is 32 bytes, built once in the server's
// byte order and written to every chosen client with that client's
// sequence number (and its byte order), all with one time.
#include "xkb/xkbevents.h"

#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "core/dispatch/client.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/input/devices.h"
#include "core/input/xkbhooks.h"
#include "core/swap/swap.h"
#include "core/window/window.h"
#include "extensions/xinput/xinput.h"
#include "os/io.h"
#include "os/os.h"
#include "os/osdep.h"
#include "xkb/xkbactions.h"
#include "xkb/xkbleds.h"

// Tells clients what changed on a keyboard and adapts key and pointer events to what each client
// understands. Callers hand XkbSendNotification a set of changes, or give one notify structure to
// a single sender; the sender fills an EventOut, which goes to the clients whose masks match. Most
// senders walk the device's interest list, kept by the functions at the end, while new-keyboard
// and map events use masks stored in each client. Clients that have not used the extension get
// core MappingNotify instead and have event state rewritten in XkbFilterEvents. The bell and
// controls routines also drive the device itself.
int XkbReqCode = 0;
// Read when an event is sent, not when it is built, so it must hold the registered base before the
// first Send.
int XkbEventBase = 0;

namespace {

constexpr CARD32 XkbAudibleBellMask = 1u << 9;
// These class numbers tell XkbHandleBell which structure its untyped control pointer refers to.
constexpr int KbdFeedbackClassId = 0;
constexpr int BellFeedbackClassId = 5;

// An event image in server byte order, plus two bit sets recording where the 16-bit and 32-bit
// fields start. Put16(10, v) sets bit 10 of wide16_, which is how Send knows to swap bytes 10 and
// 11. A wide value written with Put8 calls would go out unswapped. Offsets must lie in 8 to 31,
// since Send fills the header and its swap loop starts at 8.
class EventOut {
  public:
    EventOut(CARD8 subtype, const InputDevice* device) {
        // Without a device, byte 8 stays 0 until the sender writes it.
        bytes_[1] = subtype;
        if (device) bytes_[8] = device->id;
    }
    void Put8(unsigned at, CARD8 v) { bytes_[at] = v; }
    void Put16(unsigned at, CARD16 v) {
        StoreAt<CARD16>(bytes_ + at, v);
        wide16_ |= 1u << at;
    }
    void Put32(unsigned at, CARD32 v) {
        StoreAt<CARD32>(bytes_ + at, v);
        wide32_ |= 1u << at;
    }
    CARD16 Get16(unsigned at) const { return LoadAt<CARD16>(bytes_ + at); }
    // Works on a copy, so one EventOut can go to clients of either byte order without a swap for
    // one spoiling the event for the next. The sequence number is cut to its low 16 bits, as
    // events carry it.
    void Send(Client* client, CARD32 time) const {
        CARD8 out[32];
        std::memcpy(out, bytes_, sizeof out);
        out[0] = static_cast<CARD8>(XkbEventBase);
        StoreAt<CARD16>(out + 2, static_cast<CARD16>(client->sequence));
        StoreAt<CARD32>(out + 4, time);
        if (client->swapped) {
            SwapFieldAt<CARD16>(out, 2);
            SwapFieldAt<CARD32>(out, 4);
            for (unsigned at = 8; at < 32; at++) {
                if (wide16_ & (1u << at)) SwapFieldAt<CARD16>(out, at);
                if (wide32_ & (1u << at)) SwapFieldAt<CARD32>(out, at);
            }
        }
        WriteToClient(client, sizeof out, reinterpret_cast<const char*>(out));
    }

  private:
    CARD8 bytes_[32] = {};
    CARD32 wide16_ = 0, wide32_ = 0;
};

// One time for every recipient of an event, taken at the first.
class EventTime {
  public:
    CARD32 Get() {
        if (!taken_) {
            time_ = OsTimeInMillis();
            taken_ = true;
        }
        return time_;
    }

  private:
    CARD32 time_ = 0;
    bool taken_ = false;
};

// A client still on InitialVector has not finished connection setup and must not be sent events
// yet.
bool SetUp(const Client* client) {
    return client && !client->clientGone && client->requestVector != InitialVector.data();
}

bool Eligible(const Client* client) {
    return SetUp(client) && (client->xkbClientFlags & XkbClientUsedExtension);
}

// The wants test sees one interest entry and decides by its masks; eligibility is checked here, so
// callers need not repeat it. An empty list sends nothing and does not read the clock.
template <typename Wants>
void SendToInterested(InputDevice* device, const EventOut& ev, Wants wants) {
    EventTime time;
    for (XkbInterest* interest = device->xkb_interest; interest; interest = interest->next)
        if (wants(*interest) && Eligible(interest->client)) ev.Send(interest->client, time.Get());
}

// Null covers a missing device, a device without keys and a keyboard without extension data, so
// callers need a single test.
XkbKeyboardServerInfo* InfoOf(InputDevice* device) {
    return device && device->key ? device->key->xkbInfo : nullptr;
}

XkbKeyboard* DescOf(InputDevice* device) {
    XkbKeyboardServerInfo* xkbi = InfoOf(device);
    return xkbi ? xkbi->description : nullptr;
}

// Takes four bytes in a row from the given offset: the state event uses 28 to 31, the controls
// event 24 to 27.
void PutCause(EventOut& ev, unsigned at, CARD8 kc, CARD8 type, CARD8 major, CARD8 minor) {
    ev.Put8(at, kc);
    ev.Put8(at + 1, type);
    ev.Put8(at + 2, major);
    ev.Put8(at + 3, minor);
}

// Only the sequence number needs swapping, since the other fields are single bytes.
void SendCoreMappingNotify(Client* client, CARD8 request, CARD8 first, CARD8 count) {
    xEvent ev{};
    ev.u.u.type = MappingNotify;
    ev.u.u.sequenceNumber = static_cast<CARD16>(client->sequence);
    if (client->swapped) ev.u.u.sequenceNumber = Swap16(ev.u.u.sequenceNumber);
    auto* bytes = reinterpret_cast<CARD8*>(&ev);
    bytes[4] = request;
    bytes[5] = first;
    bytes[6] = count;
    WriteToClient(client, sizeof ev, reinterpret_cast<const char*>(&ev));
}

// Announces the whole range this client knows. With minKC 8 and maxKC 255 the count is 248.
void SendCoreMappingNotify(Client* client, CARD8 request) {
    SendCoreMappingNotify(client, request, client->minKC,
                          static_cast<CARD8>(client->maxKC - client->minKC + 1));
}

// The mask is compared as well, so rebinding a virtual modifier counts as a difference even when
// the real and virtual parts stay equal.
bool ModsDiffer(const XkbMods& a, const XkbMods& b) {
    return a.mask != b.mask || a.realMods != b.realMods || a.vmods != b.vmods;
}

} // namespace

// Goes through the client table rather than an interest list, starting at 1 because slot 0 is the
// server itself. The device comes from the notify structure, so the EventOut is made without one.
void XkbSendNewKeyboardNotify(InputDevice* keyboard, XkbNewKeyboardNotify* nkn) {
    EventOut ev(XkbEventType::NewKeyboard, nullptr);
    ev.Put8(8, nkn->deviceID);
    ev.Put8(9, nkn->oldDeviceID);
    ev.Put8(10, nkn->minKeyCode);
    ev.Put8(11, nkn->maxKeyCode);
    ev.Put8(12, nkn->oldMinKeyCode);
    ev.Put8(13, nkn->oldMaxKeyCode);
    ev.Put8(14, nkn->requestMajor);
    ev.Put8(15, nkn->requestMinor);
    ev.Put16(16, nkn->changed);
    (void)keyboard;
    const bool keycodes = nkn->changed & 0x01;
    EventTime time;
    for (int i = 1; i < currentMaxClients; i++) {
        Client* client = clients[i];
        if (!SetUp(client)) continue;
        if (client->xkbClientFlags & XkbClientUsedExtension) {
            if (!(client->newKeyboardNotifyMask & nkn->changed)) continue;
            // The client's own keycode range moves only together with the event that tells it so.
            // A client whose mask does not match keeps its old range.
            if (keycodes) {
                client->minKC = nkn->minKeyCode;
                client->maxKC = nkn->maxKeyCode;
            }
            ev.Send(client, time.Get());
        } else if (keycodes) {
            // A core client cannot learn of a new range, so it is told to reload all the keycodes
            // it already knows, and the modifier map with them.
            SendCoreMappingNotify(client, XkbMappingKeyboard);
            SendCoreMappingNotify(client, XkbMappingModifier);
        }
    }
}

// Serves exactly the clients XkbSendMapNotify leaves out. A keysym change counts only with a
// nonzero key count; the modifier notice carries no range, hence the zeros.
void XkbSendCoreMappingChanges(const XkbChanges* changes) {
    const XkbMapChanges& m = changes->map;
    const bool syms = (m.changed & XkbKeySymsMask) && m.numKeySyms > 0;
    const bool mods = m.changed & XkbModifierMapMask;
    if (!syms && !mods) return;
    for (int i = 1; i < currentMaxClients; i++) {
        Client* client = clients[i];
        if (!SetUp(client) || (client->xkbClientFlags & XkbClientUsedExtension)) continue;
        if (syms) SendCoreMappingNotify(client, XkbMappingKeyboard, m.firstKeySym, m.numKeySyms);
        if (mods) SendCoreMappingNotify(client, XkbMappingModifier, 0, 0);
    }
}

void XkbSendMapNotify(InputDevice* keyboard, XkbMapNotify* mn) {
    XkbKeyboard* xkb = DescOf(keyboard);
    EventOut ev(XkbEventType::Map, keyboard);
    ev.Put16(10, mn->changed);
    ev.Put8(12, xkb ? xkb->minKeyCode : 0);
    ev.Put8(13, xkb ? xkb->maxKeyCode : 0);
    // These bytes follow the event's layout, so the order matters: the 14 values fill bytes 14 to
    // 27, just ahead of the virtual modifiers at 28.
    const CARD8 ranges[] = {mn->firstType,        mn->nTypes,         mn->firstKeySym,
                            mn->nKeySyms,         mn->firstKeyAct,    mn->nKeyActs,
                            mn->firstKeyBehavior, mn->nKeyBehaviors,  mn->firstKeyExplicit,
                            mn->nKeyExplicit,     mn->firstModMapKey, mn->nModMapKeys,
                            mn->firstVModMapKey,  mn->nVModMapKeys};
    for (unsigned i = 0; i < sizeof ranges; i++)
        ev.Put8(14 + i, ranges[i]);
    ev.Put16(28, mn->virtualMods);
    EventTime time;
    for (int i = 1; i < currentMaxClients; i++) {
        Client* client = clients[i];
        if (Eligible(client) && (client->mapNotifyMask & mn->changed)) ev.Send(client, time.Get());
    }
}

// Sends the full current state, with the changed bits saying which parts are new. The keyboard's
// state must therefore be updated before this is called.
void XkbSendStateNotify(InputDevice* keyboard, XkbStateNotify* sn) {
    XkbKeyboardServerInfo* xkbi = InfoOf(keyboard);
    if (!keyboard->xkb_interest || !xkbi) return;
    const XkbState& s = xkbi->state;
    EventOut ev(XkbEventType::State, keyboard);
    ev.Put8(9, s.mods);
    ev.Put8(10, s.baseMods);
    ev.Put8(11, s.latchedMods);
    ev.Put8(12, s.lockedMods);
    ev.Put8(13, s.group);
    // Base and latched groups may be negative and go out as two's complement, -1 becoming 0xffff.
    ev.Put16(14, static_cast<CARD16>(s.baseGroup));
    ev.Put16(16, static_cast<CARD16>(s.latchedGroup));
    ev.Put8(18, s.lockedGroup);
    ev.Put8(19, s.compatState);
    ev.Put8(20, s.grabMods);
    ev.Put8(21, s.compatGrabMods);
    ev.Put8(22, s.lookupMods);
    ev.Put8(23, s.compatLookupMods);
    ev.Put16(24, s.ptrButtons);
    ev.Put16(26, sn->changed);
    PutCause(ev, 28, sn->keycode, sn->eventType, sn->requestMajor, sn->requestMinor);
    const CARD16 changed = sn->changed;
    SendToInterested(keyboard, ev,
                     [changed](const XkbInterest& i) { return i.stateMask & changed; });
}

void XkbSendControlsNotify(InputDevice* keyboard, XkbControlsNotify* cn) {
    XkbKeyboard* xkb = DescOf(keyboard);
    if (!keyboard->xkb_interest || !xkb || !xkb->controls) return;
    EventOut ev(XkbEventType::Controls, keyboard);
    // Group count and enabled controls are read from the keyboard, not from the notify structure,
    // so a caller may leave those two fields unset.
    ev.Put8(9, xkb->controls->numGroups);
    ev.Put32(12, cn->changedControls);
    ev.Put32(16, xkb->controls->enabledControls);
    ev.Put32(20, cn->enabledControlChanges);
    PutCause(ev, 24, cn->keycode, cn->eventType, cn->requestMajor, cn->requestMinor);
    const CARD32 changed = cn->changedControls;
    SendToInterested(keyboard, ev,
                     [changed](const XkbInterest& i) { return i.controlsMask & changed; });
}

// Serves both indicator events, which share a layout. The subtype decides which of the two masks
// in an interest entry is tested against the changed indicators.
void XkbSendIndicatorNotify(InputDevice* keyboard, CARD8 subtype, XkbIndicatorNotify* in) {
    if (!keyboard->xkb_interest) return;
    EventOut ev(subtype, keyboard);
    ev.Put32(12, in->state);
    ev.Put32(16, in->changed);
    const CARD32 changed = in->changed;
    const bool state = subtype == XkbEventType::IndicatorState;
    SendToInterested(keyboard, ev, [changed, state](const XkbInterest& i) {
        return (state ? i.indicatorStateMask : i.indicatorMapMask) & changed;
    });
}

void XkbSendNamesNotify(InputDevice* keyboard, XkbNamesNotify* nn) {
    if (!keyboard->xkb_interest) return;
    EventOut ev(XkbEventType::Names, keyboard);
    ev.Put16(10, nn->changed);
    ev.Put8(12, nn->firstType);
    ev.Put8(13, nn->nTypes);
    ev.Put8(14, nn->firstLevelName);
    ev.Put8(15, nn->nLevelNames);
    // Byte 16 is skipped and stays 0, as the layout has a gap there.
    ev.Put8(17, nn->nRadioGroups);
    ev.Put8(18, nn->nAliases);
    ev.Put8(19, nn->changedGroupNames);
    ev.Put16(20, nn->changedVirtualMods);
    ev.Put8(22, nn->firstKey);
    ev.Put8(23, nn->nKeys);
    ev.Put32(24, nn->changedIndicators);
    const CARD16 changed = nn->changed;
    SendToInterested(keyboard, ev,
                     [changed](const XkbInterest& i) { return i.namesMask & changed; });
}

void XkbSendCompatMapNotify(InputDevice* keyboard, XkbCompatMapNotify* cmn) {
    if (!keyboard->xkb_interest) return;
    EventOut ev(XkbEventType::CompatMap, keyboard);
    ev.Put8(9, cmn->changedGroups);
    ev.Put16(10, cmn->firstSI);
    ev.Put16(12, cmn->nSI);
    ev.Put16(14, cmn->nTotalSI);
    // Selection is all or nothing here: a nonzero mask gets the event whatever part of the map
    // changed.
    SendToInterested(keyboard, ev, [](const XkbInterest& i) { return i.compatMapMask != 0; });
}

void XkbSendActionMessage(InputDevice* keyboard, XkbActionMessage* am) {
    XkbKeyboardServerInfo* xkbi = InfoOf(keyboard);
    if (!keyboard->xkb_interest || !xkbi) return;
    EventOut ev(XkbEventType::ActionMessage, keyboard);
    ev.Put8(9, am->keycode);
    ev.Put8(10, am->press ? 1 : 0);
    ev.Put8(11, am->keyEventFollows ? 1 : 0);
    ev.Put8(12, xkbi->state.mods);
    ev.Put8(13, xkbi->state.group);
    // The message starts at byte 14, so it must not exceed 18 bytes to fit the event.
    for (unsigned i = 0; i < sizeof am->message; i++)
        ev.Put8(14 + i, am->message[i]);
    SendToInterested(keyboard, ev, [](const XkbInterest& i) { return i.actionMessageMask != 0; });
}

void XkbSendAccessXNotify(InputDevice* keyboard, XkbAccessXNotify* an) {
    if (!keyboard->xkb_interest) return;
    EventOut ev(XkbEventType::AccessX, keyboard);
    ev.Put8(9, an->keycode);
    ev.Put16(10, an->detail);
    ev.Put16(12, an->slowKeysDelay);
    ev.Put16(14, an->debounceDelay);
    const CARD16 detail = an->detail;
    SendToInterested(keyboard, ev, [detail](const XkbInterest& i) {
        // The detail is a bit number, not a mask: detail 3 is tested against 0x08. The range check
        // keeps the shift within 16 bits, and a larger detail reaches nobody.
        return detail < 16 && (i.accessXMask & (1u << detail));
    });
}

void XkbSendExtensionDeviceNotify(InputDevice* device, Client* cause,
                                  XkbExtensionDeviceNotify* edn) {
    if (!device->xkb_interest) return;
    EventTime time;
    // SendToInterested does not fit here, because the reason can differ between recipients and
    // each needs an event of its own. All of them still share one time.
    for (XkbInterest* interest = device->xkb_interest; interest; interest = interest->next) {
        if (!Eligible(interest->client) || !(interest->extensionDeviceMask & edn->reason)) continue;
        CARD16 reason = edn->reason;
        if (interest->client != cause) {
            // Only the client that asked learns that something was refused.
            reason &= static_cast<CARD16>(~XkbXI_UnsupportedFeatureMask);
            // The mask is tested again because the dropped bit may have been the only one this
            // client selected.
            if (!(interest->extensionDeviceMask & reason)) continue;
        }
        EventOut ev(XkbEventType::ExtensionDevice, device);
        ev.Put16(10, reason);
        ev.Put16(12, edn->ledClass);
        ev.Put16(14, edn->ledID);
        ev.Put32(16, edn->ledsDefined);
        ev.Put32(20, edn->ledState);
        ev.Put8(24, edn->firstBtn);
        ev.Put8(25, edn->nBtns);
        ev.Put16(26, edn->supported);
        ev.Put16(28, edn->unsupported);
        ev.Send(interest->client, time.Get());
    }
}

// Turns one change record into up to seven events, each sent only if its part of the record is
// nonzero. Core clients are not covered here; keysym and modifier changes reach them through
// XkbSendCoreMappingChanges.
void XkbSendNotification(InputDevice* keyboard, XkbChanges* changes, XkbEventCause* cause) {
    XkbKeyboard* xkb = DescOf(keyboard);
    if (changes->stateChanges) {
        XkbStateNotify sn{cause->kc, cause->event, cause->mjr, cause->mnr, changes->stateChanges};
        XkbSendStateNotify(keyboard, &sn);
    }
    if (changes->map.changed) {
        const XkbMapChanges& m = changes->map;
        XkbMapNotify mn{m.changed,         m.firstType,        m.numTypes,       m.firstKeySym,
                        m.numKeySyms,      m.firstKeyAction,   m.numKeyActions,  m.firstKeyBehavior,
                        m.numKeyBehaviors, m.firstKeyExplicit, m.numKeyExplicit, m.firstModMapKey,
                        m.numModMapKeys,   m.firstVModMapKey,  m.numVModMapKeys, m.vmods};
        XkbSendMapNotify(keyboard, &mn);
    }
    if (changes->ctrls.changedControls || changes->ctrls.enabledControlsChanges) {
        // The fields left at zero are the ones XkbSendControlsNotify takes from the keyboard.
        XkbControlsNotify cn{};
        cn.changedControls = changes->ctrls.changedControls;
        cn.enabledControlChanges = changes->ctrls.enabledControlsChanges;
        cn.keycode = cause->kc;
        cn.eventType = cause->event;
        cn.requestMajor = cause->mjr;
        cn.requestMinor = cause->mnr;
        XkbSendControlsNotify(keyboard, &cn);
    }
    // The indicator state is looked up once, and only when an indicator event is due, so both
    // events report the same lights. Without such a record the state is sent as 0.
    const XkbSrvLedInfo* sli = changes->indicators.mapChanges || changes->indicators.stateChanges
                                   ? XkbFindSrvLedInfo(keyboard, XkbDfltXIClass, XkbDfltXIId, 0)
                                   : nullptr;
    const CARD32 lit = sli ? sli->effectiveState : 0;
    if (changes->indicators.mapChanges) {
        XkbIndicatorNotify in{lit, changes->indicators.mapChanges};
        XkbSendIndicatorNotify(keyboard, XkbEventType::IndicatorMap, &in);
    }
    if (changes->indicators.stateChanges) {
        XkbIndicatorNotify in{lit, changes->indicators.stateChanges};
        XkbSendIndicatorNotify(keyboard, XkbEventType::IndicatorState, &in);
    }
    if (changes->names.changed) {
        const XkbNameChanges& n = changes->names;
        XkbNamesNotify nn{static_cast<CARD16>(n.changed & 0xffff),
                          n.firstType,
                          n.numTypes,
                          n.firstLevel,
                          n.numLevels,
                          n.numRadioGroups,
                          n.numAliases,
                          n.changedGroups,
                          n.changedVmods,
                          n.firstKey,
                          n.numKeys,
                          n.changedIndicators};
        XkbSendNamesNotify(keyboard, &nn);
    }
    if (changes->compat.changedGroups || changes->compat.numSI) {
        // The total is the size of the current map, so the new map must be in place before the
        // call.
        XkbCompatMapNotify cmn{
            changes->compat.changedGroups, changes->compat.firstSI, changes->compat.numSI,
            static_cast<CARD16>(xkb && xkb->compatMap ? xkb->compatMap->numSI : 0)};
        XkbSendCompatMapNotify(keyboard, &cmn);
    }
}

// Compares two sets of controls, brings the keyboard feedback in line with the new one, and fills
// the event if there is something to report and someone listening. On FALSE the event is
// untouched. On TRUE the keycode, event type and request codes are still the caller's to fill in.
Bool XkbComputeControlsNotify(InputDevice* keyboard, const XkbControls* old, const XkbControls* now,
                              XkbControlsNotify* ev, Bool forceCtrlProc) {
    CARD32 changed = 0;
    auto note = [&changed](bool differs, CARD32 bit) {
        if (differs) changed |= bit;
    };
    // Each group of settings has one bit, so a change in several fields of a group is reported
    // once.
    note(old->enabledControls != now->enabledControls, XkbControlsEnabledMask);
    note(old->repeatDelay != now->repeatDelay || old->repeatInterval != now->repeatInterval,
         XkbRepeatKeysMask);
    note(std::memcmp(old->perKeyRepeat, now->perKeyRepeat, sizeof old->perKeyRepeat) != 0,
         XkbPerKeyRepeatMask);
    note(old->slowKeysDelay != now->slowKeysDelay, 1u << 1);
    note(old->debounceDelay != now->debounceDelay, 1u << 2);
    note(old->mouseKeysDelay != now->mouseKeysDelay ||
             old->mouseKeysInterval != now->mouseKeysInterval ||
             old->mouseKeysDefaultButton != now->mouseKeysDefaultButton,
         1u << 4);
    note(old->mouseKeysTimeToMax != now->mouseKeysTimeToMax ||
             old->mouseKeysCurve != now->mouseKeysCurve ||
             old->mouseKeysMaxSpeed != now->mouseKeysMaxSpeed,
         1u << 5);
    note(old->accessXOptions != now->accessXOptions, 1u << 6);
    // Any one of these five fields sets the same bit: a new timeout alone gives 0x80.
    note(old->accessXTimeout != now->accessXTimeout ||
             old->accessXTimeoutControlsMask != now->accessXTimeoutControlsMask ||
             old->accessXTimeoutControlsValues != now->accessXTimeoutControlsValues ||
             old->accessXTimeoutOptionsMask != now->accessXTimeoutOptionsMask ||
             old->accessXTimeoutOptionsValues != now->accessXTimeoutOptionsValues,
         1u << 7);
    note(ModsDiffer(old->internalMods, now->internalMods), XkbInternalModsMask);
    note(ModsDiffer(old->ignoreLockMods, now->ignoreLockMods), XkbIgnoreLockModsMask);
    // This comes before the early returns so that the device follows the new controls even when no
    // client listens. The flag is always stored, but the procedure runs only on a change or when
    // forced.
    if (KbdFeedbackClass* feedback = keyboard->kbdfeed) {
        feedback->ctrl.autoRepeat = (now->enabledControls & XkbRepeatKeysMask) ? TRUE : FALSE;
        if (feedback->CtrlProc && (changed || forceCtrlProc))
            feedback->CtrlProc(keyboard, &feedback->ctrl);
    }
    // A new group count has no bit in changed and is therefore tested separately.
    if (!changed && old->numGroups == now->numGroups) return FALSE;
    if (!keyboard->xkb_interest) return FALSE;
    ev->changedControls = changed;
    ev->enabledControls = now->enabledControls;
    // Exclusive or leaves the controls that were switched: 0x12a1 turning into 0x12e1 gives 0x40.
    ev->enabledControlChanges = now->enabledControls ^ old->enabledControls;
    ev->numGroups = now->numGroups;
    return TRUE;
}

namespace {

// A bell feedback rings through its own procedure: a device may have bell
// feedbacks and no keyboard feedback.
BellProcPtr BellProcOf(InputDevice* keyboard, pointer control, CARD8 feedbackClass) {
    // The match is by address, so the control pointer must be the one inside the device's feedback
    // and not a copy. If none matches, the keyboard feedback's procedure is used.
    if (feedbackClass == BellFeedbackClassId)
        for (BellFeedbackClass* f = keyboard->bell; f; f = f->next)
            if (&f->ctrl == control) return f->BellProc;
    return keyboard->kbdfeed ? keyboard->kbdfeed->BellProc : nullptr;
}

} // namespace

// Sound and event are decided separately. force rings even with the audible bell off but sends no
// event; eventOnly sends the event without sound. With the audible bell off and neither flag set,
// clients still get the event and can answer it in their own way.
void XkbHandleBell(Bool force, Bool eventOnly, InputDevice* keyboard, CARD8 percent,
                   pointer control, CARD8 feedbackClass, Atom name, Window* window, Client*) {
    XkbKeyboard* xkb = DescOf(keyboard);
    // A keyboard without a description or controls counts as audible, so plain devices still ring.
    const bool audible =
        !xkb || !xkb->controls || (xkb->controls->enabledControls & XkbAudibleBellMask);
    if ((force || audible) && !eventOnly)
        if (BellProcPtr ring = BellProcOf(keyboard, control, feedbackClass))
            ring(percent, keyboard, control, feedbackClass);
    if (force || !keyboard->xkb_interest || !control) return;
    CARD8 id = 0;
    CARD16 pitch = 0, duration = 0;
    if (feedbackClass == KbdFeedbackClassId) {
        // The cast relies on the class matching the real type of the control, which the caller
        // must guarantee.
        const auto* ctrl = static_cast<const KeyboardControl*>(control);
        id = ctrl->id;
        pitch = static_cast<CARD16>(ctrl->bell_pitch);
        duration = static_cast<CARD16>(ctrl->bell_duration);
    } else if (feedbackClass == BellFeedbackClassId) {
        const auto* ctrl = static_cast<const BellControl*>(control);
        id = ctrl->id;
        pitch = static_cast<CARD16>(ctrl->pitch);
        duration = static_cast<CARD16>(ctrl->duration);
    } else {
        return;
    }
    EventOut ev(XkbEventType::Bell, keyboard);
    ev.Put8(9, feedbackClass);
    ev.Put8(10, id);
    ev.Put8(11, percent);
    ev.Put16(12, pitch);
    ev.Put16(14, duration);
    ev.Put32(16, name);
    ev.Put32(20, window ? window->drawable.id : 0);
    ev.Put8(24, eventOnly ? 1 : 0);
    SendToInterested(keyboard, ev, [](const XkbInterest& i) { return i.bellMask != 0; });
}

// Entry for the core bell, with no name and no window. percent is narrowed to one byte, so it has
// to be in range already.
void XkbCoreBell(InputDevice* keyboard, int percent, Client* client) {
    if (!keyboard || !keyboard->kbdfeed) return;
    XkbHandleBell(FALSE, FALSE, keyboard, static_cast<CARD8>(percent), &keyboard->kbdfeed->ctrl,
                  KbdFeedbackClassId, None, nullptr, client);
}

// Rewrites the events in place for one client. FALSE means the event should be withheld, which
// happens only for the release half of an autorepeat when the client asked for detectable
// autorepeat.
Bool XkbFilterEvents(Client* client, int count, xEvent* events, Bool lastRepeat) {
    InputDevice* keyboard = inputInfo.keyboard;
    XkbKeyboardServerInfo* xkbi = InfoOf(keyboard);
    if (count <= 0) return TRUE;
    const int first = events[0].u.u.type;
    if (client->xkbClientFlags & XkbClientUsedExtension) {
        // The input extension's code is an offset until it registers.
        const bool release = first == KeyRelease || (DeviceKeyRelease >= EXTENSION_EVENT_BASE &&
                                                     first == DeviceKeyRelease);
        if (lastRepeat && (client->xkbClientFlags & XkbPCF_DetectableAutoRepeat) && release)
            return FALSE;
        // While a grab is active, the client's two flags choose among four stored states: grab or
        // lookup modifiers, in extension or compatibility form. Only the first event is changed.
        if (xkbi && keyboard->grab && (first == KeyPress || first == KeyRelease)) {
            const XkbState& s = xkbi->state;
            const bool useXkb = client->xkbClientFlags & XkbPCF_GrabsUseXkbState;
            const bool lookup = client->xkbClientFlags & XkbPCF_LookupStateWhenGrabbed;
            CARD8 state = useXkb ? (lookup ? s.lookupMods : s.grabMods)
                                 : (lookup ? s.compatLookupMods : s.compatGrabMods);
            events[0].u.keyButtonPointer.state = state;
        }
        return TRUE;
    }
    if (!xkbi) return TRUE;
    const XkbState& s = xkbi->state;
    // The group goes into bits 13 and 14 above the modifiers: group 1 with lookupMods 0x01 gives
    // 0x2001.
    const CARD16 lookupState = static_cast<CARD16>(((s.group & 3) << 13) | s.lookupMods);
    for (int i = 0; i < count; i++) {
        CARD16& state = events[i].u.keyButtonPointer.state;
        // Bits 8 to 12 are the pointer buttons, which must survive the rewrite.
        const CARD16 buttons = state & 0x1f00;
        switch (events[i].u.u.type) {
        case KeyPress:
        case KeyRelease:
        case ButtonPress:
        case ButtonRelease:
        case MotionNotify:
            // A state equal to the lookup state gets the compatible lookup modifiers, and another
            // gets the grab ones. With lookupState 0x2001, an incoming 0x2101 matches once button
            // bit 0x0100 is set aside, and becomes 0x0100 with compatLookupMods. The group bits
            // go, since these clients do not expect them.
            state = static_cast<CARD16>(
                buttons |
                ((state & ~0x1f00) == lookupState ? s.compatLookupMods : s.compatGrabMods));
            break;
        case EnterNotify:
        case LeaveNotify:
            // Crossing events keep their state at a different place in the event, hence the
            // separate member.
            events[i].u.enterLeave.state =
                static_cast<CARD16>((events[i].u.enterLeave.state & 0x1f00) | s.compatGrabMods);
            break;
        default:
            break;
        }
    }
    return TRUE;
}

// Lets the caller keep its events unchanged while each client gets its own version. copy needs
// room for count events and must not overlap the source; count must not be negative.
Bool XkbFilterEventsCopy(Client* client, int count, const xEvent* events, xEvent* copy) {
    std::memcpy(copy, events, static_cast<std::size_t>(count) * sizeof(xEvent));
    // The release half is known by the batch the key processing handed on,
    // so the mark is read before the copy stands in for it.
    return XkbFilterEvents(client, count, copy, events == XkbLastRepeatEvent);
}

// The first match is enough, because XkbAddClientResource allows one entry per client and device.
XkbInterest* XkbFindClientResource(InputDevice* device, Client* client) {
    for (XkbInterest* interest = device->xkb_interest; interest; interest = interest->next)
        if (interest->client == client) return interest;
    return nullptr;
}

// Asking again with the same id returns the existing entry. A different id for the same client
// gives null, just as a failed allocation does, so the caller cannot tell the two apart.
XkbInterest* XkbAddClientResource(InputDevice* device, Client* client, XID id) {
    if (XkbInterest* had = XkbFindClientResource(device, client))
        return had->resource == id ? had : nullptr;
    // Zeroed memory means that a new entry selects no events and has no controls to reset until
    // its masks are set.
    auto* interest = static_cast<XkbInterest*>(Xcalloc(sizeof(XkbInterest)));
    if (!interest) return nullptr;
    interest->device = device;
    interest->client = client;
    interest->resource = id;
    interest->next = device->xkb_interest;
    device->xkb_interest = interest;
    return interest;
}

// Removes the entry with this id and returns 1, or 0 if there is none. Walking by link address
// lets the head of the list be removed like any other entry.
int XkbRemoveResourceClient(InputDevice* device, XID id) {
    for (XkbInterest** link = &device->xkb_interest; *link; link = &(*link)->next) {
        if ((*link)->resource != id) continue;
        XkbInterest* gone = *link;
        *link = gone->next;
        // Copied out because the entry is freed before they are used. It is also off the list by
        // then, so nothing sent for the controls change can reach it.
        const CARD32 controls = gone->autoResetControls, values = gone->autoResetValues;
        Client* client = gone->client;
        Xfree(gone);
        if (XkbKeyboardServerInfo* xkbi = InfoOf(device); controls && xkbi) {
            // Key and event are 0, as a request and not a key press is given as the cause of the
            // reset.
            XkbEventCause cause{0, 0, static_cast<CARD8>(XkbReqCode), X_kbPerClientFlags, client};
            XkbEnableDisableControls(xkbi, controls, values, nullptr, &cause);
        }
        return 1;
    }
    return 0;
}
