// The twelve lookup-table kinds: entry forms, limits, static entries,
// checks and realization.  Most entries are fixed runs of fields and
// colours, read and written by one shape walk.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "base/xalloc.h"
#include "core/swap/swap.h"
#include "pex/device/dderror.h"
#include "pex/device/ddpex.h"
#include "pex/device/lutkind.h"
#include "pex/device/matrix.h"

namespace pexdd {

namespace {

// A run of an entry: fixed bytes, or a colour (type, pad, value of the
// type's size) stored in 16 bytes.
struct Segment {
    // Chooses how the run is walked. For a colour, size is not consulted: the protocol length
    // follows from the colour type found in the data.
    bool colour;
    // Protocol offsets are not kept, since they shift with the size of the colours before them.
    CARD16 at; // offset in the stored entry
    CARD16 size;
};

int ColourTypeError() {
    return PexErrorBase + PEXColourTypeError;
}

// Reads one entry of the shape within avail bytes into out (when given);
// BadLength when it runs past them.
template <std::size_t N>
int ReadShape(const Segment (&shape)[N], const CARD8* in, std::size_t avail, CARD8* out,
              std::size_t* used) {
    // pos follows the protocol bytes while s.at gives the stored place, and the two drift apart
    // after a colour. In an interior bundle with an indexed surface colour, the second fixed run
    // starts at protocol byte 28 + 8 = 36 but is stored at 44.
    std::size_t pos = 0;
    for (const Segment& s : shape) {
        if (!s.colour) {
            // pos never exceeds avail, because each run is checked before pos moves on, so the
            // unsigned subtraction cannot wrap.
            if (avail - pos < s.size) return BadLength;
            if (out) std::memcpy(out + s.at, in + pos, s.size);
            pos += s.size;
            continue;
        }
        if (avail - pos < 4) return BadLength;
        const auto type = LoadAt<CARD16>(in + pos);
        // Must come before the size lookup, which uses the type as an index.
        if (type > PEXRgbFloatColour) return ColourTypeError();
        const std::size_t size = ColourSpecSizes[type];
        if (avail - pos - 4 < size) return BadLength;
        if (out) {
            // Starting from a zeroed colour clears the bytes that a shorter value, such as an
            // index, does not fill.
            ddColourSpecifier c{};
            c.colourType = static_cast<INT16>(type);
            std::memcpy(&c.colour, in + pos + 4, size);
            std::memcpy(out + s.at, &c, sizeof c);
        }
        pos += 4 + size;
    }
    *used = pos;
    // used is set on success alone; after an error the caller must not rely on it.
    return Success;
}

// Takes the type from a stored colour and does not report errors: a type beyond the size table
// counts as 12 bytes.
std::size_t ColourValueSize(const CARD8* stored) {
    const auto type = LoadAt<CARD16>(stored);
    return type < sizeof ColourSpecSizes ? ColourSpecSizes[type] : 12;
}

// The reverse of ReadShape. out needs room for ShapeSize bytes; there is no bound check here.
template <std::size_t N>
std::size_t WriteShape(const Segment (&shape)[N], const CARD8* from, CARD8* out) {
    std::size_t pos = 0;
    for (const Segment& s : shape) {
        if (!s.colour) {
            std::memcpy(out + pos, from + s.at, s.size);
            pos += s.size;
            continue;
        }
        const std::size_t size = ColourValueSize(from + s.at);
        std::memcpy(out + pos, from + s.at, 2);
        // The two bytes after the type are padding in protocol form and are sent as zero.
        StoreAt<CARD16>(out + pos + 2, 0);
        std::memcpy(out + pos + 4, from + s.at + 4, size);
        pos += 4 + size;
    }
    return pos;
}

// Every colour Indexed: the smallest entry of the shape.
template <std::size_t N> constexpr std::size_t ShapeMinSize(const Segment (&shape)[N]) {
    // An indexed colour takes 4 bytes of type and pad and 4 of value. The interior shape gives 28
    // + 8 + 20 + 8 + 8 + 20 + 8 = 100.
    std::size_t n = 0;
    for (const Segment& s : shape)
        n += s.colour ? 8 : s.size;
    return n;
}

// Has to count exactly as WriteShape writes, since it tells how many bytes an entry will take.
template <std::size_t N> std::size_t ShapeSize(const Segment (&shape)[N], const CARD8* from) {
    std::size_t pos = 0;
    for (const Segment& s : shape)
        pos += s.colour ? 4 + ColourValueSize(from + s.at) : s.size;
    return pos;
}

constexpr Segment Fixed(CARD16 at, CARD16 size) {
    return {false, at, size};
}
// 16 is the stored size of a colour, whatever its type; the protocol form may be shorter.
constexpr Segment Colour(CARD16 at) {
    return {true, at, 16};
}

bool Within(float v, float lo, float hi) {
    return v >= lo && v <= hi; // NaN fails
}

// An out-of-range value becomes the given fallback, not the nearest bound: marker type 9 turns
// into 3, not 5.
template <typename T> void Clamp(T& v, int lo, int hi, int to) {
    if (v < lo || v > hi) v = static_cast<T>(to);
}

ddColourSpecifier Indexed(CARD16 index) {
    ddColourSpecifier c{};
    c.colourType = PEXIndexedColour;
    c.colour.index = index;
    return c;
}

ddColourSpecifier Rgb(float r, float g, float b) {
    ddColourSpecifier c{};
    c.colourType = PEXRgbFloatColour;
    c.colour.floats[0] = r;
    c.colour.floats[1] = g;
    c.colour.floats[2] = b;
    return c;
}

// The implementation's enumerated ranges that realization keeps values in.
constexpr int LineTypeLast = 4, MarkerTypeLast = 5, CurveMethodLast = 7, InteriorStyleLast = 5,
              ReflectionLast = 4, EdgeTypeLast = 4, LightTypeLast = 4;
constexpr INT16 WcsSpotLight = 4;

// --- bundles ----------------------------------------------------------

struct LineTraits {
    using Entry = ddLineBundleEntry;
    // Type, interpolation, curve method, tolerance and width form one 16-byte run ahead of the
    // colour.
    static constexpr Segment shape[] = {Fixed(0, 16), Colour(16)};
    // No value is refused; unsupported ones are replaced in the realized copy.
    static int Check(const Entry&) { return Success; }
    static void Realize(Entry& e) {
        Clamp(e.lineType, 1, LineTypeLast, 1);
        // Lower and upper bound are both 1, so the realized interpolation is 1 whatever was set.
        Clamp(e.polylineInterp, 1, 1, 1);
        Clamp(e.curveApproxMethod, 1, CurveMethodLast, 1);
    }
    static Entry Default() {
        Entry e{};
        e.lineType = 1;
        e.polylineInterp = 1;
        e.curveApproxMethod = 1;
        e.curveApproxTolerance = 1.0f;
        e.lineWidth = 1.0f;
        e.lineColour = Indexed(1);
        return e;
    }
};

struct MarkerTraits {
    using Entry = ddMarkerBundleEntry;
    static constexpr Segment shape[] = {Fixed(0, 8), Colour(8)};
    static int Check(const Entry&) { return Success; }
    // The fallback is 3, the same marker type that Default uses.
    static void Realize(Entry& e) { Clamp(e.markerType, 1, MarkerTypeLast, 3); }
    static Entry Default() {
        Entry e{};
        e.markerType = 3;
        e.markerScale = 1.0f;
        e.markerColour = Indexed(1);
        return e;
    }
};

struct TextTraits {
    using Entry = ddTextBundleEntry;
    static constexpr Segment shape[] = {Fixed(0, 12), Colour(12)};
    static int Check(const Entry& e) {
        // The cast turns a negative precision into a large number, so one comparison rejects both
        // ends: -1 becomes 65535 and gives BadValue.
        return static_cast<CARD16>(e.textPrecision) > 2 ? BadValue : Success;
    }
    // A negative expansion is realized as its magnitude: -1.5 is drawn as 1.5, while the set value
    // keeps its sign.
    static void Realize(Entry& e) { e.charExpansion = std::fabs(e.charExpansion); }
    static Entry Default() {
        Entry e{};
        e.textFontIndex = 1;
        e.charExpansion = 1.0f;
        e.textColour = Indexed(1);
        return e;
    }
};

struct InteriorTraits {
    using Entry = ddInteriorBundleEntry;
    // Two matching halves, front then back. The reflection attributes start at 44 with 20 bytes of
    // numbers, which puts their specular colour at 44 + 20 = 64; on the back side it is 96 + 20 =
    // 116. The stored entry ends at 116 + 16 = 132.
    static constexpr Segment shape[] = {Fixed(0, 28), Colour(28),    Fixed(44, 20), Colour(64),
                                        Colour(80),   Fixed(96, 20), Colour(116)};
    static int Check(const Entry&) { return Success; }
    static void Realize(Entry& e) {
        Clamp(e.interiorStyle, 1, InteriorStyleLast, 1);
        Clamp(e.bfInteriorStyle, 1, InteriorStyleLast, 1);
        Clamp(e.reflectionModel, 1, ReflectionLast, 1);
        Clamp(e.bfReflectionModel, 1, ReflectionLast, 1);
        // The single permitted interpolation is 1, for front and back alike.
        Clamp(e.surfaceInterp, 1, 1, 1);
        Clamp(e.bfSurfaceInterp, 1, 1, 1);
        Clamp(e.surfaceApproxMethod, 1, CurveMethodLast, 1);
    }
    static Entry Default() {
        Entry e{};
        e.interiorStyle = e.interiorStyleIndex = e.reflectionModel = e.surfaceInterp = 1;
        e.bfInteriorStyle = e.bfInteriorStyleIndex = e.bfReflectionModel = e.bfSurfaceInterp = 1;
        e.surfaceApproxMethod = 1;
        e.uTolerance = e.vTolerance = 1.0f;
        e.surfaceColour = Indexed(1);
        // Fields not named here, among them the specular concentration, stay zero from the value
        // initialisation.
        e.reflectionAttr.ambient = e.reflectionAttr.diffuse = e.reflectionAttr.specular = 1.0f;
        e.reflectionAttr.specularColour = Indexed(1);
        // Copied after the front values are complete, so both sides start out alike.
        e.bfSurfaceColour = e.surfaceColour;
        e.bfReflectionAttr = e.reflectionAttr;
        return e;
    }
};

struct EdgeTraits {
    using Entry = ddEdgeBundleEntry;
    static constexpr Segment shape[] = {Fixed(0, 8), Colour(8)};
    // The edge flag is refused here because Realize does not correct it, unlike the edge type.
    static int Check(const Entry& e) { return e.edges > 1 ? BadValue : Success; }
    static void Realize(Entry& e) { Clamp(e.edgeType, 1, EdgeTypeLast, 1); }
    static Entry Default() {
        Entry e{};
        e.edgeType = 1;
        e.edgeWidth = 1.0f;
        e.edgeColour = Indexed(1);
        return e;
    }
};

// The shapes give offsets as plain numbers. These checks stop the build when a colour moves in its
// structure, which would otherwise make the shape walk copy to the wrong place.
static_assert(offsetof(ddLineBundleEntry, lineColour) == 16 &&
              offsetof(ddMarkerBundleEntry, markerColour) == 8 &&
              offsetof(ddTextBundleEntry, textColour) == 12 &&
              offsetof(ddEdgeBundleEntry, edgeColour) == 8 &&
              offsetof(ddInteriorBundleEntry, surfaceColour) == 28 &&
              offsetof(ddInteriorBundleEntry, reflectionAttr) == 44 &&
              offsetof(ddInteriorBundleEntry, bfSurfaceColour) == 80 &&
              offsetof(ddInteriorBundleEntry, bfReflectionAttr) == 96 &&
              offsetof(ddReflectionAttr, specularColour) == 20);

// --- tables without a realized form -------------------------------------

struct ColourTraits {
    using Entry = ddColourSpecifier;
    using Slot = ddColourSlot;
    static constexpr Segment shape[] = {Colour(0)};
    // Gives the shared code the protocol part of a slot, apart from any derived values kept next
    // to it.
    static Entry& Stored(Slot& s) { return s.colour; }
    static int Check(const Entry&) { return Success; }
    static void Store(Slot& s, const Entry& e) { s.colour = e; }
};

struct ViewTraits {
    using Entry = ddViewEntry;
    using Slot = ddViewSlot;
    // The view entry has no colour, so its protocol and stored forms have the same layout and are
    // copied in one run.
    static constexpr Segment shape[] = {Fixed(0, 156)};
    static Entry& Stored(Slot& s) { return s.entry; }
    static int Check(const Entry& e) {
        const float* l = e.clipLimits;
        // Lower limits sit at 0 to 2, upper ones at 3 to 5. x and y need a positive extent, but z
        // may be flat: 0.5 to 0.5 passes in z and fails in x. The negated form also rejects NaN.
        if (!(l[0] < l[3]) || !(l[1] < l[4]) || !(l[2] <= l[5])) return BadValue;
        for (int i = 0; i < 6; i++)
            if (!Within(l[i], 0.0f, 1.0f)) return BadValue;
        return Success;
    }
    static void Store(Slot& s, const Entry& e) {
        s.entry = e;
        // Derived once per store, so users of the view need not multiply the two matrices again.
        miMatMult(s.composite, e.orientation, e.mapping);
        std::memset(s.inverse, 0, sizeof s.inverse);
        // Marks the cached inverse as outdated. ComputeWCEyePosition rebuilds it on demand;
        // without this line it would go on using the inverse of the previous view.
        s.inverseValid = 0;
    }
};

struct LightTraits {
    using Entry = ddLightEntry;
    using Slot = ddLightSlot;
    static constexpr Segment shape[] = {Fixed(0, 44), Colour(44)};
    static Entry& Stored(Slot& s) { return s.entry; }
    static int Check(const Entry& e) {
        if (e.lightType < 1 || e.lightType > LightTypeLast) return BadValue;
        // The spread angle matters to spot lights alone, so other types may carry any value in it.
        // The comparison is made in double: the float nearest to pi, about 3.1415927, lies just
        // above the limit and is refused.
        if (e.lightType == WcsSpotLight &&
            !(double{e.spreadAngle} >= 0.0 && double{e.spreadAngle} <= 3.141592653589793))
            return BadValue;
        return Success;
    }
    static void Store(Slot& s, const Entry& e) {
        // cosSpread is kept in step with the entry so that miLightColour can compare cosines
        // directly instead of calling cos for each lit point.
        s.entry = e;
        // Single precision, as the lighting reads it.
        s.cosSpread = e.lightType == WcsSpotLight
                          ? static_cast<float>(std::cos(double{e.spreadAngle}))
                          : 0.0f;
        s.spare = 0;
    }
};

struct DepthCueTraits {
    using Entry = ddDepthCueEntry;
    using Slot = ddDepthCueSlot;
    static constexpr Segment shape[] = {Fixed(0, 20), Colour(20)};
    static Entry& Stored(Slot& s) { return s.entry; }
    static int Check(const Entry& e) {
        // Any mode above 1 is refused; the planes and scalings must lie in 0 to 1, ends included,
        // and NaN fails.
        if (e.mode > 1) return BadValue;
        for (float v : {e.frontPlane, e.backPlane, e.frontScaling, e.backScaling})
            if (!Within(v, 0.0f, 1.0f)) return BadValue;
        return Success;
    }
    static void Store(Slot& s, const Entry& e) { s.entry = e; }
};

struct ColourApproxTraits {
    using Entry = ddColourApproxEntry;
    using Slot = ddColourApproxSlot;
    static constexpr Segment shape[] = {Fixed(0, 40)};
    static Entry& Stored(Slot& s) { return s.entry; }
    static int Check(const Entry& e) {
        // Checked in full because this kind has no realized form that could correct a value later.
        if (e.approxType < 1 || e.approxType > 2 || e.approxModel != 1 || e.dither > 1)
            return BadValue;
        return Success;
    }
    static void Store(Slot& s, const Entry& e) { s.entry = e; }
};

static_assert(offsetof(ddLightEntry, lightColour) == 44 &&
              offsetof(ddDepthCueEntry, depthCueColour) == 20);

// --- the static entries ---------------------------------------------------

struct Statics {
    // Filled by the init functions and read by the fill functions. Until a kind's init_pde has run
    // its member is all zero, so initialisation must come before the first slot is filled.
    ddLineBundleEntry line;
    ddMarkerBundleEntry marker;
    ddTextBundleEntry text;
    ddInteriorBundleEntry interior;
    ddEdgeBundleEntry edge;
    ddColourSpecifier colours[8];
    ddViewEntry view;
    ddLightEntry light;
    ddDepthCueEntry depthCue;
    ddColourApproxEntry colourApprox;
} statics;

// Links a bundle's traits to its member of statics. It has no general definition, so a new bundle
// kind needs a specialisation of its own.
template <typename Traits> typename Traits::Entry& StaticOf();
template <> ddLineBundleEntry& StaticOf<LineTraits>() {
    return statics.line;
}
template <> ddMarkerBundleEntry& StaticOf<MarkerTraits>() {
    return statics.marker;
}
template <> ddTextBundleEntry& StaticOf<TextTraits>() {
    return statics.text;
}
template <> ddInteriorBundleEntry& StaticOf<InteriorTraits>() {
    return statics.interior;
}
template <> ddEdgeBundleEntry& StaticOf<EdgeTraits>() {
    return statics.edge;
}

void InitColourPDE() {
    // The position in this list is the table index: 0 is black and 1 white, which is why
    // Indexed(1) in the other defaults means white under the predefined colours.
    const float rgb[8][3] = {{0, 0, 0}, {1, 1, 1}, {1, 0, 0}, {0, 1, 0},
                             {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}};
    for (int i = 0; i < 8; i++)
        statics.colours[i] = Rgb(rgb[i][0], rgb[i][1], rgb[i][2]);
}
void InitViewPDE() {
    ddViewEntry& v = statics.view;
    v = ddViewEntry{};
    v.clipFlags = 7;
    // The lower limits stay 0, so the view clips to the unit cube, which satisfies
    // ViewTraits::Check.
    for (int i = 3; i < 6; i++)
        v.clipLimits[i] = 1.0f;
    miMatIdent(v.orientation);
    miMatIdent(v.mapping);
}
void InitLightPDE() {
    statics.light = ddLightEntry{};
    // Type 1 is the ambient light, so the zero direction and position are never used.
    statics.light.lightType = 1;
    statics.light.lightColour = Rgb(1, 1, 1);
}
void InitDepthCuePDE() {
    ddDepthCueEntry& d = statics.depthCue;
    d = ddDepthCueEntry{};
    // The back plane and mode stay zero. The colour weight falls from 1 at depth 1 to 0.5 at depth
    // 0.
    d.frontPlane = 1.0f;
    d.frontScaling = 1.0f;
    d.backScaling = 0.5f;
    d.depthCueColour = Indexed(1);
}
void InitColourApproxPDE() {
    ddColourApproxEntry& c = statics.colourApprox;
    c = ddColourApproxEntry{};
    c.approxType = 1;
    c.approxModel = 1;
    // Six levels (0 to 5) per component with steps 1, 6 and 36 give distinct sums from 0 to 5 + 30
    // + 180 = 215; with base pixel 16 that is the range 16 to 231.
    c.max1 = c.max2 = c.max3 = 5;
    c.mult1 = 1;
    c.mult2 = 6;
    c.mult3 = 36;
    c.weight1 = c.weight2 = c.weight3 = 1.0f;
    c.basePixel = 16;
}
// Stands in for kinds whose fill functions do not read statics, so that init_pde is not null.
void InitNothing() {}

const ddColourSpecifier* ColourStatic(CARD16 i) {
    // Indices past the predefined eight get entry 1. Plain::fill_default counts on this when it
    // passes 0xffff.
    return &statics.colours[i < 8 ? i : 1];
}

// --- kinds built from a shape ------------------------------------------

template <typename Traits> struct Bundle {
    using Entry = typename Traits::Entry;
    using Slot = ddBundleSlot<Entry>;
    // Shared by checking and storing, so both apply the same rules. The entry is zeroed first, and
    // Check sees the values as received, before Realize alters anything.
    static int Read(const CARD8* in, std::size_t avail, Entry* e, std::size_t* used) {
        *e = Entry{};
        if (int err = ReadShape(Traits::shape, in, avail, reinterpret_cast<CARD8*>(e), used))
            return err;
        return Traits::Check(*e);
    }
    static void Store(ddLUTSlotHead* head, const Entry& e) {
        // Both forms are kept: set answers queries for the values as given, realized is what
        // drawing reads. Realize runs on the copy so that set stays exact.
        auto* s = reinterpret_cast<Slot*>(head);
        s->set = e;
        s->realized = e;
        Traits::Realize(s->realized);
    }
    // Parses into a throwaway entry; the useful results are the status and the protocol length,
    // which leads to the next entry.
    static int entry_check(const CARD8* in, std::size_t avail, std::size_t* used) {
        Entry e;
        return Read(in, avail, &e, used);
    }
    static constexpr std::size_t MinSize() { return ShapeMinSize(Traits::shape); }
    static int copy_pex_to_mi(ddLUT*, ddLUTSlotHead* head, const CARD8* in,
                              PexFontHandle* const**) {
        Entry e;
        std::size_t used = 0;
        // There is no length here, so SIZE_MAX switches the bound checks off in effect. The bytes
        // must have passed entry_check first. Parsing into a local leaves the slot unchanged when
        // an error is returned.
        if (int err = Read(in, SIZE_MAX, &e, &used)) return err;
        Store(head, e);
        return Success;
    }
    static std::size_t copy_mi_to_pex(const ddLUTSlotHead* head, CARD16 valueType, CARD8* out) {
        const auto* s = reinterpret_cast<const Slot*>(head);
        // Any value type other than the realized one yields the values as set.
        const Entry& e = valueType == PEXRealizedValue ? s->realized : s->set;
        return WriteShape(Traits::shape, reinterpret_cast<const CARD8*>(&e), out);
    }
    static std::size_t pex_size(const ddLUTSlotHead* head) {
        const auto* s = reinterpret_cast<const Slot*>(head);
        // Measuring the set form is enough for both, because no Realize function changes a colour
        // and so the two have equal length.
        return ShapeSize(Traits::shape, reinterpret_cast<const CARD8*>(&s->set));
    }
    // Must run before fill_default, which copies this static entry into slots.
    static void init_pde() { StaticOf<Traits>() = Traits::Default(); }
    static void fill_default(ddLUTSlotHead* head) { Store(head, StaticOf<Traits>()); }
    // The index is ignored, as every bundle kind has a single predefined entry.
    static void fill_predefined(ddLUTSlotHead* head, CARD16) { fill_default(head); }
};

// For kinds with one stored form. Traits gives the shape, the check and the storing; Static maps
// an index to a predefined entry and is a template argument, so each kind gets its own fill
// functions.
template <typename Traits, const typename Traits::Entry* (*Static)(CARD16)> struct Plain {
    using Entry = typename Traits::Entry;
    using Slot = typename Traits::Slot;
    static int Read(const CARD8* in, std::size_t avail, Entry* e, std::size_t* used) {
        *e = Entry{};
        if (int err = ReadShape(Traits::shape, in, avail, reinterpret_cast<CARD8*>(e), used))
            return err;
        return Traits::Check(*e);
    }
    static int entry_check(const CARD8* in, std::size_t avail, std::size_t* used) {
        Entry e;
        return Read(in, avail, &e, used);
    }
    static constexpr std::size_t MinSize() { return ShapeMinSize(Traits::shape); }
    static int copy_pex_to_mi(ddLUT*, ddLUTSlotHead* head, const CARD8* in,
                              PexFontHandle* const**) {
        Entry e;
        std::size_t used = 0;
        // As with the bundles, the length has to be checked by entry_check beforehand, and a
        // failure leaves the slot alone.
        if (int err = Read(in, SIZE_MAX, &e, &used)) return err;
        // Goes through Store instead of a plain copy because views and lights keep derived values
        // beside the entry.
        Traits::Store(*reinterpret_cast<Slot*>(head), e);
        return Success;
    }
    static std::size_t copy_mi_to_pex(const ddLUTSlotHead* head, CARD16, CARD8* out) {
        // The const_cast serves the signature of Stored, which takes a non-const slot; the slot is
        // only read.
        auto& s = *reinterpret_cast<Slot*>(const_cast<ddLUTSlotHead*>(head));
        return WriteShape(Traits::shape, reinterpret_cast<const CARD8*>(&Traits::Stored(s)), out);
    }
    static std::size_t pex_size(const ddLUTSlotHead* head) {
        auto& s = *reinterpret_cast<Slot*>(const_cast<ddLUTSlotHead*>(head));
        return ShapeSize(Traits::shape, reinterpret_cast<const CARD8*>(&Traits::Stored(s)));
    }
    static void fill_predefined(ddLUTSlotHead* head, CARD16 i) {
        // Also runs Store, so a default view has its composite matrix and a default light its
        // cosine.
        Traits::Store(*reinterpret_cast<Slot*>(head), *Static(i));
    }
    // The default entry is the one at the kind's default index.
    static void fill_default(ddLUTSlotHead* head) { fill_predefined(head, 0xffff); }
};

// This function and the three after it ignore the index: these kinds have one static entry for
// predefined and default use alike.
const ddViewEntry* ViewStatic(CARD16) {
    return &statics.view;
}
const ddLightEntry* LightStatic(CARD16) {
    return &statics.light;
}
const ddDepthCueEntry* DepthCueStatic(CARD16) {
    return &statics.depthCue;
}
const ddColourApproxEntry* ColourApproxStatic(CARD16) {
    return &statics.colourApprox;
}

using ColourKind = Plain<ColourTraits, ColourStatic>;
using ViewKind = Plain<ViewTraits, ViewStatic>;
using LightKind = Plain<LightTraits, LightStatic>;
using DepthCueKind = Plain<DepthCueTraits, DepthCueStatic>;
using ColourApproxKind = Plain<ColourApproxTraits, ColourApproxStatic>;

// --- text fonts ----------------------------------------------------------

struct TextFontKind {
    static int entry_check(const CARD8* in, std::size_t avail, std::size_t* used) {
        if (avail < 4) return BadLength;
        const auto count = LoadAt<CARD32>(in);
        // Bounds the count by the slot's font array before anything is stored.
        if (count > PEX_TEXT_FONTS) return BadValue;
        // Dividing the available bytes avoids a multiplication that could overflow: 12 bytes leave
        // (12 - 4) / 4 = 2 fonts, so a count of 3 gives BadLength.
        if ((avail - 4) / 4 < count) return BadLength;
        *used = 4 + 4 * std::size_t{count};
        return Success;
    }
    // remove is 0 to take a reference and 1 to drop one. It covers the whole array, including
    // places past count that hold the default font, so taking and dropping stay balanced.
    static void Refs(ddTextFontSlot* s, int remove) {
        for (PexFontHandle* font : s->fonts)
            if (font && upperHooks.updateFontRefs) upperHooks.updateFontRefs(font, remove);
    }
    static int copy_pex_to_mi(ddLUT*, ddLUTSlotHead* head, const CARD8* in,
                              PexFontHandle* const** fonts) {
        auto* s = reinterpret_cast<ddTextFontSlot*>(head);
        // Relies on entry_check having limited count to the array size.
        s->count = LoadAt<CARD32>(in);
        // Font handles come from the caller's list, not from the ids in the bytes. The cursor
        // moves on by count, so the next entry finds its own handles; places after count get the
        // default font and use up none.
        for (CARD32 i = 0; i < PEX_TEXT_FONTS; i++)
            s->fonts[i] = i < s->count ? *(*fonts)++ : defaultPEXFont;
        Refs(s, 0);
        return Success;
    }
    static std::size_t copy_mi_to_pex(const ddLUTSlotHead* head, CARD16, CARD8* out) {
        const auto* s = reinterpret_cast<const ddTextFontSlot*>(head);
        StoreAt<CARD32>(out, s->count);
        // An empty place is reported as id 0.
        for (CARD32 i = 0; i < s->count && i < PEX_TEXT_FONTS; i++)
            StoreAt<CARD32>(out + 4 + 4 * i, s->fonts[i] ? s->fonts[i]->id : 0);
        return 4 + 4 * std::size_t{s->count};
    }
    static std::size_t pex_size(const ddLUTSlotHead* head) {
        return 4 + 4 * std::size_t{reinterpret_cast<const ddTextFontSlot*>(head)->count};
    }
    static void fill_default(ddLUTSlotHead* head) {
        auto* s = reinterpret_cast<ddTextFontSlot*>(head);
        // Takes no references itself; hold does that for a filled or copied slot.
        s->count = 1;
        for (PexFontHandle*& font : s->fonts)
            font = defaultPEXFont;
    }
    static void fill_predefined(ddLUTSlotHead* head, CARD16) { fill_default(head); }
    static int hold(ddLUTSlotHead* head) {
        // A slot copied byte for byte names the same fonts, so each needs one more reference.
        Refs(reinterpret_cast<ddTextFontSlot*>(head), 0);
        return Success;
    }
    static void release(ddLUTSlotHead* head) { Refs(reinterpret_cast<ddTextFontSlot*>(head), 1); }
};

// --- patterns --------------------------------------------------------------

struct PatternKind {
    static int Header(const CARD8* in, std::size_t avail, std::size_t* bytes) {
        // The header is 8 bytes: type, width, height and padding. The colours follow without a
        // type of their own.
        if (avail < 8) return BadLength;
        const auto type = LoadAt<CARD16>(in);
        const auto numx = LoadAt<INT16>(in + 2), numy = LoadAt<INT16>(in + 4);
        if (type > PEXRgbFloatColour) return ColourTypeError();
        // Rejecting negative sizes first matters, because converting them to size_t below would
        // give huge numbers. A 2 x 2 RGB float pattern needs 4 x 12 = 48 bytes.
        if (numx < 0 || numy < 0) return BadValue;
        *bytes = std::size_t(numx) * std::size_t(numy) * ColourSpecSizes[type];
        return Success;
    }
    static int entry_check(const CARD8* in, std::size_t avail, std::size_t* used) {
        std::size_t bytes = 0;
        if (int err = Header(in, avail, &bytes)) return err;
        // Header has already ensured at least 8 bytes, so the subtraction cannot wrap.
        if (avail - 8 < bytes) return BadLength;
        *used = 8 + bytes;
        return Success;
    }
    static int copy_pex_to_mi(ddLUT*, ddLUTSlotHead* head, const CARD8* in,
                              PexFontHandle* const**) {
        auto* s = reinterpret_cast<ddPatternSlot*>(head);
        std::size_t bytes = 0;
        if (int err = Header(in, SIZE_MAX, &bytes)) return err;
        // The array grows but does not shrink, so a smaller pattern reuses it. The slot is written
        // after the allocation has succeeded; on BadAlloc the old pattern stays whole.
        if (bytes > s->capacity) {
            auto* grown = static_cast<CARD8*>(Xrealloc(s->colours, bytes));
            if (!grown) return BadAlloc;
            s->colours = grown;
            s->capacity = bytes;
        }
        s->colourType = LoadAt<INT16>(in);
        s->numx = LoadAt<INT16>(in + 2);
        s->numy = LoadAt<INT16>(in + 4);
        // An empty pattern may have no array at all, hence the test.
        if (bytes) std::memcpy(s->colours, in + 8, bytes);
        return Success;
    }
    // Works out the size from the stored fields; capacity may be larger after a bigger pattern was
    // replaced.
    static std::size_t Bytes(const ddPatternSlot* s) {
        return std::size_t(s->numx) * std::size_t(s->numy) *
               ColourSpecSizes[s->colourType == PEXRgbFloatColour ? 1 : 0];
    }
    static std::size_t copy_mi_to_pex(const ddLUTSlotHead* head, CARD16, CARD8* out) {
        const auto* s = reinterpret_cast<const ddPatternSlot*>(head);
        StoreAt<INT16>(out, s->colourType);
        StoreAt<INT16>(out + 2, s->numx);
        StoreAt<INT16>(out + 4, s->numy);
        StoreAt<CARD16>(out + 6, 0);
        // The size excludes the header, and an empty pattern is sent as the 8 header bytes alone.
        if (Bytes(s)) std::memcpy(out + 8, s->colours, Bytes(s));
        return 8 + Bytes(s);
    }
    static std::size_t pex_size(const ddLUTSlotHead* head) {
        return 8 + Bytes(reinterpret_cast<const ddPatternSlot*>(head));
    }
    static void fill_default(ddLUTSlotHead* head) {
        // Clears the pointer without freeing it, so a slot that owns an array has to be released
        // first.
        auto* s = reinterpret_cast<ddPatternSlot*>(head);
        s->colourType = 0;
        s->numx = s->numy = 0;
        s->colours = nullptr;
        s->capacity = 0;
    }
    static void fill_predefined(ddLUTSlotHead* head, CARD16) { fill_default(head); }
    // A copied slot gets a colour array of its own.
    static int hold(ddLUTSlotHead* head) {
        auto* s = reinterpret_cast<ddPatternSlot*>(head);
        // After a plain copy the slot still points at the source's array. The pointer is cleared
        // before allocating, so that even on BadAlloc release cannot free an array the source
        // still owns.
        const CARD8* from = s->colours;
        s->colours = nullptr;
        s->capacity = 0;
        if (!Bytes(s)) return Success;
        s->colours = static_cast<CARD8*>(Xalloc(Bytes(s)));
        if (!s->colours) return BadAlloc;
        std::memcpy(s->colours, from, Bytes(s));
        s->capacity = Bytes(s);
        return Success;
    }
    static void release(ddLUTSlotHead* head) {
        auto* s = reinterpret_cast<ddPatternSlot*>(head);
        Xfree(s->colours);
        // With no array and capacity 0, a later copy_pex_to_mi allocates afresh.
        s->colours = nullptr;
        s->capacity = 0;
    }
};

template <CARD16 Type> void InqInfo(CARD16 info[4]) {
    // Type is a template argument because the operation's signature has no room for one; it must
    // be a valid kind, as the result is not tested for null.
    const LutKind* kind = LutKindOf(Type);
    info[0] = kind->slots;
    info[1] = kind->numPredefined;
    info[2] = kind->predefMin;
    info[3] = kind->predefMax;
}

template <CARD16 Type, typename K> constexpr ddLUTOps OpsOf() {
    // Filled by position, so the order must match the members of ddLUTOps. The first group is
    // shared by the kinds; entry_check and the two copy functions come from K.
    return {GenericCreate,
            GenericCopy,
            GenericFree,
            InqInfo<Type>,
            InquireLUTPredEntries,
            GenericInqInd,
            GenericInqEntry,
            InquireLUTEntries,
            GenericSetEntries,
            GenericDelEntries,
            GenericInqEntryAddress,
            K::entry_check,
            K::copy_pex_to_mi,
            K::copy_mi_to_pex,
            GenericModCallBack};
}

template <CARD16 Type, typename K> constexpr LutKind BundleKind(CARD32 bit, int position) {
    // The five bundle kinds share these limits: 20 slots, index 0 forbidden, default index 1 and
    // one predefined entry at index 1. The two nulls are hold and release, since a bundle slot
    // owns nothing.
    return {Type,
            20,
            true,
            1,
            1,
            1,
            1,
            sizeof(typename K::Slot),
            K::MinSize(),
            bit,
            position,
            K::init_pde,
            K::fill_default,
            K::fill_predefined,
            K::pex_size,
            nullptr,
            nullptr,
            OpsOf<Type, K>()};
}

// Must stay in order of table type, because LutKindOf uses type - 1 as the index. The values are
// positional after LutKind's members. Just patterns and text fonts supply hold and release, as
// their slots refer to things outside themselves.
const LutKind kinds[PEX_LUT_TYPES] = {
    BundleKind<PEXLineBundleLUT, Bundle<LineTraits>>(0x4, 3),
    BundleKind<PEXMarkerBundleLUT, Bundle<MarkerTraits>>(0x1, 1),
    BundleKind<PEXTextBundleLUT, Bundle<TextTraits>>(0x2, 2),
    BundleKind<PEXInteriorBundleLUT, Bundle<InteriorTraits>>(0x8, 4),
    BundleKind<PEXEdgeBundleLUT, Bundle<EdgeTraits>>(0x10, 5),
    {PEXPatternLUT, 0, true, 1, 0, 0, 0, sizeof(ddPatternSlot), 8, 0x400, 7, InitNothing,
     PatternKind::fill_default, PatternKind::fill_predefined, PatternKind::pex_size,
     PatternKind::hold, PatternKind::release, OpsOf<PEXPatternLUT, PatternKind>()},
    {PEXTextFontLUT, 2, true, 1, 1, 1, 1, sizeof(ddTextFontSlot), 4, 0x800, -1, InitNothing,
     TextFontKind::fill_default, TextFontKind::fill_predefined, TextFontKind::pex_size,
     TextFontKind::hold, TextFontKind::release, OpsOf<PEXTextFontLUT, TextFontKind>()},
    {PEXColourLUT, 256, false, 1, 8, 0, 7, sizeof(ddColourSlot), ColourKind::MinSize(), 0x40, 6,
     InitColourPDE, ColourKind::fill_default, ColourKind::fill_predefined, ColourKind::pex_size,
     nullptr, nullptr, OpsOf<PEXColourLUT, ColourKind>()},
    {PEXViewLUT, 6, false, 0, 1, 0, 0, sizeof(ddViewSlot), ViewKind::MinSize(), 0x20, 0,
     InitViewPDE, ViewKind::fill_default, ViewKind::fill_predefined, ViewKind::pex_size, nullptr,
     nullptr, OpsOf<PEXViewLUT, ViewKind>()},
    {PEXLightLUT, 16, true, 1, 1, 1, 1, sizeof(ddLightSlot), LightKind::MinSize(), 0x100, 18,
     InitLightPDE, LightKind::fill_default, LightKind::fill_predefined, LightKind::pex_size,
     nullptr, nullptr, OpsOf<PEXLightLUT, LightKind>()},
    {PEXDepthCueLUT, 6, false, 0, 1, 0, 0, sizeof(ddDepthCueSlot), DepthCueKind::MinSize(), 0x80,
     19, InitDepthCuePDE, DepthCueKind::fill_default, DepthCueKind::fill_predefined,
     DepthCueKind::pex_size, nullptr, nullptr, OpsOf<PEXDepthCueLUT, DepthCueKind>()},
    {PEXColourApproxLUT, 6, false, 0, 0, 0, 0, sizeof(ddColourApproxSlot),
     ColourApproxKind::MinSize(), 0x200, 20, InitColourApproxPDE, ColourApproxKind::fill_default,
     ColourApproxKind::fill_predefined, ColourApproxKind::pex_size, nullptr, nullptr,
     OpsOf<PEXColourApproxLUT, ColourApproxKind>()},
};

} // namespace

const LutKind* LutKindOf(CARD16 type) {
    // Type 1 gives the first element and PEX_LUT_TYPES the last; 0 and anything above give null,
    // which callers with an unchecked type have to test.
    return type >= 1 && type <= PEX_LUT_TYPES ? &kinds[type - 1] : nullptr;
}

} // namespace pexdd
