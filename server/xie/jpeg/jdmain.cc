// The decoder's entry points: the state machine of one image, the input
// buffer refilled from the engine's strips, and the set-up after the
// headers.
#include <cstring>

#include "xie/jpeg/jdecoder.h"

namespace {

void NoMethodSelection(DecompressInfo*) {}

// Goes back to the last saved read position, so that an interrupted unit is parsed again from its
// start. It must run before fill_jpeg_decode_buffer, which keeps just the bytes from
// next_input_byte on.
void Rewind(DecompressInfo* info) {
    info->next_input_byte = info->saved_input_byte;
    info->bytes_in_buffer = info->saved_bytes_in_buffer;
}

long CeilDiv(long a, long b) {
    return (a + b - 1) / b;
}

// Derives the sizes of each component from the frame header. With a width of 100 and horizontal
// factors 2 and 1 there are 7 MCUs across: the first component is 100 samples wide in a 112-sample
// buffer, the second 50 in 56.
int InitialSetup(DecompressInfo* info) {
    int max_h = 1, max_v = 1;
    for (int ci = 0; ci < info->num_components; ci++) {
        const ComponentInfo& comp = info->comp_info[ci];
        if (comp.h_samp_factor < 1 || comp.h_samp_factor > 4 || comp.v_samp_factor < 1 ||
            comp.v_samp_factor > 4)
            return kJpegBadData;
        if (comp.h_samp_factor > max_h) max_h = comp.h_samp_factor;
        if (comp.v_samp_factor > max_v) max_v = comp.v_samp_factor;
    }
    info->max_h_samp_factor = max_h;
    info->max_v_samp_factor = max_v;
    long mcus_per_row = CeilDiv(info->image_width, 8L * max_h);
    long mcu_rows = CeilDiv(info->image_height, 8L * max_v);
    for (int ci = 0; ci < info->num_components; ci++) {
        ComponentInfo& comp = info->comp_info[ci];
        // Other ratios have no upsampling and no place in the buffers.
        if (max_h % comp.h_samp_factor != 0 || max_v % comp.v_samp_factor != 0) return kJpegBadData;
        comp.true_comp_width = CeilDiv(info->image_width * comp.h_samp_factor, max_h);
        comp.true_comp_height = CeilDiv(info->image_height * comp.v_samp_factor, max_v);
        comp.downsampled_width = mcus_per_row * 8 * comp.h_samp_factor;
        comp.downsampled_height = mcu_rows * 8 * comp.v_samp_factor;
    }
    return 0;
}

// Fixes the MCU shape for the scan. With one component an MCU is a single block whatever the
// sampling factors, and rows and columns are counted from the component's own size; with several,
// it holds h by v blocks of each.
int PerScanSetup(DecompressInfo* info) {
    if (info->comps_in_scan == 1) {
        ComponentInfo* comp = info->cur_comp_info[0];
        comp->MCU_width = comp->MCU_height = comp->MCU_blocks = 1;
        info->MCUs_per_row = CeilDiv(comp->true_comp_width, 8);
        info->MCU_rows_in_scan = CeilDiv(comp->true_comp_height, 8);
        info->block_rows_in_scan = info->MCU_rows_in_scan;
        info->blocks_in_MCU = 1;
        info->MCU_membership[0] = 0;
        return 0;
    }
    if (info->comps_in_scan > kJpegMaxComponents) return kJpegBadData;
    info->MCUs_per_row = CeilDiv(info->image_width, 8L * info->max_h_samp_factor);
    info->MCU_rows_in_scan = CeilDiv(info->image_height, 8L * info->max_v_samp_factor);
    info->block_rows_in_scan = info->MCU_rows_in_scan;
    info->blocks_in_MCU = 0;
    for (int i = 0; i < info->comps_in_scan; i++) {
        ComponentInfo* comp = info->cur_comp_info[i];
        comp->MCU_width = comp->h_samp_factor;
        comp->MCU_height = comp->v_samp_factor;
        comp->MCU_blocks = comp->MCU_width * comp->MCU_height;
        long rounded = jround_up(comp->true_comp_width, 8L * comp->h_samp_factor);
        if (rounded != info->MCUs_per_row * 8 * comp->h_samp_factor) return kJpegBadData;
        // The count is tested before the loop writes MCU_membership. Factors 2x2, 1x1 and 1x1 give
        // six blocks with the memberships 0 0 0 0 1 2.
        if (info->blocks_in_MCU + comp->MCU_blocks > kJpegMaxBlocksInMCU) return kJpegBadData;
        for (int b = 0; b < comp->MCU_blocks; b++)
            info->MCU_membership[info->blocks_in_MCU++] = i;
    }
    return 0;
}

// Needs the MCU shape from PerScanSetup. Everything comes from info->pools, so a failure halfway
// needs no clean-up here; Fail frees the pools as a whole.
int AllocateBuffers(DecompressInfo* info) {
    JpegMemoryMethods* m = info->emethods;
    JpegPools* pools = &info->pools;
    for (int i = 0; i < info->comps_in_scan; i++) {
        const ComponentInfo* comp = info->cur_comp_info[i];
        info->coefficients[i] =
            m->alloc_small_barray(pools, comp->MCU_width * info->MCUs_per_row, comp->MCU_height);
        if (!info->coefficients[i]) return kJpegBadData;
    }
    for (int ci = 0; ci < info->num_components; ci++) {
        const ComponentInfo& comp = info->comp_info[ci];
        int v = comp.v_samp_factor;
        JSAMPARRAY rows = m->alloc_small_sarray(pools, comp.downsampled_width, 10L * v);
        JSAMPARRAY other =
            static_cast<JSAMPARRAY>(m->alloc_small(pools, sizeof(JSAMPROW) * 10 * v));
        if (!rows || !other) return kJpegBadData;
        // A one-component scan may leave the last columns unwritten: 100 samples at factor 2 make
        // 13 blocks, or 104 columns, in a buffer of 112. Zeroing gives the rest a fixed value.
        for (int r = 0; r < 10 * v; r++)
            jzero_far(rows[r], static_cast<std::size_t>(comp.downsampled_width));
        // The second list trades groups 6-7 for 8-9, so that the last two
        // groups of one MCU row are groups 8-9 of the next.
        for (int r = 0; r < 10 * v; r++) {
            // With v = 2, row 12 (group 6) takes row 16 and row 16 (group 8) takes row 12; groups
            // 0-5 are the same rows in both lists.
            int group = r / v;
            int from = group == 6 || group == 7 ? r + 2 * v : group >= 8 ? r - 2 * v : r;
            other[r] = rows[from];
        }
        info->sampling[0][ci] = rows;
        info->sampling[1][ci] = other;
        if (info->upsample) {
            info->fullsize[ci] =
                m->alloc_small_sarray(pools,
                                      CeilDiv(info->image_width, 8L * info->max_h_samp_factor) * 8 *
                                          info->max_h_samp_factor,
                                      8L * info->max_v_samp_factor);
            if (!info->fullsize[ci]) return kJpegBadData;
        }
    }
    // A clamp table in three parts of 256: zeros, the identity, then 255. The pointer is set to
    // the middle part, so indexes from -256 to 511 are valid, and reverse_DCT limits its values to
    // that range first.
    auto* table = static_cast<JSAMPLE*>(m->alloc_small(pools, 768));
    if (!table) return kJpegBadData;
    for (int i = 0; i < 768; i++)
        table[i] = static_cast<JSAMPLE>(i < 256 ? 0 : i < 512 ? i - 256 : 255);
    info->range_limit = table + 256;
    return 0;
}

} // namespace

// The null table pointers matter to GetDHT and GetDQT, which allocate a table when its slot is
// null and otherwise overwrite the one there.
void j_d_defaults(DecompressInfo* info) {
    info->jpeg_color_space = kCSUnknown;
    info->density_unit = 0;
    info->X_density = info->Y_density = 1;
    info->restart_interval = 0;
    info->arith_code = false;
    info->seen_frame = false;
    info->skip_remaining = 0;
    for (int i = 0; i < 4; i++) {
        info->quant_tbl_ptrs[i] = nullptr;
        info->dc_huff_tbl_ptrs[i] = nullptr;
        info->ac_huff_tbl_ptrs[i] = nullptr;
    }
}

// Reads the headers and prepares the first scan; 1 asks for more data and a further call.
// resume_state tells that call where to go on: 0 at the start, 1 after SOI, 2 after the frame
// header.
int jdXIE_init(DecompressInfo* info) {
    // Done once per image: a repeat after a suspension would drop the tables already read.
    if (info->resume_state == 0) {
        jdselmemmgr(info->emethods);
        info->methods->d_ui_method_selection = NoMethodSelection;
        info->methods->d_per_scan_method_selection = NoMethodSelection;
        j_d_defaults(info);
        jselrjfif(info);
        info->scan_count = 0;
        info->restarts_to_go = 0;
        info->next_restart_num = 0;
    }
    if (info->resume_state != 2) {
        int r = info->methods->read_file_header(info);
        if (r == kJpegBadData) return kJpegBadData;
        if (r < 0) {
            // Resumes in the tables once SOI has been read.
            Rewind(info);
            return 1;
        }
        info->resume_state = 2;
    }
    int r = info->methods->read_scan_header(info);
    if (r == kJpegBadData) return kJpegBadData;
    if (r < 0) {
        Rewind(info);
        return 1;
    }
    // EOI before any scan: there is no image to deliver.
    if (r == 0) return kJpegBadData;
    info->scan_count++;

    // The order counts: PerScanSetup uses the largest factors found by InitialSetup, and
    // AllocateBuffers needs the sizes from both.
    if (InitialSetup(info) != 0 || PerScanSetup(info) != 0) return kJpegBadData;
    if (info->arith_code) return kJpegBadData;
    jseldhuffman(info);
    jseldmcu(info);
    jselupsample(info);
    info->methods->d_per_scan_method_selection(info);
    if (AllocateBuffers(info) != 0) return kJpegBadData;
    if (info->methods->entropy_decoder_init(info) != 0) return kJpegBadData;
    // jdXIE_get flips the list before each new row when upsampling, so starting at 1 puts the
    // first row in list 0.
    info->which_list = info->upsample ? 1 : 0;
    info->MCU_rows_done = 0;
    info->lines_delivered = 0;
    info->first_row_done = false;
    // jdXIE_get uses the same field, where 3 marks a row broken off midway; 0 makes it begin a
    // fresh one.
    info->resume_state = 0;
    return 0;
}

// A null info->methods marks a new image, so the caller must clear that field between images. The
// calls repeated for more data find it set and keep their resume state.
int JD_INIT(DecompressInfo* info, JpegDecodeMethods* methods, JpegMemoryMethods* memory,
            int upsample) {
    // The resume state only starts afresh with the image.
    if (!info->methods) info->resume_state = 0;
    info->methods = methods;
    info->emethods = memory;
    info->upsample = upsample;
    return jdXIE_init(info);
}

int JD_PROCESS(DecompressInfo* info) {
    return jdXIE_get(info);
}

// Moves the unread bytes to the front and tops them up from the strip. Returns 0 with a full
// buffer, 1 when the strip ran out before that, 2 when it was the final strip, and -1 on a call
// after that.
int fill_jpeg_decode_buffer(JpegDecodeState* state) {
    if (state->exhausted) return -1;
    DecompressInfo* info = state->info;
    std::uint8_t* buffer = info->input_block + kJpegPushBack;
    if (info->bytes_in_buffer > 0)
        std::memmove(buffer, info->next_input_byte,
                     static_cast<std::size_t>(info->bytes_in_buffer));
    else
        info->bytes_in_buffer = 0;
    info->next_input_byte = buffer;
    long room = kJpegBufferSize - info->bytes_in_buffer;
    long left = state->strip_length - (state->strip_position - state->strip_start);
    if (left < 0) left = 0;
    // strip_position is left alone here, so the caller must supply a new strip before the next
    // call, or the same bytes are appended again. A strip that fits the room exactly counts as a
    // full buffer.
    if (left < room) {
        if (left > 0)
            std::memcpy(buffer + info->bytes_in_buffer, state->strip_position,
                        static_cast<std::size_t>(left));
        info->bytes_in_buffer += left;
        info->saved_input_byte = buffer;
        info->saved_bytes_in_buffer = info->bytes_in_buffer;
        if (!state->final_strip) return 1;
        state->exhausted = 1;
        return 2;
    }
    std::memcpy(buffer + info->bytes_in_buffer, state->strip_position,
                static_cast<std::size_t>(room));
    state->strip_position += room;
    info->bytes_in_buffer += room;
    info->saved_input_byte = buffer;
    info->saved_bytes_in_buffer = info->bytes_in_buffer;
    return 0;
}

namespace {

// State 1 has no case in the decode loop, so a later call ends in the default branch with error 1.
int Fail(JpegDecodeState* state, int error) {
    state->error = error;
    // Nothing of the image survives a failure, and no later call may
    // reach what was freed.
    if (state->info->emethods) state->info->emethods->free_all(&state->info->pools);
    state->state = 1;
    return -1;
}

// A unit that still does not fit a full buffer never will.
bool BufferFull(const DecompressInfo* info) {
    return info->bytes_in_buffer >= kJpegBufferSize;
}

} // namespace

// Runs until it has lines to hand over, needs a strip or fails. States 2 and 3 alternate until the
// headers are read, 5 and 6 between decoding and refilling. A result of 0 with need_input set asks
// for the next strip.
int decode_jpeg_lossy_color(JpegDecodeState* state) {
    DecompressInfo* info = state->info;
    state->lines = 0;
    state->need_input = 0;
    for (;;) {
        switch (state->state) {
        case 0:
            state->state = 2;
            break;
        case 2:
        case 6: {
            int r = fill_jpeg_decode_buffer(state);
            if (r == -1) return Fail(state, state->state == 2 ? 3 : 8);
            if (r == 1) {
                state->need_input = 1;
                return state->lines;
            }
            state->state = state->state == 2 ? 3 : 5;
            break;
        }
        case 3: {
            int r = JD_INIT(info, state->methods, state->memory, state->upsample);
            if (r == kJpegBadData) return Fail(state, 4);
            if (r == 1) {
                // With no room left a refill adds nothing, and states 2 and 3 would alternate for
                // ever.
                if (BufferFull(info)) return Fail(state, 4);
                state->state = 2;
            } else if (r == 0) {
                state->state = 4;
            } else {
                return Fail(state, 5);
            }
            break;
        }
        case 4:
            if (alloc_sampimage(info) != 0) return Fail(state, 6);
            state->state = 5;
            break;
        case 5: {
            int r = JD_PROCESS(info);
            if (r == 0) break;
            if (r == 1) {
                if (BufferFull(info)) return Fail(state, 7);
                state->state = 6;
            } else if (r == 2) {
                state->state = 7;
            } else if (r == 3) {
                state->state = 8;
            } else if (r == kJpegBadData) {
                return Fail(state, 7);
            } else {
                return Fail(state, 2);
            }
            break;
        }
        case 7:
            state->state = 5;
            // An image 100 lines high with a largest vertical factor of 2 is delivered as six
            // groups of 16 and, in state 8, a last one of 4.
            state->lines = 8 * info->max_v_samp_factor;
            info->lines_delivered += state->lines;
            return state->lines;
        case 8:
            state->state = 1;
            state->lines = static_cast<int>(info->image_height - info->lines_delivered);
            return state->lines;
        default:
            state->error = 1;
            return -1;
        }
    }
}

int decode_jpeg_lossy_gray(JpegDecodeState* state) {
    return decode_jpeg_lossy_color(state);
}
