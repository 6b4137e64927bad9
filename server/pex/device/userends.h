// The ends, in renderers and workstations, of what other device-layer
// objects tell their users.
#pragma once

#include "base/protocol.h"
#include "pex/device/ddtypes.h"

namespace pexdd {

struct ddRenderer;

// A name set the renderer uses changed: the renderer marks the filter it
// uses the set as (highlight 0x1, else invisibility 0x2) for its next
// validation.
void miRendererNameSetChanged(ddRenderer* renderer, const DeviceHandle* nameSet);
// The renderer of a workstation in a user list.
ddRenderer* miWksRenderer(void* workstation);
// The workstations' dynamics for a change of the name set (highlight and
// invisibility filters), in the workstation code.
int miDealWithNSDynamics(const DeviceHandle* nameSet);
// The escape's echo colour, stored into the renderer (the resource value
// of a renderer ID).
void miSetEchoColour(void* renderer, const ddColourSpecifier& colour);

} // namespace pexdd
