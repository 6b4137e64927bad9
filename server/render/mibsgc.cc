// Backing store and GCs: every GC starts with a light wrapping that only
// watches validation; validated for a window whose obscured parts are held
// in a pixmap it switches to the full wrapping, which draws each request on
// the window and again into the pixmap through a backing GC clipped to the
// held parts.
#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "base/xalloc.h"
#include "core/gc/gc.h"
#include "core/window/window.h"
#include "os/os.h"
#include "render/mibstore.h"

namespace {

// Both function tables and the ops table are declared ahead because the functions below install
// and compare them, while their definitions need functions that come later still.
extern GCFuncs miBSCheapGCFuncs;
extern GCFuncs miBSGCFuncs;
extern GCOps miBSGCOps;

constexpr Mask AllGCChanges = 0x7fffff;
// These components are never copied straight to the backing GC. Its tile and clip origins are
// shifted for the pixmap, its clip is computed by BackingClip, and its graphics exposures stay as
// set at creation.
constexpr Mask NotCopied = GCTileStipXOrigin | GCTileStipYOrigin | GCSubwindowMode |
                           GCGraphicsExposures | GCClipXOrigin | GCClipYOrigin | GCClipMask;
constexpr int CoordModePrevious = 1;

// State of one fully wrapped GC. It sits in the same devPrivates slot that holds the GC's own
// GCFuncs pointer under the light wrapping, so pGC->funcs has to be checked to know which of the
// two the slot contains.
struct miBSGCRec {
    GC* pBackingGC;
    int guarantee; // 1: the caller keeps the backing store up to date itself
    // Serial number of the drawable for which the backing clip was last computed; a different one
    // at validation forces a new clip.
    CARD32 serialNumber;
    // Changes gathered since the backing GC last took over the GC's state. It starts with all bits
    // set, so the first copy brings everything across except what NotCopied holds back.
    Mask stateChanges;
    // The GC's real tables, held here while the wrapping ones are installed. They are refreshed
    // after validation, which may pick other operations.
    GCOps* wrapOps;
    GCFuncs* wrapFuncs;
};

void*& Slot(GC* pGC) {
    return pGC->devPrivates[miBSGCIndex].ptr;
}
// Valid only under the light wrapping, or while switching to or from it. It returns a reference,
// so the slot can be written through it as well as read.
GCFuncs*& OwnFuncs(GC* pGC) {
    return reinterpret_cast<GCFuncs*&>(Slot(pGC));
}
miBSGCRec* Rec(GC* pGC) {
    return static_cast<miBSGCRec*>(Slot(pGC));
}
// Returns null for a pixmap and for a window without backing store. The type is tested before the
// cast because only a window has a backStorage field to read.
miBSWindowRec* WinRec(Drawable* pDrawable) {
    if (pDrawable->type == DrawablePixmap) return nullptr;
    return static_cast<miBSWindowRec*>(reinterpret_cast<Window*>(pDrawable)->backStorage);
}

// Switches the GC to the full wrapping. On allocation failure it returns false before touching the
// GC, so the caller can carry on with the tables it had.
bool miBSCreateGCPrivate(GC* pGC) {
    auto* rec = static_cast<miBSGCRec*>(Xcalloc(sizeof(miBSGCRec)));
    if (!rec) return false;
    rec->stateChanges = AllGCChanges;
    rec->wrapOps = pGC->ops;
    // Under the light table the real functions are in the slot, so they must be fetched here,
    // before the slot is overwritten with the record. Otherwise pGC->funcs already is the real
    // table, as when called from miBSCheapValidateGC. The light wrapping leaves ops alone, so
    // those can be taken as they are.
    rec->wrapFuncs = pGC->funcs == &miBSCheapGCFuncs ? OwnFuncs(pGC) : pGC->funcs;
    pGC->funcs = &miBSGCFuncs;
    pGC->ops = &miBSGCOps;
    Slot(pGC) = rec;
    return true;
}

void miBSDestroyGCPrivate(GC* pGC) {
    if (pGC->funcs != &miBSGCFuncs) return;
    miBSGCRec* rec = Rec(pGC);
    OwnFuncs(pGC) = rec->wrapFuncs;
    pGC->funcs = &miBSCheapGCFuncs;
    pGC->ops = rec->wrapOps;
    if (rec->pBackingGC) FreeGC(rec->pBackingGC, 0);
    Xfree(rec);
}

// --- light wrapping --------------------------------------------------------

void miBSCheapValidateGC(GC* pGC, Mask changes, Drawable* pDrawable) {
    // The own functions go in first, so that miBSCreateGCPrivate records them, and not the light
    // table, as the wrapped ones.
    pGC->funcs = OwnFuncs(pGC);
    if (WinRec(pDrawable) && miBSCreateGCPrivate(pGC)) {
        // After a successful switch pGC->funcs is the full table, so this call reaches
        // miBSValidateGC, which runs the GC's own validation itself. Falling through would
        // validate twice.
        pGC->funcs->ValidateGC(pGC, changes, pDrawable);
        return;
    }
    pGC->funcs->ValidateGC(pGC, changes, pDrawable);
    // Validation may have installed a different function table, so the slot is updated before the
    // light table covers it again.
    OwnFuncs(pGC) = pGC->funcs;
    pGC->funcs = &miBSCheapGCFuncs;
}

// Runs one of the GC's own functions with the light table taken out.
template <auto F, class... A> void Cheap(GC* pGC, A... a) {
    pGC->funcs = OwnFuncs(pGC);
    (pGC->funcs->*F)(a...);
    pGC->funcs = &miBSCheapGCFuncs;
}

void miBSCheapChangeGC(GC* pGC, Mask mask) {
    Cheap<&GCFuncs::ChangeGC>(pGC, pGC, mask);
}
void miBSCheapCopyGC(GC* pGCSrc, Mask mask, GC* pGCDst) {
    Cheap<&GCFuncs::CopyGC>(pGCDst, pGCSrc, mask, pGCDst);
}
void miBSCheapDestroyGC(GC* pGC) {
    // The light table is not put back, since the GC is being destroyed.
    pGC->funcs = OwnFuncs(pGC);
    pGC->funcs->DestroyGC(pGC);
}
void miBSCheapChangeClip(GC* pGC, int type, pointer pvalue, int nrects) {
    Cheap<&GCFuncs::ChangeClip>(pGC, pGC, type, pvalue, nrects);
}
void miBSCheapDestroyClip(GC* pGC) {
    Cheap<&GCFuncs::DestroyClip>(pGC, pGC);
}
void miBSCheapCopyClip(GC* pgcDst, GC* pgcSrc) {
    Cheap<&GCFuncs::CopyClip>(pgcDst, pgcDst, pgcSrc);
}

// The initializer is positional, so the order has to follow the fields of GCFuncs; the same holds
// for miBSGCFuncs.
GCFuncs miBSCheapGCFuncs = {
    miBSCheapValidateGC, miBSCheapChangeGC,    miBSCheapCopyGC,   miBSCheapDestroyGC,
    miBSCheapChangeClip, miBSCheapDestroyClip, miBSCheapCopyClip, {nullptr}};

// --- full wrapping ---------------------------------------------------------

// The backing clip in window coordinates, or none when nothing is held
// under the GC's drawing.
Region* BackingClip(GC* pGC, Window* pWin, miBSWindowRec* bs) {
    if (!miRegionNotEmpty(&bs->SavedRegion)) return nullptr;
    Region* clip = miRegionCreate(nullptr, 1);
    if (!clip) return nullptr;
    if (pGC->clientClipType == ClipNone) {
        miRegionCopy(clip, &bs->SavedRegion);
    } else {
        miRegionCopy(clip, static_cast<Region*>(pGC->clientClip));
        // The client clip is relative to the clip origin, while SavedRegion is relative to the
        // window. With clipOrg at (5,7), a clip box (0,0)-(10,10) becomes (5,7)-(15,17) before the
        // two are intersected.
        miTranslateRegion(clip, pGC->clipOrg.x, pGC->clipOrg.y);
        miIntersect(clip, clip, &bs->SavedRegion);
    }
    if (pGC->subWindowMode == IncludeInferiors) {
        if (Region* inside = NotClippedByChildren(pWin)) {
            // The region arrives in screen coordinates and is moved to window coordinates to match
            // clip. What it covers is taken out of the clip, so the pixmap isn't drawn there.
            miTranslateRegion(inside, -pWin->drawable.x, -pWin->drawable.y);
            miSubtract(clip, clip, inside);
            miRegionDestroy(inside);
        }
    }
    if (miRegionNotEmpty(clip)) return clip;
    miRegionDestroy(clip);
    return nullptr;
}

void miBSValidateGC(GC* pGC, Mask changes, Drawable* pDrawable) {
    miBSGCRec* rec = Rec(pGC);
    // The GC's own tables are in place during its own validation, and whatever tables that leaves
    // behind are saved as the new wrapped ones.
    pGC->funcs = rec->wrapFuncs;
    pGC->ops = rec->wrapOps;
    pGC->funcs->ValidateGC(pGC, changes, pDrawable);
    rec->wrapFuncs = pGC->funcs;
    rec->wrapOps = pGC->ops;

    miBSWindowRec* bs = WinRec(pDrawable);
    auto* pWin = reinterpret_cast<Window*>(pDrawable);
    // The null test on bs has to come first because the later ones read through it. It also covers
    // pWin, which is cast above even for a pixmap but is used only once bs is known to exist.
    bool lift = !bs || rec->guarantee == 1 || bs->status == BSStatus::NoPixmap ||
                bs->status == BSStatus::AllocFailed;
    Region* clip = nullptr;
    bool clipComputed = false;
    // Computing the clip costs several region operations, so it is redone only when the drawable's
    // serial number differs from the recorded one or a component that shapes the clip has changed.
    if (!lift && (pDrawable->serialNumber != rec->serialNumber ||
                  (changes & (GCClipXOrigin | GCClipYOrigin | GCClipMask | GCSubwindowMode)))) {
        clipComputed = true;
        clip = BackingClip(pGC, pWin, bs);
        if (!clip) {
            lift = true;
            // The status moves from Virtual to VirtualDrawnOn when the window is about to be drawn
            // on with no backing clip. The one exception is a window without a parent drawn with
            // IncludeInferiors, whose status stays as it is.
            if (bs->status == BSStatus::Virtual &&
                (pWin->parent || pGC->subWindowMode != IncludeInferiors))
                bs->status = BSStatus::VirtualDrawnOn;
        }
    }
    if (!lift) {
        // The pixmap is made only when a drawing request could reach it. Success is judged by the
        // field being set, hence the second test.
        if (!bs->pBackingPixmap) miBSMakePixmap(pWin);
        if (!bs->pBackingPixmap) lift = true;
    }
    if (!lift && !rec->pBackingGC) {
        int status = 0;
        CARD32 off = 0;
        rec->pBackingGC =
            CreateGC(&bs->pBackingPixmap->drawable, GCGraphicsExposures, &off, &status);
        if (!rec->pBackingGC) lift = true;
    }
    rec->stateChanges |= changes;
    if (lift) {
        if (clip) miRegionDestroy(clip);
        miBSDestroyGCPrivate(pGC);
        return;
    }
    GC* pBackingGC = rec->pBackingGC;
    if (Mask copy = rec->stateChanges & ~NotCopied) CopyGC(pGC, pBackingGC, copy);
    // bs->x and bs->y give the pixmap's corner in window coordinates, so every position is reduced
    // by them. A pattern origin of 3 with the corner at 10 becomes -7, which keeps tiles and
    // stipples in step between window and pixmap.
    const int ox = pGC->patOrg.x - bs->x, oy = pGC->patOrg.y - bs->y;
    if (pBackingGC->patOrg.x != ox || pBackingGC->patOrg.y != oy) {
        ChangeGCVal v[2];
        v[0].val = static_cast<CARD32>(ox);
        v[1].val = static_cast<CARD32>(oy);
        DoChangeGC(pBackingGC, GCTileStipXOrigin | GCTileStipYOrigin, v, 0);
    }
    rec->stateChanges = 0;
    if (clipComputed) {
        ChangeGCVal v[2];
        // The clip region itself stays in window coordinates, and the negated corner, set as clip
        // origin, moves it onto the pixmap. CopyInto relies on this when it compares the clip's
        // extents with window positions.
        v[0].val = static_cast<CARD32>(-bs->x);
        v[1].val = static_cast<CARD32>(-bs->y);
        DoChangeGC(pBackingGC, GCClipXOrigin | GCClipYOrigin, v, 0);
        // The region is handed over to the backing GC here and is not freed by this function; only
        // the path that prepares no backing GC destroys it.
        pBackingGC->funcs->ChangeClip(pBackingGC, ClipRegion, clip, 0);
        rec->serialNumber = pDrawable->serialNumber;
    }
    Drawable* pPix = &bs->pBackingPixmap->drawable;
    // The drawing functions call the backing GC's ops directly without validating, so it has to be
    // made valid for the pixmap now, after all changes to it.
    if (pBackingGC->serialNumber != pPix->serialNumber) ValidateGC(pPix, pBackingGC);
    if (pBackingGC->clientClipType == ClipNone) ErrorF("backing store clip list nil\n");
    // The wrapping tables go back last, because the code above works with the GC's own tables in
    // place.
    pGC->funcs = &miBSGCFuncs;
    pGC->ops = &miBSGCOps;
}

// Runs one of the wrapped functions; the next validation sets the
// pointers anew.
template <auto F, class... A> void Full(GC* pGC, A... a) {
    miBSGCRec* rec = Rec(pGC);
    pGC->funcs = rec->wrapFuncs;
    pGC->ops = rec->wrapOps;
    (pGC->funcs->*F)(a...);
    pGC->funcs = &miBSGCFuncs;
    pGC->ops = &miBSGCOps;
}

// Nothing is passed to the backing GC at this point. The change reaches it at the next validation,
// through the changes mask that miBSValidateGC adds to stateChanges.
void miBSChangeGC(GC* pGC, Mask mask) {
    Full<&GCFuncs::ChangeGC>(pGC, pGC, mask);
}
void miBSCopyGC(GC* pGCSrc, Mask mask, GC* pGCDst) {
    Full<&GCFuncs::CopyGC>(pGCDst, pGCSrc, mask, pGCDst);
}
void miBSDestroyGC(GC* pGC) {
    miBSGCRec* rec = Rec(pGC);
    pGC->funcs = rec->wrapFuncs;
    pGC->ops = rec->wrapOps;
    // The backing GC is released before the GC itself. The record is freed last and the wrapping
    // tables are not put back, as nothing may use the GC afterwards.
    if (rec->pBackingGC) FreeGC(rec->pBackingGC, 0);
    pGC->funcs->DestroyGC(pGC);
    Xfree(rec);
}
void miBSChangeClip(GC* pGC, int type, pointer pvalue, int nrects) {
    Full<&GCFuncs::ChangeClip>(pGC, pGC, type, pvalue, nrects);
}
void miBSDestroyClip(GC* pGC) {
    Full<&GCFuncs::DestroyClip>(pGC, pGC);
}
void miBSCopyClip(GC* pgcDst, GC* pgcSrc) {
    Full<&GCFuncs::CopyClip>(pgcDst, pgcDst, pgcSrc);
}

GCFuncs miBSGCFuncs = {miBSValidateGC, miBSChangeGC,    miBSCopyGC,   miBSDestroyGC,
                       miBSChangeClip, miBSDestroyClip, miBSCopyClip, {nullptr}};

// --- drawing ---------------------------------------------------------------

// One drawing request: the wrapped operations in place for the window call,
// the backing GC and pixmap at hand for the second.
struct Draw {
    GC* pGC;
    GCFuncs* entryFuncs;
    miBSGCRec* rec;
    miBSWindowRec* bs;
    Drawable* pPix;
    GC* pBackingGC;
    Draw(Drawable* pDrawable, GC* gc)
        : pGC(gc), entryFuncs(gc->funcs), rec(Rec(gc)), bs(WinRec(pDrawable)),
          pPix(bs && bs->pBackingPixmap ? &bs->pBackingPixmap->drawable : nullptr),
          pBackingGC(rec->pBackingGC) {
        pGC->funcs = rec->wrapFuncs;
        pGC->ops = rec->wrapOps;
    }
    ~Draw() {
        // The window call may have replaced the GC's ops, so the current ones are saved before the
        // wrapping table hides them.
        rec->wrapOps = pGC->ops;
        pGC->funcs = entryFuncs;
        pGC->ops = &miBSGCOps;
    }
    // True only if the second drawing can and should happen. Code that reads bs tests this first,
    // because a true result also proves that bs is not null.
    bool Backing() const { return pPix && pBackingGC && rec->guarantee != 1; }
    GCOps* ops() const { return pBackingGC->ops; }
};

// A heap copy of a request's array, freed at the end of the request.
template <class T> struct ArrayCopy {
    T* p = nullptr;
    ArrayCopy(const T* src, int n) {
        if (n <= 0 || static_cast<std::size_t>(n) > SIZE_MAX / sizeof(T)) return;
        p = static_cast<T*>(Xalloc(static_cast<unsigned long>(n) * sizeof(T)));
        if (p)
            for (int i = 0; i < n; i++)
                p[i] = src[i];
    }
    ~ArrayCopy() { Xfree(p); }
    ArrayCopy(const ArrayCopy&) = delete;
    ArrayCopy& operator=(const ArrayCopy&) = delete;
};

INT16 Moved(int v, int d) {
    return static_cast<INT16>(v - d);
}

// With firstOnly the later points are offsets from their predecessors and must stay as they are.
// Shifting (12,9),(3,1) by (10,5) gives (2,4),(3,1): the second point then lies at (5,5), which is
// the window position (15,10) less the same shift.
void MovePoints(Point* p, int n, int dx, int dy, bool firstOnly) {
    for (int i = 0; i < (firstOnly ? std::min(n, 1) : n); i++) {
        p[i].x = Moved(p[i].x, dx);
        p[i].y = Moved(p[i].y, dy);
    }
}

template <class T> void MoveXY(T* e, int n, int dx, int dy) {
    for (int i = 0; i < n; i++) {
        e[i].x = Moved(e[i].x, dx);
        e[i].y = Moved(e[i].y, dy);
    }
}

// Span points are screen coordinates when the GC translates.
void SpanOffset(const Draw& d, Drawable* pDrawable, int* dx, int* dy) {
    *dx = d.bs->x + (d.pGC->miTranslate ? pDrawable->x : 0);
    *dy = d.bs->y + (d.pGC->miTranslate ? pDrawable->y : 0);
}

void miBSFillSpans(Drawable* pDrawable, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted) {
    Draw d(pDrawable, pGC);
    ArrayCopy<Point> pts(ppt, d.Backing() ? n : 0);
    ArrayCopy<int> widths(pwidth, d.Backing() ? n : 0);
    pGC->ops->FillSpans(pDrawable, pGC, n, ppt, pwidth, fSorted);
    if (!d.Backing() || !pts.p || !widths.p) return;
    int dx, dy;
    // For a translating GC the window's screen position is removed along with the pixmap's corner:
    // with the window at x 100 and the corner at 10, a span at 115 lands at 5 in the pixmap.
    SpanOffset(d, pDrawable, &dx, &dy);
    MovePoints(pts.p, n, dx, dy, false);
    // fSorted still holds, since all points moved by the same amount and kept their order.
    d.ops()->FillSpans(d.pPix, d.pBackingGC, n, pts.p, widths.p, fSorted);
}

void miBSSetSpans(Drawable* pDrawable, GC* pGC, char* psrc, Point* ppt, int* pwidth, int n,
                  int fSorted) {
    Draw d(pDrawable, pGC);
    ArrayCopy<Point> pts(ppt, d.Backing() ? n : 0);
    ArrayCopy<int> widths(pwidth, d.Backing() ? n : 0);
    pGC->ops->SetSpans(pDrawable, pGC, psrc, ppt, pwidth, n, fSorted);
    if (!d.Backing() || !pts.p || !widths.p) return;
    int dx, dy;
    SpanOffset(d, pDrawable, &dx, &dy);
    MovePoints(pts.p, n, dx, dy, false);
    // The source pixels and the widths are the same for both calls; only the starting points
    // differ.
    d.ops()->SetSpans(d.pPix, d.pBackingGC, psrc, pts.p, widths.p, n, fSorted);
}

void miBSPutImage(Drawable* pDrawable, GC* pGC, int depth, int x, int y, int w, int h, int leftPad,
                  int format, char* pBits) {
    Draw d(pDrawable, pGC);
    pGC->ops->PutImage(pDrawable, pGC, depth, x, y, w, h, leftPad, format, pBits);
    if (d.Backing())
        d.ops()->PutImage(d.pPix, d.pBackingGC, depth, x - d.bs->x, y - d.bs->y, w, h, leftPad,
                          format, pBits);
}

// The window's copy procedure for miBSDoCopy: the wrapped CopyArea or
// CopyPlane of the GC.
using WinCopyProc = Region* (*)(Drawable* pSrc, Drawable* pDst, GC* pGC, int srcx, int srcy, int w,
                                int h, int dstx, int dsty, unsigned long plane);

// The unused last parameter gives this function the same signature as WrappedCopyPlane, so that
// miBSDoCopy can take either through one pointer.
Region* WrappedCopyArea(Drawable* pSrc, Drawable* pDst, GC* pGC, int srcx, int srcy, int w, int h,
                        int dstx, int dsty, unsigned long) {
    return pGC->ops->CopyArea(pSrc, pDst, pGC, srcx, srcy, w, h, dstx, dsty);
}
Region* WrappedCopyPlane(Drawable* pSrc, Drawable* pDst, GC* pGC, int srcx, int srcy, int w, int h,
                         int dstx, int dsty, unsigned long plane) {
    return pGC->ops->CopyPlane(pSrc, pDst, pGC, srcx, srcy, w, h, dstx, dsty, plane);
}

// A plane of zero selects CopyArea, which is why callers pass 0 for an area copy and the real
// plane only for a plane copy.
Region* BackingCopy(const Draw& d, Drawable* pSrc, int srcx, int srcy, int w, int h, int dstx,
                    int dsty, unsigned long plane) {
    if (plane)
        return d.ops()->CopyPlane(pSrc, d.pPix, d.pBackingGC, srcx, srcy, w, h, dstx, dsty, plane);
    return d.ops()->CopyArea(pSrc, d.pPix, d.pBackingGC, srcx, srcy, w, h, dstx, dsty);
}

void Discard(Region* r) {
    if (r) miRegionDestroy(r);
}

INT16 Clamp16(long v) {
    return static_cast<INT16>(std::clamp<long>(v, RegionMinCoord, RegionMaxCoord));
}
// The sums are made in long and clamped afterwards, so a large request is cut at the limit and
// does not wrap: 30000 + 40000 ends at RegionMaxCoord, where a plain 16-bit store would give 4464.
Box ClampedBox(long x, long y, long w, long h) {
    return Box{Clamp16(x), Clamp16(y), Clamp16(x + w), Clamp16(y + h)};
}

// One piece of a copy's source and where it is read from.
struct CopyPiece {
    Box box;
    bool fromPixmap;
};

bool PieceBefore(const CopyPiece& a, const CopyPiece& b) {
    if (a.box.y1 != b.box.y1) return a.box.y1 < b.box.y1;
    if (a.box.x1 != b.box.x1) return a.box.x1 < b.box.x1;
    return !a.fromPixmap && b.fromPixmap;
}

// The boxes of both regions cut at every band edge either has, so that
// pieces of equal y1 share their y2 and bands never overlap; sorted by y1,
// then x1, window pieces first. Two regions band differently when only part
// of the covered source is held, and an unshared band edge would let one
// piece's destination land on a source read later.
CopyPiece* BandedPieces(Region* visible, Region* obscured, std::size_t* count) {
    const std::size_t nv = static_cast<std::size_t>(RegionNumRects(visible));
    const std::size_t no = static_cast<std::size_t>(RegionNumRects(obscured));
    auto* edges = XallocArray<INT16>(2 * (nv + no));
    if (!edges) return nullptr;
    std::size_t ne = 0;
    for (Region* r : {visible, obscured})
        for (int i = 0; i < RegionNumRects(r); i++) {
            edges[ne++] = RegionRects(r)[i].y1;
            edges[ne++] = RegionRects(r)[i].y2;
        }
    std::sort(edges, edges + ne);
    // With a visible box spanning y 0 to 10 and an obscured one spanning 4 to 6, the edges are 0,
    // 4, 6 and 10. The visible box is cut into three pieces and the obscured one stays whole, so n
    // becomes 4.
    ne = static_cast<std::size_t>(std::unique(edges, edges + ne) - edges);
    std::size_t n = 0;
    for (Region* r : {visible, obscured})
        for (int i = 0; i < RegionNumRects(r); i++) {
            const Box& b = RegionRects(r)[i];
            n += static_cast<std::size_t>(std::lower_bound(edges, edges + ne, b.y2) -
                                          std::lower_bound(edges, edges + ne, b.y1));
        }
    auto* pieces = n <= 0x7fffffffUL ? XallocArray<CopyPiece>(n) : nullptr;
    if (!pieces) {
        Xfree(edges);
        return nullptr;
    }
    std::size_t k = 0;
    for (Region* r : {visible, obscured})
        for (int i = 0; i < RegionNumRects(r); i++) {
            const Box& b = RegionRects(r)[i];
            // The walk needs no bounds check: b.y2 is itself one of the edges, so the loop stops
            // there at the latest and e[1] exists for each piece made.
            for (INT16* e = std::lower_bound(edges, edges + ne, b.y1); *e < b.y2; e++)
                pieces[k++] = CopyPiece{{b.x1, e[0], b.x2, e[1]}, r == obscured};
        }
    Xfree(edges);
    std::sort(pieces, pieces + n, PieceBefore);
    *count = n;
    return pieces;
}

// Puts the pieces in an order in which no piece is written over before it
// is read.
void OrderForCopy(CopyPiece* p, std::size_t n, int dx, int dy) {
    auto reverseBands = [p, n] {
        for (std::size_t i = 0; i < n;) {
            std::size_t j = i;
            while (j < n && p[j].box.y1 == p[i].box.y1)
                j++;
            std::reverse(p + i, p + j);
            i = j;
        }
    };
    if (dy <= 0 && dx > 0) {
        reverseBands();
    } else if (dy > 0 && dx < 0) {
        // Reversing everything gives bottom to top but also right to left, so a second reversal
        // within each band restores left to right for a move to the left.
        std::reverse(p, p + n);
        reverseBands();
    } else if (dy > 0) {
        std::reverse(p, p + n);
    }
}

// A copy within one window whose source is partly held in the backing
// pixmap: each piece is read from where its pixels are, the window or the
// pixmap, and written to both. False when no held part is involved.
bool miBSDoCopy(Window* pWin, const Draw& d, int srcx, int srcy, int w, int h, int dstx, int dsty,
                unsigned long plane, WinCopyProc copyProc, Region** ppExposed) {
    if (w <= 0 || h <= 0) return false;
    GC* pGC = d.pGC;
    miBSWindowRec* bs = d.bs;
    const int wx = pWin->drawable.x, wy = pWin->drawable.y;
    // The source box is built in screen coordinates because clipList uses them. Both regions are
    // then moved to window coordinates, where SavedRegion and the piece arithmetic work.
    Box src = ClampedBox(static_cast<long>(wx) + srcx, static_cast<long>(wy) + srcy, w, h);
    Region visible, obscured;
    miRegionInit(&visible, &src, 1);
    miRegionInit(&obscured, &src, 1);
    bool ok = miIntersect(&visible, &visible, &pWin->clipList) &&
              miSubtract(&obscured, &obscured, &visible);
    miTranslateRegion(&visible, -wx, -wy);
    miTranslateRegion(&obscured, -wx, -wy);
    ok = ok && miIntersect(&obscured, &obscured, &bs->SavedRegion);
    // A failed region operation counts as held, so that it ends in the out-of-memory path below
    // and is not mistaken for a source without held parts.
    const bool held = !ok || miRegionNotEmpty(&obscured);
    std::size_t n = 0;
    CopyPiece* pieces = ok && held ? BandedPieces(&visible, &obscured, &n) : nullptr;
    if (!pieces) {
        miRegionUninit(&visible);
        miRegionUninit(&obscured);
        if (!held) return false;
        // Out of memory: the window still gets its copy, and what was held
        // is given up so that the client redraws it when it is exposed.
        *ppExposed =
            copyProc(&pWin->drawable, &pWin->drawable, pGC, srcx, srcy, w, h, dstx, dsty, plane);
        miBSDropHeld(pWin);
        return true;
    }
    const int dx = dstx - srcx, dy = dsty - srcy;
    OrderForCopy(pieces, n, dx, dy);
    const Bool exposures = pGC->graphicsExposures;
    // Each piece would otherwise work out exposures of its own. They are turned off around the
    // loop and determined once below for the whole request.
    pGC->graphicsExposures = FALSE;
    Drawable* pDraw = &pWin->drawable;
    for (std::size_t i = 0; i < n; i++) {
        const Box& b = pieces[i].box;
        const int bw = b.x2 - b.x1, bh = b.y2 - b.y1;
        // The piece's place in the pixmap. With the corner at 20 and dx 10, a piece at window x 25
        // has px 5; it goes to 35 in the window and to 15 in the pixmap, which is the same spot.
        const int px = b.x1 - bs->x, py = b.y1 - bs->y;
        // Whichever surface the piece is read from is written last. A copy within that surface may
        // overlap its own source, and doing it first could change pixels that the other copy still
        // has to read.
        if (pieces[i].fromPixmap) {
            Discard(copyProc(d.pPix, pDraw, pGC, px, py, bw, bh, b.x1 + dx, b.y1 + dy, plane));
            Discard(BackingCopy(d, d.pPix, px, py, bw, bh, px + dx, py + dy, plane));
        } else {
            Discard(BackingCopy(d, pDraw, b.x1, b.y1, bw, bh, px + dx, py + dy, plane));
            Discard(copyProc(pDraw, pDraw, pGC, b.x1, b.y1, bw, bh, b.x1 + dx, b.y1 + dy, plane));
        }
    }
    pGC->graphicsExposures = exposures;
    Xfree(pieces);

    // What neither the window nor the pixmap held is painted and reported.
    Region* exposed = nullptr;
    Box srcWin = ClampedBox(srcx, srcy, w, h);
    // From here on visible stands for all of the source that was available, from either place.
    miUnion(&visible, &visible, &obscured);
    if (miRectIn(&visible, &srcWin) != RectInside && (exposed = miRegionCreate(&srcWin, 1))) {
        miSubtract(exposed, exposed, &visible);
        // Missing source becomes missing destination. If source columns 80 to 100 were unavailable
        // and dx is 30, columns 110 to 130 are exposed, and a window 120 wide cuts that to 110 to
        // 120.
        miTranslateRegion(exposed, dx, dy);
        // Only the window's own area can be exposed.
        Box whole = ClampedBox(0, 0, pWin->drawable.width, pWin->drawable.height);
        Region inside;
        miRegionInit(&inside, &whole, 1);
        miIntersect(exposed, exposed, &inside);
        // The region goes to screen coordinates for the clip list and the background painting,
        // then back to window coordinates for the pixmap clearing and for the result.
        miTranslateRegion(exposed, wx, wy);
        miIntersect(&inside, exposed, &pWin->clipList);
        if (miRegionNotEmpty(&inside))
            pWin->drawable.pScreen->PaintWindowBackground(pWin, &inside, PW_BACKGROUND);
        miRegionUninit(&inside);
        miTranslateRegion(exposed, -wx, -wy);
        miBSClearBackingRegion(pWin, exposed);
    }
    miRegionUninit(&visible);
    miRegionUninit(&obscured);
    // The region is passed on only if the GC asked for graphics exposures; otherwise it has served
    // its purpose with the painting and is freed.
    if (exposures)
        *ppExposed = exposed;
    else
        Discard(exposed);
    return true;
}

// A copy onto the window: the pixmap gets the same copy, clipped to the
// held parts; within one window whose source is partly held, the ordered
// piece walk above.
template <bool Plane>
Region* CopyInto(Drawable* pSrc, Drawable* pDst, GC* pGC, int srcx, int srcy, int w, int h,
                 int dstx, int dsty, unsigned long plane) {
    Draw d(pDst, pGC);
    auto* pWin = reinterpret_cast<Window*>(pDst);
    const WinCopyProc copyProc = Plane ? WrappedCopyPlane : WrappedCopyArea;
    Region* pixExposed = nullptr;
    if (d.Backing() && pSrc == pDst) {
        Region* exposed = nullptr;
        if (miBSDoCopy(pWin, d, srcx, srcy, w, h, dstx, dsty, Plane ? plane : 0, copyProc,
                       &exposed))
            return exposed;
    }
    if (d.Backing()) {
        // Only what lands inside the held parts needs the pixmap copy.
        int sx = srcx, sy = srcy, dx = dstx, dy = dsty, cw = w, ch = h;
        // The backing clip is kept in window coordinates, so its extents compare directly with the
        // destination. With extents 50 to 80, a copy of width 100 from 0 to 40 first loses 10 on
        // the left, giving source 10, destination 50 and width 90, and is then cut to width 30.
        if (d.pBackingGC->clientClipType != ClipNone) {
            const Box* ext = miRegionExtents(static_cast<Region*>(d.pBackingGC->clientClip));
            if (dx < ext->x1) {
                const int cut = ext->x1 - dx;
                sx += cut, dx += cut, cw -= cut;
            }
            if (dy < ext->y1) {
                const int cut = ext->y1 - dy;
                sy += cut, dy += cut, ch -= cut;
            }
            cw = std::min(cw, ext->x2 - dx);
            ch = std::min(ch, ext->y2 - dy);
        }
        // The pixmap copy runs before the window copy, which could overwrite source pixels when
        // both drawables are the same window. If trimming left no width or height, it is skipped.
        if (cw > 0 && ch > 0)
            pixExposed =
                BackingCopy(d, pSrc, sx, sy, cw, ch, dx - d.bs->x, dy - d.bs->y, Plane ? plane : 0);
    }
    Region* winExposed = copyProc(pSrc, pDst, pGC, srcx, srcy, w, h, dstx, dsty, plane);
    // Either region may be null. If both exist they are merged into the window's and the other is
    // freed, so the caller receives a single region to own.
    if (!winExposed) return pixExposed;
    if (pixExposed) {
        miUnion(winExposed, winExposed, pixExposed);
        miRegionDestroy(pixExposed);
    }
    return winExposed;
}

Region* miBSCopyArea(Drawable* pSrc, Drawable* pDst, GC* pGC, int srcx, int srcy, int w, int h,
                     int dstx, int dsty) {
    return CopyInto<false>(pSrc, pDst, pGC, srcx, srcy, w, h, dstx, dsty, 0);
}
Region* miBSCopyPlane(Drawable* pSrc, Drawable* pDst, GC* pGC, int srcx, int srcy, int w, int h,
                      int dstx, int dsty, unsigned long plane) {
    return CopyInto<true>(pSrc, pDst, pGC, srcx, srcy, w, h, dstx, dsty, plane);
}

template <auto Op> void PointsOp(Drawable* pDrawable, GC* pGC, int mode, int npt, Point* ppt) {
    Draw d(pDrawable, pGC);
    ArrayCopy<Point> pts(ppt, d.Backing() ? npt : 0);
    (pGC->ops->*Op)(pDrawable, pGC, mode, npt, ppt);
    if (!d.Backing() || !pts.p) return;
    // In CoordModePrevious only the first point is a position, so only that one moves.
    MovePoints(pts.p, npt, d.bs->x, d.bs->y, mode == CoordModePrevious);
    (d.ops()->*Op)(d.pPix, d.pBackingGC, mode, npt, pts.p);
}
void miBSPolyPoint(Drawable* pDrawable, GC* pGC, int mode, int npt, Point* ppt) {
    PointsOp<&GCOps::PolyPoint>(pDrawable, pGC, mode, npt, ppt);
}
void miBSPolylines(Drawable* pDrawable, GC* pGC, int mode, int npt, Point* ppt) {
    PointsOp<&GCOps::Polylines>(pDrawable, pGC, mode, npt, ppt);
}

void miBSPolySegment(Drawable* pDrawable, GC* pGC, int nseg, Segment* pSegs) {
    Draw d(pDrawable, pGC);
    ArrayCopy<Segment> segs(pSegs, d.Backing() ? nseg : 0);
    pGC->ops->PolySegment(pDrawable, pGC, nseg, pSegs);
    if (!d.Backing() || !segs.p) return;
    // Both ends of a segment are positions, so both are shifted, unlike the shapes below that
    // carry a width and height.
    for (int i = 0; i < nseg; i++) {
        segs.p[i].x1 = Moved(segs.p[i].x1, d.bs->x);
        segs.p[i].y1 = Moved(segs.p[i].y1, d.bs->y);
        segs.p[i].x2 = Moved(segs.p[i].x2, d.bs->x);
        segs.p[i].y2 = Moved(segs.p[i].y2, d.bs->y);
    }
    d.ops()->PolySegment(d.pPix, d.pBackingGC, nseg, segs.p);
}

// Requests of rectangles or arcs: x, y of each element move.
template <auto Op, class T> void ShapesOp(Drawable* pDrawable, GC* pGC, int n, T* p) {
    Draw d(pDrawable, pGC);
    ArrayCopy<T> shapes(p, d.Backing() ? n : 0);
    (pGC->ops->*Op)(pDrawable, pGC, n, p);
    if (!d.Backing() || !shapes.p) return;
    MoveXY(shapes.p, n, d.bs->x, d.bs->y);
    (d.ops()->*Op)(d.pPix, d.pBackingGC, n, shapes.p);
}
void miBSPolyRectangle(Drawable* pDrawable, GC* pGC, int n, Rectangle* p) {
    ShapesOp<&GCOps::PolyRectangle>(pDrawable, pGC, n, p);
}
void miBSPolyArc(Drawable* pDrawable, GC* pGC, int n, Arc* p) {
    ShapesOp<&GCOps::PolyArc>(pDrawable, pGC, n, p);
}
void miBSPolyFillRect(Drawable* pDrawable, GC* pGC, int n, Rectangle* p) {
    ShapesOp<&GCOps::PolyFillRect>(pDrawable, pGC, n, p);
}
void miBSPolyFillArc(Drawable* pDrawable, GC* pGC, int n, Arc* p) {
    ShapesOp<&GCOps::PolyFillArc>(pDrawable, pGC, n, p);
}

void miBSFillPolygon(Drawable* pDrawable, GC* pGC, int shape, int mode, int count, Point* pPts) {
    Draw d(pDrawable, pGC);
    ArrayCopy<Point> pts(pPts, d.Backing() ? count : 0);
    pGC->ops->FillPolygon(pDrawable, pGC, shape, mode, count, pPts);
    if (!d.Backing() || !pts.p) return;
    MovePoints(pts.p, count, d.bs->x, d.bs->y, mode == CoordModePrevious);
    d.ops()->FillPolygon(d.pPix, d.pBackingGC, shape, mode, count, pts.p);
}

// Requests drawn at one x, y: the rest of the arguments pass unchanged.
template <auto Op, class R, class... A> R AtOp(Drawable* pDrawable, GC* pGC, int x, int y, A... a) {
    Draw d(pDrawable, pGC);
    if constexpr (std::is_void_v<R>) {
        (pGC->ops->*Op)(pDrawable, pGC, x, y, a...);
        if (d.Backing()) (d.ops()->*Op)(d.pPix, d.pBackingGC, x - d.bs->x, y - d.bs->y, a...);
    } else {
        R r = (pGC->ops->*Op)(pDrawable, pGC, x, y, a...);
        if (d.Backing()) (d.ops()->*Op)(d.pPix, d.pBackingGC, x - d.bs->x, y - d.bs->y, a...);
        return r;
    }
}
int miBSPolyText8(Drawable* pDrawable, GC* pGC, int x, int y, int count, char* chars) {
    return AtOp<&GCOps::PolyText8, int>(pDrawable, pGC, x, y, count, chars);
}
int miBSPolyText16(Drawable* pDrawable, GC* pGC, int x, int y, int count, unsigned short* chars) {
    return AtOp<&GCOps::PolyText16, int>(pDrawable, pGC, x, y, count, chars);
}
void miBSImageText8(Drawable* pDrawable, GC* pGC, int x, int y, int count, char* chars) {
    AtOp<&GCOps::ImageText8, void>(pDrawable, pGC, x, y, count, chars);
}
void miBSImageText16(Drawable* pDrawable, GC* pGC, int x, int y, int count, unsigned short* chars) {
    AtOp<&GCOps::ImageText16, void>(pDrawable, pGC, x, y, count, chars);
}
void miBSImageGlyphBlt(Drawable* pDrawable, GC* pGC, int x, int y, unsigned nglyph, CharInfo** ppci,
                       pointer pglyphBase) {
    AtOp<&GCOps::ImageGlyphBlt, void>(pDrawable, pGC, x, y, nglyph, ppci, pglyphBase);
}
void miBSPolyGlyphBlt(Drawable* pDrawable, GC* pGC, int x, int y, unsigned nglyph, CharInfo** ppci,
                      pointer pglyphBase) {
    AtOp<&GCOps::PolyGlyphBlt, void>(pDrawable, pGC, x, y, nglyph, ppci, pglyphBase);
}

// PushPixels takes the GC first and x, y last, so it cannot go through AtOp and repeats the same
// two steps here.
void miBSPushPixels(GC* pGC, Pixmap* pBitmap, Drawable* pDrawable, int w, int h, int x, int y) {
    Draw d(pDrawable, pGC);
    pGC->ops->PushPixels(pGC, pBitmap, pDrawable, w, h, x, y);
    if (d.Backing())
        d.ops()->PushPixels(d.pBackingGC, pBitmap, d.pPix, w, h, x - d.bs->x, y - d.bs->y);
}

// Positional like the function tables: each entry has to stand at the place of its operation in
// GCOps, or requests would be sent to the wrong function.
GCOps miBSGCOps = {miBSFillSpans,     miBSSetSpans,      miBSPutImage,     miBSCopyArea,
                   miBSCopyPlane,     miBSPolyPoint,     miBSPolylines,    miBSPolySegment,
                   miBSPolyRectangle, miBSPolyArc,       miBSFillPolygon,  miBSPolyFillRect,
                   miBSPolyFillArc,   miBSPolyText8,     miBSPolyText16,   miBSImageText8,
                   miBSImageText16,   miBSImageGlyphBlt, miBSPolyGlyphBlt, miBSPushPixels,
                   {nullptr}};

} // namespace

// To be applied once per GC, on its unwrapped table. A second call would save the light table as
// the GC's own, and each light function would then call itself without end. The ops are left alone
// until the full wrapping replaces them.
void miBSWrapGC(GC* pGC) {
    OwnFuncs(pGC) = pGC->funcs;
    pGC->funcs = &miBSCheapGCFuncs;
}

void miBSDrawGuarantee(Window* pWin, GC* pGC, int guarantee) {
    if (!pWin->backStorage) return;
    if (!Slot(pGC) && !miBSCreateGCPrivate(pGC)) return;
    // The table is checked before the slot is read as a record, since a lightly wrapped GC keeps a
    // function table pointer there; for such a GC nothing is recorded. A stored value other than 0
    // or 1 is not replaced. Once 1 is stored, Draw::Backing returns false and the pixmap is left
    // to the caller.
    if (pGC->funcs == &miBSGCFuncs && (Rec(pGC)->guarantee == 0 || Rec(pGC)->guarantee == 1))
        Rec(pGC)->guarantee = guarantee;
}
