// NURBS surfaces: evaluated on one grid per pair of non-empty knot spans;
// the grids become the representations the attributes ask for (facets,
// hollow outline, isocurves, edges, markers at the control points, the
// control polygon), each drawn as a temporary command of a simpler type.
#pragma once

#include "pex/device/ddcontext.h"
#include "pex/device/nurbs.h"
#include "pex/device/nurbtrim.h"
#include "pex/device/ocforms.h"

namespace pexdd {

// The working record of one execution; all of it is freed by
// nurb_surf_state_free.
struct nurb_surf_state {
    bool facets, isocurves, edges, markers, hollow, normals;
    CARD32 numUcurves, numVcurves;
    float uSubdivisions, vSubdivisions;
    double umin, umax, vmin, vmax;
    double isoUmin, isoUmax, isoVmin, isoVmax; // the range uniform isocurves span
    CARD32 numGrids, maxGrids;
    nurb_grid* grids;
    std::uint64_t numGridPoints; // of all grids
    // Extra grid and isocurve points the surface may have (see
    // miNurbAllowance), and what its grids came to: spans with points
    // each way and the points of one span.
    std::uint64_t gridAllowance, isoAllowance;
    CARD32 numUspans, numVspans;
    std::uint64_t uSpanPoints, vSpanPoints;
    bool gridNormals;
    bool trimmed;
    nurb_trim_data trim;
    // What trimming costs, counted against the allowances before anything
    // is drawn: the visits of one walk over every loop, the point and grid
    // allowance those walks took, and the crossing ranges isocurves may
    // still trace (two points each at least).
    std::uint64_t trimWalk, trimPointWork, trimGridWork, rangesLeft;
    CARD32* lineGrids; // scratch: the grids one isocurve meets

    // The untrimmed boundary: endpoints 1 to 5 and the four sides.
    trim_endpoint boundaryEndpoints[6];
    trim_segment boundary[4];
    ddPointList* facetLists; // one per grid, untrimmed
    ddSOFASOC sofas;         // trimmed: every kept piece of every cell
    ddPointList edgeList, isoList, hollowList;
    ddPointList markerList; // the surface's own points, not owned
};

// Evaluates the surface into st by the context's attributes, the adaptive
// approximations measured through m.  Subdivisions and isocurve counts are
// lowered, alike each way, as far as the grid points beyond the span
// corners fit gridAllowance and the isocurves' points isoAllowance; the
// walks of trimming (a cell, an isocurve, an edge trace of a grid) and the
// trim curves' samples count against the same allowances.  0, 11 (also
// when the span corners or span-end isocurves alone walk the loops more
// than the allowances cover), or 1 for trim loops the trimming layer does
// not serve (nothing is then drawn).
int build_surf_reps(ddContext* context, const ddNurbSurfaceOC* surface, nurb_surf_state* st,
                    const float m[4][4], std::uint64_t gridAllowance = kNurbNoDrawablePixels,
                    std::uint64_t isoAllowance = kNurbNoDrawablePixels);
void nurb_surf_state_free(nurb_surf_state* st);

} // namespace pexdd
