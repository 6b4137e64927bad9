// Until the device layer's objects land nothing creates them: set-up has
// nothing to build and the delete functions have nothing to free.
#include "pex/device/ddpex.h"

namespace pexdd {

int ddpexInit() {
    return Success;
}

void ddpexReset() {}

} // namespace pexdd

int DeleteStructure(pointer, XID) {
    return Success;
}

int FreePickMeasure(pointer, XID) {
    return Success;
}

int FreeNameSet(pointer, XID) {
    return Success;
}

int FreeLUT(pointer, XID) {
    return Success;
}
