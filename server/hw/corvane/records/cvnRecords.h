// The display layer's records that all its parts share, the OS/2 layer and
// the acceleration layer among them: the screen drivers, their modes and
// monitors and options, the mouse, and the layer's state.
#pragma once

#include <atomic>
#include <cstdarg>

#include "base/misc.h"
#include "os/os.h"

struct Screen;
struct InputDevice;
// Video mode flags.
constexpr int V_PHSYNC = 0x1;
constexpr int V_NHSYNC = 0x2;
constexpr int V_PVSYNC = 0x4;
constexpr int V_NVSYNC = 0x8;
constexpr int V_INTERLACE = 0x10;
constexpr int V_DBLSCAN = 0x20;

constexpr int MAXCLOCKS = 128;
constexpr int MAX_HSYNC = 8;
constexpr int MAX_VREFRESH = 8;

// One video mode; a driver's modes form a circular doubly linked ring.
struct ModeLineRec {
    ModeLineRec* prev;
    ModeLineRec* next;
    char* name;
    int Clock;      // index into the driver's clock table once looked up
    int SynthClock; // the configured dot clock in kHz
    int HDisplay, HSyncStart, HSyncEnd, HTotal;
    int VDisplay, VSyncStart, VSyncEnd, VTotal;
    int HSkew;
    int Flags;
    int CrtcHDisplay, CrtcHSyncStart, CrtcHSyncEnd, CrtcHTotal;
    int CrtcVDisplay, CrtcVSyncStart, CrtcVSyncEnd, CrtcVTotal;
    int CrtcHSkew;
    Bool CrtcHAdjusted, CrtcVAdjusted;
    int PrivSize;
    INT32* Private; // PrivSize words of the mode's own (Xalloc), or null
};

struct SyncRange {
    float lo, hi;
};

struct MonitorRec {
    char* id;
    char* vendor;
    char* model;
    int n_hsync;
    SyncRange hsync[MAX_HSYNC]; // kHz
    int n_vrefresh;
    SyncRange vrefresh[MAX_VREFRESH]; // Hz
    ModeLineRec* Modes;               // the monitor's own modes, a plain list through next
};

// A 256-bit set of option tokens.
struct OFlagSet {
    CARD32 bits[8];
};
constexpr bool OFLG_ISSET(int token, const OFlagSet* set) {
    return token >= 0 && token < 256 && (set->bits[token >> 5] >> (token & 31)) & 1;
}
constexpr void OFLG_SET(int token, OFlagSet* set) {
    if (token >= 0 && token < 256) set->bits[token >> 5] |= 1u << (token & 31);
}
constexpr void OFLG_CLR(int token, OFlagSet* set) {
    if (token >= 0 && token < 256) set->bits[token >> 5] &= ~(1u << (token & 31));
}

// Option tokens.
constexpr int OPTION_CLKDIV2 = 7;
constexpr int OPTION_NO_PIXMAP_CACHE = 67;
constexpr int OPTION_SYNC_ON_GREEN = 84;
constexpr int OPTION_POWER_SAVER = 123;
constexpr int OPTION_BLOCK_WRITE = 126;
constexpr int OPTION_NO_PROGRAM_CLOCKS = 129;
constexpr int OPTION_PCI_RETRY = 137;
constexpr int OPTION_KAA_BENCHMARK = 230;
constexpr int OPTION_KAA_NO_COLOR_EXP = 231;
constexpr int OPTION_LEGEND = 232;
constexpr int OPTION_NOACCEL = 233;
constexpr int OPTION_SW_CURSOR = 234;
constexpr int OPTION_FIREGL_3000 = 235;
constexpr int OPTION_OVERCLOCK_MEM = 236;

// Keywords a device section may use; a driver lists those it accepts.
enum DeviceToken {
    CHIPSET = 1,
    CLOCKS,
    OPTION,
    VIDEORAM,
    CLOCKPROG,
    BIOSBASE,
    MEMBASE,
};

constexpr int CLOCK_OPTION_PROGRAMABLE = 0x1;

struct ScreenDriverRec {
    Bool configured;
    int tmpIndex; // order key: the screen section's position in the file
    int scrnIndex;
    Bool (*Probe)();
    Bool (*Init)(int index, Screen* pScreen, int argc, char** argv);
    // False when the driver cannot show the mode; reasons printed when verbose.
    Bool (*ValidMode)(ModeLineRec* mode, Bool verbose, int flag);
    void (*EnterLeaveVT)(Bool enter, int screenIndex);
    void (*EnterLeaveMonitor)(Bool enter);
    void (*EnterLeaveCursor)(Bool enter);
    void (*AdjustFrame)(int x, int y);
    Bool (*SwitchMode)(ModeLineRec* mode);
    void (*SetDPMSLevel)(int level);
    void (*PrintIdent)();
    int depth;
    struct {
        int red, green, blue;
    } weight;
    int bitsPerPixel;
    int defaultVisual;      // a visual class, -1 when not configured
    const char* name;       // the driver's name, used in messages
    const int* validTokens; // DeviceToken values, ended by 0
    OFlagSet validOptions;
    OFlagSet options;
    int clockOptions; // CLOCK_OPTION_PROGRAMABLE: a programmable clock
    unsigned long memBase;
    unsigned long biosBase;
    int videoRam; // kbytes
    char* chipset;
    char* clockprog;
    int dacSpeeds[4]; // kHz, at 8, 16, 24 and 32 bits per pixel
    int maxClock;     // kHz
    int displayWidth;
    int virtualX, virtualY;
    int frameX0, frameY0, frameX1, frameY1;
    int clocks;
    int clock[MAXCLOCKS]; // kHz
    ModeLineRec* modes;   // the current mode of the ring
    MonitorRec* monitor;
    int directMode;
    void (*setPage)(int page);
    unsigned long linearBase;
    unsigned long linearSize;
    int patchLevel;
    // The names of the configured modes, tried in order by the probe.
    char** modeNames;
    int numModeNames;
};

struct MouseDeviceRec {
    int (*mseProc)(InputDevice* device, int what);
    void (*mseEvents)(MouseDeviceRec* mouse);
    int mseFd;
    char* mseDevice;
    int mseType;
    int baudRate;
    int sampleRate;
    int lastButtons;
    int buttons;
    int emulateState;
    Bool emulate3Buttons;
    int emulate3Timeout; // ms
    Bool chordMiddle;
    int mouseFlags;
    int resolution;
};

// Mouse protocols the pointer section may name.
constexpr int P_OSMOUSE = 0;

// The console's keyboard handle, -1 until the keyboard is open: the OS/2
// threads read it while the server thread sets it.  Copying the record
// copies its present value.
struct ConsoleHandle {
    std::atomic<long> value{-1};
    ConsoleHandle() = default;
    ConsoleHandle(const ConsoleHandle& other) : value(other.value.load()) {}
    ConsoleHandle& operator=(const ConsoleHandle& other) {
        value = other.value.load();
        return *this;
    }
    ConsoleHandle& operator=(long handle) {
        value = handle;
        return *this;
    }
    operator long() const { return value.load(); }
};

// A flag one thread sets and another clears: a store publishes what its
// writer did before it to the thread that loads it.  Copying the record
// copies the present value.
struct SharedFlag {
    std::atomic<Bool> value{FALSE};
    SharedFlag() = default;
    SharedFlag(const SharedFlag& other) : value(other.value.load(std::memory_order_acquire)) {}
    SharedFlag& operator=(const SharedFlag& other) { return *this = static_cast<Bool>(other); }
    SharedFlag& operator=(Bool flag) {
        value.store(flag, std::memory_order_release);
        return *this;
    }
    operator Bool() const { return value.load(std::memory_order_acquire); }
};

struct CvnInfoRec {
    InputDevice* kbdDevice;
    void (*kbdEvents)();
    ConsoleHandle consoleHandle;
    int kbdType;
    int kbdRate;
    int kbdDelay;
    Bool autoRepeat;
    Bool capsLock, numLock, scrollLock, modeSwitchLock;
    Bool serverNumLock;
    InputDevice* pointerDevice;
    MouseDeviceRec* mouseDev;
    CARD32 lastEventTime;
    SharedFlag vtRequestsPending; // set by the console-switch thread
    Bool inputPending;
    Bool dontZap;
    Bool dontZoom;
    int currentScreen;
    Bool sharedMonitor;
    char* vtinit;
    // Names handed to the keyboard extension.
    char* xkbrules;
    char* xkbmodel;
    char* xkblayout;
    char* xkbvariant;
    char* xkboptions;
    char* xkbkeymap;
    char* xkbkeycodes;
    char* xkbtypes;
    char* xkbcompat;
    char* xkbsymbols;
    char* xkbgeometry;
};

// Defined here, below the OS/2 layer whose threads share it.
extern CvnInfoRec cvnInfo;

struct CvnWeight {
    CARD16 red, green, blue;
};
extern CvnWeight cvnweight;
// Read by the OS/2 layer's popup recovery too.
extern Bool cvnVTSema;
// -quiet silences the OS/2 layer's messages too.
extern int cvnVerbose;
// The drivers' and the acceleration layer's reports of what they found and
// chose: not printed with -quiet.
inline void cvnInfoF(const char* format, ...) XC_PRINTF(1, 2);
inline void cvnInfoF(const char* format, ...) {
    if (cvnVerbose <= 0) return;
    va_list args;
    va_start(args, format);
    VErrorF(format, args);
    va_end(args);
}
