// Writes the output-command fuzzer's seeds into the directory given: every
// command type in each of the units' sample shapes, in the fuzzer's input
// form (type byte, spare byte, the command behind its header).
#include <cstdio>
#include <string>

#include "unit/pex/ocbuild.h"

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s directory\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;
    for (int type = 1; type <= 104; type++) {
        int shape = 0;
        for (const auto& oc : ocbuild::Samples(type)) {
            const std::string path =
                dir + "/oc" + std::to_string(type) + "-" + std::to_string(shape++) + ".bin";
            FILE* f = std::fopen(path.c_str(), "wb");
            if (!f) return 1;
            const unsigned char head[2] = {static_cast<unsigned char>(type), 0};
            ok = std::fwrite(head, 1, 2, f) == 2 && ok;
            ok = std::fwrite(oc.data() + 4, 1, oc.size() - 4, f) == oc.size() - 4 && ok;
            ok = std::fclose(f) == 0 && ok;
        }
    }
    return ok ? 0 : 1;
}
