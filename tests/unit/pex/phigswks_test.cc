// A workstation's life against the pick measures that use it.
#include <gtest/gtest.h>

#include "base/xalloc.h"
#include "pex/device/phigswks.h"
#include "support/test_screen.h"

namespace {

using namespace pexdd;

class PhigsWksTest : public tsupport::TestScreenFixture {
  protected:
    void SetUp() override {
        TestScreenFixture::SetUp();
        pixmap_ = pScreen->CreatePixmap(pScreen, 32, 24, 8);
        ASSERT_NE(pixmap_, nullptr);
    }
    void TearDown() override {
        pScreen->DestroyPixmap(pixmap_);
        TestScreenFixture::TearDown();
    }
    // A workstation on the pixmap without tables or name sets.
    DeviceHandle* NewWks(XID id) {
        auto* h = static_cast<DeviceHandle*>(Xcalloc(sizeof(DeviceHandle)));
        h->id = id;
        ddWksCreation c{};
        c.drawable = &pixmap_->drawable;
        c.drawableId = 99;
        EXPECT_EQ(CreatePhigsWks(c, h), Success);
        return h;
    }
    Pixmap* pixmap_ = nullptr;
};

TEST_F(PhigsWksTest, AFreedWorkstationStaysUntilItsLastPickMeasureGoes) {
    DeviceHandle* h = NewWks(7);
    UpdateWksRefs(h, false);
    UpdateWksRefs(h, false);
    ASSERT_EQ(FreePhigsWks(h, 7), Success);
    ASSERT_NE(WksOf(h), nullptr);
    EXPECT_EQ(h->id, 1u);
    EXPECT_EQ(WksOf(h)->freed, 1);
    UpdateWksRefs(h, true);
    ASSERT_NE(WksOf(h), nullptr);
    EXPECT_EQ(WksOf(h)->refCount, 1u);
    UpdateWksRefs(h, true); // the last: record and handle go (the sanitizer checks)
}

TEST_F(PhigsWksTest, UsesNeverGoBelowNoneAndAnUnusedOneFreesAtOnce) {
    DeviceHandle* h = NewWks(8);
    UpdateWksRefs(h, true);
    EXPECT_EQ(WksOf(h)->refCount, 0u);
    UpdateWksRefs(h, false);
    UpdateWksRefs(h, true);
    ASSERT_NE(WksOf(h), nullptr); // not freed: a use going changes nothing more
    EXPECT_EQ(FreePhigsWks(h, 8), Success);
}

} // namespace
