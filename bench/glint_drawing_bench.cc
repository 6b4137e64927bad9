// A client's drawing requests streamed into a 1000x700 window of the
// default server (the GLINT screen on the simulated Permedia 2), against
// the same server with "noaccel" and against the processor's own memset or
// memmove of the same bytes, in one run, at each pixel size.  Counters:
// "accel_vs_noaccel" is the software server's time / the accelerated one's
// (at least 1: acceleration never loses); "accel_vs_memory" is memset's or
// memmove's time / the accelerated server's, for the fills and copies.
#include <cstring>
#include <memory>
#include <vector>

#include "request_path.h"
#include "server_process.h"

namespace {

using namespace requestpath;

constexpr std::uint8_t X_MapWindow = 8, X_CopyArea = 62, X_PolyPoint = 64, X_PolyLine = 65,
                       X_PolySegment = 66, X_FillPoly = 69, X_PolyFillRectangle = 70,
                       X_PolyText8 = 74;
constexpr std::uint32_t GCFont = 1u << 14, GCGraphicsExposures = 1u << 16;
constexpr std::uint16_t WinW = 1000, WinH = 700;
constexpr int ScreenW = 1024, ScreenH = 768;
const std::string FontName = "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso8859-1";

enum class Load {
    Rect10,
    Rect100,
    Fill,
    CopyWindow,
    CopyPixmap,
    Segment20,
    Text,
    Point,
    Triangle,
    Polyline,
    Triangle24,
    PolylineLong,
    Triangle48,
    Triangle96,
    Polyline200,
    Polyline400,
    Triangle192,
    Polyline880
};
// What the processor does instead: nothing to compare, a fill, a move.
enum class Memory { None, Set, Move };
Memory MemoryFor(Load l) {
    switch (l) {
    case Load::Fill:
        return Memory::Set;
    case Load::CopyWindow:
    case Load::CopyPixmap:
        return Memory::Move;
    default:
        return Memory::None;
    }
}

// IDs: 1 the window, 2 its GC, 3 the font, 4 a pixmap of the window's size.
bool Prepare(RawClient& c) {
    const Encoder& e = c.Enc();
    std::string r = e.CreateWindow(c.Id(1), c.Root(), WinW, WinH);
    r += e.OneValue(X_MapWindow, c.Id(1));
    r += OpenFont(e, c.Id(3), FontName);
    // Without graphics exposures: the copies answer nothing.
    r += Header(e, X_CreateGC, 0, 7);
    e.Put32(r, c.Id(2));
    e.Put32(r, c.Id(1));
    e.Put32(r, GCForeground | GCFont | GCGraphicsExposures);
    e.Put32(r, 0x5A3C96);
    e.Put32(r, c.Id(3));
    e.Put32(r, 0);
    r += e.CreatePixmap(c.Id(4), c.Root(), c.RootDepth(), WinW, WinH);
    // The pixmap gets something to show.
    r += Header(e, X_PolyFillRectangle, 0, 5);
    e.Put32(r, c.Id(4));
    e.Put32(r, c.Id(2));
    e.Put32(r, 0);
    e.Put16(r, WinW);
    e.Put16(r, WinH);
    r += InternExisting(e);
    return c.Exchange(r, 7);
}

// Requests of one exchange, and how many: milliseconds of drawing each, so
// that a busy machine's delay in waking the server weighs little.
struct Batch {
    std::string bytes;
    unsigned requests = 0;
};

Batch Make(const RawClient& c, Load load) {
    const Encoder& e = c.Enc();
    const std::uint32_t win = c.Id(1), gc = c.Id(2);
    Batch b;
    auto head = [&](std::uint8_t op, std::uint8_t data, std::size_t units, std::uint32_t d) {
        b.bytes += Header(e, op, data, units);
        e.Put32(b.bytes, d);
        e.Put32(b.bytes, gc);
        b.requests++;
    };
    auto rects = [&](int perRequest, int requests, std::uint16_t w, std::uint16_t h) {
        for (int q = 0; q < requests; q++) {
            head(X_PolyFillRectangle, 0, 3 + 2 * perRequest, win);
            for (int i = 0; i < perRequest; i++) {
                const int n = q * perRequest + i;
                e.Put16(b.bytes, static_cast<std::uint16_t>(n * 37 % (WinW - w + 1)));
                e.Put16(b.bytes, static_cast<std::uint16_t>(n * 53 % (WinH - h + 1)));
                e.Put16(b.bytes, w);
                e.Put16(b.bytes, h);
            }
        }
    };
    auto copies = [&](std::uint32_t src, int requests) {
        for (int q = 0; q < requests; q++) {
            b.bytes += Header(e, X_CopyArea, 0, 7);
            e.Put32(b.bytes, src);
            e.Put32(b.bytes, win);
            e.Put32(b.bytes, gc);
            const std::uint16_t a = static_cast<std::uint16_t>(q % 2 ? 0 : 50), z = 50 - a;
            for (std::uint16_t v : {a, a, z, z})
                e.Put16(b.bytes, v);
            e.Put16(b.bytes, WinW - 50);
            e.Put16(b.bytes, WinH - 50);
            b.requests++;
        }
    };
    switch (load) {
    case Load::Rect10:
        rects(100, 80, 10, 10);
        break;
    case Load::Rect100:
        rects(20, 40, 100, 100);
        break;
    case Load::Fill:
        rects(1, 128, WinW, WinH);
        break;
    case Load::CopyWindow:
        copies(win, 64);
        break;
    case Load::CopyPixmap:
        copies(c.Id(4), 64);
        break;
    case Load::Segment20:
        // Horizontal, vertical and sloped, 20 pixels each.
        for (int q = 0; q < 80; q++) {
            head(X_PolySegment, 0, 3 + 2 * 100, win);
            for (int i = 0; i < 100; i++) {
                const int n = q * 100 + i;
                const int x = 10 + n * 41 % (WinW - 40), y = 10 + n * 29 % (WinH - 40);
                const int dx = i % 3 == 1 ? 0 : 19, dy = i % 3 == 0 ? 0 : 19;
                for (int v : {x, y, x + dx, y + dy})
                    e.Put16(b.bytes, static_cast<std::uint16_t>(v));
            }
        }
        break;
    case Load::Text: {
        const std::string line = "The quick brown fox jumps over the lazy dog 0123456789";
        for (int q = 0; q < 160; q++) {
            const std::size_t items = 2 + line.size();
            head(X_PolyText8, 0, 4 + (items + 3) / 4, win);
            e.Put16(b.bytes, static_cast<std::uint16_t>(10 + q * 7 % 600));
            e.Put16(b.bytes, static_cast<std::uint16_t>(20 + q * 16 % 660));
            b.bytes += static_cast<char>(line.size());
            b.bytes += '\0';
            b.bytes += line;
            b.bytes.append((4 - items % 4) % 4, '\0');
        }
        break;
    }
    case Load::Triangle:
    case Load::Triangle24:
    case Load::Triangle48:
    case Load::Triangle96:
    case Load::Triangle192: {
        // Convex triangles about 12 (24, 48, 96, 192) pixels high, one a request.
        const int k = load == Load::Triangle     ? 1
                      : load == Load::Triangle24 ? 2
                      : load == Load::Triangle48 ? 4
                      : load == Load::Triangle96 ? 8
                                                 : 16;
        for (int q = 0; q < 2000; q++) {
            head(X_FillPoly, 0, 3 + 1 + 3, win);
            b.bytes += '\x02'; // convex
            b.bytes += '\x00'; // origin
            b.bytes.append(2, '\0');
            const int x = 10 + q * 41 % (WinW - 30 * k), y = 10 + q * 29 % (WinH - 30 * k);
            for (int v : {x + 5 * k, y, x + 14 * k, y + 9 * k, x, y + 12 * k})
                e.Put16(b.bytes, static_cast<std::uint16_t>(v));
        }
        break;
    }
    case Load::Polyline:
    case Load::PolylineLong:
    case Load::Polyline200:
    case Load::Polyline400:
    case Load::Polyline880: {
        // Three joined pieces of 22 pixels along their major axes (88, 198,
        // 396, 880), one polyline a request.
        const int k = load == Load::Polyline       ? 1
                      : load == Load::PolylineLong ? 4
                      : load == Load::Polyline200  ? 9
                      : load == Load::Polyline400  ? 18
                                                   : 40;
        // The longest would not fit the usual margin; 13k covers its reach.
        const int m = k > 18 ? 13 * k : 30 * k;
        for (int q = 0; q < 2000; q++) {
            head(X_PolyLine, 0, 3 + 4, win);
            const int x = 10 + q * 41 % (WinW - m), y = 10 + q * 29 % (WinH - m);
            for (int v : {x, y, x + 8 * k, y, x + 8 * k, y + 8 * k, x + 14 * k, y + 12 * k})
                e.Put16(b.bytes, static_cast<std::uint16_t>(v));
        }
        break;
    }
    case Load::Point:
        for (int q = 0; q < 80; q++) {
            head(X_PolyPoint, 0, 3 + 500, win);
            for (int i = 0; i < 500; i++) {
                const int n = q * 500 + i;
                e.Put16(b.bytes, static_cast<std::uint16_t>(n * 7 % WinW));
                e.Put16(b.bytes, static_cast<std::uint16_t>(n * 13 % WinH));
            }
        }
        break;
    }
    b.bytes += InternExisting(e);
    b.requests++;
    return b;
}

// The processor's own version of a batch of fills or copies: the same rows
// of the same bytes in a frame of the screen's size.
class MemoryLoad {
  public:
    explicit MemoryLoad(int bpp)
        : bytes_(bpp / 8), frame_(std::size_t(ScreenW) * ScreenH * bytes_, 0),
          source_(frame_.size(), 0x33) {}
    void Run(Memory m, int requests) {
        const std::size_t pitch = std::size_t(ScreenW) * bytes_;
        for (int q = 0; q < requests; q++) {
            if (m == Memory::Set) {
                for (int y = 0; y < WinH; y++)
                    std::memset(frame_.data() + y * pitch, 0x5A + q, std::size_t(WinW) * bytes_);
                continue;
            }
            // As the copies above: 50 pixels down and right, then back.
            const bool down = q % 2 == 0;
            const std::size_t w = std::size_t(WinW - 50) * bytes_, h = WinH - 50;
            const std::size_t from = down ? 0 : 50 * pitch + 50 * bytes_;
            const std::size_t to = down ? 50 * pitch + 50 * bytes_ : 0;
            const std::uint8_t* src = (pixmap_ ? source_.data() : frame_.data());
            for (std::size_t i = 0; i < h; i++) {
                const std::size_t row = down ? h - 1 - i : i;
                std::memmove(frame_.data() + to + row * pitch, src + from + row * pitch, w);
            }
        }
        benchmark::DoNotOptimize(frame_.data());
        benchmark::ClobberMemory();
    }
    void FromPixmap(bool on) { pixmap_ = on; }

  private:
    std::size_t bytes_;
    std::vector<std::uint8_t> frame_, source_;
    bool pixmap_ = false;
};

// The two servers of one pixel size, kept for the benchmarks that follow.
struct Pair {
    int bpp = 0;
    std::unique_ptr<ServerProcess> fast, soft;
    std::unique_ptr<RawClient> a, s;
    bool ok = false;
};
Pair& Servers(int bpp) {
    static Pair pair;
    if (pair.bpp == bpp) return pair;
    pair = Pair{};
    pair.bpp = bpp;
    const std::vector<std::string> args = {"-bpp", std::to_string(bpp)};
    pair.fast = std::make_unique<ServerProcess>(false, args);
    pair.soft = std::make_unique<ServerProcess>(true, args);
    pair.a = std::make_unique<RawClient>(pair.fast->TakeConnection(), false);
    pair.s = std::make_unique<RawClient>(pair.soft->TakeConnection(), false);
    pair.ok = pair.a->Ok() && pair.s->Ok() && Prepare(*pair.a) && Prepare(*pair.s);
    return pair;
}

void BM_GlintDrawing(benchmark::State& state) {
    const Load load = static_cast<Load>(state.range(0));
    const int bpp = static_cast<int>(state.range(1));
    Pair& p = Servers(bpp);
    if (!p.ok) {
        state.SkipWithError("no server to draw on");
        return;
    }
    const Batch fastBatch = Make(*p.a, load), softBatch = Make(*p.s, load);
    const Memory memory = MemoryFor(load);
    MemoryLoad cpu(bpp);
    cpu.FromPixmap(load == Load::CopyPixmap);
    // One untimed exchange each, so that caches and glyphs are warm.
    if (!p.a->Exchange(fastBatch.bytes, fastBatch.requests) ||
        !p.s->Exchange(softBatch.bytes, softBatch.requests)) {
        state.SkipWithError("server answer missing");
        return;
    }
    double accelerated = 0, software = 0, processor = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        if (!p.a->Exchange(fastBatch.bytes, fastBatch.requests)) {
            state.SkipWithError("accelerated server answer missing");
            return;
        }
        const double took = Seconds(start);
        accelerated += took;
        state.SetIterationTime(took);
        start = Clock::now();
        if (!p.s->Exchange(softBatch.bytes, softBatch.requests)) {
            state.SkipWithError("software server answer missing");
            return;
        }
        software += Seconds(start);
        if (memory != Memory::None) {
            start = Clock::now();
            cpu.Run(memory, static_cast<int>(fastBatch.requests - 1));
            processor += Seconds(start);
        }
    }
    const double n = static_cast<double>(state.iterations()) * (fastBatch.requests - 1);
    state.counters["accel_req_per_s"] = n / accelerated;
    state.counters["noaccel_req_per_s"] = n / software;
    state.counters["accel_vs_noaccel"] = software / accelerated;
    if (memory != Memory::None) {
        state.counters["accel_vs_memory"] = processor / accelerated;
        state.counters["noaccel_vs_memory"] = processor / software;
    }
}

// Rows by pixel size first, so that each size's two servers start once.
[[maybe_unused]] const bool registered = [] {
    const char* names[] = {"rect10x10",   "rect100x100",  "fill1000x700", "copy_window",
                           "copy_pixmap", "segment20",    "polytext8",    "polypoint",
                           "triangle12",  "polyline3",    "triangle24",   "polyline3x32",
                           "triangle48",  "triangle96",   "polyline3x72", "polyline3x144",
                           "triangle192", "polyline3x320"};
    for (int bpp : {8, 16, 32})
        for (int load = 0; load <= static_cast<int>(Load::Polyline880); load++)
            benchmark::RegisterBenchmark(
                (std::string("BM_GlintDrawing/") + names[load] + "/bpp:" + std::to_string(bpp))
                    .c_str(),
                BM_GlintDrawing)
                ->UseManualTime()
                ->Args({load, bpp});
    return true;
}();

} // namespace
