// The engines of the drawable imports and exports: rectangles of windows
// and pixmaps read into canonical strips (obscured parts filled and
// reported), and canonical strips drawn through a client's GC, opaquely or
// through a bitmap of their set bits.
#include "xie/engines/drawable.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "core/dispatch/client.h"
#include "core/gc/gc.h"
#include "core/resource/resource.h"
#include "core/screen/screen.h"
#include "core/swap/swap.h"
#include "core/window/window.h"
#include "region/regionstr.h"
#include "xie/engines/engineslots.h"
#include "xie/runtime/petex.h"
#include "xie/runtime/stripmgr.h"
#include "xie/runtime/xieerrors.h"
#include "xie/runtime/xiemalloc.h"

namespace {

// The values are those of the core protocol's image formats, since they are handed straight to
// GetImage and PutImage.
constexpr unsigned XYBitmap = 0, XYPixmap = 1, ZPixmap = 2;
// Lines of the bitmap the transparent export pushes at a time.
constexpr CARD32 kPushLines = 64;
// The largest side of a pixmap.
constexpr CARD32 kPixmapSide = 32767;

// Gives the element as the client encoded it. The fixed offsets used with LoadAt throughout count
// bytes from here, so they hold only for the element types each helper serves.
const CARD8* Raw(const PEDef* ped) {
    return reinterpret_cast<const CARD8*>(ped->elemRaw);
}

// Region boxes hold 16-bit coordinates. The sum is made in 64 bits by the caller and pinned here,
// so a rectangle far off the screen gives a box at the limit and not one wrapped round to the
// other side.
INT16 Clamp16(std::int64_t v) {
    return static_cast<INT16>(std::clamp<std::int64_t>(v, RegionMinCoord, RegionMaxCoord));
}

// Fills every box of the region, moved by dx, dy, with the GC.
void FillRegion(Drawable* pDraw, GC* pGC, Region* rgn, int dx, int dy) {
    int n = RegionNumRects(rgn);
    const Box* b = RegionRects(rgn);
    for (int i = 0; i < n; i++) {
        Rectangle r{static_cast<INT16>(b[i].x1 + dx), static_cast<INT16>(b[i].y1 + dy),
                    static_cast<CARD16>(b[i].x2 - b[i].x1), static_cast<CARD16>(b[i].y2 - b[i].y1)};
        pGC->ops->PolyFillRect(pDraw, pGC, 1, &r);
    }
}

// The scratch pixmap and GC of one read or push, released on every exit.
struct Scratch {
    // Both pointers stay null until obtained, which is what lets the destructor release just what
    // was made. Copying is deleted because two copies would release the same pixmap and GC twice.
    Screen* screen = nullptr;
    Pixmap* pixmap = nullptr;
    GC* gc = nullptr;
    Scratch(Screen* s, CARD32 width, CARD32 height, unsigned depth) : screen(s) {
        // An empty or oversized request never reaches CreatePixmap; the pixmap stays null and
        // Ready() tells the caller.
        if (width && height && width <= kPixmapSide && height <= kPixmapSide)
            pixmap = s->CreatePixmap(s, static_cast<int>(width), static_cast<int>(height),
                                     static_cast<int>(depth));
        gc = GetScratchGC(depth, s);
    }
    ~Scratch() {
        if (pixmap) screen->DestroyPixmap(pixmap);
        if (gc) FreeScratchGC(gc);
    }
    bool Ready() const { return pixmap && gc; }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

} // namespace

// Reads a rectangle, given in the drawable's own coordinates, into dst. Pixmaps and unobscured
// windows are read directly. Other windows are composed in a scratch pixmap first: visible pixels
// are copied, lost ones are restored from backing store where there is one, and the rest is
// painted with fill. What was painted is added to obscured, which may be null. False means the
// rectangle does not fit the drawable, and dst is then untouched.
bool XIEGetImage(Drawable* pDraw, CARD16 x, CARD16 y, CARD16 width, CARD16 height, unsigned format,
                 unsigned long planeMask, char* dst, CARD32 fill, Region* obscured) {
    Screen* s = pDraw->pScreen;
    // A drawable that no longer covers the rectangle is never read past.
    if (x + width > pDraw->width || y + height > pDraw->height) return false;
    auto direct = [&] {
        s->GetImage(pDraw, x, y, width, height, format, planeMask, dst);
        return true;
    };
    if (pDraw->type != DrawableWindow) return direct();
    auto* pWin = reinterpret_cast<Window*>(pDraw);
    if (pWin->visibility == VisibilityUnobscured) return direct();
    // The box is in screen coordinates, to match the window's clip regions. With the window at
    // 100,50, a read of 30 by 40 at 10,20 gives the box 110,70 to 140,110.
    Box box{Clamp16(std::int64_t{x} + pDraw->x), Clamp16(std::int64_t{y} + pDraw->y),
            Clamp16(std::int64_t{x} + width + pDraw->x),
            Clamp16(std::int64_t{y} + height + pDraw->y)};
    Scratch scratch(s, width, height, pDraw->depth);
    if (!scratch.Ready()) return direct();
    Drawable* pix = &scratch.pixmap->drawable;
    GC* gc = scratch.gc;
    Region rgn;
    s->RegionInit(&rgn, &box, 1);
    bool covered = false;
    // An unviewable window, or a rectangle wholly outside the window and its border, has no pixels
    // on the screen to copy; the whole rectangle then counts as lost.
    if (pWin->viewable && s->RectIn(&pWin->borderSize, &rgn.extents) != RectOutside) {
        // The copy is made from the parent, whose own clip leaves out its child windows.
        // IncludeInferiors is what makes this window's pixels, and those of its children, part of
        // the source.
        CARD32 mode = IncludeInferiors;
        ChangeGC(gc, GCSubwindowMode, &mode);
        ValidateGC(pix, gc);
        Window* from = pWin->parent ? pWin->parent : pWin;
        // The window's origin is relative to its parent, so adding it names the same pixels in the
        // parent's coordinates. A root window has no parent and is read in its own.
        int fx = x + (pWin->parent ? pWin->origin.x : 0);
        int fy = y + (pWin->parent ? pWin->origin.y : 0);
        gc->ops->CopyArea(&from->drawable, pix, gc, fx, fy, width, height, 0, 0);
        // Taking away the visible area leaves the part whose copied pixels belong to something
        // else or to nothing. An empty rest means the copy is complete and the filling can be
        // skipped.
        s->Subtract(&rgn, &rgn, &pWin->borderClip);
        covered = !s->RegionNotEmpty(&rgn);
    }
    if (!covered) {
        // From here on the region is relative to the window. That is the form in which it is
        // reported, and moving it by a further -x, -y gives pixmap coordinates: with x at 10, a
        // box starting at 20 is filled from 10.
        s->TranslateRegion(&rgn, -pDraw->x, -pDraw->y);
        if (pWin->backStorage && s->ExposeCopy) {
            // The copy above may have been skipped, in which case the GC has not yet been
            // validated for this pixmap.
            if (gc->serialNumber != pix->serialNumber) ValidateGC(pix, gc);
            s->ExposeCopy(pWin, pix, gc, &rgn, x, y, 0, 0, 0);
        }
        CARD32 fg = fill;
        ChangeGC(gc, GCForeground, &fg);
        ValidateGC(pix, gc);
        FillRegion(pix, gc, &rgn, -x, -y);
        // The union gathers the lost parts over many calls, as an import reads its rectangle in
        // strips or single lines.
        if (obscured && s->RegionNotEmpty(&rgn)) s->Union(obscured, obscured, &rgn);
    }
    s->RegionUninit(&rgn);
    // The pixmap holds just the rectangle, so it is read from 0,0 and not from x, y.
    s->GetImage(pix, 0, 0, width, height, format, planeMask, dst);
    return true;
}

// Widens packed 3-byte pixels to 4 bytes in place, low byte first: 11 22 33 becomes the value
// 0x00332211. It must run from the last pixel back, because pixel 0 written first would cover byte
// 3, where pixel 1 begins. The line needs room for 4 * n bytes.
void adjustStride24to32(CARD8* line, std::size_t n) {
    for (std::size_t i = n; i-- > 0;) {
        CARD32 v = line[3 * i] | CARD32{line[3 * i + 1]} << 8 | CARD32{line[3 * i + 2]} << 16;
        StoreAt<CARD32>(line + 4 * i, v);
    }
}

// Spreads two pixels a byte to one a byte in place, the high half first: 0xAB becomes 0x0A, 0x0B.
// Running backwards keeps each packed byte intact until both its pixels are out, as byte i / 2
// never lies beyond byte i. The line needs room for n bytes.
void adjustStride4to8(CARD8* line, std::size_t n) {
    for (std::size_t i = n; i-- > 0;) {
        CARD8 byte = line[i / 2];
        line[i] = static_cast<CARD8>(i % 2 ? byte & 0x0f : byte >> 4);
    }
}

// Drops the top byte of each pixel and stores the rest low byte first. dst may be src itself: each
// pixel is loaded whole before it is stored, and the writing at 3 * i never overtakes the reading
// at 4 * i.
void adjustStride32to24(CARD8* dst, const CARD8* src, std::size_t n) {
    for (std::size_t i = 0; i < n; i++) {
        CARD32 v = LoadAt<CARD32>(src + 4 * i);
        dst[3 * i] = static_cast<CARD8>(v);
        dst[3 * i + 1] = static_cast<CARD8>(v >> 8);
        dst[3 * i + 2] = static_cast<CARD8>(v >> 16);
    }
}

// Packs two pixels into a byte, the first in the high half, keeping the low four bits of each.
// With an odd n the last low half is zero: 0x0A, 0x0B, 0x0C becomes 0xAB, 0xC0. As both pixels are
// read before the byte is written, dst may be src.
void adjustStride8to4(CARD8* dst, const CARD8* src, std::size_t n) {
    for (std::size_t j = 0; 2 * j < n; j++) {
        CARD8 hi = src[2 * j] & 0x0f;
        CARD8 lo = 2 * j + 1 < n ? src[2 * j + 1] & 0x0f : 0;
        dst[j] = static_cast<CARD8>(hi << 4 | lo);
    }
}

namespace {

// ImportDrawable and ImportDrawablePlane.

using ImportAdjust = void (*)(CARD8* line, std::size_t n);

// exposeRegion is either null or points at obscured, and doubles as the mark that obscured is
// initialized and has to be released. It is set only for a window whose client asked for
// notification; otherwise XIEGetImage gets null and reports nothing.
struct IDrawPvt {
    Region* exposeRegion;
    Region obscured;
    ImportAdjust adjust;
};

IDrawPvt* IPvt(PETex* pet) {
    return static_cast<IDrawPvt*>(pet->private_);
}

XID ImportID(const PEDef* ped) {
    return LoadAt<CARD32>(Raw(ped) + 4);
}

// The plane import carries its plane mask at offset 20, which moves the notify flag on to 24.
bool ImportNotify(const PEDef* ped) {
    return Raw(ped)[ped->elemRaw->elemType == xieElemImportDrawablePlane ? 24 : 20] != 0;
}

Bool CreateIDraw(FloDef* flo, PEDef* ped) {
    return MakePETex(flo, ped, sizeof(IDrawPvt), FALSE, FALSE);
}

// Chooses between reading whole strips and reading line by line with a conversion, by comparing
// the screen's layout with the canonical one. The plane import keeps the vector it came with. Both
// possible vectors share their create, reset and destroy routines, so switching here leaves the
// private data valid.
Bool InitializeIDraw(FloDef* flo, PEDef* ped) {
    IDrawPvt* pvt = IPvt(ped->peTex);
    pvt->exposeRegion = nullptr;
    pvt->adjust = nullptr;
    const FormatRec& in = ped->inFlo[0].inFormat[0];
    const FormatRec& out = ped->outFormat[0];
    if (ped->elemRaw->elemType == xieElemImportDrawable) {
        // Only equal stride and pitch let GetImage fill several lines of a strip at once, because
        // it lays lines out at the screen's pitch.
        bool same = in.stride == out.stride && in.pitch == out.pitch;
        if (!same && in.stride == 24 && out.stride == 32)
            pvt->adjust = adjustStride24to32;
        else if (!same && in.stride == 4 && out.stride == 8)
            pvt->adjust = adjustStride4to8;
        // A screen line longer than the canonical one would be read past
        // its end.
        if (!same && !pvt->adjust && in.pitch > out.pitch) {
            ErrGeneric(flo, ped, xieErrNoFloMatch);
            return FALSE;
        }
        ped->ddVec = same ? &miDrawVec : &miDrawAlignVec;
    }
    auto* pDraw = static_cast<IDrawDef*>(ped->elemPvt)->drawable;
    if (ImportNotify(ped) && pDraw && pDraw->type == DrawableWindow) {
        pDraw->pScreen->RegionInit(&pvt->obscured, nullptr, 0);
        pvt->exposeRegion = &pvt->obscured;
    }
    return InitEmitter(flo, ped, 0, -1);
}

// The drawable to read, still of the prepared depth; null after a flo
// error (or when the executing client is gone).
Drawable* ImportDrawable(FloDef* flo, PEDef* ped) {
    // The lookup is repeated on each activation, since the client can destroy or replace the
    // drawable between two of them. The depth is compared because the strips and the conversion
    // were laid out for the prepared one.
    Drawable* pDraw = ValDrawable(flo, ped, ImportID(ped));
    if (pDraw && pDraw->depth != ped->inFlo[0].inFormat[0].depth) {
        ErrGeneric(flo, ped, xieErrNoFloMatch);
        return nullptr;
    }
    return pDraw;
}

// Reads lines lines from the output band's current one into dst; false
// after a Drawable error.
bool ReadLines(FloDef* flo, PEDef* ped, PETex* pet, Drawable* pDraw, CARD8* dst, CARD32 lines,
               unsigned format, unsigned long planes) {
    const CARD8* raw = Raw(ped);
    // A negative source coordinate turns into 32768 or more here. For the row, the sum is kept in
    // 32 bits and tested against 0xffff before it is narrowed: a source y of -1 is 65535, and
    // adding one line is refused instead of wrapping to row 0.
    auto sx = static_cast<CARD16>(LoadAt<INT16>(raw + 8));
    CARD32 sy = static_cast<CARD16>(LoadAt<INT16>(raw + 10)) + pet->emitter[0].curUnit;
    CARD16 width = LoadAt<CARD16>(raw + 12);
    if (sy > 0xffff ||
        !XIEGetImage(pDraw, sx, static_cast<CARD16>(sy), width, static_cast<CARD16>(lines), format,
                     planes, reinterpret_cast<char*>(dst), LoadAt<CARD32>(raw + 16),
                     IPvt(pet)->exposeRegion)) {
        ErrResource(flo, ped, xieErrNoFloDrawable, ImportID(ped));
        return false;
    }
    return true;
}

// A strip per activation, in the given format and planes.
int ImportStrip(FloDef* flo, PEDef* ped, PETex* pet, unsigned format, unsigned long planes) {
    Drawable* pDraw = ImportDrawable(flo, ped);
    if (!pDraw) return 0;
    Band* out = &pet->emitter[0];
    CARD8* dst = DstLine(flo, pet, out);
    if (!dst) {
        // Nothing left to make: the band ends.
        if (!FloErrorCode(flo)) flo->stripVec->disable_dst(flo, pet, out);
        return 0;
    }
    if (!ReadLines(flo, ped, pet, pDraw, dst, out->stripEnd - out->curUnit, format, planes))
        return 0;
    // Moving the current unit to the strip's end before put_data marks the whole strip as written.
    out->curUnit = out->stripEnd;
    out->curData = nullptr;
    flo->stripVec->put_data(flo, pet, out);
    return 1;
}

int ActivateIDrawStrip(FloDef* flo, PEDef* ped, PETex* pet) {
    return ImportStrip(flo, ped, pet, ZPixmap, ~0ul);
}

int ActivateIDrawP(FloDef* flo, PEDef* ped, PETex* pet) {
    // The element's plane mask restricts the read, and XYPixmap delivers the chosen plane as a
    // bitmap, one bit a pixel.
    return ImportStrip(flo, ped, pet, XYPixmap, LoadAt<CARD32>(Raw(ped) + 20));
}

// Reads a single line at a time, so that the canonical pitch separates the lines whatever the
// screen's pitch is. Each line lands in the output itself and is widened there.
int ActivateIDrawAlign(FloDef* flo, PEDef* ped, PETex* pet) {
    Drawable* pDraw = ImportDrawable(flo, ped);
    if (!pDraw) return 0;
    Band* out = &pet->emitter[0];
    CARD8* dst = DstLine(flo, pet, out);
    if (!dst) {
        if (!FloErrorCode(flo)) flo->stripVec->disable_dst(flo, pet, out);
        return 0;
    }
    ImportAdjust adjust = IPvt(pet)->adjust;
    while (dst) {
        if (!ReadLines(flo, ped, pet, pDraw, dst, 1, ZPixmap, ~0ul)) return 0;
        if (adjust) adjust(dst, out->format->width);
        dst = NextDstLine(flo, pet, out);
    }
    // The loop ends both when no line is left and when getting the next one failed; only the flo's
    // error code tells the two apart.
    return !FloErrorCode(flo);
}

// Sends one ImportObscured event per box, once the data is out, and lets
// the region go.
void FlushExposeEvents(FloDef* flo, PEDef* ped) {
    IDrawPvt* pvt = IPvt(ped->peTex);
    Region* rgn = pvt->exposeRegion;
    if (!rgn) return;
    XID id = ImportID(ped);
    // Looked up quietly: a drawable gone by now is no error of the flo.
    Drawable* pDraw = DrawableOf(LookupIDByClass(id, RC_DRAWABLE));
    // Events need a live client and a flo that neither failed nor was aborted. In the other cases
    // the region is still released below.
    if (pDraw && LiveClient(flo->execClient) && !FloErrorCode(flo) &&
        !(flo->floFlags & FLO_ABORTED)) {
        int n = RegionNumRects(rgn);
        const Box* b = RegionRects(rgn);
        for (int i = 0; i < n && !RegionNil(rgn); i++) {
            std::memset(flo->eventImage, 0, sizeof flo->eventImage);
            flo->eventImage[0] = xieEvnNoImportObscured;
            StoreAt<CARD16>(flo->eventImage + 16, ped->phototag);
            StoreAt<CARD16>(flo->eventImage + 18, ped->elemRaw->elemType);
            StoreAt<CARD32>(flo->eventImage + 20, id);
            // The box is sent as a corner and a size, in the drawable's coordinates: 20,30 to
            // 50,70 goes out as 20, 30, 30, 40.
            StoreAt<INT16>(flo->eventImage + 24, b[i].x1);
            StoreAt<INT16>(flo->eventImage + 26, b[i].y1);
            StoreAt<CARD16>(flo->eventImage + 28, static_cast<CARD16>(b[i].x2 - b[i].x1));
            StoreAt<CARD16>(flo->eventImage + 30, static_cast<CARD16>(b[i].y2 - b[i].y1));
            SendFloEvent(flo);
        }
    }
    // With the drawable gone there is no screen to take from it, so the first screen's routine
    // releases the region.
    Screen* s = pDraw ? pDraw->pScreen : screenInfo.screens[0];
    s->RegionUninit(rgn);
    pvt->exposeRegion = nullptr;
}

Bool ResetIDraw(FloDef* flo, PEDef* ped) {
    if (ped->peTex) {
        // The events go first, while the private data holding the region is still in use; the
        // flush also clears exposeRegion, so a later destroy does not release it again.
        FlushExposeEvents(flo, ped);
        ResetEmitter(ped);
    }
    return TRUE;
}

Bool DestroyIDraw(FloDef* flo, PEDef* ped) {
    // Reached with a region only when no reset came after the initialization. It is released
    // without sending events.
    if (ped->peTex && IPvt(ped->peTex)->exposeRegion) {
        screenInfo.screens[0]->RegionUninit(IPvt(ped->peTex)->exposeRegion);
        IPvt(ped->peTex)->exposeRegion = nullptr;
    }
    return DestroyEngine(flo, ped);
}

// ExportDrawable and ExportDrawablePlane.

using ExportAdjust = void (*)(CARD8* dst, const CARD8* src, std::size_t n);

// lineBuffer belongs to the engine and holds one converted line for input that must not be changed
// in place. Reset releases it.
struct EDrawPvt {
    ExportAdjust adjust;
    CARD8* lineBuffer;
};

EDrawPvt* EPvt(PETex* pet) {
    return static_cast<EDrawPvt*>(pet->private_);
}

XID ExportDrawID(const PEDef* ped) {
    return LoadAt<CARD32>(Raw(ped) + 12);
}

int DestX(const PEDef* ped) {
    return LoadAt<INT16>(Raw(ped) + 6);
}

int DestY(const PEDef* ped) {
    return LoadAt<INT16>(Raw(ped) + 8);
}

// The destination row of the input's unit, and how many of lines rows
// from it can fall in a drawable; none past the largest coordinate.
int Rows(const PEDef* ped, CARD32 unit, CARD32 lines, int* y) {
    // The sum is made in 64 bits, as the unit is unsigned and the destination may be negative. A
    // destination of 32700 with unit 64 and 32 lines gives y 32764 and 4 rows; from 32768 on, y
    // stays at 32768 and no rows are left.
    std::int64_t top = std::int64_t{DestY(ped)} + unit;
    *y = static_cast<int>(std::min<std::int64_t>(top, kPixmapSide + 1));
    return static_cast<int>(std::clamp<std::int64_t>(kPixmapSide + 1 - top, 0, lines));
}

// The drawable and GC to draw with now, the drawable still of the
// prepared depth; false after a flo error.
bool ExportTargets(FloDef* flo, PEDef* ped, Drawable** ppDraw, GC** ppGC) {
    auto* pvt = static_cast<EDrawDef*>(ped->elemPvt);
    if (!DrawableAndGC(flo, ped, ExportDrawID(ped), LoadAt<CARD32>(Raw(ped) + 16), &pvt->drawable,
                       &pvt->gc))
        return false;
    // Lines laid out for another depth would be read past their end.
    if (ped->elemRaw->elemType == xieElemExportDrawable &&
        pvt->drawable->depth != ped->inFlo[0].inFormat[0].depth) {
        ErrGeneric(flo, ped, xieErrNoFloMatch);
        return false;
    }
    *ppDraw = pvt->drawable;
    *ppGC = pvt->gc;
    return true;
}

// The first line of the next strip of the input, the current one consumed.
CARD8* NextStrip(FloDef* flo, PETex* pet, Band* in) {
    // The unit must move on before BandHolds is asked, so that the question concerns the next
    // strip and not the one just drawn.
    in->curUnit = in->stripEnd;
    in->curData = nullptr;
    return BandHolds(in) ? flo->stripVec->get_data(flo, pet, in, 1, TRUE) : nullptr;
}

Bool CreateEDraw(FloDef* flo, PEDef* ped) {
    return MakePETex(flo, ped, sizeof(EDrawPvt), FALSE, FALSE);
}

// Chooses whole strips or single lines for the export, the reverse of the import's choice.
// lineBuffer has to be null or a live buffer on entry, because an earlier one is released before
// the new one is made.
Bool InitializeEDraw(FloDef* flo, PEDef* ped) {
    EDrawPvt* pvt = EPvt(ped->peTex);
    pvt->adjust = nullptr;
    pvt->lineBuffer = static_cast<CARD8*>(XieFree(pvt->lineBuffer));
    const FormatRec& in = ped->inFlo[0].inFormat[0];
    const FormatRec& out = ped->outFormat[0];
    bool same = in.stride == out.stride && in.pitch == out.pitch;
    if (!same && in.stride != out.stride) {
        if (in.stride == 32 && out.stride == 24)
            pvt->adjust = adjustStride32to24;
        else if (in.stride == 8 && out.stride == 4)
            pvt->adjust = adjustStride8to4;
        // The pitch counts bits, so it is divided by 8, and the extra byte covers a remainder: 404
        // bits give 50 bytes and one more for the last four bits.
        pvt->lineBuffer = static_cast<CARD8*>(XieMalloc(std::size_t{out.pitch / 8} + 1));
        if (!pvt->lineBuffer) {
            ErrGeneric(flo, ped, xieErrNoFloAlloc);
            return FALSE;
        }
    }
    // Without a conversion a screen line longer than the canonical one
    // would be read past its end.
    if (!same && !pvt->adjust && out.pitch > in.pitch) {
        ErrGeneric(flo, ped, xieErrNoFloMatch);
        return FALSE;
    }
    ped->ddVec = same ? &EDrawVec : &EDrawAlignVec;
    return InitReceptors(flo, ped, 0, 1);
}

// What every export activation shares: nothing held returns at once;
// otherwise the drawable and GC are looked up, begin(drawable, GC) readies
// the drawing and draw(drawable, GC, first line, y, rows, left pad) takes
// the rows of each strip that can land in a drawable; the input is then
// released.
template <typename Begin, typename Draw>
int DrawStrips(FloDef* flo, PEDef* ped, PETex* pet, Begin begin, Draw draw) {
    Band* in = &pet->receptor[0].band[0];
    CARD8* src = SrcLine(flo, pet, in);
    if (src) {
        Drawable* pDraw;
        GC* pGC;
        // The targets are looked up once for all the strips of this activation, and only when
        // there is input, so an idle activation raises no error about them.
        if (!ExportTargets(flo, ped, &pDraw, &pGC) || !begin(pDraw, pGC)) return 0;
        for (; src; src = NextStrip(flo, pet, in)) {
            int y, rows = Rows(ped, in->curUnit, in->stripEnd - in->curUnit, &y);
            // Lines below the drawable never show: the rest is not asked for.
            if (y >= pDraw->height) {
                flo->stripVec->disable_src(flo, pet, in, TRUE);
                return 1;
            }
            // A strip may start its data some bits into the first byte; the offset is passed on as
            // PutImage's left pad.
            int left = in->curStrip ? static_cast<int>(in->curStrip->bitOffset) : 0;
            if (rows) draw(pDraw, pGC, src, y, rows, left);
        }
    }
    flo->stripVec->free_data(flo, pet, in);
    return 1;
}

// The begin step of the exports that need nothing prepared.
bool Ready(Drawable*, GC*) {
    return true;
}

int Width(const PEDef* ped) {
    return static_cast<int>(ped->outFormat[0].width);
}

int ActivateEDrawStrip(FloDef* flo, PEDef* ped, PETex* pet) {
    return DrawStrips(flo, ped, pet, Ready,
                      [&](Drawable* pDraw, GC* pGC, CARD8* src, int y, int rows, int left) {
                          pGC->ops->PutImage(pDraw, pGC, pDraw->depth, DestX(ped), y, Width(ped),
                                             rows, left, ZPixmap, reinterpret_cast<char*>(src));
                      });
}

// A line at a time, through the conversion when there is one: in the input
// line itself when nobody else sees it.
int ActivateEDrawAlign(FloDef* flo, PEDef* ped, PETex* pet) {
    EDrawPvt* pvt = EPvt(pet);
    Band* in = &pet->receptor[0].band[0];
    return DrawStrips(
        flo, ped, pet, Ready, [&](Drawable* pDraw, GC* pGC, CARD8* src, int y, int rows, int) {
            bool own = in->curStrip && flo->stripVec->alter_src(flo, pet, in->curStrip);
            for (int i = 0; i < rows; i++, src += in->unitBytes) {
                CARD8* line = src;
                if (pvt->adjust) {
                    // Converting in place works because both export conversions shrink the pixels
                    // and run forwards.
                    line = own ? src : pvt->lineBuffer;
                    pvt->adjust(line, src, ped->outFormat[0].width);
                }
                // One row is put at a time because the screen's pitch differs from the input's:
                // src advances by the input's line size, while PutImage reads a line in the
                // screen's layout.
                pGC->ops->PutImage(pDraw, pGC, pDraw->depth, DestX(ped), y + i, Width(ped), 1, 0,
                                   ZPixmap, reinterpret_cast<char*>(line));
            }
        });
}

Bool ResetEDraw(FloDef*, PEDef* ped) {
    if (!ped->peTex) return TRUE;
    EDrawPvt* pvt = EPvt(ped->peTex);
    pvt->lineBuffer = static_cast<CARD8*>(XieFree(pvt->lineBuffer));
    pvt->adjust = nullptr;
    ResetReceptors(ped);
    return TRUE;
}

Bool CreateEDrawP(FloDef* flo, PEDef* ped) {
    return MakePETex(flo, ped, sizeof(pointer), FALSE, FALSE);
}

Bool InitializeEDrawP(FloDef* flo, PEDef* ped) {
    Drawable* pDraw;
    GC* pGC;
    if (!ExportTargets(flo, ped, &pDraw, &pGC)) return FALSE;
    // A stippled fill style asks for the set bits alone to be drawn, leaving the other pixels as
    // they are; any other style draws both values. The GC has to be looked up already here, since
    // its fill style decides the vector.
    ped->ddVec = pGC->fillStyle == FillStippled ? &EDrawPTransVec : &EDrawPVec;
    return InitReceptors(flo, ped, 0, 1);
}

int ActivateEDrawP(FloDef* flo, PEDef* ped, PETex* pet) {
    return DrawStrips(
        flo, ped, pet, Ready, [&](Drawable* pDraw, GC* pGC, CARD8* src, int y, int rows, int left) {
            // The bits themselves into a bitmap; anything else
            // gets them as the GC's foreground and background.
            bool bits = pDraw->type == DrawablePixmap && pDraw->depth == 1;
            // XYBitmap takes depth 1 for a drawable of any depth, while XYPixmap requires the
            // drawable's own depth, here also 1.
            pGC->ops->PutImage(pDraw, pGC, 1, DestX(ped), y, Width(ped), rows, left,
                               bits ? XYPixmap : XYBitmap, reinterpret_cast<char*>(src));
        });
}

// The client GC's fill style, set solid for the push and put back (and
// validated) on every exit.
struct SolidFill {
    GC* gc;
    Drawable* drawable;
    CARD32 saved;
    // saved is read before ChangeGC overwrites the style. Nothing is validated here, so drawing
    // after it must validate the GC first.
    SolidFill(GC* g, Drawable* d) : gc(g), drawable(d), saved(g->fillStyle) {
        CARD32 solid = FillSolid;
        ChangeGC(gc, GCFillStyle, &solid);
    }
    ~SolidFill() {
        ChangeGC(gc, GCFillStyle, &saved);
        ValidateGC(drawable, gc);
    }
    SolidFill(const SolidFill&) = delete;
    SolidFill& operator=(const SolidFill&) = delete;
};

// Draws only the set bits: each block of lines is put into a scratch bitmap, which PushPixels then
// uses as a mask for the client's GC. Under its own stippled style the GC would apply the stipple
// as well, so it is made solid for the time being. The scratch objects are made in begin, and so
// only when there is input.
int ActivateEDrawPTrans(FloDef* flo, PEDef* ped, PETex* pet) {
    // Both outlive the drawing: the fill style is put back first.
    std::optional<Scratch> scratch;
    std::optional<SolidFill> solid;
    auto begin = [&](Drawable* pDraw, GC* pGC) {
        scratch.emplace(pDraw->pScreen, ped->outFormat[0].width, kPushLines, 1);
        if (!scratch->Ready()) {
            ErrGeneric(flo, ped, xieErrNoFloAlloc);
            return false;
        }
        // ChangeGC takes its values in the order of the mask bits, foreground before background,
        // so set bits are 1 and clear bits 0.
        CARD32 colours[2] = {1, 0};
        ChangeGC(scratch->gc, GCForeground | GCBackground, colours);
        solid.emplace(pGC, pDraw);
        return true;
    };
    CARD32 unitBytes = pet->receptor[0].band[0].unitBytes;
    return DrawStrips(
        flo, ped, pet, begin, [&](Drawable* pDraw, GC* pGC, CARD8* src, int y, int rows, int left) {
            Drawable* bitmap = &scratch->pixmap->drawable;
            GC* bitGC = scratch->gc;
            // PushPixels does not move its coordinates by the drawable's origin. A GC with
            // miTranslate set expects them relative to the screen, so the origin is added here.
            int ox = pGC->miTranslate ? pDraw->x : 0, oy = pGC->miTranslate ? pDraw->y : 0;
            for (int done = 0; done < rows;) {
                // The bitmap is kPushLines high, so a taller strip goes in pieces: 150 rows are
                // pushed as 64, 64 and 22, each one overwriting the last.
                int block = std::min(static_cast<int>(kPushLines), rows - done);
                if (GCNeedsValidation(bitGC, bitmap)) ValidateGC(bitmap, bitGC);
                bitGC->ops->PutImage(bitmap, bitGC, 1, 0, 0, Width(ped), block, left, XYPixmap,
                                     reinterpret_cast<char*>(src));
                if (GCNeedsValidation(pGC, pDraw)) ValidateGC(pDraw, pGC);
                pGC->ops->PushPixels(pGC, scratch->pixmap, pDraw, Width(ped), block,
                                     DestX(ped) + ox, y + done + oy);
                // The product is made in std::size_t, so large lines do not overflow 32 bits.
                src += std::size_t{static_cast<CARD32>(block)} * unitBytes;
                done += block;
            }
        });
}

Bool ResetEDrawP(FloDef*, PEDef* ped) {
    if (!ped->peTex) return TRUE;
    auto* held = static_cast<pointer*>(ped->peTex->private_);
    *held = XieFree(*held);
    ResetReceptors(ped);
    return TRUE;
}

} // namespace

// The slots are create, initialize, activate, flush, reset and destroy. The import vectors differ
// only in how they activate, which lets InitializeIDraw swap one for another on a live engine.
const EngineVector miDrawVec = {CreateIDraw, InitializeIDraw, ActivateIDrawStrip,
                                NoFlush,     ResetIDraw,      DestroyIDraw};
const EngineVector miDrawAlignVec = {CreateIDraw, InitializeIDraw, ActivateIDrawAlign,
                                     NoFlush,     ResetIDraw,      DestroyIDraw};
const EngineVector miDrawPVec = {CreateIDraw, InitializeIDraw, ActivateIDrawP,
                                 NoFlush,     ResetIDraw,      DestroyIDraw};
const EngineVector EDrawVec = {CreateEDraw, InitializeEDraw, ActivateEDrawStrip,
                               NoFlush,     ResetEDraw,      DestroyEngine};
const EngineVector EDrawAlignVec = {CreateEDraw, InitializeEDraw, ActivateEDrawAlign,
                                    NoFlush,     ResetEDraw,      DestroyEngine};
// The plane exports have a create and reset of their own, as their private data is a single
// pointer and not an EDrawPvt.
const EngineVector EDrawPVec = {CreateEDrawP, InitializeEDrawP, ActivateEDrawP,
                                NoFlush,      ResetEDrawP,      DestroyEngine};
const EngineVector EDrawPTransVec = {CreateEDrawP, InitializeEDrawP, ActivateEDrawPTrans,
                                     NoFlush,      ResetEDrawP,      DestroyEngine};

// Looks a drawable up for the executing client, through the client's cache of the last one used.
// Null with no error raised means the client is gone; the other failures raise a flo error.
Drawable* ValDrawable(FloDef* flo, PEDef* ped, XID id) {
    Client* client = LiveClient(flo->execClient);
    if (!client) return nullptr;
    if (client->lastDrawable && id == client->lastDrawableID) return client->lastDrawable;
    Drawable* pDraw = DrawableOf(LookupIDByClass(id, RC_DRAWABLE));
    if (!pDraw) {
        client->errorValue = id;
        ErrResource(flo, ped, xieErrNoFloDrawable, id);
        return nullptr;
    }
    if (pDraw->type == UndrawableWindow) {
        ErrGeneric(flo, ped, xieErrNoFloMatch);
        return nullptr;
    }
    // The cached GC was checked against the drawable that leaves the
    // cache; paired with this one it would skip the checks.
    client->lastDrawable = pDraw;
    client->lastDrawableID = id;
    client->lastGC = nullptr;
    client->lastGCID = 0;
    return pDraw;
}

// Looks up a drawable and GC that can be used together. The checks are skipped only when both come
// from the client's cache, since a pair is entered there after passing them; one hit alone proves
// nothing about the combination. Unlike ValDrawable, it raises an error when the client is gone.
// The outputs are set only on success.
int DrawableAndGC(FloDef* flo, PEDef* ped, XID drawID, XID gcID, Drawable** ppDraw, GC** ppGC) {
    Client* client = LiveClient(flo->execClient);
    if (!client) {
        ErrGeneric(flo, ped, xieErrNoFloAccess);
        return 0;
    }
    bool drawHit = client->lastDrawable && drawID == client->lastDrawableID;
    bool gcHit = client->lastGC && gcID == client->lastGCID;
    Drawable* pDraw =
        drawHit ? client->lastDrawable : DrawableOf(LookupIDByClass(drawID, RC_DRAWABLE));
    GC* pGC = gcHit ? client->lastGC : static_cast<GC*>(LookupIDByType(gcID, RT_GC));
    if (!drawHit || !gcHit) {
        if (!pDraw) {
            client->errorValue = drawID;
            ErrResource(flo, ped, xieErrNoFloDrawable, drawID);
            return 0;
        }
        if (!pGC) {
            client->errorValue = gcID;
            ErrResource(flo, ped, xieErrNoFloGC, gcID);
            return 0;
        }
        // A GC can draw only on drawables of its own depth and screen, and an input-only window
        // cannot be drawn on at all.
        if (pDraw->type == UndrawableWindow || pGC->depth != pDraw->depth ||
            pGC->pScreen != pDraw->pScreen) {
            ErrGeneric(flo, ped, xieErrNoFloMatch);
            return 0;
        }
        client->lastDrawable = pDraw;
        client->lastDrawableID = drawID;
        client->lastGC = pGC;
        client->lastGCID = gcID;
    }
    // This runs for a cached pair too, as the GC or the drawable's clipping may have changed since
    // the last use.
    if (GCNeedsValidation(pGC, pDraw)) ValidateGC(pDraw, pGC);
    *ppDraw = pDraw;
    *ppGC = pGC;
    return 1;
}
