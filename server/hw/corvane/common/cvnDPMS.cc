// Power saving through each screen's driver record.
#include "core/resource/dixutils.h"
#include "core/screen/screen.h"
#include "core/window/screensaver.h"
#include "hw/corvane/common/cvn.h"
#include "hw/corvane/common/cvnScreen.h"

void DPMSSet(int level) {
    // While switched away the hardware is the other session's; the return
    // to the server turns the display on.
    for (int i = 0; cvnVTSema && i < screenInfo.numScreens; i++) {
        ScreenDriverRec* driver = cvnScreenDriver(screenInfo.screens[i]);
        if (driver && driver->SetDPMSLevel) driver->SetDPMSLevel(level);
    }
    DPMSPowerLevel = static_cast<CARD16>(level);
}

Bool DPMSSupported() {
    void (*const noop)(int) = NoopDDA<int>;
    for (int i = 0; i < screenInfo.numScreens; i++) {
        ScreenDriverRec* driver = cvnScreenDriver(screenInfo.screens[i]);
        if (driver && driver->SetDPMSLevel && driver->SetDPMSLevel != noop) return TRUE;
    }
    return FALSE;
}
