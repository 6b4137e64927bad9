// The GLINT and Permedia driver: its screen record, the state its parts
// share, and the IBM RGB RAMDAC and clock routines.
#pragma once

#include <array>
#include <cstdint>

#include "base/misc.h"
#include "hw/corvane/common/cvnScreen.h"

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

// Registers of the aperture, 32-bit words at byte offsets.
CARD32 GLINT_READ_REG(CARD32 offset);
void GLINT_WRITE_REG(CARD32 value, CARD32 offset);
// Waits until the input FIFO has room; a chip that never makes room is
// fatal after about a second.
void GLINT_SLOW_WRITE_WAIT();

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
