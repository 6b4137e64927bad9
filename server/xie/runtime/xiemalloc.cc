// XieMalloc and its kin: the server allocator plus a count of live blocks.
#include "xie/runtime/xiemalloc.h"

#include <cstring>

#include "base/xalloc.h"

// Wraps the server allocator with a size limit and a count of live blocks. The allocating forms
// all end in XieMalloc(size), which raises ALLOCS on success, and XieFree lowers it, so a block
// from here must be released through XieFree to keep the count true.
std::int32_t ALLOCS = 0;
bool (*XieFailureHook)() = nullptr;

namespace {

// Xalloc treats 2^31 and above as negative; refuse such sizes here.
constexpr std::uint64_t kLargest = 0x7fffffffULL;

bool CheckedSize(std::uint64_t count, std::uint64_t size, std::size_t* bytes) {
    // Divides so that the product cannot overflow: for size 0x30000000 the limit allows 2, so a
    // count of 3 is refused. A size of 0 skips the division and gives 0 bytes.
    if (size != 0 && count > kLargest / size) return false;
    *bytes = static_cast<std::size_t>(count * size);
    return true;
}

} // namespace

pointer XieMalloc(std::size_t size) {
    if (size > kLargest || (XieFailureHook && XieFailureHook())) return nullptr;
    pointer block = Xalloc(size);
    if (block) ALLOCS++;
    return block;
}

pointer XieMalloc(std::uint64_t count, std::uint64_t size) {
    std::size_t bytes = 0;
    if (!CheckedSize(count, size, &bytes)) return nullptr;
    return XieMalloc(bytes);
}

pointer XieCalloc(std::size_t size) {
    pointer block = XieMalloc(size);
    if (block) std::memset(block, 0, size);
    return block;
}

pointer XieCalloc(std::uint64_t count, std::uint64_t size) {
    std::size_t bytes = 0;
    if (!CheckedSize(count, size, &bytes)) return nullptr;
    return XieCalloc(bytes);
}

pointer XieRealloc(pointer block, std::size_t size) {
    if (size > kLargest) return nullptr;
    return Xrealloc(block, size);
}

pointer XieFree(pointer block) {
    if (block) {
        ALLOCS--;
        Xfree(block);
    }
    return nullptr;
}
