// The pick devices of a workstation: per device type, the state a new
// pick measure starts from, which a client reads and changes.
#pragma once

#include "base/protocol.h"
#include "pex/device/ddrender.h"
#include "pex/device/ddtypes.h"
#include "pex/device/pickmeas.h"
#include "pex/device/pulist.h"

namespace pexdd {

constexpr int kPickDeviceTypes = 2;

// Items of the pick-device mask, in bit order.
enum : CARD32 {
    PEXPDPickStatus = 0x1,
    PEXPDPickPath = 0x2,
    PEXPDPickPathOrder = 0x4,
    PEXPDPickIncl = 0x8,
    PEXPDPickExcl = 0x10,
    PEXPDPickDataRec = 0x20,
    PEXPDPromptEchoType = 0x40,
    PEXPDEchoVolume = 0x80,
    PEXPDEchoSwitch = 0x100,
    PEXPDAllItems = 0x1ff,
};

struct ddPickDevice {
    INT16 deviceType;
    INT16 status;            // 0 NoPick, 1 Ok
    puList* path;            // PU_PICK_PATH; each structure holds a path reference
    INT16 pathOrder;         // 0 top first, 1 bottom first
    DeviceHandle* inclusion; // name sets, each referenced, or none
    DeviceHandle* exclusion;
    CARD8 pickData; // an empty record
    INT16 promptEchoType;
    ddViewport echoVolume;
    INT16 echoSwitch;
};

// A change, its structures and name sets already resolved.  Only the
// items of mask are read; path is PU_PICK_PATH.
struct ddPickDeviceChange {
    CARD32 mask;
    INT16 status;
    const puList* path;
    INT16 pathOrder;
    DeviceHandle* inclusion;
    DeviceHandle* exclusion;
    INT16 promptEchoType;
    ddViewport echoVolume;
    INT16 echoSwitch;
};

// The defaults, built at first use.
const ddPickDevice* initialize_pick_devices();

// A workstation's two devices at their defaults, each with a path of its
// own; BadAlloc with nothing kept.
int InitPickDevices(ddPickDevice devices[kPickDeviceTypes]);
// Drops every reference the devices hold and frees their paths.
void FreePickDevices(ddPickDevice devices[kPickDeviceTypes]);

// The device of a type, or none for a type other than 1 and 2.
ddPickDevice* PickDeviceOf(DeviceHandle* wks, INT16 type);

// The items of mask in bit order behind the buffer's pHead; count is the
// number written, the buffer's dataSize their bytes.
int InquirePickDevice(DeviceHandle* wks, INT16 type, CARD32 mask, CARD32* count,
                      PexReplyBuffer* buffer);
// Every value is checked before any is applied (BadValue, nothing
// changed); a path that is not one is stored and then the Path error.
int ChangePickDevice(DeviceHandle* wks, INT16 type, const ddPickDeviceChange& change);

// {structure resource ID, offset, pick ID} per entry; returns the end.
CARD8* copy_pick_path_to_buffer(const puList* path, CARD8* out);
// Adds (remove false) or drops a path reference on every structure of it.
void path_update_struct_refs(const puList* path, void* referrer, int kind, bool remove);

// A new measure from the workstation's device of the type, attached to
// the handle; BadValue for another type, BadAlloc with nothing kept.
int CreatePickMeasure(DeviceHandle* wks, INT16 type, DeviceHandle* handle);
// 0x1 status, 0x2 path behind the buffer's pHead; count stays 0.
int InquirePickMeasure(DeviceHandle* measure, CARD32 mask, CARD32* count, PexReplyBuffer* buffer);

// Bytes of the input record a measure of the type reads: 8 for a
// device-coordinate hit box {position: x low, y high 16 bits; distance},
// 24 for an NPC hit volume {x, y, z minimum, then maximum}.
CARD32 PickInputBytes(INT16 type);
// record holds the measure's PickInputBytes.  Traverses the workstation's
// postings in pick mode; the last primitive hit leaves its path.  A NaN
// or empty aperture picks nothing.
int UpdatePickMeasure(DeviceHandle* measure, const CARD8* record);

} // namespace pexdd
