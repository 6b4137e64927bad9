// Pick and search primitives.  A volume whose extent is not a finite
// positive number (degenerate, NaN, reversed) picks nothing rather than
// being divided by.
#include "pex/device/pickprims.h"

#include <cmath>
#include <cstring>

#include "base/xalloc.h"
#include "os/os.h"
#include "pex/device/clipplane.h"
#include "pex/device/ddcontext.h"
#include "pex/device/ddlut.h"
#include "pex/device/ddrender.h"
#include "pex/device/drawprocs.h"
#include "pex/device/matrix.h"
#include "pex/device/pipelists.h"
#include "pex/device/polyline.h"
#include "pex/device/primsteps.h"
#include "pex/device/stroketext.h"

namespace pexdd {

namespace {

// Table types count from 1, so type 9 is found at lookupTables[8].
constexpr CARD16 kViewLUT = 9;
// Half-width used when the search distance is not positive, so a point search still gets a cube
// with some extent.
constexpr float kSearchHalfWidth = 0.0001f;

// The view entry at the level's view index (the static default without a
// table or entry).
int ViewOf(ddRenderer* r, const ddViewEntry** entry) {
    CARD16 status = 0;
    ddLUTSlotHead* head = nullptr;
    const CARD16 index = static_cast<CARD16>(r->context->top->pcAttr->viewIndex);
    if (int err =
            InquireLUTEntryAddress(kViewLUT, r->lookupTables[kViewLUT - 1], index, &status, &head))
        return err;
    *entry = head ? &reinterpret_cast<const ddViewSlot*>(head)->entry : nullptr;
    // Success with a null entry is a normal result. Callers then use an identity view matrix and
    // the kOpen limits.
    return Success;
}

// Orientation is applied first, then mapping. Without an entry, NPC equals world coordinates.
void ViewMatrix(const ddViewEntry* v, float m[4][4]) {
    if (v)
        miComposeMatrices(m, v->mapping, v->orientation);
    else
        miMatIdent(m);
}

// Once per renderer and handler: a client sending many of them cannot
// fill the log.
void LogOnce(ddRenderer* r, CARD8 bit, const char* message) {
    // Each GDP handler passes its own bit (0x1, 0x2, 0x4, 0x8), so one handler's message does not
    // silence another's.
    if (r->gdpLogged & bit) return;
    r->gdpLogged |= bit;
    ErrorF("%s", message);
}

bool Ready(const ddRenderer* r) {
    return r->context && r->context->top && r->context->top->pcAttr;
}

// The clip limits of a view without an entry.
constexpr float kOpen[6] = {0, 0, 0, 1, 1, 1};

} // namespace

int compute_pick_volume(const ddVolume& in, CARD16 flags, const float L[6], ddVolume* out) {
    // The comparisons are strict, so a volume that just touches a limit still counts as inside.
    if (flags != 0)
        for (int a = 0; a < 3; a++)
            if (in.v[a] > L[a + 3] || in.v[a + 3] < L[a]) return 1;
    *out = in;
    auto meet = [&](int at, bool isMax) {
        const float l = L[at];
        out->v[at] = isMax ? std::fmin(out->v[at], l) : std::fmax(out->v[at], l);
    };
    // With flags 0 no miss was tested above, so a volume wholly outside comes out reversed. For x
    // from 1.2 to 1.4 against 0 to 1 the result is 1.2 to 1, an extent of -0.2, which
    // compute_pick_volume_xform refuses.
    if (flags == 0) {
        meet(0, false), meet(1, false), meet(3, true), meet(4, true);
    }
    if (flags < 2) meet(5, true);
    if (flags < 4) meet(2, false);
    return 0;
}

bool compute_pick_volume_xform(const ddVolume& vol, float m[4][4]) {
    float scale[3], shift[3];
    for (int a = 0; a < 3; a++) {
        const float lo = vol.v[a], hi = vol.v[a + 3];
        const float extent = hi - lo;
        // Two finite bounds can still overflow when subtracted, so the extent gets its own
        // finiteness test.
        if (!std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(extent) || !(extent > 0))
            return false;
        // The axis is mapped by scale * x + shift. For 0.2 to 0.6 the scale is 2 / 0.4 = 5 and the
        // shift 0.8 / -0.4 = -2, so 0.2 goes to -1 and 0.6 to 1.
        scale[a] = 2.0f / extent;
        shift[a] = (hi + lo) / (lo - hi);
        // A tiny positive extent passes the test above yet can push 2 / extent to infinity.
        if (!std::isfinite(scale[a]) || !std::isfinite(shift[a])) return false;
    }
    miMatIdent(m);
    for (int a = 0; a < 3; a++) {
        m[a][a] = scale[a];
        m[a][3] = shift[a];
    }
    return true;
}

void compute_search_volume_xform(const ddVolume& vol, float m[4][4]) {
    miMatIdent(m);
    // The half-width can vanish in rounding: at position 1000000 neighbouring floats are 0.0625
    // apart, so adding or subtracting 0.0001 changes nothing. The identity then stands.
    if (vol.v[0] == vol.v[3]) return;
    float t[4][4];
    if (compute_pick_volume_xform(vol, t)) miMatCopy(t, m);
}

void convert_dcHitBox_to_npc(ddRenderer* r, ddVolume* out) {
    const ddContext* c = r->context;
    CARD32 word;
    float d;
    // The first aperture value holds packed bits rather than a number, so its bytes are copied,
    // not converted.
    std::memcpy(&word, &c->pickAperture.values[0], 4);
    std::memcpy(&d, &c->pickAperture.values[1], 4);
    // The INT16 casts restore the signs: the word 0xFFFE0003 gives x = 3 and y = -2.
    const float x = static_cast<INT16>(word & 0xffff), y = static_cast<INT16>(word >> 16);
    // The hit box is a square reaching d to each side: position (100, 50) with distance 5 spans
    // (95, 45) to (105, 55). The z of 0 only feeds the transform; the result takes its depth from
    // the viewport's minZ and maxZ.
    const float p1[4] = {x - d, y - d, 0, 1}, p2[4] = {x + d, y + d, 0, 1};
    float n1[4], n2[4];
    miTransformPoint(p1, c->dcToNpc, n1);
    miTransformPoint(p2, c->dcToNpc, n2);
    *out = {{n1[0], n1[1], r->viewport.minZ, n2[0], n2[1], r->viewport.maxZ}};
}

namespace {

// The volume of the context's pick device; false for a device type
// without one.
bool PickDeviceVolume(ddRenderer* r, ddVolume* out) {
    // The device type decides how the aperture's bytes are read: a packed position and a distance
    // for type 1, six floats already in NPC for type 2.
    const ddContext* c = r->context;
    if (c->pickDeviceType == 1)
        convert_dcHitBox_to_npc(r, out);
    else if (c->pickDeviceType == 2)
        std::memcpy(out->v, c->pickAperture.values, sizeof out->v);
    else
        return false;
    return true;
}

} // namespace

void compute_search_volume(const ddContext* c, ddVolume* out) {
    // A NaN distance also fails this comparison and gets the default.
    const float d = c->searchDistance > 0 ? c->searchDistance : kSearchHalfWidth;
    for (int a = 0; a < 3; a++) {
        out->v[a] = c->searchPosition[a] - d;
        out->v[a + 3] = c->searchPosition[a] + d;
    }
}

// The point is divided by its w before the test. With w = 0 a coordinate becomes infinite or NaN;
// NaN fails both comparisons of its axis and sets both bits, so such a point never yields 0.
CARD32 ClipNPCPoint4D(const float L[6], const float p[4]) {
    const float x = p[0] / p[3], y = p[1] / p[3], z = p[2] / p[3];
    CARD32 code = 0;
    // NaN lands outside on every axis.
    if (!(x >= L[0])) code |= 0x1;
    if (!(x <= L[3])) code |= 0x2;
    // The y bits run opposite to the x bits: below the minimum is 0x8, above the maximum 0x4.
    // Against limits 0 to 1, the point (1.5, -0.5, 0.5) gives 0x2 | 0x8 = 0xa.
    if (!(y >= L[1])) code |= 0x8;
    if (!(y <= L[4])) code |= 0x4;
    if (!(z >= L[2])) code |= 0x10;
    if (!(z <= L[5])) code |= 0x20;
    return code;
}

int miPickPrimitives(ddRenderer* r, ddElement* e) {
    if (!Ready(r)) return Success;
    ddContext* c = r->context;
    DynamicDDContext* level = c->top;
    ddVolume volume;
    if (!PickDeviceVolume(r, &volume)) return Success;
    miMatIdent(level->ccToDc);
    const ddViewEntry* view = nullptr;
    if (int err = ViewOf(r, &view)) return err;
    ddVolume clipped;
    if (compute_pick_volume(volume, view ? view->clipFlags : 0, view ? view->clipLimits : kOpen,
                            &clipped))
        return Success;
    float p[4][4], v[4][4];
    // A refused volume ends here with Success, before the drawing handler runs, so the element
    // cannot be hit.
    if (!compute_pick_volume_xform(clipped, p)) return Success;
    ViewMatrix(view, v);
    // In each composition the right-hand matrix applies first. mcToNpc has to be built before
    // mcToCc, which reads it.
    miComposeMatrices(level->mcToNpc, v, level->mcToWc);
    miComposeMatrices(level->wcToCc, p, v);
    miComposeMatrices(level->mcToCc, p, level->mcToNpc);
    return InitExecuteOCTable[static_cast<std::size_t>(e->elementType)](r, e);
}

int miSearchPrimitives(ddRenderer* r, ddElement* e) {
    if (!Ready(r)) return Success;
    ddContext* c = r->context;
    DynamicDDContext* level = c->top;
    ddVolume volume;
    compute_search_volume(c, &volume);
    float s[4][4];
    compute_search_volume_xform(volume, s);
    // wcToNpc is read here, not built, so it must already be current for this level. wcToCc comes
    // first because the next line uses it.
    miComposeMatrices(level->wcToCc, s, level->wcToNpc);
    miComposeMatrices(level->mcToCc, level->wcToCc, level->mcToWc);
    // pickStatus serves as the hit flag of this one element: cleared so that an earlier hit does
    // not count, turned into searchStatus 2 on a hit, then cleared again. A miss leaves
    // searchStatus as it was, so a hit on an earlier element is kept.
    c->pickStatus = 0;
    const int err = InitExecuteOCTable[static_cast<std::size_t>(e->elementType)](r, e);
    if (c->pickStatus == 1) c->searchStatus = 2;
    c->pickStatus = 0;
    return err;
}

namespace {

// Whether any stroke of the laid-out glyphs survives the cube under the
// matrix from font units to the pick volume's cube.
int AnyGlyphInCube(ddContext* c, const miTextLayout& layout, const miTextStyle& style,
                   const float toCube[4][4], bool* hit) {
    *hit = false;
    // One header array, sized by the layout's maxPaths, is reused for each glyph in turn.
    ddPointSubList* headers = nullptr;
    if (layout.maxPaths) {
        headers = static_cast<ddPointSubList*>(
            Xalloc(static_cast<unsigned long>(layout.maxPaths) * sizeof(ddPointSubList)));
        if (!headers) return BadAlloc;
    }
    const float e = std::fabs(style.expansion);
    int st = Success;
    for (CARD32 k = 0; k < layout.count && st == Success && !*hit; k++) {
        const ddStrokeList* strokes = layout.placements[k].strokes;
        // Glyphs without strokes have nothing to clip and are passed over.
        if (!strokes || !strokes->numLists || !strokes->ddList) continue;
        float tx, ty, g[4][4];
        miGlyphOffset(layout, k, style, &tx, &ty);
        miGlyphMatrix(toCube, tx, ty, e, g);
        ddPointList glyph = miStrokesAsList(strokes, headers);
        ddPointList *list = nullptr, *kept = nullptr;
        if ((st = miTransform(c, &glyph, &list, g, nullptr, DD_HOMOGENOUS_POINT)) != Success) break;
        if ((st = miClipPolyLines(c, list, &kept, 1)) != Success) break;
        *hit = kept->numLists > 0;
    }
    // Errors inside the loop break rather than return, so the headers are freed on that path too.
    Xfree(headers);
    return st;
}

// Tests annotation text in steps of rising cost: model clipping of the origin, the origin against
// the view limits, then layout and clipping of the strokes. An early exit with Success means the
// text was not picked, because pickStatus is cleared first and set only after a stroke survives.
int PickAnnotation(ddRenderer* r, ddElement* e, bool threeD) {
    if (!Ready(r)) return Success;
    ddContext* c = r->context;
    DynamicDDContext* level = c->top;
    const ddTextOC* text = FormOf<ddTextOC>(e);
    const float o[4] = {text->origin[0], text->origin[1], threeD ? text->origin[2] : 0.0f, 1.0f};
    const float off[3] = {text->offset[0], text->offset[1], threeD ? text->offset[2] : 0.0f};
    c->pickStatus = 0;
    // Only the text origin is tested against the model clip volume, not the glyphs.
    if (miModelClipping(level)) {
        if (int st = ComputeMCVolume(r, c)) return st;
        if (!miInsideHalfSpaces(c->mcClipVolume, o)) return Success;
    }
    const ddViewEntry* view = nullptr;
    if (int err = ViewOf(r, &view)) return err;
    const float* limits = view ? view->clipLimits : kOpen;
    float v[4][4], n[4];
    ViewMatrix(view, v);
    miComposeMatrices(level->mcToNpc, v, level->mcToWc);
    miTransformPoint(o, level->mcToNpc, n);
    // The reference point decides: text reaching in from outside is not
    // picked.
    if (ClipNPCPoint4D(limits, n)) return Success;
    ddVolume volume;
    if (!PickDeviceVolume(r, &volume)) return Success;
    const std::uint64_t total = miTextCharCount(text);
    if (!total) return Success;
    miTextLayout layout{};
    if (int st = atx_el_to_path(r, c, text, total, &layout)) return st;
    float t[4][4];
    const ddResolvedAttrs* a = c->resolvedAttrs;
    const bool placed = threeD
                            ? text3_xform(o, Directions[0], Directions[1], a, layout.align, t, true)
                            : text2_xform(o, a, layout.align, t, true);
    ddVolume clipped;
    float p[4][4];
    // The order of the tests matters: compute_pick_volume fills clipped before
    // compute_pick_volume_xform reads it. From here on the layout exists and has to be freed on
    // each way out.
    if (!placed || compute_pick_volume(volume, view ? view->clipFlags : 0, limits, &clipped) ||
        !compute_pick_volume_xform(clipped, p)) {
        miFreeTextLayout(&layout);
        return Success;
    }
    // A: the text moved from its reference point to that point in NPC, and
    // on by the offset.
    float move[4][4], placedAt[4][4], toCube[4][4];
    miMatIdent(move);
    for (int i = 0; i < 3; i++)
        move[i][3] = n[i] - o[i];
    miComposeMatrices(placedAt, move, t);
    // The offset is added after the composition, so it is in NPC units and the text transform does
    // not scale or turn it.
    for (int i = 0; i < 3; i++)
        placedAt[i][3] += off[i];
    miComposeMatrices(toCube, p, placedAt);
    bool hit = false;
    const int st = AnyGlyphInCube(c, layout, miTextStyleOf(a, true), toCube, &hit);
    miFreeTextLayout(&layout);
    if (st != Success) return st;
    if (hit) c->pickStatus = 1;
    return Success;
}

} // namespace

int miPickAnnoText3D(ddRenderer* r, ddElement* e) {
    return PickAnnotation(r, e, true);
}
// The 2D form takes z of both origin and offset as 0.
int miPickAnnoText2D(ddRenderer* r, ddElement* e) {
    return PickAnnotation(r, e, false);
}

// The four GDP handlers test no geometry and leave the pick and search status alone.
int miTestPickGdp3d(ddRenderer* r, ddElement*) {
    LogOnce(r, 0x1, "miTestPickGdp3d\n");
    return Success;
}
int miTestPickGdp2d(ddRenderer* r, ddElement*) {
    LogOnce(r, 0x2, "miTestPickGdp2d\n");
    return Success;
}
int miTestSearchGdp3d(ddRenderer* r, ddElement*) {
    LogOnce(r, 0x4, "miTestSearchGdp3d\n");
    return Success;
}
int miTestSearchGdp2d(ddRenderer* r, ddElement*) {
    LogOnce(r, 0x8, "miSearchPickGdp2d\n");
    return Success;
}

} // namespace pexdd
