// The console's input side: the keyboard's monitor chain, its status and
// character buffer, and the mouse.
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <strings.h>

#include "platform/console/consolehooks.h"

namespace {

// Queues injected key packets and mouse events and serves them through the Kbd, DosMon and Mou
// calls. All state sits in one Input behind one lock, with one condition variable that key and
// mouse readers share. consoleKey and consoleMouse feed the queues while the server's session is
// in front; DosMonRead and MouReadEventQue drain them. A monitor goes through DosMonOpen,
// DosMonReg, then DosMonRead and DosMonWrite, while mouse events need MouOpen and a nonzero event
// mask first. The API calls ask consoleCallFault before anything else and reach consoleCallDone
// only on success, after input.lock is released.
constexpr USHORT minMonitorBuffer = 64;
constexpr std::size_t maxPending = 256; // a reader that never reads loses the oldest
constexpr HMONITOR monitorHandle = 1;
constexpr HMOU mouseHandle = 1;

struct Packet {
    UCHAR bytes[monPacketSize];
};

struct Input {
    std::mutex lock;
    std::condition_variable arrived;
    unsigned wakeups = 0; // consoleWakeReaders calls, ending every wait
    // The buffer address alone can't identify a registration, since the same buffer may be
    // registered again. A reader compares this count with the one it saw on entry.
    unsigned resets = 0;  // a reset or a later registration forgets a monitor
    bool monitorOpen = false;
    // Borrowed from the caller. DosMonReg reads their length words; afterwards only the addresses
    // are compared, and packets travel through keys instead.
    UCHAR* monIn = nullptr; // the registered buffers
    UCHAR* monOut = nullptr;
    std::deque<Packet> keys;
    // Counts packets that got past the monitor stage: at once when no monitor is registered,
    // otherwise when the monitor writes them back. A packet the monitor swallows is not counted.
    int passed = 0;
    KBDINFO status{sizeof(KBDINFO), 0, 0, 0, 0};
    bool mouseOpen = false;
    int buttons = 3;
    USHORT eventMask = 0;
    USHORT devStatus = 0;
    std::deque<MOUEVENTINFO> motion;
};
// Never destroyed: a reader may wait while the process exits.
Input& input = *new Input;

// The caller holds input.lock. With 256 items queued, the next push drops the oldest, so the queue
// stays at 256. All waiters are notified because key and mouse readers share the condition
// variable, and waking just one might pick the wrong kind.
void Push(auto& queue, const auto& item) {
    if (queue.size() >= maxPending) queue.pop_front();
    queue.push_back(item);
    input.arrived.notify_all();
}

// Bit 7 of byte 1 marks a release, while byte 3 keeps the plain scan code: releasing 0x48 gives
// 0xC8 and 0x48. The flags are stored low byte first whatever the host's byte order.
Packet Build(UCHAR raw, bool release, USHORT ddFlags) {
    Packet p{};
    p.bytes[1] = static_cast<UCHAR>(raw | (release ? 0x80 : 0));
    p.bytes[3] = raw; // the key record's scan code
    p.bytes[12] = static_cast<UCHAR>(ddFlags & 0xFF);
    p.bytes[13] = static_cast<UCHAR>(ddFlags >> 8);
    return p;
}

// Waits (input.lock held) until pred or a wakeup; false on the wakeup.
template <typename Pred> bool Wait(std::unique_lock<std::mutex>& held, Pred pred) {
    // Taken on entry, so wakeups from before this wait don't end it. If data and a wakeup are both
    // there, pred decides and the result is true.
    unsigned wakeups = input.wakeups;
    input.arrived.wait(held, [&] { return pred() || input.wakeups != wakeups; });
    return pred();
}

bool KeyboardValid(HKBD hkbd) {
    // Logical keyboards are the console's; a handle that was never opened
    // is caught by the calls that check it there.
    return hkbd < 16;
}

} // namespace

// Clears everything except the open monitor handle and the wakeup count. It doesn't notify: a
// waiting reader notices the new resets value when something next wakes it.
void consoleResetInput() {
    std::lock_guard<std::mutex> held(input.lock);
    input.resets++;
    // Monitor handles stay open: a thread may be between open and
    // registration.
    input.monIn = input.monOut = nullptr;
    input.keys.clear();
    input.passed = 0;
    input.status = KBDINFO{sizeof(KBDINFO), 0, 0, 0, 0};
    input.mouseOpen = false;
    input.buttons = 3;
    input.eventMask = 0;
    input.devStatus = 0;
    input.motion.clear();
}

void consoleSetButtons(int buttons) {
    std::lock_guard<std::mutex> held(input.lock);
    input.buttons = buttons;
}

void consoleInputState(ConsoleState& s) {
    std::lock_guard<std::mutex> held(input.lock);
    s.monitor = input.monIn != nullptr;
    s.passed = input.passed;
    // Keeps bits 4 to 6 of the shift state, so 0x21 is reported as 0x20.
    s.leds = input.status.shiftState & 0x70;
    s.eventMask = input.eventMask;
    s.mouseStatus = input.devStatus;
}

void consoleKey(int scan, bool down, bool e0, int type) {
    // Another session in front has the keyboard.
    if (!consoleServerInFront()) return;
    // Taken only after consoleServerInFront has returned, so the session's lock and this one are
    // not held together.
    std::lock_guard<std::mutex> held(input.lock);
    UCHAR raw = static_cast<UCHAR>(scan & 0x7F);
    USHORT flags = static_cast<USHORT>((type & 0x3F) | (e0 ? 0x80 : 0));
    // Read once under the lock, so a prefix packet and its key take the same route.
    bool registered = input.monIn != nullptr;
    auto deliver = [&](const Packet& p) {
        if (registered)
            Push(input.keys, p);
        else
            input.passed++;
    };
    // The prefix goes first and under the same lock hold, so no other key can come between the
    // two. Such a key fills two queue entries, or adds two to passed.
    if (e0) deliver(Build(0x60, !down, 2)); // the prefix byte 0xE0 as its own packet
    deliver(Build(raw, !down, flags));
}

void consoleMouse(int dx, int dy, int state) {
    if (!consoleServerInFront()) return;
    std::lock_guard<std::mutex> held(input.lock);
    // The mask only turns events on or off here; its single bits are not compared with the event's
    // state.
    if (!input.mouseOpen || input.eventMask == 0) return;
    MOUEVENTINFO e{};
    e.state = static_cast<USHORT>(state & 0x7F);
    // Column and row carry the movement as given, not a position. Fields not set here stay zero
    // from the initializer.
    e.col = static_cast<SHORT>(dx);
    e.row = static_cast<SHORT>(dy);
    Push(input.motion, e);
}

void consoleWakeReaders() {
    std::lock_guard<std::mutex> held(input.lock);
    // A counter rather than a flag: it ends the waits already begun, and a wait that starts later
    // blocks as usual with nothing to clear.
    input.wakeups++;
    input.arrived.notify_all();
}

// Only the no-wait form is accepted, and success yields an all-zero record, which is how the
// caller sees that no key was there.
APIRET KbdCharIn(KBDKEYINFO* key, USHORT wait, HKBD hkbd) {
    if (APIRET rc = consoleCallFault(ConsoleCall::KbdCharIn)) return rc;
    if (!key || wait != IO_NOWAIT) return ERROR_KBD_PARAMETER;
    if (!KeyboardValid(hkbd)) return ERROR_KBD_INVALID_HANDLE;
    // The session builds no characters of its own here: nothing waits.
    std::memset(key, 0, sizeof *key);
    consoleCallDone(ConsoleCall::KbdCharIn);
    return NO_ERROR;
}

APIRET KbdGetStatus(KBDINFO* info, HKBD hkbd) {
    if (APIRET rc = consoleCallFault(ConsoleCall::KbdGetStatus)) return rc;
    // The caller sets length before the call; a larger value passes too, and is replaced by
    // sizeof(KBDINFO) in the copy.
    if (!info || info->length < sizeof(KBDINFO)) return ERROR_KBD_INVALID_LENGTH;
    if (!KeyboardValid(hkbd)) return ERROR_KBD_INVALID_HANDLE;
    {
        std::lock_guard<std::mutex> held(input.lock);
        *info = input.status;
    }
    consoleCallDone(ConsoleCall::KbdGetStatus);
    return NO_ERROR;
}

APIRET KbdSetStatus(KBDINFO* info, HKBD hkbd) {
    if (APIRET rc = consoleCallFault(ConsoleCall::KbdSetStatus)) return rc;
    if (!info || info->length < sizeof(KBDINFO)) return ERROR_KBD_INVALID_LENGTH;
    if (!KeyboardValid(hkbd)) return ERROR_KBD_INVALID_HANDLE;
    {
        std::lock_guard<std::mutex> held(input.lock);
        // The mask says what is set: 0x10 the shift state, 0x20 the interim
        // flags; the rest of it is the mode and is kept as given.
        USHORT shift = input.status.shiftState, interim = input.status.interim;
        // With mask 0x10, for example, the shift state is taken from the caller and the interim
        // flags keep their old value. Both were saved above because the whole record is
        // overwritten next.
        if (info->mask & 0x10) shift = info->shiftState;
        if (info->mask & 0x20) interim = info->interim;
        input.status = *info;
        // The caller's length may be larger than the structure, so the stored one is set back to
        // the true size.
        input.status.length = sizeof(KBDINFO);
        input.status.shiftState = shift;
        input.status.interim = interim;
    }
    consoleCallDone(ConsoleCall::KbdSetStatus);
    return NO_ERROR;
}

APIRET DosMonOpen(const char* device, HMONITOR* handle) {
    if (APIRET rc = consoleCallFault(ConsoleCall::DosMonOpen)) return rc;
    if (!device || !handle) return ERROR_MON_INVALID_PARMS;
    // The device name is matched without regard to case. Opening again returns the same handle and
    // keeps no count, so a single DosMonClose ends it for every holder.
    if (strcasecmp(device, "KBD$") != 0) return ERROR_MON_INVALID_DEVICE;
    {
        std::lock_guard<std::mutex> held(input.lock);
        input.monitorOpen = true;
    }
    *handle = monitorHandle;
    consoleCallDone(ConsoleCall::DosMonOpen);
    return NO_ERROR;
}

APIRET DosMonClose(HMONITOR handle) {
    if (APIRET rc = consoleCallFault(ConsoleCall::DosMonClose)) return rc;
    {
        std::lock_guard<std::mutex> held(input.lock);
        if (handle != monitorHandle || !input.monitorOpen) return ERROR_MON_INVALID_HANDLE;
        input.monitorOpen = false;
        input.monIn = input.monOut = nullptr;
        input.keys.clear();
        // Wakes a reader blocked in DosMonRead; its buffer no longer equals monIn, so it finds its
        // registration gone.
        input.arrived.notify_all();
    }
    consoleCallDone(ConsoleCall::DosMonClose);
    return NO_ERROR;
}

APIRET DosMonReg(HMONITOR handle, UCHAR* in, UCHAR* out, USHORT position, USHORT index) {
    if (APIRET rc = consoleCallFault(ConsoleCall::DosMonReg)) return rc;
    if (!in || !out || in == out || position > 2 || index != MONITOR_SESSION)
        return ERROR_MON_INVALID_PARMS;
    USHORT inLength, outLength;
    // Each buffer starts with its own length in two bytes. They are copied out because a byte
    // buffer need not be aligned for a USHORT.
    std::memcpy(&inLength, in, 2);
    std::memcpy(&outLength, out, 2);
    if (inLength < minMonitorBuffer || outLength < minMonitorBuffer)
        return ERROR_MON_BUFFER_TOO_SMALL;
    {
        std::lock_guard<std::mutex> held(input.lock);
        if (handle != monitorHandle || !input.monitorOpen) return ERROR_MON_INVALID_HANDLE;
        // One monitor at a time: a later one takes the chain over.
        input.resets++;
        input.monIn = in;
        input.monOut = out;
    }
    consoleCallDone(ConsoleCall::DosMonReg);
    return NO_ERROR;
}

APIRET DosMonRead(UCHAR* in, USHORT wait, UCHAR* packet, USHORT* count) {
    if (APIRET rc = consoleCallFault(ConsoleCall::DosMonRead)) return rc;
    if (!in || !packet || !count || wait != DCWW_MON_WAIT) return ERROR_MON_INVALID_PARMS;
    // count is both input and output: the room in packet on entry, the packet's size on success.
    if (*count < monPacketSize) return ERROR_MON_BUFFER_TOO_SMALL;
    {
        std::unique_lock<std::mutex> held(input.lock);
        // A monitor whose registration is gone (closed, reset, taken over)
        // hears nothing more.
        const unsigned resets = input.resets;
        auto gone = [&] { return in != input.monIn || resets != input.resets; };
        // The registration is checked before waiting and again afterwards. The second check
        // matters when a key and a takeover arrive together: the key then stays queued for the new
        // monitor.
        if (gone() || !Wait(held, [&] { return !input.keys.empty() || gone(); }) || gone()) {
            // The predicate is constantly false, so a thread that gets here stays blocked, with
            // input.lock released for the others.
            input.arrived.wait(held, [] { return false; });
            return ERROR_MON_INVALID_HANDLE;
        }
        std::memcpy(packet, input.keys.front().bytes, monPacketSize);
        input.keys.pop_front();
    }
    *count = monPacketSize;
    consoleCallDone(ConsoleCall::DosMonRead);
    return NO_ERROR;
}

APIRET DosMonWrite(UCHAR* out, UCHAR* packet, USHORT count) {
    if (APIRET rc = consoleCallFault(ConsoleCall::DosMonWrite)) return rc;
    if (!out || !packet || count != monPacketSize) return ERROR_MON_INVALID_PARMS;
    {
        std::lock_guard<std::mutex> held(input.lock);
        // Only the output buffer of the current registration is accepted. The packet's contents
        // are not looked at; the write just counts it as passed.
        if (out != input.monOut) return ERROR_MON_INVALID_HANDLE;
        input.passed++;
    }
    consoleCallDone(ConsoleCall::DosMonWrite);
    return NO_ERROR;
}

APIRET MouOpen(const char* driver, HMOU* hmou) {
    if (APIRET rc = consoleCallFault(ConsoleCall::MouOpen)) return rc;
    // A driver name is refused: the caller must pass null.
    if (driver || !hmou) return ERROR_MOUSE_INV_PARMS;
    {
        std::lock_guard<std::mutex> held(input.lock);
        input.mouseOpen = true;
    }
    *hmou = mouseHandle;
    consoleCallDone(ConsoleCall::MouOpen);
    return NO_ERROR;
}

namespace {

// The fault, then the handle (input.lock not held).
APIRET MouseCall(ConsoleCall call, HMOU hmou) {
    // The lock is released again on return, because callers take it themselves and std::mutex
    // can't be locked twice by one thread. They test their pointers afterwards, so a bad handle is
    // reported before a bad pointer.
    if (APIRET rc = consoleCallFault(call)) return rc;
    std::lock_guard<std::mutex> held(input.lock);
    return hmou == mouseHandle && input.mouseOpen ? NO_ERROR : ERROR_MOUSE_INV_HANDLE;
}

} // namespace

APIRET MouFlushQue(HMOU hmou) {
    if (APIRET rc = MouseCall(ConsoleCall::MouFlushQue, hmou)) return rc;
    {
        std::lock_guard<std::mutex> held(input.lock);
        input.motion.clear();
    }
    consoleCallDone(ConsoleCall::MouFlushQue);
    return NO_ERROR;
}

APIRET MouGetNumButtons(USHORT* buttons, HMOU hmou) {
    if (APIRET rc = MouseCall(ConsoleCall::MouGetNumButtons, hmou)) return rc;
    if (!buttons) return ERROR_MOUSE_INV_PARMS;
    {
        std::lock_guard<std::mutex> held(input.lock);
        *buttons = static_cast<USHORT>(input.buttons);
    }
    consoleCallDone(ConsoleCall::MouGetNumButtons);
    return NO_ERROR;
}

APIRET MouSetDevStatus(USHORT* status, HMOU hmou) {
    if (APIRET rc = MouseCall(ConsoleCall::MouSetDevStatus, hmou)) return rc;
    if (!status) return ERROR_MOUSE_INV_PARMS;
    {
        std::lock_guard<std::mutex> held(input.lock);
        input.devStatus = *status;
    }
    consoleCallDone(ConsoleCall::MouSetDevStatus);
    return NO_ERROR;
}

APIRET MouSetEventMask(USHORT* mask, HMOU hmou) {
    if (APIRET rc = MouseCall(ConsoleCall::MouSetEventMask, hmou)) return rc;
    if (!mask) return ERROR_MOUSE_INV_PARMS;
    {
        std::lock_guard<std::mutex> held(input.lock);
        input.eventMask = *mask;
    }
    consoleCallDone(ConsoleCall::MouSetEventMask);
    return NO_ERROR;
}

APIRET MouReadEventQue(MOUEVENTINFO* event, USHORT* wait, HMOU hmou) {
    if (APIRET rc = MouseCall(ConsoleCall::MouReadEventQue, hmou)) return rc;
    if (!event || !wait || (*wait != MOU_WAIT && *wait != MOU_NOWAIT)) return ERROR_MOUSE_INV_PARMS;
    {
        std::unique_lock<std::mutex> held(input.lock);
        if (*wait == MOU_WAIT) {
            // False means consoleWakeReaders ended the wait with no event queued. When it is true
            // the lock is still held, so the queue can't have emptied since.
            if (!Wait(held, [] { return !input.motion.empty(); })) return ERROR_MOUSE_NO_DEVICE;
        }
        // Reached only in the no-wait form. An empty queue is still a success, told apart by the
        // zeroed event.
        if (input.motion.empty()) {
            std::memset(event, 0, sizeof *event);
        } else {
            *event = input.motion.front();
            input.motion.pop_front();
        }
    }
    consoleCallDone(ConsoleCall::MouReadEventQue);
    return NO_ERROR;
}
