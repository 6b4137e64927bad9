// The baseline JPEG decoder of the image import engine: strips in, lines
// out one MCU row at a time, suspending whenever the data in hand does not
// finish the current marker segment or MCU.
#pragma once

#include <cstdint>

#include "xie/jpeg/jmemmgr.h"

// The input block: a few bytes of push-back room in front of the buffer.
constexpr int kJpegPushBack = 4;
constexpr int kJpegBufferSize = 4096;
constexpr int kJpegInputBlock = kJpegPushBack + kJpegBufferSize;

constexpr int kJpegMaxComponents = 4;
constexpr int kJpegMaxBlocksInMCU = 10;
constexpr int kJpegBadData = -999;

enum JpegColorSpace { kCSUnknown, kCSGrayscale, kCSYCbCr, kCSYIQ, kCSCMYK };

struct HuffmanTable {
    std::uint8_t bits[17];
    std::uint8_t huffval[256];
    int values; // how many values the segment gave
    std::int32_t mincode[17];
    std::int32_t maxcode[18]; // -1 where no code has that length
    std::int32_t valptr[17];
};

struct ComponentInfo {
    int component_id;
    int component_index;
    int h_samp_factor;
    int v_samp_factor;
    int quant_tbl_no;
    int dc_tbl_no;
    int ac_tbl_no;
    long true_comp_width;
    long true_comp_height;
    int MCU_width;
    int MCU_height;
    int MCU_blocks;
    long downsampled_width;
    long downsampled_height;
};

struct DecompressInfo;

// The decoder's method vector, in slot order.
struct JpegDecodeMethods {
    void (*d_ui_method_selection)(DecompressInfo* info);
    int (*process_comment)(DecompressInfo* info);
    int (*read_file_header)(DecompressInfo* info);
    int (*read_scan_header)(DecompressInfo* info);
    int (*resync_to_restart)(DecompressInfo* info, int marker);
    int (*entropy_decoder_init)(DecompressInfo* info);
    int (*entropy_decode)(DecompressInfo* info, JBLOCKROW* mcu_data);
    int (*disassemble_init)(DecompressInfo* info);
    int (*disassemble_MCU)(DecompressInfo* info, JBLOCKARRAY* coefficients);
    void (*reverse_DCT)(DecompressInfo* info, JBLOCKARRAY* coefficients, JSAMPARRAY* sampling,
                        int first_row);
    int (*upsample_init)(DecompressInfo* info);
    // rows[-1] and rows[V] are the neighbours of the V rows of one group.
    void (*upsample[kJpegMaxComponents])(DecompressInfo* info, int component, const JSAMPROW* rows,
                                         JSAMPROW* out, long in_width);
    void (*d_per_scan_method_selection)(DecompressInfo* info);
};

struct DecompressInfo {
    JpegDecodeMethods* methods;
    JpegMemoryMethods* emethods;
    JpegPools pools;
    int upsample;

    // The input block (allocated by the import engine) and its reader.
    std::uint8_t* input_block;
    std::uint8_t* next_input_byte;
    long bytes_in_buffer;
    std::uint8_t* saved_input_byte;
    long saved_bytes_in_buffer;
    long skip_remaining; // of a skipped segment, across refills

    // 0 none, 1 file header interrupted, 2 scan header interrupted, 3 MCU.
    int resume_state;
    long resume_MCU;
    int resume_block_row;

    int data_precision;
    long image_height;
    long image_width;
    int num_components;
    ComponentInfo comp_info[kJpegMaxComponents];
    int jpeg_color_space;
    int density_unit;
    std::uint16_t X_density;
    std::uint16_t Y_density;
    int restart_interval;
    bool arith_code;
    std::uint8_t arith_dc_L[16];
    std::uint8_t arith_dc_U[16];
    std::uint8_t arith_ac_K[16];
    std::uint16_t* quant_tbl_ptrs[4]; // zigzag order
    HuffmanTable* dc_huff_tbl_ptrs[4];
    HuffmanTable* ac_huff_tbl_ptrs[4];
    bool seen_frame;
    int scan_count;

    int comps_in_scan;
    ComponentInfo* cur_comp_info[kJpegMaxComponents];
    int max_h_samp_factor;
    int max_v_samp_factor;
    long MCUs_per_row;
    long MCU_rows_in_scan;
    long block_rows_in_scan; // of a non-interleaved scan
    int blocks_in_MCU;
    int MCU_membership[kJpegMaxBlocksInMCU];

    // The bit reader, written back only when a whole MCU is decoded.
    std::uint32_t get_buffer;
    int bits_left;
    int restarts_to_go;
    int next_restart_num;
    std::int32_t last_dc_val[kJpegMaxComponents];

    JBLOCKARRAY coefficients[kJpegMaxComponents];
    JSAMPARRAY sampling[2][kJpegMaxComponents]; // two lists over the same rows
    int which_list;
    JSAMPARRAY fullsize[kJpegMaxComponents];
    JSAMPLE* range_limit; // 256 bytes into its 768-byte table
    JSAMPARRAY output_image[kJpegMaxComponents];

    long MCU_rows_done;
    long lines_delivered;
    bool first_row_done;
};

struct JpegDecodeState {
    int state;
    int error;
    int upsample;
    int lines;
    DecompressInfo* info;
    JpegDecodeMethods* methods;
    JpegMemoryMethods* memory;
    long strip_length;
    std::uint8_t* strip_start;
    std::uint8_t* strip_position;
    int need_input;
    int final_strip;
    int exhausted;
};

// Lines ready in the output image, 0 for more input (need_input set), or
// -1 with the error set.
int decode_jpeg_lossy_color(JpegDecodeState* state);
int decode_jpeg_lossy_gray(JpegDecodeState* state);

int JD_INIT(DecompressInfo* info, JpegDecodeMethods* methods, JpegMemoryMethods* memory,
            int upsample);
int JD_PROCESS(DecompressInfo* info);
int fill_jpeg_decode_buffer(JpegDecodeState* state);

// The pieces behind them.
int jdXIE_init(DecompressInfo* info);
int jdXIE_get(DecompressInfo* info);
void j_d_defaults(DecompressInfo* info);
void jselrjfif(DecompressInfo* info);
void jseldhuffman(DecompressInfo* info);
void jseldmcu(DecompressInfo* info);
void jselupsample(DecompressInfo* info);
int resync_to_restart(DecompressInfo* info, int marker);
int next_marker(DecompressInfo* info);
int scan_to_marker(DecompressInfo* info);
int huff_decoder_init(DecompressInfo* info);
int huff_decode_mcu(DecompressInfo* info, JBLOCKROW* mcu_data);
int disassemble_interleaved_MCU(DecompressInfo* info, JBLOCKARRAY* coefficients);
int disassemble_noninterleaved_MCU(DecompressInfo* info, JBLOCKARRAY* coefficients);
void reverse_DCT(DecompressInfo* info, JBLOCKARRAY* coefficients, JSAMPARRAY* sampling,
                 int first_row);
void j_rev_dct(JCOEF* block);
int alloc_sampimage(DecompressInfo* info);

// Coefficients are 16 bits; hostile data saturates rather than wraps.
inline JCOEF ClampCoefficient(std::int64_t v) {
    return static_cast<JCOEF>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

// The natural position of each zigzag index.
extern const std::uint8_t kJpegNaturalOrder[64];
