// The name-set requests through the dispatcher: a creation that fails
// leaves its ID free, and a change of three header words names nothing.
#include <gtest/gtest.h>

#include <vector>

#include "core/dispatch/extension.h"
#include "core/resource/resource.h"
#include "core/swap/swap.h"
#include "pex/device/ddtypes.h"
#include "pex/device/nameset.h"
#include "pex/pex.h"
#include "pex/protocol/pexcontext.h"
#include "unit/core/core_fixture.h"
#include "unit/pex/pexalloc.h"

namespace {

// Sends hand-built name-set requests through ProcPEXDispatch and checks the result code, the
// client's errorValue and the resource left behind. SetUp registers the extension before making a
// client, Run lays out and dispatches one request, and Find looks up what it created.
constexpr CARD8 CreateNameSetOp = 49, ChangeNameSetOp = 53;

class PexNameSetRequestTest : public CoreFixture {
  protected:
    void SetUp() override {
        CoreFixture::SetUp();
        PexExtensionInit();
        ASSERT_EQ(NumExtensions, 1);
        client_ = NewClient(1);
    }
    // The extension and the resources go before the base fixture takes down what they were built
    // on.
    void TearDown() override {
        CloseDownExtensions();
        FreeAllResources();
        CoreFixture::TearDown();
    }
    // A request of the client's order: minor, then 32-bit words.
    int Run(CARD8 minor, std::vector<CARD32> words) {
        buffer_.assign(4 + words.size() * 4, 0);
        buffer_[0] = static_cast<CARD8>(PexReqCode);
        buffer_[1] = minor;
        // The length counts 4-byte units with the header included: {id, 0} makes 12 bytes, so 3.
        StoreAt<CARD16>(&buffer_[2], static_cast<CARD16>(buffer_.size() / 4));
        for (std::size_t i = 0; i < words.size(); i++)
            StoreAt<CARD32>(&buffer_[4 + i * 4], words[i]);
        client_->requestBuffer = buffer_.data();
        client_->reqLen = static_cast<CARD32>(buffer_.size() / 4);
        return ProcPEXDispatch(client_);
    }
    pexdd::DeviceHandle* Find(XID id) const {
        return static_cast<pexdd::DeviceHandle*>(LookupIDByType(id, PEXNameType));
    }

    Client* client_ = nullptr;
    std::vector<CARD8> buffer_;
};

TEST_F(PexNameSetRequestTest, AFailedCreationLeavesTheIdFree) {
    const XID id = client_->idBase | 5;
    // The context exists before memory runs short.
    ASSERT_EQ(Run(ChangeNameSetOp, {id, 0}), PexErrorBase + PEXNameSetError);
    {
        // Memory is short only within this block; the same creation below must then succeed.
        pextest::Starved starved{sizeof(pexdd::ddNameSet)};
        EXPECT_EQ(Run(CreateNameSetOp, {id}), BadAlloc);
    }
    EXPECT_EQ(client_->errorValue, 0u);
    EXPECT_EQ(Find(id), nullptr);
    EXPECT_EQ(Run(CreateNameSetOp, {id}), Success);
    ASSERT_NE(Find(id), nullptr);
    EXPECT_EQ(Find(id)->id, id);
}

TEST_F(PexNameSetRequestTest, TheRequestLengthCountsTheNames) {
    const XID id = client_->idBase | 6;
    ASSERT_EQ(Run(CreateNameSetOp, {id}), Success);
    // Five units less three of header leave two names, 4 and 9.
    ASSERT_EQ(Run(ChangeNameSetOp, {id, 0, 4, 9}), Success);
    const pexdd::ddNameSet* set = pexdd::NameSetOf(Find(id));
    EXPECT_EQ(set->numNames, 2u);
    // Replace with the three header words alone: no names.
    ASSERT_EQ(Run(ChangeNameSetOp, {id, 2}), Success);
    EXPECT_EQ(set->numNames, 0u);
    // Two units are fewer than the three the header needs.
    EXPECT_EQ(Run(ChangeNameSetOp, {id}), BadLength);
    // Operation 5 is refused before name 4 is added, so the set stays empty.
    EXPECT_EQ(Run(ChangeNameSetOp, {id, 5, 4}), BadValue);
    EXPECT_EQ(client_->errorValue, 0u);
    EXPECT_EQ(set->numNames, 0u);
}

} // namespace
