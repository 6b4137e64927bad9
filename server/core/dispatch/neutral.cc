// Pieces whose modules are still to come: delete functions of resource
// types no client can create yet, and the grab and selection hooks the
// dispatcher and client closing call.  Each moves to its module when that
// lands.
#include "base/xalloc.h"
#include "core/dispatch/closedown.h"
#include "core/dispatch/dispatch.h"
#include "core/input/events.h"
#include "core/resource/resource.h"

int DeletePassiveGrab(pointer, XID) {
    return 0;
}
