// A 4 MB image into a photoflo and back out uncompressed (unpacked and
// packed again, one layout to another), through the whole request path,
// against the plain loopback echo taking and returning the same bytes in
// the same run.  "ratio" is the echo's speed / the server's.
#include "request_path.h"

namespace {

using namespace requestpath;

constexpr std::uint32_t Width = 2048, Height = 2048; // 8-bit pixels: 4 MB
constexpr std::uint32_t Piece = 1 << 20;             // bytes per PutClientData
constexpr std::uint8_t PutClientData = 22, GetClientData = 23, ExecuteImmediate = 16,
                       CreatePhotospace = 14;

// ImportClientPhoto of one 8-bit band, 4-byte scanline pad, then
// ExportClientPhoto without pad: the same bytes, a different layout.
std::string Execute(const Encoder& e, std::uint8_t major, std::uint32_t space) {
    std::string body;
    e.Put32(body, space);
    e.Put32(body, 1);
    e.Put16(body, 2);
    body += '\0';
    body += '\0';
    e.Put16(body, 2);
    e.Put16(body, 14);
    body += '\0';
    body += '\1';
    e.Put16(body, 0);
    for (std::uint32_t v : {Width, 0u, 0u, Height, 0u, 0u, 256u, 0u, 0u})
        e.Put32(body, v);
    e.Put16(body, 2);
    e.Put16(body, 2);
    body += std::string("\1\1\x08\0\4\0\0\0", 8);
    e.Put16(body, 31);
    e.Put16(body, 4);
    e.Put16(body, 1);
    body += '\1';
    body += '\0';
    e.Put16(body, 2);
    e.Put16(body, 1);
    body += std::string("\1\1\x08\0", 4);
    return LongHead(e, major, ExecuteImmediate, body.size() / 4) + body;
}

std::string Put(const Encoder& e, std::uint8_t major, std::uint32_t space, bool final) {
    std::string body;
    e.Put32(body, space);
    e.Put32(body, 1);
    e.Put16(body, 1);
    body += static_cast<char>(final);
    body += '\0';
    e.Put32(body, Piece);
    body.append(Piece, '\x5a');
    return LongHead(e, major, PutClientData, body.size() / 4) + body;
}

std::string Get(const Encoder& e, std::uint8_t major, std::uint32_t space) {
    std::string body;
    e.Put32(body, space);
    e.Put32(body, 1);
    e.Put32(body, Width * Height);
    e.Put16(body, 2);
    body += '\0';
    body += '\0';
    return LongHead(e, major, GetClientData, body.size() / 4) + body;
}

void BM_XieImageRoundTrip4MB(benchmark::State& state) {
    Generation gen;
    RawClient client(gen, false);
    if (!Ready(state, gen, client)) return;
    std::uint8_t big = ExtensionMajor(client, "BIG-REQUESTS");
    std::uint8_t xie = ExtensionMajor(client, "XIE");
    if (!big || !xie || !client.Exchange(Header(client.Enc(), big, 0, 1), 1)) {
        state.SkipWithError("no big requests or no image extension");
        return;
    }
    const Encoder& e = client.Enc();
    std::uint32_t space = client.Id(1);
    std::string create = LongHead(e, xie, CreatePhotospace, 1);
    e.Put32(create, space);
    std::string bytes = create + Execute(e, xie, space);
    for (std::uint32_t at = 0; at < Width * Height; at += Piece)
        bytes += Put(e, xie, space, at + Piece == Width * Height);
    bytes += Get(e, xie, space);
    // The photospace is made once; each exchange runs one flo.
    std::string once = bytes.substr(0, create.size());
    std::string each = bytes.substr(create.size());
    const unsigned requests = 2 + Width * Height / Piece;
    std::string data;
    if (!client.Exchange(once + InternExisting(e), 2)) {
        state.SkipWithError("no photospace");
        return;
    }
    PlainEcho plain(each.size(), ReplyBytes + Width * Height);
    if (!plain.Ok()) {
        state.SkipWithError("no plain loopback pair");
        return;
    }
    double served = 0, echoed = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        if (!client.ExchangeLong(each, requests, &data) || data.size() != Width * Height) {
            state.SkipWithError("the image did not come back");
            return;
        }
        const double took = Seconds(start);
        served += took;
        state.SetIterationTime(took);
        start = Clock::now();
        if (!plain.ExchangeAll(each)) {
            state.SkipWithError("plain echo failed");
            return;
        }
        echoed += Seconds(start);
    }
    state.counters["ratio"] = echoed / served;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * Width * Height * 2);
}

} // namespace

BENCHMARK(BM_XieImageRoundTrip4MB)->UseManualTime();
