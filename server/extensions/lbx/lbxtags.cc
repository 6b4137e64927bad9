// Until the low-bandwidth extension exists no proxy holds a tag or a
// property value, so there is nothing to drop and nothing to wait for.
#include "extensions/lbx/lbxtags.h"

void LbxFreeFontTag(Font*) {}

void TagDeleteTag(XID) {}

void LbxStallPropRequest(Client*, Property*) {}
