// A bounded cursor over a request or reply being converted in place.
// Every step checks the bytes it needs before touching one; once a step
// fails the cursor stays failed and later steps do nothing.
#pragma once

#include <cstdint>

#include "base/protocol.h"
#include "pex/protocol/pexcontext.h"
#include "pex/protocol/pexfields.h"
#include "pex/protocol/pexfloat.h"

namespace pexwalk {

using pexfield::Fits;
using pexfield::Load16;
using pexfield::Load32;

inline void Do(PexFieldProc proc, CARD8* field) {
    if (proc) proc(field);
}

class Cursor {
  public:
    // incoming: steering fields are converted, then read; else read, then
    // converted.
    Cursor(const PexSwapProcs* swap, CARD8* at, const CARD8* end, bool incoming)
        : swap_(swap), p_(at), end_(end), incoming_(incoming) {}

    bool ok() const { return p_ != nullptr && !stopped_; }
    CARD8* at() const { return p_; }
    const CARD8* end() const { return end_; }
    const PexSwapProcs* swap() const { return swap_; }
    bool incoming() const { return incoming_; }

    // Moves to where a value converter left off (nullptr: it did not fit).
    void Set(CARD8* next) { p_ = next; }
    // Ends the walk where it stands without failing it: what follows stays
    // as sent, for the request's own check to refuse.
    void Stop() { stopped_ = true; }
    bool Has(std::uint64_t bytes) const { return Fits(p_, end_, bytes); }
    // Steps over bytes left as they are.
    void Skip(std::uint64_t bytes) {
        if (ok()) p_ = Has(bytes) ? p_ + bytes : nullptr;
    }

    void C16(std::uint64_t n = 1) { Fields(swap_->ConvertCARD16, 2, n); }
    void C32(std::uint64_t n = 1) { Fields(swap_->ConvertCARD32, 4, n); }
    void F(std::uint64_t n = 1) { Fields(swap_->ConvertFLOAT, 4, n); }
    // A 16- or 32-bit steering field, read in server order; 0 when it
    // does not fit.
    CARD32 Count16() {
        if (stopped_) return 0;
        if (!Has(2)) return Fail();
        if (incoming_) Do(swap_->ConvertCARD16, p_);
        const CARD16 v = Load16(p_);
        if (!incoming_) Do(swap_->ConvertCARD16, p_);
        p_ += 2;
        return v;
    }
    CARD32 Count32() {
        if (stopped_) return 0;
        if (!Has(4)) return Fail();
        if (incoming_) Do(swap_->ConvertCARD32, p_);
        const CARD32 v = Load32(p_);
        if (!incoming_) Do(swap_->ConvertCARD32, p_);
        p_ += 4;
        return v;
    }

  private:
    CARD32 Fail() {
        p_ = nullptr;
        return 0;
    }
    void Fields(PexFieldProc proc, std::uint64_t width, std::uint64_t n) {
        if (!ok()) return;
        if (n > static_cast<std::uint64_t>(end_ - p_) / width) {
            p_ = nullptr;
            return;
        }
        if (proc == swap_->ConvertFLOAT && width == 4) {
            // Runs of floats and swapped words as loops of their own.
            pexfield::Floats(swap_, p_, n);
        } else if (proc == SwapCARD32) {
            pexfield::ReverseRun(p_, n);
        } else if (proc) {
            for (std::uint64_t i = 0; i < n; i++)
                proc(p_ + i * width);
        }
        p_ += n * width;
    }

    const PexSwapProcs* swap_;
    CARD8* p_;
    const CARD8* end_;
    bool incoming_;
    bool stopped_ = false;
};

// Converts one field at offset at of a block already known to hold it.
inline void At16(const PexSwapProcs* swap, CARD8* base, std::size_t at) {
    Do(swap->ConvertCARD16, base + at);
}
inline void At32(const PexSwapProcs* swap, CARD8* base, std::size_t at) {
    Do(swap->ConvertCARD32, base + at);
}
inline void AtF(const PexSwapProcs* swap, CARD8* base, std::size_t at) {
    Do(swap->ConvertFLOAT, base + at);
}

} // namespace pexwalk
