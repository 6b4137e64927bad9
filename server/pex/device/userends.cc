#include "pex/device/userends.h"

namespace pexdd {

void miRendererNameSetChanged(ddRenderer*, const DeviceHandle*) {}

ddRenderer* miWksRenderer(void*) {
    return nullptr;
}

int miDealWithNSDynamics(const DeviceHandle*) {
    return Success;
}

void miSetEchoColour(void*, const ddColourSpecifier&) {}

} // namespace pexdd
