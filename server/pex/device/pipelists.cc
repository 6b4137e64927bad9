// List stages on the context's scratch rings, over the explicit-list
// functions of transform, colour, edges and pathcopy.
#include "pex/device/pipelists.h"

#include <cstring>

#include "pex/device/ddlut.h"
#include "pex/device/edges.h"
#include "pex/device/pathcopy.h"
#include "pex/device/transform.h"

namespace pexdd {

namespace {

// Runs one list stage. Keep hands the input list itself back as the output, so a caller must not
// assume the two differ. Unsupported returns 1 and leaves *out unset. Otherwise the next scratch
// list is taken and published in *out before the work runs, so *out is set even when the work
// fails.
template <typename List, typename Work>
int Staged(ListStep step, List* in, List** out, List* (*next)(ddContext*), ddContext* context,
           Work work) {
    switch (step) {
    case ListStep::Keep:
        *out = in;
        return Success;
    case ListStep::Unsupported:
        return 1;
    default:
        break;
    }
    List* scratch = next(context);
    *out = scratch;
    return work(scratch);
}

// The tables always give a slot (an undefined index gets the default
// entry); a table of another kind gives none, which counts as black or
// the default approximation.
ddLUTSlotHead* Slot(const void* owner, CARD16 type, CARD16 index) {
    // owner is the renderer that RendererColourTables put in the table set. Types count from 1,
    // hence type - 1.
    const auto* r = static_cast<const ddRenderer*>(owner);
    CARD16 status = 0;
    ddLUTSlotHead* slot = nullptr;
    if (InquireLUTEntryAddress(type, r->lookupTables[type - 1], index, &status, &slot) != Success)
        return nullptr;
    return slot;
}

// Colour callback of RendererColourTables; without a slot it falls back on the look-up of
// NoColourTables.
void RendererColour(const void* owner, CARD16 index, ddColourSpecifier* out) {
    if (const ddLUTSlotHead* slot = Slot(owner, PEXColourLUT, index))
        *out = reinterpret_cast<const ddColourSlot*>(slot)->colour;
    else
        NoColourTables.colour(nullptr, index, out);
}

void RendererApprox(const void* owner, CARD16 index, ColourApproxParams* out) {
    const ddLUTSlotHead* slot = Slot(owner, PEXColourApproxLUT, index);
    if (!slot) {
        *out = DefaultColourApprox;
        return;
    }
    const ddColourApproxEntry& e = reinterpret_cast<const ddColourApproxSlot*>(slot)->entry;
    *out = {e.approxType, e.max1,    e.max2,    e.max3,    e.mult1,    e.mult2,
            e.mult3,      e.weight1, e.weight2, e.weight3, e.basePixel};
}

} // namespace

int miTransform(ddContext* context, ddPointList* in, ddPointList** out, const float m[4][4],
                const float (*n)[4], CARD16 outType) {
    // Whether a normal matrix was given takes part in choosing the output type, so the support
    // test has to use the adjusted type, not outType.
    const CARD16 type = TransformOutputType(outType, n != nullptr);
    if (!TransformSupported(in->pointType, type)) {
        *out = nullptr;
        return 1;
    }
    // 2D integer points go to the context's single deviceList instead of the scratch ring. A later
    // transform of that kind writes to the same list, so its points must be used before then.
    ddPointList* to = (type & (DD_DIM_MASK | DD_INT_POINT)) == (DD_2D_POINT | DD_INT_POINT)
                          ? &context->deviceList
                          : miNextPointList(context);
    *out = to;
    return TransformList(in, to, m, n, type);
}

int miFacetTransform(ddContext* context, ddFacetList* in, ddFacetList** out, const float n[4][4]) {
    // Facets without normals have nothing to transform, and the input list is returned as the
    // output.
    const ListStep step = FacetsHaveNormals(in->facetType) ? ListStep::Work : ListStep::Keep;
    return Staged(step, in, out, miNextFacetList, context,
                  [&](ddFacetList* to) { return TransformFacets(in, to, n); });
}

int miConvertVertexColors(ddRenderer* renderer, ddPointList* in, INT16 colourModel,
                          ddPointList** out) {
    const auto model = static_cast<CARD16>(colourModel);
    // A null renderer would get default tables here, but the context is read from it below, so
    // this stage needs a renderer with a context. The lambda may hold tables by reference because
    // it runs before Staged returns.
    const ColourTables tables = RendererColourTables(renderer);
    return Staged(VertexColourStep(in->pointType, model), in, out, miNextPointList,
                  renderer->context,
                  [&](ddPointList* to) { return ConvertVertexColours(tables, in, model, to); });
}

int miConvertFacetColors(ddRenderer* renderer, ddFacetList* in, INT16 colourModel,
                         ddFacetList** out) {
    const auto model = static_cast<CARD16>(colourModel);
    const ColourTables tables = RendererColourTables(renderer);
    return Staged(FacetColourStep(in->facetType, model), in, out, miNextFacetList,
                  renderer->context,
                  [&](ddFacetList* to) { return ConvertFacetColours(tables, in, model, to); });
}

// Converts a single colour without any scratch list, so it needs no context and also accepts a
// null renderer.
int miConvertColor(ddRenderer* renderer, const ddColourSpecifier* colour, INT16 colourModel,
                   ddColourSpecifier* result) {
    return ConvertColour(RendererColourTables(renderer), colour, static_cast<CARD16>(colourModel),
                         result);
}

int miColourtoIndex(ddRenderer* renderer, INT16 colourApproxIndex, const ddColourSpecifier* colour,
                    CARD32* pixel) {
    const auto index = static_cast<CARD16>(colourApproxIndex);
    // Without a renderer, context or memos the pixel is computed afresh on each call.
    ddContextMemos* memos = renderer && renderer->context ? renderer->context->memos : nullptr;
    if (!memos) return ColourToIndex(RendererColourTables(renderer), index, colour, pixel);
    // The entry's look-up is the most of a pixel: kept while the table and
    // the index stay.
    ddApproxMemo& memo = memos->approx;
    const void* table = renderer->lookupTables[PEXColourApproxLUT - 1];
    const std::uint64_t epoch = LUTEpoch();
    // The memo holds one entry, valid for one table, index and table epoch. Callers that alternate
    // between two approximation indices refill it each time.
    if (!memo.valid || memo.epoch != epoch || memo.table != table || memo.index != index) {
        RendererApprox(renderer, index, &memo.params);
        memo.epoch = epoch;
        memo.table = table;
        memo.index = index;
        memo.valid = 1;
        // The stored pixel came from the old parameters, so it must be dropped with them even if
        // the colour stays the same.
        memo.pixelValid = 0;
    }
    // Most primitives in a row draw in one colour: bytes equal, pixel equal.
    if (!memo.pixelValid || std::memcmp(&memo.colour, colour, sizeof memo.colour) != 0) {
        memo.colour = *colour;
        memo.pixel = ApproxPixel(memo.params, colour);
        memo.pixelValid = 1;
    }
    *pixel = memo.pixel;
    return Success;
}

int miAddEdgeFlag(ddContext* context, ddPointList* in, ddPointList** out) {
    return Staged(AddEdgeFlagStep(in->pointType), in, out, miNextPointList, context,
                  [&](ddPointList* to) { return AddEdgeFlags(in, to); });
}

int miRemoveInvisibleEdges(ddContext* context, ddPointList* in, ddPointList** out) {
    return Staged(RemoveInvisibleEdgesStep(in->pointType), in, out, miNextPointList, context,
                  [&](ddPointList* to) { return RemoveInvisibleEdges(in, to); });
}

int miCopyPath(ddContext* context, ddPointList* in, ddPointList** out) {
    // The step is fixed to Work, so the output is a scratch list and not the input, unlike stages
    // that may keep it.
    return Staged(ListStep::Work, in, out, miNextPointList, context,
                  [&](ddPointList* to) { return CopyPathInto(in, to); });
}

int miFilterPath(ddContext* context, ddPointList* in, ddPointList** out, CARD16 groups) {
    return Staged(ListStep::Work, in, out, miNextPointList, context,
                  [&](ddPointList* to) { return FilterPathInto(in, to, groups); });
}

// The renderer is stored as the owner passed to both callbacks, so it must outlive the returned
// tables. Its look-up tables are read at each call, not copied here.
ColourTables RendererColourTables(const ddRenderer* renderer) {
    if (!renderer) return NoColourTables;
    return {renderer, RendererColour, RendererApprox};
}

} // namespace pexdd
