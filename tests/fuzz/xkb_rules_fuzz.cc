// Any bytes read as a rules file and as a description file: the load ends,
// the names the rules give are bounded and hold only component-expression
// characters, and everything is freed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/xalloc.h"
#include "xkb/xkbfile.h"
#include "xkb/xkbrulesfile.h"

namespace {

void CheckName(const char* name) {
    if (!name) return;
    if (std::strlen(name) >= static_cast<std::size_t>(XkbRF_MaxNameLength)) std::abort();
    if (!XkbComponentExprLegal(name)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    XkbRF_Rules* rules = XkbRF_Create(0, 0);
    if (!rules) return 0;
    FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "r");
    if (!file) {
        XkbRF_Free(rules, TRUE);
        return 0;
    }
    XkbRF_LoadRules(file, rules);
    std::rewind(file);
    XkbRF_LoadDescriptions(file, rules);
    std::fclose(file);
    if (rules->rulesCount > rules->rulesSize || rules->extraCount > rules->extraSize) std::abort();
    const XkbRF_Variables variables[] = {
        {"pc105", "us", nullptr, "grp:toggle,ctrl:swap"},
        {"pc", "de", "nodead", nullptr},
        {nullptr, "us", nullptr, nullptr},
    };
    for (const XkbRF_Variables& v : variables) {
        XkbComponentNames names{};
        XkbRF_GetComponents(rules, &v, &names);
        for (char* name : {names.keymap, names.keycodes, names.types, names.compat, names.symbols,
                           names.geometry}) {
            CheckName(name);
            Xfree(name);
        }
    }
    XkbRF_Free(rules, TRUE);
    return 0;
}
