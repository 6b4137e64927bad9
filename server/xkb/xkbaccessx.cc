// AccessX: the key filters in front of behaviors, the timers that make
// keys and switch controls, and the feedback sounds.
#include "xkb/xkbaccessx.h"

#include <cmath>
#include <cstring>

#include "base/protocol.h"
#include "core/dispatch/dispatch.h"
#include "core/property/atom.h"
#include "os/os.h"
#include "os/osdep.h"
#include "os/waitfor.h"
#include "xkb/xkbactions.h"
#include "xkb/xkbddx.h"
#include "xkb/xkbevents.h"
#include "xkb/xkbleds.h"
#include "xkb/xkbopts.h"
#include "xkb/xkbsrv.h"

namespace {

// Bits of enabledControls. The filters, the timers and the indicator update test or change them
// there.
constexpr CARD32 SlowKeysMask = 1u << 1, BounceKeysMask = 1u << 2, StickyKeysMask = 1u << 3,
                 AccessXKeysMask = 1u << 6, AccessXTimeoutMask = 1u << 7,
                 AccessXFeedbackMask = 1u << 8, AudibleBellMask = 1u << 9;
// Bits of accessXOptions. The FB bits go through Option() and so need AccessXFeedback as well;
// TwoKeys is tested directly and works without it.
constexpr CARD16 SKPressFB = 1u << 0, SKAcceptFB = 1u << 1, FeatureFB = 1u << 2,
                 SlowWarnFB = 1u << 3, TwoKeys = 1u << 6, SKRejectFB = 1u << 9,
                 BKRejectFB = 1u << 10;
constexpr KeySym ShiftL = 0xffe1, ShiftR = 0xffe2;
// The class of a keyboard feedback in bell calls.
constexpr CARD8 KbdFeedbackClassId = 0;

// accessXTimerActive: what the shared timer is doing.
constexpr CARD8 TimerShiftWarn = 1, TimerShiftSwitch = 2, TimerTimeout = 4;

// Milliseconds. With a warning, a held Shift waits ShiftWarnDelay twice, 4000 + 4000; without one
// it waits ShiftSwitchDelay once, so the switch comes after 8000 either way.
constexpr CARD32 ShiftCountWindow = 15000, ShiftWarnDelay = 4000, ShiftSwitchDelay = 8000;

enum Detail : CARD16 { SKPress = 0, SKAccept = 1, SKReject = 2, SKRelease = 3 };

// Values index sounds[] and bellNames[], so a new entry needs its row at the same position. Rows 9
// to 14 have sounds but no enumerator here.
enum Beep : CARD8 {
    BeepNone = 0,
    BeepFeatureOn = 1,
    BeepFeatureOff = 2,
    BeepFeatureChange = 3,
    BeepSlowWarn = 4,
    BeepSlowPress = 5,
    BeepSlowAccept = 6,
    BeepSlowReject = 7,
    BeepSlowRelease = 8,
    BeepBounceReject = 15,
    BeepLast = 15,
};

struct Tone {
    CARD16 pitch, duration;
};
// Only the first count entries of tones are played; the others are zero filler.
struct Sound {
    const char* name;
    Tone tones[3];
    int count;
};
// Milliseconds from one expiry of the beep timer to the next, each expiry starting one tone.
constexpr CARD32 ToneGap = 60;
constexpr Sound sounds[BeepLast + 1] = {
    {nullptr, {}, 0},
    {"AX_FeatureOn", {{500, 100}, {1000, 50}}, 2},
    {"AX_FeatureOff", {{1000, 100}, {500, 50}}, 2},
    {"AX_FeatureChange", {{2000, 50}, {2000, 50}}, 2},
    {"AX_SlowKeysWarning", {{2000, 50}, {2000, 50}, {2000, 50}}, 3},
    {"AX_SlowKeyPress", {{1500, 1}}, 1},
    {"AX_SlowKeyAccept", {{1500, 1}}, 1},
    {"AX_SlowKeyReject", {{250, 50}}, 1},
    {"AX_SlowKeyRelease", {{1500, 1}}, 1},
    {"AX_StickyLatch", {{500, 50}, {2000, 50}}, 2},
    {"AX_StickyLock", {{2000, 50}}, 1},
    {"AX_StickyUnlock", {{500, 50}}, 1},
    {"AX_IndicatorOn", {{2000, 50}}, 1},
    {"AX_IndicatorOff", {{500, 50}}, 1},
    {"AX_IndicatorChange", {{2000, 50}, {2000, 50}}, 2},
    {"AX_BounceKeyReject", {{250, 50}}, 1},
};

// Slot 0 is never filled: BeepNone returns before any name is looked up.
Atom bellNames[BeepLast + 1];
// The server generation the atoms were made in. Atoms do not outlive a server reset, so a mismatch
// makes the next beep intern the names again.
unsigned long bellNamesGeneration = 0;

void MakeBellNames() {
    for (int i = 1; i <= BeepLast; i++)
        bellNames[i] =
            MakeAtom(sounds[i].name, static_cast<unsigned>(std::strlen(sounds[i].name)), TRUE);
    bellNamesGeneration = serverGeneration;
}

// A non-null result guarantees key, description and controls, which is why callers dereference
// these without further tests. Timer callbacks call it anew at each expiry, since the keyboard may
// have lost its XKB data meanwhile.
XkbKeyboardServerInfo* InfoOf(InputDevice* keyboard) {
    XkbKeyboardServerInfo* xkbi = keyboard && keyboard->key ? keyboard->key->xkbInfo : nullptr;
    return xkbi && xkbi->description && xkbi->description->controls ? xkbi : nullptr;
}

// One bit per key in a 32-byte map: key 50 is bit 2 of byte 6. The mask with 31 keeps the index
// inside the map.
bool KeyDown(const KeyClass* keyc, unsigned key) {
    return (keyc->down[(key >> 3) & 31] >> (key & 7)) & 1;
}

bool RepeatBit(const CARD8* bits, unsigned key) {
    return (bits[(key >> 3) & 31] >> (key & 7)) & 1;
}

// Looks at the first symbol of the key only, so a Shift symbol on a later level or group does not
// count. The range and clientMap tests must come first, as the symbol macros index the map by
// keycode.
bool IsShiftKey(XkbKeyboard* xkb, unsigned key) {
    if (!XkbKeycodeInRange(xkb, static_cast<int>(key)) || !xkb->clientMap ||
        XkbKeyNumSyms(xkb, static_cast<int>(key)) < 1)
        return false;
    const KeySym sym = XkbKeySymsPtr(xkb, static_cast<int>(key))[0];
    return sym == ShiftL || sym == ShiftR;
}

// A feedback option counts only while AccessXFeedback is on.
bool Option(const XkbControls* ctrls, CARD16 option) {
    return (ctrls->enabledControls & AccessXFeedbackMask) && (ctrls->accessXOptions & option);
}

void Notify(InputDevice* keyboard, XkbControls* ctrls, KeyCode key, CARD16 detail) {
    XkbAccessXNotify an{key, detail, ctrls->slowKeysDelay, ctrls->debounceDelay};
    XkbSendAccessXNotify(keyboard, &an);
}

// A key event the server makes: a slow key accepted, or a repeat.
void AccessXKeyboardEvent(InputDevice* keyboard, int type, KeyCode key, bool isRepeat) {
    // The made event goes straight to XkbProcessKeyboardEvent, past the press and release filters.
    // Sent through them, an accepted slow key would be held back and timed again.
    XkbKeyboardServerInfo* xkbi = InfoOf(keyboard);
    // The keymap may have shrunk since the key went down.
    if (!xkbi || !XkbKeycodeInRange(xkbi->description, key) ||
        key < keyboard->key->curKeySyms.minKeyCode || key > keyboard->key->curKeySyms.maxKeyCode)
        return;
    xEvent ev{};
    ev.u.u.type = static_cast<BYTE>(type);
    ev.u.u.detail = key;
    ev.u.keyButtonPointer.time = OsTimeInMillis();
    // The click belongs to the moment the press takes effect, so a slow key clicks when it is
    // accepted and a repeating key at each repeat.
    if (type == KeyPress) XkbDDXKeyClick(keyboard, key, 1);
    // Marks this very event, by address, as the release half of a repeat while it is processed.
    // The pointer is to a local, so it must be cleared again before the function returns.
    if (type == KeyRelease && isRepeat) XkbLastRepeatEvent = &ev;
    XkbProcessKeyboardEvent(&ev, keyboard, 1);
    XkbLastRepeatEvent = nullptr;
}

// old must be a copy taken before the change, since the notify is computed from the difference
// between it and now. Without a reportable difference no event goes out, but the indicators that
// depend on controls are updated all the same.
void SendControlsChange(InputDevice* keyboard, const XkbControls& old, XkbControls* now,
                        XkbEventCause* cause) {
    XkbControlsNotify cn{};
    if (XkbComputeControlsNotify(keyboard, &old, now, &cn)) {
        cn.keycode = cause->kc;
        cn.eventType = cause->event;
        cn.requestMajor = cause->mjr;
        cn.requestMinor = cause->mnr;
        XkbSendControlsNotify(keyboard, &cn);
    }
    if (XkbSrvLedInfo* sli = XkbFindSrvLedInfo(keyboard, XkbDfltXIClass, XkbDfltXIId, 0))
        XkbUpdateIndicators(keyboard, sli->usesControls, TRUE, nullptr, cause);
}

// Switches SlowKeys/BounceKeys (krg) or StickyKeys on or off.
void SwitchControls(InputDevice* keyboard, CARD32 which, bool on, XkbEventCause* cause) {
    XkbKeyboardServerInfo* xkbi = InfoOf(keyboard);
    if (!xkbi) return;
    XkbControls* ctrls = xkbi->description->controls;
    // A copy, not a reference: the controls are changed in place below.
    const XkbControls old = *ctrls;
    if (on)
        ctrls->enabledControls |= which;
    else
        ctrls->enabledControls &= ~which;
    const bool sticky = which == StickyKeysMask;
    // The count of Shift taps starts afresh, so that taps made before the switch do not count
    // towards the next one.
    if (sticky) xkbi->shiftKeyCount = 0;
    SendControlsChange(keyboard, old, ctrls, cause);
    if (Option(ctrls, FeatureFB))
        XkbDDXAccessXBeep(keyboard, on ? BeepFeatureOn : BeepFeatureOff, which);
    // Once StickyKeys is off, modifiers it had latched or locked would otherwise stay in force
    // with no key held.
    if (sticky && !on) XkbClearAllLatchesAndLocks(keyboard, xkbi, FALSE, cause);
}

// Bits other than SlowKeys and BounceKeys are dropped from which; turning off, in contrast, takes
// no mask and clears both.
void AccessXKRGTurnOn(InputDevice* keyboard, CARD32 which, XkbEventCause* cause) {
    SwitchControls(keyboard, which & (SlowKeysMask | BounceKeysMask), true, cause);
}
void AccessXKRGTurnOff(InputDevice* keyboard, XkbEventCause* cause) {
    SwitchControls(keyboard, SlowKeysMask | BounceKeysMask, false, cause);
}
void AccessXStickyKeysTurnOn(InputDevice* keyboard, XkbEventCause* cause) {
    SwitchControls(keyboard, StickyKeysMask, true, cause);
}
void AccessXStickyKeysTurnOff(InputDevice* keyboard, XkbEventCause* cause) {
    SwitchControls(keyboard, StickyKeysMask, false, cause);
}

// Repeats owed at one wake-up beyond which the rest are dropped: a server
// that stalled does not type a burst when it goes on.
constexpr int MaxOwedRepeats = 8;

// The return value is the delay in milliseconds to the next expiry, 0 ending the timer. A repeat
// is cancelled by zeroing repeatKey, not by stopping the timer, so a late expiry finds 0 and does
// nothing.
CARD32 AccessXRepeatKeyExpire(OsTimerPtr timer, CARD32 now, pointer arg) {
    auto* keyboard = static_cast<InputDevice*>(arg);
    XkbKeyboardServerInfo* xkbi = InfoOf(keyboard);
    if (!xkbi || xkbi->repeatKey == 0) return 0;
    // The next repeat is due an interval after this one was due, not after
    // it was served: a late wake-up must not stretch every interval.
    CARD32 due = timer->expires;
    // Sends every repeat that has fallen due. Due at 1000 with an interval of 40 and served at
    // 1090, it sends three, moving due to 1040, 1080 and 1120, and returns 30.
    for (int sent = 0;; sent++) {
        const KeyCode key = xkbi->repeatKey;
        AccessXKeyboardEvent(keyboard, KeyRelease, key, true);
        AccessXKeyboardEvent(keyboard, KeyPress, key, true);
        // The key may have been cancelled while its repeat was processed.
        if (!xkbi->repeatKey) return 0;
        // Read again after each repeat, because processing the events may have changed the
        // controls. An interval of 0 would never move due forward, so it ends the repeat.
        const CARD32 interval = xkbi->description->controls->repeatInterval;
        if (interval == 0) return 0;
        due += interval;
        // The signed difference stays right when the millisecond clock wraps around.
        const auto ahead = static_cast<INT32>(due - now);
        if (ahead > 0) return static_cast<CARD32>(ahead);
        // Gives up the backlog after the eighth repeat and counts a full interval from now.
        if (sent + 1 >= MaxOwedRepeats) return interval;
    }
}

// The first wait is repeatDelay; later ones come from repeatInterval through the callback's return
// value. There is one slot and one timer, so arming a key replaces the one that was repeating.
void ArmRepeat(InputDevice* keyboard, XkbKeyboardServerInfo* xkbi, KeyCode key) {
    xkbi->repeatKey = key;
    xkbi->repeatKeyTimer =
        TimerSet(xkbi->repeatKeyTimer, 0, xkbi->description->controls->repeatDelay,
                 AccessXRepeatKeyExpire, keyboard);
}

// Runs when a key has been held for slowKeysDelay. The release filter zeroes slowKey on an early
// release and leaves the timer running, so 0 here means the key was let go in time.
CARD32 AccessXSlowKeyExpire(OsTimerPtr, CARD32, pointer arg) {
    auto* keyboard = static_cast<InputDevice*>(arg);
    XkbKeyboardServerInfo* xkbi = InfoOf(keyboard);
    if (!xkbi || xkbi->slowKey == 0) return 0;
    XkbControls* ctrls = xkbi->description->controls;
    const KeyCode key = xkbi->slowKey;
    Notify(keyboard, ctrls, key, SKAccept);
    if (Option(ctrls, SKAcceptFB)) XkbDDXAccessXBeep(keyboard, BeepSlowAccept, SlowKeysMask);
    AccessXKeyboardEvent(keyboard, KeyPress, key, false);
    // The press filter does not count Shift taps while SlowKeys is on; they are counted here
    // instead, so that only accepted presses add up.
    if ((ctrls->enabledControls & AccessXKeysMask) && IsShiftKey(xkbi->description, key))
        xkbi->shiftKeyCount++;
    // Repeat starts from the acceptance and not from the physical press, hence the press filter
    // leaves it alone under SlowKeys. The key that is moving the pointer with acceleration is left
    // out.
    const KbdFeedbackClass* feedback = keyboard->kbdfeed;
    if (feedback && feedback->ctrl.autoRepeat && (key != xkbi->mouseKey || !xkbi->mouseKeysAccel) &&
        (ctrls->enabledControls & XkbRepeatKeysMask) && RepeatBit(ctrls->perKeyRepeat, key))
        ArmRepeat(keyboard, xkbi, key);
    return 0;
}

// The debounce time has passed since the last release, so the next press of that key is let
// through.
CARD32 AccessXBounceKeyExpire(OsTimerPtr, CARD32, pointer arg) {
    if (XkbKeyboardServerInfo* xkbi = InfoOf(static_cast<InputDevice*>(arg))) xkbi->inactiveKey = 0;
    return 0;
}

// Shift has been held without another key or a release. In the warning stage it beeps and waits a
// second time; in the switch stage it toggles SlowKeys.
CARD32 AccessXKRGExpire(OsTimerPtr, CARD32, pointer arg) {
    auto* keyboard = static_cast<InputDevice*>(arg);
    XkbKeyboardServerInfo* xkbi = InfoOf(keyboard);
    if (!xkbi) return 0;
    if (xkbi->accessXTimerActive == TimerShiftWarn) {
        XkbDDXAccessXBeep(keyboard, BeepSlowWarn, StickyKeysMask);
        xkbi->accessXTimerActive = TimerShiftSwitch;
        return ShiftWarnDelay;
    }
    xkbi->accessXTimerActive = 0;
    // All zero: the change comes from a timer, with no key or request behind it.
    XkbEventCause cause{};
    // Not symmetric: turning on sets SlowKeys alone, while turning off clears BounceKeys too.
    if (xkbi->description->controls->enabledControls & SlowKeysMask)
        AccessXKRGTurnOff(keyboard, &cause);
    else
        AccessXKRGTurnOn(keyboard, SlowKeysMask, &cause);
    return 0;
}

// Resets the controls and options after a time without use. Key releases restart the timer, while
// pointer use is only recorded as a time and taken into account at expiry.
CARD32 AccessXTimeoutExpire(OsTimerPtr, CARD32 now, pointer arg) {
    auto* keyboard = static_cast<InputDevice*>(arg);
    XkbKeyboardServerInfo* xkbi = InfoOf(keyboard);
    if (!xkbi) return 0;
    XkbControls* ctrls = xkbi->description->controls;
    // The control is in seconds, the timers in milliseconds.
    const CARD32 timeout = ctrls->accessXTimeout * 1000u;
    // Zero means no pointer event since the last key release. With a timeout of 120000 and a
    // pointer event 45000 ago, the timer is sent back to wait the remaining 75000.
    if (xkbi->lastPtrEventTime != 0) {
        const CARD32 since = now - xkbi->lastPtrEventTime;
        if (since < timeout) return timeout - since;
    }
    const XkbControls old = *ctrls;
    xkbi->shiftKeyCount = 0;
    // Bits outside the mask keep their state, bits inside it take the given values: 0x0a with mask
    // 0x02 and values 0 becomes 0x08, so SlowKeys goes off and StickyKeys stays.
    ctrls->enabledControls =
        (ctrls->enabledControls & ~ctrls->accessXTimeoutControlsMask) |
        (ctrls->accessXTimeoutControlsValues & ctrls->accessXTimeoutControlsMask);
    if (ctrls->accessXTimeoutOptionsMask)
        ctrls->accessXOptions = static_cast<CARD16>(
            (ctrls->accessXOptions & ~ctrls->accessXTimeoutOptionsMask) |
            (ctrls->accessXTimeoutOptionsValues & ctrls->accessXTimeoutOptionsMask));
    XkbEventCause cause{};
    SendControlsChange(keyboard, old, ctrls, &cause);
    if (old.accessXOptions != ctrls->accessXOptions) {
        // Options newly set and newly cleared are told apart to choose the sound: both kinds
        // together give FeatureChange, one kind alone FeatureOn or FeatureOff.
        const CARD16 set = ctrls->accessXOptions & ~old.accessXOptions;
        const CARD16 cleared = old.accessXOptions & ~ctrls->accessXOptions;
        const CARD8 type = set && cleared ? BeepFeatureChange
                           : set          ? BeepFeatureOn
                                          : BeepFeatureOff;
        XkbDDXAccessXBeep(keyboard, type, AccessXTimeoutMask);
    }
    xkbi->accessXTimerActive = 0;
    return 0;
}

// Plays tone number beepCount of sound beepType, then returns the delay to the next one.
// XkbDDXAccessXBeep calls it directly for the first tone, with a null timer, and hands it to the
// timer for the rest.
CARD32 _XkbDDXBeepExpire(OsTimerPtr, CARD32, pointer arg) {
    auto* keyboard = static_cast<InputDevice*>(arg);
    XkbKeyboardServerInfo* xkbi = InfoOf(keyboard);
    KbdFeedbackClass* feedback = keyboard ? keyboard->kbdfeed : nullptr;
    if (!xkbi || !feedback) return 0;
    if (bellNamesGeneration != serverGeneration) MakeBellNames();
    const CARD8 type = xkbi->beepType;
    if (type == BeepNone) return 0;
    if (type > BeepLast) {
        ErrorF("Unknown beep type %d\n", type);
        return 0;
    }
    const Sound& sound = sounds[type];
    const int n = xkbi->beepCount;
    if (n >= sound.count) return 0;
    KeyboardControl& ctrl = feedback->ctrl;
    // The bell code takes pitch and duration from ctrl, so the tone is put there for the length of
    // the call and the user's own settings are restored afterwards.
    const int pitch = ctrl.bell_pitch, duration = ctrl.bell_duration;
    ctrl.bell_pitch = sound.tones[n].pitch;
    ctrl.bell_duration = sound.tones[n].duration;
    // Only the first tone goes through XkbHandleBell with the sound's name, so a sound of several
    // tones is announced as one bell. Later tones ring the device directly, and only while
    // AudibleBell is on.
    if (n == 0) {
        XkbHandleBell(FALSE, FALSE, keyboard, static_cast<CARD8>(ctrl.bell), &ctrl,
                      KbdFeedbackClassId, bellNames[type], nullptr, nullptr);
    } else if ((xkbi->description->controls->enabledControls & AudibleBellMask) &&
               feedback->BellProc) {
        feedback->BellProc(ctrl.bell, keyboard, &ctrl, KbdFeedbackClassId);
    }
    ctrl.bell_pitch = pitch;
    ctrl.bell_duration = duration;
    xkbi->beepCount++;
    // A two-tone sound returns ToneGap after its first tone and 0 after its second.
    return xkbi->beepCount < sound.count ? ToneGap : 0;
}

} // namespace

// Precomputes the pointer acceleration curve. mouseKeysCurve is in thousandths: 500 gives the
// exponent 1.5, and with a speed and time of 30 the factor is 30 / 30^1.5, about 0.183, so that
// factor * time^exponent reaches the maximum speed just at mouseKeysTimeToMax. That time must not
// be 0. Call it again when one of these controls changes.
void AccessXComputeCurveFactor(XkbKeyboardServerInfo* xkbi, const XkbControls* ctrls) {
    xkbi->mouseKeysCurve = 1.0 + ctrls->mouseKeysCurve * 0.001;
    xkbi->mouseKeysCurveFactor =
        ctrls->mouseKeysMaxSpeed /
        std::pow(static_cast<double>(ctrls->mouseKeysTimeToMax), xkbi->mouseKeysCurve);
}

// Puts the AccessX state and controls at their defaults. Timer pointers are set to null without
// being cancelled or freed, so xkbi must not own timers yet.
void AccessXInit(InputDevice* keyboard) {
    XkbKeyboardServerInfo* xkbi = InfoOf(keyboard);
    if (!xkbi) return;
    XkbControls* ctrls = xkbi->description->controls;
    xkbi->shiftKeyCount = 0;
    xkbi->mouseKeysCounter = 0;
    xkbi->inactiveKey = 0;
    xkbi->slowKey = 0;
    xkbi->repeatKey = 0;
    xkbi->accessXTimerActive = 0;
    xkbi->beepType = 0;
    xkbi->beepCount = 0;
    xkbi->mouseKeyTimer = nullptr;
    xkbi->slowKeysTimer = nullptr;
    xkbi->bounceKeysTimer = nullptr;
    xkbi->repeatKeyTimer = nullptr;
    xkbi->accessXTimer = nullptr;
    xkbi->beepTimer = nullptr;
    ctrls->repeatDelay = XkbDfltRepeatDelay;
    ctrls->repeatInterval = XkbDfltRepeatInterval;
    ctrls->slowKeysDelay = 300;
    ctrls->debounceDelay = 300;
    ctrls->mouseKeysDelay = 160;
    ctrls->mouseKeysInterval = 40;
    ctrls->mouseKeysTimeToMax = 30;
    ctrls->mouseKeysMaxSpeed = 30;
    ctrls->mouseKeysCurve = 500;
    ctrls->mouseKeysDefaultButton = 1;
    ctrls->accessXTimeout = XkbDfltAccessXTimeout;
    ctrls->accessXTimeoutControlsMask = XkbDfltAccessXTimeoutMask;
    ctrls->accessXTimeoutControlsValues = XkbDfltAccessXTimeoutValues;
    ctrls->accessXTimeoutOptionsMask = XkbDfltAccessXTimeoutOptionsMask;
    ctrls->accessXTimeoutOptionsValues = XkbDfltAccessXTimeoutOptionsValues;
    // Keeps the enable bit in step with the value: a timeout of 0 means none.
    if (ctrls->accessXTimeout)
        ctrls->enabledControls |= AccessXTimeoutMask;
    else
        ctrls->enabledControls &= ~AccessXTimeoutMask;
    ctrls->enabledControls |= XkbDfltAccessXFeedback;
    ctrls->accessXOptions = XkbDfltAccessXOptions;
    // Must follow the mouse key defaults above, from which it is computed.
    AccessXComputeCurveFactor(xkbi, ctrls);
}

// Returns TRUE when the press was swallowed; otherwise it has already passed the event on itself,
// and the caller must not process it again.
Bool AccessXFilterPressEvent(xEvent* event, InputDevice* keyboard, int count) {
    XkbKeyboardServerInfo* xkbi = InfoOf(keyboard);
    if (!xkbi) {
        XkbProcessKeyboardEvent(event, keyboard, count);
        return FALSE;
    }
    XkbKeyboard* xkb = xkbi->description;
    XkbControls* ctrls = xkb->controls;
    const KeyCode key = event->u.u.detail;
    // Taken once at entry, so a control switched further down does not change how this event is
    // judged.
    const CARD32 enabled = ctrls->enabledControls;
    bool swallow = false;
    if (enabled & AccessXKeysMask) {
        if (IsShiftKey(xkb, key)) {
            const bool warn = Option(ctrls, SlowWarnFB);
            // Each Shift press starts the hold again. The stage must agree with the delay chosen
            // below, since the callback decides by it whether to warn or to switch.
            xkbi->accessXTimerActive = warn ? TimerShiftWarn : TimerShiftSwitch;
            xkbi->accessXTimer =
                TimerSet(xkbi->accessXTimer, 0, warn ? ShiftWarnDelay : ShiftSwitchDelay,
                         AccessXKRGExpire, keyboard);
            if (!(enabled & SlowKeysMask)) {
                const CARD32 now = OsTimeInMillis();
                // The window runs from one Shift press to the next, not over the whole series, as
                // the time is renewed at each press. A longer pause starts again at 1.
                if (now - xkbi->lastShiftEventTime > ShiftCountWindow)
                    xkbi->shiftKeyCount = 1;
                else
                    xkbi->shiftKeyCount++;
                xkbi->lastShiftEventTime = now;
            }
        } else if (xkbi->accessXTimerActive) {
            // Another key means Shift is being used as a modifier, which ends the hold.
            TimerCancel(xkbi->accessXTimer);
            xkbi->accessXTimerActive = 0;
        }
    }
    if (enabled & SlowKeysMask) {
        Notify(keyboard, ctrls, key, SKPress);
        if (Option(ctrls, SKPressFB)) XkbDDXAccessXBeep(keyboard, BeepSlowPress, SlowKeysMask);
        // Only one key can be waiting: a second press takes over both the slot and the timer, and
        // the earlier key is never accepted.
        xkbi->slowKey = key;
        xkbi->slowKeysTimer =
            TimerSet(xkbi->slowKeysTimer, 0, ctrls->slowKeysDelay, AccessXSlowKeyExpire, keyboard);
        swallow = true;
    } else if ((enabled & BounceKeysMask) && key == xkbi->inactiveKey) {
        if (Option(ctrls, BKRejectFB))
            XkbDDXAccessXBeep(keyboard, BeepBounceReject, BounceKeysMask);
        swallow = true;
    }
    // Under SlowKeys the repeat is armed at acceptance instead, or a key could repeat before it
    // was accepted.
    if (XkbDDXUsesSoftRepeat(keyboard) && keyboard->kbdfeed->ctrl.autoRepeat &&
        (enabled & XkbRepeatKeysMask) && !(enabled & SlowKeysMask) &&
        RepeatBit(ctrls->perKeyRepeat, key))
        ArmRepeat(keyboard, xkbi, key);
    // Must run before the event is processed: baseMods then shows modifiers already held down, not
    // one this press is about to add. Two keys at once are taken as a sign that StickyKeys is not
    // needed.
    if ((enabled & StickyKeysMask) && xkbi->state.baseMods && (ctrls->accessXOptions & TwoKeys)) {
        XkbEventCause cause{key, KeyPress, 0, 0, nullptr};
        AccessXStickyKeysTurnOff(keyboard, &cause);
    }
    if (!swallow) XkbProcessKeyboardEvent(event, keyboard, count);
    return swallow ? TRUE : FALSE;
}

Bool AccessXFilterReleaseEvent(xEvent* event, InputDevice* keyboard, int count) {
    XkbKeyboardServerInfo* xkbi = InfoOf(keyboard);
    if (!xkbi) {
        XkbProcessKeyboardEvent(event, keyboard, count);
        return FALSE;
    }
    XkbKeyboard* xkb = xkbi->description;
    XkbControls* ctrls = xkb->controls;
    const KeyCode key = event->u.u.detail;
    const CARD32 enabled = ctrls->enabledControls;
    // Read before the release is processed. A press that was swallowed never marked its key as
    // down, which is how its release is recognised.
    const bool down = KeyDown(keyboard->key, key);
    bool swallow = false;
    if (enabled & BounceKeysMask) {
        // The release of a swallowed press is swallowed as well, so clients do not see a release
        // without a press. The mouse key is exempt.
        if (key != xkbi->mouseKey) swallow = !down;
        // Even a swallowed release restarts the window. With a delay of 300, after a release at 0
        // a press at 200 is rejected, and its release at 250 moves the end to 550.
        xkbi->inactiveKey = key;
        xkbi->bounceKeysTimer = TimerSet(xkbi->bounceKeysTimer, 0, ctrls->debounceDelay,
                                         AccessXBounceKeyExpire, keyboard);
    }
    if (enabled & SlowKeysMask) {
        const bool accepted = key == xkbi->mouseKey || down;
        Notify(keyboard, ctrls, key, accepted ? SKRelease : SKReject);
        // One option governs both sounds, that for an ordinary release and that for a rejected
        // key.
        if (Option(ctrls, SKRejectFB))
            XkbDDXAccessXBeep(keyboard, accepted ? BeepSlowRelease : BeepSlowReject, SlowKeysMask);
        if (!accepted) swallow = true;
        // Cancels the pending acceptance; the timer may still fire but finds no key. The release
        // of a different key leaves it pending.
        if (xkbi->slowKey == key) xkbi->slowKey = 0;
    }
    if (xkbi->repeatKey == key) xkbi->repeatKey = 0;
    if ((enabled & AccessXTimeoutMask) && ctrls->accessXTimeout) {
        // Forgets pointer use from before this release, so the timeout is measured from here.
        xkbi->lastPtrEventTime = 0;
        // The same timer serves the Shift hold, so arming the timeout also ends a hold in
        // progress; the callback and accessXTimerActive change together.
        xkbi->accessXTimer = TimerSet(xkbi->accessXTimer, 0, ctrls->accessXTimeout * 1000u,
                                      AccessXTimeoutExpire, keyboard);
        xkbi->accessXTimerActive = TimerTimeout;
    } else if (xkbi->accessXTimerActive) {
        TimerCancel(xkbi->accessXTimer);
        xkbi->accessXTimerActive = 0;
    }
    // Tapping Shift five times toggles StickyKeys, at the fifth release. The release of any other
    // key in between resets the count, and swallowed releases are ignored.
    if (!swallow && xkbi->shiftKeyCount) {
        if (!IsShiftKey(xkb, key)) {
            xkbi->shiftKeyCount = 0;
        } else if (xkbi->shiftKeyCount > 4) {
            XkbEventCause cause{key, KeyPress, 0, 0, nullptr};
            if (enabled & StickyKeysMask)
                AccessXStickyKeysTurnOff(keyboard, &cause);
            else
                AccessXStickyKeysTurnOn(keyboard, &cause);
            xkbi->shiftKeyCount = 0;
        }
    }
    if (!swallow) XkbProcessKeyboardEvent(event, keyboard, count);
    return swallow ? TRUE : FALSE;
}

// Does nothing when another key has taken over the repeat. The timer is left to expire, and its
// callback stops on seeing 0.
void AccessXCancelRepeatKey(XkbKeyboardServerInfo* xkbi, KeyCode key) {
    if (xkbi->repeatKey == key) xkbi->repeatKey = 0;
}

// Starts a sound, replacing one still playing: type and count are overwritten, and the timer is
// set anew or cancelled.
int XkbDDXAccessXBeep(InputDevice* device, unsigned type, unsigned) {
    XkbKeyboardServerInfo* xkbi = InfoOf(device);
    if (!xkbi) return 1;
    // Clipped, not truncated: 0x101 would otherwise become 1 and play FeatureOn, while 0xff is
    // reported as unknown.
    xkbi->beepType = static_cast<CARD8>(type > 0xff ? 0xff : type);
    xkbi->beepCount = 0;
    // The first tone plays at once, within this call; the timer is needed only when more tones
    // follow.
    if (const CARD32 next = _XkbDDXBeepExpire(nullptr, 0, device))
        xkbi->beepTimer = TimerSet(xkbi->beepTimer, 0, next, _XkbDDXBeepExpire, device);
    else if (xkbi->beepTimer)
        TimerCancel(xkbi->beepTimer);
    return 1;
}
