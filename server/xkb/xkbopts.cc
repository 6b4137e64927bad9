// The keyboard extension takes no options until it is built.
#include "xkb/xkbopts.h"

int XkbProcessArguments(int, char*[], int) {
    return 0;
}

void XkbUseMsg() {}
