// Stroke fonts in plain memory and text strings of fragments, for the
// layout, extents and text-drawing units.
#pragma once

#include <algorithm>
#include <map>
#include <vector>

#include "pex/fonts/pexfont.h"

namespace pextest {

// Builds input for the text tests: fonts held in plain memory and strings encoded as request
// bytes. MemoryFont turns a map of codes into linked font structures, from a handle over a table
// of code pointers down to the stroke points, which all point into the object itself. Text makes a
// string of one fragment from C text, Fragments packs fragments behind their headers, and Strings
// puts a count before the fragments of each string. Numbers go out in the machine's own byte
// order.
struct MemoryGlyph {
    float width;
    std::vector<std::vector<ddCoord2DPoint>> paths;
};

// Codes with a width and stroke paths.
class MemoryFont {
  public:
    MemoryFont(float top, float bottom, float maxWidth, const std::map<CARD32, MemoryGlyph>& glyphs)
        : glyphs_(glyphs) {
        CARD32 count = 0;
        // The table is indexed by code, so it reaches one past the highest: codes 42, 65 and 66
        // give 67 slots but three records, and the other slots stay null.
        for (const auto& [code, g] : glyphs_)
            count = std::max(count, code + 1);
        // Both get their full size before the loop, which takes addresses of their elements;
        // growing them later would leave those dangling.
        records_.resize(glyphs_.size());
        paths_.resize(glyphs_.size());
        pointers_.assign(count, nullptr);
        std::size_t i = 0;
        // Walks the member and not the parameter: the strokes keep pointers to its points, and the
        // parameter may be a temporary, as it is when it comes from Along.
        for (auto& [code, g] : glyphs_) {
            ddPEXFontChar& ch = records_[i];
            ch.width = g.width;
            ch.strokes.type = DD_2D_POINT;
            for (auto& points : g.paths)
                paths_[i].push_back({static_cast<CARD32>(points.size()),
                                     static_cast<CARD32>(8 * points.size()), points.data()});
            ch.strokes.numLists = ch.strokes.maxLists = static_cast<CARD32>(paths_[i].size());
            ch.strokes.ddList = paths_[i].empty() ? nullptr : paths_[i].data();
            pointers_[code] = &ch;
            i++;
        }
        font_.numChars = count;
        font_.top = top;
        font_.bottom = bottom;
        font_.maxWidth = maxWidth;
        font_.chars = pointers_.data();
        PexCompleteFontInfo(&font_);
        handle_ = PexFontHandle{0x200, 1, &font_};
    }
    // Each code one path along its width on the base line.
    MemoryFont(float top, float bottom, float maxWidth, const std::map<CARD32, float>& widths)
        : MemoryFont(top, bottom, maxWidth, Along(widths)) {}
    // The handle, font and table of a copy would still point into the source object.
    MemoryFont(const MemoryFont&) = delete;
    MemoryFont& operator=(const MemoryFont&) = delete;
    PexFontHandle* Handle() { return &handle_; }

  private:
    static std::map<CARD32, MemoryGlyph> Along(const std::map<CARD32, float>& widths) {
        std::map<CARD32, MemoryGlyph> out;
        for (const auto& [code, w] : widths)
            out[code] = MemoryGlyph{w, {{{0, 0}, {w, 0}}}};
        return out;
    }
    std::map<CARD32, MemoryGlyph> glyphs_;
    ddPEXFont font_{};
    std::vector<ddPEXFontChar> records_;
    std::vector<std::vector<ddStrokePath>> paths_;
    std::vector<ddPEXFontChar*> pointers_;
    PexFontHandle handle_{};
};

struct Fragment {
    INT16 set;
    CARD8 width; // 0, 1 or 2: one, two or four bytes a code
    std::vector<CARD32> codes;
};
using String = std::vector<Fragment>;

// The fragments alone, each padded to 4 bytes.
inline std::vector<CARD8> Fragments(const String& s) {
    std::vector<CARD8> out;
    auto put = [&out](const void* p, std::size_t n) {
        const auto* b = static_cast<const CARD8*>(p);
        out.insert(out.end(), b, b + n);
    };
    for (const Fragment& f : s) {
        const CARD16 count = static_cast<CARD16>(f.codes.size());
        const CARD8 state = 0;
        const CARD16 unused = 0;
        put(&f.set, 2);
        put(&f.width, 1);
        put(&state, 1);
        put(&unused, 2);
        put(&count, 2);
        for (CARD32 c : f.codes) {
            if (f.width == 0) out.push_back(static_cast<CARD8>(c));
            if (f.width == 1) {
                const CARD16 v = static_cast<CARD16>(c);
                put(&v, 2);
            }
            if (f.width == 2) put(&c, 4);
        }
        // The total length can stand for the fragment's own because each one starts on a multiple
        // of 4: three one-byte codes after the 8-byte header get one zero.
        while (out.size() % 4)
            out.push_back(0);
    }
    return out;
}

// Strings as a request holds them: each a 32-bit fragment count, then its
// fragments.
inline std::vector<CARD8> Strings(const std::vector<String>& strings) {
    std::vector<CARD8> out;
    for (const String& s : strings) {
        const CARD32 n = static_cast<CARD32>(s.size());
        const auto* b = reinterpret_cast<const CARD8*>(&n);
        out.insert(out.end(), b, b + 4);
        const std::vector<CARD8> f = Fragments(s);
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

// Gives one fragment even for empty text. The cast to unsigned char keeps a character above 127
// from becoming a huge code by sign extension.
inline String Text(const char* text, INT16 set = 1) {
    Fragment f{set, 0, {}};
    for (const char* p = text; *p; p++)
        f.codes.push_back(static_cast<unsigned char>(*p));
    return {f};
}

} // namespace pextest
