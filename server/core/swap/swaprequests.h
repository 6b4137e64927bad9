// Requests of clients of the other byte order: each handler turns the
// request in the client's buffer into the server's order in place, then
// calls the ordinary handler of the same opcode.
#pragma once

#include "core/dispatch/client.h"

struct ColorItem;

// Pixel, then red, green and blue; flags and pad stay.
void SwapColorItem(ColorItem* item);

// The swapping handler for a core opcode (1-127), or ProcBadRequest for
// the opcodes the protocol leaves unassigned.
RequestProc CoreSwappedHandler(int major);

// Turns a request the swapping handler has already turned back into the
// client's order, so that it can be read again: ChangeProperty,
// GetProperty and the four colour allocations.  False for other opcodes.
Bool UnswapHeldRequest(Client* client);

// Gives every core opcode that has an ordinary handler its swapping
// handler; the others get ProcBadRequest in both tables.  Runs after all
// ordinary handlers are registered.
void InstallSwappedRequests();

int SProcSimpleReq(Client* client);
int SProcResourceReq(Client* client);
int SProcCreateWindow(Client* client);
int SProcChangeWindowAttributes(Client* client);
int SProcReparentWindow(Client* client);
int SProcConfigureWindow(Client* client);
int SProcInternAtom(Client* client);
int SProcChangeProperty(Client* client);
int SProcDeleteProperty(Client* client);
int SProcGetProperty(Client* client);
int SProcSetSelectionOwner(Client* client);
int SProcConvertSelection(Client* client);
int SProcSendEvent(Client* client);
int SProcGrabPointer(Client* client);
int SProcGrabButton(Client* client);
int SProcUngrabButton(Client* client);
int SProcChangeActivePointerGrab(Client* client);
int SProcGrabKeyboard(Client* client);
int SProcGrabKey(Client* client);
int SProcUngrabKey(Client* client);
int SProcGetMotionEvents(Client* client);
int SProcTranslateCoords(Client* client);
int SProcWarpPointer(Client* client);
int SProcSetInputFocus(Client* client);
int SProcOpenFont(Client* client);
int SProcListFonts(Client* client);
int SProcListFontsWithInfo(Client* client);
int SProcSetFontPath(Client* client);
int SProcCreatePixmap(Client* client);
int SProcCreateGC(Client* client);
int SProcChangeGC(Client* client);
int SProcCopyGC(Client* client);
int SProcSetDashes(Client* client);
int SProcSetClipRectangles(Client* client);
int SProcClearToBackground(Client* client);
int SProcCopyArea(Client* client);
int SProcCopyPlane(Client* client);
int SProcPoly(Client* client);
int SProcFillPoly(Client* client);
int SProcPutImage(Client* client);
int SProcGetImage(Client* client);
int SProcPolyText(Client* client);
int SProcImageText(Client* client);
int SProcCreateColormap(Client* client);
int SProcCopyColormapAndFree(Client* client);
int SProcAllocColor(Client* client);
int SProcAllocNamedColor(Client* client);
int SProcAllocColorCells(Client* client);
int SProcAllocColorPlanes(Client* client);
int SProcFreeColors(Client* client);
int SProcStoreColors(Client* client);
int SProcStoreNamedColor(Client* client);
int SProcQueryColors(Client* client);
int SProcLookupColor(Client* client);
int SProcCreateCursor(Client* client);
int SProcCreateGlyphCursor(Client* client);
int SProcRecolorCursor(Client* client);
int SProcQueryBestSize(Client* client);
int SProcQueryExtension(Client* client);
int SProcChangeKeyboardMapping(Client* client);
int SProcChangeKeyboardControl(Client* client);
int SProcChangePointerControl(Client* client);
int SProcSetScreenSaver(Client* client);
int SProcChangeHosts(Client* client);
int SProcRotateProperties(Client* client);
int SProcNoOperation(Client* client);
