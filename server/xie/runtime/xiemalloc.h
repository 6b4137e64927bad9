// The image extension's allocator over the server's, counting the blocks
// still held for the leak report at reset.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/misc.h"

extern std::int32_t ALLOCS;
// Tests set this to make an allocation fail.
extern bool (*XieFailureHook)();

pointer XieMalloc(std::size_t size);
// count blocks of size bytes, null when the product overflows or memory
// runs out; every size made from client numbers goes through this form.
pointer XieMalloc(std::uint64_t count, std::uint64_t size);
pointer XieCalloc(std::size_t size);
pointer XieCalloc(std::uint64_t count, std::uint64_t size);
pointer XieRealloc(pointer block, std::size_t size);
// Always null, so that callers can clear their pointer with the result.
pointer XieFree(pointer block);
