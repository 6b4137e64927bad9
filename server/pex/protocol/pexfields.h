// Field steps of the converters: loads in server order, bounds, and the
// conversion of one field or a run of floats through the client's procedures.
#pragma once

#include <cstdint>

#include "base/protocol.h"
#include "pex/protocol/pexcontext.h"
#include "pex/protocol/pexfloat.h"

namespace pexfield {

inline CARD16 Load16(const CARD8* p) {
    return static_cast<CARD16>(p[0] | p[1] << 8);
}

inline CARD32 Load32(const CARD8* p) {
    return CARD32{p[0]} | CARD32{p[1]} << 8 | CARD32{p[2]} << 16 | CARD32{p[3]} << 24;
}

// Bytes from p up to end; none when p lies behind end.
inline std::uint64_t Room(const CARD8* p, const CARD8* end) {
    return p < end ? static_cast<std::uint64_t>(end - p) : 0;
}

inline bool Fits(const CARD8* p, const CARD8* end, std::uint64_t bytes) {
    return bytes <= Room(p, end);
}

inline void C16(const PexSwapProcs* swap, CARD8* p) {
    if (swap->ConvertCARD16) swap->ConvertCARD16(p);
}

inline void C32(const PexSwapProcs* swap, CARD8* p) {
    if (swap->ConvertCARD32) swap->ConvertCARD32(p);
}

// n floats from p; a plain byte reversal runs as one loop.
inline void Floats(const PexSwapProcs* swap, CARD8* p, std::uint64_t n) {
    const PexFieldProc f = swap->ConvertFLOAT;
    if (!f) return;
    if (f == SwapFLOAT || f == SwapCARD32) {
        for (std::uint64_t i = 0; i < n; i++) {
            CARD8* w = p + 4 * i;
            const CARD8 b0 = w[0], b1 = w[1];
            w[0] = w[3];
            w[1] = w[2];
            w[2] = b1;
            w[3] = b0;
        }
        return;
    }
    for (std::uint64_t i = 0; i < n; i++)
        f(p + 4 * i);
}

} // namespace pexfield
