// Without the shared-memory extension there is nothing to register.
#include "render/shmhooks.h"

namespace {

void NoShmFuncs(Screen*) {}

} // namespace

ShmHooks shmHooks = {
    .ShmRegisterFbFuncs = NoShmFuncs,
};
