// Tiled and stippled fills from the off-screen pixmap cache on the chip's
// drawing engine, at every depth, pixel for pixel against the colour
// framebuffer's own tile and stipple fills.
#include <cstring>
#include <string>
#include <vector>

#include "hw/corvane/kaa/cvnCache.h"
#include "unit/hw_glint/accel_fixture.h"

namespace {

using namespace glinttest;

TYPED_TEST_SUITE(AccelPixels, cfbtest::Sizes, cfbtest::SizeNames);

// The driver's writers as the CPU does them: straight into video memory.
unsigned char* videoMemory = nullptr;
// These globals stand in for a context argument, since the writers are called through plain
// function pointers. They must be set for the current depth before the first fill.
int frameBits = 8;
// Bytes from one scan line to the next: at 24 bits a displayWidth of 1024 gives 3072. The long
// result keeps the row products in the writers out of int arithmetic.
long FrameStride() {
    return static_cast<long>(glintInfoRec.displayWidth) * frameBits / 8;
}
// Here srcwidth is the source stride in bytes, while w counts pixels. The last two arguments are
// ignored, so bytes land unchanged.
void WriteImage(int x, int y, int w, int h, unsigned char* src, int srcwidth, int, unsigned) {
    const int bytes = frameBits / 8;
    for (int j = 0; j < h; j++)
        std::memcpy(videoMemory + (y + j) * FrameStride() + static_cast<long>(x) * bytes,
                    src + static_cast<long>(j) * srcwidth, static_cast<size_t>(w) * bytes);
}
void WriteBits(int x, int y, int w, int h, unsigned char* src, int srcwidth, int srcx, int srcy,
               int bg, int fg, int, unsigned) {
    const int bytes = frameBits / 8;
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++) {
            const unsigned char* row = src + static_cast<long>(srcy + j) * srcwidth;
            // Bits are taken least significant first within each byte. With srcx + i at 10, this
            // reads bit 2 of row[1].
            const bool set = (row[(srcx + i) >> 3] >> ((srcx + i) & 7)) & 1;
            const auto v = static_cast<CARD32>(set ? fg : bg);
            std::memcpy(videoMemory + (y + j) * FrameStride() + static_cast<long>(x + i) * bytes,
                        &v, static_cast<size_t>(bytes));
        }
}
// Counts fills handed back to the fallback hooks. Matching pixels alone would not show whether a
// fallback had drawn them.
int fallBacks = 0;
void CountFallBack(Drawable*, GC*, int, Box*) {
    fallBacks++;
}

// A pattern pixmap over an image, with its slot word.
struct Pattern {
    refr::Image image;
    Pixmap pix{};
    DevUnion word[1]{};
    Pattern(int w, int h, int bpp, int depth, Screen* screen, std::mt19937& rng, CARD32 serial)
        : image(w, h, bpp) {
        image.Randomize(rng);
        cfbtest::PixmapOver(&pix, image, screen, depth);
        pix.devPrivates = word;
        pix.drawable.serialNumber = serial;
    }
};

template <class P> class CachePixels : public AccelPixels<P> {
  protected:
    // Start comes first because the frame address is read after it. The writers, widths and hooks
    // must be in place before the slots are set up, and the count is cleared last so that it
    // covers fills only.
    void StartCache(const Dialect& d) {
        this->Start(d, this->Bits);
        videoMemory = this->frame;
        frameBits = this->Bits;
        AccelInfoRec& a = cvnAccelInfoRec;
        a.FillRectSolid = cvnSimpleFillRectSolid;
        a.ImageWrite = WriteImage;
        a.WriteBitmap = WriteBits;
        a.FramebufferWidth = glintInfoRec.displayWidth;
        a.FramebufferBitsPerPixel = this->Bits;
        // As the per-depth set-up gives it.
        a.FullPlanemask = refr::PixelMask(this->Bits);
        a.FillRectTiledFallBack = CountFallBack;
        a.FillRectStippledFallBack = CountFallBack;
        a.FillRectOpaqueStippledFallBack = CountFallBack;
        // Index 0 picks the single element of the word array that each Pattern hangs on
        // devPrivates.
        cvnPixmapIndex = 0;
        testing::internal::CaptureStderr();
        cvnInitPixmapCacheSlots();
        log = testing::internal::GetCapturedStderr();
        fallBacks = 0;
    }
    // Slots, MaxSlot and the index are globals that outlast a dialect, so they are put back before
    // the next one starts.
    void StopCache() {
        cvnCacheInfo.clear();
        MaxSlot = -1;
        cvnPixmapIndex = -1;
        chipRemove();
    }
    std::string log;
    CARD32 serial = 500;
};
TYPED_TEST_SUITE(CachePixels, cfbtest::Sizes, cfbtest::SizeNames);

TYPED_TEST(CachePixels, FillsFromTheCacheMatchTheColourFramebuffer) {
    using T = TypeParam;
    const std::vector<Rectangle> rects = {
        {-4, -2, 30, 19}, {30, 5, 500, 21}, {600, 40, 90, 20}, {560, 0, 2, 48}};
    // The sizes run from a single pixel to a whole 128x128 area, with 31x17 dividing neither
    // evenly.
    const std::pair<int, int> sizes[] = {{1, 1}, {2, 7}, {8, 8}, {31, 17}, {128, 128}};
    // Origins on both sides of zero test the wrap. For pixel x = 0 and a 31-wide pattern, origin 3
    // needs column 28 (-3 wrapped), and origin -130 needs column 6.
    const Point origins[] = {{0, 0}, {3, -7}, {-130, 45}};
    cvnVTSema = TRUE;
    this->ref.gc.subWindowMode = ClipByChildren;
    for (const Dialect& d : dialects) {
        if (this->Bits == 24 && !d.has24) continue;
        this->StartCache(d);
        ASSERT_NE(this->log.find("KAA: Using 5 128x128 areas for pixmap caching"),
                  std::string::npos)
            << this->log;
        this->Seed();
        for (auto [w, h] : sizes)
            for (int style : {FillTiled, FillOpaqueStippled}) {
                // Tiles take the screen's depth and stipples are one bit deep. The pattern and its
                // serial stay the same through the clip and origin loops while the colours change,
                // so a stipple kept in old colours would show as a mismatch.
                Pattern pat(w, h, style == FillTiled ? this->Bits : 1,
                            style == FillTiled ? cfbtest::Names<T>::depth : 1, &this->ref.screen,
                            this->ref.rng, ++this->serial);
                this->ref.gc.fillStyle = static_cast<CARD8>(style);
                this->ref.gc.tileIsPixel = FALSE;
                this->ref.gc.tile.pixmap = &pat.pix;
                this->ref.gc.stipple = &pat.pix;
                for (const auto& clip : layerClips)
                    for (const Point& o : origins) {
                        // The clip is set before the window is built, because the window takes
                        // pCompositeClip from it.
                        this->ref.SetClip(clip);
                        FrameWindow win(&this->ref.screen, glintInfoRec.displayWidth, this->H,
                                        cfbtest::Names<T>::depth, this->Bits,
                                        this->ref.priv.pCompositeClip);
                        // Only origin (3, -7) uses xor, under which a pixel drawn twice cancels
                        // out and shows up as a difference.
                        this->ref.gc.alu = o.x == 3 ? GXxor : GXcopy;
                        this->ref.gc.planemask = ~0u;
                        this->ref.gc.fgPixel = this->ref.RandomPixel();
                        this->ref.gc.bgPixel = this->ref.RandomPixel();
                        this->ref.gc.patOrg = o;
                        const std::string what =
                            std::string(d.profile) + " " + std::to_string(w) + "x" +
                            std::to_string(h) + " style " + std::to_string(style) + " clip " +
                            std::to_string(clip.size()) + " origin " + std::to_string(o.x);
                        // Each side gets its own copy, so a fill that alters its rectangles cannot
                        // affect the other's input.
                        std::vector<Rectangle> a = rects, r = rects;
                        cvnPolyFillRect(&win.win.drawable, &this->ref.gc, 4, a.data());
                        cfbtest::Names<T>::PolyFillRect(&this->pix.drawable, &this->ref.gc, 4,
                                                        r.data());
                        this->ExpectSame((what + " rectangles").c_str());
                        // Spans, one a line.
                        std::vector<Point> pts;
                        std::vector<int> widths;
                        std::vector<Rectangle> rows;
                        for (int y = 0; y < this->H; y++) {
                            pts.push_back(
                                Point{static_cast<INT16>(y * 5 - 20), static_cast<INT16>(y)});
                            widths.push_back(y % 9 ? 150 + y * 7 : 0);
                            rows.push_back(Rectangle{pts.back().x, pts.back().y,
                                                     static_cast<CARD16>(widths.back()), 1});
                        }
                        (style == FillTiled ? cvnFillSpansTiled : cvnFillSpansStippled)(
                            &win.win.drawable, &this->ref.gc, this->H, pts.data(), widths.data(),
                            TRUE);
                        cfbtest::Names<T>::PolyFillRect(&this->pix.drawable, &this->ref.gc, this->H,
                                                        rows.data());
                        this->ExpectSame((what + " spans").c_str());
                    }
                // A slot from 0 to MaxSlot means the pattern really was placed in the cache.
                const long slot = cvnPixmapCacheSlot(&pat.pix);
                EXPECT_TRUE(slot >= 0 && slot <= MaxSlot) << d.profile << " " << w << "x" << h;
            }
        EXPECT_EQ(fallBacks, 0) << d.profile;
        this->StopCache();
    }
    cvnVTSema = FALSE;
}

TEST_F(Accel, ATransparentStippleIsNeverCachedOnTheseBoards) {
    for (const Dialect& d : dialects) {
        Start(d, 8);
        AccelInfoRec& a = cvnAccelInfoRec;
        EXPECT_EQ(cvnGCInfoRec.CopyAreaFlags & RESTRICT_OPAQUE_ONLY, RESTRICT_OPAQUE_ONLY);
        a.WriteBitmap = WriteBits;
        a.ImageWrite = WriteImage;
        videoMemory = frame;
        frameBits = 8;
        cvnPixmapIndex = 0;
        testing::internal::CaptureStderr();
        cvnInitPixmapCacheSlots();
        testing::internal::GetCapturedStderr();
        std::mt19937 rng(7);
        Screen screen{};
        Pattern pat(16, 16, 1, 1, &screen, rng, 77);
        GC gc{};
        gc.fillStyle = FillStippled;
        gc.stipple = &pat.pix;
        gc.alu = GXcopy;
        gc.planemask = ~0u;
        gc.fgPixel = 3;
        Drawable draw{};
        EXPECT_FALSE(cvnCacheStipple(&draw, &gc)) << d.profile;
        // MaxSlot + 1 lies just past the last real slot and marks a pixmap that was refused.
        EXPECT_EQ(cvnPixmapCacheSlot(&pat.pix), MaxSlot + 1) << d.profile;
        // Emptying the log here leaves only the next call's register writes for the check below.
        chipTakeLog();
        gc.fillStyle = FillOpaqueStippled;
        // The pixmap and serial are unchanged, so the earlier refusal still holds for the opaque
        // style, and the answer comes without a register write.
        EXPECT_FALSE(cvnCacheStipple(&draw, &gc)) << d.profile;
        EXPECT_TRUE(chipTakeLog().registers.empty()) << d.profile;
        cvnCacheInfo.clear();
        MaxSlot = -1;
        cvnPixmapIndex = -1;
        chipRemove();
    }
}

} // namespace
