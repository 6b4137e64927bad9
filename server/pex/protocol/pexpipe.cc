/*
 * Creates, copies, frees, reads and changes pipeline contexts, each a set of 64 attributes
 * selected by a 64-bit mask. One table gives each attribute's wire form and its place in ddPCAttr,
 * and the table index is the mask bit. Decoding, sizing, writing and copying all take the set bits
 * in ascending order and switch on the table's kind. A reply is built in two passes, first summing
 * the bytes and then writing them, so the two must agree for every kind. Contexts are held as
 * resources, and one that renderers still list outlives its ID.
 */
#include "pex/protocol/pexpipe.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/xalloc.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "core/swap/swap.h"
#include "pex/device/nameset.h"
#include "pex/device/ocforms.h"
#include "pex/device/pipectx.h"
#include "pex/device/pulist.h"
#include "pex/protocol/pexfields.h"
#include "pex/protocol/pexreply.h"
#include "pex/protocol/pexrequests.h"

using pexfield::Values;

namespace {

using pexdd::ddColourSpecifier;
using pexdd::ddHalfSpace;
using pexdd::ddPCAttr;
using pexdd::ddPipeContext;
using pexdd::DeviceHandle;

// How each attribute is carried, in bit order.
enum class Kind : CARD8 {
    Signed16,   // 16-bit value in 4 bytes, widened with sign in replies
    Unsigned16, // the same without sign
    Floats,     // count floats
    // A 16-bit type, two unused bytes, then ColourSize(type) bytes.
    Colour,
    Alignment, // two 16-bit values in 4 bytes
    Curve,     // method in 4 bytes, tolerance
    // Five floats, then a colour in the form above.
    Reflection,
    SurfaceApprox, // method in 4 bytes, two tolerances
    Byte,          // one byte in 4
    Matrix,
    Card32,
    // A 4-byte count, then 24 bytes for each half-space: a point and a vector.
    ClipVolume,
    // A 4-byte count, then 16-bit indices padded to a multiple of four bytes.
    Lights,
    // Two words: which flags to change, then their new values.
    Asf,
    // The name set's ID in 4 bytes; 0 in replies when there is none.
    NameSet,
    // A 16-bit type and, for types 3, 4 and 5, data whose form depends on it.
    Characteristics,
};

// Ties a wire form to a field of ddPCAttr. count is read only for Floats and is 0 elsewhere.
struct Attribute {
    Kind kind;
    std::size_t offset;
    CARD8 count; // floats
};

// The trailing + 0 lets the count be left out: AT(Floats, patternSize, 2) ends in 2 + 0, while
// AT(Colour, textColour) ends in + 0, a plain 0.
#define AT(kind, field, ...)                                                                       \
    Attribute {                                                                                    \
        Kind::kind, offsetof(ddPCAttr, field), __VA_ARGS__ + 0                                     \
    }
// The position in this table is the mask bit, so entries must not be moved: markerType is bit 0,
// bfInteriorStyleIndex is bit 32, the lowest of the second mask word, and the last entry is bit
// 63. An entry left out would shift all behind it and leave a zeroed one at the end, which still
// compiles, as a Signed16 at offset 0.
constexpr Attribute kAttributes[64] = {
    AT(Signed16, markerType),
    AT(Floats, markerScale, 1),
    AT(Colour, markerColour),
    AT(Unsigned16, markerBundleIndex),
    AT(Unsigned16, textFontIndex),
    AT(Unsigned16, textPrecision),
    AT(Floats, charExpansion, 1),
    AT(Floats, charSpacing, 1),
    AT(Colour, textColour),
    AT(Floats, charHeight, 1),
    AT(Floats, charUpVector, 2),
    AT(Unsigned16, textPath),
    AT(Alignment, textAlignment),
    AT(Floats, atextHeight, 1),
    AT(Floats, atextUpVector, 2),
    AT(Unsigned16, atextPath),
    AT(Alignment, atextAlignment),
    AT(Signed16, atextStyle),
    AT(Unsigned16, textBundleIndex),
    AT(Signed16, lineType),
    AT(Floats, lineWidth, 1),
    AT(Colour, lineColour),
    AT(Curve, curveApproximation),
    AT(Signed16, polylineInterp),
    AT(Unsigned16, lineBundleIndex),
    AT(Signed16, interiorStyle),
    AT(Signed16, interiorStyleIndex),
    AT(Colour, surfaceColour),
    AT(Reflection, reflectionAttributes),
    AT(Signed16, reflectionModel),
    AT(Signed16, surfaceInterp),
    AT(Signed16, bfInteriorStyle),
    AT(Signed16, bfInteriorStyleIndex),
    AT(Colour, bfSurfaceColour),
    AT(Reflection, bfReflectionAttributes),
    AT(Signed16, bfReflectionModel),
    AT(Signed16, bfSurfaceInterp),
    AT(SurfaceApprox, surfaceApproximation),
    AT(Unsigned16, cullingMode),
    AT(Byte, distinguishFlag),
    AT(Floats, patternSize, 2),
    AT(Floats, patternRefPoint, 3),
    AT(Floats, patternRefVector1, 3),
    AT(Floats, patternRefVector2, 3),
    AT(Unsigned16, interiorBundleIndex),
    AT(Unsigned16, surfaceEdgeFlag),
    AT(Signed16, surfaceEdgeType),
    AT(Floats, surfaceEdgeWidth, 1),
    AT(Colour, surfaceEdgeColour),
    AT(Unsigned16, edgeBundleIndex),
    AT(Matrix, localTransform),
    AT(Matrix, globalTransform),
    AT(Unsigned16, modelClip),
    AT(ClipVolume, modelClipVolume),
    AT(Unsigned16, viewIndex),
    AT(Lights, lightState),
    AT(Unsigned16, depthCueIndex),
    AT(Asf, asfValues),
    AT(Card32, pickId),
    AT(Card32, hlhsrIdentifier),
    AT(NameSet, nameSet),
    AT(Unsigned16, colourApproxIndex),
    AT(Signed16, renderingColourModel),
    AT(Characteristics, parametricSurfaceCharacteristics),
};
#undef AT

// Bytes of the stored field a plain copy moves.
std::size_t FieldBytes(const Attribute& a) {
    // Serves the default branch of CopyAttribute. The kinds that give 0 refer to data outside the
    // field itself, and CopyAttribute handles them case by case. A new kind needs a size here or a
    // case there, or else its copy moves nothing.
    switch (a.kind) {
    case Kind::Signed16:
    case Kind::Unsigned16:
        return sizeof(INT16);
    case Kind::Floats:
        return a.count * sizeof(float);
    case Kind::Colour:
        return sizeof(ddColourSpecifier);
    case Kind::Alignment:
        return sizeof(pexdd::ddTextAlignment);
    case Kind::Curve:
        return sizeof(pexdd::ddCurveApprox);
    case Kind::Reflection:
        return sizeof(pexdd::ddReflectionAttr);
    case Kind::SurfaceApprox:
        return sizeof(pexdd::ddSurfaceApprox);
    case Kind::Byte:
        return 1;
    case Kind::Matrix:
        return 16 * sizeof(float);
    case Kind::Card32:
    case Kind::Asf:
        return sizeof(CARD32);
    default:
        return 0;
    }
}

// Thirty flags, sent as the enable word of a reply to say that each value is given.
constexpr CARD32 kAllAsf = 0x3fffffff;

// Bit 33, for example, is bit 1 of mask[1]: 33 / 32 is 1 and 33 % 32 is 1.
bool MaskBit(const CARD32 mask[2], int bit) {
    return (mask[bit / 32] >> (bit % 32) & 1) != 0;
}

// The pipeline context named at byte at of the request.
int FindPipeAt(PexClientContext* ctx, const CARD8* request, std::size_t at, Mask access,
               DeviceHandle*& found) {
    return PexLookupAt(ctx, request, at, PEXPipeType, access, PEXPipelineContextError, found);
}

template <typename T> T Load(const CARD8* at) {
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}
template <typename T> void Put(CARD8* at, T v) {
    std::memcpy(at, &v, sizeof v);
}

CARD8* Field(ddPCAttr* attr, const Attribute& a) {
    return reinterpret_cast<CARD8*>(attr) + a.offset;
}
const CARD8* Field(const ddPCAttr* attr, const Attribute& a) {
    return reinterpret_cast<const CARD8*>(attr) + a.offset;
}

// Looks at the type before taking anything, so an error leaves the read position alone. The type
// must be in range before ColourSize is asked, hence a bad type is reported ahead of a short
// value.
int ReadColour(Values& v, ddColourSpecifier* c) {
    if (!v.Has(4)) return BadLength;
    const INT16 type = Load<INT16>(v.at());
    if (type < 0 || type > pexdd::PEXMaxColourType) return PexErrorBase + PEXColourTypeError;
    const std::size_t n = pexdd::ColourSize(type);
    if (!v.Has(4 + std::uint64_t{n})) return BadLength;
    v.Take(4);
    c->colourType = type;
    // All n bytes are taken, even when fewer fit the stored colour, so the next value starts at
    // the right place.
    std::memcpy(&c->colour, v.Take(n), n < sizeof c->colour ? n : sizeof c->colour);
    return Success;
}

// A half-space as given, fixed in world coordinates as given: what the
// model-clip command builds under the identity modelling matrix.
ddHalfSpace HalfSpace(const CARD8* at) {
    // The six floats are the point and then the vector. The orig_ members are the ones
    // WriteAttribute sends back.
    ddHalfSpace h{};
    h.orig_point = {Load<float>(at), Load<float>(at + 4), Load<float>(at + 8), 0.0f};
    h.point = {h.orig_point.x, h.orig_point.y, h.orig_point.z, 1.0f};
    h.orig_vector = {Load<float>(at + 12), Load<float>(at + 16), Load<float>(at + 20)};
    h.vector = h.orig_vector;
    return h;
}

int ReadCharacteristics(Values& v, ddPipeContext* pc) {
    if (!v.Has(4)) return BadLength;
    pexdd::ddPSCharacteristics& c = pc->attr.parametricSurfaceCharacteristics;
    // Only the first two bytes of the word are used; the other two, where a reply carries a
    // length, are passed over.
    const INT16 type = Load<INT16>(v.Take(4));
    if (type == 3) {
        if (!v.Has(8)) return BadLength;
        const CARD8* d = v.Take(8);
        // Bytes 2 and 3 are skipped: the three values at 0, 4 and 6 are stored next to each other,
        // the form WriteAttribute reads back.
        const CARD16 iso[3] = {Load<CARD16>(d), Load<CARD16>(d + 4), Load<CARD16>(d + 6)};
        std::memset(c.data, 0, sizeof c.data);
        std::memcpy(c.data, iso, sizeof iso);
    } else if (type == 4 || type == 5) {
        if (!v.Has(28)) return BadLength;
        // The count sits at byte 24 of the 28 fixed bytes, so it is read ahead to size the whole:
        // a count of 3 needs 28 + 12 = 40 bytes.
        const CARD32 n = Load<CARD16>(v.at() + 24);
        if (!v.Has(28 + std::uint64_t{n} * 4)) return BadLength;
        const CARD8* d = v.Take(28);
        const CARD8* list = v.Take(std::uint64_t{n} * 4);
        // This step can fail, so it runs before the stored data changes. The count kept at byte 24
        // of data must match the values held in the context.
        if (int err = pexdd::SetPipeIntersections(pc, list, n)) return err;
        std::memset(c.data, 0, sizeof c.data);
        std::memcpy(c.data, d, 24);
        std::memcpy(c.data + 24, &n, sizeof n);
    } else {
        // Any other type has no data here: the old bytes are cleared and nothing further is taken.
        std::memset(c.data, 0, sizeof c.data);
    }
    c.type = type;
    return Success;
}

// Decodes the masked values in bit order into the context.  An error
// stops the walk with the attributes before it changed.
int UpdatePipelineContext(PexClientContext* ctx, ddPipeContext* pc, const CARD32 mask[2],
                          Values& v) {
    ddPCAttr* attr = &pc->attr;
    for (int bit = 0; bit < 64; bit++) {
        if (!MaskBit(mask, bit)) continue;
        const Attribute& a = kAttributes[bit];
        CARD8* field = Field(attr, a);
        switch (a.kind) {
        case Kind::Signed16:
        case Kind::Unsigned16:
            if (!v.Has(4)) return BadLength;
            // Keeps the low 16 bits, which serves both kinds: 0xffffffff is stored as 0xffff, read
            // back as -1 for Signed16 and as 65535 for Unsigned16.
            Put<CARD16>(field, static_cast<CARD16>(Load<CARD32>(v.Take(4))));
            break;
        case Kind::Floats:
            if (!v.Has(4u * a.count)) return BadLength;
            std::memcpy(field, v.Take(4u * a.count), 4u * a.count);
            break;
        case Kind::Colour:
            if (int err = ReadColour(v, reinterpret_cast<ddColourSpecifier*>(field))) return err;
            break;
        case Kind::Alignment:
            if (!v.Has(4)) return BadLength;
            std::memcpy(field, v.Take(4), 4);
            break;
        case Kind::Curve: {
            if (!v.Has(8)) return BadLength;
            const CARD8* at = v.Take(8);
            auto* c = reinterpret_cast<pexdd::ddCurveApprox*>(field);
            c->approxMethod = static_cast<INT16>(Load<CARD32>(at));
            c->tolerance = Load<float>(at + 4);
            break;
        }
        case Kind::Reflection: {
            if (!v.Has(20)) return BadLength;
            auto* r = reinterpret_cast<pexdd::ddReflectionAttr*>(field);
            const CARD8* at = v.Take(20);
            r->ambient = Load<float>(at);
            r->diffuse = Load<float>(at + 4);
            r->specular = Load<float>(at + 8);
            r->specularConc = Load<float>(at + 12);
            r->transmission = Load<float>(at + 16);
            // The five floats are already stored when a bad colour stops the walk here.
            if (int err = ReadColour(v, &r->specularColour)) return err;
            break;
        }
        case Kind::SurfaceApprox: {
            if (!v.Has(12)) return BadLength;
            const CARD8* at = v.Take(12);
            auto* s = reinterpret_cast<pexdd::ddSurfaceApprox*>(field);
            s->approxMethod = static_cast<INT16>(Load<CARD32>(at));
            s->uTolerance = Load<float>(at + 4);
            s->vTolerance = Load<float>(at + 8);
            break;
        }
        case Kind::Byte:
            // The first of the four bytes is the value; the others are ignored.
            if (!v.Has(4)) return BadLength;
            *field = *v.Take(4);
            break;
        case Kind::Matrix:
            if (!v.Has(64)) return BadLength;
            std::memcpy(field, v.Take(64), 64);
            break;
        case Kind::Card32:
            if (!v.Has(4)) return BadLength;
            std::memcpy(field, v.Take(4), 4);
            break;
        case Kind::ClipVolume: {
            if (!v.Has(4)) return BadLength;
            const CARD32 n = Load<CARD32>(v.at());
            // Length first, then the limit: a count that does not fit gives BadLength, one that
            // fits but exceeds kMaxModelClipPlanes gives BadAlloc. Two planes need 4 + 48 = 52
            // bytes.
            if (!v.Has(4 + std::uint64_t{n} * 24)) return BadLength;
            if (n > pexdd::kMaxModelClipPlanes) return BadAlloc;
            v.Take(4);
            puList* list = attr->modelClipVolume;
            // The context's own list is emptied and refilled, so the new planes replace the old
            // ones and a count of 0 leaves none.
            list->numObj = 0;
            for (CARD32 i = 0; i < n; i++) {
                const ddHalfSpace h = HalfSpace(v.Take(24));
                if (puAddToList(&h, 1, list) != Success) return BadAlloc;
            }
            break;
        }
        case Kind::Lights: {
            if (!v.Has(4)) return BadLength;
            const CARD32 n = Load<CARD32>(v.at());
            // Three indices take 6 bytes, padded to 8, so 12 with the count. The 64-bit sum keeps
            // a huge count from wrapping past the check.
            const std::uint64_t bytes = (std::uint64_t{n} * 2 + 3) & ~std::uint64_t{3};
            if (!v.Has(4 + bytes)) return BadLength;
            v.Take(4);
            const CARD8* indices = v.Take(bytes);
            puList* list = attr->lightState;
            list->numObj = 0;
            for (CARD32 i = 0; i < n; i++) {
                const CARD16 index = Load<CARD16>(indices + std::size_t{i} * 2);
                if (puAddToList(&index, 1, list) != Success) return BadAlloc;
            }
            break;
        }
        case Kind::Asf: {
            if (!v.Has(8)) return BadLength;
            const CARD8* at = v.Take(8);
            const CARD32 enables = Load<CARD32>(at), values = Load<CARD32>(at + 4);
            // Flags outside enables keep their value: with 1100 stored, enables 0110 and values
            // 0011 in binary, the result is 1000 | 0010 = 1010.
            attr->asfValues = (attr->asfValues & ~enables) | (values & enables);
            break;
        }
        case Kind::NameSet: {
            if (!v.Has(4)) return BadLength;
            const XID id = Load<CARD32>(v.Take(4));
            auto* set = static_cast<DeviceHandle*>(
                SecurityLookupIDByType(ctx->client, id, PEXNameType, SecurityReadAccess));
            if (!set) return PexErrorBase + PEXNameSetError;
            // The set goes in through SetPipeNameSet, here and in CopyAttribute, and not by a bare
            // pointer write.
            if (int err = pexdd::SetPipeNameSet(pc, set)) return err;
            break;
        }
        case Kind::Characteristics:
            if (int err = ReadCharacteristics(v, pc)) return err;
            break;
        }
    }
    return Success;
}

// Reply bytes of one attribute.
std::uint64_t ReplyBytes(const ddPipeContext* pc, const Attribute& a) {
    // Must give exactly what WriteAttribute puts out for the same attribute, because the reply
    // buffer is sized by this sum and then written without further checks.
    const ddPCAttr* attr = &pc->attr;
    const CARD8* field = Field(attr, a);
    switch (a.kind) {
    case Kind::Floats:
        return 4u * a.count;
    case Kind::Colour:
        return 4 + pexdd::ColourSize(reinterpret_cast<const ddColourSpecifier*>(field)->colourType);
    case Kind::Curve:
    case Kind::Asf:
        return 8;
    case Kind::Reflection:
        return 24 + pexdd::ColourSize(reinterpret_cast<const pexdd::ddReflectionAttr*>(field)
                                          ->specularColour.colourType);
    case Kind::SurfaceApprox:
        return 12;
    case Kind::Matrix:
        return 64;
    case Kind::ClipVolume:
        return 4 + std::uint64_t{attr->modelClipVolume->numObj} * 24;
    case Kind::Lights:
        return 4 + ((std::uint64_t{attr->lightState->numObj} * 2 + 3) & ~std::uint64_t{3});
    case Kind::Characteristics: {
        const INT16 type = attr->parametricSurfaceCharacteristics.type;
        // Type 3 is the 4-byte head and 8 bytes; types 4 and 5 are the head, 28 fixed bytes and
        // four for each intersection value, so 2 values make 40.
        return type == 3                ? 12
               : type == 4 || type == 5 ? 32 + std::uint64_t{pexdd::PipeIntersectionCount(attr)} * 4
                                        : 4;
    }
    default:
        return 4;
    }
}

CARD8* WriteColour(CARD8* out, const ddColourSpecifier& c) {
    const std::size_t n = pexdd::ColourSize(c.colourType);
    Put<INT16>(out, c.colourType);
    Put<CARD16>(out + 2, 0);
    // Zeroed first, so that any bytes beyond the stored colour go out as 0 and not as old buffer
    // contents.
    std::memset(out + 4, 0, n);
    std::memcpy(out + 4, &c.colour, n < sizeof c.colour ? n : sizeof c.colour);
    return out + 4 + n;
}

CARD8* WriteAttribute(CARD8* out, const ddPipeContext* pc, const Attribute& a) {
    const ddPCAttr* attr = &pc->attr;
    const CARD8* field = Field(attr, a);
    switch (a.kind) {
    case Kind::Signed16:
        // The widening depends on the type it is loaded as: 0xffff goes out as 0xffffffff here and
        // as 0x0000ffff for Unsigned16.
        Put<INT32>(out, Load<INT16>(field));
        return out + 4;
    case Kind::Unsigned16:
        Put<CARD32>(out, Load<CARD16>(field));
        return out + 4;
    case Kind::Floats:
        std::memcpy(out, field, 4u * a.count);
        return out + 4u * a.count;
    case Kind::Colour:
        return WriteColour(out, *reinterpret_cast<const ddColourSpecifier*>(field));
    case Kind::Alignment:
        std::memcpy(out, field, 4);
        return out + 4;
    case Kind::Curve: {
        const auto* c = reinterpret_cast<const pexdd::ddCurveApprox*>(field);
        Put<INT32>(out, c->approxMethod);
        Put<float>(out + 4, c->tolerance);
        return out + 8;
    }
    case Kind::Reflection: {
        const auto* r = reinterpret_cast<const pexdd::ddReflectionAttr*>(field);
        const float f[5] = {r->ambient, r->diffuse, r->specular, r->specularConc, r->transmission};
        std::memcpy(out, f, sizeof f);
        return WriteColour(out + 20, r->specularColour);
    }
    case Kind::SurfaceApprox: {
        const auto* s = reinterpret_cast<const pexdd::ddSurfaceApprox*>(field);
        Put<INT32>(out, s->approxMethod);
        Put<float>(out + 4, s->uTolerance);
        Put<float>(out + 8, s->vTolerance);
        return out + 12;
    }
    case Kind::Byte:
        // The word is cleared first because only its first byte gets the value.
        Put<CARD32>(out, 0);
        *out = *field;
        return out + 4;
    case Kind::Matrix:
        std::memcpy(out, field, 64);
        return out + 64;
    case Kind::Card32:
        std::memcpy(out, field, 4);
        return out + 4;
    case Kind::ClipVolume: {
        const puList* l = attr->modelClipVolume;
        Put<CARD32>(out, l->numObj);
        out += 4;
        for (CARD32 i = 0; i < l->numObj; i++, out += 24) {
            const ddHalfSpace& h = static_cast<const ddHalfSpace*>(l->pList)[i];
            const float f[6] = {h.orig_point.x,  h.orig_point.y,  h.orig_point.z,
                                h.orig_vector.x, h.orig_vector.y, h.orig_vector.z};
            std::memcpy(out, f, sizeof f);
        }
        return out;
    }
    case Kind::Lights: {
        const puList* l = attr->lightState;
        Put<CARD32>(out, l->numObj);
        const std::size_t bytes = (std::size_t{l->numObj} * 2 + 3) & ~std::size_t{3};
        std::memset(out + 4, 0, bytes);
        std::memcpy(out + 4, l->pList, std::size_t{l->numObj} * 2);
        return out + 4 + bytes;
    }
    case Kind::Asf:
        Put<CARD32>(out, kAllAsf);
        Put<CARD32>(out + 4, attr->asfValues);
        return out + 8;
    case Kind::NameSet:
        Put<CARD32>(out, attr->nameSet ? attr->nameSet->id : 0);
        return out + 4;
    case Kind::Characteristics: {
        const pexdd::ddPSCharacteristics& c = attr->parametricSurfaceCharacteristics;
        Put<INT16>(out, c.type);
        if (c.type == 3) {
            CARD16 iso[3];
            std::memcpy(iso, c.data, sizeof iso);
            // The length covers what follows the 4-byte head: three 16-bit values and a 16-bit
            // pad.
            Put<CARD16>(out + 2, 8);
            Put<CARD16>(out + 4, iso[0]);
            Put<CARD16>(out + 6, 0);
            Put<CARD16>(out + 8, iso[1]);
            Put<CARD16>(out + 10, iso[2]);
            return out + 12;
        }
        if (c.type == 4 || c.type == 5) {
            const CARD32 n = pexdd::PipeIntersectionCount(attr);
            Put<CARD16>(out + 2, static_cast<CARD16>(28 + 4 * n));
            std::memcpy(out + 4, c.data, 24);
            Put<CARD16>(out + 28, static_cast<CARD16>(n));
            Put<CARD16>(out + 30, 0);
            if (n) std::memcpy(out + 32, pc->intersections, std::size_t{n} * 4);
            return out + 32 + std::size_t{n} * 4;
        }
        Put<CARD16>(out + 2, 0);
        return out + 4;
    }
    }
    return out;
}

// Copies one attribute between contexts.
int CopyAttribute(const ddPipeContext* src, ddPipeContext* dst, int bit) {
    // Without this, copying a context to itself would empty the lists below before reading them.
    if (src == dst) return Success;
    const Attribute& a = kAttributes[bit];
    switch (a.kind) {
    case Kind::ClipVolume:
    case Kind::Lights: {
        // The field is a pointer to a list. Each context keeps its own list and only the contents
        // are copied, so a later change to one context does not reach the other.
        puList* const* from = reinterpret_cast<puList* const*>(Field(&src->attr, a));
        puList* to = *reinterpret_cast<puList**>(Field(&dst->attr, a));
        to->numObj = 0;
        if (puCopyList(*from, to) != Success) {
            // A failed copy leaves an empty list, not part of one.
            to->numObj = 0;
            return BadAlloc;
        }
        return Success;
    }
    case Kind::NameSet:
        return pexdd::SetPipeNameSet(dst, src->attr.nameSet);
    case Kind::Characteristics: {
        // Each context keeps its own intersection values.
        const CARD32 n = pexdd::PipeIntersectionCount(&src->attr);
        // The values go first because this step can fail; the type and data, with the count in
        // them, follow only when the destination holds matching values.
        if (int err = pexdd::SetPipeIntersections(dst, src->intersections, n)) return err;
        dst->attr.parametricSurfaceCharacteristics = src->attr.parametricSurfaceCharacteristics;
        return Success;
    }
    default:
        std::memcpy(Field(&dst->attr, a), Field(&src->attr, a), FieldBytes(a));
        return Success;
    }
}

void ReadMask(const CARD8* at, CARD32 mask[2]) {
    mask[0] = LoadAt<CARD32>(at);
    mask[1] = LoadAt<CARD32>(at + 4);
}

} // namespace

int FreePipelineContext(pointer value, XID) {
    auto* handle = static_cast<DeviceHandle*>(value);
    if (!handle) return Success;
    ddPipeContext* pc = pexdd::PipeContextOf(handle);
    // Renderers naming it keep drawing with it until they let go.
    handle->id = 1;
    // With no renderer listed the context is destroyed now; otherwise it is only marked as freed,
    // and pc must stay valid for those renderers.
    if (pc->renderers->numObj == 0)
        pexdd::DestroyPipeContext(pc);
    else
        pc->freed = 1;
    return Success;
}

// Fills a new context from the mask at byte 12 and the values from byte 24, and registers it last,
// so no lookup can find it half filled.
int PEXCreatePipelineContext(PexClientContext* ctx, CARD8* request) {
    const XID id = LoadAt<CARD32>(request + 8);
    if (!LegalNewID(id, ctx->client)) return PexFail(ctx, BadIDChoice, id);
    ddPipeContext* pc = pexdd::CreatePipeContext(id);
    if (!pc) return PexFail(ctx, BadAlloc, 0);
    CARD32 mask[2];
    ReadMask(request + 12, mask);
    Values v(request + 24, PexRequestEnd(ctx, request));
    if (int err = UpdatePipelineContext(ctx, pc, mask, v)) {
        // The context is not yet a resource, so it is destroyed directly and not through its ID.
        pexdd::DestroyPipeContext(pc);
        return PexFail(ctx, err, 0);
    }
    // A failed add has freed the context through the delete function.
    if (!AddResource(id, PEXPipeType, &pc->handle)) return PexFail(ctx, BadAlloc, 0);
    return Success;
}

int PEXCopyPipelineContext(PexClientContext* ctx, CARD8* request) {
    DeviceHandle* src;
    if (int err = FindPipeAt(ctx, request, 4, SecurityReadAccess, src)) return err;
    DeviceHandle* dst;
    if (int err = FindPipeAt(ctx, request, 8, SecurityWriteAccess, dst)) return err;
    CARD32 mask[2];
    ReadMask(request + 12, mask);
    // Bits are copied in ascending order, and an error leaves those before it copied.
    for (int bit = 0; bit < 64; bit++)
        if (MaskBit(mask, bit))
            if (int err = CopyAttribute(pexdd::PipeContextOf(src), pexdd::PipeContextOf(dst), bit))
                return PexFail(ctx, err, 0);
    return Success;
}

int PEXFreePipelineContext(PexClientContext* ctx, CARD8* request) {
    const XID id = LoadAt<CARD32>(request + 4);
    return PexFreeResource(ctx, id, PEXPipeType, PexErrorBase + PEXPipelineContextError);
}

int PEXGetPipelineContext(PexClientContext* ctx, CARD8* request) {
    DeviceHandle* h;
    if (int err = FindPipeAt(ctx, request, 8, SecurityReadAccess, h)) return err;
    const ddPipeContext* pc = pexdd::PipeContextOf(h);
    CARD32 mask[2];
    ReadMask(request + 12, mask);
    // The size has to be known before the buffer is grown, hence this first pass. An empty mask
    // gives 0 bytes and a reply without a body.
    std::uint64_t bytes = 0;
    for (int bit = 0; bit < 64; bit++)
        if (MaskBit(mask, bit)) bytes += ReplyBytes(pc, kAttributes[bit]);
    PexBeginReply(pPEXBuffer);
    if (puBuffRealloc(pPEXBuffer, bytes) != Success) return PexFail(ctx, BadAlloc, 0);
    // pHead is read only after puBuffRealloc, which may have moved the buffer.
    CARD8* out = pPEXBuffer->pHead;
    for (int bit = 0; bit < 64; bit++)
        if (MaskBit(mask, bit)) out = WriteAttribute(out, pc, kAttributes[bit]);
    return PexSendReply(ctx, static_cast<std::size_t>(bytes));
}

int PEXChangePipelineContext(PexClientContext* ctx, CARD8* request) {
    DeviceHandle* h;
    if (int err = FindPipeAt(ctx, request, 8, SecurityWriteAccess, h)) return err;
    CARD32 mask[2];
    ReadMask(request + 12, mask);
    Values v(request + 24, PexRequestEnd(ctx, request));
    // Unlike creation, this decodes straight into the live context, so after an error the
    // attributes ahead of the bad one keep their new values.
    if (int err = UpdatePipelineContext(ctx, pexdd::PipeContextOf(h), mask, v))
        return PexFail(ctx, err, 0);
    return Success;
}
