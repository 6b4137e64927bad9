// The colour steps validation and the begin of rendering
// call, until the pipeline's own arrive: colours pass unchanged, a pixel
// is an Indexed colour's index.
#include "pex/device/ddcontext.h"

namespace pexdd {

int miConvertColor(ddRenderer*, const ddColourSpecifier* colour, INT16, ddColourSpecifier* result) {
    *result = *colour;
    return Success;
}

int miColourtoIndex(ddRenderer*, INT16, const ddColourSpecifier* colour, CARD32* pixel) {
    *pixel = colour->colourType == PEXIndexedColour ? colour->colour.index : 0;
    return Success;
}

} // namespace pexdd
