// GetGeometry and SetGeometry: a keyboard's geometry on the wire, sent
// whole and read back item by item with every item checked to lie inside
// the request.
#include <algorithm>
#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/requestview.h"
#include "core/property/atom.h"
#include "core/swap/swap.h"
#include "os/io.h"
#include "os/os.h"
#include "xkb/xkbevents.h"
#include "xkb/xkbgeom.h"
#include "xkb/xkbreplies.h"
#include "xkb/xkbrequests.h"
#include "xkb/xkbsrv.h"

namespace {

// Reported as the minor request code in the new keyboard notify that SetGeometry sends when it
// succeeds.
constexpr CARD8 X_kbSetGeometry = 20;
// Stands for "no primary" or "no approx" outline in a shape. The outline count is a byte, so real
// indices end at 254 and can't collide with it.
constexpr CARD8 NoOutline = 255;

// Writes in the client's byte order; without a buffer it only counts, so
// the same walk sizes the reply and fills it.
class GeomOut {
  public:
    // With a buffer, the writes aren't checked against its end, so the caller must have allocated
    // what a counting pass over the same geometry came to.
    GeomOut(CARD8* buf, bool swapped) : buf_(buf), swapped_(swapped) {}
    // Both the count of bytes so far and the offset of the next write. It advances by the same
    // amount with or without a buffer, which keeps the two passes in step.
    std::size_t size = 0;

    // Lets a caller keep side effects such as log messages out of the counting passes.
    bool Writing() const { return buf_ != nullptr; }
    void Put8(CARD8 v) {
        if (buf_) buf_[size] = v;
        size += 1;
    }
    void Put16(CARD16 v) {
        if (buf_) StoreAt<CARD16>(buf_ + size, swapped_ ? Swap16(v) : v);
        size += 2;
    }
    void Put32(CARD32 v) {
        if (buf_) StoreAt<CARD32>(buf_ + size, swapped_ ? Swap32(v) : v);
        size += 4;
    }
    void Bytes(const void* from, std::size_t n) {
        if (buf_) std::memcpy(buf_ + size, from, n);
        size += n;
    }
    void Zeros(std::size_t n) {
        if (buf_) std::memset(buf_ + size, 0, n);
        size += n;
    }
    // A counted string: its length, its text, padding to whole units.
    void String(const char* s) {
        // A null string goes out as an empty one: a zero length and two bytes of padding, four
        // bytes in all.
        const std::size_t n = s ? std::strlen(s) : 0;
        Put16(static_cast<CARD16>(n));
        Bytes(s, n);
        // Padding counts the two length bytes as well as the text. With n = 5, 2 + 5 = 7 leaves 3
        // over, so one zero brings it to 8; with n = 2 the sum is already 4 and the outer % 4
        // turns a padding of 4 into 0.
        Zeros((4 - (2 + n) % 4) % 4);
    }

  private:
    CARD8* buf_;
    bool swapped_;
};

// Turns a pointer into an array back into the index the wire carries. The element must belong to
// the array at base. A null on either side gives 0, which is also a real index, so callers that
// must tell the two apart test the pointer first.
template <typename T> CARD8 IndexIn(const T* base, const T* element) {
    return element && base ? static_cast<CARD8>(element - base) : 0;
}

// Every branch fills exactly 10 bytes after the 10 common ones, so the fixed part is 20 bytes for
// each type and only the strings behind it vary. ReadDoodad takes the same offsets, so a change
// here needs its match there.
void WriteDoodad(GeomOut& w, const XkbGeomDoodad& d) {
    w.Put32(d.name);
    w.Put8(d.type);
    w.Put8(d.priority);
    w.Put16(static_cast<CARD16>(d.top));
    w.Put16(static_cast<CARD16>(d.left));
    switch (d.type) {
    case XkbOutlineDoodad:
    case XkbSolidDoodad:
    case XkbLogoDoodad:
        w.Put16(static_cast<CARD16>(d.angle));
        w.Put8(static_cast<CARD8>(d.colorIndex));
        w.Put8(static_cast<CARD8>(d.shapeIndex));
        w.Zeros(6);
        // Only the logo has a string after the fixed part; the outline and solid doodads end at 20
        // bytes.
        if (d.type == XkbLogoDoodad) w.String(d.logoName);
        break;
    case XkbTextDoodad:
        w.Put16(static_cast<CARD16>(d.angle));
        w.Put16(static_cast<CARD16>(d.width));
        w.Put16(static_cast<CARD16>(d.height));
        w.Put8(static_cast<CARD8>(d.colorIndex));
        w.Zeros(3);
        w.String(d.text);
        w.String(d.font);
        break;
    case XkbIndicatorDoodad:
        w.Zeros(2);
        w.Put8(static_cast<CARD8>(d.shapeIndex));
        w.Put8(static_cast<CARD8>(d.onColorIndex));
        w.Put8(static_cast<CARD8>(d.offColorIndex));
        w.Zeros(5);
        break;
    // An unknown type still takes its 20 bytes, so the doodad count sent ahead of the list stays
    // true and the items after it stay aligned.
    default:
        w.Zeros(10);
        // The geometry is walked more than once to size a reply, and this test keeps the message
        // to the pass that really writes.
        if (w.Writing()) {
            ErrorF("Unknown doodad type %d in XkbWriteGeomDoodads\n", d.type);
            ErrorF("Ignored\n");
        }
        break;
    }
}

// The counts go out in the 20-byte head before the lists they describe: rows with their keys, then
// doodads, then overlays. ReadSection relies on that order, since nothing on the wire marks where
// one list ends and the next begins.
void WriteSection(GeomOut& w, const XkbGeomSection& s) {
    w.Put32(s.name);
    w.Put16(static_cast<CARD16>(s.top));
    w.Put16(static_cast<CARD16>(s.left));
    w.Put16(s.width);
    w.Put16(s.height);
    w.Put16(static_cast<CARD16>(s.angle));
    w.Put8(s.priority);
    w.Put8(static_cast<CARD8>(s.numRows));
    w.Put8(static_cast<CARD8>(s.numDoodads));
    w.Put8(static_cast<CARD8>(s.numOverlays));
    w.Zeros(2);
    for (int r = 0; r < s.numRows; r++) {
        const XkbGeomRow& row = s.rows[r];
        w.Put16(static_cast<CARD16>(row.top));
        w.Put16(static_cast<CARD16>(row.left));
        w.Put8(static_cast<CARD8>(row.numKeys));
        w.Put8(row.vertical ? 1 : 0);
        w.Zeros(2);
        for (int k = 0; k < row.numKeys; k++) {
            const XkbGeomKey& key = row.keys[k];
            // Key names are fixed fields copied whole, with no length and no terminator, so a name
            // may use every byte of the field.
            w.Bytes(key.name, XkbKeyNameLength);
            w.Put16(static_cast<CARD16>(key.gap));
            w.Put8(key.shapeIndex);
            w.Put8(key.colorIndex);
        }
    }
    for (int d = 0; d < s.numDoodads; d++)
        WriteDoodad(w, s.doodads[d]);
    for (int o = 0; o < s.numOverlays; o++) {
        const XkbGeomOverlay& ol = s.overlays[o];
        w.Put32(ol.name);
        w.Put8(static_cast<CARD8>(ol.numRows));
        w.Zeros(3);
        for (int r = 0; r < ol.numRows; r++) {
            const XkbGeomOverlayRow& row = ol.rows[r];
            // The overlay row refers to the section row beneath it by index; ReadOverlay checks
            // that index against the rows already read.
            w.Put8(static_cast<CARD8>(row.rowUnder));
            w.Put8(static_cast<CARD8>(row.numKeys));
            w.Zeros(2);
            for (int k = 0; k < row.numKeys; k++) {
                w.Bytes(row.keys[k].over, XkbKeyNameLength);
                w.Bytes(row.keys[k].under, XkbKeyNameLength);
            }
        }
    }
}

// Lists go out in the order ReadGeometry takes them. Each item, padding included, is a multiple of
// four bytes long, which lets the reply length be given in whole units.
void WriteGeometry(GeomOut& w, const XkbGeometry* g) {
    w.String(g->labelFont);
    for (int i = 0; i < g->numProperties; i++) {
        w.String(g->properties[i].name);
        w.String(g->properties[i].value);
    }
    for (int i = 0; i < g->numColors; i++)
        w.String(g->colors[i].spec);
    for (int i = 0; i < g->numShapes; i++) {
        const XkbGeomShape& s = g->shapes[i];
        w.Put32(s.name);
        w.Put8(static_cast<CARD8>(s.numOutlines));
        // The null test comes first because IndexIn would give 0 for a missing outline, and that
        // would name the first one.
        w.Put8(s.primary ? IndexIn<XkbGeomOutline>(s.outlines, s.primary) : NoOutline);
        w.Put8(s.approx ? IndexIn<XkbGeomOutline>(s.outlines, s.approx) : NoOutline);
        w.Zeros(1);
        for (int o = 0; o < s.numOutlines; o++) {
            const XkbGeomOutline& ol = s.outlines[o];
            w.Put8(static_cast<CARD8>(ol.numPoints));
            w.Put8(static_cast<CARD8>(ol.cornerRadius));
            w.Zeros(2);
            for (int p = 0; p < ol.numPoints; p++) {
                w.Put16(static_cast<CARD16>(ol.points[p].x));
                w.Put16(static_cast<CARD16>(ol.points[p].y));
            }
        }
    }
    for (int i = 0; i < g->numSections; i++)
        WriteSection(w, g->sections[i]);
    for (int i = 0; i < g->numDoodads; i++)
        WriteDoodad(w, g->doodads[i]);
    for (int i = 0; i < g->numKeyAliases; i++) {
        w.Bytes(g->keyAliases[i].realName, XkbKeyNameLength);
        w.Bytes(g->keyAliases[i].aliasName, XkbKeyNameLength);
    }
}

// Sizes the reply, fills it and sends it. A null geometry is allowed and gives a reply of the
// 32-byte head alone. The layout passed to Send covers the head, which was written in the server's
// order.
int SendGeometry(Client* client, InputDevice* device, Atom name, const XkbGeometry* g) {
    XkbWireReply reply(client, XkbGeometryReplySize(g));
    if (!reply) return BadAlloc;
    XkbWriteGeometryReply(reply, device->id, static_cast<CARD16>(client->sequence), name, g);
    return reply.Send(client, xkbGeometryLayout);
}

// The request's data, read in order; each item is checked to lie inside
// the request and comes to the server's order in place.
class GeomIn {
  public:
    explicit GeomIn(Client* client)
        : client_(client), buf_(client->requestBuffer),
          size_(static_cast<std::size_t>(client->reqLen) * 4) {}
    // Offset of the next unread item, starting just past the fixed part of the request. Readers
    // call Has for an item, read its fields relative to this offset, then move it on by the item's
    // size.
    std::size_t at = 28;

    // Compares with what is left rather than adding n to the offset, so a large n can't wrap
    // round. This holds only while the offset is no greater than the size, so never advance it by
    // more than Has has granted.
    bool Has(std::size_t n) const { return n <= size_ - at; }
    CARD8 U8(std::size_t off) const { return buf_[at + off]; }
    // For a swapped client the bytes are turned round in the request buffer itself, so each field
    // may be read only once: a second read would swap it back. Keep the value in a local, as the
    // callers do. U32 and I16 follow the same rule.
    CARD16 U16(std::size_t off) {
        if (client_->swapped) SwapFieldAt<CARD16>(buf_, at + off);
        return LoadAt<CARD16>(buf_ + at + off);
    }
    INT16 I16(std::size_t off) { return static_cast<INT16>(U16(off)); }
    CARD32 U32(std::size_t off) {
        if (client_->swapped) SwapFieldAt<CARD32>(buf_, at + off);
        return LoadAt<CARD32>(buf_ + at + off);
    }
    // Raw bytes with no terminator and no check of their own. Callers must have asked Has for the
    // field and must copy a bounded number of bytes.
    const char* Chars(std::size_t off) const {
        return reinterpret_cast<const char*>(buf_ + at + off);
    }
    // A counted string, copied with a terminating NUL; BadLength when it
    // does not end inside the request.
    int String(XPtr<char>* out) {
        if (!Has(2)) return BadLength;
        // The length is checked in two steps: the two bytes that hold it, then text and padding
        // together. For n = 5 the whole is (2 + 5 + 3) & ~3 = 8, the same size GeomOut's String
        // writes.
        const std::size_t n = U16(0);
        const std::size_t whole = (2 + n + 3) & ~std::size_t{3};
        if (!Has(whole)) return BadLength;
        XPtr<char> copy(XallocArray<char>(n + 1));
        if (!copy) return BadAlloc;
        std::memcpy(copy.get(), buf_ + at + 2, n);
        copy.get()[n] = '\0';
        // The offset moves only once the copy has been made, so on failure both it and *out are
        // left as they were.
        at += whole;
        *out = std::move(copy);
        return Success;
    }

  private:
    Client* client_;
    CARD8* buf_;
    std::size_t size_;
};

int Fail(Client* client, int code, CARD32 value) {
    return XkbRequestFailure(client, code, value);
}

// The next of the slots SetGeometry allocated for a list, taken without
// a search for its name: duplicates are merged once the list is read.
template <typename T> T* NextSlot(T* array, CARD16& num, CARD16 size) {
    if (!array || num >= size) return nullptr;
    T* slot = &array[num++];
    *slot = T{};
    return slot;
}

// Items of one name become one, at the place of the first and with what
// the last gave (merge(first, last) moves it over; drop frees an item that
// goes), in time n log n where a search per item would take n squared.
template <typename T, typename Less, typename Merge, typename Drop>
int MergeSameNames(T* items, CARD16& count, Less less, Merge merge, Drop drop) {
    const int n = count;
    if (n < 2) return Success;
    XPtr<CARD16> order(XallocArray<CARD16>(static_cast<unsigned long>(n)));
    XPtr<CARD8> gone(static_cast<CARD8*>(Xcalloc(static_cast<unsigned long>(n))));
    if (!order || !gone) return BadAlloc;
    CARD16* o = order.get();
    for (int i = 0; i < n; i++)
        o[i] = static_cast<CARD16>(i);
    // Equal names fall back to their position, because std::sort does not keep equal elements in
    // order. Each run therefore starts with the earliest item and ends with the latest, which the
    // merge below depends on.
    std::sort(o, o + n, [&](CARD16 a, CARD16 b) {
        if (less(items[a], items[b])) return true;
        if (less(items[b], items[a])) return false;
        return a < b;
    });
    for (int i = 0; i < n;) {
        int j = i + 1;
        // The end of a run is found before any of it is dropped. Dropping may clear the name, and
        // since the scan only moves forward, a cleared item is never compared again.
        while (j < n && !less(items[o[i]], items[o[j]]))
            j++;
        if (j - i > 1) {
            merge(items[o[i]], items[o[j - 1]]);
            // Those between first and last are dropped without being merged, so of three items
            // with one name the second leaves no trace.
            for (int k = i + 1; k < j; k++) {
                drop(items[o[k]]);
                gone.get()[o[k]] = 1;
            }
        }
        i = j;
    }
    // Closes the gaps with plain assignment. Slots past the new count may still hold copies of
    // pointers that moved down, so only the first count items own anything.
    int kept = 0;
    for (int i = 0; i < n; i++)
        if (!gone.get()[i]) items[kept++] = items[i];
    count = static_cast<CARD16>(kept);
    return Success;
}

// A key name up to its first NUL, the rest of the field zeroed.
void CopyName4(char* field, const char* name) {
    std::memset(field, 0, XkbKeyNameLength);
    for (int i = 0; i < XkbKeyNameLength && name[i]; i++)
        field[i] = name[i];
}

// Clearing the doodad after the frees leaves no stale string pointers in its slot.
void DropDoodad(XkbGeomDoodad& d) {
    Xfree(d.text);
    Xfree(d.font);
    Xfree(d.logoName);
    d = {};
}

// Doodads, sections and overlays must have a name, so None is refused here, whereas GeomPrologue
// accepts it for the geometry as a whole.
int CheckedName(Client* client, Atom name) {
    if (name == None || !ValidAtom(name)) return Fail(client, BadAtom, name);
    return Success;
}

// With a section the doodad goes into that section, and with null into the keyboard's own list.
// Colors and shapes must have been read already, as indices are checked against their counts. An
// early return may leave a half-filled doodad behind; ProcXkbSetGeometry then frees the whole
// geometry.
int ReadDoodad(Client* client, GeomIn& in, XkbGeometry* g, XkbGeomSection* section) {
    if (!in.Has(20)) return BadLength;
    const Atom name = in.U32(0);
    if (int rc = CheckedName(client, name); rc != Success) return rc;
    const CARD8 type = in.U8(4), priority = in.U8(5);
    const INT16 top = in.I16(6), left = in.I16(8);
    // Type 9, for example, is refused with the value 0x4f000009. Past this test the switch can
    // only meet the five known types.
    if (type < XkbOutlineDoodad || type > XkbLogoDoodad)
        return Fail(client, BadValue, 0x4f000000u | type);
    // The keyboard's own doodads, up to 65535, are merged by name once read.
    XkbGeomDoodad* d = section ? SrvXkbAddGeomDoodad(g, section, name)
                               : NextSlot(g->doodads, g->numDoodads, g->sizeDoodads);
    if (!d) return BadAlloc;
    d->name = name;
    d->type = type;
    d->priority = priority;
    d->top = top;
    d->left = left;
    // Packs which field was wrong, the count and the index into one error value. Color 5 with 3
    // colors in an outline doodad gives 0x40030005. Only the low byte of the count fits.
    auto check = [client](CARD32 detail, CARD32 index, CARD32 count) {
        return index < count
                   ? Success
                   : Fail(client, BadMatch, (detail << 24) | ((count & 0xff) << 16) | index);
    };
    const CARD32 colors = g->numColors, shapes = g->numShapes;
    int rc = Success;
    switch (type) {
    case XkbOutlineDoodad:
    case XkbSolidDoodad:
    case XkbLogoDoodad: {
        d->angle = in.I16(10);
        const CARD8 color = in.U8(12), shape = in.U8(13);
        const CARD32 base = type == XkbLogoDoodad ? 0x46 : 0x40;
        if ((rc = check(base, color, colors)) != Success ||
            (rc = check(base + 1, shape, shapes)) != Success)
            return rc;
        d->colorIndex = color;
        d->shapeIndex = shape;
        // Steps over the fixed part before the string is read, since String always starts at the
        // current offset.
        in.at += 20;
        if (type == XkbLogoDoodad) {
            XPtr<char> logo;
            if ((rc = in.String(&logo)) != Success) return rc;
            // Any string the doodad already holds is freed before it is replaced; a slot fresh
            // from NextSlot holds none.
            Xfree(d->logoName);
            d->logoName = logo.release();
        }
        return Success;
    }
    case XkbTextDoodad: {
        d->angle = in.I16(10);
        const INT16 width = in.I16(12), height = in.I16(14);
        const CARD8 color = in.U8(16);
        if ((rc = check(0x42, color, colors)) != Success) return rc;
        d->width = width;
        d->height = height;
        d->colorIndex = color;
        in.at += 20;
        // Both strings are read before either is stored. If the font fails, the text is released
        // by its XPtr and the doodad keeps what it had.
        XPtr<char> text, font;
        if ((rc = in.String(&text)) != Success || (rc = in.String(&font)) != Success) return rc;
        Xfree(d->text);
        Xfree(d->font);
        d->text = text.release();
        d->font = font.release();
        return Success;
    }
    // The range test above and the cases before this one leave only the indicator doodad.
    default: {
        const CARD8 shape = in.U8(12), on = in.U8(13), off = in.U8(14);
        if ((rc = check(0x43, on, colors)) != Success ||
            (rc = check(0x44, off, colors)) != Success ||
            (rc = check(0x45, shape, shapes)) != Success)
            return rc;
        d->shapeIndex = shape;
        d->onColorIndex = on;
        d->offColorIndex = off;
        in.at += 20;
        return Success;
    }
    }
}

// Runs after the section's rows are in place, because each overlay row must lie over one of them.
int ReadOverlay(Client* client, GeomIn& in, XkbGeomSection* section) {
    if (!in.Has(8)) return BadLength;
    const Atom name = in.U32(0);
    if (int rc = CheckedName(client, name); rc != Success) return rc;
    const CARD8 rows = in.U8(4);
    in.at += 8;
    XkbGeomOverlay* ol = SrvXkbAddGeomOverlay(section, name, rows);
    if (!ol) return BadAlloc;
    for (int r = 0; r < rows; r++) {
        if (!in.Has(4)) return BadLength;
        const CARD8 under = in.U8(0), keys = in.U8(1);
        in.at += 4;
        // Under-row 6 in overlay row 1 of a section with 4 rows gives 0x20010406: the overlay row,
        // the row count, then the bad index.
        if (under >= section->numRows)
            return Fail(client, BadMatch,
                        0x20000000u | (r << 16) | ((section->numRows & 0xff) << 8) | under);
        XkbGeomOverlayRow* row = SrvXkbAddGeomOverlayRow(ol, under, keys);
        if (!row) return BadAlloc;
        for (int k = 0; k < keys; k++) {
            if (!in.Has(8)) return BadLength;
            // One byte longer than the field and zeroed first, so the copies are terminated even
            // when a name uses the full length.
            char over[XkbKeyNameLength + 1] = {}, below[XkbKeyNameLength + 1] = {};
            std::memcpy(over, in.Chars(0), XkbKeyNameLength);
            std::memcpy(below, in.Chars(4), XkbKeyNameLength);
            in.at += 8;
            if (!SrvXkbAddGeomOverlayKey(ol, row, over, below))
                return Fail(client, BadMatch, 0x21000000u | (r << 16) | k);
        }
    }
    return Success;
}

// Needs the geometry's shapes and colors, which its keys refer to by index. The head's counts are
// single bytes, and each row, key, doodad and overlay is checked against the request again as it
// is reached.
int ReadSection(Client* client, GeomIn& in, XkbGeometry* g) {
    if (!in.Has(20)) return BadLength;
    const Atom name = in.U32(0);
    if (int rc = CheckedName(client, name); rc != Success) return rc;
    const INT16 top = in.I16(4), left = in.I16(6);
    const CARD16 width = in.U16(8), height = in.U16(10);
    const INT16 angle = in.I16(12);
    const CARD8 priority = in.U8(14), rows = in.U8(15), doodads = in.U8(16), overlays = in.U8(17);
    in.at += 20;
    XkbGeomSection* s = SrvXkbAddGeomSection(g, name, rows, doodads, overlays);
    if (!s) return BadAlloc;
    s->priority = priority;
    s->top = top;
    s->left = left;
    s->width = width;
    s->height = height;
    s->angle = angle;
    for (int r = 0; r < rows; r++) {
        if (!in.Has(8)) return BadLength;
        const INT16 rowTop = in.I16(0), rowLeft = in.I16(2);
        const CARD8 keys = in.U8(4), vertical = in.U8(5);
        in.at += 8;
        XkbGeomRow* row = SrvXkbAddGeomRow(s, keys);
        if (!row) return BadAlloc;
        row->top = rowTop;
        row->left = rowLeft;
        row->vertical = vertical ? TRUE : FALSE;
        for (int k = 0; k < keys; k++) {
            if (!in.Has(8)) return BadLength;
            const INT16 gap = in.I16(4);
            const CARD8 shape = in.U8(6), color = in.U8(7);
            // Both indices are checked before the key is added, so no key is stored with a shape
            // or color that doesn't exist. Shape 7 out of 3 gives 0x10070003.
            if (shape >= g->numShapes)
                return Fail(client, BadMatch, 0x10000000u | (shape << 16) | g->numShapes);
            if (color >= g->numColors)
                return Fail(client, BadMatch, 0x11000000u | (color << 16) | g->numColors);
            XkbGeomKey* key = SrvXkbAddGeomKey(row);
            if (!key) return BadAlloc;
            std::memcpy(key->name, in.Chars(0), XkbKeyNameLength);
            key->gap = gap;
            key->shapeIndex = shape;
            key->colorIndex = color;
            in.at += 8;
        }
    }
    for (int d = 0; d < doodads; d++)
        if (int rc = ReadDoodad(client, in, g, s); rc != Success) return rc;
    for (int o = 0; o < overlays; o++)
        if (int rc = ReadOverlay(client, in, s); rc != Success) return rc;
    return Success;
}

int ReadShape(Client* client, GeomIn& in, XkbGeometry* g) {
    if (!in.Has(8)) return BadLength;
    const Atom name = in.U32(0);
    const CARD8 outlines = in.U8(4), primary = in.U8(5), approx = in.U8(6);
    in.at += 8;
    // An outline index must name one of the shape's outlines.
    if (primary != NoOutline && primary >= outlines)
        return Fail(client, BadMatch, 0x08000000u | (primary << 16) | outlines);
    if (approx != NoOutline && approx >= outlines)
        return Fail(client, BadMatch, 0x09000000u | (approx << 16) | outlines);
    XkbGeomShape* shape = SrvXkbAddGeomShape(g, name, outlines);
    if (!shape) return BadAlloc;
    // Indices in the request count from the first outline sent with this shape, so whatever the
    // shape already holds is added as an offset below.
    const int first = shape->numOutlines;
    for (int o = 0; o < outlines; o++) {
        if (!in.Has(4)) return BadLength;
        const CARD8 points = in.U8(0), radius = in.U8(1);
        in.at += 4;
        // All the points are checked at once, before memory is taken for them; the loop below can
        // then read without asking again.
        if (!in.Has(std::size_t{4} * points)) return BadLength;
        XkbGeomOutline* ol = SrvXkbAddGeomOutline(shape, points);
        if (!ol) return BadAlloc;
        ol->cornerRadius = radius;
        for (int p = 0; p < points; p++) {
            ol->points[p].x = in.I16(0);
            ol->points[p].y = in.I16(2);
            in.at += 4;
        }
        ol->numPoints = points;
    }
    // Set after the loop, when all the outlines are in place, so the pointers don't depend on
    // whether adding an outline moves the array.
    if (primary != NoOutline) shape->primary = &shape->outlines[first + primary];
    if (approx != NoOutline) shape->approx = &shape->outlines[first + approx];
    return Success;
}

// The counts and the two color indices from the request's fixed part. ProcXkbSetGeometry fills
// this by position, so the field order must match its initializer.
struct GeomCounts {
    CARD8 shapes, sections;
    CARD16 properties, colors, doodads, aliases;
    CARD8 base, label;
};

// Reads the lists in wire order, which is also the order of dependence: colors, then shapes, then
// the sections and doodads that index both. Strings pass to the geometry as soon as they are read,
// so on any failure the caller has only the geometry to free.
int ReadGeometry(Client* client, GeomIn& in, XkbGeometry* g, const GeomCounts& c) {
    XPtr<char> font;
    if (int rc = in.String(&font); rc != Success) return rc;
    g->labelFont = font.release();
    for (int i = 0; i < c.properties; i++) {
        XPtr<char> name, value;
        if (int rc = in.String(&name); rc != Success) return rc;
        if (int rc = in.String(&value); rc != Success) return rc;
        XkbGeomProperty* p = NextSlot(g->properties, g->numProperties, g->sizeProperties);
        if (!p) return BadAlloc;
        p->name = name.release();
        p->value = value.release();
    }
    if (int rc = MergeSameNames(
            g->properties, g->numProperties,
            [](const XkbGeomProperty& a, const XkbGeomProperty& b) {
                // Safe against null names because a property gets its slot only after both strings
                // have been read.
                return std::strcmp(a.name, b.name) < 0;
            },
            [](XkbGeomProperty& first, XkbGeomProperty& last) {
                // A swap rather than a copy: the first item's old value moves to the last, which
                // is then dropped and frees it, so each string has one owner throughout.
                std::swap(first.value, last.value);
            },
            [](XkbGeomProperty& p) {
                Xfree(p.name);
                Xfree(p.value);
                p = {};
            });
        rc != Success)
        return rc;
    // Two is the least that can work, as the base and label colors must be different entries.
    // These tests come before the color strings are read.
    if (c.colors < 2) return Fail(client, BadValue, 0x01020000u | c.colors);
    if (c.base >= c.colors) return Fail(client, BadMatch, 0x03000000u | (c.colors << 16) | c.base);
    if (c.label >= c.colors)
        return Fail(client, BadMatch, 0x03000000u | (c.colors << 16) | c.label);
    if (c.base == c.label) return Fail(client, BadMatch, 0x04000000u | (c.base << 16) | c.label);
    for (int i = 0; i < c.colors; i++) {
        XPtr<char> spec;
        if (int rc = in.String(&spec); rc != Success) return rc;
        XkbGeomColor* color = NextSlot(g->colors, g->numColors, g->sizeColors);
        if (!color) return BadAlloc;
        color->spec = spec.release();
        color->pixel = static_cast<unsigned>(i);
    }
    if (int rc = MergeSameNames(
            g->colors, g->numColors,
            [](const XkbGeomColor& a, const XkbGeomColor& b) {
                return std::strcmp(a.spec, b.spec) < 0;
            },
            [](XkbGeomColor& first, const XkbGeomColor& last) { first.pixel = last.pixel; },
            [](XkbGeomColor& color) {
                Xfree(color.spec);
                color = {};
            });
        rc != Success)
        return rc;
    // Colors are referred to by position, so a merged duplicate would shift the ones after it.
    // Four colors sent with one repeated leave 3 and fail with 0x05040003.
    if (g->numColors != c.colors)
        return Fail(client, BadMatch, 0x05000000u | (c.colors << 16) | g->numColors);
    // Pointers into the array are taken only after merging, which may move entries.
    g->baseColor = &g->colors[c.base];
    g->labelColor = &g->colors[c.label];
    if (c.shapes == 0) return Fail(client, BadValue, 0x06000000u);
    for (int i = 0; i < c.shapes; i++)
        if (int rc = ReadShape(client, in, g); rc != Success) return rc;
    // Keys and doodads use shape indices as sent, so every shape must have an entry of its own.
    // Three sent but only 2 in the geometry gives 0x07020003.
    if (g->numShapes != c.shapes)
        return Fail(client, BadMatch, 0x07000000u | (g->numShapes << 16) | c.shapes);
    for (int i = 0; i < c.sections; i++)
        if (int rc = ReadSection(client, in, g); rc != Success) return rc;
    for (int i = 0; i < c.doodads; i++)
        if (int rc = ReadDoodad(client, in, g, nullptr); rc != Success) return rc;
    // The later doodad is swapped whole into the earlier one's place, and the drop then frees the
    // strings of the one it replaced.
    if (int rc = MergeSameNames(
            g->doodads, g->numDoodads,
            [](const XkbGeomDoodad& a, const XkbGeomDoodad& b) { return a.name < b.name; },
            [](XkbGeomDoodad& first, XkbGeomDoodad& last) { std::swap(first, last); }, DropDoodad);
        rc != Success)
        return rc;
    for (int i = 0; i < c.aliases; i++) {
        if (!in.Has(8)) return BadLength;
        XkbKeyAlias* a = NextSlot(g->keyAliases, g->numKeyAliases, g->sizeKeyAliases);
        if (!a) return BadAlloc;
        CopyName4(a->realName, in.Chars(0));
        CopyName4(a->aliasName, in.Chars(4));
        in.at += 8;
        if (!a->realName[0] || !a->aliasName[0]) return BadAlloc;
    }
    // An alias is identified by its alias name; when it is repeated, the last real name given for
    // it wins. Both compare and copy are limited to the field's length because a full name has no
    // terminator.
    return MergeSameNames(
        g->keyAliases, g->numKeyAliases,
        [](const XkbKeyAlias& a, const XkbKeyAlias& b) {
            return std::strncmp(a.aliasName, b.aliasName, XkbKeyNameLength) < 0;
        },
        [](XkbKeyAlias& first, const XkbKeyAlias& last) {
            std::memcpy(first.realName, last.realName, XkbKeyNameLength);
        },
        [](XkbKeyAlias&) {});
}

// Shared opening of both requests. The device is set only on success. A name of None is allowed,
// while any other must be a valid atom.
int GeomPrologue(Client* client, InputDevice** device, Atom* name) {
    *device = nullptr;
    if (!XkbUsedExtension(client)) return BadAccess;
    RequestView req(client);
    const CARD16 spec = req.Card16(4);
    int why = 0;
    InputDevice* found = _XkbLookupKeyboard(spec, &why);
    if (!found) return XkbBadKeyboard(client, why, spec);
    *name = req.Card32(8);
    if (*name != None && !ValidAtom(*name)) return Fail(client, BadAtom, *name);
    *device = found;
    return Success;
}

} // namespace

int ProcXkbGetGeometry(Client* client) {
    InputDevice* device = nullptr;
    Atom name = None;
    if (int rc = GeomPrologue(client, &device, &name); rc != Success) return rc;
    // Set by the lookup when the geometry was made for this call and must be freed here; otherwise
    // it belongs to someone else and is left alone after the reply.
    Bool shouldFree = FALSE;
    XkbGeometry* g = XkbLookupNamedGeometry(device, name, &shouldFree);
    const int rc = SendGeometry(client, device, name, g);
    if (g && shouldFree) SrvXkbFreeGeometry(g, XkbGeomAllMask, TRUE);
    return rc;
}

// Builds the new geometry apart from the current one and commits only when the whole request has
// been read. Until then each failure puts the old geometry back, so a refused request changes
// nothing and sends no notify.
int ProcXkbSetGeometry(Client* client) {
    InputDevice* device = nullptr;
    Atom name = None;
    if (int rc = GeomPrologue(client, &device, &name); rc != Success) return rc;
    RequestView req(client);
    const GeomCounts c{req.Card8(6),   req.Card8(7),   req.Card16(16), req.Card16(18),
                       req.Card16(20), req.Card16(22), req.Card8(24),  req.Card8(25)};
    // The counts must fit the request at their smallest before anything is
    // allocated for them.
    const std::size_t least = 4 + 8u * c.properties + 4u * c.colors + 8u * c.shapes +
                              20u * c.sections + 20u * c.doodads + 8u * c.aliases;
    if (least > req.Size() - 28) return BadLength;
    XkbKeyboard* xkb = device->key->xkbInfo->description;
    XkbGeometry* old = xkb->geometry;
    // Detached so that the allocation starts from nothing and the old geometry stays whole in case
    // it has to be restored.
    xkb->geometry = nullptr;
    const XkbGeometrySizes sizes{XkbGeomAllMask, c.properties, c.colors, c.shapes,
                                 c.sections,     c.doodads,    c.aliases};
    if (int rc = SrvXkbAllocGeometry(xkb, &sizes); rc != Success) {
        xkb->geometry = old;
        return rc;
    }
    XkbGeometry* g = xkb->geometry;
    g->name = name;
    g->widthMM = req.Card16(12);
    g->heightMM = req.Card16(14);
    GeomIn in(client);
    if (int rc = ReadGeometry(client, in, g, c); rc != Success) {
        SrvXkbFreeGeometry(g, XkbGeomAllMask, TRUE);
        xkb->geometry = old;
        return rc;
    }
    // The previous name is kept so that the names notify goes out only when the name really
    // changed.
    Atom had = None;
    if (xkb->names) {
        had = xkb->names->geometry;
        xkb->names->geometry = name;
    }
    // Freed only now, when no failure path remains that would need it back.
    SrvXkbFreeGeometry(old, XkbGeomAllMask, TRUE);
    if (xkb->names && had != name) {
        XkbNamesNotify nn{};
        nn.changed = 1u << 1;
        XkbSendNamesNotify(device, &nn);
    }
    XkbNewKeyboardNotify nkn{};
    // Old and new values are the same for the device and its key codes, since the request replaces
    // only the geometry.
    nkn.deviceID = nkn.oldDeviceID = device->id;
    nkn.minKeyCode = nkn.oldMinKeyCode = xkb->minKeyCode;
    nkn.maxKeyCode = nkn.oldMaxKeyCode = xkb->maxKeyCode;
    nkn.requestMajor = static_cast<CARD8>(XkbReqCode);
    nkn.requestMinor = X_kbSetGeometry;
    nkn.changed = 1u << 1;
    XkbSendNewKeyboardNotify(device, &nkn);
    return Success;
}

// Byte order has no effect on the count, so false will do for any client. Without a geometry the
// answer is the 32-byte head alone.
std::size_t XkbGeometryReplySize(const XkbGeometry* g) {
    GeomOut sizing(nullptr, false);
    if (g) WriteGeometry(sizing, g);
    return 32 + sizing.size;
}

// Expects a buffer of XkbGeometryReplySize(g) bytes for this same geometry.
void XkbWriteGeometryReply(XkbWireOut out, CARD8 deviceId, CARD16 sequence, Atom name,
                           const XkbGeometry* g) {
    // The head in the server's order, the geometry in the client's.
    GeomOut head(out.Data(), false);
    head.Put8(X_Reply);
    head.Put8(deviceId);
    head.Put16(sequence);
    // The length leaves out the 32-byte head and counts units of four bytes; the division is exact
    // because every item is padded to whole units.
    head.Put32(static_cast<CARD32>((XkbGeometryReplySize(g) - 32) / 4));
    head.Put32(g ? g->name : name);
    head.Put8(g ? 1 : 0);
    head.Zeros(1);
    if (g) {
        // The order is fixed by the wire. Fourteen bytes are already written, and these eight
        // values and the two color indices bring the head to exactly 32.
        for (CARD16 v : {g->widthMM, g->heightMM, g->numProperties, g->numColors, g->numShapes,
                         g->numSections, g->numDoodads, g->numKeyAliases})
            head.Put16(v);
        head.Put8(IndexIn<XkbGeomColor>(g->colors, g->baseColor));
        head.Put8(IndexIn<XkbGeomColor>(g->colors, g->labelColor));
        // A second writer, since the data after the head must already be in the client's order
        // when the reply is sent.
        GeomOut w(out.Data() + 32, out.Swapped());
        WriteGeometry(w, g);
    }
}
