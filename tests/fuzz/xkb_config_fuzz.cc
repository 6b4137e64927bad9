// Any bytes read as a keyboard configuration file: the parse ends with
// success or with one of the parser's error codes, keeps its strings
// within their lengths, and releasing it leaves the record cleared.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "xkb/xkbconfig.h"

namespace {

// A null string passes as a field not set, and one of exactly max characters still passes, since
// strlen leaves out the terminator.
void CheckString(const char* s, std::size_t max) {
    if (s && std::strlen(s) > max) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The stream is opened for reading only, so casting away const never lets the fuzzer's input
    // be written.
    FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "r");
    if (!file) return 0;
    XkbCFRtrn rtrn{};
    Bool ok = XkbCFParse(file, XkbCFDflts, nullptr, &rtrn);
    std::fclose(file);
    if (ok) {
        if (rtrn.error != 0) std::abort();
        for (const char* s : {rtrn.rulesFile, rtrn.model, rtrn.layout, rtrn.variant, rtrn.options,
                              rtrn.keymap, rtrn.keycodes, rtrn.geometry, rtrn.physSymbols,
                              rtrn.symbols, rtrn.types, rtrn.compat})
            CheckString(s, XkbCFMaxIdentLength);
        // The count must fit both the recorded size of the array and the fixed limit, whichever is
        // smaller.
        if (rtrn.unboundCount < 0 || rtrn.unboundCount > rtrn.unboundSize ||
            rtrn.unboundCount > XkbCFMaxUnboundMods)
            std::abort();
        if (rtrn.repeatDelay < 0 || rtrn.repeatDelay > 0xffff || rtrn.mouseKeysCurve > 0x7fff)
            std::abort();
        // The low four bits must be clear: 0x40 passes, 0x41 aborts.
        if (rtrn.groupsWrap & 0x0f) std::abort();
    } else {
        // XkbCF_BadAlloc is accepted on its own; the two codes excluded from the range abort if a
        // parse reports them.
        bool known =
            rtrn.error == XkbCF_BadAlloc ||
            (rtrn.error >= XkbCF_MissingIdent && rtrn.error <= XkbCF_ExpectedOORGroupBehavior &&
             rtrn.error != XkbCF_ExpectedBoolean && rtrn.error != XkbCF_ExpectedAXOption);
        // A failed parse must have these pointers null already, before the release below.
        if (!known || rtrn.unboundMods || rtrn.keycodes || rtrn.symbols) std::abort();
    }
    XkbCFFreeRtrn(&rtrn, XkbCFDflts, nullptr);
    if (rtrn.unboundMods || rtrn.unboundCount || rtrn.model || rtrn.symbols || rtrn.physSymbols ||
        rtrn.privates || rtrn.defined)
        std::abort();
    return 0;
}
