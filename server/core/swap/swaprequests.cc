// Swapping handlers of the core requests.  Each handler is a layout: the
// length check, the fixed 32- and 16-bit fields and the kind of list that
// follows; one routine applies a layout to the request in place.  List
// sizes come from the request length alone, so nothing is swapped past it.
#include "core/swap/swaprequests.h"

#include <array>
#include <cstring>
#include <utility>

#include "base/protocol.h"
#include "core/colormap/colormap.h"
#include "core/dispatch/dispatch.h"
#include "core/input/xevent.h"
#include "core/swap/swap.h"

namespace {

enum class Check : CARD8 { None, Exact, AtLeast };
enum class Rest : CARD8 { None, Longs, Shorts, ColorItems, PropertyData, Event };

// Field offsets are bytes from the start of the request; 0 ends a list,
// as no field lies in the header.
struct RequestLayout {
    Check check = Check::None;
    CARD8 units = 0;
    std::array<CARD8, 5> longs{};
    std::array<CARD8, 8> shorts{};
    Rest rest = Rest::None;
    CARD8 restStart = 0;
    CARD8 major = 0; // 0: the request's own opcode
};

// Every field and the start of the list lie inside the smallest request
// the length check lets through.
constexpr bool Fits(const RequestLayout& l) {
    unsigned minBytes = l.check == Check::None ? 4u : l.units * 4u;
    for (CARD8 at : l.longs)
        if (at && (at < 4 || at % 4 || at + 4u > minBytes)) return false;
    for (CARD8 at : l.shorts)
        if (at && (at < 4 || at % 2 || at + 2u > minBytes)) return false;
    if (l.rest != Rest::None && (l.restStart % 4 || l.restStart > minBytes)) return false;
    if (l.rest == Rest::Event && l.restStart + 32u > minBytes) return false;
    return true;
}

// The event carried by SendEvent, swapped by the swapper of its type; Value
// when that type has none.
int SwapSentEvent(CARD8* event) {
    EventSwapPtr swap = EventSwapVector[event[0] & ~SendEventBit];
    if (!swap || swap == NotImplemented) return BadValue;
    xEvent from;
    xEvent to;
    std::memcpy(&from, event, sizeof from);
    swap(&from, &to);
    std::memcpy(event, &to, sizeof to);
    return Success;
}

// The fields of a request that passed the layout's length check; the same
// call turns them back.
int SwapFields(CARD8* request, CARD32 length, const RequestLayout& layout) {
    for (CARD8 at : layout.longs)
        if (at) SwapFieldAt<CARD32>(request, at);
    for (CARD8 at : layout.shorts)
        if (at) SwapFieldAt<CARD16>(request, at);

    // The length check has made sure the list start lies inside the request.
    const unsigned long bytes = static_cast<unsigned long>(length) * 4;
    const unsigned long restBytes = bytes - layout.restStart;
    CARD8* rest = request + layout.restStart;
    switch (layout.rest) {
    case Rest::None:
        break;
    case Rest::Longs:
        SwapLongs(reinterpret_cast<CARD32*>(rest), restBytes / 4);
        break;
    case Rest::Shorts:
        SwapShorts(reinterpret_cast<CARD16*>(rest), restBytes / 2);
        break;
    case Rest::ColorItems:
        for (unsigned long i = 0; i < restBytes / sizeof(ColorItem); i++)
            SwapColorItem(reinterpret_cast<ColorItem*>(rest + i * sizeof(ColorItem)));
        break;
    case Rest::PropertyData:
        // The format byte says the unit; unknown formats are the ordinary
        // handler's Value error, with their data left alone.
        if (request[16] == 16)
            SwapShorts(reinterpret_cast<CARD16*>(rest), restBytes / 2);
        else if (request[16] == 32)
            SwapLongs(reinterpret_cast<CARD32*>(rest), restBytes / 4);
        break;
    case Rest::Event:
        return SwapSentEvent(rest);
    }
    return Success;
}

int SwapRequest(Client* client, const RequestLayout& layout) {
    CARD8* request = client->requestBuffer;
    SwapFields16(request, 2);
    const CARD32 length = client->reqLen;
    if (layout.check == Check::Exact && length != layout.units) return BadLength;
    if (layout.check == Check::AtLeast && length < layout.units) return BadLength;
    if (int result = SwapFields(request, length, layout); result != Success) return result;
    return ProcVector[layout.major ? layout.major : request[0]](client);
}

constexpr RequestLayout simpleReq{};
constexpr RequestLayout resourceReq{.check = Check::AtLeast, .units = 2, .longs = {4}};
constexpr RequestLayout createWindow{.check = Check::AtLeast,
                                     .units = 8,
                                     .longs = {4, 8, 24, 28},
                                     .shorts = {12, 14, 16, 18, 20, 22},
                                     .rest = Rest::Longs,
                                     .restStart = 32,
                                     .major = X_CreateWindow};
constexpr RequestLayout changeWindowAttributes{.check = Check::AtLeast,
                                               .units = 3,
                                               .longs = {4, 8},
                                               .rest = Rest::Longs,
                                               .restStart = 12,
                                               .major = X_ChangeWindowAttributes};
constexpr RequestLayout reparentWindow{.check = Check::Exact,
                                       .units = 4,
                                       .longs = {4, 8},
                                       .shorts = {12, 14},
                                       .major = X_ReparentWindow};
constexpr RequestLayout configureWindow{.check = Check::AtLeast,
                                        .units = 3,
                                        .longs = {4},
                                        .shorts = {8},
                                        .rest = Rest::Longs,
                                        .restStart = 12,
                                        .major = X_ConfigureWindow};
constexpr RequestLayout internAtom{
    .check = Check::AtLeast, .units = 2, .shorts = {4}, .major = X_InternAtom};
constexpr RequestLayout changeProperty{.check = Check::AtLeast,
                                       .units = 6,
                                       .longs = {4, 8, 12, 20},
                                       .rest = Rest::PropertyData,
                                       .restStart = 24,
                                       .major = X_ChangeProperty};
constexpr RequestLayout deleteProperty{
    .check = Check::Exact, .units = 3, .longs = {4, 8}, .major = X_DeleteProperty};
constexpr RequestLayout getProperty{
    .check = Check::Exact, .units = 6, .longs = {4, 8, 12, 16, 20}, .major = X_GetProperty};
constexpr RequestLayout setSelectionOwner{
    .check = Check::Exact, .units = 4, .longs = {4, 8, 12}, .major = X_SetSelectionOwner};
constexpr RequestLayout convertSelection{
    .check = Check::Exact, .units = 6, .longs = {4, 8, 12, 16, 20}, .major = X_ConvertSelection};
constexpr RequestLayout sendEvent{.check = Check::Exact,
                                  .units = 11,
                                  .longs = {4, 8},
                                  .rest = Rest::Event,
                                  .restStart = 12,
                                  .major = X_SendEvent};
constexpr RequestLayout grabPointer{.check = Check::Exact,
                                    .units = 6,
                                    .longs = {4, 12, 16, 20},
                                    .shorts = {8},
                                    .major = X_GrabPointer};
constexpr RequestLayout grabButton{.check = Check::Exact,
                                   .units = 6,
                                   .longs = {4, 12, 16},
                                   .shorts = {8, 22},
                                   .major = X_GrabButton};
constexpr RequestLayout ungrabButton{
    .check = Check::Exact, .units = 3, .longs = {4}, .shorts = {8}, .major = X_UngrabButton};
constexpr RequestLayout changeActivePointerGrab{.check = Check::Exact,
                                                .units = 4,
                                                .longs = {4, 8},
                                                .shorts = {12},
                                                .major = X_ChangeActivePointerGrab};
constexpr RequestLayout grabKeyboard{
    .check = Check::Exact, .units = 4, .longs = {4, 8}, .major = X_GrabKeyboard};
constexpr RequestLayout grabKey{
    .check = Check::Exact, .units = 4, .longs = {4}, .shorts = {8}, .major = X_GrabKey};
constexpr RequestLayout ungrabKey{
    .check = Check::Exact, .units = 3, .longs = {4}, .shorts = {8}, .major = X_UngrabKey};
constexpr RequestLayout getMotionEvents{
    .check = Check::Exact, .units = 4, .longs = {4, 8, 12}, .major = X_GetMotionEvents};
constexpr RequestLayout translateCoords{.check = Check::Exact,
                                        .units = 4,
                                        .longs = {4, 8},
                                        .shorts = {12, 14},
                                        .major = X_TranslateCoords};
constexpr RequestLayout warpPointer{.check = Check::Exact,
                                    .units = 6,
                                    .longs = {4, 8},
                                    .shorts = {12, 14, 16, 18, 20, 22},
                                    .major = X_WarpPointer};
constexpr RequestLayout setInputFocus{
    .check = Check::Exact, .units = 3, .longs = {4, 8}, .major = X_SetInputFocus};
constexpr RequestLayout openFont{
    .check = Check::AtLeast, .units = 3, .longs = {4}, .shorts = {8}, .major = X_OpenFont};
constexpr RequestLayout listFonts{
    .check = Check::AtLeast, .units = 2, .shorts = {4, 6}, .major = X_ListFonts};
constexpr RequestLayout listFontsWithInfo{
    .check = Check::AtLeast, .units = 2, .shorts = {4, 6}, .major = X_ListFontsWithInfo};
constexpr RequestLayout setFontPath{
    .check = Check::AtLeast, .units = 2, .shorts = {4}, .major = X_SetFontPath};
constexpr RequestLayout createPixmap{.check = Check::Exact,
                                     .units = 4,
                                     .longs = {4, 8},
                                     .shorts = {12, 14},
                                     .major = X_CreatePixmap};
constexpr RequestLayout createGC{.check = Check::AtLeast,
                                 .units = 4,
                                 .longs = {4, 8, 12},
                                 .rest = Rest::Longs,
                                 .restStart = 16,
                                 .major = X_CreateGC};
constexpr RequestLayout changeGC{.check = Check::AtLeast,
                                 .units = 3,
                                 .longs = {4, 8},
                                 .rest = Rest::Longs,
                                 .restStart = 12,
                                 .major = X_ChangeGC};
constexpr RequestLayout copyGC{
    .check = Check::Exact, .units = 4, .longs = {4, 8, 12}, .major = X_CopyGC};
constexpr RequestLayout setDashes{
    .check = Check::AtLeast, .units = 3, .longs = {4}, .shorts = {8, 10}, .major = X_SetDashes};
constexpr RequestLayout setClipRectangles{.check = Check::AtLeast,
                                          .units = 3,
                                          .longs = {4},
                                          .shorts = {8, 10},
                                          .rest = Rest::Shorts,
                                          .restStart = 12,
                                          .major = X_SetClipRectangles};
constexpr RequestLayout clearToBackground{.check = Check::Exact,
                                          .units = 4,
                                          .longs = {4},
                                          .shorts = {8, 10, 12, 14},
                                          .major = X_ClearArea};
constexpr RequestLayout copyArea{.check = Check::Exact,
                                 .units = 7,
                                 .longs = {4, 8, 12},
                                 .shorts = {16, 18, 20, 22, 24, 26},
                                 .major = X_CopyArea};
constexpr RequestLayout copyPlane{.check = Check::Exact,
                                  .units = 8,
                                  .longs = {4, 8, 12, 28},
                                  .shorts = {16, 18, 20, 22, 24, 26},
                                  .major = X_CopyPlane};
constexpr RequestLayout poly{
    .check = Check::AtLeast, .units = 3, .longs = {4, 8}, .rest = Rest::Shorts, .restStart = 12};
constexpr RequestLayout fillPoly{.check = Check::AtLeast,
                                 .units = 4,
                                 .longs = {4, 8},
                                 .rest = Rest::Shorts,
                                 .restStart = 16,
                                 .major = X_FillPoly};
constexpr RequestLayout putImage{.check = Check::AtLeast,
                                 .units = 6,
                                 .longs = {4, 8},
                                 .shorts = {12, 14, 16, 18},
                                 .major = X_PutImage};
constexpr RequestLayout getImage{.check = Check::Exact,
                                 .units = 5,
                                 .longs = {4, 16},
                                 .shorts = {8, 10, 12, 14},
                                 .major = X_GetImage};
// Text items stay as sent: their font IDs are most significant byte first
// in either order, and 16-bit characters are byte pairs.
constexpr RequestLayout polyText{
    .check = Check::AtLeast, .units = 4, .longs = {4, 8}, .shorts = {12, 14}};
constexpr RequestLayout imageText{
    .check = Check::AtLeast, .units = 4, .longs = {4, 8}, .shorts = {12, 14}};
constexpr RequestLayout createColormap{
    .check = Check::Exact, .units = 4, .longs = {4, 8, 12}, .major = X_CreateColormap};
constexpr RequestLayout copyColormapAndFree{
    .check = Check::Exact, .units = 3, .longs = {4, 8}, .major = X_CopyColormapAndFree};
constexpr RequestLayout allocColor{
    .check = Check::Exact, .units = 4, .longs = {4}, .shorts = {8, 10, 12}, .major = X_AllocColor};
constexpr RequestLayout allocNamedColor{
    .check = Check::AtLeast, .units = 3, .longs = {4}, .shorts = {8}, .major = X_AllocNamedColor};
constexpr RequestLayout allocColorCells{
    .check = Check::Exact, .units = 3, .longs = {4}, .shorts = {8, 10}, .major = X_AllocColorCells};
constexpr RequestLayout allocColorPlanes{.check = Check::Exact,
                                         .units = 4,
                                         .longs = {4},
                                         .shorts = {8, 10, 12, 14},
                                         .major = X_AllocColorPlanes};
constexpr RequestLayout freeColors{.check = Check::AtLeast,
                                   .units = 3,
                                   .longs = {4, 8},
                                   .rest = Rest::Longs,
                                   .restStart = 12,
                                   .major = X_FreeColors};
constexpr RequestLayout storeColors{.check = Check::AtLeast,
                                    .units = 2,
                                    .longs = {4},
                                    .rest = Rest::ColorItems,
                                    .restStart = 8,
                                    .major = X_StoreColors};
constexpr RequestLayout storeNamedColor{.check = Check::AtLeast,
                                        .units = 4,
                                        .longs = {4, 8},
                                        .shorts = {12},
                                        .major = X_StoreNamedColor};
constexpr RequestLayout queryColors{.check = Check::AtLeast,
                                    .units = 2,
                                    .longs = {4},
                                    .rest = Rest::Longs,
                                    .restStart = 8,
                                    .major = X_QueryColors};
constexpr RequestLayout lookupColor{
    .check = Check::AtLeast, .units = 3, .longs = {4}, .shorts = {8}, .major = X_LookupColor};
constexpr RequestLayout createCursor{.check = Check::Exact,
                                     .units = 8,
                                     .longs = {4, 8, 12},
                                     .shorts = {16, 18, 20, 22, 24, 26, 28, 30},
                                     .major = X_CreateCursor};
constexpr RequestLayout createGlyphCursor{.check = Check::Exact,
                                          .units = 8,
                                          .longs = {4, 8, 12},
                                          .shorts = {16, 18, 20, 22, 24, 26, 28, 30},
                                          .major = X_CreateGlyphCursor};
constexpr RequestLayout recolorCursor{.check = Check::Exact,
                                      .units = 5,
                                      .longs = {4},
                                      .shorts = {8, 10, 12, 14, 16, 18},
                                      .major = X_RecolorCursor};
constexpr RequestLayout queryBestSize{
    .check = Check::Exact, .units = 3, .longs = {4}, .shorts = {8, 10}, .major = X_QueryBestSize};
constexpr RequestLayout queryExtension{
    .check = Check::AtLeast, .units = 2, .shorts = {4}, .major = X_QueryExtension};
constexpr RequestLayout changeKeyboardMapping{.check = Check::AtLeast,
                                              .units = 2,
                                              .rest = Rest::Longs,
                                              .restStart = 8,
                                              .major = X_ChangeKeyboardMapping};
constexpr RequestLayout changeKeyboardControl{.check = Check::AtLeast,
                                              .units = 2,
                                              .longs = {4},
                                              .rest = Rest::Longs,
                                              .restStart = 8,
                                              .major = X_ChangeKeyboardControl};
constexpr RequestLayout changePointerControl{
    .check = Check::Exact, .units = 3, .shorts = {4, 6, 8}, .major = X_ChangePointerControl};
constexpr RequestLayout setScreenSaver{
    .check = Check::Exact, .units = 3, .shorts = {4, 6}, .major = X_SetScreenSaver};
constexpr RequestLayout changeHosts{
    .check = Check::AtLeast, .units = 2, .shorts = {6}, .major = X_ChangeHosts};
constexpr RequestLayout rotateProperties{.check = Check::AtLeast,
                                         .units = 3,
                                         .longs = {4},
                                         .shorts = {8, 10},
                                         .rest = Rest::Longs,
                                         .restStart = 12,
                                         .major = X_RotateProperties};
constexpr RequestLayout noOperation{.major = X_NoOperation};

static_assert(
    Fits(resourceReq) && Fits(createWindow) && Fits(changeWindowAttributes) &&
    Fits(reparentWindow) && Fits(configureWindow) && Fits(internAtom) && Fits(changeProperty) &&
    Fits(deleteProperty) && Fits(getProperty) && Fits(setSelectionOwner) &&
    Fits(convertSelection) && Fits(sendEvent) && Fits(grabPointer) && Fits(grabButton) &&
    Fits(ungrabButton) && Fits(changeActivePointerGrab) && Fits(grabKeyboard) && Fits(grabKey) &&
    Fits(ungrabKey) && Fits(getMotionEvents) && Fits(translateCoords) && Fits(warpPointer) &&
    Fits(setInputFocus) && Fits(openFont) && Fits(listFonts) && Fits(listFontsWithInfo) &&
    Fits(setFontPath) && Fits(createPixmap) && Fits(createGC) && Fits(changeGC) && Fits(copyGC) &&
    Fits(setDashes) && Fits(setClipRectangles) && Fits(clearToBackground) && Fits(copyArea) &&
    Fits(copyPlane) && Fits(poly) && Fits(fillPoly) && Fits(putImage) && Fits(getImage) &&
    Fits(polyText) && Fits(imageText) && Fits(createColormap) && Fits(copyColormapAndFree) &&
    Fits(allocColor) && Fits(allocNamedColor) && Fits(allocColorCells) && Fits(allocColorPlanes) &&
    Fits(freeColors) && Fits(storeColors) && Fits(storeNamedColor) && Fits(queryColors) &&
    Fits(lookupColor) && Fits(createCursor) && Fits(createGlyphCursor) && Fits(recolorCursor) &&
    Fits(queryBestSize) && Fits(queryExtension) && Fits(changeKeyboardMapping) &&
    Fits(changeKeyboardControl) && Fits(changePointerControl) && Fits(setScreenSaver) &&
    Fits(changeHosts) && Fits(rotateProperties) && Fits(simpleReq) && Fits(noOperation));

} // namespace

void SwapColorItem(ColorItem* item) {
    item->pixel = Swap32(item->pixel);
    item->red = Swap16(item->red);
    item->green = Swap16(item->green);
    item->blue = Swap16(item->blue);
}

int SProcSimpleReq(Client* client) {
    return SwapRequest(client, simpleReq);
}
int SProcResourceReq(Client* client) {
    return SwapRequest(client, resourceReq);
}
int SProcCreateWindow(Client* client) {
    return SwapRequest(client, createWindow);
}
int SProcChangeWindowAttributes(Client* client) {
    return SwapRequest(client, changeWindowAttributes);
}
int SProcReparentWindow(Client* client) {
    return SwapRequest(client, reparentWindow);
}
int SProcConfigureWindow(Client* client) {
    return SwapRequest(client, configureWindow);
}
int SProcInternAtom(Client* client) {
    return SwapRequest(client, internAtom);
}
int SProcChangeProperty(Client* client) {
    return SwapRequest(client, changeProperty);
}
int SProcDeleteProperty(Client* client) {
    return SwapRequest(client, deleteProperty);
}
int SProcGetProperty(Client* client) {
    return SwapRequest(client, getProperty);
}
int SProcSetSelectionOwner(Client* client) {
    return SwapRequest(client, setSelectionOwner);
}
int SProcConvertSelection(Client* client) {
    return SwapRequest(client, convertSelection);
}
int SProcSendEvent(Client* client) {
    return SwapRequest(client, sendEvent);
}
int SProcGrabPointer(Client* client) {
    return SwapRequest(client, grabPointer);
}
int SProcGrabButton(Client* client) {
    return SwapRequest(client, grabButton);
}
int SProcUngrabButton(Client* client) {
    return SwapRequest(client, ungrabButton);
}
int SProcChangeActivePointerGrab(Client* client) {
    return SwapRequest(client, changeActivePointerGrab);
}
int SProcGrabKeyboard(Client* client) {
    return SwapRequest(client, grabKeyboard);
}
int SProcGrabKey(Client* client) {
    return SwapRequest(client, grabKey);
}
int SProcUngrabKey(Client* client) {
    return SwapRequest(client, ungrabKey);
}
int SProcGetMotionEvents(Client* client) {
    return SwapRequest(client, getMotionEvents);
}
int SProcTranslateCoords(Client* client) {
    return SwapRequest(client, translateCoords);
}
int SProcWarpPointer(Client* client) {
    return SwapRequest(client, warpPointer);
}
int SProcSetInputFocus(Client* client) {
    return SwapRequest(client, setInputFocus);
}
int SProcOpenFont(Client* client) {
    return SwapRequest(client, openFont);
}
int SProcListFonts(Client* client) {
    return SwapRequest(client, listFonts);
}
int SProcListFontsWithInfo(Client* client) {
    return SwapRequest(client, listFontsWithInfo);
}
int SProcSetFontPath(Client* client) {
    return SwapRequest(client, setFontPath);
}
int SProcCreatePixmap(Client* client) {
    return SwapRequest(client, createPixmap);
}
int SProcCreateGC(Client* client) {
    return SwapRequest(client, createGC);
}
int SProcChangeGC(Client* client) {
    return SwapRequest(client, changeGC);
}
int SProcCopyGC(Client* client) {
    return SwapRequest(client, copyGC);
}
int SProcSetDashes(Client* client) {
    return SwapRequest(client, setDashes);
}
int SProcSetClipRectangles(Client* client) {
    return SwapRequest(client, setClipRectangles);
}
int SProcClearToBackground(Client* client) {
    return SwapRequest(client, clearToBackground);
}
int SProcCopyArea(Client* client) {
    return SwapRequest(client, copyArea);
}
int SProcCopyPlane(Client* client) {
    return SwapRequest(client, copyPlane);
}
int SProcPoly(Client* client) {
    return SwapRequest(client, poly);
}
int SProcFillPoly(Client* client) {
    return SwapRequest(client, fillPoly);
}
int SProcPutImage(Client* client) {
    return SwapRequest(client, putImage);
}
int SProcGetImage(Client* client) {
    return SwapRequest(client, getImage);
}
int SProcPolyText(Client* client) {
    return SwapRequest(client, polyText);
}
int SProcImageText(Client* client) {
    return SwapRequest(client, imageText);
}
int SProcCreateColormap(Client* client) {
    return SwapRequest(client, createColormap);
}
int SProcCopyColormapAndFree(Client* client) {
    return SwapRequest(client, copyColormapAndFree);
}
int SProcAllocColor(Client* client) {
    return SwapRequest(client, allocColor);
}
int SProcAllocNamedColor(Client* client) {
    return SwapRequest(client, allocNamedColor);
}
int SProcAllocColorCells(Client* client) {
    return SwapRequest(client, allocColorCells);
}
int SProcAllocColorPlanes(Client* client) {
    return SwapRequest(client, allocColorPlanes);
}
int SProcFreeColors(Client* client) {
    return SwapRequest(client, freeColors);
}
int SProcStoreColors(Client* client) {
    return SwapRequest(client, storeColors);
}
int SProcStoreNamedColor(Client* client) {
    return SwapRequest(client, storeNamedColor);
}
int SProcQueryColors(Client* client) {
    return SwapRequest(client, queryColors);
}
int SProcLookupColor(Client* client) {
    return SwapRequest(client, lookupColor);
}
int SProcCreateCursor(Client* client) {
    return SwapRequest(client, createCursor);
}
int SProcCreateGlyphCursor(Client* client) {
    return SwapRequest(client, createGlyphCursor);
}
int SProcRecolorCursor(Client* client) {
    return SwapRequest(client, recolorCursor);
}
int SProcQueryBestSize(Client* client) {
    return SwapRequest(client, queryBestSize);
}
int SProcQueryExtension(Client* client) {
    return SwapRequest(client, queryExtension);
}
int SProcChangeKeyboardMapping(Client* client) {
    return SwapRequest(client, changeKeyboardMapping);
}
int SProcChangeKeyboardControl(Client* client) {
    return SwapRequest(client, changeKeyboardControl);
}
int SProcChangePointerControl(Client* client) {
    return SwapRequest(client, changePointerControl);
}
int SProcSetScreenSaver(Client* client) {
    return SwapRequest(client, setScreenSaver);
}
int SProcChangeHosts(Client* client) {
    return SwapRequest(client, changeHosts);
}
int SProcRotateProperties(Client* client) {
    return SwapRequest(client, rotateProperties);
}
int SProcNoOperation(Client* client) {
    return SwapRequest(client, noOperation);
}

namespace {

using Handlers = std::array<RequestProc, 128>;

constexpr Handlers MakeCoreSwappedHandlers() {
    Handlers table{};
    for (auto& entry : table)
        entry = ProcBadRequest;
    for (int op :
         {X_GrabServer, X_UngrabServer, X_GetInputFocus, X_QueryKeymap, X_GetFontPath,
          X_ListExtensions, X_GetKeyboardMapping, X_GetKeyboardControl, X_Bell, X_GetPointerControl,
          X_GetScreenSaver, X_ListHosts, X_SetAccessControl, X_SetCloseDownMode, X_ForceScreenSaver,
          X_SetPointerMapping, X_GetPointerMapping, X_SetModifierMapping, X_GetModifierMapping})
        table[op] = SProcSimpleReq;
    for (int op : {X_GetWindowAttributes,
                   X_DestroyWindow,
                   X_DestroySubwindows,
                   X_ChangeSaveSet,
                   X_MapWindow,
                   X_MapSubwindows,
                   X_UnmapWindow,
                   X_UnmapSubwindows,
                   X_CirculateWindow,
                   X_GetGeometry,
                   X_QueryTree,
                   X_GetAtomName,
                   X_ListProperties,
                   X_GetSelectionOwner,
                   X_UngrabPointer,
                   X_UngrabKeyboard,
                   X_AllowEvents,
                   X_QueryPointer,
                   X_CloseFont,
                   X_QueryFont,
                   X_QueryTextExtents,
                   X_FreePixmap,
                   X_FreeGC,
                   X_FreeColormap,
                   X_InstallColormap,
                   X_UninstallColormap,
                   X_ListInstalledColormaps,
                   X_FreeCursor,
                   X_KillClient})
        table[op] = SProcResourceReq;
    for (int op : {X_PolyPoint, X_PolyLine, X_PolySegment, X_PolyRectangle, X_PolyArc,
                   X_PolyFillRectangle, X_PolyFillArc})
        table[op] = SProcPoly;
    table[X_CreateWindow] = SProcCreateWindow;
    table[X_ChangeWindowAttributes] = SProcChangeWindowAttributes;
    table[X_ReparentWindow] = SProcReparentWindow;
    table[X_ConfigureWindow] = SProcConfigureWindow;
    table[X_InternAtom] = SProcInternAtom;
    table[X_ChangeProperty] = SProcChangeProperty;
    table[X_DeleteProperty] = SProcDeleteProperty;
    table[X_GetProperty] = SProcGetProperty;
    table[X_SetSelectionOwner] = SProcSetSelectionOwner;
    table[X_ConvertSelection] = SProcConvertSelection;
    table[X_SendEvent] = SProcSendEvent;
    table[X_GrabPointer] = SProcGrabPointer;
    table[X_GrabButton] = SProcGrabButton;
    table[X_UngrabButton] = SProcUngrabButton;
    table[X_ChangeActivePointerGrab] = SProcChangeActivePointerGrab;
    table[X_GrabKeyboard] = SProcGrabKeyboard;
    table[X_GrabKey] = SProcGrabKey;
    table[X_UngrabKey] = SProcUngrabKey;
    table[X_GetMotionEvents] = SProcGetMotionEvents;
    table[X_TranslateCoords] = SProcTranslateCoords;
    table[X_WarpPointer] = SProcWarpPointer;
    table[X_SetInputFocus] = SProcSetInputFocus;
    table[X_OpenFont] = SProcOpenFont;
    table[X_ListFonts] = SProcListFonts;
    table[X_ListFontsWithInfo] = SProcListFontsWithInfo;
    table[X_SetFontPath] = SProcSetFontPath;
    table[X_CreatePixmap] = SProcCreatePixmap;
    table[X_CreateGC] = SProcCreateGC;
    table[X_ChangeGC] = SProcChangeGC;
    table[X_CopyGC] = SProcCopyGC;
    table[X_SetDashes] = SProcSetDashes;
    table[X_SetClipRectangles] = SProcSetClipRectangles;
    table[X_ClearArea] = SProcClearToBackground;
    table[X_CopyArea] = SProcCopyArea;
    table[X_CopyPlane] = SProcCopyPlane;
    table[X_FillPoly] = SProcFillPoly;
    table[X_PutImage] = SProcPutImage;
    table[X_GetImage] = SProcGetImage;
    table[X_PolyText8] = table[X_PolyText16] = SProcPolyText;
    table[X_ImageText8] = table[X_ImageText16] = SProcImageText;
    table[X_CreateColormap] = SProcCreateColormap;
    table[X_CopyColormapAndFree] = SProcCopyColormapAndFree;
    table[X_AllocColor] = SProcAllocColor;
    table[X_AllocNamedColor] = SProcAllocNamedColor;
    table[X_AllocColorCells] = SProcAllocColorCells;
    table[X_AllocColorPlanes] = SProcAllocColorPlanes;
    table[X_FreeColors] = SProcFreeColors;
    table[X_StoreColors] = SProcStoreColors;
    table[X_StoreNamedColor] = SProcStoreNamedColor;
    table[X_QueryColors] = SProcQueryColors;
    table[X_LookupColor] = SProcLookupColor;
    table[X_CreateCursor] = SProcCreateCursor;
    table[X_CreateGlyphCursor] = SProcCreateGlyphCursor;
    table[X_RecolorCursor] = SProcRecolorCursor;
    table[X_QueryBestSize] = SProcQueryBestSize;
    table[X_QueryExtension] = SProcQueryExtension;
    table[X_ChangeKeyboardMapping] = SProcChangeKeyboardMapping;
    table[X_ChangeKeyboardControl] = SProcChangeKeyboardControl;
    table[X_ChangePointerControl] = SProcChangePointerControl;
    table[X_SetScreenSaver] = SProcSetScreenSaver;
    table[X_ChangeHosts] = SProcChangeHosts;
    table[X_RotateProperties] = SProcRotateProperties;
    table[X_NoOperation] = SProcNoOperation;
    return table;
}

constexpr Handlers coreSwappedHandlers = MakeCoreSwappedHandlers();

// Every assigned opcode has a handler; the unassigned ones have none.
constexpr bool CoversAssignedOpcodes() {
    for (int op = 1; op < 128; op++) {
        if ((coreSwappedHandlers[op] != ProcBadRequest) != IsCoreOpcode(op)) return false;
    }
    return coreSwappedHandlers[0] == ProcBadRequest;
}
static_assert(CoversAssignedOpcodes());

} // namespace

RequestProc CoreSwappedHandler(int major) {
    if (major < 0 || major >= 128) return ProcBadRequest;
    return coreSwappedHandlers[major];
}

void InstallSwappedRequests() {
    for (int op = 1; op < 128; op++)
        SwappedProcVector[op] =
            ProcVector[op] != ProcBadRequest ? coreSwappedHandlers[op] : ProcBadRequest;
}

Bool UnswapHeldRequest(Client* client) {
    const RequestLayout* layout;
    switch (client->requestBuffer[0]) {
    case X_ChangeProperty:
        layout = &changeProperty;
        break;
    case X_GetProperty:
        layout = &getProperty;
        break;
    case X_AllocColor:
        layout = &allocColor;
        break;
    case X_AllocNamedColor:
        layout = &allocNamedColor;
        break;
    case X_AllocColorCells:
        layout = &allocColorCells;
        break;
    case X_AllocColorPlanes:
        layout = &allocColorPlanes;
        break;
    default:
        return FALSE;
    }
    // The handler that ran passed the length check, so the same fields
    // lie inside the request.
    (void)SwapFields(client->requestBuffer, client->reqLen, *layout);
    SwapFields16(client->requestBuffer, 2);
    return TRUE;
}
