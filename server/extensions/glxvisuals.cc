// The 3D-rendering extension's visual hook: this server adds no visuals for it.
#include "extensions/glxvisuals.h"

#include "framebuffer/color/glxhooks.h"

Bool GlxInitVisuals(Visual**, Depth**, int*, int*, int*, VisualID*, unsigned long, int) {
    return TRUE;
}

void GlxInstallHooks() {
    glxHooks = GlxHooks{
        .GlxInitVisuals = GlxInitVisuals,
    };
}
