// The bitmap coder of LBX images, on the fax machines of the image
// extension: they read and write lines whose first pixel is the least
// significant bit, so the most-significant-first images of the method are
// turned round on the way in and out.
#include "extensions/lbx/lbxfax.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "xie/codecs/faxdecode.h"
#include "xie/codecs/faxencode.h"
#include "xie/codecs/faxtables.h"

namespace {

constexpr int kGroup4 = 8;
constexpr int kWhiteIsOne = 1;

struct Lines {
    int count = 0;
    int lineBytes = 0;
};

// The whole lines of the image: each must hold its coded bytes.
bool MeasureLines(int bytes, int width, int bytesPerLine, Lines* lines) {
    if (bytes < 0 || width <= 0 || bytesPerLine <= 0) return false;
    lines->lineBytes = (width + 7) / 8;
    if (bytesPerLine < lines->lineBytes || bytes < lines->lineBytes) return false;
    lines->count = (bytes - lines->lineBytes) / bytesPerLine + 1;
    return true;
}

void Reverse(std::uint8_t* line, int n) {
    for (int i = 0; i < n; i++)
        line[i] = ByteReverseTable[line[i]];
}

// Working memory of the run-time library, freed on every path.
struct Scratch {
    void* block = nullptr;
    ~Scratch() { std::free(block); }
};

} // namespace

int LbxImageEncodeFaxG42D(unsigned char* in, unsigned char* out, int outspace, int inbytes,
                          int width, int bytesPerLine, Bool reverse, int* outlen) {
    *outlen = 0;
    Lines lines;
    if (!out || outspace <= 0 || !MeasureLines(inbytes, width, bytesPerLine, &lines)) return 3;
    const auto count = static_cast<std::size_t>(lines.count);
    const auto lineBytes = static_cast<std::size_t>(lines.lineBytes);
    // Line pointers, and without reverse the turned copy of the lines.
    const std::size_t copyBytes = reverse ? 0 : count * lineBytes;
    Scratch scratch;
    scratch.block = std::malloc(count * sizeof(std::uint8_t*) + copyBytes);
    if (!scratch.block) return 2;
    auto** map = static_cast<std::uint8_t**>(scratch.block);
    auto* copy = reinterpret_cast<std::uint8_t*>(map + count);
    for (std::size_t i = 0; i < count; i++) {
        std::uint8_t* line = in + i * static_cast<std::size_t>(bytesPerLine);
        if (!reverse) {
            std::memcpy(copy + i * lineBytes, line, lineBytes);
            line = copy + i * lineBytes;
            Reverse(line, lines.lineBytes);
        }
        map[i] = line;
    }
    FaxEncodeState s;
    if (!InitFaxEncodeState(&s, kGroup4, static_cast<std::uint32_t>(width), kWhiteIsOne, 1, false))
        return 2;
    s.endOfBlock = true;
    s.rowMap = map;
    s.mapRows = lines.count;
    s.final = true;
    s.output = out;
    s.outputSize = static_cast<std::uint64_t>(outspace);
    s.bufferState = kFaxOutputNew;
    (void)encode_g32d(&s);
    const bool whole = s.status == 0 && !s.waiting && s.rowNext == s.mapRows &&
                       s.written < static_cast<std::uint64_t>(outspace);
    const auto written = static_cast<int>(s.written);
    FreeFaxEncodeState(&s);
    if (!whole) return 3;
    *outlen = written;
    return 0;
}

int LbxImageDecodeFaxG42D(const unsigned char* in, int inbytes, unsigned char* out, int outbytes,
                          int width, int bytesPerLine, Bool reverse) {
    Lines lines;
    if (!in || inbytes <= 0 || !MeasureLines(outbytes, width, bytesPerLine, &lines)) return 0;
    const auto count = static_cast<std::size_t>(lines.count);
    Scratch scratch;
    scratch.block = std::malloc(count * sizeof(std::uint8_t*));
    if (!scratch.block) return 0;
    auto** map = static_cast<std::uint8_t**>(scratch.block);
    std::memset(out, 0, static_cast<std::size_t>(outbytes));
    for (std::size_t i = 0; i < count; i++)
        map[i] = out + i * static_cast<std::size_t>(bytesPerLine);
    FaxDecodeState s;
    if (!InitFaxDecodeState(&s, kGroup4, static_cast<std::uint32_t>(width),
                            static_cast<std::uint32_t>(lines.count), kWhiteIsOne))
        return 0;
    // The code is all there: reading past it is running out, not waiting.
    s.buffer = in;
    s.bufferLength = static_cast<std::uint64_t>(inbytes);
    s.bufferState = kFaxBufferNew;
    s.final = true;
    s.lineMap = map;
    s.mapLines = lines.count;
    const int got = decode_g4(&s);
    const bool whole = got == lines.count && s.status != kFaxStatusEndOfData;
    FreeFaxDecodeState(&s);
    if (!whole) {
        std::memset(out, 0, static_cast<std::size_t>(outbytes));
        return 0;
    }
    // Only white runs set bits: the pixels past the width stay 0.
    const int tail = width % 8;
    for (std::size_t i = 0; i < count; i++) {
        if (tail) map[i][lines.lineBytes - 1] &= static_cast<std::uint8_t>((1u << tail) - 1);
        if (!reverse) Reverse(map[i], lines.lineBytes);
    }
    const long produced = static_cast<long>(count - 1) * bytesPerLine + lines.lineBytes;
    return static_cast<int>(produced);
}
