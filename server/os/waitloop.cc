// The wait loop: work procedures, timers, the screen-saver and power-saving
// deadlines, block and wakeup handlers, the select and the choice of the
// clients to serve next.
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "core/dispatch/client.h"
#include "core/dispatch/ddx.h"
#include "core/dispatch/dispatch.h"
#include "core/resource/dixutils.h"
#include "core/window/screensaver.h"
#include "os/connection.h"
#include "os/io.h"
#include "os/os.h"
#include "os/osdep.h"
#include "os/waitfor.h"
#include "platform/os2/os2.h"
#include "platform/os2/os2hooks.h"

namespace {

struct PowerStage {
    const CARD32* time;
    int level; // the level the stage raises to
};
constexpr PowerStage powerStages[] = {
    {&DPMSStandbyTime, 1},
    {&DPMSSuspendTime, 2},
    {&DPMSOffTime, 3},
};

Bool SaverOrPowerInUse() {
    return ScreenSaverTime || (DPMSEnabled && (DPMSStandbyTime || DPMSSuspendTime || DPMSOffTime));
}

Bool InputPending() {
    return *checkForInput[0] != *checkForInput[1];
}

// A signal that arrives between the last look at dispatchException and the
// select would otherwise wait for the next event: its handler writes here.
int wakeFds[2] = {-1, -1};

void DrainWakeUps() {
    char sink[64];
    while (read(wakeFds[0], sink, sizeof sink) > 0) {
    }
}

} // namespace

void OsInitWakeUp() {
    if (wakeFds[0] >= 0) return;
    // A socket pair, as the select watches sockets and pipes only.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, wakeFds) != 0 ||
        !FdMaskFits(wakeFds[0])) {
        if (wakeFds[0] >= 0) {
            close(wakeFds[0]);
            close(wakeFds[1]);
        }
        wakeFds[0] = wakeFds[1] = -1;
        return;
    }
    // Recorded as a socket, so the wait never asks the system what it is.
    os2SetHandleFlags(wakeFds[0], os2HandleSocket);
}

void OsWakeUp() {
    if (wakeFds[1] < 0) return;
    int saved = errno;
    char c = 0;
    (void)!write(wakeFds[1], &c, 1);
    errno = saved;
}

long long SaverDeadline(CARD32 now) {
    // Signed, so that an event stamped a little ahead of the clock reads as
    // fresh input rather than as 49 days of idleness.
    INT32 idle = static_cast<INT32>(now - lastDeviceEventTime.milliseconds);
    long long deadline = 0;
    if (ScreenSaverTime) {
        long long remaining = static_cast<long long>(ScreenSaverTime) - idle;
        if (remaining <= 0) {
            long long timeSinceSave = -remaining;
            if (timeSinceSave >= timeTilFrob && timeTilFrob >= 0) {
                ResetOsBuffers();
                SaveScreens(ScreenSaverOn, ScreenSaverActive);
                long long interval = ScreenSaverInterval;
                long long next =
                    interval * ((timeSinceSave + interval) / (interval ? interval : 1));
                if (ScreenSaverInterval && DPMSPowerLevel == 0 && next <= INT32_MAX)
                    timeTilFrob = static_cast<INT32>(next);
                else
                    timeTilFrob = -1;
            }
            deadline = timeTilFrob - timeSinceSave;
        } else {
            deadline = remaining < ScreenSaverTime ? remaining : ScreenSaverTime;
            timeTilFrob = 0;
        }
    } else {
        timeTilFrob = 0;
    }
    if (!DPMSEnabled) return deadline;
    for (const PowerStage& stage : powerStages) {
        if (!*stage.time) continue;
        long long left = static_cast<long long>(*stage.time) - idle;
        if (left > 0 && (deadline <= 0 || deadline > left)) deadline = left;
    }
    for (const PowerStage& stage : powerStages) {
        if (!*stage.time) continue;
        long long left = static_cast<long long>(*stage.time) - idle;
        if (left <= 0 && DPMSPowerLevel < stage.level) ddxProcs.DPMSSet(stage.level);
    }
    return deadline;
}

int WaitForSomething(int* pClientsReady) {
    FdMask clientsReadable{};
    for (;;) {
        ProcessWorkQueue();
        if (!FdMaskIsEmpty(ClientsWithInput)) {
            clientsReadable = ClientsWithInput;
            break;
        }

        // Time-out from the first timer, then the saver's and the power
        // stages' deadlines; carried in ms until the select.
        CARD32 timerDelay = 0;
        Bool haveTimer = TimerNextDelay(&timerDelay);
        long long waitMs = haveTimer ? static_cast<long long>(timerDelay) : -1;
        if (SaverOrPowerInUse()) {
            long long deadline = SaverDeadline(OsTimeInMillis());
            if (deadline > 0 && (!haveTimer || deadline < timerDelay)) waitMs = deadline;
        } else {
            // A saver switched off forgets its schedule, so that switching
            // it on again starts it afresh.
            timeTilFrob = 0;
        }
        LastSelectMask = AllSockets;
        AddRefusalsToMask(LastSelectMask, &waitMs);
        if (wakeFds[0] >= 0) FdMaskSet(LastSelectMask, wakeFds[0]);
        struct timeval waittime;
        struct timeval* wt = nullptr;
        if (waitMs >= 0) {
            waittime.tv_sec = static_cast<time_t>(waitMs / 1000);
            waittime.tv_usec = static_cast<suseconds_t>((waitMs % 1000) * 1000);
            wt = &waittime;
        }

        BlockHandler(&wt, &LastSelectMask);
        if (NewOutputPending) FlushAllOutput();

        turnsWithoutPoll = 0;
        FdMask clientsWritable{};
        int i;
        int selecterr = 0;
        if (dispatchException) {
            i = -1;
        } else if (AnyClientsWriteBlocked) {
            clientsWritable = ClientsWriteBlocked;
            i = ddxProcs.os2PseudoSelect(fdMaskBits, &LastSelectMask, &clientsWritable, nullptr,
                                         wt);
            selecterr = errno;
        } else {
            i = ddxProcs.os2PseudoSelect(fdMaskBits, &LastSelectMask, nullptr, nullptr, wt);
            selecterr = errno;
        }
        if (i > 0 && wakeFds[0] >= 0 && FdMaskIsSet(LastSelectMask, wakeFds[0])) {
            DrainWakeUps();
            FdMaskClear(LastSelectMask, wakeFds[0]);
            i--;
        }
        WakeupHandler(i, &LastSelectMask);
        if (i <= 0) FdMaskZero(LastSelectMask);
        ServeRefusals(LastSelectMask);

        if (i <= 0) {
            if (dispatchException) return 0;
            if (i < 0) {
                if (selecterr == EBADF) {
                    CheckConnections();
                    if (FdMaskIsEmpty(AllClients)) return 0;
                } else if (selecterr == EINVAL) {
                    FatalError("WaitForSomething(): select: errno=%d\n", selecterr);
                } else if (selecterr != EINTR) {
                    ErrorF("WaitForSomething(): select: errno=%d\n", selecterr);
                }
            }
            TimerCheck();
            if (InputPending()) return 0;
            continue;
        }

        if (AnyClientsWriteBlocked && !FdMaskIsEmpty(clientsWritable)) {
            NewOutputPending = TRUE;
            FdMaskOr(OutputPending, OutputPending, clientsWritable);
            FdMaskAndNot(ClientsWriteBlocked, ClientsWriteBlocked, clientsWritable);
            if (FdMaskIsEmpty(ClientsWriteBlocked)) AnyClientsWriteBlocked = FALSE;
        }
        FdMask devicesReadable, listeners;
        FdMaskAnd(devicesReadable, LastSelectMask, EnabledDevices);
        FdMaskAnd(clientsReadable, LastSelectMask, AllClients);
        FdMaskAnd(listeners, LastSelectMask, WellKnownConnections);
        if (!FdMaskIsEmpty(listeners))
            QueueWorkProc(EstablishNewConnections, nullptr, &LastSelectMask);
        if (!FdMaskIsEmpty(devicesReadable) && DPMSPowerLevel) ddxProcs.DPMSSet(0);
        if (!FdMaskIsEmpty(devicesReadable) || !FdMaskIsEmpty(clientsReadable)) break;
    }

    // Only the ready clients of the highest priority are served now.
    int nready = 0;
    int highest = 0;
    FdMaskForEach(clientsReadable, [&](int fd) {
        int index = ConnectionTranslation[fd];
        Client* client = index ? clients[index] : nullptr;
        if (!client) return;
        if (nready == 0 || client->priority > highest) {
            pClientsReady[0] = index;
            nready = 1;
            highest = client->priority;
        } else if (client->priority == highest && nready < MAXCLIENTS) {
            pClientsReady[nready++] = index;
        }
    });
    return nready;
}
