// The pick-measure record: what a pick input leaves (status and the path
// of the last primitive hit) and what it was made from.  Workstation pick
// measures and a renderer's pseudo pick measure share it.
#pragma once

#include "base/protocol.h"
#include "pex/device/ddtypes.h"
#include "pex/device/pulist.h"

namespace pexdd {

struct ddRenderer;

enum : INT16 { PEXPickDeviceDC_HitBox = 1, PEXPickDeviceNPC_HitVolume = 2 };
enum : INT16 { PEXNoPick = 0, PEXOk = 1 };

// DC_HitBox: the position word (x in the low, y in the high 16 bits,
// signed) and the distance; NPC_HitVolume: x, y, z minimum, then maximum.
union ddPickAperture6 {
    struct {
        CARD32 position;
        float distance;
    } hitBox;
    float volume[6];
};

struct ddPickMeasure {
    DeviceHandle* workstation; // none for a renderer's pseudo measure
    INT16 deviceType;          // -1 until set, else 1 or 2
    INT16 status;              // PEXNoPick, PEXOk
    puList* path;              // PU_PICK_PATH; may be none
    INT16 pathOrder;           // 0 top first, 1 bottom first
    DeviceHandle* inclusion;   // name sets, each may be none
    DeviceHandle* exclusion;
    CARD8 pickData;
    INT16 echoSwitch;
    ddPickAperture6 aperture;
    void* pickDataBuffer;
    // The renderer whose pseudo measure this is; the two forget each other
    // when either goes first.
    ddRenderer* renderer;
};

inline ddPickMeasure* PickMeasureOf(const DeviceHandle* handle) {
    return handle ? static_cast<ddPickMeasure*>(handle->deviceData) : nullptr;
}

} // namespace pexdd
