// Stand-in for the OS/2 Control Program services and the emx run-time pieces
// the server calls, on POSIX.  Return codes are OS/2's numbers: 0 success,
// otherwise one of the ERROR_ codes below.  Handles of files and devices are
// host descriptors (so importing one into the run-time gives the same
// number); semaphores, MuxWaits, queues and modules have handles of their
// own, never reused within a process.  Test hooks, failure injection and the
// registration of devices and modules are in os2hooks.h.
#pragma once

#include <cstdint>

using ULONG = std::uint32_t;
using LONG = std::int32_t;
using BYTE = std::uint8_t;
using BOOL32 = ULONG;
using APIRET = ULONG;
using HEV = ULONG;
using HMUX = ULONG;
using HQUEUE = ULONG;
using HFILE = ULONG;
using HMODULE = ULONG;
using PID = ULONG;
using TID = ULONG;
using PFN = void (*)();

constexpr APIRET NO_ERROR = 0;
constexpr APIRET ERROR_INVALID_FUNCTION = 1;
constexpr APIRET ERROR_FILE_NOT_FOUND = 2;
constexpr APIRET ERROR_PATH_NOT_FOUND = 3;
constexpr APIRET ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr APIRET ERROR_ACCESS_DENIED = 5;
constexpr APIRET ERROR_INVALID_HANDLE = 6;
constexpr APIRET ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr APIRET ERROR_INVALID_DRIVE = 15;
constexpr APIRET ERROR_BAD_LENGTH = 24;
constexpr APIRET ERROR_INVALID_PARAMETER = 87;
constexpr APIRET ERROR_TOO_MANY_SEMAPHORES = 100;
constexpr APIRET ERROR_BUFFER_OVERFLOW = 111;
constexpr APIRET ERROR_HANDLE_DISK_FULL = 39;
constexpr APIRET ERROR_BROKEN_PIPE = 109;
constexpr APIRET ERROR_DISK_FULL = 112;
constexpr APIRET ERROR_INVALID_NAME = 123;
constexpr APIRET ERROR_MOD_NOT_FOUND = 126;
constexpr APIRET ERROR_PROC_NOT_FOUND = 127;
constexpr APIRET ERROR_FILENAME_EXCED_RANGE = 206;
constexpr APIRET ERROR_BAD_PIPE = 230;
constexpr APIRET ERROR_PIPE_BUSY = 231;
constexpr APIRET ERROR_NO_DATA = 232;
constexpr APIRET ERROR_PIPE_NOT_CONNECTED = 233;
constexpr APIRET ERROR_DUPLICATE_NAME = 285;
constexpr APIRET ERROR_TOO_MANY_POSTS = 298;
constexpr APIRET ERROR_ALREADY_POSTED = 299;
constexpr APIRET ERROR_ALREADY_RESET = 300;
constexpr APIRET ERROR_SEM_BUSY = 301;
constexpr APIRET ERROR_QUE_DUPLICATE = 332;
constexpr APIRET ERROR_QUE_NO_MEMORY = 334;
constexpr APIRET ERROR_QUE_ELEMENT_NOT_EXIST = 336;
constexpr APIRET ERROR_QUE_EMPTY = 342;
constexpr APIRET ERROR_QUE_INVALID_NAME = 350;
constexpr APIRET ERROR_TIMEOUT = 640;
constexpr APIRET ERROR_DEVICE_IN_USE = 2404;

// ---- Event semaphores ----------------------------------------------------
constexpr ULONG DC_SEM_SHARED = 0x01;
constexpr ULONG SEM_IMMEDIATE_RETURN = 0;
constexpr ULONG SEM_INDEFINITE_WAIT = 0xFFFFFFFF;

// name: null or "" for an unnamed semaphore, else "\SEM32\..." (letter case
// ignored).  attr: 0 or DC_SEM_SHARED.  posted: the initial state.
APIRET DosCreateEventSem(const char* name, HEV* hev, ULONG attr, BOOL32 posted);
APIRET DosCloseEventSem(HEV hev); // ERROR_SEM_BUSY while waited on or in a MuxWait
// ERROR_ALREADY_POSTED when it was posted already (the count still rises).
APIRET DosPostEventSem(HEV hev);
// The post count before the reset; ERROR_ALREADY_RESET when it was 0.
APIRET DosResetEventSem(HEV hev, ULONG* postCount);
APIRET DosQueryEventSem(HEV hev, ULONG* postCount);
// Waits until posted; ERROR_TIMEOUT after timeout ms (SEM_INDEFINITE_WAIT: none).
APIRET DosWaitEventSem(HEV hev, ULONG timeout);

// ---- MuxWait semaphores (wait for any member) ------------------------------
struct Os2SemRecord {
    HEV sem;
    ULONG user; // answered by the wait when this member is posted
};
constexpr ULONG DCMW_WAIT_ANY = 0x02;

// attr: DCMW_WAIT_ANY, optionally with DC_SEM_SHARED; at most 64 members.
APIRET DosCreateMuxWaitSem(const char* name, HMUX* hmux, ULONG count, const Os2SemRecord* records,
                           ULONG attr);
APIRET DosCloseMuxWaitSem(HMUX hmux);
// Waits until a member is posted and answers the user value of the first
// posted member in record order.
APIRET DosWaitMuxWaitSem(HMUX hmux, ULONG timeout, ULONG* user);

// ---- Queues (first in, first out) -----------------------------------------
struct Os2RequestData {
    PID pid;      // the writer
    ULONG ulData; // the request value
};
constexpr ULONG QUE_FIFO = 0;
constexpr BOOL32 DCWW_WAIT = 0;
constexpr BOOL32 DCWW_NOWAIT = 1;

// name: "\QUEUES\..." (letter case ignored); flags: QUE_FIFO.
APIRET DosCreateQueue(HQUEUE* hq, ULONG flags, const char* name);
APIRET DosCloseQueue(HQUEUE hq);
APIRET DosPurgeQueue(HQUEUE hq);
APIRET DosQueryQueue(HQUEUE hq, ULONG* count);
// The data pointer travels as given (nothing is copied); the priority is kept
// but does not reorder a first-in first-out queue.
APIRET DosWriteQueue(HQUEUE hq, ULONG request, ULONG dataLength, void* data, ULONG priority);
// Takes the first element (element 0).  With DCWW_NOWAIT the semaphore (0:
// none) is attached to the queue and posted at every later write; an empty
// queue answers ERROR_QUE_EMPTY.  DCWW_WAIT blocks until an element comes.
APIRET DosReadQueue(HQUEUE hq, Os2RequestData* request, ULONG* dataLength, void** data,
                    ULONG element, BOOL32 wait, BYTE* priority, HEV sem);

// ---- Threads, priorities, processes ---------------------------------------
// Starts start(arg) on a thread of its own; the stack size is raised to what
// the host's run-time needs.  The thread id (2 and up), or -1.
int _beginthread(void (*start)(void*), void* stack, unsigned stackSize, void* arg);

constexpr ULONG PRTYS_PROCESS = 0;
constexpr ULONG PRTYS_PROCESSTREE = 1;
constexpr ULONG PRTYS_THREAD = 2;
constexpr ULONG PRTYC_NOCHANGE = 0;
constexpr ULONG PRTYC_IDLETIME = 1;
constexpr ULONG PRTYC_REGULAR = 2;
constexpr ULONG PRTYC_TIMECRITICAL = 3;
constexpr ULONG PRTYC_FOREGROUNDSERVER = 4;
// Recorded only (os2hooks.h); the host's scheduling is left alone.
APIRET DosSetPriority(ULONG scope, ULONG priorityClass, LONG delta, ULONG id);

constexpr ULONG EXIT_THREAD = 0;
constexpr ULONG EXIT_PROCESS = 1;
// EXIT_PROCESS ends the process at once with result (through the exit hook
// when one is set); EXIT_THREAD ends the calling thread.
APIRET DosExit(ULONG action, ULONG result);
// The run-time's exit for the paths that end the process with a status:
// through the exit hook when one is set, else exit(status).
void os2Exit(int status);

// ---- Time ----------------------------------------------------------------
// Sleeps msec milliseconds on the stand-in clock; 0 gives the rest of the
// time slice away.
APIRET DosSleep(ULONG msec);

constexpr ULONG QSV_BOOT_DRIVE = 5; // 1 = A:, 3 = C:
constexpr ULONG QSV_MS_COUNT = 14;  // milliseconds, wrapping at 2^32
// Fills one ULONG per index from first to last.
APIRET DosQuerySysInfo(ULONG first, ULONG last, void* buffer, ULONG length);

// ---- Handles, popups, beep ------------------------------------------------
// Changes the process's handle limit by *increment (0: only asks) and
// answers the limit in *current.
APIRET DosSetRelMaxFH(LONG* increment, ULONG* current);
// flag 1 suppresses hard-error popups, 0 allows them; drive: its letter.
APIRET DosSuppressPopUps(ULONG flag, ULONG drive);
APIRET DosBeep(ULONG frequency, ULONG duration);

// ---- Devices and files ----------------------------------------------------
// Opens a named pipe ("\PIPE\...": its client end, duplex), else a device
// of the table (os2hooks.h); open flags and mode are taken as
// given by the caller and handed to nobody.  Names that are no device answer
// ERROR_FILE_NOT_FOUND.
APIRET DosOpen(const char* name, HFILE* handle, ULONG* action, ULONG size, ULONG attributes,
               ULONG openFlags, ULONG openMode, void* extendedAttributes);
APIRET DosClose(HFILE handle);
APIRET DosDevIOCtl(HFILE handle, ULONG category, ULONG function, void* parm, ULONG parmMax,
                   ULONG* parmLength, void* data, ULONG dataMax, ULONG* dataLength);

// ---- Named pipes -------------------------------------------------------------
// Pipes are Unix-domain sockets in the directory "pipe" of the private
// directory (os2hooks.h), so another process of the same user can be either
// end.  Names are "\PIPE\..." (letter case ignored, at most 255 characters,
// no ".." part); others answer ERROR_INVALID_NAME.  Handles are descriptors,
// flagged os2HandlePipe.  A server pipe has one instance: while a client is
// attached, or until DosConnectNPipe after a DosDisConnectNPipe, opening it
// answers ERROR_PIPE_BUSY; a name nobody created answers ERROR_PATH_NOT_FOUND.
using HPIPE = HFILE;
constexpr ULONG NP_ACCESS_INBOUND = 0x0000;
constexpr ULONG NP_ACCESS_DUPLEX = 0x0002;
constexpr ULONG NP_NOINHERIT = 0x0080;
constexpr ULONG NP_NOWAIT = 0x8000;
constexpr ULONG NP_UNLIMITED_INSTANCES = 0x00FF;
// Pipe states answered by DosPeekNPipe.
constexpr ULONG NP_STATE_DISCONNECTED = 1;
constexpr ULONG NP_STATE_LISTENING = 2;
constexpr ULONG NP_STATE_CONNECTED = 3;
constexpr ULONG NP_STATE_CLOSING = 4;

// ERROR_PIPE_BUSY when a pipe of that name exists (in any process).
APIRET DosCreateNPipe(const char* name, HPIPE* pipe, ULONG openMode, ULONG pipeMode,
                      ULONG outBuffer, ULONG inBuffer, ULONG timeout);
// NO_ERROR with a client attached; ERROR_PIPE_NOT_CONNECTED while listening
// (a non-blocking pipe) or after waiting (a blocking one).
APIRET DosConnectNPipe(HPIPE pipe);
// Drops the attached client; the pipe refuses clients until DosConnectNPipe.
APIRET DosDisConnectNPipe(HPIPE pipe);
// Only NP_NOWAIT is looked at.
APIRET DosSetNPHState(HPIPE pipe, ULONG state);
// Reads what is there: a non-blocking pipe without data answers
// ERROR_NO_DATA; NO_ERROR with 0 bytes means the other end has closed.
APIRET DosRead(HFILE file, void* buffer, ULONG length, ULONG* bytesRead);
// A non-blocking pipe without room answers NO_ERROR with 0 bytes written;
// a pipe whose other end has gone answers ERROR_BROKEN_PIPE.
APIRET DosWrite(HFILE file, const void* buffer, ULONG length, ULONG* bytesWritten);
struct AVAILDATA {
    std::uint16_t cbpipe;    // bytes waiting (at most 65535)
    std::uint16_t cbmessage; // the same for a byte pipe
};
// Copies up to length waiting bytes without taking them; state: NP_STATE_...
APIRET DosPeekNPipe(HPIPE pipe, void* buffer, ULONG length, ULONG* bytesRead, AVAILDATA* avail,
                    ULONG* state);
// Attaches the pipe to an event semaphore (0 detaches it), with key as the
// key of its state records.  The semaphore is posted whenever the pipe gets
// data, room to write, or its other end closes.
APIRET DosSetNPipeSem(HPIPE pipe, HEV sem, ULONG key);
// The state records of every pipe attached to sem, ended by an NPSS_EOI
// record; ERROR_BUFFER_OVERFLOW when they do not fit in length bytes.
constexpr BYTE NPSS_EOI = 0;
constexpr BYTE NPSS_RDATA = 1;
constexpr BYTE NPSS_WSPACE = 2;
constexpr BYTE NPSS_CLOSE = 3;
#pragma pack(push, 1)
struct PIPESEMSTATE {
    BYTE fStatus;
    BYTE fFlag;
    std::uint16_t usKey;
    std::uint16_t usAvail;
};
#pragma pack(pop)
static_assert(sizeof(PIPESEMSTATE) == 6);
APIRET DosQueryNPipeSemState(HEV sem, PIPESEMSTATE* buffer, ULONG length);
// The stand-in's own: the effective user and group IDs of the process at
// the other end of a connected pipe, as the host recorded them when that
// end was made.  ERROR_PIPE_NOT_CONNECTED without a client attached.
APIRET os2QueryNPipePeer(HPIPE pipe, ULONG* uid, ULONG* gid);

// ---- Modules ---------------------------------------------------------------
// failName (failLength bytes) gets the module's name when it is not found.
APIRET DosLoadModule(char* failName, ULONG failLength, const char* module, HMODULE* hmod);
APIRET DosFreeModule(HMODULE hmod);
// ordinal 0 looks the entry up by name.
APIRET DosQueryProcAddr(HMODULE hmod, ULONG ordinal, const char* name, PFN* entry);
// The module's full path, terminated, in length bytes.
APIRET DosQueryModuleName(HMODULE hmod, ULONG length, char* path);

// ---- The emx run-time pieces -----------------------------------------------
// The run-time's revision; 50 is the first the server accepts.
extern int _emx_rev;
// Imports an OS/2 handle as a run-time descriptor: the same number, or -1
// with errno set when it is not open.
int _imphandle(int handle);
// Changes drive and directory (an OS/2 path, through the path map); 0, or -1
// with errno set.
int _chdir2(const char* path);

// The run-time's per-handle flag word and its kind bits.
constexpr ULONG os2HandleSocket = 0x10000000;
constexpr ULONG os2HandlePipe = 0x20000000;
// The flag word: as set through os2SetHandleFlags, else os2HandleSocket for
// a socket and 0 for anything else (or a closed descriptor).
ULONG os2HandleFlags(int fd);
// The OS/2 socket number of a socket descriptor (the same number), or -1
// with errno ENOTSOCK.
int os2SocketHandle(int fd);
