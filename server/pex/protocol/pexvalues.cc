/*
 * Converts protocol values in place between client and server form, field by field through the
 * procedures in PexSwapProcs. A converter takes the start of a value and the end of the data,
 * checks the fit, and returns the byte behind the value, so that calls can be chained; nullptr
 * means that something did not fit or that a type or mask is unknown. Counts and types that steer
 * a conversion must be read in server order: the cSwap routines convert them before use, the uSwap
 * routines after. A failed call can leave earlier fields converted.
 */
#include "pex/protocol/pexvalues.h"

#include "pex/protocol/pexfields.h"

using namespace pexfield;

// Sizes include padding: an indexed colour fills 4 bytes although only its first 2 are converted,
// and 16-bit RGB fills 8 for three 2-byte parts. The result 0 marks an unknown type, which callers
// must reject before they convert.
int PexColourSize(int colourType) {
    switch (colourType) {
    case PEXIndexedColour:
    case PEXRgb8Colour:
        return 4;
    case PEXRgbFloatColour:
    case PEXCieFloatColour:
    case PEXHsvFloatColour:
    case PEXHlsFloatColour:
        return 12;
    case PEXRgb16Colour:
        return 8;
    default:
        return 0;
    }
}

// Returns -1 for a mask with unknown bits or a colour of unknown type, because 0 is a valid size,
// that of an empty mask. A float RGB colour with a normal and edges gives 12 + 12 + 4 = 28. The
// colour type is ignored when the mask has no colour.
int PexOptDataSize(CARD16 mask, int colourType) {
    if (mask & ~(PEXGAColour | PEXGANormal | PEXGAEdges)) return -1;
    int size = 0;
    if (mask & PEXGAColour) {
        const int colour = PexColourSize(colourType);
        if (colour == 0) return -1;
        size += colour;
    }
    if (mask & PEXGANormal) size += 12;
    if (mask & PEXGAEdges) size += 4;
    return size;
}

namespace {

// The colour's fields, its size known to fit.
void ConvertColour(const PexSwapProcs* swap, CARD8* colour, int colourType) {
    switch (colourType) {
    case PEXIndexedColour:
        C16(swap, colour);
        break;
    case PEXRgb16Colour:
        C16(swap, colour);
        C16(swap, colour + 2);
        C16(swap, colour + 4);
        break;
    case PEXRgb8Colour:
        break;
    // Takes in the float types, but would also treat an unknown type as three floats; the size
    // checks made by the callers keep such types out.
    default:
        Floats(swap, colour, 3);
        break;
    }
}

// The order is fixed as colour, normal, edges, and each part present moves data on to the next.
// The sizes must agree with PexOptDataSize, or the following fields would be converted at the
// wrong place.
void ConvertOptData(const PexSwapProcs* swap, CARD8* data, CARD16 mask, int colourType) {
    if (mask & PEXGAColour) {
        ConvertColour(swap, data, colourType);
        data += PexColourSize(colourType);
    }
    if (mask & PEXGANormal) {
        Floats(swap, data, 3);
        data += 12;
    }
    if (mask & PEXGAEdges) C16(swap, data);
}

// Whether every 4-byte word of the data is a float.
bool AllFloats(CARD16 mask, int colourType) {
    if (mask & PEXGAEdges) return false;
    if (!(mask & PEXGAColour)) return true;
    return colourType >= PEXRgbFloatColour && colourType <= PEXHlsFloatColour;
}

// n records of `size` bytes each, each with the optional data at `at`.
CARD8* Records(const PexSwapProcs* swap, CARD8* p, const CARD8* end, std::uint64_t n, int size,
               int at, CARD16 mask, int colourType) {
    // An empty mask gives SwapOptDataList records of no size. Returning here avoids the division
    // by zero below, whatever n is.
    if (size == 0) return p;
    const std::uint64_t room = Room(p, end);
    // Dividing the room avoids a product that could overflow: with 100 bytes left and 24-byte
    // records, 4 fit and a count of 5 is refused.
    if (n > room / static_cast<std::uint64_t>(size)) return nullptr;
    const std::uint64_t bytes = n * static_cast<std::uint64_t>(size);
    if (AllFloats(mask, colourType)) {
        // Three vertices with normals are 3 * 24 = 72 bytes, converted as 18 floats in one call.
        Floats(swap, p, bytes / 4);
    } else {
        for (std::uint64_t i = 0; i < n; i++) {
            CARD8* r = p + i * static_cast<std::uint64_t>(size);
            // Converts the floats ahead of the optional data: three coordinates for vertices,
            // where at is 12, and none for bare optional data, where it is 0.
            Floats(swap, r, static_cast<std::uint64_t>(at) / 4);
            ConvertOptData(swap, r + at, mask, colourType);
        }
    }
    return p + bytes;
}

CARD8* FixedFloats(const PexSwapProcs* swap, CARD8* p, const CARD8* end, int count) {
    if (!Fits(p, end, static_cast<std::uint64_t>(count) * 4)) return nullptr;
    Floats(swap, p, static_cast<std::uint64_t>(count));
    return p + count * 4;
}

CARD8* CoordList(const PexSwapProcs* swap, CARD8* list, const CARD8* end, CARD32 n, int floats) {
    // A 32-bit count times at most 16 bytes per point cannot overflow 64 bits, so the product can
    // be formed before the check.
    const std::uint64_t bytes = std::uint64_t{n} * static_cast<std::uint64_t>(floats) * 4;
    if (!Fits(list, end, bytes)) return nullptr;
    Floats(swap, list, bytes / 4);
    return list + bytes;
}

} // namespace

// Colours.

CARD8* SwapColour(const PexSwapProcs* swap, CARD8* colour, const CARD8* end, int colourType) {
    const int size = PexColourSize(colourType);
    // The unknown type is refused before ConvertColour, which has no failure result of its own.
    if (size == 0 || !Fits(colour, end, static_cast<std::uint64_t>(size))) return nullptr;
    ConvertColour(swap, colour, colourType);
    return colour + size;
}

CARD8* cSwapColourSpecifier(const PexSwapProcs* swap, CARD8* spec, const CARD8* end) {
    if (!Fits(spec, end, 4)) return nullptr;
    // The type has to be in server order before Load16 reads it. It stays converted even if the
    // colour behind it then fails.
    C16(swap, spec);
    return SwapColour(swap, spec + 4, end, Load16(spec));
}

CARD8* uSwapColourSpecifier(const PexSwapProcs* swap, CARD8* spec, const CARD8* end) {
    if (!Fits(spec, end, 4)) return nullptr;
    CARD8* behind = SwapColour(swap, spec + 4, end, Load16(spec));
    // The type is converted last, because SwapColour needs it in server order. On failure it is
    // left as it was.
    if (behind) C16(swap, spec);
    return behind;
}

CARD8* cSwapReflectionAttr(const PexSwapProcs* swap, CARD8* attr, const CARD8* end) {
    // 24 bytes are the five floats plus the colour specifier's 4-byte header; the specifier
    // routine checks the colour itself.
    if (!Fits(attr, end, 24)) return nullptr;
    Floats(swap, attr, 5);
    return cSwapColourSpecifier(swap, attr + 20, end);
}

CARD8* uSwapReflectionAttr(const PexSwapProcs* swap, CARD8* attr, const CARD8* end) {
    if (!Fits(attr, end, 24)) return nullptr;
    CARD8* behind = uSwapColourSpecifier(swap, attr + 20, end);
    if (behind) Floats(swap, attr, 5);
    return behind;
}

// Geometry.

CARD8* SwapCoord4DList(const PexSwapProcs* swap, CARD8* list, const CARD8* end, CARD32 n) {
    return CoordList(swap, list, end, n, 4);
}

CARD8* SwapCoord3DList(const PexSwapProcs* swap, CARD8* list, const CARD8* end, CARD32 n) {
    return CoordList(swap, list, end, n, 3);
}

CARD8* SwapCoord2DList(const PexSwapProcs* swap, CARD8* list, const CARD8* end, CARD32 n) {
    return CoordList(swap, list, end, n, 2);
}

CARD8* SwapHalfSpace(const PexSwapProcs* swap, CARD8* hs, const CARD8* end) {
    // Six floats, 24 bytes, against four floats, 16 bytes, in the 2D form.
    return FixedFloats(swap, hs, end, 6);
}

CARD8* SwapHalfSpace2D(const PexSwapProcs* swap, CARD8* hs, const CARD8* end) {
    return FixedFloats(swap, hs, end, 4);
}

CARD8* SwapOptData(const PexSwapProcs* swap, CARD8* data, const CARD8* end, CARD16 mask,
                   int colourType) {
    const int size = PexOptDataSize(mask, colourType);
    // The negative size is tested first, because cast to an unsigned 64-bit value it would become
    // huge. An empty mask has size 0 and returns data unchanged.
    if (size < 0 || !Fits(data, end, static_cast<std::uint64_t>(size))) return nullptr;
    ConvertOptData(swap, data, mask, colourType);
    return data + size;
}

CARD8* SwapVertex(const PexSwapProcs* swap, CARD8* vertex, const CARD8* end, CARD16 mask,
                  int colourType) {
    return SwapVertices(swap, vertex, end, 1, mask, colourType);
}

CARD8* SwapVertices(const PexSwapProcs* swap, CARD8* vertices, const CARD8* end, std::uint64_t n,
                    CARD16 mask, int colourType) {
    const int opt = PexOptDataSize(mask, colourType);
    if (opt < 0) return nullptr;
    // A record is three coordinate floats, 12 bytes, followed by the optional data.
    return Records(swap, vertices, end, n, 12 + opt, 12, mask, colourType);
}

CARD8* SwapOptDataList(const PexSwapProcs* swap, CARD8* data, const CARD8* end, std::uint64_t n,
                       CARD16 mask, int colourType) {
    const int opt = PexOptDataSize(mask, colourType);
    if (opt < 0) return nullptr;
    return Records(swap, data, end, n, opt, 0, mask, colourType);
}

CARD8* cSwapFacet(const PexSwapProcs* swap, CARD8* facet, const CARD8* end, CARD16 facetMask,
                  CARD16 vertexMask, int colourType) {
    CARD8* count = SwapOptData(swap, facet, end, facetMask, colourType);
    if (!count || !Fits(count, end, 4)) return nullptr;
    // The vertex count sits behind the facet's optional data, so its place depends on facetMask
    // and the colour type. It is converted before Load32 reads it.
    C32(swap, count);
    return SwapVertices(swap, count + 4, end, Load32(count), vertexMask, colourType);
}

CARD8* uSwapFacet(const PexSwapProcs* swap, CARD8* facet, const CARD8* end, CARD16 facetMask,
                  CARD16 vertexMask, int colourType) {
    CARD8* count = SwapOptData(swap, facet, end, facetMask, colourType);
    if (!count || !Fits(count, end, 4)) return nullptr;
    CARD8* behind = SwapVertices(swap, count + 4, end, Load32(count), vertexMask, colourType);
    // The count is converted only after the vertices it governs, and only if they all fitted.
    if (behind) C32(swap, count);
    return behind;
}

CARD8* SwapSurfaceApprox(const PexSwapProcs* swap, CARD8* approx, const CARD8* end) {
    if (!Fits(approx, end, 12)) return nullptr;
    C16(swap, approx);
    Floats(swap, approx + 4, 2);
    return approx + 12;
}

CARD8* SwapTrimCurve(const PexSwapProcs* swap, CARD8* curve, const CARD8* end) {
    if (!Fits(curve, end, 28)) return nullptr;
    // The type at 4 and the counts at 20 and 24 must already be in server order, and this routine
    // does not convert them. With 6 knots and 3 points of three floats each, 6 + 9 = 15 floats
    // follow the 28-byte header and the curve ends at byte 88.
    const std::uint64_t knotCount = Load32(curve + 20);
    const std::uint64_t points = Load32(curve + 24);
    const std::uint64_t perPoint = Load16(curve + 4) == 0 ? 3 : 2;
    const std::uint64_t floats = knotCount + points * perPoint;
    if (!Fits(curve, end, 28 + floats * 4)) return nullptr;
    C16(swap, curve + 2);
    C16(swap, curve + 6);
    Floats(swap, curve + 8, 3);
    Floats(swap, curve + 28, floats);
    return curve + 28 + floats * 4;
}

// Text.

namespace {

// One mono-encoding's size from its header in server order, 0 when its
// width byte names no size.
std::uint64_t EncodingSize(const CARD8* encoding) {
    const CARD8 width = encoding[2];
    if (width > 2) return 0;
    // The width is used as a shift: 0, 1 and 2 mean 1, 2 and 4 bytes per character. Five
    // characters of width 1 take 8 + 10 = 18 bytes, padded to 20. A valid size is at least 8, so 0
    // is free to signal failure.
    const std::uint64_t bytes = 8 + (std::uint64_t{Load16(encoding + 6)} << width);
    return (bytes + 3) & ~std::uint64_t{3};
}

// Needs the character count at 6 in server order. One-byte characters fall through both branches
// unchanged.
void ConvertCharacters(const PexSwapProcs* swap, CARD8* encoding) {
    const CARD32 n = Load16(encoding + 6);
    CARD8* chars = encoding + 8;
    if (encoding[2] == 1)
        for (CARD32 i = 0; i < n; i++)
            C16(swap, chars + 2 * i);
    else if (encoding[2] == 2)
        for (CARD32 i = 0; i < n; i++)
            C32(swap, chars + 4 * i);
}

} // namespace

CARD8* cSwapMonoEncoding(const PexSwapProcs* swap, CARD8* encodings, const CARD8* end,
                         CARD32 count) {
    CARD8* p = encodings;
    for (CARD32 i = 0; i < count; i++) {
        // The 8-byte header is checked on its own first, because the full size is computed from
        // fields inside it.
        if (!Fits(p, end, 8)) return nullptr;
        C16(swap, p);
        C16(swap, p + 6);
        const std::uint64_t size = EncodingSize(p);
        if (size == 0 || !Fits(p, end, size)) return nullptr;
        ConvertCharacters(swap, p);
        p += size;
    }
    return p;
}

CARD8* uSwapMonoEncoding(const PexSwapProcs* swap, CARD8* encodings, const CARD8* end,
                         CARD32 count) {
    CARD8* p = encodings;
    for (CARD32 i = 0; i < count; i++) {
        if (!Fits(p, end, 8)) return nullptr;
        const std::uint64_t size = EncodingSize(p);
        if (size == 0 || !Fits(p, end, size)) return nullptr;
        C16(swap, p);
        ConvertCharacters(swap, p);
        // The count is converted last, since EncodingSize and ConvertCharacters both read it.
        // Encodings ahead of one that fails have already been converted.
        C16(swap, p + 6);
        p += size;
    }
    return p;
}

CARD8* SwapTextAlignmentData(const PexSwapProcs* swap, CARD8* align, const CARD8* end) {
    if (!Fits(align, end, 4)) return nullptr;
    C16(swap, align);
    C16(swap, align + 2);
    return align + 4;
}

// Views, device coordinates and others.

CARD8* SwapViewport(const PexSwapProcs* swap, CARD8* viewport, const CARD8* end) {
    // The conversions reach byte 16; the last four bytes of the 20 are passed over unchanged.
    if (!Fits(viewport, end, 20)) return nullptr;
    C16(swap, viewport);
    C16(swap, viewport + 2);
    Floats(swap, viewport + 4, 1);
    C16(swap, viewport + 8);
    C16(swap, viewport + 10);
    Floats(swap, viewport + 12, 1);
    return viewport + 20;
}

CARD8* SwapNpcSubvolume(const PexSwapProcs* swap, CARD8* volume, const CARD8* end) {
    return FixedFloats(swap, volume, end, 6);
}

CARD8* SwapViewEntry(const PexSwapProcs* swap, CARD8* entry, const CARD8* end) {
    // A 4-byte head and 38 floats make 4 + 152 = 156 bytes.
    if (!Fits(entry, end, 156)) return nullptr;
    C16(swap, entry);
    // The subvolume and both matrices are one run of floats.
    Floats(swap, entry + 4, 6 + 16 + 16);
    return entry + 156;
}

CARD8* SwapViewRep(const PexSwapProcs* swap, CARD8* rep, const CARD8* end) {
    // The 4-byte head plus the 156 bytes of a view entry, so the check made again by SwapViewEntry
    // cannot fail after the head has been converted.
    if (!Fits(rep, end, 160)) return nullptr;
    C16(swap, rep);
    return SwapViewEntry(swap, rep + 4, end);
}

CARD8* SwapDeviceRects(const PexSwapProcs* swap, CARD8* rects, const CARD8* end, CARD32 n) {
    const std::uint64_t bytes = std::uint64_t{n} * 8;
    if (!Fits(rects, end, bytes)) return nullptr;
    // The procedure is tested once, outside the loop. When it is null, only the length check and
    // the advance remain.
    if (swap->ConvertCARD16)
        for (std::uint64_t i = 0; i < bytes; i += 2)
            swap->ConvertCARD16(rects + i);
    return rects + bytes;
}

CARD8* SwapExtentInfo(const PexSwapProcs* swap, CARD8* extents, const CARD8* end, CARD32 n) {
    // Each extent is six floats, 24 bytes, so the whole list can be converted in one run.
    const std::uint64_t bytes = std::uint64_t{n} * 24;
    if (!Fits(extents, end, bytes)) return nullptr;
    Floats(swap, extents, bytes / 4);
    return extents + bytes;
}

CARD8* SwapColourApproxEntry(const PexSwapProcs* swap, CARD8* entry, const CARD8* end) {
    if (!Fits(entry, end, 40)) return nullptr;
    // The fields lie in groups by width: 16-bit ones up to 8, 32-bit ones at 12 to 20 and at 36,
    // and three floats between them at 24. Bytes 10 and 11 are left alone.
    for (int at : {0, 2, 4, 6, 8})
        C16(swap, entry + at);
    for (int at : {12, 16, 20, 36})
        C32(swap, entry + at);
    Floats(swap, entry + 24, 3);
    return entry + 40;
}

// The same 16-byte layout that RangeAt in pexstruct.cc reads: two positions, each a 16-bit field
// and, four bytes in, a 32-bit one.
CARD8* SwapElementRange(const PexSwapProcs* swap, CARD8* range, const CARD8* end) {
    if (!Fits(range, end, 16)) return nullptr;
    C16(swap, range);
    C32(swap, range + 4);
    C16(swap, range + 8);
    C32(swap, range + 12);
    return range + 16;
}

CARD8* SwapFontProp(const PexSwapProcs* swap, CARD8* prop, const CARD8* end) {
    if (!Fits(prop, end, 8)) return nullptr;
    C32(swap, prop);
    C32(swap, prop + 4);
    return prop + 8;
}
