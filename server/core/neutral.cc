// Delete functions of the predefined resource types whose records arrive
// with their own modules.  No such resource can exist before then, so each
// has nothing to release; each moves to its module when that lands.
#include "core/dixfont.h"
#include "core/resource.h"
#include "fonts/util/font.h"
#include "os/xalloc.h"

int dixDestroyPixmap(pointer, XID) { return 0; }
int FreeCursor(pointer, XID) { return 0; }
int FreeColormap(pointer, XID) { return 0; }
int FreeClientPixels(pointer, XID) { return 0; }
int DeletePassiveGrab(pointer, XID) { return 0; }

// Fonts are opened by the font front end, which is still to come; until
// then only the reference a holder gives back is dropped.
Font* defaultFont;

int CloseFont(pointer value, XID) {
    auto* pFont = static_cast<Font*>(value);
    if (!pFont) return 0;
    if (--pFont->refcnt == 0 && pFont == defaultFont) defaultFont = nullptr;
    return 0;
}
