// One row per output-command type: how a command of the type is stored,
// copied, written back, freed and executed.  Adding a type is adding its
// row in ocrows.cc; the renderers' execute tables are built from the rows.
#pragma once

#include <array>

#include "base/protocol.h"
#include "pex/device/ddrender.h"
#include "pex/device/ocforms.h"

namespace pexdd {

struct OcRow {
    INT16 type; // the row's own slot, checked where the rows are built
    ParseOCProc parse;
    ReplaceOCProc replace; // the parser itself where nothing outlives a rebuild
    CopyOCProc copy;
    InquireOCProc inquire;
    DestroyOCProc destroy;
    ddOCHandler render; // drawing
    ddOCHandler pick;
    ddOCHandler search;
    // Shortest command of a type stored as given, in 4-byte units; 0 for
    // the types with a form of their own.
    CARD8 attributeWords;
};

// Slot 0 stands for every proprietary (negative) type.
extern const std::array<OcRow, OC_TABLE_SLOTS> OcRows;

// The handlers the rows name; every form's layout is known to the one
// copier and the one writer, which dispatch on the element's type.
int parseSetAttribute(const CARD8* oc, ddElement** element);
int parsePropOC(const CARD8* oc, ddElement** element);
int parseExecuteStructure(const CARD8* oc, ddElement** element);
int parseColourIndexOC(const CARD8* oc, ddElement** element);
int parseColourOC(const CARD8* oc, ddElement** element);
int parseLightState(const CARD8* oc, ddElement** element);
int replaceLightState(const CARD8* oc, ddElement** element);
int parseSetMCVolume(const CARD8* oc, ddElement** element);
int parseSetMCVolume2D(const CARD8* oc, ddElement** element);
int parsePSurfaceChars(const CARD8* oc, ddElement** element);
int parseMarker(const CARD8* oc, ddElement** element);
int parseMarker2D(const CARD8* oc, ddElement** element);
int parsePolyline(const CARD8* oc, ddElement** element);
int parsePolyline2D(const CARD8* oc, ddElement** element);
int parsePolylineSet(const CARD8* oc, ddElement** element);
int parseText(const CARD8* oc, ddElement** element);
int parseText2D(const CARD8* oc, ddElement** element);
int parseAnnotationText(const CARD8* oc, ddElement** element);
int parseAnnotationText2D(const CARD8* oc, ddElement** element);
int parseNurbCurve(const CARD8* oc, ddElement** element);
int parseFillArea(const CARD8* oc, ddElement** element);
int parseFillArea2D(const CARD8* oc, ddElement** element);
int parseExtFillArea(const CARD8* oc, ddElement** element);
int parseFillAreaSet(const CARD8* oc, ddElement** element);
int parseFillAreaSet2D(const CARD8* oc, ddElement** element);
int parseExtFillAreaSet(const CARD8* oc, ddElement** element);
int parseTriangleStrip(const CARD8* oc, ddElement** element);
int parseQuadrilateralMesh(const CARD8* oc, ddElement** element);
int parseSOFAS(const CARD8* oc, ddElement** element);
int replaceSOFAS(const CARD8* oc, ddElement** element);
int parseNurbSurface(const CARD8* oc, ddElement** element);
int replaceNurbSurface(const CARD8* oc, ddElement** element);
int parseCellArray(const CARD8* oc, ddElement** element);
int parseCellArray2D(const CARD8* oc, ddElement** element);
int parseExtCellArray(const CARD8* oc, ddElement** element);
int parseGdp(const CARD8* oc, ddElement** element);
int parseGdp2D(const CARD8* oc, ddElement** element);

void destroyOC_PEX(ddElement* element);
void destroySOFAS(ddElement* element);
void destroyNurbSurface(ddElement* element);
int copyOC_PEX(const ddElement* element, ddElement** copy);
int inquireOC_PEX(const ddElement* element, PexReplyBuffer* buffer, CARD8** at);

} // namespace pexdd
