// Output commands of every element type written from field descriptions of
// their own, in any of the four forms a command takes: the server's
// (little-endian, IEEE floats) and a client's (either byte order, IEEE or
// VAX floats). The same command built in two forms differs only by those
// choices, so the pair checks a converter byte for byte.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pexoc {

struct Form {
    bool swapped; // the other byte order than the server's
    bool vax;     // VAX F-floating instead of IEEE single
};

constexpr Form kServer{false, false};
constexpr Form kSwappedIeee{true, false};
constexpr Form kNativeVax{false, true};
constexpr Form kSwappedVax{true, true};

// A VAX F-floating value as the little-endian word its memory holds; normal
// values and zero only.
inline std::uint32_t VaxWord(float v) {
    const std::uint32_t f = std::bit_cast<std::uint32_t>(v);
    if ((f & 0x7fffffff) == 0) return 0;
    const std::uint32_t exponent = ((f >> 23) & 0xff) + 2;
    return exponent << 7 | ((f >> 16) & 0x7f) | (f & 0xffff) << 16 | (f >> 31) << 15;
}

class OcWriter {
  public:
    explicit OcWriter(Form form) : form_(form) {}

    void U8(std::uint8_t v) { bytes_.push_back(v); }
    void U16(std::uint16_t v) {
        if (form_.swapped) {
            U8(static_cast<std::uint8_t>(v >> 8));
            U8(static_cast<std::uint8_t>(v));
        } else {
            U8(static_cast<std::uint8_t>(v));
            U8(static_cast<std::uint8_t>(v >> 8));
        }
    }
    void U32(std::uint32_t v) {
        for (int i = 0; i < 4; i++)
            U8(static_cast<std::uint8_t>(v >> (form_.swapped ? 24 - 8 * i : 8 * i)));
    }
    // A VAX client of the other order holds the VAX word's image reversed.
    void F(float v) { U32(form_.vax ? VaxWord(v) : std::bit_cast<std::uint32_t>(v)); }
    void Pad(std::size_t n) { bytes_.insert(bytes_.end(), n, 0); }
    void PadTo4() { Pad((4 - bytes_.size() % 4) % 4); }
    // Raw bytes that no conversion touches.
    void Raw(std::size_t n, std::uint8_t seed) {
        for (std::size_t i = 0; i < n; i++)
            U8(static_cast<std::uint8_t>(seed + 7 * i));
    }

    // A command header with its length left to End.
    void Begin(std::uint16_t type) {
        start_ = bytes_.size();
        U16(type);
        U16(0);
    }
    void End() {
        PadTo4();
        const auto units = static_cast<std::uint16_t>((bytes_.size() - start_) / 4);
        const std::size_t at = start_ + 2;
        bytes_[at] = static_cast<std::uint8_t>(form_.swapped ? units >> 8 : units);
        bytes_[at + 1] = static_cast<std::uint8_t>(form_.swapped ? units : units >> 8);
    }

    std::size_t Size() const { return bytes_.size(); }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

  private:
    Form form_;
    std::vector<std::uint8_t> bytes_;
    std::size_t start_ = 0;
};

// Field values: every 16- and 32-bit value has unequal bytes and every float
// is exact in both float formats, so a missed or doubled conversion shows.
class Values {
  public:
    std::uint16_t Next16() { return static_cast<std::uint16_t>(0xA500 + (k_++ % 0x50)); }
    std::uint32_t Next32() { return 0x11223300u + (k_++ % 0x80); }
    float NextFloat() {
        const int k = k_++;
        if (k % 11 == 5) return 0.0f;
        return static_cast<float>((k % 29) + 1) * 0.375f * (k % 2 ? -1.0f : 1.0f);
    }

  private:
    int k_ = 0;
};

// The choices a variant makes for commands with colours and optional data.
struct Variant {
    int colourType;           // 0..6
    std::uint16_t vertexMask; // colour, normal
    std::uint16_t facetMask;  // colour, normal, edge
    int n;                    // a small count: 0..3
};

inline Variant VariantOf(int v) {
    return {v % 7, static_cast<std::uint16_t>((v / 7) % 4),
            static_cast<std::uint16_t>((v / 28) % 8), (v / 224) % 4};
}

// Variants worth building of each type: all of colour type, both masks and
// the small count.
constexpr int kVariants = 7 * 4 * 8 * 4;

class OcBuilder {
  public:
    explicit OcBuilder(OcWriter& w) : w_(w) {}

    void Colour(int type) {
        switch (type) {
        case 0:
            w_.U16(v_.Next16());
            w_.Pad(2);
            break;
        case 5:
            w_.Raw(4, 0x31);
            break;
        case 6:
            for (int i = 0; i < 3; i++)
                w_.U16(v_.Next16());
            w_.Pad(2);
            break;
        default:
            Floats(3);
            break;
        }
    }
    void ColourSpecifier(int type) {
        w_.U16(static_cast<std::uint16_t>(type));
        w_.Pad(2);
        Colour(type);
    }
    void OptData(std::uint16_t mask, int type) {
        if (mask & 1) Colour(type);
        if (mask & 2) Floats(3);
        if (mask & 4) {
            w_.U16(v_.Next16());
            w_.Pad(2);
        }
    }
    void Vertices(int n, std::uint16_t mask, int type) {
        for (int i = 0; i < n; i++) {
            Floats(3);
            OptData(mask, type);
        }
    }
    void Floats(int n) {
        for (int i = 0; i < n; i++)
            w_.F(v_.NextFloat());
    }
    void Words16(int n) {
        for (int i = 0; i < n; i++)
            w_.U16(v_.Next16());
    }
    void Words32(int n) {
        for (int i = 0; i < n; i++)
            w_.U32(v_.Next32());
    }
    // A mono-encoding of n characters of the width code (0: 8-bit, 1: 16, 2: 32).
    void MonoEncoding(int width, int n) {
        w_.U16(v_.Next16());
        w_.U8(static_cast<std::uint8_t>(width));
        w_.Pad(3);
        w_.U16(static_cast<std::uint16_t>(n));
        for (int i = 0; i < n; i++) {
            if (width == 0)
                w_.U8(static_cast<std::uint8_t>('a' + i));
            else if (width == 1)
                w_.U16(v_.Next16());
            else
                w_.U32(v_.Next32());
        }
        w_.PadTo4();
    }
    void TrimCurve(bool rational, int knots, int points) {
        w_.U8(1);
        w_.Pad(1);
        w_.U16(v_.Next16());
        w_.U16(rational ? 0 : 1);
        w_.U16(v_.Next16());
        Floats(3);
        w_.U32(static_cast<std::uint32_t>(knots));
        w_.U32(static_cast<std::uint32_t>(points));
        Floats(knots);
        Floats(points * (rational ? 3 : 2));
    }

    // One command of the element type (1..104) in the variant.
    void Command(int type, int variant);

  private:
    OcWriter& w_;
    Values v_;
};

inline void OcBuilder::Command(int type, int variant) {
    const Variant var = VariantOf(variant);
    const int ct = var.colourType;
    const std::uint16_t vm = var.vertexMask;
    const std::uint16_t fm = var.facetMask;
    const int n = var.n;
    auto u16 = [&](int v) { w_.U16(static_cast<std::uint16_t>(v)); };
    auto u32 = [&](int v) { w_.U32(static_cast<std::uint32_t>(v)); };
    w_.Begin(static_cast<std::uint16_t>(type));
    switch (type) {
    // One 16-bit enumeration or index.
    case 1:
    case 3:
    case 5:
    case 6:
    case 7:
    case 10:
    case 14:
    case 18:
    case 20:
    case 21:
    case 22:
    case 24:
    case 27:
    case 28:
    case 29:
    case 30:
    case 31:
    case 34:
    case 35:
    case 36:
    case 37:
    case 38:
    case 41:
    case 42:
    case 44:
    case 45:
    case 49:
    case 51:
    case 53:
    case 55:
    case 65:
    case 67:
    case 70:
    case 71:
        Words16(1);
        w_.Pad(2);
        break;
    // One float.
    case 2:
    case 8:
    case 9:
    case 12:
    case 16:
    case 23:
    case 52:
        Floats(1);
        break;
    // Two floats: vectors, sizes, points.
    case 13:
    case 17:
    case 46:
    case 47:
        Floats(2);
        break;
    // Colour specifiers.
    case 4:
    case 11:
    case 25:
    case 32:
    case 39:
    case 54:
        ColourSpecifier(ct);
        break;
    // Text alignment: horizontal, vertical.
    case 15:
    case 19:
        Words16(2);
        break;
    // Curve approximation: method, tolerance.
    case 26:
        Words16(1);
        w_.Pad(2);
        Floats(1);
        break;
    // Reflection attributes: five floats and a specular colour.
    case 33:
    case 40:
        Floats(5);
        ColourSpecifier(ct);
        break;
    // Surface approximation: method, two tolerances.
    case 43:
        Words16(1);
        w_.Pad(2);
        Floats(2);
        break;
    // Pattern attributes: reference point and two vectors.
    case 48:
        Floats(9);
        break;
    // On/off switches.
    case 50:
    case 61:
        w_.U8(1);
        w_.Pad(3);
        break;
    // Attribute source flags: attribute mask, source.
    case 56:
        Words32(1);
        w_.U8(1);
        w_.Pad(3);
        break;
    // Local transform: composition, a 4 x 4 or 3 x 3 matrix.
    case 57:
        Words16(1);
        w_.Pad(2);
        Floats(16);
        break;
    case 58:
        Words16(1);
        w_.Pad(2);
        Floats(9);
        break;
    case 59:
        Floats(16);
        break;
    case 60:
        Floats(9);
        break;
    // Model clip volumes: operator, count, half-spaces.
    case 62:
    case 63:
        Words16(1);
        u16(n);
        Floats(n * (type == 62 ? 6 : 4));
        break;
    case 64:
    case 104:
        break;
    // Light state: enabled and disabled indices.
    case 66: {
        const int on = n, off = variant % 3;
        u16(on);
        u16(off);
        Words16(on);
        if (on % 2) w_.Pad(2);
        Words16(off);
        break;
    }
    case 68:
    case 69:
    case 75:
    case 76:
        Words32(1);
        break;
    // Parametric surface characteristics of type 0..5.
    case 72: {
        const int pt = variant % 6;
        u16(pt);
        Words16(1);
        if (pt == 3) {
            Words16(1);
            w_.Pad(2);
            Words16(2);
        } else if (pt == 4 || pt == 5) {
            Floats(6);
            u16(n);
            w_.Pad(2);
            Floats(n);
        }
        break;
    }
    case 73:
    case 74:
        Words32(n + 1);
        break;
    // Application data and generalized structure elements: raw bytes behind.
    case 77:
        u16(n * 3);
        w_.Pad(2);
        w_.Raw(static_cast<std::size_t>(n * 3), 0x41);
        break;
    case 78:
        Words32(1);
        u16(n * 3);
        w_.Pad(2);
        w_.Raw(static_cast<std::size_t>(n * 3), 0x51);
        break;
    case 79:
    case 85:
        Floats(3 * (n + 1));
        break;
    case 80:
    case 86:
        Floats(2 * (n + 1));
        break;
    // Text: origin and vectors, then mono-encodings of each width.
    case 81:
    case 82:
    case 83:
    case 84: {
        Floats(type == 81 ? 9 : type == 82 ? 2 : type == 83 ? 6 : 4);
        const int encodings = n + 1;
        u16(encodings);
        w_.Pad(2);
        for (int i = 0; i < encodings; i++)
            MonoEncoding((variant + i) % 3, (variant / 3 + i) % 5);
        break;
    }
    case 87:
        u16(ct);
        u16(vm);
        u32(n);
        for (int i = 0; i < n; i++) {
            u32(i + 1);
            Vertices(i + 1, vm, ct);
        }
        break;
    case 88: {
        const bool rational = variant % 2 == 0;
        Words16(1);
        u16(rational ? 0 : 1);
        Floats(2);
        u32(n + 2);
        u32(n + 1);
        Floats(n + 2);
        Floats((n + 1) * (rational ? 4 : 3));
        break;
    }
    case 89:
    case 90:
        Words16(1);
        w_.U8(1);
        w_.Pad(1);
        Floats((n + 1) * (type == 89 ? 3 : 2));
        break;
    case 91:
        Words16(1);
        w_.U8(1);
        w_.Pad(1);
        u16(ct);
        u16(fm);
        u16(vm);
        w_.Pad(2);
        OptData(fm, ct);
        u32(n + 1);
        Vertices(n + 1, vm, ct);
        break;
    case 92:
    case 93:
        Words16(1);
        w_.U8(1);
        w_.U8(2);
        u32(n);
        for (int i = 0; i < n; i++) {
            u32(i + 2);
            Floats((i + 2) * (type == 92 ? 3 : 2));
        }
        break;
    case 94:
        Words16(1);
        w_.U8(1);
        w_.U8(2);
        u16(ct);
        u16(fm);
        u16(vm);
        w_.Pad(2);
        u32(n);
        OptData(fm, ct);
        for (int i = 0; i < n; i++) {
            u32(i + 1);
            Vertices(i + 1, vm, ct);
        }
        break;
    case 95: {
        const int vertices = n + 1 + variant % 2;
        u16(ct);
        u16(fm);
        u16(vm);
        w_.Pad(2);
        u32(vertices);
        for (int i = 0; i + 2 < vertices; i++)
            OptData(fm, ct);
        Vertices(vertices, vm, ct);
        break;
    }
    case 96: {
        const int m = n + 1, k = 1 + variant % 3;
        u16(ct);
        u16(m);
        u16(k);
        u16(fm);
        u16(vm);
        w_.Pad(2);
        for (int i = 0; i < (m - 1) * (k - 1); i++)
            OptData(fm, ct);
        Vertices(m * k, vm, ct);
        break;
    }
    case 97: {
        // Facets of one or two contours over four vertices.
        const int facets = n, vertices = 4, edgeAttr = variant % 2, edges = 5;
        Words16(1);
        u16(ct);
        u16(fm);
        u16(vm);
        u16(edgeAttr);
        w_.U8(1);
        w_.Pad(1);
        u16(facets);
        u16(vertices);
        u16(edges);
        u16(facets * 2);
        for (int i = 0; i < facets; i++)
            OptData(fm, ct);
        Vertices(vertices, vm, ct);
        w_.Raw(static_cast<std::size_t>(edges * edgeAttr), 0x61);
        w_.PadTo4();
        for (int f = 0; f < facets; f++) {
            u16(2);
            for (int c = 0; c < 2; c++) {
                u16(c + 2);
                for (int i = 0; i < c + 2; i++)
                    u16(i);
            }
        }
        break;
    }
    case 98: {
        const bool rational = variant % 2 == 0;
        const int uk = 4, vk = 3 + n % 2, m = 2, k = 1 + n % 2, loops = n % 3;
        u16(rational ? 0 : 1);
        Words16(2);
        w_.Pad(2);
        u32(uk);
        u32(vk);
        u16(m);
        u16(k);
        u32(loops);
        Floats(uk + vk);
        Floats(m * k * (rational ? 4 : 3));
        for (int l = 0; l < loops; l++) {
            u32(l + 1);
            for (int c = 0; c < l + 1; c++)
                TrimCurve((variant / 2 + c) % 2 == 0, 3 + c, 2 + c);
        }
        break;
    }
    case 99:
    case 100: {
        const int dx = n + 1, dy = 1 + variant % 3;
        Floats(type == 99 ? 9 : 4);
        u32(dx);
        u32(dy);
        Words16(dx * dy);
        break;
    }
    case 101: {
        const int dx = n + 1, dy = 1 + variant / 7 % 3;
        u16(ct);
        w_.Pad(2);
        Floats(9);
        u32(dx);
        u32(dy);
        for (int i = 0; i < dx * dy; i++)
            Colour(ct);
        break;
    }
    case 102:
    case 103:
        Words32(1);
        u32(n);
        u32(n * 5);
        Floats(n * (type == 102 ? 3 : 2));
        w_.Raw(static_cast<std::size_t>(n * 5), 0x71);
        break;
    default:
        break;
    }
    w_.End();
}

// One command in one form.
inline std::vector<std::uint8_t> Build(Form form, int type, int variant) {
    OcWriter w(form);
    OcBuilder(w).Command(type, variant);
    return w.Bytes();
}

} // namespace pexoc
