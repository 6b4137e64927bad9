// Keyboard geometry: one growth rule, adding under an existing name,
// overlays tied to the rows beneath, freeing ranges, and a failed
// allocation leaving no geometry.
#include <gtest/gtest.h>

#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "xkb/xkballoc.h"
#include "xkb/xkbgeom.h"

namespace {

struct Geometry {
    XkbKeyboard* xkb = SrvXkbAllocKeyboard();
    XkbGeometry* geom = nullptr;
    Geometry() {
        XkbGeometrySizes sizes{XkbGeomAllMask, 2, 2, 2, 2, 2, 2};
        EXPECT_EQ(SrvXkbAllocGeometry(xkb, &sizes), Success);
        geom = xkb->geometry;
    }
    ~Geometry() { SrvXkbFreeKeyboard(xkb, 0, TRUE); }
};

TEST(XkbGeometry, GrowthRule) {
    Geometry g;
    EXPECT_EQ(g.geom->sizeProperties, 2);
    EXPECT_EQ(g.geom->numProperties, 0);
    EXPECT_EQ(SrvXkbAllocGeomProps(g.geom, 0), Success);
    EXPECT_EQ(SrvXkbAllocGeomProps(g.geom, 2), Success) << "fits";
    EXPECT_EQ(g.geom->sizeProperties, 2);
    ASSERT_NE(SrvXkbAddGeomProperty(g.geom, "a", "1"), nullptr);
    EXPECT_EQ(SrvXkbAllocGeomProps(g.geom, 5), Success);
    EXPECT_EQ(g.geom->sizeProperties, 6) << "in use + asked";
    EXPECT_STREQ(g.geom->properties[0].value, "1");
    EXPECT_EQ(g.geom->properties[5].name, nullptr);
    EXPECT_EQ(SrvXkbAllocGeomProps(g.geom, 0xffff), BadAlloc) << "past the 16-bit count";
    EXPECT_EQ(g.geom->numProperties, 1) << "a refused growth keeps the array";
}

TEST(XkbGeometry, AddingUnderAnExistingNameReturnsIt) {
    Geometry g;
    XkbGeomProperty* p = SrvXkbAddGeomProperty(g.geom, "color", "red");
    EXPECT_EQ(SrvXkbAddGeomProperty(g.geom, "color", "blue"), p);
    EXPECT_STREQ(p->value, "blue");
    EXPECT_EQ(g.geom->numProperties, 1);

    XkbGeomColor* c = SrvXkbAddGeomColor(g.geom, "white", 1);
    EXPECT_EQ(SrvXkbAddGeomColor(g.geom, "white", 7), c);
    EXPECT_EQ(c->pixel, 7u);

    XkbGeomShape* s = SrvXkbAddGeomShape(g.geom, 10, 2);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->sizeOutlines, 2);
    EXPECT_EQ(SrvXkbAddGeomShape(g.geom, 10, 9), s);

    XkbGeomSection* sec = SrvXkbAddGeomSection(g.geom, 20, 1, 1, 0);
    ASSERT_NE(sec, nullptr);
    EXPECT_EQ(SrvXkbAddGeomSection(g.geom, 20, 3, 0, 2), sec);
    EXPECT_EQ(sec->sizeRows, 3);
    EXPECT_EQ(sec->sizeOverlays, 2);
    EXPECT_EQ(g.geom->numSections, 1);

    XkbGeomOverlay* o = SrvXkbAddGeomOverlay(sec, 30, 1);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->sectionUnder, sec);
    EXPECT_EQ(SrvXkbAddGeomOverlay(sec, 30, 2), o);

    XkbKeyAlias* a = SrvXkbAddGeomKeyAlias(g.geom, "LFSH", "AB01");
    EXPECT_EQ(SrvXkbAddGeomKeyAlias(g.geom, "LFSH", "XY"), a);
    EXPECT_EQ(std::memcmp(a->realName, "XY\0\0", 4), 0);
    EXPECT_EQ(SrvXkbAddGeomKeyAlias(g.geom, "", "AB01"), nullptr);

    XkbGeomDoodad* d = SrvXkbAddGeomDoodad(g.geom, sec, 40);
    EXPECT_EQ(SrvXkbAddGeomDoodad(g.geom, sec, 40), d);
    EXPECT_NE(SrvXkbAddGeomDoodad(g.geom, nullptr, 40), d) << "the geometry's own doodads";
}

TEST(XkbGeometry, OverlaysNeedRowsAndKeysBeneath) {
    Geometry g;
    XkbGeomSection* sec = SrvXkbAddGeomSection(g.geom, 1, 1, 0, 1);
    XkbGeomRow* row = SrvXkbAddGeomRow(sec, 2);
    ASSERT_NE(row, nullptr);
    std::memcpy(SrvXkbAddGeomKey(row)->name, "AE01", 4);
    std::memcpy(SrvXkbAddGeomKey(row)->name, "AE02", 4);
    EXPECT_EQ(SrvXkbAddGeomOverlay(sec, 5, 0), nullptr) << "no rows";
    XkbGeomOverlay* o = SrvXkbAddGeomOverlay(sec, 5, 1);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(SrvXkbAddGeomOverlayRow(o, 1, 1), nullptr) << "no such row beneath";
    XkbGeomOverlayRow* orow = SrvXkbAddGeomOverlayRow(o, 0, 1);
    ASSERT_NE(orow, nullptr);
    EXPECT_EQ(SrvXkbAddGeomOverlayRow(o, 0, 2), orow);
    EXPECT_EQ(SrvXkbAddGeomOverlayKey(o, orow, "KP1", "AE09"), nullptr) << "not in the row";
    XkbGeomOverlayKey* key = SrvXkbAddGeomOverlayKey(o, orow, "KP1", "AE02");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(std::memcmp(key->over, "KP1\0", 4), 0);
    EXPECT_EQ(std::memcmp(key->under, "AE02", 4), 0);
}

TEST(XkbGeometry, FreeingARangeKeepsTheRestInOrder) {
    Geometry g;
    const char* names[] = {"p0", "p1", "p2", "p3", "p4"};
    for (const char* n : names)
        ASSERT_NE(SrvXkbAddGeomProperty(g.geom, n, "v"), nullptr);
    SrvXkbFreeGeomProperties(g.geom, 1, 2, FALSE);
    ASSERT_EQ(g.geom->numProperties, 3);
    EXPECT_STREQ(g.geom->properties[0].name, "p0");
    EXPECT_STREQ(g.geom->properties[1].name, "p3");
    EXPECT_STREQ(g.geom->properties[2].name, "p4");
    SrvXkbFreeGeomProperties(g.geom, 3, 1, FALSE);
    SrvXkbFreeGeomProperties(g.geom, -1, 1, FALSE);
    SrvXkbFreeGeomProperties(g.geom, 0, 0, FALSE);
    EXPECT_EQ(g.geom->numProperties, 3) << "out-of-range frees change nothing";
    SrvXkbFreeGeomProperties(g.geom, 2, 0x7fffffff, FALSE);
    EXPECT_EQ(g.geom->numProperties, 2) << "cut to the end without overflow";
    SrvXkbFreeGeomProperties(g.geom, 0, 0, TRUE);
    EXPECT_EQ(g.geom->properties, nullptr);
    EXPECT_EQ(g.geom->sizeProperties, 0);
}

TEST(XkbGeometry, SectionsOwnTheirRowsDoodadsAndOverlays) {
    Geometry g;
    XkbGeomSection* sec = SrvXkbAddGeomSection(g.geom, 1, 2, 2, 1);
    XkbGeomDoodad* text = SrvXkbAddGeomDoodad(g.geom, sec, 9);
    text->type = XkbTextDoodad;
    text->text = static_cast<char*>(Xalloc(8));
    std::strcpy(text->text, "label");
    SrvXkbAddGeomRow(sec, 4);
    XkbGeomOverlay* o = SrvXkbAddGeomOverlay(sec, 2, 1);
    ASSERT_NE(SrvXkbAddGeomOverlayRow(o, 0, 3), nullptr);
    XkbGeomShape* shape = SrvXkbAddGeomShape(g.geom, 3, 1);
    ASSERT_NE(SrvXkbAddGeomOutline(shape, 4), nullptr);
    // Freeing the whole geometry releases every owned part (the leak
    // checker would say otherwise).
    SrvXkbFreeGeometry(g.geom, XkbGeomSectionsMask, FALSE);
    EXPECT_EQ(g.geom->numSections, 0);
    EXPECT_EQ(g.geom->numShapes, 1);
}

TEST(XkbGeometry, FailedAllocationLeavesNoGeometry) {
    XkbKeyboard* xkb = SrvXkbAllocKeyboard();
    XallocFailureHook = [](unsigned long size) { return size > 5000; };
    XkbGeometrySizes sizes{XkbGeomAllMask, 1, 1, 1, 1000, 1, 1};
    EXPECT_EQ(SrvXkbAllocGeometry(xkb, &sizes), BadAlloc);
    XallocFailureHook = nullptr;
    EXPECT_EQ(xkb->geometry, nullptr);
    SrvXkbFreeKeyboard(xkb, 0, TRUE);
}

} // namespace
