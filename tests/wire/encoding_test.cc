// The client's own encoding: byte order, requests and the set-up request.
#include <gtest/gtest.h>

#include "client/wire.h"
#include "peer.h"

using namespace wire;
using wiretest::Out;

TEST(ByteOrderTest, PutAndGetInBothOrders) {
    std::uint8_t b[4];
    Put32(ByteOrder::LSBFirst, b, 0x11223344);
    EXPECT_EQ((Bytes{b, b + 4}), (Bytes{0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(Get32(ByteOrder::LSBFirst, b), 0x11223344u);
    // Get16 reads the first two bytes of the four, so the result is the low half of the word here
    // and the high half, 0x1122, in the other order.
    EXPECT_EQ(Get16(ByteOrder::LSBFirst, b), 0x3344u);
    Put32(ByteOrder::MSBFirst, b, 0x11223344);
    EXPECT_EQ((Bytes{b, b + 4}), (Bytes{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(Get32(ByteOrder::MSBFirst, b), 0x11223344u);
    EXPECT_EQ(Get16(ByteOrder::MSBFirst, b), 0x1122u);
    Put16(ByteOrder::MSBFirst, b, 0xfffe);
    EXPECT_EQ(b[0], 0xff);
    EXPECT_EQ(b[1], 0xfe);
    // High bits survive the round trip (no sign extension).
    Put32(ByteOrder::LSBFirst, b, 0xfedcba98);
    EXPECT_EQ(Get32(ByteOrder::LSBFirst, b), 0xfedcba98u);
    // The byte that opens a connection and announces its order: ASCII 'l' for least and 'B' for
    // most significant byte first.
    EXPECT_EQ(OrderByte(ByteOrder::LSBFirst), 0x6c);
    EXPECT_EQ(OrderByte(ByteOrder::MSBFirst), 0x42);
}

TEST(ByteOrderTest, Pad4) {
    // The bytes missing to the next multiple of 4: 5 needs 3 to reach 8, while 0, 4 and 8 need
    // none.
    const std::size_t expected[] = {0, 3, 2, 1, 0, 3, 2, 1, 0};
    for (std::size_t n = 0; n < 9; n++)
        EXPECT_EQ(Pad4(n), expected[n]) << n;
}

TEST(RequestTest, HeaderOnlyRequest) {
    // GetInputFocus: opcode 43, no body, length 1.
    EXPECT_EQ(Request(ByteOrder::LSBFirst, 43).Finish(), (Bytes{43, 0, 1, 0}));
    // The opcode and the data byte are single bytes and stay in place; just the 16-bit length is
    // swapped.
    EXPECT_EQ(Request(ByteOrder::MSBFirst, 43).Finish(), (Bytes{43, 0, 0, 1}));
}

TEST(RequestTest, FieldsInBothOrders) {
    for (ByteOrder order : {ByteOrder::LSBFirst, ByteOrder::MSBFirst}) {
        SCOPED_TRACE(wiretest::OrderName(order));
        // MapWindow-like: opcode 8, data byte 7, one window id.
        Request r(order, 8, 7);
        // Fields of 4, 2, 1 and 1 bytes make two units, and the header makes three. Size counts
        // the header too, hence 12.
        r.Put32(0x01020304).Put16(0xa0b0).Put8(0xcc).Put8(0xdd);
        Bytes expected =
            Out{order, {}}.u8(8).u8(7).u16(3).u32(0x01020304).u16(0xa0b0).u8(0xcc).u8(0xdd).b;
        EXPECT_EQ(r.Finish(), expected);
        EXPECT_EQ(r.Size(), 12u);
    }
}

TEST(RequestTest, StringIsPaddedAndCounted) {
    for (ByteOrder order : {ByteOrder::LSBFirst, ByteOrder::MSBFirst}) {
        SCOPED_TRACE(wiretest::OrderName(order));
        // InternAtom: opcode 16, only-if-exists 0, name length, 2 unused, name.
        Request r(order, 16, 0);
        // The count is the 5 characters without padding, while the request length covers the 3
        // zero bytes: 4 + 4 + 8 bytes are 4 units.
        r.Put16(5).Put16(0).PutString("HELLO");
        Bytes expected = Out{order, {}}.u8(16).u8(0).u16(4).u16(5).u16(0).str("HELLO").zeros(3).b;
        EXPECT_EQ(r.Finish(), expected);
    }
}

TEST(RequestTest, ExplicitPadBetweenFields) {
    Request r(ByteOrder::LSBFirst, 99);
    // The header and 5 bytes end at offset 9, so Pad adds 3 and the 9 lands at offset 12. Finish
    // then pads the end to 16 bytes.
    r.PutBytes(Bytes{1, 2, 3, 4, 5}).Pad().Put8(9);
    EXPECT_EQ(r.Finish(), (Bytes{99, 0, 4, 0, 1, 2, 3, 4, 5, 0, 0, 0, 9, 0, 0, 0}));
    // Pad on an aligned request adds nothing.
    Request aligned(ByteOrder::LSBFirst, 1);
    aligned.Pad();
    EXPECT_EQ(aligned.Size(), 4u);
}

TEST(RequestTest, BigForm) {
    for (ByteOrder order : {ByteOrder::LSBFirst, ByteOrder::MSBFirst}) {
        SCOPED_TRACE(wiretest::OrderName(order));
        Request r(order, 72, 2);
        // The big form is chosen after the body was added, yet its length word has to come out
        // between the header and the body.
        r.Put32(0xdeadbeef).UseBigForm();
        // Length 0 in the header, then the length including the extra word.
        Bytes expected = Out{order, {}}.u8(72).u8(2).u16(0).u32(3).u32(0xdeadbeef).b;
        EXPECT_EQ(r.Finish(), expected);
    }
}

TEST(RequestTest, TooLongForSixteenBitsTurnsBig) {
    Request r(ByteOrder::MSBFirst, 72);
    r.PutBytes(Bytes(0xffff * 4, 0xab)); // header + this = 0x10000 units
    Bytes out = r.Finish();
    // The request turns big without being told to. The extra length word counts itself, which
    // makes 0x10001 units, and the body starts at byte 8 instead of 4.
    ASSERT_EQ(out.size(), 0x10000u * 4 + 4);
    EXPECT_EQ(Get16(ByteOrder::MSBFirst, &out[2]), 0);
    EXPECT_EQ(Get32(ByteOrder::MSBFirst, &out[4]), 0x10001u);
    EXPECT_EQ(out[8], 0xab);

    // The largest request a 16-bit length can describe must stay in the ordinary form, without the
    // extra word.
    Request fits(ByteOrder::MSBFirst, 72);
    fits.PutBytes(Bytes(0xfffe * 4, 0xab)); // exactly 0xffff units
    out = fits.Finish();
    ASSERT_EQ(out.size(), 0xffffu * 4);
    EXPECT_EQ(Get16(ByteOrder::MSBFirst, &out[2]), 0xffff);
}

TEST(RequestTest, ForcedLength) {
    Request r(ByteOrder::LSBFirst, 43);
    // Replaces the length that is written and leaves the bytes sent as they are, so a test can
    // send a length that disagrees with the request.
    r.ForceLength(0);
    EXPECT_EQ(r.Finish(), (Bytes{43, 0, 0, 0}));
    Request big(ByteOrder::LSBFirst, 43);
    // In the big form the forced value goes into the 32-bit word, and the 16-bit field keeps the 0
    // that marks the form.
    big.UseBigForm().ForceLength(0x12345678);
    EXPECT_EQ(big.Finish(), (Bytes{43, 0, 0, 0, 0x78, 0x56, 0x34, 0x12}));
}

TEST(RequestTest, FinishDoesNotChangeTheRequest) {
    Request r(ByteOrder::LSBFirst, 1);
    r.Put8(5);
    // Finish pads its result and not the request. Otherwise the 6 added later would follow three
    // zero bytes instead of coming right after the 5.
    Bytes first = r.Finish();
    EXPECT_EQ(r.Finish(), first);
    r.Put8(6);
    EXPECT_EQ(r.Finish(), (Bytes{1, 0, 2, 0, 5, 6, 0, 0}));
}

// One set-up request: byte order, authorization name and data, and the bytes they must encode to.
struct SetupCase {
    ByteOrder order;
    const char* name;
    const char* data;
    Bytes expected;
};

// The two lengths are sent unpadded, while the name and the data are each padded on their own: 18
// characters take 20 bytes, "XDM" takes 4 and "abcde" takes 8. An empty string adds nothing, and a
// name of 4 characters gets no padding.
TEST(SetupRequestTest, ExactBytes) {
    // clang-format off
    const SetupCase cases[] = {
        {ByteOrder::LSBFirst, "", "", {0x6c, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {ByteOrder::MSBFirst, "", "", {0x42, 0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0}},
        {ByteOrder::LSBFirst,
         "MIT-MAGIC-COOKIE-1",
         "0123456789abcdef",
         Out{ByteOrder::LSBFirst, {}}
             .u8(0x6c).u8(0).u16(11).u16(0).u16(18).u16(16).u16(0)
             .str("MIT-MAGIC-COOKIE-1").zeros(2).str("0123456789abcdef").b},
        {ByteOrder::MSBFirst,
         "XDM",
         "abcde",
         {0x42, 0, 0, 11, 0, 0, 0, 3, 0, 5, 0, 0,
          'X', 'D', 'M', 0, 'a', 'b', 'c', 'd', 'e', 0, 0, 0}},
        {ByteOrder::LSBFirst,
         "ABCD",
         "",
         {0x6c, 0, 11, 0, 0, 0, 4, 0, 0, 0, 0, 0, 'A', 'B', 'C', 'D'}},
        {ByteOrder::MSBFirst,
         "",
         "z",
         {0x42, 0, 0, 11, 0, 0, 0, 0, 0, 1, 0, 0, 'z', 0, 0, 0}},
    };
    // clang-format on
    for (const SetupCase& c : cases) {
        SCOPED_TRACE(std::string(wiretest::OrderName(c.order)) + " '" + c.name + "' '" + c.data +
                     "'");
        Bytes got = EncodeSetupRequest(c.order, c.name, c.data);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(got.size() % 4, 0u);
    }
}

TEST(SetupRequestTest, OtherProtocolVersion) {
    // The last two arguments replace the default version 11.0, major number first.
    EXPECT_EQ(EncodeSetupRequest(ByteOrder::MSBFirst, "", "", 10, 4),
              (Bytes{0x42, 0, 0, 10, 0, 4, 0, 0, 0, 0, 0, 0}));
}
