// The records that requests and replies share, walked once for both
// directions: only when a steering field is read differs.
#include <cstdint>

#include "pex/protocol/pexconvert.h"
#include "pex/protocol/pexvalues.h"
#include "pex/protocol/pexwalk.h"

using pexwalk::At16;
using pexwalk::At32;
using pexwalk::AtF;
using pexwalk::Cursor;
using pexwalk::Load16;
using pexwalk::Load32;

namespace {

// An incoming colour of a type without a size ends the walk where it
// stands, its type in server order: the request refuses it by the type,
// as it would a native client's, with what lies before it converted.
void ColourSpec(Cursor& c) {
    // Does nothing once the walk has ended, so a caller may come here straight after a read that
    // failed without testing for it.
    if (!c.ok()) return;
    if (!c.incoming()) {
        c.Set(uSwapColourSpecifier(c.swap(), c.at(), c.end()));
        return;
    }
    // Incoming, the type has to be converted before its size can be looked up. The two bytes after
    // it fill the word, so the colour value starts at offset 4.
    const int type = static_cast<int>(c.Count16());
    c.Skip(2);
    if (!c.ok()) return;
    // Without a size there is no telling where the next field starts, so everything after this
    // point stays unconverted.
    if (PexColourSize(type) == 0) {
        c.Stop();
        return;
    }
    c.Set(SwapColour(c.swap(), c.at(), c.end(), type));
}

// Five floats, then a colour. The interior bundle holds two of these, and bits 28 and 34 of the
// pipeline context have the same layout.
void Reflection(Cursor& c) {
    c.F(5);
    ColourSpec(c);
}

// A block of fixed bytes whose fields the caller converts by offset.
CARD8* Fixed(Cursor& c, std::uint64_t bytes) {
    // The start is kept before the skip, so the caller gets the first byte of the block while the
    // cursor already stands behind it. Null means that the walk has ended, and the caller must not
    // touch the fields.
    CARD8* base = c.at();
    c.Skip(bytes);
    return c.ok() ? base : nullptr;
}

// Fits the converters that take a position and a limit to the cursor: what they return becomes the
// new position. They are not told the direction, so this suits only records without a steering
// field.
void Value(Cursor& c, CARD8* (*convert)(const PexSwapProcs*, CARD8*, const CARD8*)) {
    if (c.ok()) c.Set(convert(c.swap(), c.at(), c.end()));
}

// Pattern entries: the dimensions and colour type steer the colours.
void PatternEntry(Cursor& c) {
    CARD8* e = Fixed(c, 8);
    if (!e) return;
    const PexSwapProcs* s = c.swap();
    // Incoming, the head is converted first, because the type and the dimensions are read from it
    // below.
    if (c.incoming()) {
        At16(s, e, 2);
        At16(s, e, 4);
        At16(s, e, 0);
    }
    const int type = Load16(e);
    if (c.incoming() && PexColourSize(type) == 0) {
        c.Stop();
        return;
    }
    // Widened before the multiplication: 65535 by 65535 is 4294836225, more than a signed 32-bit
    // product holds. The loop also ends with the walk, so large dimensions cannot run past the
    // data.
    const std::uint64_t colours = std::uint64_t{Load16(e + 2)} * Load16(e + 4);
    for (std::uint64_t i = 0; i < colours && c.ok(); i++)
        c.Set(SwapColour(s, c.at(), c.end(), type));
    // Outgoing, the head is converted last, since the type and dimensions had to be read in server
    // order. After a failed walk it stays unconverted.
    if (!c.incoming() && c.ok()) {
        At16(s, e, 0);
        At16(s, e, 2);
        At16(s, e, 4);
    }
}

// One entry of the table type at the cursor; other types have none.
void TableEntry(Cursor& c, int type) {
    // Most cases convert a fixed head by offset and then a colour. When the head does not fit, e
    // is null and the walk has ended, so the colour step after it does nothing and no case needs
    // an early return.
    const PexSwapProcs* swap = c.swap();
    CARD8* e = nullptr;
    switch (type) {
    case 1: // line bundle
        if ((e = Fixed(c, 16))) {
            At16(swap, e, 0), At16(swap, e, 2), At16(swap, e, 4);
            AtF(swap, e, 12), AtF(swap, e, 8);
        }
        ColourSpec(c);
        break;
    case 2: // marker bundle
        if ((e = Fixed(c, 8))) At16(swap, e, 0), AtF(swap, e, 4);
        ColourSpec(c);
        break;
    case 3: // text bundle
        if ((e = Fixed(c, 12)))
            At16(swap, e, 0), At16(swap, e, 2), AtF(swap, e, 4), AtF(swap, e, 8);
        ColourSpec(c);
        break;
    case 4: // interior bundle
        // The head is eight 16-bit fields in a row, so it is walked rather than converted by
        // offset. Colour and reflection then come twice, in that order.
        c.C16(8);
        Value(c, SwapSurfaceApprox);
        ColourSpec(c);
        Reflection(c);
        ColourSpec(c);
        Reflection(c);
        break;
    case 5: // edge bundle
        // The first two bytes are passed over as they are; only offsets 2 and 4 are converted.
        if ((e = Fixed(c, 8))) At16(swap, e, 2), AtF(swap, e, 4);
        ColourSpec(c);
        break;
    case 6:
        PatternEntry(c);
        break;
    case 7: // text font: the count, then as many font IDs
        // The argument is evaluated first, so the cursor already stands on the first ID when C32
        // starts.
        c.C32(c.Count32());
        break;
    case 8:
        ColourSpec(c);
        break;
    case 9:
        Value(c, SwapViewEntry);
        break;
    case 10: // light
        if ((e = Fixed(c, 44))) {
            At16(swap, e, 0);
            // Offsets 4 to 40 are ten floats, which with the leading word make up the 44 bytes.
            for (int at = 4; at <= 40; at += 4)
                AtF(swap, e, static_cast<std::size_t>(at));
        }
        ColourSpec(c);
        break;
    case 11: // depth cue
        if ((e = Fixed(c, 20)))
            for (int at = 4; at <= 16; at += 4)
                AtF(swap, e, static_cast<std::size_t>(at));
        ColourSpec(c);
        break;
    case 12:
        Value(c, SwapColourApproxEntry);
        break;
    default:
        break;
    }
}

CARD8* Table(const PexSwapProcs* swap, int type, CARD32 count, CARD8* p, const CARD8* end,
             bool incoming) {
    // An unknown type consumes nothing, so without this test the loop below would turn count times
    // for no result.
    if (type < 1 || type > 12) return p;
    Cursor c(swap, p, end, incoming);
    for (CARD32 i = 0; i < count && c.ok(); i++)
        TableEntry(c, type);
    return c.at();
}

bool Bit(const CARD8* mask, int bit) {
    // The mask is two words in server order. Bit 37, for example, is bit 5 of the word at byte 4.
    return (Load32(mask + (bit / 32) * 4) >> (bit % 32)) & 1;
}

CARD8* PipelineContextAttr(const PexSwapProcs* swap, const CARD8* mask, CARD8* list,
                           const CARD8* end, bool incoming) {
    Cursor c(swap, list, end, incoming);
    // The values carry no tags and follow each other in bit order, so each set bit must consume
    // exactly its own width. One wrong width would shift every value after it.
    for (int bit = 0; bit < 64 && c.ok(); bit++) {
        if (!Bit(mask, bit)) continue;
        switch (bit) {
        case 1:
        case 6:
        case 7:
        case 9:
        case 13:
        case 20:
        case 47:
            c.F();
            break;
        case 2:
        case 8:
        case 21:
        case 27:
        case 33:
        case 48:
            ColourSpec(c);
            break;
        case 10:
        case 14:
        case 40:
            c.F(2);
            break;
        case 12:
        case 16:
            c.C16(2);
            break;
        case 22:
            c.C32();
            c.F();
            break;
        case 28:
        case 34:
            c.F(5);
            ColourSpec(c);
            break;
        case 37:
            c.C32();
            c.F(2);
            break;
        case 41:
        case 42:
        case 43:
            c.F(3);
            break;
        case 50:
        case 51:
            c.F(16);
            break;
        case 53: { // half-spaces
            const CARD32 n = c.Count32();
            for (CARD32 i = 0; i < n && c.ok(); i++)
                Value(c, SwapHalfSpace);
            break;
        }
        case 55: { // 16-bit values, padded to a word
            const CARD32 n = c.Count32();
            c.C16(n);
            // Three values take six bytes and need two more to reach a word boundary; an even
            // count needs none.
            if (n & 1) c.Skip(2);
            break;
        }
        case 57:
            c.C32(2);
            break;
        case 63: { // parametric surface characteristics
            // The type decides what follows the first word. Type 3 has four more 16-bit fields;
            // types 4 and 5 have six floats, a 16-bit count, two bytes of padding and that many
            // floats. Any other type ends after the first word.
            const CARD32 type = c.Count16();
            c.C16();
            if (type == 3) {
                c.C16(4);
            } else if (type == 4 || type == 5) {
                c.F(6);
                const CARD32 n = c.Count16();
                c.Skip(2);
                c.F(n);
            }
            break;
        }
        default:
            // Any bit without a case of its own is one 32-bit word.
            c.C32();
            break;
        }
    }
    return c.at();
}

// A count, then count records of n 32-bit fields.
void Counted32(Cursor& c, std::uint64_t fields) {
    const CARD32 n = c.Count32();
    // The product is taken in 64 bits. In 32 bits a count of 0x80000000 with two fields would wrap
    // to 0 and pass for an empty list.
    c.C32(std::uint64_t{n} * fields);
}

CARD8* RendererAttributes(const PexSwapProcs* swap, CARD32 mask, CARD8* list, const CARD8* end,
                          bool incoming) {
    Cursor c(swap, list, end, incoming);
    // Bits 30 and 31 are passed over here; ApplyAttributes refuses a request that sets them.
    for (int bit = 0; bit < 30 && c.ok(); bit++) {
        if (!((mask >> bit) & 1)) continue;
        switch (bit) {
        case 1:
        case 25:
            Counted32(c, 2);
            break;
        case 20:
            Value(c, SwapNpcSubvolume);
            break;
        case 21:
            Value(c, SwapViewport);
            break;
        case 22: {
            const CARD32 n = c.Count32();
            // This converter needs the count as well, so it cannot go through Value.
            if (c.ok()) c.Set(SwapDeviceRects(swap, c.at(), end, n));
            break;
        }
        case 26:
            ColourSpec(c);
            break;
        default:
            c.C32();
            break;
        }
    }
    return c.at();
}

CARD8* PickDevAttr(const PexSwapProcs* swap, CARD32 mask, CARD8* list, const CARD8* end,
                   bool incoming) {
    Cursor c(swap, list, end, incoming);
    for (int bit = 0; bit < 9 && c.ok(); bit++) {
        if (!((mask >> bit) & 1)) continue;
        switch (bit) {
        case 1:
            Counted32(c, 3);
            break;
        case 5: { // opaque data, padded to a word
            const std::uint64_t n = c.Count32();
            // Rounded up in 64 bits: 5 bytes take 8, and 0xFFFFFFFF becomes 0x100000000 instead of
            // wrapping to 0.
            c.Skip((n + 3) & ~std::uint64_t{3});
            break;
        }
        case 7:
            Value(c, SwapViewport);
            break;
        default:
            c.C32();
            break;
        }
    }
    return c.at();
}

CARD8* SearchContext(const PexSwapProcs* swap, CARD32 mask, CARD8* list, const CARD8* end,
                     bool incoming) {
    Cursor c(swap, list, end, incoming);
    for (int bit = 0; bit < 7 && c.ok(); bit++) {
        if (!((mask >> bit) & 1)) continue;
        if (bit == 0)
            c.F(3);
        else if (bit == 1)
            c.F();
        else if (bit <= 3)
            c.C32();
        else
            Counted32(c, 2);
    }
    return c.at();
}

} // namespace

// The pairs from here on differ only in the last argument. The cSwap forms pass true, so a
// steering field is converted and then read; the uSwap forms pass false, so it is read and then
// converted.
CARD8* cSwapTableEntry(const PexSwapProcs* swap, int tableType, CARD8* entry, const CARD8* end) {
    return Table(swap, tableType, 1, entry, end, true);
}
CARD8* uSwapTableEntry(const PexSwapProcs* swap, int tableType, CARD8* entry, const CARD8* end) {
    return Table(swap, tableType, 1, entry, end, false);
}
// The count steers the loop and must already be in server order.
CARD8* cSwapTable(const PexSwapProcs* swap, int tableType, CARD32 count, CARD8* entries,
                  const CARD8* end) {
    return Table(swap, tableType, count, entries, end, true);
}
CARD8* uSwapTable(const PexSwapProcs* swap, int tableType, CARD32 count, CARD8* entries,
                  const CARD8* end) {
    return Table(swap, tableType, count, entries, end, false);
}
CARD8* cSwapPipelineContextAttr(const PexSwapProcs* swap, const CARD8* mask, CARD8* list,
                                const CARD8* end) {
    return PipelineContextAttr(swap, mask, list, end, true);
}
// The mask is read in server order, so a reply's mask may be converted only after this call.
CARD8* uSwapPipelineContextAttr(const PexSwapProcs* swap, const CARD8* mask, CARD8* list,
                                const CARD8* end) {
    return PipelineContextAttr(swap, mask, list, end, false);
}
CARD8* cSwapRendererAttributes(const PexSwapProcs* swap, CARD32 mask, CARD8* list,
                               const CARD8* end) {
    return RendererAttributes(swap, mask, list, end, true);
}
CARD8* uSwapRendererAttributes(const PexSwapProcs* swap, CARD32 mask, CARD8* list,
                               const CARD8* end) {
    return RendererAttributes(swap, mask, list, end, false);
}
CARD8* cSwapPickDevAttr(const PexSwapProcs* swap, CARD32 mask, CARD8* list, const CARD8* end) {
    return PickDevAttr(swap, mask, list, end, true);
}
CARD8* uSwapPickDevAttr(const PexSwapProcs* swap, CARD32 mask, CARD8* list, const CARD8* end) {
    return PickDevAttr(swap, mask, list, end, false);
}
CARD8* cSwapSearchContext(const PexSwapProcs* swap, CARD32 mask, CARD8* list, const CARD8* end) {
    return SearchContext(swap, mask, list, end, true);
}
CARD8* uSwapSearchContext(const PexSwapProcs* swap, CARD32 mask, CARD8* list, const CARD8* end) {
    return SearchContext(swap, mask, list, end, false);
}

CARD8* cSwapPickRecord(const PexSwapProcs* swap, CARD8* record, const CARD8* end) {
    Cursor c(swap, record, end, true);
    // Type 1 is followed by two 16-bit fields and a float, type 2 by six floats. For any other
    // type only the type itself is converted.
    const CARD32 type = c.Count16();
    c.Skip(2);
    if (type == 1) {
        c.C16(2);
        c.F();
    } else if (type == 2) {
        c.F(6);
    }
    return c.at();
}

CARD8* uSwapPickMeasAttr(const PexSwapProcs* swap, CARD32 mask, CARD8* list, const CARD8* end) {
    Cursor c(swap, list, end, false);
    // Only the two lowest bits of the mask have values here; higher ones are passed over.
    if (mask & 1) c.C32();
    if (mask & 2) Counted32(c, 3);
    return c.at();
}

CARD8* uSwapFontInfo(const PexSwapProcs* swap, CARD8* info, const CARD8* end) {
    if (!pexwalk::Fits(info, end, 20)) return nullptr;
    // The count is read while the head is still in server order, and the pairs behind the head are
    // converted before the head is. A null return therefore leaves the head unconverted.
    const CARD32 n = Load32(info + 16);
    Cursor c(swap, info + 20, end, false);
    c.C32(std::uint64_t{n} * 2);
    if (!c.ok()) return nullptr;
    // The word at offset 12 is left as it is.
    At32(swap, info, 0), At32(swap, info, 4), At32(swap, info, 8), At32(swap, info, 16);
    return c.at();
}

CARD8* uSwapStringList(const PexSwapProcs* swap, CARD32 count, CARD8* strings, const CARD8* end) {
    Cursor c(swap, strings, end, false);
    for (CARD32 i = 0; i < count && c.ok(); i++) {
        // For a length of 5, length field and characters take 7 bytes, rounded to 8. Two are
        // already consumed, so 6 are skipped. An empty string still skips 2.
        const std::uint64_t n = c.Count16();
        // The length field and the characters, padded to a word together.
        c.Skip(((n + 2 + 3) & ~std::uint64_t{3}) - 2);
    }
    return c.at();
}
