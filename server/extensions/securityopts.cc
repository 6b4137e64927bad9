/*
 * Consumes "-sp" and its file name, returning the next index to parse, or i unchanged for other
 * options.
 */
#include "extensions/securityopts.h"

#include <cstring>

const char* SecurityPolicyFile = nullptr;

int XSecurityOptions(int argc, char* argv[], int i) {
    if (std::strcmp(argv[i], "-sp") == 0) {
        if (i + 1 < argc) {
            SecurityPolicyFile = argv[i + 1];
            return i + 2;
        }
        return i + 1;
    }
    return i;
}
