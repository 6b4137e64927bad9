// MIT-SHM.  Stand-in until the extension lands: with no extension there
// are no shared-memory operations to register.
#include "extensions/shm.h"

void ShmRegisterFbFuncs(Screen*) {}
