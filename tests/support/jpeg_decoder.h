// A small baseline JPEG reader for the encoder's tests: marker segments,
// Huffman decoding bit by bit, a float inverse DCT and sample replication
// for subsampled components.  Slow and strict: any fault gives false.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace jpegtest {

// Filled by the reader below. The header fields are set as segments are parsed, so after a failed
// read they may hold values from a partly read stream; the planes are filled only when the whole
// stream has been accepted. The table widths are appended and never cleared, so each decode needs
// a fresh object.
struct RefImage {
    long width = 0, height = 0;
    int components = 0;
    bool extended = false;                         // SOF1
    std::vector<int> quantBits;                    // per DQT: 8 or 16
    std::vector<std::vector<std::uint8_t>> planes; // full size, per component
};

// One reader decodes one stream: the tables, the bit position and the DC predictions start at zero
// and are never reset. It keeps a reference to the bytes, which must outlive it. Read takes the
// marker segments and hands over to Scan at the first scan header; Scan calls Block for each 8 by
// 8 block, which draws its bits through Symbol and Bits.
class RefJpegReader {
  public:
    explicit RefJpegReader(const std::vector<std::uint8_t>& b) : b_(b) {}

    bool Read(RefImage* out) {
        if (b_.size() < 4 || b_[0] != 0xFF || b_[1] != 0xD8) return false;
        std::size_t at = 2;
        for (;;) {
            if (at + 4 > b_.size() || b_[at] != 0xFF) return false;
            int code = b_[at + 1];
            // The length counts its own two bytes but not the marker, hence the minimum of 2 and
            // the 2 added in the bound. Once this check passes, the n payload bytes at p lie
            // inside the stream.
            std::size_t length = static_cast<std::size_t>(b_[at + 2] << 8 | b_[at + 3]);
            if (length < 2 || at + 2 + length > b_.size()) return false;
            const std::uint8_t* p = b_.data() + at + 4;
            std::size_t n = length - 2;
            // From here on the position is already past the segment, so codes with no branch below
            // are skipped just by looping.
            at += 2 + length;
            if (code == 0xDB) {
                // One segment may hold several tables, each led by a byte with the precision in
                // its high half and the slot in its low bits.
                for (std::size_t i = 0; i < n;) {
                    int wide = p[i] >> 4, t = p[i] & 3;
                    i++;
                    out->quantBits.push_back(wide ? 16 : 8);
                    for (int k = 0; k < 64; k++, i += wide ? 2 : 1) {
                        if (i + (wide ? 1 : 0) >= n) return false;
                        // Stored in the stream's zigzag order; Block indexes by the same k and
                        // reorders only the coefficient.
                        quant_[t][k] = wide ? p[i] << 8 | p[i + 1] : p[i];
                    }
                }
            } else if (code == 0xC4) {
                for (std::size_t i = 0; i < n;) {
                    int cls = p[i] >> 4, t = p[i] & 3;
                    Table& h = cls ? ac_[t] : dc_[t];
                    // A later definition of the same slot replaces the earlier one entirely.
                    h = Table{};
                    if (i + 17 > n) return false;
                    int total = 0;
                    for (int l = 1; l <= 16; l++)
                        total += h.counts[l] = p[i + l];
                    i += 17;
                    if (i + static_cast<std::size_t>(total) > n) return false;
                    h.values.assign(p + i, p + i + total);
                    i += static_cast<std::size_t>(total);
                }
            } else if (code == 0xC0 || code == 0xC1) {
                out->extended = code == 0xC1;
                if (n < 6 || p[0] != 8) return false;
                out->height = p[1] << 8 | p[2];
                out->width = p[3] << 8 | p[4];
                out->components = p[5];
                if (n < 6 + 3u * p[5] || p[5] > 4) return false;
                for (int c = 0; c < p[5]; c++) {
                    comp_[c].id = p[6 + 3 * c];
                    comp_[c].h = p[7 + 3 * c] >> 4;
                    comp_[c].v = p[7 + 3 * c] & 15;
                    comp_[c].q = p[8 + 3 * c] & 3;
                    if (!comp_[c].h || !comp_[c].v) return false;
                }
            } else if (code == 0xDA) {
                // The frame header must have come first, and the one scan must carry all
                // components. Other frame types are skipped above and leave the component count at
                // 0, so they are refused here.
                if (!out->components || n < 1 || p[0] != out->components) return false;
                for (int c = 0; c < p[0]; c++) {
                    comp_[c].dc = p[2 + 2 * c] >> 4 & 3;
                    comp_[c].ac = p[2 + 2 * c] & 3;
                }
                pos_ = at;
                return Scan(out);
            } else if (code == 0xD9) {
                return false;
            }
        }
    }

  private:
    struct Table {
        int counts[17] = {};
        std::vector<std::uint8_t> values;
    };
    struct Comp {
        int id = 0, h = 1, v = 1, q = 0, dc = 0, ac = 0;
        int pred = 0;
        std::vector<std::uint8_t> plane; // at padded component size
        long width = 0;
    };

    // Gives the next bit, highest first, or -1 at the end of the data. A 0xFF data byte is
    // followed by a stuffed 0, which is dropped; 0xFF before anything else is a marker, restart
    // markers included, and ends the data.
    int Bit() {
        if (bits_ == 0) {
            if (pos_ >= b_.size()) return -1;
            byte_ = b_[pos_++];
            if (byte_ == 0xFF) {
                if (pos_ >= b_.size() || b_[pos_] != 0) return -1;
                pos_++;
            }
            bits_ = 8;
        }
        bits_--;
        return byte_ >> bits_ & 1;
    }
    long Bits(int n) {
        long v = 0;
        for (int i = 0; i < n; i++) {
            int b = Bit();
            if (b < 0) return -1;
            v = v << 1 | b;
        }
        return v;
    }
    // Canonical Huffman decoding: first is the lowest code of the current length and k the index
    // of its value. With two codes of length 2 and one of length 3, the bits 100 fail at length 2
    // (2 - 0 is not below 2), then k is 2 and first is 4, so code 4 gives values[2].
    int Symbol(const Table& t) {
        int code = 0, first = 0, k = 0;
        for (int l = 1; l <= 16; l++) {
            int b = Bit();
            if (b < 0) return -1;
            code = code << 1 | b;
            if (code - first < t.counts[l])
                return t.values[static_cast<std::size_t>(k + code - first)];
            k += t.counts[l];
            first = (first + t.counts[l]) << 1;
        }
        return -1;
    }
    // The lower half of each size's range stands for negatives: with size 3, 5 stays 5 and 2
    // becomes 2 - 8 + 1 = -5. Size 0 gives 0.
    static int Extend(long v, int size) {
        return size && v < (1L << (size - 1)) ? static_cast<int>(v - (1L << size) + 1)
                                              : static_cast<int>(v);
    }

    bool Block(Comp& c, long bx, long by) {
        static const int zz[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                   12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                   35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                   58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
        double coef[64] = {};
        int s = Symbol(dc_[c.dc]);
        if (s < 0 || s > 11) return false;
        long v = Bits(s);
        if (v < 0) return false;
        // The DC value is coded as a difference from the component's previous block, so blocks
        // must be decoded in stream order.
        c.pred += Extend(v, s);
        coef[0] = c.pred * quant_[c.q][0];
        for (int k = 1; k < 64;) {
            int rs = Symbol(ac_[c.ac]);
            if (rs < 0) return false;
            if (rs == 0) break;
            // The high half is a run of zeros, the low half the size of the next value. From k =
            // 1, 0x23 skips to k = 3 and reads 3 bits, stored at zz[3] = 16. 0xF0 passes sixteen
            // zeros: fifteen here and one at the k++.
            k += rs >> 4;
            int size = rs & 15;
            if (k > 63) return false;
            long bits = Bits(size);
            if (bits < 0) return false;
            coef[zz[k]] = Extend(bits, size) * quant_[c.q][k];
            k++;
        }
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                double sum = 0;
                for (int u = 0; u < 8; u++)
                    for (int w = 0; w < 8; w++) {
                        double cu = u ? 1 : std::sqrt(0.5), cv = w ? 1 : std::sqrt(0.5);
                        sum += cu * cv * coef[w * 8 + u] *
                               std::cos((2 * x + 1) * u * std::numbers::pi / 16) *
                               std::cos((2 * y + 1) * w * std::numbers::pi / 16);
                    }
                // Undoes the encoder's level shift by 128. A lone DC coefficient of 80 gives 80 /
                // 8 + 128 = 138 throughout the block.
                long val = std::lround(sum / 4 + 128);
                c.plane[static_cast<std::size_t>((by * 8 + y) * c.width + bx * 8 + x)] =
                    static_cast<std::uint8_t>(std::clamp(val, 0L, 255L));
            }
        return true;
    }

    bool Scan(RefImage* out) {
        int n = out->components, maxH = 1, maxV = 1;
        for (int c = 0; c < n; c++)
            maxH = std::max(maxH, comp_[c].h), maxV = std::max(maxV, comp_[c].v);
        // A scan of a single component is not interleaved: each unit is one block, whatever
        // sampling factors the header gives.
        if (n == 1) maxH = maxV = comp_[0].h = comp_[0].v = 1;
        // Rounded up to whole units: width 17 with maxH 2 gives 32 / 16 = 2. The planes are padded
        // to match, so Block can write full blocks past the image's edge.
        long mcusX = (out->width + 8 * maxH - 1) / (8 * maxH);
        long mcusY = (out->height + 8 * maxV - 1) / (8 * maxV);
        for (int c = 0; c < n; c++) {
            comp_[c].width = mcusX * 8 * comp_[c].h;
            comp_[c].plane.assign(static_cast<std::size_t>(comp_[c].width * mcusY * 8 * comp_[c].v),
                                  0);
        }
        for (long my = 0; my < mcusY; my++)
            for (long mx = 0; mx < mcusX; mx++)
                for (int c = 0; c < n; c++)
                    for (int v = 0; v < comp_[c].v; v++)
                        for (int h = 0; h < comp_[c].h; h++)
                            if (!Block(comp_[c], mx * comp_[c].h + h, my * comp_[c].v + v))
                                return false;
        // The rest of the byte is ones; then EOI.
        bits_ = 0;
        // The end marker must be the last two bytes; anything after it is refused.
        if (pos_ + 2 != b_.size() || b_[pos_] != 0xFF || b_[pos_ + 1] != 0xD9) return false;
        out->planes.clear();
        for (int c = 0; c < n; c++) {
            std::vector<std::uint8_t> p(static_cast<std::size_t>(out->width * out->height));
            // How many image pixels share one sample: with maxH 2 and h 1, pixels 4 and 5 both
            // read sample 2.
            int hs = maxH / comp_[c].h, vs = maxV / comp_[c].v;
            for (long y = 0; y < out->height; y++)
                for (long x = 0; x < out->width; x++)
                    p[static_cast<std::size_t>(y * out->width + x)] =
                        comp_[c].plane[static_cast<std::size_t>(y / vs * comp_[c].width + x / hs)];
            out->planes.push_back(p);
        }
        return true;
    }

    const std::vector<std::uint8_t>& b_;
    std::size_t pos_ = 0;
    int bits_ = 0, byte_ = 0;
    int quant_[4][64] = {};
    Table dc_[4], ac_[4];
    Comp comp_[4];
};

inline bool RefDecodeJpeg(const std::vector<std::uint8_t>& stream, RefImage* out) {
    return RefJpegReader(stream).Read(out);
}

// Peak signal-to-noise ratio in decibels for 8-bit samples. Equal inputs, whose ratio would be
// infinite, give 99; a difference of 1 in every sample gives about 48.1.
inline double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); i++)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    double mse = sum / static_cast<double>(std::max<std::size_t>(a.size(), 1));
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

} // namespace jpegtest
