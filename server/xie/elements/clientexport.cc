// ExportClientHistogram, ExportClientLUT, ExportClientPhoto and
// ExportClientROI: parsing, the encode techniques' copy and preparation,
// and the choice of engine.
#include <cstring>

#include "core/dispatch/client.h"
#include "core/swap/swap.h"
#include "xie/elements/clientdata.h"
#include "xie/elements/lutroi.h"
#include "xie/elements/technq.h"
#include "xie/runtime/xieerrors.h"
#include "xie/runtime/xiemalloc.h"

namespace {

// Builds and prepares the elements that send histograms, lookup tables, photos and ROIs from a
// photoflo to the client. A Make function checks the element length, copies the element in host
// byte order and attaches a DIVector; its Prep function later validates fields against the
// source's formats and fills in the input and output formats. Photos add a technique: its Copy
// runs while parsing, and its Prep runs inside PrepECPhoto once the formats are in place. The
// analysis functions come last and choose the engine from what preparation left, above all the
// bypass flag and the technique number.
const CARD8* Raw(const PEDef* ped) {
    return reinterpret_cast<const CARD8*>(ped->elemRaw);
}

CARD32 Field32(const PEDef* ped, std::size_t at) {
    return LoadAt<CARD32>(Raw(ped) + at);
}

EPhotoPvt* Pvt(PEDef* ped) {
    return static_cast<EPhotoPvt*>(ped->elemPvt);
}

// Notify is 1 (off), 2 (first data) or 3 (new data).
bool NotifyOk(FloDef* flo, PEDef* ped) {
    CARD8 notify = Raw(ped)[6];
    if (notify >= 1 && notify <= 3) return true;
    ErrValue(flo, ped, notify);
    return false;
}

// Reports the error against the source's phototag rather than the element's own, though the
// element type is the export's.
void SourceError(FloDef* flo, PEDef* ped) {
    FloError(flo, ped->inFlo[0].srcTag, ped->elemRaw->elemType, xieErrNoFloSource);
}

// Input 0 is the image whose format the histogram takes over. The domain is an optional last
// input, present when the tag at byte 16 is nonzero.
Bool PrepECHistogram(FloDef* flo, PEDef* ped) {
    if (!NotifyOk(flo, ped)) return FALSE;
    CARD16 domain = LoadAt<CARD16>(Raw(ped) + 16);
    if (domain) {
        // MakeECHistogram reserves a second input when the domain tag is nonzero, so inCnt - 1 is
        // the domain here and not the image.
        InputDef* d = &ped->inFlo[ped->inCnt - 1];
        const PEDef* src = d->srcDef;
        if (!src || src->outBands != 1 ||
            (src->outFormat[0].dataClass != BIT_PIXEL && src->outFormat[0].dataClass != ROI_DATA)) {
            ErrDomain(flo, ped, domain);
            return FALSE;
        }
        d->bands = 1;
        d->inFormat[0] = src->outFormat[0];
    }
    InputDef* in = &ped->inFlo[0];
    const PEDef* src = in->srcDef;
    // A source without a data class, or whose class is UNCONSTRAINED or above, is a Match error,
    // as is one with other than one band.
    if (!src || src->outBands != 1 || src->outFormat[0].dataClass >= UNCONSTRAINED ||
        !src->outFormat[0].dataClass) {
        ErrGeneric(flo, ped, xieErrNoFloMatch);
        return FALSE;
    }
    in->bands = ped->outBands = 1;
    in->inFormat[0] = src->outFormat[0];
    // Copying the whole source format keeps its levels and dimensions for the engine; just the
    // class changes, because the output is a byte stream.
    ped->outFormat[0] = src->outFormat[0];
    ped->outFormat[0].dataClass = STREAM_DATA;
    ped->swapUnit[0] = 8;
    return TRUE;
}

// Exports a slice of each table band: the start entries are at bytes 8, 12 and 16 and the counts
// at 20, 24 and 28, one pair per band.
Bool PrepECLUT(FloDef* flo, PEDef* ped) {
    if (!NotifyOk(flo, ped)) return FALSE;
    CARD8 order = Raw(ped)[7];
    if (!OrderOk(order)) {
        ErrValue(flo, ped, order);
        return FALSE;
    }
    InputDef* in = &ped->inFlo[0];
    const PEDef* src = in->srcDef;
    CARD8 bands = src ? src->outBands : 0;
    if (!bands || bands > 3) {
        SourceError(flo, ped);
        return FALSE;
    }
    in->bands = ped->outBands = bands;
    for (CARD8 b = 0; b < bands; b++) {
        const FormatRec& f = src->outFormat[b];
        if (f.dataClass != LUT_DATA) {
            SourceError(flo, ped);
            return FALSE;
        }
        std::uint64_t start = Field32(ped, 8 + 4 * b), count = Field32(ped, 20 + 4 * b);
        // The sum is taken in 64 bits so that a large start and count cannot wrap. With a height
        // of 256, start 200 and count 56 pass, count 57 fails, and start 256 fails even with count
        // 0.
        if (start + count > f.height || start >= f.height) {
            ErrGeneric(flo, ped, xieErrNoFloMatch);
            return FALSE;
        }
        in->inFormat[b] = f;
        ped->outFormat[b] = f;
        // The swap unit follows the width of a table entry, which depends on the band's levels, so
        // bands of one table can differ.
        ped->swapUnit[b] = static_cast<CARD8>(LutEntryBytes(f.levels));
    }
    return TRUE;
}

// Sets up default formats, lets the technique's Prep turn them into stream layouts, then tests
// whether the source import's data can be passed on without decoding and encoding it again.
Bool PrepECPhoto(FloDef* flo, PEDef* ped) {
    if (!NotifyOk(flo, ped)) return FALSE;
    EPhotoPvt* pvt = Pvt(ped);
    // Cleared first because miAnalyzeECPhoto reads this flag before it looks at the technique.
    pvt->bypass = 0;
    InputDef* in = &ped->inFlo[0];
    PEDef* src = in->srcDef;
    CARD8 bands = src ? src->outBands : 0;
    if (!bands || bands > 3) {
        SourceError(flo, ped);
        return FALSE;
    }
    in->bands = ped->outBands = bands;
    for (CARD8 b = 0; b < bands; b++) {
        const FormatRec& f = src->outFormat[b];
        // A class of 0, or one with a bit set in its high nibble, is a Match error.
        if (!f.dataClass || (f.dataClass & 0xF0)) {
            ErrGeneric(flo, ped, xieErrNoFloMatch);
            return FALSE;
        }
        in->inFormat[b] = f;
        // The output starts as a copy of the source format. The technique Preps read depth and
        // width from it and overwrite the stream fields, so this loop has to run before prepfnc.
        ped->outFormat[b] = f;
    }
    CARD16 number = LoadAt<CARD16>(Raw(ped) + 8), words = LoadAt<CARD16>(Raw(ped) + 10);
    pointer parms = reinterpret_cast<CARD8*>(ped->elemRaw) + kECPhotoHeader;
    if (!ped->techVec || !ped->techVec->prepfnc(flo, ped, parms)) {
        // A Prep that returns false may already have raised a more exact error, such as the Match
        // error of EncodedLayout; the Technique error is raised when there is none.
        if (!FloErrorCode(flo)) ErrTechnique(flo, ped, xieGroupEncode, number, words);
        return FALSE;
    }
    pvt->encodeNumber = number;
    pvt->encodeLength = static_cast<CARD16>(words * 4);
    // Points into the element's own copy of the request, so it stays valid as long as elemRaw and
    // is not a separate allocation. The length beside it is in bytes: 3 parameter words give 12.
    pvt->encodeParams = parms;
    // The shortcut applies when the direct source is an import. The encode parameters are restated
    // as decode parameters and compared with those of the import; on a match this element takes
    // the import's input format, so the encoded data goes through as it came.
    if (src->peFlags & PE_IMPORT) {
        if (BuildDecodeFromEncode(flo, ped) && CompareDecode(flo, ped)) {
            const InputDef& from = src->inFlo[0];
            in->bands = from.bands;
            for (CARD8 b = 0; b < 3; b++)
                in->inFormat[b] = from.inFormat[b];
            pvt->bypass = 1;
        }
        // The decode parameters serve just the comparison, so they are released whether or not it
        // matched.
        pvt->decodeParams = XieFree(pvt->decodeParams);
        pvt->decodeNumber = pvt->decodeLength = 0;
    }
    // BuildDecodeFromEncode can fail with a flo error, which must fail the preparation; a plain
    // mismatch raises none and still succeeds.
    return !FloErrorCode(flo);
}

Bool PrepECROI(FloDef* flo, PEDef* ped) {
    if (!NotifyOk(flo, ped)) return FALSE;
    InputDef* in = &ped->inFlo[0];
    const PEDef* src = in->srcDef;
    if (!src || src->outBands != 1 || src->outFormat[0].dataClass != ROI_DATA) {
        SourceError(flo, ped);
        return FALSE;
    }
    in->bands = ped->outBands = 1;
    in->inFormat[0] = src->outFormat[0];
    ped->outFormat[0] = src->outFormat[0];
    ped->swapUnit[0] = 16;
    return TRUE;
}

constexpr CARD8 kClientExport = PE_EXPORT | PE_CLIENT_EXPORT;

// For a field needed straight from the request, before MakeClientDef has made its swapped copy.
CARD16 Swapped16(const FloDef* flo, CARD16 v) {
    return flo->reqClient && flo->reqClient->swapped ? Swap16(v) : v;
}

} // namespace

const DIVector eHistogramVec = {PrepECHistogram, nullptr};
const DIVector eCLUTVec = {PrepECLUT, nullptr};
const DIVector eCPhotoVec = {PrepECPhoto, nullptr};
const DIVector eCROIVec = {PrepECROI, nullptr};

// The domain tag decides how many inputs the definition gets, so it is read from the request
// before the definition exists. Offset 16 is also in the swap list, so PrepECHistogram finds the
// same value in the copy.
PEDef* MakeECHistogram(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    if (pe->elemLength != 5) {
        FloError(flo, tag, pe->elemType, xieErrNoFloLength);
        return nullptr;
    }
    CARD16 domain = Swapped16(flo, LoadAt<CARD16>(reinterpret_cast<const CARD8*>(pe) + 16));
    PEDef* ped = WithSourceTag(flo, MakeClientDef(flo, tag, pe, domain ? 2 : 1, 20, 0,
                                                  kClientExport, &eHistogramVec, {4, 16}, {8, 12}));
    if (ped && domain) ped->inFlo[1].srcTag = domain;
    return ped;
}

// The length must be exactly 8 words, the 32 bytes copied: the header and tag fields, then three
// starts and three counts.
PEDef* MakeECLUT(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    if (pe->elemLength != 8) {
        FloError(flo, tag, pe->elemType, xieErrNoFloLength);
        return nullptr;
    }
    return WithSourceTag(flo, MakeClientDef(flo, tag, pe, 1, 32, 0, kClientExport, &eCLUTVec, {4},
                                            {8, 12, 16, 20, 24, 28}));
}

PEDef* MakeECROI(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    if (pe->elemLength < 2) {
        FloError(flo, tag, pe->elemType, xieErrNoFloLength);
        return nullptr;
    }
    return WithSourceTag(flo, MakeClientDef(flo, tag, pe, 1, std::size_t{pe->elemLength} * 4, 0,
                                            kClientExport, &eCROIVec, {4}, {}));
}

// Three words are the least that hold the technique number at byte 8 and its word count at byte
// 10. The whole element is copied, since the parameters follow the header.
PEDef* MakeECPhoto(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    if (pe->elemLength < 3) {
        FloError(flo, tag, pe->elemType, xieErrNoFloLength);
        return nullptr;
    }
    PEDef* ped = WithSourceTag(flo, MakeClientDef(flo, tag, pe, 1, std::size_t{pe->elemLength} * 4,
                                                  sizeof(EPhotoPvt), kClientExport, &eCPhotoVec,
                                                  {4, 8, 10}, {}));
    // A refused technique has already raised its error, so the definition is freed here and the
    // caller gets null.
    if (ped && !CopyTechnique(flo, ped, pe, kECPhotoHeader, xieGroupEncode, 8))
        ped = FreePEDef(ped);
    return ped;
}

namespace {

// Unlike Swapped16, this also accepts a null flo.
bool Swapping(const FloDef* flo) {
    return flo && flo->reqClient && flo->reqClient->swapped;
}

// The stream layout of an output band: stride x width, rounded up to the
// scanline pad; false after a Match error when it does not fit 32 bits.
bool EncodedLayout(FloDef* flo, PEDef* ped, FormatRec* f, CARD8 interleave, CARD32 stride,
                   CARD8 pad) {
    // The width must already be in the format, as the pitch is computed from it in 64 bits before
    // the range check. Encoded lines get no left padding, hence the 0.
    std::uint64_t pitch = StreamPitch(stride, f->width, 0, pad);
    if (pitch > 0xffffffffu) {
        ErrGeneric(flo, ped, xieErrNoFloMatch);
        return false;
    }
    f->dataClass = STREAM_DATA;
    f->interleave = interleave;
    f->stride = stride;
    f->pitch = static_cast<CARD32>(pitch);
    return true;
}

} // namespace

Bool CopyECPhotoG32D(FloDef* flo, PEDef* ped, pointer s, pointer t, CARD16 length) {
    if (!CopyTechniqueParms(flo, ped, s, t, length)) return FALSE;
    // The 32-bit field at byte 4 exists when at least two words were sent; with one word the swap
    // would touch bytes behind the parameters.
    if (Swapping(flo) && length >= 2) SwapFieldAt<CARD32>(t, 4);
    return TRUE;
}

// The parameters hold three table sizes in bytes at 8, 10 and 12, and the tables follow from byte
// 16 in the order q, ac, dc. A size of 0 gives a null table pointer.
Bool CopyECPhotoJPEGBaseline(FloDef* flo, PEDef* ped, pointer s, pointer t, CARD16 length) {
    if (!CopyTechniqueParms(flo, ped, s, t, length)) return FALSE;
    auto* p = static_cast<CARD8*>(t);
    // The sizes are swapped before they are read, because the bounds check and the table pointers
    // depend on them.
    if (Swapping(flo)) SwapFields16(p, 8, 10, 12);
    CARD16 q = LoadAt<CARD16>(p + 8), ac = LoadAt<CARD16>(p + 10), dc = LoadAt<CARD16>(p + 12);
    if (q % 4 || ac % 4 || dc % 4) return FALSE;
    // The tables must lie inside the parameters the client sent.
    std::uint64_t end = 16 + std::uint64_t{q} + ac + dc;
    // For example, sizes 64, 0 and 28 end at byte 108, so the client must have sent at least 27
    // words.
    if (end > std::uint64_t{length} * 4) return FALSE;
    auto* pvt = static_cast<JPEGEncodePvt*>(XieCalloc(sizeof(JPEGEncodePvt)));
    if (!pvt) {
        ErrGeneric(flo, ped, xieErrNoFloAlloc);
        return FALSE;
    }
    // The table pointers refer to the element's copy of the parameters and own nothing; just the
    // block holding them is allocated, replacing an earlier techPvt.
    pvt->qTable = q ? p + 16 : nullptr;
    pvt->acTable = ac ? p + 16 + q : nullptr;
    pvt->dcTable = dc ? p + 16 + q + ac : nullptr;
    XieFree(ped->techPvt);
    ped->techPvt = pvt;
    return TRUE;
}

Bool PrepECPhotoUnSingle(FloDef* flo, PEDef* ped, pointer parms) {
    const auto* p = static_cast<const CARD8*>(parms);
    CARD8 fill = p[0], pixel = p[1], stride = p[2], pad = p[3];
    FormatRec& f = ped->outFormat[0];
    // The stride is in bits per pixel and must hold a pixel: depth 12 with stride 8 is refused,
    // which PrepECPhoto turns into a Technique error.
    if (ped->outBands != 1 || !OrderOk(fill) || !OrderOk(pixel) || stride < f.depth || !PadOk(pad))
        return FALSE;
    return EncodedLayout(flo, ped, &f, 0, stride, pad);
}

Bool PrepECPhotoUnTriple(FloDef* flo, PEDef* ped, pointer parms) {
    const auto* p = static_cast<const CARD8*>(parms);
    const CARD8* stride = p;
    CARD8 pixel = p[3], fill = p[7], order = p[8], interleave = p[9];
    const CARD8* pad = p + 4;
    if (ped->outBands != 3 || !OrderOk(fill) || !OrderOk(pixel) || !OrderOk(order) ||
        !OrderOk(interleave))
        return FALSE;
    // The image formats are saved from the input because the loop below rewrites the output bands
    // and, with reversed order, still needs the originals.
    FormatRec image[3] = {ped->inFlo[0].inFormat[0], ped->inFlo[0].inFormat[1],
                          ped->inFlo[0].inFormat[2]};
    // Interleaved pixels share one stream, so the bands need equal dimensions and their depths
    // together must fit one stride: 5, 6 and 5 bits need at least 16.
    if (interleave == xieValBandByPixel) {
        CARD32 depths = 0;
        for (const FormatRec& f : image) {
            if (f.width != image[0].width || f.height != image[0].height || f.depth > 16)
                return FALSE;
            depths += f.depth;
        }
        if (depths > stride[0] || !PadOk(pad[0])) return FALSE;
        ped->outBands = 1;
        return EncodedLayout(flo, ped, &ped->outFormat[0], 1, stride[0], pad[0]);
    }
    for (CARD8 k = 0; k < 3; k++) {
        // Stream band k carries the image band the band order puts there.
        FormatRec& f = ped->outFormat[k];
        // With xieValMSFirst stream band 0 takes image band 2 and band 2 takes band 0. The band
        // number is then reset to the stream's, and the stride is checked against the depth of the
        // band actually carried.
        f = image[order == xieValMSFirst ? 2 - k : k];
        f.band = k;
        if (stride[k] < f.depth || f.depth > 16 || !PadOk(pad[k])) return FALSE;
        if (!EncodedLayout(flo, ped, &f, 0, stride[k], pad[k])) return FALSE;
    }
    return TRUE;
}

Bool PrepECPhotoCoded(FloDef*, PEDef* ped, pointer parms) {
    if (!OrderOk(static_cast<const CARD8*>(parms)[0])) return FALSE;
    ped->outFormat[0].dataClass = STREAM_DATA;
    ped->outFormat[0].interleave = 0;
    return TRUE;
}

// Single-band images ignore the order and interleave bytes. For several bands, band-by-pixel
// reduces the output to one stream, while band-by-plane leaves one stream per band.
Bool PrepECPhotoJPEGBaseline(FloDef*, PEDef* ped, pointer parms) {
    const auto* p = static_cast<const CARD8*>(parms);
    CARD8 interleave = p[0], order = p[1];
    if (ped->outBands == 1) {
        ped->outFormat[0].interleave = 0;
    } else {
        if (!OrderOk(order) || !OrderOk(interleave)) return FALSE;
        for (CARD8 b = 0; b < 3; b++)
            ped->outFormat[b].interleave = interleave == xieValBandByPixel;
        if (interleave == xieValBandByPixel)
            ped->outBands = 1;
        else
            ped->outFormat[1].dataClass = ped->outFormat[2].dataClass = STREAM_DATA;
    }
    ped->outFormat[0].dataClass = STREAM_DATA;
    return TRUE;
}

Bool miAnalyzeECHist(FloDef*, PEDef* ped) {
    ped->ddVec = &ECHistVec;
    return TRUE;
}

Bool miAnalyzeECLUT(FloDef*, PEDef* ped) {
    ped->ddVec = &ECLUTVec;
    return TRUE;
}

Bool miAnalyzeECROI(FloDef*, PEDef* ped) {
    ped->ddVec = &ECROIVec;
    return TRUE;
}

// Bypass is tested first: the data is then already encoded, so the technique checks, including the
// JPEG depth rule, do not apply.
Bool miAnalyzeECPhoto(FloDef* flo, PEDef* ped) {
    EPhotoPvt* pvt = Pvt(ped);
    if (pvt->bypass) {
        ped->ddVec = &ECPhotoStreamVec;
        return TRUE;
    }
    CARD16 number = LoadAt<CARD16>(Raw(ped) + 8);
    const CARD8* parms = Raw(ped) + kECPhotoHeader;
    if (number == xieTecUncompressedSingle) {
        ped->ddVec = &ECPhotoUncomByPlaneVec;
        return TRUE;
    }
    if (number == xieTecUncompressedTriple) {
        ped->ddVec =
            parms[9] == xieValBandByPixel ? &ECPhotoUncomByPixelVec : &ECPhotoUncomByPlaneVec;
        return TRUE;
    }
    if (number == xieTecJPEGBaseline) {
        // The JPEG engine is chosen just for 8-bit input bands; another depth is a Technique
        // error, found here rather than during preparation.
        for (CARD8 b = 0; b < ped->inFlo[0].bands && b < 3; b++)
            if (ped->inFlo[0].inFormat[b].depth != 8) {
                ErrTechnique(flo, ped, xieGroupEncode, number, LoadAt<CARD16>(Raw(ped) + 10));
                return FALSE;
            }
        ped->ddVec = &ECPhotoJPEGBaselineVec;
        return TRUE;
    }
    if (FaxTechnique(number)) {
        ped->ddVec = &ECPhotoFAXVec;
        return TRUE;
    }
    ErrGeneric(flo, ped, xieErrNoFloImplementation);
    return FALSE;
}
