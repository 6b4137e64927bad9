// Until the strip manager lands no strip is ever made, so both stay 0.
#include "xie/runtime/strips.h"

std::int32_t STRIPS = 0;
std::int32_t BYTES = 0;
