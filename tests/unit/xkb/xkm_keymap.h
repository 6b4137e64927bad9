// A small keyboard description that uses every part of the compiled keymap
// format, and compiled files of it in memory.
#pragma once

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/xalloc.h"
#include "core/property/atom.h"
#include "xkb/xkballoc.h"
#include "xkb/xkbgeom.h"
#include "xkb/xkbmisc.h"
#include "xkb/xkbsrv.h"
#include "xkb/xkmwrite.h"

namespace xkmtest {

// Both ends are inclusive. SampleKeymap gives names and symbols to keys 9 to 17 only; tests use
// key 8 as one without symbols, and add their own on 18 and 19.
constexpr int MinKey = 8, MaxKey = 20;
// One bit for each of the seven section types, at the position of the section's index, so 1u <<
// index picks one out.
constexpr unsigned AllSections = 0x7f;

inline Atom A(const char* s) {
    return MakeAtom(s, std::strlen(s), TRUE);
}

// Clears the field first so that a short name is padded with NUL: "ESC" becomes E, S, C, 0. A name
// of four characters fills the field and has no terminator, and a longer one is cut.
inline void Name4(char* to, const char* name) {
    std::memset(to, 0, XkbKeyNameLength);
    std::memcpy(to, name, std::strlen(name) < 4 ? std::strlen(name) : 4);
}

// Gives key its types (one for every group) and symbols.
inline bool SetKey(XkbKeyboard* xkb, int key, int type, const std::vector<KeySym>& syms,
                   int groups = 1, bool explicitType = false) {
    // The types are looked up by group, so the array has an entry for each of the four possible
    // groups even when the key uses fewer.
    int types[4] = {type, type, type, type};
    // The types come first because they decide how many symbols the key holds. Only after that is
    // the pointer to its symbols taken.
    if (SrvXkbChangeTypesOfKey(xkb, key, groups, XkbAllGroupsMask, types, nullptr) != Success)
        return false;
    KeySym* area = XkbKeySymsPtr(xkb, key);
    // Symbols beyond the key's room are dropped. Key 13, with two groups of width 2, has room for
    // four: group one first, then group two.
    for (size_t i = 0; i < syms.size() && i < size_t(XkbKeyNumSyms(xkb, key)); i++)
        area[i] = syms[i];
    // Sets one bit for each group in use: two groups give (1 << 2) - 1 = 3. A reader then keeps
    // these types and does not work them out from the symbols.
    if (explicitType) xkb->serverMap->explicitComponents[key] |= (1u << groups) - 1;
    return true;
}

// The caller owns the keyboard and frees it with SrvXkbFreeKeyboard. If an allocation fails, it
// comes back only partly filled. Tests rely on the exact key numbers, counts and order of what is
// added here, so a change must be checked against them.
inline XkbKeyboard* SampleKeymap() {
    XkbKeyboard* xkb = SrvXkbAllocKeyboard();
    xkb->minKeyCode = MinKey;
    xkb->maxKeyCode = MaxKey;
    // The order matters: the canonical types are written into the client map allocated just
    // before, and the chain stops at the first failure.
    if (SrvXkbAllocClientMap(xkb, XkbAllClientInfoMask, XkbNumRequiredTypes) != Success ||
        SrvXkbInitCanonicalKeyTypes(xkb, 0xf, 1) != Success ||
        SrvXkbAllocServerMap(xkb, XkbAllServerInfoMask, 0) != Success ||
        SrvXkbAllocControls(xkb, ~0u) != Success || SrvXkbAllocIndicatorMaps(xkb) != Success ||
        SrvXkbAllocCompatMap(xkb, XkbAllCompatMask, 2) != Success ||
        SrvXkbAllocNames(xkb, XkbAllNamesMask, 0, 1) != Success)
        return xkb;
    // In the order of the required type indices. The reader refuses a required type under another
    // name.
    const char* typeNames[] = {"ONE_LEVEL", "TWO_LEVEL", "ALPHABETIC", "KEYPAD"};
    for (int i = 0; i < 4; i++)
        xkb->clientMap->types[i].name = A(typeNames[i]);
    // A three-level type with a preserved modifier and level names.
    XkbKeyType* three = SrvXkbAddKeyType(xkb, A("THREE_LEVEL"), 2, TRUE, 3);
    if (!three) return xkb;
    // Mask, real modifiers, virtual modifiers. 0x81 is Shift (0x01) together with 0x80, the real
    // modifier that LevelThree is mapped to below.
    three->mods = {0x81, 0x81, 0};
    // Levels count from 0, so Shift selects the second one. The two entries differ in their active
    // flag, so both values pass through the file.
    three->map[0] = {TRUE, 1, {0x01, 0x01, 0}};
    three->map[1] = {FALSE, 2, {0x80, 0x80, 0x0002}};
    // Preserve entries run parallel to the map, so this one belongs to map[0].
    three->preserve[0] = {0x01, 0x01, 0};
    // Names were first allocated before this type existed, so its level names need a call of their
    // own.
    SrvXkbAllocNames(xkb, XkbKTLevelNamesMask, 0, 1);
    three->levelNames[0] = A("Base");
    three->levelNames[2] = A("Third");

    XkbNames* n = xkb->names;
    n->keycodes = A("sample");
    n->types = A("complete");
    n->compat = A("basic");
    n->symbols = A("pc+us");
    n->geometry = A("sample(pc)");
    n->vmods[0] = A("NumLock");
    n->vmods[1] = A("LevelThree");
    // The index matches the names above: bit 0x0001 of a virtual modifier mask stands for NumLock
    // and real modifier 0x10, and bit 0x0002 for LevelThree and 0x80.
    xkb->serverMap->vmods[0] = 0x10;
    xkb->serverMap->vmods[1] = 0x80;
    n->groups[0] = A("English");
    n->groups[1] = A("Greek");
    n->indicators[0] = A("Caps Lock");
    n->indicators[5] = A("Overlay");
    const char* keys[] = {"ESC", "AE01", "AC01", "LFSH", "AC02", "CAPS", "RALT", "KP1", "SPCE"};
    // The first name goes to key 9 and the ninth to key 17.
    for (int i = 0; i < 9; i++)
        Name4(n->keys[9 + i].name, keys[i]);
    Name4(n->keyAliases[0].realName, "LFSH");
    Name4(n->keyAliases[0].aliasName, "LSHF");

    SetKey(xkb, 9, XkbOneLevelIndex, {0xff1b});
    SetKey(xkb, 10, XkbTwoLevelIndex, {0x31, 0x21});
    SetKey(xkb, 11, XkbAlphabeticIndex, {0x61, 0x41});
    SetKey(xkb, 12, XkbOneLevelIndex, {0xffe1});
    SetKey(xkb, 13, XkbAlphabeticIndex, {0x73, 0x53, 0x7f3, 0x7d3}, 2, true);
    SetKey(xkb, 14, XkbOneLevelIndex, {0xffe5});
    // Type 4 is THREE_LEVEL, the first one after the four required types.
    SetKey(xkb, 15, 4, {0x65, 0x45, 0x20ac}, 1, true);
    SetKey(xkb, 16, XkbKeypadIndex, {0xff9c, 0xffb1});
    SetKey(xkb, 17, XkbOneLevelIndex, {0x20});
    xkb->clientMap->modMap[12] = 0x01;
    xkb->clientMap->modMap[14] = 0x02;
    xkb->serverMap->behaviors[14] = {XkbKB_Lock, 0};
    xkb->serverMap->vmodMap[15] = 0x0002;
    // Caps lock acts explicitly; the space bar does not repeat.
    XkbAction* act = SrvXkbResizeKeyActions(xkb, 14, 1);
    if (act) act->mods = {XkbSA_LockMods, 0, 0x02, 0x02, 0, 0, 0, 0};
    xkb->serverMap->explicitComponents[14] |= XkbExplicitInterpretMask;
    xkb->serverMap->explicitComponents[17] |= XkbExplicitAutoRepeatMask;
    // One bit per key, at byte k / 8 and bit k % 8. Key 17 is byte 2, bit 1, and stays clear.
    for (int k = MinKey; k <= MaxKey; k++)
        if (k != 17) xkb->controls->perKeyRepeat[k / 8] |= 1u << (k % 8);
    xkb->controls->numGroups = 2;

    XkbCompatMap* compat = xkb->compatMap;
    // The compatibility map was allocated with room for two interpretations, which these two fill.
    XkbSymInterpret& si = compat->symInterpret[compat->numSI++];
    si = XkbSymInterpret{};
    si.sym = 0xffe1;
    si.match = 0x80 | 4;
    si.mods = 0x01;
    si.virtualMod = 0xff;
    si.action.mods = {XkbSA_SetMods, 0x05, 0, 0, 0, 0, 0, 0};
    XkbSymInterpret& any = compat->symInterpret[compat->numSI++];
    // The symbol stays 0, which is NoSymbol, so this interpretation is not tied to one symbol.
    any = XkbSymInterpret{};
    any.match = 1;
    any.mods = 0xff;
    any.flags = 0x01;
    any.action.group = {XkbSA_LockGroup, 0x04, 1, {}};
    compat->groups[1] = {0x80, 0x80, 0};
    // The real modifiers are empty and the mask gets its 0x10 only through virtual modifier
    // NumLock, so a reader has to resolve the mapping to arrive at the same mask.
    compat->groups[2] = {0x10, 0x00, 0x0001};

    XkbIndicators* leds = xkb->indicators;
    leds->physIndicators = 0x07;
    leds->maps[0].whichMods = 0x04;
    leds->maps[0].mods = {0x02, 0x02, 0};
    leds->maps[5].flags = 0x20;
    leds->maps[5].controls = 1u << 10;
    leds->maps[5].whichGroups = 0x01;
    leds->maps[5].groups = 0x02;

    // Room for one property, two colours, two shapes, one section, three doodads and one key
    // alias, just what is added below. Pointers such as baseColor point into these arrays, which
    // must not move afterwards.
    XkbGeometrySizes sizes{XkbGeomAllMask, 1, 2, 2, 1, 3, 1};
    if (SrvXkbAllocGeometry(xkb, &sizes) != Success) return xkb;
    XkbGeometry* g = xkb->geometry;
    g->name = A("sample(pc)");
    g->widthMM = 300;
    g->heightMM = 120;
    // The geometry owns its strings, so they are allocated and not literals. The size counts the
    // terminator.
    g->labelFont = static_cast<char*>(Xalloc(6));
    std::memcpy(g->labelFont, "fixed", 6);
    SrvXkbAddGeomProperty(g, "vendor", "corvane");
    SrvXkbAddGeomColor(g, "white", 0);
    SrvXkbAddGeomColor(g, "grey20", 1);
    g->baseColor = &g->colors[0];
    g->labelColor = &g->colors[1];
    // Shapes are referred to by index: NORM is 0 and LED is 1.
    XkbGeomShape* norm = SrvXkbAddGeomShape(g, A("NORM"), 2);
    XkbGeomOutline* outer = SrvXkbAddGeomOutline(norm, 2);
    outer->points[0] = {0, 0};
    outer->points[1] = {18, 18};
    outer->numPoints = 2;
    outer->cornerRadius = 1;
    XkbGeomOutline* inner = SrvXkbAddGeomOutline(norm, 2);
    inner->points[0] = {2, 1};
    inner->points[1] = {16, 15};
    inner->numPoints = 2;
    // Both point into the shape's own outline array, so the reader has to set them up again for
    // its copy.
    norm->primary = outer;
    norm->approx = inner;
    norm->bounds = {0, 0, 18, 18};
    XkbGeomShape* led = SrvXkbAddGeomShape(g, A("LED"), 1);
    XkbGeomOutline* dot = SrvXkbAddGeomOutline(led, 1);
    dot->points[0] = {-3, 4};
    dot->numPoints = 1;
    // The outline has the single point (-3, 4), which spans a box from the origin, so x runs from
    // -3 to 0 and y from 0 to 4.
    led->bounds = {-3, 0, 0, 4};
    XkbGeomSection* alpha = SrvXkbAddGeomSection(g, A("Alpha"), 2, 1, 1);
    alpha->top = 20;
    // Negative positions, gaps and angles here make sure that signed fields keep their sign in the
    // file.
    alpha->left = -4;
    alpha->width = 200;
    alpha->height = 40;
    alpha->angle = 900;
    alpha->priority = 3;
    XkbGeomRow* row = SrvXkbAddGeomRow(alpha, 2);
    row->top = 1;
    row->left = 2;
    XkbGeomKey* k1 = SrvXkbAddGeomKey(row);
    Name4(k1->name, "AC01");
    k1->shapeIndex = 0;
    k1->colorIndex = 1;
    XkbGeomKey* k2 = SrvXkbAddGeomKey(row);
    Name4(k2->name, "AC02");
    k2->gap = -2;
    XkbGeomRow* column = SrvXkbAddGeomRow(alpha, 1);
    column->vertical = TRUE;
    Name4(SrvXkbAddGeomKey(column)->name, "KP1");
    XkbGeomDoodad* text = SrvXkbAddGeomDoodad(g, alpha, A("Label"));
    text->type = XkbTextDoodad;
    text->top = 5;
    text->width = 30;
    text->height = 10;
    text->colorIndex = 1;
    text->text = static_cast<char*>(Xalloc(5));
    std::memcpy(text->text, "Keys", 5);
    XkbGeomOverlay* ol = SrvXkbAddGeomOverlay(alpha, A("Pad"), 1);
    // The overlay row lies over row 0, which holds the key AC02 that KP1 covers, so the rows and
    // keys have to exist first.
    XkbGeomOverlayRow* orow = SrvXkbAddGeomOverlayRow(ol, 0, 1);
    SrvXkbAddGeomOverlayKey(ol, orow, "KP1", "AC02");
    // A null section makes this a doodad of the whole keyboard. Tests use the order: CapsLed is 0,
    // Logo 1 and Edge 2.
    XkbGeomDoodad* ind = SrvXkbAddGeomDoodad(g, nullptr, A("CapsLed"));
    ind->type = XkbIndicatorDoodad;
    ind->shapeIndex = 1;
    ind->onColorIndex = 1;
    ind->offColorIndex = 0;
    ind->left = 250;
    XkbGeomDoodad* logo = SrvXkbAddGeomDoodad(g, nullptr, A("Logo"));
    logo->type = XkbLogoDoodad;
    logo->priority = 7;
    logo->shapeIndex = 0;
    logo->logoName = static_cast<char*>(Xalloc(8));
    std::memcpy(logo->logoName, "Corvane", 8);
    XkbGeomDoodad* solid = SrvXkbAddGeomDoodad(g, nullptr, A("Edge"));
    solid->type = XkbSolidDoodad;
    solid->angle = -450;
    solid->colorIndex = 1;
    solid->shapeIndex = 1;
    // The entry is written directly, so the count is set by hand. Both names fill their four
    // bytes.
    g->keyAliases[0] = XkbKeyAlias{{'L', 'F', 'S', 'H'}, {'S', 'H', 'F', 'L'}};
    g->numKeyAliases = 1;
    return xkb;
}

// The bytes are independent of the keyboard, which is freed before they are returned.
inline std::vector<uint8_t> SampleFile(unsigned sections = AllSections) {
    XkbKeyboard* xkb = SampleKeymap();
    XkbFileInfo info{XkmKeymapFile, 0, xkb};
    std::vector<uint8_t> bytes;
    XkmWriteBuffer(&info, sections, &bytes);
    SrvXkbFreeKeyboard(xkb, 0, TRUE);
    return bytes;
}

// A read-only stream over bytes (an empty one too).
class MemFile {
  public:
    // The bytes are copied because fmemopen reads from the buffer in place, so it has to live as
    // long as the stream. A buffer of size zero may be refused by fmemopen, so an empty file comes
    // from tmpfile.
    explicit MemFile(const std::vector<uint8_t>& bytes) : bytes_(bytes) {
        file_ = bytes_.empty() ? std::tmpfile() : fmemopen(bytes_.data(), bytes_.size(), "rb");
    }
    // Runs before bytes_ is destroyed, so the stream is closed while its buffer still exists.
    ~MemFile() {
        if (file_) std::fclose(file_);
    }
    // A copy would close the same stream twice.
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;
    FILE* get() const { return file_; }

  private:
    std::vector<uint8_t> bytes_;
    FILE* file_;
};

} // namespace xkmtest
