// The complete set of pipeline attributes a pipeline context holds and a
// renderer starts each rendering from, and their defaults.
#pragma once

#include "base/protocol.h"
#include "pex/device/ddtypes.h"
#include "pex/device/pulist.h"

namespace pexdd {

struct ddCoord2D {
    float x, y;
};
struct ddCoord3D {
    float x, y, z;
};
struct ddVector2D {
    float x, y;
};
struct ddTextAlignment {
    INT16 vertical, horizontal;
};
struct ddCurveApprox {
    INT16 approxMethod;
    float tolerance;
};
struct ddSurfaceApprox {
    INT16 approxMethod;
    float uTolerance, vTolerance;
};
struct ddReflectionAttr {
    float ambient, diffuse, specular, specularConc, transmission;
    ddColourSpecifier specularColour;
};
struct ddPSCharacteristics {
    INT16 type;
    CARD8 data[32];
};

struct ddPCAttr {
    INT16 markerType;
    float markerScale;
    ddColourSpecifier markerColour;
    INT16 markerBundleIndex;
    INT16 textFontIndex;
    INT16 textPrecision;
    float charExpansion;
    float charSpacing;
    ddColourSpecifier textColour;
    float charHeight;
    ddVector2D charUpVector;
    INT16 textPath;
    ddTextAlignment textAlignment;
    float atextHeight;
    ddVector2D atextUpVector;
    INT16 atextPath;
    ddTextAlignment atextAlignment;
    INT16 atextStyle;
    INT16 textBundleIndex;
    INT16 lineType;
    float lineWidth;
    ddColourSpecifier lineColour;
    ddCurveApprox curveApproximation;
    INT16 polylineInterp;
    INT16 lineBundleIndex;
    INT16 interiorStyle, interiorStyleIndex;
    ddColourSpecifier surfaceColour;
    ddReflectionAttr reflectionAttributes;
    INT16 reflectionModel, surfaceInterp;
    INT16 bfInteriorStyle, bfInteriorStyleIndex;
    ddColourSpecifier bfSurfaceColour;
    ddReflectionAttr bfReflectionAttributes;
    INT16 bfReflectionModel, bfSurfaceInterp;
    ddSurfaceApprox surfaceApproximation;
    INT16 cullingMode;
    CARD8 distinguishFlag;
    ddCoord2D patternSize;
    ddCoord3D patternRefPoint;
    ddVector3D patternRefVector1, patternRefVector2;
    INT16 interiorBundleIndex;
    INT16 surfaceEdgeFlag;
    INT16 surfaceEdgeType;
    float surfaceEdgeWidth;
    ddColourSpecifier surfaceEdgeColour;
    INT16 edgeBundleIndex;
    float localTransform[4][4];
    float globalTransform[4][4];
    INT16 modelClip;
    puList* modelClipVolume; // PU_HALF_SPACES, owned
    INT16 viewIndex;
    puList* lightState; // PU_TABLE_INDICES, owned
    INT16 depthCueIndex;
    INT16 colourApproxIndex;
    INT16 renderingColourModel;
    ddPSCharacteristics parametricSurfaceCharacteristics;
    CARD32 asfValues; // one bit per aspect source flag
    CARD32 pickId;
    CARD32 hlhsrIdentifier;
    DeviceHandle* nameSet; // referenced, not owned
};

// Writes every default into the record with two new empty lists (a list
// that cannot be made is left none).
void DefaultPC(ddPCAttr* attr);
// The destination gets lists of its own with the source's elements;
// the rest is copied as it is.  BadAlloc leaves the destination
// unchanged.
int CopyPCAttr(const ddPCAttr* source, ddPCAttr* destination);
// Deletes the record's lists.
void FreePCAttrLists(ddPCAttr* attr);

extern ddPCAttr defaultPCAttr;
extern bool pcflag; // defaultPCAttr has been built
// The defaults, built at the first use of a generation; none when their
// lists cannot be made.
const ddPCAttr* DefaultPCAttr();

} // namespace pexdd
