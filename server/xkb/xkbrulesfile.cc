// Rules files and their description files: reading logical lines, the
// column headers and rule lines, the three matching passes and the
// substitution of the variables into the names chosen.
#include "xkb/xkbrulesfile.h"

#include <cstring>

#include "base/path.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "xkb/xkbfile.h"

namespace {

// Turns a rules file plus a model, layout, variant and options into the component names of a
// keymap. Loading reads one logical line at a time: a '!' line sets the column order for the lines
// below it, and each accepted rule line joins a growing table. A lookup then walks that table for
// direct matches, partial matches and delayed rules, and finally expands the variables. The passes
// share flags stored in the rules themselves, so one table cannot serve two lookups at once. Names
// receive copies, so the table may be freed after a lookup.
constexpr int InlineLineSize = 128;

// A line buffer that starts inside the struct and moves to the heap when it outgrows buf. While
// text points at buf the struct must not be copied, since the copy would still point into the
// first one. After GetInputLine succeeds, length includes the terminating zero.
struct XkbRF_InputLine {
    int size;
    int length;
    char buf[InlineLineSize];
    char* text;
    // The line outgrew its bound or its storage could not grow.
    bool broken;
};

// The order matters: cname and ruleField are indexed by these values, the column masks use them as
// bit numbers, and CheckLine relies on the first three being model, layout and variant.
enum ColumnKind {
    MODEL,
    LAYOUT,
    VARIANT,
    OPTION,
    KEYCODES,
    SYMBOLS,
    TYPES,
    COMPAT,
    GEOMETRY,
    KEYMAP
};
constexpr int MaxColumns = 10;
// Bits 0 to 3 are the columns a rule matches on, MODEL to OPTION; bits 4 to 9 in the next mask are
// the components it yields, KEYCODES to KEYMAP.
constexpr unsigned VarColumns = 0xF;
constexpr unsigned ComponentColumns = 0x3F0;

constexpr const char* cname[MaxColumns] = {"model",   "layout", "variant", "option",   "keycodes",
                                           "symbols", "types",  "compat",  "geometry", "keymap"};

// The i-th word of a rule line belongs to the column kind in columns[i]. A count of 0 means no
// usable header, and CheckLine then refuses every line.
struct XkbRF_Remap {
    int count;
    int columns[MaxColumns];
};

char* XkbRF_Rule::*const ruleField[MaxColumns] = {
    &XkbRF_Rule::model,    &XkbRF_Rule::layout,  &XkbRF_Rule::variant, &XkbRF_Rule::option,
    &XkbRF_Rule::keycodes, &XkbRF_Rule::symbols, &XkbRF_Rule::types,   &XkbRF_Rule::compat,
    &XkbRF_Rule::geometry, &XkbRF_Rule::keymap};

struct ComponentPair {
    char* XkbRF_Rule::*rule;
    char* XkbComponentNames::*names;
};
// Ties each component's field in a rule to its field in the result, so that applying a rule and
// finishing the names walk the same list.
constexpr ComponentPair components[] = {{&XkbRF_Rule::keycodes, &XkbComponentNames::keycodes},
                                        {&XkbRF_Rule::symbols, &XkbComponentNames::symbols},
                                        {&XkbRF_Rule::types, &XkbComponentNames::types},
                                        {&XkbRF_Rule::compat, &XkbComponentNames::compat},
                                        {&XkbRF_Rule::geometry, &XkbComponentNames::geometry},
                                        {&XkbRF_Rule::keymap, &XkbComponentNames::keymap}};

char* CopyBytes(const char* from, std::size_t length) {
    char* copy = XallocArray<char>(length + 1);
    if (!copy) return nullptr;
    std::memcpy(copy, from, length);
    copy[length] = '\0';
    return copy;
}

// Null comes back both for a null source and for a failed allocation; a caller that must tell them
// apart has to look at the source again.
char* CopyString(const char* from) {
    return from ? CopyBytes(from, std::strlen(from)) : nullptr;
}

void InitInputLine(XkbRF_InputLine* line) {
    line->size = InlineLineSize;
    line->length = 0;
    line->text = line->buf;
    line->broken = false;
}

// Leaves the line in its initial state, back on its inline buffer, so it can be used again or
// freed twice without harm.
void FreeInputLine(XkbRF_InputLine* line) {
    if (line->text != line->buf) Xfree(line->text);
    InitInputLine(line);
}

bool InputLineAddChar(XkbRF_InputLine* line, int ch) {
    if (line->length >= line->size) {
        // The bound is tested only when the buffer is full, and before doubling. Sizes run 128,
        // 256, 512 and so on, and the last one may pass the bound by less than a factor of two.
        if (line->size >= XkbRF_MaxLineLength) {
            line->broken = true;
            return false;
        }
        int size = line->size * 2;
        char* grown;
        // The inline buffer is part of the struct and cannot be reallocated, so the first growth
        // allocates and copies; later ones resize the heap block.
        if (line->text == line->buf) {
            grown = XallocArray<char>(size);
            if (grown) std::memcpy(grown, line->buf, line->length);
        } else {
            grown = XreallocArray(line->text, size);
        }
        if (!grown) {
            line->broken = true;
            return false;
        }
        line->text = grown;
        line->size = size;
    }
    line->text[line->length++] = static_cast<char>(ch);
    return true;
}

bool FoldedSpace(int ch) {
    return ch == ' ' || ch == '\t' || ch == '\v' || ch == '\f' || ch == '\r';
}

// One logical line: comments gone, continuations joined, white space
// folded to single blanks; false at the end of the file or when the line
// would not fit (then broken is set).
bool GetInputLine(FILE* file, XkbRF_InputLine* line, bool checkBang) {
    // A line that still holds text is only terminated and nothing is read, so callers must set
    // length back to 0 before asking for the next line.
    if (line->length > 0) return InputLineAddChar(line, '\0');
    bool endOfFile = false;
    // Lines that are blank or hold only a comment leave length at 0 and are passed over here.
    while (!endOfFile && line->length == 0) {
        bool spacePending = false, slashPending = false, inComment = false;
        int ch;
        while ((ch = std::getc(file)) != '\n' && ch != EOF) {
            if (ch == '\\') {
                ch = std::getc(file);
                if (ch == EOF) break;
                // A backslash before the newline joins the next line with a blank between them. It
                // also ends a comment, so "a // b \" followed by "c" reads as "a c". Before any
                // other character the backslash itself is dropped.
                if (ch == '\n') {
                    inComment = false;
                    ch = ' ';
                }
            }
            if (inComment) continue;
            if (ch == '/') {
                if (slashPending) {
                    inComment = true;
                    slashPending = false;
                } else {
                    slashPending = true;
                }
                continue;
            }
            // The slash held back turned out not to start a comment, so it is written now. A
            // pending blank came before it and must go first, or "a /b" would become "a/ b".
            if (slashPending) {
                if (spacePending) {
                    if (!InputLineAddChar(line, ' ')) return false;
                    spacePending = false;
                }
                if (!InputLineAddChar(line, '/')) return false;
                slashPending = false;
            }
            if (FoldedSpace(ch)) {
                // Blanks are only noted, and written when more text follows; leading and trailing
                // ones therefore never reach the line.
                if (line->length > 0) spacePending = true;
                continue;
            }
            if (checkBang && ch == '!' && line->length > 0) {
                line->length = 0;
                spacePending = false;
                continue;
            }
            if (spacePending) {
                if (!InputLineAddChar(line, ' ')) return false;
                spacePending = false;
            }
            if (!InputLineAddChar(line, ch)) return false;
        }
        if (ch == EOF) endOfFile = true;
    }
    // Nothing was gathered before the end of the file. Since broken stays false, callers can tell
    // this from a line that failed.
    if (line->length == 0) return false;
    return InputLineAddChar(line, '\0');
}

// The next blank-separated word of text at *at, zero-terminated in place;
// none when the text is used up.
char* NextWord(char** at) {
    char* p = *at;
    while (*p == ' ')
        p++;
    if (!*p) {
        *at = p;
        return nullptr;
    }
    char* word = p;
    while (*p && *p != ' ')
        p++;
    // The blank after the word is overwritten and stepped over. At the end of the text *at stays
    // on the final zero, so a further call returns none again.
    if (*p) *p++ = '\0';
    *at = p;
    return word;
}

// Reads a '!' line into the column order. "! model layout = symbols" gives the columns MODEL,
// LAYOUT, SYMBOLS and a count of 3. The new header replaces the previous one even when it turns
// out invalid.
void SetUpRemap(XkbRF_InputLine* line, XkbRF_Remap* remap) {
    unsigned present = 0;
    remap->count = 0;
    char* at = line->text + 1;
    while (char* word = NextWord(&at)) {
        if (std::strcmp(word, "=") == 0) continue;
        for (int kind = 0; kind < MaxColumns; kind++) {
            if (std::strcmp(word, cname[kind]) != 0) continue;
            // A repeated heading takes no second column, which also keeps count within MaxColumns.
            if (!(present & (1u << kind))) {
                present |= 1u << kind;
                remap->columns[remap->count++] = kind;
            }
            break;
        }
    }
    // A header needs something to match on and something to yield. Option may not stand beside
    // model, layout or variant (bits 0 to 2, hence 0x7), and keymap may not stand beside another
    // component, as it replaces them all.
    const bool valid =
        (present & VarColumns) && (present & ComponentColumns) &&
        !((present & (1u << OPTION)) && (present & 0x7)) &&
        !((present & (1u << KEYMAP)) && (present & ComponentColumns & ~(1u << KEYMAP)));
    if (!valid) remap->count = 0;
}

void FreeRuleStrings(XkbRF_Rule* rule) {
    for (auto field : ruleField) {
        Xfree(rule->*field);
        rule->*field = nullptr;
    }
}

// Fills rule from a rule line under the current header; false for a line
// the header does not take.
bool CheckLine(XkbRF_InputLine* line, const XkbRF_Remap* remap, XkbRF_Rule* rule) {
    if (remap->count == 0) return false;
    // These point into the line's own text, so the words must be copied before the next line is
    // read.
    const char* fields[MaxColumns] = {};
    int n = 0;
    char* at = line->text;
    while (char* word = NextWord(&at)) {
        if (std::strcmp(word, "=") == 0) continue;
        // Words beyond the header's columns are ignored, whereas a line with too few is refused
        // below.
        if (n >= remap->count) break;
        if (std::strlen(word) >= static_cast<std::size_t>(XkbRF_MaxFieldLength)) return false;
        fields[n++] = word;
    }
    if (n < remap->count) return false;
    *rule = XkbRF_Rule{};
    // Under the header "! model layout = symbols", the line "* us = us(basic)" leaves model null
    // and sets layout to "us" and symbols to "us(basic)".
    for (int i = 0; i < remap->count; i++) {
        int kind = remap->columns[i];
        const char* value = fields[i];
        // A null field stands for a wildcard. Only model, layout and variant take it; in other
        // columns "*" is stored as it is.
        if (kind <= VARIANT && std::strcmp(value, "*") == 0) continue;
        char* copy = CopyString(value);
        if (!copy) {
            // The strings copied so far belong to rule, which the caller does not free when the
            // line is refused.
            FreeRuleStrings(rule);
            return false;
        }
        rule->*ruleField[kind] = copy;
    }
    rule->flags = rule->option ? XkbRF_Option : 0;
    return true;
}

// Looks for wanted as a whole item of a comma-separated list: "ctrl:nocaps" is found in
// "grp:toggle,ctrl:nocaps", but "ctrl" is not.
bool MatchOneOf(const char* wanted, const char* list) {
    const std::size_t want = std::strlen(wanted);
    for (const char* p = list;;) {
        const char* end = std::strchr(p, ',');
        std::size_t length = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
        if (length == want && std::memcmp(p, wanted, want) == 0) return true;
        if (!end) return false;
        p = end + 1;
    }
}

// str1 with str2 appended; str1 is freed.  A result beyond the name bound
// is not built: str1 stays as it was.
char* _Concat(char* str1, const char* str2) {
    // Without a name to extend nothing is built, so an appending rule cannot start a component.
    if (!str1) return nullptr;
    if (!str2) return str1;
    std::size_t a = std::strlen(str1), b = std::strlen(str2);
    if (a + b >= static_cast<std::size_t>(XkbRF_MaxNameLength)) return str1;
    char* joined = XreallocArray(str1, a + b + 1);
    // The failed reallocation leaves the old block intact, so the name is kept unextended.
    if (!joined) return str1;
    std::memcpy(joined + a, str2, b + 1);
    return joined;
}

// A keymap name is enough alone; otherwise all five other components are needed.
bool Complete(const XkbComponentNames* names) {
    return names->keymap ||
           (names->keycodes && names->symbols && names->types && names->compat && names->geometry);
}

// A null rule value matches anything, even a variable that was not given. "?" matches any value
// but requires one; other values must be equal, case included.
bool VarMatches(const char* ruleValue, const char* given) {
    if (!ruleValue) return true;
    if (!given) return false;
    return std::strcmp(ruleValue, "?") == 0 || std::strcmp(ruleValue, given) == 0;
}

void XkbRF_ClearVarDescriptions(XkbRF_DescriptionList* list) {
    for (int i = 0; i < list->count; i++) {
        Xfree(list->entries[i].name);
        Xfree(list->entries[i].description);
    }
    Xfree(list->entries);
    *list = XkbRF_DescriptionList{};
}

// Empties the rule table only; the description lists and the struct itself stay. The zeroed counts
// let XkbRF_AddRule start a new table afterwards.
void FreeRules(XkbRF_Rules* rules) {
    for (int i = 0; i < rules->rulesCount; i++)
        FreeRuleStrings(&rules->rules[i]);
    Xfree(rules->rules);
    rules->rules = nullptr;
    rules->rulesCount = rules->rulesSize = 0;
}

// Tries the localised file first: base "xfree86", locale "de" and suffix ".lst" give
// "xfree86-de.lst", then "xfree86.lst". A name that does not fit is refused, since a truncated one
// could open a different file.
FILE* OpenLocalised(const char* base, const char* locale, const char* suffix) {
    char name[1024];
    if (locale) {
        int n = std::snprintf(name, sizeof name, "%s-%s%s", base, locale, suffix);
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof name) return nullptr;
        if (FILE* file = std::fopen(name, "r")) return file;
    }
    int n = std::snprintf(name, sizeof name, "%s%s", base, suffix);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof name) return nullptr;
    return std::fopen(name, "r");
}

} // namespace

// Makes an empty rules object, with room reserved where a size is positive; with zero sizes the
// tables grow on first use. Sizes are capped at 0xffff because the counts are 16 bits wide. The
// pieces stay in owning pointers until all allocations have succeeded, so an early return frees
// them.
XkbRF_Rules* XkbRF_Create(int szRules, int szExtra) {
    XPtr<XkbRF_Rules> rules = XPtrCallocArray<XkbRF_Rules>(1);
    if (!rules) return nullptr;
    XPtr<XkbRF_Rule> table;
    if (szRules > 0) {
        if (szRules > 0xffff) szRules = 0xffff;
        table = XPtrCallocArray<XkbRF_Rule>(szRules);
        if (!table) return nullptr;
    }
    XPtr<char*> extraNames;
    XPtr<XkbRF_DescriptionList> extra;
    if (szExtra > 0) {
        if (szExtra > 0xffff) szExtra = 0xffff;
        extraNames = XPtrCallocArray<char*>(szExtra);
        extra = XPtrCallocArray<XkbRF_DescriptionList>(szExtra);
        if (!extraNames || !extra) return nullptr;
    }
    if (table) {
        rules->rules = table.release();
        rules->rulesSize = static_cast<unsigned short>(szRules);
    }
    if (extraNames) {
        rules->extraNames = extraNames.release();
        rules->extra = extra.release();
        rules->extraSize = static_cast<unsigned short>(szExtra);
    }
    return rules.release();
}

// Frees everything the rules own. With freeRules false the emptied struct stays with the caller
// and can be filled again.
void XkbRF_Free(XkbRF_Rules* rules, Bool freeRules) {
    if (!rules) return;
    XkbRF_ClearVarDescriptions(&rules->models);
    XkbRF_ClearVarDescriptions(&rules->layouts);
    XkbRF_ClearVarDescriptions(&rules->variants);
    XkbRF_ClearVarDescriptions(&rules->options);
    for (int i = 0; i < rules->extraCount; i++) {
        Xfree(rules->extraNames[i]);
        XkbRF_ClearVarDescriptions(&rules->extra[i]);
    }
    Xfree(rules->extraNames);
    Xfree(rules->extra);
    rules->extraNames = nullptr;
    rules->extra = nullptr;
    rules->extraCount = rules->extraSize = 0;
    FreeRules(rules);
    if (freeRules) Xfree(rules);
}

// Returns a cleared slot inside the table, valid only until the next call, as growth may move the
// table. If growing fails, the whole table is freed and earlier rules are lost.
XkbRF_Rule* XkbRF_AddRule(XkbRF_Rules* rules) {
    if (rules->rulesCount >= rules->rulesSize) {
        // The counts are 16 bits wide: a full table takes no more rules.
        if (rules->rulesSize == 0xffff) return nullptr;
        unsigned size = rules->rulesSize ? rules->rulesSize * 2u : 16u;
        if (size > 0xffff) size = 0xffff;
        XkbRF_Rule* grown = XreallocArray(rules->rules, size);
        if (!grown) {
            FreeRules(rules);
            return nullptr;
        }
        rules->rules = grown;
        rules->rulesSize = static_cast<unsigned short>(size);
    }
    XkbRF_Rule* rule = &rules->rules[rules->rulesCount++];
    *rule = XkbRF_Rule{};
    return rule;
}

XkbRF_Description* XkbRF_AddVarDesc(XkbRF_DescriptionList* list) {
    if (list->count >= list->size) {
        // The size doubles from 16, so it reaches 0x40000000 at most; doubling that would overflow
        // an int. The limit stops it there.
        if (list->size > 0x3fffffff) return nullptr;
        int size = list->size ? list->size * 2 : 16;
        XkbRF_Description* grown = XreallocArray(list->entries, size);
        if (!grown) {
            // As with the rules, a failed growth discards the entries already in the list.
            XkbRF_ClearVarDescriptions(list);
            return nullptr;
        }
        list->entries = grown;
        list->size = size;
    }
    XkbRF_Description* entry = &list->entries[list->count++];
    *entry = XkbRF_Description{};
    return entry;
}

XkbRF_Description* XkbRF_AddVarDescCopy(XkbRF_DescriptionList* list,
                                        const XkbRF_Description* from) {
    XPtr<char> name(CopyString(from->name));
    XPtr<char> description(CopyString(from->description));
    // A null copy is an error only where the source had a string. Copying before the entry is
    // added means a failure here leaves the list untouched.
    if ((!name && from->name) || (!description && from->description)) return nullptr;
    XkbRF_Description* entry = XkbRF_AddVarDesc(list);
    if (!entry) return nullptr;
    entry->name = name.release();
    entry->description = description.release();
    return entry;
}

XkbRF_DescriptionList* XkbRF_AddVarToDescribe(XkbRF_Rules* rules, const char* name) {
    if (rules->extraCount >= rules->extraSize) {
        if (rules->extraSize == 0xffff) return nullptr;
        unsigned size = rules->extraSize ? rules->extraSize * 2u : 1u;
        if (size > 0xffff) size = 0xffff;
        char** names = XreallocArray(rules->extraNames, size);
        // Each new pointer is stored at once because reallocation has already released the old
        // block. The size is raised only after both arrays have grown, so it never promises more
        // than the smaller one holds.
        if (names) rules->extraNames = names;
        XkbRF_DescriptionList* lists = names ? XreallocArray(rules->extra, size) : nullptr;
        if (lists) rules->extra = lists;
        if (!names || !lists) return nullptr;
        rules->extraSize = static_cast<unsigned short>(size);
    }
    // The name is copied before the count goes up, so a failure leaves no entry without a name.
    char* copy = CopyString(name);
    if (!copy) return nullptr;
    rules->extraNames[rules->extraCount] = copy;
    XkbRF_DescriptionList* list = &rules->extra[rules->extraCount++];
    *list = XkbRF_DescriptionList{};
    return list;
}

Bool XkbRF_LoadRules(FILE* file, XkbRF_Rules* rules) {
    if (!file || !rules) return FALSE;
    XkbRF_InputLine line;
    InitInputLine(&line);
    // With a zero count, rule lines ahead of the first header are skipped.
    XkbRF_Remap remap{};
    while (GetInputLine(file, &line, true)) {
        XkbRF_Rule rule;
        if (line.text[0] == '!') {
            SetUpRemap(&line, &remap);
        } else if (CheckLine(&line, &remap, &rule)) {
            // The struct copy hands the strings to the table. When no slot is available they are
            // still this function's to free.
            if (XkbRF_Rule* added = XkbRF_AddRule(rules))
                *added = rule;
            else
                FreeRuleStrings(&rule);
        }
        // Without this reset GetInputLine would return the same line again.
        line.length = 0;
    }
    // A read that stopped on a broken line fails the load, yet the rules taken before it remain in
    // the table for the caller to free.
    const bool whole = !line.broken;
    FreeInputLine(&line);
    return whole ? TRUE : FALSE;
}

Bool XkbRF_LoadDescriptions(FILE* file, XkbRF_Rules* rules) {
    if (!file || !rules) return FALSE;
    XkbRF_InputLine line;
    InitInputLine(&line);
    XkbRF_DescriptionList* list = nullptr;
    bool heading = false;
    while (GetInputLine(file, &line, false)) {
        char* text = line.text;
        // Resetting the length here covers every continue below; the text itself stays usable
        // until the next read.
        line.length = 0;
        if (text[0] == '!') {
            heading = true;
            char* at = text + 1;
            while (*at == ' ' || *at == '\t')
                at++;
            char* word = at;
            while (*at && *at != ' ' && *at != '\t')
                at++;
            *at = '\0';
            if (_XkbStrCaseCmp(word, "model") == 0) {
                list = &rules->models;
            } else if (_XkbStrCaseCmp(word, "layout") == 0) {
                list = &rules->layouts;
            } else if (_XkbStrCaseCmp(word, "variant") == 0) {
                list = &rules->variants;
            } else if (_XkbStrCaseCmp(word, "option") == 0) {
                list = &rules->options;
            } else {
                list = nullptr;
                // An unknown heading is looked up among the extra lists and added if new. Adding
                // may move the array, so list is set afresh at every heading and not kept across
                // them.
                for (int i = 0; i < rules->extraCount && !list; i++)
                    if (_XkbStrCaseCmp(word, rules->extraNames[i]) == 0) list = &rules->extra[i];
                if (!list) list = XkbRF_AddVarToDescribe(rules, word);
            }
            continue;
        }
        if (!heading || !list) continue;
        // White space is already folded, so the first blank divides name from description: "pc104
        // Generic 104-key PC" gives "pc104" and "Generic 104-key PC". A line without a blank
        // describes nothing.
        char* blank = std::strchr(text, ' ');
        if (!blank) continue;
        *blank = '\0';
        XkbRF_Description entry{text, blank + 1};
        XkbRF_AddVarDescCopy(list, &entry);
    }
    const bool whole = !line.broken;
    FreeInputLine(&line);
    if (!whole) return FALSE;
    // Counts what the rules hold altogether, so entries from an earlier load also make this
    // succeed.
    bool any = rules->models.count || rules->layouts.count || rules->variants.count ||
               rules->options.count || rules->extraCount;
    return any ? TRUE : FALSE;
}

Bool XkbRF_LoadRulesByName(const char* base, const char* locale, XkbRF_Rules* rules) {
    if (!base || !rules) return FALSE;
    FILE* file = OpenLocalised(base, locale, "");
    if (!file) return FALSE;
    Bool ok = XkbRF_LoadRules(file, rules);
    std::fclose(file);
    return ok;
}

Bool XkbRF_LoadDescriptionsByName(const char* base, const char* locale, XkbRF_Rules* rules) {
    if (!base || !rules) return FALSE;
    FILE* file = OpenLocalised(base, locale, ".lst");
    if (!file) return FALSE;
    Bool ok = XkbRF_LoadDescriptions(file, rules);
    std::fclose(file);
    return ok;
}

// Loads what is asked for, descriptions before rules. If either part fails the whole object is
// freed, so the caller never gets a half-filled one; otherwise it must release the result with
// XkbRF_Free.
XkbRF_Rules* XkbRF_Load(const char* base, const char* locale, Bool wantDesc, Bool wantRules) {
    if (!base || (!wantDesc && !wantRules)) return nullptr;
    XkbRF_Rules* rules = XcallocArray<XkbRF_Rules>(1);
    if (!rules) return nullptr;
    if ((wantDesc && !XkbRF_LoadDescriptionsByName(base, locale, rules)) ||
        (wantRules && !XkbRF_LoadRulesByName(base, locale, rules))) {
        XkbRF_Free(rules, TRUE);
        return nullptr;
    }
    return rules;
}

// Pending marks can survive a lookup whose names were complete before the partial pass, so they
// have to be cleared before the next one.
void XkbRF_ClearPartialMatches(XkbRF_Rules* rules) {
    for (int i = 0; i < rules->rulesCount; i++)
        rules->rules[i].flags &= ~XkbRF_PendingMatch;
}

// Copies the rule's components into names. Without the append flag the first rule to name a
// component wins; with it the value is joined on, so "us" and "+ctrl(nocaps)" give
// "us+ctrl(nocaps)". Returns TRUE when names is complete.
Bool XkbRF_ApplyRule(XkbRF_Rule* rule, XkbComponentNames* names) {
    rule->flags &= ~XkbRF_PendingMatch;
    for (const ComponentPair& c : components) {
        const char* value = rule->*c.rule;
        char*& name = names->*c.names;
        if (!value) continue;
        if (rule->flags & XkbRF_Append)
            name = _Concat(name, value);
        else if (!name)
            name = CopyString(value);
    }
    return Complete(names) ? TRUE : FALSE;
}

// Applies a rule at once if its option matches or if it fixes model, layout and variant. A match
// that leaves one of those three open is only marked pending, which lets more specific rules later
// in the file go first. FALSE can therefore mean no match, a postponed match or names still
// incomplete.
Bool XkbRF_CheckApplyRule(XkbRF_Rule* rule, const XkbRF_Variables* defs, XkbComponentNames* names) {
    if (!VarMatches(rule->model, defs->model) || !VarMatches(rule->layout, defs->layout) ||
        !VarMatches(rule->variant, defs->variant))
        return FALSE;
    if (rule->option) {
        if (!defs->options || !MatchOneOf(rule->option, defs->options)) return FALSE;
        return XkbRF_ApplyRule(rule, names);
    }
    if (rule->model && rule->layout && rule->variant) return XkbRF_ApplyRule(rule, names);
    rule->flags |= XkbRF_PendingMatch;
    return FALSE;
}

Bool XkbRF_CheckApplyRules(XkbRF_Rules* rules, const XkbRF_Variables* defs,
                           XkbComponentNames* names) {
    for (int i = 0; i < rules->rulesCount; i++) {
        XkbRF_Rule* rule = &rules->rules[i];
        if (rule->flags & XkbRF_Delayed) continue;
        // Stopping early loses nothing among the rules that only fill gaps, since no component
        // they could set is still needed.
        if (XkbRF_CheckApplyRule(rule, defs, names)) return TRUE;
    }
    return FALSE;
}

// Applies the matches postponed by the direct pass, in file order, so among them the earlier rule
// takes a component first.
Bool XkbRF_ApplyPartialMatches(XkbRF_Rules* rules, XkbComponentNames* names) {
    for (int i = 0; i < rules->rulesCount; i++) {
        XkbRF_Rule* rule = &rules->rules[i];
        if ((rule->flags & XkbRF_PendingMatch) && XkbRF_ApplyRule(rule, names)) return TRUE;
    }
    return FALSE;
}

void XkbRF_CheckApplyDelayedRules(XkbRF_Rules* rules, const XkbRF_Variables* defs,
                                  XkbComponentNames* names) {
    for (int i = 0; i < rules->rulesCount; i++) {
        XkbRF_Rule* rule = &rules->rules[i];
        // The result is ignored on purpose: names may be complete already, and every delayed rule
        // must still get its turn.
        if (rule->flags & XkbRF_Delayed) XkbRF_CheckApplyRule(rule, defs, names);
    }
}

// Takes ownership of name and returns its replacement, or name itself when it has no '%'. A
// variable that is not set vanishes together with its prefix or parentheses: "pc+%l%(v)" with
// layout "us" gives "pc+us", and with variant "intl" also set, "pc+us(intl)".
char* XkbRF_SubstituteVars(char* name, const XkbRF_Variables* defs) {
    if (!name || !std::strchr(name, '%')) return name;
    XPtr<char> given(name); // the expansion replaces it
    // Measured first, then written, so that nothing grows as it goes.
    auto expand = [&](char* out) -> std::size_t {
        std::size_t n = 0;
        auto put = [&](const char* s, std::size_t length) {
            // The measuring run passes a null out and only counts; the writing run takes the same
            // path, so both lengths agree.
            if (out) std::memcpy(out + n, s, length);
            n += length;
        };
        for (const char* p = name; *p;) {
            if (*p != '%') {
                put(p++, 1);
                continue;
            }
            p++;
            char prefix = 0;
            bool paren = false;
            // A sign after the '%' is written only in front of a value that exists, so "%+v"
            // leaves no stray '+' behind.
            if (*p == '+' || *p == '|' || *p == '_' || *p == '-') {
                prefix = *p++;
            } else if (*p == '(') {
                paren = true;
                p++;
            }
            if (!*p) break;
            const char letter = *p++;
            if (paren && *p == ')') p++;
            const char* value = letter == 'l'   ? defs->layout
                                : letter == 'm' ? defs->model
                                : letter == 'v' ? defs->variant
                                                : nullptr;
            if (!value) continue;
            if (prefix) put(&prefix, 1);
            if (paren) put("(", 1);
            put(value, std::strlen(value));
            if (paren) put(")", 1);
        }
        return n;
    };
    std::size_t length = expand(nullptr);
    char* result = nullptr;
    // A result that is too long gives null, and the old name is freed all the same.
    if (length < static_cast<std::size_t>(XkbRF_MaxNameLength)) {
        result = XallocArray<char>(length + 1);
        if (result) {
            expand(result);
            result[length] = '\0';
        }
    }
    return result;
}

Bool XkbRF_GetComponents(XkbRF_Rules* rules, const XkbRF_Variables* defs,
                         XkbComponentNames* names) {
    *names = XkbComponentNames{};
    // The order is fixed: old marks go first, partial matches only fill what direct ones left
    // open, and delayed rules come last so they can extend names already chosen. Variables are
    // expanded after that, because appended parts may contain them too.
    XkbRF_ClearPartialMatches(rules);
    if (!XkbRF_CheckApplyRules(rules, defs, names)) XkbRF_ApplyPartialMatches(rules, names);
    XkbRF_CheckApplyDelayedRules(rules, defs, names);
    for (const ComponentPair& c : components) {
        char*& name = names->*c.names;
        name = XkbRF_SubstituteVars(name, defs);
        // A name a variable brought foreign characters into reaches no
        // path, command line or keymap text.
        if (name && !XkbComponentExprLegal(name)) {
            Xfree(name);
            name = nullptr;
        }
    }
    // Completeness is judged again, since expansion or the character check may have removed a
    // name. Even on FALSE names can hold strings, which the caller must free.
    return Complete(names) ? TRUE : FALSE;
}

// Accepts a name only as a single path element: '/' would lead to another directory. The cast
// keeps bytes above 127 from turning negative where char is signed.
bool XkbRF_RulesNameLegal(const char* name) {
    if (!name || !*name) return false;
    for (const char* p = name; *p; p++)
        if (*p == '/' || *p == '(' || *p == ')' || *p == '*' || *p == '?' ||
            !XkbComponentCharLegal(static_cast<unsigned char>(*p)))
            return false;
    return true;
}

// Does a whole lookup in one call: open the file, load, match, free the table. names is
// overwritten without being freed, so it must not own strings on entry, and it stays empty if the
// file cannot be used.
Bool XkbRF_NamesFromRulesFile(const char* baseDirectory, const char* rulesName,
                              const XkbRF_Variables* defs, XkbComponentNames* names) {
    *names = XkbComponentNames{};
    if (!XkbRF_RulesNameLegal(rulesName)) return FALSE;
    char path[1024];
    int n = baseDirectory
                ? std::snprintf(path, sizeof path, "%s/rules/%s", baseDirectory, rulesName)
                : std::snprintf(path, sizeof path, "rules/%s", rulesName);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof path) return FALSE;
    const char* rooted = __XOS2RedirRoot(path);
    if (!rooted) return FALSE;
    FILE* file = std::fopen(rooted, "r");
    if (!file) return FALSE;
    XkbRF_Rules* rules = XkbRF_Create(0, 0);
    if (!rules) {
        std::fclose(file);
        return FALSE;
    }
    Bool complete = FALSE;
    if (XkbRF_LoadRules(file, rules)) complete = XkbRF_GetComponents(rules, defs, names);
    std::fclose(file);
    XkbRF_Free(rules, TRUE);
    return complete;
}

// Allows '+' and '|' besides the legal component characters, as they join the parts of an
// expression. The name must not be null; an empty one passes.
bool XkbComponentExprLegal(const char* name) {
    for (const char* p = name; *p; p++)
        if (*p != '+' && *p != '|' && !XkbComponentCharLegal(static_cast<unsigned char>(*p)))
            return false;
    return true;
}
