// Without the 3D-rendering extension a screen's visuals stay as made.
#include "framebuffer/color/glxhooks.h"

namespace {

Bool KeepVisuals(Visual**, Depth**, int*, int*, int*, VisualID*, unsigned long, int) {
    return TRUE;
}

} // namespace

GlxHooks glxHooks = {
    .GlxInitVisuals = KeepVisuals,
};
