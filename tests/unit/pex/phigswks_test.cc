// A workstation's life against the pick measures that use it, and the back
// buffer of a double-buffered one.
#include <gtest/gtest.h>

#include "base/xalloc.h"
#include "core/screen/pixmap.h"
#include "ocbuild.h"
#include "pex/device/ddpex.h"
#include "pex/device/ddstruct.h"
#include "pex/device/phigswks.h"
#include "pexalloc.h"
#include "support/test_screen.h"

namespace {

using namespace pexdd;

// The memory screen copies nothing: pixmap to pixmap, pixel by pixel.
Region* CopyPixels(Drawable* src, Drawable* dst, GC*, int sx, int sy, int w, int h, int dx,
                   int dy) {
    auto* from = reinterpret_cast<Pixmap*>(src);
    auto* to = reinterpret_cast<Pixmap*>(dst);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (sx + x >= 0 && sy + y >= 0 && sx + x < src->width && sy + y < src->height &&
                dx + x >= 0 && dy + y >= 0 && dx + x < dst->width && dy + y < dst->height)
                tsupport::SetPixel(to, dx + x, dy + y, tsupport::PixelAt(from, sx + x, sy + y));
    return nullptr;
}

class PhigsWksTest : public tsupport::TestScreenFixture {
  protected:
    void SetUp() override {
        TestScreenFixture::SetUp();
        pixmap_ = pScreen->CreatePixmap(pScreen, 32, 24, 8);
        ASSERT_NE(pixmap_, nullptr);
    }
    void TearDown() override {
        tsupport::counters.failCreatePixmap = false;
        for (DeviceHandle* s : structures_)
            DeleteStructure(s, s->id);
        pScreen->DestroyPixmap(pixmap_);
        TestScreenFixture::TearDown();
    }
    // A workstation on the pixmap without tables or name sets.
    DeviceHandle* NewWks(XID id, CARD16 bufferMode = PEXSingleBuffered) {
        auto* h = static_cast<DeviceHandle*>(Xcalloc(sizeof(DeviceHandle)));
        h->id = id;
        ddWksCreation c{};
        c.drawable = &pixmap_->drawable;
        c.drawableId = 99;
        c.bufferMode = bufferMode;
        EXPECT_EQ(CreatePhigsWks(c, h), Success);
        return h;
    }
    // A structure of one marker at the middle of NPC.
    DeviceHandle* Marker() {
        auto* h = static_cast<DeviceHandle*>(Xcalloc(sizeof(DeviceHandle)));
        h->id = 0x700001 + static_cast<XID>(structures_.size());
        EXPECT_EQ(CreateStructure(h), Success);
        structures_.push_back(h);
        const std::vector<std::uint8_t> oc = ocbuild::Oc(79).F(0.5f).F(0.5f).F(0).Done();
        CARD8* record = nullptr;
        EXPECT_EQ(
            StoreElements(
                h, 1, oc.data(), oc.size(), [](XID) -> DeviceHandle* { return nullptr; }, &record),
            Success);
        Xfree(record);
        return h;
    }
    // What a frame left on the drawable.
    void Scribble() const {
        for (int y = 0; y < pixmap_->drawable.height; y++)
            for (int x = 0; x < pixmap_->drawable.width; x++)
                tsupport::SetPixel(pixmap_, x, y, 0xab);
    }
    // Every pixel the one given (the corner's when none is).
    bool All(CARD32 pixel) const {
        for (int y = 0; y < pixmap_->drawable.height; y++)
            for (int x = 0; x < pixmap_->drawable.width; x++)
                if (tsupport::PixelAt(pixmap_, x, y) != pixel) return false;
        return true;
    }
    bool Scribbled() const { return All(0xab); }
    // A frame of the memory screen, which draws no markers: all cleared.
    bool Framed() const {
        const CARD32 clear = tsupport::PixelAt(pixmap_, 0, 0);
        return clear != 0xab && All(clear);
    }
    Pixmap* pixmap_ = nullptr;
    std::vector<DeviceHandle*> structures_;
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

TEST_F(PhigsWksTest, ABackBufferLivesWithItsWorkstationAndItsDrawable) {
    const int before = tsupport::counters.livePixmaps;
    DeviceHandle* h = NewWks(9, PEXDoubleBuffered);
    EXPECT_EQ(tsupport::counters.livePixmaps, before + 1);
    EXPECT_EQ(FreePhigsWks(h, 9), Success);
    EXPECT_EQ(tsupport::counters.livePixmaps, before);

    // None to be had: the workstation is refused whole.
    tsupport::counters.failCreatePixmap = true;
    auto* refused = static_cast<DeviceHandle*>(Xcalloc(sizeof(DeviceHandle)));
    refused->id = 10;
    ddWksCreation c{};
    c.drawable = &pixmap_->drawable;
    c.drawableId = 99;
    c.bufferMode = PEXDoubleBuffered;
    EXPECT_EQ(CreatePhigsWks(c, refused), BadAlloc);
    EXPECT_EQ(WksOf(refused), nullptr);
    Xfree(refused);
    tsupport::counters.failCreatePixmap = false;

    // It goes with the drawable, before the workstation does.
    h = NewWks(11, PEXDoubleBuffered);
    LostXResource(h);
    EXPECT_EQ(tsupport::counters.livePixmaps, before);
    EXPECT_EQ(FreePhigsWks(h, 11), Success);
}

TEST_F(PhigsWksTest, ADoubleBufferedDrawableShowsWholeFramesOnly) {
    tsupport::testOps.CopyArea = CopyPixels;
    DeviceHandle* h = NewWks(12, PEXDoubleBuffered);
    ASSERT_EQ(PostStructure(h, Marker(), 1.0), Success);
    Scribble();
    ASSERT_EQ(RedrawStructures(h), Success);
    EXPECT_TRUE(Framed());

    // A redraw that fails part-way leaves the last frame shown, and the
    // workstation waiting to be redrawn.
    Scribble();
    {
        pextest::Starved starved({8, 16, 24, 32, 48, 64, 96, 128, 192, 256, 264, 512, 1024});
        // Blocks the core must have are not ours to fail.
        XallocFailureHook = [](unsigned long) { return !Must_have_memory; };
        EXPECT_NE(RedrawStructures(h), Success);
    }
    EXPECT_TRUE(Scribbled());
    EXPECT_EQ(WksOf(h)->visualState, PEXDeferred);
    ASSERT_EQ(UpdateWks(h), Success);
    EXPECT_TRUE(Framed());
    EXPECT_EQ(WksOf(h)->visualState, PEXCorrect);

    // Without a back buffer to be had the frame is drawn on the drawable.
    ASSERT_EQ(SetBufferMode(h, PEXSingleBuffered), Success); // waits: something is drawn
    const int buffered = tsupport::counters.livePixmaps;
    ASSERT_EQ(RedrawStructures(h), Success);
    EXPECT_EQ(tsupport::counters.livePixmaps, buffered - 1);
    ASSERT_EQ(SetBufferMode(h, PEXDoubleBuffered), Success);
    tsupport::counters.failCreatePixmap = true;
    Scribble();
    EXPECT_EQ(RedrawStructures(h), Success);
    EXPECT_TRUE(Framed());
    EXPECT_EQ(WksOf(h)->currentBufferMode, PEXDoubleBuffered);
    tsupport::counters.failCreatePixmap = false;
    ASSERT_EQ(RedrawStructures(h), Success);
    EXPECT_EQ(tsupport::counters.livePixmaps, buffered);
    EXPECT_EQ(FreePhigsWks(h, 12), Success);
}

} // namespace
