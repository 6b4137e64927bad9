// Window management procedures: marking the windows a change affects,
// moving, resizing with gravity, border and shape changes, save-unders,
// and the exposure hand-off after validation.
#include "render/miwindow.h"
#include <algorithm>
#include <functional>

#include "base/xalloc.h"
#include "core/input/events.h"
#include "core/window/window.h"

// Carries a change of a window's place, size, border or shape through the window tree. A window
// that can be seen is marked with its neighbours, usually both before and after the geometry
// changes, so that the old and the new area are covered. The screen's ValidateTree then works out
// new clips, still usable pixels are copied, and exposures are handled last, which also frees the
// marks. The marks hang on each window's valdata and change from a before form to an after form on
// the way. Marking shares one index of siblings between calls, and save-under flags are refreshed
// around the exposures.
int numSaveUndersViewable;

namespace {

// Parts of the backing store that came new out of a move hold only the
// background: the client is asked to draw them.
void ExposeBacking(Window* pWin, Region* pRgn) {
    // A null region means there is nothing to draw. Any other region belongs to this function,
    // which frees it even when it is empty.
    if (!pRgn) return;
    if (miRegionNotEmpty(pRgn)) miSendExposures(pWin, pRgn, pWin->drawable.x, pWin->drawable.y);
    miRegionDestroy(pRgn);
}

bool DoSaveUnders(Screen* pScreen) {
    return pScreen->saveUnderSupport == 0x40;
}

// A plain cast: the result is null for an unmarked window, and the UnmapValData() marker passes
// through unchanged, so neither may be read as a record.
ValidateData* VD(Window* pWin) {
    return static_cast<ValidateData*>(pWin->valdata);
}

// After validation: exposures of a window and its marked inferiors that a
// gravity copy restored.
void RecomputeExposures(Window* pChild, Region* copied) {
    PreOrder(pChild, [copied](Window* w) {
        ValidateData* vd = VD(w);
        // Windows without a usable record end the descent, so marked windows below them are not
        // reached.
        if (!vd || w->valdata == UnmapValData()) return WT_DONTWALKCHILDREN;
        // The record has to be in its after form before the u.after regions are written. A region
        // handed back by the switch is owned here.
        if (Region* bv = miValDataToAfter(w)) miRegionDestroy(bv);
        // What the copy brought over already holds the right pixels, so only the rest of the clip
        // list still needs drawing.
        miSubtract(&vd->u.after.exposed, &w->clipList, copied);
        // borderClip takes in the interior as well; subtracting winSize leaves the border alone,
        // and the next line takes out its copied part.
        miSubtract(&vd->u.after.borderExposed, &w->borderClip, &w->winSize);
        miSubtract(&vd->u.after.borderExposed, &vd->u.after.borderExposed, copied);
        return WT_WALKCHILDREN;
    });
}

// Where one parent's children lie, so that marking below a window visits
// only the siblings whose border size can meet its box instead of every
// window under it (a batch of maps over many children is otherwise
// quadratic).  Built on the second walk over the same children without a
// layout change between, and dropped at the next change; viewability is
// checked at each walk, so mapping and unmapping keep it good.
//
// Grids of cells doubling in size from level to level: a child sits once,
// in the cell of its top-left corner on the first level whose cells are at
// least its size, so a box finds it among the cells from its own top-left
// less that level's largest child.
class SiblingIndex {
  public:
    // Whether the walk below first can use the index; builds it when a
    // walk over the same children already happened.
    bool Covers(Window* pParent, int walked) {
        // True needs an index finished by an earlier call. With 100 children and an unchanged
        // layout, the first call only notes the parent and serial, the second builds but still
        // returns false, and the third can use the index.
        if (built_ && pParent == parent_ && serial_ == windowLayoutSerial) return true;
        bool again = pParent == parent_ && serial_ == windowLayoutSerial;
        // Besides freeing a stale index this clears what a failed Build left, so Build starts from
        // null arrays and reset levels.
        Drop();
        parent_ = pParent;
        serial_ = windowLayoutSerial;
        if (again && walked >= kMinSiblings) built_ = Build();
        return false;
    }
    // Calls visit on first and each child below it that is viewable and
    // whose border size extents meet box (the exact test is the caller's),
    // top to bottom; false when first is not one of the children or box is
    // empty.
    template <typename Visit> bool FromDown(Window* first, const Box& box, Visit&& visit) {
        // Both refusals come before anything is visited, so the caller can fall back to a plain
        // walk without marking twice.
        int from = RankOf(first);
        if (from < 0 || box.x1 >= box.x2 || box.y1 >= box.y2) return false;
        int n = 0;
        // A box clear of all the children's extents skips the search; the result is still true,
        // with no visits.
        if (box.x2 > x1_ && box.x1 < x2_ && box.y2 > y1_ && box.y1 < y2_)
            for (const Level& l : levels_) {
                // A level that holds no child was given no cells in cellStart_, so it must not be
                // indexed.
                if (!l.maxW) continue;
                // The leftmost corner that can still reach the box. With box.x1 = 100 and maxW =
                // 30, a child starting at 71 covers 71 to 100 and just meets it; with x1_ = 0 and
                // cells of 32 the search starts in column 2.
                int c1 = (std::max(x1_, box.x1 - l.maxW + 1) - x1_) / l.cell;
                // x2 is exclusive, so the last column is that of x2 - 1. Capping at x2_ keeps the
                // index inside the grid when the box reaches beyond the children.
                int c2 = (std::min<int>(box.x2, x2_) - 1 - x1_) / l.cell;
                int r1 = (std::max(y1_, box.y1 - l.maxH + 1) - y1_) / l.cell;
                int r2 = (std::min<int>(box.y2, y2_) - 1 - y1_) / l.cell;
                for (int row = r1; row <= r2; row++)
                    for (int col = c1; col <= c2; col++) {
                        const int cell = l.start + row * l.cols + col;
                        // The run of one cell ends where the next begins; for the very last cell
                        // this reads the extra entry at the end of cellStart_.
                        Placed* end = items_ + cellStart_[cell + 1];
                        // Ranks rise within a cell, so a binary search skips the children stacked
                        // above first.
                        Placed* it =
                            std::lower_bound(items_ + cellStart_[cell], end, from,
                                             [](const Placed& a, int r) { return a.rank < r; });
                        // Viewability holds through the walk: the others
                        // would be skipped there anyway.
                        for (; it != end; it++)
                            if (Meets(it->extents, box) && it->w->viewable) found_[n++] = it->rank;
                    }
            }
        // Hits arrive cell by cell and level by level; sorting the ranks restores top to bottom
        // order. Each child sits in one cell only, so there are no duplicates and found_ needs no
        // more than count_ entries.
        std::sort(found_, found_ + n);
        for (int i = 0; i < n; i++)
            visit(byRank_[found_[i]]);
        return true;
    }

  private:
    static constexpr int kMinSiblings = 64;
    // Doubling 1 seventeen times gives 131072, more than the 65535 that 16-bit coordinates can
    // span.
    static constexpr int kLevels = 18; // enough to double from 1 past any coordinate span

    // Kept sorted by window address, so that a window's place among its siblings is found by
    // binary search.
    struct Entry {
        Window* w;
        int rank;
    };
    // The extents are a copy, good only while the layout serial stands still; they let the scan
    // reject a child without reading its window.
    struct Placed {
        Window* w;
        int rank;
        Box extents;
    };
    struct Level {
        int cell = 1, cols = 0, rows = 0;
        int maxW = 0, maxH = 0; // largest child placed here; 0 for none
        int start = 0;          // first cell in cellStart_
    };

    // The extents test that a region's rectangle test starts with.
    static bool Meets(const Box& a, const Box& b) {
        // The far edges are exclusive, so boxes that merely touch, such as one ending at x = 10
        // and one starting at 10, do not meet.
        return a.x2 > b.x1 && a.x1 < b.x2 && a.y2 > b.y1 && a.y1 < b.y2;
    }

    int RankOf(Window* w) const {
        // std::less orders unrelated pointers consistently, which the built-in < does not promise.
        // Build must sort with the same order or this search fails.
        Entry* e =
            std::lower_bound(byAddress_, byAddress_ + count_, w, [](const Entry& a, Window* b) {
                return std::less<Window*>()(a.w, b);
            });
        return e != byAddress_ + count_ && e->w == w ? e->rank : -1;
    }

    // Needs the cell sizes of levels_ to be set. With a first cell of 20 a child whose longer side
    // is 50 passes 20 and 40 and lands on level 2, whose cells are 80. A side too large for every
    // level stays on the last one.
    int LevelOf(const Box& e) const {
        int side = std::max(e.x2 - e.x1, e.y2 - e.y1), l = 0;
        while (l + 1 < kLevels && levels_[l].cell < side)
            l++;
        return l;
    }

    // Expects the state Drop leaves. On a failed allocation it frees only its temporary arrays and
    // returns false; the member arrays stay until the next Drop.
    bool Build() {
        int n = 0;
        for (Window* c = parent_->firstChild; c; c = c->nextSib)
            n++;
        count_ = n;
        // At least one item is requested, so a null result can be read as failure even when the
        // count is zero.
        auto alloc = [](long items, unsigned long size) {
            return Xalloc(static_cast<unsigned long>(items > 0 ? items : 1) * size);
        };
        byRank_ = static_cast<Window**>(alloc(n, sizeof(Window*)));
        byAddress_ = static_cast<Entry*>(alloc(n, sizeof(Entry)));
        found_ = static_cast<int*>(alloc(n, sizeof(int)));
        items_ = static_cast<Placed*>(alloc(n, sizeof(Placed)));
        int* sides = static_cast<int*>(alloc(n, sizeof(int)));
        if (!byRank_ || !byAddress_ || !found_ || !items_ || !sides) {
            Xfree(sides);
            return false;
        }
        int placed = 0, r = 0;
        // The bounds start inside out, at the 16-bit extremes, so the first child with an area
        // sets all four.
        x1_ = y1_ = 0x7fff;
        x2_ = y2_ = -0x8000;
        for (Window* c = parent_->firstChild; c; c = c->nextSib, r++) {
            byRank_[r] = c;
            byAddress_[r] = {c, r};
            // A child with an empty border size keeps its rank, so a walk may start at it, but it
            // is not placed in a cell and so is not visited.
            if (!RegionNumRects(&c->borderSize)) continue;
            const Box& e = c->borderSize.extents;
            x1_ = std::min<int>(x1_, e.x1);
            y1_ = std::min<int>(y1_, e.y1);
            x2_ = std::max<int>(x2_, e.x2);
            y2_ = std::max<int>(y2_, e.y2);
            sides[placed++] = std::max(e.x2 - e.x1, e.y2 - e.y1);
        }
        std::sort(byAddress_, byAddress_ + n,
                  [](const Entry& a, const Entry& b) { return std::less<Window*>()(a.w, b.w); });
        // With nothing to place, the index is still valid: each level's maxW stays 0, so FromDown
        // finds nothing and does not touch cellStart_, which is null here.
        if (!placed) {
            Xfree(sides);
            x2_ = x1_;
            y2_ = y1_;
            return true;
        }
        // The first level's cells about the size of a typical child, never
        // more than a few per child.
        std::nth_element(sides, sides + placed / 2, sides + placed);
        const long w = x2_ - x1_, h = y2_ - y1_;
        // nth_element leaves the median side in the middle slot, and the rest of the array is not
        // sorted.
        long cell = std::max(sides[placed / 2], 1);
        Xfree(sides);
        // For 100 children over 1000 by 1000 with a median side of 10 the limit is 416 cells.
        // Cells of 10, 20 and 40 give 10201, 2601 and 676, so the size settles at 80 with 169.
        while ((w / cell + 1) * (h / cell + 1) > 4L * placed + 16)
            cell *= 2;
        for (Level& l : levels_) {
            // The cap is wider than any 16-bit span, so a level that reaches it is a single cell,
            // and the value fits an int.
            l.cell = static_cast<int>(std::min(cell, 0x20000L));
            cell *= 2;
        }
        // Each level's largest child has to be known before the index is queried, because FromDown
        // widens its search by exactly that much.
        for (r = 0; r < n; r++)
            if (RegionNumRects(&byRank_[r]->borderSize)) {
                const Box& e = byRank_[r]->borderSize.extents;
                Level& l = levels_[LevelOf(e)];
                l.maxW = std::max(l.maxW, e.x2 - e.x1);
                l.maxH = std::max(l.maxH, e.y2 - e.y1);
            }
        // The grids of the levels in use lie one after another in a single array; start is where
        // each begins.
        int cells = 0;
        for (Level& l : levels_) {
            if (!l.maxW) continue;
            l.cols = static_cast<int>(w / l.cell + 1);
            l.rows = static_cast<int>(h / l.cell + 1);
            l.start = cells;
            cells += l.cols * l.rows;
        }
        // One entry more than there are cells, so that the last cell has an end too.
        cellStart_ = static_cast<int*>(alloc(cells + 1L, sizeof(int)));
        int* fill = static_cast<int*>(alloc(cells, sizeof(int)));
        if (!cellStart_ || !fill) {
            Xfree(fill);
            return false;
        }
        for (int i = 0; i <= cells; i++)
            cellStart_[i] = 0;
        // This must place a corner by the same arithmetic as FromDown. The division comes before
        // the multiplication by cols, so the row is cut to a whole number first.
        auto cellOf = [this](const Box& e) {
            const Level& l = levels_[LevelOf(e)];
            return l.start + (e.y1 - y1_) / l.cell * l.cols + (e.x1 - x1_) / l.cell;
        };
        for (r = 0; r < n; r++)
            if (RegionNumRects(&byRank_[r]->borderSize))
                cellStart_[cellOf(byRank_[r]->borderSize.extents) + 1]++;
        // Turns the counts, stored one place up, into start positions. Cells with 2, 0 and 3
        // children give 0, 2, 0, 3 and then 0, 2, 2, 5: the last cell's run is items 2 to 4.
        for (int i = 0; i < cells; i++) {
            cellStart_[i + 1] += cellStart_[i];
            // fill is the moving insert position of each cell, so cellStart_ itself stays intact
            // for the queries.
            fill[i] = cellStart_[i];
        }
        // In stacking order within each cell.
        for (r = 0; r < n; r++)
            if (RegionNumRects(&byRank_[r]->borderSize)) {
                const Box& e = byRank_[r]->borderSize.extents;
                items_[fill[cellOf(e)]++] = {byRank_[r], r, e};
            }
        Xfree(fill);
        return true;
    }

    // parent_ and serial_ are left alone; Covers compares them before this call and sets them
    // after it.
    void Drop() {
        for (void* p : {static_cast<void*>(byRank_), static_cast<void*>(byAddress_),
                        static_cast<void*>(found_), static_cast<void*>(items_),
                        static_cast<void*>(cellStart_)})
            Xfree(p);
        byRank_ = nullptr;
        byAddress_ = nullptr;
        items_ = nullptr;
        found_ = cellStart_ = nullptr;
        // Build only raises maxW and maxH, so old values would survive into the next index if the
        // levels were not reset.
        for (Level& l : levels_)
            l = Level{};
        built_ = false;
        count_ = 0;
    }

    // Noted on every miss, even when no index is built: this is how a second walk over the same
    // children is recognised.
    Window* parent_ = nullptr;
    unsigned long long serial_ = 0;
    bool built_ = false;
    int count_ = 0;
    Window** byRank_ = nullptr; // children, top first
    Entry* byAddress_ = nullptr;
    int* found_ = nullptr;
    int x1_ = 0, y1_ = 0, x2_ = 0, y2_ = 0; // what the children's extents cover
    Level levels_[kLevels];
    int* cellStart_ = nullptr; // each level's cells row by row, each a run of items_
    Placed* items_ = nullptr;
};

// There is one index for all parents. Marking that alternates between two parents replaces the
// noted parent each time and so never gets to build one.
SiblingIndex siblingIndex;
int walkedLast; // siblings the last plain walk went through

} // namespace

// Marking twice is harmless and relied upon: the second marking pass of a move comes after the
// window has its new position, and the early return keeps the old corner recorded by the first
// pass.
void miMarkWindow(Window* pWin) {
    if (pWin->valdata) return;
    auto* vd = static_cast<ValidateData*>(XNFalloc(sizeof(ValidateData)));
    vd->after = false;
    vd->u.before.oldAbsCorner = {pWin->drawable.x, pWin->drawable.y};
    vd->u.before.borderVisible = nullptr;
    vd->u.before.resized = FALSE;
    pWin->valdata = vd;
}

// Marks the windows from pFirst down that pWin's current border size can affect. Callers run it
// before a geometry change for the old area and after it for the new one. When pFirst is pWin, its
// own subtree is marked without any overlap test.
Bool miMarkOverlappedWindows(Window* pWin, Window* pFirst, Window** ppLayerWin) {
    Screen* pScreen = pWin->drawable.pScreen;
    MarkWindowProc MarkWindow = pScreen->MarkWindow;
    Bool anyMarked = FALSE;
    if (ppLayerWin) *ppLayerWin = pWin;
    if (pWin == pFirst) {
        PreOrder(pWin, [&](Window* w) {
            // pWin is marked whether or not it is viewable; below it, subtrees that are not
            // viewable are left out.
            if (w != pWin && !w->viewable) return WT_DONTWALKCHILDREN;
            MarkWindow(w);
            return WT_WALKCHILDREN;
        });
        anyMarked = TRUE;
        pFirst = pFirst->nextSib;
    }
    if (pFirst) {
        // Taken by value from the border size as it is now, so SetBorderSize must have run before
        // a marking meant for the new area.
        Box box = *miRegionExtents(&pWin->borderSize);
        auto mark = [&](Window* w) {
            if (!w->viewable || miRectIn(&w->borderSize, &box) == RectOutside)
                return WT_DONTWALKCHILDREN;
            MarkWindow(w);
            anyMarked = TRUE;
            return WT_WALKCHILDREN;
        };
        Window* pParent = pFirst->parent;
        // FromDown can still refuse after Covers agrees, and then the plain walk does the whole
        // job. The count it leaves in walkedLast tells the next Covers call whether an index is
        // worth building.
        if (!pParent || !siblingIndex.Covers(pParent, walkedLast) ||
            !siblingIndex.FromDown(pFirst, box, [&](Window* pSib) { PreOrder(pSib, mark); })) {
            walkedLast = 0;
            for (Window* pSib = pFirst; pSib; pSib = pSib->nextSib, walkedLast++)
                PreOrder(pSib, mark);
        }
    }
    // The parent's own visible area changes with its children's, and the walks that start at the
    // parent go no further if it is unmarked.
    if (anyMarked && pWin->parent) MarkWindow(pWin->parent);
    return anyMarked;
}

void miHandleValidateExposures(Window* pWin) {
    Screen* pScreen = pWin->drawable.pScreen;
    PreOrder(pWin, [pScreen](Window* w) {
        // The walk stops at the first unmarked window, so a marked window is reached only if every
        // window between it and pWin is marked too.
        if (!w->valdata) return WT_DONTWALKCHILDREN;
        ValidateData* vd = VD(w);
        // A record still in its before form has no after regions to paint; it is only freed below.
        if (w->valdata != UnmapValData() && vd->after) {
            if (miRegionNotEmpty(&vd->u.after.borderExposed))
                pScreen->PaintWindowBorder(w, &vd->u.after.borderExposed, PW_BORDER);
            miRegionUninit(&vd->u.after.borderExposed);
            // Left as a valid empty region, because the record lives on until miFreeValData.
            miRegionInit(&vd->u.after.borderExposed, nullptr, 1);
            pScreen->WindowExposures(w, &vd->u.after.exposed, nullptr);
        }
        miFreeValData(w);
        return WT_WALKCHILDREN;
    });
}

// x and y place the outer corner of the border relative to the parent; the origin lies one border
// width further in.
void miMoveWindow(Window* pWin, int x, int y, Window* pNextSib, ValidateKind kind) {
    Window* pParent = pWin->parent;
    if (!pParent) return;
    Screen* pScreen = pWin->drawable.pScreen;
    Bool wasViewable = pWin->viewable;
    Region* oldRegion = nullptr;
    Point oldpt = {pWin->drawable.x, pWin->drawable.y};
    Bool anyMarked = FALSE;
    Window* pLayerWin = pWin;
    if (wasViewable) {
        // Validation replaces borderClip, so the area that was visible is saved now as the source
        // for CopyWindow.
        oldRegion = miRegionCreate(nullptr, 1);
        miRegionCopy(oldRegion, &pWin->borderClip);
        anyMarked = pScreen->MarkOverlappedWindows(pWin, pWin, &pLayerWin);
    }
    int bw = pWin->borderWidth;
    pWin->origin.x = static_cast<INT16>(x + bw);
    pWin->origin.y = static_cast<INT16>(y + bw);
    pWin->drawable.x = static_cast<INT16>(pParent->drawable.x + pWin->origin.x);
    pWin->drawable.y = static_cast<INT16>(pParent->drawable.y + pWin->origin.y);
    // Computed from the stored 16-bit positions rather than from the arguments, so the children
    // move by exactly what the window moved.
    int dx = pWin->drawable.x - oldpt.x, dy = pWin->drawable.y - oldpt.y;
    SetWinSize(pWin);
    SetBorderSize(pWin);
    pScreen->PositionWindow(pWin, pWin->drawable.x, pWin->drawable.y);
    Window* windowToValidate = MoveWindowInStack(pWin, pNextSib);
    ResizeChildrenWinSize(pWin, dx, dy, 0, 0);
    if (wasViewable) {
        // The second pass uses the new border size. It starts at the window MoveWindowInStack
        // returned, unless the first pass named another layer window.
        anyMarked |= pScreen->MarkOverlappedWindows(
            pWin, pLayerWin == pWin ? windowToValidate : pLayerWin, nullptr);
        Bool dosave = FALSE;
        if (DoSaveUnders(pScreen)) dosave = pScreen->ChangeSaveUnder(pLayerWin, windowToValidate);
        if (anyMarked) {
            pScreen->ValidateTree(pLayerWin->parent, nullptr, kind);
            // The copy needs the new clips, so it follows validation. It must precede the
            // exposures, whose painting could overwrite pixels still to be moved.
            pScreen->CopyWindow(pWin, oldpt, oldRegion);
        }
        miRegionDestroy(oldRegion);
        if (anyMarked) pScreen->HandleExposures(pLayerWin->parent);
        if (dosave) pScreen->PostChangeSaveUnder(pLayerWin, windowToValidate);
        if (anyMarked && pScreen->PostValidateTree)
            pScreen->PostValidateTree(pLayerWin->parent, nullptr, kind);
    }
    if (pWin->realized) WindowsRestructured();
}

void miSlideAndSizeWindow(Window* pWin, int x, int y, unsigned w, unsigned h, Window* pSib) {
    Window* pParent = pWin->parent;
    if (!pParent) return;
    Screen* pScreen = pWin->drawable.pScreen;
    Bool wasViewable = pWin->viewable;
    int width = pWin->drawable.width, height = pWin->drawable.height;
    int oldx = pWin->drawable.x, oldy = pWin->drawable.y;
    int bw = pWin->borderWidth;
    int newx = pParent->drawable.x + x + bw, newy = pParent->drawable.y + y + bw;
    // One region per gravity value, created on first use: the old screen areas whose pixels move
    // together.
    Region* gravitate[StaticGravity + 1] = {};
    Region* oldRegion = nullptr;
    Region* oldWinClip = nullptr;
    Region* borderVisible = nullptr;
    Bool anyMarked = FALSE;
    Window* pLayerWin = pWin;

    if (wasViewable) {
        oldRegion = miRegionCreate(nullptr, 1);
        miRegionCopy(oldRegion, &pWin->winSize);
        for (Window* pChild = pWin->firstChild; pChild; pChild = pChild->nextSib) {
            unsigned g = pChild->winGravity;
            if (g == UnmapGravity) {
                // Such a child goes before the marking and is left out of the regions to copy.
                UnmapWindow(pChild, TRUE);
                anyMarked = TRUE;
            } else {
                if (!gravitate[g]) gravitate[g] = miRegionCreate(nullptr, 1);
                miUnion(gravitate[g], gravitate[g], &pChild->borderClip);
            }
        }
        anyMarked |= pScreen->MarkOverlappedWindows(pWin, pWin, &pLayerWin);
        // With ForgetGravity the old contents are not kept, so no old clip is saved for them.
        if (pWin->bitGravity != ForgetGravity) {
            oldWinClip = miRegionCreate(nullptr, 1);
            miRegionCopy(oldWinClip, &pWin->clipList);
        }
        bool shrunk = static_cast<int>(w) < width || static_cast<int>(h) < height;
        bool moved = oldx != newx || oldy != newy;
        // borderVisible records which old border pixels may still be good; it stays empty when
        // none are to be kept.
        if ((static_cast<int>(w) != width || static_cast<int>(h) != height) && HasBorder(pWin)) {
            borderVisible = miRegionCreate(nullptr, 1);
            // A tiled border that moves is repainted whole.
            if (pWin->borderIsPixel || !moved) {
                if (shrunk || moved)
                    miSubtract(borderVisible, &pWin->borderClip, &pWin->winSize);
                else
                    miRegionCopy(borderVisible, &pWin->borderClip);
            }
        }
    }
    pWin->origin.x = static_cast<INT16>(x + bw);
    pWin->origin.y = static_cast<INT16>(y + bw);
    pWin->drawable.width = static_cast<CARD16>(w);
    pWin->drawable.height = static_cast<CARD16>(h);
    pWin->drawable.x = static_cast<INT16>(newx);
    pWin->drawable.y = static_cast<INT16>(newy);
    // From here on x and y are the new absolute position, no longer the requested one relative to
    // the parent.
    x = pWin->drawable.x;
    y = pWin->drawable.y;
    SetWinSize(pWin);
    SetBorderSize(pWin);
    int dw = static_cast<INT16>(static_cast<int>(w) - width);
    int dh = static_cast<INT16>(static_cast<int>(h) - height);
    ResizeChildrenWinSize(pWin, x - oldx, y - oldy, dw, dh);
    pScreen->PositionWindow(pWin, x, y);
    Window* pFirstChange = MoveWindowInStack(pWin, pSib);

    Region* pRegion = nullptr;
    Bool dosave = FALSE;
    if (wasViewable) {
        // The clip list before validation, the source area for the backing store; it stays empty
        // for a window without backing storage.
        pRegion = miRegionCreate(nullptr, 1);
        if (pWin->backStorage) miRegionCopy(pRegion, &pWin->clipList);
        anyMarked |= pScreen->MarkOverlappedWindows(
            pWin, pLayerWin == pWin ? pFirstChange : pLayerWin, nullptr);
        // The record takes over borderVisible, so the local pointer is cleared to avoid a second
        // free. If there is no record in before form, the region is freed further down.
        if (ValidateData* vd = VD(pWin); vd && !vd->after) {
            vd->u.before.resized = TRUE;
            vd->u.before.borderVisible = borderVisible;
            borderVisible = nullptr;
        }
        if (DoSaveUnders(pScreen)) dosave = pScreen->ChangeSaveUnder(pLayerWin, pFirstChange);
        if (anyMarked) pScreen->ValidateTree(pLayerWin->parent, pFirstChange, VKOther);
        // Starts from the whole clip as exposed; the copy for the window's bit gravity later takes
        // out what it restored.
        if (ValidateData* vd = VD(pWin); vd && vd->after)
            miRegionCopy(&vd->u.after.exposed, &pWin->clipList);
    }
    if (borderVisible) miRegionDestroy(borderVisible);

    int nx, ny;
    // nx and ny are where the old contents land: a pixel at oldx moves to nx. With nx = 110 and
    // the window now at x = 105, the contents shift by 5 within the window.
    GravityTranslate(x, y, oldx, oldy, dw, dh, pWin->bitGravity, &nx, &ny);
    if (pWin->backStorage && (pWin->backingStore == Always || wasViewable)) {
        if (pWin->bitGravity == ForgetGravity)
            ExposeBacking(pWin, pScreen->TranslateBackingStore(pWin, 0, 0, nullptr, oldx, oldy));
        else
            ExposeBacking(pWin, pScreen->TranslateBackingStore(pWin, nx - x, ny - y,
                                                               pRegion ? pRegion : &pWin->clipList,
                                                               oldx, oldy));
    }

    if (wasViewable) {
        if (HasBorder(pWin)) {
            // Keep the copies from reaching border pixels.
            int offx = 0, offy = 0;
            for (unsigned g = 0; g <= StaticGravity; g++) {
                if (!gravitate[g]) continue;
                int gx, gy;
                GravityTranslate(x, y, oldx, oldy, dw, dh, g, &gx, &gy);
                // winSize itself is shifted to each gravity's source position, and offx and offy
                // hold its present shift. With oldx = 50, a gx of 60 needs -10; if the next gx is
                // 50, the step is +10, back to 0.
                int ddx = (oldx - gx) - offx, ddy = (oldy - gy) - offy;
                if (ddx || ddy) {
                    miTranslateRegion(&pWin->winSize, ddx, ddy);
                    offx += ddx;
                    offy += ddy;
                }
                miIntersect(gravitate[g], gravitate[g], &pWin->winSize);
            }
            // Undoes the remaining shift; otherwise winSize would stay displaced after the copies.
            if (offx || offy) miTranslateRegion(&pWin->winSize, -offx, -offy);
        }
        unsigned bg = pWin->bitGravity;
        if (oldWinClip) {
            if (!gravitate[bg]) gravitate[bg] = miRegionCreate(nullptr, 1);
            // The old clip is moved to its destination to keep only what shows there, then moved
            // back, because the gravitate regions are in source positions.
            miTranslateRegion(oldWinClip, nx - oldx, ny - oldy);
            miIntersect(oldWinClip, oldWinClip, &pWin->clipList);
            for (unsigned g = bg + 1; g <= StaticGravity; g++)
                if (gravitate[g]) miSubtract(oldWinClip, oldWinClip, gravitate[g]);
            miTranslateRegion(oldWinClip, oldx - nx, oldy - ny);
            miUnion(gravitate[bg], gravitate[bg], oldWinClip);
        }
        Region* destClip = nullptr;
        for (unsigned g = 0; g <= StaticGravity; g++) {
            if (!gravitate[g]) continue;
            int gx, gy;
            GravityTranslate(x, y, oldx, oldy, dw, dh, g, &gx, &gy);
            // The position a whole-window move would start from to shift pixels by the same
            // amount. With oldx = 50 and x = 60, gx = 60 gives 50, a move by 10; gx = 50 gives 60,
            // equal to x, so the pixels are in place and no copy is made.
            Point oldpt = {static_cast<INT16>(oldx + (x - gx)),
                           static_cast<INT16>(oldy + (y - gy))};
            // Earlier copies may have overwritten part of the old contents; oldRegion holds what
            // is still intact.
            miIntersect(gravitate[g], gravitate[g], oldRegion);
            if (destClip) {
                // destClip is in destination coordinates, so it is shifted into this gravity's
                // source coordinates and back. With x = 60 and oldpt.x = 50 an edge at 70 is
                // compared at 60. This keeps a copy off areas already filled.
                miTranslateRegion(destClip, oldpt.x - x, oldpt.y - y);
                miSubtract(gravitate[g], gravitate[g], destClip);
                miTranslateRegion(destClip, x - oldpt.x, y - oldpt.y);
            }
            if (oldpt.x != x || oldpt.y != y) pScreen->CopyWindow(pWin, oldpt, gravitate[g]);
            // From here gravitate[g] is read as the area copied to: it is lost as a source and is
            // matched against the children's new clips.
            miSubtract(oldRegion, oldRegion, gravitate[g]);
            for (Window* pChild = pWin->firstChild; pChild; pChild = pChild->nextSib) {
                if (pChild->winGravity != g) continue;
                Region* copied = miRegionCreate(nullptr, 1);
                miIntersect(copied, &pChild->borderClip, gravitate[g]);
                RecomputeExposures(pChild, copied);
                miRegionDestroy(copied);
            }
            if (g == bg)
                if (ValidateData* vd = VD(pWin); vd && vd->after)
                    miSubtract(&vd->u.after.exposed, &vd->u.after.exposed, gravitate[g]);
            // The first region becomes destClip and is freed after the loop; later ones are merged
            // into it and freed here.
            if (!destClip) {
                destClip = gravitate[g];
            } else {
                miUnion(destClip, destClip, gravitate[g]);
                miRegionDestroy(gravitate[g]);
            }
            gravitate[g] = nullptr;
        }
        miRegionDestroy(oldRegion);
        miRegionDestroy(pRegion);
        if (destClip) miRegionDestroy(destClip);
        if (oldWinClip) miRegionDestroy(oldWinClip);
        // Must follow the copies, which have by now cut the exposed regions down to what really
        // needs drawing.
        if (anyMarked) pScreen->HandleExposures(pLayerWin->parent);
        if (dosave) pScreen->PostChangeSaveUnder(pLayerWin, pFirstChange);
        if (anyMarked && pScreen->PostValidateTree)
            pScreen->PostValidateTree(pLayerWin->parent, pFirstChange, VKOther);
    }
    if (pWin->realized) WindowsRestructured();
}

// Gives the top child, or null for a window without children.
Window* miGetLayerWindow(Window* pWin) {
    return pWin->firstChild;
}

// One marking pass is enough here: a shrinking border is marked before the change and a growing
// one after it, so the larger border size is used either way.
void miChangeBorderWidth(Window* pWin, unsigned width) {
    unsigned oldwidth = pWin->borderWidth;
    if (oldwidth == width) return;
    Screen* pScreen = pWin->drawable.pScreen;
    bool hadBorder = HasBorder(pWin);
    Bool wasViewable = pWin->viewable;
    Bool anyMarked = FALSE;
    Window* pLayerWin = pWin;
    if (wasViewable && width < oldwidth)
        anyMarked |= pScreen->MarkOverlappedWindows(pWin, pWin, &pLayerWin);
    pWin->borderWidth = static_cast<CARD16>(width);
    SetBorderSize(pWin);
    if (wasViewable) {
        if (width > oldwidth) {
            anyMarked = pScreen->MarkOverlappedWindows(pWin, pWin, &pLayerWin);
            if (anyMarked && hadBorder)
                if (ValidateData* vd = VD(pWin); vd && !vd->after) {
                    // borderClip is not yet revalidated, so subtracting winSize gives the old
                    // visible border. The record owns the region from here.
                    Region* borderVisible = miRegionCreate(nullptr, 1);
                    miSubtract(borderVisible, &pWin->borderClip, &pWin->winSize);
                    vd->u.before.borderVisible = borderVisible;
                }
        }
        Bool dosave = FALSE;
        if (DoSaveUnders(pScreen)) dosave = pScreen->ChangeSaveUnder(pLayerWin, pWin->nextSib);
        if (anyMarked) {
            pScreen->ValidateTree(pLayerWin->parent, pLayerWin, VKOther);
            pScreen->HandleExposures(pLayerWin->parent);
        }
        if (dosave) pScreen->PostChangeSaveUnder(pLayerWin, pWin->nextSib);
        if (anyMarked && pScreen->PostValidateTree)
            pScreen->PostValidateTree(pLayerWin->parent, pLayerWin, VKOther);
    }
    if (pWin->realized) WindowsRestructured();
}

void miSetShape(Window* pWin) {
    Screen* pScreen = pWin->drawable.pScreen;
    Bool wasViewable = pWin->viewable;
    Bool anyMarked = FALSE;
    Window* pLayerWin = pWin;
    if (wasViewable) {
        anyMarked = pScreen->MarkOverlappedWindows(pWin, pWin, &pLayerWin);
        if (anyMarked)
            if (ValidateData* vd = VD(pWin); vd && !vd->after) {
                if (HasBorder(pWin)) {
                    Region* borderVisible = miRegionCreate(nullptr, 1);
                    miSubtract(borderVisible, &pWin->borderClip, &pWin->winSize);
                    vd->u.before.borderVisible = borderVisible;
                }
                // The record is flagged as for a change of size, although width and height stay
                // the same.
                vd->u.before.resized = TRUE;
            }
    }
    SetWinSize(pWin);
    SetBorderSize(pWin);
    // The zero deltas move nothing; the children's sizes are recomputed against the parent's new
    // shape.
    ResizeChildrenWinSize(pWin, 0, 0, 0, 0);
    Region* pOldClip = nullptr;
    Bool dosave = FALSE;
    if (wasViewable) {
        if (pWin->backStorage) {
            // Validation is about to replace the clip list, and the backing store needs the
            // earlier one as its source.
            pOldClip = miRegionCreate(nullptr, 1);
            miRegionCopy(pOldClip, &pWin->clipList);
        }
        anyMarked |= pScreen->MarkOverlappedWindows(pWin, pWin, nullptr);
        if (DoSaveUnders(pScreen)) dosave = pScreen->ChangeSaveUnder(pLayerWin, pLayerWin);
        if (anyMarked) pScreen->ValidateTree(pLayerWin->parent, nullptr, VKOther);
    }
    if (pWin->backStorage && (pWin->backingStore == Always || wasViewable))
        ExposeBacking(pWin, pScreen->TranslateBackingStore(pWin, 0, 0,
                                                           pOldClip ? pOldClip : &pWin->clipList,
                                                           pWin->drawable.x, pWin->drawable.y));
    if (pOldClip) miRegionDestroy(pOldClip);
    if (wasViewable) {
        if (anyMarked) pScreen->HandleExposures(pLayerWin->parent);
        if (dosave) pScreen->PostChangeSaveUnder(pLayerWin, pLayerWin);
        if (anyMarked && pScreen->PostValidateTree)
            pScreen->PostValidateTree(pLayerWin->parent, nullptr, VKOther);
    }
    if (pWin->realized) WindowsRestructured();
    // Runs last, for unviewable windows as well, since a new shape can change where a confined
    // cursor may be.
    CheckCursorConfinement(pWin);
}

void miMarkUnrealizedWindow(Window* pChild, Window* pWin, Bool fromConfigure) {
    // pWin keeps its clips unless fromConfigure is set; any other window passed in loses both.
    if (pChild == pWin && !fromConfigure) return;
    Screen* pScreen = pChild->drawable.pScreen;
    miRegionEmpty(&pChild->clipList);
    if (pScreen->ClipNotify) pScreen->ClipNotify(pChild, 0, 0);
    miRegionEmpty(&pChild->borderClip);
}

namespace {

// The last check of the save-under walk, for one window: whether a
// save-under window above covers it.
bool CheckSaveUnderSelf(Window* pParent, Region* pRegion) {
    // Returns true only when a set flag is cleared. Setting it changes the backing store attribute
    // at once, while clearing it leaves that step to miPostChangeSaveUnder, which callers run on a
    // true result.
    if (pParent->viewable && SelectsEvent(pParent, ExposureMask) &&
        miRegionNotEmpty(&pParent->borderSize) &&
        miRectIn(pRegion, miRegionExtents(&pParent->borderSize)) != RectOutside) {
        if (!pParent->DIXsaveUnder) {
            pParent->DIXsaveUnder = TRUE;
            pParent->drawable.pScreen->ChangeWindowAttributes(pParent, CWBackingStore);
        }
        return false;
    }
    if (pParent->DIXsaveUnder) {
        pParent->DIXsaveUnder = FALSE;
        return true;
    }
    return false;
}

// One level of the walk. region gathers the save-under areas above the next child, and returning
// is set while that child's subtree is being checked.
struct SaveUnderFrame {
    Window* pParent;
    Region* region;
    bool ownsRegion;
    Window* child; // next child to check
    bool returning;
    bool res;
};

// Walks the windows below first (and their subtrees) with the save-under
// areas above them; iterative so that deep trees cannot exhaust the stack.
bool CheckSubSaveUnder(Window* pParent, Window* pFirst, Region* pRegion) {
    SaveUnderFrame* frames = nullptr;
    int depth = 0, size = 0;
    auto push = [&](Window* w, Window* first, Region* r, bool owns) {
        // Growing may move the array, so a pointer to a frame must not be used after a push; the
        // main loop fetches it again.
        if (depth == size) {
            size = size ? size * 2 : 16;
            frames = static_cast<SaveUnderFrame*>(
                XNFrealloc(frames, sizeof(SaveUnderFrame) * static_cast<unsigned long>(size)));
        }
        // Save-under siblings above first are not walked, but their areas still cover what lies
        // below.
        for (Window* c = w->firstChild; c && c != first; c = c->nextSib)
            if (c->viewable && c->saveUnder) miUnion(r, r, &c->borderSize);
        frames[depth++] = SaveUnderFrame{w, r, owns, first, false, false};
    };
    push(pParent, pFirst, pRegion, false);
    bool result = false;
    while (depth) {
        SaveUnderFrame* f = &frames[depth - 1];
        bool pushed = false;
        while (f->child) {
            Window* c = f->child;
            if (f->returning) {
                f->returning = false;
                // Added only after the child's own subtree is done, since a window's save-under
                // area matters to those beneath it.
                if (c->saveUnder) miUnion(f->region, f->region, &c->borderSize);
                f->child = c->nextSib;
                continue;
            }
            if (!c->viewable) {
                f->child = c->nextSib;
                continue;
            }
            // Set before the push, after which f may no longer be valid.
            f->returning = true;
            if (c->firstChild) {
                // The subtree gets its own copy, so areas added inside it do not reach the child's
                // lower siblings. A leaf adds nothing and can share the region.
                Region* sub = miRegionCreate(nullptr, 1);
                miRegionCopy(sub, f->region);
                push(c, c->firstChild, sub, true);
            } else {
                push(c, nullptr, f->region, false);
            }
            pushed = true;
            break;
        }
        if (pushed) continue;
        // The single | is needed: the check has side effects and must run even when res is already
        // true.
        bool res = f->res | CheckSaveUnderSelf(f->pParent, f->region);
        if (f->ownsRegion) miRegionDestroy(f->region);
        depth--;
        if (depth)
            frames[depth - 1].res |= res;
        else
            result = res;
    }
    Xfree(frames);
    return result;
}

} // namespace

Bool miChangeSaveUnder(Window* pWin, Window* first) {
    // Skipped only with no save-under windows and no pending change. With a total of 1 and a delta
    // of -1 the walk still runs, to clear the flags, and the next call returns here.
    if (!deltaSaveUndersViewable && !numSaveUndersViewable) return FALSE;
    numSaveUndersViewable += deltaSaveUndersViewable;
    deltaSaveUndersViewable = 0;
    Region* rgn = miRegionCreate(nullptr, 1);
    bool res = CheckSubSaveUnder(pWin->parent, pWin->saveUnder ? first : pWin->nextSib, rgn);
    miRegionDestroy(rgn);
    return res;
}

void miPostChangeSaveUnder(Window* pWin, Window* pFirst) {
    Window* pParent = pWin->parent;
    if (!pParent) return;
    auto visit = [](Window* w) {
        // Picks the windows whose flag was cleared and that still hold storage they did not ask
        // for. This waits until the exposures have been handled, so the storage is there for them.
        if (!w->DIXsaveUnder && w->backingStore == NotUseful && w->backStorage)
            w->drawable.pScreen->ChangeWindowAttributes(w, CWBackingStore);
    };
    visit(pParent);
    for (Window* pSib = pFirst; pSib; pSib = pSib->nextSib)
        PreOrder(pSib, [&](Window* w) {
            visit(w);
            return WT_WALKCHILDREN;
        });
}
