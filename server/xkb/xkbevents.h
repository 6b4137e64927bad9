// The extension's events to clients, the clients' selections of them, the
// bell, and the adjustment of core events' state fields per client.
#pragma once

#include "core/input/inputstr.h"
#include "xkb/xkbsrv.h"

struct Window;

// Event sub-types (the second byte of every extension event).
namespace XkbEventType {
enum : CARD8 {
    NewKeyboard = 0,
    Map = 1,
    State = 2,
    Controls = 3,
    IndicatorState = 4,
    IndicatorMap = 5,
    Names = 6,
    CompatMap = 7,
    Bell = 8,
    ActionMessage = 9,
    AccessX = 10,
    ExtensionDevice = 11,
    Count = 12,
};
} // namespace XkbEventType

// xkbFlags of a client: bit 15 once UseExtension succeeded.
constexpr CARD16 XkbClientUsedExtension = 0x8000;
constexpr CARD16 XkbPCF_DetectableAutoRepeat = 0x01;
constexpr CARD16 XkbPCF_GrabsUseXkbState = 0x02;
constexpr CARD16 XkbPCF_AutoResetControls = 0x04;
constexpr CARD16 XkbPCF_LookupStateWhenGrabbed = 0x08;
constexpr CARD16 XkbPCF_SendEventUsesXkbState = 0x10;
constexpr CARD16 XkbPCF_AllFlags = 0x1f;

// Minor opcode of PerClientFlags, the cause of an auto-reset.
constexpr CARD8 X_kbPerClientFlags = 21;

// Set at registration; 0 until then.
extern int XkbReqCode;
extern int XkbEventBase;

struct XkbStateNotify {
    KeyCode keycode;
    CARD8 eventType;
    CARD8 requestMajor;
    CARD8 requestMinor;
    CARD16 changed;
};

struct XkbActionMessage {
    KeyCode keycode;
    Bool press;
    Bool keyEventFollows;
    CARD8 message[6];
};

struct XkbNewKeyboardNotify {
    CARD8 deviceID, oldDeviceID;
    KeyCode minKeyCode, maxKeyCode, oldMinKeyCode, oldMaxKeyCode;
    CARD8 requestMajor, requestMinor;
    CARD16 changed;
};

struct XkbIndicatorNotify {
    CARD32 state;
    CARD32 changed;
};

struct XkbNamesNotify {
    CARD16 changed;
    CARD8 firstType, nTypes, firstLevelName, nLevelNames, nRadioGroups, nAliases;
    CARD8 changedGroupNames;
    CARD16 changedVirtualMods;
    CARD8 firstKey, nKeys;
    CARD32 changedIndicators;
};

struct XkbCompatMapNotify {
    CARD8 changedGroups;
    CARD16 firstSI, nSI, nTotalSI;
};

struct XkbAccessXNotify {
    KeyCode keycode;
    CARD16 detail;
    CARD16 slowKeysDelay;
    CARD16 debounceDelay;
};

struct XkbExtensionDeviceNotify {
    CARD16 reason;
    CARD16 ledClass, ledID;
    CARD32 ledsDefined, ledState;
    CARD8 firstBtn, nBtns;
    CARD16 supported, unsupported;
};

// ExtensionDeviceNotify reason bit of a request for a feature not served.
constexpr CARD16 XkbXI_UnsupportedFeatureMask = 0x8000;

void XkbSendNewKeyboardNotify(InputDevice* keyboard, XkbNewKeyboardNotify* ev);
void XkbSendMapNotify(InputDevice* keyboard, XkbMapNotify* ev);
void XkbSendStateNotify(InputDevice* keyboard, XkbStateNotify* ev);
void XkbSendControlsNotify(InputDevice* keyboard, XkbControlsNotify* ev);
void XkbSendIndicatorNotify(InputDevice* keyboard, CARD8 subtype, XkbIndicatorNotify* ev);
void XkbSendNamesNotify(InputDevice* keyboard, XkbNamesNotify* ev);
void XkbSendCompatMapNotify(InputDevice* keyboard, XkbCompatMapNotify* ev);
void XkbSendActionMessage(InputDevice* keyboard, XkbActionMessage* ev);
void XkbSendAccessXNotify(InputDevice* keyboard, XkbAccessXNotify* ev);
void XkbSendExtensionDeviceNotify(InputDevice* device, Client* cause, XkbExtensionDeviceNotify* ev);
void XkbSendNotification(InputDevice* keyboard, XkbChanges* changes, XkbEventCause* cause);
// Clients that never used the extension keep the core's view: they hear of
// changed key symbols and modifier map as from the core requests.
void XkbSendCoreMappingChanges(const XkbChanges* changes);

// TRUE when a ControlsNotify should go out; ev then holds its controls.
// The feedback's control procedure runs when anything changed or force.
Bool XkbComputeControlsNotify(InputDevice* keyboard, const XkbControls* old, const XkbControls* now,
                              XkbControlsNotify* ev, Bool forceCtrlProc = FALSE);

void XkbHandleBell(Bool force, Bool eventOnly, InputDevice* keyboard, CARD8 percent,
                   pointer control, CARD8 feedbackClass, Atom name, Window* window, Client* client);
// The core Bell request's entry (the core hook).
void XkbCoreBell(InputDevice* keyboard, int percent, Client* client);

// Adjusts events (count of them, in place) for the client; FALSE drops the
// batch.  lastRepeat: the batch is the release half of a server-split
// auto-repeat.
Bool XkbFilterEvents(Client* client, int count, xEvent* events, Bool lastRepeat);
// The core hook: copies the batch, then filters the copy.
Bool XkbFilterEventsCopy(Client* client, int count, const xEvent* events, xEvent* copy);

XkbInterest* XkbFindClientResource(InputDevice* device, Client* client);
XkbInterest* XkbAddClientResource(InputDevice* device, Client* client, XID id);
// Removes the record held for that resource and restores the controls it
// was to reset; 1 when there was one.
int XkbRemoveResourceClient(InputDevice* device, XID id);
