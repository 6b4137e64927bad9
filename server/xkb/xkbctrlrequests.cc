// The bell, state and controls requests, and the repeat-rate routines the
// device layer may use.
#include <cstring>

#include "base/protocol.h"
#include "core/dispatch/extreply.h"
#include "core/dispatch/requestview.h"
#include "core/property/atom.h"
#include "core/resource/resource.h"
#include "core/window/window.h"
#include "os/opaque.h"
#include "xkb/xkbaccessx.h"
#include "xkb/xkbactions.h"
#include "xkb/xkbddx.h"
#include "xkb/xkbevents.h"
#include "xkb/xkbleds.h"
#include "xkb/xkbrequests.h"
#include "xkb/xkbsrv.h"

namespace {

// Serves the client requests that ring a keyboard's bell, report or change its modifier and group
// state, and read or change its controls, and lets the device layer get and set the repeat rate.
// Each request handler starts with Prologue, which turns the device field at offset 4 into a
// device or an error to return at once. A change of controls is made in two steps: CheckControls
// edits a local copy and may refuse it at any point, then InstallControls overwrites the live
// structure, runs the display layer's hook and sends the notification. XkbSetRepeatRate shares
// that second step, so both routes notify alike.
constexpr CARD8 X_kbBell = 3, X_kbLatchLockState = 5, X_kbSetControls = 7;
// Both values are compared with the request's bell class, not with its bell id: 0 picks the
// device's kbdfeed list and 5 its bell list.
constexpr unsigned KbdFeedbackId = 0, BellFeedbackId = 5;

// Change-controls bits.
constexpr CARD32 SlowKeys = 1u << 1, BounceKeys = 1u << 2, StickyKeys = 1u << 3,
                 MouseKeys = 1u << 4, MouseKeysAccel = 1u << 5, AccessXKeys = 1u << 6,
                 AccessXTimeout = 1u << 7, AccessXFeedback = 1u << 8, GroupsWrap = 1u << 27;

// UseExtension, then the device; device is none when the result is not
// Success.
int Prologue(Client* client, InputDevice* (*lookup)(int, int*), InputDevice** device) {
    *device = nullptr;
    if (!XkbUsedExtension(client)) return BadAccess;
    const CARD16 spec = RequestView(client).Card16(4);
    // The lookup leaves its reason in why, and XkbBadKeyboard turns that and the requested id into
    // the error the client sees.
    int why = 0;
    *device = lookup(spec, &why);
    return *device ? Success : XkbBadKeyboard(client, why, spec);
}

// The two zeros are the keycode and the event type: a request caused the change, not a key. The
// extension's major code and the given minor code tell listeners which request it was.
XkbEventCause RequestCause(CARD8 minor, Client* client) {
    return {0, 0, static_cast<CARD8>(XkbReqCode), minor, client};
}

// Null when the device has no key class, or has one without keyboard-extension state.
XkbKeyboardServerInfo* InfoOf(InputDevice* device) {
    return device->key ? device->key->xkbInfo : nullptr;
}

// The rung feedback's volume, pitch and duration, whichever class it is.
struct BellTarget {
    // These point into the live feedback, not at copies, so ProcXkbBell can change pitch and
    // duration for one ring and must put them back. control is the structure that holds all three.
    pointer control = nullptr;
    int* volume = nullptr;
    int* pitch = nullptr;
    int* duration = nullptr;
};

// Walks the list in order. XkbDfltXIId matches whatever comes first, so the default feedback is
// the head of the list; an empty list gives null.
template <typename Feedback> Feedback* FeedbackById(Feedback* list, unsigned id) {
    for (Feedback* f = list; f; f = f->next)
        if (id == XkbDfltXIId || f->ctrl.id == id) return f;
    return nullptr;
}

// On failure the top byte of the error detail tells which check refused (5 or 6 for an unknown id,
// 7 for an unknown class) and the low bits carry the refused value: keyboard feedback 3 on a
// device without it gives 0x05000003. The target is written only on success.
int FindBellTarget(Client* client, InputDevice* device, unsigned bellClass, unsigned bellId,
                   BellTarget* target) {
    if (bellClass == KbdFeedbackId) {
        KbdFeedbackClass* f = FeedbackById(device->kbdfeed, bellId);
        if (!f) return XkbRequestFailure(client, BadValue, 0x05000000u | bellId);
        *target = {&f->ctrl, &f->ctrl.bell, &f->ctrl.bell_pitch, &f->ctrl.bell_duration};
        return Success;
    }
    if (bellClass == BellFeedbackId) {
        BellFeedbackClass* f = FeedbackById(device->bell, bellId);
        if (!f) return XkbRequestFailure(client, BadValue, 0x06000000u | bellId);
        *target = {&f->ctrl, &f->ctrl.percent, &f->ctrl.pitch, &f->ctrl.duration};
        return Success;
    }
    // XkbDfltXIClass also ends here, so the caller has to replace it with a real class first.
    return XkbRequestFailure(client, BadValue, 0x07000000u | bellClass);
}

// Sets the mask from the real and virtual modifiers after an affected
// change; BadMatch details realDetail and realDetail + 1.
int ChangeMods(Client* client, const XkbKeyboard* xkb, XkbMods* mods, CARD8 affectReal, CARD8 real,
               CARD16 affectVirtual, CARD16 virt, CARD32 realDetail) {
    // A value bit outside its affect mask is a contradiction and is refused, not ignored. With
    // affectReal 0x01, real 0x05 and realDetail 2, the stray bit 0x04 gives detail 0x02000004.
    // Both pairs are checked before mods is written.
    if (real & ~affectReal)
        return XkbRequestFailure(client, BadMatch, (realDetail << 24) | (real & ~affectReal));
    if (virt & ~affectVirtual)
        return XkbRequestFailure(client, BadMatch,
                                 ((realDetail + 1) << 24) | (virt & ~affectVirtual));
    // Bits outside the affect mask keep their old value: realMods 0x05 with affect 0x06 and real
    // 0x02 becomes 0x01 | 0x02 = 0x03.
    mods->realMods = static_cast<CARD8>((mods->realMods & ~affectReal) | (affectReal & real));
    mods->vmods = static_cast<CARD16>((mods->vmods & ~affectVirtual) | (affectVirtual & virt));
    // The mask is derived from both fields, so it has to be computed after both are updated; the
    // virtual modifiers count through the real ones they are bound to in xkb.
    mods->mask = static_cast<CARD8>(mods->realMods | XkbMaskForVMask(xkb, mods->vmods));
    return Success;
}

// Every check of a SetControls against a copy of the controls.
int CheckControls(Client* client, const RequestView& req, const XkbKeyboard* xkb,
                  XkbControls* ctrls) {
    // A set bit in this mask makes the matching fields count; with the bit clear they are ignored.
    // The enabled controls and the AccessX options are the exceptions: they are checked whatever
    // the mask says.
    const CARD32 change = req.Card32(32);
    // Bits 13 to 26 name no control. The detail keeps bits 13 to 23 alone, so that a high stray
    // bit cannot spill into the code in the top byte: a change of 0x2000 gives 0x01002000.
    if (change & 0x07ffe000u)
        return XkbRequestFailure(client, BadValue, 0x01000000u | (change & 0xffe000));
    // ChangeMods uses the code given and the one after it, so the internal modifiers report 2 or 3
    // and the ignore-lock modifiers below 4 or 5.
    if (change & XkbInternalModsMask)
        if (int rc = ChangeMods(client, xkb, &ctrls->internalMods, req.Card8(6), req.Card8(7),
                                req.Card16(10), req.Card16(12), 0x02);
            rc != Success)
            return rc;
    if (change & XkbIgnoreLockModsMask)
        if (int rc = ChangeMods(client, xkb, &ctrls->ignoreLockMods, req.Card8(8), req.Card8(9),
                                req.Card16(14), req.Card16(16), 0x04);
            rc != Success)
            return rc;
    // The enabled controls have their own affect mask and need no bit in change; an affect mask of
    // zero leaves them as they are.
    const CARD32 affectEnabled = req.Card32(24), enabled = req.Card32(28);
    if (enabled & ~affectEnabled)
        return XkbRequestFailure(client, BadMatch,
                                 0x06000000u | ((enabled & ~affectEnabled) & 0xffffff));
    // Bits 0 to 12 are the controls that can be switched on and off.
    if (affectEnabled & ~0x1fffu)
        return XkbRequestFailure(client, BadValue, 0x07000000u | (affectEnabled & 0xffe000));
    ctrls->enabledControls = (ctrls->enabledControls & ~affectEnabled) | (affectEnabled & enabled);
    if (change & XkbRepeatKeysMask) {
        const CARD16 delay = req.Card16(36), interval = req.Card16(38);
        // Neither time may be zero. The detail packs delay and interval but keeps 24 bits, so the
        // delay's high byte is lost: delay 0x0294 with interval 0 gives 0x08940000.
        if (!delay || !interval)
            return XkbRequestFailure(client, BadValue,
                                     0x08000000u | (((CARD32{delay} << 16) | interval) & 0xffffff));
        ctrls->repeatDelay = delay;
        ctrls->repeatInterval = interval;
    }
    if (change & SlowKeys) {
        // A zero delay is refused; the way to turn slow keys off is the enabled-controls mask. The
        // bounce-keys delay below follows the same rule.
        if (!req.Card16(40)) return XkbRequestFailure(client, BadValue, 0x09000000u);
        ctrls->slowKeysDelay = req.Card16(40);
    }
    if (change & BounceKeys) {
        if (!req.Card16(42)) return XkbRequestFailure(client, BadValue, 0x0a000000u);
        ctrls->debounceDelay = req.Card16(42);
    }
    if (change & MouseKeys) {
        const CARD8 button = req.Card8(18);
        // Button 0 is accepted along with 1 to 4.
        if (button > 4) return XkbRequestFailure(client, BadValue, 0x0b000000u | button);
        ctrls->mouseKeysDefaultButton = button;
    }
    if (change & MouseKeysAccel) {
        const CARD16 delay = req.Card16(44), interval = req.Card16(46), toMax = req.Card16(48),
                     maxSpeed = req.Card16(50);
        // The curve is the one signed field here: -1000 is accepted and -1001 refused, while the
        // four times and speeds beside it must be nonzero. The factor derived from it is not
        // computed here, since the request may still fail; ProcXkbSetControls does that after the
        // install.
        const INT16 curve = req.Int16(52);
        if (!delay || !interval || !toMax || !maxSpeed || curve < -1000)
            return XkbRequestFailure(client, BadValue, 0x0c000000u);
        ctrls->mouseKeysDelay = delay;
        ctrls->mouseKeysInterval = interval;
        ctrls->mouseKeysTimeToMax = toMax;
        ctrls->mouseKeysMaxSpeed = maxSpeed;
        ctrls->mouseKeysCurve = curve;
    }
    if (change & GroupsWrap) {
        const CARD8 wrap = req.Card8(19);
        // The byte holds two fields: bits 6 and 7 say what to do with an out-of-range group, bits
        // 4 and 5 name the group to redirect to. 0x90 means redirect to group index 1.
        const CARD8 how = wrap & 0xc0;
        const CARD8 group = (wrap & 0x30) >> 4;
        // The target group matters for redirection alone and must exist. With one group, 0x90 asks
        // for index 1 and is refused with 0x0d010001: the group count, then the index.
        if (how == XkbRedirectIntoRange && group >= ctrls->numGroups)
            return XkbRequestFailure(client, BadValue,
                                     0x0d000000u | (CARD32{ctrls->numGroups} << 16) | group);
        // Of the four values the two policy bits can take, this one has no meaning.
        if (how == 0xc0) return XkbRequestFailure(client, BadValue, 0x0e0000c0u);
        ctrls->groupsWrap = wrap;
    }
    const CARD16 options = req.Card16(20);
    // This runs whatever change holds, so a request that alters no option still fails with
    // 0x0f001000 when the field is 0x1000.
    if (options & 0xf000)
        return XkbRequestFailure(client, BadValue, 0x0f000000u | (options & 0xfff000));
    // AccessXKeys replaces all twelve option bits, which makes the two narrower cases pointless in
    // the same request.
    if (change & AccessXKeys) {
        ctrls->accessXOptions = options & 0x0fff;
    } else {
        // The masks 0x00c0 and 0x0f3f do not overlap and together make 0x0fff, so either part can
        // change without disturbing the other. Options 0x0fff with a sticky-keys value of 0x0040
        // become 0x0f3f | 0x0040 = 0x0f7f.
        if (change & StickyKeys)
            ctrls->accessXOptions =
                static_cast<CARD16>((ctrls->accessXOptions & ~0x00c0) | (options & 0x00c0));
        if (change & AccessXFeedback)
            ctrls->accessXOptions =
                static_cast<CARD16>((ctrls->accessXOptions & ~0x0f3f) | (options & 0x0f3f));
    }
    if (change & AccessXTimeout) {
        const CARD16 timeout = req.Card16(54), optsMask = req.Card16(64),
                     optsValues = req.Card16(66);
        const CARD32 ctrlsMask = req.Card32(56), ctrlsValues = req.Card32(60);
        if (!timeout) return XkbRequestFailure(client, BadValue, 0x10000000u);
        // The two time-out pairs follow the rule of ChangeMods: a value bit needs its mask bit.
        // For each pair, stray values are refused before illegal mask bits are looked at.
        if (ctrlsValues & ~ctrlsMask)
            return XkbRequestFailure(client, BadMatch,
                                     0x11000000u | ((ctrlsValues & ~ctrlsMask) & 0xffffff));
        if (ctrlsMask & ~0x1fffu)
            return XkbRequestFailure(client, BadValue, 0x12000000u | (ctrlsMask & 0xffe000));
        if (optsValues & ~optsMask)
            return XkbRequestFailure(client, BadMatch, 0x13000000u | (optsValues & ~optsMask));
        if (optsMask & 0xf000)
            return XkbRequestFailure(client, BadValue, 0x14000000u | (optsMask & 0xfff000));
        ctrls->accessXTimeout = timeout;
        ctrls->accessXTimeoutControlsMask = ctrlsMask;
        ctrls->accessXTimeoutControlsValues = ctrlsValues & ctrlsMask;
        ctrls->accessXTimeoutOptionsMask = optsMask;
        ctrls->accessXTimeoutOptionsValues = optsValues & optsMask;
    }
    if (change & XkbPerKeyRepeatMask) {
        const CARD8* bytes = req.Array<CARD8>(68, XkbPerKeyBitArraySize);
        // A request too short to hold the bitmap, one bit for each keycode, ends here. Even this
        // last failure costs nothing, since all the edits above went into the caller's copy.
        if (!bytes) return BadLength;
        std::memcpy(ctrls->perKeyRepeat, bytes, XkbPerKeyBitArraySize);
    }
    return Success;
}

// Installs the controls; ControlsNotify goes out when anything changed.
void InstallControls(InputDevice* device, XkbKeyboardServerInfo* xkbi, const XkbControls& now,
                     const XkbEventCause& cause) {
    XkbControls* ctrls = xkbi->description->controls;
    // The old values are copied before the overwrite because the hook and the notification both
    // compare old with new.
    const XkbControls old = *ctrls;
    *ctrls = now;
    // This runs after the assignment because the feedback's control procedure may read the live
    // controls, as XkbDDXUsesSoftRepeat does when it decides who repeats keys.
    XkbDDXChangeControls(device, &old, ctrls);
    XkbControlsNotify cn{};
    if (XkbComputeControlsNotify(device, &old, ctrls, &cn)) {
        cn.keycode = cause.kc;
        cn.eventType = cause.event;
        cn.requestMajor = cause.mjr;
        cn.requestMinor = cause.mnr;
        XkbSendControlsNotify(device, &cn);
    }
}

// Null for a null device and for one that lacks a key class, extension state, a description or
// controls, so one test by the caller covers all of these.
XkbControls* ControlsOf(InputDevice* device) {
    XkbKeyboardServerInfo* xkbi = device ? InfoOf(device) : nullptr;
    return xkbi && xkbi->description ? xkbi->description->controls : nullptr;
}

} // namespace

// Makes every check first, then writes the requested pitch and duration into the live feedback,
// rings, and restores the two values, so that the request affects this ring alone.
int ProcXkbBell(Client* client) {
    InputDevice* device = nullptr;
    if (int rc = Prologue(client, _XkbLookupBellDevice, &device); rc != Success) return rc;
    RequestView req(client);
    unsigned bellClass = req.Card16(6);
    const unsigned bellId = req.Card16(8);
    // The byte is signed: 0x9c arrives as 156 and means -100.
    const int percent = static_cast<INT8>(req.Card8(10));
    const CARD8 force = req.Card8(11), eventOnly = req.Card8(12);
    const INT16 pitch = req.Int16(14), duration = req.Int16(16);
    const Atom name = req.Card32(20);
    const XID windowId = req.Card32(24);
    if (name != None && !ValidAtom(name)) return XkbRequestFailure(client, BadAtom, name);
    // One flag insists on a sound and the other asks for the event alone, so both together are a
    // mismatch.
    if (force && eventOnly)
        return XkbRequestFailure(client, BadMatch, 0x01000000u | (CARD32{force} << 16) | eventOnly);
    // A signed byte reaches from -128 to 127, so the range still needs a test. The masking keeps
    // the sign bits out of the code byte: -101 gives 0x02ffff9b.
    if (percent < -100 || percent > 100)
        return XkbRequestFailure(client, BadValue,
                                 0x02000000u | (static_cast<CARD32>(percent) & 0xffffff));
    if (duration < -1)
        return XkbRequestFailure(client, BadValue,
                                 0x03000000u | (static_cast<CARD32>(duration) & 0xffffff));
    if (pitch < -1)
        return XkbRequestFailure(client, BadValue,
                                 0x04000000u | (static_cast<CARD32>(pitch) & 0xffffff));
    // The default class means the keyboard feedback where there is one, otherwise the bell
    // feedback. A device with neither goes on as class 5 and is refused by FindBellTarget.
    if (bellClass == XkbDfltXIClass) bellClass = device->kbdfeed ? KbdFeedbackId : BellFeedbackId;
    BellTarget target;
    if (int rc = FindBellTarget(client, device, bellClass, bellId, &target); rc != Success)
        return rc;
    // The window is looked up before the feedback is touched, so that a
    // failure leaves it as it was.
    auto* window = windowId ? static_cast<Window*>(LookupIDByType(windowId, RT_WINDOW)) : nullptr;
    if (windowId && !window) return XkbRequestFailure(client, BadValue, windowId);
    const int base = *target.volume, savedPitch = *target.pitch, savedDuration = *target.duration;
    // Zero keeps the feedback's own pitch, -1 takes the server default and any other value is used
    // as given; duration below works the same way.
    if (pitch) *target.pitch = pitch == -1 ? defaultKeyboardControl.bell_pitch : pitch;
    if (duration)
        *target.duration = duration == -1 ? defaultKeyboardControl.bell_duration : duration;
    // A negative percent scales down from the base volume and a positive one scales up towards
    // 100. From a base of 50, -50 gives 50 - 25 = 25, 50 gives 50 - 25 + 50 = 75, -100 gives 0 and
    // 100 gives 100.
    const int volume =
        percent < 0 ? base + base * percent / 100 : base - base * percent / 100 + percent;
    // target.control is the structure that holds the temporary pitch and duration, so the call has
    // to come before they are restored.
    XkbHandleBell(force, eventOnly, device, static_cast<CARD8>(volume), target.control,
                  static_cast<CARD8>(bellClass), name, window, client);
    *target.pitch = savedPitch;
    *target.duration = savedDuration;
    return Success;
}

// The base and latched groups and the pointer buttons.
constexpr ReplyLayout getStateLayout = ReplyLayout().Card16(14, 16, 24);
// The layout lists the same offsets as the Put16 calls in ProcXkbGetState; a field added there
// belongs in both places. The check keeps them inside the 32-byte reply.
static_assert(ReplyFits(getStateLayout, 32));

int ProcXkbGetState(Client* client) {
    InputDevice* device = nullptr;
    if (int rc = Prologue(client, _XkbLookupKeyboard, &device); rc != Success) return rc;
    const XkbState& s = InfoOf(device)->state;
    ExtReply reply(client);
    reply.Put8(1, device->id);
    // The core state keeps the group in bits 13 and 14; the mask leaves the eight modifier bits.
    reply.Put8(8, static_cast<CARD8>(device->key->state & 0xff));
    reply.Put8(9, s.baseMods);
    reply.Put8(10, s.latchedMods);
    reply.Put8(11, s.lockedMods);
    reply.Put8(12, s.group);
    reply.Put8(13, s.lockedGroup);
    reply.Put16(14, static_cast<CARD16>(s.baseGroup));
    reply.Put16(16, static_cast<CARD16>(s.latchedGroup));
    reply.Put8(18, s.compatState);
    reply.Put16(24, s.ptrButtons);
    reply.Send(client, getStateLayout);
    return client->exceptionStatus;
}

// Locks are written straight into the state, while latches go through the latch routines. The
// effective state and the core state are then worked out again, and events go out if anything
// differs from the copy taken at the start.
int ProcXkbLatchLockState(Client* client) {
    InputDevice* device = nullptr;
    if (int rc = Prologue(client, _XkbLookupKeyboard, &device); rc != Success) return rc;
    RequestView req(client);
    const CARD8 affectLocks = req.Card8(6), locks = req.Card8(7), lockGroup = req.Card8(8),
                groupLock = req.Card8(9), affectLatches = req.Card8(10), latches = req.Card8(11),
                latchGroup = req.Card8(13);
    const INT16 groupLatch = req.Int16(14);
    // As with the controls, a value bit outside its affect mask is refused; both pairs are checked
    // before the state is touched.
    if (locks & ~affectLocks)
        return XkbRequestFailure(client, BadMatch, 0x01000000u | (locks & ~affectLocks));
    if (latches & ~affectLatches)
        return XkbRequestFailure(client, BadMatch, 0x01000000u | (latches & ~affectLatches));
    XkbKeyboardServerInfo* xkbi = InfoOf(device);
    // A full copy, because it serves twice: as the base for merging the locks and as the old side
    // of the comparison that decides which events to send.
    const XkbState old = xkbi->state;
    if (affectLocks)
        xkbi->state.lockedMods =
            static_cast<CARD8>((old.lockedMods & ~affectLocks) | (affectLocks & locks));
    // lockGroup is a flag and groupLock the value, so group 0 can be locked explicitly.
    if (lockGroup) xkbi->state.lockedGroup = groupLock;
    int rc = Success;
    if (affectLatches) rc = SrvXkbLatchModifiers(device, affectLatches, latches);
    if (rc == Success && latchGroup) rc = SrvXkbLatchGroup(device, groupLatch);
    if (rc != Success) return rc;
    // Must follow all the lock and latch changes: group and lookupMods, read just below, are
    // derived from them.
    XkbComputeDerivedState(xkbi);
    // The core protocol has room for two group bits, above the modifiers: group 1 with lookupMods
    // 0x04 gives 0x2004.
    device->key->state =
        static_cast<CARD16>(((xkbi->state.group & 3) << 13) | xkbi->state.lookupMods);
    const CARD16 changed = XkbStateChangedFlags(&old, &xkbi->state);
    // A request that ends in the same state sends no event and leaves the indicators alone.
    if (!changed) return Success;
    XkbEventCause cause = RequestCause(X_kbLatchLockState, client);
    XkbStateNotify sn{};
    sn.keycode = cause.kc;
    sn.eventType = cause.event;
    sn.requestMajor = cause.mjr;
    sn.requestMinor = cause.mnr;
    sn.changed = changed;
    XkbSendStateNotify(device, &sn);
    // Only lights that depend on the changed parts are recomputed, with this request as their
    // cause.
    if (CARD32 update = XkbIndicatorsToUpdate(device, changed, FALSE))
        XkbUpdateIndicators(device, update, TRUE, nullptr, &cause);
    return Success;
}

// The virtual modifiers, the timings and AccessX options, then the
// time-out controls and the enabled controls.
constexpr ReplyLayout getControlsLayout =
    ReplyLayout()
        .Card16(16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38, 40, 42, 44)
        .Card32(48, 52, 56);
// The per-key bitmap starts at 60 and takes 32 bytes, which is where the 92 comes from. It is
// written bytewise and so has no place in the layout.
static_assert(ReplyFits(getControlsLayout, 92));

int ProcXkbGetControls(Client* client) {
    InputDevice* device = nullptr;
    if (int rc = Prologue(client, _XkbLookupKeyboard, &device); rc != Success) return rc;
    const XkbControls* c = ControlsOf(device);
    // The keyboard was found but carries no controls, so the fault is reported as the server's and
    // not the client's.
    if (!c) return BadImplementation;
    ExtReplyOf<92> reply(client);
    reply.Put8(1, device->id);
    reply.Put8(8, c->mouseKeysDefaultButton);
    reply.Put8(9, c->numGroups);
    reply.Put8(10, c->groupsWrap);
    reply.Put8(11, c->internalMods.mask);
    reply.Put8(12, c->ignoreLockMods.mask);
    reply.Put8(13, c->internalMods.realMods);
    reply.Put8(14, c->ignoreLockMods.realMods);
    reply.Put16(16, c->internalMods.vmods);
    reply.Put16(18, c->ignoreLockMods.vmods);
    reply.Put16(20, c->repeatDelay);
    reply.Put16(22, c->repeatInterval);
    reply.Put16(24, c->slowKeysDelay);
    reply.Put16(26, c->debounceDelay);
    reply.Put16(28, c->mouseKeysDelay);
    reply.Put16(30, c->mouseKeysInterval);
    reply.Put16(32, c->mouseKeysTimeToMax);
    reply.Put16(34, c->mouseKeysMaxSpeed);
    // The signed curve travels as its bit pattern: -1000 is sent as 0xfc18.
    reply.Put16(36, static_cast<CARD16>(c->mouseKeysCurve));
    reply.Put16(38, c->accessXOptions);
    reply.Put16(40, c->accessXTimeout);
    reply.Put16(42, c->accessXTimeoutOptionsMask);
    reply.Put16(44, c->accessXTimeoutOptionsValues);
    reply.Put32(48, c->accessXTimeoutControlsMask);
    reply.Put32(52, c->accessXTimeoutControlsValues);
    reply.Put32(56, c->enabledControls);
    for (std::size_t i = 0; i < XkbPerKeyBitArraySize; i++)
        reply.Put8(60 + i, c->perKeyRepeat[i]);
    reply.Send(client, getControlsLayout);
    return client->exceptionStatus;
}

// Works on a copy, so a refused request changes nothing. After the install come the effects that
// depend on the new values: the acceleration curve, the lights that follow controls, and the
// clearing of latches and locks.
int ProcXkbSetControls(Client* client) {
    InputDevice* device = nullptr;
    if (int rc = Prologue(client, _XkbLookupKeyboard, &device); rc != Success) return rc;
    XkbKeyboardServerInfo* xkbi = InfoOf(device);
    XkbControls* ctrls = ControlsOf(device);
    if (!ctrls) return BadImplementation;
    XkbControls now = *ctrls;
    // Has to be saved now: ctrls points at the live controls, and after the install it shows the
    // new ones.
    const CARD32 oldEnabled = ctrls->enabledControls;
    if (int rc = CheckControls(client, RequestView(client), xkbi->description, &now); rc != Success)
        return rc;
    XkbEventCause cause = RequestCause(X_kbSetControls, client);
    InstallControls(device, xkbi, now, cause);
    // Only installed controls set the curve: a refused request leaves it.
    if (RequestView(client).Card32(32) & MouseKeysAccel) AccessXComputeCurveFactor(xkbi, ctrls);
    if (XkbSrvLedInfo* sli = XkbFindSrvLedInfo(device, XkbDfltXIClass, XkbDfltXIId, 0))
        XkbUpdateIndicators(device, sli->usesControls, TRUE, nullptr, &cause);
    // Acts on the change from on to off alone. Without it, modifiers latched or locked through
    // sticky keys would stay down with the feature gone.
    if ((oldEnabled & StickyKeys) && !(ctrls->enabledControls & StickyKeys))
        XkbClearAllLatchesAndLocks(device, xkbi, TRUE, &cause);
    return Success;
}

// A delay or interval of 0 leaves that value as it is. Returns 1 even when nothing had to change,
// and 0 when the device has no controls.
int XkbSetRepeatRate(InputDevice* device, int delay, int interval, int major, int minor) {
    XkbKeyboardServerInfo* xkbi = device ? InfoOf(device) : nullptr;
    XkbControls* ctrls = ControlsOf(device);
    if (!ctrls) return 0;
    XkbControls now = *ctrls;
    if (delay && now.repeatDelay != delay) now.repeatDelay = static_cast<CARD16>(delay);
    if (interval && now.repeatInterval != interval)
        now.repeatInterval = static_cast<CARD16>(interval);
    // Asking for the current rate installs nothing and so sends no event. The caller supplies the
    // major and minor codes, and the cause names no client.
    if (now.repeatDelay != ctrls->repeatDelay || now.repeatInterval != ctrls->repeatInterval)
        InstallControls(device, xkbi, now,
                        {0, 0, static_cast<CARD8>(major), static_cast<CARD8>(minor), nullptr});
    return 1;
}

// Either output pointer may be null when the caller wants one value; on a return of 0 neither is
// written.
int XkbGetRepeatRate(InputDevice* device, int* delay, int* interval) {
    const XkbControls* ctrls = ControlsOf(device);
    if (!ctrls) return 0;
    if (delay) *delay = ctrls->repeatDelay;
    if (interval) *interval = ctrls->repeatInterval;
    return 1;
}
