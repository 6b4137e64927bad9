// What the device layer offers the protocol side at start-up and reset,
// and the delete functions of the resources it owns.
#pragma once

#include "base/protocol.h"
#include "core/dispatch/client.h"

namespace pexdd {

// Success or an error code.
int ddpexInit();
void ddpexReset();

} // namespace pexdd

// Resource delete functions (pointer value, XID id) of device-layer objects.
int DeleteStructure(pointer value, XID id);
int FreePickMeasure(pointer value, XID id);
int FreeNameSet(pointer value, XID id);
int FreeLUT(pointer value, XID id);
