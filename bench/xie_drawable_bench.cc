// A 1024 x 768 frame of the root's depth drawn into a pixmap through a
// photoflo (ImportClientPhoto into ExportDrawable), against core PutImage
// of the same frame in the same run.  "ratio" is PutImage's speed / the
// photoflo's.
#include "request_path.h"

namespace {

using namespace requestpath;

constexpr std::uint32_t Width = 1024, Height = 768;
constexpr std::uint32_t Piece = 1 << 20; // bytes per PutClientData
constexpr std::uint8_t PutClientData = 22, ExecuteImmediate = 16, CreatePhotospace = 14;

// Canonical pixels of the depth: bytes, pairs or 32-bit words.
std::uint32_t Stride(std::uint8_t depth) {
    // The result is in bits: depth 24 gives 32, depth 15 or 16 gives 16.
    return depth <= 8 ? 8 : depth <= 16 ? 16 : 32;
}

// At depth 24 this is 1024 * 768 * 4 = 3145728 bytes, three full pieces; at depth 16 it is
// 1572864, one piece and a half.
std::size_t FrameBytes(std::uint8_t depth) {
    return std::size_t{Width} * Height * Stride(depth) / 8;
}

// ImportClientPhoto of one band of the depth, then ExportDrawable into the
// target pixmap (ID 1) through its GC (ID 2).
std::string Execute(const RawClient& c, std::uint8_t major, std::uint32_t space) {
    const Encoder& e = c.Enc();
    std::uint8_t depth = c.RootDepth();
    std::string body;
    e.Put32(body, space);
    e.Put32(body, 1);
    e.Put16(body, 2);
    body += '\0';
    body += '\0';
    e.Put16(body, 2);
    // An element's length in 4-byte words, its own head included: 14 covers the 56 bytes up to the
    // export, whose 5 covers 20. It is not computed, so a field added or dropped must be matched
    // here.
    e.Put16(body, 14);
    body += '\0';
    body += '\1';
    e.Put16(body, 0);
    for (std::uint32_t v : {Width, 0u, 0u, Height, 0u, 0u, 1u << depth, 0u, 0u})
        e.Put32(body, v);
    e.Put16(body, 2);
    e.Put16(body, 2);
    body += std::string("\1\1", 2);
    body += static_cast<char>(Stride(depth));
    // The length is spelled out because the literal starts with a zero byte, where a plain C
    // string would end.
    body += std::string("\0\4\0\0\0", 5);
    e.Put16(body, 33);
    e.Put16(body, 5);
    // The export's source is element 1, the import above.
    e.Put16(body, 1);
    e.Put16(body, 0);
    e.Put16(body, 0);
    e.Put16(body, 0);
    e.Put32(body, c.Id(1));
    e.Put32(body, c.Id(2));
    return LongHead(e, major, ExecuteImmediate, body.size() / 4) + body;
}

std::string Put(const Encoder& e, std::uint8_t major, std::uint32_t space, std::size_t bytes,
                bool final) {
    std::string body;
    e.Put32(body, space);
    e.Put32(body, 1);
    e.Put16(body, 1);
    body += static_cast<char>(final);
    body += '\0';
    e.Put32(body, static_cast<std::uint32_t>(bytes));
    body.append(bytes, '\x5a');
    // The head counts whole words, so 5 bytes get 3 of padding and a multiple of 4 gets none. The
    // byte count written before the data leaves the padding out.
    body.append((4 - bytes % 4) % 4, '\0');
    return LongHead(e, major, PutClientData, body.size() / 4) + body;
}

// The same frame in one core PutImage.
std::string CorePut(const RawClient& c) {
    const Encoder& e = c.Enc();
    std::size_t data = FrameBytes(c.RootDepth());
    std::string body;
    e.Put32(body, c.Id(1));
    e.Put32(body, c.Id(2));
    e.Put16(body, Width);
    e.Put16(body, Height);
    e.Put32(body, 0);
    body += '\0';
    body += static_cast<char>(c.RootDepth());
    e.Put16(body, 0);
    body.append(data, '\x5a');
    // Even at depth 8 the frame is 196608 words, more than a 16-bit request length can hold, hence
    // the long head. Rows of 1024 pixels fill whole words at each stride, so no padding is needed.
    return LongHead(e, X_PutImage, ZPixmap, body.size() / 4) + body;
}

void BM_XieExportDrawableFrame(benchmark::State& state) {
    Generation gen;
    RawClient client(gen, false);
    if (!Ready(state, gen, client)) return;
    std::uint8_t big = ExtensionMajor(client, "BIG-REQUESTS");
    std::uint8_t xie = ExtensionMajor(client, "XIE");
    // Big requests are enabled before the first long head goes out. The chain stops at a major of
    // 0, so an absent extension is never sent a request.
    if (!big || !xie || !client.Exchange(Header(client.Enc(), big, 0, 1), 1) ||
        !MakeTarget(client, Width, Height)) {
        state.SkipWithError("no big requests, no image extension or no pixmap");
        return;
    }
    const Encoder& e = client.Enc();
    // IDs 1 and 2 belong to the pixmap and its GC.
    std::uint32_t space = client.Id(3);
    std::string create = LongHead(e, xie, CreatePhotospace, 1);
    e.Put32(create, space);
    if (!client.Exchange(create + InternExisting(e), 2)) {
        state.SkipWithError("no photospace");
        return;
    }
    std::string flo = Execute(client, xie, space);
    // Counts ExecuteImmediate and the closing InternExisting; the loop adds one for each piece, so
    // depth 24 ends at 5.
    unsigned floRequests = 2;
    const std::size_t frame = FrameBytes(client.RootDepth());
    // The last piece may be short: at depth 16 the second carries 524288 bytes and is the one
    // marked final.
    for (std::size_t at = 0; at < frame; at += Piece, floRequests++)
        flo += Put(e, xie, space, std::min<std::size_t>(Piece, frame - at), at + Piece >= frame);
    flo += InternExisting(e);
    // Ends with the same extra request as the flo, so both timings bear its cost.
    const std::string core = CorePut(client) + InternExisting(e);
    double photoflo = 0, putImage = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        if (!client.Exchange(flo, floRequests)) {
            state.SkipWithError("the photoflo's answer is missing or wrong");
            return;
        }
        const double took = Seconds(start);
        photoflo += took;
        state.SetIterationTime(took);
        start = Clock::now();
        if (!client.Exchange(core, 2)) {
            state.SkipWithError("PutImage's answer is missing or wrong");
            return;
        }
        putImage += Seconds(start);
    }
    // Both sides move the same frame, so the speeds compare as the times inverted: 2 ms for
    // PutImage against 4 ms for the photoflo gives 0.5.
    state.counters["ratio"] = putImage / photoflo;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame));
}

} // namespace

BENCHMARK(BM_XieExportDrawableFrame)->UseManualTime();
