// The start-up benchmark over an injected clock: how often a routine runs,
// the throughput arithmetic and its lines, and tests that would reach past
// video memory left out.
#include <string>

#include "hw/corvane/kaa/cvnBench.h"
#include "unit/hw_kaa/kaa_fixture.h"

namespace {

using namespace kaatest;

// Each routine run advances the clock by the step.
long clockNow = 0; // microseconds
long clockStep = 0;
int runs = 0;
BenchTime FakeClock() {
    return BenchTime{static_cast<INT32>(clockNow / 1000000),
                     static_cast<INT32>(clockNow % 1000000)};
}
void Routine() {
    runs++;
    clockNow += clockStep;
}

class BenchTest : public AccelScreen<cfb::Pix16> {
  protected:
    void SetUp() override {
        AccelScreen::SetUp();
        saved_ = cvnBenchClock;
        cvnBenchClock = FakeClock;
        clockNow = 999999;
        runs = 0;
    }
    void TearDown() override {
        cvnBenchClock = saved_;
        AccelScreen::TearDown();
    }
    std::string Bench(const char* label, unsigned pixels) {
        testing::internal::CaptureStderr();
        DoBench(label, pixels, Routine);
        return testing::internal::GetCapturedStderr();
    }

  private:
    BenchTime (*saved_)() = nullptr;
};

TEST_F(BenchTest, SlowRoutinesRunOnceFastOnesDoubleUntilATenthOfASecond) {
    struct Case {
        long step;
        int timedRuns;
    };
    for (const Case c : {Case{100000, 1}, Case{250000, 1}, Case{30000, 4}, Case{1000, 128}}) {
        clockStep = c.step;
        runs = 0;
        Bench("x", 1);
        // One untimed run, then passes of 1, 2, 4 ... runs.
        EXPECT_EQ(runs, 1 + 2 * c.timedRuns - 1) << c.step;
    }
}

TEST_F(BenchTest, ThroughputIsTruncatedToHundredths) {
    // 1234500 pixels in 0.1 s: 12.345 Mpix/s at 16 bits per pixel.
    clockStep = 100000;
    EXPECT_EQ(Bench("40x40 solid rectangle fill", 1234500),
              "40x40 solid rectangle fill                       12.34 Mpix/sec (24.68 MB/s)\n");
}

TEST_F(BenchTest, FillAndCopyDriverPrintsEightLinesWhenMemoryHoldsThem) {
    MockConfig c = Config();
    c.width = 1024;
    c.height = 512;
    mock.reset();
    mock = std::make_unique<MockAccel>(c);
    AccelInfoRec& a = cvnAccelInfoRec;
    a.ScreenDriver = &driver;
    a.SubsequentCPUToScreenColorExpand = nullptr;
    a.SubsequentScanlineScreenToScreenColorExpand = nullptr;
    clockStep = 0;
    cvnBenchClock = [] {
        clockNow += 200000;
        return FakeClock();
    };
    struct Case {
        int videoRam; // kbytes
        int lines;
    };
    // 1024 pixels of 2 bytes: 409 rows fit in 818 kbytes; the 10x10 copy
    // reaches row 410, the 400x400 fill row 409.
    for (const Case k : {Case{1024, 8}, Case{818, 7}, Case{0, 0}}) {
        driver.videoRam = k.videoRam;
        testing::internal::CaptureStderr();
        cvnBench();
        const std::string log = testing::internal::GetCapturedStderr();
        int lines = 0;
        for (char ch : log)
            lines += ch == '\n';
        EXPECT_EQ(lines, k.lines) << log;
        if (k.lines == 8) {
            EXPECT_EQ(log.rfind("CPU to framebuffer", 0), 0u) << log;
            EXPECT_NE(log.find("400x400 aligned screen copy (scroll)"), std::string::npos);
            EXPECT_NE(log.find(" Mpix/sec ("), std::string::npos);
        }
    }
}

TEST(FastMemset, WholeBlocksThenSingleWords) {
    CARD32 words[40] = {};
    fastmemset(words, 0xA5A5A5A5, 37 * 4);
    for (int k = 0; k < 40; k++)
        EXPECT_EQ(words[k], k < 37 ? 0xA5A5A5A5u : 0u) << k;
}

} // namespace
