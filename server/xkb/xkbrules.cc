// The rules defaults, the values of the last rules lookup and the
// _XKB_RULES_NAMES property that tells clients which they were.
#include "xkb/xkbrules.h"

#include <cstring>
#include <iterator>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/property/atom.h"
#include "core/property/property.h"
#include "core/resource/dixutils.h"
#include "core/screen/screen.h"
#include "os/os.h"

// Keeps the rules settings as heap strings in globals and publishes them as one text property on
// the first root window. Defaults come in through XkbSetRulesDflts and are read back with built-in
// fallbacks. After a lookup, XkbSetRulesUsed stores the values it worked with and queues
// XkbWriteRulesProp, which packs them into the property later. The globals own their strings, so
// they change only through Replace.
char* XkbRulesFile = nullptr;
Bool rulesDefined = FALSE;
char* XkbModelDflt = nullptr;
char* XkbLayoutDflt = nullptr;
char* XkbVariantDflt = nullptr;
char* XkbOptionsDflt = nullptr;
char* XkbModelUsed = nullptr;
char* XkbLayoutUsed = nullptr;
char* XkbVariantUsed = nullptr;
char* XkbOptionsUsed = nullptr;
Bool XkbWantRulesProp = TRUE;

namespace {

constexpr char RulesPropName[] = "_XKB_RULES_NAMES";

// Replaces a setting by a copy of value; none stays none.
void Replace(char** setting, const char* value) {
    // The copy is made before the old string is freed, so value may point into the setting being
    // replaced. A failed allocation leaves the setting null.
    char* copy = nullptr;
    if (value) {
        std::size_t length = std::strlen(value);
        copy = XallocArray<char>(length + 1);
        if (copy) std::memcpy(copy, value, length + 1);
    }
    Xfree(*setting);
    *setting = copy;
}

std::size_t Length(const char* text) {
    return text ? std::strlen(text) : 0;
}

} // namespace

void XkbSetRulesDflts(const char* rulesFile, const char* model, const char* layout,
                      const char* variant, const char* options) {
    // The rules name is replaced even by null, while a null in the other arguments keeps the
    // earlier default.
    Replace(&XkbRulesFile, rulesFile);
    rulesDefined = TRUE;
    if (model) Replace(&XkbModelDflt, model);
    if (layout) Replace(&XkbLayoutDflt, layout);
    if (variant) Replace(&XkbVariantDflt, variant);
    if (options) Replace(&XkbOptionsDflt, options);
}

const char* XkbGetRulesDflts(XkbRF_Variables* defs) {
    defs->model = XkbModelDflt ? XkbModelDflt : "dflt";
    defs->layout = XkbLayoutDflt ? XkbLayoutDflt : "us";
    defs->variant = XkbVariantDflt;
    defs->options = XkbOptionsDflt;
    // Once defaults have been set without a name this returns null, not the fallback.
    return rulesDefined ? XkbRulesFile : "rules";
}

void XkbSetRulesUsed(const XkbRF_Variables* defs) {
    Replace(&XkbModelUsed, defs->model);
    Replace(&XkbLayoutUsed, defs->layout);
    Replace(&XkbVariantUsed, defs->variant);
    Replace(&XkbOptionsUsed, defs->options);
    // The procedure reads the globals when it runs, so it publishes whatever values are current by
    // then.
    if (XkbWantRulesProp) QueueWorkProc(XkbWriteRulesProp, nullptr, nullptr);
}

Bool XkbWriteRulesProp(Client*, pointer) {
    // Rules were set without a name: there is nothing to publish, and
    // waiting would keep the procedure queued for ever.
    if (rulesDefined && !XkbRulesFile) return TRUE;
    const char* fields[] = {XkbRulesFile ? XkbRulesFile : "rules", XkbModelUsed, XkbLayoutUsed,
                            XkbVariantUsed, XkbOptionsUsed};
    std::size_t textLength = 0;
    for (const char* f : fields)
        textLength += Length(f);
    if (textLength == 0) return TRUE;
    // Each of the five fields ends in a zero byte, empty ones too, so clients can tell fields by
    // position. With "rules", "dflt", "us" and two unset fields, 11 characters plus 5 terminators
    // make 16.
    const std::size_t total = textLength + std::size(fields);
    Atom name = MakeAtom(RulesPropName, sizeof RulesPropName - 1, TRUE);
    if (name == None || name == BAD_RESOURCE) {
        ErrorF("Atom error: %s not created\n", RulesPropName);
        return TRUE;
    }
    XPtr<char> value(XallocArray<char>(total));
    if (!value) return TRUE;
    std::size_t at = 0;
    for (const char* f : fields) {
        std::size_t n = Length(f);
        if (n) std::memcpy(value.get() + at, f, n);
        at += n;
        value.get()[at++] = '\0';
    }
    if (at != total) {
        ErrorF("Internal Error! bad size (%d!=%d) for _XKB_RULES_NAMES\n", static_cast<int>(at),
               static_cast<int>(total));
        return TRUE;
    }
    if (WindowTable[0])
        ChangeWindowProperty(WindowTable[0], name, XA_STRING, 8, PropModeReplace, total,
                             value.get(), TRUE);
    return TRUE;
}
