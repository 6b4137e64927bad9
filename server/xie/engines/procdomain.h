// Process domains: which pixels of an output line an element changes. The
// engine sets up each line with syncDomain, then takes runs from getRun
// until 0: positive runs are processed, negative ones passed over.
#pragma once

#include "xie/runtime/flo.h"
#include "xie/runtime/texstruct.h"

// Installs the domain operations; domainTag 0 is no domain. False when the
// domain receptor cannot be set up.
Bool InitProcDomain(FloDef* flo, PEDef* ped, CARD16 domainTag, INT32 offsetX, INT32 offsetY);
void ResetProcDomain(PEDef* ped);

Bool NoDomainSyncDomain(FloDef* flo, PEDef* ped, Band* band, Bool purge);
INT32 NoDomainGetRun(FloDef* flo, PETex* pet, Band* band);
Bool RunLengthSyncDomain(FloDef* flo, PEDef* ped, Band* band, Bool purge);
INT32 RunLengthGetRun(FloDef* flo, PETex* pet, Band* band);
Bool ControlPlaneSyncDomain(FloDef* flo, PEDef* ped, Band* band, Bool purge);
INT32 ControlPlaneGetRun(FloDef* flo, PETex* pet, Band* band);

// Clear or set bits of the row from first while below limit, up to the
// first bit of the other value.
CARD32 countZeros(const CARD32* row, CARD32 first, CARD32 limit);
CARD32 countOnes(const CARD32* row, CARD32 first, CARD32 limit);
