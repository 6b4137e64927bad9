// Test helpers: a bitmap model of a patch of the plane, the banding checks
// every region must pass, and random region builders.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "region/regionstr.h"

// Paints regions onto a small grid of pixel counts and checks their box lists, so that tests can
// compare geometry with a simple model. Paint turns a Region into a Plane, PaintRects does the
// same for input rectangles, and the two planes are then compared pixel by pixel. Banded looks at
// the stored boxes instead, because different box lists can cover the same pixels. Comparison and
// printing of Box stand at global scope, outside rtest, so that lookup by argument type finds them
// from gtest and std::vector.
inline bool operator==(const Box& a, const Box& b) {
    return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}
inline void PrintTo(const Box& b, std::ostream* os) {
    *os << "[" << b.x1 << "," << b.y1 << " " << b.x2 << "," << b.y2 << ")";
}

namespace rtest {

// Fails a test whose allocations tripped the allocator's block checks.
class AllocatorChecked : public ::testing::Test {
  protected:
    // Stderr is held from here until TearDown, so a fixture that overrides either method must
    // still call this one.
    void SetUp() override { ::testing::internal::CaptureStderr(); }
    void TearDown() override {
        // Fetching the text also ends the capture. It is shown only when the check fails; other
        // stderr output of a passing test is swallowed.
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("Xalloc"), std::string::npos) << err;
    }
};

// A patch of the plane starting at (ox, oy).
class Plane {
  public:
    Plane(int ox, int oy, int w, int h) : ox_(ox), oy_(oy), w_(w), h_(h), bits_(w * h, 0) {}
    // The default frame covers -4 to 59 on both axes, which leaves a margin around boxes drawn
    // from [0, 48), so a pixel painted just past an edge still shows.
    Plane() : Plane(-4, -4, 64, 64) {}

    bool Inside(long x, long y) const {
        return x >= ox_ && x < ox_ + w_ && y >= oy_ && y < oy_ + h_;
    }
    int Get(long x, long y) const { return Inside(x, y) ? bits_[Index(x, y)] : 0; }
    // Counts instead of setting a flag, so that overlap stays visible to AnyTwice. A pixel beyond
    // the frame is dropped and only remembered in outside_.
    void Add(long x, long y) {
        if (Inside(x, y))
            bits_[Index(x, y)]++;
        else
            outside_ = true;
    }
    void Fill(long x1, long y1, long x2, long y2) {
        for (long y = y1; y < y2; y++)
            for (long x = x1; x < x2; x++)
                Add(x, y);
    }
    // Unlike Add, this replaces the count, and it leaves outside_ alone when the pixel is beyond
    // the frame.
    void Set(long x, long y, int v) {
        if (Inside(x, y)) bits_[Index(x, y)] = v;
    }
    // Normalise counts to 0/1.
    Plane Covered() const {
        Plane p = *this;
        for (auto& b : p.bits_)
            b = b ? 1 : 0;
        return p;
    }
    // Meaningful only on raw counts; after Covered no value exceeds 1.
    bool AnyTwice() const {
        for (int b : bits_)
            if (b > 1) return true;
        return false;
    }
    bool Empty() const {
        for (int b : bits_)
            if (b) return false;
        return true;
    }
    bool Outside() const { return outside_; }
    int ox() const { return ox_; }
    int oy() const { return oy_; }
    int w() const { return w_; }
    int h() const { return h_; }
    // Compares the counts alone, not the frame or outside_, so both planes must have the same
    // origin and size. A count of 2 differs from 1, which is why expected planes go through
    // Covered first.
    bool operator==(const Plane& o) const { return bits_ == o.bits_; }

    // Pixel-wise set operations (on 0/1 planes).
    template <typename F> Plane Combine(const Plane& o, F f) const {
        // Pixels are paired by index, so both planes must have the same size. f receives bools, so
        // a count above 1 acts like 1.
        Plane p = *this;
        for (size_t i = 0; i < bits_.size(); i++)
            p.bits_[i] = f(bits_[i] != 0, o.bits_[i] != 0);
        p.outside_ = outside_ || o.outside_;
        return p;
    }
    std::string Diff(const Plane& o) const {
        std::string s;
        // The length is tested before each addition, so the text ends shortly after 400
        // characters.
        for (int y = 0; y < h_; y++)
            for (int x = 0; x < w_; x++)
                if (bits_[y * w_ + x] != o.bits_[y * w_ + x] && s.size() < 400)
                    s += "(" + std::to_string(x + ox_) + "," + std::to_string(y + oy_) + ") ";
        return s;
    }

  private:
    // Row-major and relative to the origin: in the default frame (0,0) maps to 4 * 64 + 4 = 260.
    // Callers check Inside first.
    size_t Index(long x, long y) const { return static_cast<size_t>((y - oy_) * w_ + (x - ox_)); }
    int ox_, oy_, w_, h_;
    std::vector<int> bits_;
    bool outside_ = false;
};

// Paints every box once; a pixel painted twice means overlapping boxes.
// dx, dy are added to the region's coordinates before painting.
inline Plane Paint(const Region* r, const Plane& frame = Plane(), long dx = 0, long dy = 0) {
    // Only the geometry of frame is used; its pixels are not copied.
    Plane p(frame.ox(), frame.oy(), frame.w(), frame.h());
    if (RegionNil(r)) return p;
    const Box* b = RegionRects(r);
    for (int i = 0; i < RegionNumRects(r); i++)
        p.Fill(b[i].x1 + dx, b[i].y1 + dy, b[i].x2 + dx, b[i].y2 + dy);
    return p;
}

inline std::string Describe(const Region* r) {
    std::string s = "extents " + std::to_string(r->extents.x1) + "," +
                    std::to_string(r->extents.y1) + "-" + std::to_string(r->extents.x2) + "," +
                    std::to_string(r->extents.y2) + " data ";
    // Without a block the single box is the extents, already printed, and there is nothing to
    // dereference below.
    if (!r->data) return s + "null";
    if (r->data == &miEmptyData)
        s += "miEmptyData";
    else
        s += "size " + std::to_string(r->data->size);
    s += " boxes:";
    const Box* b = RegionDataBoxes(r->data);
    for (int i = 0; i < r->data->numRects && i < 64; i++)
        s += " [" + std::to_string(b[i].x1) + "," + std::to_string(b[i].y1) + " " +
             std::to_string(b[i].x2) + "," + std::to_string(b[i].y2) + ")";
    return s;
}

// Every invariant a finished (validated) region keeps.
inline ::testing::AssertionResult Banded(const Region* r) {
    auto fail = [&](const char* why) {
        return ::testing::AssertionFailure() << why << ": " << Describe(r);
    };
    const Box& e = r->extents;
    if (!r->data) {
        if (e.x1 >= e.x2 || e.y1 >= e.y2) return fail("single box region with an empty box");
        return ::testing::AssertionSuccess();
    }
    const RegionData* d = r->data;
    // A block without room is allowed only as the shared miEmptyData, which its address
    // identifies.
    if (d->size == 0 && d != &miEmptyData) return fail("size-0 block that is not miEmptyData");
    // Empty regions share this one object, so a write through any of them would show up in all the
    // others.
    if (miEmptyData.size != 0 || miEmptyData.numRects != 0) return fail("miEmptyData written");
    if (d->numRects < 0 || (d->numRects > d->size && d != &miEmptyData)) return fail("bad counts");
    if (d->numRects == 0) {
        if (e.x2 != e.x1 || e.y2 != e.y1) return fail("empty region with non-degenerate extents");
        return ::testing::AssertionSuccess();
    }
    const Box* b = RegionDataBoxes(d);
    int n = d->numRects;
    Box bb = b[0];
    // Bands are tracked by the index of their first box; -1 means that no earlier band exists yet.
    int bandStart = 0, prevBandStart = -1;
    for (int i = 0; i < n; i++) {
        if (b[i].x1 >= b[i].x2 || b[i].y1 >= b[i].y2) return fail("empty box stored");
        if (b[i].x1 < bb.x1) bb.x1 = b[i].x1;
        if (b[i].y1 < bb.y1) bb.y1 = b[i].y1;
        if (b[i].x2 > bb.x2) bb.x2 = b[i].x2;
        if (b[i].y2 > bb.y2) bb.y2 = b[i].y2;
        if (i == 0) continue;
        if (b[i].y1 == b[i - 1].y1) {
            if (b[i].y2 != b[i - 1].y2) return fail("band with unequal y2");
            // Boxes of one band need a gap between them: [0,10) and [10,20) should have been
            // stored as [0,20).
            if (b[i].x1 <= b[i - 1].x2) return fail("boxes of a band overlap or touch");
            continue;
        }
        if (b[i].y1 < b[i - 1].y2) return fail("bands overlap or are out of order");
        // A new band starts at i; compare the finished band with its predecessor.
        if (prevBandStart >= 0 && b[bandStart].y1 == b[prevBandStart].y2 &&
            bandStart - prevBandStart == i - bandStart) {
            // Both bands have the same number of boxes and share an edge, so only the x ranges can
            // keep them apart. For example, {0,0,10,5} above {0,5,10,10} fails, since {0,0,10,10}
            // says the same.
            bool same = true;
            for (int k = 0; k < i - bandStart; k++)
                same = same && b[prevBandStart + k].x1 == b[bandStart + k].x1 &&
                       b[prevBandStart + k].x2 == b[bandStart + k].x2;
            if (same) return fail("touching bands not coalesced");
        }
        prevBandStart = bandStart;
        bandStart = i;
    }
    // The loop compares a band only when the next one starts, so the last band is compared here.
    if (prevBandStart >= 0 && b[bandStart].y1 == b[prevBandStart].y2 &&
        bandStart - prevBandStart == n - bandStart) {
        bool same = true;
        for (int k = 0; k < n - bandStart; k++)
            same = same && b[prevBandStart + k].x1 == b[bandStart + k].x1 &&
                   b[prevBandStart + k].x2 == b[bandStart + k].x2;
        if (same) return fail("touching bands not coalesced");
    }
    if (bb.x1 != e.x1 || bb.y1 != e.y1 || bb.x2 != e.x2 || bb.y2 != e.y2)
        return fail("extents are not the bounding box");
    return ::testing::AssertionSuccess();
}

inline std::vector<Box> Boxes(const Region* r) {
    std::vector<Box> v;
    if (RegionNil(r)) return v;
    const Box* b = RegionRects(r);
    for (int i = 0; i < RegionNumRects(r); i++)
        v.push_back(b[i]);
    return v;
}

// An embedded region that frees itself.
struct ScopedRegion {
    Region r;
    ScopedRegion() { miRegionInit(&r, nullptr, 0); }
    explicit ScopedRegion(const Box& b) { miRegionInit(&r, &b, 0); }
    ~ScopedRegion() { miRegionUninit(&r); }
    // A copy would hold the same block and free it a second time.
    ScopedRegion(const ScopedRegion&) = delete;
    ScopedRegion& operator=(const ScopedRegion&) = delete;
    Region* get() { return &r; }
};

// Random rectangles inside [0, span) on both axes.
inline std::vector<Rectangle> RandomRects(std::mt19937& rng, int count, int span = 48) {
    std::uniform_int_distribution<int> pos(0, span - 1);
    // Zero is included so that empty rectangles reach the code under test.
    std::uniform_int_distribution<int> len(0, span / 2);
    std::vector<Rectangle> v;
    for (int i = 0; i < count; i++) {
        Rectangle r;
        r.x = static_cast<INT16>(pos(rng));
        r.y = static_cast<INT16>(pos(rng));
        // Cut to the room that is left: at x 40 a length of 20 becomes min(20, 8) = 8, so the
        // right edge stops at 48.
        r.width = static_cast<CARD16>(std::min(len(rng), span - r.x));
        r.height = static_cast<CARD16>(std::min(len(rng), span - r.y));
        v.push_back(r);
    }
    return v;
}

inline Plane PaintRects(const std::vector<Rectangle>& rects, const Plane& frame = Plane()) {
    Plane p(frame.ox(), frame.oy(), frame.w(), frame.h());
    for (const auto& r : rects)
        p.Fill(r.x, r.y, r.x + r.width, r.y + r.height);
    // Input rectangles may overlap while a region holds each pixel once, so the counts are reduced
    // to 0 and 1.
    return p.Covered();
}

} // namespace rtest
