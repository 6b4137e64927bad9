// Parsing of process elements whose sources are phototags after the
// element header.
#include "xie/elements/process.h"

#include "core/dispatch/client.h"
#include "core/swap/swap.h"
#include "xie/elements/clientdata.h"
#include "xie/elements/technq.h"
#include "xie/engines/engineslots.h"
#include "xie/runtime/xieerrors.h"

// Builds the definitions of process elements, checks them and forwards strips that need no
// processing. MakeProcessDef copies a client element into a PEDef and records its source tags;
// once those sources are linked, TakeSourceBands and TakeDomain take band counts and formats from
// them. CopyProcessTechnique reads the technique number and word count from elemRaw as they stand,
// so they must be in host order by then, because MakeProcessDef swaps only the phototags. The
// ClientField and SourceOf helpers work on the client's own element instead and swap as they read.
PEDef* MakeProcessDef(FloDef* flo, CARD16 tag, const xieTypElement* pe, CARD16 words, CARD8 inputs,
                      const DIVector* vec) {
    if (pe->elemLength != words) {
        FloError(flo, tag, pe->elemType, xieErrNoFloLength);
        return nullptr;
    }
    // Only the phototags are swapped: later fields are the element's own.
    PEDef* ped = inputs == 3 ? MakeClientDef(flo, tag, pe, 3, std::size_t{words} * 4, 0, PE_PROCESS,
                                             vec, {4, 6, 8}, {})
                             : MakeClientDef(flo, tag, pe, 1, std::size_t{words} * 4, 0, PE_PROCESS,
                                             vec, {4}, {});
    if (!ped) return nullptr;
    for (CARD8 i = 0; i < inputs; i++) {
        // Read from the copy, whose tags are already swapped; input 2, for example, has its tag at
        // byte 4 + 2 * 2 = 8.
        CARD16 src = LoadAt<CARD16>(reinterpret_cast<const CARD8*>(ped->elemRaw) + 4 + 2 * i);
        if (!src) {
            FloError(flo, tag, pe->elemType, xieErrNoFloSource);
            FreePEDef(ped);
            return nullptr;
        }
        ped->inFlo[i].srcTag = src;
    }
    return ped;
}

bool PassBandStrips(FloDef* flo, PETex* pet, Receptor* rcp, CARD8 b, Band* out) {
    Band* band = &rcp->band[b];
    CARD8 m = static_cast<CARD8>(1u << b);
    if (!(rcp->accepting & m)) return true;
    // Passing the final strip may end the input and free the list.
    for (Strip* s = ListFirst(&band->strips); s;) {
        // pass_strip hands s on to the output, so the link and the final flag are both read before
        // the call.
        Strip* next = ListNext(&band->strips, s);
        bool last = s->final;
        if (!flo->stripVec->pass_strip(flo, pet, out, s)) return false;
        s = last ? nullptr : next;
    }
    // Tested again because passing the final strip may have cleared this band's bit; ConsumeAll
    // must not run on an input that has ended.
    if (rcp->accepting & m) ConsumeAll(flo, pet, band);
    return true;
}

CARD8 TakeSourceBands(FloDef* flo, PEDef* ped) {
    InputDef* in = &ped->inFlo[0];
    CARD8 bands = in->srcDef ? in->srcDef->outBands : 0;
    // An unlinked source counts as 0 bands and so gets the same Match error as a count above 3.
    if (!bands || bands > 3) {
        ErrGeneric(flo, ped, xieErrNoFloMatch);
        return 0;
    }
    in->bands = ped->outBands = bands;
    return bands;
}

Bool CopyProcessTechnique(FloDef* flo, PEDef* ped, const xieTypElement* pe, std::size_t paramsAt,
                          CARD8 group, std::size_t numberAt) {
    auto* raw = reinterpret_cast<CARD8*>(ped->elemRaw);
    CARD16 number = LoadAt<CARD16>(raw + numberAt), words = LoadAt<CARD16>(raw + numberAt + 2);
    TechniqueEntry* tech = FindTechnique(group, number);
    // With paramsAt 12 and elemLength 6, 3 parameter words end at byte 24 and fit, while 4 would
    // end at byte 28 and fail.
    bool fits = paramsAt + std::size_t{words} * 4 <= std::size_t{pe->elemLength} * 4;
    if (tech) ped->techVec = tech;
    // The order matters: copyfnc runs only after the technique is found, the words lie inside the
    // element and their count suits the technique.
    bool ok =
        tech && fits && (number || !words) && TechniqueLengthOk(tech, words) &&
        tech->copyfnc(flo, ped, const_cast<CARD8*>(reinterpret_cast<const CARD8*>(pe) + paramsAt),
                      raw + paramsAt, words);
    if (ok) return TRUE;
    // A Copy that raised its own error keeps it; the Technique error covers only refusals that
    // left none.
    if (!FloErrorCode(flo)) ErrTechnique(flo, ped, group, number, words);
    return FALSE;
}

CARD16 ClientField16(const FloDef* flo, const xieTypElement* pe, std::size_t at) {
    CARD16 v = LoadAt<CARD16>(reinterpret_cast<const CARD8*>(pe) + at);
    // Without a request client the value is taken to be in host order already. For a swapped
    // client 0x0102 becomes 0x0201.
    return flo->reqClient && flo->reqClient->swapped ? Swap16(v) : v;
}

CARD32 ClientField32(const FloDef* flo, const void* at) {
    CARD32 v = LoadAt<CARD32>(at);
    return flo->reqClient && flo->reqClient->swapped ? Swap32(v) : v;
}

CARD16 SourceOfElement(FloDef* flo, CARD16 tag, const xieTypElement* pe, std::uint64_t words) {
    // The length is tested before byte 4 is read, so words must be at least 2 for the tag to lie
    // inside the element.
    if (pe->elemLength < words) {
        FloError(flo, tag, pe->elemType, xieErrNoFloLength);
        return 0;
    }
    CARD16 src = ClientField16(flo, pe, 4);
    if (!src) FloError(flo, tag, pe->elemType, xieErrNoFloSource);
    return src;
}

CARD16 SourceOfTechniqueElement(FloDef* flo, CARD16 tag, const xieTypElement* pe,
                                std::size_t header, std::size_t wordsAt) {
    // The count lies inside the fixed part: read it only once that is in.
    if (pe->elemLength < header / 4) {
        FloError(flo, tag, pe->elemType, xieErrNoFloLength);
        return 0;
    }
    // A 16-byte header with a count of 3 needs 16 / 4 + 3 = 7 words. The division drops a
    // remainder, so header has to be a multiple of 4.
    return SourceOfElement(flo, tag, pe, header / 4 + ClientField16(flo, pe, wordsAt));
}

bool TakeDomain(FloDef* flo, PEDef* ped, CARD16 domainTag) {
    if (!domainTag) return true;
    // The domain is always the last input, whatever the number of image inputs before it.
    InputDef* d = &ped->inFlo[ped->inCnt - 1];
    const PEDef* ds = d->srcDef;
    CARD8 cls = ds ? ds->outFormat[0].dataClass : 0;
    if (!ds || ds->outBands != 1 || (cls != BIT_PIXEL && cls != ROI_DATA)) {
        ErrDomain(flo, ped, domainTag);
        return false;
    }
    d->bands = 1;
    d->inFormat[0] = ds->outFormat[0];
    return true;
}
