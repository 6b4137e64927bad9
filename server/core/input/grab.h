// The grab record: an active grab of a device, or a passive grab stored on
// a window.
#pragma once

#include "base/misc.h"

struct InputDevice;
struct Window;
struct Cursor;

struct GrabDetail {
    CARD16 exact;
    Mask* pMask; // 256 bits as 8 words, or none; owned
};

// Flag bits of a grab.
constexpr unsigned GrabOwnerEvents = 1 << 0;
constexpr unsigned GrabKeyboardMode = 1 << 1;
constexpr unsigned GrabPointerMode = 1 << 2;
constexpr unsigned GrabCoreGrab = 1 << 3;
constexpr unsigned GrabCoreModifierDevice = 1 << 4;

struct Grab {
    Grab* next; // a window's passive grabs
    XID resource;
    InputDevice* device;
    Window* window;
    unsigned flags;
    CARD8 type;
    GrabDetail modifiersDetail;
    InputDevice* modifierDevice;
    GrabDetail detail;
    Window* confineTo;
    Cursor* cursor;
    Mask eventMask;
};
