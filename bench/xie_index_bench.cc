// Error-diffusion dither of a 1024 x 768 byte image to 16 levels, and
// ConvertToIndex of the same grey image into the 8-bit screen's default
// colormap, each as one photoflo (client import, the element, client
// export) over the loopback, against memcpy of the same bytes in the same
// run.  "vs_memcpy" is the flo's speed as a share of memcpy's.
#include <vector>

#include "request_path.h"

namespace {

using namespace requestpath;

constexpr std::uint32_t Width = 1024, Height = 768, Bytes = Width * Height;
constexpr std::uint8_t CreatePhotospace = 14, ExecuteImmediate = 16, PutClientData = 22,
                       GetClientData = 23, CreateColorList = 3;

// Elements in the client's encoding, each with its length filled in.
class Elements {
  public:
    explicit Elements(const Encoder& e) : e_(e) {}
    Elements& Begin(std::uint16_t type) {
        start_ = body_.size();
        count_++;
        e_.Put16(body_, type);
        e_.Put16(body_, 0);
        return *this;
    }
    Elements& U8(std::uint8_t v) {
        body_ += static_cast<char>(v);
        return *this;
    }
    Elements& U16(std::uint16_t v) {
        e_.Put16(body_, v);
        return *this;
    }
    Elements& U32(std::uint32_t v) {
        e_.Put32(body_, v);
        return *this;
    }
    Elements& End() {
        body_.append((4 - body_.size() % 4) % 4, '\0');
        std::string words;
        e_.Put16(words, static_cast<std::uint16_t>((body_.size() - start_) / 4));
        body_.replace(start_ + 2, 2, words);
        return *this;
    }
    const std::string& Body() const { return body_; }
    std::uint16_t Count() const { return count_; }

  private:
    const Encoder& e_;
    std::string body_;
    std::size_t start_ = 0;
    std::uint16_t count_ = 0;
};

// Import of the grey image, the element `middle` adds, export of its
// result; then the image and the request for all of the result.
std::string Flo(const Encoder& e, std::uint8_t xie, std::uint32_t space,
                void (*middle)(Elements&, const RawClient&), const RawClient& c,
                const std::string& image) {
    Elements l(e);
    l.Begin(2).U8(0).U8(1).U16(0);
    for (std::uint32_t v : {Width, 0u, 0u, Height, 0u, 0u, 256u, 0u, 0u})
        l.U32(v);
    l.U16(2).U16(2);
    for (std::uint8_t v : {1, 1, 8, 0, 4, 0, 0, 0})
        l.U8(v);
    l.End();
    middle(l, c);
    // Notify 1: no events.
    l.Begin(31).U16(2).U8(1).U8(0).U16(2).U16(1);
    for (std::uint8_t v : {1, 1, 8, 4})
        l.U8(v);
    l.End();
    std::string body;
    e.Put32(body, space);
    e.Put32(body, 1);
    e.Put16(body, l.Count());
    body += std::string("\0\0", 2);
    body += l.Body();
    std::string out = LongHead(e, xie, ExecuteImmediate, body.size() / 4) + body;
    body.clear();
    e.Put32(body, space);
    e.Put32(body, 1);
    e.Put16(body, 1);
    body += std::string("\1\0", 2);
    e.Put32(body, Bytes);
    body += image;
    out += LongHead(e, xie, PutClientData, body.size() / 4) + body;
    body.clear();
    e.Put32(body, space);
    e.Put32(body, 1);
    e.Put32(body, Bytes);
    e.Put16(body, 3);
    body += std::string("\0\0", 2);
    return out + LongHead(e, xie, GetClientData, body.size() / 4) + body;
}

void Dither16(Elements& l, const RawClient&) {
    l.Begin(21).U16(1).U8(1).U8(0).U32(16).U32(16).U32(16).U16(2).U16(0).End();
}

// ALLOC-ALL named, into the default colormap, the cells kept in list 2.
void ToIndex(Elements& l, const RawClient& c) {
    l.Begin(18).U16(1).U8(0).U8(0).U32(c.DefaultColormap()).U32(c.Id(2)).U16(2).U16(1);
    l.U32(0).End();
}

void Run(benchmark::State& state, void (*middle)(Elements&, const RawClient&)) {
    // ConvertToIndex needs the screen's dynamic colormap.
    const int savedBpp = cvnbpp;
    cvnbpp = 8;
    {
        Generation gen;
        RawClient client(gen, false);
        if (!Ready(state, gen, client)) {
            cvnbpp = savedBpp;
            return;
        }
        std::uint8_t big = ExtensionMajor(client, "BIG-REQUESTS");
        std::uint8_t xie = ExtensionMajor(client, "XIE");
        const Encoder& e = client.Enc();
        std::string once = Header(e, big, 0, 1);
        std::string create = LongHead(e, xie, CreatePhotospace, 1);
        e.Put32(create, client.Id(1));
        std::string list = LongHead(e, xie, CreateColorList, 1);
        e.Put32(list, client.Id(2));
        if (!big || !xie || !client.Exchange(once, 1) ||
            !client.Exchange(create + list + InternExisting(e), 3)) {
            state.SkipWithError("no big requests, image extension or photospace");
            cvnbpp = savedBpp;
            return;
        }
        std::string image(Bytes, '\0');
        for (std::size_t i = 0; i < image.size(); i++)
            image[i] = static_cast<char>((i * 7 + i / Width) & 0xff);
        const std::string flo = Flo(e, xie, client.Id(1), middle, client, image);
        std::vector<char> to(Bytes);
        std::string data;
        double floTime = 0, copyTime = 0;
        for (auto _ : state) {
            auto start = Clock::now();
            if (!client.ExchangeLong(flo, 3, &data) || data.size() != Bytes) {
                state.SkipWithError("the flo did not run to its end");
                break;
            }
            const double took = Seconds(start);
            floTime += took;
            state.SetIterationTime(took);
            start = Clock::now();
            std::memcpy(to.data(), image.data(), Bytes);
            benchmark::ClobberMemory();
            copyTime += Seconds(start);
        }
        state.counters["vs_memcpy"] = floTime > 0 ? copyTime / floTime : 0;
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Bytes));
    }
    cvnbpp = savedBpp;
}

void BM_XieDitherErrorDiffusion16(benchmark::State& state) {
    Run(state, Dither16);
}
BENCHMARK(BM_XieDitherErrorDiffusion16)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_XieConvertToIndexGrey(benchmark::State& state) {
    Run(state, ToIndex);
}
BENCHMARK(BM_XieConvertToIndexGrey)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
