// Clipping of triangle strips that keeps them strips, plane after plane.
//
// Each vertex is classified once per plane and every case of the walk
// below emits at most three vertices per source vertex (four for the
// first triangle of a restarted strip), so an output strip holds at most
// 3 x (vertices left) + 4 vertices and a plane copies at most three facets
// per source triangle.  The buffers are sized to those bounds before the
// walk; the emission checks them only as a guard.
#include <cassert>
#include <cstring>

#include "pex/device/clipplane.h"
#include "pex/device/listgrow.h"
#include "pex/device/pipelists.h"
#include "pex/device/tristrip.h"

namespace pexdd {

namespace {

// Outside when the value is below 0 or NaN.
bool Out(float g) {
    return !(g >= 0.0f);
}

std::uint64_t Points(const ddPointList* l) {
    std::uint64_t n = 0;
    for (CARD32 s = 0; s < l->numLists; s++)
        n += l->lists[s].numPoints;
    return n;
}

std::uint64_t Triangles(const ddPointList* l) {
    std::uint64_t t = 0;
    for (CARD32 s = 0; s < l->numLists; s++)
        if (l->lists[s].numPoints >= 3) t += l->lists[s].numPoints - 2;
    return t;
}

// One plane's walk over the source strips into to (and toFacets).
class PlaneWalk {
  public:
    PlaneWalk(const ddPointList* in, ddPointList* to, const ddFacetList* facets,
              ddFacetList* toFacets, bool clearEdges)
        : in_(in), to_(to), facets_(facets), toFacets_(toFacets), l_(LayoutOf(in->pointType)),
          rgb_((in->pointType & DD_COLOUR_MASK) == 0x80),
          edges_(clearEdges && (in->pointType & DD_EDGE)),
          facetSize_(facets ? FacetSize(facets->facetType) : 0) {}

    int Run(const miClipPlane& p) {
        to_->numLists = 0;
        to_->pointType = in_->pointType;
        to_->flags = in_->flags;
        if (toFacets_) toFacets_->numFacets = 0;
        std::uint64_t firstFacet = 0;
        for (CARD32 s = 0; s < in_->numLists; s++) {
            const ddPointSubList& src = in_->lists[s];
            if (src.numPoints < 3) continue;
            if (int st = Strip(src, p, firstFacet); st != Success) return st;
            firstFacet += src.numPoints - 2;
        }
        return Success;
    }

  private:
    const CARD8* V(const ddPointSubList& s, CARD32 i) const { return s.points + i * l_.size; }

    int Begin(std::uint64_t left) {
        cur_ = to_->numLists;
        if (GrowSubListsBy16(to_, std::uint64_t{cur_} + 1) != Success) return BadAlloc;
        cap_ = 3 * left + 4;
        if (miGrowSublistPoints(&to_->lists[cur_], to_->pointType, cap_) != Success)
            return BadAlloc;
        n_ = 0;
        return Success;
    }
    // Closes the current strip, kept with more than two vertices (a shorter
    // one has no triangle, so no facet was copied for it).
    void Close() {
        if (n_ > 2) {
            to_->lists[cur_].numPoints = static_cast<CARD32>(n_);
            to_->numLists++;
        }
        n_ = 0;
    }

    CARD8* Emit(const CARD8* v) {
        assert(n_ < cap_);
        if (n_ >= cap_) return nullptr;
        CARD8* at = to_->lists[cur_].points + n_ * l_.size;
        std::memcpy(at, v, l_.size);
        n_++;
        return at;
    }
    // The intersection on the edge from x (outside) towards y.
    CARD8* EmitCross(const CARD8* x, const CARD8* y, float gx, float gy) {
        CARD8* at = Emit(x);
        if (!at) return nullptr;
        float t = gx / (gx - gy);
        if (!(t >= 0.0f)) t = 0.0f;
        if (t > 1.0f) t = 1.0f;
        miLerpVertex(x, y, t, l_, rgb_, at);
        return at;
    }
    void Clear(CARD8* v, CARD32 bits) {
        if (!edges_ || !v) return;
        CARD32 f;
        std::memcpy(&f, v + l_.edgeAt, 4);
        f &= ~bits;
        std::memcpy(v + l_.edgeAt, &f, 4);
    }
    void ClearLast(CARD32 bits) {
        if (n_) Clear(to_->lists[cur_].points + (n_ - 1) * l_.size, bits);
    }
    // The facet of source triangle t, once per output triangle made since
    // before (emitted vertices beyond a strip's first two).
    void Facets(std::uint64_t t, std::uint64_t before) {
        if (!toFacets_ || !facets_->numFacets) return;
        const std::uint64_t made = (n_ > 2 ? n_ - 2 : 0) - (before > 2 ? before - 2 : 0);
        const std::uint64_t from = t < facets_->numFacets ? t : facets_->numFacets - 1;
        for (std::uint64_t i = 0; i < made; i++) {
            assert(toFacets_->numFacets < facetCap_);
            if (toFacets_->numFacets >= facetCap_) return;
            std::memcpy(toFacets_->facets + toFacets_->numFacets * facetSize_,
                        facets_->facets + from * facetSize_, facetSize_);
            toFacets_->numFacets++;
        }
    }

    int Strip(const ddPointSubList& s, const miClipPlane& p, std::uint64_t firstFacet) {
        const CARD32 n = s.numPoints;
        if (int st = Begin(n); st != Success) return st;
        float gu = p.Value(V(s, 0)), gv = p.Value(V(s, 1));
        const CARD8* u = V(s, 0);
        const CARD8* v = V(s, 1);
        if (!Out(gu) && !Out(gv)) {
            Emit(u);
            Emit(v);
        } else if (!Out(gv)) {
            EmitCross(u, v, gu, gv);
            Emit(v);
        } else if (!Out(gu)) {
            Emit(u);
            EmitCross(v, u, gv, gu);
        }
        for (CARD32 k = 2; k < n; k++) {
            const CARD8* w = V(s, k);
            const float gw = p.Value(w);
            const std::uint64_t t = firstFacet + k - 2;
            const int outside = (Out(gu) ? 1 : 0) | (Out(gv) ? 2 : 0) | (Out(gw) ? 4 : 0);
            if (outside == 7) {
                Close();
                // Skip while outside: one source triangle per vertex.
                CARD32 j = k + 1;
                float g1 = gv, g2 = gw;
                float gj = 0;
                for (; j < n; j++) {
                    gj = p.Value(V(s, j));
                    if (!Out(gj)) break;
                    g1 = g2;
                    g2 = gj;
                }
                if (j == n) break;
                if (int st = Begin(n - j); st != Success) return st;
                k = j;
                u = V(s, k - 2);
                v = V(s, k - 1);
                gu = g1;
                gv = g2;
                FreshUV(u, v, V(s, k), gu, gv, gj, k, firstFacet + k - 2);
                u = v;
                gu = gv;
                v = V(s, k);
                gv = gj;
                continue;
            }
            const std::uint64_t before = n_;
            switch (outside) {
            case 0:
                Emit(w);
                break;
            case 1: // U
                ClearLast(1);
                Clear(EmitCross(u, w, gu, gw), 3);
                Clear(Emit(v), 2);
                Emit(w);
                break;
            case 2: // V
                ClearLast(1);
                Clear(Emit(w), 1);
                Clear(EmitCross(v, w, gv, gw), 2);
                Emit(w);
                break;
            case 3: // U and V: the inside piece starts a strip of its own
                if (n_) {
                    Close();
                    if (int st = Begin(n - k); st != Success) return st;
                }
                FreshUV(u, v, w, gu, gv, gw, k, t);
                break;
            case 4: // W: the repeated V keeps its edge to I(W, V), the inside of V-W
                ClearLast(1);
                Clear(EmitCross(w, u, gw, gu), 1);
                Clear(Emit(v), 2);
                Clear(EmitCross(w, v, gw, gv), 2);
                break;
            case 5: // U and W
                Clear(EmitCross(w, v, gw, gv), 2);
                break;
            case 6: // V and W
                ClearLast(1);
                EmitCross(w, u, gw, gu);
                break;
            default:
                break;
            }
            if (outside != 3) Facets(t, before);
            u = v;
            gu = gv;
            v = w;
            gv = gw;
        }
        Close();
        return Success;
    }

    // U and V outside, W inside, into an empty strip: the triangle
    // I(U, W), I(V, W), W, after a degenerate one for odd k so that it keeps
    // its orientation; the lead-in's edge runs along the plane.
    void FreshUV(const CARD8* u, const CARD8* v, const CARD8* w, float gu, float gv, float gw,
                 CARD32 k, std::uint64_t t) {
        const std::uint64_t before = n_;
        if (k % 2) Clear(EmitCross(v, w, gv, gw), 1);
        Clear(EmitCross(u, w, gu, gw), 1);
        EmitCross(v, w, gv, gw);
        Emit(w);
        Facets(t, before);
    }

  public:
    int PrepareFacets() {
        if (!toFacets_) return Success;
        toFacets_->facetType = facets_->facetType;
        const std::uint64_t want = 3 * Triangles(in_) + 3;
        if (miGrowFacets(toFacets_, facets_->facetType, want) != Success) return BadAlloc;
        facetCap_ = want;
        return Success;
    }

  private:
    const ddPointList* in_;
    ddPointList* to_;
    const ddFacetList* facets_;
    ddFacetList* toFacets_;
    const VertexLayout l_;
    const bool rgb_, edges_;
    const std::size_t facetSize_;
    CARD32 cur_ = 0;
    std::uint64_t n_ = 0, cap_ = 0, facetCap_ = 0;
};

} // namespace

int miClipTriStrip(ddContext* c, ddPointList* in, ddFacetList* facets, ddPointList** out,
                   ddFacetList** outFacets, CARD16 mode) {
    *outFacets = facets;
    if ((in->pointType & (DD_DIM_MASK | DD_INT_POINT)) != DD_HOMOGENOUS_POINT ||
        in->numLists == 0) {
        *out = nullptr;
        return 1;
    }
    *out = in;
    const bool clearEdges = c->resolvedAttrs->surfaceEdgeFlag != 0;
    ddPointList* source = in;
    ddPointList* buffers[2];
    if (clearEdges && !(in->pointType & DD_EDGE)) {
        if (int st = miAddEdgeFlag(c, in, out); st != Success) return st;
        source = *out;
        buffers[0] = source;
    } else {
        buffers[0] = miNextPointList(c);
    }
    buffers[1] = miNextPointList(c);
    const bool withFacets = miHasFacets(facets);
    ddFacetList* facetBuffers[2] = {nullptr, nullptr};
    if (withFacets) facetBuffers[0] = miNextFacetList(c), facetBuffers[1] = miNextFacetList(c);
    const CARD32 planes = miPassPlanes(c, mode);
    // A plane may emit three vertices for one, so a zigzag across many
    // model-clip half-spaces would grow without end; real clipping stays
    // far below this.
    const std::uint64_t most = 4 * Points(in) + 4096;
    const ddFacetList* fromFacets = facets;
    for (CARD32 k = 0; k < planes; k++) {
        ddPointList* to = buffers[(k + 1) % 2];
        ddFacetList* toFacets = withFacets ? facetBuffers[(k + 1) % 2] : nullptr;
        *out = to;
        if (withFacets) *outFacets = toFacets;
        PlaneWalk walk(source, to, withFacets ? fromFacets : nullptr, toFacets, clearEdges);
        if (int st = walk.PrepareFacets(); st != Success) return st;
        if (int st = walk.Run(miPassPlane(c, mode, k)); st != Success) return st;
        if (Points(to) > most) return BadAlloc;
        source = to;
        fromFacets = toFacets;
        if (to->numLists == 0) break;
    }
    return Success;
}

} // namespace pexdd
