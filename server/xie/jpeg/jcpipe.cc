// The encoding pipeline: lines gathered into MCU rows, padded, downsampled,
// cut into blocks, transformed, quantised and Huffman coded.  An MCU that
// does not fit in the output is undone whole and redone by the next call.
#include <algorithm>
#include <cstring>

#include "xie/jpeg/jdct.h"
#include "xie/jpeg/jencoder.h"

namespace {

// Wide intermediates: the column pass of extreme blocks passes 2^31.
constexpr std::int64_t Descale(std::int64_t x, int n) {
    // Half of 2^n is added before the shift, so halves round up: Descale(5, 1) is 3 and
    // Descale(-5, 1) is -2. n must be at least 1.
    return (x + (std::int64_t{1} << (n - 1))) >> n;
}

// One 8-point pass over d[0], d[stride], ...: the even outputs 0 and 4
// shifted by evenShift (left when positive), the others descaled by
// oddShift.
void FwdPass(std::int64_t* d, int stride, int evenShift, int oddShift) {
    // The pass works in place, so all eight inputs are folded into sums and differences before any
    // output is stored.
    std::int64_t tmp0 = d[0] + d[7 * stride], tmp7 = d[0] - d[7 * stride];
    std::int64_t tmp1 = d[stride] + d[6 * stride], tmp6 = d[stride] - d[6 * stride];
    std::int64_t tmp2 = d[2 * stride] + d[5 * stride], tmp5 = d[2 * stride] - d[5 * stride];
    std::int64_t tmp3 = d[3 * stride] + d[4 * stride], tmp4 = d[3 * stride] - d[4 * stride];
    std::int64_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
    std::int64_t tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
    // Outputs 0 and 4 carry no 13-bit constant, so their shift differs from the others by 13: left
    // 2 against right 11 in the row pass, right 5 against right 18 in the column pass. That keeps
    // all eight at one scale.
    auto even = [&](std::int64_t v) {
        return evenShift >= 0 ? v * (1 << evenShift) : Descale(v, -evenShift);
    };
    d[0] = even(tmp10 + tmp11);
    d[4 * stride] = even(tmp10 - tmp11);
    std::int64_t z1 = (tmp12 + tmp13) * FIX_0_541196100;
    d[2 * stride] = Descale(z1 + tmp13 * FIX_0_765366865, oddShift);
    d[6 * stride] = Descale(z1 - tmp12 * FIX_1_847759065, oddShift);
    // These sums need the plain differences, so they are formed before tmp4 to tmp7 are
    // overwritten by their own products.
    z1 = tmp4 + tmp7;
    std::int64_t z2 = tmp5 + tmp6, z3 = tmp4 + tmp6, z4 = tmp5 + tmp7;
    std::int64_t z5 = (z3 + z4) * FIX_1_175875602;
    tmp4 *= FIX_0_298631336;
    tmp5 *= FIX_2_053119869;
    tmp6 *= FIX_3_072711026;
    tmp7 *= FIX_1_501321110;
    z1 *= -FIX_0_899976223;
    z2 *= -FIX_2_562915447;
    z3 = z3 * -FIX_1_961570560 + z5;
    z4 = z4 * -FIX_0_390180644 + z5;
    d[7 * stride] = Descale(tmp4 + z1 + z3, oddShift);
    d[5 * stride] = Descale(tmp5 + z2 + z4, oddShift);
    d[3 * stride] = Descale(tmp6 + z2 + z3, oddShift);
    d[stride] = Descale(tmp7 + z1 + z4, oddShift);
}

// The number of significant bits of v (0 for 0).
int Magnitude(int v) {
    // 5 is binary 101 and gives 3, and so does -5.
    int n = 0;
    for (unsigned a = static_cast<unsigned>(v < 0 ? -v : v); a; a >>= 1)
        n++;
    return n;
}

bool EmitByte(CompressInfo* info, int v) {
    if (info->count >= info->capacity) return false;
    info->output[info->count++] = static_cast<std::uint8_t>(v);
    return true;
}

// Adds size bits of code; complete bytes go out, an FF stuffed with 00.
bool EmitBits(CompressInfo* info, std::uint32_t code, int size) {
    // Negative values arrive with their high bits set, hence the mask. At most 7 bits wait between
    // calls, and 16 more make 23, which the 32-bit buffer holds.
    info->put_buffer = info->put_buffer << size | (code & ((1u << size) - 1));
    info->put_bits += size;
    while (info->put_bits >= 8) {
        int c = static_cast<int>((info->put_buffer >> (info->put_bits - 8)) & 0xFF);
        // Nothing is undone here on failure: huff_encode puts back the bit state of a failed MCU
        // and extract_MCUs its byte count.
        if (!EmitByte(info, c)) return false;
        if (c == 0xFF && !EmitByte(info, 0)) return false;
        info->put_bits -= 8;
    }
    info->put_buffer &= (1u << info->put_bits) - 1;
    return true;
}

// 1 written, 0 output full, -999 a symbol without code.
int EmitSymbol(CompressInfo* info, const HuffmanCodes& codes, int symbol) {
    // make_huff_codes clears the table first and real codes have 1 to 16 bits, so size 0 marks a
    // symbol the table lacks.
    if (!codes.size[symbol]) return kJpegBadData;
    return EmitBits(info, codes.code[symbol], codes.size[symbol]) ? 1 : 0;
}

int EncodeOneBlock(CompressInfo* info, const JCOEF* block, int diff, const HuffmanCodes& dc,
                   const HuffmanCodes& ac) {
    int size = Magnitude(diff);
    int r = EmitSymbol(info, dc, size);
    if (r <= 0) return r;
    // A negative value goes out as the low bits of itself minus 1: -3 has size 2 and -4 ends in
    // 00, so 00 is sent, while 3 is sent as 11. Size 0 has no bits to follow.
    if (size && !EmitBits(info, static_cast<std::uint32_t>(diff < 0 ? diff - 1 : diff), size))
        return 0;
    int run = 0;
    for (int k = 1; k < 64; k++) {
        int v = block[k];
        if (!v) {
            run++;
            continue;
        }
        // The symbol has four bits for the run, so each 0xF0 takes off 16 zeros. 18 zeros before a
        // 5 give 0xF0, then 0x23 (run 2, size 3) and the bits 101. Waiting for a nonzero value
        // keeps trailing zeros from costing any 0xF0.
        for (; run > 15; run -= 16)
            if ((r = EmitSymbol(info, ac, 0xF0)) <= 0) return r;
        size = Magnitude(v);
        // A size of 16 would spill into the run half of the symbol.
        if (size > 15) return kJpegBadData;
        if ((r = EmitSymbol(info, ac, run << 4 | size)) <= 0) return r;
        if (!EmitBits(info, static_cast<std::uint32_t>(v < 0 ? v - 1 : v), size)) return 0;
        run = 0;
    }
    // Symbol 0 stands for all the trailing zeros. When coefficient 63 is nonzero, run is 0 and the
    // block ends without it.
    if (run && (r = EmitSymbol(info, ac, 0)) <= 0) return r;
    return 1;
}

// The ratio of a component's factor to the largest, or 0 when it is not
// whole.
int Ratio(int largest, int factor) {
    // 2 and 1 give 2, but 3 and 2 give 0. jcXIE_init refuses a 0, so Downsample can divide by the
    // product of its two ratios.
    return largest % factor ? 0 : largest / factor;
}

// Averages each hstep x vstep group, halves rounded up: copy, h2v1, h2v2
// and the integral case are this with their steps.
void Downsample(CompressInfo* info, int c) {
    const ComponentInfo& ci = info->comp_info[c];
    int hs = Ratio(info->max_h_samp_factor, ci.h_samp_factor);
    int vs = Ratio(info->max_v_samp_factor, ci.v_samp_factor);
    // width and rows measure the output. Multiplied by hs and vs they cover the whole padded MCU
    // row, so the edges must have been expanded first.
    long width = info->MCUs_per_row * 8 * ci.h_samp_factor;
    int rows = 8 * ci.v_samp_factor;
    int n = hs * vs;
    for (int r = 0; r < rows; r++) {
        JSAMPROW out = info->downsampled[c][r];
        if (n == 1) {
            std::memcpy(out, info->gathered[c][r], static_cast<std::size_t>(width));
            continue;
        }
        for (long j = 0; j < width; j++) {
            int sum = 0;
            for (int y = 0; y < vs; y++) {
                const JSAMPLE* in = info->gathered[c][r * vs + y] + j * hs;
                for (int x = 0; x < hs; x++)
                    sum += in[x];
            }
            // A 2 x 2 group with the sum 10 gives (10 + 2) / 4 = 3.
            out[j] = static_cast<JSAMPLE>((sum + n / 2) / n);
        }
    }
}

void EdgeExpand(CompressInfo* info) {
    for (int c = 0; c < info->num_components; c++) {
        JSAMPARRAY rows = info->gathered[c];
        // The right edge is filled first because the copies below take the last gathered line at
        // its full padded width.
        for (int r = 0; r < info->lines_gathered; r++)
            std::memset(rows[r] + info->image_width, rows[r][info->image_width - 1],
                        static_cast<std::size_t>(info->padded_width - info->image_width));
        // The source is row lines_gathered - 1, so at least one line must have been gathered; both
        // callers of CloseRow make sure of it.
        for (int r = info->lines_gathered; r < info->rows_per_MCU_row; r++)
            std::memcpy(rows[r], rows[info->lines_gathered - 1],
                        static_cast<std::size_t>(info->padded_width));
    }
}

// The gathered MCU row, expanded and downsampled; ready to compress.
void CloseRow(CompressInfo* info) {
    // Edge expansion reads lines_gathered, so the count is cleared only afterwards. From here on
    // the row lives in downsampled, which must stay as it is until row_pending drops, since a
    // resumed call reads it again.
    info->methods->edge_expand(info);
    for (int c = 0; c < info->num_components; c++)
        info->methods->downsample[c](info, c);
    info->lines_gathered = 0;
    info->row_pending = true;
    info->resume_MCU = 0;
}

// Compresses what is left of the pending row; 0, -1 (resumable) or -999.
int FinishRow(CompressInfo* info) {
    // No pending row counts as success. On failure row_pending stays set, so the next call carries
    // on at resume_MCU.
    if (!info->row_pending) return 0;
    int r = extract_MCUs(info);
    if (r) return r;
    info->row_pending = false;
    info->MCU_rows_done++;
    return 0;
}

} // namespace

void j_fwd_dct(JCOEF* block) {
    // The row pass leaves its results 4 times too large, and the column pass takes out that 4 and
    // the transform's own factor of 8. A block of -128 gives -4096 at the head of each row, then 8
    // * -4096 / 32 = -1024.
    std::int64_t d[64];
    for (int i = 0; i < 64; i++)
        d[i] = block[i];
    for (int row = 0; row < 8; row++)
        FwdPass(d + 8 * row, 1, kPass1Bits, kConstBits - kPass1Bits);
    // Row results are narrowed to JCOEF between the passes. Samples from -128 to 127 give results
    // that fit 16 bits, so for them nothing changes.
    for (int i = 0; i < 64; i++)
        d[i] = static_cast<JCOEF>(d[i]);
    for (int col = 0; col < 8; col++)
        FwdPass(d + col, 8, -(kPass1Bits + 3), kConstBits + kPass1Bits + 3);
    for (int i = 0; i < 64; i++)
        block[i] = static_cast<JCOEF>(d[i]);
}

bool make_huff_codes(const HuffmanTable& table, HuffmanCodes* codes) {
    std::memset(codes, 0, sizeof *codes);
    // Codes of one length count upwards, and going to the next length appends a 0 bit. Two codes
    // of length 2 and one of length 3 come out as 00, 01 and 100.
    std::uint32_t code = 0;
    int k = 0;
    for (int l = 1; l <= 16; l++) {
        for (int i = 0; i < table.bits[l]; i++, k++) {
            // No code of this length is left: the counts over-subscribe it.
            if (code >= (1u << l) || k >= table.values) return false;
            int symbol = table.huffval[k];
            codes->code[symbol] = static_cast<std::uint16_t>(code++);
            codes->size[symbol] = static_cast<std::uint8_t>(l);
        }
        code <<= 1;
    }
    return true;
}

int huff_encode(CompressInfo* info, JBLOCK* blocks) {
    // The bit state and the DC predictors are saved here and put back if any block fails. Bytes
    // already written are left to the caller, which holds the old count.
    std::uint32_t buffer = info->put_buffer;
    int bits = info->put_bits;
    int dc[kJpegMaxComponents];
    std::copy(info->last_dc_val, info->last_dc_val + kJpegMaxComponents, dc);
    for (int b = 0; b < info->blocks_in_MCU; b++) {
        int c = info->MCU_membership[b];
        const ComponentInfo& ci = info->comp_info[c];
        // The prediction is the previous block of the same component, even inside one MCU: DC
        // values 10 and then 7 send -3.
        int diff = blocks[b][0] - info->last_dc_val[c];
        info->last_dc_val[c] = blocks[b][0];
        int r = EncodeOneBlock(info, blocks[b], diff, info->dc_codes[ci.dc_tbl_no],
                               info->ac_codes[ci.ac_tbl_no]);
        if (r <= 0) {
            info->put_buffer = buffer;
            info->put_bits = bits;
            std::copy(dc, dc + kJpegMaxComponents, info->last_dc_val);
            return r < 0 ? kJpegBadData : kJpegFull;
        }
    }
    return 0;
}

int huff_term(CompressInfo* info) {
    std::uint32_t buffer = info->put_buffer;
    int bits = info->put_bits;
    // Seven 1 bits complete whatever byte is partly filled. With 3 bits waiting, 10 bits yield one
    // byte and two spare ones, which are dropped below; with none waiting no byte goes out.
    if (!EmitBits(info, 0x7F, 7)) {
        info->put_buffer = buffer;
        info->put_bits = bits;
        return kJpegFull;
    }
    info->put_buffer = 0;
    info->put_bits = 0;
    return 0;
}

int extract_MCUs(CompressInfo* info) {
    JBLOCK blocks[kJpegMaxBlocksInMCU];
    // A resumed call starts at the MCU that did not fit and transforms it again from the
    // downsampled rows.
    for (long m = info->resume_MCU; m < info->MCUs_per_row; m++) {
        int b = 0;
        for (int c = 0; c < info->num_components; c++) {
            const ComponentInfo& ci = info->comp_info[c];
            const std::uint16_t* q = info->quant_tbl[ci.quant_tbl_no];
            // Blocks run by component, then down, then across; huff_encode relies on b matching
            // the order in which jcXIE_init filled MCU_membership.
            for (int v = 0; v < ci.v_samp_factor; v++)
                for (int h = 0; h < ci.h_samp_factor; h++, b++) {
                    JCOEF samples[64];
                    long x0 = (m * ci.h_samp_factor + h) * 8;
                    for (int y = 0; y < 8; y++) {
                        const JSAMPLE* row = info->downsampled[c][v * 8 + y] + x0;
                        for (int x = 0; x < 8; x++)
                            samples[8 * y + x] = static_cast<JCOEF>(row[x] - 128);
                    }
                    j_fwd_dct(samples);
                    for (int k = 0; k < 64; k++) {
                        // The transform leaves natural order, while blocks and q are indexed in
                        // zigzag order.
                        int coef = samples[kJpegNaturalOrder[k]];
                        int qv = q[k];
                        // Rounding the magnitude treats both signs alike: -7 with a step of 4
                        // gives -((7 + 2) / 4) = -2.
                        coef = coef >= 0 ? (coef + qv / 2) / qv : -((-coef + qv / 2) / qv);
                        blocks[b][k] = static_cast<JCOEF>(coef);
                    }
                }
        }
        long mark = info->count;
        int r = info->methods->entropy_encode(info, blocks);
        // An MCU that does not fit an empty buffer never will.
        if (r == kJpegFull && mark == 0) return kJpegBadData;
        if (r == kJpegFull) {
            // Cutting count back drops the bytes of the unfinished MCU. The entropy coder has
            // already restored its own state, so the same MCU can be coded afresh.
            info->count = mark;
            info->resume_state = 3;
            info->resume_MCU = m;
            return kJpegFull;
        }
        if (r) return kJpegBadData;
    }
    info->resume_state = 0;
    info->resume_MCU = 0;
    return 0;
}

int jcXIE_init(CompressInfo* info) {
    int n = info->num_components;
    if (n < 1 || n > kJpegMaxComponents || info->image_width < 1 || info->image_height < 1)
        return kJpegBadData;
    int maxH = 1, maxV = 1, blocks = 0;
    for (int c = 0; c < n; c++) {
        const ComponentInfo& ci = info->comp_info[c];
        if (ci.h_samp_factor < 1 || ci.h_samp_factor > 4 || ci.v_samp_factor < 1 ||
            ci.v_samp_factor > 4)
            return kJpegBadData;
        maxH = std::max(maxH, ci.h_samp_factor);
        maxV = std::max(maxV, ci.v_samp_factor);
        blocks += ci.h_samp_factor * ci.v_samp_factor;
    }
    // MCU_membership has kJpegMaxBlocksInMCU entries, so this check must precede the loop that
    // fills it.
    if (blocks > kJpegMaxBlocksInMCU) return kJpegBadData;
    info->max_h_samp_factor = maxH;
    info->max_v_samp_factor = maxV;
    info->rows_per_MCU_row = 8 * maxV;
    // Partial MCUs count as whole: width 17 with maxH 2 gives 32 / 16 = 2 MCUs and a padded width
    // of 32.
    info->MCUs_per_row = (info->image_width + 8 * maxH - 1) / (8 * maxH);
    info->MCU_rows = (info->image_height + 8 * maxV - 1) / (8 * maxV);
    info->padded_width = info->MCUs_per_row * 8 * maxH;
    info->blocks_in_MCU = blocks;
    for (int c = 0, b = 0; c < n; c++) {
        ComponentInfo& ci = info->comp_info[c];
        if (!Ratio(maxH, ci.h_samp_factor) || !Ratio(maxV, ci.v_samp_factor)) return kJpegBadData;
        // The size without padding, rounded up: width 17 at factor 1 of 2 gives 9, while
        // downsampled_width is 16.
        ci.true_comp_width = (info->image_width * ci.h_samp_factor + maxH - 1) / maxH;
        ci.true_comp_height = (info->image_height * ci.v_samp_factor + maxV - 1) / maxV;
        ci.MCU_width = ci.h_samp_factor;
        ci.MCU_height = ci.v_samp_factor;
        ci.MCU_blocks = ci.h_samp_factor * ci.v_samp_factor;
        ci.downsampled_width = info->MCUs_per_row * 8 * ci.h_samp_factor;
        // Factors 2x2, 1x1 and 1x1 fill the list with 0, 0, 0, 0, 1, 2.
        for (int k = 0; k < ci.MCU_blocks; k++)
            info->MCU_membership[b++] = c;
        if (ci.quant_tbl_no > 3 || !info->quant_present[ci.quant_tbl_no] || ci.dc_tbl_no > 3 ||
            ci.ac_tbl_no > 3 || !info->dc_present[ci.dc_tbl_no] || !info->ac_present[ci.ac_tbl_no])
            return kJpegBadData;
        if (!make_huff_codes(info->dc_huff_tbl[ci.dc_tbl_no], &info->dc_codes[ci.dc_tbl_no]) ||
            !make_huff_codes(info->ac_huff_tbl[ci.ac_tbl_no], &info->ac_codes[ci.ac_tbl_no]))
            return kJpegBadData;
        // The gathered rows hold every component at full resolution; only the downsampled ones
        // shrink with its factors.
        info->gathered[c] = info->emethods->alloc_small_sarray(&info->pools, info->padded_width,
                                                               info->rows_per_MCU_row);
        info->downsampled[c] = info->emethods->alloc_small_sarray(
            &info->pools, ci.downsampled_width, 8 * ci.v_samp_factor);
        if (!info->gathered[c] || !info->downsampled[c]) return kJpegBadData;
        info->methods->downsample[c] = Downsample;
    }
    info->methods->edge_expand = EdgeExpand;
    info->methods->entropy_encode = huff_encode;
    info->put_buffer = 0;
    info->put_bits = 0;
    std::fill(info->last_dc_val, info->last_dc_val + kJpegMaxComponents, 0);
    info->lines_gathered = 0;
    info->lines_needed = 0;
    info->next_line = 0;
    info->MCU_rows_done = 0;
    info->row_pending = false;
    return 0;
}

int jcXIE_get(CompressInfo* info, long line, const std::uint8_t* const* samples) {
    if (info->row_pending) {
        int r = FinishRow(info);
        // 3 tells the caller that this line was not taken and must be passed again.
        if (r) return r == kJpegFull ? 3 : r;
    }
    if (line >= info->image_height) return 0;
    if (info->lines_gathered == 0)
        info->lines_needed =
            static_cast<int>(std::min<long>(info->rows_per_MCU_row, info->image_height - line));
    for (int c = 0; c < info->num_components; c++)
        std::memcpy(info->gathered[c][info->lines_gathered], samples[c],
                    static_cast<std::size_t>(info->image_width));
    info->lines_gathered++;
    info->next_line = line + 1;
    if (info->lines_gathered < info->lines_needed) return 0;
    CloseRow(info);
    int r = FinishRow(info);
    // 2 means the line was taken but its row is not fully written; the next call finishes it
    // before taking another.
    return r == kJpegFull ? 2 : r;
}

int jcXIE_term(CompressInfo* info) {
    // In state 7 the rows are skipped and only the trailer is tried. Otherwise the pending row
    // goes first, because closing a partly gathered one overwrites the downsampled rows.
    if (info->resume_state != 7) {
        int r = FinishRow(info);
        if (r) return r;
        if (info->lines_gathered) {
            CloseRow(info);
            if ((r = FinishRow(info))) return r;
        }
    }
    int r = write_file_trailer(info);
    if (r == 2) return kJpegFull;
    if (r) return kJpegBadData;
    // The pools are freed only once the trailer is out, since a call that returned kJpegFull still
    // needs them when repeated.
    info->emethods->free_all(&info->pools);
    info->set_up = false;
    return 0;
}
