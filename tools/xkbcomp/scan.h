// The keymap compiler's tokens and the outline of a source file: its top
// level sections with their flags, kinds, names and token ranges.  Every
// read is bounded: the whole text, each token and the number of tokens.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace xkbcomp {

// Largest source file, token and token count the compiler accepts.
constexpr size_t MaxSourceBytes = 1 << 20;
constexpr size_t MaxTokenBytes = 1024;
constexpr size_t MaxTokens = 1 << 18;

enum class Tok {
    End,
    Ident,   // letters, digits and "_", not starting with a digit
    Number,  // integer (decimal or 0x hex), or a decimal with one fraction digit
    String,  // text inside double quotes, escapes resolved
    KeyName, // text inside "<" and ">", at most four characters
    Punct,   // one character of { } [ ] ( ) ; , = + - ! . / *
};

struct Token {
    Tok kind = Tok::End;
    std::string text;
    long value = 0; // numbers: the value, times ten when tenths is set
    bool tenths = false;
    bool spaced = false; // white space or a comment stood before it
    int line = 0;

    bool Is(char c) const { return kind == Tok::Punct && text.size() == 1 && text[0] == c; }
    // Keywords and identifiers compare in any case.
    bool IsWord(std::string_view w) const;
};

// Tokenises text; false with a message naming the line for a malformed or
// oversized input.
bool Tokenise(std::string_view text, std::vector<Token>* out, std::string* error);

// Section kinds, in the order of the compiled format's components.
enum class Kind { Keycodes, Types, Compat, Symbols, Geometry, Keymap, Semantics, Layout };
constexpr int NumComponentKinds = 5;

// Listing flags of a section: bit 0 default, 1 partial, 2 hidden.
constexpr unsigned SectionDefault = 0x01;
constexpr unsigned SectionPartial = 0x02;
constexpr unsigned SectionHidden = 0x04;

struct Section {
    Kind kind = Kind::Keymap;
    std::string name;
    unsigned flags = 0;
    size_t begin = 0, end = 0; // body tokens, braces excluded
    int line = 0;
};

// The sections of one token range at its top level (a file, or the body
// of a keymap block).  False for text that is not a list of sections.
bool FindSections(const std::vector<Token>& toks, size_t begin, size_t end,
                  std::vector<Section>* out, std::string* error);

// The section chosen by map name, else the one flagged default, else the
// first; none when the name is given and no section has it.
const Section* ChooseSection(const std::vector<Section>& sections, std::string_view map);

// Whether a section of kind `have` may stand where `want` is asked for.
bool KindFits(Kind have, Kind want);
// Directory of a component kind under the root ("keycodes", ...).
const char* KindDirectory(Kind kind);

} // namespace xkbcomp
