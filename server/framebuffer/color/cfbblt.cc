// The box routines of the bit-block transfer: every box of a region moved
// from its source point under one raster op, in an order and direction
// that stay correct when source and destination share pixel memory.
#include "base/xptr.h"
#include "core/gc/gc.h"
#include "framebuffer/color/cfbbitblt.h"
#include "framebuffer/color/cfbmskbits.h"
#include "region/regionstr.h"

namespace cfb {

namespace {

// The source word under destination word w of a run b0 .. b1 whose bytes
// start at src; bytes outside the run are 0.
inline CARD32 LoadEdge(const unsigned char* src, int b0, int b1, int w) {
    // The run is clipped to the four bytes of word w, so nothing in front of src or past the run
    // is read. With b0 = 5 and b1 = 14, word 1 gives lo = 5 and hi = 8 and takes three bytes from
    // src + 0 into bytes 1 to 3; word 3 gives 12 and 14 and takes two bytes from src + 7.
    int lo = w * 4 < b0 ? b0 : w * 4, hi = w * 4 + 4 > b1 ? b1 : w * 4 + 4;
    CARD32 s = 0;
    std::memcpy(reinterpret_cast<unsigned char*>(&s) + (lo - w * 4), src + (lo - b0),
                static_cast<size_t>(hi - lo));
    return s;
}

// In the three plain cases the bits of d outside k come through unchanged, so an edge word can be
// read, changed and written back whole. Only the General case reads m.
template <Blt K> inline CARD32 Combine(const MergeSet& m, CARD32 d, CARD32 s, CARD32 k) {
    if constexpr (K == Blt::Copy)
        return (d & ~k) | (s & k);
    else if constexpr (K == Blt::Xor)
        return d ^ (s & k); // s is 0 outside the run
    else if constexpr (K == Blt::Or)
        return d | (s & k);
    else
        return ApplyMerge(m, d, s, k);
}

// One row: the bytes src[0 .. b1 - b0) combined into bytes b0 .. b1 of row.
// src must not overlap the row (the caller copies it aside when it could).
template <class T, Blt K>
inline void BltRow(CARD32* row, int b0, int b1, const unsigned char* src, const Merge3& m) {
    // Three-byte pixels and four-byte words line up again every 12 bytes, so at 24 bits the merge
    // words repeat with period three, counted from the start of the row. Other sizes use entry 0
    // throughout.
    auto place = [](int w) { return T::Bytes == 3 ? w % 3 : 0; };
    // b1 is exclusive, hence b1 - 1: a run ending at byte 8 has its last word at 1, not 2. The run
    // must hold at least one byte; DoBitbltOp skips empty boxes before it gets here.
    int w0 = b0 >> 2, w1 = (b1 - 1) >> 2;
    if (w0 == w1) {
        // Both masks go into one step here. Two separate edge steps would combine the same word
        // twice, and under Xor the second would cancel the first.
        row[w0] = Combine<K>(m.s[place(w0)], row[w0], LoadEdge(src, b0, b1, w0),
                             StartMask(b0) & EndMask(b1));
        return;
    }
    row[w0] = Combine<K>(m.s[place(w0)], row[w0], LoadEdge(src, b0, b1, w0), StartMask(b0));
    // The first word used up 4 * (w0 + 1) - b0 source bytes, three of them for b0 = 5. From here s
    // follows the destination words and may itself be unaligned, which is why the loops load
    // through memcpy.
    const unsigned char* s = src + (4 * (w0 + 1) - b0);
    int w = w0 + 1;
    if constexpr (K == Blt::General && T::Bytes == 3) {
        // p keeps step with w % 3 without a division for each word.
        for (int p = w % 3; w < w1; w++, s += 4, p = p == 2 ? 0 : p + 1) {
            CARD32 v;
            std::memcpy(&v, s, 4);
            row[w] = ApplyMerge(m.s[p], row[w], v, ~CARD32{0});
        }
    } else {
        for (; w < w1; w++, s += 4) {
            CARD32 v;
            std::memcpy(&v, s, 4);
            if constexpr (K == Blt::Xor)
                row[w] ^= v;
            else if constexpr (K == Blt::Or)
                row[w] |= v;
            else
                row[w] = ApplyMerge(m.s[0], row[w], v, ~CARD32{0});
        }
    }
    row[w1] = Combine<K>(m.s[place(w1)], row[w1], LoadEdge(src, b0, b1, w1), EndMask(b1));
}

} // namespace

// Fills order with box indices in the sequence they must be moved. Boxes of equal y1 have to be
// adjacent. For two bands of two boxes, bottomUp alone gives 2 3 0 1, rightToLeft alone 1 0 3 2,
// and both together 3 2 1 0. False means the array could not be allocated.
bool OrderBoxes(const Box* boxes, int nbox, bool bottomUp, bool rightToLeft, XPtr<int>* order) {
    order->reset(XallocArray<int>(static_cast<unsigned long>(nbox)));
    if (!*order) return false;
    int* out = order->get();
    int k = 0;
    // Bands as [start, end) runs of equal y1.
    auto bandEnd = [&](int i) {
        int j = i + 1;
        while (j < nbox && boxes[j].y1 == boxes[i].y1)
            j++;
        return j;
    };
    auto emit = [&](int i, int j) {
        if (rightToLeft)
            for (int b = j - 1; b >= i; b--)
                out[k++] = b;
        else
            for (int b = i; b < j; b++)
                out[k++] = b;
    };
    if (!bottomUp) {
        for (int i = 0; i < nbox;) {
            int j = bandEnd(i);
            emit(i, j);
            i = j;
        }
        return true;
    }
    // Bands are taken from the last to the first by searching backwards for the start of each;
    // emit still decides the direction inside the band.
    for (int j = nbox; j > 0;) {
        int i = j - 1;
        while (i > 0 && boxes[i - 1].y1 == boxes[j - 1].y1)
            i--;
        emit(i, j);
        j = i;
    }
    return true;
}

// Moves the boxes of prgnDst, box i reading from pptSrc[i]. Copy uses memmove on rows or whole
// blocks, while the other kinds run BltRow on each row. If either temporary allocation fails it
// returns before any pixel is written. The unnamed last parameter is not used.
template <class T, Blt K>
void DoBitbltOp(Drawable* pSrc, Drawable* pDst, int alu, Region* prgnDst, Point* pptSrc,
                unsigned long planemask, unsigned long) {
    const int nbox = RegionNumRects(prgnDst);
    if (nbox <= 0) return;
    const Box* boxes = RegionRects(prgnDst);
    CARD32 *sbase, *dbase;
    int sstride, dstride;
    DrawableWords<T>(pSrc, &sbase, &sstride);
    DrawableWords<T>(pDst, &dbase, &dstride);
    // Two windows share the screen pixmap; two headers may share memory.
    const bool careful = pSrc == pDst || sbase == dbase ||
                         (pSrc->type == DrawableWindow && pDst->type == DrawableWindow);
    // Only the first box is compared, which relies on all boxes being shifted by the same amount.
    // When the source lies above, lower rows must go first, or they would be overwritten before
    // they are read.
    const bool bottomUp = careful && pptSrc[0].y < boxes[0].y1;
    const bool rightToLeft = careful && pptSrc[0].x < boxes[0].x1;
    XPtr<int> order;
    if (nbox > 1 && (bottomUp || rightToLeft) &&
        !OrderBoxes(boxes, nbox, bottomUp, rightToLeft, &order))
        return;

    Merge3 m{};
    // Only General needs merge words; for the other kinds m stays zero and is never read.
    if constexpr (K == Blt::General) m = FoldMerge<T>(alu, static_cast<CARD32>(planemask));
    (void)alu;
    (void)planemask;
    // Rows that may overlap their source are copied aside first (combining
    // routines only; Copy moves bytes with memmove).
    XPtr<unsigned char> aside;
    if constexpr (K != Blt::Copy) {
        if (careful) {
            // One buffer as wide as the widest box serves every row. The 4 extra bytes keep the
            // request above zero even if no box has any width.
            int widest = 0;
            for (int i = 0; i < nbox; i++)
                if (boxes[i].x2 - boxes[i].x1 > widest) widest = boxes[i].x2 - boxes[i].x1;
            aside.reset(static_cast<unsigned char*>(
                Xalloc(static_cast<unsigned long>(widest) * T::Bytes + 4)));
            if (!aside) return;
        }
    }

    const long sstep0 = static_cast<long>(sstride) * 4, dstep0 = static_cast<long>(dstride) * 4;
    for (int n = 0; n < nbox; n++) {
        // order stays null when the region's own sequence will do, and n is then the box index
        // itself.
        const int i = order ? order[static_cast<size_t>(n)] : n;
        const Box& b = boxes[i];
        const int w = b.x2 - b.x1, h = b.y2 - b.y1;
        if (w <= 0 || h <= 0) continue;
        const int b0 = b.x1 * T::Bytes, b1 = b.x2 * T::Bytes;
        const size_t len = static_cast<size_t>(b1 - b0);
        auto* srow = reinterpret_cast<unsigned char*>(sbase) + pptSrc[i].y * sstep0 +
                     static_cast<long>(pptSrc[i].x) * T::Bytes;
        auto* drow = reinterpret_cast<unsigned char*>(dbase) + b.y1 * dstep0;
        long sstep = sstep0, dstep = dstep0;
        // Both pointers start at the last row and the steps turn negative, so rows inside a box
        // follow the same direction as the bands.
        if (bottomUp) {
            srow += (h - 1) * sstep;
            drow += (h - 1) * dstep;
            sstep = -sstep;
            dstep = -dstep;
        }
        if constexpr (K == Blt::Copy) {
            // Whole rows of equal strides are one block of memory.
            if (sstep0 == dstep0 && b0 == 0 && pptSrc[i].x == 0 &&
                static_cast<long>(b1) == dstep0) {
                // The addresses are worked out again from the bases because srow and drow may
                // already point at the last row. A single memmove copes with overlap in either
                // direction.
                std::memmove(reinterpret_cast<unsigned char*>(dbase) + b.y1 * dstep0,
                             reinterpret_cast<unsigned char*>(sbase) + pptSrc[i].y * sstep0,
                             static_cast<size_t>(h) * len);
                continue;
            }
        }
        for (int y = 0; y < h; y++, srow += sstep, drow += dstep) {
            if constexpr (K == Blt::Copy) {
                std::memmove(drow + b0, srow, len);
            } else {
                const unsigned char* s = srow;
                if (aside) {
                    // Row order protects the other rows, but source and destination may still
                    // overlap within this one, and BltRow writes words before it has read the
                    // whole source.
                    std::memcpy(aside.get(), srow, len);
                    s = aside.get();
                }
                BltRow<T, K>(reinterpret_cast<CARD32*>(drow), b0, b1, s, m);
            }
        }
    }
}

// Picks the routine for a raster op and plane mask. The three fast kinds ignore both values when
// they run, so the result may only be called with the alu and planemask it was chosen for.
template <class T> DoBitbltProc ChooseBitblt(int alu, unsigned long planemask) {
    constexpr unsigned long full = T::PixelMask;
    // Mask bits above the pixel's own do not matter; one missing bit inside it forces General,
    // even for GXcopy.
    if ((planemask & full) == full) {
        if (alu == GXcopy) return DoBitbltOp<T, Blt::Copy>;
        if (alu == GXxor) return DoBitbltOp<T, Blt::Xor>;
        if (alu == GXor) return DoBitbltOp<T, Blt::Or>;
    }
    return DoBitbltOp<T, Blt::General>;
}

template <class T>
void DoBitblt(Drawable* pSrc, Drawable* pDst, int alu, Region* prgnDst, Point* pptSrc,
              unsigned long planemask) {
    ChooseBitblt<T>(alu, planemask)(pSrc, pDst, alu, prgnDst, pptSrc, planemask, 0);
}

// The template bodies live in this source file, so each pixel type used elsewhere has to be
// instantiated here.
#define XC_CFB_BLT_INST(T)                                                                         \
    template void DoBitbltOp<T, Blt::Copy>(Drawable*, Drawable*, int, Region*, Point*,             \
                                           unsigned long, unsigned long);                          \
    template void DoBitbltOp<T, Blt::Xor>(Drawable*, Drawable*, int, Region*, Point*,              \
                                          unsigned long, unsigned long);                           \
    template void DoBitbltOp<T, Blt::Or>(Drawable*, Drawable*, int, Region*, Point*,               \
                                         unsigned long, unsigned long);                            \
    template void DoBitbltOp<T, Blt::General>(Drawable*, Drawable*, int, Region*, Point*,          \
                                              unsigned long, unsigned long);                       \
    template DoBitbltProc ChooseBitblt<T>(int, unsigned long);                                     \
    template void DoBitblt<T>(Drawable*, Drawable*, int, Region*, Point*, unsigned long);
XC_CFB_BLT_INST(Pix8)
XC_CFB_BLT_INST(Pix16)
XC_CFB_BLT_INST(Pix24)
XC_CFB_BLT_INST(Pix32)
#undef XC_CFB_BLT_INST

} // namespace cfb
