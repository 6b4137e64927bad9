// Large tiled fills in a 1024x768 frame from the off-screen pixmap cache on
// the Permedia 2 chip model, against the colour framebuffer's tile fill of
// the same boxes.  The "ratio" counter is the framebuffer's time over the
// cached fill's time in the same run: 1 or more means the cache is no
// slower.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "framebuffer/color/cfbfill.h"
#include "glint_board.h"
#include "hw/corvane/kaa/cvnAccel.h"
#include "hw/corvane/kaa/cvnAccelOps.h"
#include "hw/corvane/kaa/cvnCache.h"
#include "platform/chip/chiphooks.h"

namespace {

using namespace glintbench;

// The four boxes cover the frame once without overlap: 513 + 511 and 1 + 1023 are both 1024, and
// 384 + 384 is 768. Starting at x 513 and 1 puts box edges inside a tile: with 8 wide tiles both
// begin at tile column 1.
constexpr Rectangle tileRects[] = {
    {0, 0, 513, 384}, {513, 0, 511, 384}, {0, 384, 1, 384}, {1, 384, 1023, 384}};

// WriteImage gets no pixel size or base address in its arguments, so the benchmark must set both
// of these before the first fill.
unsigned char* videoMemory = nullptr;
int frameBytes = 1;
// The driver's image write as the processor does it.
void WriteImage(int x, int y, int w, int h, unsigned char* src, int srcwidth, int, unsigned) {
    const long stride = static_cast<long>(FrameW) * frameBytes;
    for (int j = 0; j < h; j++)
        std::memcpy(videoMemory + (y + j) * stride + static_cast<long>(x) * frameBytes,
                    src + static_cast<long>(j) * srcwidth, static_cast<size_t>(w) * frameBytes);
}

// Both fills share one GC and tile, and the window's clip list is copied from the frame's clip, so
// they draw the same pixels.
template <class P> void BM_CachedTileFill(benchmark::State& state) {
    const int tw = static_cast<int>(state.range(0)), th = static_cast<int>(state.range(1));
    if (!StartBoard(P::Bits)) {
        state.SkipWithError("no board");
        return;
    }
    videoMemory = static_cast<unsigned char*>(machineBarMemory(3, 2));
    frameBytes = P::Bytes;
    AccelInfoRec& a = cvnAccelInfoRec;
    a.FillRectSolid = cvnSimpleFillRectSolid;
    a.ImageWrite = WriteImage;
    a.FramebufferWidth = FrameW;
    a.FramebufferBitsPerPixel = P::Bits;
    // At 32 bits only the 24 colour bits count, and the branch also avoids shifting a 32-bit one
    // by 32, which is undefined. At 16 bits the mask is 0xffff.
    a.FullPlanemask = P::Bits >= 24 ? 0xffffff : (1u << P::Bits) - 1;
    cvnPixmapIndex = 0;
    cvnInitPixmapCacheSlots();
    Frame<P> ref;
    FrameWindow w(ref.clip);
    // Rows are padded to 4 bytes: 37 pixels of 3 bytes make 111, stored as 112.
    const int stride = (tw * P::Bytes + 3) / 4 * 4;
    std::vector<unsigned char> bits(static_cast<size_t>(stride) * th);
    for (size_t i = 0; i < bits.size(); i++)
        bits[i] = static_cast<unsigned char>(i * 131 + 7);
    Pixmap tile{};
    DevUnion word[1]{};
    tile.drawable.type = DrawablePixmap;
    tile.drawable.bitsPerPixel = P::Bits;
    tile.drawable.depth = P::Bits == 32 ? 24 : P::Bits;
    tile.drawable.width = static_cast<CARD16>(tw);
    tile.drawable.height = static_cast<CARD16>(th);
    tile.drawable.serialNumber = 1;
    tile.devKind = stride;
    tile.devPrivate.ptr = bits.data();
    tile.devPrivates = word;
    ref.gc.fillStyle = FillTiled;
    ref.gc.tileIsPixel = FALSE;
    ref.gc.tile.pixmap = &tile;
    double cached = 0, cfbTime = 0;
    for (auto _ : state) {
        // Each fill gets a fresh writable copy, so a change one makes to its rectangles cannot
        // reach the other.
        Rectangle rects[4];
        std::memcpy(rects, tileRects, sizeof rects);
        auto t0 = std::chrono::steady_clock::now();
        cvnPolyFillRect(&w.win.drawable, &ref.gc, 4, rects);
        auto t1 = std::chrono::steady_clock::now();
        std::memcpy(rects, tileRects, sizeof rects);
        cfb::PolyFillRect<P>(&ref.pix.drawable, &ref.gc, 4, rects);
        auto t2 = std::chrono::steady_clock::now();
        cached += Seconds(t1 - t0);
        cfbTime += Seconds(t2 - t1);
        // Comes after t2, so it counts in neither sum.
        chipTakeLog();
    }
    state.counters["ratio"] = cached > 0 ? cfbTime / cached : 0;
    // This state is global while the tile and its private word die with this call, so it is reset
    // before the next size runs.
    cvnCacheInfo.clear();
    MaxSlot = -1;
    cvnPixmapIndex = -1;
    chipRemove();
}

void TileSizes(benchmark::internal::Benchmark* b) {
    for (auto [w, h] : {std::pair{8, 8}, std::pair{37, 19}, std::pair{128, 128}})
        b->Args({w, h});
}

} // namespace

BENCHMARK_TEMPLATE(BM_CachedTileFill, cfb::Pix8)->Apply(TileSizes);
BENCHMARK_TEMPLATE(BM_CachedTileFill, cfb::Pix16)->Apply(TileSizes);
BENCHMARK_TEMPLATE(BM_CachedTileFill, cfb::Pix24)->Apply(TileSizes);
BENCHMARK_TEMPLATE(BM_CachedTileFill, cfb::Pix32)->Apply(TileSizes);
