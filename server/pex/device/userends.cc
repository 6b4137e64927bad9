/*
 * Leaves marks and values in a renderer for its later work: a changed name set only sets a bit
 * here, and nothing is recomputed.
 */
#include "pex/device/userends.h"

#include "pex/device/ddrender.h"
#include "pex/device/phigswks.h"

namespace pexdd {

void miRendererNameSetChanged(ddRenderer* renderer, const DeviceHandle* nameSet) {
    if (!renderer || !nameSet) return;
    const DeviceHandle* const* sets = renderer->nameSets;
    // Sets are compared by address, and the bits are or'ed in, so marks from earlier changes stay.
    if (sets[DD_HIGH_INCL_NS] == nameSet || sets[DD_HIGH_EXCL_NS] == nameSet)
        renderer->nameSetsChanged |= PEXDynHighlightFilter;
    else if (sets[DD_INVIS_INCL_NS] == nameSet || sets[DD_INVIS_EXCL_NS] == nameSet)
        renderer->nameSetsChanged |= PEXDynInvisibilityFilter;
}

ddRenderer* miWksRenderer(void* workstation) {
    const ddPhigsWks* wks = WksOf(static_cast<const DeviceHandle*>(workstation));
    return wks ? wks->renderer : nullptr;
}

void miSetEchoColour(void* renderer, const ddColourSpecifier& colour) {
    if (renderer) static_cast<ddRenderer*>(renderer)->echoColour = colour;
}

} // namespace pexdd
