// What the fax codec tests share: a bit writer over the code list, a slow
// decoder of their own written from the same list, drivers that play the
// import and export engines (strips, line maps, output buffers), and random
// bitonal images.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codec/faxcodes.h"
#include "codec/faxdecode.h"
#include "codec/faxencode.h"

namespace faxtest {

using Pixels = std::vector<std::uint8_t>; // one byte per pixel, 1 black
using Image = std::vector<Pixels>;

// A row from its runs, white first.
inline Pixels Row(const std::vector<long>& runs) {
    // The parity of the index is the colour, so a row that begins black needs an empty first run:
    // {0, 2, 14} is 2 black pixels and then 14 white ones.
    Pixels p;
    for (std::size_t i = 0; i < runs.size(); i++)
        p.insert(p.end(), runs[i], i & 1);
    return p;
}

// Bits, most significant first.
class BitWriter {
  public:
    void Bits(const std::string& s) {
        for (char c : s)
            Bit(c == '1');
    }
    // A zero byte is appended whenever the count reaches a multiple of 8, so bytes_ always has
    // just enough bytes for count_ bits and the unused low bits of the last one are 0.
    void Bit(bool b) {
        if (count_ % 8 == 0) bytes_.push_back(0);
        if (b) bytes_.back() |= static_cast<std::uint8_t>(0x80 >> (count_ % 8));
        count_++;
    }
    void Zeros(int n) {
        for (int i = 0; i < n; i++)
            Bit(false);
    }
    void Align() {
        while (count_ % 8)
            Bit(false);
    }
    void Eol() { Bits(kFaxEol); }
    // A run of the colour: makeup codes, then the terminating code.
    void Run(int colour, long run) {
        // The comparison is strict so that exactly 2560 is left to the table search below. 3000
        // becomes 2560 here, then 384 and a terminating 56.
        while (run > 2560) {
            Bits(kExtendedMakeup[12].bits);
            run -= 2560;
        }
        if (run >= 64) {
            // Rounding down to a multiple of 64 gives between 64 and 2560. The code list must have
            // an entry for each of these in one of the two tables, since found is used without a
            // check.
            long m = run / 64 * 64;
            const FaxCodeWord* found = nullptr;
            for (const FaxCodeWord& c : colour ? kBlackMakeup : kWhiteMakeup)
                if (c.run == m) found = &c;
            for (const FaxCodeWord& c : kExtendedMakeup)
                if (c.run == m) found = &c;
            Bits(found->bits);
            run -= m;
        }
        // The terminating tables are indexed by the run itself, 0 to 63. This code is written even
        // for 0, because it is what ends the run.
        Bits((colour ? kBlackTerminating : kWhiteTerminating)[run].bits);
    }
    // Mode 1 pass, 2 horizontal, 3..9 vertical (offset mode - 6).
    void Mode(int mode) {
        // In this table run holds the mode number. A mode that isn't listed writes nothing.
        for (const FaxCodeWord& c : kFaxModes)
            if (c.run == mode) Bits(c.bits);
    }
    void Runs1D(const std::vector<long>& runs) {
        for (std::size_t i = 0; i < runs.size(); i++)
            Run(static_cast<int>(i & 1), runs[i]);
    }
    std::vector<std::uint8_t> bytes_;
    std::size_t count_ = 0;
};

// The slow decoder: codes matched against the list one by one, lines kept
// as pixels.
class RefDecoder {
  public:
    explicit RefDecoder(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    // Bits past the end read as 0, so a code can be compared near the end of the data without a
    // length check.
    bool Bit(std::size_t at) const {
        return at / 8 < bytes_.size() && (bytes_[at / 8] >> (7 - at % 8) & 1);
    }
    // Only looks ahead; the callers move pos_ once they have chosen a code.
    bool Matches(const char* bits) const {
        for (int i = 0; bits[i]; i++)
            if (Bit(pos_ + i) != (bits[i] == '1')) return false;
        return true;
    }
    bool Done() const { return pos_ >= bytes_.size() * 8; }
    // Slides along one bit at a time, so fill bits and the remains of a line are skipped. On
    // success pos_ is just behind the 12 bits of the EOL, where the tag bit or the first run
    // begins.
    bool FindEol() {
        while (!Done()) {
            if (Matches(kFaxEol)) {
                pos_ += 12;
                return true;
            }
            pos_++;
        }
        return false;
    }
    // One run, or -1 when no code matches.
    long Run(int colour) {
        long total = 0;
        for (;;) {
            // The loops don't stop at a hit. No code is the beginning of another, so at most one
            // entry of the three lists can match at a position.
            const FaxCodeWord* hit = nullptr;
            bool makeup = false;
            for (const FaxCodeWord& c : colour ? kBlackTerminating : kWhiteTerminating)
                if (Matches(c.bits)) hit = &c;
            for (const FaxCodeWord& c : colour ? kBlackMakeup : kWhiteMakeup)
                if (Matches(c.bits)) hit = &c, makeup = true;
            for (const FaxCodeWord& c : kExtendedMakeup)
                if (Matches(c.bits)) hit = &c, makeup = true;
            if (!hit) return -1;
            pos_ += FaxCodeLength(hit->bits);
            total += hit->run;
            // Makeup codes only add to the total, and a terminating code ends the run. Past the
            // end of the data only zeros are read, which match no code, so the loop ends there
            // with -1.
            if (!makeup) return total;
        }
    }
    bool Row1D(Pixels& row) {
        long at = 0, width = static_cast<long>(row.size());
        int colour = 0;
        // At least one run is read before the width is tested. An empty run paints nothing but
        // still swaps the colour, which is how a row begins black. A run that goes past the width
        // is a fault here and isn't clipped.
        do {
            long run = Run(colour);
            if (run < 0 || at + run > width) return false;
            std::fill(row.begin() + at, row.begin() + at + run, colour);
            at += run;
            colour ^= 1;
        } while (at < width);
        return true;
    }
    // b1: the first pixel right of a0 whose colour changes to the opposite
    // of the colour, on the reference row (the width when none).
    static long B(const Pixels& ref, long a0, int colour) {
        long width = static_cast<long>(ref.size());
        // Before the first pixel a0 is -1, so pixel 0 can be a change itself, with an imaginary
        // white pixel to its left. On a reference of 4 white, 4 black and 8 white, white from -1
        // finds 4, and black from 5 finds 8.
        for (long p = std::max(a0 + 1, 0L); p < width; p++) {
            int before = p ? ref[p - 1] : 0;
            if (ref[p] != before && ref[p] != colour) return p;
        }
        return width;
    }
    // With b1 as from this gives b2, the next change of either kind, or the width when there is
    // none.
    static long Next(const Pixels& ref, long from) {
        long width = static_cast<long>(ref.size());
        for (long p = from + 1; p < width; p++)
            if (ref[p] != ref[p - 1]) return p;
        return width;
    }
    bool Row2D(const Pixels& ref, Pixels& row) {
        // Starting at -1 and not at 0 keeps the beginning of the line apart from a change already
        // placed at pixel 0; otherwise a line that begins black could not be copied with V0.
        long width = static_cast<long>(row.size()), a0 = -1;
        int colour = 0;
        while (a0 < width) {
            long b1 = B(ref, a0, colour), b2 = b1 < width ? Next(ref, b1) : width;
            int mode = -1, length = 0;
            for (const FaxCodeWord& c : kFaxModes)
                if (Matches(c.bits)) mode = c.run, length = FaxCodeLength(c.bits);
            if (mode <= 0) return false;
            pos_ += length;
            // Painting has to begin at pixel 0 even while a0 is still -1.
            long from = std::max(a0, 0L);
            if (mode == 1) {
                if (b2 > width) return false;
                // Pass paints up to b2 and leaves the colour alone, because the run goes on beyond
                // it.
                std::fill(row.begin() + from, row.begin() + b2, colour);
                a0 = b2;
            } else if (mode == 2) {
                // Horizontal mode reads one run of the current colour and one of the other, so the
                // colour is the same afterwards. If the first run fails, the second isn't read.
                long r1 = Run(colour), r2 = r1 < 0 ? -1 : Run(colour ^ 1);
                if (r2 < 0 || from + r1 + r2 > width) return false;
                std::fill(row.begin() + from, row.begin() + from + r1, colour);
                std::fill(row.begin() + from + r1, row.begin() + from + r1 + r2, colour ^ 1);
                a0 = from + r1 + r2;
            } else {
                // The offset is mode - 6, so mode 7 puts the change one pixel right of b1. A
                // change left of the current position or beyond the width is refused.
                long a1 = b1 + mode - 6;
                if (a1 < from || a1 > width) return false;
                std::fill(row.begin() + from, row.begin() + a1, colour);
                a0 = a1;
                colour ^= 1;
            }
        }
        return true;
    }
    void Align() { pos_ = (pos_ + 7) / 8 * 8; }

    std::vector<std::uint8_t> bytes_;
    // Counted in bits from the start of the stream, not in bytes.
    std::size_t pos_ = 0;
};

// Decodes a whole stream of the technique (4, 6, 8, 14) with the slow
// decoder; false on any fault.
inline bool RefDecode(int technique, const std::vector<std::uint8_t>& stream, long width,
                      std::size_t rows, Image* out) {
    RefDecoder d(stream);
    // The line above the first counts as all white.
    Pixels ref(width, 0);
    out->clear();
    for (std::size_t r = 0; r < rows; r++) {
        Pixels row(width, 0);
        bool ok = false;
        switch (technique) {
        case 4:
            ok = d.FindEol() && d.Row1D(row);
            break;
        case 6:
            if (!d.FindEol()) return false;
            // The tag bit after the EOL is stepped over first and then read from behind: 1 means a
            // one-dimensional row, 0 a row coded against ref.
            d.pos_++;
            ok = d.Bit(d.pos_ - 1) ? d.Row1D(row) : d.Row2D(ref, row);
            break;
        case 8:
            ok = d.Row2D(ref, row);
            break;
        case 14:
            ok = d.Row1D(row);
            // Rows of this technique start on byte boundaries, so the pad bits are dropped before
            // the next row.
            d.Align();
            break;
        }
        if (!ok) return false;
        out->push_back(row);
        // Rows coded in one dimension become the reference too, since the next one may be coded
        // against them.
        ref = row;
    }
    return true;
}

// PackBits rows with the slow decoder: most significant bit first, black
// where the bit is not the white one.
inline bool RefDecodePackBits(const std::vector<std::uint8_t>& stream, long width, std::size_t rows,
                              int white, Image* out) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t at = 0; at < stream.size();) {
        int h = stream[at++];
        // A header h below 128 copies h + 1 literal bytes, one above 128 repeats the next byte 257
        // - h times, and 128 itself does nothing.
        if (h < 128) {
            if (at + h + 1 > stream.size()) return false;
            bytes.insert(bytes.end(), stream.begin() + at, stream.begin() + at + h + 1);
            at += h + 1;
        } else if (h > 128) {
            if (at >= stream.size()) return false;
            bytes.insert(bytes.end(), 257 - h, stream[at++]);
        }
    }
    // The stream is expanded as a whole before it is cut into rows, so the total has to fit the
    // image exactly; a missing or extra byte is a fault.
    std::size_t rowBytes = (width + 7) / 8;
    if (bytes.size() != rows * rowBytes) return false;
    out->clear();
    for (std::size_t r = 0; r < rows; r++) {
        Pixels row(width);
        for (long i = 0; i < width; i++)
            row[i] = (bytes[r * rowBytes + i / 8] >> (7 - i % 8) & 1) != (white != 0);
        out->push_back(row);
    }
    return true;
}

// Canonic rows: pixel i is bit i % 8 of byte i / 8; white as the white bit.
inline std::vector<std::uint8_t> ToRow(const Pixels& p, int white) {
    // The eight zero bytes beyond the row are spare room behind the pixels.
    std::vector<std::uint8_t> row((p.size() + 7) / 8 + 8, 0);
    // A bit is set when the pixel's blackness differs from the white flag: with white 1 the white
    // pixels are set, with white 0 the black ones. FromRow applies the same test the other way
    // round.
    for (std::size_t i = 0; i < p.size(); i++)
        if ((p[i] != 0) != (white != 0)) row[i / 8] |= static_cast<std::uint8_t>(1 << (i % 8));
    return row;
}

inline Pixels FromRow(const std::uint8_t* row, std::size_t width, int white) {
    Pixels p(width);
    for (std::size_t i = 0; i < width; i++)
        p[i] = ((row[i / 8] >> (i % 8) & 1) != 0) != (white != 0);
    return p;
}

// What came out of a run of Decode: the lines of all maps joined together, and the state after the
// last call. A result of -2 means that the decoder could not be set up.
struct Decoded {
    Image lines;
    int status = 0;
    int result = 0; // of the last call
    int calls = 0;
};

// Plays the import engine: the stream in strips of the given lengths (the
// rest as one more strip), a fresh map of mapLines lines whenever the last
// one filled, until the decoder stops or height lines are decoded.
inline Decoded Decode(int technique, std::uint32_t width, std::uint32_t height, int white,
                      const std::vector<std::uint8_t>& stream, std::vector<std::size_t> strips,
                      int mapLines) {
    Decoded d;
    std::size_t total = 0;
    // Each length is clipped to what is left, so lengths of 40 and 40 over 50 bytes become 40 and
    // 10, and later ones become 0.
    for (std::size_t& n : strips)
        total += n = std::min(n, stream.size() - total);
    if (total < stream.size() || strips.empty()) strips.push_back(stream.size() - total);
    FaxDecodeState s;
    if (!InitFaxDecodeState(&s, technique, width, height, white)) {
        d.result = -2;
        return d;
    }
    auto decode = technique == 4    ? decode_g31d
                  : technique == 6  ? decode_g32d
                  : technique == 8  ? decode_g4
                  : technique == 14 ? decode_tiff2
                                    : decode_tiffpb;
    std::size_t next = 0, offset = 0;
    // Hands over the next strip. The index is advanced before final is set, so the flag goes up
    // with the last strip itself. Once the strips are gone the decoder is told that there is no
    // buffer.
    auto give = [&] {
        if (next < strips.size()) {
            s.buffer = stream.data() + offset;
            s.bufferLength = strips[next];
            offset += strips[next++];
            s.final = next == strips.size();
            s.bufferState = kFaxBufferNew;
        } else {
            s.bufferState = kFaxBufferNone;
        }
    };
    give();
    std::vector<std::vector<std::uint8_t>> map;
    std::vector<std::uint8_t*> pointers;
    // Collects the finished lines before the map is overwritten, and before the remaining height
    // is worked out from their number. The pointers are rebuilt each time because the lines are
    // new storage.
    auto newMap = [&] {
        for (int i = 0; i < s.lineNext; i++)
            d.lines.push_back(FromRow(map[i].data(), width, white));
        std::size_t want = std::min<std::size_t>(mapLines, height - d.lines.size());
        // The 0xA5 fill makes pixels that the decoder leaves unwritten show up as wrong ones.
        map.assign(want, std::vector<std::uint8_t>((width + 7) / 8 + 8, 0xA5));
        pointers.clear();
        for (auto& l : map)
            pointers.push_back(l.data());
        s.lineMap = pointers.data();
        s.mapLines = static_cast<int>(want);
        s.lineNext = 0;
    };
    newMap();
    // The limit turns a decoder that makes no progress into a failed test instead of a hang.
    for (int guard = 0; guard < 1000000; guard++) {
        // An empty map means that all height lines have been collected.
        if (s.mapLines == 0) break;
        d.result = decode(&s);
        d.calls++;
        if (d.result < 0 || s.status) break;
        if (s.waiting) give();
        if (s.lineNext == s.mapLines) newMap();
    }
    // A stop in the middle of a map leaves lines that newMap has not collected. After a fresh map
    // lineNext is 0, so nothing is added twice.
    for (int i = 0; i < s.lineNext; i++)
        d.lines.push_back(FromRow(map[i].data(), width, white));
    d.status = s.status;
    FreeFaxDecodeState(&s);
    return d;
}

// The defaults make the plain case: a large buffer and a map that takes all rows of the test
// images at once. Tests shrink bufferSize and mapRows to force interruptions.
struct EncodeOptions {
    int white = 0;
    std::uint32_t k = 4;
    bool alignEol = false;
    std::size_t bufferSize = 4096;
    int mapRows = 1000000;
};

// Plays the export engine: rows in maps of mapRows, output buffers of
// bufferSize bytes, each checked for writes outside it.  Empty on failure.
inline std::vector<std::uint8_t> Encode(int technique, const Image& image, std::uint32_t width,
                                        const EncodeOptions& o, int* status = nullptr) {
    std::vector<std::vector<std::uint8_t>> rows;
    for (const Pixels& p : image)
        rows.push_back(ToRow(p, o.white));
    std::vector<const std::uint8_t*> pointers;
    for (auto& r : rows)
        pointers.push_back(r.data());
    FaxEncodeState s;
    std::vector<std::uint8_t> out;
    if (!InitFaxEncodeState(&s, technique, width, o.white, o.k, o.alignEol)) return out;
    // Techniques 6 and 8 share one encoder; the technique given at setup tells it which of the two
    // to write.
    auto encode = technique == 4    ? encode_g31d
                  : technique == 14 ? encode_tiff2
                  : technique == 16 ? encode_tiffpb
                                    : encode_g32d;
    const std::size_t guard = 16;
    std::vector<std::uint8_t> buffer(o.bufferSize + guard, 0xEE);
    auto give = [&] {
        std::fill(buffer.begin(), buffer.end(), 0xEE);
        s.output = buffer.data();
        s.outputSize = o.bufferSize;
        s.bufferState = kFaxOutputNew;
    };
    // Bytes behind the offered size must still hold the fill, otherwise the encoder wrote too far
    // and the run fails. Only the s.written bytes are kept.
    auto take = [&] {
        for (std::size_t i = o.bufferSize; i < buffer.size(); i++)
            if (buffer[i] != 0xEE) return false;
        out.insert(out.end(), buffer.begin(), buffer.begin() + s.written);
        return true;
    };
    give();
    std::size_t first = 0;
    // Offers the next slice of rows and sets final together with the last one, so the encoder
    // knows when to finish the stream.
    auto map = [&] {
        std::size_t n = std::min<std::size_t>(o.mapRows, rows.size() - first);
        s.rowMap = pointers.data() + first;
        s.mapRows = static_cast<int>(n);
        s.rowNext = 0;
        first += n;
        s.final = first == rows.size();
    };
    map();
    bool ok = false;
    for (int loops = 0; loops < 10000000; loops++) {
        int r = encode(&s);
        if (r < 0 || s.status) break;
        // The full buffer is taken before a new one is given, because give overwrites the same
        // storage.
        if (s.waiting) {
            if (!take()) break;
            give();
            continue;
        }
        if (s.rowNext == s.mapRows && !s.final) {
            map();
            continue;
        }
        // Nothing is waited for and no rows are left, so the partly filled buffer holds the end of
        // the stream.
        ok = take();
        break;
    }
    if (status) *status = s.status;
    FreeFaxEncodeState(&s);
    if (!ok) out.clear();
    return out;
}

// Random bitonal image: rows of short and long runs, half of them near
// copies of the row above so that the vertical modes get used.
inline Image RandomImage(std::mt19937& rng, std::uint32_t width, std::size_t height) {
    Image image;
    Pixels above(width, 0);
    for (std::size_t r = 0; r < height; r++) {
        Pixels row(width, 0);
        // The first row has nothing above it and is always drawn from runs. A copy gets up to
        // three patches of 1 to 6 flipped pixels, or none, which leaves an identical row.
        if (r && rng() % 2) {
            row = above;
            int edits = static_cast<int>(rng() % 4);
            for (int e = 0; e < edits && width; e++) {
                std::uint32_t at = rng() % width, n = 1 + rng() % 6;
                for (std::uint32_t i = at; i < std::min(width, at + n); i++)
                    row[i] ^= 1;
            }
        } else {
            std::uint32_t at = 0;
            int colour = rng() % 2;
            while (at < width) {
                // About one run in 16 is drawn from 0 to 2999, long enough for makeup codes beyond
                // 2560 on wide rows; the others are 1 to 12 pixels. The painting loop clips a run
                // at the width.
                std::uint32_t run = rng() % 16 == 0 ? rng() % 3000 : 1 + rng() % 12;
                for (std::uint32_t i = at; i < std::min(width, at + run); i++)
                    row[i] = colour;
                at += run;
                colour ^= 1;
            }
        }
        image.push_back(row);
        above = row;
    }
    return image;
}

} // namespace faxtest
