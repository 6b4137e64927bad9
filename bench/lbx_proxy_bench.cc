// Core round trips of a client carried over a low-bandwidth proxy
// connection against the same requests on a direct connection, in one run.
// The proxy side is a minimal one: StartProxy without caches or squishing,
// one NewClient and one Switch, after which the stream holds only that
// client's requests and replies.  "direct_req_per_s" and
// "carried_req_per_s" are the two speeds, "ratio" carried / direct.
#include <random>
#include <vector>

#include "extensions/lbx/lbxfax.h"
#include "request_path.h"

namespace {

using namespace requestpath;

constexpr unsigned Batch = 16;

std::string GetInputFocusBatch(const Encoder& enc) {
    std::string r;
    for (unsigned i = 0; i < Batch; i++)
        r += GetInputFocus(enc);
    return r;
}

// Both delta caches off, no squishing.
const std::string PlainOptions{3, 0, 8, 0, 0, 0, 0, 0, 0, 1, 8, 0, 0, 0, 0, 0, 0, 5, 3, 0};
// The same and the bitmap method "XC-FaxG42D".
const std::string FaxOptions =
    std::string{4} + PlainOptions.substr(1) + std::string{3, 14, 1, 10} + "XC-FaxG42D";

// The proxy connection with one carried client switched to; -1 when the
// server refuses any step.  The carried client's resource ID base and the
// extension's major opcode go to *out when given.
struct Carried {
    std::uint32_t idBase = 0;
    std::uint8_t major = 0;
};
int CarriedClient(const Generation& gen, const Encoder& enc,
                  const std::string& options = PlainOptions, Carried* out = nullptr) {
    int fd = ConnectLoopback(6000 + gen.Display());
    if (fd < 0) return -1;
    auto fail = [fd] {
        close(fd);
        return -1;
    };
    std::string setup = enc.Setup();
    char head[32];
    if (!SendAll(fd, setup.data(), setup.size()) || !RecvAll(fd, head, 8) || head[0] != 1)
        return fail();
    std::string rest(4u * enc.Get16(head + 6), '\0');
    if (!RecvAll(fd, rest.data(), rest.size())) return fail();
    std::string query = enc.Named(98, 0, "LBX"); // QueryExtension
    if (!SendAll(fd, query.data(), query.size()) || !RecvAll(fd, head, 32) || !head[8])
        return fail();
    const auto major = static_cast<std::uint8_t>(head[9]);
    std::string start;
    start += static_cast<char>(major);
    start += static_cast<char>(1);
    enc.Put16(start, static_cast<std::uint16_t>((4 + options.size() + 3) / 4));
    start += options;
    start.resize((start.size() + 3) & ~std::size_t{3}, '\0');
    if (!SendAll(fd, start.data(), start.size()) || !RecvAll(fd, head, 32) || head[0] != 1)
        return fail();
    std::string more(4u * enc.Get32(head + 4), '\0');
    if (!RecvAll(fd, more.data(), more.size())) return fail();
    std::string carried;
    carried += static_cast<char>(major);
    carried += static_cast<char>(4); // NewClient
    enc.Put16(carried, 5);
    enc.Put32(carried, 1);
    carried += setup;
    std::string sw;
    sw += static_cast<char>(major);
    sw += static_cast<char>(3); // Switch
    enc.Put16(sw, 2);
    enc.Put32(sw, 1);
    carried += sw;
    // The switch event to client 1, then its short set-up reply.
    if (!SendAll(fd, carried.data(), carried.size()) || !RecvAll(fd, head, 8) ||
        !RecvAll(fd, head + 8, 8) || head[8] != 1)
        return fail();
    std::string body(4u * enc.Get16(head + 14), '\0');
    if (!RecvAll(fd, body.data(), body.size()) || body.size() < 8) return fail();
    if (out) *out = {enc.Get32(&body[4]), major};
    return fd;
}

bool Exchange(int fd, const std::string& bytes) {
    char replies[Batch * 32];
    return SendAll(fd, bytes.data(), bytes.size()) && RecvAll(fd, replies, sizeof replies) &&
           replies[0] == 1 && replies[(Batch - 1) * 32] == 1;
}

void BM_CarriedAgainstDirectRoundTrips(benchmark::State& state) {
    Generation gen;
    RawClient direct(gen, false);
    if (!Ready(state, gen, direct)) return;
    const int proxy = CarriedClient(gen, direct.Enc());
    if (proxy < 0) {
        state.SkipWithError("no carried client");
        return;
    }
    const std::string bytes = GetInputFocusBatch(direct.Enc());
    constexpr int Exchanges = 32;
    double direct_s = 0, carried_s = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < Exchanges; i++)
            if (!Exchange(direct.Fd(), bytes)) {
                state.SkipWithError("direct answer missing");
                close(proxy);
                return;
            }
        direct_s += Seconds(start);
        start = Clock::now();
        for (int i = 0; i < Exchanges; i++)
            if (!Exchange(proxy, bytes)) {
                state.SkipWithError("carried answer missing");
                close(proxy);
                return;
            }
        const double took = Seconds(start);
        carried_s += took;
        state.SetIterationTime(took);
    }
    close(proxy);
    const double n = static_cast<double>(state.iterations()) * Exchanges * Batch;
    state.counters["direct_req_per_s"] = n / direct_s;
    state.counters["carried_req_per_s"] = n / carried_s;
    state.counters["ratio"] = direct_s / carried_s;
}
BENCHMARK(BM_CarriedAgainstDirectRoundTrips)->UseManualTime();

} // namespace

namespace {

constexpr int BitmapWidth = 1024, BitmapHeight = 768, BitmapBpl = BitmapWidth / 8;

// A depth-1 bitmap of text-like strokes.
std::vector<unsigned char> Bitmap() {
    std::vector<unsigned char> image(BitmapBpl * BitmapHeight, 0xFF);
    std::mt19937 rng(768);
    for (int y = 40; y < BitmapHeight - 40; y++) {
        if (y % 18 >= 12) continue;
        for (int x = 30; x < BitmapWidth - 30; x += 3 + static_cast<int>(rng() % 9))
            if (rng() % 3)
                image[y * BitmapBpl + x / 8] &= static_cast<unsigned char>(~(1 << x % 8));
    }
    return image;
}

// A depth-1 pixmap (ID 1) and a GC for it (ID 2) among base's IDs, then
// InternExisting.
std::string BitmapTarget(const Encoder& e, std::uint32_t base, std::uint32_t root) {
    return e.CreatePixmap(base | 1, root, 1, BitmapWidth, BitmapHeight) +
           CreateGC(e, base | 2, base | 1, 1) + InternExisting(e);
}

std::string CorePutBitmap(const Encoder& e, std::uint32_t base,
                          const std::vector<unsigned char>& image) {
    std::string r = Header(e, X_PutImage, ZPixmap, 6 + image.size() / 4);
    e.Put32(r, base | 1);
    e.Put32(r, base | 2);
    e.Put16(r, BitmapWidth);
    e.Put16(r, BitmapHeight);
    e.Put32(r, 0);
    r += '\0';
    r += '\1';
    e.Put16(r, 0);
    r.append(image.begin(), image.end());
    return r;
}

// LBX PutImage (33) of the coded bitmap, both ids given.
std::string LbxPutBitmap(const Encoder& e, const Carried& c,
                         const std::vector<unsigned char>& code) {
    std::string body;
    body += '\2';                             // "XC-FaxG42D"
    body += '\xff';                           // both ids follow
    body += static_cast<char>(0x80 | 2 << 5); // ZPixmap, depth 1
    body += "\xf3\x10\xf2\x10";               // 1024, 768
    body += '\0';                             // x, y
    body += '\0';
    e.Put32(body, c.idBase | 1);
    e.Put32(body, c.idBase | 2);
    body.append(code.begin(), code.end());
    body.resize((body.size() + 3) & ~std::size_t{3}, '\0');
    std::string r = Header(e, c.major, 33, 1 + body.size() / 4);
    return r + body;
}

bool OneReply(int fd, const std::string& bytes) {
    char reply[32];
    return SendAll(fd, bytes.data(), bytes.size()) && RecvAll(fd, reply, sizeof reply) &&
           reply[0] == 1;
}

// A 1024 x 768 bitmap by core PutImage on a direct connection against LBX
// PutImage of its "XC-FaxG42D" code on a carried one, each with a round
// trip: "core_puts_per_s", "lbx_puts_per_s", and "bytes_ratio" core / LBX.
void BM_LbxCodedPutImageAgainstCore(benchmark::State& state) {
    Generation gen;
    RawClient direct(gen, false);
    if (!Ready(state, gen, direct)) return;
    const Encoder& e = direct.Enc();
    Carried c;
    const int proxy = CarriedClient(gen, e, FaxOptions, &c);
    if (proxy < 0) {
        state.SkipWithError("no carried client");
        return;
    }
    std::vector<unsigned char> image = Bitmap();
    std::vector<unsigned char> code(image.size());
    int length = 0;
    if (LbxImageEncodeFaxG42D(image.data(), code.data(), static_cast<int>(code.size()),
                              static_cast<int>(image.size()), BitmapWidth, BitmapBpl, TRUE,
                              &length) != 0) {
        state.SkipWithError("bitmap does not compress");
        close(proxy);
        return;
    }
    code.resize(static_cast<std::size_t>(length));
    const std::string core = CorePutBitmap(e, direct.Id(0), image) + InternExisting(e);
    const std::string lbx = LbxPutBitmap(e, c, code) + InternExisting(e);
    if (!direct.Exchange(BitmapTarget(e, direct.Id(0), direct.Root()), 3) ||
        !OneReply(proxy, BitmapTarget(e, c.idBase, direct.Root()))) {
        state.SkipWithError("no bitmap to draw on");
        close(proxy);
        return;
    }
    double coreSeconds = 0, lbxSeconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        if (!direct.Exchange(core, 2)) {
            state.SkipWithError("core answer missing");
            break;
        }
        coreSeconds += Seconds(start);
        start = Clock::now();
        if (!OneReply(proxy, lbx)) {
            state.SkipWithError("carried answer missing");
            break;
        }
        const double took = Seconds(start);
        lbxSeconds += took;
        state.SetIterationTime(took);
    }
    close(proxy);
    const auto n = static_cast<double>(state.iterations());
    state.counters["core_puts_per_s"] = n / coreSeconds;
    state.counters["lbx_puts_per_s"] = n / lbxSeconds;
    state.counters["bytes_ratio"] =
        static_cast<double>(core.size()) / static_cast<double>(lbx.size());
}
BENCHMARK(BM_LbxCodedPutImageAgainstCore)->UseManualTime();

} // namespace
