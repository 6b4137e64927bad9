// The keyboard: a monitor at the end of the console's chain copies every
// key packet into a queue the server thread drains after each wait; the
// key events, special combinations and lock keys; the console's keyboard
// services.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "base/protocol.h"
#include "core/input/devices.h"
#include "core/input/inputstr.h"
#include "core/screen/screen.h"
#include "hw/corvane/os2/os2console.h"
#include "hw/corvane/records/cvnRecords.h"
#include "os/os.h"
#include "platform/console/console.h"

// While this is nonzero, os2PostKbdEvent turns the lock keys into toggles itself and picks their
// repeats out.
extern Bool noXkbExtension;

namespace {

constexpr USHORT monBufferSize = 128;
UCHAR monIn[monBufferSize];
UCHAR monOut[monBufferSize];
// 0 until the monitor thread has made the queue; the readers test for that, since they can run
// before it.
HQUEUE hKbdQueue = 0;
// Lock keys held down at the moment, by the bits below. The console repeats a held key, and
// without this record each repeat of Caps Lock would toggle it again.
int lockkeys = 0;
// The console mode found by cvnKbdOn, which cvnKbdOff puts back.
USHORT OrigKbdState = 0;
USHORT OrigKbdInterim = 0;

constexpr int LockCaps = 1, LockNum = 2, LockScroll = 4, LockMode = 8;
constexpr KeySym XK_Caps_Lock = 0xFFE5;
constexpr KeySym XK_Num_Lock = 0xFF7F;
constexpr KeySym XK_Scroll_Lock = 0xFF14;
constexpr KeySym XK_Mode_Lock = 0x1008FF01;
constexpr CARD16 ShiftBit = 0x1, LockBit = 0x2, ControlBit = 0x4, Mod1Bit = 0x8, Mod3Bit = 0x20;
constexpr int Mod5Index = 7;

// Server codes of the E0 keys, by their scan code; 0: not a key.
constexpr auto e0Codes = [] {
    struct Table {
        CARD8 code[128] = {};
    } t;
    // Scan code first, server code second: E0 72 becomes 90. Codes not listed stay 0 and are
    // dropped by cvnKbdEvents.
    constexpr CARD8 pairs[][2] = {{28, 100}, {29, 101}, {53, 104}, {55, 103}, {56, 105},
                                  {70, 106}, {71, 89},  {72, 90},  {73, 91},  {75, 92},
                                  {76, 93},  {77, 94},  {79, 95},  {80, 96},  {81, 97},
                                  {82, 98},  {83, 99},  {91, 107}, {92, 108}, {93, 109}};
    for (const auto& p : pairs)
        t.code[p[0]] = p[1];
    return t;
}();

// Keypad 7 to Delete as the cursor keys they share, 74 and 78 kept.
constexpr CARD8 KeypadCursor(unsigned scan) {
    // Scan 72 takes entry 1, which is 90. The zeros at entries 3 and 7 are scans 74 and 78, and
    // tell the caller to keep the code it has.
    constexpr CARD8 cursor[] = {89, 90, 91, 0, 92, 93, 94, 0, 95, 96, 97, 98, 99};
    return scan >= 71 && scan <= 83 ? cursor[scan - 71] : 0;
}

void Fail(const char* message, APIRET rc) {
    os2Log(message, static_cast<int>(rc));
    DosMonClose(1);
    os2Exit(1);
}

// One bit per keycode: code 38 is bit 6 of byte 4. Codes from 256 up answer false before the array
// is touched.
bool IsDown(const KeyClass* k, unsigned code) {
    return code < 256 && (k->down[code >> 3] & (1u << (code & 7)));
}

void Enqueue(int type, unsigned code, CARD32 time) {
    xEvent event{};
    event.u.u.type = static_cast<CARD8>(type);
    event.u.u.detail = static_cast<CARD8>(code);
    event.u.keyButtonPointer.time = time;
    os2DisplayProcs().cvneqEnqueue(&event);
}

} // namespace

// Runs for the life of the process on its own thread. Each round reads one packet, queues its key
// for cvnKbdEvents and hands the packet on down the monitor chain; a failed registration, read or
// write ends the server.
void os2KbdMonitorThread(void*) {
    USHORT length = monBufferSize;
    // DosMonReg expects each buffer to begin with its own length as a 16-bit word.
    std::memcpy(monIn, &length, 2);
    std::memcpy(monOut, &length, 2);
    HMONITOR mon = 0;
    APIRET rc = DosMonOpen("KBD$", &mon);
    os2Log("cvn-OS/2: Opened kbd monitor, rc=%d\n", static_cast<int>(rc));
    rc = DosMonReg(mon, monIn, monOut, MONITOR_END, MONITOR_SESSION);
    os2Log("cvn-OS/2: Kbd monitor registered, rc=%d\n", static_cast<int>(rc));
    if (rc != NO_ERROR) {
        DosMonClose(mon);
        os2Exit(1);
        return;
    }
    char name[64];
    // The process id keeps the queue names of two running servers apart.
    std::snprintf(name, sizeof name, "\\QUEUES\\CVNKBD\\%d", static_cast<int>(getpid()));
    rc = DosCreateQueue(&hKbdQueue, QUE_FIFO, name);
    os2Log("cvn-OS/2: Kbd Queue created, rc=%d\n", static_cast<int>(rc));
    DosPurgeQueue(hKbdQueue);
    for (;;) {
        UCHAR packet[monPacketSize];
        // In and out: the room offered before the read, the bytes received after it. It is set
        // again each round because the last read changed it, and DosMonWrite passes on just that
        // many.
        USHORT count = monPacketSize;
        if ((rc = DosMonRead(monIn, DCWW_MON_WAIT, packet, &count)) != NO_ERROR)
            return Fail("DosMonRead returned bad RC! rc=%d\n", rc);
        USHORT monFlags = static_cast<USHORT>(packet[0] | packet[1] << 8);
        USHORT ddFlags = static_cast<USHORT>(packet[12] | packet[13] << 8);
        // The high byte is the scan code with the release flag on top; a packet whose scan code is
        // 0 carries no key to queue.
        if ((monFlags >> 8) & 0x7F) {
            // Both words travel in the element's request value with no data block, so there is
            // nothing to allocate or free. Monitor flags 0x4800 with driver flags 0x0080 give
            // 0x00804800.
            DosWriteQueue(hKbdQueue, static_cast<ULONG>(ddFlags) << 16 | monFlags, 0, nullptr, 0);
            os2InputArrived();
        }
        unsigned type = ddFlags & 0x1F;
        // These packet types go no further down the chain; their keys have been queued above all
        // the same.
        if (type >= 0x13 && type <= 0x16) continue;
        if ((rc = DosMonWrite(monOut, packet, count)) != NO_ERROR)
            return Fail("DosMonWrite returned bad RC! rc=%d\n", rc);
    }
}

// Reads the console's own keystrokes and throws them away, one at most every 100 ms. The handle is
// fetched anew each round, so a console opened or closed later is noticed; -1 means there is none.
void os2KbdBitBucketThread(void*) {
    for (;;) {
        long handle = cvnInfo.consoleHandle.value;
        if (handle == -1) {
            DosSleep(500);
            continue;
        }
        KBDKEYINFO key;
        KbdCharIn(&key, IO_NOWAIT, static_cast<HKBD>(handle));
        DosSleep(100);
    }
}

// Answers 0 when keys are waiting and 1 when none are. In the empty case the semaphore is reset,
// since one left posted would end the next wait at once.
int os2KbdQueueQuery() {
    ULONG count = 0;
    if (hKbdQueue && DosQueryQueue(hKbdQueue, &count) == NO_ERROR && count > 0) return 0;
    ULONG posts;
    if (hKbdSem) DosResetEventSem(hKbdSem, &posts);
    return 1;
}

// Reads until the queue is empty or fails, which is the one way out of the loop.
void cvnKbdEvents() {
    for (;;) {
        Os2RequestData request{};
        ULONG length = 0;
        void* data = nullptr;
        BYTE priority = 0;
        if (!hKbdQueue || DosReadQueue(hKbdQueue, &request, &length, &data, 0, DCWW_NOWAIT,
                                       &priority, hKbdSem) != NO_ERROR) {
            ULONG posts;
            if (hKbdSem) DosResetEventSem(hKbdSem, &posts);
            return;
        }
        ULONG value = request.ulData;
        // Bits 8 to 14 hold the scan code, bit 15 the release flag, and bits 16 up the driver
        // flags, so bit 23 marks an E0 key. From 0x00804800 come scan 72, then 90 by the E0 table,
        // and a press.
        unsigned scan = (value >> 8) & 0x7F;
        if (((value >> 16) & 0x3F) == 2) scan = 0;
        if (value & (1u << 23)) scan = e0Codes.code[scan];
        Bool down = (value & (1u << 15)) == 0;
        if (scan) os2PostKbdEvent(scan, down);
    }
}

// Takes a server code from 1 to 109 and queues the events it causes. The order matters: the keypad
// is translated first, special combinations are swallowed next, and the lock keys are settled
// last, so a swallowed key never changes a lock.
void os2PostKbdEvent(unsigned scan, Bool down) {
    InputDevice* keyboard = cvnInfo.kbdDevice;
    if (!keyboard || !keyboard->key || scan < 1 || scan > 109) return;
    KeyClass* k = keyboard->key;
    CARD16 state = k->state;
    bool shift = state & ShiftBit;

    // The keypad gives cursor keys when Num Lock and Shift are both on or both off. With both off,
    // scan 72 becomes 90; with Num Lock alone it stays 72.
    if (cvnInfo.serverNumLock && ((cvnInfo.numLock && shift) || (!cvnInfo.numLock && !shift)))
        if (CARD8 cursor = KeypadCursor(scan)) scan = cursor;

    bool control = state & ControlBit;
    // Scan 14 is swallowed here even when dontZap is set. Scans 74 and 78 are swallowed only while
    // zooming is allowed, and act on the press alone; otherwise they go on as plain keys.
    if (control && (state & (Mod1Bit | Mod3Bit))) {
        if (scan == 14) {
            if (!cvnInfo.dontZap) GiveUp(0);
            return;
        }
        if ((scan == 74 || scan == 78) && !cvnInfo.dontZoom) {
            if (down)
                os2DisplayProcs().cvnZoomViewport(screenInfo.screens[cvnInfo.currentScreen],
                                                  scan == 74 ? -1 : 1);
            return;
        }
    }
    if (scan == 1 && (control || (state & (Mod1Bit | Mod3Bit)) == (Mod1Bit | Mod3Bit))) return;

    unsigned keycode = scan + 8;
    const KeySyms& syms = k->curKeySyms;
    const KeySym* row = nullptr;
    // The map holds mapWidth symbols per keycode, starting at minKeyCode: with a minimum of 8 and
    // a width of 4, keycode 10 starts at entry 8. A keycode outside the map gets zero symbols,
    // which match no lock key.
    if (keycode >= syms.minKeyCode && keycode <= syms.maxKeyCode && syms.map && syms.mapWidth > 0)
        row = syms.map + static_cast<std::size_t>(keycode - syms.minKeyCode) * syms.mapWidth;
    KeySym first = row ? row[0] : 0;
    KeySym second = row && syms.mapWidth > 1 ? row[1] : 0;
    KeySym third = row && syms.mapWidth > 2 ? row[2] : 0;
    // For a lock key this tells whether the lock is on, because its physical release is not passed
    // on.
    bool wasDown = IsDown(k, keycode);
    bool leds = false;
    unsigned mod5 = 0;

    if (noXkbExtension) {
        int bit = first == XK_Caps_Lock     ? LockCaps
                  : first == XK_Num_Lock    ? LockNum
                  : first == XK_Scroll_Lock ? LockScroll
                                            : 0;
        if (down) {
            if (bit) {
                // A repeat of a lock key still held: dropping it keeps the toggle below to one
                // change per physical press.
                if (lockkeys & bit) return;
                lockkeys |= bit;
            }
            if (second == XK_Mode_Lock) {
                if (lockkeys & LockMode) return;
                lockkeys |= LockMode;
            }
        } else {
            lockkeys &= ~bit;
            if (second == XK_Mode_Lock) lockkeys &= ~LockMode;
        }

        CARD8 mods = k->modifierMap[keycode];
        bool capsKey = mods & LockBit;
        bool lockKey =
            capsKey || first == XK_Scroll_Lock || first == XK_Num_Lock || second == XK_Mode_Lock;
        // The first press is sent as a press and its release dropped; the second press is sent as
        // the release, whose own release is dropped too. So Caps Lock pressed and let go twice
        // gives one KeyPress with capsLock on, then one KeyRelease with it off.
        if (lockKey) {
            if (!down) return;
            Bool on = TRUE;
            if (wasDown) {
                down = FALSE;
                on = FALSE;
            }
            if (capsKey) cvnInfo.capsLock = on;
            if (first == XK_Num_Lock) cvnInfo.numLock = on;
            if (first == XK_Scroll_Lock) cvnInfo.scrollLock = on;
            if (second == XK_Mode_Lock) cvnInfo.modeSwitchLock = on;
            leds = true;
        } else if (down && wasDown && (cvnInfo.autoRepeat != 1 || mods)) {
            return;
        }

        if ((scan < 71 || scan > 83) && cvnInfo.kbdType == 1 && (state & Mod1Bit) && third &&
            k->modifierKeyMap && k->maxKeysPerModifier)
            mod5 = k->modifierKeyMap[Mod5Index * k->maxKeysPerModifier];
    } else if (down && wasDown && cvnInfo.autoRepeat != 1) {
        // The console's typematic cannot be switched off: while auto-repeat
        // is off (by a client, or for the extension's own software repeat)
        // its repeats go no further.
        return;
    }

    CARD32 time = GetTimeInMillis();
    cvnInfo.lastEventTime = time;
    // Mod5 has to be down before the key and up after it for the key to be read with that
    // modifier; all the events share one time.
    if (mod5) Enqueue(KeyPress, mod5, time);
    Enqueue(down ? KeyPress : KeyRelease, keycode, time);
    if (mod5) Enqueue(KeyRelease, mod5, time);
    if (leds) os2DisplayProcs().cvnKbdLeds();
}

void cvnSoundKbdBell(int, int pitch, int duration) {
    DosBeep(static_cast<ULONG>(pitch), static_cast<ULONG>(duration));
}

// The status is read first so that shift bits outside 0x70 survive: state 0x23 with leds 0x40
// becomes 0x43. If the read fails nothing is written.
void cvnSetKbdLeds(int leds) {
    KBDINFO info{};
    info.length = sizeof info;
    HKBD hkbd = static_cast<HKBD>(cvnInfo.consoleHandle.value.load());
    if (KbdGetStatus(&info, hkbd) != NO_ERROR) return;
    info.mask = 0x10;
    info.shiftState = static_cast<USHORT>((info.shiftState & ~0x70) | (leds & 0x70));
    KbdSetStatus(&info, hkbd);
}

// A failed query also answers 0, the same as all lights off.
int cvnGetKbdLeds() {
    KBDINFO info{};
    info.length = sizeof info;
    if (KbdGetStatus(&info, static_cast<HKBD>(cvnInfo.consoleHandle.value.load())) != NO_ERROR)
        return 0;
    return info.shiftState & 0x70;
}

// Saves the console's mode before changing it, so it must run before cvnKbdOff. A second call
// without cvnKbdOff between would save the changed mode as the original. The answer is -1 whatever
// the console says.
int cvnKbdOn() {
    KBDINFO info{};
    info.length = sizeof info;
    HKBD hkbd = static_cast<HKBD>(cvnInfo.consoleHandle.value.load());
    KbdGetStatus(&info, hkbd);
    OrigKbdState = info.mask;
    OrigKbdInterim = info.interim;
    info.mask = static_cast<USHORT>((info.mask & ~0x09) | 0x136);
    info.interim = static_cast<USHORT>(info.interim & ~0x20);
    KbdSetStatus(&info, hkbd);
    return -1;
}

int cvnKbdOff() {
    KBDINFO info{};
    info.length = sizeof info;
    info.mask = OrigKbdState;
    info.interim = OrigKbdInterim;
    KbdSetStatus(&info, static_cast<HKBD>(cvnInfo.consoleHandle.value.load()));
    return -1;
}

void cvnKbdInit() {}

namespace {
// -1 until a rate has been set.
std::atomic<int> kbdRepeatByte{-1};
} // namespace

// The system keeps the typematic rate itself: the byte is only kept, for
// the console's state to show.
void cvnSetKbdRepeat(char rate) {
    // The cast keeps the byte within 0 to 255; where char is signed, a rate of 0xFF would
    // otherwise become -1 and look unset.
    kbdRepeatByte = static_cast<unsigned char>(rate);
}

int os2KbdRepeatByte() {
    return kbdRepeatByte;
}
