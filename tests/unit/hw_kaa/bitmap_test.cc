// Bitmap writes by colour expansion on the mock engine in every transfer
// form against the software bitmap writer and a pixel model, the byte
// expanded 24 bit fill against a solid fill, and CopyPlane on a window
// against the colour framebuffer's CopyPlane on a pixmap over the frame.
#include <cstring>
#include <string>
#include <vector>

#include "core/resource/privates.h"
#include "framebuffer/color/cfbbitblt.h"
#include "framebuffer/mono/mfbgc.h"
#include "framebuffer/mono/mfbscrinit.h"
#include "hw/corvane/kaa/cvnBitmap.h"
#include "hw/corvane/kaa/cvnExpand.h"
#include "region/regionstr.h"
#include "render/miwindow.h"
#include "unit/fb_color/cfb_fixture.h"
#include "unit/hw_kaa/bitmap_fixture.h"
#include "unit/hw_kaa/kaa_fixture.h"

namespace {

using namespace kaatest;

// A bitmap write by its definition.
void ModelBitmap(refr::Image& fb, int x, int y, int w, int h, const Bitmap& b, int srcx, int srcy,
                 int bg, int fg, int rop, unsigned mask) {
    // Walks the rectangle pixel by pixel with no clipping, so the caller must keep it inside both
    // the image and the bitmap.
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++) {
            const bool set = b.Bit(srcx + i, srcy + j);
            // A background of -1 means transparent: clear bits leave the frame as it was. Any
            // other value makes the write opaque, and clear bits are drawn in bg.
            if (!set && bg == -1) continue;
            const CARD32 c = static_cast<CARD32>(set ? fg : bg);
            // The raster operation combines the new colour with the pixel already there, and the
            // plane mask decides which bits of the result land, so the old pixel has to be read
            // even for a plain copy.
            fb.Put(x + i, y + j, refr::Merge(rop, c, fb.Get(x + i, y + j), mask, fb.bpp));
        }
}

// Compares the two rectangle lists position by position, so the same area cut up or ordered
// differently counts as unequal. Neither pointer may be null; the callers check that first.
bool SameRegion(Region* a, Region* b) {
    const int n = RegionNumRects(a);
    if (n != RegionNumRects(b)) return false;
    for (int i = 0; i < n; i++) {
        const Box &x = RegionRects(a)[i], &y = RegionRects(b)[i];
        if (x.x1 != y.x1 || x.y1 != y.y1 || x.x2 != y.x2 || x.y2 != y.y2) return false;
    }
    return true;
}

// Shared by the stub below and the test that installs it, which sets it back to zero before each
// copy.
int writeBitmapCalls = 0;
// Has the signature of the WriteBitmap slot so that it can stand in for a real writer. It draws
// nothing; a copy that reaches it leaves just the count behind.
void CountWriteBitmap(int, int, int, int, unsigned char*, int, int, int, int, int, int, unsigned) {
    writeBitmapCalls++;
}

// Engine declarations: the transfer format, sync needs and where the bits go.
using Form = ExpandForm;

// The order matters: tests pick entries by index, 0 for plain words, 4 for the left edge skip and
// 15 for the first scratch form. Add new forms at the end. Entries that stop after the flags take
// the defaults of ExpandForm: sync needed, no scratch buffer, two scratch lines.
const Form forms[] = {
    {"words", CE_SCANLINE_PAD_DWORD},
    {"msb first", CE_SCANLINE_PAD_DWORD | CE_MSB_FIRST},
    {"fixed base", CE_SCANLINE_PAD_DWORD | CE_FIXED_BASE},
    {"msb first fixed base", CE_SCANLINE_PAD_DWORD | CE_MSB_FIRST | CE_FIXED_BASE},
    {"left edge skip", CE_SCANLINE_PAD_DWORD | CE_LEFT_EDGE_SKIP},
    {"left edge skip any x", CE_SCANLINE_PAD_DWORD | CE_LEFT_EDGE_SKIP | CE_LEFT_EDGE_SKIP_ANY_X},
    {"qword", CE_SCANLINE_PAD_DWORD | CE_PAD_TO_QWORD},
    {"tripled", CE_SCANLINE_PAD_DWORD | CE_TRIPLE_BITS_24BPP},
    {"tripled msb first fixed",
     CE_SCANLINE_PAD_DWORD | CE_TRIPLE_BITS_24BPP | CE_MSB_FIRST | CE_FIXED_BASE},
    {"tripled skip qword",
     CE_SCANLINE_PAD_DWORD | CE_TRIPLE_BITS_24BPP | CE_LEFT_EDGE_SKIP | CE_PAD_TO_QWORD},
    {"transparent only", CE_SCANLINE_PAD_DWORD | CE_TRANSPARENT_ONLY},
    {"no sync", CE_SCANLINE_PAD_DWORD, ACCEL_SYNC_NEEDED | ACCEL_CPU_EXPAND_NO_SYNC},
    {"packed rows", CE_SCANLINE_NO_PAD},
    {"byte-padded rows", CE_SCANLINE_PAD_BYTE | CE_MSB_FIRST},
    {"packed rows fixed qword", CE_SCANLINE_NO_PAD | CE_FIXED_BASE | CE_PAD_TO_QWORD},
    {"scratch", 0, ACCEL_SYNC_NEEDED, true},
    {"scratch msb first", CE_MSB_FIRST, ACCEL_SYNC_NEEDED, true},
    {"scratch tripled", CE_TRIPLE_BITS_24BPP, ACCEL_SYNC_NEEDED, true},
    {"scratch one line no sync", 0, ACCEL_SYNC_NEEDED | ACCEL_SCRATCH_NO_SYNC, true, 1},
    {"scratch three lines", CE_MSB_FIRST | CE_TRIPLE_BITS_24BPP, ACCEL_SYNC_NEEDED, true, 3},
    {"scratch transparent only", CE_TRANSPARENT_ONLY, ACCEL_SYNC_NEEDED, true},
};

// Adds to the engine screen what a CopyPlane needs: a realized root window with clip regions, a GC
// whose composite clip matches them, and a way to create depth-1 scratch GCs. It also puts the
// bitmap writers into the acceleration record.
template <class P> class BitmapTest : public ExpandScreen<P> {
  protected:
    using Base = ExpandScreen<P>;
    void SetUp() override {
        Base::SetUp();
        // Both globals are saved before they are changed, so that TearDown can put them back for
        // other tests in the same process.
        savedVT_ = cvnVTSema;
        savedMfbIndex_ = mfbGCPrivateIndex;
        cvnVTSema = TRUE;
        // The clip ends at the visible size, so drawing through the window and the GC stays out of
        // the off-screen rows of video memory.
        const Box all{0, 0, this->VisibleW, this->VisibleH};
        miRegionInit(&this->root.borderClip, &all, 1);
        miRegionInit(&this->root.clipList, &all, 1);
        this->root.realized = TRUE;
        // With no background, parts of the window exposed by a copy are not painted. A pixmap has
        // no background either, so the frames of the two can be compared byte for byte.
        this->root.backgroundState = BackgroundNone;
        this->priv.pCompositeClip = miRegionCreate(&all, 1);
        // Must agree with the composite clip made above, which is a single rectangle.
        this->priv.oneRect = TRUE;
        // Together with graphicsExposures below, this makes the copies work out and return the
        // region for which the source had no pixels.
        this->priv.fExpose = 1;
        this->gc.miTranslate = 1;
        this->gc.subWindowMode = ClipByChildren;
        this->gc.graphicsExposures = TRUE;
        // Depth-1 scratch GCs of the monochrome framebuffer.
        InitPrivateSizes(&this->screen.gcPrivates, sizeof(GC));
        // The index has to be the slot whose size is reserved on the next line, and both must be
        // in place before the first GC is created, because the private storage is laid out from
        // these sizes.
        mfbGCPrivateIndex = 0;
        AllocatePrivateSize(&this->screen.gcPrivates, 0, sizeof(FbGCPrivate));
        this->screen.CreateGC = mfbCreateGC;
        // Gives tests that choose no engine of their own a working one with plain word transfers.
        Engine(forms[0]);
    }
    void TearDown() override {
        FreePrivateSizes(&this->screen.gcPrivates, sizeof(GC));
        mfbGCPrivateIndex = savedMfbIndex_;
        // The composite clip was allocated by miRegionCreate and is destroyed; the two window
        // clips were initialised in place inside the root window and are merely uninitialised. The
        // base class goes last, since the screen and window belong to it.
        miRegionDestroy(this->priv.pCompositeClip);
        miRegionUninit(&this->root.borderClip);
        miRegionUninit(&this->root.clipList);
        cvnVTSema = savedVT_;
        Base::TearDown();
    }

    // A fresh engine of the form over random memory, the form's writer in
    // the WriteBitmap slot.
    void Engine(const Form& f, bool byteExpansion = false) {
        // A small window: transfers wrap to its start.
        Base::Engine(f, f.scratch ? 512 : 64, byteExpansion);
        // The base call has just replaced the mock engine, so the slots are filled in after it and
        // again for each new engine.
        AccelInfoRec& a = cvnAccelInfoRec;
        a.WriteBitmap = f.scratch ? cvnWriteBitmapScreenToScreenColorExpand
                                  : cvnWriteBitmapCPUToScreenColorExpand;
        // There is no software bitmap writer for 24 bits per pixel, so the slot is left alone
        // there and tests at that depth have to keep away from writes that would need it.
        if constexpr (P::Bits != 24) a.WriteBitmapFallBack = &kaa::WriteBitmapFallBack<P>;
        cvnGCInfoRec.BitBltFallBack = &cfb::BitBlt<P>;
    }
    // Pixels of 32 bits carry 24 bits of colour, so the mask is cut to 24 planes there. It also
    // keeps a random colour from ever becoming -1 as an int, which would turn an opaque background
    // into a transparent one.
    CARD32 Full() const { return refr::PixelMask(P::Bits == 32 ? 24 : P::Bits); }
    CARD32 Random() { return static_cast<CARD32>(this->rng()) & Full(); }
    // Byte length of the visible rows, counted from the start of memory. Comparisons limited to it
    // ignore whatever the code under test leaves in the rows below.
    size_t Visible() const {
        return static_cast<size_t>(this->mock->memory().stride) * this->VisibleH;
    }
    // A pixmap over a copy of the visible frame.
    void OverFrame(Pixmap* pix, refr::Image& img) {
        cfbtest::PixmapOver(pix, img, &this->screen, DepthOf<P>());
        // The image also holds the off-screen rows; cutting the height makes the pixmap the same
        // size as the window it is compared with.
        pix->drawable.height = this->VisibleH;
    }

    // Values found by SetUp and restored by TearDown.
    Bool savedVT_ = FALSE;
    int savedMfbIndex_ = -1;
};
TYPED_TEST_SUITE(BitmapTest, Sizes, SizeNames);

// Destination corner, size, and the first source column and row in the bitmap.
struct WriteCase {
    int x, y, w, h, srcx, srcy;
};
// Source columns 0 and 8 start on a byte, while 1, 5, 7 and 13 start inside one. The widths run
// from one pixel to several words. The cases fit the 100x16 bitmap: the last one reads columns 1
// to 95 and rows 10 and 11.
const WriteCase writeCases[] = {
    {0, 0, 1, 1, 0, 0},    {3, 2, 20, 5, 5, 1}, {0, 4, 40, 7, 13, 0},  {50, 10, 46, 9, 7, 2},
    {10, 20, 64, 3, 8, 3}, {2, 30, 3, 4, 5, 0}, {1, 33, 95, 2, 1, 10},
};

// Every form draws each case with all 16 raster operations, transparent and opaque. Opaque results
// are checked against the software writer where there is one, the rest against ModelBitmap.
TYPED_TEST(BitmapTest, EveryWriteBitmapFormEqualsTheSoftwareWriter) {
    Bitmap b(100, 16, &this->screen, this->rng);
    for (const Form& f : forms) {
        this->Engine(f);
        int k = 0;
        for (const WriteCase& c : writeCases)
            for (int rop = 0; rop < 16; rop++)
                for (bool opaque : {false, true}) {
                    const int fg = static_cast<int>(this->Random());
                    const int bg = opaque ? static_cast<int>(this->Random()) : -1;
                    // The counter steps once per write and starts at 0 for each form, so
                    // transparent writes get the partial mask and opaque ones the full mask.
                    const unsigned pm = (k++ & 1) ? ~0u : 0x5a3c96e1u;
                    // No software writer exists at 24 bits.
                    const bool software = (f.ce & CE_TRANSPARENT_ONLY) && opaque && rop != GXcopy;
                    if (TypeParam::Bits == 24 && software) continue;
                    // This is a reference to the engine's own memory, so assigning to it below
                    // changes what the engine and the software writer draw on.
                    refr::Image& fb = this->mock->memory();
                    fb.Randomize(this->rng);
                    // Taken after the random fill and before the write, because the raster
                    // operations depend on the old pixels.
                    refr::Image expect = fb;
                    cvnAccelInfoRec.WriteBitmap(c.x, c.y, c.w, c.h, b.bytes.data(), b.stride,
                                                c.srcx, c.srcy, bg, fg, rop, pm);
                    // Lets the mock complete the transfer; its memory is not read before this.
                    this->mock->FinishExpansion();
                    const refr::Image got = fb;
                    const std::string what = std::string(f.name) + " " + std::to_string(c.x) + "," +
                                             std::to_string(c.y) + " " + std::to_string(c.w) + "x" +
                                             std::to_string(c.h) + " from " +
                                             std::to_string(c.srcx) + " rop " +
                                             std::to_string(rop) + (opaque ? " opaque" : "");
                    EXPECT_FALSE(this->mock->busy()) << what << ": no sync";
                    if (opaque && TypeParam::Bits != 24) {
                        // The fallback draws straight into video memory. The old pixels are put
                        // back first, the software result is then taken from there, and the
                        // engine's result is already kept in got.
                        fb = expect;
                        cvnAccelInfoRec.WriteBitmapFallBack(c.x, c.y, c.w, c.h, b.bytes.data(),
                                                            b.stride, c.srcx, c.srcy, bg, fg, rop,
                                                            pm);
                        expect = fb;
                    } else {
                        ModelBitmap(expect, c.x, c.y, c.w, c.h, b, c.srcx, c.srcy, bg, fg, rop, pm);
                    }
                    EXPECT_EQ(std::memcmp(got.bytes.data(), expect.bytes.data(), this->Visible()),
                              0)
                        << what;
                    // Puts the engine's own picture back where the software writer may have drawn
                    // over it.
                    fb = got;
                }
    }
}

// When the scratch buffer cannot hold the lines, the writer must give up the engine completely and
// still draw the right pixels.
TYPED_TEST(BitmapTest, OversizedScratchLinesUseTheSoftwareWriter) {
    if (TypeParam::Bits == 24) return;
    Bitmap b(100, 16, &this->screen, this->rng);
    // 96 pixels from bit 5 need 16 bytes a line: two lines overflow 24 bytes.
    for (const Form& f :
         {Form{"tight scratch", 0, ACCEL_SYNC_NEEDED, true, 2},
          Form{"tight scratch, tripled", CE_TRIPLE_BITS_24BPP, ACCEL_SYNC_NEEDED, true, 1}}) {
        this->Engine(f);
        // Set after the engine is built, so the declared size is smaller than the real buffer.
        // Tripled, the 5 skipped bits and 96 pixels make 303 bits, or 40 bytes in whole words,
        // which overflow 36. Without the skipped bits the line would be 288 bits and just fit, so
        // this also checks that they are counted.
        cvnAccelInfoRec.ScratchBufferSize = f.factor == 2 ? 24 : 36;
        this->mock->ClearCalls();
        refr::Image& fb = this->mock->memory();
        refr::Image expect = fb;
        cvnAccelInfoRec.WriteBitmap(0, 3, 96, 4, b.bytes.data(), b.stride, 5, 1, 7, 1, GXcopy, ~0u);
        // An empty call list shows that not even a setup reached the engine before the fallback
        // was chosen.
        EXPECT_TRUE(this->mock->calls().empty()) << f.name;
        ModelBitmap(expect, 0, 3, 96, 4, b, 5, 1, 7, 1, GXcopy, ~0u);
        EXPECT_TRUE(fb == expect) << f.name;
    }
}

TYPED_TEST(BitmapTest, AnUnalignedStartGoesThroughTheLeftEdgeWriter) {
    Bitmap b(64, 8, &this->screen, this->rng);
    this->Engine(forms[0]);
    this->mock->ClearCalls();
    cvnWriteBitmapCPUToScreenColorExpand(10, 4, 20, 6, b.bytes.data(), b.stride, 5, 1, 3, 9, GXcopy,
                                         ~0u);
    std::vector<MockCall> starts;
    // Setup and other calls are dropped, so that the comparison covers just the starts of the
    // transfers, in order.
    for (const MockCall& m : this->mock->calls())
        if (m.name == "SubsequentCPUToScreenColorExpand") starts.push_back(m);
    // Three columns up to the next source byte, the rest from it.
    const std::vector<MockCall> expect = {{"SubsequentCPUToScreenColorExpand", {10, 4, 3, 6, 0}},
                                          {"SubsequentCPUToScreenColorExpand", {13, 4, 17, 6, 0}}};
    EXPECT_EQ(starts, expect);
    // With the skip the engine starts five pixels left and skips them.
    this->Engine(forms[4]);
    // Clears the record so that the index below counts from this write.
    this->mock->ClearCalls();
    cvnWriteBitmapCPUToScreenColorExpand(10, 4, 20, 6, b.bytes.data(), b.stride, 5, 1, 3, 9, GXcopy,
                                         ~0u);
    // The start is the second call recorded. Its x is 10 - 5 = 5 and its width 20 + 5 = 25, with
    // the last argument telling the engine to drop the first 5 pixels.
    EXPECT_EQ(this->mock->calls()[1],
              (MockCall{"SubsequentCPUToScreenColorExpand", {5, 4, 25, 6, 5}}));
}

// Three columns from bit 5 end with the source byte, so each row needs one byte, and four
// byte-padded rows fill exactly one 32 bit word.
TYPED_TEST(BitmapTest, FourBytePaddedLeftEdgeRowsMakeOneWord) {
    Bitmap b(16, 4, &this->screen, this->rng);
    for (unsigned msb : {0u, CE_MSB_FIRST}) {
        this->Engine(Form{"byte padded", CE_SCANLINE_PAD_DWORD | CE_SCANLINE_PAD_BYTE | msb});
        refr::Image expect = this->mock->memory();
        cvnWriteBitmapCPUToScreenColorExpand(7, 2, 3, 4, b.bytes.data(), b.stride, 5, 0, 1, 2,
                                             GXcopy, ~0u);
        EXPECT_EQ(this->mock->windowWords(), 1);
        const auto& win = this->mock->colorExpandWindow();
        for (int r = 0; r < 4; r++) {
            const unsigned char row =
                static_cast<unsigned char>(b.bytes[static_cast<size_t>(r) * b.stride] >> 5);
            // Shifting right by 5 brings source bits 5 to 7 down to bit 0. A source byte of 0xA0
            // gives 0x05, sent as it is when the least significant bit comes first and as 0xA0
            // after reversal.
            EXPECT_EQ(win[static_cast<size_t>(r)], msb ? byte_reversed[row] : row) << r;
        }
        ModelBitmap(expect, 7, 2, 3, 4, b, 5, 0, 1, 2, GXcopy, ~0u);
        EXPECT_TRUE(this->mock->memory() == expect) << msb;
    }
}

// ---- The 24 bit fill by byte expansion ---------------------------------------------
TEST(BytePatterns, SetOneByteOfEveryPixel) {
    // The second pass as the high byte's bits, the first as the middle's.
    EXPECT_EQ(second_pass_lsb, (std::array<CARD32, 3>{0x24924924, 0x49249249, 0x92492492}));
    // The same pattern with the bits mirrored inside each byte: 0x24924924 becomes 0x24499224,
    // because 0x49 and 0x92 are mirror images and 0x24 is its own.
    EXPECT_EQ(second_pass_msb, (std::array<CARD32, 3>{0x24499224, 0x92244992, 0x49922449}));
    // The words of the second pass starting from its third, which moves each set bit one place
    // lower, from the high byte of a pixel to the middle one.
    EXPECT_EQ(first_pass_lsb, (std::array<CARD32, 3>{0x92492492, 0x24924924, 0x49249249}));
}

// Reuses the bitmap fixture under another suite name, so that the fill tests can have their own
// list of pixel sizes.
template <class P> using FillTest = BitmapTest<P>;
using Only24 = ::testing::Types<cfb::Pix24>;
TYPED_TEST_SUITE(FillTest, Only24, SizeNames);

TYPED_TEST(FillTest, TheTwoPassFillEqualsASolidFill) {
    // At three bits a pixel the widths of 1, 35, 85 and 33 need 3, 105, 255 and 99 bits. The last
    // is one pixel more than the 96 bits of the three pattern words, so the pattern has to start
    // over.
    const Box rects[] = {{0, 0, 1, 1}, {5, 3, 40, 9}, {11, 20, 96, 23}, {60, 30, 93, 40}};
    const unsigned ces[] = {CE_SCANLINE_PAD_DWORD, CE_SCANLINE_PAD_DWORD | CE_MSB_FIRST,
                            CE_SCANLINE_PAD_DWORD | CE_FIXED_BASE,
                            CE_SCANLINE_PAD_DWORD | CE_PAD_TO_QWORD,
                            CE_SCANLINE_PAD_DWORD | CE_TRANSPARENT_ONLY};
    for (unsigned ce : ces)
        for (int rop = 0; rop < 16; rop++)
            for (unsigned pm : {0xffffffu, 0x5a3c96u}) {
                this->Engine(Form{"fill", ce}, true);
                // Engine destroys the previous mock, so the reference is taken anew after it.
                refr::Image& fb = this->mock->memory();
                refr::Image expect = fb;
                const CARD32 color = this->Random();
                // One setup serves all four rectangles, so the fill must keep its colour,
                // operation and mask intact from one rectangle to the next.
                cvnSetupForFillRectSolid24bppColorExpand(static_cast<int>(color), rop, pm);
                for (const Box& r : rects) {
                    cvnSubsequentFillRectSolid24bppColorExpand(r.x1, r.y1, r.x2 - r.x1,
                                                               r.y2 - r.y1);
                    for (int y = r.y1; y < r.y2; y++)
                        for (int x = r.x1; x < r.x2; x++)
                            expect.Put(x, y, refr::Merge(rop, color, expect.Get(x, y), pm, 24));
                }
                // Nothing here finishes the expansion from outside, so the fill has to wait for
                // the engine by itself.
                EXPECT_FALSE(this->mock->busy());
                EXPECT_TRUE(fb == expect) << "flags " << ce << " rop " << rop << " mask " << pm;
            }
    // A copy under every plane: an opaque pass of the low and middle bytes
    // and a transparent one of the high byte.
    this->Engine(Form{"fill", CE_SCANLINE_PAD_DWORD}, true);
    this->mock->ClearCalls();
    // The low byte 0x56 is the background and the middle byte 0x34 the foreground of the first
    // pass. That pass also puts 0x56 in the high byte, where its pattern is clear, so the
    // transparent pass with 0x12 has to come second.
    cvnSetupForFillRectSolid24bppColorExpand(0x123456, GXcopy, ~0u);
    cvnSubsequentFillRectSolid24bppColorExpand(2, 1, 5, 2);
    std::vector<MockCall> setups;
    for (const MockCall& m : this->mock->calls())
        if (m.name == "SetupForCPUToScreenColorExpand") setups.push_back(m);
    const std::vector<MockCall> expect = {
        {"SetupForCPUToScreenColorExpand", {0x56, 0x34, GXcopy, 0xff}},
        {"SetupForCPUToScreenColorExpand", {-1, 0x12, GXcopy, 0xff}}};
    EXPECT_EQ(setups, expect);
}

// ---- CopyPlane -----------------------------------------------------------------
struct PlaneCase {
    int srcx, srcy, w, h, dstx, dsty;
};
// The first two cases stay inside the 70x20 source. The third starts 4 columns and 3 rows before
// it. The fourth finds just 10 of its 20 columns and 5 of its 10 rows, so the last two also
// exercise the exposure regions.
const PlaneCase planeCases[] = {
    {0, 0, 70, 20, 5, 3}, {3, 2, 40, 10, 50, 20}, {-4, -3, 30, 12, 0, 0}, {60, 15, 20, 10, 80, 35}};

// A pixmap of the screen's depth with random pixels.
template <class P> struct DeepPixmap {
    // The pixmap is laid over this image, so the two must live equally long.
    refr::Image img;
    Pixmap pix{};
    DeepPixmap(int w, int h, Screen* screen, std::mt19937& rng) : img(w, h, P::Bits) {
        img.Randomize(rng);
        cfbtest::PixmapOver(&pix, img, screen, DepthOf<P>());
    }
};

// Draws the same copy twice from the same starting frame, by cvnCopyPlane on the window and by the
// colour framebuffer on a pixmap, then compares the pixels and the returned regions.
TYPED_TEST(BitmapTest, CopyPlaneOntoAWindowEqualsTheSameOntoAPixmap) {
    using T = TypeParam;
    Bitmap bitmap(70, 20, &this->screen, this->rng);
    DeepPixmap<T> deep(70, 20, &this->screen, this->rng);
    const Form engines[] = {forms[4], forms[15], {"no expansion", 0}};
    const int depth = DepthOf<T>();
    for (const Form& f : engines) {
        this->Engine(f);
        // Scratch forms may have no transfer flags either, so both fields are tested to single out
        // the engine meant to have no bitmap writer.
        if (!f.ce && !f.scratch) cvnAccelInfoRec.WriteBitmap = nullptr;
        for (const PlaneCase& c : planeCases)
            for (int plane : {-1, 0, 3, depth - 1}) {
                // At 24 bits deep sources take the machine-independent copy.
                if (T::Bits == 24 && plane >= 0) continue;
                Drawable* src = plane < 0 ? &bitmap.pix.drawable : &deep.pix.drawable;
                // The value -1 selects the bitmap, whose single plane is bit 1. Otherwise the
                // number is a plane of the deep pixmap, so 3 becomes mask 8.
                const unsigned long bit = plane < 0 ? 1 : 1ul << plane;
                for (int rop = 0; rop < 16; rop++)
                    for (CARD32 pm : {~0u, 0x5a5a5a5au}) {
                        // Clear, no-op, invert and set give results that do not depend on the
                        // source. At 24 bits they are left out, as are engines without a writer.
                        if (T::Bits == 24 && (!cvnAccelInfoRec.WriteBitmap || rop == GXclear ||
                                              rop == GXnoop || rop == GXinvert || rop == GXset))
                            continue;
                        this->gc.alu = static_cast<CARD8>(rop);
                        this->gc.planemask = pm;
                        this->gc.fgPixel = this->Random();
                        this->gc.bgPixel = this->Random();
                        refr::Image& fb = this->mock->memory();
                        fb.Randomize(this->rng);
                        // Copied before the first draw; the software copy later works on this
                        // untouched frame with the same GC.
                        refr::Image expect = fb;
                        Region* got = cvnCopyPlane(src, &this->root.drawable, &this->gc, c.srcx,
                                                   c.srcy, c.w, c.h, c.dstx, c.dsty, bit);
                        this->mock->FinishExpansion();
                        Pixmap pix;
                        this->OverFrame(&pix, expect);
                        Region* want = cfb::CopyPlane<T>(src, &pix.drawable, &this->gc, c.srcx,
                                                         c.srcy, c.w, c.h, c.dstx, c.dsty, bit);
                        const std::string what =
                            std::string(f.name) + " plane " + std::to_string(plane) + " from " +
                            std::to_string(c.srcx) + "," + std::to_string(c.srcy) + " rop " +
                            std::to_string(rop) + " pm " + std::to_string(pm);
                        EXPECT_EQ(
                            std::memcmp(fb.bytes.data(), expect.bytes.data(), this->Visible()), 0)
                            << what;
                        // Either both copies report a region or neither does. A mismatch ends the
                        // test here, before SameRegion could be given a null.
                        ASSERT_EQ(got == nullptr, want == nullptr) << what;
                        if (got) {
                            EXPECT_TRUE(SameRegion(got, want)) << what;
                            // The caller owns the returned regions and has to destroy them.
                            miRegionDestroy(got);
                            miRegionDestroy(want);
                        }
                    }
            }
    }
}

// With the counting stub in the slot, what matters is whether cvnCopyPlane calls the writer, not
// what appears on the screen.
TYPED_TEST(BitmapTest, CopyPlaneUsesTheEngineOnlyForBitmapsItCanDraw) {
    Bitmap bitmap(70, 20, &this->screen, this->rng);
    DeepPixmap<TypeParam> deep(70, 20, &this->screen, this->rng);
    cvnAccelInfoRec.WriteBitmap = CountWriteBitmap;
    struct Case {
        Drawable* src;
        unsigned long plane;
        int rop;
        bool engine;
    };
    // No-op and invert do not need the source bits, and a bitmap has no plane 2, so none of these
    // should reach the writer. A plane of a deep pixmap should.
    const Case cases[] = {
        {&bitmap.pix.drawable, 1, GXcopy, true},
        {&bitmap.pix.drawable, 1, GXnoop, false},
        {&bitmap.pix.drawable, 1, GXinvert, false},
        {&bitmap.pix.drawable, 2, GXcopy, false},
        {&deep.pix.drawable, 4, GXxor, TypeParam::Bits != 24},
    };
    for (const Case& c : cases) {
        // Leaves the two copy cases from the bitmap at 24 bits, one with the engine and one
        // without.
        if (TypeParam::Bits == 24 && (c.rop != GXcopy || c.src == &deep.pix.drawable)) continue;
        writeBitmapCalls = 0;
        this->gc.alu = static_cast<CARD8>(c.rop);
        Region* r =
            cvnCopyPlane(c.src, &this->root.drawable, &this->gc, 0, 0, 30, 10, 4, 4, c.plane);
        if (r) miRegionDestroy(r);
        EXPECT_EQ(writeBitmapCalls > 0, c.engine) << c.rop << " plane " << c.plane;
    }
}

// Three ways for a copy to end without drawing: a plane the source lacks, no pixmap for the
// extracted bits, and no GC to extract them with. The exposures must still come back as if the
// copy had been made.
TYPED_TEST(BitmapTest, CopyPlaneThatDrawsNothingStillReportsExposures) {
    if (TypeParam::Bits == 24) return;
    Bitmap bitmap(70, 20, &this->screen, this->rng);
    DeepPixmap<TypeParam> deep(70, 20, &this->screen, this->rng);
    // Lambdas without captures convert to plain function pointers, which is what the screen's
    // hooks hold.
    auto noPixmap = [](Screen*, int, int, int) -> Pixmap* { return nullptr; };
    auto noGC = [](GC*) -> Bool { return FALSE; };
    struct Case {
        const char* what;
        Drawable* src;
        unsigned long plane;
        bool failPixmap, failGC;
    };
    const Case cases[] = {{"plane 2 of a bitmap", &bitmap.pix.drawable, 2, false, false},
                          {"no bitmap", &deep.pix.drawable, 2, true, false},
                          {"no scratch GC", &deep.pix.drawable, 2, false, true}};
    // Saved before the loop because each round puts the real hook back, so that a failure arranged
    // for one case does not carry over to the next.
    const auto create = this->screen.CreatePixmap;
    for (const Case& c : cases) {
        if (c.failPixmap) this->screen.CreatePixmap = noPixmap;
        if (c.failGC) this->screen.CreateGC = noGC;
        const refr::Image before = this->mock->memory();
        // Starting at -5,-2 leaves the first 5 columns and 2 rows without source pixels. The
        // exposed area is therefore rows 4 and 5 across the whole width, and columns 4 to 8 of the
        // rows below.
        Region* r =
            cvnCopyPlane(c.src, &this->root.drawable, &this->gc, -5, -2, 30, 10, 4, 4, c.plane);
        EXPECT_TRUE(this->mock->memory() == before) << c.what;
        ASSERT_NE(r, nullptr) << c.what;
        // The expected region comes from calling the exposure code directly with the same
        // arguments.
        Region* want = miHandleExposures(c.src, &this->root.drawable, &this->gc, -5, -2, 30, 10, 4,
                                         4, c.plane);
        ASSERT_NE(want, nullptr);
        EXPECT_TRUE(SameRegion(r, want)) << c.what;
        miRegionDestroy(r);
        miRegionDestroy(want);
        this->screen.CreatePixmap = create;
        this->screen.CreateGC = mfbCreateGC;
    }
}

} // namespace
