// What the input devices, the client table and the command line ask of the
// keyboard extension.  The extension fills xkbHooks at start-up; until
// then, and in a server built without it, the core processes keys itself.
#pragma once

#include "core/input/inputstr.h"

struct Client;

// Set while the keyboard extension is disabled; the core input paths run.
extern Bool noXkbExtension;

// One client's selection of a device's keyboard-extension events; the
// device's list holds the newest first.
struct XkbInterest {
    InputDevice* device;
    Client* client;
    XID resource;
    XkbInterest* next;
    CARD16 extensionDeviceMask;
    CARD16 stateMask;
    CARD16 namesMask;
    CARD32 controlsMask;
    CARD8 compatMapMask;
    CARD8 bellMask;
    CARD8 actionMessageMask;
    CARD16 accessXMask;
    CARD32 indicatorStateMask;
    CARD32 indicatorMapMask;
    CARD16 altSymsMask;
    // Controls restored, and their values, when the record goes.
    CARD32 autoResetControls;
    CARD32 autoResetValues;
};

struct XkbHooks {
    void (*XkbInitDevice)(InputDevice* device);
    Bool (*XkbFinishDeviceInit)(InputDevice* device);
    void (*XkbFreeInfo)(XkbKeyboardServerInfo* info);
    void (*XkbFreeSrvLedInfo)(XkbSrvLedInfo* info);
    // Removes the device's first interest held for that resource.
    int (*XkbRemoveResourceClient)(InputDevice* device, XID id);
    void (*ProcessKeyboardEvent)(xEvent* events, InputDevice* keyboard, int count);
    void (*ProcessPointerEvent)(xEvent* events, InputDevice* pointer, int count);
    // The extension's options: the number of words taken at argv[i], 0 for
    // none, negative for a bad value.
    int (*XkbProcessArguments)(int argc, char* argv[], int i);
    // Its lines of the usage text.
    void (*XkbUseMsg)();
    // A core keyboard or modifier mapping change, folded into the
    // keyboard's description before MappingNotify goes out.
    int (*XkbApplyMappingChange)(InputDevice* device, int request, KeyCode firstKey, CARD8 num,
                                 Client* client);
    // ChangeKeyboardControl's auto-repeat: key -1 for the global flag.
    void (*XkbSetRepeatKeys)(InputDevice* device, int key, int onoff);
    void (*XkbDisableComputedAutoRepeats)(InputDevice* device, unsigned key);
    // The keyboard's grab state: grab modifiers in bits 0-7, group in bits
    // 13-14; the core key state without the extension's state.
    CARD16 (*XkbGrabState)(InputDevice* keyboard);
    // Whether a batch of events may go to the client; copy (count events)
    // gets the batch with its state fields adjusted for that client, so
    // that one client's adjustment never reaches another.
    Bool (*XkbFilterEvents)(Client* client, int count, const xEvent* events, xEvent* copy);
    // The core Bell request: rings the keyboard's bell and tells the
    // clients that asked.
    void (*XkbHandleBell)(InputDevice* keyboard, int percent, Client* client);
    // ChangeKeyboardControl's LEDs: those in affect become values, where
    // the keyboard's indicators allow it.
    void (*XkbSetIndicators)(InputDevice* keyboard, CARD32 affect, CARD32 values, Client* client);
};

// The keyboard's modifier state as pointer events, crossings and passive
// grabs see it: the core key state, or the extension's grab state.
CARD16 KeyboardGrabState(InputDevice* keyboard);

extern XkbHooks xkbHooks;
