// The polyline pipeline: clipping of open polylines plane after plane,
// depth cueing per vertex, and Polyline, Polyline2D and PolylineSet.
#include "pex/device/polyline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "pex/device/clipplane.h"
#include "pex/device/ddlut.h"
#include "pex/device/drawprocs.h"
#include "pex/device/lighting.h"
#include "pex/device/listgrow.h"
#include "pex/device/matrix.h"
#include "pex/device/pipelists.h"
#include "pex/device/primsteps.h"
#include "pex/device/transform.h"

namespace pexdd {

namespace {

int ClipOnePlane(const ddPointList* in, ddPointList* to, const miClipPlane& plane) {
    if (miStartList(to, in->pointType, in->flags, in->numLists) != Success) return BadAlloc;
    const VertexLayout l = LayoutOf(in->pointType);
    const bool floatColour = (in->pointType & DD_COLOUR_MASK) == 0x80;
    const std::size_t size = l.size;
    for (CARD32 s = 0; s < in->numLists; s++) {
        const ddPointSubList& src = in->lists[s];
        const CARD32 count = src.numPoints;
        if (!count) continue;
        CARD32 cur = to->numLists;
        if (GrowSubListsBy16(to, std::uint64_t{cur} + 1) != Success) return BadAlloc;
        if (miGrowSublistPoints(&to->lists[cur], to->pointType, 2 * std::uint64_t{count}) !=
            Success)
            return BadAlloc;
        CARD32 n = 0;
        const CARD8* u = src.points;
        float gu = plane.Value(u);
        if (miInsidePlane(gu)) std::memcpy(to->lists[cur].points, u, size), n = 1;
        for (CARD32 j = 1; j < count; j++) {
            const CARD8* v = src.points + j * size;
            const float gv = plane.Value(v);
            CARD8* base = to->lists[cur].points;
            if (miInsidePlane(gu) && miInsidePlane(gv)) {
                std::memcpy(base + n++ * size, v, size);
            } else if (miInsidePlane(gv)) {
                if (std::isfinite(gu) && std::isfinite(gv))
                    miCrossing(u, v, gu, gv, l, floatColour, base + n++ * size);
                std::memcpy(base + n++ * size, v, size);
            } else if (miInsidePlane(gu)) {
                // No crossing with a vertex at infinity or NaN: the run ends.
                if (std::isfinite(gu) && std::isfinite(gv))
                    miCrossing(v, u, gv, gu, l, floatColour, base + n++ * size);
                if (n >= 2) {
                    to->lists[cur].numPoints = n;
                    to->numLists++;
                }
                cur = to->numLists;
                n = 0;
                if (GrowSubListsBy16(to, std::uint64_t{cur} + 1) != Success) return BadAlloc;
                if (miGrowSublistPoints(&to->lists[cur], to->pointType,
                                        std::uint64_t{count} - j + 1) != Success)
                    return BadAlloc;
            }
            u = v;
            gu = gv;
        }
        if (n >= 2) {
            to->lists[cur].numPoints = n;
            to->numLists++;
        }
    }
    return Success;
}

} // namespace

bool miInsideCube(const ddPointList* in) {
    constexpr float Largest = std::numeric_limits<float>::max();
    const std::size_t size = LayoutOf(in->pointType).size;
    for (CARD32 s = 0; s < in->numLists; s++) {
        const CARD8* v = in->lists[s].points;
        bool inside = true;
        // With w finite (so x, y and z too) each plane's value has the sign
        // of one of these comparisons; NaN fails them all.
        for (CARD32 j = 0; j < in->lists[s].numPoints; j++, v += size) {
            float p[4];
            std::memcpy(p, v, sizeof p);
            inside &= std::fabs(p[0]) <= p[3] && std::fabs(p[1]) <= p[3] &&
                      std::fabs(p[2]) <= p[3] && p[3] <= Largest;
        }
        if (!inside) return false;
    }
    return true;
}

int miClipPolyLines(ddContext* c, ddPointList* in, ddPointList** out, CARD16 mode) {
    if ((in->pointType & (DD_DIM_MASK | DD_INT_POINT)) != DD_HOMOGENOUS_POINT) {
        *out = nullptr;
        return 1;
    }
    ddPointList* ping[2] = {miNextPointList(c), miNextPointList(c)};
    CARD32 numPlanes = miPassPlanes(c, mode);
    ddPointList* from = in;
    *out = in;
    // Wholly inside the cube: one pass drops the lists of one vertex, and
    // the other planes would copy it unchanged.
    if (mode != 0 && miInsideCube(in)) {
        bool runs = true;
        for (CARD32 s = 0; s < in->numLists; s++)
            runs &= in->lists[s].numPoints >= 2;
        if (runs) return Success;
        numPlanes = 1;
    }
    for (CARD32 k = 0; k < numPlanes; k++) {
        ddPointList* to = ping[(k + 1) % 2];
        *out = to;
        if (int st = ClipOnePlane(from, to, miPassPlane(c, mode, k)); st != Success) return st;
        from = to;
    }
    return Success;
}

int miDepthCuePLine(ddRenderer* r, ddPointList* in, ddPointList** out) {
    float base[3] = {0, 0, 0};
    miRgbOfColour(r, r->context->resolvedAttrs->lineColour, base);
    return miDepthCueList(r, in, out, base);
}

void miRgbOfColour(ddRenderer* r, const ddColourSpecifier& colour, float rgb[3]) {
    ddColourSpecifier c = colour;
    if (c.colourType == PEXIndexedColour) {
        CARD16 status = 0;
        ddLUTSlotHead* head = nullptr;
        if (InquireLUTEntryAddress(PEXColourLUT, r->lookupTables[PEXColourLUT - 1], c.colour.index,
                                   &status, &head) == Success &&
            head)
            c = reinterpret_cast<const ddColourSlot*>(head)->colour;
    }
    if (c.colourType != PEXIndexedColour && c.colourType <= 4)
        for (int i = 0; i < 3; i++)
            rgb[i] = c.colour.floats[i];
}

int miDepthCueList(ddRenderer* r, ddPointList* in, ddPointList** out, const float base[3]) {
    ddContext* c = r->context;
    if (c->flags & DD_DEPTHCUE_STALE) Compute_CC_Dcue(r, c);
    *out = in;
    if (c->depthCueMode == 0) return Success;
    ddPointList* to = miNextPointList(c);
    *out = to;
    const CARD16 outType = static_cast<CARD16>((in->pointType & ~DD_COLOUR_MASK) | 0x80);
    const VertexLayout li = LayoutOf(in->pointType), lo = LayoutOf(outType);
    const bool own = (in->pointType & DD_COLOUR_MASK) == 0x80;
    const miDepthCueParams p = miContextDepthCue(c);
    return miMapVertices(in, to, outType, [&](CARD32, const CARD8* v, CARD8* w) {
        std::memcpy(w, v, 16);
        float colour[3];
        if (own)
            std::memcpy(colour, v + li.colourAt, sizeof colour);
        else
            std::memcpy(colour, base, sizeof colour);
        float z;
        std::memcpy(&z, v + 8, 4);
        float cued[3];
        miDepthCueBlend(p, z, colour, cued);
        std::memcpy(w + lo.colourAt, cued, sizeof cued);
        if (li.normal) std::memcpy(w + lo.normalAt, v + li.normalAt, li.normal);
        if (li.edge) std::memcpy(w + lo.edgeAt, v + li.edgeAt, li.edge);
        return int{Success};
    });
}

namespace {

// The pipeline from model coordinates to the drawing of the lists.
int DrawPolylineList(ddRenderer* r, ddPointList* list) {
    ddContext* c = r->context;
    DynamicDDContext* level = c->top;
    ddPointList* next = nullptr;
    int st;
    if ((st = miRgbFloatVertices(r, &list)) != Success) return st;
    const CARD16 homogeneous = miHomogeneousType(list->pointType);
    if (miModelClipping(level)) {
        if ((st = miModelClip(r, c, &list, homogeneous, miClipPolyLines)) != Success) return st;
        if (list->numLists == 0) return Success;
    }
    if ((st = miTransform(c, list, &next, level->mcToCc, nullptr, homogeneous)) != Success)
        return st;
    list = next;
    if ((st = miClipPolyLines(c, list, &next, 1)) != Success) return st;
    list = next;
    if (list->numLists == 0) return Success;
    if (level->pcAttr && level->pcAttr->depthCueIndex != 0) {
        if ((st = miDepthCuePLine(r, list, &next)) != Success) return st;
        list = next;
    }
    if ((st = miTransform(c, list, &next, level->ccToDc, nullptr, miDeviceType(list->pointType))) !=
        Success)
        return st;
    return c->primitives.polyline(r, c, next);
}

// Bound what a run holds, so that its lists stay in the cache.
constexpr CARD32 kRunLists = 512, kRunPoints = 2048;

bool Plain(CARD16 type) {
    return type == DD_2D_POINT || type == DD_3D_POINT;
}

// The run ended first when it holds another kind of list or has no room
// for lists lists of points vertices more: 0 or the ending's error.
int MakeRoom(ddRenderer* r, CARD16 type, CARD16 flags, CARD32 lists, std::uint64_t points) {
    const ddContext* c = r->context;
    const ddPointList& run = c->run;
    if (run.numLists &&
        (run.pointType != type || run.flags != flags ||
         std::uint64_t{run.numLists} + lists > kRunLists || c->runPoints + points > kRunPoints))
        return miEndPolylineRun(r);
    return Success;
}

// Room for the next sublist of count vertices: where they go, or none
// (BadAlloc).
CARD8* NextSlot(ddContext* c, CARD16 type, CARD16 flags, std::uint64_t count) {
    ddPointList& run = c->run;
    const std::uint64_t size = LayoutOf(type).size;
    if (GrowSubListsBy16(&run, std::uint64_t{run.numLists} + 1) != Success) return nullptr;
    if (miGrowSublistData(&c->runStore, (c->runPoints + count + 1) * size) != Success)
        return nullptr;
    run.pointType = type;
    run.flags = flags;
    run.lists[run.numLists].numPoints = static_cast<CARD32>(count);
    return c->runStore.points + c->runPoints * size;
}

void Added(ddContext* c) {
    c->runOthers += c->run.lists[c->run.numLists].numPoints != 2;
    c->runPoints += c->run.lists[c->run.numLists].numPoints;
    c->run.numLists++;
}

// The bytes of a segment command of a run's point type.
constexpr std::size_t SegmentBytes(CARD16 pointType) {
    return pointType == DD_2D_POINT ? 4 + 2 * 8 : 4 + 2 * 12;
}

// A span's segments copied into the run's sublists and store, as the adds
// would have put them there: 0 or BadAlloc (the span left as it is).
int Unspan(ddContext* c) {
    ddPointList& run = c->run;
    const CARD8* span = c->runSpan;
    if (!span) return Success;
    const std::size_t each = LayoutOf(run.pointType).size, bytes = SegmentBytes(run.pointType);
    if (GrowSubListsBy16(&run, run.numLists) != Success ||
        miGrowSublistData(&c->runStore, (std::uint64_t{c->runPoints} + 1) * each) != Success)
        return BadAlloc;
    CARD8* store = c->runStore.points;
    for (CARD32 s = 0; s < run.numLists; s++, span += bytes, store += 2 * each) {
        run.lists[s].numPoints = 2;
        std::memcpy(store, span + 4, 2 * each);
    }
    c->runSpan = nullptr;
    return Success;
}

// Whether a segment command at oc carries on the run's span, as the next
// command after those it holds: added when it has room.
bool ExtendSpan(ddContext* c, CARD16 pointType, const CARD8* oc, std::size_t size) {
    ddPointList& run = c->run;
    const std::size_t bytes = SegmentBytes(pointType);
    if (!c->runSpan || run.pointType != pointType || size != bytes ||
        oc != c->runSpan + std::size_t{run.numLists} * bytes || run.numLists >= kRunLists ||
        c->runPoints + 2 > kRunPoints)
        return false;
    run.numLists++;
    c->runPoints += 2;
    return true;
}

// The device points of lists lists, packed from at, drawn as the lists'
// own: sizes their counts, or none for segments only.
int DrawDeviceRun(ddRenderer* r, CARD8* at, CARD32 lists, CARD16 flags,
                  const ddPointSubList* sizes) {
    ddContext* c = r->context;
    // Segments only, drawn as the polyline procedure would draw them.
    if (!sizes && c->primitives.polyline == miRenderPolyLineProc)
        return miRenderSegmentRun(r, c, reinterpret_cast<Point*>(at), lists);
    ddPointList& device = c->runDevice;
    if (GrowSubListsBy16(&device, lists) != Success) return BadAlloc;
    device.pointType = DD_2D_POINT | DD_INT_POINT;
    device.flags = flags;
    device.numLists = lists;
    for (CARD32 s = 0; s < lists; s++) {
        const CARD32 n = sizes ? sizes[s].numPoints : 2;
        device.lists[s].numPoints = n;
        device.lists[s].points = at;
        at += std::size_t{n} * sizeof(Point);
    }
    return c->primitives.polyline(r, c, &device);
}

// Plain vertices wholly inside the cube: all the run's vertices through
// both transformations in one pass, and the drawing of the device points
// as the lists' own (others of them not of two vertices).  1 when the run
// needs the whole pipeline.
int DrawInsideRun(ddRenderer* r, const ddPointList& run, CARD32 points, CARD32 others) {
    ddContext* c = r->context;
    DynamicDDContext* level = c->top;
    if (!Plain(run.pointType) || (level->pcAttr && level->pcAttr->depthCueIndex != 0)) return 1;
    if (others)
        for (CARD32 s = 0; s < run.numLists; s++)
            if (run.lists[s].numPoints < 2) return 1;
    ddPointList* dc = &c->deviceList;
    if (miGrowPointSublists(dc, 1) != Success ||
        miGrowSublistData(&dc->lists[0], (std::uint64_t{points} + 1) * sizeof(Point)) != Success)
        return BadAlloc;
    CARD8* at = dc->lists[0].points;
    if (!TransformInsideToDevice(c->runStore.points, run.pointType == DD_2D_POINT, points,
                                 level->mcToCc, level->ccToDc, nullptr,
                                 reinterpret_cast<INT16(*)[2]>(at)))
        return 1;
    return DrawDeviceRun(r, at, run.numLists, run.flags, others ? run.lists : nullptr);
}

// A span's segments through both transformations straight from their
// commands, and drawn as DrawInsideRun draws them.  1 when the run needs
// the whole pipeline.
int DrawInsideSpan(ddRenderer* r, const CARD8* span, CARD16 pointType, CARD32 segments) {
    ddContext* c = r->context;
    DynamicDDContext* level = c->top;
    if (level->pcAttr && level->pcAttr->depthCueIndex != 0) return 1;
    ddPointList* dc = &c->deviceList;
    if (miGrowPointSublists(dc, 1) != Success ||
        miGrowSublistData(&dc->lists[0], (2 * std::uint64_t{segments} + 1) * sizeof(Point)) !=
            Success)
        return BadAlloc;
    CARD8* at = dc->lists[0].points;
    if (!TransformSegmentsInsideToDevice(span, pointType == DD_2D_POINT, segments, level->mcToCc,
                                         level->ccToDc, reinterpret_cast<INT16(*)[2]>(at)))
        return 1;
    return DrawDeviceRun(r, at, segments, 0, nullptr);
}

} // namespace

int miPolyLines(ddRenderer* r, ddElement* e) {
    ddContext* c = r->context;
    if (!c || !c->top) return Success;
    return DrawPolylineList(r, &FormOf<ddPolylineOC>(e)->points);
}

bool miJoinsPolylineRun(const ddRenderer* r, INT16 type) {
    if (type != OcPolyline && type != OcPolyline2D && type != OcPolylineSet) return false;
    const ddContext* c = r->context;
    return r->mode == MI_REND_DRAWING && c && c->top && r->executeTable[type] == miPolyLines &&
           !miModelClipping(c->top);
}

namespace {

// Count vertices of each bytes appended to a run of the type that has room
// for them already: false (nothing done) when it has not.
inline bool AppendQuick(ddContext* c, CARD16 pointType, CARD16 flags, const CARD8* from,
                        std::size_t count, std::size_t each) {
    ddPointList& run = c->run;
    if (!run.numLists || run.pointType != pointType || run.flags != flags ||
        run.numLists >= run.maxLists || run.numLists >= kRunLists ||
        c->runPoints + count > kRunPoints ||
        (c->runPoints + count + 1) * each > c->runStore.maxData)
        return false;
    run.lists[run.numLists].numPoints = static_cast<CARD32>(count);
    c->runOthers += count != 2;
    CARD8* to = c->runStore.points + c->runPoints * each;
    // Two 3D vertices, a segment, are the common case: a copy of known size.
    if (count * each == 24)
        std::memcpy(to, from, 24);
    else if (count)
        std::memcpy(to, from, count * each);
    c->runPoints += static_cast<CARD32>(count);
    run.numLists++;
    return true;
}

} // namespace

int miAddCommandToPolylineRun(ddRenderer* r, INT16 type, const CARD8* oc, std::size_t size) {
    const CARD16 pointType = type == OcPolyline2D ? DD_2D_POINT : DD_3D_POINT;
    const std::size_t each = type == OcPolyline2D ? 8 : 12;
    const std::size_t count = size < 4 ? 0 : (size - 4) / each;
    ddContext* c = r->context;
    if (c->runSpan) {
        // Ended when this cannot join it; else copied out unless it
        // carries the span on.
        if (int err = MakeRoom(r, pointType, 0, 1, count)) return err;
        if (ExtendSpan(c, pointType, oc, size)) return Success;
        if (int err = Unspan(c)) return err;
    }
    if (!c->run.numLists && size == SegmentBytes(pointType)) {
        // A segment starts a span: read from the request when drawn.
        c->runSpan = oc;
        c->run.pointType = pointType;
        c->run.flags = 0;
        c->run.numLists = 1;
        c->runPoints = 2;
        c->runOthers = 0;
        return Success;
    }
    if (AppendQuick(c, pointType, 0, oc + 4, count, each)) return Success;
    if (int err = MakeRoom(r, pointType, 0, 1, count)) return err;
    CARD8* to = NextSlot(r->context, pointType, 0, count);
    if (!to) return BadAlloc;
    if (count) std::memcpy(to, oc + 4, count * each);
    Added(r->context);
    return Success;
}

CARD32 miAddPolylineCommands(ddRenderer* r, INT16 type, const CARD8* commands, std::size_t bytes,
                             CARD32 most, std::size_t* used) {
    const bool twoD = type == OcPolyline2D;
    const CARD16 pointType = twoD ? DD_2D_POINT : DD_3D_POINT;
    const std::size_t each = twoD ? 8 : 12;
    // The header of a command of two vertices, as it lies.
    const std::size_t pairBytes = 4 + 2 * each;
    const auto pairLength = static_cast<CARD16>(pairBytes / 4);
    CARD8 pair[4];
    std::memcpy(pair, &type, 2);
    std::memcpy(pair + 2, &pairLength, 2);
    std::uint32_t pairHeader;
    std::memcpy(&pairHeader, pair, 4);
    ddContext* c = r->context;
    ddPointList& run = c->run;
    std::size_t at = 0;
    CARD32 n = 0;
    while (n < most && bytes - at >= 4) {
        if (c->runSpan) {
            // Segments that carry the span on are only counted.
            if (run.pointType == pointType &&
                c->runSpan + std::size_t{run.numLists} * pairBytes == commands + at) {
                CARD32 lists = run.numLists, points = c->runPoints;
                std::uint64_t pairs = std::min<std::uint64_t>(most - n, (bytes - at) / pairBytes);
                pairs = std::min<std::uint64_t>(pairs, kRunLists - lists);
                pairs = std::min<std::uint64_t>(pairs, (kRunPoints - points) / 2);
                for (; pairs; pairs--) {
                    std::uint32_t header;
                    std::memcpy(&header, commands + at, 4);
                    if (header != pairHeader) break;
                    lists++;
                    points += 2;
                    at += pairBytes;
                    n++;
                }
                run.numLists = lists;
                c->runPoints = points;
                if (n >= most || bytes - at < 4) break;
            }
            // Anything else as one command: the run ended or copied out
            // first.
            const std::size_t size = miLikeCommandSize(commands, at, bytes, type);
            if (!size || miAddCommandToPolylineRun(r, type, commands + at, size) != Success) break;
            at += size;
            n++;
            continue;
        }
        // The room the run has as it is, counted in locals: the copies
        // below could otherwise be taken to write the run's own fields.
        CARD32 lists = run.numLists, points = c->runPoints, others = c->runOthers;
        if (lists && run.pointType == pointType && run.flags == 0) {
            const CARD32 listRoom = (run.maxLists < kRunLists ? run.maxLists : kRunLists);
            const std::uint64_t storeRoom = c->runStore.maxData / each;
            const std::uint64_t pointRoom = storeRoom < kRunPoints + 1 ? storeRoom : kRunPoints + 1;
            ddPointSubList* sub = run.lists;
            CARD8* store = c->runStore.points;
            while (n < most && bytes - at >= 4 && lists < listRoom) {
                // Segments, the common case, by their whole header at once,
                // as many as the commands, bytes, lists and points have room
                // for counted first.
                std::uint64_t pairs = std::min<std::uint64_t>(most - n, (bytes - at) / pairBytes);
                pairs = std::min<std::uint64_t>(pairs, listRoom - lists);
                pairs = points + 3 <= pointRoom
                            ? std::min<std::uint64_t>(pairs, (pointRoom - points - 1) / 2)
                            : 0;
                for (; pairs; pairs--) {
                    std::uint32_t header;
                    std::memcpy(&header, commands + at, 4);
                    if (header != pairHeader) break;
                    sub[lists++].numPoints = 2;
                    if (twoD)
                        std::memcpy(store + points * 8, commands + at + 4, 16);
                    else
                        std::memcpy(store + points * 12, commands + at + 4, 24);
                    points += 2;
                    at += pairBytes;
                    n++;
                }
                if (n >= most || bytes - at < 4 || lists >= listRoom) break;
                const CARD8* oc = commands + at;
                const std::size_t size = miLikeCommandSize(commands, at, bytes, type);
                if (!size) break;
                // Constant divisors: no division instruction per command.
                const std::size_t count = twoD ? (size - 4) / 8 : (size - 4) / 12;
                if (points + count + 1 > pointRoom) break;
                sub[lists++].numPoints = static_cast<CARD32>(count);
                others += count != 2;
                // Two 3D vertices, a segment, are the common case.
                if (count * each == 24)
                    std::memcpy(store + points * each, oc + 4, 24);
                else if (count)
                    std::memcpy(store + points * each, oc + 4, count * each);
                points += static_cast<CARD32>(count);
                at += size;
                n++;
            }
            run.numLists = lists;
            c->runPoints = points;
            c->runOthers = others;
        }
        if (n >= most || bytes - at < 4) break;
        const CARD8* oc = commands + at;
        const std::size_t size = miLikeCommandSize(commands, at, bytes, type);
        if (!size || miAddCommandToPolylineRun(r, type, oc, size) != Success) break;
        at += size;
        n++;
    }
    *used = at;
    return n;
}

int miAddElementToPolylineRun(ddRenderer* r, ddElement* e) {
    const ddPointList& from = FormOf<ddPolylineOC>(e)->points;
    ddContext* c = r->context;
    // A span is drawn first when it cannot be copied out.
    if (c->runSpan && Unspan(c) != Success)
        if (int err = miEndPolylineRun(r)) return err;
    if (from.numLists == 1 && AppendQuick(c, from.pointType, from.flags, from.lists[0].points,
                                          from.lists[0].numPoints, LayoutOf(from.pointType).size))
        return Success;
    std::uint64_t points = 0;
    for (CARD32 i = 0; i < from.numLists; i++)
        points += from.lists[i].numPoints;
    if (from.numLists > kRunLists || points > kRunPoints) {
        if (int err = miEndPolylineRun(r)) return err;
        return miPolyLines(r, e);
    }
    if (int err = MakeRoom(r, from.pointType, from.flags, from.numLists, points)) return err;
    const std::size_t each = LayoutOf(from.pointType).size;
    const CARD32 before = c->run.numLists, pointsBefore = c->runPoints, othersBefore = c->runOthers;
    for (CARD32 i = 0; i < from.numLists; i++) {
        const ddPointSubList& s = from.lists[i];
        CARD8* to = NextSlot(c, from.pointType, from.flags, s.numPoints);
        if (!to) {
            // Without room the element is drawn alone, after what came
            // before it.
            c->run.numLists = before;
            c->runPoints = pointsBefore;
            c->runOthers = othersBefore;
            if (int err = miEndPolylineRun(r)) return err;
            return miPolyLines(r, e);
        }
        if (s.numPoints) std::memcpy(to, s.points, s.numPoints * each);
        Added(c);
    }
    return Success;
}

CARD32 miAddPolylineElements(ddRenderer* r, ddElement* from, const ddElement* end, CARD32 most,
                             ddElement** last) {
    if (!from || from == end) return 0;
    const INT16 type = from->elementType;
    ddContext* c = r->context;
    ddPointList& run = c->run;
    if (!run.numLists || c->runSpan) return 0;
    const CARD16 pointType = run.pointType, flags = run.flags;
    const std::size_t each = LayoutOf(pointType).size;
    // The room the run has, counted in locals as for commands.
    const CARD32 listRoom = run.maxLists < kRunLists ? run.maxLists : kRunLists;
    const std::uint64_t storeRoom = c->runStore.maxData / each;
    const std::uint64_t pointRoom = storeRoom < kRunPoints + 1 ? storeRoom : kRunPoints + 1;
    CARD32 lists = run.numLists, points = c->runPoints, others = c->runOthers;
    ddPointSubList* sub = run.lists;
    CARD8* store = c->runStore.points;
    CARD32 n = 0;
    for (ddElement* e = from;
         n < most && e && e != end && e->elementType == type && lists < listRoom; e = e->next) {
        const ddPointList& l = FormOf<ddPolylineOC>(e)->points;
        if (l.numLists != 1 || l.pointType != pointType || l.flags != flags) break;
        const CARD32 count = l.lists[0].numPoints;
        if (points + std::uint64_t{count} + 1 > pointRoom) break;
        sub[lists++].numPoints = count;
        others += count != 2;
        if (count == 2 && each == 12)
            std::memcpy(store + points * each, l.lists[0].points, 24);
        else if (count)
            std::memcpy(store + points * each, l.lists[0].points, count * each);
        points += count;
        *last = e;
        n++;
    }
    run.numLists = lists;
    c->runPoints = points;
    c->runOthers = others;
    return n;
}

int miEndPolylineRun(ddRenderer* r) {
    ddContext* c = r->context;
    if (!c || !c->run.numLists) return Success;
    if (const CARD8* span = c->runSpan) {
        const CARD16 type = c->run.pointType;
        const CARD32 segments = c->run.numLists;
        c->runSpan = nullptr;
        c->run.numLists = 0;
        c->runPoints = 0;
        if (!c->top) return Success;
        const int st = DrawInsideSpan(r, span, type, segments);
        if (st != 1) return st;
        // Back as it was and copied out, for the whole pipeline below.
        c->runSpan = span;
        c->run.numLists = segments;
        c->runPoints = 2 * segments;
        if (int err = Unspan(c)) {
            c->runSpan = nullptr;
            c->run.numLists = 0;
            c->runPoints = 0;
            return err;
        }
    }
    // The sublists stay the run's; the pipeline reads them through a
    // header of its own, pointing into the packed store.
    ddPointList list = c->run;
    const CARD32 points = c->runPoints, others = c->runOthers;
    c->run.numLists = 0;
    c->runPoints = 0;
    c->runOthers = 0;
    if (!c->top) return Success;
    const int st = DrawInsideRun(r, list, points, others);
    if (st != 1) return st;
    const std::size_t size = LayoutOf(list.pointType).size;
    CARD8* at = c->runStore.points;
    for (CARD32 s = 0; s < list.numLists; s++) {
        list.lists[s].points = list.lists[s].numPoints ? at : nullptr;
        at += list.lists[s].numPoints * size;
    }
    return DrawPolylineList(r, &list);
}

} // namespace pexdd
