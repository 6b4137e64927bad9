// The keymap text the compiler gets for a set of component names: include
// lines for the names, sections written from the description in use for the
// components the names leave open.
#include <cstdio>
#include <cstring>

#include "base/xalloc.h"
#include "core/property/atom.h"
#include "xkb/xkbfile.h"

namespace {

// Component-name characters and the operators that join names.  Anything
// else (quotes, backslashes, line ends) would let a name rewrite the
// compiler's input, so such a name is never written.
bool IncludeNameSafe(const char* name) {
    // An empty name passes, as there is nothing to object to. The cast keeps bytes above 127 from
    // reaching the character test as negative numbers.
    for (const char* p = name; *p; p++)
        if (*p != '+' && *p != '|' && *p != ':' &&
            !XkbComponentCharLegal(static_cast<unsigned char>(*p)))
            return false;
    return true;
}

// Ties a component's mask bit to its name, its atom in the description and its writer, so that one
// loop serves the whole table. Virtual modifiers and indicators have no row: their bits count in
// the masks below but give no section of their own.
struct Component {
    unsigned bit;
    char* XkbComponentNames::*name;
    Atom XkbNames::*atom;
    const char* kind;
    Bool (*writer)(FILE*, XkbFileInfo*, Bool, Bool, XkbAddOnProc, void*);
};

// In the order the sections are written.
const Component components[] = {
    {XkmKeyNamesMask, &XkbComponentNames::keycodes, &XkbNames::keycodes, "keycodes",
     XkbWriteXKBKeycodes},
    {XkmTypesMask, &XkbComponentNames::types, &XkbNames::types, "types", XkbWriteXKBKeyTypes},
    {XkmCompatMapMask, &XkbComponentNames::compat, &XkbNames::compat, "compatibility",
     XkbWriteXKBCompatMap},
    {XkmSymbolsMask, &XkbComponentNames::symbols, &XkbNames::symbols, "symbols",
     XkbWriteXKBSymbols},
    {XkmGeometryMask, &XkbComponentNames::geometry, &XkbNames::geometry, "geometry",
     XkbWriteXKBGeometry},
};

// The caller owns the copy and frees it with Xfree; null means the allocation failed.
char* CopyName(const char* s) {
    size_t len = std::strlen(s);
    char* copy = static_cast<char*>(Xalloc(len + 1));
    if (copy) std::memcpy(copy, s, len + 1);
    return copy;
}

unsigned Count(unsigned mask) {
    return static_cast<unsigned>(__builtin_popcount(mask));
}

} // namespace

// FALSE means that nothing was written. The kind is padded to 20 columns, so the braces of
// successive sections line up.
Bool XkbWriteSectionFromName(FILE* file, const char* kind, const char* name) {
    if (!name || !IncludeNameSafe(name)) return FALSE;
    fprintf(file, "    xkb_%-20s { include \"%s\" };\n", kind, name);
    return TRUE;
}

// Given to the section writers as their add-on hook, with the component name as priv. Null, a lone
// "%" and an unsafe name add nothing.
void _AddIncl(FILE* file, XkbFileInfo*, Bool, Bool, int, void* priv) {
    const char* name = static_cast<const char*>(priv);
    if (name && std::strcmp(name, "%") != 0 && IncludeNameSafe(name))
        fprintf(file, "    include \"%s\"\n", name);
}

// Sorts the wanted components into those included by name, those written from xkb and those
// missing a source. The checks come before the first output, so a FALSE return leaves file
// untouched, though strings in names may have been replaced by then.
Bool XkbWriteXKBKeymapForNames(FILE* file, XkbComponentNames* names, Display*, XkbKeyboard* xkb,
                               unsigned want, unsigned need) {
    const char* blockName = names->keymap ? names->keymap : "default";
    unsigned complete = 0;
    for (const Component& c : components) {
        const char* n = names->*c.name;
        // A name stands by itself unless it is empty, starts with an operator or holds "%". So
        // "pc+us" is complete, while "+inet" and "%+inet" still need a base from the description.
        if (n && n[0] && n[0] != '+' && n[0] != '|' && !std::strchr(n, '%')) complete |= c.bit;
    }
    want |= need | complete;
    // Symbols refer to key types and key names, so wanting them pulls in both.
    if (want & XkmSymbolsMask) want |= XkmTypesMask | XkmKeyNamesMask;
    if (want == 0) return FALSE;
    XkbFileInfo finfo{0, 0, xkb};
    if (xkb && !XkbDetermineFileType(&finfo, 2, nullptr)) return FALSE;

    unsigned fromDesc = 0;
    if (xkb) {
        // Starts with what the names leave open, then drops the components the description has no
        // data for. Those fall through to the atom names below.
        fromDesc = want & ~complete;
        if (!(xkb->clientMap && xkb->clientMap->types && xkb->clientMap->numTypes > 3))
            fromDesc &= ~XkmTypesMask;
        if (!(xkb->compatMap && xkb->compatMap->numSI > 0)) fromDesc &= ~XkmCompatMapMask;
        if (!(xkb->clientMap && xkb->clientMap->syms)) fromDesc &= ~XkmSymbolsMask;
        if (!xkb->indicators) fromDesc &= ~XkmIndicatorsMask;
        if (!(xkb->names && xkb->names->keys)) fromDesc &= ~XkmKeyNamesMask;
        if (!xkb->geometry) fromDesc &= ~XkmGeometryMask;
        complete |= fromDesc;
    }

    // Without xkb or its names these bits stay incomplete, and the test against need decides
    // whether that matters.
    unsigned defaults = want & ~complete, missing = 0;
    if (xkb && xkb->names) {
        for (const Component& c : components) {
            if (!(defaults & c.bit)) continue;
            Atom atom = xkb->names->*c.atom;
            const char* text = atom != None ? NameForAtom(atom) : nullptr;
            if (text) {
                char* copy = CopyName(text);
                if (!copy) return FALSE;
                // The old string is freed here, so strings in names must come from the Xalloc
                // family. Copying first leaves the old string in place when memory runs out.
                Xfree(names->*c.name);
                names->*c.name = copy;
            } else if (c.bit == XkmSymbolsMask || c.bit == XkmGeometryMask) {
                return FALSE;
            } else {
                // Key names, types and compatibility may lack a source: the bit counts as
                // complete, but no section is written for it.
                missing |= c.bit;
            }
            complete |= c.bit;
        }
    }

    if (complete & XkmCompatMapMask)
        complete |= XkmIndicatorsMask | XkmVirtualModsMask;
    else if (complete & (XkmTypesMask | XkmSymbolsMask))
        complete |= XkmVirtualModsMask;
    if (need & ~complete) return FALSE;
    if ((complete & XkmSymbolsMask) &&
        (complete & (XkmTypesMask | XkmKeyNamesMask)) != (XkmTypesMask | XkmKeyNamesMask))
        return FALSE;

    const char* block;
    // The block has to fit the set as a whole, and the first match wins. A lone component, not
    // counting virtual modifiers, goes without an enclosing block; other mixes are refused.
    if ((complete & 0x97) == 0x17)
        block = "xkb_keymap";
    else if ((complete & 0xb6) == 0x02)
        block = "xkb_semantics";
    else if ((complete & 0x9f) == 0x15)
        block = "xkb_layout";
    else if (complete & ~0x7fu)
        return FALSE;
    else if (Count(complete & ~XkmVirtualModsMask) <= 1)
        block = nullptr;
    else
        return FALSE;

    unsigned includes = complete & ~(missing | fromDesc);
    // Refuse before writing anything when a name could not be written.
    if (block && !IncludeNameSafe(blockName)) return FALSE;
    for (const Component& c : components) {
        const char* n = names->*c.name;
        // A component included by name must have one. A component written from the description may
        // have none, since _AddIncl skips null.
        if ((includes & c.bit) && !n) return FALSE;
        if (((includes | fromDesc) & c.bit) && n && !IncludeNameSafe(n)) return FALSE;
    }

    if (block) fprintf(file, "%s \"%s\" {\n", block, blockName);
    for (const Component& c : components) {
        char* n = names->*c.name;
        if (fromDesc & c.bit) {
            c.writer(file, &finfo, FALSE, FALSE, _AddIncl, n);
        } else if (missing & c.bit) {
            if (c.bit == XkmTypesMask)
                fputs("Default types not implemented yet!\n", stderr);
            else if (c.bit == XkmCompatMapMask)
                fputs("Default interps not implemented yet!\n", stderr);
        } else if (includes & c.bit) {
            // The result can be ignored, because the loop above refused null and unsafe names.
            XkbWriteSectionFromName(file, c.kind, n);
        }
    }
    if (block) fputs("};\n", file);
    return TRUE;
}
