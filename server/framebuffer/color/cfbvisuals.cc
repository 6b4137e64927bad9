// Depths and visuals of a colour screen.
#include <bit>
#include <cstdint>

#include "base/xalloc.h"
#include "core/resource/resource.h"
#include "core/screen/screen.h"
#include "framebuffer/color/cfbcmap.h"
#include "framebuffer/color/glxhooks.h"
#include "os/opaque.h"

namespace {

// Builds the depth and visual tables of a screen and picks its root depth and default visual.
// Per-depth requests wait in a global list, filled by cfbSetVisualTypes or, if it is empty, by
// cfbInitVisuals from the server's pixmap formats. cfbInitVisuals sizes the arrays from the list
// and empties it while filling them, so requests last for one call and must be made before it. The
// GLX hook then gets the addresses of all results and decides the return value.
struct VisualTypeEntry {
    VisualTypeEntry* next;
    int depth;
    int bitsPerRGB;
    int visuals; // bit c for class c
    // Number of bits set in visuals. The arrays are sized by this, so the two must agree.
    int count;
};

VisualTypeEntry* cfbVisuals;

// The order in which a depth's classes become visuals.
constexpr int cfbVisualPriority[] = {PseudoColor, DirectColor, GrayScale,
                                     StaticColor, TrueColor,   StaticGray};

// The 64-bit shift keeps n = 32 valid, giving all ones.
constexpr CARD32 LowBits(int n) {
    return static_cast<CARD32>((std::uint64_t{1} << n) - 1);
}

void FreeVisualTypes() {
    while (VisualTypeEntry* v = cfbVisuals) {
        cfbVisuals = v->next;
        Xfree(v);
    }
}

// Splits the planes among red, green and blue from the low bits up. Depth 8 gives 3, 3 and 2 bits,
// with masks 0x07, 0x38 and 0xC0; depth 16 gives 6, 5 and 5.
void FillVisual(Visual* pVisual, int visualClass, int depth, int bitsPerRGB) {
    const int b = (depth + 2) / 3;
    *pVisual = Visual{};
    pVisual->visualClass = static_cast<short>(visualClass);
    pVisual->bitsPerRGBValue = static_cast<short>(bitsPerRGB);
    // A 16-bit field: 0 stands for 65536 cells.
    pVisual->ColormapEntries = static_cast<short>(static_cast<CARD16>(std::uint64_t{1} << depth));
    pVisual->nplanes = static_cast<short>(depth);
    // These classes index each primary separately, so the count follows the widest one: 256 at
    // depth 24.
    if (visualClass == TrueColor || visualClass == DirectColor)
        pVisual->ColormapEntries = static_cast<short>(1 << b);
    // The remaining classes keep the zero masks and offsets of the cleared struct.
    if (visualClass == StaticColor || visualClass == TrueColor || visualClass == DirectColor) {
        const int g = (depth - b + 1) / 2;
        pVisual->redMask = LowBits(b);
        pVisual->greenMask = LowBits(g) << b;
        pVisual->blueMask = LowBits(depth - b - g) << (b + g);
        pVisual->offsetRed = 0;
        pVisual->offsetGreen = b;
        pVisual->offsetBlue = b + g;
    }
}

} // namespace

// Adds to the end, so the order of calls becomes the order of depths. A visuals value of 0 yields
// a depth without visuals.
Bool cfbSetVisualTypes(int depth, int visuals, int bitsPerRGB) {
    auto* entry = XallocArray<VisualTypeEntry>(1);
    if (!entry) return FALSE;
    *entry = {nullptr, depth, bitsPerRGB, visuals, std::popcount(static_cast<unsigned>(visuals))};
    VisualTypeEntry** tail = &cfbVisuals;
    while (*tail)
        tail = &(*tail)->next;
    *tail = entry;
    return TRUE;
}

// A nonzero *rootDepthp on entry limits the choice of default visual to that depth.
Bool cfbInitVisuals(Visual** visualp, Depth** depthp, int* nvisualp, int* ndepthp, int* rootDepthp,
                    VisualID* defaultVisp, unsigned long sizes, int bitsPerRGB) {
    if (!cfbVisuals) {
        for (int f = 0; f < screenInfo.numPixmapFormats; f++) {
            const PixmapFormat& fmt = screenInfo.formats[f];
            int visuals = 0;
            // Depths above 10 get TrueColor and DirectColor (0x30), depth 1 gets StaticGray, the
            // others all six classes. A format whose size is not in the mask still gets an entry,
            // with no visuals.
            if (fmt.bitsPerPixel >= 1 && fmt.bitsPerPixel <= 64 &&
                (sizes >> (fmt.bitsPerPixel - 1)) & 1)
                visuals = fmt.depth > 10 ? 0x30 : fmt.depth == 1 ? 1 << StaticGray : 0x3f;
            // A partial list must not remain, or the next call would take it for a deliberate
            // request.
            if (!cfbSetVisualTypes(fmt.depth, visuals, bitsPerRGB)) {
                FreeVisualTypes();
                return FALSE;
            }
        }
    }
    int ndepth = 0, nvisual = 0;
    for (VisualTypeEntry* v = cfbVisuals; v; v = v->next) {
        ndepth++;
        nvisual += v->count;
    }
    auto* depths = XcallocArray<Depth>(static_cast<unsigned long>(ndepth));
    auto* visuals = XcallocArray<Visual>(static_cast<unsigned long>(nvisual));
    // A null pointer counts as failure only when something was asked for.
    if ((ndepth && !depths) || (nvisual && !visuals)) {
        Xfree(depths);
        Xfree(visuals);
        FreeVisualTypes();
        return FALSE;
    }
    *depthp = depths;
    *visualp = visuals;
    *ndepthp = ndepth;
    *nvisualp = nvisual;

    Depth* pDepth = depths;
    Visual* pVisual = visuals;
    // The list head is the cursor: an entry is unlinked only once its visuals are made, so a
    // failure can still free the current entry and the rest.
    while (VisualTypeEntry* v = cfbVisuals) {
        VisualID* vids = nullptr;
        if (v->count && !(vids = XallocArray<VisualID>(static_cast<unsigned long>(v->count)))) {
            FreeVisualTypes();
            return FALSE;
        }
        *pDepth = {static_cast<CARD8>(v->depth), static_cast<INT16>(v->count), vids};
        int n = 0;
        for (int visualClass : cfbVisualPriority) {
            // Testing classes in priority order puts the preferred one first in vids, where the
            // default search begins.
            if (!(v->visuals & (1 << visualClass))) continue;
            FillVisual(pVisual, visualClass, v->depth, v->bitsPerRGB);
            pVisual->vid = FakeClientID(0);
            vids[n++] = pVisual->vid;
            pVisual++;
        }
        pDepth++;
        cfbVisuals = v->next;
        Xfree(v);
    }

    bool chosen = false;
    for (int d = 0; d < ndepth && !chosen; d++) {
        if (*rootDepthp && *rootDepthp != depths[d].depth) continue;
        for (int i = 0; i < depths[d].numVids && !chosen; i++) {
            for (int k = 0; k < nvisual; k++) {
                if (visuals[k].vid != depths[d].vids[i]) continue;
                // A negative defaultColorVisualClass accepts the first visual met; otherwise the
                // class must match.
                if (defaultColorVisualClass < 0 ||
                    defaultColorVisualClass == visuals[k].visualClass) {
                    *rootDepthp = depths[d].depth;
                    *defaultVisp = visuals[k].vid;
                    chosen = true;
                }
                break;
            }
        }
    }
    // Without a match the first depth wins, even over a requested root depth, and the visual is 0
    // if that depth has none.
    if (!chosen && ndepth) {
        *rootDepthp = depths[0].depth;
        *defaultVisp = depths[0].numVids ? depths[0].vids[0] : 0;
    }
    return glxHooks.GlxInitVisuals(visualp, depthp, nvisualp, ndepthp, rootDepthp, defaultVisp,
                                   sizes, bitsPerRGB);
}
