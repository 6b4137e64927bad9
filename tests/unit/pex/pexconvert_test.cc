// Field conversions: the float formats and the fixed part of a request as
// its converter leaves it for the procedure.
#include <gtest/gtest.h>

#include <cstring>

#include "core/swap/swap.h"
#include "pex/protocol/pexcontext.h"
#include "pex/protocol/pexfloat.h"
#include "pex/protocol/pexrequests.h"

namespace {

// Runs an in-place converter on a four-byte copy of word, so the expected values can be written as
// whole words in the server's byte order.
CARD32 Applied(void (*proc)(CARD8*), CARD32 word) {
    CARD8 b[4];
    StoreAt<CARD32>(b, word);
    proc(b);
    return LoadAt<CARD32>(b);
}

TEST(PexFloat, VaxAndIeeeWords) {
    struct Case {
        CARD32 ieee, vax;
    };
    // From IEEE to VAX the exponent field grows by 2 and the 16-bit halves change places:
    // 0x3F800000 becomes 0x40800000, then 0x00004080. Infinity has no VAX form and maps to the
    // largest magnitude of its sign, which maps back to infinity.
    for (Case c :
         {Case{0x3F800000, 0x00004080}, Case{0xBF800000, 0x0000C080}, Case{0x7F800000, 0xFFFF7FFF},
          Case{0xFF800000, 0xFFFFFFFF}, Case{0x40490FDB, 0x0FDB4149}}) {
        EXPECT_EQ(Applied(ConvertIEEEToVax, c.ieee), c.vax) << std::hex << c.ieee;
        EXPECT_EQ(Applied(ConvertVaxToIEEE, c.vax), c.ieee) << std::hex << c.vax;
    }
    // Sign bit set with exponent 0 comes back as plain zero, without the sign.
    EXPECT_EQ(Applied(ConvertVaxToIEEE, 0x00008000), 0u);
    // On the way in the bytes are reversed before the format changes, on the way out after it, so
    // the reversed word is on the client's side in both calls.
    EXPECT_EQ(Applied(SwapVaxToIEEE, Swap32(0x00004080)), 0x3F800000u);
    EXPECT_EQ(Applied(SwapIEEEToVax, 0x3F800000), Swap32(0x00004080));
    EXPECT_EQ(Applied(SwapFLOAT, 0x11223344), 0x44332211u);
}

TEST(PexConvert, ASwappedFixedPartReachesTheProcedureInServerOrder) {
    PexSwapProcs swap{SwapCARD16, SwapCARD32, SwapFLOAT, SwapFLOAT};
    PexClientContext ctx{};
    ctx.swap = &swap;
    // PostStructure: length 5, format 1, workstation, structure, priority.
    CARD8 r[20] = {0x80, 78,   0,    5,    0,    1,    0,    0,    0x11, 0x22,
                   0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x3F, 0x80, 0,    0};
    // The bytes are the big-endian form of the request. The expected values hold on a
    // little-endian server, where 0x3F 0x80 0 0 loads as 0x3F800000 once reversed.
    PexConvertFixedFields(&ctx, PexRequestSpec(78), r);
    EXPECT_EQ(LoadAt<CARD16>(r + 2), 5);
    EXPECT_EQ(LoadAt<CARD16>(r + 4), 1);
    EXPECT_EQ(LoadAt<CARD32>(r + 8), 0x11223344u);
    EXPECT_EQ(LoadAt<CARD32>(r + 12), 0x55667788u);
    EXPECT_EQ(LoadAt<CARD32>(r + 16), 0x3F800000u);
    // Guards the width of the format field: reversing all four bytes at 4 would turn 0 1 0 0 into
    // 0 0 1 0 and leave the 1 here.
    EXPECT_EQ(r[6], 0);
}

TEST(PexConvert, ANativeVaxClientHasOnlyItsFloatsConverted) {
    // A null converter means the fields of that type stay as they are, so length, format and both
    // IDs must come through untouched.
    PexSwapProcs swap{nullptr, nullptr, ConvertVaxToIEEE, ConvertIEEEToVax};
    PexClientContext ctx{};
    ctx.swap = &swap;
    CARD8 r[20] = {0x80, 78, 5, 0, 2, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    StoreAt<CARD32>(r + 16, 0x00004080);
    CARD8 before[16];
    std::memcpy(before, r, 16);
    PexConvertFixedFields(&ctx, PexRequestSpec(78), r);
    EXPECT_EQ(std::memcmp(r, before, 16), 0);
    EXPECT_EQ(LoadAt<CARD32>(r + 16), 0x3F800000u);
}

TEST(PexConvert, TheTableHoldsEveryOpcodeWithAFixedPartOfAtLeastTwoUnits) {
    for (int minor = 1; minor <= PEX_MAX_OPCODE; minor++) {
        const RequestSpec& s = PexRequestSpec(minor);
        // The table is looked up by opcode, so a missing, doubled or misplaced row shows up as an
        // entry whose own opcode differs from its index.
        EXPECT_EQ(s.opcode, minor);
        EXPECT_NE(s.rule, LengthRule::Any) << minor;
        // The format word lies inside every fixed part.
        EXPECT_GE(s.units, 2u) << minor;
    }
    EXPECT_EQ(PexRequestSpec(60).units, 19u);
}

// Fixed-size requests are exact, the ones a count sizes are counted, the
// rest bounded below.
TEST(PexConvert, EachRequestHasTheLengthRuleOfItsEncoding) {
    // Units are 4-byte words and include the request header, so 2 units are 8 bytes and 19 are 76.
    const struct {
        int minor;
        LengthRule rule;
        CARD32 units;
    } cases[] = {
        {1, LengthRule::Exact, 2},    {2, LengthRule::Counted, 4},  {6, LengthRule::Exact, 2},
        {12, LengthRule::AtLeast, 4}, {32, LengthRule::Counted, 2}, {60, LengthRule::Exact, 19},
        {72, LengthRule::Counted, 4}, {74, LengthRule::Exact, 9},   {88, LengthRule::Counted, 3},
        {91, LengthRule::Counted, 2}, {93, LengthRule::AtLeast, 9}, {100, LengthRule::Exact, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PexRequestSpec(c.minor).rule, c.rule) << c.minor;
        EXPECT_EQ(PexRequestSpec(c.minor).units, c.units) << c.minor;
    }
}

} // namespace
