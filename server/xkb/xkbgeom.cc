// Allocation, adding and freeing of the geometry's parts.  Every array
// grows by one rule and frees by one rule; only what an element owns
// differs.
#include "xkb/xkbgeom.h"

#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "xkb/xkballoc.h"

namespace {

// What each element owns.
void Clear(XkbGeomOutline& o);
// ClearAll's unqualified call finds just the overloads declared before it. The element types live
// in the global namespace, so argument-dependent lookup does not search this unnamed one, and a
// Clear defined further down needs its declaration here.
void Clear(XkbGeomShape& s);
void Clear(XkbGeomOverlayRow& r);
void Clear(XkbGeomOverlay& o);
void Clear(XkbGeomRow& r);
void Clear(XkbGeomSection& s);

void Clear(XkbGeomProperty& p) {
    Xfree(p.name);
    Xfree(p.value);
    p = {};
}
// Aliases own no memory, but the templates below call Clear for them too, so the empty overload
// has to exist.
void Clear(XkbKeyAlias&) {}
void Clear(XkbGeomColor& c) {
    Xfree(c.spec);
    c = {};
}
void Clear(XkbGeomPoint&) {}
void Clear(XkbGeomKey&) {}
void Clear(XkbGeomOverlayKey&) {}
// The three strings are released whatever the doodad's kind, so a field the kind does not use must
// not hold a borrowed pointer.
void Clear(XkbGeomDoodad& d) {
    Xfree(d.text);
    Xfree(d.font);
    Xfree(d.logoName);
    d = {};
}

template <typename T> void ClearAll(T* array, int count) {
    for (int i = 0; array && i < count; i++)
        Clear(array[i]);
}

void Clear(XkbGeomOutline& o) {
    Xfree(o.points);
    o = {};
}
// The outlines are cleared before their array goes, since their points could not be reached
// afterwards. approx and primary are not owned and are just reset.
void Clear(XkbGeomShape& s) {
    ClearAll(s.outlines, s.numOutlines);
    Xfree(s.outlines);
    s = {};
}
void Clear(XkbGeomOverlayRow& r) {
    Xfree(r.keys);
    r = {};
}
// sectionUnder is a back pointer to the section that contains the overlay, so it is dropped and
// not freed.
void Clear(XkbGeomOverlay& o) {
    ClearAll(o.rows, o.numRows);
    Xfree(o.rows);
    o = {};
}
void Clear(XkbGeomRow& r) {
    Xfree(r.keys);
    r = {};
}
void Clear(XkbGeomSection& s) {
    ClearAll(s.rows, s.numRows);
    Xfree(s.rows);
    ClearAll(s.doodads, s.numDoodads);
    Xfree(s.doodads);
    ClearAll(s.overlays, s.numOverlays);
    Xfree(s.overlays);
    s = {};
}

// Clears num elements, not size, so the slots between the two must own nothing. Growth and
// FreeRange zero them, and an add function that backs out has to leave its slot without memory.
template <typename T> void FreeWhole(T*& array, CARD16& num, CARD16& size) {
    ClearAll(array, num);
    Xfree(array);
    array = nullptr;
    num = size = 0;
}

// Room for n more elements.  A total past the 16-bit counts is refused and
// leaves the array as it was; a failed reallocation empties it.
template <typename T> int Grow(T*& array, CARD16& num, CARD16& size, int n) {
    if (n < 1) return Success;
    if (!array) num = size = 0;
    // Counted from num, not size, so spare room is used first. With num 3 and size 5, n = 2 wants
    // 5 and returns at once; n = 4 wants 7, reallocates and zeroes elements 3 to 6.
    long want = static_cast<long>(num) + n;
    if (want <= size) return Success;
    if (want > 0xffff) return BadAlloc;
    T* grown = array ? XreallocArray(array, static_cast<unsigned long>(want))
                     : XcallocArray<T>(static_cast<unsigned long>(want));
    if (!grown) {
        FreeWhole(array, num, size);
        return BadAlloc;
    }
    if (array) std::memset(static_cast<void*>(grown + num), 0, sizeof(T) * (want - num));
    array = grown;
    size = static_cast<CARD16>(want);
    return Success;
}

template <typename T>
void FreeRange(T*& array, CARD16& num, CARD16& size, int first, int count, Bool freeAll) {
    if (freeAll || !array) {
        FreeWhole(array, num, size);
        return;
    }
    // A range that is empty or starts outside the array is ignored and not reported.
    if (first < 0 || first >= num || count < 1) return;
    // For num 6, first 2 and count 3, last is 5: elements 2 to 4 are cleared, element 5 moves to
    // 2, num becomes 3 and slots 3 to 5 are zeroed. size is unchanged, so the room can be used
    // again.
    long last = static_cast<long>(first) + count;
    if (last > num) last = num;
    for (long i = first; i < last; i++)
        Clear(array[i]);
    if (last < num)
        std::memmove(static_cast<void*>(array + first), array + last, sizeof(T) * (num - last));
    num = static_cast<CARD16>(num - (last - first));
    // Vacated slots can still hold the bytes of elements that moved down. Zeroing them without
    // calling Clear leaves one owner for what those elements point to.
    std::memset(static_cast<void*>(array + num), 0, sizeof(T) * (last - first));
}

// The next element of an array, grown by one when full.
template <typename T> T* Append(T*& array, CARD16& num, CARD16& size) {
    // Past the reserved room this reallocates for one element at a time, so a caller that knows
    // the total does better to ask for the room first.
    if ((!array || num >= size) && Grow(array, num, size, 1) != Success) return nullptr;
    T* element = &array[num++];
    *element = T{};
    return element;
}

// The caller owns the copy. s must not be null, and the result is null when the allocation fails.
char* CopyString(const char* s) {
    size_t n = std::strlen(s) + 1;
    auto* copy = XallocArray<char>(n);
    if (copy) std::memcpy(copy, s, n);
    return copy;
}

// A shorter name is padded with zeros, a longer one is cut, and one that fills the field has no
// terminator. With a length of 4, "ESC" is stored as E, S, C, 0 and "AE01" as its four characters.
void SetName4(char* field, const char* name) {
    std::memset(field, 0, XkbKeyNameLength);
    for (int i = 0; i < XkbKeyNameLength && name[i]; i++)
        field[i] = name[i];
}

// The bound is needed because a full field has no terminator. It also makes a longer name match
// its cut form.
bool SameName4(const char* field, const char* name) {
    return std::strncmp(field, name, XkbKeyNameLength) == 0;
}

} // namespace

// The wrappers from here on bind Grow to one array apiece. They reserve room and leave it to the
// add functions to advance the count in use. Growth may move the array, so pointers taken into it
// earlier have to be fetched again.
int SrvXkbAllocGeomProps(XkbGeometry* g, int n) {
    return Grow(g->properties, g->numProperties, g->sizeProperties, n);
}
int SrvXkbAllocGeomColors(XkbGeometry* g, int n) {
    return Grow(g->colors, g->numColors, g->sizeColors, n);
}
int SrvXkbAllocGeomKeyAliases(XkbGeometry* g, int n) {
    return Grow(g->keyAliases, g->numKeyAliases, g->sizeKeyAliases, n);
}
int SrvXkbAllocGeomShapes(XkbGeometry* g, int n) {
    return Grow(g->shapes, g->numShapes, g->sizeShapes, n);
}
int SrvXkbAllocGeomSections(XkbGeometry* g, int n) {
    return Grow(g->sections, g->numSections, g->sizeSections, n);
}
int SrvXkbAllocGeomDoodads(XkbGeometry* g, int n) {
    return Grow(g->doodads, g->numDoodads, g->sizeDoodads, n);
}
int SrvXkbAllocGeomOverlays(XkbGeomSection* s, int n) {
    return Grow(s->overlays, s->numOverlays, s->sizeOverlays, n);
}
int SrvXkbAllocGeomSectionDoodads(XkbGeomSection* s, int n) {
    return Grow(s->doodads, s->numDoodads, s->sizeDoodads, n);
}
int SrvXkbAllocGeomRows(XkbGeomSection* s, int n) {
    return Grow(s->rows, s->numRows, s->sizeRows, n);
}
int SrvXkbAllocGeomOverlayRows(XkbGeomOverlay* o, int n) {
    return Grow(o->rows, o->numRows, o->sizeRows, n);
}
int SrvXkbAllocGeomOverlayKeys(XkbGeomOverlayRow* r, int n) {
    return Grow(r->keys, r->numKeys, r->sizeKeys, n);
}
int SrvXkbAllocGeomOutlines(XkbGeomShape* s, int n) {
    return Grow(s->outlines, s->numOutlines, s->sizeOutlines, n);
}
int SrvXkbAllocGeomPoints(XkbGeomOutline* o, int n) {
    return Grow(o->points, o->numPoints, o->sizePoints, n);
}
int SrvXkbAllocGeomKeys(XkbGeomRow* r, int n) {
    return Grow(r->keys, r->numKeys, r->sizeKeys, n);
}

// The counts ask for extra room, so an existing geometry is enlarged and keeps its contents. A
// part whose bit is clear in which is skipped and its count ignored.
int SrvXkbAllocGeometry(XkbKeyboard* xkb, const XkbGeometrySizes* sizes) {
    if (!xkb->geometry) {
        xkb->geometry = XcallocArray<XkbGeometry>(1);
        if (!xkb->geometry) return BadAlloc;
    }
    XkbGeometry* g = xkb->geometry;
    int rc = Success;
    unsigned which = sizes->which;
    if (rc == Success && (which & XkbGeomPropertiesMask))
        rc = SrvXkbAllocGeomProps(g, sizes->numProperties);
    if (rc == Success && (which & XkbGeomColorsMask))
        rc = SrvXkbAllocGeomColors(g, sizes->numColors);
    if (rc == Success && (which & XkbGeomShapesMask))
        rc = SrvXkbAllocGeomShapes(g, sizes->numShapes);
    if (rc == Success && (which & XkbGeomSectionsMask))
        rc = SrvXkbAllocGeomSections(g, sizes->numSections);
    if (rc == Success && (which & XkbGeomDoodadsMask))
        rc = SrvXkbAllocGeomDoodads(g, sizes->numDoodads);
    if (rc == Success && (which & XkbGeomKeyAliasesMask))
        rc = SrvXkbAllocGeomKeyAliases(g, sizes->numKeyAliases);
    // A failure discards the whole geometry, even one that existed before the call. The structure
    // itself is freed, so the keyboard's pointer must be reset.
    if (rc != Success) {
        SrvXkbFreeGeometry(g, XkbGeomAllMask, TRUE);
        xkb->geometry = nullptr;
    }
    return rc;
}

XkbGeomProperty* SrvXkbAddGeomProperty(XkbGeometry* g, const char* name, const char* value) {
    if (!g || !name || !value) return nullptr;
    for (int i = 0; i < g->numProperties; i++) {
        XkbGeomProperty& p = g->properties[i];
        if (p.name && std::strcmp(p.name, name) == 0) {
            // Copying the new value before freeing the old one leaves the property intact when the
            // copy fails, and lets value be the property's current string.
            char* copy = CopyString(value);
            if (!copy) return nullptr;
            Xfree(p.value);
            p.value = copy;
            return &p;
        }
    }
    // Both copies are made before the array is touched, so a failed copy cannot leave a counted
    // property without its strings.
    XPtr<char> nameCopy(CopyString(name));
    XPtr<char> valueCopy(nameCopy ? CopyString(value) : nullptr);
    if (!valueCopy) return nullptr;
    XkbGeomProperty* p = Append(g->properties, g->numProperties, g->sizeProperties);
    if (!p) return nullptr;
    p->name = nameCopy.release();
    p->value = valueCopy.release();
    return p;
}

// Empty names are refused. An alias already present gets the new real name in place; whether
// realStr names an existing key is not checked.
XkbKeyAlias* SrvXkbAddGeomKeyAlias(XkbGeometry* g, const char* aliasStr, const char* realStr) {
    if (!g || !aliasStr || !realStr || !aliasStr[0] || !realStr[0]) return nullptr;
    for (int i = 0; i < g->numKeyAliases; i++) {
        XkbKeyAlias& a = g->keyAliases[i];
        if (SameName4(a.aliasName, aliasStr)) {
            SetName4(a.realName, realStr);
            return &a;
        }
    }
    XkbKeyAlias* a = Append(g->keyAliases, g->numKeyAliases, g->sizeKeyAliases);
    if (!a) return nullptr;
    SetName4(a->aliasName, aliasStr);
    SetName4(a->realName, realStr);
    return a;
}

// The spec string is the key: adding it again updates the pixel of the same element, so colour
// indexes stay as they were.
XkbGeomColor* SrvXkbAddGeomColor(XkbGeometry* g, const char* spec, unsigned pixel) {
    if (!g || !spec) return nullptr;
    for (int i = 0; i < g->numColors; i++) {
        XkbGeomColor& c = g->colors[i];
        if (c.spec && std::strcmp(c.spec, spec) == 0) {
            c.pixel = pixel;
            return &c;
        }
    }
    XPtr<char> copy(CopyString(spec));
    if (!copy) return nullptr;
    XkbGeomColor* c = Append(g->colors, g->numColors, g->sizeColors);
    if (!c) return nullptr;
    c->pixel = pixel;
    c->spec = copy.release();
    return c;
}

// A shape already present under this name is returned unchanged, and sz_outlines then has no
// effect.
XkbGeomShape* SrvXkbAddGeomShape(XkbGeometry* g, Atom name, int sz_outlines) {
    if (!g || name == None || sz_outlines < 0) return nullptr;
    for (int i = 0; i < g->numShapes; i++)
        if (g->shapes[i].name == name) return &g->shapes[i];
    XkbGeomShape* s = Append(g->shapes, g->numShapes, g->sizeShapes);
    if (!s) return nullptr;
    if (SrvXkbAllocGeomOutlines(s, sz_outlines) != Success) {
        // Takes back the element Append counted. Its outline allocation failed, so the slot owns
        // nothing and needs no Clear.
        g->numShapes--;
        return nullptr;
    }
    s->name = name;
    s->primary = s->approx = nullptr;
    return s;
}

XkbGeomOutline* SrvXkbAddGeomOutline(XkbGeomShape* shape, int sz_points) {
    if (!shape || sz_points < 0) return nullptr;
    XkbGeomOutline* o = Append(shape->outlines, shape->numOutlines, shape->sizeOutlines);
    if (!o) return nullptr;
    if (SrvXkbAllocGeomPoints(o, sz_points) != Success) {
        shape->numOutlines--;
        return nullptr;
    }
    return o;
}

XkbGeomSection* SrvXkbAddGeomSection(XkbGeometry* g, Atom name, int sz_rows, int sz_doodads,
                                     int sz_overlays) {
    if (!g || name == None || sz_rows < 0) return nullptr;
    for (int i = 0; i < g->numSections; i++) {
        XkbGeomSection& s = g->sections[i];
        if (s.name != name) continue;
        // An existing section gets this room on top of what it uses. Room gained before a failing
        // request is not given back.
        if ((sz_rows > 0 && SrvXkbAllocGeomRows(&s, sz_rows) != Success) ||
            (sz_doodads > 0 && SrvXkbAllocGeomSectionDoodads(&s, sz_doodads) != Success) ||
            (sz_overlays > 0 && SrvXkbAllocGeomOverlays(&s, sz_overlays) != Success))
            return nullptr;
        return &s;
    }
    XkbGeomSection* s = Append(g->sections, g->numSections, g->sizeSections);
    if (!s) return nullptr;
    if (SrvXkbAllocGeomRows(s, sz_rows) != Success) {
        g->numSections--;
        return nullptr;
    }
    // Unlike a failed row allocation, this one can leave the new section holding a rows array, so
    // Clear must free it before the count drops.
    if (SrvXkbAllocGeomSectionDoodads(s, sz_doodads) != Success) {
        Clear(*s);
        g->numSections--;
        return nullptr;
    }
    s->name = name;
    return s;
}

XkbGeomRow* SrvXkbAddGeomRow(XkbGeomSection* section, int sz_keys) {
    if (!section || sz_keys < 0) return nullptr;
    XkbGeomRow* r = Append(section->rows, section->numRows, section->sizeRows);
    if (!r) return nullptr;
    if (SrvXkbAllocGeomKeys(r, sz_keys) != Success) {
        section->numRows--;
        return nullptr;
    }
    return r;
}

XkbGeomKey* SrvXkbAddGeomKey(XkbGeomRow* row) {
    if (!row) return nullptr;
    return Append(row->keys, row->numKeys, row->sizeKeys);
}

// A section's doodads and the geometry's own are separate lists, and a name is looked up in one of
// them. Pointers to the array and its two counts let one search and one append serve both. g is
// required even when section is given.
XkbGeomDoodad* SrvXkbAddGeomDoodad(XkbGeometry* g, XkbGeomSection* section, Atom name) {
    if (!g || name == None) return nullptr;
    XkbGeomDoodad** array = section ? &section->doodads : &g->doodads;
    CARD16* num = section ? &section->numDoodads : &g->numDoodads;
    CARD16* size = section ? &section->sizeDoodads : &g->sizeDoodads;
    for (int i = 0; *array && i < *num; i++)
        if ((*array)[i].name == name) return &(*array)[i];
    XkbGeomDoodad* d = Append(*array, *num, *size);
    if (d) d->name = name;
    return d;
}

XkbGeomOverlay* SrvXkbAddGeomOverlay(XkbGeomSection* section, Atom name, int sz_rows) {
    if (!section || name == None || sz_rows < 1) return nullptr;
    for (int i = 0; i < section->numOverlays; i++) {
        XkbGeomOverlay& o = section->overlays[i];
        if (o.name != name) continue;
        if (SrvXkbAllocGeomOverlayRows(&o, sz_rows) != Success) return nullptr;
        return &o;
    }
    XkbGeomOverlay* o = Append(section->overlays, section->numOverlays, section->sizeOverlays);
    if (!o) return nullptr;
    if (SrvXkbAllocGeomOverlayRows(o, sz_rows) != Success) {
        section->numOverlays--;
        return nullptr;
    }
    o->name = name;
    // Overlay rows and keys are checked against this section, and SrvXkbAddGeomOverlayRow refuses
    // an overlay without it.
    o->sectionUnder = section;
    return o;
}

// The section's rows have to exist before its overlay rows: with 5 rows, row_under may be 0 to 4.
// Asking again for the same row_under returns the existing overlay row with room for sz_keys more.
XkbGeomOverlayRow* SrvXkbAddGeomOverlayRow(XkbGeomOverlay* overlay, int row_under, int sz_keys) {
    if (!overlay || sz_keys < 0 || !overlay->sectionUnder || row_under < 0 ||
        row_under >= overlay->sectionUnder->numRows)
        return nullptr;
    for (int i = 0; i < overlay->numRows; i++) {
        XkbGeomOverlayRow& r = overlay->rows[i];
        if (r.rowUnder != row_under) continue;
        if (SrvXkbAllocGeomOverlayKeys(&r, sz_keys) != Success) return nullptr;
        return &r;
    }
    XkbGeomOverlayRow* r = Append(overlay->rows, overlay->numRows, overlay->sizeRows);
    if (!r) return nullptr;
    if (SrvXkbAllocGeomOverlayKeys(r, sz_keys) != Success) {
        overlay->numRows--;
        return nullptr;
    }
    r->rowUnder = static_cast<CARD16>(row_under);
    return r;
}

XkbGeomOverlayKey* SrvXkbAddGeomOverlayKey(XkbGeomOverlay* overlay, XkbGeomOverlayRow* row,
                                           const char* over, const char* under) {
    if (!overlay || !row || !over || !under || !overlay->sectionUnder) return nullptr;
    const XkbGeomSection* section = overlay->sectionUnder;
    // Checked again because rows may have been freed from the section since the overlay row was
    // made.
    if (row->rowUnder >= section->numRows) return nullptr;
    const XkbGeomRow& rowUnder = section->rows[row->rowUnder];
    // The key named by under must already be in that row, so the section's keys go in first. over
    // is not looked up, and a repeated pair is added again.
    bool found = false;
    for (int i = 0; i < rowUnder.numKeys && !found; i++)
        found = SameName4(rowUnder.keys[i].name, under);
    if (!found) return nullptr;
    XkbGeomOverlayKey* key = Append(row->keys, row->numKeys, row->sizeKeys);
    if (!key) return nullptr;
    SetName4(key->over, over);
    SetName4(key->under, under);
    return key;
}

// In this family first and count are ignored when freeAll is set. Otherwise elements after the
// range move down, and their indexes fall by the number removed.
void SrvXkbFreeGeomProperties(XkbGeometry* g, int first, int count, Bool freeAll) {
    FreeRange(g->properties, g->numProperties, g->sizeProperties, first, count, freeAll);
}
void SrvXkbFreeGeomKeyAliases(XkbGeometry* g, int first, int count, Bool freeAll) {
    FreeRange(g->keyAliases, g->numKeyAliases, g->sizeKeyAliases, first, count, freeAll);
}
void SrvXkbFreeGeomColors(XkbGeometry* g, int first, int count, Bool freeAll) {
    FreeRange(g->colors, g->numColors, g->sizeColors, first, count, freeAll);
}
void SrvXkbFreeGeomPoints(XkbGeomOutline* o, int first, int count, Bool freeAll) {
    FreeRange(o->points, o->numPoints, o->sizePoints, first, count, freeAll);
}
void SrvXkbFreeGeomOutlines(XkbGeomShape* s, int first, int count, Bool freeAll) {
    FreeRange(s->outlines, s->numOutlines, s->sizeOutlines, first, count, freeAll);
    // They pointed into the outlines, which may have moved.
    s->approx = s->primary = nullptr;
}
void SrvXkbFreeGeomShapes(XkbGeometry* g, int first, int count, Bool freeAll) {
    FreeRange(g->shapes, g->numShapes, g->sizeShapes, first, count, freeAll);
}
void SrvXkbFreeGeomOverlayKeys(XkbGeomOverlayRow* r, int first, int count, Bool freeAll) {
    FreeRange(r->keys, r->numKeys, r->sizeKeys, first, count, freeAll);
}
void SrvXkbFreeGeomOverlayRows(XkbGeomOverlay* o, int first, int count, Bool freeAll) {
    FreeRange(o->rows, o->numRows, o->sizeRows, first, count, freeAll);
}
void SrvXkbFreeGeomOverlays(XkbGeomSection* s, int first, int count, Bool freeAll) {
    FreeRange(s->overlays, s->numOverlays, s->sizeOverlays, first, count, freeAll);
}
void SrvXKbFreeGeomKeys(XkbGeomRow* r, int first, int count, Bool freeAll) {
    FreeRange(r->keys, r->numKeys, r->sizeKeys, first, count, freeAll);
}
void SrvXKbFreeGeomRows(XkbGeomSection* s, int first, int count, Bool freeAll) {
    FreeRange(s->rows, s->numRows, s->sizeRows, first, count, freeAll);
}
void SrvXkbFreeGeomSections(XkbGeometry* g, int first, int count, Bool freeAll) {
    FreeRange(g->sections, g->numSections, g->sizeSections, first, count, freeAll);
}

// Takes a bare array without its counts, so after freeAll the owner must reset its pointer and
// counts itself. Without freeAll the elements are emptied in place and the array is kept.
void SrvXkbFreeGeomDoodads(XkbGeomDoodad* doodads, int count, Bool freeAll) {
    ClearAll(doodads, count);
    if (freeAll) Xfree(doodads);
}

void SrvXkbFreeGeometry(XkbGeometry* g, unsigned which, Bool freeAll) {
    if (!g) return;
    // freeAll overrides which, because the structure goes at the end and parts left in it could no
    // longer be reached.
    if (freeAll) which = XkbGeomAllMask;
    if (which & XkbGeomPropertiesMask) SrvXkbFreeGeomProperties(g, 0, g->numProperties, TRUE);
    if (which & XkbGeomColorsMask) {
        SrvXkbFreeGeomColors(g, 0, g->numColors, TRUE);
        g->labelColor = g->baseColor = nullptr;
    }
    if (which & XkbGeomShapesMask) SrvXkbFreeGeomShapes(g, 0, g->numShapes, TRUE);
    if (which & XkbGeomSectionsMask) SrvXkbFreeGeomSections(g, 0, g->numSections, TRUE);
    if (which & XkbGeomDoodadsMask) {
        // The pointer is passed by value, so the fields have to be reset here.
        SrvXkbFreeGeomDoodads(g->doodads, g->numDoodads, TRUE);
        g->doodads = nullptr;
        g->numDoodads = g->sizeDoodads = 0;
    }
    if (which & XkbGeomKeyAliasesMask) SrvXkbFreeGeomKeyAliases(g, 0, g->numKeyAliases, TRUE);
    // Without freeAll the structure and its labelFont survive and parts can be added again. With
    // it, the caller's own pointer to g is dead.
    if (freeAll) {
        Xfree(g->labelFont);
        Xfree(g);
    }
}
