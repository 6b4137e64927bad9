// Colormap procedures of the colour framebuffer: static map contents,
// colour rounding, one installed map per screen, DirectColor expansion
// and the default colormap.
#include <cstdint>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "core/colormap/colormap.h"
#include "core/dispatch/dispatch.h"
#include "core/resource/resource.h"
#include "core/screen/screen.h"
#include "core/window/window.h"
#include "framebuffer/color/cfbcmap.h"

namespace {

using U64 = std::uint64_t;

// The installed map of each screen, its ID and the generation it was
// installed in.  The default map is freed at a reset while installed, so
// the record is never read through: listing and the notices use the ID,
// and a record of an earlier generation counts as nothing installed.
Colormap* InstalledMaps[MAXSCREENS];
// The ID is kept apart from the pointer so that it can still be reported without touching the map.
// WalkTree is handed the address of this entry.
XID InstalledIds[MAXSCREENS];
// The generation is compared on each lookup, so a server reset invalidates all the records without
// any clearing.
unsigned long InstalledGeneration[MAXSCREENS];

// The result is meant for comparing with another pointer or with null, not for reading the map
// through it.
Colormap* Installed(int index) {
    return InstalledGeneration[index] == serverGeneration ? InstalledMaps[index] : nullptr;
}

// A 16-bit intensity reduced to the visual's bits per value and expanded
// back.  No bits leave only 0; more than 16 keep the value.
unsigned Scale(U64 v, int bitsPerRGB) {
    // Returning early also keeps lim from becoming 0 in the division below.
    if (bitsPerRGB <= 0) return 0;
    if (bitsPerRGB > 16) bitsPerRGB = 16;
    if (v > 0xffff) v = 0xffff;
    const int shift = 16 - bitsPerRGB;
    const U64 lim = (U64{1} << bitsPerRGB) - 1;
    // The kept high bits are spread over the full range, so the largest value gives 65535 again.
    // With 4 bits, 0x8000 becomes 8, and 8 * 65535 / 15 is 0x8888. With 16 bits the value is
    // unchanged.
    return static_cast<unsigned>(((v >> shift) * 65535) / lim);
}

// i of max steps as a 16-bit intensity; a channel of one value is 0.
U64 Ramp(U64 i, U64 max) {
    return max ? (i * 65535) / max : 0;
}

// The weights add up to 100, so equal inputs come back unchanged and full white stays 65535.
U64 Gray(unsigned red, unsigned green, unsigned blue) {
    return (30ull * red + 59ull * green + 11ull * blue) / 100;
}

// A value rounded to a channel of max + 1 steps.
U64 ToChannel(unsigned value, U64 max) {
    // Multiplying by the number of steps and dropping 16 bits picks step 0 to max. For max = 31,
    // 0x8000 gives step 16, which Ramp turns into 33824; 65535 gives step 31 and stays 65535.
    return Ramp((U64{value} * (max + 1)) >> 16, max);
}

// The entry count is read as 16 unsigned bits, so a map of 65536 cells appears as 0 and is turned
// back into 0x10000 here.
int CellsOf(const Visual* pVisual) {
    int n = static_cast<CARD16>(pVisual->ColormapEntries);
    return n ? n : 0x10000;
}

} // namespace

// Fills in the cells of the static classes from the masks and entry count of the visual. Each
// value goes through Ramp and then Scale, the same final steps cfbResolveColor uses, so a resolved
// colour equals the contents of some cell. Dynamic classes are left as they are, and the result is
// always TRUE.
Bool cfbInitializeColormap(Colormap* pmap) {
    Visual* pVisual = pmap->pVisual;
    const int p = pVisual->bitsPerRGBValue;
    const int entries = CellsOf(pVisual);
    // A mask shifted down by its offset is the highest value of that channel: a five-bit mask
    // gives 31, hence 32 steps.
    const U64 R = pVisual->redMask >> pVisual->offsetRed;
    const U64 G = pVisual->greenMask >> pVisual->offsetGreen;
    const U64 B = pVisual->blueMask >> pVisual->offsetBlue;
    auto set = [](CARD16& field, unsigned v) { field = static_cast<CARD16>(v); };
    switch (pVisual->visualClass) {
    case TrueColor:
        // Each table as far as its channel reaches; the rest stays 0.
        for (U64 i = 0; i <= R && i < static_cast<U64>(entries); i++)
            set(pmap->red[i].co.local.red, Scale(Ramp(i, R), p));
        for (U64 i = 0; i <= G && i < static_cast<U64>(entries); i++)
            set(pmap->green[i].co.local.green, Scale(Ramp(i, G), p));
        for (U64 i = 0; i <= B && i < static_cast<U64>(entries); i++)
            set(pmap->blue[i].co.local.blue, Scale(Ramp(i, B), p));
        break;
    case StaticColor:
        for (int i = 0; i < entries; i++) {
            // The cell index is itself a pixel value, so its bits are split by the three masks.
            // The whole colour goes into the red table; green and blue tables are not touched for
            // this class.
            LocalColor& c = pmap->red[i].co.local;
            set(c.red, Scale(Ramp((i & pVisual->redMask) >> pVisual->offsetRed, R), p));
            set(c.green, Scale(Ramp((i & pVisual->greenMask) >> pVisual->offsetGreen, G), p));
            set(c.blue, Scale(Ramp((i & pVisual->blueMask) >> pVisual->offsetBlue, B), p));
        }
        break;
    case StaticGray:
        for (int i = 0; i < entries; i++) {
            // Dividing by entries - 1 makes the first cell black and the last one full white; a
            // map of one cell gets 0.
            unsigned v = Scale(Ramp(static_cast<U64>(i), static_cast<U64>(entries - 1)), p);
            LocalColor& c = pmap->red[i].co.local;
            set(c.red, v);
            set(c.green, v);
            set(c.blue, v);
        }
        break;
    default:
        break;
    }
    return TRUE;
}

// Replaces the three intensities in place with the nearest form the visual's class can show. No
// colormap is consulted, only the visual.
void cfbResolveColor(unsigned short* pred, unsigned short* pgreen, unsigned short* pblue,
                     Visual* pVisual) {
    const int p = pVisual->bitsPerRGBValue;
    auto put = [](unsigned short* field, unsigned v) { *field = static_cast<unsigned short>(v); };
    switch (pVisual->visualClass) {
    case PseudoColor:
    case DirectColor:
        put(pred, Scale(*pred, p));
        put(pgreen, Scale(*pgreen, p));
        put(pblue, Scale(*pblue, p));
        break;
    case GrayScale: {
        // The gray is computed from all three inputs before any of them is overwritten.
        unsigned g = Scale(Gray(*pred, *pgreen, *pblue), p);
        put(pred, g);
        put(pgreen, g);
        put(pblue, g);
        break;
    }
    case StaticGray: {
        const U64 entries = static_cast<U64>(CellsOf(pVisual));
        U64 g = Gray(*pred, *pgreen, *pblue);
        // With 4 entries, a gray of 0x8000 selects cell 2, and 2 of 3 steps is 43690. The bits per
        // value are applied after that, as they were when the cell was filled.
        g = Ramp((g * entries) >> 16, entries - 1);
        unsigned v = Scale(g, p);
        put(pred, v);
        put(pgreen, v);
        put(pblue, v);
        break;
    }
    // TrueColor and StaticColor land here; each channel is rounded on its own by the width of its
    // mask.
    default: {
        const U64 R = pVisual->redMask >> pVisual->offsetRed;
        const U64 G = pVisual->greenMask >> pVisual->offsetGreen;
        const U64 B = pVisual->blueMask >> pVisual->offsetBlue;
        put(pred, Scale(ToChannel(*pred, R), p));
        put(pgreen, Scale(ToChannel(*pgreen, G), p));
        put(pblue, Scale(ToChannel(*pblue, B), p));
        break;
    }
    }
}

void cfbInstallColormap(Colormap* pmap) {
    Screen* pScreen = pmap->pScreen;
    const int index = pScreen->myNum;
    if (Installed(index) == pmap) return;
    // The notices for the old map must go out before the record changes, because the walk receives
    // a pointer to the stored ID and would otherwise report the new one.
    if (Installed(index)) WalkTree(pScreen, TellLostMap, &InstalledIds[index]);
    InstalledMaps[index] = pmap;
    InstalledIds[index] = pmap->mid;
    InstalledGeneration[index] = serverGeneration;
    WalkTree(pScreen, TellGainedMap, &InstalledIds[index]);
}

// A map that is not installed, or is the default map, is left alone. Otherwise the default map
// takes its place through the screen's own install procedure, so the screen is not left without a
// map.
void cfbUninstallColormap(Colormap* pmap) {
    Screen* pScreen = pmap->pScreen;
    const int index = pScreen->myNum;
    if (Installed(index) != pmap) return;
    if (pmap->mid == pScreen->defColormap) return;
    if (auto* defMap = static_cast<Colormap*>(LookupIDByType(pScreen->defColormap, RT_COLORMAP)))
        pScreen->InstallColormap(defMap);
}

// Writes at most one ID and returns how many were written; pmaps is untouched when the answer is
// 0.
int cfbListInstalledColormaps(Screen* pScreen, XID* pmaps) {
    const int index = pScreen->myNum;
    if (!Installed(index)) return 0;
    *pmaps = InstalledIds[index];
    return 1;
}

namespace {

// Output pixels found so far: an open-addressed index over the outputs,
// so that large expansions stay linear.
struct PixelIndex {
    // Owned by the struct and released by its destructor.
    int* slots = nullptr; // output index + 1, 0 empty
    U64 size = 0;
    bool Init(U64 capacity) {
        // The size is a power of two, so a mask can wrap the probe, and at least twice the
        // capacity, so an empty slot always ends the search. A capacity of 5 gives 16 slots.
        size = 1;
        while (size < capacity * 2)
            size <<= 1;
        slots = XcallocArray<int>(static_cast<unsigned long>(size));
        return slots != nullptr;
    }
    ~PixelIndex() { Xfree(slots); }
};

} // namespace

// Turns each changed channel value into all the pixels that contain it, merging repeated pixels,
// and returns the number written to outdefs. The colours come from pmap and not from indefs, so
// the new values must already be stored in the map.
int cfbExpandDirectColors(Colormap* pmap, int ndef, const ColorItem* indefs, ColorItem* outdefs) {
    Visual* pVisual = pmap->pVisual;
    const CARD32 redMask = pVisual->redMask, greenMask = pVisual->greenMask,
                 blueMask = pVisual->blueMask;
    const int offR = pVisual->offsetRed, offG = pVisual->offsetGreen, offB = pVisual->offsetBlue;
    const CARD32 rinc = 1u << offR, ginc = 1u << offG, binc = 1u << offB;
    const U64 cellsR = (redMask >> offR) + U64{1}, cellsG = (greenMask >> offG) + U64{1},
              cellsB = (blueMask >> offB) + U64{1};

    // This is an upper bound, since pixels reached twice share one output. For a 5-6-5 visual, one
    // item with all three flags counts 2048 + 1024 + 2048 = 5120.
    U64 capacity = 0;
    for (int i = 0; i < ndef; i++) {
        if (indefs[i].flags & DoRed) capacity += cellsG * cellsB;
        if (indefs[i].flags & DoGreen) capacity += cellsR * cellsB;
        if (indefs[i].flags & DoBlue) capacity += cellsR * cellsG;
    }
    PixelIndex index;
    // If the index cannot be allocated, add searches the outputs one by one; the result is the
    // same, only slower.
    const bool hashed = capacity && index.Init(capacity);

    int nresult = 0;
    auto add = [&](CARD32 r, CARD32 g, CARD32 b, CARD8 flag) {
        const CARD32 pixel = r | g | b;
        int found = -1;
        U64 slot = 0;
        if (hashed) {
            slot = (pixel * U64{2654435761u}) & (index.size - 1);
            while (index.slots[slot]) {
                if (outdefs[index.slots[slot] - 1].pixel == pixel) {
                    found = index.slots[slot] - 1;
                    break;
                }
                slot = (slot + 1) & (index.size - 1);
            }
        } else {
            for (int k = 0; k < nresult && found < 0; k++)
                if (outdefs[k].pixel == pixel) found = k;
        }
        if (found < 0) {
            found = nresult++;
            outdefs[found] = ColorItem{pixel, 0, 0, 0, 0, 0};
            // The probe stopped at an empty slot, so that is where the new output belongs. The
            // stored number is one higher than its index, as 0 marks an empty slot.
            if (hashed) index.slots[slot] = found + 1;
        }
        ColorItem& out = outdefs[found];
        // Flags of several items add up on one pixel, while all three colours are filled in
        // whichever flag is set.
        out.flags |= flag;
        out.red = pmap->red[r >> offR].co.local.red;
        out.green = pmap->green[g >> offG].co.local.green;
        out.blue = pmap->blue[b >> offB].co.local.blue;
    };

    for (int i = 0; i < ndef; i++) {
        const ColorItem& in = indefs[i];
        if (in.flags & DoRed) {
            const CARD32 r = in.pixel & redMask;
            // The counters are 64 bits wide because a mask reaching bit 31 would make a 32-bit
            // counter wrap to 0 and never end. A zero mask still gives one pass with value 0.
            for (U64 g = 0; g <= greenMask; g += ginc)
                for (U64 b = 0; b <= blueMask; b += binc)
                    add(r, static_cast<CARD32>(g), static_cast<CARD32>(b), DoRed);
        }
        if (in.flags & DoGreen) {
            const CARD32 g = in.pixel & greenMask;
            for (U64 r = 0; r <= redMask; r += rinc)
                for (U64 b = 0; b <= blueMask; b += binc)
                    add(static_cast<CARD32>(r), g, static_cast<CARD32>(b), DoGreen);
        }
        if (in.flags & DoBlue) {
            const CARD32 b = in.pixel & blueMask;
            for (U64 r = 0; r <= redMask; r += rinc)
                for (U64 g = 0; g <= greenMask; g += ginc)
                    add(static_cast<CARD32>(r), static_cast<CARD32>(g), b, DoBlue);
        }
    }
    return nresult;
}

// Creates the default map for the root visual, allocates white and black in it and installs it
// last. The screen's pixel values are set only once both allocations have succeeded. FALSE is
// returned if the root visual is not found or a step fails.
Bool cfbCreateDefColormap(Screen* pScreen) {
    Visual* pVisual = nullptr;
    for (int i = 0; i < pScreen->numVisuals; i++)
        if (pScreen->visuals[i].vid == pScreen->rootVisual) pVisual = &pScreen->visuals[i];
    if (!pVisual) return FALSE;
    Colormap* cmap = nullptr;
    // Cells of a static class are fixed, so the whole map is allocated at once; a dynamic map
    // starts with its cells free.
    const int alloc = IsDynamicClass(pVisual->visualClass) ? AllocNone : AllocAll;
    if (CreateColormap(pScreen->defColormap, pScreen, pVisual, &cmap, alloc, 0) != Success)
        return FALSE;
    unsigned short red = 65535, green = 65535, blue = 65535;
    CARD32 white = 0, black = 0;
    if (AllocColor(cmap, &red, &green, &blue, &white, 0) != Success) return FALSE;
    // The variables are set afresh since AllocColor received their addresses for the white
    // request.
    red = green = blue = 0;
    if (AllocColor(cmap, &red, &green, &blue, &black, 0) != Success) return FALSE;
    pScreen->whitePixel = white;
    pScreen->blackPixel = black;
    pScreen->InstallColormap(cmap);
    return TRUE;
}
