// Thin segments and text into a 1024x768 frame: the single-box fast paths
// against the same drawing through the general path, whose clip is the
// same frame cut into 4 x 4 boxes.  Circles: the direct arc routines
// against the generic arc code through the framebuffer's points and spans.
// "ratio" is the fast path's throughput over the other's in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/gc/gc.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "fonts/bitmap/bitmap.h"
#include "fontutil/font.h"
#include "framebuffer/color/cfbarc.h"
#include "framebuffer/color/cfbfill.h"
#include "framebuffer/color/cfbglyph.h"
#include "framebuffer/color/cfbline.h"
#include "framebuffer/color/cfbpixmap.h"
#include "region/regionstr.h"
#include "render/mifillarc.h"
#include "render/migc.h"
#include "render/mizerarc.h"

namespace {

constexpr int FrameW = 1024, FrameH = 768;

// One drawable with two clip regions. The constructor leaves priv.pCompositeClip null, so a
// benchmark must point it at one or split before drawing. The GC points into this object and the
// destructor frees both regions, so a Frame must not be copied.
template <class P> struct Frame {
    std::vector<CARD32> words;
    Pixmap pix{};
    Screen screen{};
    GC gc{};
    GCOps ops{};
    FbGCPrivate priv{};
    DevUnion privs[1]{};
    Region* one = nullptr;
    Region* split = nullptr;
    Frame() {
        int stride = (FrameW * P::Bytes + 3) / 4;
        words.assign(static_cast<size_t>(stride) * FrameH, 0);
        pix.drawable.type = DrawablePixmap;
        pix.drawable.bitsPerPixel = P::Bits;
        pix.drawable.width = FrameW;
        pix.drawable.height = FrameH;
        pix.drawable.pScreen = &screen;
        pix.devKind = stride * 4;
        pix.devPrivate.ptr = words.data();
        cfbGCPrivateIndex = 0;
        privs[0].ptr = &priv;
        gc.devPrivates = privs;
        gc.ops = &ops;
        gc.capStyle = CapButt;
        Box all{0, 0, FrameW, FrameH};
        one = miRegionCreate(&all, 1);
        std::vector<Rectangle> r;
        // The rectangles tile the frame in steps of 256 by 192, so x = 3, y = 2 starts at (768,
        // 384). Together they cover the same pixels as the one-box clip, so both clips let the
        // same drawing through.
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++)
                r.push_back(Rectangle{static_cast<INT16>(x * FrameW / 4),
                                      static_cast<INT16>(y * FrameH / 4), FrameW / 4, FrameH / 4});
        split = miRectsToRegion(static_cast<int>(r.size()), r.data(), 0);
        // The and/xor masks are reduced once, from pixel 0x5a. gc.fgPixel below must hold the same
        // value, and a change of alu, planemask or foreground needs a new reduction.
        priv.rop = static_cast<CARD8>(
            cfb::ReduceRasterOp<P>(GXcopy, 0x5a, ~0u, &priv.cfb.andMask, &priv.cfb.xorMask));
        gc.alu = GXcopy;
        gc.planemask = ~0u;
        gc.fgPixel = 0x5a;
        gc.bgPixel = 0x33;
        gc.fillStyle = FillSolid;
        // Code that draws through the GC, such as the generic arc routines, reaches the
        // framebuffer by this table. Entries not filled in here are null.
        ops.PolyFillRect = cfb::PolyFillRect<P>;
        ops.PolyGlyphBlt = cfb::PolyGlyphBlt8<P, true>;
        ops.PolyPoint = cfb::PolyPoint<P>;
        ops.FillSpans = cfb::SolidSpans<P, cfb::Solid::Copy>;
        gc.miTranslate = 1;
        gc.lineStyle = LineSolid;
    }
    ~Frame() {
        miRegionDestroy(one);
        miRegionDestroy(split);
    }
};

std::vector<Segment> ShortSegments() {
    // The fixed seed gives the same segments on each run. x is at most 1003 and an end adds at
    // most 19, so column 1022 and row 766 are the furthest reached and no segment leaves the
    // frame.
    std::mt19937 rng(7);
    std::vector<Segment> s(10000);
    for (auto& g : s) {
        int x = static_cast<int>(rng() % (FrameW - 20)),
            y = static_cast<int>(rng() % (FrameH - 20));
        g = Segment{static_cast<INT16>(x), static_cast<INT16>(y),
                    static_cast<INT16>(x + rng() % 20), static_cast<INT16>(y + rng() % 20)};
    }
    return s;
}

// Returns the total time of reps calls, not their mean, so both sides of a ratio must use the same
// reps.
template <class F> double Seconds(F&& f, int reps) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; i++)
        f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

template <class P> void BM_PolySegment(benchmark::State& state) {
    Frame<P> f;
    std::vector<Segment> segs = ShortSegments();
    auto general = [&] {
        f.priv.pCompositeClip = f.split;
        cfb::SegmentSS<P>(&f.pix.drawable, &f.gc, 10000, segs.data());
    };
    // The reported time covers the fast path alone; the ratio comes from separate passes after the
    // loop.
    for (auto _ : state) {
        f.priv.pCompositeClip = f.one;
        cfb::SegmentSS1Rect<P>(&f.pix.drawable, &f.gc, 10000, segs.data());
        benchmark::ClobberMemory();
    }
    double fast = Seconds(
        [&] {
            f.priv.pCompositeClip = f.one;
            cfb::SegmentSS1Rect<P>(&f.pix.drawable, &f.gc, 10000, segs.data());
        },
        20);
    // The slower route goes on top, so 30 ms against 10 ms gives 3. general selects the split clip
    // itself.
    state.counters["ratio"] = Seconds(general, 20) / fast;
}
BENCHMARK_TEMPLATE(BM_PolySegment, cfb::Pix8);
BENCHMARK_TEMPLATE(BM_PolySegment, cfb::Pix24);

Font* FixedFont() {
    // Opened on first use and kept for the process, so both pixel sizes share it. A failed open is
    // remembered as null and not tried again.
    static Font* font = [] {
        Font* p = nullptr;
        std::string path = std::string(XC_STAGED_ROOT) + "/Corvane/lib/X11/fonts/misc/6x13.pcf";
        return BitmapOpenFontFile(path.c_str(), 0x200, 0x1f, &p) == FONT_SUCCESS ? p : nullptr;
    }();
    return font;
}

// 80-column lines of the "fixed" font, down the frame.
template <class P> void BM_ImageText8(benchmark::State& state) {
    Font* font = FixedFont();
    if (!font) {
        state.SkipWithError("no fixed font");
        return;
    }
    Frame<P> f;
    f.gc.font = font;
    std::string text;
    // The codes run from 33 to 112, '!' to 'p', so each cell holds a printing character.
    for (int i = 0; i < 80; i++)
        text.push_back(static_cast<char>(' ' + 1 + i % 90));
    unsigned long n = 0;
    std::vector<CharInfo*> glyphs(80);
    // get_glyphs stores the number of glyphs in n, and draw passes that count on rather than
    // assuming 80.
    font->get_glyphs(font, 80, reinterpret_cast<const unsigned char*>(text.data()), Linear8Bit, &n,
                     glyphs.data());
    auto draw = [&](Region* clip) {
        f.priv.pCompositeClip = clip;
        // Baselines fall at 13, 26 and so on to 767, which makes 59 lines of text in a call.
        for (int y = 13; y < FrameH; y += 13)
            cfb::ImageGlyphBlt8<P>(&f.pix.drawable, &f.gc, 3, y, static_cast<unsigned>(n),
                                   glyphs.data(), nullptr);
    };
    for (auto _ : state) {
        draw(f.one);
        benchmark::ClobberMemory();
    }
    double fast = Seconds([&] { draw(f.one); }, 10);
    state.counters["ratio"] = Seconds([&] { draw(f.split); }, 10) / fast;
}
BENCHMARK_TEMPLATE(BM_ImageText8, cfb::Pix8);
BENCHMARK_TEMPLATE(BM_ImageText8, cfb::Pix24);

// 500 circles 100 pixels across at random places in the frame.
std::vector<Arc> Circles() {
    std::mt19937 rng(11);
    std::vector<Arc> a(500);
    // Angles are in 64ths of a degree, so 360 * 64 is a full turn. x is at most 922 and y at most
    // 666, and the far edge lies 100 further, at 1022 and 766, so the circles stay inside the
    // frame.
    for (auto& c : a)
        c = Arc{static_cast<INT16>(rng() % (FrameW - 101)),
                static_cast<INT16>(rng() % (FrameH - 101)),
                100,
                100,
                0,
                360 * 64};
    return a;
}

template <class P, bool Filled> void BM_Circles(benchmark::State& state) {
    Frame<P> f;
    // Both routes run under the one-box clip, so the ratio compares the arc code and not the
    // clipping.
    f.priv.pCompositeClip = f.one;
    std::vector<Arc> arcs = Circles();
    const int n = static_cast<int>(arcs.size());
    auto direct = [&] {
        if constexpr (Filled)
            cfb::PolyFillArcSolid<P, cfb::Solid::Copy>(&f.pix.drawable, &f.gc, n, arcs.data());
        else
            cfb::ZeroPolyArcSS<P, cfb::Solid::Copy>(&f.pix.drawable, &f.gc, n, arcs.data());
    };
    auto generic = [&] {
        if constexpr (Filled)
            miPolyFillArc(&f.pix.drawable, &f.gc, n, arcs.data());
        else
            miZeroPolyArc(&f.pix.drawable, &f.gc, n, arcs.data());
    };
    for (auto _ : state) {
        direct();
        benchmark::ClobberMemory();
    }
    state.counters["ratio"] = Seconds(generic, 10) / Seconds(direct, 10);
}
BENCHMARK_TEMPLATE(BM_Circles, cfb::Pix8, false);
BENCHMARK_TEMPLATE(BM_Circles, cfb::Pix8, true);
BENCHMARK_TEMPLATE(BM_Circles, cfb::Pix24, false);
BENCHMARK_TEMPLATE(BM_Circles, cfb::Pix24, true);

} // namespace
