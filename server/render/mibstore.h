// Backing store: the table a framebuffer hands over, the per-window record
// and the screen set-up.
#pragma once

#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "region/regionstr.h"

struct GC;

struct BSFuncRec {
    void (*SaveAreas)(Pixmap* pBackingPixmap, Region* pObscured, int x, int y, Window* pWin);
    void (*RestoreAreas)(Pixmap* pBackingPixmap, Region* pExposed, int x, int y, Window* pWin);
    void (*SetClipmaskRgn)(GC* pBackingGC, Region* pbackingCompositeClip);
    Pixmap* (*GetImagePixmap)();
    Pixmap* (*GetSpansPixmap)();
};

namespace BSStatus {
constexpr CARD8 NoPixmap = 1;
constexpr CARD8 Virtual = 2;        // the saved region holds the recorded background only
constexpr CARD8 VirtualDrawnOn = 3; // as virtual, but newly obscured parts need a pixmap
constexpr CARD8 AllocFailed = 4;
constexpr CARD8 Contents = 5;
} // namespace BSStatus

// Pixmap coordinates are window coordinates minus (x, y).
struct miBSWindowRec {
    Pixmap* pBackingPixmap;
    INT16 x, y;
    Region SavedRegion; // window coordinates
    CARD8 viewable;
    CARD8 status;
    CARD8 backgroundState;
    PixUnion background; // holds a reference while the state is a pixmap
};

extern int miBSScreenIndex;
extern int miBSGCIndex;

void miInitializeBackingStore(Screen* pScreen, BSFuncRec* funcs);

// Paints a recorded background over the region's boxes moved by (x, y).
void miBSFillVirtualBits(Drawable* pDrawable, GC* pGC, Region* pRgn, int x, int y, unsigned state,
                         PixUnion bg, unsigned long planeMask);

// Makes the window's backing pixmap when it has none.
void miBSMakePixmap(Window* pWin);

// Paints the window's background into the pixmap over a region given in
// window coordinates.
void miBSClearBackingRegion(Window* pWin, Region* pRgn);

// Gives up what the window's record holds; those parts are exposed again.
void miBSDropHeld(Window* pWin);

// GC side: every GC of a backing-store screen watches its validations.
void miBSWrapGC(GC* pGC);
void miBSDrawGuarantee(Window* pWin, GC* pGC, int guarantee);
