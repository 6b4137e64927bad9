// Thin and filled solid arcs at every pixel size: the pixels of small
// arcs, every pixel of a thin arc plotted once, and the generic arc code's
// pixels for random arcs, clips, raster ops and origins, the generic route
// taken exactly when an arc's box is not inside the clip.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "cfb_fixture.h"
#include "framebuffer/color/cfbarc.h"
#include "framebuffer/color/cfbline.h"
#include "render/mifillarc.h"
#include "render/mizerarc.h"

namespace {

using namespace cfbtest;

template <class P> struct ArcNames;
#define XC_AN(P, pre, zero)                                                                        \
    template <> struct ArcNames<P> {                                                               \
        static constexpr auto ZeroCopy = zero##Copy;                                               \
        static constexpr auto ZeroXor = zero##Xor;                                                 \
        static constexpr auto ZeroGeneral = zero##General;                                         \
        static constexpr auto FillCopy = pre##PolyFillArcSolidCopy;                                \
        static constexpr auto FillGeneral = pre##PolyFillArcSolidGeneral;                          \
        static constexpr auto PolyPoint = pre##PolyPoint;                                          \
    };
XC_AN(cfb::Pix8, cfb, cfbZeroPolyArcSS8)
XC_AN(cfb::Pix16, cfb16, cfb16ZeroPolyArcSS)
XC_AN(cfb::Pix24, cfb24, cfb24ZeroPolyArcSS)
XC_AN(cfb::Pix32, cfb32, cfb32ZeroPolyArcSS)
#undef XC_AN

// Calls of the pixel operations behind the generic routes.
int genericCalls = 0;
template <class P> void CountedPolyPoint(Drawable* d, GC* gc, int mode, int n, Point* p) {
    genericCalls++;
    ArcNames<P>::PolyPoint(d, gc, mode, n, p);
}
template <class P> void CountedSpans(Drawable* d, GC* gc, int n, Point* p, int* w, int sorted) {
    genericCalls++;
    Names<P>::SolidSpansGeneral(d, gc, n, p, w, sorted);
}

constexpr INT16 kFull = 23040;
using ArcProc = void (*)(Drawable*, GC*, int, Arc*);

struct Px {
    int x, y;
};
// Inclusive runs x1 .. x2 of row y.
struct Run {
    int x1, x2, y;
};

template <class P> class CfbArc : public CfbDraw<P> {
  protected:
    using B = CfbDraw<P>;
    using A = ArcNames<P>;
    static constexpr int AW = 96, AH = 72;

    void SetUp() override {
        B::SetUp();
        UseImage(AW, AH);
        ops.PolyPoint = CountedPolyPoint<P>;
        ops.FillSpans = CountedSpans<P>;
        this->gc.ops = &ops;
        this->gc.miTranslate = 1;
        this->gc.lineStyle = LineSolid;
        this->gc.arcMode = ArcPieSlice;
        win.type = DrawableWindow;
        win.pScreen = &this->screen;
    }
    void UseImage(int w, int h) {
        this->target = refr::Image(w, h, B::Bits);
        PixmapOver(&this->pixmap, this->target, &this->screen, B::N::depth);
        this->SetClip({Box{0, 0, static_cast<INT16>(w), static_cast<INT16>(h)}});
        this->screen.width = static_cast<INT16>(w);
        this->screen.height = static_cast<INT16>(h);
    }
    void Restore(const refr::Image& img) {
        this->target = img;
        this->pixmap.devPrivate.ptr = this->target.bytes.data();
    }
    // The routines validation installs for the GC's reduced raster op.
    void Zero(Drawable* d, std::vector<Arc> arcs) {
        auto f = this->priv.rop == GXcopy  ? A::ZeroCopy
                 : this->priv.rop == GXxor ? A::ZeroXor
                                           : A::ZeroGeneral;
        f(d, &this->gc, static_cast<int>(arcs.size()), arcs.data());
    }
    void Fill(Drawable* d, std::vector<Arc> arcs) {
        auto f = this->priv.rop == GXcopy ? A::FillCopy : A::FillGeneral;
        f(d, &this->gc, static_cast<int>(arcs.size()), arcs.data());
    }
    // Each pixel once through the GC's fill, offset by (ox, oy).
    refr::Image Expect(const std::vector<Px>& px, int ox, int oy) const {
        refr::Image ref = this->target;
        for (const Px& p : px)
            refr::FillPixel(ref, p.x + ox, p.y + oy, this->FillOf());
        return ref;
    }
    static std::vector<Px> Pixels(const std::vector<Run>& runs) {
        std::vector<Px> px;
        for (const Run& r : runs)
            for (int x = r.x1; x <= r.x2; x++)
                px.push_back(Px{x, r.y});
        return px;
    }
    // Whether every pixel of the arc's box, in pixel memory, is in the clip.
    bool BoxInClip(const Drawable* d, const Arc& a) const {
        for (int y = a.y; y <= a.y + a.height; y++)
            for (int x = a.x; x <= a.x + a.width; x++)
                if (!this->InClip(x + d->x, y + d->y)) return false;
        return true;
    }
    void RandomRop(int iter) {
        if (iter % 4 == 0)
            this->SetSolid(GXcopy, this->RandomPixel(), ~0u);
        else if (iter % 4 == 1)
            this->SetSolid(GXxor, this->RandomPixel() | 1, ~0u);
        else
            this->SetSolid(static_cast<int>(this->rng() % 16), this->RandomPixel(),
                           planeMasks[this->rng() % 5]);
    }
    int Uniform(int lo, int hi) { return lo + static_cast<int>(this->rng() % (hi - lo + 1)); }
    Arc RandomArc() {
        Arc a{};
        int kind = Uniform(0, 9);
        a.width = static_cast<CARD16>(kind == 0 ? Uniform(0, 2) : Uniform(0, 40));
        a.height = kind < 4 ? a.width : static_cast<CARD16>(Uniform(0, 40));
        a.x = static_cast<INT16>(Uniform(-8, AW - a.width + 4));
        a.y = static_cast<INT16>(Uniform(-8, AH - a.height + 4));
        const INT16 extents[] = {kFull, -kFull, 32000, 0, 5760, -5760, 11520, 17280};
        a.angle1 =
            static_cast<INT16>(Uniform(0, 3) ? Uniform(-32768, 32767) : Uniform(-8, 8) * 2880);
        a.angle2 =
            Uniform(0, 2) ? static_cast<INT16>(Uniform(-kFull, kFull)) : extents[Uniform(0, 7)];
        return a;
    }
    // One of: the whole image, the first arc's own box, random bands of
    // boxes, or the image cut into strips and bands that cover it.
    void RandomClip(const Drawable* d, const Arc& a) {
        std::vector<Box> boxes;
        auto box = [](int x1, int y1, int x2, int y2) {
            return Box{static_cast<INT16>(x1), static_cast<INT16>(y1), static_cast<INT16>(x2),
                       static_cast<INT16>(y2)};
        };
        switch (Uniform(0, 3)) {
        case 0:
            boxes.push_back(box(0, 0, AW, AH));
            break;
        case 1: {
            int x1 = std::max(0, a.x + d->x), y1 = std::max(0, a.y + d->y);
            int x2 = std::min(int{AW}, a.x + d->x + a.width + 1),
                y2 = std::min(int{AH}, a.y + d->y + a.height + 1);
            if (x2 > x1 && y2 > y1)
                boxes.push_back(box(x1, y1, x2, y2));
            else
                boxes.push_back(box(0, 0, AW, AH));
            break;
        }
        case 2:
            for (int y = 0; y < AH;) {
                int h = Uniform(1, 12);
                for (int x = Uniform(0, 6); x < AW;) {
                    int w = Uniform(1, 40);
                    boxes.push_back(box(x, y, std::min(x + w, int{AW}), std::min(y + h, int{AH})));
                    x += w + Uniform(1, 4);
                }
                y += h + Uniform(0, 2);
            }
            break;
        default:
            for (int y = 0; y < AH;) {
                int h = Uniform(1, 30);
                for (int x = 0; x < AW;) {
                    int w = Uniform(1, 50);
                    boxes.push_back(box(x, y, std::min(x + w, int{AW}), std::min(y + h, int{AH})));
                    x += w;
                }
                y += h;
            }
            break;
        }
        this->SetClip(boxes);
    }
    // Draws with the generic routine and with the framebuffer's; false
    // (with a message) when the pixels differ or the route was wrong.
    ::testing::AssertionResult SameAsGeneric(Drawable* d, const std::vector<Arc>& arcs, bool filled,
                                             ArcProc generic, bool* wasDirect) {
        refr::Image start = this->target;
        std::vector<Arc> copy = arcs;
        generic(d, &this->gc, static_cast<int>(copy.size()), copy.data());
        refr::Image general = this->target;
        Restore(start);
        genericCalls = 0;
        if (filled)
            Fill(d, arcs);
        else
            Zero(d, arcs);
        bool direct = true;
        for (const Arc& a : arcs)
            direct = direct && BoxInClip(d, a) && (filled || a.angle2 != 0) &&
                     (a.width == a.height || (a.width <= 800 && a.height <= 800));
        *wasDirect = direct && !(this->target == start);
        if (direct && genericCalls)
            return ::testing::AssertionFailure() << "an arc inside the clip took the generic route";
        if (!(this->target == general)) return ::testing::AssertionFailure() << "pixels differ";
        return ::testing::AssertionSuccess();
    }

    GCOps ops{};
    Drawable win{};
};
TYPED_TEST_SUITE(CfbArc, Sizes, SizeNames);

struct ZeroCase {
    CARD16 w, h;
    std::vector<Px> px;
};
const ZeroCase zeroCases[] = {
    {4,
     4,
     {{1, 0},
      {2, 0},
      {3, 0},
      {0, 1},
      {4, 1},
      {0, 2},
      {4, 2},
      {0, 3},
      {4, 3},
      {1, 4},
      {2, 4},
      {3, 4}}},
    {5,
     5,
     {{2, 0},
      {3, 0},
      {1, 1},
      {4, 1},
      {0, 2},
      {5, 2},
      {0, 3},
      {5, 3},
      {1, 4},
      {4, 4},
      {2, 5},
      {3, 5}}},
    {7,
     3,
     {{1, 0},
      {2, 0},
      {3, 0},
      {4, 0},
      {5, 0},
      {6, 0},
      {1, 3},
      {2, 3},
      {3, 3},
      {4, 3},
      {5, 3},
      {6, 3},
      {0, 1},
      {7, 1},
      {0, 2},
      {7, 2}}},
    {0, 0, {}},
};

// Small full ellipses, copied and xored, at a pixmap's origin and through
// a window: each listed pixel changes exactly once.
TYPED_TEST(CfbArc, SmallThinArcs) {
    this->win.x = 5;
    this->win.y = 3;
    for (const ZeroCase& c : zeroCases)
        for (int alu : {GXcopy, GXxor})
            for (Drawable* d : {&this->pixmap.drawable, &this->win}) {
                this->SetSolid(alu, this->RandomPixel() | 1, ~0u);
                this->target.Randomize(this->rng);
                refr::Image ref = this->Expect(c.px, d->x, d->y);
                genericCalls = 0;
                this->Zero(d, {Arc{0, 0, c.w, c.h, 0, kFull}});
                EXPECT_TRUE(this->target == ref) << c.w << "x" << c.h << " alu " << alu;
                EXPECT_EQ(genericCalls, 0);
            }
}

struct FillCase {
    CARD16 w, h;
    INT16 extent;
    std::vector<Run> runs;
};
const FillCase fillCases[] = {
    {4, 4, kFull, {{2, 2, 0}, {1, 3, 1}, {0, 3, 2}, {1, 3, 3}}},
    {4, 4, -kFull, {{2, 2, 0}, {1, 3, 1}, {0, 3, 2}, {1, 3, 3}}},
    {5, 5, kFull, {{1, 4, 1}, {1, 4, 2}, {1, 4, 3}, {1, 4, 4}}},
    {7, 3, kFull, {{1, 6, 1}, {1, 6, 2}}},
    {1, 2, kFull, {{0, 0, 1}}},
    {1, 3, kFull, {}},
    {0, 5, kFull, {}},
    {5, 0, kFull, {}},
    {5, 5, 0, {}},
};

TYPED_TEST(CfbArc, SmallFilledArcs) {
    this->win.x = 5;
    this->win.y = 3;
    for (const FillCase& c : fillCases)
        for (int alu : {GXcopy, GXxor, GXorReverse})
            for (Drawable* d : {&this->pixmap.drawable, &this->win}) {
                this->SetSolid(alu, this->RandomPixel() | 1, ~0u);
                this->target.Randomize(this->rng);
                refr::Image ref = this->Expect(TestFixture::Pixels(c.runs), d->x, d->y);
                genericCalls = 0;
                this->Fill(d, {Arc{0, 0, c.w, c.h, 0, c.extent}});
                EXPECT_TRUE(this->target == ref) << c.w << "x" << c.h << " alu " << alu;
                EXPECT_EQ(genericCalls, 0);
            }
}

// Xor onto zero leaves what copy leaves only if no pixel is plotted twice:
// every circle that fits, and full ellipses.
TYPED_TEST(CfbArc, ThinArcsPlotEachPixelOnce) {
    std::vector<Arc> arcs;
    for (int s = 0; s < TestFixture::AH - 1; s++)
        arcs.push_back(Arc{1, 0, static_cast<CARD16>(s), static_cast<CARD16>(s), 0, kFull});
    // Ellipses of every size that fits, flat and zero-sided ones included.
    for (int w = 0; w <= 80; w++)
        for (int h = 0; h < TestFixture::AH - 1; h++)
            arcs.push_back(Arc{1, 0, static_cast<CARD16>(w), static_cast<CARD16>(h), 0, kFull});
    const CARD32 all = refr::PixelMask(TestFixture::Bits);
    for (const Arc& a : arcs) {
        std::fill(this->target.bytes.begin(), this->target.bytes.end(), 0);
        this->SetSolid(GXcopy, all, ~0u);
        this->Zero(&this->pixmap.drawable, {a});
        refr::Image copied = this->target;
        std::fill(this->target.bytes.begin(), this->target.bytes.end(), 0);
        this->SetSolid(GXxor, all, ~0u);
        this->Zero(&this->pixmap.drawable, {a});
        ASSERT_TRUE(this->target == copied)
            << a.width << "x" << a.height << " from " << a.angle1 << " by " << a.angle2;
    }
}

// Random arcs, clips, raster ops and window origins: the generic code's
// pixels, directly whenever the box is inside the clip.
TYPED_TEST(CfbArc, SameAsTheGenericArcCode) {
    int direct[2] = {0, 0}, viaGeneric[2] = {0, 0};
    for (int iter = 0; iter < 1200; iter++) {
        Drawable* d = &this->pixmap.drawable;
        if (iter % 3 == 0) {
            this->win.x = static_cast<INT16>(this->Uniform(-6, 6));
            this->win.y = static_cast<INT16>(this->Uniform(-6, 6));
            d = &this->win;
        }
        std::vector<Arc> arcs(this->Uniform(1, 3));
        for (Arc& a : arcs)
            a = this->RandomArc();
        this->RandomClip(d, arcs[0]);
        this->RandomRop(iter);
        this->gc.arcMode = this->rng() % 2 ? ArcPieSlice : ArcChord;
        this->target.Randomize(this->rng);
        bool filled = iter % 2, wasDirect = false;
        auto result = this->SameAsGeneric(d, arcs, filled, filled ? miPolyFillArc : miZeroPolyArc,
                                          &wasDirect);
        ASSERT_TRUE(result) << "iteration " << iter << (filled ? " filled" : " thin");
        (wasDirect ? direct : viaGeneric)[filled]++;
    }
    EXPECT_GT(direct[0], 100);
    EXPECT_GT(direct[1], 100);
    EXPECT_GT(viaGeneric[0], 100);
    EXPECT_GT(viaGeneric[1], 100);
}

struct LimitCase {
    Arc arc;
    bool filled;
    ArcProc generic;
    bool direct;
};
const LimitCase limitCases[] = {
    {{0, 0, 2000, 2000, 0, kFull}, false, miZeroPolyArc, true},
    {{1, 1, 800, 600, 100, 9000}, false, miZeroPolyArc, true},
    {{3, 2, 1000, 1000, 0, kFull}, true, miPolyFillArc, true},
    {{3, 2, 1000, 1000, 1000, 7000}, true, miPolyFillArc, true},
    {{0, 0, 801, 100, 0, kFull}, true, miPolyFillArc, false},
};

// Large arcs: circles of any size and ellipses up to 800 are drawn
// directly when inside the clip; larger ellipses take the generic routes
// (a thin one the wide-arc code, whose scratch GC and arc cache need the
// whole server, so it is left to the render tests).
TYPED_TEST(CfbArc, SizeLimits) {
    this->UseImage(2002, 2002);
    this->SetSolid(GXxor, this->RandomPixel() | 1, ~0u);
    for (const LimitCase& c : limitCases) {
        bool wasDirect = false;
        EXPECT_TRUE(
            this->SameAsGeneric(&this->pixmap.drawable, {c.arc}, c.filled, c.generic, &wasDirect))
            << c.arc.width << "x" << c.arc.height;
        EXPECT_EQ(wasDirect, c.direct) << c.arc.width << "x" << c.arc.height;
    }
}

// An arc whose box would wrap around 16 bits onto the pixmap: the box test
// must not take it for a box inside the clip.
TYPED_TEST(CfbArc, BoxesDoNotWrap) {
    this->SetSolid(GXxor, this->RandomPixel() | 1, ~0u);
    this->target.Randomize(this->rng);
    refr::Image start = this->target;
    const std::vector<Arc> arcs = {{-32758, 10, 20, 20, 0, kFull},
                                   {10, -32758, 20, 20, 0, kFull},
                                   {-32758, -32758, 20, 20, 0, 9000}};
    for (int shift : {0, 1}) {
        this->win.x = static_cast<INT16>(shift ? 0 : -32768);
        this->win.y = static_cast<INT16>(shift ? -32768 : 0);
        for (const Arc& a : arcs) {
            this->Zero(&this->win, {a});
            this->Fill(&this->win, {a});
        }
    }
    EXPECT_TRUE(this->target == start);
    // A box that would end past 32767 is not drawn straight into the bits;
    // the generic route sees it lies wholly outside the clip and hands on
    // no pixel at all.
    this->win.x = 32000;
    this->win.y = 0;
    genericCalls = 0;
    this->Zero(&this->win, {{700, 0, 67, 67, 0, kFull}});
    EXPECT_EQ(genericCalls, 0);
    EXPECT_TRUE(this->target == start);
}

// Empty filled arcs are dropped before any route.
TYPED_TEST(CfbArc, EmptyFilledArcsReachNothing) {
    this->SetClip({Box{0, 0, 3, 3}});
    this->SetSolid(GXxor, this->RandomPixel() | 1, ~0u);
    genericCalls = 0;
    this->Fill(&this->pixmap.drawable, {{10, 10, 0, 9, 0, kFull},
                                        {10, 10, 9, 0, 0, kFull},
                                        {10, 10, 1, 3, 0, kFull},
                                        {10, 10, 9, 9, 0, 0}});
    EXPECT_EQ(genericCalls, 0);
    // A small one the clip cuts takes the generic route (and shows its
    // column 2 there: spans of nothing the clip shows are not handed over).
    this->Fill(&this->pixmap.drawable, {{1, 1, 2, 3, 0, kFull}});
    EXPECT_GT(genericCalls, 0);
}

} // namespace
