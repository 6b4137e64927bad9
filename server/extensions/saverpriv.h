// What the saver extension's files share: the per-screen private, the
// selections and the saver window descriptions, and the operations between
// the requests and the core's saver.
#pragma once

#include "base/misc.h"
#include "core/dispatch/client.h"

struct Cursor;
struct Pixmap;
struct Screen;

namespace saverext {

// One client's selection on one screen.
struct ScreenSaverEvent {
    ScreenSaverEvent* next;
    Client* client;
    Screen* screen;
    XID resource; // its EventType resource
    CARD32 mask;
};

// The saver window one client described for one screen.
struct ScreenSaverAttr {
    Screen* screen;
    Client* client;
    XID resource; // its AttrType resource
    INT16 x, y;
    CARD16 width, height, borderWidth;
    CARD8 windowClass;
    CARD8 depth;
    VisualID visual;
    Cursor* pCursor; // references held by the record
    Pixmap* pBackgroundPixmap;
    Pixmap* pBorderPixmap;
    XID colormap;
    Mask mask;      // the attribute bits still in values
    CARD32* values; // one word per bit of mask, in bit order
};

struct ScreenSaverScreenPrivate {
    ScreenSaverEvent* events; // in selection order
    ScreenSaverAttr* attr;
    Bool hasWindow; // the client-described window is up
    XID installedMap;
};

extern RESTYPE AttrType;
extern RESTYPE EventType;
extern int ScreenPrivateIndex;

ScreenSaverScreenPrivate* GetScreenPrivate(Screen* pScreen);
// Made on first need, with the screen's hook into the core's saver.
ScreenSaverScreenPrivate* MakeScreenPrivate(Screen* pScreen);
// The private goes, and the hook with it, once nothing is left in it.
void CheckScreenPrivate(Screen* pScreen);
// The screen of the request's drawable (at byte 4); null, with the ID as
// the error value, when there is none.
Screen* RequestScreen(Client* client);

// Delete function of AttrType.
int ScreenSaverFreeAttr(pointer value, XID id);
// The client-described window when the saver turns on and off; false
// leaves the screen to the core's own saver.
Bool CreateSaverWindow(Screen* pScreen);
Bool DestroySaverWindow(Screen* pScreen);
int ProcScreenSaverSetAttributes(Client* client);
int ProcScreenSaverUnsetAttributes(Client* client);

} // namespace saverext
