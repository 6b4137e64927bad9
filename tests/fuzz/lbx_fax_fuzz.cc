// Any code given to the LBX bitmap decoder gives an image or a failure,
// never a read past the code or a write past the image; an image it gives
// codes again to the same image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "extensions/lbx/lbxfax.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const int width = 1 + (data[0] | (data[1] & 0x07) << 8);
    const int lines = 1 + (data[2] & 0x1F);
    const Bool reverse = (data[2] & 0x80) != 0;
    const int bpl = (width + 7) / 8 + ((data[1] >> 3) & 0x03);
    const std::size_t n = size - 3;
    // Exact-size blocks, so that the sanitizer sees any access past one.
    auto* code = static_cast<unsigned char*>(std::malloc(n ? n : 1));
    if (n) std::memcpy(code, data + 3, n);
    const int bytes = (lines - 1) * bpl + (width + 7) / 8;
    auto* image = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(bytes)));
    const int got =
        LbxImageDecodeFaxG42D(code, static_cast<int>(n), image, bytes, width, bpl, reverse);
    if (got != 0 && got != bytes) std::abort();
    if (got) {
        const int space = 16 * bytes + 64;
        std::vector<unsigned char> again(static_cast<std::size_t>(space));
        int length = 0;
        if (LbxImageEncodeFaxG42D(image, again.data(), space, bytes, width, bpl, reverse,
                                  &length) != 0)
            std::abort();
        std::vector<unsigned char> back(static_cast<std::size_t>(bytes));
        if (LbxImageDecodeFaxG42D(again.data(), length, back.data(), bytes, width, bpl, reverse) !=
                bytes ||
            std::memcmp(back.data(), image, static_cast<std::size_t>(bytes)) != 0)
            std::abort();
    }
    std::free(image);
    std::free(code);
    return 0;
}
