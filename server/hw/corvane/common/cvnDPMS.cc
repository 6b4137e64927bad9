// Power saving.  No screen driver has a power-saving operation yet, so the
// level is only recorded and no screen supports it.
#include "core/window/screensaver.h"
#include "hw/corvane/common/cvn.h"

void DPMSSet(int level) {
    DPMSPowerLevel = static_cast<CARD16>(level);
}

Bool DPMSSupported() {
    return FALSE;
}
