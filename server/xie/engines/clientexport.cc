// The engines of the client-data exports: a histogram of an image, a range
// of a table, an ROI as rectangles, and an image packed into uncompressed
// scanlines or passed on as the stream it arrived in.
#include <algorithm>
#include <cstring>

#include "core/swap/swap.h"
#include "xie/engines/clientdata.h"
#include "xie/engines/engineslots.h"
#include "xie/engines/procdomain.h"
#include "xie/engines/xieregion.h"
#include "xie/runtime/petex.h"
#include "xie/runtime/stripmgr.h"
#include "xie/runtime/xieerrors.h"
#include "xie/runtime/xiemalloc.h"

// Writes counts[0] and counts[1] whatever the size, so the array needs two slots. Pixel i is bit i
// & 31 of word i >> 5; the zeros are what is left of n after the ones.
void doHistb(const void* line, std::uint64_t* counts, std::uint64_t, CARD32 x, CARD32 n) {
    const auto* words = static_cast<const CARD32*>(line);
    std::uint64_t ones = 0;
    for (CARD32 i = x; i < x + n; i++)
        ones += (words[i >> 5] >> (i & 31)) & 1;
    counts[0] += n - ones;
    counts[1] += ones;
}

namespace {

// The mask works only for a size that is a power of two. It keeps the index inside counts: with
// size 16 a pixel of 0x13 is counted under 3.
template <typename T>
void CountPixels(const void* line, std::uint64_t* counts, std::uint64_t size, CARD32 x, CARD32 n) {
    const T* p = static_cast<const T*>(line) + x;
    const std::uint64_t mask = size - 1;
    for (CARD32 i = 0; i < n; i++)
        counts[p[i] & mask]++;
}

} // namespace

void doHistB(const void* line, std::uint64_t* counts, std::uint64_t size, CARD32 x, CARD32 n) {
    CountPixels<CARD8>(line, counts, size, x, n);
}
void doHistP(const void* line, std::uint64_t* counts, std::uint64_t size, CARD32 x, CARD32 n) {
    CountPixels<CARD16>(line, counts, size, x, n);
}
void doHistQ(const void* line, std::uint64_t* counts, std::uint64_t size, CARD32 x, CARD32 n) {
    CountPixels<CARD32>(line, counts, size, x, n);
}

// The room is counted in rectangles, not bytes. Those beyond it are dropped, and the result is the
// number stored, not the number found.
std::uint64_t ConvertToRect(const CARD8* roi, std::uint64_t bytes, CARD8* out, std::uint64_t room) {
    std::uint64_t written = 0;
    ForEachRoiRect(roi, bytes, [&](std::int64_t x, INT32 y, INT32 w, INT32 h) {
        if (written >= room) return;
        CARD8* at = out + 16 * written++;
        StoreAt<CARD32>(at, static_cast<CARD32>(x));
        StoreAt<CARD32>(at + 4, static_cast<CARD32>(y));
        StoreAt<CARD32>(at + 8, static_cast<CARD32>(w));
        StoreAt<CARD32>(at + 12, static_cast<CARD32>(h));
    });
    return written;
}

namespace {

const CARD8* Raw(const PEDef* ped) {
    return reinterpret_cast<const CARD8*>(ped->elemRaw);
}

CARD8 Bit(CARD8 b) {
    return static_cast<CARD8>(1u << b);
}

// Available and Announce act on the values 2 and 3; with any other value no export event is sent.
CARD8 Notify(const PEDef* ped) {
    return Raw(ped)[6];
}

// What the client did not take of one run is not kept for the next.
Bool ResetExport(FloDef*, PEDef* ped) {
    ResetReceptors(ped);
    ResetEmitter(ped);
    for (StripLst& list : ped->outStrips)
        FreeStrips(&list);
    return TRUE;
}

Bool CreatePlain(FloDef* flo, PEDef* ped) {
    return MakePETex(flo, ped, 0, FALSE, FALSE);
}

Bool InitializePlain(FloDef* flo, PEDef* ped) {
    return InitReceptors(flo, ped, 0, 1) && InitEmitter(flo, ped, 0, -1);
}

// The whole of a non-canonical input (a table or an ROI block) and its
// size, once its final strip is in; null before.
const CARD8* WholeBlock(FloDef* flo, PETex* pet, Band* in, std::uint64_t* bytes) {
    // A final band that holds nothing gives null too, and *bytes is then left as it was. Callers
    // tell waiting from failure by the flo's error code.
    if (!in->final || !BandHolds(in)) return nullptr;
    // Going back to the first kept unit makes the request span everything kept, and makes the size
    // below count from the block's start.
    in->curUnit = in->keptStart;
    const CARD8* at = flo->stripVec->get_data(flo, pet, in, in->keptEnd - in->keptStart, FALSE);
    *bytes = at ? in->stripEnd - in->curUnit : 0;
    return at;
}

// These exports deliver their whole result at once, so 2 and 3 mean the same here; Announce has to
// tell them apart.
void Available(FloDef* flo, PEDef* ped, CARD8 band, CARD32 value) {
    if (Notify(ped) == 2 || Notify(ped) == 3)
        SendElementEvent(flo, ped, xieEvnNoExportAvailable, band, value, 0, 0);
}

// ExportClientHistogram.

using CountProc = void (*)(const void*, std::uint64_t*, std::uint64_t, CARD32, CARD32);

// The counters are allocated by InitializeECHist, add up over all activations of a run, and are
// freed by ResetECHist. The size must stay a power of two for CountPixels.
struct HistRec {
    std::uint64_t* counts;
    std::uint64_t size;
    CountProc count;
};

HistRec* Hist(PETex* pet) {
    return static_cast<HistRec*>(pet->private_);
}

Bool CreateECHist(FloDef* flo, PEDef* ped) {
    return MakePETex(flo, ped, sizeof(HistRec), TRUE, FALSE);
}

Bool InitializeECHist(FloDef* flo, PEDef* ped) {
    PETex* pet = ped->peTex;
    HistRec* h = Hist(pet);
    const FormatRec& f = ped->inFlo[0].inFormat[0];
    static constexpr CountProc kCount[] = {nullptr, doHistb, doHistB, doHistP, doHistQ};
    // This check keeps the index into kCount within the table and off its null first entry.
    if (f.dataClass < BIT_PIXEL || f.dataClass > QUAD_PIXEL) {
        ErrGeneric(flo, ped, xieErrNoFloImplementation);
        return FALSE;
    }
    h->count = kCount[f.dataClass];
    CARD8 depth = DepthFromLevels(f.levels);
    // One counter for each value of the depth, so a depth of 8 gives 256. The cap at 32 matches
    // the widest pixel, CARD32.
    h->size = std::uint64_t{1} << (depth > 32 ? 32 : depth);
    // An array from an earlier initialization is released before the pointer is overwritten.
    XieFree(h->counts);
    h->counts = static_cast<std::uint64_t*>(XieCalloc(h->size, sizeof(std::uint64_t)));
    if (!h->counts) {
        ErrGeneric(flo, ped, xieErrNoFloAlloc);
        return FALSE;
    }
    Band* in = &pet->receptor[0].band[0];
    // Run state left by an earlier run must not leak into the first line of this one.
    in->runSource = nullptr;
    in->runIndex = in->runX = 0;
    in->lineEmpty = in->inRun = in->bandOutside = 0;
    if (!InitReceptor(flo, ped, &pet->receptor[0], 0, 1, 1, 0)) return FALSE;
    const CARD8* raw = Raw(ped);
    // Both 32-bit values are signed, so they are cast back after the unsigned load.
    if (!InitProcDomain(flo, ped, LoadAt<CARD16>(raw + 16),
                        static_cast<INT32>(LoadAt<CARD32>(raw + 8)),
                        static_cast<INT32>(LoadAt<CARD32>(raw + 12))))
        return FALSE;
    return InitEmitter(flo, ped, 0, -1);
}

Bool ResetECHist(FloDef* flo, PEDef* ped) {
    if (PETex* pet = ped->peTex) {
        HistRec* h = Hist(pet);
        // The result of XieFree replaces the pointer, because the next InitializeECHist passes it
        // to XieFree again.
        h->counts = static_cast<std::uint64_t*>(XieFree(h->counts));
        ResetProcDomain(ped);
    }
    return ResetExport(flo, ped);
}

int ActivateECHist(FloDef* flo, PEDef* ped, PETex* pet) {
    HistRec* h = Hist(pet);
    Band* in = &pet->receptor[0].band[0];
    Band* out = &pet->emitter[0];
    if (!(pet->emitting & 1)) return 0;
    for (CARD8* line = SrcLine(flo, pet, in); line; line = NextSrcLine(flo, pet, in)) {
        // Leaving here does not step past the line, so it is still held and gets counted in a
        // later activation.
        if (!pet->syncDomain(flo, ped, in, FALSE)) break;
        CARD32 x = 0;
        // A positive run is counted, a negative one only skipped, and 0 ends the line. Runs of -3,
        // 5 and -2 count pixels 3 to 7 and leave x at 10.
        for (INT32 run; (run = pet->getRun(flo, pet, in)) != 0;) {
            if (run > 0) {
                h->count(line, h->counts, h->size, x, static_cast<CARD32>(run));
                x += static_cast<CARD32>(run);
            } else {
                // Widened before the negation, as the most negative INT32 has no positive
                // counterpart in 32 bits.
                x += static_cast<CARD32>(-std::int64_t{run});
            }
        }
        if (FloErrorCode(flo)) return 0;
    }
    // A loop left early still has lines in the band, so the histogram is not written until every
    // line of a final input has been counted.
    bool done = in->final && !BandHolds(in);
    flo->stripVec->free_data(flo, pet, in);
    if (!done) return 1;
    // A first pass finds how many levels occur, since only those are exported, 8 bytes each, and
    // the output is requested in one piece.
    std::uint64_t n = 0;
    for (std::uint64_t v = 0; v < h->size; v++)
        n += h->counts[v] != 0;
    // With no pixel counted there are no bytes to send, so the output is disabled; the event below
    // then reports 0.
    if (!n) {
        flo->stripVec->disable_dst(flo, pet, out);
    } else {
        out->curUnit = 0;
        CARD8* at = flo->stripVec->make_bytes(flo, pet, out, static_cast<CARD32>(8 * n), FALSE);
        if (!at) return 0;
        for (std::uint64_t v = 0; v < h->size; v++) {
            if (!h->counts[v]) continue;
            StoreAt<CARD32>(at, static_cast<CARD32>(v));
            // Counters are 64-bit but the exported field is 32-bit, so larger counts are held at
            // 0xffffffff instead of wrapping.
            StoreAt<CARD32>(
                at + 4, static_cast<CARD32>(std::min<std::uint64_t>(h->counts[v], 0xffffffffu)));
            at += 8;
        }
        FinishOutput(flo, pet, out);
    }
    Available(flo, ped, 0, static_cast<CARD32>(n));
    return !FloErrorCode(flo);
}

// ExportClientLUT.

int ActivateECLUT(FloDef* flo, PEDef* ped, PETex* pet) {
    const CARD8* raw = Raw(ped);
    CARD8 bands = ped->inFlo[0].bands;
    for (CARD8 i = 0; i < bands && i < 3; i++) {
        Band* in = &pet->receptor[0].band[i];
        // With three bands and most significant first, the input bands 0, 1 and 2 feed outputs 2,
        // 1 and 0; otherwise the numbers match.
        CARD8 fed = bands == 3 && raw[7] == xieValMSFirst ? static_cast<CARD8>(2 - i) : i;
        Band* out = &pet->emitter[fed];
        if (!(pet->emitting & Bit(fed))) continue;
        std::uint64_t held = 0;
        const CARD8* table = WholeBlock(flo, pet, in, &held);
        // Without an error the table is just not complete yet; the other bands do not wait for it.
        if (!table) {
            if (FloErrorCode(flo)) return 0;
            continue;
        }
        const FormatRec& f = *in->format;
        std::uint64_t size = LutEntryBytes(f.levels);
        // Three start entries lie at bytes 8, 12 and 16 and three counts at 20, 24 and 28, indexed
        // by the input band.
        std::uint64_t start = LoadAt<CARD32>(raw + 8 + 4 * i);
        std::uint64_t count = LoadAt<CARD32>(raw + 20 + 4 * i);
        // No count: from the start entry to the table's end.
        if (!count) count = f.height > start ? f.height - start : 0;
        // Entries become bytes here. With two-byte entries, a height of 256, start 10 and count 0,
        // the count becomes 246, from is 20 and bytes is 492. The 64-bit products cannot overflow.
        std::uint64_t from = start * size;
        std::uint64_t bytes = count * size;
        // Never more than the table holds.
        bytes = from < held ? std::min(bytes, held - from) : 0;
        if (bytes) {
            out->curUnit = 0;
            CARD8* at = flo->stripVec->make_bytes(flo, pet, out, static_cast<CARD32>(bytes), FALSE);
            if (!at) return 0;
            std::memcpy(at, table + from, static_cast<std::size_t>(bytes));
            FinishOutput(flo, pet, out);
        } else {
            // A range that starts at or past the end of the table leaves nothing to copy, so this
            // output is disabled.
            flo->stripVec->disable_dst(flo, pet, out);
        }
        ConsumeAll(flo, pet, in);
        // The event reports entries after clipping to the table, which may be fewer than the
        // client asked for.
        Available(flo, ped, i, static_cast<CARD32>(bytes / size));
    }
    return !FloErrorCode(flo);
}

// ExportClientROI.

int ActivateECROI(FloDef* flo, PEDef* ped, PETex* pet) {
    Band* in = &pet->receptor[0].band[0];
    Band* out = &pet->emitter[0];
    if (!(pet->emitting & 1)) return 0;
    std::uint64_t held = 0;
    const CARD8* roi = WholeBlock(flo, pet, in, &held);
    // A block that is still arriving is no failure, so the engine returns 1 and waits.
    if (!roi) return FloErrorCode(flo) ? 0 : 1;
    // The empty callback makes this pass only count. ConvertToRect then walks the same block with
    // r as its room, so the output is exactly filled.
    std::uint64_t r = ForEachRoiRect(roi, held, [](std::int64_t, INT32, INT32, INT32) {});
    if (!r) {
        flo->stripVec->disable_dst(flo, pet, out);
    } else if (16 * r > 0x7fffffffu) {
        // The output is one piece of at most 0x7fffffff bytes, which 134217728 rectangles of 16
        // bytes would exceed.
        ErrGeneric(flo, ped, xieErrNoFloAlloc);
        return 0;
    } else {
        out->curUnit = 0;
        CARD8* at = flo->stripVec->make_bytes(flo, pet, out, static_cast<CARD32>(16 * r), FALSE);
        if (!at) return 0;
        ConvertToRect(roi, held, at, r);
        FinishOutput(flo, pet, out);
    }
    ConsumeAll(flo, pet, in);
    Available(flo, ped, 0, static_cast<CARD32>(r));
    return !FloErrorCode(flo);
}

// ExportClientPhoto.

PixelPackRec* Packers(PETex* pet) {
    return static_cast<PixelPackRec*>(pet->private_);
}

// The events of the bands that got data in this activation.
void Announce(FloDef* flo, PEDef* ped, CARD8 before) {
    CARD8 fresh = static_cast<CARD8>(ped->outAvail & ~before);
    for (CARD8 b = 0; b < 3 && fresh; b++) {
        if (!(fresh & Bit(b))) continue;
        Strip* first = ListFirst(&ped->outStrips[b]);
        // With 3 a band is announced each time it newly gets data. With 2 it is announced only
        // while its first strip starts at unit 0, the beginning of the stream.
        if (Notify(ped) == 3 || (Notify(ped) == 2 && first && first->unitStart == 0))
            SendElementEvent(flo, ped, xieEvnNoExportAvailable, b, 0, 0, 0);
    }
}

Bool CreateECPhotoUncomByPlane(FloDef* flo, PEDef* ped) {
    return MakePETex(flo, ped, 3 * sizeof(PixelPackRec), FALSE, FALSE);
}

Bool CreateECPhotoUncomByPixel(FloDef* flo, PEDef* ped) {
    return MakePETex(flo, ped, 3 * sizeof(PixelPackRec), FALSE, TRUE);
}

Bool ResetECPhoto(FloDef* flo, PEDef* ped) {
    if (ped->peTex) ResetPack(Packers(ped->peTex));
    return ResetExport(flo, ped);
}

int ActivateECPhotoStream(FloDef* flo, PEDef* ped, PETex* pet) {
    CARD8 before = ped->outAvail;
    Receptor* rcp = &pet->receptor[0];
    for (CARD8 b = 0; b < ped->inFlo[0].bands && b < 3; b++) {
        Band* band = &rcp->band[b];
        if (!(rcp->accepting & Bit(b))) continue;
        // Passing the final strip may end the inputs and free the list.
        for (Strip* s = ListFirst(&band->strips); s;) {
            // The successor and the final flag are read before the strip is handed over, since s
            // must not be relied on afterwards.
            Strip* next = ListNext(&band->strips, s);
            bool last = s->final;
            if (!flo->stripVec->pass_strip(flo, pet, &pet->emitter[b], s)) return 0;
            s = last ? nullptr : next;
        }
        // The accepting mask is tested again because passing the final strip may have ended this
        // input.
        if (rcp->accepting & Bit(b)) ConsumeAll(flo, pet, band);
        // All strips on hand are gone, so the band is not ready until more arrive.
        if (!band->final) rcp->ready &= static_cast<CARD8>(~Bit(b));
    }
    Announce(flo, ped, before);
    return !FloErrorCode(flo);
}

// Parameters of an uncompressed encoding: fill order, pixel order, band
// order.
struct Orders {
    CARD8 fill, pixel, band;
};

// The element's own encoding: server choice gives a photomap export one
// that its request did not name.
Orders EncodeOrders(const PEDef* ped, std::size_t) {
    const auto* pvt = static_cast<const EPhotoPvt*>(ped->elemPvt);
    const auto* p = static_cast<const CARD8*>(pvt->encodeParams);
    // Any technique other than the single one is read with the triple layout, which reaches up to
    // byte 8 of the parameters. The single layout has no band order, so 1 stands in for it.
    bool single = pvt->encodeNumber == xieTecUncompressedSingle;
    return single ? Orders{p[0], p[1], 1} : Orders{p[7], p[3], p[8]};
}

// The bytes of the next scanline at the stream band's current byte, and
// how many; null when they cannot be had now.
CARD8* OutputWindow(FloDef* flo, PETex* pet, Band* out, const PixelPackRec& rec,
                    std::size_t* window) {
    // The pitch is in bits and the line may start inside a byte: offset 4 and pitch 20 make 24
    // bits, so 3 bytes.
    std::uint64_t bytes = (std::uint64_t{rec.bitOffset} + rec.pitch + 7) / 8;
    if (bytes > 0x7fffffffu) {
        ErrGeneric(flo, pet->peDef, xieErrNoFloAlloc);
        return nullptr;
    }
    *window = static_cast<std::size_t>(bytes);
    // The current strip is used while the whole scanline fits in it; otherwise a contiguous piece
    // is requested, as the packers write a line through one pointer.
    if (out->curData && out->curUnit + bytes <= out->stripEnd) return out->curData;
    return flo->stripVec->make_bytes(flo, pet, out, static_cast<CARD32>(bytes), TRUE);
}

// Moves the stream band on by the bytes a scanline took (less the one it
// carries into the next).
void StepOutput(Band* out, CARD8* at, std::size_t advance) {
    out->curUnit += static_cast<CARD32>(advance);
    // At the strip's end the pointer becomes null, which sends the next OutputWindow to
    // make_bytes.
    out->curData = out->curUnit < out->stripEnd ? at + advance : nullptr;
}

} // namespace

// Shared with the photomap export.
Bool ChooseEncodeByPlane(FloDef* flo, PEDef* ped, std::size_t header, Bool photomap) {
    PixelPackRec* rec = Packers(ped->peTex);
    Orders o = EncodeOrders(ped, header);
    for (CARD8 k = 0; k < ped->outBands && k < 3; k++) {
        // For three bands and most significant first, stream 0 takes input band 2 and stream 2
        // takes band 0. Other band counts keep their order.
        CARD8 src = o.band == xieValMSFirst && ped->outBands == 3 ? static_cast<CARD8>(2 - k) : k;
        int err = ChoosePackByPlane(&rec[k], ped->inFlo[0].inFormat[src], ped->outFormat[k], src,
                                    o.fill, o.pixel, photomap);
        if (err) {
            ErrGeneric(flo, ped, err);
            return FALSE;
        }
    }
    return TRUE;
}

Bool ChooseEncodeByPixel(FloDef* flo, PEDef* ped, std::size_t header) {
    // All bands go into one stream, so there is a single output format and one choice for the
    // whole set of records. The private area must exist by now.
    Orders o = EncodeOrders(ped, header);
    int err = ChoosePackByPixel(Packers(ped->peTex), ped->inFlo[0].inFormat, ped->outFormat[0],
                                o.fill, o.pixel, o.band);
    if (err) {
        ErrGeneric(flo, ped, err);
        return FALSE;
    }
    return TRUE;
}

// Packs the lines of stream band k from its input band; the output is
// completed once the input is.  False after a flo error.
Bool PackPlaneBand(FloDef* flo, PETex* pet, CARD8 k) {
    PixelPackRec* rec = &Packers(pet)[k];
    Band* in = &pet->receptor[0].band[rec->band];
    Band* out = &pet->emitter[k];
    // A band whose input or output has ended is no error: there is simply nothing to pack.
    if (!(pet->receptor[0].accepting & Bit(rec->band)) || !(pet->emitting & Bit(k))) return TRUE;
    for (CARD8* line = SrcLine(flo, pet, in); line; line = NextSrcLine(flo, pet, in)) {
        std::size_t window = 0;
        CARD8* dst = OutputWindow(flo, pet, out, *rec, &window);
        if (!dst) {
            if (FloErrorCode(flo)) return FALSE;
            // The line has not been stepped past, so it stays in the input and is packed when
            // output can be had.
            break;
        }
        std::size_t advance = 0;
        if (!PackPlaneLine(rec, line, dst, window, &advance)) {
            ErrGeneric(flo, pet->peDef, xieErrNoFloImplementation);
            return FALSE;
        }
        StepOutput(out, dst, advance);
    }
    bool done = in->final && !BandHolds(in);
    flo->stripVec->free_data(flo, pet, in);
    if (!done) return !FloErrorCode(flo);
    // Scanlines need not end on a byte edge: three of 10 bits make 30, which is 3 full bytes and 6
    // bits still carried in the record. They need one more byte, and curUnit must count it before
    // FinishOutput closes the stream.
    if (rec->bitOffset) {
        CARD8* at = flo->stripVec->make_bytes(flo, pet, out, 1, FALSE);
        if (!at) return FALSE;
        PackFinish(rec, at, 1);
        out->curUnit++;
    }
    FinishOutput(flo, pet, out);
    return !FloErrorCode(flo);
}

Bool PackPixelBands(FloDef* flo, PETex* pet) {
    PixelPackRec* rec = Packers(pet);
    Receptor* rcp = &pet->receptor[0];
    Band* out = &pet->emitter[0];
    if (!(pet->emitting & 1)) return TRUE;
    for (;;) {
        // A pixel needs its samples from all three bands, so a line is packed only when each band
        // has one. The loop asks every band even after one has failed.
        const void* line[3];
        bool all = true;
        for (CARD8 b = 0; b < 3; b++)
            if (!(line[b] = SrcLine(flo, pet, &rcp->band[b]))) all = false;
        if (!all) break;
        std::size_t window = 0;
        CARD8* dst = OutputWindow(flo, pet, out, rec[0], &window);
        if (!dst) {
            if (FloErrorCode(flo)) return FALSE;
            break;
        }
        std::size_t advance = 0;
        if (!PackPixelLine(rec, line, dst, window, &advance)) {
            ErrGeneric(flo, pet->peDef, xieErrNoFloImplementation);
            return FALSE;
        }
        StepOutput(out, dst, advance);
        // The three inputs step together, and only after the line is packed, so that they stay on
        // the same line. A null curData marks the end of a strip.
        for (Band& in : rcp->band) {
            in.curUnit++;
            in.curData =
                in.curData && in.curUnit < in.stripEnd ? in.curData + in.unitBytes : nullptr;
        }
    }
    // Every band gives back its used data, even when an earlier one has already shown that the
    // input is not done.
    bool done = true;
    for (Band& in : rcp->band) {
        done = done && in.final && !BandHolds(&in);
        flo->stripVec->free_data(flo, pet, &in);
    }
    if (!done) return !FloErrorCode(flo);
    // Only the first record carries the partial byte, since there is one stream for all bands.
    if (rec[0].bitOffset) {
        CARD8* at = flo->stripVec->make_bytes(flo, pet, out, 1, FALSE);
        if (!at) return FALSE;
        PackFinish(&rec[0], at, 1);
        out->curUnit++;
    }
    FinishOutput(flo, pet, out);
    return !FloErrorCode(flo);
}

namespace {

Bool InitializeECPhotoUncomByPlane(FloDef* flo, PEDef* ped) {
    if (!ChooseEncodeByPlane(flo, ped, kECPhotoHeader, FALSE)) return FALSE;
    // Each plane is packed on its own into its own stream, so the bands need not keep in step.
    // PackPixelBands, in contrast, takes them line by line together.
    ped->peTex->syncBands = 0;
    return InitializePlain(flo, ped);
}

Bool InitializeECPhotoUncomByPixel(FloDef* flo, PEDef* ped) {
    if (!ChooseEncodeByPixel(flo, ped, kECPhotoHeader)) return FALSE;
    return InitializePlain(flo, ped);
}

int ActivateECPhotoUncomByPlane(FloDef* flo, PEDef* ped, PETex* pet) {
    // Taken before any packing, so that Announce can tell which outputs gained data in this
    // activation.
    CARD8 before = ped->outAvail;
    for (CARD8 k = 0; k < ped->outBands && k < 3; k++)
        if (!PackPlaneBand(flo, pet, k)) return 0;
    Announce(flo, ped, before);
    return 1;
}

int ActivateECPhotoUncomByPixel(FloDef* flo, PEDef* ped, PETex* pet) {
    CARD8 before = ped->outAvail;
    if (!PackPixelBands(flo, pet)) return 0;
    Announce(flo, ped, before);
    return 1;
}

} // namespace

const EngineVector ECHistVec = {CreateECHist, InitializeECHist, ActivateECHist,
                                NoFlush,      ResetECHist,      DestroyEngine};
const EngineVector ECLUTVec = {CreatePlain, InitializePlain, ActivateECLUT,
                               NoFlush,     ResetExport,     DestroyEngine};
const EngineVector ECROIVec = {CreatePlain, InitializePlain, ActivateECROI,
                               NoFlush,     ResetExport,     DestroyEngine};
// Nothing is packed here, but the engine still uses the Create that allocates pack records,
// because ResetECPhoto hands the private area to ResetPack.
const EngineVector ECPhotoStreamVec = {CreateECPhotoUncomByPlane,
                                       InitializePlain,
                                       ActivateECPhotoStream,
                                       NoFlush,
                                       ResetECPhoto,
                                       DestroyEngine};
const EngineVector ECPhotoUncomByPlaneVec = {CreateECPhotoUncomByPlane,
                                             InitializeECPhotoUncomByPlane,
                                             ActivateECPhotoUncomByPlane,
                                             NoFlush,
                                             ResetECPhoto,
                                             DestroyEngine};
// Differs from the by-plane vector in its Create as well, so the two must not be mixed:
// PackPixelBands relies on three input bands and one output.
const EngineVector ECPhotoUncomByPixelVec = {CreateECPhotoUncomByPixel,
                                             InitializeECPhotoUncomByPixel,
                                             ActivateECPhotoUncomByPixel,
                                             NoFlush,
                                             ResetECPhoto,
                                             DestroyEngine};
