// The keymap compiler program.
#include <cstdio>

#include "xkbcomp.h"

int main(int argc, char** argv) {
    return xkbcomp::Run(argc, argv, stdin, stdout, stderr);
}
