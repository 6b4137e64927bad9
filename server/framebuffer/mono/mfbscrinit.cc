// Shared private indices, best sizes, fonts and one-bit colormaps.
#include "framebuffer/mono/mfbscrinit.h"

#include "base/protocol.h"
#include "core/colormap/colormap.h"
#include "core/dispatch/client.h"
#include "core/dispatch/dispatch.h"
#include "core/resource/privates.h"
#include "core/resource/resource.h"
#include "core/screen/screen.h"
#include "core/window/window.h"
#include "render/migc.h"

// One-bit screens share a single pair of private indices and a single visual ID, allocated once
// per server generation, and each screen then reserves its own space under those indices.
// Colormaps are tracked as one installed map per screen, and windows are told when theirs is lost
// or gained. Creating the default colormap allocates its two cells and installs it through the
// screen's hook. The private indices must be allocated before any GC private is looked up.
int mfbWindowPrivateIndex = -1;
int mfbGCPrivateIndex = -1;

namespace {
unsigned long mfbGeneration = 0;
VisualID VID = 0;
Colormap* InstalledMaps[MAXSCREENS];
} // namespace

Bool mfbAllocatePrivates(Screen* pScreen, int* pWinIndex, int* pGCIndex) {
    // A server reset starts a new generation in which earlier indices no longer hold, so they are
    // allocated again. Further screens of the same generation reuse them.
    if (mfbGeneration != serverGeneration) {
        mfbWindowPrivateIndex = AllocateWindowPrivateIndex();
        mfbGCPrivateIndex = miAllocateGCPrivateIndex();
        miRegisterGCPrivateIndex(mfbGCPrivateIndex);
        VID = FakeClientID(0);
        mfbGeneration = serverGeneration;
    }
    // Either pointer may be null if the caller does not need that index.
    if (pWinIndex) *pWinIndex = mfbWindowPrivateIndex;
    if (pGCIndex) *pGCIndex = mfbGCPrivateIndex;
    return AllocateWindowPrivate(pScreen, mfbWindowPrivateIndex, sizeof(FbWindowPrivate)) &&
           AllocateGCPrivate(pScreen, mfbGCPrivateIndex, sizeof(FbGCPrivate));
}

VisualID mfbVisualID() {
    return VID;
}

void mfbQueryBestSize(int shapeClass, unsigned short* pwidth, unsigned short* pheight,
                      Screen* pScreen) {
    switch (shapeClass) {
    case 0: // cursor
        if (*pwidth > pScreen->width) *pwidth = static_cast<unsigned short>(pScreen->width);
        if (*pheight > pScreen->height) *pheight = static_cast<unsigned short>(pScreen->height);
        break;
    case 1: // tile
    case 2: // stipple
        // Sizes go up to the next power of two: 20 has top bit 16 and becomes 32, while 16 stays.
        // Zero is skipped, as __builtin_clz is undefined for it.
        if (unsigned w = *pwidth) {
            unsigned top = 1u << (31 - __builtin_clz(w));
            // 0x8000 and above rounds up to 65536, which the reply cannot hold.
            if (w != top) *pwidth = static_cast<unsigned short>(top << 1 > 0xffff ? top : top << 1);
        }
        break;
    default:
        break;
    }
}

Bool mfbRealizeFont(Screen*, Font*) {
    return TRUE;
}
Bool mfbUnrealizeFont(Screen*, Font*) {
    return TRUE;
}

Bool mfbCreateColormap(Colormap* pmap) {
    Screen* pScreen = pmap->pScreen;
    unsigned short red0, red1;
    // The first colour allocated is white when whitePixel is 0 and black otherwise, so the order
    // of the two allocations has to match the screen's pixel values.
    if (pScreen->whitePixel == 0) {
        red0 = 0xffff;
        red1 = 0;
    } else {
        red0 = 0;
        red1 = 0xffff;
    }
    unsigned short r = red0, g = red0, b = red0;
    CARD32 pix = 0;
    if (AllocColor(pmap, &r, &g, &b, &pix, 0) != Success) return FALSE;
    // All three are set again because the call above receives them by pointer and may have changed
    // them.
    r = g = b = red1;
    if (AllocColor(pmap, &r, &g, &b, &pix, 0) != Success) return FALSE;
    return TRUE;
}

void mfbDestroyColormap(Colormap*) {}

void mfbInstallColormap(Colormap* pmap) {
    int index = pmap->pScreen->myNum;
    Colormap* oldpmap = InstalledMaps[index];
    // Reinstalling the current map sends no notices.
    if (pmap == oldpmap) return;
    // The losing windows are told before the table changes, the gaining ones after it. With
    // nothing installed yet there is nobody to tell.
    if (oldpmap) WalkTree(pmap->pScreen, TellLostMap, &oldpmap->mid);
    InstalledMaps[index] = pmap;
    WalkTree(pmap->pScreen, TellGainedMap, &pmap->mid);
}

void mfbUninstallColormap(Colormap* pmap) {
    // Only the installed map can be uninstalled; for another the request does nothing.
    if (pmap != InstalledMaps[pmap->pScreen->myNum]) return;
    XID defID = pmap->pScreen->defColormap;
    // The default map has no replacement to fall back on, so it stays.
    if (pmap->mid == defID) return;
    auto* defMap = static_cast<Colormap*>(LookupIDByType(defID, RT_COLORMAP));
    // Going through the screen's hook replaces the table entry and sends the lost and gained
    // notices.
    if (defMap) pmap->pScreen->InstallColormap(defMap);
}

int mfbListInstalledColormaps(Screen* pScreen, XID* pmaps) {
    Colormap* pmap = InstalledMaps[pScreen->myNum];
    *pmaps = pmap ? pmap->mid : 0;
    // The count is 1 even when no map is installed; the ID stored is then 0.
    return 1;
}

void mfbResolveColor(unsigned short* pred, unsigned short* pgreen, unsigned short* pblue, Visual*) {
    // The weights add up to 100, so full white gives 25599 and the threshold below sits near half
    // of that. Pure green gives 15103 and becomes white; pure red gives 7679 and becomes black.
    unsigned intensity = (30u * *pred + 59u * *pgreen + 11u * *pblue) >> 8;
    unsigned short v = intensity > 12749 ? 0xffff : 0;
    *pred = *pgreen = *pblue = v;
}

Bool mfbCreateDefColormap(Screen* pScreen) {
    Visual* pVisual = nullptr;
    for (int i = 0; i < pScreen->numVisuals; i++)
        if (pScreen->visuals[i].vid == pScreen->rootVisual) pVisual = &pScreen->visuals[i];
    if (!pVisual) return FALSE;
    Colormap* cmap = nullptr;
    // The map is created under the ID already held in defColormap, the same ID that uninstalling
    // looks up later.
    if (CreateColormap(pScreen->defColormap, pScreen, pVisual, &cmap, 0, 0) != Success)
        return FALSE;
    pScreen->InstallColormap(cmap);
    return TRUE;
}
