// The root cursor from the cursor font.  Kept apart from the cursor
// records so that only start-up, which opens fonts, links the font opening.
#include <cstring>

#include "base/protocol.h"
#include "core/font/dixfonts.h"
#include "core/input/cursor.h"
#include "core/resource/resource.h"

Cursor* CreateRootCursor(const char* fontName, unsigned glyph) {
    XID fontID = FakeClientID(0);
    if (OpenFont(serverClient, fontID, DefaultFontOpenFlags,
                 static_cast<unsigned>(std::strlen(fontName)), fontName) != Success)
        return nullptr;
    if (!LookupIDByType(fontID, RT_FONT)) return nullptr;
    Cursor* curs = nullptr;
    if (AllocGlyphCursor(fontID, glyph, fontID, glyph + 1, 0, 0, 0, 0xffff, 0xffff, 0xffff, &curs,
                         serverClient) != Success)
        return nullptr;
    if (!AddResource(FakeClientID(0), RT_CURSOR, curs)) return nullptr;
    return curs;
}
