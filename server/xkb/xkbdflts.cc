// The built-in keyboard: nine key types, the interpretations that give the
// usual keysyms their actions, and the names, indicator maps and controls
// a keyboard starts with.
#include "xkb/xkbdflts.h"

#include <cstring>
#include <initializer_list>

#include "base/protocol.h"
#include "core/property/atom.h"
#include "xkb/xkballoc.h"
#include "xkb/xkbfile.h"
#include "xkb/xkbgeom.h"
#include "xkb/xkbopts.h"
#include "xkb/xkbsrv.h"

namespace {

// Holds the built-in keyboard as constant tables and copies it into a keyboard description part by
// part. Small constexpr helpers lay out action bytes and modifier sets, so that dflt_types and
// dfltSI read as plain rows. The installers for types and the compatibility map allocate first and
// return a status; those for names, indicator maps and controls return quietly when the keyboard
// lacks that part. Tables and installers share the same virtual modifier numbers, so renumbering
// one means changing rows, names and maps together.
constexpr CARD8 Shift = 1 << 0, Lock = 1 << 1, Control = 1 << 2;
constexpr CARD8 All = 0xff;
constexpr CARD8 L1 = XkbSI_LevelOneOnly;
constexpr CARD8 Rep = XkbSI_AutoRepeat;
constexpr CARD8 NoVMod = XkbNoModifier;

// The eight action bytes of each kind the table uses.
constexpr XkbAction Act(CARD8 b0, CARD8 b1 = 0, CARD8 b2 = 0, CARD8 b3 = 0, CARD8 b4 = 0,
                        CARD8 b5 = 0) {
    // Value-initialising also clears the bytes after the sixth, which no argument sets.
    XkbAction a{};
    a.bytes[0] = b0;
    a.bytes[1] = b1;
    a.bytes[2] = b2;
    a.bytes[3] = b3;
    a.bytes[4] = b4;
    a.bytes[5] = b5;
    return a;
}
// The real modifiers go in twice, as the effective mask and as the real part, because a virtual
// modifier adds nothing until it is bound. The virtual bits are split high byte first:
// Mods(XkbSA_SetMods, 0x01, 0, VMod(2)) has vmods 4, so bytes 2 to 5 are 0, 0, 0, 4.
constexpr XkbAction Mods(CARD8 type, CARD8 flags, CARD8 real, CARD16 vmods = 0) {
    return Act(type, flags, real, real, static_cast<CARD8>(vmods >> 8),
               static_cast<CARD8>(vmods & 0xff));
}
// A negative group is kept as its two's complement byte: -1 is stored as 0xff and has to be read
// back as signed.
constexpr XkbAction Group(CARD8 type, CARD8 flags, INT8 group) {
    return Act(type, flags, static_cast<CARD8>(group));
}
// Each distance takes two bytes, the high one first. Move(-1, 1) gives 0xff, 0xff for x and 0x00,
// 0x01 for y.
constexpr XkbAction Move(int x, int y) {
    return Act(XkbSA_MovePtr, 0, static_cast<CARD8>((x >> 8) & 0xff), static_cast<CARD8>(x & 0xff),
               static_cast<CARD8>((y >> 8) & 0xff), static_cast<CARD8>(y & 0xff));
}
constexpr XkbAction Btn(CARD8 type, CARD8 flags, CARD8 count, CARD8 button) {
    return Act(type, flags, count, button);
}
constexpr XkbAction Dflt(CARD8 flags, INT8 value) {
    return Act(XkbSA_SetPtrDflt, flags, 1, static_cast<CARD8>(value));
}
// Only the last of the four mask bytes is filled, so this reaches controls in bits 0 to 7 and no
// higher. Ctrls(0x40) names the same bit as AccessXKeys in XkbInstallDefaultControls.
constexpr XkbAction Ctrls(CARD8 low) {
    return Act(XkbSA_LockControls, 0, 0, 0, 0, low);
}

constexpr CARD8 AnyOf = XkbSI_AnyOf, AnyOfOrNone = XkbSI_AnyOfOrNone, Exactly = XkbSI_Exactly;

// One row of dflt_types. Entry e of preserve belongs to entry e of map, and mapCount says how many
// of them count. A type is limited to three levels and three entries; XkbInstallDefaultTypes has
// local arrays of the same size, so a larger type needs both widened.
struct DfltType {
    const char* name;
    CARD8 realMods;
    CARD16 vmods;
    CARD8 numLevels;
    const char* levels[3];
    CARD8 mapCount;
    XkbKeyTypeEntry map[3];
    XkbMods preserve[3];
};

// Entries that name a virtual modifier start inactive: it maps to nothing yet.
constexpr XkbKeyTypeEntry Real(CARD8 mods, CARD8 level) {
    return {TRUE, level, {mods, mods, 0}};
}
// The mask holds just the real part. For Virtual(Control, VMod(1), 1) that is Control alone, which
// would match without Alt if the entry were active.
constexpr XkbKeyTypeEntry Virtual(CARD8 real, CARD16 vmods, CARD8 level) {
    return {FALSE, level, {real, real, vmods}};
}

constexpr CARD16 VMod(int i) {
    return static_cast<CARD16>(1u << i);
}

// A row's position is its type index, and the protocol fixes the first four. Modifier combinations
// that are not listed fall to the base level, so KEYPAD with Shift and virtual modifier 0 together
// gives Base again. ALPHABETIC lists Lock at level 0 only to attach a preserve entry: Lock stays
// unconsumed, and the client can capitalise the base symbol itself. THREE_LEVEL lists virtual
// modifier 2 with and without Shift, both at level 2.
const DfltType dflt_types[XkbDfltNumTypes] = {
    {"ONE_LEVEL", 0, 0, 1, {"Any"}, 0, {}, {}},
    {"TWO_LEVEL", Shift, 0, 2, {"Base", "Shift"}, 1, {Real(Shift, 1)}, {}},
    {"ALPHABETIC",
     Shift | Lock,
     0,
     2,
     {"Base", "Caps"},
     2,
     {Real(Shift, 1), Real(Lock, 0)},
     {{0, 0, 0}, {Lock, Lock, 0}}},
    {"KEYPAD",
     Shift,
     VMod(0),
     2,
     {"Base", "Number"},
     2,
     {Real(Shift, 1), Virtual(0, VMod(0), 1)},
     {}},
    {"PC_BREAK", Control, 0, 2, {"Base", "Control"}, 1, {Real(Control, 1)}, {}},
    {"PC_SYSRQ", 0, VMod(1), 2, {"Base", "Alt"}, 1, {Virtual(0, VMod(1), 1)}, {}},
    {"CTRL+ALT", Control, VMod(1), 2, {"Base", "Ctrl+Alt"}, 1, {Virtual(Control, VMod(1), 1)}, {}},
    {"THREE_LEVEL",
     Shift,
     VMod(2),
     3,
     {"Base", "Shift", "Level3"},
     3,
     {Real(Shift, 1), Virtual(0, VMod(2), 2), Virtual(Shift, VMod(2), 2)},
     {}},
    {"SHIFT+ALT", Shift, VMod(1), 2, {"Base", "Shift+Alt"}, 1, {Virtual(Shift, VMod(1), 1)}, {}},
};

// TRUE asks for the atom to be created if the name is new, so the installers need not intern names
// beforehand.
Atom AtomOf(const char* name) {
    return MakeAtom(name, static_cast<unsigned>(std::strlen(name)), TRUE);
}

} // namespace

// Columns are keysym, flags, match rule, modifiers, virtual modifier and action. Keysym 0 stands
// for any keysym, so those two rows sit at the end as fallbacks; a key bound to Lock alone fits
// both, and the Lock row comes before the general one. XkbDfltNumSI fixes the size: an extra row
// fails to compile, while a missing one would leave an all-zero row, which again has keysym 0.
// Change the constant together with the table.
const XkbSymInterpret dfltSI[XkbDfltNumSI] = {
    {0xfe02, 0, L1 | Exactly, Shift, NoVMod, Mods(XkbSA_LatchMods, 0x03, Shift)},
    {0xff2f, 0, Exactly, Lock, NoVMod, Act(XkbSA_NoAction)},
    {0xff30, 0, Exactly, Lock, NoVMod, Act(XkbSA_NoAction)},
    {0xff2e, 0, Exactly, Lock, NoVMod, Act(XkbSA_NoAction)},
    {0xff2d, 0, Exactly, Lock, NoVMod, Act(XkbSA_NoAction)},
    {0xffe6, 0, AnyOf, Shift | Lock, NoVMod, Mods(XkbSA_LockMods, 0, Shift)},
    {0xff7f, 0, AnyOf, All, 0, Mods(XkbSA_LockMods, 0, 0, VMod(0))},
    {0xffe9, 0, AnyOf, All, 1, Mods(XkbSA_SetMods, 0x05, 0)},
    {0xffea, 0, AnyOf, All, 1, Mods(XkbSA_SetMods, 0x05, 0)},
    {0xff14, 0, AnyOf, All, 4, Mods(XkbSA_LockMods, 0x04, 0)},
    {0xfe01, 0, AnyOf, All, NoVMod, Act(XkbSA_ISOLock, 0x04)},
    {0xfe03, 0, L1 | AnyOf, All, 2, Mods(XkbSA_SetMods, 0x01, 0, VMod(2))},
    {0xfe04, 0, L1 | AnyOf, All, 2, Mods(XkbSA_LatchMods, 0x03, 0, VMod(2))},
    {0xff7e, 0, L1 | AnyOfOrNone, All, 3, Group(XkbSA_SetGroup, 0x05, 1)},
    {0xffb1, Rep, AnyOfOrNone, All, NoVMod, Move(-1, 1)},
    {0xff9c, Rep, AnyOfOrNone, All, NoVMod, Move(-1, 1)},
    {0xffb2, Rep, AnyOfOrNone, All, NoVMod, Move(0, 1)},
    {0xff99, Rep, AnyOfOrNone, All, NoVMod, Move(0, 1)},
    {0xffb3, Rep, AnyOfOrNone, All, NoVMod, Move(1, 1)},
    {0xff9b, Rep, AnyOfOrNone, All, NoVMod, Move(1, 1)},
    {0xffb4, Rep, AnyOfOrNone, All, NoVMod, Move(-1, 0)},
    {0xff96, Rep, AnyOfOrNone, All, NoVMod, Move(-1, 0)},
    {0xffb6, Rep, AnyOfOrNone, All, NoVMod, Move(1, 0)},
    {0xff98, Rep, AnyOfOrNone, All, NoVMod, Move(1, 0)},
    {0xffb7, Rep, AnyOfOrNone, All, NoVMod, Move(-1, -1)},
    {0xff95, Rep, AnyOfOrNone, All, NoVMod, Move(-1, -1)},
    {0xffb8, Rep, AnyOfOrNone, All, NoVMod, Move(0, -1)},
    {0xff97, Rep, AnyOfOrNone, All, NoVMod, Move(0, -1)},
    {0xffb9, Rep, AnyOfOrNone, All, NoVMod, Move(1, -1)},
    {0xff9a, Rep, AnyOfOrNone, All, NoVMod, Move(1, -1)},
    {0xffb5, Rep, AnyOfOrNone, All, NoVMod, Btn(XkbSA_PtrBtn, 0, 0, 0)},
    {0xff9d, Rep, AnyOfOrNone, All, NoVMod, Btn(XkbSA_PtrBtn, 0, 0, 0)},
    {0xff91, Rep, AnyOfOrNone, All, NoVMod, Dflt(0x04, 1)},
    {0xffaf, Rep, AnyOfOrNone, All, NoVMod, Dflt(0x04, 1)},
    {0xff92, Rep, AnyOfOrNone, All, NoVMod, Dflt(0x04, 2)},
    {0xffaa, Rep, AnyOfOrNone, All, NoVMod, Dflt(0x04, 2)},
    {0xff93, Rep, AnyOfOrNone, All, NoVMod, Dflt(0x04, 3)},
    {0xffad, Rep, AnyOfOrNone, All, NoVMod, Dflt(0x04, 3)},
    {0xffac, Rep, AnyOfOrNone, All, NoVMod, Btn(XkbSA_PtrBtn, 0, 2, 0)},
    {0xffab, Rep, AnyOfOrNone, All, NoVMod, Btn(XkbSA_PtrBtn, 0, 2, 0)},
    {0xffb0, Rep, AnyOfOrNone, All, NoVMod, Btn(XkbSA_LockPtrBtn, 0x02, 0, 0)},
    {0xff9e, Rep, AnyOfOrNone, All, NoVMod, Btn(XkbSA_LockPtrBtn, 0x02, 0, 0)},
    {0xffae, Rep, AnyOfOrNone, All, NoVMod, Btn(XkbSA_LockPtrBtn, 0x01, 0, 0)},
    {0xff9f, Rep, AnyOfOrNone, All, NoVMod, Btn(XkbSA_LockPtrBtn, 0x01, 0, 0)},
    {0xfee8, 0, AnyOfOrNone, All, NoVMod, Btn(XkbSA_PtrBtn, 0, 0, 0)},
    {0xfee9, 0, AnyOfOrNone, All, NoVMod, Btn(XkbSA_PtrBtn, 0, 0, 1)},
    {0xfeea, 0, AnyOfOrNone, All, NoVMod, Btn(XkbSA_PtrBtn, 0, 0, 2)},
    {0xfeeb, 0, AnyOfOrNone, All, NoVMod, Btn(XkbSA_PtrBtn, 0, 0, 3)},
    {0xfeee, 0, AnyOfOrNone, All, NoVMod, Btn(XkbSA_PtrBtn, 0, 2, 0)},
    {0xfeef, 0, AnyOfOrNone, All, NoVMod, Btn(XkbSA_PtrBtn, 0, 2, 1)},
    {0xfef0, 0, AnyOfOrNone, All, NoVMod, Btn(XkbSA_PtrBtn, 0, 2, 2)},
    {0xfef1, 0, AnyOfOrNone, All, NoVMod, Btn(XkbSA_PtrBtn, 0, 2, 3)},
    {0xfef4, 0, AnyOfOrNone, All, NoVMod, Btn(XkbSA_LockPtrBtn, 0, 0, 0)},
    {0xfef5, 0, AnyOfOrNone, All, NoVMod, Btn(XkbSA_LockPtrBtn, 0, 0, 1)},
    {0xfef6, 0, AnyOfOrNone, All, NoVMod, Btn(XkbSA_LockPtrBtn, 0, 0, 2)},
    {0xfef7, 0, AnyOfOrNone, All, NoVMod, Btn(XkbSA_LockPtrBtn, 0, 0, 3)},
    {0xfef9, 0, AnyOfOrNone, All, NoVMod, Ctrls(0x10)},
    {0xfefa, 0, AnyOfOrNone, All, NoVMod, Ctrls(0x20)},
    {0xfefb, 0, AnyOfOrNone, All, NoVMod, Dflt(0, 1)},
    {0xfefc, 0, AnyOfOrNone, All, NoVMod, Dflt(0, -1)},
    {0xfe70, 0, AnyOfOrNone, All, NoVMod, Ctrls(0x40)},
    {0xfed5, 0, AnyOfOrNone, All, NoVMod, Act(XkbSA_Terminate)},
    {0xfe06, 0, L1 | AnyOfOrNone, All, 3, Group(XkbSA_LatchGroup, 0x04, 1)},
    {0xfe08, 0, L1 | AnyOfOrNone, All, 3, Group(XkbSA_LockGroup, 0, 1)},
    {0xfe0a, 0, L1 | AnyOfOrNone, All, 3, Group(XkbSA_LockGroup, 0, -1)},
    {0xfe0c, 0, AnyOfOrNone, All, NoVMod, Group(XkbSA_LockGroup, 0x04, 0)},
    {0xfe0e, 0, AnyOfOrNone, All, NoVMod, Group(XkbSA_LockGroup, 0x04, 1)},
    {0, 0, Exactly, Lock, NoVMod, Mods(XkbSA_LockMods, 0, Lock)},
    {0, 0, AnyOf, All, NoVMod, Mods(XkbSA_SetMods, 0x05, 0)},
};

// Builds each type in a temporary and has SrvXkbCopyKeyType store it. An error stops the loop with
// the earlier types already written and the counts not yet set, so a caller must treat the map as
// incomplete.
int XkbInstallDefaultTypes(XkbKeyboard* xkb) {
    int rc = SrvXkbAllocClientMap(xkb, XkbKeyTypesMask, XkbDfltNumTypes);
    if (rc != Success) return rc;
    XkbClientMap* map = xkb->clientMap;
    for (int t = 0; t < XkbDfltNumTypes; t++) {
        const DfltType& d = dflt_types[t];
        Atom levels[3] = {};
        for (int l = 0; l < d.numLevels; l++)
            levels[l] = AtomOf(d.levels[l]);
        // The temporary points at these arrays, which end with this pass of the loop, so the
        // stored type must own copies of them.
        XkbKeyTypeEntry entries[3];
        std::memcpy(entries, d.map, sizeof entries);
        XkbMods preserve[3];
        std::memcpy(preserve, d.preserve, sizeof preserve);
        // A null preserve pointer marks a type that keeps nothing back. Among the built-in types
        // only ALPHABETIC has a nonzero mask and passes the array.
        bool preserves = false;
        for (int e = 0; e < d.mapCount; e++)
            preserves |= preserve[e].mask != 0;
        XkbKeyType from{};
        from.mods = {d.realMods, d.realMods, d.vmods};
        from.numLevels = d.numLevels;
        from.mapCount = d.mapCount;
        from.map = d.mapCount ? entries : nullptr;
        from.preserve = preserves ? preserve : nullptr;
        from.name = AtomOf(d.name);
        from.levelNames = levels;
        rc = SrvXkbCopyKeyType(&from, &map->types[t]);
        if (rc != Success) return rc;
    }
    map->numTypes = map->sizeTypes = XkbDfltNumTypes;
    return Success;
}

int XkbInstallDefaultCompat(XkbKeyboard* xkb) {
    int rc = SrvXkbAllocCompatMap(xkb, XkbAllCompatMask, XkbDfltNumSI);
    if (rc != Success) return rc;
    XkbCompatMap* compat = xkb->compatMap;
    // The size is that of the whole table, so the allocation above has to ask for the same
    // XkbDfltNumSI entries.
    std::memcpy(compat->symInterpret, dfltSI, sizeof dfltSI);
    compat->numSI = XkbDfltNumSI;
    compat->groups[0] = XkbMods{};
    // Group 1 needs no modifier, while the later groups all use virtual modifier 3. The mask is
    // worked out from that modifier's binding at this moment; if the binding changes later, the
    // mask must be computed again.
    for (int g = 1; g < XkbNumKbdGroups; g++) {
        XkbMods& m = compat->groups[g];
        m.realMods = 0;
        m.vmods = VMod(3);
        m.mask = static_cast<CARD8>(m.realMods | XkbMaskForVMask(xkb, m.vmods));
    }
    return Success;
}

void XkbInstallDefaultNames(XkbKeyboard* xkb, unsigned defined) {
    XkbNames* names = xkb->names;
    if (!names) return;
    if (!(defined & XkmVirtualModsMask)) {
        const struct {
            int index;
            const char* name;
        } vmods[] = {{0, "NumLock"}, {1, "Alt"}, {3, "ModeSwitch"}};
        for (const auto& v : vmods)
            if (names->vmods[v.index] == None) names->vmods[v.index] = AtomOf(v.name);
    }
    // A keyboard without a keymap gets the full list; a keymap with
    // indicators but no geometry only has the three lock keys filled in.
    const unsigned both = XkmIndicatorsMask | XkmGeometryMask;
    // Geometry alone, or neither part, picks the full list. Slot 2 shows why the choice matters:
    // it is Shift Lock in the full list and Scroll Lock in the short one. With both parts present
    // the indicator names stay as they are, gaps included.
    if ((defined & both) != both) {
        static const char* const full[] = {"Caps Lock",  "Num Lock",    "Shift Lock",
                                           "Mouse Keys", "Scroll Lock", "Group 2"};
        static const char* const locks[] = {"Caps Lock", "Num Lock", "Scroll Lock"};
        const bool keymapIndicators = defined & XkmIndicatorsMask;
        const char* const* list = keymapIndicators ? locks : full;
        int count = keymapIndicators ? 3 : 6;
        for (int i = 0; i < count; i++)
            if (names->indicators[i] == None) names->indicators[i] = AtomOf(list[i]);
    }
    const Atom unknown = AtomOf("unknown");
    for (Atom* name :
         {&names->keycodes, &names->symbols, &names->physSymbols, &names->types, &names->compat})
        if (*name == None) *name = unknown;
    // Unlike the names above, this one is replaced even if it was set, so it follows the geometry
    // now loaded.
    names->geometry = xkb->geometry ? xkb->geometry->name : unknown;
}

void XkbInstallDefaultIndicatorMaps(XkbKeyboard* xkb) {
    XkbIndicators* leds = xkb->indicators;
    if (!leds) return;
    constexpr CARD8 NoExplicit = 0x80, LockedMods = 0x04;
    // Bits 0 to 2 mark three physical indicators, but only the first two get a map here; the third
    // map is left as it was.
    leds->physIndicators = 0x7;
    leds->maps[0] = XkbIndicatorMap{};
    leds->maps[0].flags = NoExplicit;
    leds->maps[0].whichMods = LockedMods;
    leds->maps[0].mods = {Lock, Lock, 0};
    leds->maps[1] = XkbIndicatorMap{};
    leds->maps[1].flags = NoExplicit;
    leds->maps[1].whichMods = LockedMods;
    // The real part is 0, so this indicator follows virtual modifier 0 alone. Its mask is a
    // snapshot of the current binding.
    leds->maps[1].mods = {static_cast<CARD8>(XkbMaskForVMask(xkb, VMod(0))), 0, VMod(0)};
}

void XkbInstallDefaultControls(XkbKeyboard* xkb, unsigned defined) {
    XkbControls* ctrls = xkb->controls;
    if (!ctrls) return;
    constexpr CARD32 DfltEnabled = 0x12a1, AccessXKeys = 0x40;
    // When the keymap brought symbols, the group count already in the controls stands.
    if (!(defined & XkmSymbolsMask)) ctrls->numGroups = 1;
    ctrls->groupsWrap = 1;
    ctrls->internalMods = XkbMods{};
    ctrls->ignoreLockMods = XkbMods{};
    // Bit 9 of 0x12a1 is the audible bell that XkbHandleBell tests, so a default keyboard rings.
    // With XkbWantAccessX set the value becomes 0x12e1. Earlier bits are replaced, while timings
    // such as the repeat delay are not touched.
    ctrls->enabledControls = DfltEnabled | (XkbWantAccessX ? AccessXKeys : 0);
}
