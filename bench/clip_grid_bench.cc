// Items drawn through a clip of many boxes on the board, through the whole
// request path of the release server: a mapped 1000x700 window and a GC
// whose clip is 512 one-pixel rows across 512 one-pixel columns (about
// 175,000 boxes), against the same items through a one-box clip.
// "grid_us" and "box_us" are the cost of one item each way and "ratio" their
// quotient: near 1 when an item's cost follows what it draws rather than
// the number of boxes.
#include <functional>
#include <string>

#include <benchmark/benchmark.h>

#include "server_process.h"

namespace {

using namespace requestpath;

constexpr std::uint8_t X_MapWindow = 8, X_OpenFont = 45, X_SetClipRectangles = 59, X_PolyPoint = 64,
                       X_PolySegment = 66, X_PolyRectangle = 67, X_PolyArc = 68,
                       X_PolyFillRectangle = 70, X_PolyText8 = 74;
constexpr std::uint32_t GCFont = 1u << 14;
constexpr int W = 1000, H = 700;

// The benchmark argument is cast to this type, so the order here gives the item numbers and the
// DenseRange below must cover them.
enum class Item { FillRect, Point, Arc, ShortSegment, Diagonal, Outline, Text };

struct Load {
    std::uint8_t major;
    unsigned count; // items in one request
    // Appends the wire bytes of item k to the request body.
    std::function<void(const Encoder&, std::string&, unsigned)> put;
};

// Also writes a segment, as x1, y1, x2, y2, and the first eight bytes of an arc. A negative value
// goes out as its 16-bit two's complement.
void Rect(const Encoder& e, std::string& r, int x, int y, int w, int h) {
    e.Put16(r, static_cast<std::uint16_t>(x));
    e.Put16(r, static_cast<std::uint16_t>(y));
    e.Put16(r, static_cast<std::uint16_t>(w));
    e.Put16(r, static_cast<std::uint16_t>(h));
}

// Counts small enough that the unmended server answers within seconds.
Load LoadOf(Item item) {
    switch (item) {
    case Item::FillRect:
        // The multipliers scatter the items, and the moduli leave room for their size: x is at
        // most 989, so a 4-pixel rectangle ends within the 1000-pixel window.
        return {X_PolyFillRectangle, 100, [](const Encoder& e, std::string& r, unsigned k) {
                    Rect(e, r, static_cast<int>(k * 37 % 990), static_cast<int>(k * 53 % 690), 4,
                         4);
                }};
    case Item::Point:
        return {X_PolyPoint, 1000, [](const Encoder& e, std::string& r, unsigned k) {
                    e.Put16(r, static_cast<std::uint16_t>(k * 37 % W));
                    e.Put16(r, static_cast<std::uint16_t>(k * 53 % H));
                }};
    case Item::Arc:
        return {X_PolyArc, 20, [](const Encoder& e, std::string& r, unsigned k) {
                    Rect(e, r, static_cast<int>(k * 47 % 970), static_cast<int>(k * 31 % 670), 20,
                         20);
                    e.Put16(r, 0);
                    e.Put16(r, 360 * 64);
                }};
    case Item::ShortSegment:
        return {X_PolySegment, 500, [](const Encoder& e, std::string& r, unsigned k) {
                    const int x = static_cast<int>(k * 37 % 990),
                              y = static_cast<int>(k * 53 % 690);
                    // Even items lean right and odd ones left: item 1 runs from (37, 53) to (34,
                    // 55).
                    Rect(e, r, x, y, x + 3 - static_cast<int>(k % 2) * 6, y + 2);
                }};
    case Item::Diagonal:
        return {X_PolySegment, 50, [](const Encoder& e, std::string& r, unsigned k) {
                    if (k % 2)
                        Rect(e, r, 0, 0, W - 1, H - 1);
                    else
                        Rect(e, r, W - 1, 0, 0, H - 1);
                }};
    case Item::Outline:
        return {X_PolyRectangle, 100, [](const Encoder& e, std::string& r, unsigned k) {
                    Rect(e, r, static_cast<int>(k * 37 % 900), static_cast<int>(k * 53 % 600), 90,
                         90);
                }};
    case Item::Text:
        // Items of 20 characters, each moved back over the one before.
        return {X_PolyText8, 50, [](const Encoder&, std::string& r, unsigned k) {
                    // An item is a length byte, a signed delta byte and the characters. The delta
                    // of -120 takes back 20 characters of 6 pixels, and the first item has nothing
                    // to take back.
                    r += static_cast<char>(20);
                    r += static_cast<char>(k ? -120 : 0);
                    r += "Through a grid: 0123";
                }};
    }
    return {};
}

std::string Request(const Encoder& e, const Load& load, std::uint32_t window, std::uint32_t gc) {
    std::string body;
    for (unsigned k = 0; k < load.count; k++)
        load.put(e, body, k);
    // PolyText8 has a single start point, x 5 and y 300, ahead of its items; the other requests
    // carry coordinates in each item.
    if (load.major == X_PolyText8) {
        std::string at;
        e.Put16(at, 5);
        e.Put16(at, 300);
        body = at + body;
    }
    // Padding comes before the length is worked out, since that field counts 4-byte words. 100
    // rectangles are 800 bytes, so the length is 3 + 200 = 203, the 3 being header, window and GC.
    body.resize((body.size() + 3) / 4 * 4, '\0');
    std::string r = Header(e, load.major, 0, 3 + body.size() / 4);
    e.Put32(r, window);
    e.Put32(r, gc);
    return r + body;
}

bool Prepare(RawClient& client, std::uint32_t window, std::uint32_t grid, std::uint32_t box) {
    const Encoder& e = client.Enc();
    const std::uint32_t font = client.Id(4);
    std::string bytes =
        e.CreateWindow(window, client.Root(), W, H) + e.OneValue(X_MapWindow, window);
    // Three words hold the header, the font id and the name length; "fixed" with 3 bytes of
    // padding fills the other two.
    std::string open = Header(e, X_OpenFont, 0, 3 + 2);
    e.Put32(open, font);
    e.Put16(open, 5);
    e.Put16(open, 0);
    open += "fixed";
    open.resize(open.size() + 3, '\0');
    bytes += open;
    // GC values must follow in rising order of their mask bits, so the foreground comes before the
    // font, which is bit 14.
    for (std::uint32_t gc : {grid, box}) {
        std::string r = Header(e, X_CreateGC, 0, 4 + 2);
        e.Put32(r, gc);
        e.Put32(r, window);
        e.Put32(r, GCForeground | GCFont);
        e.Put32(r, 0xffffff);
        e.Put32(r, font);
        bytes += r;
    }
    // Ordering 0 is UnSorted, which crossing rows and columns need. Within the window, 350 even
    // rows are one box each and the 350 rows between them hold 500 boxes each, 175,350 together.
    std::string clip = Header(e, X_SetClipRectangles, 0, 3 + 2 * 1024);
    e.Put32(clip, grid);
    e.Put32(clip, 0);
    for (int k = 0; k < 512; k++)
        Rect(e, clip, 0, 2 * k, W, 1);
    for (int k = 0; k < 512; k++)
        Rect(e, clip, 2 * k, 0, 1, H);
    std::string one = Header(e, X_SetClipRectangles, 0, 3 + 2);
    e.Put32(one, box);
    e.Put32(one, 0);
    Rect(e, one, 0, 0, W, H);
    // The number given to Exchange counts the requests sent: create, map, open font, two GCs, two
    // clips and the closing intern make 8. A request added here must raise it.
    return client.Exchange(bytes + clip + one + InternExisting(e), 8);
}

// Args: the item.
void BM_ClipGridItems(benchmark::State& state) {
    const Load load = LoadOf(static_cast<Item>(state.range(0)));
    ServerProcess server(false);
    RawClient client(server.TakeConnection(), false);
    const std::uint32_t window = client.Id(1), grid = client.Id(2), box = client.Id(3);
    if (!client.Ok() || !Prepare(client, window, grid, box)) {
        state.SkipWithError("no server to draw on");
        return;
    }
    const Encoder& e = client.Enc();
    // Both byte strings are built ahead of the loop, so encoding is not timed. Each holds the
    // drawing request and an intern, hence the 2 passed to Exchange.
    const std::string gridBytes = Request(e, load, window, grid) + InternExisting(e);
    const std::string boxBytes = Request(e, load, window, box) + InternExisting(e);
    // One untimed exchange each: a GC's first use computes its composite
    // clip, once per GC, not per request.
    if (!client.Exchange(gridBytes, 2) || !client.Exchange(boxBytes, 2)) {
        state.SkipWithError("server answer missing");
        return;
    }
    double gridTime = 0, boxTime = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        if (!client.Exchange(gridBytes, 2)) {
            state.SkipWithError("server answer missing");
            return;
        }
        const double took = Seconds(start);
        gridTime += took;
        // The grid exchange alone becomes the reported time; the box exchange shows up just in the
        // counters.
        state.SetIterationTime(took);
        start = Clock::now();
        if (!client.Exchange(boxBytes, 2)) {
            state.SkipWithError("server answer missing");
            return;
        }
        boxTime += Seconds(start);
    }
    // Times are per item, not per request: 3 iterations of 100 rectangles taking 0.03 s in total
    // give 100 us. The round trip is part of both figures.
    const double n = static_cast<double>(state.iterations()) * load.count;
    state.counters["grid_us"] = gridTime / n * 1e6;
    state.counters["box_us"] = boxTime / n * 1e6;
    state.counters["ratio"] = gridTime / boxTime;
}
BENCHMARK(BM_ClipGridItems)
    ->UseManualTime()
    ->ArgNames({"item"})
    ->DenseRange(0, 6)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
