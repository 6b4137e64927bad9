// The flo manager: analysis, link, start-up, shutdown and destroy.
#include "xie/request/flomanager.h"

#include <cstdint>

#include "os/connection.h"
#include "xie/elements/arith.h"
#include "xie/elements/band.h"
#include "xie/elements/bandext.h"
#include "xie/elements/blend.h"
#include "xie/elements/clientdata.h"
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
#include "xie/engines/rgbconv.h"
#include "xie/engines/unconstrain.h"
#include "xie/request/xiedispatch.h"
#include "xie/runtime/sched.h"
#include "xie/runtime/stripmgr.h"
#include "xie/runtime/xieerrors.h"
#include "xie/runtime/xiemalloc.h"

// clang-format off
AnalyzeProc AnalyzeTable[38] = {
    nullptr,           miAnalyzeICLUT,    miAnalyzeICPhoto,  miAnalyzeICROI,    miAnalyzeIDraw,
    miAnalyzeIDrawP,   miAnalyzeILUT,     miAnalyzeIPhoto,   miAnalyzeIROI,     miAnalyzeArith,
    miAnalyzeBandCom,  miAnalyzeBandExt,  miAnalyzeBandSel,  miAnalyzeBlend,    miAnalyzeCompare,
    miAnalyzeConstrain, miAnalyzeCvtFromInd, miAnalyzeFromRGB, miAnalyzeCvtToInd, miAnalyzeToRGB,
    miAnalyzeConvolve, miAnalyzeDither,   miAnalyzeGeometry, miAnalyzeLogic,    miAnalyzeMatchHist,
    miAnalyzeMath,     miAnalyzePasteUp,  miAnalyzePoint,    miAnalyzeUnconstrain, miAnalyzeECHist,
    miAnalyzeECLUT,    miAnalyzeECPhoto,  miAnalyzeECROI,    miAnalyzeEDraw,    miAnalyzeEDrawP,
    miAnalyzeELUT,     miAnalyzeEPhoto,   miAnalyzeEROI};
// clang-format on

const FloVector floManagerVec = {flo_link, flo_startup, flo_resume, flo_shutdown, flo_destroy};

namespace {

// An element without elemRaw gets type 0, which DAGalyze refuses, so a missing record ends in a
// flo error and not in a null dereference.
CARD16 TypeOf(const PEDef* ped) {
    return ped->elemRaw ? ped->elemRaw->elemType : 0;
}

} // namespace

// Matches AnalyzeProc, so it can fill a table slot; its FALSE then ends the walk in DAGalyze with
// the error already recorded against the element.
Bool miAnalyzeNotBuilt(FloDef* flo, PEDef* ped) {
    ErrGeneric(flo, ped, xieErrNoFloElement);
    return FALSE;
}

// RunFlo reaches link and start-up through floVec and skips both while it is null, so this must
// come before either.
Bool InitFloManager(FloDef* flo) {
    flo->floVec = &floManagerVec;
    return TRUE;
}

Bool DAGalyze(FloDef* flo) {
    Bool ok = InitFloManager(flo);
    for (PEDef* ped = DAGFirst(flo); ped; ped = DAGNext(flo, ped)) {
        CARD16 type = TypeOf(ped);
        // The range is tested before the table is indexed: type 38 stops at the second test and
        // never reads past the 38 slots, 0 to 37.
        if (type < 1 || type > 37 || !AnalyzeTable[type]) {
            FloError(flo, ped->phototag, type, xieErrNoFloElement);
            return FALSE;
        }
        ok = AnalyzeTable[type](flo, ped);
        if (!ok) break;
    }
    return ok;
}

// Makes the flo's run-time record once and keeps it for later runs; the engines' records are
// rebuilt only when the flo is marked FLO_MODIFIED. Calling it again on an unmodified flo just
// clears linkWord.
Bool flo_link(FloDef* flo) {
    if (!flo->floTex) {
        // Cleared, so that the first start-up finds empty lists.
        flo->floTex = static_cast<FloTex*>(XieCalloc(sizeof(FloTex)));
        if (!flo->floTex) {
            FloError(flo, 0, 0, xieErrNoFloAlloc);
            return FALSE;
        }
        // An empty ready list is a ring that points to itself, so the zeroes from XieCalloc are
        // not enough here.
        flo->floTex->readyList.flink = flo->floTex->readyList.blink = &flo->floTex->readyList;
        ListInit(&flo->floTex->stripCache);
    }
    flo->floTex->linkWord = 0;
    if (!(flo->floFlags & FLO_MODIFIED)) return TRUE;
    // Records about to be destroyed must not stay on the ready list.
    EmptyReadyList(flo->floTex);
    for (PEDef* ped = DAGFirst(flo); ped; ped = DAGNext(flo, ped)) {
        if (!ped->ddVec) {
            ErrGeneric(flo, ped, xieErrNoFloImplementation);
            return FALSE;
        }
        // An edited flo can still hold records from its previous link. They are destroyed before
        // create makes new ones, and the engine vector is put back afterwards because create is
        // reached through it, whatever destroy did to ddVec.
        if (ped->peTex) {
            const EngineVector* saved = ped->ddVec;
            ped->ddVec->destroy(flo, ped);
            ped->ddVec = saved;
        }
        if (!ped->ddVec->create(flo, ped)) {
            // RunFlo ignores the result of link and looks only at FloErrorCode, so a failed create
            // has to leave an error or start-up would go ahead.
            if (!FloErrorCode(flo)) ErrGeneric(flo, ped, xieErrNoFloImplementation);
            return FALSE;
        }
    }
    return TRUE;
}

// Needs the record made by flo_link. Resets the counters of the flo and its elements, initialises
// the engines in graph order and hands over to the scheduler. FALSE makes RunFlo finish the flo at
// once through FloDone.
Bool flo_startup(FloDef* flo) {
    FloTex* tex = flo->floTex;
    InitScheduler(flo);
    InitStripManager(flo);
    tex->importsPending = tex->exportsPending = tex->yieldCount = 0;
    tex->clientHeld = 0;
    tex->clientAllowed = kClientAhead;
    for (PEDef* ped = DAGFirst(flo); ped; ped = DAGNext(flo, ped)) {
        PETex* pet = ped->peTex;
        if (!pet || !ped->ddVec) {
            ErrGeneric(flo, ped, xieErrNoFloImplementation);
            break;
        }
        pet->startWord = 0;
        pet->inputsPending = 0;
        pet->scheduledBands = 0;
        if (!ped->ddVec->initialize(flo, ped)) {
            // An engine that fails must leave its reason.
            if (!FloErrorCode(flo)) ErrGeneric(flo, ped, xieErrNoFloImplementation);
            break;
        }
        ped->peFlags &= static_cast<CARD8>(~PE_MODIFIED);
    }
    flo->floFlags |= FLO_ACTIVE;
    // With FLO_MODIFIED down, the next run of an unedited photoflo skips analysis and link.
    // FLO_ABORTED must go too, or a run after an aborted one would be reported as aborted.
    flo->floFlags &= static_cast<CARD8>(~(FLO_MODIFIED | FLO_ABORTED));
    // Catches an error from any step above, including a loop that broke off; shutdown then resets
    // the elements that have a record and an engine.
    if (FloErrorCode(flo)) {
        flo_shutdown(flo);
        return FALSE;
    }
    return flo->schedVec->execute(flo, nullptr);
}

Bool flo_resume(FloDef* flo) {
    FloError(flo, 0, 0, xieErrNoFloImplementation);
    return FALSE;
}

// Resets the engines but keeps floTex and their records, so a stored photoflo can start again
// without a new link. It can run twice for one failure, first from flo_startup and then from
// FloDone, so it has to bear repeating.
Bool flo_shutdown(FloDef* flo) {
    FloTex* tex = flo->floTex;
    // A flo that failed before link has no run-time record and nothing to reset.
    if (!tex) return TRUE;
    EmptyReadyList(tex);
    for (PEDef* ped = DAGFirst(flo); ped; ped = DAGNext(flo, ped))
        if (ped->peTex && ped->ddVec) ped->ddVec->reset(flo, ped);
    tex->stripSize = 0;
    if (!ListEmpty(&tex->stripCache)) FreeStrips(&tex->stripCache);
    // Only clients still connected and registered are woken.
    for (CARD16 i = flo->awaitCount; i-- > 0;)
        if (Client* client = XieClientOfRef(flo->awaitList[i])) AttendClient(client);
    // Dropping the list with its count keeps a second shutdown from waking the same clients again.
    flo->awaitList = static_cast<XieClientRef*>(XieFree(flo->awaitList));
    flo->awaitCount = 0;
    flo->floFlags &= static_cast<CARD8>(~FLO_ACTIVE);
    return TRUE;
}

// The engines release their records while floTex still exists; only then are the cached strips and
// floTex itself freed. The vectors end up null, which callers test before they use floVec.
Bool flo_destroy(FloDef* flo) {
    if (FloTex* tex = flo->floTex) {
        EmptyReadyList(tex);
        for (PEDef* ped = DAGFirst(flo); ped; ped = DAGNext(flo, ped))
            if (ped->peTex && ped->ddVec) ped->ddVec->destroy(flo, ped);
        FreeStrips(&tex->stripCache);
        flo->floTex = static_cast<FloTex*>(XieFree(tex));
    }
    flo->floVec = nullptr;
    flo->schedVec = nullptr;
    flo->stripVec = nullptr;
    return TRUE;
}

Bool AwaitFlo(FloDef* flo, const XieClientRef& client) {
    // awaitCount is 16 bits wide: one more entry after 65535 would wrap it to 0 and lose the list.
    if (flo->awaitCount == 0xffff) return FALSE;
    auto* list = static_cast<XieClientRef*>(
        XieMalloc(std::uint64_t{flo->awaitCount} + 1, sizeof(XieClientRef)));
    // The old list is untouched until the larger copy exists, so on failure the clients already
    // waiting are still woken.
    if (!list) return FALSE;
    for (CARD16 i = 0; i < flo->awaitCount; i++)
        list[i] = flo->awaitList[i];
    list[flo->awaitCount++] = client;
    XieFree(flo->awaitList);
    flo->awaitList = list;
    return TRUE;
}
