// Clipping a thin line's ends to a box so that each clipped end lies on a
// pixel the unclipped line draws: the steps along the minor axis are
// computed from the unclipped ends, with the same bias the stepping uses.
#include "render/miline.h"

#include <utility>

namespace {

// How far a clipped end steps along the other axis.  near: measured from
// the end being clipped, else from the other end; first: the end is the
// line's first point (before any swap).
long long ClipSteps(bool clipX, bool xmajor, bool first, bool near, unsigned long long t,
                    unsigned long long adx, unsigned long long ady, unsigned long long b) {
    unsigned long long num;
    bool addOne = false;
    // The major step along the clipped axis: x major clipping x, or y major
    // clipping y, uses the error's own rounding.
    if (clipX == xmajor) {
        unsigned long long major = clipX ? adx : ady, minor = clipX ? ady : adx;
        num = 2 * t * minor + major;
        num = (first == near) ? num - b : num + b - 1;
    } else {
        // The minor axis is clipped: steps count whole major runs.
        unsigned long long major = clipX ? ady : adx;
        if (near) {
            num = 2 * t * major - major;
            num = first ? num + b - 1 : num - b;
            addOne = true;
        } else {
            num = 2 * t * major + major;
            num = first ? num - b : num + b - 1;
        }
    }
    unsigned long long div = 2 * (clipX ? adx : ady);
    long long steps = static_cast<long long>(num / div);
    return addOne ? steps + 1 : steps;
}

} // namespace

int miZeroClipLine(int xmin, int ymin, int xmax, int ymax, int* new_x1, int* new_y1, int* new_x2,
                   int* new_y2, unsigned adx, unsigned ady, int* pt1_clipped, int* pt2_clipped,
                   int octant, unsigned bias, int oc1, int oc2) {
    long long x1 = *new_x1, y1 = *new_y1, x2 = *new_x2, y2 = *new_y2;
    long long x1o = x1, y1o = y1, x2o = x2, y2o = y2;
    int clip1 = 0, clip2 = 0;
    bool swapped = false;
    bool xmajor = !(octant & YMAJOR);
    unsigned long long b = (bias >> octant) & 1;
    int result = -1;
    // Each pass clips one end against one side; a few passes always do.
    for (int pass = 0; pass < 16; pass++) {
        if (oc1 & oc2) {
            clip1 = oc1;
            clip2 = oc2;
            break;
        }
        if (!(oc1 | oc2)) {
            result = 1;
            break;
        }
        if (!oc1) {
            std::swap(x1, x2);
            std::swap(y1, y2);
            std::swap(x1o, x2o);
            std::swap(y1o, y2o);
            std::swap(oc1, oc2);
            std::swap(clip1, clip2);
            swapped = !swapped;
        }
        clip1 |= oc1;
        // Sides in the order left, above, right, below.
        bool clipX = (oc1 & OUT_LEFT) || (!(oc1 & OUT_ABOVE) && (oc1 & OUT_RIGHT));
        long long t, boundary, anchor;
        bool negslope, near = true;
        if (oc1 & OUT_LEFT) {
            boundary = xmin;
            t = xmin - x1o;
            if (t > 32767) {
                near = false;
                t = x2o - xmin;
            }
        } else if (oc1 & OUT_ABOVE) {
            boundary = ymin;
            t = ymin - y1o;
            if (t > 32767) {
                near = false;
                t = y2o - ymin;
            }
        } else if (oc1 & OUT_RIGHT) {
            boundary = xmax;
            t = x1o - xmax;
            if (t > 32767) {
                near = false;
                t = xmax - x2o;
            }
        } else {
            boundary = ymax;
            t = y1o - ymax;
            if (t > 32767) {
                near = false;
                t = ymax - y2o;
            }
        }
        if (t < 0) t = 0;
        negslope = clipX ? (octant & YDECREASING) != 0 : (octant & XDECREASING) != 0;
        if (!near) negslope = !negslope;
        if (swapped) negslope = !negslope;
        if (clipX)
            anchor = near ? y1o : y2o;
        else
            anchor = near ? x1o : x2o;
        long long steps = (clipX ? adx : ady) == 0
                              ? 0
                              : ClipSteps(clipX, xmajor, !swapped, near,
                                          static_cast<unsigned long long>(t), adx, ady, b);
        if (negslope) steps = -steps;
        if (clipX) {
            x1 = boundary;
            y1 = anchor + steps;
        } else {
            y1 = boundary;
            x1 = anchor + steps;
        }
        oc1 = miOutcode(x1, y1, xmin, ymin, xmax, ymax);
    }
    if (swapped) {
        std::swap(x1, x2);
        std::swap(y1, y2);
        std::swap(clip1, clip2);
    }
    if (result == 1) {
        *new_x1 = static_cast<int>(x1);
        *new_y1 = static_cast<int>(y1);
        *new_x2 = static_cast<int>(x2);
        *new_y2 = static_cast<int>(y2);
    }
    *pt1_clipped = clip1;
    *pt2_clipped = clip2;
    return result;
}
