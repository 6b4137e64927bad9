// Pieces whose modules are still to come: delete functions of resource
// types no client can create yet, and the grab, selection, font and event
// hooks the dispatcher and client closing call.  Each moves to its module
// when that lands.
#include "core/closedown.h"
#include "core/dispatch.h"
#include "core/dixfont.h"
#include "core/resource.h"
#include "core/xevent.h"
#include "fonts/util/font.h"
#include "os/io.h"
#include "os/xalloc.h"

int DeleteWindow(pointer, XID) {
    return 0;
}
int dixDestroyPixmap(pointer, XID) {
    return 0;
}
int FreeCursor(pointer, XID) {
    return 0;
}
int FreeColormap(pointer, XID) {
    return 0;
}
int FreeClientPixels(pointer, XID) {
    return 0;
}
int OtherClientGone(pointer, XID) {
    return 0;
}
int DeletePassiveGrab(pointer, XID) {
    return 0;
}

// Reparenting and mapping the saved windows come with the window tree; the
// set itself is released here already.
void HandleSaveSet(Client* client) {
    Xfree(client->saveSet);
    client->saveSet = nullptr;
    client->numSaved = 0;
}

// Fonts are opened by the font front end, which is still to come; until
// then only the reference a holder gives back is dropped.
Font* defaultFont;

int CloseFont(pointer value, XID) {
    auto* pFont = static_cast<Font*>(value);
    if (!pFont) return 0;
    if (--pFont->refcnt == 0 && pFont == defaultFont) defaultFont = nullptr;
    return 0;
}

// Server grabs come with their requests: until then nobody grabs.
int grabState = GrabNone;

// Selections come with their requests: until then the table stays empty
// and no client owns one.
void InitSelections() {}
void DeleteClientFromAnySelections(Client*) {}

// Active grabs are started only by grab requests and implicit button
// grabs, neither of which exists yet.
void ReleaseActiveGrabs(Client*) {}

// The font front end is being built beside this: until it lands a client
// has no font state to drop.  Weak so that its real version takes over.
[[gnu::weak]] void DeleteClientFontStuff(Client*) {}

// Event delivery is being built beside this; until it lands errors are the
// only events, and they need only the swap and the write.  Weak so that
// the real writer (keyboard filter, event callbacks) takes over.
[[gnu::weak]] void WriteEventsToClient(Client* client, int count, xEvent* events) {
    if (!client->swapped) {
        WriteToClient(client, count * static_cast<int>(sizeof(xEvent)),
                      reinterpret_cast<const char*>(events));
        return;
    }
    for (int i = 0; i < count; i++) {
        xEvent swapped;
        EventSwapVector[events[i].u.u.type & 0x7f](&events[i], &swapped);
        WriteToClient(client, sizeof swapped, reinterpret_cast<const char*>(&swapped));
    }
}
