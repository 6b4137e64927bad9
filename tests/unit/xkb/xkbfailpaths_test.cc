// Building a keyboard record in parts: when a later part cannot be had,
// the parts already made are given back and the caller gets nothing.
//
// A freed small block is the first one handed out again, so a part that
// was given back shows up as the next allocation of its size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/xalloc.h"
#include "base/xallocpools.h"
#include "xkb/xkballoc.h"
#include "xkb/xkbconfig.h"
#include "xkb/xkbgeom.h"
#include "xkb/xkbrulesfile.h"

namespace {

constexpr unsigned long Large = 6000; // past the recycled sizes: fresh memory

// The block the next allocation of size gets.
void* NextBlock(unsigned long size) {
    void* p = Xalloc(size);
    Xfree(p);
    return p;
}

// True when the next allocation of size gets the block expected.
bool GivenBack(unsigned long size, void* expected) {
    void* p = Xalloc(size);
    Xfree(p);
    return p == expected;
}

// Blocks given back are seen coming back from the pools.
class XkbFailPaths : public testing::Test {
    XallocPoolsOn pools_;
};

struct FailLargeBlocks {
    FailLargeBlocks() {
        XallocFailureHook = [](unsigned long size) { return size >= Large; };
    }
    ~FailLargeBlocks() { XallocFailureHook = nullptr; }
};

TEST_F(XkbFailPaths, RulesRecordWithoutItsExtraListsIsGivenBack) {
    void* record = NextBlock(sizeof(XkbRF_Rules));
    {
        FailLargeBlocks fail;
        const int extra = static_cast<int>(Large / sizeof(XkbRF_DescriptionList)) + 1;
        EXPECT_EQ(XkbRF_Create(1, extra), nullptr);
    }
    EXPECT_TRUE(GivenBack(sizeof(XkbRF_Rules), record));

    XkbRF_Rules* rules = XkbRF_Create(2, 3);
    ASSERT_NE(rules, nullptr);
    EXPECT_EQ(rules->rulesSize, 2);
    EXPECT_EQ(rules->extraSize, 3);
    ASSERT_NE(rules->rules, nullptr);
    ASSERT_NE(rules->extra, nullptr);
    EXPECT_EQ(rules->extraNames[2], nullptr);
    XkbRF_Free(rules, TRUE);
}

TEST_F(XkbFailPaths, DescriptionCopyWithoutItsTextGivesTheNameBack) {
    const std::string text(Large, 'd');
    char name[] = "pc105";
    XkbRF_Description from{name, const_cast<char*>(text.c_str())};
    XkbRF_DescriptionList list{};
    void* nameBlock = NextBlock(sizeof name);
    {
        FailLargeBlocks fail;
        EXPECT_EQ(XkbRF_AddVarDescCopy(&list, &from), nullptr);
    }
    EXPECT_TRUE(GivenBack(sizeof name, nameBlock));
    EXPECT_EQ(list.count, 0);

    XkbRF_Description* entry = XkbRF_AddVarDescCopy(&list, &from);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name, "pc105");
    EXPECT_EQ(entry->description, text);
    EXPECT_EQ(list.count, 1);
    Xfree(entry->name);
    Xfree(entry->description);
    Xfree(list.entries);
}

TEST_F(XkbFailPaths, FieldGroupCopyWithoutItsFieldsIsGivenBack) {
    std::vector<XkbCFField> fields(Large / sizeof(XkbCFField) + 1, XkbCFField{"f", 1});
    XkbCFFieldGroup group{};
    group.id = 7;
    group.numFields = static_cast<CARD16>(fields.size());
    group.fields = fields.data();
    void* record = NextBlock(sizeof(XkbCFFieldGroup));
    {
        FailLargeBlocks fail;
        EXPECT_EQ(XkbCFDup(&group), nullptr);
    }
    EXPECT_TRUE(GivenBack(sizeof(XkbCFFieldGroup), record));

    XkbCFFieldGroup* copy = XkbCFDup(&group);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->id, 7);
    EXPECT_EQ(copy->next, nullptr);
    ASSERT_NE(copy->fields, group.fields);
    EXPECT_EQ(copy->fields[group.numFields - 1].id, 1);
    XkbCFFree(copy, FALSE);
}

TEST_F(XkbFailPaths, GeometryPropertyWithoutItsValueGivesTheNameBack) {
    XkbKeyboard* xkb = SrvXkbAllocKeyboard();
    XkbGeometrySizes sizes{XkbGeomAllMask, 2, 2, 2, 2, 2, 2};
    ASSERT_EQ(SrvXkbAllocGeometry(xkb, &sizes), Success);
    XkbGeometry* geom = xkb->geometry;
    const std::string value(Large, 'v');
    void* nameBlock = NextBlock(sizeof "vendor");
    {
        FailLargeBlocks fail;
        EXPECT_EQ(SrvXkbAddGeomProperty(geom, "vendor", value.c_str()), nullptr);
    }
    EXPECT_TRUE(GivenBack(sizeof "vendor", nameBlock));
    EXPECT_EQ(geom->numProperties, 0);

    XkbGeomProperty* p = SrvXkbAddGeomProperty(geom, "vendor", value.c_str());
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->name, "vendor");
    EXPECT_EQ(geom->numProperties, 1);
    SrvXkbFreeKeyboard(xkb, 0, TRUE);
}

} // namespace
