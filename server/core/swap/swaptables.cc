// The reply and event swap tables of the core protocol.  Their entry
// lists are checked here at build time, the filled vectors again at
// start-up.
#include "core/swap/swaptables.h"

#include <cstring>

#include "core/colormap/cmaprequests.h"
#include "core/dispatch/hostrequests.h"
#include "core/font/fontgcrequests.h"
#include "core/input/xevent.h"
#include "core/property/atomrequests.h"
#include "core/property/property.h"
#include "core/swap/swap.h"
#include "core/window/winrequests.h"
#include "os/os.h"

namespace {

struct ReplySwapEntry {
    CARD8 major;
    ReplySwapPtr swap;
};

constexpr ReplySwapEntry replySwappers[] = {
    {X_GetWindowAttributes, SGetWindowAttributesReply},
    {X_GetGeometry, SGetGeometryReply},
    {X_QueryTree, SQueryTreeReply},
    {X_InternAtom, SInternAtomReply},
    {X_GetAtomName, SGetAtomNameReply},
    {X_GetProperty, SGetPropertyReply},
    {X_ListProperties, SListPropertiesReply},
    {X_GetSelectionOwner, SGetSelectionOwnerReply},
    {X_GrabPointer, SGenericReply},
    {X_GrabKeyboard, SGenericReply},
    {X_QueryPointer, SQueryPointerReply},
    {X_GetMotionEvents, SGetMotionEventsReply},
    {X_TranslateCoords, STranslateCoordsReply},
    {X_GetInputFocus, SGetInputFocusReply},
    {X_QueryKeymap, SQueryKeymapReply},
    {X_QueryFont, SQueryFontReply},
    {X_QueryTextExtents, SQueryTextExtentsReply},
    {X_ListFonts, SListFontsReply},
    {X_ListFontsWithInfo, SListFontsWithInfoReply},
    {X_GetFontPath, SGetFontPathReply},
    {X_GetImage, SGetImageReply},
    {X_ListInstalledColormaps, SListInstalledColormapsReply},
    {X_AllocColor, SAllocColorReply},
    {X_AllocNamedColor, SAllocNamedColorReply},
    {X_AllocColorCells, SAllocColorCellsReply},
    {X_AllocColorPlanes, SAllocColorPlanesReply},
    {X_QueryColors, SQueryColorsReply},
    {X_LookupColor, SLookupColorReply},
    {X_QueryBestSize, SQueryBestSizeReply},
    {X_QueryExtension, SGenericReply},
    {X_ListExtensions, SListExtensionsReply},
    {X_GetKeyboardMapping, SGetKeyboardMappingReply},
    {X_GetKeyboardControl, SGetKeyboardControlReply},
    {X_GetPointerControl, SGetPointerControlReply},
    {X_GetScreenSaver, SGetScreenSaverReply},
    {X_ListHosts, SListHostsReply},
    {X_SetPointerMapping, SGenericReply},
    {X_GetPointerMapping, SGetPointerMappingReply},
    {X_SetModifierMapping, SGenericReply},
    {X_GetModifierMapping, SGetModifierMappingReply},
};

struct EventSwapEntry {
    CARD8 type;
    EventSwapPtr swap;
};

constexpr EventSwapEntry eventSwappers[] = {
    {X_Error, SErrorEvent},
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

// Every core request with a reply, and every core event and error code,
// has an entry.
constexpr bool CoversCoreReplies() {
    for (CARD8 major : coreRepliedRequests) {
        bool found = false;
        for (const ReplySwapEntry& e : replySwappers)
            found = found || e.major == major;
        if (!found) return false;
    }
    return true;
}

constexpr bool CoversCoreEvents() {
    for (int type = 0; type < static_cast<int>(std::tuple_size_v<EventSwapTable>); type++) {
        if (!IsCoreEventCode(type)) continue;
        bool found = false;
        for (const EventSwapEntry& e : eventSwappers)
            found = found || e.type == type;
        if (!found) return false;
    }
    return true;
}

static_assert(CoversCoreReplies(), "a core request with a reply has no swapper");
static_assert(CoversCoreEvents(), "a core event has no swapper");

constexpr ReplySwapTable MakeReplySwapTable() {
    ReplySwapTable table{};
    for (auto& entry : table)
        entry = ReplyNotSwappd;
    for (const ReplySwapEntry& e : replySwappers)
        table[e.major] = e.swap;
    return table;
}

constexpr EventSwapTable MakeEventSwapTable() {
    EventSwapTable table{};
    for (auto& entry : table)
        entry = NotImplemented;
    for (const EventSwapEntry& e : eventSwappers)
        table[e.type] = e.swap;
    return table;
}

} // namespace

constexpr ReplySwapTable coreReplySwapTable = MakeReplySwapTable();
constexpr EventSwapTable coreEventSwapTable = MakeEventSwapTable();

ReplySwapTable ReplySwapVector;
EventSwapTable EventSwapVector;

// An extension that left out a swapper costs only the client that would
// have got the unswapped bytes: it is closed, and nothing is written.
void ReplyNotSwappd(Client* client, int, void*) {
    MarkClientException(client);
}

void NotImplemented(xEvent*, xEvent* to) {
    std::memset(to, 0, sizeof *to);
}

void InstallSwapTables() {
    ReplySwapVector = coreReplySwapTable;
    EventSwapVector = coreEventSwapTable;
}

void CheckSwapTables() {
    if (int major = MissingReplySwapper(ReplySwapVector); major >= 0)
        FatalError("no reply swapper for core request %d", major);
    if (int type = MissingEventSwapper(EventSwapVector); type >= 0)
        FatalError("no event swapper for core event %d", type);
}
