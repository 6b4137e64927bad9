// Running immediate photoflos from a wire test: byte images in from the
// client, bands back out, and the flo errors they end with.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "xie.h"

namespace wirexie {

class FloRunner {
  public:
    static constexpr std::uint8_t CreatePhotospace = 14, ExecuteImmediate = 16, PutClientData = 22,
                                  GetClientData = 23, FloErrorOffset = 6;
    static constexpr std::uint16_t ICPhoto = 2, ECPhoto = 31;

    // Opens the photospace; false when the extension is not there.
    bool Begin(wiretest::Client& c) {
        c_ = &c;
        codes_ = Query(c);
        if (!codes_.present) return false;
        space_ = c.NewId();
        return !c.Do(Req(CreatePhotospace).Put32(space_));
    }
    wire::Request Req(std::uint8_t minor) const { return Request(*c_, codes_, minor); }
    Element Make(std::uint16_t type) const { return Element(c_->Order(), type); }
    const Codes& codes() const { return codes_; }

    // An uncompressed image of one band, or of three kept in planes, with
    // one pixel a unit of `stride` bits (8 or 16).
    Element Import(unsigned bands, std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                   std::uint8_t stride = 8) const {
        Element e = Make(ICPhoto);
        e.U8(0).U8(bands == 3 ? 2 : 1).U16(0);
        for (std::uint32_t v : {width, height, levels})
            for (unsigned b = 0; b < 3; b++)
                e.U32(b < bands ? v : 0);
        if (bands == 1) {
            e.U16(2).U16(2);
            for (std::uint8_t v : {std::uint8_t{1}, std::uint8_t{1}, stride, std::uint8_t{0}})
                e.U8(v);
            e.U32(0);
        } else {
            e.U16(3).U16(4);
            for (std::uint8_t v : std::initializer_list<std::uint8_t>{
                     0, 0, 0, 1, stride, stride, stride, 1, 0, 0, 0, 1, 2, 0, 0, 0})
                e.U8(v);
        }
        return e;
    }
    Element Export(std::uint16_t src, unsigned bands, std::uint8_t stride = 8) const {
        Element e = Make(ECPhoto);
        e.U16(src).U8(1).U8(0);
        if (bands == 1) {
            e.U16(2).U16(1);
            for (std::uint8_t v : {std::uint8_t{1}, std::uint8_t{1}, stride, std::uint8_t{0}})
                e.U8(v);
        } else {
            e.U16(3).U16(3);
            for (std::uint8_t v : std::initializer_list<std::uint8_t>{stride, stride, stride, 1, 0,
                                                                      0, 0, 1, 1, 2, 0, 0})
                e.U8(v);
        }
        return e;
    }
    std::optional<wire::Message> Start(std::uint32_t flo, const std::vector<Element>& list,
                                       bool notify = true) {
        wire::Request r = Req(ExecuteImmediate);
        r.Put32(space_).Put32(flo).Put16(static_cast<std::uint16_t>(list.size()));
        r.Put8(notify ? 1 : 0).Put8(0);
        for (const auto& e : list)
            Put(r, e);
        return c_->Do(r);
    }
    std::optional<wire::Message> Send(std::uint32_t flo, std::uint16_t tag, std::uint8_t band,
                                      const wire::Bytes& data, bool final = true) {
        wire::Request r = Req(PutClientData);
        r.Put32(space_).Put32(flo).Put16(tag).Put8(final ? 1 : 0).Put8(band);
        r.Put32(static_cast<std::uint32_t>(data.size())).PutBytes(data).Pad();
        return c_->Do(r);
    }
    // The whole of the exported band, or what came before a failure.
    wire::Bytes Fetch(std::uint32_t flo, std::uint16_t tag, std::uint8_t band) {
        wire::Bytes out;
        for (int round = 0; round < 1000; round++) {
            wire::Request r = Req(GetClientData);
            r.Put32(space_).Put32(flo).Put32(1 << 16).Put16(tag).Put8(0).Put8(band);
            wire::Answer a = c_->Ask(r);
            // Events that came meanwhile stay for the test.
            for (auto& e : a.events)
                c_->events.push_back(std::move(e));
            if (!a.reply) break;
            std::uint8_t state = a.reply->U8(1);
            std::uint32_t n = a.reply->U32(8);
            auto extra = a.reply->Extra();
            out.insert(out.end(), extra.begin(),
                       extra.begin() + std::min<std::size_t>(n, extra.size()));
            if (state == 1 || (state == 3 && n == 0)) break;
        }
        return out;
    }
    // The flo error code of a message, or -1 when it is not one.
    int FloErrorCode(const std::optional<wire::Message>& e) const {
        if (!e || e->ErrorCode() != codes_.error + FloErrorOffset) return -1;
        return e->U8(11);
    }

  private:
    wiretest::Client* c_ = nullptr;
    Codes codes_;
    std::uint32_t space_ = 0;
};

} // namespace wirexie
