// The pointer layer: the one global pointer position, its moves, screen
// crossings and motion history, and the cursor image kept in step through
// the sprite functions a cursor layer hands over.
#pragma once

#include "core/input/inputstr.h"
#include "core/screen/screen.h"

struct Cursor;

struct PointerSpriteFuncs {
    Bool (*RealizeCursor)(Screen* pScreen, Cursor* pCursor);
    Bool (*UnrealizeCursor)(Screen* pScreen, Cursor* pCursor);
    void (*SetCursor)(Screen* pScreen, Cursor* pCursor, int x, int y);
    void (*MoveCursor)(Screen* pScreen, int x, int y);
};

struct PointerScreenFuncs {
    Bool (*CursorOffScreen)(Screen** ppScreen, int* x, int* y);
    void (*CrossScreen)(Screen* pScreen, Bool entering);
    void (*WarpCursor)(Screen* pScreen, int x, int y);
    void (*EnqueueInputEvent)(xEvent* event);
    void (*NewEventScreen)(Screen* pScreen, Bool fromDIX);
};

struct MotionHistoryEntry {
    CARD32 ms;
    INT16 x, y;
    Screen* pScreen;
};

constexpr int MOTION_SIZE = 256;

struct PointerState {
    Screen* pScreen;       // holds the position; null until the first DisplayCursor
    Screen* pSpriteScreen; // where the cursor was last shown
    Cursor* pCursor;       // what should be shown
    Cursor* pSpriteCursor; // what the sprite functions were last given
    Box limits;            // x2, y2 exclusive
    Bool confined;
    int x, y;
    int devx, devy; // where the sprite functions last put the hot spot
    InputDevice* pPointer;
    MotionHistoryEntry history[MOTION_SIZE];
    int history_start, history_end;
};
extern PointerState miPointer;

struct PointerScreenPriv {
    PointerSpriteFuncs* spriteFuncs;
    PointerScreenFuncs* screenFuncs;
    CloseScreenProc CloseScreen;
    Bool waitForUpdate;
};
extern int miPointerScreenIndex;

Bool miPointerInitialize(Screen* pScreen, PointerSpriteFuncs* spriteFuncs,
                         PointerScreenFuncs* screenFuncs, Bool waitForUpdate);

void miPointerWarpCursor(Screen* pScreen, int x, int y);
// Brings the cursor image up to date with the position.
void miPointerUpdate();
void miPointerAbsoluteCursor(int x, int y, CARD32 time);
void miPointerDeltaCursor(int dx, int dy, CARD32 time);
void miPointerPosition(int* x, int* y);
void miRecolorCursor(Screen* pScreen, Cursor* pCursor, Bool displayed);

void _miRegisterPointerDevice(Screen* pScreen, InputDevice* device);
void miRegisterPointerDevice(Screen* pScreen, InputDevice* device);
int miPointerGetMotionBufferSize();
int miPointerGetMotionEvents(InputDevice* device, TimeCoord* coords, CARD32 start, CARD32 stop,
                             Screen* pScreen);

// The queue a display layer without its own may use.
Bool mieqInit(InputDevice* keyboard, InputDevice* pointer);
void mieqEnqueue(xEvent* event);
void mieqSwitchScreen(Screen* pScreen, Bool fromDIX);
void mieqProcessInputEvents();
