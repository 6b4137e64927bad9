// Statements of the symbols component: group names, keys and the
// modifier map.
#include <algorithm>

#include "compiler.h"

namespace xkbcomp {

namespace {

using Toks = std::vector<Token>;

// Turns a group written as a number or a word into an index from 0: both 2 and Group2 give 1.
// Anything else, including 0 and a fraction, gives -1, which callers must test before indexing.
int GroupOf(const Token& t) {
    if (t.kind == Tok::Number && !t.tenths && t.value >= 1 && t.value <= XkbNumKbdGroups)
        return static_cast<int>(t.value - 1);
    for (int g = 0; g < XkbNumKbdGroups; g++)
        if (t.IsWord("group" + std::to_string(g + 1))) return g;
    return -1;
}

// Longest list of symbols or actions for one group.
constexpr size_t MaxLevels = 63;

} // namespace

// Merges field by field, not key by key. Under Override a field set in from wins; under any other
// mode it only fills a gap. A field that from leaves unset does not clear one in into.
void MergeKey(KeyDef* into, const KeyDef& from, Merge merge) {
    const bool over = merge == Merge::Override;
    for (int g = 0; g < XkbNumKbdGroups; g++) {
        KeyDef::Group& a = into->groups[g];
        const KeyDef::Group& b = from.groups[g];
        if (b.type && (over || !a.type)) a.type = b.type;
        // A symbol list is taken whole, not level by level. An empty list "[ ]" still counts as
        // set, so under Override it replaces a filled one.
        if (b.syms && (over || !a.syms)) a.syms = b.syms;
        if (b.acts && (over || !a.acts)) a.acts = b.acts;
    }
    if (from.repeat && (over || !into->repeat)) into->repeat = from.repeat;
    if (from.vmods && (over || !into->vmods)) into->vmods = from.vmods;
    if (from.groupInfo && (over || !into->groupInfo)) into->groupInfo = from.groupInfo;
    if (from.behavior && (over || !into->behavior)) {
        // The overlay key name belongs to the behavior and must move with it, or an overlay would
        // end up pointing at the key of the other definition.
        into->behavior = from.behavior;
        into->overlayKey = from.overlayKey;
    }
}

// Reads a bracketed list of keysyms, one for each shift level. Keysyms are given as numbers;
// NoSymbol becomes 0 and holds the place of an empty level. On success *i stands after the closing
// bracket.
bool Compiler::SymList(const Toks& t, size_t* i, size_t end, std::vector<KeySym>* out) {
    if (!Expect(t, i, end, '[')) return false;
    out->clear();
    while (*i < end && !t[*i].Is(']')) {
        const Token& s = t[*i];
        if (s.IsWord("NoSymbol"))
            out->push_back(0);
        else if (s.kind == Tok::Number && !s.tenths)
            out->push_back(static_cast<KeySym>(s.value));
        else
            return Fail(s, "expected a keysym number");
        // Tested after the push, so 63 entries pass and the 64th fails.
        if (out->size() > MaxLevels) return Fail(s, "too many symbols");
        (*i)++;
        // The comma is optional, so "[1 2]" and "[1, 2,]" both give two symbols.
        if (*i < end && t[*i].Is(',')) (*i)++;
    }
    return Expect(t, i, end, ']');
}

bool Compiler::ActList(const Toks& t, size_t* i, size_t end, std::vector<XkbAction>* out) {
    if (!Expect(t, i, end, '[')) return false;
    out->clear();
    while (*i < end && !t[*i].Is(']')) {
        XkbAction act;
        // ParseAction moves *i past the action itself, so unlike SymList this loop has no step of
        // its own.
        if (!ParseAction(t, i, end, &act)) return false;
        out->push_back(act);
        if (out->size() > MaxLevels) return Fail(t[*i], "too many actions");
        if (*i < end && t[*i].Is(',')) (*i)++;
    }
    return Expect(t, i, end, ']');
}

// Fills key from the braces after its name. A field is either a bare symbol list, which goes to
// the next free group, or a word with an optional group in brackets and an optional value. When a
// field is repeated, the later one replaces the earlier.
bool Compiler::KeyBody(const Toks& t, size_t* i, size_t end, KeyDef* key) {
    if (!Expect(t, i, end, '{')) return false;
    int nextGroup = 0;
    bool allowNone = false;
    while (*i < end && !t[*i].Is('}')) {
        const Token& f = t[*i];
        // Bare lists number themselves: the first goes to index 0, the second to index 1, and so
        // on until the groups run out.
        if (f.Is('[')) {
            if (nextGroup >= XkbNumKbdGroups) return Fail(f, "too many groups");
            std::vector<KeySym> syms;
            if (!SymList(t, i, end, &syms)) return false;
            key->groups[nextGroup++].syms = std::move(syms);
        } else if (f.kind != Tok::Ident) {
            return Fail(f, "unexpected key field");
        } else {
            (*i)++;
            int group = -1;
            if (*i < end && t[*i].Is('[')) {
                (*i)++;
                if (*i < end) group = GroupOf(t[*i]);
                if (group < 0) return Fail(f, "expected a group");
                (*i)++;
                if (!Expect(t, i, end, ']')) return false;
            }
            const bool assigned = *i < end && t[*i].Is('=');
            if (assigned) (*i)++;
            // Past this check, a branch that requires "=" can rely on v being a token inside the
            // range.
            if (assigned && *i >= end) return Fail(f, "expected a value");
            // A flag such as groupsWrap may be the last token, and then *i equals end. t must
            // therefore hold a token at index end, as it does for a section body, where that is
            // the closing brace.
            const Token& v = t[std::min(*i, end)];
            if (f.IsWord("type") && assigned && v.kind == Tok::String) {
                // Without a group the type goes to every group, so order matters: type="A",
                // type[Group2]="B" leaves B in the second group, while the reverse order leaves A
                // in all of them.
                for (int g = 0; g < XkbNumKbdGroups; g++)
                    if (group < 0 || g == group) key->groups[g].type = v.text;
                (*i)++;
            } else if (f.IsWord("symbols") && assigned && group >= 0) {
                std::vector<KeySym> syms;
                if (!SymList(t, i, end, &syms)) return false;
                key->groups[group].syms = std::move(syms);
                // Bare lists go on after the highest group named so far. After symbols[Group3] the
                // next bare list goes to index 3, and naming a lower group later does not move the
                // counter back.
                nextGroup = std::max(nextGroup, group + 1);
            } else if (f.IsWord("actions") && assigned && group >= 0) {
                std::vector<XkbAction> acts;
                if (!ActList(t, i, end, &acts)) return false;
                key->groups[group].acts = std::move(acts);
            } else if (f.IsWord("repeat") && assigned) {
                if (v.IsWord("yes") || v.IsWord("true") || v.IsWord("on"))
                    key->repeat = true;
                else if (v.IsWord("no") || v.IsWord("false") || v.IsWord("off"))
                    key->repeat = false;
                else if (!v.IsWord("default"))
                    return Fail(v, "bad repeat");
                (*i)++;
            } else if ((f.IsWord("virtualMods") || f.IsWord("vmods")) && assigned) {
                ModSpec m;
                if (!ParseModMask(t, i, end, &m)) return false;
                key->vmods = m.vmods;
            } else if (f.IsWord("groupsClamp") && !assigned) {
                // The three groups fields each write the whole of groupInfo, so the last one given
                // decides how out-of-range groups are treated.
                key->groupInfo = 0x40;
            } else if (f.IsWord("groupsWrap") && !assigned) {
                key->groupInfo = 0x00;
            } else if (f.IsWord("groupsRedirect") && assigned) {
                int g = GroupOf(v);
                if (g < 0) return Fail(v, "expected a group");
                // Bit 7 marks redirection and the target group sits from bit 4 up: for Group3 g is
                // 2, which gives 0x80 | 0x20 = 0xa0.
                key->groupInfo = static_cast<CARD8>(0x80 | (g << 4));
                (*i)++;
            } else if (f.IsWord("lock") && assigned) {
                if (v.IsWord("permanent"))
                    key->behavior = XkbBehavior{XkbKB_Lock | XkbKB_Permanent, 0};
                else if (v.IsWord("true") || v.IsWord("yes"))
                    key->behavior = XkbBehavior{XkbKB_Lock, 0};
                else if (v.IsWord("false") || v.IsWord("no"))
                    key->behavior = XkbBehavior{XkbKB_Default, 0};
                else
                    return Fail(v, "bad lock");
                (*i)++;
            } else if (f.IsWord("allowNone") && !assigned) {
                // allowNone may stand before or after the radio group. The local flag serves the
                // first order, and patching the stored behavior serves the second. The mask 0x7f
                // drops the permanent bit, so permanent radio groups match as well.
                allowNone = true;
                if (key->behavior && (key->behavior->type & 0x7f) == XkbKB_RadioGroup)
                    key->behavior->data |= 0x80;
            } else if ((f.IsWord("radioGroup") || f.IsWord("permanentRadioGroup")) && assigned) {
                if (v.kind != Tok::Number || v.tenths || v.value < 1 || v.value > 128)
                    return Fail(v, "bad radio group");
                CARD8 type = XkbKB_RadioGroup;
                if (f.IsWord("permanentRadioGroup")) type |= XkbKB_Permanent;
                // Groups 1 to 128 are stored as 0 to 127, which leaves bit 7 free for allowNone:
                // group 5 with it gives 4 | 0x80 = 0x84.
                key->behavior =
                    XkbBehavior{type, static_cast<CARD8>((v.value - 1) | (allowNone ? 0x80 : 0))};
                (*i)++;
            } else if ((f.IsWord("overlay1") || f.IsWord("overlay2") ||
                        f.IsWord("permanentOverlay1") || f.IsWord("permanentOverlay2")) &&
                       assigned) {
                const bool two = f.text.back() == '2';
                CARD8 type = two ? XkbKB_Overlay2 : XkbKB_Overlay1;
                // The plain names have exactly eight letters, so a longer one must be a permanent
                // form.
                if (f.text.size() > 8) type |= XkbKB_Permanent;
                // A key given by name has no keycode yet, so the name is kept and data stays 0. A
                // number goes straight into data, and the name is cleared so that one from an
                // earlier overlay field does not linger.
                if (v.kind == Tok::KeyName) {
                    key->overlayKey = v.text;
                    key->behavior = XkbBehavior{type, 0};
                } else if (v.kind == Tok::Number && !v.tenths && v.value <= 255) {
                    key->overlayKey.clear();
                    key->behavior = XkbBehavior{type, static_cast<CARD8>(v.value)};
                } else {
                    return Fail(v, "bad overlay key");
                }
                (*i)++;
            } else {
                return Fail(f, "unknown key field \"" + f.text + "\"");
            }
        }
        // Fields need a comma between them, though one before the closing brace is accepted.
        if (*i < end && t[*i].Is(','))
            (*i)++;
        else if (*i < end && !t[*i].Is('}'))
            return Fail(t[*i], "expected , or }");
    }
    return Expect(t, i, end, '}');
}

// Handles one statement, chosen by its first word. merge decides who wins when a group name or key
// is already defined.
bool Compiler::SymbolsStmt(const Toks& t, size_t* i, size_t end, Merge merge) {
    const Token& w = t[*i];
    if (w.IsWord("virtual_modifiers")) return VModDecl(t, i, end);
    if (w.IsWord("name")) {
        (*i)++;
        int g = -1;
        if (!Expect(t, i, end, '[')) return false;
        if (*i < end) g = GroupOf(t[*i]);
        if (g < 0) return Fail(w, "expected a group");
        (*i)++;
        if (!Expect(t, i, end, ']') || !Expect(t, i, end, '=')) return false;
        if (*i >= end || t[*i].kind != Tok::String) return Fail(w, "expected a group name");
        auto& slot = symbols.groupNames[static_cast<size_t>(g)];
        // Follows the rule of MergeKey: without Override the first name given to a group stays.
        if (merge == Merge::Override || !slot) slot = t[*i].text;
        (*i)++;
        return Expect(t, i, end, ';');
    }
    if (w.IsWord("key")) {
        (*i)++;
        if (*i >= end || t[*i].kind != Tok::KeyName) return Fail(w, "expected a key name");
        // The body is parsed into a fresh KeyDef, so a syntax error in it leaves symbols.keys
        // untouched, and MergeKey can tell which fields this statement set.
        KeyDef def;
        def.name = t[(*i)++].text;
        if (!KeyBody(t, i, end, &def)) return false;
        auto found = std::find_if(symbols.keys.begin(), symbols.keys.end(),
                                  [&](const KeyDef& k) { return k.name == def.name; });
        if (found == symbols.keys.end()) {
            // The limit applies to new names only; a key that is already listed can still be
            // merged when the table is full.
            if (symbols.keys.size() >= 256) return Fail(w, "too many keys");
            symbols.keys.push_back(std::move(def));
        } else {
            MergeKey(&*found, def, merge);
        }
        return true;
    }
    if (w.IsWord("modifier_map") || w.IsWord("modmap") || w.IsWord("mod_map")) {
        (*i)++;
        int mod = *i < end && t[*i].kind == Tok::Ident ? ModifierIndex(t[*i].text) : -1;
        if (mod < 0) return Fail(w, "expected a modifier");
        (*i)++;
        if (!Expect(t, i, end, '{')) return false;
        while (*i < end && !t[*i].Is('}')) {
            const Token& k = t[(*i)++];
            // modMap grows across statements, so this bounds the total and not a single list.
            // Duplicates are kept and count too.
            if (symbols.modMap.size() >= 4096) return Fail(k, "modifier map too large");
            // Each entry has either a key name or a keysym. For Shift { <LFSH>, 0xffe2 } the first
            // entry holds "LFSH" and no keysym, the second an empty name and 0xffe2.
            if (k.kind == Tok::KeyName)
                symbols.modMap.push_back({mod, k.text, std::nullopt});
            else if (k.kind == Tok::Number && !k.tenths)
                symbols.modMap.push_back({mod, "", static_cast<KeySym>(k.value)});
            else
                return Fail(k, "expected a key or keysym");
            if (*i < end && t[*i].Is(',')) (*i)++;
        }
        if (!Expect(t, i, end, '}')) return false;
        return Expect(t, i, end, ';');
    }
    return Fail(w, "unexpected \"" + w.text + "\" in symbols");
}

} // namespace xkbcomp
