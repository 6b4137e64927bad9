// Wide and dashed arcs: each arc cut into pieces at the dash boundaries,
// every piece drawn as part of the band of a wide ellipse, joins and caps
// as small floating-point polygons.
#pragma once

#include <cmath>

#include "core/gc/gc.h"
#include "render/mipoly.h"

// One end of a piece, relative to the ellipse centre, y downwards.
struct ArcFace {
    PolyVertex clock;
    PolyVertex center;
    PolyVertex counterClock;
};

// Where the band of a wide ellipse crosses one scan line, relative to the
// row origin: a solid row is one span, a hollow row two.  Kept in 32 bits
// so that the widest bands the protocol allows fit.
struct WideEllipseRow {
    int lx, lw, rx, rw;
};

struct WideEllipseSpans {
    WideEllipseRow* spans; // directly behind the header
    int count1;            // solid rows
    int count2;            // hollow rows
    int k;
    unsigned char top;
    unsigned char bot;
    unsigned char hole;
};

struct ArcCacheEntry {
    CARD32 lrustamp;
    unsigned short lw;
    unsigned short width, height;
    WideEllipseSpans* spdata;
};

constexpr int ARCCACHESIZE = 25;

// The terms of the quartic whose roots are where a scan line meets the
// curves at distance r from the ellipse.
struct WideEllipseQuartic {
    double w, h, r, P, Q, F;
    static constexpr double Epsilon = 0.000001;

    WideEllipseQuartic(double w_, double h_, double r_) : w(w_), h(h_), r(r_) {
        double D = w * w - h * h;
        double h4 = h * h * h * h;
        P = (h4 - (w * r) * (w * r)) / D;
        Q = w * r * h * h / (2 * D);
        F = h4 / D;
    }
    double X(double y) const {
        if (y > h - Epsilon) y = h;
        return w * std::sqrt(1 - (y / h) * (y / h));
    }
    double S(double y, double K) const {
        double s = r * r - (K - y) * (K - y);
        return s < 0 ? 0 : std::sqrt(s);
    }
    // The resolvent's root and the roots' kind for scan line K.
    void Solve(double K, double* Z, int* flip, double* A, double* T) const {
        double N = (K * K + P) / 6;
        double V = Q * K;
        double N3 = N * N * N;
        double t = N3 + V * V;
        double d = N3 + t;
        if (d < 0) {
            double b = N;
            d = N3;
            if ((b < 0) == (t < 0)) {
                b = -b;
                d = -d;
            }
            *Z = N - 2 * b * std::cos(std::acos(-t / d) / 3);
            *flip = ((*Z < 0) == (V < 0)) ? 2 : 1;
        } else {
            d = std::sqrt(d);
            *Z = N + std::cbrt(t + V * d) + std::cbrt(t - V * d);
            *flip = 0;
        }
        *A = std::sqrt(2 * *Z - P);
        *T = (F - *Z) * K / *A;
    }
};

// Whether the counts stay within the rows the table holds.
inline bool miWideEllipseRowsFit(const WideEllipseSpans* sp) {
    long used = static_cast<long>(sp->top) + (sp->count1 > 0 ? sp->count1 : 0) +
                (sp->count2 > 0 ? sp->count2 : 0) + sp->bot;
    return used <= static_cast<long>(sp->k) + 2;
}

WideEllipseSpans* miComputeWideEllipse(int lw, const Arc* parc, Bool* mustFree);
void miFillWideEllipse(Drawable* pDraw, GC* pGC, const Arc* parc);
void miComputeCircleSpans(int lw, const Arc* parc, WideEllipseSpans* spdata);
void miComputeEllipseSpans(int lw, const Arc* parc, WideEllipseSpans* spdata);
int miFreeArcCache(pointer data, XID id);

// Where a piece goes: moved by (xoff, yoff), which a 16-bit Arc may not
// hold, and only lines top to bottom can show anything.
struct ArcTarget {
    int xoff = 0, yoff = 0;
    int top = -32768, bottom = 32767;
    int left = -32768, right = 32767;
};
// The drawable's lines in span coordinates, and its origin when the GC
// asks for translation.
ArcTarget miArcTarget(Drawable* pDraw, GC* pGC);

// The piece rasteriser and the span accumulator it files into.  The
// answer is whether both faces were filled.
bool drawArc(const Arc* tarc, int l, int a0, int a1, ArcFace* right, ArcFace* left,
             const ArcTarget& target = ArcTarget{});
void newFinalSpan(int y, int xmin, int xmax);
// Empties the cache of pieces drawArc keeps for runs of equal arcs.
void miForgetArcPieces();
// Whether a request takes again what it worked out for an equal arc, group
// of pieces or piece before (on unless a test draws everything anew).
void miArcReuse(bool on);
void fillSpans(Drawable* pDrawable, GC* pGC);
// fillSpans that also copies the spans it sends into points and widths;
// the answer is their count, or -1 when they are more than room or none
// could be sent.
int miFillSpansKeeping(Drawable* pDrawable, GC* pGC, Point* points, int* widths, int room);

// Kept small: a long request plans millions of pieces.
struct ArcPiece {
    Arc arc;
    // Where its marks are kept (ArcPieceMarks), when it is drawn last of a
    // group or a cap or join needs its faces; -1 otherwise, so that the many
    // pieces of fine dashes take room for neither.
    int marks;
    bool render;
    bool selfJoin;
    // Set once the piece is drawn and its faces filled: the joins and caps
    // of a piece that could not be drawn are skipped.
    bool facesValid;
};

// What a few pieces need: for one drawn last of its group, the caps and
// joins to draw up to after it; for one a cap or join names, its faces.
struct ArcPieceMarks {
    int cap = 0, join = 0;
    int face = -1;
};

struct ArcFaces {
    ArcFace bounds[2];
};

struct ArcCapEntry {
    int arcIndex;
    int end;
};

struct ArcJoinEntry {
    int arcIndex0, arcIndex1;
    int phase0, phase1;
    int end0, end1;
};

// Pieces are kept in blocks of this many, so that they never move.
constexpr int ArcPieceBlockShift = 9;
constexpr int ArcPieceBlockMask = (1 << ArcPieceBlockShift) - 1;

struct ArcPhaseList {
    int narcs;
    ArcPiece** arcBlocks;
    int ncaps;
    ArcCapEntry* caps;
    int njoins;
    ArcJoinEntry* joins;
    int nmarks;
    ArcPieceMarks* marks;
    // Slots allocated in each array (block slots for the pieces).
    int arcSize, capSize, joinSize, markSize;
    ArcFaces* faces; // one for each piece a cap or join names
    ArcPiece& Piece(int i) const {
        return arcBlocks[i >> ArcPieceBlockShift][i & ArcPieceBlockMask];
    }
    int Face(const ArcPiece& p) const { return p.marks >= 0 ? marks[p.marks].face : -1; }
};

struct FloatArc {
    double x, y, width, height;
    double angle1, angle2;
};

// False when the piece could not be drawn; its faces are then undefined.
Bool miArcSegment(Drawable* pDraw, GC* pGC, Arc tarc, ArcFace* right, ArcFace* left);
struct SpanBounds;
// seen: where the arcs can be seen, in their own coordinates; a dash piece
// inside an arc that lies wholly elsewhere is left out of the plan.
ArcPhaseList* miComputeArcs(const Arc* parcs, int narcs, GC* pGC, const SpanBounds* seen = nullptr);
void miFreeArcs(ArcPhaseList* arcs, GC* pGC);
// Whether no pixel drawn within margin of the arc's ellipse can fall in the
// bounds (given in the arc's own coordinates): the bounds, grown by the
// margin, lie wholly outside the ellipse or wholly inside it.  Whatever the
// angles, a true answer means the arc cannot be seen.
bool miArcOutOfSight(const Arc& a, double margin, const SpanBounds& b);
void miArcJoin(Drawable* pDraw, GC* pGC, const ArcFace* pLeft, const ArcFace* pRight, int xOrgLeft,
               int yOrgLeft, double xFtransLeft, double yFtransLeft, int xOrgRight, int yOrgRight,
               double xFtransRight, double yFtransRight);
void miArcCap(Drawable* pDraw, GC* pGC, const ArcFace* pFace, int end, int xOrg, int yOrg,
              double xFtrans, double yFtrans);
void miRoundCap(Drawable* pDraw, GC* pGC, PolyVertex pCenter, PolyVertex pEnd, PolyVertex pCorner,
                PolyVertex pOtherCorner, int xOrg, int yOrg, double xFtrans, double yFtrans);
int miGetArcPts(const FloatArc* parc, int cpt, PolyVertex** ppPts);

double miDcos(double a);
double miDsin(double a);
double miDasin(double v);
double miDatan2(double dy, double dx);

// The span accumulator's state, for tests.
int miFinalSpanCount();
