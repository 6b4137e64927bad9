// One server generation on the screen in plain memory, built as start-up
// builds it, with no clients and no dispatch thread; torn down at the end.
#pragma once

#include <cstdlib>

#include "base/xalloc.h"
#include "core/dispatch/connblock.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/generation.h"
#include "core/resource/dixutils.h"
#include "core/screen/screen.h"
#include "hw/corvane/common/cvn.h"
#include "os/os.h"

struct MemoryGeneration {
    Client* own = nullptr;
    Screen* screen = nullptr;
    MemoryGeneration() {
        setenv("X11ROOT", XC_STAGED_ROOT, 0);
        setenv("CVNCONFIG", XC_MEMORY_CONFIG, 0);
        cvnInstall();
        serverGeneration++;
        CopyGenerationDefaults();
        InitBlockAndWakeupHandlers();
        CreateServerClient();
        own = serverClient;
        BeginGeneration(0, nullptr);
        screen = screenInfo.screens[0];
    }
    ~MemoryGeneration() {
        TearDownGeneration();
        FreeConnectionBlock();
        Xfree(own);
        serverClient = nullptr;
        clients[0] = nullptr;
        currentMaxClients = 0;
        InitBlockAndWakeupHandlers();
    }
    MemoryGeneration(const MemoryGeneration&) = delete;
    MemoryGeneration& operator=(const MemoryGeneration&) = delete;
};
