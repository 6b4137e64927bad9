// The extension started on a core fixture and closed down after each test
// (as a reset does), with requests run through its dispatcher.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "core/dispatch/extension.h"
#include "core/resource/resource.h"
#include "os/io.h"
#include "pex/pex.h"
#include "unit/core/core_fixture.h"

class PexFixture : public CoreFixture {
  protected:
    void SetUp() override {
        CoreFixture::SetUp();
        StartPex();
    }
    void TearDown() override {
        CloseDownExtensions();
        FreeAllResources();
        CoreFixture::TearDown();
    }
    // For fixtures that prepare something before the extension starts.
    static void StartPex() {
        PexExtensionInit();
        ASSERT_EQ(NumExtensions, 1);
    }
    // A request of the minor opcode and 32-bit words, in the server's order.
    static std::vector<CARD8> Request(CARD8 minor, const std::vector<CARD32>& words) {
        std::vector<CARD8> r(4 + words.size() * 4);
        r[0] = static_cast<CARD8>(PexReqCode);
        r[1] = minor;
        StoreAt<CARD16>(&r[2], static_cast<CARD16>(r.size() / 4));
        for (std::size_t i = 0; i < words.size(); i++)
            StoreAt<CARD32>(&r[4 + i * 4], words[i]);
        return r;
    }
    // Runs request (whole words) for c through the dispatcher.
    static int Dispatch(Client* c, std::vector<CARD8>& request) {
        c->requestBuffer = request.data();
        c->reqLen = static_cast<CARD32>(request.size() / 4);
        return ProcPEXDispatch(c);
    }
};

// With client 1, what is written to it discarded.
class PexClientFixture : public PexFixture {
  protected:
    void SetUp() override {
        PexFixture::SetUp();
        unconnectedWriter = [](Client*, int count, const char*) { return count; };
        c_ = NewClient(1);
    }
    XID Id(CARD32 n) const { return c_->idBase | n; }

    Client* c_ = nullptr;
};
