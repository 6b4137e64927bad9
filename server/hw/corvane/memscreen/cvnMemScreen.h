// A screen in plain memory: the display layer's screen until a driver
// sets up the hardware's.
#pragma once

#include <string>

#include "base/misc.h"

struct GC;
struct GCFuncs;
struct GCOps;
struct Pixmap;
struct Screen;
struct ScreenInfo;

struct ScreenDriverRec;

// The memory screen's driver record: no-op operations, any clock, its size
// from the configured virtual size or modes (1024x768 when neither).
extern ScreenDriverRec cvnMemDriver;

// The memory screen's last SwitchMode, AdjustFrame and set-page calls and
// its own EnterLeaveVT calls as " crtc=WxH frame=X,Y page=N memvt=LE..."
// ("none" for each not made yet).
std::string cvnMemDisplayCalls();

// The memory screen's bits per pixel (cvnbpp, 32 when not given) and the
// depth drawn in them: 8 (PseudoColor), 16, 24, or 24 in 32-bit pixels.
int cvnMemScreenBitsPerPixel();
int cvnMemScreenDepth();

// Fills the image formats the memory screen uses.
void cvnMemScreenFormats(ScreenInfo* pScreenInfo);
// The memory screen drawn by the colour framebuffer of its pixel size.
Bool cvnMemScreenInit(int index, Screen* pScreen, int argc, char** argv);
// The screen-saver and cursor procedures of a screen with nothing to show.
void cvnMemCursorProcs(Screen* pScreen);
// The unit tests' simple procedures: the cursor ones above plus window, GC,
// font and colormap procedures over plain memory.
void cvnMemScreenProcs(Screen* pScreen);

// Where -snapshot asked the screen to be written as a PNG file (null: not
// asked), and the writing itself: true when the file was written.
extern const char* cvnSnapshotPath;
Bool cvnWriteSnapshot(Screen* pScreen, const char* path);
// w x h pixels of red, green and blue bytes, row after row, as a PNG file.
Bool cvnWritePng(const char* path, int w, int h, const unsigned char* rgb);
// What the display of a screen shows, when the executable knows the
// hardware showing it (false: not written); snapshots try it first.
extern Bool (*cvnDisplaySnapshot)(Screen* pScreen, const char* path);
// With -snapshot, SIGUSR2 writes screen 0 through frameGetImage, its image
// read below the software cursor (the cursor shows).
using GetImageProc = void (*)(struct Drawable*, int, int, int, int, unsigned, unsigned long, char*);
void cvnSnapshotOnSignal(Screen* pScreen, GetImageProc frameGetImage);

// Pixmaps in plain memory: the record, its privates and the pixels in one
// allocation, rows padded as the pixmap formats say.
Pixmap* cvnMemCreatePixmap(Screen* pScreen, int width, int height, int depth);
Bool cvnMemDestroyPixmap(Pixmap* pPixmap);
// One pixel of a memory pixmap: a bit (least significant first) at 1 bit
// per pixel, else a 32-bit word.  No bounds check.
CARD32 cvnMemGetPixel(const Pixmap* pPixmap, int x, int y);
void cvnMemPutPixel(Pixmap* pPixmap, int x, int y, CARD32 pixel);

// A new GC's mi private readied and the simple funcs and ops installed.
Bool cvnMemCreateGC(GC* pGC);
// Copies of the tables cvnMemCreateGC installs, for screens that wrap some
// of their entries.
void cvnMemGCProcs(GCFuncs* pFuncs, GCOps* pOps);
