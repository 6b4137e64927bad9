// Upsampling one row group of a component to full size.  rows[-1] and
// rows[V] are the rows above and below the group's V rows.
#include <cstring>

#include "xie/jpeg/jdecoder.h"

namespace {

// Enlarges one component's row group to full image size, with a routine for each kind of sampling
// ratio. jselupsample compares a component's factors with the frame maxima and stores the matching
// routine, or null, in the method table. The routines share one signature: they read v_samp_factor
// rows of the given width and write into output rows the caller supplies. Only h2v2_upsample reads
// the context rows outside the group.
void fullsize_upsample(DecompressInfo* info, int component, const JSAMPROW* rows, JSAMPROW* out,
                       long in_width) {
    int v = info->comp_info[component].v_samp_factor;
    for (int r = 0; r < v; r++)
        std::memcpy(out[r], rows[r], static_cast<std::size_t>(in_width));
}

void h2v1_upsample(DecompressInfo* info, int component, const JSAMPROW* rows, JSAMPROW* out,
                   long w) {
    int v = info->comp_info[component].v_samp_factor;
    for (int r = 0; r < v; r++) {
        const JSAMPLE* in = rows[r];
        JSAMPLE* o = out[r];
        o[0] = in[0];
        // Each pair of neighbours fills the two outputs between them, weighted 3:1 towards the
        // nearer; the end samples are copied. Inputs 10, 20 give 10, 13, 18, 20.
        for (long i = 1; i < w; i++) {
            o[2 * i - 1] = static_cast<JSAMPLE>((3 * in[i - 1] + in[i] + 2) >> 2);
            o[2 * i] = static_cast<JSAMPLE>((in[i - 1] + 3 * in[i] + 2) >> 2);
        }
        o[2 * w - 1] = in[w - 1];
    }
}

void H2V2Row(const JSAMPLE* in, const JSAMPLE* near, JSAMPLE* o, long w) {
    // Vertical 3:1 blend, left scaled by 4 so that rounding happens once, after the horizontal
    // blend brings the scale to 16.
    auto c = [&](long i) { return 3 * in[i] + near[i]; };
    o[0] = static_cast<JSAMPLE>((4 * c(0) + 8) >> 4);
    for (long i = 1; i < w; i++) {
        o[2 * i - 1] = static_cast<JSAMPLE>((3 * c(i - 1) + c(i) + 8) >> 4);
        o[2 * i] = static_cast<JSAMPLE>((c(i - 1) + 3 * c(i) + 8) >> 4);
    }
    o[2 * w - 1] = static_cast<JSAMPLE>((4 * c(w - 1) + 8) >> 4);
}

void h2v2_upsample(DecompressInfo* info, int component, const JSAMPROW* rows, JSAMPROW* out,
                   long w) {
    int v = info->comp_info[component].v_samp_factor;
    for (int r = 0; r < v; r++) {
        // The upper output row leans on the row above, the lower on the row below, so rows[-1] and
        // rows[v] must be filled before the call.
        H2V2Row(rows[r], rows[r - 1], out[2 * r], w);
        H2V2Row(rows[r], rows[r + 1], out[2 * r + 1], w);
    }
}

void int_upsample(DecompressInfo* info, int component, const JSAMPROW* rows, JSAMPROW* out,
                  long w) {
    const ComponentInfo& comp = info->comp_info[component];
    int hx = info->max_h_samp_factor / comp.h_samp_factor;
    int vx = info->max_v_samp_factor / comp.v_samp_factor;
    for (int r = 0; r < comp.v_samp_factor; r++) {
        JSAMPLE* o = out[r * vx];
        for (long i = 0; i < w; i++)
            for (int k = 0; k < hx; k++)
                o[i * hx + k] = rows[r][i];
        // Only the first row of each vx is widened; the others are copies of it.
        for (int k = 1; k < vx; k++)
            std::memcpy(out[r * vx + k], o, static_cast<std::size_t>(w * hx));
    }
}

} // namespace

// Sampling ratios must be integral: there is no method for the others.
void jselupsample(DecompressInfo* info) {
    int max_h = info->max_h_samp_factor, max_v = info->max_v_samp_factor;
    for (int ci = 0; ci < info->num_components; ci++) {
        const ComponentInfo& comp = info->comp_info[ci];
        auto& method = info->methods->upsample[ci];
        // The integral test also holds for the three cases before it, so it must stay last. With
        // max_h 4, a factor of 1 reaches int_upsample; a factor of 3 gets null.
        if (comp.h_samp_factor == max_h && comp.v_samp_factor == max_v)
            method = fullsize_upsample;
        else if (2 * comp.h_samp_factor == max_h && comp.v_samp_factor == max_v)
            method = h2v1_upsample;
        else if (2 * comp.h_samp_factor == max_h && 2 * comp.v_samp_factor == max_v)
            method = h2v2_upsample;
        else if (max_h % comp.h_samp_factor == 0 && max_v % comp.v_samp_factor == 0)
            method = int_upsample;
        else
            method = nullptr;
    }
}
