// Delete functions of the predefined resource types whose records arrive
// with their own modules.  No such resource can exist before then, so each
// has nothing to release; each moves to its module when that lands.
#include "core/resource.h"
#include "os/xalloc.h"

int dixDestroyPixmap(pointer, XID) { return 0; }
int DeletePassiveGrab(pointer, XID) { return 0; }

// Client slots are handed out by the connection set-up, which is not built
// yet: until then every accepted connection is refused as if the table were
// full.  Weak so that a test may stand in the core's side of acceptance.
[[gnu::weak]] Client* NextAvailableClient(ClientConnection*) { return nullptr; }
