// Base types shared by every subsystem of the server.
#pragma once

#include <cstddef>
#include <cstdint>

static_assert(sizeof(void*) == 8 || sizeof(void*) == 4, "unsupported pointer size");

using CARD8 = std::uint8_t;
using CARD16 = std::uint16_t;
using CARD32 = std::uint32_t;
using INT8 = std::int8_t;
using INT16 = std::int16_t;
using INT32 = std::int32_t;
using BYTE = CARD8;
using BOOL = CARD8;

using Bool = int;
using pointer = void*;
using XID = CARD32;
using Mask = CARD32;
using Atom = CARD32;
using VisualID = CARD32;
using TimeStampMs = CARD32;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

constexpr XID None = 0;

// A point of a span list or a figure, in 16-bit plane coordinates.
struct Point {
    INT16 x, y;
};

// A rectangle as the protocol carries it.
struct Rectangle {
    INT16 x, y;
    CARD16 width, height;
};

// printf-style checking for the message functions.
#define XC_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
