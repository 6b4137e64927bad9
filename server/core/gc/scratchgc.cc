// Scratch GCs: the per-screen pool, GCs made without a drawable, and the
// default stipple drawn with them.
#include "base/xalloc.h"
#include "core/gc/gcpriv.h"
#include "core/resource/resource.h"
#include "core/screen/screen.h"

namespace {

// Pool entries: 0 for depth 1, then one per entry of the depth list.
int PoolSize(const Screen* pScreen) {
    int n = pScreen->numDepths + 1;
    // The clamp keeps loops over the pool within MAXFORMATS + 1 entries even if numDepths is out
    // of range.
    return n > MAXFORMATS + 1 ? MAXFORMATS + 1 : (n < 0 ? 0 : n);
}

} // namespace

// Makes a GC from the defaults and a depth alone. The caller owns it; null means that allocation
// or the screen's CreateGC failed.
GC* CreateScratchGC(Screen* pScreen, unsigned depth) {
    GC* pGC = AllocateGC(pScreen);
    if (!pGC) return nullptr;
    SetGCDefaults(pGC, pScreen, depth);
    pGC->serialNumber = 0;
    // Scratch GCs start without a stipple, since the default stipple is itself drawn with one.
    pGC->stipple = nullptr;
    if (!pScreen->CreateGC(pGC)) {
        FreeGC(pGC, 0);
        return nullptr;
    }
    return pGC;
}

// Fills the pool completely or not at all.
Bool CreateGCperDepth(int screenNum) {
    Screen* pScreen = screenInfo.screens[screenNum];
    GC** ppGC = pScreen->GCperDepth;
    int n = pScreen->numDepths + 1;
    if (n > MAXFORMATS + 1) return FALSE;
    // Bit i + 1 of rgf is set while entry i is lent out, so zero means that all are free.
    pScreen->rgf = 0;
    for (int i = 0; i < n; i++) {
        unsigned depth = i == 0 ? 1 : pScreen->allowedDepths[i - 1].depth;
        ppGC[i] = CreateScratchGC(pScreen, depth);
        if (!ppGC[i]) {
            // The failed slot is already null, so the unwinding starts at the entry below it.
            while (--i >= 0) {
                FreeGC(ppGC[i], 0);
                ppGC[i] = nullptr;
            }
            // With every bit set, no entry counts as free.
            pScreen->rgf = ~0u;
            return FALSE;
        }
        ppGC[i]->graphicsExposures = FALSE;
    }
    return TRUE;
}

void FreeGCperDepth(int screenNum) {
    Screen* pScreen = screenInfo.screens[screenNum];
    // Walks the whole array and skips null slots, so a partly filled pool is handled too.
    for (GC*& pGC : pScreen->GCperDepth) {
        if (pGC) FreeGC(pGC, 0);
        pGC = nullptr;
    }
    pScreen->rgf = ~0u;
}

// Lends a pooled GC of the given depth, or makes a new one if none is free. The caller must return
// it through FreeScratchGC, and gets null if creation fails.
GC* GetScratchGC(unsigned depth, Screen* pScreen) {
    for (int i = 0; i < PoolSize(pScreen); i++) {
        GC* pGC = pScreen->GCperDepth[i];
        CARD32 bit = 1u << (i + 1);
        if (!pGC || pGC->depth != depth || (pScreen->rgf & bit)) continue;
        pScreen->rgf |= bit;
        // The last borrower may have changed these fields, so they are reset at each loan.
        pGC->alu = GXcopy;
        pGC->planemask = ~0u;
        pGC->serialNumber = 0;
        pGC->fgPixel = 0;
        pGC->bgPixel = 1;
        pGC->lineWidth = 0;
        pGC->lineStyle = LineSolid;
        pGC->capStyle = CapButt;
        pGC->joinStyle = JoinMiter;
        pGC->fillStyle = FillSolid;
        pGC->fillRule = EvenOddRule;
        pGC->arcMode = ArcChord;
        pGC->patOrg = {0, 0};
        pGC->subWindowMode = ClipByChildren;
        pGC->graphicsExposures = FALSE;
        pGC->clipOrg = {0, 0};
        if (pGC->clientClipType != ClipNone) pGC->funcs->ChangeClip(pGC, ClipNone, nullptr, 0);
        // Marking everything as changed makes the next validation work from the values just set.
        pGC->stateChanges = GCAllBits;
        return pGC;
    }
    GC* pGC = CreateScratchGC(pScreen, depth);
    if (pGC) pGC->graphicsExposures = FALSE;
    return pGC;
}

void FreeScratchGC(GC* pGC) {
    Screen* pScreen = pGC->pScreen;
    for (int i = 0; i < PoolSize(pScreen); i++) {
        if (pScreen->GCperDepth[i] == pGC) {
            // A pooled GC is only marked free and stays allocated; one made outside the pool
            // matches no entry and is destroyed below.
            pScreen->rgf &= ~(1u << (i + 1));
            return;
        }
    }
    FreeGC(pGC, 0);
}

Bool CreateDefaultStipple(int screenNum) {
    Screen* pScreen = screenInfo.screens[screenNum];
    unsigned short w = 16, h = 16;
    // The screen may replace the suggested 16 by 16 with a size it prefers.
    pScreen->QueryBestSize(StippleShape, &w, &h, pScreen);
    Pixmap* pStipple = pScreen->CreatePixmap(pScreen, w, h, 1);
    if (!pStipple) return FALSE;
    GC* pgcScratch = GetScratchGC(1, pScreen);
    if (!pgcScratch) {
        pScreen->DestroyPixmap(pStipple);
        return FALSE;
    }
    pScreen->defaultStipple = pStipple;
    // Values stand in the order of their mask bits, lowest first: function, foreground, fill
    // style. Foreground 1 sets every bit of the stipple.
    CARD32 tmpval[3] = {GXcopy, 1, FillSolid};
    ChangeGC(pgcScratch, GCFunction | GCForeground | GCFillStyle, tmpval);
    // Validation must come before drawing, as it fits the GC to this drawable and may change its
    // ops.
    ValidateGC(&pStipple->drawable, pgcScratch);
    Rectangle rect = {0, 0, w, h};
    pgcScratch->ops->PolyFillRect(&pStipple->drawable, pgcScratch, 1, &rect);
    FreeScratchGC(pgcScratch);
    return TRUE;
}

void FreeDefaultStipple(int screenNum) {
    Screen* pScreen = screenInfo.screens[screenNum];
    if (pScreen->defaultStipple) pScreen->DestroyPixmap(pScreen->defaultStipple);
    // Clearing the pointer makes a second call harmless.
    pScreen->defaultStipple = nullptr;
}
