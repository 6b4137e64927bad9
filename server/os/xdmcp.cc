// No display-manager support yet: no option is taken, none is listed.
#include "os/xdmcp.h"

int XdmcpOptions(int, char*[], int i) { return i; }

void XdmcpUseMsg() {}

// Without the display-manager protocol there is no session to start,
// reset or end.
void XdmcpInit() {}
void XdmcpReset() {}
void XdmcpCloseDisplay(int) {}
