// The dispatch fuzzer's SetGeometry mutator on the seeds it is run with:
// it must find their SetGeometry requests and change them often, and every
// stream it gives must still be whole requests to its end (the length
// fields kept true).  The usual mutations are left out here.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned int seed);

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t*, std::size_t size, std::size_t) {
    return size;
}

namespace {

// Whether the stream after the byte-order byte is whole requests.
bool Whole(const std::uint8_t* data, std::size_t size) {
    const bool msb = data[0] & 1;
    std::size_t at = 1;
    while (size - at >= 4) {
        const std::size_t length =
            4u * static_cast<std::size_t>(msb ? (data[at + 2] << 8) | data[at + 3]
                                              : (data[at + 3] << 8) | data[at + 2]);
        if (length < 4 || length > size - at) return false;
        at += length;
    }
    return at == size;
}

} // namespace

int main(int argc, char** argv) {
    constexpr unsigned Runs = 2000;
    int failed = 0;
    for (int i = 1; i < argc; i++) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::vector<std::uint8_t> seed{std::istreambuf_iterator<char>(in), {}};
        if (seed.size() < 2 || !Whole(seed.data(), seed.size())) {
            std::fprintf(stderr, "%s: not a stream of whole requests\n", argv[i]);
            failed = 1;
            continue;
        }
        unsigned changed = 0;
        for (unsigned run = 0; run < Runs; run++) {
            std::vector<std::uint8_t> data = seed;
            data.resize(seed.size() + 64);
            const std::size_t n =
                LLVMFuzzerCustomMutator(data.data(), seed.size(), data.size(), run);
            if (n == seed.size() && std::memcmp(data.data(), seed.data(), n) == 0) continue;
            changed++;
            if (!Whole(data.data(), n)) {
                std::fprintf(stderr, "%s: run %u broke the stream\n", argv[i], run);
                failed = 1;
                break;
            }
        }
        // One mutation in four is the custom mutators', half of those the
        // SetGeometry one; a few of its own change nothing.
        if (changed < Runs / 16) {
            std::fprintf(stderr, "%s: only %u of %u mutations changed a SetGeometry\n", argv[i],
                         changed, Runs);
            failed = 1;
        }
        std::printf("%s: %u of %u mutations changed a SetGeometry\n", argv[i], changed, Runs);
    }
    return failed;
}
