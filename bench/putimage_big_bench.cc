// One PutImage of about 4 MB in the extended length form, through the whole
// request path, against the plain loopback echo taking the same bytes in
// the same run. "ratio" is the echo's speed / the server's.
#include "request_path.h"

namespace {

using namespace requestpath;

constexpr std::uint16_t Width = 1024;
constexpr std::uint16_t Height = 1020; // 32-bit pixels: just under the longest request

// Turns on big requests; false when the server has none.
bool EnableBigRequests(RawClient& c) {
    char reply[ReplyBytes];
    if (!c.Exchange(c.Enc().Named(X_QueryExtension, 0, "BIG-REQUESTS"), 1, reply) || !reply[8])
        return false;
    return c.Exchange(Header(c.Enc(), static_cast<std::uint8_t>(reply[9]), 0, 1), 1);
}

std::string BigPutImage(const RawClient& c) {
    const Encoder& e = c.Enc();
    const std::size_t data = std::size_t{Width} * Height * 4;
    std::string r;
    r += static_cast<char>(X_PutImage);
    r += static_cast<char>(ZPixmap);
    e.Put16(r, 0);
    e.Put32(r, static_cast<std::uint32_t>(7 + data / 4));
    e.Put32(r, c.Id(1));
    e.Put32(r, c.Id(2));
    e.Put16(r, Width);
    e.Put16(r, Height);
    e.Put32(r, 0);
    r += '\0';
    r += static_cast<char>(c.RootDepth());
    e.Put16(r, 0);
    r.append(data, '\x5a');
    return r;
}

void BM_PutImageBigRequest4MB(benchmark::State& state) {
    Generation gen;
    RawClient client(gen, false);
    if (!Ready(state, gen, client)) return;
    if (!EnableBigRequests(client) || !MakeTarget(client, Width, Height)) {
        state.SkipWithError("no big requests or no pixmap for the image");
        return;
    }
    Compare(state, gen, client, BigPutImage(client) + InternExisting(client.Enc()), 2, 1);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * Width * Height * 4);
}

} // namespace

BENCHMARK(BM_PutImageBigRequest4MB)->UseManualTime();
