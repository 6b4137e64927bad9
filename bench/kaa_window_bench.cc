// A client's drawing load on a window (solid fills, copies, lines and
// segments, text) through the whole request path, on the accelerated screen
// over the Permedia 2 model and on the colour framebuffer's screen, at each
// pixel size.  The benchmark's own time is the accelerated screen's;
// "ratio" is the framebuffer screen's time for the same load in the same
// run over that: above 1 the accelerated screen is faster.
#include <cstdlib>
#include <string>

#include "glint_board.h"
#include "request_path.h"
#include "wire/kaa/kaa_screen.h"

namespace {

using namespace requestpath;

constexpr std::uint8_t X_MapWindow = 8, X_CopyArea = 62, X_PolyLine = 65, X_PolySegment = 66,
                       X_PolyFillRectangle = 70, X_PolyText8 = 74, X_ImageText8 = 76;
constexpr std::uint32_t GCFont = 1u << 14, GCGraphicsExposures = 1u << 16,
                        CWOverrideRedirect = 1u << 9;
constexpr std::uint16_t WinW = 800, WinH = 600;
const std::string FontName = "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso8859-1";

// The requests of one pass over the window (ID 1) with the GC (ID 2).
std::string Pass(const Encoder& e, std::uint32_t win, std::uint32_t gc) {
    std::string r;
    auto head = [&](std::uint8_t op, std::uint8_t data, std::size_t units) {
        r += Header(e, op, data, units);
        e.Put32(r, win);
    };
    // Fills: large and small rectangles.
    head(X_PolyFillRectangle, 0, 3 + 2 * 16);
    e.Put32(r, gc);
    for (int i = 0; i < 16; i++) {
        const auto big = static_cast<std::uint16_t>(i < 4 ? 300 : 40);
        e.Put16(r, static_cast<std::uint16_t>(13 + 47 * i % 480));
        e.Put16(r, static_cast<std::uint16_t>(7 + 31 * i % 280));
        e.Put16(r, big);
        e.Put16(r, static_cast<std::uint16_t>(big * 2 / 3));
    }
    // Copies within the window, both directions.
    for (int i = 0; i < 8; i++) {
        head(X_CopyArea, 0, 7);
        e.Put32(r, win);
        e.Put32(r, gc);
        const bool down = i % 2 == 0;
        e.Put16(r, static_cast<std::uint16_t>(down ? 10 : 60));
        e.Put16(r, static_cast<std::uint16_t>(down ? 10 : 50));
        e.Put16(r, static_cast<std::uint16_t>(down ? 60 : 10));
        e.Put16(r, static_cast<std::uint16_t>(down ? 50 : 10));
        e.Put16(r, 400);
        e.Put16(r, 300);
    }
    // Lines: a grid of straight segments and a sloped polyline.
    head(X_PolySegment, 0, 3 + 2 * 40);
    e.Put32(r, gc);
    for (int i = 0; i < 20; i++) {
        const auto at = static_cast<std::uint16_t>(5 + 29 * i);
        for (std::uint16_t v : {std::uint16_t(0), at, std::uint16_t(WinW - 1), at})
            e.Put16(r, v);
        for (std::uint16_t v : {at, std::uint16_t(0), at, std::uint16_t(WinH - 1)})
            e.Put16(r, v);
    }
    head(X_PolyLine, 0, 3 + 24);
    e.Put32(r, gc);
    for (int i = 0; i < 24; i++) {
        e.Put16(r, static_cast<std::uint16_t>(i * 33 % WinW));
        e.Put16(r, static_cast<std::uint16_t>((i * 97 + 11) % WinH));
    }
    // Text, drawn and imaged.
    const std::string line = "The quick brown fox jumps over the lazy dog 0123456789";
    for (int i = 0; i < 8; i++) {
        const std::size_t items = 2 + line.size();
        head(X_PolyText8, 0, 4 + (items + 3) / 4);
        e.Put32(r, gc);
        e.Put16(r, 20);
        e.Put16(r, static_cast<std::uint16_t>(40 + 30 * i));
        r += static_cast<char>(line.size());
        r += '\0';
        r += line;
        r.append((4 - items % 4) % 4, '\0');
        head(X_ImageText8, static_cast<std::uint8_t>(line.size()), 4 + (line.size() + 3) / 4);
        e.Put32(r, gc);
        e.Put16(r, 20);
        e.Put16(r, static_cast<std::uint16_t>(300 + 30 * i));
        r += line;
        r.append((4 - line.size() % 4) % 4, '\0');
    }
    return r;
}
constexpr unsigned PassRequests = 1 + 8 + 2 + 16;

// The mapped window, its GC with the font, then one round trip.
bool MakeWindow(RawClient& c) {
    const Encoder& e = c.Enc();
    std::string r = Header(e, 1, 0, 9); // CreateWindow, depth from the parent
    e.Put32(r, c.Id(1));
    e.Put32(r, c.Root());
    e.Put16(r, 17);
    e.Put16(r, 9);
    e.Put16(r, WinW);
    e.Put16(r, WinH);
    e.Put16(r, 0);
    e.Put16(r, 1);
    e.Put32(r, 0);
    e.Put32(r, CWOverrideRedirect);
    e.Put32(r, 1);
    r += e.OneValue(X_MapWindow, c.Id(1));
    r += OpenFont(e, c.Id(3), FontName);
    // No NoExpose events between the replies.
    r += Header(e, requestpath::X_CreateGC, 0, 7);
    e.Put32(r, c.Id(2));
    e.Put32(r, c.Id(1));
    e.Put32(r, requestpath::GCForeground | GCFont | GCGraphicsExposures);
    e.Put32(r, 0x5A3C96);
    e.Put32(r, c.Id(3));
    e.Put32(r, 0);
    r += InternExisting(e);
    return c.Exchange(r, 5);
}

int accelBpp = 8;
ScreenDriverRec savedMemDriver;

Bool BoardScreenInit(int, Screen* pScreen, int, char**) {
    return kaawire::AcceleratedScreen(pScreen, accelBpp,
                                      static_cast<unsigned char*>(machineBarMemory(3, 2)),
                                      glintbench::FrameW, glintbench::FrameW, glintbench::FrameH);
}
Bool BoardProbe() {
    return TRUE;
}

// `passes` timed passes of the load on a generation of the accelerated
// screen (or of the framebuffer's), after one untimed pass; a negative
// time when something failed.
double TimeLoad(bool accelerated, int bpp, int passes) {
    cvnAccelInfoRec = AccelInfoRec{};
    cvnGCInfoRec = GCInfoRec{};
    if (accelerated) {
        if (!glintbench::StartBoard(bpp)) return -1;
        glintInfoRec.scrnIndex = 0;
        glintInfoRec.depth = bpp == 32 ? 24 : bpp;
        accelBpp = bpp;
        savedMemDriver = cvnMemDriver;
        cvnMemDriver.Probe = BoardProbe;
        cvnMemDriver.Init = BoardScreenInit;
    }
    const int savedBpp = cvnbpp;
    cvnbpp = bpp;
    double took = -1;
    {
        Generation gen;
        RawClient client(gen, false);
        if (gen.Ok() && client.Ok() && MakeWindow(client)) {
            const std::string one = Pass(client.Enc(), client.Id(1), client.Id(2));
            const std::string bytes = one + InternExisting(client.Enc());
            bool ok = client.Exchange(bytes, PassRequests + 1);
            const auto start = Clock::now();
            for (int i = 0; ok && i < passes; i++)
                ok = client.Exchange(bytes, PassRequests + 1);
            if (ok) took = Seconds(start);
        }
    }
    cvnbpp = savedBpp;
    if (accelerated) {
        cvnMemDriver = savedMemDriver;
        chipRemove();
    }
    cvnAccelInfoRec = AccelInfoRec{};
    cvnGCInfoRec = GCInfoRec{};
    return took;
}

void BM_KaaWindowLoad(benchmark::State& state) {
    const int bpp = static_cast<int>(state.range(0));
    const int passes = static_cast<int>(state.range(1));
    double accel = 0, framebuffer = 0;
    for (auto _ : state) {
        const double a = TimeLoad(true, bpp, passes);
        const double f = TimeLoad(false, bpp, passes);
        if (a <= 0 || f <= 0) {
            state.SkipWithError("no generation, window or answer");
            return;
        }
        state.SetIterationTime(a);
        accel += a;
        framebuffer += f;
    }
    const double n = static_cast<double>(state.iterations()) * passes;
    state.counters["accel_passes_per_s"] = n / accel;
    state.counters["cfb_passes_per_s"] = n / framebuffer;
    state.counters["ratio"] = framebuffer / accel;
}

BENCHMARK(BM_KaaWindowLoad)
    ->UseManualTime()
    ->ArgNames({"bpp", "passes"})
    ->Args({8, 20})
    ->Args({16, 20})
    ->Args({24, 20})
    ->Args({32, 20});

} // namespace
