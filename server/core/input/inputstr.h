// Input device records: the device, its classes and its feedbacks.
#pragma once

#include <cstdint>

#include "core/input/grab.h"
#include "core/input/xevent.h"
#include "core/resource/timestamp.h"

struct Window;
struct Screen;
struct InputDevice;
struct XkbKeyboardServerInfo;
struct XkbSrvLedInfo;
struct XkbInterest;
struct XkbAction;

using KeySym = CARD32;
using KeyCode = CARD8;
constexpr KeySym NoSymbol = 0;

// Requests to a device procedure; it answers Success (0) when it did them.
constexpr int DeviceInit = 0;
constexpr int DeviceOn = 1;
constexpr int DeviceOff = 2;
constexpr int DeviceClose = 3;

constexpr int MAX_DEVICES = 20;

using ProcessInputProc = void (*)(xEvent* events, InputDevice* device, int count);
using DeviceProc = int (*)(InputDevice* device, int what);

// One (time, x, y) record of a motion history, the protocol's layout.
struct TimeCoord {
    CARD32 time;
    INT16 x, y;
};
using GetMotionProcPtr = int (*)(InputDevice* device, TimeCoord* buffer, CARD32 start, CARD32 stop,
                                 Screen* screen);

struct KeySyms {
    KeySym* map; // (maxKeyCode - minKeyCode + 1) rows of mapWidth
    KeyCode minKeyCode;
    KeyCode maxKeyCode;
    int mapWidth;
};

constexpr int NumModifiers = 8;

struct KeyClass {
    CARD8 down[32];
    KeyCode* modifierKeyMap; // 8 rows of maxKeysPerModifier; owned
    KeySyms curKeySyms;
    int modifierKeyCount[NumModifiers];
    CARD8 modifierMap[256];
    CARD8 maxKeysPerModifier;
    CARD16 state;
    CARD16 prev_state;
    XkbKeyboardServerInfo* xkbInfo;
};

constexpr Mask ButtonMotionMask = 1L << 13;

struct ButtonClass {
    CARD8 numButtons;
    CARD8 buttonsDown;
    CARD16 state;
    Mask motionMask;
    CARD8 down[32];
    CARD8 map[256];
    XkbAction* xkb_acts;
};

struct AxisInfo {
    int resolution;
    int min_resolution;
    int max_resolution;
    int min_value;
    int max_value;
};

// Allocated as one block: this header, numAxes AxisInfo, numAxes values.
struct ValuatorClass {
    GetMotionProcPtr GetMotionProc;
    int numMotionEvents;
    Window* motionHintWindow;
    AxisInfo* axes;
    CARD16 numAxes;
    int* axisVal;
    CARD8 mode;
};

// Focus values besides a window.
constexpr std::uintptr_t PointerRoot = 1;
constexpr std::uintptr_t FollowKeyboard = 3;
inline Window* FocusValue(std::uintptr_t value) {
    return reinterpret_cast<Window*>(value);
}

constexpr int RevertToNone = 0;
constexpr int RevertToPointerRoot = 1;
constexpr int RevertToParent = 2;
constexpr int RevertToFollowKeyboard = 3;

struct FocusClass {
    Window* win; // or none, PointerRoot, FollowKeyboard
    int revert;
    TimeStamp time;
    Window** trace; // from the root down to the focus window
    int traceSize;
    int traceGood;
};

struct ProximityClass {
    char pad;
};

struct KeyboardControl {
    int click;
    int bell;
    int bell_pitch;
    int bell_duration;
    Bool autoRepeat;
    CARD8 autoRepeats[32];
    Mask leds; // bit n-1 for LED n
    CARD8 id;
};

struct PointerControl {
    int num;
    int den;
    int threshold;
    CARD8 id;
};

struct IntegerControl {
    int resolution;
    int min_value;
    int max_value;
    int integer_displayed;
    CARD8 id;
};

struct StringControl {
    int max_symbols;
    int num_symbols_supported;
    int num_symbols_displayed;
    KeySym* symbols_supported; // owned
    KeySym* symbols_displayed; // owned
    CARD8 id;
};

struct BellControl {
    int percent;
    int pitch;
    int duration;
    CARD8 id;
};

struct LedControl {
    Mask led_values;
    Mask led_mask;
    CARD8 id;
};

using BellProcPtr = void (*)(int percent, InputDevice* device, pointer control, int feedbackClass);
using KbdCtrlProcPtr = void (*)(InputDevice* device, KeyboardControl* control);
using PtrCtrlProcPtr = void (*)(InputDevice* device, PointerControl* control);
using IntegerCtrlProcPtr = void (*)(InputDevice* device, IntegerControl* control);
using StringCtrlProcPtr = void (*)(InputDevice* device, StringControl* control);
using BellCtrlProcPtr = void (*)(InputDevice* device, BellControl* control);
using LedCtrlProcPtr = void (*)(InputDevice* device, LedControl* control);

struct KbdFeedbackClass {
    BellProcPtr BellProc;
    KbdCtrlProcPtr CtrlProc;
    KeyboardControl ctrl;
    KbdFeedbackClass* next;
    XkbSrvLedInfo* xkb_sli;
};

struct PtrFeedbackClass {
    PtrCtrlProcPtr CtrlProc;
    PointerControl ctrl;
    PtrFeedbackClass* next;
};

struct IntegerFeedbackClass {
    IntegerCtrlProcPtr CtrlProc;
    IntegerControl ctrl;
    IntegerFeedbackClass* next;
};

struct StringFeedbackClass {
    StringCtrlProcPtr CtrlProc;
    StringControl ctrl;
    StringFeedbackClass* next;
};

struct BellFeedbackClass {
    BellProcPtr BellProc;
    BellCtrlProcPtr CtrlProc;
    BellControl ctrl;
    BellFeedbackClass* next;
};

struct LedFeedbackClass {
    LedCtrlProcPtr CtrlProc;
    LedControl ctrl;
    LedFeedbackClass* next;
    XkbSrvLedInfo* xkb_sli;
};

struct InputDevice {
    // The part the display-hardware layer works with.
    pointer devicePrivate;
    ProcessInputProc processInputProc; // realInputProc, or the queue while frozen
    ProcessInputProc realInputProc;
    ProcessInputProc enqueueInputProc;
    Bool on;

    InputDevice* next;
    TimeStamp grabTime;
    Bool startup;
    DeviceProc deviceProc;
    Bool inited;
    Grab* grab; // the active grab, none when not grabbed
    struct {
        Bool frozen;
        int state;
        Grab* other; // another device's grab that freezes this one
        xEvent* event;
        int evcount;
    } sync;
    Atom type;
    char* name;
    CARD8 id;
    KeyCode activatingKey;
    Bool fromPassiveGrab;
    Grab activeGrab;
    void (*ActivateGrab)(InputDevice* device, Grab* grab, TimeStamp time, Bool passive);
    void (*DeactivateGrab)(InputDevice* device);
    KeyClass* key;
    ValuatorClass* valuator;
    ButtonClass* button;
    FocusClass* focus;
    ProximityClass* proximity;
    KbdFeedbackClass* kbdfeed;
    PtrFeedbackClass* ptrfeed;
    IntegerFeedbackClass* intfeed;
    StringFeedbackClass* stringfeed;
    BellFeedbackClass* bell;
    LedFeedbackClass* leds;
    XkbInterest* xkb_interest;
};

// A client's device event selection on a window; a resource whose value
// is the window.
struct InputClients {
    InputClients* next;
    XID resource;
    Mask mask[MAX_DEVICES];
};

// The device event selections of a window, by device id.
struct OtherInputMasks {
    Mask deliverableEvents[MAX_DEVICES]; // selected here or propagated from above
    Mask inputEvents[MAX_DEVICES];       // the OR of the clients' masks
    Mask dontPropagateMask[MAX_DEVICES];
    InputClients* inputClients;
};

struct InputInfo {
    int numDevices;
    InputDevice* devices;     // enabled, newest first
    InputDevice* off_devices; // disabled, newest first
    InputDevice* keyboard;
    InputDevice* pointer;
};
