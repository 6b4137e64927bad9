// The last stage of the output pipeline: device-coordinate vertex lists
// drawn through the context's five GCs, or, while picking, only a note of
// whether anything survived the clip to the aperture.
#pragma once

#include "pex/device/ddcontext.h"
#include "pex/device/ocforms.h"

namespace pexdd {

// What the fill-area and triangle-strip slots receive.
struct ddFillAreaPrim {
    ddPointList* vertices;
    ddFacetList* facets; // may be none
    CARD16 shape;        // 0 complex, 1 nonconvex, 2 convex, 3 unknown
    CARD8 noEdges;
};
struct ddTriStripPrim {
    ddPointList* vertices;
    ddFacetList* facets; // may be none
};

int miRenderPolyLine(ddRenderer* renderer, ddContext* context, ddPointList* list);
// What miRenderPolyLine draws for count two-point device lists lying one
// after another at points.
int miRenderSegmentRun(ddRenderer* renderer, ddContext* context, Point* points, CARD32 count);
int miRenderFillArea(ddRenderer* renderer, ddContext* context, ddPointList* list,
                     ddFacetList* facets, CARD16 shape, CARD8 noEdges);
// What miRenderFillArea draws for one contour without colours or facets
// right after it drew one such for the same attributes: the fill-area GC
// holds their colour and is valid for the drawable.  count points, those
// its polygon call would take.  1 with nothing drawn for an interior or GC
// it does not serve that way.
int miFillAgain(ddRenderer* renderer, ddContext* context, Point* points, int count, CARD16 shape);
// The same for miRenderTriStrip.
int miStripAgain(ddRenderer* renderer, ddContext* context, const ddPointList* list);
int miRenderMarker(ddRenderer* renderer, ddContext* context, ddPointList* list);
int miRenderTriStrip(ddRenderer* renderer, ddContext* context, ddPointList* list,
                     ddFacetList* facets);

// GC synchronisation: each clears its stale bit.  0, or BadAlloc when dash
// storage cannot be had.
int miDDC_to_GC_polyline(ddRenderer* renderer, ddContext* context, GC* gc);
int miDDC_to_GC_edges(ddRenderer* renderer, ddContext* context, GC* gc);
int miDDC_to_GC_fill_area(ddRenderer* renderer, ddContext* context, GC* gc);
int miDDC_to_GC_marker(ddRenderer* renderer, ddContext* context, GC* gc);
int miDDC_to_GC_text(ddRenderer* renderer, ddContext* context, GC* gc);

// 0 for a hit, -1 otherwise; the pick point is the origin.
int CheckFAreaPick1(const ddPointList* list);

// A width or marker scale as a GC size: NaN and negatives are 0, values
// above limit are limit, others truncated toward zero.
CARD16 ScaleToSize(float scale, CARD16 limit);
// The same without the truncation.
float ClampScale(float scale, CARD16 limit);
// The largest marker scale drawn: twice it still fits a GC arc size.
constexpr CARD16 kMaxMarkerScale = 16383;

// The table procedures over the typed ones above.
int miRenderPolyLineProc(ddRenderer* renderer, ddContext* context, void* primitive);
int miRenderFillAreaProc(ddRenderer* renderer, ddContext* context, void* primitive);
int miRenderMarkerProc(ddRenderer* renderer, ddContext* context, void* primitive);
int miRenderTriStripProc(ddRenderer* renderer, ddContext* context, void* primitive);
int miPick1PolyLine(ddRenderer* renderer, ddContext* context, void* primitive);
int miPick1FillArea(ddRenderer* renderer, ddContext* context, void* primitive);
int miPick1Text(ddRenderer* renderer, ddContext* context, void* primitive);
int miPick1Marker(ddRenderer* renderer, ddContext* context, void* primitive);
int miPick1TriStrip(ddRenderer* renderer, ddContext* context, void* primitive);

// Model clipping: brings the context's model-coordinate half-spaces up to
// date (flag DD_MCVOLUME_STALE).  0.
int ComputeMCVolume(ddRenderer* renderer, ddContext* context);
// mode 0: the points inside the model-clip half-spaces; other modes: inside
// the clipping cube (homogeneous points only).  0, 1 (not homogeneous, out
// none) or BadAlloc.  A coordinate that is NaN is outside.
int miClipPointList(ddContext* context, ddPointList* in, ddPointList** out, CARD16 mode);

// Marker and Marker2D.
int miPolyMarker(ddRenderer* renderer, ddElement* element);

} // namespace pexdd
