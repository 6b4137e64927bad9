/*
 * Measures text strings with the fonts of one text-font entry. QueryPEXTextExtents finds the entry
 * through a table, a renderer or a workstation, copies its fonts and passes them to
 * PexTextExtentsOfEntry, which moves a pen over the characters of each string and writes one
 * record of six floats per string. That walk has no bounds tests, so the strings must have passed
 * PexCheckTextStrings with the same count before, and a change of their layout has to go into both
 * functions.
 */
#include "pex/fonts/textextents.h"

#include <algorithm>
#include <cstring>

#include "core/swap/swap.h"
#include "pex/device/ddlut.h"
#include "pex/device/ddrender.h"
#include "pex/device/pulist.h"
#include "pex/device/userends.h"
#include "pex/fonts/pexfont.h"

namespace {

// A fragment header has the font's number at byte 0, the code width at 2 and the number of codes
// at 6. An extent record is six 4-byte floats.
constexpr std::size_t FragmentHeader = 8, ExtentBytes = 24;

// The 0 marks an unknown width, which PexCheckTextStrings turns into BadLength.
std::size_t CodeBytes(CARD8 width) {
    return width == 0 ? 1 : width == 1 ? 2 : width == 2 ? 4 : 0;
}

std::size_t Padded(std::size_t n) {
    return (n + 3) & ~std::size_t{3};
}

CARD32 CodeAt(const CARD8* codes, std::size_t bytes, CARD32 i) {
    if (bytes == 1) return codes[i];
    if (bytes == 2) return LoadAt<CARD16>(codes + 2 * i);
    return LoadAt<CARD32>(codes + 4 * i);
}

// The record of the code, or of the default glyph in its place; null to
// skip the code.
const ddPEXFontChar* CharFor(const ddPEXFont* font, CARD32 code) {
    const PexFontInfo& info = font->info;
    // The font's range is not enough: the code must also lie in the table before the array is
    // read, and its place may be empty.
    if (code >= info.firstGlyph && code <= info.lastGlyph && code < font->numChars &&
        font->chars[code])
        return font->chars[code];
    const CARD32 fallback = info.defaultGlyph;
    return fallback < font->numChars ? font->chars[fallback] : nullptr;
}

} // namespace

// Compares each count with the bytes left before moving on, so at does not pass bytes and the
// subtractions cannot wrap.
int PexCheckTextStrings(const CARD8* strings, std::size_t bytes, CARD32 count) {
    std::size_t at = 0;
    // Each string takes at least its fragment count.
    if (count > bytes / 4) return BadLength;
    for (CARD32 s = 0; s < count; s++) {
        if (bytes - at < 4) return BadLength;
        const CARD32 fragments = LoadAt<CARD32>(strings + at);
        at += 4;
        if (fragments > (bytes - at) / FragmentHeader) return BadLength;
        for (CARD32 f = 0; f < fragments; f++) {
            if (bytes - at < FragmentHeader) return BadLength;
            const CARD8 width = strings[at + 2];
            const CARD16 codes = LoadAt<CARD16>(strings + at + 6);
            const std::size_t codeBytes = CodeBytes(width);
            if (!codeBytes) return BadLength;
            at += FragmentHeader;
            // Five 2-byte codes take 10 bytes, padded to 12; the padding has to be there as well.
            const std::size_t data = Padded(codeBytes * codes);
            if (data > bytes - at) return BadLength;
            at += data;
        }
    }
    return Success;
}

int PexTextExtentsOfEntry(const PexTextFontEntry& entry, CARD16 path, float expansion,
                          float spacing, float height, PexTextAlignment alignment, CARD32 count,
                          const CARD8* strings, PexReplyBuffer* buffer) {
    const std::uint64_t size = std::uint64_t{count} * ExtentBytes;
    const std::uint64_t room = static_cast<std::uint64_t>(buffer->bufSize) -
                               static_cast<std::uint64_t>(buffer->pHead - buffer->pBuf);
    // The whole reply is reserved at once, so pHead stays put while the records are written.
    if (size > room && puBuffRealloc(buffer, size) != Success) {
        buffer->dataSize = 0;
        return BadAlloc;
    }
    buffer->dataSize = static_cast<INT32>(size);
    // Widths and heights are added up in font units and scaled only at the end: a height of 50
    // halves them. Spacing is a share of 100 units, so 0.5 puts 50 between characters.
    const float scale = height / 100.0f;
    const float step = spacing * 100.0f;
    const float sign = path == PEXPathRight || path == PEXPathUp ? 1.0f : -1.0f;
    const CARD32 fonts = std::min(entry.numFonts, PexMaxEntryFonts);
    std::size_t at = 0;
    for (CARD32 s = 0; s < count; s++) {
        // Limits that the first font found replaces. They start anew for each string.
        float top = -1e20f, bottom = 1e20f, maxWidth = 1e-20f;
        float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
        PexPoint2D pen{0, 0}, cpt{0, 0}, align{0, 0};
        bool seen = false;
        const CARD32 fragments = LoadAt<CARD32>(strings + at);
        at += 4;
        for (CARD32 f = 0; f < fragments; f++) {
            const CARD8* fragment = strings + at;
            INT16 set = LoadAt<INT16>(fragment);
            const std::size_t codeBytes = CodeBytes(fragment[2]);
            const CARD16 codes = LoadAt<CARD16>(fragment + 6);
            // Moved on before the font is looked up, so a fragment skipped for want of a font does
            // not upset the next one.
            at += FragmentHeader + Padded(codeBytes * codes);
            // A number outside the entry's fonts falls back to the first: with 2 fonts, 5 becomes
            // 1.
            if (set < 1 || static_cast<CARD32>(set) > fonts) set = 1;
            const PexFontHandle* handle = entry.fonts[set - 1];
            const ddPEXFont* font = handle ? handle->font : nullptr;
            if (!font) continue;
            // Every font a fragment names counts, even if none of its codes finds a character.
            top = std::max(top, font->top);
            maxWidth = std::max(maxWidth, font->maxWidth);
            bottom = std::min(bottom, font->bottom);
            for (CARD32 i = 0; i < codes; i++) {
                const ddPEXFontChar* ch = CharFor(font, CodeAt(fragment + 8, codeBytes, i));
                if (!ch) continue;
                seen = true;
                if (path == PEXPathRight || path == PEXPathLeft) {
                    // The box takes the character's end, not the gap behind it. To the right,
                    // width 60 with expansion 1 and step 50 gives xmax 60 and the pen at 110; to
                    // the left, -60 and -110.
                    const float end = pen.x + sign * ch->width * expansion;
                    xmin = std::min({xmin, pen.x, end});
                    xmax = std::max({xmax, pen.x, end});
                    pen.x = end + sign * step;
                } else if (path == PEXPathUp || path == PEXPathDown) {
                    // Up and down, each character takes the full height of the fonts met so far in
                    // the string, whatever its own width.
                    const float end = pen.y + sign * (top - bottom);
                    ymin = std::min({ymin, pen.y, end});
                    ymax = std::max({ymax, pen.y, end});
                    pen.y = end + sign * step;
                }
            }
        }
        // A string that shows no character gets a record of zeros and not the starting limits.
        if (seen) {
            micalc_cpt_and_align(top, bottom, maxWidth, &xmin, &xmax, &ymin, &ymax, path, expansion,
                                 alignment, &cpt, &align);
        } else {
            xmin = xmax = ymin = ymax = 0;
        }
        // Lower corner, upper corner and concatenation point, each moved by the alignment before
        // scaling.
        const float record[6] = {(xmin - align.x) * scale,  (ymin - align.y) * scale,
                                 (xmax - align.x) * scale,  (ymax - align.y) * scale,
                                 (cpt.x - align.x) * scale, (cpt.y - align.y) * scale};
        std::memcpy(buffer->pHead + std::size_t{s} * ExtentBytes, record, sizeof record);
    }
    return Success;
}

// The object must be what kind says, as the casts cannot check it. The strings must have been
// checked already.
int QueryPEXTextExtents(void* object, int kind, CARD16 fontIndex, CARD16 path, float expansion,
                        float spacing, float height, PexTextAlignment alignment, CARD32 count,
                        const CARD8* strings, PexReplyBuffer* buffer) {
    pexdd::ddLUTResource* table = nullptr;
    switch (kind) {
    case PexExtentsOfLut:
        table = static_cast<pexdd::ddLUTResource*>(object);
        break;
    // The renderer's tables are indexed by table type less one.
    case PexExtentsOfRenderer:
        // None attached: the table kind's defaults.
        table = static_cast<pexdd::ddRenderer*>(object)->lookupTables[pexdd::PEXTextFontLUT - 1];
        break;
    case PexExtentsOfWks:
        // The workstation's renderer holds the tables it was created with.
        if (pexdd::ddRenderer* r = pexdd::miWksRenderer(object)) {
            table = r->lookupTables[pexdd::PEXTextFontLUT - 1];
            break;
        }
        return BadValue;
    default:
        return BadValue;
    }
    CARD16 status = 0;
    pexdd::ddLUTSlotHead* slot = nullptr;
    if (int err =
            pexdd::InquireLUTEntryAddress(pexdd::PEXTextFontLUT, table, fontIndex, &status, &slot))
        return err;
    // The inquiry returns the head common to the slots; having asked for the text-font table is
    // what makes this cast right.
    const auto* fonts = reinterpret_cast<const pexdd::ddTextFontSlot*>(slot);
    PexTextFontEntry entry{};
    entry.numFonts = fonts->count;
    // The loop copies every place of the slot, used or not, so both arrays must have the same
    // size.
    static_assert(PexMaxEntryFonts == pexdd::PEX_TEXT_FONTS);
    for (CARD32 i = 0; i < PexMaxEntryFonts; i++)
        entry.fonts[i] = fonts->fonts[i];
    return PexTextExtentsOfEntry(entry, path, expansion, spacing, height, alignment, count, strings,
                                 buffer);
}
