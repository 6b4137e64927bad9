// Reading keymap source: sections, includes under the root and the
// statements of each component, into the compiler's records.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "compiler.h"
#include "xkb/xkbsrv.h"
#include "xkb/xkbtext.h"

namespace xkbcomp {

namespace {

using Toks = std::vector<Token>;

// Compares without regard to case. The casts to unsigned char matter because tolower is undefined
// for negative char values other than EOF.
bool SameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Index of w among names (in any case), or -1.
// Index of w among the texts the server's writers give values 0 to
// count - 1, in any case: what they write reads back.
template <typename Text> int TextIndex(std::string_view w, int count, Text text) {
    // Scans upward and stops at the first match, so if two values share a text the lower one is
    // returned.
    for (int i = 0; i < count; i++)
        if (SameWord(w, text(static_cast<unsigned>(i)))) return i;
    return -1;
}
template <size_t N> int WordIndex(std::string_view w, const char* const (&names)[N]) {
    return TextIndex(w, static_cast<int>(N), [&](unsigned i) { return std::string(names[i]); });
}

int MatchIndex(std::string_view w) {
    // The count is one past the last value, so that XkbSI_Exactly itself is among the texts tried.
    return TextIndex(w, XkbSI_Exactly + 1,
                     [](unsigned i) { return XkbSIMatchText(i, XkbXKBFile); });
}
// Returns the bit's position, not its mask. Callers test for a negative result first and then
// shift: position 3 becomes 0x08.
int WhichBit(std::string_view w) {
    return TextIndex(w, 5, [](unsigned i) { return XkbIMWhichStateMaskText(1u << i, XkbXKBFile); });
}
// Also a bit position, from 0 to 12. The same thirteen bits make up the 0x1fff that ControlsMask
// gives for "all", so the two have to change together.
int ControlBit(std::string_view w) {
    return TextIndex(w, 13, [](unsigned i) { return XkbControlsMaskText(1u << i, XkbXKBFile); });
}
int ActionType(std::string_view w) {
    return TextIndex(w, XkbSA_LockDeviceBtn + 1,
                     [](unsigned i) { return XkbActionTypeText(i, XkbXKBFile); });
}

// The virtual modifiers the built-in tables use keep their indices.
struct PreferredVMod {
    const char* name;
    int index;
};
// VModIndex reads this table twice: to give these names their own slot, and to keep other names
// out of slots 0 to 4 while any other slot is free.
constexpr PreferredVMod preferredVMods[] = {
    {"NumLock", 0}, {"Alt", 1}, {"LevelThree", 2}, {"ModeSwitch", 3}, {"ScrollLock", 4}};

} // namespace

int ModifierIndex(std::string_view w) {
    // "Ctrl" is accepted as a second spelling of real modifier 2. Other words must match the
    // server's texts for indices 0 to 7, and -1 tells ParseModMask to try the virtual modifiers.
    if (SameWord(w, "Ctrl")) return 2;
    return TextIndex(w, 8, [](unsigned i) { return XkbModIndexText(i, XkbXKBFile); });
}

namespace {

// "Level3" or "3": 1-based level, 0 when neither.
int LevelNumber(const Token& t) {
    // A number written with tenths is not a level, and neither is one outside 1 to 63. Both give
    // 0, which callers take as an error.
    if (t.kind == Tok::Number && !t.tenths) return t.value >= 1 && t.value <= 63 ? int(t.value) : 0;
    if (t.kind != Tok::Ident || t.text.size() < 6 || !SameWord(t.text.substr(0, 5), "level"))
        return 0;
    int n = 0;
    for (size_t i = 5; i < t.text.size(); i++) {
        // Testing n before it grows keeps a long run of digits from overflowing. "level640" stops
        // at its third digit with n at 64, while "level64" leaves the loop and is refused by the
        // range test below.
        if (!std::isdigit(static_cast<unsigned char>(t.text[i])) || n > 63) return 0;
        n = n * 10 + (t.text[i] - '0');
    }
    return n >= 1 && n <= 63 ? n : 0;
}

// An empty result means the word is not a boolean at all, which callers must keep apart from a
// plain false.
std::optional<bool> Boolean(const Token& t) {
    if (t.IsWord("true") || t.IsWord("yes") || t.IsWord("on")) return true;
    if (t.IsWord("false") || t.IsWord("no") || t.IsWord("off")) return false;
    return std::nullopt;
}

// Action records hold virtual modifiers as two bytes, high byte first in the argument list: 0x0102
// is stored as 0x01 and 0x02.
void SetVMods(CARD8* high, CARD8* low, CARD16 vmods) {
    *high = static_cast<CARD8>(vmods >> 8);
    *low = static_cast<CARD8>(vmods & 0xff);
}

} // namespace

// A path under the root: relative, each part a plain name.
bool SafeRelative(const std::string& path) {
    if (path.empty() || path.size() > 1000 || path[0] == '/') return false;
    size_t start = 0;
    // The "<=" gives a trailing slash one more round. For "a/" start becomes 2, equal to the size,
    // and the empty last part is refused.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        // The character set leaves out spaces, parentheses, "+" and "|", so a name that passes
        // holds none of the marks that have a meaning in include lists.
        for (char c : part)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.')
                return false;
        start = slash + 1;
    }
    return true;
}

bool Compiler::Fail(const Token& at, const std::string& what) {
    // The first error wins. Outer callers may call Fail again while unwinding, and the message
    // from the place where things first went wrong survives. The result is always false, so
    // callers can write "return Fail(...)".
    if (error_.empty()) error_ = label_ + ":" + std::to_string(at.line) + ": " + what;
    return false;
}

bool Compiler::Fail(const std::string& what) {
    // For errors with no token to point at. The label is left out when none has been set, which
    // happens when ReadRootFile is used directly, as list mode does.
    if (error_.empty()) error_ = label_.empty() ? what : label_ + ": " + what;
    return false;
}

bool Compiler::ReadRootFile(const std::string& relative, std::string* text) {
    if (!SafeRelative(relative)) return Fail("\"" + relative + "\" is not a name under the root");
    // Each part is opened below the one before without following links,
    // so that no link inside the root leads out of it.
    int fd = open(root_.empty() ? "." : root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The loop holds one descriptor at a time. For "symbols/us" it opens "symbols" below the root,
    // then "us" below that.
    size_t start = 0;
    while (fd >= 0) {
        size_t slash = relative.find('/', start);
        const bool last = slash == std::string::npos;
        const std::string part = relative.substr(start, last ? std::string::npos : slash - start);
        // Inner parts must be directories. The last part is opened with O_NONBLOCK so that a FIFO
        // cannot stall the open before fstat gets the chance to reject it.
        const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? O_NONBLOCK : O_DIRECTORY);
        int next = openat(fd, part.c_str(), flags);
        // The parent can be closed at once, whether or not openat worked, since the new descriptor
        // does not depend on it. A failed openat puts -1 in fd and ends the loop with nothing left
        // open.
        close(fd);
        fd = next;
        if (last) break;
        start = slash + 1;
    }
    if (fd < 0) return Fail("cannot open \"" + relative + "\"");
    struct stat st;
    // Type and size are checked on the open descriptor, so they describe the very file that is
    // read below, even if the name is replaced meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<unsigned long long>(st.st_size) > MaxSourceBytes) {
        close(fd);
        return Fail("\"" + relative + "\" is not a readable source file");
    }
    text->clear();
    char buf[8192];
    while (true) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            close(fd);
            return Fail("cannot read \"" + relative + "\"");
        }
        if (n == 0) break;
        // The size is checked again while reading because the file may grow after fstat. The test
        // comes before the append, so text never exceeds MaxSourceBytes.
        if (text->size() + static_cast<size_t>(n) > MaxSourceBytes) {
            close(fd);
            return Fail("\"" + relative + "\" is too large");
        }
        text->append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

bool Compiler::CompileText(std::string_view text, std::string_view label, std::string_view map) {
    // Errors from here on are prefixed with this label. IncludeOne swaps it while it works on an
    // included file and puts it back afterwards.
    label_ = std::string(label);
    Toks toks;
    std::string err;
    if (!Tokenise(text, &toks, &err)) return Fail(err);
    std::vector<Section> sections;
    if (!FindSections(toks, 0, toks.size(), &sections, &err)) return Fail(err);
    const Section* s = ChooseSection(sections, map);
    if (!s) return Fail(map.empty() ? "no section" : "no map named \"" + std::string(map) + "\"");
    // These three kinds wrap other sections, so their bodies are split again by Keymap. Any other
    // kind is compiled as a single component.
    if (s->kind == Kind::Keymap || s->kind == Kind::Semantics || s->kind == Kind::Layout)
        return Keymap(toks, *s);
    return Component(toks, *s, Merge::Override, 0);
}

bool Compiler::CompileFile(const std::string& relative, std::string_view map) {
    std::string text;
    // The label is set before reading so that a failure to open or read the file is already
    // reported under its name.
    label_ = relative;
    if (!ReadRootFile(relative, &text)) return false;
    return CompileText(text, relative, map);
}

bool Compiler::Keymap(const Toks& t, const Section& s) {
    std::vector<Section> parts;
    std::string err;
    // Searches only the tokens between the outer braces, so p.begin and p.end are still positions
    // in the same token vector t.
    if (!FindSections(t, s.begin, s.end, &parts, &err)) return Fail(err);
    for (const Section& p : parts) {
        // Relies on the enum order: component kinds come before NumComponentKinds and wrapper
        // kinds do not. The token before p.begin supplies the line number for the message.
        if (static_cast<int>(p.kind) >= NumComponentKinds)
            return Fail(t[p.begin - 1], "a keymap block inside a keymap block");
        if (!Component(t, p, Merge::Override, 0)) return false;
    }
    return true;
}

bool Compiler::Component(const Toks& t, const Section& s, Merge merge, int depth) {
    const int k = static_cast<int>(s.kind);
    // k is an array index, so a wrapper kind must not get here: CompileText sends those to Keymap,
    // and Keymap refuses nested ones.
    have[k] = true;
    std::string* name = nullptr;
    switch (s.kind) {
    case Kind::Keycodes:
        name = &keycodes.name;
        break;
    case Kind::Types:
        name = &types.name;
        break;
    case Kind::Compat:
        name = &compat.name;
        break;
    case Kind::Symbols:
        name = &symbols.name;
        break;
    case Kind::Geometry:
        name = &geometryName;
        break;
    default:
        break;
    }
    // The first name found is kept. A later section of the same kind adds its statements but does
    // not rename the component.
    if (name && name->empty() && !s.name.empty()) *name = s.name;
    // An unnamed section is known by its first include.
    if (name && name->empty() && s.begin + 1 < s.end && t[s.begin].IsWord("include") &&
        t[s.begin + 1].kind == Tok::String)
        *name = t[s.begin + 1].text;
    return Body(t, s.kind, s.begin, s.end, merge, depth);
}

// Runs the statements of one section body. Component calls it for a top-level section and
// IncludeOne for an included one, so an include adds content without touching have or the
// component's name.
bool Compiler::Body(const Toks& t, Kind kind, size_t begin, size_t end, Merge merge, int depth) {
    // The defaults set by "interpret.repeat = ..." belong to one body. Saving and resetting them
    // gives an included section fresh defaults and keeps its own settings from leaking back to the
    // section that included it.
    const CARD8 savedFlags = interpFlags_;
    const bool savedLevelOne = interpLevelOne_;
    interpFlags_ = 0;
    interpLevelOne_ = false;
    size_t i = begin;
    bool ok = true;
    // Each statement parser must either move i forward or return false, as nothing else here
    // advances it.
    while (ok && i < end) {
        const Token& w = t[i];
        if (w.Is(';')) {
            i++;
            continue;
        }
        // The merge words count as includes only when a string follows. Otherwise the word is left
        // for the statement parser of this kind to judge.
        if ((w.IsWord("include") || w.IsWord("override") || w.IsWord("augment") ||
             w.IsWord("replace")) &&
            i + 1 < end && t[i + 1].kind == Tok::String) {
            Merge m = w.IsWord("augment") ? Merge::Augment : Merge::Override;
            // Augment is inherited: inside an augmenting include, even "override" only fills in
            // what is not yet defined.
            if (merge == Merge::Augment) m = Merge::Augment;
            ok = Include(t[i + 1].text, kind, m, depth + 1, w);
            i += 2;
            continue;
        }
        switch (kind) {
        case Kind::Keycodes:
            ok = KeycodesStmt(t, &i, end, merge);
            break;
        case Kind::Types:
            ok = TypesStmt(t, &i, end, merge);
            break;
        case Kind::Compat:
            ok = CompatStmt(t, &i, end, merge);
            break;
        case Kind::Symbols:
            ok = SymbolsStmt(t, &i, end, merge);
            break;
        default:
            ok = GeometryStmt(t, &i, end, merge);
            break;
        }
    }
    interpFlags_ = savedFlags;
    interpLevelOne_ = savedLevelOne;
    return ok;
}

bool Compiler::Include(const std::string& list, Kind kind, Merge merge, int depth,
                       const Token& at) {
    // The depth limit is also what ends a cycle of files that include each other.
    if (depth > MaxIncludeDepth) return Fail(at, "includes nested too deeply");
    if (list.empty()) return Fail(at, "empty include");
    size_t pos = 0;
    // The first part uses the caller's merge mode. In "a+b(c)|d" under Override, a and b(c)
    // override while d augments.
    Merge m = merge;
    while (pos < list.size()) {
        size_t next = list.find_first_of("+|", pos);
        if (next == std::string::npos) next = list.size();
        std::string part = list.substr(pos, next - pos);
        std::string file = part, map;
        size_t open = part.find('(');
        if (open != std::string::npos) {
            // The only ")" must be the last character, so "us(intl)x" is refused. back() is valid
            // here because part holds at least the "(".
            if (part.back() != ')' || part.find(')') != part.size() - 1)
                return Fail(at, "bad include \"" + list + "\"");
            file = part.substr(0, open);
            // Drops the file name and both brackets: "us(intl)" has size 8 and open at 2, so four
            // characters from position 3 give "intl".
            map = part.substr(open + 1, part.size() - open - 2);
        }
        // Catches an empty part, as left by a leading separator or by two in a row.
        if (file.empty()) return Fail(at, "bad include \"" + list + "\"");
        if (!IncludeOne(file, map, kind, m, depth, at)) return false;
        // The separator just passed decides the mode of the next part. An augmenting include stays
        // augmenting even across "+".
        if (next < list.size())
            m = list[next] == '|' || merge == Merge::Augment ? Merge::Augment : Merge::Override;
        pos = next + 1;
        // A list ending in a separator is an error. For "us+", next is 2 and pos becomes 3, the
        // size of the list. By then "us" has already been merged, but the false result stops the
        // compile.
        if (next < list.size() && pos >= list.size())
            return Fail(at, "bad include \"" + list + "\"");
    }
    return true;
}

bool Compiler::IncludeOne(const std::string& file, const std::string& map, Kind kind, Merge merge,
                          int depth, const Token& at) {
    // The kind picks the directory, so the same file name in a symbols section and in a types
    // section refers to different files.
    std::string relative = std::string(KindDirectory(kind)) + "/" + file;
    std::string text;
    // Reading happens before the label changes, so a missing file is reported under the label of
    // the file that asked for it.
    if (!ReadRootFile(relative, &text)) return false;
    Toks toks;
    std::string err;
    // Messages raised inside the included text must name that file, and messages after it must
    // name the includer again. This is why the label is restored on success and failure alike.
    const std::string saved = label_;
    label_ = relative;
    bool ok = false;
    std::vector<Section> sections;
    if (!Tokenise(text, &toks, &err) || !FindSections(toks, 0, toks.size(), &sections, &err)) {
        Fail(err);
    } else if (const Section* s = ChooseSection(sections, map); !s) {
        Fail("no map named \"" + map + "\"");
    } else if (!KindFits(s->kind, kind)) {
        Fail(toks[s->begin - 1], "not a " + std::string(KindDirectory(kind)) + " section");
    } else {
        // The requested kind is passed on, not the section's own, so the body is read with the
        // same statement parser as the including section.
        ok = Body(toks, kind, s->begin, s->end, merge, depth);
    }
    label_ = saved;
    // Makes sure a failure never leaves without a message. When one is already recorded, it is
    // kept.
    if (!ok && error_.empty()) Fail(at, "include failed");
    return ok;
}

bool Compiler::Expect(const Toks& t, size_t* i, size_t end, char c) {
    // The position moves only on a match. On failure the token at i, or at end if the input ran
    // out, gives the line, so t must hold an element at index end. The other parsers rely on this
    // too.
    if (*i < end && t[*i].Is(c)) {
        (*i)++;
        return true;
    }
    return Fail(t[std::min(*i, end)], std::string("expected ") + c);
}

bool Compiler::Int(const Toks& t, size_t* i, size_t end, long* out) {
    bool neg = false;
    // The index steps past the sign while the sign is being tested, so "+" is skipped as well and
    // leaves neg false.
    if (*i < end && (t[*i].Is('-') || t[*i].Is('+'))) neg = t[(*i)++].Is('-');
    // A number with tenths is refused rather than rounded. *out is left alone on failure.
    if (*i >= end || t[*i].kind != Tok::Number || t[*i].tenths)
        return Fail(t[std::min(*i, end)], "expected a number");
    *out = neg ? -t[*i].value : t[*i].value;
    (*i)++;
    return true;
}

int Compiler::VModIndex(const std::string& name, bool create) {
    // Existing names are searched first, in any case, so a name keeps its index no matter how
    // often or where it is mentioned.
    for (int v = 0; v < XkbNumVirtualMods; v++)
        if (SameWord(vmodNames[v], name)) return v;
    if (!create) return -1;
    for (const PreferredVMod& p : preferredVMods)
        if (SameWord(p.name, name) && vmodNames[p.index].empty()) {
            // A preferred name is stored in the table's spelling, not the source's. If its slot is
            // already occupied, it falls through and is placed like any other name.
            vmodNames[p.index] = p.name;
            return p.index;
        }
    // Other names start outside the reserved slots: in an empty table a first name that is not in
    // preferredVMods gets index 5.
    for (int v = 0; v < XkbNumVirtualMods; v++) {
        bool reserved = false;
        for (const PreferredVMod& p : preferredVMods)
            reserved |= p.index == v;
        if (!reserved && vmodNames[v].empty()) {
            vmodNames[v] = name;
            return v;
        }
    }
    // With the unreserved slots full, a reserved one is given out after all. The function returns
    // -1 only when every slot is in use.
    for (int v = 0; v < XkbNumVirtualMods; v++)
        if (vmodNames[v].empty()) {
            vmodNames[v] = name;
            return v;
        }
    return -1;
}

bool Compiler::ParseModMask(const Toks& t, size_t* i, size_t end, ModSpec* out) {
    *out = ModSpec{};
    // Reads terms joined by "+" and stops at the first token after a term that is not "+". That
    // token is left for the caller, which checks for its own delimiter.
    while (true) {
        if (*i >= end) return Fail(t[end], "expected modifiers");
        const Token& w = t[*i];
        // A number is the index of a virtual modifier, not a mask: 3 sets bit 3, which is 0x0008
        // in vmods.
        if (w.kind == Tok::Number && !w.tenths && w.value < XkbNumVirtualMods) {
            out->vmods |= static_cast<CARD16>(1u << w.value);
        } else if (w.kind != Tok::Ident) {
            return Fail(w, "expected modifiers");
        } else if (w.IsWord("none")) {
        } else if (w.IsWord("all")) {
            // "all" means the eight real modifiers and adds no virtual ones.
            out->real = 0xff;
        } else if (int m = ModifierIndex(w.text); m >= 0) {
            // Real modifiers are tried before virtual ones, so a word that names a real modifier
            // cannot also be used here as a virtual modifier.
            out->real |= static_cast<CARD8>(1u << m);
        } else {
            // An unknown name is created on the spot, so a mask may mention a virtual modifier
            // before any declaration of it. Only a full table makes this fail.
            int v = VModIndex(w.text, true);
            if (v < 0) return Fail(w, "too many virtual modifiers");
            out->vmods |= static_cast<CARD16>(1u << v);
        }
        (*i)++;
        if (*i < end && t[*i].Is('+'))
            (*i)++;
        else
            return true;
    }
}

bool Compiler::VModDecl(const Toks& t, size_t* i, size_t end) {
    (*i)++;
    while (true) {
        if (*i >= end || t[*i].kind != Tok::Ident)
            return Fail(t[std::min(*i, end)], "expected a name");
        // Declaring a name again is harmless, since VModIndex returns the index it already has.
        int v = VModIndex(t[*i].text, true);
        if (v < 0) return Fail(t[*i], "too many virtual modifiers");
        (*i)++;
        if (*i < end && t[*i].Is('=')) {
            (*i)++;
            ModSpec m;
            if (!ParseModMask(t, i, end, &m)) return false;
            // Just the real bits become the binding. "NumLock=Mod2" stores 0x10 at index 0, while
            // a name without "=" leaves an earlier binding as it was.
            vmodBindings[v] = m.real;
        }
        if (*i < end && t[*i].Is(',')) {
            (*i)++;
            continue;
        }
        return Expect(t, i, end, ';');
    }
}

// ---- keycodes ----

bool Compiler::KeycodesStmt(const Toks& t, size_t* i, size_t end, Merge merge) {
    const Token& w = t[*i];
    long v = 0;
    if (w.IsWord("minimum") || w.IsWord("maximum")) {
        (*i)++;
        if (!Expect(t, i, end, '=') || !Int(t, i, end, &v)) return false;
        if (v < XkbMinLegalKeyCode || v > XkbMaxLegalKeyCode)
            return Fail(w, "keycode out of range");
        int& field = w.IsWord("minimum") ? keycodes.minimum : keycodes.maximum;
        // A negative field means the limit has not been set, so Augment fills it once and leaves
        // it alone after that.
        if (merge == Merge::Override || field < 0) field = static_cast<int>(v);
        return Expect(t, i, end, ';');
    }
    if (w.IsWord("alias")) {
        (*i)++;
        // The whole "<A> = <B>" group is checked before any of it is read, so the three lookups
        // stay below end.
        if (*i + 2 >= end || t[*i].kind != Tok::KeyName || !t[*i + 1].Is('=') ||
            t[*i + 2].kind != Tok::KeyName)
            return Fail(w, "bad alias");
        const std::string alias = t[*i].text, real = t[*i + 2].text;
        *i += 3;
        // The alias name is the key of the list: a second definition replaces the target under
        // Override and is ignored under Augment.
        auto found = std::find_if(keycodes.aliases.begin(), keycodes.aliases.end(),
                                  [&](const auto& a) { return a.first == alias; });
        if (found == keycodes.aliases.end())
            keycodes.aliases.emplace_back(alias, real);
        else if (merge == Merge::Override)
            found->second = real;
        return Expect(t, i, end, ';');
    }
    bool isVirtual = false;
    if (w.IsWord("virtual")) {
        isVirtual = true;
        (*i)++;
    }
    if (*i < end && t[*i].IsWord("indicator")) {
        const Token& at = t[*i];
        (*i)++;
        if (!Int(t, i, end, &v)) return false;
        // Indicators are numbered from 1 in the source and stored from 0, so indicator 1 goes to
        // leds[0].
        if (v < 1 || v > XkbNumIndicators) return Fail(at, "indicator out of range");
        if (!Expect(t, i, end, '=')) return false;
        if (*i >= end || t[*i].kind != Tok::String) return Fail(at, "expected an indicator name");
        auto& led = keycodes.leds[static_cast<size_t>(v - 1)];
        if (merge == Merge::Override || !led) led = KeycodesInfo::Led{t[*i].text, isVirtual};
        (*i)++;
        return Expect(t, i, end, ';');
    }
    // "virtual" has a meaning only before "indicator", so any other word after it is an error.
    if (isVirtual) return Fail(w, "expected indicator");
    bool alternate = false;
    if (t[*i].IsWord("alternate")) {
        alternate = true;
        (*i)++;
    }
    if (*i >= end || t[*i].kind != Tok::KeyName)
        return Fail(t[std::min(*i, end)], "expected a key");
    const Token& key = t[(*i)++];
    if (!Expect(t, i, end, '=') || !Int(t, i, end, &v)) return false;
    if (v < XkbMinLegalKeyCode || v > XkbMaxLegalKeyCode) return Fail(key, "keycode out of range");
    auto found = keycodes.keys.find(key.text);
    // Under Augment a key that already has a code keeps it, and the whole step is skipped.
    if (found == keycodes.keys.end() || merge == Merge::Override) {
        bool taken = false;
        // Looks for other names that hold the same code. The iterator is advanced by hand because
        // erase already returns the next element.
        for (auto it = keycodes.keys.begin(); it != keycodes.keys.end();) {
            if (it->second == v && it->first != key.text) {
                if (merge == Merge::Augment) {
                    taken = true;
                    ++it;
                } else if (!alternate) {
                    // A later override takes the code over: if <A> is 10 and then <B> = 10 is
                    // read, <A> disappears. With "alternate" both names stay on code 10.
                    it = keycodes.keys.erase(it);
                } else {
                    ++it;
                }
            } else {
                ++it;
            }
        }
        // An augmenting key whose code belongs to another name is dropped, unless "alternate"
        // allows the code to be shared.
        if (!taken || alternate) keycodes.keys[key.text] = static_cast<int>(v);
    }
    return Expect(t, i, end, ';');
}

// ---- types ----

bool Compiler::TypesStmt(const Toks& t, size_t* i, size_t end, Merge merge) {
    const Token& w = t[*i];
    if (w.IsWord("virtual_modifiers")) return VModDecl(t, i, end);
    if (!w.IsWord("type")) return Fail(w, "expected type");
    (*i)++;
    if (*i >= end || t[*i].kind != Tok::String) return Fail(w, "expected a type name");
    // The type is collected in a local record and merged only after its closing brace, so a type
    // that fails to parse never reaches the table.
    TypeDef def;
    def.name = t[(*i)++].text;
    if (!Expect(t, i, end, '{')) return false;
    while (*i < end && !t[*i].Is('}')) {
        const Token& f = t[*i];
        (*i)++;
        ModSpec mods;
        if (f.IsWord("modifiers")) {
            if (!Expect(t, i, end, '=') || !ParseModMask(t, i, end, &def.mods)) return false;
        } else if (f.IsWord("map") || f.IsWord("preserve")) {
            if (!Expect(t, i, end, '[') || !ParseModMask(t, i, end, &mods) ||
                !Expect(t, i, end, ']') || !Expect(t, i, end, '='))
                return false;
            // "map" and "preserve" with the same modifiers share one entry, in whichever order
            // they come. If only "preserve" is given, the entry keeps level 0, the first level.
            auto entry = std::find_if(def.entries.begin(), def.entries.end(), [&](const auto& e) {
                return e.mods.real == mods.real && e.mods.vmods == mods.vmods;
            });
            if (entry == def.entries.end()) {
                if (def.entries.size() >= 255) return Fail(f, "too many map entries");
                def.entries.push_back({mods, 0, std::nullopt});
                // push_back may move the vector's storage, so the iterator has to be taken again
                // before it is used.
                entry = def.entries.end() - 1;
            }
            if (f.IsWord("map")) {
                // LevelNumber gives 0 for anything that is not a level, so running out of tokens
                // and a bad level take the same error path.
                int level = *i < end ? LevelNumber(t[*i]) : 0;
                if (!level) return Fail(f, "expected a level");
                (*i)++;
                // Levels count from 1 in the source and from 0 in the record: "Level2" is stored
                // as 1.
                entry->level = level - 1;
            } else {
                ModSpec kept;
                if (!ParseModMask(t, i, end, &kept)) return false;
                entry->preserve = kept;
            }
        } else if (f.IsWord("level_name")) {
            int level = 0;
            if (!Expect(t, i, end, '[')) return false;
            if (*i < end) level = LevelNumber(t[*i]);
            if (!level) return Fail(f, "expected a level");
            (*i)++;
            if (!Expect(t, i, end, ']') || !Expect(t, i, end, '=')) return false;
            if (*i >= end || t[*i].kind != Tok::String) return Fail(f, "expected a level name");
            def.levelNames[level - 1] = t[(*i)++].text;
        } else {
            return Fail(f, "unknown type field \"" + f.text + "\"");
        }
        if (!Expect(t, i, end, ';')) return false;
    }
    if (!Expect(t, i, end, '}')) return false;
    // Type names are compared exactly, including case, unlike keywords. An overriding type
    // replaces the old one in place, so its position in the list does not change.
    auto found = std::find_if(types.types.begin(), types.types.end(),
                              [&](const TypeDef& d) { return d.name == def.name; });
    if (found == types.types.end()) {
        if (types.types.size() >= 255) return Fail(w, "too many types");
        types.types.push_back(std::move(def));
    } else if (merge == Merge::Override) {
        *found = std::move(def);
    }
    return true;
}

// ---- compatibility ----

namespace {

// "none" and an unknown word both yield 0, so the caller must look at *ok to tell them apart.
unsigned ControlsMask(const Token& w, bool* ok) {
    *ok = true;
    if (w.IsWord("none")) return 0;
    if (w.IsWord("all")) return 0x1fff;
    int c = ControlBit(w.text);
    if (c < 0) *ok = false;
    return c < 0 ? 0 : 1u << c;
}

} // namespace

bool Compiler::CompatStmt(const Toks& t, size_t* i, size_t end, Merge merge) {
    const Token& w = t[*i];
    if (w.IsWord("virtual_modifiers")) return VModDecl(t, i, end);
    // The dot marks a default such as "interpret.repeat = True;". It applies to the interpret
    // blocks that follow in this body, not to those already read.
    if (w.IsWord("interpret") && *i + 1 < end && t[*i + 1].Is('.')) {
        *i += 2;
        // Ensures that the field, the "=" and the value all lie below end before they are referred
        // to.
        if (*i + 2 >= end) return Fail(w, "bad interpret default");
        const Token& f = t[*i];
        const Token& val = t[*i + 2];
        if (!t[*i + 1].Is('=')) return Fail(f, "expected =");
        if (f.IsWord("useModMapMods")) {
            // Any value other than the two level-one words switches the setting off, so no error
            // is raised here.
            interpLevelOne_ = val.IsWord("level1") || val.IsWord("levelone");
        } else if (f.IsWord("repeat") || f.IsWord("locking")) {
            auto b = Boolean(val);
            if (!b) return Fail(val, "expected True or False");
            const CARD8 bit = f.IsWord("repeat") ? XkbSI_AutoRepeat : XkbSI_LockingKey;
            // Changes just the named bit, so the repeat and locking defaults can be set
            // independently.
            interpFlags_ = static_cast<CARD8>(*b ? interpFlags_ | bit : interpFlags_ & ~bit);
        } else {
            return Fail(f, "unknown interpret default");
        }
        *i += 3;
        return Expect(t, i, end, ';');
    }
    if (w.IsWord("interpret")) {
        (*i)++;
        InterpDef def;
        // The block starts from the current defaults, and its own repeat and locking fields then
        // change this copy alone.
        def.flags = interpFlags_;
        if (*i >= end) return Fail(w, "expected a symbol");
        if (t[*i].IsWord("Any"))
            def.sym = 0;
        else if (t[*i].kind == Tok::Number && !t[*i].tenths)
            def.sym = static_cast<KeySym>(t[*i].value);
        else
            return Fail(t[*i], "expected a keysym number or Any");
        (*i)++;
        if (*i < end && t[*i].Is('+')) {
            (*i)++;
            int op = -1;
            if (*i < end && t[*i].kind == Tok::Ident) op = MatchIndex(t[*i].text);
            if (*i < end && t[*i].kind == Tok::Number && t[*i].value <= XkbSI_OpMask)
                op = static_cast<int>(t[*i].value);
            // An operator counts only when "(" follows, and nothing is consumed before that is
            // known. "AnyOf(Shift)" takes this path, while in "+Shift" the same token is read
            // again below as a modifier mask.
            if (op >= 0 && *i + 1 < end && t[*i + 1].Is('(')) {
                *i += 2;
                ModSpec m;
                if (!ParseModMask(t, i, end, &m) || !Expect(t, i, end, ')')) return false;
                def.match = static_cast<CARD8>(op);
                // An interpretation matches on real modifiers, so virtual bits in the mask are not
                // stored.
                def.mods = m.real;
            } else {
                ModSpec m;
                if (!ParseModMask(t, i, end, &m)) return false;
                // Modifiers without an operator must match exactly: "+Shift" stores XkbSI_Exactly
                // with mods 0x01.
                def.match = XkbSI_Exactly;
                def.mods = m.real;
            }
        }
        // Kept apart from def.match because useModMapMods inside the block may still change it.
        // The bit is added once the block is closed.
        bool levelOne = interpLevelOne_;
        if (!Expect(t, i, end, '{')) return false;
        while (*i < end && !t[*i].Is('}')) {
            const Token& f = t[(*i)++];
            if (!Expect(t, i, end, '=')) return false;
            if (*i >= end) return Fail(f, "expected a value");
            if (f.IsWord("virtualModifier") || f.IsWord("virtualMod")) {
                const Token& v = t[*i];
                int index = -1;
                if (v.kind == Tok::Number && v.value < XkbNumVirtualMods)
                    index = static_cast<int>(v.value);
                else if (v.IsWord("none"))
                    index = XkbNoModifier;
                else if (v.kind == Tok::Ident)
                    index = VModIndex(v.text, true);
                // A full table, an out-of-range number and a token of the wrong kind all leave
                // index negative and end here.
                if (index < 0) return Fail(v, "bad virtual modifier");
                def.virtualMod = static_cast<CARD8>(index);
                (*i)++;
            } else if (f.IsWord("useModMapMods")) {
                levelOne = t[*i].IsWord("level1") || t[*i].IsWord("levelone");
                (*i)++;
            } else if (f.IsWord("repeat") || f.IsWord("locking")) {
                auto b = Boolean(t[*i]);
                if (!b) return Fail(t[*i], "expected True or False");
                const CARD8 bit = f.IsWord("repeat") ? XkbSI_AutoRepeat : XkbSI_LockingKey;
                def.flags = static_cast<CARD8>(*b ? def.flags | bit : def.flags & ~bit);
                (*i)++;
            } else if (f.IsWord("action")) {
                if (!ParseAction(t, i, end, &def.action)) return false;
            } else {
                return Fail(f, "unknown interpret field \"" + f.text + "\"");
            }
            if (!Expect(t, i, end, ';')) return false;
        }
        if (!Expect(t, i, end, '}')) return false;
        if (levelOne) def.match |= XkbSI_LevelOneOnly;
        // Two interpretations are the same if symbol, operator and modifiers agree. Masking with
        // XkbSI_OpMask leaves out the level-one bit, so a block that differs only there replaces
        // the old one under Override.
        auto found = std::find_if(compat.interps.begin(), compat.interps.end(), [&](const auto& d) {
            return d.sym == def.sym && ((d.match ^ def.match) & XkbSI_OpMask) == 0 &&
                   d.mods == def.mods;
        });
        if (found == compat.interps.end()) {
            if (compat.interps.size() >= 0xffff) return Fail(w, "too many interpretations");
            compat.interps.push_back(def);
        } else if (merge == Merge::Override) {
            *found = def;
        }
        return true;
    }
    if (w.IsWord("group")) {
        (*i)++;
        long g = 0;
        if (!Int(t, i, end, &g)) return false;
        if (g < 1 || g > XkbNumKbdGroups) return Fail(w, "group out of range");
        ModSpec m;
        if (!Expect(t, i, end, '=') || !ParseModMask(t, i, end, &m)) return false;
        // Groups are written from 1 and stored from 0. An empty slot is filled under either mode,
        // and a filled one changes only under Override.
        auto& slot = compat.groups[static_cast<size_t>(g - 1)];
        if (merge == Merge::Override || !slot) slot = m;
        return Expect(t, i, end, ';');
    }
    if (w.IsWord("indicator")) {
        (*i)++;
        if (*i >= end || t[*i].kind != Tok::String) return Fail(w, "expected an indicator name");
        LedMapDef led;
        led.name = t[(*i)++].text;
        // Fields may come in any order, so these record which were given. The defaults can be
        // worked out only after the closing brace.
        bool whichGroupsSet = false, whichModsSet = false, groupsSet = false, modsSet = false;
        if (!Expect(t, i, end, '{')) return false;
        while (*i < end && !t[*i].Is('}')) {
            bool negate = false;
            if (t[*i].Is('!')) {
                negate = true;
                (*i)++;
            }
            if (*i >= end) return Fail(w, "unterminated indicator");
            const Token& f = t[(*i)++];
            if (f.IsWord("allowExplicit") || f.IsWord("indicatorDrivesKeyboard") ||
                f.IsWord("drivesKeyboard")) {
                const CARD8 bit = f.IsWord("allowExplicit") ? 0x80 : 0x20;
                // "!allowExplicit" sets the no-explicit bit.
                const bool set = f.IsWord("allowExplicit") ? negate : !negate;
                led.map.flags =
                    static_cast<CARD8>(set ? led.map.flags | bit : led.map.flags & ~bit);
            } else if (negate) {
                return Fail(f, "unexpected !");
            } else if (f.IsWord("whichGroupState") || f.IsWord("whichModState") ||
                       f.IsWord("whichModifierState")) {
                if (!Expect(t, i, end, '=')) return false;
                unsigned which = 0;
                while (true) {
                    if (*i >= end) return Fail(f, "expected a state");
                    const Token& v = t[(*i)++];
                    int bit = WhichBit(v.text);
                    // A literal 0 adds no component, so "whichGroupState = 0" is an explicit empty
                    // choice that also prevents the default below.
                    if (v.kind == Tok::Number && v.value == 0)
                        ;
                    else if (v.kind != Tok::Ident || bit < 0)
                        return Fail(v, "bad state component");
                    else
                        which |= 1u << bit;
                    if (*i < end && t[*i].Is('+'))
                        (*i)++;
                    else
                        break;
                }
                if (f.IsWord("whichGroupState")) {
                    led.map.whichGroups = static_cast<CARD8>(which);
                    whichGroupsSet = true;
                } else {
                    led.map.whichMods = static_cast<CARD8>(which);
                    whichModsSet = true;
                }
            } else if (f.IsWord("groups")) {
                long g = 0;
                if (!Expect(t, i, end, '=') || !Int(t, i, end, &g)) return false;
                if (g < 0 || g > 0xff) return Fail(f, "bad groups");
                led.map.groups = static_cast<CARD8>(g);
                groupsSet = true;
            } else if (f.IsWord("modifiers") || f.IsWord("mods")) {
                ModSpec m;
                if (!Expect(t, i, end, '=') || !ParseModMask(t, i, end, &m)) return false;
                // The first two members both start as the real bits, and the virtual modifiers are
                // kept separately in the third.
                led.map.mods = {m.real, m.real, m.vmods};
                modsSet = true;
            } else if (f.IsWord("controls") || f.IsWord("ctrls")) {
                if (!Expect(t, i, end, '=')) return false;
                while (true) {
                    bool ok = false;
                    if (*i >= end) return Fail(f, "expected controls");
                    // The mask is added to, so a second controls field extends the first instead
                    // of replacing it.
                    led.map.controls |= ControlsMask(t[*i], &ok);
                    if (!ok) return Fail(t[*i], "unknown control");
                    (*i)++;
                    if (*i < end && t[*i].Is('+'))
                        (*i)++;
                    else
                        break;
                }
            } else {
                return Fail(f, "unknown indicator field \"" + f.text + "\"");
            }
            if (!Expect(t, i, end, ';')) return false;
        }
        if (!Expect(t, i, end, '}')) return false;
        // The same bit that position 3 of WhichBit produces. "modifiers = Lock;" with no state
        // field therefore ends with whichMods at 0x08.
        constexpr CARD8 Effective = 0x08;
        if (groupsSet && !whichGroupsSet) led.map.whichGroups = Effective;
        if (modsSet && !whichModsSet) led.map.whichMods = Effective;
        auto found = std::find_if(compat.leds.begin(), compat.leds.end(),
                                  [&](const auto& d) { return d.name == led.name; });
        // The limit counts distinct names. Replacing an existing indicator adds nothing, so it
        // works even when the list is full.
        if (found == compat.leds.end()) {
            if (compat.leds.size() >= XkbNumIndicators) return Fail(w, "too many indicators");
            compat.leds.push_back(led);
        } else if (merge == Merge::Override) {
            *found = led;
        }
        return true;
    }
    return Fail(w, "unexpected \"" + w.text + "\" in compatibility map");
}

// ---- actions ----

namespace {

// A field's value: the tokens up to the next "," or ")" outside brackets.
struct Value {
    // A half-open range of positions in the token vector. A field written without "=" has an empty
    // range.
    size_t begin = 0, end = 0;
    bool empty() const { return begin == end; }
};

// A signed number of a value: sign tells whether "+" or "-" was written.
bool SignedValue(const std::vector<Token>& t, Value v, long* out, bool* sign) {
    size_t i = v.begin;
    *sign = false;
    // The sign is reported apart from the number because callers treat "+1" as relative and "1" as
    // absolute, though both have the value 1.
    bool neg = false;
    if (i < v.end && (t[i].Is('+') || t[i].Is('-'))) {
        *sign = true;
        neg = t[i].Is('-');
        i++;
    }
    // Exactly one token may remain after the sign. The length test comes first, so an empty value
    // returns false before t[i] is read.
    if (i + 1 != v.end || t[i].kind != Tok::Number || t[i].tenths) return false;
    *out = neg ? -t[i].value : t[i].value;
    return true;
}

} // namespace

bool Compiler::ParseAction(const Toks& t, size_t* i, size_t end, XkbAction* out) {
    *out = XkbAction{};
    if (*i >= end) return Fail(t[end], "expected an action");
    const Token& name = t[(*i)++];
    int type = -1;
    if (name.kind == Tok::Ident) type = ActionType(name.text);
    // A number gives the type directly, which allows actions that have no name here. Their bytes
    // can then be filled in through data[n].
    if (name.kind == Tok::Number && name.value <= 0xff) type = static_cast<int>(name.value);
    if (name.IsWord("LockPointerButton") || name.IsWord("LockPtrButton")) type = XkbSA_LockPtrBtn;
    if (name.IsWord("PointerButton")) type = XkbSA_PtrBtn;
    if (type < 0) return Fail(name, "unknown action \"" + name.text + "\"");
    // type stays the type given by the action's name for the whole loop, and it decides which
    // fields are accepted and which record layout they fill.
    out->any.type = static_cast<CARD8>(type);
    if (!Expect(t, i, end, '(')) return false;
    while (*i < end && !t[*i].Is(')')) {
        bool negate = false;
        if (t[*i].Is('!')) {
            negate = true;
            (*i)++;
        }
        if (*i >= end || t[*i].kind != Tok::Ident)
            return Fail(t[std::min(*i, end)], "expected a field");
        const Token& f = t[(*i)++];
        // -1 means no brackets were written. That separates "data[0]", which needs an index, from
        // "type", which must not have one.
        int index = -1;
        if (*i < end && t[*i].Is('[')) {
            long n = 0;
            (*i)++;
            if (!Int(t, i, end, &n) || !Expect(t, i, end, ']')) return false;
            if (n < 0 || n > 6) return Fail(f, "index out of range");
            index = static_cast<int>(n);
        }
        Value v;
        bool spacedValue = false;
        if (*i < end && t[*i].Is('=')) {
            (*i)++;
            v.begin = *i;
            // Whether the value's first token is marked as spaced matters to one field only, the
            // mods of a redirected key further down.
            spacedValue = *i < end && t[*i].spaced;
            int depth = 0;
            // Commas and closing brackets inside a nested bracket belong to the value, and depth
            // keeps them from ending it early.
            while (*i < end && (depth > 0 || (!t[*i].Is(',') && !t[*i].Is(')')))) {
                if (t[*i].Is('(') || t[*i].Is('[')) depth++;
                if (t[*i].Is(')') || t[*i].Is(']')) depth--;
                (*i)++;
            }
            v.end = *i;
            if (v.empty()) return Fail(f, "expected a value");
        }
        long n = 0;
        bool sign = false;
        // Parses the value as modifiers and insists that every token is used, so leftovers after a
        // valid mask are an error instead of being skipped.
        auto mask = [&](ModSpec* m) {
            size_t j = v.begin;
            if (v.empty()) return Fail(f, "expected modifiers");
            if (!ParseModMask(t, &j, v.end, m)) return false;
            return j == v.end || Fail(t[j], "unexpected \"" + t[j].text + "\"");
        };
        // Besides testing the range, this fills n and sign, which the branches read after a
        // successful call.
        auto number = [&](long lo, long hi) {
            return SignedValue(t, v, &n, &sign) && n >= lo && n <= hi;
        };
        auto bad = [&] { return Fail(f, "bad value for \"" + f.text + "\""); };
        // Refers to the byte right after the type inside *out, so each change to flags goes
        // straight into the result.
        CARD8& flags = out->bytes[1];
        if (f.IsWord("type") && index < 0) {
            if (!number(0, 0xff)) return bad();
            // Changes the stored byte alone. The local type, against which later fields are
            // checked, remains as it was.
            out->any.type = static_cast<CARD8>(n);
        } else if (f.IsWord("data") && index >= 0) {
            if (!number(0, 0xff)) return bad();
            if (type == XkbSA_ActionMessage) {
                // The action message has six bytes, 0 to 5, while the general data has seven, 0 to
                // 6.
                if (index > 5) return bad();
                out->msg.message[index] = static_cast<CARD8>(n);
            } else {
                out->any.data[index] = static_cast<CARD8>(n);
            }
        } else if (f.IsWord("clearLocks")) {
            flags = static_cast<CARD8>(negate ? flags & ~0x01 : flags | 0x01);
        } else if (f.IsWord("latchToLock")) {
            flags = static_cast<CARD8>(negate ? flags & ~0x02 : flags | 0x02);
        } else if ((f.IsWord("modifiers") || f.IsWord("mods")) &&
                   (type <= XkbSA_LockMods || type == XkbSA_ISOLock)) {
            ModSpec m;
            // "modMapMods" in place of a mask sets a flag and leaves the mask bytes at zero.
            if (v.end == v.begin + 1 && t[v.begin].IsWord("modMapMods")) {
                flags |= XkbSA_UseModMapMods;
            } else if (mask(&m)) {
                if (type == XkbSA_ISOLock) {
                    out->iso.mask = m.real;
                    out->iso.realMods = m.real;
                    SetVMods(&out->iso.vmods1, &out->iso.vmods2, m.vmods);
                } else {
                    out->mods.mask = m.real;
                    out->mods.realMods = m.real;
                    SetVMods(&out->mods.vmods1, &out->mods.vmods2, m.vmods);
                }
            } else {
                return false;
            }
        } else if (f.IsWord("group") &&
                   ((type >= XkbSA_SetGroup && type <= XkbSA_LockGroup) || type == XkbSA_ISOLock)) {
            if (!number(-8, 8)) return bad();
            INT8 g = static_cast<INT8>(n);
            // A number without a sign is an absolute group, counted from 1. "group=2" stores 1 and
            // sets 0x04, while "group=+1" also stores 1 but leaves the bit clear.
            if (!sign) {
                if (n < 1 || n > XkbNumKbdGroups) return bad();
                g = static_cast<INT8>(n - 1);
                flags |= 0x04;
            }
            if (type == XkbSA_ISOLock) {
                flags |= 0x80;
                out->iso.group = g;
            } else {
                out->group.group = g;
            }
        } else if ((f.IsWord("x") || f.IsWord("y")) && type == XkbSA_MovePtr) {
            if (!number(-32768, 32767)) return bad();
            const bool isX = f.IsWord("x");
            // An unsigned distance is an absolute position, with one flag bit for each axis: 0x02
            // for x and 0x04 for y.
            if (!sign) flags |= isX ? 0x02 : 0x04;
            // High and low bytes are separate fields: write each by name.
            const CARD8 high = static_cast<CARD8>((static_cast<unsigned long>(n) >> 8) & 0xff);
            // The value is split through unsigned arithmetic so that negative numbers keep their
            // two's complement bytes: -1 gives 0xff and 0xff, and 300 gives 0x01 and 0x2c.
            const CARD8 low = static_cast<CARD8>(static_cast<unsigned long>(n) & 0xff);
            (isX ? out->ptr.xHigh : out->ptr.yHigh) = high;
            (isX ? out->ptr.xLow : out->ptr.yLow) = low;
        } else if (f.IsWord("accel") || f.IsWord("accelerate")) {
            // The bit means no acceleration, so it is set by "!accel" and cleared by "accel".
            flags = static_cast<CARD8>(negate ? flags | 0x01 : flags & ~0x01);
        } else if (f.IsWord("button") && type == XkbSA_SetPtrDflt) {
            if (!number(-128, 127)) return bad();
            // As with groups, a number without a sign is absolute and sets 0x04, and a signed one
            // changes the current default.
            if (!sign) flags |= 0x04;
            out->dflt.value = static_cast<INT8>(n);
        } else if (f.IsWord("button")) {
            // "default" is stored as button 0.
            if (v.end == v.begin + 1 && t[v.begin].IsWord("default"))
                n = 0;
            else if (!number(0, 255))
                return bad();
            if (type == XkbSA_PtrBtn || type == XkbSA_LockPtrBtn || type == XkbSA_DeviceBtn ||
                type == XkbSA_LockDeviceBtn)
                out->btn.button = static_cast<CARD8>(n);
            else
                return bad();
        } else if (f.IsWord("count")) {
            if (!number(0, 255)) return bad();
            out->btn.count = static_cast<CARD8>(n);
        } else if (f.IsWord("device")) {
            if (!number(0, 255)) return bad();
            out->devbtn.device = static_cast<CARD8>(n);
        } else if (f.IsWord("affect") && type == XkbSA_SetPtrDflt) {
            if (v.end != v.begin + 1 || !t[v.begin].IsWord("button")) return bad();
            out->dflt.affect = 1;
        } else if (f.IsWord("affect") && type == XkbSA_ISOLock) {
            // Here a set bit leaves something unaffected. All four start set and each word clears
            // its own: "mods+groups" turns 0x78 into 0x18, and "all" clears everything.
            CARD8 affect = 0x78;
            for (size_t j = v.begin; j < v.end; j++) {
                const Token& a = t[j];
                if (a.Is('+')) continue;
                if (a.IsWord("all"))
                    affect = 0;
                else if (a.IsWord("mods") || a.IsWord("modifiers"))
                    affect &= ~0x40;
                else if (a.IsWord("groups"))
                    affect &= ~0x20;
                else if (a.IsWord("pointer") || a.IsWord("ptr"))
                    affect &= ~0x10;
                else if (a.IsWord("controls") || a.IsWord("ctrls"))
                    affect &= ~0x08;
                else
                    return bad();
            }
            out->iso.affect = affect;
        } else if (f.IsWord("affect")) {
            static const char* const affects[] = {"both", "unlock", "lock", "neither"};
            // The position in the list is the value stored in the two low bits, so the order of
            // affects must not change: "lock" gives 2.
            int a = v.end == v.begin + 1 ? WordIndex(t[v.begin].text, affects) : -1;
            if (a < 0) return bad();
            flags = static_cast<CARD8>((flags & ~0x03) | a);
        } else if (f.IsWord("screen")) {
            if (!number(-128, 127)) return bad();
            if (!sign) flags |= 0x04;
            out->screen.screen = static_cast<INT8>(n);
        } else if (f.IsWord("same") || f.IsWord("sameServer")) {
            // Inverted like accel: the bit is set by "!same" and cleared by the plain word.
            flags = static_cast<CARD8>(negate ? flags | 0x01 : flags & ~0x01);
        } else if (f.IsWord("controls") || f.IsWord("ctrls")) {
            unsigned ctrls = 0;
            for (size_t j = v.begin; j < v.end; j++) {
                if (t[j].Is('+')) continue;
                bool ok = false;
                ctrls |= ControlsMask(t[j], &ok);
                // ControlsMask looks only at the token's text, so the kind is checked here to turn
                // away anything but a plain word.
                if (!ok || t[j].kind != Tok::Ident) return bad();
            }
            if (v.empty()) return bad();
            // The mask is spread over four bytes, highest first: 0x1fff for "all" ends as 0x1f in
            // ctrls1 and 0xff in ctrls0.
            out->ctrls.ctrls3 = static_cast<CARD8>(ctrls >> 24);
            out->ctrls.ctrls2 = static_cast<CARD8>(ctrls >> 16);
            out->ctrls.ctrls1 = static_cast<CARD8>(ctrls >> 8);
            out->ctrls.ctrls0 = static_cast<CARD8>(ctrls);
        } else if (f.IsWord("report")) {
            CARD8 report = 0;
            for (size_t j = v.begin; j < v.end; j++) {
                const Token& a = t[j];
                if (a.Is('+') || a.IsWord("none")) continue;
                if (a.IsWord("all"))
                    report = 3;
                else if (a.IsWord("KeyPress") || a.IsWord("press"))
                    report |= 1;
                else if (a.IsWord("KeyRelease") || a.IsWord("release"))
                    report |= 2;
                else
                    return bad();
            }
            if (v.empty()) return bad();
            // Replaces the two low bits as a pair, so "none" clears both and the other flag bits
            // are kept.
            flags = static_cast<CARD8>((flags & ~0x03) | report);
        } else if (f.IsWord("key") && type == XkbSA_RedirectKey) {
            if (v.end == v.begin + 1 && t[v.begin].kind == Tok::KeyName) {
                // The name is resolved at once, so the key must already be among the keycodes read
                // up to this point.
                auto found = keycodes.keys.find(t[v.begin].text);
                if (found == keycodes.keys.end()) return Fail(f, "unknown key " + t[v.begin].text);
                out->redirect.newKey = static_cast<CARD8>(found->second);
            } else if (number(0, 255)) {
                out->redirect.newKey = static_cast<CARD8>(n);
            } else {
                return bad();
            }
        } else if ((f.IsWord("mods") || f.IsWord("clearMods")) && type == XkbSA_RedirectKey) {
            ModSpec m;
            if (!mask(&m)) return false;
            XkbRedirectKeyAction& r = out->redirect;
            // Joins the byte pairs into 16-bit values so that the three cases below can work on
            // whole masks. The pairs are written back after them.
            unsigned vmask = r.vmods_mask0 | (r.vmods_mask1 << 8);
            unsigned vval = r.vmods0 | (r.vmods1 << 8);
            // With the value directly after "=", the field sets the full state: "mods=Shift" gives
            // mods_mask 0xff and mods 0x01. Written with a space, it only adds Shift to the mask
            // and the value.
            if (f.IsWord("mods") && !spacedValue) {
                // "mods=" with every modifier given.
                r.mods_mask = 0xff;
                vmask = 0xffff;
                r.mods = m.real;
                vval = m.vmods;
            } else if (f.IsWord("mods")) {
                r.mods_mask |= m.real;
                r.mods |= m.real;
                vmask |= m.vmods;
                vval |= m.vmods;
            } else {
                // To clear a modifier it goes into the mask while its value bit is 0, and
                // modifiers named by earlier fields keep their settings.
                r.mods_mask |= m.real;
                r.mods = static_cast<CARD8>(r.mods & ~m.real);
                vmask |= m.vmods;
                vval &= ~static_cast<unsigned>(m.vmods);
            }
            r.vmods_mask0 = static_cast<CARD8>(vmask);
            r.vmods_mask1 = static_cast<CARD8>(vmask >> 8);
            r.vmods0 = static_cast<CARD8>(vval);
            r.vmods1 = static_cast<CARD8>(vval >> 8);
        } else {
            return Fail(f, "unknown action field \"" + f.text + "\"");
        }
        // The comma is consumed when present but not demanded, so a trailing comma before ")" is
        // accepted.
        if (*i < end && t[*i].Is(',')) (*i)++;
    }
    return Expect(t, i, end, ')');
}

} // namespace xkbcomp
