// No display-manager support yet: no option is taken, none is listed, and
// what is reported to it has no session to go to.
#include "os/xdmcp.h"

int XdmcpOptions(int, char*[], int i) {
    return i;
}

void XdmcpUseMsg() {}

void XdmcpOpenDisplay(int) {}
void XdmcpRegisterConnection(int, const char*, int) {}
void XdmcpRegisterBroadcastAddress(const sockaddr_in*) {}
void XdmcpRegisterAuthorization(const char*, int) {}
// Without the display-manager protocol there is no session to start,
// reset or end.
void XdmcpInit() {}
void XdmcpReset() {}
void XdmcpCloseDisplay(int) {}
