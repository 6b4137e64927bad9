// Until the connection layer arrives there are no connections to stop
// reading from, so ignoring and attending clients change nothing.
#include "os/connection.h"

void IgnoreClient(Client*) {}
void AttendClient(Client*) {}
