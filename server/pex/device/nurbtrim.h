// Trimming of NURBS surfaces, all in the surface's (u, v) parameter space:
// trim loops as closed chains of segments monotonic in u and v, the kept
// stretches of isoparametric lines, grid cells clipped into fill-area
// contours, and chains traced across a grid as polylines of surface points.
// Inside is the even-odd rule over all loops together.
#pragma once

#include <cstdint>

#include "pex/device/ocforms.h"

namespace pexdd {

// One evaluated point of a surface grid.
struct nurb_grid_point {
    CARD32 count;
    double u, v;
    float x, y, z, w;
    float normal[3];
};
// Points row by row, (i, j) at j x nu + i.
struct nurb_grid {
    nurb_grid_point* points;
    CARD32 nu, nv;
    double uFirst, uLast, vFirst, vLast;
};

struct trim_endpoint {
    double u, v;
};

struct trim_segment {
    CARD32 first, last; // endpoint indices
    CARD32 start, end;
    INT32 current;    // drawing cursor, -1 before the first point
    CARD32 direction; // bit 1: u does not decrease, bit 0: v does not
    CARD32 visibility;
    double umin, umax, vmin, vmax;
    trim_segment* next;
};

struct trim_loop {
    double umin, umax, vmin, vmax;
    trim_segment* first;
};

struct trim_cell_point {
    CARD32 marks; // 1 or 2: a crossing's direction; 4: visited
    double u, v;
    float x, y, z, w;
    float normal[3];
    CARD32 next, prev;
    CARD32 link; // a crossing's neighbour on the trim path, 0 for none
};

struct trim_data {
    trim_endpoint* endpoints;   // index 0 unused
    std::uint64_t numEndpoints; // the next free index
    std::uint64_t maxEndpoints;
    CARD32 numLoops, maxLoops;
    trim_loop* loops;
    trim_cell_point* cell;
    CARD32 cellCount, cellMax;
};

struct trim_range {
    double low, high;
};
struct trim_range_list {
    CARD32 max, count;
    trim_range* ranges;
};

// Most sample steps per span of a sampled trim curve, and most endpoints
// of one surface's loops.
constexpr double TrimMaxSpanSteps = 1024.0;
constexpr std::uint64_t TrimMaxEndpoints = std::uint64_t{1} << 22;

// The surface's loops into td (empty before): 0 or BadAlloc, which leaves
// td empty.  A loop with a point that is not finite encloses nothing and
// is not counted.
int phg_nt_install_trim_loops(const ddNurbSurfaceOC* surface, trim_data* td);
// Frees every segment, the endpoints, the loops and the cell list.
void phg_nt_free_trim_data(trim_data* td);

// The stretches of the line u = value (direction 1) or v = value
// (direction 2) between low and high that the loops keep: *count -1 for
// the whole line, 0 for none, else the ranges written.  0 or BadAlloc.
int phg_nt_compute_trim_range(trim_data* td, int direction, double value, double low, double high,
                              trim_range_list* ranges, int* count);
void phg_nt_free_trim_ranges(trim_range_list* ranges);

// Receives the kept part of a cell: operation 2 for the first point of a
// new fill-area set, 1 for the first of a further contour, 0 otherwise;
// a non-zero result ends the cell with it.
using TrimPointProc = int (*)(void* data, int operation, const trim_cell_point* point);
// One cell, corners in the order (umin, vmin), (umin, vmax), (umax, vmax),
// (umax, vmin), clipped against all loops; normals are blended when
// normals is set.  0, BadAlloc (before any point of the cell reaches proc)
// or proc's status.
int phg_nt_trim_rect(trim_data* td, bool normals, const nurb_grid_point* const corners[4],
                     TrimPointProc proc, void* data);

// Traces the chain from first across the grid's cells into out (point
// type 0x06 or 0x04): one polyline per stretch inside the grid; with
// visibleOnly the invisible segments are left out.  0 or BadAlloc.
int phg_nt_draw_segs(const nurb_grid* grid, trim_segment* first, const trim_endpoint* endpoints,
                     bool visibleOnly, ddPointList* out);

} // namespace pexdd
