// The site policy file: property rules for untrusted clients' access to
// trusted windows, and the site policies the security query may accept.
#include <cstdio>
#include <cstring>

#include "base/path.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/property/atom.h"
#include "core/property/property.h"
#include "core/resource/resource.h"
#include "core/window/window.h"
#include "extensions/securityopts.h"
#include "extensions/securitypriv.h"
#include "os/os.h"

namespace {

constexpr char DefaultPolicyFile[] = "/Corvane/lib/X11/xserver/SecurityPolicy";

constexpr char SecurityAllowOperationChar = 'a';
constexpr char SecurityIgnoreOperationChar = 'i';
constexpr char SecurityErrorOperationChar = 'e';
constexpr char SecurityReadChar = 'r';
constexpr char SecurityWriteChar = 'w';
constexpr char SecurityDestroyChar = 'd';

// Used when no rule applies and for each kind of access a rule leaves unmentioned, so silence in
// the policy means an error.
constexpr int SecurityDefaultAction = SecurityErrorOperation;

enum WindowRestriction {
    SecurityAnyWindow = 0,
    SecurityRootWindow = 1,
    SecurityWindowWithProperty = 2
};

// One rule of the policy. The actions hold the SecurityAllowOperation family of values, not the
// letters of the file, and mustHaveProperty is None unless the restriction is
// SecurityWindowWithProperty.
struct PropertyAccessRec {
    Atom name;
    Atom mustHaveProperty;
    char* mustHaveValue; // in the same allocation, or null
    int windowRestriction;
    char readAction;
    char writeAction;
    char destroyAction;
    PropertyAccessRec* next;
};

// Kept in ascending order of atom, with rules for the same atom in file order.
// SecurityCheckPropertyAccess depends on both: it stops at the first larger atom and takes the
// first rule that fits.
PropertyAccessRec* PropertyAccessList;
// The largest atom any rule names, so that a lookup beyond it can skip the list. It is 0 when
// there are no rules.
Atom SecurityMaxPropertyName;
char** SecurityPolicyStrings;
int nSecurityPolicyStrings;

enum Keyword { KwComment = 0, KwProperty, KwSitePolicy, KwRoot, KwAny, KwNone = -1 };
// Indexed by the Keyword values: the parser returns the position in this array as the keyword, so
// both must keep the same order.
constexpr const char* SecurityKeywords[] = {"#", "property", "sitepolicy", "root", "any"};

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

char* SecuritySkipWhitespace(char* p) {
    while (IsSpace(*p))
        p++;
    return p;
}

// The token at *p, terminated in place; null when a quote is not closed.
char* SecurityParseString(char** rest) {
    // At the end of the line this yields an empty string rather than null, so a caller that needs
    // a token must test for both.
    char* s = SecuritySkipWhitespace(*rest);
    // Quotes allow blanks inside a token, and either kind may enclose the other. There is no
    // escape character: the first matching quote ends the token.
    if (*s == '"' || *s == '\'') {
        char quote = *s++;
        char* end = std::strchr(s, quote);
        if (!end) return nullptr;
        *end = '\0';
        *rest = end + 1;
        return s;
    }
    char* end = s;
    while (*end && !IsSpace(*end))
        end++;
    // The blank after the token is overwritten by the terminator, so the rest begins one past it.
    // At the end of the line there is nothing to step over, and the rest stays on the terminator.
    if (*end) {
        *end = '\0';
        *rest = end + 1;
    } else {
        *rest = end;
    }
    return s;
}

// The keyword that starts the text; words match whole ("anyone" is a name),
// the comment mark also as a prefix.
int SecurityParseKeyword(char** p) {
    char* s = SecuritySkipWhitespace(*p);
    for (int i = 0; i < static_cast<int>(std::size(SecurityKeywords)); i++) {
        std::size_t len = std::strlen(SecurityKeywords[i]);
        if (std::strncmp(s, SecurityKeywords[i], len) != 0) continue;
        if (i != KwComment && s[len] && !IsSpace(s[len])) continue;
        *p = s + len;
        return i;
    }
    *p = s;
    return KwNone;
}

// Parses name, window restriction and actions from the line, and only then makes atoms and the
// record, so a line with bad syntax leaves no trace. The tokens point into the caller's line
// buffer and are copied before that is reused.
Bool SecurityParsePropertyAccessRule(char* p) {
    char* name = SecurityParseString(&p);
    if (!name || !*name) return FALSE;

    char* mustHaveProperty = nullptr;
    char* mustHaveValue = nullptr;
    int restriction;
    // A trial copy, since the next word may be a property name instead of a keyword. Then p is
    // still in front of the word and SecurityParseString reads it again. A property actually
    // called root can be named by quoting it.
    char* afterKeyword = p;
    switch (SecurityParseKeyword(&afterKeyword)) {
    case KwRoot:
        restriction = SecurityRootWindow;
        p = afterKeyword;
        break;
    case KwAny:
        restriction = SecurityAnyWindow;
        p = afterKeyword;
        break;
    default: {
        restriction = SecurityWindowWithProperty;
        mustHaveProperty = SecurityParseString(&p);
        if (!mustHaveProperty || !*mustHaveProperty) return FALSE;
        // The value is optional. An unquoted property name runs up to the next blank, so a blank
        // is needed before the equals sign; after a closing quote it may follow directly.
        char* q = SecuritySkipWhitespace(p);
        if (*q == '=') {
            q++;
            mustHaveValue = SecurityParseString(&q);
            if (!mustHaveValue) return FALSE;
            p = q;
        }
        break;
    }
    }

    // An action letter sets the current action and the access letters after it take that action.
    // For "arwid", a gives allow to r and w, then i gives ignore to d. For "ar" alone, write and
    // destroy keep the error default.
    char action = SecurityDefaultAction;
    char readAction = SecurityDefaultAction;
    char writeAction = SecurityDefaultAction;
    char destroyAction = SecurityDefaultAction;
    for (; *p; p++) {
        switch (*p) {
        case SecurityAllowOperationChar:
            action = SecurityAllowOperation;
            break;
        case SecurityIgnoreOperationChar:
            action = SecurityIgnoreOperation;
            break;
        case SecurityErrorOperationChar:
            action = SecurityErrorOperation;
            break;
        case SecurityReadChar:
            readAction = action;
            break;
        case SecurityWriteChar:
            writeAction = action;
            break;
        case SecurityDestroyChar:
            destroyAction = action;
            break;
        default:
            if (!IsSpace(*p)) return FALSE;
            break;
        }
    }

    // TRUE makes the atom if it does not exist yet, so a rule can name a property that no client
    // has used so far.
    Atom atom = MakeAtom(name, static_cast<unsigned>(std::strlen(name)), TRUE);
    if (atom == BAD_RESOURCE || atom == None) return FALSE;
    Atom mustHave = None;
    if (mustHaveProperty) {
        mustHave =
            MakeAtom(mustHaveProperty, static_cast<unsigned>(std::strlen(mustHaveProperty)), TRUE);
        if (mustHave == BAD_RESOURCE || mustHave == None) return FALSE;
    }
    // The value is stored right behind the record, its terminator included, so one Xfree releases
    // both. Without a value the size is 0 and the zeroed record keeps a null pointer.
    std::size_t valueSize = mustHaveValue ? std::strlen(mustHaveValue) + 1 : 0;
    auto* rule = static_cast<PropertyAccessRec*>(Xcalloc(sizeof(PropertyAccessRec) + valueSize));
    if (!rule) return FALSE;
    rule->name = atom;
    rule->mustHaveProperty = mustHave;
    if (mustHaveValue) {
        rule->mustHaveValue = reinterpret_cast<char*>(rule + 1);
        std::memcpy(rule->mustHaveValue, mustHaveValue, valueSize);
    }
    rule->windowRestriction = restriction;
    rule->readAction = readAction;
    rule->writeAction = writeAction;
    rule->destroyAction = destroyAction;

    PropertyAccessRec** prev = &PropertyAccessList;
    // Passing equal atoms puts a new rule behind the earlier ones for the same property, which
    // preserves the order of the file and lets its first fitting rule win.
    while (*prev && (*prev)->name <= atom)
        prev = &(*prev)->next;
    rule->next = *prev;
    *prev = rule;
    if (atom > SecurityMaxPropertyName) SecurityMaxPropertyName = atom;
    return TRUE;
}

Bool SecurityParseSitePolicy(char* p) {
    char* policy = SecurityParseString(&p);
    if (!policy) return FALSE;
    std::size_t size = std::strlen(policy) + 1;
    // Held by the smart pointer until the array has room, so a failed growth frees the copy and
    // leaves the array and its count as they were.
    XPtr<char> copy(static_cast<char*>(Xalloc(size)));
    if (!copy) return FALSE;
    std::memcpy(copy.get(), policy, size);
    char** grown = XreallocArray(SecurityPolicyStrings,
                                 static_cast<unsigned long>(nSecurityPolicyStrings) + 1);
    if (!grown) return FALSE;
    SecurityPolicyStrings = grown;
    SecurityPolicyStrings[nSecurityPolicyStrings++] = copy.release();
    return TRUE;
}

Bool SecurityParseLine(char* line) {
    char* p = line;
    switch (SecurityParseKeyword(&p)) {
    case KwComment:
        return TRUE;
    case KwProperty:
        return SecurityParsePropertyAccessRule(p);
    case KwSitePolicy:
        return SecurityParseSitePolicy(p);
    default:
        // A line without a keyword is valid only if it is blank; leftover text makes the caller
        // report it.
        return *SecuritySkipWhitespace(p) == '\0';
    }
}

// One whole line, however long, without its newline; null at the end of
// the file or when memory runs out (*outOfMemory then set).
char* ReadLine(std::FILE* f, char** buf, std::size_t* size, bool* outOfMemory) {
    std::size_t used = 0;
    for (;;) {
        // One byte is kept free for the terminator. A buffer of 256 therefore grows to 512 once
        // 255 characters are in it, and the first call starts from size 0.
        if (used + 1 >= *size) {
            std::size_t grown = *size ? *size * 2 : 256;
            auto* bigger = static_cast<char*>(Xrealloc(*buf, grown));
            if (!bigger) {
                *outOfMemory = true;
                // The old buffer is still in *buf and remains the caller's to free.
                return nullptr;
            }
            *buf = bigger;
            *size = grown;
        }
        int c = std::fgetc(f);
        if (c == EOF) {
            // End of file ends the reading only when no character came first, so a last line
            // without a newline is still returned.
            if (used == 0) return nullptr;
            break;
        }
        if (c == '\n') break;
        (*buf)[used++] = static_cast<char>(c);
    }
    (*buf)[used] = '\0';
    return *buf;
}

const char* PolicyPath() {
    return SecurityPolicyFile ? SecurityPolicyFile : DefaultPolicyFile;
}

// Whether one of the zero-separated strings of the data matches.
bool AnyStringMatches(const Property* prop, const char* pattern) {
    const char* data = static_cast<const char*>(prop->data);
    std::size_t size = prop->size;
    std::size_t start = 0;
    // For "xterm", zero, "XTerm", zero, of size 12, the strings start at 0 and 6; the next start
    // is 12, equal to the size, and the loop ends. The final zero thus adds no empty string, while
    // data of size 0 is tried once as an empty string.
    while (data && start <= size) {
        const void* zero = std::memchr(data + start, '\0', size - start);
        std::size_t end =
            zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - data) : size;
        // A copy, so the text ends where the string does.
        std::size_t length = end - start;
        XPtr<char> text(static_cast<char*>(Xalloc(length + 1)));
        if (!text) return false;
        std::memcpy(text.get(), data + start, length);
        text[length] = '\0';
        if (SecurityMatchString(pattern, text.get())) return true;
        if (!zero) break;
        start = end + 1;
        if (start == size) break;
    }
    return false;
}

bool RestrictionHolds(const PropertyAccessRec* rule, Window* pWin) {
    switch (rule->windowRestriction) {
    case SecurityAnyWindow:
        return true;
    case SecurityRootWindow:
        // Only a root window has no parent.
        return pWin->parent == nullptr;
    case SecurityWindowWithProperty: {
        const Property* prop = FindProperty(pWin, rule->mustHaveProperty);
        if (!prop) return false;
        if (!rule->mustHaveValue) return true;
        // A value can be compared only with text. The same property with another type or format
        // does not satisfy the rule, although it would satisfy one that asks merely for its
        // presence.
        if (prop->type != XA_STRING || prop->format != 8) return false;
        return AnyStringMatches(prop, rule->mustHaveValue);
    }
    default:
        return false;
    }
}

} // namespace

// Adds to the rule list without clearing it, yet restarts the largest atom at 0, so the list must
// be empty beforehand, as SecurityFreePropertyAccessList leaves it. If the file cannot be opened
// there are no rules, and the checked properties get the error default.
void SecurityLoadPropertyAccessList() {
    SecurityMaxPropertyName = 0;
    const char* path = PolicyPath();
    const char* rooted = __XOS2RedirRoot(path);
    std::FILE* f = rooted ? std::fopen(rooted, "r") : nullptr;
    if (!f) {
        ErrorF("error opening security policy file %s\n", path);
        return;
    }
    char* buf = nullptr;
    std::size_t size = 0;
    bool outOfMemory = false;
    int lineNumber = 0;
    // The buffer is shared by all lines and may move as it grows, so a line is valid only until
    // the next ReadLine. Both parsers copy what they keep.
    while (char* line = ReadLine(f, &buf, &size, &outOfMemory)) {
        lineNumber++;
        // The version must be on the very first line, ahead of comments and blank lines. A
        // mismatch stops before any rule is read.
        if (lineNumber == 1) {
            char* p = line;
            char* version = SecurityParseString(&p);
            if (!version || std::strcmp(version, "version-1") != 0) {
                ErrorF("%s: invalid security policy file version, ignoring file\n", path);
                break;
            }
            continue;
        }
        // A bad line costs only itself; the lines after it are still loaded.
        if (!SecurityParseLine(line)) ErrorF("Line %d of %s invalid, ignoring\n", lineNumber, path);
    }
    if (outOfMemory) ErrorF("out of memory reading security policy file %s\n", path);
    Xfree(buf);
    std::fclose(f);
}

void SecurityFreePropertyAccessList() {
    while (PropertyAccessRec* rule = PropertyAccessList) {
        // The head moves on before the record is freed, as the link lies inside it. The must-have
        // value goes with its record.
        PropertyAccessList = rule->next;
        Xfree(rule);
    }
    SecurityMaxPropertyName = 0;
}

void SecurityFreeSitePolicyStrings() {
    for (int i = 0; i < nSecurityPolicyStrings; i++)
        Xfree(SecurityPolicyStrings[i]);
    Xfree(SecurityPolicyStrings);
    SecurityPolicyStrings = nullptr;
    nSecurityPolicyStrings = 0;
}

// The caller borrows the array: it stays owned here and ceases to be valid when
// SecurityFreeSitePolicyStrings runs or a further policy is added.
char** SecurityGetSitePolicyStrings(int* count) {
    *count = nSecurityPolicyStrings;
    return SecurityPolicyStrings;
}

// Matches the whole text, with a star standing for any run of characters, including none. For
// "a*c" and "abcbc", the tail "c" is tried at each position after the a: it fails at the first c,
// where "bc" is left over, and succeeds at the last.
Bool SecurityMatchString(const char* pattern, const char* text) {
    while (*pattern && *text) {
        if (*pattern == '*') {
            pattern++;
            if (!*pattern) return TRUE;
            // Shortest run first.
            for (const char* t = text; *t; t++)
                if (SecurityMatchString(pattern, t)) return TRUE;
            return FALSE;
        }
        if (*pattern++ != *text++) return FALSE;
    }
    // Once the text is used up, stars left in the pattern match the empty rest, so "ab*" matches
    // "ab".
    while (*pattern == '*')
        pattern++;
    return *pattern == '\0' && *text == '\0';
}

int SecurityCheckPropertyAccess(Client* client, Window* pWin, Atom propertyName, Mask access_mode) {
    if (client->trustLevel == XSecurityClientTrusted) return SecurityAllowOperation;
    Client* owner = clients[CLIENT_ID(pWin->drawable.id)];
    // The policy protects windows of trusted clients only. Among untrusted clients properties are
    // free to use, in line with the equal-level test for resources.
    if (owner && owner->trustLevel != XSecurityClientTrusted) return SecurityAllowOperation;

    int action = SecurityDefaultAction;
    if (propertyName <= SecurityMaxPropertyName) {
        // The first rule with this name whose restriction holds decides alone. A later rule for
        // the same property is reached only if the window does not meet the earlier one's
        // restriction.
        for (const PropertyAccessRec* rule = PropertyAccessList; rule && rule->name <= propertyName;
             rule = rule->next) {
            if (rule->name != propertyName || !RestrictionHolds(rule, pWin)) continue;
            // Several access bits combine to the strictest action, which works because allow,
            // ignore and error are 0, 1 and 2. With write ignored and destroy an error, a request
            // for both gives max(1, 2), an error.
            action = SecurityAllowOperation;
            if (access_mode & SecurityReadAccess) action = rule->readAction;
            if ((access_mode & SecurityWriteAccess) && rule->writeAction > action)
                action = rule->writeAction;
            if ((access_mode & SecurityDestroyAccess) && rule->destroyAction > action)
                action = rule->destroyAction;
            break;
        }
    }
    if (action != SecurityAllowOperation) {
        const char* name = NameForAtom(propertyName);
        SecurityAudit("client %d attempted request %d with window 0x%lx property %s (atom 0x%lx) "
                      "of client %d, %s\n",
                      client->index, client->requestBuffer ? client->requestBuffer[0] : 0,
                      static_cast<unsigned long>(pWin->drawable.id), name ? name : "",
                      static_cast<unsigned long>(propertyName), CLIENT_ID(pWin->drawable.id),
                      action == SecurityIgnoreOperation ? "ignored" : "error");
    }
    return action;
}
