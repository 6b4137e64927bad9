// Compiled keymap files are not read yet: nothing asked for is ever read.
#include "xkb/xkmread.h"

unsigned XkmReadFile(FILE*, unsigned need, unsigned want, XkbFileInfo*) {
    return need | want;
}
