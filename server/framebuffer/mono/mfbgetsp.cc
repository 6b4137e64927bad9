// Depth-1 span reads.
#include "framebuffer/mono/mfbgetsp.h"

#include <cstring>

#include "core/screen/pixmap.h"
#include "core/screen/screen.h"

// Copies each span bit by bit from a pixmap, or from the screen's pixmap for other drawables,
// leaving zeros for pixels past the row's end and for whole spans that start left of 0 or lie on a
// row outside the pixmap.
void mfbGetSpans(Drawable* pDrawable, int, Point* ppt, int* pwidth, int nspans, char* pdstStart) {
    Pixmap* pPix = pDrawable->type == DrawablePixmap
                       ? reinterpret_cast<Pixmap*>(pDrawable)
                       : static_cast<Pixmap*>(pDrawable->pScreen->devPrivate);
    const auto* base = static_cast<const unsigned char*>(pPix->devPrivate.ptr);
    auto* dst = reinterpret_cast<unsigned char*>(pdstStart);
    const int rowPixels = pPix->devKind * 8;
    for (int i = 0; i < nspans; i++) {
        int x = ppt[i].x, y = ppt[i].y, w = pwidth[i] > 0 ? pwidth[i] : 0;
        // A width of 33 rounds up to 2 words, so the next span starts 8 bytes on; a width of 0
        // takes none.
        size_t words = (static_cast<size_t>(w) + 31) / 32;
        std::memset(dst, 0, words * 4);
        if (base && y >= 0 && y < pPix->drawable.height && x >= 0) {
            const unsigned char* row = base + static_cast<long>(y) * pPix->devKind;
            int end = x + w < rowPixels ? x + w : rowPixels;
            for (int px = x; px < end; px++)
                if ((row[px >> 3] >> (px & 7)) & 1) dst[(px - x) >> 3] |= 1 << ((px - x) & 7);
        }
        dst += words * 4;
    }
}
