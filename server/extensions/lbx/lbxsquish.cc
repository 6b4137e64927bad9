// What of each core event and reply means something.
#include "extensions/lbx/lbxsquish.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "base/protocol.h"

namespace {

// One event's entry. The zeroed bytes count within length: Expose {20, 2} keeps event bytes 0 to
// 19 and clears 18 and 19 of them.
struct Squish {
    CARD8 length; // after squishing
    CARD8 zeroed; // trailing bytes of the result that carry nothing
};

constexpr std::array<Squish, LASTEvent> MakeSquishTable() {
    // Every type starts at full length with nothing cleared, so types without an entry below,
    // MotionNotify among them, pass unchanged.
    std::array<Squish, LASTEvent> t{};
    for (auto& s : t)
        s = {32, 0};
    auto set = [&t](std::initializer_list<int> types, CARD8 length, CARD8 zeroed) {
        for (int type : types)
            t[static_cast<size_t>(type)] = {length, zeroed};
    };
    set({KeyPress, KeyRelease, ButtonPress, ButtonRelease}, 32, 1);
    set({EnterNotify, LeaveNotify, KeymapNotify}, 32, 0);
    set({FocusIn, FocusOut}, 12, 3);
    set({Expose}, 20, 2);
    set({GraphicsExpose}, 24, 3);
    set({NoExpose}, 12, 1);
    set({VisibilityNotify}, 12, 3);
    set({CreateNotify}, 24, 1);
    set({DestroyNotify}, 12, 0);
    set({UnmapNotify, MapNotify}, 16, 3);
    set({MapRequest}, 12, 0);
    set({ReparentNotify}, 24, 3);
    set({ConfigureNotify}, 28, 1);
    set({ConfigureRequest}, 28, 0);
    set({GravityNotify}, 16, 0);
    set({ResizeRequest}, 12, 0);
    set({CirculateNotify, CirculateRequest, PropertyNotify}, 20, 3);
    set({SelectionClear}, 16, 0);
    set({SelectionRequest}, 28, 0);
    set({SelectionNotify}, 24, 0);
    set({ColormapNotify}, 16, 2);
    set({ClientMessage}, 32, 0);
    set({MappingNotify}, 8, 1);
    return t;
}
// Built at compile time, so an event type beyond the array fails the build instead of writing past
// the table.
constexpr auto squishTable = MakeSquishTable();

// Per core request, one bit per byte of its reply to zero.
constexpr std::array<std::uint64_t, 128> MakePadTable() {
    std::array<std::uint64_t, 128> t{};
    struct Range {
        int from, to;
    };
    // The mask is assigned, not ORed in, so all ranges of an op have to stand in one call. Both
    // ends of a range count: {{1, 1}, {10, 31}} sets bit 1 and bits 10 to 31. No end may exceed
    // 63.
    auto set = [&t](std::initializer_list<int> ops, std::initializer_list<Range> ranges) {
        std::uint64_t mask = 0;
        for (Range r : ranges)
            for (int b = r.from; b <= r.to; b++)
                mask |= std::uint64_t{1} << b;
        for (int op : ops)
            t[static_cast<size_t>(op)] = mask;
    };
    set({X_GetWindowAttributes}, {{42, 43}});
    set({X_GetGeometry}, {{22, 31}});
    set({X_QueryTree}, {{1, 1}, {18, 31}});
    set({X_InternAtom, X_GetSelectionOwner, X_GetMotionEvents, X_AllocColorCells, X_QueryBestSize,
         X_QueryExtension},
        {{1, 1}, {12, 31}});
    set({X_GetAtomName, X_ListProperties, X_ListFonts, X_GetFontPath, X_ListInstalledColormaps,
         X_QueryColors},
        {{1, 1}, {10, 31}});
    set({X_GetProperty}, {{20, 31}});
    set({X_GrabPointer, X_GrabKeyboard, X_ListExtensions, X_GetKeyboardMapping, X_SetPointerMapping,
         X_GetPointerMapping, X_SetModifierMapping, X_GetModifierMapping},
        {{8, 31}});
    set({X_QueryPointer}, {{26, 31}});
    set({X_TranslateCoords}, {{16, 31}});
    set({X_GetInputFocus, X_GetImage}, {{12, 31}});
    set({X_QueryKeymap, X_QueryFont}, {{1, 1}});
    set({X_QueryTextExtents}, {{28, 31}});
    set({X_AllocColor}, {{1, 1}, {14, 15}, {20, 31}});
    set({X_AllocNamedColor}, {{1, 1}, {24, 31}});
    set({X_AllocColorPlanes}, {{1, 1}, {10, 11}, {24, 31}});
    set({X_LookupColor}, {{1, 1}, {20, 31}});
    set({X_GetKeyboardControl}, {{18, 19}});
    set({X_GetPointerControl, X_GetScreenSaver}, {{1, 1}, {14, 31}});
    set({X_ListHosts}, {{10, 31}});
    return t;
}
constexpr auto padTable = MakePadTable();

} // namespace

int LbxSquishEvent(char* event) {
    auto type = static_cast<CARD8>(event[0]);
    // An event sent by a client has bit 0x80 set in its type byte, lands beyond the table and
    // stays whole.
    if (type >= LASTEvent) return 0;
    const Squish& s = squishTable[type];
    int drop = 32 - s.length;
    // The kept bytes move to the back, so the result starts at event + drop. For Expose drop is
    // 12: bytes 0 to 19 move to 12 to 31, overlapping, hence memmove; then bytes 30 and 31 are
    // cleared.
    if (drop > 0) std::memmove(event + drop, event, static_cast<size_t>(s.length));
    std::memset(event + 32 - s.zeroed, 0, s.zeroed);
    return drop;
}

void ZeroReplyPadBytes(char* reply, int length, int majorOp) {
    if (majorOp < 0 || majorOp >= static_cast<int>(padTable.size())) return;
    std::uint64_t mask = padTable[static_cast<size_t>(majorOp)];
    // Bit b stands for reply byte b. Shifting the mask ends the loop after the last byte to clear,
    // at once for opcodes without an entry; length keeps the writes inside a shorter buffer.
    for (int b = 0; mask && b < length && b < 64; b++, mask >>= 1)
        if (mask & 1) reply[b] = 0;
}
