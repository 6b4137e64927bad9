/*
 * Keeps stroke fonts alive as long as something uses them and packs font names and information
 * into reply buffers. OpenPEXFont allocates a record and has the loader fill it; FreePEXFont marks
 * it closed, UpdateFontRefs counts its holders, and whichever of the two finds it both closed and
 * unheld frees it. The reply writers share one running count of bytes behind pHead: Room makes
 * space at that count, a Put function fills it and advances the count, and dataSize gets the total
 * only after all pieces succeeded.
 */
#include "pex/fonts/pexfont.h"

#include <cstring>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/swap/swap.h"
#include "pex/device/dderror.h"
#include "pex/device/pulist.h"
#include "pex/fonts/phont.h"

namespace {

// The data goes first because it is reached through the record, and the record before the handle
// that points to it.
void really_free_font(PexFontHandle* handle) {
    if (handle->font) {
        PexReleaseFontData(handle->font);
        Xfree(handle->font);
    }
    Xfree(handle);
}

// A character whose glyph header lists no paths counts as missing here, although it has a record.
bool HasStrokes(const ddPEXFontChar* ch) {
    return ch && ch->strokes.numLists != 0;
}

// The write position of the buffer with room for bytes more behind what
// is written: null (data size 0) when it cannot grow.
CARD8* Room(PexReplyBuffer* buffer, std::uint64_t written, std::uint64_t bytes) {
    // With bufSize 100 and pHead 40 bytes in, 60 are left; 32 written and 28 more just fit, one
    // more byte makes the buffer grow.
    const std::uint64_t have = static_cast<std::uint64_t>(buffer->bufSize) -
                               static_cast<std::uint64_t>(buffer->pHead - buffer->pBuf);
    // The total behind pHead is requested, not just the new piece. The result is built from pHead
    // after the call, so callers ask again for each piece instead of keeping an older pointer.
    if (written + bytes > have && puBuffRealloc(buffer, written + bytes) != Success) {
        buffer->dataSize = 0;
        return nullptr;
    }
    return buffer->pHead + written;
}

// Writes one name as a STRING: 16-bit length, bytes, cleared padding.
bool PutString(PexReplyBuffer* buffer, std::uint64_t& written, const char* name) {
    const std::size_t length = std::strlen(name);
    // Rounds length field plus name up to a multiple of 4: a name of 5 bytes gives 2 + 5 + 3 = 10,
    // cut down to 8.
    const std::uint64_t padded = (2 + length + 3) & ~std::uint64_t{3};
    CARD8* at = Room(buffer, written, padded);
    if (!at) return false;
    std::memset(at, 0, static_cast<std::size_t>(padded));
    StoreAt<CARD16>(at, static_cast<CARD16>(length));
    std::memcpy(at + 2, name, length);
    written += padded;
    return true;
}

bool PutInfo(PexReplyBuffer* buffer, std::uint64_t& written, const ddPEXFont* font) {
    const std::uint64_t bytes = sizeof(PexFontInfo) + 8 * std::uint64_t{font->info.numProps};
    CARD8* at = Room(buffer, written, bytes);
    if (!at) return false;
    std::memcpy(at, &font->info, sizeof(PexFontInfo));
    // Without properties the array is null, and memcpy must not get a null pointer even for 0
    // bytes.
    if (font->info.numProps)
        std::memcpy(at + sizeof(PexFontInfo), font->properties, 8 * font->info.numProps);
    written += bytes;
    return true;
}

void FreeNames(char** names, CARD32 count) {
    for (CARD32 i = 0; i < count; i++)
        Xfree(names[i]);
    Xfree(names);
}

// Names come first for all fonts, then the count and the information blocks, so the match list is
// kept until the second pass is through. One failure in either pass drops the whole reply.
int ListNames(CARD16 length, const char* pattern, CARD16 maximum, CARD32* count,
              PexReplyBuffer* buffer, bool withInfo) {
    char** names = nullptr;
    buffer->dataSize = 0;
    if (!pex_get_matching_names(length, pattern, maximum, count, &names)) {
        *count = 0;
        return BadAlloc;
    }
    std::uint64_t written = 0;
    int result = Success;
    for (CARD32 i = 0; i < *count && result == Success; i++)
        if (!PutString(buffer, written, names[i])) result = BadAlloc;
    if (withInfo && result == Success) {
        if (CARD8* at = Room(buffer, written, 4)) {
            StoreAt<CARD32>(at, *count);
            written += 4;
        } else {
            result = BadAlloc;
        }
        for (CARD32 i = 0; i < *count && result == Success; i++) {
            // A fresh zeroed record on the stack for each font: its data is released below, the
            // record itself must not be passed to Xfree.
            ddPEXFont font{};
            PexFontHandle temporary{0, 1, &font};
            // The loader looks the name up in the directory again, so a font that can no longer be
            // read ends the listing with its error.
            result =
                LoadPEXFontFile(static_cast<CARD32>(std::strlen(names[i])), names[i], &temporary);
            if (result == Success && !PutInfo(buffer, written, &font)) result = BadAlloc;
            PexReleaseFontData(&font);
        }
    }
    FreeNames(names, *count);
    if (result != Success) {
        buffer->dataSize = 0;
        return result;
    }
    buffer->dataSize = static_cast<INT32>(written);
    return Success;
}

} // namespace

// Every freed pointer is nulled and the counts cleared, so a second call, as ListNames makes after
// a failed load, finds nothing to do. The strokes are reached through chars, which points into
// charBlock, so both arrays go last.
void PexReleaseFontData(ddPEXFont* font) {
    Xfree(font->properties);
    font->properties = nullptr;
    font->info.numProps = 0;
    // numChars is set before the array is allocated, so a load that failed in between has a count
    // but no array.
    if (font->chars)
        for (CARD32 i = 0; i < font->numChars; i++) {
            ddPEXFontChar* ch = font->chars[i];
            if (!ch || !ch->strokes.ddList) continue;
            for (CARD32 k = 0; k < ch->strokes.numLists; k++)
                Xfree(ch->strokes.ddList[k].pts);
            Xfree(ch->strokes.ddList);
            ch->strokes.ddList = nullptr;
        }
    Xfree(font->charBlock);
    font->charBlock = nullptr;
    Xfree(font->chars);
    font->chars = nullptr;
    font->numChars = 0;
}

// With 40 characters and strokes only at 33 to 35, firstGlyph is 33 and lastGlyph 35. No strokes
// at all leaves both 0.
void PexCompleteFontInfo(ddPEXFont* font) {
    PexFontInfo& info = font->info;
    info.firstGlyph = info.lastGlyph = 0;
    bool any = false;
    for (CARD32 i = 0; i < font->numChars; i++)
        if (HasStrokes(font->chars[i])) {
            if (!any) info.firstGlyph = i;
            info.lastGlyph = i;
            any = true;
        }
    bool all = true;
    for (CARD32 i = info.firstGlyph; i < font->numChars && all; i++)
        all = HasStrokes(font->chars[i]);
    info.allExist = all ? 1 : 0;
    info.defaultGlyph = PexDefaultGlyph;
    info.strokeFont = 1;
    info.unused = 0;
}

int OpenPEXFont(CARD32 length, const char* name, PexFontHandle* handle) {
    XPtr<ddPEXFont> font(static_cast<ddPEXFont*>(Xcalloc(sizeof(ddPEXFont))));
    if (!font) return BadAlloc;
    // The loader writes through the handle, so it needs the record before the load; the local
    // pointer still owns it and frees it on an error, which is why the handle is cleared then.
    handle->font = font.get();
    if (int err = LoadPEXFontFile(length, name, handle)) {
        handle->font = nullptr;
        return err;
    }
    // The handle's from here on.
    (void)font.release();
    return Success;
}

int FreePEXFont(pointer value, XID) {
    auto* handle = static_cast<PexFontHandle*>(value);
    if (!handle || handle == defaultPEXFont) return Success;
    if (!handle->font) {
        Xfree(handle);
        return Success;
    }
    // Marked before the count is tested: with two holders left the font stays, and the second
    // UpdateFontRefs that removes one brings the count to 0, sees the mark and frees it.
    handle->font->freed = 1;
    if (handle->font->useCount <= 0) really_free_font(handle);
    return Success;
}

// After a remove the handle itself may be gone, so the caller must not use it again unless it
// knows of another holder.
int UpdateFontRefs(PexFontHandle* handle, int remove) {
    if (!handle || !handle->font) return Success;
    ddPEXFont* font = handle->font;
    if (!remove) {
        font->useCount++;
        return Success;
    }
    font->useCount--;
    // A count of 0 alone is not enough: an open font nobody holds stays loaded for its resource.
    if (font->freed && font->useCount <= 0) really_free_font(handle);
    return Success;
}

// The handle must hold a font; its record is read without a test.
int QueryPEXFont(const PexFontHandle* handle, PexReplyBuffer* buffer) {
    std::uint64_t written = 0;
    buffer->dataSize = 0;
    if (!PutInfo(buffer, written, handle->font)) return BadAlloc;
    buffer->dataSize = static_cast<INT32>(written);
    return Success;
}

int ListPEXFonts(CARD16 length, const char* pattern, CARD16 maximum, CARD32* count,
                 PexReplyBuffer* buffer) {
    return ListNames(length, pattern, maximum, count, buffer, false);
}

int ListPEXFontsPlus(CARD16 length, const char* pattern, CARD16 maximum, CARD32* count,
                     PexReplyBuffer* buffer) {
    return ListNames(length, pattern, maximum, count, buffer, true);
}
