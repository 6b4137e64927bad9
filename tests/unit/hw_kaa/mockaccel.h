// A drawing engine in software for the acceleration layer's tests: the
// driver's primitives over an in-memory frame buffer, with the capability
// flags, limits and restrictions a test declares.  Every primitive checks
// the restrictions it declared (a call against one fails the running test)
// and logs itself.  One engine at a time; constructing it installs it in
// the acceleration records, destroying it puts the records back.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "hw/corvane/kaa/cvnAccel.h"
#include "support/reference_render.h"

namespace kaatest {

struct MockConfig {
    int bitsPerPixel = 8;
    int width = 1024;  // pixels per scanline
    int height = 1024; // scanlines of video memory, the off-screen ones included
    unsigned accelFlags = ACCEL_SYNC_NEEDED;
    unsigned colorExpandFlags = 0;
    int errorTermBits = 0;
    int dashPatternMaxLength = 0;
    int scratchBufferSize = 0;     // bytes at the end of video memory; 0: none
    int colorExpandWindow = 0;     // bytes of the colour-expansion window; 0: none
    int colorExpandRange = 0;      // bytes of it the layer may use; 0: all
    unsigned fillRestrictions = 0; // PolyFillRectSolidFlags
    unsigned copyRestrictions = 0; // CopyAreaFlags
    bool trapezoids = false;       // SubsequentFillTrapezoidSolid present
    // Line primitives the engine offers.
    bool bresenhamLine = false;
    bool twoPointLine = false;
    bool clipRect = false; // SetClippingRectangle, whatever ACCEL_HW_CLIP says
    // Dashed primitives (with a pattern buffer of dashPatternMaxLength bits).
    bool dashedBresenhamLine = false;
    bool dashedTwoPointLine = false;
    // Colour expansion treats every byte of video memory as a pixel
    // (x and widths in bytes), as an engine that expands only 8 bits does.
    bool byteExpansion = false;
    // 8x8 pattern primitives, read as the pattern flags of accelFlags say.
    bool colorPattern = false; // SetupFor8x8PatternFill and its Subsequent
    bool monoPattern = false;  // SetupFor8x8PatternColorExpand and its Subsequent
};

// One logged call: the primitive's name and its integer arguments.
struct MockCall {
    std::string name;
    std::vector<long> args;
    bool operator==(const MockCall&) const = default;
};

class MockAccel {
  public:
    explicit MockAccel(const MockConfig& config);
    ~MockAccel();
    MockAccel(const MockAccel&) = delete;
    MockAccel& operator=(const MockAccel&) = delete;

    // Video memory; rows are FramebufferWidth pixels apart.
    refr::Image& memory() { return memory_; }
    const MockConfig& config() const { return config_; }
    const std::vector<MockCall>& calls() const { return calls_; }
    int Count(const std::string& name) const;
    void ClearCalls() { calls_.clear(); }
    // Drawing was started since the last Sync (only tracked when the engine
    // declares ACCEL_SYNC_NEEDED).
    bool busy() const { return busy_; }
    std::vector<unsigned char>& colorExpandWindow() { return window_; }
    // Draws the colour-expansion transfer in progress from the words its
    // window received; Sync and the next primitive do this too.
    void FinishExpansion();
    // Words the window received, over all transfers.
    long windowWords() const { return windowWords_; }

    // Bresenham lines given terms wider than ErrorTermBits.
    long oversizedTerms() const { return oversizedTerms_; }

    static MockAccel* current() { return current_; }

  private:
    friend struct MockPrimitives;
    void Log(const char* name, std::vector<long> args);
    void CheckRop(const char* what, unsigned restrictions, int rop, unsigned planemask);
    bool InMemory(const char* what, int x, int y, int w, int h);

    MockConfig config_;
    refr::Image memory_;
    std::vector<unsigned char> window_;
    std::vector<MockCall> calls_;
    bool busy_ = false;
    // Fill state.
    bool fillReady_ = false;
    CARD32 fillColor_ = 0;
    int fillRop_ = 3;
    unsigned fillMask_ = ~0u;
    // Copy state.
    bool copyReady_ = false;
    int xdir_ = 1, ydir_ = 1, copyRop_ = 3, transparency_ = -1;
    unsigned copyMask_ = ~0u;

    // Colour expansion through the window.
    bool expanding_ = false;
    int exX_ = 0, exY_ = 0, exW_ = 0, exH_ = 0;
    int exBg_ = -1, exFg_ = 0, exRop_ = 3, exSkip_ = 0;
    unsigned exMask_ = ~0u;
    bool exReady_ = false;
    std::vector<std::pair<long, CARD32>> exWords_; // window offset, word
    long windowWords_ = 0;
    // Scanline expansion from the scratch buffer.
    bool scReady_ = false;
    int scX_ = 0, scY_ = 0, scW_ = 0, scH_ = 0, scBg_ = -1, scFg_ = 0, scRop_ = 3, scLine_ = 0;
    unsigned scMask_ = ~0u;
    void ExpandPixel(int x, int y, bool set, int bg, int fg, int rop, unsigned mask);

    // 8x8 pattern state.
    bool patReady_ = false;
    int patX_ = 0, patY_ = 0, patRop_ = 3, patTrans_ = -1;
    unsigned patMask_ = ~0u;
    bool monoReady_ = false;
    int monoX_ = 0, monoY_ = 0, monoBg_ = -1, monoFg_ = 0, monoRop_ = 3;
    unsigned monoMask_ = ~0u;
    unsigned char MonoByte(int x, int y, int k);

    // Line state: the hardware clip rectangle (inclusive) once set.
    bool clipSet_ = false;
    int clipX1_ = 0, clipY1_ = 0, clipX2_ = 0, clipY2_ = 0;
    long oversizedTerms_ = 0;
    // Dashed line state.
    std::vector<CARD32> dashBuffer_;
    bool dashReady_ = false;
    int dashFg_ = 0, dashBg_ = -1, dashRop_ = 3, dashLength_ = 0;
    unsigned dashMask_ = ~0u;
    bool DashBit(int k) const;
    void DashPixels(int x, int y, int octant, int e, int e1, int e2, int len, int phase);
    void LinePixels(int x, int y, int octant, int e, int e1, int e2, int len);
    template <class F> void Walk(int x, int y, int octant, int e, int e1, int e2, int len, F plot);

    AccelInfoRec savedAccel_;
    GCInfoRec savedGC_;
    static MockAccel* current_;
};

} // namespace kaatest
