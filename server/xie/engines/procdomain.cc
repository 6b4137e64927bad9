// The no-domain, ROI and control-plane run iterators.
#include "xie/engines/procdomain.h"

#include <cstdint>
#include <cstring>

#include "xie/engines/xieregion.h"
#include "xie/runtime/petex.h"
#include "xie/runtime/stripmgr.h"
#include "xie/runtime/xieerrors.h"

namespace {

using std::int64_t;
using std::uint64_t;

// The domain is the element's last input, so inCnt must be at least 1 here.
Receptor* DomainReceptor(PEDef* ped) {
    return &ped->peTex->receptor[ped->inCnt - 1];
}

// The band's number, not its place in the emitter: some engines walk the
// domain with their receptor band.
unsigned BandIndex(const Band* band) {
    // Band numbers from 3 up fall back to band 0, which keeps the index within the three bands
    // that the masks in InitProcDomain cover.
    return band->bandNumber < 3 ? band->bandNumber : 0;
}

// Counts, lengths and sizes are read through this unsigned form. Coordinates use roidata::Word
// directly, because they may be negative.
CARD32 Word32(const CARD8* at) {
    return static_cast<CARD32>(roidata::Word(at));
}

// The ROI block's bytes that may be read: to the end the header names,
// cut at the end of the strip that holds it.
uint64_t RoiLimit(const Band* domain, const CARD8* roi) {
    // Gives 0 when roi does not lie in the domain band's current strip or when less than a header
    // is left there. The header's own end word, at byte 20, may be read only after that test. With
    // 80 bytes left, a header naming 100 gives 80 and one naming 60 gives 60.
    const Strip* s = domain->curStrip;
    if (!s || !s->data || roi < s->data || roi >= s->data + s->bufSize) return 0;
    uint64_t avail = static_cast<uint64_t>(s->data + s->bufSize - roi);
    if (avail < kRoiHeaderBytes) return 0;
    uint64_t end = Word32(roi + 20);
    return end < avail ? end : avail;
}

// A record starting at offset at, or null when it or its pairs pass the
// limit.
const CARD8* RecordAt(const CARD8* roi, uint64_t at, uint64_t limit) {
    // A record is a 12-byte head (first line, number of lines, number of pairs) followed by 8-byte
    // pairs. The first test keeps limit - at - 12 from wrapping below zero. With limit 100 and at
    // 60, 28 bytes are left for pairs, so a count of 3 passes and 4 does not.
    if (at + 12 > limit) return nullptr;
    uint64_t n = Word32(roi + at + 8);
    if (n > (limit - at - 12) / 8) return nullptr;
    return roi + at;
}

// rec must have come from RecordAt, since its pair count is used here unchecked. A record with two
// pairs moves on by 12 + 16 = 28 bytes. The step is at least 12, so a walk over the records ends.
const CARD8* NextRecord(const CARD8* roi, const CARD8* rec, uint64_t limit) {
    uint64_t at = static_cast<uint64_t>(rec - roi) + 12 + 8 * uint64_t{Word32(rec + 8)};
    return RecordAt(roi, at, limit);
}

// The ROI's left edge in output columns, which may be negative. The sum is made in 64 bits because
// two 32-bit values can pass the INT32 range. domainRecord must already be set.
int64_t RoiX0(const PETex* pet) {
    return int64_t{pet->domainOffsetX} +
           roidata::Word(static_cast<const CARD8*>(pet->domainRecord));
}

// runX has to be 0 here: WholeLineOutside takes any other value to mean that the line has already
// been handed out.
void EmptyLine(Band* band) {
    band->lineEmpty = 1;
    band->runX = 0;
}

// index counts 32-bit words, not bytes. Copying the bytes means that row need not be aligned.
CARD32 RowWord(const CARD32* row, CARD32 index) {
    CARD32 w;
    std::memcpy(&w, row + index, 4);
    return w;
}

// Counts bits equal to one (or zero) from first while below limit.
template <bool Ones> CARD32 CountRun(const CARD32* row, CARD32 first, CARD32 limit) {
    // Goes a word at a time; zeros are counted as the ones of the inverted word. With bits 30 to
    // 35 set, first 30 and limit 40, the first pass takes the 2 bits left in word 0, the second
    // takes 4 from word 1 and stops, and the result is 6.
    CARD32 at = first;
    while (at < limit) {
        CARD32 w = RowWord(row, at >> 5);
        if (!Ones) w = ~w;
        w >>= at & 31;
        CARD32 avail = 32 - (at & 31);
        // __builtin_ctz is undefined for 0, so a word of all ones is given its 32 directly.
        CARD32 run = ~w ? static_cast<CARD32>(__builtin_ctz(~w)) : 32;
        if (run > avail) run = avail;
        if (limit - at < run) run = limit - at;
        at += run;
        // A run that fills the rest of its word may go on in the next one; a shorter one has met
        // the other value or the limit.
        if (run < avail) break;
    }
    return at - first;
}

// Hands out the line as one negative run, then 0 to end it, with runX as the mark between the two
// calls. After a line that was partly walked runX is already non-zero, so only the closing 0 is
// given.
INT32 WholeLineOutside(Band* band) {
    if (band->runX) return 0;
    band->runX = static_cast<INT32>(band->format->width);
    return -static_cast<INT32>(band->format->width);
}

} // namespace

// When first is at or past limit the result is 0 and the row is not read.
CARD32 countZeros(const CARD32* row, CARD32 first, CARD32 limit) {
    return CountRun<false>(row, first, limit);
}

CARD32 countOnes(const CARD32* row, CARD32 first, CARD32 limit) {
    return CountRun<true>(row, first, limit);
}

// Clearing runX is what lets NoDomainGetRun hand out the next line; without it the line would end
// at once.
Bool NoDomainSyncDomain(FloDef*, PEDef*, Band* band, Bool) {
    band->runX = 0;
    return TRUE;
}

// One positive run of the full width, then 0.
INT32 NoDomainGetRun(FloDef*, PETex*, Band* band) {
    if (band->runX) return 0;
    band->runX = static_cast<INT32>(band->format->width);
    return band->runX;
}

// Finds the record that covers the band's current line and sets up the state that RunLengthGetRun
// walks. FALSE means only that the ROI block could not be had yet; a line outside the ROI, or a
// block that cannot be used, gives TRUE with the line marked as outside.
Bool RunLengthSyncDomain(FloDef* flo, PEDef* ped, Band* band, Bool) {
    PETex* pet = ped->peTex;
    Band* domain = &DomainReceptor(ped)->band[0];
    if (!pet->domainRecord) {
        // The whole ROI block is unit 0 of the domain's band 0. It is fetched once and kept in
        // domainRecord for the lines and bands that follow.
        domain->curUnit = 0;
        CARD8* p = SrcLine(flo, pet, domain);
        if (!p) return FALSE;
        pet->domainRecord = p;
    }
    const CARD8* roi = static_cast<const CARD8*>(pet->domainRecord);
    const uint64_t limit = RoiLimit(domain, roi);
    band->lineEmpty = 0;
    band->inRun = 0;
    if (!limit) {
        // Not a whole ROI block: nothing of the line is in the domain.
        band->bandOutside = 1;
        band->runX = 0;
        return TRUE;
    }
    // The edges are worked out in 64 bits so that offset plus position plus size cannot overflow.
    const int64_t x0 = RoiX0(pet);
    const int64_t y0 = int64_t{pet->domainOffsetY} + roidata::Word(roi + 4);
    const int64_t w = Word32(roi + 8), h = Word32(roi + 12);
    const int64_t width = band->format->width, height = band->format->height;
    // runX holds the ROI's left edge while it is left of column 0.
    if (band->bandOutside || x0 + w <= 0 || width <= x0 || y0 + h <= 0 || height <= y0 ||
        x0 < INT32_MIN) {
        // The mark stays until ResetProcDomain, so later lines of the band leave by the same test.
        // Edges are half open: x0 of -10 with width 10 covers columns -10 to -1 and misses the
        // band.
        band->bandOutside = 1;
        band->runX = 0;
        return TRUE;
    }
    // Records hold line numbers in the ROI's own coordinates, so the offset is taken off the
    // output line before comparing.
    const int64_t y = int64_t{band->curUnit} - pet->domainOffsetY;
    const CARD8* first = RecordAt(roi, kRoiHeaderBytes, limit);
    // The search goes on from the record the last line used, which relies on records being in
    // rising line order. It starts again from the first record when there is none kept or when the
    // kept one begins below this line.
    const CARD8* rec = static_cast<const CARD8*>(band->runSource);
    if (!rec || roidata::Word(rec) > y) rec = first;
    if (!rec || roidata::Word(rec) > y) {
        EmptyLine(band);
        return TRUE;
    }
    while (rec && y >= int64_t{roidata::Word(rec)} + Word32(rec + 4))
        rec = NextRecord(roi, rec, limit);
    // The record is kept even when it begins after this line, as happens in a gap between records.
    // Past the last record null is kept, and the next search starts from the first.
    band->runSource = const_cast<CARD8*>(rec);
    if (!rec || roidata::Word(rec) > y) {
        EmptyLine(band);
        return TRUE;
    }
    // A ROI that starts right of column 0 leaves runX at 0; RunLengthGetRun then adds x0 to the
    // first gap.
    band->runX = x0 <= 0 ? static_cast<INT32>(x0) : 0;
    band->runIndex = 0;
    // The line opens inside the domain only when there is a pair, its gap is zero and no columns
    // lie before the ROI.
    band->inRun = Word32(rec + 8) && !Word32(rec + 12) && x0 <= 0;
    return TRUE;
}

// Each pair is a gap and then a length, so inRun switches between passing over and processing, and
// runIndex moves on only after the length. With x0 5, one pair (3, 4) and width 20, the calls give
// -8, 4, -8 and then 0.
INT32 RunLengthGetRun(FloDef* flo, PETex* pet, Band* band) {
    if (!pet->domainRecord) {
        ErrGeneric(flo, pet->peDef, xieErrNoFloImplementation);
        return 0;
    }
    const int64_t width = band->format->width;
    const int64_t x0 = RoiX0(pet);
    for (;;) {
        if (band->lineEmpty || band->bandOutside || band->runX >= width)
            return WholeLineOutside(band);
        const CARD8* rec = static_cast<const CARD8*>(band->runSource);
        const CARD32 n = Word32(rec + 8);
        const int64_t start = band->runX;
        const bool inside = band->inRun;
        int64_t end;
        // All pairs are used up, so what remains up to the line's end is outside.
        if (static_cast<CARD32>(band->runIndex) >= n) {
            end = width;
            band->lineEmpty = 1;
        } else if (inside) {
            // The gap is the pair's first word and the length its second, 4 bytes further on.
            end = start + Word32(rec + 12 + 8 * uint64_t(band->runIndex) + 4);
            band->runIndex++;
        } else {
            end = start + Word32(rec + 12 + 8 * uint64_t(band->runIndex));
            if (band->runIndex == 0 && x0 > 0) end += x0;
        }
        // Cutting at the width also ends the line, however many pairs are left.
        if (end > width) {
            end = width;
            band->lineEmpty = 1;
        }
        band->inRun = !inside;
        band->runX = static_cast<INT32>(end);
        // Segments left of column 0 and empty ones are not runs.
        int64_t from = start < 0 ? 0 : start;
        // A 0 returned here would tell the engine that the line is over, so the loop goes on to
        // the next segment. With x0 -5 and a pair (3, 4), the gap -5 to -3 is dropped and the
        // length -2 to 1 gives a run of 2. Since empty segments vanish, two runs of the same sign
        // can follow each other.
        if (end <= from) continue;
        INT32 len = static_cast<INT32>(end - from);
        return inside ? len : -len;
    }
}

// Finds the control row for the band's line and the bit that lies under output column 0. FALSE
// means that the row is not available yet. Lines above or below the plane succeed and are passed
// over whole.
Bool ControlPlaneSyncDomain(FloDef* flo, PEDef* ped, Band* band, Bool purge) {
    PETex* pet = ped->peTex;
    band->runX = 0;
    band->lineEmpty = 0;
    band->inRun = 0;
    if (band->bandOutside) return TRUE;
    Receptor* rcp = DomainReceptor(ped);
    const unsigned b = BandIndex(band);
    Band* cb = &rcp->band[b];
    const int64_t line = int64_t{band->curUnit} - pet->domainOffsetY;
    if (line < 0 || line >= int64_t{cb->format->height}) {
        band->lineEmpty = 1;
        return TRUE;
    }
    // curData belongs to the old line, so it is dropped to force a fetch of the new one.
    if (cb->curUnit != line) {
        cb->curUnit = static_cast<CARD32>(line);
        cb->curData = nullptr;
    }
    CARD8* row = cb->curData;
    if (!row && BandHolds(cb)) row = flo->stripVec->get_data(flo, pet, cb, 1, purge);
    if (!row) {
        if (purge) {
            flo->stripVec->free_data(flo, pet, cb);
        } else {
            // The threshold now asks for one unit more than is there, and the band's ready bit is
            // withdrawn, since the units present do not hold the row.
            cb->threshold = cb->unitsAvailable + 1;
            rcp->ready = static_cast<CARD8>(rcp->ready & ~(1u << b));
        }
        return FALSE;
    }
    // ControlPlaneGetRun reads the row from the band's own runSource. domainRecord is shared by
    // the bands and holds just the row set last.
    band->runSource = row;
    pet->domainRecord = row;
    const CARD32 planeWidth = cb->format->width;
    if (pet->domainOffsetX > 0) {
        band->runIndex = 0;
    } else {
        // With a negative offset the plane's first bits lie left of the line. An offset of -5 puts
        // control bit 5 under column 0. The skip is cut at the plane's width, so the test below
        // does not read past the row.
        int64_t skip = -int64_t{pet->domainOffsetX};
        band->runIndex = static_cast<INT32>(skip < planeWidth ? skip : planeWidth);
        CARD32 at = static_cast<CARD32>(band->runIndex);
        band->inRun = at < planeWidth &&
                      ((RowWord(reinterpret_cast<const CARD32*>(row), at >> 5) >> (at & 31)) & 1);
    }
    return TRUE;
}

// runIndex is a position in control bits and runX one in output columns; in the overlap they
// differ by the offset. Runs alternate in sign, and none is 0 before the line is finished.
INT32 ControlPlaneGetRun(FloDef*, PETex* pet, Band* band) {
    if (band->lineEmpty || band->bandOutside) return WholeLineOutside(band);
    const int64_t width = band->format->width;
    if (band->runX >= width) return 0;
    const Band* cb = &pet->receptor[pet->peDef->inCnt - 1].band[BandIndex(band)];
    const CARD32* row = static_cast<const CARD32*>(band->runSource);
    const int64_t offX = pet->domainOffsetX;
    // L is the end of the control bits that fall on the line. With width 100, offset 20 and a
    // plane 90 wide, only bits 0 to 79 count.
    int64_t limit = cb->format->width;
    if (width - offX < limit) limit = width - offX;
    const CARD32 L = limit > 0 ? static_cast<CARD32>(limit) : 0;
    const CARD32 at = static_cast<CARD32>(band->runIndex);
    int64_t c;
    // The columns before the plane and the plane's leading clear bits make one outside run. With
    // offset 20 and 10 clear bits the result is -30. If no bit is set before L, the run is
    // stretched to the line's end.
    if (band->runX == 0 && offX > 0) {
        c = countZeros(row, 0, L);
        int64_t end = offX + c;
        if ((c >= L && end < width) || end > width) end = width;
        band->runIndex = static_cast<INT32>(c);
        band->runX = static_cast<INT32>(end);
        band->inRun = 1;
        return -static_cast<INT32>(end);
    }
    if (band->inRun) {
        c = countOnes(row, at, L);
        band->runIndex = static_cast<INT32>(at + c);
        band->runX = static_cast<INT32>(band->runX + c);
        band->inRun = 0;
        return static_cast<INT32>(c);
    }
    c = countZeros(row, at, L);
    if (at + c >= L && band->runX + c < width) c = width - band->runX;
    band->runIndex = static_cast<INT32>(at + c);
    band->runX = static_cast<INT32>(band->runX + c);
    band->inRun = 1;
    return -static_cast<INT32>(c);
}

// Picks the pair of run functions by the tag and by the data class of the domain's band 0. Without
// a domain no receptor is touched and the offsets are not stored.
Bool InitProcDomain(FloDef* flo, PEDef* ped, CARD16 domainTag, INT32 offsetX, INT32 offsetY) {
    PETex* pet = ped->peTex;
    if (!domainTag) {
        pet->syncDomain = NoDomainSyncDomain;
        pet->getRun = NoDomainGetRun;
        return TRUE;
    }
    Receptor* rcp = DomainReceptor(ped);
    if (!InitReceptor(flo, ped, rcp, 0, 1, 0x07, 0)) return FALSE;
    pet->domainOffsetX = offsetX;
    pet->domainOffsetY = offsetY;
    if (rcp->band[0].format->dataClass == ROI_DATA) {
        pet->syncDomain = RunLengthSyncDomain;
        pet->getRun = RunLengthGetRun;
        return TRUE;
    }
    pet->syncDomain = ControlPlaneSyncDomain;
    pet->getRun = ControlPlaneGetRun;
    for (CARD8 b = 0; b < ped->outBands && b < 3; b++) {
        const FormatRec& out = ped->outFormat[b];
        bool overlap = false;
        if (b < rcp->inFlo->bands) {
            const FormatRec& cf = *rcp->band[b].format;
            // Half-open overlap in 64 bits: an offset of -50 with a plane 50 wide sums to 0 and so
            // misses the band.
            overlap = int64_t{offsetX} + cf.width > 0 && offsetX < int64_t{out.width} &&
                      int64_t{offsetY} + cf.height > 0 && offsetY < int64_t{out.height};
        }
        if (overlap) continue;
        // A plane that misses the band (or has no such band) is never
        // waited for.
        if (b < rcp->inFlo->bands) {
            // The largest CARD32 serves as a threshold that stands for no real number of units.
            rcp->band[b].threshold = 0xFFFFFFFF;
            rcp->ready = static_cast<CARD8>(rcp->ready & ~(1u << b));
        }
        rcp->watched = static_cast<CARD8>(rcp->watched & ~(1u << b));
        // Makes ControlPlaneSyncDomain return before it looks for a row, and ControlPlaneGetRun
        // pass over the whole line.
        pet->emitter[b].bandOutside = 1;
    }
    return TRUE;
}

// Drops the kept ROI block, the run functions and the emitter bands' walking state. bandOutside
// matters most: the sync functions set or read it but do not clear it, so a mark left over would
// hide a band in the next run. An element without a PETex has nothing to reset.
void ResetProcDomain(PEDef* ped) {
    PETex* pet = ped->peTex;
    if (!pet) return;
    pet->domainRecord = nullptr;
    pet->syncDomain = nullptr;
    pet->getRun = nullptr;
    pet->domainOffsetX = pet->domainOffsetY = 0;
    for (Band& band : pet->emitter) {
        band.runSource = nullptr;
        band.runIndex = 0;
        band.runX = 0;
        band.lineEmpty = band.inRun = band.bandOutside = 0;
    }
}
