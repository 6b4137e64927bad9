// The encoder's tables and its marker writer.  Each header is cut into
// steps; a step that does not fit is undone and redone whole by the next
// call.
#include <algorithm>
#include <cstring>

#include "xie/jpeg/jencoder.h"

// Supplies the encoder's default tables, loads a client's over them and writes the JPEG markers.
// The three write functions pass a step function to RunSteps, which keeps its position in
// resume_state and resume_step; 5, 6 and 7 stand for file header, scan header and trailer.
// Quantization tables are held in the order they are sent, so both loaders reorder through
// kJpegNaturalOrder and FileStep writes them straight out. j_c_defaults has to precede
// LoadJpegTables, since the later writer of a slot wins.
const std::uint8_t kJpegLumQuant[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const std::uint8_t kJpegChromQuant[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Counts by code length 1..16, index 0 unused.
const std::uint8_t kJpegDcLumBits[17] = {0, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const std::uint8_t kJpegDcLumValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const std::uint8_t kJpegDcChromBits[17] = {0, 0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
const std::uint8_t kJpegDcChromValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const std::uint8_t kJpegAcLumBits[17] = {0, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
const std::uint8_t kJpegAcLumValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
    0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
    0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
    0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
const std::uint8_t kJpegAcChromBits[17] = {0, 0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
const std::uint8_t kJpegAcChromValues[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
    0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
    0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
    0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
    0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
    0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
    0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

namespace {

// The counts per code length add up to the number of values to copy, so a bits array must match
// its values array: kJpegDcLumBits adds up to 12, the size of kJpegDcLumValues.
void SetTable(HuffmanTable* t, const std::uint8_t* bits, const std::uint8_t* values) {
    std::memset(t, 0, sizeof *t);
    int n = 0;
    for (int l = 1; l <= 16; l++)
        n += t->bits[l] = bits[l];
    std::memcpy(t->huffval, values, static_cast<std::size_t>(n));
    t->values = n;
}

// A full buffer refuses the byte and leaves the count alone. Bytes stored earlier in the same step
// are dropped by RunSteps, so callers just pass the failure up.
bool Emit(CompressInfo* info, int v) {
    if (info->count >= info->capacity) return false;
    info->output[info->count++] = static_cast<std::uint8_t>(v);
    return true;
}

// Most significant byte first, as JPEG wants: 16 goes out as 0x00 0x10.
bool Emit2(CompressInfo* info, long v) {
    return Emit(info, static_cast<int>((v >> 8) & 0xFF)) && Emit(info, static_cast<int>(v & 0xFF));
}

bool Marker(CompressInfo* info, int code) {
    return Emit(info, 0xFF) && Emit(info, code);
}

// A header step: 1 written, 0 did not fit, -999 cannot be written.
using Step = int (*)(CompressInfo* info, int step);

// Runs steps 1..n, from the kept one when the header is resumed; 0 done,
// 2 output full (the step is kept), -999.
int RunSteps(CompressInfo* info, int header, int n, Step step) {
    int first = 1;
    // The kept step counts only for the header that was interrupted; a different header starts at
    // step 1.
    if (info->resume_state == header) first = info->resume_step;
    for (int s = first; s <= n; s++) {
        long mark = info->count;
        int r = step(info, s);
        // Nothing is kept for resuming here, because repeating the step with more room would fail
        // the same way.
        if (r < 0) return kJpegBadData;
        if (r == 0) {
            // Moving the count back discards the half-written step, so the output never ends
            // inside one.
            info->count = mark;
            info->resume_state = header;
            info->resume_step = s;
            return 2;
        }
    }
    info->resume_state = 0;
    info->resume_step = 0;
    return 0;
}

bool Wide(const std::uint16_t* q) {
    return std::any_of(q, q + 64, [](std::uint16_t v) { return v > 255; });
}

int FileStep(CompressInfo* info, int step) {
    switch (step) {
    case 1: {
        static constexpr std::uint8_t app0[] = {'J', 'F', 'I', 'F', 0, 1, 1};
        // The length 16 covers itself (2), the seven bytes of app0, the unit (1), two densities
        // (4) and an empty thumbnail's sizes (2).
        if (!Marker(info, 0xD8) || !Marker(info, 0xE0) || !Emit2(info, 16)) return 0;
        for (std::uint8_t b : app0)
            if (!Emit(info, b)) return 0;
        return Emit(info, info->density_unit) && Emit2(info, info->X_density) &&
               Emit2(info, info->Y_density) && Emit(info, 0) && Emit(info, 0);
    }
    case 2:
        for (int t = 0; t < 4; t++) {
            bool used = false;
            for (int c = 0; c < info->num_components; c++)
                used |= info->comp_info[c].quant_tbl_no == t;
            // A slot is sent once however many components use it; by default the second and third
            // share slot 1.
            if (!used) continue;
            if (!info->quant_present[t]) return kJpegBadData;
            bool wide = Wide(info->quant_tbl[t]);
            // The length is 2 for itself, 1 for precision and slot, then 64 entries of one byte
            // (67) or two (131). The high nibble tells the decoder which.
            if (!Marker(info, 0xDB) || !Emit2(info, wide ? 131 : 67) ||
                !Emit(info, (wide ? 0x10 : 0) | t))
                return 0;
            for (std::uint16_t v : info->quant_tbl[t])
                if (wide ? !Emit2(info, v) : !Emit(info, v)) return 0;
        }
        return 1;
    case 3: {
        // The frame header has 16 bits for each dimension.
        if (info->image_width > 65535 || info->image_height > 65535) return kJpegBadData;
        bool extended = false;
        for (int c = 0; c < info->num_components; c++) {
            const ComponentInfo& ci = info->comp_info[c];
            extended |=
                Wide(info->quant_tbl[ci.quant_tbl_no]) || ci.dc_tbl_no > 1 || ci.ac_tbl_no > 1;
        }
        // Baseline (0xC0) allows 8-bit samples, 8-bit quantization entries and Huffman slots 0 and
        // 1. One 16-bit entry, as low qualities produce, is enough to require 0xC1.
        int code = info->arith_code ? 0xC9 : info->data_precision == 8 && !extended ? 0xC0 : 0xC1;
        int n = info->num_components;
        // Eight fixed bytes plus three per component, so 17 for color. Height goes before width.
        if (!Marker(info, code) || !Emit2(info, 8 + 3 * n) || !Emit(info, info->data_precision) ||
            !Emit2(info, info->image_height) || !Emit2(info, info->image_width) || !Emit(info, n))
            return 0;
        for (int c = 0; c < n; c++) {
            const ComponentInfo& ci = info->comp_info[c];
            if (!Emit(info, ci.component_id) ||
                !Emit(info, ci.h_samp_factor * 16 + ci.v_samp_factor) ||
                !Emit(info, ci.quant_tbl_no))
                return 0;
        }
        return 1;
    }
    }
    return 1;
}

int Dht(CompressInfo* info, int cls, int t) {
    // Components may share a table, so the flag sends it once. It is set only after the last byte
    // has fitted; a step that was rolled back therefore sends the table again.
    bool* sent = cls ? &info->ac_sent[t] : &info->dc_sent[t];
    if (*sent) return 1;
    if (!(cls ? info->ac_present[t] : info->dc_present[t])) return kJpegBadData;
    const HuffmanTable& h = cls ? info->ac_huff_tbl[t] : info->dc_huff_tbl[t];
    // 19 is the length itself (2), class and slot (1) and the 16 counts; a table of 12 values
    // gives 31.
    if (!Marker(info, 0xC4) || !Emit2(info, 19 + h.values) || !Emit(info, cls << 4 | t)) return 0;
    for (int l = 1; l <= 16; l++)
        if (!Emit(info, h.bits[l])) return 0;
    for (int i = 0; i < h.values; i++)
        if (!Emit(info, h.huffval[i])) return 0;
    *sent = true;
    return 1;
}

int ScanStep(CompressInfo* info, int step) {
    int n = info->num_components;
    // Each component has two steps, odd for its DC table and even for AC. With three components,
    // step 4 is the AC table of component 1, and step 7 falls through to the scan header.
    if (step <= 2 * n) {
        const ComponentInfo& ci = info->comp_info[(step - 1) / 2];
        return step % 2 ? Dht(info, 0, ci.dc_tbl_no) : Dht(info, 1, ci.ac_tbl_no);
    }
    // An interval of 0 means no restarts and no marker. It shares the step with the scan header,
    // so both are repeated together when space runs out.
    if (info->restart_interval &&
        (!Marker(info, 0xDD) || !Emit2(info, 4) || !Emit2(info, info->restart_interval)))
        return 0;
    // Two bytes of length, one for the component count, two per component and three closing bytes:
    // 12 for color.
    if (!Marker(info, 0xDA) || !Emit2(info, 6 + 2 * n) || !Emit(info, n)) return 0;
    for (int c = 0; c < n; c++) {
        const ComponentInfo& ci = info->comp_info[c];
        if (!Emit(info, ci.component_id) || !Emit(info, ci.dc_tbl_no * 16 + ci.ac_tbl_no)) return 0;
    }
    // Coefficients 0 to 63 in one pass at full precision, the fixed values of a sequential scan.
    return Emit(info, 0) && Emit(info, 63) && Emit(info, 0);
}

// Any result of huff_term other than 0 counts as not fitting: RunSteps restores the byte count and
// the next call repeats the step.
int TrailerStep(CompressInfo* info, int step) {
    // The bits still held go out with the marker, so that a full buffer
    // never cuts the stream short.
    if (step == 1) return huff_term(info) == 0;
    return Marker(info, 0xD9);
}

} // namespace

int write_file_header(CompressInfo* info) {
    return RunSteps(info, 5, 3, FileStep);
}

int write_scan_header(CompressInfo* info) {
    // Two table steps per component and the scan header: 7 for color, 3 for gray.
    return RunSteps(info, 6, 2 * info->num_components + 1, ScanStep);
}

int write_file_trailer(CompressInfo* info) {
    return RunSteps(info, 7, 2, TrailerStep);
}

void jselwjfif(CompressInfo*) {}

void j_set_quality(CompressInfo* info, int quality) {
    // The lower bound also keeps the division below from dividing by zero.
    quality = std::clamp(quality, 1, 100);
    // A percentage of the base tables: quality 50 gives 100, 75 gives 50 and 25 gives 200.
    long scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    const std::uint8_t* base[2] = {kJpegLumQuant, kJpegChromQuant};
    for (int t = 0; t < 2; t++) {
        for (int k = 0; k < 64; k++) {
            // Rounds to nearest: at quality 75 an entry of 16 becomes (800 + 50) / 100 = 8.
            long v = (base[t][kJpegNaturalOrder[k]] * scale + 50) / 100;
            // Quality 100 scales every entry to 0, and the clamp turns that into 1, since a
            // quantizer step cannot be 0. Entries above 255 are possible and make FileStep send
            // the table in 16 bits.
            info->quant_tbl[t][k] = static_cast<std::uint16_t>(std::clamp(v, 1L, 32767L));
        }
        info->quant_present[t] = true;
    }
}

void j_c_defaults(CompressInfo* info, int quality) {
    info->data_precision = 8;
    info->arith_code = false;
    info->restart_interval = 0;
    info->density_unit = 0;
    info->X_density = info->Y_density = 1;
    j_set_quality(info, quality);
    SetTable(&info->dc_huff_tbl[0], kJpegDcLumBits, kJpegDcLumValues);
    SetTable(&info->ac_huff_tbl[0], kJpegAcLumBits, kJpegAcLumValues);
    SetTable(&info->dc_huff_tbl[1], kJpegDcChromBits, kJpegDcChromValues);
    SetTable(&info->ac_huff_tbl[1], kJpegAcChromBits, kJpegAcChromValues);
    info->dc_present[0] = info->dc_present[1] = info->ac_present[0] = info->ac_present[1] = true;
    for (int c = 0; c < 3; c++) {
        ComponentInfo& ci = info->comp_info[c];
        ci.component_id = c + 1;
        ci.component_index = c;
        ci.quant_tbl_no = ci.dc_tbl_no = ci.ac_tbl_no = c ? 1 : 0;
        // The first component's factors are left alone here; JC_BEGINFRAME sets them for color and
        // j_monochrome_default for gray.
        if (c) ci.h_samp_factor = ci.v_samp_factor = 1;
    }
    if (info->num_components == 1) j_monochrome_default(info);
}

void j_monochrome_default(CompressInfo* info) {
    info->num_components = 1;
    ComponentInfo& ci = info->comp_info[0];
    ci.component_id = 1;
    ci.h_samp_factor = ci.v_samp_factor = 1;
    ci.quant_tbl_no = ci.dc_tbl_no = ci.ac_tbl_no = 0;
}

// Loads the technique's tables over the defaults; false when they are
// malformed.
bool LoadJpegTables(CompressInfo* info, const std::uint8_t* q, long q_length,
                    const std::uint8_t* ac, long ac_length, const std::uint8_t* dc,
                    long dc_length) {
    if (q && q_length) {
        // Allows one to four whole tables; the division below ignores leftover bytes, so 100 bytes
        // load one table.
        if (q_length < 64 || q_length >= 320) return false;
        for (long t = 0; t < q_length / 64; t++) {
            for (int k = 0; k < 64; k++) {
                int v = q[t * 64 + kJpegNaturalOrder[k]];
                // A zero entry is raised to 1, as in j_set_quality.
                info->quant_tbl[t][k] = static_cast<std::uint16_t>(v ? v : 1);
            }
            info->quant_present[t] = true;
        }
    }
    // Expects exactly two tables back to back, each 16 counts followed by its values. Both length
    // checks come before the reads they protect, and the limit of 256 is as many values as a byte
    // can tell apart. If the second table is malformed, the first has already replaced its
    // default.
    auto load = [](const std::uint8_t* data, long length, HuffmanTable* tables, bool* present) {
        long at = 0;
        for (int t = 0; t < 2; t++) {
            if (at + 16 > length) return false;
            std::uint8_t bits[17] = {};
            int n = 0;
            for (int l = 1; l <= 16; l++)
                n += bits[l] = data[at + l - 1];
            at += 16;
            if (n > 256 || at + n > length) return false;
            SetTable(&tables[t], bits, data + at);
            present[t] = true;
            at += n;
        }
        return true;
    };
    // A missing or empty block keeps the default tables. After a false return the earlier blocks
    // stay loaded, so the caller has to give up the frame, as JC_BEGINFRAME does.
    if (ac && ac_length && !load(ac, ac_length, info->ac_huff_tbl, info->ac_present)) return false;
    if (dc && dc_length && !load(dc, dc_length, info->dc_huff_tbl, info->dc_present)) return false;
    return true;
}
