// The sprite: where the pointer is, which window it is in and through
// which windows that one is reached; the crossing and focus events of
// pointer and focus moves; the keyboard focus.
#pragma once

#include "core/input/inputstr.h"
#include "core/window/window.h"

struct SpriteState {
    Cursor* current;
    Box hotLimits; // where the hot spot may go
    Bool confined; // the pointer may not leave its screen
    Region* hotShape;
    Box physLimits; // from the screen's CursorLimits for the current cursor
    Window* win;    // under the pointer
    struct {
        int x, y;
        Screen* pScreen;
    } hot, phys; // logical and physical positions
};

extern SpriteState sprite;
extern Window** spriteTrace;
extern int spriteTraceSize;
extern int spriteTraceGood;

// Crossing and focus details and modes.
constexpr int NotifyAncestor = 0;
constexpr int NotifyVirtual = 1;
constexpr int NotifyInferior = 2;
constexpr int NotifyNonlinear = 3;
constexpr int NotifyNonlinearVirtual = 4;
constexpr int NotifyPointer = 5;
constexpr int NotifyPointerRoot = 6;
constexpr int NotifyDetailNone = 7;
constexpr int NotifyNormal = 0;
constexpr int NotifyGrab = 1;
constexpr int NotifyUngrab = 2;
constexpr int NotifyWhileGrabbed = 3;

void InitSprite();
void DefineInitialRootWindow(Window* win);
Window* XYToWindow(int x, int y);
// True when the window under the pointer did not change.
Bool CheckMotion(xEvent* xE);
void WindowsRestructured();
// A window leaves the tree: the sprite no longer points into it.
void SpriteWindowGone(Window* pWin);
Window* GetCurrentRootWindow();
Window* GetSpriteWindow();
Cursor* GetSpriteCursor();
void GetSpritePosition(int* px, int* py);
Bool PointerConfinedToScreen();
// a is a proper ancestor of b.
Bool IsParent(Window* a, Window* b);
// The first proper ancestor of b that is an ancestor of a, or none.
Window* CommonAncestor(Window* a, Window* b);

void ConfineCursorToWindow(Window* pWin, Bool generateEvents, Bool confineToScreen);
void CheckPhysLimits(Cursor* cursor, Bool generateEvents, Bool confineToScreen, Screen* pScreen);
// Moves a point outside the region to the first point inside it found by
// a scan from it; a region with no point leaves it.
void ConfineToShape(Region* shape, int* px, int* py);
void ChangeToCursor(Cursor* cursor);
void PostNewCursor();
void NewCurrentScreen(Screen* newScreen, int x, int y);
// Keeps the logical position consistent while frozen events are replayed.
void CheckVirtualMotion(xEvent* qe, Window* pWin);

void DoEnterLeaveEvents(Window* fromWin, Window* toWin, int mode);
void DoFocusEvents(InputDevice* dev, Window* fromWin, Window* toWin, int mode);
int SetInputFocus(Client* client, InputDevice* dev, XID focusID, CARD8 revertTo, CARD32 ctime,
                  Bool followOK);
