// The screen as a PNG file, so that a person can see what clients drew:
// the root window's pixels read through the screen's GetImage, turned into
// 8-bit red, green and blue through the installed colormap (8 bits per
// pixel) or the root visual's masks.
#include <png.h>

#include <cstdio>
#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/colormap/colormap.h"
#include "core/resource/resource.h"
#include "core/screen/screen.h"
#include "core/window/window.h"
#include "hw/corvane/memscreen/cvnMemScreen.h"

namespace {

// Builds the whole picture in one buffer of w * h * 3 bytes, a scan line at a time, and only then
// hands it to cvnWritePng, which needs no screen and takes any such buffer. The root visual picks
// the conversion: TrueColor and DirectColor pixels are split by Channel, while other classes are
// looked up in a Palette that ReadPalette fills once before the first line. A FALSE return leaves
// an earlier file at the path as it was.
constexpr unsigned ZPixmap = 2;

const Visual* RootVisual(const Screen* pScreen) {
    for (int i = 0; i < pScreen->numVisuals; i++)
        if (pScreen->visuals[i].vid == pScreen->rootVisual) return &pScreen->visuals[i];
    return nullptr;
}

// One channel's bits scaled to 0 .. 255.
unsigned char Channel(CARD32 pixel, CARD32 mask, int offset) {
    // The shifted mask is the channel's largest value. Mask 0xF800 at offset 11 gives 31, so pixel
    // 0x8000 has v = 16 and becomes 16 * 255 / 31 = 131. An empty mask would divide by zero.
    CARD32 max = mask >> offset;
    if (!max) return 0;
    CARD32 v = (pixel & mask) >> offset;
    return static_cast<unsigned char>(v * 255 / max);
}

struct Palette {
    unsigned char rgb[256][3];
};

// The installed colormap's first 256 cells; grey levels when none is.
void ReadPalette(Screen* pScreen, const Visual* pVisual, Palette* pal) {
    // Grey goes in first, so the early returns below leave a full table and cells past the
    // visual's own count stay grey.
    for (int i = 0; i < 256; i++)
        pal->rgb[i][0] = pal->rgb[i][1] = pal->rgb[i][2] = static_cast<unsigned char>(i);
    XID installed = 0;
    if (pScreen->ListInstalledColormaps(pScreen, &installed) < 1) return;
    auto* pmap = static_cast<Colormap*>(LookupIDByType(installed, RT_COLORMAP));
    if (!pmap) return;
    int cells = pVisual->ColormapEntries > 0 && pVisual->ColormapEntries < 256
                    ? pVisual->ColormapEntries
                    : 256;
    CARD32 pixels[256];
    xrgb colours[256];
    for (int i = 0; i < cells; i++)
        pixels[i] = static_cast<CARD32>(i);
    if (QueryColors(pmap, cells, pixels, colours) != Success) return;
    for (int i = 0; i < cells; i++) {
        pal->rgb[i][0] = static_cast<unsigned char>(colours[i].red >> 8);
        pal->rgb[i][1] = static_cast<unsigned char>(colours[i].green >> 8);
        pal->rgb[i][2] = static_cast<unsigned char>(colours[i].blue >> 8);
    }
}

} // namespace

Bool cvnWriteSnapshot(Screen* pScreen, const char* path) {
    Window* root = WindowTable[pScreen->myNum];
    const Visual* pVisual = RootVisual(pScreen);
    if (!root || !pVisual || !path) return FALSE;
    const int w = pScreen->width, h = pScreen->height, depth = pScreen->rootDepth;
    int bpp = 0;
    // Depth alone does not give the pixel size: depth 24 may be stored in 24 or 32 bits. A depth
    // with no format leaves bpp 0, which the next test refuses along with sizes under a byte.
    for (int i = 0; i < screenInfo.numPixmapFormats; i++)
        if (screenInfo.formats[i].depth == depth) bpp = screenInfo.formats[i].bitsPerPixel;
    if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return FALSE;

    const bool indexed = pVisual->visualClass != TrueColor && pVisual->visualClass != DirectColor;
    Palette pal;
    if (indexed) ReadPalette(pScreen, pVisual, &pal);

    // Rows arrive padded: 101 pixels of 8 bits take 104 bytes where rows are padded to 32 bits.
    const int lineBytes = PixmapBytePad(w, depth);
    auto line = XPtrCallocArray<unsigned char>(static_cast<unsigned long>(lineBytes));
    auto rgb = XPtrCallocArray<unsigned char>(static_cast<unsigned long>(w) * 3 *
                                              static_cast<unsigned long>(h));
    if (!line || !rgb) return FALSE;
    for (int y = 0; y < h; y++) {
        pScreen->GetImage(&root->drawable, 0, y, w, 1, ZPixmap, ~0UL,
                          reinterpret_cast<char*>(line.get()));
        unsigned char* out = rgb.get() + static_cast<long>(y) * w * 3;
        for (int x = 0; x < w; x++, out += 3) {
            CARD32 pixel = 0;
            // Copying avoids a misaligned read. Bytes not copied stay 0, and on a little-endian
            // machine the copied ones are the low ones: hex 11 22 33 at 24 bits becomes 0x332211.
            std::memcpy(&pixel, line.get() + static_cast<long>(x) * (bpp / 8),
                        static_cast<size_t>(bpp / 8));
            if (indexed) {
                std::memcpy(out, pal.rgb[pixel & 0xff], 3);
            } else {
                out[0] = Channel(pixel, pVisual->redMask, pVisual->offsetRed);
                out[1] = Channel(pixel, pVisual->greenMask, pVisual->offsetGreen);
                out[2] = Channel(pixel, pVisual->blueMask, pVisual->offsetBlue);
            }
        }
    }

    return cvnWritePng(path, w, h, rgb.get());
}

Bool cvnWritePng(const char* path, int w, int h, const unsigned char* rgb) {
    // Written aside and renamed, so that a reader never sees half a file.
    char temp[4096];
    // snprintf returns the length it needed, so 4096 or more means a cut-off name, which must not
    // be opened.
    if (std::snprintf(temp, sizeof temp, "%s.part", path) >= static_cast<int>(sizeof temp))
        return FALSE;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, temp, 0, rgb, w * 3, nullptr)) {
        png_image_free(&image);
        // A failed write may leave part of a file under the temporary name.
        std::remove(temp);
        return FALSE;
    }
    return std::rename(temp, path) == 0;
}
