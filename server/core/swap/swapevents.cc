// Swapped copies of the core events.  Each event kind is a layout of the
// byte, 16-bit and 32-bit fields it carries; bytes no field covers go out
// as zero, and the type byte keeps the sent flag.
#include <array>
#include <cstring>

#include "core/input/xevent.h"
#include "core/swap/swap.h"

namespace {

// Byte offsets of the fields besides the type and the sequence number
// (always copied and swapped); 0 ends a list.
struct EventLayout {
    std::array<CARD8, 4> bytes{};
    std::array<CARD8, 8> shorts{};
    std::array<CARD8, 6> longs{};
};

constexpr bool Fits(const EventLayout& l) {
    for (CARD8 at : l.bytes)
        if (at >= 32) return false;
    for (CARD8 at : l.shorts)
        if (at && (at < 4 || at % 2 || at > 30)) return false;
    for (CARD8 at : l.longs)
        if (at && (at < 4 || at % 4 || at > 28)) return false;
    return true;
}

using Event = std::array<CARD8, 32>;

void Put16(Event& out, const Event& in, int at) {
    out[at] = in[at + 1];
    out[at + 1] = in[at];
}

void Put32(Event& out, const Event& in, int at) {
    for (int i = 0; i < 4; i++)
        out[at + i] = in[at + 3 - i];
}

Event Load(const xEvent* from) {
    Event in;
    std::memcpy(in.data(), from, in.size());
    return in;
}

// The source is read whole before the destination is written, so both may
// be the same event.
void Store(xEvent* to, const Event& out) {
    std::memcpy(to, out.data(), out.size());
}

void SwapEvent(const xEvent* from, xEvent* to, const EventLayout& layout) {
    const Event in = Load(from);
    Event out{};
    out[0] = in[0];
    Put16(out, in, 2);
    for (CARD8 at : layout.bytes)
        if (at) out[at] = in[at];
    for (CARD8 at : layout.shorts)
        if (at) Put16(out, in, at);
    for (CARD8 at : layout.longs)
        if (at) Put32(out, in, at);
    Store(to, out);
}

constexpr EventLayout keyButtonPtr{
    .bytes = {1, 30}, .shorts = {20, 22, 24, 26, 28}, .longs = {4, 8, 12, 16}};
constexpr EventLayout enterLeave{
    .bytes = {1, 30, 31}, .shorts = {20, 22, 24, 26, 28}, .longs = {4, 8, 12, 16}};
constexpr EventLayout focus{.bytes = {1, 8}, .longs = {4}};
constexpr EventLayout expose{.shorts = {8, 10, 12, 14, 16}, .longs = {4}};
constexpr EventLayout graphicsExposure{
    .bytes = {20}, .shorts = {8, 10, 12, 14, 16, 18}, .longs = {4}};
constexpr EventLayout noExposure{.bytes = {10}, .shorts = {8}, .longs = {4}};
constexpr EventLayout visibility{.bytes = {8}, .longs = {4}};
constexpr EventLayout createNotify{.bytes = {22}, .shorts = {12, 14, 16, 18, 20}, .longs = {4, 8}};
constexpr EventLayout destroyNotify{.longs = {4, 8}};
constexpr EventLayout unmapNotify{.bytes = {12}, .longs = {4, 8}};
constexpr EventLayout mapNotify{.bytes = {12}, .longs = {4, 8}};
constexpr EventLayout mapRequest{.longs = {4, 8}};
constexpr EventLayout reparent{.bytes = {20}, .shorts = {16, 18}, .longs = {4, 8, 12}};
constexpr EventLayout configureNotify{
    .bytes = {26}, .shorts = {16, 18, 20, 22, 24}, .longs = {4, 8, 12}};
constexpr EventLayout configureRequest{
    .bytes = {1}, .shorts = {16, 18, 20, 22, 24, 26}, .longs = {4, 8, 12}};
constexpr EventLayout gravity{.shorts = {12, 14}, .longs = {4, 8}};
constexpr EventLayout resizeRequest{.shorts = {8, 10}, .longs = {4}};
constexpr EventLayout circulate{.bytes = {1, 16}, .longs = {4, 8, 12}};
constexpr EventLayout property{.bytes = {16}, .longs = {4, 8, 12}};
constexpr EventLayout selectionClear{.longs = {4, 8, 12}};
constexpr EventLayout selectionRequest{.longs = {4, 8, 12, 16, 20, 24}};
constexpr EventLayout selectionNotify{.longs = {4, 8, 12, 16, 20}};
constexpr EventLayout colormap{.bytes = {12, 13}, .longs = {4, 8}};
constexpr EventLayout mapping{.bytes = {4, 5, 6}};

static_assert(Fits(keyButtonPtr) && Fits(enterLeave) && Fits(focus) && Fits(expose) &&
              Fits(graphicsExposure) && Fits(noExposure) && Fits(visibility) &&
              Fits(createNotify) && Fits(destroyNotify) && Fits(unmapNotify) && Fits(mapNotify) &&
              Fits(mapRequest) && Fits(reparent) && Fits(configureNotify) &&
              Fits(configureRequest) && Fits(gravity) && Fits(resizeRequest) && Fits(circulate) &&
              Fits(property) && Fits(selectionClear) && Fits(selectionRequest) &&
              Fits(selectionNotify) && Fits(colormap) && Fits(mapping));

} // namespace

void SKeyButtonPtrEvent(xEvent* from, xEvent* to) {
    SwapEvent(from, to, keyButtonPtr);
}
void SEnterLeaveEvent(xEvent* from, xEvent* to) {
    SwapEvent(from, to, enterLeave);
}
void SFocusEvent(xEvent* from, xEvent* to) {
    SwapEvent(from, to, focus);
}

// No sequence number: the key vector fills the event.
void SKeymapNotifyEvent(xEvent* from, xEvent* to) {
    Store(to, Load(from));
}

void SExposeEvent(xEvent* from, xEvent* to) {
    SwapEvent(from, to, expose);
}
void SGraphicsExposureEvent(xEvent* from, xEvent* to) {
    SwapEvent(from, to, graphicsExposure);
}
void SNoExposureEvent(xEvent* from, xEvent* to) {
    SwapEvent(from, to, noExposure);
}
void SVisibilityEvent(xEvent* from, xEvent* to) {
    SwapEvent(from, to, visibility);
}
void SCreateNotifyEvent(xEvent* from, xEvent* to) {
    SwapEvent(from, to, createNotify);
}
void SDestroyNotifyEvent(xEvent* from, xEvent* to) {
    SwapEvent(from, to, destroyNotify);
}
void SUnmapNotifyEvent(xEvent* from, xEvent* to) {
    SwapEvent(from, to, unmapNotify);
}
void SMapNotifyEvent(xEvent* from, xEvent* to) {
    SwapEvent(from, to, mapNotify);
}
void SMapRequestEvent(xEvent* from, xEvent* to) {
    SwapEvent(from, to, mapRequest);
}
void SReparentEvent(xEvent* from, xEvent* to) {
    SwapEvent(from, to, reparent);
}
void SConfigureNotifyEvent(xEvent* from, xEvent* to) {
    SwapEvent(from, to, configureNotify);
}
void SConfigureRequestEvent(xEvent* from, xEvent* to) {
    SwapEvent(from, to, configureRequest);
}
void SGravityEvent(xEvent* from, xEvent* to) {
    SwapEvent(from, to, gravity);
}
void SResizeRequestEvent(xEvent* from, xEvent* to) {
    SwapEvent(from, to, resizeRequest);
}
void SCirculateEvent(xEvent* from, xEvent* to) {
    SwapEvent(from, to, circulate);
}
void SPropertyEvent(xEvent* from, xEvent* to) {
    SwapEvent(from, to, property);
}
void SSelectionClearEvent(xEvent* from, xEvent* to) {
    SwapEvent(from, to, selectionClear);
}
void SSelectionRequestEvent(xEvent* from, xEvent* to) {
    SwapEvent(from, to, selectionRequest);
}
void SSelectionNotifyEvent(xEvent* from, xEvent* to) {
    SwapEvent(from, to, selectionNotify);
}
void SColormapEvent(xEvent* from, xEvent* to) {
    SwapEvent(from, to, colormap);
}

// The data's unit is the format; an unknown format sends no data.
void SClientMessageEvent(xEvent* from, xEvent* to) {
    const Event in = Load(from);
    Event out{};
    out[0] = in[0];
    out[1] = in[1];
    Put16(out, in, 2);
    Put32(out, in, 4);
    Put32(out, in, 8);
    switch (in[1]) {
    case 8:
        std::memcpy(&out[12], &in[12], 20);
        break;
    case 16:
        for (int at = 12; at < 32; at += 2)
            Put16(out, in, at);
        break;
    case 32:
        for (int at = 12; at < 32; at += 4)
            Put32(out, in, at);
        break;
    default:
        break;
    }
    Store(to, out);
}

void SMappingEvent(xEvent* from, xEvent* to) {
    SwapEvent(from, to, mapping);
}
