// The pixmap and GC request handlers in-process on the test screen (depths
// 1 and 8), for what the real server cannot show: input-only windows,
// serial-number wrap, failing pixmap storage, reference counts, and the
// font reply swappers on a reply with properties and metrics.
#include <cstring>
#include <string>
#include <vector>

#include "base/protocol.h"
#include "core/font/fontgcrequests.h"
#include "core/resource/dixutils.h"
#include "core/swap/swap.h"
#include "support/test_screen.h"
#include "unit/core/fontfront_fixture.h"

namespace {

using tsupport::counters;

// Builds pixmap and GC requests field by field, calls their handlers directly, and checks the
// returned code, the client's errorValue and the resource table. SetUp registers an input-only
// window and a depth 8 pixmap to name as drawables, and Run installs a request on the client
// before calling the handler. The last two tests skip the requests: they fill in font replies,
// pass them to the swappers and compare the bytes recorded in fontfront::wire with the original
// ones. Opcodes without a value count on from 53, so X_ChangeGC is 56.
enum : CARD8 { X_CreatePixmap = 53, X_FreePixmap, X_CreateGC, X_ChangeGC, X_FreeGC = 60 };

// A request in server byte order.
struct Req {
    std::vector<CARD8> bytes;
    // The two length bytes stay zero, because Run passes the length in reqLen.
    explicit Req(CARD8 major, CARD8 data = 0) : bytes{major, data, 0, 0} {}
    // Adds two bytes without padding, so calls must come in pairs: Run needs the total to be a
    // multiple of four.
    Req& U16(CARD16 v) {
        const auto* p = reinterpret_cast<const CARD8*>(&v);
        bytes.insert(bytes.end(), p, p + 2);
        return *this;
    }
    Req& U32(CARD32 v) {
        const auto* p = reinterpret_cast<const CARD8*>(&v);
        bytes.insert(bytes.end(), p, p + 4);
        return *this;
    }
};

class FontGCRequestsTest : public tsupport::TestScreenFixture {
  protected:
    void SetUp() override {
        TestScreenFixture::SetUp();
        c = NewClient(1);
        inputOnly.type = UndrawableWindow;
        inputOnly.depth = 0;
        inputOnly.pScreen = pScreen;
        // NewId counts up from 1, so 0x100 and 0x101 stay clear of its IDs for the first 255 of
        // them.
        inputOnly.id = c->idBase | 0x100;
        ASSERT_TRUE(AddResource(inputOnly.id, RT_WINDOW, &inputOnly));
        // Pixmaps of depth 8 are made on this one.
        drawable = c->idBase | 0x101;
        ASSERT_TRUE(AddResource(drawable, RT_PIXMAP, pScreen->CreatePixmap(pScreen, 4, 4, 8)));
    }
    void TearDown() override {
        // TRUE skips the delete function. The resource is a plain Drawable inside this fixture,
        // not an allocated window, so it must leave the table before the base teardown frees what
        // remains.
        FreeResourceByType(inputOnly.id, RT_WINDOW, TRUE);
        // This fixture does not derive from FontFrontFixture, so it has to clear the shared record
        // itself.
        fontfront::wire = fontfront::Wire{};
        TestScreenFixture::TearDown();
    }
    int Run(RequestProc proc, const Req& r) {
        // Storing CARD32 keeps the request aligned for the handler's structs, and using a member
        // keeps it alive after Run returns.
        buffer_.assign(r.bytes.size() / 4, 0);
        std::memcpy(buffer_.data(), r.bytes.data(), r.bytes.size());
        c->requestBuffer = reinterpret_cast<CARD8*>(buffer_.data());
        c->reqLen = static_cast<CARD32>(buffer_.size());
        // A value no test expects, so a matching errorValue must have been written during this
        // call.
        c->errorValue = 0xdeadbeef;
        return proc(c);
    }
    XID NewId() { return c->idBase | next_++; }
    XID MakePixmap(CARD8 depth) {
        XID id = NewId();
        EXPECT_EQ(
            Run(ProcCreatePixmap, Req(X_CreatePixmap, depth).U32(id).U32(drawable).U16(2).U16(2)),
            Success);
        return id;
    }

    Client* c = nullptr;
    Drawable inputOnly{};
    XID drawable = 0;
    std::vector<CARD32> buffer_;
    XID next_ = 1;
};

TEST_F(FontGCRequestsTest, CreateGCOnAnInputOnlyWindowIsAMatchErrorWithTheGCId) {
    XID gid = NewId();
    EXPECT_EQ(Run(ProcCreateGC, Req(X_CreateGC).U32(gid).U32(inputOnly.id).U32(0)), BadMatch);
    EXPECT_EQ(c->errorValue, gid);
    EXPECT_EQ(LookupIDByType(gid, RT_GC), nullptr);
    // The class is checked before the values are counted.
    EXPECT_EQ(Run(ProcCreateGC, Req(X_CreateGC).U32(gid).U32(inputOnly.id).U32(1)), BadMatch);
}

TEST_F(FontGCRequestsTest, CreatePixmapTakesTheNextSerialNumberAndWraps) {
    // The screen takes one number itself; the request takes the next.
    globalSerialNumber = MaxSerialNumber - 1;
    XID id = MakePixmap(8);
    auto* p = static_cast<Pixmap*>(LookupIDByType(id, RT_PIXMAP));
    ASSERT_NE(p, nullptr);
    // The counter stood one below the maximum: the screen took MaxSerialNumber and the request
    // wrapped round to 1, not 0.
    EXPECT_EQ(p->drawable.serialNumber, 1u);
    EXPECT_EQ(p->drawable.id, id);
    EXPECT_EQ(p->drawable.depth, 8);
}

TEST_F(FontGCRequestsTest, CreatePixmapDepthsOfTheScreen) {
    struct Case {
        CARD8 depth;
        int result;
    };
    // The error value is the depth itself, taken from the request's second byte.
    for (Case k : {Case{1, Success}, Case{8, Success}, Case{24, BadValue}, Case{0, BadValue}}) {
        XID id = NewId();
        EXPECT_EQ(
            Run(ProcCreatePixmap, Req(X_CreatePixmap, k.depth).U32(id).U32(drawable).U16(1).U16(1)),
            k.result)
            << int(k.depth);
        if (k.result == BadValue) {
            EXPECT_EQ(c->errorValue, k.depth);
        }
    }
}

// Depth 1 is always allowed, listed or not.
TEST_F(FontGCRequestsTest, CreatePixmapOfDepthOneOnAScreenThatDoesNotListIt) {
    Depth* listed = pScreen->allowedDepths;
    const int count = pScreen->numDepths;
    ASSERT_EQ(listed[0].depth, 1);
    // Moving the pointer past the first entry and lowering the count hides depth 1 without
    // altering the array. The assertion above makes sure that entry is depth 1.
    pScreen->allowedDepths = listed + 1;
    pScreen->numDepths = count - 1;
    XID id = NewId();
    EXPECT_EQ(Run(ProcCreatePixmap, Req(X_CreatePixmap, 1).U32(id).U32(drawable).U16(3).U16(2)),
              Success);
    auto* p = static_cast<Pixmap*>(LookupIDByType(id, RT_PIXMAP));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->drawable.depth, 1);
    // Depth 5 is still refused, so the exception covers depth 1 and does not switch the list check
    // off.
    EXPECT_EQ(
        Run(ProcCreatePixmap, Req(X_CreatePixmap, 5).U32(NewId()).U32(drawable).U16(3).U16(2)),
        BadValue);
    EXPECT_EQ(c->errorValue, 5u);
    // The list belongs to the screen and must be whole again before teardown.
    pScreen->allowedDepths = listed;
    pScreen->numDepths = count;
}

TEST_F(FontGCRequestsTest, CreatePixmapWithoutStorageIsAllocAndKeepsTheIdFree) {
    counters.failCreatePixmap = true;
    XID id = NewId();
    EXPECT_EQ(Run(ProcCreatePixmap, Req(X_CreatePixmap, 8).U32(id).U32(drawable).U16(2).U16(2)),
              BadAlloc);
    EXPECT_EQ(LookupIDByType(id, RT_PIXMAP), nullptr);
    counters.failCreatePixmap = false;
    // Using the same ID again succeeds only if the failed request registered nothing under it.
    EXPECT_EQ(Run(ProcCreatePixmap, Req(X_CreatePixmap, 8).U32(id).U32(drawable).U16(2).U16(2)),
              Success);
}

// The resource holds one reference; a GC's tile keeps the pixmap alive
// after FreePixmap until the GC lets it go.
TEST_F(FontGCRequestsTest, FreePixmapDropsOnlyTheResourcesReference) {
    // Later counts are compared with this one, so pixmaps that already exist do not matter.
    const int before = counters.livePixmaps;
    XID pid = MakePixmap(8);
    EXPECT_EQ(counters.livePixmaps, before + 1);
    XID gid = NewId();
    // The GC takes a second reference to the pixmap through its tile value.
    ASSERT_EQ(Run(ProcCreateGC, Req(X_CreateGC).U32(gid).U32(drawable).U32(GCTile).U32(pid)),
              Success);
    EXPECT_EQ(Run(ProcFreePixmap, Req(X_FreePixmap).U32(pid)), Success);
    EXPECT_EQ(LookupIDByType(pid, RT_PIXMAP), nullptr);
    // The ID is gone but the pixmap lives on, held by the GC's tile; freeing the GC below brings
    // the count back down.
    EXPECT_EQ(counters.livePixmaps, before + 1);
    EXPECT_EQ(Run(ProcFreeGC, Req(X_FreeGC).U32(gid)), Success);
    EXPECT_EQ(counters.livePixmaps, before);
    EXPECT_EQ(Run(ProcFreePixmap, Req(X_FreePixmap).U32(pid)), BadPixmap);
    EXPECT_EQ(c->errorValue, pid);
}

// An error the GC engine gives no value carries the GC's ID, not whatever
// an earlier request left behind.
TEST_F(FontGCRequestsTest, GCErrorsWithoutAValueCarryTheGCId) {
    XID gid = NewId();
    ASSERT_EQ(Run(ProcCreateGC, Req(X_CreateGC).U32(gid).U32(drawable).U32(0)), Success);
    XID bitmap = MakePixmap(1);
    // Plays the part of a value left by an earlier request. The depth 1 tile does not match the
    // depth 8 GC, and that BadMatch comes with no value of its own.
    clientErrorValue = 0x1234;
    EXPECT_EQ(Run(ProcChangeGC, Req(X_ChangeGC).U32(gid).U32(GCTile).U32(bitmap)), BadMatch);
    EXPECT_EQ(c->errorValue, gid);
    XID other = NewId();
    clientErrorValue = 0x1234;
    EXPECT_EQ(Run(ProcCreateGC, Req(X_CreateGC).U32(other).U32(drawable).U32(GCTile).U32(bitmap)),
              BadMatch);
    EXPECT_EQ(c->errorValue, other);
    // A bad value is reported as itself.
    EXPECT_EQ(Run(ProcCreateGC, Req(X_CreateGC).U32(other).U32(drawable).U32(GCFunction).U32(99)),
              BadValue);
    EXPECT_EQ(c->errorValue, 99u);
}

// Copies the bytes out because an offset into a string need not be aligned for T. The caller must
// keep offset plus size within the string, hence the size assertions before the reads.
template <typename T> T At(const std::string& bytes, std::size_t offset) {
    T v{};
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

// The counts are read before they are swapped, so the walk covers every
// property and every metric.
TEST_F(FontGCRequestsTest, QueryFontSwapperWalksByTheServerOrderCounts) {
    constexpr int nprops = 2, ninfos = 3;
    // The fixed part is 60 bytes, two properties take 16 and three metrics 36, making 112 bytes or
    // 28 words. The reply length leaves out the first 32 bytes, so it is (112 - 32) / 4 = 20.
    const std::size_t size =
        sizeof(xQueryFontReply) + nprops * sizeof(xFontProp) + ninfos * sizeof(xCharInfo);
    std::vector<CARD32> storage(size / 4);
    auto* reply = reinterpret_cast<xQueryFontReply*>(storage.data());
    reply->type = 1;
    reply->sequenceNumber = 0x0102;
    reply->length = static_cast<CARD32>((size - 32) / 4);
    reply->minBounds = xCharInfo{-1, 2, 3, 4, 5, 6};
    reply->maxBounds = xCharInfo{7, 8, 9, 10, 11, 12};
    reply->minCharOrByte2 = 0x20;
    reply->maxCharOrByte2 = 0x7e;
    reply->defaultChar = 0x20;
    reply->nFontProps = nprops;
    reply->drawDirection = 1;
    reply->minByte1 = 2;
    reply->maxByte1 = 3;
    reply->allCharsExist = 1;
    reply->fontAscent = 11;
    reply->fontDescent = -2;
    reply->nCharInfosOrReplies = ninfos;
    auto* props = reinterpret_cast<xFontProp*>(reply + 1);
    props[0] = {0x11223344, 0x55667788};
    props[1] = {0x01020304, 0xa0b0c0d0};
    auto* infos = reinterpret_cast<xCharInfo*>(props + nprops);
    for (int i = 0; i < ninfos; i++)
        infos[i] = xCharInfo{static_cast<INT16>(i + 1), 0x0100, 6, 11, 2, 0x0f00};
    // Copied before the call, so the comparison holds even if the swapper works in place.
    const std::string before(reinterpret_cast<const char*>(storage.data()), size);

    fontfront::wire = fontfront::Wire{};
    SQueryFontReply(c, static_cast<int>(size), reply);
    const std::string out = fontfront::wire.BytesFor(c);
    ASSERT_EQ(out.size(), size);
    // Every 16-bit field from the bounds to the descent is reversed, the
    // bytes (direction, rows, all-exist) are not, and every 32-bit word after
    // the fixed part is.
    auto expectSwapped16 = [&](std::size_t at) {
        EXPECT_EQ(At<CARD16>(out, at), Swap16(At<CARD16>(before, at))) << "offset " << at;
    };
    auto expectSwapped32 = [&](std::size_t at) {
        EXPECT_EQ(At<CARD32>(out, at), Swap32(At<CARD32>(before, at))) << "offset " << at;
    };
    EXPECT_EQ(out[0], before[0]);
    expectSwapped16(2);
    expectSwapped32(4);
    // Offsets 8 to 18 are minBounds and 24 to 34 maxBounds, with padding after each that is not
    // checked. Then come the character range, default character and property count at 40 to 46,
    // and ascent and descent at 52 and 54.
    for (std::size_t at : {8, 10, 12, 14, 16, 18, 24, 26, 28, 30, 32, 34, 40, 42, 44, 46, 52, 54})
        expectSwapped16(at);
    // Direction, the two row limits and the all-exist flag are single bytes and must keep their
    // order.
    EXPECT_EQ(out.substr(48, 4), before.substr(48, 4));
    expectSwapped32(56);
    // Properties fill bytes 60 to 75 as four 32-bit words; the metrics follow from 76 to 111 as
    // eighteen 16-bit fields.
    for (std::size_t at = 60; at < 60 + 8 * nprops; at += 4)
        expectSwapped32(at);
    for (std::size_t at = 60 + 8 * nprops; at < size; at += 2)
        expectSwapped16(at);
}

TEST_F(FontGCRequestsTest, ListFontsWithInfoSwapperLeavesTheNameLengthAndNoMetrics) {
    // 60 bytes of reply and one 8-byte property: 68 bytes, or 17 words. There is no room for
    // metrics, so a swapper that took the count of 4 below for metrics would run past the end.
    std::vector<CARD32> storage((sizeof(xListFontsWithInfoReply) + sizeof(xFontProp)) / 4);
    auto* reply = reinterpret_cast<xListFontsWithInfoReply*>(storage.data());
    reply->type = 1;
    reply->nameLength = 5;
    reply->sequenceNumber = 7;
    reply->nFontProps = 1;
    reply->nCharInfosOrReplies = 4; // fonts still to come, not metrics
    reply->fontAscent = 11;
    auto* prop = reinterpret_cast<xFontProp*>(reply + 1);
    *prop = {0x10, 0x20};
    fontfront::wire = fontfront::Wire{};
    SListFontsWithInfoReply(c, static_cast<int>(storage.size() * 4), reply);
    const std::string out = fontfront::wire.BytesFor(c);
    ASSERT_EQ(out.size(), storage.size() * 4);
    // The name length takes the single byte after the type, so it must come through unchanged.
    EXPECT_EQ(static_cast<CARD8>(out[1]), 5);
    EXPECT_EQ(At<CARD16>(out, 2), Swap16(7));
    EXPECT_EQ(At<CARD16>(out, 46), Swap16(1));
    EXPECT_EQ(At<CARD16>(out, 52), Swap16(11));
    // The count of remaining fonts is still swapped as a number, although nothing is walked by it.
    EXPECT_EQ(At<CARD32>(out, 56), Swap32(4));
    EXPECT_EQ(At<CARD32>(out, 60), Swap32(0x10));
    EXPECT_EQ(At<CARD32>(out, 64), Swap32(0x20));
}

} // namespace
