// Workstations do not exist yet: postings live on the structure side only
// and no change needs a redraw.
#include "pex/device/phigswks.h"

namespace pexdd {

int miDealWithDynamics(int, puList*) {
    return Success;
}

int miDealWithStructDynamics(int, DeviceHandle*) {
    return Success;
}

int PostStructure(DeviceHandle* wks, DeviceHandle* structure, double) {
    if (puInList(&wks, StructOf(structure)->postedTo)) return Success;
    return UpdateStructRefs(structure, wks, REF_POSTING, false);
}

int UnpostStructure(DeviceHandle* wks, DeviceHandle* structure) {
    return UpdateStructRefs(structure, wks, REF_POSTING, true);
}

int miGetStructurePriority(DeviceHandle* wks, DeviceHandle* structure, double* priority) {
    *priority = 0.0;
    return puInList(&wks, StructOf(structure)->postedTo) ? 1 : 0;
}

} // namespace pexdd
