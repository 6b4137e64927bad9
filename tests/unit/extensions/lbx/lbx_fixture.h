// A proxy with its own connection and one carried client, its delta caches
// set up as StartProxy would, torn down after every test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/xalloc.h"
#include "core/dispatch/client.h"
#include "extensions/lbx/lbxproxy.h"

// Sets up two running clients on one proxy: index 1 is the proxy's own connection, with its record
// in slot 0, and index 2 is the carried client, in slot 1. Each record is entered both in the
// proxy's table and in the global lbxClients table, so code that starts from either finds the same
// one. SetUp ends by making the caches, and TearDown frees them before it clears the global
// entries and the event code, which outlive the fixture object.
class LbxProxyFixture : public ::testing::Test {
  protected:
    static constexpr int TestEventCode = 90;

    void SetUp() override {
        LbxEventCode = TestEventCode;
        own = Client{};
        own.index = 1;
        own.clientState = ClientStateRunning;
        carried = Client{};
        carried.index = 2;
        carried.clientState = ClientStateRunning;
        proxy = LbxProxy{};
        ownRec = LbxClient{};
        ownRec.client = &own;
        ownRec.proxy = &proxy;
        carriedRec = LbxClient{};
        carriedRec.id = 7;
        carriedRec.client = &carried;
        carriedRec.proxy = &proxy;
        proxy.lbxClients[0] = &ownRec;
        proxy.lbxClients[1] = &carriedRec;
        lbxClients[own.index] = &ownRec;
        lbxClients[carried.index] = &carriedRec;
        SetCaches(16, 64, 16, 64);
    }
    void TearDown() override {
        FreeCaches();
        lbxClients[own.index] = nullptr;
        lbxClients[carried.index] = nullptr;
        LbxEventCode = 0;
    }

    void SetCaches(int inCount, int inSize, int outCount, int outSize) {
        // Freeing first lets a test call this again with other sizes without leaking what SetUp
        // made.
        FreeCaches();
        ASSERT_EQ(0, LBXInitDeltaCache(&proxy.indeltas, inCount, inSize));
        ASSERT_EQ(0, LBXInitDeltaCache(&proxy.outdeltas, outCount, outSize));
        // The scratch buffers serve both directions, so they take the larger message size; with 16
        // and 64 each gets 64 bytes.
        auto size = static_cast<unsigned long>(std::max(inSize, outSize));
        for (unsigned char** b : {&proxy.tempDeltaBuf, &proxy.tempEncodeBuf, &proxy.oDeltaBuf})
            *b = static_cast<unsigned char*>(Xalloc(size));
    }
    void FreeCaches() {
        LBXFreeDeltaCache(&proxy.indeltas);
        LBXFreeDeltaCache(&proxy.outdeltas);
        for (unsigned char** b : {&proxy.tempDeltaBuf, &proxy.tempEncodeBuf, &proxy.oDeltaBuf}) {
            Xfree(*b);
            *b = nullptr;
        }
    }

    Client own{};
    Client carried{};
    LbxProxy proxy{};
    LbxClient ownRec{};
    LbxClient carriedRec{};
};

// The proxy's side of a delta event: the message it stands for, rebuilt from
// the proxy's copy of the server's output cache.
inline std::vector<unsigned char> ApplyDeltaEvent(LBXDeltas* mirror, const unsigned char* ev) {
    unsigned char* out = nullptr;
    // Byte 4 is the number of differences and byte 5 the cache entry they apply to; the
    // differences themselves start at byte 6.
    int n =
        LBXDecodeDelta(mirror, reinterpret_cast<const xLbxDiffItem*>(ev + 6), ev[4], ev[5], &out);
    // A failed decode comes back as an empty vector, so it compares unequal to any real message.
    if (n < 0) return {};
    return {out, out + n};
}
