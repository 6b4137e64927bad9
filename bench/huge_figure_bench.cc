// Figures far larger than their drawable, through the whole request path.
// Outlined arcs: one PolyArc of many 65535-sized circles on a 16x16 bitmap
// against the same request of 16-sized ones ("ratio" = big time / small
// time; near 1 when the work follows what the bitmap can show).  "hidden"
// circles enclose the bitmap, "crossing" ones run through it.  The longest
// requests of arcs, filled arcs, wide polylines and general polygons are
// set against the heaviest core request.
#include <string>
#include <utility>

#include "longest_request.h"

namespace {

using namespace requestpath;

constexpr std::uint8_t X_PolyArc = 68;
constexpr std::uint32_t GCFunction = 1u << 0, GCBackground = 1u << 3, GCLineWidth = 1u << 4,
                        GCLineStyle = 1u << 5;
constexpr std::uint32_t GXcopy = 3, GXxor = 6;
constexpr std::uint32_t LineSolid = 0, LineOnOffDash = 1, LineDoubleDash = 2;

struct Style {
    std::uint32_t function, width, line;
    std::uint32_t dash = 0; // the on and off length; 0 keeps the default
};

// Thin solid xor, thin on-off dashes, width 3 solid copy, width 3 double
// dashes with xor, the same with dashes of 16 (longer than a 64th of a
// degree of a 65535-sized circle), thin solid copy.
constexpr Style styles[] = {
    {GXxor, 0, LineSolid},      {GXcopy, 0, LineOnOffDash},     {GXcopy, 3, LineSolid},
    {GXxor, 3, LineDoubleDash}, {GXxor, 3, LineDoubleDash, 16}, {GXcopy, 0, LineSolid},
};

std::string StyledGC(const Encoder& e, std::uint32_t gc, std::uint32_t drawable, const Style& s) {
    constexpr std::uint32_t GCDashList = 1u << 21;
    const bool dashed = s.dash != 0;
    std::string r = Header(e, X_CreateGC, 0, 4 + 5 + (dashed ? 1 : 0));
    e.Put32(r, gc);
    e.Put32(r, drawable);
    e.Put32(r, GCFunction | GCForeground | GCBackground | GCLineWidth | GCLineStyle |
                   (dashed ? GCDashList : 0));
    e.Put32(r, s.function);
    e.Put32(r, 1);
    e.Put32(r, 0);
    e.Put32(r, s.width);
    e.Put32(r, s.line);
    if (dashed) e.Put32(r, s.dash);
    return r;
}

// Times each exchange of bytes (requests, then one with a reply).
void TimeExchanges(benchmark::State& state, RawClient& client, const std::string& bytes) {
    for (auto _ : state) {
        auto start = Clock::now();
        if (!client.Exchange(bytes, 2)) {
            state.SkipWithError("server answer missing or wrong");
            return;
        }
        state.SetIterationTime(Seconds(start));
    }
}

struct ArcBox {
    std::int16_t x, y;
    std::uint16_t w, h;
    std::int16_t angle1 = 0, angle2 = 23040;
};

// A huge arc through the 16x16 bitmap.
constexpr ArcBox kCrossing{-32759, 4, 65535, 65535};

// The 16x16 bitmap the arcs are drawn on and its GC of the style.
bool SmallBitmap(benchmark::State& state, RawClient& client, const Style& style,
                 std::uint32_t pixmap, std::uint32_t gc) {
    const Encoder& e = client.Enc();
    if (client.Exchange(e.CreatePixmap(pixmap, client.Root(), 1, 16, 16) +
                            StyledGC(e, gc, pixmap, style) + InternExisting(e),
                        3))
        return true;
    state.SkipWithError("no bitmap to draw on");
    return false;
}

// With big set the length goes in the word after the header.
void PutArc(const Encoder& e, std::string& r, const ArcBox& a) {
    e.Put16(r, static_cast<std::uint16_t>(a.x));
    e.Put16(r, static_cast<std::uint16_t>(a.y));
    e.Put16(r, a.w);
    e.Put16(r, a.h);
    e.Put16(r, static_cast<std::uint16_t>(a.angle1));
    e.Put16(r, static_cast<std::uint16_t>(a.angle2));
}

std::string PolyArc(const Encoder& e, std::uint32_t drawable, std::uint32_t gc, const ArcBox& a,
                    unsigned count) {
    std::string r = Header(e, X_PolyArc, 0, 3 + 3 * count);
    e.Put32(r, drawable);
    e.Put32(r, gc);
    for (unsigned i = 0; i < count; i++)
        PutArc(e, r, a);
    return r;
}

// Times the request of big arcs, and the one of small arcs beside it for
// the ratio.
void TimeBigAgainstSmall(benchmark::State& state, RawClient& client, const std::string& bigBytes,
                         const std::string& smallBytes) {
    double bigTime = 0, smallTime = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        if (!client.Exchange(bigBytes, 2)) {
            state.SkipWithError("server answer missing or wrong");
            return;
        }
        const double took = Seconds(start);
        bigTime += took;
        state.SetIterationTime(took);
        start = Clock::now();
        if (!client.Exchange(smallBytes, 2)) {
            state.SkipWithError("server answer missing or wrong");
            return;
        }
        smallTime += Seconds(start);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["big_ms"] = bigTime / n * 1e3;
    state.counters["small_ms"] = smallTime / n * 1e3;
    state.counters["ratio"] = bigTime / smallTime;
}

// Args: style, 0 hidden / 1 crossing, arcs in the request.
void BM_HugePolyArc(benchmark::State& state) {
    const Style& style = styles[state.range(0)];
    const bool crossing = state.range(1) != 0;
    const unsigned count = Share(static_cast<unsigned>(state.range(2)));
    Generation gen;
    RawClient client(gen, false);
    if (!Ready(state, gen, client)) return;
    const Encoder& e = client.Enc();
    const std::uint32_t pixmap = client.Id(1), gc = client.Id(2);
    if (!SmallBitmap(state, client, style, pixmap, gc)) return;
    const ArcBox big = crossing ? kCrossing : ArcBox{-32000, -32000, 65535, 65535};
    const std::string bigBytes = PolyArc(e, pixmap, gc, big, count) + InternExisting(e);
    const std::string smallBytes =
        PolyArc(e, pixmap, gc, ArcBox{0, 0, 16, 16}, count) + InternExisting(e);
    TimeBigAgainstSmall(state, client, bigBytes, smallBytes);
}
BENCHMARK(BM_HugePolyArc)
    ->UseManualTime()
    ->ArgNames({"style", "crossing", "arcs"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}, {2000}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
// The longest request without big requests: 21844 arcs.
BENCHMARK(BM_HugePolyArc)
    ->UseManualTime()
    ->ArgNames({"style", "crossing", "arcs"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}, {21844}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Xor arcs of 2000 through a 16x16 clip on a 2048x2048 bitmap: the work
// follows the clip, not the bitmap. Args: style.
void BM_XorArcsThroughSmallClip(benchmark::State& state) {
    const Style& style = styles[state.range(0)];
    constexpr std::uint8_t X_SetClipRectangles = 59;
    Generation gen;
    RawClient client(gen, false);
    if (!Ready(state, gen, client)) return;
    const Encoder& e = client.Enc();
    const std::uint32_t pixmap = client.Id(1), gc = client.Id(2);
    std::string clip = Header(e, X_SetClipRectangles, 0, 3 + 2);
    e.Put32(clip, gc);
    e.Put16(clip, 0);
    e.Put16(clip, 0);
    e.Put16(clip, 1000);
    e.Put16(clip, 1000);
    e.Put16(clip, 16);
    e.Put16(clip, 16);
    if (!client.Exchange(e.CreatePixmap(pixmap, client.Root(), 1, 2048, 2048) +
                             StyledGC(e, gc, pixmap, style) + clip + InternExisting(e),
                         4)) {
        state.SkipWithError("no bitmap to draw on");
        return;
    }
    const std::string bytes =
        PolyArc(e, pixmap, gc, ArcBox{8, 1004, 2000, 2000}, 500) + InternExisting(e);
    TimeExchanges(state, client, bytes);
}
BENCHMARK(BM_XorArcsThroughSmallClip)
    ->UseManualTime()
    ->ArgNames({"style"})
    ->Arg(3)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Thin solid arcs of extent 0 (a pixel each) on a 16x16 bitmap: 65535-sized
// ones whose start lies far off it against 16-sized ones. Args: arcs.
void BM_ZeroExtentPolyArc(benchmark::State& state) {
    const unsigned count = Share(static_cast<unsigned>(state.range(0)));
    Generation gen;
    RawClient client(gen, false);
    if (!Ready(state, gen, client)) return;
    const Encoder& e = client.Enc();
    const std::uint32_t pixmap = client.Id(1), gc = client.Id(2);
    if (!SmallBitmap(state, client, styles[0], pixmap, gc)) return;
    ArcBox big = kCrossing;
    big.angle2 = 0;
    const std::string bigBytes = PolyArc(e, pixmap, gc, big, count) + InternExisting(e);
    const std::string smallBytes =
        PolyArc(e, pixmap, gc, ArcBox{0, 0, 16, 16, 0, 0}, count) + InternExisting(e);
    TimeBigAgainstSmall(state, client, bigBytes, smallBytes);
}
BENCHMARK(BM_ZeroExtentPolyArc)
    ->UseManualTime()
    ->ArgNames({"arcs"})
    ->Arg(2000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The longest request big requests allow (4 MB, about 350,000 arcs) on the
// 16x16 bitmap in the style, outlined or filled (opcode), against the
// heaviest core request in the same run ("vs_core_fill": 1 or less keeps
// within it); arc(i) gives the i-th arc.
template <class ArcOf>
void TimeLongestArcs(benchmark::State& state, const Style& style, std::uint8_t opcode, ArcOf arc) {
    Generation gen;
    RawClient client(gen, false);
    if (!Ready(state, gen, client)) return;
    const Encoder& e = client.Enc();
    const std::uint32_t maxWords = EnableBigRequests(state, client);
    if (!maxWords) return;
    const unsigned count = Share((maxWords - 4) / 3);
    const std::uint32_t pixmap = client.Id(1), gc = client.Id(2);
    if (!SmallBitmap(state, client, style, pixmap, gc)) return;
    std::string bytes = Header(e, opcode, 0, 0);
    e.Put32(bytes, 4 + 3 * count);
    e.Put32(bytes, pixmap);
    e.Put32(bytes, gc);
    for (unsigned i = 0; i < count; i++)
        PutArc(e, bytes, arc(i));
    if (TimeAgainstCoreFill(state, client, bytes + InternExisting(e), maxWords) >= 0)
        state.counters["items"] = count;
}

// Crossing or 16-sized arcs, all alike. Args: style, 0 small / 1 crossing.
void BM_LongestPolyArc(benchmark::State& state) {
    const ArcBox box = state.range(1) ? kCrossing : ArcBox{0, 0, 16, 16};
    TimeLongestArcs(state, styles[state.range(0)], X_PolyArc, [&](unsigned) { return box; });
}
BENCHMARK(BM_LongestPolyArc)
    ->UseManualTime()
    ->ArgNames({"style", "crossing"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Arcs of 77 sizes near 16 and a new start angle each, so that no two
// neighbours are equal. Args: style.
void BM_LongestVariedPolyArc(benchmark::State& state) {
    TimeLongestArcs(state, styles[state.range(0)], X_PolyArc, [](unsigned i) {
        return ArcBox{
            static_cast<std::int16_t>(i % 5),          static_cast<std::int16_t>(i % 3),
            static_cast<std::uint16_t>(12 + i % 7),    static_cast<std::uint16_t>(12 + i % 11),
            static_cast<std::int16_t>(i * 37 % 23040), 23040};
    });
}
// Filled circles, 16-sized, round the bitmap or through it. Args: 0 small
// / 1 round / 2 crossing.
void BM_LongestPolyFillArc(benchmark::State& state) {
    constexpr std::uint8_t X_PolyFillArc = 71;
    const ArcBox boxes[] = {{0, 0, 16, 16}, {-32000, -32000, 65535, 65535}, kCrossing};
    const ArcBox box = boxes[state.range(0)];
    TimeLongestArcs(state, styles[0], X_PolyFillArc, [&](unsigned) { return box; });
}
BENCHMARK(BM_LongestPolyFillArc)
    ->UseManualTime()
    ->ArgNames({"box"})
    ->DenseRange(0, 2)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The longest request of points through the 16x16 bitmap, as a general
// polygon or as a PolyLine of width 3 with xor (whose pieces are gathered
// so that each pixel is drawn once), against the heaviest core request;
// point(i) gives the i-th point.
template <class Point>
void TimeLongestPoints(benchmark::State& state, bool line, bool evenCount, Point point) {
    constexpr std::uint8_t X_PolyLine = 65, X_FillPoly = 69;
    Generation gen;
    RawClient client(gen, false);
    if (!Ready(state, gen, client)) return;
    const Encoder& e = client.Enc();
    const std::uint32_t maxWords = EnableBigRequests(state, client);
    if (!maxWords) return;
    const unsigned fixed = line ? 4 : 5;
    const unsigned count = Share(maxWords - fixed) & (evenCount ? ~1u : ~0u);
    const std::uint32_t pixmap = client.Id(1), gc = client.Id(2);
    const Style wide{GXxor, 3, LineSolid};
    if (!SmallBitmap(state, client, line ? wide : styles[0], pixmap, gc)) return;
    std::string bytes = Header(e, line ? X_PolyLine : X_FillPoly, 0, 0);
    e.Put32(bytes, fixed + count);
    e.Put32(bytes, pixmap);
    e.Put32(bytes, gc);
    if (!line) e.Put32(bytes, 0); // complex, origin mode
    for (unsigned i = 0; i < count; i++) {
        const auto [x, y] = point(i);
        e.Put16(bytes, static_cast<std::uint16_t>(x));
        e.Put16(bytes, static_cast<std::uint16_t>(y));
    }
    if (TimeAgainstCoreFill(state, client, bytes + InternExisting(e), maxWords) >= 0)
        state.counters["items"] = count;
}

// One zigzag between far corners through the bitmap, or within it.
// Args: 0 polygon / 1 wide line, 0 within / 1 far.
void BM_LongestZigzag(benchmark::State& state) {
    const std::int16_t lo = state.range(1) ? -32000 : 0, hi = state.range(1) ? 32000 : 15;
    TimeLongestPoints(state, state.range(0) != 0, true, [&](unsigned i) {
        return std::pair<std::int16_t, std::int16_t>{i % 2 ? hi : lo, i % 2 ? hi : lo};
    });
}
BENCHMARK(BM_LongestZigzag)
    ->UseManualTime()
    ->ArgNames({"line", "far"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A zigzag within the bitmap whose points wander (no two segments alike,
// none repeated soon). Args: 0 polygon / 1 wide line.
void BM_LongestVariedZigzag(benchmark::State& state) {
    TimeLongestPoints(state, state.range(0) != 0, false, [](unsigned i) {
        return std::pair<std::int16_t, std::int16_t>{static_cast<std::int16_t>(i * 7 % 17),
                                                     static_cast<std::int16_t>(i * 5 % 19)};
    });
}
BENCHMARK(BM_LongestVariedZigzag)
    ->UseManualTime()
    ->ArgNames({"line"})
    ->DenseRange(0, 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_LongestVariedPolyArc)
    ->UseManualTime()
    ->ArgNames({"style"})
    ->DenseRange(0, 5)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
