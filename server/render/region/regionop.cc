// The band sweep and the set operations built on it.
#include <algorithm>
#include <cstring>

#include "render/region/regionop.h"

namespace {

// Copies the boxes [r, rEnd) of one band with the given rows.
void AppendBand(Region* r, const Box* b, const Box* bEnd, int y1, int y2) {
    // The boxes are counted first so that room for the whole band is made in one step. miRectAlloc
    // may move the block, so the write pointer is taken after it.
    int n = static_cast<int>(bEnd - b);
    if (!r->data || r->data->numRects + n > r->data->size) miRectAlloc(r, n);
    Box* out = RegionDataBoxes(r->data) + r->data->numRects;
    for (; b != bEnd; b++, out++) {
        out->x1 = b->x1;
        out->x2 = b->x2;
        // Rows come from the arguments, not from the source box, because miRegionOp may have used
        // up part of the band already. A band on rows 0 to 10 whose first 6 rows are done is
        // copied with rows 6 to 10.
        out->y1 = static_cast<INT16>(y1);
        out->y2 = static_cast<INT16>(y2);
    }
    r->data->numRects += n;
}

// Copies whole bands with their own rows. It suits the tail of a source, whose bands are complete
// and already coalesced among themselves. An empty range returns before any growth.
void AppendVerbatim(Region* r, const Box* b, const Box* bEnd) {
    int n = static_cast<int>(bEnd - b);
    if (n == 0) return;
    if (!r->data || r->data->numRects + n > r->data->size) miRectAlloc(r, n);
    std::memmove(RegionDataBoxes(r->data) + r->data->numRects, b,
                 static_cast<size_t>(n) * sizeof(Box));
    r->data->numRects += n;
}

// Boxes of one band share y1 and lie next to each other, so the first different y1 marks the next
// band. The result equals b only when b is already end.
const Box* BandEnd(const Box* b, const Box* end) {
    const Box* e = b;
    while (e != end && e->y1 == b->y1)
        e++;
    return e;
}

void IntersectO(Region* r, const Box* r1, const Box* r1End, const Box* r2, const Box* r2End, int y1,
                int y2, Bool*) {
    // Walks both bands in step. With r1 [0,10) [20,30) and r2 [5,25), the first pass writes [5,10)
    // and moves r1 on, the second writes [20,25) and moves r2 on, which ends the loop.
    do {
        int x1 = std::max(r1->x1, r2->x1);
        int x2 = std::min(r1->x2, r2->x2);
        if (x1 < x2) miAddRegionBox(r, x1, y1, x2, y2);
        // Whichever box ends at x2 can meet nothing further right and is dropped. When both end
        // there, both advance. The longer box stays for the next one opposite.
        if (r1->x2 == x2) r1++;
        if (r2->x2 == x2) r2++;
    } while (r1 != r1End && r2 != r2End);
}

void SubtractO(Region* r, const Box* r1, const Box* r1End, const Box* r2, const Box* r2End, int y1,
               int y2, Bool*) {
    // The fence is the left edge of what remains of the current minuend box. Everything left of it
    // has been written or removed. For [0,10) minus [2,4) and [6,12), the pieces written are [0,2)
    // and [4,6).
    int x1 = r1->x1; // left fence
    auto nextMinuend = [&] {
        // The fence moves with the box, and r1 is checked first because x1 must not be read from
        // beyond the band.
        r1++;
        if (r1 != r1End) x1 = r1->x1;
    };
    do {
        if (r2->x2 <= x1) {
            r2++; // subtrahend wholly left of the fence
        } else if (r2->x1 <= x1) {
            x1 = r2->x2; // subtrahend covers the fence
            // The minuend box is used up, but the subtrahend stays current since it may reach into
            // the next minuend box too. In the other case the subtrahend is spent and the box
            // still has a remainder.
            if (x1 >= r1->x2)
                nextMinuend();
            else
                r2++;
        } else if (r2->x1 < r1->x2) {
            miAddRegionBox(r, x1, y1, r2->x1, y2);
            x1 = r2->x2;
            if (x1 >= r1->x2)
                nextMinuend();
            else
                r2++;
        } else {
            // The subtrahend starts at or beyond this box's right edge, so the remainder is final.
            // The subtrahend is kept for the boxes that follow.
            if (r1->x2 > x1) miAddRegionBox(r, x1, y1, r1->x2, y2);
            nextMinuend();
        }
    } while (r1 != r1End && r2 != r2End);
    // The subtrahends ran out first. The current box may be partly cut, so it is written from the
    // fence; later boxes go out whole.
    while (r1 != r1End) {
        if (x1 < r1->x2) miAddRegionBox(r, x1, y1, r1->x2, y2);
        nextMinuend();
    }
}

} // namespace

// Both bands must hold at least one box, as the first of each is read before any end test. The
// flag at pOverlap is raised here but never cleared, so a caller that reads it has to clear it
// beforehand.
void miUnionO(Region* r, const Box* r1, const Box* r1End, const Box* r2, const Box* r2End, int y1,
              int y2, Bool* pOverlap) {
    // The open run, not yet written. Boxes arrive in order of x1, so a run is final once a box
    // starts beyond x2.
    int x1, x2;
    auto merge = [&](const Box* b) {
        // Touching boxes join as well, but only a real overlap raises the flag: [0,5) and [5,8)
        // give [0,8) without it, while [0,5) and [3,8) give the same box and set it.
        if (b->x1 <= x2) {
            if (b->x1 < x2) *pOverlap = TRUE;
            if (x2 < b->x2) x2 = b->x2;
        } else {
            miAddRegionBox(r, x1, y1, x2, y2);
            x1 = b->x1;
            x2 = b->x2;
        }
    };
    if (r1->x1 < r2->x1) {
        x1 = r1->x1;
        x2 = r1->x2;
        r1++;
    } else {
        x1 = r2->x1;
        x2 = r2->x2;
        r2++;
    }
    while (r1 != r1End && r2 != r2End) {
        if (r1->x1 < r2->x1)
            merge(r1++);
        else
            merge(r2++);
    }
    while (r1 != r1End)
        merge(r1++);
    while (r2 != r2End)
        merge(r2++);
    // The last run is still open when both bands are exhausted, so it is written here.
    miAddRegionBox(r, x1, y1, x2, y2);
}

// Sweeps both regions from top to bottom. overlapFunc handles rows both cover, while rows of one
// source alone are copied or dropped according to appendNon1 and appendNon2. Both regions need at
// least one box. Extents are set here only for a result of one box; with more, the caller must set
// them.
void miRegionOp(Region* newReg, Region* reg1, Region* reg2, OverlapProc overlapFunc,
                bool appendNon1, bool appendNon2, Bool* pOverlap) {
    // The sources' boxes must stay put while the result is written: a result
    // that is one of the sources and owns a block gets fresh storage.  (A
    // source holding a single box in a block needs this as much as one with
    // many.)
    const Box* r1 = RegionRects(reg1);
    const Box* r1End = r1 + RegionNumRects(reg1);
    const Box* r2 = RegionRects(reg2);
    const Box* r2End = r2 + RegionNumRects(reg2);
    long newSize = 2L * std::max(RegionNumRects(reg1), RegionNumRects(reg2));

    RegionData* oldData = nullptr;
    if ((newReg == reg1 && reg1->data && reg1->data->size) ||
        (newReg == reg2 && reg2->data && reg2->data->size)) {
        // The old block is set aside rather than reused, because r1 or r2 points into it until the
        // sweep ends.
        oldData = newReg->data;
        newReg->data = &miEmptyData;
    }
    if (!newReg->data)
        newReg->data = &miEmptyData;
    else if (newReg->data->size)
        newReg->data->numRects = 0;
    // Room is made up front for twice the larger source, to keep growth during the sweep rare. The
    // helpers still check, as this is an estimate and not a bound.
    if (newSize > newReg->data->size)
        miRectAlloc(newReg, static_cast<int>(std::min(newSize, 0x7fffffffL)));

    // ybot is the row down to which everything has been dealt with. Starting at the topmost row
    // lets the first band through unclipped.
    int ybot = std::min(r1->y1, r2->y1);
    int prevBand = 0;
    while (r1 != r1End && r2 != r2End) {
        const Box* r1BandEnd = BandEnd(r1, r1End);
        const Box* r2BandEnd = BandEnd(r2, r2End);
        int ytop;
        if (r1->y1 < r2->y1) {
            if (appendNon1) {
                // The part above ybot went out in an earlier pass. If r1 covers rows 0 to 10 and
                // r2 has bands 4 to 6 and 8 to 9, the second pass copies r1 from row 6 to row 8.
                int top = std::max<int>(r1->y1, ybot);
                int bot = std::min(r1->y2, r2->y1);
                if (top < bot) {
                    // Bands are remembered by index, not by pointer, since appending may move the
                    // block.
                    int curBand = newReg->data->numRects;
                    AppendBand(newReg, r1, r1BandEnd, top, bot);
                    prevBand = miCoalesce(newReg, prevBand, curBand);
                }
            }
            ytop = r2->y1;
        } else if (r2->y1 < r1->y1) {
            if (appendNon2) {
                int top = std::max<int>(r2->y1, ybot);
                int bot = std::min(r2->y2, r1->y1);
                if (top < bot) {
                    int curBand = newReg->data->numRects;
                    AppendBand(newReg, r2, r2BandEnd, top, bot);
                    prevBand = miCoalesce(newReg, prevBand, curBand);
                }
            }
            ytop = r1->y1;
        } else {
            ytop = r1->y1;
        }

        ybot = std::min(r1->y2, r2->y2);
        // False when one band ends before the other begins. With r1 on rows 0 to 4 and r2 on 6 to
        // 9, ytop is 6 and ybot is 4, so nothing overlaps and just r1 moves on.
        if (ybot > ytop) {
            int curBand = newReg->data->numRects;
            overlapFunc(newReg, r1, r1BandEnd, r2, r2BandEnd, ytop, ybot, pOverlap);
            prevBand = miCoalesce(newReg, prevBand, curBand);
        }
        // A band is left once its last row is handled. One that reaches further down stays
        // current, and ybot keeps its finished rows from being written again.
        if (r1->y2 == ybot) r1 = r1BandEnd;
        if (r2->y2 == ybot) r2 = r2BandEnd;
    }

    // At most one source has boxes left. Its first band may be partly used and may continue the
    // last band written, so it is clipped and coalesced; the bands after it need neither.
    if (r1 != r1End && appendNon1) {
        const Box* r1BandEnd = BandEnd(r1, r1End);
        int curBand = newReg->data->numRects;
        AppendBand(newReg, r1, r1BandEnd, std::max<int>(r1->y1, ybot), r1->y2);
        prevBand = miCoalesce(newReg, prevBand, curBand);
        AppendVerbatim(newReg, r1BandEnd, r1End);
    } else if (r2 != r2End && appendNon2) {
        const Box* r2BandEnd = BandEnd(r2, r2End);
        int curBand = newReg->data->numRects;
        AppendBand(newReg, r2, r2BandEnd, std::max<int>(r2->y1, ybot), r2->y2);
        prevBand = miCoalesce(newReg, prevBand, curBand);
        AppendVerbatim(newReg, r2BandEnd, r2End);
    }

    // Nothing reads the source boxes after this point, so the old block can go.
    if (oldData) miFreeRegionDataBlock(oldData);

    int numRects = newReg->data->numRects;
    if (numRects == 0) {
        miFreeRegionData(newReg);
        newReg->data = &miEmptyData;
    } else if (numRects == 1) {
        // A region of one box keeps it in extents with null data. The box has to be copied out
        // before its block is freed.
        newReg->extents = RegionDataBoxes(newReg->data)[0];
        miFreeRegionData(newReg);
        newReg->data = nullptr;
    } else {
        miTrimRegionData(newReg);
    }
}

Bool miIntersect(Region* newReg, Region* reg1, Region* reg2) {
    if (RegionNil(reg1) || RegionNil(reg2) || !miExtentsOverlap(reg1->extents, reg2->extents)) {
        miSetRegionEmpty(newReg);
    } else if (!reg1->data && !reg2->data) {
        // Built in a local because newReg may be one of the sources. Overlapping extents guarantee
        // that the box is not empty.
        Box b;
        b.x1 = std::max(reg1->extents.x1, reg2->extents.x1);
        b.y1 = std::max(reg1->extents.y1, reg2->extents.y1);
        b.x2 = std::min(reg1->extents.x2, reg2->extents.x2);
        b.y2 = std::min(reg1->extents.y2, reg2->extents.y2);
        miFreeRegionData(newReg);
        newReg->extents = b;
        newReg->data = nullptr;
    } else if (!reg2->data && miBoxContains(reg2->extents, reg1->extents)) {
        return miRegionCopy(newReg, reg1);
    } else if (!reg1->data && miBoxContains(reg1->extents, reg2->extents)) {
        return miRegionCopy(newReg, reg2);
    } else if (reg1 == reg2) {
        return miRegionCopy(newReg, reg1);
    } else {
        Bool overlap;
        miRegionOp(newReg, reg1, reg2, IntersectO, false, false, &overlap);
        // The result can be much smaller than the area shared by the two extents, so its bounds
        // are taken from the boxes.
        miSetExtents(newReg);
    }
    return TRUE;
}

Bool miUnion(Region* newReg, Region* reg1, Region* reg2) {
    if (reg1 == reg2) return miRegionCopy(newReg, reg1);
    if (RegionNil(reg1)) return newReg != reg2 ? miRegionCopy(newReg, reg2) : TRUE;
    if (RegionNil(reg2)) return newReg != reg1 ? miRegionCopy(newReg, reg1) : TRUE;
    // A single box that contains the other region is the union already. This and the tests above
    // also keep empty regions away from miRegionOp.
    if (!reg1->data && miBoxContains(reg1->extents, reg2->extents))
        return newReg != reg1 ? miRegionCopy(newReg, reg1) : TRUE;
    if (!reg2->data && miBoxContains(reg2->extents, reg1->extents))
        return newReg != reg2 ? miRegionCopy(newReg, reg2) : TRUE;

    // Saved before the sweep, which may overwrite the extents of a source that is also newReg. The
    // bounds of a union follow from these two alone.
    Box e1 = reg1->extents, e2 = reg2->extents;
    Bool overlap;
    miRegionOp(newReg, reg1, reg2, miUnionO, true, true, &overlap);
    newReg->extents.x1 = std::min(e1.x1, e2.x1);
    newReg->extents.y1 = std::min(e1.y1, e2.y1);
    newReg->extents.x2 = std::max(e1.x2, e2.x2);
    newReg->extents.y2 = std::max(e1.y2, e2.y2);
    return TRUE;
}

Bool miSubtract(Region* regD, Region* regM, Region* regS) {
    if (RegionNil(regM) || RegionNil(regS) || !miExtentsOverlap(regM->extents, regS->extents))
        return miRegionCopy(regD, regM);
    if (regM == regS) {
        miSetRegionEmpty(regD);
        return TRUE;
    }
    Bool overlap;
    // Rows found in regM alone are kept and rows found in regS alone are dropped.
    miRegionOp(regD, regM, regS, SubtractO, true, false, &overlap);
    miSetExtents(regD);
    return TRUE;
}

Bool miInverse(Region* newReg, Region* reg1, const Box* invRect) {
    Box box = *invRect; // may be one of the regions' own boxes
    if (miBoxEmpty(box)) {
        // Nothing lies inside a degenerate box.
        miSetRegionEmpty(newReg);
        return TRUE;
    }
    if (RegionNil(reg1) || !miExtentsOverlap(box, reg1->extents)) {
        miFreeRegionData(newReg);
        newReg->extents = box;
        newReg->data = nullptr;
        return TRUE;
    }
    // The box becomes a one-box minuend without a block, so the inverse is plain subtraction and
    // there is nothing to free afterwards.
    Region invReg = {box, nullptr};
    Bool overlap;
    miRegionOp(newReg, &invReg, reg1, SubtractO, true, false, &overlap);
    miSetExtents(newReg);
    return TRUE;
}
