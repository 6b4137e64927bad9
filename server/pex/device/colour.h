// Colours into the rendering colour model (RGB floats here), of single
// colours and of the colours in vertex and facet lists, and from RGB to a
// pixel by a colour-approximation entry.
#pragma once

#include "pex/device/ocforms.h"

namespace pexdd {

// The fields of a colour-approximation entry a pixel is made from.
struct ColourApproxParams {
    INT16 approxType; // 1 colour space, others colour range
    INT16 max1, max2, max3;
    CARD32 mult1, mult2, mult3;
    float weight1, weight2, weight3;
    CARD32 basePixel;
};
constexpr INT16 PEXColourSpace = 1;
// The approximation a table gives when it has nothing else: a 6 x 6 x 6
// cube above 16 pixels.
extern const ColourApproxParams DefaultColourApprox;

// Where conversions read the renderer's Colour and ColourApprox tables.
// Both lookups always give an entry.
struct ColourTables {
    const void* owner;
    void (*colour)(const void* owner, CARD16 index, ddColourSpecifier* out);
    void (*approx)(const void* owner, CARD16 index, ColourApproxParams* out);
};
// Tables that find no entry: every index is black, every approximation the
// default one.
extern const ColourTables NoColourTables;

// Rendering colour models.
enum : CARD16 {
    PEXRdrColourModelImpDep = 0,
    PEXRdrColourModelRGB = 1,
    PEXRdrColourModelCIE = 2,
    PEXRdrColourModelHSV = 3,
    PEXRdrColourModelHLS = 4,
};

// One colour into the model: Success, or 1 when there is no conversion (dst
// untouched).  An Indexed colour is looked up; an entry that is itself
// Indexed is followed until a colour or an index met before, which (like
// an entry with no conversion) gives black.
int ConvertColour(const ColourTables& tables, const ddColourSpecifier* src, CARD16 model,
                  ddColourSpecifier* dst);

// The pixel of a colour by the approximation entry at index.  Components
// are clamped into 0..max (NaN to 0) before truncation and the pixel is
// summed in 64 bits and saturated, so no colour wraps.  An Indexed colour
// gives its index; a colour of no type gives 0.
int ColourToIndex(const ColourTables& tables, CARD16 approxIndex, const ddColourSpecifier* colour,
                  CARD32* pixel);
CARD32 ApproxPixel(const ColourApproxParams& e, const ddColourSpecifier* colour);

// What a list stage has to do with a list.
enum class ListStep { Keep, Unsupported, Work };

ListStep VertexColourStep(CARD16 pointType, CARD16 model);
// Into out (after VertexColourStep said Work): sublists of fewer than two
// vertices are dropped.  Success or BadAlloc.
int ConvertVertexColours(const ColourTables& tables, const ddPointList* in, CARD16 model,
                         ddPointList* out);

ListStep FacetColourStep(CARD32 facetType, CARD16 model);
int ConvertFacetColours(const ColourTables& tables, const ddFacetList* in, CARD16 model,
                        ddFacetList* out);

} // namespace pexdd
