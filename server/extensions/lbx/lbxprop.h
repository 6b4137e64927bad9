// The single writer of property values, shared by the core and the
// proxies that cache values.
#pragma once

#include "base/misc.h"

struct Client;
struct Window;

// Changes or creates the property; client is null for the server's own
// changes, tag receives the value's tag when one is asked for.  Answers 0
// or an error code; on Alloc the property is as it was.
int LbxChangeWindowProperty(Client* client, Window* pWin, Atom property, Atom type, int format,
                            int mode, unsigned long len, Bool have_data, pointer value,
                            Bool sendevent, XID* tag);
