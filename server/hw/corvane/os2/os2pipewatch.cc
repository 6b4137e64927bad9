// The wait's side of the named-pipe listeners: an opener that never names
// its pipe would hold the single-instance listener for ever.
#include "core/resource/dixutils.h"
#include "hw/corvane/os2/os2.h"
#include "os/opaque.h"
#include "os/os.h"
#include "os/transport/os2local.h"

namespace {

void PipeBlockHandler(pointer, struct timeval** wait, pointer) {
    long left = _XSERVTransOs2ExpireListeners(TimeOutValue);
    if (left >= 0) AdjustWaitForDelay(wait, static_cast<unsigned long>(left));
}

void PipeWakeupHandler(pointer, int, pointer) {
    (void)_XSERVTransOs2ExpireListeners(TimeOutValue);
}

} // namespace

void os2InitPipeWatch() {
    RegisterBlockAndWakeupHandlers(PipeBlockHandler, PipeWakeupHandler, nullptr);
}
