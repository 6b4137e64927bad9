// Window-tree validation.  Stand-in until the clip computation lands: no
// window tree exists yet, so there is nothing to recompute.
#include "render/miwindow.h"

int miValidateTree(Window*, Window*, ValidateKind) {
    return 1;
}
