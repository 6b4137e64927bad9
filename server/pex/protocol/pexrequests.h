// The one description of the 104 requests: fixed part and the fields of
// it a client of another byte order or float format has converted.
#pragma once

#include <array>

#include "core/dispatch/requestspec.h"
#include "pex/protocol/pexcontext.h"

extern const std::array<RequestSpec, PEX_MAX_OPCODE> pexRequests;

// The description of minor opcode 1-104.
inline const RequestSpec& PexRequestSpec(int minor) {
    return pexRequests[static_cast<std::size_t>(minor - 1)];
}

// Converts the length and the described fields through the context's
// procedures, in place.
void PexConvertFixedFields(PexClientContext* ctx, const RequestSpec& spec, CARD8* request);

// Resource delete functions of the protocol side's objects.
int FreeSearchContext(pointer value, XID id);
int FreeRenderer(pointer value, XID id);
int dipexFreePhigsWks(pointer value, XID id);
int FreePipelineContext(pointer value, XID id);
int FreeWksDrawable(pointer value, XID id);
