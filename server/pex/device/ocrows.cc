// The rows of the output-command types and the execute tables built from
// them.
#include "pex/device/ocrows.h"

#include "pex/device/attrocs.h"
#include "pex/device/cellarray.h"
#include "pex/device/drawprocs.h"
#include "pex/device/fillarea.h"
#include "pex/device/meshes.h"
#include "pex/device/nurbs.h"
#include "pex/device/pickprims.h"
#include "pex/device/polyline.h"
#include "pex/device/stroketext.h"
#include "pex/device/traverse.h"
#include "pex/device/tristrip.h"

namespace pexdd {

namespace {

// Accepted and doing nothing: proprietary commands, labels, application
// data, GSEs and no-ops.
int miNoop(ddRenderer*, ddElement*) {
    // Reports Success, so a caller cannot tell an ignored element from an executed one. It fills
    // the render, pick and search columns alike for slot 0 and for the Unexecuted rows.
    return Success;
}
// No renderer here knows how to draw a GDP.
int miTestGDP(ddRenderer*, ddElement*) {
    // Used only in the render column. The two GDP rows still have their own parsers and their own
    // pick and search handlers, so a GDP is skipped when drawn but not in the other two passes.
    return Success;
}

// An attribute stored as given.
constexpr OcRow Attribute(INT16 type, CARD8 words) {
    // The parser appears twice because the second entry is the replace handler: replacing an
    // attribute runs the same function as creating it. All three passes share miAttributeOC, so
    // picking and searching handle attributes through the same function as rendering.
    return {type,          parseSetAttribute, parseSetAttribute, copyOC_PEX,    inquireOC_PEX,
            destroyOC_PEX, miAttributeOC,     miAttributeOC,     miAttributeOC, words};
}
// Such an element is parsed, copied, inquired and destroyed exactly like an attribute; only its
// execution is empty. Label, for example, keeps parseSetAttribute and its 2 words.
constexpr OcRow Unexecuted(INT16 type, CARD8 words) {
    OcRow row = Attribute(type, words);
    // All three handlers have to be overwritten. One left out would keep miAttributeOC from the
    // base row, and that pass would treat the element as an attribute.
    row.render = row.pick = row.search = miNoop;
    return row;
}
// An attribute with a form of its own.
constexpr OcRow Formed(INT16 type, ParseOCProc parse) {
    // The word count is 0 because the row's own parser takes over from parseSetAttribute.
    OcRow row = Attribute(type, 0);
    // Both entries change together. If replace kept the base value, an element created by the
    // special parser would be replaced through parseSetAttribute with a word count of 0.
    row.parse = row.replace = parse;
    return row;
}
// Render, pick and search are separate here, unlike for attributes. Related types often share a
// renderer and differ in their parser: Polyline, Polyline2D and PolylineSet all draw through
// miPolyLines. Most use the common pick handler, while the annotation text rows bring their own.
constexpr OcRow Primitive(INT16 type, ParseOCProc parse, ddOCHandler render, ddOCHandler pick,
                          ddOCHandler search) {
    // The one parser serves for both creating and replacing. Wrap the row in OwnBlocks when
    // replacing needs a different function.
    return {type, parse, parse, copyOC_PEX, inquireOC_PEX, destroyOC_PEX, render, pick, search, 0};
}
// A form with blocks of its own: rebuilt in place where it can be, freed
// block by block.
constexpr OcRow OwnBlocks(OcRow row, ReplaceOCProc replace, DestroyOCProc destroy) {
    // The parse entry stays as the given row had it, so creation and replacement now go through
    // different functions.
    row.replace = replace;
    // LightState passes destroyOC_PEX, which its row already holds, so for it only replacement
    // changes. SOFAS and NurbSurface change both.
    row.destroy = destroy;
    return row;
}

// The position in this list is the slot number, so the order matters. Slots 0 to 78 spell their
// type as a number and slots 79 (OcMarker) to 104 (OcNoop) use the named constants. A new type
// needs its row at the index equal to its value and a matching OC_TABLE_SLOTS: too many rows do
// not compile, and missing ones become zeroed rows at the end.
constexpr std::array<OcRow, OC_TABLE_SLOTS> kRows = {{
    {0, parsePropOC, parsePropOC, copyOC_PEX, inquireOC_PEX, destroyOC_PEX, miNoop, miNoop, miNoop,
     0},
    Attribute(1, 2),                // MarkerType
    Attribute(2, 2),                // MarkerScale
    Formed(3, parseColourIndexOC),  // MarkerColourIndex
    Formed(4, parseColourOC),       // MarkerColour
    Attribute(5, 2),                // MarkerBundleIndex
    Attribute(6, 2),                // TextFontIndex
    Attribute(7, 2),                // TextPrecision
    Attribute(8, 2),                // CharExpansion
    Attribute(9, 2),                // CharSpacing
    Formed(10, parseColourIndexOC), // TextColourIndex
    Formed(11, parseColourOC),      // TextColour
    Attribute(12, 2),               // CharHeight
    Attribute(13, 3),               // CharUpVector
    Attribute(14, 2),               // TextPath
    Attribute(15, 2),               // TextAlignment
    Attribute(16, 2),               // AtextHeight
    Attribute(17, 3),               // AtextUpVector
    Attribute(18, 2),               // AtextPath
    Attribute(19, 2),               // AtextAlignment
    Attribute(20, 2),               // AtextStyle
    Attribute(21, 2),               // TextBundleIndex
    Attribute(22, 2),               // LineType
    Attribute(23, 2),               // LineWidth
    Formed(24, parseColourIndexOC), // LineColourIndex
    Formed(25, parseColourOC),      // LineColour
    Attribute(26, 3),               // CurveApproximation
    Attribute(27, 2),               // PolylineInterp
    Attribute(28, 2),               // LineBundleIndex
    Attribute(29, 2),               // InteriorStyle
    Attribute(30, 2),               // InteriorStyleIndex
    Formed(31, parseColourIndexOC), // SurfaceColourIndex
    Formed(32, parseColourOC),      // SurfaceColour
    Attribute(33, 8),               // SurfaceReflAttr
    Attribute(34, 2),               // SurfaceReflModel
    Attribute(35, 2),               // SurfaceInterp
    Attribute(36, 2),               // BfInteriorStyle
    Attribute(37, 2),               // BfInteriorStyleIndex
    Formed(38, parseColourIndexOC), // BfSurfaceColourIndex
    Formed(39, parseColourOC),      // BfSurfaceColour
    Attribute(40, 8),               // BfSurfaceReflAttr
    Attribute(41, 2),               // BfSurfaceReflModel
    Attribute(42, 2),               // BfSurfaceInterp
    Attribute(43, 4),               // SurfaceApproximation
    Attribute(44, 2),               // CullingMode
    Attribute(45, 2),               // DistinguishFlag
    Attribute(46, 3),               // PatternSize
    Attribute(47, 3),               // PatternRefPt
    Attribute(48, 10),              // PatternAttr
    Attribute(49, 2),               // InteriorBundleIndex
    Attribute(50, 2),               // SurfaceEdgeFlag
    Attribute(51, 2),               // SurfaceEdgeType
    Attribute(52, 2),               // SurfaceEdgeWidth
    Formed(53, parseColourIndexOC), // SurfaceEdgeColourIndex
    Formed(54, parseColourOC),      // SurfaceEdgeColour
    Attribute(55, 2),               // EdgeBundleIndex
    Attribute(56, 3),               // SetAsfValues
    Attribute(57, 18),              // LocalTransform
    Attribute(58, 11),              // LocalTransform2D
    Attribute(59, 17),              // GlobalTransform
    Attribute(60, 10),              // GlobalTransform2D
    Attribute(61, 2),               // ModelClip
    Formed(62, parseSetMCVolume),   // ModelClipVolume
    Formed(63, parseSetMCVolume2D), // ModelClipVolume2D
    Attribute(64, 1),               // RestoreModelClip
    Attribute(65, 2),               // ViewIndex
    OwnBlocks(Formed(66, parseLightState), replaceLightState, destroyOC_PEX), // LightState
    Attribute(67, 2),                                                         // DepthCueIndex
    Attribute(68, 2),                                                         // PickId
    Attribute(69, 2),                                                         // HlhsrIdentifier
    Attribute(70, 2),                                                         // ColourApproxIndex
    Attribute(71, 2),               // RenderingColourModel
    Formed(72, parsePSurfaceChars), // ParaSurfCharacteristics
    Attribute(73, 1),               // AddToNameSet
    Attribute(74, 1),               // RemoveFromNameSet
    {75, parseExecuteStructure, parseExecuteStructure, copyOC_PEX, inquireOC_PEX, destroyOC_PEX,
     execute_structure_OC, execute_structure_OC, execute_structure_OC, 2}, // ExecuteStructure
    Unexecuted(76, 2),                                                     // Label
    Unexecuted(77, 2),                                                     // ApplicationData
    Unexecuted(78, 3),                                                     // Gse
    Primitive(OcMarker, parseMarker, miPolyMarker, miPickPrimitives, miSearchPrimitives),
    Primitive(OcMarker2D, parseMarker2D, miPolyMarker, miPickPrimitives, miSearchPrimitives),
    Primitive(OcText, parseText, miText3D, miPickPrimitives, miSearchPrimitives),
    Primitive(OcText2D, parseText2D, miText2D, miPickPrimitives, miSearchPrimitives),
    Primitive(OcAnnotationText, parseAnnotationText, miAnnoText3D, miPickAnnoText3D,
              miSearchPrimitives),
    Primitive(OcAnnotationText2D, parseAnnotationText2D, miAnnoText2D, miPickAnnoText2D,
              miSearchPrimitives),
    Primitive(OcPolyline, parsePolyline, miPolyLines, miPickPrimitives, miSearchPrimitives),
    Primitive(OcPolyline2D, parsePolyline2D, miPolyLines, miPickPrimitives, miSearchPrimitives),
    Primitive(OcPolylineSet, parsePolylineSet, miPolyLines, miPickPrimitives, miSearchPrimitives),
    Primitive(OcNurbCurve, parseNurbCurve, miNurbsCurve, miPickPrimitives, miSearchPrimitives),
    Primitive(OcFillArea, parseFillArea, miFillArea, miPickPrimitives, miSearchPrimitives),
    Primitive(OcFillArea2D, parseFillArea2D, miFillArea, miPickPrimitives, miSearchPrimitives),
    Primitive(OcExtFillArea, parseExtFillArea, miFillArea, miPickPrimitives, miSearchPrimitives),
    Primitive(OcFillAreaSet, parseFillAreaSet, miFillArea, miPickPrimitives, miSearchPrimitives),
    Primitive(OcFillAreaSet2D, parseFillAreaSet2D, miFillArea, miPickPrimitives,
              miSearchPrimitives),
    Primitive(OcExtFillAreaSet, parseExtFillAreaSet, miFillArea, miPickPrimitives,
              miSearchPrimitives),
    Primitive(OcTriangleStrip, parseTriangleStrip, miTriangleStrip, miPickPrimitives,
              miSearchPrimitives),
    Primitive(OcQuadrilateralMesh, parseQuadrilateralMesh, miQuadMesh, miPickPrimitives,
              miSearchPrimitives),
    OwnBlocks(Primitive(OcSOFAS, parseSOFAS, miSOFAS, miPickPrimitives, miSearchPrimitives),
              replaceSOFAS, destroySOFAS),
    OwnBlocks(Primitive(OcNurbSurface, parseNurbSurface, miNurbsSurface, miPickPrimitives,
                        miSearchPrimitives),
              replaceNurbSurface, destroyNurbSurface),
    Primitive(OcCellArray, parseCellArray, miCellArray, miPickPrimitives, miSearchPrimitives),
    Primitive(OcCellArray2D, parseCellArray2D, miCellArray, miPickPrimitives, miSearchPrimitives),
    Primitive(OcExtCellArray, parseExtCellArray, miCellArray, miPickPrimitives, miSearchPrimitives),
    Primitive(OcGdp, parseGdp, miTestGDP, miTestPickGdp3d, miTestSearchGdp3d),
    Primitive(OcGdp2D, parseGdp2D, miTestGDP, miTestPickGdp2d, miTestSearchGdp2d),
    Unexecuted(OcNoop, 1),
}};

constexpr bool RowsInPlace() {
    // Compares each row's type with its index. If rows 30 and 31 were swapped, i = 30 would find
    // type 31 and the result would be false. A zeroed row at the end fails too, since its type is
    // 0 and its index is not.
    for (std::size_t i = 0; i < kRows.size(); i++)
        if (kRows[i].type != static_cast<INT16>(i)) return false;
    return true;
}
// Stops the build on a misplaced, missing or repeated row. Without it, lookup by type would
// silently run another type's handlers.
static_assert(RowsInPlace(), "each row sits in its type's slot");

// Takes a pointer to member so that one loop can extract whichever handler column is asked for.
// Slot i of the result comes from row i, so the tables keep the order checked above.
constexpr ddExecuteTable Column(ddOCHandler OcRow::*handler) {
    // Value-initialised, so a slot the loop did not write would hold a null handler and not an
    // indeterminate one.
    ddExecuteTable t{};
    for (std::size_t i = 0; i < kRows.size(); i++)
        t[i] = kRows[i].*handler;
    return t;
}

} // namespace

// constinit makes the compiler reject anything but constant initialisation, so the rows are ready
// before any dynamic initialiser in the program runs.
constinit const std::array<OcRow, OC_TABLE_SLOTS> OcRows = kRows;

// The three tables differ only where a row's handlers do. Slot 85 (Polyline) gives miPolyLines
// here, miPickPrimitives in the pick table and miSearchPrimitives in the search table, while slot
// 1 gives miAttributeOC in all three.
constinit const ddExecuteTable InitExecuteOCTable = Column(&OcRow::render);
constinit const ddExecuteTable PickExecuteOCTable = Column(&OcRow::pick);
// ExecuteStructure, slot 75, has execute_structure_OC here as in the other two tables, so a search
// enters structures through the same handler as drawing. To change a handler, edit its row; the
// tables follow at the next build.
constinit const ddExecuteTable SearchExecuteOCTable = Column(&OcRow::search);

} // namespace pexdd
