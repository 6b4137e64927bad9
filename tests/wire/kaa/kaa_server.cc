/*
 * Runs one whole server generation inside the test process, with the memory screen's driver
 * replaced by hooks that build the accelerated screen. Start fills the global acceleration records
 * from a simulated board or the mock, leaves the frame pointer and row width in the engines
 * record, patches the driver, then begins the generation and gives Dispatch its own thread. The
 * driver's Init hook finds the engine through that record. Stop goes the other way: the thread is
 * joined, the generation ended, the globals put back and the engine freed last. As all this state
 * is global, one Generation may live at a time.
 */
#include "kaa_server.h"

#include <cstdlib>
#include <memory>

#include "core/dispatch/dispatch.h"
#include "hw/corvane/common/cvnScreen.h"
#include "hw/corvane/glint/glintAccel.h"
#include "kaa_screen.h"
#include "support/server_generation.h"
#include "unit/hw_glint/glint_fixture.h"
#include "unit/hw_kaa/mockaccel.h"
#include "unit/os/conn_fixture.h"

namespace kaawire {

namespace {

using kaatest::MockAccel;
using kaatest::MockConfig;

// A board at 640 pixels a row with its engine started for the pixel size,
// as mode programming leaves it.
class ChipBoard : public GlintBoard {
  public:
    bool Start(Engine engine, int bpp) {
        SetUp();
        const bool glint = engine == Engine::Glint;
        ChipSpec chip;
        chip.fifoDepth = 8;
        const MachineSpec machine = Profile(glint ? "glint500tx-delta:8" : "permedia2:8");
        if (!chipRamdacProfile("rgb526", &chip.ramdac)) return false;
        Build(machine, chip);
        AddMode(640, 480);
        if (!RunProbe()) return false;
        glintInfoRec.bitsPerPixel = bpp;
        glintInfoRec.virtualY = 480;
        frame = static_cast<unsigned char*>(
            machineBarMemory(FunctionOf(machine, glint ? 0x0002 : 0x0007), 2));
        if (!frame) return false;
        GLINT_SLOW_WRITE_WAIT();
        GLINT_WRITE_REG(0, 0x0868);
        GLINT_SLOW_WRITE_WAIT();
        GLINT_WRITE_REG(1, 0x0068);
        GLINT_SLOW_WRITE_WAIT();
        if (glint)
            GLINT_WRITE_REG(bpp == 8 ? 2 : bpp == 16 ? 1 : 0, 0x80C0);
        else
            GLINT_WRITE_REG(bpp == 8 ? 0 : bpp == 16 ? 1 : bpp == 24 ? 4 : 2, 0x8AD0);
        // The board model and the screen must agree on the row width: StartEngine passes this same
        // displayWidth on as e.width.
        chipSetFrameWidth(static_cast<unsigned>(glintInfoRec.displayWidth));
        if (glint)
            GLINTAccelInit();
        else
            Permedia2AccelInit();
        // Taking the log empties it, so the register writes made above are not counted by the
        // first TakeEngineWork.
        chipTakeLog();
        return true;
    }
    void End() { TearDown(); }
    // GoogleTest's Test leaves TestBody pure virtual; the empty body lets the board be a plain
    // member that Start and End drive by hand.
    void TestBody() override {}
    unsigned char* frame = nullptr;
};

// The mock with every capability it models, its video memory twice the
// screen's height: the cache and the scratch buffer below the screen.
MockConfig EveryCapability(int bpp) {
    MockConfig c;
    c.bitsPerPixel = bpp;
    c.width = ScreenWidth;
    c.height = 2 * ScreenHeight;
    c.accelFlags = ACCEL_SYNC_NEEDED | ACCEL_PIXMAP_CACHE | ACCEL_HW_CLIP | ACCEL_PATTERN_OFFSETS |
                   ACCEL_MONO_PATTERN_TRANSPARENT;
    c.colorExpandFlags = CE_SCANLINE_PAD_DWORD | CE_LEFT_EDGE_SKIP | CE_LEFT_EDGE_SKIP_ANY_X |
                         (bpp == 24 ? CE_TRIPLE_BITS_24BPP : 0);
    c.errorTermBits = 16;
    c.dashPatternMaxLength = 64;
    c.scratchBufferSize = 8192;
    c.colorExpandWindow = 65536;
    c.trapezoids = true;
    c.bresenhamLine = c.twoPointLine = c.clipRect = true;
    c.dashedBresenhamLine = c.dashedTwoPointLine = true;
    c.colorPattern = c.monoPattern = true;
    return c;
}

struct Engines {
    ScreenChoice choice{};
    ChipBoard board;
    std::unique_ptr<MockAccel> mock;
    ScreenDriverRec mockDriver{};
    unsigned char* frame = nullptr;
    int width = 0; // pixels a row of video memory
};
// Set from Start to Stop. It is global because the driver's Init hook has a fixed signature with
// no room for a context.
Engines* engines = nullptr;
ScreenDriverRec savedMemDriver;

// Both records are cleared before either engine fills them, so no primitive or flag of an earlier
// engine in this process carries over.
bool StartEngine(Engines& e) {
    const int bpp = e.choice.bpp;
    cvnAccelInfoRec = AccelInfoRec{};
    cvnGCInfoRec = GCInfoRec{};
    if (e.choice.engine != Engine::Mock) {
        if (!e.board.Start(e.choice.engine, bpp)) return false;
        e.frame = e.board.frame;
        e.width = glintInfoRec.displayWidth;
        glintInfoRec.depth = bpp == 32 ? 24 : bpp;
        // The one screen, as start-up numbers a configured driver's.
        glintInfoRec.scrnIndex = 0;
        return true;
    }
    const MockConfig c = EveryCapability(bpp);
    e.mock = std::make_unique<MockAccel>(c);
    e.frame = e.mock->memory().bytes.data();
    e.width = c.width;
    ScreenDriverRec& d = e.mockDriver;
    d.name = "mock";
    d.depth = bpp == 32 ? 24 : bpp;
    d.bitsPerPixel = bpp;
    d.displayWidth = c.width;
    d.virtualX = c.width;
    d.virtualY = ScreenHeight;
    d.videoRam = static_cast<int>(e.mock->memory().bytes.size() / 1024);
    const int stride = static_cast<int>(e.mock->memory().stride);
    // The cache lies between the end of the visible screen and the scratch buffer. With a stride
    // of 640 bytes it runs from 640 * 200 = 128000 to 640 * 400 - 8192 = 247808.
    cvnInitPixmapCache(&d, stride * ScreenHeight, stride * c.height - c.scratchBufferSize);
    return true;
}

Bool AcceleratedScreenInit(int, Screen* pScreen, int, char**) {
    Engines& e = *engines;
    return AcceleratedScreen(pScreen, e.choice.bpp, e.frame, e.width, ScreenWidth, ScreenHeight);
}

Bool Probed() {
    return TRUE;
}

} // namespace

// The names stand in the order of Engine's values, which index them: Permedia2 at 16 bits gives
// "permedia2_bpp16".
std::string Name(const ScreenChoice& choice) {
    const char* names[] = {"glint", "permedia2", "mock"};
    return std::string(names[static_cast<int>(choice.engine)]) + "_bpp" +
           std::to_string(choice.bpp);
}

// A failed start is only recorded for Ok(); the destructor still runs Stop, which undoes just the
// steps that were reached.
Generation::Generation(const ScreenChoice& choice) : choice_(choice) {
    ok_ = Start();
}

Generation::~Generation() {
    Stop();
}

bool Generation::Start() {
    engines = new Engines;
    engines->choice = choice_;
    if (!StartEngine(*engines)) return false;
    display_ = conntest::FreeDisplay();
    if (display_ < 0) return false;
    displayText_ = std::to_string(display_);
    // The global points into displayText_, so that string must not change until Stop points
    // display elsewhere.
    display = displayText_.c_str();
    savedDefeat_ = defeatAccessControl;
    defeatAccessControl = TRUE;

    // The configured memory screen's driver, drawn by the accelerated screen.
    savedMemDriver = cvnMemDriver;
    cvnMemDriver.Probe = Probed;
    cvnMemDriver.Init = AcceleratedScreenInit;
    cvnbpp = choice_.bpp;

    // The engine and the patched driver must be in place by now, as the screen is set up from
    // them.
    own_ = tsupport::BeginServerGeneration();
    thread_ = std::thread([] { Dispatch(); });
    return true;
}

std::size_t Generation::TakeEngineWork() {
    if (!engines) return 0;
    if (choice_.engine != Engine::Mock) return chipTakeLog().registers.size();
    const std::size_t n = engines->mock->calls().size();
    engines->mock->ClearCalls();
    return n;
}

void Generation::Stop() {
    if (thread_.joinable()) {
        dispatchException |= DispatchTerminate;
        thread_.join();
    }
    // The screen draws in the engine's memory, so its generation ends before the engine is deleted
    // below.
    if (own_) {
        tsupport::EndServerGeneration(own_);
        defeatAccessControl = savedDefeat_;
        display = "0";
        cvnMemDriver = savedMemDriver;
        own_ = nullptr;
    }
    if (engines) {
        if (choice_.engine != Engine::Mock) engines->board.End();
        delete engines;
        engines = nullptr;
    }
    cvnAccelInfoRec = AccelInfoRec{};
    cvnGCInfoRec = GCInfoRec{};
    cvnbpp = -1;
}

} // namespace kaawire
