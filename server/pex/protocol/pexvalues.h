// In-place converters of the values that recur inside requests, replies and
// output commands, each on a bounded span.
//
// Every converter takes the client's procedures, the value's start and the
// end of the bytes it may touch, and returns the address just behind the
// value, or nullptr when the value does not fit before `end` or has no size
// (a colour type outside 0..6, a mask naming unknown data, a mono-encoding
// width byte other than 0..2). Nothing is read or written at or past `end`;
// sizes are computed in 64 bits. Fixed-size values convert nothing when they
// do not fit; a variable value may have converted its leading fields when it
// is found not to fit, which only matters to a request that is refused.
//
// Direction: floats always go through `swap->ConvertFLOAT`, never
// `ConvertFLOATOut`. Client to server, pass the context's procedures as they
// are; server to client, pass PexOutgoing(ctx->swap), whose ConvertFLOAT is
// the context's ConvertFLOATOut.
//
// c-forms read a steering field (count, colour type) after converting it,
// for client-order input; u-forms read it before converting it, for
// server-order output. Converters without such a field serve both.
#pragma once

#include <cstdint>

#include "base/protocol.h"
#include "pex/device/ddtypes.h"
#include "pex/protocol/pexcontext.h"

// The colour types.
using enum pexdd::ddColourType;

// Optional-data mask bits of vertices and facets.
constexpr CARD16 PEXGAColour = 1 << 0;
constexpr CARD16 PEXGANormal = 1 << 1;
constexpr CARD16 PEXGAEdges = 1 << 2;

// The procedures for server-to-client conversion: ConvertFLOAT is the
// context's ConvertFLOATOut.
inline PexSwapProcs PexOutgoing(const PexSwapProcs* swap) {
    return {swap->ConvertCARD16, swap->ConvertCARD32, swap->ConvertFLOATOut, swap->ConvertFLOATOut};
}

// Size in bytes of one colour of the type, 0 for an unknown type.
int PexColourSize(int colourType);
// Size of optional data with the mask and colour type, -1 when it has none.
int PexOptDataSize(CARD16 mask, int colourType);

// Colours.
CARD8* SwapColour(const PexSwapProcs* swap, CARD8* colour, const CARD8* end, int colourType);
CARD8* cSwapColourSpecifier(const PexSwapProcs* swap, CARD8* spec, const CARD8* end);
CARD8* uSwapColourSpecifier(const PexSwapProcs* swap, CARD8* spec, const CARD8* end);
CARD8* cSwapReflectionAttr(const PexSwapProcs* swap, CARD8* attr, const CARD8* end);
CARD8* uSwapReflectionAttr(const PexSwapProcs* swap, CARD8* attr, const CARD8* end);

// Geometry.
CARD8* SwapCoord4DList(const PexSwapProcs* swap, CARD8* list, const CARD8* end, CARD32 n);
CARD8* SwapCoord3DList(const PexSwapProcs* swap, CARD8* list, const CARD8* end, CARD32 n);
CARD8* SwapCoord2DList(const PexSwapProcs* swap, CARD8* list, const CARD8* end, CARD32 n);
CARD8* SwapHalfSpace(const PexSwapProcs* swap, CARD8* hs, const CARD8* end);
CARD8* SwapHalfSpace2D(const PexSwapProcs* swap, CARD8* hs, const CARD8* end);
CARD8* SwapOptData(const PexSwapProcs* swap, CARD8* data, const CARD8* end, CARD16 mask,
                   int colourType);
CARD8* SwapVertex(const PexSwapProcs* swap, CARD8* vertex, const CARD8* end, CARD16 mask,
                  int colourType);
// n vertices one behind the other.
CARD8* SwapVertices(const PexSwapProcs* swap, CARD8* vertices, const CARD8* end, std::uint64_t n,
                    CARD16 mask, int colourType);
// n optional-data records one behind the other.
CARD8* SwapOptDataList(const PexSwapProcs* swap, CARD8* data, const CARD8* end, std::uint64_t n,
                       CARD16 mask, int colourType);
// Facet data, a 32-bit vertex count, that many vertices.
CARD8* cSwapFacet(const PexSwapProcs* swap, CARD8* facet, const CARD8* end, CARD16 facetMask,
                  CARD16 vertexMask, int colourType);
CARD8* uSwapFacet(const PexSwapProcs* swap, CARD8* facet, const CARD8* end, CARD16 facetMask,
                  CARD16 vertexMask, int colourType);
CARD8* SwapSurfaceApprox(const PexSwapProcs* swap, CARD8* approx, const CARD8* end);
// The fields at 4 (type), 20 (knot count) and 24 (point count) are the
// caller's, and are read in server order: convert them before the call on
// the way in, after it on the way out.
CARD8* SwapTrimCurve(const PexSwapProcs* swap, CARD8* curve, const CARD8* end);

// Text.
CARD8* cSwapMonoEncoding(const PexSwapProcs* swap, CARD8* encodings, const CARD8* end,
                         CARD32 count);
CARD8* uSwapMonoEncoding(const PexSwapProcs* swap, CARD8* encodings, const CARD8* end,
                         CARD32 count);
CARD8* SwapTextAlignmentData(const PexSwapProcs* swap, CARD8* align, const CARD8* end);

// Views, device coordinates and others.
CARD8* SwapViewport(const PexSwapProcs* swap, CARD8* viewport, const CARD8* end);
CARD8* SwapNpcSubvolume(const PexSwapProcs* swap, CARD8* volume, const CARD8* end);
CARD8* SwapViewEntry(const PexSwapProcs* swap, CARD8* entry, const CARD8* end);
CARD8* SwapViewRep(const PexSwapProcs* swap, CARD8* rep, const CARD8* end);
CARD8* SwapDeviceRects(const PexSwapProcs* swap, CARD8* rects, const CARD8* end, CARD32 n);
CARD8* SwapExtentInfo(const PexSwapProcs* swap, CARD8* extents, const CARD8* end, CARD32 n);
CARD8* SwapColourApproxEntry(const PexSwapProcs* swap, CARD8* entry, const CARD8* end);
CARD8* SwapElementRange(const PexSwapProcs* swap, CARD8* range, const CARD8* end);
CARD8* SwapFontProp(const PexSwapProcs* swap, CARD8* prop, const CARD8* end);
