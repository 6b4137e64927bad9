// Wide dashed lines far longer than their drawable, through the whole
// request path: the longest PolySegment (or PolyLine) big requests allow,
// of slanted 64000-long lines on a 16x16 bitmap, crossing it (in one or in
// many directions) or passing it by, against the same of 16-long ones
// ("vs_small") and against the heaviest core request ("vs_core_fill"; 1 or
// less keeps within it); and polylines of many styles wandering within the
// bitmap or going to and fro across it.
#include <string>

#include "longest_request.h"

namespace {

using namespace requestpath;

constexpr std::uint8_t X_PolyLine = 65, X_PolySegment = 66, X_PolyFillRectangle = 70;
constexpr std::uint32_t GCFunction = 1u << 0, GCBackground = 1u << 3, GCLineWidth = 1u << 4,
                        GCLineStyle = 1u << 5;
constexpr std::uint32_t GXxor = 6;

struct Style {
    std::uint32_t width, line;
};
// Thin double dashes, width 3 solid, width 3 double dashes (4 on, 4 off).
constexpr Style styles[] = {{0, 2}, {3, 0}, {3, 2}};

struct Line {
    std::int16_t x1, y1, x2, y2;
};
constexpr Line lines[] = {{0, 0, 16, 16},                  // small
                          {-32000, -32000, 32000, 32000},  // crossing
                          {-32000, -32000, 32000, -31000}, // hidden
                          {-32000, -32000, 32000, 32000}}; // crossing, fanned out
constexpr int Fanned = 3;
// A fanned line's far end moves down a pixel from one line to the next, over
// this many: no two lines in a row share a direction.
constexpr unsigned FanWidth = 256;

// Segments of one line, or a polyline going to and fro along it.
std::string Lines(const Encoder& e, bool polyline, std::uint32_t drawable, std::uint32_t gc,
                  const Line& l, bool fanned, std::uint32_t maxWords, unsigned& count) {
    count = Share(polyline ? maxWords - 4 : (maxWords - 4) / 2);
    std::string r = Header(e, polyline ? X_PolyLine : X_PolySegment, 0, 0);
    e.Put32(r, 4 + (polyline ? count : 2 * count));
    e.Put32(r, drawable);
    e.Put32(r, gc);
    for (unsigned i = 0; i < count; i++) {
        const bool back = polyline && (i & 1);
        e.Put16(r, static_cast<std::uint16_t>(back ? l.x2 : l.x1));
        e.Put16(r, static_cast<std::uint16_t>(back ? l.y2 : l.y1));
        if (polyline) continue;
        e.Put16(r, static_cast<std::uint16_t>(l.x2));
        e.Put16(r, static_cast<std::uint16_t>(l.y2 - (fanned ? i % FanWidth : 0)));
    }
    return r + InternExisting(e);
}

double Time(RawClient& client, const std::string& bytes) {
    const auto start = Clock::now();
    if (!client.Exchange(bytes, 2)) return -1;
    return Seconds(start);
}

// Args: style, line (1 crossing, 2 hidden, 3 crossing in many directions),
// 0 PolySegment / 1 PolyLine.
void BM_LongestWideDash(benchmark::State& state) {
    const Style& style = styles[state.range(0)];
    const bool polyline = state.range(2) != 0;
    Generation gen;
    RawClient client(gen, false);
    if (!Ready(state, gen, client)) return;
    const Encoder& e = client.Enc();
    const std::uint32_t maxWords = EnableBigRequests(state, client);
    if (!maxWords) return;
    const std::uint32_t pixmap = client.Id(1), gc = client.Id(2);
    std::string gcBytes = Header(e, X_CreateGC, 0, 4 + 5);
    e.Put32(gcBytes, gc);
    e.Put32(gcBytes, pixmap);
    e.Put32(gcBytes, GCFunction | GCForeground | GCBackground | GCLineWidth | GCLineStyle);
    for (std::uint32_t v : {GXxor, 1u, 0u, style.width, style.line})
        e.Put32(gcBytes, v);
    if (!client.Exchange(
            e.CreatePixmap(pixmap, client.Root(), 1, 16, 16) + gcBytes + InternExisting(e), 3)) {
        state.SkipWithError("no bitmap to draw on");
        return;
    }
    unsigned count = 0;
    const bool fanned = state.range(1) == Fanned && !polyline;
    const std::string big =
        Lines(e, polyline, pixmap, gc, lines[state.range(1)], fanned, maxWords, count);
    const std::string small = Lines(e, polyline, pixmap, gc, lines[0], false, maxWords, count);
    double took = 0;
    for (auto _ : state) {
        took = Time(client, big);
        if (took < 0) {
            state.SkipWithError("server answer missing or wrong");
            return;
        }
        state.SetIterationTime(took);
    }
    const double smallTook = Time(client, small), fill = LongestFill(client, maxWords);
    if (smallTook <= 0 || fill <= 0) {
        state.SkipWithError("nothing to compare with");
        return;
    }
    state.counters["lines"] = count;
    state.counters["small_ms"] = smallTook * 1e3;
    state.counters["core_fill_ms"] = fill * 1e3;
    state.counters["vs_small"] = took / smallTook;
    state.counters["vs_core_fill"] = took / fill;
}
BENCHMARK(BM_LongestWideDash)
    ->UseManualTime()
    ->ArgNames({"style", "line", "polyline"})
    ->ArgsProduct({{0, 1, 2}, {1, 2, Fanned}, {0}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongestWideDash)
    ->UseManualTime()
    ->ArgNames({"style", "line", "polyline"})
    ->ArgsProduct({{0, 1, 2}, {1, 2}, {1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The longest dashed PolyLine on the bitmap, round caps, its points
// wandering within it or going to and fro across it.
std::string Wandering(const Encoder& e, std::uint32_t drawable, std::uint32_t gc, bool across,
                      std::uint32_t maxWords, unsigned& count) {
    count = Share(maxWords - 4);
    std::string r = Header(e, X_PolyLine, 0, 0);
    e.Put32(r, 4 + count);
    e.Put32(r, drawable);
    e.Put32(r, gc);
    for (unsigned i = 0; i < count; i++) {
        const int x = across ? (i % 2 ? -32000 : 32000) : static_cast<int>(i * 7 % 16);
        const int y = static_cast<int>(i * (across ? 5 : 3) % 16);
        e.Put16(r, static_cast<std::uint16_t>(x));
        e.Put16(r, static_cast<std::uint16_t>(y));
    }
    return r + InternExisting(e);
}

// Args: width, line style (1 on-off, 2 double), function (3 copy, 6 xor),
// 0 within / 1 across, join (0 miter, 1 round).
void BM_LongestWideDashPolyline(benchmark::State& state) {
    constexpr std::uint32_t GCCapStyle = 1u << 6, GCJoinStyle = 1u << 7, CapRound = 2;
    Generation gen;
    RawClient client(gen, false);
    if (!Ready(state, gen, client)) return;
    const Encoder& e = client.Enc();
    const std::uint32_t maxWords = EnableBigRequests(state, client);
    if (!maxWords) return;
    const std::uint32_t pixmap = client.Id(1), gc = client.Id(2);
    std::string gcBytes = Header(e, X_CreateGC, 0, 4 + 7);
    e.Put32(gcBytes, gc);
    e.Put32(gcBytes, pixmap);
    e.Put32(gcBytes, GCFunction | GCForeground | GCBackground | GCLineWidth | GCLineStyle |
                         GCCapStyle | GCJoinStyle);
    for (std::uint32_t v :
         {static_cast<std::uint32_t>(state.range(2)), 1u, 0u,
          static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1)),
          CapRound, static_cast<std::uint32_t>(state.range(4))})
        e.Put32(gcBytes, v);
    if (!client.Exchange(
            e.CreatePixmap(pixmap, client.Root(), 1, 16, 16) + gcBytes + InternExisting(e), 3)) {
        state.SkipWithError("no bitmap to draw on");
        return;
    }
    unsigned count = 0;
    const std::string big = Wandering(e, pixmap, gc, state.range(3) != 0, maxWords, count);
    double took = 0;
    for (auto _ : state) {
        took = Time(client, big);
        if (took < 0) {
            state.SkipWithError("server answer missing or wrong");
            return;
        }
        state.SetIterationTime(took);
    }
    const double fill = LongestFill(client, maxWords);
    if (fill <= 0) {
        state.SkipWithError("nothing to compare with");
        return;
    }
    state.counters["points"] = count;
    state.counters["core_fill_ms"] = fill * 1e3;
    state.counters["vs_core_fill"] = took / fill;
}
BENCHMARK(BM_LongestWideDashPolyline)
    ->UseManualTime()
    ->ArgNames({"width", "style", "function", "across", "join"})
    ->ArgsProduct({{3, 20}, {1, 2}, {3, 6}, {0, 1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
