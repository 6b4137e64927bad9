// Box copies by raster op, walking rows and words in the direction that
// keeps overlapping copies within one pixmap exact.
#include <cstring>

#include "base/xptr.h"
#include "framebuffer/mono/mfbbitblt.h"
#include "framebuffer/mono/mfbpriv.h"
#include "region/regionstr.h"

using namespace mfb;

namespace {

enum class Blt { Copy, Xor, Or, CopyInverted, General };

// The raster op is a template parameter so that the inner loops carry no switch; alu is read only
// in the General case. Apply changes the pixels under mask m, while Whole replaces a full word and
// skips the masking.
template <Blt K> struct BltOp {
    CARD32 a = 0, x = 0; // general: the merge row's parts for the source word
    int alu;
    explicit BltOp(int op) : alu(op) {}
    inline void Apply(CARD32* d, CARD32 s, CARD32 m) const {
        if constexpr (K == Blt::Copy)
            *d = (*d & ~m) | (s & m);
        else if constexpr (K == Blt::Xor)
            *d ^= s & m;
        else if constexpr (K == Blt::Or)
            *d |= s & m;
        else if constexpr (K == Blt::CopyInverted)
            *d = (*d & ~m) | (~s & m);
        else
            MergeMasked(alu, s, d, m);
    }
    inline void Whole(CARD32* d, CARD32 s) const {
        if constexpr (K == Blt::Copy)
            *d = s;
        else if constexpr (K == Blt::Xor)
            *d ^= s;
        else if constexpr (K == Blt::Or)
            *d |= s;
        else if constexpr (K == Blt::CopyInverted)
            *d = ~s;
        else {
            // The table row reduces any of the raster ops to one AND and one XOR on the
            // destination, with both operands computed from the source word.
            const MergeRopEntry& e = mergeRopBits[alu];
            *d = (*d & ((s & e.ca1) ^ e.cx1)) ^ ((s & e.ca2) ^ e.cx2);
        }
    }
};

// One row: w pixels from source pixel sx to destination pixel dx, right to
// left when asked (the source lies left of the destination in one row).
template <Blt K>
void CopyRow(const CARD32* src, int sx, CARD32* dst, int dx, int w, bool rightToLeft,
             const BltOp<K>& op) {
    // With equal bit offsets no shifting is needed. This case must be split off, because the
    // unaligned path shifts by 32 - sh, which would be 32 here and undefined for a 32-bit word.
    if ((sx & 31) == (dx & 31)) {
        // Aligned: words one to one.
        const Run r = RunMasks(dx, w);
        const CARD32* s = src + (sx >> 5);
        CARD32* d = dst + (dx >> 5);
        // The whole run lies in one word. A width of 32 can only occur at bit 0 and is looked up
        // as partmasks[0][0].
        if ((dx & 31) + w <= 32) {
            op.Apply(d, *s, partmasks[dx & 31][w & 31]);
            return;
        }
        // Without a partial start word the middle begins at the first word itself, so the offset
        // is 0.
        const int first = r.start ? 1 : 0;
        if (!rightToLeft) {
            if (r.start) op.Apply(d, *s, r.start);
            int n = r.nmiddle;
            const CARD32* ps = s + first;
            CARD32* pd = d + first;
            if constexpr (K == Blt::Copy) {
                // memmove because source and destination may be overlapping parts of the same row.
                std::memmove(pd, ps, static_cast<size_t>(n) * 4);
                ps += n;
                pd += n;
            } else {
                for (; n >= 4; n -= 4, ps += 4, pd += 4) {
                    op.Whole(pd, ps[0]);
                    op.Whole(pd + 1, ps[1]);
                    op.Whole(pd + 2, ps[2]);
                    op.Whole(pd + 3, ps[3]);
                }
                for (; n > 0; n--)
                    op.Whole(pd++, *ps++);
            }
            if (r.end) op.Apply(pd, *ps, r.end);
            return;
        }
        // Both pointers start at the end word and walk down, so each source word is read before
        // the copy overwrites it. The order is the end word, the middle, then the start word.
        const CARD32* ps = s + first + r.nmiddle;
        CARD32* pd = d + first + r.nmiddle;
        if (r.end) op.Apply(pd, *ps, r.end);
        if constexpr (K == Blt::Copy) {
            std::memmove(d + first, s + first, static_cast<size_t>(r.nmiddle) * 4);
        } else {
            for (int n = r.nmiddle; n > 0; n--)
                op.Whole(--pd, *--ps);
        }
        if (r.start) op.Apply(d, *s, r.start);
        return;
    }
    // Unaligned: each destination word assembled from two source words,
    // partial words at either end through the masks.
    auto chunk = [&](int from, int n) { // n pixels at destination pixel dx + from
        // A chunk must stay inside one destination word; the source bits may straddle two. They
        // are fetched low-aligned and then shifted up to their place.
        const int at = (dx + from) & 31;
        const CARD32 bits = GetBits(src, sx + from, n) << at;
        CARD32* d = dst + ((dx + from) >> 5);
        if (n == 32)
            op.Whole(d, bits);
        else
            op.Apply(d, bits, partmasks[at][n]);
    };
    // The head brings the destination to a word boundary, or takes the whole width if that is
    // shorter. With sx 5, dx 30 and w 70, head is 2, whole is 2 and tail is 4.
    const int head = (dx & 31) ? ((32 - (dx & 31)) < w ? 32 - (dx & 31) : w) : 0;
    const int whole = (w - head) >> 5;
    const int tail = w - head - (whole << 5);
    // Source of the first whole destination word; never word-aligned here.
    const int p = sx + head, sh = p & 31;
    // In the same example p is 7, so the first whole word joins bits 7 to 31 of source word 0 with
    // the low 7 bits of source word 1.
    const CARD32* s = src + (p >> 5);
    CARD32* d = dst + ((dx + head) >> 5);
    if (!rightToLeft) {
        if (head) chunk(0, head);
        for (int i = 0; i < whole; i++)
            op.Whole(d + i, (s[i] >> sh) | (s[i + 1] << (32 - sh)));
        if (tail) chunk(head + (whole << 5), tail);
        return;
    }
    // The mirror of the order above: tail, whole words from the last to the first, then head, so
    // that a destination lying to the right never overwrites source pixels still to be read.
    if (tail) chunk(head + (whole << 5), tail);
    for (int i = whole - 1; i >= 0; i--)
        op.Whole(d + i, (s[i] >> sh) | (s[i + 1] << (32 - sh)));
    if (head) chunk(0, head);
}

// pptSrc runs parallel to the boxes of prgnDst and gives the source position of each box's top
// left corner. Coordinates go straight to the word addresses from DrawableWords, so both must
// already count from the start of the pixel data.
template <Blt K>
void DoBitblt(Drawable* pSrc, Drawable* pDst, int alu, Region* prgnDst, Point* pptSrc) {
    CARD32 *srcBase, *dstBase;
    int srcStride, dstStride;
    DrawableWords(pSrc, &srcBase, &srcStride);
    DrawableWords(pDst, &dstBase, &dstStride);
    const int nbox = RegionNumRects(prgnDst);
    if (nbox <= 0) return;
    Box* boxes = RegionRects(prgnDst);
    // Overlap is possible when both drawables are the same, or when neither is a pixmap, since
    // windows can share the same pixels.
    const bool careful =
        pSrc == pDst || (pSrc->type != DrawablePixmap && pDst->type != DrawablePixmap);
    // The first box decides the direction for the whole copy, which relies on every box being
    // moved by the same offset.
    const bool upwards = careful && pptSrc[0].y < boxes[0].y1;
    const bool rightToLeft = careful && pptSrc[0].x < boxes[0].x1;
    // The order boxes are copied in: bands reversed going upwards, boxes
    // within a band reversed going right to left.
    XPtr<int> order(XallocArray<int>(static_cast<unsigned long>(nbox)));
    // Without memory for the order nothing is drawn; the function has no way to report it.
    if (!order) return;
    int k = 0;
    for (int b = 0; b < nbox;) {
        int e = b;
        while (e < nbox && boxes[e].y1 == boxes[b].y1)
            e++;
        // With bands 0,1 and 2,3,4 going right to left, the order becomes 1,0,4,3,2.
        for (int i = b; i < e; i++)
            order[static_cast<size_t>(k++)] = rightToLeft ? e - 1 - (i - b) : i;
        b = e;
    }
    if (upwards) {
        // Reverse the bands, keeping each band's inner order.
        XPtr<int> rev(XallocArray<int>(static_cast<unsigned long>(nbox)));
        if (!rev) return;
        int out = 0;
        // Bands are taken from the end of the list and recognised by equal y1. The example order
        // 1,0,4,3,2 becomes 4,3,2,1,0, and a plain 0,1,2,3,4 becomes 2,3,4,0,1.
        for (int e = nbox; e > 0;) {
            int b = e - 1;
            while (b > 0 && boxes[order[static_cast<size_t>(b - 1)]].y1 ==
                                boxes[order[static_cast<size_t>(e - 1)]].y1)
                b--;
            for (int i = b; i < e; i++)
                rev[static_cast<size_t>(out++)] = order[static_cast<size_t>(i)];
            e = b;
        }
        order = std::move(rev);
    }
    const BltOp<K> op(alu);
    for (int i = 0; i < nbox; i++) {
        const int bi = order[static_cast<size_t>(i)];
        const Box& b = boxes[bi];
        // Indexed by the box's own number, not by its place in the copy order.
        const Point& sp = pptSrc[bi];
        const int w = b.x2 - b.x1, h = b.y2 - b.y1;
        if (w <= 0 || h <= 0) continue;
        for (int r = 0; r < h; r++) {
            // Going upwards the rows inside a box are reversed too, since a box can overlap its
            // own source.
            const int row = upwards ? h - 1 - r : r;
            const CARD32* s = srcBase + static_cast<long>(sp.y + row) * srcStride;
            CARD32* d = dstBase + static_cast<long>(b.y1 + row) * dstStride;
            CopyRow<K>(s, sp.x, d, b.x1, w, rightToLeft, op);
        }
    }
}

} // namespace

void mfbDoBitbltCopy(Drawable* pSrc, Drawable* pDst, int alu, Region* prgnDst, Point* pptSrc) {
    DoBitblt<Blt::Copy>(pSrc, pDst, alu, prgnDst, pptSrc);
}
void mfbDoBitbltXor(Drawable* pSrc, Drawable* pDst, int alu, Region* prgnDst, Point* pptSrc) {
    DoBitblt<Blt::Xor>(pSrc, pDst, alu, prgnDst, pptSrc);
}
void mfbDoBitbltOr(Drawable* pSrc, Drawable* pDst, int alu, Region* prgnDst, Point* pptSrc) {
    DoBitblt<Blt::Or>(pSrc, pDst, alu, prgnDst, pptSrc);
}
void mfbDoBitbltCopyInverted(Drawable* pSrc, Drawable* pDst, int alu, Region* prgnDst,
                             Point* pptSrc) {
    DoBitblt<Blt::CopyInverted>(pSrc, pDst, alu, prgnDst, pptSrc);
}
void mfbDoBitbltGeneral(Drawable* pSrc, Drawable* pDst, int alu, Region* prgnDst, Point* pptSrc) {
    DoBitblt<Blt::General>(pSrc, pDst, alu, prgnDst, pptSrc);
}

// The four ops with their own word code are chosen here; the rest go through the merge table. The
// specialised routines ignore the alu they are given, so calling one directly with a different op
// still performs its own.
void mfbDoBitblt(Drawable* pSrc, Drawable* pDst, int alu, Region* prgnDst, Point* pptSrc) {
    switch (alu) {
    case GXcopy:
        mfbDoBitbltCopy(pSrc, pDst, alu, prgnDst, pptSrc);
        break;
    case GXxor:
        mfbDoBitbltXor(pSrc, pDst, alu, prgnDst, pptSrc);
        break;
    case GXor:
        mfbDoBitbltOr(pSrc, pDst, alu, prgnDst, pptSrc);
        break;
    case GXcopyInverted:
        mfbDoBitbltCopyInverted(pSrc, pDst, alu, prgnDst, pptSrc);
        break;
    default:
        mfbDoBitbltGeneral(pSrc, pDst, alu, prgnDst, pptSrc);
        break;
    }
}
