// The execute handlers of the attribute output commands: what each does to
// the renderer's current attribute level and resolved attributes.
#pragma once

#include "pex/device/ddrender.h"

namespace pexdd {

// The execute handler of every attribute command (types 1 to 74), for
// drawing, picking and searching alike; any other type does nothing.
int miAttributeOC(ddRenderer* renderer, ddElement* element);

// The level's composite matrices after its global or local matrix moved.
void miUpdateModelMatrices(ddContext* context);

} // namespace pexdd
