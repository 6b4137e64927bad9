// The state a renderer's output pipeline runs on: a stack of attribute
// levels, the attributes drawing uses with bundles and colours resolved,
// lazily derived values, scratch lists reused from primitive to primitive
// and the GCs drawing goes through.
#pragma once

#include <cstdint>

#include "base/protocol.h"
#include "pex/device/colour.h"
#include "pex/device/ddtypes.h"
#include "pex/device/ocforms.h"
#include "pex/device/pcattr.h"
#include "pex/device/pulist.h"

struct GC;
struct Drawable;
struct Rectangle;

namespace pexdd {

struct ddRenderer;
struct ddContext;

// 256 names, bit n % 32 of word n / 32.
struct ddNameMask {
    CARD32 bits[8];
};
bool MaskEmpty(const ddNameMask& m);
// Whether the two masks share a name.
bool MasksMeet(const ddNameMask& a, const ddNameMask& b);

struct ddResolvedAttrs {
    INT16 markerType;
    float markerScale;
    ddColourSpecifier markerColour;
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
    INT16 lineType;
    float lineWidth;
    ddColourSpecifier lineColour;
    ddCurveApprox curveApproximation;
    INT16 polylineInterp;
    INT16 interiorStyle;
    ddColourSpecifier surfaceColour;
    ddReflectionAttr reflectionAttributes;
    INT16 reflectionModel;
    INT16 surfaceInterp;
    INT16 bfInteriorStyle;
    ddColourSpecifier bfSurfaceColour;
    ddReflectionAttr bfReflectionAttributes;
    INT16 bfReflectionModel;
    INT16 bfSurfaceInterp;
    ddSurfaceApprox surfaceApproximation;
    INT16 surfaceEdgeFlag;
    INT16 surfaceEdgeType;
    float surfaceEdgeWidth;
    ddColourSpecifier surfaceEdgeColour;
    INT16 echoMode;
    ddColourSpecifier echoColour; // as the renderer holds it, unconverted
};

// One attribute level: one per structure level being executed.
struct DynamicDDContext {
    ddPCAttr* pcAttr; // owned, with its own two lists
    ddNameMask currentNameSet;
    DynamicDDContext* next; // the level below; none for the first
    float mcToWc[4][4];     // global x local
    float wcToNpc[4][4];
    float mcToNpc[4][4];
    float wcToCc[4][4];
    float ccToDc[4][4];
    float mcToCc[4][4];
    float mcToDc[4][4];
    float npcToCc[4][4];
    INT16 viewClipFlags;
    INT16 filterFlags;
    INT16 drawFlag;
};

// Filter flags of a level.
enum : INT16 {
    DD_HIGHLIGHTED = 0x1,
    DD_INVISIBLE = 0x2,
    DD_DETECTABLE = 0x4,
};

// Validity flags of a context: a set bit means stale.
enum : CARD32 {
    DD_POLYLINE_GC_STALE = 0x1,
    DD_FILLAREA_GC_STALE = 0x2,
    DD_EDGE_GC_STALE = 0x4,
    DD_MARKER_GC_STALE = 0x8,
    DD_TEXT_GC_STALE = 0x10,
    DD_GC_STALE = 0x1f,
    DD_DEPTHCUE_STALE = 0x40,
    DD_MCVOLUME_STALE = 0x80,
    DD_MCTOWC_NORMAL_STALE = 0x100,
    DD_WCTOCC_NORMAL_STALE = 0x200,
    DD_MCTOCC_NORMAL_STALE = 0x400,
    DD_CCTODC_NORMAL_STALE = 0x800,
    DD_WCEYE_STALE = 0x1000,
    DD_DERIVED_STALE = 0x1fc0,
};

// The scratch GCs, in order.
enum DDGCIndex : int {
    DD_POLYLINE_GC = 0,
    DD_FILLAREA_GC = 1,
    DD_EDGE_GC = 2,
    DD_MARKER_GC = 3,
    DD_TEXT_GC = 4,
    DD_NUM_GCS = 5,
};

// The primitive procedures: polyline, fill area, text, marker, triangle
// strip.  Each takes the renderer, the context and the primitive's lists.
using ddPrimitiveProc = int (*)(ddRenderer* renderer, ddContext* context, void* primitive);
struct ddPrimitiveTable {
    ddPrimitiveProc polyline, fillArea, text, marker, triStrip;
};
// The drawing and the pick procedures, installed by the renderer code.
extern ddPrimitiveTable RenderPrimitiveTable;
extern ddPrimitiveTable PickPrimitiveTable;

constexpr int DD_SCRATCH_RING = 4;

// What one group of resolved attributes, or the current level's view and
// composite matrices, was last worked out from and came to, byte for byte.
// Validation keeps finding the same inputs (every structure's end revalidates
// the level below it): when the state already holds what they give, the work
// is skipped.
constexpr int DD_MEMO_BYTES = 192;
struct ddMemoTables {
    std::uint64_t epoch; // the tables' changes, LUTEpoch()
    const void* tables[3];
    CARD32 asfValues;
    INT16 colourModel;
    INT16 highlighted;
};
struct ddMemo {
    CARD8 valid;
    ddMemoTables tables;
    CARD8 in[DD_MEMO_BYTES];  // the group's run of attributes
    CARD8 out[DD_MEMO_BYTES]; // the group's run of resolved attributes
};
struct ddViewMemo {
    CARD8 valid;
    std::uint64_t epoch;
    const void* views;
    INT16 viewIndex;
    float npcToDc[4][4];
    float transforms[2][4][4]; // local, then global
    float out[8][4][4];
    INT16 viewClipFlags;
};
// The groups, in the order validation takes them.
enum : int { DD_MEMO_MARKER, DD_MEMO_TEXT, DD_MEMO_LINE, DD_MEMO_INTERIOR, DD_MEMO_EDGE, DD_MEMOS };
// The colour approximation entry pixels were last worked out through.
struct ddApproxMemo {
    CARD8 valid;
    std::uint64_t epoch;
    const void* table;
    CARD16 index;
    ColourApproxParams params;
    // The colour last approximated through params, and its pixel.
    CARD8 pixelValid;
    ddColourSpecifier colour;
    CARD32 pixel;
};
struct ddContextMemos {
    ddMemo groups[DD_MEMOS];
    ddViewMemo view;
    ddApproxMemo approx;
};

struct ddPickAperture {
    CARD32 echo;
    float values[6]; // DC hit box (two words in values[0..1]) or NPC volume
};

struct ddContext {
    ddResolvedAttrs* resolvedAttrs;
    CARD32 pointListCounter;
    ddPointList pointLists[DD_SCRATCH_RING];
    ddPointList deviceList;
    CARD32 facetListCounter;
    ddFacetList facetLists[DD_SCRATCH_RING];
    float npcToDc[4][4];
    CARD32 flags;
    GC* gcs[DD_NUM_GCS];
    float mcToWcNormal[4][4];
    float wcToCcNormal[4][4];
    float mcToCcNormal[4][4];
    float ccToDcNormal[4][4];
    float dcToNpc[4][4];
    float npcToWc[4][4];
    puList* mcClipVolume; // PU_HALF_SPACES
    float wcEye[4];
    ddColourSpecifier highlightColour;
    CARD8 depthCueMode;
    float depthCueFront, depthCueBack;
    float depthCueFrontScale, depthCueBackScale;
    ddColourSpecifier depthCueColour;
    ddPrimitiveTable primitives;
    INT16 pickDeviceType;
    INT16 pickStatus;
    ddNameMask pickInclusion, pickExclusion;
    ddPickAperture pickAperture;
    INT16 searchStatus;
    float searchPosition[3];
    float searchDistance;
    CARD8 searchModelClip;
    ddNameMask searchNormalInclusion, searchNormalExclusion;
    ddNameMask searchInvertedInclusion, searchInvertedExclusion;
    DynamicDDContext* top;
    CARD32 depth;            // levels on the stack, the first counting 1
    DynamicDDContext* spare; // popped levels kept for the next pushes
    CARD32 spareCount;
    ddContextMemos* memos; // none: every validation works everything out
    // Consecutive polylines gathered to go down the pipeline as one list:
    // the run's sublists lie packed in runStore (their own maxData 0) and
    // runDevice's in one device list.
    ddPointList run;
    ddPointSubList runStore;
    CARD32 runPoints;
    CARD32 runOthers; // the run's lists of other than two vertices
    ddPointList runDevice;
    // A run of segment commands only, one after another in the request
    // that is executing them: read where they lie, from the first (none:
    // the run is in runStore).  The run's counts hold; its sublists and
    // store are filled only when something else joins it.
    const CARD8* runSpan;
};

// The scratch rings.  Each use takes the next header; a header keeps its
// storage from one use to the next and storage only grows.  Sizes are
// reckoned in 64 bits; a growth that cannot be had is BadAlloc and leaves
// the header (and what it held) as it was.
ddPointList* miNextPointList(ddContext* context);
ddFacetList* miNextFacetList(ddContext* context);
// At least count sublists (new ones empty: no points, no storage); the
// list's numLists is not changed.
int miGrowPointSublists(ddPointList* list, std::uint64_t count);
// At least bytes of vertex storage in the sublist (kept when it grows).
int miGrowSublistData(ddPointSubList* sublist, std::uint64_t bytes);
// Room for count vertices of the point type, and one more.
int miGrowSublistPoints(ddPointSubList* sublist, CARD16 pointType, std::uint64_t count);
// At least bytes of facet storage.
int miGrowFacetData(ddFacetList* list, std::uint64_t bytes);
// Room for count facets of the facet type.
int miGrowFacets(ddFacetList* list, CARD32 facetType, std::uint64_t count);

// Context life: 0, or 11 (BadAlloc).
int CreateDDContext(ddRenderer* renderer);
int DeleteDDContext(ddContext* context);
// Pushing stops at the structure nesting bound (BadAlloc beyond it).
int PushddContext(ddRenderer* renderer);
// Never pops the first level.
int PopddContext(ddRenderer* renderer);
// tables, name sets (unused), renderer attributes: the renderer's change
// bits (a table bit and the same bit << 16 count alike).
int ValidateDDContextAttrs(ddRenderer* renderer, ddContext* context, CARD32 tablesChanged,
                           CARD32 nameSetsChanged, CARD32 attributesChanged);

// The renderer's clip list as X rectangles on a drawable of the height
// (device rectangles count y from the bottom); none for an empty list.
// BadAlloc.
int miClipListRects(const puList* clipList, int drawableHeight, ::Rectangle** rects, int* count);
// Gives every GC of the context the renderer's clip list (none: no clip)
// and validates them against the renderer's drawable.
int miSetContextClip(ddRenderer* renderer, ddContext* context);

// Makes the GCs again for the renderer's drawable when they were made for
// another screen or depth (or not made): the new ones are marked stale and
// take the renderer's clip.  BadAlloc leaves old ones, or none.
int miMatchContextGCs(ddRenderer* renderer, ddContext* context);

// "in A x B, B applies first": product = a x b.
void miComposeMatrices(float product[4][4], const float a[4][4], const float b[4][4]);

// Hooks validation and the begin of rendering call; the colour steps and
// view builders have bodies of their own (pipelists.cc, viewxform.cc).
// Converts a colour into the rendering colour model: 0, or 1 when it
// cannot (result untouched).
int miConvertColor(ddRenderer* renderer, const ddColourSpecifier* colour, INT16 colourModel,
                   ddColourSpecifier* result);
// The pixel of a colour through the colour-approximation entry.
int miColourtoIndex(ddRenderer* renderer, INT16 colourApproxIndex, const ddColourSpecifier* colour,
                    CARD32* pixel);
// NPC to DC for the drawable (may be none) into matrix; with a context,
// also the GC clip.
int miBldViewport_xform(ddRenderer* renderer, Drawable* drawable, float matrix[4][4],
                        ddContext* context);
// The view and composite matrices of the current level.
int miBldCC_xform(ddRenderer* renderer, ddContext* context);

} // namespace pexdd
