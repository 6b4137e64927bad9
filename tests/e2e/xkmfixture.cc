// Writes the units' sample keymap as a compiled keymap file for the tests:
//   xkmfixture path [broken]
// "broken" gives it a file version the reader refuses.
#include <cstdio>
#include <cstring>

#include "unit/xkb/xkm_keymap.h"

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s path [broken]\n", argv[0]);
        return 2;
    }
    InitAtoms();
    std::vector<uint8_t> bytes = xkmtest::SampleFile();
    if (bytes.empty()) return 1;
    if (argc > 2 && std::strcmp(argv[2], "broken") == 0) bytes[0] = 14;
    FILE* file = std::fopen(argv[1], "wb");
    if (!file) return 1;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok ? 0 : 1;
}
