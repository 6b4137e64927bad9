// Helpers of the video-mode, misc and direct-graphics extensions.
#include "hw/corvane/common/cvnExtensions.h"

#include "core/dispatch/client.h"
#include "core/screen/screen.h"
#include "core/swap/swap.h"
#include "hw/corvane/common/cvnScreen.h"
#include "os/io.h"

ScreenDriverRec* cvnDriverOfScreen(CARD32 screen) {
    if (screen >= static_cast<CARD32>(screenInfo.numScreens)) return nullptr;
    return cvnScreenDriver(screenInfo.screens[screen]);
}

namespace {

bool Inside(const Client* client, std::size_t at, std::size_t size) {
    const std::size_t length = static_cast<std::size_t>(client->reqLen) * 4;
    return at <= length && size <= length - at;
}

} // namespace

void cvnSwapRequest16(Client* client, std::size_t at) {
    if (Inside(client, at, 2)) SwapFieldAt<CARD16>(client->requestBuffer, at);
}

void cvnSwapRequest32(Client* client, std::size_t at) {
    if (Inside(client, at, 4)) SwapFieldAt<CARD32>(client->requestBuffer, at);
}

void cvnSwapRequestWordsFrom(Client* client, std::size_t at) {
    for (std::size_t word = at; Inside(client, word, 4); word += 4)
        SwapFieldAt<CARD32>(client->requestBuffer, word);
}

void cvnWriteWords(Client* client, const void* words, int count) {
    if (count <= 0) return;
    const int size = count * 4;
    if (client->swapped)
        CopySwap32Write(client, size, const_cast<void*>(words));
    else
        WriteToClient(client, size, static_cast<const char*>(words));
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
