// Application groups are not built yet: no client belongs to one.
#include "extensions/appgroup.h"

#include "core/dispatch/xaghooks.h"

VisualID XagRootVisual(Client*) {
    return 0;
}
XID XagDefaultColormap(Client*) {
    return 0;
}
Client* XagLeader(Client*) {
    return nullptr;
}
Bool XagIsControlledRoot(Client*, Window*) {
    return FALSE;
}
XID XagId(Client*) {
    return 0;
}
void XagConnectionInfo(Client*, xConnSetupPrefix**, char**, int*) {}
void XagCallClientStateChange(Client*) {}

void XagInstallHooks() {
    xagHooks = XagHooks{
        .XagRootVisual = XagRootVisual,
        .XagDefaultColormap = XagDefaultColormap,
        .XagLeader = XagLeader,
        .XagIsControlledRoot = XagIsControlledRoot,
        .XagId = XagId,
        .XagConnectionInfo = XagConnectionInfo,
        .XagCallClientStateChange = XagCallClientStateChange,
    };
}
