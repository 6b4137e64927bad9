// Wide dashed lines far longer than their drawable, through the whole
// request path: the longest PolySegment (or PolyLine) big requests allow,
// of slanted 64000-long lines on a 16x16 bitmap, crossing it (in one or in
// many directions) or passing it by, against the same of 16-long ones
// ("vs_small") and against the heaviest core request ("vs_core_fill"; 1 or
// less keeps within it); and polylines of many styles wandering within the
// bitmap or going to and fro across it; and dashes far wider than the
// bitmap with round caps.
#include <initializer_list>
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

// The 16x16 bitmap and its GC (the function, foreground 1, background 0,
// then the values of the masks past GCBackground); false when skipped.
bool Bitmap(benchmark::State& state, RawClient& client, std::uint32_t pixmap, std::uint32_t gc,
            std::uint32_t function, std::uint32_t mask,
            std::initializer_list<std::uint32_t> values) {
    const Encoder& e = client.Enc();
    std::string gcBytes =
        Header(e, X_CreateGC, 0, static_cast<std::uint16_t>(4 + 3 + values.size()));
    e.Put32(gcBytes, gc);
    e.Put32(gcBytes, pixmap);
    e.Put32(gcBytes, GCFunction | GCForeground | GCBackground | mask);
    for (std::uint32_t v : {function, 1u, 0u})
        e.Put32(gcBytes, v);
    for (std::uint32_t v : values)
        e.Put32(gcBytes, v);
    if (client.Exchange(
            e.CreatePixmap(pixmap, client.Root(), 1, 16, 16) + gcBytes + InternExisting(e), 3))
        return true;
    state.SkipWithError("no bitmap to draw on");
    return false;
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
    if (!Bitmap(state, client, pixmap, gc, GXxor, GCLineWidth | GCLineStyle,
                {style.width, style.line}))
        return;
    unsigned count = 0;
    const bool fanned = state.range(1) == Fanned && !polyline;
    const std::string big =
        Lines(e, polyline, pixmap, gc, lines[state.range(1)], fanned, maxWords, count);
    const std::string small = Lines(e, polyline, pixmap, gc, lines[0], false, maxWords, count);
    const double took = TimeAgainstCoreFill(state, client, big, maxWords);
    if (took < 0) return;
    const double smallTook = TimeRequest(client, small);
    if (smallTook <= 0) {
        state.SkipWithError("nothing to compare with");
        return;
    }
    state.counters["lines"] = count;
    state.counters["small_ms"] = smallTook * 1e3;
    state.counters["vs_small"] = took / smallTook;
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

// A PolySegment of crossing lines on the bitmap, on-off dashes (4 on, 4
// off) far wider than it, round caps: every dash has a half disk of tens of
// thousands of rows at each end, thousands of them reaching the bitmap.
// With copy the first line covers the bitmap and the rest are left out, so
// the longest request fits; with xor each line still walks its dashes near
// the bitmap, and 16 lines show the cost a line ("vs_core_fill" here is
// theirs, not the longest request's).
// Args: width, function (3 copy, 6 xor), line (1 crossing, 3 fanned out).
void HugeRoundDash(benchmark::State& state, bool longest) {
    constexpr std::uint32_t GCCapStyle = 1u << 6, CapRound = 2, LineOnOffDash = 1;
    Generation gen;
    RawClient client(gen, false);
    if (!Ready(state, gen, client)) return;
    const Encoder& e = client.Enc();
    const std::uint32_t maxWords = EnableBigRequests(state, client);
    if (!maxWords) return;
    const std::uint32_t pixmap = client.Id(1), gc = client.Id(2);
    const auto arg = [&](int i) { return static_cast<std::uint32_t>(state.range(i)); };
    if (!Bitmap(state, client, pixmap, gc, arg(1), GCLineWidth | GCLineStyle | GCCapStyle,
                {arg(0), LineOnOffDash, CapRound}))
        return;
    unsigned count = 0;
    const bool fanned = state.range(2) == Fanned;
    constexpr std::uint32_t SixteenLines = 4 + 2 * 16;
    const std::string big = Lines(e, false, pixmap, gc, lines[state.range(2)], fanned,
                                  longest ? maxWords : SixteenLines, count);
    if (TimeAgainstCoreFill(state, client, big, maxWords) >= 0) state.counters["lines"] = count;
}
void BM_LongestHugeRoundDash(benchmark::State& state) {
    HugeRoundDash(state, true);
}
BENCHMARK(BM_LongestHugeRoundDash)
    ->UseManualTime()
    ->ArgNames({"width", "function", "line"})
    ->ArgsProduct({{36873, 65535}, {3}, {1, Fanned}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
void BM_HugeRoundDash(benchmark::State& state) {
    HugeRoundDash(state, false);
}
BENCHMARK(BM_HugeRoundDash)
    ->UseManualTime()
    ->ArgNames({"width", "function", "line"})
    ->ArgsProduct({{36873, 65535}, {6}, {1, Fanned}})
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
    const auto arg = [&](int i) { return static_cast<std::uint32_t>(state.range(i)); };
    if (!Bitmap(state, client, pixmap, gc, arg(2),
                GCLineWidth | GCLineStyle | GCCapStyle | GCJoinStyle,
                {arg(0), arg(1), CapRound, arg(4)}))
        return;
    unsigned count = 0;
    const std::string big = Wandering(e, pixmap, gc, state.range(3) != 0, maxWords, count);
    if (TimeAgainstCoreFill(state, client, big, maxWords) >= 0) state.counters["points"] = count;
}
BENCHMARK(BM_LongestWideDashPolyline)
    ->UseManualTime()
    ->ArgNames({"width", "style", "function", "across", "join"})
    ->ArgsProduct({{3, 20}, {1, 2}, {3, 6}, {0, 1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
