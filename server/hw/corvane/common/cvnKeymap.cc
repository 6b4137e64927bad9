// A US PC keyboard: the main block by scan code, then the keys the
// keyboard sends with an extended prefix, which the reader renumbers from
// 0x59 up.
#include "hw/corvane/common/cvnKeymap.h"

#include <cstring>

namespace {

// Keysyms the table uses besides Latin-1, which is its own code.
enum : KeySym {
    XK_BackSpace = 0xff08,
    XK_Tab = 0xff09,
    XK_Return = 0xff0d,
    XK_Pause = 0xff13,
    XK_Scroll_Lock = 0xff14,
    XK_Escape = 0xff1b,
    XK_Home = 0xff50,
    XK_Left = 0xff51,
    XK_Up = 0xff52,
    XK_Right = 0xff53,
    XK_Down = 0xff54,
    XK_Prior = 0xff55,
    XK_Next = 0xff56,
    XK_End = 0xff57,
    XK_Begin = 0xff58,
    XK_Print = 0xff61,
    XK_Insert = 0xff63,
    XK_Menu = 0xff67,
    XK_Break = 0xff6b,
    XK_Num_Lock = 0xff7f,
    XK_KP_Enter = 0xff8d,
    XK_KP_Home = 0xff95,
    XK_KP_Left = 0xff96,
    XK_KP_Up = 0xff97,
    XK_KP_Right = 0xff98,
    XK_KP_Down = 0xff99,
    XK_KP_Prior = 0xff9a,
    XK_KP_Next = 0xff9b,
    XK_KP_End = 0xff9c,
    XK_KP_Begin = 0xff9d,
    XK_KP_Insert = 0xff9e,
    XK_KP_Delete = 0xff9f,
    XK_KP_Multiply = 0xffaa,
    XK_KP_Add = 0xffab,
    XK_KP_Subtract = 0xffad,
    XK_KP_Decimal = 0xffae,
    XK_KP_Divide = 0xffaf,
    XK_KP_0 = 0xffb0,
    XK_F1 = 0xffbe,
    XK_Shift_L = 0xffe1,
    XK_Shift_R = 0xffe2,
    XK_Control_L = 0xffe3,
    XK_Control_R = 0xffe4,
    XK_Caps_Lock = 0xffe5,
    XK_Meta_L = 0xffe7,
    XK_Alt_L = 0xffe9,
    XK_Alt_R = 0xffea,
    XK_Sys_Req = 0xff15,
    XK_Delete = 0xffff,
};

constexpr KeySym F(int n) {
    return XK_F1 + static_cast<KeySym>(n - 1);
}
constexpr KeySym KP(int n) {
    return XK_KP_0 + static_cast<KeySym>(n);
}

// Modifier bits.
constexpr CARD8 ShiftMask = 1 << 0, LockMask = 1 << 1, ControlMask = 1 << 2, Mod1Mask = 1 << 3,
                Mod2Mask = 1 << 4;

} // namespace

// clang-format off
const KeySym map[NUM_KEYCODES * GLYPHS_PER_KEY] = {
    /* 00 */ NoSymbol,      NoSymbol,
    /* 01 */ XK_Escape,     NoSymbol,
    /* 02 */ '1', '!',  /* 03 */ '2', '@',  /* 04 */ '3', '#',  /* 05 */ '4', '$',
    /* 06 */ '5', '%',  /* 07 */ '6', '^',  /* 08 */ '7', '&',  /* 09 */ '8', '*',
    /* 0a */ '9', '(',  /* 0b */ '0', ')',  /* 0c */ '-', '_',  /* 0d */ '=', '+',
    /* 0e */ XK_BackSpace,  NoSymbol,
    /* 0f */ XK_Tab,        NoSymbol,
    /* 10 */ 'q', 'Q',  /* 11 */ 'w', 'W',  /* 12 */ 'e', 'E',  /* 13 */ 'r', 'R',
    /* 14 */ 't', 'T',  /* 15 */ 'y', 'Y',  /* 16 */ 'u', 'U',  /* 17 */ 'i', 'I',
    /* 18 */ 'o', 'O',  /* 19 */ 'p', 'P',  /* 1a */ '[', '{',  /* 1b */ ']', '}',
    /* 1c */ XK_Return,     NoSymbol,
    /* 1d */ XK_Control_L,  NoSymbol,
    /* 1e */ 'a', 'A',  /* 1f */ 's', 'S',  /* 20 */ 'd', 'D',  /* 21 */ 'f', 'F',
    /* 22 */ 'g', 'G',  /* 23 */ 'h', 'H',  /* 24 */ 'j', 'J',  /* 25 */ 'k', 'K',
    /* 26 */ 'l', 'L',  /* 27 */ ';', ':',  /* 28 */ '\'', '"', /* 29 */ '`', '~',
    /* 2a */ XK_Shift_L,    NoSymbol,
    /* 2b */ '\\', '|',
    /* 2c */ 'z', 'Z',  /* 2d */ 'x', 'X',  /* 2e */ 'c', 'C',  /* 2f */ 'v', 'V',
    /* 30 */ 'b', 'B',  /* 31 */ 'n', 'N',  /* 32 */ 'm', 'M',  /* 33 */ ',', '<',
    /* 34 */ '.', '>',  /* 35 */ '/', '?',
    /* 36 */ XK_Shift_R,    NoSymbol,
    /* 37 */ XK_KP_Multiply, NoSymbol,
    /* 38 */ XK_Alt_L,      XK_Meta_L,
    /* 39 */ ' ',           NoSymbol,
    /* 3a */ XK_Caps_Lock,  NoSymbol,
    /* 3b */ F(1), NoSymbol,  /* 3c */ F(2), NoSymbol,  /* 3d */ F(3), NoSymbol,
    /* 3e */ F(4), NoSymbol,  /* 3f */ F(5), NoSymbol,  /* 40 */ F(6), NoSymbol,
    /* 41 */ F(7), NoSymbol,  /* 42 */ F(8), NoSymbol,  /* 43 */ F(9), NoSymbol,
    /* 44 */ F(10), NoSymbol,
    /* 45 */ XK_Num_Lock,   NoSymbol,
    /* 46 */ XK_Scroll_Lock, NoSymbol,
    /* 47 */ XK_KP_Home,    KP(7),
    /* 48 */ XK_KP_Up,      KP(8),
    /* 49 */ XK_KP_Prior,   KP(9),
    /* 4a */ XK_KP_Subtract, NoSymbol,
    /* 4b */ XK_KP_Left,    KP(4),
    /* 4c */ XK_KP_Begin,   KP(5),
    /* 4d */ XK_KP_Right,   KP(6),
    /* 4e */ XK_KP_Add,     NoSymbol,
    /* 4f */ XK_KP_End,     KP(1),
    /* 50 */ XK_KP_Down,    KP(2),
    /* 51 */ XK_KP_Next,    KP(3),
    /* 52 */ XK_KP_Insert,  KP(0),
    /* 53 */ XK_KP_Delete,  XK_KP_Decimal,
    /* 54 */ XK_Sys_Req,    NoSymbol,
    /* 55 */ NoSymbol,      NoSymbol,
    /* 56 */ '<', '>',
    /* 57 */ F(11), NoSymbol, /* 58 */ F(12), NoSymbol,
    // Keys sent with the extended prefix.
    /* 59 */ XK_Home,       NoSymbol,
    /* 5a */ XK_Up,         NoSymbol,
    /* 5b */ XK_Prior,      NoSymbol,
    /* 5c */ XK_Left,       NoSymbol,
    /* 5d */ XK_Begin,      NoSymbol,
    /* 5e */ XK_Right,      NoSymbol,
    /* 5f */ XK_End,        NoSymbol,
    /* 60 */ XK_Down,       NoSymbol,
    /* 61 */ XK_Next,       NoSymbol,
    /* 62 */ XK_Insert,     NoSymbol,
    /* 63 */ XK_Delete,     NoSymbol,
    /* 64 */ XK_KP_Enter,   NoSymbol,
    /* 65 */ XK_Control_R,  NoSymbol,
    /* 66 */ XK_Pause,      NoSymbol,
    /* 67 */ XK_Print,      NoSymbol,
    /* 68 */ XK_KP_Divide,  NoSymbol,
    /* 69 */ XK_Alt_R,      NoSymbol,
    /* 6a */ XK_Break,      XK_Menu,
};
// clang-format on

KeySyms cvnDefaultKeySyms() {
    return KeySyms{const_cast<KeySym*>(map), MIN_KEYCODE, MAX_KEYCODE, GLYPHS_PER_KEY};
}

void cvnDefaultModifierMap(CARD8 modMap[256]) {
    std::memset(modMap, 0, 256);
    for (int scan = 0; scan < NUM_KEYCODES; scan++) {
        CARD8 bits = 0;
        switch (map[scan * GLYPHS_PER_KEY]) {
        case XK_Shift_L:
        case XK_Shift_R:
            bits = ShiftMask;
            break;
        case XK_Caps_Lock:
            bits = LockMask;
            break;
        case XK_Control_L:
        case XK_Control_R:
            bits = ControlMask;
            break;
        case XK_Alt_L:
        case XK_Alt_R:
            bits = Mod1Mask;
            break;
        case XK_Num_Lock:
            bits = Mod2Mask;
            break;
        default:
            break;
        }
        modMap[scan + MIN_KEYCODE] = bits;
    }
}
