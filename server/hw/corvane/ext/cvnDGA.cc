// "Corvane-DGA": a local client learns where the frame buffer lies and
// takes the screen over from the server (the display counts as switched
// away), moves the viewport, flips pages, installs a colormap and has the
// server's accelerator copy and fill while it holds the screen.
#include <algorithm>
#include <array>
#include <cstddef>

#include "core/colormap/colormap.h"
#include "core/dispatch/client.h"
#include "core/dispatch/extension.h"
#include "core/dispatch/extreply.h"
#include "core/dispatch/requestspec.h"
#include "core/dispatch/requestview.h"
#include "core/gc/drawrequests.h"
#include "core/gc/gc.h"
#include "core/input/sprite.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "core/screen/drawable.h"
#include "core/screen/screen.h"
#include "extensions/extinit.h"
#include "hw/corvane/common/cvn.h"
#include "hw/corvane/common/cvnScreen.h"
#include "hw/corvane/ext/cvnExtensions.h"
#include "os/access.h"
#include "os/os.h"
#include "region/regionstr.h"

CARD8 DGAReqCode;
int DGAErrorBase;

namespace {

constexpr int DGAClientNotLocal = 0, DGANoDirectVideoMode = 1, DGAScreenNotActive = 2,
              DGADirectNotActivated = 3, DGANumberErrors = 4;

constexpr CARD8 X_QueryVersion = 0, X_GetVideoLL = 1, X_DirectVideo = 2, X_GetViewPortSize = 3,
                X_SetViewPort = 4, X_GetVidPage = 5, X_SetVidPage = 6, X_InstallColormap = 7,
                X_QueryDirectVideo = 8, X_ViewPortChanged = 9, X_CopyArea = 10,
                X_FillRectangle = 11;

constexpr int DirectSupported = 0x1, DirectGraphics = 0x2, DirectMouse = 0x4, DirectKeyboard = 0x8,
              ColormapInstalling = 0x100, ColormapInstalled = 0x200, DirectAccelerated = 0x400,
              DirectAccelerating = 0x800;

// Who turned direct graphics on, per screen: its going ends direct
// graphics, as the server could not take the screen back otherwise.
Client* directOwner[MAXSCREENS];

// Direct graphics is on for this client: it took the screen.  Everything
// that moves, flips or draws on a taken screen is its alone.
bool Holds(const Client* client, const ScreenDriverRec* driver, int screen) {
    return (driver->directMode & DirectGraphics) && screen >= 0 && screen < MAXSCREENS &&
           directOwner[screen] == client;
}

// Another client holds the screen: it is not this one's to take or give.
bool HeldByAnother(const Client* client, const ScreenDriverRec* driver, int screen) {
    return (driver->directMode & DirectGraphics) && screen >= 0 && screen < MAXSCREENS &&
           directOwner[screen] && directOwner[screen] != client;
}

int Error(int offset) {
    return DGAErrorBase + offset;
}

// The checks every request makes before its length, in order: the local
// client where asked, the screen at byte 4.
int LocalFirst(Client* client) {
    return LocalClient(client) ? Success : Error(DGAClientNotLocal);
}

int ScreenFirst(Client* client) {
    const CARD16 n = RequestView(client).Card16(4);
    if (cvnDriverOfScreen(n)) return Success;
    client->errorValue = n;
    return BadValue;
}

int LocalAndScreenFirst(Client* client) {
    if (int rc = LocalFirst(client); rc != Success) return rc;
    return ScreenFirst(client);
}

// The driver of the screen at byte 4, which the checks found.
ScreenDriverRec* Target(Client* client, int* screen) {
    *screen = RequestView(client).Card16(4);
    return cvnDriverOfScreen(static_cast<CARD32>(*screen));
}

// Gives the screen back to the server: the driver re-enters its mode.
void LeaveDirect(ScreenDriverRec* driver, int screen, CARD16 keep) {
    if (!cvnVTSema) {
        cvnVTSema = TRUE;
        cvnScreenEnterLeaveVT(driver, TRUE, screen);
    }
    driver->directMode = (driver->directMode & (DirectSupported | DirectAccelerated)) |
                         (keep & (DirectMouse | DirectKeyboard));
    directOwner[screen] = nullptr;
    if (driver->directMode & DirectAccelerated) {
        Screen* pScreen = screenInfo.screens[screen];
        if (Cursor* cursor = GetSpriteCursor(); cursor && pScreen->DisplayCursor)
            pScreen->DisplayCursor(pScreen, cursor);
    }
}

constexpr ReplyLayout cvnDGAQueryVersionLayout = ReplyLayout().Card16(8, 10);

int ProcCVNDGAQueryVersion(Client* client) {
    ExtReply reply(client);
    reply.Put16(8, 1);
    reply.Put16(10, 1);
    reply.Send(client, cvnDGAQueryVersionLayout);
    return Success;
}

constexpr ReplyLayout cvnDGAGetVideoLLLayout = ReplyLayout().Card32(8, 12, 16, 20);

int ProcCVNDGAGetVideoLL(Client* client) {
    int screen;
    ScreenDriverRec* driver = Target(client, &screen);
    ExtReply reply(client);
    reply.Put32(8, static_cast<CARD32>(driver->linearBase));
    reply.Put32(12, static_cast<CARD32>(driver->displayWidth));
    reply.Put32(16, static_cast<CARD32>(driver->linearSize));
    reply.Put32(20, static_cast<CARD32>(driver->videoRam));
    reply.Send(client, cvnDGAGetVideoLLLayout);
    return Success;
}

int ProcCVNDGADirectVideo(Client* client) {
    int screen;
    ScreenDriverRec* driver = Target(client, &screen);
    const CARD16 enable = RequestView(client).Card16(6);
    if (!(driver->directMode & DirectSupported)) return Error(DGANoDirectVideoMode);
    if (!cvnVTSema && !(driver->directMode & DirectGraphics)) return Error(DGAScreenNotActive);
    if (HeldByAnother(client, driver, screen)) return Error(DGAScreenNotActive);
    if (!(enable & DirectGraphics)) {
        LeaveDirect(driver, screen, enable);
        return Success;
    }
    driver->directMode = (driver->directMode & (DirectSupported | DirectAccelerated)) |
                         (enable & ~(DirectAccelerated | DirectAccelerating));
    directOwner[screen] = client;
    if (cvnVTSema) {
        cvnScreenEnterLeaveVT(driver, FALSE, screen);
        cvnVTSema = FALSE;
    }
    return Success;
}

constexpr ReplyLayout cvnDGAGetViewPortSizeLayout = ReplyLayout().Card32(8, 12);

int ProcCVNDGAGetViewPortSize(Client* client) {
    int screen;
    ScreenDriverRec* driver = Target(client, &screen);
    const ModeLineRec* mode = driver->modes;
    ExtReply reply(client);
    reply.Put32(8, static_cast<CARD32>(mode ? mode->HDisplay : driver->virtualX));
    reply.Put32(12, static_cast<CARD32>(mode ? mode->VDisplay : driver->virtualY));
    reply.Send(client, cvnDGAGetViewPortSizeLayout);
    return Success;
}

int ProcCVNDGASetViewPort(Client* client) {
    int screen;
    ScreenDriverRec* driver = Target(client, &screen);
    if (!Holds(client, driver, screen) || !driver->AdjustFrame) return Error(DGAScreenNotActive);
    // The frame stays inside the virtual screen, as the video-mode
    // extension keeps it: a mode larger than the screen leaves it at 0.
    RequestView req(client);
    const ModeLineRec* mode = driver->modes;
    const int width = mode ? mode->HDisplay : driver->virtualX;
    const int height = mode ? mode->VDisplay : driver->virtualY;
    const CARD32 x = std::min(req.Card32(8), cvnViewportLimit(driver->virtualX, width));
    const CARD32 y = std::min(req.Card32(12), cvnViewportLimit(driver->virtualY, height));
    driver->AdjustFrame(static_cast<int>(x), static_cast<int>(y));
    return Success;
}

int ProcCVNDGAGetVidPage(Client*) {
    ErrorF("CVNDGAGetVidPage not yet implemented\n");
    return Success;
}

// Pages and colormaps belong to the client holding the screen.
int DirectState(const Client* client, const ScreenDriverRec* driver, int screen) {
    if (cvnVTSema) return Error(DGADirectNotActivated);
    if (!Holds(client, driver, screen)) return Error(DGAScreenNotActive);
    return Success;
}

int ProcCVNDGASetVidPage(Client* client) {
    int screen;
    ScreenDriverRec* driver = Target(client, &screen);
    if (int state = DirectState(client, driver, screen); state != Success) return state;
    if (driver->setPage) driver->setPage(RequestView(client).Card16(6));
    return Success;
}

int ProcCVNDGAInstallColormap(Client* client) {
    int screen;
    ScreenDriverRec* driver = Target(client, &screen);
    if (int state = DirectState(client, driver, screen); state != Success) return state;
    const XID id = RequestView(client).Card32(8);
    auto* pColormap = static_cast<Colormap*>(LookupIDByType(id, RT_COLORMAP));
    if (!pColormap) {
        client->errorValue = id;
        return BadColor;
    }
    driver->directMode |= ColormapInstalling | ColormapInstalled;
    pColormap->pScreen->InstallColormap(pColormap);
    driver->directMode &= ~ColormapInstalling;
    return Success;
}

constexpr ReplyLayout cvnDGAQueryDirectVideoLayout = ReplyLayout().Card32(8);

int ProcCVNDGAQueryDirectVideo(Client* client) {
    int screen;
    ScreenDriverRec* driver = Target(client, &screen);
    ExtReply reply(client);
    reply.Put32(8, static_cast<CARD32>(driver->directMode));
    reply.Send(client, cvnDGAQueryDirectVideoLayout);
    return Success;
}

constexpr ReplyLayout cvnDGAViewPortChangedLayout = ReplyLayout().Card32(8);

int ProcCVNDGAViewPortChanged(Client* client) {
    ExtReply reply(client);
    reply.Put32(8, 1);
    reply.Send(client, cvnDGAViewPortChangedLayout);
    return Success;
}

// The drawable and GC at bytes 8 and 12 on the request's screen, the GC
// drawing through inferiors.
int AccelTarget(Client* client, Screen* pScreen, Drawable** ppDraw, GC** ppGC) {
    RequestView req(client);
    if (int rc = DrawableAndGC(client, req.Card32(8), req.Card32(12), ppDraw, ppGC); rc != Success)
        return rc;
    if ((*ppDraw)->pScreen != pScreen) return BadMatch;
    if ((*ppGC)->subWindowMode != IncludeInferiors) {
        const CARD32 mode = IncludeInferiors;
        ChangeGC(*ppGC, GCSubwindowMode, &mode);
        ValidateGC(*ppDraw, *ppGC);
    }
    return Success;
}

int AccelCopyArea(Client* client, Screen* pScreen) {
    Drawable* pDraw;
    GC* pGC;
    if (int rc = AccelTarget(client, pScreen, &pDraw, &pGC); rc != Success) return rc;
    RequestView req(client);
    Region* exposed =
        pGC->ops->CopyArea(pDraw, pDraw, pGC, req.Int16(16), req.Int16(18), req.Card16(24),
                           req.Card16(26), req.Int16(20), req.Int16(22));
    if (exposed) miRegionDestroy(exposed);
    return Success;
}

int AccelFillRectangle(Client* client, Screen* pScreen) {
    Drawable* pDraw;
    GC* pGC;
    if (int rc = AccelTarget(client, pScreen, &pDraw, &pGC); rc != Success) return rc;
    RequestView req(client);
    Rectangle rect{req.Int16(16), req.Int16(18), req.Card16(20), req.Card16(22)};
    pGC->ops->PolyFillRect(pDraw, pGC, 1, &rect);
    return Success;
}

// The server draws for the client holding the screen: it owns the display
// for the one operation, the driver restoring its accelerator state.
int Accelerated(Client* client, int (*operation)(Client*, Screen*)) {
    int screen;
    ScreenDriverRec* driver = Target(client, &screen);
    if (cvnVTSema || !Holds(client, driver, screen)) return Error(DGAScreenNotActive);
    if (!(driver->directMode & DirectAccelerated)) return Error(DGANoDirectVideoMode);
    Screen* pScreen = screenInfo.screens[screen];
    if (pScreen->DisplayCursor) pScreen->DisplayCursor(pScreen, nullptr);
    cvnVTSema = TRUE;
    driver->directMode |= DirectAccelerating;
    cvnScreenEnterLeaveVT(driver, TRUE, screen);
    driver->directMode &= ~DirectGraphics;
    const int result = operation(client, pScreen);
    driver->directMode |= DirectGraphics;
    cvnScreenEnterLeaveVT(driver, FALSE, screen);
    driver->directMode &= ~DirectAccelerating;
    cvnVTSema = FALSE;
    return result;
}

int ProcCVNDGACopyArea(Client* client) {
    return Accelerated(client, AccelCopyArea);
}

int ProcCVNDGAFillRectangle(Client* client) {
    return Accelerated(client, AccelFillRectangle);
}

// Each request checks the local client and its screen before its length.
constexpr std::array dgaRequests = {
    Request(X_QueryVersion, ProcCVNDGAQueryVersion).CheckFirst(LocalFirst).Exact(1),
    Request(X_GetVideoLL, ProcCVNDGAGetVideoLL).CheckFirst(LocalAndScreenFirst).Exact(2),
    Request(X_DirectVideo, ProcCVNDGADirectVideo).CheckFirst(LocalAndScreenFirst).Exact(2),
    Request(X_GetViewPortSize, ProcCVNDGAGetViewPortSize).CheckFirst(LocalAndScreenFirst).Exact(2),
    Request(X_SetViewPort, ProcCVNDGASetViewPort).CheckFirst(ScreenFirst).Exact(4),
    Request(X_GetVidPage, ProcCVNDGAGetVidPage).CheckFirst(LocalAndScreenFirst).Exact(2),
    Request(X_SetVidPage, ProcCVNDGASetVidPage).CheckFirst(LocalAndScreenFirst).Exact(2),
    Request(X_InstallColormap, ProcCVNDGAInstallColormap).CheckFirst(ScreenFirst).Exact(3),
    Request(X_QueryDirectVideo, ProcCVNDGAQueryDirectVideo)
        .CheckFirst(LocalAndScreenFirst)
        .Exact(2),
    Request(X_ViewPortChanged, ProcCVNDGAViewPortChanged).CheckFirst(ScreenFirst).Exact(2),
    Request(X_CopyArea, ProcCVNDGACopyArea).CheckFirst(ScreenFirst).Exact(7),
    Request(X_FillRectangle, ProcCVNDGAFillRectangle).CheckFirst(ScreenFirst).Exact(6),
};
static_assert(AllConsistent(dgaRequests) && OpcodesDistinct(dgaRequests));

// A client of the other byte order may only ask the version and take the
// screen, and only from this host: its length is checked before the screen.
int ScreenThenDirectVideo(Client* client) {
    if (int rc = ScreenFirst(client); rc != Success) return rc;
    return ProcCVNDGADirectVideo(client);
}

constexpr std::array dgaSwappedRequests = {
    Request(X_QueryVersion, ProcCVNDGAQueryVersion).Exact(1),
    Request(X_DirectVideo, ScreenThenDirectVideo).Exact(2).Card16(4, 6),
};
static_assert(AllConsistent(dgaSwappedRequests) && OpcodesDistinct(dgaSwappedRequests));

int ProcCVNDGADispatch(Client* client) {
    return DispatchMinor(client, dgaRequests);
}

int SProcCVNDGADispatch(Client* client) {
    client->errorValue = 0;
    if (!LocalClient(client)) return Error(DGAClientNotLocal);
    return SwappedDispatchMinor(client, dgaSwappedRequests);
}

// A client holding the screen that goes leaves it to the server.
void DGAClientStateChange(CallbackList**, pointer, pointer callData) {
    Client* client = static_cast<NewClientInfo*>(callData)->client;
    if (client->clientState != ClientStateGone && client->clientState != ClientStateRetained)
        return;
    for (int i = 0; i < screenInfo.numScreens && i < MAXSCREENS; i++) {
        if (directOwner[i] != client) continue;
        ScreenDriverRec* driver = cvnScreenDriver(screenInfo.screens[i]);
        if (driver && (driver->directMode & DirectGraphics)) LeaveDirect(driver, i, 0);
        directOwner[i] = nullptr;
    }
}

void CVNDGAResetProc(Extension*) {}

} // namespace

void CorvaneDGAExtensionInit() {
    for (Client*& owner : directOwner)
        owner = nullptr;
    if (!AddCallback(&ClientStateCallback, DGAClientStateChange, nullptr)) return;
    Extension* extension = AddExtension("Corvane-DGA", 0, DGANumberErrors, ProcCVNDGADispatch,
                                        SProcCVNDGADispatch, CVNDGAResetProc, StandardMinorOpcode);
    if (!extension) {
        DeleteCallback(&ClientStateCallback, DGAClientStateChange, nullptr);
        return;
    }
    DGAReqCode = static_cast<CARD8>(extension->base);
    DGAErrorBase = extension->errorBase;
    DescribeExtensionRequests(extension->base, dgaRequests);
}
