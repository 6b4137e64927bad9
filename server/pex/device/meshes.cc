// QuadrilateralMesh and SOFAS through temporary TriangleStrip and
// FillAreaSet commands.
#include "pex/device/meshes.h"

#include <cstddef>
#include <cstring>

#include "base/xalloc.h"
#include "pex/device/listgrow.h"
#include "pex/device/primsteps.h"
#include "pex/device/tristrip.h"

namespace pexdd {

namespace {

// Header and form share one allocation, so one pointer to the header serves both to run the
// command and to free it.
struct TempTriStrip {
    ddElement header;
    ddTriangleStripOC form;
};
struct TempFillAreaSet {
    ddElement header;
    ddFillAreaOC form;
};
// The handlers find the stored form right behind the header.
static_assert(offsetof(TempTriStrip, form) == sizeof(ddElement));
static_assert(offsetof(TempFillAreaSet, form) == sizeof(ddElement));

} // namespace

// The record comes zeroed, so the form's fields stay zero until miRunTempTriStrip fills in the
// lists. The caller owns the result.
ddElement* miNewTempTriStrip() {
    auto* t = static_cast<TempTriStrip*>(Xcalloc(sizeof(TempTriStrip)));
    if (!t) return nullptr;
    t->header.elementType = OcTriangleStrip;
    return &t->header;
}

// Shape and contour hint are fixed here for the life of the command; later runs replace only its
// points and facets, which lets one record serve many sets.
ddElement* miNewTempFillAreaSet(CARD16 shape, CARD8 contourHint) {
    auto* t = static_cast<TempFillAreaSet*>(Xcalloc(sizeof(TempFillAreaSet)));
    if (!t) return nullptr;
    t->header.elementType = OcFillAreaSet;
    t->form.shape = shape;
    t->form.ignoreEdges = 0;
    t->form.contourHint = contourHint;
    return &t->header;
}

void miFreeTempCommand(ddElement* command) {
    Xfree(command);
}

// Only the list header is copied, not the vertices, so the scratch storage behind points and
// facets must stay valid until the handler returns. Both fields are overwritten on each run, so
// nothing from the previous strip carries over.
int miRunTempTriStrip(ddRenderer* r, ddElement* command, const ddPointList* points,
                      ddFacetList* facets) {
    auto* form = FormOf<ddTriangleStripOC>(command);
    form->points = *points;
    form->pFacets = facets;
    return InitExecuteOCTable[OcTriangleStrip](r, command);
}

int miRunTempFillAreaSet(ddRenderer* r, ddElement* command, const ddPointList* points,
                         ddFacetList* facets) {
    auto* form = FormOf<ddFillAreaOC>(command);
    form->points = *points;
    form->pFacets = facets;
    return InitExecuteOCTable[OcFillAreaSet](r, command);
}

// The vertices themselves are left unwritten although numPoints already counts them, so the caller
// must fill every sublist before running a command on it. On BadAlloc, *out is set but the list is
// incomplete and should not be drawn.
int miScratchSublists(ddContext* c, CARD16 pointType, CARD16 flags, const CARD32* counts,
                      CARD32 numLists, ddPointList** out) {
    ddPointList* l = miNextPointList(c);
    *out = l;
    if (miStartList(l, pointType, flags, numLists) != Success) return BadAlloc;
    for (CARD32 i = 0; i < numLists; i++) {
        if (miGrowSublistPoints(&l->lists[i], pointType, counts[i]) != Success) return BadAlloc;
        l->lists[i].numPoints = counts[i];
        // Raised only once sublist i has its storage, so a failure midway leaves numLists covering
        // just the finished sublists.
        l->numLists = i + 1;
    }
    return Success;
}

int miScratchFacetList(ddContext* c, CARD32 facetType, CARD32 count, ddFacetList** out) {
    ddFacetList* f = miNextFacetList(c);
    *out = f;
    // Emptied before growing, so a failed growth does not leave a count from an earlier use. As
    // with the vertices, the caller writes the facet data.
    f->numFacets = 0;
    if (miGrowFacets(f, facetType, count) != Success) return BadAlloc;
    f->facetType = facetType;
    f->numFacets = count;
    return Success;
}

// With mPts = 3 and nPts = 3 this draws two strips of 6 vertices; the first takes mesh vertices 0,
// 3, 1, 4, 2, 5. One temporary command is reused for all the strips, while the scratch lists are
// requested anew for each row.
int miQuadMesh(ddRenderer* r, ddElement* e) {
    ddContext* c = r->context;
    if (!c || !c->top) return Success;
    const auto* form = FormOf<ddQuadMeshOC>(e);
    const ddPointList& mesh = form->points;
    const std::uint64_t m = form->mPts;
    // The test for m == 0 also protects the division by m below.
    if (mesh.numLists == 0 || m == 0) return Success;
    // Only rows the vertices hold (the stored form always holds all).
    std::uint64_t rows = form->nPts;
    // For example, 4 points per row and 5 rows need 20 vertices; if only 14 are held, rows becomes
    // 14 / 4 = 3 and the 2 left over are not drawn.
    if (m * rows > mesh.lists[0].numPoints) rows = mesh.lists[0].numPoints / m;
    const ddFacetList* facets = miHasFacets(form->pFacets) ? form->pFacets : nullptr;
    // Facets are used for the whole mesh or not at all: 3 points by 3 rows needs 4 of them. The
    // inner test keeps rows - 1 from wrapping around when rows is 0.
    if (facets && std::uint64_t{facets->numFacets} < (m - 1) * (rows ? rows - 1 : 0))
        facets = nullptr;
    ddElement* command = miNewTempTriStrip();
    if (!command) return BadAlloc;
    const bool edges = c->resolvedAttrs->surfaceEdgeFlag != 0;
    const CARD16 inType = mesh.pointType;
    // Edge flags are added to the vertex type only when surface edges are on, so output vertices
    // may be larger than input ones and the two sizes must be kept apart.
    const CARD16 outType = static_cast<CARD16>(inType | (edges ? DD_EDGE : 0));
    const std::size_t inSize = VertexSize(inType), outSize = VertexSize(outType);
    const std::size_t facetSize = facets ? FacetSize(facets->facetType) : 0;
    const CARD8* vertices = mesh.lists[0].points;
    int st = Success;
    for (std::uint64_t row = 1; row < rows && st == Success; row++) {
        const CARD32 count = static_cast<CARD32>(2 * m);
        ddPointList* strip = nullptr;
        // Failures inside the loop leave by break, not return, so that the temporary command is
        // still freed below.
        if ((st = miScratchSublists(c, outType, mesh.flags, &count, 1, &strip)) != Success) break;
        ddFacetList* stripFacets = nullptr;
        if (facets) {
            // A strip of 2m vertices has 2m - 2 triangles, two for each quadrilateral.
            const auto n = static_cast<CARD32>(2 * (m - 1));
            if ((st = miScratchFacetList(c, facets->facetType, n, &stripFacets)) != Success) break;
            for (std::uint64_t col = 1; col < m; col++) {
                // Facets are stored row by row, m - 1 to a row. With m = 3, row 2 and col 1 give
                // facet 2, which is copied to strip facets 0 and 1.
                const CARD8* f = facets->facets + ((row - 1) * (m - 1) + col - 1) * facetSize;
                for (int twice = 0; twice < 2; twice++)
                    std::memcpy(stripFacets->facets + (2 * (col - 1) + twice) * facetSize, f,
                                facetSize);
            }
        }
        CARD8* to = strip->lists[0].points;
        for (std::uint64_t col = 0; col < m; col++)
            for (std::uint64_t which = 0; which < 2; which++) {
                const std::uint64_t from = (row - 1 + which) * m + col;
                std::memcpy(to, vertices + from * inSize, inSize);
                // Grid edges visible, diagonals not.
                if (edges) {
                    // In strip order an upper vertex is followed by the one below it, along a grid
                    // edge, but a lower vertex by the upper one of the next column, along the
                    // diagonal; hence the lower vertex lacks bit 0.
                    const CARD32 flag = which == 0 ? 3 : 2;
                    // The flag goes in the last four bytes of the output vertex, by memcpy so that
                    // no alignment is assumed.
                    std::memcpy(to + outSize - 4, &flag, 4);
                }
                to += outSize;
            }
        st = miRunTempTriStrip(r, command, strip, stripFacets);
    }
    miFreeTempCommand(command);
    return st;
}

// Walks sets, contours and indices, copying the shared vertices out so that the FillAreaSet
// handler sees ordinary vertex lists. One command is reused for all sets, and the first non-zero
// result ends the walk.
int miSOFAS(ddRenderer* r, ddElement* e) {
    ddContext* c = r->context;
    if (!c || !c->top) return Success;
    const auto* form = FormOf<ddSOFASOC>(e);
    const ddPointList& shared = form->points;
    // With no shared list this is 0, so every index is skipped below and lists[0] is not read.
    const CARD32 numShared = shared.numLists ? shared.lists[0].numPoints : 0;
    const bool edges = form->edgeAttributes && form->edgeData;
    const ddFacetList* facets = miHasFacets(&form->facets) ? &form->facets : nullptr;
    ddElement* command = miNewTempFillAreaSet(form->shape, form->contourHint);
    if (!command) return BadAlloc;
    const CARD16 inType = shared.pointType;
    const CARD16 outType = static_cast<CARD16>(inType | (edges ? DD_EDGE : 0));
    const std::size_t inSize = VertexSize(inType), outSize = VertexSize(outType);
    const std::size_t facetSize = facets ? FacetSize(facets->facetType) : 0;
    // Runs on across contours and sets without being reset, because the edge data is one flat
    // array for the whole primitive.
    std::uint64_t edgeAt = 0;
    int st = Success;
    const CARD32 sets = form->connects.fas ? form->numFAS : 0;
    for (CARD32 s = 0; s < sets && st == Success; s++) {
        const ddFASRecord& set = form->connects.fas[s];
        const CARD32 contours = set.contours ? set.numContours : 0;
        ddPointList* list = miNextPointList(c);
        if ((st = miStartList(list, outType, shared.flags, contours)) != Success) break;
        for (CARD32 j = 0; j < contours && st == Success; j++) {
            const ddContourRecord& contour = set.contours[j];
            const CARD32 uses = contour.indices ? contour.numIndices : 0;
            ddPointSubList& d = list->lists[j];
            // Vertices are counted as they are appended, since skipped indices can leave fewer
            // than the number reserved.
            d.numPoints = 0;
            if ((st = miGrowSublistPoints(&d, outType, uses)) != Success) break;
            for (CARD32 i = 0; i < uses; i++, edgeAt++) {
                const CARD16 index = contour.indices[i];
                // Never read beyond the shared vertices.
                if (index >= numShared) continue;
                CARD8* to = d.points + std::size_t{d.numPoints} * outSize;
                std::memcpy(to, shared.lists[0].points + std::size_t{index} * inSize, inSize);
                if (edges) {
                    // Uses beyond the supplied edge data get flag 0.
                    const CARD32 flag = edgeAt < form->numEdges ? form->edgeData[edgeAt] : 0;
                    std::memcpy(to + outSize - 4, &flag, 4);
                }
                d.numPoints++;
            }
            list->numLists = j + 1;
        }
        if (st != Success) break;
        ddFacetList* setFacet = nullptr;
        // Facet s belongs to set s; sets past the end of the facet list are drawn without one.
        if (facets && s < facets->numFacets) {
            if ((st = miScratchFacetList(c, facets->facetType, 1, &setFacet)) != Success) break;
            std::memcpy(setFacet->facets, facets->facets + std::size_t{s} * facetSize, facetSize);
        }
        st = miRunTempFillAreaSet(r, command, list, setFacet);
    }
    miFreeTempCommand(command);
    return st;
}

} // namespace pexdd
