// Element types of the tests' own for the photoflo graph: a header, an
// input count (16-bit) and that many sources (16-bit) in the client's byte
// order, parsed into a definition of the given class.
#pragma once

#include <cstring>
#include <vector>

#include "core/dispatch/client.h"
#include "core/swap/swap.h"
#include "xie/runtime/flo.h"
#include "xie/runtime/xieerrors.h"

namespace tsupport {

inline PEDef* ParseTestElement(FloDef* flo, CARD16 tag, const xieTypElement* pe, CARD8 flags,
                               const DIVector* diVec) {
    const auto* bytes = reinterpret_cast<const CARD8*>(pe);
    std::size_t size = std::size_t{pe->elemLength} * 4;
    bool swap = flo->reqClient->swapped;
    auto get16 = [&](std::size_t at) {
        CARD16 v = LoadAt<CARD16>(bytes + at);
        return swap ? Swap16(v) : v;
    };
    CARD16 n = size >= 6 ? get16(4) : 0;
    if (size < 6 || size < 6 + 2 * std::size_t{n}) {
        FloError(flo, tag, pe->elemType, xieErrNoFloLength);
        return nullptr;
    }
    PEDef* ped = MakePEDef(n, size, 8);
    if (!ped) {
        FloError(flo, tag, pe->elemType, xieErrNoFloAlloc);
        return nullptr;
    }
    std::memcpy(ped->elemRaw, bytes, size);
    ped->diVec = diVec;
    ped->phototag = tag;
    ped->peFlags |= flags;
    for (CARD16 i = 0; i < n; i++)
        ped->inFlo[i].srcTag = get16(6 + 2 * i);
    return ped;
}

// An element list as dispatch gives it to the graph: the headers in the
// server's order (dispatch swaps them), the rest in the client's.
class ElementList {
  public:
    explicit ElementList(bool swapped) : swapped_(swapped) {}
    ElementList& Add(CARD16 type, std::vector<CARD16> srcs) {
        std::size_t at = bytes_.size();
        std::size_t words = (6 + 2 * srcs.size() + 3) / 4;
        bytes_.resize(at + 4 * words, 0);
        StoreAt<CARD16>(&bytes_[at], type);
        StoreAt<CARD16>(&bytes_[at + 2], static_cast<CARD16>(words));
        Put(at + 4, static_cast<CARD16>(srcs.size()));
        for (std::size_t i = 0; i < srcs.size(); i++)
            Put(at + 6 + 2 * i, srcs[i]);
        count_++;
        return *this;
    }
    // An element of raw header fields and no body.
    ElementList& Header(CARD16 type, CARD16 length) {
        std::size_t at = bytes_.size();
        bytes_.resize(at + 4, 0);
        StoreAt<CARD16>(&bytes_[at], type);
        StoreAt<CARD16>(&bytes_[at + 2], length);
        count_++;
        return *this;
    }
    CARD8* Data() { return bytes_.data(); }
    std::size_t Size() const { return bytes_.size(); }
    CARD16 Count() const { return count_; }

  private:
    void Put(std::size_t at, CARD16 v) { StoreAt<CARD16>(&bytes_[at], swapped_ ? Swap16(v) : v); }
    bool swapped_;
    std::vector<CARD8> bytes_;
    CARD16 count_ = 0;
};

} // namespace tsupport
