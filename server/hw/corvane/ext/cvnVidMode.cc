// "Corvane-VidModeExtension": a screen's video modes, its monitor and its
// viewport read by any client; timings changed, modes added, deleted and
// switched and the viewport moved by local clients while enabled.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/xalloc.h"
#include "core/dispatch/client.h"
#include "core/dispatch/extension.h"
#include "core/dispatch/extreply.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestspec.h"
#include "core/dispatch/requestview.h"
#include "core/screen/screen.h"
#include "extensions/extinit.h"
#include "hw/corvane/common/cvnScreen.h"
#include "hw/corvane/ext/cvnExtensions.h"
#include "os/access.h"
#include "os/io.h"
#include "os/os.h"

CARD8 CVNVidModeReqCode;
int vidmodeErrorBase;

namespace {

constexpr int VidModeBadClock = 0, VidModeBadHTimings = 1, VidModeBadVTimings = 2,
              VidModeModeUnsuitable = 3, VidModeExtensionDisabled = 4, VidModeClientNotLocal = 5,
              VidModeZoomLocked = 6, VidModeNumberErrors = 7;

constexpr CARD8 X_QueryVersion = 0, X_GetModeLine = 1, X_ModModeLine = 2, X_SwitchMode = 3,
                X_GetMonitor = 4, X_LockModeSwitch = 5, X_GetAllModeLines = 6, X_AddModeLine = 7,
                X_DeleteModeLine = 8, X_ValidateModeLine = 9, X_SwitchToMode = 10,
                X_GetViewPort = 11, X_SetViewPort = 12;

constexpr int V_CLKDIV2 = 0x4000;
// The requests' fixed parts, in 4-byte units.
constexpr CARD32 ModModeUnits = 8, ModeUnits = 9, AddModeUnits = 15;
// A mode description's bytes in a reply, before its private words.
constexpr std::size_t ModeInfoBytes = 28;

int Error(int offset) {
    return vidmodeErrorBase + offset;
}

// A mode as a request gives it.
struct ModeRequest {
    CARD32 clock;
    CARD16 hdisplay, hsyncstart, hsyncend, htotal;
    CARD16 vdisplay, vsyncstart, vsyncend, vtotal;
    CARD32 flags;
};

// The timings at byte at, eight 16-bit words.
void ReadTimings(const RequestView& req, std::size_t at, ModeRequest& m) {
    CARD16* t[] = {&m.hdisplay, &m.hsyncstart, &m.hsyncend, &m.htotal,
                   &m.vdisplay, &m.vsyncstart, &m.vsyncend, &m.vtotal};
    for (CARD16* field : t) {
        *field = req.Card16(at);
        at += 2;
    }
}

// A description M: the clock at at, the timings after it, then the flags.
ModeRequest ReadMode(const RequestView& req, std::size_t at) {
    ModeRequest m{};
    m.clock = req.Card32(at);
    ReadTimings(req, at + 4, m);
    m.flags = req.Card32(at + 20);
    return m;
}

bool InOrder(const ModeRequest& m) {
    return m.hdisplay <= m.hsyncstart && m.hsyncstart <= m.hsyncend && m.hsyncend <= m.htotal &&
           m.vdisplay <= m.vsyncstart && m.vsyncstart <= m.vsyncend && m.vsyncend <= m.vtotal;
}

// The two timing lines, the first after its own lead (the request's name
// in AddModeLine's log), the second after indent.
void LogTimings(const char* lead, const char* indent, const ModeRequest& m) {
    ErrorF("%shdsp: %d hbeg: %d hend: %d httl: %d\n", lead, m.hdisplay, m.hsyncstart, m.hsyncend,
           m.htotal);
    ErrorF("%svdsp: %d vbeg: %d vend: %d vttl: %d flags: %d\n", indent, m.vdisplay, m.vsyncstart,
           m.vsyncend, m.vtotal, static_cast<int>(m.flags));
}

// A clock in a request, and a mode's clock: an index into the table below
// 128, a frequency from there on.
CARD32 ResolveClock(const ScreenDriverRec* driver, CARD32 clock) {
    return clock < MAXCLOCKS ? static_cast<CARD32>(driver->clock[clock]) : clock;
}

CARD32 ModeClock(const ScreenDriverRec* driver, const ModeLineRec* mode) {
    return mode->Clock < 0 ? 0 : ResolveClock(driver, static_cast<CARD32>(mode->Clock));
}

bool Matches(const ScreenDriverRec* driver, const ModeLineRec* mode, const ModeRequest& m) {
    return ModeClock(driver, mode) == ResolveClock(driver, m.clock) &&
           mode->HDisplay == m.hdisplay && mode->HSyncStart == m.hsyncstart &&
           mode->HSyncEnd == m.hsyncend && mode->HTotal == m.htotal &&
           mode->VDisplay == m.vdisplay && mode->VSyncStart == m.vsyncstart &&
           mode->VSyncEnd == m.vsyncend && mode->VTotal == m.vtotal &&
           static_cast<CARD32>(mode->Flags) == m.flags;
}

void SetTimings(ModeLineRec* mode, const ModeRequest& m) {
    mode->HDisplay = mode->CrtcHDisplay = m.hdisplay;
    mode->HSyncStart = mode->CrtcHSyncStart = m.hsyncstart;
    mode->HSyncEnd = mode->CrtcHSyncEnd = m.hsyncend;
    mode->HTotal = mode->CrtcHTotal = m.htotal;
    mode->VDisplay = mode->CrtcVDisplay = m.vdisplay;
    mode->VSyncStart = mode->CrtcVSyncStart = m.vsyncstart;
    mode->VSyncEnd = mode->CrtcVSyncEnd = m.vsyncend;
    mode->VTotal = mode->CrtcVTotal = m.vtotal;
    mode->Flags = static_cast<int>(m.flags);
    mode->CrtcHAdjusted = mode->CrtcVAdjusted = FALSE;
}

void DoubleScan(ModeLineRec* mode) {
    if (!(mode->Flags & V_DBLSCAN)) return;
    mode->CrtcVDisplay *= 2;
    mode->CrtcVSyncStart *= 2;
    mode->CrtcVSyncEnd *= 2;
    mode->CrtcVTotal *= 2;
    mode->CrtcVAdjusted = TRUE;
}

// The driver of the screen at byte 4 (16 bits wide in the fixed requests,
// 32 in the mode requests).  A screen without a mode ring has nothing to
// show or change and is refused as no screen.
ScreenDriverRec* ScreenOf(Client* client, bool wide, int* rc, Screen** pScreen = nullptr) {
    RequestView req(client);
    const CARD32 screen = wide ? req.Card32(4) : req.Card16(4);
    ScreenDriverRec* driver = cvnDriverOfScreen(screen);
    if (!driver || !driver->modes) {
        client->errorValue = screen;
        *rc = BadValue;
        return nullptr;
    }
    *rc = Success;
    if (pScreen) *pScreen = screenInfo.screens[screen];
    return driver;
}

// The fixed requests check their screen (16 bits) before their length;
// SwitchMode and LockModeSwitch then the zoom lock.
int ScreenFirst(Client* client) {
    int rc;
    ScreenOf(client, false, &rc);
    return rc;
}

int ScreenAndZoomFirst(Client* client) {
    if (int rc = ScreenFirst(client); rc != Success) return rc;
    return cvnInfo.dontZoom ? Error(VidModeZoomLocked) : Success;
}

// The mode requests name their screen in 32 bits; SwitchToMode then the
// zoom lock.
int ModeScreenFirst(Client* client) {
    int rc;
    ScreenOf(client, true, &rc);
    return rc;
}

int ModeScreenAndZoomFirst(Client* client) {
    if (int rc = ModeScreenFirst(client); rc != Success) return rc;
    return cvnInfo.dontZoom ? Error(VidModeZoomLocked) : Success;
}

// The driver of a request's screen, which its first check found.
ScreenDriverRec* CheckedDriver(Client* client, Screen** pScreen = nullptr) {
    int rc;
    return ScreenOf(client, false, &rc, pScreen);
}

ScreenDriverRec* CheckedModeDriver(Client* client) {
    int rc;
    return ScreenOf(client, true, &rc);
}

// Private words copied out of the request (none for a count of 0).
struct Privates {
    INT32* words = nullptr;
    int count = 0;
    ~Privates() { Xfree(words); }
    INT32* Release() {
        INT32* w = words;
        words = nullptr;
        return w;
    }
};

bool CopyPrivates(const Client* client, std::size_t at, CARD32 count, Privates& out) {
    if (!count) return true;
    const INT32* from = RequestView(client).Array<INT32>(at, count);
    if (!from) return false;
    out.words = static_cast<INT32*>(Xalloc(sizeof(INT32) * count));
    if (!out.words) return false;
    std::memcpy(out.words, from, sizeof(INT32) * count);
    out.count = static_cast<int>(count);
    return true;
}

constexpr ReplyLayout cvnVidModeQueryVersionLayout = ReplyLayout().Card16(8, 10);

int ProcCVNVidModeQueryVersion(Client* client) {
    ExtReply reply(client);
    reply.Put16(8, 0);
    reply.Put16(10, 8);
    reply.Send(client, cvnVidModeQueryVersionLayout);
    return Success;
}

constexpr ReplyLayout cvnVidModeGetModeLineLayout =
    ReplyLayout().Card16(12, 14, 16, 18, 20, 22, 24, 26).Card32(8, 28, 32);

int ProcCVNVidModeGetModeLine(Client* client) {
    const ScreenDriverRec* driver = CheckedDriver(client);
    const ModeLineRec* mode = driver->modes;
    const int privates = mode->Private ? mode->PrivSize : 0;
    ExtReplyOf<36> reply(client, static_cast<CARD32>(privates) + 1);
    reply.Put32(8, ModeClock(driver, mode));
    const int timings[] = {mode->HDisplay, mode->HSyncStart, mode->HSyncEnd, mode->HTotal,
                           mode->VDisplay, mode->VSyncStart, mode->VSyncEnd, mode->VTotal};
    for (std::size_t i = 0; i < 8; i++)
        reply.Put16(12 + 2 * i, static_cast<CARD16>(timings[i]));
    reply.Put32(28, static_cast<CARD32>(mode->Flags));
    reply.Put32(32, static_cast<CARD32>(privates));
    reply.Send(client, cvnVidModeGetModeLineLayout);
    if (privates) cvnWriteWords(client, mode->Private, privates);
    return Success;
}

// The modes of the ring from the current one, at most the ring's size.
std::vector<ModeLineRec*> Ring(const ScreenDriverRec* driver) {
    std::vector<ModeLineRec*> modes;
    ModeLineRec* m = driver->modes;
    do {
        modes.push_back(m);
        m = m->next;
    } while (m && m != driver->modes);
    return modes;
}

constexpr ReplyLayout cvnVidModeGetAllModeLinesLayout = ReplyLayout().Card32(8);

int ProcCVNVidModeGetAllModeLines(Client* client) {
    const ScreenDriverRec* driver = CheckedDriver(client);
    const std::vector<ModeLineRec*> modes = Ring(driver);
    std::size_t words = 0;
    for (const ModeLineRec* m : modes)
        words += ModeInfoBytes / 4 + (m->Private ? static_cast<std::size_t>(m->PrivSize) : 0);
    // Added modes may carry many private words: the reply must stay within
    // what one write can send.
    if (words > 0x7FFFFFFF / 4) return BadAlloc;
    std::vector<CARD8> body(words * 4, 0);
    std::size_t at = 0;
    for (const ModeLineRec* m : modes) {
        const int privates = m->Private ? m->PrivSize : 0;
        CARD8* info = body.data() + at;
        StoreAt<CARD32>(info, ModeClock(driver, m));
        const int timings[] = {m->HDisplay, m->HSyncStart, m->HSyncEnd, m->HTotal,
                               m->VDisplay, m->VSyncStart, m->VSyncEnd, m->VTotal};
        for (std::size_t i = 0; i < 8; i++)
            StoreAt<CARD16>(info + 4 + 2 * i, static_cast<CARD16>(timings[i]));
        StoreAt<CARD32>(info + 20, static_cast<CARD32>(m->Flags));
        StoreAt<CARD32>(info + 24, static_cast<CARD32>(privates));
        if (privates) std::memcpy(info + ModeInfoBytes, m->Private, sizeof(INT32) * privates);
        if (client->swapped) {
            SwapFieldAt<CARD32>(info, 0);
            for (std::size_t i = 0; i < 8; i++)
                SwapFieldAt<CARD16>(info, 4 + 2 * i);
            SwapFieldAt<CARD32>(info, 20);
            SwapFieldAt<CARD32>(info, 24);
            for (int i = 0; i < privates; i++)
                SwapFieldAt<CARD32>(info, ModeInfoBytes + 4 * static_cast<std::size_t>(i));
        }
        at += ModeInfoBytes + sizeof(INT32) * static_cast<std::size_t>(privates);
    }
    ExtReply reply(client, static_cast<CARD32>(words));
    reply.Put32(8, static_cast<CARD32>(modes.size()));
    reply.Send(client, cvnVidModeGetAllModeLinesLayout);
    // The records are built in the client's order.
    WriteReplyData(client, static_cast<int>(body.size()), body.data());
    return Success;
}

constexpr ReplyLayout cvnVidModeGetMonitorLayout = ReplyLayout();

int ProcCVNVidModeGetMonitor(Client* client) {
    const ScreenDriverRec* driver = CheckedDriver(client);
    const MonitorRec* monitor = driver->monitor;
    auto text = [](const char* s) -> std::size_t {
        const std::size_t n = s ? std::strlen(s) : 0;
        return n > 255 ? 255 : n;
    };
    const int nh = monitor ? monitor->n_hsync : 0, nv = monitor ? monitor->n_vrefresh : 0;
    const std::size_t vendor = monitor ? text(monitor->vendor) : 0,
                      model = monitor ? text(monitor->model) : 0;
    const std::size_t vendorPadded = (vendor + 3) & ~std::size_t{3},
                      modelPadded = (model + 3) & ~std::size_t{3};
    std::vector<CARD32> ranges;
    for (int i = 0; i < nh; i++)
        ranges.push_back(cvnMonitorRangeWord(monitor->hsync[i].lo, monitor->hsync[i].hi));
    for (int i = 0; i < nv; i++)
        ranges.push_back(cvnMonitorRangeWord(monitor->vrefresh[i].lo, monitor->vrefresh[i].hi));
    ExtReply reply(client, static_cast<CARD32>(ranges.size() + (vendorPadded + modelPadded) / 4));
    reply.Put8(8, static_cast<CARD8>(vendor));
    reply.Put8(9, static_cast<CARD8>(model));
    reply.Put8(10, static_cast<CARD8>(nh));
    reply.Put8(11, static_cast<CARD8>(nv));
    reply.Send(client, cvnVidModeGetMonitorLayout);
    if (!ranges.empty()) cvnWriteWords(client, ranges.data(), static_cast<int>(ranges.size()));
    std::vector<char> texts(vendorPadded + modelPadded, 0);
    if (vendor) std::memcpy(texts.data(), monitor->vendor, vendor);
    if (model) std::memcpy(texts.data() + vendorPadded, monitor->model, model);
    WriteReplyData(client, static_cast<int>(texts.size()), texts.data());
    return Success;
}

constexpr ReplyLayout cvnVidModeGetViewPortLayout = ReplyLayout().Card32(8, 12);

int ProcCVNVidModeGetViewPort(Client* client) {
    const ScreenDriverRec* driver = CheckedDriver(client);
    ExtReply reply(client);
    reply.Put32(8, static_cast<CARD32>(driver->frameX0));
    reply.Put32(12, static_cast<CARD32>(driver->frameY0));
    reply.Send(client, cvnVidModeGetViewPortLayout);
    return Success;
}

int ProcCVNVidModeSetViewPort(Client* client) {
    ScreenDriverRec* driver = CheckedDriver(client);
    RequestView req(client);
    const ModeLineRec* mode = driver->modes;
    // A mode larger than the virtual screen leaves no room: the frame stays
    // at 0 rather than wrapping to a huge offset.
    const CARD32 x = std::min(req.Card32(8), cvnViewportLimit(driver->virtualX, mode->HDisplay));
    const CARD32 y = std::min(req.Card32(12), cvnViewportLimit(driver->virtualY, mode->VDisplay));
    if (cvnVTSema && driver->AdjustFrame) {
        driver->AdjustFrame(static_cast<int>(x), static_cast<int>(y));
        driver->frameX0 = static_cast<int>(x);
        driver->frameX1 = static_cast<int>(x) + mode->HDisplay - 1;
        driver->frameY0 = static_cast<int>(y);
        driver->frameY1 = static_cast<int>(y) + mode->VDisplay - 1;
    }
    return Success;
}

int ProcCVNVidModeSwitchMode(Client* client) {
    Screen* pScreen = nullptr;
    if (!CheckedDriver(client, &pScreen) || !pScreen) return BadValue;
    const INT16 zoom = RequestView(client).Int16(6);
    cvnZoomViewport(pScreen, zoom);
    return Success;
}

int ProcCVNVidModeLockModeSwitch(Client* client) {
    Screen* pScreen = nullptr;
    if (!CheckedDriver(client, &pScreen) || !pScreen) return BadValue;
    cvnLockZoom(pScreen, RequestView(client).Card16(6) ? TRUE : FALSE);
    return Success;
}

// What cvnCheckMode's answer means for a request.
int MonitorError(int check) {
    return check == MODE_HSYNC   ? Error(VidModeBadHTimings)
           : check == MODE_VSYNC ? Error(VidModeBadVTimings)
                                 : Error(VidModeModeUnsuitable);
}

// A copy of the current mode with the request's timings and flags, for
// checking; its private words are borrowed, not owned.
ModeLineRec Candidate(const ModeLineRec* current, const ModeRequest& m, const Privates& privates) {
    ModeLineRec candidate = *current;
    SetTimings(&candidate, m);
    if (privates.count) {
        candidate.Private = privates.words;
        candidate.PrivSize = privates.count;
    }
    return candidate;
}

// A request's private count against the current mode's: either none or the
// same number when the mode has some.
bool PrivateCountFits(const ModeLineRec* mode, CARD32 count) {
    return !mode->Private || !mode->PrivSize || count == 0 ||
           count == static_cast<CARD32>(mode->PrivSize);
}

int ProcCVNVidModeModModeLine(Client* client) {
    RequestView req(client);
    ModeRequest m{};
    ReadTimings(req, 8, m);
    m.flags = req.Card32(24);
    const CARD32 count = req.Card32(28);
    if (cvnVerbose > 1) {
        ErrorF("ModModeLine - scrn: %d hdsp: %d hbeg: %d hend: %d httl: %d\n",
               static_cast<int>(req.Card32(4)), m.hdisplay, m.hsyncstart, m.hsyncend, m.htotal);
        ErrorF("              vdsp: %d vbeg: %d vend: %d vttl: %d flags: %d\n", m.vdisplay,
               m.vsyncstart, m.vsyncend, m.vtotal, static_cast<int>(m.flags));
    }
    ScreenDriverRec* driver = CheckedModeDriver(client);
    if (!InOrder(m)) return BadValue;
    ModeLineRec* mode = driver->modes;
    if (!PrivateCountFits(mode, count)) return BadValue;
    Privates privates;
    if (!CopyPrivates(client, ModModeUnits * 4, count, privates)) return BadAlloc;
    if (privates.count && cvnVerbose > 1) ErrorF("ModModeLine - Request includes privates\n");
    ModeLineRec candidate = Candidate(mode, m, privates);
    const int check = cvnCheckMode(driver, &candidate, driver->monitor, FALSE);
    if (check == MODE_HSYNC || check == MODE_VSYNC) return MonitorError(check);
    if (driver->ValidMode && !driver->ValidMode(&candidate, cvnVerbose, 3))
        return Error(VidModeModeUnsuitable);
    SetTimings(mode, m);
    DoubleScan(mode);
    if (privates.count && mode->Private && mode->PrivSize)
        std::memcpy(mode->Private, privates.words, sizeof(INT32) * privates.count);
    // While switched away the new timings wait for the return.
    if (cvnVTSema && driver->SwitchMode) driver->SwitchMode(mode);
    if (cvnVTSema && driver->AdjustFrame) driver->AdjustFrame(driver->frameX0, driver->frameY0);
    if (cvnVerbose > 1) ErrorF("ModModeLine - Succeeded\n");
    return Success;
}

// The clock of a new mode: sets its index (and 0x4000 in flags when the
// table clock is halved), or answers the request's error.
int ChooseClock(ScreenDriverRec* driver, const ModeRequest& m, ModeLineRec* mode, CARD32* flags,
                int* divisor, bool* appended) {
    const CARD32 dot = m.clock;
    const long maxMHz = driver->maxClock / 1000;
    if (dot < static_cast<CARD32>(driver->clocks)) {
        mode->Clock = static_cast<int>(dot);
        return Success;
    }
    if ((driver->clockOptions & CLOCK_OPTION_PROGRAMABLE) &&
        !OFLG_ISSET(OPTION_NO_PROGRAM_CLOCKS, &driver->options)) {
        int index = -1;
        for (int i = 0; i < driver->clocks && i < MAXCLOCKS; i++)
            if (static_cast<CARD32>(driver->clock[i]) == dot) index = i;
        if (index < 0) index = driver->clocks;
        if (index >= MAXCLOCKS || static_cast<long>(dot / 1000) > maxMHz)
            return Error(VidModeBadClock);
        if (index == driver->clocks) {
            driver->clock[driver->clocks++] = static_cast<int>(dot);
            *appended = true;
        }
        mode->Clock = index;
        return Success;
    }
    // Fixed clocks: the table clock nearest the request, or half of the one
    // nearest twice it where the board can divide.
    const int divisors = OFLG_ISSET(OPTION_CLKDIV2, &driver->options) ? 2 : 1;
    long bestGap = 2001;
    double bestRefresh = 0;
    int chosen = -1, chosenDivisor = 1;
    for (int k = 1; k <= divisors; k++) {
        const long wanted = static_cast<long>(dot) * k;
        if (wanted > 0x7FFFFFFF) break;
        const int index = cvnGetNearestClock(driver, static_cast<int>(wanted));
        if (index < 0) break;
        const long c = driver->clock[index] / k;
        const bool tooFast = c / 1000 > maxMHz;
        if (!cvnBestRefresh) {
            const long gap = std::labs(static_cast<long>(dot) - c);
            if (gap >= bestGap) continue;
            if (tooFast) return Error(VidModeBadClock);
            bestGap = gap;
        } else {
            if (tooFast) return Error(VidModeBadClock);
            double refresh = 0;
            if (m.htotal && m.vtotal) refresh = c * 1000.0 / m.htotal / m.vtotal;
            if (m.flags & V_INTERLACE)
                refresh = refresh * 2.0 / 1.5;
            else if (m.flags & V_DBLSCAN)
                refresh /= 2.0;
            if (!(refresh > bestRefresh)) continue;
            bestRefresh = refresh;
        }
        chosen = index;
        chosenDivisor = k;
    }
    // No table clock lies near enough: the mode would have none.
    if (chosen < 0) return Error(VidModeBadClock);
    mode->Clock = chosen;
    if (chosenDivisor == 2) *flags |= V_CLKDIV2;
    *divisor = chosenDivisor;
    return Success;
}

int ProcCVNVidModeAddModeLine(Client* client) {
    RequestView req(client);
    const ModeRequest m = ReadMode(req, 8);
    const CARD32 count = req.Card32(32);
    const ModeRequest after = ReadMode(req, 36);
    const int screen = static_cast<int>(req.Card32(4));
    if (cvnVerbose > 1) {
        ErrorF("AddModeLine - scrn: %d clock: %d\n", screen, static_cast<int>(m.clock));
        LogTimings("AddModeLine - ", "              ", m);
        ErrorF("      after - scrn: %d clock: %d\n", screen, static_cast<int>(after.clock));
        LogTimings("              ", "              ", after);
    }
    ScreenDriverRec* driver = CheckedModeDriver(client);
    if (!InOrder(m) || !InOrder(after)) return BadValue;
    ModeLineRec* at = driver->modes;
    if (after.htotal || after.vtotal) {
        ModeLineRec* found = nullptr;
        for (ModeLineRec* p : Ring(driver))
            if (Matches(driver, p, after)) {
                found = p;
                break;
            }
        if (!found) return BadValue;
        at = found;
    }
    auto* mode = static_cast<ModeLineRec*>(Xcalloc(sizeof(ModeLineRec)));
    if (!mode) return BadAlloc;
    // Every failure from here discards the mode and any clock it added.
    bool appended = false;
    auto discard = [&](int error) {
        if (appended) driver->clock[--driver->clocks] = 0;
        cvnFreeMode(mode);
        return error;
    };
    CARD32 flags = m.flags;
    int divisor = 1;
    if (int clockRc = ChooseClock(driver, m, mode, &flags, &divisor, &appended); clockRc != Success)
        return discard(clockRc);
    mode->name = static_cast<char*>(Xcalloc(1));
    Privates privates;
    if (!mode->name || !CopyPrivates(client, AddModeUnits * 4, count, privates))
        return discard(BadAlloc);
    ModeRequest withFlags = m;
    withFlags.flags = flags;
    SetTimings(mode, withFlags);
    mode->SynthClock = driver->clock[mode->Clock] / divisor;
    if (privates.count) {
        if (cvnVerbose > 1) ErrorF("AddModeLine - Request includes privates\n");
        mode->PrivSize = privates.count;
        mode->Private = privates.Release();
    }
    if (int check = cvnCheckMode(driver, mode, driver->monitor, FALSE); check != MODE_OK)
        return discard(MonitorError(check));
    if (driver->ValidMode && !driver->ValidMode(mode, cvnVerbose, 3))
        return discard(Error(VidModeModeUnsuitable));
    DoubleScan(mode);
    mode->prev = at;
    mode->next = at->next;
    at->next->prev = mode;
    at->next = mode;
    if (cvnVerbose > 1) ErrorF("AddModeLine - Succeeded\n");
    return Success;
}

void LogModeRequest(const char* name, const char* indent, int screen, const ModeRequest& m) {
    ErrorF("%s - scrn: %d clock: %d\n", name, screen, static_cast<int>(m.clock));
    LogTimings(indent, indent, m);
}

int ProcCVNVidModeDeleteModeLine(Client* client) {
    RequestView req(client);
    const ModeRequest m = ReadMode(req, 8);
    if (cvnVerbose > 1)
        LogModeRequest("DeleteModeLine", "                 ", static_cast<int>(req.Card32(4)), m);
    ScreenDriverRec* driver = CheckedModeDriver(client);
    ModeLineRec* current = driver->modes;
    // The current mode cannot be deleted.
    if (Matches(driver, current, m)) return BadValue;
    for (ModeLineRec* mode = current->next; mode && mode != current; mode = mode->next) {
        if (cvnVerbose > 1) {
            ErrorF("Checking against clock: %d (%d)\n", mode->Clock,
                   static_cast<int>(ModeClock(driver, mode)));
            const ModeRequest shown{ModeClock(driver, mode),
                                    static_cast<CARD16>(mode->HDisplay),
                                    static_cast<CARD16>(mode->HSyncStart),
                                    static_cast<CARD16>(mode->HSyncEnd),
                                    static_cast<CARD16>(mode->HTotal),
                                    static_cast<CARD16>(mode->VDisplay),
                                    static_cast<CARD16>(mode->VSyncStart),
                                    static_cast<CARD16>(mode->VSyncEnd),
                                    static_cast<CARD16>(mode->VTotal),
                                    static_cast<CARD32>(mode->Flags)};
            LogTimings("                 ", "                 ", shown);
        }
        if (!Matches(driver, mode, m)) continue;
        cvnDeleteMode(driver, mode);
        if (cvnVerbose) ErrorF("DeleteModeLine - Succeeded\n");
        return Success;
    }
    return BadValue;
}

constexpr ReplyLayout cvnVidModeValidateModeLineLayout = ReplyLayout().Card32(8);

int ProcCVNVidModeValidateModeLine(Client* client) {
    RequestView req(client);
    const ModeRequest m = ReadMode(req, 8);
    const CARD32 count = req.Card32(32);
    if (cvnVerbose > 1)
        LogModeRequest("ValidateModeLine", "                   ", static_cast<int>(req.Card32(4)),
                       m);
    ScreenDriverRec* driver = CheckedModeDriver(client);
    const ModeLineRec* mode = driver->modes;
    CARD32 status = 255;
    if (InOrder(m) && PrivateCountFits(mode, count)) {
        Privates privates;
        if (!CopyPrivates(client, ModeUnits * 4, count, privates)) return BadAlloc;
        if (privates.count && cvnVerbose) ErrorF("ValidateModeLine - Request includes privates\n");
        ModeLineRec candidate = Candidate(mode, m, privates);
        status = static_cast<CARD32>(cvnCheckMode(driver, &candidate, driver->monitor, FALSE));
        if (status == MODE_OK && driver->ValidMode && !driver->ValidMode(&candidate, cvnVerbose, 3))
            status = MODE_BAD;
    }
    ExtReply reply(client);
    reply.Put32(8, status);
    reply.Send(client, cvnVidModeValidateModeLineLayout);
    if (cvnVerbose > 1) ErrorF("ValidateModeLine - Succeeded\n");
    return Success;
}

// The frame recentred on a mode of size, kept inside the virtual extent;
// a mode larger than the extent starts at 0.
void Recentre(int& lo, int& hi, int size, int extent) {
    lo = (lo + hi - size) / 2;
    hi = lo + size - 1;
    if (lo < 0) {
        lo = 0;
        hi = size - 1;
    } else if (hi >= extent) {
        lo = extent - size;
        if (lo < 0) lo = 0;
        hi = lo + size - 1;
    }
}

int ProcCVNVidModeSwitchToMode(Client* client) {
    RequestView req(client);
    const ModeRequest m = ReadMode(req, 8);
    if (cvnVerbose > 1)
        LogModeRequest("SwitchToMode", "               ", static_cast<int>(req.Card32(4)), m);
    ScreenDriverRec* driver = CheckedModeDriver(client);
    ModeLineRec* current = driver->modes;
    if (Matches(driver, current, m)) return Success;
    // While switched away the hardware is the other session's: nothing
    // changes, as with the zoom keys.
    if (!cvnVTSema) return Success;
    for (ModeLineRec* mode = current->next; mode && mode != current; mode = mode->next) {
        if (!Matches(driver, mode, m)) continue;
        if (!driver->SwitchMode || driver->SwitchMode(mode)) {
            driver->modes = mode;
            Recentre(driver->frameX0, driver->frameX1, mode->HDisplay, driver->virtualX);
            Recentre(driver->frameY0, driver->frameY1, mode->VDisplay, driver->virtualY);
        }
        if (driver->AdjustFrame) driver->AdjustFrame(driver->frameX0, driver->frameY0);
        if (cvnVerbose > 1) ErrorF("SwitchToMode - Succeeded\n");
        return Success;
    }
    return BadValue;
}

// Every request but the version checks its screen before its length, so
// its fields are swapped only as far as the request reaches and the checks
// run on what the client sent, in their usual order.  A mode request's
// private words are its list, their count the rule's.

// A mode description M at byte 4: screen, clock, eight timings, flags and
// the private count, then the private words.
constexpr RequestSpec ModeRequestSpec(CARD8 minor, RequestProc handler, RequestProc first) {
    return Request(minor, handler)
        .CheckFirst(first)
        .Counted(ModeUnits, 32, 4, 4)
        .Card32(4, 8)
        .Card16(12, 14, 16, 18, 20, 22, 24, 26)
        .Card32(28, 32)
        .List(ListKind::Card32s);
}

// From ModModeLine on, apart from the reading requests among them, a
// request changes the screen.
constexpr std::array vidmodeRequests = {
    Request(X_QueryVersion, ProcCVNVidModeQueryVersion).Exact(1),
    Request(X_GetModeLine, ProcCVNVidModeGetModeLine).CheckFirst(ScreenFirst).Exact(2).Card16(4, 6),
    Request(X_ModModeLine, ProcCVNVidModeModModeLine)
        .CheckFirst(ModeScreenFirst)
        .Counted(ModModeUnits, 28, 4, 4)
        .Card32(4)
        .Card16(8, 10, 12, 14, 16, 18, 20, 22)
        .Card32(24, 28)
        .List(ListKind::Card32s),
    Request(X_SwitchMode, ProcCVNVidModeSwitchMode)
        .CheckFirst(ScreenAndZoomFirst)
        .Exact(2)
        .Card16(4, 6),
    Request(X_GetMonitor, ProcCVNVidModeGetMonitor).CheckFirst(ScreenFirst).Exact(2).Card16(4, 6),
    Request(X_LockModeSwitch, ProcCVNVidModeLockModeSwitch)
        .CheckFirst(ScreenAndZoomFirst)
        .Exact(2)
        .Card16(4, 6),
    Request(X_GetAllModeLines, ProcCVNVidModeGetAllModeLines)
        .CheckFirst(ScreenFirst)
        .Exact(2)
        .Card16(4, 6),
    Request(X_AddModeLine, ProcCVNVidModeAddModeLine)
        .CheckFirst(ModeScreenFirst)
        .Counted(AddModeUnits, 32, 4, 4)
        .Card32(4, 8)
        .Card16(12, 14, 16, 18, 20, 22, 24, 26)
        .Card32(28, 32, 36)
        .Card16(40, 42, 44, 46, 48, 50, 52, 54)
        .Card32(56)
        .List(ListKind::Card32s),
    ModeRequestSpec(X_DeleteModeLine, ProcCVNVidModeDeleteModeLine, ModeScreenFirst),
    ModeRequestSpec(X_ValidateModeLine, ProcCVNVidModeValidateModeLine, ModeScreenFirst),
    ModeRequestSpec(X_SwitchToMode, ProcCVNVidModeSwitchToMode, ModeScreenAndZoomFirst),
    Request(X_GetViewPort, ProcCVNVidModeGetViewPort).CheckFirst(ScreenFirst).Exact(2).Card16(4, 6),
    Request(X_SetViewPort, ProcCVNVidModeSetViewPort)
        .CheckFirst(ScreenFirst)
        .Exact(4)
        .Card16(4)
        .Card32(8, 12),
};
static_assert(AllConsistent(vidmodeRequests) && OpcodesDistinct(vidmodeRequests));

bool Reads(CARD8 minor) {
    switch (minor) {
    case X_QueryVersion:
    case X_GetModeLine:
    case X_GetMonitor:
    case X_GetAllModeLines:
    case X_ValidateModeLine:
    case X_GetViewPort:
        return true;
    default:
        return false;
    }
}

// Whether the screen may be changed, and by this client, is told before
// the length, and to an unknown request as well.
const RequestSpec* FindRequest(Client* client, int* rc) {
    const RequestSpec* spec = FindMinorSpec(client, vidmodeRequests);
    *rc = Success;
    if (spec && Reads(spec->opcode)) return spec;
    if (!cvnVidModeEnabled)
        *rc = Error(VidModeExtensionDisabled);
    else if (!cvnVidModeAllowNonLocal && !LocalClient(client))
        *rc = Error(VidModeClientNotLocal);
    else if (!spec)
        *rc = BadRequest;
    return *rc == Success ? spec : nullptr;
}

int ProcCVNVidModeDispatch(Client* client) {
    int rc;
    const RequestSpec* spec = FindRequest(client, &rc);
    return spec ? RunRequest(*spec, client) : rc;
}

int SProcCVNVidModeDispatch(Client* client) {
    int rc;
    const RequestSpec* spec = FindRequest(client, &rc);
    return spec ? RunSwappedRequest(*spec, client) : rc;
}

void CVNVidModeResetProc(Extension*) {}

} // namespace

void CorvaneVidModeExtensionInit() {
    Extension* extension =
        AddExtension("Corvane-VidModeExtension", 0, VidModeNumberErrors, ProcCVNVidModeDispatch,
                     SProcCVNVidModeDispatch, CVNVidModeResetProc, StandardMinorOpcode);
    if (!extension) return;
    CVNVidModeReqCode = static_cast<CARD8>(extension->base);
    vidmodeErrorBase = extension->errorBase;
    DescribeExtensionRequests(extension->base, vidmodeRequests);
}
