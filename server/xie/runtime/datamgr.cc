// Until the client data requests land nothing moves client data: each
// operation records an Implementation flo error and does nothing else.
#include "xie/runtime/datamgr.h"

#include "xie/request/xieerrors.h"

namespace {

int import_data(FloDef* flo, PEDef* ped, CARD8, CARD8*, CARD32, Bool) {
    ErrGeneric(flo, ped, xieErrNoFloImplementation);
    return 0;
}

int export_data(FloDef* flo, PEDef* ped, CARD8, CARD32, Bool) {
    ErrGeneric(flo, ped, xieErrNoFloImplementation);
    return 0;
}

Bool query_data(FloDef* flo, CARD16**, CARD16*, CARD16*) {
    FloError(flo, 0, 0, xieErrNoFloImplementation);
    return 0;
}

} // namespace

const DataVector dataManagerVec = {import_data, export_data, query_data};
