// Window-tree validation: new clip lists, border clips and visibility for
// the marked windows, and the regions they exposed.
#include <algorithm>
#include <new>

#include "base/xalloc.h"
#include "core/input/events.h"
#include "core/window/window.h"
#include "region/regioncut.h"
#include "render/miwindow.h"

namespace {

// Holds only for a tiled border on a window whose background is ParentRelative. Such a tile is
// aligned to the parent, so a move changes the pattern even where the border stayed visible.
bool HasParentRelativeBorder(const Window* w) {
    return !w->borderIsPixel && HasBorder(w) && w->backgroundState == ParentRelative;
}

// Stores the new state before sending, and sends only on a real change to windows that select the
// event, so setting the same state twice is silent.
void SetVisibility(Window* w, unsigned newVis) {
    unsigned oldVis = w->visibility;
    w->visibility = newVis;
    if (oldVis != newVis && SelectsEvent(w, VisibilityChangeMask)) SendVisibilityNotify(w);
}

// The top edge decides and x only breaks ties: (50, 10) comes before (0, 20).
bool AboveLeft(const Window* a, const Window* b) {
    return a->drawable.y < b->drawable.y ||
           (a->drawable.y == b->drawable.y && a->drawable.x < b->drawable.x);
}

// Appends the regions of the children from first to the bottom (forward)
// or the bottom up to first (backward) for which take() holds.
template <typename Take, typename Get>
int AppendChildren(Region* dst, Window* pParent, Window* first, Take take, Get get) {
    int n = 0;
    // A guess from the two end windows alone at which walk meets the children from top to bottom.
    // A wrong guess does no harm to the result, since the callers run miRegionValidate on what was
    // appended. first must not be null here.
    if (AboveLeft(first, pParent->lastChild)) {
        for (Window* w = first; w; w = w->nextSib)
            if (take(w)) {
                miRegionAppend(dst, get(w));
                n++;
            }
    } else {
        for (Window* w = pParent->lastChild; w; w = w->prevSib) {
            if (take(w)) {
                miRegionAppend(dst, get(w));
                n++;
            }
            // Tested after w is handled, so first itself is included while the siblings above it
            // stay out.
            if (w == first) break;
        }
    }
    return n;
}

// What is left of a universe as overlapping children are taken from it
// one by one: each child costs the bands it crosses, not the whole region.
template <typename Take> RegionCutter* StartCutting(Window* first, Region* universe, Take take) {
    // Built by placement new in Xalloc memory, so it must end in FinishCutting, which runs the
    // destructor by hand before Xfree. A null first adds no rows and is allowed.
    auto* cut = new (XNFalloc(sizeof(RegionCutter))) RegionCutter;
    // The rows of every window that will be cut are added before Start. The take() given here must
    // therefore accept the same windows the caller later passes to Cut.
    for (Window* w = first; w; w = w->nextSib)
        if (take(w)) cut->AddRows(&w->borderSize);
    cut->Start(universe);
    return cut;
}

// Writes what is left back to universe and destroys the cutter. Until this call universe does not
// show the cuts.
void FinishCutting(RegionCutter* cut, Region* universe) {
    cut->Finish(universe);
    cut->~RegionCutter();
    Xfree(cut);
}

// One level of the clip computation, kept on an explicit stack so that a
// deep tree of marked windows cannot exhaust the machine stack.
struct Frame {
    Window* pWin;
    Region* universe;
    // False only for the bottom frame, whose region belongs to the caller of ComputeClips.
    bool ownsUniverse;
    bool entered;
    bool returning; // child is the window whose frame just finished
    bool hasChildren;
    Bool overlap;
    Window* child;
    // Initialised only when hasChildren is set; EnterClips sets it up and FinishClips releases it.
    Region childUnion;
    RegionCutter* cut; // with overlapping children: the universe while they are taken
    int dx, dy;
    unsigned oldVis, newVis;
    Bool resized;
};

struct FrameStack {
    Frame* frames = nullptr;
    int depth = 0;
    int size = 0;
    ~FrameStack() { Xfree(frames); }
    Frame& Push() {
        // Room grows 16, 32, 64 and so on. Growing may move the array, so a Frame pointer or
        // reference taken before a Push must not be used after it. Frames are moved as raw bytes,
        // and the destructor frees only the array, not the regions the frames own.
        if (depth == size) {
            size = size ? size * 2 : 16;
            frames = static_cast<Frame*>(
                XNFrealloc(frames, sizeof(Frame) * static_cast<unsigned long>(size)));
        }
        frames[depth] = Frame{};
        return frames[depth++];
    }
};

// Steps up to the children; false when the window is done (a move that
// could not change its clipping).
bool EnterClips(Frame& f, ValidateKind kind) {
    Window* pWin = f.pWin;
    Screen* pScreen = pWin->drawable.pScreen;
    Region* universe = f.universe;
    int bw = pWin->borderWidth;
    int x = pWin->drawable.x, y = pWin->drawable.y;
    // The outer box, border included: x 100, width 50 and border 2 give 98 to 152. The far edges
    // are held to RegionMaxCoord so that the narrowing to INT16 cannot wrap them.
    Box borderBox = {static_cast<INT16>(x - bw), static_cast<INT16>(y - bw),
                     static_cast<INT16>(std::min(x + pWin->drawable.width + bw, RegionMaxCoord)),
                     static_cast<INT16>(std::min(y + pWin->drawable.height + bw, RegionMaxCoord))};
    // Kept before SetVisibility overwrites it; FinishClips needs the old state to decide what was
    // exposed.
    f.oldVis = pWin->visibility;
    unsigned newVis;
    switch (miRectIn(universe, &borderBox)) {
    case RectInside:
        newVis = VisibilityUnobscured;
        break;
    case RectPartlyInside:
        newVis = VisibilityPartiallyObscured;
        // The box of a shaped window may be partly covered while the shape itself is wholly
        // visible or wholly hidden, so the shape's own rectangles decide.
        if (Region* shape = wBoundingShape(pWin)) {
            switch (miShapedWindowIn(universe, shape, &borderBox, x, y)) {
            case RectInside:
                newVis = VisibilityUnobscured;
                break;
            case RectOutside:
                newVis = VisibilityFullyObscured;
                break;
            }
        }
        break;
    default:
        newVis = VisibilityFullyObscured;
        break;
    }
    f.newVis = newVis;
    SetVisibility(pWin, newVis);

    auto* vd = static_cast<ValidateData*>(pWin->valdata);
    // How far the window moved, new corner less old. This and resized below are read while the
    // record is still in its before form, ahead of miValDataToAfter.
    f.dx = x - vd->u.before.oldAbsCorner.x;
    f.dy = y - vd->u.before.oldAbsCorner.y;
    int dx = f.dx, dy = f.dy;

    // A moved window that was and stays wholly visible, or wholly hidden, keeps the shape of its
    // clips, and so does its subtree. The regions are shifted in place instead of being computed
    // again.
    if (kind == VKMove && f.oldVis == newVis &&
        (newVis == VisibilityUnobscured || newVis == VisibilityFullyObscured)) {
        PreOrder(pWin, [&](Window* w) {
            if (w != pWin && !w->viewable) return WT_DONTWALKCHILDREN;
            if (w->visibility != VisibilityFullyObscured) {
                miTranslateRegion(&w->borderClip, dx, dy);
                miTranslateRegion(&w->clipList, dx, dy);
                w->drawable.serialNumber = NextSerialNumber();
                if (pScreen->ClipNotify) pScreen->ClipNotify(w, dx, dy);
            }
            // Marked windows still need their record in the after form. Its exposed region stays
            // empty; only a parent-relative border has to be painted again.
            if (w->valdata) {
                if (Region* bv = miValDataToAfter(w)) miRegionDestroy(bv);
                if (HasParentRelativeBorder(w))
                    miSubtract(&static_cast<ValidateData*>(w->valdata)->u.after.borderExposed,
                               &w->borderClip, &w->winSize);
            }
            return WT_WALKCHILDREN;
        });
        return false;
    }
    // Puts the old clips in the new position so that the later subtractions compare like with
    // like. Moved from x 10 to 30, an old clip of 10 to 60 becomes 30 to 80, and a universe of 30
    // to 80 then exposes nothing.
    if ((kind == VKOther || kind == VKMove) && (dx || dy)) {
        miTranslateRegion(&pWin->borderClip, dx, dy);
        miTranslateRegion(&pWin->clipList, dx, dy);
    }
    f.resized = vd->u.before.resized;
    Region* borderVisible = miValDataToAfter(pWin);
    vd = static_cast<ValidateData*>(pWin->valdata);

    if (HasBorder(pWin)) {
        Region scratch;
        miRegionInit(&scratch, nullptr, 1);
        // borderVisible, when there is one, stands in for the old border clip as the part that
        // need not be painted. It is owned here since miValDataToAfter handed it over, and is
        // freed on each path.
        if (borderVisible) {
            miSubtract(&scratch, universe, borderVisible);
            miRegionDestroy(borderVisible);
        } else {
            miSubtract(&scratch, universe, &pWin->borderClip);
        }
        // After a move the whole visible border of such a window is exposed, not just the newly
        // visible part held in scratch.
        if (HasParentRelativeBorder(pWin) && (dx || dy))
            miSubtract(&vd->u.after.borderExposed, universe, &pWin->winSize);
        else
            miSubtract(&vd->u.after.borderExposed, &scratch, &pWin->winSize);
        miRegionUninit(&scratch);
        // borderClip takes the universe while it still includes the border; only then is the
        // universe cut down to the inside, which is what the children share.
        miRegionCopy(&pWin->borderClip, universe);
        miIntersect(universe, universe, &pWin->winSize);
    } else {
        if (borderVisible) miRegionDestroy(borderVisible);
        miRegionCopy(&pWin->borderClip, universe);
    }

    f.hasChildren = pWin->firstChild && pWin->mapped;
    if (f.hasChildren) {
        miRegionInit(&f.childUnion, nullptr, 1);
        AppendChildren(
            &f.childUnion, pWin, pWin->firstChild, [](Window* w) { return w->viewable != 0; },
            [](Window* w) { return &w->borderSize; });
        // Without overlap no child can hide another, so each may be clipped against the whole
        // universe and their union subtracted once at the end. With overlap the cutter has to take
        // them one by one from the top.
        miRegionValidate(&f.childUnion, &f.overlap);
        if (f.overlap)
            f.cut = StartCutting(pWin->firstChild, universe,
                                 [](Window* w) { return w->viewable != 0; });
        f.child = pWin->firstChild;
    }
    return true;
}

void FinishClips(Frame& f) {
    Window* pWin = f.pWin;
    Screen* pScreen = pWin->drawable.pScreen;
    Region* universe = f.universe;
    if (f.hasChildren) {
        // With overlap the cutter has already removed the children from universe.
        if (!f.overlap) miSubtract(universe, universe, &f.childUnion);
        miRegionUninit(&f.childUnion);
    }
    auto* vd = static_cast<ValidateData*>(pWin->valdata);
    // A window that showed nothing before has all of its new clip exposed. One visible before and
    // after gets only the new clip less the old, and one now hidden keeps the empty region.
    if (f.oldVis == VisibilityFullyObscured || f.oldVis == VisibilityNotViewable)
        miRegionCopy(&vd->u.after.exposed, universe);
    else if (f.newVis != VisibilityFullyObscured && f.newVis != VisibilityNotViewable)
        miSubtract(&vd->u.after.exposed, universe, &pWin->clipList);
    // What the old clip had and the new one lacks is about to be lost, so it is offered for
    // saving. This must come before the swap, while clipList is still the old one.
    if (pWin->backStorage && !f.resized) {
        Region doomed;
        miRegionInit(&doomed, nullptr, 1);
        miSubtract(&doomed, &pWin->clipList, universe);
        pScreen->SaveDoomedAreas(pWin, &doomed, f.dx, f.dy);
        miRegionUninit(&doomed);
    }
    // The swap hands over the new clip without copying and leaves the old list in universe for its
    // owner to free or overwrite.
    std::swap(pWin->clipList, *universe);
    // A new serial number makes GCs validated against the old clip validate again before they
    // draw.
    pWin->drawable.serialNumber = NextSerialNumber();
    if (pScreen->ClipNotify) pScreen->ClipNotify(pWin, f.dx, f.dy);
}

// Expects a viewable window with valdata. On entry universe is the area the window may occupy,
// border included; its contents are used up by the call. Each turn works on the top frame, either
// entering it or resuming it after a child.
void ComputeClips(Window* pWin, Region* universe, ValidateKind kind) {
    FrameStack stack;
    Frame& top = stack.Push();
    top.pWin = pWin;
    top.universe = universe;
    while (stack.depth) {
        // Fetched anew each turn, since a Push may have moved the frames.
        Frame* f = &stack.frames[stack.depth - 1];
        bool pushed = false;
        if (!f->entered) {
            f->entered = true;
            if (!EnterClips(*f, kind)) {
                if (f->ownsUniverse) miRegionDestroy(f->universe);
                stack.depth--;
                continue;
            }
        }
        while (f->hasChildren && f->child) {
            Window* c = f->child;
            // The child's own frame is done, so its area can now be taken from what the lower
            // siblings may have.
            if (f->returning) {
                f->returning = false;
                if (f->cut) f->cut->Cut(&c->borderSize);
                f->child = c->nextSib;
                continue;
            }
            if (c->viewable && c->valdata) {
                Region* childUniverse = miRegionCreate(nullptr, 1);
                if (f->cut)
                    f->cut->IntersectInto(childUniverse, &c->borderSize);
                else
                    miIntersect(childUniverse, f->universe, &c->borderSize);
                // Set before the Push, after which f may point at freed memory.
                f->returning = true;
                Frame& next = stack.Push();
                next.pWin = c;
                next.universe = childUniverse;
                next.ownsUniverse = true;
                pushed = true;
                break;
            }
            // An unmarked child keeps its clips but still covers the siblings and the parent below
            // it.
            if (c->viewable && f->cut) f->cut->Cut(&c->borderSize);
            f->child = c->nextSib;
        }
        if (pushed) continue;
        // Must precede FinishClips, which reads the remainder from universe.
        if (f->cut) {
            FinishCutting(f->cut, f->universe);
            f->cut = nullptr;
        }
        FinishClips(*f);
        // The universe now holds the old clip list, which nobody needs.
        if (f->ownsUniverse) miRegionDestroy(f->universe);
        stack.depth--;
    }
}

} // namespace

Region* miValDataToAfter(Window* pWin) {
    auto* vd = static_cast<ValidateData*>(pWin->valdata);
    // A second call does nothing and returns null, so callers need not know whether the record was
    // already turned over.
    if (vd->after) return nullptr;
    // Taken out before the after regions are set up. The caller becomes its owner and must destroy
    // it; it may be null.
    Region* bv = vd->u.before.borderVisible;
    vd->after = true;
    miRegionInit(&vd->u.after.exposed, nullptr, 1);
    miRegionInit(&vd->u.after.borderExposed, nullptr, 1);
    return bv;
}

void miFreeValData(Window* pWin) {
    pointer p = pWin->valdata;
    pWin->valdata = nullptr;
    // The UnmapValData marker is shared and not a record of its own, so it is only unhooked, never
    // freed.
    if (!p || p == UnmapValData()) return;
    auto* vd = static_cast<ValidateData*>(p);
    // The flag tells which half of the record holds regions to release.
    if (vd->after) {
        miRegionUninit(&vd->u.after.exposed);
        miRegionUninit(&vd->u.after.borderExposed);
    } else if (vd->u.before.borderVisible) {
        miRegionDestroy(vd->u.before.borderVisible);
    }
    Xfree(vd);
}

int miShapedWindowIn(Region* universe, Region* bounding, Box* rect, int x, int y) {
    bool someIn = false, someOut = false;
    int n = RegionNumRects(bounding);
    const Box* boxes = RegionRects(bounding);
    for (int i = 0; i < n; i++) {
        int x1 = std::max(boxes[i].x1 + x, static_cast<int>(rect->x1));
        int y1 = std::max(boxes[i].y1 + y, static_cast<int>(rect->y1));
        int x2 = std::min(boxes[i].x2 + x, static_cast<int>(rect->x2));
        int y2 = std::min(boxes[i].y2 + y, static_cast<int>(rect->y2));
        // A shape rectangle beyond rect would come out inverted, say 150 to 100; it is made empty
        // at 150 instead.
        if (x2 < x1) x2 = x1;
        if (y2 < y1) y2 = y1;
        Box box = {static_cast<INT16>(x1), static_cast<INT16>(y1), static_cast<INT16>(x2),
                   static_cast<INT16>(y2)};
        switch (miRectIn(universe, &box)) {
        case RectInside:
            // One rectangle in and another out settles the answer, so the rest need not be looked
            // at.
            if (someOut) return RectPartlyInside;
            someIn = true;
            break;
        case RectOutside:
            if (someIn) return RectPartlyInside;
            someOut = true;
            break;
        default:
            return RectPartlyInside;
        }
    }
    // An empty shape, with no rectangles at all, counts as outside.
    return someIn ? RectInside : RectOutside;
}

// Subtrees that are not viewable are left as they are, with no events sent.
void miTreeObscured(Window* pParent) {
    PreOrder(pParent, [](Window* w) {
        if (!w->viewable) return WT_DONTWALKCHILDREN;
        SetVisibility(w, VisibilityFullyObscured);
        return WT_WALKCHILDREN;
    });
}

int miValidateTree(Window* pParent, Window* pChild, ValidateKind kind) {
    Screen* pScreen = pParent->drawable.pScreen;
    // A null pChild means all children. It may still be null afterwards if there are none, and the
    // loops and StartCutting then do nothing.
    if (!pChild) pChild = pParent->firstChild;
    Region totalClip, childClip, childUnion;
    miRegionInit(&totalClip, nullptr, 1);
    miRegionInit(&childClip, nullptr, 1);
    // Stays TRUE for VKStack and for fewer than two marked viewable children, which sends them
    // through the cutter; only a test that finds no overlap clears it.
    Bool overlap = TRUE;
    bool haveUnion = false;

    int viewvals = 0;
    if (pChild) {
        // The area to share out starts as the old border clips of the marked children, including
        // those no longer viewable, whose space is thereby released.
        AppendChildren(
            &totalClip, pParent, pChild, [](Window* w) { return w->valdata != nullptr; },
            [](Window* w) { return &w->borderClip; });
        for (Window* w = pChild; w; w = w->nextSib)
            if (w->valdata && w->viewable) viewvals++;
    }
    Bool ignored;
    miRegionValidate(&totalClip, &ignored);

    if (kind != VKStack) {
        // Except on restacking, children may also take from the parent's visible area or give
        // space back to it. Restacking only moves area between children, so the parent's clip is
        // left alone throughout.
        miUnion(&totalClip, &totalClip, &pParent->clipList);
        if (viewvals > 1) {
            miRegionInit(&childUnion, nullptr, 1);
            AppendChildren(
                &childUnion, pParent, pChild, [](Window* w) { return w->valdata && w->viewable; },
                [](Window* w) { return &w->borderSize; });
            miRegionValidate(&childUnion, &overlap);
            if (overlap)
                miRegionUninit(&childUnion);
            else
                haveUnion = true;
        }
    }

    RegionCutter* cut = nullptr;
    if (overlap)
        cut = StartCutting(pChild, &totalClip, [](Window* w) { return w->valdata && w->viewable; });
    for (Window* w = pChild; w; w = w->nextSib) {
        if (w->viewable) {
            if (w->valdata) {
                if (cut)
                    cut->IntersectInto(&childClip, &w->borderSize);
                else
                    miIntersect(&childClip, &totalClip, &w->borderSize);
                ComputeClips(w, &childClip, kind);
                // Cut only after the child has had its share; windows further down the stack get
                // what remains. childClip now holds an old clip list and is overwritten for the
                // next child.
                if (cut) cut->Cut(&w->borderSize);
            } else if (w->visibility == VisibilityNotViewable) {
                // Viewable but unmarked and still recorded as not viewable: no clip was computed
                // for it, so the subtree is reported as hidden.
                miTreeObscured(w);
            }
        } else if (w->valdata) {
            // A marked window no longer viewable loses its clips. This can only happen now that
            // totalClip has collected its old borderClip.
            miRegionEmpty(&w->clipList);
            if (pScreen->ClipNotify) pScreen->ClipNotify(w, 0, 0);
            miRegionEmpty(&w->borderClip);
            miFreeValData(w);
        }
    }
    if (cut) FinishCutting(cut, &totalClip);
    miRegionUninit(&childClip);
    if (haveUnion) {
        // The one subtraction that replaces the cutter; either way totalClip is now what the
        // children leave to the parent.
        miSubtract(&totalClip, &totalClip, &childUnion);
        miRegionUninit(&childUnion);
    }

    if (!pParent->valdata) pScreen->MarkWindow(pParent);
    if (Region* bv = miValDataToAfter(pParent)) miRegionDestroy(bv);
    auto* vd = static_cast<ValidateData*>(pParent->valdata);
    if (kind != VKStack) {
        // Mapping only takes area from the parent, so nothing of it is exposed then.
        if (kind != VKMap) miSubtract(&vd->u.after.exposed, &totalClip, &pParent->clipList);
        if (pParent->backStorage) {
            Region doomed;
            miRegionInit(&doomed, nullptr, 1);
            miSubtract(&doomed, &pParent->clipList, &totalClip);
            pScreen->SaveDoomedAreas(pParent, &doomed, 0, 0);
            miRegionUninit(&doomed);
        }
        // Comes after exposed and doomed have been worked out from the old clipList, which then
        // goes away with totalClip.
        std::swap(pParent->clipList, totalClip);
        pParent->drawable.serialNumber = NextSerialNumber();
    }
    miRegionUninit(&totalClip);
    if (pScreen->ClipNotify) pScreen->ClipNotify(pParent, 0, 0);
    return 1;
}
