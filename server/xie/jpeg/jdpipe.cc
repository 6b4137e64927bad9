// From the first scan's MCUs to lines: disassembly of an MCU row into
// coefficient blocks, the inverse DCT into the sampling buffers, optional
// upsampling, and the copy into the output image, one MCU row per step.
#include <cstring>

#include "xie/jpeg/jdecoder.h"

namespace {

constexpr int kSuspend = -1;

bool Interleaved(const DecompressInfo* info) {
    return info->comps_in_scan > 1;
}

// Decodes one MCU row into the coefficient arrays. State 3 marks a row broken off earlier: it goes
// on at resume_MCU, and the clearing is left out because it would wipe the blocks already decoded.
int DisassembleRow(DecompressInfo* info, JBLOCKARRAY* coefficients) {
    JBLOCKROW mcu_data[kJpegMaxBlocksInMCU];
    long first = 0;
    if (info->resume_state == 3) {
        first = info->resume_MCU;
    } else {
        for (int i = 0; i < info->comps_in_scan; i++) {
            const ComponentInfo* comp = info->cur_comp_info[i];
            for (int v = 0; v < comp->MCU_height; v++)
                jzero_far(coefficients[i][v], sizeof(JBLOCK) * comp->MCU_width *
                                                  static_cast<std::size_t>(info->MCUs_per_row));
        }
    }
    for (long mcu = first; mcu < info->MCUs_per_row; mcu++) {
        // Lists the MCU's blocks component by component and row by row, the order of
        // MCU_membership. For MCU 3 of a 2x2 component these are columns 6 and 7 of the first
        // block row, then of the second.
        int blkn = 0;
        for (int i = 0; i < info->comps_in_scan; i++) {
            const ComponentInfo* comp = info->cur_comp_info[i];
            for (int v = 0; v < comp->MCU_height; v++)
                for (int h = 0; h < comp->MCU_width; h++)
                    mcu_data[blkn++] = coefficients[i][v] + mcu * comp->MCU_width + h;
        }
        // The rewind point moves with each MCU, so a shortage costs one MCU, not the row.
        info->saved_input_byte = info->next_input_byte;
        info->saved_bytes_in_buffer = info->bytes_in_buffer;
        int r = info->methods->entropy_decode(info, mcu_data);
        if (r == kSuspend) {
            info->resume_MCU = mcu;
            info->resume_state = 3;
            info->next_input_byte = info->saved_input_byte;
            info->bytes_in_buffer = info->saved_bytes_in_buffer;
            return kSuspend;
        }
        if (r != 0) return kJpegBadData;
    }
    return 0;
}

// Makes output group g (max V rows) of every component from its groups
// g-1, g and g+1 in the sampling list.  above and below stand in for the
// neighbours at the edges of the image; null means the list's own rows.
void UpsampleGroup(DecompressInfo* info, JSAMPARRAY* list, int list_group, int out_group,
                   bool own_above, bool own_below) {
    int max_v = info->max_v_samp_factor;
    for (int ci = 0; ci < info->num_components; ci++) {
        const ComponentInfo& comp = info->comp_info[ci];
        int v = comp.v_samp_factor;
        int groups = 10 * v;
        JSAMPROW rows[kJpegMaxComponents + 2];
        for (int r = 0; r < v; r++)
            rows[r + 1] = list[ci][list_group * v + r];
        // Indexes wrap around the list's 10 * v rows. Above group 0 is the last row of group 9,
        // the end of the previous MCU row; below group 9 is the first row of group 0, the start of
        // the current one.
        rows[0] = own_above ? rows[1] : list[ci][(list_group * v + groups - 1) % groups];
        rows[v + 1] = own_below ? rows[v] : list[ci][(list_group * v + v) % groups];
        info->methods->upsample[ci](info, ci, rows + 1, info->fullsize[ci] + out_group * max_v,
                                    comp.downsampled_width);
    }
}

void CopyFullsize(DecompressInfo* info) {
    int rows = 8 * info->max_v_samp_factor;
    for (int ci = 0; ci < info->num_components; ci++)
        jcopy_sample_rows(info->fullsize[ci], 0, info->output_image[ci], 0, rows,
                          info->image_width);
}

} // namespace

// PerScanSetup has already put the MCU shape into the components, so both variants share one
// routine.
int disassemble_interleaved_MCU(DecompressInfo* info, JBLOCKARRAY* coefficients) {
    return DisassembleRow(info, coefficients);
}

int disassemble_noninterleaved_MCU(DecompressInfo* info, JBLOCKARRAY* coefficients) {
    return DisassembleRow(info, coefficients);
}

// first_row is where the block row starts in the sampling rows; it is above 0 when a one-component
// scan needs several block rows per MCU row.
void reverse_DCT(DecompressInfo* info, JBLOCKARRAY* coefficients, JSAMPARRAY* sampling,
                 int first_row) {
    JCOEF block[64];
    const JSAMPLE* limit = info->range_limit;
    for (int i = 0; i < info->comps_in_scan; i++) {
        const ComponentInfo* comp = info->cur_comp_info[i];
        JSAMPARRAY rows = sampling[comp->component_index];
        long blocks = static_cast<long>(comp->MCU_width) * info->MCUs_per_row;
        for (int v = 0; v < comp->MCU_height; v++) {
            for (long b = 0; b < blocks; b++) {
                std::memcpy(block, coefficients[i][v][b], sizeof block);
                j_rev_dct(block);
                for (int y = 0; y < 8; y++) {
                    JSAMPLE* out = rows[first_row + v * 8 + y] + b * 8;
                    for (int x = 0; x < 8; x++) {
                        // Adds the level shift, then clamps in two steps: 600 becomes 728, is held
                        // to 511 and looks up 255.
                        int value = block[y * 8 + x] + 128;
                        if (value < -256) value = -256;
                        if (value > 511) value = 511;
                        out[x] = limit[value];
                    }
                }
            }
        }
    }
}

// Decodes one MCU row. Returns 0 when no lines are ready yet, 1 when input ran out, 2 with a full
// group of lines and 3 with the last.
int jdXIE_get(DecompressInfo* info) {
    long total =
        (info->image_height + 8L * info->max_v_samp_factor - 1) / (8L * info->max_v_samp_factor);
    if (info->MCU_rows_done >= total) {
        if (!info->upsample) return 3;
        // The last group waits for the row below it; there is none.
        UpsampleGroup(info, info->sampling[info->which_list], 7, 7, false, true);
        CopyFullsize(info);
        return 3;
    }

    int block_row = 0;
    // A resumed row keeps its list and its finished block rows; flipping again would put the rest
    // into the other list.
    if (info->resume_state == 3) {
        block_row = info->resume_block_row;
    } else if (info->upsample) {
        // After the flip the previous row's groups 6-7 are groups 8-9, which the new row does not
        // overwrite.
        info->which_list ^= 1;
    }
    JSAMPARRAY* list = info->sampling[info->which_list];
    int steps = Interleaved(info) ? 1 : info->cur_comp_info[0]->v_samp_factor;
    for (; block_row < steps; block_row++) {
        long row =
            Interleaved(info) ? info->MCU_rows_done : info->MCU_rows_done * steps + block_row;
        // A one-component scan can end before the MCU row does. With 100 lines and a factor of 2,
        // the largest, there are 13 block rows for 7 MCU rows of 2; the fourteenth repeats the
        // line above. The first block row of an MCU row is never missing, so block_row is at least
        // 1 there.
        if (row < info->block_rows_in_scan) {
            int r = info->methods->disassemble_MCU(info, info->coefficients);
            if (r == kSuspend) {
                info->resume_block_row = block_row;
                return 1;
            }
            if (r != 0) return kJpegBadData;
            // Cleared at once, or the next block row would start at the old resume_MCU without
            // being zeroed.
            info->resume_state = 0;
            info->methods->reverse_DCT(info, info->coefficients, list, block_row * 8);
        } else {
            JSAMPARRAY rows = list[info->cur_comp_info[0]->component_index];
            long width = info->cur_comp_info[0]->downsampled_width;
            for (int y = 0; y < 8; y++)
                std::memcpy(rows[block_row * 8 + y], rows[block_row * 8 - 1],
                            static_cast<std::size_t>(width));
        }
    }
    info->resume_state = 0;
    info->MCU_rows_done++;

    if (!info->upsample) {
        for (int ci = 0; ci < info->num_components; ci++) {
            const ComponentInfo& comp = info->comp_info[ci];
            jcopy_sample_rows(list[ci], 0, info->output_image[ci], 0, 8 * comp.v_samp_factor,
                              comp.true_comp_width);
        }
        return info->MCU_rows_done < total ? 2 : 3;
    }

    bool first = !info->first_row_done;
    // Group 7 needs the line below it, so the output lags one row behind: the first row gives
    // nothing, and each later one completes its predecessor.
    if (!first) {
        // Group 7 of the previous row sits in this list as group 9.
        UpsampleGroup(info, list, 9, 7, false, false);
        // Copied out before the loop below overwrites groups 0-6 of fullsize.
        CopyFullsize(info);
    }
    for (int g = 0; g < 7; g++)
        UpsampleGroup(info, list, g, g, first && g == 0, false);
    info->first_row_done = true;
    return first ? 0 : 2;
}

// Chooses by comps_in_scan, so the scan header must have been read.
void jseldmcu(DecompressInfo* info) {
    info->methods->disassemble_MCU =
        Interleaved(info) ? disassemble_interleaved_MCU : disassemble_noninterleaved_MCU;
    info->methods->reverse_DCT = reverse_DCT;
}

int alloc_sampimage(DecompressInfo* info) {
    for (int ci = 0; ci < info->num_components; ci++) {
        info->output_image[ci] = info->emethods->alloc_small_sarray(&info->pools, info->image_width,
                                                                    8L * info->max_v_samp_factor);
        if (!info->output_image[ci]) return kJpegBadData;
    }
    return 0;
}
