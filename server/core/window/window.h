// The window record, its optional part, and the window tree's procedures:
// creation, attributes, configuration, mapping, reparenting, destruction.
#pragma once

#include <cstdint>

#include "core/dispatch/client.h"
#include "core/resource/privates.h"
#include "core/screen/drawable.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "region/regionstr.h"

struct Cursor;
struct OtherClients;
struct Grab;
struct Property;
struct OtherInputMasks;
struct Screen;

// Window classes.
constexpr int CopyFromParent = 0;
constexpr int InputOutput = 1;
constexpr int InputOnly = 2;

// Background states.
constexpr unsigned BackgroundNone = 0; // the protocol's None
constexpr unsigned ParentRelative = 1;
constexpr unsigned BackgroundPixel = 2;
constexpr unsigned BackgroundPixmap = 3;

// Gravities.
constexpr unsigned ForgetGravity = 0;
constexpr unsigned UnmapGravity = 0;
constexpr unsigned NorthWestGravity = 1;
constexpr unsigned NorthGravity = 2;
constexpr unsigned NorthEastGravity = 3;
constexpr unsigned WestGravity = 4;
constexpr unsigned CenterGravity = 5;
constexpr unsigned EastGravity = 6;
constexpr unsigned SouthWestGravity = 7;
constexpr unsigned SouthGravity = 8;
constexpr unsigned SouthEastGravity = 9;
constexpr unsigned StaticGravity = 10;

// Visibility states; 3 marks a window that is not viewable.
constexpr unsigned VisibilityUnobscured = 0;
constexpr unsigned VisibilityPartiallyObscured = 1;
constexpr unsigned VisibilityFullyObscured = 2;
constexpr unsigned VisibilityNotViewable = 3;

// Map states of GetWindowAttributes.
constexpr int IsUnmapped = 0;
constexpr int IsUnviewable = 1;
constexpr int IsViewable = 2;

// Attribute bits of a window value mask.
constexpr Mask CWBackPixmap = 1u << 0;
constexpr Mask CWBackPixel = 1u << 1;
constexpr Mask CWBorderPixmap = 1u << 2;
constexpr Mask CWBorderPixel = 1u << 3;
constexpr Mask CWBitGravity = 1u << 4;
constexpr Mask CWWinGravity = 1u << 5;
constexpr Mask CWBackingStore = 1u << 6;
constexpr Mask CWBackingPlanes = 1u << 7;
constexpr Mask CWBackingPixel = 1u << 8;
constexpr Mask CWOverrideRedirect = 1u << 9;
constexpr Mask CWSaveUnder = 1u << 10;
constexpr Mask CWEventMask = 1u << 11;
constexpr Mask CWDontPropagate = 1u << 12;
constexpr Mask CWColormap = 1u << 13;
constexpr Mask CWCursor = 1u << 14;
// What an InputOnly window accepts.
constexpr Mask CWInputOnlyMask = 0x5A20;

// Configuration bits.
constexpr Mask CWX = 1u << 0;
constexpr Mask CWY = 1u << 1;
constexpr Mask CWWidth = 1u << 2;
constexpr Mask CWHeight = 1u << 3;
constexpr Mask CWBorderWidth = 1u << 4;
constexpr Mask CWSibling = 1u << 5;
constexpr Mask CWStackMode = 1u << 6;

// Stack modes and circulation directions.
constexpr int Above = 0;
constexpr int Below = 1;
constexpr int TopIf = 2;
constexpr int BottomIf = 3;
constexpr int Opposite = 4;
constexpr int RaiseLowest = 0;
constexpr int LowerHighest = 1;
constexpr int PlaceOnTop = 0;
constexpr int PlaceOnBottom = 1;

// What PaintWindowBackground and PaintWindowBorder paint.
constexpr int PW_BACKGROUND = 0;
constexpr int PW_BORDER = 1;

// The value of a window's validation data while it is being unmapped.
inline pointer UnmapValData() {
    return reinterpret_cast<pointer>(static_cast<std::uintptr_t>(1));
}

// Values a window stores only when they differ from what it inherits.
struct WindowOptional {
    VisualID visual;
    Cursor* cursor;
    XID colormap;
    Mask dontPropagateMask;
    Mask otherEventMasks;
    OtherClients* otherClients;
    Grab* passiveGrabs;
    Property* userProps;
    CARD32 backingBitPlanes;
    CARD32 backingPixel;
    Region* boundingShape;
    Region* clipShape;
    OtherInputMasks* inputMasks;
};

struct Window {
    Drawable drawable;
    Window* parent;
    Window* nextSib;    // directly below
    Window* prevSib;    // directly above
    Window* firstChild; // topmost
    Window* lastChild;  // bottom-most
    Region clipList;    // visible inside area, screen coordinates
    Region borderClip;  // visible area with the border, not clipped by children
    pointer valdata;
    Region winSize;
    Region borderSize;
    Point origin; // relative to the parent's inside corner
    CARD16 borderWidth;
    CARD16 deliverableEvents;
    Mask eventMask;
    PixUnion background;
    PixUnion border;
    pointer backStorage;
    WindowOptional* optional;
    unsigned backgroundState : 2;
    unsigned borderIsPixel : 1;
    unsigned cursorIsNone : 1;
    unsigned backingStore : 2;
    unsigned saveUnder : 1;
    unsigned DIXsaveUnder : 1;
    unsigned bitGravity : 4;
    unsigned winGravity : 4;
    unsigned overrideRedirect : 1;
    unsigned visibility : 2;
    unsigned mapped : 1;
    unsigned realized : 1;
    unsigned viewable : 1;
    unsigned dontPropagate : 3;
    unsigned forcedBS : 1;
    DevUnion* devPrivates;
};

// Reads through the nearest record that stores them.
Window* FindWindowWithOptional(Window* w);
inline WindowOptional* WindowOptionalOf(Window* w) {
    return w->optional ? w->optional : FindWindowWithOptional(w)->optional;
}
inline VisualID wVisual(Window* w) {
    return WindowOptionalOf(w)->visual;
}
inline XID wColormap(Window* w) {
    return w->drawable.drawableClass == InputOnly ? None : WindowOptionalOf(w)->colormap;
}
inline Cursor* wCursor(Window* w) {
    return w->cursorIsNone ? nullptr : WindowOptionalOf(w)->cursor;
}
Mask wDontPropagateMask(const Window* w);
inline Mask wOtherEventMasks(const Window* w) {
    return w->optional ? w->optional->otherEventMasks : 0;
}
inline OtherClients* wOtherClients(const Window* w) {
    return w->optional ? w->optional->otherClients : nullptr;
}
inline Region* wBoundingShape(const Window* w) {
    return w->optional ? w->optional->boundingShape : nullptr;
}
inline Region* wClipShape(const Window* w) {
    return w->optional ? w->optional->clipShape : nullptr;
}
inline CARD32 wBackingBitPlanes(const Window* w) {
    return w->optional ? w->optional->backingBitPlanes : ~0u;
}
inline CARD32 wBackingPixel(const Window* w) {
    return w->optional ? w->optional->backingPixel : 0;
}
// The window selects the mask (its creator's or any other client's).
inline bool SelectsEvent(const Window* w, Mask mask) {
    return ((w->eventMask | wOtherEventMasks(w)) & mask) != 0;
}
inline bool HasBorder(const Window* w) {
    return w->borderWidth || wClipShape(w);
}
inline Client* wClient(const Window* w) {
    return clients[CLIENT_ID(w->drawable.id)];
}

// Globals of the window tree.
extern int deltaSaveUndersViewable;
extern Cursor* rootCursor;
// Advances whenever a window is linked, unlinked, restacked or freed or its
// border size changes: caches of sibling geometry are good while it stands.
extern unsigned long long windowLayoutSerial;

// The screen saver's row per screen; its windows come with the saver.
constexpr int SCREEN_SAVER_ON = 0;
constexpr int SCREEN_SAVER_OFF = 1;
struct ScreenSaverStuff {
    Window* pWindow;
    XID wid;
    CARD8 blanked; // SCREEN_IS_BLANKED ... SCREEN_IS_BLACK (screensaver.h)
    Bool (*ExternalScreenSaver)(Screen* pScreen, int type, Bool force);
};
extern int screenIsSaved;
extern ScreenSaverStuff savedScreenInfo[MAXSCREENS];

// Cursor references held by windows.
void UseCursor(Cursor* pCursor);

// Pre-order walks: the visit answers one of these.
constexpr int WT_STOPWALKING = 0;
constexpr int WT_WALKCHILDREN = 1;
constexpr int WT_DONTWALKCHILDREN = 2;
constexpr int WT_NOMATCH = 3;
using VisitWindowProcPtr = int (*)(Window* pWin, pointer data);
// Iterative, so that deep client trees cannot exhaust the stack.
int TraverseTree(Window* pWin, VisitWindowProcPtr func, pointer data);
// The same walk over pWin's subtree for any callable answering WT_*;
// children are visited from the top of the stack.
template <typename Visit> int PreOrder(Window* pWin, Visit&& visit) {
    Window* w = pWin;
    while (w) {
        int result = visit(w);
        if (result == WT_STOPWALKING) return WT_STOPWALKING;
        if (result == WT_WALKCHILDREN && w->firstChild) {
            w = w->firstChild;
            continue;
        }
        while (w != pWin && !w->nextSib)
            w = w->parent;
        if (w == pWin) break;
        w = w->nextSib;
    }
    return WT_NOMATCH;
}
int WalkTree(Screen* pScreen, VisitWindowProcPtr func, pointer data);

// Records and creation.
Window* AllocateWindow(Screen* pScreen);
void SetWindowToDefaults(Window* pWin);
Bool CreateRootWindow(Screen* pScreen);
void InitRootWindow(Window* pWin);
void MakeRootTile(Window* pWin);
Window* CreateWindow(XID wid, Window* pParent, int x, int y, unsigned w, unsigned h, unsigned bw,
                     unsigned winClass, Mask vmask, const CARD32* vlist, int depth, Client* client,
                     VisualID visual, int* error);
int ChangeWindowAttributes(Window* pWin, Mask vmask, const CARD32* vlist, Client* client);

// The GetWindowAttributes reply, the protocol's layout.
struct xGetWindowAttributesReply {
    BYTE type;
    CARD8 backingStore;
    CARD16 sequenceNumber;
    CARD32 length;
    VisualID visualID;
    CARD16 c_class;
    CARD8 bitGravity;
    CARD8 winGravity;
    CARD32 backingBitPlanes;
    CARD32 backingPixel;
    BOOL saveUnder;
    BOOL mapInstalled;
    CARD8 mapState;
    BOOL override;
    CARD32 colormap;
    CARD32 allEventMasks;
    CARD32 yourEventMask;
    CARD16 doNotPropagateMask;
    CARD16 pad;
};
static_assert(sizeof(xGetWindowAttributesReply) == 44);
void GetWindowAttributes(Window* pWin, Client* client, xGetWindowAttributesReply* wa);

Bool MakeWindowOptional(Window* pWin);
void CheckWindowOptionalNeed(Window* w);
void DisposeWindowOptional(Window* pWin);
Window* RealChildHead(Window* pWin);
// Links a new or reparented child below RealChildHead, else on top.
void LinkChildWindow(Window* pWin, Window* pParent);

// Regions of the tree.
void ClippedRegionFromBox(Window* pWin, Region* Rgn, int x, int y, int w, int h);
void SetWinSize(Window* pWin);
void SetBorderSize(Window* pWin);
Region* CreateUnclippedWinSize(Window* pWin);
// A new region: the window's border clip intersected with its window size.
Region* NotClippedByChildren(Window* pWin);
Bool VisibleBoundingBoxFromPoint(Window* pWin, int x, int y, Box* box);
Bool PointInWindowIsVisible(Window* pWin, int x, int y);
void SendVisibilityNotify(Window* pWin);

// Configuration, stacking, mapping, reparenting, destruction.
int ConfigureWindow(Window* pWin, Mask mask, const CARD32* vlist, Client* client);
int CirculateWindow(Window* pParent, int direction, Client* client);
int ReparentWindow(Window* pWin, Window* pParent, int x, int y, Client* client);
int MapWindow(Window* pWin, Client* client);
void MapSubwindows(Window* pParent, Client* client);
int UnmapWindow(Window* pWin, Bool fromConfigure);
void UnmapSubwindows(Window* pWin);
void DestroySubwindows(Window* pWin, Client* client);
Window* MoveWindowInStack(Window* pWin, Window* pNextSib);
void GravityTranslate(int x, int y, int oldx, int oldy, int dw, int dh, unsigned gravity,
                      int* destx, int* desty);
void ResizeChildrenWinSize(Window* pWin, int dx, int dy, int dw, int dh);
void ReflectStackChange(Window* pWin, Window* pSib, ValidateKind kind);
struct xEvent;
// Offers a MapRequest or ConfigureRequest (parent field at bytes 4-7) to
// the parent's redirecting client or the group leader; true when it took it.
Bool RedirectToManager(Window* pWin, xEvent* event, Client* client);

// Hooks of other parts of the core the window code calls (device side and
// properties, selections, colormaps).
void WindowHasNewCursor(Window* pWin);
void CheckCursorConfinement(Window* pWin);
void WindowsRestructured();
void DeleteWindowFromAnySelections(Window* pWin);
void DeleteAllWindowProperties(Window* pWin);
Bool IsMapInstalled(XID map, Window* pWin);
