// Photoflos of the image extension's own elements (client import, the
// elements under test, client export) built and fed in process, without
// the transport, and timed against memcpy of the bytes they put out.
// "vs_memcpy" is the flo's speed as a share of memcpy's.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "core/dispatch/client.h"
#include "xie/request/flomanager.h"
#include "xie/runtime/flo.h"
#include "xie/runtime/flodef.h"
#include "xie/runtime/stripmgr.h"
#include "xie/runtime/texstruct.h"
#include "xie/runtime/xieerrors.h"

namespace xiebench {

constexpr CARD16 ICLUT = 1, ICPhoto = 2, ICROI = 3, ECPhoto = 31;

// An element list in this host's byte order.
class List {
  public:
    List& Begin(CARD16 type) {
        start_ = bytes_.size();
        count_++;
        return U16(type).U16(0);
    }
    List& U8(CARD8 v) {
        bytes_.push_back(v);
        return *this;
    }
    List& U16(CARD16 v) {
        bytes_.resize(bytes_.size() + 2);
        std::memcpy(&bytes_[bytes_.size() - 2], &v, 2);
        return *this;
    }
    List& U32(CARD32 v) {
        bytes_.resize(bytes_.size() + 4);
        std::memcpy(&bytes_[bytes_.size() - 4], &v, 4);
        return *this;
    }
    List& End() {
        bytes_.resize((bytes_.size() + 3) / 4 * 4, 0);
        const auto words = static_cast<CARD16>((bytes_.size() - start_) / 4);
        std::memcpy(&bytes_[start_ + 2], &words, 2);
        return *this;
    }

    // One band of byte pixels, rows padded to 4 bytes.
    List& ImportPhoto(CARD32 w, CARD32 h) {
        Begin(ICPhoto).U8(0).U8(1).U16(0);
        for (CARD32 v : {w, 0u, 0u, h, 0u, 0u, 256u, 0u, 0u})
            U32(v);
        U16(2).U16(2);
        for (CARD8 v : {1, 1, 8, 0, 4, 0, 0, 0})
            U8(v);
        return End();
    }
    List& ImportLUT() {
        Begin(ICLUT).U8(1).U8(1).U16(0);
        for (CARD32 v : {256u, 0u, 0u, 256u, 0u, 0u})
            U32(v);
        return End();
    }
    List& ExportPhoto(CARD16 src) {
        Begin(ECPhoto).U16(src).U8(1).U8(0).U16(2).U16(1);
        for (CARD8 v : {1, 1, 8, 4})
            U8(v);
        return End();
    }

    CARD8* Data() { return bytes_.data(); }
    std::size_t Size() const { return bytes_.size(); }
    CARD16 Count() const { return count_; }

  private:
    std::vector<CARD8> bytes_;
    std::size_t start_ = 0;
    CARD16 count_ = 0;
};

// A flo made from a list, started as ExecuteImmediate starts one; its
// client data goes straight to the data manager.
class Flo {
  public:
    Flo(Client* client, List& list) : client_(client) {
        Bool badLength = FALSE;
        flo_ = MakeFlo(client, list.Count(), list.Data(), list.Size(), &badLength);
    }
    ~Flo() {
        if (!flo_) return;
        if (flo_->floVec) flo_->floVec->destroy(flo_);
        FreeFlo(flo_);
    }
    Flo(const Flo&) = delete;
    Flo& operator=(const Flo&) = delete;

    bool Start() {
        if (!flo_ || FloErrorCode(flo_)) return false;
        flo_->execClient = flo_->reqClient = client_;
        PrepFlo(flo_);
        if (FloErrorCode(flo_) || !DAGalyze(flo_) || !flo_->floVec) return false;
        return flo_->floVec->link(flo_) && flo_->floVec->startup(flo_) && !FloErrorCode(flo_);
    }
    bool Put(CARD16 tag, CARD8* data, CARD32 bytes) {
        // As a client that has asked for the whole export at once.
        flo_->floTex->clientAllowed = ~std::uint64_t{0};
        flo_->dataVec->import_data(flo_, flo_->peArray[tag], 0, data, bytes, TRUE);
        return !FloErrorCode(flo_);
    }
    // The export element holds this many bytes for the client to take.
    bool Holds(CARD16 tag, std::size_t bytes) const {
        if (FloErrorCode(flo_)) return false;
        std::size_t n = 0;
        StripLst* list = &flo_->peArray[tag]->outStrips[0];
        for (Strip* s = ListFirst(list); s; s = ListNext(list, s))
            n += s->unitCount;
        return n == bytes;
    }

  private:
    Client* client_;
    FloDef* flo_ = nullptr;
};

inline double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Each run makes its flo, feeds it and then copies as many bytes as the
// export holds at the end.
template <class Make, class Feed>
void Run(benchmark::State& state, Make make, Feed feed, CARD16 exportTag,
         const std::vector<CARD8>& from, std::size_t outBytes) {
    Client client{};
    std::vector<CARD8> to(outBytes);
    double floTime = 0, copyTime = 0;
    for (auto _ : state) {
        List list;
        make(list);
        Flo flo(&client, list);
        auto t0 = std::chrono::steady_clock::now();
        if (!flo.Start() || !feed(flo) || !flo.Holds(exportTag, outBytes)) {
            state.SkipWithError("the flo did not run to its end");
            return;
        }
        auto t1 = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), outBytes);
        benchmark::ClobberMemory();
        auto t2 = std::chrono::steady_clock::now();
        floTime += Seconds(t1 - t0);
        copyTime += Seconds(t2 - t1);
    }
    state.counters["vs_memcpy"] = floTime > 0 ? copyTime / floTime : 0;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * outBytes));
}

} // namespace xiebench
