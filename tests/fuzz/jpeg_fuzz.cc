// Any byte stream, cut into strips at random places, leaves the JPEG
// decoder with a line count, a request for input, or one of its errors,
// and every block of the image freed at the end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "xie/jpeg/jdecoder.h"
#include "xie/runtime/xiemalloc.h"

namespace {

// Enough to reach far into any image without letting a huge frame of
// empty data run for minutes.
constexpr long kSampleBudget = 1L << 22;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::uint32_t seed = data[0] | (data[1] << 8);
    bool upsample = seed & 1;
    std::vector<std::uint8_t> stream(data + 2, data + size);
    std::int32_t before = ALLOCS;

    DecompressInfo info{};
    JpegDecodeState state{};
    JpegDecodeMethods methods{};
    JpegMemoryMethods memory{};
    std::vector<std::uint8_t> block(kJpegInputBlock);
    info.input_block = block.data();
    state.info = &info;
    state.methods = &methods;
    state.memory = &memory;
    state.upsample = upsample;

    std::size_t at = 0;
    auto next_strip = [&] {
        seed = seed * 1103515245u + 12345u;
        std::size_t n = 1 + (seed >> 16) % 700;
        if (n > stream.size() - at) n = stream.size() - at;
        state.strip_start = stream.data() + at;
        state.strip_position = state.strip_start;
        state.strip_length = static_cast<long>(n);
        at += n;
        state.final_strip = at == stream.size();
    };
    next_strip();
    long samples = 0;
    bool finished = false;
    for (int calls = 0; calls < 100000 && samples < kSampleBudget; calls++) {
        int r = decode_jpeg_lossy_color(&state);
        if (r < 0) {
            if (state.error < 1 || state.error > 8) std::abort();
            if (ALLOCS != before) std::abort();
            return 0;
        }
        if (r == 0) {
            if (!state.need_input || state.final_strip) std::abort();
            next_strip();
            continue;
        }
        if (r > 8 * info.max_v_samp_factor) std::abort();
        samples += static_cast<long>(r) * info.image_width;
        if (state.state == 1) {
            finished = true;
            break;
        }
    }
    (void)finished;
    if (d_free_all(&info.pools) != 0) std::abort();
    if (ALLOCS != before) std::abort();
    return 0;
}
