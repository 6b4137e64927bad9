// Axis set-up for the valuators of core and extension devices.
#include "core/input/inputstr.h"
#include "extensions/xinput/xinput.h"

void InitValuatorAxisStruct(InputDevice* device, int axis, int minValue, int maxValue,
                            int resolution, int minResolution, int maxResolution) {
    if (!device || !device->valuator || axis < 0 || axis >= device->valuator->numAxes) return;
    AxisInfo& info = device->valuator->axes[axis];
    info.min_value = minValue;
    info.max_value = maxValue;
    info.resolution = resolution;
    info.min_resolution = minResolution;
    info.max_resolution = maxResolution;
}
