// Tiles of any width, and the GC's rotated one-word tiles, into boxes and
// spans.  A tile row is a string of width x bytes-per-pixel bytes; the
// writer streams it, repeated, into the destination run word by word.
#include "base/protocol.h"
#include "framebuffer/color/cfbfill.h"
#include "framebuffer/color/cfbfillpriv.h"

namespace cfb {

namespace {

// Tile rows repeated to at least MinRun bytes, so that narrow tiles are
// written in long runs rather than a few bytes at a time.
template <class T> class TileStream {
  public:
    // In bytes. Rows at least this long are read straight from the tile without a copy.
    static constexpr int MinRun = 1024;

    // Memory for the repeated row is allocated here but filled only when a row is first asked for.
    // A failed allocation or an empty tile shows up in Ok().
    explicit TileStream(Pixmap* tile)
        : base_(static_cast<const unsigned char*>(tile->devPrivate.ptr)), devKind_(tile->devKind),
          width_(tile->drawable.width), height_(tile->drawable.height),
          rowBytes_(tile->drawable.width * T::Bytes) {
        if (rowBytes_ >= MinRun) {
            period_ = rowBytes_;
        } else if (rowBytes_ > 0) {
            // Rounds up to whole tile rows so that the pattern joins without a seam. A 10-byte row
            // gives (1024 + 9) / 10 = 103 copies, a period of 1030 bytes.
            period_ = rowBytes_ * ((MinRun + rowBytes_ - 1) / rowBytes_);
            buf_.reset(static_cast<unsigned char*>(Xalloc(static_cast<unsigned long>(period_))));
        }
    }
    // Must hold before Run is called: a zero width would divide by zero there, and a narrow tile
    // without its buffer would be read far past the end of its row.
    bool Ok() const {
        return base_ && rowBytes_ > 0 && height_ > 0 && (rowBytes_ >= MinRun || buf_);
    }
    int Height() const { return height_; }

    // Writes destination pixels x0 .. x1 - 1 of a row from tile row r,
    // tile column 0 falling on destination column ox.
    void Run(CARD32* row, int x0, int x1, int r, int ox, const Merge3& m) {
        const unsigned char* src = RowBytes(r);
        // The remainder takes the sign of the dividend. For x0 3, ox 5 and width 8 it is -2,
        // corrected to column 6.
        int c = (x0 - ox) % width_;
        if (c < 0) c += width_;
        int phase = c * T::Bytes, b = x0 * T::Bytes;
        const int b1 = x1 * T::Bytes;
        // The first piece ends where the period ends and later ones start at phase 0. With a
        // period of 1030, a phase of 4 and 3000 bytes to write, the pieces are 1026, 1030 and 944
        // bytes.
        while (b < b1) {
            int n = b1 - b < period_ - phase ? b1 - b : period_ - phase;
            MergeRowBytes<T>(row, b, b + n, src + phase, m);
            b += n;
            phase = 0;
        }
    }

  private:
    // Needs r within 0 .. height - 1, as nothing here wraps it. The pointer returned for a narrow
    // tile is good only until another row is asked for.
    const unsigned char* RowBytes(int r) {
        const unsigned char* row = base_ + static_cast<long>(r) * devKind_;
        if (!buf_) return row;
        // Runs that stay on one tile row reuse the expanded copy.
        if (r != expanded_) {
            for (int i = 0; i < period_; i += rowBytes_)
                std::memcpy(buf_.get() + i, row, static_cast<size_t>(rowBytes_));
            expanded_ = r;
        }
        return buf_.get();
    }

    // Borrowed from the pixmap, which must outlive the stream.
    const unsigned char* base_;
    int devKind_, width_, height_, rowBytes_;
    int period_ = 0;
    XPtr<unsigned char> buf_;
    // Tile row now held in buf_; -1 matches no row, so the first request fills the buffer. Later
    // changes to the tile's pixels are not noticed while the row stays the same.
    int expanded_ = -1;
};

// Remainder in 0 .. m - 1 for positive m, also for negative v: -3 and 8 give 5.
inline int Mod(int v, int m) {
    int r = v % m;
    return r < 0 ? r + m : r;
}

} // namespace

// With Copy set, alu and planemask are ignored, so the caller may choose it only for a plain copy
// to all planes. Boxes are drawn as given, without clipping.
template <class T, bool Copy>
void FillBoxTile(Drawable* pDraw, int nBox, Box* pBox, Pixmap* tile, int xrot, int yrot, int alu,
                 unsigned long planemask) {
    TileStream<T> stream(tile);
    if (!stream.Ok()) return;
    const Merge3 m =
        Copy ? FoldMerge<T>(GXcopy, ~CARD32{0}) : FoldMerge<T>(alu, static_cast<CARD32>(planemask));
    CARD32* base;
    int stride;
    DrawableWords<T>(pDraw, &base, &stride);
    const int h = stream.Height();
    for (; nBox > 0; nBox--, pBox++) {
        // Also keeps the byte count of the memcpy below from going negative.
        if (pBox->x1 >= pBox->x2) continue;
        // For y1 3, yrot 10 and height 4, -7 wraps to tile row 1.
        int r = Mod(pBox->y1 - yrot, h);
        CARD32* row = base + static_cast<long>(pBox->y1) * stride;
        for (int y = pBox->y1; y < pBox->y2; y++, row += stride) {
            // For a tile 4 rows high and a box of 10, the stream draws rows 0 to 3 and rows 4 to 9
            // are copied. Other raster operations depend on the old destination, so they stream
            // every row. Once copying starts it lasts to the end of the box, so r need not
            // advance.
            if (Copy && y - pBox->y1 >= h) {
                // A copy repeats every tile height: take the row one tile up.
                const int b0 = pBox->x1 * T::Bytes;
                std::memcpy(
                    reinterpret_cast<unsigned char*>(row) + b0,
                    reinterpret_cast<const unsigned char*>(row - static_cast<long>(h) * stride) +
                        b0,
                    static_cast<size_t>(pBox->x2 - pBox->x1) * T::Bytes);
                continue;
            }
            stream.Run(row, pBox->x1, pBox->x2, r, xrot, m);
            if (++r == h) r = 0;
        }
    }
}

// Spans must be clipped already. One stream serves them all, so neighbouring spans on the same
// tile row share its expansion.
template <class T, bool Copy>
void FillSpanTile(Drawable* pDraw, int n, Point* ppt, int* pwidth, Pixmap* tile, int xrot, int yrot,
                  int alu, unsigned long planemask) {
    TileStream<T> stream(tile);
    if (!stream.Ok()) return;
    const Merge3 m =
        Copy ? FoldMerge<T>(GXcopy, ~CARD32{0}) : FoldMerge<T>(alu, static_cast<CARD32>(planemask));
    CARD32* base;
    int stride;
    DrawableWords<T>(pDraw, &base, &stride);
    for (int i = 0; i < n; i++) {
        if (pwidth[i] <= 0) continue;
        int x = ppt[i].x, y = ppt[i].y;
        stream.Run(base + static_cast<long>(y) * stride, x, x + pwidth[i],
                   Mod(y - yrot, stream.Height()), xrot, m);
    }
}

// The GC's rotated pixmap must be set, since the stream reads its fields before testing anything.
template <class T, bool Copy> void FillRectTile32(Drawable* pDraw, GC* pGC, int nBox, Box* pBox) {
    // The rotated copy already holds the pattern origin: column x of the
    // drawable's pixel memory takes its pixel x mod width.
    FillBoxTile<T, Copy>(pDraw, nBox, pBox, cfbGetGCPrivate(pGC)->pRotatedPixmap, 0, 0, pGC->alu,
                         pGC->planemask);
}

// Clips into its own lists first, since FillSpanTile does no clipping; the lists must live until
// the fill returns.
template <class T, bool Copy>
void Tile32FS(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted) {
    ClippedSpans spans;
    if (!spans.Clip(pGC, n, ppt, pwidth, fSorted)) return;
    FillSpanTile<T, Copy>(pDraw, spans.n, spans.points.get(), spans.widths.get(),
                          cfbGetGCPrivate(pGC)->pRotatedPixmap, 0, 0, pGC->alu, pGC->planemask);
}

#define XC_CFB_INSTANTIATE(T)                                                                      \
    template void FillBoxTile<T, true>(Drawable*, int, Box*, Pixmap*, int, int, int,               \
                                       unsigned long);                                             \
    template void FillBoxTile<T, false>(Drawable*, int, Box*, Pixmap*, int, int, int,              \
                                        unsigned long);                                            \
    template void FillSpanTile<T, true>(Drawable*, int, Point*, int*, Pixmap*, int, int, int,      \
                                        unsigned long);                                            \
    template void FillSpanTile<T, false>(Drawable*, int, Point*, int*, Pixmap*, int, int, int,     \
                                         unsigned long);                                           \
    template void FillRectTile32<T, true>(Drawable*, GC*, int, Box*);                              \
    template void FillRectTile32<T, false>(Drawable*, GC*, int, Box*);                             \
    template void Tile32FS<T, true>(Drawable*, GC*, int, Point*, int*, int);                       \
    template void Tile32FS<T, false>(Drawable*, GC*, int, Point*, int*, int);
// Both Copy variants of every fill are built for each pixel size.
XC_CFB_INSTANTIATE(Pix8)
XC_CFB_INSTANTIATE(Pix16)
XC_CFB_INSTANTIATE(Pix24)
XC_CFB_INSTANTIATE(Pix32)
#undef XC_CFB_INSTANTIATE

} // namespace cfb
