// Turns the driver's primitives into the layer's choices: capability
// messages, the two options that switch features off, the layer routines
// and GC operations with their restriction flags, the pixmap cache and the
// accelerated window procedures.  Every routine is written only into an
// empty entry, so a driver can pre-empt any choice.
#include "hw/corvane/kaa/cvnInit.h"

#include <cstdarg>
#include <cstdio>

#include "core/dispatch/dispatch.h"
#include "core/screen/screen.h"
#include "hw/corvane/kaa/cvnAccel.h"
#include "hw/corvane/kaa/cvnAccelOps.h"
#include "hw/corvane/kaa/cvnBitmap.h"
#include "hw/corvane/kaa/cvnCache.h"
#include "hw/corvane/kaa/cvnLine.h"
#include "hw/corvane/kaa/cvnText.h"
#include "hw/corvane/kaa/cvnTransfer.h"
#include "hw/corvane/records/cvnRecords.h"
#include "os/os.h"
#include "render/miwindow.h"

namespace {

// The capability lines, printed under the banner.
class MessageBuffer {
  public:
    // Appends one formatted line. The text stays NUL-terminated at any length, since vsnprintf
    // gets only the room left and ends what it writes; a line that does not fit is cut, and later
    // ones are dropped.
    void Append(const char* format, ...) XC_PRINTF(2, 3) {
        if (used_ >= sizeof(text_) - 1) return;
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(text_ + used_, sizeof(text_) - used_, format, args);
        va_end(args);
        // vsnprintf returns the length the whole line would have had, so the sum is held to 3199,
        // the last index of text_. Without that limit a cut line would push used_ past the array
        // and the next size calculation would wrap round. A negative result leaves used_ alone,
        // and the next line overwrites the failed one.
        if (n > 0) used_ = std::min(sizeof(text_) - 1, used_ + static_cast<size_t>(n));
    }
    const char* text() const { return text_; }

  private:
    char text_[3200] = {};
    size_t used_ = 0;
};

// Both parameters deduce the same P, so a routine whose signature differs from the entry's fails
// to compile instead of being cast.
template <class P> void SetIfEmpty(P& entry, P value) {
    if (!entry) entry = value;
}

// A bitmap write an accelerated writer cannot take goes to the software
// writer.  Without one (24 bits per pixel) the accelerated writer is chosen
// only when it takes every write: a transparency-only engine gives back
// opaque writes under other raster ops, the window writer needs its window,
// and the scratch writer needs room for the widest line the screen holds.
bool CPUWriterTakesAll(const AccelInfoRec& a) {
    return a.WriteBitmapFallBack ||
           (a.CPUToScreenColorExpandBase && !(a.ColorExpandFlags & CE_TRANSPARENT_ONLY));
}

bool ScratchWriterTakesAll(const AccelInfoRec& a) {
    if (a.WriteBitmapFallBack) return true;
    const bool triple = (a.ColorExpandFlags & CE_TRIPLE_BITS_24BPP) != 0;
    // Bits in the widest line, then rounded up to whole 32-bit words. A width of 1024 gives 1031
    // bits, 33 words and 132 bytes; with tripled bits it gives 3093 bits, 97 words and 388 bytes.
    // The scratch buffer has to hold that many.
    const long widest = (static_cast<long>(a.FramebufferWidth) + 7) * (triple ? 3 : 1);
    return !(a.ColorExpandFlags & CE_TRANSPARENT_ONLY) && a.FramebufferWidth > 0 &&
           kaa::ScratchFits((widest + 31) / 32 * 4);
}

// Installs the routines that feed bitmaps through the CPU window. FirstGeneration must have
// settled the window's base, end and CE_FIXED_BASE first, because the flags are read once here and
// copied into the GC entries as their restrictions.
void ColorExpandCPU(AccelInfoRec& a, GCInfoRec& g, const char* name, bool solid) {
    const bool verbose = cvnVerbose != 0;
    const unsigned ce = a.ColorExpandFlags;
    if (verbose) cvnInfoF("%s %s: KAA: CPU to screen color expansion (", "(--)", name);
    // Opaque output needs both foreground and background, so a transparent-only engine qualifies
    // only when solid fills exist as well. The same test guards image text below.
    if ((!(ce & CE_TRANSPARENT_ONLY) || solid) && (ce & CE_SCANLINE_PAD_DWORD)) {
        if (!a.WriteBitmap && CPUWriterTakesAll(a)) {
            a.WriteBitmap = cvnWriteBitmapCPUToScreenColorExpand;
            if (verbose) ErrorF("bitmap, ");
        }
        // A stipple may start at any bit of its pattern, so the engine must be able to skip
        // leading bits at every x position, not just at some.
        if (!a.FillRectOpaqueStippled && (ce & CE_LEFT_EDGE_SKIP) &&
            (ce & CE_LEFT_EDGE_SKIP_ANY_X) && !(ce & CE_TRIPLE_BITS_24BPP)) {
            a.FillRectOpaqueStippled = cvnFillRectStippledCPUToScreenColorExpand;
            g.PolyFillRectOpaqueStippledFlags = ce;
            g.OpaqueStippledExpandFlags = ce;
            if (verbose) ErrorF("stipple, ");
        }
    }
    // Transparent stipples draw the foreground alone, so solid fills are not asked for; an engine
    // that can only expand opaquely is ruled out instead.
    if (!a.FillRectStippled && (ce & CE_LEFT_EDGE_SKIP) && (ce & CE_LEFT_EDGE_SKIP_ANY_X) &&
        (ce & CE_SCANLINE_PAD_DWORD) && !(ce & (CE_TRIPLE_BITS_24BPP | RESTRICT_OPAQUE_ONLY))) {
        a.FillRectStippled = cvnFillRectStippledCPUToScreenColorExpand;
        g.PolyFillRectStippledFlags = ce;
        g.StippledExpandFlags = ce;
    }
    // Proportional text needs lines padded to 32 bits, a window address that may advance, and
    // untripled bits. A window found too small for one line has CE_FIXED_BASE set by the caller
    // and so loses this form.
    const bool proportional =
        (ce & CE_SCANLINE_PAD_DWORD) && !(ce & (CE_FIXED_BASE | CE_TRIPLE_BITS_24BPP));
    // Looks at the layer entry and the GC entry alike: a driver that fills either one keeps its
    // own fixed-width text, and the proportional routine nested below is then not installed
    // either.
    if (!a.ImageTextTE && !g.ImageGlyphBltTE && (!(ce & CE_TRANSPARENT_ONLY) || solid) &&
        !(a.AccelFlags & ACCEL_NO_TEXT)) {
        a.ImageTextTE = cvnImageTextTECPUToScreenColorExpand;
        g.ImageGlyphBltTEFlags = ce;
        if (verbose) ErrorF("TE");
        // Proportional image text asks for solid fills even on an engine that can expand opaquely,
        // unlike the fixed-width form above.
        if (proportional && solid && !a.ImageTextNonTE) {
            a.ImageTextNonTE = cvnImageTextNonTECPUToScreenColorExpand;
            g.ImageGlyphBltNonTEFlags = ce;
            if (verbose) ErrorF("/NonTE");
        }
        if (verbose) ErrorF(" imagetext");
    }
    if (!a.PolyTextTE && !g.PolyGlyphBltTE && !(ce & RESTRICT_OPAQUE_ONLY) &&
        !(a.AccelFlags & ACCEL_NO_TEXT)) {
        if (verbose) ErrorF(", TE");
        a.PolyTextTE = cvnPolyTextTECPUToScreenColorExpand;
        g.PolyGlyphBltTEFlags = ce;
        if (proportional && !a.PolyTextNonTE) {
            a.PolyTextNonTE = cvnPolyTextNonTECPUToScreenColorExpand;
            g.PolyGlyphBltNonTEFlags = ce;
            if (verbose) ErrorF("/NonTE");
        }
        if (verbose) ErrorF(" polytext");
    }
    if (verbose) ErrorF(")\n");
}

// Installs the routines that build each line in the scratch buffer and have the engine expand it
// from there. It runs only when the CPU window path was not taken, and the caller has checked that
// a scratch address is given or can be derived.
void ColorExpandScanline(AccelInfoRec& a, GCInfoRec& g, const char* name, bool solid) {
    const bool verbose = cvnVerbose != 0;
    const unsigned ce = a.ColorExpandFlags;
    if (verbose) cvnInfoF("%s %s: KAA: Indirect CPU to screen color expansion (", "(--)", name);
    // Only the offset is required of a driver; the processor's address of the buffer then follows
    // from the frame buffer's base.
    if (!a.ScratchBufferAddress) a.ScratchBufferAddress = a.FramebufferBase + a.ScratchBufferOffset;
    if ((ce & CE_SCANLINE_ANY_WIDTH) && (!(ce & CE_TRANSPARENT_ONLY) || solid)) {
        if (ScratchWriterTakesAll(a)) {
            a.WriteBitmap = cvnWriteBitmapScreenToScreenColorExpand;
            if (verbose) ErrorF("bitmap, ");
        }
        if (!(ce & CE_TRIPLE_BITS_24BPP)) {
            a.FillRectOpaqueStippled = cvnFillRectStippledScreenToScreenColorExpand;
            g.PolyFillRectOpaqueStippledFlags = ce;
            if (verbose) ErrorF("stipple, ");
        }
    }
    // Stands outside the block above because transparent stipples need no solid fills, even on a
    // transparent-only engine.
    if ((ce & CE_SCANLINE_ANY_WIDTH) && !(ce & (CE_TRIPLE_BITS_24BPP | RESTRICT_OPAQUE_ONLY))) {
        a.FillRectStippled = cvnFillRectStippledScreenToScreenColorExpand;
        g.PolyFillRectStippledFlags = ce;
    }
    if (!a.ImageTextTE && !g.ImageGlyphBltTE && (!(ce & CE_TRANSPARENT_ONLY) || solid) &&
        !(a.AccelFlags & ACCEL_NO_TEXT)) {
        a.ImageTextTE = cvnImageTextTEScreenToScreenColorExpand;
        a.ImageTextNonTE = cvnImageTextNonTEScreenToScreenColorExpand;
        g.ImageGlyphBltTEFlags = g.ImageGlyphBltNonTEFlags = ce;
        if (verbose) ErrorF("imagetext");
    }
    if (!a.PolyTextTE && !g.PolyGlyphBltTE && !(ce & RESTRICT_OPAQUE_ONLY) &&
        !(a.AccelFlags & ACCEL_NO_TEXT)) {
        a.PolyTextTE = cvnPolyTextTEScreenToScreenColorExpand;
        a.PolyTextNonTE = cvnPolyTextNonTEScreenToScreenColorExpand;
        g.PolyGlyphBltTEFlags = g.PolyGlyphBltNonTEFlags = ce;
        if (verbose) ErrorF(", polytext");
    }
    if (verbose) ErrorF(")\n");
}

// Picks between line routines that use the engine on clipped lines and those that give it only
// unclipped ones. It comes last in the set-up since it merges the solid fill flags into the line
// flags.
void ChooseLines(AccelInfoRec& a, GCInfoRec& g, const char* name, bool solid) {
    // A dashed Bresenham line can be cut to a box in two ways: by the engine's clip rectangle, or
    // by starting part way along with adjusted error terms, which needs error registers of known
    // width. Two-point lines have no error terms and depend on the rectangle.
    const bool clipOrTerms = (a.AccelFlags & ACCEL_HW_CLIP) || a.ErrorTermBits != 0;
    const bool hwClip = (a.AccelFlags & ACCEL_HW_CLIP) != 0;
    // True when the driver does not claim ACCEL_TWO_POINT_NO_LAST, that is, when its two-point
    // lines cannot leave out the last point.
    const bool noLastAsked = !(a.AccelFlags & ACCEL_TWO_POINT_NO_LAST);
    // Two-point lines clipped only by the engine cannot leave out a
    // polyline's joints under CapNotLast: such an engine gets the unclipped
    // form.
    if (cvnClippingLinesUsable()) {
        SetIfEmpty(g.PolyLineSolid, cvnPolyLine);
        SetIfEmpty(g.PolySegmentSolid, cvnPolySegment);
        // The line routines prepare the engine through SetupForFillRectSolid, so whatever raster
        // op or plane mask limits apply to solid fills apply to lines too. The flags are merged
        // with OR to keep limits the driver set for lines itself.
        g.PolyLineSolidFlags |= g.PolyFillRectSolidFlags;
        g.PolySegmentSolidFlags |= g.PolyFillRectSolidFlags;
        // The line code tests this flag, not just the primitive, before it draws sloped two-point
        // lines. The unclipped branch below leaves the flag as the driver set it.
        if (a.SubsequentTwoPointLine) a.AccelFlags |= ACCEL_TWO_POINT_LINES;
        if (!a.SubsequentBresenhamLine && noLastAsked)
            g.PolySegmentSolidFlags |= RESTRICT_NO_CAP_NOT_LAST;
        cvnInfoF("%s %s: KAA: General lines and segments\n", "(--)", name);
    } else if (solid) {
        // Solid fills are enough here: rows and columns can be drawn as rectangles, while sloped
        // pieces that the engine cannot take go to the software Bresenham routine.
        SetIfEmpty(g.PolyLineSolid, cvnPolyLine2);
        SetIfEmpty(g.PolySegmentSolid, cvnPolySegment2);
        g.PolyLineSolidFlags |= g.PolyFillRectSolidFlags;
        g.PolySegmentSolidFlags |= g.PolyFillRectSolidFlags;
        if (a.SubsequentTwoPointLine)
            cvnInfoF("%s %s: KAA: Non-clipped general lines and segments\n", "(--)", name);
        else
            cvnInfoF("%s %s: KAA: Horizontal and vertical lines and segments\n", "(--)", name);
    }
    // Dashes need a way to clip, a set-up routine and a pattern buffer of non-zero length. If one
    // is missing the dashed entries stay as the driver left them.
    if (((a.SubsequentDashedBresenhamLine && clipOrTerms) ||
         (a.SubsequentDashedTwoPointLine && hwClip)) &&
        a.SetupForDashedLine && a.DashPatternBuffer && a.DashPatternMaxLength > 0) {
        SetIfEmpty(g.PolyLineDashed, cvnPolyDashedLine);
        SetIfEmpty(g.PolySegmentDashed, cvnPolyDashedSegment);
        // With only two-point dashes and no way to omit the last point, segments under CapNotLast
        // would get one pixel too many, so the routine is marked as unfit for them.
        if (!a.SubsequentDashedBresenhamLine && noLastAsked)
            g.PolySegmentDashedFlags |= RESTRICT_NO_CAP_NOT_LAST;
        cvnInfoF("%s %s: KAA: Dashed lines and segments\n", "(--)", name);
    }
}

// Makes the choices in an order that matters: options first, then primitives, then layer routines,
// then the GC routines built on them, with the cache, spans and lines last because they read or
// replace earlier entries.
void FirstGeneration(AccelInfoRec& a, GCInfoRec& g) {
    const ScreenDriverRec* driver = a.ScreenDriver;
    // A missing driver record or name becomes an empty string, as a null pointer must not reach
    // %s. Without a record both options count as not set.
    const char* name = driver && driver->name ? driver->name : "";
    const bool noColorExp = driver && OFLG_ISSET(OPTION_KAA_NO_COLOR_EXP, &driver->options);
    const bool verbose = cvnVerbose != 0;
    MessageBuffer buffer;

    // 1. The configuration can switch the cache off.
    if ((a.AccelFlags & ACCEL_PIXMAP_CACHE) && driver &&
        OFLG_ISSET(OPTION_NO_PIXMAP_CACHE, &driver->options)) {
        // Cleared before step 9 tests it. The message is kept even when not verbose, but it is
        // printed only along with the banner.
        a.AccelFlags &= ~ACCEL_PIXMAP_CACHE;
        buffer.Append("%s %s: Pixmap cache disabled\n", "(**)", name);
    }

    // 2. What the driver offers.
    const bool solid = a.SetupForFillRectSolid && a.SubsequentFillRectSolid;
    // A primitive counts as offered only when both its set-up and its subsequent entry are filled.
    const bool copy = a.SetupForScreenToScreenCopy && a.SubsequentScreenToScreenCopy;
    const bool cpuExpand =
        a.SetupForCPUToScreenColorExpand && a.SubsequentCPUToScreenColorExpand && !noColorExp;
    const bool screenExpand =
        a.SetupForScreenToScreenColorExpand && a.SubsequentScreenToScreenColorExpand && !noColorExp;
    const bool scanlineExpand = a.SetupForScanlineScreenToScreenColorExpand &&
                                a.SubsequentScanlineScreenToScreenColorExpand;
    if (verbose) {
        if (solid) buffer.Append("%s %s: KAA: Solid filled rectangles\n", "(--)", name);
        if (copy) buffer.Append("%s %s: KAA: Screen-to-screen copy\n", "(--)", name);
        if (a.SetupFor8x8PatternFill && a.Subsequent8x8PatternFill) {
            // Judges the pattern fill for the message only; no flag is changed. A pattern 64
            // pixels wide needs a screen width divisible by 64: 1024 passes, 800 leaves 32 and is
            // reported as not usable.
            const bool unusable =
                ((a.AccelFlags & ACCEL_PATTERN_ALIGN_64) &&
                 !(a.AccelFlags & ACCEL_PATTERN_OFFSETS)) ||
                ((a.AccelFlags & ACCEL_PATTERN_WIDTH_64) && a.FramebufferWidth % 64 != 0);
            buffer.Append("%s %s: KAA: 8x8 pattern fill%s\n", "(--)", name,
                          unusable ? " (not usable)" : "");
        }
        if (a.SetupFor8x8PatternColorExpand && a.Subsequent8x8PatternColorExpand)
            buffer.Append("%s %s: KAA: 8x8 color expand pattern fill\n", "(--)", name);
    }

    // 3. The banner.
    if (solid || copy || cpuExpand || screenExpand || scanlineExpand || a.SubsequentTwoPointLine ||
        a.SubsequentBresenhamLine || a.Subsequent8x8PatternFill ||
        a.Subsequent8x8PatternColorExpand)
        ErrorF("%s %s: Using KAA (Corvane Acceleration Architecture)\n%s", "(--)", name,
               buffer.text());

    // 4. Solid fills.
    if (solid) SetIfEmpty(a.FillRectSolid, cvnSimpleFillRectSolid);
    // Tests the layer entry rather than the primitives, so a driver that supplies its own
    // FillRectSolid still gets the GC routine. The routines below are tied to the primitives; the
    // rectangle outline, for one, calls them directly.
    if (a.FillRectSolid) SetIfEmpty(g.PolyFillRectSolid, cvnPolyFillRect);
    if (solid) {
        const unsigned flags = g.PolyFillRectSolidFlags;
        if (!g.FillSpansSolid) {
            g.FillSpansSolid = cvnFillSpansAsRects;
            g.FillSpansSolidFlags = flags;
        }
        if (!g.PolyFillArcSolid) {
            g.PolyFillArcSolid = cvnPolyFillArcSolid;
            g.PolyFillArcSolidFlags = flags;
        }
        if (!g.FillPolygonSolid) {
            // This polygon routine is offered only for a single clip rectangle, hence the
            // restriction added to the fill flags.
            g.FillPolygonSolid = cvnFillPolygonSolid1Rect;
            g.FillPolygonSolidFlags = flags | RESTRICT_SINGLE_CLIP_RECT;
        }
        if (!g.PolyRectangleSolid) {
            g.PolyRectangleSolid = cvnPolyRectangleSolidZeroWidth;
            g.PolyRectangleSolidFlags = flags;
        }
    }

    // 5. Copies.
    if (copy) SetIfEmpty(a.ScreenToScreenBitBlt, cvnScreenToScreenBitBlt);
    // Holds for a blit routine supplied by the driver as well as for the one just installed.
    if (a.ScreenToScreenBitBlt) SetIfEmpty(g.CopyArea, cvnCopyArea);

    // 6. Colour expansion by the CPU through the window, else 7. through
    // the scratch buffer.
    bool cpuPath = false;
    if (cpuExpand) {
        const bool triple = (a.ColorExpandFlags & CE_TRIPLE_BITS_24BPP) != 0;
        // Bytes in the widest one-bit line, padded to 32 bits. A width of 1000 rounds up to 1024
        // bits, which is 128 bytes, or 384 with tripled bits.
        const int line = ((a.FramebufferWidth + 31) & ~31) / 8 * (triple ? 3 : 1);
        if (!a.CPUToScreenColorExpandBase) a.CPUToScreenColorExpandBase = a.FramebufferBase;
        // A range of zero is taken as a 64K window. The end is the last address at which a whole
        // line still fits: with 128-byte lines it is the base plus 65408.
        if (a.CPUToScreenColorExpandRange == 0) {
            a.CPUToScreenColorExpandRange = 65536;
            a.CPUToScreenColorExpandEnd = a.CPUToScreenColorExpandBase + 65536 - line;
        } else if (a.CPUToScreenColorExpandRange >= line) {
            a.CPUToScreenColorExpandEnd =
                a.CPUToScreenColorExpandBase + a.CPUToScreenColorExpandRange - line;
        } else {
            // The window cannot hold even one line, so the address must not advance; the end is
            // not set and the flag tells the routines to keep writing at the base.
            a.ColorExpandFlags |= CE_FIXED_BASE;
        }
        // Tripled bits without 32-bit padding cannot use the window, and such an engine falls
        // through to the scratch buffer if it has one.
        cpuPath = !(triple && !(a.ColorExpandFlags & CE_SCANLINE_PAD_DWORD));
        if (cpuPath) ColorExpandCPU(a, g, name, solid);
    }
    // An offset of zero means no scratch buffer, even if an address was given.
    if (!cpuPath && scanlineExpand && a.ScratchBufferOffset != 0 &&
        (a.FramebufferBase || a.ScratchBufferAddress))
        ColorExpandScanline(a, g, name, solid);

    // 8. GC routines over the layer routines.
    if (a.FillRectTiled) g.PolyFillRectTiled = cvnPolyFillRect;
    // Follows steps 6 and 7 because it looks at the layer routines they may have installed. The
    // fill styles share one GC routine, cvnPolyFillRect.
    if (a.FillRectStippled) g.PolyFillRectStippled = cvnPolyFillRect;
    if (a.FillRectOpaqueStippled) g.PolyFillRectOpaqueStippled = cvnPolyFillRect;
    if (a.ImageTextTE) g.ImageGlyphBltTE = cvnImageGlyphBltTE;
    if (a.ImageTextNonTE) g.ImageGlyphBltNonTE = cvnImageGlyphBltNonTE;
    if (a.PolyTextTE) g.PolyGlyphBltTE = cvnPolyGlyphBltTE;
    if (a.PolyTextNonTE) g.PolyGlyphBltNonTE = cvnPolyGlyphBltNonTE;

    // 9. The pixmap cache.
    if ((a.AccelFlags & ACCEL_PIXMAP_CACHE) && copy) {
        // Cached patterns are drawn by screen-to-screen copies, so the cache is set up only with
        // the copy primitive, and the entries below take CopyArea's restrictions in place of the
        // flags from colour expansion.
        cvnInitPixmapCacheSlots();
        if (verbose) cvnInfoF("%s %s: KAA: Caching tiles ", "(--)", name);
        g.PolyFillRectTiled = cvnPolyFillRect;
        g.PolyFillRectTiledFlags = g.CopyAreaFlags;
        g.FillSpansTiled = cvnFillSpansTiled;
        g.FillSpansTiledFlags = g.CopyAreaFlags;
        // A stipple has to be written into the cache as a bitmap first, which takes an accelerated
        // or a software bitmap writer.
        if (a.WriteBitmap || a.WriteBitmapFallBack) {
            g.PolyFillRectOpaqueStippled = cvnPolyFillRect;
            g.PolyFillRectOpaqueStippledFlags = g.CopyAreaFlags;
            // Transparent stipples need copies that can leave background pixels untouched. An
            // opaque-only copy rules them out unless the engine's mono patterns can be
            // transparent; opaque stipples are cached either way.
            if (!(g.CopyAreaFlags & RESTRICT_OPAQUE_ONLY) ||
                (a.AccelFlags & ACCEL_MONO_PATTERN_TRANSPARENT)) {
                g.PolyFillRectStippled = cvnPolyFillRect;
                g.PolyFillRectStippledFlags = g.CopyAreaFlags;
                g.FillSpansStippled = cvnFillSpansStippled;
                g.FillSpansStippledFlags = g.CopyAreaFlags;
                if (verbose) ErrorF("and stipples\n");
            } else if (verbose) {
                ErrorF("and non-transparent stipples\n");
            }
        } else {
            // With no bitmap writer, tiles are still cached but stipples are marked as not to be.
            a.AccelFlags |= ACCEL_NO_STIPPLE_CACHE;
            if (verbose) ErrorF("\n");
        }
    }

    // 10. Stippled spans follow the stippled rectangles.
    if (g.PolyFillRectOpaqueStippled) {
        // Comes after the cache step so that spans inherit the final rectangle flags, whether
        // these came from colour expansion, the cache or the driver.
        g.FillSpansOpaqueStippled = cvnFillSpansStippled;
        g.FillSpansOpaqueStippledFlags = g.PolyFillRectOpaqueStippledFlags;
    }
    if (g.PolyFillRectStippled) {
        g.FillSpansStippled = cvnFillSpansStippled;
        g.FillSpansStippledFlags = g.PolyFillRectStippledFlags;
    }

    // 11. Lines.
    ChooseLines(a, g, name, solid);
}

} // namespace

void cvnInitializeAcceleration(Screen* pScreen) {
    AccelInfoRec& a = cvnAccelInfoRec;
    // The tables filled here are global and outlast a server reset. Running the choices again
    // would find its own earlier results in the entries and take them for the driver's.
    if (serverGeneration == 1) FirstGeneration(a, cvnGCInfoRec);
    // Without both copy primitives the screen keeps the CopyWindow it already had.
    if (a.SetupForScreenToScreenCopy && a.SubsequentScreenToScreenCopy)
        pScreen->CopyWindow = cvnCopyWindow;
    pScreen->PaintWindowBackground = miPaintWindow;
    pScreen->PaintWindowBorder = miPaintWindow;
}
