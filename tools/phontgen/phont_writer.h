// Writes a stroke-font file: header, properties, character table and
// glyphs, little-endian, the tables where the reader looks for them.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace phont {

// Holds a stroke font in memory and serializes it through Bytes, an append-only buffer apart from
// PutU32At. Write emits a 256-byte header, the property pairs, a 12-byte table entry for each
// character code and then the strokes of the present glyphs. Glyph offsets are unknown when the
// table goes out, so they are first written as zero and filled in as each glyph is reached.
struct Point {
    float x, y;
};
using Path = std::vector<Point>;

struct Glyph {
    bool present = false;
    float firstMetric = 0;
    float width = 0;
    std::vector<Path> paths;
};

// A present glyph of the advance width and strokes.
inline Glyph Stroked(float width, std::vector<Path> paths) {
    Glyph g;
    g.present = true;
    g.width = width;
    g.paths = std::move(paths);
    return g;
}

struct Font {
    std::string name;
    float top = 100, bottom = 0, maxWidth = 0;
    std::vector<std::pair<std::string, std::string>> properties;
    std::vector<Glyph> glyphs; // index = character code
};

class Bytes {
  public:
    void U32(std::uint32_t v) {
        for (int i = 0; i < 4; i++)
            data.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void F32(float v) { U32(std::bit_cast<std::uint32_t>(v)); }
    // The field is zero-filled and takes at most field - 1 characters, so a NUL ends it: an
    // 80-byte field holds 79.
    void Text(const std::string& s, std::size_t field) {
        std::size_t start = data.size();
        data.resize(start + field, 0);
        std::memcpy(data.data() + start, s.data(), s.size() < field - 1 ? s.size() : field - 1);
    }
    void PutU32At(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; i++)
            data[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    std::vector<std::uint8_t> data;
};

inline std::vector<std::uint8_t> Write(const Font& font) {
    Bytes b;
    b.U32(0);
    b.Text(font.name, 80);
    b.F32(font.top);
    b.F32(font.bottom);
    b.F32(font.maxWidth);
    b.U32(static_cast<std::uint32_t>(font.glyphs.size()));
    b.U32(static_cast<std::uint32_t>(font.properties.size()));
    b.U32(0);
    // The fields above take 108 bytes; zeros fill the rest, so the properties begin at 256.
    b.data.resize(256, 0);
    for (const auto& [name, value] : font.properties) {
        b.Text(name, 80);
        b.Text(value, 80);
    }
    const std::size_t table = b.data.size();
    for (const Glyph& g : font.glyphs) {
        b.F32(g.firstMetric);
        b.F32(g.width);
        b.U32(0);
    }
    for (std::size_t code = 0; code < font.glyphs.size(); code++) {
        const Glyph& g = font.glyphs[code];
        if (!g.present) continue;
        // The offset is the third word of the 12-byte entry, so code 65 is patched at table + 788.
        // An absent glyph keeps 0, which no real glyph can have.
        b.PutU32At(table + 12 * code + 8, static_cast<std::uint32_t>(b.data.size()));
        std::uint32_t points = 0;
        for (const Path& p : g.paths)
            points += static_cast<std::uint32_t>(p.size());
        b.U32(static_cast<std::uint32_t>(code));
        b.U32(static_cast<std::uint32_t>(g.paths.size()));
        b.U32(points);
        for (const Path& p : g.paths) {
            b.U32(static_cast<std::uint32_t>(p.size()));
            b.U32(0);
            for (const Point& pt : p) {
                b.F32(pt.x);
                b.F32(pt.y);
            }
        }
    }
    return b.data;
}

} // namespace phont
