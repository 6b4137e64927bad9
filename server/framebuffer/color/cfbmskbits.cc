// Raster-op reduction and drawable addressing at every pixel size.
#include "framebuffer/color/cfbmskbits.h"

namespace {
constexpr std::array<CARD32, 32> MakeBitLen() {
    std::array<CARD32, 32> t{};
    // Entry n has its low n bits clear: entry 4 is 0xFFFFFFF0 and entry 0 is all ones. n stops at
    // 31 because shifting by the full width is undefined.
    for (int n = 0; n < 32; n++)
        t[n] = ~CARD32{0} << n;
    return t;
}
} // namespace
constexpr std::array<CARD32, 32> cfb8BitLenMasks = MakeBitLen();

namespace cfb {

// Turns any of the 16 raster ops into dst = (dst & a) ^ x. For case 7, a one bit in f gives a = 0,
// x = 1 and sets the destination, while a zero bit gives a = 1, x = 0 and keeps it.
template <class T> int ReduceRasterOp(int rop, CARD32 fg, CARD32 pm, CARD32* andp, CARD32* xorp) {
    const CARD32 f = Replicate<T>(fg), m = Replicate<T>(pm);
    CARD32 a, x;
    switch (rop & 15) {
    case 0:
        a = 0, x = 0;
        break;
    case 1:
        a = f, x = 0;
        break;
    case 2:
        a = f, x = f;
        break;
    case 3:
        a = 0, x = f;
        break;
    case 4:
        a = ~f, x = 0;
        break;
    case 5:
        a = ~0u, x = 0;
        break;
    case 6:
        a = ~0u, x = f;
        break;
    case 7:
        a = ~f, x = f;
        break;
    case 8:
        a = ~f, x = ~f;
        break;
    case 9:
        a = ~0u, x = ~f;
        break;
    case 10:
        a = ~0u, x = ~0u;
        break;
    case 11:
        a = ~f, x = ~0u;
        break;
    case 12:
        a = 0, x = ~f;
        break;
    case 13:
        a = f, x = ~f;
        break;
    case 14:
        a = f, x = ~0u;
        break;
    default:
        a = 0, x = ~0u;
        break;
    }
    // Planes outside the mask get a = 1, x = 0 and so keep their value. This can change the class:
    // an 8-bit copy of 0x0F through mask 0xF0 ends as a = 0x0F, x = 0 and returns GXand.
    a |= ~m;
    x &= m;
    *andp = a;
    *xorp = x;
    // Order matters where tests overlap: clear has x = 0 yet returns copy, and an empty plane mask
    // returns xor with zero.
    if (a == 0) return 3;                // GXcopy
    if (a == ~0u) return 6;              // GXxor
    if (x == 0) return 1;                // GXand
    if ((a ^ x) == ~CARD32{0}) return 7; // GXor
    return 15;                           // general
}

template <class T> void DrawableWords(Drawable* pDraw, CARD32** first, int* stride) {
    // The stride goes from bytes to 32-bit words, and callers multiply it back by 4, so rows must
    // be whole words long.
    Pixmap* pPix = BackingPixmap<T>(pDraw);
    *first = static_cast<CARD32*>(pPix->devPrivate.ptr);
    *stride = pPix->devKind >> 2;
}

template int ReduceRasterOp<Pix8>(int, CARD32, CARD32, CARD32*, CARD32*);
template int ReduceRasterOp<Pix16>(int, CARD32, CARD32, CARD32*, CARD32*);
template int ReduceRasterOp<Pix24>(int, CARD32, CARD32, CARD32*, CARD32*);
template int ReduceRasterOp<Pix32>(int, CARD32, CARD32, CARD32*, CARD32*);
template void DrawableWords<Pix8>(Drawable*, CARD32**, int*);
template void DrawableWords<Pix16>(Drawable*, CARD32**, int*);
template void DrawableWords<Pix24>(Drawable*, CARD32**, int*);
template void DrawableWords<Pix32>(Drawable*, CARD32**, int*);

} // namespace cfb
