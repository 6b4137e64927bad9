// Until the strip manager lands no strip is ever made: both counters stay
// 0 and every list is empty.
#include "xie/runtime/strips.h"

std::int32_t STRIPS = 0;
std::int32_t BYTES = 0;

void FreeStrips(StripLst* list) {
    ListInit(list);
}
