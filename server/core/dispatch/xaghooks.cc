// The application-group hooks with no groups: every client stands alone
// and sees the server's own screens.
#include "core/dispatch/xaghooks.h"

namespace {

VisualID NoGroupVisual(Client*) {
    return 0;
}
XID NoGroupColormap(Client*) {
    return 0;
}
Client* NoGroupLeader(Client*) {
    return nullptr;
}
Bool NoGroupControlledRoot(Client*, Window*) {
    return FALSE;
}
XID NoGroupId(Client*) {
    return 0;
}
void NoGroupConnectionInfo(Client*, xConnSetupPrefix**, char**, int*) {}
void NoGroupStateChange(Client*) {}
void NoGroupDeltaInfo(Client*, CARD32*) {}

} // namespace

XagHooks xagHooks = {
    .XagRootVisual = NoGroupVisual,
    .XagDefaultColormap = NoGroupColormap,
    .XagLeader = NoGroupLeader,
    .XagIsControlledRoot = NoGroupControlledRoot,
    .XagId = NoGroupId,
    .XagConnectionInfo = NoGroupConnectionInfo,
    .XagCallClientStateChange = NoGroupStateChange,
    .XagGetDeltaInfo = NoGroupDeltaInfo,
};
