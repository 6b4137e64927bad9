// Our keymaps compiled from the staged sources: the default one (pc104, us)
// and the German one (pc105, de).  The load is what the server does for a
// layout switch: the staged compiler run as a program, its file read back.
// The compile is the compiler's own work in this process.  Milliseconds per
// keymap, and each against reading the compiled file alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "compiler.h"
#include "core/property/atom.h"
#include "os/opaque.h"
#include "xkb/ddxload.h"
#include "xkb/xkballoc.h"
#include "xkb/xkbfile.h"
#include "xkb/xkmread.h"
#include "xkbcomp.h"

namespace {

using Clock = std::chrono::steady_clock;

// Every section of a keymap, and those a keyboard cannot do without.
constexpr unsigned AllSections = 0x7f;
constexpr unsigned NeededSections =
    XkmTypesMask | XkmCompatMapMask | XkmSymbolsMask | XkmKeyNamesMask;

struct Layout {
    const char* symbols;
    const char* geometry;
};
constexpr Layout layouts[] = {{"pc+us", "corvane(pc104)"}, {"pc+de", "corvane(pc105)"}};

std::string KeymapText(const Layout& l) {
    return std::string("xkb_keymap \"default\" {\n") +
           "    xkb_keycodes      { include \"corvane(pc)\" };\n" +
           "    xkb_types         { include \"corvane\" };\n" +
           "    xkb_compatibility { include \"corvane\" };\n" +
           "    xkb_symbols       { include \"" + l.symbols + "\" };\n" +
           "    xkb_geometry      { include \"" + l.geometry + "\" };\n" + "};\n";
}

std::string SourceRoot() {
    return std::string(XC_STAGED_ROOT) + "/Corvane/lib/X11/xkb";
}

void Prepare() {
    setenv("X11ROOT", XC_STAGED_ROOT, 0);
    if (!display) display = "0";
    if (!NameForAtom(XA_PRIMARY)) InitAtoms();
    XkbDDXResolveBaseDirectory();
}

// The compiled file of a layout, made in this process.
bool CompiledBytes(const Layout& l, std::vector<uint8_t>* bytes) {
    xkbcomp::Compiler c(SourceRoot());
    if (!c.CompileText(KeymapText(l), "names", "")) return false;
    unsigned defined = 0;
    XkbKeyboard* xkb = c.Build(&defined);
    if (!xkb) return false;
    XkbFileInfo info{XkmKeymapFile, defined, xkb};
    const bool ok = xkbcomp::SerialiseKeymap(info, bytes);
    SrvXkbFreeKeyboard(xkb, XkbAllComponentsMask, TRUE);
    return ok;
}

// Seconds to read the compiled file from memory, over a few reads.
double ReadSeconds(std::vector<uint8_t>& bytes) {
    constexpr int Reads = 20;
    auto start = Clock::now();
    for (int i = 0; i < Reads; i++) {
        FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
        if (!f) return 0;
        XkbFileInfo result{};
        XkmReadFile(f, 0, AllSections, &result);
        std::fclose(f);
        SrvXkbFreeKeyboard(result.xkb, 0, TRUE);
    }
    return std::chrono::duration<double>(Clock::now() - start).count() / Reads;
}

void Report(benchmark::State& state, double seconds, const Layout& l) {
    const double each = seconds / static_cast<double>(state.iterations());
    state.counters["ms"] = each * 1e3;
    std::vector<uint8_t> bytes;
    if (CompiledBytes(l, &bytes)) {
        const double read = ReadSeconds(bytes);
        if (read > 0) state.counters["vs_read"] = each / read;
        state.counters["bytes"] = static_cast<double>(bytes.size());
    }
}

// The server's path: names to a loaded keymap.
void BM_KeymapLoad(benchmark::State& state, int layout) {
    Prepare();
    const Layout& l = layouts[layout];
    std::string keycodes = "corvane(pc)", types = "corvane", compat = "corvane",
                symbols = l.symbols, geometry = l.geometry;
    XkbComponentNames names{};
    names.keycodes = keycodes.data();
    names.types = types.data();
    names.compat = compat.data();
    names.symbols = symbols.data();
    names.geometry = geometry.data();
    double took = 0;
    for (auto _ : state) {
        XkbFileInfo finfo{};
        char mapName[256] = {};
        auto start = Clock::now();
        const unsigned found = XkbDDXLoadKeymapByNames(nullptr, &names, AllSections, NeededSections,
                                                       &finfo, mapName, sizeof mapName);
        took += std::chrono::duration<double>(Clock::now() - start).count();
        SrvXkbFreeKeyboard(finfo.xkb, 0, TRUE);
        if (!found) {
            state.SkipWithError("the keymap did not load");
            return;
        }
    }
    Report(state, took, l);
}
BENCHMARK_CAPTURE(BM_KeymapLoad, us, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KeymapLoad, de, 1)->Unit(benchmark::kMillisecond);

// The compiler's own work: source to the compiled file's bytes.
void BM_KeymapCompile(benchmark::State& state, int layout) {
    Prepare();
    const Layout& l = layouts[layout];
    double took = 0;
    for (auto _ : state) {
        std::vector<uint8_t> bytes;
        auto start = Clock::now();
        const bool ok = CompiledBytes(l, &bytes);
        took += std::chrono::duration<double>(Clock::now() - start).count();
        if (!ok) {
            state.SkipWithError("the keymap did not compile");
            return;
        }
        benchmark::DoNotOptimize(bytes.data());
    }
    Report(state, took, l);
}
BENCHMARK_CAPTURE(BM_KeymapCompile, us, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KeymapCompile, de, 1)->Unit(benchmark::kMillisecond);

} // namespace
