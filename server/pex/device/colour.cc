// Colour conversion: a table of procedures by rendering colour model and
// colour type; only the RGB model (and model 0, which means it) has any.
#include "pex/device/colour.h"

#include <bitset>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include "pex/device/listgrow.h"

namespace pexdd {

// The multipliers lay the cube out with the first component fastest. (1.0, 0.5, 0.0) has steps 5,
// 2 and 0, as 0.5 x 5 is cut to 2, and so pixel 16 + 5 + 2 x 6 = 33; white ends the cube at 16 + 5
// + 30 + 180 = 231.
const ColourApproxParams DefaultColourApprox = {PEXColourSpace, 5,    5,    5, 1, 6, 36,
                                                1.0f,           1.0f, 1.0f, 16};

namespace {

void BlackEntry(const void*, CARD16, ddColourSpecifier* out) {
    *out = ddColourSpecifier{};
    out->colourType = PEXRgbFloatColour;
}
void DefaultApprox(const void*, CARD16, ColourApproxParams* out) {
    *out = DefaultColourApprox;
}

enum class Proc { None, NoChange, Indexed, Rgb8, Rgb16 };

// Indexed by colour type value, so its order must follow those constants. None marks the types
// with no way to RGB here.
constexpr Proc RgbRow[7] = {Proc::Indexed, Proc::NoChange, Proc::None, Proc::None,
                            Proc::None,    Proc::Rgb8,     Proc::Rgb16};

// Both ranges are tested before the row is read; the lower test also catches the -1 that
// ColourTypeOfKind gives for a list without colours.
Proc ProcFor(CARD16 model, INT16 colourType) {
    if (model > PEXRdrColourModelRGB || colourType < 0 || colourType > PEXMaxColourType)
        return Proc::None;
    return RgbRow[colourType];
}

// List types number their colours differently from colour specifiers, so a kind must pass through
// this table before RgbRow is asked.
constexpr INT16 ColourTypeOfKind[8] = {-1,
                                       PEXIndexedColour,
                                       PEXRgb8Colour,
                                       PEXRgb16Colour,
                                       PEXRgbFloatColour,
                                       PEXHsvFloatColour,
                                       PEXHlsFloatColour,
                                       PEXCieFloatColour};
// Bytes a colour of each kind takes in a facet. An Indexed one fills 4, although its index is just
// the first 2.
constexpr std::uint32_t KindBytes[8] = {0, 4, 4, 8, 12, 12, 12, 12};

void StoreFloats(float r, float g, float b, CARD8* to) {
    const float v[3] = {r, g, b};
    std::memcpy(to, v, sizeof v);
}

// An Indexed colour's RGB floats, following entries that are themselves
// Indexed.  A chain cannot be longer than the distinct indices in it.
void LookUp(const ColourTables& tables, CARD16 index, CARD8* to) {
    ddColourSpecifier entry;
    tables.colour(tables.owner, index, &entry);
    if (entry.colourType == PEXIndexedColour) {
        // Short chains are checked against the few indices met; only a
        // long one pays for the set of all.
        constexpr int kFew = 16;
        CARD16 few[kFew];
        int n = 0;
        // The starting index counts as met, so an entry that points at itself ends at once. With 3
        // naming 7 and 7 naming 3, few holds 3 and 7 when 3 comes up again, and the answer is
        // black.
        few[n++] = index;
        // Built (and zeroed) only when the chain outgrows the few.
        std::optional<std::bitset<65536>> met;
        while (entry.colourType == PEXIndexedColour) {
            const CARD16 next = entry.colour.index;
            bool seen = false;
            if (met) {
                seen = met->test(next);
            } else {
                for (int i = 0; i < n; i++)
                    seen = seen || few[i] == next;
            }
            if (seen) {
                StoreFloats(0.0f, 0.0f, 0.0f, to);
                return;
            }
            if (met) {
                met->set(next);
            } else if (n < kFew) {
                few[n++] = next;
            } else {
                // Reached at the seventeenth distinct index. The sixteen in few move into the set,
                // since from here on the set alone is asked.
                met.emplace();
                for (int i = 0; i < n; i++)
                    met->set(few[i]);
                met->set(next);
            }
            tables.colour(tables.owner, next, &entry);
        }
    }
    switch (entry.colourType) {
    case PEXRgbFloatColour:
        std::memcpy(to, entry.colour.floats, 12);
        return;
    case PEXRgb8Colour:
        // Integer components become floats of the same value, 255 to 255.0, with no scaling.
        StoreFloats(entry.colour.bytes[0], entry.colour.bytes[1], entry.colour.bytes[2], to);
        return;
    case PEXRgb16Colour:
        StoreFloats(entry.colour.shorts[0], entry.colour.shorts[1], entry.colour.shorts[2], to);
        return;
    default:
        StoreFloats(0.0f, 0.0f, 0.0f, to);
    }
}

// Reads one value of the procedure's source type at from, writes three
// floats at to.
void Run(Proc p, const ColourTables& tables, const CARD8* from, CARD8* to) {
    // The memcpy reads make no demand on the alignment of from. The default case is a plain copy
    // of three floats, so a caller has to rule out Proc::None beforehand.
    switch (p) {
    case Proc::Indexed: {
        CARD16 index;
        std::memcpy(&index, from, 2);
        LookUp(tables, index, to);
        return;
    }
    case Proc::Rgb8:
        StoreFloats(from[0], from[1], from[2], to);
        return;
    case Proc::Rgb16: {
        CARD16 c[3];
        std::memcpy(c, from, sizeof c);
        StoreFloats(c[0], c[1], c[2], to);
        return;
    }
    default:
        std::memcpy(to, from, 12);
    }
}

// c x max clamped into 0..max, NaN to 0, then truncated.
std::uint64_t Scaled(double c, INT16 max) {
    // A max of 0 or less allows step 0 alone. The negated test below sends NaN to 0 along with the
    // negatives, which must happen before the cast, since casting NaN to an integer is undefined.
    const double top = max > 0 ? max : 0;
    double v = c * top;
    if (!(v > 0.0)) return 0;
    if (v > top) v = top;
    return static_cast<std::uint64_t>(v);
}

std::uint64_t SatAdd(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}
// Dividing first finds an overflow without causing one.
std::uint64_t SatMul(std::uint64_t a, std::uint64_t b) {
    return (b != 0 && a > UINT64_MAX / b) ? UINT64_MAX : a * b;
}

} // namespace

const ColourTables NoColourTables = {nullptr, BlackEntry, DefaultApprox};

// The converted colour is built apart and stored last, so src and dst may be the same specifier.
int ConvertColour(const ColourTables& tables, const ddColourSpecifier* src, CARD16 model,
                  ddColourSpecifier* dst) {
    const Proc p = ProcFor(model, src->colourType);
    if (p == Proc::None) return 1;
    if (p == Proc::NoChange) {
        *dst = *src;
        return Success;
    }
    ddColourSpecifier out{};
    out.colourType = PEXRgbFloatColour;
    CARD8 value[12];
    std::memcpy(value, &src->colour, sizeof value);
    // The specifier keeps an index in its first two bytes, as lists do.
    Run(p, tables, value, reinterpret_cast<CARD8*>(out.colour.floats));
    *dst = out;
    return Success;
}

// An Indexed colour answers before the entry is used. Floats of the other models are treated as
// three components just like RGB; nothing is converted here.
CARD32 ApproxPixel(const ColourApproxParams& e, const ddColourSpecifier* colour) {
    double c[3];
    bool ints = false;
    switch (colour->colourType) {
    case PEXIndexedColour:
        return colour->colour.index;
    case PEXRgbFloatColour:
    case PEXCieFloatColour:
    case PEXHsvFloatColour:
    case PEXHlsFloatColour:
        for (int i = 0; i < 3; i++)
            c[i] = colour->colour.floats[i];
        break;
    case PEXRgb8Colour:
        ints = true;
        for (int i = 0; i < 3; i++)
            c[i] = colour->colour.bytes[i];
        break;
    case PEXRgb16Colour:
        ints = true;
        for (int i = 0; i < 3; i++)
            c[i] = colour->colour.shorts[i];
        break;
    default:
        return 0;
    }
    std::uint64_t pixel = e.basePixel;
    if (e.approxType == PEXColourSpace) {
        const INT16 max[3] = {e.max1, e.max2, e.max3};
        const CARD32 mult[3] = {e.mult1, e.mult2, e.mult3};
        // Integer components are not cut to max and rely on the saturating sums. With the default
        // entry, 8-bit (2, 0, 1) adds 2 x 5 x 1 = 10 and 1 x 5 x 36 = 180, giving 16 + 190 = 206.
        for (int i = 0; i < 3; i++) {
            // Integer components are whole steps: c x max x mult exactly.
            const std::uint64_t top = max[i] > 0 ? static_cast<std::uint64_t>(max[i]) : 0;
            const std::uint64_t step =
                ints ? SatMul(static_cast<std::uint64_t>(c[i]), top) : Scaled(c[i], max[i]);
            pixel = SatAdd(pixel, SatMul(step, mult[i]));
        }
    } else {
        const double w[3] = {e.weight1, e.weight2, e.weight3};
        const double total = w[0] + w[1] + w[2];
        const double top = e.max1 > 0 ? e.max1 : 0;
        double v = (c[0] * w[0] / total + c[1] * w[1] / total + c[2] * w[2] / total) * top;
        // Weights that are all 0 make the divisions above NaN, which this test turns into 0, so
        // the pixel is basePixel.
        if (!(v > 0.0)) v = 0.0;
        if (v > top) v = top;
        // v is not cut to a whole step first, as it is for a colour space: 2.5 with multipliers 1,
        // 6 and 36 adds 2, 15 and 90.
        const CARD32 mult[3] = {e.mult1, e.mult2, e.mult3};
        // v <= 32767 and mult < 2^32: each product fits 64 bits exactly.
        for (CARD32 m : mult)
            pixel = SatAdd(pixel, static_cast<std::uint64_t>(m * v));
    }
    return pixel > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<CARD32>(pixel);
}

int ColourToIndex(const ColourTables& tables, CARD16 approxIndex, const ddColourSpecifier* colour,
                  CARD32* pixel) {
    ColourApproxParams e;
    tables.approx(tables.owner, approxIndex, &e);
    *pixel = ApproxPixel(e, colour);
    return Success;
}

namespace {
// What a list whose colours are of this kind needs to reach model.
ListStep StepFor(CARD16 model, CARD32 kind) {
    // NoChange means the colours already are RGB floats, so the caller can go on with the list it
    // has.
    switch (ProcFor(model, ColourTypeOfKind[kind])) {
    case Proc::None:
        return ListStep::Unsupported;
    case Proc::NoChange:
        return ListStep::Keep;
    default:
        return ListStep::Work;
    }
}
} // namespace

ListStep VertexColourStep(CARD16 pointType, CARD16 model) {
    const CARD16 kind = (pointType & DD_COLOUR_MASK) >> 5;
    return kind == 0 ? ListStep::Keep : StepFor(model, kind);
}

int ConvertVertexColours(const ColourTables& tables, const ddPointList* in, CARD16 model,
                         ddPointList* out) {
    const CARD16 kind = (in->pointType & DD_COLOUR_MASK) >> 5;
    const Proc p = ProcFor(model, ColourTypeOfKind[kind]);
    // Makes room for a header per input sublist before one is written. out->numLists can only fall
    // behind s, so the index into out->lists stays in range.
    if (int err = GrowSubListsBy16(out, in->numLists); err != Success) return err;
    // 0x80 is kind 4, RGB float, shifted into the colour bits.
    const CARD16 outType = static_cast<CARD16>((in->pointType & ~DD_COLOUR_MASK) | 0x80);
    const VertexLayout li = LayoutOf(in->pointType);
    const VertexLayout lo = LayoutOf(outType);
    out->pointType = outType;
    out->flags = in->flags;
    out->numLists = 0;
    for (CARD32 s = 0; s < in->numLists; s++) {
        const ddPointSubList& from = in->lists[s];
        if (from.numPoints < 2) continue;
        ddPointSubList& to = out->lists[out->numLists];
        to.numPoints = 0;
        // Leaves room for one vertex beyond those copied, as miGrowSublistPoints does. A sublist
        // is counted in numLists once it is filled, so after BadAlloc the count covers finished
        // ones.
        if (int err = miGrowSublistData(&to, (std::uint64_t{from.numPoints} + 1) * lo.size);
            err != Success)
            return err;
        const CARD8* v = from.points;
        CARD8* w = to.points;
        for (CARD32 i = 0; i < from.numPoints; i++, v += li.size, w += lo.size) {
            std::memcpy(w, v, li.coord);
            Run(p, tables, v + li.colourAt, w + lo.colourAt);
            if (li.normal) std::memcpy(w + lo.normalAt, v + li.normalAt, 12);
            if (li.edge) std::memcpy(w + lo.edgeAt, v + li.edgeAt, 4);
        }
        to.numPoints = from.numPoints;
        out->numLists++;
    }
    return Success;
}

ListStep FacetColourStep(CARD32 facetType, CARD16 model) {
    // Larger types are refused before the mask below could fold them onto a valid kind.
    if (facetType > DD_FACET_CIE_NORM) return ListStep::Unsupported;
    const CARD32 kind = facetType & 7;
    return kind == 0 ? ListStep::Keep : StepFor(model, kind);
}

int ConvertFacetColours(const ColourTables& tables, const ddFacetList* in, CARD16 model,
                        ddFacetList* out) {
    const CARD32 kind = in->facetType & 7;
    const Proc p = ProcFor(model, ColourTypeOfKind[kind]);
    const bool normal = in->facetType & DD_FACET_NORM;
    out->facetType = normal ? DD_FACET_RGBFLOAT_NORM : DD_FACET_RGBFLOAT;
    // Stays 0 until the end, so a failed growth leaves an empty list and not a count without data.
    out->numFacets = 0;
    // Indexed facets with normals go from 4 + 12 = 16 bytes to 12 + 12 = 24, so the two pointers
    // below advance by different steps.
    const std::uint32_t inSize = KindBytes[kind] + (normal ? 12 : 0);
    const std::uint32_t outSize = 12 + (normal ? 12 : 0);
    if (int err = miGrowFacetData(out, std::uint64_t{outSize} * in->numFacets); err != Success)
        return err;
    const CARD8* f = in->facets;
    CARD8* g = out->facets;
    for (CARD32 i = 0; i < in->numFacets; i++, f += inSize, g += outSize) {
        Run(p, tables, f, g);
        if (normal) std::memcpy(g + 12, f + KindBytes[kind], 12);
    }
    out->numFacets = in->numFacets;
    return Success;
}

} // namespace pexdd
