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

// The half-spaces a model-clip volume holds, as the server reports them:
// every clipped vertex is tested against each, so more are refused.
constexpr CARD32 kMaxModelClipPlanes = 64;

struct ddDeviceRect {
    INT16 xmin, ymin, xmax, ymax;
};

// A device-layer object's resource record.  An object freed while others
// still use it keeps its handle, with the ID 1, until the last use goes.
struct DeviceHandle {
    XID id;
    void* deviceData;
};

// A colour of one of the colour types 0 (Indexed) to 6.
struct ddColourSpecifier {
    INT16 colourType;
    CARD16 pad;
    union {
        CARD16 index;     // 0
        float floats[3];  // 1 to 4
        CARD8 bytes[3];   // 5
        CARD16 shorts[3]; // 6
    } colour;
};
enum ddColourType : INT16 {
    PEXIndexedColour = 0,
    PEXRgbFloatColour = 1,
    PEXCieFloatColour = 2,
    PEXHsvFloatColour = 3,
    PEXHlsFloatColour = 4,
    PEXRgb8Colour = 5,
    PEXRgb16Colour = 6,
    PEXMaxColourType = PEXRgb16Colour,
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
