// The photoflo graph: the parser table, making and editing a graph from an
// element list, ordering it sources first, preparing and freeing it.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/dispatch/client.h"
#include "core/swap/swap.h"
#include "xie/elements/arith.h"
#include "xie/elements/band.h"
#include "xie/elements/bandext.h"
#include "xie/elements/blend.h"
#include "xie/elements/clientdata.h"
#include "xie/elements/colorconv.h"
#include "xie/elements/compare.h"
#include "xie/elements/constrain.h"
#include "xie/elements/convindex.h"
#include "xie/elements/convolve.h"
#include "xie/elements/dither.h"
#include "xie/elements/drawable.h"
#include "xie/elements/geometry.h"
#include "xie/elements/logical.h"
#include "xie/elements/lutroi.h"
#include "xie/elements/matchhist.h"
#include "xie/elements/pasteup.h"
#include "xie/elements/point.h"
#include "xie/engines/clientdata.h"
#include "xie/runtime/flo.h"
#include "xie/runtime/xieerrors.h"
#include "xie/runtime/xiemalloc.h"

ElementParser MakeTable[xieNumElementTypes] = {ElementNotImplemented,
                                               MakeICLUT,
                                               MakeICPhoto,
                                               MakeICROI,
                                               MakeIDraw,
                                               MakeIDrawP,
                                               MakeILUT,
                                               MakeIPhoto,
                                               MakeIROI,
                                               MakeArith,
                                               MakeBandCom,
                                               MakeBandExt,
                                               MakeBandSel,
                                               MakeBlend,
                                               MakeCompare,
                                               MakeConstrain,
                                               MakeConvertFromIndex,
                                               MakeConvertFromRGB,
                                               MakeConvertToIndex,
                                               MakeConvertToRGB,
                                               MakeConvolve,
                                               MakeDither,
                                               MakeGeometry,
                                               MakeLogic,
                                               MakeMatchHistogram,
                                               MakeMath,
                                               MakePasteUp,
                                               MakePoint,
                                               MakeUnconstrain,
                                               MakeECHistogram,
                                               MakeECLUT,
                                               MakeECPhoto,
                                               MakeECROI,
                                               MakeEDraw,
                                               MakeEDrawPlane,
                                               MakeELUT,
                                               MakeEPhoto,
                                               MakeEROI};

namespace {

constexpr int xieMaxElementType = xieNumElementTypes - 1;

// Reads the next element header of the list at *at (swapped by dispatch
// for a client of the other order); false when it or its body would pass
// the end, or its length is 0.
bool NextElement(CARD8* list, std::size_t bytes, std::size_t at, xieTypElement** pe) {
    if (bytes - at < sizeof(xieTypElement)) return false;
    CARD8* head = list + at;
    CARD16 length = LoadAt<CARD16>(head + 2);
    if (length == 0 || std::size_t{length} * 4 > bytes - at) return false;
    *pe = reinterpret_cast<xieTypElement*>(head);
    return true;
}

// A parser that gives null must have said why; one that did not ran out
// of memory.
PEDef* Parse(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    PEDef* ped = MakeTable[pe->elemType](flo, tag, pe);
    if (!ped && !FloErrorCode(flo)) FloError(flo, tag, pe->elemType, xieErrNoFloAlloc);
    return ped;
}

void Append(FloDef* flo, PEDef* ped) {
    PELink* tail = flo->defDAG.blink;
    ped->peLink.flink = &flo->defDAG;
    ped->peLink.blink = tail;
    tail->flink = &ped->peLink;
    flo->defDAG.blink = &ped->peLink;
}

// One element on the way from an export to its sources, and the input to
// look at next.
struct DagFrame {
    PEDef* ped;
    CARD16 next;
};

struct DagWalk {
    DagFrame* stack;   // room for every element of the graph
    PEDef* importTail; // last of the import chain so far, or null
};

CARD16 TypeOf(const PEDef* ped) {
    return ped->elemRaw ? ped->elemRaw->elemType : 0;
}

bool Ordered(const PEDef* ped) {
    return ped->peLink.flink != nullptr;
}

// Orders ped and all it depends on, sources first, depth first from its
// inputs in order; a source out of range, being visited (a cycle) or an
// export is a Source error of its consumer.  The walk keeps its own stack
// so that a long chain of elements cannot exhaust the server's.
void DAGonize(FloDef* flo, PEDef* root, DagWalk* walk) {
    if (Ordered(root)) return;
    std::size_t depth = 0;
    root->peFlags |= PE_VISITING;
    walk->stack[depth++] = {root, 0};
    while (depth && !FloErrorCode(flo)) {
        DagFrame& frame = walk->stack[depth - 1];
        PEDef* ped = frame.ped;
        if (frame.next < ped->inCnt) {
            InputDef* in = &ped->inFlo[frame.next++];
            if (in->srcTag > flo->peCount) {
                ErrGeneric(flo, ped, xieErrNoFloSource);
                return;
            }
            if (!in->srcTag) continue;
            PEDef* src = flo->peArray[in->srcTag];
            in->ownDef = ped;
            in->srcDef = src;
            if (!src || (src->peFlags & (PE_VISITING | PE_EXPORT))) {
                ErrGeneric(flo, ped, xieErrNoFloSource);
                return;
            }
            in->nextConsumer = src->outChain;
            src->outChain = in;
            if (!Ordered(src)) {
                src->peFlags |= PE_VISITING;
                walk->stack[depth++] = {src, 0};
            }
            continue;
        }
        ped->peFlags &= static_cast<CARD8>(~PE_VISITING);
        PEDef* first = DAGFirst(flo);
        if ((ped->peFlags & PE_IMPORT) && first) {
            PEDef* last = walk->importTail ? walk->importTail : first;
            while (last->chain)
                last = last->chain;
            last->chain = ped;
            walk->importTail = ped;
        }
        Append(flo, ped);
        depth--;
    }
}

Bool InputsOK(const PEDef* oldDef, const PEDef* newDef) {
    if (oldDef->inCnt != newDef->inCnt) return FALSE;
    for (CARD16 i = 0; i < oldDef->inCnt; i++)
        if (oldDef->inFlo[i].srcTag != newDef->inFlo[i].srcTag) return FALSE;
    return TRUE;
}

template <typename T> void Exchange(T& a, T& b) {
    T held = a;
    a = b;
    b = held;
}

// Past this many made pixels, an element that takes the whole image, or a
// kernel's square of taps a pixel, is refused: the client pays for none of
// that work.
constexpr std::uint64_t kMadeBudget = 1u << 25;
// Every element over made pixels works its whole line for each line a
// drawable shows or the client takes: past this many pixels a line, summed
// over the flo, it is refused.
constexpr std::uint64_t kMadeLineBudget = 1u << 20;

std::uint64_t Area(const PEDef* ped) {
    std::uint64_t area = 0;
    for (CARD8 b = 0; b < ped->outBands && b < 3; b++) {
        const FormatRec& f = ped->outFormat[b];
        if (f.dataClass < LUT_DATA) area = std::max(area, std::uint64_t{f.width} * f.height);
    }
    return area;
}

// Sets the element's made area and adds its line to the flo's made line;
// false (an Alloc error) past either budget.
bool WithinMadeBudget(FloDef* flo, PEDef* ped, std::uint64_t* madeLine) {
    std::uint64_t inputs = 0, made = 0;
    bool sourced = false;
    for (CARD16 i = 0; i < ped->inCnt; i++)
        if (const PEDef* src = ped->inFlo[i].srcDef) {
            sourced = true;
            inputs += Area(src);
            made = std::max(made, src->madeArea);
        }
    std::uint64_t area = Area(ped);
    if (sourced && area > inputs) made = std::max(made, area);
    ped->madeArea = made;
    if (made) {
        for (CARD8 b = 0; b < ped->outBands && b < 3; b++)
            if (ped->outFormat[b].dataClass < LUT_DATA) *madeLine += ped->outFormat[b].width;
        if (*madeLine > kMadeLineBudget) {
            ErrGeneric(flo, ped, xieErrNoFloAlloc);
            return false;
        }
    }
    std::uint64_t cost = 0;
    switch (ped->elemRaw->elemType) {
    case xieElemMatchHistogram:
    case xieElemExportClientHistogram:
    case xieElemExportPhotomap:
        cost = made;
        break;
    case xieElemConvolve: {
        const std::uint64_t k = ConvolveKernelSize(ped);
        cost = made > kMadeBudget ? made : made * k * k;
        break;
    }
    default:
        break;
    }
    if (cost <= kMadeBudget) return true;
    ErrGeneric(flo, ped, xieErrNoFloAlloc);
    return false;
}

} // namespace

PEDef* ElementNotImplemented(FloDef* flo, CARD16 phototag, const xieTypElement* pe) {
    FloError(flo, phototag, pe->elemType, xieErrNoFloElement);
    return nullptr;
}

FloDef* MakeFlo(Client* client, CARD16 count, CARD8* elements, std::size_t bytes, Bool* badLength) {
    *badLength = FALSE;
    std::size_t size = sizeof(FloDef) + (std::size_t{count} + 1) * sizeof(PEDef*);
    auto* flo = static_cast<FloDef*>(XieCalloc(size));
    if (!flo) return nullptr;
    flo->reqClient = client;
    flo->peCount = count;
    flo->peArray = reinterpret_cast<PEDef**>(flo + 1);
    flo->floFlags = FLO_MODIFIED;
    flo->defDAG.flink = flo->defDAG.blink = &flo->defDAG;

    std::size_t at = 0;
    // Phototags run to 65535: an int, so that the loop ends.
    for (int tag = 1; tag <= count && !FloErrorCode(flo); tag++) {
        xieTypElement* pe = nullptr;
        if (!NextElement(elements, bytes, at, &pe)) {
            *badLength = TRUE;
            FreeFlo(flo);
            return nullptr;
        }
        if (pe->elemType > xieMaxElementType) {
            FloError(flo, static_cast<CARD16>(tag), pe->elemType, xieErrNoFloElement);
            break;
        }
        flo->peArray[tag] = Parse(flo, static_cast<CARD16>(tag), pe);
        at += std::size_t{pe->elemLength} * 4;
    }

    if (FloErrorCode(flo)) return flo;
    auto* stack = static_cast<DagFrame*>(XieMalloc(std::uint64_t{count} + 1, sizeof(DagFrame)));
    if (!stack) {
        FreeFlo(flo);
        return nullptr;
    }
    DagWalk walk{stack, nullptr};
    PEDef* lastExport = nullptr;
    for (int tag = 1; tag <= count && !FloErrorCode(flo); tag++) {
        PEDef* ped = flo->peArray[tag];
        if (!(ped->peFlags & PE_EXPORT)) continue;
        ped->chain = lastExport;
        lastExport = ped;
        DAGonize(flo, ped, &walk);
    }
    XieFree(stack);
    return flo;
}

Bool EditFlo(FloDef* flo, CARD16 first, CARD16 last, CARD8* elements, std::size_t bytes,
             Bool* badLength) {
    *badLength = FALSE;
    if (first == 0 || first > flo->peCount) {
        FloError(flo, first, 0, xieErrNoFloSource);
        return FALSE;
    }
    if (last < first) {
        flo->floFlags |= FLO_MODIFIED;
        return TRUE;
    }
    if (last > flo->peCount) {
        FloError(flo, flo->peCount, 0, xieErrNoFloElement);
        return FALSE;
    }
    // Every replacement is parsed and checked before any is put in.
    std::size_t n = std::size_t{last} - first + 1;
    auto* made = static_cast<PEDef**>(XieCalloc(n, sizeof(PEDef*)));
    if (!made) {
        FloError(flo, first, 0, xieErrNoFloAlloc);
        return FALSE;
    }
    Bool ok = TRUE;
    std::size_t at = 0;
    for (std::size_t i = 0; i < n && ok; i++) {
        CARD16 tag = static_cast<CARD16>(first + i);
        PEDef* old = flo->peArray[tag];
        xieTypElement* pe = nullptr;
        if (!NextElement(elements, bytes, at, &pe)) {
            *badLength = TRUE;
            ok = FALSE;
            break;
        }
        if (!old || pe->elemType > xieMaxElementType || pe->elemType != TypeOf(old)) {
            FloError(flo, tag, pe->elemType, xieErrNoFloElement);
            ok = FALSE;
            break;
        }
        made[i] = Parse(flo, tag, pe);
        if (!made[i]) {
            ok = FALSE;
            break;
        }
        if (!InputsOK(old, made[i])) {
            ErrGeneric(flo, old, xieErrNoFloSource);
            ok = FALSE;
            break;
        }
        at += std::size_t{pe->elemLength} * 4;
    }
    for (std::size_t i = 0; i < n; i++) {
        if (ok) {
            PEDef* old = flo->peArray[first + i];
            Exchange(old->elemRaw, made[i]->elemRaw);
            Exchange(old->elemPvt, made[i]->elemPvt);
            Exchange(old->techPvt, made[i]->techPvt);
            Exchange(old->techVec, made[i]->techVec);
            old->peFlags |= PE_MODIFIED;
        }
        FreePEDef(made[i]);
    }
    XieFree(made);
    if (ok) flo->floFlags |= FLO_MODIFIED;
    return ok;
}

void PrepFlo(FloDef* flo) {
    std::uint64_t madeLine = 0;
    for (PEDef* ped = DAGFirst(flo); ped && !FloErrorCode(flo); ped = DAGNext(flo, ped)) {
        if (ped->diVec && ped->diVec->prep && ped->diVec->prep(flo, ped)) {
            if (!WithinMadeBudget(flo, ped, &madeLine)) break;
            continue;
        }
        // A preparation that fails must leave its reason.
        if (!FloErrorCode(flo)) ErrGeneric(flo, ped, xieErrNoFloImplementation);
        break;
    }
}

int FreeFlo(FloDef* flo) {
    if (!flo) return 0;
    for (int tag = 1; tag <= flo->peCount; tag++)
        flo->peArray[tag] = FreePEDef(flo->peArray[tag]);
    XieFree(flo->awaitList);
    XieFree(flo);
    return 0;
}
