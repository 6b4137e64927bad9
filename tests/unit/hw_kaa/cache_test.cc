// The off-screen pixmap cache on the mock engine: slot layout and its
// messages, least-recently-used loading, and tiled and stippled fills from
// the cache as plain copies and 8x8 patterns under every pattern flag,
// against a pixel model of the fill.
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hw/corvane/kaa/cvnAccelOps.h"
#include "hw/corvane/kaa/cvnCache.h"
#include "region/regionstr.h"
#include "unit/fb_color/cfb_fixture.h"
#include "unit/hw_kaa/bitmap_fixture.h"
#include "unit/hw_kaa/kaa_fixture.h"

namespace {

using namespace kaatest;

// The C++ remainder takes the sign of the dividend, so a point left of or above the pattern origin
// needs shifting back into range: Mod(-5, 3) has r = -2 and returns 1. m must be positive.
long Mod(long a, long m) {
    const long r = a % m;
    return r < 0 ? r + m : r;
}

// A pattern pixmap with its own private word; a tile is an image of
// pixels, a stipple one of bits.
struct Pattern {
    // pix is laid over this image's own pixels, so writing to image changes what the layer reads.
    // Such a change must come with a new serial number, or a loaded slot still passes for current.
    refr::Image image;
    Bitmap* bits = nullptr;
    Pixmap pix{};
    DevUnion word[1]{};
    // One counter serves tiles and stipples, so two patterns don't share a serial number within a
    // run. The cache tells its contents apart by that number, and an empty slot holds -1.
    static inline CARD32 serial = 1000;
    // devPrivates points into this same object, so a Pattern must stay where it is after this
    // call. That is why Tile hands it out in a unique_ptr.
    void Attach() {
        pix.devPrivates = word;
        pix.drawable.serialNumber = ++serial;
    }
};

// Which pattern the model and the software fills draw.
struct Model {
    // Plain pointers, set by UseTile and UseStipple together with the GC. The pattern has to
    // outlive each fill that draws it.
    const Pattern* tile = nullptr;
    const Bitmap* stipple = nullptr;
    int fallBacks = 0;
};
Model model;

// Draws straight into the engine's memory, pixel by pixel. It serves both as the expected result
// in Compare and, through CountedFallBack, as the software fill. Boxes exclude x2 and y2.
void ModelBoxes(Drawable* pDraw, GC* pGC, int n, Box* pBox) {
    refr::Image& fb = MockAccel::current()->memory();
    // The pattern is anchored at the drawable's origin plus patOrg. With ox = 5 and a tile 3 wide,
    // x = 5 reads column 0 and x = 4 reads column 2.
    const long ox = pDraw->x + pGC->patOrg.x, oy = pDraw->y + pGC->patOrg.y;
    for (int i = 0; i < n; i++)
        for (int y = pBox[i].y1; y < pBox[i].y2; y++)
            for (int x = pBox[i].x1; x < pBox[i].x2; x++) {
                CARD32 src;
                if (pGC->fillStyle == FillTiled) {
                    const refr::Image& t = model.tile->image;
                    src = t.Get(static_cast<int>(Mod(x - ox, t.width)),
                                static_cast<int>(Mod(y - oy, t.height)));
                } else {
                    const Bitmap& s = *model.stipple;
                    const bool set = s.Bit(static_cast<int>(Mod(x - ox, s.pix.drawable.width)),
                                           static_cast<int>(Mod(y - oy, s.pix.drawable.height)));
                    // A transparent stipple leaves the pixels under its clear bits as they are; an
                    // opaque one paints them with bgPixel.
                    if (!set && pGC->fillStyle == FillStippled) continue;
                    src = set ? pGC->fgPixel : pGC->bgPixel;
                }
                fb.Put(x, y, refr::Merge(pGC->alu, src, fb.Get(x, y), pGC->planemask, fb.bpp));
            }
}
// Counts calls, not boxes. Since it draws with the model itself, a fill that falls back still
// passes the pixel comparison, so a test that cares about the route has to check fallBacks as
// well.
void CountedFallBack(Drawable* pDraw, GC* pGC, int n, Box* pBox) {
    model.fallBacks++;
    ModelBoxes(pDraw, pGC, n, pBox);
}

int imageWrites = 0;
template <class P>
void CountedImageWrite(int x, int y, int w, int h, unsigned char* src, int srcwidth, int rop,
                       unsigned planemask) {
    // Counts uploads of pattern pixels, then does the real write. The tests read the counter to
    // tell a fresh load from the reuse of a slot.
    imageWrites++;
    kaa::ImageWriteFallBack<P>(x, y, w, h, src, srcwidth, rop, planemask);
}

// One box, three separate boxes, and a banded region with a hole at x 30 to 60, y 10 to 25. The
// boxes within each list don't overlap, so the model touches a pixel at most once per rectangle.
std::vector<std::vector<Box>> clips = {
    {{0, 0, 96, 40}},
    {{0, 0, 40, 12}, {50, 4, 90, 12}, {10, 20, 70, 35}},
    {{0, 0, 96, 10}, {0, 10, 30, 25}, {60, 10, 96, 25}, {0, 25, 96, 40}},
};

template <class P> class Cache : public AccelScreen<P> {
  protected:
    using Base = AccelScreen<P>;
    // The 130 lines below the visible ones are the cache's memory: enough for one row of slots 128
    // high, and at 512 pixels wide that row holds four of them, 0 to 3.
    static constexpr int MemW = 512, MemH = Base::VisibleH + 130;

    void SetUp() override {
        Base::SetUp();
        model = Model{};
        imageWrites = 0;
        Engine(ACCEL_SYNC_NEEDED | ACCEL_PIXMAP_CACHE);
    }
    // The slot table, MaxSlot and the private index are globals that outlive the fixture. They are
    // put back to the state of no cache, so the next test doesn't find slots in memory that is
    // gone.
    void TearDown() override {
        if (this->priv.pCompositeClip) miRegionDestroy(this->priv.pCompositeClip);
        cvnCacheInfo.clear();
        MaxSlot = -1;
        cvnPixmapIndex = -1;
        Base::TearDown();
    }
    // A fresh engine over random memory, its cache laid out; returns what
    // the layout printed.
    std::string Engine(unsigned flags, bool color = false, bool mono = false,
                       unsigned copyRestrictions = 0) {
        // Assigning the new engine directly would build it while the old one still existed,
        // because make_unique runs before the old object is released. Dropping the old one first
        // keeps them from overlapping.
        this->mock.reset();
        MockConfig c;
        c.bitsPerPixel = P::Bits;
        c.width = MemW;
        c.height = MemH;
        c.accelFlags = flags;
        c.colorPattern = color;
        c.monoPattern = mono;
        c.copyRestrictions = copyRestrictions;
        this->mock = std::make_unique<MockAccel>(c);
        // Random contents make a pixel that was wrongly skipped or wrongly drawn show up as a
        // difference, which a blank frame could hide.
        this->mock->memory().Randomize(this->rng);
        // Each engine has its own memory, so the screen pixmap has to be pointed at the new bytes
        // and stride every time.
        this->screenPixmap.devPrivate.ptr = this->mock->memory().bytes.data();
        this->screenPixmap.devKind = this->mock->memory().stride;
        AccelInfoRec& a = cvnAccelInfoRec;
        a.ImageWrite = &CountedImageWrite<P>;
        if constexpr (P::Bits != 24) a.WriteBitmapFallBack = &kaa::WriteBitmapFallBack<P>;
        a.FillRectTiledFallBack = CountedFallBack;
        a.FillRectStippledFallBack = CountedFallBack;
        a.FillRectOpaqueStippledFallBack = CountedFallBack;
        // The spans fallback turns each span into a box one row high, so here fallBacks rises by
        // one per span instead of one per call.
        cvnGCInfoRec.FillSpansFallBack = [](Drawable* d, GC* g, int n, Point* pt, int* w, int) {
            for (int i = 0; i < n; i++) {
                Box b{pt[i].x, pt[i].y, static_cast<INT16>(pt[i].x + w[i]),
                      static_cast<INT16>(pt[i].y + 1)};
                CountedFallBack(d, g, 1, &b);
            }
        };
        this->driver.name = "GLINT";
        this->driver.displayWidth = MemW;
        this->driver.bitsPerPixel = P::Bits;
        // The cache range is given in bytes, from the end of the last visible line to the end of
        // memory, hence the factor of 1 to 4 bytes per pixel.
        cvnInitPixmapCache(&this->driver, MemW * Base::VisibleH * (P::Bits / 8),
                           MemW * MemH * (P::Bits / 8));
        // Index 0 is the single private word that Pattern and stippleWord_ provide. It has to be
        // set before a pixmap is cached.
        cvnPixmapIndex = 0;
        // googletest allows one stderr capture at a time, so a test must not call Engine while a
        // capture of its own is open.
        testing::internal::CaptureStderr();
        cvnInitPixmapCacheSlots();
        return testing::internal::GetCapturedStderr();
    }
    // Replaces the clip with the union of the boxes and frees the previous region. The list must
    // not be empty, since the first box starts the region.
    void SetClip(const std::vector<Box>& boxes) {
        if (this->priv.pCompositeClip) miRegionDestroy(this->priv.pCompositeClip);
        Region* r = miRegionCreate(&boxes[0], 1);
        for (size_t i = 1; i < boxes.size(); i++) {
            Region* o = miRegionCreate(&boxes[i], 1);
            miUnion(r, r, o);
            miRegionDestroy(o);
        }
        this->priv.pCompositeClip = r;
    }
    // With colours = 0 each pixel is random; with 2 each pixel is one of two random values, the
    // kind of tile that can become a mono pattern.
    std::unique_ptr<Pattern> Tile(int w, int h, int colours = 0) {
        auto t = std::make_unique<Pattern>();
        t->image = refr::Image(w, h, P::Bits);
        t->image.Randomize(this->rng);
        const CARD32 a = Random(), b = Random() ^ 1;
        if (colours == 2)
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++)
                    t->image.Put(x, y, this->rng() & 1 ? a : b);
        cfbtest::PixmapOver(&t->pix, t->image, &this->screen, DepthOf<P>());
        t->Attach();
        return t;
    }
    std::unique_ptr<Bitmap> Stipple(int w, int h) {
        auto s = std::make_unique<Bitmap>(w, h, &this->screen, this->rng);
        // Stipples share the fixture's one private word, so making a new one resets the word under
        // the previous one. Finish with one stipple before making the next.
        s->pix.devPrivates = stippleWord_;
        // 0 is a valid slot number, so a new stipple names slot 0 without being in it. The fresh
        // serial number is what keeps that from counting as a hit.
        stippleWord_[0].val = 0;
        s->pix.drawable.serialNumber = ++Pattern::serial;
        return s;
    }
    CARD32 Random() { return static_cast<CARD32>(this->rng()) & refr::PixelMask(P::Bits); }

    // The rectangles filled through the layer and by the model over the
    // same frame; the visible rows must agree.
    void Compare(const std::string& what, std::vector<Rectangle> rects, bool spans = false) {
        refr::Image& fb = this->mock->memory();
        // Taken before the fill, because raster operations such as GXxor depend on what was there;
        // the model must start from the same pixels.
        const refr::Image before = fb;
        // Counts read after Compare therefore cover this one fill and nothing earlier.
        this->mock->ClearCalls();
        // Each rectangle becomes one span per row, so {-5, -3, 40, 30} gives 30 spans starting at
        // y = -3. The final FALSE says they are unsorted, which is true: the rows start over with
        // each rectangle.
        if (spans) {
            std::vector<Point> pts;
            std::vector<int> widths;
            for (const Rectangle& r : rects)
                for (int y = r.y; y < r.y + r.height; y++) {
                    pts.push_back(Point{r.x, static_cast<INT16>(y)});
                    widths.push_back(r.width);
                }
            (this->gc.fillStyle == FillTiled ? cvnFillSpansTiled : cvnFillSpansStippled)(
                &this->root.drawable, &this->gc, static_cast<int>(pts.size()), pts.data(),
                widths.data(), FALSE);
        } else {
            cvnPolyFillRect(&this->root.drawable, &this->gc, static_cast<int>(rects.size()),
                            rects.data());
        }
        refr::Image got = fb;
        fb = before;
        const int nClip = RegionNumRects(this->priv.pCompositeClip);
        const Box* clip = RegionRects(this->priv.pCompositeClip);
        // Rectangles are drawn whole and in order because they overlap, and under GXxor a pixel
        // covered twice has to be changed twice.
        for (const Rectangle& r : rects)
            for (int c = 0; c < nClip; c++) {
                // Intersects the rectangle with the clip box: {-5, -3, 40, 30} against {0, 0, 96,
                // 40} gives 0, 0, 35, 27. Where they don't meet, the result is empty or inverted
                // and the check below drops it.
                Box b{std::max<INT16>(r.x, clip[c].x1), std::max<INT16>(r.y, clip[c].y1),
                      std::min<INT16>(static_cast<INT16>(r.x + r.width), clip[c].x2),
                      std::min<INT16>(static_cast<INT16>(r.y + r.height), clip[c].y2)};
                if (b.x1 < b.x2 && b.y1 < b.y2) ModelBoxes(&this->root.drawable, &this->gc, 1, &b);
            }
        // The rows below the visible ones are left out: the layer loads its slots there and the
        // model doesn't, so they may differ.
        const size_t visible = static_cast<size_t>(fb.stride) * Base::VisibleH;
        EXPECT_EQ(std::memcmp(got.bytes.data(), fb.bytes.data(), visible), 0) << what;
        // The layer has to wait for the engine before it returns, or software could touch the
        // frame while a copy is still pending.
        EXPECT_FALSE(this->mock->busy()) << what << ": no sync";
        // Puts the layer's frame back, off-screen rows included. Keeping the model's frame would
        // wipe slots loaded by this fill while the slot table still listed them as loaded.
        fb = got;
    }
    // Follows the pixmap's private word and returns null if it is out of range. It doesn't check
    // that the slot still holds this pixmap; for that, compare serialNumber.
    const CacheSlotRec* SlotOf(const Pixmap& pix) {
        const long w = cvnPixmapCacheSlot(&pix);
        return w >= 0 && w <= MaxSlot ? &cvnCacheInfo[static_cast<size_t>(w)] : nullptr;
    }
    // Sets the GC and the model together so both draw the same tile. tileIsPixel must be FALSE for
    // the GC's tile union to be read as a pixmap.
    void UseTile(Pattern& t) {
        this->gc.fillStyle = FillTiled;
        this->gc.tileIsPixel = FALSE;
        this->gc.tile.pixmap = &t.pix;
        model.tile = &t;
    }
    void UseStipple(Bitmap& s, int style) {
        this->gc.fillStyle = static_cast<CARD8>(style);
        this->gc.stipple = &s.pix;
        model.stipple = &s;
    }

  private:
    DevUnion stippleWord_[1]{};
};
TYPED_TEST_SUITE(Cache, Sizes, SizeNames);

// Chosen to overlap one another, to start off the top left corner, to run past the right edge of
// the clips (50 + 60 = 110 against 96) and to include a single pixel.
const std::vector<Rectangle> rects = {
    {-5, -3, 40, 30}, {20, 6, 70, 25}, {50, 18, 60, 30}, {3, 33, 1, 1}, {0, 0, 96, 2}};

// ---- Layout ---------------------------------------------------------------------
using Layout = Cache<cfb::Pix8>;

TEST_F(Layout, EightSlotsOfTheFirstFreeLineAndItsMessage) {
    this->driver.displayWidth = 1024;
    cvnInitPixmapCache(&this->driver, 1024 * 480 + 5, 1024 * (481 + 300));
    cvnAccelInfoRec.AccelFlags |= ACCEL_PIXMAP_CACHE;
    testing::internal::CaptureStderr();
    cvnInitPixmapCacheSlots();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "(--) GLINT: KAA: Using 8 128x128 areas for pixmap caching\n");
    ASSERT_EQ(MaxSlot, 7);
    ASSERT_EQ(cvnCacheInfo.size(), 8u);
    for (int i = 0; i < 8; i++) {
        const CacheSlotRec& s = cvnCacheInfo[static_cast<size_t>(i)];
        EXPECT_EQ(s.x, 128 * i);
        EXPECT_EQ(s.y, 481);
        EXPECT_EQ(s.cache_width, 128);
        EXPECT_EQ(s.cache_height, 128);
        EXPECT_EQ(s.serialNumber, -1);
        EXPECT_EQ(s.pattern_type, CACHE_PLAIN);
    }
    EXPECT_EQ(FirstWideSlot, 8);
    EXPECT_EQ(MaxWideSlotHeight, 32);
    EXPECT_TRUE(cvnAccelInfoRec.AccelFlags & ACCEL_PIXMAP_CACHE);
}

TEST_F(Layout, NoMemoryOrTooNarrowTurnsTheCacheOff) {
    // No bytes at all, an end before the start, and a line of 100 pixels that can't hold one slot
    // of 128. The last turns the cache off without a message.
    struct Case {
        int width, start, end;
        const char* log;
    } cases[] = {
        {512, 512 * 100, 512 * 100,
         "(--) GLINT: Pixmap cache disabled - no video memory available\n"},
        {512, 512 * 100, 512 * 50,
         "(--) GLINT: Pixmap cache disabled - no video memory available\n"},
        {100, 100 * 40, 100 * 160, ""},
    };
    for (const Case& c : cases) {
        this->driver.displayWidth = c.width;
        cvnInitPixmapCache(&this->driver, c.start, c.end);
        // Each case ends with the flag cleared, so it has to be set again for the next one to test
        // anything.
        cvnAccelInfoRec.AccelFlags |= ACCEL_PIXMAP_CACHE;
        testing::internal::CaptureStderr();
        cvnInitPixmapCacheSlots();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log) << c.width;
        EXPECT_EQ(MaxSlot, -1) << c.width;
        EXPECT_TRUE(cvnCacheInfo.empty()) << c.width;
        EXPECT_FALSE(cvnAccelInfoRec.AccelFlags & ACCEL_PIXMAP_CACHE) << c.width;
        // With no slots, caching must refuse the tile, and the invalidation below has to cope with
        // an empty table.
        auto t = this->Tile(8, 8);
        EXPECT_FALSE(cvnCacheTile(&t->pix)) << c.width;
        cvnInvalidatePixmapCache();
    }
}

TEST_F(Layout, SlotsTooShortForPatternsLoseThePatternPrimitives) {
    constexpr const char* msg =
        "(--) GLINT: KAA: 8x8 Pattern fill disabled - insufficient video memory available\n"
        "(--) GLINT: KAA: Using 4 128x7 areas for pixmap caching\n";
    // An 8x8 pattern needs 8 lines, so at 7 the colour primitive is dropped, and the mono one as
    // well when ACCEL_MONO_PATTERN_BITS is set. ACCEL_PATTERN_OFFSETS keeps both even at 7, while
    // ACCEL_PATTERN_FROM_CACHED_TILE raises the limit from 8 to 15.
    struct Case {
        unsigned flags;
        int lines;
        bool colorLeft, monoLeft;
        bool message;
    } cases[] = {
        {0, 7, false, true, true},
        {ACCEL_MONO_PATTERN_BITS, 7, false, false, true},
        {ACCEL_PATTERN_OFFSETS, 7, true, true, false},
        {0, 8, true, true, false},
        {ACCEL_PATTERN_FROM_CACHED_TILE, 14, false, true, true},
        {ACCEL_PATTERN_FROM_CACHED_TILE, 15, true, true, false},
    };
    for (const Case& c : cases) {
        // Builds a new engine per case, since the case before may have removed the primitives that
        // this one expects to find.
        this->Engine(ACCEL_PIXMAP_CACHE | c.flags, true, true);
        cvnInitPixmapCache(&this->driver, MemW * 40, MemW * (40 + c.lines));
        testing::internal::CaptureStderr();
        cvnInitPixmapCacheSlots();
        const std::string log = testing::internal::GetCapturedStderr();
        const std::string what = std::to_string(c.flags) + " " + std::to_string(c.lines);
        EXPECT_EQ(cvnAccelInfoRec.Subsequent8x8PatternFill != nullptr, c.colorLeft) << what;
        EXPECT_EQ(cvnAccelInfoRec.Subsequent8x8PatternColorExpand != nullptr, c.monoLeft) << what;
        EXPECT_EQ(log.find("8x8 Pattern fill disabled") != std::string::npos, c.message) << what;
        // The expected text names areas 7 lines high, so it is compared whole just for those
        // cases; the one with 14 lines is checked by the search above.
        if (c.lines == 7 && c.message) {
            EXPECT_EQ(log, msg);
        }
        EXPECT_EQ(MaxSlot, 3) << what;
    }
}

TEST_F(Layout, EveryScreenSetUpLaysTheSlotsOutAgain) {
    auto t = this->Tile(8, 8);
    // Puts the tile's serial number into a slot first, so that the -1 checked at the end shows the
    // new layout forgot it.
    ASSERT_TRUE(cvnCacheTile(&t->pix));
    this->driver.displayWidth = 256;
    cvnInitPixmapCache(&this->driver, 256 * 10, 256 * 50);
    testing::internal::CaptureStderr();
    cvnInitPixmapCacheSlots();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "(--) GLINT: KAA: Using 2 128x40 areas for pixmap caching\n");
    ASSERT_EQ(MaxSlot, 1);
    EXPECT_EQ(cvnCacheInfo[0].y, 10);
    EXPECT_EQ(cvnCacheInfo[0].serialNumber, -1);
}

// ---- Loading --------------------------------------------------------------------
TEST_F(Layout, OnlyPatternsThatFitASlotAreCached) {
    // Two tiles one pixel over the limit, each in one direction, and one that fills a slot
    // exactly.
    auto wide = this->Tile(129, 4), tall = this->Tile(4, 129), full = this->Tile(128, 128);
    EXPECT_FALSE(cvnCacheTile(&wide->pix));
    EXPECT_FALSE(cvnCacheTile(&tall->pix));
    EXPECT_TRUE(cvnCacheTile(&full->pix));
    const CacheSlotRec* s = this->SlotOf(full->pix);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->serialNumber, static_cast<int>(full->pix.drawable.serialNumber));
    EXPECT_EQ(s->w, 128);
    EXPECT_EQ(s->nx, 1);
}

TEST_F(Layout, TheLeastRecentlyUsedSlotIsReplaced) {
    std::vector<std::unique_ptr<Pattern>> tiles;
    for (int i = 0; i < 5; i++)
        tiles.push_back(this->Tile(16, 16));
    for (int i = 0; i < 4; i++) {
        ASSERT_TRUE(cvnCacheTile(&tiles[static_cast<size_t>(i)]->pix));
        EXPECT_EQ(cvnPixmapCacheSlot(&tiles[static_cast<size_t>(i)]->pix), i);
    }
    imageWrites = 0;
    // Touching 0, 2 and 3 leaves slot 1 the oldest, so the fifth tile must land there. Among the
    // rest slot 0 was touched first, which makes it the next to go.
    for (int i : {0, 2, 3})
        ASSERT_TRUE(cvnCacheTile(&tiles[static_cast<size_t>(i)]->pix));
    EXPECT_EQ(imageWrites, 0) << "cached tiles are used again";
    ASSERT_TRUE(cvnCacheTile(&tiles[4]->pix));
    EXPECT_EQ(cvnPixmapCacheSlot(&tiles[4]->pix), 1);
    EXPECT_EQ(imageWrites, 1);
    // The tile that lost its slot is loaded again, into the next oldest.
    ASSERT_TRUE(cvnCacheTile(&tiles[1]->pix));
    EXPECT_EQ(cvnPixmapCacheSlot(&tiles[1]->pix), 0);
}

TEST_F(Layout, AChangedTileIsLoadedAgain) {
    auto t = this->Tile(24, 10);
    this->UseTile(*t);
    this->SetClip(clips[0]);
    this->Compare("first", rects);
    EXPECT_EQ(imageWrites, 1);
    this->Compare("again", rects);
    EXPECT_EQ(imageWrites, 1);
    // The pixels change in place, in the same pixmap. The new serial number is what tells the
    // cache that its copy is out of date, and the third upload-free reuse can't happen.
    t->image.Randomize(this->rng);
    t->pix.drawable.serialNumber = ++Pattern::serial;
    this->Compare("changed", rects);
    EXPECT_EQ(imageWrites, 2);
}

TEST_F(Layout, TheClockWrapRestampsEverySlot) {
    auto a = this->Tile(8, 8), b = this->Tile(8, 8);
    ASSERT_TRUE(cvnCacheTile(&a->pix));
    // Caching b moves the clock to UINT_MAX, which the signed lru field stores as -1. Caching a
    // then wraps the clock to 0, and each slot is stamped with its own index so that no old stamp
    // is left to compare with the restarted clock.
    pixmap_cache_clock = UINT_MAX - 1;
    ASSERT_TRUE(cvnCacheTile(&b->pix));
    EXPECT_EQ(cvnCacheInfo[1].lru, static_cast<int>(UINT_MAX));
    ASSERT_TRUE(cvnCacheTile(&a->pix));
    EXPECT_EQ(pixmap_cache_clock, 0u);
    for (int i = 0; i <= MaxSlot; i++)
        EXPECT_EQ(cvnCacheInfo[static_cast<size_t>(i)].lru, i);
}

TEST_F(Layout, AWordNamingNoSlotIsNotFollowed) {
    auto t = this->Tile(8, 8);
    // A negative number, the first one past the four slots, one further out and the largest long.
    // The tile must be loaded into a real slot each time, without using the word as an index.
    for (long word : {-7L, 4L, 99L, LONG_MAX}) {
        t->word[0].val = word;
        EXPECT_TRUE(cvnCacheTile(&t->pix)) << word;
        const long now = cvnPixmapCacheSlot(&t->pix);
        EXPECT_TRUE(now >= 0 && now <= MaxSlot) << word;
    }
}

TEST_F(Layout, InvalidationEmptiesEverySlotAndFillsLoadAgain) {
    // Invalidation has to work with no slots too. Engine then lays the cache out again for the
    // rest of the test.
    cvnCacheInfo.clear();
    MaxSlot = -1;
    cvnInvalidatePixmapCache();
    this->Engine(ACCEL_SYNC_NEEDED | ACCEL_PIXMAP_CACHE);
    auto t = this->Tile(20, 20);
    this->UseTile(*t);
    this->SetClip(clips[1]);
    this->Compare("loaded", rects);
    imageWrites = 0;
    cvnInvalidatePixmapCache();
    for (const CacheSlotRec& s : cvnCacheInfo)
        EXPECT_EQ(s.serialNumber, -1);
    this->Compare("after invalidation", rects);
    EXPECT_EQ(imageWrites, 1);
}

TEST_F(Layout, ATransparentStippleOnAnOpaqueCopyEngineIsMarked) {
    // This engine's copies can only be opaque, so they can't leave the pixels under clear bits
    // alone, and the transparent stipple has to go to the software fill.
    this->Engine(ACCEL_SYNC_NEEDED | ACCEL_PIXMAP_CACHE, false, false, RESTRICT_OPAQUE_ONLY);
    auto s = this->Stipple(16, 16);
    this->UseStipple(*s, FillStippled);
    this->SetClip(clips[0]);
    this->gc.fgPixel = 0x5a;
    this->Compare("first", rects);
    // MaxSlot + 1 lies just outside the slots. It serves as a mark on the pixmap that it is not to
    // be cached, and SlotOf returns null for it.
    EXPECT_EQ(cvnPixmapCacheSlot(&s->pix), MaxSlot + 1);
    EXPECT_EQ(model.fallBacks, 1);
    // Later fills skip the attempt, also opaque ones.
    EXPECT_FALSE(cvnCacheStipple(&this->root.drawable, &this->gc));
    this->Compare("again", rects);
    // Compare clears the recorded calls first, so this covers the second fill alone: not even a
    // copy was set up.
    EXPECT_EQ(this->mock->Count("SetupForScreenToScreenCopy"), 0);
}

// ---- Plain copies at every depth ----------------------------------------------
TYPED_TEST(Cache, TiledFillsFromTheCacheMatchTheModel) {
    // From a single pixel up to 128x128, which fills a slot. The origins include negative ones, so
    // the phase within the tile has to wrap both ways.
    const std::pair<int, int> sizes[] = {{1, 1}, {3, 5}, {8, 8}, {17, 9}, {64, 33}, {128, 128}};
    const Point origins[] = {{0, 0}, {5, -3}, {-70, 11}};
    for (auto [w, h] : sizes) {
        auto t = this->Tile(w, h);
        this->UseTile(*t);
        for (const Point& o : origins)
            for (size_t c = 0; c < clips.size(); c++)
                for (bool spans : {false, true}) {
                    this->gc.patOrg = o;
                    // Ties GXxor to the third clip and a partial planemask to the second, so both
                    // are covered without two more nested loops.
                    this->gc.alu = c == 2 ? GXxor : GXcopy;
                    this->gc.planemask = c == 1 ? 0x3c3c3c3c : ~0u;
                    this->SetClip(clips[c]);
                    this->Compare(std::to_string(w) + "x" + std::to_string(h) + " origin " +
                                      std::to_string(o.x) + "," + std::to_string(o.y) + " clip " +
                                      std::to_string(c) + (spans ? " spans" : ""),
                                  rects, spans);
                }
        // Without this the comparison would prove little, since a fallback draws with the model.
        // It holds even at 128x128, where each rectangle is smaller than the tile.
        EXPECT_EQ(model.fallBacks, 0);
        const CacheSlotRec* s = this->SlotOf(t->pix);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->pattern_type, CACHE_PLAIN);
    }
}

TYPED_TEST(Cache, StippledFillsFromTheCacheMatchTheModel) {
    if constexpr (TypeParam::Bits == 24) GTEST_SKIP() << "no bitmap writer at 24 bits";
    const std::pair<int, int> sizes[] = {{1, 1}, {5, 3}, {16, 16}, {33, 20}, {128, 128}};
    const Point origins[] = {{0, 0}, {-3, 7}};
    for (auto [w, h] : sizes)
        for (int style : {FillOpaqueStippled, FillStippled}) {
            auto s = this->Stipple(w, h);
            this->UseStipple(*s, style);
            for (const Point& o : origins)
                for (size_t c = 0; c < clips.size(); c++) {
                    this->gc.patOrg = o;
                    // The colours change from fill to fill while the stipple stays the same, so
                    // pixels expanded earlier in other colours must not be reused as they are.
                    this->gc.fgPixel = this->Random();
                    this->gc.bgPixel = this->Random();
                    this->gc.alu = c == 2 ? GXxor : GXcopy;
                    this->SetClip(clips[c]);
                    this->Compare(std::to_string(w) + "x" + std::to_string(h) + " style " +
                                      std::to_string(style) + " clip " + std::to_string(c),
                                  rects, style == FillOpaqueStippled && c == 1);
                }
            EXPECT_EQ(model.fallBacks, 0);
        }
}

TYPED_TEST(Cache, ABoxTheTileCoversIsNotFilledFromTheCache) {
    auto t = this->Tile(20, 10);
    this->UseTile(*t);
    this->SetClip(clips[0]);
    // The box is exactly as large as the tile, so nothing repeats: the fill goes to software once
    // and no slot is loaded.
    this->Compare("exact", {{4, 4, 20, 10}});
    EXPECT_EQ(model.fallBacks, 1);
    // The tile's word is still 0 and names slot 0, so the test looks at the serial number there.
    // Both no slot and an empty one count as not loaded.
    EXPECT_EQ(this->SlotOf(t->pix) ? this->SlotOf(t->pix)->serialNumber : -1, -1);
    // One more column makes the tile repeat, so this fill goes through the cache: the fallback
    // count stays at 1 and copies appear.
    this->Compare("one wider", {{4, 4, 21, 10}});
    EXPECT_EQ(model.fallBacks, 1);
    EXPECT_GT(this->mock->Count("SubsequentScreenToScreenCopy"), 0);
}

TEST_F(Layout, AStippleLoadedOpaqueWithEqualColoursIsNotUsedTransparent) {
    auto s = this->Stipple(16, 16);
    this->SetClip(clips[0]);
    this->UseStipple(*s, FillOpaqueStippled);
    // With both colours 0x33 the opaque load turns the whole slot into 0x33. The transparent fill
    // uses the same foreground, so matching colours alone would reuse that slot and paint under
    // the clear bits too.
    this->gc.fgPixel = this->gc.bgPixel = 0x33;
    this->Compare("opaque", rects);
    this->UseStipple(*s, FillStippled);
    this->Compare("transparent", rects);
}

// ---- 8x8 patterns ---------------------------------------------------------------
struct PatternCase {
    const char* name;
    unsigned flags;
    bool color, mono;
};
const PatternCase patternCases[] = {
    {"colour", 0, true, false},
    {"colour screen origin", ACCEL_PATTERN_SCREEN_ORIGIN, true, false},
    {"colour offsets", ACCEL_PATTERN_OFFSETS, true, false},
    {"colour offsets screen origin", ACCEL_PATTERN_OFFSETS | ACCEL_PATTERN_SCREEN_ORIGIN, true,
     false},
    {"colour offsets align 64", ACCEL_PATTERN_OFFSETS | ACCEL_PATTERN_ALIGN_64, true, false},
    {"colour width 64", ACCEL_PATTERN_WIDTH_64, true, false},
    {"colour from cached tile", ACCEL_PATTERN_FROM_CACHED_TILE, true, false},
    {"colour transparency", ACCEL_PATTERN_TRANSPARENCY, true, false},
    {"mono in memory", 0, false, true},
    {"mono msb first", ACCEL_MONO_PATTERN_MSB_FIRST, false, true},
    {"mono screen origin", ACCEL_PATTERN_SCREEN_ORIGIN | ACCEL_MONO_PATTERN_TRANSPARENT, false,
     true},
    {"mono offsets", ACCEL_PATTERN_OFFSETS, false, true},
    {"mono offsets screen origin", ACCEL_PATTERN_OFFSETS | ACCEL_PATTERN_SCREEN_ORIGIN, false,
     true},
    {"mono bits", ACCEL_MONO_PATTERN_BITS | ACCEL_MONO_PATTERN_TRANSPARENT, false, true},
    {"mono bits msb first", ACCEL_MONO_PATTERN_BITS | ACCEL_MONO_PATTERN_MSB_FIRST, false, true},
    {"mono bits screen origin", ACCEL_MONO_PATTERN_BITS | ACCEL_PATTERN_SCREEN_ORIGIN, false, true},
    {"mono bits offsets", ACCEL_MONO_PATTERN_BITS | ACCEL_PATTERN_OFFSETS, false, true},
    {"mono bits offsets screen origin",
     ACCEL_MONO_PATTERN_BITS | ACCEL_PATTERN_OFFSETS | ACCEL_PATTERN_SCREEN_ORIGIN |
         ACCEL_MONO_PATTERN_TRANSPARENT,
     false, true},
    {"both", ACCEL_MONO_PATTERN_BITS | ACCEL_PATTERN_TRANSPARENCY, true, true},
};

TYPED_TEST(Cache, PatternFillsMatchTheModelUnderEveryFlag) {
    // Sizes that divide 8 can be repeated up to 8x8; 16x16 reduces if its halves are alike, which
    // the loops below arrange.
    const std::pair<int, int> sizes[] = {{8, 8}, {4, 2}, {16, 16}, {1, 8}};
    const Point origins[] = {{0, 0}, {3, -5}, {-9, 14}};
    for (const PatternCase& pc : patternCases) {
        this->Engine(ACCEL_SYNC_NEEDED | ACCEL_PIXMAP_CACHE | pc.flags, pc.color, pc.mono);
        const bool colorTiles = pc.color && TypeParam::Bits != 24;
        for (auto [w, h] : sizes)
            for (int colours : {0, 2}) {
                auto t = this->Tile(w, h, colours);
                if (w == 16) // both halves alike
                    for (int y = 0; y < 16; y++)
                        for (int x = 0; x < 16; x++)
                            t->image.Put(x, y, t->image.Get(x % 8, y % 8));
                this->UseTile(*t);
                for (const Point& o : origins) {
                    this->gc.patOrg = o;
                    this->gc.alu = o.x == 3 ? GXxor : GXcopy;
                    // Gives each origin its own clip: y = 0, -5 and 14 select clips 0, 1 and 2.
                    this->SetClip(clips[static_cast<size_t>(Mod(o.y, 3))]);
                    this->Compare(std::string(pc.name) + " tile " + std::to_string(w) + "x" +
                                      std::to_string(h) + " colours " + std::to_string(colours),
                                  rects);
                }
                const CacheSlotRec* s = this->SlotOf(t->pix);
                ASSERT_NE(s, nullptr) << pc.name;
                const bool two = colours == 2 || (w == 1 && h == 1);
                // At 24 bits tiles do not reduce.
                const int expect = TypeParam::Bits == 24 ? CACHE_PLAIN
                                   : pc.mono && two      ? CACHE_MONO_8x8
                                   : colorTiles          ? CACHE_COLOR_8x8
                                                         : CACHE_PLAIN;
                EXPECT_EQ(s->pattern_type, expect) << pc.name << " " << w << "x" << h;
                if (s->pattern_type == CACHE_MONO_8x8) {
                    const CARD32 first = t->image.Get(0, 0);
                    EXPECT_EQ(static_cast<CARD32>(s->fg), first) << pc.name;
                }
            }
        for (auto [w, h] : sizes)
            for (int style : {FillOpaqueStippled, FillStippled}) {
                // There is no bitmap writer at 24 bits to load a plain stipple, so those need the
                // mono primitive.
                if (TypeParam::Bits == 24 && !pc.mono) continue;
                auto s = this->Stipple(w, h);
                if (w == 16)
                    for (int y = 0; y < 16; y++)
                        for (int x = 0; x < 2; x++)
                            s->bytes[static_cast<size_t>(y) * s->stride + x] =
                                s->bytes[static_cast<size_t>(y % 8) * s->stride];
                this->UseStipple(*s, style);
                for (const Point& o : origins) {
                    this->gc.patOrg = o;
                    this->gc.alu = GXcopy;
                    this->gc.fgPixel = this->Random();
                    this->gc.bgPixel = this->Random();
                    this->SetClip(clips[static_cast<size_t>(Mod(o.x, 3))]);
                    this->Compare(std::string(pc.name) + " stipple " + std::to_string(w) + "x" +
                                      std::to_string(h) + " style " + std::to_string(style),
                                  rects);
                }
            }
    }
}

TEST_F(Layout, StipplesReduceToEightByEightOnlyWhenTheyRepeat) {
    this->Engine(ACCEL_SYNC_NEEDED | ACCEL_PIXMAP_CACHE | ACCEL_MONO_PATTERN_BITS, false, true);
    this->SetClip(clips[0]);
    auto small = this->Stipple(8, 4);
    this->UseStipple(*small, FillOpaqueStippled);
    this->Compare("8x4", rects);
    const CacheSlotRec* s = this->SlotOf(small->pix);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->pattern_type, CACHE_MONO_8x8);
    // Rows 0-3 repeated as rows 4-7.
    const auto lo = static_cast<CARD32>(s->pat0), hi = static_cast<CARD32>(s->pat1);
    EXPECT_EQ(lo, hi);
    for (int r = 0; r < 4; r++)
        EXPECT_EQ((lo >> (8 * r)) & 0xff, small->bytes[static_cast<size_t>(r) * small->stride]);
    auto big = this->Stipple(16, 16);
    // Makes the two bytes of the first row differ in one bit, whatever the random contents. That
    // alone breaks the period of 8, so the stipple must stay a plain one.
    big->bytes[0] = static_cast<unsigned char>(big->bytes[1] ^ 0x10);
    this->UseStipple(*big, FillOpaqueStippled);
    this->Compare("16x16", rects);
    s = this->SlotOf(big->pix);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->pattern_type, CACHE_PLAIN);
}

} // namespace
