// Parsing the set-up reply in both byte orders, and refusing bad ones.
#include <gtest/gtest.h>

#include "client/wire.h"
#include "peer.h"

using namespace wire;
using wiretest::Out;

namespace {

// A success reply with one screen, depths 1 (no visuals) and 8 (two
// visuals), two pixmap formats and a vendor whose length needs padding.
// clang-format off
Bytes SuccessReply(ByteOrder order) {
    // The body is built before the header because the header's length field is computed from the
    // body's size.
    Out body{order, {}};
    body.u32(6600)                      // release
        .u32(0x00400000)                // resource-id base
        .u32(0x001fffff)                // resource-id mask
        .u32(256)                       // motion buffer
        .u16(7)                         // vendor length
        .u16(0xffff)                    // maximum request length
        .u8(1)                          // screens
        .u8(2)                          // formats
        .u8(0).u8(1).u8(32).u8(32)      // image order, bit order, unit, pad
        .u8(8).u8(255)                  // keycodes
        .zeros(4)
        .str("Corvane").pad()
        .u8(1).u8(1).u8(32).zeros(5)    // format 1
        .u8(8).u8(8).u8(32).zeros(5)    // format 2
        // screen
        .u32(0x2b).u32(0x20).u32(0xff).u32(0).u32(0x00fa0000)
        .u16(1024).u16(768).u16(347).u16(260).u16(1).u16(1)
        .u32(0x21).u8(1).u8(0).u8(8).u8(2)
        .u8(1).u8(0).u16(0).zeros(4)    // depth 1, no visuals
        .u8(8).u8(0).u16(2).zeros(4)    // depth 8, two visuals
        .u32(0x21).u8(3).u8(6).u16(256).u32(0).u32(0).u32(0).zeros(4)
        .u32(0x22).u8(4).u8(8).u16(256).u32(0xe0).u32(0x1c).u32(0x03).zeros(4);
    // The length field counts 4-byte units after the 8-byte header. The body is 160 bytes: 40 up
    // to the padded vendor, 16 of formats, 40 of screen, 8 for each of two depths and 24 for each
    // of two visuals. The field is therefore 40 and the whole reply 168 bytes.
    Out head{order, {}};
    head.u8(1).u8(0).u16(11).u16(0).u16(static_cast<unsigned>(body.b.size() / 4));
    head.b.insert(head.b.end(), body.b.begin(), body.b.end());
    return head.b;
}
// clang-format on

} // namespace

// The parameter is the byte order, used both to build the bytes and to parse them; the fixture
// keeps no state of its own.
class SetupReplyTest : public ::testing::TestWithParam<ByteOrder> {};

TEST_P(SetupReplyTest, SuccessWithOneScreen) {
    ByteOrder order = GetParam();
    Bytes bytes = SuccessReply(order);
    // The length field comes from an integer division, so a body that lost its alignment would
    // silently announce too few bytes.
    ASSERT_EQ(bytes.size() % 4, 0u);
    std::optional<SetupReply> r = ParseSetupReply(order, bytes);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, SetupStatus::Success);
    EXPECT_EQ(r->protocolMajor, 11);
    EXPECT_EQ(r->protocolMinor, 0);
    EXPECT_EQ(r->releaseNumber, 6600u);
    EXPECT_EQ(r->resourceIdBase, 0x00400000u);
    EXPECT_EQ(r->resourceIdMask, 0x001fffffu);
    EXPECT_EQ(r->motionBufferSize, 256u);
    EXPECT_EQ(r->maximumRequestLength, 0xffff);
    EXPECT_EQ(r->imageByteOrder, 0);
    EXPECT_EQ(r->bitmapBitOrder, 1);
    EXPECT_EQ(r->bitmapScanlineUnit, 32);
    EXPECT_EQ(r->bitmapScanlinePad, 32);
    EXPECT_EQ(r->minKeycode, 8);
    EXPECT_EQ(r->maxKeycode, 255);
    EXPECT_EQ(r->vendor, "Corvane");
    ASSERT_EQ(r->formats.size(), 2u);
    // Checking the second format shows that the parser stepped over the first one's five padding
    // bytes.
    EXPECT_EQ(r->formats[1].depth, 8);
    EXPECT_EQ(r->formats[1].bitsPerPixel, 8);
    EXPECT_EQ(r->formats[1].scanlinePad, 32);
    ASSERT_EQ(r->screens.size(), 1u);
    const Screen& s = r->screens[0];
    EXPECT_EQ(s.root, 0x2bu);
    EXPECT_EQ(s.defaultColormap, 0x20u);
    EXPECT_EQ(s.whitePixel, 0xffu);
    EXPECT_EQ(s.currentInputMasks, 0x00fa0000u);
    EXPECT_EQ(s.width, 1024);
    EXPECT_EQ(s.height, 768);
    EXPECT_EQ(s.widthMm, 347);
    EXPECT_EQ(s.heightMm, 260);
    EXPECT_EQ(s.rootVisual, 0x21u);
    EXPECT_EQ(s.backingStores, 1);
    EXPECT_EQ(s.rootDepth, 8);
    ASSERT_EQ(s.depths.size(), 2u);
    EXPECT_EQ(s.depths[0].depth, 1);
    EXPECT_TRUE(s.depths[0].visuals.empty());
    ASSERT_EQ(s.depths[1].visuals.size(), 2u);
    // The last visual is reached only if the empty depth took 8 bytes and the first visual 24, so
    // a wrong stride shows up here.
    const Visual& v = s.depths[1].visuals[1];
    EXPECT_EQ(v.id, 0x22u);
    EXPECT_EQ(v.visualClass, 4);
    EXPECT_EQ(v.bitsPerRgb, 8);
    EXPECT_EQ(v.colormapEntries, 256);
    EXPECT_EQ(v.redMask, 0xe0u);
    EXPECT_EQ(v.greenMask, 0x1cu);
    EXPECT_EQ(v.blueMask, 0x03u);
    // The raw copy covers the whole reply, header included.
    EXPECT_EQ(r->raw, bytes);
}

TEST_P(SetupReplyTest, Failed) {
    ByteOrder order = GetParam();
    // The second byte is the reason's length, 21, without padding. Three pad bytes make it 24,
    // which is the 6 units in the length field, and the header brings the total to 32.
    Bytes bytes =
        Out{order, {}}.u8(0).u8(21).u16(11).u16(0).u16(6).str("Bad protocol version\n").pad().b;
    ASSERT_EQ(bytes.size(), 32u);
    std::optional<SetupReply> r = ParseSetupReply(order, bytes);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, SetupStatus::Failed);
    EXPECT_EQ(r->protocolMajor, 11);
    EXPECT_EQ(r->reason, "Bad protocol version\n");
}

TEST_P(SetupReplyTest, Authenticate) {
    ByteOrder order = GetParam();
    // This form has no byte count for the reason: the length field says 2 units, 8 bytes, and the
    // four trailing zeros must not end up in the parsed string.
    Bytes bytes = Out{order, {}}.u8(2).zeros(5).u16(2).str("more").zeros(4).b;
    std::optional<SetupReply> r = ParseSetupReply(order, bytes);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, SetupStatus::Authenticate);
    EXPECT_EQ(r->reason, "more");
}

TEST_P(SetupReplyTest, RefusesMalformed) {
    ByteOrder order = GetParam();
    Bytes good = SuccessReply(order);
    // Shorter or longer than the length field says.
    EXPECT_FALSE(ParseSetupReply(order, std::span(good).first(good.size() - 4)));
    // A whole extra unit keeps the size a multiple of four, so the mismatch with the length field
    // is the reason to refuse.
    Bytes longer = good;
    longer.insert(longer.end(), 4, 0);
    EXPECT_FALSE(ParseSetupReply(order, longer));
    // Seven bytes end inside the 8-byte header, before the length field is complete.
    EXPECT_FALSE(ParseSetupReply(order, std::span(good).first(7)));
    // Unknown status.
    Bytes status = good;
    // The replies above use status 0, 1 and 2; 3 is the first value past them.
    status[0] = 3;
    EXPECT_FALSE(ParseSetupReply(order, status));
    // A visual count that runs past the end.
    Bytes visuals = good;
    // Counting back from the end, 168 - 48 - 8 = 112 is where the depth 8 entry starts. The
    // assertion after it stops the test if a change to SuccessReply moves that entry.
    std::size_t depth8 = good.size() - 2 * 24 - 8;
    ASSERT_EQ(visuals[depth8], 8);
    // Three visuals would need 72 bytes where 48 remain. The overall length field still matches,
    // so the parser has to check the count itself.
    Put16(order, &visuals[depth8 + 2], 3);
    EXPECT_FALSE(ParseSetupReply(order, visuals));
    // Fewer visuals than present leaves bytes unaccounted for.
    Put16(order, &visuals[depth8 + 2], 1);
    // With a count of 1, 24 bytes are left after the last screen.
    EXPECT_FALSE(ParseSetupReply(order, visuals));
    // A failure reason longer than the reply.
    Bytes failed = Out{order, {}}.u8(0).u8(9).u16(11).u16(0).u16(1).str("abcd").b;
    // The length field agrees with the 4 bytes present; the reason's own length, 9, is what
    // overruns them.
    EXPECT_FALSE(ParseSetupReply(order, failed));
}

// Each test runs once per byte order, with the order's name in the test name.
INSTANTIATE_TEST_SUITE_P(BothOrders, SetupReplyTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst),
                         [](const auto& info) { return wiretest::OrderName(info.param); });
