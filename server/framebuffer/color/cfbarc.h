// Thin solid arcs and solid filled arcs drawn straight into pixel memory
// when the arc's box lies inside the composite clip; every other arc is
// handed to the generic arc code one at a time.
#pragma once

#include "core/gc/gc.h"
#include "framebuffer/color/cfbpixel.h"

namespace cfb {

// PolyArc for line width 0, LineSolid, FillSolid.
template <class T, Solid K> void ZeroPolyArcSS(Drawable* pDraw, GC* pGC, int narcs, Arc* parcs);
// PolyFillArc for FillSolid; K is Copy or General.
template <class T, Solid K> void PolyFillArcSolid(Drawable* pDraw, GC* pGC, int narcs, Arc* parcs);

} // namespace cfb

#define XC_CFB_ARC_NAMES(pre, zero, T)                                                             \
    inline constexpr auto zero##Copy = &cfb::ZeroPolyArcSS<cfb::T, cfb::Solid::Copy>;              \
    inline constexpr auto zero##Xor = &cfb::ZeroPolyArcSS<cfb::T, cfb::Solid::Xor>;                \
    inline constexpr auto zero##General = &cfb::ZeroPolyArcSS<cfb::T, cfb::Solid::General>;        \
    inline constexpr auto pre##PolyFillArcSolidCopy =                                              \
        &cfb::PolyFillArcSolid<cfb::T, cfb::Solid::Copy>;                                          \
    inline constexpr auto pre##PolyFillArcSolidGeneral =                                           \
        &cfb::PolyFillArcSolid<cfb::T, cfb::Solid::General>;
XC_CFB_ARC_NAMES(cfb, cfbZeroPolyArcSS8, Pix8)
XC_CFB_ARC_NAMES(cfb16, cfb16ZeroPolyArcSS, Pix16)
XC_CFB_ARC_NAMES(cfb24, cfb24ZeroPolyArcSS, Pix24)
XC_CFB_ARC_NAMES(cfb32, cfb32ZeroPolyArcSS, Pix32)
#undef XC_CFB_ARC_NAMES
