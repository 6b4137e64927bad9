// Until the low-bandwidth extension exists no proxy holds a tag, so a
// closed font has none to drop.
#include "extensions/lbx/lbxtags.h"

void LbxFreeFontTag(Font*) {}
