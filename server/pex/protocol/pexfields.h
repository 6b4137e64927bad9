// Field steps of the converters: loads in server order, bounds, and the
// conversion of one field or a run of floats through the client's procedures.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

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

// bytes from p lie before end; never for a value that did not fit (null).
inline bool Fits(const CARD8* p, const CARD8* end, std::uint64_t bytes) {
    return p && bytes <= Room(p, end);
}

// Reads a value list from its start, no further than its end: each Take
// of a caller's Has.
class Values {
  public:
    Values(const CARD8* at, const CARD8* end) : at_(at), end_(end) {}
    bool Has(std::uint64_t n) const { return Fits(at_, end_, n); }
    const CARD8* Take(std::uint64_t n) {
        const CARD8* p = at_;
        at_ += n;
        return p;
    }
    const CARD8* at() const { return at_; }

  private:
    const CARD8* at_;
    const CARD8* end_;
};

inline void C16(const PexSwapProcs* swap, CARD8* p) {
    if (swap->ConvertCARD16) swap->ConvertCARD16(p);
}

inline void C32(const PexSwapProcs* swap, CARD8* p) {
    if (swap->ConvertCARD32) swap->ConvertCARD32(p);
}

inline CARD32 LoadWord(const CARD8* p) {
    if constexpr (std::endian::native == std::endian::little) {
        CARD32 v;
        std::memcpy(&v, p, 4);
        return v;
    }
    return Load32(p);
}

inline void StoreWord(CARD8* p, CARD32 v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, 4);
        return;
    }
    p[0] = static_cast<CARD8>(v);
    p[1] = static_cast<CARD8>(v >> 8);
    p[2] = static_cast<CARD8>(v >> 16);
    p[3] = static_cast<CARD8>(v >> 24);
}

template <CARD32 (*Word)(CARD32)> void FloatRun(CARD8* p, std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; i++)
        StoreWord(p + 4 * i, Word(LoadWord(p + 4 * i)));
}

// Byte moves, which the compiler turns into shuffles.
inline void ReverseRun(CARD8* p, std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; i++) {
        CARD8* w = p + 4 * i;
        const CARD8 b0 = w[0], b1 = w[1];
        w[0] = w[3];
        w[1] = w[2];
        w[2] = b1;
        w[3] = b0;
    }
}

// n floats from p; the known procedures run as loops over the whole run.
inline void Floats(const PexSwapProcs* swap, CARD8* p, std::uint64_t n) {
    const PexFieldProc f = swap->ConvertFLOAT;
    if (!f) return;
    if (f == SwapFLOAT || f == SwapCARD32) {
        ReverseRun(p, n);
    } else if (f == ConvertVaxToIEEE) {
        FloatRun<VaxToIeeeWord>(p, n);
    } else if (f == SwapVaxToIEEE) {
        ReverseRun(p, n);
        FloatRun<VaxToIeeeWord>(p, n);
    } else if (f == ConvertIEEEToVax) {
        FloatRun<IeeeToVaxWord>(p, n);
    } else if (f == SwapIEEEToVax) {
        FloatRun<IeeeToVaxWord>(p, n);
        ReverseRun(p, n);
    } else {
        for (std::uint64_t i = 0; i < n; i++)
            f(p + 4 * i);
    }
}

} // namespace pexfield
