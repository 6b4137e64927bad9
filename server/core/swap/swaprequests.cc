// Swapping handlers of the core requests.  Each handler is a layout: the
// length check, the fixed 32- and 16-bit fields and the kind of list that
// follows; one routine applies a layout to the request in place.  List
// sizes come from the request length alone, so nothing is swapped past it.
#include "core/swap/swaprequests.h"

#include <array>
#include <cstring>
#include <utility>

#include "core/colormap/colormap.h"
#include "core/dispatch/dispatch.h"
#include "core/swap/swap.h"
#include "core/dispatch/xerrors.h"
#include "core/input/xevent.h"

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
    EventSwapPtr swap = EventSwapVector[event[0] & 0x7f];
    if (!swap || swap == NotImplemented) return BadValue;
    xEvent from;
    xEvent to;
    std::memcpy(&from, event, sizeof from);
    swap(&from, &to);
    std::memcpy(event, &to, sizeof to);
    return Success;
}

int SwapRequest(Client* client, const RequestLayout& layout) {
    CARD8* request = client->requestBuffer;
    SwapFields16(request, 2);
    const CARD32 length = client->reqLen;
    if (layout.check == Check::Exact && length != layout.units) return BadLength;
    if (layout.check == Check::AtLeast && length < layout.units) return BadLength;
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
        if (int result = SwapSentEvent(rest); result != Success) return result;
        break;
    }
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
                                     .major = 1};
constexpr RequestLayout changeWindowAttributes{.check = Check::AtLeast,
                                               .units = 3,
                                               .longs = {4, 8},
                                               .rest = Rest::Longs,
                                               .restStart = 12,
                                               .major = 2};
constexpr RequestLayout reparentWindow{
    .check = Check::Exact, .units = 4, .longs = {4, 8}, .shorts = {12, 14}, .major = 7};
constexpr RequestLayout configureWindow{.check = Check::AtLeast,
                                        .units = 3,
                                        .longs = {4},
                                        .shorts = {8},
                                        .rest = Rest::Longs,
                                        .restStart = 12,
                                        .major = 12};
constexpr RequestLayout internAtom{.check = Check::AtLeast, .units = 2, .shorts = {4}, .major = 16};
constexpr RequestLayout changeProperty{.check = Check::AtLeast,
                                       .units = 6,
                                       .longs = {4, 8, 12, 20},
                                       .rest = Rest::PropertyData,
                                       .restStart = 24,
                                       .major = 18};
constexpr RequestLayout deleteProperty{
    .check = Check::Exact, .units = 3, .longs = {4, 8}, .major = 19};
constexpr RequestLayout getProperty{
    .check = Check::Exact, .units = 6, .longs = {4, 8, 12, 16, 20}, .major = 20};
constexpr RequestLayout setSelectionOwner{
    .check = Check::Exact, .units = 4, .longs = {4, 8, 12}, .major = 22};
constexpr RequestLayout convertSelection{
    .check = Check::Exact, .units = 6, .longs = {4, 8, 12, 16, 20}, .major = 24};
constexpr RequestLayout sendEvent{.check = Check::Exact,
                                  .units = 11,
                                  .longs = {4, 8},
                                  .rest = Rest::Event,
                                  .restStart = 12,
                                  .major = 25};
constexpr RequestLayout grabPointer{
    .check = Check::Exact, .units = 6, .longs = {4, 12, 16, 20}, .shorts = {8}, .major = 26};
constexpr RequestLayout grabButton{
    .check = Check::Exact, .units = 6, .longs = {4, 12, 16}, .shorts = {8, 22}, .major = 28};
constexpr RequestLayout ungrabButton{
    .check = Check::Exact, .units = 3, .longs = {4}, .shorts = {8}, .major = 29};
constexpr RequestLayout changeActivePointerGrab{
    .check = Check::Exact, .units = 4, .longs = {4, 8}, .shorts = {12}, .major = 30};
constexpr RequestLayout grabKeyboard{
    .check = Check::Exact, .units = 4, .longs = {4, 8}, .major = 31};
constexpr RequestLayout grabKey{
    .check = Check::Exact, .units = 4, .longs = {4}, .shorts = {8}, .major = 33};
constexpr RequestLayout ungrabKey{
    .check = Check::Exact, .units = 3, .longs = {4}, .shorts = {8}, .major = 34};
constexpr RequestLayout getMotionEvents{
    .check = Check::Exact, .units = 4, .longs = {4, 8, 12}, .major = 39};
constexpr RequestLayout translateCoords{
    .check = Check::Exact, .units = 4, .longs = {4, 8}, .shorts = {12, 14}, .major = 40};
constexpr RequestLayout warpPointer{.check = Check::Exact,
                                    .units = 6,
                                    .longs = {4, 8},
                                    .shorts = {12, 14, 16, 18, 20, 22},
                                    .major = 41};
constexpr RequestLayout setInputFocus{
    .check = Check::Exact, .units = 3, .longs = {4, 8}, .major = 42};
constexpr RequestLayout openFont{
    .check = Check::AtLeast, .units = 3, .longs = {4}, .shorts = {8}, .major = 45};
constexpr RequestLayout listFonts{
    .check = Check::AtLeast, .units = 2, .shorts = {4, 6}, .major = 49};
constexpr RequestLayout listFontsWithInfo{
    .check = Check::AtLeast, .units = 2, .shorts = {4, 6}, .major = 50};
constexpr RequestLayout setFontPath{
    .check = Check::AtLeast, .units = 2, .shorts = {4}, .major = 51};
constexpr RequestLayout createPixmap{
    .check = Check::Exact, .units = 4, .longs = {4, 8}, .shorts = {12, 14}, .major = 53};
constexpr RequestLayout createGC{.check = Check::AtLeast,
                                 .units = 4,
                                 .longs = {4, 8, 12},
                                 .rest = Rest::Longs,
                                 .restStart = 16,
                                 .major = 55};
constexpr RequestLayout changeGC{.check = Check::AtLeast,
                                 .units = 3,
                                 .longs = {4, 8},
                                 .rest = Rest::Longs,
                                 .restStart = 12,
                                 .major = 56};
constexpr RequestLayout copyGC{.check = Check::Exact, .units = 4, .longs = {4, 8, 12}, .major = 57};
constexpr RequestLayout setDashes{
    .check = Check::AtLeast, .units = 3, .longs = {4}, .shorts = {8, 10}, .major = 58};
constexpr RequestLayout setClipRectangles{.check = Check::AtLeast,
                                          .units = 3,
                                          .longs = {4},
                                          .shorts = {8, 10},
                                          .rest = Rest::Shorts,
                                          .restStart = 12,
                                          .major = 59};
constexpr RequestLayout clearToBackground{
    .check = Check::Exact, .units = 4, .longs = {4}, .shorts = {8, 10, 12, 14}, .major = 61};
constexpr RequestLayout copyArea{.check = Check::Exact,
                                 .units = 7,
                                 .longs = {4, 8, 12},
                                 .shorts = {16, 18, 20, 22, 24, 26},
                                 .major = 62};
constexpr RequestLayout copyPlane{.check = Check::Exact,
                                  .units = 8,
                                  .longs = {4, 8, 12, 28},
                                  .shorts = {16, 18, 20, 22, 24, 26},
                                  .major = 63};
constexpr RequestLayout poly{
    .check = Check::AtLeast, .units = 3, .longs = {4, 8}, .rest = Rest::Shorts, .restStart = 12};
constexpr RequestLayout fillPoly{.check = Check::AtLeast,
                                 .units = 4,
                                 .longs = {4, 8},
                                 .rest = Rest::Shorts,
                                 .restStart = 16,
                                 .major = 69};
constexpr RequestLayout putImage{
    .check = Check::AtLeast, .units = 6, .longs = {4, 8}, .shorts = {12, 14, 16, 18}, .major = 72};
constexpr RequestLayout getImage{
    .check = Check::Exact, .units = 5, .longs = {4, 16}, .shorts = {8, 10, 12, 14}, .major = 73};
// Text items stay as sent: their font IDs are most significant byte first
// in either order, and 16-bit characters are byte pairs.
constexpr RequestLayout polyText{
    .check = Check::AtLeast, .units = 4, .longs = {4, 8}, .shorts = {12, 14}};
constexpr RequestLayout imageText{
    .check = Check::AtLeast, .units = 4, .longs = {4, 8}, .shorts = {12, 14}};
constexpr RequestLayout createColormap{
    .check = Check::Exact, .units = 4, .longs = {4, 8, 12}, .major = 78};
constexpr RequestLayout copyColormapAndFree{
    .check = Check::Exact, .units = 3, .longs = {4, 8}, .major = 80};
constexpr RequestLayout allocColor{
    .check = Check::Exact, .units = 4, .longs = {4}, .shorts = {8, 10, 12}, .major = 84};
constexpr RequestLayout allocNamedColor{
    .check = Check::AtLeast, .units = 3, .longs = {4}, .shorts = {8}, .major = 85};
constexpr RequestLayout allocColorCells{
    .check = Check::Exact, .units = 3, .longs = {4}, .shorts = {8, 10}, .major = 86};
constexpr RequestLayout allocColorPlanes{
    .check = Check::Exact, .units = 4, .longs = {4}, .shorts = {8, 10, 12, 14}, .major = 87};
constexpr RequestLayout freeColors{.check = Check::AtLeast,
                                   .units = 3,
                                   .longs = {4, 8},
                                   .rest = Rest::Longs,
                                   .restStart = 12,
                                   .major = 88};
constexpr RequestLayout storeColors{.check = Check::AtLeast,
                                    .units = 2,
                                    .longs = {4},
                                    .rest = Rest::ColorItems,
                                    .restStart = 8,
                                    .major = 89};
constexpr RequestLayout storeNamedColor{
    .check = Check::AtLeast, .units = 4, .longs = {4, 8}, .shorts = {12}, .major = 90};
constexpr RequestLayout queryColors{.check = Check::AtLeast,
                                    .units = 2,
                                    .longs = {4},
                                    .rest = Rest::Longs,
                                    .restStart = 8,
                                    .major = 91};
constexpr RequestLayout lookupColor{
    .check = Check::AtLeast, .units = 3, .longs = {4}, .shorts = {8}, .major = 92};
constexpr RequestLayout createCursor{.check = Check::Exact,
                                     .units = 8,
                                     .longs = {4, 8, 12},
                                     .shorts = {16, 18, 20, 22, 24, 26, 28, 30},
                                     .major = 93};
constexpr RequestLayout createGlyphCursor{.check = Check::Exact,
                                          .units = 8,
                                          .longs = {4, 8, 12},
                                          .shorts = {16, 18, 20, 22, 24, 26, 28, 30},
                                          .major = 94};
constexpr RequestLayout recolorCursor{.check = Check::Exact,
                                      .units = 5,
                                      .longs = {4},
                                      .shorts = {8, 10, 12, 14, 16, 18},
                                      .major = 96};
constexpr RequestLayout queryBestSize{
    .check = Check::Exact, .units = 3, .longs = {4}, .shorts = {8, 10}, .major = 97};
constexpr RequestLayout queryExtension{
    .check = Check::AtLeast, .units = 2, .shorts = {4}, .major = 98};
constexpr RequestLayout changeKeyboardMapping{
    .check = Check::AtLeast, .units = 2, .rest = Rest::Longs, .restStart = 8, .major = 100};
constexpr RequestLayout changeKeyboardControl{.check = Check::AtLeast,
                                              .units = 2,
                                              .longs = {4},
                                              .rest = Rest::Longs,
                                              .restStart = 8,
                                              .major = 102};
constexpr RequestLayout changePointerControl{
    .check = Check::Exact, .units = 3, .shorts = {4, 6, 8}, .major = 105};
constexpr RequestLayout setScreenSaver{
    .check = Check::Exact, .units = 3, .shorts = {4, 6}, .major = 107};
constexpr RequestLayout changeHosts{
    .check = Check::AtLeast, .units = 2, .shorts = {6}, .major = 109};
constexpr RequestLayout rotateProperties{.check = Check::AtLeast,
                                         .units = 3,
                                         .longs = {4},
                                         .shorts = {8, 10},
                                         .rest = Rest::Longs,
                                         .restStart = 12,
                                         .major = 114};
constexpr RequestLayout noOperation{.major = 127};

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
         {36, 37, 43, 44, 52, 99, 101, 103, 104, 106, 108, 110, 111, 112, 115, 116, 117, 118, 119})
        table[op] = SProcSimpleReq;
    for (int op : {3,  4,  5,  6,  8,  9,  10, 11, 13, 14, 15, 17, 21, 23, 27,
                   32, 35, 38, 46, 47, 48, 54, 60, 79, 81, 82, 83, 95, 113})
        table[op] = SProcResourceReq;
    for (int op : {64, 65, 66, 67, 68, 70, 71})
        table[op] = SProcPoly;
    table[1] = SProcCreateWindow;
    table[2] = SProcChangeWindowAttributes;
    table[7] = SProcReparentWindow;
    table[12] = SProcConfigureWindow;
    table[16] = SProcInternAtom;
    table[18] = SProcChangeProperty;
    table[19] = SProcDeleteProperty;
    table[20] = SProcGetProperty;
    table[22] = SProcSetSelectionOwner;
    table[24] = SProcConvertSelection;
    table[25] = SProcSendEvent;
    table[26] = SProcGrabPointer;
    table[28] = SProcGrabButton;
    table[29] = SProcUngrabButton;
    table[30] = SProcChangeActivePointerGrab;
    table[31] = SProcGrabKeyboard;
    table[33] = SProcGrabKey;
    table[34] = SProcUngrabKey;
    table[39] = SProcGetMotionEvents;
    table[40] = SProcTranslateCoords;
    table[41] = SProcWarpPointer;
    table[42] = SProcSetInputFocus;
    table[45] = SProcOpenFont;
    table[49] = SProcListFonts;
    table[50] = SProcListFontsWithInfo;
    table[51] = SProcSetFontPath;
    table[53] = SProcCreatePixmap;
    table[55] = SProcCreateGC;
    table[56] = SProcChangeGC;
    table[57] = SProcCopyGC;
    table[58] = SProcSetDashes;
    table[59] = SProcSetClipRectangles;
    table[61] = SProcClearToBackground;
    table[62] = SProcCopyArea;
    table[63] = SProcCopyPlane;
    table[69] = SProcFillPoly;
    table[72] = SProcPutImage;
    table[73] = SProcGetImage;
    table[74] = table[75] = SProcPolyText;
    table[76] = table[77] = SProcImageText;
    table[78] = SProcCreateColormap;
    table[80] = SProcCopyColormapAndFree;
    table[84] = SProcAllocColor;
    table[85] = SProcAllocNamedColor;
    table[86] = SProcAllocColorCells;
    table[87] = SProcAllocColorPlanes;
    table[88] = SProcFreeColors;
    table[89] = SProcStoreColors;
    table[90] = SProcStoreNamedColor;
    table[91] = SProcQueryColors;
    table[92] = SProcLookupColor;
    table[93] = SProcCreateCursor;
    table[94] = SProcCreateGlyphCursor;
    table[96] = SProcRecolorCursor;
    table[97] = SProcQueryBestSize;
    table[98] = SProcQueryExtension;
    table[100] = SProcChangeKeyboardMapping;
    table[102] = SProcChangeKeyboardControl;
    table[105] = SProcChangePointerControl;
    table[107] = SProcSetScreenSaver;
    table[109] = SProcChangeHosts;
    table[114] = SProcRotateProperties;
    table[127] = SProcNoOperation;
    return table;
}

constexpr Handlers coreSwappedHandlers = MakeCoreSwappedHandlers();

// Every assigned opcode has a handler; the unassigned ones have none.
constexpr bool CoversAssignedOpcodes() {
    for (int op = 1; op < 128; op++) {
        bool assigned = op <= 119 || op == 127;
        if ((coreSwappedHandlers[op] != ProcBadRequest) != assigned) return false;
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
