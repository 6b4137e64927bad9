// Stroke fonts: loading the default font against reading its file's bytes
// alone ("ratio" = read time / load time), and the extents of a 1024-code
// string against copying the string ("ratio" = copy time / extents time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/xalloc.h"
#include "core/property/atom.h"
#include "pex/device/pulist.h"
#include "pex/fonts/pexfont.h"
#include "pex/fonts/phont.h"
#include "pex/fonts/textextents.h"
#include "pex/protocol/pexreply.h"

namespace {

// Times two stroke-font operations, each against a plain byte operation. Both benchmarks call
// Prepare first, so that the environment and the atoms are in place before Load opens the font,
// and both later hand the heap handle from Load to FreePEXFont. Within an iteration the font work
// runs first and the plain work second, each adding its seconds to a running total, and the
// counters are worked out from those totals after the loop.
const std::string& FontFile() {
    static const std::string path =
        std::string(XC_STAGED_ROOT) + "/Corvane/lib/X11/fonts/PEX/Roman_M.phont";
    return path;
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Null means the open failed and the handle is already released; otherwise the handle is the
// caller's to free.
PexFontHandle* Load() {
    auto* h = static_cast<PexFontHandle*>(Xalloc(sizeof(PexFontHandle)));
    *h = PexFontHandle{1, 1, nullptr};
    if (OpenPEXFont(7, "Roman_M", h) == Success) return h;
    Xfree(h);
    return nullptr;
}

// The final 0 keeps an X11ROOT that is already set, so XC_STAGED_ROOT is only the fallback. The
// environment changes come first so that the calls after them see the new values.
void Prepare() {
    setenv("X11ROOT", XC_STAGED_ROOT, 0);
    unsetenv("PEX_FONTPATH");
    PexForgetFontDirectory();
    InitAtoms();
}

void BM_PexFontLoadAgainstFileRead(benchmark::State& state) {
    Prepare();
    std::vector<char> bytes(1 << 16);
    double load = 0, read = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        auto t = begin;
        PexFontHandle* h = Load();
        if (!h) {
            state.SkipWithError("no Roman_M");
            return;
        }
        // Freeing counts towards the load time, just as fopen and fclose count towards the read
        // time.
        FreePEXFont(h, 1);
        load += Seconds(t);
        t = std::chrono::steady_clock::now();
        std::FILE* f = std::fopen(FontFile().c_str(), "rb");
        if (!f) {
            state.SkipWithError("no font file");
            return;
        }
        benchmark::DoNotOptimize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
        read += Seconds(t);
        state.SetIterationTime(Seconds(begin));
    }
    state.counters["ratio"] = load > 0 ? read / load : 0;
    state.counters["load_us"] = load * 1e6 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PexFontLoadAgainstFileRead)->UseManualTime();

void BM_PexTextExtentsAgainstCopy(benchmark::State& state) {
    Prepare();
    PexFontHandle* h = Load();
    PexReplyBuffer* buffer = diInitPEXBuffer();
    if (!h || !buffer) {
        state.SkipWithError("no Roman_M");
        return;
    }
    constexpr CARD16 codes = 1024;
    // One fragment takes 4 + 8 + 1024 = 1036 bytes: the fragment count at 0, the set at 4, the
    // number of codes at 10 and one byte per code from 12. Bytes 6 to 9 stay zero.
    std::vector<CARD8> strings(4 + 8 + codes, 0);
    const CARD32 fragments = 1;
    std::memcpy(strings.data(), &fragments, 4);
    const INT16 set = 1;
    std::memcpy(&strings[4], &set, 2);
    std::memcpy(&strings[10], &codes, 2);
    // Codes cycle through 32 to 126; i = 95 starts again at 32.
    for (CARD16 i = 0; i < codes; i++)
        strings[12 + i] = static_cast<CARD8>(32 + i % 95);
    PexTextFontEntry entry{};
    entry.numFonts = 1;
    for (PexFontHandle*& f : entry.fonts)
        f = h;
    std::vector<CARD8> copy(strings.size());
    double extents = 0, copied = 0;
    // Repeating each half 64 times between clock readings keeps the clock's own cost small beside
    // a 1 KB copy.
    constexpr int rounds = 64;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        auto t = begin;
        for (int i = 0; i < rounds; i++) {
            PexBeginReply(buffer);
            benchmark::DoNotOptimize(
                PexTextExtentsOfEntry(entry, 0, 1, 0.1f, 10, {3, 2}, 1, strings.data(), buffer));
        }
        extents += Seconds(t);
        t = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; i++) {
            std::memcpy(copy.data(), strings.data(), strings.size());
            benchmark::DoNotOptimize(copy.data());
            // Without this the compiler could drop the repeated copies, as nothing reads their
            // result.
            benchmark::ClobberMemory();
        }
        copied += Seconds(t);
        state.SetIterationTime(Seconds(begin));
    }
    state.counters["ratio"] = extents > 0 ? copied / extents : 0;
    // An iteration measures 64 * 1024 = 65,536 codes, so 655.36 us of extents time in one is 10 ns
    // per code.
    state.counters["ns_per_code"] =
        extents * 1e9 / (static_cast<double>(state.iterations()) * rounds * codes);
    diFreePEXBuffer(buffer);
    FreePEXFont(h, 1);
}
BENCHMARK(BM_PexTextExtentsAgainstCopy)->UseManualTime();

} // namespace
