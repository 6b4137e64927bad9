// Swapped replies of the input, keyboard, pointer, screen-saver, font-path
// and image requests: each reply is a layout of its 16- and 32-bit fields,
// swapped in place before the reply is written.
#include <array>
#include <utility>

#include "core/swap/swap.h"
#include "os/io.h"

namespace {

// Byte offsets of the fields besides the sequence number; 0 ends a list.
struct ReplyLayout {
    std::array<CARD8, 8> shorts{};
    std::array<CARD8, 4> longs{};
};

constexpr int ReplyLengthAt = 4;

void SwapReply(int size, void* reply, const ReplyLayout& layout) {
    auto* bytes = static_cast<CARD8*>(reply);
    // A field is swapped only where the reply holds it.
    auto swap16 = [&](int at) {
        if (at + 2 <= size) std::swap(bytes[at], bytes[at + 1]);
    };
    auto swap32 = [&](int at) {
        if (at + 4 <= size) {
            std::swap(bytes[at], bytes[at + 3]);
            std::swap(bytes[at + 1], bytes[at + 2]);
        }
    };
    swap16(2);
    for (CARD8 at : layout.shorts)
        if (at) swap16(at);
    for (CARD8 at : layout.longs)
        if (at) swap32(at);
}

void SwapAndWrite(Client* client, int size, void* reply, const ReplyLayout& layout) {
    SwapReply(size, reply, layout);
    WriteToClient(client, size, static_cast<const char*>(reply));
}

constexpr ReplyLayout queryPointer{.shorts = {16, 18, 20, 22, 24}, .longs = {8, 12}};
constexpr ReplyLayout getMotionEvents{.longs = {ReplyLengthAt, 8}};
constexpr ReplyLayout getInputFocus{.longs = {8}};
constexpr ReplyLayout lengthOnly{.longs = {ReplyLengthAt}};
constexpr ReplyLayout getFontPath{.shorts = {8}, .longs = {ReplyLengthAt}};
constexpr ReplyLayout getImage{.longs = {ReplyLengthAt, 8}};
constexpr ReplyLayout queryBestSize{.shorts = {8, 10}};
constexpr ReplyLayout getKeyboardControl{.shorts = {14, 16}, .longs = {ReplyLengthAt, 8}};
constexpr ReplyLayout getPointerControl{.shorts = {8, 10, 12}};
constexpr ReplyLayout getScreenSaver{.shorts = {8, 10}};

} // namespace

void SQueryPointerReply(Client* client, int size, void* reply) {
    SwapAndWrite(client, size, reply, queryPointer);
}
void SGetMotionEventsReply(Client* client, int size, void* reply) {
    SwapAndWrite(client, size, reply, getMotionEvents);
}
void SGetInputFocusReply(Client* client, int size, void* reply) {
    SwapAndWrite(client, size, reply, getInputFocus);
}
void SQueryKeymapReply(Client* client, int size, void* reply) {
    SwapAndWrite(client, size, reply, lengthOnly);
}
void SGetFontPathReply(Client* client, int size, void* reply) {
    SwapAndWrite(client, size, reply, getFontPath);
}
void SGetImageReply(Client* client, int size, void* reply) {
    SwapAndWrite(client, size, reply, getImage);
}
void SQueryBestSizeReply(Client* client, int size, void* reply) {
    SwapAndWrite(client, size, reply, queryBestSize);
}
void SGetKeyboardMappingReply(Client* client, int size, void* reply) {
    SwapAndWrite(client, size, reply, lengthOnly);
}
void SGetKeyboardControlReply(Client* client, int size, void* reply) {
    SwapAndWrite(client, size, reply, getKeyboardControl);
}
void SGetPointerControlReply(Client* client, int size, void* reply) {
    SwapAndWrite(client, size, reply, getPointerControl);
}
void SGetScreenSaverReply(Client* client, int size, void* reply) {
    SwapAndWrite(client, size, reply, getScreenSaver);
}
void SGetPointerMappingReply(Client* client, int size, void* reply) {
    SwapAndWrite(client, size, reply, lengthOnly);
}
void SGetModifierMappingReply(Client* client, int size, void* reply) {
    SwapAndWrite(client, size, reply, lengthOnly);
}
