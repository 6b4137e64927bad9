/*
 * Applies attribute commands to the current level of a renderer's context. miAttributeOC finds the
 * command's row in kAttrs by element type, then either copies the value as the row describes or
 * calls the row's special handler. A value goes to the level's own attributes and, where the
 * source flags allow, to the resolved attributes that the context holds. Whatever is derived from
 * a changed value is rebuilt at once, as with matrices and bundle tables, or marked stale in the
 * context flags for later. The handlers rely on the level's matrices being current, so each
 * transform command ends by recomputing them.
 */
#include "pex/device/attrocs.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pex/device/matrix.h"

namespace pexdd {

namespace {

// Attribute commands are kept as given: the command, header included,
// behind the element header, in server form.
template <typename T> T Get(const ddElement* e, std::size_t at) {
    // Offsets count from the start of the command, whose header takes 4 bytes, so the first value
    // is at 4. Copying the bytes out avoids any demand on alignment.
    T v;
    std::memcpy(&v, FormOf<CARD8>(e) + at, sizeof v);
    return v;
}

// The own attributes belong to the top level, so they are looked up afresh on each call; the
// resolved ones below belong to the context as a whole.
ddPCAttr* P(ddRenderer* r) {
    return r->context->top->pcAttr;
}
ddResolvedAttrs* R(ddRenderer* r) {
    return r->context->resolvedAttrs;
}
// A set bit means the individual value is the source, a clear one the bundle. The shift binds
// tighter than the &, so this picks out the single bit.
bool Asf(ddRenderer* r, int bit) {
    return (P(r)->asfValues >> bit & 1) != 0;
}

// The value bytes of a colour of the type; only the type for others.
void StoreColour(ddColourSpecifier* c, INT16 type, const CARD8* value) {
    c->colourType = type;
    // Bytes by type: 4 for indexed and 8-bit colours, 8 for 16-bit ones, 12 for the remaining
    // types from 1 to 4. Any other type copies nothing, so the previous value bytes stay under the
    // new type.
    std::size_t n = type == PEXIndexedColour || type == PEXRgb8Colour ? 4
                    : type == PEXRgb16Colour                          ? 8
                    : type >= 1 && type <= 4                          ? 12
                                                                      : 0;
    if (n && value) std::memcpy(&c->colour, value, n);
}

// Five floats sit at offsets 4 to 20, the colour type at 24 and the colour itself at 28, after two
// bytes of padding. The level's own copy is updated whatever the source flag says.
int miSurfaceReflAttr(ddRenderer* r, ddElement* e) {
    ddReflectionAttr& a = P(r)->reflectionAttributes;
    a.ambient = Get<float>(e, 4);
    a.diffuse = Get<float>(e, 8);
    a.specular = Get<float>(e, 12);
    a.specularConc = Get<float>(e, 16);
    a.transmission = Get<float>(e, 20);
    StoreColour(&a.specularColour, Get<INT16>(e, 24), FormOf<CARD8>(e) + 28);
    if (!Asf(r, 18)) return Success;
    ddResolvedAttrs* res = R(r);
    // The whole record is copied first and only the specular colour replaced, so when the
    // conversion fails the resolved colour is the one given.
    res->reflectionAttributes = a;
    ddColourSpecifier converted;
    if (miConvertColor(r, &a.specularColour, P(r)->renderingColourModel, &converted) == Success)
        res->reflectionAttributes.specularColour = converted;
    return Success;
}
int miSetAsfValues(ddRenderer* r, ddElement* e) {
    const CARD32 mask = Get<CARD32>(e, 4);
    // The byte at 8 chooses between clearing and setting; only the bits in the mask change.
    if (Get<CARD8>(e, 8) == 0)
        P(r)->asfValues &= ~mask;
    else
        P(r)->asfValues |= mask;
    // Each range of source bits belongs to one bundle table, in step with the bit numbers in
    // kAttrs. A mask of 0x400 is bit 10, the line colour, and revalidates just the line bundle.
    // The mask decides, not whether a bit really changed.
    CARD32 t = 0;
    if (mask & 0x7) t |= PEXDynMarkerBundle;
    if (mask & 0xf8) t |= PEXDynTextBundle;
    if (mask & 0x1f00) t |= PEXDynLineBundle;
    if (mask & 0x3ffe000) t |= PEXDynInteriorBundle;
    if (mask & 0x3c000000) t |= PEXDynEdgeBundle;
    return ValidateDDContextAttrs(r, r->context, t, 0, 0);
}

void Matrix4(const ddElement* e, std::size_t at, float m[4][4]) {
    std::memcpy(m, FormOf<CARD8>(e) + at, 16 * sizeof(float));
}
// A 3 x 3 matrix as the 4 x 4 one that leaves z alone.
void Matrix3(const ddElement* e, std::size_t at, float m[4][4]) {
    float a[9];
    std::memcpy(a, FormOf<CARD8>(e) + at, sizeof a);
    // The third column, the translation, moves to the fourth, and z gets an identity row and
    // column. A row 1 0 5 becomes 1 0 0 5.
    const float rows[4][4] = {
        {a[0], a[1], 0, a[2]}, {a[3], a[4], 0, a[5]}, {0, 0, 1, 0}, {a[6], a[7], 0, a[8]}};
    std::memcpy(m, rows, sizeof rows);
}

void Compose(float local[4][4], INT16 composition, const float m[4][4]) {
    // local is both an operand and the result, so the product is built aside and copied back at
    // the end.
    float out[4][4];
    switch (composition) {
    // The right-hand matrix applies to a point first, as in miUpdateModelMatrices. So 0 puts the
    // new matrix before the existing transform, 1 puts it after, and 2 replaces the transform.
    case 0:
        miComposeMatrices(out, local, m);
        break;
    case 1:
        miComposeMatrices(out, m, local);
        break;
    case 2:
        miMatCopy(m, out);
        break;
    // An unknown composition leaves the local transform as it was.
    default:
        return;
    }
    miMatCopy(out, local);
}

// The composition type is at 4 and the matrix at 8, after two bytes of padding. The matrices
// derived from the local transform must be rebuilt after it changes, before a later command reads
// them.
int miLocalTransform(ddRenderer* r, ddElement* e) {
    float m[4][4];
    Matrix4(e, 8, m);
    Compose(P(r)->localTransform, Get<INT16>(e, 4), m);
    miUpdateModelMatrices(r->context);
    return Success;
}
int miLocalTransform2D(ddRenderer* r, ddElement* e) {
    float m[4][4];
    Matrix3(e, 8, m);
    Compose(P(r)->localTransform, Get<INT16>(e, 4), m);
    miUpdateModelMatrices(r->context);
    return Success;
}
// There is no composition type here: the matrix directly follows the header and replaces the
// global transform outright.
int miGlobalTransform(ddRenderer* r, ddElement* e) {
    Matrix4(e, 4, P(r)->globalTransform);
    miUpdateModelMatrices(r->context);
    return Success;
}
int miGlobalTransform2D(ddRenderer* r, ddElement* e) {
    Matrix3(e, 4, P(r)->globalTransform);
    miUpdateModelMatrices(r->context);
    return Success;
}

int miSetMCVolume(ddRenderer* r, ddElement* e) {
    const auto* f = FormOf<ddMCVolumeOC>(e);
    puList* volume = P(r)->modelClipVolume;
    if (!volume) return BadAlloc;
    const CARD32 n = f->halfspaces ? f->halfspaces->numObj : 0;
    // A volume past the bound is refused whole and the level keeps its own.
    const std::uint64_t kept = f->operatorType == 2 ? volume->numObj : 0;
    // The sum is taken in 64 bits, so a huge count cannot wrap round and slip under the bound.
    // Operator 2 adds to the planes already there; any other operator starts from none.
    if (kept + n > kMaxModelClipPlanes) return BadAlloc;
    // When nothing is kept the list is emptied, so a replacing command without half-spaces leaves
    // the level with an empty volume.
    if (kept == 0) volume->numObj = 0;
    r->context->flags |= DD_MCVOLUME_STALE;
    const DynamicDDContext* level = r->context->top;
    float normals[4][4];
    miMatCopy(level->mcToWc, normals);
    // Normals need the inverse transpose to stay perpendicular to their planes. If x is scaled by
    // 2, the plane normal (1, 1, 0) must become (0.5, 1, 0), whereas the point matrix would give
    // (2, 1, 0).
    miMatInverseTranspose(normals);
    for (CARD32 i = 0; i < n; i++) {
        // Works on a copy, so the command keeps its half-space as given. The planes are stored in
        // world coordinates under the transform in force now, and later transform commands do not
        // move them.
        ddHalfSpace h = static_cast<const ddHalfSpace*>(f->halfspaces->pList)[i];
        const float p[4] = {h.orig_point.x, h.orig_point.y, h.orig_point.z, 1.0f};
        float q[4];
        miTransformPoint(p, level->mcToWc, q);
        h.point = {q[0], q[1], q[2], q[3]};
        const float v[3] = {h.orig_vector.x, h.orig_vector.y, h.orig_vector.z};
        float u[3];
        miTransformVector(v, normals, u);
        h.vector = {u[0], u[1], u[2]};
        if (puAddToList(&h, 1, volume) != Success) return BadAlloc;
    }
    return Success;
}

int miRestoreMCV(ddRenderer* r, ddElement*) {
    r->context->flags |= DD_MCVOLUME_STALE;
    const DynamicDDContext* level = r->context->top;
    puList* volume = level->pcAttr->modelClipVolume;
    if (!volume) return BadAlloc;
    // Takes the volume of the next level on the stack. With no such level, or none with a volume,
    // the list is emptied instead.
    if (level->next && level->next->pcAttr->modelClipVolume)
        return puCopyList(level->next->pcAttr->modelClipVolume, volume) == Success ? Success
                                                                                   : BadAlloc;
    volume->numObj = 0;
    return Success;
}

int miViewIndex(ddRenderer* r, ddElement* e) {
    const INT16 index = Get<INT16>(e, 4);
    // Setting the same index again skips rebuilding the transform. When the index does change, the
    // outcome of the rebuild is ignored and the command still succeeds.
    if (P(r)->viewIndex == index) return Success;
    P(r)->viewIndex = index;
    (void)miBldCC_xform(r, r->context);
    return Success;
}

int miLightStateOC(ddRenderer* r, ddElement* e) {
    const auto* f = FormOf<ddLightStateOC>(e);
    puList* lights = P(r)->lightState;
    if (!lights) return Success;
    // Enabling comes before disabling, so a light named in both lists ends up off.
    if (f->enable && f->enable->numObj) (void)puMergeLists(lights, f->enable, lights);
    if (f->disable) {
        const auto* off = static_cast<const CARD16*>(f->disable->pList);
        for (CARD32 i = 0; i < f->disable->numObj; i++)
            (void)puRemoveFromList(&off[i], lights);
    }
    return Success;
}

int miParaSurfCharacteristics(ddRenderer* r, ddElement* e) {
    const auto* f = FormOf<ddPSurfaceCharsOC>(e);
    ddPSCharacteristics& c = P(r)->parametricSurfaceCharacteristics;
    c.type = f->pscType;
    // Without data only the type changes, and the bytes stored for the previous type remain.
    if (!f->data) return Success;
    if (f->pscType == 3) {
        const auto* iso = static_cast<const ddIsoCurves*>(f->data);
        std::memcpy(c.data, iso, sizeof *iso);
    } else if (f->pscType == 4 || f->pscType == 5) {
        // Origin, direction and count; the values stay with the command.
        const auto* level = static_cast<const ddLevelCurves*>(f->data);
        // The fields are packed into the fixed data area: origin at 0, direction at 12 and the
        // count at 24.
        std::memcpy(c.data, level->origin, sizeof level->origin);
        std::memcpy(c.data + 12, level->direction, sizeof level->direction);
        std::memcpy(c.data + 24, &level->numberIntersections, 4);
    }
    return Success;
}

int miAddToNameSet(ddRenderer* r, ddElement* e) {
    ddNameMask& set = r->context->top->currentNameSet;
    // The length counts 4-byte units including the header, so a length of 3 means two names, at
    // offsets 4 and 8. A length of 0 is kept from wrapping to a huge count.
    const CARD32 count = e->length > 0 ? e->length - 1u : 0u;
    // Types 73 and 74 share this handler: 73 adds names and 74 removes them.
    const bool add = e->elementType == 73;
    for (CARD32 i = 0; i < count; i++) {
        const CARD32 name = Get<CARD32>(e, 4 + std::size_t{i} * 4);
        // The set has one bit for each name from 0 to 255; larger names are skipped without an
        // error. Name 70 is bit 6 of word 2.
        if (name > 255) continue;
        if (add)
            set.bits[name / 32] |= CARD32{1} << (name % 32);
        else
            set.bits[name / 32] &= ~(CARD32{1} << (name % 32));
    }
    // The filters are re-evaluated against the changed set, once for the whole command.
    return ValidateFilters(r, r->context, 0x30003);
}

// How an attribute command moves the current level:
//  Individual: its own value, and the resolved one while its source flag
//              says individual (then the GC flag);
//  Plain:      its own value and the resolved one;
//  Own:        its own value only (then the context flag and the tables);
//  Colour:     its own colour as given, the resolved one converted while
//              not highlighted and its source flag says individual;
//  Bundle:     a new index revalidates the bundle's table;
//  Special:    a handler of its own.
enum class How : CARD8 { Nothing, Individual, Plain, Own, Colour, Bundle, Special };

// Value bytes follow the command header and sit as the field keeps them;
// a 1-byte flag widens to the field's INT16.
constexpr CARD8 kFlag8 = 0;

// One table row. own and resolved are byte offsets, so a single copying routine serves fields of
// different types; which members count depends on how.
struct AttrRow {
    How how;
    CARD8 bytes;
    CARD8 asf; // source-flag bit
    CARD32 flag;
    std::size_t own;      // field of ddPCAttr
    std::size_t resolved; // field of ddResolvedAttrs
    CARD32 tables;
    ddOCHandler special;
};

// Offsets, unlike pointers to members, can be used on the records as raw bytes and are still
// compile-time constants.
#define PC(f) offsetof(ddPCAttr, f)
#define RS(f) offsetof(ddResolvedAttrs, f)

constexpr AttrRow Individual(int asf, CARD8 bytes, std::size_t own, std::size_t resolved,
                             CARD32 flag = 0) {
    return {How::Individual, bytes, static_cast<CARD8>(asf), flag, own, resolved, 0, nullptr};
}
constexpr AttrRow Plain(CARD8 bytes, std::size_t own, std::size_t resolved) {
    return {How::Plain, bytes, 0, 0, own, resolved, 0, nullptr};
}
constexpr AttrRow Own(CARD8 bytes, std::size_t own, CARD32 flag = 0, CARD32 tables = 0) {
    return {How::Own, bytes, 0, flag, own, 0, tables, nullptr};
}
// bytes is left 0 because a colour's size depends on its type, which only the command tells;
// ColourOC does the copying.
constexpr AttrRow Colour(int asf, CARD32 flag, std::size_t own, std::size_t resolved) {
    return {How::Colour, 0, static_cast<CARD8>(asf), flag, own, resolved, 0, nullptr};
}
constexpr AttrRow Bundle(std::size_t own, CARD32 tables) {
    return {How::Bundle, 2, 0, 0, own, 0, tables, nullptr};
}
constexpr AttrRow Special(ddOCHandler handler) {
    return {How::Special, 0, 0, 0, 0, 0, 0, handler};
}

// The composite values are laid out as the commands carry them.
static_assert(sizeof(ddVector2D) == 8 && sizeof(ddTextAlignment) == 4);
// The type takes two bytes and two of padding follow, so the tolerances must begin at 4 for a
// straight copy to land correctly.
static_assert(sizeof(ddCurveApprox) == 8 && offsetof(ddCurveApprox, tolerance) == 4);
static_assert(sizeof(ddSurfaceApprox) == 12 && offsetof(ddSurfaceApprox, uTolerance) == 4);

constexpr int kLastAttribute = 74;

// Built at compile time and indexed by element type. Entries not assigned, such as 0, 27 and 30,
// stay zeroed, which is How::Nothing, so those commands are accepted and do nothing.
constexpr std::array<AttrRow, kLastAttribute + 1> kAttrs = [] {
    std::array<AttrRow, kLastAttribute + 1> t{};
    const CARD32 line = DD_POLYLINE_GC_STALE, fill = DD_FILLAREA_GC_STALE, edge = DD_EDGE_GC_STALE;
    t[1] = Individual(0, 2, PC(markerType), RS(markerType));
    t[2] = Individual(1, 4, PC(markerScale), RS(markerScale));
    // Paired entries share a row because the indexed and direct colour commands differ only in the
    // type they carry.
    t[3] = t[4] = Colour(2, DD_MARKER_GC_STALE, PC(markerColour), RS(markerColour));
    t[5] = Bundle(PC(markerBundleIndex), PEXDynMarkerBundle);
    t[6] = Individual(3, 2, PC(textFontIndex), RS(textFontIndex));
    t[7] = Individual(4, 2, PC(textPrecision), RS(textPrecision));
    t[8] = Individual(5, 4, PC(charExpansion), RS(charExpansion));
    t[9] = Individual(6, 4, PC(charSpacing), RS(charSpacing));
    t[10] = t[11] = Colour(7, DD_TEXT_GC_STALE, PC(textColour), RS(textColour));
    t[12] = Plain(4, PC(charHeight), RS(charHeight));
    t[13] = Plain(8, PC(charUpVector), RS(charUpVector));
    t[14] = Plain(2, PC(textPath), RS(textPath));
    t[15] = Plain(4, PC(textAlignment), RS(textAlignment));
    t[16] = Plain(4, PC(atextHeight), RS(atextHeight));
    t[17] = Plain(8, PC(atextUpVector), RS(atextUpVector));
    t[18] = Plain(2, PC(atextPath), RS(atextPath));
    t[19] = Plain(4, PC(atextAlignment), RS(atextAlignment));
    t[20] = Plain(2, PC(atextStyle), RS(atextStyle));
    t[21] = Bundle(PC(textBundleIndex), PEXDynTextBundle);
    t[22] = Individual(8, 2, PC(lineType), RS(lineType), line);
    t[23] = Individual(9, 4, PC(lineWidth), RS(lineWidth), line);
    t[24] = t[25] = Colour(10, line, PC(lineColour), RS(lineColour));
    t[26] = Individual(11, 8, PC(curveApproximation), RS(curveApproximation));
    t[28] = Bundle(PC(lineBundleIndex), PEXDynLineBundle);
    t[29] = Individual(13, 2, PC(interiorStyle), RS(interiorStyle), fill);
    t[31] = t[32] = Colour(15, fill, PC(surfaceColour), RS(surfaceColour));
    t[33] = Special(miSurfaceReflAttr);
    t[34] = Individual(17, 2, PC(reflectionModel), RS(reflectionModel));
    t[35] = Individual(16, 2, PC(surfaceInterp), RS(surfaceInterp));
    t[43] = Individual(25, 12, PC(surfaceApproximation), RS(surfaceApproximation));
    t[44] = Own(2, PC(cullingMode));
    t[49] = Bundle(PC(interiorBundleIndex), PEXDynInteriorBundle);
    t[50] = Individual(26, kFlag8, PC(surfaceEdgeFlag), RS(surfaceEdgeFlag), edge);
    t[51] = Individual(27, 2, PC(surfaceEdgeType), RS(surfaceEdgeType), edge);
    t[52] = Individual(28, 4, PC(surfaceEdgeWidth), RS(surfaceEdgeWidth), edge);
    t[53] = t[54] = Colour(29, edge, PC(surfaceEdgeColour), RS(surfaceEdgeColour));
    t[55] = Bundle(PC(edgeBundleIndex), PEXDynEdgeBundle);
    t[56] = Special(miSetAsfValues);
    t[57] = Special(miLocalTransform);
    t[58] = Special(miLocalTransform2D);
    t[59] = Special(miGlobalTransform);
    t[60] = Special(miGlobalTransform2D);
    t[61] = Own(kFlag8, PC(modelClip));
    t[62] = t[63] = Special(miSetMCVolume);
    t[64] = Special(miRestoreMCV);
    t[65] = Special(miViewIndex);
    t[66] = Special(miLightStateOC);
    // A new depth-cue index both marks the depth cue stale and revalidates a table, unlike the
    // other Own rows, which only store their value.
    t[67] = Own(2, PC(depthCueIndex), DD_DEPTHCUE_STALE, 0x800000);
    t[68] = Own(4, PC(pickId));
    t[70] = Own(2, PC(colourApproxIndex));
    t[71] = Own(2, PC(renderingColourModel));
    t[72] = Special(miParaSurfCharacteristics);
    t[73] = t[74] = Special(miAddToNameSet);
    return t;
}();

#undef PC
#undef RS

// Store treats any size it does not list as 12 bytes, so a mistyped size in a row would overrun
// its field. This stops the build instead. Rows that leave bytes at 0 pass as flags.
constexpr bool SizesKnown() {
    for (const AttrRow& a : kAttrs)
        if (a.bytes != kFlag8 && a.bytes != 2 && a.bytes != 4 && a.bytes != 8 && a.bytes != 12)
            return false;
    return true;
}
static_assert(SizesKnown(), "every value is a flag or 2, 4, 8 or 12 bytes");

CARD8* Field(void* record, std::size_t at) {
    return static_cast<CARD8*>(record) + at;
}

// The value after the header into a field as the field keeps it; sizes
// fixed at compile time keep each copy a few moves.
void Store(const AttrRow& a, const ddElement* e, CARD8* field) {
    const CARD8* value = FormOf<CARD8>(e) + 4;
    switch (a.bytes) {
    case kFlag8: {
        // The command holds the flag in one byte. Copying two would take in the byte beside it, so
        // the value is widened first.
        const INT16 flag = *value;
        std::memcpy(field, &flag, sizeof flag);
        return;
    }
    case 2:
        std::memcpy(field, value, 2);
        return;
    case 4:
        std::memcpy(field, value, 4);
        return;
    case 8:
        std::memcpy(field, value, 8);
        return;
    default: // 12
        std::memcpy(field, value, 12);
        return;
    }
}

int ColourOC(ddRenderer* r, ddElement* e, const AttrRow& a) {
    auto* c = reinterpret_cast<ddColourSpecifier*>(Field(P(r), a.own));
    // Index and direct forms alike are parsed into a colour of their type.
    const auto* f = FormOf<ddColourOC>(e);
    StoreColour(c, f->colourType, f->colour);
    // While highlighting is on, the resolved colour is left alone; the level still remembers the
    // new colour as its own.
    if (r->context->top->filterFlags & DD_HIGHLIGHTED) return Success;
    if (!Asf(r, a.asf)) return Success;
    ddColourSpecifier converted;
    // A failed conversion keeps the previous resolved colour, but the GC flag is raised all the
    // same.
    if (miConvertColor(r, c, P(r)->renderingColourModel, &converted) == Success)
        *reinterpret_cast<ddColourSpecifier*>(Field(R(r), a.resolved)) = converted;
    r->context->flags |= a.flag;
    return Success;
}

} // namespace

// The order matters: mcToWc comes first because the others build on it, and mcToCc must precede
// mcToDc. Call this after any change to the level's global or local transform.
void miUpdateModelMatrices(ddContext* context) {
    DynamicDDContext* level = context->top;
    const ddPCAttr* p = level->pcAttr;
    miComposeMatrices(level->mcToWc, p->globalTransform, p->localTransform);
    miComposeMatrices(level->mcToNpc, level->wcToNpc, level->mcToWc);
    miComposeMatrices(level->mcToCc, level->wcToCc, level->mcToWc);
    miComposeMatrices(level->mcToDc, level->ccToDc, level->mcToCc);
    // The clip volume and the normal matrices are not recomputed here, only marked stale.
    context->flags |= DD_MCVOLUME_STALE | DD_MCTOWC_NORMAL_STALE | DD_WCTOCC_NORMAL_STALE |
                      DD_MCTOCC_NORMAL_STALE;
}

int miAttributeOC(ddRenderer* r, ddElement* e) {
    // Checked before the table is indexed. Types outside it are ignored and reported as success.
    if (e->elementType < 1 || e->elementType > kLastAttribute) return Success;
    const AttrRow& a = kAttrs[static_cast<std::size_t>(e->elementType)];
    switch (a.how) {
    case How::Nothing:
        return Success;
    case How::Individual:
        Store(a, e, Field(P(r), a.own));
        // With the bundle as source, the value is only remembered in the level, and the resolved
        // value and GC flag stay untouched.
        if (!Asf(r, a.asf)) return Success;
        Store(a, e, Field(R(r), a.resolved));
        r->context->flags |= a.flag;
        return Success;
    case How::Plain:
        Store(a, e, Field(P(r), a.own));
        Store(a, e, Field(R(r), a.resolved));
        return Success;
    case How::Own:
        Store(a, e, Field(P(r), a.own));
        r->context->flags |= a.flag;
        // Rows with no tables skip the validation, so a command such as the pick identifier costs
        // just the copy.
        return a.tables ? ValidateDDContextAttrs(r, r->context, a.tables, 0, 0) : Success;
    case How::Colour:
        return ColourOC(r, e, a);
    case How::Bundle: {
        const INT16 index = Get<INT16>(e, 4);
        INT16 now;
        std::memcpy(&now, Field(P(r), a.own), sizeof now);
        // An unchanged index means the resolved values need no new look-up, so the validation is
        // skipped.
        if (now == index) return Success;
        // The index is stored before validating, so the validation works on a context that already
        // holds the new one.
        std::memcpy(Field(P(r), a.own), &index, sizeof index);
        return ValidateDDContextAttrs(r, r->context, a.tables, 0, 0);
    }
    case How::Special:
        return a.special(r, e);
    }
    return Success;
}

} // namespace pexdd
