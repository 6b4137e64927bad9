// The colour steps and view builders validation and the begin of rendering
// call, until the pipeline's own arrive: colours pass unchanged, a pixel
// is an Indexed colour's index, the view matrices stay as they are.
#include "pex/device/ddcontext.h"
#include "pex/device/matrix.h"

namespace pexdd {

int miConvertColor(ddRenderer*, const ddColourSpecifier* colour, INT16, ddColourSpecifier* result) {
    *result = *colour;
    return Success;
}

int miColourtoIndex(ddRenderer*, INT16, const ddColourSpecifier* colour, CARD32* pixel) {
    *pixel = colour->colourType == PEXIndexedColour ? colour->colour.index : 0;
    return Success;
}

int miBldViewport_xform(ddRenderer*, Drawable*, float matrix[4][4], ddContext*) {
    miMatIdent(matrix);
    return Success;
}

int miBldCC_xform(ddRenderer*, ddContext*) {
    return Success;
}

} // namespace pexdd
