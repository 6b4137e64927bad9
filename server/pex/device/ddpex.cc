// Set-up has nothing to build yet, and the delete functions of objects not
// made yet have nothing to free.
#include "pex/device/ddpex.h"

namespace pexdd {

int ddpexInit() {
    return Success;
}

void ddpexReset() {}

} // namespace pexdd

int FreePickMeasure(pointer, XID) {
    return Success;
}

int FreeNameSet(pointer, XID) {
    return Success;
}

int FreeLUT(pointer, XID) {
    return Success;
}
