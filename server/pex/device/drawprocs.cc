// Level-1 drawing: GC synchronisation and the polyline, fill-area, marker
// and triangle-strip procedures, and their pick counterparts.
#include "pex/device/drawprocs.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/xalloc.h"
#include "core/gc/gc.h"
#include "pex/device/ddrender.h"
#include "pex/device/listgrow.h"
#include "pex/device/matrix.h"
#include "pex/device/pathcopy.h"
#include "pex/device/pipelists.h"

namespace pexdd {

namespace {

// Core drawing: coordinates from the origin; polygon shapes.
constexpr int CoordModeOrigin = 0;
// These, like CoordModeOrigin, go straight into the GC's drawing calls, so they must keep the core
// protocol's numbers.
constexpr int Complex = 0;
constexpr int Convex = 2;

// On and off lengths in turn. SyncLines copies the first two entries of kDashed and kDotted and
// all four of kDashDot, so the padding zeros never reach a GC.
constexpr CARD8 kDashed[4] = {7, 7, 0, 0};
constexpr CARD8 kDotted[4] = {1, 5, 0, 0};
constexpr CARD8 kDashDot[4] = {7, 3, 1, 3};

constexpr float kDiag = 0.7071f;
// Marker shapes in unit size, four floats to a segment: x and y of one end, then of the other.
// miRenderMarker points its lists into these arrays and scales the result, so the segment counts
// there (4 for the asterisk, 2 for the others) must match the lengths here.
float crossPts[] = {-1, 0, 1, 0, 0, -1, 0, 1};
float asteriskPts[] = {-1,     0,      1,     0,     0,     -1,     0,      1,
                       -kDiag, -kDiag, kDiag, kDiag, kDiag, -kDiag, -kDiag, kDiag};
float xPts[] = {-1, -1, 1, 1, 1, -1, -1, 1};

// Holds a coordinate in the INT16 range instead of letting it wrap to the far side: a point at
// -32760 less a radius of 10 gives -32770, which becomes -32768.
INT16 PixelCap(int v) {
    return static_cast<INT16>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// With echo mode 1 the echo colour replaces whatever colour the caller would have drawn in.
const ddColourSpecifier* Chosen(const ddContext* c, const ddColourSpecifier* colour) {
    return c->resolvedAttrs->echoMode == 1 ? &c->resolvedAttrs->echoColour : colour;
}

// Index 0 stands in where there is no top state or it has no pipeline attributes.
INT16 ApproxIndex(const ddContext* c) {
    return c->top && c->top->pcAttr ? c->top->pcAttr->colourApproxIndex : 0;
}

bool Highlighted(const ddContext* c) {
    return c->top && (c->top->filterFlags & DD_HIGHLIGHTED);
}

// The pixel into the GC; true when it changed (the change is also marked
// in the GC, but ChangeGC is left to the caller through mask).
bool LoadForeground(ddRenderer* r, ddContext* c, GC* gc, const ddColourSpecifier* colour) {
    // The conversion's status is ignored, so 0 is the pixel used if it writes none.
    CARD32 pixel = 0;
    (void)miColourtoIndex(r, ApproxIndex(c), colour, &pixel);
    if (pixel == gc->fgPixel) return false;
    gc->fgPixel = pixel;
    return true;
}

// Expects the GC's fields to be set already. The change bit makes the GC's serial number differ
// from the drawable's, which is what causes the next Validate to run ValidateGC; without it the
// drawing calls could go on with the old state. An empty mask leaves the GC untouched and still
// valid.
void Apply(GC* gc, Mask mask) {
    if (!mask) return;
    gc->serialNumber |= GC_CHANGE_SERIAL_BIT;
    gc->stateChanges |= mask;
    gc->funcs->ChangeGC(gc, mask);
}

// Returns true when the pixel really changed. Callers that load a colour other than the attribute
// one use this to mark their GC stale.
bool SetForeground(ddRenderer* r, ddContext* c, GC* gc, const ddColourSpecifier* colour) {
    if (!LoadForeground(r, c, gc, colour)) return false;
    Apply(gc, GCForeground);
    return true;
}

// Belongs after the last GC change and before the drawing call. It costs one comparison when
// nothing changed and the GC was last validated for this drawable.
void Validate(ddRenderer* r, GC* gc) {
    if (gc->serialNumber != r->drawable->serialNumber) ValidateGC(r->drawable, gc);
}

// Shared by polylines and edges, which differ in attributes, GC and stale bit. Changes are
// gathered in mask and handed over in one Apply, so a GC that already matches a solid line's
// attributes is not invalidated.
int SyncLines(ddRenderer* r, ddContext* c, GC* gc, const ddColourSpecifier* colour, float width,
              INT16 type, CARD32 staleBit) {
    Mask mask = 0;
    if (LoadForeground(r, c, gc, Chosen(c, colour))) mask |= GCForeground;
    // Widths up to 1 become 0, the core's thin line, which Segmentable and miRenderSegmentRun look
    // for. Larger ones lose their fraction: 2.7 gives 2, and 70000 is held at 65535.
    const CARD16 w = width > 1.0f ? ScaleToSize(width, 0xFFFF) : 0;
    if (w != gc->lineWidth) {
        gc->lineWidth = w;
        mask |= GCLineWidth;
    }
    const CARD8* pattern = nullptr;
    CARD16 length = 0;
    switch (type) {
    case 1:
        if (gc->lineStyle != LineSolid) {
            gc->lineStyle = LineSolid;
            mask |= GCLineStyle;
        }
        break;
    case 2:
        pattern = kDashed, length = 2;
        break;
    case 3:
        pattern = kDotted, length = 2;
        break;
    case 4:
        pattern = kDashDot, length = 4;
        break;
    // Any other line type leaves the GC's present style and dashes as they are.
    default:
        break;
    }
    if (pattern) {
        // The shared default list is never written: the GC gets its own.
        if (gc->dash == DefaultDash) {
            auto* own = static_cast<CARD8*>(Xalloc(4));
            if (!own) {
                // The foreground and width may already be written to the GC, so they are applied
                // before the failure is returned. The stale bit stays set, and the next draw tries
                // the whole synchronisation again.
                Apply(gc, mask);
                return BadAlloc;
            }
            gc->dash = own;
        }
        // Flagged without comparing patterns, so synchronising a dashed type always invalidates
        // the GC, even when the dashes are the same.
        mask |= GCDashList;
        if (gc->lineStyle != LineOnOffDash) {
            gc->lineStyle = LineOnOffDash;
            mask |= GCLineStyle;
        }
        gc->numInDashList = length;
        std::memcpy(gc->dash, pattern, length);
    }
    Apply(gc, mask);
    // Cleared only once the GC matches the attributes.
    c->flags &= ~staleBit;
    return Success;
}

bool CarriesMore(const ddPointList* l) {
    return l->pointType & (DD_COLOUR_MASK | DD_NORMAL | DD_EDGE);
}

// Repoints the caller's list to a filtered one when its vertices carry colours, normals or edge
// flags. PointsOf treats the storage as a packed Point array, so extra data between the points
// would be drawn as coordinates. On failure the caller's pointer is unchanged. Whatever is needed
// from the extra data must be read before this call.
int CoordsOnly(ddContext* c, ddPointList** list) {
    if (!CarriesMore(*list)) return Success;
    ddPointList* out = nullptr;
    const int st = miFilterPath(c, *list, &out, FilterCoords);
    if (st != Success) return st;
    *list = out;
    return Success;
}

// Valid only for device points with nothing between them; see CoordsOnly.
Point* PointsOf(const ddPointSubList& s) {
    return reinterpret_cast<Point*>(s.points);
}

// The points of a closed device contour a polygon call takes: the core
// closes the path itself, so a last point on the first goes only where
// fewer than three would be left.
int PolygonPoints(const ddPointSubList& s) {
    const Point* p = PointsOf(s);
    const CARD32 n = s.numPoints;
    // Four points with the last on the first give 3; three points with the last on the first stay
    // 3.
    const bool again = n >= 4 && p[n - 1].x == p[0].x && p[n - 1].y == p[0].y;
    return static_cast<int>(again ? n - 1 : n);
}

// Thin solid lines draw each segment of a PolySegment as a two-point
// Polylines call would, overlaps drawn again: runs of two-point lists go
// as one call where the lists are polylines, a lone one as it was.  A zero-length segment is drawn
// alone.
bool Segmentable(const GC* gc, const ddPointSubList& s) {
    if (s.numPoints != 2 || gc->lineWidth != 0 || gc->lineStyle != LineSolid) return false;
    const Point* p = PointsOf(s);
    return p[0].x != p[1].x || p[0].y != p[1].y;
}

// Draws the lists in order, merging two-point ones when segments is set. Pending segments are held
// in one of two ways: as a span still lying in the lists' own storage, or as copies in segs. The
// two are never both in use, because a span starts only while n is 0 and a span of one is moved
// into segs when copying begins. That is what keeps the drawing order.
void PolylinesEach(ddRenderer* r, GC* gc, const ddPointList* l, bool segments = false) {
    constexpr int kBatch = 256;
    Segment segs[kBatch];
    int n = 0;
    // Segments whose two points lie one after another, each after the last,
    // as a run's device points do, go as they lie.
    const Point* span = nullptr;
    int spanned = 0;
    auto flushSpan = [&] {
        if (spanned == 1)
            gc->ops->Polylines(r->drawable, gc, CoordModeOrigin, 2, const_cast<Point*>(span));
        else if (spanned)
            gc->ops->PolySegment(r->drawable, gc, spanned,
                                 reinterpret_cast<Segment*>(const_cast<Point*>(span)));
        spanned = 0;
    };
    // A batch of one is sent as a Polylines call, the same as a lone span.
    auto flush = [&] {
        flushSpan();
        if (n == 1) {
            Point two[2] = {{segs[0].x1, segs[0].y1}, {segs[0].x2, segs[0].y2}};
            gc->ops->Polylines(r->drawable, gc, CoordModeOrigin, 2, two);
        } else if (n) {
            gc->ops->PolySegment(r->drawable, gc, n, segs);
        }
        n = 0;
    };
    for (CARD32 i = 0; i < l->numLists; i++) {
        const ddPointSubList& s = l->lists[i];
        // An empty list is passed over without a flush, so it does not break up a run.
        if (!s.numPoints) continue;
        if (segments && Segmentable(gc, s)) {
            const Point* p = PointsOf(s);
            // A segment is two points, so the next one continues the span only if it starts
            // exactly 2 * spanned points after its beginning. Say A and B adjoin while C and D lie
            // elsewhere: A and B go as one PolySegment when C arrives, C starts a new span, and D
            // moves C into segs and joins it there.
            if (spanned && p == span + 2 * spanned) {
                spanned++;
                continue;
            }
            // A lone segment before one that does not follow it starts a
            // batch of copies; a longer span goes, and this one starts the
            // next.
            if (spanned == 1) {
                // n is 0 whenever a span exists, so this fills the first slot and the current
                // segment takes the second.
                segs[n++] = {span[0].x, span[0].y, span[1].x, span[1].y};
                spanned = 0;
            }
            flushSpan();
            if (!n) {
                span = p;
                spanned = 1;
                continue;
            }
            segs[n++] = {p[0].x, p[0].y, p[1].x, p[1].y};
            // Flushing as soon as the array is full leaves room for the next copy.
            if (n == kBatch) flush();
            continue;
        }
        // What is pending goes out first, so that this list is drawn over the earlier segments and
        // not under them.
        flush();
        gc->ops->Polylines(r->drawable, gc, CoordModeOrigin, static_cast<int>(s.numPoints),
                           PointsOf(s));
    }
    flush();
}

ddColourSpecifier Rgb(const float* f) {
    ddColourSpecifier s{};
    s.colourType = PEXRgbFloatColour;
    std::memcpy(s.colour.floats, f, 12);
    return s;
}

// True when the facets start with a colour that can be read as three floats. A null or empty list
// gives false, so callers may test it before touching the data and fall back on the surface
// colour.
bool RgbFacets(const ddFacetList* f) {
    if (!f || !f->numFacets || !f->facets) return false;
    const CARD32 t = f->facetType;
    return (t >= DD_FACET_RGBFLOAT && t <= DD_FACET_CIE) ||
           (t >= DD_FACET_RGBFLOAT_NORM && t <= DD_FACET_CIE_NORM);
}

float Clamp1(float v) {
    return v > 1.0f ? 1.0f : v;
}

// Vertex colours count only when they take 12 bytes, the three floats VertexColour reads. With any
// other layout the primitive is drawn in its attribute colour.
bool HasColour(const ddPointList* l) {
    return LayoutOf(l->pointType).colour == 12;
}

const float* VertexColour(const ddPointSubList& s, const VertexLayout& lay, CARD32 i) {
    return reinterpret_cast<const float*>(s.points + std::size_t{i} * lay.size + lay.colourAt);
}

} // namespace

float ClampScale(float scale, CARD16 limit) {
    // Written as a negated test so that NaN ends up at 0 together with zero and negative scales.
    if (!(scale > 0.0f)) return 0.0f;
    return scale >= static_cast<float>(limit) ? static_cast<float>(limit) : scale;
}

// The clamp comes before the cast because converting a float outside the CARD16 range is
// undefined. The fraction is dropped.
CARD16 ScaleToSize(float scale, CARD16 limit) {
    return static_cast<CARD16>(ClampScale(scale, limit));
}

int miDDC_to_GC_polyline(ddRenderer* r, ddContext* c, GC* gc) {
    const ddResolvedAttrs* a = c->resolvedAttrs;
    return SyncLines(r, c, gc, &a->lineColour, a->lineWidth, a->lineType, DD_POLYLINE_GC_STALE);
}

int miDDC_to_GC_edges(ddRenderer* r, ddContext* c, GC* gc) {
    const ddResolvedAttrs* a = c->resolvedAttrs;
    return SyncLines(r, c, gc, &a->surfaceEdgeColour, a->surfaceEdgeWidth, a->surfaceEdgeType,
                     DD_EDGE_GC_STALE);
}

// Nothing to carry over: miRenderFillArea and miRenderTriStrip load the foreground themselves
// whenever they draw an interior.
int miDDC_to_GC_fill_area(ddRenderer*, ddContext*, GC*) {
    return Success;
}

// Only the colour lives in the GC; miRenderMarker reads the marker type and scale from the
// attributes as it draws.
int miDDC_to_GC_marker(ddRenderer* r, ddContext* c, GC* gc) {
    SetForeground(r, c, gc, Chosen(c, &c->resolvedAttrs->markerColour));
    c->flags &= ~DD_MARKER_GC_STALE;
    return Success;
}

int miDDC_to_GC_text(ddRenderer* r, ddContext* c, GC* gc) {
    SetForeground(r, c, gc, Chosen(c, &c->resolvedAttrs->textColour));
    c->flags &= ~DD_TEXT_GC_STALE;
    return Success;
}

// Without a drawable there is nothing to draw and the call succeeds. Lists without float colours
// go out whole or merged through PolylinesEach; lists with them are cut into single segments,
// since the foreground may change at each vertex.
int miRenderPolyLine(ddRenderer* r, ddContext* c, ddPointList* list) {
    if (!r->drawable) return Success;
    GC* gc = c->gcs[DD_POLYLINE_GC];
    if (c->flags & DD_POLYLINE_GC_STALE) {
        const int st = miDDC_to_GC_polyline(r, c, gc);
        if (st != Success) return st;
    }
    if (!HasColour(list)) {
        Validate(r, gc);
        PolylinesEach(r, gc, list, true);
        return Success;
    }
    const VertexLayout lay = LayoutOf(list->pointType);
    for (CARD32 i = 0; i < list->numLists; i++) {
        const ddPointSubList& s = list->lists[i];
        // A segment takes the colour of its first vertex: four points give three segments in the
        // colours of points 0, 1 and 2, and the last point's colour is unused.
        for (CARD32 j = 0; j + 1 < s.numPoints; j++) {
            const ddColourSpecifier colour = Highlighted(c)
                                                 ? Rgb(c->resolvedAttrs->lineColour.colour.floats)
                                                 : Rgb(VertexColour(s, lay, j));
            // The GC now holds a vertex colour instead of the line attribute's, so the next
            // polyline has to synchronise it again.
            if (SetForeground(r, c, gc, &colour)) c->flags |= DD_POLYLINE_GC_STALE;
            Validate(r, gc);
            Point seg[2];
            // The vertices are lay.size bytes apart, so the two ends are copied into a packed pair
            // for the call.
            std::memcpy(&seg[0], s.points + std::size_t{j} * lay.size, sizeof(Point));
            std::memcpy(&seg[1], s.points + std::size_t{j + 1} * lay.size, sizeof(Point));
            gc->ops->Polylines(r->drawable, gc, CoordModeOrigin, 2, seg);
        }
    }
    return Success;
}

// points holds 2 * count device points, two to a segment. Segments that cannot be merged are drawn
// where they fall between the spans. With five thin segments of which number 2 has no length, 0
// and 1 go as one PolySegment, 2 goes alone, and 3 and 4 go as another.
int miRenderSegmentRun(ddRenderer* r, ddContext* c, Point* points, CARD32 count) {
    if (!r->drawable) return Success;
    GC* gc = c->gcs[DD_POLYLINE_GC];
    if (c->flags & DD_POLYLINE_GC_STALE) {
        const int st = miDDC_to_GC_polyline(r, c, gc);
        if (st != Success) return st;
    }
    Validate(r, gc);
    // The calls PolylinesEach makes of the same lists: spans of thin solid
    // segments as one PolySegment (a lone one as a Polylines), the rest
    // each alone.
    const bool thin = gc->lineWidth == 0 && gc->lineStyle == LineSolid;
    // First segment not yet drawn; those from here up to the current one wait for the next span
    // call.
    CARD32 start = 0;
    auto span = [&](CARD32 end) {
        if (end - start == 1)
            gc->ops->Polylines(r->drawable, gc, CoordModeOrigin, 2, points + 2 * start);
        else if (end > start)
            gc->ops->PolySegment(r->drawable, gc, static_cast<int>(end - start),
                                 reinterpret_cast<Segment*>(points + 2 * start));
    };
    // Whether segment i has no length: its two points as one word each.
    auto still = [&](CARD32 i) {
        std::uint64_t s;
        std::memcpy(&s, points + 2 * i, sizeof s);
        return static_cast<std::uint32_t>(s) == static_cast<std::uint32_t>(s >> 32);
    };
    for (CARD32 i = 0; i < count; i++) {
        // Only thin solid lines may be merged. Otherwise each segment falls through to its own
        // Polylines, and start moves along with i so that span finds nothing to draw.
        if (thin) {
            // Four at a time past segments that all have a length.
            while (i + 4 <= count && !(still(i) | still(i + 1) | still(i + 2) | still(i + 3)))
                i += 4;
            // The steps of four can end exactly at count, and testing segment i there would read
            // past the points.
            if (i >= count) break;
            if (!still(i)) continue;
        }
        span(i);
        gc->ops->Polylines(r->drawable, gc, CoordModeOrigin, 2, points + 2 * i);
        start = i + 1;
    }
    // Draws what follows the last separate segment, or nothing if that was the final one.
    span(count);
    return Success;
}

// Draws the interior first and the edges over it, with separate GCs. Vertex colours are not
// interpolated: they are averaged into one flat colour for the whole area. If a later step fails,
// the interior may already be on the drawable.
int miRenderFillArea(ddRenderer* r, ddContext* c, ddPointList* list, ddFacetList* facets,
                     CARD16 shape, CARD8 noEdges) {
    if (!r->drawable) return Success;
    const ddResolvedAttrs* a = c->resolvedAttrs;
    const INT16 style = a->interiorStyle;
    // An empty interior still shows its edges.
    const bool edges = a->surfaceEdgeFlag && !noEdges;
    // The edges need their own copy because the interior's list loses its edge flags in
    // CoordsOnly.
    ddPointList* edgeList = list;
    if (edges) {
        // Without the copy the edges cannot be drawn: nothing is.
        const int st = miCopyPath(c, list, &edgeList);
        if (st != Success) return st;
    }
    GC* gc = c->gcs[DD_FILLAREA_GC];
    if (c->flags & DD_FILLAREA_GC_STALE) miDDC_to_GC_fill_area(r, c, gc);
    // Style 1 draws the contours as lines and 2 to 4 fill them; any other style draws no interior.
    if (style >= 1 && style <= 4) {
        // Replaces the caller's facets with a single derived one. Highlighted primitives skip
        // this, as they take the surface or echo colour anyway.
        if (HasColour(list) && !Highlighted(c)) {
            ddFacetList* derived = miNextFacetList(c);
            if (miGrowFacetData(derived, 12) != Success) return BadAlloc;
            derived->facetType = DD_FACET_RGBFLOAT;
            const VertexLayout lay = LayoutOf(list->pointType);
            // Summed as doubles over all contours, to keep the rounding small on long lists.
            double sum[3] = {0, 0, 0};
            std::uint64_t n = 0;
            for (CARD32 i = 0; i < list->numLists; i++) {
                const ddPointSubList& s = list->lists[i];
                // The last point of each contour is left out, as in a closed one it repeats the
                // first and would count twice. Red values 1, 0, 0.5 and a closing 1 add up to 1.5
                // over 3 points, which gives 0.5.
                for (CARD32 j = 0; j + 1 < s.numPoints; j++, n++) {
                    const float* f = VertexColour(s, lay, j);
                    for (int k = 0; k < 3; k++)
                        sum[k] += f[k];
                }
            }
            // Stays black if no point was counted, which avoids dividing by zero.
            float avg[3] = {0, 0, 0};
            if (n)
                for (int k = 0; k < 3; k++)
                    avg[k] = Clamp1(static_cast<float>(sum[k] / static_cast<double>(n)));
            std::memcpy(derived->facets, avg, 12);
            derived->numFacets = 1;
            facets = derived;
        }
        // Must follow the averaging, since the filtered list no longer has the vertex colours.
        int st = CoordsOnly(c, &list);
        if (st != Success) return st;
        if (!RgbFacets(facets) || Highlighted(c)) {
            SetForeground(r, c, gc, Chosen(c, &a->surfaceColour));
        } else {
            // Only the first facet's colour is used, whatever number of facets there are.
            const ddColourSpecifier colour = Rgb(reinterpret_cast<const float*>(facets->facets));
            if (SetForeground(r, c, gc, Chosen(c, &colour))) c->flags |= DD_FILLAREA_GC_STALE;
        }
        Validate(r, gc);
        if (style == 1) {
            PolylinesEach(r, gc, list);
        } else {
            // Shapes 0 to 2 are passed on unchanged, so 2 is Convex; 3 and anything above become
            // Complex, the shape that makes no promise about the contour.
            const int core = shape == 3 ? Complex : shape <= 2 ? shape : Complex;
            for (CARD32 i = 0; i < list->numLists; i++)
                if (list->lists[i].numPoints)
                    gc->ops->FillPolygon(r->drawable, gc, core, CoordModeOrigin,
                                         PolygonPoints(list->lists[i]), PointsOf(list->lists[i]));
        }
    }
    if (!edges) return Success;
    // Has to come before CoordsOnly, which drops the flags that say which edges are visible.
    if (edgeList->pointType & DD_EDGE) {
        ddPointList* visible = nullptr;
        const int st = miRemoveInvisibleEdges(c, edgeList, &visible);
        if (st != Success) return st;
        edgeList = visible;
    }
    int st = CoordsOnly(c, &edgeList);
    if (st != Success) return st;
    GC* egc = c->gcs[DD_EDGE_GC];
    if (c->flags & DD_EDGE_GC_STALE) {
        st = miDDC_to_GC_edges(r, c, egc);
        if (st != Success) return st;
    }
    Validate(r, egc);
    PolylinesEach(r, egc, edgeList);
    return Success;
}

// A shortcut for filling another polygon with the GC just as it stands. It returns 1, having drawn
// nothing, when the style is not a filled one, edges are wanted, or the GC is not valid for this
// drawable. Neither colour nor attributes are loaded, so the caller must want the same ones as the
// last fill. A count of 0 succeeds without a call.
int miFillAgain(ddRenderer* r, ddContext* c, Point* points, int count, CARD16 shape) {
    if (!r->drawable) return Success;
    const ddResolvedAttrs* a = c->resolvedAttrs;
    if (a->interiorStyle < 2 || a->interiorStyle > 4 || a->surfaceEdgeFlag) return 1;
    GC* gc = c->gcs[DD_FILLAREA_GC];
    // A GC change still pending also shows here, through the change bit in its serial number.
    if (gc->serialNumber != r->drawable->serialNumber) return 1;
    const int core = shape == 3 ? Complex : shape <= 2 ? shape : Complex;
    if (count) gc->ops->FillPolygon(r->drawable, gc, core, CoordModeOrigin, count, points);
    return Success;
}

// The strip counterpart of miFillAgain, with the same conditions and the same meaning of 1. The
// points are read as packed, so the list must hold bare device coordinates. An empty list returns
// 1 even without a drawable, as in miRenderTriStrip.
int miStripAgain(ddRenderer* r, ddContext* c, const ddPointList* list) {
    if (list->numLists == 0) return 1;
    if (!r->drawable) return Success;
    const ddResolvedAttrs* a = c->resolvedAttrs;
    if (a->interiorStyle < 2 || a->interiorStyle > 4 || a->surfaceEdgeFlag) return 1;
    GC* gc = c->gcs[DD_FILLAREA_GC];
    if (gc->serialNumber != r->drawable->serialNumber) return 1;
    for (CARD32 i = 0; i < list->numLists; i++) {
        const ddPointSubList& s = list->lists[i];
        const Point* p = PointsOf(s);
        for (CARD32 k = 0; k + 2 < s.numPoints; k++) {
            Point tri[3] = {p[k], p[k + 1], p[k + 2]};
            gc->ops->FillPolygon(r->drawable, gc, Convex, CoordModeOrigin, 3, tri);
        }
    }
    return Success;
}

// Draws the strip triangle by triangle, then the flagged edges over them. A result of 1 means that
// the list was empty and is not one of the protocol's error codes used here.
int miRenderTriStrip(ddRenderer* r, ddContext* c, ddPointList* list, ddFacetList* facets) {
    if (list->numLists == 0) return 1;
    if (!r->drawable) return Success;
    const ddResolvedAttrs* a = c->resolvedAttrs;
    const INT16 style = a->interiorStyle;
    ddPointList* edgeList = nullptr;
    if (a->surfaceEdgeFlag) {
        const int st = miCopyPath(c, list, &edgeList);
        if (st != Success) return st;
    }
    GC* gc = c->gcs[DD_FILLAREA_GC];
    if (c->flags & DD_FILLAREA_GC_STALE) miDDC_to_GC_fill_area(r, c, gc);
    if (style >= 1 && style <= 4) {
        if (HasColour(list) && !Highlighted(c)) {
            // A list of n points makes n - 2 triangles, so 5 points give 3; shorter lists make
            // none and must not be subtracted from, as the count is unsigned. The total sizes the
            // facet storage and has to agree with the loop that fills it.
            std::uint64_t triangles = 0;
            for (CARD32 i = 0; i < list->numLists; i++)
                if (list->lists[i].numPoints >= 3) triangles += list->lists[i].numPoints - 2;
            ddFacetList* derived = miNextFacetList(c);
            // Room for at least one colour is requested, so the size is never 0.
            if (miGrowFacetData(derived, 12 * (triangles ? triangles : 1)) != Success)
                return BadAlloc;
            derived->facetType = DD_FACET_RGBFLOAT;
            const VertexLayout lay = LayoutOf(list->pointType);
            auto* out = reinterpret_cast<float*>(derived->facets);
            for (CARD32 i = 0; i < list->numLists; i++) {
                const ddPointSubList& s = list->lists[i];
                // One colour per triangle, the mean of its three vertices: reds 1, 0.5 and 0 give
                // 0.5. out runs on across the lists, in the same order as f in the drawing loop.
                for (CARD32 k = 0; k + 2 < s.numPoints; k++, out += 3)
                    for (int m = 0; m < 3; m++)
                        out[m] =
                            Clamp1((VertexColour(s, lay, k)[m] + VertexColour(s, lay, k + 1)[m] +
                                    VertexColour(s, lay, k + 2)[m]) /
                                   3.0f);
            }
            derived->numFacets = static_cast<CARD32>(triangles);
            facets = derived;
        }
        int st = CoordsOnly(c, &list);
        if (st != Success) return st;
        // Decided after the vertex colours have been turned into facets, so derived facets are
        // drawn the same way as given ones.
        const bool perFacet = RgbFacets(facets) && !Highlighted(c);
        if (!perFacet) {
            if (SetForeground(r, c, gc, Chosen(c, &a->surfaceColour)))
                c->flags |= DD_FILLAREA_GC_STALE;
            Validate(r, gc);
        }
        const std::size_t step = FacetSize(perFacet ? facets->facetType : 0);
        // Counts triangles across all the lists, because the facets form one sequence for the
        // whole strip set.
        CARD32 f = 0;
        for (CARD32 i = 0; i < list->numLists; i++) {
            const ddPointSubList& s = list->lists[i];
            const Point* p = PointsOf(s);
            for (CARD32 k = 0; k + 2 < s.numPoints; k++, f++) {
                if (perFacet) {
                    // When there are fewer facets than triangles, the triangles left over are not
                    // drawn. f no longer advances, so the later lists stop here as well.
                    if (f >= facets->numFacets) break;
                    const ddColourSpecifier colour =
                        Rgb(reinterpret_cast<const float*>(facets->facets + step * f));
                    if (SetForeground(r, c, gc, Chosen(c, &colour)))
                        c->flags |= DD_FILLAREA_GC_STALE;
                    // Validated for each triangle, since the foreground may have just changed.
                    Validate(r, gc);
                }
                // The polygon call closes the triangle itself; the outline
                // goes back to its first point.
                Point tri[4] = {p[k], p[k + 1], p[k + 2], p[k]};
                // The outline needs all four points to come back to its start; the fill takes the
                // first three.
                if (style == 1)
                    gc->ops->Polylines(r->drawable, gc, CoordModeOrigin, 4, tri);
                else
                    gc->ops->FillPolygon(r->drawable, gc, Convex, CoordModeOrigin, 3, tri);
            }
        }
    }
    if (!edgeList) return Success;
    GC* egc = c->gcs[DD_EDGE_GC];
    if (c->flags & DD_EDGE_GC_STALE) {
        const int st = miDDC_to_GC_edges(r, c, egc);
        if (st != Success) return st;
    }
    Validate(r, egc);
    // Edges are drawn from per-vertex flags alone, so a strip without them shows none.
    if (!(edgeList->pointType & DD_EDGE)) return Success;
    const VertexLayout lay = LayoutOf(edgeList->pointType);
    for (CARD32 i = 0; i < edgeList->numLists; i++) {
        const ddPointSubList& s = edgeList->lists[i];
        auto at = [&](CARD32 v) {
            Point p;
            std::memcpy(&p, s.points + std::size_t{v} * lay.size, sizeof p);
            return p;
        };
        for (CARD32 v = 0; v < s.numPoints; v++) {
            CARD32 flag;
            std::memcpy(&flag, s.points + std::size_t{v} * lay.size + lay.edgeAt, 4);
            // Bit 1 of a vertex's flag is the edge to the next vertex.
            if (v + 1 < s.numPoints && (flag & 1)) {
                Point seg[2] = {at(v), at(v + 1)};
                egc->ops->Polylines(r->drawable, egc, CoordModeOrigin, 2, seg);
            }
            // Bit 2 is the edge back to the vertex two before, the third side of the triangle that
            // ends here. With four points and all flags set, the edges are 0-1, 1-2, 2-0, 2-3 and
            // 3-1: two triangles sharing 1-2.
            if (v >= 2 && (flag & 2)) {
                Point seg[2] = {at(v), at(v - 2)};
                egc->ops->Polylines(r->drawable, egc, CoordModeOrigin, 2, seg);
            }
        }
    }
    return Success;
}

// Type 1 draws single points and ignores the scale, type 4 draws circles as arcs, and types 2, 3
// and 5 draw a unit shape transformed to every point. Other types draw nothing and succeed.
int miRenderMarker(ddRenderer* r, ddContext* c, ddPointList* list) {
    if (!r->drawable) return Success;
    int st = CoordsOnly(c, &list);
    if (st != Success) return st;
    GC* gc = c->gcs[DD_MARKER_GC];
    if (c->flags & DD_MARKER_GC_STALE) miDDC_to_GC_marker(r, c, gc);
    const ddResolvedAttrs* a = c->resolvedAttrs;
    const float scale = ClampScale(a->markerScale, kMaxMarkerScale);
    const CARD16 whole = static_cast<CARD16>(scale);
    switch (a->markerType) {
    case 1:
        Validate(r, gc);
        for (CARD32 i = 0; i < list->numLists; i++)
            if (list->lists[i].numPoints)
                gc->ops->PolyPoint(r->drawable, gc, CoordModeOrigin,
                                   static_cast<int>(list->lists[i].numPoints),
                                   PointsOf(list->lists[i]));
        return Success;
    case 4: {
        Arc* arcs = nullptr;
        // The array is reused from list to list and grows only for a longer one.
        CARD32 room = 0;
        for (CARD32 i = 0; i < list->numLists; i++) {
            const ddPointSubList& s = list->lists[i];
            if (!s.numPoints) continue;
            if (s.numPoints > room) {
                auto* grown = static_cast<Arc*>(
                    Xrealloc(arcs, static_cast<unsigned long>(s.numPoints) * sizeof(Arc)));
                if (!grown) {
                    // A failed reallocation leaves the old block in place, so it still has to be
                    // freed.
                    Xfree(arcs);
                    return BadAlloc;
                }
                arcs = grown;
                room = s.numPoints;
            }
            const Point* p = PointsOf(s);
            for (CARD32 j = 0; j < s.numPoints; j++) {
                // The box starts the whole part of the scale before the point. With scale 3.5 and
                // a point at 100, x is 97 and the width is 7.
                arcs[j].x = PixelCap(p[j].x - whole);
                arcs[j].y = PixelCap(p[j].y - whole);
                arcs[j].width = arcs[j].height = static_cast<CARD16>(2.0f * scale);
                arcs[j].angle1 = 0;
                // A full circle: 360 degrees in the 64ths of a degree that core arcs use.
                arcs[j].angle2 = 23040;
            }
            Validate(r, gc);
            gc->ops->PolyArc(r->drawable, gc, static_cast<int>(s.numPoints), arcs);
        }
        Xfree(arcs);
        return Success;
    }
    case 2:
    case 3:
    case 5:
        break;
    default:
        return Success;
    }
    // Lists borrowed from the static shape arrays, one for each segment; four is enough for the
    // asterisk.
    ddPointSubList shapeLists[4];
    float* pts = a->markerType == 2 ? crossPts : a->markerType == 3 ? asteriskPts : xPts;
    const CARD32 segments = a->markerType == 3 ? 4 : 2;
    for (CARD32 i = 0; i < segments; i++)
        shapeLists[i] = {2, 0, reinterpret_cast<CARD8*>(pts + 4 * i)};
    ddPointList shape{DD_2D_POINT, 0, segments, segments, shapeLists};
    float m[4][4];
    miMatCopy(ident4x4, m);
    // The scale sits on the diagonal and the marker's position goes into the last column. Scale 5
    // at (100, 50) turns the cross into (95, 50) to (105, 50) and (100, 45) to (100, 55).
    m[0][0] = m[1][1] = scale;

    // The input is the device list every device transformation writes:
    // detach its storage so the shape's transformations take new storage.
    ddPointList& dev = c->deviceList;
    ddPointSubList* held = dev.lists;
    const CARD32 heldCap = dev.maxLists;
    // The copy keeps the input's lists and count readable after the device list is emptied.
    ddPointList in = *list;
    if (list == &dev) {
        dev.lists = nullptr;
        dev.maxLists = 0;
        dev.numLists = 0;
    }
    st = Success;
    for (CARD32 i = 0; i < in.numLists && st == Success; i++) {
        const ddPointSubList& s = in.lists[i];
        const Point* p = PointsOf(s);
        for (CARD32 j = 0; j < s.numPoints; j++) {
            m[0][3] = p[j].x;
            m[1][3] = p[j].y;
            ddPointList* out = nullptr;
            st = miTransform(c, &shape, &out, m, nullptr, DD_2D_POINT | DD_INT_POINT);
            if (st != Success) break;
            Validate(r, gc);
            PolylinesEach(r, gc, out);
        }
    }
    // Runs after a failure too, as the detached storage now has no other owner here. It goes
    // through the full capacity, since sublists beyond those in use may also own points.
    // Afterwards the device list no longer holds the marker positions, so a caller that passed it
    // must not read them from it.
    if (list == &dev) {
        for (CARD32 i = 0; i < heldCap; i++)
            if (held[i].maxData) Xfree(held[i].points);
        if (heldCap) Xfree(held);
    }
    return st;
}

// Tests the area against the origin: 0 is a hit and -1 a miss. A vertex exactly on the origin is a
// hit at once; otherwise the parity of axis-parallel edges on the positive side decides.
int CheckFAreaPick1(const ddPointList* list) {
    const VertexLayout lay = LayoutOf(list->pointType);
    const bool ints = list->pointType & DD_INT_POINT;
    // Reads a vertex as doubles from either device integers or floats, so the tests below need not
    // care which the list has.
    auto xy = [&](const ddPointSubList& s, CARD32 v, double* x, double* y) {
        const CARD8* at = s.points + std::size_t{v} * lay.size;
        if (ints) {
            INT16 q[2];
            std::memcpy(q, at, sizeof q);
            *x = q[0], *y = q[1];
        } else {
            float q[2];
            std::memcpy(q, at, sizeof q);
            *x = q[0], *y = q[1];
        }
    };
    for (CARD32 i = 0; i < list->numLists; i++)
        for (CARD32 v = 0; v < list->lists[i].numPoints; v++) {
            double x, y;
            xy(list->lists[i], v, &x, &y);
            if (x == 0 && y == 0) return 0;
        }
    // Declared outside the loop, so the counts run on from one contour to the next.
    CARD32 vertical = 0, horizontal = 0;
    for (CARD32 i = 0; i < list->numLists; i++) {
        const ddPointSubList& s = list->lists[i];
        // Edges join consecutive points only, so the closing edge counts when the contour repeats
        // its first point.
        for (CARD32 v = 0; v + 1 < s.numPoints; v++) {
            double x0, y0, x1, y1;
            xy(s, v, &x0, &y0);
            xy(s, v + 1, &x1, &y1);
            if (std::fabs(x1 - x0) < 1e-30 && x0 > 0) vertical++;
            if (std::fabs(y1 - y0) < 1e-30 && y0 > 0) horizontal++;
        }
        // A closed square from (-1, -1) to (1, 1) has one vertical edge with x above 0, which is
        // odd: a hit. One from (1, 1) to (3, 3) has two vertical and two horizontal ones: a miss.
        // The horizontal count matters only when no vertical edge was counted.
        if (vertical % 2 == 1) return 0;
        if (vertical == 0 && horizontal % 2 == 1) return 0;
    }
    return -1;
}

// The Proc functions give the drawing procedures one common signature. p is cast unchecked, so it
// must point to the type that the particular function expects: a point list here and for markers,
// a primitive record for fill areas and strips.
int miRenderPolyLineProc(ddRenderer* r, ddContext* c, void* p) {
    return miRenderPolyLine(r, c, static_cast<ddPointList*>(p));
}
int miRenderFillAreaProc(ddRenderer* r, ddContext* c, void* p) {
    auto* f = static_cast<ddFillAreaPrim*>(p);
    return miRenderFillArea(r, c, f->vertices, f->facets, f->shape, f->noEdges);
}
int miRenderMarkerProc(ddRenderer* r, ddContext* c, void* p) {
    return miRenderMarker(r, c, static_cast<ddPointList*>(p));
}
int miRenderTriStripProc(ddRenderer* r, ddContext* c, void* p) {
    auto* t = static_cast<ddTriStripPrim*>(p);
    return miRenderTriStrip(r, c, t->vertices, t->facets);
}

namespace {
// Any list at all counts as a pick, whatever points it has. pickStatus is only ever set here,
// never cleared, so a miss leaves an earlier hit standing.
int PickAny(ddContext* c, const ddPointList* l) {
    if (l && l->numLists) c->pickStatus = 1;
    return Success;
}
} // namespace

int miPick1PolyLine(ddRenderer*, ddContext* c, void* p) {
    return PickAny(c, static_cast<ddPointList*>(p));
}
int miPick1Text(ddRenderer*, ddContext* c, void* p) {
    return PickAny(c, static_cast<ddPointList*>(p));
}
int miPick1Marker(ddRenderer*, ddContext* c, void* p) {
    return PickAny(c, static_cast<ddPointList*>(p));
}
int miPick1TriStrip(ddRenderer*, ddContext* c, void* p) {
    return PickAny(c, static_cast<ddTriStripPrim*>(p)->vertices);
}
// Needs the origin test instead of PickAny's list count. Unlike there, the vertices must not be
// null, because CheckFAreaPick1 reads them straight away.
int miPick1FillArea(ddRenderer*, ddContext* c, void* p) {
    if (CheckFAreaPick1(static_cast<ddFillAreaPrim*>(p)->vertices) == 0) c->pickStatus = 1;
    return Success;
}

} // namespace pexdd
