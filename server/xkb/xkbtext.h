// Text forms of keyboard values for keymap source and messages, and the
// keymap-file failure record.  Each text is its own string, so a writer
// may hold any number of them at once.
#pragma once

#include <string>

#include "xkb/xkbstr.h"

constexpr unsigned XkbXKBFile = 2;
constexpr unsigned XkbMessage = 3;

constexpr int XkbNumErrMessages = 27;
extern const char* const _XkbErrMessages[XkbNumErrMessages];
extern unsigned _XkbErrCode;
extern const char* _XkbErrLocation;
extern unsigned _XkbErrData;

struct Display;

std::string XkbAtomText(Display* dpy, Atom atom, unsigned format);
std::string XkbVModIndexText(Display* dpy, const XkbKeyboard* xkb, unsigned index, unsigned format);
std::string XkbVModMaskText(Display* dpy, const XkbKeyboard* xkb, unsigned modMask, unsigned mask,
                            unsigned format);
std::string XkbModIndexText(unsigned index, unsigned format);
std::string XkbModMaskText(unsigned mask, unsigned format);
std::string XkbConfigText(unsigned config, unsigned format);
std::string XkbKeysymText(KeySym sym, unsigned format);
// Reads at most the 4 bytes of the name.
std::string XkbKeyNameText(const char* name, unsigned format);
std::string XkbSIMatchText(unsigned type, unsigned format);
std::string XkbIMWhichStateMaskText(unsigned useWhich, unsigned format);
std::string XkbAccessXDetailText(unsigned state, unsigned format);
std::string XkbNKNDetailMaskText(unsigned detail, unsigned format);
std::string XkbControlsMaskText(unsigned ctrls, unsigned format);
std::string XkbStringText(const char* str, unsigned format);
std::string XkbGeomFPText(int val, unsigned format);
std::string XkbDoodadTypeText(unsigned type, unsigned format);
std::string XkbActionTypeText(unsigned type, unsigned format);
std::string XkbActionText(Display* dpy, const XkbKeyboard* xkb, const XkbAction* action,
                          unsigned format);
std::string XkbBehaviorText(const XkbKeyboard* xkb, const XkbBehavior* behavior, unsigned format);
std::string XkbIndentText(unsigned size);
