// Timers arrive with the wait loop; until then there is nothing to re-arm.
#include "os/waitfor.h"

void TimerInit() {}
