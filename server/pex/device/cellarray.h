// Cell arrays drawn as the outline grid of their cells through a
// temporary polyline set; the cell colours are not drawn.
#pragma once

#include <cstdint>

#include "pex/device/ddrender.h"

namespace pexdd {

// The corners of a stored cell array: P, Q (along the columns) and R
// (along the rows); the 2D form's rectangle has Q' = (Q.x, P.y),
// R' = (P.x, Q.y) and z 0.
void miCellCorners(const ddCellArrayOC* cells, float p[3], float q[3], float r[3]);
// Lines of the grid: dx + dy + 2, or 0 when either count is 0.
std::uint64_t miCellGridLines(const ddCellArrayOC* cells);
// The grid as two-point 3D sublists into points (lines x 2 x 3 floats)
// and headers (lines of them).
void miCellGrid(const ddCellArrayOC* cells, float* points, ddPointSubList* headers);

// CellArray, CellArray2D, ExtCellArray: Success, BadAlloc, or what the
// polyline handler answers.
int miCellArray(ddRenderer* renderer, ddElement* element);

} // namespace pexdd
