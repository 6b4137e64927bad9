// Stroke text at render time: layout, text matrices, glyph strokes through
// the polyline clipper, and the text GC drawing them.
#include "pex/device/stroketext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/xalloc.h"
#include "core/gc/gc.h"
#include "core/swap/swap.h"
#include "pex/device/clipplane.h"
#include "pex/device/ddlut.h"
#include "pex/device/ddrender.h"
#include "pex/device/drawprocs.h"
#include "pex/device/listgrow.h"
#include "pex/device/matrix.h"
#include "pex/device/pathcopy.h"
#include "pex/device/pipelists.h"
#include "pex/device/polyline.h"
#include "pex/device/primsteps.h"

namespace pexdd {

namespace {

// Header bytes as read below: a signed 16-bit font set number at 0, the code width at 2 and a
// 16-bit character count at 6. The character codes start at byte 8.
constexpr std::size_t FragmentHeader = 8;

// Maps the width field to bytes per code: 0, 1 and 2 give 1, 2 and 4. Any other width gives 0,
// which EachFragment takes as the end of the usable data.
std::size_t CodeBytes(CARD8 width) {
    return width == 0 ? 1 : width == 1 ? 2 : width == 2 ? 4 : 0;
}

// The index counts codes, not bytes. A size other than 1 or 2 is read as 4, so callers must have
// ruled out 0 first, as EachFragment does before it hands out a size.
CARD32 CodeAt(const CARD8* codes, std::size_t bytes, CARD32 i) {
    if (bytes == 1) return codes[i];
    if (bytes == 2) return LoadAt<CARD16>(codes + 2 * std::size_t{i});
    return LoadAt<CARD32>(codes + 4 * std::size_t{i});
}

// Walks the fragments of a stored command, each inside its bytes.
template <typename Fn> void EachFragment(const ddTextOC* text, Fn&& fn) {
    const CARD8* at = text->encodings;
    std::uint64_t left = text->encodings ? text->encodingBytes : 0;
    for (CARD32 f = 0; f < text->numEncodings; f++) {
        // The header must fit before any of its fields are read. A short or malformed fragment
        // ends the walk without an error, and the fragments before it still count.
        if (left < FragmentHeader) return;
        const std::size_t codeBytes = CodeBytes(at[2]);
        const CARD16 count = LoadAt<CARD16>(at + 6);
        // Header and codes are padded to a multiple of four bytes. Three 2-byte codes take 8 + 6 =
        // 14 bytes, so the next fragment starts 16 bytes on. The padding must also lie inside the
        // remaining bytes.
        const std::uint64_t size = (FragmentHeader + std::uint64_t{codeBytes} * count + 3) & ~3ull;
        if (!codeBytes || size > left) return;
        fn(LoadAt<INT16>(at), at + FragmentHeader, codeBytes, count);
        at += size;
        left -= size;
    }
}

// The record drawn for a code: its own, else the asterisk's; null to skip.
const ddPEXFontChar* GlyphFor(const ddPEXFont* font, CARD32 code) {
    // The bounds test comes before the table access, as codes come straight from the stored
    // command and may exceed the font's table.
    if (code < font->numChars && font->chars[code]) return font->chars[code];
    return PexDefaultGlyph < font->numChars ? font->chars[PexDefaultGlyph] : nullptr;
}

// Sets are numbered from 1, and a number below 1 or beyond the entry's fonts falls back to the
// first. With two fonts, set 3 selects fonts[0]. The result may be null, and both passes of
// miLayoutText skip such fragments.
const ddPEXFont* FontOfSet(const PexTextFontEntry& entry, INT16 set) {
    const CARD32 fonts = std::min(entry.numFonts, PexMaxEntryFonts);
    if (set < 1 || static_cast<CARD32>(set) > fonts) set = 1;
    const PexFontHandle* handle = entry.fonts[set - 1];
    return handle ? handle->font : nullptr;
}

// Matrices here act on column vectors, so a translation sits in the fourth column.
void Translation(float m[4][4], double x, double y, double z) {
    miMatIdent(m);
    m[0][3] = static_cast<float>(x);
    m[1][3] = static_cast<float>(y);
    m[2][3] = static_cast<float>(z);
}

// R . S with the translation t put into R: the 2D text matrix, and the
// 3D one before its plane.
bool UpAndScale(const ddResolvedAttrs* a, PexPoint2D align, bool annotation, double tx, double ty,
                float out[4][4]) {
    const float height = annotation ? a->atextHeight : a->charHeight;
    const ddVector2D up = annotation ? a->atextUpVector : a->charUpVector;
    // An up vector without a direction is never divided by.
    const double ul = std::hypot(double{up.x}, double{up.y});
    // Written as a negated comparison so that a NaN length fails too. False means there is no
    // matrix, and the callers then skip the glyphs without reporting an error.
    if (!(ul > 0.0) || !std::isfinite(ul)) return false;
    const double ux = up.x / ul, uy = up.y / ul;
    const double bl = std::hypot(uy, ux);
    if (!(bl > 0.0) || !std::isfinite(bl)) return false;
    // The base vector is the up vector turned a quarter clockwise: up (0, 1) gives base (1, 0),
    // which is upright text running along +x.
    const double bx = uy / bl, by = -ux / bl;
    // Glyphs are designed at 100 font units to the character height, so height 5 gives scale 0.05.
    // The sign of the height is dropped.
    const double s = std::fabs(double{height}) / 100.0;
    float r[4][4], sc[4][4];
    miMatIdent(r);
    r[0][0] = static_cast<float>(bx);
    r[1][0] = static_cast<float>(by);
    r[0][1] = static_cast<float>(ux);
    r[1][1] = static_cast<float>(uy);
    r[0][3] = static_cast<float>(tx);
    r[1][3] = static_cast<float>(ty);
    miMatIdent(sc);
    sc[0][0] = sc[1][1] = static_cast<float>(s);
    // The alignment point is subtracted before the rotation, so it lands exactly on the text
    // origin. With scale 0.05 and align.x 40 the shift is -2, and font x 40 maps to 0.
    sc[0][3] = static_cast<float>(-s * align.x);
    sc[1][3] = static_cast<float>(-s * align.y);
    miComposeMatrices(out, r, sc);
    return true;
}

constexpr CARD16 Homogeneous = DD_HOMOGENOUS_POINT;
constexpr CARD16 Device = DD_2D_POINT | DD_INT_POINT;

// The last steps of every list: the cube, device coordinates and the
// procedure of the slot.
int ToDevice(ddRenderer* r, ddContext* c, ddPointList* list, ddPrimitiveProc proc) {
    ddPointList* next = nullptr;
    // Clipping has to come before the device transform, which yields integer points. A list that
    // is clipped away entirely is a success with nothing drawn, and the procedure is not called.
    if (int st = miClipPolyLines(c, list, &next, 1)) return st;
    if (next->numLists == 0) return Success;
    list = next;
    if (int st = miTransform(c, list, &next, c->top->ccToDc, nullptr, Device)) return st;
    return proc(r, c, next);
}

// The strokes of every placed glyph in one list, each point scaled in x
// by the expansion and moved by its glyph's offset: font units of the
// string, which one matrix takes on.  0 or BadAlloc.
int PlacedStrokes(ddContext* c, const miTextLayout& layout, const miTextStyle& style,
                  ddPointList** out) {
    ddPointList* list = miNextPointList(c);
    *out = list;
    // Counts the stroke paths first so the list starts with room for them. This test must stay the
    // same as the one in the filling loop, which indexes sublists without checking the capacity
    // again.
    std::uint64_t paths = 0;
    for (CARD32 k = 0; k < layout.count; k++)
        if (const ddStrokeList* s = layout.placements[k].strokes; s && s->ddList)
            paths += s->numLists;
    if (miStartList(list, DD_2D_POINT, 0, paths) != Success) return BadAlloc;
    // The same absolute expansion that miLayoutText applies to the advances, so that glyph shapes
    // and their spacing stretch together.
    const float e = std::fabs(style.expansion);
    for (CARD32 k = 0; k < layout.count; k++) {
        const ddStrokeList* strokes = layout.placements[k].strokes;
        if (!strokes || !strokes->ddList) continue;
        float tx, ty;
        miGlyphOffset(layout, k, style, &tx, &ty);
        for (CARD32 i = 0; i < strokes->numLists; i++) {
            const ddStrokePath& path = strokes->ddList[i];
            ddPointSubList& to = list->lists[list->numLists];
            if (miGrowSublistPoints(&to, DD_2D_POINT, path.numPoints) != Success) return BadAlloc;
            auto* pts = reinterpret_cast<float*>(to.points);
            for (CARD32 j = 0; j < path.numPoints; j++) {
                // Only x is expanded, and the offset is added afterwards because it is already in
                // expanded units: x 10 with expansion 2 and offset 30 becomes 50.
                pts[2 * j] = path.pts[j].x * e + tx;
                pts[2 * j + 1] = path.pts[j].y + ty;
            }
            // The sublist is counted after its points are written, so a failed allocation never
            // leaves a half-filled sublist inside numLists.
            to.numPoints = path.numPoints;
            list->numLists++;
        }
    }
    return Success;
}

// Every placed glyph by toCc, or, with model clipping (toModel given), by
// toModel clipped in model coordinates and then by mcToCc; all glyphs go
// through the clippers and to the text slot as one list.
int DrawGlyphs(ddRenderer* r, ddContext* c, const miTextLayout& layout, const miTextStyle& style,
               const float (*toModel)[4], const float toCc[4][4]) {
    DynamicDDContext* level = c->top;
    // Annotation text passes a null toModel and so takes the single-matrix route even while model
    // clipping is on.
    const bool clipModel = toModel && miModelClipping(level);
    if (clipModel)
        if (int st = ComputeMCVolume(r, c)) return st;
    ddPointList* strokes = nullptr;
    if (int st = PlacedStrokes(c, layout, style, &strokes)) return st;
    if (strokes->numLists == 0) return Success;
    ddPointList* list = nullptr;
    if (clipModel) {
        // Model clipping needs the points in model coordinates, so the transform is split in two
        // here. Without it, toCc already contains both steps and one pass over the points is
        // enough.
        if (int st = miTransform(c, strokes, &list, toModel, nullptr, Homogeneous)) return st;
        ddPointList* kept = nullptr;
        if (int st = miClipPolyLines(c, list, &kept, 0)) return st;
        if (kept->numLists == 0) return Success;
        if (int st = miTransform(c, kept, &list, level->mcToCc, nullptr, Homogeneous)) return st;
    } else if (int st = miTransform(c, strokes, &list, toCc, nullptr, Homogeneous)) {
        return st;
    }
    return ToDevice(r, c, list, c->primitives.text);
}

// Text and Text2D.
int PlainText(ddRenderer* r, ddElement* e, bool threeD) {
    ddContext* c = r->context;
    if (!c || !c->top) return Success;
    const ddTextOC* text = FormOf<ddTextOC>(e);
    // The count serves both as the early exit for empty text and as the size of the placement
    // array, so it must come from the same fragment walk as the layout.
    const std::uint64_t total = miTextCharCount(text);
    if (!total) return Success;
    miTextLayout layout{};
    // Returning without a free is correct here: the layout calls fail only before a placement
    // array is held, so a failed layout owns nothing.
    if (int st = tx_el_to_path(r, c, text, total, &layout)) return st;
    const ddResolvedAttrs* a = c->resolvedAttrs;
    float m[4][4];
    // The directions are six consecutive floats, two vectors of three. A false result skips the
    // drawing but still falls through to the release of the layout.
    const bool drawn = threeD ? text3_xform(text->origin, text->directions, text->directions + 3, a,
                                            layout.align, m, false)
                              : text2_xform(text->origin, a, layout.align, m, false);
    int st = Success;
    if (drawn) {
        float mc[4][4];
        miComposeMatrices(mc, c->top->mcToCc, m);
        st = DrawGlyphs(r, c, layout, miTextStyleOf(a, false), m, mc);
    }
    miFreeTextLayout(&layout);
    return st;
}

// AnnotationText and AnnotationText2D: placed at the reference point in
// NPC, the offset in clipping coordinates.
int AnnotationText(ddRenderer* r, ddElement* e, bool threeD) {
    ddContext* c = r->context;
    if (!c || !c->top) return Success;
    DynamicDDContext* level = c->top;
    const ddTextOC* text = FormOf<ddTextOC>(e);
    // The 2D form gets z = 0 and every reference point gets w = 1, so the code below can treat
    // both forms alike.
    const float o[4] = {text->origin[0], text->origin[1], threeD ? text->origin[2] : 0.0f, 1.0f};
    const float off[3] = {text->offset[0], text->offset[1], threeD ? text->offset[2] : 0.0f};
    if (miModelClipping(level)) {
        if (int st = ComputeMCVolume(r, c)) return st;
        // The reference point alone decides: if it is outside the model clip volume or, further
        // down, outside the cube, the text and its connection line both disappear.
        if (!miInsideHalfSpaces(c->mcClipVolume, o)) return Success;
    }
    float q[4];
    miTransformPoint(o, level->mcToCc, q);
    if (!miInsideCubePoint(q)) return Success;
    float toNpc[4][4], n[4];
    miComposeMatrices(toNpc, level->wcToNpc, level->mcToWc);
    miTransformPoint(o, toNpc, n);
    // The offset is a displacement, so it takes just the diagonal scales of npcToCc and none of
    // its translation. An offset of 0.1 with a scale of 2 becomes 0.2.
    const float offCc[3] = {off[0] * level->npcToCc[0][0], off[1] * level->npcToCc[1][1],
                            threeD ? off[2] * level->npcToCc[2][2] : 0.0f};
    const ddResolvedAttrs* a = c->resolvedAttrs;
    int st = Success;
    // A command without characters skips the glyphs but can still draw its connection line, as can
    // one whose up vector has no direction.
    if (const std::uint64_t total = miTextCharCount(text)) {
        miTextLayout layout{};
        if ((st = atx_el_to_path(r, c, text, total, &layout))) return st;
        float m[4][4];
        const bool drawn =
            threeD ? text3_xform(o, Directions[0], Directions[1], a, layout.align, m, true)
                   : text2_xform(o, a, layout.align, m, true);
        if (drawn) {
            float t[4][4], tm[4][4], an[4][4];
            // The text matrix m puts the text at o, the model coordinates of the reference point.
            // This shift moves it to n, the same point in NPC: with o.x 5 and n.x 0.4 it is -4.6.
            // The text's size and orientation are thus taken in NPC, unaffected by the model and
            // view transforms.
            Translation(t, double{n[0]} - o[0], double{n[1]} - o[1], double{n[2]} - o[2]);
            miComposeMatrices(tm, t, m);
            miComposeMatrices(an, level->npcToCc, tm);
            // Added to the translation column after the composition, because the offset has
            // already been converted to clipping coordinates.
            for (int i = 0; i < 3; i++)
                an[i][3] += offCc[i];
            // The glyphs lie in NPC about the reference point: the model
            // clip has judged that point already.
            st = DrawGlyphs(r, c, layout, miTextStyleOf(a, true), nullptr, an);
        }
        miFreeTextLayout(&layout);
        if (st != Success) return st;
    }
    if (a->atextStyle != 2) return Success;
    // The connection line from the reference point to the offset text.
    ddPointList* line = miNextPointList(c);
    // The header is set by hand before growing, so that the list starts empty and the point size
    // matches the pointType passed to the growth call.
    line->numLists = 0;
    line->pointType = threeD ? DD_3D_POINT : DD_2D_POINT;
    line->flags = 0;
    if (GrowSubListsBy16(line, 1) != Success ||
        miGrowSublistPoints(&line->lists[0], line->pointType, 2) != Success)
        return BadAlloc;
    const std::size_t size = threeD ? 12 : 8;
    // Both ends start as the reference point. The second is moved only after the transform, where
    // the offset applies. The size is three floats in 3D and two in 2D, which leaves out the
    // remaining components of o.
    std::memcpy(line->lists[0].points, o, size);
    std::memcpy(line->lists[0].points + size, o, size);
    line->lists[0].numPoints = 2;
    line->numLists = 1;
    ddPointList* cc = nullptr;
    if ((st = miTransform(c, line, &cc, level->mcToCc, nullptr, Homogeneous))) return st;
    // Homogeneous points are four floats, so the second end starts 16 bytes in.
    auto* end = reinterpret_cast<float*>(cc->lists[0].points + 16);
    for (int i = 0; i < 3; i++)
        end[i] += offCc[i];
    return ToDevice(r, c, cc, c->primitives.polyline);
}

} // namespace

const float Directions[2][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};

// Frees the placement array but not the strokes it refers to: those belong to the font records,
// which must stay alive as long as the layout is used. The reset leaves no stale pointer or count
// behind.
void miFreeTextLayout(miTextLayout* layout) {
    Xfree(layout->placements);
    *layout = miTextLayout{};
}

// Path and alignment differ between plain and annotation text, while expansion and spacing come
// from the same attributes for both.
miTextStyle miTextStyleOf(const ddResolvedAttrs* a, bool annotation) {
    const ddTextAlignment al = annotation ? a->atextAlignment : a->textAlignment;
    return {static_cast<CARD16>(annotation ? a->atextPath : a->textPath),
            {static_cast<CARD16>(al.vertical), static_cast<CARD16>(al.horizontal)},
            a->charExpansion,
            a->charSpacing};
}

// An upper bound on the glyphs placed, not an exact count: characters whose font or glyph record
// is absent are counted here but get no placement.
std::uint64_t miTextCharCount(const ddTextOC* text) {
    std::uint64_t total = 0;
    EachFragment(text, [&](INT16, const CARD8*, std::size_t, CARD16 count) { total += count; });
    return total;
}

// Works in two passes, first finding the extremes over the fonts the text uses, then moving a pen
// through the characters. The caller must release the layout with miFreeTextLayout after success.
int miLayoutText(const PexTextFontEntry& entry, const miTextStyle& style, const ddTextOC* text,
                 std::uint64_t total, miTextLayout* layout) {
    *layout = miTextLayout{};
    if (!total) return Success;
    // Rejects a count whose byte size would overflow the unsigned long passed to the allocator.
    if (total > ~0ul / sizeof(miTextPlacement)) return BadAlloc;
    layout->placements = static_cast<miTextPlacement*>(
        Xalloc(static_cast<unsigned long>(total) * sizeof(miTextPlacement)));
    if (!layout->placements) return BadAlloc;

    // Starting values chosen so that the first font found replaces them. If no font is found
    // nothing is placed, and they are never used for alignment.
    float top = -1e20f, bottom = 1e20f, maxWidth = 1e-20f;
    EachFragment(text, [&](INT16 set, const CARD8*, std::size_t, CARD16) {
        if (const ddPEXFont* font = FontOfSet(entry, set)) {
            top = std::max(top, font->top);
            bottom = std::min(bottom, font->bottom);
            maxWidth = std::max(maxWidth, font->maxWidth);
        }
    });

    const CARD16 path = style.path;
    const float m = std::fabs(style.expansion);
    // Spacing is a fraction of the 100-unit character height: 0.1 adds 10 font units after each
    // character.
    const float s = 100.0f * style.spacing;
    const float sign = path == PEXPathRight || path == PEXPathUp ? 1.0f : -1.0f;
    float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    PexPoint2D pen{0, 0};
    CARD32 placed = 0;
    EachFragment(text, [&](INT16 set, const CARD8* codes, std::size_t bytes, CARD16 count) {
        const ddPEXFont* font = FontOfSet(entry, set);
        if (!font) return;
        // The test against total keeps the writes inside the allocated array.
        for (CARD32 i = 0; i < count && placed < total; i++) {
            const ddPEXFontChar* ch = GlyphFor(font, CodeAt(codes, bytes, i));
            if (!ch) continue;
            miTextPlacement& p = layout->placements[placed++];
            if (path == PEXPathRight || path == PEXPathLeft) {
                // The extents take in the character but not the spacing after it. Going right with
                // width 60, expansion 1 and spacing 10, xmax becomes 60 while the pen moves on to
                // 70.
                const float end = pen.x + sign * ch->width * m;
                xmin = std::min({xmin, pen.x, end});
                xmax = std::max({xmax, pen.x, end});
                pen.x = end + sign * s;
                // A horizontal placement records the pen after the character, where the next one
                // begins. miGlyphOffset therefore reads the entry before the glyph it is placing.
                p.x = pen.x;
            } else if (path == PEXPathUp || path == PEXPathDown) {
                // Vertical steps use the common top-to-bottom height of the fonts, so characters
                // from different fonts advance equally. With top 100 and bottom -20 a step is 120
                // plus spacing.
                const float end = pen.y + sign * (top - bottom);
                ymin = std::min({ymin, pen.y, end});
                ymax = std::max({ymax, pen.y, end});
                pen.y = end + sign * s;
                // Shifts by half the expanded width so that a character is centred on the vertical
                // line through the pen.
                p.x = pen.x - 0.5f * ch->width * m;
            } else {
                p.x = pen.x;
            }
            p.y = pen.y;
            p.strokes = &ch->strokes;
            // The largest number of paths in any placed glyph, which is enough headers for
            // miStrokesAsList to describe any one of them.
            layout->maxPaths = std::max(layout->maxPaths, ch->strokes.numLists);
        }
    });
    layout->count = placed;
    // The alignment is derived from extents that exist only once something has been placed.
    // Otherwise it keeps its reset value. The cpt result is not used here.
    if (placed) {
        PexPoint2D cpt{0, 0};
        micalc_cpt_and_align(top, bottom, maxWidth, &xmin, &xmax, &ymin, &ymax, path, m,
                             style.alignment, &cpt, &layout->align);
    }
    return Success;
}

int miTextFontEntry(ddRenderer* r, CARD16 index, PexTextFontEntry* entry) {
    CARD16 status = 0;
    ddLUTSlotHead* slot = nullptr;
    // Table types are numbered from 1 and the array from 0, hence the subtraction. On an error the
    // entry is left untouched.
    if (int err = InquireLUTEntryAddress(PEXTextFontLUT, r->lookupTables[PEXTextFontLUT - 1], index,
                                         &status, &slot))
        return err;
    const auto* fonts = reinterpret_cast<const ddTextFontSlot*>(slot);
    *entry = PexTextFontEntry{};
    entry->numFonts = fonts->count;
    static_assert(PexMaxEntryFonts == PEX_TEXT_FONTS);
    // Copies every handle slot whatever the count; FontOfSet uses numFonts to decide which of them
    // a set number may reach.
    for (CARD32 i = 0; i < PexMaxEntryFonts; i++)
        entry->fonts[i] = fonts->fonts[i];
    return Success;
}

namespace {
// Shared by both text kinds, which use the same font index attribute and differ in path and
// alignment. The layout is cleared first, so a failed font lookup leaves it empty.
int Layout(ddRenderer* r, ddContext* c, const ddTextOC* text, std::uint64_t total,
           miTextLayout* layout, bool annotation) {
    *layout = miTextLayout{};
    PexTextFontEntry entry;
    if (int err = miTextFontEntry(r, static_cast<CARD16>(c->resolvedAttrs->textFontIndex), &entry))
        return err;
    return miLayoutText(entry, miTextStyleOf(c->resolvedAttrs, annotation), text, total, layout);
}
} // namespace

int tx_el_to_path(ddRenderer* r, ddContext* c, const ddTextOC* text, std::uint64_t total,
                  miTextLayout* layout) {
    return Layout(r, c, text, total, layout, false);
}

int atx_el_to_path(ddRenderer* r, ddContext* c, const ddTextOC* text, std::uint64_t total,
                   miTextLayout* layout) {
    return Layout(r, c, text, total, layout, true);
}

bool text2_xform(const float origin[2], const ddResolvedAttrs* a, PexPoint2D align, float out[4][4],
                 bool annotation) {
    return UpAndScale(a, align, annotation, origin[0], origin[1], out);
}

bool text3_xform(const float origin[3], const float d1[3], const float d2[3],
                 const ddResolvedAttrs* a, PexPoint2D align, float out[4][4], bool annotation) {
    float rs[4][4];
    // The origin is left out here because it belongs in the plane matrix below; putting it in both
    // would rotate and add it twice.
    if (!UpAndScale(a, align, annotation, 0.0, 0.0, rs)) return false;
    const double u[3] = {d1[0], d1[1], d1[2]}, v[3] = {d2[0], d2[1], d2[2]};
    auto cross = [](const double* p, const double* q, double* w) {
        w[0] = p[1] * q[2] - p[2] * q[1];
        w[1] = p[2] * q[0] - p[0] * q[2];
        w[2] = p[0] * q[1] - p[1] * q[0];
    };
    auto length = [](const double* w) {
        return std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    };
    double n[3];
    // The normal n is perpendicular to both directions, and w = n x u is the in-plane axis at
    // right angles to u, on the side of v. Directions (1,0,0) and (1,1,0) give n (0,0,1) and w
    // (0,1,0), so a skewed second direction doesn't shear the text.
    cross(u, v, n);
    const double nl = length(n);
    // Parallel directions: the text stays in the x-y plane at the origin
    // of model coordinates.
    if (nl < 1e-30) {
        miMatCopy(rs, out);
        return true;
    }
    double w[3];
    cross(n, u, w);
    // Neither length can be zero here: a zero direction makes the normal zero, which has already
    // returned above.
    const double ul = length(u), wl = length(w);
    float p[4][4];
    miMatIdent(p);
    for (int i = 0; i < 3; i++) {
        p[i][0] = static_cast<float>(u[i] / ul);
        p[i][1] = static_cast<float>(w[i] / wl);
        p[i][2] = static_cast<float>(n[i] / nl);
        p[i][3] = origin[i];
    }
    miComposeMatrices(out, p, rs);
    return true;
}

void miGlyphOffset(const miTextLayout& layout, CARD32 k, const miTextStyle& style, float* tx,
                   float* ty) {
    // Needs a layout with at least one placement and k below its count, since p[0] is read for
    // some paths. The first glyph starts at the pen origin, later ones where the previous entry
    // left the pen.
    const miTextPlacement* p = layout.placements;
    *tx = k ? p[k - 1].x : 0.0f;
    *ty = k ? p[k - 1].y : 0.0f;
    // The recorded x of a vertical path is a centring shift rather than a pen position, so the
    // first glyph cannot start from 0 and takes its own.
    if (style.path == PEXPathUp || style.path == PEXPathDown) {
        if (k == 0) *tx = p[0].x;
    } else if (style.path == PEXPathLeft) {
        // The first character's scaled width, for every glyph.
        *tx += 100.0f * style.spacing + p[0].x;
    }
}

// The matrix form of what PlacedStrokes does to points: expand x, add the offset, then apply x.
// The expansion is used with its sign, so a caller wanting the same result passes the absolute
// value.
void miGlyphMatrix(const float x[4][4], float tx, float ty, float expansion, float out[4][4]) {
    float te[4][4];
    miMatIdent(te);
    te[0][0] = expansion;
    te[0][3] = tx;
    te[1][3] = ty;
    miComposeMatrices(out, x, te);
}

// Wraps a glyph's strokes without copying points. The list borrows both the font's point arrays
// and the caller's headers, which need room for numLists entries and must outlive it. Growing or
// freeing through this list would touch font memory.
ddPointList miStrokesAsList(const ddStrokeList* strokes, ddPointSubList* headers) {
    for (CARD32 i = 0; i < strokes->numLists; i++) {
        const ddStrokePath& path = strokes->ddList[i];
        headers[i] = {path.numPoints, path.maxData, reinterpret_cast<CARD8*>(path.pts)};
    }
    return ddPointList{DD_2D_POINT, 0, strokes->numLists, strokes->numLists, headers};
}

int miText3D(ddRenderer* r, ddElement* e) {
    return PlainText(r, e, true);
}
int miText2D(ddRenderer* r, ddElement* e) {
    return PlainText(r, e, false);
}
int miAnnoText3D(ddRenderer* r, ddElement* e) {
    return AnnotationText(r, e, true);
}
int miAnnoText2D(ddRenderer* r, ddElement* e) {
    return AnnotationText(r, e, false);
}

int miRenderText(ddRenderer* r, ddContext* c, ddPointList* list) {
    // The drawing call below reads the points as a packed array of Point, so any extra per-point
    // data flagged in these bits has to be stripped first.
    if (list->pointType & 0xF8) {
        ddPointList* coords = nullptr;
        if (int st = miFilterPath(c, list, &coords, FilterCoords)) return st;
        list = coords;
    }
    if (!r->drawable) return Success;
    GC* gc = c->gcs[DD_TEXT_GC];
    // The order matters: refreshing the GC can change it, so validation for the drawable follows,
    // and the ops are called only on a validated GC.
    if (c->flags & DD_TEXT_GC_STALE) miDDC_to_GC_text(r, c, gc);
    if (gc->serialNumber != r->drawable->serialNumber) ValidateGC(r->drawable, gc);
    // Each sublist is its own polyline, so strokes are never joined to one another. Mode 0 is
    // CoordModeOrigin, meaning absolute points.
    for (CARD32 i = 0; i < list->numLists; i++)
        if (list->lists[i].numPoints)
            gc->ops->Polylines(r->drawable, gc, 0, static_cast<int>(list->lists[i].numPoints),
                               reinterpret_cast<Point*>(list->lists[i].points));
    return Success;
}

int miRenderTextProc(ddRenderer* r, ddContext* c, void* primitive) {
    return miRenderText(r, c, static_cast<ddPointList*>(primitive));
}

} // namespace pexdd

void micalc_cpt_and_align(float top, float bottom, float maxWidth, float* xmin, float* xmax,
                          float* ymin, float* ymax, CARD16 path, float expansion,
                          PexTextAlignment alignment, PexPoint2D* cpt, PexPoint2D* align) {
    // The extents come in as pen travel and are turned here into the box of the text, from which
    // the alignment point is picked. All results are in font units. An unrecognised path or
    // alignment value leaves the matching outputs as the caller set them.
    const float T = top, B = bottom;
    const float h = 0.5f * maxWidth * expansion;
    switch (path) {
    case PEXPathRight:
        // A negative xmin means the pen went left of its start, as strongly negative spacing can
        // cause. The ends are then exchanged: -80 and 60 become xmin 60 and xmax -80, so from here
        // on xmin need not be the smaller.
        if (*xmin < 0.0f) {
            const float former = *xmin;
            *xmin = *xmax;
            *xmax = former;
            cpt->x = former;
        } else {
            cpt->x = *xmax;
        }
        *ymin = B;
        *ymax = T;
        break;
    case PEXPathLeft:
        *ymin = B;
        *ymax = T;
        cpt->x = *xmax > 0.0f ? *xmax : *xmin;
        break;
    case PEXPathUp:
        *xmin = -h;
        *xmax = h;
        if (*ymin < 0.0f) {
            // The pen moves between baselines, so the font's bottom is added to get the real
            // edges. In the usual case below, two characters with top 100, bottom -20 and no
            // spacing travel from 0 to 240 and give a box from -20 to 220.
            const float former = *ymin;
            *ymin = *ymax + B;
            *ymax = former + B;
            cpt->y = former + B;
        } else {
            *ymax = *ymax + B;
            *ymin = B;
            cpt->y = *ymax;
        }
        break;
    case PEXPathDown:
        *xmin = -h;
        *xmax = h;
        if (*ymax > 0.0f) {
            const float former = *ymax;
            *ymax = *ymin;
            *ymin = former;
            cpt->y = former;
        } else {
            *ymin = *ymin + T;
            *ymax = T;
            // Going down, the first character's top is the upper edge. Two steps of 120 give ymin
            // -240, which becomes -140 with top 100: the second baseline at -120 less the 20 units
            // below it.
            cpt->y = *ymin;
        }
        break;
    default:
        break;
    }

    const bool horizontal = path == PEXPathRight || path == PEXPathLeft;
    const bool vertical = path == PEXPathUp || path == PEXPathDown;
    const float y0 = *ymin, y1 = *ymax, x0 = *xmin, x1 = *xmax;
    if (horizontal) {
        // Keeps cpt in step with the alignment, but only for a recognised value; otherwise cpt->y
        // stays as it was.
        bool known = true;
        switch (alignment.vertical) {
        case PEXValignNormal:
        case PEXValignBase:
            align->y = 0.0f;
            break;
        case PEXValignTop:
            align->y = y1;
            break;
        case PEXValignCap:
            // Cap and half lines are fixed font-space constants, not measured from the fonts in
            // use.
            align->y = PexFontCapLine;
            break;
        case PEXValignHalf:
            align->y = PexFontHalfLine;
            break;
        case PEXValignBottom:
            align->y = y0;
            break;
        default:
            known = false;
            break;
        }
        if (known) cpt->y = align->y;
    } else if (vertical) {
        switch (alignment.vertical) {
        case PEXValignNormal:
            // Subtracting the bottom undoes its addition above and gives a baseline: -20 - (-20) =
            // 0, the first character's when going up. Going down, normal alignment is the top of
            // the box.
            align->y = path == PEXPathUp ? y0 - B : y1;
            break;
        case PEXValignTop:
            align->y = y1;
            break;
        case PEXValignCap:
            // Goes down from the top of the box by the gap between font top and cap line, which
            // reaches the cap line of the uppermost character.
            align->y = y1 - (T - PexFontCapLine);
            break;
        case PEXValignHalf: {
            const float half = 0.5f * (y0 - B);
            align->y = PexFontHalfLine + half;
            break;
        }
        case PEXValignBase:
            align->y = y0 - B;
            break;
        case PEXValignBottom:
            align->y = y0;
            break;
        default:
            break;
        }
    }

    const float centre = 0.5f * (x0 + x1);
    if (path == PEXPathRight) {
        switch (alignment.horizontal) {
        case PEXHalignNormal:
        case PEXHalignLeft:
            // x0 is the starting side even when the ends were exchanged above, so left alignment
            // then refers to where the text begins.
            align->x = x0;
            break;
        case PEXHalignCenter:
            align->x = centre;
            break;
        case PEXHalignRight:
            align->x = x1;
            break;
        default:
            break;
        }
    } else if (path == PEXPathLeft) {
        switch (alignment.horizontal) {
        case PEXHalignNormal:
        case PEXHalignRight:
            // Leftward text normally spans from a negative x0 to 0. With x0 -130, right alignment
            // gives 0, left gives -130 and centre gives -65.
            align->x = x1 > 0.0f ? 0.0f : x1;
            break;
        case PEXHalignLeft:
            align->x = x1 > 0.0f ? x0 + x1 : x0;
            break;
        case PEXHalignCenter:
            align->x = centre;
            break;
        default:
            break;
        }
    } else if (vertical) {
        bool known = true;
        switch (alignment.horizontal) {
        case PEXHalignNormal:
        case PEXHalignCenter:
            // Vertical text is already centred on x = 0 by the layout, so centring needs no shift,
            // and the sides are half the widest character's expanded width away.
            align->x = 0.0f;
            break;
        case PEXHalignLeft:
            align->x = -h;
            break;
        case PEXHalignRight:
            align->x = h;
            break;
        default:
            known = false;
            break;
        }
        if (known) cpt->x = align->x;
    }
}
