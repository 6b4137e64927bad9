// The request tables and the swap tables.  Every request entry starts as
// ProcBadRequest, so an opcode nobody has claimed is answered with a
// Request error, never a null call.
#include <utility>

#include "core/colormap/cmaprequests.h"
#include "core/property/atomrequests.h"
#include "core/input/devices.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/font/fontgcrequests.h"
#include "core/dispatch/hostrequests.h"
#include "core/property/property.h"
#include "core/window/winrequests.h"
#include "core/swap/swap.h"
#include "core/swap/swaprequests.h"
#include "core/dispatch/xerrors.h"
#include "core/input/xevent.h"
#include "os/os.h"

namespace {

constexpr RequestTable AllBadRequest() {
    RequestTable table{};
    for (auto& entry : table)
        entry = ProcBadRequest;
    return table;
}

// A client still in set-up can only send its prefix; any other opcode
// (the prefix is re-read as opcode 2, the fake request is opcode 1) means
// its bytes are out of step, and it is closed.
int ProcBadInitialRequest(Client* client) {
    MarkClientException(client);
    return -1;
}

constexpr RequestTable MakeInitialVector() {
    RequestTable table{};
    for (auto& entry : table)
        entry = ProcBadInitialRequest;
    table[1] = ProcInitialConnection;
    table[2] = ProcEstablishConnection;
    return table;
}

constexpr int X_QueryExtension = 98;
constexpr int X_ListExtensions = 99;
constexpr int X_ChangeHosts = 109;
constexpr int X_ListHosts = 110;
constexpr int X_SetAccessControl = 111;
constexpr int X_NoOperation = 127;

// Reply swappers of the input, mapping, screen-saver, font-path and
// image requests.
constexpr std::pair<int, ReplySwapPtr> coreReplySwappers[] = {
    {26, SGenericReply}, // GrabPointer
    {31, SGenericReply}, // GrabKeyboard
    {38, SQueryPointerReply},
    {39, SGetMotionEventsReply},
    {43, SGetInputFocusReply},
    {44, SQueryKeymapReply},
    {52, SGetFontPathReply},
    {73, SGetImageReply},
    {97, SQueryBestSizeReply},
    {101, SGetKeyboardMappingReply},
    {103, SGetKeyboardControlReply},
    {106, SGetPointerControlReply},
    {108, SGetScreenSaverReply},
    {116, SGenericReply}, // SetPointerMapping
    {117, SGetPointerMappingReply},
    {118, SGenericReply}, // SetModifierMapping
    {119, SGetModifierMappingReply},
};

constexpr std::pair<int, EventSwapPtr> coreEventSwappers[] = {
    {KeyPress, SKeyButtonPtrEvent},
    {KeyRelease, SKeyButtonPtrEvent},
    {ButtonPress, SKeyButtonPtrEvent},
    {ButtonRelease, SKeyButtonPtrEvent},
    {MotionNotify, SKeyButtonPtrEvent},
    {EnterNotify, SEnterLeaveEvent},
    {LeaveNotify, SEnterLeaveEvent},
    {FocusIn, SFocusEvent},
    {FocusOut, SFocusEvent},
    {KeymapNotify, SKeymapNotifyEvent},
    {Expose, SExposeEvent},
    {GraphicsExpose, SGraphicsExposureEvent},
    {NoExpose, SNoExposureEvent},
    {VisibilityNotify, SVisibilityEvent},
    {CreateNotify, SCreateNotifyEvent},
    {DestroyNotify, SDestroyNotifyEvent},
    {UnmapNotify, SUnmapNotifyEvent},
    {MapNotify, SMapNotifyEvent},
    {MapRequest, SMapRequestEvent},
    {ReparentNotify, SReparentEvent},
    {ConfigureNotify, SConfigureNotifyEvent},
    {ConfigureRequest, SConfigureRequestEvent},
    {GravityNotify, SGravityEvent},
    {ResizeRequest, SResizeRequestEvent},
    {CirculateNotify, SCirculateEvent},
    {CirculateRequest, SCirculateEvent},
    {PropertyNotify, SPropertyEvent},
    {SelectionClear, SSelectionClearEvent},
    {SelectionRequest, SSelectionRequestEvent},
    {SelectionNotify, SSelectionNotifyEvent},
    {ColormapNotify, SColormapEvent},
    {ClientMessage, SClientMessageEvent},
    {MappingNotify, SMappingEvent},
};

} // namespace

int ProcBadRequest(Client*) {
    return BadRequest;
}

int ProcNoOperation(Client* client) {
    if (client->reqLen == 0) return BadLength;
    return client->exceptionStatus;
}

constinit RequestTable ProcVector = AllBadRequest();
constinit RequestTable SwappedProcVector = AllBadRequest();
constinit RequestTable UntrustedProcVector = AllBadRequest();
constinit RequestTable SwappedUntrustedProcVector = AllBadRequest();
constinit RequestTable InitialVector = MakeInitialVector();

ReplySwapPtr ReplySwapVector[256];
EventSwapPtr EventSwapVector[128];

void ReplyNotSwappd(Client*, int, void*) {
    FatalError("Not implemented");
}

void NotImplemented(xEvent*, xEvent*) {
    FatalError("Not implemented");
}

void InitProcVectors() {
    InstallWindowRequests();
    InstallFontAndGCRequests();
    InstallColormapRequests();
    InstallAtomRequests();
    InstallPropertyRequests();
    ProcVector[X_QueryExtension] = ProcQueryExtension;
    ProcVector[X_ListExtensions] = ProcListExtensions;
    ProcVector[X_GetKeyboardMapping] = ProcGetKeyboardMapping;
    ProcVector[X_ChangeHosts] = ProcChangeHosts;
    ProcVector[X_ListHosts] = ProcListHosts;
    ProcVector[X_SetAccessControl] = ProcChangeAccessControl;
    ProcVector[X_NoOperation] = ProcNoOperation;
    for (int i = 0; i < 256; i++) {
        if (!ProcVector[i]) ProcVector[i] = SwappedProcVector[i] = ProcBadRequest;
        if (!ReplySwapVector[i]) ReplySwapVector[i] = ReplyNotSwappd;
    }
    ReplySwapVector[X_QueryExtension] = SGenericReply;
    ReplySwapVector[X_ListExtensions] = SListExtensionsReply;
    for (auto [major, swap] : coreReplySwappers)
        ReplySwapVector[major] = swap;
    ReplySwapVector[X_ListHosts] = SListHostsReply;
    EventSwapVector[X_Error] = SErrorEvent;
    for (auto [type, swap] : coreEventSwappers)
        EventSwapVector[type] = swap;
    for (int i = 1; i < 128; i++)
        if (!EventSwapVector[i]) EventSwapVector[i] = NotImplemented;
    // Last, so that it sees every handler registered above.
    InstallSwappedRequests();
}
