// Cell arrays: the outline grid of the cells as a temporary polyline set.
#include "pex/device/cellarray.h"

#include <cstring>

#include "base/xalloc.h"

namespace pexdd {

// Reads four floats of a 2D list or nine of a 3D one without checking a count, so the caller makes
// sure that two or three points are there, as miCellArray does. A 2D pair (1, 2) and (5, 8) gives
// P (1, 2, 0), Q (5, 2, 0) and R (1, 8, 0).
void miCellCorners(const ddCellArrayOC* cells, float p[3], float q[3], float r[3]) {
    const auto* f = reinterpret_cast<const float*>(cells->points.lists[0].points);
    if ((cells->points.pointType & DD_DIM_MASK) == DD_2D_POINT) {
        const float pp[3] = {f[0], f[1], 0}, qq[3] = {f[2], f[1], 0}, rr[3] = {f[0], f[3], 0};
        std::memcpy(p, pp, sizeof pp);
        std::memcpy(q, qq, sizeof qq);
        std::memcpy(r, rr, sizeof rr);
        return;
    }
    std::memcpy(p, f, 12);
    std::memcpy(q, f + 3, 12);
    std::memcpy(r, f + 6, 12);
}

std::uint64_t miCellGridLines(const ddCellArrayOC* cells) {
    // No cells: no step to divide by.
    if (!cells->dx || !cells->dy) return 0;
    // A grid of 3 x 2 cells has 3 lines along the rows and 4 across them: 3 + 2 + 2 = 7. Widening
    // the first term keeps the sum from wrapping.
    return std::uint64_t{cells->dx} + cells->dy + 2;
}

void miCellGrid(const ddCellArrayOC* cells, float* points, ddPointSubList* headers) {
    float p[3], q[3], r[3];
    miCellCorners(cells, p, q, r);
    float along[3], across[3];
    for (int i = 0; i < 3; i++) {
        along[i] = q[i] - p[i];
        across[i] = r[i] - p[i];
    }
    float* at = points;
    auto lines = [&](CARD32 n, const float edge[3], const float step[3]) {
        float c[3] = {p[0], p[1], p[2]};
        // n steps make n + 1 lines, the far border included. The division by n below needs n above
        // 0, which miCellArray settles through miCellGridLines.
        for (std::uint64_t i = 0; i <= n; i++) {
            for (int k = 0; k < 3; k++) {
                at[k] = c[k];
                at[3 + k] = c[k] + edge[k];
            }
            at += 6;
            for (int k = 0; k < 3; k++)
                c[k] += step[k] / static_cast<float>(n);
        }
    };
    // Rows: lines along the columns' edge, stepping across the rows.
    lines(cells->dy, along, across);
    lines(cells->dx, across, along);
    const std::uint64_t count = miCellGridLines(cells);
    // The rows' dy + 1 lines and the columns' dx + 1 add up to count, so the headers cover exactly
    // the points just written. 24 bytes hold two points of three floats.
    for (std::uint64_t i = 0; i < count; i++)
        headers[i] = {2, 24, reinterpret_cast<CARD8*>(points + 6 * i)};
}

int miCellArray(ddRenderer* renderer, ddElement* element) {
    const ddCellArrayOC* cells = FormOf<ddCellArrayOC>(element);
    if (cells->points.numLists < 1 || !cells->points.lists ||
        cells->points.lists[0].numPoints <
            ((cells->points.pointType & DD_DIM_MASK) == DD_2D_POINT ? 2u : 3u))
        return Success;
    const std::uint64_t lines = miCellGridLines(cells);
    if (!lines) return Success;
    // The command holds dx x dy colours, so the lines are few; the sizes
    // are still reckoned in 64 bits.
    const std::uint64_t sublists = (lines + 15) & ~std::uint64_t{15};
    // One block holds the element, its form, the sublist headers and the points, in that order, so
    // a single Xfree drops it all. 7 lines take 16 headers and 168 bytes of points.
    const std::uint64_t head = sizeof(ddElement) + sizeof(ddPolylineOC);
    const std::uint64_t bytes = head + sublists * sizeof(ddPointSubList) + lines * 24;
    if (lines > (1ull << 40) || bytes > ~0ul) return BadAlloc;
    auto* block = static_cast<CARD8*>(Xalloc(static_cast<unsigned long>(bytes)));
    if (!block) return BadAlloc;
    auto* set = reinterpret_cast<ddElement*>(block);
    *set = ddElement{};
    set->elementType = OcPolylineSet;
    auto* headers = reinterpret_cast<ddPointSubList*>(block + head);
    auto* points = reinterpret_cast<float*>(block + head + sublists * sizeof(ddPointSubList));
    miCellGrid(cells, points, headers);
    auto* form = FormOf<ddPolylineOC>(set);
    form->points = ddPointList{DD_3D_POINT, cells->points.flags, static_cast<CARD32>(lines),
                               static_cast<CARD32>(sublists), headers};
    // The status is kept until the block is freed, so success and failure share one way out.
    const int st = InitExecuteOCTable[OcPolylineSet](renderer, set);
    Xfree(block);
    return st;
}

} // namespace pexdd
