// The codecs' allocator: the server's, with the product of a count and a
// size checked, and a count of the blocks still held for the leak checks.
#pragma once

#include <cstdint>

#include "base/misc.h"

extern std::int32_t codecBlocks;

// count blocks of size bytes, null when the product overflows, reaches
// 2^31 or memory runs out.
pointer CodecMalloc(std::uint64_t count, std::uint64_t size);
// Always null, so that callers can clear their pointer with the result.
pointer CodecFree(pointer block);
