// A small baseline JPEG encoder for the decoder's tests and benchmark: the
// standard's example Huffman and quantisation tables, a float DCT, and the
// samples a float inverse DCT gives back from the quantised coefficients.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "xie/jpeg/jencoder.h"

namespace jpegtest {

// Encode turns component planes into a complete JPEG stream, and Upsample separately enlarges a
// padded plane the way a decoder would. Encode writes the header segments straight into the output
// vector, then sends Huffman codes through a BitWriter that appends to that same vector, so the
// writer must be flushed before any marker follows. The same quantised coefficients feed both the
// entropy coder and the inverse DCT, which keeps the expected samples in step with the stream.
// Component 0 uses table set 0 and later components share set 1.
struct Component {
    int id;
    int h;
    int v;
    std::vector<std::uint8_t> plane; // at the component's own size
};

struct Options {
    int width = 8;
    int height = 8;
    int quality = 75;
    // Writes two-byte table entries and raises the quantiser cap from 255 to 65535.
    bool dqt16 = false;
    // MCUs between restart markers; 0 writes neither the interval segment nor the markers.
    int restart = 0;
    bool jfif = true;
    bool unit_quant = false; // every quantiser 1
    bool reference = true;   // compute the expected samples
};

struct Encoded {
    std::vector<std::uint8_t> bytes;
    // Per component, padded to whole MCUs: what a float inverse DCT gives.
    std::vector<std::vector<std::uint8_t>> expected;
    // Padded width, which is also the row stride of the matching expected plane.
    std::vector<long> expected_width;
    std::vector<long> expected_height;
};

// The server's copies of the standard's tables: counts by length from 1.
inline const std::uint8_t* const kDcLumBits = kJpegDcLumBits + 1;
inline const std::uint8_t* const kDcChromBits = kJpegDcChromBits + 1;
// Both DC tables pair this one value list with their own length counts.
inline const std::uint8_t* const kDcValues = kJpegDcLumValues;
inline const std::uint8_t* const kAcLumBits = kJpegAcLumBits + 1;
inline const std::uint8_t* const kAcLumValues = kJpegAcLumValues;
inline const std::uint8_t* const kAcChromBits = kJpegAcChromBits + 1;
inline const std::uint8_t* const kAcChromValues = kJpegAcChromValues;
// Natural order, row by row.
inline const std::uint8_t* const kLumQuant = kJpegLumQuant;
inline const std::uint8_t* const kChromQuant = kJpegChromQuant;
// Maps a position in zigzag order to its row-by-row index.
inline const std::uint8_t* const kZigzag = kJpegNaturalOrder;

struct HuffCode {
    unsigned code[256] = {};
    int length[256] = {};
    // Codes of one length are consecutive, and the counter doubles on moving to the next length.
    // One code of length 2 and five of length 3 give 00, then 010 to 110. Symbols not listed keep
    // length 0, for which Put would write nothing.
    HuffCode(const std::uint8_t* bits, const std::uint8_t* values) {
        unsigned c = 0;
        int k = 0;
        for (int l = 1; l <= 16; l++) {
            for (int i = 0; i < bits[l - 1]; i++, k++) {
                code[values[k]] = c++;
                length[values[k]] = l;
            }
            c <<= 1;
        }
    }
};

class BitWriter {
  public:
    explicit BitWriter(std::vector<std::uint8_t>* out) : out_(out) {}
    // Sends the low bits of value, highest first; a length of 0 writes nothing.
    void Put(unsigned value, int bits) {
        for (int i = bits - 1; i >= 0; i--) {
            acc_ = (acc_ << 1) | ((value >> i) & 1);
            if (++n_ == 8) Emit();
        }
    }
    // Pads the last byte with 1 bits: a pending 101 becomes 10111111. On a byte boundary it adds
    // nothing.
    void Flush() {
        while (n_ != 0)
            Put(1, 1);
    }

  private:
    void Emit() {
        out_->push_back(static_cast<std::uint8_t>(acc_));
        // A zero after 0xFF in coded data stops a decoder from reading it as a marker.
        if (acc_ == 0xFF) out_->push_back(0);
        acc_ = 0;
        n_ = 0;
    }
    std::vector<std::uint8_t>* out_;
    unsigned acc_ = 0;
    int n_ = 0;
};

inline double C(int u) {
    return u == 0 ? std::sqrt(0.5) : 1.0;
}

// Direct sum over all samples, with u the horizontal and v the vertical frequency. A flat block of
// value 10 gives 80 in out[0] and, up to rounding, zero elsewhere.
inline void ForwardDct(const double* in, double* out) {
    for (int v = 0; v < 8; v++)
        for (int u = 0; u < 8; u++) {
            double s = 0;
            for (int y = 0; y < 8; y++)
                for (int x = 0; x < 8; x++)
                    s += in[y * 8 + x] * std::cos((2 * x + 1) * u * M_PI / 16) *
                         std::cos((2 * y + 1) * v * M_PI / 16);
            out[v * 8 + u] = 0.25 * C(u) * C(v) * s;
        }
}

inline void InverseDct(const double* in, double* out) {
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            double s = 0;
            for (int v = 0; v < 8; v++)
                for (int u = 0; u < 8; u++)
                    s += C(u) * C(v) * in[v * 8 + u] * std::cos((2 * x + 1) * u * M_PI / 16) *
                         std::cos((2 * y + 1) * v * M_PI / 16);
            out[y * 8 + x] = 0.25 * s;
        }
}

inline void Put16(std::vector<std::uint8_t>* out, int v) {
    out->push_back(static_cast<std::uint8_t>(v >> 8));
    out->push_back(static_cast<std::uint8_t>(v));
}

inline void Segment(std::vector<std::uint8_t>* out, int marker,
                    const std::vector<std::uint8_t>& body) {
    out->push_back(0xFF);
    out->push_back(static_cast<std::uint8_t>(marker));
    // The length counts its own two bytes but not the marker, so a 65-byte body is written as 67.
    Put16(out, static_cast<int>(body.size()) + 2);
    out->insert(out->end(), body.begin(), body.end());
}

// Number of bits in the magnitude, which is the size category of a coefficient: 0 gives 0, 5 and
// -5 give 3.
inline int SizeOf(int v) {
    v = v < 0 ? -v : v;
    int s = 0;
    while (v) {
        s++;
        v >>= 1;
    }
    return s;
}

// Needs at least one component, each plane packed without row padding at its size rounded up from
// the sampling ratio. Tables go out before the scan that refers to them.
inline Encoded Encode(const std::vector<Component>& comps, const Options& o) {
    Encoded e;
    std::vector<std::uint8_t>& out = e.bytes;
    out = {0xFF, 0xD8};
    if (o.jfif) Segment(&out, 0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});

    int quant[2][64];
    for (int t = 0; t < 2; t++)
        for (int i = 0; i < 64; i++) {
            int base = t == 0 ? kLumQuant[i] : kChromQuant[i];
            // Quality 50 leaves the base tables as they are; 75 gives a scale of 50, so a base of
            // 16 becomes (800 + 50) / 100 = 8.
            int scale = o.quality < 50 ? 5000 / o.quality : 200 - 2 * o.quality;
            int q = (base * scale + 50) / 100;
            // The lower bound matters at quality 100, where the scale is 0 and the later division
            // would otherwise be by zero.
            quant[t][i] = o.unit_quant ? 1 : std::clamp(q, 1, o.dqt16 ? 65535 : 255);
        }
    for (int t = 0; t < 2; t++) {
        std::vector<std::uint8_t> body{static_cast<std::uint8_t>((o.dqt16 ? 0x10 : 0) | t)};
        for (int k = 0; k < 64; k++) {
            // The tables are held row by row but the segment lists them in zigzag order.
            int q = quant[t][kZigzag[k]];
            if (o.dqt16) body.push_back(static_cast<std::uint8_t>(q >> 8));
            body.push_back(static_cast<std::uint8_t>(q));
        }
        Segment(&out, 0xDB, body);
    }

    int n = static_cast<int>(comps.size());
    std::vector<std::uint8_t> sof{8};
    Put16(&sof, o.height);
    Put16(&sof, o.width);
    sof.push_back(static_cast<std::uint8_t>(n));
    int max_h = 1, max_v = 1;
    for (int i = 0; i < n; i++) {
        sof.push_back(static_cast<std::uint8_t>(comps[i].id));
        sof.push_back(static_cast<std::uint8_t>(comps[i].h << 4 | comps[i].v));
        sof.push_back(static_cast<std::uint8_t>(i == 0 ? 0 : 1));
        max_h = std::max(max_h, comps[i].h);
        max_v = std::max(max_v, comps[i].v);
    }
    Segment(&out, 0xC0, sof);

    // The high half of cls_id picks DC or AC and the low half the table number. count must equal
    // the sum of the 16 length counts.
    auto dht = [&](int cls_id, const std::uint8_t* bits, const std::uint8_t* values, int count) {
        std::vector<std::uint8_t> body{static_cast<std::uint8_t>(cls_id)};
        body.insert(body.end(), bits, bits + 16);
        body.insert(body.end(), values, values + count);
        Segment(&out, 0xC4, body);
    };
    dht(0x00, kDcLumBits, kDcValues, 12);
    dht(0x10, kAcLumBits, kAcLumValues, 162);
    dht(0x01, kDcChromBits, kDcValues, 12);
    dht(0x11, kAcChromBits, kAcChromValues, 162);
    if (o.restart)
        Segment(&out, 0xDD,
                {static_cast<std::uint8_t>(o.restart >> 8), static_cast<std::uint8_t>(o.restart)});

    std::vector<std::uint8_t> sos{static_cast<std::uint8_t>(n)};
    for (int i = 0; i < n; i++) {
        sos.push_back(static_cast<std::uint8_t>(comps[i].id));
        sos.push_back(static_cast<std::uint8_t>(i == 0 ? 0x00 : 0x11));
    }
    sos.insert(sos.end(), {0, 63, 0});
    Segment(&out, 0xDA, sos);

    // Geometry as the decoder sees it.
    bool interleaved = n > 1;
    long mcus_x = 0, mcus_y = 0;
    // cw and ch are the real component size, pw and ph the size padded to whole MCUs. At width 17
    // with factors 2 and 1, the components are 17 and 9 samples wide and pad to 32 and 16.
    std::vector<long> cw(n), ch(n), pw(n), ph(n);
    for (int i = 0; i < n; i++) {
        cw[i] = (static_cast<long>(o.width) * comps[i].h + max_h - 1) / max_h;
        ch[i] = (static_cast<long>(o.height) * comps[i].v + max_v - 1) / max_v;
    }
    if (interleaved) {
        mcus_x = (o.width + 8 * max_h - 1) / (8 * max_h);
        mcus_y = (o.height + 8 * max_v - 1) / (8 * max_v);
        for (int i = 0; i < n; i++) {
            pw[i] = mcus_x * 8 * comps[i].h;
            ph[i] = mcus_y * 8 * comps[i].v;
        }
    } else {
        // A lone component is coded one block per MCU whatever its sampling factors, so it pads
        // only to a multiple of 8.
        pw[0] = (cw[0] + 7) / 8 * 8;
        ph[0] = (ch[0] + 7) / 8 * 8;
        mcus_x = pw[0] / 8;
        mcus_y = ph[0] / 8;
    }
    e.expected.resize(n);
    for (int i = 0; i < n; i++) {
        // The planes stay zero when reference is off.
        e.expected[i].assign(static_cast<std::size_t>(pw[i] * ph[i]), 0);
        e.expected_width.push_back(pw[i]);
        e.expected_height.push_back(ph[i]);
    }

    HuffCode dc_codes[2] = {{kDcLumBits, kDcValues}, {kDcChromBits, kDcValues}};
    HuffCode ac_codes[2] = {{kAcLumBits, kAcLumValues}, {kAcChromBits, kAcChromValues}};
    BitWriter bw(&out);
    std::vector<int> pred(n, 0);
    auto block = [&](int ci, long bx, long by) {
        const Component& c = comps[ci];
        int t = ci == 0 ? 0 : 1;
        double in[64], coef[64], back[64];
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                // Positions past the real edge repeat the last column or row, so padding never
                // reads outside the plane.
                long sx = std::min(bx * 8 + x, cw[ci] - 1), sy = std::min(by * 8 + y, ch[ci] - 1);
                in[y * 8 + x] = c.plane[static_cast<std::size_t>(sy * cw[ci] + sx)] - 128.0;
            }
        ForwardDct(in, coef);
        int q[64];
        for (int i = 0; i < 64; i++) {
            q[i] = static_cast<int>(std::lround(coef[i] / quant[t][i]));
            // Keeps AC sizes within 10 bits and DC differences within 2046, or 11 bits, which the
            // Huffman tables can code.
            q[i] = std::clamp(q[i], -1023, 1023);
            // Rebuilt from the clamped value, so the inverse DCT sees what a decoder would after
            // dequantising.
            coef[i] = q[i] * static_cast<double>(quant[t][i]);
        }
        if (o.reference) InverseDct(coef, back);
        for (int y = 0; y < 8 && o.reference; y++)
            for (int x = 0; x < 8; x++)
                e.expected[ci][static_cast<std::size_t>((by * 8 + y) * pw[ci] + bx * 8 + x)] =
                    static_cast<std::uint8_t>(
                        std::clamp(std::lround(back[y * 8 + x] + 128), 0L, 255L));
        // DC is coded as the change from the same component's previous block, so blocks must be
        // coded in scan order.
        int diff = q[0] - pred[ci];
        pred[ci] = q[0];
        int s = SizeOf(diff);
        bw.Put(dc_codes[t].code[s], dc_codes[t].length[s]);
        // Negative values are sent as value minus one, cut to s bits: -5 has size 3 and goes out
        // as 010.
        if (s) bw.Put(static_cast<unsigned>(diff < 0 ? diff - 1 : diff) & ((1u << s) - 1), s);
        int run = 0;
        for (int k = 1; k < 64; k++) {
            int v = q[kZigzag[k]];
            if (v == 0) {
                run++;
                continue;
            }
            // A symbol holds a run of at most 15, so 0xF0 stands for 16 zeros. A run of 18 before
            // the value 5 becomes 0xF0 and then 0x23.
            while (run > 15) {
                bw.Put(ac_codes[t].code[0xF0], ac_codes[t].length[0xF0]);
                run -= 16;
            }
            int sz = SizeOf(v);
            int rs = run << 4 | sz;
            bw.Put(ac_codes[t].code[rs], ac_codes[t].length[rs]);
            bw.Put(static_cast<unsigned>(v < 0 ? v - 1 : v) & ((1u << sz) - 1), sz);
            run = 0;
        }
        // Trailing zeros collapse into one end-of-block code, which is left out when the last
        // coefficient is nonzero.
        if (run) bw.Put(ac_codes[t].code[0], ac_codes[t].length[0]);
    };
    long total = mcus_x * mcus_y, done = 0;
    int rst = 0;
    for (long my = 0; my < mcus_y; my++)
        for (long mx = 0; mx < mcus_x; mx++) {
            if (interleaved) {
                // An MCU holds v rows of h blocks from each component in turn, the order a decoder
                // reads them in.
                for (int ci = 0; ci < n; ci++)
                    for (int v = 0; v < comps[ci].v; v++)
                        for (int h = 0; h < comps[ci].h; h++)
                            block(ci, mx * comps[ci].h + h, my * comps[ci].v + v);
            } else {
                block(0, mx, my);
            }
            done++;
            // No marker follows the final MCU: an interval of 2 over 6 MCUs gives markers after 2
            // and 4 only.
            if (o.restart && done % o.restart == 0 && done < total) {
                // Markers start on a byte boundary and bypass the writer, which would add a zero
                // after their 0xFF.
                bw.Flush();
                out.push_back(0xFF);
                out.push_back(static_cast<std::uint8_t>(0xD0 + rst));
                rst = (rst + 1) & 7;
                // A decoder zeroes its DC predictions at a restart, so the differences must start
                // from zero here too.
                std::fill(pred.begin(), pred.end(), 0);
            }
        }
    bw.Flush();
    out.push_back(0xFF);
    out.push_back(0xD9);
    return e;
}

// Upsampling of a whole padded plane as the decoder does it, the rows
// above the first and below the last being the plane's own.
inline std::vector<std::uint8_t> Upsample(const std::vector<std::uint8_t>& in, long w, long h,
                                          int hx, int vx) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w * hx * h * vx));
    long ow = w * hx;
    auto at = [&](long y, long x) -> int {
        // Only rows need clamping; the callers below keep x inside the plane.
        y = std::clamp(y, 0L, h - 1);
        return in[static_cast<std::size_t>(y * w + x)];
    };
    for (long y = 0; y < h; y++) {
        for (int dy = 0; dy < vx; dy++) {
            std::uint8_t* o = &out[static_cast<std::size_t>((y * vx + dy) * ow)];
            if (hx == 1 && vx == 1) {
                for (long x = 0; x < w; x++)
                    o[x] = static_cast<std::uint8_t>(at(y, x));
            } else if (hx == 2 && vx == 1) {
                o[0] = static_cast<std::uint8_t>(at(y, 0));
                // Each output pair lies between two inputs and weights the nearer one 3 to 1.
                // Inputs 10 and 20 give 10, 13, 18, 20, with the end samples copied.
                for (long i = 1; i < w; i++) {
                    o[2 * i - 1] =
                        static_cast<std::uint8_t>((3 * at(y, i - 1) + at(y, i) + 2) >> 2);
                    o[2 * i] = static_cast<std::uint8_t>((at(y, i - 1) + 3 * at(y, i) + 2) >> 2);
                }
                o[2 * w - 1] = static_cast<std::uint8_t>(at(y, w - 1));
            } else if (hx == 2 && vx == 2) {
                // The upper output row leans on the row above and the lower one on the row below.
                // c is that 3 to 1 vertical blend, left undivided so that rounding happens once,
                // in the final shift by 4.
                long ny = dy == 0 ? y - 1 : y + 1;
                auto c = [&](long i) { return 3 * at(y, i) + at(ny, i); };
                o[0] = static_cast<std::uint8_t>((4 * c(0) + 8) >> 4);
                for (long i = 1; i < w; i++) {
                    o[2 * i - 1] = static_cast<std::uint8_t>((3 * c(i - 1) + c(i) + 8) >> 4);
                    o[2 * i] = static_cast<std::uint8_t>((c(i - 1) + 3 * c(i) + 8) >> 4);
                }
                o[2 * w - 1] = static_cast<std::uint8_t>((4 * c(w - 1) + 8) >> 4);
            } else {
                // Other ratios, such as 1 by 2, simply repeat samples.
                for (long x = 0; x < w * hx; x++)
                    o[x] = static_cast<std::uint8_t>(at(y, x / hx));
            }
        }
    }
    return out;
}

} // namespace jpegtest
