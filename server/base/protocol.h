// The core protocol's numbers: request opcodes, error codes and event
// codes.  Every table keyed by them uses these names.
#pragma once

#include "base/misc.h"

// Request opcodes; 120-126 are unassigned, 128-255 belong to extensions.
constexpr CARD8 X_CreateWindow = 1;
constexpr CARD8 X_ChangeWindowAttributes = 2;
constexpr CARD8 X_GetWindowAttributes = 3;
constexpr CARD8 X_DestroyWindow = 4;
constexpr CARD8 X_DestroySubwindows = 5;
constexpr CARD8 X_ChangeSaveSet = 6;
constexpr CARD8 X_ReparentWindow = 7;
constexpr CARD8 X_MapWindow = 8;
constexpr CARD8 X_MapSubwindows = 9;
constexpr CARD8 X_UnmapWindow = 10;
constexpr CARD8 X_UnmapSubwindows = 11;
constexpr CARD8 X_ConfigureWindow = 12;
constexpr CARD8 X_CirculateWindow = 13;
constexpr CARD8 X_GetGeometry = 14;
constexpr CARD8 X_QueryTree = 15;
constexpr CARD8 X_InternAtom = 16;
constexpr CARD8 X_GetAtomName = 17;
constexpr CARD8 X_ChangeProperty = 18;
constexpr CARD8 X_DeleteProperty = 19;
constexpr CARD8 X_GetProperty = 20;
constexpr CARD8 X_ListProperties = 21;
constexpr CARD8 X_SetSelectionOwner = 22;
constexpr CARD8 X_GetSelectionOwner = 23;
constexpr CARD8 X_ConvertSelection = 24;
// An event delivered through this request carries SendEventBit: a ClientMessage, 33, arrives with
// type 161.
constexpr CARD8 X_SendEvent = 25;
// Answered with a status, so a refused grab is no error. X_GrabButton and X_GrabKey have no reply,
// and their failures arrive as errors.
constexpr CARD8 X_GrabPointer = 26;
constexpr CARD8 X_UngrabPointer = 27;
constexpr CARD8 X_GrabButton = 28;
constexpr CARD8 X_UngrabButton = 29;
constexpr CARD8 X_ChangeActivePointerGrab = 30;
constexpr CARD8 X_GrabKeyboard = 31;
constexpr CARD8 X_UngrabKeyboard = 32;
constexpr CARD8 X_GrabKey = 33;
constexpr CARD8 X_UngrabKey = 34;
constexpr CARD8 X_AllowEvents = 35;
constexpr CARD8 X_GrabServer = 36;
constexpr CARD8 X_UngrabServer = 37;
constexpr CARD8 X_QueryPointer = 38;
constexpr CARD8 X_GetMotionEvents = 39;
constexpr CARD8 X_TranslateCoords = 40;
constexpr CARD8 X_WarpPointer = 41;
constexpr CARD8 X_SetInputFocus = 42;
// Clients also use this cheap request as a round trip: once its reply is in, the requests sent
// before it have been processed.
constexpr CARD8 X_GetInputFocus = 43;
constexpr CARD8 X_QueryKeymap = 44;
constexpr CARD8 X_OpenFont = 45;
constexpr CARD8 X_CloseFont = 46;
constexpr CARD8 X_QueryFont = 47;
constexpr CARD8 X_QueryTextExtents = 48;
constexpr CARD8 X_ListFonts = 49;
// One request brings a series of replies, closed by a final marker reply, so code that counts one
// reply for each entry of coreRepliedRequests must treat it apart.
constexpr CARD8 X_ListFontsWithInfo = 50;
constexpr CARD8 X_SetFontPath = 51;
constexpr CARD8 X_GetFontPath = 52;
constexpr CARD8 X_CreatePixmap = 53;
constexpr CARD8 X_FreePixmap = 54;
constexpr CARD8 X_CreateGC = 55;
constexpr CARD8 X_ChangeGC = 56;
constexpr CARD8 X_CopyGC = 57;
constexpr CARD8 X_SetDashes = 58;
constexpr CARD8 X_SetClipRectangles = 59;
constexpr CARD8 X_FreeGC = 60;
constexpr CARD8 X_ClearArea = 61;
// Depending on the graphics context, this and X_CopyPlane also produce GraphicsExpose or NoExpose
// events, though neither request has a reply.
constexpr CARD8 X_CopyArea = 62;
constexpr CARD8 X_CopyPlane = 63;
constexpr CARD8 X_PolyPoint = 64;
constexpr CARD8 X_PolyLine = 65;
constexpr CARD8 X_PolySegment = 66;
constexpr CARD8 X_PolyRectangle = 67;
constexpr CARD8 X_PolyArc = 68;
constexpr CARD8 X_FillPoly = 69;
constexpr CARD8 X_PolyFillRectangle = 70;
constexpr CARD8 X_PolyFillArc = 71;
constexpr CARD8 X_PutImage = 72;
constexpr CARD8 X_GetImage = 73;
constexpr CARD8 X_PolyText8 = 74;
constexpr CARD8 X_PolyText16 = 75;
constexpr CARD8 X_ImageText8 = 76;
constexpr CARD8 X_ImageText16 = 77;
constexpr CARD8 X_CreateColormap = 78;
constexpr CARD8 X_FreeColormap = 79;
constexpr CARD8 X_CopyColormapAndFree = 80;
constexpr CARD8 X_InstallColormap = 81;
constexpr CARD8 X_UninstallColormap = 82;
constexpr CARD8 X_ListInstalledColormaps = 83;
constexpr CARD8 X_AllocColor = 84;
constexpr CARD8 X_AllocNamedColor = 85;
// The allocating colour requests reply because the client needs the pixel values; X_FreeColors and
// the storing ones do not.
constexpr CARD8 X_AllocColorCells = 86;
constexpr CARD8 X_AllocColorPlanes = 87;
constexpr CARD8 X_FreeColors = 88;
constexpr CARD8 X_StoreColors = 89;
constexpr CARD8 X_StoreNamedColor = 90;
constexpr CARD8 X_QueryColors = 91;
constexpr CARD8 X_LookupColor = 92;
constexpr CARD8 X_CreateCursor = 93;
constexpr CARD8 X_CreateGlyphCursor = 94;
constexpr CARD8 X_FreeCursor = 95;
constexpr CARD8 X_RecolorCursor = 96;
constexpr CARD8 X_QueryBestSize = 97;
constexpr CARD8 X_QueryExtension = 98;
constexpr CARD8 X_ListExtensions = 99;
constexpr CARD8 X_ChangeKeyboardMapping = 100;
constexpr CARD8 X_GetKeyboardMapping = 101;
constexpr CARD8 X_ChangeKeyboardControl = 102;
constexpr CARD8 X_GetKeyboardControl = 103;
constexpr CARD8 X_Bell = 104;
constexpr CARD8 X_ChangePointerControl = 105;
constexpr CARD8 X_GetPointerControl = 106;
constexpr CARD8 X_SetScreenSaver = 107;
constexpr CARD8 X_GetScreenSaver = 108;
constexpr CARD8 X_ChangeHosts = 109;
constexpr CARD8 X_ListHosts = 110;
constexpr CARD8 X_SetAccessControl = 111;
constexpr CARD8 X_SetCloseDownMode = 112;
constexpr CARD8 X_KillClient = 113;
constexpr CARD8 X_RotateProperties = 114;
constexpr CARD8 X_ForceScreenSaver = 115;
// This and X_SetModifierMapping change state and still reply, since the server may answer that
// keys or buttons are busy. X_ChangeKeyboardMapping has no reply.
constexpr CARD8 X_SetPointerMapping = 116;
constexpr CARD8 X_GetPointerMapping = 117;
constexpr CARD8 X_SetModifierMapping = 118;
// The end of the unbroken run from 1, and the upper bound in IsCoreOpcode; an opcode placed after
// it would need that test changed.
constexpr CARD8 X_GetModifierMapping = 119;
// Stands apart from the run, so a table indexed by core opcode needs 128 entries to hold it.
constexpr CARD8 X_NoOperation = 127;

// An opcode the core protocol assigns.
constexpr bool IsCoreOpcode(int major) {
    // Takes 1 to 119 and 127. So 0, the gap 120 to 126, and extension opcodes from 128 give false.
    return (major >= X_CreateWindow && major <= X_GetModifierMapping) || major == X_NoOperation;
}

// The core requests that are answered with a reply.
constexpr CARD8 coreRepliedRequests[] = {
    X_GetWindowAttributes,
    X_GetGeometry,
    X_QueryTree,
    X_InternAtom,
    X_GetAtomName,
    X_GetProperty,
    X_ListProperties,
    X_GetSelectionOwner,
    X_GrabPointer,
    X_GrabKeyboard,
    X_QueryPointer,
    X_GetMotionEvents,
    X_TranslateCoords,
    X_GetInputFocus,
    X_QueryKeymap,
    X_QueryFont,
    X_QueryTextExtents,
    X_ListFonts,
    X_ListFontsWithInfo,
    X_GetFontPath,
    X_GetImage,
    X_ListInstalledColormaps,
    X_AllocColor,
    X_AllocNamedColor,
    X_AllocColorCells,
    X_AllocColorPlanes,
    X_QueryColors,
    X_LookupColor,
    X_QueryBestSize,
    X_QueryExtension,
    X_ListExtensions,
    X_GetKeyboardMapping,
    X_GetKeyboardControl,
    X_GetPointerControl,
    X_GetScreenSaver,
    X_ListHosts,
    X_SetPointerMapping,
    X_GetPointerMapping,
    X_SetModifierMapping,
    X_GetModifierMapping,
};

// Error codes.
constexpr int Success = 0;
// Error codes start at 1, which leaves Success free to mean that no error is to be sent.
constexpr int BadRequest = 1;
constexpr int BadValue = 2;
constexpr int BadWindow = 3;
constexpr int BadPixmap = 4;
constexpr int BadAtom = 5;
constexpr int BadCursor = 6;
constexpr int BadFont = 7;
constexpr int BadMatch = 8;
constexpr int BadDrawable = 9;
constexpr int BadAccess = 10;
constexpr int BadAlloc = 11;
constexpr int BadColor = 12;
constexpr int BadGC = 13;
constexpr int BadIDChoice = 14;
constexpr int BadName = 15;
constexpr int BadLength = 16;
// The last core error. Codes from 128 up are left to extensions, so a table of core errors with
// Success at 0 has 18 entries.
constexpr int BadImplementation = 17;

// Event codes; the first byte of an error or a reply is 0 or 1.
constexpr CARD8 X_Error = 0;
// Shares the first byte with events and errors, but IsCoreEventCode refuses it: a reply may be
// longer than the 32 bytes of the others.
constexpr CARD8 X_Reply = 1;
// The lowest event code, and the lower bound in IsCoreEventCode.
constexpr CARD8 KeyPress = 2;
constexpr CARD8 KeyRelease = 3;
constexpr CARD8 ButtonPress = 4;
constexpr CARD8 ButtonRelease = 5;
constexpr CARD8 MotionNotify = 6;
constexpr CARD8 EnterNotify = 7;
constexpr CARD8 LeaveNotify = 8;
constexpr CARD8 FocusIn = 9;
constexpr CARD8 FocusOut = 10;
// Unlike the other core events it has no sequence number: key bits fill the bytes after the type,
// so code that stamps events must leave it out.
constexpr CARD8 KeymapNotify = 11;
constexpr CARD8 Expose = 12;
constexpr CARD8 GraphicsExpose = 13;
constexpr CARD8 NoExpose = 14;
constexpr CARD8 VisibilityNotify = 15;
constexpr CARD8 CreateNotify = 16;
constexpr CARD8 DestroyNotify = 17;
constexpr CARD8 UnmapNotify = 18;
constexpr CARD8 MapNotify = 19;
// This, ConfigureRequest and CirculateRequest go to the client that redirects the parent's
// substructure, in place of carrying out the request.
constexpr CARD8 MapRequest = 20;
constexpr CARD8 ReparentNotify = 21;
constexpr CARD8 ConfigureNotify = 22;
constexpr CARD8 ConfigureRequest = 23;
constexpr CARD8 GravityNotify = 24;
constexpr CARD8 ResizeRequest = 25;
constexpr CARD8 CirculateNotify = 26;
constexpr CARD8 CirculateRequest = 27;
constexpr CARD8 PropertyNotify = 28;
// The three selection events, ClientMessage and MappingNotify reach clients without being selected
// by an event mask.
constexpr CARD8 SelectionClear = 29;
constexpr CARD8 SelectionRequest = 30;
constexpr CARD8 SelectionNotify = 31;
constexpr CARD8 ColormapNotify = 32;
constexpr CARD8 ClientMessage = 33;
constexpr CARD8 MappingNotify = 34;
// One past the last event, not an event itself: an array of LASTEvent entries covers the codes 0
// to 34.
constexpr CARD8 LASTEvent = 35;

// A code of a core event or of an error.
constexpr bool IsCoreEventCode(int type) {
    // Takes 0 and 2 to 34, and refuses 1 and 35. SendEventBit must be cleared first: a sent
    // KeyPress has type 0x82, or 130, and would be refused.
    return type == X_Error || (type >= KeyPress && type < LASTEvent);
}

// Set in the type byte of an event sent with SendEvent.
constexpr CARD8 SendEventBit = 0x80;
