// The run-time records engines build and reset.
#include "xie/runtime/petex.h"

#include <cstdint>

#include "xie/runtime/strips.h"
#include "xie/runtime/xieerrors.h"
#include "xie/runtime/xiemalloc.h"

namespace {

CARD8 BitOf(const Band* band) {
    return static_cast<CARD8>(1u << band->bandNumber);
}

} // namespace

// The block is laid out as the PETex, then inCnt receptors, then the private bytes. On failure
// ped->peTex keeps its former value, since it is set only at the end.
Bool MakePETex(FloDef* flo, PEDef* ped, std::size_t privSize, Bool syncInputs, Bool syncBands) {
    std::uint64_t fixed = sizeof(PETex) + std::uint64_t{ped->inCnt} * sizeof(Receptor);
    // Rounds the private part's offset up to a multiple of 8, so that an engine can keep doubles
    // or pointers there: 300 becomes 304.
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
    // This points into the definition, so inputs chained there later are seen through it as well.
    pet->outFlo = &ped->outChain;
    pet->receptor = reinterpret_cast<Receptor*>(pet + 1);
    for (CARD8 i = 0; i < 3; i++) {
        Band& band = pet->emitter[i];
        band.bandNumber = i;
        // The band refers to the definition's format instead of copying it, so a later change to
        // outFormat shows here too.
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
    // Only the first input can be bypassed. InitEmitter reads this mask, so the receptors have to
    // be set up before the emitter.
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
    // A bypassed band gets no emitter, because put_strip hands its strips straight to the
    // consumers.
    for (CARD8 b = 0; b < ped->outBands && b < 3; b++)
        if (!(bypass & (1u << b)) && !InitBand(flo, ped, &pet->emitter[b], mapSize, 0, inPlace))
            return FALSE;
    return TRUE;
}

// replicateMask is read here but not cleared, so it must be set before this call; ResetBand clears
// it.
Bool InitBand(FloDef* flo, PEDef* ped, Band* band, CARD32 mapSize, CARD32 threshold, int inPlace) {
    PETex* pet = ped->peTex;
    FloTex* tex = flo->floTex;
    band->threshold = threshold;
    band->unitsAvailable = 0;
    band->keptStart = band->stripStart = band->curUnit = band->stripEnd = band->keptEnd = 0;
    band->curStrip = nullptr;
    band->curData = nullptr;
    band->final = 0;
    // Non-canonic data count in bytes, pixel data in lines: a pitch of 96 bits makes a unit of 12
    // bytes.
    band->unitBytes = (band->format->dataClass & NON_CANONIC) ? 1 : band->format->pitch / 8;
    band->mapSize = mapSize;
    // Releases the map of an earlier run, as a band can be set up again without a reset.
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
        // Bands 1 and 2 of a replicating receptor are fed from band 0, so they accept data but are
        // not counted as pending.
        if (band->bandNumber != 0 && rcp->band[0].replicateMask) return TRUE;
        if (ped->peFlags & PE_CLIENT_IMPORT) tex->importsPending++;
        // inputsPending counts inputs, not bands, so only the first pending band of a receptor
        // raises it. Unpend lowers it again when the last one goes.
        if (!rcp->pending) pet->inputsPending++;
        rcp->pending |= m;
        for (CARD8 j = 1; j < 3; j++) {
            if (!(band->replicateMask & (1u << j))) continue;
            Band* copy = &rcp->band[j];
            *copy->format = *band->format;
            // The copied format brought band 0's number along, so the band's own is put back.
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
        // Exports are counted per band, and the outActive bit records that this band was counted.
        tex->exportsPending++;
    }
    return TRUE;
}

int ResetReceptors(PEDef* ped) {
    PETex* pet = ped->peTex;
    for (CARD16 n = 0; n < ped->inCnt; n++) {
        Receptor* rcp = &pet->receptor[n];
        for (Band& band : rcp->band) {
            // A forwarding receptor may have left a partly filled strip in outStrips, where
            // forward_strip gathers them.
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
    // With a size of 0, map_data refuses the band before it touches the freed map.
    band->mapSize = 0;
}
