// The request tables.  Every request entry starts as ProcBadRequest, so an
// opcode nobody has claimed is answered with a Request error, never a null
// call.  The core's entries come from one description per request.
#include <cstring>
#include <utility>

#include "base/protocol.h"
#include "core/colormap/cmaprequests.h"
#include "core/colormap/colormap.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/dispatch/hostrequests.h"
#include "core/dispatch/miscrequests.h"
#include "core/dispatch/requestspec.h"
#include "core/font/fontgcrequests.h"
#include "core/gc/drawrequests.h"
#include "core/input/cursorrequests.h"
#include "core/input/devices.h"
#include "core/input/inputrequests.h"
#include "core/input/xevent.h"
#include "core/property/atomrequests.h"
#include "core/property/property.h"
#include "core/swap/swap.h"
#include "core/swap/swaprequests.h"
#include "core/swap/swaptables.h"
#include "core/window/winrequests.h"

namespace {

// Being constexpr, this lets the tables below be filled at compile time, so no entry is ever null,
// not even during static initialisation.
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
    // These two are set after the loop, which would otherwise overwrite them.
    table[1] = ProcInitialConnection;
    table[2] = ProcEstablishConnection;
    return table;
}

// The format byte says the unit; unknown formats are the ordinary
// handler's Value error, with their data left alone.
int SwapPropertyData(CARD8* request, std::size_t bytes) {
    // The fixed part of ChangeProperty is 6 units, or 24 bytes, and its AtLeast(6) rule is checked
    // before this runs, so the subtraction below cannot wrap.
    CARD8* data = request + 24;
    const std::size_t n = bytes - 24;
    // The format is a single byte and reads the same in either order, so the same call swaps the
    // data back for UnswapHeldRequest. Everything after the fixed part is swapped, padding
    // included: three 16-bit values take 8 bytes with their padding, and four shorts are swapped.
    if (request[16] == 16)
        SwapShorts(reinterpret_cast<CARD16*>(data), n / 2);
    else if (request[16] == 32)
        SwapLongs(reinterpret_cast<CARD32*>(data), n / 4);
    return Success;
}

// The event carried by SendEvent, swapped by the swapper of its type; Value
// with the type byte as sent when that type has none.
int SwapSentEvent(CARD8* request, std::size_t) {
    // SendEvent is exactly 11 units: 12 bytes of fixed part and the 32-byte event. The size
    // parameter is therefore left unnamed and unused.
    CARD8* event = request + 12;
    // The bit that marks an event as sent is cleared so that the plain type indexes the swap
    // table.
    const int type = event[0] & ~SendEventBit;
    EventSwapPtr swap = EventSwapVector[type];
    // Types up to X_Reply are errors and replies, not events. A slot without a swapper may be null
    // or hold NotImplemented, so both are tested. The value reported is the byte with its sent bit
    // still in place.
    if (type <= X_Reply || !swap || swap == NotImplemented) {
        SetListSwapErrorValue(event[0]);
        return BadValue;
    }
    // The swapper reads one event and writes another, so it is given two copies and the result
    // goes back into the request only when it is complete. Copying also avoids treating the raw
    // request bytes as an xEvent.
    xEvent from;
    xEvent to;
    std::memcpy(&from, event, sizeof from);
    swap(&from, &to);
    std::memcpy(event, &to, sizeof to);
    return Success;
}

// For a request of 8 bytes whose only swapped field is a CARD32 at 4. That field need not be a
// resource: UngrabPointer carries a timestamp there.
constexpr RequestSpec Resource(CARD8 opcode, RequestProc handler) {
    return Request(opcode, handler).Exact(2).Card32(4);
}
// For a request that is only its 4-byte header. It has no fields to swap beyond the length, which
// the swapped path handles on its own; a value in the data byte needs no swap.
constexpr RequestSpec Plain(CARD8 opcode, RequestProc handler) {
    return Request(opcode, handler).Exact(1);
}
// Drawable, GC and a list of 16-bit values.
constexpr RequestSpec Poly(CARD8 opcode, RequestProc handler, ListKind kind) {
    // The list starts at byte 12 and may be empty. AtLeast does not test that it holds whole
    // elements, so a handler cannot infer that from the description.
    return Request(opcode, handler).AtLeast(3).Card32(4, 8).List(kind);
}

// Names, strings and the other byte lists are counted by a CARD16 in the
// fixed part; text items and image data stay as sent (font IDs in text
// items are most significant byte first in either order).
constexpr std::array coreRequests = {
    Request(X_CreateWindow, ProcCreateWindow)
        .AtLeast(8)
        .Card32(4, 8, 24, 28)
        .Card16(12, 14, 16, 18, 20, 22)
        .List(ListKind::Values),
    Request(X_ChangeWindowAttributes, ProcChangeWindowAttributes)
        .AtLeast(3)
        .Card32(4, 8)
        .List(ListKind::Values),
    Resource(X_GetWindowAttributes, ProcGetWindowAttributes),
    Resource(X_DestroyWindow, ProcDestroyWindow),
    Resource(X_DestroySubwindows, ProcDestroySubwindows),
    Resource(X_ChangeSaveSet, ProcChangeSaveSet),
    Request(X_ReparentWindow, ProcReparentWindow).Exact(4).Card32(4, 8).Card16(12, 14),
    Resource(X_MapWindow, ProcMapWindow),
    Resource(X_MapSubwindows, ProcMapSubwindows),
    Resource(X_UnmapWindow, ProcUnmapWindow),
    Resource(X_UnmapSubwindows, ProcUnmapSubwindows),
    Request(X_ConfigureWindow, ProcConfigureWindow)
        .AtLeast(3)
        .Card32(4)
        .Card16(8)
        .List(ListKind::Values),
    Resource(X_CirculateWindow, ProcCirculateWindow),
    Resource(X_GetGeometry, ProcGetGeometry),
    Resource(X_QueryTree, ProcQueryTree),
    Request(X_InternAtom, ProcInternAtom).Counted(2, 4, 2, 1).Card16(4).List(ListKind::Bytes),
    Resource(X_GetAtomName, ProcGetAtomName),
    Request(X_ChangeProperty, ProcChangeProperty)
        .AtLeast(6)
        .Card32(4, 8, 12, 20)
        .SwapListWith(SwapPropertyData),
    Request(X_DeleteProperty, ProcDeleteProperty).Exact(3).Card32(4, 8),
    Request(X_GetProperty, ProcGetProperty).Exact(6).Card32(4, 8, 12, 16, 20),
    Resource(X_ListProperties, ProcListProperties),
    Request(X_SetSelectionOwner, ProcSetSelectionOwner).Exact(4).Card32(4, 8, 12),
    Resource(X_GetSelectionOwner, ProcGetSelectionOwner),
    Request(X_ConvertSelection, ProcConvertSelection).Exact(6).Card32(4, 8, 12, 16, 20),
    Request(X_SendEvent, ProcSendEvent).Exact(11).Card32(4, 8).SwapListWith(SwapSentEvent),
    Request(X_GrabPointer, ProcGrabPointer).Exact(6).Card32(4, 12, 16, 20).Card16(8),
    Resource(X_UngrabPointer, ProcUngrabPointer),
    Request(X_GrabButton, ProcGrabButton).Exact(6).Card32(4, 12, 16).Card16(8, 22),
    Request(X_UngrabButton, ProcUngrabButton).Exact(3).Card32(4).Card16(8),
    Request(X_ChangeActivePointerGrab, ProcChangeActivePointerGrab)
        .Exact(4)
        .Card32(4, 8)
        .Card16(12),
    Request(X_GrabKeyboard, ProcGrabKeyboard).Exact(4).Card32(4, 8),
    Resource(X_UngrabKeyboard, ProcUngrabKeyboard),
    Request(X_GrabKey, ProcGrabKey).Exact(4).Card32(4).Card16(8),
    Request(X_UngrabKey, ProcUngrabKey).Exact(3).Card32(4).Card16(8),
    Resource(X_AllowEvents, ProcAllowEvents),
    Plain(X_GrabServer, ProcGrabServer),
    Plain(X_UngrabServer, ProcUngrabServer),
    Resource(X_QueryPointer, ProcQueryPointer),
    Request(X_GetMotionEvents, ProcGetMotionEvents).Exact(4).Card32(4, 8, 12),
    Request(X_TranslateCoords, ProcTranslateCoords).Exact(4).Card32(4, 8).Card16(12, 14),
    Request(X_WarpPointer, ProcWarpPointer).Exact(6).Card32(4, 8).Card16(12, 14, 16, 18, 20, 22),
    Request(X_SetInputFocus, ProcSetInputFocus).Exact(3).Card32(4, 8),
    Plain(X_GetInputFocus, ProcGetInputFocus),
    Plain(X_QueryKeymap, ProcQueryKeymap),
    Request(X_OpenFont, ProcOpenFont).Counted(3, 8, 2, 1).Card32(4).Card16(8).List(ListKind::Bytes),
    Resource(X_CloseFont, ProcCloseFont),
    Resource(X_QueryFont, ProcQueryFont),
    Request(X_QueryTextExtents, ProcQueryTextExtents).AtLeast(2).Card32(4).List(ListKind::Bytes),
    Request(X_ListFonts, ProcListFonts).Counted(2, 6, 2, 1).Card16(4, 6).List(ListKind::Bytes),
    Request(X_ListFontsWithInfo, ProcListFontsWithInfo)
        .Counted(2, 6, 2, 1)
        .Card16(4, 6)
        .List(ListKind::Bytes),
    Request(X_SetFontPath, ProcSetFontPath).AtLeast(2).Card16(4).List(ListKind::Bytes),
    Plain(X_GetFontPath, ProcGetFontPath),
    Request(X_CreatePixmap, ProcCreatePixmap).Exact(4).Card32(4, 8).Card16(12, 14),
    Resource(X_FreePixmap, ProcFreePixmap),
    Request(X_CreateGC, ProcCreateGC).AtLeast(4).Card32(4, 8, 12).List(ListKind::Values),
    Request(X_ChangeGC, ProcChangeGC).AtLeast(3).Card32(4, 8).List(ListKind::Values),
    Request(X_CopyGC, ProcCopyGC).Exact(4).Card32(4, 8, 12),
    Request(X_SetDashes, ProcSetDashes)
        .Counted(3, 10, 2, 1)
        .Card32(4)
        .Card16(8, 10)
        .List(ListKind::Bytes),
    Request(X_SetClipRectangles, ProcSetClipRectangles)
        .AtLeast(3)
        .Card32(4)
        .Card16(8, 10)
        .List(ListKind::Rectangles),
    Resource(X_FreeGC, ProcFreeGC),
    Request(X_ClearArea, ProcClearToBackground).Exact(4).Card32(4).Card16(8, 10, 12, 14),
    Request(X_CopyArea, ProcCopyArea).Exact(7).Card32(4, 8, 12).Card16(16, 18, 20, 22, 24, 26),
    Request(X_CopyPlane, ProcCopyPlane)
        .Exact(8)
        .Card32(4, 8, 12, 28)
        .Card16(16, 18, 20, 22, 24, 26),
    Poly(X_PolyPoint, ProcPolyPoint, ListKind::Points),
    Poly(X_PolyLine, ProcPolyLine, ListKind::Points),
    Poly(X_PolySegment, ProcPolySegment, ListKind::Segments),
    Poly(X_PolyRectangle, ProcPolyRectangle, ListKind::Rectangles),
    Poly(X_PolyArc, ProcPolyArc, ListKind::Arcs),
    Request(X_FillPoly, ProcFillPoly).AtLeast(4).Card32(4, 8).List(ListKind::Points),
    Poly(X_PolyFillRectangle, ProcPolyFillRectangle, ListKind::Rectangles),
    Poly(X_PolyFillArc, ProcPolyFillArc, ListKind::Arcs),
    Request(X_PutImage, ProcPutImage)
        .AtLeast(6)
        .Card32(4, 8)
        .Card16(12, 14, 16, 18)
        .List(ListKind::Bytes),
    Request(X_GetImage, ProcGetImage).Exact(5).Card32(4, 16).Card16(8, 10, 12, 14),
    Request(X_PolyText8, ProcPolyText).AtLeast(4).Card32(4, 8).Card16(12, 14).List(ListKind::Bytes),
    Request(X_PolyText16, ProcPolyText)
        .AtLeast(4)
        .Card32(4, 8)
        .Card16(12, 14)
        .List(ListKind::Bytes),
    Request(X_ImageText8, ProcImageText)
        .Counted(4, 1, 1, 1)
        .Card32(4, 8)
        .Card16(12, 14)
        .List(ListKind::Bytes),
    Request(X_ImageText16, ProcImageText)
        .Counted(4, 1, 1, 2)
        .Card32(4, 8)
        .Card16(12, 14)
        .List(ListKind::Bytes),
    Request(X_CreateColormap, ProcCreateColormap).Exact(4).Card32(4, 8, 12),
    Resource(X_FreeColormap, ProcFreeColormap),
    Request(X_CopyColormapAndFree, ProcCopyColormapAndFree).Exact(3).Card32(4, 8),
    Resource(X_InstallColormap, ProcInstallColormap),
    Resource(X_UninstallColormap, ProcUninstallColormap),
    Resource(X_ListInstalledColormaps, ProcListInstalledColormaps),
    Request(X_AllocColor, ProcAllocColor).Exact(4).Card32(4).Card16(8, 10, 12),
    Request(X_AllocNamedColor, ProcAllocNamedColor)
        .Counted(3, 8, 2, 1)
        .Card32(4)
        .Card16(8)
        .List(ListKind::Bytes),
    Request(X_AllocColorCells, ProcAllocColorCells).Exact(3).Card32(4).Card16(8, 10),
    Request(X_AllocColorPlanes, ProcAllocColorPlanes).Exact(4).Card32(4).Card16(8, 10, 12, 14),
    Request(X_FreeColors, ProcFreeColors).AtLeast(3).Card32(4, 8).List(ListKind::Card32s),
    Request(X_StoreColors, ProcStoreColors)
        .AtLeast(2)
        .Card32(4)
        .ListOf(sizeof(ColorItem), {Field32(0), Field16(4), Field16(6), Field16(8)}),
    Request(X_StoreNamedColor, ProcStoreNamedColor)
        .Counted(4, 12, 2, 1)
        .Card32(4, 8)
        .Card16(12)
        .List(ListKind::Bytes),
    Request(X_QueryColors, ProcQueryColors).AtLeast(2).Card32(4).List(ListKind::Card32s),
    Request(X_LookupColor, ProcLookupColor)
        .Counted(3, 8, 2, 1)
        .Card32(4)
        .Card16(8)
        .List(ListKind::Bytes),
    Request(X_CreateCursor, ProcCreateCursor)
        .Exact(8)
        .Card32(4, 8, 12)
        .Card16(16, 18, 20, 22, 24, 26, 28, 30),
    Request(X_CreateGlyphCursor, ProcCreateGlyphCursor)
        .Exact(8)
        .Card32(4, 8, 12)
        .Card16(16, 18, 20, 22, 24, 26, 28, 30),
    Resource(X_FreeCursor, ProcFreeCursor),
    Request(X_RecolorCursor, ProcRecolorCursor).Exact(5).Card32(4).Card16(8, 10, 12, 14, 16, 18),
    Request(X_QueryBestSize, ProcQueryBestSize).Exact(3).Card32(4).Card16(8, 10),
    Request(X_QueryExtension, ProcQueryExtension)
        .Counted(2, 4, 2, 1)
        .Card16(4)
        .List(ListKind::Bytes),
    Plain(X_ListExtensions, ProcListExtensions),
    Request(X_ChangeKeyboardMapping, ProcChangeKeyboardMapping).AtLeast(2).List(ListKind::Card32s),
    Request(X_GetKeyboardMapping, ProcGetKeyboardMapping).Exact(2),
    Request(X_ChangeKeyboardControl, ProcChangeKeyboardControl).Masked(2, 4, 4).Card32(4),
    Plain(X_GetKeyboardControl, ProcGetKeyboardControl),
    Plain(X_Bell, ProcBell),
    Request(X_ChangePointerControl, ProcChangePointerControl).Exact(3).Card16(4, 6, 8),
    Plain(X_GetPointerControl, ProcGetPointerControl),
    Request(X_SetScreenSaver, ProcSetScreenSaver).Exact(3).Card16(4, 6),
    Plain(X_GetScreenSaver, ProcGetScreenSaver),
    Request(X_ChangeHosts, ProcChangeHosts).Counted(2, 6, 2, 1).Card16(6).List(ListKind::Bytes),
    Plain(X_ListHosts, ProcListHosts),
    Plain(X_SetAccessControl, ProcChangeAccessControl),
    Plain(X_SetCloseDownMode, ProcChangeCloseDownMode),
    Resource(X_KillClient, ProcKillClient),
    Request(X_RotateProperties, ProcRotateProperties)
        .Counted(3, 8, 2, 4)
        .Card32(4)
        .Card16(8, 10)
        .List(ListKind::Card32s),
    Plain(X_ForceScreenSaver, ProcForceScreenSaver),
    Request(X_SetPointerMapping, ProcSetPointerMapping).Counted(1, 1, 1, 1).List(ListKind::Bytes),
    Plain(X_GetPointerMapping, ProcGetPointerMapping),
    Request(X_SetModifierMapping, ProcSetModifierMapping).Counted(1, 1, 1, 8).List(ListKind::Bytes),
    Plain(X_GetModifierMapping, ProcGetModifierMapping),
    // A zero length is the handler's Length error.
    Request(X_NoOperation, ProcNoOperation),
};

// SwapCoreFields has no bounds test and relies on this: each field lies inside the smallest
// request its rule accepts, so a request that passed the length check holds them all. A wrong
// offset in the table stops the build.
static_assert(AllConsistent(coreRequests), "a core request's fields lie outside its length");
// The tables are filled by opcode, so a second description of the same opcode would silently
// replace the first.
static_assert(OpcodesDistinct(coreRequests), "a core opcode is described twice");

// Works in both directions: an assigned opcode without a description fails, and so does a
// description for an opcode that IsCoreOpcode does not accept. Only 0 to 127 are tried, the range
// below the extensions.
constexpr bool DescribesAssignedOpcodes() {
    for (int op = 0; op < 128; op++) {
        bool found = false;
        for (const RequestSpec& s : coreRequests)
            found = found || s.opcode == op;
        if (found != IsCoreOpcode(op)) return false;
    }
    return true;
}
static_assert(DescribesAssignedOpcodes(), "a core opcode is undescribed or unassigned");

// The length rules that read nothing but the length, checked in line for
// a description known when compiled; the others through
// CheckRequestLength.
template <std::size_t I> int CheckLength(const Client* client, bool swapped) {
    // The reference is a constant, so each instantiation keeps just the branch for its own rule.
    // Only the last branch uses swapped, because the others do not read the request's contents.
    constexpr const RequestSpec& spec = coreRequests[I];
    if constexpr (spec.rule == LengthRule::Any)
        return Success;
    else if constexpr (spec.rule == LengthRule::Exact)
        return client->reqLen == spec.units ? Success : BadLength;
    else if constexpr (spec.rule == LengthRule::AtLeast)
        return client->reqLen >= spec.units ? Success : BadLength;
    else
        return CheckRequestLength(spec, client, swapped);
}

// RunRequest for a core request: no checks come before the length.
template <std::size_t I> int CoreRequest(Client* client) {
    constexpr const RequestSpec& spec = coreRequests[I];
    // A description with checkFirst would have those checks skipped without notice here, so it is
    // refused when compiled.
    static_assert(spec.checkFirst == nullptr);
    if (int r = CheckLength<I>(client, false); r != Success) return r;
    // The description is a constant, so the handler is known when compiled and this need not be an
    // indirect call.
    return spec.handler(client);
}
// Consistent asks this only of descriptions with checkFirst. Core requests all need it, because
// after a swap the length can be checked again through the ProcVector entry, which reads the count
// in the server's order. InternAtom has a 2-byte count at 4 and lists 4 in Card16, so it passes;
// the one-byte count of ImageText8 needs no field.
template <std::size_t N> constexpr bool AllCountsSwapped(const std::array<RequestSpec, N>& specs) {
    for (const RequestSpec& s : specs)
        if (!CountSwapped(s)) return false;
    return true;
}
static_assert(AllCountsSwapped(coreRequests), "a core request's count is left unswapped");

template <std::size_t N> constexpr std::size_t FieldCount(const std::array<RequestField, N>& f) {
    std::size_t n = 0;
    // The bound is tested before the element, so a full array is not read past its end. Stopping
    // at the first None is right only because Consistent requires the fields to be packed.
    // CreateWindow has four Card32 and six Card16 fields and gives 10.
    while (n < N && f[n].kind != FieldKind::None)
        n++;
    return n;
}

// A core request's fixed fields in straight-line code: the description is
// known when compiled, and a loop over it costs more than the swaps.
template <std::size_t I, std::size_t... F>
void SwapCoreFields([[maybe_unused]] CARD8* request, std::index_sequence<F...>) {
    // Call this only after the length check, since the swaps below are not bounded by the
    // request's size. The fold makes one swap for each index in F. For a description without
    // fields F is empty and nothing is done, which is why request may be unused.
    constexpr const auto& fields = coreRequests[I].fields;
    (
        [&] {
            // Float takes the other branch and is swapped as four bytes. None does not get here,
            // as F stops at FieldCount.
            if constexpr (fields[F].kind == FieldKind::Card16)
                SwapFieldAt<CARD16>(request, fields[F].at);
            else
                SwapFieldAt<CARD32>(request, fields[F].at);
        }(),
        ...);
}

// What RunSwappedRequest does, through the table's ordinary entry, so that
// what replaces it there serves both byte orders.  Left as it is, that
// entry would only check the length once more: the handler is called at
// once.
template <std::size_t I> int SwappedCoreRequest(Client* client) {
    constexpr const RequestSpec& spec = coreRequests[I];
    // This path has no step for checks before the length.
    static_assert(spec.checkFirst == nullptr);
    // Read at each call, not fixed when compiled, so an entry replaced in ProcVector later takes
    // effect for swapped clients without touching their table.
    const RequestProc entry = ProcVector[spec.opcode];
    // Each index has its own CoreRequest, so equality means this opcode's entry is unchanged. Any
    // other entry is called as it stands, once the request is in the server's order.
    const RequestProc next = entry == CoreRequest<I> ? spec.handler : entry;
    if constexpr (spec.swappedBy != nullptr) {
        return RunSwappedRequest(spec, client, next);
    } else {
        // This is the length field in the buffer, at byte 2. It is not among the described fields,
        // which start at 4 or later, so it needs a swap of its own. The checks here use
        // client->reqLen instead.
        SwapFields16(client->requestBuffer, 2);
        // The count, if there is one, is still in the client's order, hence true. A request
        // refused here has had only its length field swapped.
        if (int r = CheckLength<I>(client, true); r != Success) return r;
        // The index sequence has one entry per described field, so its length has to come from
        // FieldCount, not from the array's size.
        SwapCoreFields<I>(client->requestBuffer,
                          std::make_index_sequence<FieldCount(spec.fields)>());
        if constexpr (spec.swapList != nullptr) {
            // Called directly, as SwapRequestList would, with its error value.
            SetListSwapErrorValue(0);
            // The size passed is that of the whole request in bytes: 11 units of SendEvent give
            // 44. The fixed fields are already in the server's order.
            const int r = spec.swapList(client->requestBuffer, std::size_t{client->reqLen} * 4);
            if (r != Success) {
                // Copied at once, because the value is shared and the next list swap clears it.
                // Returning here keeps the handler from seeing a list that could not be swapped.
                client->errorValue = ListSwapErrorValue();
                return r;
            }
        } else if constexpr (spec.list != ListKind::None && spec.list != ListKind::Bytes) {
            // Left out for None and Bytes, which have nothing to swap, so those requests go
            // straight from their fields to the handler.
            if (int r = SwapRequestList(spec, client); r != Success) return r;
        }
        return next(client);
    }
}

template <std::size_t... I> constexpr RequestTable CoreTable(std::index_sequence<I...>) {
    // Starting from a full table matters: opcodes without a description keep ProcBadRequest. The
    // fold then writes one entry per description, at its opcode.
    RequestTable table = AllBadRequest();
    ((table[coreRequests[I].opcode] = CoreRequest<I>), ...);
    return table;
}
template <std::size_t... I> constexpr RequestTable SwappedCoreTable(std::index_sequence<I...>) {
    // Filled in the same way, but each entry does the swap before it turns to ProcVector, so these
    // entries must not be placed in ProcVector itself: they would find themselves there and call
    // themselves again.
    RequestTable table = AllBadRequest();
    ((table[coreRequests[I].opcode] = SwappedCoreRequest<I>), ...);
    return table;
}

// These are positions in coreRequests, not opcodes. CreateWindow is at position 0 and has opcode
// 1, so CoreRequest<0> lands in table[1].
constexpr auto coreIndices = std::make_index_sequence<coreRequests.size()>();
// The constant originals. InitProcVectors copies this one into the live ProcVector, whose entries
// may then be replaced while this stays as built.
constexpr RequestTable coreTable = CoreTable(coreIndices);
constexpr RequestTable swappedCoreTable = SwappedCoreTable(coreIndices);

// A search, because position and opcode do not run in step: the unassigned opcodes before
// NoOperation leave a gap. The result is null for an opcode without a description, so a caller
// must test it or pass one known to be described.
const RequestSpec* CoreSpec(int major) {
    for (const RequestSpec& s : coreRequests)
        if (s.opcode == major) return &s;
    return nullptr;
}

} // namespace

// Besides answering, its address marks an opcode as unclaimed: InstallSwappedRequests compares
// against it. An entry that is to count as unclaimed has to be this very function.
int ProcBadRequest(Client*) {
    return BadRequest;
}

int ProcNoOperation(Client* client) {
    // The description of this request has no length rule, so this is its only length test. Any
    // other length is accepted.
    if (client->reqLen == 0) return BadLength;
    // The result is the client's exception status, not a plain Success, so a state already
    // recorded there is passed on to the caller.
    return client->exceptionStatus;
}

// These tables are initialised at compile time but are not const, since entries are replaced while
// the server runs. Until InitProcVectors has run, the request entries here answer with
// ProcBadRequest.
constinit RequestTable ProcVector = AllBadRequest();
constinit RequestTable SwappedProcVector = AllBadRequest();
constinit RequestTable UntrustedProcVector = AllBadRequest();
constinit RequestTable SwappedUntrustedProcVector = AllBadRequest();
constinit RequestTable InitialVector = MakeInitialVector();

// The span refers to a constant array with static storage, so callers may keep it for as long as
// the server runs.
std::span<const RequestSpec> CoreRequestSpecs() {
    return coreRequests;
}

RequestProc CoreSwappedHandler(int major) {
    // Keeps the index within the core's range. An extension's opcode gets the same answer as an
    // unassigned one. The result comes from the constant table, so it does not reflect a change
    // made in SwappedProcVector.
    if (major < 0 || major >= 128) return ProcBadRequest;
    return swappedCoreTable[major];
}

// ProcVector must be filled first, as each opcode still unclaimed there is given ProcBadRequest
// here. Replacing one handler by another needs no second run, because the swapped entry looks
// ProcVector up when called. Claiming or giving up an opcode does. Opcode 0 and those from 128 up
// are not touched.
void InstallSwappedRequests() {
    for (int op = 1; op < 128; op++)
        SwappedProcVector[op] =
            ProcVector[op] != ProcBadRequest ? swappedCoreTable[op] : ProcBadRequest;
}

// Puts a request that was already swapped back into the order it was sent in. For any opcode not
// listed, the result is FALSE and the buffer is unchanged. All the opcodes listed have
// descriptions, so the pointer from CoreSpec is used without a null test.
Bool UnswapHeldRequest(Client* client) {
    switch (client->requestBuffer[0]) {
    // The only one listed whose list is swapped back too: its data follows the format byte, which
    // no swap changes. The name in AllocNamedColor is bytes and stays as it is.
    case X_ChangeProperty:
    case X_GetProperty:
    case X_AllocColor:
    case X_AllocNamedColor:
    case X_AllocColorCells:
    case X_AllocColorPlanes:
        break;
    default:
        return FALSE;
    }
    // The handler that ran passed the length check, so the same fields
    // lie inside the request.
    (void)SwapRequestFields(*CoreSpec(client->requestBuffer[0]), client->requestBuffer,
                            client->reqLen);
    // The length field is not part of the description, so it is swapped back separately.
    // SwapRequestFields took its size from client->reqLen and did not depend on the order of this
    // field.
    SwapFields16(client->requestBuffer, 2);
    return TRUE;
}

void InitProcVectors() {
    InstallSwapTables();
    // Only the core's half is copied, so entries from 128 up, which belong to extensions, keep
    // what they hold. For the core's opcodes a further call undoes replacements made in
    // ProcVector.
    for (int op = 0; op < 128; op++)
        ProcVector[op] = coreTable[op];
    // Last, so that it sees every handler registered above.
    InstallSwappedRequests();
    CheckSwapTables();
}
