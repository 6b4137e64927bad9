// Monochrome mask tables and raster-op reduction.
#include "framebuffer/mono/mfbmskbits.h"

namespace {

constexpr CARD32 ones = ~CARD32{0};

constexpr std::array<CARD32, 33> MakeStart() {
    std::array<CARD32, 33> t{};
    for (int i = 1; i < 32; i++)
        t[i] = ones << i;
    return t;
}
constexpr std::array<CARD32, 33> MakeEnd() {
    std::array<CARD32, 33> t{};
    for (int i = 1; i < 32; i++)
        t[i] = ones >> (32 - i);
    t[32] = ones;
    return t;
}
constexpr std::array<std::array<CARD32, 32>, 32> MakePart() {
    std::array<std::array<CARD32, 32>, 32> t{};
    for (int x = 0; x < 32; x++)
        for (int w = 1; x + w <= 32 && w < 32; w++)
            t[x][w] = MakeEnd()[w] << x;
    t[0][0] = ones;
    return t;
}
constexpr std::array<CARD32, 32> MakeMask(bool inverted) {
    std::array<CARD32, 32> t{};
    for (int i = 0; i < 32; i++)
        t[i] = inverted ? ~(CARD32{1} << i) : CARD32{1} << i;
    return t;
}

// The truth table of each op: bit (3 - 2s - d) is the result for source s, destination d.
constexpr std::array<MergeRopEntry, 16> MakeMerge() {
    std::array<MergeRopEntry, 16> t{};
    for (int op = 0; op < 16; op++) {
        auto bit = [op](int s, int d) { return (op >> (3 - 2 * s - d)) & 1; };
        // With s = 0 the result is (d & cx1) ^ cx2; with s = 1, (d & (ca1 ^ cx1)) ^ (ca2 ^ cx2).
        int cx2 = bit(0, 0), cx1 = bit(0, 1) ^ cx2;
        int x1 = bit(1, 0), a1 = bit(1, 1) ^ x1;
        t[op] = MergeRopEntry{(a1 ^ cx1) ? ones : 0, cx1 ? ones : 0, (x1 ^ cx2) ? ones : 0,
                              cx2 ? ones : 0};
    }
    return t;
}

} // namespace

constexpr std::array<CARD32, 33> starttab = MakeStart();
constexpr std::array<CARD32, 33> endtab = MakeEnd();
constexpr std::array<std::array<CARD32, 32>, 32> partmasks = MakePart();
constexpr std::array<CARD32, 32> mask = MakeMask(false);
constexpr std::array<CARD32, 32> rmask = MakeMask(true);
constexpr std::array<int, 16> InverseAlu = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
constexpr std::array<MergeRopEntry, 16> mergeRopBits = MakeMerge();

namespace {
// GXclear, GXnoop, GXinvert, GXset by the op's two result bits for one source.
constexpr int reduced[4] = {0, 5, 10, 15};
} // namespace

int mfbReduceRop(int alu, CARD32 src) {
    return (src & 1) ? reduced[alu & 3] : reduced[(alu >> 2) & 3];
}
