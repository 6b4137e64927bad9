// Any bytes given to the keymap compiler's source reader are compiled or
// refused with a message; a compiled description is laid out or refused by
// the compiled-file writer.  Includes resolve under our own sources.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "compiler.h"
#include "core/property/atom.h"
#include "xkb/xkballoc.h"
#include "xkbcomp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InitAtoms();
    xkbcomp::Compiler compiler(XKB_SOURCES);
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!compiler.CompileText(text, "fuzz", "")) {
        if (compiler.Error().empty()) std::abort();
        return 0;
    }
    unsigned defined = 0;
    XkbKeyboard* xkb = compiler.Build(&defined);
    if (!xkb) {
        if (compiler.Error().empty()) std::abort();
        return 0;
    }
    if (xkb->minKeyCode < XkbMinLegalKeyCode || xkb->minKeyCode > xkb->maxKeyCode) std::abort();
    XkbFileInfo info{XkmKeymapFile, defined, xkb};
    std::vector<std::uint8_t> bytes;
    if (xkbcomp::SerialiseKeymap(info, &bytes) && bytes.size() > xkbcomp::MaxCompiledBytes)
        std::abort();
    SrvXkbFreeKeyboard(xkb, XkbAllComponentsMask, TRUE);
    return 0;
}
