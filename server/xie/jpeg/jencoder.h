// The baseline JPEG encoder of the image export engine: lines in, a JFIF
// stream out into the engine's buffer.  When the buffer fills, the encoder
// stops at the start of the marker step or MCU that did not fit and redoes
// it at the next call, so no byte is lost or written twice.
#pragma once

#include <cstdint>

#include "xie/jpeg/jdecoder.h"
#include "xie/jpeg/jmemmgr.h"

constexpr int kJpegOutputBuffer = 4096;
constexpr int kJpegFull = -1; // a write found the output buffer full

// The standard's example tables: luminance and chrominance quantisers in
// natural order, and the DC and AC Huffman tables as counts and values.
extern const std::uint8_t kJpegLumQuant[64];
extern const std::uint8_t kJpegChromQuant[64];
extern const std::uint8_t kJpegDcLumBits[17], kJpegDcLumValues[12];
extern const std::uint8_t kJpegDcChromBits[17], kJpegDcChromValues[12];
extern const std::uint8_t kJpegAcLumBits[17], kJpegAcLumValues[162];
extern const std::uint8_t kJpegAcChromBits[17], kJpegAcChromValues[162];

struct CompressInfo;

// The encoder's method vector, in slot order.
struct JpegCompressMethods {
    int (*c_start)(CompressInfo* info);
    int (*c_end)(CompressInfo* info);
    void (*edge_expand)(CompressInfo* info);
    void (*downsample[kJpegMaxComponents])(CompressInfo* info, int component);
    int (*entropy_encode)(CompressInfo* info, JBLOCK* blocks);
};

// What a Huffman table codes each symbol as; size 0: the symbol is absent.
struct HuffmanCodes {
    std::uint16_t code[256];
    std::uint8_t size[256];
};

struct CompressInfo {
    JpegCompressMethods* methods;
    JpegMemoryMethods* emethods;
    JpegPools pools;

    // The output window.
    std::uint8_t* output;
    long capacity;
    long count;

    // 0 none, 3 an MCU interrupted, 4 a marker step interrupted, 5 and 6
    // the file or scan header interrupted, 7 the trailer interrupted.
    int resume_state;
    int resume_step;
    long resume_MCU;
    long resume_count;
    bool set_up;

    int data_precision;
    long image_width;
    long image_height;
    int num_components;
    ComponentInfo comp_info[kJpegMaxComponents];
    std::uint16_t quant_tbl[4][64]; // zigzag order
    bool quant_present[4];
    HuffmanTable dc_huff_tbl[4];
    HuffmanTable ac_huff_tbl[4];
    bool dc_present[4], ac_present[4];
    bool dc_sent[4], ac_sent[4];
    HuffmanCodes dc_codes[4], ac_codes[4];
    int restart_interval;
    int density_unit;
    std::uint16_t X_density, Y_density;
    bool arith_code;

    // Pipeline.
    int max_h_samp_factor, max_v_samp_factor;
    long padded_width;
    int rows_per_MCU_row;
    long MCUs_per_row;
    long MCU_rows;
    int blocks_in_MCU;
    int MCU_membership[kJpegMaxBlocksInMCU];
    JSAMPARRAY gathered[kJpegMaxComponents];    // one MCU row at the padded width
    JSAMPARRAY downsampled[kJpegMaxComponents]; // 8 x V rows of the rounded width
    int lines_gathered;
    int lines_needed;
    long next_line;
    long MCU_rows_done;
    bool row_pending; // downsampled, not yet wholly compressed

    // Entropy coder.
    std::uint32_t put_buffer;
    int put_bits;
    int last_dc_val[kJpegMaxComponents];
};

struct JpegEncodeState {
    int state;
    int error;
    int components;
    long width, height;
    long output_bytes;
    int lines_taken;
    int lines_offered;
    long next_line;
    std::uint8_t* const* band_lines[3];
    CompressInfo* info;
    int need_input;
    std::uint16_t h_factor[3], v_factor[3];
    long table_length[3]; // quantisation, AC, DC
    const std::uint8_t* table_data[3];
};

// The encoder states the engine sets and tests.
constexpr int kJpegEncodeDone = 1;
constexpr int kJpegEncodeFinish = 13;

int JC_INIT(CompressInfo* info, JpegCompressMethods* methods, JpegMemoryMethods* memory);
int JC_BEGINFRAME(CompressInfo* info, int components, long width, long height,
                  const std::uint8_t* q, long q_length, const std::uint8_t* ac, long ac_length,
                  const std::uint8_t* dc, long dc_length, const std::uint16_t* h,
                  const std::uint16_t* v);
// 0 taken, 2 taken but its MCU row's compression was cut short, 3 not
// taken (the row before it is still being compressed), -999.
int JC_SCANLINE_RGB(CompressInfo* info, long* line, const std::uint8_t* r, const std::uint8_t* g,
                    const std::uint8_t* b);
int JC_SCANLINE_GRAY(CompressInfo* info, long* line, const std::uint8_t* gray);
int JC_ENDFRAME(CompressInfo* info);

// Lines taken by the call, 0 when the headers were just written, or -1
// with the error set.
int encode_jpeg_lossy_color(JpegEncodeState* state);
int encode_jpeg_lossy_gray(JpegEncodeState* state);
// Releases whatever an encoding left allocated.
void FreeJpegEncode(CompressInfo* info);

// The pieces behind them.
void j_c_defaults(CompressInfo* info, int quality);
void j_set_quality(CompressInfo* info, int quality);
void j_monochrome_default(CompressInfo* info);
void jselwjfif(CompressInfo* info);
bool LoadJpegTables(CompressInfo* info, const std::uint8_t* q, long q_length,
                    const std::uint8_t* ac, long ac_length, const std::uint8_t* dc, long dc_length);
int jcXIE_init(CompressInfo* info);
int jcXIE_get(CompressInfo* info, long line, const std::uint8_t* const* samples);
int jcXIE_term(CompressInfo* info);
int write_file_header(CompressInfo* info);
int write_scan_header(CompressInfo* info);
int write_file_trailer(CompressInfo* info);
int huff_encode(CompressInfo* info, JBLOCK* blocks);
int huff_term(CompressInfo* info);
// Builds the codes of a table; false when its counts over-subscribe a
// code length.
bool make_huff_codes(const HuffmanTable& table, HuffmanCodes* codes);
int extract_MCUs(CompressInfo* info);
void j_fwd_dct(JCOEF* block);
