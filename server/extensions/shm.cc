// MIT-SHM.  Stand-in until the extension lands: with no extension there
// are no shared-memory operations to register.
#include "extensions/shm.h"
#include "extensions/extinit.h"

void ShmRegisterFbFuncs(Screen*) {}

// Registers nothing until the extension lands.
void ShmExtensionInit() {}
