// The start-up benchmark.  The workloads sit at fixed places near the top
// left of video memory; a test whose rectangles reach past the memory the
// driver has is skipped rather than drawn outside it.
#include "hw/corvane/kaa/cvnBench.h"

#include <ctime>

#include "core/gc/gc.h"
#include "hw/corvane/kaa/cvnAccel.h"
#include "hw/corvane/records/cvnRecords.h"
#include "os/os.h"

namespace {

// Times the driver's primitives by running each workload in doubling batches until a batch lasts a
// tenth of a second, then logs pixels and bytes per second. cvnBench looks at which hooks are set
// and describes a test for each; Run drops a test that Fits finds too large and hands the others
// to DoBench. The timers pass their readings through the globals startclock and timetaken, so
// timings cannot be nested. Queued work is waited for before the clock stops, otherwise only the
// queueing would be measured.
BenchTime MonotonicClock() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return BenchTime{static_cast<INT32>(ts.tv_sec), static_cast<INT32>(ts.tv_nsec / 1000)};
}

AccelInfoRec& Info() {
    return cvnAccelInfoRec;
}

void Sync() {
    if (Info().AccelFlags & ACCEL_SYNC_NEEDED) Info().Sync();
}

constexpr unsigned All = 0xFFFFFFFF;

// Ten passes of 40000 bytes make the 400000 bytes from which cvnBench derives the pixel count.
void CpuToFramebuffer() {
    for (int i = 0; i < 10; i++)
        fastmemset(Info().FramebufferBase, 0, 40000);
}

// Mask wraps the position so that many calls stay in a small area: with 255, 1000 fills of width
// 10 reach x 265. A mask of ~0 lets it grow, so 100 fills of 40 reach 99 + 40 = 139.
template <int Calls, int W, int H, int Mask> void SolidFill() {
    Info().SetupForFillRectSolid(0, GXcopy, All);
    for (int i = 0; i < Calls; i++)
        Info().SubsequentFillRectSolid(i & Mask, i & Mask, W, H);
}

// Moves each square up by one row, and left by one pixel unless Scroll is set. Source and
// destination overlap, and directions 1, 1 suit that move.
template <int Calls, int W, bool Scroll> void Copy() {
    Info().SetupForScreenToScreenCopy(1, 1, GXcopy, All, -1);
    for (int i = 0; i < Calls; i++)
        Info().SubsequentScreenToScreenCopy(Scroll ? 0 : i + 1, i + 1, Scroll ? 0 : i, i, W, W);
}

template <int Calls, int W> void Pattern() {
    Info().SetupFor8x8PatternFill(0, 400, GXcopy, All, -1);
    for (int i = 0; i < Calls; i++)
        Info().Subsequent8x8PatternFill(0, 400, i, i, W, W);
}

// Fills at 0, 0 each time, so the lowest rows reached are those of the pattern, which end at 408.
template <int Calls, int W> void ColorPattern() {
    Info().SetupFor8x8PatternColorExpand(0, 400, 0, 1, GXcopy, All);
    for (int i = 0; i < Calls; i++)
        Info().Subsequent8x8PatternColorExpand(0, 400, 0, 0, W, W);
}

constexpr CARD32 Bits = 0xFF00FF00;

void SendWords(int words) {
    AccelInfoRec& a = Info();
    if (a.ColorExpandFlags & CE_FIXED_BASE) {
        auto* base = reinterpret_cast<volatile CARD32*>(a.CPUToScreenColorExpandBase);
        for (int k = 0; k < words; k++)
            *base = Bits;
    } else {
        fastmemset(a.CPUToScreenColorExpandBase, Bits, words * 4);
    }
}

// The words for 10 by 10 pixels follow the padding: 100 bits packed need 4 words, 2 bytes a row
// need 5, and a word a row needs 10. Triple bits make 30 bits a row, and 10 words are sent.
void CpuExpandSmall() {
    AccelInfoRec& a = Info();
    const unsigned ce = a.ColorExpandFlags;
    int words = 10;
    if (!(ce & CE_TRIPLE_BITS_24BPP)) {
        if (ce & CE_SCANLINE_NO_PAD) words = 4;
        if (ce & CE_SCANLINE_PAD_BYTE) words = 5;
        if (ce & CE_SCANLINE_PAD_DWORD) words = 10;
    }
    a.SetupForCPUToScreenColorExpand(0, 1, GXcopy, All);
    for (int i = 0; i < 100; i++) {
        a.SubsequentCPUToScreenColorExpand(i, i, 10, 10, 0);
        SendWords(words);
        if ((ce & CE_PAD_TO_QWORD) && (words & 1))
            *reinterpret_cast<volatile CARD32*>(a.CPUToScreenColorExpandBase) = 0;
        if (!(a.AccelFlags & ACCEL_CPU_EXPAND_NO_SYNC)) a.Sync();
    }
}

void CpuExpandLarge() {
    AccelInfoRec& a = Info();
    const bool triple = a.ColorExpandFlags & CE_TRIPLE_BITS_24BPP;
    // 416 * 400 / 8 is 20800 bytes. Two rounds give the 332800 pixels cvnBench states.
    const int bytes = triple ? 62400 : 20800;
    a.SetupForCPUToScreenColorExpand(0, 1, GXcopy, All);
    for (int r = 0; r < 2; r++) {
        a.SubsequentCPUToScreenColorExpand(0, 0, 416, 400, 0);
        if (a.ColorExpandFlags & CE_FIXED_BASE) {
            SendWords(bytes / 4);
        } else {
            const int range =
                a.CPUToScreenColorExpandRange > 0 ? a.CPUToScreenColorExpandRange : bytes;
            // Every piece starts again at the base, since the engine takes data from a window that
            // may be smaller than the transfer.
            for (int left = bytes; left > 0; left -= range)
                fastmemset(a.CPUToScreenColorExpandBase, Bits, (left < range ? left : range) & ~3);
        }
        a.Sync();
    }
}

// One call for each of the 400 rows, alternating between source addresses 0 and 1024.
void ScanlineExpand() {
    AccelInfoRec& a = Info();
    a.SetupForScanlineScreenToScreenColorExpand(0, 0, 416, 400, 0, 1, GXcopy, All);
    for (int i = 0; i < 400; i++)
        a.SubsequentScanlineScreenToScreenColorExpand((i & 1) << 10);
}

// Sources start at row 400 or 401 and are 10 high, hence the limit of 411 rows in cvnBench.
void ScreenExpand() {
    AccelInfoRec& a = Info();
    a.SetupForScreenToScreenColorExpand(0, 1, GXcopy, All);
    for (int i = 0; i < 200; i++)
        a.SubsequentScreenToScreenColorExpand(0, 400 + (i & 1), i & 255, i & 255, 10, 10);
}

// pixels counts one call of routine, so it must change with the template arguments: 1000 fills of
// 10 by 1 are 10000.
struct BenchTest {
    const char* label;
    unsigned pixels;
    void (*routine)();
    int right, bottom; // pixels and rows of video memory the test reaches
};

// The bytes of video memory, 0 when the driver does not say.
long VideoBytes() {
    const ScreenDriverRec* d = Info().ScreenDriver;
    return d ? static_cast<long>(d->videoRam) * 1024 : 0;
}

// For example, 409 rows of 1024 bytes need 418816 bytes and fit in 512 KB. An unknown memory size
// is 0, so nothing fits.
bool Fits(const BenchTest& t) {
    const AccelInfoRec& a = Info();
    const long stride = static_cast<long>(a.FramebufferWidth) * (a.FramebufferBitsPerPixel / 8);
    return t.right <= a.FramebufferWidth && stride > 0 &&
           static_cast<long>(t.bottom) * stride <= VideoBytes();
}

void Run(const BenchTest& t) {
    if (Fits(t)) DoBench(t.label, t.pixels, t.routine);
}

} // namespace

BenchTime (*cvnBenchClock)() = MonotonicClock;
BenchTime startclock, timetaken;

// Stores whole 32-bit words, so up to 3 trailing bytes are left alone and the address must be
// aligned for a CARD32. The volatile pointer keeps each store, which device memory needs.
void fastmemset(void* address, CARD32 value, int bytes) {
    auto* p = static_cast<volatile CARD32*>(address);
    while (bytes >= 128) {
        for (int k = 0; k < 32; k++)
            p[k] = value;
        p += 32;
        bytes -= 128;
    }
    for (; bytes >= 4; bytes -= 4)
        *p++ = value;
}

void start_timer() {
    startclock = cvnBenchClock();
}

// usec may come out negative and is not normalised: from 1.900000 to 2.100000 gives 1 and -800000,
// which DoBench adds up to 200000.
void stop_timer() {
    const BenchTime now = cvnBenchClock();
    timetaken = BenchTime{now.sec - startclock.sec, now.usec - startclock.usec};
}

void DoBench(const char* label, unsigned pixels, void (*routine)()) {
    // One untimed call first, so first-use costs stay out of the result.
    routine();
    unsigned n = 1;
    double t = 0;
    for (;;) {
        start_timer();
        for (unsigned k = 0; k < n; k++)
            routine();
        Sync();
        stop_timer();
        t = 1000000.0 * timetaken.sec + timetaken.usec;
        // The cap on n stops the doubling before it would wrap to 0.
        if (t >= 100000 || n >= 0x80000000u) break;
        n *= 2;
    }
    // Pixels per microsecond equal Mpix/s, and the factor 100 keeps two decimals in an integer: 16
    // calls of 160000 pixels in 128000 microseconds give 2000, printed as 20.00.
    const auto r = static_cast<CARD32>(static_cast<double>(n) * pixels * 100.0 / t);
    const CARD32 b = (r * static_cast<CARD32>(Info().FramebufferBitsPerPixel)) >> 3;
    ErrorF("%-46s %4u.%02u Mpix/sec (%u.%02u MB/s)\n", label, r / 100, r % 100, b / 100, b % 100);
}

void cvnBench() {
    const AccelInfoRec& a = Info();
    const int bytesPerPixel = a.FramebufferBitsPerPixel / 8;
    if (bytesPerPixel <= 0) return;
    // The last value rounds 40000 bytes up to whole rows: 40 rows at a stride of 1024.
    Run({"CPU to framebuffer", static_cast<unsigned>(400000 / bytesPerPixel), CpuToFramebuffer, 0,
         (40000 + a.FramebufferWidth * bytesPerPixel - 1) / (a.FramebufferWidth * bytesPerPixel)});
    if (a.SubsequentFillRectSolid) {
        Run({"10x1 solid rectangle fill", 10000, SolidFill<1000, 10, 1, 255>, 265, 256});
        Run({"40x40 solid rectangle fill", 160000, SolidFill<100, 40, 40, ~0>, 139, 139});
        Run({"400x400 solid rectangle fill", 1600000, SolidFill<10, 400, 400, ~0>, 409, 409});
    }
    if (a.SubsequentScreenToScreenCopy) {
        Run({"10x10 screen copy", 40000, Copy<400, 10, false>, 410, 410});
        Run({"40x40 screen copy", 80000, Copy<50, 40, false>, 90, 90});
        Run({"400x400 screen copy", 320000, Copy<2, 400, false>, 402, 402});
        Run({"400x400 aligned screen copy (scroll)", 320000, Copy<2, 400, true>, 400, 402});
    }
    if (a.Subsequent8x8PatternFill) {
        Run({"10x10 8x8 pattern fill", 40000, Pattern<400, 10>, 409, 409});
        Run({"400x400 8x8 pattern fill", 1600000, Pattern<10, 400>, 409, 409});
    }
    // Ends the run, so a test that does not use colour expansion belongs above this line.
    if (a.ScreenDriver && OFLG_ISSET(OPTION_KAA_NO_COLOR_EXP, &a.ScreenDriver->options)) return;
    if (a.Subsequent8x8PatternColorExpand) {
        Run({"10x10 8x8 color expand pattern fill", 40000, ColorPattern<400, 10>, 10, 408});
        Run({"400x400 8x8 color expand pattern fill", 1600000, ColorPattern<10, 400>, 400, 408});
    }
    if (a.SubsequentCPUToScreenColorExpand) {
        Run({"10x10 CPU-to-screen color expand", 10000, CpuExpandSmall, 109, 109});
        Run({"416x400 CPU-to-screen color expand", 332800, CpuExpandLarge, 416, 400});
    }
    if (a.SubsequentScanlineScreenToScreenColorExpand)
        Run({"416x400 scanline screen-to-screen color expand", 166400, ScanlineExpand, 416, 400});
    if (a.SubsequentScreenToScreenColorExpand)
        Run({"10x10 screen-to-screen color expand", 20000, ScreenExpand, 265, 411});
}
