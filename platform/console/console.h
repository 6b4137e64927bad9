// Stand-in for the OS/2 keyboard and video subsystems of the one console
// session the server runs in.  Return codes are OS/2's numbers: 0 success,
// otherwise one of the ERROR_ codes below.  Test hooks, the console profile,
// failure injection, observation and the control socket are in
// consolehooks.h; the server's own code calls only this header, but for the
// display layer, which starts the control socket.
#pragma once

#include <cstdint>

#include "platform/os2/os2.h"

using USHORT = std::uint16_t;
using UCHAR = std::uint8_t;
using SHORT = std::int16_t;
using HKBD = USHORT;
using HVIO = USHORT;

constexpr APIRET ERROR_VIO_MODE = 355;
constexpr APIRET ERROR_VIO_INVALID_HANDLE = 436;
constexpr APIRET ERROR_VIO_INVALID_PARMS = 421;
constexpr APIRET ERROR_VIO_UNLOCK = 430;
constexpr APIRET ERROR_VIO_INVALID_LENGTH = 438;
constexpr APIRET ERROR_KBD_INVALID_HANDLE = 439;
constexpr APIRET ERROR_KBD_NO_MORE_HANDLE = 440;
constexpr APIRET ERROR_KBD_CANNOT_CREATE_KCB = 441;
constexpr APIRET ERROR_KBD_FOCUS_REQUIRED = 445;
constexpr APIRET ERROR_KBD_FOCUS_ALREADY_ACTIVE = 447;
constexpr APIRET ERROR_KBD_INVALID_LENGTH = 376;
constexpr APIRET ERROR_KBD_INVALID_CODEPAGE = 448;
constexpr APIRET ERROR_KBD_PARAMETER = 373;
constexpr APIRET ERROR_MON_INVALID_PARMS = 379;
constexpr APIRET ERROR_MON_INVALID_DEVICE = 380;
constexpr APIRET ERROR_MON_INVALID_HANDLE = 381;
constexpr APIRET ERROR_MON_BUFFER_TOO_SMALL = 382;
constexpr APIRET ERROR_MOUSE_NO_DEVICE = 385;
constexpr APIRET ERROR_MOUSE_INV_HANDLE = 386;
constexpr APIRET ERROR_MOUSE_INV_PARMS = 387;

// ---- Keyboard ------------------------------------------------------------
// Handle 0 is the default keyboard; KbdOpen makes logical keyboards of their
// own.  One handle at a time holds the console's focus.
constexpr USHORT IO_WAIT = 0;
constexpr USHORT IO_NOWAIT = 1;

// Takes the focus for hkbd; with IO_WAIT it waits while another handle
// holds it, with IO_NOWAIT that answers ERROR_KBD_FOCUS_ALREADY_ACTIVE.
APIRET KbdGetFocus(USHORT wait, HKBD hkbd);
// ERROR_KBD_FOCUS_REQUIRED when hkbd does not hold the focus.
APIRET KbdFreeFocus(HKBD hkbd);
APIRET KbdOpen(HKBD* hkbd);
// Closing a logical keyboard frees the focus it holds.
APIRET KbdClose(HKBD hkbd);
// reserved must be 0; code page 0 is the console's resident one.
APIRET KbdSetCp(USHORT reserved, USHORT codePage, HKBD hkbd);

// The keyboard's hardware id; length is set by the caller to the size it
// has room for (at least 4) and answered as the size filled.
struct KBDHWID {
    USHORT length;
    USHORT id;
    USHORT reserved1;
    USHORT reserved2;
};
static_assert(sizeof(KBDHWID) == 8);
APIRET KbdGetHWID(KBDHWID* hwid, HKBD hkbd);

// The keyboard's status; length is sizeof(KBDINFO).  In the shift state
// 0x10 is Scroll Lock, 0x20 Num Lock, 0x40 Caps Lock (the LEDs).
struct KBDINFO {
    USHORT length;
    USHORT mask;
    USHORT turnAround;
    USHORT interim;
    USHORT shiftState;
};
static_assert(sizeof(KBDINFO) == 10);
// KbdSetStatus: the mask's 0x10 says the shift state is to be set.
APIRET KbdGetStatus(KBDINFO* info, HKBD hkbd);
APIRET KbdSetStatus(KBDINFO* info, HKBD hkbd);

#pragma pack(push, 1)
struct KBDKEYINFO {
    UCHAR charCode;
    UCHAR scanCode;
    UCHAR status;
    UCHAR nlsShift;
    USHORT shiftState;
    ULONG time;
};
#pragma pack(pop)
static_assert(sizeof(KBDKEYINFO) == 10);
// Only IO_NOWAIT: the characters the session built from the keys, status
// 0 when there is none.
APIRET KbdCharIn(KBDKEYINFO* key, USHORT wait, HKBD hkbd);

// ---- Keyboard monitor ----------------------------------------------------
// The monitor chain of the device "KBD$".  A packet is 14 bytes: monitor
// flag word (high byte the raw scan code, bit 7 release), the key record,
// the device-driver flag word (low 6 bits key type, 0x80 E0 prefix).
using HMONITOR = USHORT;
constexpr USHORT MONITOR_END = 2;
constexpr USHORT MONITOR_SESSION = 0xFFFF; // the current session
constexpr USHORT DCWW_MON_WAIT = 0;
constexpr USHORT monPacketSize = 14;
APIRET DosMonOpen(const char* device, HMONITOR* handle);
APIRET DosMonClose(HMONITOR handle);
// in and out are the monitor's buffers, their first word their length (at
// least 64); a later registration takes the chain over.  The reads of a
// monitor no longer registered never return.
APIRET DosMonReg(HMONITOR handle, UCHAR* in, UCHAR* out, USHORT position, USHORT index);
// Waits for the next packet; *count holds the room and is answered as 14.
APIRET DosMonRead(UCHAR* in, USHORT wait, UCHAR* packet, USHORT* count);
// Passes a packet on down the chain.
APIRET DosMonWrite(UCHAR* out, UCHAR* packet, USHORT count);

// ---- Mouse ---------------------------------------------------------------
using HMOU = USHORT;
#pragma pack(push, 1)
struct MOUEVENTINFO {
    USHORT state; // 0x02/0x04 button 1, 0x08/0x10 button 2, 0x20/0x40 button 3
    ULONG time;
    SHORT row;
    SHORT col;
};
#pragma pack(pop)
static_assert(sizeof(MOUEVENTINFO) == 10);
constexpr USHORT MOU_NOWAIT = 0;
constexpr USHORT MOU_WAIT = 1;
// driver must be null (the default mouse).
APIRET MouOpen(const char* driver, HMOU* hmou);
APIRET MouFlushQue(HMOU hmou);
APIRET MouGetNumButtons(USHORT* buttons, HMOU hmou);
APIRET MouSetDevStatus(USHORT* status, HMOU hmou);
// While the mask is 0 the mouse's events are dropped.
APIRET MouSetEventMask(USHORT* mask, HMOU hmou);
// *wait MOU_WAIT blocks until an event comes.
APIRET MouReadEventQue(MOUEVENTINFO* event, USHORT* wait, HMOU hmou);

// ---- Video ---------------------------------------------------------------
// A video mode; length is set by the caller (at least 3) and only that many
// bytes are read or written.
#pragma pack(push, 1)
struct VIOMODEINFO {
    USHORT length;
    UCHAR type;   // bit 0 not monochrome, bit 1 graphics
    UCHAR colour; // bits of colour: 4 gives 16 colours
    USHORT columns;
    USHORT rows;
    USHORT hres;
    USHORT vres;
    UCHAR format;
    UCHAR attributes;
    ULONG buffer;
    ULONG bufferLength;
    ULONG fullLength;
    ULONG partialLength;
    ULONG extended;
};
#pragma pack(pop)
static_assert(sizeof(VIOMODEINFO) == 34);
constexpr UCHAR VGMT_OTHER = 0x01;
constexpr UCHAR VGMT_GRAPHICS = 0x02;

// hvio must be 0 (the session's own video).
APIRET VioGetMode(VIOMODEINFO* mode, HVIO hvio);
// ERROR_VIO_MODE for a mode the console has not got.
APIRET VioSetMode(VIOMODEINFO* mode, HVIO hvio);
// Gives the session's video back to the base subsystem.
APIRET VioDeRegister();

// ---- Session switching ----------------------------------------------------
// The server's session is in front at start; the user switching to another
// session and back, and hard-error popups over it, are announced through
// the two waits below.  Each wait blocks until the console has something
// for it.
constexpr USHORT VSRWI_SAVEANDREDRAW = 0;
constexpr USHORT VSRWI_REDRAW = 1;
constexpr USHORT VSRWN_SAVE = 0;
constexpr USHORT VSRWN_REDRAW = 1;
// The next save (the screen is about to go to another session) or redraw
// (it came back) in *notify; VSRWI_REDRAW skips the saves.  The first
// notification of a session is the redraw of its own start.
APIRET VioSavRedrawWait(USHORT kind, USHORT* notify, HVIO hvio);
constexpr USHORT VMWR_POPUP = 0;
constexpr USHORT VMWN_POPUP = 0;
// Answers VMWN_POPUP in *notify once a popup has covered the screen and
// gone: the session must restore its video mode.
APIRET VioModeWait(USHORT kind, USHORT* notify, HVIO hvio);
constexpr USHORT LOCKIO_NOWAIT = 0;
constexpr UCHAR LOCK_SUCCESS = 0;
constexpr UCHAR LOCK_FAIL = 1;
// Only LOCKIO_NOWAIT: *status LOCK_SUCCESS while the session is in front
// and the lock was free, else LOCK_FAIL.
APIRET VioScrLock(USHORT wait, UCHAR* status, HVIO hvio);
// ERROR_VIO_UNLOCK when the lock is not held.
APIRET VioScrUnLock(HVIO hvio);
