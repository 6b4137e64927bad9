// Lays out a keyboard description as a compiled keymap file.
#include "xkb/xkmwrite.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "core/property/atom.h"
#include "xkb/xkbgeom.h"
#include "xkb/xkbsrv.h"

// The length goes out as 16 bits, so longer text is cut at 65535 bytes. The padding counts the two
// length bytes too: "abc" takes 2 + 3 bytes and 3 of filler, 8 in total, and an empty text still
// takes 4. The outer modulo turns a padding of 4 into 0 when the sum is already a multiple of 4.
void XkmByteWriter::PutString(std::string_view text) {
    size_t len = text.size() < 0xffff ? text.size() : 0xffff;
    Put16(len);
    PutBytes(text.data(), len);
    Pad((4 - (2 + len) % 4) % 4);
}

// The result is built in a local writer and moved into out at the end, so out stays empty after a
// failure. The order is magic, file information, one contents entry per section, then the sections
// themselves.
bool XkmAssembleFile(unsigned fileType, unsigned minKeyCode, unsigned maxKeyCode,
                     const std::vector<XkmSectionBody>& sections, std::vector<uint8_t>* out) {
    out->clear();
    // The number of sections is stored in one byte.
    if (sections.size() > 255) return false;
    // The first section starts after 4 bytes of magic, 8 of file information and 8 per contents
    // entry: with two sections that is 4 + 8 + 16 = 28. A change to the header layout below has to
    // be matched here, or the stored offsets point to the wrong bytes.
    size_t offset = 4 + 8 + 8 * sections.size();
    unsigned present = 0;
    XkmByteWriter file;
    file.Put32(XkmFileMagic);
    // The mask has 16 bits, so a type of 16 or more gets a contents entry but no bit.
    for (const XkmSectionBody& s : sections)
        if (s.type < 16) present |= 1u << s.type;
    file.Put8(fileType);
    file.Put8(minKeyCode);
    file.Put8(maxKeyCode);
    file.Put8(sections.size());
    file.Put16(present);
    file.Pad(2);
    std::vector<size_t> offsets;
    for (const XkmSectionBody& s : sections) {
        size_t size = XkmSectionHeaderSize + s.body.size();
        // Size and offset are both 16-bit fields. Only where a section starts is tested here, so
        // the file as a whole may be longer than 65535 bytes.
        if (size > 0xffff || offset > 0xffff) return false;
        offsets.push_back(offset);
        file.Put16(s.type);
        file.Put16(0);
        file.Put16(size);
        file.Put16(offset);
        offset += size;
    }
    // A section repeats the four values of its contents entry in front of its body, which is why
    // its size includes XkmSectionHeaderSize. The order must match the loop above, since offsets
    // is indexed in parallel.
    for (size_t i = 0; i < sections.size(); ++i) {
        const XkmSectionBody& s = sections[i];
        file.Put16(s.type);
        file.Put16(0);
        file.Put16(XkmSectionHeaderSize + s.body.size());
        file.Put16(offsets[i]);
        file.PutBytes(s.body.data(), s.body.size());
    }
    *out = std::move(file.Bytes());
    return true;
}

namespace {

// None, an invalid atom and an atom without a name all give an empty view, which PutString writes
// as a zero length. The view points at the storage returned by NameForAtom; no copy is made here.
std::string_view AtomText(Atom atom) {
    if (atom == None || !ValidAtom(atom)) return {};
    const char* name = NameForAtom(atom);
    return name ? std::string_view(name, NameLengthForAtom(atom)) : std::string_view();
}

// A string_view must not be built from a null pointer, so null becomes an empty text.
std::string_view CText(const char* s) {
    return s ? std::string_view(s) : std::string_view();
}

// Four bytes, so that records written one after another keep the 4-byte alignment.
void PutMods(XkmByteWriter& w, const XkbMods& mods) {
    w.Put8(mods.realMods);
    w.Put8(0);
    w.Put16(mods.vmods);
}

// Two masks come first, saying which modifiers have a binding and which have a name; the values
// follow in ascending bit order without their index. With modifiers 0, 2 and 5 bound, the mask is
// 0x25 and three binding bytes follow with one of filler.
bool WriteVirtualMods(const XkbKeyboard* xkb, XkmByteWriter& w) {
    if (!xkb->serverMap && !xkb->names) return false;
    unsigned bound = 0, named = 0;
    for (int i = 0; i < XkbNumVirtualMods; ++i) {
        // A binding of zero counts as unbound, so no byte is written for it.
        if (xkb->serverMap && xkb->serverMap->vmods[i]) bound |= 1u << i;
        if (xkb->names && xkb->names->vmods[i] != None) named |= 1u << i;
    }
    w.Put16(bound);
    w.Put16(named);
    size_t count = 0;
    for (int i = 0; i < XkbNumVirtualMods; ++i)
        if (bound & (1u << i)) {
            w.Put8(xkb->serverMap->vmods[i]);
            ++count;
        }
    // Brings the single-byte bindings up to a multiple of 4 before the names begin.
    w.Pad((4 - count % 4) % 4);
    for (int i = 0; i < XkbNumVirtualMods; ++i)
        if (named & (1u << i)) w.PutString(AtomText(xkb->names->vmods[i]));
    return true;
}

bool WriteKeyNames(const XkbKeyboard* xkb, XkmByteWriter& w) {
    const XkbNames* names = xkb->names;
    if (!names) return false;
    w.PutString(AtomText(names->keycodes));
    w.Put8(xkb->minKeyCode);
    w.Put8(xkb->maxKeyCode);
    // A count without its array is written as 0, so the number announced matches the records that
    // follow.
    unsigned aliases = names->keyAliases ? names->numKeyAliases : 0;
    w.Put8(aliases);
    w.Pad(1);
    // Both ends of the keycode range are included. Without a key name array the slots are still
    // filled, so the aliases begin at the place that the keycode range implies.
    for (int k = xkb->minKeyCode; k <= xkb->maxKeyCode; ++k) {
        if (names->keys)
            w.PutBytes(names->keys[k].name, XkbKeyNameLength);
        else
            w.Pad(XkbKeyNameLength);
    }
    for (unsigned i = 0; i < aliases; ++i) {
        w.PutBytes(names->keyAliases[i].realName, XkbKeyNameLength);
        w.PutBytes(names->keyAliases[i].aliasName, XkbKeyNameLength);
    }
    return true;
}

bool WriteKeyTypes(const XkbKeyboard* xkb, XkmByteWriter& w) {
    const XkbClientMap* map = xkb->clientMap;
    // No types at all is a valid, empty section; a count without an array is refused.
    if (!map || (map->numTypes && !map->types)) return false;
    w.PutString(xkb->names ? AtomText(xkb->names->types) : std::string_view());
    w.Put16(map->numTypes);
    w.Pad(2);
    for (int t = 0; t < map->numTypes; ++t) {
        const XkbKeyType& type = map->types[t];
        unsigned entries = type.map ? type.mapCount : 0;
        unsigned levelNames = type.levelNames ? type.numLevels : 0;
        // Preserve records run parallel to the map entries, so the flag is set only when there are
        // entries to go with it.
        bool preserve = type.preserve && entries;
        w.Put8(type.mods.realMods);
        w.Put8(type.numLevels);
        w.Put16(type.mods.vmods);
        w.Put8(entries);
        w.Put8(levelNames);
        w.Put8(preserve);
        w.Pad(1);
        // The order of the parts of a type is fixed: map entries, type name, preserve modifiers,
        // level names. The counts and the flag written above tell how many of each follow.
        for (unsigned e = 0; e < entries; ++e) {
            w.Put8(type.map[e].level);
            w.Put8(type.map[e].mods.realMods);
            w.Put16(type.map[e].mods.vmods);
        }
        w.PutString(AtomText(type.name));
        if (preserve)
            for (unsigned e = 0; e < entries; ++e)
                PutMods(w, type.preserve[e]);
        for (unsigned l = 0; l < levelNames; ++l)
            w.PutString(AtomText(type.levelNames[l]));
    }
    return true;
}

bool WriteCompatMap(const XkbKeyboard* xkb, XkmByteWriter& w) {
    const XkbCompatMap* compat = xkb->compatMap;
    if (!compat) return false;
    unsigned count = compat->symInterpret ? compat->numSI : 0;
    w.PutString(xkb->names ? AtomText(xkb->names->compat) : std::string_view());
    w.Put16(count);
    unsigned groups = 0;
    // Only groups with some modifier are stored, and the mask tells which. If just groups 0 and 2
    // have modifiers it is 0x05, and two PutMods records follow the interpretations.
    for (int g = 0; g < XkbNumKbdGroups; ++g)
        if (compat->groups[g].realMods || compat->groups[g].vmods) groups |= 1u << g;
    w.Put8(groups);
    w.Pad(1);
    for (unsigned i = 0; i < count; ++i) {
        const XkbSymInterpret& si = compat->symInterpret[i];
        w.Put32(si.sym);
        w.Put8(si.mods);
        w.Put8(si.match);
        w.Put8(si.virtualMod);
        w.Put8(si.flags);
        w.PutBytes(si.action.bytes, sizeof si.action.bytes);
    }
    for (int g = 0; g < XkbNumKbdGroups; ++g)
        if (groups & (1u << g)) PutMods(w, compat->groups[g]);
    return true;
}

bool WriteIndicators(const XkbKeyboard* xkb, XkmByteWriter& w) {
    const XkbIndicators* leds = xkb->indicators;
    if (!leds && !xkb->names) return false;
    // An indicator is stored if it has a name or any non-zero map field. The same test drives the
    // count and the writing loop below, which keeps the two in agreement.
    auto used = [&](int i) {
        if (xkb->names && xkb->names->indicators[i] != None) return true;
        if (!leds) return false;
        const XkbIndicatorMap& m = leds->maps[i];
        return m.flags || m.whichGroups || m.groups || m.whichMods || m.mods.realMods ||
               m.mods.vmods || m.controls;
    };
    unsigned count = 0;
    for (int i = 0; i < XkbNumIndicators; ++i)
        count += used(i);
    w.Put8(count);
    w.Pad(3);
    w.Put32(leds ? leds->physIndicators : 0);
    // Stands in for the map of an indicator that has a name while the keyboard has no indicator
    // maps.
    static const XkbIndicatorMap none{};
    for (int i = 0; i < XkbNumIndicators; ++i) {
        if (!used(i)) continue;
        const XkbIndicatorMap& m = leds ? leds->maps[i] : none;
        w.PutString(xkb->names ? AtomText(xkb->names->indicators[i]) : std::string_view());
        // Indicators are numbered from 1 in the file and from 0 in the arrays.
        w.Put8(i + 1);
        w.Put8(m.flags);
        w.Put8(m.whichMods);
        w.Put8(m.mods.realMods);
        w.Put16(m.mods.vmods);
        w.Put8(m.whichGroups);
        w.Put8(m.groups);
        w.Put32(m.controls);
    }
    return true;
}

// After a header come the group names, one variable-length record per keycode, and last the
// virtual modifier entries. The key records carry no keycode, so one must be written for every key
// in the range, even a key without symbols.
bool WriteSymbols(const XkbKeyboard* xkb, XkmByteWriter& w) {
    const XkbClientMap* map = xkb->clientMap;
    const XkbServerMap* server = xkb->serverMap;
    if (!map || !map->keySymMap || !map->syms) return false;
    // The per-key arrays are indexed directly by keycode, and the loops below run over this range.
    if (xkb->minKeyCode < XkbMinLegalKeyCode || xkb->maxKeyCode < xkb->minKeyCode) return false;
    const XkbNames* names = xkb->names;
    w.PutString(names ? AtomText(names->symbols) : std::string_view());
    unsigned groupNames = 0, vmodEntries = 0;
    for (int g = 0; names && g < XkbNumKbdGroups; ++g)
        if (names->groups[g] != None) groupNames |= 1u << g;
    // The count goes into the header, before the entries, so it is taken in a pass of its own. It
    // stays 0 when there is no server map or no vmodMap.
    for (int k = xkb->minKeyCode; server && server->vmodMap && k <= xkb->maxKeyCode; ++k)
        vmodEntries += server->vmodMap[k] != 0;
    w.Put8(xkb->minKeyCode);
    w.Put8(xkb->maxKeyCode);
    w.Put8(groupNames);
    w.Put8(vmodEntries);
    for (int g = 0; g < XkbNumKbdGroups; ++g)
        if (groupNames & (1u << g)) w.PutString(AtomText(names->groups[g]));
    for (int k = xkb->minKeyCode; k <= xkb->maxKeyCode; ++k) {
        const XkbSymMap& sm = map->keySymMap[k];
        unsigned groups = XkbNumGroups(sm.groupInfo);
        // One symbol per level and group: width 2 with 3 groups gives 6.
        unsigned count = sm.width * groups;
        // The key's symbols must lie wholly inside syms, else the section is refused. The sum is
        // done in size_t; a key without symbols skips the test, as its offset is not used.
        if (count && sm.offset + size_t(count) > map->numSyms) return false;
        CARD8 explicitBits =
            server && server->explicitComponents ? server->explicitComponents[k] : 0;
        // An offset of 0 means that the key has no actions. Unlike symbols out of range, actions
        // that would run past the array are left out and the key is still written.
        bool actions = count && server && server->keyActions && server->actions &&
                       server->keyActions[k] != 0 &&
                       server->keyActions[k] + size_t(count) <= server->numActions;
        // A default behavior is written only when it was set explicitly, so that this choice is
        // kept.
        bool behavior = server && server->behaviors &&
                        (server->behaviors[k].type != XkbKB_Default ||
                         (explicitBits & XkbExplicitBehaviorMask));
        // The low bits mark groups whose type is explicit, 0x10 announces actions and 0x20 a
        // behavior. The parts after the four fixed bytes have no other marker, so the flags must
        // be settled before anything of the key is written.
        unsigned flags = 0;
        for (unsigned g = 0; g < groups; ++g)
            if ((explicitBits & (1u << g)) && sm.ktIndex[g] < map->numTypes) flags |= 1u << g;
        if (actions) flags |= 0x10;
        if (behavior) flags |= 0x20;
        // Two bits tell three cases apart: 0x40 for explicit repeat, 0x80 for explicitly no
        // repeat, neither when it is not explicit. Key 37 is looked up in byte 4, bit 5 of
        // perKeyRepeat.
        if ((explicitBits & XkbExplicitAutoRepeatMask) && xkb->controls)
            flags |= (xkb->controls->perKeyRepeat[k / 8] & (1u << (k % 8))) ? 0x40 : 0x80;
        w.Put8(sm.width);
        w.Put8(groups);
        w.Put8(map->modMap ? map->modMap[k] : 0);
        w.Put8(flags);
        // Types are stored by name and not by index.
        for (unsigned g = 0; g < groups; ++g)
            if (flags & (1u << g)) w.PutString(AtomText(map->types[sm.ktIndex[g]].name));
        for (unsigned i = 0; i < count; ++i)
            w.Put32(map->syms[sm.offset + i]);
        // The actions run parallel to the symbols, one for each, without a count of their own.
        if (actions)
            for (unsigned i = 0; i < count; ++i)
                w.PutBytes(server->actions[server->keyActions[k] + i].bytes, 8);
        if (behavior) {
            w.Put8(server->behaviors[k].type);
            w.Put8(server->behaviors[k].data);
            w.Pad(2);
        }
    }
    // A non-zero vmodEntries proves that server and vmodMap exist, so the loop needs no further
    // null test. These entries carry their keycode because keys without virtual modifiers are
    // skipped.
    for (int k = xkb->minKeyCode; vmodEntries && k <= xkb->maxKeyCode; ++k) {
        if (!server->vmodMap[k]) continue;
        w.Put8(k);
        w.Pad(1);
        w.Put16(server->vmodMap[k]);
    }
    return true;
}

// Index of an element inside its array, 255 for none or outside it.
template <typename T> unsigned IndexIn(const T* element, const T* array, unsigned count) {
    // The end is exclusive: in an array of 4, the third element gives 2 and a pointer just past
    // the last gives 255.
    if (!element || !array || element < array || element >= array + count) return 255;
    return static_cast<unsigned>(element - array);
}

// A name, a 16-byte record whose layout depends on the type, then the strings of text and logo
// doodads. On a false return bytes are already in the writer, and the caller must drop it.
bool WriteDoodad(const XkbGeomDoodad& d, XkmByteWriter& w) {
    w.PutString(AtomText(d.name));
    size_t start = w.Size();
    w.Put8(d.type);
    w.Put8(d.priority);
    // The cast keeps the low 16 bits of a signed position: -5 is stored as 0xfffb.
    w.Put16(static_cast<uint16_t>(d.top));
    w.Put16(static_cast<uint16_t>(d.left));
    switch (d.type) {
    case XkbOutlineDoodad:
    case XkbSolidDoodad:
    case XkbLogoDoodad:
        w.Put16(static_cast<uint16_t>(d.angle));
        w.Put8(d.colorIndex);
        w.Put8(d.shapeIndex);
        break;
    case XkbTextDoodad:
        w.Put16(static_cast<uint16_t>(d.angle));
        w.Put16(static_cast<uint16_t>(d.width));
        w.Put16(static_cast<uint16_t>(d.height));
        w.Put8(d.colorIndex);
        break;
    case XkbIndicatorDoodad:
        w.Put8(d.shapeIndex);
        w.Put8(d.onColorIndex);
        w.Put8(d.offColorIndex);
        break;
    default:
        return false;
    }
    // The text layout is the longest at 13 bytes and gets 3 of filler; the indicator layout has 9
    // and gets 7. A layout grown past 16 bytes would make this unsigned subtraction wrap.
    w.Pad(16 - (w.Size() - start));
    if (d.type == XkbTextDoodad) {
        w.PutString(CText(d.text));
        w.PutString(CText(d.font));
    } else if (d.type == XkbLogoDoodad) {
        w.PutString(CText(d.logoName));
    }
    return true;
}

// The header holds the counts, followed by rows with their keys, doodads and overlays in that
// order. The counts are single bytes, so larger ones are refused before anything is written.
bool WriteGeomSection(const XkbGeomSection& s, XkmByteWriter& w) {
    if (s.numRows > 255 || s.numDoodads > 255 || s.numOverlays > 255) return false;
    w.PutString(AtomText(s.name));
    w.Put16(static_cast<uint16_t>(s.top));
    w.Put16(static_cast<uint16_t>(s.left));
    w.Put16(s.width);
    w.Put16(s.height);
    w.Put16(static_cast<uint16_t>(s.angle));
    w.Put8(s.priority);
    w.Put8(s.rows ? s.numRows : 0);
    w.Put8(s.doodads ? s.numDoodads : 0);
    w.Put8(s.overlays ? s.numOverlays : 0);
    w.Pad(2);
    for (int r = 0; s.rows && r < s.numRows; ++r) {
        const XkbGeomRow& row = s.rows[r];
        unsigned keys = row.keys ? row.numKeys : 0;
        if (keys > 255) return false;
        w.Put16(static_cast<uint16_t>(row.top));
        w.Put16(static_cast<uint16_t>(row.left));
        w.Put8(keys);
        w.Put8(row.vertical ? 1 : 0);
        w.Pad(2);
        for (unsigned k = 0; k < keys; ++k) {
            w.PutBytes(row.keys[k].name, XkbKeyNameLength);
            w.Put16(static_cast<uint16_t>(row.keys[k].gap));
            w.Put8(row.keys[k].shapeIndex);
            w.Put8(row.keys[k].colorIndex);
        }
    }
    for (int d = 0; s.doodads && d < s.numDoodads; ++d)
        if (!WriteDoodad(s.doodads[d], w)) return false;
    // Overlay rows refer to the section row beneath them by number, which has to fit in one byte
    // like the key count.
    for (int o = 0; s.overlays && o < s.numOverlays; ++o) {
        const XkbGeomOverlay& ol = s.overlays[o];
        unsigned rows = ol.rows ? ol.numRows : 0;
        if (rows > 255) return false;
        w.PutString(AtomText(ol.name));
        w.Put8(rows);
        w.Pad(3);
        for (unsigned r = 0; r < rows; ++r) {
            const XkbGeomOverlayRow& row = ol.rows[r];
            unsigned keys = row.keys ? row.numKeys : 0;
            if (keys > 255 || row.rowUnder > 255) return false;
            w.Put8(row.rowUnder);
            w.Put8(keys);
            w.Pad(2);
            for (unsigned k = 0; k < keys; ++k) {
                w.PutBytes(row.keys[k].over, XkbKeyNameLength);
                w.PutBytes(row.keys[k].under, XkbKeyNameLength);
            }
        }
    }
    return true;
}

// The counts of all top-level lists are written ahead of the first list, and the lists then follow
// in the same order as their counts. Any list that cannot be expressed fails the whole geometry.
bool WriteGeometry(const XkbKeyboard* xkb, XkmByteWriter& w) {
    const XkbGeometry* geom = xkb->geometry;
    if (!geom) return false;
    unsigned props = geom->properties ? geom->numProperties : 0;
    unsigned colors = geom->colors ? geom->numColors : 0;
    unsigned shapes = geom->shapes ? geom->numShapes : 0;
    unsigned sections = geom->sections ? geom->numSections : 0;
    unsigned doodads = geom->doodads ? geom->numDoodads : 0;
    unsigned aliases = geom->keyAliases ? geom->numKeyAliases : 0;
    w.PutString(AtomText(geom->name));
    w.Put16(geom->widthMM);
    w.Put16(geom->heightMM);
    // The colors are held as pointers into the color array, which mean nothing in a file, so their
    // positions are stored.
    w.Put8(IndexIn(geom->baseColor, geom->colors, colors));
    w.Put8(IndexIn(geom->labelColor, geom->colors, colors));
    w.Put16(props);
    w.Put16(colors);
    w.Put16(shapes);
    w.Put16(sections);
    w.Put16(doodads);
    w.Put16(aliases);
    w.Pad(2);
    w.PutString(CText(geom->labelFont));
    for (unsigned i = 0; i < props; ++i) {
        w.PutString(CText(geom->properties[i].name));
        w.PutString(CText(geom->properties[i].value));
    }
    for (unsigned i = 0; i < colors; ++i)
        w.PutString(CText(geom->colors[i].spec));
    for (unsigned i = 0; i < shapes; ++i) {
        const XkbGeomShape& shape = geom->shapes[i];
        unsigned outlines = shape.outlines ? shape.numOutlines : 0;
        // With at most 254 outlines an index never exceeds 253 and cannot be confused with the 255
        // that IndexIn returns for none.
        if (outlines > 254) return false;
        w.PutString(AtomText(shape.name));
        w.Put8(outlines);
        w.Put8(IndexIn(shape.primary, shape.outlines, outlines));
        w.Put8(IndexIn(shape.approx, shape.outlines, outlines));
        w.Pad(1);
        for (unsigned o = 0; o < outlines; ++o) {
            const XkbGeomOutline& ol = shape.outlines[o];
            unsigned points = ol.points ? ol.numPoints : 0;
            if (points > 255 || ol.cornerRadius > 255) return false;
            w.Put8(points);
            w.Put8(ol.cornerRadius);
            w.Pad(2);
            for (unsigned p = 0; p < points; ++p) {
                w.Put16(static_cast<uint16_t>(ol.points[p].x));
                w.Put16(static_cast<uint16_t>(ol.points[p].y));
            }
        }
    }
    for (unsigned i = 0; i < sections; ++i)
        if (!WriteGeomSection(geom->sections[i], w)) return false;
    for (unsigned i = 0; i < doodads; ++i)
        if (!WriteDoodad(geom->doodads[i], w)) return false;
    for (unsigned i = 0; i < aliases; ++i) {
        w.PutBytes(geom->keyAliases[i].realName, XkbKeyNameLength);
        w.PutBytes(geom->keyAliases[i].aliasName, XkbKeyNameLength);
    }
    return true;
}

using SectionWriter = bool (*)(const XkbKeyboard*, XkmByteWriter&);
// The index serves both as the bit tested in the caller's mask and as the section type in the
// file.
struct SectionOrder {
    unsigned index;
    SectionWriter write;
};
// Sections are stored in the order of this table, whatever the mask looks like. A new entry also
// needs a case in the switch of XkmWriteBuffer; without one, a missing component fails the write
// instead of being skipped.
constexpr SectionOrder kSectionOrder[] = {
    {XkmVirtualModsIndex, WriteVirtualMods}, {XkmKeyNamesIndex, WriteKeyNames},
    {XkmTypesIndex, WriteKeyTypes},          {XkmCompatMapIndex, WriteCompatMap},
    {XkmSymbolsIndex, WriteSymbols},         {XkmIndicatorsIndex, WriteIndicators},
    {XkmGeometryIndex, WriteGeometry},
};

} // namespace

// A component that the keyboard lacks is skipped, and writtenRtrn shows it by a missing bit; a
// component that is there but refused by its writer fails the whole call. If nothing is selected
// or present, the result is still true, with a 12-byte file.
bool XkmWriteBuffer(const XkbFileInfo* info, unsigned sections, std::vector<uint8_t>* out,
                    unsigned* writtenRtrn) {
    out->clear();
    if (writtenRtrn) *writtenRtrn = 0;
    if (!info || !info->xkb) return false;
    const XkbKeyboard* xkb = info->xkb;
    std::vector<XkmSectionBody> bodies;
    unsigned written = 0;
    for (const SectionOrder& s : kSectionOrder) {
        if (!(sections & (1u << s.index))) continue;
        XkmByteWriter w;
        bool present = true;
        switch (s.index) {
        case XkmVirtualModsIndex:
            present = xkb->serverMap || xkb->names;
            break;
        case XkmKeyNamesIndex:
            present = xkb->names;
            break;
        case XkmTypesIndex:
            present = xkb->clientMap;
            break;
        case XkmCompatMapIndex:
            present = xkb->compatMap;
            break;
        case XkmSymbolsIndex:
            present = xkb->clientMap && xkb->clientMap->keySymMap;
            break;
        case XkmIndicatorsIndex:
            present = xkb->indicators || xkb->names;
            break;
        case XkmGeometryIndex:
            present = xkb->geometry;
            break;
        }
        if (!present) continue;
        // For example, a client map with three types but no type array counts as present, yet
        // WriteKeyTypes refuses it and no file is made.
        if (!s.write(xkb, w)) return false;
        bodies.push_back({s.index, std::move(w.Bytes())});
        written |= 1u << s.index;
    }
    if (!XkmAssembleFile(info->type, xkb->minKeyCode, xkb->maxKeyCode, bodies, out)) return false;
    // Set only after assembly, so a section too large for its 16-bit fields leaves the mask at 0.
    if (writtenRtrn) *writtenRtrn = written;
    return true;
}

// The caller keeps ownership of the stream, which stays open. The mask is filled in before the
// bytes go out, so it can be non-zero although writing then failed.
bool XkmWriteFile(const XkbFileInfo* info, unsigned sections, FILE* file, unsigned* writtenRtrn) {
    std::vector<uint8_t> bytes;
    if (!file || !XkmWriteBuffer(info, sections, &bytes, writtenRtrn)) return false;
    // The flush brings out errors that buffering would otherwise hide until later.
    return fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && fflush(file) == 0;
}

// Creates the file itself: a path that already exists makes the call fail and is left as it was.
bool XkmWriteFile(const XkbFileInfo* info, unsigned sections, const char* path,
                  unsigned* writtenRtrn) {
    if (!path) return false;
    // A name prepared by someone else, or a link, is no place to write to.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        // A failed fdopen does not take over the descriptor, so it is closed by hand, and the
        // empty file just created is removed.
        close(fd);
        unlink(path);
        return false;
    }
    bool ok = XkmWriteFile(info, sections, file, writtenRtrn);
    // The fclose call stands first so that it runs even when ok is already false; the other way
    // round, the stream would leak after a failed write.
    ok = fclose(file) == 0 && ok;
    return ok;
}
