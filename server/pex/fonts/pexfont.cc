#include "pex/fonts/pexfont.h"

#include "base/xalloc.h"

PexFontHandle* defaultPEXFont = nullptr;

// Without font files every font is an empty one.
int OpenPEXFont(CARD32, const char*, PexFontHandle* handle) {
    auto* font = static_cast<ddPEXFont*>(Xalloc(sizeof(ddPEXFont)));
    if (!font) return BadAlloc;
    *font = ddPEXFont{1, 0, nullptr};
    handle->font = font;
    return Success;
}

int FreePEXFont(pointer value, XID) {
    auto* handle = static_cast<PexFontHandle*>(value);
    if (!handle || handle == defaultPEXFont) return Success;
    if (handle->refcnt > 1) {
        handle->refcnt--;
        return Success;
    }
    if (handle->font) Xfree(handle->font->glyphs);
    Xfree(handle->font);
    Xfree(handle);
    return Success;
}

int UpdateFontRefs(PexFontHandle*, int) {
    return Success;
}
