// Model-clip half-spaces in model coordinates, point clipping, and the
// marker pipeline built on them.
#include "pex/device/drawprocs.h"

#include <cmath>
#include <cstring>

#include "pex/device/clipplane.h"
#include "pex/device/ddrender.h"
#include "pex/device/listgrow.h"
#include "pex/device/matrix.h"
#include "pex/device/pipelists.h"
#include "pex/device/primsteps.h"

namespace pexdd {

// Keeps the model-clip half-spaces in model coordinates and drops points that lie outside them or
// outside the cube. The half-spaces are rebuilt from the current level's world list only while the
// stale flag is set. The marker pipeline passes its points through model clipping when that is on,
// then through mcToCc, the cube test and ccToDc, and each stage reads the list returned by the one
// before. What remains goes to the context's marker procedure.
int ComputeMCVolume(ddRenderer*, ddContext* c) {
    if (!(c->flags & DD_MCVOLUME_STALE)) return Success;
    DynamicDDContext* level = c->top;
    miRefreshNormals(c, DD_MCTOWC_NORMAL_STALE, level->mcToWc, c->mcToWcNormal);
    float toModel[4][4], normals[4][4];
    // Points go back to model space by the transposed normal matrix, but normals by the transposed
    // mcToWc, which keeps them perpendicular to their planes under uneven scaling.
    miMatCopy(c->mcToWcNormal, toModel);
    miMatTranspose(toModel);
    miMatCopy(level->mcToWc, normals);
    miMatTranspose(normals);
    c->mcClipVolume->numObj = 0;
    const puList* world = level->pcAttr ? level->pcAttr->modelClipVolume : nullptr;
    const CARD32 n = world ? world->numObj : 0;
    for (CARD32 i = 0; i < n; i++) {
        const ddHalfSpace& h = static_cast<const ddHalfSpace*>(world->pList)[i];
        ddHalfSpace m{};
        const float p[4] = {h.point.x, h.point.y, h.point.z, h.point.w};
        float q[4];
        miTransformPoint(p, toModel, q);
        m.point = {q[0], q[1], q[2], q[3]};
        const float v[3] = {h.vector.x, h.vector.y, h.vector.z};
        float u[3];
        miTransformVector(v, normals, u);
        // A zero normal is kept as it is: every point is inside it.
        const double len =
            std::sqrt(double{u[0]} * u[0] + double{u[1]} * u[1] + double{u[2]} * u[2]);
        if (len != 0.0)
            for (float& x : u)
                x = static_cast<float>(x / len);
        m.vector = {u[0], u[1], u[2]};
        // Needs the normal already at unit length: a vector (0, 0, 2) becomes (0, 0, 1), so a
        // point at z = 5 gives 5, not 10.
        m.dist = u[0] * q[0] + u[1] * q[1] + u[2] * q[2];
        // On failure the stale flag is still set, so the next call empties the volume and starts
        // over.
        if (puAddToList(&m, 1, c->mcClipVolume) != Success) return BadAlloc;
    }
    c->flags &= ~DD_MCVOLUME_STALE;
    return Success;
}

int miClipPointList(ddContext* c, ddPointList* in, ddPointList** out, CARD16 mode) {
    // The tests below read four floats from the start of each vertex, so other point types are
    // refused.
    if ((in->pointType & (DD_DIM_MASK | DD_INT_POINT)) != DD_HOMOGENOUS_POINT) {
        *out = nullptr;
        return 1;
    }
    ddPointList* to = miNextPointList(c);
    *out = to;
    if (miStartList(to, in->pointType, in->flags, in->numLists) != Success) return BadAlloc;
    const std::size_t size = LayoutOf(in->pointType).size;
    for (CARD32 i = 0; i < in->numLists; i++) {
        const ddPointSubList& s = in->lists[i];
        if (!s.numPoints) continue;
        // The slot is taken only when numLists advances: if three sublists keep 3, 0 and 2 points,
        // the third reuses the second's slot and two come out.
        ddPointSubList& d = to->lists[to->numLists];
        if (miGrowSublistPoints(&d, to->pointType, s.numPoints) != Success) return BadAlloc;
        CARD32 kept = 0;
        for (CARD32 j = 0; j < s.numPoints; j++) {
            const CARD8* at = s.points + j * size;
            float v[4];
            std::memcpy(v, at, sizeof v);
            const bool pass =
                mode == 0 ? miInsideHalfSpaces(c->mcClipVolume, v) : miInsideCubePoint(v);
            if (!pass) continue;
            std::memcpy(d.points + kept * size, at, size);
            kept++;
        }
        d.numPoints = kept;
        if (kept) to->numLists++;
    }
    return Success;
}

int miPolyMarker(ddRenderer* r, ddElement* e) {
    ddContext* c = r->context;
    if (!c || !c->top) return Success;
    DynamicDDContext* level = c->top;
    ddPointList* list = &FormOf<ddPolylineOC>(e)->points;
    ddPointList* next = nullptr;
    int st;
    if (miModelClipping(level))
        if ((st = miModelClip(r, c, &list, miHomogeneousType(list->pointType), miClipPointList)) !=
            Success)
            return st;
    if ((st = miTransform(c, list, &next, level->mcToCc, nullptr, DD_HOMOGENOUS_POINT)) != Success)
        return st;
    list = next;
    // Must come before ccToDc, so that points outside the cube are never converted to integer
    // device coordinates.
    if ((st = miClipPointList(c, list, &next, 1)) != Success) return st;
    list = next;
    if (list->numLists == 0) return Success;
    if ((st = miTransform(c, list, &next, level->ccToDc, nullptr, DD_2D_POINT | DD_INT_POINT)) !=
        Success)
        return st;
    return c->primitives.marker(r, c, next);
}

} // namespace pexdd
