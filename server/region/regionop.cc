// The band sweep and the set operations built on it.
#include <algorithm>
#include <cstring>

#include "base/report.h"
#include "region/regionop.h"

namespace {

// The overlap steps of either flavour of region; false when a box could
// not be added.
template <typename A>
bool IntersectO(Region* r, const Box* r1, const Box* r1End, const Box* r2, const Box* r2End, int y1,
                int y2, bool*) {
    // Both span lists must be nonempty. The span that ends first is done: 0-10 against 5-15 adds
    // 5-10 and moves r1 on, while r2 stays, as it may meet the next one; spans ending together
    // both advance.
    do {
        int x1 = std::max(r1->x1, r2->x1);
        int x2 = std::min(r1->x2, r2->x2);
        if (x1 < x2 && !A::AddBox(r, x1, y1, x2, y2)) return false;
        if (r1->x2 == x2) r1++;
        if (r2->x2 == x2) r2++;
    } while (r1 != r1End && r2 != r2End);
    return true;
}

template <typename A>
bool SubtractO(Region* r, const Box* r1, const Box* r1End, const Box* r2, const Box* r2End, int y1,
               int y2, bool*) {
    // Columns of the current minuend span left of x1 are settled. Taking 3-5 and 8-12 from 0-10
    // adds 0-3, moves the fence to 5, adds 5-8 and moves it to 12; that passes 10, so the minuend
    // advances while 8-12 stays, as it may reach into the next one.
    int x1 = r1->x1; // left fence
    auto nextMinuend = [&] {
        r1++;
        if (r1 != r1End) x1 = r1->x1;
    };
    do {
        if (r2->x2 <= x1) {
            r2++; // subtrahend wholly left of the fence
        } else if (r2->x1 <= x1) {
            x1 = r2->x2; // subtrahend covers the fence
            if (x1 >= r1->x2)
                nextMinuend();
            else
                r2++;
        } else if (r2->x1 < r1->x2) {
            if (!A::AddBox(r, x1, y1, r2->x1, y2)) return false;
            x1 = r2->x2;
            if (x1 >= r1->x2)
                nextMinuend();
            else
                r2++;
        } else {
            // The subtrahend starts at or past this span's end, so the rest of the span survives.
            if (r1->x2 > x1 && !A::AddBox(r, x1, y1, r1->x2, y2)) return false;
            nextMinuend();
        }
    } while (r1 != r1End && r2 != r2End);
    // Subtrahends have run out: what is left of the current span is kept, then the later spans
    // whole.
    while (r1 != r1End) {
        if (x1 < r1->x2 && !A::AddBox(r, x1, y1, r1->x2, y2)) return false;
        nextMinuend();
    }
    return true;
}

// The set operations over either flavour; false when the band sweep ran
// out (only the bounded flavour comes back).
template <typename A>
bool Sweep(Region* newReg, Region* reg1, Region* reg2, typename A::Overlap overlapFunc,
           bool appendNon1, bool appendNon2) {
    // RegionOp takes an overlap flag, but the set operations here have no use for it, so it is
    // dropped.
    bool overlap = false;
    return A::RegionOp(newReg, reg1, reg2, overlapFunc, appendNon1, appendNon2, &overlap);
}

template <typename A> bool Intersect(Region* newReg, Region* reg1, Region* reg2) {
    if (RegionNil(reg1) || RegionNil(reg2) || !miExtentsOverlap(reg1->extents, reg2->extents)) {
        miSetRegionEmpty(newReg);
    } else if (!reg1->data && !reg2->data) {
        // newReg may be reg1 or reg2, so the box is worked out in a local before newReg is
        // written. The overlap test above guarantees it is not empty: 0-10 and 5-20 give 5-10 on
        // an axis.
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
        if (!Sweep<A>(newReg, reg1, reg2, IntersectO<A>, false, false)) return false;
        // The result can be smaller than the common part of the two extents, so they are measured
        // from the boxes.
        miSetExtents(newReg);
    }
    return true;
}

template <typename A> bool Union(Region* newReg, Region* reg1, Region* reg2) {
    if (reg1 == reg2) return miRegionCopy(newReg, reg1);
    if (RegionNil(reg1)) return newReg != reg2 ? miRegionCopy(newReg, reg2) : TRUE;
    if (RegionNil(reg2)) return newReg != reg1 ? miRegionCopy(newReg, reg1) : TRUE;
    if (!reg1->data && miBoxContains(reg1->extents, reg2->extents))
        return newReg != reg1 ? miRegionCopy(newReg, reg1) : TRUE;
    if (!reg2->data && miBoxContains(reg2->extents, reg1->extents))
        return newReg != reg2 ? miRegionCopy(newReg, reg2) : TRUE;

    // Saved before the sweep, which may overwrite an input that is also newReg. The union's
    // extents follow from these two alone, so no scan of the boxes is needed.
    Box e1 = reg1->extents, e2 = reg2->extents;
    if (!Sweep<A>(newReg, reg1, reg2, A::UnionO, true, true)) return false;
    newReg->extents.x1 = std::min(e1.x1, e2.x1);
    newReg->extents.y1 = std::min(e1.y1, e2.y1);
    newReg->extents.x2 = std::max(e1.x2, e2.x2);
    newReg->extents.y2 = std::max(e1.y2, e2.y2);
    return true;
}

template <typename A> bool Subtract(Region* regD, Region* regM, Region* regS) {
    // Nothing to take away, or nothing to take it from: the minuend is the answer, empty or not.
    if (RegionNil(regM) || RegionNil(regS) || !miExtentsOverlap(regM->extents, regS->extents))
        return miRegionCopy(regD, regM);
    if (regM == regS) {
        miSetRegionEmpty(regD);
        return true;
    }
    // Bands found in regM alone are kept and those in regS alone are dropped, hence true and
    // false.
    if (!Sweep<A>(regD, regM, regS, SubtractO<A>, true, false)) return false;
    miSetExtents(regD);
    return true;
}

using SetOperation = bool (*)(Region*, Region*, Region*);

Bool Fatal(SetOperation op, Region* out, Region* a, Region* b) {
    if (!op(out, a, b)) BaseFatalError("Out of memory");
    return TRUE;
}

Bool Within(SetOperation op, Region* out, Region* a, Region* b, long maxBoxes) {
    // The bound is a static of the client traits, so it must stay in force for the whole
    // operation; it is restored on both returns.
    ClientRegionBound bound(maxBoxes);
    if (op(out, a, b)) return TRUE;
    // A failed sweep can leave a partial result. Where out is also an input, that input is lost
    // too.
    miSetRegionEmpty(out);
    return FALSE;
}

} // namespace

void miRegionOp(Region* newReg, Region* reg1, Region* reg2, OverlapProc overlapFunc,
                bool appendNon1, bool appendNon2, Bool* pOverlap) {
    // *pOverlap is read as well as written, so callers must set it first.
    bool overlap = *pOverlap;
    if (!CoreRegionAlgo::RegionOp(newReg, reg1, reg2, overlapFunc, appendNon1, appendNon2,
                                  &overlap))
        BaseFatalError("Out of memory");
    *pOverlap = overlap ? TRUE : FALSE;
}

Bool miIntersect(Region* newReg, Region* reg1, Region* reg2) {
    return Fatal(Intersect<CoreRegionAlgo>, newReg, reg1, reg2);
}
Bool miUnion(Region* newReg, Region* reg1, Region* reg2) {
    return Fatal(Union<CoreRegionAlgo>, newReg, reg1, reg2);
}
Bool miSubtract(Region* regD, Region* regM, Region* regS) {
    return Fatal(Subtract<CoreRegionAlgo>, regD, regM, regS);
}
Bool miIntersectWithin(Region* newReg, Region* reg1, Region* reg2, long maxBoxes) {
    return Within(Intersect<ClientRegionAlgo>, newReg, reg1, reg2, maxBoxes);
}
Bool miUnionWithin(Region* newReg, Region* reg1, Region* reg2, long maxBoxes) {
    return Within(Union<ClientRegionAlgo>, newReg, reg1, reg2, maxBoxes);
}
Bool miSubtractWithin(Region* regD, Region* regM, Region* regS, long maxBoxes) {
    return Within(Subtract<ClientRegionAlgo>, regD, regM, regS, maxBoxes);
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
    // The inverse is the box minus reg1. invReg is a single box without a block, so there is
    // nothing to free afterwards.
    Region invReg = {box, nullptr};
    Bool overlap = FALSE;
    miRegionOp(newReg, &invReg, reg1, SubtractO<CoreRegionAlgo>, true, false, &overlap);
    miSetExtents(newReg);
    return TRUE;
}
