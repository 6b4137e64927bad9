// What the simulated machine has installed besides its console: the TCP/IP
// library and the high-resolution timer driver "TIMER0$", whose function 5
// blocks for the milliseconds it is given on the stand-in's clock.
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/console/consolehooks.h"
#include "platform/os2/os2hooks.h"

namespace {

constexpr ULONG timerCategory = 0x80;
constexpr ULONG timerBlock = 5;

APIRET TimerIOCtl(void*, ULONG category, ULONG function, void* parm, ULONG parmMax, ULONG*, void*,
                  ULONG, ULONG*) {
    if (APIRET rc = consoleCallFault(ConsoleCall::TimerIOCtl)) return rc;
    if (category != timerCategory || function != timerBlock) return ERROR_INVALID_FUNCTION;
    ULONG ms = 0;
    if (!parm || parmMax < sizeof ms) return ERROR_INVALID_PARAMETER;
    std::memcpy(&ms, parm, sizeof ms);
    DosSleep(ms);
    consoleCallDone(ConsoleCall::TimerIOCtl);
    return NO_ERROR;
}

const Os2DeviceOps timerOps = {nullptr, TimerIOCtl, nullptr};
std::mutex timerLock;
bool timerPresent = false;

} // namespace

void consoleInstallServices() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Already there when a test registered its own.
        (void)os2RegisterTcpIp();
    });
    consoleSetTimerPresent(true);
}

bool consoleSetTimerPresent(bool present) {
    std::lock_guard<std::mutex> held(timerLock);
    if (present == timerPresent) return true;
    APIRET rc =
        present ? os2RegisterDevice("TIMER0$", &timerOps, nullptr) : os2UnregisterDevice("TIMER0$");
    if (rc == NO_ERROR) timerPresent = present;
    return rc == NO_ERROR;
}
