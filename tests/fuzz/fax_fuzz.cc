// Any bytes given to a fax or TIFF decoder (FAX_TECHNIQUE names which) give
// lines or a status, never a read outside the strips or a write outside the
// lines; and the lines do not depend on where the strips were cut.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/faxdecode.h"

namespace {

struct Result {
    std::vector<std::vector<std::uint8_t>> lines;
    int status = 0;
    int result = 0;
};

// Each strip and each line in a block of its own exact size, so that the
// sanitizer sees any access past one.
Result Run(const std::uint8_t* data, std::size_t size, std::uint32_t width, int white, int mapLines,
           std::uint32_t seed) {
    Result r;
    FaxDecodeState s;
    if (!InitFaxDecodeState(&s, FAX_TECHNIQUE, width, 64, white)) std::abort();
    auto decode = FAX_TECHNIQUE == 4    ? decode_g31d
                  : FAX_TECHNIQUE == 6  ? decode_g32d
                  : FAX_TECHNIQUE == 8  ? decode_g4
                  : FAX_TECHNIQUE == 14 ? decode_tiff2
                                        : decode_tiffpb;
    const std::size_t bytes = (std::size_t{width} + 7) / 8;
    std::size_t offset = 0;
    std::uint8_t* strip = nullptr;
    auto give = [&] {
        std::free(strip);
        strip = nullptr;
        if (offset >= size && s.final) {
            s.bufferState = kFaxBufferNone;
            return;
        }
        std::size_t n = size;
        if (seed) {
            seed = seed * 1103515245u + 12345u;
            n = (seed >> 16) % 11;
        }
        n = std::min(n, size - offset);
        strip = static_cast<std::uint8_t*>(std::malloc(n ? n : 1));
        if (n) std::memcpy(strip, data + offset, n);
        s.buffer = strip;
        s.bufferLength = n;
        offset += n;
        s.final = offset == size;
        s.bufferState = kFaxBufferNew;
    };
    give();
    std::vector<std::uint8_t*> map;
    auto collect = [&] {
        for (int i = 0; i < s.lineNext; i++)
            r.lines.emplace_back(map[i], map[i] + bytes);
        for (std::uint8_t* line : map)
            std::free(line);
        map.clear();
    };
    auto newMap = [&] {
        collect();
        std::size_t want = std::min<std::size_t>(mapLines, 64 - r.lines.size());
        for (std::size_t i = 0; i < want; i++)
            map.push_back(static_cast<std::uint8_t*>(std::malloc(bytes ? bytes : 1)));
        s.lineMap = map.data();
        s.mapLines = static_cast<int>(want);
        s.lineNext = 0;
    };
    newMap();
    for (int calls = 0; calls < 100000 && s.mapLines; calls++) {
        r.result = decode(&s);
        if (r.result < 0 || s.status) break;
        if (s.waiting) give();
        if (s.lineNext == s.mapLines) newMap();
    }
    collect();
    std::free(strip);
    r.status = s.status;
    FreeFaxDecodeState(&s);
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    std::uint32_t width = (std::uint32_t{data[0]} << 8 | data[1]) % 3000;
    int white = data[2] & 1;
    int mapLines = 1 + (data[2] >> 1) % 16;
    std::uint32_t seed = data[3];
    data += 4;
    size -= 4;
    Result whole = Run(data, size, width, white, mapLines, 0);
    Result split = Run(data, size, width, white, mapLines, seed | 1);
    if (whole.lines != split.lines) std::abort();
    // Short of the full image both runs stopped for the same reason; with it
    // one of them may have looked on past the last line.
    if (whole.lines.size() < 64 &&
        (whole.status != split.status || (whole.result < 0) != (split.result < 0)))
        std::abort();
    return 0;
}
