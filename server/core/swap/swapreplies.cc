// Swapped replies of the input, keyboard, pointer, screen-saver, font-path
// and image requests: each reply is a layout of its 16- and 32-bit fields,
// swapped in place, as far as the size reaches, before it is written.
#include "core/dispatch/replyspec.h"
#include "core/swap/swap.h"

namespace {

constexpr ReplyLayout queryPointer = ReplyLayout().Card16(16, 18, 20, 22, 24).Card32(8, 12);
constexpr ReplyLayout getMotionEvents = ReplyLayout().Card32(8);
constexpr ReplyLayout getInputFocus = ReplyLayout().Card32(8);
constexpr ReplyLayout lengthOnly = ReplyLayout();
constexpr ReplyLayout getFontPath = ReplyLayout().Card16(8);
constexpr ReplyLayout getImage = ReplyLayout().Card32(8);
constexpr ReplyLayout queryBestSize = ReplyLayout().Card16(8, 10);
constexpr ReplyLayout getKeyboardControl = ReplyLayout().Card16(14, 16).Card32(8);
constexpr ReplyLayout getPointerControl = ReplyLayout().Card16(8, 10, 12);
constexpr ReplyLayout getScreenSaver = ReplyLayout().Card16(8, 10);

} // namespace

void SQueryPointerReply(Client* client, int size, void* reply) {
    WriteSwappedReply(client, queryPointer, reply, size);
}
void SGetMotionEventsReply(Client* client, int size, void* reply) {
    WriteSwappedReply(client, getMotionEvents, reply, size);
}
void SGetInputFocusReply(Client* client, int size, void* reply) {
    WriteSwappedReply(client, getInputFocus, reply, size);
}
void SQueryKeymapReply(Client* client, int size, void* reply) {
    WriteSwappedReply(client, lengthOnly, reply, size);
}
void SGetFontPathReply(Client* client, int size, void* reply) {
    WriteSwappedReply(client, getFontPath, reply, size);
}
void SGetImageReply(Client* client, int size, void* reply) {
    WriteSwappedReply(client, getImage, reply, size);
}
void SQueryBestSizeReply(Client* client, int size, void* reply) {
    WriteSwappedReply(client, queryBestSize, reply, size);
}
void SGetKeyboardMappingReply(Client* client, int size, void* reply) {
    WriteSwappedReply(client, lengthOnly, reply, size);
}
void SGetKeyboardControlReply(Client* client, int size, void* reply) {
    WriteSwappedReply(client, getKeyboardControl, reply, size);
}
void SGetPointerControlReply(Client* client, int size, void* reply) {
    WriteSwappedReply(client, getPointerControl, reply, size);
}
void SGetScreenSaverReply(Client* client, int size, void* reply) {
    WriteSwappedReply(client, getScreenSaver, reply, size);
}
void SGetPointerMappingReply(Client* client, int size, void* reply) {
    WriteSwappedReply(client, lengthOnly, reply, size);
}
void SGetModifierMappingReply(Client* client, int size, void* reply) {
    WriteSwappedReply(client, lengthOnly, reply, size);
}
