// XKEYBOARD's longest lists through the whole request path, against the
// same request with two items ("vs_small") and the heaviest core request
// ("vs_core_fill"): SetGeometry with 65535 properties, colours or key
// aliases of distinct names; SetCompatMap of 65535 interpretations
// recomputing the actions of keys of 252 symbols each.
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

// The keyboard extension's major opcode once the client has used it; 0
// when it is missing.
std::uint8_t UseXkb(RawClient& client) {
    const Encoder& e = client.Enc();
    const std::uint8_t major = ExtensionMajor(client, "XKEYBOARD");
    std::string use;
    use += static_cast<char>(major);
    use += '\0';
    e.Put16(use, 2);
    e.Put16(use, 1);
    e.Put16(use, 0);
    return major && client.Exchange(use, 1) ? major : 0;
}

// Times the longest request against the small one, then the core fill.
void TimeLongAgainstSmall(benchmark::State& state, RawClient& client, std::uint32_t maxWords,
                          const std::string& longest, const std::string& small) {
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
    const std::uint8_t major = UseXkb(client);
    if (!major) {
        state.SkipWithError("no keyboard extension");
        return;
    }
    const List list = static_cast<List>(state.range(0));
    TimeLongAgainstSmall(state, client, maxWords,
                         SetGeometry(e, major, list, Share(0xffff)) + InternExisting(e),
                         SetGeometry(e, major, list, 2) + InternExisting(e));
}
BENCHMARK(BM_LongestSetGeometry)
    ->UseManualTime()
    ->ArgNames({"list"})
    ->DenseRange(0, 2)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

constexpr std::uint32_t WideSym = 0x61; // every symbol of every key

// SetMap: a key type of 63 levels after the keyboard's types, and every
// key 4 groups of it, all one symbol; false when refused.
bool WidenEveryKey(RawClient& client, std::uint8_t major) {
    const Encoder& e = client.Enc();
    std::string getMap = Header(e, major, 8, 7);
    e.Put16(getMap, 0x100);
    getMap.append(22, '\0'); // no part: the head still counts the types
    char reply[ReplyBytes], rest[8];
    // The reply is 40 bytes long.
    if (!client.Exchange(getMap, 1, reply) || !RecvAll(client.Fd(), rest, sizeof rest))
        return false;
    const std::uint8_t minKey = static_cast<std::uint8_t>(reply[10]),
                       maxKey = static_cast<std::uint8_t>(reply[11]),
                       types = static_cast<std::uint8_t>(reply[16]);
    constexpr unsigned width = 63, groups = 4;
    const unsigned keys = maxKey - minKey + 1u;
    // The fixed part: the parts present, the first and number of types and
    // of symbol rows; every other range empty.
    auto head = [&](std::string& body, std::uint16_t present, std::uint16_t flags, unsigned nTypes,
                    unsigned nKeys) {
        e.Put16(body, 0x100);
        e.Put16(body, present);
        e.Put16(body, flags);
        body += static_cast<char>(minKey);
        body += static_cast<char>(maxKey);
        body += static_cast<char>(types);
        body += static_cast<char>(nTypes);
        body += static_cast<char>(minKey);
        body += static_cast<char>(nKeys);
        e.Put16(body, static_cast<std::uint16_t>(nKeys * groups * width));
        body.append(18, '\0');
    };
    std::string type;
    head(type, 1, 1, 1, 0); // types may grow
    type.append(4, '\0');   // no modifiers
    type += static_cast<char>(width);
    type.append(3, '\0');
    std::string rows;
    head(rows, 2, 0, 0, keys);
    for (unsigned k = 0; k < keys; k++) {
        rows.append(4, static_cast<char>(types));
        rows += static_cast<char>(groups);
        rows += static_cast<char>(width);
        e.Put16(rows, groups * width);
        for (unsigned i = 0; i < groups * width; i++)
            e.Put32(rows, WideSym);
    }
    return client.Exchange(LongHead(e, major, 9, type.size() / 4) + type +
                               LongHead(e, major, 9, rows.size() / 4) + rows + InternExisting(e),
                           3);
}

// `count` interpretations of the keys' symbol whose modifiers never match,
// the actions recomputed.
std::string NeverMatching(const Encoder& e, std::uint8_t major, unsigned count) {
    std::string body;
    e.Put16(body, 0x100);
    body += '\0';
    body += '\x01'; // recompute
    body += '\x01'; // truncate
    body += '\0';
    e.Put16(body, 0);
    e.Put16(body, static_cast<std::uint16_t>(count));
    e.Put16(body, 0);
    for (unsigned i = 0; i < count; i++) {
        e.Put32(body, WideSym);
        body += '\xff'; // exactly all modifiers
        body += '\x04';
        body += '\xff';
        body += '\0';
        body += '\x01'; // SetMods
        body.append(7, '\0');
    }
    return LongHead(e, major, 11, body.size() / 4) + body;
}

void BM_LongestSetCompatMap(benchmark::State& state) {
    const Bool savedXkb = noXkbExtension;
    noXkbExtension = FALSE;
    Generation gen;
    RawClient client(gen, false);
    noXkbExtension = savedXkb;
    if (!Ready(state, gen, client)) return;
    const Encoder& e = client.Enc();
    const std::uint32_t maxWords = EnableBigRequests(state, client);
    if (!maxWords) return;
    const std::uint8_t major = UseXkb(client);
    if (!major || !WidenEveryKey(client, major)) {
        state.SkipWithError("no keyboard extension or wide keys refused");
        return;
    }
    TimeLongAgainstSmall(state, client, maxWords,
                         NeverMatching(e, major, Share(0xffff)) + InternExisting(e),
                         NeverMatching(e, major, 2) + InternExisting(e));
}
BENCHMARK(BM_LongestSetCompatMap)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
