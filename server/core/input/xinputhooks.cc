// Without the input extension a dying window holds nothing of it.
#include "core/input/xinputhooks.h"

namespace {

void NoDeviceEvents(Window*, Bool) {}

} // namespace

XInputHooks xinputHooks = {
    .DeleteWindowFromAnyExtEvents = NoDeviceEvents,
};
