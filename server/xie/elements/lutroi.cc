// LUT and ROI imports and exports.  Imports hold a reference on their
// resource from preparation to debrief; exports replace or merge the
// resource's contents only when the photoflo ended well.
#include "xie/elements/lutroi.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "core/dispatch/client.h"
#include "core/resource/resource.h"
#include "core/swap/swap.h"
#include "xie/elements/clientdata.h"
#include "xie/engines/engineslots.h"
#include "xie/runtime/petex.h"
#include "xie/runtime/resources.h"
#include "xie/runtime/strips.h"
#include "xie/runtime/xieclients.h"
#include "xie/runtime/xieerrors.h"
#include "xie/runtime/xiemalloc.h"

namespace {

// Moves lookup tables and regions of interest between server resources and a photoflo. A Make
// function checks and copies the request element, preparation looks up the resource, keeps a
// counted reference to it in elemPvt and sets the output formats, and analysis attaches an engine
// vector. The import engines pass the stored strip itself downstream. The export engines leave
// their results in outStrips, and debrief is where those reach the resource. Each debrief ends by
// giving up the reference, whatever the outcome of the run.
constexpr CARD16 kImportLUT = 6, kImportROI = 8, kExportLUT = 35, kExportROI = 37;

// elemPvt: its size word, then the referenced record.
struct ResourcePvt {
    CARD32 size;
    // Set only once a reference has been taken and cleared again by Release, so a second Release
    // does nothing.
    pointer resource;
};

ResourcePvt* Pvt(PEDef* ped) {
    return static_cast<ResourcePvt*>(ped->elemPvt);
}

// Offsets into this copy are in bytes. Make has already put its listed fields in server order, so
// LoadAt needs no further swapping.
const CARD8* Raw(const PEDef* ped) {
    return reinterpret_cast<const CARD8*>(ped->elemRaw);
}

// A definition of one input with the raw element copied and the 16-bit
// fields at at16 and 32-bit at at32 swapped for the client; null after a
// flo error.
PEDef* Make(FloDef* flo, CARD16 tag, const xieTypElement* pe, CARD16 words, CARD8 flags,
            const DIVector* vec, std::initializer_list<int> at16, std::initializer_list<int> at32) {
    // Lengths count 4-byte words. The exact match keeps the fixed offsets read later inside the
    // copy: six words are 24 bytes, and the last field read by ExportLUT fills bytes 20 to 23.
    if (pe->elemLength != words) {
        FloError(flo, tag, pe->elemType, xieErrNoFloLength);
        return nullptr;
    }
    return MakeClientDef(flo, tag, pe, 1, std::size_t{words} * 4, sizeof(ResourcePvt), flags, vec,
                         at16, at32);
}

// The cast is unchecked, so Rec must be the record type that Reference stored for this element.
template <typename Rec> Rec* Held(PEDef* ped) {
    return static_cast<Rec*>(Pvt(ped)->resource);
}

// Looks the resource up and takes a reference; null after a flo error.
template <typename Rec> Rec* Reference(FloDef* flo, PEDef* ped, RESTYPE type, int code, XID id) {
    auto* rec = static_cast<Rec*>(LookupIDByType(id, type));
    if (!rec) {
        ErrResource(flo, ped, code, id);
        return nullptr;
    }
    // A failed count leaves elemPvt untouched, so debrief can't give back a reference that was
    // never taken.
    if (!TakeReference(&rec->refCnt)) {
        ErrGeneric(flo, ped, xieErrNoFloAlloc);
        return nullptr;
    }
    Pvt(ped)->resource = rec;
    return rec;
}

// Drops the element's reference: the last one deletes the resource, by
// its ID while that still names it.
template <typename Rec> void Release(PEDef* ped, RESTYPE type, int (*remove)(pointer, XID)) {
    // The pointer is cleared before the record may be deleted, so the element never keeps a
    // dangling one.
    Rec* rec = Held<Rec>(ped);
    if (!rec) return;
    Pvt(ped)->resource = nullptr;
    if (rec->refCnt > 1) {
        rec->refCnt--;
    } else if (LookupIDByType(rec->ID, type) == rec) {
        FreeResourceByType(rec->ID, type, FALSE);
    } else {
        remove(rec, rec->ID);
    }
}

// The fields without a parameter end up zero, since the whole record is cleared first.
void SetFormat(FormatRec* f, CARD8 dataClass, CARD8 band, CARD32 width, CARD32 height,
               CARD32 levels) {
    *f = FormatRec{};
    f->dataClass = dataClass;
    f->band = band;
    f->width = width;
    f->height = height;
    f->levels = levels;
}

void FreeOutput(PEDef* ped) {
    for (StripLst& list : ped->outStrips)
        FreeStrips(&list);
}

Bool PrepILUT(FloDef* flo, PEDef* ped) {
    // If a later check fails, the reference stays in elemPvt, where DebriefILUT finds it.
    auto* lut = Reference<LUTRec>(flo, ped, RT_LUT, xieErrNoFloLUT, LoadAt<CARD32>(Raw(ped) + 4));
    if (!lut) return FALSE;
    // A LUT with no bands has no contents to import, which is reported as an access error.
    if (!lut->lutCnt) {
        ErrGeneric(flo, ped, xieErrNoFloAccess);
        return FALSE;
    }
    if (lut->lutCnt != 1 && lut->lutCnt != 3) {
        ErrGeneric(flo, ped, xieErrNoFloImplementation);
        return FALSE;
    }
    ped->inFlo[0].bands = ped->outBands = lut->lutCnt;
    for (CARD8 b = 0; b < lut->lutCnt; b++) {
        const LUTBandRec& band = lut->band[b];
        // The image fields are reused for tables: width carries the band order and height the
        // number of entries. DebriefELUT reads them back in the same way, so both places must
        // change together.
        SetFormat(&ped->outFormat[b], LUT_DATA, b, band.order, band.length, band.levels);
        ped->inFlo[0].inFormat[b] = ped->outFormat[b];
    }
    return TRUE;
}

// The outcome of the run is ignored, because an import has nothing to store and only gives up its
// reference.
Bool DebriefILUT(FloDef*, PEDef* ped, Bool) {
    Release<LUTRec>(ped, RT_LUT, DeleteLUT);
    return TRUE;
}

Bool PrepIROI(FloDef* flo, PEDef* ped) {
    auto* roi = Reference<ROIRec>(flo, ped, RT_ROI, xieErrNoFloROI, LoadAt<CARD32>(Raw(ped) + 4));
    if (!roi) return FALSE;
    if (ListEmpty(&roi->strips)) {
        ErrGeneric(flo, ped, xieErrNoFloAccess);
        return FALSE;
    }
    ped->inFlo[0].bands = ped->outBands = 1;
    // A region has no size or levels here, so only the data class tells it apart.
    SetFormat(&ped->outFormat[0], ROI_DATA, 0, 0, 0, 0);
    ped->inFlo[0].inFormat[0] = ped->outFormat[0];
    return TRUE;
}

Bool DebriefIROI(FloDef*, PEDef* ped, Bool) {
    Release<ROIRec>(ped, RT_ROI, DeleteROI);
    return TRUE;
}

Bool PrepELUT(FloDef* flo, PEDef* ped) {
    const CARD8* raw = Raw(ped);
    auto* lut = Reference<LUTRec>(flo, ped, RT_LUT, xieErrNoFloLUT, LoadAt<CARD32>(raw + 8));
    if (!lut) return FALSE;
    // Byte 6 is the merge flag, the LUT's ID is at 8, and three 32-bit start indexes follow from
    // 12.
    bool merge = raw[6];
    CARD32 start[3];
    for (int b = 0; b < 3; b++)
        start[b] = LoadAt<CARD32>(raw + 12 + 4 * b);
    // Replacing a table rewrites it from entry 0, so a nonzero start is refused and the error
    // carries that value.
    if (!merge)
        for (CARD32 s : start)
            if (s) {
                ErrValue(flo, ped, s);
                return FALSE;
            }
    InputDef* in = &ped->inFlo[0];
    const PEDef* src = in->srcDef;
    CARD8 bands = src ? src->outBands : 0;
    in->bands = ped->outBands = bands;
    for (CARD8 b = 0; b < bands && b < 3; b++) {
        const FormatRec& f = src->outFormat[b];
        if (f.dataClass != LUT_DATA) {
            // The error carries the source's tag, since it is the source that delivers the wrong
            // class of data.
            FloError(flo, in->srcTag, ped->elemRaw->elemType, xieErrNoFloSource);
            return FALSE;
        }
        // A merge needs an existing band with equal levels and room for the new entries. With 256
        // stored entries and a start of 200, 56 new ones fit and 57 don't. The 64-bit sum keeps a
        // start near the 32-bit limit from wrapping round to a small index.
        if (merge && (b >= lut->lutCnt || lut->band[b].levels != f.levels ||
                      std::uint64_t{start[b]} + f.height > lut->band[b].length)) {
            ErrGeneric(flo, ped, xieErrNoFloMatch);
            return FALSE;
        }
        in->inFormat[b] = f;
        ped->outFormat[b] = f;
    }
    return TRUE;
}

// The table of the strip list: its first strip's bytes, or null when it
// holds fewer than bytes.
CARD8* Table(StripLst* list, std::uint64_t bytes) {
    Strip* s = ListFirst(list);
    if (!s || !s->data) return nullptr;
    // The data may begin inside the buffer, so the offset counts towards the size: at bit offset
    // 64, a table of 100 bytes needs a buffer of at least 108.
    std::uint64_t off = s->bitOffset / 8;
    return off + bytes <= s->bufSize ? s->data + off : nullptr;
}

// Copies each band's table into the LUT's at its start index; nothing is
// written unless every band fits.
Bool MergeLUT(FloDef* flo, PEDef* ped, LUTRec* lut) {
    const CARD8* raw = Raw(ped);
    CARD8* from[3] = {};
    CARD8* to[3] = {};
    std::uint64_t bytes[3] = {}, at[3] = {};
    // The LUT is shared and may have changed since preparation, so bands and ranges are checked
    // again against its present state.
    CARD8 bands = ped->outBands < lut->lutCnt ? ped->outBands : lut->lutCnt;
    for (CARD8 b = 0; b < bands; b++) {
        const LUTBandRec& band = lut->band[b];
        std::uint64_t size = LutEntryBytes(band.levels);
        std::uint64_t start = LoadAt<CARD32>(raw + 12 + 4 * b);
        std::uint64_t n = ped->outFormat[b].height;
        // Entries become bytes here. Writing 20 two-byte entries from index 10 gives bytes 40 and
        // at 20, so the stored table must hold 60 bytes.
        bytes[b] = n * size;
        at[b] = start * size;
        from[b] = Table(&ped->outStrips[b], bytes[b]);
        to[b] = start + n <= band.length ? Table(&lut->strips[b], at[b] + bytes[b]) : nullptr;
        // A band with no entries may lack a strip on either side, as nothing is copied for it.
        if ((!from[b] || !to[b]) && bytes[b]) {
            ErrGeneric(flo, ped, xieErrNoFloMatch);
            return FALSE;
        }
    }
    // This second pass starts only after all bands were checked. memmove stays correct if source
    // and target share a buffer, as can happen when the table came from an import of the same LUT.
    for (CARD8 b = 0; b < bands; b++)
        if (bytes[b]) std::memmove(to[b] + at[b], from[b], bytes[b]);
    return TRUE;
}

Bool DebriefELUT(FloDef* flo, PEDef* ped, Bool ok) {
    auto* lut = Held<LUTRec>(ped);
    Bool result = TRUE;
    // A count of 1 means that only this element still holds the LUT. Release will delete it below,
    // so storing into it is skipped.
    if (ok && lut && lut->refCnt > 1) {
        if (!Raw(ped)[6]) {
            // The old strips must go before the new ones are put in the same lists, and the band
            // records are then rebuilt from the output formats.
            for (StripLst& list : lut->strips)
                FreeStrips(&list);
            lut->lutCnt = ped->outBands;
            for (CARD8 b = 0; b < ped->outBands && b < 3; b++) {
                const FormatRec& f = ped->outFormat[b];
                lut->band[b] = {static_cast<CARD8>(f.width), f.height, f.levels};
                // A band that fails records the error but doesn't stop the loop, so the remaining
                // bands are still stored.
                if (!DebriefStrips(&ped->outStrips[b], &lut->strips[b])) {
                    ErrGeneric(flo, ped, xieErrNoFloAlloc);
                    result = FALSE;
                }
            }
        } else {
            result = MergeLUT(flo, ped, lut);
        }
    }
    // This cleanup runs on success, failure and skipped storing alike. The LUT is released last
    // because the code above still uses it.
    FreeOutput(ped);
    Release<LUTRec>(ped, RT_LUT, DeleteLUT);
    return result;
}

Bool PrepEROI(FloDef* flo, PEDef* ped) {
    auto* roi = Reference<ROIRec>(flo, ped, RT_ROI, xieErrNoFloROI, LoadAt<CARD32>(Raw(ped) + 8));
    if (!roi) return FALSE;
    InputDef* in = &ped->inFlo[0];
    const PEDef* src = in->srcDef;
    // A region travels as exactly one band of ROI data, so a missing source, several bands or
    // another class are all refused.
    if (!src || src->outBands != 1 || src->outFormat[0].dataClass != ROI_DATA) {
        FloError(flo, in->srcTag, ped->elemRaw->elemType, xieErrNoFloSource);
        return FALSE;
    }
    in->bands = ped->outBands = 1;
    in->inFormat[0] = src->outFormat[0];
    ped->outFormat[0] = src->outFormat[0];
    return TRUE;
}

Bool DebriefEROI(FloDef* flo, PEDef* ped, Bool ok) {
    auto* roi = Held<ROIRec>(ped);
    Bool result = TRUE;
    // As for the LUT, storing is skipped when this element holds the last reference. A region has
    // no merge form, so its old strips are simply replaced.
    if (ok && roi && roi->refCnt > 1) {
        FreeStrips(&roi->strips);
        if (!DebriefStrips(&ped->outStrips[0], &roi->strips)) {
            ErrGeneric(flo, ped, xieErrNoFloAlloc);
            result = FALSE;
        }
    }
    FreeOutput(ped);
    Release<ROIRec>(ped, RT_ROI, DeleteROI);
    return result;
}

// The engines.

Bool CreatePlain(FloDef* flo, PEDef* ped) {
    // No private state is needed, since these engines reach the resource through elemPvt.
    return MakePETex(flo, ped, 0, FALSE, FALSE);
}
Bool CreateIROI(FloDef* flo, PEDef* ped) {
    // The private area holds one strip pointer, filled by InitializeIROI and read by ActivateIROI.
    return MakePETex(flo, ped, sizeof(Strip*), FALSE, FALSE);
}
Bool ResetImport(FloDef*, PEDef* ped) {
    ResetEmitter(ped);
    return TRUE;
}
Bool ResetEROI(FloDef*, PEDef* ped) {
    ResetReceptors(ped);
    return TRUE;
}

Bool InitializeILUT(FloDef* flo, PEDef* ped) {
    return InitEmitter(flo, ped, 0, -1);
}

// Hands the stored table (the whole of it, so final) to the output band.
bool Pass(FloDef* flo, PETex* pet, CARD8 b, Strip* stored) {
    // This marks the resource's own strip, not a copy of it.
    stored->final = 1;
    return flo->stripVec->pass_strip(flo, pet, &pet->emitter[b], stored);
}

int ActivateILUT(FloDef* flo, PEDef* ped, PETex* pet) {
    auto* lut = Held<LUTRec>(ped);
    for (CARD8 b = 0; lut && b < lut->lutCnt && b < 3; b++) {
        // Bit b of emitting stands for band b: a value of 5 passes bands 0 and 2 and skips band 1.
        if (!(pet->emitting & (1u << b))) continue;
        Strip* stored = ListFirst(&lut->strips[b]);
        // Preparation checked only the band count, so a band without a strip is first noticed
        // here.
        if (!stored) {
            ErrGeneric(flo, ped, xieErrNoFloAccess);
            return 0;
        }
        if (!Pass(flo, pet, b, stored)) return 0;
    }
    return 1;
}

Bool InitializeIROI(FloDef* flo, PEDef* ped) {
    // An empty list leaves a null pointer here, which ActivateIROI turns into an access error.
    auto* roi = Held<ROIRec>(ped);
    *static_cast<Strip**>(ped->peTex->private_) = roi ? ListFirst(&roi->strips) : nullptr;
    return InitEmitter(flo, ped, 0, -1);
}

int ActivateIROI(FloDef* flo, PEDef* ped, PETex* pet) {
    Strip* stored = *static_cast<Strip**>(pet->private_);
    if (!(pet->emitting & 1)) return 0;
    if (!stored) {
        ErrGeneric(flo, ped, xieErrNoFloAccess);
        return 0;
    }
    return Pass(flo, pet, 0, stored) ? 1 : 0;
}

Bool InitializeELUT(FloDef* flo, PEDef* ped) {
    return InitReceptors(flo, ped, 0, 1) && InitEmitter(flo, ped, 0, -1);
}

int ActivateELUT(FloDef* flo, PEDef*, PETex* pet) {
    for (Band& band : pet->receptor[0].band) {
        // Passing the final strip may end the inputs and free the list.
        for (Strip* s = ListFirst(&band.strips); s;) {
            // The successor and the final flag are read before the strip is passed on, because the
            // strip can't be relied on afterwards.
            Strip* next = ListNext(&band.strips, s);
            bool last = s->final;
            if (!flo->stripVec->pass_strip(flo, pet, &pet->emitter[band.bandNumber], s)) return 0;
            s = last ? nullptr : next;
        }
        // Everything held counts as consumed, so free_data can drop the strips that were just
        // passed on.
        band.curUnit = band.keptEnd;
        flo->stripVec->free_data(flo, pet, &band);
    }
    return 1;
}

Bool InitializeEROI(FloDef* flo, PEDef* ped) {
    // Only a receptor is set up. NoActivate does no work, and DebriefEROI later takes the region
    // from outStrips.
    return InitReceptor(flo, ped, &ped->peTex->receptor[0], 0, 0, 0, 0xff);
}

int NoActivate(FloDef*, PEDef*, PETex*) {
    return 0;
}

Bool Analyze(PEDef* ped, const EngineVector* vec) {
    ped->ddVec = vec;
    return TRUE;
}

} // namespace

const DIVector iLUTVec = {PrepILUT, DebriefILUT};
const DIVector iROIVec = {PrepIROI, DebriefIROI};
const DIVector eLUTVec = {PrepELUT, DebriefELUT};
const DIVector eROIVec = {PrepEROI, DebriefEROI};

const EngineVector miLUTVec = {CreatePlain, InitializeILUT, ActivateILUT,
                               NoFlush,     ResetImport,    DestroyEngine};
const EngineVector miROIVec = {CreateIROI, InitializeIROI, ActivateIROI,
                               NoFlush,    ResetImport,    DestroyEngine};
const EngineVector ELUTVec = {CreatePlain, InitializeELUT,           ActivateELUT,
                              NoFlush,     ResetReceptorsAndEmitter, DestroyEngine};
const EngineVector meROIVec = {CreatePlain, InitializeEROI, NoActivate,
                               NoFlush,     ResetEROI,      DestroyEngine};

PEDef* MakeILUT(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    return Make(flo, tag, pe, 2, PE_IMPORT, &iLUTVec, {}, {4});
}
PEDef* MakeIROI(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    return Make(flo, tag, pe, 2, PE_IMPORT, &iROIVec, {}, {4});
}
PEDef* MakeELUT(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    // The 24 bytes hold a 16-bit field at 4 and 32-bit fields from 8 on. The merge flag at 6 is a
    // single byte and needs no swapping.
    return WithSourceTag(flo, Make(flo, tag, pe, 6, PE_EXPORT, &eLUTVec, {4}, {8, 12, 16, 20}));
}
PEDef* MakeEROI(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    return WithSourceTag(flo, Make(flo, tag, pe, 3, PE_EXPORT, &eROIVec, {4}, {8}));
}

Bool miAnalyzeILUT(FloDef*, PEDef* ped) {
    return Analyze(ped, &miLUTVec);
}
Bool miAnalyzeIROI(FloDef*, PEDef* ped) {
    return Analyze(ped, &miROIVec);
}
Bool miAnalyzeELUT(FloDef*, PEDef* ped) {
    return Analyze(ped, &ELUTVec);
}
Bool miAnalyzeEROI(FloDef*, PEDef* ped) {
    return Analyze(ped, &meROIVec);
}
