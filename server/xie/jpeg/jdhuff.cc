// The Huffman entropy decoder: one MCU at a time, all or nothing, so that
// an MCU cut short by the end of the data is decoded again from its start.
#include <cstring>

#include "xie/jpeg/jdecoder.h"

namespace {

// Out of input, as opposed to kJpegBadData: the same MCU can be tried again when more bytes are
// there.
constexpr int kSuspend = -1;

// The bit reader's working copy; it reaches the record only when the whole
// MCU is decoded.
struct BitReader {
    // The input position is not part of the copy: next_input_byte and bytes_in_buffer move in the
    // record itself, so decoding an MCU again needs them set back to its start.
    DecompressInfo* info;
    std::uint32_t buffer;
    int bits;
};

bool FillBitBuffer(BitReader* r, int n) {
    DecompressInfo* info = r->info;
    // Below 25 bits another whole byte still fits the 32-bit buffer.
    while (r->bits < 25) {
        if (info->bytes_in_buffer <= 0) return false;
        int c = *info->next_input_byte;
        if (c == 0xFF) {
            // An FF means nothing without the byte after it, so it stays unread until both are
            // there.
            if (info->bytes_in_buffer < 2) return false;
            if (info->next_input_byte[1] != 0) {
                // A marker: it stays in the input for the restart logic,
                // and zeros stand in for the missing bits.
                while (r->bits < n) {
                    r->buffer <<= 8;
                    r->bits += 8;
                }
                return true;
            }
            // FF 00 is a stuffed data byte: both bytes are consumed and c stays FF.
            info->next_input_byte += 2;
            info->bytes_in_buffer -= 2;
        } else {
            info->next_input_byte++;
            info->bytes_in_buffer--;
        }
        r->buffer = (r->buffer << 8) | static_cast<std::uint32_t>(c);
        r->bits += 8;
    }
    return true;
}

bool GetBits(BitReader* r, int n, int* value) {
    if (n == 0) {
        *value = 0;
        return true;
    }
    // n is at most 16 here. Bits are taken from the top of the r->bits valid ones; older bits
    // above them are masked off.
    if (r->bits < n && !FillBitBuffer(r, n)) return false;
    r->bits -= n;
    *value = static_cast<int>((r->buffer >> r->bits) & ((1u << n) - 1));
    return true;
}

int Extend(int v, int s) {
    // Undoes the encoder's v - 1 form. With s = 3, 5 stays 5, but 2 is below 4 and becomes 2 - 8 +
    // 1 = -5. s must be at least 1.
    return v < (1 << (s - 1)) ? v - (1 << s) + 1 : v;
}

// A symbol; a code unmatched after 16 bits decodes as 0.
bool DecodeSymbol(BitReader* r, const HuffmanTable* table, int* symbol) {
    // Securing 16 bits up front covers the longest code, so the single-bit reads for a valid code
    // need no check.
    if (r->bits < 16 && !FillBitBuffer(r, 16)) return false;
    int code = 0;
    GetBits(r, 1, &code);
    int l = 1;
    while (l <= 16 && code > table->maxcode[l]) {
        int bit = 0;
        GetBits(r, 1, &bit);
        code = (code << 1) | bit;
        l++;
    }
    *symbol = 0;
    if (l > 16) return true;
    // The offset from the first code of this length is added to the position of its first value.
    // The bounds test keeps a damaged table from reading beyond its values, and the symbol then
    // stays 0.
    int index = table->valptr[l] + code - table->mincode[l];
    if (index >= 0 && index < table->values) *symbol = table->huffval[index];
    return true;
}

void FixHuffTable(HuffmanTable* table) {
    int p = 0;
    std::int32_t code = 0;
    // With two codes of length 2 and one of length 3, length 2 gets codes 0 to 1 from value 0, and
    // length 3 gets code 4 from value 2. The bits 100 therefore select the third value.
    for (int l = 1; l <= 16; l++) {
        if (table->bits[l]) {
            table->valptr[l] = p;
            table->mincode[l] = code;
            code += table->bits[l];
            p += table->bits[l];
            table->maxcode[l] = code - 1;
        } else {
            // Any code is greater than -1, so DecodeSymbol moves on to the next length.
            table->maxcode[l] = -1;
        }
        code <<= 1;
    }
    table->maxcode[17] = 0xFFFFF;
}

} // namespace

int huff_decoder_init(DecompressInfo* info) {
    info->get_buffer = 0;
    info->bits_left = 0;
    for (int i = 0; i < info->comps_in_scan; i++) {
        ComponentInfo* comp = info->cur_comp_info[i];
        HuffmanTable* dc = info->dc_huff_tbl_ptrs[comp->dc_tbl_no];
        HuffmanTable* ac = info->ac_huff_tbl_ptrs[comp->ac_tbl_no];
        // huff_decode_mcu uses these pointers without testing them, so a missing table must be
        // refused here.
        if (!dc || !ac || !info->quant_tbl_ptrs[comp->quant_tbl_no]) return kJpegBadData;
        FixHuffTable(dc);
        FixHuffTable(ac);
        // Predictors are indexed by position in the scan, the same index that MCU_membership
        // holds.
        info->last_dc_val[i] = 0;
    }
    info->restarts_to_go = info->restart_interval;
    info->next_restart_num = 0;
    return 0;
}

int huff_decode_mcu(DecompressInfo* info, JBLOCKROW* mcu_data) {
    BitReader r{info, info->get_buffer, info->bits_left};
    int restarts_to_go = info->restarts_to_go;
    int next_restart_num = info->next_restart_num;
    std::int32_t last_dc[kJpegMaxComponents];
    std::memcpy(last_dc, info->last_dc_val, sizeof last_dc);

    // The bits left before a restart marker are only padding and are dropped. Markers count D0 to
    // D7 and start over, and another one than expected goes to resync_to_restart.
    if (info->restart_interval && restarts_to_go == 0) {
        r.bits = 0;
        r.buffer = 0;
        int marker = scan_to_marker(info);
        if (marker < 0) return kSuspend;
        if (marker != 0xD0 + next_restart_num) {
            int result = info->methods->resync_to_restart(info, marker);
            if (result < 0) return kSuspend;
        }
        restarts_to_go = info->restart_interval;
        next_restart_num = (next_restart_num + 1) & 7;
        for (auto& dc : last_dc)
            dc = 0;
    }
    // Only the local counter drops, so an MCU that suspends and is decoded again is counted once.
    if (info->restart_interval) restarts_to_go--;

    for (int blkn = 0; blkn < info->blocks_in_MCU; blkn++) {
        JCOEF* block = *mcu_data[blkn];
        // Only nonzero AC values are stored below, so the rest must already be 0, also after an
        // abandoned attempt.
        std::memset(block, 0, sizeof(JBLOCK));
        int ci = info->MCU_membership[blkn];
        ComponentInfo* comp = info->cur_comp_info[ci];
        const HuffmanTable* dc_table = info->dc_huff_tbl_ptrs[comp->dc_tbl_no];
        const HuffmanTable* ac_table = info->ac_huff_tbl_ptrs[comp->ac_tbl_no];
        const std::uint16_t* q = info->quant_tbl_ptrs[comp->quant_tbl_no];

        int s = 0;
        if (!DecodeSymbol(&r, dc_table, &s)) return kSuspend;
        if (s > 16) return kJpegBadData;
        if (s) {
            int v = 0;
            if (!GetBits(&r, s, &v)) return kSuspend;
            // The prediction is 16 bits wide; hostile data wraps it.
            last_dc[ci] = static_cast<std::int16_t>(last_dc[ci] + Extend(v, s));
        }
        // The predictor is kept unscaled; only the stored coefficient is multiplied by its
        // quantiser step.
        block[0] = ClampCoefficient(static_cast<std::int64_t>(last_dc[ci]) * q[0]);

        for (int k = 1; k < 64;) {
            int rs = 0;
            if (!DecodeSymbol(&r, ac_table, &rs)) return kSuspend;
            // 0x23 means two zeros and then a 3-bit value, so from k = 1 the value lands at 3.
            s = rs & 15;
            int run = rs >> 4;
            if (s == 0) {
                if (run != 15) break;
                k += 16;
                // 64 is allowed: 16 zeros from k = 48 end the block exactly.
                if (k > 64) return kJpegBadData;
                continue;
            }
            k += run;
            if (k > 63) return kJpegBadData;
            int v = 0;
            if (!GetBits(&r, s, &v)) return kSuspend;
            // q follows the zigzag index, the block natural order. The check on k above keeps both
            // lookups within 64 entries.
            block[kJpegNaturalOrder[k]] =
                ClampCoefficient(static_cast<std::int64_t>(Extend(v, s)) * q[k]);
            k++;
        }
    }

    // The whole MCU is decoded, so the bit reader, restart counters and predictors are now
    // committed together.
    info->get_buffer = r.buffer;
    info->bits_left = r.bits;
    info->restarts_to_go = restarts_to_go;
    info->next_restart_num = next_restart_num;
    std::memcpy(info->last_dc_val, last_dc, sizeof last_dc);
    return 0;
}

void jseldhuffman(DecompressInfo* info) {
    info->methods->entropy_decoder_init = huff_decoder_init;
    info->methods->entropy_decode = huff_decode_mcu;
}
