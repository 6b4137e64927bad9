// Reads the geometry section of compiled keymap files.
#include "base/xalloc.h"
#include "xkb/xkbgeom.h"
#include "xkb/xkmbody.h"
#include "xkb/xkmread.h"

namespace xkm {

namespace {

// Indices stored for later use must lie inside their arrays:
// the writers and replies index with them.
struct GeomReader {
    // The one cursor over the section's bytes, borrowed from ReadGeometry. Each method goes on
    // where the last one stopped, so the calls must follow the order of the file.
    BodyReader& c;
    // Borrowed as well: the geometry hangs on the description, and a failed read leaves in it what
    // was added so far.
    XkbGeometry* geom;
    // Scratch for the strings read here. The next GetString overwrites it, so a name must have
    // become an atom or a copy by then.
    std::string name;

    // Both tests go by what has been added to the geometry, not by the counts in the file, so
    // colors and shapes must be read before anything that refers to them.
    bool ColorOk(unsigned i) const { return i < geom->numColors; }
    bool ShapeOk(unsigned i) const { return i < geom->numShapes; }

    // Adds one doodad to section, or to the geometry itself when section is null. After the name
    // come 16 bytes whatever the type: 6 shared ones, then 10 laid out by type. Only text and logo
    // doodads have strings after that.
    int Doodad(XkbGeomSection* section) {
        const char* where = "ReadXkmGeomDoodad";
        if (!c.GetString(&name)) return Fail(ErrBadLength, where);
        XkbGeomDoodad* d = SrvXkbAddGeomDoodad(geom, section, AtomOf(name));
        if (!d) return Fail(ErrBadAlloc, where);
        d->type = static_cast<CARD8>(c.Get8());
        d->priority = static_cast<CARD8>(c.Get8());
        d->top = c.GetS16();
        d->left = c.GetS16();
        bool indices = true;
        switch (d->type) {
        case XkbOutlineDoodad:
        case XkbSolidDoodad:
        case XkbLogoDoodad:
            d->angle = c.GetS16();
            d->colorIndex = static_cast<CARD16>(c.Get8());
            d->shapeIndex = static_cast<CARD16>(c.Get8());
            // The angle's 2 bytes, the two indices and these 6 make up the 10. The other kinds
            // skip 3 or 7 to reach the same sum, which keeps the cursor in step for what follows.
            c.Skip(6);
            indices = ColorOk(d->colorIndex) && ShapeOk(d->shapeIndex);
            break;
        case XkbTextDoodad:
            d->angle = c.GetS16();
            d->width = c.GetS16();
            d->height = c.GetS16();
            d->colorIndex = static_cast<CARD16>(c.Get8());
            c.Skip(3);
            indices = ColorOk(d->colorIndex);
            break;
        case XkbIndicatorDoodad:
            d->shapeIndex = static_cast<CARD16>(c.Get8());
            d->onColorIndex = static_cast<CARD16>(c.Get8());
            d->offColorIndex = static_cast<CARD16>(c.Get8());
            c.Skip(7);
            indices =
                ShapeOk(d->shapeIndex) && ColorOk(d->onColorIndex) && ColorOk(d->offColorIndex);
            break;
        default:
            return Fail(ErrBadDoodad, where, d->type);
        }
        // A short read yields zeros, which may or may not pass as indices. Testing for it first
        // reports a cut section as a bad length, not as a bad value.
        if (c.Short()) return Fail(ErrBadLength, where);
        if (!indices) return Fail(ErrBadValue, where);
        if (d->type == XkbTextDoodad) {
            if (!c.GetString(&name)) return Fail(ErrBadLength, where);
            // The record owns its strings, so the one it holds is released before the pointer is
            // replaced by the new copy.
            Xfree(d->text);
            d->text = _XkbDupString(name.c_str());
            if (!c.GetString(&name)) return Fail(ErrBadLength, where);
            Xfree(d->font);
            d->font = _XkbDupString(name.c_str());
        } else if (d->type == XkbLogoDoodad) {
            if (!c.GetString(&name)) return Fail(ErrBadLength, where);
            Xfree(d->logoName);
            d->logoName = _XkbDupString(name.c_str());
        }
        return 0;
    }

    // Reads one overlay: its name and row count, then for each row the section row it lies over
    // and its pairs of key names. The section's own rows must already be there, since the overlay
    // rows refer to them by index.
    int Overlay(XkbGeomSection* section) {
        const char* where = "ReadXkmGeomOverlay";
        if (!c.GetString(&name)) return Fail(ErrBadLength, where);
        unsigned rows = c.Get8();
        c.Skip(3);
        if (c.Short()) return Fail(ErrBadLength, where);
        XkbGeomOverlay* ol = SrvXkbAddGeomOverlay(section, AtomOf(name), rows);
        if (!ol) return Fail(ErrBadAlloc, where);
        for (unsigned r = 0; r < rows; r++) {
            unsigned under = c.Get8(), keys = c.Get8();
            c.Skip(2);
            if (c.Short()) return Fail(ErrBadLength, where);
            // With three rows in the section, 2 is the highest index accepted and 3 fails. The
            // rejected index goes into the error data.
            if (under >= section->numRows) return Fail(ErrBadValue, where, under);
            XkbGeomOverlayRow* row = SrvXkbAddGeomOverlayRow(ol, under, keys);
            if (!row) return Fail(ErrBadAlloc, where);
            for (unsigned k = 0; k < keys; k++) {
                // A key name in the file may fill its whole field with no terminator; the extra
                // zeroed byte ends it as a string.
                char over[XkbKeyNameLength + 1] = {}, underName[XkbKeyNameLength + 1] = {};
                c.GetBytes(over, XkbKeyNameLength);
                c.GetBytes(underName, XkbKeyNameLength);
                // The number of keys was not compared with the bytes left, so each pair is checked
                // before it is added. The zeros of a short read never become a key.
                if (c.Short()) return Fail(ErrBadLength, where);
                if (!SrvXkbAddGeomOverlayKey(ol, row, over, underName))
                    return Fail(ErrBadAlloc, where);
            }
        }
        return 0;
    }

    // Reads one section: fixed fields, rows with their keys, then doodads, then overlays. The
    // fixed fields go into locals and are checked first, so a cut header adds no section.
    int Section() {
        const char* where = "ReadXkmGeomSection";
        if (!c.GetString(&name)) return Fail(ErrBadLength, where);
        INT16 top = c.GetS16(), left = c.GetS16();
        unsigned width = c.Get16(), height = c.Get16();
        INT16 angle = c.GetS16();
        unsigned priority = c.Get8(), rows = c.Get8(), doodads = c.Get8(), overlays = c.Get8();
        c.Skip(2);
        if (c.Short()) return Fail(ErrBadLength, where);
        XkbGeomSection* s = SrvXkbAddGeomSection(geom, AtomOf(name), rows, doodads, overlays);
        if (!s) return Fail(ErrBadAlloc, where);
        s->top = top;
        s->left = left;
        s->width = static_cast<CARD16>(width);
        s->height = static_cast<CARD16>(height);
        s->angle = angle;
        s->priority = static_cast<CARD8>(priority);
        for (unsigned r = 0; r < rows; r++) {
            INT16 rowTop = c.GetS16(), rowLeft = c.GetS16();
            unsigned keys = c.Get8(), vertical = c.Get8();
            c.Skip(2);
            // A key takes 8 bytes: 4 of name, 2 of gap, 1 each for shape and color. A row of 10
            // keys thus needs 80 bytes left. Testing this before the row is added bounds its
            // allocation by the data and spares the key loop a test for short reads.
            if (c.Short() || c.Remaining() < 8 * size_t(keys)) return Fail(ErrBadLength, where);
            XkbGeomRow* row = SrvXkbAddGeomRow(s, keys);
            if (!row) return Fail(ErrBadAlloc, where);
            row->top = rowTop;
            row->left = rowLeft;
            row->vertical = vertical ? TRUE : FALSE;
            for (unsigned k = 0; k < keys; k++) {
                XkbGeomKey* key = SrvXkbAddGeomKey(row);
                if (!key) return Fail(ErrBadAlloc, where);
                c.GetBytes(key->name, XkbKeyNameLength);
                key->gap = c.GetS16();
                key->shapeIndex = static_cast<CARD8>(c.Get8());
                key->colorIndex = static_cast<CARD8>(c.Get8());
                if (!ShapeOk(key->shapeIndex) || !ColorOk(key->colorIndex))
                    return Fail(ErrBadValue, where);
            }
        }
        for (unsigned d = 0; d < doodads; d++)
            if (Doodad(s) < 0) return -1;
        for (unsigned o = 0; o < overlays; o++)
            if (Overlay(s) < 0) return -1;
        return 0;
    }

    // Reads one shape: its outlines with their points, the box around them, and which outlines are
    // the primary and the approximate one.
    int Shape() {
        const char* where = "ReadXkmGeomShape";
        if (!c.GetString(&name)) return Fail(ErrBadLength, where);
        unsigned outlines = c.Get8(), primary = c.Get8(), approx = c.Get8();
        c.Skip(1);
        // Each outline has at least its 4-byte head, and each point below takes 4 bytes (two
        // 16-bit coordinates), so neither count can ask for more than the body could hold.
        if (c.Short() || c.Remaining() < 4 * size_t(outlines)) return Fail(ErrBadLength, where);
        XkbGeomShape* shape = SrvXkbAddGeomShape(geom, AtomOf(name), outlines);
        if (!shape) return Fail(ErrBadAlloc, where);
        shape->bounds = XkbGeomBounds{};
        for (unsigned o = 0; o < outlines; o++) {
            unsigned points = c.Get8(), radius = c.Get8();
            c.Skip(2);
            if (c.Short() || c.Remaining() < 4 * size_t(points)) return Fail(ErrBadLength, where);
            XkbGeomOutline* ol = SrvXkbAddGeomOutline(shape, points);
            if (!ol) return Fail(ErrBadAlloc, where);
            ol->cornerRadius = static_cast<CARD16>(radius);
            for (unsigned p = 0; p < points; p++) {
                // Braces fix the order of evaluation from left to right, so x is read before y;
                // arguments of a plain function call would have no such order.
                XkbGeomPoint pt{c.GetS16(), c.GetS16()};
                ol->points[p] = pt;
                XkbGeomBounds& b = shape->bounds;
                if (pt.x < b.x1) b.x1 = pt.x;
                if (pt.x > b.x2) b.x2 = pt.x;
                if (pt.y < b.y1) b.y1 = pt.y;
                if (pt.y > b.y2) b.y2 = pt.y;
            }
            ol->numPoints = static_cast<CARD16>(points);
        }
        auto outline = [&](unsigned i) -> XkbGeomOutline* {
            return i < shape->numOutlines ? &shape->outlines[i] : nullptr;
        };
        // 255 stands for no outline. Other values must name one that was added: with two outlines,
        // 0 and 1 pass and 2 fails.
        if ((primary != 255 && !outline(primary)) || (approx != 255 && !outline(approx)))
            return Fail(ErrBadValue, where);
        // These point into the outlines array, so they are taken only once the last outline is in
        // place.
        shape->primary = primary != 255 ? outline(primary) : nullptr;
        shape->approx = approx != 255 ? outline(approx) : nullptr;
        return 0;
    }
};

} // namespace

// Reads fixed fields and counts, allocates for those counts, then reads the elements in file
// order. On failure the partly built geometry stays on xkb; XkmReadFile drops it,
// XkmReadFileSection only when there was none before the read.
int ReadGeometry(BodyReader& c, XkbKeyboard* xkb) {
    const char* where = "ReadXkmGeometry";
    std::string name;
    if (!c.GetString(&name)) return Fail(ErrBadLength, where);
    unsigned width = c.Get16(), height = c.Get16(), base = c.Get8(), label = c.Get8();
    unsigned props = c.Get16(), colors = c.Get16(), shapes = c.Get16(), sections = c.Get16(),
             doodads = c.Get16(), aliases = c.Get16();
    c.Skip(2);
    if (c.Short()) return Fail(ErrBadLength, where);
    // The smallest form of every element, so that counts the file cannot
    // hold allocate nothing.
    size_t least = 4 + 8 * size_t(props) + 4 * size_t(colors) + 8 * size_t(shapes) +
                   20 * size_t(sections) + 20 * size_t(doodads) + 8 * size_t(aliases);
    // The leading 4 is the label font's string, as an empty string takes 2 bytes of length and 2
    // of padding. Two colors, one shape and one section with nothing else need at least 4 + 8 + 8
    // + 20 = 40 bytes.
    if (c.Remaining() < least) return Fail(ErrBadLength, where);
    XkbGeometrySizes sizes{XkbGeomAllMask,
                           static_cast<CARD16>(props),
                           static_cast<CARD16>(colors),
                           static_cast<CARD16>(shapes),
                           static_cast<CARD16>(sections),
                           static_cast<CARD16>(doodads),
                           static_cast<CARD16>(aliases)};
    if (SrvXkbAllocGeometry(xkb, &sizes) != Success) return Fail(ErrBadAlloc, where);
    XkbGeometry* geom = xkb->geometry;
    geom->name = AtomOf(name);
    geom->widthMM = static_cast<CARD16>(width);
    geom->heightMM = static_cast<CARD16>(height);
    if (!c.GetString(&name)) return Fail(ErrBadLength, where);
    Xfree(geom->labelFont);
    geom->labelFont = _XkbDupString(name.c_str());
    std::string value;
    for (unsigned i = 0; i < props; i++) {
        if (!c.GetString(&name) || !c.GetString(&value, ValueBuffer))
            return Fail(ErrBadLength, where);
        if (!SrvXkbAddGeomProperty(geom, name.c_str(), value.c_str()))
            return Fail(ErrBadAlloc, where);
    }
    for (unsigned i = 0; i < colors; i++) {
        if (!c.GetString(&name)) return Fail(ErrBadLength, where);
        if (!SrvXkbAddGeomColor(geom, name.c_str(), i)) return Fail(ErrBadAlloc, where);
    }
    // Taken after the last color is added, since they point into the colors array. An index beyond
    // it gives a null pointer here, not a failed read.
    geom->baseColor = base < geom->numColors ? &geom->colors[base] : nullptr;
    geom->labelColor = label < geom->numColors ? &geom->colors[label] : nullptr;
    GeomReader reader{c, geom, {}};
    for (unsigned i = 0; i < shapes; i++)
        if (reader.Shape() < 0) return -1;
    for (unsigned i = 0; i < sections; i++)
        if (reader.Section() < 0) return -1;
    for (unsigned i = 0; i < doodads; i++)
        if (reader.Doodad(nullptr) < 0) return -1;
    // The aliases are written straight into the array with no adding call to check for room, so
    // its capacity is tested first.
    if (aliases && (!geom->keyAliases || geom->sizeKeyAliases < aliases))
        return Fail(ErrBadAlloc, where);
    for (unsigned i = 0; i < aliases; i++) {
        c.GetBytes(geom->keyAliases[i].realName, XkbKeyNameLength);
        c.GetBytes(geom->keyAliases[i].aliasName, XkbKeyNameLength);
    }
    if (c.Short()) return Fail(ErrBadLength, where);
    // Set only after the test for a short read, so aliases filled with zeros are not counted.
    geom->numKeyAliases = static_cast<CARD16>(aliases);
    return 0;
}

} // namespace xkm
