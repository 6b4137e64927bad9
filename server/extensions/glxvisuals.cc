#include "extensions/glxvisuals.h"

Bool GlxInitVisuals(Visual**, Depth**, int*, int*, int*, VisualID*, unsigned long, int) {
    return TRUE;
}
