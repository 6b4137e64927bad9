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
    bool ok = XkmWriteFile(&info, xkmtest::AllSections, (dir + "/sample.xkm").c_str());
    for (unsigned s = 0; s < 7; s++)
        ok =
            XkmWriteFile(&info, 1u << s, (dir + "/section" + std::to_string(s) + ".xkm").c_str()) &&
            ok;
    ok = XkmWriteFile(&info, xkmtest::AllSections & ~XkmGeometryMask,
                      (dir + "/nogeometry.xkm").c_str()) &&
         ok;
    SrvXkbFreeKeyboard(xkb, 0, TRUE);
    return ok ? 0 : 1;
}
