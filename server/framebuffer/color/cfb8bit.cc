// The 8-bit stipple expansion state and its reuse rules.
#include "framebuffer/color/cfb8bit.h"

#include "core/gc/gc.h"
#include "framebuffer/color/cfbmskbits.h"

// Mode 0 matches neither fill style, so the first check builds the tables.
int cfb8StippleMode = 0;
int cfb8StippleAlu = 0;
int cfb8StippleFg = 0;
int cfb8StippleBg = 0;
int cfb8StipplePm = 0;
int cfb8StippleRRop = 0;
std::array<CARD32, 16> cfb8StippleAnd{};
std::array<CARD32, 16> cfb8StippleXor{};

int cfb8SetStipple(int alu, CARD32 fg, CARD32 planemask) {
    cfb8StippleMode = FillStippled;
    cfb8StippleAlu = alu;
    cfb8StippleFg = static_cast<int>(fg & 0xff);
    cfb8StipplePm = static_cast<int>(planemask & 0xff);
    CARD32 a, x;
    cfb8StippleRRop = cfbReduceRasterOp(alu, fg, planemask, &a, &x);
    for (int n = 0; n < 16; n++) {
        CARD32 m = cfb8StippleMasks[n];
        // Pixels whose stipple bit is clear get an and-mask of all ones and an xor-mask of zero,
        // which leaves the destination as it was.
        cfb8StippleAnd[n] = a | ~m;
        cfb8StippleXor[n] = x & m;
    }
    return 1;
}

int cfb8SetOpaqueStipple(int alu, CARD32 fg, CARD32 bg, CARD32 planemask) {
    cfb8StippleMode = FillOpaqueStippled;
    cfb8StippleAlu = alu;
    cfb8StippleFg = static_cast<int>(fg & 0xff);
    cfb8StippleBg = static_cast<int>(bg & 0xff);
    cfb8StipplePm = static_cast<int>(planemask & 0xff);
    CARD32 af, xf, ab, xb;
    int rf = cfbReduceRasterOp(alu, fg & 0xff, planemask & 0xff, &af, &xf);
    int rb = cfbReduceRasterOp(alu, bg & 0xff, planemask & 0xff, &ab, &xb);
    // When foreground and background reduce to different ops, no single shortcut fits both; GXset
    // then sends the store through the and/xor tables, as it tests only for GXcopy.
    cfb8StippleRRop = rf == rb ? rf : GXset;
    for (int n = 0; n < 16; n++) {
        CARD32 m = cfb8StippleMasks[n];
        // Inside m this yields af, outside it ab, so set bits take the foreground's masks and
        // clear bits the background's.
        cfb8StippleAnd[n] = (af | ~m) & (ab | m);
        cfb8StippleXor[n] = (xf & m) | (xb & ~m);
    }
    return 1;
}

void cfb8CheckStipple(int alu, CARD32 fg, CARD32 planemask) {
    // Both fill styles share the tables, so the mode is compared too; the background plays no part
    // in a transparent stipple.
    if (cfb8StippleMode != FillStippled || cfb8StippleAlu != alu ||
        cfb8StippleFg != static_cast<int>(fg & 0xff) ||
        cfb8StipplePm != static_cast<int>(planemask & 0xff))
        cfb8SetStipple(alu, fg, planemask);
}

void cfb8CheckOpaqueStipple(int alu, CARD32 fg, CARD32 bg, CARD32 planemask) {
    if (cfb8StippleMode != FillOpaqueStippled || cfb8StippleAlu != alu ||
        cfb8StippleFg != static_cast<int>(fg & 0xff) ||
        cfb8StippleBg != static_cast<int>(bg & 0xff) ||
        cfb8StipplePm != static_cast<int>(planemask & 0xff))
        cfb8SetOpaqueStipple(alu, fg, bg, planemask);
}
