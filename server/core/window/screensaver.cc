// Screen-saver settings.  The saver windows and blanking come with the
// screen set-up; until then there is no screen to save, so SaveScreens has
// nothing to change.
#include "core/window/screensaver.h"

CARD32 ScreenSaverTime = 600000;
CARD32 ScreenSaverInterval = 600000;
Bool ScreenSaverBlanking = TRUE;
Bool ScreenSaverAllowExposures = TRUE;
INT32 timeTilFrob = 0;
TimeStamp lastDeviceEventTime;

Bool DPMSEnabled = FALSE;
CARD32 DPMSStandbyTime = 1200000;
CARD32 DPMSSuspendTime = 1800000;
CARD32 DPMSOffTime = 2400000;
CARD16 DPMSPowerLevel = 0;

void SaveScreens(int, int) {}
