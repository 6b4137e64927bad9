// A keyboard's own configuration file: the scanner, the keyword table of
// the default group and its parser, and applying what the file gave to the
// keyboard once it has its description.
#include "xkb/xkbconfig.h"

#include <climits>
#include <cstring>
#include <initializer_list>

#include "base/path.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/property/atom.h"
#include "os/opaque.h"
#include "os/os.h"
#include "xkb/xkballoc.h"
#include "xkb/xkbfile.h"
#include "xkb/xkbleds.h"
#include "xkb/xkbmisc.h"
#include "xkb/xkbopts.h"
#include "xkb/xkbrules.h"
#include "xkb/xkbrulesfile.h"
#include "xkb/xkbsrv.h"

namespace {

// Identifiers and strings come back in this one buffer.
char _XkbCF_rtrn[XkbCFMaxIdentLength + 1];

// These ids tie a keyword in _XkbCFDfltFields to the branch that reads its value. DefaultParser
// tries StringField first, then NumericField, then its own switch, so an id should be answered by
// one of the three. Several keywords may share an id.
enum FieldId : CARD8 {
    _XkbCF_Keymap = 1,
    _XkbCF_Keycodes,
    _XkbCF_Geometry,
    _XkbCF_PhysSymbols,
    _XkbCF_Symbols,
    _XkbCF_Types,
    _XkbCF_CompatMap,
    _XkbCF_RulesFile,
    _XkbCF_Model,
    _XkbCF_Layout,
    _XkbCF_Variant,
    _XkbCF_Options,
    _XkbCF_InitialMods,
    _XkbCF_InitialCtrls,
    _XkbCF_ClickVolume,
    _XkbCF_BellVolume,
    _XkbCF_BellPitch,
    _XkbCF_BellDuration,
    _XkbCF_RepeatDelay,
    _XkbCF_RepeatInterval,
    _XkbCF_SlowKeysDelay,
    _XkbCF_DebounceDelay,
    _XkbCF_MouseKeysDelay,
    _XkbCF_MouseKeysInterval,
    _XkbCF_MouseKeysTimeToMax,
    _XkbCF_MouseKeysMaxSpeed,
    _XkbCF_MouseKeysCurve,
    _XkbCF_AccessXTimeout,
    _XkbCF_AccessXTimeoutCtrlsOn,
    _XkbCF_AccessXTimeoutCtrlsOff,
    _XkbCF_IgnoreLockMods = 33,
    _XkbCF_IgnoreGroupLock,
    _XkbCF_InternalMods,
    _XkbCF_GroupsWrap,
};

// XkbCFParse searches this table from top to bottom without regard to case, so "RepeatDelay" and
// "repeatdelay" are the same keyword. Entries with equal ids are synonyms: "click" and
// "clickvolume" write the same field.
XkbCFField _XkbCFDfltFields[] = {
    {"keymap", _XkbCF_Keymap},
    {"keycodes", _XkbCF_Keycodes},
    {"geometry", _XkbCF_Geometry},
    {"realsymbols", _XkbCF_PhysSymbols},
    {"actualsymbols", _XkbCF_PhysSymbols},
    {"symbols", _XkbCF_Symbols},
    {"symbolstouse", _XkbCF_Symbols},
    {"types", _XkbCF_Types},
    {"compat", _XkbCF_CompatMap},
    {"rules", _XkbCF_RulesFile},
    {"model", _XkbCF_Model},
    {"layout", _XkbCF_Layout},
    {"variant", _XkbCF_Variant},
    {"options", _XkbCF_Options},
    {"modifiers", _XkbCF_InitialMods},
    {"controls", _XkbCF_InitialCtrls},
    {"click", _XkbCF_ClickVolume},
    {"clickvolume", _XkbCF_ClickVolume},
    {"bell", _XkbCF_BellVolume},
    {"bellvolume", _XkbCF_BellVolume},
    {"bellpitch", _XkbCF_BellPitch},
    {"bellduration", _XkbCF_BellDuration},
    {"repeatdelay", _XkbCF_RepeatDelay},
    {"repeatinterval", _XkbCF_RepeatInterval},
    {"slowkeysdelay", _XkbCF_SlowKeysDelay},
    {"debouncedelay", _XkbCF_DebounceDelay},
    {"mousekeysdelay", _XkbCF_MouseKeysDelay},
    {"mousekeysinterval", _XkbCF_MouseKeysInterval},
    {"mousekeystimetomax", _XkbCF_MouseKeysTimeToMax},
    {"mousekeysmaxspeed", _XkbCF_MouseKeysMaxSpeed},
    {"mousekeyscurve", _XkbCF_MouseKeysCurve},
    {"accessxtimeout", _XkbCF_AccessXTimeout},
    {"axtimeout", _XkbCF_AccessXTimeout},
    {"accessxtimeoutctrlson", _XkbCF_AccessXTimeoutCtrlsOn},
    {"axtctrlson", _XkbCF_AccessXTimeoutCtrlsOn},
    {"accessxtimeoutctrlsoff", _XkbCF_AccessXTimeoutCtrlsOff},
    {"axtctrlsoff", _XkbCF_AccessXTimeoutCtrlsOff},
    {"ignorelockmods", _XkbCF_IgnoreLockMods},
    {"ignorelockmodifiers", _XkbCF_IgnoreLockMods},
    {"ignoregrouplock", _XkbCF_IgnoreGroupLock},
    {"internalmods", _XkbCF_InternalMods},
    {"internalmodifiers", _XkbCF_InternalMods},
    {"outofrangegroups", _XkbCF_GroupsWrap},
    {"groups", _XkbCF_GroupsWrap},
};
// The count is taken from the table itself and goes into the group as its search limit; the
// assertion makes whoever adds or removes a keyword confirm the new total.
constexpr int NumDfltFields = sizeof _XkbCFDfltFields / sizeof _XkbCFDfltFields[0];
static_assert(NumDfltFields == 44);

Bool DefaultParser(FILE* file, XkbCFFieldGroup* group, XkbCFField* field, XkbKeyboard* xkb,
                   XkbCFRtrn* rtrn);
Bool DefaultFinish(XkbCFFieldGroup* group, XkbKeyboard* xkb, XkbCFRtrn* rtrn, int what);

XkbCFFieldGroup _XkbCFDflts = {
    0, NumDfltFields, _XkbCFDfltFields, DefaultParser, DefaultFinish, nullptr, nullptr};

// One name may stand for one bit only, but two names may give the same bits, as "repeat" and
// "repeatkeys" do; lists of names are built by or-ing the bits together.
struct NamedBits {
    const char* name;
    unsigned bits;
};

// ParseControls and ParseTimeoutList both read this table. "repeat+mousekeys" gives 0x1 | 0x10 =
// 0x11, in the bit layout of enabledControls.
constexpr NamedBits controlNames[] = {{"repeat", 0x1},          {"repeatkeys", 0x1},
                                      {"slowkeys", 0x2},        {"bouncekeys", 0x4},
                                      {"stickykeys", 0x8},      {"mousekeys", 0x10},
                                      {"mousekeysaccel", 0x20}, {"accessxkeys", 0x40},
                                      {"accessxtimeout", 0x80}, {"accessxfeedback", 0x100},
                                      {"audiblebell", 0x200},   {"overlay1", 0x400},
                                      {"overlay2", 0x800},      {"ignoregrouplock", 0x1000}};

constexpr NamedBits axOptionNames[] = {
    {"slowkeyspress", 0x1},     {"slowkeysaccept", 0x2},   {"feature", 0x4},
    {"slowwarn", 0x8},          {"indicator", 0x10},       {"stickykeys", 0x20},
    {"slowkeysrelease", 0x100}, {"slowkeysreject", 0x200}, {"bouncekeysreject", 0x200},
    {"dumbbell", 0x800}};

// The eight real modifiers in the bit order of the X core protocol. A name not found here is not
// an error: XkbCFAddModByName keeps it as a virtual modifier to be looked up later.
constexpr NamedBits modifierNames[] = {{"shift", 0x01}, {"lock", 0x02}, {"control", 0x04},
                                       {"ctrl", 0x04},  {"mod1", 0x08}, {"mod2", 0x10},
                                       {"mod3", 0x20},  {"mod4", 0x40}, {"mod5", 0x80}};

// Compares without regard to case and leaves *bits untouched when the name is not in the table, so
// a caller must test the result before using the bits.
template <std::size_t N>
bool LookUp(const NamedBits (&table)[N], const char* name, unsigned* bits) {
    for (const NamedBits& entry : table)
        if (_XkbStrCaseCmp(entry.name, name) == 0) {
            *bits = entry.bits;
            return true;
        }
    return false;
}

// The copy includes the terminating zero and belongs to the caller, who releases it with Xfree.
// The result is null when the allocation fails; from must not be null.
char* CopyString(const char* from) {
    std::size_t length = std::strlen(from);
    char* copy = XallocArray<char>(length + 1);
    if (copy) std::memcpy(copy, from, length + 1);
    return copy;
}

// Plain ASCII ranges, so the accepted letters do not change with the locale, and EOF is simply not
// a letter.
bool IsLetter(int ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}
bool IsDigit(int ch) {
    return ch >= '0' && ch <= '9';
}

// The value of one hexadecimal, octal or decimal digit, or -1.
int DigitValue(int ch, int base) {
    int v = -1;
    if (IsDigit(ch))
        v = ch - '0';
    else if (ch >= 'a' && ch <= 'f')
        v = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F')
        v = ch - 'A' + 10;
    // The base is applied last, so a digit too large for it ends the number: '9' in base 8 yields
    // -1, and in "019" the scan stops after the 1.
    return v >= 0 && v < base ? v : -1;
}

// An integer as the "%i" conversion reads it, starting at the digit ch;
// a value beyond LONG_MAX stays at LONG_MAX, so that no range check
// downstream sees it wrap.
long ScanInteger(FILE* file, int ch) {
    // The prefix picks the base: "0x1f" is read as hexadecimal 31, "017" as octal 15 and "17" as
    // decimal. A lone "0" takes the octal path, finds no further digit and gives 0.
    int base = 10;
    unsigned long long value = 0;
    if (ch == '0') {
        ch = std::getc(file);
        if (ch == 'x' || ch == 'X') {
            base = 16;
            ch = std::getc(file);
        } else {
            base = 8;
        }
    }
    for (int d; (d = DigitValue(ch, base)) >= 0; ch = std::getc(file)) {
        value = value * base + d;
        if (value > LONG_MAX) value = LONG_MAX;
    }
    // The character that ended the number goes back, a newline included, so that the next scan can
    // report the end of the statement and count the line.
    if (ch != EOF) std::ungetc(ch, file);
    return static_cast<long>(value);
}

// Reads what follows an opening quote up to the closing one, resolving backslash escapes. The
// result points into the shared buffer, so it lasts only until the next string or identifier is
// scanned.
int ScanString(FILE* file, XkbCFScanResult* valRtrn) {
    int n = 0, ch;
    while ((ch = std::getc(file)) != EOF && ch != '\n' && ch != '"') {
        if (ch == '\\') {
            if ((ch = std::getc(file)) == EOF) return XkbCF_EOF;
            switch (ch) {
            case 'n':
                ch = '\n';
                break;
            case 't':
                ch = '\t';
                break;
            case 'v':
                ch = '\v';
                break;
            case 'b':
                ch = '\b';
                break;
            case 'r':
                ch = '\r';
                break;
            case 'f':
                ch = '\f';
                break;
            case 'e':
                ch = 033;
                break;
            // The 0 has been read already and up to three more octal digits may follow: "\033"
            // takes 3 and 3, giving 3 * 8 + 3 = 27. A non-octal character goes back to the file as
            // ordinary text of the string.
            case '0': {
                int value = 0, digits = 0, next;
                while (digits < 3 && (next = std::getc(file)) != EOF) {
                    if (next < '0' || next > '7') {
                        std::ungetc(next, file);
                        break;
                    }
                    value = value * 8 + (next - '0');
                    digits++;
                }
                // Three digits can reach 0777 = 511, which is more than a byte holds; only the low
                // eight bits are kept, here 255.
                ch = value & 0xff;
                break;
            }
            // Any other escaped character stands for itself, which is how a quote or a backslash
            // gets into a string without ending it or starting an escape.
            default:
                break;
            }
        }
        if (n < XkbCFMaxStringLength) _XkbCF_rtrn[n++] = static_cast<char>(ch);
    }
    _XkbCF_rtrn[n] = '\0';
    valRtrn->str = _XkbCF_rtrn;
    if (ch == '"') return XkbCF_String;
    // Left for the next scan to count.
    if (ch == '\n') std::ungetc(ch, file);
    // IsName does not accept this token, so a string field reports a missing string, and a list
    // reports its own missing-name error.
    return XkbCF_UnterminatedString;
}

// After a lone operator or an identifier: the character read too far goes
// back unless it is a separator.
void PushBack(FILE* file, int ch) {
    // A newline must go back, since XkbCFScan counts lines and ends statements on it; a blank
    // would be skipped by the next scan in any case.
    if (ch != ' ' && ch != '\t' && ch != EOF) std::ungetc(ch, file);
}

// The end of the file closes a statement as well, so the last line needs no newline. XkbCFParse
// then scans once more and meets EOF again.
bool EndOfStatement(int tok) {
    return tok == XkbCF_EOL || tok == XkbCF_Semi || tok == XkbCF_EOF;
}

// Quotes are needed only when a value is not a plain identifier: pc104 can stand bare, while
// us(intl) must be quoted because the scanner's identifiers hold just letters, digits and
// underscores.
bool IsName(int tok) {
    return tok == XkbCF_String || tok == XkbCF_Ident;
}

// Returns FALSE so that a parser can set the error and leave in one statement; XkbCFParse stops at
// the first such result, and the line stays in rtrn for the report.
Bool Fail(XkbCFRtrn* rtrn, int error) {
    rtrn->error = error;
    return FALSE;
}

// The statement's end, else error 104.
Bool ExpectEnd(FILE* file, XkbCFRtrn* rtrn) {
    XkbCFScanResult val;
    return EndOfStatement(XkbCFScan(file, &val, rtrn)) ? TRUE : Fail(rtrn, XkbCF_ExpectedEOS);
}

// Names joined by '+' up to the end of the statement, each given to add,
// which returns false with the error set.  The first name must come.
template <typename Add>
Bool ParseNameList(FILE* file, XkbCFRtrn* rtrn, int missingError, Add&& add) {
    // val.str points into the scanner's buffer, so add must use or copy the name before it
    // returns; the next scan may overwrite it.
    XkbCFScanResult val;
    int tok = XkbCFScan(file, &val, rtrn);
    if (!IsName(tok)) return Fail(rtrn, missingError);
    for (;;) {
        if (!add(val.str)) return FALSE;
        tok = XkbCFScan(file, &val, rtrn);
        if (EndOfStatement(tok)) return TRUE;
        if (tok != XkbCF_Plus) return Fail(rtrn, XkbCF_ExpectedOperator);
        tok = XkbCFScan(file, &val, rtrn);
        // A trailing '+' is accepted: "shift+" followed by a newline means the same as "shift". A
        // list with no name at all has already been refused above.
        if (EndOfStatement(tok)) return TRUE;
        if (!IsName(tok)) return Fail(rtrn, missingError);
    }
}

// Maps an id to the string it fills, or to null when the id is not a string field, which tells
// DefaultParser to try the next kind of value.
char** StringField(XkbCFRtrn* rtrn, int id) {
    switch (id) {
    case _XkbCF_Keymap:
        return &rtrn->keymap;
    case _XkbCF_Keycodes:
        return &rtrn->keycodes;
    case _XkbCF_Geometry:
        return &rtrn->geometry;
    case _XkbCF_PhysSymbols:
        return &rtrn->physSymbols;
    case _XkbCF_Symbols:
        return &rtrn->symbols;
    case _XkbCF_Types:
        return &rtrn->types;
    case _XkbCF_CompatMap:
        return &rtrn->compat;
    case _XkbCF_RulesFile:
        return &rtrn->rulesFile;
    case _XkbCF_Model:
        return &rtrn->model;
    case _XkbCF_Layout:
        return &rtrn->layout;
    case _XkbCF_Variant:
        return &rtrn->variant;
    case _XkbCF_Options:
        return &rtrn->options;
    default:
        return nullptr;
    }
}

// A null field means that the id does not take a number; max is the largest value accepted.
struct NumberField {
    int* field;
    long max;
};

// Each value must fit the control it ends in; a larger one is refused
// rather than cut down to another value.
NumberField NumericField(XkbCFRtrn* rtrn, int id) {
    switch (id) {
    case _XkbCF_ClickVolume:
        // The click and bell values end in KeyboardControl and are limited only to what an int can
        // hold.
        return {&rtrn->clickVolume, INT_MAX};
    case _XkbCF_BellVolume:
        return {&rtrn->bellVolume, INT_MAX};
    case _XkbCF_BellPitch:
        return {&rtrn->bellPitch, INT_MAX};
    case _XkbCF_BellDuration:
        return {&rtrn->bellDuration, INT_MAX};
    case _XkbCF_RepeatDelay:
        return {&rtrn->repeatDelay, 0xffff};
    case _XkbCF_RepeatInterval:
        return {&rtrn->repeatInterval, 0xffff};
    case _XkbCF_SlowKeysDelay:
        return {&rtrn->slowKeysDelay, 0xffff};
    case _XkbCF_DebounceDelay:
        return {&rtrn->debounceDelay, 0xffff};
    case _XkbCF_MouseKeysDelay:
        return {&rtrn->mouseKeysDelay, 0xffff};
    case _XkbCF_MouseKeysInterval:
        return {&rtrn->mouseKeysInterval, 0xffff};
    case _XkbCF_MouseKeysTimeToMax:
        return {&rtrn->mouseKeysTimeToMax, 0xffff};
    case _XkbCF_MouseKeysMaxSpeed:
        return {&rtrn->mouseKeysMaxSpeed, 0xffff};
    case _XkbCF_MouseKeysCurve:
        // The curve is stored as a signed 16-bit INT16, hence half the range of the CARD16 values
        // around it.
        return {&rtrn->mouseKeysCurve, 0x7fff};
    case _XkbCF_AccessXTimeout:
        return {&rtrn->accessXTimeout, 0xffff};
    default:
        return {nullptr, 0};
    }
}

// Records the names as unbound entries rather than bits, because virtual modifiers can be resolved
// only against a keyboard description, and during the preload there is none yet.
Bool ParseModifiers(FILE* file, int id, XkbCFRtrn* rtrn) {
    CARD8 kind;
    switch (id) {
    case _XkbCF_InitialMods:
        kind = XkbCF_InitialMods;
        rtrn->defined |= XkbCF_InitialModsDefined;
        break;
    case _XkbCF_InternalMods:
        kind = XkbCF_InternalMods;
        rtrn->defined |= XkbCF_InternalModsDefined;
        break;
    default:
        kind = XkbCF_IgnoreLockMods;
        rtrn->defined |= XkbCF_IgnoreLockModsDefined;
        break;
    }
    XkbCFScanResult val;
    int merge;
    switch (XkbCFScan(file, &val, rtrn)) {
    case XkbCF_Equals:
        merge = XkbCF_MergeSet;
        break;
    case XkbCF_PlusEquals:
        merge = XkbCF_MergeAdd;
        break;
    case XkbCF_MinusEquals:
        merge = XkbCF_MergeRemove;
        break;
    default:
        return Fail(rtrn, XkbCF_MissingEquals);
    }
    // The entry carried from one name to the next. It starts null so that every statement opens an
    // entry of its own and does not add to that of an earlier statement, which may have another
    // kind or merge mode.
    XkbCFUnboundMod* last = nullptr;
    return ParseNameList(file, rtrn, XkbCF_ExpectedModifier, [&](const char* name) {
        last = XkbCFAddModByName(rtrn, kind, name, merge, last);
        if (!last) return false;
        // Only the entry opened by the first name carries the replacing mode; the rest of the list
        // adds to it. In "modifiers = shift+control+NumLock+AltGr" the first entry holds 0x05, the
        // name NumLock and MergeSet, and the second holds AltGr with MergeAdd.
        if (merge == XkbCF_MergeSet) merge = XkbCF_MergeAdd;
        return true;
    });
}

// Additions and removals gather in separate sets, so several statements can build on each other;
// DefaultApplyControls combines them with the keyboard's own controls later.
Bool ParseControls(FILE* file, XkbCFRtrn* rtrn) {
    rtrn->defined |= XkbCF_InitialCtrlsDefined;
    XkbCFScanResult val;
    unsigned* set;
    switch (XkbCFScan(file, &val, rtrn)) {
    case XkbCF_PlusEquals:
        set = &rtrn->ctrlsSet;
        break;
    case XkbCF_MinusEquals:
        set = &rtrn->ctrlsClear;
        break;
    case XkbCF_Equals:
        // '=' discards what earlier '=' and '+=' statements had set, but leaves ctrlsClear alone:
        // a control removed by '-=' stays removed wherever that statement stands in the file.
        rtrn->ctrlsReplace = TRUE;
        rtrn->ctrlsSet = 0;
        set = &rtrn->ctrlsSet;
        break;
    default:
        return Fail(rtrn, XkbCF_MissingEquals);
    }
    return ParseNameList(file, rtrn, XkbCF_ExpectedControl, [&](const char* name) {
        unsigned bits;
        // bits is written only on success, so the failing path must leave before it is used.
        if (!LookUp(controlNames, name, &bits)) {
            rtrn->error = XkbCF_ExpectedControl;
            return false;
        }
        *set |= bits;
        return true;
    });
}

Bool ParseTimeoutList(FILE* file, bool on, XkbCFRtrn* rtrn) {
    rtrn->defined |= on ? XkbCF_AXTCtrlsOnDefined : XkbCF_AXTCtrlsOffDefined;
    XkbCFScanResult val;
    unsigned* ctrls;
    CARD16* opts;
    int tok = XkbCFScan(file, &val, rtrn);
    // '-=' goes to one ignore set shared by the on and off keywords; MergeTimeout takes its bits
    // out of both sides.
    if (tok == XkbCF_MinusEquals) {
        ctrls = &rtrn->timeoutCtrlsIgnore;
        opts = &rtrn->timeoutOptsIgnore;
    } else if (tok == XkbCF_Equals || tok == XkbCF_PlusEquals) {
        ctrls = on ? &rtrn->timeoutCtrlsOn : &rtrn->timeoutCtrlsOff;
        opts = on ? &rtrn->timeoutOptsOn : &rtrn->timeoutOptsOff;
        *ctrls = 0;
        if (tok == XkbCF_Equals)
            (on ? rtrn->replaceTimeoutCtrlsOn : rtrn->replaceTimeoutCtrlsOff) = TRUE;
    } else {
        return Fail(rtrn, XkbCF_MissingEquals);
    }
    return ParseNameList(file, rtrn, XkbCF_ExpectedControl, [&](const char* name) {
        unsigned bits;
        // Control names are tried before option names, so a word found in both tables counts as a
        // control: "stickykeys" sets bit 0x8 in the control set and leaves the options alone.
        if (LookUp(controlNames, name, &bits)) {
            *ctrls |= bits;
            return true;
        }
        if (!LookUp(axOptionNames, name, &bits)) {
            rtrn->error = XkbCF_ExpectedControl;
            return false;
        }
        *opts |= static_cast<CARD16>(bits);
        if (on) {
            rtrn->defined |= XkbCF_AXTOptsOnDefined;
            if (rtrn->replaceTimeoutCtrlsOn) rtrn->replaceTimeoutOptsOn = TRUE;
        } else {
            rtrn->defined |= XkbCF_AXTOptsOffDefined;
            if (rtrn->replaceTimeoutCtrlsOff) rtrn->replaceTimeoutOptsOff = TRUE;
        }
        return true;
    });
}

// Called with the keyword already read; it consumes the operator, the value and the end of the
// statement, so that XkbCFParse finds the next keyword at the start of its loop.
Bool DefaultParser(FILE* file, XkbCFFieldGroup*, XkbCFField* field, XkbKeyboard*, XkbCFRtrn* rtrn) {
    XkbCFScanResult val;
    const int id = field->id;
    if (char** target = StringField(rtrn, id)) {
        if (XkbCFScan(file, &val, rtrn) != XkbCF_Equals) return Fail(rtrn, XkbCF_MissingEquals);
        if (!IsName(XkbCFScan(file, &val, rtrn))) return Fail(rtrn, XkbCF_ExpectedString);
        // The new string is copied before the old one is freed, so a failed allocation leaves the
        // earlier value in place. A keyword given twice keeps its last value and leaks nothing.
        char* copy = CopyString(val.str);
        if (!copy) return Fail(rtrn, XkbCF_BadAlloc);
        Xfree(*target);
        *target = copy;
        return ExpectEnd(file, rtrn);
    }
    if (NumberField number = NumericField(rtrn, id); number.field) {
        if (XkbCFScan(file, &val, rtrn) != XkbCF_Equals) return Fail(rtrn, XkbCF_MissingEquals);
        int tok = XkbCFScan(file, &val, rtrn);
        long value;
        // Only the two volumes accept words: "bell = on" gives 100 and "bell = off" gives 0.
        const bool volume = id == _XkbCF_ClickVolume || id == _XkbCF_BellVolume;
        // There is no lower limit to test, because the scanner returns a minus sign as a token of
        // its own; "bellpitch = -5" therefore fails here as not being an integer.
        if (tok == XkbCF_Integer && val.ival <= number.max)
            value = val.ival;
        else if (volume && tok == XkbCF_Ident && _XkbStrCaseCmp(val.str, "on") == 0)
            value = 100;
        else if (volume && tok == XkbCF_Ident && _XkbStrCaseCmp(val.str, "off") == 0)
            value = 0;
        else
            return Fail(rtrn, XkbCF_ExpectedInteger);
        *number.field = static_cast<int>(value);
        rtrn->defined |= XkbCF_AccessXDefined;
        return ExpectEnd(file, rtrn);
    }
    switch (id) {
    case _XkbCF_InitialMods:
    case _XkbCF_InternalMods:
    case _XkbCF_IgnoreLockMods:
        return ParseModifiers(file, id, rtrn);
    case _XkbCF_InitialCtrls:
        return ParseControls(file, rtrn);
    case _XkbCF_AccessXTimeoutCtrlsOn:
    case _XkbCF_AccessXTimeoutCtrlsOff:
        return ParseTimeoutList(file, id == _XkbCF_AccessXTimeoutCtrlsOn, rtrn);
    case _XkbCF_GroupsWrap: {
        if (XkbCFScan(file, &val, rtrn) != XkbCF_Equals) return Fail(rtrn, XkbCF_MissingEquals);
        // The action goes into the high bits. Wrap is 0x00, clamp 0x40, and a group number becomes
        // 0x80 with the zero-based group in bits 4 and 5: "groups = 3" gives 0x80 | (2 << 4) =
        // 0xa0.
        int tok = XkbCFScan(file, &val, rtrn);
        if (tok == XkbCF_Ident && _XkbStrCaseCmp(val.str, "wrap") == 0)
            rtrn->groupsWrap = 0x00;
        else if (tok == XkbCF_Ident && _XkbStrCaseCmp(val.str, "clamp") == 0)
            rtrn->groupsWrap = 0x40;
        else if (tok == XkbCF_Integer && val.ival >= 1 && val.ival <= 4)
            rtrn->groupsWrap = 0x80 | ((static_cast<unsigned>(val.ival) - 1) << 4);
        else
            return Fail(rtrn, XkbCF_ExpectedOORGroupBehavior);
        rtrn->defined |= XkbCF_GroupsWrapDefined;
        return ExpectEnd(file, rtrn);
    }
    default:
        return Fail(rtrn, XkbCF_ExpectedInteger);
    }
}

// Frees the component names and the unbound modifiers, and leaves the rules strings to
// FreeRulesStrings. Every pointer and count is reset, because this runs twice on some paths: from
// the group's finish call and again from XkbCFFreeRtrn.
void DefaultCleanUp(XkbCFRtrn* rtrn) {
    for (char** name : {&rtrn->keymap, &rtrn->keycodes, &rtrn->geometry, &rtrn->physSymbols,
                        &rtrn->symbols, &rtrn->types, &rtrn->compat}) {
        Xfree(*name);
        *name = nullptr;
    }
    for (int i = 0; i < rtrn->unboundCount; i++)
        Xfree(rtrn->unboundMods[i].name);
    Xfree(rtrn->unboundMods);
    rtrn->unboundMods = nullptr;
    rtrn->unboundCount = rtrn->unboundSize = 0;
}

// Turns the remaining component names into atoms in the keyboard's names. A component the file did
// not give is null and keeps the atom it had.
Bool DefaultApplyNames(XkbCFRtrn* rtrn, XkbKeyboard* xkb) {
    if (SrvXkbAllocNames(xkb, 0x3f, 0, 0) != Success) return FALSE;
    XkbNames* names = xkb->names;
    struct {
        char** from;
        Atom* to;
    } const pairs[] = {
        {&rtrn->keycodes, &names->keycodes}, {&rtrn->geometry, &names->geometry},
        {&rtrn->symbols, &names->symbols},   {&rtrn->physSymbols, &names->physSymbols},
        {&rtrn->types, &names->types},       {&rtrn->compat, &names->compat}};
    for (const auto& pair : pairs) {
        if (!*pair.from) continue;
        *pair.to = MakeAtom(*pair.from, static_cast<unsigned>(std::strlen(*pair.from)), TRUE);
        Xfree(*pair.from);
        *pair.from = nullptr;
    }
    return TRUE;
}

// Applies one modifier setting to a control of the keyboard. With replace the old modifiers are
// dropped; otherwise removals come before additions, so a modifier named in both ends up set.
void ApplyMods(const XkbKeyboard* xkb, const XkbCFModInfo& info, XkbMods* mods) {
    if (info.replace) {
        mods->realMods = info.mods;
        mods->vmods = info.vmods;
    } else {
        mods->realMods &= ~info.modsClear;
        mods->vmods &= ~info.vmodsClear;
        mods->realMods |= info.mods;
        mods->vmods |= info.vmods;
    }
    // The effective mask depends on which real modifiers the virtual ones are mapped to, so it
    // must be worked out again after any change to realMods or vmods.
    unsigned fromVirtual = 0;
    SrvXkbVirtualModsToReal(xkb, mods->vmods, &fromVirtual);
    mods->mask = static_cast<CARD8>(mods->realMods | fromVirtual);
}

// The mask and values of a timeout setting after the file's on, off and
// ignored sets.
template <typename T>
void MergeTimeout(T* mask, T* values, unsigned on, unsigned off, unsigned ignore, Bool replaceOn,
                  Bool replaceOff) {
    // A bit asked to be both on and off is contradictory and is treated as ignored, which removes
    // it from the result altogether.
    ignore |= on & off;
    on &= ~ignore;
    off &= ~ignore;
    // A bit in the mask is changed by the timeout, and the same bit in values says whether it is
    // turned on. Starting from mask 0x11 and values 0x01, on = 0x10 without replacement moves 0x10
    // to the on side: mask 0x11, values 0x11. With replaceOn the old 0x01 goes too, leaving 0x10
    // in both.
    const unsigned t = *mask, v = *values;
    unsigned offSet = replaceOff ? off : ((t & ~v & ~on) | off);
    unsigned onSet = replaceOn ? on : ((t & v & ~off) | on);
    *mask = static_cast<T>((offSet | onSet) & ~ignore);
    *values = static_cast<T>(onSet & ~ignore);
}

// Merges the file's settings into the keyboard's controls. It relies on internalMods and
// ignoreLockMods having been gathered by XkbCFApplyMods, which DefaultFinish calls first.
Bool DefaultApplyControls(XkbCFRtrn* rtrn, XkbKeyboard* xkb) {
    if (SrvXkbAllocControls(xkb, ~0u) != Success) return FALSE;
    XkbControls* ctrls = xkb->controls;
    if (rtrn->ctrlsReplace)
        ctrls->enabledControls = rtrn->ctrlsSet;
    else
        ctrls->enabledControls |= rtrn->ctrlsSet;
    // Removal comes last, so a control in both sets ends up disabled even after an '=' statement.
    ctrls->enabledControls &= ~rtrn->ctrlsClear;
    ApplyMods(xkb, rtrn->internalMods, &ctrls->internalMods);
    ApplyMods(xkb, rtrn->ignoreLockMods, &ctrls->ignoreLockMods);
    struct {
        int from;
        CARD16* to;
    } const timings[] = {{rtrn->repeatDelay, &ctrls->repeatDelay},
                         {rtrn->repeatInterval, &ctrls->repeatInterval},
                         {rtrn->slowKeysDelay, &ctrls->slowKeysDelay},
                         {rtrn->debounceDelay, &ctrls->debounceDelay},
                         {rtrn->mouseKeysDelay, &ctrls->mouseKeysDelay},
                         {rtrn->mouseKeysInterval, &ctrls->mouseKeysInterval},
                         {rtrn->mouseKeysTimeToMax, &ctrls->mouseKeysTimeToMax},
                         {rtrn->mouseKeysMaxSpeed, &ctrls->mouseKeysMaxSpeed}};
    // Zero means the file gave no value, since rtrn starts out cleared; such a timing keeps what
    // the keyboard already had. The cast loses nothing, because NumericField limits these values
    // to 0xffff.
    for (const auto& timing : timings)
        if (timing.from > 0) *timing.to = static_cast<CARD16>(timing.from);
    if (rtrn->mouseKeysCurve > 0) ctrls->mouseKeysCurve = static_cast<INT16>(rtrn->mouseKeysCurve);
    if (rtrn->defined & XkbCF_AccessXDefined)
        ctrls->accessXTimeout = static_cast<CARD16>(rtrn->accessXTimeout);
    MergeTimeout(&ctrls->accessXTimeoutControlsMask, &ctrls->accessXTimeoutControlsValues,
                 rtrn->timeoutCtrlsOn, rtrn->timeoutCtrlsOff, rtrn->timeoutCtrlsIgnore,
                 rtrn->replaceTimeoutCtrlsOn, rtrn->replaceTimeoutCtrlsOff);
    MergeTimeout(&ctrls->accessXTimeoutOptionsMask, &ctrls->accessXTimeoutOptionsValues,
                 rtrn->timeoutOptsOn, rtrn->timeoutOptsOff, rtrn->timeoutOptsIgnore,
                 rtrn->replaceTimeoutOptsOn, rtrn->replaceTimeoutOptsOff);
    // Only the high four bits come from the file; the low four bits of the keyboard's groupsWrap
    // are kept. With 0x02 there and 0xa0 from the file the result is 0xa2.
    if (rtrn->defined & XkbCF_GroupsWrapDefined)
        ctrls->groupsWrap =
            static_cast<CARD8>((rtrn->groupsWrap & 0xf0) | (ctrls->groupsWrap & 0x0f));
    return TRUE;
}

// The default group's work at each stage: Check after a successful parse, Apply once the keyboard
// is described, CleanUp after a failed parse and Destroy when the result is freed.
Bool DefaultFinish(XkbCFFieldGroup*, XkbKeyboard* xkb, XkbCFRtrn* rtrn, int what) {
    if (what == XkbCF_CleanUp || what == XkbCF_Destroy) {
        DefaultCleanUp(rtrn);
        return TRUE;
    }
    // A file that names only the physical symbols means them to be used as well. The string is
    // copied rather than shared, since each field is freed on its own.
    if (what == XkbCF_Check && !rtrn->symbols && rtrn->physSymbols) {
        rtrn->symbols = CopyString(rtrn->physSymbols);
        if (!rtrn->symbols) return Fail(rtrn, XkbCF_BadAlloc);
    }
    if (what == XkbCF_Check || what == XkbCF_Apply) {
        // At Check time xkb may be null, as it is in the parse made by XkbDDXPreloadConfig. The
        // real modifiers are gathered then, while virtual names stay unbound until Apply repeats
        // these steps with a description. Binding must come before gathering, or the new vmods
        // bits would be missed.
        if (xkb && xkb->names && rtrn->unboundCount > 0) XkbCFBindMods(rtrn, xkb);
        XkbCFApplyMods(rtrn, XkbCF_InitialMods, &rtrn->initialMods);
        XkbCFApplyMods(rtrn, XkbCF_InternalMods, &rtrn->internalMods);
        XkbCFApplyMods(rtrn, XkbCF_IgnoreLockMods, &rtrn->ignoreLockMods);
    }
    if (what == XkbCF_Apply && xkb) {
        DefaultApplyNames(rtrn, xkb);
        DefaultApplyControls(rtrn, xkb);
        XkbCFBindMods(rtrn, xkb);
    }
    return TRUE;
}

// Kept apart from DefaultCleanUp because XkbRF_Variables may still point at these strings; they go
// only when the whole result is freed.
void FreeRulesStrings(XkbCFRtrn* rtrn) {
    for (char** name :
         {&rtrn->rulesFile, &rtrn->model, &rtrn->layout, &rtrn->variant, &rtrn->options}) {
        Xfree(*name);
        *name = nullptr;
    }
}

// Moves a component name to the caller when it may stand in a keymap
// text; a name with other characters is dropped.
void HandOver(char** from, char** to) {
    // A component the file did not give leaves the caller's name as it was, and so does one that
    // is refused below. In every other case the source ends up null, so the string has a single
    // owner.
    if (!*from) return;
    if (XkbComponentExprLegal(*from)) {
        Xfree(*to);
        *to = *from;
    } else {
        Xfree(*from);
    }
    *from = nullptr;
}

} // namespace

// The head of the list that the preload and apply functions walk. The group behind it is static,
// which is why XkbCFFree compares against its address before freeing anything.
XkbCFFieldGroup* XkbCFDflts = &_XkbCFDflts;

// Returns the next token and consumes it. Strings and identifiers come back through valRtrn->str,
// which points into the shared buffer, and integers through valRtrn->ival; for the other tokens
// valRtrn is left alone.
int XkbCFScan(FILE* file, XkbCFScanResult* valRtrn, XkbCFRtrn* rtrn) {
    int ch;
    do {
        ch = std::getc(file);
    } while (ch == ' ' || ch == '\t');
    switch (ch) {
    case EOF:
        return XkbCF_EOF;
    case '\n':
        // The line is counted as its newline is consumed, which is why the other readers push a
        // newline back instead of swallowing it.
        rtrn->line++;
        return XkbCF_EOL;
    case ';':
        return XkbCF_Semi;
    case '=':
        return XkbCF_Equals;
    case '"':
        return ScanString(file, valRtrn);
    case '#':
    case '/':
        // '#' comes here too and starts a comment by itself, while '/' needs a second one; a
        // single slash is not a token.
        if (ch == '/') {
            int next = std::getc(file);
            if (next != '/') return XkbCF_Unknown;
        }
        while ((ch = std::getc(file)) != '\n' && ch != EOF) {
        }
        rtrn->line++;
        // A comment takes its newline with it and counts as the end of the line, so a statement
        // may be followed by one: "model = pc104 // desk" ends properly.
        return XkbCF_EOL;
    case '+':
    case '-': {
        // The operator must be written without a gap: "+=" is one token, but "+ =" is a plus
        // followed by an equals sign.
        int next = std::getc(file);
        if (next == '=') return ch == '+' ? XkbCF_PlusEquals : XkbCF_MinusEquals;
        PushBack(file, next);
        return ch == '+' ? XkbCF_Plus : XkbCF_Minus;
    }
    default:
        break;
    }
    if (IsDigit(ch)) {
        valRtrn->ival = ScanInteger(file, ch);
        return XkbCF_Integer;
    }
    if (IsLetter(ch)) {
        int n = 0;
        do {
            // An overlong identifier is cut to the buffer's limit but still read to its end, so
            // its tail is not taken for another token.
            if (n < XkbCFMaxIdentLength) _XkbCF_rtrn[n++] = static_cast<char>(ch);
            ch = std::getc(file);
        } while (IsLetter(ch) || IsDigit(ch) || ch == '_');
        _XkbCF_rtrn[n] = '\0';
        PushBack(file, ch);
        valRtrn->str = _XkbCF_rtrn;
        return XkbCF_Ident;
    }
    return XkbCF_Unknown;
}

// Fills rtrn from the whole file, giving each keyword to the first group that knows it. rtrn is
// reset without being freed, so it must not hold anything still owned from an earlier parse. On
// failure its error and line remain for XkbCFReportError.
Bool XkbCFParse(FILE* file, XkbCFFieldGroup* groups, XkbKeyboard* xkb, XkbCFRtrn* rtrn) {
    if (!file || !groups || !rtrn) return FALSE;
    // Numbers the groups by their place in the list; XkbCFAddPrivate copies the number so that a
    // private record can be traced to its group.
    CARD8 id = 0;
    for (XkbCFFieldGroup* g = groups; g; g = g->next)
        g->id = id++;
    *rtrn = XkbCFRtrn{};
    rtrn->line = 1;
    // Zero is a real setting for the volumes, so -1 marks them as not given; XkbDDXApplyConfig
    // tests for >= 0.
    rtrn->clickVolume = -1;
    rtrn->bellVolume = -1;
    bool ok = true;
    XkbCFScanResult val;
    int tok;
    while (ok && (tok = XkbCFScan(file, &val, rtrn)) != XkbCF_EOF) {
        if (tok == XkbCF_EOL || tok == XkbCF_Semi) continue;
        if (tok != XkbCF_Ident) {
            rtrn->error = XkbCF_MissingIdent;
            ok = false;
            break;
        }
        // The keyword goes before the next scan overwrites it.
        char keyword[XkbCFMaxIdentLength + 1];
        std::memcpy(keyword, val.str, std::strlen(val.str) + 1);
        // The search ends at the first match, so a group earlier in the list takes precedence over
        // a later one that has the same keyword.
        bool found = false;
        for (XkbCFFieldGroup* g = groups; g && !found; g = g->next)
            for (int i = 0; i < g->numFields && !found; i++) {
                if (_XkbStrCaseCmp(keyword, g->fields[i].name) != 0) continue;
                found = true;
                if (!g->parser(file, g, &g->fields[i], xkb, rtrn)) ok = false;
            }
    }
    if (ok)
        for (XkbCFFieldGroup* g = groups; g; g = g->next)
            if (g->finish && !g->finish(g, xkb, rtrn, XkbCF_Check)) ok = false;
    if (!ok) {
        // Each group drops what it had gathered, but the rules strings stay in rtrn, so the caller
        // must still use XkbCFFreeRtrn after a failed parse.
        for (XkbCFFieldGroup* g = groups; g; g = g->next)
            if (g->finish) g->finish(g, xkb, rtrn, XkbCF_CleanUp);
        return FALSE;
    }
    return TRUE;
}

void XkbCFReportError(FILE* file, const char* name, int error, int line) {
    const char* msg;
    switch (error) {
    case XkbCF_UnterminatedString:
        msg = "unterminated string on line %d";
        break;
    case XkbCF_BadAlloc:
        msg = "allocation failed\n";
        break;
    case XkbCF_MissingIdent:
        msg = "expected identifier on line %d";
        break;
    case XkbCF_MissingEquals:
        msg = "expected '=' on line %d";
        break;
    case XkbCF_ExpectedEOS:
        msg = "expected ';' or newline on line %d";
        break;
    case XkbCF_ExpectedBoolean:
        msg = "expected a boolean value on line %d";
        break;
    case XkbCF_ExpectedInteger:
        msg = "expected a numeric value on line %d";
        break;
    case XkbCF_ExpectedString:
        msg = "expected a string on line %d";
        break;
    case XkbCF_ExpectedModifier:
        msg = "expected a modifier name on line %d";
        break;
    case XkbCF_ExpectedControl:
        msg = "expected a control name on line %d";
        break;
    case XkbCF_ExpectedAXOption:
        msg = "expected an AccessX option on line %d";
        break;
    case XkbCF_ExpectedOperator:
        msg = "expected '+' or '-' on line %d";
        break;
    case XkbCF_ExpectedOORGroupBehavior:
        msg = "expected wrap, clamp or group number on line %d";
        break;
    default:
        msg = "unknown error on line %d";
        break;
    }
    // Arguments beyond the format's are ignored: 101 has no line.
    std::fprintf(file, msg, line);
    if (name)
        std::fprintf(file, " of %s\n", name);
    else
        std::fprintf(file, "\n");
}

// Adds one name to a modifier list and returns the entry to pass in for the next name. An entry
// holds any number of real modifiers but a single virtual name, so a second virtual name opens
// another entry. A null last opens a new entry; a null result means the error is set.
XkbCFUnboundMod* XkbCFAddModByName(XkbCFRtrn* rtrn, int what, const char* name, int merge,
                                   XkbCFUnboundMod* last) {
    // The array may move as it grows: the caller goes on with the entry
    // returned, never with the one it passed.
    auto append = [&]() -> XkbCFUnboundMod* {
        if (rtrn->unboundCount >= rtrn->unboundSize) {
            // Reaching the limit is reported by the callers below as a failed allocation, just
            // like a real one.
            if (rtrn->unboundSize >= XkbCFMaxUnboundMods) return nullptr;
            int size = rtrn->unboundSize + 5;
            // The result is stored only after the test, so when growing fails rtrn still holds the
            // old array and DefaultCleanUp can free its names.
            XkbCFUnboundMod* grown = XreallocArray(rtrn->unboundMods, size);
            if (!grown) return nullptr;
            rtrn->unboundMods = grown;
            rtrn->unboundSize = static_cast<INT16>(size);
        }
        XkbCFUnboundMod* entry = &rtrn->unboundMods[rtrn->unboundCount++];
        *entry =
            XkbCFUnboundMod{static_cast<CARD8>(what), 0, 0, static_cast<CARD16>(merge), nullptr};
        return entry;
    };
    XkbCFUnboundMod* entry = last;
    if (!entry && !(entry = append())) {
        rtrn->error = XkbCF_BadAlloc;
        return nullptr;
    }
    unsigned bits;
    if (LookUp(modifierNames, name, &bits)) {
        entry->mods |= static_cast<CARD8>(bits);
        return entry;
    }
    // The name slot is taken by an earlier virtual modifier, which must keep its own entry so that
    // XkbCFBindMods can resolve each name separately.
    if (entry->name) {
        if (!(entry = append())) {
            rtrn->error = XkbCF_BadAlloc;
            return nullptr;
        }
    }
    entry->name = CopyString(name);
    if (!entry->name) {
        rtrn->error = XkbCF_BadAlloc;
        return nullptr;
    }
    return entry;
}

// Replaces virtual modifier names by their bits wherever the keyboard knows them. Names without a
// match stay for a later call, so having no description or no match is not a failure.
Bool XkbCFBindMods(XkbCFRtrn* rtrn, XkbKeyboard* xkb) {
    if (rtrn->unboundCount < 1 || !xkb || !xkb->names) return TRUE;
    for (int i = 0; i < rtrn->unboundCount; i++) {
        XkbCFUnboundMod* mod = &rtrn->unboundMods[i];
        if (!mod->name) continue;
        // The atom is looked up without being created: if nobody has interned the name, no virtual
        // modifier of this keyboard can bear it.
        Atom atom = MakeAtom(mod->name, static_cast<unsigned>(std::strlen(mod->name)), FALSE);
        if (atom == None) continue;
        for (int v = 0; v < XkbNumVirtualMods; v++) {
            if (xkb->names->vmods[v] != atom) continue;
            // The bit is the index of the virtual modifier: a match at v = 2 gives 1 << 2 =
            // 0x0004. The cleared name then tells XkbCFApplyMods that the entry is complete.
            mod->vmods = static_cast<CARD16>(1u << v);
            Xfree(mod->name);
            mod->name = nullptr;
            break;
        }
    }
    return TRUE;
}

// Gathers the entries of one kind into info. It runs at Check and again at Apply and adds to info
// each time, so real modifiers found in the first pass are still there when virtual ones are bound
// later.
Bool XkbCFApplyMods(XkbCFRtrn* rtrn, int what, XkbCFModInfo* info) {
    for (int i = 0; i < rtrn->unboundCount; i++) {
        XkbCFUnboundMod* mod = &rtrn->unboundMods[i];
        if (mod->what != what) continue;
        if (mod->merge == XkbCF_MergeRemove) {
            info->modsClear |= mod->mods;
            info->vmodsClear |= mod->vmods;
        } else {
            if (mod->merge == XkbCF_MergeSet) info->replace = TRUE;
            info->mods |= mod->mods;
            info->vmods |= mod->vmods;
        }
        // A finished entry is retired by clearing its kind. One that still has a name keeps its
        // kind and merge mode for the next pass, but gives up the bits already taken over.
        if (!mod->name) {
            mod->what = 0;
        } else {
            mod->mods = 0;
            mod->vmods = 0;
        }
    }
    return TRUE;
}

// Every group gets its Apply call even after another has failed; the result is FALSE if one of
// them did.
Bool XkbCFApplyRtrnValues(XkbCFRtrn* rtrn, XkbCFFieldGroup* groups, XkbKeyboard* xkb) {
    if (!rtrn || !groups || !xkb) return FALSE;
    Bool ok = TRUE;
    for (XkbCFFieldGroup* g = groups; g; g = g->next)
        if (g->finish && !g->finish(g, xkb, rtrn, XkbCF_Apply)) ok = FALSE;
    return ok;
}

// Empties the result but does not free the structure itself, which stays with the caller.
// Afterwards all its fields have their initial values again.
void XkbCFFreeRtrn(XkbCFRtrn* rtrn, XkbCFFieldGroup* groups, XkbKeyboard* xkb) {
    if (!rtrn) return;
    // Destroy comes before the private records are released, so a group can still reach its own in
    // rtrn->privates. Only the records are freed below; the values they point to are up to the
    // groups.
    for (XkbCFFieldGroup* g = groups; g; g = g->next)
        if (g->finish) g->finish(g, xkb, rtrn, XkbCF_Destroy);
    for (XkbCFPrivate* p = rtrn->privates; p;) {
        // The link must be read before the record that contains it is freed.
        XkbCFPrivate* next = p->next;
        Xfree(p);
        p = next;
    }
    rtrn->privates = nullptr;
    // What no group owns: the rules strings the caller was lent.
    FreeRulesStrings(rtrn);
    DefaultCleanUp(rtrn);
    *rtrn = XkbCFRtrn{};
}

// Copies a group together with its field table, so that the copy's keywords can be changed without
// touching the original. The name strings themselves are shared, and XkbCFFree does not free them.
// On a failed allocation the XPtr holders release what was already made.
XkbCFFieldGroup* XkbCFDup(const XkbCFFieldGroup* group) {
    if (!group) return nullptr;
    XPtr<XkbCFFieldGroup> copy = XPtrArray<XkbCFFieldGroup>(1);
    if (!copy) return nullptr;
    XPtr<XkbCFField> fields;
    if (group->numFields > 0) {
        fields = XPtrArray<XkbCFField>(group->numFields);
        if (!fields) return nullptr;
        std::memcpy(fields.get(), group->fields, group->numFields * sizeof(XkbCFField));
    }
    *copy = *group;
    // The copy does not belong to the list of the original; the caller links it where it is
    // wanted.
    copy->next = nullptr;
    copy->fields = fields.release();
    return copy.release();
}

// Frees the first group and returns the one after it, or frees the whole list and returns null
// when all is set. The static default group is passed over, not freed.
XkbCFFieldGroup* XkbCFFree(XkbCFFieldGroup* group, Bool all) {
    while (group) {
        XkbCFFieldGroup* next = group->next;
        if (group != &_XkbCFDflts) {
            Xfree(group->fields);
            Xfree(group);
        }
        group = next;
        if (!all) break;
    }
    return group;
}

// Puts a record at the head of the list and stores the pointer as given, without copying what it
// points to. It must be called after XkbCFParse has reset rtrn and numbered the groups, for
// instance from a group's parser.
XkbCFPrivate* XkbCFAddPrivate(XkbCFRtrn* rtrn, XkbCFFieldGroup* group, pointer value) {
    if (!rtrn || !group || !value) return nullptr;
    XkbCFPrivate* priv = XallocArray<XkbCFPrivate>(1);
    if (!priv) return nullptr;
    *priv = XkbCFPrivate{group->id, value, rtrn->privates};
    rtrn->privates = priv;
    return priv;
}

// Reads the device's configuration before its keyboard description exists, and overrides the
// caller's rules, variables and component names with what the file gave. Null means that there is
// nothing to apply; otherwise the result is kept for XkbDDXApplyConfig.
XkbCFRtrn* XkbDDXPreloadConfig(char** rulesRtrn, XkbRF_Variables* defs, XkbComponentNames* names,
                               InputDevice* device) {
    const char* deviceName = device && device->name ? device->name : "";
    const char* dot = *deviceName ? "." : "";
    char buf[1024];
    // With display "0" and a device named "kbd" the name is X0-config.kbd; without a device name
    // the dot is left out as well.
    int n = XkbBaseDirectory
                ? std::snprintf(buf, sizeof buf, "%s/X%s-config%s%s", XkbBaseDirectory, display,
                                dot, deviceName)
                : std::snprintf(buf, sizeof buf, "X%s-config%s%s", display, dot, deviceName);
    // snprintf returns the length it would have needed, so a result of the buffer's size or more
    // means a shortened path, which could name a different file.
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof buf) return nullptr;
    const char* path = __XOS2RedirRoot(buf);
    if (!path) return nullptr;
    FILE* file = std::fopen(path, "r");
    if (!file) return nullptr;
    XPtr<XkbCFRtrn> rtrn = XPtrCallocArray<XkbCFRtrn>(1);
    if (!rtrn) {
        std::fclose(file);
        return nullptr;
    }
    // There is no description to pass yet, so virtual modifier names stay unbound until the apply
    // step.
    if (!XkbCFParse(file, XkbCFDflts, nullptr, rtrn.get())) {
        ErrorF("Error parsing config file: ");
        XkbCFReportError(stderr, path, rtrn->error, rtrn->line);
        // This frees the strings inside, including the rules strings that the parser's own cleanup
        // leaves; the structure itself goes with the XPtr on return.
        XkbCFFreeRtrn(rtrn.get(), XkbCFDflts, nullptr);
        std::fclose(file);
        return nullptr;
    }
    // A rules name is one file of the rules directory, nothing more.
    if (rtrn->rulesFile && XkbRF_RulesNameLegal(rtrn->rulesFile)) {
        // Ownership passes to the caller, so the field is cleared below to keep XkbCFFreeRtrn from
        // freeing the string. A refused name leaves *rulesRtrn unchanged and is freed with the
        // rest.
        Xfree(*rulesRtrn);
        *rulesRtrn = rtrn->rulesFile;
        rtrn->rulesFile = nullptr;
    }
    // These four are lent: defs points into rtrn, which still owns them. They must not be freed
    // through defs, nor used after XkbCFFreeRtrn.
    if (rtrn->model) defs->model = rtrn->model;
    if (rtrn->layout) defs->layout = rtrn->layout;
    if (rtrn->variant) defs->variant = rtrn->variant;
    if (rtrn->options) defs->options = rtrn->options;
    XkbSetRulesUsed(defs);
    // A name handed over or refused is null from here on, so DefaultApplyNames later leaves the
    // matching atom as the keymap set it.
    HandOver(&rtrn->keycodes, &names->keycodes);
    HandOver(&rtrn->geometry, &names->geometry);
    if (rtrn->symbols) {
        // When the file names no physical symbols, the caller's earlier symbols are recorded as
        // such. The copy has to be made first, because the next line may free names->symbols.
        if (!rtrn->physSymbols && names->symbols) rtrn->physSymbols = CopyString(names->symbols);
        HandOver(&rtrn->symbols, &names->symbols);
    }
    HandOver(&rtrn->types, &names->types);
    HandOver(&rtrn->compat, &names->compat);
    std::fclose(file);
    return rtrn.release();
}

// Finishes what XkbDDXPreloadConfig began, once the keyboard has its description. A null rtrn
// means there was no configuration and counts as success. On every other path the contents of rtrn
// are freed, so it can be applied only once.
Bool XkbDDXApplyConfig(XkbCFRtrn* rtrn, XkbKeyboardServerInfo* xkbi) {
    if (!rtrn) return TRUE;
    if (!xkbi) {
        XkbCFFreeRtrn(rtrn, XkbCFDflts, nullptr);
        return FALSE;
    }
    XkbKeyboard* xkb = xkbi->description;
    Bool ok = XkbCFApplyRtrnValues(rtrn, XkbCFDflts, xkb);
    XkbState& state = xkbi->state;
    if (rtrn->initialMods.replace) {
        // With '=' the file's modifiers become the whole locked set. Otherwise they are added to
        // it and removals follow, so a modifier both added and removed ends up unlocked.
        state.lockedMods = rtrn->initialMods.mods;
    } else {
        state.lockedMods |= rtrn->initialMods.mods;
        state.lockedMods &= ~rtrn->initialMods.modsClear;
    }
    // The derived state must follow the change of lockedMods and come before the indicators, which
    // are then updated from it.
    XkbComputeDerivedState(xkbi);
    InputDevice* device = xkbi->device;
    if (device) {
        XkbEventCause cause{};
        XkbUpdateIndicators(device, 0xffffffff, FALSE, nullptr, &cause);
        if (KbdFeedbackClass* feedback = device->kbdfeed) {
            KeyboardControl ctrl = feedback->ctrl;
            // A click or bell volume of 0 is valid and passes this test, while -1 keeps the
            // device's present value. For pitch and duration below, 0 is what marks a value as not
            // given.
            if (rtrn->clickVolume >= 0) ctrl.click = rtrn->clickVolume;
            if (rtrn->bellVolume >= 0) ctrl.bell = rtrn->bellVolume;
            if (rtrn->bellPitch > 0) ctrl.bell_pitch = rtrn->bellPitch;
            if (rtrn->bellDuration > 0) ctrl.bell_duration = rtrn->bellDuration;
            if (feedback->CtrlProc) feedback->CtrlProc(device, &ctrl);
        }
    }
    // Freed last, because the modifiers and the bell settings above are still read from rtrn.
    XkbCFFreeRtrn(rtrn, XkbCFDflts, xkb);
    return ok;
}
