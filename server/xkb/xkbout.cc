// Keymap source writers: one section each for keycodes, key types, the
// compatibility map, symbols and geometry, the blocks made of them and
// whole keymap files.
#include <cstring>
#include <string>

#include "core/property/atom.h"
#include "xkb/xkbfile.h"
#include "xkb/xkbgeom.h"
#include "xkb/xkbtext.h"

namespace {

// Turns a keyboard description in memory into keymap source text. XkbWriteXKBFile picks a writer
// from the result's type; section writers print one block each, and the semantics, layout and
// keymap writers nest several of them inside an outer block. A section writer checks the data it
// needs before printing its header, and reports a refusal through Fail, which sets shared error
// globals. Output goes straight to the stream, so a composite that fails midway leaves the text
// already written.
constexpr unsigned F = XkbXKBFile;

// Returns false so that a caller can record the error and leave in one statement. The location
// string is not copied here, so callers pass literals or static storage.
bool Fail(unsigned code, const char* where) {
    _XkbErrCode = code;
    _XkbErrLocation = where;
    _XkbErrData = 0;
    return false;
}

// The pointer lasts as long as the string behind it. With a temporary that is the end of the
// enclosing statement, enough for a print call but not for keeping.
const char* C(const std::string& s) {
    return s.c_str();
}

std::string Atom2(Atom a) {
    return XkbAtomText(nullptr, a, F);
}

std::string KeyName(const char* name) {
    return XkbKeyNameText(name, F);
}

// The member pointer chooses which component name to print, giving for instance xkb_types
// "complete" {, or no name when it is None. The opened brace is left for the caller to close.
void Header(FILE* file, const char* kind, const XkbKeyboard* xkb, Atom XkbNames::*field,
            const char* tail) {
    if (xkb->names && xkb->names->*field != None)
        fprintf(file, "xkb_%s \"%s\" {\n%s", kind, C(Atom2(xkb->names->*field)), tail);
    else
        fprintf(file, "xkb_%s {\n%s", kind, tail);
}

void WriteXKBVModDecl(FILE* file, const XkbKeyboard* xkb, int showValue) {
    if (!xkb->names) return;
    int n = 0;
    for (int i = 0; i < XkbNumVirtualMods; i++) {
        if (xkb->names->vmods[i] == None) continue;
        // Tests the number printed so far and not the slot index, so the keyword still comes first
        // when the early slots are unnamed.
        fputs(n == 0 ? "    virtual_modifiers " : ",", file);
        fputs(C(Atom2(xkb->names->vmods[i])), file);
        if (showValue && xkb->serverMap && xkb->serverMap->vmods[i]) {
            std::string mods = XkbModMaskText(xkb->serverMap->vmods[i], F);
            fprintf(file, showValue == 2 ? "/* = %s */" : "= %s", C(mods));
        }
        n++;
    }
    if (n) fputs(";\n\n", file);
}

std::string WriteXKBAction(const XkbKeyboard* xkb, const XkbAction* act) {
    return XkbActionText(nullptr, xkb, act, F);
}

std::string VMods(const XkbKeyboard* xkb, unsigned real, unsigned virt) {
    return XkbVModMaskText(nullptr, xkb, real, virt, F);
}

void WriteXKBIndicatorMap(FILE* file, XkbFileInfo* result, Atom name, const XkbIndicatorMap& led,
                          XkbAddOnProc addOn, void* priv) {
    const XkbKeyboard* xkb = result->xkb;
    fprintf(file, "    indicator \"%s\" {\n", C(Atom2(name)));
    if (led.flags & 0x80) fputs("        !allowExplicit;\n", file);
    if (led.flags & 0x20) fputs("        indicatorDrivesKeyboard;\n", file);
    if (led.whichGroups) {
        // The group mask is written whenever a state is selected, but the state line is left out
        // when it is exactly 8.
        if (led.whichGroups != 8)
            fprintf(file, "        whichGroupState= %s;\n",
                    C(XkbIMWhichStateMaskText(led.whichGroups, F)));
        fprintf(file, "        groups= 0x%02x;\n", led.groups);
    }
    if (led.whichMods) {
        if (led.whichMods != 8)
            fprintf(file, "        whichModState= %s;\n",
                    C(XkbIMWhichStateMaskText(led.whichMods, F)));
        fprintf(file, "        modifiers= %s;\n", C(VMods(xkb, led.mods.realMods, led.mods.vmods)));
    }
    if (led.controls)
        fprintf(file, "        controls= %s;\n", C(XkbControlsMaskText(led.controls, F)));
    // The hook runs before the closing brace, so whatever it prints lands inside this indicator's
    // block. The number tells it which kind of block it is in, and the section writers pass their
    // own.
    if (addOn) addOn(file, result, FALSE, TRUE, 3, priv);
    fputs("    };\n", file);
}

} // namespace

Bool XkbWriteXKBKeycodes(FILE* file, XkbFileInfo* result, Bool, Bool showImplicit,
                         XkbAddOnProc addOn, void* priv) {
    XkbKeyboard* xkb = result->xkb;
    // The names record is required here, which lets the indicator and alias loops below use it
    // without another test.
    if (!xkb || !xkb->names || !xkb->names->keys) return Fail(1, "XkbWriteXKBKeycodes");
    const XkbNames* names = xkb->names;
    Header(file, "keycodes", xkb, &XkbNames::keycodes, "");
    fprintf(file, "    minimum = %d;\n", xkb->minKeyCode);
    fprintf(file, "    maximum = %d;\n", xkb->maxKeyCode);
    for (int i = xkb->minKeyCode; i <= xkb->maxKeyCode; i++) {
        if (names->keys[i].name[0] == '\0') continue;
        // Several keycodes may share a name. If the lookup returns 50 for a name also held by 92,
        // then 92 is written as an alternate, so the source does not define the name twice.
        bool alt = XkbFindKeycodeByName(xkb, names->keys[i].name, TRUE) != i;
        fprintf(file, "    %s%6s = %d;\n", alt ? "alternate " : "", C(KeyName(names->keys[i].name)),
                i);
    }
    if (xkb->indicators) {
        for (int i = 0; i < XkbNumIndicators; i++) {
            if (names->indicators[i] == None) continue;
            // Indicators count from 0 in memory and from 1 in the source: bit 0 of the physical
            // mask describes indicator 1. Those without their bit are marked virtual.
            bool phys = xkb->indicators->physIndicators & (1u << i);
            fprintf(file, "%sindicator %d = \"%s\";\n", phys ? "    " : "    virtual ", i + 1,
                    C(Atom2(names->indicators[i])));
        }
    }
    if (names->keyAliases) {
        // The alias is written on the left and the real key on the right, the reverse of their
        // order in the wire format.
        for (int i = 0; i < names->numKeyAliases; i++)
            fprintf(file, "    alias %6s = %6s;\n", C(KeyName(names->keyAliases[i].aliasName)),
                    C(KeyName(names->keyAliases[i].realName)));
    }
    if (addOn) addOn(file, result, FALSE, showImplicit, 4, priv);
    fputs("};\n\n", file);
    return TRUE;
}

Bool XkbWriteXKBKeyTypes(FILE* file, XkbFileInfo* result, Bool, Bool showImplicit,
                         XkbAddOnProc addOn, void* priv) {
    XkbKeyboard* xkb = result->xkb;
    if (!xkb || !xkb->clientMap || !xkb->clientMap->types) return Fail(2, "XkbWriteXKBKeyTypes");
    // A description with fewer than the required types is refused before any text is written.
    if (xkb->clientMap->numTypes < XkbNumRequiredTypes) return Fail(3, "XkbWriteXKBKeyTypes");
    Header(file, "types", xkb, &XkbNames::types, "\n");
    // Modifier values go out as comments when implicit data is wanted, so the declarations mean
    // the same either way.
    WriteXKBVModDecl(file, xkb, showImplicit ? 2 : 0);
    for (int t = 0; t < xkb->clientMap->numTypes; t++) {
        const XkbKeyType& type = xkb->clientMap->types[t];
        fprintf(file, "    type \"%s\" {\n", C(Atom2(type.name)));
        fprintf(file, "        modifiers= %s;\n",
                C(VMods(xkb, type.mods.realMods, type.mods.vmods)));
        for (int i = 0; i < type.mapCount; i++) {
            const XkbKeyTypeEntry& e = type.map[i];
            std::string mods = VMods(xkb, e.mods.realMods, e.mods.vmods);
            // Levels are stored from 0 and written from 1, so a stored 1 becomes Level2.
            fprintf(file, "        map[%s]= Level%d;\n", C(mods), e.level + 1);
            // The preserve array is optional and runs parallel to the map, so index i ties it to
            // the entry just written. Entries that preserve nothing are omitted.
            if (type.preserve && (type.preserve[i].realMods || type.preserve[i].vmods)) {
                fprintf(file, "        preserve[%s]= ", C(mods));
                fprintf(file, "%s;\n",
                        C(VMods(xkb, type.preserve[i].realMods, type.preserve[i].vmods)));
            }
        }
        if (type.levelNames) {
            for (int l = 0; l < type.numLevels; l++)
                if (type.levelNames[l] != None)
                    fprintf(file, "        level_name[Level%d]= \"%s\";\n", l + 1,
                            C(Atom2(type.levelNames[l])));
        }
        fputs("    };\n", file);
    }
    if (addOn) addOn(file, result, FALSE, showImplicit, 0, priv);
    fputs("};\n\n", file);
    return TRUE;
}

Bool XkbWriteXKBCompatMap(FILE* file, XkbFileInfo* result, Bool, Bool showImplicit,
                          XkbAddOnProc addOn, void* priv) {
    XkbKeyboard* xkb = result->xkb;
    if (!xkb || !xkb->compatMap || !xkb->compatMap->symInterpret)
        return Fail(7, "XkbWriteXKBCompatMap");
    const XkbCompatMap* compat = xkb->compatMap;
    Header(file, "compatibility", xkb, &XkbNames::compat, "\n");
    WriteXKBVModDecl(file, xkb, showImplicit ? 2 : 0);
    // States the defaults first, so the interpretations below need a line only where they differ,
    // such as locking= True.
    fputs("    interpret.useModMapMods= AnyLevel;\n", file);
    fputs("    interpret.repeat= False;\n", file);
    fputs("    interpret.locking= False;\n", file);
    for (int i = 0; i < compat->numSI; i++) {
        const XkbSymInterpret& si = compat->symInterpret[i];
        // NoSymbol stands for an interpretation that is not tied to a keysym and is written as
        // Any.
        fprintf(file, "    interpret %s+%s(%s) {\n",
                si.sym != NoSymbol ? C(XkbKeysymText(si.sym, F)) : "Any",
                C(XkbSIMatchText(si.match, F)), C(XkbModMaskText(si.mods, F)));
        // 0xff marks an interpretation without a virtual modifier, so it must not be looked up as
        // an index.
        if (si.virtualMod != 0xff)
            fprintf(file, "        virtualModifier= %s;\n",
                    C(XkbVModIndexText(nullptr, xkb, si.virtualMod, F)));
        if (si.match & 0x80) fputs("        useModMapMods=level1;\n", file);
        if (si.flags & 0x02) fputs("        locking= True;\n", file);
        if (si.flags & 0x01) fputs("        repeat= True;\n", file);
        fprintf(file, "        action= %s;\n", C(WriteXKBAction(xkb, &si.action)));
        fputs("    };\n", file);
    }
    for (int g = 0; g < XkbNumKbdGroups; g++) {
        const XkbMods& m = compat->groups[g];
        if (m.realMods || m.vmods)
            fprintf(file, "    group %d = %s;\n", g + 1, C(VMods(xkb, m.realMods, m.vmods)));
    }
    if (xkb->indicators) {
        for (int i = 0; i < XkbNumIndicators; i++) {
            const XkbIndicatorMap& led = xkb->indicators->maps[i];
            // Maps with nothing set are skipped. Those with data are written even without a names
            // record, in which case None is passed as the name.
            if (led.flags || led.whichGroups || led.groups || led.whichMods || led.mods.realMods ||
                led.mods.vmods || led.controls)
                WriteXKBIndicatorMap(file, result, xkb->names ? xkb->names->indicators[i] : None,
                                     led, addOn, priv);
        }
    }
    if (addOn) addOn(file, result, FALSE, showImplicit, 1, priv);
    fputs("};\n\n", file);
    return TRUE;
}

// Writes group names, then a block per key, then the modifier map. A key whose content is one
// plain list of symbols gets a one-line form; other properties switch it to one list per group.
Bool XkbWriteXKBSymbols(FILE* file, XkbFileInfo* result, Bool, Bool showImplicit,
                        XkbAddOnProc addOn, void* priv) {
    XkbKeyboard* xkb = result->xkb;
    if (!xkb || !xkb->clientMap || !xkb->clientMap->syms || !xkb->clientMap->keySymMap)
        return Fail(4, "XkbWriteXKBSymbols");
    if (!xkb->names || !xkb->names->keys) return Fail(1, "XkbWriteXKBSymbols");
    const XkbNames* names = xkb->names;
    const XkbServerMap* srv = xkb->serverMap;
    Header(file, "symbols", xkb, &XkbNames::symbols, "\n");
    int groupNames = 0;
    for (int g = 0; g < XkbNumKbdGroups; g++) {
        if (names->groups[g] == None) continue;
        fprintf(file, "    name[group%d]=\"%s\";\n", g + 1, C(Atom2(names->groups[g])));
        groupNames++;
    }
    if (groupNames) fputs("\n", file);
    bool haveExplicit = srv && srv->explicitComponents;
    for (int key = xkb->minKeyCode; key <= xkb->maxKeyCode; key++) {
        if (XkbKeyNumSyms(xkb, key) == 0) continue;
        // Writes a key only from the keycode its name resolves to, so duplicates that the keycodes
        // section marks as alternate do not produce a second block.
        if (XkbFindKeycodeByName(xkb, names->keys[key].name, TRUE) != key) continue;
        const XkbSymMap& m = xkb->clientMap->keySymMap[key];
        int nGroups = XkbNumGroups(m.groupInfo);
        bool simple = true;
        fprintf(file, "    key %6s {", C(KeyName(names->keys[key].name)));
        // Bits 0 to 3 mark explicit types for groups 1 to 4, 0x10 explicit actions, 0x20 explicit
        // repeat and 0x80 explicit virtual modifiers. Without the array it is 0.
        CARD8 exp = haveExplicit ? srv->explicitComponents[key] : 0;
        if (haveExplicit) {
            if ((exp & 0x0f) || showImplicit) {
                // Types that were not set explicitly are shown behind a comment mark, so reading
                // the source back leaves them to be worked out again.
                const char* prefix = (exp & 0x0f) ? "  " : "//";
                bool same = true;
                for (int g = 1; g < nGroups; g++)
                    if (m.ktIndex[g] != m.ktIndex[0]) same = false;
                // Types are listed per group only when they differ; otherwise one line covers the
                // key.
                if (!same) {
                    for (int g = 0; g < nGroups; g++) {
                        std::string type = Atom2(XkbKeyKeyType(xkb, key, g)->name);
                        if (exp & (1u << g))
                            fprintf(file, "\n%s      type[group%d]= \"%s\",", prefix, g + 1,
                                    C(type));
                        else if (showImplicit)
                            fprintf(file, "\n//      type[group%d]= \"%s\",", g + 1, C(type));
                    }
                } else {
                    fprintf(file, "\n%s      type= \"%s\",", prefix,
                            C(Atom2(XkbKeyKeyType(xkb, key, 0)->name)));
                }
                // The one-line form continues on the current line, so after a commented type it
                // would be swallowed by the comment. The longer form starts its lists on a new
                // line.
                simple = false;
            }
            if ((exp & 0x20) && xkb->controls) {
                // One bit per keycode: key 50 is bit 2 of byte 6.
                bool repeat = xkb->controls->perKeyRepeat[key / 8] & (1u << (key % 8));
                fputs(repeat ? "\n        repeat= Yes," : "\n        repeat= No,", file);
                simple = false;
            }
            // The short form is still allowed after an explicit line here. The commented variant
            // needs showImplicit, which has already ruled that form out above.
            if (srv->vmodMap && srv->vmodMap[key]) {
                std::string vmods = VMods(xkb, 0, srv->vmodMap[key]);
                if (exp & 0x80)
                    fprintf(file, "\n        virtualMods= %s,", C(vmods));
                else if (showImplicit)
                    fprintf(file, "\n//      virtualMods= %s,", C(vmods));
            }
        }
        if (m.groupInfo & 0x40)
            fputs("\n        groupsClamp,", file);
        else if (m.groupInfo & 0x80)
            fprintf(file, "\n        groupsRedirect= Group%d,", ((m.groupInfo >> 4) & 3) + 1);
        // The permanent flag is masked off before the test, so a behavior with nothing but that
        // flag is not written.
        if (srv && srv->behaviors && (srv->behaviors[key].type & ~XkbKB_Permanent)) {
            fprintf(file, "\n        %s,", C(XkbBehaviorText(xkb, &srv->behaviors[key], F)));
            simple = false;
        }
        // Actions are written when they were set explicitly, when implicit data is wanted, or when
        // there is no record of what was explicit.
        bool showActions = srv && srv->keyActions && XkbKeyHasActions(xkb, key) &&
                           (showImplicit || !haveExplicit || (exp & 0x10));
        if (nGroups > 1 || showActions) simple = false;
        const KeySym* syms = XkbKeySymsPtr(xkb, key);
        auto writeSyms = [&](int g) {
            int levels = XkbKeyKeyType(xkb, key, g)->numLevels;
            // Symbols are stored as rows of the key's width, one row per group: with width 2,
            // group index 1 and level index 1 is entry 3. A type may have fewer levels than the
            // row is wide, and the smaller of the two is used.
            for (int l = 0; l < levels && l < m.width; l++)
                fprintf(file, "%s%15s", l ? ", " : "", C(XkbKeysymText(syms[g * m.width + l], F)));
        };
        if (simple) {
            fputs("         [ ", file);
            writeSyms(0);
            fputs(" ] };\n", file);
            continue;
        }
        for (int g = 0; g < nGroups; g++) {
            if (g) fputs(",", file);
            fprintf(file, "\n        symbols[Group%d]= [ ", g + 1);
            writeSyms(g);
            fputs(" ]", file);
            if (showActions) {
                fprintf(file, ",\n        actions[Group%d]= [ ", g + 1);
                const XkbAction* acts = XkbKeyActionsPtr(xkb, key);
                int levels = XkbKeyKeyType(xkb, key, g)->numLevels;
                for (int l = 0; l < levels && l < m.width; l++)
                    fprintf(file, "%s%s", l ? ", " : "",
                            C(WriteXKBAction(xkb, &acts[g * m.width + l])));
                // The actions share the symbols' row layout, so the same index pairs an action
                // with its symbol.
                fputs(" ]", file);
            }
        }
        fputs("\n    };\n", file);
    }
    if (xkb->clientMap->modMap) {
        for (int key = xkb->minKeyCode; key <= xkb->maxKeyCode; key++) {
            CARD8 mods = xkb->clientMap->modMap[key];
            std::string name = KeyName(names->keys[key].name);
            // A key may serve several modifiers and gets one line for each: a mask of 0x05 writes
            // lines for bits 0 and 2.
            for (int b = 0; b < 8; b++)
                if (mods & (1u << b))
                    fprintf(file, "    modifier_map %s { %s };\n", C(XkbModIndexText(b, F)),
                            C(name));
        }
    }
    if (addOn) addOn(file, result, FALSE, showImplicit, 2, priv);
    fputs("};\n\n", file);
    return TRUE;
}

// Does not pass on the caller's showImplicit: both inner sections are written without implicit
// data.
Bool XkbWriteXKBSemantics(FILE* file, XkbFileInfo* result, Bool, Bool, XkbAddOnProc addOn,
                          void* priv) {
    fputs("xkb_semantics {\n", file);
    bool ok = XkbWriteXKBKeyTypes(file, result, FALSE, FALSE, addOn, priv) &&
              XkbWriteXKBCompatMap(file, result, FALSE, FALSE, addOn, priv);
    // The outer block is closed even when an inner section failed; the return value is what tells
    // the caller.
    fputs("};\n", file);
    return ok;
}

Bool XkbWriteXKBLayout(FILE* file, XkbFileInfo* result, Bool, Bool showImplicit, XkbAddOnProc addOn,
                       void* priv) {
    fputs("xkb_layout {\n", file);
    bool ok = XkbWriteXKBKeycodes(file, result, FALSE, showImplicit, addOn, priv) &&
              XkbWriteXKBSymbols(file, result, FALSE, showImplicit, addOn, priv) &&
              (!result->xkb->geometry ||
               XkbWriteXKBGeometry(file, result, FALSE, showImplicit, addOn, priv));
    fputs("};\n", file);
    return ok;
}

Bool XkbWriteXKBKeymap(FILE* file, XkbFileInfo* result, Bool, Bool showImplicit, XkbAddOnProc addOn,
                       void* priv) {
    fputs("xkb_keymap {\n", file);
    // Keycodes come first because later sections refer to keys by name, and symbols follow the
    // types they use. The chain stops at the first failure.
    bool ok = XkbWriteXKBKeycodes(file, result, FALSE, showImplicit, addOn, priv) &&
              XkbWriteXKBKeyTypes(file, result, FALSE, showImplicit, addOn, priv) &&
              XkbWriteXKBCompatMap(file, result, FALSE, showImplicit, addOn, priv) &&
              XkbWriteXKBSymbols(file, result, FALSE, showImplicit, addOn, priv) &&
              (!result->xkb->geometry ||
               XkbWriteXKBGeometry(file, result, FALSE, showImplicit, addOn, priv));
    fputs("};\n", file);
    return ok;
}

// The result must not be null, since its type is read without a test. Only the stream is checked
// here; the keyboard inside is checked by the chosen writer.
Bool XkbWriteXKBFile(FILE* file, XkbFileInfo* result, Bool showImplicit, XkbAddOnProc addOn,
                     void* priv) {
    using Writer = Bool (*)(FILE*, XkbFileInfo*, Bool, Bool, XkbAddOnProc, void*);
    Writer writer = nullptr;
    if (!file) return Fail(15, "XkbWriteXkbFile");
    switch (result->type) {
    case XkmTypesIndex:
        writer = XkbWriteXKBKeyTypes;
        break;
    case XkmCompatMapIndex:
        writer = XkbWriteXKBCompatMap;
        break;
    case XkmSymbolsIndex:
        writer = XkbWriteXKBSymbols;
        break;
    case XkmKeyNamesIndex:
        writer = XkbWriteXKBKeycodes;
        break;
    // Both geometry types lead to the same writer, as geometry alone makes a complete file.
    case XkmGeometryIndex:
    case XkmGeometryFile:
        writer = XkbWriteXKBGeometry;
        break;
    case XkmSemanticsFile:
        writer = XkbWriteXKBSemantics;
        break;
    case XkmLayoutFile:
        writer = XkbWriteXKBLayout;
        break;
    case XkmKeymapFile:
        writer = XkbWriteXKBKeymap;
        break;
    default: {
        // The location stays valid until the next refusal.
        static std::string location;
        // The string is static because the error location keeps pointing at it after the return; a
        // local one would be gone by then.
        location = XkbConfigText(result->type, XkbMessage);
        return Fail(26, location.c_str());
    }
    }
    return writer(file, result, TRUE, showImplicit, addOn, priv);
}
