// Tracing chains of parameter-space segments across the cells of one
// grid: each stretch inside the grid becomes a polyline of surface points,
// blended bilinearly inside the cell it crosses.
#include <cstring>

#include "base/xalloc.h"
#include "pex/device/ddcontext.h"
#include "pex/device/nurbs.h"
#include "pex/device/nurbtrim.h"

namespace pexdd {

namespace {

// Used both for the whole grid and for one cell. The bounds are inclusive, so a point lying on an
// edge two cells share is inside both.
struct Rect {
    double umin, umax, vmin, vmax;
};

// Bits are 1 left, 2 top, 4 right and 8 bottom, the numbers intersect returns as sides. A NaN
// coordinate fails both of its comparisons and so sets no bit.
int Outcode(const Rect& r, const trim_endpoint& p) {
    int c = 0;
    if (p.u < r.umin) c |= 1;
    if (p.u > r.umax) c |= 4;
    if (p.v < r.vmin) c |= 8;
    if (p.v > r.vmax) c |= 2;
    return c;
}

// The crossing of p-q with the first side (left, top, right, bottom) that
// a's outcode bits (b's when a has none) name and that holds it; the side,
// or 0 for none.
int intersect(const Rect& r, int a, int b, const trim_endpoint& p, const trim_endpoint& q,
              trim_endpoint* x) {
    // Callers pass sides that separate p from q, so the crossing of the line with such a side lies
    // between the two points.
    const int bits = a ? a : b;
    const double du = q.u - p.u, dv = q.v - p.v;
    auto atU = [&](double u, int side) {
        const double v = p.v + (u - p.u) / du * dv;
        // Written as a negated test so that a NaN v is refused as well.
        if (!(v >= r.vmin && v <= r.vmax)) return 0;
        *x = trim_endpoint{u, v};
        return side;
    };
    auto atV = [&](double v, int side) {
        const double u = p.u + (v - p.v) / dv * du;
        if (!(u >= r.umin && u <= r.umax)) return 0;
        *x = trim_endpoint{u, v};
        return side;
    };
    int side = 0;
    // A side whose crossing falls outside the rectangle gives way to the next. In the unit square,
    // p (-1, -3) to q (1, 1) has bits 9: at u = 0 v is -1, refused; at v = 0 u is 0.5, so the side
    // is 8.
    if ((bits & 1) && du != 0.0) side = atU(r.umin, 1);
    if (!side && (bits & 2) && dv != 0.0) side = atV(r.vmax, 2);
    if (!side && (bits & 4) && du != 0.0) side = atU(r.umax, 4);
    if (!side && (bits & 8) && dv != 0.0) side = atV(r.vmin, 8);
    return side;
}

// The trace of one chain through one grid.
class Tracer {
  public:
    Tracer(const nurb_grid* g, const trim_endpoint* ends, int sw, ddPointList* list)
        : g_(g), ends_(ends), sw_(sw), list_(list), dim_(miNurbDimension(list->pointType)) {}

    int Run(trim_segment* first) {
        const Rect grid{g_->uFirst, g_->uLast, g_->vFirst, g_->vLast};
        // -1 marks a segment not yet started. The cursors live in the caller's segments and may
        // hold values from an earlier trace. The chain must end in a null next.
        for (trim_segment* s = first; s; s = s->next)
            s->current = -1;
        trim_segment* seg = first;
        // cp is the outcode of prev, or -1 when there is no previous point to draw from.
        int cp = -1; // none yet
        trim_endpoint prev{};
        while (seg && err_ == Success) {
            if (seg->current < 0) seg->current = seg->first;
            const trim_endpoint pt = ends_[seg->current];
            const int c = Outcode(grid, pt);
            trim_endpoint from = pt;
            bool trace = false;
            if (c != 0) {
                // Both points are outside. If they share a side, the line between them cannot
                // enter the grid; otherwise it may cut across, and the trace starts where it
                // enters.
                trace = cp > 0 && (cp & c) == 0 && intersect(grid, cp, c, prev, pt, &from);
            } else if (cp != 0) {
                // Coming in from outside, the trace starts at the border crossing, or at pt itself
                // when no crossing can be computed.
                if (cp > 0 && !intersect(grid, cp, 0, prev, pt, &from)) from = pt;
                trace = true;
            }
            if (trace) {
                // From the crossing on, pt comes next; from pt itself, the
                // point after it.
                const bool atPoint = c == 0 && cp < 0;
                seg = Follow(seg, atPoint, from);
                // Follow ends between segments, so the next one starts with no previous point and
                // is not joined to the finished trace.
                cp = -1;
                continue;
            }
            cp = c;
            prev = pt;
            seg = Advance(seg);
        }
        return err_;
    }

  private:
    // Points are stored row by row, i running along u and j along v.
    const nurb_grid_point& P(CARD32 i, CARD32 j) const { return g_->points[j * g_->nu + i]; }

    // The next endpoint's segment; a finished segment hands on to the next
    // (cursor reset) or to none.
    static trim_segment* Advance(trim_segment* seg) {
        if (seg->current < seg->last) {
            seg->current++;
            return seg;
        }
        trim_segment* next = seg->next;
        seg->current = -1;
        return next;
    }

    // find_containing_rect: the cell's upper right corner (ci, cj).
    void Containing(const trim_endpoint& p) {
        // Searches u along row 1, then v along the column found. A point on a grid line goes to
        // the lower cell: with columns at 0, 0.5 and 1, u = 0.5 gives ci_ = 1. Points beyond the
        // last line get the last cell, so both indices stay at 1 or more.
        ci_ = g_->nu - 1;
        for (CARD32 i = 1; i < g_->nu; i++)
            if (!(P(i, 1).u < p.u)) {
                ci_ = i;
                break;
            }
        cj_ = g_->nv - 1;
        for (CARD32 j = 1; j < g_->nv; j++)
            if (!(P(ci_, j).v < p.v)) {
                cj_ = j;
                break;
            }
    }
    Rect Cell() const {
        return Rect{P(ci_ - 1, cj_ - 1).u, P(ci_, cj_).u, P(ci_ - 1, cj_ - 1).v, P(ci_, cj_).v};
    }

    // The surface point at p, blended in the current cell.
    void Add(const trim_endpoint& p) {
        if (!drawing_ || err_) return;
        if (!open_) {
            // Room for sublists doubles from 4, computed in 64 bits so that the doubling cannot
            // wrap.
            if (list_->numLists >= list_->maxLists &&
                miGrowPointSublists(list_, list_->maxLists < 4 ? 4 : 2ull * list_->maxLists) !=
                    Success) {
                err_ = BadAlloc;
                return;
            }
            list_->lists[list_->numLists++].numPoints = 0;
            open_ = true;
        }
        ddPointSubList& sub = list_->lists[list_->numLists - 1];
        const std::size_t size = std::size_t{4} * dim_;
        const std::uint64_t need = (std::uint64_t{sub.numPoints} + 1) * size;
        if (need > sub.maxData && miGrowSublistData(&sub, need < 64 ? 64 : 2 * need) != Success) {
            err_ = BadAlloc;
            return;
        }
        const nurb_grid_point &c1 = P(ci_ - 1, cj_ - 1), &c2 = P(ci_ - 1, cj_), &c3 = P(ci_, cj_),
                              &c4 = P(ci_, cj_ - 1);
        // A cell without width or height gives fraction 0, which picks its lower edge instead of
        // dividing by zero.
        const float fu =
            miNurbRatio(static_cast<float>(p.u - c1.u), static_cast<float>(c3.u - c1.u));
        const float fv =
            miNurbRatio(static_cast<float>(p.v - c1.v), static_cast<float>(c3.v - c1.v));
        const float a[4] = {c1.x, c1.y, c1.z, c1.w}, b[4] = {c2.x, c2.y, c2.z, c2.w},
                    c[4] = {c3.x, c3.y, c3.z, c3.w}, d[4] = {c4.x, c4.y, c4.z, c4.w};
        float out[4];
        for (int k = 0; k < 4; k++) {
            // Blends up the left and right edges by fv, then across by fu. With a = 0, b = 2, c =
            // 6, d = 4, fv = 0.5 and fu = 0.25, left is 1, right is 5 and the result 2. w is
            // blended like the other coordinates.
            const float left = a[k] + fv * (b[k] - a[k]);
            const float right = d[k] + fv * (c[k] - d[k]);
            out[k] = left + fu * (right - left);
        }
        // For three-dimensional points size is 12 bytes, which leaves w out.
        std::memcpy(sub.points + std::size_t{sub.numPoints} * size, out, size);
        sub.numPoints++;
    }

    void SetDrawing(const trim_segment* seg) {
        drawing_ = sw_ == 0 || seg->visibility != 0;
        // Closing the polyline here makes the next visible segment start a new one instead of
        // bridging the hidden stretch.
        if (!drawing_) open_ = false;
    }

    // follow_segs: traces from start until the chain leaves the grid;
    // the segment after the one it left on, or none at the chain's end.
    trim_segment* Follow(trim_segment* seg, bool atPoint, const trim_endpoint& start) {
        open_ = false;
        SetDrawing(seg);
        // The cell must be set before Add, which blends within it.
        Containing(start);
        Add(start);
        trim_endpoint cur = start;
        // When start is the endpoint itself, the cursor moves past it; after a crossing, that
        // endpoint is still to be reached.
        if (atPoint) {
            seg = Advance(seg);
            if (!seg) return nullptr;
            if (seg->current < 0) {
                seg->current = seg->first;
                SetDrawing(seg);
            }
        }
        // Cells one step can cross: bounded, whatever the values.
        const std::uint64_t moves = std::uint64_t{g_->nu} + g_->nv + 4;
        while (seg && err_ == Success) {
            const trim_endpoint q = ends_[seg->current];
            bool left = false;
            for (std::uint64_t m = 0;; m++) {
                const Rect cell = Cell();
                const int cq = Outcode(cell, q);
                if (cq == 0) {
                    // Consecutive segments may share an endpoint, which is then stored once. After
                    // a hidden stretch no polyline is open, so the point is added even if it
                    // equals cur.
                    if (!open_ || q.u != cur.u || q.v != cur.v) Add(q);
                    cur = q;
                    break;
                }
                trim_endpoint x{};
                const int side = intersect(cell, 0, cq, cur, q, &x);
                // No usable crossing, or more moves than the grid could need, ends the trace as if
                // it had left the grid.
                if (side == 0 || m >= moves) {
                    left = true;
                    break;
                }
                Add(x);
                cur = x;
                // Tests the cell index as well as the coordinate, so rounding in x cannot push ci_
                // or cj_ outside the range Cell and Add may index.
                const bool border = (side == 1 && (x.u <= g_->uFirst || ci_ <= 1)) ||
                                    (side == 4 && (x.u >= g_->uLast || ci_ + 1 >= g_->nu)) ||
                                    (side == 8 && (x.v <= g_->vFirst || cj_ <= 1)) ||
                                    (side == 2 && (x.v >= g_->vLast || cj_ + 1 >= g_->nv));
                if (border) {
                    left = true;
                    break;
                }
                // x lies on the edge shared with the neighbouring cell, so cur is inside the new
                // cell too. A line through a corner changes one index at a time.
                if (side == 1) ci_--;
                if (side == 4) ci_++;
                if (side == 8) cj_--;
                if (side == 2) cj_++;
            }
            if (left) {
                trim_segment* next = seg->next;
                seg->current = -1;
                return next;
            }
            trim_segment* was = seg;
            seg = Advance(seg);
            // cur is kept across the change of segment, so the end of one and the start of the
            // next are joined while both are drawn.
            if (seg && seg != was) {
                seg->current = seg->first;
                SetDrawing(seg);
            }
        }
        return seg;
    }

    const nurb_grid* g_;
    const trim_endpoint* ends_;
    int sw_;
    ddPointList* list_;
    int dim_;
    // Upper right corner of the current cell: ci_ stays within 1 to nu - 1 and cj_ within 1 to nv
    // - 1, as the lower corner is read at one less.
    CARD32 ci_ = 1, cj_ = 1;
    bool drawing_ = false, open_ = false;
    int err_ = Success;
};

} // namespace

// Appends polylines to list after those it already holds, and changes the segments' current
// fields. Returns Success or BadAlloc; after BadAlloc, polylines already added remain in the list.
int phg_nt_draw_segs(const nurb_grid* grid, trim_segment* first, const trim_endpoint* endpoints,
                     int visibilitySwitch, ddPointList* list) {
    // Fewer than two points in either direction make no cell, and Containing relies on there being
    // one.
    if (!grid || grid->nu < 2 || grid->nv < 2 || !first) return Success;
    if (miNurbDimension(list->pointType) < 3) return Success;
    return Tracer(grid, endpoints, visibilitySwitch, list).Run(first);
}

} // namespace pexdd
