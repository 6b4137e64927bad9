// The software drawing engine: its primitives, their restriction checks and
// the call log.
#include "unit/hw_kaa/mockaccel.h"

#include <gtest/gtest.h>

#include "core/gc/gc.h"

namespace kaatest {

MockAccel* MockAccel::current_ = nullptr;

namespace {

constexpr unsigned FullMask(int bpp) {
    return bpp >= 32 ? 0xffffffffu : (1u << bpp) - 1;
}

} // namespace

struct MockPrimitives {
    static MockAccel& M() { return *MockAccel::current(); }

    static void SetupForFillRectSolid(int color, int rop, unsigned planemask) {
        MockAccel& m = M();
        m.Log("SetupForFillRectSolid", {color, rop, static_cast<long>(planemask)});
        const unsigned r = m.config_.fillRestrictions;
        m.CheckRop("SetupForFillRectSolid", r, rop, planemask);
        const auto c = static_cast<CARD32>(color);
        if ((r & RESTRICT_EQUAL_RGB_BYTES) &&
            ((c & 0xff) != ((c >> 8) & 0xff) || (c & 0xff) != ((c >> 16) & 0xff)))
            ADD_FAILURE() << "fill colour 0x" << std::hex << c << " has unequal RGB bytes";
        m.fillReady_ = true;
        m.fillColor_ = c;
        m.fillRop_ = rop;
        m.fillMask_ = planemask;
    }

    static void SubsequentFillRectSolid(int x, int y, int w, int h) {
        MockAccel& m = M();
        m.Log("SubsequentFillRectSolid", {x, y, w, h});
        if (!m.fillReady_) ADD_FAILURE() << "fill without its set-up";
        if (!m.InMemory("fill", x, y, w, h)) return;
        refr::Image& fb = m.memory_;
        for (int j = y; j < y + h; j++)
            for (int i = x; i < x + w; i++)
                fb.Put(i, j,
                       refr::Merge(m.fillRop_, m.fillColor_, fb.Get(i, j), m.fillMask_, fb.bpp));
        m.busy_ = (m.config_.accelFlags & ACCEL_SYNC_NEEDED) != 0;
    }

    static void SetupForScreenToScreenCopy(int xdir, int ydir, int rop, unsigned planemask,
                                           int transparency) {
        MockAccel& m = M();
        m.Log("SetupForScreenToScreenCopy",
              {xdir, ydir, rop, static_cast<long>(planemask), transparency});
        const unsigned f = m.config_.accelFlags, r = m.config_.copyRestrictions;
        if ((xdir != 1 && xdir != -1) || (ydir != 1 && ydir != -1))
            ADD_FAILURE() << "copy directions " << xdir << ", " << ydir;
        if ((f & ACCEL_COPY_LEFT_TO_RIGHT) && xdir != 1)
            ADD_FAILURE() << "right-to-left copy on a left-to-right engine";
        if ((f & ACCEL_COPY_SAME_DIRECTIONS) && xdir != ydir)
            ADD_FAILURE() << "copy directions " << xdir << ", " << ydir << " differ";
        if ((r & RESTRICT_OPAQUE_ONLY) && transparency != -1)
            ADD_FAILURE() << "transparent copy on an opaque-only engine";
        m.CheckRop("SetupForScreenToScreenCopy", r, rop, planemask);
        m.copyReady_ = true;
        m.xdir_ = xdir < 0 ? -1 : 1;
        m.ydir_ = ydir < 0 ? -1 : 1;
        m.copyRop_ = rop;
        m.copyMask_ = planemask;
        m.transparency_ = transparency;
    }

    // Pixel by pixel in the declared order, so a copy given the wrong
    // directions for its overlap reads pixels it already wrote.
    static void SubsequentScreenToScreenCopy(int x1, int y1, int x2, int y2, int w, int h) {
        MockAccel& m = M();
        m.Log("SubsequentScreenToScreenCopy", {x1, y1, x2, y2, w, h});
        if (!m.copyReady_) ADD_FAILURE() << "copy without its set-up";
        if (!m.InMemory("copy source", x1, y1, w, h) ||
            !m.InMemory("copy destination", x2, y2, w, h))
            return;
        refr::Image& fb = m.memory_;
        for (int jj = 0; jj < h; jj++) {
            const int j = m.ydir_ > 0 ? jj : h - 1 - jj;
            for (int ii = 0; ii < w; ii++) {
                const int i = m.xdir_ > 0 ? ii : w - 1 - ii;
                const CARD32 s = fb.Get(x1 + i, y1 + j);
                if (m.transparency_ != -1 && s == static_cast<CARD32>(m.transparency_)) continue;
                fb.Put(x2 + i, y2 + j,
                       refr::Merge(m.copyRop_, s, fb.Get(x2 + i, y2 + j), m.copyMask_, fb.bpp));
            }
        }
        m.busy_ = (m.config_.accelFlags & ACCEL_SYNC_NEEDED) != 0;
    }

    // Spans already clipped, under every plane.
    static void FillSpansSolid(int n, Point* ppt, int* pwidth, int, int color, int rop) {
        MockAccel& m = M();
        m.Log("FillSpansSolid", {n, color, rop});
        refr::Image& fb = m.memory_;
        for (int k = 0; k < n; k++) {
            if (pwidth[k] <= 0) continue;
            if (!m.InMemory("span", ppt[k].x, ppt[k].y, pwidth[k], 1)) return;
            for (int i = ppt[k].x; i < ppt[k].x + pwidth[k]; i++)
                fb.Put(
                    i, ppt[k].y,
                    refr::Merge(rop, static_cast<CARD32>(color), fb.Get(i, ppt[k].y), ~0u, fb.bpp));
        }
    }

    static void Sync() {
        MockAccel& m = M();
        m.Log("Sync", {});
        m.busy_ = false;
    }
};

MockAccel::MockAccel(const MockConfig& config)
    : config_(config), memory_(config.width, config.height, config.bitsPerPixel),
      window_(static_cast<size_t>(config.colorExpandWindow)), savedAccel_(cvnAccelInfoRec),
      savedGC_(cvnGCInfoRec) {
    EXPECT_EQ(current_, nullptr) << "one engine at a time";
    current_ = this;
    AccelInfoRec& a = cvnAccelInfoRec;
    a.SetupForFillRectSolid = &MockPrimitives::SetupForFillRectSolid;
    a.SubsequentFillRectSolid = &MockPrimitives::SubsequentFillRectSolid;
    a.SetupForScreenToScreenCopy = &MockPrimitives::SetupForScreenToScreenCopy;
    a.SubsequentScreenToScreenCopy = &MockPrimitives::SubsequentScreenToScreenCopy;
    a.FillSpansSolid = &MockPrimitives::FillSpansSolid;
    a.Sync = &MockPrimitives::Sync;
    a.AccelFlags = config.accelFlags;
    a.ColorExpandFlags = config.colorExpandFlags;
    a.ErrorTermBits = config.errorTermBits;
    a.DashPatternMaxLength = config.dashPatternMaxLength;
    a.FramebufferBase = memory_.bytes.data();
    a.FramebufferWidth = config.width;
    a.FramebufferBitsPerPixel = config.bitsPerPixel;
    a.FullPlanemask = FullMask(config.bitsPerPixel);
    if (config.scratchBufferSize > 0) {
        const long size = static_cast<long>(memory_.bytes.size());
        EXPECT_LE(config.scratchBufferSize, size);
        a.ScratchBufferOffset = static_cast<int>(size - config.scratchBufferSize);
        a.ScratchBufferAddress = a.FramebufferBase + a.ScratchBufferOffset;
        a.ScratchBufferSize = config.scratchBufferSize;
    }
    if (config.colorExpandWindow > 0) {
        a.CPUToScreenColorExpandBase = window_.data();
        a.CPUToScreenColorExpandRange = config.colorExpandWindow;
    }
    cvnGCInfoRec.PolyFillRectSolidFlags = config.fillRestrictions;
    cvnGCInfoRec.CopyAreaFlags = config.copyRestrictions;
}

MockAccel::~MockAccel() {
    cvnAccelInfoRec = savedAccel_;
    cvnGCInfoRec = savedGC_;
    current_ = nullptr;
}

int MockAccel::Count(const std::string& name) const {
    int n = 0;
    for (const MockCall& c : calls_)
        n += c.name == name;
    return n;
}

void MockAccel::Log(const char* name, std::vector<long> args) {
    calls_.push_back(MockCall{name, std::move(args)});
}

void MockAccel::CheckRop(const char* what, unsigned restrictions, int rop, unsigned planemask) {
    if ((restrictions & RESTRICT_COPY_ROP) && rop != GXcopy)
        ADD_FAILURE() << what << ": raster op " << rop << " on a GXcopy-only primitive";
    const unsigned full = FullMask(config_.bitsPerPixel);
    if ((restrictions & RESTRICT_FULL_PLANEMASK) && (planemask & full) != full)
        ADD_FAILURE() << what << ": plane mask 0x" << std::hex << planemask
                      << " on a full-plane-mask primitive";
}

bool MockAccel::InMemory(const char* what, int x, int y, int w, int h) {
    if (w <= 0 || h <= 0 || x < 0 || y < 0 || x > memory_.width - w || y > memory_.height - h) {
        ADD_FAILURE() << what << " (" << x << ", " << y << ") " << w << "x" << h
                      << " outside video memory";
        return false;
    }
    return true;
}

} // namespace kaatest
