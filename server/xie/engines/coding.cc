// The fax and JPEG coding engines of the image imports and exports, client
// data and photomaps alike: the import side feeds the codec the encoded
// bytes of its receptor and copies whole decoded lines out; the export side
// maps canonical lines for the encoder and copies its bytes into strips.
#include <algorithm>
#include <cstring>

#include "codec/faxdecode.h"
#include "codec/faxencode.h"
#include "codec/faxtables.h"
#include "core/swap/swap.h"
#include "xie/engines/clientdata.h"
#include "xie/engines/engineslots.h"
#include "xie/jpeg/jdecoder.h"
#include "xie/jpeg/jencoder.h"
#include "xie/runtime/petex.h"
#include "xie/runtime/resources.h"
#include "xie/runtime/stripmgr.h"
#include "xie/runtime/xieerrors.h"
#include "xie/runtime/xiemalloc.h"

namespace {

const CARD8* Raw(const PEDef* ped) {
    return reinterpret_cast<const CARD8*>(ped->elemRaw);
}

CARD8 Bit(CARD8 b) {
    return static_cast<CARD8>(1u << b);
}

// Clears the bits of a one-bit line past its width: canonical lines hold
// nothing there.
void ClearTail(CARD8* line, CARD32 width) {
    // Bit 0 is the leftmost pixel, so the low bits are kept. A width of 10 leaves two bits in byte
    // 1 (mask 3); a width that is a multiple of 8 has no partial byte, and touching line[width /
    // 8] would go past the line.
    if (width % 8) line[width / 8] &= static_cast<CARD8>((1u << (width % 8)) - 1);
}

void ReverseBytes(CARD8* p, std::size_t n) {
    for (std::size_t i = 0; i < n; i++)
        p[i] = ByteReverseTable[p[i]];
}

// The technique an image import decodes and its parameter bytes: the
// element's for client data, the photomap's for a photomap.  Bytes past
// what the block holds read as 0.
struct DecodeTechnique {
    CARD16 number = 0;
    const CARD8* parms = nullptr;
    std::size_t length = 0;
    bool notify = false;
    // Reads past the end give 0, so callers can ask for any parameter without checking the length
    // first.
    CARD8 At(std::size_t i) const { return parms && i < length ? parms[i] : 0; }
};

DecodeTechnique ImportTechnique(PEDef* ped) {
    DecodeTechnique t;
    if (ped->elemRaw->elemType == xieElemImportClientPhoto) {
        t.number = LoadAt<CARD16>(Raw(ped) + 44);
        t.parms = Raw(ped) + kICPhotoHeader;
        // The element stores its length in units of four bytes, so 3 means 12 bytes. The
        // photomap's lenParms below is used as a byte count as it stands.
        t.length = std::size_t{LoadAt<CARD16>(Raw(ped) + 46)} * 4;
        t.notify = Raw(ped)[4] != 0;
    } else if (PhotomapRec* map = GetImportPhotomap(ped)) {
        t.number = map->technique;
        t.parms = static_cast<const CARD8*>(map->tecParms);
        t.length = map->lenParms;
        t.notify = Raw(ped)[8] != 0;
    }
    return t;
}

// Lines of the output band a standard strip holds, at least 1.
CARD32 LinesPerStrip(FloDef* flo, const FormatRec& f) {
    // The pitch is in bits. A pitch of 800 makes 100 bytes, so a strip of 8192 bytes holds 81
    // lines. A line longer than a strip would give 0 and is raised to 1, because the result also
    // sizes line maps.
    std::uint64_t bytes = (std::uint64_t{f.pitch} + 7) / 8;
    std::uint64_t lines = bytes ? flo->floTex->stripSize / bytes : 1;
    return static_cast<CARD32>(std::clamp<std::uint64_t>(lines, 1, 0xffffffffu));
}

// Hands a photomap's stored strips of the bands to receptor 0.
bool ImportStoredStrips(FloDef* flo, PEDef* ped, CARD8 bands) {
    PhotomapRec* map = GetImportPhotomap(ped);
    if (!map) {
        ErrGeneric(flo, ped, xieErrNoFloAccess);
        return false;
    }
    PETex* pet = ped->peTex;
    for (CARD8 i = 0; i < bands && i < map->bands && i < 3; i++)
        if (!flo->stripVec->import_strips(flo, pet, &pet->receptor[0].band[i], &map->strips[i]))
            return false;
    return true;
}

// The input is done with: whatever else arrives is dropped.
void DropInput(FloDef* flo, PETex* pet, Band* in) {
    ConsumeAll(flo, pet, in);
    if (!in->final) in->receptor->ready &= static_cast<CARD8>(~Bit(in->bandNumber));
}

// Moves the output band past a line written at its current unit; a full
// strip goes on at once.
void StepLine(FloDef* flo, PETex* pet, Band* out) {
    out->curUnit++;
    if (out->curData && out->curUnit < out->stripEnd) {
        out->curData += out->unitBytes;
        return;
    }
    // The pointer no longer belongs to the current unit, so it is cleared and DstLine looks the
    // next line up.
    out->curData = nullptr;
    if (out->curUnit >= out->stripEnd) flo->stripVec->put_data(flo, pet, out);
}

// ---- Fax decoding ----

struct FaxImportRec {
    FaxDecodeState state;
    int (*decode)(FaxDecodeState* state);
    CARD8* reversal;
    // Capacity of reversal in bytes. The two change together, since FeedFax decides by this size
    // alone whether to grow the buffer.
    std::size_t reversalSize;
    // Limit on the lines mapped for one decoder call; the emitter is initialized with the same
    // number.
    CARD32 linesPerStrip;
    // Lines decoded or filled so far, kept in step with the output band's curUnit.
    CARD32 lines;
    CARD16 technique;
    // The decoder still has input it was given. It stays set across activations until the decoder
    // reports waiting, so a strip is not fed twice.
    bool haveInput;
    bool encodedLS;
    bool reverseOutput;
    bool notify;
    // Set when the image first reaches its end, so that resuming EndFax does not send a second
    // event.
    bool notified;
    bool done; // every line made and passed on
    CARD8 fill;
};

FaxImportRec* FaxIn(PETex* pet) {
    return static_cast<FaxImportRec*>(pet->private_);
}

Bool CreateICPhotoFax(FloDef* flo, PEDef* ped) {
    return MakePETex(flo, ped, sizeof(FaxImportRec), FALSE, FALSE);
}

bool FaxDecodeInit(FloDef* flo, PEDef* ped) {
    FaxImportRec* r = FaxIn(ped->peTex);
    // What an earlier run allocated is freed before the record is overwritten, which would lose
    // the pointers.
    FreeFaxDecodeState(&r->state);
    XieFree(r->reversal);
    *r = FaxImportRec{};
    DecodeTechnique t = ImportTechnique(ped);
    const FormatRec& f = ped->outFormat[0];
    r->technique = t.number;
    r->encodedLS = t.At(0) == xieValLSFirst;
    // Decoded lines are turned round bit by bit when this parameter is 0; a missing parameter byte
    // reads as 0 as well.
    r->reverseOutput = t.At(1) == 0;
    r->fill = t.At(2) ? 0xFF : 0;
    r->notify = t.notify;
    switch (t.number) {
    case 4:
        r->decode = decode_g31d;
        break;
    case 6:
        r->decode = decode_g32d;
        break;
    case 8:
        r->decode = decode_g4;
        break;
    case 14:
        r->decode = decode_tiff2;
        break;
    case 16:
        r->decode = decode_tiffpb;
        break;
    default:
        ErrGeneric(flo, ped, xieErrNoFloImplementation);
        return false;
    }
    if (f.dataClass != BIT_PIXEL) {
        ErrGeneric(flo, ped, xieErrNoFloImplementation);
        return false;
    }
    if (!InitFaxDecodeState(&r->state, t.number, f.width, f.height, t.At(2))) {
        ErrGeneric(flo, ped, xieErrNoFloAlloc);
        return false;
    }
    r->state.fillOrder = t.At(0);
    r->state.pixelOrder = t.At(1);
    r->state.notify = t.notify;
    r->linesPerStrip = LinesPerStrip(flo, f);
    PETex* pet = ped->peTex;
    pet->receptor[0].forward = miImportStream(flo, ped);
    return true;
}

Bool InitializeICPhotoFax(FloDef* flo, PEDef* ped) {
    // The order matters: FaxDecodeInit sets linesPerStrip, which InitEmitter reads, and &&
    // guarantees that it has run and succeeded by then.
    return FaxDecodeInit(flo, ped) && InitReceptors(flo, ped, 0, 1) &&
           InitEmitter(flo, ped, FaxIn(ped->peTex)->linesPerStrip, -1);
}

Bool InitializeIPhotoFax(FloDef* flo, PEDef* ped) {
    // Like the client form, but with one band whose data is already stored: the receptor is set up
    // first, then given the photomap's strips.
    return FaxDecodeInit(flo, ped) &&
           InitReceptor(flo, ped, &ped->peTex->receptor[0], 0, 1, 1, 0) &&
           ImportStoredStrips(flo, ped, 1) &&
           InitEmitter(flo, ped, FaxIn(ped->peTex)->linesPerStrip, -1);
}

// Gives the decoder the receptor's current strip; false when there is
// none yet (the engine then waits), or after a flo error.
bool FeedFax(FloDef* flo, PEDef* ped, PETex* pet, FaxImportRec* r, bool* wait) {
    Band* in = &pet->receptor[0].band[0];
    FaxDecodeState& s = r->state;
    if (!BandHolds(in)) {
        if (!in->final) {
            *wait = true;
            return false;
        }
        // The input is over and holds nothing more. The decoder gets an empty buffer marked final,
        // so that it can finish with what it has kept from earlier strips.
        s.bufferState = kFaxBufferNone;
        s.final = true;
        r->haveInput = true;
        return true;
    }
    CARD8* at = flo->stripVec->get_data(flo, pet, in, 1, FALSE);
    if (!at) {
        if (FloErrorCode(flo)) return false;
        *wait = true;
        return false;
    }
    // The rest of the current strip is handed over in one piece, whatever its length; the request
    // for one byte above only ensures that there is some.
    std::size_t n = in->stripEnd - in->curUnit;
    if (r->encodedLS) {
        // The client's own strips, and strips that go on downstream, are
        // left as they are.
        bool inPlace = in->curStrip && !(pet->receptor[0].forward & 1) &&
                       flo->stripVec->alter_src(flo, pet, in->curStrip);
        if (!inPlace) {
            if (n > r->reversalSize) {
                // The old pointer stays in the record until the call succeeds, so a failed growth
                // loses nothing and reset can still free it.
                auto* grown = static_cast<CARD8*>(XieRealloc(r->reversal, n));
                if (!grown) {
                    ErrGeneric(flo, ped, xieErrNoFloAlloc);
                    return false;
                }
                r->reversal = grown;
                r->reversalSize = n;
            }
            std::memcpy(r->reversal, at, n);
            at = r->reversal;
        }
        // Each strip must be reversed once, as a second pass would undo the first. That holds
        // because haveInput stops another feed until the strip has been used up.
        ReverseBytes(at, n);
    }
    s.buffer = at;
    s.bufferLength = n;
    // Final only if the input is complete and this strip reaches its end; with later strips still
    // queued the decoder must expect more.
    s.final = in->final && in->stripEnd >= in->keptEnd;
    s.bufferState = kFaxBufferNew;
    r->haveInput = true;
    return true;
}

// Ends the image: the lines missing at its end are filled when at most 16
// are; false after a flo error.
bool EndFax(FloDef* flo, PEDef* ped, PETex* pet, FaxImportRec* r) {
    Band* in = &pet->receptor[0].band[0];
    Band* out = &pet->emitter[0];
    const FormatRec& f = *out->format;
    // With a height of 1000, 990 decoded lines leave 10 to fill, while 980 leave 20 and fail the
    // flo. The count is made anew on each call, so after a wait it covers just the lines still
    // unfilled.
    CARD32 missing = f.height - r->lines;
    if (missing && r->notify && !r->notified)
        SendDecodeNotify(flo, ped, 0, r->technique, f.width, r->lines, missing > 16);
    r->notified = true;
    if (missing > 16) {
        // Packs the decoder's status above the line count: status 2 after 980 lines gives 2 *
        // 65536 + 980 = 132052.
        ErrValue(flo, ped, static_cast<CARD32>(r->state.status) * 65536u + r->lines);
        return false;
    }
    std::size_t bytes = (std::size_t{f.width} + 7) / 8;
    while (out->curUnit < f.height) {
        CARD8* line = DstLine(flo, pet, out);
        // No line without an error means the consumers run first. The decoder's status stays set,
        // so the next activation comes straight back to EndFax.
        if (!line) return !FloErrorCode(flo);
        std::memset(line, r->fill, std::min<std::size_t>(bytes, out->unitBytes));
        // A fill of 0xFF also sets the bits past the width, which have to be cleared again.
        ClearTail(line, f.width);
        r->lines++;
        StepLine(flo, pet, out);
        if (FloErrorCode(flo)) return false;
    }
    FinishOutput(flo, pet, out);
    DropInput(flo, pet, in);
    r->done = true;
    return !FloErrorCode(flo);
}

// Decodes strip by strip until the image is full. Each round makes sure of input, maps output
// lines, runs the decoder and then books what it produced. Everything needed to go on is in the
// record and the bands, so returning 1 in the middle means waiting.
int ActivateICPhotoFax(FloDef* flo, PEDef* ped, PETex* pet) {
    FaxImportRec* r = FaxIn(pet);
    FaxDecodeState& s = r->state;
    Band* in = &pet->receptor[0].band[0];
    Band* out = &pet->emitter[0];
    const FormatRec& f = *out->format;
    if (r->done) {
        DropInput(flo, pet, in);
        return 1;
    }
    // The decoder had already stopped in an earlier activation and EndFax had to wait for output;
    // it is not run again.
    if (s.status) return EndFax(flo, ped, pet, r) ? 1 : 0;
    while (r->lines < f.height) {
        if (!r->haveInput) {
            bool wait = false;
            if (!FeedFax(flo, ped, pet, r, &wait)) {
                if (FloErrorCode(flo)) return 0;
                if (wait) AwaitMore(flo, pet, in);
                return 1;
            }
        }
        // Called to make sure that an output strip exists; the pointer itself is not used, as the
        // lines are mapped next.
        if (!DstLine(flo, pet, out)) return FloErrorCode(flo) ? 0 : 1;
        CARD32 end = std::min<CARD32>(out->stripEnd, f.height);
        CARD32 count = std::min<CARD32>(end - out->curUnit, r->linesPerStrip);
        if (!flo->stripVec->map_data(flo, pet, out, 0, out->curUnit, count, FALSE)) {
            if (!FloErrorCode(flo)) ErrGeneric(flo, ped, xieErrNoFloImplementation);
            return 0;
        }
        s.lineMap = out->lineMap;
        s.mapLines = static_cast<int>(count);
        s.lineNext = 0;
        int got = r->decode(&s);
        if (got < 0) {
            ErrValue(flo, ped, static_cast<CARD32>(s.status) * 65536u + r->lines);
            return 0;
        }
        std::size_t bytes = (std::size_t{f.width} + 7) / 8;
        for (int i = 0; i < s.lineNext; i++) {
            if (r->reverseOutput) ReverseBytes(out->lineMap[i], bytes);
            // Done after the reversal, because ClearTail expects the leftmost pixel in bit 0;
            // before it, the wrong bits would be cleared.
            ClearTail(out->lineMap[i], f.width);
        }
        r->lines += static_cast<CARD32>(s.lineNext);
        out->curUnit += static_cast<CARD32>(s.lineNext);
        // curUnit has moved by several lines, so the old pointer no longer matches it.
        out->curData = nullptr;
        if (s.waiting) {
            // The strip is used up: the decoder keeps what it needs of it.
            in->curUnit = in->stripEnd;
            flo->stripVec->free_data(flo, pet, in);
            r->haveInput = false;
        }
        // Tested after the lines of this call have been counted, since EndFax works out the
        // missing lines from r->lines.
        if (s.status) return EndFax(flo, ped, pet, r) ? 1 : 0;
        // No lines, no end and no request for input: another round would repeat the same call, so
        // the flo fails instead of looping.
        if (got == 0 && !s.waiting) {
            ErrGeneric(flo, ped, xieErrNoFloImplementation);
            return 0;
        }
        if (r->lines >= f.height) break;
        if (out->curUnit >= out->stripEnd) flo->stripVec->put_data(flo, pet, out);
        if (FloErrorCode(flo)) return 0;
    }
    FinishOutput(flo, pet, out);
    DropInput(flo, pet, in);
    // Input left over after the last line is not decoded; DropInput has already let it go.
    r->haveInput = false;
    r->done = true;
    return !FloErrorCode(flo);
}

Bool ResetICPhotoFax(FloDef*, PEDef* ped) {
    if (PETex* pet = ped->peTex) {
        FaxImportRec* r = FaxIn(pet);
        FreeFaxDecodeState(&r->state);
        r->reversal = static_cast<CARD8*>(XieFree(r->reversal));
        // Goes to 0 with the buffer, as FeedFax would otherwise take the freed buffer to be large
        // enough.
        r->reversalSize = 0;
        r->haveInput = false;
    }
    ResetReceptors(ped);
    ResetEmitter(ped);
    return TRUE;
}

// ---- JPEG decoding ----

struct JpegDecodeBand {
    DecompressInfo info;
    JpegDecodeState state;
    JpegDecodeMethods methods;
    JpegMemoryMethods memory;
    CARD8* block;
    // Together with copied this lets a copy resume: when an output must wait, the remaining lines
    // stay in the decoder's image and no new decode starts before they are out.
    int ready;  // decoded lines not yet copied out
    int copied; // of them, copied
    bool haveInput;
    // The header's size and component count have been compared with the output format.
    bool checked;
    bool done;
};

struct JpegImportRec {
    JpegDecodeBand band[3];
    // Number of entries of band in use: 1 for an interleaved stream, otherwise one for each output
    // band.
    int coders;
    bool interleaved;
    bool reversed;
    bool notify;
};

JpegImportRec* JpegIn(PETex* pet) {
    return static_cast<JpegImportRec*>(pet->private_);
}

Bool CreateIPhotoJpegBase(FloDef* flo, PEDef* ped) {
    return MakePETex(flo, ped, sizeof(JpegImportRec), FALSE, FALSE);
}

void ReleaseJpegDecode(JpegImportRec* r) {
    for (JpegDecodeBand& b : r->band) {
        // An entry that was not set up has no free_all, which is the case for the unused coders.
        if (b.memory.free_all) b.memory.free_all(&b.info.pools);
        b.block = static_cast<CARD8*>(XieFree(b.block));
    }
}

bool JpegDecodeInit(FloDef* flo, PEDef* ped) {
    JpegImportRec* r = JpegIn(ped->peTex);
    ReleaseJpegDecode(r);
    *r = JpegImportRec{};
    DecodeTechnique t = ImportTechnique(ped);
    CARD8 inBands = ped->inFlo[0].bands;
    r->notify = t.notify;
    // Three outputs from one input mean that a single stream carries the three components, so one
    // coder serves them; three inputs get three coders.
    r->interleaved = ped->outBands == 3 && inBands == 1;
    r->reversed = ped->outBands == 3 && t.At(1) == xieValMSFirst;
    r->coders = r->interleaved ? 1 : ped->outBands;
    for (int k = 0; k < r->coders; k++) {
        JpegDecodeBand& b = r->band[k];
        b.block = static_cast<CARD8*>(XieMalloc(kJpegInputBlock));
        if (!b.block) {
            ErrGeneric(flo, ped, xieErrNoFloAlloc);
            return false;
        }
        jdselmemmgr(&b.memory);
        b.info.input_block = b.block;
        b.state.info = &b.info;
        b.state.methods = &b.methods;
        b.state.memory = &b.memory;
        b.state.upsample = 1;
    }
    for (CARD8 o = 0; o < ped->outBands; o++)
        if (ped->outFormat[o].dataClass != BYTE_PIXEL) {
            ErrGeneric(flo, ped, xieErrNoFloImplementation);
            return false;
        }
    ped->peTex->receptor[0].forward = miImportStream(flo, ped);
    return true;
}

CARD32 JpegLinesPerStrip(FloDef* flo, PEDef* ped) {
    return LinesPerStrip(flo, ped->outFormat[0]);
}

Bool InitializeICPhotoJpegBase(FloDef* flo, PEDef* ped) {
    return JpegDecodeInit(flo, ped) && InitReceptors(flo, ped, 0, 1) &&
           InitEmitter(flo, ped, JpegLinesPerStrip(flo, ped), -1);
}

Bool InitializeIPhotoJpegBase(FloDef* flo, PEDef* ped) {
    if (!JpegDecodeInit(flo, ped)) return FALSE;
    CARD8 bands = ped->inFlo[0].bands;
    // One bit for each input band, at most three: 3 bands give 7, 1 band gives 1.
    CARD8 mask = static_cast<CARD8>((1u << std::min<CARD8>(bands, 3)) - 1);
    return InitReceptor(flo, ped, &ped->peTex->receptor[0], 0, 1, mask, 0) &&
           ImportStoredStrips(flo, ped, bands) &&
           InitEmitter(flo, ped, JpegLinesPerStrip(flo, ped), -1);
}

// The output bands coder k writes, in component order.
int JpegOutputs(PETex* pet, const JpegImportRec* r, int k, Band** outs) {
    if (!r->interleaved) {
        // With reversed order coder 0 writes band 2 and coder 2 writes band 0. The interleaved
        // case below turns the components round in the same way.
        outs[0] = &pet->emitter[r->reversed ? 2 - k : k];
        return 1;
    }
    for (int c = 0; c < 3; c++)
        outs[c] = &pet->emitter[r->reversed ? 2 - c : c];
    return 3;
}

// Copies the decoded lines out as far as the output strips allow; false
// when they must wait.
bool CopyJpegLines(FloDef* flo, PETex* pet, JpegDecodeBand& b, Band** outs, int n) {
    while (b.copied < b.ready) {
        CARD8* dst[3] = {};
        for (int c = 0; c < n; c++) {
            // If one output has its full height, the remaining decoded lines are counted as
            // copied, so that the caller goes on and finds the image complete.
            if (outs[c]->curUnit >= outs[c]->format->height) {
                // Lines past the element's height are not kept.
                b.copied = b.ready;
                return true;
            }
            // The destinations of all components are fetched before anything is copied. If one has
            // to wait, copied does not move and the line is tried again as a whole, which keeps
            // the bands in step.
            dst[c] = DstLine(flo, pet, outs[c]);
            if (!dst[c]) return false;
        }
        for (int c = 0; c < n; c++) {
            // Bounded by the room of the output line as well as by the width, so the copy stays
            // inside the line.
            std::size_t width = std::min<std::size_t>(outs[c]->format->width, outs[c]->unitBytes);
            std::memcpy(dst[c], b.info.output_image[c][b.copied], width);
        }
        b.copied++;
        for (int c = 0; c < n; c++)
            StepLine(flo, pet, outs[c]);
        if (FloErrorCode(flo)) return false;
    }
    return true;
}

// Runs coder k; false after a flo error.
bool RunJpegDecode(FloDef* flo, PEDef* ped, PETex* pet, JpegImportRec* r, int k) {
    JpegDecodeBand& b = r->band[k];
    Band* in = &pet->receptor[0].band[k];
    Band* outs[3];
    int n = JpegOutputs(pet, r, k, outs);
    if (b.done) {
        if (pet->receptor[0].accepting & Bit(static_cast<CARD8>(k))) DropInput(flo, pet, in);
        return true;
    }
    for (;;) {
        // Has to come before the decoder runs again, since the lines are still in the decoder's
        // own image. False covers both a wait and an error, so the error code decides.
        if (!CopyJpegLines(flo, pet, b, outs, n)) return !FloErrorCode(flo);
        bool complete = true;
        for (int c = 0; c < n; c++)
            complete = complete && outs[c]->curUnit >= outs[c]->format->height;
        if (complete || b.state.state == 1) {
            if (!complete) {
                // The stream ended before the image did.
                if (r->notify)
                    SendDecodeNotify(flo, ped, static_cast<CARD8>(outs[0]->bandNumber), 10,
                                     outs[0]->format->width, outs[0]->curUnit);
                ErrValue(flo, ped, outs[0]->format->height);
                return false;
            }
            for (int c = 0; c < n; c++)
                FinishOutput(flo, pet, outs[c]);
            DropInput(flo, pet, in);
            b.done = true;
            return !FloErrorCode(flo);
        }
        if (!b.haveInput) {
            if (BandHolds(in)) {
                CARD8* at = flo->stripVec->get_data(flo, pet, in, 1, FALSE);
                if (!at) return !FloErrorCode(flo);
                b.state.strip_start = b.state.strip_position = at;
                b.state.strip_length = static_cast<long>(in->stripEnd - in->curUnit);
                // Set only for the last strip of a complete input. When the input ends with
                // nothing left, an empty strip marked final is given instead, so that the decoder
                // can conclude.
                b.state.final_strip = in->final && in->stripEnd >= in->keptEnd;
            } else if (in->final) {
                b.state.strip_start = b.state.strip_position = nullptr;
                b.state.strip_length = 0;
                b.state.final_strip = 1;
            } else {
                AwaitMore(flo, pet, in);
                return true;
            }
            b.haveInput = true;
        }
        if (b.state.error) {
            ErrGeneric(flo, ped, xieErrNoFloImplementation);
            return false;
        }
        int got = decode_jpeg_lossy_color(&b.state);
        if (got < 0) {
            if (r->notify)
                SendDecodeNotify(flo, ped, static_cast<CARD8>(outs[0]->bandNumber), 10,
                                 outs[0]->format->width, outs[0]->curUnit);
            ErrValue(flo, ped, outs[0]->format->height);
            return false;
        }
        if (got == 0 && b.state.need_input) {
            // The strip is used up, so the band moves to its end and releases it. After the empty
            // final strip there is nothing to move past.
            if (BandHolds(in)) {
                in->curUnit = in->stripEnd;
                flo->stripVec->free_data(flo, pet, in);
            }
            b.haveInput = false;
            continue;
        }
        // Neither lines nor a request for input came back, so further calls could go on without
        // progress; the flo fails.
        if (got == 0) {
            ErrGeneric(flo, ped, xieErrNoFloImplementation);
            return false;
        }
        if (!b.checked) {
            // The stream must describe the image the element expects
            // before any of it is copied.
            const DecompressInfo& i = b.info;
            int want = r->interleaved ? 3 : 1;
            if (i.image_width != outs[0]->format->width ||
                i.image_height != outs[0]->format->height || i.num_components != want) {
                ErrGeneric(flo, ped, xieErrNoFloImplementation);
                return false;
            }
            b.checked = true;
        }
        // The lines are copied at the top of the next round, before the end of the stream is
        // tested, so the last ones are not lost.
        b.ready = got;
        b.copied = 0;
    }
}

int ActivateIPhotoJpegBase(FloDef* flo, PEDef* ped, PETex* pet) {
    JpegImportRec* r = JpegIn(pet);
    // A coder that waits returns true, so the ones after it still run in this activation; only a
    // flo error stops the loop.
    for (int k = 0; k < r->coders; k++)
        if (!RunJpegDecode(flo, ped, pet, r, k)) return 0;
    return !FloErrorCode(flo);
}

Bool ResetIPhotoJpegBase(FloDef*, PEDef* ped) {
    if (ped->peTex) ReleaseJpegDecode(JpegIn(ped->peTex));
    ResetReceptors(ped);
    ResetEmitter(ped);
    return TRUE;
}

// ---- Encoded output ----

// Copies bytes into the output band at its current byte.  Full strips go
// on as new ones are begun; the last stays until the output is finished,
// so that it can be marked final.  False after a flo error.
bool EmitBytes(FloDef* flo, PETex* pet, Band* out, const CARD8* src, std::size_t n) {
    for (std::size_t done = 0; done < n;) {
        // Cuts the data into pieces of at most one strip. With strips of 8192 bytes, 20000 bytes
        // go out as 8192, 8192 and 3616.
        CARD32 want = static_cast<CARD32>(std::min<std::size_t>(n - done, flo->floTex->stripSize));
        CARD8* at = flo->stripVec->make_bytes(flo, pet, out, want, TRUE);
        // Null without an error: the full strips went on; now a new one.
        if (!at && !FloErrorCode(flo)) at = flo->stripVec->make_bytes(flo, pet, out, want, TRUE);
        if (!at) return false;
        std::memcpy(at, src + done, want);
        out->curUnit += want;
        // The pointer belongs to the piece just written, so the next one has to be asked for.
        out->curData = nullptr;
        done += want;
    }
    return !FloErrorCode(flo);
}

// What an export has encoded and not yet placed in its output.
struct Pending {
    CARD8* buffer;
    // Capacity of buffer, offered to the encoder in full on each fresh start.
    std::size_t size;
    // Bytes in buffer that still have to go out. While it is not 0, the encoder must not be given
    // the buffer again.
    std::size_t bytes;
    std::size_t moved;
};

// 1 all moved, 2 bytes remain (the consumers run first), 0 after a flo
// error.
int FlushJpegEncodeData(FloDef* flo, PETex* pet, Band* out, Pending* p) {
    if (!EmitBytes(flo, pet, out, p->buffer + p->moved, p->bytes - p->moved)) {
        // A failure that has set no flo error is turned into an allocation error, so that a result
        // of 0 always comes with an error set.
        if (!FloErrorCode(flo)) ErrGeneric(flo, pet->peDef, xieErrNoFloAlloc);
        return 0;
    }
    p->bytes = p->moved = 0;
    return 1;
}

// Sends ExportAvailable for the bands that got data in this activation.
void Announce(FloDef* flo, PEDef* ped, CARD8 before) {
    if (ped->elemRaw->elemType != xieElemExportClientPhoto) return;
    CARD8 notify = Raw(ped)[6];
    // Bands that have output now and had none when the activation began. With before = 1 and
    // outAvail = 3 only band 1 is new.
    CARD8 fresh = static_cast<CARD8>(ped->outAvail & ~before);
    for (CARD8 b = 0; b < 3 && fresh; b++) {
        if (!(fresh & Bit(b))) continue;
        Strip* first = ListFirst(&ped->outStrips[b]);
        // A value of 3 announces each new arrival. A value of 2 does so only while the first strip
        // starts at unit 0, that is, for the beginning of the data.
        if (notify == 3 || (notify == 2 && first && first->unitStart == 0))
            SendElementEvent(flo, ped, xieEvnNoExportAvailable, b, 0, 0, 0);
    }
}

// The encode technique of an export and its parameter bytes.
struct EncodeTechnique {
    CARD16 number = 0;
    const CARD8* parms = nullptr;
    std::size_t length = 0;
    CARD8 At(std::size_t i) const { return parms && i < length ? parms[i] : 0; }
};

EncodeTechnique ExportTechnique(PEDef* ped) {
    auto* pvt = static_cast<EPhotoPvt*>(ped->elemPvt);
    EncodeTechnique t;
    t.number = pvt->encodeNumber;
    t.parms = static_cast<const CARD8*>(pvt->encodeParams);
    t.length = pvt->encodeLength;
    return t;
}

// ---- Fax encoding ----

struct FaxExportRec {
    FaxEncodeState state;
    int (*encode)(FaxEncodeState* state);
    Pending out;
    CARD32 lines;
    // The encoder's bytes are reversed bit by bit before they go out; TakeFaxOutput does this.
    bool encodedLS;
    bool done;     // the encoder has written everything
    bool finished; // and it has all gone on
};

FaxExportRec* FaxOut(PETex* pet) {
    return static_cast<FaxExportRec*>(pet->private_);
}

Bool CreateEPhotoFAX(FloDef* flo, PEDef* ped) {
    return MakePETex(flo, ped, sizeof(FaxExportRec), FALSE, FALSE);
}

void FreeFaxData(FaxExportRec* r) {
    FreeFaxEncodeState(&r->state);
    r->out.buffer = static_cast<CARD8*>(XieFree(r->out.buffer));
}

Bool InitializeEPhotoFAX(FloDef* flo, PEDef* ped) {
    FaxExportRec* r = FaxOut(ped->peTex);
    // Frees the buffers of an earlier run while the record still points at them.
    FreeFaxData(r);
    *r = FaxExportRec{};
    EncodeTechnique t = ExportTechnique(ped);
    const FormatRec& f = ped->inFlo[0].inFormat[0];
    if (f.dataClass != BIT_PIXEL) {
        ErrGeneric(flo, ped, xieErrNoFloMatch);
        return FALSE;
    }
    int white = 0;
    std::uint32_t k = 1;
    bool align = false;
    switch (t.number) {
    case 4:
        // The position of the parameters depends on the technique: here byte 1 is align and byte 2
        // is white, while the cases for 8 and 14 take white from byte 1.
        white = t.At(2), align = t.At(1);
        r->encode = encode_g31d;
        break;
    case 6:
        white = t.At(2), align = t.At(1);
        // The four bytes at offset 4 are read only if the block is at least 8 bytes long; a
        // shorter one gives 1.
        k = t.length >= 8 ? LoadAt<CARD32>(t.parms + 4) : 1;
        r->encode = encode_g32d;
        break;
    case 8:
        white = t.At(1);
        // The same function as for technique 6; the technique number passed to InitFaxEncodeState
        // below is what tells the two apart.
        r->encode = encode_g32d;
        break;
    case 14:
        white = t.At(1);
        r->encode = encode_tiff2;
        break;
    case 16:
        r->encode = encode_tiffpb;
        break;
    default:
        ErrGeneric(flo, ped, xieErrNoFloImplementation);
        return FALSE;
    }
    r->encodedLS = t.At(0) == xieValLSFirst;
    r->out.size = flo->floTex->stripSize;
    r->out.buffer = static_cast<CARD8*>(XieMalloc(r->out.size));
    if (!r->out.buffer || !InitFaxEncodeState(&r->state, t.number, f.width, white, k, align)) {
        // Either allocation may be the one that failed; FreeFaxData releases whatever the other
        // has made.
        FreeFaxData(r);
        ErrGeneric(flo, ped, xieErrNoFloAlloc);
        return FALSE;
    }
    CARD32 mapSize = LinesPerStrip(flo, f);
    return InitReceptors(flo, ped, mapSize, 1) && InitEmitter(flo, ped, 0, -1);
}

// Takes what the encoder wrote into the pending buffer.
void TakeFaxOutput(FaxExportRec* r) {
    // Reverses just the bytes written. The count is cleared below, so bytes are not taken, or
    // reversed, a second time.
    if (r->encodedLS) ReverseBytes(r->out.buffer, r->state.written);
    r->out.bytes = r->state.written;
    r->out.moved = 0;
    r->state.written = 0;
}

// Maps rows, encodes them into the pending buffer and sends the buffer on when it is full or the
// image ends. Output therefore comes in buffers and not with each row; a partly filled one stays
// with the encoder between activations.
int ActivateEPhotoFAX(FloDef* flo, PEDef* ped, PETex* pet) {
    FaxExportRec* r = FaxOut(pet);
    FaxEncodeState& s = r->state;
    Band* in = &pet->receptor[0].band[0];
    Band* out = &pet->emitter[0];
    CARD8 before = ped->outAvail;
    CARD32 height = in->format->height;
    for (;;) {
        if (r->finished) {
            DropInput(flo, pet, in);
            break;
        }
        // The buffer is emptied before the encoder can write into it again and before the output
        // is finished, so the last bytes are in a strip when FinishOutput runs.
        if (r->out.bytes) {
            int f = FlushJpegEncodeData(flo, pet, out, &r->out);
            if (f == 0) return 0;
            if (f == 2) break;
        }
        if (r->done) {
            FinishOutput(flo, pet, out);
            DropInput(flo, pet, in);
            r->finished = true;
            break;
        }
        // Offers the whole buffer at the start and after it was full. In between the encoder goes
        // on behind what it has written, so output and outputSize are left alone.
        if (s.bufferState != kFaxOutputInUse || s.waiting) {
            s.output = r->out.buffer;
            s.outputSize = r->out.size;
            s.bufferState = kFaxOutputNew;
        }
        CARD32 count = 0;
        if (in->curUnit < height && BandHolds(in)) {
            count =
                std::min<CARD32>({in->keptEnd - in->curUnit, height - in->curUnit, in->mapSize});
            if (!flo->stripVec->map_data(flo, pet, in, 0, in->curUnit, count, TRUE)) count = 0;
            if (FloErrorCode(flo)) return 0;
        }
        bool last = in->curUnit + count >= height;
        // No rows to give and the image is not over: wait for input. When the last row has already
        // been taken, count is 0 but last is true, and the encoder still runs to write its end.
        if (!count && !last) {
            flo->stripVec->free_data(flo, pet, in);
            break;
        }
        s.rowMap = in->lineMap;
        s.mapRows = static_cast<int>(count);
        s.rowNext = 0;
        s.final = last;
        int rows = r->encode(&s);
        if (rows < 0 || s.status) {
            ErrGeneric(flo, ped, xieErrNoFloImplementation);
            return 0;
        }
        // Only rows the encoder took are counted. If the buffer filled up in the middle, the
        // others are mapped again in the next round.
        in->curUnit += static_cast<CARD32>(s.rowNext);
        in->curData = nullptr;
        r->lines += static_cast<CARD32>(s.rowNext);
        flo->stripVec->free_data(flo, pet, in);
        if (s.waiting || (last && s.rowNext == s.mapRows)) {
            // When waiting is set the encoder has more to write, even if this was the last group
            // of rows, so the export is not done yet.
            r->done = !s.waiting;
            TakeFaxOutput(r);
            s.bufferState = kFaxOutputFull;
        }
    }
    // Comes after the loop so that a band is announced once for an activation, however many
    // buffers it sent.
    Announce(flo, ped, before);
    return !FloErrorCode(flo);
}

// The client export reads its notify value from the element as it runs.
Bool InitializeECPhotoFAX(FloDef* flo, PEDef* ped) {
    return InitializeEPhotoFAX(flo, ped);
}

Bool ResetEPhotoFAX(FloDef*, PEDef* ped) {
    if (ped->peTex) FreeFaxData(FaxOut(ped->peTex));
    ResetReceptors(ped);
    ResetEmitter(ped);
    return TRUE;
}

// ---- JPEG encoding ----

struct JpegEncodeBand {
    CompressInfo info;
    JpegEncodeState state;
    JpegCompressMethods methods;
    JpegMemoryMethods memory;
    Pending out;
    bool finished;
};

struct JpegExportRec {
    JpegEncodeBand band[3];
    int coders;
    bool interleaved;
    bool reversed;
};

JpegExportRec* JpegOut(PETex* pet) {
    return static_cast<JpegExportRec*>(pet->private_);
}

Bool CreateEPhotoJPEGBaseline(FloDef* flo, PEDef* ped) {
    return MakePETex(flo, ped, sizeof(JpegExportRec), FALSE, FALSE);
}

void ReleaseJpegEncode(JpegExportRec* r) {
    for (JpegEncodeBand& b : r->band) {
        FreeJpegEncode(&b.info);
        b.out.buffer = static_cast<CARD8*>(XieFree(b.out.buffer));
    }
}

Bool InitializeEPhotoJPEGBaseline(FloDef* flo, PEDef* ped) {
    PETex* pet = ped->peTex;
    JpegExportRec* r = JpegOut(pet);
    ReleaseJpegEncode(r);
    *r = JpegExportRec{};
    EncodeTechnique t = ExportTechnique(ped);
    CARD8 inBands = ped->inFlo[0].bands;
    r->interleaved = inBands == 3 && ped->outBands == 1;
    r->reversed = inBands == 3 && t.At(1) == xieValMSFirst;
    r->coders = r->interleaved ? 1 : inBands;
    // An interleaved stream takes lines of the three bands together, so the bands have to arrive
    // in step.
    pet->syncBands = r->interleaved;
    const auto* tables = static_cast<const JPEGEncodePvt*>(ped->techPvt);
    for (int k = 0; k < r->coders; k++) {
        JpegEncodeBand& b = r->band[k];
        const FormatRec& f = ped->inFlo[0].inFormat[k];
        JpegEncodeState& s = b.state;
        s.info = &b.info;
        s.components = r->interleaved ? 3 : 1;
        s.width = f.width;
        s.height = f.height;
        for (int c = 0; c < 3; c++) {
            // Bytes 2 to 4 hold the horizontal and 5 to 7 the vertical factors, one for each
            // component.
            s.h_factor[c] = t.At(2 + static_cast<std::size_t>(c));
            s.v_factor[c] = t.At(5 + static_cast<std::size_t>(c));
        }
        // Three 16-bit lengths at offsets 8, 10 and 12, which is why the block must be at least 14
        // bytes long.
        for (int i = 0; i < 3; i++)
            s.table_length[i] = t.length >= 14 ? LoadAt<CARD16>(t.parms + 8 + 2 * i) : 0;
        if (tables) {
            s.table_data[0] = tables->qTable;
            s.table_data[1] = tables->acTable;
            s.table_data[2] = tables->dcTable;
        }
        for (int i = 0; i < 3; i++)
            if (!s.table_data[i]) s.table_length[i] = 0;
        // The state must be filled in before this call. A failure that has raised no error itself
        // is reported against the technique, with the parameter length turned back into units of
        // four bytes.
        if (JC_INIT(&b.info, &b.methods, &b.memory)) {
            if (!FloErrorCode(flo))
                ErrTechnique(flo, ped, xieGroupEncode, t.number, static_cast<CARD16>(t.length / 4));
            return FALSE;
        }
        b.out.size = kJpegOutputBuffer;
        b.out.buffer = static_cast<CARD8*>(XieMalloc(b.out.size));
        if (!b.out.buffer) {
            ErrGeneric(flo, ped, xieErrNoFloAlloc);
            return FALSE;
        }
    }
    CARD32 mapSize = LinesPerStrip(flo, ped->inFlo[0].inFormat[0]);
    return InitReceptors(flo, ped, mapSize, 1) && InitEmitter(flo, ped, 0, -1);
}

Bool InitializeECPhotoJPEGBaseline(FloDef* flo, PEDef* ped) {
    return InitializeEPhotoJPEGBaseline(flo, ped);
}

// The input bands coder k reads, in component order.
int JpegInputs(PETex* pet, const JpegExportRec* r, int k, Band** ins) {
    if (!r->interleaved) {
        ins[0] = &pet->receptor[0].band[k];
        return 1;
    }
    for (int c = 0; c < 3; c++)
        ins[c] = &pet->receptor[0].band[r->reversed ? 2 - c : c];
    return 3;
}

// Fails the encoding: tables the encoder refuses are the technique's
// fault, anything else the server's.
void JpegEncodeFailed(FloDef* flo, PEDef* ped, const JpegEncodeState& s) {
    // An error already set, for instance by the strip manager, is kept and not replaced.
    if (FloErrorCode(flo)) return;
    EncodeTechnique t = ExportTechnique(ped);
    if (s.error == 4)
        ErrTechnique(flo, ped, xieGroupEncode, t.number, static_cast<CARD16>(t.length / 4));
    else
        ErrGeneric(flo, ped, xieErrNoFloImplementation);
}

// Runs coder k; false after a flo error.
bool RunJpegEncode(FloDef* flo, PEDef* ped, PETex* pet, JpegExportRec* r, int k) {
    JpegEncodeBand& b = r->band[k];
    JpegEncodeState& s = b.state;
    Band* ins[3];
    int n = JpegInputs(pet, r, k, ins);
    // Separate coders in reversed order change the band on the way out: coder 0 reads band 0 and
    // writes band 2. The interleaved coder has the one output band 0.
    Band* out = &pet->emitter[r->interleaved || !r->reversed ? k : 2 - k];
    for (;;) {
        if (b.finished) {
            for (int c = 0; c < n; c++)
                DropInput(flo, pet, ins[c]);
            return !FloErrorCode(flo);
        }
        if (b.out.bytes) {
            int f = FlushJpegEncodeData(flo, pet, out, &b.out);
            if (f == 0) return false;
            if (f == 2) return true;
        }
        // Tested after the flush above, so the encoder's last bytes are in the output before it is
        // finished.
        if (s.state == kJpegEncodeDone) {
            FinishOutput(flo, pet, out);
            for (int c = 0; c < n; c++)
                DropInput(flo, pet, ins[c]);
            b.finished = true;
            return !FloErrorCode(flo);
        }
        b.info.output = b.out.buffer;
        b.info.capacity = static_cast<long>(b.out.size);
        b.info.count = 0;
        s.lines_offered = 0;
        // Lines are offered only in the states that take them; in the others the encoder runs with
        // lines_offered at 0.
        if (s.state >= 5 && s.state != kJpegEncodeFinish && s.next_line < s.height) {
            // The band and the encoder must agree on the next line; otherwise lines would be
            // skipped or encoded twice.
            if (ins[0]->curUnit != s.next_line) {
                ErrOperator(flo, ped, 123);
                return false;
            }
            // The group is as long as the shortest band allows: with 8, 8 and 5 lines held, 5 are
            // offered. One band without data makes the count 0, and the coder waits.
            std::uint64_t count = std::min<std::uint64_t>(s.height - s.next_line, ins[0]->mapSize);
            for (int c = 0; c < n; c++)
                count = std::min<std::uint64_t>(
                    count, BandHolds(ins[c]) ? ins[c]->keptEnd - ins[c]->curUnit : 0);
            for (int c = 0; c < n && count; c++)
                if (!flo->stripVec->map_data(flo, pet, ins[c], 0, ins[0]->curUnit,
                                             static_cast<CARD32>(count), TRUE))
                    count = 0;
            if (FloErrorCode(flo)) return false;
            if (!count) {
                for (int c = 0; c < n; c++)
                    flo->stripVec->free_data(flo, pet, ins[c]);
                return true;
            }
            for (int c = 0; c < n; c++)
                s.band_lines[c] = ins[c]->lineMap;
            s.lines_offered = static_cast<int>(count);
        } else if (s.state >= 5 && s.next_line >= s.height) {
            // The encoder has taken the full height, so it is told to write its end instead of
            // being offered lines.
            s.state = kJpegEncodeFinish;
        }
        int taken = encode_jpeg_lossy_color(&s);
        if (taken < 0) {
            JpegEncodeFailed(flo, ped, s);
            return false;
        }
        for (int c = 0; c < n; c++) {
            // Set from the encoder's position and not from the count offered, so lines it did not
            // take are offered again in the next round.
            ins[c]->curUnit = static_cast<CARD32>(s.next_line);
            ins[c]->curData = nullptr;
            flo->stripVec->free_data(flo, pet, ins[c]);
        }
        b.out.bytes = static_cast<std::size_t>(s.output_bytes);
        b.out.moved = 0;
    }
}

int ActivateEPhotoJPEGBaseline(FloDef* flo, PEDef* ped, PETex* pet) {
    JpegExportRec* r = JpegOut(pet);
    CARD8 before = ped->outAvail;
    // A coder waiting for lines does not hold up the others; new output is announced after the
    // last of them has run.
    for (int k = 0; k < r->coders; k++)
        if (!RunJpegEncode(flo, ped, pet, r, k)) return 0;
    Announce(flo, ped, before);
    return !FloErrorCode(flo);
}

Bool ResetEPhotoJPEGBaseline(FloDef*, PEDef* ped) {
    if (ped->peTex) ReleaseJpegEncode(JpegOut(ped->peTex));
    ResetReceptors(ped);
    ResetEmitter(ped);
    return TRUE;
}

Bool DestroyICPhotoFax(FloDef* flo, PEDef* ped) {
    return DestroyEngine(flo, ped);
}

} // namespace

// This vector and the next share everything but the initializer: this one takes its data as it
// arrives from the client, the other from the strips a photomap has stored.
const EngineVector ICPhotoFaxVec = {CreateICPhotoFax, InitializeICPhotoFax, ActivateICPhotoFax,
                                    NoFlush,          ResetICPhotoFax,      DestroyICPhotoFax};
const EngineVector IPhotoFaxVec = {CreateICPhotoFax, InitializeIPhotoFax, ActivateICPhotoFax,
                                   NoFlush,          ResetICPhotoFax,     DestroyICPhotoFax};
const EngineVector ICPhotoJpegBaseVec = {CreateIPhotoJpegBase,   InitializeICPhotoJpegBase,
                                         ActivateIPhotoJpegBase, NoFlush,
                                         ResetIPhotoJpegBase,    DestroyEngine};
const EngineVector IPhotoJPEGBaselineVec = {CreateIPhotoJpegBase,   InitializeIPhotoJpegBase,
                                            ActivateIPhotoJpegBase, NoFlush,
                                            ResetIPhotoJpegBase,    DestroyEngine};
const EngineVector ECPhotoFAXVec = {CreateEPhotoFAX, InitializeECPhotoFAX, ActivateEPhotoFAX,
                                    NoFlush,         ResetEPhotoFAX,       DestroyEngine};
const EngineVector EPhotoFAXVec = {CreateEPhotoFAX, InitializeEPhotoFAX, ActivateEPhotoFAX,
                                   NoFlush,         ResetEPhotoFAX,      DestroyEngine};
// Differs from the vector below only in the initializer's name, which calls the same code; client
// exports are told apart at run time by the element type in Announce.
const EngineVector ECPhotoJPEGBaselineVec = {
    CreateEPhotoJPEGBaseline,   InitializeECPhotoJPEGBaseline,
    ActivateEPhotoJPEGBaseline, NoFlush,
    ResetEPhotoJPEGBaseline,    DestroyEngine};
const EngineVector EPhotoJPEGBaselineVec = {
    CreateEPhotoJPEGBaseline,   InitializeEPhotoJPEGBaseline,
    ActivateEPhotoJPEGBaseline, NoFlush,
    ResetEPhotoJPEGBaseline,    DestroyEngine};
