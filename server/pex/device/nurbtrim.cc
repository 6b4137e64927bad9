// Trim loops are not served yet: a surface that has them draws nothing.
#include "pex/device/nurbtrim.h"

#include "base/xalloc.h"

namespace pexdd {

int phg_nt_install_trim_loops(const ddNurbSurfaceOC* surface, nurb_trim_data*) {
    return surface->numTrimLoops ? 1 : Success;
}

void phg_nt_free_trim_data(nurb_trim_data* trim) {
    for (CARD32 i = 0; i < trim->numLoops; i++)
        for (trim_segment* s = trim->loops[i].segments; s;) {
            trim_segment* next = s->next;
            Xfree(s);
            s = next;
        }
    Xfree(trim->loops);
    Xfree(trim->endpoints);
    Xfree(trim->cellPoints);
    *trim = nurb_trim_data{};
}

int phg_nt_compute_trim_range(nurb_trim_data*, int, double, double, double, trim_range_list*,
                              int* count) {
    *count = -1;
    return Success;
}

int phg_nt_trim_rect(nurb_trim_data*, bool, const nurb_grid_point* const corners[4],
                     trim_contour_proc proc, void* data) {
    for (int i = 0; i < 4; i++) {
        trim_cell_point p{};
        p.u = corners[i]->u;
        p.v = corners[i]->v;
        p.x = corners[i]->x;
        p.y = corners[i]->y;
        p.z = corners[i]->z;
        p.w = corners[i]->w;
        for (int k = 0; k < 3; k++)
            p.normal[k] = corners[i]->normal[k];
        if (int err = proc(data, i == 0 ? 2 : 0, &p)) return err;
    }
    return Success;
}

} // namespace pexdd
