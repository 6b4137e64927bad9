// The encoder's entry points and the state machine the export engine drives
// it through: headers, lines, then the end of the stream.
#include <cstring>

#include "xie/jpeg/jencoder.h"

namespace {

// Runs a JPEG encoding as a resumable state machine over one CompressInfo. JC_INIT comes first,
// JC_BEGINFRAME loads the tables and writes the headers, the scanline calls feed rows and
// JC_ENDFRAME closes the stream. encode_jpeg_lossy_color strings these together: a call continues
// from s->state and returns the lines taken, or -1 with s->error set. The machine never enters
// kJpegEncodeFinish by itself; the caller sets that state once the lines are through.
constexpr int kQuality = 75;

int StartMethod(CompressInfo* info) {
    return jcXIE_init(info);
}

int EndMethod(CompressInfo* info) {
    return jcXIE_term(info);
}

} // namespace

int JC_INIT(CompressInfo* info, JpegCompressMethods* methods, JpegMemoryMethods* memory) {
    info->methods = methods;
    info->emethods = memory;
    jcselmemmgr(memory);
    // Zero means that no header is waiting to be resumed, which JC_BEGINFRAME reads as a fresh
    // start.
    info->resume_state = 0;
    info->resume_step = 0;
    info->set_up = false;
    methods->c_start = StartMethod;
    methods->c_end = EndMethod;
    return 0;
}

int JC_BEGINFRAME(CompressInfo* info, int components, long width, long height,
                  const std::uint8_t* q, long q_length, const std::uint8_t* ac, long ac_length,
                  const std::uint8_t* dc, long dc_length, const std::uint16_t* h,
                  const std::uint16_t* v) {
    // Setup happens once, so a call that resumes a cut header neither reloads the tables nor runs
    // c_start again.
    if (!info->set_up) {
        info->num_components = components == 3 ? 3 : 1;
        info->image_width = width;
        info->image_height = height;
        if (info->num_components > 1) {
            int sum = 0;
            for (int c = 0; c < 3; c++) {
                // Factors must be 1 to 4 and their products must fit one MCU: 2x2, 1x1 and 1x1 add
                // up to 6 blocks.
                if (h[c] < 1 || h[c] > 4 || v[c] < 1 || v[c] > 4) return kJpegBadData;
                sum += h[c] * v[c];
            }
            if (sum > kJpegMaxBlocksInMCU) return kJpegBadData;
        }
        // The defaults come first because they write the same fields as the steps below; run
        // later, they would undo the client's sampling factors and tables.
        j_c_defaults(info, kQuality);
        // Gray skips this loop and keeps the 1x1 factors that the defaults gave it.
        for (int c = 0; c < info->num_components && info->num_components > 1; c++) {
            info->comp_info[c].h_samp_factor = h[c];
            info->comp_info[c].v_samp_factor = v[c];
        }
        jselwjfif(info);
        if (!LoadJpegTables(info, q, q_length, ac, ac_length, dc, dc_length)) return kJpegBadData;
        info->set_up = true;
        if (info->methods->c_start(info)) return kJpegBadData;
    }
    // State 6 means the scan header was cut, so the file header is already out and must not be
    // written twice.
    if (info->resume_state == 0 || info->resume_state == 5) {
        int r = write_file_header(info);
        if (r) return r;
    }
    return write_scan_header(info);
}

int JC_SCANLINE_RGB(CompressInfo* info, long* line, const std::uint8_t* r, const std::uint8_t* g,
                    const std::uint8_t* b) {
    const std::uint8_t* samples[3] = {r, g, b};
    int result = jcXIE_get(info, *line, samples);
    return result == kJpegFull ? 2 : result;
}

int JC_SCANLINE_GRAY(CompressInfo* info, long* line, const std::uint8_t* gray) {
    const std::uint8_t* samples[1] = {gray};
    int result = jcXIE_get(info, *line, samples);
    return result == kJpegFull ? 2 : result;
}

int JC_ENDFRAME(CompressInfo* info) {
    int r = info->methods->c_end(info);
    return r == kJpegFull ? 2 : r;
}

void FreeJpegEncode(CompressInfo* info) {
    if (info->emethods) info->emethods->free_all(&info->pools);
    // Makes the next JC_BEGINFRAME do the full setup again.
    info->set_up = false;
}

int encode_jpeg_lossy_color(JpegEncodeState* s) {
    CompressInfo* info = s->info;
    s->output_bytes = 0;
    s->lines_taken = 0;
    for (;;) {
        switch (s->state) {
        case 0:
            s->state = 2;
            break;
        case 2: {
            // The machine clears the byte count only here; later calls append from whatever count
            // the caller left in info.
            info->count = 0;
            int r = JC_BEGINFRAME(info, s->components, s->width, s->height, s->table_data[0],
                                  s->table_length[0], s->table_data[1], s->table_length[1],
                                  s->table_data[2], s->table_length[2], s->h_factor, s->v_factor);
            if (r == kJpegBadData) {
                s->error = 4;
                return -1;
            }
            if (r == 2) {
                s->state = 3;
            } else if (r == 0) {
                s->state = 4;
            } else {
                s->error = 5;
                return -1;
            }
            break;
        }
        case 3:
            // Headers that do not fit in one output buffer end the encoding.
            s->error = 5;
            return -1;
        case 4:
            // The headers go out by themselves: no line is taken, and need_input asks the caller
            // for the first ones.
            s->state = 5;
            s->need_input = 1;
            s->output_bytes = info->count;
            return 0;
        case 5:
            s->state = s->components == 3 ? 10 : 11;
            break;
        case 10:
        case 11: {
            if (s->lines_offered <= 0) {
                s->output_bytes = info->count;
                return s->lines_taken;
            }
            // next_line is the row within the image and runs on across calls, while lines_taken
            // restarts at 0 and indexes the lines offered in this call.
            long line = s->next_line;
            int i = s->lines_taken;
            int r = s->state == 10 ? JC_SCANLINE_RGB(info, &line, s->band_lines[0][i],
                                                     s->band_lines[1][i], s->band_lines[2][i])
                                   : JC_SCANLINE_GRAY(info, &line, s->band_lines[0][i]);
            if (r == 3) {
                // The row before is still being written: the line waits.
                s->output_bytes = info->count;
                return s->lines_taken;
            }
            // Both results mean the line was consumed; 2 adds that the output is full, so the call
            // has to return.
            if (r == 0 || r == 2) {
                s->next_line++;
                s->lines_taken++;
                s->lines_offered--;
            }
            if (r == 2) {
                s->output_bytes = info->count;
                return s->lines_taken;
            }
            // The call returns as soon as there are bytes to hand over; otherwise it goes through
            // state 5 to the next line.
            if (r == 0) {
                s->state = 5;
                s->output_bytes = info->count;
                if (s->output_bytes) return s->lines_taken;
                break;
            }
            s->error = r == kJpegBadData ? 7 : 2;
            return -1;
        }
        case kJpegEncodeFinish: {
            int r = JC_ENDFRAME(info);
            s->output_bytes = info->count;
            // Bytes are handed over even when the trailer is incomplete: with r == 2 the state
            // stays, and the next call resumes the ending. A full result without a single byte is
            // an error, as repeating it would make no progress.
            if (s->output_bytes) {
                if (r == 0) s->state = kJpegEncodeDone;
                if (r == kJpegBadData) {
                    s->error = 10;
                    return -1;
                }
                return s->lines_taken;
            }
            if (r == 0) {
                s->state = kJpegEncodeDone;
                return s->lines_taken;
            }
            s->error = r == kJpegBadData ? 10 : 11;
            return -1;
        }
        default:
            s->error = 1;
            return -1;
        }
    }
}

int encode_jpeg_lossy_gray(JpegEncodeState* state) {
    return encode_jpeg_lossy_color(state);
}
