// Delete functions of the predefined resource types whose records arrive
// with their own modules.  No such resource can exist before then, so each
// has nothing to release; each moves to its module when that lands.
#include "core/dixfont.h"
#include "core/resource.h"
#include "core/xerrors.h"
#include "fonts/util/font.h"
#include "os/xalloc.h"

int DeleteWindow(pointer, XID) { return 0; }
int dixDestroyPixmap(pointer, XID) { return 0; }
int OtherClientGone(pointer, XID) { return 0; }
int DeletePassiveGrab(pointer, XID) { return 0; }

// Reparenting and mapping the saved windows come with the window tree; the
// set itself is released here already.
void HandleSaveSet(Client* client) {
    Xfree(client->saveSet);
    client->saveSet = nullptr;
    client->numSaved = 0;
}

// Fonts are opened by the font front end, which is still to come; until
// then no name finds a font, and only the reference a holder gives back
// is dropped.
Font* defaultFont;

int OpenFont(Client*, XID, Mask, unsigned, const char*) { return BadName; }

int CloseFont(pointer value, XID) {
    auto* pFont = static_cast<Font*>(value);
    if (!pFont) return 0;
    if (--pFont->refcnt == 0 && pFont == defaultFont) defaultFont = nullptr;
    return 0;
}
