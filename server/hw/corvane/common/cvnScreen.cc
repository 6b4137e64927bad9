// The layer's records and settings, the option names, and the modes of a
// screen driver: checking them against the monitor, resolving their clocks,
// and zooming round the ring.
#include "hw/corvane/common/cvnScreen.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "base/keyword.h"
#include "base/xalloc.h"
#include "core/dispatch/dispatch.h"
#include "core/resource/privates.h"
#include "core/screen/screen.h"
#include "hw/corvane/memscreen/cvnMemScreen.h"
#include "os/os.h"

namespace {
// Holds the display layer's settings and gamma maps, ties each screen to its driver record, and
// builds the ring of modes a driver can switch between. cvnSetUpModes takes each configured name
// from the monitor's list, has cvnCheckMode test the timings, joins a copy to the ring and passes
// it to cvnLookupMode, which gives it a clock or drops it. The ring is circular and driver->modes
// is the current mode, so cvnZoomViewport zooms by moving that pointer. cvnAllocateScreenIndex has
// to run in a server generation before cvnSetScreenDriver can record anything.
ScreenDriverRec* memoryOnly[] = {&cvnMemDriver, nullptr};
} // namespace
ScreenDriverRec** cvnScreens = memoryOnly;
MouseDeviceRec mouse_dev = {};
int cvnScreenIndex = -1;
Bool cvnVidModeEnabled = TRUE;
Bool cvnVidModeAllowNonLocal = FALSE;
Bool cvnMiscModInDevEnabled = TRUE;
Bool cvnMiscModInDevAllowNonLocal = FALSE;
Bool cvnBestRefresh = FALSE;
Bool cvnAllowMouseOpenFail = FALSE;
Bool cvnFlipPixels = FALSE;

namespace {

// Entry i holds i. Built at compile time, so it is ready before the gamma maps are filled from it
// during static initialisation.
constexpr std::array<CARD8, 256> Identity = [] {
    std::array<CARD8, 256> map{};
    for (int i = 0; i < 256; i++)
        map[i] = static_cast<CARD8>(i);
    return map;
}();

struct OptionName {
    const char* name;
    int token;
};
constexpr OptionName optionNames[] = {
    {"clkdiv2", OPTION_CLKDIV2},
    {"no_pixmap_cache", OPTION_NO_PIXMAP_CACHE},
    {"sync_on_green", OPTION_SYNC_ON_GREEN},
    {"power_saver", OPTION_POWER_SAVER},
    {"block_write", OPTION_BLOCK_WRITE},
    {"no_program_clocks", OPTION_NO_PROGRAM_CLOCKS},
    {"pci_retry", OPTION_PCI_RETRY},
    {"kaa_benchmark", OPTION_KAA_BENCHMARK},
    {"kaa_no_color_exp", OPTION_KAA_NO_COLOR_EXP},
    {"legend", OPTION_LEGEND},
    {"noaccel", OPTION_NOACCEL},
    {"sw_cursor", OPTION_SW_CURSOR},
    {"firegl_3000", OPTION_FIREGL_3000},
    {"overclock_mem", OPTION_OVERCLOCK_MEM},
};

// Mode switching locked per screen.
Bool zoomLocked[MAXSCREENS];

// Null when memory runs out. The copy comes from Xalloc because cvnFreeMode releases a mode's name
// with Xfree.
char* CopyString(const char* s) {
    std::size_t n = std::strlen(s) + 1;
    auto* copy = static_cast<char*>(Xalloc(n));
    if (copy) std::memcpy(copy, s, n);
    return copy;
}

} // namespace

CARD8 cvnrGammaMap[256];
CARD8 cvngGammaMap[256];
CARD8 cvnbGammaMap[256];

namespace {
// The variable exists to run this loop at static initialisation, so the three maps start as the
// identity instead of all zero.
[[maybe_unused]] const bool gammaIdentity = [] {
    for (int i = 0; i < 256; i++)
        cvnrGammaMap[i] = cvngGammaMap[i] = cvnbGammaMap[i] = Identity[i];
    return true;
}();
} // namespace

int cvnOptionToken(const char* name) {
    for (const OptionName& o : optionNames)
        if (StrCaseCmp(o.name, name) == 0) return o.token;
    return -1;
}

const char* cvnOptionName(int token) {
    for (const OptionName& o : optionNames)
        if (o.token == token) return o.name;
    return nullptr;
}

namespace {
// The generation cvnScreenIndex was allocated in; an index from an earlier generation no longer
// counts.
unsigned long cvnScreenGeneration = 0;

// Guards each access to devPrivates: the index must be of this generation and inside the current
// number of screen privates.
bool IndexUsable() {
    return cvnScreenGeneration == serverGeneration && cvnScreenIndex >= 0 &&
           cvnScreenIndex < screenPrivateCount;
}
} // namespace

void cvnAllocateScreenIndex() {
    // A second call in one generation keeps the slot; a new slot would lose the drivers already
    // recorded in the old one.
    if (cvnScreenGeneration == serverGeneration) return;
    cvnScreenIndex = AllocateScreenPrivateIndex();
    cvnScreenGeneration = serverGeneration;
}

// Without a usable index nothing is stored, and cvnScreenDriver then answers null for the screen.
void cvnSetScreenDriver(Screen* pScreen, ScreenDriverRec* driver) {
    if (IndexUsable()) pScreen->devPrivates[cvnScreenIndex].ptr = driver;
}

ScreenDriverRec* cvnScreenDriver(Screen* pScreen) {
    if (!pScreen || !IndexUsable()) return nullptr;
    return static_cast<ScreenDriverRec*>(pScreen->devPrivates[cvnScreenIndex].ptr);
}

// Tests from the cheapest rule to the monitor's ranges and returns the first failure. The mode
// itself is not changed or unlinked, whatever the message says; the caller leaves it out.
int cvnCheckMode(ScreenDriverRec* driver, ModeLineRec* mode, MonitorRec* monitor, Bool verbose) {
    auto refuse = [&](int why, const char* reason) {
        if (verbose)
            ErrorF("%s %s: Mode \"%s\" %s: deleted\n", "(--)", driver->name,
                   mode->name ? mode->name : "", reason);
        return why;
    };
    // Nothing below divides by a zero total or clock.
    if (mode->SynthClock <= 0 || mode->HTotal <= 0 || mode->VTotal <= 0)
        return refuse(MODE_BAD, "has a zero clock or total");
    // A maxClock of zero or less means the driver sets no limit.
    if (driver->maxClock > 0 && mode->SynthClock > driver->maxClock)
        return refuse(MODE_BAD, "needs a clock above the driver's maximum");
    // Equal neighbours are accepted. 800, 840, 968, 1056 passes; a sync start of 790 would fail
    // because it lies before the display end.
    if (!(mode->HDisplay > 0 && mode->HDisplay <= mode->HSyncStart &&
          mode->HSyncStart <= mode->HSyncEnd && mode->HSyncEnd <= mode->HTotal))
        return refuse(MODE_HSYNC, "has its horizontal timings out of order");
    if (!(mode->VDisplay > 0 && mode->VDisplay <= mode->VSyncStart &&
          mode->VSyncStart <= mode->VSyncEnd && mode->VSyncEnd <= mode->VTotal))
        return refuse(MODE_VSYNC, "has its vertical timings out of order");
    // Without a monitor the order of the timings is all that can be checked.
    if (!monitor) return MODE_OK;
    // A 40000 kHz clock over 1056 pixels a line gives about 37.88 kHz.
    const double hsync = static_cast<double>(mode->SynthClock) / mode->HTotal; // kHz
    // A single configured value has lo equal to hi, so an exact test would nearly always fail:
    // 37.8788 passes a configured 37.9 because the lower bound becomes 37.862.
    auto within = [](const SyncRange* ranges, int n, double value) {
        // A small slack for the rounding of configured values.
        for (int i = 0; i < n; i++)
            if (value >= ranges[i].lo * 0.999 && value <= ranges[i].hi * 1.001) return true;
        return false;
    };
    // A monitor that lists no ranges accepts any rate; the same holds for the refresh below.
    if (monitor->n_hsync > 0 && !within(monitor->hsync, monitor->n_hsync, hsync))
        return refuse(MODE_HSYNC, "has a horizontal sync outside the monitor's ranges");
    // 37.88 kHz over 628 lines gives about 60.3 Hz. Interlace shows two fields a frame and doubles
    // it; doublescan draws each line twice and halves it.
    double refresh = hsync * 1000.0 / mode->VTotal;
    if (mode->Flags & V_INTERLACE) refresh *= 2.0;
    if (mode->Flags & V_DBLSCAN) refresh /= 2.0;
    if (monitor->n_vrefresh > 0 && !within(monitor->vrefresh, monitor->n_vrefresh, refresh))
        return refuse(MODE_VSYNC, "has a refresh rate outside the monitor's ranges");
    return MODE_OK;
}

int cvnGetNearestClock(ScreenDriverRec* driver, int freq) {
    int nearest = -1;
    long best = 0;
    for (int i = 0; i < driver->clocks && i < MAXCLOCKS; i++) {
        long gap = std::labs(static_cast<long>(driver->clock[i]) - freq);
        // The strict comparison keeps the lower index on a tie. With clocks 25175 and 28322, a
        // request for 28000 has gaps 2825 and 322 and returns 1.
        if (nearest < 0 || gap < best) {
            nearest = i;
            best = gap;
        }
    }
    return nearest;
}

namespace {

// A refused mode leaves the ring; the ring may become empty here, which the
// caller reports.
void DropMode(ScreenDriverRec* driver, ModeLineRec* mode) {
    // cvnDeleteMode is fatal for a ring of one, so that case, and a mode not linked at all, is
    // handled below.
    if (mode->next && mode->next != mode) {
        cvnDeleteMode(driver, mode);
        return;
    }
    if (driver->modes == mode) driver->modes = nullptr;
    cvnFreeMode(mode);
}

} // namespace

Bool cvnLookupMode(ModeLineRec* mode, ScreenDriverRec* driver, int flag) {
    // The message has to come before DropMode, which frees the mode and its name.
    auto refuse = [&](const char* reason) {
        if (flag)
            ErrorF("%s %s: Mode \"%s\" %s: deleted\n", "(--)", driver->name,
                   mode->name ? mode->name : "", reason);
        DropMode(driver, mode);
        return FALSE;
    };
    if (mode->SynthClock <= 0 || mode->HTotal <= 0 || mode->VTotal <= 0)
        return refuse("has a zero clock or total");
    if (driver->clockOptions & CLOCK_OPTION_PROGRAMABLE) {
        // An exact match is reused, so modes that share a clock take one entry and a full table
        // refuses only new clocks.
        int index = -1;
        for (int i = 0; i < driver->clocks && i < MAXCLOCKS; i++)
            if (driver->clock[i] == mode->SynthClock) index = i;
        if (index < 0) {
            if (driver->clocks >= MAXCLOCKS) return refuse("needs a clock beyond a full table");
            index = driver->clocks++;
            driver->clock[index] = mode->SynthClock;
        }
        mode->Clock = index;
    } else {
        // The gap is multiplied by 50 to stay in integers. For 40000 kHz a gap of 800 gives 40000
        // and passes; 801 gives 40050 and is refused.
        int index = cvnGetNearestClock(driver, mode->SynthClock);
        // Within 2% of the configured clock.
        if (index < 0 ||
            std::labs(static_cast<long>(driver->clock[index]) - mode->SynthClock) * 50 >
                mode->SynthClock)
            return refuse("has no matching clock");
        mode->Clock = index;
    }
    // The Crtc copies are filled before ValidMode is called, so the driver sees them complete.
    mode->CrtcHDisplay = mode->HDisplay;
    mode->CrtcHSyncStart = mode->HSyncStart;
    mode->CrtcHSyncEnd = mode->HSyncEnd;
    mode->CrtcHTotal = mode->HTotal;
    mode->CrtcHSkew = mode->HSkew;
    mode->CrtcVDisplay = mode->VDisplay;
    mode->CrtcVSyncStart = mode->VSyncStart;
    mode->CrtcVSyncEnd = mode->VSyncEnd;
    mode->CrtcVTotal = mode->VTotal;
    mode->CrtcHAdjusted = mode->CrtcVAdjusted = FALSE;
    if (driver->ValidMode && !driver->ValidMode(mode, flag ? TRUE : FALSE, 0))
        return refuse("rejected by the driver");
    return TRUE;
}

// Does not unlink: a mode still in a ring must go through cvnDeleteMode. The name and Private are
// freed too, so the mode must own both.
void cvnFreeMode(ModeLineRec* mode) {
    if (!mode) return;
    Xfree(mode->name);
    Xfree(mode->Private);
    Xfree(mode);
}

// The mode must be linked. When it is the current one, the next mode in the ring becomes current.
void cvnDeleteMode(ScreenDriverRec* driver, ModeLineRec* mode) {
    if (mode->next == mode) FatalError("%s: no mode is left to use\n", driver->name);
    mode->prev->next = mode->next;
    mode->next->prev = mode->prev;
    if (driver->modes == mode) driver->modes = mode->next;
    cvnFreeMode(mode);
}

void cvnVerifyOptions(OFlagSet* set, ScreenDriverRec* driver) {
    // Supported options are reported only when verbose, unsupported ones always. The set itself is
    // left as it is.
    for (int token = 0; token < 256; token++) {
        if (!OFLG_ISSET(token, set)) continue;
        const char* name = cvnOptionName(token);
        if (!name) continue;
        if (OFLG_ISSET(token, &driver->validOptions)) {
            if (cvnVerbose) ErrorF("%s %s: Option \"%s\"\n", "(**)", driver->name, name);
        } else {
            ErrorF("%s %s: Option flag \"%s\" is not defined for this driver\n", "(**)",
                   driver->name, name);
        }
    }
}

void cvnLockZoom(Screen* pScreen, Bool lock) {
    if (pScreen && pScreen->myNum >= 0 && pScreen->myNum < MAXSCREENS)
        zoomLocked[pScreen->myNum] = lock;
}

void cvnZoomViewport(Screen* pScreen, int zoom) {
    ScreenDriverRec* driver = cvnScreenDriver(pScreen);
    // While switched away the hardware is the other session's: no switch.
    if (!driver || !driver->modes || cvnInfo.dontZoom || !cvnVTSema) return;
    if (pScreen->myNum >= 0 && pScreen->myNum < MAXSCREENS && zoomLocked[pScreen->myNum]) return;
    // Zero and negative values both step backwards. In a ring of one, either neighbour is the
    // current mode and nothing happens.
    ModeLineRec* target = zoom > 0 ? driver->modes->next : driver->modes->prev;
    if (target == driver->modes) return;
    // Asked before anything is updated, so after a refusal the current mode and the frame still
    // match the hardware.
    if (driver->SwitchMode && !driver->SwitchMode(target)) return;
    driver->modes = target;
    // Keep the viewport's centre where it was, inside the virtual screen.
    auto centre = [](int& lo, int& hi, int size, int extent) {
        // Going from 0..799 to a width of 640 gives (0+799+1-640)/2 = 80, so 80..719. From
        // 384..1023 to 800 inside 1024 gives 304, pulled back to 224.
        int start = (lo + hi + 1 - size) / 2;
        if (start + size > extent) start = extent - size;
        // Tested last, so a mode larger than the virtual screen starts at 0.
        if (start < 0) start = 0;
        lo = start;
        hi = start + size - 1;
    };
    centre(driver->frameX0, driver->frameX1, target->HDisplay, driver->virtualX);
    centre(driver->frameY0, driver->frameY1, target->VDisplay, driver->virtualY);
    if (driver->AdjustFrame) driver->AdjustFrame(driver->frameX0, driver->frameY0);
}

void cvnSetUpModes(ScreenDriverRec* driver) {
    if (driver->modes) return;
    // The first accepted name becomes the current mode; later ones join at the tail, so the ring
    // keeps the configured order.
    for (int i = 0; i < driver->numModeNames; i++) {
        // The search runs to the end of the list, so the last definition of a repeated name wins.
        const ModeLineRec* found = nullptr;
        for (const ModeLineRec* m = driver->monitor ? driver->monitor->Modes : nullptr; m;
             m = m->next)
            if (m->name && StrCaseCmp(m->name, driver->modeNames[i]) == 0) found = m;
        if (!found) {
            ErrorF("%s %s: There is no mode definition named \"%s\"\n", "(--)", driver->name,
                   driver->modeNames[i]);
            continue;
        }
        if (cvnCheckMode(driver, const_cast<ModeLineRec*>(found), driver->monitor, cvnVerbose) !=
            MODE_OK)
            continue;
        auto* mode = static_cast<ModeLineRec*>(Xcalloc(sizeof(ModeLineRec)));
        if (!mode) FatalError("%s: out of memory for modes\n", driver->name);
        *mode = *found;
        // The copied pointer still belongs to the monitor's record; cvnFreeMode needs a name of
        // the mode's own to free.
        mode->name = CopyString(found->name);
        mode->next = mode->prev = nullptr;
        // Joined to the ring first, so that a refusal unlinks it.
        if (driver->modes) {
            mode->next = driver->modes;
            mode->prev = driver->modes->prev;
            // The old tail is reached through driver->modes->prev, so it must be linked before
            // that pointer is overwritten.
            driver->modes->prev->next = mode;
            driver->modes->prev = mode;
        } else {
            // A lone mode is its own neighbour both ways.
            driver->modes = mode->next = mode->prev = mode;
        }
        // On failure the mode is already freed and must not be touched again.
        if (!cvnLookupMode(mode, driver, cvnVerbose)) continue;
        if (cvnVerbose) ErrorF("%s %s: Mode \"%s\"\n", "(**)", driver->name, mode->name);
    }
    // With no names configured an empty ring is allowed.
    if (driver->numModeNames > 0 && !driver->modes)
        FatalError("%s: none of the configured modes can be used\n", driver->name);
}
