// The grab record: an active grab of a device, or a passive grab stored on
// a window.
#pragma once

#include "base/misc.h"
#include "core/resource/timestamp.h"

struct InputDevice;
struct Window;
struct Cursor;
struct Client;
struct xEvent;

struct GrabDetail {
    CARD16 exact;
    Mask* pMask; // 256 bits as 8 words, or none; owned
};

// Flag bits of a grab.
constexpr unsigned GrabOwnerEvents = 1 << 0;
// For both mode bits, set means asynchronous and clear means synchronous, so a zeroed flags word
// describes a grab that is synchronous for both devices.
constexpr unsigned GrabKeyboardMode = 1 << 1;
constexpr unsigned GrabPointerMode = 1 << 2;
constexpr unsigned GrabCoreGrab = 1 << 3;
constexpr unsigned GrabCoreModifierDevice = 1 << 4;

constexpr int GrabModeSync = 0;
constexpr int GrabModeAsync = 1;
// This lies outside the low eight bits that real modifier masks use, so it cannot be confused with
// a combination of them.
constexpr CARD16 AnyModifier = 0x8000;
constexpr CARD16 AnyKey = 0;
constexpr CARD16 AnyButton = 0;

// Sync states of a device.
constexpr int SyncNotGrabbed = 0;
constexpr int SyncThawed = 1;
constexpr int SyncThawedBoth = 2;
constexpr int SyncFreezeNextEvent = 3;
constexpr int SyncFreezeBothNextEvent = 4;
// The numeric order matters: FrozenByOther tests for this state or higher, so a new state must be
// placed with that comparison in mind.
constexpr int SyncFrozenNoEvent = 5;
constexpr int SyncFrozenWithEvent = 6;
constexpr int SyncThawOthers = 7;

struct Grab {
    Grab* next; // a window's passive grabs
    // The owning client is read from this id with CLIENT_ID, so even a temporary grab needs an id
    // from the client's range.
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

inline bool GrabOwner(const Grab* g) {
    return g->flags & GrabOwnerEvents;
}
inline int GrabKeybdMode(const Grab* g) {
    return (g->flags & GrabKeyboardMode) ? GrabModeAsync : GrabModeSync;
}
inline int GrabPtrMode(const Grab* g) {
    return (g->flags & GrabPointerMode) ? GrabModeAsync : GrabModeSync;
}
// The keyboard mode comes before the pointer mode, and both are plain ints, so swapped arguments
// still compile. GrabFlags(true, GrabModeAsync, GrabModeSync) gives 1 | 2 = 3.
inline unsigned GrabFlags(bool ownerEvents, int keyboardMode, int pointerMode) {
    return (ownerEvents ? GrabOwnerEvents : 0) | (keyboardMode ? GrabKeyboardMode : 0) |
           (pointerMode ? GrabPointerMode : 0);
}

// Passive grabs.
Grab* CreateGrab(int client, InputDevice* device, Window* window, Mask eventMask, Bool ownerEvents,
                 int keyboardMode, int pointerMode, InputDevice* modDevice, CARD16 modifiers,
                 int type, CARD16 keybut, Window* confineTo, Cursor* cursor);
void FreeGrab(Grab* grab);
int DeletePassiveGrab(void* value, XID id);
Bool GrabMatchesSecond(Grab* a, Grab* b);
int AddPassiveGrabToList(Grab* grab);
// The ungrab requests report a false result to the client as BadAlloc.
Bool DeletePassiveGrabFromList(Grab* grab);
Bool CheckDeviceGrabs(InputDevice* device, xEvent* xE, int checkFirst, int count);

// Freezing.
struct FreezeQueueState {
    Bool playingEvents;
    TimeStamp time; // of the event being replayed
};
extern FreezeQueueState syncEvents;
void ComputeFreezes();
void AllowSome(Client* client, TimeStamp time, InputDevice* thisDev, int newState);
void InitFreezeQueue();
void FreezeAfterDelivery(InputDevice* thisDev, xEvent* xE, int count);
void SaveFrozenActivation(InputDevice* dev, xEvent* xE, int count);
