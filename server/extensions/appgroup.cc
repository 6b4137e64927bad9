// Until application groups exist no client belongs to one.
#include "extensions/appgroup.h"

void XagConnectionInfo(Client*, xConnSetupPrefix**, char**, int*) {}
