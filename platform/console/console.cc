// The keyboard and video calls of the simulated console, its profile,
// failure injection and observation.
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>

#include "platform/console/consolehooks.h"
#include "platform/os2/os2hooks.h"

namespace {

constexpr int maxKeyboards = 16; // logical keyboards, handles 1 to 15
constexpr USHORT codePages[] = {437, 850, 852, 857, 860, 861, 863, 865};

// Indexed by ConsoleCall, so the order must follow the enum. The assertion below catches a missing
// or extra name, but not two that are swapped.
constexpr const char* callNames[] = {
    "KbdGetFocus",     "KbdFreeFocus",    "KbdOpen",         "KbdClose",         "KbdSetCp",
    "KbdGetHWID",      "VioGetMode",      "VioSetMode",      "VioDeRegister",    "KbdCharIn",
    "KbdGetStatus",    "KbdSetStatus",    "DosMonOpen",      "DosMonReg",        "DosMonRead",
    "DosMonWrite",     "DosMonClose",     "MouOpen",         "MouFlushQue",      "MouGetNumButtons",
    "MouSetDevStatus", "MouSetEventMask", "MouReadEventQue", "VioSavRedrawWait", "VioModeWait",
    "VioScrLock",      "VioScrUnLock",    "TimerIOCtl"};
static_assert(sizeof callNames / sizeof *callNames == static_cast<int>(ConsoleCall::Count));

// The modes the simulated adapter offers the session.
constexpr VIOMODEINFO Mode(UCHAR type, UCHAR colour, USHORT columns, USHORT rows, USHORT hres,
                           USHORT vres) {
    // Starts zeroed, so the format, attributes and extended fields stay 0 in every mode of the
    // table.
    VIOMODEINFO m{};
    m.length = sizeof(VIOMODEINFO);
    m.type = type;
    m.colour = colour;
    m.columns = columns;
    m.rows = rows;
    m.hres = hres;
    m.vres = vres;
    const bool graphics = type & VGMT_GRAPHICS;
    m.buffer = graphics ? 0xA0000 : 0xB8000;
    // Text takes two bytes a cell: 80x25 gives 4000, 80x50 gives 8000. Graphics modes get a fixed
    // 0x10000, whatever their resolution.
    m.bufferLength = graphics ? 0x10000 : static_cast<ULONG>(columns) * rows * 2;
    m.fullLength = m.bufferLength;
    m.partialLength = m.bufferLength;
    return m;
}
constexpr VIOMODEINFO modes[] = {
    Mode(VGMT_OTHER, 4, 80, 25, 720, 400),
    Mode(VGMT_OTHER, 4, 80, 43, 640, 350),
    Mode(VGMT_OTHER, 4, 80, 50, 720, 400),
    Mode(VGMT_OTHER | VGMT_GRAPHICS, 4, 80, 30, 640, 480),
};

// The state shared by the calls below, all of it guarded by lock. A call runs ReadProfile before
// it locks, asks FaultLocked for an injected fault, checks its arguments, changes the state and
// leaves through Done, which counts it. Helpers ending in Locked, and Done, expect the lock to be
// held already; the mutex is not recursive, so none of them may take it again.
struct Console {
    std::mutex lock;
    // Signalled when the focus is released and also when any handle closes, because KbdGetFocus
    // waits for either.
    std::condition_variable focusFreed;
    bool open[maxKeyboards] = {true}; // handle 0, the default keyboard, always is
    int focus = -1;
    int lastOpened = -1;
    int codePage = -1;
    VIOMODEINFO mode = modes[0];
    USHORT hwid = consoleDefaultKeyboard;
    APIRET hwidRc = NO_ERROR;
    // Indexed by ConsoleCall; NO_ERROR means no fault is set. spared and calls use the same index.
    APIRET faults[static_cast<int>(ConsoleCall::Count)] = {};
    int spared[static_cast<int>(ConsoleCall::Count)] = {}; // calls before the fault
    int calls[static_cast<int>(ConsoleCall::Count)] = {};
};
// Never destroyed: a thread may wait for the focus while the process exits.
Console& console = *new Console;
// Used by ReadProfile and by consoleReset; whichever comes first decides whether the environment
// is applied at all.
std::once_flag profileRead;

// The profile of the environment, applied before the first call.
void ReadProfile() {
    // The items end up in setters such as consoleSetKeyboard and consoleInjectFault, which lock
    // the console themselves, so ReadProfile has to run before its caller takes the lock. Nor may
    // anything reached from here call ReadProfile again, since call_once cannot be re-entered on
    // the same flag.
    std::call_once(profileRead, [] {
        consoleInstallServices();
        if (const char* items = std::getenv("XCORVANE_CONSOLE")) consoleApplyProfile(items);
    });
}

// The call's injected fault, or NO_ERROR (console.lock held).
APIRET FaultLocked(ConsoleCall call) {
    const int i = static_cast<int>(call);
    if (!console.faults[i]) return NO_ERROR;
    // Each check uses up one spared call, even if the call then fails on its arguments. With
    // spared at 2, the first two checks pass (2 to 1 to 0) and the third and later ones return the
    // fault, which stays until it is set to 0 or the console is reset.
    if (console.spared[i] > 0) {
        console.spared[i]--;
        return NO_ERROR;
    }
    return console.faults[i];
}

// Used only on the success path, so the counters leave out calls that returned an error. Expects
// console.lock to be held.
APIRET Done(ConsoleCall call) {
    console.calls[static_cast<int>(call)]++;
    return NO_ERROR;
}

// What both mode calls check: the fault, the handle, the record's length.
APIRET ModeRecordLocked(ConsoleCall call, const VIOMODEINFO* mode, HVIO hvio) {
    if (APIRET rc = FaultLocked(call)) return rc;
    if (hvio != 0) return ERROR_VIO_INVALID_HANDLE;
    // At least 3 bytes reach the type field, and the upper bound keeps the callers' memcpy of
    // length - 2 bytes inside both records.
    if (!mode || mode->length < 3 || mode->length > sizeof(VIOMODEINFO))
        return ERROR_VIO_INVALID_LENGTH;
    return NO_ERROR;
}

bool ValidLocked(HKBD hkbd) {
    // The range test comes first, so an oversized handle never indexes open.
    return hkbd < maxKeyboards && console.open[hkbd];
}

// Accepts a whole string as a number up to max. Base 0 lets strtoul take 0xAB41 or 43841 alike,
// and reads a leading 0 as octal, so 010 is 8. value may be overwritten even when the answer is
// false.
bool Number(const char* text, unsigned long max, unsigned long& value) {
    if (!*text) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoul(text, &end, 0);
    // errno catches overflow and the end pointer trailing text such as 12x. A leading minus is
    // refused because strtoul would accept it and wrap the value round to a large unsigned one.
    return !errno && *end == '\0' && value <= max && text[0] != '-';
}

// Ignores case, so a profile may write kbdopen. call is set only when the answer is true.
bool CallNamed(const std::string& name, ConsoleCall& call) {
    for (int i = 0; i < static_cast<int>(ConsoleCall::Count); i++)
        if (strcasecmp(name.c_str(), callNames[i]) == 0) {
            call = static_cast<ConsoleCall>(i);
            return true;
        }
    return false;
}

// Splits the item at its first '=' and applies it at once. False means an unknown key, a malformed
// value or a setting that was refused.
bool ApplyItem(const std::string& item) {
    std::size_t eq = item.find('=');
    if (eq == std::string::npos) return false;
    std::string key = item.substr(0, eq), value = item.substr(eq + 1);
    unsigned long n;
    if (key == "keyboard") {
        if (value.rfind("fail:", 0) == 0) {
            // Skips the five characters of "fail:". An RC of 0 is refused because it would mean
            // success, not a failure.
            if (!Number(value.c_str() + 5, 0xFFFF, n) || n == 0) return false;
            consoleSetKeyboard(0, static_cast<APIRET>(n));
            return true;
        }
        if (!Number(value.c_str(), 0xFFFF, n)) return false;
        consoleSetKeyboard(static_cast<USHORT>(n));
        return true;
    }
    if (key == "handles") {
        if (!Number(value.c_str(), 0xFFFF, n) || n == 0) return false;
        os2SetHandleLimit(static_cast<ULONG>(n));
        return true;
    }
    if (key == "fail") {
        // For fail=KbdOpen:440:2 the first colon ends the name and the second splits "440:2" into
        // rc "440" and after "2": two opens pass the fault check, then each later one returns 440.
        // Without a second colon after stays "0" and the first call already fails.
        std::size_t colon = value.find(':');
        ConsoleCall call;
        if (colon == std::string::npos || !CallNamed(value.substr(0, colon), call)) return false;
        std::string rc = value.substr(colon + 1), after = "0";
        if (std::size_t second = rc.find(':'); second != std::string::npos) {
            after = rc.substr(second + 1);
            rc.erase(second);
        }
        unsigned long spared;
        // An empty count, as in KbdOpen:440:, is refused as well, since Number takes no empty
        // text.
        if (!Number(rc.c_str(), 0xFFFF, n) || n == 0 || !Number(after.c_str(), 1000, spared))
            return false;
        consoleInjectFault(call, static_cast<APIRET>(n), static_cast<int>(spared));
        return true;
    }
    if (key == "buttons") {
        if (value.rfind("fail:", 0) == 0) {
            if (!Number(value.c_str() + 5, 0xFFFF, n) || n == 0) return false;
            consoleInjectFault(ConsoleCall::MouGetNumButtons, static_cast<APIRET>(n));
            return true;
        }
        if (!Number(value.c_str(), 3, n) || n < 2) return false;
        consoleSetButtons(static_cast<int>(n));
        return true;
    }
    if (key == "clock") {
        if (value != "virtual") return false;
        os2UseVirtualClock(0);
        return true;
    }
    if (key == "timer") {
        if (value != "absent") return false;
        // Removing the driver can fail while it is open, and the item then counts as refused.
        return consoleSetTimerPresent(false);
    }
    if (key == "taken") {
        HEV hev;
        // The handle is dropped without being closed, so the semaphore goes on holding its name
        // and the process meets it as already taken.
        return DosCreateEventSem(value.c_str(), &hev, DC_SEM_SHARED, 0) == NO_ERROR;
    }
    return false;
}

} // namespace

void (*consoleProcessState)(std::string& line) = nullptr;

// For calls implemented outside this file's own functions: they ask here first and report success
// through consoleCallDone. The lock is released between the two, so neither may be called with
// console.lock held.
APIRET consoleCallFault(ConsoleCall call) {
    ReadProfile();
    std::lock_guard<std::mutex> held(console.lock);
    return FaultLocked(call);
}

void consoleCallDone(ConsoleCall call) {
    std::lock_guard<std::mutex> held(console.lock);
    Done(call);
}

const char* consoleCallName(ConsoleCall call) {
    int i = static_cast<int>(call);
    return i >= 0 && i < static_cast<int>(ConsoleCall::Count) ? callNames[i] : "?";
}

// Applies the items from left to right, so a later one overrides an earlier one for the same
// setting. A refused item does not undo or stop the others. Null and empty text apply nothing and
// answer true.
bool consoleApplyProfile(const char* items) {
    bool all = true;
    std::string text = items ? items : "";
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        std::string item = text.substr(start, end - start);
        // Empty items, as from a doubled or trailing comma, are passed over without a message.
        if (!item.empty() && !ApplyItem(item)) {
            std::fprintf(stderr, "console: profile item \"%s\" ignored\n", item.c_str());
            all = false;
        }
        // After the last item end is text.size(), so start becomes one more than that and the loop
        // ends.
        start = end + 1;
    }
    return all;
}

void consoleReset() {
    // Marks the profile as read without applying it, so the first call after a reset cannot bring
    // the environment's settings into the fresh console. Does nothing if ReadProfile has already
    // run.
    std::call_once(profileRead, [] {});
    consoleInstallServices();
    std::lock_guard<std::mutex> held(console.lock);
    for (bool& open : console.open)
        open = false;
    console.open[0] = true;
    // Nobody is notified here, so a thread waiting in KbdGetFocus would sleep on.
    console.focus = -1;
    console.lastOpened = -1;
    console.codePage = -1;
    console.mode = modes[0];
    console.hwid = consoleDefaultKeyboard;
    console.hwidRc = NO_ERROR;
    for (APIRET& rc : console.faults)
        rc = NO_ERROR;
    for (int& n : console.spared)
        n = 0;
    for (int& n : console.calls)
        n = 0;
    // Both run with console.lock held and so must not take it themselves.
    consoleResetInput();
    consoleResetSession();
}

void consoleInjectFault(ConsoleCall call, APIRET rc, int after) {
    int i = static_cast<int>(call);
    if (i < 0 || i >= static_cast<int>(ConsoleCall::Count)) return;
    std::lock_guard<std::mutex> held(console.lock);
    console.faults[i] = rc;
    // A negative count is treated as 0, so the fault applies from the next call.
    console.spared[i] = after > 0 ? after : 0;
}

void consoleSetKeyboard(USHORT id, APIRET rc) {
    std::lock_guard<std::mutex> held(console.lock);
    console.hwid = id;
    // Kept apart from the fault table: KbdGetHWID looks at it only after the injected fault and
    // the handle check, and it spares no calls.
    console.hwidRc = rc;
}

VIOMODEINFO consoleTextMode() {
    return modes[0];
}

ConsoleState consoleQueryState() {
    ReadProfile();
    ConsoleState s;
    {
        // Held for this block only. The values gathered after it are read without console.lock, so
        // the whole is not one atomic snapshot.
        std::lock_guard<std::mutex> held(console.lock);
        s.focus = console.focus;
        // Starts at 1, so the default keyboard is not counted.
        for (int h = 1; h < maxKeyboards; h++)
            s.handles += console.open[h];
        s.keyboard = console.lastOpened;
        s.codePage = console.codePage;
        s.mode = console.mode;
        s.textMode = !(console.mode.type & VGMT_GRAPHICS);
        for (int i = 0; i < static_cast<int>(ConsoleCall::Count); i++)
            s.calls[i] = console.calls[i];
    }
    s.popupsSuppressed = os2PopupsSuppressed();
    s.threads = os2ThreadsStarted();
    consoleInputState(s);
    consoleSessionState(s);
    return s;
}

std::string consoleStateLine() {
    ConsoleState s = consoleQueryState();
    // A handle of -1 prints as none, while 0, the default keyboard, prints as a number.
    auto handle = [](int h) { return h < 0 ? std::string("none") : std::to_string(h); };
    char mode[64];
    std::snprintf(mode, sizeof mode, "%s,%ux%u", s.textMode ? "text" : "graphics", s.mode.columns,
                  s.mode.rows);
    std::string line =
        "focus=" + handle(s.focus) + " keyboard=" + handle(s.keyboard) +
        " codepage=" + (s.codePage < 0 ? "none" : std::to_string(s.codePage)) + " mode=" + mode +
        " popups=" + (s.popupsSuppressed ? "suppressed" : "allowed") +
        " threads=" + std::to_string(s.threads) +
        " monitor=" + (s.monitor ? "registered" : "none") + " passed=" + std::to_string(s.passed) +
        " leds=" + std::to_string(s.leds) + " mousemask=" + std::to_string(s.eventMask) +
        " mousestatus=" + std::to_string(s.mouseStatus) +
        " session=" + (s.inFront ? "server" : "other") +
        " screenlock=" + (s.screenLocked ? "held" : "free") +
        " hardware=" + (s.handedOver ? "other" : "server");
    Os2BeepCall beep{};
    line += " beep=" + (os2LastBeep(&beep)
                            ? std::to_string(beep.frequency) + ":" + std::to_string(beep.duration)
                            : std::string("none"));
    for (int i = 0; i < static_cast<int>(ConsoleCall::Count); i++) {
        line += ' ';
        line += callNames[i];
        line += '=';
        line += std::to_string(s.calls[i]);
    }
    // Runs without console.lock, and before the newline is added so that its items stay on the
    // same line.
    if (consoleProcessState) consoleProcessState(line);
    return line + "\n";
}

APIRET KbdGetFocus(USHORT wait, HKBD hkbd) {
    ReadProfile();
    std::unique_lock<std::mutex> held(console.lock);
    if (APIRET rc = FaultLocked(ConsoleCall::KbdGetFocus)) return rc;
    if (wait != IO_WAIT && wait != IO_NOWAIT) return ERROR_KBD_PARAMETER;
    if (!ValidLocked(hkbd)) return ERROR_KBD_INVALID_HANDLE;
    // The holder asking again succeeds at once. Nothing is nested: a single KbdFreeFocus releases
    // the focus however often it was asked for.
    if (console.focus == hkbd) return Done(ConsoleCall::KbdGetFocus);
    if (console.focus >= 0 && wait == IO_NOWAIT) return ERROR_KBD_FOCUS_ALREADY_ACTIVE;
    // The handle may be closed while its owner waits.
    console.focusFreed.wait(held, [&] { return console.focus < 0 || !ValidLocked(hkbd); });
    // Checked before the focus is taken: a wait ended by a close must not give the focus to a
    // closed handle.
    if (!ValidLocked(hkbd)) return ERROR_KBD_INVALID_HANDLE;
    console.focus = hkbd;
    return Done(ConsoleCall::KbdGetFocus);
}

APIRET KbdFreeFocus(HKBD hkbd) {
    ReadProfile();
    std::lock_guard<std::mutex> held(console.lock);
    if (APIRET rc = FaultLocked(ConsoleCall::KbdFreeFocus)) return rc;
    if (!ValidLocked(hkbd)) return ERROR_KBD_INVALID_HANDLE;
    if (console.focus != hkbd) return ERROR_KBD_FOCUS_REQUIRED;
    console.focus = -1;
    // Wakes all the waiters; the first to get the lock takes the focus and the rest find it held
    // and wait again.
    console.focusFreed.notify_all();
    return Done(ConsoleCall::KbdFreeFocus);
}

APIRET KbdOpen(HKBD* hkbd) {
    ReadProfile();
    if (!hkbd) return ERROR_KBD_PARAMETER;
    std::lock_guard<std::mutex> held(console.lock);
    if (APIRET rc = FaultLocked(ConsoleCall::KbdOpen)) return rc;
    // Takes the lowest free handle, so closed ones are reused: after opening 1 and 2 and closing
    // 1, the next open answers 1. With 15 open the call fails and *hkbd is left alone.
    for (int h = 1; h < maxKeyboards; h++)
        if (!console.open[h]) {
            console.open[h] = true;
            console.lastOpened = h;
            *hkbd = static_cast<HKBD>(h);
            return Done(ConsoleCall::KbdOpen);
        }
    return ERROR_KBD_NO_MORE_HANDLE;
}

APIRET KbdClose(HKBD hkbd) {
    ReadProfile();
    std::lock_guard<std::mutex> held(console.lock);
    if (APIRET rc = FaultLocked(ConsoleCall::KbdClose)) return rc;
    // The default keyboard cannot be closed, which keeps handle 0 valid for every call.
    if (hkbd == 0 || !ValidLocked(hkbd)) return ERROR_KBD_INVALID_HANDLE;
    console.open[hkbd] = false;
    if (console.lastOpened == hkbd) console.lastOpened = -1;
    if (console.focus == hkbd) console.focus = -1;
    // Done even if the closed handle had no focus, because a thread may be waiting to get the
    // focus for this very handle and must return with an error.
    console.focusFreed.notify_all();
    return Done(ConsoleCall::KbdClose);
}

APIRET KbdSetCp(USHORT reserved, USHORT codePage, HKBD hkbd) {
    ReadProfile();
    std::lock_guard<std::mutex> held(console.lock);
    if (APIRET rc = FaultLocked(ConsoleCall::KbdSetCp)) return rc;
    if (reserved != 0) return ERROR_KBD_PARAMETER;
    if (!ValidLocked(hkbd)) return ERROR_KBD_INVALID_HANDLE;
    // Code page 0 is accepted without being in the table. A refused code page leaves the recorded
    // one unchanged, and the record is one for the console, not one per handle.
    bool known = codePage == 0;
    for (USHORT cp : codePages)
        known = known || cp == codePage;
    if (!known) return ERROR_KBD_INVALID_CODEPAGE;
    console.codePage = codePage;
    return Done(ConsoleCall::KbdSetCp);
}

APIRET KbdGetHWID(KBDHWID* hwid, HKBD hkbd) {
    ReadProfile();
    if (!hwid) return ERROR_KBD_PARAMETER;
    std::lock_guard<std::mutex> held(console.lock);
    if (APIRET rc = FaultLocked(ConsoleCall::KbdGetHWID)) return rc;
    if (!ValidLocked(hkbd)) return ERROR_KBD_INVALID_HANDLE;
    if (console.hwidRc) return console.hwidRc;
    // Lengths 4 to 7 get only the id and are answered as 4; 8 or more also clears the reserved
    // words and is answered as 8. An error leaves the record untouched.
    if (hwid->length < 4) return ERROR_KBD_INVALID_LENGTH;
    hwid->id = console.hwid;
    if (hwid->length >= sizeof(KBDHWID)) {
        hwid->reserved1 = hwid->reserved2 = 0;
        hwid->length = sizeof(KBDHWID);
    } else {
        hwid->length = 4;
    }
    return Done(ConsoleCall::KbdGetHWID);
}

APIRET VioGetMode(VIOMODEINFO* mode, HVIO hvio) {
    ReadProfile();
    std::lock_guard<std::mutex> held(console.lock);
    if (APIRET rc = ModeRecordLocked(ConsoleCall::VioGetMode, mode, hvio)) return rc;
    // Only the bytes the caller has room for, after its length word.
    std::memcpy(reinterpret_cast<char*>(mode) + 2, reinterpret_cast<const char*>(&console.mode) + 2,
                mode->length - 2u);
    return Done(ConsoleCall::VioGetMode);
}

APIRET VioSetMode(VIOMODEINFO* mode, HVIO hvio) {
    ReadProfile();
    std::lock_guard<std::mutex> held(console.lock);
    if (APIRET rc = ModeRecordLocked(ConsoleCall::VioSetMode, mode, hvio)) return rc;
    // Fields the record does not reach keep the present mode's values.
    VIOMODEINFO wanted = console.mode;
    // From 80x25 at 720x400, a record of length 8 asking for 50 rows keeps that resolution and
    // matches the 80x50 mode. Asking for 43 rows fails, because that mode is 640x350 and the
    // record must then reach hres and vres.
    std::memcpy(reinterpret_cast<char*>(&wanted) + 2, reinterpret_cast<const char*>(mode) + 2,
                mode->length - 2u);
    for (const VIOMODEINFO& m : modes)
        if (m.type == wanted.type && m.colour == wanted.colour && m.columns == wanted.columns &&
            m.rows == wanted.rows && m.hres == wanted.hres && m.vres == wanted.vres) {
            // Stores the table's entry, not the merged record, so buffer addresses and lengths
            // from the caller never reach the console's state. Without a match the present mode
            // stays.
            console.mode = m;
            return Done(ConsoleCall::VioSetMode);
        }
    return ERROR_VIO_MODE;
}

// Changes no state beyond the counters; the mode stays as last set.
APIRET VioDeRegister() {
    ReadProfile();
    std::lock_guard<std::mutex> held(console.lock);
    if (APIRET rc = FaultLocked(ConsoleCall::VioDeRegister)) return rc;
    return Done(ConsoleCall::VioDeRegister);
}
