// The default keymap: rows of two keysyms (plain, shifted) indexed by the
// server's scan code; key code = scan code + MIN_KEYCODE.
#pragma once

#include "core/input/inputstr.h"

constexpr KeyCode MIN_KEYCODE = 8;
constexpr int GLYPHS_PER_KEY = 2;
constexpr int NUM_KEYCODES = 0x6b; // scan codes 0 to 0x6a
constexpr KeyCode MAX_KEYCODE = MIN_KEYCODE + NUM_KEYCODES - 1;

extern const KeySym map[NUM_KEYCODES * GLYPHS_PER_KEY];

// The keysym map and the modifier bits by key code (256 entries).
KeySyms cvnDefaultKeySyms();
void cvnDefaultModifierMap(CARD8 modMap[256]);
