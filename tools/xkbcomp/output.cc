// The compiled keymap's bytes.  The file writer is not in the tree yet:
// nothing is written until it is.
#include "xkbcomp.h"

namespace xkbcomp {

bool SerialiseKeymap(const XkbFileInfo&, std::vector<uint8_t>* out) {
    out->clear();
    return false;
}

} // namespace xkbcomp
