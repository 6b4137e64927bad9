// The marker reader: the file header up to the frame, the scan header, and
// the tables between them.  Every read may run out of data; the caller then
// rewinds to the marker and tries again once more data is in the buffer.
#include <cstring>

#include "xie/jpeg/jdecoder.h"

namespace {

// Negative, so it cannot be confused with a marker code, which next_marker returns as a positive
// byte.
constexpr int kSuspend = -1;

enum Marker {
    M_SOF0 = 0xC0,
    M_SOF1 = 0xC1,
    M_SOF9 = 0xC9,
    M_DHT = 0xC4,
    M_DAC = 0xCC,
    M_RST0 = 0xD0,
    M_RST7 = 0xD7,
    M_SOI = 0xD8,
    M_EOI = 0xD9,
    M_SOS = 0xDA,
    M_DQT = 0xDB,
    M_DRI = 0xDD,
    M_APP0 = 0xE0,
    M_COM = 0xFE,
    M_TEM = 0x01,
};

bool GetByte(DecompressInfo* info, int* value) {
    if (info->bytes_in_buffer <= 0) return false;
    info->bytes_in_buffer--;
    *value = *info->next_input_byte++;
    return true;
}

// Takes both bytes or neither, high byte first: 01 2C gives 300.
bool Get2Bytes(DecompressInfo* info, long* value) {
    if (info->bytes_in_buffer < 2) return false;
    *value = (info->next_input_byte[0] << 8) | info->next_input_byte[1];
    info->next_input_byte += 2;
    info->bytes_in_buffer -= 2;
    return true;
}

// A segment's length, which counts its own two bytes.
int GetLength(DecompressInfo* info, long* length) {
    if (!Get2Bytes(info, length)) return kSuspend;
    if (*length < 2) return kJpegBadData;
    *length -= 2;
    return 0;
}

// Skips what is in hand and remembers the rest, so that a segment longer
// than the buffer can still be passed over.
int SkipInput(DecompressInfo* info) {
    // With 1000 bytes to skip and 300 in hand, this takes 300 and leaves 700 for the next call.
    long take =
        info->skip_remaining < info->bytes_in_buffer ? info->skip_remaining : info->bytes_in_buffer;
    info->next_input_byte += take;
    info->bytes_in_buffer -= take;
    info->skip_remaining -= take;
    if (info->skip_remaining == 0) return 0;
    // The rewind point follows the skip: going back to the marker would bring bytes back that
    // skip_remaining no longer counts.
    info->saved_input_byte = info->next_input_byte;
    info->saved_bytes_in_buffer = info->bytes_in_buffer;
    return kSuspend;
}

int SkipSegment(DecompressInfo* info, long length) {
    info->skip_remaining = length;
    return SkipInput(info);
}

int SkipVariable(DecompressInfo* info) {
    long length = 0;
    if (int r = GetLength(info, &length); r != 0) return r;
    return SkipSegment(info, length);
}

// Reads the Huffman tables of one segment. Nothing is taken apart until the whole segment is in
// the buffer, so the GetByte results need no test, and no table is left half changed by a
// suspension.
int GetDHT(DecompressInfo* info) {
    long length = 0;
    if (int r = GetLength(info, &length); r != 0) return r;
    if (info->bytes_in_buffer < length) return kSuspend;
    while (length > 0) {
        if (length < 17) return kJpegBadData;
        int index = 0;
        GetByte(info, &index);
        std::uint8_t bits[17] = {};
        int count = 0;
        long code = 0;
        for (int l = 1; l <= 16; l++) {
            int n = 0;
            GetByte(info, &n);
            bits[l] = static_cast<std::uint8_t>(n);
            count += n;
            // Codes of one length may not outnumber the room the shorter
            // ones leave.
            code += n;
            // Two codes of length 1 use up the space: code is 2, doubles to 4, and one more code
            // of length 2 makes 5, above the limit of 4.
            if (code > (1L << l)) return kJpegBadData;
            code <<= 1;
        }
        length -= 17;
        // Both limits guard the copy into huffval, whose source must lie within this segment.
        if (count > 256 || count > length) return kJpegBadData;
        // Bit 0x10 selects AC and the rest is the slot: 0x11 is AC table 1, while 0x21 leaves 33
        // and is refused.
        bool ac = (index & 0x10) != 0;
        index &= ~0x10;
        if (index < 0 || index > 3) return kJpegBadData;
        HuffmanTable** slot = ac ? &info->ac_huff_tbl_ptrs[index] : &info->dc_huff_tbl_ptrs[index];
        if (!*slot) {
            *slot = static_cast<HuffmanTable*>(
                info->emethods->alloc_small(&info->pools, sizeof(HuffmanTable)));
            if (!*slot) return kJpegBadData;
        }
        HuffmanTable* table = *slot;
        // A slot may be defined again, and the new table can have fewer values; clearing first
        // leaves nothing of the old one.
        std::memset(table, 0, sizeof *table);
        std::memcpy(table->bits, bits, sizeof bits);
        table->values = count;
        std::memcpy(table->huffval, info->next_input_byte, static_cast<std::size_t>(count));
        info->next_input_byte += count;
        info->bytes_in_buffer -= count;
        length -= count;
    }
    return 0;
}

// Reads pairs of index and value. Indexes 0-15 set the DC bounds, low nibble L and high nibble U,
// and 16-31 set the AC value K, so index 17 goes to arith_ac_K[1].
int GetDAC(DecompressInfo* info) {
    long length = 0;
    if (int r = GetLength(info, &length); r != 0) return r;
    if (info->bytes_in_buffer < length) return kSuspend;
    if (length % 2 != 0) return kJpegBadData;
    for (; length > 0; length -= 2) {
        int index = 0, value = 0;
        GetByte(info, &index);
        GetByte(info, &value);
        if (index > 31) return kJpegBadData;
        if (index < 16) {
            int lower = value & 0x0F, upper = value >> 4;
            if (lower > upper) return kJpegBadData;
            info->arith_dc_L[index] = static_cast<std::uint8_t>(lower);
            info->arith_dc_U[index] = static_cast<std::uint8_t>(upper);
        } else {
            info->arith_ac_K[index - 16] = static_cast<std::uint8_t>(value);
        }
    }
    return 0;
}

// One segment may hold several tables, each with its own index byte. The values keep the order
// they have in the segment.
int GetDQT(DecompressInfo* info) {
    long length = 0;
    if (int r = GetLength(info, &length); r != 0) return r;
    if (info->bytes_in_buffer < length) return kSuspend;
    while (length > 0) {
        int index = 0;
        GetByte(info, &index);
        length--;
        int precision = index >> 4;
        index &= 0x0F;
        if (index > 3) return kJpegBadData;
        // A high nibble other than zero means two bytes per value, so 64 values take 128 bytes.
        long need = precision ? 128 : 64;
        if (length < need) return kJpegBadData;
        std::uint16_t*& table = info->quant_tbl_ptrs[index];
        if (!table) {
            table = static_cast<std::uint16_t*>(
                info->emethods->alloc_small(&info->pools, 64 * sizeof(std::uint16_t)));
            if (!table) return kJpegBadData;
        }
        for (int i = 0; i < 64; i++) {
            long value = 0;
            if (precision) {
                Get2Bytes(info, &value);
            } else {
                int byte = 0;
                GetByte(info, &byte);
                value = byte;
            }
            table[i] = static_cast<std::uint16_t>(value);
        }
        length -= need;
    }
    return 0;
}

int GetDRI(DecompressInfo* info) {
    long length = 0;
    if (int r = GetLength(info, &length); r != 0) return r;
    if (length != 2) return kJpegBadData;
    long interval = 0;
    if (!Get2Bytes(info, &interval)) return kSuspend;
    info->restart_interval = static_cast<int>(interval);
    return 0;
}

// Takes density and colour space from a JFIF segment and skips the rest. Just the first 14 bytes
// must be in hand, so a segment longer than the buffer still passes; a shorter one or one with
// another name is skipped.
int GetAPP0(DecompressInfo* info) {
    constexpr long kJfifBytes = 14;
    long length = 0;
    if (int r = GetLength(info, &length); r != 0) return r;
    if (length >= kJfifBytes) {
        if (info->bytes_in_buffer < kJfifBytes) return kSuspend;
        const std::uint8_t* b = info->next_input_byte;
        if (std::memcmp(b, "JFIF", 5) == 0) {
            if (b[5] != 1) return kJpegBadData;
            info->density_unit = b[7];
            info->X_density = static_cast<std::uint16_t>((b[8] << 8) | b[9]);
            info->Y_density = static_cast<std::uint16_t>((b[10] << 8) | b[11]);
            // GetSOF guesses a colour space only where this one has not been set.
            if (info->jpeg_color_space == kCSUnknown) info->jpeg_color_space = kCSYCbCr;
        }
        info->next_input_byte += kJfifBytes;
        info->bytes_in_buffer -= kJfifBytes;
        length -= kJfifBytes;
    }
    return SkipSegment(info, length);
}

int ProcessComment(DecompressInfo* info) {
    return SkipVariable(info);
}

// Reads table segments until a frame, scan, SOI or EOI marker, which it
// returns.
int ProcessTables(DecompressInfo* info) {
    // A skip broken off by the last call is finished first; otherwise the search for a marker
    // would start inside that segment's data.
    if (info->skip_remaining > 0)
        if (int r = SkipInput(info); r != 0) return r;
    for (;;) {
        int code = next_marker(info);
        if (code < 0) return code;
        int r = 0;
        switch (code) {
        // Frame types that cannot be decoded are returned too; the callers refuse them, where the
        // default branch would skip them as plain segments.
        case M_SOF0:
        case M_SOF1:
        case 0xC2:
        case 0xC3:
        case 0xC5:
        case 0xC6:
        case 0xC7:
        case 0xC8:
        case M_SOF9:
        case 0xCA:
        case 0xCB:
        case 0xCD:
        case 0xCE:
        case 0xCF:
        case M_SOI:
        case M_EOI:
        case M_SOS:
            return code;
        case M_DHT:
            r = GetDHT(info);
            break;
        case M_DAC:
            r = GetDAC(info);
            break;
        case M_DQT:
            r = GetDQT(info);
            break;
        case M_DRI:
            r = GetDRI(info);
            break;
        case M_APP0:
            r = GetAPP0(info);
            break;
        case M_COM:
            r = info->methods->process_comment(info);
            break;
        case M_TEM:
            break;
        default:
            if (code >= M_RST0 && code <= M_RST7) break;
            r = SkipVariable(info);
            break;
        }
        // next_marker set the rewind point at this segment's marker, so a retry repeats this
        // segment and none of the tables before it.
        if (r != 0) return r;
    }
}

// Fills comp_info from the frame header. The length must be exactly 6 bytes plus 3 per component,
// 15 for three, which keeps the loop below inside the segment.
int GetSOF(DecompressInfo* info) {
    long length = 0;
    if (int r = GetLength(info, &length); r != 0) return r;
    if (info->bytes_in_buffer < length) return kSuspend;
    if (length < 6) return kJpegBadData;
    const std::uint8_t* b = info->next_input_byte;
    info->data_precision = b[0];
    info->image_height = (b[1] << 8) | b[2];
    info->image_width = (b[3] << 8) | b[4];
    info->num_components = b[5];
    if (info->data_precision != 8 || info->image_height <= 0 || info->image_width <= 0 ||
        info->num_components <= 0 || info->num_components > kJpegMaxComponents ||
        length != 6 + 3L * info->num_components)
        return kJpegBadData;
    b += 6;
    for (int ci = 0; ci < info->num_components; ci++, b += 3) {
        ComponentInfo* comp = &info->comp_info[ci];
        *comp = {};
        comp->component_id = b[0];
        comp->component_index = ci;
        // One byte holds both factors: 0x21 is 2 across and 1 down. InitialSetup checks their
        // range.
        comp->h_samp_factor = b[1] >> 4;
        comp->v_samp_factor = b[1] & 0x0F;
        comp->quant_tbl_no = b[2];
        if (comp->quant_tbl_no > 3) return kJpegBadData;
        // GetSOS finds components by this id, so a duplicate would be ambiguous.
        for (int cj = 0; cj < ci; cj++)
            if (info->comp_info[cj].component_id == comp->component_id) return kJpegBadData;
    }
    info->next_input_byte += length;
    info->bytes_in_buffer -= length;
    info->seen_frame = true;
    // With no colour space set by a JFIF segment the count of components decides, and ids 1, 4, 5
    // mean YIQ. A count without a case here leaves it unknown.
    if (info->jpeg_color_space == kCSUnknown) {
        switch (info->num_components) {
        case 1:
            info->jpeg_color_space = kCSGrayscale;
            break;
        case 3:
            info->jpeg_color_space = info->comp_info[0].component_id == 1 &&
                                             info->comp_info[1].component_id == 4 &&
                                             info->comp_info[2].component_id == 5
                                         ? kCSYIQ
                                         : kCSYCbCr;
            break;
        case 4:
            info->jpeg_color_space = kCSCMYK;
            break;
        default:
            break;
        }
    }
    return 0;
}

// Links the scan to its components. The length is one count byte, two bytes per component and
// three more that are passed over unused: 10 for three components.
int GetSOS(DecompressInfo* info) {
    long length = 0;
    if (int r = GetLength(info, &length); r != 0) return r;
    if (info->bytes_in_buffer < length) return kSuspend;
    if (length < 1) return kJpegBadData;
    const std::uint8_t* b = info->next_input_byte;
    int n = b[0];
    if (n < 1 || n > kJpegMaxComponents || length != 4 + 2L * n) return kJpegBadData;
    b++;
    for (int i = 0; i < n; i++, b += 2) {
        ComponentInfo* comp = nullptr;
        for (int ci = 0; ci < info->num_components; ci++)
            if (info->comp_info[ci].component_id == b[0]) comp = &info->comp_info[ci];
        if (!comp) return kJpegBadData;
        for (int j = 0; j < i; j++)
            if (info->cur_comp_info[j] == comp) return kJpegBadData;
        comp->dc_tbl_no = b[1] >> 4;
        comp->ac_tbl_no = b[1] & 0x0F;
        if (comp->dc_tbl_no > 3 || comp->ac_tbl_no > 3) return kJpegBadData;
        info->cur_comp_info[i] = comp;
    }
    info->comps_in_scan = n;
    info->next_input_byte += length;
    info->bytes_in_buffer -= length;
    return 0;
}

int ReadFileHeader(DecompressInfo* info) {
    // State 1 means SOI has been read. Going through this part again would look for a second SOI
    // and reset what the tables have set since, such as the restart interval.
    if (info->resume_state != 1) {
        int c1 = 0, c2 = 0;
        // SOI is read without next_marker, so the rewind point is set by hand.
        info->saved_input_byte = info->next_input_byte;
        info->saved_bytes_in_buffer = info->bytes_in_buffer;
        if (!GetByte(info, &c1) || !GetByte(info, &c2)) return kSuspend;
        if (c1 != 0xFF || c2 != M_SOI) return kJpegBadData;
        for (int i = 0; i < 16; i++) {
            info->arith_dc_L[i] = 0;
            info->arith_dc_U[i] = 1;
            info->arith_ac_K[i] = 5;
        }
        info->restart_interval = 0;
        info->density_unit = 0;
        info->X_density = 1;
        info->Y_density = 1;
        info->resume_state = 1;
    }
    int code = ProcessTables(info);
    if (code < 0) return code;
    switch (code) {
    case M_SOF0:
    case M_SOF1:
        break;
    case M_SOF9:
        // No arithmetic decoder: such a frame cannot be decoded.
        info->arith_code = true;
        return kJpegBadData;
    default:
        return kJpegBadData;
    }
    return GetSOF(info);
}

// 1 with a scan header read, 0 at EOI.
int ReadScanHeader(DecompressInfo* info) {
    int code = ProcessTables(info);
    if (code < 0) return code;
    if (code == M_EOI) return 0;
    if (code != M_SOS) return kJpegBadData;
    // GetSOS reports success as 0, which here would mean EOI, hence the 1.
    if (int r = GetSOS(info); r != 0) return r;
    return 1;
}

} // namespace

// Finds the next marker without moving the rewind point.
int scan_to_marker(DecompressInfo* info) {
    // Data before a marker is passed over, repeated FF bytes count as fill, and FF 00 is stuffed
    // data, not a marker: 12 FF 00 FF FF D9 yields D9.
    int c = 0;
    for (;;) {
        if (!GetByte(info, &c)) return kSuspend;
        if (c != 0xFF) continue;
        do {
            if (!GetByte(info, &c)) return kSuspend;
        } while (c == 0xFF);
        if (c != 0) return c;
    }
}

// Sets the rewind point before the search, so a header that runs short is read again from its
// marker.
int next_marker(DecompressInfo* info) {
    info->saved_input_byte = info->next_input_byte;
    info->saved_bytes_in_buffer = info->bytes_in_buffer;
    return scan_to_marker(info);
}

// The marker code found where RST(next_restart_num) was due.
int resync_to_restart(DecompressInfo* info, int marker) {
    // Decides by distance from the expected number. With 2 expected, RST3 and RST4 are put back,
    // as data has probably been lost; RST0 and RST1 are skipped as late ones; RST2, RST5, RST6 and
    // RST7 are accepted. Other markers from C0 up are put back too.
    int expected = info->next_restart_num;
    for (;;) {
        bool discard_and_continue = false;
        if (marker < 0xC0) {
            discard_and_continue = true;
        } else if (marker < M_RST0 || marker > M_RST7 || marker == M_RST0 + ((expected + 1) & 7) ||
                   marker == M_RST0 + ((expected + 2) & 7)) {
            // Left for the entropy decoder to run into.
            info->next_input_byte -= 2;
            info->bytes_in_buffer += 2;
            info->next_input_byte[0] = 0xFF;
            info->next_input_byte[1] = static_cast<std::uint8_t>(marker);
            return 0;
        } else if (marker == M_RST0 + ((expected + 7) & 7) ||
                   marker == M_RST0 + ((expected + 6) & 7)) {
            discard_and_continue = true;
        } else {
            return 0;
        }
        if (discard_and_continue) {
            // The rewind point stays where DisassembleRow set it, at the start of the MCU, so a
            // shortage here makes the whole MCU be read again.
            marker = scan_to_marker(info);
            if (marker < 0) return marker;
        }
    }
}

void jselrjfif(DecompressInfo* info) {
    info->methods->read_file_header = ReadFileHeader;
    info->methods->read_scan_header = ReadScanHeader;
    info->methods->resync_to_restart = resync_to_restart;
    info->methods->process_comment = ProcessComment;
}

// Natural (row-major) position of each zigzag index.
const std::uint8_t kJpegNaturalOrder[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
