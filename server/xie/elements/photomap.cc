// ImportPhotomap and ExportPhotomap: parsing, preparation, the debriefs
// that hand results to the photomap, and the decode parameters an export
// stores with its data.
#include <cstring>

#include "core/dispatch/client.h"
#include "core/resource/resource.h"
#include "core/swap/swap.h"
#include "xie/elements/clientdata.h"
#include "xie/elements/technq.h"
#include "xie/runtime/resources.h"
#include "xie/runtime/xieerrors.h"
#include "xie/runtime/xiemalloc.h"

namespace {

// Connects a flo with stored photomaps: it parses the import and export elements, prepares their
// formats, picks their engines and moves finished data into the photomap. Preparation takes a
// reference to the photomap, which the private block holds until the debrief releases it. An
// export settles its encoding during preparation, from the request or through GetServerChoice, and
// derives the decode parameters a later import will need. The analysis step then chooses the
// engine from those results, with bypass meaning that the source's data is stored as it arrived.
// On success DebriefEPhoto hands strips, formats and decode parameters to the photomap, and
// ownership goes with them.
const CARD8* Raw(const PEDef* ped) {
    return reinterpret_cast<const CARD8*>(ped->elemRaw);
}

EPhotoPvt* EPvt(PEDef* ped) {
    return static_cast<EPhotoPvt*>(ped->elemPvt);
}

IPhotoPvt* IPvt(PEDef* ped) {
    return static_cast<IPhotoPvt*>(ped->elemPvt);
}

// Looks the photomap up and takes a reference; null after a flo error.
PhotomapRec* Reference(FloDef* flo, PEDef* ped, XID id, PhotomapRec** held) {
    auto* map = static_cast<PhotomapRec*>(LookupIDByType(id, RT_PHOTOMAP));
    if (!map) {
        ErrResource(flo, ped, xieErrNoFloPhotomap, id);
        return nullptr;
    }
    // The holder is set only after the count has been taken, so a failure here leaves it unchanged
    // and Release will not drop a reference that was not obtained.
    if (!TakeReference(&map->refCnt)) {
        ErrGeneric(flo, ped, xieErrNoFloAlloc);
        return nullptr;
    }
    *held = map;
    return map;
}

// Drops the reference: the last one deletes the photomap, by its ID while
// that still names it.
void Release(PhotomapRec** held) {
    // The holder is cleared before the count is touched, so a second call finds null and does
    // nothing.
    PhotomapRec* map = *held;
    if (!map) return;
    *held = nullptr;
    // With a count of 1 this is the last holder. If the ID still finds this very photomap, it is
    // removed through the resource table so that no entry is left behind; if the ID is gone or
    // names another one, the record is deleted directly.
    if (map->refCnt > 1)
        map->refCnt--;
    else if (LookupIDByType(map->ID, RT_PHOTOMAP) == map)
        FreeResourceByType(map->ID, RT_PHOTOMAP, FALSE);
    else
        DeletePhotomap(map, map->ID);
}

// Describes the stored data twice: the input formats are the planes as they arrive, the output
// formats the image bands. The reference stays held on an error return too, for the debrief to
// release.
Bool PrepIPhoto(FloDef* flo, PEDef* ped) {
    PhotomapRec* map = Reference(flo, ped, LoadAt<CARD32>(Raw(ped) + 4), &IPvt(ped)->photomap);
    if (!map) return FALSE;
    // A photomap without bands holds no data yet, so it cannot be imported.
    if (!map->bands) {
        ErrGeneric(flo, ped, xieErrNoFloAccess);
        return FALSE;
    }
    // The photomap's formats are its image bands'; planes stored in
    // reverse band order arrive the other way round.
    const auto* p = static_cast<const CARD8*>(map->tecParms);
    // Byte 11 of the decode block tells the band order; it is the one BuildDecodeFromEncode copies
    // from byte 8 of the encode block. The length test keeps the read inside the block.
    bool reversed = map->bands == 3 && map->technique == xieTecUncompressedTriple && p &&
                    map->lenParms > 11 && p[11] == xieValMSFirst;
    InputDef* in = &ped->inFlo[0];
    in->bands = map->bands;
    for (CARD8 b = 0; b < 3; b++) {
        // Reversed, plane 0 takes the format of image band 2 and plane 2 that of band 0, while
        // band 1 stays. The band number is then set to the plane's own place.
        in->inFormat[b] = map->format[reversed ? 2 - b : b];
        in->inFormat[b].band = b;
    }
    // This can differ from the input's count: DebriefEPhoto stores class 2 with one stream when
    // three bands were encoded together, so 1 input band can give 3 output bands.
    ped->outBands = map->dataClass == 2 ? 3 : 1;
    for (CARD8 b = 0; b < ped->outBands; b++) {
        ped->outFormat[b] = map->format[b];
        ped->outFormat[b].band = b;
        ped->outFormat[b].interleave = 0;
    }
    if (!UpdateFormatfromLevels(ped)) {
        ErrGeneric(flo, ped, xieErrNoFloImplementation);
        return FALSE;
    }
    return TRUE;
}

// Releases whether or not the flo succeeded.
Bool DebriefIPhoto(FloDef*, PEDef* ped, Bool) {
    Release(&IPvt(ped)->photomap);
    return TRUE;
}

// Reads the photomap ID at byte 8 and the encode technique with its length in words at 12 and 14.
// It ends with encode and decode parameters set and the bypass decided, which miAnalyzeEPhoto and
// DebriefEPhoto rely on.
Bool PrepEPhoto(FloDef* flo, PEDef* ped) {
    EPhotoPvt* pvt = EPvt(ped);
    if (!Reference(flo, ped, LoadAt<CARD32>(Raw(ped) + 8), &pvt->photomap)) return FALSE;
    pvt->bypass = 0;
    CARD16 number = LoadAt<CARD16>(Raw(ped) + 12), words = LoadAt<CARD16>(Raw(ped) + 14);
    pointer parms = reinterpret_cast<CARD8*>(ped->elemRaw) + kEPhotoHeader;
    InputDef* in = &ped->inFlo[0];
    PEDef* src = in->srcDef;
    // The error names the source's tag instead of this element. The limit of 3 also bounds the
    // band loops below.
    if (!src || !src->outBands || src->outBands > 3) {
        FloError(flo, in->srcTag, ped->elemRaw->elemType, xieErrNoFloSource);
        return FALSE;
    }
    // The chosen preparation sets the encoding, the decode block and possibly the bypass itself,
    // so the rest of this method is not needed for it.
    if (number == xieTecServerChoice) {
        ServerChoicePrep prep = GetServerChoice(flo, ped);
        if (!prep || !prep(flo, ped, parms)) {
            // An error the preparation has already recorded is kept; the technique error is for a
            // refusal without one.
            if (!FloErrorCode(flo)) ErrTechnique(flo, ped, xieGroupEncode, number, words);
            return FALSE;
        }
        return TRUE;
    }
    in->bands = ped->outBands = src->outBands;
    for (CARD8 b = 0; b < src->outBands; b++) {
        const FormatRec& f = src->outFormat[b];
        // The encoders start from canonical pixels, so a source that delivers something else
        // cannot be encoded.
        if (f.dataClass & NON_CANONIC) {
            ErrGeneric(flo, ped, xieErrNoFloMatch);
            return FALSE;
        }
        in->inFormat[b] = f;
        ped->outFormat[b] = f;
    }
    if (!ped->techVec || !ped->techVec->prepfnc(flo, ped, parms)) {
        if (!FloErrorCode(flo)) ErrTechnique(flo, ped, xieGroupEncode, number, words);
        return FALSE;
    }
    // These have to be set before BuildDecodeFromEncode, which reads them. The pointer leads into
    // elemRaw, so the private block does not own it and ownsParams must not be set for it.
    pvt->encodeNumber = number;
    pvt->encodeLength = static_cast<CARD16>(words * 4);
    pvt->encodeParams = parms;
    if (!BuildDecodeFromEncode(flo, ped)) return FALSE;
    // When the source is an import whose decode block matches the one this export would store,
    // decoding and encoding again would be wasted. The input then takes the formats in which the
    // data reached the import.
    if ((src->peFlags & PE_IMPORT) && CompareDecode(flo, ped)) {
        const InputDef& from = src->inFlo[0];
        in->bands = from.bands;
        for (CARD8 b = 0; b < 3; b++)
            in->inFormat[b] = from.inFormat[b];
        pvt->bypass = 1;
    }
    return TRUE;
}

void FreeOutput(PEDef* ped) {
    for (StripLst& list : ped->outStrips)
        FreeStrips(&list);
}

// Fills the photomap if the flo succeeded, then gives back what the element holds on both paths.
// After a failed flo the photomap keeps its former contents.
Bool DebriefEPhoto(FloDef* flo, PEDef* ped, Bool ok) {
    EPhotoPvt* pvt = EPvt(ped);
    PhotomapRec* map = pvt->photomap;
    Bool result = TRUE;
    // A photomap destroyed meanwhile is held by this element alone.
    if (ok && map && map->refCnt > 1) {
        // The old contents go first, as the assignments below overwrite the pointers to them.
        map->tecParms = XieFree(map->tecParms);
        map->pvtParms = XieFree(map->pvtParms);
        for (StripLst& list : map->strips)
            FreeStrips(&list);
        map->bands = ped->outBands;
        map->dataType = ped->outFormat[0].dataClass == UNCONSTRAINED ? 2 : 1;
        map->technique = pvt->decodeNumber;
        map->lenParms = pvt->decodeLength;
        map->tecParms = pvt->decodeParams;
        map->pvtParms = pvt->decodePrivate;
        // The photomap owns both blocks now; without this the frees at the end would take them
        // away from it.
        pvt->decodeParams = pvt->decodePrivate = nullptr;
        const PEDef* src = ped->inFlo[0].srcDef;
        // Asked of the source and not of the output, because an encoder may turn three bands into
        // one stream.
        CARD8 srcBands = src ? src->outBands : ped->outBands;
        map->dataClass = srcBands == 3 ? 2 : 1;
        // The formats are kept in image band order, the planes as stored.
        const auto* e = static_cast<const CARD8*>(pvt->encodeParams);
        // The encode block has the band order at byte 8, unlike the decode block with byte 11.
        bool reversed = ped->outBands == 3 && pvt->encodeNumber == xieTecUncompressedTriple && e &&
                        pvt->encodeLength > 8 && e[8] == xieValMSFirst;
        for (CARD8 b = 0; b < ped->outBands && b < 3; b++) {
            // Only the formats are turned round: strips[b] still receives output plane b, and
            // PrepIPhoto reverses the formats again when it reads them.
            map->format[b] = ped->outFormat[reversed ? 2 - b : b];
            map->format[b].band = b;
            // A failure is noted but the loop goes on, so the remaining bands still get their
            // formats.
            if (!DebriefStrips(&ped->outStrips[b], &map->strips[b])) {
                ErrGeneric(flo, ped, xieErrNoFloAlloc);
                result = FALSE;
            }
        }
        // One stream of three bands still tells all three.
        if (srcBands == 3 && ped->outBands == 1)
            for (CARD8 b = 1; b < 3; b++)
                map->format[b] = src->outFormat[b];
    }
    // Set by OwnEncoding; otherwise the parameters belong to elemRaw and must not be freed here.
    if (pvt->ownsParams) pvt->encodeParams = XieFree(pvt->encodeParams);
    pvt->ownsParams = 0;
    pvt->decodeParams = XieFree(pvt->decodeParams);
    pvt->decodePrivate = XieFree(pvt->decodePrivate);
    FreeOutput(ped);
    // Comes last, because this may delete the photomap used above.
    Release(&pvt->photomap);
    return result;
}

// Kept in the private block: an element without parameters has no byte
// for it behind its header.
Bool CopyEPhotoServerChoice(PEDef* ped, const CARD8* sparms, CARD16 length) {
    // The length is in words: none means preference 0, one word has the preference in its first
    // byte, and more is refused.
    if (length > 1) return FALSE;
    EPvt(ped)->preference = length ? sparms[0] : 0;
    return TRUE;
}

} // namespace

// Both vectors pair a preparation that takes a photomap reference with the debrief that drops it.
const DIVector iPhotoVec = {PrepIPhoto, DebriefIPhoto};
const DIVector ePhotoVec = {PrepEPhoto, DebriefEPhoto};

PEDef* MakeIPhoto(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    // The element has a fixed size of 3 words, 12 bytes, with the photomap ID at byte 4.
    if (pe->elemLength != 3) {
        FloError(flo, tag, pe->elemType, xieErrNoFloLength);
        return nullptr;
    }
    return MakeClientDef(flo, tag, pe, 1, 12, sizeof(IPhotoPvt), PE_IMPORT, &iPhotoVec, {}, {4});
}

PEDef* MakeEPhoto(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    // At least 4 words are needed, since the technique and its length are read from bytes 12 to
    // 15.
    if (pe->elemLength <= 3) {
        FloError(flo, tag, pe->elemType, xieErrNoFloLength);
        return nullptr;
    }
    PEDef* ped = WithSourceTag(flo, MakeClientDef(flo, tag, pe, 1, std::size_t{pe->elemLength} * 4,
                                                  sizeof(EPhotoPvt), PE_EXPORT, &ePhotoVec,
                                                  {4, 12, 14}, {8}));
    if (!ped) return nullptr;
    // Read from the copy, whose fields have been brought into native byte order.
    CARD16 number = LoadAt<CARD16>(Raw(ped) + 12), words = LoadAt<CARD16>(Raw(ped) + 14);
    // The definition stays after a Technique error, so that it names its
    // element.
    if (number != xieTecServerChoice)
        CopyTechnique(flo, ped, pe, kEPhotoHeader, xieGroupEncode, 12);
    else if (kEPhotoHeader + std::size_t{words} * 4 > std::size_t{pe->elemLength} * 4 ||
             !CopyEPhotoServerChoice(ped, reinterpret_cast<const CARD8*>(pe) + kEPhotoHeader,
                                     words))
        ErrTechnique(flo, ped, xieGroupEncode, number, words);
    return ped;
}

// Translates the encode block into the decode block that is stored with the data. It relies on
// encodeNumber, encodeLength and encodeParams being set, and replaces a decode block made earlier.
Bool BuildDecodeFromEncode(FloDef* flo, PEDef* ped) {
    EPhotoPvt* pvt = EPvt(ped);
    const auto* e = static_cast<const CARD8*>(pvt->encodeParams);
    // Only bytes the encode parameters hold are read.
    auto at = [&](std::size_t i) -> CARD8 { return e && i < pvt->encodeLength ? e[i] : 0; };
    CARD8 d[16] = {};
    CARD16 length = 4;
    switch (pvt->encodeNumber) {
    case 2:
        // The 4 bytes {1, 1, 8, 4} that PrepSCCanonic makes for byte pixels become {1, 1, 8, 0, 4}
        // followed by three zeros.
        length = 8;
        d[0] = at(0), d[1] = at(1), d[2] = at(2), d[3] = 0, d[4] = at(3);
        break;
    case 3:
        // The order differs between the blocks: bytes 0 to 2 go to 4 to 6, 4 to 6 go to 8 to 10,
        // and 8 and 9 go to 11 and 12. PrepIPhoto and miAnalyzeIPhoto look at 11 and 12.
        length = 16;
        d[3] = at(7);
        d[4] = at(0), d[5] = at(1), d[6] = at(2);
        d[7] = at(3);
        d[8] = at(4), d[9] = at(5), d[10] = at(6);
        d[11] = at(8), d[12] = at(9);
        break;
    case 4:
    case 6:
        d[0] = at(0), d[1] = 1, d[2] = at(2);
        break;
    case 8:
    case 14:
        d[0] = at(0), d[1] = 1, d[2] = at(1);
        break;
    case 10:
        // Byte 2 is derived, not copied: it is 1 when the first encode byte is 1, otherwise 0.
        d[0] = at(0), d[1] = at(1), d[2] = at(0) == 1 ? 1 : 0;
        break;
    case 16:
        d[0] = at(0), d[1] = 1;
        break;
    default:
        ErrGeneric(flo, ped, xieErrNoFloImplementation);
        return FALSE;
    }
    auto* parms = static_cast<CARD8*>(XieMalloc(std::size_t{length}));
    if (!parms) {
        ErrGeneric(flo, ped, xieErrNoFloAlloc);
        return FALSE;
    }
    // The block is complete before the old one is freed, so a failed allocation leaves the private
    // block unchanged.
    std::memcpy(parms, d, length);
    XieFree(pvt->decodeParams);
    pvt->decodeParams = parms;
    pvt->decodeNumber = pvt->encodeNumber;
    pvt->decodeLength = length;
    return TRUE;
}

// Tells whether the import's data could be stored unchanged. Without an import technique, or with
// a different one, the answer is no.
Bool CompareDecode(FloDef*, PEDef* ped) {
    EPhotoPvt* pvt = EPvt(ped);
    CARD16 number = 0, length = 0;
    const auto* theirs =
        static_cast<const CARD8*>(GetImportTechnique(ped->inFlo[0].srcDef, &number, &length));
    if (!theirs || !pvt->decodeParams || number != pvt->decodeNumber) return FALSE;
    // Just the leading bytes that carry parameters count; the rest is fill. For technique 3 that
    // is 13 of the 16 bytes, as byte 12 is the last one BuildDecodeFromEncode sets.
    std::size_t bytes;
    switch (number) {
    case 2:
        bytes = 5;
        break;
    case 3:
        bytes = 13;
        break;
    case 4:
    case 6:
    case 8:
    case 14:
    case 10:
    case 12:
        bytes = 3;
        break;
    case 16:
        bytes = 2;
        break;
    default:
        return FALSE;
    }
    // Only bytes both blocks hold are compared; a shorter one never
    // matches.
    if (bytes > length || bytes > pvt->decodeLength) return FALSE;
    return std::memcmp(theirs, pvt->decodeParams, bytes) == 0;
}

namespace {

// Bits a canonical pixel of the class takes.
CARD8 CanonicBits(const FormatRec& f) {
    switch (f.dataClass) {
    case BIT_PIXEL:
        return 1;
    case BYTE_PIXEL:
        return 8;
    case PAIR_PIXEL:
        return 16;
    default:
        return 32;
    }
}

// Gives the element an encoding of its own: the technique and a copy of
// its parameter block, which the element then owns.
bool OwnEncoding(FloDef* flo, PEDef* ped, CARD16 number, const CARD8* parms, CARD16 length) {
    EPhotoPvt* pvt = EPvt(ped);
    // Both are obtained before anything in the element changes, so a failure leaves its former
    // encoding in place. The copy also has to precede the free below in case parms lies in the old
    // block.
    auto* copy = static_cast<CARD8*>(XieMalloc(length));
    TechniqueEntry* tech = FindTechnique(xieGroupEncode, number);
    if (!copy || !tech) {
        XieFree(copy);
        ErrGeneric(flo, ped, xieErrNoFloAlloc);
        return false;
    }
    std::memcpy(copy, parms, length);
    if (pvt->ownsParams) XieFree(pvt->encodeParams);
    pvt->encodeParams = copy;
    pvt->ownsParams = 1;
    pvt->encodeNumber = number;
    pvt->encodeLength = length;
    ped->techVec = tech;
    return true;
}

// Stores plain pixels. GetServerChoice must have set the output formats before, as the block is
// made from them: one byte band gives {1, 1, 8, 4}, and three give 8, 8, 8 as the first bytes.
Bool PrepSCCanonic(FloDef* flo, PEDef* ped, pointer) {
    EPhotoPvt* pvt = EPvt(ped);
    const FormatRec* f = ped->outFormat;
    bool ok;
    if (ped->outBands == 1) {
        const CARD8 parms[4] = {1, 1, CanonicBits(f[0]), 4};
        ok = OwnEncoding(flo, ped, xieTecUncompressedSingle, parms, sizeof parms);
    } else {
        const CARD8 parms[12] = {CanonicBits(f[0]),
                                 CanonicBits(f[1]),
                                 CanonicBits(f[2]),
                                 1,
                                 4,
                                 4,
                                 4,
                                 1,
                                 1,
                                 xieValBandByPlane,
                                 0,
                                 0};
        ok = OwnEncoding(flo, ped, xieTecUncompressedTriple, parms, sizeof parms);
    }
    if (!ok) return FALSE;
    if (!ped->techVec->prepfnc(flo, ped, pvt->encodeParams)) {
        if (!FloErrorCode(flo)) ErrGeneric(flo, ped, xieErrNoFloAlloc);
        return FALSE;
    }
    // Must follow OwnEncoding, which sets the encode fields this reads.
    return BuildDecodeFromEncode(flo, ped);
}

// Keeps the imported data in its own encoding. GetServerChoice picks this only when the source has
// an import technique, so theirs is set here.
Bool PrepSCSmuggle(FloDef* flo, PEDef* ped, pointer) {
    EPhotoPvt* pvt = EPvt(ped);
    CARD16 number = 0, length = 0;
    const auto* theirs =
        static_cast<const CARD8*>(GetImportTechnique(ped->inFlo[0].srcDef, &number, &length));
    // At least one byte is requested, so that a null result means failure even for an empty block.
    auto* copy = static_cast<CARD8*>(XieMalloc(length ? length : 1));
    if (!copy) {
        ErrGeneric(flo, ped, xieErrNoFloAlloc);
        return FALSE;
    }
    if (length) std::memcpy(copy, theirs, length);
    XieFree(pvt->decodeParams);
    pvt->decodeParams = copy;
    pvt->decodeNumber = number;
    pvt->decodeLength = length;
    pvt->encodeNumber = number;
    // Nothing will be encoded, so there are no encode parameters; bypass makes miAnalyzeEPhoto
    // choose its engine without looking at them.
    pvt->encodeLength = 0;
    pvt->encodeParams = nullptr;
    pvt->bypass = 1;
    return TRUE;
}

Bool PrepSCPackBits(FloDef* flo, PEDef* ped, pointer) {
    static constexpr CARD8 parms[4] = {xieValMSFirst, 0, 0, 0};
    if (!OwnEncoding(flo, ped, 16, parms, sizeof parms)) return FALSE;
    // The output is a byte stream, no longer pixels, and the format is set here because this
    // preparation does not call the technique's own prepfnc.
    ped->outFormat[0].dataClass = STREAM_DATA;
    ped->outFormat[0].interleave = 0;
    return BuildDecodeFromEncode(flo, ped);
}

} // namespace

// Picks the preparation and also sets the formats it starts from. Null means that the preference
// or the imported technique has no choice here, which PrepEPhoto turns into a technique error.
ServerChoicePrep GetServerChoice(FloDef*, PEDef* ped) {
    InputDef* in = &ped->inFlo[0];
    PEDef* src = in->srcDef;
    if (!src) return nullptr;
    CARD8 preference = EPvt(ped)->preference;
    CARD16 number = 0, length = 0;
    bool imported = GetImportTechnique(src, &number, &length) != nullptr;
    bool bitonal = src->outBands == 1 && src->outFormat[0].levels == 2;
    ServerChoicePrep prep = nullptr;
    // Preferences 0 and 2 store plain pixels without regard to how the source arrived. Preference
    // 1 depends on it: bitonal pixels are packed, and data that came encoded is kept.
    if (preference == 0 || preference == 2) {
        prep = PrepSCCanonic;
    } else if (preference == 1 && !imported) {
        prep = bitonal ? PrepSCPackBits : PrepSCCanonic;
    } else if (preference == 1) {
        switch (number) {
        case xieTecUncompressedSingle:
            prep = src->outFormat[0].levels == 2 ? PrepSCPackBits : PrepSCCanonic;
            break;
        case xieTecUncompressedTriple:
            prep = PrepSCCanonic;
            break;
        case 4:
        case 6:
        case 8:
        case xieTecJPEGBaseline:
        case 14:
        case 16:
            prep = PrepSCSmuggle;
            break;
        }
    }
    if (!prep) return nullptr;
    // Data kept in the source's encoding has the formats it arrived in.
    bool kept = prep == PrepSCSmuggle;
    // A kept encoding may have fewer bands than the decoded image, so the count comes from the
    // import's input along with the formats.
    CARD8 bands = kept ? src->inFlo[0].bands : src->outBands;
    in->bands = ped->outBands = bands;
    for (CARD8 b = 0; b < 3; b++) {
        FormatRec f = kept ? src->inFlo[0].inFormat[b] : src->outFormat[b];
        in->inFormat[b] = f;
        ped->outFormat[b] = f;
    }
    return prep;
}

Bool miAnalyzeIPhoto(FloDef* flo, PEDef* ped) {
    PhotomapRec* map = GetImportPhotomap(ped);
    if (!map) {
        ErrGeneric(flo, ped, xieErrNoFloImplementation);
        return FALSE;
    }
    // This is asked before the technique, which matters only when canonical pixels are to be
    // produced.
    if (!miImportCanonic(flo, ped)) {
        ped->ddVec = &IPhotoStreamVec;
        return TRUE;
    }
    const auto* p = static_cast<const CARD8*>(map->tecParms);
    // Byte 12 of the decode block holds the interleave, so more than 12 bytes are required before
    // it is read. A triple block that is too short matches neither test and ends in the error
    // below.
    if (map->technique == xieTecUncompressedSingle ||
        (map->technique == xieTecUncompressedTriple && p && map->lenParms > 12 &&
         p[12] == xieValBandByPlane)) {
        ped->ddVec = &IPhotoUncomByPlaneVec;
        return TRUE;
    }
    if (map->technique == xieTecUncompressedTriple && p && map->lenParms > 12) {
        ped->ddVec = &IPhotoUncomByPixelVec;
        return TRUE;
    }
    if (map->technique == xieTecJPEGBaseline) {
        ped->ddVec = &IPhotoJPEGBaselineVec;
        return TRUE;
    }
    if (FaxTechnique(map->technique)) {
        ped->ddVec = &IPhotoFaxVec;
        return TRUE;
    }
    ErrGeneric(flo, ped, xieErrNoFloImplementation);
    return FALSE;
}

Bool miAnalyzeEPhoto(FloDef* flo, PEDef* ped) {
    EPhotoPvt* pvt = EPvt(ped);
    // Tested first: a kept encoding still carries its technique number, which would otherwise
    // select an encoder.
    if (pvt->bypass) {
        ped->ddVec = &EPhotoBypassVec;
        return TRUE;
    }
    const auto* p = static_cast<const CARD8*>(pvt->encodeParams);
    if (pvt->encodeNumber == xieTecUncompressedTriple && p && p[9] != xieValBandByPlane) {
        ped->ddVec = &EPhotoUncomByPixelVec;
        return TRUE;
    }
    if (pvt->encodeNumber == xieTecUncompressedSingle ||
        pvt->encodeNumber == xieTecUncompressedTriple) {
        ped->ddVec = &EPhotoUncomByPlaneVec;
        return TRUE;
    }
    if (pvt->encodeNumber == xieTecJPEGBaseline) {
        // The encoder takes bands 8 bits deep, and one band of another depth is enough to refuse.
        // The error wants the length in words, hence the division by 4.
        for (CARD8 b = 0; b < ped->inFlo[0].bands && b < 3; b++)
            if (ped->inFlo[0].inFormat[b].depth != 8) {
                ErrTechnique(flo, ped, xieGroupEncode, pvt->encodeNumber, pvt->encodeLength / 4);
                return FALSE;
            }
        ped->ddVec = &EPhotoJPEGBaselineVec;
        return TRUE;
    }
    if (FaxTechnique(pvt->encodeNumber)) {
        ped->ddVec = &EPhotoFAXVec;
        return TRUE;
    }
    ErrGeneric(flo, ped, xieErrNoFloImplementation);
    return FALSE;
}
