// Key actions: the filters that carry an action from its key's press to its
// release, the pass that applies them to one event, and the server-made
// latches.
#pragma once

#include "core/input/inputstr.h"
#include "os/waitfor.h"
#include "xkb/xkbsrv.h"

struct XkbFilter;
using XkbFilterProc = int (*)(XkbKeyboardServerInfo* xkbi, XkbFilter* filter, unsigned keycode,
                              XkbAction* action);

struct XkbFilter {
    CARD16 keycode; // 0: fresh; buttons are their number plus 0x100
    CARD8 active;
    CARD32 priv;
    XkbAction upAction;
    XkbFilterProc filterProc;
    // The keyboard whose events the filter sees: the array is shared, and
    // a filter of one keyboard must never act on another.
    XkbKeyboardServerInfo* owner;
};

// The keycode of server-made latches.
constexpr unsigned SyntheticKeycode = 1;
constexpr unsigned ButtonKeycodeBase = 0x100;

// Non-zero: latch and lock actions act as set actions.
extern int XkbDisableLockActions;
// The event being processed as half of an auto-repeat, or none.
extern xEvent* XkbLastRepeatEvent;

void XkbHandleActions(InputDevice* device, InputDevice* keyboard, xEvent* event, int count);
XkbAction XkbGetKeyAction(XkbKeyboardServerInfo* xkbi, const XkbState* state, unsigned key);
XkbAction XkbGetButtonAction(InputDevice* keyboard, InputDevice* device, int button);
XkbAction _FixUpAction(const XkbKeyboard* xkb, XkbAction action);
int _XkbApplyFilters(XkbKeyboardServerInfo* xkbi, unsigned keycode, XkbAction* action);
XkbFilter* _XkbNextFreeFilter(XkbKeyboardServerInfo* xkbi);
// Ends every filter of that keyboard (its state was made or is going).
void XkbClearFilters(XkbKeyboardServerInfo* xkbi);
// Active filters of that keyboard (for tests and checks).
int XkbActiveFilterCount(const XkbKeyboardServerInfo* xkbi);

int SrvXkbLatchModifiers(InputDevice* device, CARD8 mask, CARD8 latches);
int SrvXkbLatchGroup(InputDevice* device, int group);
void XkbClearAllLatchesAndLocks(InputDevice* device, XkbKeyboardServerInfo* xkbi, Bool genEv,
                                XkbEventCause* cause);

// One accelerated mouse-keys tick: advances the counter and gives the move.
void XkbPtrAccelStep(XkbKeyboardServerInfo* xkbi, int* x, int* y);
CARD32 _XkbPtrAccelExpire(OsTimerPtr timer, CARD32 now, pointer arg);

// Key behaviors, then the actions, for one event of the core keyboard.
void XkbProcessKeyboardEvent(xEvent* event, InputDevice* keyboard, int count);
