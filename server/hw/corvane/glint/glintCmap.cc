// The palette: the screen's colormap procedures at 8 bits per pixel, the
// software copy of what the palette holds, the starting palette and the
// palette's return after a console switch.
#include <algorithm>

#include "core/colormap/colormap.h"
#include "core/resource/resource.h"
#include "core/screen/screen.h"
#include "core/window/window.h"
#include "framebuffer/color/cfbcmap.h"
#include "hw/corvane/common/cvnScreen.h"
#include "hw/corvane/glint/glint.h"
#include "platform/machine/machine.h"

CARD8 currentglintdac[256][3];
Bool LUTInited = FALSE;

namespace {

constexpr CARD32 PaletteWriteAddress = 0x4000, PaletteData = 0x4008, PixelReadMask = 0x4010,
                 PaletteReadAddress = 0x4018;
constexpr CARD16 delayPort = 0x80;
constexpr int PaletteSize = 256;

// The driver's own record of each screen's installed map.
Colormap* InstalledMaps[MAXSCREENS];

void PaletteWrite(CARD32 value, CARD32 offset) {
    GLINT_SLOW_WRITE_REG(value, offset);
}

// The palette may be written while the server owns the display, or while
// a direct-graphics client has it without a colormap of its own, or while
// that client installs one.
bool PaletteWritable() {
    const int direct = glintInfoRec.directMode;
    return cvnVTSema || ((direct & 0x2) && !(direct & 0x200)) || (direct & 0x100);
}

void WriteEntry(CARD32 pixel, const CARD8 rgb[3]) {
    PaletteWrite(pixel, PaletteWriteAddress);
    for (int c = 0; c < 3; c++)
        PaletteWrite(rgb[c], PaletteData);
}

// The entries the map's visual drives: the whole pixel range of its masks
// for the decomposed classes, else its colormap size.
bool Decomposed(const Visual* v) {
    return v->visualClass == TrueColor || v->visualClass == DirectColor;
}
int EntryCount(const Colormap* pmap) {
    const Visual* v = pmap->pVisual;
    if (Decomposed(v)) {
        const CARD32 masks = v->redMask | v->greenMask | v->blueMask;
        return masks >= PaletteSize ? PaletteSize : static_cast<int>(masks) + 1;
    }
    return std::clamp<int>(v->ColormapEntries, 0, PaletteSize);
}

} // namespace

int glintListInstalledColormaps(Screen* pScreen, XID* pmaps) {
    Colormap* installed = InstalledMaps[pScreen->myNum];
    if (!installed) return 0;
    pmaps[0] = installed->mid;
    return 1;
}

int glintGetInstalledColormaps(Screen* pScreen, Colormap** pmaps) {
    Colormap* installed = InstalledMaps[pScreen->myNum];
    if (!installed) return 0;
    pmaps[0] = installed;
    return 1;
}

void glintStoreColors(Colormap* pmap, int ndef, ColorItem* pdefs) {
    if (!pmap || ndef <= 0 || pmap != InstalledMaps[pmap->pScreen->myNum]) return;
    // The expansion gives each pixel of the map's masks at most once, and
    // the masks of an 8-bit screen's visuals stay inside the palette.
    ColorItem directdefs[PaletteSize];
    if (Decomposed(pmap->pVisual)) {
        const Visual* v = pmap->pVisual;
        if ((v->redMask | v->greenMask | v->blueMask) >= PaletteSize) return;
        ndef = cfbExpandDirectColors(pmap, ndef, pdefs, directdefs);
        pdefs = directdefs;
    }
    const bool write = PaletteWritable();
    for (int i = 0; i < ndef; i++) {
        const ColorItem& item = pdefs[i];
        // Pixels are 32 bits wide; the palette has 256 entries.
        if (item.pixel >= PaletteSize) continue;
        CARD8* entry = currentglintdac[item.pixel];
        entry[0] = cvnrGammaMap[item.red >> 8];
        entry[1] = cvngGammaMap[item.green >> 8];
        entry[2] = cvnbGammaMap[item.blue >> 8];
        if (write) WriteEntry(item.pixel, entry);
    }
}

void glintInstallColormap(Colormap* pmap) {
    Screen* pScreen = pmap->pScreen;
    Colormap*& installed = InstalledMaps[pScreen->myNum];
    if (pmap == installed) return;
    const int count = EntryCount(pmap);
    if (installed) WalkTree(pScreen, TellLostMap, &installed->mid);
    installed = pmap;
    CARD32 pixels[PaletteSize];
    xrgb colors[PaletteSize];
    ColorItem items[PaletteSize];
    for (int i = 0; i < count; i++)
        pixels[i] = static_cast<CARD32>(i);
    QueryColors(pmap, count, pixels, colors);
    for (int i = 0; i < count; i++)
        items[i] = ColorItem{
            pixels[i], colors[i].red, colors[i].green, colors[i].blue, DoRed | DoGreen | DoBlue, 0};
    glintStoreColors(pmap, count, items);
    WalkTree(pScreen, TellGainedMap, &pmap->mid);
}

void glintUninstallColormap(Colormap* pmap) {
    Screen* pScreen = pmap->pScreen;
    if (pmap != InstalledMaps[pScreen->myNum]) return;
    auto* defMap = static_cast<Colormap*>(LookupIDByType(pScreen->defColormap, RT_COLORMAP));
    if (defMap && defMap != pmap) pScreen->InstallColormap(defMap);
}

void glintForgetColormaps(Screen* pScreen) {
    InstalledMaps[pScreen->myNum] = nullptr;
}

void glintRestoreDACvalues() {
    if (!cvnVTSema) return;
    PaletteWrite(0, PaletteWriteAddress);
    for (const auto& entry : currentglintdac)
        for (CARD8 c : entry)
            PaletteWrite(c, PaletteData);
}

void glintRestoreColor0(Screen* pScreen) {
    Colormap* installed = InstalledMaps[pScreen->myNum];
    if (!installed) return;
    const CARD32 pixel = 0;
    xrgb color{};
    QueryColors(installed, 1, &pixel, &color);
    PaletteWrite(0, PaletteWriteAddress);
    PaletteWrite(cvnrGammaMap[color.red >> 8], PaletteData);
    PaletteWrite(cvngGammaMap[color.green >> 8], PaletteData);
    PaletteWrite(cvnbGammaMap[color.blue >> 8], PaletteData);
}

void InitLUT() {
    PaletteWrite(0xFF, PixelReadMask);
    PaletteWrite(0, PaletteReadAddress);
    // Once per hardware ownership: a later generation finds the server's
    // own palette there.
    if (!AlreadyInited)
        for (CARD8& c : oldlut) {
            outb(delayPort, 0);
            c = static_cast<CARD8>(GLINT_READ_REG(PaletteData));
        }
    PaletteWrite(0, PaletteWriteAddress);
    for (int i = 0; i < PaletteSize * 3; i++)
        PaletteWrite(0, PaletteData);
    if (glintInfoRec.bitsPerPixel <= 8) {
        LUTInited = TRUE;
        return;
    }
    if (!LUTInited) {
        const bool full =
            (glintInfoRec.bitsPerPixel == 32 && ibm_id == 0x121C) || IsPermedia2Family(coprotype);
        const CARD8* gamma[3] = {cvnrGammaMap, cvngGammaMap, cvnbGammaMap};
        const int weight[3] = {cvnweight.red, cvnweight.green, cvnweight.blue};
        for (int i = 0; i < PaletteSize; i++)
            for (int c = 0; c < 3; c++) {
                if (full || weight[c] < 1 || weight[c] > 6) {
                    currentglintdac[i][c] = gamma[c][i];
                    continue;
                }
                const int m = (1 << weight[c]) - 1;
                const int level = (i >> (6 - weight[c])) & m;
                currentglintdac[i][c] = gamma[c][(level * 255 + m / 2) / m];
            }
    }
    PaletteWrite(0, PaletteWriteAddress);
    for (const auto& entry : currentglintdac)
        for (CARD8 c : entry)
            PaletteWrite(c, PaletteData);
    LUTInited = TRUE;
}

void glintBlankScreen() {}
void glintUnblankScreen() {}
