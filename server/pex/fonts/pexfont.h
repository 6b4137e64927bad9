// Stroke-font objects as resources.
#pragma once

#include "base/protocol.h"
#include "core/dispatch/client.h"

struct ddPEXFont {
    CARD32 firstChar;
    CARD32 lastChar; // below firstChar: no glyphs
    void* glyphs;
};

struct PexFontHandle {
    XID id;
    CARD32 refcnt;
    ddPEXFont* font;
};

extern PexFontHandle* defaultPEXFont;

// Loads the font name (length bytes) into the handle; Success or an error.
int OpenPEXFont(CARD32 length, const char* name, PexFontHandle* handle);
// The delete function of PEXFontType; leaves the default font alone while
// it is the default.
int FreePEXFont(pointer value, XID id);
// Raises (remove 0) or lowers a font's use count while a text-font table
// entry holds it.  Fonts of their own come later: until then the only
// font is the default one, which lives for the generation.
int UpdateFontRefs(PexFontHandle* handle, int remove);
