// The software drawing engine: its primitives, their restriction checks and
// the call log.
#include "unit/hw_kaa/mockaccel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "core/gc/gc.h"
#include "hw/corvane/kaa/cvnExpand.h"
#include "render/mipolyspans.h"

namespace kaatest {

// The live engine. The primitives are static functions called through plain pointers, so this
// pointer is their only way to the engine's state. The constructor sets it and the destructor
// clears it, so a primitive must not be called outside an engine's lifetime.
MockAccel* MockAccel::current_ = nullptr;

namespace {

// A shift by 32 is undefined for a 32-bit value, so the full depth is handled apart. At 8 bits per
// pixel the result is 0xff, at 24 it is 0xffffff.
constexpr unsigned FullMask(int bpp) {
    return bpp >= 32 ? 0xffffffffu : (1u << bpp) - 1;
}

} // namespace

// The functions the constructor plugs into cvnAccelInfoRec. A set-up call logs, checks its
// arguments against the config and latches them in the engine; the calls after it draw with the
// latched state, as often as they like. ADD_FAILURE does not stop a function, so drawing goes on
// after a report unless a return follows.
struct MockPrimitives {
    static MockAccel& M() { return *MockAccel::current(); }

    static void SetupForFillRectSolid(int color, int rop, unsigned planemask) {
        MockAccel& m = M();
        m.Log("SetupForFillRectSolid", {color, rop, static_cast<long>(planemask)});
        const unsigned r = m.config_.fillRestrictions;
        m.CheckRop("SetupForFillRectSolid", r, rop, planemask);
        const auto c = static_cast<CARD32>(color);
        // Only the low three bytes are compared: 0x404040 passes, 0x404041 does not, and the top
        // byte is ignored.
        if ((r & RESTRICT_EQUAL_RGB_BYTES) &&
            ((c & 0xff) != ((c >> 8) & 0xff) || (c & 0xff) != ((c >> 16) & 0xff)))
            ADD_FAILURE() << "fill colour 0x" << std::hex << c << " has unequal RGB bytes";
        // This state serves more than rectangles: solid lines and trapezoids draw with the same
        // colour, raster op and mask, and check the same flag.
        m.fillReady_ = true;
        m.fillColor_ = c;
        m.fillRop_ = rop;
        m.fillMask_ = planemask;
    }

    static void SubsequentFillRectSolid(int x, int y, int w, int h) {
        MockAccel& m = M();
        m.Log("SubsequentFillRectSolid", {x, y, w, h});
        if (!m.fillReady_) ADD_FAILURE() << "fill without its set-up";
        // InMemory also refuses an empty box, so a fill of zero width or height is a test failure
        // and not a silent no-op.
        if (!m.InMemory("fill", x, y, w, h)) return;
        refr::Image& fb = m.memory_;
        // Each pixel is read before it is written, because the raster op and the plane mask both
        // need the old value.
        for (int j = y; j < y + h; j++)
            for (int i = x; i < x + w; i++)
                fb.Put(i, j,
                       refr::Merge(m.fillRop_, m.fillColor_, fb.Get(i, j), m.fillMask_, fb.bpp));
        // Work stays pending only on an engine that declares it needs a sync; Sync clears the flag
        // again.
        m.busy_ = (m.config_.accelFlags & ACCEL_SYNC_NEEDED) != 0;
    }

    // A transparency of -1 means that no source colour is left out. The directions are latched
    // here and decide the order in which the later copies visit pixels.
    static void SetupForScreenToScreenCopy(int xdir, int ydir, int rop, unsigned planemask,
                                           int transparency) {
        MockAccel& m = M();
        m.Log("SetupForScreenToScreenCopy",
              {xdir, ydir, rop, static_cast<long>(planemask), transparency});
        const unsigned f = m.config_.accelFlags, r = m.config_.copyRestrictions;
        if ((xdir != 1 && xdir != -1) || (ydir != 1 && ydir != -1))
            ADD_FAILURE() << "copy directions " << xdir << ", " << ydir;
        if ((f & ACCEL_COPY_LEFT_TO_RIGHT) && xdir != 1)
            ADD_FAILURE() << "right-to-left copy on a left-to-right engine";
        if ((f & ACCEL_COPY_SAME_DIRECTIONS) && xdir != ydir)
            ADD_FAILURE() << "copy directions " << xdir << ", " << ydir << " differ";
        if ((r & RESTRICT_OPAQUE_ONLY) && transparency != -1)
            ADD_FAILURE() << "transparent copy on an opaque-only engine";
        m.CheckRop("SetupForScreenToScreenCopy", r, rop, planemask);
        m.copyReady_ = true;
        // Anything but 1 or -1 was reported above; folding it to a sign still gives the copy loops
        // a usable direction.
        m.xdir_ = xdir < 0 ? -1 : 1;
        m.ydir_ = ydir < 0 ? -1 : 1;
        m.copyRop_ = rop;
        m.copyMask_ = planemask;
        m.transparency_ = transparency;
    }

    // Pixel by pixel in the declared order, so a copy given the wrong
    // directions for its overlap reads pixels it already wrote.
    static void SubsequentScreenToScreenCopy(int x1, int y1, int x2, int y2, int w, int h) {
        MockAccel& m = M();
        m.Log("SubsequentScreenToScreenCopy", {x1, y1, x2, y2, w, h});
        if (!m.copyReady_) ADD_FAILURE() << "copy without its set-up";
        // Both boxes are checked before the first write, so a refused copy leaves memory as it
        // was.
        if (!m.InMemory("copy source", x1, y1, w, h) ||
            !m.InMemory("copy destination", x2, y2, w, h))
            return;
        refr::Image& fb = m.memory_;
        for (int jj = 0; jj < h; jj++) {
            // With h = 3 and a negative direction the rows go 2, 1, 0, which is what a downward
            // copy onto itself needs.
            const int j = m.ydir_ > 0 ? jj : h - 1 - jj;
            for (int ii = 0; ii < w; ii++) {
                // Copying three pixels from x = 0 to x = 1 with GXcopy shows the effect: left to
                // right, pixel 0 lands on pixel 1 before that is read, and its value spreads over
                // all three. Right to left reads 2, 1, 0, each before it is overwritten.
                const int i = m.xdir_ > 0 ? ii : w - 1 - ii;
                const CARD32 s = fb.Get(x1 + i, y1 + j);
                // The key is compared with the source pixel as read, before the raster op, and a
                // match leaves the destination untouched.
                if (m.transparency_ != -1 && s == static_cast<CARD32>(m.transparency_)) continue;
                fb.Put(x2 + i, y2 + j,
                       refr::Merge(m.copyRop_, s, fb.Get(x2 + i, y2 + j), m.copyMask_, fb.bpp));
            }
        }
        m.busy_ = (m.config_.accelFlags & ACCEL_SYNC_NEEDED) != 0;
    }

    // Colour patterns: under pattern offsets the 64 pixels at the set-up's
    // address on one line, entered at the offsets (relative to the screen
    // origin or to the box); with the screen origin alone, the per-box
    // address holding rows of 8 pixels rotated per line; from a cached tile,
    // an 8x8 block read at the screen's phase; otherwise the same rows read
    // from the box's corner.
    static void SetupFor8x8PatternFill(int patx, int paty, int rop, unsigned planemask,
                                       int transparency) {
        // The address given here is used for drawing only under pattern offsets. In the other
        // modes each box brings its own address, though the alignment check below applies to this
        // one in any mode.
        MockAccel& m = M();
        m.Log("SetupFor8x8PatternFill",
              {patx, paty, rop, static_cast<long>(planemask), transparency});
        const unsigned f = m.config_.accelFlags;
        if ((f & ACCEL_PATTERN_WIDTH_64) && m.config_.width % 64)
            ADD_FAILURE() << "pattern fill on a frame not 64 pixels wide";
        if ((f & ACCEL_PATTERN_ALIGN_64) && (static_cast<long>(paty) * m.config_.width + patx) % 64)
            ADD_FAILURE() << "pattern at " << patx << ", " << paty << " not 64-pixel aligned";
        if (transparency != -1 && !(f & ACCEL_PATTERN_TRANSPARENCY))
            ADD_FAILURE() << "transparent pattern on an opaque-pattern engine";
        // Pattern fills are held to the same restrictions as solid fills.
        m.CheckRop("SetupFor8x8PatternFill", m.config_.fillRestrictions, rop, planemask);
        m.patReady_ = true;
        m.patX_ = patx;
        m.patY_ = paty;
        m.patRop_ = rop;
        m.patMask_ = planemask;
        m.patTrans_ = transparency;
    }

    // What patx and paty mean depends on the flags: a phase into the pattern under pattern
    // offsets, otherwise the pattern's own position in memory. The tests below go in order, so
    // pattern offsets win over the screen origin alone, and that wins over the cached tile.
    static void Subsequent8x8PatternFill(int patx, int paty, int x, int y, int w, int h) {
        MockAccel& m = M();
        m.Log("Subsequent8x8PatternFill", {patx, paty, x, y, w, h});
        if (!m.patReady_) ADD_FAILURE() << "pattern fill without its set-up";
        if (!m.InMemory("pattern fill", x, y, w, h)) return;
        const unsigned f = m.config_.accelFlags;
        refr::Image& fb = m.memory_;
        for (int k = 0; k < h; k++)
            for (int i = 0; i < w; i++) {
                const int X = x + i, Y = y + k;
                int sx, sy;
                if (f & ACCEL_PATTERN_OFFSETS) {
                    const bool screen = f & ACCEL_PATTERN_SCREEN_ORIGIN;
                    // With the screen origin, X = 13, patx = 2, Y = 9 and paty = 0 give column 15
                    // & 7 = 7 and row 1, so the pixel read is patX_ + 15. Without it, i and k
                    // count from the box's corner.
                    const int c = ((screen ? X : i) + patx) & 7, r = ((screen ? Y : k) + paty) & 7;
                    sx = m.patX_ + 8 * r + c;
                    sy = m.patY_;
                } else if (f & ACCEL_PATTERN_SCREEN_ORIGIN) {
                    // The row and column come from the screen position: X = 5, Y = 10 reads patx +
                    // 16 + 5. The caller's address must therefore hold the pattern unrotated by
                    // the box's position.
                    sx = patx + 8 * (Y & 7) + (X & 7);
                    sy = paty;
                } else if (f & ACCEL_PATTERN_FROM_CACHED_TILE) {
                    // Here the pattern is a real 8x8 block, so the row moves sy down the frame
                    // instead of moving sx along by 8.
                    sx = patx + (X & 7);
                    sy = paty + (Y & 7);
                } else {
                    sx = patx + 8 * (k & 7) + (i & 7);
                    sy = paty;
                }
                // The source is checked pixel by pixel, since its address depends on the mode. The
                // first bad one ends the fill, giving one report instead of one per pixel; pixels
                // drawn before it stay.
                if (!m.InMemory("pattern", sx, sy, 1, 1)) return;
                const CARD32 s = fb.Get(sx, sy);
                if (m.patTrans_ != -1 && s == static_cast<CARD32>(m.patTrans_)) continue;
                fb.Put(X, Y, refr::Merge(m.patRop_, s, fb.Get(X, Y), m.patMask_, fb.bpp));
            }
        m.busy_ = (f & ACCEL_SYNC_NEEDED) != 0;
    }

    // Monochrome patterns: the 8 bytes themselves under mono pattern bits
    // (the pair's low word rows 0 to 3), else 8 bytes of video memory at a
    // bit address; entered as colour patterns are.
    static void SetupFor8x8PatternColorExpand(int patx, int paty, int bg, int fg, int rop,
                                              unsigned planemask) {
        // A background of -1 means that clear bits leave the destination alone, which the engine
        // must declare it can do.
        MockAccel& m = M();
        m.Log("SetupFor8x8PatternColorExpand",
              {patx, paty, bg, fg, rop, static_cast<long>(planemask)});
        if (bg == -1 && !(m.config_.accelFlags & ACCEL_MONO_PATTERN_TRANSPARENT))
            ADD_FAILURE() << "transparent mono pattern on an opaque-pattern engine";
        m.CheckRop("SetupFor8x8PatternColorExpand", m.config_.fillRestrictions, rop, planemask);
        m.monoReady_ = true;
        // This pair is either the 8 pattern bytes themselves or their address, as MonoByte decides
        // from the flags. It is read only under pattern offsets; otherwise the pair passed with
        // each box is used.
        m.monoX_ = patx;
        m.monoY_ = paty;
        m.monoBg_ = bg;
        m.monoFg_ = fg;
        m.monoRop_ = rop;
        m.monoMask_ = planemask;
    }

    static void Subsequent8x8PatternColorExpand(int patx, int paty, int x, int y, int w, int h) {
        MockAccel& m = M();
        m.Log("Subsequent8x8PatternColorExpand", {patx, paty, x, y, w, h});
        if (!m.monoReady_) ADD_FAILURE() << "mono pattern fill without its set-up";
        if (!m.InMemory("mono pattern fill", x, y, w, h)) return;
        const unsigned f = m.config_.accelFlags;
        const bool offsets = f & ACCEL_PATTERN_OFFSETS, screen = f & ACCEL_PATTERN_SCREEN_ORIGIN;
        // The pattern's 8 bytes and the phase of the box's corner in them.
        const int px = offsets ? m.monoX_ : patx, py = offsets ? m.monoY_ : paty;
        // The pattern is fetched whole before any pixel is drawn, so a box that covers the pattern
        // in memory cannot change it halfway through.
        unsigned char bytes[8];
        for (int r = 0; r < 8; r++)
            bytes[r] = m.MonoByte(px, py, r);
        // With neither flag the phase stays 0 and the pattern starts at the box's corner. With the
        // screen origin alone, a box at x = 13 starts at column 13 & 7 = 5.
        int dx = 0, dy = 0;
        if (offsets) {
            dx = screen ? x + patx : patx;
            dy = screen ? y + paty : paty;
        } else if (screen) {
            dx = x;
            dy = y;
        }
        refr::Image& fb = m.memory_;
        for (int k = 0; k < h; k++)
            for (int i = 0; i < w; i++) {
                const int c = (i + dx) & 7;
                const unsigned b = bytes[(k + dy) & 7];
                // In column 2 the byte 0x20 is set when the high bit comes first (0x20 >> 5 is 1),
                // but clear when the low bit does (0x20 >> 2 is 8, whose low bit is 0).
                const bool set =
                    (f & ACCEL_MONO_PATTERN_MSB_FIRST) ? (b >> (7 - c)) & 1 : (b >> c) & 1;
                m.ExpandPixel(x + i, y + k, set, m.monoBg_, m.monoFg_, m.monoRop_, m.monoMask_);
            }
        (void)fb;
        m.busy_ = (f & ACCEL_SYNC_NEEDED) != 0;
    }

    // Takes the words written through cvnExpandSink. Those inside the expansion window are kept
    // with their byte offset and not drawn yet; FinishExpansion later checks the order of the
    // offsets and decodes the words. A word aimed outside the window is simply stored.
    static void Sink(CARD32* where, CARD32 word) {
        MockAccel& m = M();
        auto* at = reinterpret_cast<unsigned char*>(where);
        unsigned char* w0 = m.window_.data();
        if (!m.window_.empty() && at >= w0 && at < w0 + m.window_.size()) {
            const long off = at - w0;
            // A word must be aligned and fit whole: in a 64-byte window the last valid offset is
            // 60. A refused word is not recorded, so the transfer's word count will not include
            // it.
            if (off % 4 || off + 4 > static_cast<long>(m.window_.size()))
                ADD_FAILURE() << "window word at offset " << off;
            else if (!m.expanding_)
                ADD_FAILURE() << "window word outside a transfer";
            else
                m.exWords_.emplace_back(off, word);
            // Counts refused words as well as recorded ones.
            m.windowWords_++;
        }
        *where = word;
    }

    static void SetupForCPUToScreenColorExpand(int bg, int fg, int rop, unsigned planemask) {
        MockAccel& m = M();
        // A transfer has no closing call of its own. The previous one must be decoded now, before
        // its colours, raster op and mask are replaced below.
        m.FinishExpansion();
        m.Log("SetupForCPUToScreenColorExpand", {bg, fg, rop, static_cast<long>(planemask)});
        if ((m.config_.colorExpandFlags & CE_TRANSPARENT_ONLY) && bg != -1)
            ADD_FAILURE() << "opaque expansion on a transparent-only engine";
        m.CheckRop("SetupForCPUToScreenColorExpand", m.config_.colorExpandFlags, rop, planemask);
        m.exReady_ = true;
        m.exBg_ = bg;
        m.exFg_ = fg;
        m.exRop_ = rop;
        m.exMask_ = planemask;
    }

    // Opens a transfer: the box is latched here, Sink collects the words that follow, and the
    // pixels appear only when FinishExpansion runs. That happens at the next expansion set-up or
    // box, at Sync, or when the engine is destroyed.
    static void SubsequentCPUToScreenColorExpand(int x, int y, int w, int h, int skipleft) {
        MockAccel& m = M();
        // The box and word list below still belong to the previous transfer, so it has to be drawn
        // first.
        m.FinishExpansion();
        m.Log("SubsequentCPUToScreenColorExpand", {x, y, w, h, skipleft});
        if (!m.exReady_) ADD_FAILURE() << "expansion without its set-up";
        const unsigned ce = m.config_.colorExpandFlags;
        if (skipleft != 0 && !(ce & CE_LEFT_EDGE_SKIP))
            ADD_FAILURE() << "left edge skip " << skipleft;
        // The skip must stay within the first 32 bits and leave at least one pixel to draw.
        if (skipleft < 0 || skipleft > 31 || skipleft >= w)
            ADD_FAILURE() << "left edge skip " << skipleft << " of " << w;
        if (x < 0 && !(ce & CE_LEFT_EDGE_SKIP_ANY_X))
            ADD_FAILURE() << "expansion starts left of the screen at " << x;
        if (m.window_.empty()) ADD_FAILURE() << "no expansion window";
        // Only the pixels after the skip are drawn, and must be in memory.
        if (m.config_.byteExpansion) {
            // In this mode x and w count bytes of a line, not pixels, so the limit is the stride
            // and not the width. Here the whole box, skipped part included, must lie inside.
            if (x < 0 || y < 0 || w <= 0 || h <= 0 || x > m.memory_.stride - w ||
                y > m.memory_.height - h) {
                ADD_FAILURE() << "byte expansion (" << x << ", " << y << ") " << w << "x" << h
                              << " outside video memory";
                return;
            }
        } else if (!m.InMemory("expansion", x + skipleft, y, w - skipleft, h)) {
            return;
        }
        m.exSkip_ = skipleft;
        // From here on Sink accepts window words.
        m.expanding_ = true;
        m.exX_ = x;
        m.exY_ = y;
        m.exW_ = w;
        m.exH_ = h;
        m.exWords_.clear();
    }

    static void SetupForScanlineScreenToScreenColorExpand(int x, int y, int w, int h, int bg,
                                                          int fg, int rop, unsigned planemask) {
        MockAccel& m = M();
        // An open window transfer is drawn first, so that its pixels land before those of the
        // scanlines.
        m.FinishExpansion();
        m.Log("SetupForScanlineScreenToScreenColorExpand",
              {x, y, w, h, bg, fg, rop, static_cast<long>(planemask)});
        if ((m.config_.colorExpandFlags & CE_TRANSPARENT_ONLY) && bg != -1)
            ADD_FAILURE() << "opaque expansion on a transparent-only engine";
        m.CheckRop("SetupForScanlineScreenToScreenColorExpand", m.config_.colorExpandFlags, rop,
                   planemask);
        if (!m.InMemory("scanline expansion", x, y, w, h)) return;
        m.scReady_ = true;
        m.scX_ = x;
        m.scY_ = y;
        m.scW_ = w;
        m.scH_ = h;
        m.scBg_ = bg;
        m.scFg_ = fg;
        m.scRop_ = rop;
        m.scMask_ = planemask;
        // Back to the top of the box. The scanline calls pass no y, so this counter alone places
        // each line.
        m.scLine_ = 0;
    }

    // One scanline of bits at a bit address within the scratch buffer.
    static void SubsequentScanlineScreenToScreenColorExpand(int srcaddr) {
        MockAccel& m = M();
        m.Log("SubsequentScanlineScreenToScreenColorExpand", {srcaddr});
        // The set-up's height is the number of scanlines it allows; one more is an error and draws
        // nothing.
        if (!m.scReady_ || m.scLine_ >= m.scH_) {
            ADD_FAILURE() << "scanline " << m.scLine_ << " past the set-up's " << m.scH_;
            return;
        }
        const unsigned ce = m.config_.colorExpandFlags;
        const int k = (ce & CE_TRIPLE_BITS_24BPP) ? 3 : 1;
        // The bits before the start count too: 10 pixels starting at bit 3 of a byte end in bit
        // 12, and (10 + 3 + 7) / 8 gives the 2 bytes they touch.
        const long bytes = (static_cast<long>(m.scW_) * k + srcaddr % 8 + 7) / 8;
        // Both offsets are in bytes from the start of video memory, whose tail holds the scratch
        // buffer.
        const long off = srcaddr / 8, first = cvnAccelInfoRec.ScratchBufferOffset;
        if (srcaddr < 0 || off < first || off + bytes > first + cvnAccelInfoRec.ScratchBufferSize) {
            ADD_FAILURE() << "scanline source " << srcaddr << " outside the scratch buffer";
            return;
        }
        const unsigned char* src = m.memory_.bytes.data() + off;
        // The address may point at any bit of its byte.
        const int lead = srcaddr % 8;
        // Bit i of the scanline, counted from the start address. With the high bit first, bit 0 of
        // an aligned line is 0x80; otherwise it is 0x01.
        auto bit = [&](long i) {
            i += lead;
            const unsigned char b = src[i / 8];
            return ((ce & CE_MSB_FIRST) ? (b >> (7 - i % 8)) : (b >> (i % 8))) & 1;
        };
        for (int i = 0; i < m.scW_; i++) {
            // With tripled bits pixel 2 owns bits 6, 7 and 8. The first decides the colour and the
            // other two must agree with it.
            const int v = bit(static_cast<long>(i) * k);
            for (int t = 1; t < k; t++)
                if (bit(static_cast<long>(i) * k + t) != v) ADD_FAILURE() << "untripled bit " << i;
            m.ExpandPixel(m.scX_ + i, m.scY_ + m.scLine_, v, m.scBg_, m.scFg_, m.scRop_, m.scMask_);
        }
        m.scLine_++;
        m.busy_ = (m.config_.accelFlags & ACCEL_SYNC_NEEDED) != 0;
    }

    // Spans already clipped, under every plane.
    static void FillSpansSolid(int n, Point* ppt, int* pwidth, int, int color, int rop) {
        MockAccel& m = M();
        m.Log("FillSpansSolid", {n, color, rop});
        refr::Image& fb = m.memory_;
        for (int k = 0; k < n; k++) {
            // An empty span is allowed here and skipped, because InMemory would report it as a
            // failure.
            if (pwidth[k] <= 0) continue;
            if (!m.InMemory("span", ppt[k].x, ppt[k].y, pwidth[k], 1)) return;
            for (int i = ppt[k].x; i < ppt[k].x + pwidth[k]; i++)
                fb.Put(
                    i, ppt[k].y,
                    refr::Merge(rop, static_cast<CARD32>(color), fb.Get(i, ppt[k].y), ~0u, fb.bpp));
        }
    }

    // In the octant, 4 means x decreasing, 2 means y decreasing and 1 means y is the major axis.
    // The error terms are used as given, so the pixels show whether the caller worked them out
    // correctly.
    static void SubsequentBresenhamLine(int x, int y, int octant, int e, int e1, int e2, int len) {
        MockAccel& m = M();
        m.Log("SubsequentBresenhamLine", {x, y, octant, e, e1, e2, len});
        if (!m.fillReady_) ADD_FAILURE() << "line without its set-up";
        const int bits = m.config_.errorTermBits;
        if (bits > 0 && !(m.config_.accelFlags & ACCEL_HW_CLIP)) {
            // With 10 bits, a term of 1024 or -1024 is already too large. Such terms are counted
            // and not reported as failures, and the line is still drawn with its full values.
            const long range = 1L << bits;
            for (long t : {long{e}, long{e1}, long{e2}})
                if (t >= range || -t >= range) m.oversizedTerms_++;
        }
        m.LinePixels(x, y, octant, e, e1, e2, len);
    }

    // Both end points in, the last left out only when the engine can.
    static void SubsequentTwoPointLine(int x1, int y1, int x2, int y2, int flags) {
        MockAccel& m = M();
        m.Log("SubsequentTwoPointLine", {x1, y1, x2, y2, flags});
        if (!m.fillReady_) ADD_FAILURE() << "line without its set-up";
        // Widening to long before subtracting avoids an overflow for end points far apart.
        const long adx = std::labs(long{x2} - x1), ady = std::labs(long{y2} - y1);
        int octant = (x2 < x1 ? 4 : 0) | (y2 < y1 ? 2 : 0);
        long M1 = adx, m1 = ady;
        // A tie counts as y-major, so an exact 45 degree line has octant bit 1 set.
        if (adx <= ady) {
            octant |= 1;
            M1 = ady;
            m1 = adx;
        }
        // The low eight flag bits hold one bias per octant. From (0,0) to (2,1) the middle pixel
        // is a tie: without bias e starts at 0 and the line passes (1,1), with bias it starts at
        // -1 and passes (1,0).
        const int b = (flags >> octant) & 1;
        const bool omit = (flags & 0x100) && (m.config_.accelFlags & ACCEL_TWO_POINT_NO_LAST);
        // From (0,0) to (5,2) without bias this gives e = 4 - 5 = -1, e1 = 4, e2 = 4 - 10 = -6 and
        // 6 pixels, and the walk ends on (5,2). A line from a point to itself is one pixel, or
        // none when the last is left out.
        m.LinePixels(x1, y1, octant, static_cast<int>(2 * m1 - M1 - b), static_cast<int>(2 * m1),
                     static_cast<int>(2 * m1 - 2 * M1), static_cast<int>(M1 + (omit ? 0 : 1)));
    }

    // The corners are inclusive, as Walk compares them. Only lines look at this rectangle, and
    // only on an engine with ACCEL_HW_CLIP.
    static void SetClippingRectangle(int x1, int y1, int x2, int y2) {
        MockAccel& m = M();
        m.Log("SetClippingRectangle", {x1, y1, x2, y2});
        m.clipSet_ = true;
        m.clipX1_ = x1;
        m.clipY1_ = y1;
        m.clipX2_ = x2;
        m.clipY2_ = y2;
    }

    // Only the length and colours are latched. The pattern's bits stay in the shared dash buffer
    // and are read while drawing, so they must stay there unchanged until the last line of this
    // set-up.
    static void SetupForDashedLine(int fg, int bg, int rop, unsigned planemask, int length) {
        MockAccel& m = M();
        m.Log("SetupForDashedLine", {fg, bg, rop, static_cast<long>(planemask), length});
        if (bg != -1 && (m.config_.accelFlags & ACCEL_NO_DOUBLE_DASH))
            ADD_FAILURE() << "double dash on an engine without them";
        if (length < 1 || length > m.config_.dashPatternMaxLength)
            ADD_FAILURE() << "dash pattern of " << length << " bits";
        m.dashReady_ = true;
        m.dashFg_ = fg;
        m.dashBg_ = bg;
        m.dashRop_ = rop;
        m.dashMask_ = planemask;
        // At least 1, because DashPixels takes the phase modulo this length and zero would divide
        // by zero.
        m.dashLength_ = std::max(length, 1);
    }

    static void SubsequentDashedBresenhamLine(int x, int y, int octant, int e, int e1, int e2,
                                              int len, int phase) {
        MockAccel& m = M();
        m.Log("SubsequentDashedBresenhamLine", {x, y, octant, e, e1, e2, len, phase});
        m.DashPixels(x, y, octant, e, e1, e2, len, phase);
    }

    static void SubsequentDashedTwoPointLine(int x1, int y1, int x2, int y2, int flags, int phase) {
        MockAccel& m = M();
        m.Log("SubsequentDashedTwoPointLine", {x1, y1, x2, y2, flags, phase});
        // The octant and error terms are derived as for solid two-point lines, so a dashed line
        // visits the same pixels as a solid one.
        const long adx = std::labs(long{x2} - x1), ady = std::labs(long{y2} - y1);
        int octant = (x2 < x1 ? 4 : 0) | (y2 < y1 ? 2 : 0);
        long M1 = adx, m1 = ady;
        if (adx <= ady) {
            octant |= 1;
            M1 = ady;
            m1 = adx;
        }
        const int b = (flags >> octant) & 1;
        const bool omit = (flags & 0x100) && (m.config_.accelFlags & ACCEL_TWO_POINT_NO_LAST);
        m.DashPixels(x1, y1, octant, static_cast<int>(2 * m1 - M1 - b), static_cast<int>(2 * m1),
                     static_cast<int>(2 * m1 - 2 * M1), static_cast<int>(M1 + (omit ? 0 : 1)),
                     phase);
    }

    static void Sync() {
        MockAccel& m = M();
        // Drawing the open transfer may mark the engine busy, so it has to come before the flag is
        // cleared.
        m.FinishExpansion();
        m.Log("Sync", {});
        m.busy_ = false;
    }

    // One trapezoid of a polygon: per row the pixels from the left edge to
    // the right one inclusive, each edge stepped from its x, the edge's
    // whole dx and dy and the error term the layer's stepping keeps.
    static void SubsequentFillTrapezoidSolid(int ytop, int height, int left, int dxL, int dyL,
                                             int eL, int right, int dxR, int dyR, int eR) {
        MockAccel& m = M();
        m.Log("SubsequentFillTrapezoidSolid",
              {ytop, height, left, dxL, dyL, eL, right, dxR, dyR, eR});
        if (!m.fillReady_) ADD_FAILURE() << "trapezoid without its set-up";
        if (dyL <= 0 || dyR <= 0) {
            ADD_FAILURE() << "trapezoid edge without height";
            return;
        }
        // Init gets the edge's whole dy and dx, then the caller's x and error term replace the
        // starting values. That lets a trapezoid begin partway down an edge, where an earlier one
        // stopped.
        mipoly::EdgeStep l{}, r{};
        l.Init(dyL, 0, dxL);
        r.Init(dyR, 0, dxR);
        l.x = left;
        l.e = eL;
        r.x = right;
        r.e = eR;
        refr::Image& fb = m.memory_;
        for (int y = ytop; y < ytop + height; y++) {
            const int x1 = static_cast<int>(l.x), x2 = static_cast<int>(r.x);
            // Both ends are drawn, so edges at 10 and 12 fill three pixels. A row whose edges have
            // crossed draws nothing and is no error, and the edges still step on to the next row.
            if (x2 >= x1 && m.InMemory("trapezoid", x1, y, x2 - x1 + 1, 1))
                for (int i = x1; i <= x2; i++)
                    fb.Put(
                        i, y,
                        refr::Merge(m.fillRop_, m.fillColor_, fb.Get(i, y), m.fillMask_, fb.bpp));
            l.Step();
            r.Step();
        }
        m.busy_ = (m.config_.accelFlags & ACCEL_SYNC_NEEDED) != 0;
    }
};

// Saves both global records before writing to them, then installs this engine. Features the config
// leaves off keep whatever their slots held before. The records receive raw pointers into memory_,
// window_ and dashBuffer_, so these must not be reallocated while the engine lives.
MockAccel::MockAccel(const MockConfig& config)
    : config_(config), memory_(config.width, config.height, config.bitsPerPixel),
      window_(static_cast<size_t>(config.colorExpandWindow)), savedAccel_(cvnAccelInfoRec),
      savedGC_(cvnGCInfoRec) {
    EXPECT_EQ(current_, nullptr) << "one engine at a time";
    current_ = this;
    // A wait owed to another engine is not this one's.
    cvnEngineRunning = false;
    AccelInfoRec& a = cvnAccelInfoRec;
    a.SetupForFillRectSolid = &MockPrimitives::SetupForFillRectSolid;
    a.SubsequentFillRectSolid = &MockPrimitives::SubsequentFillRectSolid;
    a.SetupForScreenToScreenCopy = &MockPrimitives::SetupForScreenToScreenCopy;
    a.SubsequentScreenToScreenCopy = &MockPrimitives::SubsequentScreenToScreenCopy;
    a.FillSpansSolid = &MockPrimitives::FillSpansSolid;
    a.Sync = &MockPrimitives::Sync;
    if (config.trapezoids)
        a.SubsequentFillTrapezoidSolid = &MockPrimitives::SubsequentFillTrapezoidSolid;
    a.SetupForCPUToScreenColorExpand = &MockPrimitives::SetupForCPUToScreenColorExpand;
    a.SubsequentCPUToScreenColorExpand = &MockPrimitives::SubsequentCPUToScreenColorExpand;
    a.SetupForScanlineScreenToScreenColorExpand =
        &MockPrimitives::SetupForScanlineScreenToScreenColorExpand;
    a.SubsequentScanlineScreenToScreenColorExpand =
        &MockPrimitives::SubsequentScanlineScreenToScreenColorExpand;
    cvnExpandSink = &MockPrimitives::Sink;
    a.AccelFlags = config.accelFlags;
    a.ColorExpandFlags = config.colorExpandFlags;
    a.ErrorTermBits = config.errorTermBits;
    a.DashPatternMaxLength = config.dashPatternMaxLength;
    a.FramebufferBase = memory_.bytes.data();
    a.FramebufferWidth = config.width;
    a.FramebufferBitsPerPixel = config.bitsPerPixel;
    a.FullPlanemask = FullMask(config.bitsPerPixel);
    // The scratch buffer is the last bytes of video memory, not a separate block, so drawing on
    // the bottom lines can overwrite it. With 4096 bytes of memory and a 256-byte buffer it starts
    // at 3840.
    if (config.scratchBufferSize > 0) {
        const long size = static_cast<long>(memory_.bytes.size());
        EXPECT_LE(config.scratchBufferSize, size);
        a.ScratchBufferOffset = static_cast<int>(size - config.scratchBufferSize);
        a.ScratchBufferAddress = a.FramebufferBase + a.ScratchBufferOffset;
        a.ScratchBufferSize = config.scratchBufferSize;
    }
    if (config.colorExpandWindow > 0) {
        a.CPUToScreenColorExpandBase = window_.data();
        // Without a range of its own, the transfer may use the whole window.
        const int range =
            config.colorExpandRange > 0 ? config.colorExpandRange : config.colorExpandWindow;
        a.CPUToScreenColorExpandRange = range;
        // Room for the longest scanline must remain past End.
        const int k = (config.colorExpandFlags & CE_TRIPLE_BITS_24BPP) ? 3 : 1;
        // The longest line in bytes, padded to 32 bits. A width of 100 needs 4 words or 16 bytes,
        // and with tripled bits 300 bits need 10 words or 40 bytes.
        const int longest = (config.width * k + 31) / 32 * 4;
        // With a range of 64 and a longest line of 16, End is at offset 48: a line begun before it
        // still fits. A range too short for even one line forces all words to a fixed base, and
        // End is not set.
        if (range >= longest)
            a.CPUToScreenColorExpandEnd = window_.data() + range - longest;
        else
            a.ColorExpandFlags |= CE_FIXED_BASE;
    }
    if (config.bresenhamLine) a.SubsequentBresenhamLine = &MockPrimitives::SubsequentBresenhamLine;
    if (config.twoPointLine) a.SubsequentTwoPointLine = &MockPrimitives::SubsequentTwoPointLine;
    // The call can be offered to the layer even when lines do not clip by it, since Walk looks at
    // ACCEL_HW_CLIP alone.
    if (config.clipRect || (config.accelFlags & ACCEL_HW_CLIP))
        a.SetClippingRectangle = &MockPrimitives::SetClippingRectangle;
    if (config.dashPatternMaxLength > 0) {
        // Rounded up to whole words, so a maximum of 33 bits takes two.
        dashBuffer_.assign(static_cast<size_t>(config.dashPatternMaxLength + 31) / 32, 0);
        a.DashPatternBuffer = dashBuffer_.data();
        a.SetupForDashedLine = &MockPrimitives::SetupForDashedLine;
    }
    if (config.colorPattern) {
        a.SetupFor8x8PatternFill = &MockPrimitives::SetupFor8x8PatternFill;
        a.Subsequent8x8PatternFill = &MockPrimitives::Subsequent8x8PatternFill;
    }
    if (config.monoPattern) {
        a.SetupFor8x8PatternColorExpand = &MockPrimitives::SetupFor8x8PatternColorExpand;
        a.Subsequent8x8PatternColorExpand = &MockPrimitives::Subsequent8x8PatternColorExpand;
    }
    if (config.dashedBresenhamLine)
        a.SubsequentDashedBresenhamLine = &MockPrimitives::SubsequentDashedBresenhamLine;
    if (config.dashedTwoPointLine)
        a.SubsequentDashedTwoPointLine = &MockPrimitives::SubsequentDashedTwoPointLine;
    cvnGCInfoRec.PolyFillRectSolidFlags = config.fillRestrictions;
    cvnGCInfoRec.CopyAreaFlags = config.copyRestrictions;
}

MockAccel::~MockAccel() {
    // The last transfer may still be waiting. It needs this engine's flags and window pointers, so
    // it is decoded before the records are restored.
    FinishExpansion();
    cvnExpandSink = nullptr;
    cvnEngineRunning = false;
    // Putting the saved records back also drops the pointers into the buffers that are about to be
    // freed.
    cvnAccelInfoRec = savedAccel_;
    cvnGCInfoRec = savedGC_;
    current_ = nullptr;
}

// Shared by window transfers, scanlines and mono patterns. Since a background of -1 means none,
// clear bits then leave the pixel alone whatever the raster op. Callers check the bounds first.
void MockAccel::ExpandPixel(int x, int y, bool set, int bg, int fg, int rop, unsigned mask) {
    if (!set && bg == -1) return;
    const CARD32 src = static_cast<CARD32>(set ? fg : bg);
    // Here x is a byte index along the line and the colours are merged as 8-bit values, whatever
    // the frame's depth.
    if (config_.byteExpansion) {
        unsigned char& b = memory_.bytes[static_cast<size_t>(y) * memory_.stride + x];
        b = static_cast<unsigned char>(refr::Merge(rop, src, b, mask, 8));
        return;
    }
    memory_.Put(x, y, refr::Merge(rop, src, memory_.Get(x, y), mask, memory_.bpp));
}

// The Bresenham walk of both line kinds: plot(x, y, pixel number) for each
// pixel inside the hardware clip rectangle when one is set and honoured.
template <class F>
void MockAccel::Walk(int x, int y, int octant, int e, int e1, int e2, int len, F plot) {
    const int sx = (octant & 4) ? -1 : 1, sy = (octant & 2) ? -1 : 1;
    const bool ymajor = octant & 1;
    const bool clip = clipSet_ && (config_.accelFlags & ACCEL_HW_CLIP);
    for (int k = 0; k < len; k++) {
        // The clip is tested before the memory check, so a line may run outside video memory as
        // long as the clip hides that part.
        const bool in = !clip || (x >= clipX1_ && x <= clipX2_ && y >= clipY1_ && y <= clipY2_);
        // The pixel number counts clipped pixels too, which keeps a dash pattern in step when the
        // line comes back into view.
        if (in && InMemory("line", x, y, 1, 1)) plot(x, y, k);
        // At zero or above the line also moves along the minor axis. Then e2 alone is added,
        // because it already holds the change for both axes.
        if (e >= 0) {
            if (ymajor)
                x += sx;
            else
                y += sy;
            e += e2;
        } else {
            e += e1;
        }
        if (ymajor)
            y += sy;
        else
            x += sx;
    }
    busy_ = (config_.accelFlags & ACCEL_SYNC_NEEDED) != 0;
}

// One line in the fill state.
void MockAccel::LinePixels(int x, int y, int octant, int e, int e1, int e2, int len) {
    // The patterned and solid kinds share Walk and differ only in what they do at each pixel; here
    // that is the state of the last solid fill set-up.
    Walk(x, y, octant, e, e1, e2, len, [&](int px, int py, int) {
        memory_.Put(px, py,
                    refr::Merge(fillRop_, fillColor_, memory_.Get(px, py), fillMask_, memory_.bpp));
    });
}

// Bit k of the pattern in the engine's layout.
bool MockAccel::DashBit(int k) const {
    const int max = config_.dashPatternMaxLength;
    // With the high bit first, the pattern starts at the top of the whole buffer. For a maximum of
    // 64 bits, bit 0 is bit 31 of word 1 and bit 40 is bit 23 of word 0.
    if (config_.accelFlags & ACCEL_DASH_MSB_FIRST)
        return (dashBuffer_[static_cast<size_t>((max - 1) / 32 - k / 32)] >> (31 - k % 32)) & 1;
    // Otherwise it is right-aligned by its own length: in an 8-bit pattern, bit 0 is bit 7 of word
    // 0 and bit 7 is bit 0.
    const int p = dashLength_ - 1 - k;
    return (dashBuffer_[static_cast<size_t>(p / 32)] >> (p % 32)) & 1;
}

// Each pixel on or off by its phase in the pattern.
void MockAccel::DashPixels(int x, int y, int octant, int e, int e1, int e2, int len, int phase) {
    if (!dashReady_) ADD_FAILURE() << "dashed line without its set-up";
    if (phase < 0 || phase >= dashLength_) ADD_FAILURE() << "dash phase " << phase;
    Walk(x, y, octant, e, e1, e2, len, [&](int px, int py, int k) {
        // The pattern repeats along the line: with length 8 and phase 6, the pixels use bits 6, 7,
        // 0, 1 and so on.
        const bool on = DashBit((phase + k) % dashLength_);
        if (!on && dashBg_ == -1) return;
        memory_.Put(px, py,
                    refr::Merge(dashRop_, static_cast<CARD32>(on ? dashFg_ : dashBg_),
                                memory_.Get(px, py), dashMask_, memory_.bpp));
    });
}

// Decodes the window's words by the engine's declared format: bit order,
// row padding, tripled bits, fixed or incrementing addresses, and the
// transfer padded to an even word count.
void MockAccel::FinishExpansion() {
    // With no transfer open this does nothing, so callers need not check.
    if (!expanding_) return;
    // Cleared before any early return, so a transfer with a wrong word count is reported once and
    // not decoded again.
    expanding_ = false;
    // Read from the live record, not the config, because the constructor may have added
    // CE_FIXED_BASE there.
    const unsigned ce = cvnAccelInfoRec.ColorExpandFlags;
    const bool triple = ce & CE_TRIPLE_BITS_24BPP, fixed = ce & CE_FIXED_BASE;
    const int k = triple ? 3 : 1;
    const long rowBits = static_cast<long>(exW_) * k;
    // Bits from one row to the next. A row of 10 pixels takes 32 bits by default, 16 with byte
    // padding and 10 without padding. Tripled rows are always padded to 32 bits.
    long stride = (rowBits + 31) / 32 * 32;
    if (!triple && (ce & CE_SCANLINE_PAD_BYTE))
        stride = (rowBits + 7) / 8 * 8;
    else if (!triple && (ce & CE_SCANLINE_NO_PAD))
        stride = rowBits;
    // Rows that are not padded to a word run on within it: three rows of 16 bits need 48 bits, so
    // 2 words, and three of 10 bits fit in one.
    long words = (stride * exH_ + 31) / 32;
    if ((ce & CE_PAD_TO_QWORD) && (words & 1)) words++;
    if (static_cast<long>(exWords_.size()) != words) {
        ADD_FAILURE() << "transfer of " << exWords_.size() << " words, " << words << " expected";
        return;
    }
    // Where no End was set, the window's size takes its place.
    const long endOff = cvnAccelInfoRec.CPUToScreenColorExpandEnd
                            ? cvnAccelInfoRec.CPUToScreenColorExpandEnd - window_.data()
                            : static_cast<long>(window_.size());
    std::vector<bool> bits;
    bits.reserve(static_cast<size_t>(words) * 32);
    for (size_t i = 0; i < exWords_.size(); i++) {
        const long off = exWords_[i].first;
        if (fixed) {
            // With a fixed base each word goes to offset 0; tripled bits may also use 4 and 8, one
            // address for each word of a group of three.
            if (off != 0 && !(triple && (off == 4 || off == 8)))
                ADD_FAILURE() << "fixed-base word " << i << " at offset " << off;
        } else if (i == 0) {
            if (off != 0) ADD_FAILURE() << "transfer starts at offset " << off;
        } else {
            const long prev = exWords_[i - 1].first;
            // The next word follows directly, or returns to the start once End is reached. With
            // End at 48, the word after offset 44 may be at 48 or at 0, but after offset 40 only
            // 44 is accepted.
            if (off != prev + 4 && !(off == 0 && prev + 4 >= endOff))
                ADD_FAILURE() << "word " << i << " at offset " << off << " after " << prev;
        }
        CARD32 w = exWords_[i].second;
        for (int b = 0; b < 32; b++) {
            // The order is reversed inside each byte, while the bytes keep theirs: the first pixel
            // is bit 7, the eighth bit 0 and the ninth bit 15.
            const int at = (ce & CE_MSB_FIRST) ? (b & ~7) + 7 - (b & 7) : b;
            bits.push_back((w >> at) & 1);
        }
    }
    // Skipped pixels are not drawn but still take up bits, so positions count from the row's real
    // start. In rows padded to 16 bits, pixel 3 of row 2 is bit 2 * 16 + 3 = 35.
    for (int j = 0; j < exH_; j++)
        for (int i = exSkip_; i < exW_; i++) {
            const long at = j * stride + static_cast<long>(i) * k;
            const bool v = bits[at];
            for (int t = 1; t < k; t++)
                if (bits[at + t] != v) ADD_FAILURE() << "untripled bit at " << at;
            ExpandPixel(exX_ + i, exY_ + j, v, exBg_, exFg_, exRop_, exMask_);
        }
    busy_ = (config_.accelFlags & ACCEL_SYNC_NEEDED) != 0;
}

int MockAccel::Count(const std::string& name) const {
    int n = 0;
    for (const MockCall& c : calls_)
        n += c.name == name;
    return n;
}

// Primitives log before most of their checks, so a call refused for its arguments still appears in
// the log and in Count.
void MockAccel::Log(const char* name, std::vector<long> args) {
    calls_.push_back(MockCall{name, std::move(args)});
}

void MockAccel::CheckRop(const char* what, unsigned restrictions, int rop, unsigned planemask) {
    if ((restrictions & RESTRICT_COPY_ROP) && rop != GXcopy)
        ADD_FAILURE() << what << ": raster op " << rop << " on a GXcopy-only primitive";
    // Mask bits above the pixel depth do not matter: at 8 bits per pixel both 0xff and 0xffffffff
    // count as full.
    const unsigned full = FullMask(config_.bitsPerPixel);
    if ((restrictions & RESTRICT_FULL_PLANEMASK) && (planemask & full) != full)
        ADD_FAILURE() << what << ": plane mask 0x" << std::hex << planemask
                      << " on a full-plane-mask primitive";
}

// Row r of a monochrome pattern: from the pair itself under mono pattern
// bits, else the byte r of video memory at bit address x on line y.
unsigned char MockAccel::MonoByte(int x, int y, int r) {
    // Each half of the pair holds four rows, lowest byte first, so row 5 is bits 8 to 15 of y. The
    // unsigned cast keeps a negative half from dragging its sign into the shift.
    if (config_.accelFlags & ACCEL_MONO_PATTERN_BITS)
        return static_cast<unsigned char>(static_cast<CARD32>(r < 4 ? x : y) >> (8 * (r & 3)));
    // Here x counts bits, not pixels. With a stride of 640, y = 2, x = 64 and row 3 give bit 10240
    // + 64 + 24 = 10328, which is byte 1291.
    const long bit = static_cast<long>(y) * memory_.stride * 8 + x + 8L * r;
    if (x < 0 || y < 0 || bit / 8 >= static_cast<long>(memory_.bytes.size())) {
        ADD_FAILURE() << "mono pattern at " << x << ", " << y << " outside video memory";
        return 0;
    }
    if (bit % 8) ADD_FAILURE() << "mono pattern at bit " << x << " not on a byte";
    return memory_.bytes[static_cast<size_t>(bit / 8)];
}

bool MockAccel::InMemory(const char* what, int x, int y, int w, int h) {
    // The size is subtracted from the limit instead of added to the position, so a huge x cannot
    // overflow. On a frame 640 wide a box of 100 may start at 540 at the latest. An empty box
    // fails too.
    if (w <= 0 || h <= 0 || x < 0 || y < 0 || x > memory_.width - w || y > memory_.height - h) {
        ADD_FAILURE() << what << " (" << x << ", " << y << ") " << w << "x" << h
                      << " outside video memory";
        return false;
    }
    return true;
}

} // namespace kaatest
