#include "codec/codecalloc.h"

#include "base/xalloc.h"

std::int32_t codecBlocks = 0;

namespace {

// Xalloc treats 2^31 and above as negative; refuse such sizes here.
constexpr std::uint64_t kLargest = 0x7fffffffULL;

} // namespace

pointer CodecMalloc(std::uint64_t count, std::uint64_t size) {
    if (size != 0 && count > kLargest / size) return nullptr;
    pointer block = Xalloc(static_cast<std::size_t>(count * size));
    if (block) codecBlocks++;
    return block;
}

pointer CodecFree(pointer block) {
    if (block) {
        codecBlocks--;
        Xfree(block);
    }
    return nullptr;
}
