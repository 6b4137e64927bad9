// Tokens of keymap source and the outline of its sections.
#include "scan.h"

#include <cctype>
#include <cstring>

namespace xkbcomp {

namespace {

// The parameter is unsigned char because the cctype calls are undefined for negative values other
// than EOF, which a plain char above 0x7f can become. Callers cast before they call.
bool IdentStart(unsigned char c) {
    return std::isalpha(c) || c == '_';
}
bool IdentChar(unsigned char c) {
    return std::isalnum(c) || c == '_';
}

// The result is false in every case, so a caller can write the message and leave in one return
// statement.
bool Fail(std::string* error, int line, const char* what) {
    *error = "line " + std::to_string(line) + ": " + what;
    return false;
}

// One escape after a backslash; pos is at the character after it.
bool Escape(std::string_view text, size_t* pos, std::string* out) {
    // A backslash as the very last byte has nothing to escape; the caller reports false as a bad
    // escape.
    if (*pos >= text.size()) return false;
    char c = text[(*pos)++];
    switch (c) {
    case 'n':
        *out += '\n';
        return true;
    case 't':
        *out += '\t';
        return true;
    case 'v':
        *out += '\v';
        return true;
    case 'b':
        *out += '\b';
        return true;
    case 'r':
        *out += '\r';
        return true;
    case 'f':
        *out += '\f';
        return true;
    case 'e':
        *out += '\033';
        return true;
    default:
        break;
    }
    // The digit already taken starts the value and up to three more octal digits follow. For \101
    // v goes 1, 8, 65, which appends "A". Zero and values above 0xff are refused, so an octal
    // escape cannot put a NUL into the text.
    if (c >= '0' && c <= '7') {
        unsigned v = static_cast<unsigned>(c - '0');
        for (int i = 0; i < 3 && *pos < text.size() && text[*pos] >= '0' && text[*pos] <= '7'; i++)
            v = v * 8 + static_cast<unsigned>(text[(*pos)++] - '0');
        if (v > 0xff || v == 0) return false;
        *out += static_cast<char>(v);
        return true;
    }
    *out += c;
    return true;
}

// Reads a number into t, working on the copy p so that pos moves only on success. The caller must
// have seen a digit at *pos, since text[p] is read without a bounds check.
bool Number(std::string_view text, size_t* pos, Token* t) {
    size_t p = *pos;
    unsigned long v = 0;
    constexpr unsigned long Limit = 0xffffffffUL;
    if (text[p] == '0' && p + 1 < text.size() && (text[p + 1] == 'x' || text[p + 1] == 'X')) {
        p += 2;
        size_t digits = 0;
        while (p < text.size() && std::isxdigit(static_cast<unsigned char>(text[p]))) {
            char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[p++])));
            v = v * 16 + static_cast<unsigned long>(c <= '9' ? c - '0' : c - 'a' + 10);
            if (v > Limit) return false;
            digits++;
        }
        // A bare "0x" has a prefix but no value and is refused.
        if (digits == 0) return false;
    } else {
        while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) {
            v = v * 10 + static_cast<unsigned long>(text[p++] - '0');
            if (v > Limit) return false;
        }
        // One fraction digit is folded into the value: "2.5" gives v = 2, then 2 * 10 + 5 = 25
        // with tenths set. A dot without a digit after it is left in place and becomes a Punct
        // token of its own.
        if (p + 1 < text.size() && text[p] == '.' &&
            std::isdigit(static_cast<unsigned char>(text[p + 1]))) {
            v = v * 10 + static_cast<unsigned long>(text[p + 1] - '0');
            p += 2;
            t->tenths = true;
        }
    }
    // A number must not run straight into a letter, digit or underscore. This refuses "12ab", and
    // also "2.55", where the second fraction digit is still unread.
    if (p < text.size() && IdentChar(static_cast<unsigned char>(text[p]))) return false;
    t->kind = Tok::Number;
    t->value = static_cast<long>(v);
    t->text.assign(text.substr(*pos, p - *pos));
    *pos = p;
    return true;
}

} // namespace

bool Token::IsWord(std::string_view w) const {
    // Only identifiers can match, so a quoted "default" is not taken for the keyword. Equal sizes
    // are also what keeps the index into text within range below.
    if (kind != Tok::Ident || text.size() != w.size()) return false;
    for (size_t i = 0; i < w.size(); i++)
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(w[i])))
            return false;
    return true;
}

// Walks the text once, choosing the token type by its first character. On failure out keeps the
// tokens read so far, so callers must go by the result. On success the last token is End.
bool Tokenise(std::string_view text, std::vector<Token>* out, std::string* error) {
    out->clear();
    if (text.size() > MaxSourceBytes) return Fail(error, 0, "source too large");
    int line = 1;
    size_t pos = 0;
    // Remembers that white space or a comment was skipped since the last token; the next token
    // takes the flag over and resets it.
    bool spaced = false;
    while (pos < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[pos]);
        if (c == '\n') {
            line++;
            pos++;
            spaced = true;
            continue;
        }
        if (std::isspace(c)) {
            pos++;
            spaced = true;
            continue;
        }
        // The newline that ends the comment is not consumed here, so the branch above still counts
        // it.
        if (c == '#' || (c == '/' && pos + 1 < text.size() && text[pos + 1] == '/')) {
            while (pos < text.size() && text[pos] != '\n')
                pos++;
            spaced = true;
            continue;
        }
        if (c == '/' && pos + 1 < text.size() && text[pos + 1] == '*') {
            size_t close = text.find("*/", pos + 2);
            if (close == std::string_view::npos) return Fail(error, line, "unterminated comment");
            for (size_t i = pos; i < close; i++)
                line += text[i] == '\n';
            pos = close + 2;
            spaced = true;
            continue;
        }
        // Tested before a token is built, and End is added without it, so a full list holds
        // MaxTokens + 1 entries.
        if (out->size() >= MaxTokens) return Fail(error, line, "too many tokens");
        Token t;
        t.line = line;
        t.spaced = spaced;
        spaced = false;
        if (c == '"') {
            pos++;
            t.kind = Tok::String;
            while (true) {
                if (pos >= text.size() || text[pos] == '\n')
                    return Fail(error, line, "unterminated string");
                char s = text[pos++];
                if (s == '"') break;
                if (s == '\\') {
                    if (!Escape(text, &pos, &t.text)) return Fail(error, line, "bad escape");
                } else {
                    t.text += s;
                }
                // Checked after each character, so an oversized string is stopped at the first
                // byte past the limit instead of being collected whole.
                if (t.text.size() > MaxTokenBytes) return Fail(error, line, "string too long");
            }
        } else if (c == '<') {
            size_t close = pos + 1;
            while (close < text.size() && close - pos <= 5 && text[close] != '>')
                close++;
            if (close >= text.size() || text[close] != '>' || close == pos + 1)
                return Fail(error, line, "bad key name");
            t.kind = Tok::KeyName;
            t.text.assign(text.substr(pos + 1, close - pos - 1));
            // Blanks, control characters and a second "<" are refused, so a missing ">" is not
            // hidden by swallowing the next name.
            for (char k : t.text)
                if (!std::isgraph(static_cast<unsigned char>(k)) || k == '<')
                    return Fail(error, line, "bad key name");
            pos = close + 1;
        } else if (std::isdigit(c)) {
            if (!Number(text, &pos, &t)) return Fail(error, line, "bad number");
        } else if (IdentStart(c)) {
            size_t start = pos;
            while (pos < text.size() && IdentChar(static_cast<unsigned char>(text[pos])))
                pos++;
            if (pos - start > MaxTokenBytes) return Fail(error, line, "name too long");
            t.kind = Tok::Ident;
            t.text.assign(text.substr(start, pos - start));
        } else if (std::strchr("{}[]();,=+-!./*", static_cast<char>(c)) && c != 0) {
            t.kind = Tok::Punct;
            t.text.assign(1, static_cast<char>(c));
            pos++;
        } else {
            return Fail(error, line, "unexpected character");
        }
        out->push_back(std::move(t));
    }
    // End carries the last line number, which gives messages about a premature end a line to name.
    Token end;
    end.line = line;
    out->push_back(end);
    return true;
}

namespace {

struct KindWord {
    const char* word;
    Kind kind;
};
// The three spellings of the compatibility section share one kind, so later code need not tell
// them apart. IsWord compares whole words, so "xkb_compat" does not match the longer names.
constexpr KindWord kindWords[] = {
    {"xkb_keycodes", Kind::Keycodes},    {"xkb_types", Kind::Types},
    {"xkb_compatibility", Kind::Compat}, {"xkb_compatibility_map", Kind::Compat},
    {"xkb_compat", Kind::Compat},        {"xkb_symbols", Kind::Symbols},
    {"xkb_geometry", Kind::Geometry},    {"xkb_keymap", Kind::Keymap},
    {"xkb_semantics", Kind::Semantics},  {"xkb_layout", Kind::Layout},
};

} // namespace

// Outlines the sections between begin and end without parsing their bodies. An End token stops the
// scan too, and an empty range succeeds with no sections. After a failure out may hold the
// sections found before the error.
bool FindSections(const std::vector<Token>& toks, size_t begin, size_t end,
                  std::vector<Section>* out, std::string* error) {
    out->clear();
    size_t i = begin;
    while (i < end && toks[i].kind != Tok::End) {
        Section s;
        s.line = toks[i].line;
        // Flags may come in any order and may repeat, since each one just sets its bit.
        while (i < end) {
            if (toks[i].IsWord("default"))
                s.flags |= SectionDefault;
            else if (toks[i].IsWord("partial"))
                s.flags |= SectionPartial;
            else if (toks[i].IsWord("hidden"))
                s.flags |= SectionHidden;
            else if (toks[i].kind == Tok::Ident &&
                     (toks[i].IsWord("alphanumeric_keys") || toks[i].IsWord("modifier_keys") ||
                      toks[i].IsWord("keypad_keys") || toks[i].IsWord("function_keys") ||
                      toks[i].IsWord("alternate_group")))
                ; // descriptive flags: accepted, not kept
            else
                break;
            i++;
        }
        bool known = false;
        for (const KindWord& k : kindWords)
            if (i < end && toks[i].IsWord(k.word)) {
                s.kind = k.kind;
                known = true;
            }
        // When the flags run up to the end of the range, i equals end, so the message takes its
        // line from the last token instead.
        if (!known) return Fail(error, toks[i < end ? i : end - 1].line, "expected a section");
        i++;
        if (i < end && toks[i].kind == Tok::String) s.name = toks[i++].text;
        if (i >= end || !toks[i].Is('{'))
            return Fail(error, toks[i < end ? i : end - 1].line, "expected {");
        // Finds the matching brace by depth. The scan starts on the opening brace, so depth is at
        // least 1 before a closing one is met. Braces inside strings are part of String tokens and
        // are not counted.
        size_t depth = 0, j = i;
        for (; j < end; j++) {
            if (toks[j].Is('{'))
                depth++;
            else if (toks[j].Is('}') && --depth == 0)
                break;
        }
        if (j >= end) return Fail(error, toks[i].line, "unbalanced braces");
        // For the tokens xkb_types "x" { a } ; starting at 0, the brace is at 2 and j stops at 4,
        // so the body is 3 up to but not including 4. The scan goes on at 6, past the optional
        // semicolon.
        s.begin = i + 1;
        s.end = j;
        i = j + 1;
        if (i < end && toks[i].Is(';')) i++;
        out->push_back(std::move(s));
    }
    return true;
}

// The result points into sections and is valid only while that vector is unchanged. Names compare
// with case, unlike keywords, and the first of several equal names or default flags wins.
const Section* ChooseSection(const std::vector<Section>& sections, std::string_view map) {
    if (!map.empty()) {
        for (const Section& s : sections)
            if (s.name == map) return &s;
        return nullptr;
    }
    for (const Section& s : sections)
        if (s.flags & SectionDefault) return &s;
    return sections.empty() ? nullptr : &sections.front();
}

// Kinds must be equal, so a whole keymap block does not fit where a single component is wanted.
bool KindFits(Kind have, Kind want) {
    return have == want;
}

const char* KindDirectory(Kind kind) {
    switch (kind) {
    case Kind::Keycodes:
        return "keycodes";
    case Kind::Types:
        return "types";
    case Kind::Compat:
        return "compat";
    case Kind::Symbols:
        return "symbols";
    case Kind::Geometry:
        return "geometry";
    // Keymap, Semantics and Layout share this name, as they are not among the five component
    // kinds.
    default:
        return "keymap";
    }
}

} // namespace xkbcomp
