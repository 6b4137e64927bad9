// Until the device layer's objects land nothing creates them: set-up has
// nothing to build and the delete functions have nothing to free.
#include "pex/device/ddpex.h"

#include "pex/device/ddlut.h"

namespace pexdd {

int ddpexInit() {
    // A new generation's first table builds the static entries again.
    predef_initialized = false;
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
