// The flo manager and the run-time records engines build with it.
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
#include "xie/request/xieerrors.h"
#include "xie/request/xiemalloc.h"
#include "xie/runtime/sched.h"
#include "xie/runtime/stripmgr.h"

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

CARD16 TypeOf(const PEDef* ped) {
    return ped->elemRaw ? ped->elemRaw->elemType : 0;
}

CARD8 BitOf(const Band* band) {
    return static_cast<CARD8>(1u << band->bandNumber);
}

} // namespace

Bool miAnalyzeNotBuilt(FloDef* flo, PEDef* ped) {
    ErrGeneric(flo, ped, xieErrNoFloElement);
    return FALSE;
}

Bool InitFloManager(FloDef* flo) {
    flo->floVec = &floManagerVec;
    return TRUE;
}

Bool DAGalyze(FloDef* flo) {
    Bool ok = InitFloManager(flo);
    for (PEDef* ped = DAGFirst(flo); ped; ped = DAGNext(flo, ped)) {
        CARD16 type = TypeOf(ped);
        if (type < 1 || type > 37 || !AnalyzeTable[type]) {
            FloError(flo, ped->phototag, type, xieErrNoFloElement);
            return FALSE;
        }
        ok = AnalyzeTable[type](flo, ped);
        if (!ok) break;
    }
    return ok;
}

Bool flo_link(FloDef* flo) {
    if (!flo->floTex) {
        // Cleared, so that the first start-up finds empty lists.
        flo->floTex = static_cast<FloTex*>(XieCalloc(sizeof(FloTex)));
        if (!flo->floTex) {
            FloError(flo, 0, 0, xieErrNoFloAlloc);
            return FALSE;
        }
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
        if (ped->peTex) {
            const EngineVector* saved = ped->ddVec;
            ped->ddVec->destroy(flo, ped);
            ped->ddVec = saved;
        }
        if (!ped->ddVec->create(flo, ped)) {
            if (!FloErrorCode(flo)) ErrGeneric(flo, ped, xieErrNoFloImplementation);
            return FALSE;
        }
    }
    return TRUE;
}

Bool flo_startup(FloDef* flo) {
    FloTex* tex = flo->floTex;
    InitScheduler(flo);
    InitStripManager(flo);
    tex->importsPending = tex->exportsPending = tex->yieldCount = 0;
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
    flo->floFlags &= static_cast<CARD8>(~(FLO_MODIFIED | FLO_ABORTED));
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

Bool flo_shutdown(FloDef* flo) {
    FloTex* tex = flo->floTex;
    if (!tex) return TRUE;
    EmptyReadyList(tex);
    for (PEDef* ped = DAGFirst(flo); ped; ped = DAGNext(flo, ped))
        if (ped->peTex && ped->ddVec) ped->ddVec->reset(flo, ped);
    tex->stripSize = 0;
    if (!ListEmpty(&tex->stripCache)) FreeStrips(&tex->stripCache);
    // Only clients still connected and registered are woken.
    for (CARD16 i = flo->awaitCount; i-- > 0;)
        if (Client* client = XieClientOfRef(flo->awaitList[i])) AttendClient(client);
    flo->awaitList = static_cast<XieClientRef*>(XieFree(flo->awaitList));
    flo->awaitCount = 0;
    flo->floFlags &= static_cast<CARD8>(~FLO_ACTIVE);
    return TRUE;
}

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
    if (flo->awaitCount == 0xffff) return FALSE;
    auto* list = static_cast<XieClientRef*>(
        XieMalloc(std::uint64_t{flo->awaitCount} + 1, sizeof(XieClientRef)));
    if (!list) return FALSE;
    for (CARD16 i = 0; i < flo->awaitCount; i++)
        list[i] = flo->awaitList[i];
    list[flo->awaitCount++] = client;
    XieFree(flo->awaitList);
    flo->awaitList = list;
    return TRUE;
}

Bool MakePETex(FloDef* flo, PEDef* ped, std::size_t privSize, Bool syncInputs, Bool syncBands) {
    std::uint64_t fixed = sizeof(PETex) + std::uint64_t{ped->inCnt} * sizeof(Receptor);
    std::uint64_t privAt = (fixed + 7) & ~std::uint64_t{7};
    std::uint64_t size = privSize ? privAt + privSize : fixed;
    auto* block = static_cast<CARD8*>(privSize > 0x7fffffffu ? nullptr : XieCalloc(size, 1));
    if (!block) {
        ErrGeneric(flo, ped, xieErrNoFloAlloc);
        return FALSE;
    }
    auto* pet = reinterpret_cast<PETex*>(block);
    pet->peDef = ped;
    pet->syncInputs = syncInputs ? 1 : 0;
    pet->syncBands = syncBands ? 1 : 0;
    pet->outFlo = &ped->outChain;
    pet->receptor = reinterpret_cast<Receptor*>(pet + 1);
    for (CARD8 i = 0; i < 3; i++) {
        Band& band = pet->emitter[i];
        band.bandNumber = i;
        band.format = &ped->outFormat[i];
        ListInit(&band.strips);
    }
    for (CARD16 n = 0; n < ped->inCnt; n++) {
        Receptor* rcp = &pet->receptor[n];
        rcp->inFlo = &ped->inFlo[n];
        for (CARD8 j = 0; j < 3; j++) {
            Band& band = rcp->band[j];
            band.bandNumber = j;
            band.isReceptorBand = 1;
            band.receptor = rcp;
            band.format = &ped->inFlo[n].inFormat[j];
            ListInit(&band.strips);
        }
    }
    if (privSize) pet->private_ = block + privAt;
    ped->peTex = pet;
    return TRUE;
}

Bool InitReceptors(FloDef* flo, PEDef* ped, CARD32 mapSize, CARD32 threshold) {
    for (CARD16 n = 0; n < ped->inCnt; n++)
        if (!InitReceptor(flo, ped, &ped->peTex->receptor[n], mapSize, threshold, 0xff, 0))
            return FALSE;
    return TRUE;
}

Bool InitReceptor(FloDef* flo, PEDef* ped, Receptor* rcp, CARD32 mapSize, CARD32 threshold,
                  CARD8 bandMask, CARD8 bypassMask) {
    rcp->bypass = rcp->inFlo->index == 0 ? bypassMask : 0;
    for (CARD8 b = 0; b < rcp->inFlo->bands && b < 3; b++)
        if ((bandMask & (1u << b)) && !InitBand(flo, ped, &rcp->band[b], mapSize, threshold, -1))
            return FALSE;
    return TRUE;
}

Bool InitEmitter(FloDef* flo, PEDef* ped, CARD32 mapSize, int inPlace) {
    PETex* pet = ped->peTex;
    ped->outActive = 0;
    ped->outAvail = 0;
    CARD8 bypass = ped->inCnt ? pet->receptor[0].bypass : 0;
    for (CARD8 b = 0; b < ped->outBands && b < 3; b++)
        if (!(bypass & (1u << b)) && !InitBand(flo, ped, &pet->emitter[b], mapSize, 0, inPlace))
            return FALSE;
    return TRUE;
}

Bool InitBand(FloDef* flo, PEDef* ped, Band* band, CARD32 mapSize, CARD32 threshold, int inPlace) {
    PETex* pet = ped->peTex;
    FloTex* tex = flo->floTex;
    band->threshold = threshold;
    band->unitsAvailable = 0;
    band->keptStart = band->stripStart = band->curUnit = band->stripEnd = band->keptEnd = 0;
    band->curStrip = nullptr;
    band->curData = nullptr;
    band->final = 0;
    band->unitBytes = (band->format->dataClass & NON_CANONIC) ? 1 : band->format->pitch / 8;
    band->mapSize = mapSize;
    band->lineMap = static_cast<CARD8**>(XieFree(band->lineMap));
    if (mapSize) {
        band->lineMap = static_cast<CARD8**>(XieMalloc(std::uint64_t{mapSize}, sizeof(CARD8*)));
        if (!band->lineMap) {
            band->mapSize = 0;
            FloError(flo, 0, 0, xieErrNoFloAlloc);
            return FALSE;
        }
    }
    CARD8 m = BitOf(band);
    if (band->isReceptorBand) {
        Receptor* rcp = band->receptor;
        rcp->accepting |= m;
        rcp->watched |= m;
        band->inPlaceSource = nullptr;
        if (band->bandNumber != 0 && rcp->band[0].replicateMask) return TRUE;
        if (ped->peFlags & PE_CLIENT_IMPORT) tex->importsPending++;
        if (!rcp->pending) pet->inputsPending++;
        rcp->pending |= m;
        for (CARD8 j = 1; j < 3; j++) {
            if (!(band->replicateMask & (1u << j))) continue;
            Band* copy = &rcp->band[j];
            *copy->format = *band->format;
            copy->format->band = j;
            if (!InitBand(flo, ped, copy, 0, threshold, -1)) return FALSE;
        }
        return TRUE;
    }
    band->inPlaceSource = nullptr;
    if (inPlace >= 0 && inPlace < ped->inCnt)
        band->inPlaceSource = &pet->receptor[inPlace].band[band->bandNumber];
    pet->emitting |= m;
    if (ped->peFlags & PE_CLIENT_EXPORT) {
        ped->outActive |= m;
        tex->exportsPending++;
    }
    return TRUE;
}

int ResetReceptors(PEDef* ped) {
    PETex* pet = ped->peTex;
    for (CARD16 n = 0; n < ped->inCnt; n++) {
        Receptor* rcp = &pet->receptor[n];
        for (Band& band : rcp->band) {
            if (rcp->forward & BitOf(&band)) FreeStrips(&ped->outStrips[band.bandNumber]);
            ResetBand(&band);
        }
        rcp->forward = 0;
        rcp->pending = rcp->ready = rcp->accepting = rcp->watched = rcp->bypass = 0;
    }
    return ped->inCnt;
}

void ResetEmitter(PEDef* ped) {
    PETex* pet = ped->peTex;
    pet->emitting = 0;
    for (CARD8 b = 0; b < ped->outBands && b < 3; b++)
        ResetBand(&pet->emitter[b]);
}

void ResetBand(Band* band) {
    band->replicateMask = 0;
    FreeStrips(&band->strips);
    band->curStrip = nullptr;
    band->curData = nullptr;
    band->lineMap = static_cast<CARD8**>(XieFree(band->lineMap));
    band->mapSize = 0;
}
