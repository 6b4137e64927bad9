#include "pex/device/ddcontext.h"

#include <cstring>

#include "base/xalloc.h"
#include "core/gc/gc.h"
#include "pex/device/ddrender.h"
#include "pex/device/ddstruct.h"
#include "pex/device/lutends.h"
#include "pex/device/matrix.h"
#include "pex/device/nameset.h"
#include "pex/device/viewxform.h"

namespace pexdd {

namespace {

// Levels a context may hold: the structure store's bound on the chain of
// structures a network may hold, so executing any network fits.
constexpr CARD32 kMaxContextLevels = kMaxNetworkDepth;

constexpr std::uint64_t kMaxBlock = 0x7fffffff;

void FreeLevel(DynamicDDContext* level) {
    if (!level) return;
    if (level->pcAttr) {
        FreePCAttrLists(level->pcAttr);
        Xfree(level->pcAttr);
    }
    Xfree(level);
}

void FreePointList(ddPointList* list) {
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
    return &context->pointLists[context->pointListCounter++ % DD_SCRATCH_RING];
}

ddFacetList* miNextFacetList(ddContext* context) {
    return &context->facetLists[context->facetListCounter++ % DD_SCRATCH_RING];
}

int miGrowPointSublists(ddPointList* list, std::uint64_t count) {
    if (count <= list->maxLists) return Success;
    const std::uint64_t bytes = count * sizeof(ddPointSubList);
    if (count > kMaxBlock / sizeof(ddPointSubList) || bytes > kMaxBlock) return BadAlloc;
    auto* grown = static_cast<ddPointSubList*>(Xrealloc(list->lists, bytes));
    if (!grown) return BadAlloc;
    std::memset(grown + list->maxLists, 0, (count - list->maxLists) * sizeof(ddPointSubList));
    list->lists = grown;
    list->maxLists = static_cast<CARD32>(count);
    return Success;
}

int miGrowSublistData(ddPointSubList* sublist, std::uint64_t bytes) {
    if (bytes <= sublist->maxData) return Success;
    if (bytes > kMaxBlock) return BadAlloc;
    auto* grown = static_cast<CARD8*>(
        Xrealloc(sublist->maxData ? sublist->points : nullptr, static_cast<unsigned long>(bytes)));
    if (!grown) return BadAlloc;
    sublist->points = grown;
    sublist->maxData = static_cast<CARD32>(bytes);
    return Success;
}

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
    if (size == 0) return count == 0 ? Success : BadAlloc;
    if (count > kMaxBlock / size) return BadAlloc;
    return miGrowFacetData(list, count * size);
}

// Life of a context.

int CreateDDContext(ddRenderer* renderer) {
    renderer->context = nullptr;
    auto* context = static_cast<ddContext*>(Xcalloc(sizeof(ddContext)));
    auto* level = static_cast<DynamicDDContext*>(Xcalloc(sizeof(DynamicDDContext)));
    auto* attrs = static_cast<ddPCAttr*>(Xcalloc(sizeof(ddPCAttr)));
    if (!context || !level || !attrs) {
        Xfree(context);
        Xfree(level);
        Xfree(attrs);
        return BadAlloc;
    }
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
    miComposeMatrices(level->mcToWc, attrs->globalTransform, attrs->localTransform);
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
        for (GC*& gc : context->gcs) {
            gc = CreateScratchGC(d->pScreen, d->depth);
            if (!gc) {
                DeleteDDContext(context);
                return BadAlloc;
            }
        }
    }
    context->searchStatus = 1;
    context->flags |= DD_DERIVED_STALE;
    renderer->context = context;
    return Success;
}

int DeleteDDContext(ddContext* context) {
    if (!context) return Success;
    Xfree(context->resolvedAttrs);
    for (ddPointList& list : context->pointLists)
        FreePointList(&list);
    FreePointList(&context->deviceList);
    for (ddFacetList& list : context->facetLists)
        if (list.maxData) Xfree(list.facets);
    puDeleteList(context->mcClipVolume);
    for (GC* gc : context->gcs)
        if (gc) FreeScratchGC(gc);
    while (DynamicDDContext* level = context->top) {
        context->top = level->next;
        FreeLevel(level);
    }
    Xfree(context);
    return Success;
}

int PushddContext(ddRenderer* renderer) {
    ddContext* context = renderer->context;
    if (!context || !context->top) return BadAlloc;
    if (context->depth >= kMaxContextLevels) return BadAlloc;
    DynamicDDContext* top = context->top;
    auto* level = static_cast<DynamicDDContext*>(Xalloc(sizeof(DynamicDDContext)));
    auto* attrs = static_cast<ddPCAttr*>(Xcalloc(sizeof(ddPCAttr)));
    if (!level || !attrs || CopyPCAttr(top->pcAttr, attrs) != Success) {
        Xfree(level);
        Xfree(attrs);
        return BadAlloc;
    }
    *level = *top;
    level->pcAttr = attrs;
    miComposeMatrices(attrs->globalTransform, top->pcAttr->globalTransform,
                      top->pcAttr->localTransform);
    miMatIdent(attrs->localTransform);
    level->next = top;
    context->top = level;
    context->depth++;
    return Success;
}

int PopddContext(ddRenderer* renderer) {
    ddContext* context = renderer->context;
    if (!context || !context->top || !context->top->next) return Success;
    DynamicDDContext* old = context->top;
    context->top = old->next;
    context->depth--;
    FreeLevel(old);
    context->flags |= DD_DERIVED_STALE;
    return Success;
}

// Clipping.

int miClipListRects(const puList* clipList, int drawableHeight, ::Rectangle** rects, int* count) {
    *rects = nullptr;
    *count = 0;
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
        const int w = in[i].xmax - in[i].xmin + 1, h = in[i].ymax - in[i].ymin + 1;
        out[i].x = static_cast<INT16>(x);
        out[i].y = static_cast<INT16>(y);
        out[i].width = static_cast<CARD16>(w < 0 ? 0 : w);
        out[i].height = static_cast<CARD16>(h < 0 ? 0 : h);
    }
    *rects = out;
    *count = static_cast<int>(n);
    return Success;
}

int miSetContextClip(ddRenderer* renderer, ddContext* context) {
    Drawable* d = renderer->drawable;
    ::Rectangle* rects;
    int n;
    // A viewport of the renderer's own bounds the clip too: the list is
    // cut to it, so a change of the list alone never drops the viewport.
    const bool ownViewport = !renderer->viewport.useDrawable;
    if ((ownViewport ? miViewportClipRects(renderer, d->height, &rects, &n)
                     : miClipListRects(renderer->clipList, d->height, &rects, &n)) != Success)
        return BadAlloc;
    bool changed = false;
    for (GC* gc : context->gcs) {
        if (!gc) continue;
        if (n > 0 || ownViewport) {
            if (SetClipRects(gc, 0, 0, n, rects, Unsorted) != Success) {
                Xfree(rects);
                return BadAlloc;
            }
            changed = true;
        } else if (gc->clientClipType != ClipNone) {
            // Unclipped GCs stay as they are: every structure's end comes here.
            const CARD32 none = None;
            (void)ChangeGC(gc, GCClipMask, &none);
            changed = true;
        }
    }
    Xfree(rects);
    if (changed)
        for (GC* gc : context->gcs)
            if (gc) ValidateGC(d, gc);
    return Success;
}

// Validation.

namespace {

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

bool Changed(CARD32 t, CARD32 bit) {
    return (t & (bit | bit << 16)) != 0;
}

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

} // namespace

int ValidateDDContextAttrs(ddRenderer* renderer, ddContext* context, CARD32 t, CARD32, CARD32 a) {
    DynamicDDContext* level = context->top;
    const ddPCAttr* p = level->pcAttr;
    ddResolvedAttrs* r = context->resolvedAttrs;
    const bool colourTable = Changed(t, 0x40);
    const bool highlighted = (level->filterFlags & DD_HIGHLIGHTED) != 0;
    ddPCAttr entry = *p; // bundle fields overwritten below; lists not owned

    if (Changed(t, kMarker.tablesBit) || colourTable) {
        miFetchBundle(TableOf(renderer, kMarker.tableType), kMarker.tableType, p->markerBundleIndex,
                      &entry);
        if (!highlighted)
            ResolveColour(renderer, p, 2, p->markerColour, entry.markerColour, &r->markerColour);
        if (Changed(t, kMarker.tablesBit)) {
            r->markerType = Pick(p, 0, p->markerType, entry.markerType);
            r->markerScale = Pick(p, 1, p->markerScale, entry.markerScale);
        }
        context->flags |= kMarker.staleFlag;
    }
    if (Changed(t, kText.tablesBit) || colourTable) {
        miFetchBundle(TableOf(renderer, kText.tableType), kText.tableType, p->textBundleIndex,
                      &entry);
        if (!highlighted)
            ResolveColour(renderer, p, 7, p->textColour, entry.textColour, &r->textColour);
        if (Changed(t, kText.tablesBit)) {
            r->textFontIndex = Pick(p, 3, p->textFontIndex, entry.textFontIndex);
            r->textPrecision = Pick(p, 4, p->textPrecision, entry.textPrecision);
            r->charExpansion = Pick(p, 5, p->charExpansion, entry.charExpansion);
            r->charSpacing = Pick(p, 6, p->charSpacing, entry.charSpacing);
        }
        context->flags |= kText.staleFlag;
    }
    if (Changed(t, kLine.tablesBit) || colourTable) {
        miFetchBundle(TableOf(renderer, kLine.tableType), kLine.tableType, p->lineBundleIndex,
                      &entry);
        if (!highlighted)
            ResolveColour(renderer, p, 10, p->lineColour, entry.lineColour, &r->lineColour);
        if (Changed(t, kLine.tablesBit)) {
            r->lineType = Pick(p, 8, p->lineType, entry.lineType);
            r->lineWidth = Pick(p, 9, p->lineWidth, entry.lineWidth);
            r->curveApproximation = Pick(p, 11, p->curveApproximation, entry.curveApproximation);
            r->polylineInterp = Pick(p, 12, p->polylineInterp, entry.polylineInterp);
        }
        context->flags |= kLine.staleFlag;
    }
    if (Changed(t, kInterior.tablesBit) || colourTable) {
        miFetchBundle(TableOf(renderer, kInterior.tableType), kInterior.tableType,
                      p->interiorBundleIndex, &entry);
        if (!highlighted) {
            ResolveColour(renderer, p, 15, p->surfaceColour, entry.surfaceColour,
                          &r->surfaceColour);
            ResolveColour(renderer, p, 21, p->bfSurfaceColour, entry.bfSurfaceColour,
                          &r->bfSurfaceColour);
        }
        if (Changed(t, kInterior.tablesBit)) {
            r->interiorStyle = Pick(p, 13, p->interiorStyle, entry.interiorStyle);
            const ddReflectionAttr& refl =
                Pick(p, 18, p->reflectionAttributes, entry.reflectionAttributes);
            r->reflectionAttributes = refl;
            ConvertInto(renderer, p, refl.specularColour, &r->reflectionAttributes.specularColour);
            r->reflectionModel = Pick(p, 17, p->reflectionModel, entry.reflectionModel);
            r->surfaceInterp = Pick(p, 16, p->surfaceInterp, entry.surfaceInterp);
            r->bfInteriorStyle = Pick(p, 19, p->bfInteriorStyle, entry.bfInteriorStyle);
            const ddReflectionAttr& bfRefl =
                Pick(p, 24, p->bfReflectionAttributes, entry.bfReflectionAttributes);
            r->bfReflectionAttributes = bfRefl;
            ConvertInto(renderer, p, bfRefl.specularColour,
                        &r->bfReflectionAttributes.specularColour);
            r->bfReflectionModel = Pick(p, 23, p->bfReflectionModel, entry.bfReflectionModel);
            r->bfSurfaceInterp = Pick(p, 22, p->bfSurfaceInterp, entry.bfSurfaceInterp);
            r->surfaceApproximation =
                Pick(p, 25, p->surfaceApproximation, entry.surfaceApproximation);
        }
        context->flags |= kInterior.staleFlag;
    }
    if (Changed(t, kEdge.tablesBit) || colourTable) {
        miFetchBundle(TableOf(renderer, kEdge.tableType), kEdge.tableType, p->edgeBundleIndex,
                      &entry);
        if (!highlighted)
            ResolveColour(renderer, p, 29, p->surfaceEdgeColour, entry.surfaceEdgeColour,
                          &r->surfaceEdgeColour);
        if (Changed(t, kEdge.tablesBit)) {
            r->surfaceEdgeFlag = Pick(p, 26, p->surfaceEdgeFlag, entry.surfaceEdgeFlag);
            r->surfaceEdgeType = Pick(p, 27, p->surfaceEdgeType, entry.surfaceEdgeType);
            r->surfaceEdgeWidth = Pick(p, 28, p->surfaceEdgeWidth, entry.surfaceEdgeWidth);
        }
        context->flags |= kEdge.staleFlag;
    }

    // Text geometry is never bundled.
    r->charHeight = p->charHeight;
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
    if ((a & PEXDynClipList) && context->gcs[0] && renderer->drawable)
        return miSetContextClip(renderer, context);
    return Success;
}

} // namespace pexdd
