// The engines of the client-data imports: a LUT gathered into one table, an
// ROI built from rectangles, and an image passed on as its stream or
// unpacked scanline by scanline into canonical lines.
#include <algorithm>
#include <cstring>

#include "core/swap/swap.h"
#include "xie/engines/clientdata.h"
#include "xie/engines/engineslots.h"
#include "xie/engines/xieregion.h"
#include "xie/runtime/petex.h"
#include "xie/runtime/stripmgr.h"
#include "xie/runtime/xieerrors.h"
#include "xie/runtime/xiemalloc.h"

// Lets go of the band's data and asks to run again once at least one more unit than now has
// arrived: with 100 units available the threshold becomes 101. The sum is made in 64 bits, so at
// 0xffffffff available the threshold stays at that value and the ready bit is left set, since no
// larger count could be waited for.
void AwaitMore(FloDef* flo, PETex* pet, Band* in) {
    flo->stripVec->free_data(flo, pet, in);
    std::uint64_t next = std::uint64_t{in->unitsAvailable} + 1;
    in->threshold = next > 0xffffffffu ? 0xffffffffu : static_cast<CARD32>(next);
    if (next <= 0xffffffffu) in->receptor->ready &= static_cast<CARD8>(~(1u << in->bandNumber));
}

namespace {

const CARD8* Raw(const PEDef* ped) {
    return reinterpret_cast<const CARD8*>(ped->elemRaw);
}

CARD8 Bit(CARD8 b) {
    return static_cast<CARD8>(1u << b);
}

// The input is complete and nothing of it is left.
bool Drained(const Band* in) {
    return in->final && in->curUnit >= in->keptEnd;
}

// ImportClientLUT.

struct LutBand {
    // Bytes of the table copied so far. It stops at expected, because ActivateICLUT drops whatever
    // the client sends beyond that.
    std::uint64_t received;
    std::uint64_t expected;
    // Size of the output block: the smallest power of two, from 2 up, that holds expected, or 1
    // when expected is 0.
    std::uint64_t allocated;
    CARD32 entrySize;
    // Index of the emitter band this input band fills; it differs from the input index when the
    // band order is reversed.
    CARD32 fed;
    // Points into the output strip, not into memory of the engine's own, so it is dropped and not
    // freed here. Null means the block has not been made yet.
    CARD8* table;
};

LutBand* Luts(PETex* pet) {
    return static_cast<LutBand*>(pet->private_);
}

Bool CreateICLUT(FloDef* flo, PEDef* ped) {
    return MakePETex(flo, ped, 3 * sizeof(LutBand), FALSE, FALSE);
}

Bool InitializeICLUT(FloDef* flo, PEDef* ped) {
    PETex* pet = ped->peTex;
    const CARD8* raw = Raw(ped);
    CARD8 dataClass = raw[4], order = raw[5];
    for (CARD8 b = 0; b < 3; b++) {
        LutBand& l = Luts(pet)[b];
        l = LutBand{};
        if (b >= ped->inFlo[0].bands) continue;
        // Maps input band b to its output. In the reversed case bands 0, 1 and 2 feed outputs 2, 1
        // and 0; otherwise the index stays as it is. The output's own format then gives the table
        // size, so fed has to be set before outFormat is read.
        l.fed = dataClass == 1 || order == 1 ? b : 2u - b;
        const FormatRec& f = ped->outFormat[l.fed];
        l.entrySize = LutEntryBytes(f.levels);
        l.expected = std::uint64_t{f.height} * l.entrySize;
        if (l.expected == 0) {
            l.allocated = 1;
        } else {
            // Doubles until the table fits: 768 expected bytes give 1024, while exactly 512 stay
            // at 512.
            l.allocated = 2;
            while (l.allocated < l.expected)
                l.allocated <<= 1;
        }
        // A table the strip manager cannot hold is refused before any
        // data is taken.
        if (l.allocated > 0x7fffffffu) {
            ErrGeneric(flo, ped, xieErrNoFloAlloc);
            return FALSE;
        }
    }
    return InitReceptors(flo, ped, 0, 1) && InitEmitter(flo, ped, 0, -1);
}

// Gathers each band's bytes into one block that stays open across activations; l.table and
// l.received carry the progress. The block goes on once the input is final, even when fewer bytes
// came than expected.
int ActivateICLUT(FloDef* flo, PEDef* ped, PETex* pet) {
    Receptor* rcp = &pet->receptor[0];
    for (CARD8 b = 0; b < ped->inFlo[0].bands && b < 3; b++) {
        Band* in = &rcp->band[b];
        // A band that is not ready is still visited when its input is final and it is being
        // accepted, since a band that ends without further data must have its output finished too.
        if (!(rcp->ready & Bit(b)) && !(in->final && (rcp->accepting & Bit(b)))) continue;
        LutBand& l = Luts(pet)[b];
        Band* out = &pet->emitter[l.fed];
        // No consumer wants this output, so the input is used up without making a table.
        if (!(pet->emitting & Bit(static_cast<CARD8>(l.fed)))) {
            ConsumeAll(flo, pet, in);
            continue;
        }
        if (!l.table) {
            out->curUnit = 0;
            l.table =
                flo->stripVec->make_bytes(flo, pet, out, static_cast<CARD32>(l.allocated), FALSE);
            if (!l.table) return 0;
            // What the client does not send reads as 0, never as an
            // earlier flo's bytes.
            std::memset(l.table, 0, static_cast<std::size_t>(l.allocated));
        }
        while (BandHolds(in)) {
            CARD8* src = flo->stripVec->get_data(flo, pet, in, 1, FALSE);
            if (!src) break;
            std::uint64_t n = in->stripEnd - in->curUnit;
            // Copies no more than the table still lacks. With 768 expected, 700 received and 100
            // bytes in the strip, 68 are copied and 32 dropped. The inner min keeps the unsigned
            // difference from wrapping.
            std::uint64_t take = std::min(n, l.expected - std::min(l.received, l.expected));
            if (take) std::memcpy(l.table + l.received, src, static_cast<std::size_t>(take));
            l.received += take;
            // The whole strip counts as used, including bytes that were not copied; otherwise
            // surplus data would keep this loop going.
            in->curUnit = in->stripEnd;
        }
        bool final = in->final;
        flo->stripVec->free_data(flo, pet, in);
        if (final) {
            // The unit count is the allocated size and not the number received, so the consumer
            // gets the full power-of-two block with its zeroed tail.
            out->curUnit = static_cast<CARD32>(l.allocated);
            FinishOutput(flo, pet, out);
        } else {
            rcp->ready &= static_cast<CARD8>(~Bit(b));
        }
    }
    return !FloErrorCode(flo);
}

// ImportClientROI.

struct RoiBuild {
    XieRegion* region;
    // Rectangles read from the input, empty ones included. It is compared with the announced count
    // and can therefore exceed the number of boxes in the region.
    CARD32 taken;
};

RoiBuild* Roi(PETex* pet) {
    return static_cast<RoiBuild*>(pet->private_);
}

Bool CreateICROI(FloDef* flo, PEDef* ped) {
    return MakePETex(flo, ped, sizeof(RoiBuild), FALSE, FALSE);
}

Bool InitializeICROI(FloDef* flo, PEDef* ped) {
    RoiBuild* r = Roi(ped->peTex);
    // The region of an earlier run is released before its pointer is overwritten; the engine owns
    // it and nothing else here frees it.
    miXieRegionDestroy(r->region);
    // The room grows as rectangles arrive: a count the client only
    // announces allocates nothing.
    r->region = miXieRegionCreate(nullptr, 0);
    r->taken = 0;
    if (!r->region) {
        ErrGeneric(flo, ped, xieErrNoFloAlloc);
        return FALSE;
    }
    return InitReceptors(flo, ped, 0, 1) && InitEmitter(flo, ped, 0, -1);
}

Bool ResetICROI(FloDef* flo, PEDef* ped) {
    if (ped->peTex) {
        RoiBuild* r = Roi(ped->peTex);
        miXieRegionDestroy(r->region);
        // Cleared so that the next InitializeICROI does not destroy the same region again.
        r->region = nullptr;
    }
    return ResetReceptorsAndEmitter(flo, ped);
}

// Adds one rectangle; false after a flo error.
bool AddRect(FloDef* flo, PEDef* ped, XieRegion* region, const CARD8* at) {
    // The corner is signed and the size unsigned, four 32-bit values in a row, 16 bytes in total.
    INT32 x = static_cast<INT32>(LoadAt<CARD32>(at)),
          y = static_cast<INT32>(LoadAt<CARD32>(at + 4));
    CARD32 w = LoadAt<CARD32>(at + 8), h = LoadAt<CARD32>(at + 12);
    // The far corner is computed in 64 bits, where it cannot wrap. With x = 0x7fffffff and w = 1,
    // x2 is 0x80000000 and the rectangle is refused. When both sides overflow, the width is the
    // value reported. This runs before the test for emptiness, so a rectangle of width 0 whose
    // height overflows is still an error.
    std::int64_t x2 = std::int64_t{x} + w, y2 = std::int64_t{y} + h;
    if (x2 > 0x7fffffff || y2 > 0x7fffffff) {
        ErrValue(flo, ped, x2 > 0x7fffffff ? w : h);
        return false;
    }
    // An empty rectangle covers nothing.
    if (!w || !h) return true;
    XieBox box = {x, y, static_cast<INT32>(x2), static_cast<INT32>(y2)};
    // Grows the region when it has no box storage or its storage is full. The room for one more
    // box must exist before numRects is raised below.
    if (!region->data || !region->data->size || region->data->numRects == region->data->size) {
        if (!miXieRectAlloc(region, 1)) {
            ErrGeneric(flo, ped, xieErrNoFloAlloc);
            return false;
        }
    }
    // Taken after the growth above, so that it points into the storage the region has now.
    XieBox* boxes = XieRegionBoxes(region);
    int n = region->data->numRects;
    boxes[n] = box;
    region->data->numRects = n + 1;
    // The first box replaces the extents instead of being merged, so that the extents of the empty
    // region do not count. Later boxes widen them: (0,0,10,10) and then (20,5,30,8) give
    // (0,0,30,10).
    if (n == 0) {
        region->extents = box;
    } else {
        XieBox& e = region->extents;
        e.x1 = std::min(e.x1, box.x1);
        e.y1 = std::min(e.y1, box.y1);
        e.x2 = std::max(e.x2, box.x2);
        e.y2 = std::max(e.y2, box.y2);
    }
    return true;
}

// Reads rectangles as they arrive and writes the output in one go when the announced number is
// complete. An activation that runs short keeps region and taken for the next one.
int ActivateICROI(FloDef* flo, PEDef* ped, PETex* pet) {
    Band* in = &pet->receptor[0].band[0];
    Band* out = &pet->emitter[0];
    RoiBuild* r = Roi(pet);
    if (!(pet->emitting & 1)) {
        ConsumeAll(flo, pet, in);
        return 1;
    }
    CARD32 count = LoadAt<CARD32>(Raw(ped) + 4);
    while (r->taken < count && BandHolds(in)) {
        // Asks for 16 bytes at once, so a rectangle is read whole. When the last one is incomplete
        // the loop stops and curUnit stays at its start.
        const CARD8* at = flo->stripVec->get_data(flo, pet, in, 16, FALSE);
        if (!at) break;
        if (!AddRect(flo, ped, r->region, at)) return 0;
        in->curUnit += 16;
        r->taken++;
    }
    if (r->taken < count && !in->final) {
        AwaitMore(flo, pet, in);
        return 1;
    }
    // The input has ended before the announced number of rectangles came; the error carries that
    // number.
    if (r->taken < count) {
        ErrValue(flo, ped, count);
        return 0;
    }
    Bool overlap = FALSE;
    // The box is copied out first because it lives in the region that is destroyed next. Other
    // counts, including 0, go through miXieRegionValidate, which has to run before the size is
    // taken and the data written.
    if (r->region->data && r->region->data->numRects == 1) {
        // One rectangle is its own bounding box.
        XieBox only = XieRegionBoxes(r->region)[0];
        miXieRegionDestroy(r->region);
        r->region = miXieRegionCreate(&only, 0);
        if (!r->region) {
            ErrGeneric(flo, ped, xieErrNoFloAlloc);
            return 0;
        }
    } else if (!miXieRegionValidate(r->region, &overlap)) {
        ErrGeneric(flo, ped, xieErrNoFloAlloc);
        return 0;
    }
    // Bytes after the last announced rectangle are dropped here.
    ConsumeAll(flo, pet, in);
    std::uint64_t bytes = RoiDataBytes(r->region);
    if (bytes > 0x7fffffffu) {
        ErrGeneric(flo, ped, xieErrNoFloAlloc);
        return 0;
    }
    out->curUnit = 0;
    CARD8* block = flo->stripVec->make_bytes(flo, pet, out, static_cast<CARD32>(bytes), FALSE);
    if (!block) return 0;
    WriteRoiData(r->region, block);
    out->curUnit = static_cast<CARD32>(bytes);
    FinishOutput(flo, pet, out);
    return !FloErrorCode(flo);
}

// ImportClientPhoto passing its stream on.

Bool CreateICPhotoStream(FloDef* flo, PEDef* ped) {
    return MakePETex(flo, ped, 0, FALSE, FALSE);
}

Bool InitializeICPhotoStream(FloDef* flo, PEDef* ped) {
    PETex* pet = ped->peTex;
    // The forward mask holds the bands some consumer takes as a stream. No emitter is set up, as
    // the engine writes no output itself.
    pet->receptor[0].forward = miImportStream(flo, ped);
    return InitReceptors(flo, ped, 0, 1);
}

// Does nothing but run the input to its end. A band that is not final has its ready bit cleared,
// so that it waits for new data instead of running again on the same.
int ActivateICPhotoStream(FloDef* flo, PEDef* ped, PETex* pet) {
    Receptor* rcp = &pet->receptor[0];
    for (CARD8 b = 0; b < ped->inFlo[0].bands && b < 3; b++) {
        Band* in = &rcp->band[b];
        if (!(rcp->accepting & Bit(b))) continue;
        ConsumeAll(flo, pet, in);
        if (!in->final) rcp->ready &= static_cast<CARD8>(~Bit(b));
    }
    return !FloErrorCode(flo);
}

// ImportClientPhoto unpacking uncompressed scanlines.

PixelUnpackRec* Unpackers(PETex* pet) {
    return static_cast<PixelUnpackRec*>(pet->private_);
}

Bool CreateICPhotoUn(FloDef* flo, PEDef* ped) {
    return MakePETex(flo, ped, 3 * sizeof(PixelUnpackRec), FALSE, FALSE);
}

Bool ResetICPhoto(FloDef* flo, PEDef* ped) {
    if (ped->peTex) ResetUnpack(Unpackers(ped->peTex));
    return ResetReceptorsAndEmitter(flo, ped);
}

const CARD8* Parms(const PEDef* ped) {
    return Raw(ped) + kICPhotoHeader;
}

Bool InitializeICPhotoUncomByPlane(FloDef* flo, PEDef* ped) {
    PETex* pet = ped->peTex;
    PixelUnpackRec* rec = Unpackers(pet);
    const CARD8* p = Parms(ped);
    bool single = LoadAt<CARD16>(Raw(ped) + 44) == xieTecUncompressedSingle;
    // The two techniques keep the same settings at different offsets of the parameter block, so
    // the offsets have to be chosen by technique before any is read. The single-band form stores
    // no band order.
    CARD8 fill = single ? p[0] : p[3], pixel = single ? p[1] : p[7];
    CARD8 order = single ? 1 : p[11];
    for (CARD8 k = 0; k < ped->inFlo[0].bands && k < 3; k++) {
        CARD8 leftPad = single ? p[3] : p[k];
        // Output band that plane k belongs to. With the most significant band first, planes 0, 1
        // and 2 go to bands 2, 1 and 0. UnpackPlaneBand later finds its emitter through the band
        // kept in the record.
        CARD8 band = order == xieValMSFirst ? static_cast<CARD8>(2 - k) : k;
        int err =
            ChooseUnpackByPlane(&rec[k], ped->inFlo[0].inFormat[k], band, leftPad, fill, pixel);
        if (err) {
            ErrGeneric(flo, ped, err);
            return FALSE;
        }
    }
    // Forwarding and unpacking can both be active: one consumer may take the stream while another
    // takes canonical lines, so the emitter is set up as well.
    pet->receptor[0].forward = miImportStream(flo, ped);
    return InitReceptors(flo, ped, 0, 1) && InitEmitter(flo, ped, 0, -1);
}

Bool InitializeICPhotoUncomByPixel(FloDef* flo, PEDef* ped) {
    PETex* pet = ped->peTex;
    const CARD8* p = Parms(ped);
    int err = ChooseUnpackByPixel(Unpackers(pet), ped->inFlo[0].inFormat[0], ped->outFormat, p[0],
                                  p[3], p[7], p[11]);
    if (err) {
        ErrGeneric(flo, ped, err);
        return FALSE;
    }
    pet->receptor[0].forward = miImportStream(flo, ped);
    return InitReceptors(flo, ped, 0, 1) && InitEmitter(flo, ped, 0, -1);
}

// The source bytes of the next scanline at the band's current byte, and
// how many there are; null while they have not all arrived.  The last
// line of a band may end before its window when no scanline pad follows
// it.
const CARD8* SourceWindow(FloDef* flo, PETex* pet, Band* in, CARD32 bitOffset, std::size_t* avail) {
    const FormatRec& f = *in->format;
    // Whole bytes touched by a scanline that starts bitOffset bits into the current byte. An
    // offset of 3 with a pitch of 24 bits gives (3 + 24 + 7) / 8 = 4 bytes, one more than the line
    // alone would take.
    std::uint64_t window = (std::uint64_t{bitOffset} + f.pitch + 7) / 8;
    std::uint64_t held = in->keptEnd > in->curUnit ? in->keptEnd - in->curUnit : 0;
    if (held < window) {
        if (!in->final || !held) return nullptr;
        window = held;
    }
    if (window > 0xffffffffu) return nullptr;
    // The current pointer is reused while the whole window lies in the strip. A window that
    // crosses the strip's end has to be asked for from the strip manager, as the unpackers read it
    // as one run of bytes.
    if (!(in->curData && in->curUnit + window <= in->stripEnd))
        if (!flo->stripVec->get_data(flo, pet, in, static_cast<CARD32>(window), FALSE))
            return nullptr;
    *avail = static_cast<std::size_t>(window);
    return in->curData;
}

// The output line of the band, or null when it is complete or must wait.
CARD8* OutputLine(FloDef* flo, PETex* pet, Band* out) {
    if (out->curUnit >= out->format->height) return nullptr;
    return DstLine(flo, pet, out);
}

// Moves the source on to the next scanline's first byte.
void StepSource(Band* in, std::size_t advance) {
    // Added in 64 bits and capped at kUnitLimit so that the position cannot wrap to an earlier
    // byte. The pointer moves along only inside the strip; otherwise null makes SourceWindow fetch
    // the data again.
    std::uint64_t next = std::uint64_t{in->curUnit} + advance;
    in->curUnit = static_cast<CARD32>(std::min<std::uint64_t>(next, kUnitLimit));
    if (in->curData && next < in->stripEnd)
        in->curData += advance;
    else
        in->curData = nullptr;
}

void AdvanceOutput(Band* out) {
    out->curUnit++;
    if (out->curData && out->curUnit < out->stripEnd)
        out->curData += out->unitBytes;
    else
        out->curData = nullptr;
}

// What an input band does once its source runs out; false after a flo
// error.
bool SourceEnded(FloDef* flo, PEDef* ped, PETex* pet, Band* in, Band* outs[], int nouts,
                 CARD8 detail, CARD16 technique, bool notify) {
    bool complete = true;
    for (int i = 0; i < nouts; i++)
        if (outs[i]->curUnit < outs[i]->format->height) complete = false;
    if (complete) {
        for (int i = 0; i < nouts; i++)
            if (pet->emitting & Bit(outs[i]->bandNumber)) FinishOutput(flo, pet, outs[i]);
        ConsumeAll(flo, pet, in);
        if (!in->final) in->receptor->ready &= static_cast<CARD8>(~Bit(in->bandNumber));
        return !FloErrorCode(flo);
    }
    // The first test also catches a band other than outs[0] that is short, once the input is used
    // up. The second catches a final input with bytes left that do not make another line.
    if (Drained(in) || (in->final && outs[0]->curUnit < outs[0]->format->height)) {
        if (notify)
            SendDecodeNotify(flo, ped, detail, technique, outs[0]->format->width, outs[0]->curUnit);
        ErrValue(flo, ped, outs[0]->format->height);
        return false;
    }
    AwaitMore(flo, pet, in);
    return true;
}

} // namespace

// Unpacks plane k until its output is full, the source runs short or the output must wait.
// Position is kept in the two bands, so a later activation goes on at the next line. A waiting
// output returns TRUE at once, because SourceEnded would take the missing lines for a short
// source.
Bool UnpackPlaneBand(FloDef* flo, PEDef* ped, PETex* pet, CARD8 k, CARD16 technique, bool notify) {
    Receptor* rcp = &pet->receptor[0];
    PixelUnpackRec* rec = Unpackers(pet);
    {
        Band* in = &rcp->band[k];
        if (!(rcp->accepting & Bit(k))) return TRUE;
        Band* out = &pet->emitter[rec[k].band];
        bool waiting = false;
        for (;;) {
            if (out->curUnit >= out->format->height) break;
            std::size_t avail = 0;
            // The source is looked up before the output line, so no output strip is made for a
            // line that has not arrived.
            const CARD8* src = SourceWindow(flo, pet, in, rec[k].bitOffset, &avail);
            if (!src) break;
            CARD8* dst = OutputLine(flo, pet, out);
            if (!dst) {
                waiting = !FloErrorCode(flo);
                break;
            }
            std::size_t advance = 0;
            if (!UnpackPlaneLine(&rec[k], *in->format, src, avail, dst, &advance)) break;
            StepSource(in, advance);
            AdvanceOutput(out);
            if (out->curUnit >= out->format->height || !out->curData) {
                // A full strip goes on before the next is made.
                if (!out->curData) {
                    out->curData = nullptr;
                    // Null with lines still to come means that the full strip went on and its
                    // consumers run first; the loop then stops without an error.
                    if (flo->stripVec->make_lines(flo, pet, out, TRUE) == nullptr &&
                        out->curUnit < out->format->height && !FloErrorCode(flo)) {
                        waiting = true;
                        break;
                    }
                }
            }
        }
        if (FloErrorCode(flo)) return FALSE;
        if (waiting) return TRUE;
        Band* outs[] = {out};
        return SourceEnded(flo, ped, pet, in, outs, 1, static_cast<CARD8>(rec[k].band), technique,
                           notify);
    }
}

// Fills three output bands from one interleaved source. They advance together line by line, so
// outs[0] stands for all of them when the height is tested.
Bool UnpackPixelBands(FloDef* flo, PEDef* ped, PETex* pet, CARD16 technique, bool notify) {
    Receptor* rcp = &pet->receptor[0];
    PixelUnpackRec* rec = Unpackers(pet);
    Band* in = &rcp->band[0];
    if (!(rcp->accepting & 1)) return TRUE;
    Band* outs[] = {&pet->emitter[0], &pet->emitter[1], &pet->emitter[2]};
    bool waiting = false;
    for (;;) {
        if (outs[0]->curUnit >= outs[0]->format->height) break;
        std::size_t avail = 0;
        const CARD8* src = SourceWindow(flo, pet, in, rec[0].bitOffset, &avail);
        if (!src) break;
        void* dst[3];
        // The three destinations are obtained before anything is unpacked. If one of them is
        // missing, neither source nor outputs move, and the same scanline is tried again later. An
        // error also sets waiting, which is why the error code is tested first after the loop.
        for (int b = 0; b < 3 && !waiting; b++) {
            dst[b] = OutputLine(flo, pet, outs[b]);
            if (!dst[b]) waiting = true;
        }
        if (waiting) break;
        std::size_t advance = 0;
        if (!UnpackPixelLine(rec, *in->format, src, avail, dst, &advance)) break;
        StepSource(in, advance);
        for (Band* out : outs)
            AdvanceOutput(out);
        bool purged = false;
        // Goes through the three bands even after one has returned null, so that their full strips
        // go on together.
        for (Band* out : outs)
            if (!out->curData && out->curUnit < out->format->height &&
                !flo->stripVec->make_lines(flo, pet, out, TRUE))
                purged = true;
        if (FloErrorCode(flo)) return FALSE;
        if (purged) {
            waiting = true;
            break;
        }
    }
    if (FloErrorCode(flo)) return FALSE;
    if (waiting) return TRUE;
    return SourceEnded(flo, ped, pet, in, outs, 3, 0, technique, notify);
}

namespace {

int ActivateICPhotoUncomByPlane(FloDef* flo, PEDef* ped, PETex* pet) {
    CARD16 technique = LoadAt<CARD16>(Raw(ped) + 44);
    for (CARD8 k = 0; k < ped->inFlo[0].bands && k < 3; k++)
        if (!UnpackPlaneBand(flo, ped, pet, k, technique, Raw(ped)[4] != 0)) return 0;
    return !FloErrorCode(flo);
}

int ActivateICPhotoUncomByPixel(FloDef* flo, PEDef* ped, PETex* pet) {
    return UnpackPixelBands(flo, ped, pet, LoadAt<CARD16>(Raw(ped) + 44), Raw(ped)[4] != 0) ? 1 : 0;
}

} // namespace

// The slots are create, initialize, activate, flush, reset and destroy, in that order. Engines
// that own memory outside the strips, such as the region, need a reset of their own; this one does
// not.
const EngineVector ICLUTVec = {CreateICLUT, InitializeICLUT,          ActivateICLUT,
                               NoFlush,     ResetReceptorsAndEmitter, DestroyEngine};
const EngineVector ICROIVec = {CreateICROI, InitializeICROI, ActivateICROI,
                               NoFlush,     ResetICROI,      DestroyEngine};
const EngineVector ICPhotoStreamVec = {CreateICPhotoStream,      InitializeICPhotoStream,
                                       ActivateICPhotoStream,    NoFlush,
                                       ResetReceptorsAndEmitter, DestroyEngine};
const EngineVector ICPhotoUncomByPlaneVec = {CreateICPhotoUn,
                                             InitializeICPhotoUncomByPlane,
                                             ActivateICPhotoUncomByPlane,
                                             NoFlush,
                                             ResetICPhoto,
                                             DestroyEngine};
const EngineVector ICPhotoUncomByPixelVec = {CreateICPhotoUn,
                                             InitializeICPhotoUncomByPixel,
                                             ActivateICPhotoUncomByPixel,
                                             NoFlush,
                                             ResetICPhoto,
                                             DestroyEngine};

namespace {

// Builds a mask of output bands that at least one consumer takes in the wanted form. One band can
// be in both masks when its consumers differ. The walk over consumers ends early once the mask is
// complete, which is 7 for three bands.
template <bool Stream> CARD8 ConsumerBands(PEDef* ped) {
    CARD8 all = static_cast<CARD8>((1u << (ped->outBands < 3 ? ped->outBands : 3)) - 1);
    CARD8 mask = 0;
    for (InputDef* in = ped->outChain; in && mask != all; in = in->nextConsumer)
        for (CARD8 b = 0; b < in->bands && b < 3; b++) {
            CARD8 c = in->inFormat[b].dataClass;
            if (Stream ? c == STREAM_DATA : !(c & NON_CANONIC))
                mask = static_cast<CARD8>(mask | (1u << b));
        }
    return mask;
}

} // namespace

CARD8 miImportCanonic(FloDef*, PEDef* ped) {
    return ConsumerBands<false>(ped);
}

CARD8 miImportStream(FloDef*, PEDef* ped) {
    return ConsumerBands<true>(ped);
}

void SendElementEvent(FloDef* flo, PEDef* ped, int event, CARD8 detail, CARD32 v20, CARD32 v24,
                      CARD32 v28) {
    // The image is shared by the events of the flo, so it is cleared first; fields not set below
    // then go out as 0 and not as values of an earlier event.
    std::memset(flo->eventImage, 0, sizeof flo->eventImage);
    flo->eventImage[0] = static_cast<CARD8>(event);
    flo->eventImage[1] = detail;
    StoreAt<CARD16>(flo->eventImage + 16, ped->phototag);
    StoreAt<CARD16>(flo->eventImage + 18, ped->elemRaw->elemType);
    StoreAt<CARD32>(flo->eventImage + 20, v20);
    StoreAt<CARD32>(flo->eventImage + 24, v24);
    StoreAt<CARD32>(flo->eventImage + 28, v28);
    SendFloEvent(flo);
}

void SendDecodeNotify(FloDef* flo, PEDef* ped, CARD8 band, CARD16 technique, CARD32 width,
                      CARD32 lines, bool aborted) {
    std::memset(flo->eventImage, 0, sizeof flo->eventImage);
    flo->eventImage[0] = xieEvnNoDecodeNotify;
    flo->eventImage[1] = band;
    StoreAt<CARD16>(flo->eventImage + 16, ped->phototag);
    StoreAt<CARD16>(flo->eventImage + 18, ped->elemRaw->elemType);
    // From here the layout differs from SendElementEvent: a 16-bit technique and the aborted byte
    // share the word at 20.
    StoreAt<CARD16>(flo->eventImage + 20, technique);
    flo->eventImage[22] = aborted;
    StoreAt<CARD32>(flo->eventImage + 24, width);
    StoreAt<CARD32>(flo->eventImage + 28, lines);
    SendFloEvent(flo);
}
