// Byte swapping of what goes to clients of the other byte order: the
// connection set-up, errors and the replies built so far.
#pragma once

#include <cstddef>
#include <cstring>

#include "base/misc.h"
#include "core/dispatch/connblock.h"

struct Client;
struct xEvent;
struct xrgb;

// One motion-history record as GetMotionEvents sends it.
struct xTimecoord {
    CARD32 time;
    INT16 x, y;
};

inline CARD16 Swap16(CARD16 v) {
    return static_cast<CARD16>((v >> 8) | (v << 8));
}
inline CARD32 Swap32(CARD32 v) {
    return __builtin_bswap32(v);
}

// A value of type T at p, which need not be aligned for T.
template <typename T> T LoadAt(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename T> void StoreAt(void* p, const T& v) {
    std::memcpy(p, &v, sizeof v);
}

// Reversal in place of the 16- or 32-bit field at byte offset of a record
// (a reply, a request) that need not be aligned.
template <typename T> void SwapFieldAt(void* record, std::size_t offset) {
    static_assert(sizeof(T) == 2 || sizeof(T) == 4);
    auto* at = static_cast<char*>(record) + offset;
    if constexpr (sizeof(T) == 2)
        StoreAt(at, Swap16(LoadAt<CARD16>(at)));
    else
        StoreAt(at, Swap32(LoadAt<CARD32>(at)));
}
template <typename... Offsets> void SwapFields16(void* record, Offsets... offsets) {
    (SwapFieldAt<CARD16>(record, static_cast<std::size_t>(offsets)), ...);
}
template <typename... Offsets> void SwapFields32(void* record, Offsets... offsets) {
    (SwapFieldAt<CARD32>(record, static_cast<std::size_t>(offsets)), ...);
}

// The client's prefix, in place.
void SwapConnClientPrefix(xConnClientPrefix* prefix);
void SwapConnSetupPrefix(const xConnSetupPrefix* from, xConnSetupPrefix* to);
void WriteSConnSetupPrefix(Client* client, const xConnSetupPrefix* prefix);
void SwapConnSetup(const xConnSetup* from, xConnSetup* to);
void SwapWinRoot(const xWindowRoot* from, xWindowRoot* to);
void SwapVisual(const xVisualType* from, xVisualType* to);
// The whole block, walked by the counts of screenInfo and the screens'
// depth lists, so it must describe the current screens.  to has room for
// the block; bytes no field covers are zero.
void SwapConnSetupInfo(const char* from, char* to);
void WriteSConnectionInfo(Client* client, unsigned long size, const char* info);

// Events: a swapped copy of from in to (which may be the same event); the
// type keeps its sent flag.
void SErrorEvent(xEvent* from, xEvent* to);
void SKeyButtonPtrEvent(xEvent* from, xEvent* to);
void SEnterLeaveEvent(xEvent* from, xEvent* to);
void SFocusEvent(xEvent* from, xEvent* to);
void SKeymapNotifyEvent(xEvent* from, xEvent* to);
void SExposeEvent(xEvent* from, xEvent* to);
void SGraphicsExposureEvent(xEvent* from, xEvent* to);
void SNoExposureEvent(xEvent* from, xEvent* to);
void SVisibilityEvent(xEvent* from, xEvent* to);
void SCreateNotifyEvent(xEvent* from, xEvent* to);
void SDestroyNotifyEvent(xEvent* from, xEvent* to);
void SUnmapNotifyEvent(xEvent* from, xEvent* to);
void SMapNotifyEvent(xEvent* from, xEvent* to);
void SMapRequestEvent(xEvent* from, xEvent* to);
void SReparentEvent(xEvent* from, xEvent* to);
void SConfigureNotifyEvent(xEvent* from, xEvent* to);
void SConfigureRequestEvent(xEvent* from, xEvent* to);
void SGravityEvent(xEvent* from, xEvent* to);
void SResizeRequestEvent(xEvent* from, xEvent* to);
void SCirculateEvent(xEvent* from, xEvent* to);
void SPropertyEvent(xEvent* from, xEvent* to);
void SSelectionClearEvent(xEvent* from, xEvent* to);
void SSelectionRequestEvent(xEvent* from, xEvent* to);
void SSelectionNotifyEvent(xEvent* from, xEvent* to);
void SColormapEvent(xEvent* from, xEvent* to);
void SClientMessageEvent(xEvent* from, xEvent* to);
void SMappingEvent(xEvent* from, xEvent* to);

// Replies.
void SGenericReply(Client* client, int size, void* reply);
void SListExtensionsReply(Client* client, int size, void* reply);
// These swap the reply in place, as far as size reaches, and write it.
void SQueryPointerReply(Client* client, int size, void* reply);
void SGetMotionEventsReply(Client* client, int size, void* reply);
void SGetInputFocusReply(Client* client, int size, void* reply);
void SQueryKeymapReply(Client* client, int size, void* reply);
void SGetFontPathReply(Client* client, int size, void* reply);
void SGetImageReply(Client* client, int size, void* reply);
void SQueryBestSizeReply(Client* client, int size, void* reply);
void SGetKeyboardMappingReply(Client* client, int size, void* reply);
void SGetKeyboardControlReply(Client* client, int size, void* reply);
void SGetPointerControlReply(Client* client, int size, void* reply);
void SGetScreenSaverReply(Client* client, int size, void* reply);
void SGetPointerMappingReply(Client* client, int size, void* reply);
void SGetModifierMappingReply(Client* client, int size, void* reply);

// In-place swapping of request and reply lists.
void SwapLongs(CARD32* list, unsigned long count);
void SwapShorts(CARD16* list, unsigned long count);

// Writers of the data that follows a reply (the client's replySwapProc).
// Swap32Write swaps in place and writes size rounded down to 4 bytes; the
// copying forms leave the source as it is.
void Swap32Write(Client* client, int size, void* data);
void CopySwap32Write(Client* client, int size, void* data);
void CopySwap16Write(Client* client, int size, void* data);
void SwapTimecoord(xTimecoord* coord);
void SwapTimeCoordWrite(Client* client, int size, void* data);
void SwapRGB(xrgb* rgb);
void SQColorsExtend(Client* client, int size, void* data);
