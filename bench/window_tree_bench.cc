// Window-tree changes over a parent holding many overlapping 10x10
// children at scattered places, through the whole request path: mapping
// the parent, unmapping it, restacking, moving, circulating, mapping the
// children (also with every other one mapped before) and destroying them.  The same change on a
// tree of a hundredth of the children in a parent of a hundredth of the area (the same crowding) is
// timed beside it: "per_window" is the big tree's time a child over the
// small one's (near 1 or less when the work follows the windows), and
// "vs_core_fill" the big tree's time over the heaviest core request's in
// the same run (1 or less keeps within it).
#include <random>
#include <string>

#include "longest_request.h"

namespace {

using namespace requestpath;

constexpr std::uint8_t X_DestroySubwindows = 5, X_MapWindow = 8, X_MapSubwindows = 9,
                       X_UnmapWindow = 10, X_ConfigureWindow = 12, X_CirculateWindow = 13;
constexpr std::uint16_t CWXY = 1 | 2, CWStack = 64;
constexpr std::uint32_t CWBackPixelMask = 1u << 1, CWSaveUnderMask = 1u << 10;
constexpr std::uint32_t Above = 0, Below = 1, RaiseLowest = 0;

enum Case {
    MapParent,
    UnmapParent,
    RaiseBottomChild,
    LowerTopChild,
    MoveChildFar,
    MoveBigChild,
    Circulate,
    MapChildren,
    DestroyChildren,
    MapChildrenInterleaved, // every other child mapped before MapSubwindows
    MapChildrenSaveUnder,   // the same under a mapped save-under child on top
};

std::string CreateChild(const Encoder& e, std::uint32_t wid, std::uint32_t parent, int x, int y,
                        int w, int h, std::uint32_t pixel, bool saveUnder = false) {
    std::string r = Header(e, X_CreateWindow, 0, saveUnder ? 10 : 9);
    e.Put32(r, wid);
    e.Put32(r, parent);
    e.Put16(r, static_cast<std::uint16_t>(x));
    e.Put16(r, static_cast<std::uint16_t>(y));
    e.Put16(r, static_cast<std::uint16_t>(w));
    e.Put16(r, static_cast<std::uint16_t>(h));
    e.Put16(r, 0); // border width
    e.Put16(r, 1); // InputOutput
    e.Put32(r, 0);
    e.Put32(r, CWBackPixelMask | (saveUnder ? CWSaveUnderMask : 0));
    e.Put32(r, pixel);
    if (saveUnder) e.Put32(r, 1);
    return r;
}

std::string Configure(const Encoder& e, std::uint32_t wid, std::uint16_t mask,
                      std::initializer_list<std::uint32_t> values) {
    std::string r = Header(e, X_ConfigureWindow, 0, 3 + values.size());
    e.Put32(r, wid);
    e.Put16(r, mask);
    e.Put16(r, 0);
    for (std::uint32_t v : values)
        e.Put32(r, v);
    return r;
}

// A tree: the parent (ID base) on the root, children base+1... from the
// bottom up; the big child of MoveBigChild sits in the middle of the stack.
struct Tree {
    std::uint32_t parent;
    int width, height, children;
};

// The requests making the tree, with the parent unmapped and (unless the
// case maps them) every child mapped, then the case's preparation.
std::string Build(const RawClient& c, const Tree& t, Case k) {
    const Encoder& e = c.Enc();
    const bool interleaved = k == MapChildrenInterleaved || k == MapChildrenSaveUnder;
    const bool mapsChildren = k == MapChildren || interleaved;
    std::string r = CreateChild(e, t.parent, c.Root(), 0, 0, t.width, t.height, 0);
    if (k == MapChildren) r += e.OneValue(X_MapWindow, t.parent);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> x(0, t.width - 10), y(0, t.height - 10);
    for (int i = 1; i <= t.children; i++) {
        const bool big = k == MoveBigChild && i == t.children / 2;
        const int side = big ? t.width / 4 : 10;
        r += CreateChild(e, t.parent + static_cast<std::uint32_t>(i), t.parent,
                         big ? t.width / 8 : x(rng), big ? t.height / 8 : y(rng), side, side,
                         static_cast<std::uint32_t>(i));
        // Mapped while the parent is not: cheap, and viewable once it is.
        if (interleaved && i % 2)
            r += e.OneValue(X_MapWindow, t.parent + static_cast<std::uint32_t>(i));
    }
    if (k == MapChildrenSaveUnder) {
        const std::uint32_t top = t.parent + static_cast<std::uint32_t>(t.children) + 1;
        r += CreateChild(e, top, t.parent, t.width / 4, t.height / 4, t.width / 2, t.height / 2, 0,
                         true);
        r += e.OneValue(X_MapWindow, top);
    }
    if (interleaved) r += e.OneValue(X_MapWindow, t.parent);
    if (!mapsChildren) r += e.OneValue(X_MapSubwindows, t.parent);
    if (k != MapParent && !mapsChildren) r += e.OneValue(X_MapWindow, t.parent);
    return r;
}

std::string Change(const RawClient& c, const Tree& t, Case k) {
    const Encoder& e = c.Enc();
    const auto child = [&](int i) { return t.parent + static_cast<std::uint32_t>(i); };
    switch (k) {
    case MapParent:
        return e.OneValue(X_MapWindow, t.parent);
    case UnmapParent:
        return e.OneValue(X_UnmapWindow, t.parent);
    case RaiseBottomChild:
        return Configure(e, child(1), CWStack, {Above});
    case LowerTopChild:
        return Configure(e, child(t.children), CWStack, {Below});
    case MoveChildFar:
        return Configure(
            e, child(t.children / 2), CWXY,
            {static_cast<std::uint32_t>(t.width - 20), static_cast<std::uint32_t>(t.height - 20)});
    case MoveBigChild:
        return Configure(
            e, child(t.children / 2), CWXY,
            {static_cast<std::uint32_t>(t.width / 2), static_cast<std::uint32_t>(t.height / 2)});
    case Circulate:
        return Header(e, X_CirculateWindow, RaiseLowest, 2) + [&] {
            std::string w;
            e.Put32(w, t.parent);
            return w;
        }();
    case MapChildren:
    case MapChildrenInterleaved:
    case MapChildrenSaveUnder:
        return e.OneValue(X_MapSubwindows, t.parent);
    case DestroyChildren:
        return e.OneValue(X_DestroySubwindows, t.parent);
    }
    return {};
}

// Builds the tree, times the change (with one round trip), destroys the
// tree; a negative time when something failed.
double TimeChange(RawClient& c, const Tree& t, Case k) {
    const Encoder& e = c.Enc();
    // The parent, the children, one MapSubwindows or MapWindow of the
    // parent before them, one MapWindow after them, every other child's
    // MapWindow when interleaved, the round trip.
    const bool interleaved = k == MapChildrenInterleaved || k == MapChildrenSaveUnder;
    const bool mapsChildren = k == MapChildren || interleaved;
    const unsigned buildRequests = 1 + static_cast<unsigned>(t.children) + 1 +
                                   (k != MapParent && !mapsChildren ? 1 : 0) +
                                   (interleaved ? static_cast<unsigned>(t.children + 1) / 2 : 0) +
                                   (k == MapChildrenSaveUnder ? 2 : 0) + 1;
    if (!c.Exchange(Build(c, t, k) + InternExisting(e), buildRequests)) return -1;
    const std::string change = Change(c, t, k) + InternExisting(e);
    const auto start = Clock::now();
    if (!c.Exchange(change, 2)) return -1;
    const double took = Seconds(start);
    if (!c.Exchange(e.OneValue(X_DestroyWindow, t.parent) + InternExisting(e), 2)) return -1;
    return took;
}

// Args: case, children of the big tree.
void BM_WindowTreeChange(benchmark::State& state) {
    const auto k = static_cast<Case>(state.range(0));
    const int n = static_cast<int>(Share(static_cast<unsigned>(state.range(1))));
    Generation gen;
    RawClient client(gen, false);
    if (!Ready(state, gen, client)) return;
    const std::uint32_t maxWords = EnableBigRequests(state, client);
    if (!maxWords) return;
    const Tree big{client.Id(0x10000), 1000, 700, n};
    const Tree small{client.Id(0x100), 100, 70, n / 100 > 1 ? n / 100 : 2};
    double bigTime = 0, smallTime = 0;
    for (auto _ : state) {
        const double took = TimeChange(client, big, k);
        const double smallTook = TimeChange(client, small, k);
        if (took < 0 || smallTook < 0) {
            state.SkipWithError("server answer missing or wrong");
            return;
        }
        bigTime += took;
        smallTime += smallTook;
        state.SetIterationTime(took);
    }
    const double fill = LongestFill(client, maxWords);
    if (fill <= 0) {
        state.SkipWithError("no core fill to compare with");
        return;
    }
    const double iters = static_cast<double>(state.iterations());
    state.counters["windows"] = n;
    state.counters["small_ms"] = smallTime / iters * 1e3;
    state.counters["core_fill_ms"] = fill * 1e3;
    state.counters["per_window"] =
        (bigTime / n) / (smallTime / static_cast<double>(small.children));
    state.counters["vs_core_fill"] = bigTime / iters / fill;
}
BENCHMARK(BM_WindowTreeChange)
    ->UseManualTime()
    ->ArgNames({"case", "children"})
    ->ArgsProduct({{MapParent, UnmapParent, RaiseBottomChild, LowerTopChild, MoveChildFar,
                    MoveBigChild, Circulate, MapChildren, DestroyChildren, MapChildrenInterleaved,
                    MapChildrenSaveUnder},
                   {32000}})
    ->Args({MapChildren, 100000})
    ->Args({MapChildrenInterleaved, 100000})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

} // namespace
