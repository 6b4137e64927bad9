// Request procedures through the dispatcher: a name-set creation that
// fails leaves its ID free, a change of three header words names nothing,
// and the echo-colour escape checks its colour before storing it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/dispatch/extension.h"
#include "core/resource/resource.h"
#include "core/swap/swap.h"
#include "pex/device/ddpex.h"
#include "pex/device/ddrender.h"
#include "pex/device/ddtypes.h"
#include "pex/device/nameset.h"
#include "pex/device/pcattr.h"
#include "pex/pex.h"
#include "pex/protocol/pexcontext.h"
#include "unit/pex/pexalloc.h"
#include "unit/pex/pexfixture.h"

namespace {

constexpr CARD8 CreateNameSetOp = 49, ChangeNameSetOp = 53, EscapeOp = 95;

class PexProcedureTest : public PexFixture {
  protected:
    void SetUp() override {
        PexFixture::SetUp();
        client_ = NewClient(1);
    }
    // A request of the client's order: minor, then 32-bit words.
    int Run(CARD8 minor, std::vector<CARD32> words) {
        buffer_ = Request(minor, words);
        return Dispatch(client_, buffer_);
    }
    pexdd::DeviceHandle* Find(XID id) const {
        return static_cast<pexdd::DeviceHandle*>(LookupIDByType(id, PEXNameType));
    }

    Client* client_ = nullptr;
    std::vector<CARD8> buffer_;
};

TEST_F(PexProcedureTest, AFailedCreationLeavesTheIdFree) {
    const XID id = client_->idBase | 5;
    // The context exists before memory runs short.
    ASSERT_EQ(Run(ChangeNameSetOp, {id, 0}), PexErrorBase + PEXNameSetError);
    {
        pextest::Starved starved{sizeof(pexdd::ddNameSet)};
        EXPECT_EQ(Run(CreateNameSetOp, {id}), BadAlloc);
    }
    EXPECT_EQ(client_->errorValue, 0u);
    EXPECT_EQ(Find(id), nullptr);
    EXPECT_EQ(Run(CreateNameSetOp, {id}), Success);
    ASSERT_NE(Find(id), nullptr);
    EXPECT_EQ(Find(id)->id, id);
}

TEST_F(PexProcedureTest, TheRequestLengthCountsTheNames) {
    const XID id = client_->idBase | 6;
    ASSERT_EQ(Run(CreateNameSetOp, {id}), Success);
    ASSERT_EQ(Run(ChangeNameSetOp, {id, 0, 4, 9}), Success);
    const pexdd::ddNameSet* set = pexdd::NameSetOf(Find(id));
    EXPECT_EQ(set->numNames, 2u);
    // Replace with the three header words alone: no names.
    ASSERT_EQ(Run(ChangeNameSetOp, {id, 2}), Success);
    EXPECT_EQ(set->numNames, 0u);
    EXPECT_EQ(Run(ChangeNameSetOp, {id}), BadLength);
    EXPECT_EQ(Run(ChangeNameSetOp, {id, 5, 4}), BadValue);
    EXPECT_EQ(client_->errorValue, 0u);
    EXPECT_EQ(set->numNames, 0u);
}

TEST_F(PexProcedureTest, TheEchoColourEscapeChecksTypeAndLength) {
    // A bare record stands for a renderer: the escape stores the colour.
    static pexdd::ddRenderer renderer;
    const XID id = client_->idBase | 7;
    ASSERT_TRUE(AddResource(id, PEXRendType, &renderer));
    struct Case {
        std::vector<CARD32> words; // behind the escape identifier
        int result;
        XID value;
    };
    const Case cases[] = {
        {{1, id + 1, 0, 1}, PexErrorBase + PEXRendererError, id + 1},
        {{1, id, 7, 0, 0, 0}, PexErrorBase + PEXColourTypeError, 7},
        {{1, id, 0xffff, 0, 0, 0}, PexErrorBase + PEXColourTypeError, 0xffff},
        {{1, id, 0, 1}, Success, 0},
        {{1, id, 1, 0, 0}, BadLength, 0},
        {{1, id, 1, 0, 0, 0}, Success, 0},
        {{1, id, 6, 0}, BadLength, 0},
        {{1, id, 6, 0, 0}, Success, 0},
        {{1, id, 5, 0}, Success, 0},
        {{1, id}, BadLength, 0},
    };
    for (const Case& c : cases) {
        std::vector<CARD32> words{1};
        words.insert(words.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(Run(EscapeOp, words), c.result)
            << "colour type " << (c.words.size() > 2 ? c.words[2] : 0);
        if (c.result != Success && c.result != BadLength) {
            EXPECT_EQ(client_->errorValue, c.value);
        }
    }
    EXPECT_EQ(renderer.echoColour.colourType, 5);
    EXPECT_EQ(Run(EscapeOp, {2}), BadValue);
    EXPECT_EQ(client_->errorValue, 0u);
    // The stand-in is no renderer to free.
    FreeResourceByType(id, PEXRendType, TRUE);
}

// Each generation builds its defaults and a client's name set; its reset
// and the client's end free them, so the generations after the first few
// need no fresh blocks.
TEST_F(PexProcedureTest, GenerationsFreeWhatTheyBuilt) {
    std::unique_ptr<pextest::FreshSmallBlocks> fresh;
    for (int i = 0; i < 1000; i++) {
        if (i == 100) fresh = std::make_unique<pextest::FreshSmallBlocks>();
        CloseDownExtensions();
        FreeAllResources();
        ASSERT_TRUE(InitClientResources(&server_));
        ASSERT_TRUE(InitClientResources(client_));
        PexExtensionInit();
        ASSERT_EQ(NumExtensions, 1);
        EXPECT_FALSE(pexdd::pcflag);
        ASSERT_NE(pexdd::DefaultPCAttr(), nullptr);
        ASSERT_EQ(Run(CreateNameSetOp, {client_->idBase | 9}), Success);
        ASSERT_EQ(Run(ChangeNameSetOp, {client_->idBase | 9, 0, 1, 2, 3}), Success);
    }
    EXPECT_EQ(fresh->Count(), 0);
}

} // namespace
