// The trimming layer of NURBS surfaces, all in the surface's (u, v)
// parameter space: trim loops become closed chains of segments monotonic
// in u and v; isoparametric lines learn which stretches the loops keep;
// grid cells are cut into fill-area contours; chains of segments (trim
// curves, the untrimmed boundary, isocurves) are traced across the cells
// of one grid into polylines of surface points.  The surface handler
// (nurbsurf.h) owns every record here and frees it through
// phg_nt_free_trim_data.
#pragma once

#include <cstdint>

#include "base/protocol.h"
#include "pex/device/ocforms.h"

namespace pexdd {

// One evaluated point of a surface grid.
struct nurb_grid_point {
    CARD32 count; // 0
    double u, v;
    float x, y, z, w; // homogeneous; w = 1 for a non-rational surface
    float normal[3];  // filled when the surface asks for normals
};

// The points of one pair of non-empty knot spans, row by row: (i, j) at
// j x nu + i, u varying fastest.
struct nurb_grid {
    nurb_grid_point* points; // owned
    CARD32 nu, nv;           // at least 2 each
    double uFirst, uLast, vFirst, vLast;
};

struct trim_endpoint {
    double u, v;
};

// A piece of a chain, monotonic in u and in v; first and last index the
// endpoint array (0 is never a point).
struct trim_segment {
    INT32 first, last;
    INT32 start, end;
    INT32 current;   // cursor of a drawing walk; -1 before its first point
    INT32 direction; // bit 1: u does not decrease; bit 0: v does not decrease
    INT32 visibility;
    double umin, umax, vmin, vmax;
    trim_segment* next;
};

struct trim_loop {
    double umin, umax, vmin, vmax;
    trim_segment* segments; // chained, owned
};

// An entry of the cell point list of rectangle trimming.
struct trim_cell_point {
    CARD32 marks; // 1 or 2: crossing (traversal direction); 4: visited
    double u, v;
    float x, y, z, w;
    float normal[3];
    INT32 next, prev; // along the cell boundary ring or a trim path
    INT32 link;       // a crossing's neighbour on the trim path; 0: none
};

struct trim_range {
    double low, high;
};
struct trim_range_list {
    CARD32 capacity, count;
    trim_range* ranges; // owned by whoever made the list
};

// What installation builds, kept in the surface's working record.
struct nurb_trim_data {
    trim_endpoint* endpoints; // index 0 unused
    std::uint64_t numEndpoints, maxEndpoints;
    // Interior samples a span of a sampled curve gets at most, so that all
    // of them fit the allowance installation was given.
    double maxSampleSteps;
    std::uint64_t numSegments;
    CARD32 numLoops;
    trim_loop* loops;
    trim_cell_point* cellPoints;
    std::uint64_t numCellPoints, maxCellPoints;
};

// The receiver of rectangle trimming's contours: operation 2 starts a new
// fill-area set, 1 a further contour of it, 0 adds a point to the last
// contour.  0, or 11 when its storage cannot grow (trimming then stops
// with 11).
using trim_contour_proc = int (*)(void* data, int operation, const trim_cell_point* point);

// Most endpoints of one surface's loops (sampled curves take at most the
// curves' bound of subdivisions a span).
constexpr std::uint64_t TrimMaxEndpoints = std::uint64_t{1} << 22;

// 0 or 11 (all trim data freed).  A surface without loops installs none;
// a loop with a point that is not finite encloses nothing and is not
// counted, so loops of such points leave the surface untrimmed.  Sampled
// curves share allowance interior samples, every span alike (their span
// ends and other curves' points always stay).
int phg_nt_install_trim_loops(const ddNurbSurfaceOC* surface, nurb_trim_data* trim,
                              std::uint64_t allowance = TrimMaxEndpoints);
// What one walk over every loop (a line's crossings, a cell, a trace of
// the chains across a grid) may visit: loops, segments and endpoints.
std::uint64_t phg_nt_walk_cost(const nurb_trim_data* trim);
// Walk visits that cost as much as one drawn point: the shared allowances
// count trimming walks at this rate.
constexpr std::uint64_t kTrimVisitsPerPoint = 64;
// Frees every segment, the endpoints, the loops and the cell points and
// leaves the record empty.
void phg_nt_free_trim_data(nurb_trim_data* trim);
// direction 1: u = value, 2: v = value.  count -1: all of [low, high] is
// kept; 0: none; else the number of ranges written.  0 or 11.
int phg_nt_compute_trim_range(nurb_trim_data* trim, int direction, double value, double low,
                              double high, trim_range_list* ranges, int* count);
// One grid cell, corners in the order (umin, vmin), (umin, vmax),
// (umax, vmax), (umax, vmin); normals tells whether the corners carry
// them.  0 or 11.
int phg_nt_trim_rect(nurb_trim_data* trim, bool normals, const nurb_grid_point* const corners[4],
                     trim_contour_proc proc, void* data);
// Traces the chain from first across the grid into list, whose point type
// (3D or homogeneous coordinates) the caller has set; each polyline a new
// sublist.  visibilitySwitch 1 draws visible segments only, 0 all.  0 or
// 11.
int phg_nt_draw_segs(const nurb_grid* grid, trim_segment* first, const trim_endpoint* endpoints,
                     int visibilitySwitch, ddPointList* list);
// Edges and hollow outlines are drawn as fill-area contours, which close:
// every open trace of the list is made to run back over itself to its
// first point, so that closing it draws nothing new.  0 or 11.
int phg_nt_retrace_traces(ddPointList* list);

} // namespace pexdd
