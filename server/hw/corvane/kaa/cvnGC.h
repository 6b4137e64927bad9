// GCs on the accelerated screen: on its windows, while the server owns the
// display, each operation is the layer's routine when the GC meets its
// restrictions; on pixmaps, or while switched away, the GC is the colour
// framebuffer's.
#pragma once

#include "core/gc/gc.h"
#include "framebuffer/color/cfbpixel.h"

namespace kaa {

template <class T> Bool CreateGC(GC* pGC);
template <class T> void ValidateGC(GC* pGC, Mask changes, Drawable* pDrawable);

template <class T> struct GCState {
    static GCFuncs Funcs;
    // cvnVTSema when a window GC of this size was last validated.
    static Bool lastVTSema;
};

#define XC_KAA_GC_EXTERN(T)                                                                        \
    extern template struct GCState<T>;                                                             \
    extern template Bool CreateGC<T>(GC*);                                                         \
    extern template void ValidateGC<T>(GC*, Mask, Drawable*);
XC_KAA_GC_EXTERN(cfb::Pix8)
XC_KAA_GC_EXTERN(cfb::Pix16)
XC_KAA_GC_EXTERN(cfb::Pix24)
XC_KAA_GC_EXTERN(cfb::Pix32)
#undef XC_KAA_GC_EXTERN

} // namespace kaa

#define XC_KAA_GC_NAMES(n, P)                                                                      \
    inline constexpr auto cvnCreateGC##n = &kaa::CreateGC<cfb::P>;                                 \
    inline constexpr auto cvnValidateGC##n = &kaa::ValidateGC<cfb::P>;                             \
    inline GCFuncs& cvnGCFuncs##n = kaa::GCState<cfb::P>::Funcs;                                   \
    inline Bool& last_cvnVTSema##n = kaa::GCState<cfb::P>::lastVTSema;
XC_KAA_GC_NAMES(8, Pix8)
XC_KAA_GC_NAMES(16, Pix16)
XC_KAA_GC_NAMES(24, Pix24)
XC_KAA_GC_NAMES(32, Pix32)
#undef XC_KAA_GC_NAMES
