// The accelerated screen's set-up over an engine already started, for the
// in-process suites and benchmarks: the per-depth set-up over the engine's
// video memory, the software cursor and the default colormap.
#pragma once

#include "core/dispatch/dispatch.h"
#include "core/screen/screen.h"
#include "framebuffer/color/cfbcmap.h"
#include "hw/corvane/common/cvnPointer.h"
#include "hw/corvane/common/cvnScreen.h"
#include "hw/corvane/kaa/cvnAccel.h"
#include "hw/corvane/kaa/cvnFallBack.h"
#include "hw/corvane/kaa/cvnInit.h"
#include "hw/corvane/kaa/cvnScreenInit.h"
#include "hw/corvane/memscreen/cvnMemScreen.h"
#include "render/midispcur.h"

namespace kaawire {

// A later generation keeps the first one's choices, so outside the first
// they are made here, from what the first set-up would have found.
template <class T> void FirstChoices(Screen* pScreen, pointer frame, int width) {
    const unsigned long generation = serverGeneration;
    if (generation == 1) return;
    AccelInfoRec& a = cvnAccelInfoRec;
    a.FramebufferBase = static_cast<unsigned char*>(frame);
    a.FramebufferWidth = width;
    a.FramebufferBitsPerPixel = T::Bits;
    a.FullPlanemask = T::PixelMask;
    if constexpr (T::Bits != 24)
        if (!a.WriteBitmapFallBack) a.WriteBitmapFallBack = &kaa::WriteBitmapFallBack<T>;
    serverGeneration = 1;
    cvnInitializeAcceleration(pScreen);
    serverGeneration = generation;
}

template <class T>
Bool SetUpScreen(Screen* pScreen, unsigned char* frame, int width, int w, int h) {
    FirstChoices<T>(pScreen, frame, width);
    return kaa::KAAScreenInit<T>(pScreen, frame, w, h, 75, 75, width);
}

// The screen of bpp bits per pixel, w x h, over frame of width pixels a
// row, the engine's primitives already in the records.
inline Bool AcceleratedScreen(Screen* pScreen, int bpp, unsigned char* frame, int width, int w,
                              int h) {
    cvnweight = bpp == 16 ? CvnWeight{5, 6, 5} : CvnWeight{8, 8, 8};
    const Bool ok = bpp == 8    ? SetUpScreen<cfb::Pix8>(pScreen, frame, width, w, h)
                    : bpp == 16 ? SetUpScreen<cfb::Pix16>(pScreen, frame, width, w, h)
                    : bpp == 24 ? SetUpScreen<cfb::Pix24>(pScreen, frame, width, w, h)
                                : SetUpScreen<cfb::Pix32>(pScreen, frame, width, w, h);
    if (!ok) return FALSE;
    cvnMemCursorProcs(pScreen);
    if (!miDCInitialize(pScreen, &cvnPointerScreenFuncs)) return FALSE;
    cvnSetScreenDriver(pScreen, &cvnMemDriver);
    return cfbCreateDefColormap(pScreen);
}

} // namespace kaawire
