// The view builders validation and the begin of rendering call, until the
// pipeline's own arrive: the view matrices stay as they are.
#include "pex/device/ddcontext.h"
#include "pex/device/matrix.h"

namespace pexdd {

int miBldViewport_xform(ddRenderer*, Drawable*, float matrix[4][4], ddContext*) {
    miMatIdent(matrix);
    return Success;
}

int miBldCC_xform(ddRenderer*, ddContext*) {
    return Success;
}

} // namespace pexdd
