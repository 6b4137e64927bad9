/*
 * Makes and frees a renderer's context, stacks its attribute levels, lends out reusable scratch
 * lists and turns attributes into resolved values. CreateDDContext sets up a base level;
 * PushddContext copies the top level with its matrices folded together, and PopddContext uncovers
 * the one below. Stale bits in the context's flags carry the work still owed: a pop, new GCs and
 * validation set them for later code to act on. ValidateDDContextAttrs resolves attributes group
 * by group from the top level and the bundle tables, and skips the work of a group whose memo
 * still matches.
 */
#include "pex/device/ddcontext.h"

#include <cstring>
#include <utility>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/gc/gc.h"
#include "pex/device/ddlut.h"
#include "pex/device/ddrender.h"
#include "pex/device/ddstruct.h"
#include "pex/device/lutends.h"
#include "pex/device/matrix.h"
#include "pex/device/nameset.h"
#include "pex/device/viewxform.h"

namespace pexdd {

namespace {

// Levels a context may hold: the base level and one per structure of the
// longest chain the store allows, so executing any network fits.
constexpr CARD32 kMaxContextLevels = kMaxNetworkDepth + 1;

// Upper limit for a single block, 2^31 - 1 bytes. A size that passes it also fits the CARD32
// maxData fields.
constexpr std::uint64_t kMaxBlock = 0x7fffffff;

void FreeLevel(DynamicDDContext* level) {
    if (!level) return;
    if (level->pcAttr) {
        FreePCAttrLists(level->pcAttr);
        Xfree(level->pcAttr);
    }
    Xfree(level);
}

// Popped levels kept for the pushes to come: a walk of many structures
// pushes and pops one level per structure.
constexpr CARD32 kMaxSpareLevels = 8;

// Five GCs for the drawable's screen and depth; false, with none kept,
// when any cannot be had.
bool MakeGCs(Drawable* d, GC* (&gcs)[DD_NUM_GCS]) {
    // All are nulled first so that the clean-up after a failure can tell the GCs made from those
    // not yet tried.
    for (GC*& gc : gcs)
        gc = nullptr;
    for (GC*& gc : gcs) {
        gc = CreateScratchGC(d->pScreen, d->depth);
        if (gc) continue;
        for (GC*& made : gcs)
            if (made) FreeScratchGC(made);
        for (GC*& made : gcs)
            made = nullptr;
        return false;
    }
    return true;
}

bool GCsFit(const ddContext* context, const Drawable* d) {
    for (const GC* gc : context->gcs)
        if (!gc || gc->pScreen != d->pScreen || gc->depth != d->depth) return false;
    return true;
}

// As CopyPCAttr, into the destination's own lists.
int CopyIntoLists(const ddPCAttr* source, ddPCAttr* destination) {
    puList* clip = destination->modelClipVolume;
    puList* lights = destination->lightState;
    if (!clip || !lights) return CopyPCAttr(source, destination);
    for (auto [from, to] :
         {std::pair{source->modelClipVolume, clip}, {source->lightState, lights}}) {
        // A source without a list empties the destination's but keeps its storage for a later
        // push.
        if (!from)
            to->numObj = 0;
        else if (puCopyList(from, to) != Success)
            return BadAlloc;
    }
    *destination = *source;
    // The record copy has just overwritten both pointers with the source's; leaving them so would
    // make two levels free the same lists.
    destination->modelClipVolume = clip;
    destination->lightState = lights;
    return Success;
}

void FreePointList(ddPointList* list) {
    // Runs to maxLists, not numLists, since headers past the count in use may still own data from
    // an earlier use. A non-zero maxData marks data the list owns; with 0, points is left alone.
    for (CARD32 i = 0; i < list->maxLists; i++)
        if (list->lists[i].maxData) Xfree(list->lists[i].points);
    Xfree(list->lists);
    list->lists = nullptr;
    list->maxLists = list->numLists = 0;
}

const ddPCAttr* SourceAttrs(const ddRenderer* renderer) {
    if (renderer->pipelineContext && renderer->pipelineContext->deviceData)
        return static_cast<const ddPCAttr*>(renderer->pipelineContext->deviceData);
    return DefaultPCAttr();
}

} // namespace

bool MaskEmpty(const ddNameMask& m) {
    for (CARD32 w : m.bits)
        if (w) return false;
    return true;
}

bool MasksMeet(const ddNameMask& a, const ddNameMask& b) {
    for (int i = 0; i < 8; i++)
        if (a.bits[i] & b.bits[i]) return true;
    return false;
}

void miComposeMatrices(float product[4][4], const float a[4][4], const float b[4][4]) {
    // miMatMult(r, x, y) forms y x x.
    miMatMult(product, b, a);
}

// The scratch rings.

ddPointList* miNextPointList(ddContext* context) {
    // Lists are handed out in turn and keep their storage between uses. One stays out of
    // circulation for the next DD_SCRATCH_RING - 1 calls and is then handed out again, so a
    // pointer held longer would see its contents replaced.
    return &context->pointLists[context->pointListCounter++ % DD_SCRATCH_RING];
}

ddFacetList* miNextFacetList(ddContext* context) {
    return &context->facetLists[context->facetListCounter++ % DD_SCRATCH_RING];
}

int miGrowPointSublists(ddPointList* list, std::uint64_t count) {
    if (count <= list->maxLists) return Success;
    const std::uint64_t bytes = count * sizeof(ddPointSubList);
    // The test on count comes first because the product above may have wrapped for a huge count.
    if (count > kMaxBlock / sizeof(ddPointSubList) || bytes > kMaxBlock) return BadAlloc;
    auto* grown = static_cast<ddPointSubList*>(Xrealloc(list->lists, bytes));
    if (!grown) return BadAlloc;
    // New headers must be zero: maxData 0 tells miGrowSublistData and FreePointList that there is
    // no block to grow or free.
    std::memset(grown + list->maxLists, 0, (count - list->maxLists) * sizeof(ddPointSubList));
    list->lists = grown;
    list->maxLists = static_cast<CARD32>(count);
    return Success;
}

// Grows to exactly the bytes asked for and never shrinks. On BadAlloc points and maxData are not
// changed.
int miGrowSublistData(ddPointSubList* sublist, std::uint64_t bytes) {
    if (bytes <= sublist->maxData) return Success;
    if (bytes > kMaxBlock) return BadAlloc;
    // With maxData 0 the sublist may point at vertices it does not own, so a new block is taken
    // instead of reallocating theirs. The borrowed contents are not carried over.
    auto* grown = static_cast<CARD8*>(
        Xrealloc(sublist->maxData ? sublist->points : nullptr, static_cast<unsigned long>(bytes)));
    if (!grown) return BadAlloc;
    sublist->points = grown;
    sublist->maxData = static_cast<CARD32>(bytes);
    return Success;
}

// Makes room for one vertex more than count, which is why the test is >=. At 16 bytes a vertex the
// quotient is 134217727, so the largest count allowed is 134217726; with the extra vertex that
// takes 2147483632 bytes, still within kMaxBlock. A type of size 0 is refused.
int miGrowSublistPoints(ddPointSubList* sublist, CARD16 pointType, std::uint64_t count) {
    const std::uint64_t size = VertexSize(pointType);
    if (size == 0 || count >= kMaxBlock / size) return BadAlloc;
    return miGrowSublistData(sublist, (count + 1) * size);
}

int miGrowFacetData(ddFacetList* list, std::uint64_t bytes) {
    if (bytes <= list->maxData) return Success;
    if (bytes > kMaxBlock) return BadAlloc;
    auto* grown = static_cast<CARD8*>(
        Xrealloc(list->maxData ? list->facets : nullptr, static_cast<unsigned long>(bytes)));
    if (!grown) return BadAlloc;
    list->facets = grown;
    list->maxData = static_cast<CARD32>(bytes);
    return Success;
}

int miGrowFacets(ddFacetList* list, CARD32 facetType, std::uint64_t count) {
    const std::uint64_t size = FacetSize(facetType);
    // A type whose facets take no bytes can hold none, so asking for 0 succeeds and anything more
    // fails.
    if (size == 0) return count == 0 ? Success : BadAlloc;
    if (count > kMaxBlock / size) return BadAlloc;
    return miGrowFacetData(list, count * size);
}

// Life of a context.

int CreateDDContext(ddRenderer* renderer) {
    // Cleared first, so that after any failure the renderer has no context instead of a half-built
    // one; it is set again as the last step.
    renderer->context = nullptr;
    XPtr<ddContext> held(static_cast<ddContext*>(Xcalloc(sizeof(ddContext))));
    XPtr<DynamicDDContext> heldLevel(
        static_cast<DynamicDDContext*>(Xcalloc(sizeof(DynamicDDContext))));
    XPtr<ddPCAttr> heldAttrs(static_cast<ddPCAttr*>(Xcalloc(sizeof(ddPCAttr))));
    if (!held || !heldLevel || !heldAttrs) return BadAlloc;
    // From here the context owns the level and its attributes.
    ddContext* context = held.release();
    DynamicDDContext* level = heldLevel.release();
    ddPCAttr* attrs = heldAttrs.release();
    // Once the level hangs on context->top, a single DeleteDDContext undoes everything done so
    // far. The zeroed memory makes the parts not yet made read as null or empty.
    level->pcAttr = attrs;
    context->top = level;
    context->depth = 1;
    const ddPCAttr* source = SourceAttrs(renderer);
    context->mcClipVolume = puCreateList(PU_HALF_SPACES);
    if (!source || !context->mcClipVolume || CopyPCAttr(source, attrs) != Success) {
        DeleteDDContext(context);
        return BadAlloc;
    }
    if (attrs->nameSet && attrs->nameSet->deviceData)
        std::memcpy(level->currentNameSet.bits, NameSetOf(attrs->nameSet)->names,
                    sizeof level->currentNameSet.bits);
    // Model to world is the global matrix times the local one; PushddContext depends on this
    // product.
    miComposeMatrices(level->mcToWc, attrs->globalTransform, attrs->localTransform);
    // Placeholders: DD_DERIVED_STALE, set below, marks the derived matrices as still to be worked
    // out.
    for (auto* m : {level->wcToNpc, level->mcToNpc, level->wcToCc, level->ccToDc, level->mcToCc,
                    level->mcToDc, level->npcToCc})
        miMatIdent(m);
    level->filterFlags = 0;
    level->drawFlag = 1;
    level->next = nullptr;
    context->primitives = RenderPrimitiveTable;
    context->resolvedAttrs = static_cast<ddResolvedAttrs*>(Xcalloc(sizeof(ddResolvedAttrs)));
    if (!context->resolvedAttrs) {
        DeleteDDContext(context);
        return BadAlloc;
    }
    for (auto* m :
         {context->npcToDc, context->mcToWcNormal, context->wcToCcNormal, context->mcToCcNormal,
          context->ccToDcNormal, context->dcToNpc, context->npcToWc})
        miMatIdent(m);
    if (Drawable* d = renderer->drawable) {
        context->flags |= DD_GC_STALE;
        if (!MakeGCs(d, context->gcs)) {
            DeleteDDContext(context);
            return BadAlloc;
        }
    }
    // Only a shortcut: a context without one draws the same.
    context->memos = static_cast<ddContextMemos*>(Xcalloc(sizeof(ddContextMemos)));
    context->searchStatus = 1;
    context->flags |= DD_DERIVED_STALE;
    renderer->context = context;
    return Success;
}

int DeleteDDContext(ddContext* context) {
    if (!context) return Success;
    Xfree(context->resolvedAttrs);
    Xfree(context->memos);
    for (ddPointList& list : context->pointLists)
        FreePointList(&list);
    FreePointList(&context->deviceList);
    FreePointList(&context->run);
    FreePointList(&context->runDevice);
    if (context->runStore.maxData) Xfree(context->runStore.points);
    for (ddFacetList& list : context->facetLists)
        if (list.maxData) Xfree(list.facets);
    puDeleteList(context->mcClipVolume);
    for (GC* gc : context->gcs)
        if (gc) FreeScratchGC(gc);
    // Pushed levels and spares are two separate chains, and a level sits in one of them at a time,
    // so each is freed once. The chain moves on before the level goes.
    for (DynamicDDContext** chain : {&context->top, &context->spare})
        while (DynamicDDContext* level = *chain) {
            *chain = level->next;
            FreeLevel(level);
        }
    Xfree(context);
    return Success;
}

// Starts a level that inherits the top one's attributes. Failures return before the stack is
// touched, so the caller still has the level it had.
int PushddContext(ddRenderer* renderer) {
    ddContext* context = renderer->context;
    if (!context || !context->top) return BadAlloc;
    if (context->depth >= kMaxContextLevels) return BadAlloc;
    DynamicDDContext* top = context->top;
    DynamicDDContext* level = context->spare;
    ddPCAttr* attrs = nullptr;
    if (level) {
        // A popped level, its lists reused: the copy fails only for room,
        // and then the level stays spare.
        attrs = level->pcAttr;
        if (CopyIntoLists(top->pcAttr, attrs) != Success) return BadAlloc;
        context->spare = level->next;
        context->spareCount--;
    } else {
        XPtr<DynamicDDContext> heldLevel(
            static_cast<DynamicDDContext*>(Xalloc(sizeof(DynamicDDContext))));
        XPtr<ddPCAttr> heldAttrs(static_cast<ddPCAttr*>(Xcalloc(sizeof(ddPCAttr))));
        if (!heldLevel || !heldAttrs || CopyPCAttr(top->pcAttr, heldAttrs.get()) != Success)
            return BadAlloc;
        level = heldLevel.release();
        attrs = heldAttrs.release();
    }
    *level = *top;
    // The assignment above also copied the parent's pcAttr, which must not be shared: each level
    // frees its own.
    level->pcAttr = attrs;
    // The parent's two matrices become the child's global one, and the local one starts as
    // identity. With a parent moving by 2 globally and 3 locally, the child's global moves by 5.
    // The product global x local is the same as before, so the mcToWc copied from the parent still
    // holds.
    miComposeMatrices(attrs->globalTransform, top->pcAttr->globalTransform,
                      top->pcAttr->localTransform);
    miMatIdent(attrs->localTransform);
    // Set after the whole-record copy, which brought along the parent's own next.
    level->next = top;
    context->top = level;
    context->depth++;
    return Success;
}

int PopddContext(ddRenderer* renderer) {
    ddContext* context = renderer->context;
    // The base level has no next and stays, so a surplus pop does nothing.
    if (!context || !context->top || !context->top->next) return Success;
    DynamicDDContext* old = context->top;
    context->top = old->next;
    context->depth--;
    // A spare keeps its attributes and list storage, which is what PushddContext reuses; past the
    // limit the level is freed.
    if (context->spareCount < kMaxSpareLevels) {
        old->next = context->spare;
        context->spare = old;
        context->spareCount++;
    } else {
        FreeLevel(old);
    }
    // The uncovered level may have other matrices than the one just dropped, so the derived ones
    // must be worked out again. A push sets no such mark, since it leaves mcToWc unchanged.
    context->flags |= DD_DERIVED_STALE;
    return Success;
}

// Clipping.

int miClipListRects(const puList* clipList, int drawableHeight, ::Rectangle** rects, int* count) {
    *rects = nullptr;
    *count = 0;
    // A null list counts as empty, and both give null and 0. Otherwise the caller owns the array
    // and has to free it.
    const CARD32 n = clipList ? clipList->numObj : 0;
    if (n == 0) return Success;
    if (n > kMaxBlock / sizeof(::Rectangle)) return BadAlloc;
    auto* out = static_cast<::Rectangle*>(Xalloc(std::uint64_t{n} * sizeof(::Rectangle)));
    if (!out) return BadAlloc;
    const auto* in = static_cast<const ddDeviceRect*>(clipList->pList);
    for (CARD32 i = 0; i < n; i++) {
        // Device row 0 is the drawable's bottom row.  Sums in int: INT16
        // corners cannot overflow them.
        const int x = in[i].xmin, y = drawableHeight - 1 - in[i].ymax;
        // Corners are inclusive, hence the + 1. In a drawable 100 high, device rows 10 to 19 start
        // at y = 100 - 1 - 19 = 80 and are 10 high, which covers rows 80 to 89 from the top.
        const int w = in[i].xmax - in[i].xmin + 1, h = in[i].ymax - in[i].ymin + 1;
        out[i].x = static_cast<INT16>(x);
        out[i].y = static_cast<INT16>(y);
        // Crossed corners give an empty rectangle: xmin 5 and xmax 2 make -2, which would turn
        // into 65534 as a CARD16.
        out[i].width = static_cast<CARD16>(w < 0 ? 0 : w);
        out[i].height = static_cast<CARD16>(h < 0 ? 0 : h);
    }
    *rects = out;
    *count = static_cast<int>(n);
    return Success;
}

int miSetContextClip(ddRenderer* renderer, ddContext* context) {
    // Needs a drawable, whose height is read at once; miMatchContextGCs and ValidateDDContextAttrs
    // test for one before calling.
    Drawable* d = renderer->drawable;
    ::Rectangle* rects;
    int n;
    // A viewport of the renderer's own bounds the clip too: the list is
    // cut to it, so a change of the list alone never drops the viewport.
    const bool ownViewport = !renderer->viewport.useDrawable;
    if ((ownViewport ? miViewportClipRects(renderer, d->height, &rects, &n)
                     : miClipListRects(renderer->clipList, d->height, &rects, &n)) != Success)
        return BadAlloc;
    const XPtr<::Rectangle> held(rects);
    bool changed = false;
    for (GC* gc : context->gcs) {
        if (!gc) continue;
        // No rectangles can mean two things. With a viewport of its own the renderer has nothing
        // visible, and an empty list set on the GC shuts out all drawing; without one no clip was
        // asked for, and the GC must be unclipped.
        if (n > 0 || ownViewport) {
            if (SetClipRects(gc, 0, 0, n, rects, Unsorted) != Success) return BadAlloc;
            changed = true;
        } else if (gc->clientClipType != ClipNone) {
            // Unclipped GCs stay as they are: every structure's end comes here.
            const CARD32 none = None;
            (void)ChangeGC(gc, GCClipMask, &none);
            changed = true;
        }
    }
    // Changes to a GC reach drawing through ValidateGC, so it runs after the loop has changed them
    // all, and not at all when nothing changed.
    if (changed)
        for (GC* gc : context->gcs)
            if (gc) ValidateGC(d, gc);
    return Success;
}

int miMatchContextGCs(ddRenderer* renderer, ddContext* context) {
    Drawable* d = renderer->drawable;
    if (!d || GCsFit(context, d)) return Success;
    GC* made[DD_NUM_GCS];
    // The new set is complete before the old one goes, so a BadAlloc here leaves the context's GCs
    // as they were.
    if (!MakeGCs(d, made)) return BadAlloc;
    for (int i = 0; i < DD_NUM_GCS; i++) {
        if (context->gcs[i]) FreeScratchGC(context->gcs[i]);
        context->gcs[i] = made[i];
    }
    // Fresh GCs hold none of the attributes or the clip yet.
    context->flags |= DD_GC_STALE;
    if (miSetContextClip(renderer, context) == Success) return Success;
    // Unclipped GCs would pass for fitting ones at the next bind.
    for (GC*& gc : context->gcs) {
        FreeScratchGC(gc);
        gc = nullptr;
    }
    return BadAlloc;
}

// Validation.

namespace {

// What tells one attribute group from another: the number of its bundle table, the change bit that
// concerns it and the flag that marks its GC for setting up again.
struct Group {
    CARD16 tableType;
    CARD32 tablesBit;
    CARD32 staleFlag;
};
constexpr Group kMarker{2, 0x1, DD_MARKER_GC_STALE};
constexpr Group kText{3, 0x2, DD_TEXT_GC_STALE};
constexpr Group kLine{1, 0x4, DD_POLYLINE_GC_STALE};
constexpr Group kInterior{4, 0x8, DD_FILLAREA_GC_STALE};
constexpr Group kEdge{5, 0x10, DD_EDGE_GC_STALE};

// A change bit can arrive in the low or the high half of t, and either counts: for kText, 0x2 and
// 0x20000.
bool Changed(CARD32 t, CARD32 bit) {
    return (t & (bit | bit << 16)) != 0;
}

// A set bit picks the attribute's own value, a clear one the bundle's. The bit numbers used below
// run from 0 for the marker type to 29 for the edge colour.
bool Asf(const ddPCAttr* p, int bit) {
    return (p->asfValues >> bit & 1) != 0;
}

template <typename T> const T& Pick(const ddPCAttr* p, int bit, const T& own, const T& bundle) {
    return Asf(p, bit) ? own : bundle;
}

// A colour from the attributes or the bundle, converted; a colour that
// cannot be converted leaves the resolved one as it was.
void ResolveColour(ddRenderer* r, const ddPCAttr* p, int bit, const ddColourSpecifier& own,
                   const ddColourSpecifier& bundle, ddColourSpecifier* out) {
    ddColourSpecifier converted;
    if (miConvertColor(r, Asf(p, bit) ? &own : &bundle, p->renderingColourModel, &converted) ==
        Success)
        *out = converted;
}

void ConvertInto(ddRenderer* r, const ddPCAttr* p, const ddColourSpecifier& c,
                 ddColourSpecifier* out) {
    ddColourSpecifier converted;
    if (miConvertColor(r, &c, p->renderingColourModel, &converted) == Success) *out = converted;
}

ddLUTResource* TableOf(const ddRenderer* r, CARD16 type) {
    return r->lookupTables[type - 1];
}

// A run of fields from first to last, both included.
struct Run {
    const CARD8* at;
    std::size_t size;
};
// Spans the bytes from one field to another, so it rests on the order in which the record declares
// them. An input placed outside its group's run would escape the memo's comparison, and a change
// to it alone would be missed.
template <typename S, typename F, typename L> Run RunOf(const S* s, F S::*first, L S::*last) {
    const auto* from = reinterpret_cast<const CARD8*>(&(s->*first));
    const auto* to = reinterpret_cast<const CARD8*>(&(s->*last)) + sizeof(L);
    return {from, static_cast<std::size_t>(to - from)};
}

// Each group's inputs (beside the tables) and results: runs of the
// attribute records, from the group's first field to its last.
Run MarkerIn(const ddPCAttr* p) {
    return RunOf(p, &ddPCAttr::markerType, &ddPCAttr::markerBundleIndex);
}
Run MarkerOut(const ddResolvedAttrs* r) {
    return RunOf(r, &ddResolvedAttrs::markerType, &ddResolvedAttrs::markerColour);
}
Run TextIn(const ddPCAttr* p) {
    return RunOf(p, &ddPCAttr::textFontIndex, &ddPCAttr::textBundleIndex);
}
Run TextOut(const ddResolvedAttrs* r) {
    return RunOf(r, &ddResolvedAttrs::textFontIndex, &ddResolvedAttrs::textColour);
}
Run LineIn(const ddPCAttr* p) {
    return RunOf(p, &ddPCAttr::lineType, &ddPCAttr::lineBundleIndex);
}
Run LineOut(const ddResolvedAttrs* r) {
    return RunOf(r, &ddResolvedAttrs::lineType, &ddResolvedAttrs::polylineInterp);
}
Run InteriorIn(const ddPCAttr* p) {
    return RunOf(p, &ddPCAttr::interiorStyle, &ddPCAttr::interiorBundleIndex);
}
Run InteriorOut(const ddResolvedAttrs* r) {
    return RunOf(r, &ddResolvedAttrs::interiorStyle, &ddResolvedAttrs::surfaceApproximation);
}
Run EdgeIn(const ddPCAttr* p) {
    return RunOf(p, &ddPCAttr::surfaceEdgeFlag, &ddPCAttr::edgeBundleIndex);
}
Run EdgeOut(const ddResolvedAttrs* r) {
    return RunOf(r, &ddResolvedAttrs::surfaceEdgeFlag, &ddResolvedAttrs::surfaceEdgeColour);
}

// Each group's results follow from its inputs alone, except that a colour
// that cannot be converted (or any colour while highlighted) stays as it
// was: so results worked out in full from these inputs are left the same by
// working them out again, and a group whose inputs and results both match
// its memo is skipped.
template <typename In, typename Out, typename Work>
void ResolveGroup(ddRenderer* renderer, ddContext* context, int which, const Group& g, bool full,
                  bool highlighted, In in, Out out, Work work) {
    const ddPCAttr* p = context->top->pcAttr;
    const ddResolvedAttrs* r = context->resolvedAttrs;
    ddMemoTables tables;
    // The key is compared with memcmp, so padding bytes must be zero too, which assigning the
    // fields would not ensure.
    std::memset(&tables, 0, sizeof tables);
    // The contents of the tables are not compared; the epoch and the three table pointers stand
    // for them.
    tables.epoch = LUTEpoch();
    tables.tables[0] = TableOf(renderer, g.tableType);
    tables.tables[1] = TableOf(renderer, PEXColourLUT);
    tables.tables[2] = TableOf(renderer, PEXColourApproxLUT);
    tables.asfValues = p->asfValues;
    tables.colourModel = p->renderingColourModel;
    tables.highlighted = highlighted;
    const Run key = in(p), now = out(r);
    if (!context->memos) {
        work();
        context->flags |= g.staleFlag;
        return;
    }
    ddMemo& memo = context->memos->groups[which];
    // The results are compared as well, for a match of the inputs alone would not show that
    // resolvedAttrs still holds what was worked out from them.
    if (memo.valid && std::memcmp(&memo.tables, &tables, sizeof tables) == 0 &&
        std::memcmp(memo.in, key.at, key.size) == 0 &&
        std::memcmp(memo.out, now.at, now.size) == 0) {
        // Skipping the work still marks the GC stale, so callers see the same flags either way.
        context->flags |= g.staleFlag;
        return;
    }
    work();
    context->flags |= g.staleFlag;
    // Only a full working-out is kept: a colour-only one leaves the rest.
    memo.valid = 0;
    if (!full || key.size > sizeof memo.in || now.size > sizeof memo.out) return;
    memo.tables = tables;
    std::memcpy(memo.in, key.at, key.size);
    std::memcpy(memo.out, out(r).at, now.size);
    memo.valid = 1;
}

} // namespace

// t tells which tables changed and a which renderer attributes did; the argument between them is
// ignored. A group is resolved in full when its own bit is set, while a change of the colour table
// alone redoes just its main colours.
int ValidateDDContextAttrs(ddRenderer* renderer, ddContext* context, CARD32 t, CARD32, CARD32 a) {
    DynamicDDContext* level = context->top;
    const ddPCAttr* p = level->pcAttr;
    ddResolvedAttrs* r = context->resolvedAttrs;
    const bool colourTable = Changed(t, 0x40);
    // While highlighted, the groups leave their main colours alone, so whatever colour was put
    // there stays.
    const bool highlighted = (level->filterFlags & DD_HIGHLIGHTED) != 0;
    // Bundle fields are overwritten as groups fetch them; lists not owned.
    // Copied at the first group that has work to do.
    ddPCAttr entry;
    bool entryMade = false;
    // entry is uninitialised until a group's work first asks for it, so its fields must be reached
    // through this call. When the memos of all groups match, the copy of the whole record is
    // saved.
    auto Entry = [&]() -> ddPCAttr& {
        if (!entryMade) entry = *p;
        entryMade = true;
        return entry;
    };

    if (Changed(t, kMarker.tablesBit) || colourTable) {
        const bool full = Changed(t, kMarker.tablesBit);
        ResolveGroup(renderer, context, DD_MEMO_MARKER, kMarker, full, highlighted, MarkerIn,
                     MarkerOut, [&] {
                         ddPCAttr& e = Entry();
                         miFetchBundle(TableOf(renderer, kMarker.tableType), kMarker.tableType,
                                       p->markerBundleIndex, &e);
                         if (!highlighted)
                             ResolveColour(renderer, p, 2, p->markerColour, e.markerColour,
                                           &r->markerColour);
                         // With ASF bit 1 set and bit 0 clear, the scale comes from the attributes
                         // and the type from the bundle entry that markerBundleIndex names.
                         if (full) {
                             r->markerType = Pick(p, 0, p->markerType, e.markerType);
                             r->markerScale = Pick(p, 1, p->markerScale, e.markerScale);
                         }
                     });
    }
    if (Changed(t, kText.tablesBit) || colourTable) {
        const bool full = Changed(t, kText.tablesBit);
        ResolveGroup(
            renderer, context, DD_MEMO_TEXT, kText, full, highlighted, TextIn, TextOut, [&] {
                ddPCAttr& e = Entry();
                miFetchBundle(TableOf(renderer, kText.tableType), kText.tableType,
                              p->textBundleIndex, &e);
                if (!highlighted)
                    ResolveColour(renderer, p, 7, p->textColour, e.textColour, &r->textColour);
                if (full) {
                    r->textFontIndex = Pick(p, 3, p->textFontIndex, e.textFontIndex);
                    r->textPrecision = Pick(p, 4, p->textPrecision, e.textPrecision);
                    r->charExpansion = Pick(p, 5, p->charExpansion, e.charExpansion);
                    r->charSpacing = Pick(p, 6, p->charSpacing, e.charSpacing);
                }
            });
    }
    if (Changed(t, kLine.tablesBit) || colourTable) {
        const bool full = Changed(t, kLine.tablesBit);
        ResolveGroup(
            renderer, context, DD_MEMO_LINE, kLine, full, highlighted, LineIn, LineOut, [&] {
                ddPCAttr& e = Entry();
                miFetchBundle(TableOf(renderer, kLine.tableType), kLine.tableType,
                              p->lineBundleIndex, &e);
                if (!highlighted)
                    ResolveColour(renderer, p, 10, p->lineColour, e.lineColour, &r->lineColour);
                if (full) {
                    r->lineType = Pick(p, 8, p->lineType, e.lineType);
                    r->lineWidth = Pick(p, 9, p->lineWidth, e.lineWidth);
                    r->curveApproximation =
                        Pick(p, 11, p->curveApproximation, e.curveApproximation);
                    r->polylineInterp = Pick(p, 12, p->polylineInterp, e.polylineInterp);
                }
            });
    }
    if (Changed(t, kInterior.tablesBit) || colourTable) {
        const bool full = Changed(t, kInterior.tablesBit);
        ResolveGroup(renderer, context, DD_MEMO_INTERIOR, kInterior, full, highlighted, InteriorIn,
                     InteriorOut, [&] {
                         ddPCAttr& e = Entry();
                         miFetchBundle(TableOf(renderer, kInterior.tableType), kInterior.tableType,
                                       p->interiorBundleIndex, &e);
                         if (!highlighted) {
                             ResolveColour(renderer, p, 15, p->surfaceColour, e.surfaceColour,
                                           &r->surfaceColour);
                             ResolveColour(renderer, p, 21, p->bfSurfaceColour, e.bfSurfaceColour,
                                           &r->bfSurfaceColour);
                         }
                         if (!full) return;
                         r->interiorStyle = Pick(p, 13, p->interiorStyle, e.interiorStyle);
                         const ddReflectionAttr& refl =
                             Pick(p, 18, p->reflectionAttributes, e.reflectionAttributes);
                         // The whole record is copied before its specular colour is converted in
                         // place, so one that cannot be converted stays here as given, unlike the
                         // surface colour, which keeps its former value.
                         r->reflectionAttributes = refl;
                         ConvertInto(renderer, p, refl.specularColour,
                                     &r->reflectionAttributes.specularColour);
                         r->reflectionModel = Pick(p, 17, p->reflectionModel, e.reflectionModel);
                         r->surfaceInterp = Pick(p, 16, p->surfaceInterp, e.surfaceInterp);
                         r->bfInteriorStyle = Pick(p, 19, p->bfInteriorStyle, e.bfInteriorStyle);
                         const ddReflectionAttr& bfRefl =
                             Pick(p, 24, p->bfReflectionAttributes, e.bfReflectionAttributes);
                         r->bfReflectionAttributes = bfRefl;
                         ConvertInto(renderer, p, bfRefl.specularColour,
                                     &r->bfReflectionAttributes.specularColour);
                         r->bfReflectionModel =
                             Pick(p, 23, p->bfReflectionModel, e.bfReflectionModel);
                         r->bfSurfaceInterp = Pick(p, 22, p->bfSurfaceInterp, e.bfSurfaceInterp);
                         r->surfaceApproximation =
                             Pick(p, 25, p->surfaceApproximation, e.surfaceApproximation);
                     });
    }
    if (Changed(t, kEdge.tablesBit) || colourTable) {
        const bool full = Changed(t, kEdge.tablesBit);
        ResolveGroup(
            renderer, context, DD_MEMO_EDGE, kEdge, full, highlighted, EdgeIn, EdgeOut, [&] {
                ddPCAttr& e = Entry();
                miFetchBundle(TableOf(renderer, kEdge.tableType), kEdge.tableType,
                              p->edgeBundleIndex, &e);
                if (!highlighted)
                    ResolveColour(renderer, p, 29, p->surfaceEdgeColour, e.surfaceEdgeColour,
                                  &r->surfaceEdgeColour);
                if (full) {
                    r->surfaceEdgeFlag = Pick(p, 26, p->surfaceEdgeFlag, e.surfaceEdgeFlag);
                    r->surfaceEdgeType = Pick(p, 27, p->surfaceEdgeType, e.surfaceEdgeType);
                    r->surfaceEdgeWidth = Pick(p, 28, p->surfaceEdgeWidth, e.surfaceEdgeWidth);
                }
            });
    }

    // Text geometry is never bundled.
    r->charHeight = p->charHeight;
    // The text geometry is copied without comparing, and DD_TEXT_GC_STALE is set below on each
    // call to match.
    r->charUpVector = p->charUpVector;
    r->textPath = p->textPath;
    r->textAlignment = p->textAlignment;
    r->atextHeight = p->atextHeight;
    r->atextUpVector = p->atextUpVector;
    r->atextPath = p->atextPath;
    r->atextAlignment = p->atextAlignment;
    r->atextStyle = p->atextStyle;
    context->flags |= DD_TEXT_GC_STALE;

    if (a & (PEXDynNpcSubvolume | PEXDynViewport))
        (void)miBldViewport_xform(renderer, renderer->drawable, context->npcToDc, context);
    if (Changed(t, PEXDynViewTable)) (void)miBldCC_xform(renderer, context);
    r->echoColour = renderer->echoColour;
    if (a & PEXDynEchoMode) {
        r->echoMode = renderer->echoMode;
        context->flags |= DD_GC_STALE;
    }
    // Testing the first GC is enough, since MakeGCs makes all of them or none. This is the one
    // step here whose failure the caller gets to know.
    if ((a & PEXDynClipList) && context->gcs[0] && renderer->drawable)
        return miSetContextClip(renderer, context);
    return Success;
}

} // namespace pexdd
