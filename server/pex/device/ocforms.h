// Stored forms of output commands: what structures keep and renderers run,
// built from a command's server-form bytes and turned back into them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/protocol.h"
#include "pex/device/ddtypes.h"
#include "pex/device/pulist.h"

namespace pexdd {

// Output-command types that need a name here.
enum OcType : INT16 {
    OcMarkerColourIndex = 3,
    OcMarkerColour = 4,
    OcSurfaceReflAttr = 33,
    OcBfSurfaceReflAttr = 40,
    OcModelClipVolume = 62,
    OcModelClipVolume2D = 63,
    OcLightState = 66,
    OcParaSurfCharacteristics = 72,
    OcExecuteStructure = 75,
    OcApplicationData = 77,
    OcGse = 78,
    OcMarker = 79,
    OcMarker2D = 80,
    OcText = 81,
    OcText2D = 82,
    OcAnnotationText = 83,
    OcAnnotationText2D = 84,
    OcPolyline = 85,
    OcPolyline2D = 86,
    OcPolylineSet = 87,
    OcNurbCurve = 88,
    OcFillArea = 89,
    OcFillArea2D = 90,
    OcExtFillArea = 91,
    OcFillAreaSet = 92,
    OcFillAreaSet2D = 93,
    OcExtFillAreaSet = 94,
    OcTriangleStrip = 95,
    OcQuadrilateralMesh = 96,
    OcSOFAS = 97,
    OcNurbSurface = 98,
    OcCellArray = 99,
    OcCellArray2D = 100,
    OcExtCellArray = 101,
    OcGdp = 102,
    OcGdp2D = 103,
    OcNoop = 104,
};
constexpr int OC_TABLE_SLOTS = 105;

// What an inquiry writes as colour type when nothing carries colour.
constexpr CARD16 PEXNoColourType = 666;

// Point-type flag word of a vertex list.
enum : CARD16 {
    DD_INT_POINT = 0x01,
    DD_DIM_MASK = 0x06,
    DD_NORMAL = 0x08,
    DD_EDGE = 0x10,
    DD_COLOUR_MASK = 0xE0,
    DD_2D_POINT = 0x02,
    DD_3D_POINT = 0x04,
    DD_HOMOGENOUS_POINT = 0x06,
    DD_INDEX_POINT = 0x24,
    DD_RGB8_POINT = 0x44,
    DD_RGB16_POINT = 0x64,
    DD_RGBFLOAT_POINT = 0x84,
    DD_HSV_POINT = 0xA4,
    DD_HLS_POINT = 0xC4,
    DD_CIE_POINT = 0xE4,
    DD_NORM_POINT = 0x0C,
    DD_EDGE_POINT = 0x14,
    DD_INDEX_NORM_POINT = 0x2C,
    DD_RGB8_NORM_POINT = 0x4C,
    DD_RGB16_NORM_POINT = 0x6C,
    DD_RGBFLOAT_NORM_POINT = 0x8C,
    DD_HSV_NORM_POINT = 0xAC,
    DD_HLS_NORM_POINT = 0xCC,
    DD_CIE_NORM_POINT = 0xEC,
    DD_INDEX_EDGE_POINT = 0x34,
    DD_RGB8_EDGE_POINT = 0x54,
    DD_RGB16_EDGE_POINT = 0x74,
    DD_RGBFLOAT_EDGE_POINT = 0x94,
    DD_HSV_EDGE_POINT = 0xB4,
    DD_HLS_EDGE_POINT = 0xD4,
    DD_CIE_EDGE_POINT = 0xF4,
    DD_NORM_EDGE_POINT = 0x1C,
    DD_INDEX_NORM_EDGE_POINT = 0x3C,
    DD_RGB8_NORM_EDGE_POINT = 0x5C,
    DD_RGB16_NORM_EDGE_POINT = 0x7C,
    DD_RGBFLOAT_NORM_EDGE_POINT = 0x9C,
    DD_HSV_NORM_EDGE_POINT = 0xBC,
    DD_HLS_NORM_EDGE_POINT = 0xDC,
    DD_CIE_NORM_EDGE_POINT = 0xFC,
};
struct PointTypeName {
    const char* name;
    CARD16 value;
};
extern const std::array<PointTypeName, 34> ptTypeNames;

enum : CARD32 {
    DD_FACET_NONE = 0,
    DD_FACET_INDEX = 1,
    DD_FACET_RGB8 = 2,
    DD_FACET_RGB16 = 3,
    DD_FACET_RGBFLOAT = 4,
    DD_FACET_HSV = 5,
    DD_FACET_HLS = 6,
    DD_FACET_CIE = 7,
    DD_FACET_NORM = 8,
    DD_FACET_INDEX_NORM = 9,
    DD_FACET_RGB8_NORM = 10,
    DD_FACET_RGB16_NORM = 11,
    DD_FACET_RGBFLOAT_NORM = 12,
    DD_FACET_HSV_NORM = 13,
    DD_FACET_HLS_NORM = 14,
    DD_FACET_CIE_NORM = 15,
};
extern const std::array<const char*, 16> pfTypeNames;

// Attribute masks of vertices and facets.
enum : CARD16 {
    PEXGAColour = 0x1,
    PEXGANormal = 0x2,
    PEXGAEdges = 0x4,
};

// Bytes of one vertex of the point type; 0 for a type no vertex has.
std::size_t VertexSize(CARD16 pointType);
// Bytes of one facet of the facet type; 0 for none or an unknown type.
std::size_t FacetSize(CARD32 facetType);
// Bytes of one colour value of the type, 0 for a type outside 0..6.
std::size_t ColourSize(INT16 colourType);

struct ddPointSubList {
    CARD32 numPoints;
    CARD32 maxData; // bytes of vertex storage, where filled
    CARD8* points;
};

struct ddPointList {
    CARD16 pointType;
    CARD16 flags;
    CARD32 numLists;
    CARD32 maxLists;
    ddPointSubList* lists;
};

struct ddFacetList {
    CARD32 facetType;
    CARD32 numFacets;
    CARD32 maxData;
    CARD8* facets; // null when there is no facet data
};

// The header every stored element sits behind; the structure store links
// and owns elements, the output-command handlers fill what follows.
struct ddElement {
    ddElement* prev;
    ddElement* next;
    DeviceHandle* owner;
    INT16 elementType;
    CARD16 length; // protocol length in 4-byte units, header included
};

// The stored form behind an element's header.
template <typename T> T* FormOf(ddElement* e) {
    return reinterpret_cast<T*>(e + 1);
}
template <typename T> const T* FormOf(const ddElement* e) {
    return reinterpret_cast<const T*>(e + 1);
}

// Attribute, proprietary and no-op commands: the command itself, header
// included, follows the element header.

// ExecuteStructure: the executed structure, typed; the protocol word
// after the command header is kept as given and never holds a pointer.
struct ddExecuteStructure {
    StructureRef structure;
    CARD8 oc[8];
};

struct ddColourOC {
    INT16 colourType;
    CARD8* colour; // the value, 4, 8 or 12 bytes by colour type
};

struct ddLightStateOC {
    puList* enable;
    puList* disable;
};

struct ddMCVolumeOC {
    CARD16 operatorType;
    puList* halfspaces;
};

struct ddIsoCurves {
    CARD16 placement;
    CARD16 numUcurves;
    CARD16 numVcurves;
};
// Level curves: every intersection value is kept.
struct ddLevelCurves {
    float origin[3];
    float direction[3];
    CARD32 numberIntersections;
    float* intersections;
};
struct ddPSurfaceCharsOC {
    INT16 pscType;
    void* data; // ddIsoCurves (3), ddLevelCurves (4, 5), null otherwise
};

// Marker, Marker2D, Polyline, Polyline2D, PolylineSet.
struct ddPolylineOC {
    ddPointList points;
};

struct ddTextOC {
    float* origin;
    float* directions; // two vectors; null for the 2D commands
    float* offset;     // annotation texts only
    CARD16 numEncodings;
    CARD32 encodingBytes;
    CARD8* encodings; // as given
};

struct ddNurbCurveOC {
    CARD16 order;
    float tMin;
    float tMax;
    CARD32 numKnots;
    float* knots;
    ddPointList points;
};

// FillArea, FillArea2D, ExtFillArea, FillAreaSet, FillAreaSet2D,
// ExtFillAreaSet.
struct ddFillAreaOC {
    CARD16 shape;
    CARD8 ignoreEdges;
    CARD8 contourHint;
    ddFacetList* pFacets;
    ddPointList points;
    ddFacetList facets;
};

struct ddTriangleStripOC {
    ddFacetList* pFacets;
    ddPointList points;
    ddFacetList facets;
};

struct ddQuadMeshOC {
    CARD16 mPts;
    CARD16 nPts;
    CARD16 shape;
    ddFacetList* pFacets;
    ddPointList points;
    ddFacetList facets;
};

struct ddContourRecord {
    CARD16 numIndices;
    CARD32 bytes;
    CARD16* indices; // separate block, null when empty
};
struct ddFASRecord {
    CARD16 numContours;
    CARD32 bytes;
    ddContourRecord* contours; // separate block, null when empty
};
struct ddConnectivity {
    CARD16 numFAS;
    CARD32 bytes;
    ddFASRecord* fas;
};
struct ddSOFASOC {
    CARD16 shape;
    CARD16 edgeAttributes;
    CARD8 contourHint;
    CARD8 contourCountsFlag;
    CARD16 numFAS;
    CARD16 numEdges;
    CARD8* edgeData; // null without edge data
    ddFacetList facets;
    ddPointList points;
    ddConnectivity connects;
};

struct ddTrimCurve {
    CARD8 visibility;
    CARD16 order;
    CARD16 approxMethod;
    float tolerance;
    float tMin;
    float tMax;
    CARD32 numKnots;
    float* knots; // separate block
    CARD16 pointType;
    ddPointSubList points; // points in a separate block
};
struct ddTrimLoop {
    CARD32 numCurves;
    ddTrimCurve* curves; // separate block, null when empty
};
struct ddNurbSurfaceOC {
    CARD16 uOrder;
    CARD16 vOrder;
    CARD16 mPts;
    CARD16 nPts;
    CARD32 numUknots;
    float* uKnots;
    CARD32 numVknots;
    float* vKnots;
    ddPointList points;
    CARD32 numTrimLoops;
    ddTrimLoop* trimLoops;
};

// CellArray, CellArray2D (indices in 4-byte slots), ExtCellArray.
struct ddCellArrayOC {
    CARD32 dx;
    CARD32 dy;
    ddPointList points;
    INT16 colourType;
    CARD8* colours;
};

struct ddGdpOC {
    CARD32 gdpId;
    CARD32 numBytes;
    ddPointList points;
    CARD8* data;
};

// The per-type handlers.  Parse (command, in/out element): builds the
// stored form behind the header of the element given, or allocates one
// when it is null; the command's length words are readable.  Success,
// BadAlloc, or BadValue for a command whose parts do not fit or whose
// types are unknown (the caller reports it as the output-command error);
// nothing is left allocated on failure and a given element is untouched.
using ParseOCProc = int (*)(const CARD8* oc, ddElement** element);
using DestroyOCProc = void (*)(ddElement* element);
using CopyOCProc = int (*)(const ddElement* element, ddElement** copy);
// Writes the element's protocol form (length x 4 bytes) at *at, growing
// the buffer first when less room is left behind *at; *at follows a move
// of the buffer.  Success or BadAlloc (nothing written).
using InquireOCProc = int (*)(const ddElement* element, PexReplyBuffer* buffer, CARD8** at);
// Rebuilds the element in place from a command of the same type and
// length; non-zero when it cannot (the caller then destroys and creates).
using ReplaceOCProc = int (*)(const CARD8* oc, ddElement** element);

// The slot of an element type: its own for 1..104, 0 for a proprietary
// (negative) one, -1 for 0 and 105..32767.
int OCSlot(INT16 elementType);

// The colour attributes all keep one form: the slot of a colour-index
// attribute stands as OcMarkerColourIndex, of a colour attribute as
// OcMarkerColour, any other slot as itself.
constexpr int OCFormSlot(int slot) {
    switch (slot) {
    case 10:
    case 24:
    case 31:
    case 38:
    case 53:
        return OcMarkerColourIndex;
    case 11:
    case 25:
    case 32:
    case 39:
    case 54:
        return OcMarkerColour;
    default:
        return slot;
    }
}

// A command in a buffer of the given size: its header checked against
// the buffer, then parsed and the element's type and length filled.
int ParseOutputCommand(const CARD8* oc, std::size_t bytes, ddElement** element);
// The same for an element being rebuilt in place; the type and length
// must be the element's.
int ReplaceOutputCommand(const CARD8* oc, std::size_t bytes, ddElement* element);
void DestroyOutputCommand(ddElement* element);
int CopyOutputCommand(const ddElement* element, ddElement** copy);
int InquireOutputCommand(const ddElement* element, PexReplyBuffer* buffer, CARD8** at);

// Blocks of stored forms not yet freed, for leak checks.
extern std::int64_t ocOutstandingBlocks;

// ExecuteStructure elements: the structure they execute.
StructureRef ExecutedStructure(const ddElement* element);
void SetExecutedStructure(ddElement* element, StructureRef structure);

} // namespace pexdd
