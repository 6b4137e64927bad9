// The GLINT and Permedia driver: its screen record, the state its parts
// share, and the IBM RGB RAMDAC and clock routines.
#pragma once

#include <array>
#include <cstdint>

#include "base/misc.h"
#include "hw/corvane/common/cvnScreen.h"
#include "platform/machine/machine.h"

struct ColorItem;
struct Colormap;
struct Pixmap;
struct Screen;
struct Window;

// Chip types; the families are GLINT (500TX, MX), Permedia (the first one)
// and Permedia 2 (7, 9 and the TI part).
constexpr int GLINT300SX = 1;
constexpr int GLINT500TX = 2;
constexpr int PERMEDIA = 4;
constexpr int GLINTMX = 6;
constexpr int PERMEDIA2 = 7;
constexpr int PERMEDIA2V = 9;
constexpr int TIPERMEDIA2 = 0x3D07;

constexpr bool IsGlintFamily(int type) {
    return type == GLINT500TX || type == GLINTMX;
}
constexpr bool IsPermedia2Family(int type) {
    return type == PERMEDIA2 || type == TIPERMEDIA2 || type == PERMEDIA2V;
}
constexpr bool IsPermediaFamily(int type) {
    return type == PERMEDIA || IsPermedia2Family(type);
}

extern ScreenDriverRec glintInfoRec;
constexpr int glintMaxClock = 220000; // kHz
extern const int glintValidTokens[];
// Pitch codes by frame-buffer width / 32, -1 for a width the chip cannot use.
extern const std::array<int, 129> partprod500TX;
extern const std::array<int, 129> partprodPermedia;

// Driver state the probe sets.
extern int coprotype; // -1 while only a companion of a second board was seen
// A GLINT Gamma was found (not "gamma": the C library declares a function
// of that name).
extern Bool glintGamma;
extern volatile void* GLINTMMIOBase;
extern unsigned long glintLBBase;
extern CARD32 GLINTFrameBufferSize;
extern CARD32 GLINTLocalBufferSize;
extern int glintLBvideoRam; // KB
extern unsigned long ibm_id;
extern Bool VGAcore;
extern Bool UsePCIRetry;
extern int pprod;
extern pointer glintVideoMem;
extern pointer vgaBase;

Bool glintProbe();
// True for a mode the chip can show; reasons printed when verbose.
Bool glintValidMode(ModeLineRec* mode, Bool verbose, int flag);
void glintPrintIdent();

// Registers of the aperture, 32-bit words at byte offsets; inline, so that
// an engine write is the machine's short way into its store queue.
inline CARD32 GLINT_READ_REG(CARD32 offset) {
    return mmioIn32(GLINTMMIOBase, offset);
}
inline void GLINT_WRITE_REG(CARD32 value, CARD32 offset) {
    mmioOut32(GLINTMMIOBase, offset, value);
}
// Several writes in order, at Offsets: one check of the queue's room for
// all of them.
template <CARD32... Offsets, class... Values> inline void GLINT_WRITE_REGS(Values... values) {
    mmioOut32Burst<Offsets...>(GLINTMMIOBase, values...);
}
// groups runs of writes at Offsets, values(k, v) giving run k's: one
// check of the queue's room for all.
template <CARD32... Offsets, class Values>
inline void GLINT_WRITE_GROUPS(CARD32 groups, const Values& values) {
    mmioOut32Groups<Offsets...>(GLINTMMIOBase, groups, values);
}
// Waits until the input FIFO has room; a chip that never makes room is
// fatal after about a second.
void GLINT_SLOW_WRITE_WAIT();
// The wait, then the write.
void GLINT_SLOW_WRITE_REG(CARD32 value, CARD32 offset);

// ---- IBM RGB RAMDACs -------------------------------------------------------
extern CARD32 ActualDacId;
void glintOutIBMRGBIndReg(CARD16 index, CARD8 mask, CARD8 data);
CARD8 glintInIBMRGBIndReg(CARD16 index);
// (product << 8) | revision, + 0x10000 when index 0x70 has its low two
// bits set; 0 when no supported RAMDAC answers.
unsigned long glintIBMRGB_Probe();
int IBMRGB52x_Init_Stdmode(int clock);
unsigned long RGB640_CalculateMNPCForClock(unsigned long RefClock, unsigned long ReqClock,
                                           Bool IsPixClock, unsigned long MinClock,
                                           unsigned long MaxClock, unsigned long* rM,
                                           unsigned long* rN, unsigned long* rP, unsigned long* rC);
unsigned long RGB526_CalculateMNPCForClock(unsigned long RefClock, unsigned long ReqClock,
                                           Bool IsPixClock, unsigned long MinClock,
                                           unsigned long MaxClock, unsigned long* rM,
                                           unsigned long* rN, unsigned long* rP, unsigned long* rC);
// Moves the two clocks apart until neither lies within 20000 units of a
// multiple of the other.
void CheckRGBClockInteraction(unsigned long* A, unsigned long* B);
void glintIBMRGB_Init();

// ---- Permedia 2 and 2v built-in DACs ------------------------------------------
// Indexed registers: only the low byte of index is written (the 2v's index
// high register keeps its value); a non-zero mask keeps those bits.
void glintOutPM2IndReg(CARD32 index, CARD8 mask, CARD8 data);
CARD8 glintInPM2DACIndReg(CARD32 index);
// Clocks in kHz; the searches answer the clock achieved, 0 (with 0 in every
// output) when no divider set qualifies.
unsigned long PM2DAC_CalculateMNPCForClock(unsigned long ReqClock, unsigned long RefClock,
                                           unsigned char* rm, unsigned char* rn, unsigned char* rp);
void PM2DACGlintSetClock(int clock);
void PM2DACGlintSetMClock(int clock);
void PM2DACInit(int clock);
unsigned long PM2VDAC_CalculateClock(unsigned long ReqClock, unsigned long RefClock,
                                     unsigned char* prescale, unsigned char* feedback,
                                     unsigned char* postscale);
void PM2VDACGlintSetClock(int clock);
void PM2VDACInit(int clock);

// ---- Mode programming and the console's state ----------------------------------
// The timing registers of one mode, in the chip's units.
struct glintCRTCRegRec {
    CARD32 h_total;      // packed units
    CARD32 h_sync_start; // from the end of the active line
    CARD32 h_sync_end;
    CARD32 h_blank_end;  // total minus active width
    CARD32 v_total;      // lines
    CARD32 v_sync_start; // from the end of the active area, plus 1
    CARD32 v_sync_end;
    CARD32 v_blank_end; // total minus active lines
    CARD32 clock;       // kHz
    CARD32 mem_control; // register 0x0040
    CARD32 video_control;
    Bool half_horizontal;  // Permedia 2: the horizontal values are halved
    CARD32 pixel_timing;   // GLINT: 0x3078
    CARD32 ramdac_control; // GLINT: 0x3080
    CARD32 fb_control;     // GLINT: 0x1808
    CARD32 screen_stride;  // packed units
};
extern glintCRTCRegRec glintCRTCRegs;
extern int VBlank; // the line at which vertical blanking starts
// The console's registers: words 0-19 the chip's, 100-106 the Permedia 2
// DAC's, 512-767 the IBM RGB RAMDAC's.
extern CARD32 SR[768];
extern CARD8 oldlut[256 * 3]; // the console's palette, red, green, blue
extern pointer vgaNewVideoState;

void glintCalcCRTCRegs(glintCRTCRegRec* regs, ModeLineRec* mode);
void glintSetCRTCRegs(glintCRTCRegRec* regs);
Bool glintInit(ModeLineRec* mode);
void permediapreinit();
void saveGLINTstate();
void restoreGLINTstate();
void glintCleanUp();
void PermediaSaveVGAInfo();
void PermediaRestoreVGAInfo();
// Diagnostics: the timing registers and the drawing engine's first
// registers through ErrorF.
void glintDumpRegs();
void glintDumpCoreDrawRegs();

// ---- Colormaps ------------------------------------------------------------------
// What each palette entry holds or is due to hold (red, green, blue, after
// gamma), and whether the direct-colour ramp was built.
extern CARD8 currentglintdac[256][3];
extern Bool LUTInited;
// The screen's colormap procedures at 8 bits per pixel; none of them
// touches the palette for a map that is not installed.
void glintInstallColormap(Colormap* pmap);
void glintUninstallColormap(Colormap* pmap);
// 0 before any map was installed.
int glintListInstalledColormaps(Screen* pScreen, XID* pmaps);
int glintGetInstalledColormaps(Screen* pScreen, Colormap** pmaps);
// Items whose pixel is outside the palette are ignored.
void glintStoreColors(Colormap* pmap, int ndef, ColorItem* pdefs);
// The screen's installed map is forgotten (its colormaps go with the
// generation).
void glintForgetColormaps(Screen* pScreen);
void glintRestoreDACvalues();
void glintRestoreColor0(Screen* pScreen);
// Keeps the console's palette (when the server takes the chip) and loads
// the starting one: black at 8 bits per pixel, else the ramp.
void InitLUT();
void glintBlankScreen();
void glintUnblankScreen();

// ---- The screen ---------------------------------------------------------------------
extern Screen* savepScreen;
extern Pixmap* ppix; // the frame while switched away
extern Bool AlreadyInited;
extern CARD8 glintSwapBits[256];
Bool glintInitialize(int index, Screen* pScreen, int argc, char** argv);
void glintInitAperture(int index);
void glintInitEnvironment();
void glintEnterLeaveVT(Bool enter, int screenIndex);
Bool glintCloseScreen(int index, Screen* pScreen);
Bool glintSaveScreen(Screen* pScreen, Bool on);
void glintDPMSSet(int level);
void glintAdjustFrame(int x, int y);
Bool glintSwitchMode(ModeLineRec* mode);
int glintNewSerialNumber(Window* pWin, pointer data);
