// The bitmap coder of LBX images.  The encoder is the shared fax codec's
// machine, which reads lines whose first pixel is the least significant
// bit, so the most-significant-first images of the method are turned round
// on the way in.  The decoder is the method's own: it takes the
// uncompressed mode, clips runs at the line end and fails on any code that
// is not one, where the shared decoder has rules of its own.
#include "extensions/lbx/lbxfax.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "codec/faxencode.h"
#include "codec/faxtables.h"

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

namespace {

// The code that came with the request, read most significant bit first;
// a code that would need bits past its end is a failure.
struct BitReader {
    const std::uint8_t* data;
    std::uint64_t bytes;
    std::uint64_t at = 0; // in bits

    bool Has(int n) const { return at + static_cast<std::uint64_t>(n) <= bytes * 8; }
    // The next n (at most 16) bits; bits past the end read as 0.
    std::uint32_t Peek(int n) const {
        std::uint32_t w = 0;
        for (std::uint64_t i = 0; i < 3; i++) {
            const std::uint64_t byte = at / 8 + i;
            w = w << 8 | (byte < bytes ? data[byte] : 0u);
        }
        return (w >> (24 - static_cast<int>(at % 8) - n)) & ((1u << n) - 1);
    }
    void Skip(int n) { at += static_cast<std::uint64_t>(n); }
};

// One line as its changing elements: strictly rising positions below the
// width, the first a change to black (the line starts white).
struct Changes {
    std::uint32_t* at = nullptr;
    std::uint64_t count = 0;

    int Colour() const { return static_cast<int>(count & 1); } // of the pixels past the last
    // A change where the last one is undoes it: a run of no pixels.
    void Add(std::int64_t position) {
        if (count && at[count - 1] == position)
            count--;
        else
            at[count++] = static_cast<std::uint32_t>(position);
    }
};

// A run of the colour (0 white, 1 black): make-up codes and the
// terminating code; -1 for a code that is none of them, or runs out.
std::int64_t DecodeRun(BitReader& r, int colour, std::int64_t limit) {
    std::int64_t run = 0;
    for (;;) {
        const FaxRunEntry e = colour ? BlackFaxTable[r.Peek(13)] : WhiteFaxTable[r.Peek(12)];
        if (e.run < 0 || !r.Has(e.length)) return -1;
        r.Skip(e.length);
        // Past the limit the run is clipped anyway; it cannot overflow.
        run = std::min<std::int64_t>(run + e.run, limit);
        if (!e.makeup) return run;
    }
}

std::int64_t decode_white_run(BitReader& r, std::int64_t limit) {
    return DecodeRun(r, 0, limit);
}

std::int64_t decode_black_run(BitReader& r, std::int64_t limit) {
    return DecodeRun(r, 1, limit);
}

// One code of the uncompressed mode: z (0 to 4) white pixels and a black
// one as z zeros and a one; five white pixels as five zeros and a one; the
// exit as 6 + w zeros, a one and the colour of the next run, after w (0 to
// 4) white pixels.  False for anything else or running out.
struct UncompCode {
    int whites;
    bool black;
    bool exit;
    int nextColour;
};

bool decode_uncomp_code(BitReader& r, UncompCode* code) {
    int zeros = 0;
    while (zeros < 11 && r.Has(zeros + 1) && !r.Peek(zeros + 1))
        zeros++;
    if (zeros >= 11 || !r.Has(zeros + 1)) return false;
    if (zeros <= 5) {
        r.Skip(zeros + 1);
        *code = {zeros, zeros < 5, false, 0};
        return true;
    }
    if (!r.Has(zeros + 2)) return false;
    r.Skip(zeros + 1);
    const int tag = static_cast<int>(r.Peek(1));
    r.Skip(1);
    *code = {zeros - 6, false, true, tag};
    return true;
}

// Sets pixels from up to to (white is 1), the leftmost in the top bit.
void fillspan(std::uint8_t* line, std::int64_t from, std::int64_t to) {
    for (; from < to && from % 8; from++)
        line[from / 8] |= static_cast<std::uint8_t>(0x80u >> (from % 8));
    if (to - from >= 8) {
        std::memset(line + from / 8, 0xFF, static_cast<std::size_t>((to - from) / 8));
        from += (to - from) / 8 * 8;
    }
    for (; from < to; from++)
        line[from / 8] |= static_cast<std::uint8_t>(0x80u >> (from % 8));
}

// The first changing element of the reference right of a0 whose colour is
// the other than a0's, and the one after it; the width for missing ones.
// next is the first element right of a0, which only moves on.
void FindB(const Changes& ref, std::uint64_t* next, std::int64_t a0, int colour, std::int64_t width,
           std::int64_t* b1, std::int64_t* b2) {
    while (*next < ref.count && ref.at[*next] <= a0)
        ++*next;
    std::uint64_t k = *next;
    // Element k is a change to black when k is even.
    if (static_cast<int>(k & 1) != colour) k++;
    *b1 = k < ref.count ? std::int64_t{ref.at[k]} : width;
    *b2 = k + 1 < ref.count ? std::int64_t{ref.at[k + 1]} : width;
}

constexpr int kPass = 1;
constexpr int kHorizontal = 2;
constexpr int kExtension = 0;
constexpr int kExtensionLength = 7;
constexpr std::uint32_t kUncompressedMode = 0x7; // extension code 0000001 111

// One line against the reference, into coding; false for a code that is
// not one, runs out, or moves a0 backwards.  Runs past the line end are
// clipped to it.
bool DecodeFaxG42D(BitReader& r, const Changes& ref, Changes& coding, std::int64_t width) {
    coding.count = 0;
    std::int64_t a0 = -1; // before the first pixel
    std::uint64_t next = 0;
    while (a0 < width) {
        const FaxModeEntry m = TwoDFaxTable[r.Peek(8)];
        const int colour = coding.Colour();
        const std::int64_t start = std::max<std::int64_t>(a0, 0);
        if (m.length == kExtensionLength && m.mode == kExtension) {
            if (!r.Has(kExtensionLength + 3)) return false;
            r.Skip(kExtensionLength);
            if (r.Peek(3) != kUncompressedMode) return false;
            r.Skip(3);
            std::int64_t at = start;
            for (UncompCode code{};;) {
                if (!decode_uncomp_code(r, &code)) return false;
                const int pixels = code.whites + (code.black ? 1 : 0);
                if (at + pixels > width) return false;
                for (int i = 0; i < pixels; i++, at++) {
                    const int pixel = i < code.whites ? 0 : 1;
                    if (pixel != coding.Colour()) coding.Add(at);
                }
                if (!code.exit) continue;
                if (at < width && code.nextColour != coding.Colour()) coding.Add(at);
                a0 = at;
                break;
            }
            continue;
        }
        // EOL, EOFB, eight zeros or another extension: the line is not
        // complete, so the code is bad.
        if (m.mode == kExtension || !r.Has(m.length)) return false;
        r.Skip(m.length);
        std::int64_t b1, b2;
        if (m.mode == kPass) {
            FindB(ref, &next, a0, colour, width, &b1, &b2);
            a0 = b2;
            continue;
        }
        if (m.mode == kHorizontal) {
            const std::int64_t first =
                colour ? decode_black_run(r, width + 1) : decode_white_run(r, width + 1);
            if (first < 0) return false;
            const std::int64_t second =
                colour ? decode_white_run(r, width + 1) : decode_black_run(r, width + 1);
            if (second < 0) return false;
            const std::int64_t a1 = std::min(start + first, width);
            const std::int64_t a2 = std::min(a1 + second, width);
            if (a1 < width) coding.Add(a1);
            if (a2 < width) coding.Add(a2);
            a0 = a2;
            continue;
        }
        // Vertical: a1 is b1 moved by -3 to 3.
        FindB(ref, &next, a0, colour, width, &b1, &b2);
        const std::int64_t a1 = std::min<std::int64_t>(b1 + (m.mode - 6), width);
        if (a1 < start) return false;
        if (a1 < width) coding.Add(a1);
        a0 = a1;
    }
    return true;
}

void RenderLine(const Changes& line, std::uint8_t* out, std::int64_t width) {
    std::int64_t from = 0;
    for (std::uint64_t i = 0; i < line.count; i++) {
        if (!(i & 1)) fillspan(out, from, line.at[i]);
        from = line.at[i];
    }
    if (!(line.count & 1)) fillspan(out, from, width);
}

} // namespace

int LbxImageDecodeFaxG42D(const unsigned char* in, int inbytes, unsigned char* out, int outbytes,
                          int width, int bytesPerLine, Bool reverse) {
    Lines lines;
    if (!in || inbytes <= 0 || !MeasureLines(outbytes, width, bytesPerLine, &lines)) return 0;
    const auto count = static_cast<std::size_t>(lines.count);
    // The changes of the coding and the reference line.
    const std::size_t entries = static_cast<std::size_t>(width) + 1;
    Scratch scratch;
    scratch.block = std::malloc(2 * entries * sizeof(std::uint32_t));
    if (!scratch.block) return 0;
    Changes coding, ref; // the reference of the first line is all white
    coding.at = static_cast<std::uint32_t*>(scratch.block);
    ref.at = coding.at + entries;
    std::memset(out, 0, static_cast<std::size_t>(outbytes));
    BitReader r{in, static_cast<std::uint64_t>(inbytes)};
    for (std::size_t i = 0; i < count; i++) {
        if (!DecodeFaxG42D(r, ref, coding, width)) {
            // A bad code gives nothing, not a part of the image.
            std::memset(out, 0, static_cast<std::size_t>(outbytes));
            return 0;
        }
        RenderLine(coding, out + i * static_cast<std::size_t>(bytesPerLine), width);
        std::swap(coding, ref);
    }
    if (reverse)
        for (std::size_t i = 0; i < count; i++)
            Reverse(out + i * static_cast<std::size_t>(bytesPerLine), lines.lineBytes);
    const long produced = static_cast<long>(count - 1) * bytesPerLine + lines.lineBytes;
    return static_cast<int>(produced);
}
