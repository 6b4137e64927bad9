// The incoming and outgoing output-command converters and their walk. Each
// converter stays inside its command's length and says when the contents
// do not fit.
#include "pex/protocol/pexoc.h"

#include <initializer_list>

#include "pex/protocol/pexfields.h"
#include "pex/protocol/pexvalues.h"

using namespace pexfield;

namespace {

// The command's end by its length field (server order), nullptr when the
// length is 0 or runs past end.
CARD8* OcEnd(CARD8* oc, const CARD8* end) {
    // The four header bytes must be there before the length at byte 2 may be read.
    if (!Fits(oc, end, 4)) return nullptr;
    // The length counts 4-byte units, header included: a 3 means 12 bytes. The end found here is
    // therefore a multiple of 4 from the start, which NameSet relies on.
    const std::uint64_t bytes = std::uint64_t{Load16(oc + 2)} * 4;
    // A length of 0 would give back oc itself, and a walk stepping by this result would stay on
    // the same command.
    if (bytes == 0 || !Fits(oc, end, bytes)) return nullptr;
    return oc + bytes;
}

// The width and sort of a fixed field. C32 and F both take 4 bytes, but floats go through Floats
// instead of a plain 32-bit conversion.
enum class Kind : CARD8 { C16, C32, F };

// A run of like items in a command: `at` is the byte offset from the command's start, header
// included, and `count` the number of items lying next to each other.
struct Field {
    Kind kind;
    CARD8 at;
    CARD8 count = 1;
};

// A command of fixed fields; the last must lie inside the length.
CARD8* Fixed(const PexSwapProcs* swap, CARD8* oc, const CARD8* end,
             std::initializer_list<Field> fields) {
    CARD8* e = OcEnd(oc, end);
    if (!e) return nullptr;
    // Starts at 4 so that a command without listed fields still needs its header. With {C16, 4}
    // and {F, 8, 16} the tops are 6 and 8 + 16 * 4 = 72, so the command must be at least 72 bytes,
    // a length of 18.
    std::uint64_t need = 4;
    for (const Field& f : fields) {
        const std::uint64_t top = f.at + std::uint64_t{f.count} * (f.kind == Kind::C16 ? 2 : 4);
        if (top > need) need = top;
    }
    // Tested against the command's own end e, not the buffer's, and before the first field is
    // touched, so a command that is too short is refused with its contents unchanged.
    if (!Fits(oc, e, need)) return nullptr;
    for (const Field& f : fields) {
        CARD8* p = oc + f.at;
        switch (f.kind) {
        case Kind::C16:
            for (int i = 0; i < f.count; i++)
                C16(swap, p + 2 * i);
            break;
        case Kind::C32:
            for (int i = 0; i < f.count; i++)
                C32(swap, p + 4 * i);
            break;
        case Kind::F:
            Floats(swap, p, f.count);
            break;
        }
    }
    return e;
}

// Steering fields: incoming, converted and then read; outgoing, read now and
// converted by Done once what they steer is converted.
template <bool In> CARD16 Read16(const PexSwapProcs* swap, CARD8* p) {
    // Incoming, the bytes are in the client's order until this conversion, so a value loaded
    // before it would be wrong. Outgoing, they are still in server order and can be loaded
    // directly.
    if constexpr (In) C16(swap, p);
    return Load16(p);
}

template <bool In> CARD32 Read32(const PexSwapProcs* swap, CARD8* p) {
    if constexpr (In) C32(swap, p);
    return Load32(p);
}

// The second half of Read16. A field that was read but not passed here would leave in server order
// on the outgoing way; passed twice, it would be converted twice. Incoming, it compiles to
// nothing.
template <bool In> void Done16(const PexSwapProcs* swap, CARD8* p) {
    if constexpr (!In) C16(swap, p);
}

template <bool In> void Done32(const PexSwapProcs* swap, CARD8* p) {
    if constexpr (!In) C32(swap, p);
}

// Picks the direction at compile time, so that a command's converter can be written once for both
// ways. The result is the address behind the facet, or nullptr when it does not fit.
template <bool In>
CARD8* Facet(const PexSwapProcs* swap, CARD8* p, const CARD8* end, CARD16 fm, CARD16 vm, int ct) {
    return In ? cSwapFacet(swap, p, end, fm, vm, ct) : uSwapFacet(swap, p, end, fm, vm, ct);
}

template <bool In> CARD8* Mono(const PexSwapProcs* swap, CARD8* p, const CARD8* end, CARD32 n) {
    return In ? cSwapMonoEncoding(swap, p, end, n) : uSwapMonoEncoding(swap, p, end, n);
}

// Colours or vertex data without a size keep the rest of their command as
// it is, its steering fields converted: the command's procedure refuses it
// as it refuses a native client's, and it goes back as it came.
bool Sized(CARD16 facetMask, CARD16 vertexMask, int colourType) {
    // A negative size marks a colour type that cannot be measured. Commands without facet data
    // pass 0 as their facet mask, as PolylineSet does.
    return PexOptDataSize(facetMask, colourType) >= 0 &&
           PexOptDataSize(vertexMask, colourType) >= 0;
}

// A colour specifier at p inside the command ending at e; false when it
// does not fit.
template <bool In> bool Spec(const PexSwapProcs* swap, CARD8* p, const CARD8* e) {
    // The specifier opens with four bytes, of which the first two are the type; the colour itself
    // starts at p + 4.
    if (!Fits(p, e, 4)) return false;
    const int type = Read16<In>(swap, p);
    // A type of size 0 has no colour that could be converted, so it is let through with its type
    // field alone converted. A known type whose colour runs past e fails the command.
    if (PexColourSize(type) != 0 && !SwapColour(swap, p + 4, e, type)) return false;
    Done16<In>(swap, p);
    return true;
}

template <bool In> CARD8* ColourSpec(const PexSwapProcs* swap, CARD8* oc, const CARD8* end) {
    // The specifier follows the header directly, so the whole command is checked by its length and
    // by Spec.
    CARD8* e = OcEnd(oc, end);
    return e && Spec<In>(swap, oc + 4, e) ? e : nullptr;
}

template <bool In> CARD8* ReflAttr(const PexSwapProcs* swap, CARD8* oc, const CARD8* end) {
    CARD8* e = OcEnd(oc, end);
    // 28 bytes are the header (4), five floats (20) and the first four bytes of the colour
    // specifier at 24. Spec then checks the colour behind them by its type.
    if (!e || !Fits(oc, e, 28)) return nullptr;
    Floats(swap, oc + 4, 5);
    return Spec<In>(swap, oc + 24, e) ? e : nullptr;
}

// Size is the bytes of one entry: 24 for six floats, 16 for four. Two entries of 24 need 48 bytes
// behind the first 8 and are converted as 12 floats.
template <bool In, int Size>
CARD8* ClipVolume(const PexSwapProcs* swap, CARD8* oc, const CARD8* end) {
    CARD8* e = OcEnd(oc, end);
    if (!e || !Fits(oc, e, 8)) return nullptr;
    // This field decides nothing about the layout, so it is converted at once in both directions;
    // the count at 6 does, and goes through Read16 and Done16.
    C16(swap, oc + 4);
    const CARD32 n = Read16<In>(swap, oc + 6);
    const std::uint64_t bytes = std::uint64_t{n} * Size;
    if (!Fits(oc + 8, e, bytes)) return nullptr;
    Floats(swap, oc + 8, bytes / 4);
    Done16<In>(swap, oc + 6);
    return e;
}

template <bool In> CARD8* LightState(const PexSwapProcs* swap, CARD8* oc, const CARD8* end) {
    CARD8* e = OcEnd(oc, end);
    if (!e || !Fits(oc, e, 8)) return nullptr;
    const std::uint64_t on = Read16<In>(swap, oc + 4);
    const std::uint64_t off = Read16<In>(swap, oc + 6);
    // The second list starts on a 4-byte boundary, so an odd first list is followed by two bytes
    // of padding. With on = 3 it starts at 8 + 6 + 2 = 16, with on = 2 at 8 + 4 = 12.
    const std::uint64_t offAt = 8 + on * 2 + (on & 1) * 2;
    // The second list ends last, so this one test covers both lists and the padding between them.
    if (!Fits(oc, e, offAt + off * 2)) return nullptr;
    for (std::uint64_t i = 0; i < on; i++)
        C16(swap, oc + 8 + 2 * i);
    for (std::uint64_t i = 0; i < off; i++)
        C16(swap, oc + offAt + 2 * i);
    Done16<In>(swap, oc + 4);
    Done16<In>(swap, oc + 6);
    return e;
}

template <bool In> CARD8* ParaSurf(const PexSwapProcs* swap, CARD8* oc, const CARD8* end) {
    CARD8* e = OcEnd(oc, end);
    if (!e || !Fits(oc, e, 8)) return nullptr;
    C16(swap, oc + 6);
    const CARD16 type = Read16<In>(swap, oc + 4);
    // The type decides what lies behind byte 8. Type 3 has three 16-bit fields; types 4 and 5 have
    // six floats, a count and that many more floats. For other types the bytes from 8 on stay as
    // they are and the command is still accepted.
    if (type == 3) {
        if (!Fits(oc, e, 16)) return nullptr;
        for (int at : {8, 12, 14})
            C16(swap, oc + at);
    } else if (type == 4 || type == 5) {
        if (!Fits(oc, e, 36)) return nullptr;
        Floats(swap, oc + 8, 6);
        // The count sits at 32, right behind the six floats from 8, and its floats start at 36.
        // With n = 2 the command needs 36 + 8 = 44 bytes.
        const std::uint64_t n = Read16<In>(swap, oc + 32);
        if (!Fits(oc + 36, e, n * 4)) return nullptr;
        Floats(swap, oc + 36, n);
        Done16<In>(swap, oc + 32);
    }
    Done16<In>(swap, oc + 4);
    return e;
}

CARD8* NameSet(const PexSwapProcs* swap, CARD8* oc, const CARD8* end) {
    CARD8* e = OcEnd(oc, end);
    if (!e) return nullptr;
    // The length is the only count: a command of 4 units holds three names. One of a single unit
    // is an empty list and converts nothing.
    for (CARD8* p = oc + 4; p < e; p += 4)
        C32(swap, p);
    return e;
}

// Points filling the command from `at`, `floats` to a point.
CARD8* Points(const PexSwapProcs* swap, CARD8* oc, const CARD8* end, int at, int floats,
              bool shape) {
    CARD8* e = OcEnd(oc, end);
    if (!e || !Fits(oc, e, static_cast<std::uint64_t>(at))) return nullptr;
    // Fill areas carry a 16-bit field at 4 and start their points at 8; markers and polylines
    // start them at 4 and have no such field.
    if (shape) C16(swap, oc + 4);
    const std::uint64_t bytes = static_cast<std::uint64_t>(e - oc - at);
    const std::uint64_t size = static_cast<std::uint64_t>(floats) * 4;
    // Only whole points are converted. A 32-byte command with 3-float points from 4 has 28 bytes
    // left, which is 28 / 12 = 2 points or 6 floats, and its last 4 bytes stay as they are.
    Floats(swap, oc + at, bytes / size * floats);
    return e;
}

// The floats run from byte 4 up to the count: 9 of them put it at 40, 6 at 28, 4 at 20 and 2 at
// 12. Callers must keep the two numbers in step, since countAt is not derived from floats.
template <bool In>
CARD8* TextOc(const PexSwapProcs* swap, CARD8* oc, const CARD8* end, int floats, int countAt) {
    CARD8* e = OcEnd(oc, end);
    // The count takes two bytes and two more follow it before the first encoding.
    const int from = countAt + 4;
    if (!e || !Fits(oc, e, static_cast<std::uint64_t>(from))) return nullptr;
    Floats(swap, oc + 4, static_cast<std::uint64_t>(floats));
    const CARD32 n = Read16<In>(swap, oc + countAt);
    // Mono gets n as a value already read in server order, so the field itself can wait for Done16
    // until the encodings are through.
    if (!Mono<In>(swap, oc + from, e, n)) return nullptr;
    Done16<In>(swap, oc + countAt);
    return e;
}

// `lists` lists from p, each a CARD32 count and what `each` converts of
// that many items; the address behind the last, nullptr when one does not fit.
template <bool In, class Each>
CARD8* CountedLists(const PexSwapProcs* swap, CARD8* p, const CARD8* e, CARD32 lists, Each each) {
    // The number of lists comes from the client and is not tested by itself. Each list needs at
    // least its 4-byte count inside the command, so a number that is far too large ends at the
    // Fits test.
    for (CARD32 i = 0; i < lists; i++) {
        if (!Fits(p, e, 4)) return nullptr;
        // The count is read as an argument, so on the incoming way it is converted before `each`
        // runs. On the outgoing way it must stay in server order until then, which is why Done32
        // follows.
        CARD8* behind = each(p + 4, Read32<In>(swap, p));
        if (!behind) return nullptr;
        Done32<In>(swap, p);
        p = behind;
    }
    return p;
}

template <bool In> CARD8* PolylineSet(const PexSwapProcs* swap, CARD8* oc, const CARD8* end) {
    CARD8* e = OcEnd(oc, end);
    if (!e || !Fits(oc, e, 12)) return nullptr;
    // The colour type and the vertex mask together fix the size of one vertex, and the word at 8
    // says how many lists follow.
    const int ct = Read16<In>(swap, oc + 4);
    const CARD16 vm = Read16<In>(swap, oc + 6);
    const CARD32 lists = Read32<In>(swap, oc + 8);
    auto vertices = [&](CARD8* at, CARD32 n) { return SwapVertices(swap, at, e, n, vm, ct); };
    // When the vertices cannot be sized the lists are skipped, not refused, and the three fields
    // below are still converted.
    if (Sized(0, vm, ct) && !CountedLists<In>(swap, oc + 12, e, lists, vertices)) return nullptr;
    Done16<In>(swap, oc + 4);
    Done16<In>(swap, oc + 6);
    Done32<In>(swap, oc + 8);
    return e;
}

template <bool In> CARD8* NurbCurve(const PexSwapProcs* swap, CARD8* oc, const CARD8* end) {
    CARD8* e = OcEnd(oc, end);
    if (!e || !Fits(oc, e, 24)) return nullptr;
    C16(swap, oc + 4);
    const CARD16 type = Read16<In>(swap, oc + 6);
    Floats(swap, oc + 8, 2);
    const std::uint64_t knots = Read32<In>(swap, oc + 16);
    const std::uint64_t points = Read32<In>(swap, oc + 20);
    // Points have four floats for type 0 and three for other types. With 8 knots and 4 points of
    // type 0 that is 8 + 16 = 24 floats, 96 bytes from 24. Both counts are full 32-bit values, so
    // the sum and the byte size are worked out in 64 bits to keep them from wrapping.
    const std::uint64_t floats = knots + points * (type == 0 ? 4 : 3);
    if (!Fits(oc + 24, e, floats * 4)) return nullptr;
    Floats(swap, oc + 24, floats);
    Done16<In>(swap, oc + 6);
    Done32<In>(swap, oc + 16);
    Done32<In>(swap, oc + 20);
    return e;
}

template <bool In> CARD8* ExtFillArea(const PexSwapProcs* swap, CARD8* oc, const CARD8* end) {
    CARD8* e = OcEnd(oc, end);
    if (!e || !Fits(oc, e, 16)) return nullptr;
    C16(swap, oc + 4);
    const int ct = Read16<In>(swap, oc + 8);
    const CARD16 fm = Read16<In>(swap, oc + 10);
    const CARD16 vm = Read16<In>(swap, oc + 12);
    // The facet checks its own extent against e, since the length of its vertex list is not among
    // the fields read here.
    if (Sized(fm, vm, ct) && !Facet<In>(swap, oc + 16, e, fm, vm, ct)) return nullptr;
    // Done last, whether or not the facet could be sized, so that the fields leave in the client's
    // order in both cases.
    for (int at : {8, 10, 12})
        Done16<In>(swap, oc + at);
    return e;
}

// Floats_ is the floats of one point, 3 or 2. Two lists of 3 and 4 points with two floats each
// take 12 + (4 + 24) + (4 + 32) = 76 bytes.
template <bool In, int Floats_>
CARD8* FillAreaSet(const PexSwapProcs* swap, CARD8* oc, const CARD8* end) {
    CARD8* e = OcEnd(oc, end);
    if (!e || !Fits(oc, e, 12)) return nullptr;
    C16(swap, oc + 4);
    const CARD32 lists = Read32<In>(swap, oc + 8);
    // Each list's count has been read by CountedLists, so `at` is the first point behind it.
    auto coords = [&](CARD8* at, CARD32 n) {
        return Floats_ == 3 ? SwapCoord3DList(swap, at, e, n) : SwapCoord2DList(swap, at, e, n);
    };
    if (!CountedLists<In>(swap, oc + 12, e, lists, coords)) return nullptr;
    Done32<In>(swap, oc + 8);
    return e;
}

template <bool In> CARD8* ExtFillAreaSet(const PexSwapProcs* swap, CARD8* oc, const CARD8* end) {
    CARD8* e = OcEnd(oc, end);
    if (!e || !Fits(oc, e, 20)) return nullptr;
    C16(swap, oc + 4);
    const int ct = Read16<In>(swap, oc + 8);
    const CARD16 fm = Read16<In>(swap, oc + 10);
    const CARD16 vm = Read16<In>(swap, oc + 12);
    const CARD32 lists = Read32<In>(swap, oc + 16);
    if (Sized(fm, vm, ct)) {
        // One set of optional facet data stands ahead of the lists and serves the whole command,
        // unlike the strip and the mesh, which have one for each facet. The lists start where it
        // ends.
        CARD8* p = SwapOptData(swap, oc + 20, e, fm, ct);
        auto vertices = [&](CARD8* at, CARD32 n) { return SwapVertices(swap, at, e, n, vm, ct); };
        if (!p || !CountedLists<In>(swap, p, e, lists, vertices)) return nullptr;
    }
    for (int at : {8, 10, 12})
        Done16<In>(swap, oc + at);
    Done32<In>(swap, oc + 16);
    return e;
}

template <bool In> CARD8* TriangleStrip(const PexSwapProcs* swap, CARD8* oc, const CARD8* end) {
    CARD8* e = OcEnd(oc, end);
    if (!e || !Fits(oc, e, 16)) return nullptr;
    const int ct = Read16<In>(swap, oc + 4);
    const CARD16 fm = Read16<In>(swap, oc + 6);
    const CARD16 vm = Read16<In>(swap, oc + 8);
    const std::uint64_t n = Read32<In>(swap, oc + 12);
    if (Sized(fm, vm, ct)) {
        // A strip of n vertices has n - 2 facets, so 5 vertices bring 3 sets of facet data. Below
        // 3 the number is set to 0, because the unsigned subtraction would wrap to a huge one.
        CARD8* p = SwapOptDataList(swap, oc + 16, e, n >= 3 ? n - 2 : 0, fm, ct);
        // The vertices follow the facet data directly, so p must be the address the facet step
        // returned.
        if (!p || !SwapVertices(swap, p, e, n, vm, ct)) return nullptr;
    }
    for (int at : {4, 6, 8})
        Done16<In>(swap, oc + at);
    Done32<In>(swap, oc + 12);
    return e;
}

template <bool In> CARD8* QuadMesh(const PexSwapProcs* swap, CARD8* oc, const CARD8* end) {
    CARD8* e = OcEnd(oc, end);
    if (!e || !Fits(oc, e, 16)) return nullptr;
    const int ct = Read16<In>(swap, oc + 4);
    const std::uint64_t m = Read16<In>(swap, oc + 6);
    const std::uint64_t n = Read16<In>(swap, oc + 8);
    const CARD16 fm = Read16<In>(swap, oc + 10);
    const CARD16 vm = Read16<In>(swap, oc + 12);
    if (Sized(fm, vm, ct)) {
        // A mesh of m by n vertices has (m - 1) * (n - 1) facets: 3 by 4 gives 6 facets and 12
        // vertices. With fewer than 2 either way there are none, and the test also keeps m - 1 and
        // n - 1 from wrapping at 0.
        const std::uint64_t facets = m >= 2 && n >= 2 ? (m - 1) * (n - 1) : 0;
        CARD8* p = SwapOptDataList(swap, oc + 16, e, facets, fm, ct);
        // Both factors are 16-bit fields held in 64 bits, so m * n cannot overflow.
        if (!p || !SwapVertices(swap, p, e, m * n, vm, ct)) return nullptr;
    }
    for (int at : {4, 6, 8, 10, 12})
        Done16<In>(swap, oc + at);
    return e;
}

// A set of fill-area sets' facet data, vertices, edge flags and
// connectivity from p; false when they do not fit.
template <bool In>
bool SofasLists(const PexSwapProcs* swap, CARD8* p, const CARD8* e, int ct, CARD16 fm, CARD16 vm,
                std::uint64_t edgeAttr, CARD32 facets, CARD32 vertices, std::uint64_t edges) {
    // The four parts lie one behind the other without offsets in the command, so each step needs
    // the address the one before it returned.
    p = SwapOptDataList(swap, p, e, facets, fm, ct);
    if (p) p = SwapVertices(swap, p, e, vertices, vm, ct);
    if (!p) return false;
    // Edge flags are single bytes and need no conversion, but they must be stepped over. Their
    // size is rounded up to a multiple of 4: 5 edges with edgeAttr 1 take 8 bytes, and edgeAttr 0
    // takes none.
    const std::uint64_t edgeBytes = (edges * edgeAttr + 3) & ~std::uint64_t{3};
    if (!Fits(p, e, edgeBytes)) return false;
    p += edgeBytes;
    // The connectivity is 16-bit values without padding: for each facet a contour count, then for
    // each contour an index count and its indices. A facet with one contour of 4 indices takes 2 +
    // 2 + 8 = 12 bytes.
    for (CARD32 f = 0; f < facets; f++) {
        if (!Fits(p, e, 2)) return false;
        // Keeps the place of the contour count, because p has moved past all the contours by the
        // time Done16 converts it.
        CARD8* contours = p;
        const CARD32 nc = Read16<In>(swap, contours);
        p += 2;
        for (CARD32 c = 0; c < nc; c++) {
            if (!Fits(p, e, 2)) return false;
            const std::uint64_t ni = Read16<In>(swap, p);
            // The whole index run is checked before its first index is converted; p itself moves
            // on only after the count has been dealt with.
            if (!Fits(p + 2, e, ni * 2)) return false;
            for (std::uint64_t i = 0; i < ni; i++)
                C16(swap, p + 2 + 2 * i);
            Done16<In>(swap, p);
            p += 2 + ni * 2;
        }
        Done16<In>(swap, contours);
    }
    return true;
}

template <bool In> CARD8* Sofas(const PexSwapProcs* swap, CARD8* oc, const CARD8* end) {
    CARD8* e = OcEnd(oc, end);
    if (!e || !Fits(oc, e, 24)) return nullptr;
    C16(swap, oc + 4);
    const int ct = Read16<In>(swap, oc + 6);
    const CARD16 fm = Read16<In>(swap, oc + 8);
    const CARD16 vm = Read16<In>(swap, oc + 10);
    const std::uint64_t edgeAttr = Read16<In>(swap, oc + 12);
    const CARD32 facets = Read16<In>(swap, oc + 16);
    const CARD32 vertices = Read16<In>(swap, oc + 18);
    const std::uint64_t edges = Read16<In>(swap, oc + 20);
    // This field steers nothing and its value is dropped. The read is there for its conversion on
    // the incoming way, matching the Done16 below that converts it on the outgoing way.
    Read16<In>(swap, oc + 22);
    if (Sized(fm, vm, ct) &&
        !SofasLists<In>(swap, oc + 24, e, ct, fm, vm, edgeAttr, facets, vertices, edges))
        return nullptr;
    // Must name the same offsets as the Read16 calls above; one missing here would go out in
    // server order.
    for (int at : {6, 8, 10, 12, 16, 18, 20, 22})
        Done16<In>(swap, oc + at);
    return e;
}

template <bool In> CARD8* NurbSurface(const PexSwapProcs* swap, CARD8* oc, const CARD8* end) {
    CARD8* e = OcEnd(oc, end);
    if (!e || !Fits(oc, e, 28)) return nullptr;
    const CARD16 type = Read16<In>(swap, oc + 4);
    C16(swap, oc + 6);
    C16(swap, oc + 8);
    const std::uint64_t uKnots = Read32<In>(swap, oc + 12);
    const std::uint64_t vKnots = Read32<In>(swap, oc + 16);
    const std::uint64_t m = Read16<In>(swap, oc + 20);
    const std::uint64_t n = Read16<In>(swap, oc + 22);
    const CARD32 loops = Read32<In>(swap, oc + 24);
    // Both knot lists and the m by n points form one run of floats. With 6 and 6 knots and 3 by 3
    // points of type 0 that is 12 + 36 = 48 floats or 192 bytes, so the trim loops start at 28 +
    // 192 = 220.
    const std::uint64_t floats = uKnots + vKnots + m * n * (type == 0 ? 4 : 3);
    if (!Fits(oc + 28, e, floats * 4)) return nullptr;
    Floats(swap, oc + 28, floats);
    CARD8* p = oc + 28 + floats * 4;
    // Loops differ in length, so each is found only by walking the one before it. Each takes at
    // least its 4-byte curve count, so a loop count that is too large ends at the Fits test.
    for (CARD32 l = 0; l < loops; l++) {
        if (!Fits(p, e, 4)) return nullptr;
        CARD8* loop = p;
        const CARD32 curves = Read32<In>(swap, loop);
        p += 4;
        for (CARD32 c = 0; c < curves; c++) {
            // 28 bytes reach just past the last of the three fields converted here, the one at 24.
            if (!Fits(p, e, 28)) return nullptr;
            // SwapTrimCurve must find the fields at 4, 20 and 24 in server order. So they are
            // converted before the call on the incoming way and after it on the outgoing way.
            if constexpr (In) {
                C16(swap, p + 4);
                C32(swap, p + 20);
                C32(swap, p + 24);
            }
            CARD8* behind = SwapTrimCurve(swap, p, e);
            if (!behind) return nullptr;
            if constexpr (!In) {
                C16(swap, p + 4);
                C32(swap, p + 20);
                C32(swap, p + 24);
            }
            p = behind;
        }
        // loop still points at the curve count, while p is already behind the loop's last curve.
        Done32<In>(swap, loop);
    }
    Done16<In>(swap, oc + 4);
    for (int at : {12, 16, 24})
        Done32<In>(swap, oc + at);
    Done16<In>(swap, oc + 20);
    Done16<In>(swap, oc + 22);
    return e;
}

// Colours or 16-bit indices, dx by dy of them from `at`.
template <bool In>
CARD8* Cells(const PexSwapProcs* swap, CARD8* oc, const CARD8* end, int floatsAt, int floats,
             int dxAt, bool typed) {
    CARD8* e = OcEnd(oc, end);
    // The two 32-bit dimensions take 8 bytes from dxAt, and the cells start right behind them.
    const int at = dxAt + 8;
    if (!e || !Fits(oc, e, static_cast<std::uint64_t>(at))) return nullptr;
    // Only the typed command has a colour type at byte 4. In the others the floats start there, so
    // those bytes must not be read as a type, and a fixed one stands in.
    const int ct = typed ? Read16<In>(swap, oc + 4) : int{PEXIndexedColour};
    Floats(swap, oc + floatsAt, static_cast<std::uint64_t>(floats));
    const std::uint64_t dx = Read32<In>(swap, oc + dxAt);
    const std::uint64_t dy = Read32<In>(swap, oc + dxAt + 4);
    // The product of two 32-bit values fits in 64 bits, but a further multiplication by the cell
    // size might not.
    const std::uint64_t cells = dx * dy;
    const int size = typed ? PexColourSize(ct) : 2;
    CARD8* p = oc + at;
    // Colours of a type without a size stay as they are.
    if (size != 0) {
        // Divides the room instead of multiplying the cells, so that no huge dimensions can wrap
        // to a small size. With 24 bytes left and 12 bytes a cell, 2 cells pass and 3 are refused.
        if (cells > Room(p, e) / static_cast<std::uint64_t>(size)) return nullptr;
        if (!typed) {
            for (std::uint64_t i = 0; i < cells; i++)
                C16(swap, p + 2 * i);
        } else if (ct >= PEXRgbFloatColour && ct <= PEXHlsFloatColour) {
            // A cell of these types is three floats, so the whole block is one run of floats.
            Floats(swap, p, cells * 3);
        } else {
            // Other types are converted cell by cell at steps of their size. The room test above
            // has already covered all the cells, so the single results are not looked at.
            for (std::uint64_t i = 0; i < cells; i++)
                SwapColour(swap, p + i * static_cast<std::uint64_t>(size), e, ct);
        }
    }
    // The untyped command did no Read16 at 4, so converting here would damage its first float.
    if (typed) Done16<In>(swap, oc + 4);
    Done32<In>(swap, oc + dxAt);
    Done32<In>(swap, oc + dxAt + 4);
    return e;
}

template <bool In, int Floats_> CARD8* Gdp(const PexSwapProcs* swap, CARD8* oc, const CARD8* end) {
    CARD8* e = OcEnd(oc, end);
    if (!e || !Fits(oc, e, 16)) return nullptr;
    C32(swap, oc + 4);
    const std::uint64_t n = Read32<In>(swap, oc + 8);
    C32(swap, oc + 12);
    // With three floats to a point, 2 points take 24 bytes from 16. What follows the points is
    // left as it is, and only the command's own length bounds it.
    if (!Fits(oc + 16, e, n * Floats_ * 4)) return nullptr;
    Floats(swap, oc + 16, n * Floats_);
    Done32<In>(swap, oc + 8);
    return e;
}

} // namespace

// Attribute commands: one converter serves both tables.

#define PEX_FIXED_OC(name, ...)                                                                    \
    CARD8* name(const PexSwapProcs* swap, CARD8* oc, const CARD8* end) {                           \
        return Fixed(swap, oc, end, {__VA_ARGS__});                                                \
    }

// An empty field list checks the length alone and converts nothing. Otherwise each entry gives
// kind, byte offset and, when it is not 1, the number of items. None of these fields steers the
// layout, which is why one function can serve both directions.
PEX_FIXED_OC(SwapPEXOCUnused)
PEX_FIXED_OC(SwapPEXSurfaceEdgeFlag)
PEX_FIXED_OC(SwapPEXModelClip)
PEX_FIXED_OC(SwapPEXRestoreModelClip)
PEX_FIXED_OC(SwapPEXMarkerType, {Kind::C16, 4})
PEX_FIXED_OC(SwapPEXMarkerScale, {Kind::F, 4})
PEX_FIXED_OC(SwapPEXMarkerColourIndex, {Kind::C16, 4})
PEX_FIXED_OC(SwapPEXMarkerBundleIndex, {Kind::C16, 4})
PEX_FIXED_OC(SwapPEXTextPrecision, {Kind::C16, 4})
PEX_FIXED_OC(SwapPEXCharExpansion, {Kind::F, 4})
PEX_FIXED_OC(SwapPEXCharSpacing, {Kind::F, 4})
PEX_FIXED_OC(SwapPEXCharHeight, {Kind::F, 4})
PEX_FIXED_OC(SwapPEXCharUpVector, {Kind::F, 4, 2})
PEX_FIXED_OC(SwapPEXTextPath, {Kind::C16, 4})
PEX_FIXED_OC(SwapPEXTextAlignment, {Kind::C16, 6}, {Kind::C16, 4})
PEX_FIXED_OC(SwapPEXAtextStyle, {Kind::C16, 4})
PEX_FIXED_OC(SwapPEXLineType, {Kind::C16, 4})
PEX_FIXED_OC(SwapPEXLineWidth, {Kind::F, 4})
PEX_FIXED_OC(SwapPEXCurveApproximation, {Kind::C16, 4}, {Kind::F, 8})
PEX_FIXED_OC(SwapPEXPolylineInterp, {Kind::C16, 4})
PEX_FIXED_OC(SwapPEXInteriorStyle, {Kind::C16, 4})
PEX_FIXED_OC(SwapPEXSurfaceReflModel, {Kind::C16, 4})
PEX_FIXED_OC(SwapPEXSurfaceInterp, {Kind::C16, 4})
PEX_FIXED_OC(SwapPEXSurfaceApproximation, {Kind::C16, 4}, {Kind::F, 8, 2})
PEX_FIXED_OC(SwapPEXCullingMode, {Kind::C16, 4})
PEX_FIXED_OC(SwapPEXDistinguishFlag, {Kind::C16, 4})
PEX_FIXED_OC(SwapPEXPatternSize, {Kind::F, 4, 2})
PEX_FIXED_OC(SwapPEXPatternRefPt, {Kind::F, 4, 2})
PEX_FIXED_OC(SwapPEXPatternAttr, {Kind::F, 4, 9})
PEX_FIXED_OC(SwapPEXSurfaceEdgeType, {Kind::C16, 4})
PEX_FIXED_OC(SwapPEXSetAsfValues, {Kind::C32, 4})
PEX_FIXED_OC(SwapPEXLocalTransform, {Kind::C16, 4}, {Kind::F, 8, 16})
PEX_FIXED_OC(SwapPEXLocalTransform2D, {Kind::C16, 4}, {Kind::F, 8, 9})
PEX_FIXED_OC(SwapPEXGlobalTransform, {Kind::F, 4, 16})
PEX_FIXED_OC(SwapPEXGlobalTransform2D, {Kind::F, 4, 9})
PEX_FIXED_OC(SwapPEXPickId, {Kind::C32, 4})
PEX_FIXED_OC(SwapPEXHlhsrIdentifier, {Kind::C32, 4})
PEX_FIXED_OC(SwapPEXExecuteStructure, {Kind::C32, 4})
PEX_FIXED_OC(SwapPEXLabel, {Kind::C32, 4})
PEX_FIXED_OC(SwapPEXRenderingColourModel, {Kind::C16, 4})
PEX_FIXED_OC(SwapPEXApplicationData, {Kind::C16, 4})
PEX_FIXED_OC(SwapPEXGse, {Kind::C32, 4}, {Kind::C16, 8})
PEX_FIXED_OC(cPEXNoop)
PEX_FIXED_OC(uPEXNoop)

#undef PEX_FIXED_OC

// Pairs: the incoming converter reads its steering fields after converting
// them, the outgoing one before.

#define PEX_PAIR_OC(name, ...)                                                                     \
    CARD8* cPEX##name(const PexSwapProcs* swap, CARD8* oc, const CARD8* end) {                     \
        constexpr bool In = true;                                                                  \
        return __VA_ARGS__;                                                                        \
    }                                                                                              \
    CARD8* uPEX##name(const PexSwapProcs* swap, CARD8* oc, const CARD8* end) {                     \
        constexpr bool In = false;                                                                 \
        return __VA_ARGS__;                                                                        \
    }

// Pairs whose only count is the length: the two convert alike.
#define PEX_SAME_OC(name, ...)                                                                     \
    CARD8* cPEX##name(const PexSwapProcs* swap, CARD8* oc, const CARD8* end) {                     \
        return __VA_ARGS__;                                                                        \
    }                                                                                              \
    CARD8* uPEX##name(const PexSwapProcs* swap, CARD8* oc, const CARD8* end) {                     \
        return __VA_ARGS__;                                                                        \
    }

PEX_PAIR_OC(MarkerColour, ColourSpec<In>(swap, oc, end))
PEX_PAIR_OC(SurfaceReflAttr, ReflAttr<In>(swap, oc, end))
PEX_PAIR_OC(ModelClipVolume, ClipVolume<In, 24>(swap, oc, end))
PEX_PAIR_OC(ModelClipVolume2D, ClipVolume<In, 16>(swap, oc, end))
PEX_PAIR_OC(LightState, LightState<In>(swap, oc, end))
PEX_PAIR_OC(ParaSurfCharacteristics, ParaSurf<In>(swap, oc, end))
PEX_SAME_OC(AddToNameSet, NameSet(swap, oc, end))
PEX_SAME_OC(Marker, Points(swap, oc, end, 4, 3, false))
PEX_SAME_OC(Marker2D, Points(swap, oc, end, 4, 2, false))
PEX_SAME_OC(Polyline, Points(swap, oc, end, 4, 3, false))
PEX_SAME_OC(Polyline2D, Points(swap, oc, end, 4, 2, false))
PEX_PAIR_OC(Text, TextOc<In>(swap, oc, end, 9, 40))
PEX_PAIR_OC(Text2D, TextOc<In>(swap, oc, end, 2, 12))
PEX_PAIR_OC(AnnotationText, TextOc<In>(swap, oc, end, 6, 28))
PEX_PAIR_OC(AnnotationText2D, TextOc<In>(swap, oc, end, 4, 20))
PEX_PAIR_OC(PolylineSet, PolylineSet<In>(swap, oc, end))
PEX_PAIR_OC(NurbCurve, NurbCurve<In>(swap, oc, end))
PEX_SAME_OC(FillArea, Points(swap, oc, end, 8, 3, true))
PEX_SAME_OC(FillArea2D, Points(swap, oc, end, 8, 2, true))
PEX_PAIR_OC(ExtFillArea, ExtFillArea<In>(swap, oc, end))
PEX_PAIR_OC(FillAreaSet, FillAreaSet<In, 3>(swap, oc, end))
PEX_PAIR_OC(FillAreaSet2D, FillAreaSet<In, 2>(swap, oc, end))
PEX_PAIR_OC(ExtFillAreaSet, ExtFillAreaSet<In>(swap, oc, end))
PEX_PAIR_OC(TriangleStrip, TriangleStrip<In>(swap, oc, end))
PEX_PAIR_OC(QuadrilateralMesh, QuadMesh<In>(swap, oc, end))
PEX_PAIR_OC(SOFAS, Sofas<In>(swap, oc, end))
PEX_PAIR_OC(NurbSurface, NurbSurface<In>(swap, oc, end))
PEX_PAIR_OC(CellArray, Cells<In>(swap, oc, end, 4, 9, 40, false))
PEX_PAIR_OC(CellArray2D, Cells<In>(swap, oc, end, 4, 4, 20, false))
PEX_PAIR_OC(ExtCellArray, Cells<In>(swap, oc, end, 8, 9, 44, true))
PEX_PAIR_OC(Gdp, (Gdp<In, 3>(swap, oc, end)))
PEX_PAIR_OC(Gdp2D, (Gdp<In, 2>(swap, oc, end)))

#undef PEX_PAIR_OC
#undef PEX_SAME_OC

namespace {

// One row per output-command type: its incoming and outgoing converters.
struct OcConvertRow {
    // Takes a command from the client's order to the server's; the type and length must already be
    // converted.
    PexOutputCmdProc in;
    // Takes a command from the server's order to the client's; the type and length must still be
    // in server order.
    PexOutputCmdProc out;
};
// For commands whose conversion does not depend on the direction.
constexpr OcConvertRow Same(PexOutputCmdProc both) {
    return {both, both};
}
// The order matters: incoming first. Both have the same type, so the compiler would not notice
// them exchanged.
constexpr OcConvertRow Pair(PexOutputCmdProc in, PexOutputCmdProc out) {
    return {in, out};
}

// The row's position is the command type, so a row added or dropped in the middle shifts all the
// types behind it. Types with the same layout share a converter whatever its name says: 3, 10, 24
// and others use SwapPEXMarkerColourIndex. A row missing at the end would leave null converters,
// which the walk calls without a test.
constexpr std::array<OcConvertRow, PEX_MAX_OC_TYPE + 1> kConvertRows = {{
    Same(SwapPEXOCUnused),                                          // 0
    Same(SwapPEXMarkerType),                                        // 1
    Same(SwapPEXMarkerScale),                                       // 2
    Same(SwapPEXMarkerColourIndex),                                 // 3
    Pair(cPEXMarkerColour, uPEXMarkerColour),                       // 4
    Same(SwapPEXMarkerBundleIndex),                                 // 5
    Same(SwapPEXMarkerBundleIndex),                                 // 6
    Same(SwapPEXTextPrecision),                                     // 7
    Same(SwapPEXCharExpansion),                                     // 8
    Same(SwapPEXCharSpacing),                                       // 9
    Same(SwapPEXMarkerColourIndex),                                 // 10
    Pair(cPEXMarkerColour, uPEXMarkerColour),                       // 11
    Same(SwapPEXCharHeight),                                        // 12
    Same(SwapPEXCharUpVector),                                      // 13
    Same(SwapPEXTextPath),                                          // 14
    Same(SwapPEXTextAlignment),                                     // 15
    Same(SwapPEXCharHeight),                                        // 16
    Same(SwapPEXCharUpVector),                                      // 17
    Same(SwapPEXTextPath),                                          // 18
    Same(SwapPEXTextAlignment),                                     // 19
    Same(SwapPEXAtextStyle),                                        // 20
    Same(SwapPEXMarkerBundleIndex),                                 // 21
    Same(SwapPEXLineType),                                          // 22
    Same(SwapPEXLineWidth),                                         // 23
    Same(SwapPEXMarkerColourIndex),                                 // 24
    Pair(cPEXMarkerColour, uPEXMarkerColour),                       // 25
    Same(SwapPEXCurveApproximation),                                // 26
    Same(SwapPEXPolylineInterp),                                    // 27
    Same(SwapPEXMarkerBundleIndex),                                 // 28
    Same(SwapPEXInteriorStyle),                                     // 29
    Same(SwapPEXMarkerBundleIndex),                                 // 30
    Same(SwapPEXMarkerColourIndex),                                 // 31
    Pair(cPEXMarkerColour, uPEXMarkerColour),                       // 32
    Pair(cPEXSurfaceReflAttr, uPEXSurfaceReflAttr),                 // 33
    Same(SwapPEXSurfaceReflModel),                                  // 34
    Same(SwapPEXSurfaceInterp),                                     // 35
    Same(SwapPEXInteriorStyle),                                     // 36
    Same(SwapPEXMarkerBundleIndex),                                 // 37
    Same(SwapPEXMarkerColourIndex),                                 // 38
    Pair(cPEXMarkerColour, uPEXMarkerColour),                       // 39
    Pair(cPEXSurfaceReflAttr, uPEXSurfaceReflAttr),                 // 40
    Same(SwapPEXSurfaceReflModel),                                  // 41
    Same(SwapPEXSurfaceInterp),                                     // 42
    Same(SwapPEXSurfaceApproximation),                              // 43
    Same(SwapPEXCullingMode),                                       // 44
    Same(SwapPEXDistinguishFlag),                                   // 45
    Same(SwapPEXPatternSize),                                       // 46
    Same(SwapPEXPatternRefPt),                                      // 47
    Same(SwapPEXPatternAttr),                                       // 48
    Same(SwapPEXMarkerBundleIndex),                                 // 49
    Same(SwapPEXSurfaceEdgeFlag),                                   // 50
    Same(SwapPEXSurfaceEdgeType),                                   // 51
    Same(SwapPEXLineWidth),                                         // 52
    Same(SwapPEXMarkerColourIndex),                                 // 53
    Pair(cPEXMarkerColour, uPEXMarkerColour),                       // 54
    Same(SwapPEXMarkerBundleIndex),                                 // 55
    Same(SwapPEXSetAsfValues),                                      // 56
    Same(SwapPEXLocalTransform),                                    // 57
    Same(SwapPEXLocalTransform2D),                                  // 58
    Same(SwapPEXGlobalTransform),                                   // 59
    Same(SwapPEXGlobalTransform2D),                                 // 60
    Same(SwapPEXModelClip),                                         // 61
    Pair(cPEXModelClipVolume, uPEXModelClipVolume),                 // 62
    Pair(cPEXModelClipVolume2D, uPEXModelClipVolume2D),             // 63
    Same(SwapPEXRestoreModelClip),                                  // 64
    Same(SwapPEXMarkerBundleIndex),                                 // 65
    Pair(cPEXLightState, uPEXLightState),                           // 66
    Same(SwapPEXMarkerBundleIndex),                                 // 67
    Same(SwapPEXPickId),                                            // 68
    Same(SwapPEXHlhsrIdentifier),                                   // 69
    Same(SwapPEXMarkerBundleIndex),                                 // 70
    Same(SwapPEXRenderingColourModel),                              // 71
    Pair(cPEXParaSurfCharacteristics, uPEXParaSurfCharacteristics), // 72
    Pair(cPEXAddToNameSet, uPEXAddToNameSet),                       // 73
    Pair(cPEXAddToNameSet, uPEXAddToNameSet),                       // 74
    Same(SwapPEXExecuteStructure),                                  // 75
    Same(SwapPEXLabel),                                             // 76
    Same(SwapPEXApplicationData),                                   // 77
    Same(SwapPEXGse),                                               // 78
    Pair(cPEXMarker, uPEXMarker),                                   // 79
    Pair(cPEXMarker2D, uPEXMarker2D),                               // 80
    Pair(cPEXText, uPEXText),                                       // 81
    Pair(cPEXText2D, uPEXText2D),                                   // 82
    Pair(cPEXAnnotationText, uPEXAnnotationText),                   // 83
    Pair(cPEXAnnotationText2D, uPEXAnnotationText2D),               // 84
    Pair(cPEXPolyline, uPEXPolyline),                               // 85
    Pair(cPEXPolyline2D, uPEXPolyline2D),                           // 86
    Pair(cPEXPolylineSet, uPEXPolylineSet),                         // 87
    Pair(cPEXNurbCurve, uPEXNurbCurve),                             // 88
    Pair(cPEXFillArea, uPEXFillArea),                               // 89
    Pair(cPEXFillArea2D, uPEXFillArea2D),                           // 90
    Pair(cPEXExtFillArea, uPEXExtFillArea),                         // 91
    Pair(cPEXFillAreaSet, uPEXFillAreaSet),                         // 92
    Pair(cPEXFillAreaSet2D, uPEXFillAreaSet2D),                     // 93
    Pair(cPEXExtFillAreaSet, uPEXExtFillAreaSet),                   // 94
    Pair(cPEXTriangleStrip, uPEXTriangleStrip),                     // 95
    Pair(cPEXQuadrilateralMesh, uPEXQuadrilateralMesh),             // 96
    Pair(cPEXSOFAS, uPEXSOFAS),                                     // 97
    Pair(cPEXNurbSurface, uPEXNurbSurface),                         // 98
    Pair(cPEXCellArray, uPEXCellArray),                             // 99
    Pair(cPEXCellArray2D, uPEXCellArray2D),                         // 100
    Pair(cPEXExtCellArray, uPEXExtCellArray),                       // 101
    Pair(cPEXGdp, uPEXGdp),                                         // 102
    Pair(cPEXGdp2D, uPEXGdp2D),                                     // 103
    Pair(cPEXNoop, uPEXNoop),                                       // 104
}};

using Table = std::array<PexOutputCmdProc, PEX_TABLE_SLOTS>;

// Builds one direction's table; `way` is a pointer to the member, in or out, to take from each
// row.
constexpr Table Column(PexOutputCmdProc OcConvertRow::*way) {
    // Starts with all slots null, so slots behind the last row stay null.
    Table t{};
    for (std::size_t i = 0; i < kConvertRows.size(); i++)
        t[i] = kConvertRows[i].*way;
    return t;
}

// Both tables are worked out at compile time from the same rows, so the two directions cannot
// differ in which types they cover.
constexpr Table inTable = Column(&OcConvertRow::in);
constexpr Table outTable = Column(&OcConvertRow::out);

} // namespace

// Indexed by command type; this one is for incoming commands and the next for outgoing ones.
// WalkOutputCommands must get the table that matches its `incoming` flag.
const std::array<PexOutputCmdProc, PEX_TABLE_SLOTS> cPEXOutputCmd = inTable;
const std::array<PexOutputCmdProc, PEX_TABLE_SLOTS> uPEXOutputCmd = outTable;

// Steps through count commands from p and returns the address behind the last, which is p itself
// for a count of 0. The first command that does not fit or has an unknown type ends the walk with
// nullptr, and those before it stay converted. Without a table nothing is converted: the commands
// must be in server order and only types and lengths are checked.
CARD8* WalkOutputCommands(const PexSwapProcs* swap, const PexOutputCmdProc* table, CARD8* p,
                          const CARD8* end, CARD32 count, bool incoming) {
    const PexSwapProcs out = PexOutgoing(swap);
    // The outgoing procedures are for the commands' contents; the header's type and length use
    // swap itself in both directions.
    const PexSwapProcs* procs = incoming ? swap : &out;
    for (CARD32 i = 0; i < count; i++) {
        if (!Fits(p, end, 4)) return nullptr;
        // The type picks the converter and OcEnd reads the length, so both must be in server order
        // before the call.
        if (incoming && table) {
            C16(swap, p);
            C16(swap, p + 2);
        }
        const CARD16 type = Load16(p);
        // Keeps the table index within the rows and off the unused row 0, so each slot called
        // below has a converter.
        if (type < 1 || type > PEX_MAX_OC_TYPE) return nullptr;
        // Converter or plain length step, both give the address behind this command or nullptr.
        CARD8* next = table ? table[type](procs, p, end) : OcEnd(p, end);
        if (!next) return nullptr;
        // Comes after the converter, which still needed the length in server order. The next
        // address has been worked out by now, so the changed length no longer matters to the walk.
        if (!incoming && table) {
            C16(swap, p);
            C16(swap, p + 2);
        }
        p = next;
    }
    return p;
}
