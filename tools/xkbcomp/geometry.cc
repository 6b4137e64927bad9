// Statements of the geometry component, built straight into a geometry:
// measurements in tenths of a millimetre, colours by their names,
// shapes with outlines, sections with rows, keys, doodads and overlays.
// Geometry only ever adds: an include's shapes, sections and doodads join
// the ones there (a repeated name replaces).
#include <algorithm>
#include <cstring>
#include <utility>

#include "base/xalloc.h"
#include "compiler.h"
#include "core/property/atom.h"
#include "xkb/xkballoc.h"
#include "xkb/xkbgeom.h"

namespace xkbcomp {

namespace {

using Toks = std::vector<Token>;

// Bounds of the format's 8-bit indices and 16-bit counts.
constexpr int MaxIndexed = 255;
constexpr int MaxCount = 0xffff;

// Creates the atom when the name is new, so this suits definitions. Lookups that must not invent a
// name go through ShapeIndex, which asks for an existing atom.
Atom AtomOf(const std::string& s) {
    return MakeAtom(s.c_str(), static_cast<unsigned>(s.size()), TRUE);
}

// Copies a string, terminator included, into Xalloc memory, because the geometry's strings are
// released with Xfree. Returns null when the allocation fails, and the callers turn that into an
// error.
char* Dup(const std::string& s) {
    char* p = static_cast<char*>(Xalloc(s.size() + 1));
    if (p) std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

// Grows a bounding box to take in one point. The four tests are independent because one point can
// move several edges: a box of all zeros meeting (180, -20) ends with x2 = 180 and y1 = -20. The
// casts lose nothing, since Measure keeps values within 32767 either way.
void Widen(XkbGeomBounds* b, int x, int y) {
    if (x < b->x1) b->x1 = static_cast<INT16>(x);
    if (y < b->y1) b->y1 = static_cast<INT16>(y);
    if (x > b->x2) b->x2 = static_cast<INT16>(x);
    if (y > b->y2) b->y2 = static_cast<INT16>(y);
}

// Tells whether a statement opens a doodad, both at the top level and inside a section. A word
// added here needs its own line in DoodadType, which would otherwise take it for a logo.
bool IsDoodadWord(const Token& w) {
    return w.IsWord("outline") || w.IsWord("solid") || w.IsWord("text") || w.IsWord("indicator") ||
           w.IsWord("logo");
}

// Expects a word that IsDoodadWord has accepted; whatever matches none of the tests falls through
// to the logo type.
CARD8 DoodadType(const Token& w) {
    if (w.IsWord("outline")) return XkbOutlineDoodad;
    if (w.IsWord("solid")) return XkbSolidDoodad;
    if (w.IsWord("text")) return XkbTextDoodad;
    if (w.IsWord("indicator")) return XkbIndicatorDoodad;
    return XkbLogoDoodad;
}

} // namespace

// The holder exists only if a geometry statement was read. Freeing it also frees a geometry that
// Build never took, such as one left half read by an error.
Compiler::~Compiler() {
    if (geomHolder_) SrvXkbFreeKeyboard(geomHolder_, XkbAllComponentsMask, TRUE);
}

// Makes the holder keyboard and its empty geometry on the first call and returns the same geometry
// afterwards, so the statements of included files add to one object. Returns null when either
// allocation fails, so a caller must test the result before using it.
XkbGeometry* Compiler::Geometry() {
    if (!geomHolder_) geomHolder_ = SrvXkbAllocKeyboard();
    if (!geomHolder_) return nullptr;
    if (!geomHolder_->geometry) {
        XkbGeometrySizes sizes{};
        if (SrvXkbAllocGeometry(geomHolder_, &sizes) != Success) return nullptr;
    }
    return geomHolder_->geometry;
}

// Hands the geometry over and leaves null in the holder, so the destructor does not free what the
// caller now owns. Returns null if there was none. A later Geometry() call would start an empty
// one.
XkbGeometry* Compiler::TakeGeometry() {
    if (!geomHolder_) return nullptr;
    return std::exchange(geomHolder_->geometry, nullptr);
}

// A measurement: a number, or a number with one decimal, in tenths.
bool Compiler::Measure(const Toks& t, size_t* i, size_t end, int* out) {
    bool neg = false;
    // The sign is its own token. Both signs are consumed, but only '-' sets the flag.
    if (*i < end && (t[*i].Is('-') || t[*i].Is('+'))) neg = t[(*i)++].Is('-');
    // The error token is clamped to end, so t[end] has to be a readable token even though it lies
    // outside the range being parsed.
    if (*i >= end || t[*i].kind != Tok::Number)
        return Fail(t[std::min(*i, end)], "expected a size");
    // A token with a decimal already holds tenths, so 1.5 arrives as 15 and stays 15, while a
    // plain 12 becomes 120.
    long v = t[*i].tenths ? t[*i].value : t[*i].value * 10;
    // Keeps the result inside INT16, which the callers cast to without further checks. The largest
    // whole number accepted is 3276, giving 32760; 3277 would give 32770 and is refused.
    if (v > 32767) return Fail(t[*i], "size out of range");
    *out = static_cast<int>(neg ? -v : v);
    (*i)++;
    return true;
}

// Reads the '=' and the string after it. The closing ';' is left to the caller, since a key's
// colour inside a row has none.
bool Compiler::StringValue(const Toks& t, size_t* i, size_t end, std::string* out) {
    if (!Expect(t, i, end, '=')) return false;
    if (*i >= end || t[*i].kind != Tok::String)
        return Fail(t[std::min(*i, end)], "expected a string");
    *out = t[(*i)++].text;
    return true;
}

// Finds a colour by its exact text or appends it, so colours are numbered in order of first
// mention. On failure the comma expression records the error and then yields -1, which callers
// detect as a negative index.
int Compiler::ColorIndex(const std::string& spec, const Token& at) {
    XkbGeometry* g = Geometry();
    if (!g) return Fail(at, "out of memory"), -1;
    for (int c = 0; c < g->numColors; c++)
        if (g->colors[c].spec && spec == g->colors[c].spec) return c;
    // With at most 255 colours the highest index is 254, so the cast to CARD8 for a key's colour
    // cannot wrap.
    if (g->numColors >= MaxIndexed) return Fail(at, "too many colours"), -1;
    if (!SrvXkbAddGeomColor(g, spec.c_str(), g->numColors)) return Fail(at, "out of memory"), -1;
    return g->numColors - 1;
}

// Unlike a colour, a shape has to be defined before it is used: a name that is not there yet is an
// error. The result is an index into the shapes, or -1 with the error recorded.
int Compiler::ShapeIndex(const std::string& name, const Token& at) {
    XkbGeometry* g = Geometry();
    // Asks for the atom without creating it. A name nobody has interned gives None and cannot
    // belong to a shape, so the search is skipped.
    Atom a = MakeAtom(name.c_str(), static_cast<unsigned>(name.size()), FALSE);
    for (int s = 0; g && a != None && s < g->numShapes; s++)
        if (g->shapes[s].name == a) return s;
    return Fail(at, "unknown shape \"" + name + "\""), -1;
}

// Reads the name and the braced outlines that follow the word "shape"; the ';' is left to
// GeometryStmt. The shape joins the geometry before its body is read, so an error part way leaves
// it there incomplete.
bool Compiler::Shape(const Toks& t, size_t* i, size_t end) {
    XkbGeometry* g = Geometry();
    if (*i >= end || t[*i].kind != Tok::String)
        return Fail(t[std::min(*i, end)], "expected a name");
    const Token& at = t[*i];
    const Atom name = AtomOf(t[(*i)++].text);
    if (!g) return Fail(at, "out of memory");
    for (int s = 0; s < g->numShapes; s++)
        if (g->shapes[s].name == name) return Fail(at, "shape defined twice");
    if (g->numShapes >= MaxIndexed) return Fail(at, "too many shapes");
    XkbGeomShape* shape = SrvXkbAddGeomShape(g, name, 1);
    if (!shape) return Fail(at, "out of memory");
    if (!Expect(t, i, end, '{')) return false;
    // The radius carries over from one outline to the next until another "corner" changes it. The
    // primary and approx outlines are remembered as indices, with -1 for not given.
    int radius = 0, primary = -1, approx = -1;
    while (*i < end && !t[*i].Is('}')) {
        const Token& f = t[*i];
        int* which = nullptr;
        if (f.IsWord("corner")) {
            (*i)++;
            if (!Expect(t, i, end, '=') || !Measure(t, i, end, &radius)) return false;
            if (radius < 0) return Fail(f, "negative corner");
        } else {
            if (f.IsWord("primary") || f.IsWord("approx")) {
                which = f.IsWord("primary") ? &primary : &approx;
                (*i)++;
                if (!Expect(t, i, end, '=')) return false;
            }
            // Stops at 254 outlines, one fewer than the other lists, leaving the value 255 unused
            // as an outline index.
            if (shape->numOutlines >= MaxIndexed - 1) return Fail(f, "too many outlines");
            XkbGeomOutline* o = SrvXkbAddGeomOutline(shape, 4);
            if (!o) return Fail(f, "out of memory");
            o->cornerRadius = static_cast<CARD16>(radius);
            // The new outline is the last one, so its index is the count less one. If two outlines
            // are marked the same way, the later one wins.
            if (which) *which = shape->numOutlines - 1;
            if (!Expect(t, i, end, '{')) return false;
            while (*i < end && !t[*i].Is('}')) {
                int x = 0, y = 0;
                if (!Expect(t, i, end, '[') || !Measure(t, i, end, &x) || !Expect(t, i, end, ',') ||
                    !Measure(t, i, end, &y) || !Expect(t, i, end, ']'))
                    return false;
                if (o->numPoints >= MaxIndexed) return Fail(f, "too many points");
                // Room for four points is requested up front and for four more whenever the
                // outline is full, so the store below stays within the array.
                if (o->numPoints >= o->sizePoints && SrvXkbAllocGeomPoints(o, 4) != Success)
                    return Fail(f, "out of memory");
                o->points[o->numPoints++] = {static_cast<INT16>(x), static_cast<INT16>(y)};
                // The box covers the points of all the shape's outlines, not just the primary one.
                Widen(&shape->bounds, x, y);
                // The comma between points is optional, whereas outlines and corner settings must
                // be separated by one.
                if (*i < end && t[*i].Is(',')) (*i)++;
            }
            if (!Expect(t, i, end, '}')) return false;
        }
        if (*i < end && t[*i].Is(','))
            (*i)++;
        else if (*i < end && !t[*i].Is('}'))
            return Fail(t[*i], "expected , or }");
    }
    // The indices become pointers only now, when no more outlines will be added, so they do not
    // depend on the array staying in place while it grows.
    shape->primary = primary >= 0 ? &shape->outlines[primary] : nullptr;
    shape->approx = approx >= 0 ? &shape->outlines[approx] : nullptr;
    return Expect(t, i, end, '}');
}

// Starts on the doodad's keyword, which the caller has checked but not consumed, and stops after
// the closing brace, before the ';'. A null section puts the doodad in the geometry's own list.
bool Compiler::Doodad(const Toks& t, size_t* i, size_t end, XkbGeomSection* section) {
    XkbGeometry* g = Geometry();
    const Token& kind = t[(*i)++];
    if (*i >= end || t[*i].kind != Tok::String) return Fail(kind, "expected a name");
    const Atom name = AtomOf(t[(*i)++].text);
    if (!g) return Fail(kind, "out of memory");
    if ((section ? section->numDoodads : g->numDoodads) >= MaxIndexed)
        return Fail(kind, "too many doodads");
    // Fields are gathered in a zeroed local and copied into the list at the end, so a bad field
    // adds no doodad. Colours or a shape that are not given stay at index 0.
    XkbGeomDoodad d{};
    d.name = name;
    d.type = DoodadType(kind);
    std::string text, font, logo;
    if (!Expect(t, i, end, '{')) return false;
    while (*i < end && !t[*i].Is('}')) {
        const Token& f = t[(*i)++];
        int v = 0;
        std::string s;
        if (f.IsWord("top") || f.IsWord("left") || f.IsWord("angle") || f.IsWord("width") ||
            f.IsWord("height")) {
            if (!Expect(t, i, end, '=') || !Measure(t, i, end, &v)) return false;
            // Picks the field to set by reference. Angles pass through Measure like lengths, so an
            // angle of 15 is stored as 150.
            INT16& field = f.IsWord("top")     ? d.top
                           : f.IsWord("left")  ? d.left
                           : f.IsWord("angle") ? d.angle
                           : f.IsWord("width") ? d.width
                                               : d.height;
            field = static_cast<INT16>(v);
        } else if (f.IsWord("priority")) {
            long p = 0;
            if (!Expect(t, i, end, '=') || !Int(t, i, end, &p)) return false;
            if (p < 0 || p > 255) return Fail(f, "bad priority");
            d.priority = static_cast<CARD8>(p);
        } else if (f.IsWord("color") || f.IsWord("onColor") || f.IsWord("offColor")) {
            if (!StringValue(t, i, end, &s)) return false;
            int c = ColorIndex(s, f);
            if (c < 0) return false;
            CARD16& field = f.IsWord("color")     ? d.colorIndex
                            : f.IsWord("onColor") ? d.onColorIndex
                                                  : d.offColorIndex;
            field = static_cast<CARD16>(c);
        } else if (f.IsWord("shape")) {
            if (!StringValue(t, i, end, &s)) return false;
            int sh = ShapeIndex(s, f);
            if (sh < 0) return false;
            d.shapeIndex = static_cast<CARD16>(sh);
        } else if (f.IsWord("XFont") || f.IsWord("font")) {
            if (!StringValue(t, i, end, &font)) return false;
        } else if (f.IsWord("text")) {
            if (!StringValue(t, i, end, &text)) return false;
        } else if (f.IsWord("logoName")) {
            if (!StringValue(t, i, end, &logo)) return false;
        } else {
            return Fail(f, "unknown doodad field \"" + f.text + "\"");
        }
        if (!Expect(t, i, end, ';')) return false;
    }
    if (!Expect(t, i, end, '}')) return false;
    const XkbGeomDoodad* list = section ? section->doodads : g->doodads;
    // Names have to be unique within one list only; a section's doodad may share its name with one
    // at the top level.
    for (int n = 0; list && n < (section ? section->numDoodads : g->numDoodads); n++)
        if (list[n].name == name) return Fail(kind, "doodad defined twice");
    XkbGeomDoodad* slot = SrvXkbAddGeomDoodad(g, section, name);
    if (!slot) return Fail(kind, "out of memory");
    // Both strings are allocated even when the source gives none, so a text doodad holds empty
    // strings, not null. In other kinds of doodad these fields are parsed and then dropped.
    if (d.type == XkbTextDoodad) {
        d.text = Dup(text);
        d.font = Dup(font);
        if (!d.text || !d.font) return Fail(kind, "out of memory");
    }
    if (d.type == XkbLogoDoodad && !(d.logoName = Dup(logo))) return Fail(kind, "out of memory");
    *slot = d;
    return true;
}

// Reads a section's name and body; the ';' is left to GeometryStmt. The statements take effect in
// order: a key colour applies to the keys after it, and an overlay can refer only to rows already
// read.
bool Compiler::GeomSection(const Toks& t, size_t* i, size_t end) {
    XkbGeometry* g = Geometry();
    if (*i >= end || t[*i].kind != Tok::String)
        return Fail(t[std::min(*i, end)], "expected a name");
    const Token& at = t[*i];
    const Atom name = AtomOf(t[(*i)++].text);
    if (!g) return Fail(at, "out of memory");
    if (g->numSections >= MaxIndexed) return Fail(at, "too many sections");
    for (int n = 0; n < g->numSections; n++)
        if (g->sections[n].name == name) return Fail(at, "section defined twice");
    XkbGeomSection* s = SrvXkbAddGeomSection(g, name, 1, 0, 0);
    if (!s) return Fail(at, "out of memory");
    // Sections get priorities 0, 1, 2 in order of appearance unless a "priority" field replaces
    // the value.
    s->priority = static_cast<CARD8>(g->numSections - 1);
    int keyColor = -1;
    if (!Expect(t, i, end, '{')) return false;
    while (*i < end && !t[*i].Is('}')) {
        const Token& f = t[*i];
        int v = 0;
        // Tested before the word is consumed, because Doodad reads its own keyword.
        if (IsDoodadWord(f)) {
            if (!Doodad(t, i, end, s) || !Expect(t, i, end, ';')) return false;
            continue;
        }
        (*i)++;
        // The scanner delivers "key.color" as three tokens, so the two after "key" are looked at
        // before any is consumed.
        if (f.IsWord("key") && *i + 1 < end && t[*i].Is('.') && t[*i + 1].IsWord("color")) {
            *i += 2;
            std::string spec;
            if (!StringValue(t, i, end, &spec)) return false;
            if ((keyColor = ColorIndex(spec, f)) < 0) return false;
        } else if (f.IsWord("priority")) {
            long p = 0;
            if (!Expect(t, i, end, '=') || !Int(t, i, end, &p)) return false;
            if (p < 0 || p > 255) return Fail(f, "bad priority");
            s->priority = static_cast<CARD8>(p);
        } else if (f.IsWord("top") || f.IsWord("left") || f.IsWord("angle")) {
            if (!Expect(t, i, end, '=') || !Measure(t, i, end, &v)) return false;
            (f.IsWord("top")    ? s->top
             : f.IsWord("left") ? s->left
                                : s->angle) = static_cast<INT16>(v);
        } else if (f.IsWord("width") || f.IsWord("height")) {
            if (!Expect(t, i, end, '=') || !Measure(t, i, end, &v)) return false;
            if (v < 0) return Fail(f, "negative size");
            (f.IsWord("width") ? s->width : s->height) = static_cast<CARD16>(v);
        } else if (f.IsWord("row")) {
            if (s->numRows >= MaxIndexed) return Fail(f, "too many rows");
            XkbGeomRow* row = SrvXkbAddGeomRow(s, 4);
            if (!row) return Fail(f, "out of memory");
            if (!Expect(t, i, end, '{')) return false;
            while (*i < end && !t[*i].Is('}')) {
                const Token& r = t[(*i)++];
                if (r.IsWord("top") || r.IsWord("left")) {
                    if (!Expect(t, i, end, '=') || !Measure(t, i, end, &v)) return false;
                    (r.IsWord("top") ? row->top : row->left) = static_cast<INT16>(v);
                } else if (r.IsWord("vertical")) {
                    row->vertical = TRUE;
                } else if (r.IsWord("keys")) {
                    if (!Expect(t, i, end, '{')) return false;
                    while (*i < end && !t[*i].Is('}')) {
                        std::string shape;
                        int gap = 0;
                        // One key reads as { <AE01>, "NORM", 1 }, which gives a gap of 10, and may
                        // end with , color="grey" to override the section's colour for that key
                        // alone.
                        if (!Expect(t, i, end, '{')) return false;
                        if (*i + 2 >= end || t[*i].kind != Tok::KeyName || !t[*i + 1].Is(',') ||
                            t[*i + 2].kind != Tok::String)
                            return Fail(r, "expected { <key>, \"shape\", gap }");
                        const std::string key = t[*i].text;
                        shape = t[*i + 2].text;
                        *i += 3;
                        if (!Expect(t, i, end, ',') || !Measure(t, i, end, &gap)) return false;
                        // With neither a key colour for the section nor one of its own, the key
                        // takes index 0, the first colour mentioned in the geometry.
                        int color = keyColor < 0 ? 0 : keyColor;
                        if (*i < end && t[*i].Is(',')) {
                            (*i)++;
                            std::string spec;
                            if (*i >= end || !t[*i].IsWord("color"))
                                return Fail(r, "expected color");
                            (*i)++;
                            if (!StringValue(t, i, end, &spec) || (color = ColorIndex(spec, r)) < 0)
                                return false;
                        }
                        if (!Expect(t, i, end, '}')) return false;
                        int sh = ShapeIndex(shape, r);
                        if (sh < 0) return false;
                        if (row->numKeys >= MaxIndexed) return Fail(r, "too many keys");
                        XkbGeomKey* k = SrvXkbAddGeomKey(row);
                        if (!k) return Fail(r, "out of memory");
                        // The name field is padded with zeros and has no terminator when the name
                        // fills all four bytes. A longer name is cut to its first four characters.
                        std::memset(k->name, 0, sizeof k->name);
                        std::memcpy(k->name, key.data(), std::min<size_t>(key.size(), 4));
                        k->gap = static_cast<INT16>(gap);
                        k->shapeIndex = static_cast<CARD8>(sh);
                        k->colorIndex = static_cast<CARD8>(color);
                        if (*i < end && t[*i].Is(',')) (*i)++;
                    }
                    if (!Expect(t, i, end, '}')) return false;
                } else {
                    return Fail(r, "unknown row field \"" + r.text + "\"");
                }
                if (!Expect(t, i, end, ';')) return false;
            }
            if (!Expect(t, i, end, '}')) return false;
        } else if (f.IsWord("overlay")) {
            // An overlay may be left unnamed; it then goes by this name.
            std::string oname = "overlay";
            if (*i < end && t[*i].kind == Tok::String) oname = t[(*i)++].text;
            if (s->numOverlays >= MaxIndexed) return Fail(f, "too many overlays");
            XkbGeomOverlay* ol = SrvXkbAddGeomOverlay(s, AtomOf(oname), 1);
            if (!ol) return Fail(f, "out of memory");
            if (!Expect(t, i, end, '{')) return false;
            XkbGeomOverlayRow* orow = nullptr;
            int orowUnder = -1;
            while (*i < end && !t[*i].Is('}')) {
                if (*i + 2 >= end || t[*i].kind != Tok::KeyName || !t[*i + 1].Is('=') ||
                    t[*i + 2].kind != Tok::KeyName)
                    return Fail(t[*i], "expected <under>=<over>");
                const std::string under = t[*i].text, over = t[*i + 2].text;
                const Token& ka = t[*i];
                *i += 3;
                // Finds the row that holds the key underneath, comparing at most four characters
                // because stored names are cut to that length. The first row with a match wins.
                int rowUnder = -1;
                for (int r = 0; r < s->numRows && rowUnder < 0; r++)
                    for (int k = 0; k < s->rows[r].numKeys; k++)
                        if (std::strncmp(s->rows[r].keys[k].name, under.c_str(), 4) == 0)
                            rowUnder = r;
                if (rowUnder < 0) return Fail(ka, "<" + under + "> is in no row of the section");
                // Pairs in succession whose lower keys lie in the same row share one overlay row.
                // With lower keys in rows 0, 0 and 1, the third pair asks for a second overlay
                // row.
                if (!orow || rowUnder != orowUnder) {
                    if (ol->numRows >= MaxIndexed) return Fail(ka, "too many overlay rows");
                    orow = SrvXkbAddGeomOverlayRow(ol, rowUnder, 4);
                    if (!orow) return Fail(ka, "out of memory");
                    orowUnder = rowUnder;
                }
                if (orow->numKeys >= MaxIndexed) return Fail(ka, "too many overlay keys");
                // Four characters plus a zero, so the names are terminated even at full length.
                char o4[5] = {}, u4[5] = {};
                std::memcpy(o4, over.data(), std::min<size_t>(over.size(), 4));
                std::memcpy(u4, under.data(), std::min<size_t>(under.size(), 4));
                if (!SrvXkbAddGeomOverlayKey(ol, orow, o4, u4)) return Fail(ka, "out of memory");
                if (*i < end && t[*i].Is(',')) (*i)++;
            }
            if (!Expect(t, i, end, '}')) return false;
        } else {
            return Fail(f, "unknown section field \"" + f.text + "\"");
        }
        if (!Expect(t, i, end, ';')) return false;
    }
    return Expect(t, i, end, '}');
}

// Handles one statement, starting on its first word and ending after its ';'. The caller must make
// sure a token is there. The merge mode is ignored, so override and augment behave alike.
bool Compiler::GeometryStmt(const Toks& t, size_t* i, size_t end, Merge) {
    XkbGeometry* g = Geometry();
    const Token& w = t[*i];
    if (!g) return Fail(w, "out of memory");
    if (IsDoodadWord(w)) {
        if (!Doodad(t, i, end, nullptr)) return false;
    } else if (w.IsWord("shape")) {
        (*i)++;
        if (!Shape(t, i, end)) return false;
    } else if (w.IsWord("section")) {
        (*i)++;
        if (!GeomSection(t, i, end)) return false;
    } else if (w.IsWord("width") || w.IsWord("height")) {
        (*i)++;
        int v = 0;
        if (!Expect(t, i, end, '=') || !Measure(t, i, end, &v)) return false;
        // The size is kept in tenths despite the field's name: a width of 470 is stored as 4700.
        if (v < 0) return Fail(w, "negative size");
        (w.IsWord("width") ? g->widthMM : g->heightMM) = static_cast<CARD16>(v);
    } else if (w.IsWord("alias")) {
        (*i)++;
        if (*i + 2 >= end || t[*i].kind != Tok::KeyName || !t[*i + 1].Is('=') ||
            t[*i + 2].kind != Tok::KeyName)
            return Fail(w, "bad alias");
        // The name on the left is the alias and the one on the right the real key. Both are cut to
        // four characters, and the real key is not looked up.
        char a[5] = {}, r[5] = {};
        std::memcpy(a, t[*i].text.data(), std::min<size_t>(t[*i].text.size(), 4));
        std::memcpy(r, t[*i + 2].text.data(), std::min<size_t>(t[*i + 2].text.size(), 4));
        *i += 3;
        if (g->numKeyAliases >= MaxIndexed) return Fail(w, "too many aliases");
        if (!SrvXkbAddGeomKeyAlias(g, a, r)) return Fail(w, "out of memory");
    } else if (w.IsWord("baseColor") || w.IsWord("labelColor")) {
        (*i)++;
        std::string spec;
        if (!StringValue(t, i, end, &spec)) return false;
        // Only the index is kept, in the compiler and not in the geometry, so it has to be applied
        // separately once the geometry is finished.
        int c = ColorIndex(spec, w);
        if (c < 0) return false;
        (w.IsWord("baseColor") ? baseColor_ : labelColor_) = c;
    } else if (w.IsWord("xfont") || w.IsWord("labelFont")) {
        (*i)++;
        std::string font;
        if (!StringValue(t, i, end, &font)) return false;
        // A later font replaces an earlier one. The old string is freed first and the field
        // overwritten at once, so a failed copy leaves null and not a stale pointer.
        Xfree(g->labelFont);
        if (!(g->labelFont = Dup(font))) return Fail(w, "out of memory");
    } else if (w.kind == Tok::Ident && *i + 1 < end && t[*i + 1].Is('=')) {
        (*i)++;
        // Any other identifier followed by '=' becomes a free-form property with a string value.
        // This branch comes last so that the known words are not taken for properties.
        std::string value;
        if (!StringValue(t, i, end, &value)) return false;
        if (g->numProperties >= MaxCount) return Fail(w, "too many properties");
        if (!SrvXkbAddGeomProperty(g, w.text.c_str(), value.c_str()))
            return Fail(w, "out of memory");
    } else {
        return Fail(w, "unexpected \"" + w.text + "\" in geometry");
    }
    return Expect(t, i, end, ';');
}

} // namespace xkbcomp
