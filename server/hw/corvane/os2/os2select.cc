// The select replacement: sockets polled through the TCP/IP library's own
// select, named pipes through their shared semaphore, and between polls a
// wait of at most one slice on the input queues, the pipes and the timer.
#include "hw/corvane/os2/os2select.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <utility>

#include "hw/corvane/os2/os2.h"
#include "hw/corvane/os2/os2console.h"
#include "hw/corvane/records/cvnRecords.h"
#include "os/os.h"
#include "os/osdep.h"
#include "os/transport/os2local.h"
#include "platform/os2/os2hooks.h"

HEV hHRTSem = 0;
TID HRT_Tid = 0;

namespace {

constexpr ULONG muxMouse = 0xF01;
constexpr ULONG muxKeyboard = 0xF02;
constexpr ULONG muxPipes = 0xF03;
constexpr ULONG muxTimer = 0xF04;
constexpr ULONG noTimeout = 1000000;
constexpr ULONG sliceMs = 5;
constexpr unsigned clockEvery = 8;
constexpr int firstScanLimit = 31;
constexpr int pipeRecords = 768 / sizeof(PIPESEMSTATE);
constexpr ULONG timerBlockMs = 12;

bool FirstTime = true;
HMODULE hmod_so32dll = 0;
Os2TcpSelectProc os2_tcp_select = nullptr;
Os2SemRecord SelectMuxRecord[4];
HMUX hSelectWait = 0;

void SetUpOnce() {
    char failName[16] = {};
    APIRET rc = DosLoadModule(failName, sizeof failName, "SO32DLL", &hmod_so32dll);
    if (rc != NO_ERROR)
        FatalError("Could not load module so32dll.dll, rc = %d. Error note %s\n",
                   static_cast<int>(rc), failName);
    PFN entry = nullptr;
    rc = DosQueryProcAddr(hmod_so32dll, 0, "SELECT", &entry);
    if (rc != NO_ERROR)
        FatalError("Could not query address of SELECT, rc = %d.\n", static_cast<int>(rc));
    os2_tcp_select = reinterpret_cast<Os2TcpSelectProc>(entry);

    // Reading once attaches the queues' semaphores, which later writes post.
    cvnOsMouseEvents(cvnInfo.mouseDev);
    cvnKbdEvents();

    ULONG posts;
    DosCreateEventSem(nullptr, &hHRTSem, DC_SEM_SHARED, FALSE);
    DosResetEventSem(hHRTSem, &posts);
    if (os2HRTimerFlag) {
        HRT_Tid = static_cast<TID>(_beginthread(os2HighResTimerThread, nullptr, 8192, nullptr));
        ErrorF("Corvane-OS/2: Started high-resolution timer thread, TID=%d\n",
               static_cast<int>(HRT_Tid));
    }

    // A semaphore not made (no mouse) is left out: the wait still covers
    // the others instead of failing for good.
    const Os2SemRecord members[] = {
        {hMouseSem, muxMouse}, {hKbdSem, muxKeyboard}, {hPipeSem, muxPipes}, {hHRTSem, muxTimer}};
    ULONG count = 0;
    for (const Os2SemRecord& m : members)
        if (m.sem) SelectMuxRecord[count++] = m;
    rc = DosCreateMuxWaitSem(nullptr, &hSelectWait, count, SelectMuxRecord,
                             DC_SEM_SHARED | DCMW_WAIT_ANY);
    if (rc != NO_ERROR) {
        hSelectWait = 0;
        std::fprintf(stderr, "Corvane-OS/2: Could not create MuxWait semaphore, rc=%d\n",
                     static_cast<int>(rc));
    }
    FirstTime = false;
}

// Adds the descriptors of one mask copy below the limit to the lists.
void ParseMask(SelectWorkRec* work, const FdMask& mask, bool writing) {
    for (int word = 0; word < fdMaskWords && word * 32 < work->scanLimit; word++) {
        CARD32 bits = mask.bits[word];
        while (bits) {
            const int fd = word * 32 + mffs(bits) - 1;
            bits &= bits - 1;
            if (fd >= work->scanLimit) break;
            const ULONG kind = os2HandleFlags(fd);
            // A descriptor not open at all is the caller's mistake: handed to
            // the TCP/IP select, it fails the call with EBADF, so the OS
            // layer finds the client it belonged to.
            const bool closed = kind == 0 && fcntl(fd, F_GETFD) == -1;
            if ((kind & os2HandleSocket) || closed) {
                const int socket = closed ? fd : os2SocketHandle(fd);
                if (socket < 0 || work->socketCount >= os2SelectListSize) continue;
                work->sockets[work->socketCount] = socket;
                work->descriptors[work->socketCount] = fd;
                work->socketCount++;
                (writing ? work->writeSockets : work->readSockets)++;
            } else if (kind & os2HandlePipe) {
                work->pipeCount++;
                if (writing) work->pipeWrite = true;
            }
        }
    }
}

// A poll's or check's result into the call's total: false when the call
// is to answer -1.
bool Take(int n, int& total, bool& ready) {
    if (n < 0) return false;
    if (n > 0) {
        total += n;
        ready = true;
    }
    return true;
}

// After a popup the screens are restored here; a switch is left to the
// display layer's wakeup handler.  Each flag is read once.
bool SwitchOrPopup() {
    bool pending = false;
    if (os2PopupErrorPending) {
        os2RecoverFromPopup();
        pending = true;
    }
    if (cvnInfo.vtRequestsPending) pending = true;
    return pending;
}

} // namespace

int os2_parse_select(SelectWorkRec* work, int nfds) {
    work->scanLimit = firstScanLimit;
    if (work->scanLimit < nfds) {
        for (int word = fdMaskWords - 1; word >= 0; word--)
            if (work->readCopy.bits[word] | work->writeCopy.bits[word]) {
                work->scanLimit = 32 * (word + 1);
                break;
            }
    } else {
        work->scanLimit = nfds;
    }
    if (work->scanLimit > nfds) work->scanLimit = nfds;
    if (work->readGiven) ParseMask(work, work->readCopy, false);
    if (work->writeGiven) ParseMask(work, work->writeCopy, true);
    return work->socketCount;
}

int os2_poll_sockets(SelectWorkRec* work, FdMask* readMask, FdMask* writeMask) {
    const int count = work->readSockets + work->writeSockets;
    std::memcpy(work->arguments, work->sockets, sizeof(int) * static_cast<std::size_t>(count));
    const int n = os2_tcp_select(work->arguments, work->readSockets, work->writeSockets, 0, 0);
    if (n == 0) return 0;
    if (n < 0) {
        std::fprintf(stderr, "Error in server select! e=%d\n", n);
        errno = EBADF;
        return -1;
    }
    int marked = 0;
    for (int i = 0; i < count; i++) {
        if (work->arguments[i] == -1) continue;
        FdMask* mask = i < work->readSockets ? readMask : writeMask;
        if (mask && FdMaskSet(*mask, work->descriptors[i])) marked++;
    }
    errno = 0;
    return marked;
}

int os2_check_pipes(SelectWorkRec* work, FdMask* readMask, FdMask* writeMask) {
    ULONG posts;
    DosResetEventSem(hPipeSem, &posts);
    PIPESEMSTATE states[pipeRecords];
    APIRET rc = DosQueryNPipeSemState(hPipeSem, states, sizeof states);
    if (rc != NO_ERROR) {
        std::fprintf(stderr, "SELECT: rc from QueryNPipeSem: %d\n", static_cast<int>(rc));
        states[0].fStatus = NPSS_EOI;
    }
    int marked = 0;
    for (const PIPESEMSTATE& s : states) {
        if (s.fStatus == NPSS_EOI) break;
        const int key = s.usKey;
        const bool inRead = FdMaskIsSet(work->readCopy, key);
        const bool inWrite = FdMaskIsSet(work->writeCopy, key);
        FdMask* mask = nullptr;
        if (s.fStatus == NPSS_RDATA && inRead) {
            mask = readMask;
        } else if (s.fStatus == NPSS_WSPACE && inWrite) {
            mask = writeMask;
        } else if (s.fStatus == NPSS_CLOSE && (inRead || inWrite)) {
            // A listener whose opener left without announcing itself is no
            // dead client: its accept reads nothing and resets it.
            if (!inRead || !FdMaskIsSet(WellKnownConnections, key)) {
                errno = EBADF;
                return -1;
            }
            mask = readMask;
        }
        if (mask && !FdMaskIsSet(*mask, key) && FdMaskSet(*mask, key)) marked++;
    }
    errno = 0;
    return marked;
}

ULONG os2_get_sys_millis() {
    ULONG ms = 0;
    APIRET rc = DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, &ms, sizeof ms);
    if (rc != NO_ERROR) {
        ErrorF("Bad return code querying the millisecond counter! rc=%d\n", static_cast<int>(rc));
        return 0;
    }
    return ms;
}

void os2HighResTimerThread(void*) {
    HFILE timer = 0;
    ULONG action = 0;
    APIRET rc = DosOpen("TIMER0$", &timer, &action, 0, 0, 1, 0x2042, nullptr);
    if (rc != NO_ERROR) {
        ErrorF("Corvane-OS/2: Could not open device TIMER0.SYS, rc=%d. High-resolution timer is "
               "disabled\n",
               static_cast<int>(rc));
        return;
    }
    _imphandle(static_cast<int>(timer));
    DosSetPriority(PRTYS_THREAD, PRTYC_TIMECRITICAL, 0, 0);
    for (;;) {
        ULONG parm = timerBlockMs, parmLength = sizeof parm;
        rc = DosDevIOCtl(timer, 0x80, 5, &parm, sizeof parm, &parmLength, nullptr, 0, nullptr);
        if (rc != NO_ERROR) {
            ErrorF("Corvane-OS/2: bad return code from timer0.sys, rc=%d\n", static_cast<int>(rc));
            break;
        }
        ULONG posts = 0;
        rc = DosQueryEventSem(hHRTSem, &posts);
        if (rc != NO_ERROR) {
            ErrorF("Corvane-OS/2: bad return code from QueryEventSem, rc=%d\n",
                   static_cast<int>(rc));
            break;
        }
        if (posts == 0) {
            rc = DosPostEventSem(hHRTSem);
            if (rc != NO_ERROR && rc != ERROR_ALREADY_POSTED) {
                ErrorF("Corvane-OS/2: bad return code from PostEventSem, rc=%d\n",
                       static_cast<int>(rc));
                break;
            }
        }
        rc = DosQueryEventSem(hevServerHasFocus, &posts);
        if (rc != NO_ERROR) {
            ErrorF("Corvane-OS/2: bad return code from QueryEventSem for server focus, rc=%d\n",
                   static_cast<int>(rc));
            break;
        }
        if (posts == 0) DosWaitEventSem(hevServerHasFocus, SEM_INDEFINITE_WAIT);
    }
    DosClose(timer);
}

void os2InputArrived() {
    // The keyboard semaphore is reset only before the wait begins, so a
    // post after a flag was set is never lost to the wait.
    if (hKbdSem) DosPostEventSem(hKbdSem);
}

int os2PseudoSelect(int nfds, FdMask* readMask, FdMask* writeMask, FdMask* exceptMask,
                    struct timeval* timeout) {
    if (nfds < 0 ||
        (timeout && (timeout->tv_sec < 0 || timeout->tv_usec < 0 || timeout->tv_usec >= 1000000))) {
        errno = EINVAL;
        return -1;
    }
    if (nfds > fdMaskBits) nfds = fdMaskBits;
    if (FirstTime) SetUpOnce();

    ULONG timeoutMs = noTimeout;
    if (timeout) {
        const std::uint64_t ms = static_cast<std::uint64_t>(timeout->tv_sec) * 1000 +
                                 static_cast<std::uint64_t>(timeout->tv_usec) / 1000;
        timeoutMs = ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<ULONG>(ms);
    }
    const ULONG start = timeoutMs ? os2_get_sys_millis() : 0;

    SelectWorkRec work;
    FdMaskZero(work.readCopy);
    FdMaskZero(work.writeCopy);
    work.readGiven = readMask != nullptr;
    work.writeGiven = writeMask != nullptr;
    if (readMask) work.readCopy = *readMask;
    if (writeMask) work.writeCopy = *writeMask;
    work.readSockets = work.writeSockets = work.socketCount = work.pipeCount = 0;
    work.pipeWrite = false;
    if (readMask) FdMaskZero(*readMask);
    if (writeMask) FdMaskZero(*writeMask);
    if (exceptMask) FdMaskZero(*exceptMask);

    os2_parse_select(&work, nfds);
    int total = 0;
    bool ready = false;
    auto firstLook = [&] {
        if (work.socketCount > 0 &&
            !Take(os2_poll_sockets(&work, readMask, writeMask), total, ready))
            return false;
        return work.pipeCount == 0 ||
               Take(os2_check_pipes(&work, readMask, writeMask), total, ready);
    };
    // When the wait polls these very sockets and the pipes are all
    // listening, its own poll ends at once on what a look now would find:
    // the look is left to it, which saves a system call before every wait.
    bool lookInWait = timeoutMs && work.socketCount > 0 && !work.pipeWrite &&
                      os2WaitCoversSelect(work.sockets, work.readSockets, work.writeSockets);
    if (!lookInWait && !firstLook()) return -1;
    if (os2MouseQueueQuery() == 0 || os2KbdQueueQuery() == 0) ready = true;
    // A flag raised before the queue semaphores were reset has lost its
    // post: look once before the first wait.
    if (!ready && timeoutMs && SwitchOrPopup()) ready = true;
    if (ready && std::exchange(lookInWait, false) && !firstLook()) return -1;

    for (unsigned pass = 0; !ready; pass++) {
        if (timeoutMs == 0) break;
        ULONG posts;
        DosResetEventSem(hHRTSem, &posts);
        ULONG user = 0;
        if (DosWaitMuxWaitSem(hSelectWait, sliceMs, &user) == NO_ERROR &&
            (user == muxMouse || user == muxKeyboard))
            ready = true;
        if (SwitchOrPopup()) ready = true;
        if (work.socketCount > 0 &&
            !Take(os2_poll_sockets(&work, readMask, writeMask), total, ready))
            return -1;
        if (std::exchange(lookInWait, false) && work.pipeCount > 0) {
            // The pipes' first look, on what the wait's poll found.
            if (!Take(os2_check_pipes(&work, readMask, writeMask), total, ready)) return -1;
        } else if (hPipeSem && DosQueryEventSem(hPipeSem, &posts) == NO_ERROR && posts > 0) {
            if (work.pipeCount > 0) {
                if (!Take(os2_check_pipes(&work, readMask, writeMask), total, ready)) return -1;
            } else {
                // Nothing watched on the pipes: a post left standing would
                // end every later slice at once.
                DosResetEventSem(hPipeSem, &posts);
            }
        }
        if (pass % clockEvery == 0 && os2_get_sys_millis() - start > timeoutMs) timeoutMs = 0;
    }
    return total;
}
