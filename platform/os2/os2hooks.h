// The stand-in's side doors: what other stand-ins register into it (devices,
// modules, handle kinds, drives) and what tests use to drive and watch it
// (clock, failure injection, records, exit hook).  The server's own code
// calls only os2.h.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/os2/os2.h"

// ---- Device table ----------------------------------------------------------
// A device behind DosOpen, DosDevIOCtl and DosClose.  Later stand-ins register
// theirs ("KBD$", "TIMER0$", "/dev/fastio$", "\DEV\PMAP$") at start-up:
//
//   static const Os2DeviceOps timerOps = {TimerOpen, TimerIOCtl, TimerClose};
//   os2RegisterDevice("TIMER0$", &timerOps, &timerState);
//
// Names are matched without regard to letter case, with "/" and "\" alike
// and a leading "\DEV\" ignored, so "/dev/fastio$" and "FASTIO$" are one
// device.  A name ending in "\" registers every name below it (the device's
// Open gets the full name).  The operations run without the stand-in's locks
// held and may block; an empty slot does the harmless thing (Open: succeed
// with no instance, IOCtl: ERROR_INVALID_FUNCTION, Close: nothing).
using Os2DeviceIOCtl = APIRET(void* instance, ULONG category, ULONG function, void* parm,
                              ULONG parmMax, ULONG* parmLength, void* data, ULONG dataMax,
                              ULONG* dataLength);
struct Os2DeviceOps {
    // One open of the device; *instance is handed to the other calls.
    APIRET (*Open)(void* device, const char* name, void** instance);
    Os2DeviceIOCtl* IOCtl; // DosDevIOCtl's arguments, the handle as its instance
    void (*Close)(void* instance);
};

// ops and device must outlive the registration and every open handle.
// ERROR_DUPLICATE_NAME when the name is taken, ERROR_INVALID_NAME when empty.
APIRET os2RegisterDevice(const char* name, const Os2DeviceOps* ops, void* device);
// ERROR_DEVICE_IN_USE while a handle of it is open, ERROR_FILE_NOT_FOUND when
// it is not registered.
APIRET os2UnregisterDevice(const char* name);

// ---- Modules ------------------------------------------------------------------
struct Os2ModuleEntry {
    const char* name;
    ULONG ordinal;
    PFN entry;
};
// A module for DosLoadModule (name without letter case) with its full path
// and entries; the entries are copied.  ERROR_DUPLICATE_NAME when taken.
APIRET os2RegisterModule(const char* name, const char* path, const Os2ModuleEntry* entries,
                         std::size_t count);
void os2UnregisterModule(const char* name); // handles already out stay valid

// ---- The TCP/IP library ------------------------------------------------------
// The entry "SELECT": sockets holds reads read sockets, then writes write
// sockets, then excepts exception sockets; waits at most timeout ms (-1: no
// limit) and answers the number of ready entries, every other entry set to
// -1; -1 when an entry is no socket or the wait fails.
int os2TcpSelect(int* sockets, int reads, int writes, int excepts, long timeout);
using Os2TcpSelectProc = int (*)(int*, int, int, int, long);
// Registers the module "SO32DLL" with that entry; ERROR_DUPLICATE_NAME when
// a module of the name is registered already.
APIRET os2RegisterTcpIp();
// True when a MuxWait of the calling thread polls these very sockets (the
// last SELECT that found none ready was given them, reads then writes) and
// every pipe attached to a semaphore is listening: that wait's own poll then
// answers what a zero-timeout SELECT and pipe query just before it would,
// for the SELECT and the query that follow it.
bool os2WaitCoversSelect(const int* sockets, int reads, int writes);

// ---- Handle kinds -----------------------------------------------------------
// Marks a descriptor for os2HandleFlags (for example os2HandlePipe for a
// named-pipe stand-in); whoever marks it forgets it when closing it.
void os2SetHandleFlags(int fd, ULONG flags);
void os2ForgetHandleFlags(int fd);

// ---- Paths and drives ----------------------------------------------------------
// The stand-ins' private per-user directory (mode 0700, owned by the user),
// created on first use; null when it cannot be made safely.
const char* os2PrivateDirectory();
// Tests: use dir (which must exist) instead; null goes back to the default.
void os2SetPrivateDirectory(const char* dir);
// The boot drive's number (3, C:) and letter; the drive is the directory
// "c" inside the private directory, made on first use.
constexpr ULONG os2BootDrive = 3;
// Maps a drive letter to a host directory (null removes the mapping).
APIRET os2MapDrive(char letter, const char* hostDirectory);
// An OS/2 path as a host path: "x:" becomes the drive's directory (the boot
// drive's by default; other drives must be mapped: ERROR_INVALID_DRIVE), "\"
// becomes "/", ".." is refused below a drive (ERROR_PATH_NOT_FOUND); a path
// without a drive is a host path.  ERROR_FILENAME_EXCED_RANGE when it does
// not fit in size bytes.
APIRET os2HostPath(const char* path, char* out, std::size_t size);
// The environment a program of this platform finds at its start, called
// first thing in main: TMP names the temporary directory.  When the host
// leaves it unset or empty it becomes TMPDIR (when absolute), else /tmp.
void os2StartEnvironment();

// ---- Clock ---------------------------------------------------------------------
// One clock serves DosSleep, the semaphore and queue waits and QSV_MS_COUNT.
// Real time by default.  Virtual time starts at startMs and moves only by
// os2AdvanceClock, or, with autoAdvance, to the deadline of any wait that
// would block (a test without a second thread then runs straight through its
// time-outs).  Switch only while no thread waits.
void os2UseVirtualClock(ULONG startMs, bool autoAdvance = false);
void os2UseRealClock();
bool os2ClockIsVirtual();
void os2AdvanceClock(ULONG ms);
// The number of threads now blocked in a stand-in wait or sleep, so that a
// test advances the clock only once its waiter is in place.
int os2BlockedWaiters();
// The blocked waits asked with this time-out, passed or not: a thread
// about to wait is not counted until it blocks.
int os2TimedWaiters(ULONG timeout);
// The blocked waits whose time limit has passed but which have not yet
// returned: 0 once every thread an advance woke has taken its time-out.
int os2DueWaiters();

// When set, DosSleep reports the request here and returns at once.  Per
// thread: the console's own threads sleep too, and a test observes only the
// thread it drives.
extern thread_local void (*os2SleepObserver)(ULONG msec);

// ---- Failure injection ------------------------------------------------------------
enum class Os2Fault {
    CreateMuxWaitSem, // DosCreateMuxWaitSem
    WriteQueue,       // DosWriteQueue
    LoadModule,       // DosLoadModule
    QueryProcAddr,    // DosQueryProcAddr
    QueryModuleName,  // DosQueryModuleName
    ImportHandle,     // _imphandle (answers -1, errno EMFILE)
    QuerySysInfo,     // DosQuerySysInfo
    TcpSelect,        // the TCP/IP library's SELECT (answers -1)
    Count
};
// Every later call of that service fails with rc until it is set back to 0.
void os2InjectFault(Os2Fault which, APIRET rc);

// ---- Records ----------------------------------------------------------------------
struct Os2PriorityCall {
    ULONG scope, priorityClass;
    LONG delta;
    ULONG id;
};
struct Os2BeepCall {
    ULONG frequency, duration;
};
struct Os2PopupCall {
    ULONG flag, drive;
};
struct Os2Records {
    std::vector<Os2PriorityCall> priorities;
    std::vector<Os2BeepCall> beeps;
    std::vector<Os2PopupCall> popups;
};
// What was recorded since the last call; clears the records.
Os2Records os2TakeRecords();
// The newest DosBeep of the process, kept by os2TakeRecords; false before
// the first.
bool os2LastBeep(Os2BeepCall* beep);
// Whether hard-error popups are suppressed now (the last DosSuppressPopUps).
bool os2PopupsSuppressed();
// The threads _beginthread has started in this process.
int os2ThreadsStarted();

// ---- Process -------------------------------------------------------------------------
// Tests: a handle limit of their own for DosSetRelMaxFH (0: the process's
// real descriptor limit).
void os2SetHandleLimit(ULONG limit);
// When set, os2Exit and DosExit(EXIT_PROCESS) hand the status here instead of
// ending the process; if it returns, so does the call.
extern void (*os2ExitHook)(int status);
