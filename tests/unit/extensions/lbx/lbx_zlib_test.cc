// The compressed stream over a socket pair: packet framing both ways,
// partial flushes the other end can inflate, reads and writes that cannot
// finish yet.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "extensions/lbx/lbxzlib.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Packet {
    bool compressed;
    Bytes payload;
};

class LbxZlibTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds));
        stream = ZlibInit(fds[0], 6);
        ASSERT_NE(nullptr, stream);
    }
    void TearDown() override {
        ZlibFree(stream);
        close(fds[0]);
        close(fds[1]);
    }

    int Write(const Bytes& data) {
        iovec iov{const_cast<unsigned char*>(data.data()), data.size()};
        return ZlibWriteV(stream, &iov, 1);
    }
    // Everything that has arrived at the other end.
    Bytes Drain() {
        Bytes all;
        unsigned char buf[65536];
        ssize_t n;
        while ((n = read(fds[1], buf, sizeof buf)) > 0)
            all.insert(all.end(), buf, buf + n);
        return all;
    }
    static std::vector<Packet> Split(const Bytes& raw) {
        std::vector<Packet> packets;
        size_t at = 0;
        while (at + 2 <= raw.size()) {
            size_t n = static_cast<size_t>((raw[at] & 0x0F) << 8 | raw[at + 1]);
            EXPECT_EQ(0, raw[at] & 0x70);
            EXPECT_LE(at + 2 + n, raw.size());
            packets.push_back(
                {(raw[at] & 0x80) != 0, Bytes(raw.begin() + static_cast<long>(at + 2),
                                              raw.begin() + static_cast<long>(at + 2 + n))});
            at += 2 + n;
        }
        EXPECT_EQ(at, raw.size());
        return packets;
    }
    void Send(const Bytes& raw) {
        ASSERT_EQ(static_cast<ssize_t>(raw.size()), write(fds[1], raw.data(), raw.size()));
    }
    // Reads until the stream has nothing more to give.
    Bytes ReadAll() {
        Bytes all;
        char buf[700];
        int n;
        while ((n = ZlibRead(stream, buf, sizeof buf)) > 0)
            all.insert(all.end(), buf, buf + n);
        EXPECT_EQ(-1, n);
        EXPECT_EQ(EAGAIN, errno);
        return all;
    }

    int fds[2] = {-1, -1};
    pointer stream = nullptr;
};

Bytes Text(size_t n) {
    std::string s;
    while (s.size() < n)
        s += "the quick brown fox " + std::to_string(s.size() % 97) + " ";
    return Bytes(s.begin(), s.begin() + static_cast<long>(n));
}

TEST_F(LbxZlibTest, PlainWritesGoInPacketsOfAtMost4095) {
    ZlibCompressOff(stream);
    Bytes data = Text(5000);
    ASSERT_EQ(5000, Write(data));
    std::vector<Packet> packets = Split(Drain());
    ASSERT_EQ(2u, packets.size());
    EXPECT_FALSE(packets[0].compressed);
    EXPECT_EQ(4095u, packets[0].payload.size());
    EXPECT_EQ(905u, packets[1].payload.size());
    packets[0].payload.insert(packets[0].payload.end(), packets[1].payload.begin(),
                              packets[1].payload.end());
    EXPECT_EQ(data, packets[0].payload);
}

TEST_F(LbxZlibTest, EveryCompressedPacketInflatesAsItArrives) {
    Bytes data = Text(2000);
    ASSERT_EQ(2000, Write(data));
    ASSERT_EQ(0, ZlibFlush(stream));
    std::vector<Packet> packets = Split(Drain());
    ASSERT_EQ(8u, packets.size()); // 7 × 270 + 110
    z_stream z{};
    ASSERT_EQ(Z_OK, inflateInit(&z));
    Bytes out(4000);
    size_t have = 0;
    for (size_t i = 0; i < packets.size(); i++) {
        EXPECT_TRUE(packets[i].compressed);
        z.next_in = packets[i].payload.data();
        z.avail_in = static_cast<uInt>(packets[i].payload.size());
        z.next_out = out.data() + have;
        z.avail_out = static_cast<uInt>(out.size() - have);
        ASSERT_EQ(Z_OK, inflate(&z, Z_SYNC_FLUSH));
        have = out.size() - have - z.avail_out + have;
        EXPECT_EQ(std::min<size_t>(270 * (i + 1), 2000), have);
    }
    inflateEnd(&z);
    out.resize(have);
    EXPECT_EQ(data, out);
}

TEST_F(LbxZlibTest, BothEndsOfTheStreamAgree) {
    pointer other = ZlibInit(fds[1], 1);
    ASSERT_NE(nullptr, other);
    Bytes sent;
    for (int round = 0; round < 6; round++) {
        Bytes part = Text(static_cast<size_t>(300 + 1700 * round));
        if (round % 2)
            ZlibCompressOff(stream);
        else
            ZlibCompressOn(stream);
        ASSERT_EQ(static_cast<int>(part.size()), Write(part));
        sent.insert(sent.end(), part.begin(), part.end());
    }
    ASSERT_EQ(0, ZlibFlush(stream));
    Bytes got;
    char buf[333];
    int n;
    while ((n = ZlibRead(other, buf, sizeof buf)) > 0)
        got.insert(got.end(), buf, buf + n);
    EXPECT_EQ(sent, got);
    EXPECT_FALSE(ZlibInputAvail(other));
    ZlibFree(other);
}

TEST_F(LbxZlibTest, HalfAHeaderWaitsForTheRest) {
    Send({0x00});
    char buf[16];
    EXPECT_EQ(-1, ZlibRead(stream, buf, sizeof buf));
    EXPECT_EQ(EAGAIN, errno);
    EXPECT_FALSE(ZlibInputAvail(stream));
    Send({0x03, 'a', 'b'});
    EXPECT_EQ(-1, ZlibRead(stream, buf, sizeof buf)) << "payload still short";
    Send({'c'});
    EXPECT_EQ(3, ZlibRead(stream, buf, sizeof buf));
    EXPECT_EQ("abc", std::string(buf, 3));
}

TEST_F(LbxZlibTest, HeaderBitsSixToFourAreIgnored) {
    Send({0x70, 0x02, 'h', 'i', 0x00, 0x00, 0x50, 0x01, '!'});
    EXPECT_EQ(Bytes({'h', 'i', '!'}), ReadAll());
}

TEST_F(LbxZlibTest, InputTakenBeforeTheStreamStartsIsRead) {
    const char early[] = {0x00, 0x02, 'o', 'k'};
    EXPECT_TRUE(ZlibStuffInput(stream, early, sizeof early));
    EXPECT_TRUE(ZlibInputAvail(stream));
    EXPECT_EQ(Bytes({'o', 'k'}), ReadAll());
}

TEST_F(LbxZlibTest, ABrokenDeflateStreamIsAnError) {
    Send({0x80, 0x04, 0xFF, 0xFF, 0xFF, 0xFF});
    char buf[16];
    EXPECT_EQ(-1, ZlibRead(stream, buf, sizeof buf));
    EXPECT_NE(EAGAIN, errno);
}

TEST_F(LbxZlibTest, ArbitraryInputEndsInDataOrAnError) {
    std::mt19937 rng(5);
    for (int round = 0; round < 300; round++) {
        ZlibFree(stream);
        stream = ZlibInit(fds[0], 6);
        Bytes raw(rng() % 600);
        for (auto& b : raw)
            b = static_cast<unsigned char>(rng());
        if (!raw.empty()) raw[0] &= 0x81;
        Send(raw);
        char buf[256];
        int n, reads = 0;
        while ((n = ZlibRead(stream, buf, sizeof buf)) > 0)
            ASSERT_LT(++reads, 1000);
        ASSERT_EQ(-1, n);
        Drain();
    }
}

TEST_F(LbxZlibTest, APlainWriteSendsTheOpenPacketFirst) {
    ASSERT_EQ(100, Write(Text(100)));
    ZlibCompressOff(stream);
    ASSERT_EQ(50, Write(Text(50)));
    std::vector<Packet> packets = Split(Drain());
    ASSERT_EQ(2u, packets.size());
    EXPECT_TRUE(packets[0].compressed);
    EXPECT_FALSE(packets[1].compressed);
    EXPECT_EQ(50u, packets[1].payload.size());
}

TEST_F(LbxZlibTest, APlainWriteTakesNothingWhileThePacketCannotGo) {
    int small = 4096;
    setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    Bytes filler(4096, 0);
    size_t stuffed = 0;
    ssize_t w;
    while ((w = write(fds[0], filler.data(), filler.size())) > 0)
        stuffed += static_cast<size_t>(w);
    ASSERT_EQ(100, Write(Text(100)));
    ZlibCompressOff(stream);
    Bytes plain = Text(50);
    EXPECT_EQ(-1, Write(plain));
    EXPECT_EQ(EAGAIN, errno);

    Bytes raw = Drain();
    ASSERT_EQ(stuffed, raw.size());
    ASSERT_EQ(50, Write(plain));
    std::vector<Packet> packets = Split(Drain());
    ASSERT_EQ(2u, packets.size());
    EXPECT_TRUE(packets[0].compressed);
    EXPECT_EQ(plain, packets[1].payload);
}

} // namespace
