// The display layer's records of its own: the driver list, the screens'
// drivers, the mode checks, and the settings the configuration file and
// the command line fill.
#pragma once

#include <cstdint>

#include "base/misc.h"
#include "hw/corvane/records/cvnRecords.h"
#include "os/os.h"

struct Screen;

// The option's token by name (any case, "_" and spaces ignored), -1 when
// unknown, and the name of a token (null when unknown).
int cvnOptionToken(const char* name);
const char* cvnOptionName(int token);

extern MouseDeviceRec mouse_dev;
// The drivers built in, ended by null: the server's own list, given by
// its executable before start-up; the memory screen alone until then.
extern ScreenDriverRec** cvnScreens;
// The screen private holding each screen's driver record: allocated for
// each generation before its screens, set by each driver's Init.
extern int cvnScreenIndex;
void cvnAllocateScreenIndex();
void cvnSetScreenDriver(Screen* pScreen, ScreenDriverRec* driver);
// Null for a screen that no driver set up.
ScreenDriverRec* cvnScreenDriver(Screen* pScreen);

extern int cvnPCIFlags;
extern Bool cvnVidModeEnabled;
extern Bool cvnVidModeAllowNonLocal;
extern Bool cvnMiscModInDevEnabled;
extern Bool cvnMiscModInDevAllowNonLocal;
extern Bool cvnBestRefresh;
extern Bool cvnAllowMouseOpenFail;
extern Bool cvnFlipPixels;
extern CARD8 cvnrGammaMap[256];
extern CARD8 cvngGammaMap[256];
extern CARD8 cvnbGammaMap[256];

// How a mode fits a monitor: 0 it fits, 1 a horizontal problem, 2 a
// vertical one, 3 anything else (a zero clock or total, a clock the driver
// cannot reach).
constexpr int MODE_OK = 0;
constexpr int MODE_HSYNC = 1;
constexpr int MODE_VSYNC = 2;
constexpr int MODE_BAD = 3;
int cvnCheckMode(ScreenDriverRec* driver, ModeLineRec* mode, MonitorRec* monitor, Bool verbose);
// Index of the clock nearest freq (kHz), -1 when the table is empty.
int cvnGetNearestClock(ScreenDriverRec* driver, int freq);
// Resolves the mode's clock (a programmable clock joins the table) and
// fills its CRTC copies.  False when it cannot be used, the driver's
// ValidMode rejecting it among the reasons: the mode is then reported (when
// flag is set), unlinked from the driver's ring and freed.
Bool cvnLookupMode(ModeLineRec* mode, ScreenDriverRec* driver, int flag);
// Unlinks and frees the mode; the last mode of a ring is fatal.
void cvnDeleteMode(ScreenDriverRec* driver, ModeLineRec* mode);
void cvnFreeMode(ModeLineRec* mode);
void cvnVerifyOptions(OFlagSet* set, ScreenDriverRec* driver);
void cvnLockZoom(Screen* pScreen, Bool lock);
// The display needs no mapping of its own here.
inline void cvnMapDisplay(int, int) {}
inline void cvnUnMapDisplay(int, int) {}
void cvnZoomViewport(Screen* pScreen, int zoom);
struct ScreenInfo;
// The image formats of a probed driver's screens: bitmaps and the
// driver's depth in its pixel size (the memory screen's own without one).
void cvnDriverFormats(ScreenInfo* pScreenInfo, const ScreenDriverRec* driver);
// The modes of a probed driver: each configured name taken from the
// monitor, checked and looked up; fatal when none is left.
void cvnSetUpModes(ScreenDriverRec* driver);
