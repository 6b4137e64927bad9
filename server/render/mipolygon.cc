// Filled polygons: the convex filler walks two edges down from the top
// vertex; the general filler keeps an edge table sorted by row and an
// active edge list for the even-odd and winding rules.
#include "base/xptr.h"
#include "render/mipoly.h"
#include "render/mipolyspans.h"

using mipoly::EdgeStep;
using mipoly::PutSpan;
using mipoly::WidePoint;

namespace {

constexpr int CoordModePrevious = 1;
constexpr int Convex = 2;
constexpr int SmallCoordinate = -2147483647;
constexpr int LargeCoordinate = 2147483647;
// Origin-mode points plus a drawable's origin stay within 17 bits; a
// previous-mode polygon that wanders further is not drawn, so that neither
// the stepper nor the row loop runs away.
constexpr long WideLimit = 1L << 17;
// Rows a span can be stored for.
constexpr unsigned long SpanRows = 65536;

// Points in 32 bits, so that the drawable's origin cannot wrap them.
XPtr<WidePoint> Widen(int count, const Point* pts) {
    XPtr<WidePoint> wide = XPtrArray<WidePoint>(static_cast<unsigned long>(count));
    if (!wide) return wide;
    for (int i = 0; i < count; i++)
        wide[i] = {pts[i].x, pts[i].y};
    return wide;
}

bool FillConvex(Drawable* pDraw, GC* pGC, int count, const WidePoint* pts) {
    if (count < 3) return true;
    int imin = 0, ymin = pts[0].y, ymax = pts[0].y;
    for (int i = 1; i < count; i++) {
        if (pts[i].y < ymin) {
            ymin = pts[i].y;
            imin = i;
        }
        if (pts[i].y > ymax) ymax = pts[i].y;
    }
    unsigned long rows = static_cast<unsigned long>(static_cast<long>(ymax) - ymin + 1);
    if (rows > SpanRows) rows = SpanRows;
    XPtr<Point> spans = XPtrArray<Point>(rows);
    XPtr<int> widths = XPtrArray<int>(rows);
    if (!spans || !widths) return false;
    int n = 0;
    int nextleft = imin, nextright = imin;
    long y = pts[imin].y;
    EdgeStep l{}, r{};
    do {
        if (pts[nextleft].y == y) {
            int left = nextleft;
            if (++nextleft >= count) nextleft = 0;
            long dy = static_cast<long>(pts[nextleft].y) - pts[left].y;
            if (dy != 0) l.Init(dy, pts[left].x, pts[nextleft].x);
        }
        if (pts[nextright].y == y) {
            int right = nextright;
            if (--nextright < 0) nextright = count - 1;
            long dy = static_cast<long>(pts[nextright].y) - pts[right].y;
            if (dy != 0) r.Init(dy, pts[right].x, pts[nextright].x);
        }
        long i = (pts[nextleft].y < pts[nextright].y ? pts[nextleft].y : pts[nextright].y) - y;
        // A walker moving up: the polygon is not convex.
        if (i < 0) return true;
        for (; i > 0; i--) {
            long x1 = l.x < r.x ? l.x : r.x, x2 = l.x < r.x ? r.x : l.x;
            if (PutSpan(&spans[n], &widths[n], x1, x2, y)) n++;
            y++;
            l.Step();
            r.Step();
        }
        // Rows below the last a span can hold are never seen.
    } while (y != ymax && y <= mipoly::SpanMax);
    pGC->ops->FillSpans(pDraw, pGC, n, spans.get(), widths.get(), TRUE);
    return true;
}

// The general filler's records.
struct ScanEdge {
    int ymax;
    EdgeStep bres;
    ScanEdge* next;
    ScanEdge* back;
    ScanEdge* nextWETE;
    int clockWise;
};

struct ScanBucket {
    int scanline;
    ScanEdge* edgelist;
    ScanBucket* next;
};

constexpr int SLLSPERBLOCK = 25;
struct ScanBucketBlock {
    ScanBucket SLLs[SLLSPERBLOCK];
    ScanBucketBlock* next;
};

struct ScanEdgeTable {
    int ymax;
    int ymin;
    ScanBucket scanlines; // head of the bucket list
};

void miFreeStorage(ScanBucketBlock* block) {
    while (block) {
        ScanBucketBlock* next = block->next;
        Xfree(block);
        block = next;
    }
}

bool miInsertEdgeInET(ScanEdgeTable* ET, ScanEdge* ETE, int scanline, ScanBucketBlock** SLLBlock,
                      int* iSLLBlock) {
    ScanBucket* pPrevSLL = &ET->scanlines;
    ScanBucket* pSLL = pPrevSLL->next;
    while (pSLL && pSLL->scanline < scanline) {
        pPrevSLL = pSLL;
        pSLL = pSLL->next;
    }
    if (!pSLL || pSLL->scanline > scanline) {
        if (*iSLLBlock > SLLSPERBLOCK - 1) {
            auto* block = static_cast<ScanBucketBlock*>(Xalloc(sizeof(ScanBucketBlock)));
            if (!block) return false;
            (*SLLBlock)->next = block;
            block->next = nullptr;
            *SLLBlock = block;
            *iSLLBlock = 0;
        }
        pSLL = &(*SLLBlock)->SLLs[(*iSLLBlock)++];
        pSLL->next = pPrevSLL->next;
        pSLL->edgelist = nullptr;
        pPrevSLL->next = pSLL;
    }
    pSLL->scanline = scanline;
    ScanEdge* prev = nullptr;
    ScanEdge* start = pSLL->edgelist;
    while (start && start->bres.x < ETE->bres.x) {
        prev = start;
        start = start->next;
    }
    ETE->next = start;
    if (prev)
        prev->next = ETE;
    else
        pSLL->edgelist = ETE;
    return true;
}

bool miCreateETandAET(int count, const WidePoint* pts, ScanEdgeTable* ET, ScanEdge* AET,
                      ScanEdge* pETEs, ScanBucketBlock* pSLLBlock) {
    *AET = ScanEdge{};
    AET->bres.x = SmallCoordinate;
    ET->scanlines.next = nullptr;
    ET->ymax = SmallCoordinate;
    ET->ymin = LargeCoordinate;
    pSLLBlock->next = nullptr;
    ScanBucketBlock* block = pSLLBlock;
    int iSLLBlock = 0;
    const WidePoint* prev = &pts[count - 1];
    for (int i = 0; i < count; i++) {
        const WidePoint* curr = &pts[i];
        const WidePoint *top, *bottom;
        if (prev->y > curr->y) {
            bottom = prev;
            top = curr;
            pETEs->clockWise = 0;
        } else {
            bottom = curr;
            top = prev;
            pETEs->clockWise = 1;
        }
        if (bottom->y != top->y) {
            pETEs->ymax = bottom->y - 1;
            pETEs->bres.Init(static_cast<long>(bottom->y) - top->y, top->x, bottom->x);
            if (!miInsertEdgeInET(ET, pETEs, top->y, &block, &iSLLBlock)) {
                miFreeStorage(pSLLBlock->next);
                pSLLBlock->next = nullptr;
                return false;
            }
            if (prev->y > ET->ymax) ET->ymax = prev->y;
            if (prev->y < ET->ymin) ET->ymin = prev->y;
            pETEs++;
        }
        prev = curr;
    }
    return true;
}

void miloadAET(ScanEdge* AET, ScanEdge* ETEs) {
    ScanEdge* pPrevAETE = AET;
    AET = AET->next;
    while (ETEs) {
        while (AET && AET->bres.x < ETEs->bres.x) {
            pPrevAETE = AET;
            AET = AET->next;
        }
        ScanEdge* tmp = ETEs->next;
        ETEs->next = AET;
        if (AET) AET->back = ETEs;
        ETEs->back = pPrevAETE;
        pPrevAETE->next = ETEs;
        pPrevAETE = ETEs;
        ETEs = tmp;
    }
}

void micomputeWAET(ScanEdge* AET) {
    bool inside = true;
    int isInside = 0;
    AET->nextWETE = nullptr;
    ScanEdge* pWETE = AET;
    for (AET = AET->next; AET; AET = AET->next) {
        isInside += AET->clockWise ? 1 : -1;
        if ((!inside && !isInside) || (inside && isInside)) {
            pWETE->nextWETE = AET;
            pWETE = AET;
            inside = !inside;
        }
    }
    pWETE->nextWETE = nullptr;
}

bool miInsertionSort(ScanEdge* AET) {
    bool changed = false;
    AET = AET->next;
    while (AET) {
        ScanEdge* insert = AET;
        ScanEdge* chase = AET;
        while (chase->back->bres.x > AET->bres.x)
            chase = chase->back;
        AET = AET->next;
        if (chase != insert) {
            ScanEdge* chaseBack = chase->back;
            insert->back->next = AET;
            if (AET) AET->back = insert->back;
            insert->next = chase;
            chase->back->next = insert;
            chase->back = insert;
            insert->back = chaseBack;
            changed = true;
        }
    }
    return changed;
}

// Spans buffered in the frame, flushed when full.
constexpr int NUMPTSTOBUFFER = 200;
struct SpanBuffer {
    Drawable* pDraw;
    GC* pGC;
    Point pts[NUMPTSTOBUFFER];
    int widths[NUMPTSTOBUFFER];
    int n = 0;

    void Add(long x1, long x2, long y) {
        if (PutSpan(&pts[n], &widths[n], x1, x2, y) && ++n == NUMPTSTOBUFFER) Flush();
    }
    void Flush() {
        pGC->ops->FillSpans(pDraw, pGC, n, pts, widths, TRUE);
        n = 0;
    }
};

// Drops an edge whose last row this was, else steps it.
void Evaluate(ScanEdge*& pAET, ScanEdge*& pPrevAET, int y, bool* removed) {
    if (pAET->ymax == y) {
        pPrevAET->next = pAET->next;
        pAET = pPrevAET->next;
        if (pAET) pAET->back = pPrevAET;
        *removed = true;
    } else {
        pAET->bres.Step();
        pPrevAET = pAET;
        pAET = pAET->next;
    }
}

bool FillGeneral(Drawable* pDraw, GC* pGC, int count, const WidePoint* pts) {
    if (count < 3) return true;
    XPtr<ScanEdge> edges = XPtrArray<ScanEdge>(static_cast<unsigned long>(count));
    if (!edges) return false;
    ScanEdgeTable ET;
    ScanEdge AET;
    ScanBucketBlock firstBlock;
    if (!miCreateETandAET(count, pts, &ET, &AET, edges.get(), &firstBlock)) return false;
    auto out = XPtr<SpanBuffer>(static_cast<SpanBuffer*>(Xalloc(sizeof(SpanBuffer))));
    if (!out) {
        miFreeStorage(firstBlock.next);
        return false;
    }
    out->pDraw = pDraw;
    out->pGC = pGC;
    out->n = 0;
    ScanBucket* pSLL = ET.scanlines.next;
    if (pGC->fillRule == EvenOddRule) {
        for (int y = ET.ymin; y < ET.ymax && y <= mipoly::SpanMax; y++) {
            if (pSLL && y == pSLL->scanline) {
                miloadAET(&AET, pSLL->edgelist);
                pSLL = pSLL->next;
            }
            ScanEdge* pPrevAET = &AET;
            ScanEdge* pAET = AET.next;
            bool removed = false;
            while (pAET && pAET->next) {
                out->Add(pAET->bres.x, pAET->next->bres.x, y);
                Evaluate(pAET, pPrevAET, y, &removed);
                Evaluate(pAET, pPrevAET, y, &removed);
            }
            miInsertionSort(&AET);
        }
    } else {
        bool fixWAET = false;
        for (int y = ET.ymin; y < ET.ymax && y <= mipoly::SpanMax; y++) {
            if (pSLL && y == pSLL->scanline) {
                miloadAET(&AET, pSLL->edgelist);
                micomputeWAET(&AET);
                pSLL = pSLL->next;
            }
            ScanEdge* pPrevAET = &AET;
            ScanEdge* pAET = AET.next;
            ScanEdge* pWETE = pAET;
            while (pAET) {
                if (pWETE == pAET) {
                    if (pAET->nextWETE) out->Add(pAET->bres.x, pAET->nextWETE->bres.x, y);
                    pWETE = pWETE->nextWETE;
                    while (pAET && pWETE != pAET)
                        Evaluate(pAET, pPrevAET, y, &fixWAET);
                    if (!pAET) break;
                    // Past the span's closing edge: the next span's start.
                    pWETE = pWETE->nextWETE;
                }
                Evaluate(pAET, pPrevAET, y, &fixWAET);
            }
            if (miInsertionSort(&AET) || fixWAET) {
                micomputeWAET(&AET);
                fixWAET = false;
            }
        }
    }
    out->Flush();
    miFreeStorage(firstBlock.next);
    return true;
}

} // namespace

Bool miFillConvexPoly(Drawable* pDraw, GC* pGC, int count, Point* pPts) {
    if (count < 3) return TRUE;
    XPtr<WidePoint> wide = Widen(count, pPts);
    return wide && FillConvex(pDraw, pGC, count, wide.get());
}

Bool miFillGeneralPoly(Drawable* pDraw, GC* pGC, int count, Point* pPts) {
    if (count < 3) return TRUE;
    XPtr<WidePoint> wide = Widen(count, pPts);
    return wide && FillGeneral(pDraw, pGC, count, wide.get());
}

void miFillPolygon(Drawable* pDraw, GC* pGC, int shape, int mode, int count, Point* pPts) {
    if (count <= 0) return;
    XPtr<WidePoint> wide = Widen(count, pPts);
    if (!wide) return;
    // Made absolute in 32 bits; the caller's array gets the same values.
    int xorg = pGC->miTranslate ? pDraw->x : 0, yorg = pGC->miTranslate ? pDraw->y : 0;
    if (mode == CoordModePrevious) {
        wide[0].x += xorg;
        wide[0].y += yorg;
        for (int i = 1; i < count; i++) {
            long x = static_cast<long>(wide[i - 1].x) + wide[i].x;
            long y = static_cast<long>(wide[i - 1].y) + wide[i].y;
            if (x > WideLimit || x < -WideLimit || y > WideLimit || y < -WideLimit) return;
            wide[i] = {static_cast<int>(x), static_cast<int>(y)};
        }
    } else if (xorg || yorg) {
        for (int i = 0; i < count; i++) {
            wide[i].x += xorg;
            wide[i].y += yorg;
        }
    }
    for (int i = 0; i < count; i++) {
        pPts[i].x = static_cast<INT16>(wide[i].x);
        pPts[i].y = static_cast<INT16>(wide[i].y);
    }
    if (shape == Convex)
        FillConvex(pDraw, pGC, count, wide.get());
    else
        FillGeneral(pDraw, pGC, count, wide.get());
}
