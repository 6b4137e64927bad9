// The 3D extension's drawing against core drawing of the same objects, from
// a raw client over the wire, in one run: two 500 x 500 windows side by
// side, one drawn by a renderer and one by core requests, on the default
// board (accelerated), on the same board with "noaccel", and on the screen
// in plain memory (a generation in this process).  Every vertex sits on a
// whole device pixel, so both ways draw the same pixels; after the timed
// exchanges both windows are read back and a case with any pixel apart
// fails.  "pex_speed_vs_core" is core's time / the extension's (1: as fast
// as core); the server's CPU time is given per vertex (lines) or per
// triangle (fills) each way.
#include <array>
#include <bit>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "request_path.h"
#include "server_process.h"

namespace {

using namespace requestpath;

constexpr std::uint8_t X_MapWindow = 8, X_ClearArea = 61, X_PolySegment = 66, X_FillPoly = 69;
constexpr std::uint8_t RenderOutputCommands = 28, RenderNetwork = 29, BeginRendering = 24,
                       EndRendering = 25, CreateRenderer = 19, CreateStructure = 30,
                       DestroyStructures = 32, StoreElements = 43;
constexpr std::uint16_t OcInteriorStyle = 29, OcPolyline = 85, OcFillArea = 89,
                        OcTriangleStrip = 95;
constexpr std::uint16_t IeeeFloats = 1, Convex = 2, SolidInterior = 2;
constexpr std::uint16_t Side = 500;
// The renderer's default colour, white, through the default approximation.
constexpr std::uint32_t DefaultWhite = 231;
constexpr std::int16_t CoreX = 510;

// The sanitizer build only shows that every case runs: a tenth of the
// objects keeps each exchange far inside the client's five seconds.
#ifdef __SANITIZE_ADDRESS__
constexpr int Shrink = 10;
#else
constexpr int Shrink = 1;
#endif
constexpr int Lines = 10000 / Shrink, Triangles = 2000 / Shrink, PerStrip = 20;

enum class Load { Polylines, Network, FillArea, Strip };
enum class Where { Board, NoAccel, Memory };

struct Point {
    int x, y;
};

// Segments of about 20 pixels in six directions, all inside the window.
std::vector<std::array<Point, 2>> Segments() {
    static const Point dirs[] = {{19, 0}, {0, 19}, {19, 19}, {19, 7}, {-5, 19}, {7, -13}};
    std::vector<std::array<Point, 2>> out;
    for (int n = 0; n < Lines; n++) {
        const Point a{30 + n * 37 % 440, 30 + n * 53 % 440};
        const Point d = dirs[n % 6];
        out.push_back({a, Point{a.x + d.x, a.y + d.y}});
    }
    return out;
}

// Triangles of 10 to 40 pixels a side, of both windings.
std::vector<std::array<Point, 3>> Triangles3() {
    std::vector<std::array<Point, 3>> out;
    for (int n = 0; n < Triangles; n++) {
        const Point a{10 + n * 41 % 440, 10 + n * 29 % 440};
        const int w = 10 + n % 31, h = 10 + n * 7 % 31;
        if (n % 2)
            out.push_back({a, Point{a.x + w, a.y + h / 3}, Point{a.x + w / 2, a.y + h}});
        else
            out.push_back({a, Point{a.x + w / 3, a.y + h}, Point{a.x + w, a.y + h / 2}});
    }
    return out;
}

// Zigzag strips of PerStrip triangles: vertices alternate between a row
// and one 24 pixels below, 8 pixels on each time.
std::vector<std::vector<Point>> Strips() {
    std::vector<std::vector<Point>> out;
    for (int s = 0; s < Triangles / PerStrip; s++) {
        const int x0 = 5 + s * 67 % 300, y0 = 5 + s * 43 % 460;
        std::vector<Point> v;
        for (int i = 0; i < PerStrip + 2; i++)
            v.push_back({x0 + 8 * i, y0 + (i % 2) * 24 + (s % 3)});
        out.push_back(std::move(v));
    }
    return out;
}

// The extension's requests and core's, of one client.
class Writer {
  public:
    explicit Writer(const RawClient& c) : e_(c.Enc()) {}
    void Float(std::string& r, float v) const { e_.Put32(r, std::bit_cast<std::uint32_t>(v)); }
    // The NPC point the default views put on the device pixel.
    void Npc(std::string& r, Point p) const {
        Float(r, static_cast<float>(p.x) / Side);
        Float(r, static_cast<float>(Side - p.y) / Side);
        Float(r, 0);
    }
    void Command(std::string& r, std::uint16_t type, std::size_t units) const {
        e_.Put16(r, type);
        e_.Put16(r, static_cast<std::uint16_t>(units));
    }
    void Pair(std::string& r, std::uint16_t a, std::uint16_t b) const {
        e_.Put16(r, a);
        e_.Put16(r, b);
    }
    // The output commands of a load and their count.
    std::pair<std::string, std::uint32_t> Commands(Load load) const {
        std::string r;
        std::uint32_t n = 0;
        if (load == Load::Polylines || load == Load::Network) {
            for (const auto& s : Segments()) {
                Command(r, OcPolyline, 1 + 6);
                Npc(r, s[0]);
                Npc(r, s[1]);
                n++;
            }
            return {r, n};
        }
        Command(r, OcInteriorStyle, 2);
        Pair(r, SolidInterior, 0);
        n++;
        if (load == Load::FillArea) {
            for (const auto& t : Triangles3()) {
                Command(r, OcFillArea, 2 + 9);
                Pair(r, Convex, 0);
                for (Point p : t)
                    Npc(r, p);
                n++;
            }
        } else {
            for (const auto& s : Strips()) {
                Command(r, OcTriangleStrip, 4 + 3 * s.size());
                Pair(r, 0, 0); // colour type, no facet data
                Pair(r, 0, 0); // no vertex data
                e_.Put32(r, static_cast<std::uint32_t>(s.size()));
                for (Point p : s)
                    Npc(r, p);
                n++;
            }
        }
        return {r, n};
    }
    // Core's drawing of the same objects.
    std::pair<std::string, unsigned> Core(Load load, std::uint32_t win, std::uint32_t gc) const {
        std::string r;
        auto xy = [&](Point p) {
            Pair(r, static_cast<std::uint16_t>(p.x), static_cast<std::uint16_t>(p.y));
        };
        auto fill = [&](Point a, Point b, Point c) {
            r += Header(e_, X_FillPoly, 0, 4 + 3);
            e_.Put32(r, win);
            e_.Put32(r, gc);
            r += static_cast<char>(Convex);
            r += '\0'; // coordinates from the origin
            e_.Put16(r, 0);
            xy(a);
            xy(b);
            xy(c);
        };
        unsigned requests = 0;
        switch (load) {
        case Load::Polylines:
        case Load::Network:
            r += Header(e_, X_PolySegment, 0, 3 + 2 * std::size_t{Lines});
            e_.Put32(r, win);
            e_.Put32(r, gc);
            for (const auto& s : Segments()) {
                xy(s[0]);
                xy(s[1]);
            }
            requests = 1;
            break;
        case Load::FillArea:
            for (const auto& t : Triangles3()) {
                fill(t[0], t[1], t[2]);
                requests++;
            }
            break;
        case Load::Strip:
            for (const auto& s : Strips())
                for (std::size_t i = 0; i + 2 < s.size(); i++) {
                    fill(s[i], s[i + 1], s[i + 2]);
                    requests++;
                }
            break;
        }
        return {r, requests};
    }

  private:
    const Encoder& e_;
};

// A server to draw on, its client, the extension's opcode, the server's CPU
// seconds so far, and the two windows (IDs 1 and 2), the core GC (3) and
// the renderer (4).
struct Target {
    std::unique_ptr<ServerProcess> process;
    std::unique_ptr<Generation> generation;
    std::unique_ptr<RawClient> client;
    std::function<double()> cpu;
    std::uint8_t major = 0;
    std::uint32_t next = 16;
    bool ok = false;
};

// The CPU seconds of a server process's main thread, which dispatches: in
// nanoseconds from the scheduler, else utime + stime in clock ticks.
double ProcessCpu(pid_t pid) {
    const std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid);
    unsigned long long ns = 0;
    if (std::ifstream(task + "/schedstat") >> ns) return static_cast<double>(ns) * 1e-9;
    std::ifstream in(task + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), {});
    const std::size_t paren = all.rfind(')');
    if (paren == std::string::npos) return 0;
    std::istringstream rest(all.substr(paren + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    // State is field 3; utime and stime are 14 and 15.
    for (int i = 3; i <= 15 && rest >> field; i++) {
        if (i == 14) user = std::stoull(field);
        if (i == 15) system = std::stoull(field);
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool EnableBigRequests(RawClient& c) {
    char reply[ReplyBytes];
    if (!c.Exchange(c.Enc().Named(X_QueryExtension, 0, "BIG-REQUESTS"), 1, reply) || !reply[8])
        return false;
    return c.Exchange(Header(c.Enc(), static_cast<std::uint8_t>(reply[9]), 0, 1), 1);
}

bool Prepare(Target& t) {
    RawClient& c = *t.client;
    const Encoder& e = c.Enc();
    if (!c.Ok() || !EnableBigRequests(c)) return false;
    t.major = ExtensionMajor(c, "X3D-PEX");
    if (!t.major) return false;
    constexpr std::uint32_t CWBackPixel = 0x2;
    std::string r;
    for (std::uint32_t n : {1u, 2u}) {
        r += Header(e, X_CreateWindow, 0, 9);
        e.Put32(r, c.Id(n));
        e.Put32(r, c.Root());
        e.Put16(r, static_cast<std::uint16_t>(n == 1 ? 0 : CoreX));
        e.Put16(r, 0);
        e.Put16(r, Side);
        e.Put16(r, Side);
        e.Put16(r, 0); // border
        e.Put16(r, 1); // InputOutput
        e.Put32(r, 0); // the parent's visual
        e.Put32(r, CWBackPixel);
        e.Put32(r, 0);
        r += e.OneValue(X_MapWindow, c.Id(n));
    }
    r += CreateGC(e, c.Id(3), c.Id(2), DefaultWhite);
    r += Header(e, t.major, CreateRenderer, 5);
    e.Put16(r, IeeeFloats);
    e.Put16(r, 0);
    e.Put32(r, c.Id(4));
    e.Put32(r, c.Id(1));
    e.Put32(r, 0);
    r += InternExisting(e);
    return c.Exchange(r, 7);
}

// The board's two servers, kept for every case on them.
Target& Board(bool noaccel) {
    static Target targets[2];
    Target& t = targets[noaccel];
    if (t.process) return t;
    t.process = std::make_unique<ServerProcess>(noaccel);
    t.client = std::make_unique<RawClient>(t.process->TakeConnection(), false);
    const pid_t pid = t.process->Pid();
    t.cpu = [pid] { return ProcessCpu(pid); };
    t.ok = Prepare(t);
    return t;
}

// The screen in memory lives as long as a run: other benchmarks here use
// the same process's server state.
std::unique_ptr<Target> MemoryScreen() {
    auto t = std::make_unique<Target>();
    t->generation = std::make_unique<Generation>();
    t->client = std::make_unique<RawClient>(*t->generation, false);
    const Generation* g = t->generation.get();
    t->cpu = [g] { return g->ServerCpu(); };
    t->ok = t->generation->Ok() && Prepare(*t);
    return t;
}

// Both windows back to the background.
std::string Clear(const RawClient& c) {
    std::string r;
    for (std::uint32_t n : {1u, 2u}) {
        r += Header(c.Enc(), X_ClearArea, 0, 4);
        c.Enc().Put32(r, c.Id(n));
        c.Enc().Put32(r, 0);
        c.Enc().Put32(r, 0);
    }
    return r;
}

// Whether the two windows hold the same pixels and something was drawn;
// else why not.
bool SamePixels(RawClient& c, std::string* why) {
    std::string pex, core;
    if (!c.ExchangeLong(GetImage(c.Enc(), c.Id(1), Side, Side), 1, &pex) ||
        !c.ExchangeLong(GetImage(c.Enc(), c.Id(2), Side, Side), 1, &core) ||
        pex.size() != core.size() || pex.empty()) {
        *why = "GetImage failed";
        return false;
    }
    std::size_t differ = 0;
    const std::size_t bytes = pex.size() / (std::size_t{Side} * Side);
    for (std::size_t i = 0; i + bytes <= pex.size(); i += bytes)
        differ += pex.compare(i, bytes, core, i, bytes) != 0;
    if (differ) {
        *why = std::to_string(differ) + " pixels differ";
        return false;
    }
    if (core.find_first_not_of('\0') == std::string::npos) {
        *why = "nothing drawn";
        return false;
    }
    return true;
}

// StoreElements or RenderOutputCommands: count commands, IEEE floats, for
// the structure or renderer.
std::string WithCommands(const Encoder& e, std::uint8_t major, std::uint8_t minor,
                         std::uint32_t target, const std::string& commands, std::uint32_t count) {
    std::string r = LongHead(e, major, minor, 3 + commands.size() / 4);
    e.Put16(r, IeeeFloats);
    e.Put16(r, 0);
    e.Put32(r, target);
    e.Put32(r, count);
    r += commands;
    return r;
}

void BM_PexWire(benchmark::State& state) {
    const auto load = static_cast<Load>(state.range(0));
    const auto where = static_cast<Where>(state.range(1));
    std::unique_ptr<Target> memory;
    Target* t = nullptr;
    if (where == Where::Memory) {
        memory = MemoryScreen();
        t = memory.get();
    } else {
        t = &Board(where == Where::NoAccel);
    }
    if (!t->ok) {
        state.SkipWithError("no server with X3D-PEX");
        return;
    }
    RawClient& c = *t->client;
    const Encoder& e = c.Enc();
    const Writer w(c);
    const auto [commands, count] = w.Commands(load);
    const std::uint32_t renderer = c.Id(4), win = c.Id(1);

    std::string pex;
    unsigned pexRequests = 0;
    std::uint32_t structure = 0;
    std::string setup = Clear(c);
    unsigned setupRequests = 2;
    if (load == Load::Network) {
        structure = c.Id(t->next++);
        setup += Header(e, t->major, CreateStructure, 2);
        e.Put32(setup, structure);
        setup += WithCommands(e, t->major, StoreElements, structure, commands, count);
        setupRequests += 2;
        pex += Header(e, t->major, RenderNetwork, 4);
        e.Put32(pex, renderer);
        e.Put32(pex, win);
        e.Put32(pex, structure);
        pexRequests = 1;
    } else {
        pex += Header(e, t->major, BeginRendering, 3);
        e.Put32(pex, renderer);
        e.Put32(pex, win);
        pex += WithCommands(e, t->major, RenderOutputCommands, renderer, commands, count);
        pex += Header(e, t->major, EndRendering, 2);
        e.Put32(pex, renderer);
        pexRequests = 3;
    }
    pex += InternExisting(e);
    pexRequests++;
    auto [core, coreRequests] = w.Core(load, c.Id(2), c.Id(3));
    core += InternExisting(e);
    coreRequests++;
    // The windows cleared, then one untimed exchange each.
    if (!c.Exchange(setup + InternExisting(e), setupRequests + 1) ||
        !c.Exchange(pex, pexRequests) || !c.Exchange(core, coreRequests)) {
        state.SkipWithError("server answer missing");
        return;
    }
    double pexTime = 0, coreTime = 0, pexCpu = 0, coreCpu = 0;
    for (auto _ : state) {
        double cpu = t->cpu();
        auto start = Clock::now();
        if (!c.Exchange(pex, pexRequests)) {
            state.SkipWithError("X3D-PEX answer missing");
            return;
        }
        const double p = Seconds(start);
        double cpuAfter = t->cpu();
        pexCpu += cpuAfter - cpu;
        cpu = cpuAfter;
        start = Clock::now();
        if (!c.Exchange(core, coreRequests)) {
            state.SkipWithError("core answer missing");
            return;
        }
        const double k = Seconds(start);
        coreCpu += t->cpu() - cpu;
        pexTime += p;
        coreTime += k;
        state.SetIterationTime(p + k);
    }
    std::string why;
    if (!SamePixels(c, &why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    if (structure) {
        std::string destroy = Header(e, t->major, DestroyStructures, 3);
        e.Put32(destroy, 1);
        e.Put32(destroy, structure);
        if (!c.Exchange(destroy + InternExisting(e), 2)) {
            state.SkipWithError("DestroyStructures failed");
            return;
        }
    }
    const bool lines = load == Load::Polylines || load == Load::Network;
    const double units = static_cast<double>(state.iterations()) * (lines ? 2 * Lines : Triangles);
    state.counters["pex_speed_vs_core"] = pexTime > 0 ? coreTime / pexTime : 0;
    state.counters["pex_ms"] = pexTime * 1e3 / static_cast<double>(state.iterations());
    state.counters["core_ms"] = coreTime * 1e3 / static_cast<double>(state.iterations());
    const char* per = lines ? "_cpu_ns_per_vertex" : "_cpu_ns_per_triangle";
    state.counters[std::string("pex") + per] = pexCpu * 1e9 / units;
    state.counters[std::string("core") + per] = coreCpu * 1e9 / units;
}

// Rows by screen first, so that each board server starts once.
[[maybe_unused]] const bool registered = [] {
    const char* loads[] = {"polylines", "network", "fill_area", "triangle_strip"};
    const char* screens[] = {"board", "noaccel", "memory"};
    for (int where = 0; where <= static_cast<int>(Where::Memory); where++)
        for (int load = 0; load <= static_cast<int>(Load::Strip); load++)
            benchmark::RegisterBenchmark(
                (std::string("BM_PexWire/") + loads[load] + "/" + screens[where]).c_str(),
                BM_PexWire)
                ->UseManualTime()
                ->Args({load, where});
    return true;
}();

} // namespace
