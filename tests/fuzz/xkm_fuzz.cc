// Any bytes given to the compiled keymap reader are read or refused; what
// it reads is a description the writer can lay out again, and whose
// components are all the sections said to be defined.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/xalloc.h"
#include "core/property/atom.h"
#include "xkb/xkballoc.h"
#include "xkb/xkmread.h"
#include "xkb/xkmwrite.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InitAtoms();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (!file) return 0;
    XkbFileInfo result{};
    const unsigned missing = XkmReadFile(file, 0, 0x7f, &result);
    if (missing & ~0x7fu) std::abort();
    if (result.defined & missing) std::abort();
    std::rewind(file);
    XkmFileInfo info;
    XkmSectionInfo toc[XkmMaxTOCEntries];
    if (XkmReadTOC(file, &info, XkmMaxTOCEntries, toc)) {
        if (info.numTOC > XkmMaxTOCEntries) std::abort();
        for (int i = 0; i < info.numTOC; i++)
            Xfree(XkmReadFileSectionName(file, &toc[i]));
    }
    std::fclose(file);
    if (XkbKeyboard* xkb = result.xkb) {
        // Every index the description holds lies inside its array, or the
        // writer (which follows them) would say so under the sanitizers.
        std::vector<std::uint8_t> again;
        XkmWriteBuffer(&result, result.defined, &again);
        SrvXkbFreeKeyboard(xkb, 0, TRUE);
    }
    return 0;
}
