// The bundle entries validation resolves attributes from, in the form of
// the pipeline attributes.
#pragma once

#include "base/protocol.h"
#include "pex/device/ddtypes.h"
#include "pex/device/pcattr.h"

namespace pexdd {

struct ddLUTResource;

// The entry a bundle of the type (1 line .. 5 edge) yields for the index,
// written into the fields of entry that the bundle supplies (the others
// are left alone): defined, else the table's default index, else the
// built-in default.
void miFetchBundle(ddLUTResource* table, CARD16 tableType, INT16 index, ddPCAttr* entry);

} // namespace pexdd
