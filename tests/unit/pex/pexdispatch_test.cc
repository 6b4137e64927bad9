// The extension's entry, reset and dispatcher: contexts and their
// converters, format steps, the slot's last format, the context ID,
// initialisation failures and their log lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/xalloc.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/input/xevent.h"
#include "core/resource/resource.h"
#include "pex/device/pulist.h"
#include "pex/fonts/pexfont.h"
#include "pex/pex.h"
#include "pex/protocol/pexcontext.h"
#include "pex/protocol/pexfloat.h"
#include "unit/pex/pexfixture.h"

namespace {

// Sends hand-built requests through the dispatcher on a started extension, then inspects the error
// code, the client's context and the slot's last format.
class PexDispatchTest : public PexFixture {
  protected:
    // Runs one request: minor, the format word at 4 and units 4-byte
    // units in all, in the client's order.
    int Run(Client* c, CARD8 minor, CARD16 format, CARD32 units) {
        // At least two units are allocated because the format word is written at bytes 4 and 5
        // even when the request claims one unit. The claimed length still goes out unchanged in
        // the header and in reqLen.
        buffer_.assign(std::max<CARD32>(units, 2) * 4, 0);
        buffer_[0] = static_cast<CARD8>(PexReqCode);
        buffer_[1] = minor;
        CARD16 len = static_cast<CARD16>(units), f = format;
        // Just the bytes in the buffer take the client's order; reqLen below stays in the
        // server's.
        if (c->swapped) {
            len = Swap16(len);
            f = Swap16(f);
        }
        std::memcpy(&buffer_[2], &len, 2);
        std::memcpy(&buffer_[4], &f, 2);
        c->requestBuffer = buffer_.data();
        c->reqLen = units;
        return ProcPEXDispatch(c);
    }
    // May return null, so callers run a request first and assert the result before using it.
    static PexClientContext* Context(Client* c) {
        return static_cast<PexClientContext*>(
            LookupIDByType(PexContextID(c->index), PEXContextType));
    }

    // The client's requestBuffer points into this, so it has to outlive the dispatch and holds one
    // request at a time.
    std::vector<CARD8> buffer_;
};

// These reach the format check by different routes: GetTableEntry carries its own format word,
// UpdatePickMeasure relies on the slot's last one, and FreeRendererOp needs none, its bytes at 4
// being the renderer ID.
constexpr CARD8 GetImpDepConstants = 3, GetTableEntry = 10, UpdatePickMeasure = 87,
                FreeRendererOp = 20;

TEST_F(PexDispatchTest, ASwappedClientsContextConvertsIntegersANativeOneNothing) {
    Client* native = NewClient(1);
    Client* swapped = NewClient(2);
    swapped->swapped = TRUE;
    // Renderer 0 names nothing in either order.
    EXPECT_EQ(Run(native, FreeRendererOp, 0, 2), PexErrorBase + PEXRendererError);
    EXPECT_EQ(Run(swapped, FreeRendererOp, 0, 2), PexErrorBase + PEXRendererError);
    EXPECT_EQ(native->errorValue, 0u);
    PexClientContext* n = Context(native);
    PexClientContext* s = Context(swapped);
    ASSERT_TRUE(n && s);
    // With matching byte order there is nothing to convert, so the integer converters are null and
    // requests go straight to the plain table.
    EXPECT_EQ(n->swap->ConvertCARD16, nullptr);
    EXPECT_EQ(n->swap->ConvertCARD32, nullptr);
    EXPECT_EQ(n->requestTable, PEXRequest.data());
    EXPECT_EQ(n->replyTable, nullptr);
    EXPECT_EQ(s->swap->ConvertCARD16, &SwapCARD16);
    EXPECT_EQ(s->swap->ConvertCARD32, &SwapCARD32);
    EXPECT_EQ(s->requestTable, cPEXRequest.data());
    EXPECT_EQ(s->replyTable, uPEXReply.data());
    // The converter record sits directly behind the context's own bytes, not at an unrelated
    // address.
    EXPECT_EQ(reinterpret_cast<CARD8*>(s->swap), reinterpret_cast<CARD8*>(s) + sizeof *s);
}

TEST_F(PexDispatchTest, FormatStepsChooseTablesAndRefuseOtherWords) {
    struct Case {
        bool swapped;
        CARD16 format;
        PexFieldProc in;
        bool converting;
    };
    // Format 1 is IEEE, which the server works in, and 2 is VAX. A native client using format 1 is
    // the one combination that needs no converting tables.
    const Case cases[] = {
        {false, 1, nullptr, false},
        {false, 2, ConvertVaxToIEEE, true},
        {true, 1, SwapFLOAT, true},
        {true, 2, SwapVaxToIEEE, true},
    };
    // Each case gets a slot of its own, so neither a context nor a last format carries over from
    // the case before.
    int index = 1;
    for (const Case& c : cases) {
        Client* client = NewClient(index++);
        client->swapped = c.swapped;
        // Past the format step the procedure looks the (absent) table up.
        EXPECT_EQ(Run(client, GetTableEntry, c.format, 4), PexErrorBase + PEXLookupTableError);
        PexClientContext* ctx = Context(client);
        ASSERT_TRUE(ctx);
        EXPECT_EQ(ctx->swap->ConvertFLOAT, c.in) << c.swapped << c.format;
        EXPECT_EQ(ctx->requestTable == cPEXRequest.data(), c.converting);
        EXPECT_EQ(ctx->ocInTable != nullptr, c.converting);
        EXPECT_EQ(lastfp[client->index], c.format);
        // A refused format reports its value in the server's order, 3 for swapped clients too, and
        // must leave the last accepted format in place, as checked at the end of the loop.
        EXPECT_EQ(Run(client, GetTableEntry, 3, 4), BadValue);
        EXPECT_EQ(client->errorValue, 3u);
        EXPECT_EQ(Run(client, GetTableEntry, 0xffff, 4), BadValue);
        // The format word is read as signed 16 bits, so 0xffff is reported as -1 widened to an
        // XID, not as 65535.
        EXPECT_EQ(client->errorValue, static_cast<XID>(-1));
        EXPECT_EQ(lastfp[client->index], c.format);
    }
}

TEST_F(PexDispatchTest, OpcodesOutsideTheRangeAndShortRequestsAreRefused) {
    Client* c = NewClient(1);
    EXPECT_EQ(Run(c, 0, 1, 2), BadRequest);
    EXPECT_EQ(Run(c, 105, 1, 2), BadRequest);
    // The last opcode is served: its pick record is missing.
    EXPECT_EQ(Run(c, 104, 1, 5), BadLength);
    // Short of the fixed part: refused before the format word is read.
    EXPECT_EQ(Run(c, GetImpDepConstants, 3, 1), BadLength);
    // Three units are one short of the fixed part, so the length error wins over the bad format.
    // With four units the same request gets as far as the format check and fails there with
    // BadValue.
    EXPECT_EQ(Run(c, GetImpDepConstants, 3, 3), BadLength);
    EXPECT_EQ(Run(c, GetImpDepConstants, 3, 4), BadValue);
}

TEST_F(PexDispatchTest, ANewClientNeverInheritsTheSlotsLastFormat) {
    Client* first = NewClient(5);
    // This request has no format of its own. On a fresh slot the last format is 0, which is
    // refused and reported as the error value.
    EXPECT_EQ(Run(first, UpdatePickMeasure, 0, 3), BadValue);
    EXPECT_EQ(first->errorValue, 0u);
    EXPECT_EQ(Run(first, GetTableEntry, 2, 4), PexErrorBase + PEXLookupTableError);
    // Accepted and converted: a record of 0 bytes is no record.
    EXPECT_EQ(Run(first, UpdatePickMeasure, 0, 3), BadLength);
    // The order matters: the resources are freed while the client still exists, then the client
    // itself, and the slot is cleared before a new client takes the same index.
    FreeClientResources(first);
    Xfree(first);
    clients[5] = nullptr;
    Client* next = NewClient(5);
    // BadLength here would mean that format 2, accepted for the previous client, was still in
    // force for the slot.
    EXPECT_EQ(Run(next, UpdatePickMeasure, 0, 3), BadValue);
    EXPECT_EQ(next->errorValue, 0u);
}

TEST_F(PexDispatchTest, NoFakeIdIsEverAContextId) {
    Client* c = NewClient(3);
    for (int i = 0; i < 4; i++)
        EXPECT_NE(FakeClientID(c->index), PexContextID(c->index));
    // The ID follows from the client's index alone: for 3 it is 0x00C00000 + 0x20000000 + 1 =
    // 0x20C00001.
    EXPECT_EQ(PexContextID(3), (3u << 22) + (1u << 29) + 1);
}

TEST_F(PexDispatchTest, TheEventSwapReversesSequenceAndRenderer) {
    xEvent from{}, to{};
    auto* f = reinterpret_cast<CARD8*>(&from);
    // No byte of the source is 0 while the target starts zeroed, so a byte the swap fails to copy
    // shows up in the comparisons.
    for (int i = 0; i < 32; i++)
        f[i] = static_cast<CARD8>(i + 1);
    EventSwapVector[static_cast<std::size_t>(PexEventBase)](&from, &to);
    const auto* t = reinterpret_cast<CARD8*>(&to);
    // Type and detail stay put, the 16-bit sequence 3 4 becomes 4 3 and the 32-bit renderer 5 6 7
    // 8 becomes 8 7 6 5. The remaining 24 bytes are copied as they are.
    const CARD8 want[8] = {1, 2, 4, 3, 8, 7, 6, 5};
    EXPECT_EQ(std::memcmp(t, want, 8), 0);
    EXPECT_EQ(std::memcmp(t + 8, f + 8, 24), 0);
}

// Builds on the core fixture, not PexFixture, whose SetUp would start the extension before a
// failing step could be chosen.
class PexInitFailureTest : public CoreFixture {
  protected:
    void TearDown() override {
        // The step is a global, so it is cleared here in case an assertion ended the test early;
        // otherwise later tests would inherit the failure.
        pexFailingInitStep = PexInitStep::None;
        // As a reset does.
        CloseDownExtensions();
        FreeAllResources();
        CoreFixture::TearDown();
    }
};

TEST_F(PexInitFailureTest, EachFailureLogsItsLineAndLeavesTheServerWithoutTheExtension) {
    struct Case {
        PexInitStep step;
        const char* log;
    };
    const Case cases[] = {
        {PexInitStep::ResourceTypes, "PEXExtensionInit: Could not create PEX resource types\n"},
        {PexInitStep::Buffer, "PEXExtensionInit: failed to alloc buffer\n"},
        {PexInitStep::DeviceLayer, "PEXExtensionInit: Couldn't init ddPEX!\n"},
        {PexInitStep::FontHandle,
         "PEXExtensionInit: Memory error--could not allocate default PEX font\n"},
        // The message ends in a blank and the format adds one.
        {PexInitStep::FontOpen, "PEXExtensionInit: Couldn't open default PEX font file  Roman_M\n"},
        {PexInitStep::FontResource, "PEXExtensionInit: Couldn't add default PEX font resource.\n"},
        {PexInitStep::Extension, "PEXExtensionInit: AddExtensions failed\n"},
    };
    for (const Case& c : cases) {
        pexFailingInitStep = c.step;
        testing::internal::CaptureStderr();
        // Returns no status, so the outcome is read from the log and the globals. Font and buffer
        // must be null whichever step failed, including a late one such as Extension.
        PexExtensionInit();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(NumExtensions, 0) << c.log;
        EXPECT_EQ(defaultPEXFont, nullptr) << c.log;
        EXPECT_EQ(pPEXBuffer, nullptr) << c.log;
        EXPECT_EQ(FindExtension("X3D-PEX", 7), -1);
        FreeAllResources();
        // Freeing all resources also takes the server client's, so they are set up again before
        // the next case adds its own.
        ASSERT_TRUE(InitClientResources(&server_));
    }
    // And the next generation starts it.
    pexFailingInitStep = PexInitStep::None;
    PexExtensionInit();
    EXPECT_EQ(NumExtensions, 1);
    EXPECT_NE(defaultPEXFont, nullptr);
}

// A block left behind by a generation fails the run under the leak checker.
TEST_F(PexInitFailureTest, ResetsKeepMemoryFlat) {
    for (int i = 0; i < 1000; i++) {
        ASSERT_TRUE(InitClientResources(&server_));
        PexExtensionInit();
        ASSERT_EQ(NumExtensions, 1);
        // Extensions close down before the resources are freed, the same order TearDown uses.
        CloseDownExtensions();
        FreeAllResources();
    }
    // The last round ended with everything freed, and TearDown frees once more, so the server
    // client's resources have to exist again.
    ASSERT_TRUE(InitClientResources(&server_));
}

} // namespace
