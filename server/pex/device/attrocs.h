// The execute handlers of the attribute output commands: what each does to
// the renderer's current attribute level and resolved attributes.
#pragma once

#include "pex/device/ddrender.h"

namespace pexdd {

// Puts the attribute handlers into an execute table (slots 1 to 74, 76 to
// 78 and 104; ExecuteStructure and the primitives are left alone).
void InstallAttributeHandlers(ddExecuteTable& table);

// The level's composite matrices after its global or local matrix moved.
void miUpdateModelMatrices(ddContext* context);

} // namespace pexdd
