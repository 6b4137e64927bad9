// Helpers of the video-mode, misc and direct-graphics extensions.
#include "hw/corvane/ext/cvnExtensions.h"

#include "core/dispatch/client.h"
#include "core/dispatch/reply.h"
#include "core/screen/screen.h"
#include "core/swap/swap.h"
#include "hw/corvane/common/cvnScreen.h"
#include "os/io.h"

ScreenDriverRec* cvnDriverOfScreen(CARD32 screen) {
    if (screen >= static_cast<CARD32>(screenInfo.numScreens)) return nullptr;
    return cvnScreenDriver(screenInfo.screens[screen]);
}

void cvnSwapInside16(CARD8* request, std::size_t bytes, std::size_t at) {
    if (at <= bytes && 2 <= bytes - at) SwapFieldAt<CARD16>(request, at);
}

void cvnSwapInside32(CARD8* request, std::size_t bytes, std::size_t at) {
    if (at <= bytes && 4 <= bytes - at) SwapFieldAt<CARD32>(request, at);
}

void cvnSwapWordsFrom(CARD8* request, std::size_t bytes, std::size_t at) {
    for (std::size_t word = at; word <= bytes && 4 <= bytes - word; word += 4)
        SwapFieldAt<CARD32>(request, word);
}

void cvnWriteWords(Client* client, const void* words, int count) {
    if (count <= 0) return;
    // The copying writer leaves the words as they are.
    WriteReplyData(client, CopySwap32Write, count * 4, const_cast<void*>(words));
}

CARD8 cvnTypematicByte(int rate, int delay) {
    const int delayBits = delay <= 375 ? 0x00 : delay <= 625 ? 0x20 : delay <= 875 ? 0x40 : 0x60;
    const int rateBits = rate <= 2 ? 0x1F : rate <= 29 ? 58 / rate - 2 : 0;
    return static_cast<CARD8>(delayBits | rateBits);
}

CARD32 cvnMonitorRangeWord(float lo, float hi) {
    // Each half saturates: a range above 655.35 would otherwise wrap.
    auto half = [](float value) -> CARD32 {
        const double scaled = static_cast<double>(value) * 100.0;
        if (!(scaled > 0.0)) return 0;
        if (scaled >= 65535.0) return 0xFFFF;
        return static_cast<CARD32>(scaled);
    };
    return half(hi) | half(lo) << 16;
}

CARD32 cvnViewportLimit(int extent, int size) {
    return extent > size ? static_cast<CARD32>(extent - size) : 0;
}
