// Colour GCs: creation, validation and the shared drawing tables of every
// pixel size.
#pragma once

#include "core/gc/gc.h"
#include "framebuffer/color/cfbpixel.h"
#include "render/migc.h"
#include "render/migcchange.h"

// How the colour framebuffer reads a GC change beyond its components' groups:
// the raster op reduction, pattern rotation and one-box clip; the layers
// above it read a change the same way.
inline constexpr GCChangeRules cfbGCChangeSettings{.reduceRop =
                                                       GCFunction | GCForeground | GCPlaneMask,
                                                   .rotate = GCTileStipXOrigin | GCTileStipYOrigin,
                                                   .rotateWith = GCGroupFillSpans,
                                                   .newDrawable = GCGroupFillSpans,
                                                   .oneRect = GCGroupLine,
                                                   .ropMoved = GCGroupDrawing};

namespace cfb {

// The GC functions and the four shared operation tables of one pixel size.
// The tables are never freed (private word 0).
template <class T> struct GCTables {
    static GCFuncs Funcs;
    static GCOps TEOps1Rect, NonTEOps1Rect, TEOps, NonTEOps;
};

template <class T> Bool CreateGC(GC* pGC);
template <class T> void ValidateGC(GC* pGC, Mask changes, Drawable* pDrawable);
// One of the shared tables when the GC's state allows it, else null.  No
// side effects.
template <class T> GCOps* MatchCommon(GC* pGC, FbGCPrivate* devPriv);

// Validation steps and per-group pickers, shared with the acceleration layer.
// A narrow stipple widened to one word per row.
template <class T> void PadStipple(GC* pGC);
// The tile or stipple rotated to the pattern origin, when the routines use one.
template <class T> void RotatePattern(GC* pGC, Drawable* pDrawable);
// Reduces the GC's raster op into its private; returns the op before.
template <class T> int ReduceRop(GC* pGC);
// Whether the one-box routines may draw: one clip box whose coordinates,
// relative to the drawable, fit 16 bits.
bool BoxRoutinesFit(GC* pGC, const Drawable* pDrawable);
template <class T> void PickFillPolygon(GC* pGC, GCOps* ops, bool boxes);
// The routine PickFillPolygon installs, alone.
template <class T> decltype(GCOps::FillPolygon) FillPolygonChoice(GC* pGC, bool boxes);
// Zero-width arcs, polylines and segments.
template <class T> void PickLines(GC* pGC, GCOps* ops, bool boxes);
template <class T> decltype(GCOps::FillSpans) SpanChoice(GC* pGC);
// Rectangle and arc fills and pushed pixels.
template <class T> void PickFillArea(GC* pGC, GCOps* ops);

#define XC_CFB_GC_EXTERN(T)                                                                        \
    extern template struct GCTables<T>;                                                            \
    extern template Bool CreateGC<T>(GC*);                                                         \
    extern template void ValidateGC<T>(GC*, Mask, Drawable*);                                      \
    extern template GCOps* MatchCommon<T>(GC*, FbGCPrivate*);                                      \
    extern template void PadStipple<T>(GC*);                                                       \
    extern template void RotatePattern<T>(GC*, Drawable*);                                         \
    extern template int ReduceRop<T>(GC*);                                                         \
    extern template void PickFillPolygon<T>(GC*, GCOps*, bool);                                    \
    extern template decltype(GCOps::FillPolygon) FillPolygonChoice<T>(GC*, bool);                  \
    extern template void PickLines<T>(GC*, GCOps*, bool);                                          \
    extern template decltype(GCOps::FillSpans) SpanChoice<T>(GC*);                                 \
    extern template void PickFillArea<T>(GC*, GCOps*);
XC_CFB_GC_EXTERN(Pix8)
XC_CFB_GC_EXTERN(Pix16)
XC_CFB_GC_EXTERN(Pix24)
XC_CFB_GC_EXTERN(Pix32)
#undef XC_CFB_GC_EXTERN

} // namespace cfb

#define XC_CFB_GC_NAMES(pre, P)                                                                    \
    inline constexpr auto pre##CreateGC = &cfb::CreateGC<cfb::P>;                                  \
    inline constexpr auto pre##ValidateGC = &cfb::ValidateGC<cfb::P>;                              \
    inline constexpr auto pre##MatchCommon = &cfb::MatchCommon<cfb::P>;                            \
    inline GCFuncs& pre##GCFuncs = cfb::GCTables<cfb::P>::Funcs;                                   \
    inline GCOps& pre##TEOps1Rect = cfb::GCTables<cfb::P>::TEOps1Rect;                             \
    inline GCOps& pre##NonTEOps1Rect = cfb::GCTables<cfb::P>::NonTEOps1Rect;                       \
    inline GCOps& pre##TEOps = cfb::GCTables<cfb::P>::TEOps;                                       \
    inline GCOps& pre##NonTEOps = cfb::GCTables<cfb::P>::NonTEOps;
XC_CFB_GC_NAMES(cfb, Pix8)
XC_CFB_GC_NAMES(cfb16, Pix16)
XC_CFB_GC_NAMES(cfb24, Pix24)
XC_CFB_GC_NAMES(cfb32, Pix32)
#undef XC_CFB_GC_NAMES
