// Records of the 3D extension's device layer that the protocol side's
// lists hold.  The device layer lives in namespace pexdd: its operations
// keep their mi prefix, which the rendering layer also uses.
#pragma once

#include <cstdint>

#include "base/protocol.h"

namespace pexdd {

struct ddCoord4D {
    float x, y, z, w;
};
struct ddVector3D {
    float x, y, z;
};

// One model-clip half-space: as given, and as the pipeline uses it.
struct ddHalfSpace {
    ddCoord4D orig_point;
    ddCoord4D point;
    ddVector3D orig_vector;
    ddVector3D vector;
    float dist;
};

struct ddDeviceRect {
    INT16 xmin, ymin, xmax, ymax;
};

// A device-layer object's resource record: its resource ID (1 once the
// object is deleted but still referred to) and the object.
struct DeviceHandle {
    XID id;
    void* deviceData;
};

// A structure named by its resource ID (as the client gave it) or by its
// handle (once resolved); which one is part of the value.
struct StructureRef {
    enum class Kind : CARD32 { Id, Handle } kind = Kind::Id;
    XID id = 0;
    DeviceHandle* handle = nullptr;

    static StructureRef ById(XID id) { return {Kind::Id, id, nullptr}; }
    static StructureRef ByHandle(DeviceHandle* h) { return {Kind::Handle, 0, h}; }
    friend bool operator==(const StructureRef& a, const StructureRef& b) {
        return a.kind == b.kind && (a.kind == Kind::Id ? a.id == b.id : a.handle == b.handle);
    }
};

struct ddElementRef {
    StructureRef structure;
    CARD32 offset;
};

struct ddPickPath {
    DeviceHandle* structure;
    CARD32 offset;
    CARD32 pickid;
};

} // namespace pexdd
