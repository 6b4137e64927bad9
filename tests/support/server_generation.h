// One server generation as start-up builds it, in the caller's process,
// for suites and benchmarks that speak to it as clients: the listeners of
// the display named by `display`, the server's own client and the screens
// the display layer sets up.  Dispatch is the caller's to run and stop; the
// OS layer's once-only start-up is left out (it would take standard output
// away).
#pragma once

#include <csignal>

#include "base/xalloc.h"
#include "core/dispatch/client.h"
#include "core/dispatch/connblock.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/generation.h"
#include "core/resource/dixutils.h"
#include "os/connection.h"
#include "os/io.h"
#include "os/opaque.h"
#include "os/os.h"
#include "os/waitfor.h"

namespace tsupport {

// Dispatch must notice the end of a run within a short while.
inline void GenerationCapWait(pointer, struct timeval** pTimeout, pointer) {
    AdjustWaitForDelay(pTimeout, 20);
}
inline void GenerationNoWakeup(pointer, int, pointer) {}

// The new generation's own client, to be given to EndServerGeneration.
inline Client* BeginServerGeneration() {
    serverGeneration++;
    CopyGenerationDefaults();
    InitBlockAndWakeupHandlers();
    TimerInit();
    // An ignored SIGUSR1 would make the listeners signal our parent.
    OsSignal(SIGUSR1, SIG_DFL);
    CreateWellKnownSockets();
    CreateServerClient();
    Client* own = serverClient;
    BeginGeneration(0, nullptr);
    RegisterBlockAndWakeupHandlers(GenerationCapWait, GenerationNoWakeup, nullptr);
    return own;
}

// After Dispatch has returned.
inline void EndServerGeneration(Client* own) {
    TearDownGeneration();
    FreeConnectionBlock();
    Xfree(own);
    serverClient = nullptr;
    clients[0] = nullptr;
    currentMaxClients = 0;
    CloseWellKnownConnections();
    OsSignal(SIGUSR1, SIG_DFL);
    ProcessWorkQueue();
    ResetOsBuffers();
    InitBlockAndWakeupHandlers();
    dispatchException = 0;
}

} // namespace tsupport
