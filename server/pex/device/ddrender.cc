/*
 * Drives immediate-mode rendering: it sets a renderer up, opens and closes rendering and search
 * brackets, and feeds raw commands or stored elements to the handlers in the renderer's execute
 * table. A begin call sets the mode, loads the pipeline attributes into the top context level,
 * derives filters and matrices, and sets the state last. The render calls do nothing outside a
 * bracket; inside one they first apply pending change bits through ValidateRenderer, then gather
 * polylines into runs that end before another kind of command executes. Searching shares these
 * loops by swapping the table and mode, while picking branches off to its own walkers.
 */
#include "pex/device/ddrender.h"

#include <cstring>
#include <utility>

#include "base/xalloc.h"
#include "core/gc/gc.h"
#include "pex/device/attrocs.h"
#include "pex/device/cellarray.h"
#include "pex/device/dderror.h"
#include "pex/device/ddlut.h"
#include "pex/device/ddpick.h"
#include "pex/device/drawprocs.h"
#include "pex/device/fillarea.h"
#include "pex/device/matrix.h"
#include "pex/device/meshes.h"
#include "pex/device/nameset.h"
#include "pex/device/nurbs.h"
#include "pex/device/pickprims.h"
#include "pex/device/polyline.h"
#include "pex/device/stroketext.h"
#include "pex/device/traverse.h"
#include "pex/device/tristrip.h"

namespace pexdd {

namespace {

// Every bit set, so whatever mask a validator tests, the change counts as made.
constexpr CARD32 kAllChanges = ~CARD32{0};

// Relies on the primitive types being numbered without a gap, both ends included.
bool IsPrimitive(INT16 type) {
    return type >= OcMarker && type <= OcGdp2D;
}

int OutputCommandError() {
    return PexErrorBase + PEXOutputCommandError;
}

// Null stands for no set, whether the handle or its data is absent; callers must test for it.
const ddNameMask* MaskOf(const DeviceHandle* handle) {
    if (!handle || !handle->deviceData) return nullptr;
    return reinterpret_cast<const ddNameMask*>(NameSetOf(handle)->names);
}

// An absent set meets nothing, so as an inclusion it admits no name set and as an exclusion it
// bars none.
bool Meets(const ddNameMask& n, const DeviceHandle* set) {
    const ddNameMask* m = MaskOf(set);
    return m && MasksMeet(n, *m);
}

// The innermost open structure's entry, or null at the outer level, where init_pipeline has
// emptied the path and no BeginStructure has added to it.
ddElementRef* LastPathEntry(ddRenderer* r) {
    if (!r->currentPath || r->currentPath->numObj == 0) return nullptr;
    return static_cast<ddElementRef*>(r->currentPath->pList) + (r->currentPath->numObj - 1);
}

// An entry's offset is the running count of elements met in that structure. Outside any structure
// there is no entry and the count is dropped.
void CountElements(ddRenderer* r, CARD32 n) {
    if (ddElementRef* last = LastPathEntry(r)) last->offset += n;
}

void CountElement(ddRenderer* r) {
    CountElements(r, 1);
}

// Invisibility wins over all else. Detectability matters only when picking or searching, so in
// drawing mode an element lacking DD_DETECTABLE is still drawn. Must be called again whenever
// filterFlags changes.
void SetDrawFlag(ddRenderer* r, DynamicDDContext* level) {
    const INT16 f = level->filterFlags;
    level->drawFlag = 1;
    if (f & DD_INVISIBLE) level->drawFlag = 0;
    if (r->mode != MI_REND_DRAWING && !(f & DD_DETECTABLE)) level->drawFlag = 0;
}

// What a loop has gathered is drawn however it leaves, an error's return
// included, as it would have been drawn element by element.
struct RunEnder {
    ddRenderer* r;
    // A destructor cannot return an error, so this one drops it. The loops' normal exits therefore
    // end the run themselves and return that result; this call then follows on an already ended
    // run.
    ~RunEnder() { (void)miEndPolylineRun(r); }
};

// A search also counts as in a bracket, since BeginSearching sets the state to PEXRendering.
bool InBracket(const ddRenderer* r) {
    return r->state == PEXRendering || r->state == PEXPicking;
}

} // namespace

// The order polyline, fill area, text, marker, triangle strip is fixed by ddPrimitiveTable and
// must match the pick table below.
ddPrimitiveTable RenderPrimitiveTable = {miRenderPolyLineProc, miRenderFillAreaProc,
                                         miRenderTextProc, miRenderMarkerProc,
                                         miRenderTriStripProc};
// BeginSearching puts this table in the context too, so a search tests primitives with the pick
// procedures.
ddPrimitiveTable PickPrimitiveTable = {miPick1PolyLine, miPick1FillArea, miPick1Text, miPick1Marker,
                                       miPick1TriStrip};

// Record set-up and teardown.

int miInitRendererDefaults(ddRenderer* r) {
    // Wipes the whole record without looking at it: lists or a context it already held would be
    // lost, so a used record needs miFreeRendererParts first.
    std::memset(r, 0, sizeof *r);
    r->currentPath = puCreateList(PU_ELEMENT_REFS);
    r->clipList = puCreateList(PU_DEVICE_RECTS);
    r->pickStartPath = puCreateList(PU_PICK_PATH);
    r->pickHits = puCreateList(PU_PICK_HITS);
    r->pickPath = puCreateList(PU_PICK_PATH);
    r->immediateStructures = puCreateList(PU_PICK_PATH);
    // The six lists are tested together, after all were attempted, so one failure releases
    // whichever of the others were made.
    if (!r->currentPath || !r->clipList || !r->pickStartPath || !r->pickHits || !r->pickPath ||
        !r->immediateStructures) {
        miFreeRendererParts(r);
        return BadAlloc;
    }
    r->state = PEXIdle;
    r->hlhsrMode = 1;
    // The unit cube: the lower corner's x, y, z, then the upper corner's.
    const float sub[6] = {0, 0, 0, 1, 1, 1};
    std::memcpy(r->npcSubvolume, sub, sizeof sub);
    r->viewport.minZ = 0.0f;
    r->viewport.maxZ = 1.0f;
    r->viewport.useDrawable = 1;
    r->backgroundColour.colourType = PEXIndexedColour;
    r->clearImage = 0;
    r->clearZ = 1;
    r->echoColour.colourType = PEXIndexedColour;
    r->isResource = 1;
    return Success;
}

// Leaves the bound resources alone: the pipeline context, lookup tables, name sets and drawable
// are not owned here.
void miFreeRendererParts(ddRenderer* r) {
    DeleteDDContext(r->context);
    r->context = nullptr;
    // Walks the addresses of the pointers rather than their values, so that each can be set to
    // null once its list is gone.
    for (puList** l : {&r->currentPath, &r->clipList, &r->pickStartPath, &r->pickHits, &r->pickPath,
                       &r->immediateStructures}) {
        puDeleteList(*l);
        *l = nullptr;
    }
}

int InitRenderer(ddRenderer* r) {
    // With no dynamics bits set, no change is held back during rendering: ValidateRenderer masks
    // out nothing.
    r->tablesDynamics = r->nameSetsDynamics = r->attributesDynamics = 0;
    // Must come before the validation below, which returns Success at once when there is no
    // context.
    if (int err = CreateDDContext(r)) return err;
    r->mode = MI_REND_DRAWING;
    r->executeTable = InitExecuteOCTable;
    r->tablesChanged = r->nameSetsChanged = r->attributesChanged = kAllChanges;
    return ValidateRenderer(r);
}

// A set bit marks a kind of change that waits while rendering is under way and is applied at the
// first validation outside it.
int InquireRendererDynamics(ddRenderer* r, CARD32* tables, CARD32* namesets, CARD32* attrs) {
    *tables = r->tablesDynamics;
    *namesets = r->nameSetsDynamics;
    *attrs = r->attributesDynamics;
    return Success;
}

// Filters.

void mi_set_filters(ddRenderer* r, ddContext* context) {
    // Rebuilds filterFlags from nothing, from the level's name set and the renderer's mode. Both
    // must be up to date before the call, and SetDrawFlag must follow it for the result to affect
    // drawing.
    DynamicDDContext* level = context->top;
    const ddNameMask& n = level->currentNameSet;
    level->filterFlags = 0;
    if (r->mode == MI_REND_SEARCHING) {
        // Two empty masks let everything through. Otherwise the name set must meet the inclusion
        // and miss the exclusion.
        const bool normal = (MaskEmpty(context->searchNormalInclusion) &&
                             MaskEmpty(context->searchNormalExclusion)) ||
                            (MasksMeet(n, context->searchNormalInclusion) &&
                             !MasksMeet(n, context->searchNormalExclusion));
        // The inverted pair works the other way round: what passes it is refused. Two empty masks
        // here refuse nothing.
        const bool invertedFails = (!MaskEmpty(context->searchInvertedInclusion) ||
                                    !MaskEmpty(context->searchInvertedExclusion)) &&
                                   MasksMeet(n, context->searchInvertedInclusion) &&
                                   !MasksMeet(n, context->searchInvertedExclusion);
        if (normal && !invertedFails) level->filterFlags |= DD_DETECTABLE;
    }
    // An element with no names is never highlighted or invisible, and cannot be picked. The search
    // result above is kept, as is normal drawing, which does not need DD_DETECTABLE.
    if (MaskEmpty(n)) return;
    // The inclusion set must exist and be met; a missing exclusion set excludes nothing.
    auto passes = [&](int incl, int excl) {
        return r->nameSets[incl] && Meets(n, r->nameSets[incl]) &&
               (!r->nameSets[excl] || !Meets(n, r->nameSets[excl]));
    };
    if (passes(DD_HIGH_INCL_NS, DD_HIGH_EXCL_NS)) level->filterFlags |= DD_HIGHLIGHTED;
    if (passes(DD_INVIS_INCL_NS, DD_INVIS_EXCL_NS)) level->filterFlags |= DD_INVISIBLE;
    // Picking reads the masks held in the context, not the renderer's own name sets.
    if (r->mode == MI_REND_PICKING) {
        if (MasksMeet(n, context->pickInclusion) && !MasksMeet(n, context->pickExclusion))
            level->filterFlags |= DD_DETECTABLE;
    } else if (r->mode == MI_REND_DRAWING) {
        level->filterFlags |= DD_DETECTABLE;
    }
}

int ValidateFilters(ddRenderer* r, ddContext* context, CARD32 changes) {
    // The low two bits are the highlight and invisibility filter changes; kAllChanges passes as
    // well.
    if (!(changes & 0x30003)) return Success;
    DynamicDDContext* level = context->top;
    // Read before mi_set_filters clears the flags, since only a crossing into or out of
    // highlighting needs the colours touched.
    const bool was = (level->filterFlags & DD_HIGHLIGHTED) != 0;
    mi_set_filters(r, context);
    const bool now = (level->filterFlags & DD_HIGHLIGHTED) != 0;
    int err = Success;
    // Highlighting overwrites the five resolved colours in place, so the GCs made from the old
    // ones have to be marked stale.
    if (now && !was) {
        ddResolvedAttrs* a = context->resolvedAttrs;
        a->markerColour = a->textColour = a->lineColour = a->surfaceColour = a->surfaceEdgeColour =
            context->highlightColour;
        context->flags |= DD_GC_STALE;
    } else if (was && !now) {
        // The overwritten colours are got back by resolving again. 0x1f is 0x1 + 0x2 + 0x4 + 0x8 +
        // 0x10, the marker, text, line, interior and edge bundle bits, one for each colour
        // replaced.
        err = ValidateDDContextAttrs(r, context, 0x1f, 0, 0);
    }
    SetDrawFlag(r, level);
    return err;
}

int ValidateRenderer(ddRenderer* r) {
    ddContext* context = r->context;
    if (!context) return Success;
    // Taken before the filters run, because ValidateFilters copies highlightColour into the
    // resolved attributes.
    if (r->tablesChanged & PEXDynColourTable) {
        inq_last_colour_entry(r->lookupTables[PEXColourLUT - 1], &context->highlightColour);
    }
    int err = Success;
    if (r->state == PEXRendering) {
        // Only changes without a dynamics bit go through during rendering. With tablesChanged 0x60
        // and tablesDynamics 0x40, t is 0x20; that bit is then cleared and 0x40 stays pending.
        const CARD32 t = r->tablesChanged & ~r->tablesDynamics;
        const CARD32 n = r->nameSetsChanged & ~r->nameSetsDynamics;
        const CARD32 a = r->attributesChanged & ~r->attributesDynamics;
        int e1 = ValidateFilters(r, context, n);
        err = ValidateDDContextAttrs(r, context, t, n, a);
        // Both validations run whatever the first returns; if both fail, the attribute error is
        // the one reported.
        if (err == Success) err = e1;
        r->tablesChanged &= ~t;
        r->nameSetsChanged &= ~n;
        r->attributesChanged &= ~a;
    } else {
        // Outside rendering, picking included, everything pending is applied and nothing is held
        // over.
        err = ValidateDDContextAttrs(r, context, r->tablesChanged, r->nameSetsChanged,
                                     r->attributesChanged);
        int e2 = ValidateFilters(r, context, r->nameSetsChanged);
        if (err == Success) err = e2;
        r->tablesChanged = r->nameSetsChanged = r->attributesChanged = 0;
    }
    return err;
}

// Gives a new bracket its starting state. The caller sets r->mode first, because the filters
// depend on it, and sets r->state afterwards, so that the validation here applies every change and
// defers none.
int init_pipeline(ddRenderer* r) {
    ddContext* context = r->context;
    if (!context) return BadAlloc;
    // Drops entries left by a bracket that ended with structures still open.
    r->currentPath->numObj = 0;
    DynamicDDContext* level = context->top;
    const ddPCAttr* source = r->pipelineContext && r->pipelineContext->deviceData
                                 ? static_cast<const ddPCAttr*>(r->pipelineContext->deviceData)
                                 : DefaultPCAttr();
    if (!source || CopyPCAttr(source, level->pcAttr) != Success) return BadAlloc;
    // Cleared first, because the copied attributes may name no set, and names from earlier use
    // would then remain.
    std::memset(&level->currentNameSet, 0, sizeof level->currentNameSet);
    if (const ddNameMask* m = MaskOf(level->pcAttr->nameSet)) level->currentNameSet = *m;
    mi_set_filters(r, context);
    SetDrawFlag(r, level);
    // The attributes were just replaced wholesale, so nothing resolved from the old ones may be
    // kept.
    r->tablesChanged = r->nameSetsChanged = r->attributesChanged = kAllChanges;
    int err = ValidateRenderer(r);
    miComposeMatrices(level->mcToWc, level->pcAttr->globalTransform, level->pcAttr->localTransform);
    return err;
}

// Brackets.

int SetRendererDrawable(ddRenderer* r, Drawable* drawable) {
    r->drawable = drawable;
    // Nothing to match when unbinding, or before InitRenderer has made a context.
    if (!drawable || !r->context) return Success;
    const int err = miMatchContextGCs(r, r->context);
    // Unbinds on failure, so the renderer never keeps a drawable its GCs do not fit.
    if (err != Success) r->drawable = nullptr;
    return err;
}

int BeginRendering(ddRenderer* r, Drawable* drawable) {
    if (int err = SetRendererDrawable(r, drawable)) return err;
    // Set before init_pipeline, whose filters and draw flag depend on the mode.
    r->mode = MI_REND_DRAWING;
    if (int err = init_pipeline(r)) return err;
    ddContext* context = r->context;
    (void)miBldViewport_xform(r, drawable, context->npcToDc, context);
    (void)miBldCC_xform(r, context);
    if (r->clearImage && drawable) {
        // The pipeline context is read directly for its colour approximation index; with none
        // bound, index 0 is used.
        const ddPCAttr* pc = r->pipelineContext && r->pipelineContext->deviceData
                                 ? static_cast<const ddPCAttr*>(r->pipelineContext->deviceData)
                                 : nullptr;
        CARD32 pixel = 0;
        (void)miColourtoIndex(r, pc ? pc->colourApproxIndex : 0, &r->backgroundColour, &pixel);
        GC* gc = GetScratchGC(drawable->depth, drawable->pScreen);
        if (!gc) return BadAlloc;
        (void)ChangeGC(gc, GCForeground, &pixel);
        ::Rectangle* rects;
        int n;
        if (miClipListRects(r->clipList, drawable->height, &rects, &n) != Success) {
            FreeScratchGC(gc);
            return BadAlloc;
        }
        // An empty clip list sets no clip, so the whole drawable is cleared.
        if (n > 0 && SetClipRects(gc, 0, 0, n, rects, Unsorted) != Success) {
            Xfree(rects);
            FreeScratchGC(gc);
            return BadAlloc;
        }
        Xfree(rects);
        // Needed after the foreground and clip changes and before the GC's ops are used:
        // validation fits the GC to this drawable and may replace the ops.
        ValidateGC(drawable, gc);
        ::Rectangle all = {0, 0, drawable->width, drawable->height};
        gc->ops->PolyFillRect(drawable, gc, 1, &all);
        // Scratch GCs are pooled and used again, so the clip is taken off before this one goes
        // back.
        const CARD32 none = None;
        (void)ChangeGC(gc, GCClipMask, &none);
        FreeScratchGC(gc);
    }
    // Set last: an early error return leaves the state as it was and opens no bracket.
    r->state = PEXRendering;
    return Success;
}

// Changes the state alone. Render calls made after this return Success and draw nothing.
int EndRendering(ddRenderer* r) {
    r->state = PEXIdle;
    return Success;
}

// Opens a nested level: attributes set inside it live in the pushed context and go when
// EndStructure pops it.
int BeginStructure(ddRenderer* r, XID id) {
    if (!InBracket(r)) return Success;
    if (int err = PushddContext(r)) return err;
    // Counted in the parent before the new entry goes on the path. After three commands in the
    // parent, its offset becomes 4 and the new entry starts at 0.
    CountElement(r);
    const ddElementRef entry{StructureRef::ById(id), 0};
    if (puAddToList(&entry, 1, r->currentPath) != Success) return BadAlloc;
    if (r->state == PEXPicking && r->pickWay == PEXPickWayBracket) return miPickBeginStructure(r);
    return Success;
}

int EndStructure(ddRenderer* r) {
    if (!InBracket(r)) return Success;
    ddContext* context = r->context;
    // The bottom level belongs to the bracket itself, so an EndStructure without a matching begin
    // is ignored.
    if (!context || !context->top || !context->top->next) return Success;
    PopddContext(r);
    // The popped level brings back older attributes, and what was resolved for the inner one no
    // longer holds.
    r->tablesChanged = r->nameSetsChanged = r->attributesChanged = kAllChanges;
    int err = ValidateRenderer(r);
    // Done even when validation failed, so that path and context stack shrink together.
    if (r->currentPath->numObj > 0) r->currentPath->numObj--;
    if (r->state == PEXPicking && r->pickWay == PEXPickWayBracket) miPickEndStructure(r);
    return err;
}

int RenderOCs(ddRenderer* r, CARD32 count, const CARD8* commands, std::size_t bytes) {
    // Tested here as well, so the work of commands that would be ignored is not counted.
    if (!InBracket(r)) return Success;
    return RenderOCs(r, count, commands, bytes, CheckCommandsWork(count, commands, bytes));
}

int RenderOCs(ddRenderer* r, CARD32 count, const CARD8* commands, std::size_t bytes, int work) {
    if (!InBracket(r)) return Success;
    // Refuses overlong work before any state is touched or anything drawn.
    if (work != Success) return work;
    if (int err = ValidateRenderer(r)) return err;
    if (r->state == PEXPicking) return miPickOCs(r, count, commands, bytes);
    const RunEnder ender{r};
    std::size_t at = 0;
    for (CARD32 i = 0; i < count; i++) {
        // The type and length fields take four bytes. The subtraction cannot wrap, as at only
        // advances by sizes already checked against what is left.
        if (bytes - at < 4) return OutputCommandError();
        const CARD8* oc = commands + at;
        INT16 type;
        CARD16 length;
        // Copied out rather than read through a cast pointer, which would assume alignment and
        // type of a plain byte buffer.
        std::memcpy(&type, oc, 2);
        std::memcpy(&length, oc + 2, 2);
        // The length is in four-byte words and includes the header: a length of 5 spans 20 bytes.
        const std::size_t size = std::size_t{length} * 4;
        if (length == 0 || size > bytes - at) return OutputCommandError();
        at += size;
        // Negative types are counted as elements but not run from this loop, whereas Execute hands
        // them to table slot 0.
        if (type < 0) {
            CountElement(r);
            continue;
        }
        // Keeps the table index in range; slot 0 is not reachable by a command of type 0.
        if (type == 0 || type >= OC_TABLE_SLOTS) return OutputCommandError();
        // Tested before parsing, so a suppressed primitive costs no more than its header.
        if (IsPrimitive(type) && !r->context->top->drawFlag) continue;
        if (miJoinsPolylineRun(r, type)) {
            // A polyline set joins in its parsed form, the other joining types straight from their
            // bytes.
            if (type == OcPolylineSet) {
                ddElement* element = nullptr;
                if (ParseOutputCommand(oc, size, &element) != Success || !element)
                    return OutputCommandError();
                CountElement(r);
                // The result is held until the element is destroyed, so neither outcome leaks it.
                const int err = miAddElementToPolylineRun(r, element);
                DestroyOutputCommand(element);
                if (err != Success) return err;
                continue;
            }
            if (size < 4 || miAddCommandToPolylineRun(r, type, oc, size) != Success)
                return OutputCommandError();
            std::size_t used = 0;
            // Takes following commands of the same type in one go. With count 10 and i 2, up to 7
            // may join; if 4 do, i becomes 6, the loop steps to 7, and 5 elements are counted.
            const CARD32 more =
                miAddPolylineCommands(r, type, commands + at, bytes - at, count - i - 1, &used);
            at += used;
            i += more;
            CountElements(r, 1 + more);
            continue;
        }
        // Gathered lines must be drawn before this command, or they would appear over later output
        // or be drawn with attributes set after them.
        if (int err = miEndPolylineRun(r)) return err;
        if (type == OcFillArea || type == OcFillArea2D || type == OcTriangleStrip) {
            // This command and those of its type after it, together.
            const std::size_t start = at - size;
            std::size_t used = 0;
            CARD32 done = 0;
            const int st =
                type == OcTriangleStrip
                    ? miTriangleStripCommands(r, oc, bytes - start, count - i, &used, &done)
                    : miFillAreaCommands(r, type, oc, bytes - start, count - i, &used, &done);
            // A result of 1 means the batch was not taken, and the command goes through the
            // ordinary parse and execute below.
            if (st != 1) {
                // What was completed is counted even when the batch then fails.
                CountElements(r, done);
                if (st != Success) return st;
                // used is measured from this command's own start, so at is set afresh, not added
                // to. The loop adds one itself: with i 2 and done 3, i becomes 4 and then 5.
                at = start + used;
                i += done - 1;
                continue;
            }
        }
        ddElement* element = nullptr;
        if (ParseOutputCommand(oc, size, &element) != Success || !element)
            return OutputCommandError();
        // Counted before the handler runs, so the path offset already includes this command while
        // it executes.
        CountElement(r);
        const int err = r->executeTable[type](r, element);
        DestroyOutputCommand(element);
        if (err != Success) return err;
    }
    return miEndPolylineRun(r);
}

int convertoffset(const ddStructure* s, const ddElementPos& position, CARD32* offset) {
    // Summed in 64 bits, so a negative offset or a large element count cannot wrap before the
    // clamping. Current 3 with offset -5 gives -2, hence 0; the end of 10 elements with offset 4
    // gives 14, hence 10.
    std::int64_t at = position.offset;
    switch (position.whence) {
    case 0:
        break;
    case 1:
        at += s->currentOffset;
        break;
    case 2:
        at += s->numElements;
        break;
    default:
        return BadValue;
    }
    if (at < 0) at = 0;
    if (at > s->numElements) at = s->numElements;
    *offset = static_cast<CARD32>(at);
    return Success;
}

namespace {

// Runs one stored element through the execute table; *joined is its type
// when it joined the polyline run, else 0.
int Execute(ddRenderer* r, ddElement* e, INT16* joined) {
    const INT16 type = e->elementType;
    *joined = 0;
    // All negative types share slot 0 of the table.
    if (type < 0) return r->executeTable[0](r, e);
    if (type == 0 || type >= OC_TABLE_SLOTS) return OutputCommandError();
    // Leaves *joined at 0, so the caller keeps coming back here, where the draw flag is tested.
    if (IsPrimitive(type) && !r->context->top->drawFlag) return Success;
    if (miJoinsPolylineRun(r, type)) {
        *joined = type;
        return miAddElementToPolylineRun(r, e);
    }
    // As in RenderOCs, the run is drawn first to keep the elements' order.
    if (int err = miEndPolylineRun(r)) return err;
    return r->executeTable[type](r, e);
}

} // namespace

int RenderElements(ddRenderer* r, DeviceHandle* structure, const ddElementRange& range) {
    if (!InBracket(r)) return Success;
    ddStructure* s = StructOf(structure);
    CARD32 first, last;
    if (int err = convertoffset(s, range.first, &first)) return err;
    if (int err = convertoffset(s, range.last, &last)) return err;
    // A range may be given in either direction; elements still run from low to high.
    if (first > last) std::swap(first, last);
    // Offset 0 is the leading sentinel, which holds no command: 0 to 0 renders nothing, and 0 to 5
    // becomes 1 to 5.
    if (last == 0) return Success;
    if (first == 0) first = 1;
    // Comes before validation and the walk, so a refused range draws nothing.
    if (int err = CheckElementsWork(structure, first, last)) return err;
    if (int err = ValidateRenderer(r)) return err;
    if (r->state == PEXPicking) return miPickElements(r, structure, first, last);
    const RunEnder ender{r};
    ddElement* e = ElementAt(s, first);
    // An element of the type the last one joined the run with joins too:
    // only other elements change what joining rests on.
    INT16 joined = 0;
    for (CARD32 k = first; k <= last && e && e != s->lastSentinel; k++, e = e->next) {
        if (joined && e->elementType == joined) {
            ddElement* added = nullptr;
            // added comes back as the last element taken, since the loop then steps past it. With
            // k 4 and last 10, up to 7 may join; if 3 do, k becomes 6 and then 7.
            if (const CARD32 n =
                    miAddPolylineElements(r, e, s->lastSentinel, last - k + 1, &added)) {
                k += n - 1;
                e = added;
                continue;
            }
            // Reached when the bulk call took none; this element joins alone and joined stays as
            // it is.
            if (int err = miAddElementToPolylineRun(r, e)) return err;
            continue;
        }
        if (int err = Execute(r, e, &joined)) return err;
    }
    return miEndPolylineRun(r);
}

// Replays attribute elements to build the state a path position would have. References apply in
// list order onto the current level, without pushing one, and an error leaves the earlier ones
// applied.
int AccumulateState(ddRenderer* r, const puList* references) {
    if (!InBracket(r)) return Success;
    if (int err = ValidateRenderer(r)) return err;
    const auto* refs = static_cast<const ddElementRef*>(references->pList);
    for (CARD32 i = 0; i < references->numObj; i++) {
        const ddElementRef& ref = refs[i];
        // Checked as the loop gets there, so references before a bad one have already taken
        // effect.
        if (ref.structure.kind != StructureRef::Kind::Handle || !ref.structure.handle)
            return PexErrorBase + PEXStructureError;
        ddStructure* s = StructOf(ref.structure.handle);
        ddElement* e = s->zeroElement->next;
        // Inclusive of the element at the offset itself; offset 0 replays nothing.
        for (CARD32 k = 1; k <= ref.offset && e && e != s->lastSentinel; k++, e = e->next) {
            // Stops short of 75 and 76, ExecuteStructure and labels, so the replay never descends
            // into another structure.
            if (e->elementType < 1 || e->elementType > 74) continue;
            if (int err = r->executeTable[e->elementType](r, e)) return err;
        }
    }
    return Success;
}

// Searching.

int BeginSearching(ddRenderer* r, const ddSearchSetup& s) {
    ddContext* context = r->context;
    if (!context) return BadAlloc;
    context->searchStatus = 1;
    std::memcpy(context->searchPosition, s.position, sizeof context->searchPosition);
    context->searchDistance = s.distance;
    context->searchModelClip = s.modelClip;
    // Cleared first because the sets are ORed in below, and masks from an earlier search would add
    // to them.
    for (ddNameMask* m : {&context->searchNormalInclusion, &context->searchNormalExclusion,
                          &context->searchInvertedInclusion, &context->searchInvertedExclusion})
        std::memset(m, 0, sizeof *m);
    auto orInto = [](ddNameMask& into, const DeviceHandle* set) {
        if (const ddNameMask* m = MaskOf(set))
            for (int w = 0; w < 8; w++)
                into.bits[w] |= m->bits[w];
    };
    // numNormal counts pairs, with the inclusion at even places and the exclusion at odd ones: 2
    // pairs give i from 0 to 3, where 0 and 2 include, 1 and 3 exclude. The pairs merge into one,
    // so a name excluded by any of them is excluded for all. 64 bits keep the doubling from
    // wrapping.
    for (std::uint64_t i = 0; i < 2 * std::uint64_t{s.numNormal}; i++)
        orInto(i % 2 ? context->searchNormalExclusion : context->searchNormalInclusion,
               s.normal[i]);
    for (std::uint64_t i = 0; i < 2 * std::uint64_t{s.numInverted}; i++)
        orInto(i % 2 ? context->searchInvertedExclusion : context->searchInvertedInclusion,
               s.inverted[i]);
    // Table, mode and masks are in place before init_pipeline, whose filters read the mode and
    // masks.
    r->executeTable = SearchExecuteOCTable;
    context->primitives = PickPrimitiveTable;
    r->mode = MI_REND_SEARCHING;
    if (int err = init_pipeline(r)) return err;
    DynamicDDContext* level = context->top;
    // A search has no drawable, so the stages past world coordinates become identities. mcToWc is
    // left as init_pipeline composed it.
    miMatIdent(context->npcToDc);
    for (auto* m : {level->wcToNpc, level->mcToNpc, level->wcToCc, level->ccToDc, level->mcToCc,
                    level->mcToDc, level->npcToCc})
        miMatIdent(m);
    // Marks what was derived from the replaced matrices as out of date.
    context->flags |= DD_DERIVED_STALE;
    r->state = PEXRendering;
    return Success;
}

// Puts the drawing table back as well as the mode: BeginRendering sets only the mode, and would
// otherwise run the search handlers.
int EndSearching(ddRenderer* r) {
    r->state = PEXIdle;
    r->mode = MI_REND_DRAWING;
    r->executeTable = InitExecuteOCTable;
    return Success;
}

// The status lives in the context, so it can still be read after EndSearching, until the next
// search resets it to 1. Without a context it reads 0.
int InquireSearchStatus(ddRenderer* r, INT16* status) {
    *status = r->context ? r->context->searchStatus : 0;
    return Success;
}

} // namespace pexdd
