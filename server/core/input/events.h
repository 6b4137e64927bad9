// Event selection on windows and delivery of events to clients.
#pragma once

#include <array>

#include "core/dispatch/dispatch.h"

#include "core/input/xevent.h"
#include "core/window/window.h"

struct InputDevice;
struct Grab;

// Selection masks.
constexpr Mask NoEventMask = 0;
constexpr Mask KeyPressMask = 1u << 0;
constexpr Mask KeyReleaseMask = 1u << 1;
constexpr Mask ButtonPressMask = 1u << 2;
constexpr Mask ButtonReleaseMask = 1u << 3;
constexpr Mask EnterWindowMask = 1u << 4;
constexpr Mask LeaveWindowMask = 1u << 5;
constexpr Mask PointerMotionMask = 1u << 6;
constexpr Mask PointerMotionHintMask = 1u << 7;
constexpr Mask Button1MotionMask = 1u << 8;
constexpr Mask KeymapStateMask = 1u << 14;
constexpr Mask ExposureMask = 1u << 15;
constexpr Mask VisibilityChangeMask = 1u << 16;
constexpr Mask StructureNotifyMask = 1u << 17;
constexpr Mask ResizeRedirectMask = 1u << 18;
constexpr Mask SubstructureNotifyMask = 1u << 19;
constexpr Mask SubstructureRedirectMask = 1u << 20;
constexpr Mask FocusChangeMask = 1u << 21;
constexpr Mask PropertyChangeMask = 1u << 22;
constexpr Mask ColormapChangeMask = 1u << 23;
constexpr Mask OwnerGrabButtonMask = 1u << 24;
// Filter values: none needed (owner only), and a type nobody can select.
constexpr Mask NoEventFilter = 0;
constexpr Mask CantBeFiltered = 0x80000000;
constexpr Mask StructureAndSubMask = StructureNotifyMask | SubstructureNotifyMask;
constexpr Mask PropagateMask = 0x3F4F;
constexpr Mask AtMostOneClient = SubstructureRedirectMask | ResizeRedirectMask | ButtonPressMask;
// Extension event types have this bit in their type byte.
constexpr CARD8 ExtensionEventBit = 0x40;

// Another client's selection on a window.
struct OtherClients {
    OtherClients* next;
    XID resource; // RT_OTHERCLIENT; its value is the window
    Mask mask;
};

extern std::array<Mask, 128> filters;
extern Mask lastEventMask;
extern Mask DontPropagateMasks[8];
extern int DontPropagateRefCnts[8];

Mask GetNextEventMask();
void SetMaskForEvent(Mask mask, int event);
void SetCriticalEvent(int event);
bool IsCriticalEvent(int event);

int TryClientEvents(Client* client, xEvent* pEvents, int count, Mask mask, Mask filter, Grab* grab);
int DeliverEventsToWindow(Window* pWin, xEvent* pEvents, int count, Mask filter, Grab* grab,
                          int mskidx);
int MaybeDeliverEventsToClient(Window* pWin, xEvent* pEvents, int count, Mask filter,
                               Client* dontClient);
// Device events: fixed up for a window, delivered up the tree from a window
// (to stopAt at most), or to the keyboard focus.
void FixUpEventFromWindow(xEvent* xE, Window* pWin, XID child, Bool calcChild);
int DeliverDeviceEvents(Window* pWin, xEvent* xE, Grab* grab, Window* stopAt, InputDevice* dev,
                        int count);
void DeliverFocusedEvent(InputDevice* keybd, xEvent* xE, Window* window, int count);
void DeliverGrabbedEvent(xEvent* xE, InputDevice* thisDev, Bool deactivateGrab, int count);
void NoticeEventTime(xEvent* xE);

// Structure and other non-device events of the window code.
int DeliverEvents(Window* pWin, xEvent* xE, int count, Window* otherParent);

int EventSelectForWindow(Window* pWin, Client* client, Mask mask);
int EventSuppressForWindow(Window* pWin, Client* client, Mask mask, Bool* checkOptional);
Mask EventMaskForClient(Window* pWin, Client* client);
void RecalculateDeliverableEvents(Window* pWin);
void WriteEventsToClient(Client* pClient, int count, xEvent* events);
// Moves a device's focus off a window that dies or becomes unviewable, by
// its revert mode, with focus events.
void RevertFocusOfDyingWindow(InputDevice* dev, Window* pWin);
void DeleteWindowFromAnyEvents(Window* pWin, Bool freeResources);
void InitWindowEvents();
// Event state of a new generation.
void InitEvents();
// Puts the pointer on the first screen's root at start-up.
void DefineInitialRootWindow(Window* win);

// Where written events go until they join the client's output buffer: a
// hook that receives each batch after the event callbacks.  Null: dropped.
using EventWriterProc = void (*)(Client* client, int count, xEvent* events);
extern EventWriterProc eventWriter;
// Called with each event of a batch written to a client of the other byte
// order (swapped copy); tests replace it.  Null: written unswapped.
// The event swappers live with the other swap tables.
using EventSwapProc = EventSwapPtr;

// Data handed to EventCallback: every batch written to a client.
struct EventInfoRec {
    Client* client;
    xEvent* events;
    int count;
};
extern CallbackList* EventCallback;

// Data handed to DeviceEventCallback: each input event as the devices'
// processing takes it, before delivery.
struct DeviceEventInfoRec {
    xEvent* events;
    int count;
};
extern CallbackList* DeviceEventCallback;
void DeviceEventCallbacks(xEvent* events, int count);
