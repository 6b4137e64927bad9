// The region algorithms over any box type: box storage growth, the band
// sweep with coalescing, its union step, and validation of an unordered
// box list.  Traits supply the box, storage and region records and the
// allocator; every step that allocates reports failure by returning
// false, leaving each region it touched valid (an allocator that ends the
// server on failure never makes them return false).
//
// Traits: Box (x1, y1, x2, y2), Data (size, numRects, then the boxes),
// Region (extents, data), EmptyData(), MaxBoxes, Malloc, Realloc and Free
// of raw blocks (null on failure), and TryRealloc, which may fail even
// where Realloc may not.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace regionalgo {

template <typename T> struct Algo {
    using Box = typename T::Box;
    using Data = typename T::Data;
    using Region = typename T::Region;
    using Coord = decltype(Box{}.x1);
    using Overlap = bool (*)(Region* r, const Box* r1, const Box* r1End, const Box* r2,
                             const Box* r2End, int y1, int y2, bool* overlap);

    // One banded region of validation's builders.
    struct Builder {
        Region reg;
        int prevBand;
        int curBand;
    };

    static Box* Boxes(Data* d) { return reinterpret_cast<Box*>(d + 1); }
    static int NumRects(const Region* r) { return r->data ? r->data->numRects : 1; }
    static Box* Rects(Region* r) { return r->data ? Boxes(r->data) : &r->extents; }
    static std::size_t Bytes(long n) {
        return sizeof(Data) + static_cast<std::size_t>(n) * sizeof(Box);
    }

    static Data* AllocData(long n) {
        if (n < 1 || n > T::MaxBoxes) return nullptr;
        auto* d = static_cast<Data*>(T::Malloc(Bytes(n)));
        if (d) {
            d->size = static_cast<decltype(d->size)>(n);
            d->numRects = 0;
        }
        return d;
    }
    static Data* ReallocData(Data* old, long n, bool mayFail) {
        if (n < 1 || n > T::MaxBoxes) return nullptr;
        void* p = mayFail ? T::TryRealloc(old, Bytes(n)) : T::Realloc(old, Bytes(n));
        auto* d = static_cast<Data*>(p);
        if (d) d->size = static_cast<decltype(d->size)>(n);
        return d;
    }
    // Frees the region's block unless it has none or it is the shared one.
    static void FreeData(Region* r) {
        if (r->data && r->data->size) T::Free(r->data);
    }
    // Shrinks a block under half full and larger than 50 boxes.
    static void Trim(Region* r) {
        Data* d = r->data;
        if (!d || d->numRects >= (d->size >> 1) || d->size <= 50 || d->numRects == 0) return;
        if (Data* smaller = ReallocData(d, d->numRects, true)) r->data = smaller;
    }

    // Room for n more boxes.
    static bool RectAlloc(Region* r, long n) {
        long want = n < 1 ? 1 : n;
        Data* d = r->data;
        if (!d) {
            if (want >= T::MaxBoxes || !(d = AllocData(want + 1))) return false;
            d->numRects = 1;
            Boxes(d)[0] = r->extents;
        } else if (!d->size) {
            if (!(d = AllocData(want))) return false;
        } else {
            const long room = T::MaxBoxes - d->numRects;
            if (want > room) return false;
            if (want == 1) {
                want = d->numRects;
                if (want > 500) want = 250;
                if (want < 1) want = 1;
            }
            // A large block grows by half of itself at least: steps of a fixed
            // size would copy it again for every few bands added.
            if (d->numRects > 500) want = std::max<long>(want, d->numRects / 2);
            want = std::min(want, room);
            if (!(d = ReallocData(d, long{d->numRects} + want, false))) return false;
        }
        r->data = d;
        return true;
    }
    static bool AddBox(Region* r, int x1, int y1, int x2, int y2) {
        if ((!r->data || r->data->numRects == r->data->size) && !RectAlloc(r, 1)) return false;
        Box* b = Boxes(r->data) + r->data->numRects++;
        b->x1 = static_cast<Coord>(x1);
        b->y1 = static_cast<Coord>(y1);
        b->x2 = static_cast<Coord>(x2);
        b->y2 = static_cast<Coord>(y2);
        return true;
    }

    // Merges the band at curBand into the one at prevBand when they touch
    // and have the same x spans; the new previous band.
    static int Coalesce(Region* r, int prevBand, int curBand) {
        int numRects = r->data->numRects;
        int n = curBand - prevBand;
        if (n == 0 || n != numRects - curBand) return curBand;
        Box* prev = Boxes(r->data) + prevBand;
        Box* cur = Boxes(r->data) + curBand;
        if (prev->y2 != cur->y1) return curBand;
        for (int i = 0; i < n; i++)
            if (prev[i].x1 != cur[i].x1 || prev[i].x2 != cur[i].x2) return curBand;
        Coord y2 = cur->y2;
        for (int i = 0; i < n; i++)
            prev[i].y2 = y2;
        r->data->numRects -= n;
        return prevBand;
    }
    static void CoalesceAll(Region* r) {
        if (!r->data || r->data->numRects < 2) return;
        Box* boxes = Boxes(r->data);
        int total = r->data->numRects;
        // Rebuilt in place: bands are copied down one by one and coalesced.
        r->data->numRects = 0;
        int prevBand = 0;
        for (int i = 0; i < total;) {
            int end = i;
            while (end < total && boxes[end].y1 == boxes[i].y1)
                end++;
            int curBand = r->data->numRects;
            std::memmove(boxes + curBand, boxes + i,
                         static_cast<std::size_t>(end - i) * sizeof(Box));
            r->data->numRects += end - i;
            prevBand = Coalesce(r, prevBand, curBand);
            i = end;
        }
    }

    // Copies the boxes of one band with the given rows.
    static bool AppendBand(Region* r, const Box* b, const Box* bEnd, int y1, int y2) {
        int n = static_cast<int>(bEnd - b);
        if ((!r->data || r->data->numRects + n > r->data->size) && !RectAlloc(r, n)) return false;
        Box* out = Boxes(r->data) + r->data->numRects;
        for (; b != bEnd; b++, out++) {
            out->x1 = b->x1;
            out->x2 = b->x2;
            out->y1 = static_cast<Coord>(y1);
            out->y2 = static_cast<Coord>(y2);
        }
        r->data->numRects += n;
        return true;
    }
    static bool AppendVerbatim(Region* r, const Box* b, const Box* bEnd) {
        int n = static_cast<int>(bEnd - b);
        if (n == 0) return true;
        if ((!r->data || r->data->numRects + n > r->data->size) && !RectAlloc(r, n)) return false;
        std::memmove(Boxes(r->data) + r->data->numRects, b,
                     static_cast<std::size_t>(n) * sizeof(Box));
        r->data->numRects += n;
        return true;
    }
    static const Box* BandEnd(const Box* b, const Box* end) {
        const Box* e = b;
        while (e != end && e->y1 == b->y1)
            e++;
        return e;
    }

    static bool UnionO(Region* r, const Box* r1, const Box* r1End, const Box* r2, const Box* r2End,
                       int y1, int y2, bool* overlap) {
        int x1, x2;
        bool ok = true;
        auto merge = [&](const Box* b) {
            if (b->x1 <= x2) {
                if (b->x1 < x2) *overlap = true;
                if (x2 < b->x2) x2 = b->x2;
            } else {
                ok = ok && AddBox(r, x1, y1, x2, y2);
                x1 = b->x1;
                x2 = b->x2;
            }
        };
        if (r1->x1 < r2->x1) {
            x1 = r1->x1;
            x2 = r1->x2;
            r1++;
        } else {
            x1 = r2->x1;
            x2 = r2->x2;
            r2++;
        }
        while (r1 != r1End && r2 != r2End) {
            if (r1->x1 < r2->x1)
                merge(r1++);
            else
                merge(r2++);
        }
        while (r1 != r1End)
            merge(r1++);
        while (r2 != r2End)
            merge(r2++);
        return ok && AddBox(r, x1, y1, x2, y2);
    }

    // The band sweep.  On failure the result is left holding a valid
    // block (its old one when it was a source) and false is returned.
    static bool RegionOp(Region* newReg, Region* reg1, Region* reg2, Overlap overlapFunc,
                         bool appendNon1, bool appendNon2, bool* overlap) {
        // The sources' boxes must stay put while the result is written: a
        // result that is one of the sources and owns a block gets fresh
        // storage.
        const Box* r1 = Rects(reg1);
        const Box* r1End = r1 + NumRects(reg1);
        const Box* r2 = Rects(reg2);
        const Box* r2End = r2 + NumRects(reg2);
        long newSize = 2L * std::max(NumRects(reg1), NumRects(reg2));

        Data* oldData = nullptr;
        if ((newReg == reg1 && reg1->data && reg1->data->size) ||
            (newReg == reg2 && reg2->data && reg2->data->size)) {
            oldData = newReg->data;
            newReg->data = T::EmptyData();
        }
        auto fail = [&] {
            if (oldData) {
                FreeData(newReg);
                newReg->data = oldData;
            }
            return false;
        };
        if (!newReg->data)
            newReg->data = T::EmptyData();
        else if (newReg->data->size)
            newReg->data->numRects = 0;
        if (newSize > newReg->data->size &&
            !RectAlloc(newReg, std::min<long>(newSize, T::MaxBoxes - 1)))
            return fail();

        int ybot = std::min<int>(r1->y1, r2->y1);
        int prevBand = 0;
        auto band = [&](const Box* b, const Box* bEnd, int top, int bot) {
            int curBand = newReg->data->numRects;
            if (!AppendBand(newReg, b, bEnd, top, bot)) return false;
            prevBand = Coalesce(newReg, prevBand, curBand);
            return true;
        };
        while (r1 != r1End && r2 != r2End) {
            const Box* r1BandEnd = BandEnd(r1, r1End);
            const Box* r2BandEnd = BandEnd(r2, r2End);
            int ytop;
            if (r1->y1 < r2->y1) {
                if (appendNon1) {
                    int top = std::max<int>(r1->y1, ybot);
                    int bot = std::min<int>(r1->y2, r2->y1);
                    if (top < bot && !band(r1, r1BandEnd, top, bot)) return fail();
                }
                ytop = r2->y1;
            } else if (r2->y1 < r1->y1) {
                if (appendNon2) {
                    int top = std::max<int>(r2->y1, ybot);
                    int bot = std::min<int>(r2->y2, r1->y1);
                    if (top < bot && !band(r2, r2BandEnd, top, bot)) return fail();
                }
                ytop = r1->y1;
            } else {
                ytop = r1->y1;
            }
            ybot = std::min<int>(r1->y2, r2->y2);
            if (ybot > ytop) {
                int curBand = newReg->data->numRects;
                if (!overlapFunc(newReg, r1, r1BandEnd, r2, r2BandEnd, ytop, ybot, overlap))
                    return fail();
                prevBand = Coalesce(newReg, prevBand, curBand);
            }
            if (r1->y2 == ybot) r1 = r1BandEnd;
            if (r2->y2 == ybot) r2 = r2BandEnd;
        }
        if (r1 != r1End && appendNon1) {
            const Box* r1BandEnd = BandEnd(r1, r1End);
            if (!band(r1, r1BandEnd, std::max<int>(r1->y1, ybot), r1->y2) ||
                !AppendVerbatim(newReg, r1BandEnd, r1End))
                return fail();
        } else if (r2 != r2End && appendNon2) {
            const Box* r2BandEnd = BandEnd(r2, r2End);
            if (!band(r2, r2BandEnd, std::max<int>(r2->y1, ybot), r2->y2) ||
                !AppendVerbatim(newReg, r2BandEnd, r2End))
                return fail();
        }
        if (oldData) T::Free(oldData);

        int numRects = newReg->data->numRects;
        if (numRects == 0) {
            FreeData(newReg);
            newReg->data = T::EmptyData();
        } else if (numRects == 1) {
            newReg->extents = Boxes(newReg->data)[0];
            FreeData(newReg);
            newReg->data = nullptr;
        } else {
            Trim(newReg);
        }
        return true;
    }

    // Sorted by (y1, x1) in n log n whatever the order of the boxes.
    static void SortRects(Box* rects, long n) {
        std::sort(rects, rects + n, [](const Box& a, const Box& b) {
            return a.y1 < b.y1 || (a.y1 == b.y1 && a.x1 < b.x1);
        });
    }

    // Finds the builder that the scan of validation in index order would
    // pick for a box, without the scan: boxes whose rows overlap (the union
    // of many large rectangles) each need a builder of their own, and each
    // would look at every builder made before it.  A builder takes a box of
    // its last box's band, or any box once its last box ends at or above the
    // box's top; boxes come by their tops.
    class Acceptors {
      public:
        Acceptors() = default;
        Acceptors(const Acceptors&) = delete;
        Acceptors& operator=(const Acceptors&) = delete;
        ~Acceptors() {
            T::Free(waiting_);
            T::Free(words_);
            T::Free(bands_);
        }
        // Room for one builder per box; builder 0 holds the first box.
        bool Init(long boxes, const Box& first) {
            long words = (boxes + 63) / 64;
            summaryWords_ = (words + 63) / 64;
            long slots = 2;
            while (slots < 2 * boxes)
                slots *= 2;
            mask_ = slots - 1;
            waiting_ =
                static_cast<Waiting*>(T::Malloc(sizeof(Waiting) * static_cast<std::size_t>(boxes)));
            words_ = static_cast<std::uint64_t*>(
                T::Malloc(sizeof(std::uint64_t) * static_cast<std::size_t>(words + summaryWords_)));
            bands_ = static_cast<Band*>(T::Malloc(sizeof(Band) * static_cast<std::size_t>(slots)));
            if (!waiting_ || !words_ || !bands_) return false;
            std::memset(words_, 0,
                        sizeof(std::uint64_t) * static_cast<std::size_t>(words + summaryWords_));
            summary_ = words_ + words;
            for (long i = 0; i < slots; i++)
                bands_[i].stamp = 0;
            row_ = first.y1;
            stamp_ = 1;
            Took(0, first, false);
            return true;
        }
        // The first builder that takes b, or -1 for a new one.
        int Find(const Box& b) {
            if (b.y1 != row_) {
                row_ = b.y1;
                stamp_++;
            }
            while (count_ && waiting_[0].y2 <= b.y1) {
                SetFree(waiting_[0].index);
                std::pop_heap(waiting_, waiting_ + count_--, Later);
            }
            int open = free_ ? FirstFree() : -1;
            int same = -1;
            for (long slot = Slot(b.y2); bands_[slot].stamp == stamp_; slot = (slot + 1) & mask_)
                if (bands_[slot].y2 == b.y2) {
                    same = bands_[slot].index;
                    break;
                }
            if (open < 0) return same;
            return same < 0 ? open : std::min(open, same);
        }
        // Builder j starts a band with b: it was free, or is new.
        void Took(int j, const Box& b, bool wasFree) {
            if (wasFree) ClearFree(j);
            waiting_[count_++] = {b.y2, j};
            std::push_heap(waiting_, waiting_ + count_, Later);
            long slot = Slot(b.y2);
            for (; bands_[slot].stamp == stamp_; slot = (slot + 1) & mask_)
                if (bands_[slot].y2 == b.y2) {
                    if (j < bands_[slot].index) bands_[slot].index = j;
                    return;
                }
            bands_[slot] = {b.y2, j, stamp_};
        }

      private:
        struct Waiting {
            Coord y2;
            int index;
        };
        // The last boxes of this row's builders, by their bottoms.
        struct Band {
            Coord y2;
            int index;
            std::uint32_t stamp;
        };
        static bool Later(const Waiting& a, const Waiting& b) { return a.y2 > b.y2; }
        long Slot(Coord y2) const {
            return static_cast<long>((static_cast<std::uint64_t>(static_cast<std::int64_t>(y2)) *
                                      0x9E3779B97F4A7C15ull) >>
                                     20) &
                   mask_;
        }
        void SetFree(int j) {
            words_[j / 64] |= std::uint64_t{1} << (j % 64);
            summary_[j / 4096] |= std::uint64_t{1} << (j / 64 % 64);
            free_++;
        }
        void ClearFree(int j) {
            words_[j / 64] &= ~(std::uint64_t{1} << (j % 64));
            if (!words_[j / 64]) summary_[j / 4096] &= ~(std::uint64_t{1} << (j / 64 % 64));
            free_--;
        }
        int FirstFree() const {
            for (long s = 0; s < summaryWords_; s++)
                if (summary_[s]) {
                    long w = s * 64 + __builtin_ctzll(summary_[s]);
                    return static_cast<int>(w * 64 + __builtin_ctzll(words_[w]));
                }
            return -1;
        }

        Waiting* waiting_ = nullptr;
        long count_ = 0;
        std::uint64_t* words_ = nullptr;
        std::uint64_t* summary_ = nullptr;
        long summaryWords_ = 0;
        long free_ = 0;
        Band* bands_ = nullptr;
        long mask_ = 0;
        Coord row_{};
        std::uint32_t stamp_ = 0;
    };

    // Turns an unordered box list into a proper region.  On failure the
    // region is left empty, every block freed.
    static bool Validate(Region* badreg, bool* overlap) {
        *overlap = false;
        if (!badreg->data) return true;
        int numRects = badreg->data->numRects;
        if (!numRects) return true;
        if (badreg->extents.x1 < badreg->extents.x2) {
            if (numRects == 1) {
                FreeData(badreg);
                badreg->data = nullptr;
            } else {
                // Appending a band beside the last one can leave two equal
                // touching bands.
                CoalesceAll(badreg);
                Trim(badreg);
            }
            return true;
        }
        SortRects(Boxes(badreg->data), numRects);

        int sizeRI = 4;
        auto* ri = static_cast<Builder*>(T::Malloc(sizeof(Builder) * 4));
        if (!ri) return Abandon(badreg, nullptr, 0);
        int numRI = 1;
        ri[0] = {*badreg, 0, 0};
        // The block is builder 0's from here on.
        badreg->data = T::EmptyData();
        const Box* box = Boxes(ri[0].reg.data);
        ri[0].reg.extents = *box;
        ri[0].reg.data->numRects = 1;

        // The builders write into builder 0's block, which is where the
        // sorted boxes live; builder 0 never gets ahead of the box being
        // read, so each box is copied before use.  Past a few boxes the
        // index finds the builder the scan would.
        Acceptors acceptors;
        const bool indexed = numRects > 32;
        if (indexed && !acceptors.Init(numRects, *box)) return Abandon(badreg, ri, numRI);
        for (int i = numRects; --i > 0;) {
            box++;
            Box b = *box;
            int j = -1;
            if (indexed) {
                j = acceptors.Find(b);
            } else {
                for (int k = 0; k < numRI && j < 0; k++) {
                    const Region* reg = &ri[k].reg;
                    const Box* last = Boxes(reg->data) + reg->data->numRects - 1;
                    if ((b.y1 == last->y1 && b.y2 == last->y2) || b.y1 >= last->y2) j = k;
                }
            }
            if (j >= 0) {
                Builder* rit = &ri[j];
                Region* reg = &rit->reg;
                Box* riBox = Boxes(reg->data) + reg->data->numRects - 1;
                if (b.y1 == riBox->y1 && b.y2 == riBox->y2) {
                    if (b.x1 <= riBox->x2) {
                        if (b.x1 < riBox->x2) *overlap = true;
                        if (b.x2 > riBox->x2) riBox->x2 = b.x2;
                    } else if (!AddBox(reg, b.x1, b.y1, b.x2, b.y2)) {
                        return Abandon(badreg, ri, numRI);
                    }
                } else {
                    if (reg->extents.x2 < riBox->x2) reg->extents.x2 = riBox->x2;
                    if (reg->extents.x1 > b.x1) reg->extents.x1 = b.x1;
                    rit->prevBand = Coalesce(reg, rit->prevBand, rit->curBand);
                    rit->curBand = reg->data->numRects;
                    if (!AddBox(reg, b.x1, b.y1, b.x2, b.y2)) return Abandon(badreg, ri, numRI);
                    if (indexed) acceptors.Took(j, b, true);
                }
                continue;
            }
            if (sizeRI == numRI) {
                if (sizeRI > 0x3fffffff / static_cast<int>(sizeof(Builder)))
                    return Abandon(badreg, ri, numRI);
                auto* grown = static_cast<Builder*>(
                    T::Realloc(ri, sizeof(Builder) * static_cast<std::size_t>(sizeRI) * 2));
                if (!grown) return Abandon(badreg, ri, numRI);
                ri = grown;
                sizeRI *= 2;
            }
            Builder* rit = &ri[numRI++];
            *rit = {{b, nullptr}, 0, 0};
            if (!RectAlloc(&rit->reg, (i + numRI) / numRI)) return Abandon(badreg, ri, numRI);
            if (indexed) acceptors.Took(numRI - 1, b, false);
        }

        for (int j = 0; j < numRI; j++) {
            Region* reg = &ri[j].reg;
            Box* riBox = Boxes(reg->data) + reg->data->numRects - 1;
            reg->extents.y2 = riBox->y2;
            if (reg->extents.x2 < riBox->x2) reg->extents.x2 = riBox->x2;
            Coalesce(reg, ri[j].prevBand, ri[j].curBand);
            if (reg->data->numRects == 1) {
                FreeData(reg);
                reg->data = nullptr;
            }
        }
        while (numRI > 1) {
            int half = numRI / 2;
            int odd = numRI & 1;
            for (int j = odd; j < half + odd; j++) {
                Region* reg = &ri[j].reg;
                Region* hreg = &ri[j + half].reg;
                Box e1 = reg->extents, e2 = hreg->extents;
                if (!RegionOp(reg, reg, hreg, UnionO, true, true, overlap))
                    return Abandon(badreg, ri, numRI);
                reg->extents.x1 = std::min(e1.x1, e2.x1);
                reg->extents.y1 = std::min(e1.y1, e2.y1);
                reg->extents.x2 = std::max(e1.x2, e2.x2);
                reg->extents.y2 = std::max(e1.y2, e2.y2);
                FreeData(hreg);
                // So that a later failure frees nothing twice.
                hreg->data = nullptr;
            }
            numRI -= half;
        }
        *badreg = ri[0].reg;
        T::Free(ri);
        return true;
    }

    static bool Abandon(Region* badreg, Builder* builders, int count) {
        if (!builders) FreeData(badreg);
        for (int j = 0; j < count; j++)
            FreeData(&builders[j].reg);
        if (builders) T::Free(builders);
        badreg->extents = {};
        badreg->data = T::EmptyData();
        return false;
    }
};

} // namespace regionalgo
