// The connection set-up block, built once per generation from the screens.
#include "core/dispatch/connblock.h"

#include <cstring>

#include "base/xalloc.h"
#include "core/input/devices.h"
#include "core/screen/screen.h"
#include "core/window/window.h"

const char VENDOR_STRING[] = "Xcorvane";

char* ConnectionInfo;
xConnSetupPrefix connSetupPrefix;
int connBlockScreenStart;

namespace {

constexpr std::size_t Pad4(std::size_t n) {
    return (n + 3) & ~std::size_t{3};
}

const Visual* FindVisual(const Screen* pScreen, VisualID vid) {
    for (int i = 0; i < pScreen->numVisuals; i++)
        if (pScreen->visuals[i].vid == vid) return &pScreen->visuals[i];
    return nullptr;
}

int VisualsFound(const Screen* pScreen, const Depth& depth) {
    int n = 0;
    for (int i = 0; i < depth.numVids; i++)
        if (FindVisual(pScreen, depth.vids[i])) n++;
    return n;
}

// Bytes of one screen's root entry with its depths and visuals.
std::size_t ScreenBytes(const Screen* pScreen) {
    std::size_t n = sizeof(xWindowRoot);
    for (int d = 0; d < pScreen->numDepths; d++)
        n += sizeof(xDepth) + sizeof(xVisualType) * static_cast<std::size_t>(VisualsFound(
                                                        pScreen, pScreen->allowedDepths[d]));
    return n;
}

// Writes one screen at p; returns the byte after it.
char* WriteScreen(char* p, int index) {
    const Screen* pScreen = screenInfo.screens[index];
    xWindowRoot root{};
    root.windowId = WindowTable[index] ? WindowTable[index]->drawable.id : pScreen->id;
    root.defaultColormap = pScreen->defColormap;
    root.whitePixel = pScreen->whitePixel;
    root.blackPixel = pScreen->blackPixel;
    root.currentInputMask = 0; // filled for each client
    root.pixWidth = static_cast<CARD16>(pScreen->width);
    root.pixHeight = static_cast<CARD16>(pScreen->height);
    root.mmWidth = static_cast<CARD16>(pScreen->mmWidth);
    root.mmHeight = static_cast<CARD16>(pScreen->mmHeight);
    root.minInstalledMaps = static_cast<CARD16>(pScreen->minInstalledCmaps);
    root.maxInstalledMaps = static_cast<CARD16>(pScreen->maxInstalledCmaps);
    root.rootVisualID = pScreen->rootVisual;
    root.backingStore = pScreen->backingStoreSupport;
    root.saveUnders = pScreen->saveUnderSupport != NotUseful;
    root.rootDepth = pScreen->rootDepth;
    root.nDepths = static_cast<CARD8>(pScreen->numDepths);
    std::memcpy(p, &root, sizeof root);
    p += sizeof root;
    for (int d = 0; d < pScreen->numDepths; d++) {
        const Depth& depth = pScreen->allowedDepths[d];
        xDepth entry{};
        entry.depth = depth.depth;
        entry.nVisuals = static_cast<CARD16>(VisualsFound(pScreen, depth));
        std::memcpy(p, &entry, sizeof entry);
        p += sizeof entry;
        for (int v = 0; v < depth.numVids; v++) {
            const Visual* visual = FindVisual(pScreen, depth.vids[v]);
            if (!visual) continue;
            xVisualType type{};
            type.visualID = visual->vid;
            type.c_class = static_cast<CARD8>(visual->visualClass);
            type.bitsPerRGB = static_cast<CARD8>(visual->bitsPerRGBValue);
            type.colormapEntries = static_cast<CARD16>(visual->ColormapEntries);
            type.redMask = visual->redMask;
            type.greenMask = visual->greenMask;
            type.blueMask = visual->blueMask;
            std::memcpy(p, &type, sizeof type);
            p += sizeof type;
        }
    }
    return p;
}

} // namespace

bool CreateConnectionBlock() {
    const std::size_t vendorLength = std::strlen(VENDOR_STRING);
    std::size_t size =
        sizeof(xConnSetup) + Pad4(vendorLength) +
        sizeof(xPixmapFormat) * static_cast<std::size_t>(screenInfo.numPixmapFormats);
    const std::size_t screenStart = size;
    for (int i = 0; i < screenInfo.numScreens; i++)
        size += ScreenBytes(screenInfo.screens[i]);
    // The prefix counts the body in 16 bits of 4-byte units.
    if (size / 4 > 0xffff) return false;

    char* block = XallocArray<char>(size);
    if (!block) return false;
    std::memset(block, 0, size);

    KeyCode minKeyCode = 0, maxKeyCode = 0;
    QueryMinMaxKeyCodes(&minKeyCode, &maxKeyCode);
    xConnSetup setup{};
    setup.release = VENDOR_RELEASE;
    setup.motionBufferSize = static_cast<CARD32>(NumMotionEvents());
    setup.nbytesVendor = static_cast<CARD16>(vendorLength);
    setup.maxRequestSize = MaxRequestUnits;
    setup.numRoots = static_cast<CARD8>(screenInfo.numScreens);
    setup.numFormats = static_cast<CARD8>(screenInfo.numPixmapFormats);
    setup.imageByteOrder = static_cast<CARD8>(screenInfo.imageByteOrder);
    setup.bitmapBitOrder = static_cast<CARD8>(screenInfo.bitmapBitOrder);
    setup.bitmapScanlineUnit = static_cast<CARD8>(screenInfo.bitmapScanlineUnit);
    setup.bitmapScanlinePad = static_cast<CARD8>(screenInfo.bitmapScanlinePad);
    setup.minKeyCode = minKeyCode;
    setup.maxKeyCode = maxKeyCode;
    char* p = block;
    std::memcpy(p, &setup, sizeof setup);
    p += sizeof setup;
    std::memcpy(p, VENDOR_STRING, vendorLength);
    p += Pad4(vendorLength);
    for (int i = 0; i < screenInfo.numPixmapFormats; i++) {
        xPixmapFormat format{};
        format.depth = screenInfo.formats[i].depth;
        format.bitsPerPixel = screenInfo.formats[i].bitsPerPixel;
        format.scanLinePad = screenInfo.formats[i].scanlinePad;
        std::memcpy(p, &format, sizeof format);
        p += sizeof format;
    }
    for (int i = 0; i < screenInfo.numScreens; i++)
        p = WriteScreen(p, i);

    Xfree(ConnectionInfo);
    ConnectionInfo = block;
    connBlockScreenStart = static_cast<int>(screenStart);
    connSetupPrefix = xConnSetupPrefix{};
    connSetupPrefix.success = 1;
    connSetupPrefix.majorVersion = X_PROTOCOL;
    connSetupPrefix.minorVersion = X_PROTOCOL_REVISION;
    connSetupPrefix.length = static_cast<CARD16>(size / 4);
    return true;
}

void FreeConnectionBlock() {
    Xfree(ConnectionInfo);
    ConnectionInfo = nullptr;
    connSetupPrefix = xConnSetupPrefix{};
    connBlockScreenStart = 0;
}
