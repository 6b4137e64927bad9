// Stored forms after parsing: destroyed, copied into one new block (with
// their separate blocks, for the two forms that have them), and written
// back as the protocol bytes they came from.
#include "base/xalloc.h"
#include "pex/device/ocblock.h"
#include "pex/device/ocforms.h"
#include "pex/device/ocrows.h"

namespace pexdd {

using namespace ocblock;

// ---- destroy ----

void destroyOC_PEX(ddElement* element) {
    // Enough for a form built as one block: its lists, points and text bytes are sections of the
    // element, so they go with it. A form with contour or curve blocks of its own needs
    // destroySOFAS or destroyNurbSurface, or those blocks would stay allocated.
    OcFree(element);
}

// Every FAS and contour is looked at: a partial form has null blocks
// anywhere, never a block past a null one it depends on.
void destroySOFAS(ddElement* element) {
    if (!element) return;
    auto* f = FormOf<ddSOFASOC>(element);
    // The FAS records lie inside the element's block and are not freed on their own; only the
    // contour and index blocks hanging from them are. FillSofas sets connects.numFAS together with
    // the pointer before the first separate block is allocated, so parseSOFAS can call this on a
    // half-built element.
    for (CARD32 i = 0; f->connects.fas && i < f->connects.numFAS; i++) {
        ddFASRecord& fas = f->connects.fas[i];
        if (!fas.contours) continue;
        for (CARD32 j = 0; j < fas.numContours; j++)
            OcFree(fas.contours[j].indices);
        OcFree(fas.contours);
    }
    OcFree(element);
}

void destroyNurbSurface(ddElement* element) {
    if (!element) return;
    auto* f = FormOf<ddNurbSurfaceOC>(element);
    for (CARD32 i = 0; f->trimLoops && i < f->numTrimLoops; i++) {
        ddTrimLoop& loop = f->trimLoops[i];
        if (!loop.curves) continue;
        for (CARD32 j = 0; j < loop.numCurves; j++) {
            // Knots and points go before the curve array that holds their addresses; the other
            // order would read freed memory. A curve that was never filled has null in both, which
            // OcFree skips.
            OcFree(loop.curves[j].knots);
            OcFree(loop.curves[j].points.points);
        }
        OcFree(loop.curves);
    }
    OcFree(element);
}

// ---- copy ----

namespace {

// The list array has to be moved first, because the loop then walks the copy's sublists. Their
// points fields still hold addresses in the original block at that moment. Without the second step
// the copy would go on using the original's vertices after the original is destroyed.
void RelocatePoints(ddPointList& p, const ddElement* from, ddElement* to) {
    Relocate(p.lists, from, to);
    for (CARD32 i = 0; p.lists && i < p.numLists; i++)
        Relocate(p.lists[i].points, from, to);
}

// The forms whose facets are held in the element and pointed at by pFacets.
template <class Form> void RelocateFaceted(Form* f, const ddElement* from, ddElement* to) {
    // This pointer aims at a member of the form itself, so it is set afresh instead of being
    // shifted like the pointers to sections.
    f->pFacets = &f->facets;
    Relocate(f->facets.facets, from, to);
    RelocatePoints(f->points, from, to);
}

// This relies on the items lying straight behind the list header, so the item pointer is
// recomputed as list + 1 and needs no offset from the original. The list must not be null, since
// it is read right after the move. An empty list with a null pList keeps it.
void RelocateList(puList*& list, const ddElement* from, ddElement* to) {
    Relocate(list, from, to);
    if (list->pList) list->pList = list + 1;
}

// Null comes back for an empty source as well as for a failed allocation. Callers test the source
// pointer first and then take null as out of memory, so an empty list has to be stored as a null
// pointer. The count is in items: 5 indices of type CARD16 ask for 10 bytes.
template <typename T> T* Duplicate(const T* from, std::uint64_t count) {
    if (!from || !count) return nullptr;
    auto* to = static_cast<T*>(OcAlloc(count * sizeof(T)));
    if (to) std::memcpy(to, from, count * sizeof(T));
    return to;
}

// Gives each of the n records its own copy of the list it points at (still
// the original's), each copied item first emptied by `clear`, then filled by
// `deep` from the item it copies. False when memory runs out: the records
// not reached then point at nothing, so the copy holds only its own blocks.
template <class Record, class Item, class Count, class Clear, class Deep>
bool DuplicateLists(Record* records, CARD32 n, Item* Record::*list, Count Record::*count,
                    Clear clear, Deep deep) {
    for (CARD32 i = 0; i < n; i++) {
        Record& r = records[i];
        const Item* from = r.*list;
        // The record is a byte copy and still names the original's list. Clearing it before
        // anything can fail keeps a later destroy of the copy from freeing blocks that belong to
        // the original.
        r.*list = nullptr;
        if (!from) continue;
        Item* copy = Duplicate(from, r.*count);
        bool ok = copy != nullptr;
        if (ok) {
            // Items are emptied in a pass of their own, and the list is linked, before the first
            // deep copy. If item 2 of 5 fails, items 0 and 1 are complete, 3 and 4 hold null, and
            // the destroy routine finds just the blocks that were made.
            for (CARD32 j = 0; j < r.*count; j++)
                clear(copy[j]);
            r.*list = copy;
            for (CARD32 j = 0; ok && j < r.*count; j++)
                ok = deep(copy[j], from[j]);
        }
        if (!ok) {
            for (CARD32 k = i + 1; k < n; k++)
                records[k].*list = nullptr;
            return false;
        }
    }
    return true;
}

// Deep copy of the connectivity the new block points at.
bool DuplicateConnectivity(ddSOFASOC* f) {
    return DuplicateLists(
        f->connects.fas, f->numFAS, &ddFASRecord::contours, &ddFASRecord::numContours,
        [](ddContourRecord& c) { c.indices = nullptr; },
        [](ddContourRecord& to, const ddContourRecord& from) {
            if (!from.indices) return true;
            to.indices = Duplicate(from.indices, from.numIndices);
            return to.indices != nullptr;
        });
}

// Deep copy of the trim curves the new block points at.
bool DuplicateTrimLoops(ddNurbSurfaceOC* f) {
    return DuplicateLists(
        f->trimLoops, f->numTrimLoops, &ddTrimLoop::curves, &ddTrimLoop::numCurves,
        [](ddTrimCurve& c) {
            c.knots = nullptr;
            c.points.points = nullptr;
        },
        [](ddTrimCurve& to, const ddTrimCurve& from) {
            // Rational trim curves are stored as DD_3D_POINT with 12 bytes a point, the others
            // with 8, as FillTrimCurve allocates them. Points are held as bytes, so Duplicate gets
            // a byte count: 4 rational points make 48.
            const std::uint64_t each = from.pointType == DD_3D_POINT ? 12 : 8;
            bool ok = true;
            if (from.knots) ok = (to.knots = Duplicate(from.knots, from.numKnots)) != nullptr;
            if (ok && from.points.points)
                ok = (to.points.points =
                          Duplicate(from.points.points, from.points.numPoints * each)) != nullptr;
            return ok;
        });
}

} // namespace

namespace {

// One block copied and its pointers moved to the same places in it, the
// separate blocks of the two forms that have them copied too.
int CopyForm(const ddElement* element, ddElement** copy) {
    // The length is worked out again from the counts in the form, so StoredSize must agree with
    // the layout the parser used. Too small a size would cut off sections, too large a one would
    // read past the original. The element type must be set, as it selects the layout.
    const std::uint64_t size = StoredSize(element);
    auto* e = static_cast<ddElement*>(OcAlloc(size));
    if (!e) return BadAlloc;
    std::memcpy(e, element, size);
    e->prev = e->next = nullptr;
    const ddElement* from = element;
    // The copied pointers still aim into the original here. Each case moves the ones its form has,
    // outer before inner, since the inner ones are reached through the moved outer ones. A new
    // pointer into the block needs a line here as well.
    switch (OCFormSlot(OCSlot(element->elementType))) {
    case OcMarkerColourIndex:
    case OcMarkerColour:
        Relocate(FormOf<ddColourOC>(e)->colour, from, e);
        break;
    case OcLightState: {
        auto* f = FormOf<ddLightStateOC>(e);
        RelocateList(f->enable, from, e);
        RelocateList(f->disable, from, e);
        break;
    }
    case OcModelClipVolume:
    case OcModelClipVolume2D:
        RelocateList(FormOf<ddMCVolumeOC>(e)->halfspaces, from, e);
        break;
    case OcParaSurfCharacteristics: {
        auto* f = FormOf<ddPSurfaceCharsOC>(e);
        Relocate(f->data, from, e);
        if (f->pscType == 4 || f->pscType == 5)
            Relocate(static_cast<ddLevelCurves*>(f->data)->intersections, from, e);
        break;
    }
    case OcMarker:
    case OcMarker2D:
    case OcPolyline:
    case OcPolyline2D:
    case OcPolylineSet:
        RelocatePoints(FormOf<ddPolylineOC>(e)->points, from, e);
        break;
    case OcText:
    case OcText2D:
    case OcAnnotationText:
    case OcAnnotationText2D: {
        auto* f = FormOf<ddTextOC>(e);
        Relocate(f->origin, from, e);
        Relocate(f->directions, from, e);
        Relocate(f->offset, from, e);
        Relocate(f->encodings, from, e);
        break;
    }
    case OcNurbCurve: {
        auto* f = FormOf<ddNurbCurveOC>(e);
        Relocate(f->knots, from, e);
        RelocatePoints(f->points, from, e);
        break;
    }
    case OcFillArea:
    case OcFillArea2D:
    case OcExtFillArea:
    case OcFillAreaSet:
    case OcFillAreaSet2D:
    case OcExtFillAreaSet:
        RelocateFaceted(FormOf<ddFillAreaOC>(e), from, e);
        break;
    case OcTriangleStrip:
        RelocateFaceted(FormOf<ddTriangleStripOC>(e), from, e);
        break;
    case OcQuadrilateralMesh:
        RelocateFaceted(FormOf<ddQuadMeshOC>(e), from, e);
        break;
    case OcSOFAS: {
        auto* f = FormOf<ddSOFASOC>(e);
        Relocate(f->edgeData, from, e);
        Relocate(f->facets.facets, from, e);
        RelocatePoints(f->points, from, e);
        Relocate(f->connects.fas, from, e);
        // connects.fas must have been moved by now, otherwise this call would overwrite the
        // records of the original. On failure the element and the contour blocks finished so far
        // are freed, and *copy is left unset.
        if (!DuplicateConnectivity(f)) {
            destroySOFAS(e);
            return BadAlloc;
        }
        break;
    }
    case OcNurbSurface: {
        auto* f = FormOf<ddNurbSurfaceOC>(e);
        Relocate(f->uKnots, from, e);
        Relocate(f->vKnots, from, e);
        RelocatePoints(f->points, from, e);
        Relocate(f->trimLoops, from, e);
        if (!DuplicateTrimLoops(f)) {
            destroyNurbSurface(e);
            return BadAlloc;
        }
        break;
    }
    case OcCellArray:
    case OcCellArray2D:
    case OcExtCellArray: {
        auto* f = FormOf<ddCellArrayOC>(e);
        RelocatePoints(f->points, from, e);
        Relocate(f->colours, from, e);
        break;
    }
    case OcGdp:
    case OcGdp2D: {
        auto* f = FormOf<ddGdpOC>(e);
        RelocatePoints(f->points, from, e);
        Relocate(f->data, from, e);
        break;
    }
    default:
        break;
    }
    *copy = e;
    return Success;
}

} // namespace

// ---- inquire ----

namespace {

// Writes into the length x 4 bytes of one command, never past them.
struct Out {
    CARD8* p;
    std::uint64_t size;
    bool ok = true;
    // ok is sticky: after one write that does not fit, later ones are refused too, because ok is
    // what is returned. Subtracting only after at > size is ruled out avoids wrapping. With size
    // 16, four bytes at 12 fit, while four at 14 clear ok.
    bool Room(std::uint64_t at, std::uint64_t n) {
        if (at > size || n > size - at) ok = false;
        return ok;
    }
    void U16(std::uint64_t at, CARD16 v) {
        if (Room(at, 2)) Put<CARD16>(p + at, v);
    }
    void U32(std::uint64_t at, CARD32 v) {
        if (Room(at, 4)) Put<CARD32>(p + at, v);
    }
    void F32(std::uint64_t at, float v) {
        if (Room(at, 4)) Put<float>(p + at, v);
    }
    void U8(std::uint64_t at, CARD8 v) {
        if (Room(at, 1)) p[at] = v;
    }
    // n bytes from src; where the next field starts.
    std::uint64_t Bytes(std::uint64_t at, const void* src, std::uint64_t n) {
        // The position returned moves on by n even when nothing was written, so WriteForm can keep
        // computing offsets and leave failure to the one ok test in InquireForm. A zero n skips
        // the copy, and with it the null source of an empty list.
        if (n && Room(at, n)) std::memcpy(p + at, src, n);
        return at + n;
    }
};

// Counted lists: each its 32-bit count and its vertices.
std::uint64_t WriteLists(Out& o, std::uint64_t at, const ddPointList& p) {
    // Plain 12-byte vertices in lists of 3 and 2, written from 12, put the counts at 12 and 52 and
    // the vertices at 16 and 56; 80 is returned.
    const std::size_t each = VertexSize(p.pointType);
    for (CARD32 i = 0; i < p.numLists; i++) {
        o.U32(at, p.lists[i].numPoints);
        at = o.Bytes(at + 4, p.lists[i].points, std::uint64_t{p.lists[i].numPoints} * each);
    }
    return at;
}

std::uint64_t WriteFacets(Out& o, std::uint64_t at, const ddFacetList& f) {
    return o.Bytes(at, f.facets, FacetListBytes(f));
}

std::uint64_t WriteSublist(Out& o, std::uint64_t at, const ddPointList& p) {
    return p.numLists ? o.Bytes(at, p.lists[0].points, SublistBytes(p.lists[0], p.pointType)) : at;
}

void WriteForm(Out& o, const ddElement* e) {
    const int slot = OCSlot(e->elementType);
    // OCFormSlot joins types that share a stored form, while slot keeps the exact type for the
    // cases whose offsets differ. Cases that rebuild a command start at 4, because InquireForm
    // writes the type and length afterwards.
    switch (OCFormSlot(slot)) {
    case OcMarkerColourIndex:
        o.U16(4, Get<CARD16>(FormOf<ddColourOC>(e)->colour));
        return;
    case OcMarkerColour: {
        const auto* f = FormOf<ddColourOC>(e);
        o.U16(4, static_cast<CARD16>(f->colourType));
        o.Bytes(8, f->colour, ColourSize(f->colourType));
        return;
    }
    case OcLightState: {
        const auto* f = FormOf<ddLightStateOC>(e);
        const CARD32 n = f->enable->numObj, m = f->disable->numObj;
        o.U16(4, static_cast<CARD16>(n));
        o.U16(6, static_cast<CARD16>(m));
        o.Bytes(8, f->enable->pList, 2 * std::uint64_t{n});
        // The second list starts after an even number of indices, as parseLightState reads it.
        // With n = 3 the first takes bytes 8 to 13, bytes 14 and 15 stay zero, and the second
        // starts at 16.
        o.Bytes(8 + 2 * std::uint64_t{n + (n & 1)}, f->disable->pList, 2 * std::uint64_t{m});
        return;
    }
    case OcModelClipVolume:
    case OcModelClipVolume2D: {
        const bool twoD = slot == OcModelClipVolume2D;
        const auto* f = FormOf<ddMCVolumeOC>(e);
        const CARD32 count = f->halfspaces->numObj;
        o.U16(4, f->operatorType);
        o.U16(6, static_cast<CARD16>(count));
        std::uint64_t at = 8;
        for (CARD32 i = 0; i < count; i++) {
            ddHalfSpace h;
            std::memcpy(&h, static_cast<const CARD8*>(f->halfspaces->pList) + i * sizeof h,
                        sizeof h);
            const float values[6] = {h.orig_point.x,  h.orig_point.y,  h.orig_point.z,
                                     h.orig_vector.x, h.orig_vector.y, h.orig_vector.z};
            for (int k = 0; k < 6; k++) {
                // The stored half-space has three coordinates in both cases. The 2D command has no
                // z, so k 2 and 5 are dropped and a half-space takes 16 bytes instead of 24.
                if (twoD && (k == 2 || k == 5)) continue;
                o.F32(at, values[k]);
                at += 4;
            }
        }
        return;
    }
    case OcParaSurfCharacteristics: {
        const auto* f = FormOf<ddPSurfaceCharsOC>(e);
        o.U16(4, static_cast<CARD16>(f->pscType));
        o.U16(6, static_cast<CARD16>(o.size - 8));
        if (f->pscType == 3) {
            const auto* iso = static_cast<const ddIsoCurves*>(f->data);
            o.U16(8, iso->placement);
            o.U16(12, iso->numUcurves);
            o.U16(14, iso->numVcurves);
        } else if (f->pscType == 4 || f->pscType == 5) {
            const auto* level = static_cast<const ddLevelCurves*>(f->data);
            o.Bytes(8, level->origin, 12);
            o.Bytes(20, level->direction, 12);
            o.U16(32, static_cast<CARD16>(level->numberIntersections));
            o.Bytes(36, level->intersections, 4 * std::uint64_t{level->numberIntersections});
        }
        return;
    }
    case OcMarker:
    case OcMarker2D:
    case OcPolyline:
    case OcPolyline2D:
        WriteSublist(o, 4, FormOf<ddPolylineOC>(e)->points);
        return;
    case OcPolylineSet: {
        const auto& p = FormOf<ddPolylineOC>(e)->points;
        o.U16(4, InquiredColourType(DD_FACET_NONE, p.pointType));
        o.U16(6, VertexAttrsOf(p.pointType));
        o.U32(8, p.numLists);
        WriteLists(o, 12, p);
        return;
    }
    case OcText:
    case OcText2D:
    case OcAnnotationText:
    case OcAnnotationText2D: {
        const auto* f = FormOf<ddTextOC>(e);
        const std::uint64_t floats = slot == OcText             ? 9
                                     : slot == OcText2D         ? 2
                                     : slot == OcAnnotationText ? 6
                                                                : 4;
        const std::uint64_t countAt = 4 + floats * 4;
        // One copy also covers the directions or the offset, which the parser keeps right behind
        // the origin in the same run of floats.
        o.Bytes(4, f->origin, floats * 4);
        o.U16(countAt, f->numEncodings);
        o.Bytes(countAt + 4, f->encodings, f->encodingBytes);
        return;
    }
    case OcNurbCurve: {
        const auto* f = FormOf<ddNurbCurveOC>(e);
        o.U16(4, f->order);
        // The form has no flag for this; it is recovered from the point type. Homogeneous points
        // give 0, which is the value parseNurbCurve takes as rational.
        o.U16(6, f->points.pointType == DD_HOMOGENOUS_POINT ? 0 : 1);
        o.F32(8, f->tMin);
        o.F32(12, f->tMax);
        o.U32(16, f->numKnots);
        o.U32(20, f->points.lists[0].numPoints);
        const std::uint64_t at = o.Bytes(24, f->knots, 4 * std::uint64_t{f->numKnots});
        WriteSublist(o, at, f->points);
        return;
    }
    case OcFillArea:
    case OcFillArea2D:
    case OcExtFillArea:
    case OcFillAreaSet:
    case OcFillAreaSet2D:
    case OcExtFillAreaSet: {
        const auto* f = FormOf<ddFillAreaOC>(e);
        o.U16(4, f->shape);
        o.U8(6, f->ignoreEdges);
        const bool ext = slot == OcExtFillArea || slot == OcExtFillAreaSet;
        if (ext) {
            o.U16(8, InquiredColourType(f->facets.facetType, f->points.pointType));
            o.U16(10, FacetAttrsOf(f->facets.facetType));
            o.U16(12, VertexAttrsOf(f->points.pointType));
        }
        switch (slot) {
        case OcFillArea:
        case OcFillArea2D:
            WriteSublist(o, 8, f->points);
            return;
        case OcExtFillArea:
            WriteLists(o, WriteFacets(o, 16, f->facets), f->points);
            return;
        case OcExtFillAreaSet:
            o.U8(7, f->contourHint);
            o.U32(16, f->points.numLists);
            WriteLists(o, WriteFacets(o, 20, f->facets), f->points);
            return;
        default:
            o.U8(7, f->contourHint);
            o.U32(8, f->points.numLists);
            WriteLists(o, 12, f->points);
            return;
        }
    }
    case OcTriangleStrip: {
        const auto* f = FormOf<ddTriangleStripOC>(e);
        o.U16(4, InquiredColourType(f->facets.facetType, f->points.pointType));
        o.U16(6, FacetAttrsOf(f->facets.facetType));
        o.U16(8, VertexAttrsOf(f->points.pointType));
        o.U32(12, f->points.lists[0].numPoints);
        WriteSublist(o, WriteFacets(o, 16, f->facets), f->points);
        return;
    }
    case OcQuadrilateralMesh: {
        const auto* f = FormOf<ddQuadMeshOC>(e);
        o.U16(4, InquiredColourType(f->facets.facetType, f->points.pointType));
        o.U16(6, f->mPts);
        o.U16(8, f->nPts);
        o.U16(10, FacetAttrsOf(f->facets.facetType));
        o.U16(12, VertexAttrsOf(f->points.pointType));
        o.U8(14, static_cast<CARD8>(f->shape));
        WriteSublist(o, WriteFacets(o, 16, f->facets), f->points);
        return;
    }
    case OcSOFAS: {
        const auto* f = FormOf<ddSOFASOC>(e);
        o.U16(4, f->shape);
        o.U16(6, InquiredColourType(f->facets.facetType, f->points.pointType));
        o.U16(8, FacetAttrsOf(f->facets.facetType));
        o.U16(10, VertexAttrsOf(f->points.pointType));
        o.U16(12, f->edgeAttributes);
        o.U8(14, f->contourHint);
        o.U8(15, f->contourCountsFlag);
        o.U16(16, f->numFAS);
        o.U16(18, static_cast<CARD16>(f->points.lists[0].numPoints));
        o.U16(20, f->numEdges);
        std::uint64_t at = WriteSublist(o, WriteFacets(o, 24, f->facets), f->points);
        if (f->edgeData) {
            o.Bytes(at, f->edgeData, f->numEdges);
            at += (std::uint64_t{f->numEdges} + 3) & ~std::uint64_t{3};
        }
        // The contour total is not stored in the form. It is summed while the connectivity is
        // written and then put into the header at 22. SofasSound accepted only a total equal to
        // that 16-bit word, so the sum fits it.
        CARD32 contours = 0;
        for (CARD32 i = 0; i < f->numFAS; i++) {
            const ddFASRecord& fas = f->connects.fas[i];
            contours += fas.numContours;
            o.U16(at, fas.numContours);
            at += 2;
            for (CARD32 j = 0; j < fas.numContours; j++) {
                const ddContourRecord& c = fas.contours[j];
                o.U16(at, c.numIndices);
                at = o.Bytes(at + 2, c.indices, 2 * std::uint64_t{c.numIndices});
            }
        }
        o.U16(22, static_cast<CARD16>(contours));
        return;
    }
    case OcNurbSurface: {
        const auto* f = FormOf<ddNurbSurfaceOC>(e);
        o.U16(4, f->points.pointType == DD_HOMOGENOUS_POINT ? 0 : 1);
        o.U16(6, f->uOrder);
        o.U16(8, f->vOrder);
        o.U32(12, f->numUknots);
        o.U32(16, f->numVknots);
        o.U16(20, f->mPts);
        o.U16(22, f->nPts);
        o.U32(24, f->numTrimLoops);
        std::uint64_t at = o.Bytes(28, f->uKnots, 4 * std::uint64_t{f->numUknots});
        at = o.Bytes(at, f->vKnots, 4 * std::uint64_t{f->numVknots});
        at = WriteSublist(o, at, f->points);
        for (CARD32 i = 0; i < f->numTrimLoops; i++) {
            const ddTrimLoop& loop = f->trimLoops[i];
            o.U32(at, loop.numCurves);
            at += 4;
            for (CARD32 j = 0; j < loop.numCurves; j++) {
                const ddTrimCurve& c = loop.curves[j];
                const bool rational = c.pointType == DD_3D_POINT;
                o.U8(at, c.visibility);
                o.U16(at + 2, c.order);
                o.U16(at + 4, rational ? 0 : 1);
                o.U16(at + 6, c.approxMethod);
                o.F32(at + 8, c.tolerance);
                o.F32(at + 12, c.tMin);
                o.F32(at + 16, c.tMax);
                o.U32(at + 20, c.numKnots);
                o.U32(at + 24, c.points.numPoints);
                at = o.Bytes(at + 28, c.knots, 4 * std::uint64_t{c.numKnots});
                at = o.Bytes(at, c.points.points,
                             std::uint64_t{c.points.numPoints} * (rational ? 12 : 8));
            }
        }
        return;
    }
    case OcCellArray:
    case OcCellArray2D:
    case OcExtCellArray: {
        const auto* f = FormOf<ddCellArrayOC>(e);
        const std::uint64_t cells = std::uint64_t{f->dx} * f->dy;
        std::uint64_t at = 4;
        if (slot == OcExtCellArray) {
            o.U16(4, static_cast<CARD16>(f->colourType));
            at = 8;
        }
        at = WriteSublist(o, at, f->points);
        o.U32(at, f->dx);
        o.U32(at + 4, f->dy);
        at += 8;
        if (slot == OcExtCellArray) {
            o.Bytes(at, f->colours, cells * ColourSize(f->colourType));
        } else {
            // Indexed cells are stored in 4 bytes but sent in 2, so they are narrowed one at a
            // time. The extended command's colours are stored as sent and go out in one copy.
            for (std::uint64_t i = 0; i < cells; i++)
                o.U16(at + 2 * i, Get<CARD16>(f->colours + 4 * i));
        }
        return;
    }
    case OcGdp:
    case OcGdp2D: {
        const auto* f = FormOf<ddGdpOC>(e);
        o.U32(4, f->gdpId);
        o.U32(8, f->points.lists[0].numPoints);
        o.U32(12, f->numBytes);
        const std::uint64_t at = WriteSublist(o, 16, f->points);
        o.Bytes(at, f->data, f->numBytes);
        return;
    }
    case OcExecuteStructure: {
        const auto* f = FormOf<ddExecuteStructure>(e);
        o.Bytes(0, f->oc, std::uint64_t{Get<CARD16>(f->oc + 2)} * 4);
        // The id in the stored command bytes may be out of date, since SetExecutedStructure
        // changes only the reference. It is therefore written over them here, from the structure
        // itself when the reference is a handle, or 0 for a null handle.
        const StructureRef& s = f->structure;
        o.U32(4, s.kind == StructureRef::Kind::Handle ? (s.handle ? s.handle->id : 0) : s.id);
        return;
    }
    default: {
        // Attribute, proprietary and no-op commands: the command as given.
        const CARD8* oc = FormOf<CARD8>(e);
        o.Bytes(0, oc, std::uint64_t{Get<CARD16>(oc + 2)} * 4);
        return;
    }
    }
}

} // namespace

namespace {

int InquireForm(const ddElement* element, PexReplyBuffer* buffer, CARD8** at) {
    const std::uint64_t need = std::uint64_t{element->length} * 4;
    // The position is kept as an offset because growing the buffer may move pBuf; *at is rebuilt
    // from it afterwards.
    const std::uint64_t offset = static_cast<std::uint64_t>(*at - buffer->pBuf);
    if (offset > static_cast<std::uint64_t>(buffer->bufSize) ||
        static_cast<std::uint64_t>(buffer->bufSize) - offset < need) {
        // The request counts from pHead: the bytes between the head and the write position plus
        // this command. With offset 100, head 40 and need 24 it asks for 84.
        const std::uint64_t head = static_cast<std::uint64_t>(buffer->pHead - buffer->pBuf);
        const std::uint64_t behindHead = offset > head ? offset - head : 0;
        if (int err = puBuffRealloc(buffer, behindHead + need)) return err;
        *at = buffer->pBuf + offset;
    }
    Out o{*at, need};
    // WriteForm skips padding and reserved fields, so without this they would send whatever the
    // buffer held before. On success *at still points at the start of the command, and moving past
    // it is left to the caller.
    std::memset(o.p, 0, need);
    WriteForm(o, element);
    if (!o.ok) {
        std::memset(o.p, 0, need);
        return BadAlloc;
    }
    o.U16(0, static_cast<CARD16>(element->elementType));
    o.U16(2, element->length);
    return Success;
}

} // namespace

int copyOC_PEX(const ddElement* element, ddElement** copy) {
    return CopyForm(element, copy);
}

int inquireOC_PEX(const ddElement* element, PexReplyBuffer* buffer, CARD8** at) {
    return InquireForm(element, buffer, at);
}

// ---- the callers of the rows ----

namespace {

// The length word of a command in a buffer: in range, or 0.
CARD16 CommandWords(const CARD8* oc, std::size_t bytes) {
    // Handlers take the command's size from its length word alone, so the word has to be compared
    // with the bytes really there before one runs. In a 12-byte buffer a word of 3 passes and 4
    // gives 0.
    if (!oc || bytes < 4) return 0;
    const CARD16 words = Get<CARD16>(oc + 2);
    return std::uint64_t{words} * 4 <= bytes ? words : 0;
}

int SlotOf(const ddElement* e) {
    const int slot = OCSlot(e->elementType);
    return slot < 0 ? 0 : slot;
}

} // namespace

int ParseOutputCommand(const CARD8* oc, std::size_t bytes, ddElement** element) {
    const CARD16 words = CommandWords(oc, bytes);
    if (!words) return BadValue;
    const INT16 type = Get<INT16>(oc);
    const int slot = OCSlot(type);
    if (slot < 0) return BadValue;
    // The null element tells the handler to allocate. Type and length are set only after it
    // succeeds, and StoredSize and the replace checks depend on them, so the element is not usable
    // before that. *element is written only on success.
    ddElement* e = nullptr;
    if (int err = OcRows[slot].parse(oc, &e)) return err;
    e->elementType = type;
    e->length = words;
    *element = e;
    return Success;
}

int ReplaceOutputCommand(const CARD8* oc, std::size_t bytes, ddElement* element) {
    const CARD16 words = CommandWords(oc, bytes);
    if (!words || !element) return BadValue;
    const INT16 type = Get<INT16>(oc);
    const int slot = OCSlot(type);
    // Type and length must equal the stored ones, so the element's header needs no update after a
    // refill. Counts inside the command can still differ; replaceSOFAS and replaceNurbSurface then
    // refuse with the element untouched.
    if (slot < 0 || type != element->elementType || words != element->length) return BadValue;
    ddElement* e = element;
    return OcRows[slot].replace(oc, &e);
}

void DestroyOutputCommand(ddElement* element) {
    if (element) OcRows[SlotOf(element)].destroy(element);
}

int CopyOutputCommand(const ddElement* element, ddElement** copy) {
    return OcRows[SlotOf(element)].copy(element, copy);
}

int InquireOutputCommand(const ddElement* element, PexReplyBuffer* buffer, CARD8** at) {
    return OcRows[SlotOf(element)].inquire(element, buffer, at);
}

StructureRef ExecutedStructure(const ddElement* element) {
    return FormOf<ddExecuteStructure>(element)->structure;
}

void SetExecutedStructure(ddElement* element, StructureRef structure) {
    FormOf<ddExecuteStructure>(element)->structure = structure;
}

} // namespace pexdd
