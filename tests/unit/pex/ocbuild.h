// Output commands in server form (little-endian, IEEE floats), laid out
// here from the tests' own field descriptions: every type 1..104 in a few
// shapes, with distinct values so that a misplaced field shows.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ocbuild {

// The builders take this as the colour type when no colour is written. ColourValueFrom has no case
// for it and would write three floats, so pair it with attribute words that lack the Colour bit,
// as Shapes does.
constexpr std::uint16_t NoColour = 666;

// Where the values of the next command start: commands built under two
// seeds have the same layout and different contents.
inline std::uint32_t& Seed() {
    // One counter start shared by the whole program. Oc's constructor copies it, so a change
    // affects commands begun afterwards and not one already under construction.
    static std::uint32_t seed = 0;
    return seed;
}
// Bits of an attribute word. VerticesFrom tests them in this order, which is also the order of the
// fields in each vertex; FacetsFrom ignores Edges.
enum : std::uint16_t { Colour = 1, Normal = 2, Edges = 4 };

// Collects one command as bytes. The constructor writes the header, chained calls append fields at
// the end, and Done pads the buffer and fills in the length. Numbers are split low byte first by
// shifting, so the result does not depend on the byte order of the host.
class Oc {
  public:
    explicit Oc(int type) : seq_(Seed()) {
        U16(static_cast<std::uint16_t>(type));
        // Holds the place of the length word, bytes 2 and 3, which is known once all fields are
        // in. Done and DoneWithWords overwrite it.
        U16(0);
    }
    Oc& U8(std::uint8_t v) {
        b_.push_back(v);
        return *this;
    }
    Oc& U16(std::uint16_t v) {
        U8(static_cast<std::uint8_t>(v));
        return U8(static_cast<std::uint8_t>(v >> 8));
    }
    Oc& U32(std::uint32_t v) {
        U16(static_cast<std::uint16_t>(v));
        return U16(static_cast<std::uint16_t>(v >> 16));
    }
    Oc& F(float v) {
        std::uint32_t w;
        // Copies the bit pattern, so U32 writes the float's own encoding and not a converted
        // integer.
        std::memcpy(&w, &v, 4);
        return U32(w);
    }
    Oc& Pad(std::size_t n) {
        b_.insert(b_.end(), n, 0);
        return *this;
    }
    // The outer remainder keeps an aligned buffer as it is: size 6 gives 2 bytes of pad, size 8
    // gives (4 - 0) % 4 = 0. Alignment counts from the start of the command.
    Oc& Align4() { return Pad((4 - b_.size() % 4) % 4); }
    // A fresh value for each field, so that no two fields look alike.
    float NextF() { return 0.25f + static_cast<float>(seq_++) * 1.5f; }
    // Shares seq_ with NextF and Next8, so adding or removing one drawn value shifts all values
    // after it. The first draw under seed 0 is 0x100.
    std::uint16_t Next16() { return static_cast<std::uint16_t>(0x100 + seq_++); }
    // Runs through 1 to 250 and starts again, so a drawn byte is never zero and stands out from
    // padding. A counter of 249 gives 250, and 250 gives 1.
    std::uint8_t Next8() { return static_cast<std::uint8_t>(1 + (seq_++ % 250)); }
    // The builder's own values as a source for the layouts below.
    struct Fresh {
        // A reference to the builder being written, so drawing a value advances that builder's own
        // counter. A Fresh must not outlive its Oc.
        Oc& o;
        std::uint16_t Small() { return o.Next16(); }
        std::uint8_t Byte() { return o.Next8(); }
        float Number() { return o.NextF(); }
        // Alternates 0, 1, 0, 1 with the index and leaves the counter alone, so edge flags are the
        // same under every seed.
        std::uint32_t Edge(std::uint32_t i) { return i & 1; }
    };
    // These take their values from v (v.Small(), v.Byte(), v.Number(),
    // v.Edge(i)): Fresh here, a fuzzer's input there, one layout for both.
    template <class V> Oc& NumbersFrom(V& v, int n) {
        for (int i = 0; i < n; i++)
            F(v.Number());
        return *this;
    }
    // A colour value of the type (no colour-type word).
    template <class V> Oc& ColourValueFrom(V& v, std::uint16_t type) {
        // Each form fills whole words, which keeps the fields after it aligned: type 0 takes 4
        // bytes, type 5 takes 3 + 1, type 6 takes 6 + 2, and the others take 12.
        switch (type) {
        case 0:
            return U16(v.Small()).Pad(2);
        case 5:
            for (int i = 0; i < 3; i++)
                U8(v.Byte());
            return Pad(1);
        case 6:
            for (int i = 0; i < 3; i++)
                U16(v.Small());
            return Pad(2);
        default:
            return NumbersFrom(v, 3);
        }
    }
    template <class V> Oc& SpecifierFrom(V& v, std::uint16_t type) {
        return U16(type).Pad(2).ColourValueFrom(v, type);
    }
    template <class V>
    Oc& VerticesFrom(V& v, std::uint32_t n, int dims, std::uint16_t colourType,
                     std::uint16_t attrs) {
        // Vertices are interleaved, each one complete before the next. With three coordinates,
        // colour type 6 and the Colour and Normal bits, a vertex takes 12 + 8 + 12 = 32 bytes.
        for (std::uint32_t i = 0; i < n; i++) {
            NumbersFrom(v, dims);
            if (attrs & Colour) ColourValueFrom(v, colourType);
            if (attrs & Normal) NumbersFrom(v, 3);
            if (attrs & Edges) U32(v.Edge(i));
        }
        return *this;
    }
    template <class V>
    Oc& FacetsFrom(V& v, std::uint32_t n, std::uint16_t colourType, std::uint16_t attrs) {
        // With neither Colour nor Normal set this writes nothing and draws nothing, whatever n is,
        // so callers can pass their facet count unconditionally.
        for (std::uint32_t i = 0; i < n; i++) {
            if (attrs & Colour) ColourValueFrom(v, colourType);
            if (attrs & Normal) NumbersFrom(v, 3);
        }
        return *this;
    }
    // A SOFAS's edge flags, one byte each.
    template <class V> Oc& EdgeBytesFrom(V& v, std::uint32_t n) {
        for (std::uint32_t i = 0; i < n; i++)
            U8(static_cast<std::uint8_t>(v.Edge(i)));
        return Align4();
    }
    // A SOFAS's index lists: sets[i][j] lists contour j of facet i.
    Oc& ContourSets(const std::vector<std::vector<std::vector<std::uint16_t>>>& sets) {
        // Writes a contour count per facet, then an index count before each contour's indices, all
        // 16-bit and without padding. The facets {{0,1,2},{3,4}}, {} and {{5,0,1,2}} take 8 + 1 +
        // 6 = 15 values, or 30 bytes, and Done adds the last two. An empty facet still writes its
        // zero count.
        for (const auto& set : sets) {
            U16(static_cast<std::uint16_t>(set.size()));
            for (const auto& contour : set) {
                U16(static_cast<std::uint16_t>(contour.size()));
                for (std::uint16_t index : contour)
                    U16(index);
            }
        }
        return *this;
    }
    Oc& Fs(int n) {
        Fresh v{*this};
        return NumbersFrom(v, n);
    }
    Oc& ColourValue(std::uint16_t type) {
        Fresh v{*this};
        return ColourValueFrom(v, type);
    }
    Oc& Specifier(std::uint16_t type) {
        Fresh v{*this};
        return SpecifierFrom(v, type);
    }
    Oc& Vertices(std::uint32_t n, std::uint16_t colourType, std::uint16_t attrs) {
        Fresh v{*this};
        return VerticesFrom(v, n, 3, colourType, attrs);
    }
    Oc& Facets(std::uint32_t n, std::uint16_t colourType, std::uint16_t attrs) {
        Fresh v{*this};
        return FacetsFrom(v, n, colourType, attrs);
    }
    // A mono-encoding of n characters of 1 << width bytes.
    Oc& Encoding(std::uint8_t width, std::uint16_t n) {
        // The count written is in characters, while the data that follows is n << width bytes.
        // Width 1 with n = 3 gives an 8-byte head and 6 bytes of data, padded to 16 so that the
        // next encoding starts on a word.
        U16(Next16()).U8(width).Pad(1).U16(0).U16(n);
        for (std::uint32_t i = 0; i < (std::uint32_t{n} << width); i++)
            U8(Next8());
        return Align4();
    }
    std::size_t Size() const { return b_.size(); }
    std::vector<std::uint8_t> Done() {
        Align4();
        // The length counts 32-bit words, header included, so padding has to come first: 13 bytes
        // become 16 and the length is 4. The field keeps the low 16 bits, so a command must stay
        // below 65536 words to state its true size.
        const std::size_t words = b_.size() / 4;
        b_[2] = static_cast<std::uint8_t>(words);
        b_[3] = static_cast<std::uint8_t>(words >> 8);
        return b_;
    }
    // With an explicit length word, for commands that claim more or less.
    std::vector<std::uint8_t> DoneWithWords(std::uint16_t words) {
        // The buffer is still padded to whole words; the claimed length changes two header bytes
        // and adds or drops no data.
        Align4();
        b_[2] = static_cast<std::uint8_t>(words);
        b_[3] = static_cast<std::uint8_t>(words >> 8);
        return b_;
    }

  private:
    std::vector<std::uint8_t> b_;
    std::uint32_t seq_;
};

// Field descriptions of the attribute commands: h 16-bit, p 16-bit pad,
// w 32-bit, f float, b byte, x byte of pad, n a run of 32-bit names,
// c a colour specifier, r reflection attributes, d counted data bytes
// (16-bit count then the bytes).
inline const char* AttributeFields(int type) {
    // AttributeFieldsFrom interprets the letters. An empty description gives a command that is
    // just its header. The default also answers for types that are not plain attributes, so ask
    // IsAttribute first.
    switch (type) {
    case 2:
    case 8:
    case 9:
    case 12:
    case 16:
    case 23:
    case 52:
        return "f";
    case 13:
    case 17:
    case 46:
    case 47:
        return "ff";
    case 15:
    case 19:
        return "hh";
    case 26:
        return "hpf";
    case 33:
    case 40:
        return "r";
    case 43:
        return "hpff";
    case 48:
        return "fffffffff";
    case 50:
    case 61:
        return "bxxx";
    case 56:
        return "wbxxx";
    case 57:
        return "hpffffffffffffffff";
    case 58:
        return "hpfffffffff";
    case 59:
        return "ffffffffffffffff";
    case 60:
        return "fffffffff";
    case 64:
    case 104:
        return "";
    case 68:
    case 69:
    case 75:
    case 76:
        return "w";
    case 73:
    case 74:
        return "n";
    case 77:
        return "d";
    case 78:
        return "wd";
    default:
        return "hp";
    }
}

// Tells Samples whether a type is built from its field description. The types refused below 79
// have builders of their own there, so this list and the switch in Samples must change together: a
// type refused here without a case there yields no samples.
inline bool IsAttribute(int type) {
    switch (type) {
    case 3:
    case 10:
    case 24:
    case 31:
    case 38:
    case 53:
    case 4:
    case 11:
    case 25:
    case 32:
    case 39:
    case 54:
    case 62:
    case 63:
    case 66:
    case 72:
        return false;
    default:
        return (type >= 1 && type <= 78) || type == 104;
    }
}

// The fields of attribute command type from its description, the values
// from v as for Oc's layouts, and the counted and coloured fields from
// v.Word(), v.NameCount(), v.Name(), v.DataCount() and v.ColourType().
template <class V> void AttributeFieldsFrom(Oc& o, int type, V& v) {
    // Walks the description one letter at a time, so the string alone sets the field order. A
    // letter without a case writes nothing.
    for (const char* f = AttributeFields(type); *f; f++) {
        switch (*f) {
        case 'h':
            o.U16(v.Small());
            break;
        case 'p':
            o.Pad(2);
            break;
        case 'w':
            o.U32(v.Word());
            break;
        case 'f':
            o.F(v.Number());
            break;
        case 'b':
            o.U8(v.Byte());
            break;
        case 'x':
            o.Pad(1);
            break;
        case 'n': {
            // The count is read once and is not written to the command, so the length word alone
            // tells how many names follow: three names make 16 bytes, length 4.
            const int n = v.NameCount();
            for (int i = 0; i < n; i++)
                o.U32(v.Name());
            break;
        }
        case 'r':
            // Five floats, then a colour specifier whose size depends on its type. With colour
            // type 6 the whole command is 4 + 20 + 12 = 36 bytes.
            o.NumbersFrom(v, 5);
            o.SpecifierFrom(v, v.ColourType());
            break;
        case 'd': {
            const std::uint16_t n = v.DataCount();
            // The stated count excludes padding, and nothing realigns after the bytes, so this
            // field has to come last in a description. Type 77 with five bytes takes 4 + 4 + 5 =
            // 13 bytes, which Done rounds to 16.
            o.U16(n).Pad(2);
            for (int i = 0; i < n; i++)
                o.U8(v.Byte());
            break;
        }
        }
    }
}

inline std::vector<std::uint8_t> Attribute(int type, std::uint16_t colourType = 1, int items = 3) {
    // Adds the counts and wide values that AttributeFieldsFrom asks for to the values of Fresh.
    // The calls are bound through the template parameter, so nothing here is virtual.
    struct Values : Oc::Fresh {
        std::uint16_t colourType;
        int items;
        // Next16 fits in the lower half, so the upper half stays 1 here and 2 in Name; a word can
        // therefore not equal a name. The first draw under seed 0 gives 0x10100.
        std::uint32_t Word() { return 0x10000 + o.Next16(); }
        int NameCount() { return items; }
        std::uint32_t Name() { return 0x20000 + o.Next16(); }
        std::uint16_t DataCount() { return static_cast<std::uint16_t>(items); }
        std::uint16_t ColourType() { return colourType; }
    };
    Oc o(type);
    Values v{{o}, colourType, items};
    // The builder is both the target and, through v, the source of the values.
    AttributeFieldsFrom(o, type, v);
    return o.Done();
}

inline std::vector<std::uint8_t> ColourIndexOC(int type) {
    // Named, unlike the temporary in ColourOC, because the argument draws its value from the same
    // builder.
    Oc o(type);
    return o.U16(o.Next16()).Pad(2).Done();
}

inline std::vector<std::uint8_t> ColourOC(int type, std::uint16_t colourType) {
    return Oc(type).Specifier(colourType).Done();
}

inline std::vector<std::uint8_t> LightState(std::uint16_t on, std::uint16_t off) {
    // Both counts come first, then the two lists, the second starting on a word. With 3 on and 2
    // off, the first list ends at byte 14, is padded to 16, and the command ends at 20. The
    // entries are fixed, not drawn from the counter, and the lists stay disjoint while on is at
    // most 19.
    Oc o(66);
    o.U16(on).U16(off);
    for (int i = 0; i < on; i++)
        o.U16(static_cast<std::uint16_t>(1 + i));
    o.Align4();
    for (int i = 0; i < off; i++)
        o.U16(static_cast<std::uint16_t>(20 + i));
    return o.Done();
}

inline std::vector<std::uint8_t> ModelClipVolume(bool twoD, std::uint16_t count) {
    Oc o(twoD ? 63 : 62);
    o.U16(2).U16(count);
    for (int i = 0; i < count; i++)
        o.Fs(twoD ? 4 : 6);
    return o.Done();
}

// Parametric surface characteristics of the type; types 4, 5 with count
// intersection values.
inline std::vector<std::uint8_t> PSurfaceChars(std::uint16_t type, std::uint16_t count = 3) {
    Oc o(72);
    // The zero is a placeholder for the byte length of the body, patched in below. Types other
    // than 3, 4 and 5 have no body and keep a length of 0.
    o.U16(type).U16(0);
    if (type == 3) o.U16(o.Next16()).Pad(2).U16(o.Next16()).U16(o.Next16());
    if (type == 4 || type == 5) {
        o.Fs(6).U16(count).Pad(2);
        o.Fs(count);
    }
    std::vector<std::uint8_t> b = o.Done();
    // Leaves out the header and the type and length fields, 8 bytes in all. Type 4 with three
    // values has a body of 24 + 4 + 12 = 40 bytes.
    const std::size_t data = b.size() - 8;
    b[6] = static_cast<std::uint8_t>(data);
    b[7] = static_cast<std::uint8_t>(data >> 8);
    return b;
}

inline std::vector<std::uint8_t> Points(int type, int n, bool twoD, std::size_t spare = 0) {
    // No point count is written, so it follows from the length word: four 3D points make 52 bytes,
    // length 13. Spare zero bytes after the points are counted in that length too, rounded up to a
    // word.
    Oc o(type);
    o.Fs(n * (twoD ? 2 : 3)).Pad(spare);
    return o.Done();
}

inline std::vector<std::uint8_t> PolylineSet(std::uint16_t colourType, std::uint16_t attrs,
                                             std::vector<std::uint32_t> lists) {
    Oc o(87);
    o.U16(colourType).U16(attrs).U32(static_cast<std::uint32_t>(lists.size()));
    // Each list carries its own count, and a list of zero points is just that count. Lists of 2, 0
    // and 3 plain vertices take 28 + 4 + 40 bytes after the 12 bytes in front.
    for (std::uint32_t n : lists)
        o.U32(n).Vertices(n, colourType, attrs);
    return o.Done();
}

inline std::vector<std::uint8_t> Text(int type, std::vector<std::pair<int, int>> encodings) {
    Oc o(type);
    // The number of leading floats depends on the type; the final 4 serves type 84 in Samples.
    const int floats = type == 81 ? 9 : type == 82 ? 2 : type == 83 ? 6 : 4;
    o.Fs(floats).U16(static_cast<std::uint16_t>(encodings.size())).Pad(2);
    for (auto [width, n] : encodings)
        o.Encoding(static_cast<std::uint8_t>(width), static_cast<std::uint16_t>(n));
    return o.Done();
}

inline std::vector<std::uint8_t> NurbCurve(bool rational, std::uint16_t order,
                                           std::uint32_t points) {
    Oc o(88);
    // The knot count is order + points, and a rational point has a fourth coordinate. Rational
    // with order 3 and 4 points gives 7 knots and 16 coordinates. The knots rise steadily, since
    // each draw is 1.5 above the last.
    o.U16(order).U16(rational ? 0 : 1).Fs(2).U32(order + points).U32(points);
    o.Fs(static_cast<int>(order + points));
    o.Fs(static_cast<int>(points * (rational ? 4 : 3)));
    return o.Done();
}

inline std::vector<std::uint8_t> FillArea(bool twoD, int n) {
    Oc o(twoD ? 90 : 89);
    o.U16(o.Next16()).U8(1).Pad(1).Fs(n * (twoD ? 2 : 3));
    return o.Done();
}

inline std::vector<std::uint8_t> ExtFillArea(std::uint16_t colourType, std::uint16_t facetAttrs,
                                             std::uint16_t vertexAttrs, std::uint32_t n) {
    Oc o(91);
    o.U16(o.Next16()).U8(1).Pad(1).U16(colourType).U16(facetAttrs).U16(vertexAttrs).Pad(2);
    // The facet record comes before the vertex count, so a reader needs the colour type and facet
    // attributes to find the count.
    o.Facets(1, colourType, facetAttrs).U32(n).Vertices(n, colourType, vertexAttrs);
    return o.Done();
}

inline std::vector<std::uint8_t> FillAreaSet(bool twoD, std::vector<std::uint32_t> lists) {
    Oc o(twoD ? 93 : 92);
    o.U16(o.Next16()).U8(0).U8(2).U32(static_cast<std::uint32_t>(lists.size()));
    for (std::uint32_t n : lists)
        o.U32(n).Fs(static_cast<int>(n * (twoD ? 2 : 3)));
    return o.Done();
}

inline std::vector<std::uint8_t> ExtFillAreaSet(std::uint16_t colourType, std::uint16_t facetAttrs,
                                                std::uint16_t vertexAttrs,
                                                std::vector<std::uint32_t> lists) {
    Oc o(94);
    o.U16(o.Next16()).U8(1).U8(3).U16(colourType).U16(facetAttrs).U16(vertexAttrs).Pad(2);
    // One facet record covers the whole set, however many lists follow; even an empty set of lists
    // has it.
    o.U32(static_cast<std::uint32_t>(lists.size())).Facets(1, colourType, facetAttrs);
    for (std::uint32_t n : lists)
        o.U32(n).Vertices(n, colourType, vertexAttrs);
    return o.Done();
}

inline std::vector<std::uint8_t> TriangleStrip(std::uint16_t colourType, std::uint16_t facetAttrs,
                                               std::uint16_t vertexAttrs, std::uint32_t n) {
    Oc o(95);
    o.U16(colourType).U16(facetAttrs).U16(vertexAttrs).Pad(2).U32(n);
    // A strip of n vertices has n - 2 facets, 5 giving 3. The test guards the unsigned
    // subtraction: n = 1 would otherwise wrap to a huge count. All facet records precede the
    // vertices.
    o.Facets(n >= 3 ? n - 2 : 0, colourType, facetAttrs).Vertices(n, colourType, vertexAttrs);
    return o.Done();
}

inline std::vector<std::uint8_t> QuadMesh(std::uint16_t colourType, std::uint16_t facetAttrs,
                                          std::uint16_t vertexAttrs, std::uint16_t m,
                                          std::uint16_t n) {
    Oc o(96);
    o.U16(colourType).U16(m).U16(n).U16(facetAttrs).U16(vertexAttrs).U8(1).Pad(1);
    // A grid of m by n vertices has (m - 1)(n - 1) facets: 3 by 2 gives 2, and 1 by 4 gives none.
    // The test keeps a zero dimension from wrapping.
    o.Facets(m >= 2 && n >= 2 ? (m - 1u) * (n - 1u) : 0, colourType, facetAttrs);
    // Widened before multiplying, since two large 16-bit values would be promoted to int and could
    // overflow it.
    o.Vertices(std::uint32_t{m} * n, colourType, vertexAttrs);
    return o.Done();
}

// A set of fill-area sets: fas[i][j] is the index list of contour j of
// facet i; with edges, one edge flag per index.
inline std::vector<std::uint8_t>
Sofas(std::uint16_t colourType, std::uint16_t facetAttrs, std::uint16_t vertexAttrs,
      std::uint16_t numVertices, bool edges,
      const std::vector<std::vector<std::vector<std::uint16_t>>>& fas) {
    // The totals stand in front of the lists they describe, so they are summed beforehand. The
    // facets used in Samples give 3 contours and 9 indices. The sums are 16-bit and wrap beyond
    // 65535.
    std::uint16_t contours = 0, indices = 0;
    for (const auto& f : fas) {
        contours = static_cast<std::uint16_t>(contours + f.size());
        for (const auto& c : f)
            indices = static_cast<std::uint16_t>(indices + c.size());
    }
    Oc o(97);
    o.U16(o.Next16()).U16(colourType).U16(facetAttrs).U16(vertexAttrs).U16(edges ? 1 : 0);
    o.U8(1).U8(0).U16(static_cast<std::uint16_t>(fas.size())).U16(numVertices);
    o.U16(edges ? indices : 0).U16(contours);
    o.Facets(static_cast<std::uint32_t>(fas.size()), colourType, facetAttrs);
    o.Vertices(numVertices, colourType, vertexAttrs);
    if (edges) {
        Oc::Fresh v{o};
        // One flag per index, in the order ContourSets writes the indices, not one per vertex.
        // Nine indices give nine bytes and three of padding, so the lists start on a word.
        o.EdgeBytesFrom(v, indices);
    }
    return o.ContourSets(fas).Done();
}

// A trimming curve as NurbSurface lays it out: order + points knots, then points of three floats
// when rational and two otherwise.
struct TrimCurve {
    bool rational;
    std::uint16_t order;
    std::uint32_t points;
};

inline std::vector<std::uint8_t> NurbSurface(bool rational, std::uint16_t uOrder,
                                             std::uint16_t vOrder, std::uint16_t m, std::uint16_t n,
                                             const std::vector<std::vector<TrimCurve>>& loops) {
    Oc o(98);
    o.U16(rational ? 0 : 1).U16(uOrder).U16(vOrder).Pad(2);
    o.U32(std::uint32_t{uOrder} + m).U32(std::uint32_t{vOrder} + n).U16(m).U16(n);
    o.U32(static_cast<std::uint32_t>(loops.size()));
    // Both knot vectors come before the control points, and the trim loops after them. Rational
    // with orders 2 and 3 and 3 by 2 points gives 5 + 5 knots and 24 coordinates, 164 bytes in all
    // without loops.
    o.Fs(uOrder + m).Fs(vOrder + n).Fs(m * n * (rational ? 4 : 3));
    for (const auto& loop : loops) {
        // A loop without curves is written as a bare zero count. A curve has 28 bytes of fixed
        // fields before its knots, so one of order 1 without points takes 32.
        o.U32(static_cast<std::uint32_t>(loop.size()));
        for (const TrimCurve& c : loop) {
            o.U8(1).Pad(1).U16(c.order).U16(c.rational ? 0 : 1).U16(o.Next16()).Fs(3);
            o.U32(c.order + c.points).U32(c.points);
            o.Fs(static_cast<int>(c.order + c.points));
            o.Fs(static_cast<int>(c.points * (c.rational ? 3 : 2)));
        }
    }
    return o.Done();
}

inline std::vector<std::uint8_t> CellArray(int type, std::uint32_t dx, std::uint32_t dy,
                                           std::uint16_t colourType = 0) {
    Oc o(type);
    if (type == 101) o.U16(colourType).Pad(2);
    o.Fs(type == 100 ? 4 : 9).U32(dx).U32(dy);
    // Type 101 writes full colour values, each filling whole words. The other types pack 16-bit
    // indices without gaps, so 3 by 1 cells take 6 bytes and Done pads the end.
    for (std::uint32_t i = 0; i < dx * dy; i++) {
        if (type == 101)
            o.ColourValue(colourType);
        else
            o.U16(o.Next16());
    }
    return o.Done();
}

inline std::vector<std::uint8_t> Gdp(bool twoD, std::uint32_t points, std::uint32_t bytes) {
    Oc o(twoD ? 103 : 102);
    // The byte count is stated as given, without padding. Two 3D points and 7 bytes end at 47;
    // Done rounds the command to 48 while the field still says 7.
    o.U32(0x4711).U32(points).U32(bytes).Fs(static_cast<int>(points * (twoD ? 2 : 3)));
    for (std::uint32_t i = 0; i < bytes; i++)
        o.U8(o.Next8());
    return o.Done();
}

// The vertex and facet attribute shapes a primitive is tried in: colour
// type, facet attributes, vertex attributes.
struct Shape {
    std::uint16_t colourType, facetAttrs, vertexAttrs;
};
// Between them the shapes use each value size of ColourValueFrom and switch each attribute bit on
// and off. Facet attributes leave out Edges, which FacetsFrom would not write.
inline std::vector<Shape> Shapes() {
    return {{NoColour, 0, 0},
            {6, Colour, Colour | Normal},
            {0, 0, Colour | Edges},
            {1, Colour | Normal, Normal | Edges},
            {5, Colour, 0},
            {3, Normal, Colour | Normal | Edges},
            {NoColour, Normal, Normal}};
}

// Samples of one command type in a few shapes.
inline std::vector<std::vector<std::uint8_t>> Samples(int type) {
    std::vector<std::vector<std::uint8_t>> out;
    if (IsAttribute(type)) {
        // The four colour types take the four branches of ColourValueFrom. The item counts below
        // cover an empty run, a single item and several.
        if (type == 33 || type == 40)
            for (std::uint16_t ct : {0, 1, 5, 6})
                out.push_back(Attribute(type, ct));
        else if (type == 73 || type == 74 || type == 77 || type == 78)
            for (int items : {0, 1, 5})
                out.push_back(Attribute(type, 1, items));
        else
            out.push_back(Attribute(type));
        return out;
    }
    switch (type) {
    case 3:
    case 10:
    case 24:
    case 31:
    case 38:
    case 53:
        out.push_back(ColourIndexOC(type));
        break;
    case 4:
    case 11:
    case 25:
    case 32:
    case 39:
    case 54:
        for (std::uint16_t ct = 0; ct <= 6; ct++)
            out.push_back(ColourOC(type, ct));
        break;
    case 62:
    case 63:
        for (std::uint16_t n : {0, 1, 3})
            out.push_back(ModelClipVolume(type == 63, n));
        break;
    case 66:
        // The pair 3, 2 needs padding between the lists, and 2, 5 needs it at the end: 22 bytes
        // become 24.
        for (auto [on, off] : {std::pair{0, 0}, {3, 0}, {3, 2}, {2, 5}})
            out.push_back(
                LightState(static_cast<std::uint16_t>(on), static_cast<std::uint16_t>(off)));
        break;
    case 72:
        // Types 1 to 3 ignore the count; type 4 gets one value and type 5 seven. Type 4 without
        // values follows the loop.
        for (std::uint16_t t = 1; t <= 5; t++)
            out.push_back(PSurfaceChars(t, t == 5 ? 7 : 1));
        out.push_back(PSurfaceChars(4, 0));
        break;
    case 79:
    case 80:
    case 85:
    case 86:
        for (int n : {0, 1, 4})
            out.push_back(Points(type, n, type == 80 || type == 86));
        break;
    case 87:
        // A polyline set has no facets, so a shape that colours just its facets, such as colour
        // type 5 here, is given NoColour instead.
        for (const Shape& s : Shapes())
            out.push_back(PolylineSet((s.vertexAttrs & Colour) ? s.colourType : NoColour,
                                      s.vertexAttrs, {2, 0, 3}));
        out.push_back(PolylineSet(NoColour, 0, {}));
        break;
    case 81:
    case 82:
    case 83:
    case 84:
        out.push_back(Text(type, {}));
        out.push_back(Text(type, {{0, 5}, {1, 3}, {2, 1}}));
        break;
    case 88:
        out.push_back(NurbCurve(true, 3, 4));
        out.push_back(NurbCurve(false, 2, 5));
        out.push_back(NurbCurve(false, 1, 0));
        break;
    case 89:
    case 90:
        for (int n : {0, 3, 5})
            out.push_back(FillArea(type == 90, n));
        break;
    case 91:
        for (const Shape& s : Shapes())
            out.push_back(ExtFillArea(s.colourType, s.facetAttrs, s.vertexAttrs, 4));
        break;
    case 92:
    case 93:
        out.push_back(FillAreaSet(type == 93, {3, 4}));
        out.push_back(FillAreaSet(type == 93, {}));
        break;
    case 94:
        for (const Shape& s : Shapes())
            out.push_back(ExtFillAreaSet(s.colourType, s.facetAttrs, s.vertexAttrs, {3, 0, 4}));
        break;
    case 95:
        for (const Shape& s : Shapes())
            out.push_back(TriangleStrip(s.colourType, s.facetAttrs, s.vertexAttrs, 5));
        out.push_back(TriangleStrip(6, Colour, 0, 2));
        break;
    case 96:
        for (const Shape& s : Shapes())
            out.push_back(QuadMesh(s.colourType, s.facetAttrs, s.vertexAttrs, 3, 2));
        out.push_back(QuadMesh(NoColour, Normal, 0, 1, 4));
        break;
    case 97:
        // The mask is the Edges bit, and any nonzero result becomes true. The indices run from 0
        // to 5 to match the six vertices, and the middle facet has no contours.
        for (const Shape& s : Shapes())
            out.push_back(Sofas(s.colourType, s.facetAttrs, s.vertexAttrs, 6, s.vertexAttrs & 4,
                                {{{0, 1, 2}, {3, 4}}, {}, {{5, 0, 1, 2}}}));
        out.push_back(Sofas(NoColour, 0, 0, 0, false, {}));
        break;
    case 98:
        out.push_back(NurbSurface(true, 2, 3, 3, 2, {}));
        // The loops cover a rational and a plain curve together, a loop without curves, and a
        // curve without points.
        out.push_back(
            NurbSurface(false, 3, 2, 2, 3, {{{true, 2, 3}, {false, 3, 2}}, {}, {{false, 1, 0}}}));
        break;
    case 99:
    case 100:
        for (auto [dx, dy] : {std::pair{0u, 0u}, {3u, 1u}, {2u, 3u}})
            out.push_back(CellArray(type, dx, dy));
        break;
    case 101:
        for (std::uint16_t ct = 0; ct <= 6; ct++)
            out.push_back(CellArray(101, 2, 3, ct));
        break;
    case 102:
    case 103:
        for (auto [p, b] : {std::pair{0u, 0u}, {3u, 0u}, {2u, 7u}})
            out.push_back(Gdp(type == 103, p, b));
        break;
    default:
        // A type outside 1 to 104 ends here and returns an empty list.
        break;
    }
    return out;
}

} // namespace ocbuild
