// ImportClientLUT, ImportClientPhoto and ImportClientROI: parsing, the
// decode techniques' copy and preparation, and the choice of engine.
#include <cstring>

#include "core/dispatch/client.h"
#include "core/swap/swap.h"
#include "xie/elements/clientdata.h"
#include "xie/elements/lutroi.h"
#include "xie/elements/technq.h"
#include "xie/runtime/petex.h"
#include "xie/runtime/resources.h"
#include "xie/runtime/xieerrors.h"
#include "xie/runtime/xiemalloc.h"

namespace {

// Builds and prepares the elements that bring lookup tables, photos and ROIs from the client into
// a photoflo, and holds the parsing helpers the export elements share. A Make function checks the
// length and has MakeClientDef copy the request in host byte order; photos also pass through
// CopyTechnique, which selects the technique and copies its parameters. Preparation then describes
// two sides: the input as the stream the client sends, the output as the canonical data later
// elements see. Analysis picks the engine last, going by whether the photo must be decoded and by
// the technique and interleave.
const CARD8* Raw(const PEDef* ped) {
    return reinterpret_cast<const CARD8*>(ped->elemRaw);
}

CARD32 Field32(const PEDef* ped, std::size_t at) {
    return LoadAt<CARD32>(Raw(ped) + at);
}

// The output band an input band of a triple import feeds.
CARD8 Fed(CARD8 dataClass, CARD8 bandOrder, CARD8 band) {
    return dataClass == 1 || bandOrder != xieValMSFirst ? band : static_cast<CARD8>(2 - band);
}

// Table lengths are at bytes 8, 12 and 16 and levels at 20, 24 and 28. Fields are checked in full
// before a format is written, with a Value error for a zero length and a Match error for levels
// out of range.
Bool PrepICLUT(FloDef* flo, PEDef* ped) {
    const CARD8* raw = Raw(ped);
    CARD8 dataClass = raw[4], order = raw[5];
    if (!OrderOk(order)) {
        ErrValue(flo, ped, order);
        return FALSE;
    }
    CARD8 bands;
    CARD32 most;
    if (dataClass == 1) {
        bands = 1;
        // The limit is 2^24 levels for a single-band table and 2^16 for each band of a triple one.
        most = 16777216;
    } else if (dataClass == 2) {
        bands = 3;
        most = 65536;
    } else {
        ErrValue(flo, ped, dataClass);
        return FALSE;
    }
    for (CARD8 b = 0; b < bands; b++) {
        if (!Field32(ped, 8 + 4 * b)) {
            ErrValue(flo, ped, 0);
            return FALSE;
        }
    }
    for (CARD8 b = 0; b < bands; b++) {
        CARD32 levels = Field32(ped, 20 + 4 * b);
        if (levels < 2 || levels > most) {
            ErrGeneric(flo, ped, xieErrNoFloMatch);
            return FALSE;
        }
    }
    InputDef* in = &ped->inFlo[0];
    in->bands = ped->outBands = bands;
    for (CARD8 b = 0; b < bands; b++) {
        // The element's fields describe the table bands; input band b
        // carries the one it feeds.
        CARD8 out = Fed(dataClass, order, b);
        // For a triple table in xieValMSFirst order, input band 0 takes length and levels from the
        // fields of band 2 and describes output band 2.
        CARD32 length = Field32(ped, 8 + 4 * out), levels = Field32(ped, 20 + 4 * out);
        FormatRec& f = ped->outFormat[out];
        f = FormatRec{};
        f.dataClass = LUT_DATA;
        f.band = out;
        // For table data the width field carries the band order and the height the number of
        // entries; PrepECLUT checks its slice against that height.
        f.width = order;
        f.height = length;
        f.levels = levels;
        f.depth = 8;
        f.stride = 8;
        std::uint64_t pitch = std::uint64_t{length} * 8;
        // A length of 2^29 entries or more would give a pitch beyond 32 bits, so the pitch is
        // capped at the largest value instead of raising an error.
        f.pitch = pitch > 0xffffffffu ? 0xffffffffu : static_cast<CARD32>(pitch);
        FormatRec& i = in->inFormat[b];
        // The input band shares the sizes of the table band it feeds but keeps its own stream
        // position as band number.
        i = f;
        i.band = b;
        i.dataClass = STREAM_DATA;
        // Indexed by input band, with the entry size taken from the levels of the table band it
        // feeds.
        ped->swapUnit[b] = static_cast<CARD8>(LutEntryBytes(levels));
    }
    return TRUE;
}

// Widths are at bytes 8 to 16, heights at 20 to 28 and levels at 32 to 40, one word per band. This
// fills the input formats; the technique's Prep adds the stream layout and sets the output.
Bool PrepICPhoto(FloDef* flo, PEDef* ped) {
    const CARD8* raw = Raw(ped);
    CARD8 dataClass = raw[5];
    CARD8 bands;
    if (dataClass == 1) {
        bands = 1;
        // A single-band image uses the first word of each group, so the words for bands 1 and 2
        // are not examined.
        if (!Field32(ped, 8) || !Field32(ped, 20) || !Field32(ped, 32)) {
            ErrValue(flo, ped, 0);
            return FALSE;
        }
        if (Field32(ped, 32) > 16777216) {
            ErrGeneric(flo, ped, xieErrNoFloMatch);
            return FALSE;
        }
    } else if (dataClass == 2) {
        bands = 3;
        // The nine words from byte 8 to byte 43 are three widths, three heights and three level
        // counts, and a zero in one of them is a Value error.
        for (int i = 0; i < 9; i++)
            if (!Field32(ped, 8 + 4 * static_cast<std::size_t>(i))) {
                ErrValue(flo, ped, 0);
                return FALSE;
            }
        for (int b = 0; b < 3; b++)
            if (Field32(ped, 32 + 4 * static_cast<std::size_t>(b)) > 65536) {
                ErrGeneric(flo, ped, xieErrNoFloMatch);
                return FALSE;
            }
    } else {
        ErrValue(flo, ped, dataClass);
        return FALSE;
    }
    InputDef* in = &ped->inFlo[0];
    in->bands = bands;
    for (CARD8 b = 0; b < bands; b++) {
        FormatRec& f = in->inFormat[b];
        f = FormatRec{};
        f.band = b;
        f.width = Field32(ped, 8 + 4 * b);
        f.height = Field32(ped, 20 + 4 * b);
        f.levels = Field32(ped, 32 + 4 * b);
        // The depth must be known before prepfnc runs, because the uncompressed techniques compare
        // it with the client's stride.
        f.depth = DepthFromLevels(f.levels);
    }
    CARD16 number = LoadAt<CARD16>(raw + 44), words = LoadAt<CARD16>(raw + 46);
    TechniqueEntry* tech = ped->techVec;
    pointer parms = reinterpret_cast<CARD8*>(ped->elemRaw) + kICPhotoHeader;
    if (!tech || !tech->prepfnc(flo, ped, parms)) {
        // Raised when the Prep refused without an error of its own, so a Match error from the
        // layout or the levels is kept.
        if (!FloErrorCode(flo)) ErrTechnique(flo, ped, xieGroupDecode, number, words);
        return FALSE;
    }
    return TRUE;
}

// An ROI import has no dimensions to declare: the input is a stream, the output is ROI data, and
// the swap unit is the same 16 that PrepECROI sets.
Bool PrepICROI(FloDef*, PEDef* ped) {
    InputDef* in = &ped->inFlo[0];
    in->bands = ped->outBands = 1;
    in->inFormat[0] = FormatRec{};
    in->inFormat[0].dataClass = STREAM_DATA;
    ped->outFormat[0] = FormatRec{};
    ped->outFormat[0].dataClass = ROI_DATA;
    ped->swapUnit[0] = 16;
    return TRUE;
}

// The end every decode preparation shares: the output is the input in
// canonical form.
Bool FinishDecodePrep(FloDef* flo, PEDef* ped, const FormatRec* image, CARD8 outBands) {
    // The image argument must be the formats as they were before the stream layout was written
    // into the input, so that stride, pitch and interleave of the stream do not leak into the
    // output. UpdateFormatfromLevels then derives the rest from the levels, and its failure is a
    // Match error.
    ped->outBands = outBands;
    for (CARD8 b = 0; b < outBands; b++) {
        ped->outFormat[b] = image[b];
        ped->outFormat[b].band = b;
        ped->outFormat[b].interleave = 0;
    }
    if (!UpdateFormatfromLevels(ped)) {
        ErrGeneric(flo, ped, xieErrNoFloMatch);
        return FALSE;
    }
    return TRUE;
}

// Sets the band's stream layout; false after a Match error when its pitch
// does not fit 32 bits.
bool StreamLayout(FloDef* flo, PEDef* ped, FormatRec* f, CARD8 interleave, CARD32 stride,
                  CARD32 leftPad, CARD8 pad) {
    // Works from the width already in the format and in 64 bits, so an oversized line is detected
    // before the pitch is narrowed. The left padding the client declares counts towards the line.
    std::uint64_t pitch = StreamPitch(stride, f->width, leftPad, pad);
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

// Byte 5 holds the class PrepICPhoto accepted: 1 for one band, 2 for three.
CARD8 ElementClass(const PEDef* ped) {
    return Raw(ped)[5];
}

} // namespace

// Copies rawSize bytes from the request, so the caller must have checked elemLength against that
// size first. Swapping is done in the copy and leaves the request as it came, which is why later
// code reads fields from elemRaw.
PEDef* MakeClientDef(FloDef* flo, CARD16 tag, const xieTypElement* pe, std::size_t inputs,
                     std::size_t rawSize, std::size_t pvtSize, CARD8 flags, const DIVector* vec,
                     std::initializer_list<int> at16, std::initializer_list<int> at32) {
    PEDef* ped = MakePEDef(inputs, rawSize, pvtSize);
    if (!ped) {
        FloError(flo, tag, pe->elemType, xieErrNoFloAlloc);
        return nullptr;
    }
    auto* raw = reinterpret_cast<CARD8*>(ped->elemRaw);
    std::memcpy(raw, pe, rawSize);
    if (flo->reqClient && flo->reqClient->swapped) {
        for (int at : at16)
            SwapFieldAt<CARD16>(raw, static_cast<std::size_t>(at));
        for (int at : at32)
            SwapFieldAt<CARD32>(raw, static_cast<std::size_t>(at));
    }
    ped->phototag = tag;
    ped->peFlags |= flags;
    ped->diVec = vec;
    return ped;
}

// Takes over the definition: on a zero tag it is freed and null returned, and a null from
// MakeClientDef passes through, so the calls can be nested. It reads the tag from the copy, which
// is already in host order.
PEDef* WithSourceTag(FloDef* flo, PEDef* ped) {
    if (!ped) return nullptr;
    CARD16 src = LoadAt<CARD16>(Raw(ped) + 4);
    if (!src) {
        ErrGeneric(flo, ped, xieErrNoFloSource);
        FreePEDef(ped);
        return nullptr;
    }
    ped->inFlo[0].srcTag = src;
    return ped;
}

const DIVector iCLUTVec = {PrepICLUT, nullptr};
const DIVector iCPhotoVec = {PrepICPhoto, nullptr};
const DIVector iCROIVec = {PrepICROI, nullptr};

PEDef* MakeICLUT(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    if (pe->elemLength != 8) {
        FloError(flo, tag, pe->elemType, xieErrNoFloLength);
        return nullptr;
    }
    return MakeClientDef(flo, tag, pe, 1, 32, 0, PE_IMPORT | PE_CLIENT_IMPORT, &iCLUTVec, {},
                         {8, 12, 16, 20, 24, 28});
}

PEDef* MakeICROI(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    if (pe->elemLength != 2) {
        FloError(flo, tag, pe->elemType, xieErrNoFloLength);
        return nullptr;
    }
    return MakeClientDef(flo, tag, pe, 1, 8, 0, PE_IMPORT | PE_CLIENT_IMPORT, &iCROIVec, {}, {4});
}

// Number and word count come from the swapped copy, while the parameters come from the request
// itself. The Copy receives the length in words and writes behind the header of the copy.
Bool CopyTechnique(FloDef* flo, PEDef* ped, const xieTypElement* pe, std::size_t header,
                   CARD8 group, std::size_t numberAt) {
    auto* raw = reinterpret_cast<CARD8*>(ped->elemRaw);
    CARD16 number = LoadAt<CARD16>(raw + numberAt), words = LoadAt<CARD16>(raw + numberAt + 2);
    // Technique 0 is the group's default, where it has one.
    TechniqueEntry* tech = FindTechnique(group, number);
    const auto* sparms = reinterpret_cast<const CARD8*>(pe) + header;
    // Keeps the Copy from reading past the element. With a 48-byte header and an elemLength of 14
    // words, 56 bytes in total, two parameter words fit and three do not.
    bool fits = header + std::size_t{words} * 4 <= std::size_t{pe->elemLength} * 4;
    // Set before the Copy is called, because CopyTechniqueParms takes its length rule from
    // techVec.
    if (tech) ped->techVec = tech;
    if (tech && fits && tech->copyfnc(flo, ped, const_cast<CARD8*>(sparms), raw + header, words))
        return TRUE;
    // An error the Copy raised itself, such as a failed allocation, is not overwritten by the
    // Technique error.
    if (!FloErrorCode(flo)) ErrTechnique(flo, ped, group, number, words);
    return FALSE;
}

// Twelve words reach through the parameter word count at byte 46, so CopyTechnique can read both
// of its fields. Bytes 4 to 7 are single-byte fields and are absent from the swap lists.
PEDef* MakeICPhoto(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    if (pe->elemLength < 12) {
        FloError(flo, tag, pe->elemType, xieErrNoFloLength);
        return nullptr;
    }
    PEDef* ped = MakeClientDef(flo, tag, pe, 1, std::size_t{pe->elemLength} * 4, 0,
                               PE_IMPORT | PE_CLIENT_IMPORT, &iCPhotoVec, {44, 46},
                               {8, 12, 16, 20, 24, 28, 32, 36, 40});
    if (ped && !CopyTechnique(flo, ped, pe, kICPhotoHeader, xieGroupDecode, 44))
        ped = FreePEDef(ped);
    return ped;
}

// The length is in words. It is checked against the technique's rule before the copy, and the
// Preps that index fixed parameter bytes rely on that check.
Bool CopyTechniqueParms(FloDef*, PEDef* ped, pointer sparms, pointer tparms, CARD16 length) {
    if (!ped->techVec || !TechniqueLengthOk(ped->techVec, length)) return FALSE;
    if (length) std::memcpy(tparms, sparms, std::size_t{length} * 4);
    return TRUE;
}

Bool PrepICPhotoUnSingle(FloDef* flo, PEDef* ped, pointer parms) {
    const auto* p = static_cast<const CARD8*>(parms);
    CARD8 fill = p[0], pixel = p[1], stride = p[2], leftPad = p[3], pad = p[4];
    InputDef* in = &ped->inFlo[0];
    FormatRec& f = in->inFormat[0];
    if (!OrderOk(fill) || !OrderOk(pixel) || stride < f.depth || !PadOk(pad) ||
        ElementClass(ped) != 1)
        return FALSE;
    // Saved before StreamLayout changes the input band, as FinishDecodePrep needs the plain image
    // format.
    FormatRec image = f;
    if (!StreamLayout(flo, ped, &f, 0, stride, leftPad, pad)) return FALSE;
    return FinishDecodePrep(flo, ped, &image, 1);
}

// Parameter bytes 0 to 2, 4 to 6 and 8 to 10 are left pads, strides and scanline pads per band;
// bytes 3, 7, 11 and 12 are fill order, pixel order, band order and interleave.
Bool PrepICPhotoUnTriple(FloDef* flo, PEDef* ped, pointer parms) {
    const auto* p = static_cast<const CARD8*>(parms);
    const CARD8* leftPad = p;
    CARD8 fill = p[3], pixel = p[7], order = p[11], interleave = p[12];
    const CARD8* stride = p + 4;
    const CARD8* pad = p + 8;
    if (!OrderOk(fill) || !OrderOk(pixel) || !OrderOk(order) || !OrderOk(interleave) ||
        ElementClass(ped) != 2)
        return FALSE;
    InputDef* in = &ped->inFlo[0];
    FormatRec image[3] = {in->inFormat[0], in->inFormat[1], in->inFormat[2]};
    if (interleave == xieValBandByPixel) {
        CARD32 depths = 0;
        for (int b = 0; b < 3; b++) {
            if (image[b].width != image[0].width || image[b].height != image[0].height ||
                image[b].depth > 16)
                return FALSE;
            depths += image[b].depth;
        }
        // Three interleaved depths must fit one stride: 8, 8 and 8 pass with stride 24 and are
        // refused with 23.
        if (depths > stride[0] || !PadOk(pad[0])) return FALSE;
        // The client sends one interleaved stream, yet FinishDecodePrep still declares three
        // output bands from the saved image formats.
        in->bands = 1;
        if (!StreamLayout(flo, ped, &in->inFormat[0], 1, stride[0], leftPad[0], pad[0]))
            return FALSE;
        return FinishDecodePrep(flo, ped, image, 3);
    }
    for (CARD8 k = 0; k < 3; k++) {
        // Stream band k carries the image band it feeds.
        FormatRec& f = in->inFormat[k];
        // The stream band takes the format of the image band it carries, so with xieValMSFirst
        // stride 0 is checked against the depth of image band 2. The output is built from the
        // untouched image array and does not depend on the stream order.
        f = image[Fed(2, order, k)];
        f.band = k;
        if (stride[k] < f.depth || f.depth > 16 || !PadOk(pad[k])) return FALSE;
        if (!StreamLayout(flo, ped, &f, 0, stride[k], leftPad[k], pad[k])) return FALSE;
    }
    return FinishDecodePrep(flo, ped, image, 3);
}

// Coded data has no stride or pitch to compute; the input band is just marked as a stream and the
// output is one canonical band.
Bool PrepICPhotoCoded(FloDef* flo, PEDef* ped, pointer parms) {
    CARD8 encodedOrder = static_cast<const CARD8*>(parms)[0];
    if (!OrderOk(encodedOrder)) return FALSE;
    InputDef* in = &ped->inFlo[0];
    FormatRec image = in->inFormat[0];
    in->inFormat[0].dataClass = STREAM_DATA;
    in->inFormat[0].interleave = 0;
    return FinishDecodePrep(flo, ped, &image, 1);
}

Bool PrepICPhotoJPEGBaseline(FloDef* flo, PEDef* ped, pointer parms) {
    const auto* p = static_cast<const CARD8*>(parms);
    CARD8 interleave = p[0], order = p[1];
    InputDef* in = &ped->inFlo[0];
    FormatRec image[3] = {in->inFormat[0], in->inFormat[1], in->inFormat[2]};
    // Taken before the input can shrink to one stream, so the output keeps three bands for
    // band-by-pixel data.
    CARD8 bands = in->bands;
    if (ElementClass(ped) == 1) {
        in->inFormat[0].interleave = 0;
    } else {
        if (!OrderOk(order) || !OrderOk(interleave)) return FALSE;
        for (CARD8 b = 0; b < 3; b++)
            in->inFormat[b].interleave = interleave == xieValBandByPixel;
        in->inFormat[1].dataClass = in->inFormat[2].dataClass = STREAM_DATA;
    }
    in->inFormat[0].dataClass = STREAM_DATA;
    if (!FinishDecodePrep(flo, ped, image, bands)) return FALSE;
    // Done last, and just for the triple class: the three input formats remain filled in, but one
    // stream is read.
    if (ElementClass(ped) == 2 && interleave == xieValBandByPixel) in->bands = 1;
    return TRUE;
}

// Both results are zeroed first, so an early return leaves 0 and 0. For a client import the
// pointer lies inside the element's copy and the word count is turned into bytes; for a photomap
// the stored parameters and length are handed out as they are.
pointer GetImportTechnique(PEDef* ped, CARD16* technique, CARD16* length) {
    *technique = *length = 0;
    if (!ped || !ped->elemRaw) return nullptr;
    CARD16 type = ped->elemRaw->elemType;
    if (type == xieElemImportClientPhoto) {
        *technique = LoadAt<CARD16>(Raw(ped) + 44);
        *length = static_cast<CARD16>(LoadAt<CARD16>(Raw(ped) + 46) * 4);
        return reinterpret_cast<CARD8*>(ped->elemRaw) + kICPhotoHeader;
    }
    if (type == xieElemImportPhotomap) {
        PhotomapRec* map = GetImportPhotomap(ped);
        if (!map) return nullptr;
        *technique = map->technique;
        *length = map->lenParms;
        return map->tecParms;
    }
    return nullptr;
}

Bool miAnalyzeICLUT(FloDef*, PEDef* ped) {
    ped->ddVec = &ICLUTVec;
    return TRUE;
}

Bool miAnalyzeICROI(FloDef*, PEDef* ped) {
    ped->ddVec = &ICROIVec;
    return TRUE;
}

// When miImportCanonic finds no need for canonical data, the stream engine is chosen and the
// technique is not consulted.
Bool miAnalyzeICPhoto(FloDef* flo, PEDef* ped) {
    if (!miImportCanonic(flo, ped)) {
        ped->ddVec = &ICPhotoStreamVec;
        return TRUE;
    }
    CARD16 number = LoadAt<CARD16>(Raw(ped) + 44);
    const CARD8* parms = Raw(ped) + kICPhotoHeader;
    if (number == xieTecUncompressedSingle) {
        ped->ddVec = &ICPhotoUncomByPlaneVec;
    } else if (number == xieTecUncompressedTriple) {
        ped->ddVec =
            parms[12] == xieValBandByPlane ? &ICPhotoUncomByPlaneVec : &ICPhotoUncomByPixelVec;
    } else if (number == xieTecJPEGBaseline) {
        ped->ddVec = &ICPhotoJpegBaseVec;
    } else if (FaxTechnique(number)) {
        ped->ddVec = &ICPhotoFaxVec;
    } else {
        ErrGeneric(flo, ped, xieErrNoFloImplementation);
        return FALSE;
    }
    return TRUE;
}
