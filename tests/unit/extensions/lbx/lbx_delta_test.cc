// Delta caches both ways: which messages become deltas, that the proxy's
// copy rebuilds them, and which Delta requests are refused.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "extensions/lbx/lbxreencode.h"
#include "unit/extensions/lbx/lbx_fixture.h"

namespace {

using Bytes = std::vector<unsigned char>;

// One proxy serves a whole test, so whatever an earlier Compose left in its output cache decides
// what the next one returns. The order of the calls is part of each test.
class LbxDeltaTest : public LbxProxyFixture {
  protected:
    // The delta event for msg, empty when it goes whole.
    Bytes Compose(const Bytes& msg) {
        // The largest delta checked by size has 8 differences and takes 24 bytes, so it fits in
        // this buffer.
        unsigned char out[32];
        int n = LbxComposeDelta(&proxy, reinterpret_cast<const char*>(msg.data()),
                                static_cast<int>(msg.size()), reinterpret_cast<char*>(out));
        // A result of 0 makes the range empty, which is how the tests recognise a message that
        // goes whole.
        return Bytes(out, out + n);
    }
};

// Byte i is i * 7 + seed modulo 256. Two patterns of one length whose seeds differ modulo 256
// therefore differ in every byte, far too many differences for a delta.
Bytes Pattern(int length, int seed = 1) {
    Bytes b(static_cast<size_t>(length));
    for (int i = 0; i < length; i++)
        b[static_cast<size_t>(i)] = static_cast<unsigned char>(i * 7 + seed);
    return b;
}

TEST_F(LbxDeltaTest, FirstOfALengthGoesWholeAndItsRepeatIsAnEmptyDelta) {
    Bytes msg = Pattern(32);
    EXPECT_TRUE(Compose(msg).empty());
    Bytes delta = Compose(msg);
    // Byte 2 is the event's own length in units of 4 bytes, 2 for these 8 bytes, and byte 4 counts
    // the differences, none here.
    EXPECT_EQ(Bytes({TestEventCode, 2, 2, 0, 0, 0, 0, 0}), delta);
    // Another length finds no entry to be based on.
    EXPECT_TRUE(Compose(Pattern(36)).empty());
}

// The limit is a quarter of the message: 32 / 4 = 8 differences and 12 / 4 = 3 still give a delta,
// one more does not.
TEST_F(LbxDeltaTest, MostDifferencesAllowedFollowTheLength) {
    struct Case {
        int length;
        int differing;
        bool delta;
    } cases[] = {{32, 8, true}, {32, 9, false}, {12, 3, true}, {12, 4, false}};
    for (const Case& c : cases) {
        // Each case has to start from an empty output cache, because the count of active entries
        // is expected to be exactly 2 below: base and msg.
        SetCaches(16, 64, 16, 64);
        Bytes base = Pattern(c.length);
        Compose(base);
        Bytes msg = base;
        for (int i = 0; i < c.differing; i++)
            msg[static_cast<size_t>(i)] += 3;
        Bytes delta = Compose(msg);
        EXPECT_EQ(c.delta, !delta.empty()) << c.length << " " << c.differing;
        if (c.delta) {
            // A 6-byte header and 2 bytes per difference, rounded up to a multiple of 4: 8
            // differences give 25 & ~3 = 24, and 3 give 15 & ~3 = 12.
            EXPECT_EQ(static_cast<size_t>((2 * c.differing + 9) & ~3), delta.size());
            EXPECT_EQ(c.differing, delta[4]);
        }
        // Sent whole or not, it is the newest entry now.
        EXPECT_EQ(2, proxy.outdeltas.activeDeltas);
        // Eight bytes mean a delta without differences, which is possible only if msg itself was
        // stored, even where it had just gone whole.
        EXPECT_EQ(8, Compose(msg).size()) << c.length << " " << c.differing;
    }
}

TEST_F(LbxDeltaTest, ShortAndOversizedMessagesAreNeverCached) {
    for (int length : {8, 4, 68}) {
        Bytes msg = Pattern(length);
        // The second call is the real check: had the first stored the message, its repeat would
        // come back as an 8-byte delta.
        EXPECT_TRUE(Compose(msg).empty());
        EXPECT_TRUE(Compose(msg).empty());
    }
    EXPECT_EQ(0, proxy.outdeltas.activeDeltas);
}

TEST_F(LbxDeltaTest, DifferencesPastTheOffsetByteGoWhole) {
    // The messages here are 400 bytes long, so the caches must accept far longer ones than in the
    // other tests.
    SetCaches(16, 1020, 16, 1020);
    Bytes base = Pattern(400);
    Compose(base);
    Bytes far = base;
    // Offset 300 does not fit in one byte, so this single difference cannot be expressed although
    // the limit on their number allows it.
    far[300] ^= 1;
    EXPECT_TRUE(Compose(far).empty());
    Bytes near = far;
    // Offset 255 is the last that fits. Against base this message would still differ at 300, so
    // the 8-byte delta also shows that far was cached after going whole.
    near[255] ^= 1;
    EXPECT_EQ(8, Compose(near).size());
}

TEST_F(LbxDeltaTest, TheProxysCopyRebuildsEveryMessage) {
    LBXDeltas mirror{};
    ASSERT_EQ(0, LBXInitDeltaCache(&mirror, 16, 64));
    std::mt19937 rng(7);
    std::vector<Bytes> sent;
    for (int i = 0; i < 300; i++) {
        // New messages are 12 to 64 bytes long, in steps of 4. About three in four are instead
        // copies of earlier ones, with up to four bytes overwritten below, so that both deltas and
        // whole messages occur.
        Bytes msg = sent.empty() || rng() % 4 == 0
                        ? Pattern(4 * (3 + rng() % 14), static_cast<int>(rng()))
                        : sent[rng() % sent.size()];
        for (unsigned k = rng() % 5; k > 0; k--)
            msg[rng() % msg.size()] = static_cast<unsigned char>(rng());
        sent.push_back(msg);
        Bytes delta = Compose(msg);
        if (delta.empty()) {
            // A message sent whole must enter the mirror as well, or the two caches would fall out
            // of step and later deltas would be applied to the wrong entry.
            LBXAddDeltaOut(&mirror, msg.data(), static_cast<int>(msg.size()));
            continue;
        }
        ASSERT_EQ(TestEventCode, delta[0]);
        ASSERT_EQ(delta.size() / 4, delta[2]);
        // The loop adds nothing to the mirror after a delta, so the rebuilt message has to enter
        // it through this call.
        ASSERT_EQ(msg, ApplyDeltaEvent(&mirror, delta.data())) << i;
    }
    LBXFreeDeltaCache(&mirror);
}

TEST_F(LbxDeltaTest, TheHeaderLengthIsInTheProxysByteOrder) {
    own.swapped = TRUE;
    Bytes msg = Pattern(32);
    Compose(msg);
    Bytes delta = Compose(msg);
    // The length 2 is now sent as bytes 0, 2, where the unswapped event of the first test has 2,
    // 0.
    EXPECT_EQ(0, delta[2]);
    EXPECT_EQ(2, delta[3]);
}

class LbxDeltaRequestTest : public LbxProxyFixture {
  protected:
    // Each test starts with one 16-byte request at index 0 of the input cache, so the next free
    // entry is 1.
    void SetUp() override {
        LbxProxyFixture::SetUp();
        Bytes polyPoint = {64, 0, 4, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 4, 0};
        LBXAddDeltaIn(&proxy.indeltas, polyPoint.data(), static_cast<int>(polyPoint.size()));
        cached = polyPoint;
    }
    // A Delta request with the pairs; its result.
    int Send(int index, const Bytes& pairs, int extraWords = 0) {
        // Byte 4 of the header holds the number of pairs and byte 5 the cache index. Each pair is
        // an offset and an amount to add to the byte there.
        request.assign(6, 0);
        request[1] = 9;
        request[4] = static_cast<unsigned char>(pairs.size() / 2);
        request[5] = static_cast<unsigned char>(index);
        request.insert(request.end(), pairs.begin(), pairs.end());
        // Pads to whole units of 4 bytes: two pairs make 6 + 4 = 10 bytes, padded to 12.
        request.resize((request.size() + 3) / 4 * 4 + static_cast<size_t>(4 * extraWords));
        // Taken only after the last resize, which may move the storage. A successful decode then
        // leaves requestBuffer pointing at the rebuilt request.
        carried.requestBuffer = request.data();
        carried.reqLen = static_cast<CARD32>(request.size() / 4);
        return DecodeLbxDelta(&carried);
    }
    Bytes request;
    Bytes cached;
};

TEST_F(LbxDeltaRequestTest, RebuildsTheRequestAndCachesIt) {
    // Sums wrap at 256: byte 12 goes from 3 to 8, and byte 4 from 1 to 0 by adding 0xFF. The
    // result 16 is in bytes, reqLen in units of 4.
    ASSERT_EQ(16, Send(0, {12, 5, 4, 0xFF}));
    Bytes expected = cached;
    expected[12] += 5;
    expected[4] -= 1;
    EXPECT_EQ(expected, Bytes(carried.requestBuffer, carried.requestBuffer + 16));
    EXPECT_EQ(4u, carried.reqLen);
    // The rebuilt request is the newest entry: a repeat of it needs no pairs.
    ASSERT_EQ(16, Send(1, {}));
    EXPECT_EQ(expected, Bytes(carried.requestBuffer, carried.requestBuffer + 16));
}

TEST_F(LbxDeltaRequestTest, RefusesWhatTheCacheCannotHold) {
    struct Case {
        const char* what;
        int index;
        Bytes pairs;
    } cases[] = {
        {"index not below the count", 16, {}},
        {"entry never filled", 1, {}},
        {"offset outside the message", 0, {16, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(-1, Send(c.index, c.pairs)) << c.what;
        // Still the single entry from SetUp, so a refused request leaves the cache as it was.
        EXPECT_EQ(1, proxy.indeltas.nextDelta) << c.what;
    }
    // Pairs running past the request's end.
    request.assign({0, 9, 2, 0, 3, 0, 1, 1});
    // Three pairs need 6 + 6 = 12 bytes, but the request has only 8.
    carried.requestBuffer = request.data();
    carried.reqLen = 2;
    EXPECT_EQ(-1, DecodeLbxDelta(&carried));
    // The first two arguments belong to the input cache, the last two to the output cache.
    SetCaches(0, 0, 16, 64);
    EXPECT_EQ(-1, Send(0, {})) << "input cache off";
}

} // namespace
