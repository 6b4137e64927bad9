// Writes the compiled keymap fuzzer's seeds into the directory given: the
// sample keymap whole, each of its sections alone, and all but geometry.
#include <cstdio>
#include <string>

#include "unit/xkb/xkm_keymap.h"

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s directory\n", argv[0]);
        return 2;
    }
    InitAtoms();
    XkbKeyboard* xkb = xkmtest::SampleKeymap();
    XkbFileInfo info{XkmKeymapFile, 0, xkb};
    const std::string dir = argv[1];
    auto write = [&](unsigned sections, const std::string& name) {
        const std::string path = dir + "/" + name + ".xkm";
        std::remove(path.c_str());
        return XkmWriteFile(&info, sections, path.c_str());
    };
    bool ok = write(xkmtest::AllSections, "sample");
    for (unsigned s = 0; s < 7; s++)
        ok = write(1u << s, "section" + std::to_string(s)) && ok;
    ok = write(xkmtest::AllSections & ~XkmGeometryMask, "nogeometry") && ok;
    SrvXkbFreeKeyboard(xkb, 0, TRUE);
    return ok ? 0 : 1;
}
