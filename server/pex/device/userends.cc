#include "pex/device/userends.h"

#include "pex/device/ddrender.h"

namespace pexdd {

void miRendererNameSetChanged(ddRenderer* renderer, const DeviceHandle* nameSet) {
    if (!renderer || !nameSet) return;
    const DeviceHandle* const* sets = renderer->nameSets;
    if (sets[DD_HIGH_INCL_NS] == nameSet || sets[DD_HIGH_EXCL_NS] == nameSet)
        renderer->nameSetsChanged |= PEXDynHighlightFilter;
    else if (sets[DD_INVIS_INCL_NS] == nameSet || sets[DD_INVIS_EXCL_NS] == nameSet)
        renderer->nameSetsChanged |= PEXDynInvisibilityFilter;
}

ddRenderer* miWksRenderer(void*) {
    return nullptr;
}

int miDealWithNSDynamics(const DeviceHandle*) {
    return Success;
}

void miSetEchoColour(void* renderer, const ddColourSpecifier& colour) {
    if (renderer) static_cast<ddRenderer*>(renderer)->echoColour = colour;
}

} // namespace pexdd
