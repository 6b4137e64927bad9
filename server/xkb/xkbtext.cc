// Text forms of keyboard values.
#include "xkb/xkbtext.h"

#include <cstdio>
#include <cstring>

#include "core/property/atom.h"
#include "xkb/xkbgeom.h"

// Turns keyboard values (modifier masks, key names, behaviors, whole actions) into strings, next
// to the error message table and the globals that record a failure. XkbActionText is the largest
// path: it picks a Copy helper by action type, and the helper feeds pieces to an ActionBuf that
// limits the length. The helpers build on the smaller public texts, and those that carry names of
// arbitrary bytes end in XkbStringText for escaping. Results are returned by value and the text
// functions share no mutable state. Many take a format only for a uniform signature; where it
// counts, XkbXKBFile adds a symbol prefix.
const char* const _XkbErrMessages[XkbNumErrMessages] = {
    "success",
    "key names not defined",
    "key types not defined",
    "required key types not present",
    "symbols not defined",
    "virtual modifier bindings not defined",
    "indicators not defined",
    "compatibility map not defined",
    "symbol interpretations not defined",
    "geometry not defined",
    "illegal doodad type",
    "illegal TOC type",
    "illegal contents",
    "empty file",
    "file not found",
    "cannot open",
    "bad value",
    "bad match",
    "illegal name for type",
    "illegal width for type",
    "bad file type",
    "bad file version",
    "error in Xkm file",
    "allocation failed",
    "bad length",
    "X request failed",
    "not implemented",
};
unsigned _XkbErrCode;
// A bare pointer: the text it refers to is not owned here and must outlive the record.
const char* _XkbErrLocation;
unsigned _XkbErrData;

namespace {

// Position is the modifier's bit number, so the order serves both XkbModIndexText and the masks.
constexpr const char* modNames[] = {"Shift", "Lock", "Control", "Mod1",
                                    "Mod2",  "Mod3", "Mod4",    "Mod5"};
constexpr const char* siMatchText[] = {"NoneOf", "AnyOfOrNone", "AnyOf", "AllOf", "Exactly"};
constexpr const char* imWhichNames[] = {"base", "latched", "locked", "effective", "compat"};
constexpr const char* nknNames[] = {"keycodes", "geometry", "deviceID"};
// Bit order of the controls mask. actionCtrlNames keeps the same order with a capital first
// letter, so a change to one list belongs in the other.
constexpr const char* ctrlNames[] = {
    "repeatKeys",     "slowKeys",    "bounceKeys",     "stickyKeys",      "mouseKeys",
    "mouseKeysAccel", "accessXKeys", "accessXTimeout", "accessXFeedback", "audibleBell",
    "overlay1",       "overlay2",    "ignoreGroupLock"};
constexpr const char* actionCtrlNames[] = {
    "RepeatKeys",     "SlowKeys",    "BounceKeys",     "StickyKeys",      "MouseKeys",
    "MouseKeysAccel", "AccessXKeys", "AccessXTimeout", "AccessXFeedback", "AudibleBell",
    "Overlay1",       "Overlay2",    "IgnoreGroupLock"};
// Indexed directly by action type in XkbActionTypeText, whose bound is XkbSA_LockDeviceBtn, so the
// last name must stay at that value.
constexpr const char* actionTypeNames[] = {
    "NoAction",     "SetMods",       "LatchMods",   "LockMods",     "SetGroup",
    "LatchGroup",   "LockGroup",     "MovePtr",     "PtrBtn",       "LockPtrBtn",
    "SetPtrDflt",   "ISOLock",       "Terminate",   "SwitchScreen", "SetControls",
    "LockControls", "ActionMessage", "RedirectKey", "DeviceBtn",    "LockDeviceBtn"};

// The format is not always a literal, so callers must match argument types to each format they may
// choose.
template <typename... Args> std::string Fmt(const char* fmt, Args... args) {
    char buf[64];
    // Output beyond 63 characters is cut. Use this for numbers and short fixed words; text of open
    // length is appended as a string instead.
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// Names of the set bits of mask, in bit order, joined by "+".
std::string JoinBits(unsigned mask, const char* const* names, int count, const char* prefix = "") {
    // Bits at or above count are ignored, and the result is empty if no lower bit is set. With
    // modNames, mask 0x05 gives "Shift+Control"; a prefix is repeated before each name.
    std::string out;
    for (int i = 0; i < count; i++) {
        if (mask & (1u << i)) {
            if (!out.empty()) out += '+';
            out += prefix;
            out += names[i];
        }
    }
    return out;
}

// The action's text is bounded as the fixed area of the keymap file code
// was: a piece that does not fit ends it, closing parenthesis included.
class ActionBuf {
  public:
    explicit ActionBuf(std::string start) : text_(std::move(start)) {
        // The opening text counts against the budget: "SetMods(" takes 8 and leaves 250.
        budget_ = 258 - static_cast<int>(text_.size());
    }
    void Add(const std::string& piece) {
        // Once a piece has been refused, later ones are refused too, even short ones, so the
        // result is an unbroken beginning of the full text.
        if (full_) return;
        int len = static_cast<int>(piece.size());
        // Three characters stay in reserve and the test is strict. With 250 left, a piece of 246
        // is taken and one of 247 is refused, which holds the whole text to 254 characters.
        if (len >= budget_ - 3) {
            full_ = true;
            return;
        }
        text_ += piece;
        budget_ -= len;
    }
    // Moves the text out, so it must be the last call on the buffer.
    std::string Take() { return std::move(text_); }

  private:
    std::string text_;
    int budget_;
    bool full_ = false;
};

void CopyModActionArgs(Display* dpy, const XkbKeyboard* xkb, const XkbAction& a, ActionBuf& buf) {
    const XkbModAction& m = a.mods;
    // Here vmods1 is the high byte: vmods1 0x01 with vmods2 0x02 gives 0x0102, virtual modifiers 1
    // and 8.
    unsigned vmods = (static_cast<unsigned>(m.vmods1) << 8) | m.vmods2;
    buf.Add("modifiers=");
    // The flag takes precedence: when it is set, the masks stored in the action are not shown.
    if (m.flags & XkbSA_UseModMapMods)
        buf.Add("modMapMods");
    else if (m.realMods || vmods)
        buf.Add(XkbVModMaskText(dpy, xkb, m.realMods, vmods, XkbXKBFile));
    else
        buf.Add("none");
    // The two latch and clear flags are written for the set and latch types only.
    if (m.type == XkbSA_LockMods) return;
    if (m.flags & 0x01) buf.Add(",clearLocks");
    if (m.flags & 0x02) buf.Add(",latchToLock");
}

// Flag 0x04 marks an absolute group, stored from zero and written from one: 1 becomes "2".
// Otherwise the value is a relative step whose sign must show, so 1 becomes "+1" and -1 stays
// "-1".
std::string GroupArg(CARD8 flags, int group) {
    if (flags & 0x04) return Fmt("%d", group + 1);
    return Fmt(group < 0 ? "%d" : "+%d", group);
}

void CopyGroupActionArgs(const XkbAction& a, ActionBuf& buf) {
    const XkbGroupAction& g = a.group;
    buf.Add("group=");
    buf.Add(GroupArg(g.flags, g.group));
    if (g.type == XkbSA_LockGroup) return;
    if (g.flags & 0x01) buf.Add(",clearLocks");
    if (g.flags & 0x02) buf.Add(",latchToLock");
}

void CopyMovePtrArgs(const XkbAction& a, ActionBuf& buf) {
    const XkbPtrAction& p = a.ptr;
    // The cast to 16 bits restores the sign after the bytes are joined: 0xFF and 0xF6 make 0xFFF6,
    // which is -10.
    int x = static_cast<INT16>((p.xHigh << 8) | p.xLow);
    int y = static_cast<INT16>((p.yHigh << 8) | p.yLow);
    // The plus sign is what tells a relative move from an absolute one, so it is added when the
    // axis has no absolute flag; a negative number brings its own sign. Each axis has its own
    // flag, 0x02 for x and 0x04 for y.
    buf.Add(Fmt((p.flags & 0x02) || x < 0 ? "x=%d" : "x=+%d", x));
    buf.Add(Fmt((p.flags & 0x04) || y < 0 ? ",y=%d" : ",y=+%d", y));
    if (p.flags & 0x01) buf.Add(",!accel");
}

// The two low bits exclude rather than select: 0 means both lock and unlock, 3 means neither. The
// mask keeps the index within the four entries.
void AddAffect(CARD8 flags, ActionBuf& buf) {
    static constexpr const char* affect[] = {",affect=both", ",affect=unlock", ",affect=lock",
                                             ",affect=neither"};
    buf.Add(affect[flags & 0x03]);
}

void CopyPtrBtnArgs(const XkbAction& a, ActionBuf& buf) {
    const XkbPtrBtnAction& b = a.btn;
    buf.Add("button=");
    buf.Add(b.button >= 1 && b.button <= 5 ? Fmt("%d", b.button) : std::string("default"));
    // A zero count is left out of the text.
    if (b.count) buf.Add(Fmt(",count=%d", b.count));
    if (b.type == XkbSA_LockPtrBtn) AddAffect(b.flags, buf);
}

void CopySetPtrDfltArgs(const XkbAction& a, ActionBuf& buf) {
    const XkbPtrDfltAction& d = a.dflt;
    // For other affect values the action is written with empty parentheses.
    if (d.affect != 1) return;
    buf.Add("affect=button,button=");
    buf.Add(Fmt((d.flags & 0x04) || d.value < 0 ? "%d" : "+%d", d.value));
}

void CopyISOLockArgs(Display* dpy, const XkbKeyboard* xkb, const XkbAction& a, ActionBuf& buf) {
    const XkbISOAction& iso = a.iso;
    unsigned vmods = (static_cast<unsigned>(iso.vmods1) << 8) | iso.vmods2;
    // This bit decides whether the action locks a group or modifiers; only the chosen half is
    // written.
    if (iso.flags & 0x80) {
        buf.Add("group=");
        buf.Add(GroupArg(iso.flags, iso.group));
    } else {
        buf.Add("modifiers=");
        if (iso.flags & XkbSA_UseModMapMods) {
            buf.Add("modMapMods");
        } else if (iso.realMods || vmods) {
            // Real and virtual modifiers are added as separate pieces, so a long virtual list that
            // does not fit still leaves the real ones in the text.
            if (iso.realMods) {
                buf.Add(XkbModMaskText(iso.realMods, XkbXKBFile));
                if (vmods) buf.Add("+");
            }
            if (vmods) buf.Add(XkbVModMaskText(dpy, xkb, 0, vmods, XkbXKBFile));
        } else {
            buf.Add("none");
        }
    }
    buf.Add(",affect=");
    if ((iso.affect & 0x78) == 0) {
        buf.Add("all");
        return;
    }
    bool any = false;
    // A set bit excludes its part, so names are written for the clear bits: affect 0x60 gives
    // "pointer+controls".
    auto part = [&](CARD8 bit, const char* name) {
        if (iso.affect & bit) return;
        if (any) buf.Add("+");
        buf.Add(name);
        any = true;
    };
    part(0x40, "mods");
    part(0x20, "groups");
    part(0x10, "pointer");
    part(0x08, "controls");
}

void CopySwitchScreenArgs(const XkbAction& a, ActionBuf& buf) {
    const XkbSwitchScreenAction& s = a.screen;
    buf.Add(Fmt((s.flags & 0x04) || s.screen < 0 ? "screen=%d" : "screen=+%d", s.screen));
    buf.Add(s.flags & 0x01 ? ",!same" : ",same");
}

void CopySetLockControlsArgs(const XkbAction& a, ActionBuf& buf) {
    const XkbCtrlsAction& c = a.ctrls;
    // Each byte is widened before its shift, since a plain int could overflow when ctrls3 moves to
    // the top byte.
    CARD32 mask = (static_cast<CARD32>(c.ctrls3) << 24) | (static_cast<CARD32>(c.ctrls2) << 16) |
                  (static_cast<CARD32>(c.ctrls1) << 8) | c.ctrls0;
    buf.Add("controls=");
    if (mask == 0) {
        buf.Add("none");
        return;
    }
    // Only the low thirteen bits have names, so higher ones do not prevent "all".
    if ((mask & 0x1fff) == 0x1fff) {
        buf.Add("all");
        return;
    }
    bool any = false;
    for (int i = 0; i < 13; i++) {
        if (mask & (1u << i)) {
            if (any) buf.Add("+");
            buf.Add(actionCtrlNames[i]);
            any = true;
        }
    }
}

void CopyActionMessageArgs(const XkbAction& a, ActionBuf& buf) {
    const XkbMessageAction& m = a.msg;
    static constexpr const char* report[] = {"report=none", "report=KeyPress", "report=KeyRelease",
                                             "report=all"};
    // Two low bits choose the report: 1 is the press, 2 the release, 3 both.
    buf.Add(report[m.flags & 0x03]);
    for (int i = 0; i < 6; i++)
        buf.Add(Fmt(",data[%d]=0x%02x", i, m.message[i]));
}

void CopyRedirectKeyArgs(Display* dpy, const XkbKeyboard* xkb, const XkbAction& a, ActionBuf& buf) {
    const XkbRedirectKeyAction& r = a.redirect;
    // Here the member numbered 0 is the low byte and 1 the high one, unlike the vmods1 and vmods2
    // pair of the modifier actions.
    unsigned vmask = r.vmods_mask0 | (static_cast<unsigned>(r.vmods_mask1) << 8);
    unsigned vmods = r.vmods0 | (static_cast<unsigned>(r.vmods1) << 8);
    // The tests run from the outer pointer inward and check the range before the name is read. A
    // key with no name, or no keyboard at all, falls back to the number.
    if (xkb && xkb->names && xkb->names->keys && XkbKeycodeInRange(xkb, r.newKey) &&
        xkb->names->keys[r.newKey].name[0])
        buf.Add("key=" + XkbKeyNameText(xkb->names->keys[r.newKey].name, XkbXKBFile));
    else
        buf.Add(Fmt("key=%d", r.newKey));
    if (r.mods_mask == 0 && vmask == 0) return;
    // Full masks replace the whole modifier state, so one list says it all, and it reads "none"
    // when the new state is empty.
    if (r.mods_mask == 0xff && vmask == 0xffff) {
        buf.Add(",mods=");
        buf.Add(XkbVModMaskText(dpy, xkb, r.mods, vmods, XkbXKBFile));
        return;
    }
    // The mask says which modifiers change and the value says how: set bits are turned on, clear
    // ones off. A mods_mask of 0x05 with mods 0x01 gives ",mods= Shift,clearMods= Control".
    unsigned setReal = r.mods_mask & r.mods, setVirt = vmask & vmods;
    unsigned clearReal = r.mods_mask & ~r.mods, clearVirt = vmask & ~vmods;
    if (setReal || setVirt) {
        buf.Add(",mods= ");
        buf.Add(XkbVModMaskText(dpy, xkb, setReal, setVirt, XkbXKBFile));
    }
    if (clearReal || clearVirt) {
        buf.Add(",clearMods= ");
        buf.Add(XkbVModMaskText(dpy, xkb, clearReal, clearVirt, XkbXKBFile));
    }
}

void CopyDeviceBtnArgs(const XkbAction& a, ActionBuf& buf) {
    const XkbDeviceBtnAction& d = a.devbtn;
    buf.Add(Fmt("device= %d", d.device));
    buf.Add(Fmt(",button=%d", d.button));
    if (d.count) buf.Add(Fmt(",count=%d", d.count));
    if (d.type == XkbSA_LockDeviceBtn) AddAffect(d.flags, buf);
}

// Fallback for types without a helper: the raw type and seven data bytes are kept in hex, so no
// content is lost.
void CopyOtherArgs(const XkbAction& a, ActionBuf& buf) {
    buf.Add(Fmt("type=0x%02x", a.any.type));
    for (int i = 0; i < 7; i++)
        buf.Add(Fmt(",data[%d]=0x%02x", i, a.any.data[i]));
}

} // namespace

std::string XkbAtomText(Display*, Atom atom, unsigned format) {
    const char* name = atom != None ? NameForAtom(atom) : nullptr;
    if (!name) return {};
    // The limit applies before escaping, so no escape is split here, though the escaped text may
    // be longer than 510.
    std::string cut(name, strnlen(name, 510));
    return XkbStringText(cut.c_str(), format);
}

std::string XkbVModIndexText(Display* dpy, const XkbKeyboard* xkb, unsigned index,
                             unsigned format) {
    // Comes first because index is used to subscript vmods below.
    if (index >= XkbNumVirtualMods) return "illegal";
    if (xkb && xkb->names && xkb->names->vmods[index] != None) {
        std::string name = XkbAtomText(dpy, xkb->names->vmods[index], format);
        if (!name.empty()) return name;
    }
    // An unnamed modifier, or one whose name comes back empty, is shown by its number.
    return Fmt("%d", static_cast<int>(index));
}

std::string XkbVModMaskText(Display* dpy, const XkbKeyboard* xkb, unsigned modMask, unsigned mask,
                            unsigned format) {
    modMask &= 0xff;
    mask &= 0xffff;
    if (!modMask && !mask) return "none";
    std::string out;
    // Called only for a nonzero mask, because XkbModMaskText would otherwise put "none" in front
    // of the virtual names.
    if (modMask) out = XkbModMaskText(modMask, format);
    if (mask) {
        if (!out.empty()) out += '+';
        // The joint after the real modifiers is already written, so a separate flag tracks the
        // first virtual name. Without a keyboard, modMask 0x01 and mask 0x0002 give "Shift+1".
        bool first = true;
        for (unsigned i = 0; i < XkbNumVirtualMods; i++) {
            if (!(mask & (1u << i))) continue;
            if (!first) out += '+';
            out += XkbVModIndexText(dpy, xkb, i, format);
            first = false;
        }
    }
    // A plain cut at 511 characters, which may fall inside a name.
    if (out.size() > 511) out.resize(511);
    return out;
}

std::string XkbModIndexText(unsigned index, unsigned) {
    if (index < 8) return modNames[index];
    // 255 is accepted as "no modifier"; other values past 7 are shown as illegal, 8 as
    // "ILLEGAL_08".
    if (index == 255) return "none";
    return Fmt("ILLEGAL_%02x", index);
}

std::string XkbModMaskText(unsigned mask, unsigned) {
    mask &= 0xff;
    if (mask == 0xff) return "all";
    if (mask == 0) return "none";
    return JoinBits(mask, modNames, 8);
}

std::string XkbConfigText(unsigned config, unsigned) {
    switch (config) {
    case 0:
        return "Types";
    case 1:
        return "CompatMap";
    case 2:
        return "Symbols";
    case 3:
        return "Indicators";
    case 4:
        return "KeyNames";
    case 5:
    case 23:
        return "Geometry";
    case 6:
        return "VirtualMods";
    case 20:
        return "Semantics";
    case 21:
        return "Layout";
    case 22:
        return "Keymap";
    default:
        return Fmt("unknown(%d)", static_cast<int>(config));
    }
}

std::string XkbKeysymText(KeySym sym, unsigned) {
    if (sym == NoSymbol) return "NoSymbol";
    return Fmt("0x%lx", static_cast<unsigned long>(sym));
}

std::string XkbKeyNameText(const char* name, unsigned) {
    // A client's key name may hold any bytes: those that could end the
    // brackets or the line are escaped as in strings.
    std::string out = "<";
    // The name may fill all its bytes with no terminator, hence the bounded length.
    for (size_t i = 0, n = strnlen(name, XkbKeyNameLength); i < n; i++) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '<' || c == '>')
            out += Fmt("\\0%o", c);
        else {
            // XkbStringText needs a terminated string, so each byte is passed as a string of one.
            // The byte is never zero, as strnlen stops there.
            char one[2] = {static_cast<char>(c), 0};
            out += XkbStringText(one, XkbXKBFile);
        }
    }
    out += '>';
    return out;
}

std::string XkbSIMatchText(unsigned type, unsigned) {
    // The top bit is not part of the match type and is dropped: 0x82 reads as "AnyOf".
    type &= 0x7f;
    if (type <= 4) return siMatchText[type];
    return Fmt("0x%x", type);
}

std::string XkbIMWhichStateMaskText(unsigned useWhich, unsigned) {
    if (useWhich == 0) return "0";
    return JoinBits(useWhich & 0x1f, imWhichNames, 5);
}

std::string XkbAccessXDetailText(unsigned state, unsigned format) {
    static constexpr const char* details[] = {"SKPress",  "SKAccept", "SKRelease", "SKReject",
                                              "BKAccept", "BKReject", "AXKWarning"};
    // state is a single index from 0 to 6, not a mask as in the neighbouring functions.
    if (state > 6) return "ILLEGAL";
    return std::string(format == XkbXKBFile ? "XkbAXN_" : "") + details[state];
}

std::string XkbNKNDetailMaskText(unsigned detail, unsigned format) {
    detail &= 0x07;
    if (detail == 0) return "none";
    if (detail == 0x07) return "all";
    // The file format prefixes each name: detail 3 gives "XkbNKN_keycodes+XkbNKN_geometry", and
    // "keycodes+geometry" in other formats.
    return JoinBits(detail, nknNames, 3, format == XkbXKBFile ? "XkbNKN_" : "");
}

std::string XkbControlsMaskText(unsigned ctrls, unsigned) {
    if (ctrls == 0) return "none";
    return JoinBits(ctrls & 0x1fff, ctrlNames, 13);
}

std::string XkbStringText(const char* str, unsigned) {
    if (!str) return {};
    std::string out;
    // Read as unsigned, so bytes from 0x80 up stay positive in the range test and in the octal
    // output.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(str); *p; p++) {
        unsigned char c = *p;
        // Quotes and backslashes are escaped too, so that no text can end
        // the quoted string it is written into.
        if (c >= ' ' && c <= '~' && c != '"' && c != '\\') {
            out += static_cast<char>(c);
            continue;
        }
        out += '\\';
        switch (c) {
        case '\n':
            out += 'n';
            break;
        case '\t':
            out += 't';
            break;
        case '\v':
            out += 'v';
            break;
        case '\b':
            out += 'b';
            break;
        case '\r':
            out += 'r';
            break;
        case '\f':
            out += 'f';
            break;
        default:
            // Octal with a leading zero after the backslash: a double quote becomes \042 and byte
            // 0xFF becomes \0377.
            out += Fmt("0%o", c);
            break;
        }
    }
    return out;
}

// Values are in tenths: 125 gives "12.5" and 120 gives "12".
std::string XkbGeomFPText(int val, unsigned) {
    int whole = val / 10, frac = val % 10;
    if (frac == 0) return Fmt("%d", whole);
    if (frac < 0) frac = -frac;
    // The sign is written by hand because the whole part loses it between -9 and -1: -5 divides to
    // 0 and must still read "-0.5".
    if (val < 0) return Fmt("-%d.%d", -whole, frac);
    return Fmt("%d.%d", whole, frac);
}

std::string XkbDoodadTypeText(unsigned type, unsigned) {
    switch (type) {
    case XkbOutlineDoodad:
        return "outline";
    case XkbSolidDoodad:
        return "solid";
    case XkbTextDoodad:
        return "text";
    case XkbIndicatorDoodad:
        return "indicator";
    case XkbLogoDoodad:
        return "logo";
    default:
        return Fmt("unknown%d", static_cast<int>(type));
    }
}

std::string XkbActionTypeText(unsigned type, unsigned) {
    if (type <= XkbSA_LockDeviceBtn) return actionTypeNames[type];
    return Fmt("0x%x", type);
}

std::string XkbActionText(Display* dpy, const XkbKeyboard* xkb, const XkbAction* action, unsigned) {
    // action must not be null; xkb may be, in which case names give way to numbers.
    const XkbAction& a = *action;
    // The file format is used throughout, whatever format the caller passes. A SetMods with real
    // modifier 0x01 and flag 0x01 alone becomes "SetMods(modifiers=Shift,clearLocks)".
    ActionBuf buf(XkbActionTypeText(a.any.type, XkbXKBFile) + "(");
    switch (a.any.type) {
    case XkbSA_NoAction:
    case XkbSA_Terminate:
        break;
    case XkbSA_SetMods:
    case XkbSA_LatchMods:
    case XkbSA_LockMods:
        CopyModActionArgs(dpy, xkb, a, buf);
        break;
    case XkbSA_SetGroup:
    case XkbSA_LatchGroup:
    case XkbSA_LockGroup:
        CopyGroupActionArgs(a, buf);
        break;
    case XkbSA_MovePtr:
        CopyMovePtrArgs(a, buf);
        break;
    case XkbSA_PtrBtn:
    case XkbSA_LockPtrBtn:
        CopyPtrBtnArgs(a, buf);
        break;
    case XkbSA_SetPtrDflt:
        CopySetPtrDfltArgs(a, buf);
        break;
    case XkbSA_ISOLock:
        CopyISOLockArgs(dpy, xkb, a, buf);
        break;
    case XkbSA_SwitchScreen:
        CopySwitchScreenArgs(a, buf);
        break;
    case XkbSA_SetControls:
    case XkbSA_LockControls:
        CopySetLockControlsArgs(a, buf);
        break;
    case XkbSA_ActionMessage:
        CopyActionMessageArgs(a, buf);
        break;
    case XkbSA_RedirectKey:
        CopyRedirectKeyArgs(dpy, xkb, a, buf);
        break;
    case XkbSA_DeviceBtn:
    case XkbSA_LockDeviceBtn:
        CopyDeviceBtnArgs(a, buf);
        break;
    default:
        CopyOtherArgs(a, buf);
        break;
    }
    buf.Add(")");
    return buf.Take();
}

std::string XkbBehaviorText(const XkbKeyboard* xkb, const XkbBehavior* behavior, unsigned) {
    bool permanent = behavior->type & XkbKB_Permanent;
    // The permanent bit is stripped so that both variants share a case; it only changes the
    // wording. Types without a case give an empty string.
    switch (behavior->type & ~XkbKB_Permanent) {
    case XkbKB_Lock:
        return permanent ? "lock= Permanent" : "lock= True";
    case XkbKB_RadioGroup: {
        // The top bit of data allows no key to be down, and the low seven hold the group from
        // zero: a non-permanent 0x82 gives "allowNone,radioGroup= 3".
        std::string out = (behavior->data & 0x80) ? "allowNone," : "";
        out += Fmt(permanent ? "permanentRadioGroup= %d" : "radioGroup= %d",
                   (behavior->data & 0x7f) + 1);
        return out;
    }
    case XkbKB_Overlay1:
    case XkbKB_Overlay2: {
        // Relies on the two overlay types being consecutive, which makes n 1 or 2.
        int n = (behavior->type & ~XkbKB_Permanent) - XkbKB_Overlay1 + 1;
        std::string key;
        if (xkb && xkb->names && xkb->names->keys && behavior->data <= xkb->maxKeyCode)
            key = XkbKeyNameText(xkb->names->keys[behavior->data].name, XkbXKBFile);
        else
            key = Fmt("%d", behavior->data);
        return Fmt(permanent ? "permanentOverlay%d= " : "overlay%d= ", n) + key;
    }
    default:
        return {};
    }
}

std::string XkbIndentText(unsigned size) {
    // Indentation stops growing at 31 spaces, so a size of 40 also gives 31.
    return std::string(size > 31 ? 31 : size, ' ');
}
