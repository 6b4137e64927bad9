// Picking through a renderer: the bracket a pick traversal runs inside.
#pragma once

#include "pex/device/ddrender.h"
#include "pex/device/ddtypes.h"

namespace pexdd {

// Loads the measure's aperture and name sets into the renderer's context
// and switches the renderer to its pick tables.
int BeginPicking(ddRenderer* renderer, DeviceHandle* measure);
// Back to drawing.
int EndPicking(ddRenderer* renderer);

} // namespace pexdd
