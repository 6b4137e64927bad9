// SetGeometry with its longest lists: 65535 properties, colours or key
// aliases of distinct names in the longest request, against the same
// request with two items ("vs_small") and the heaviest core request
// ("vs_core_fill"), each through the whole request path.
#include <cstdio>
#include <string>

#include "core/input/xkbhooks.h"
#include "longest_request.h"

namespace {

using namespace requestpath;

enum List { Properties, Colours, Aliases };

std::string Counted(const Encoder& e, const std::string& s) {
    std::string r;
    e.Put16(r, static_cast<std::uint16_t>(s.size()));
    r += s;
    r.append((4 - r.size() % 4) % 4, '\0');
    return r;
}

std::string Name(const char* format, unsigned i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, format, i);
    return buf;
}

// A geometry of one shape and `count` items in the list (at least two
// colours, which every geometry needs).
std::string SetGeometry(const Encoder& e, std::uint8_t major, List list, unsigned count) {
    const unsigned properties = list == Properties ? count : 0;
    const unsigned colours = list == Colours ? count : 2;
    const unsigned aliases = list == Aliases ? count : 0;
    std::string body;
    e.Put16(body, 0x100); // the core keyboard
    body += '\x01';       // shapes
    body += '\0';         // sections
    e.Put32(body, 0);     // name
    e.Put16(body, 400);
    e.Put16(body, 150);
    e.Put16(body, static_cast<std::uint16_t>(properties));
    e.Put16(body, static_cast<std::uint16_t>(colours));
    e.Put16(body, 0); // doodads
    e.Put16(body, static_cast<std::uint16_t>(aliases));
    body += '\0'; // base colour
    body += '\x01';
    body.append(2, '\0');
    body += Counted(e, "font");
    for (unsigned i = 0; i < properties; i++)
        body += Counted(e, Name("property%05u", i)) + Counted(e, "v");
    for (unsigned i = 0; i < colours; i++)
        body += Counted(e, Name("colour%05u", i));
    e.Put32(body, 1); // the shape, named by atom 1, of no outline
    body += '\0';
    body += '\xff';
    body += '\xff';
    body += '\0';
    for (unsigned i = 0; i < aliases; i++)
        body += "K001" + Name("%04x", i);
    return LongHead(e, major, 20, body.size() / 4) + body;
}

// Args: the list.
void BM_LongestSetGeometry(benchmark::State& state) {
    const Bool savedXkb = noXkbExtension;
    noXkbExtension = FALSE;
    Generation gen;
    RawClient client(gen, false);
    noXkbExtension = savedXkb;
    if (!Ready(state, gen, client)) return;
    const Encoder& e = client.Enc();
    const std::uint32_t maxWords = EnableBigRequests(state, client);
    if (!maxWords) return;
    const std::uint8_t major = ExtensionMajor(client, "XKEYBOARD");
    std::string use;
    use += static_cast<char>(major);
    use += '\0';
    e.Put16(use, 2);
    e.Put16(use, 1);
    e.Put16(use, 0);
    if (!major || !client.Exchange(use, 1)) {
        state.SkipWithError("no keyboard extension");
        return;
    }
    const List list = static_cast<List>(state.range(0));
    const std::string longest = SetGeometry(e, major, list, Share(0xffff)) + InternExisting(e);
    const std::string small = SetGeometry(e, major, list, 2) + InternExisting(e);
    double longTime = 0, smallTime = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        if (!client.Exchange(longest, 2)) {
            state.SkipWithError("server answer missing or wrong");
            return;
        }
        const double took = Seconds(start);
        longTime += took;
        state.SetIterationTime(took);
        start = Clock::now();
        if (!client.Exchange(small, 2)) {
            state.SkipWithError("server answer missing or wrong");
            return;
        }
        smallTime += Seconds(start);
    }
    const double fill = LongestFill(client, maxWords);
    if (fill <= 0 || smallTime <= 0) {
        state.SkipWithError("no core fill to compare with");
        return;
    }
    state.counters["vs_small"] = longTime / smallTime;
    state.counters["core_fill_ms"] = fill * 1e3;
    state.counters["vs_core_fill"] = longTime / static_cast<double>(state.iterations()) / fill;
}
BENCHMARK(BM_LongestSetGeometry)
    ->UseManualTime()
    ->ArgNames({"list"})
    ->DenseRange(0, 2)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
