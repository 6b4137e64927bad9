// What the request suites share: one server per suite, run in both byte
// orders, expected bytes written in the client's order, and the checks of
// errors, replies and events they all make.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server_process.h"

namespace wiretest {

// Expected bytes (or request data) in one byte order.
class Expect {
  public:
    explicit Expect(wire::ByteOrder order) : order_(order) {}
    Expect& U8(std::uint8_t v) {
        bytes_.push_back(v);
        return *this;
    }
    Expect& U16(std::uint16_t v) {
        bytes_.resize(bytes_.size() + 2);
        wire::Put16(order_, bytes_.data() + bytes_.size() - 2, v);
        return *this;
    }
    Expect& U32(std::uint32_t v) {
        bytes_.resize(bytes_.size() + 4);
        wire::Put32(order_, bytes_.data() + bytes_.size() - 4, v);
        return *this;
    }
    Expect& Str(const std::string& s) {
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        return *this;
    }
    Expect& Raw(const wire::Bytes& b) {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }
    Expect& Zeros(std::size_t n) {
        bytes_.resize(bytes_.size() + n, 0);
        return *this;
    }
    // Zeros up to the given total size.
    Expect& ZerosTo(std::size_t size) {
        bytes_.resize(size, 0);
        return *this;
    }
    Expect& Pad() { return Zeros(wire::Pad4(bytes_.size())); }
    const wire::Bytes& Get() const { return bytes_; }

  private:
    wire::ByteOrder order_;
    wire::Bytes bytes_;
};

// A suite with parameters P against a server of its own, started for the
// suite and still running at its end.
template <class P> class ServerSuiteOf : public ::testing::TestWithParam<P> {
  protected:
    static void SetUpTestSuite() {
        server_ = new ServerProcess;
        ASSERT_TRUE(server_->Start());
    }
    static void TearDownTestSuite() {
        EXPECT_TRUE(server_->Running());
        server_->Stop();
        delete server_;
        server_ = nullptr;
    }

    static inline ServerProcess* server_ = nullptr;
};

// A suite run once per byte order against a server of its own.
class ServerSuite : public ServerSuiteOf<wire::ByteOrder> {
  protected:
    wire::ByteOrder Order() const { return GetParam(); }
    // Connects c in the suite's byte order.
    void Open(Client& c) const {
        ASSERT_TRUE(server_);
        ASSERT_TRUE(c.Open(server_->Display(), GetParam()));
    }
};

// The start of the reply to c's last request as it must arrive: type, data
// byte, sequence, length.
inline Expect ReplyHead(const Client& c, std::uint32_t length, std::uint8_t data = 0) {
    Expect b(c.Order());
    b.U8(1).U8(data).U16(c.conn.LastSequence()).U32(length);
    return b;
}

// A reply's bytes, or an empty list when an error (or nothing) came.
inline wire::Bytes ReplyBytes(Client& c, const wire::Request& r) {
    wire::Answer a = c.Ask(r);
    EXPECT_TRUE(a.reply) << "major " << int(r.Finish()[0])
                         << (a.error ? " error " + std::to_string(a.error->ErrorCode()) : "");
    return a.reply ? a.reply->Raw() : wire::Bytes{};
}

// Checks an error's code and major opcode, for errors whose value carries
// nothing worth checking.
inline void ExpectCode(const std::optional<wire::Message>& error, int code, std::uint8_t major) {
    ASSERT_TRUE(error) << "no error from major " << int(major);
    EXPECT_EQ(error->ErrorCode(), code) << "major " << int(major);
    EXPECT_EQ(error->MajorOpcode(), major);
}

// The events of one code that reached c, after a round trip; the others
// stay.
inline std::vector<wire::Message> TakeEvents(Client& c, std::uint8_t code) {
    c.Sync();
    std::vector<wire::Message> out, rest;
    for (auto& e : c.events)
        (e.EventCode() == code ? out : rest).push_back(e);
    c.events = rest;
    return out;
}

} // namespace wiretest
