// No display-manager support yet: no option is taken, none is listed.
#include "os/xdmcp.h"

int XdmcpOptions(int, char*[], int i) { return i; }

void XdmcpUseMsg() {}
