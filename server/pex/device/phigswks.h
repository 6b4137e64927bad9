// What the structure store asks of PHIGS workstations: postings and the
// dynamics of structure changes.  Until workstations exist nothing is
// drawn, so these keep the structure side's bookkeeping only.
#pragma once

#include "pex/device/ddstruct.h"

namespace pexdd {

// Dynamics kinds.
constexpr int kDynStructModify = 12;
constexpr int kDynPost = 13;
constexpr int kDynUnpost = 14;
constexpr int kDynDeleteStruct = 15;
constexpr int kDynRefModify = 16;

int miDealWithDynamics(int kind, puList* workstations);
int miDealWithStructDynamics(int kind, DeviceHandle* structure);
int PostStructure(DeviceHandle* wks, DeviceHandle* structure, double priority);
int UnpostStructure(DeviceHandle* wks, DeviceHandle* structure);
// 1 and the priority when the structure is posted to wks, else 0 and 0.
int miGetStructurePriority(DeviceHandle* wks, DeviceHandle* structure, double* priority);

} // namespace pexdd
