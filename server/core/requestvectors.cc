// The request tables.  Every entry starts as ProcBadRequest, so an opcode
// nobody has claimed is answered with a Request error, never a null call.
#include "core/dispatch.h"
#include "core/xerrors.h"

namespace {

constexpr RequestTable AllBadRequest() {
    RequestTable table{};
    for (auto& entry : table)
        entry = ProcBadRequest;
    return table;
}

} // namespace

int ProcBadRequest(Client*) {
    return BadRequest;
}

constinit RequestTable ProcVector = AllBadRequest();
constinit RequestTable SwappedProcVector = AllBadRequest();
constinit RequestTable UntrustedProcVector = AllBadRequest();
constinit RequestTable SwappedUntrustedProcVector = AllBadRequest();
