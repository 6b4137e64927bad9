// MIT-SHM.  Stand-in until the extension lands: with no extension there
// are no shared-memory operations to register.
#include "extensions/shm.h"
#include "extensions/extinit.h"
#include "render/shmhooks.h"

void ShmRegisterFbFuncs(Screen*) {}

// Registers nothing until the extension lands.
void ShmExtensionInit() {}

void ShmInstallHooks() {
    shmHooks = ShmHooks{
        .ShmRegisterFbFuncs = ShmRegisterFbFuncs,
    };
}
