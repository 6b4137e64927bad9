// One hostile photoflo against a small one in the same run: a 16 x 16
// pixmap read in, scaled by Geometry (or pasted by PasteUp) to 65535 x
// 65535 and drawn back into the pixmap, or to 16 x 16 for the small one;
// and the same huge image exported to the client, of which one 4 KB piece
// is fetched.  "ratio" is the hostile flo's time / the small one's.
#include <algorithm>
#include <bit>
#include <string>

#include "request_path.h"

namespace {

using namespace requestpath;

constexpr std::uint8_t ExecuteImmediate = 16, CreatePhotospace = 14, GetClientData = 23;
constexpr std::uint16_t Side = 16;

// ImportDrawable of the target pixmap (ID 1), Geometry to w x h, then
// ExportDrawable through its GC (ID 2) or ExportClientPhoto.
std::string Execute(const RawClient& c, std::uint8_t major, std::uint32_t space, std::uint32_t flo,
                    std::uint32_t w, std::uint32_t h, bool toClient, bool pasted) {
    const Encoder& e = c.Enc();
    std::string body;
    e.Put32(body, space);
    e.Put32(body, flo);
    e.Put16(body, 3);
    body += std::string("\0\0", 2);
    // ImportDrawable: 24 bytes.
    e.Put16(body, 4);
    e.Put16(body, 6);
    e.Put32(body, c.Id(1));
    for (std::uint16_t v : {std::uint16_t{0}, std::uint16_t{0}, Side, Side})
        e.Put16(body, v);
    e.Put32(body, 0);
    e.Put32(body, 0);
    if (pasted) {
        // PasteUp of the pixmap's image at the origin over 0: 40 bytes.
        e.Put16(body, 26);
        e.Put16(body, 10);
        e.Put16(body, 1);
        e.Put16(body, 0);
        e.Put32(body, w);
        e.Put32(body, h);
        for (int i = 0; i < 3; i++)
            e.Put32(body, 0);
        e.Put16(body, 1);
        e.Put16(body, 0);
        e.Put32(body, 0);
        e.Put32(body, 0);
    } else {
        // Geometry, nearest neighbour: 56 bytes.
        e.Put16(body, 22);
        e.Put16(body, 14);
        e.Put16(body, 1);
        body += std::string("\7\0", 2);
        e.Put32(body, w);
        e.Put32(body, h);
        for (float v : {float(Side) / float(w), 0.0f, 0.0f, float(Side) / float(h), 0.0f, 0.0f,
                        0.0f, 0.0f, 0.0f})
            e.Put32(body, std::bit_cast<std::uint32_t>(v));
        e.Put16(body, 12);
        e.Put16(body, 0);
    }
    if (toClient) {
        // ExportClientPhoto, one band of 32-bit pixels: 16 bytes.
        e.Put16(body, 31);
        e.Put16(body, 4);
        e.Put16(body, 2);
        body += std::string("\1\0", 2); // ExportAvailable never sent
        e.Put16(body, 2);
        e.Put16(body, 1);
        body += std::string("\1\1\x20\0", 4);
    } else {
        // ExportDrawable: 20 bytes.
        e.Put16(body, 33);
        e.Put16(body, 5);
        e.Put16(body, 2);
        e.Put32(body, 0);
        e.Put16(body, 0);
        e.Put32(body, c.Id(1));
        e.Put32(body, c.Id(2));
    }
    return LongHead(e, major, ExecuteImmediate, body.size() / 4) + body;
}

// ImportDrawable of the pixmap, Geometry to 16 x h, n monadic Blends, then
// ExportDrawable back into the pixmap.
std::string ExecuteChain(const RawClient& c, std::uint8_t major, std::uint32_t space,
                         std::uint32_t flo, std::uint32_t h, unsigned n) {
    const Encoder& e = c.Enc();
    std::string body;
    e.Put32(body, space);
    e.Put32(body, flo);
    e.Put16(body, static_cast<std::uint16_t>(n + 3));
    body += std::string("\0\0", 2);
    e.Put16(body, 4);
    e.Put16(body, 6);
    e.Put32(body, c.Id(1));
    for (std::uint16_t v : {std::uint16_t{0}, std::uint16_t{0}, Side, Side})
        e.Put16(body, v);
    e.Put32(body, 0);
    e.Put32(body, 0);
    e.Put16(body, 22);
    e.Put16(body, 14);
    e.Put16(body, 1);
    body += std::string("\7\0", 2);
    e.Put32(body, Side);
    e.Put32(body, h);
    for (float v : {1.0f, 0.0f, 0.0f, float(Side) / float(h), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f})
        e.Put32(body, std::bit_cast<std::uint32_t>(v));
    e.Put16(body, 12);
    e.Put16(body, 0);
    for (unsigned i = 0; i < n; i++) {
        // Blend of the element before with the constant 0, alpha 1/2: 40 bytes.
        e.Put16(body, 13);
        e.Put16(body, 10);
        e.Put16(body, static_cast<std::uint16_t>(i + 2));
        for (int k = 0; k < 3; k++)
            e.Put16(body, 0);
        e.Put32(body, 0);
        e.Put32(body, 0);
        e.Put16(body, 0);
        body += std::string("\7\0", 2);
        for (float v : {0.0f, 0.0f, 0.0f, 0.5f})
            e.Put32(body, std::bit_cast<std::uint32_t>(v));
    }
    e.Put16(body, 33);
    e.Put16(body, 5);
    e.Put16(body, static_cast<std::uint16_t>(n + 2));
    e.Put32(body, 0);
    e.Put16(body, 0);
    e.Put32(body, c.Id(1));
    e.Put32(body, c.Id(2));
    return LongHead(e, major, ExecuteImmediate, body.size() / 4) + body;
}

std::string Fetch(const Encoder& e, std::uint8_t major, std::uint32_t space, std::uint32_t flo) {
    std::string r = Header(e, major, GetClientData, 5);
    e.Put32(r, space);
    e.Put32(r, flo);
    e.Put32(r, 4096);
    e.Put16(r, 3);
    r += std::string("\1\0", 2); // terminate after this piece
    return r;
}

// What every run needs: big requests, the extension, the pixmap and a
// photospace (ID 3); the extension's major opcode, 0 after a skip.
std::uint8_t SetUp(benchmark::State& state, const Generation& gen, RawClient& client) {
    if (!Ready(state, gen, client)) return 0;
    std::uint8_t big = ExtensionMajor(client, "BIG-REQUESTS");
    std::uint8_t xie = ExtensionMajor(client, "XIE");
    if (!big || !xie || client.RootDepth() != 24 ||
        !client.Exchange(Header(client.Enc(), big, 0, 1), 1) || !MakeTarget(client, Side, Side)) {
        state.SkipWithError("no big requests, no image extension, no depth 24 or no pixmap");
        return 0;
    }
    const Encoder& e = client.Enc();
    std::string create = LongHead(e, xie, CreatePhotospace, 1);
    e.Put32(create, client.Id(3));
    if (!client.Exchange(create + InternExisting(e), 2)) {
        state.SkipWithError("no photospace");
        return 0;
    }
    return xie;
}

void Huge(benchmark::State& state, bool toClient, bool pasted) {
    Generation gen;
    RawClient client(gen, false);
    if (!Ready(state, gen, client)) return;
    std::uint8_t big = ExtensionMajor(client, "BIG-REQUESTS");
    std::uint8_t xie = ExtensionMajor(client, "XIE");
    if (!big || !xie || client.RootDepth() != 24 ||
        !client.Exchange(Header(client.Enc(), big, 0, 1), 1) || !MakeTarget(client, Side, Side)) {
        state.SkipWithError("no big requests, no image extension, no depth 24 or no pixmap");
        return;
    }
    const Encoder& e = client.Enc();
    std::uint32_t space = client.Id(3);
    std::string create = LongHead(e, xie, CreatePhotospace, 1);
    e.Put32(create, space);
    if (!client.Exchange(create + InternExisting(e), 2)) {
        state.SkipWithError("no photospace");
        return;
    }
    auto run = [&](std::uint32_t flo, std::uint32_t side) {
        std::string bytes = Execute(client, xie, space, flo, side, side, toClient, pasted);
        if (toClient) {
            bytes += Fetch(e, xie, space, flo);
            std::string data;
            return client.ExchangeLong(bytes, 2, &data) &&
                   data.size() == std::min<std::size_t>(4096, std::size_t{side} * side * 4);
        }
        return client.Exchange(bytes + InternExisting(e), 2);
    };
    double small = 0, hostile = 0;
    std::uint32_t flo = 1;
    for (auto _ : state) {
        auto start = Clock::now();
        if (!run(flo++, Side)) {
            state.SkipWithError("the small flo's answer is missing or wrong");
            return;
        }
        small += Seconds(start);
        start = Clock::now();
        if (!run(flo++, 65535)) {
            state.SkipWithError("the hostile flo's answer is missing or wrong");
            return;
        }
        const double took = Seconds(start);
        hostile += took;
        state.SetIterationTime(took);
    }
    state.counters["ratio"] = small > 0 ? hostile / small : 0;
}

void BM_XieHugeGeometryToDrawable(benchmark::State& state) {
    Huge(state, false, false);
}

void BM_XieHugeGeometryToClient(benchmark::State& state) {
    Huge(state, true, false);
}

void BM_XieHugePasteUpToDrawable(benchmark::State& state) {
    Huge(state, false, true);
}

void BM_XieHugePasteUpToClient(benchmark::State& state) {
    Huge(state, true, true);
}

// 20,000 Blends over a 16-pixel wide image 2^32 - 16 lines tall, drawn into
// the 16 x 16 pixmap, against the same chain over 16 lines.
void BM_XieLongChainOfATallImage(benchmark::State& state) {
    constexpr unsigned Chain = 20000;
    Generation gen;
    RawClient client(gen, false);
    std::uint8_t xie = SetUp(state, gen, client);
    if (!xie) return;
    const Encoder& e = client.Enc();
    double small = 0, hostile = 0;
    std::uint32_t flo = 1;
    for (auto _ : state) {
        auto start = Clock::now();
        if (!client.Exchange(ExecuteChain(client, xie, client.Id(3), flo++, Side, Chain) +
                                 InternExisting(e),
                             2)) {
            state.SkipWithError("the short image's answer is missing or wrong");
            return;
        }
        small += Seconds(start);
        start = Clock::now();
        if (!client.Exchange(ExecuteChain(client, xie, client.Id(3), flo++, 0xfffffff0u, Chain) +
                                 InternExisting(e),
                             2)) {
            state.SkipWithError("the tall image's answer is missing or wrong");
            return;
        }
        const double took = Seconds(start);
        hostile += took;
        state.SetIterationTime(took);
    }
    state.counters["ratio"] = small > 0 ? hostile / small : 0;
}

} // namespace

BENCHMARK(BM_XieHugeGeometryToDrawable)->UseManualTime();
BENCHMARK(BM_XieHugeGeometryToClient)->UseManualTime();
BENCHMARK(BM_XieHugePasteUpToDrawable)->UseManualTime();
BENCHMARK(BM_XieHugePasteUpToClient)->UseManualTime();
BENCHMARK(BM_XieLongChainOfATallImage)->UseManualTime();
