#include "core/dispatch.h"

std::atomic<CARD8> dispatchException{0};
std::atomic<bool> isItTimeToYield{false};

static_assert(std::atomic<CARD8>::is_always_lock_free, "signal handlers need lock-free flags");
static_assert(std::atomic<bool>::is_always_lock_free, "signal handlers need lock-free flags");
