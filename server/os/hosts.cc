// Host access control is not built yet: no list is kept, so there is
// nothing to learn or rebuild.
#include "os/hosts.h"

void DefineSelf(int) {}
void ResetHosts(const char*) {}
