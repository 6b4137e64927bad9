// The strip manager's counters of strips and data bytes still held.
#pragma once

#include <cstdint>

extern std::int32_t STRIPS;
extern std::int32_t BYTES;
