// Lookup tables: one object layout and operations vector for all twelve
// kinds, the entry forms the pipeline reads, and the operations the
// request side and the renderers call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/protocol.h"
#include "core/screen/drawable.h"
#include "pex/device/ddfont.h"
#include "pex/device/ddtypes.h"
#include "pex/device/pcattr.h"
#include "pex/device/pulist.h"

namespace pexdd {

enum LutType : CARD16 {
    PEXLineBundleLUT = 1,
    PEXMarkerBundleLUT = 2,
    PEXTextBundleLUT = 3,
    PEXInteriorBundleLUT = 4,
    PEXEdgeBundleLUT = 5,
    PEXPatternLUT = 6,
    PEXTextFontLUT = 7,
    PEXColourLUT = 8,
    PEXViewLUT = 9,
    PEXLightLUT = 10,
    PEXDepthCueLUT = 11,
    PEXColourApproxLUT = 12,
};
constexpr CARD16 PEX_LUT_TYPES = 12;

enum LutSlotStatus : CARD16 { LutFree = 0, LutPredefined = 1, LutDefined = 2 };
enum LutValueType : CARD16 { PEXSetValue = 0, PEXRealizedValue = 1 };

// Reference kinds of UpdateLUTRefs.
constexpr int LUT_WKS_REF = 0;
constexpr int LUT_RENDERER_REF = 9;

// Entries keep a colour's full 12-byte value area whatever its type;
// Indexed and RGBFloat are the types tables take.
static_assert(sizeof(ddColourSpecifier) == 16 && sizeof(ddReflectionAttr) == 36);

struct ddLineBundleEntry {
    INT16 lineType;
    INT16 polylineInterp;
    INT16 curveApproxMethod;
    CARD16 pad;
    float curveApproxTolerance;
    float lineWidth;
    ddColourSpecifier lineColour;
};
struct ddMarkerBundleEntry {
    INT16 markerType;
    CARD16 pad;
    float markerScale;
    ddColourSpecifier markerColour;
};
struct ddTextBundleEntry {
    INT16 textFontIndex;
    INT16 textPrecision;
    float charExpansion;
    float charSpacing;
    ddColourSpecifier textColour;
};
struct ddEdgeBundleEntry {
    CARD8 edges;
    CARD8 pad;
    INT16 edgeType;
    float edgeWidth;
    ddColourSpecifier edgeColour;
};
struct ddInteriorBundleEntry {
    INT16 interiorStyle, interiorStyleIndex, reflectionModel, surfaceInterp;
    INT16 bfInteriorStyle, bfInteriorStyleIndex, bfReflectionModel, bfSurfaceInterp;
    INT16 surfaceApproxMethod;
    CARD16 pad;
    float uTolerance, vTolerance;
    ddColourSpecifier surfaceColour;
    ddReflectionAttr reflectionAttr;
    ddColourSpecifier bfSurfaceColour;
    ddReflectionAttr bfReflectionAttr;
};
static_assert(sizeof(ddLineBundleEntry) == 32 && sizeof(ddMarkerBundleEntry) == 24 &&
              sizeof(ddTextBundleEntry) == 28 && sizeof(ddEdgeBundleEntry) == 24 &&
              sizeof(ddInteriorBundleEntry) == 132);

struct ddViewEntry {
    CARD16 clipFlags;
    CARD16 pad;
    float clipLimits[6]; // x, y, z minimum, then x, y, z maximum
    float orientation[4][4];
    float mapping[4][4];
};
struct ddLightEntry {
    INT16 lightType;
    CARD16 pad;
    float direction[3];
    float point[3];
    float concentration, spreadAngle, attenuation1, attenuation2;
    ddColourSpecifier lightColour;
};
struct ddDepthCueEntry {
    CARD8 mode;
    CARD8 pad[3];
    float frontPlane, backPlane, frontScaling, backScaling;
    ddColourSpecifier depthCueColour;
};
struct ddColourApproxEntry {
    INT16 approxType, approxModel;
    INT16 max1, max2, max3;
    CARD8 dither;
    CARD8 pad;
    CARD32 mult1, mult2, mult3;
    float weight1, weight2, weight3;
    CARD32 basePixel;
};
static_assert(sizeof(ddViewEntry) == 156 && sizeof(ddLightEntry) == 60 &&
              sizeof(ddDepthCueEntry) == 36 && sizeof(ddColourApproxEntry) == 40);

constexpr CARD32 PEX_TEXT_FONTS = 16;

// Every slot begins with its status and the index it carries.
struct ddLUTSlotHead {
    CARD16 status;
    CARD16 index;
};

template <typename Entry> struct ddBundleSlot {
    ddLUTSlotHead head;
    Entry set;
    Entry realized; // as the pipeline uses it
};
using ddLineBundleSlot = ddBundleSlot<ddLineBundleEntry>;
using ddMarkerBundleSlot = ddBundleSlot<ddMarkerBundleEntry>;
using ddTextBundleSlot = ddBundleSlot<ddTextBundleEntry>;
using ddInteriorBundleSlot = ddBundleSlot<ddInteriorBundleEntry>;
using ddEdgeBundleSlot = ddBundleSlot<ddEdgeBundleEntry>;

struct ddColourSlot {
    ddLUTSlotHead head;
    ddColourSpecifier colour;
};
struct ddViewSlot {
    ddLUTSlotHead head;
    ddViewEntry entry;
    float composite[4][4]; // mapping x orientation
    float inverse[4][4];
    CARD32 inverseValid; // 0 until inverse has been computed
};
struct ddLightSlot {
    ddLUTSlotHead head;
    ddLightEntry entry;
    float cosSpread; // spot lights only, else 0
    CARD32 spare;
};
struct ddDepthCueSlot {
    ddLUTSlotHead head;
    ddDepthCueEntry entry;
};
struct ddColourApproxSlot {
    ddLUTSlotHead head;
    ddColourApproxEntry entry;
};
// Places beyond count hold the default font.
struct ddTextFontSlot {
    ddLUTSlotHead head;
    CARD32 count;
    PexFontHandle* fonts[PEX_TEXT_FONTS];
};
struct ddPatternSlot {
    ddLUTSlotHead head;
    INT16 colourType;
    INT16 numx, numy;
    CARD8* colours; // numx x numy values of the colour type's size
    std::size_t capacity;
};
static_assert(sizeof(ddColourSlot) == 20 && sizeof(ddViewSlot) == 292 &&
              sizeof(ddLightSlot) == 72 && sizeof(ddDepthCueSlot) == 40 &&
              sizeof(ddColourApproxSlot) == 44);

struct ddLUT;
struct LutKind;

// The resource record of a table.
struct ddLUTResource {
    XID id;
    CARD16 lutType;
    ddLUT* lut;
};

// The table's operations, one vector per kind.
struct ddLUTOps {
    int (*create)(ddLUTResource* handle);
    int (*copy)(ddLUTResource* src, ddLUTResource* dst);
    int (*free)(ddLUTResource* handle, XID id);
    void (*inq_info)(CARD16 info[4]);
    int (*inq_pred_entries)(Drawable* example, CARD16 type, CARD16 start, CARD16 count,
                            CARD32* numReturned, PexReplyBuffer* buffer);
    int (*inq_ind)(ddLUTResource* handle, CARD32* count, PexReplyBuffer* buffer);
    int (*inq_entry)(ddLUTResource* handle, CARD16 index, CARD16 valueType, CARD16* status,
                     PexReplyBuffer* buffer);
    int (*inq_entries)(ddLUTResource* handle, CARD16 start, CARD16 count, CARD16 valueType,
                       CARD32* numReturned, PexReplyBuffer* buffer);
    int (*set_entries)(ddLUTResource* handle, CARD16 start, CARD16 count, const CARD8* entries,
                       std::size_t length, PexFontHandle* const* fonts, std::size_t numFonts);
    int (*del_entries)(ddLUTResource* handle, CARD16 start, CARD16 count);
    int (*inq_entry_address)(ddLUTResource* handle, CARD16 index, CARD16* status,
                             ddLUTSlotHead** slot);
    // Checks one protocol entry of at most avail bytes and steps over it.
    int (*entry_check)(const CARD8* entry, std::size_t avail, std::size_t* used);
    // Stores a checked entry and realizes it; a text-font entry takes its
    // fonts' handles from *fonts and moves it on.
    int (*copy_pex_to_mi)(ddLUT* lut, ddLUTSlotHead* slot, const CARD8* entry,
                          PexFontHandle* const** fonts);
    // Writes a slot's set or realized part; the bytes written.
    std::size_t (*copy_mi_to_pex)(const ddLUTSlotHead* slot, CARD16 valueType, CARD8* out);
    int (*mod_call_back)(ddLUTResource* handle);
};

struct ddLUT {
    CARD8 drawType, drawClass, drawDepth, drawBitsPerPixel;
    CARD8 rootDepth;
    CARD32 rootVisual;
    INT16 limitsGiven;
    INT16 index0Forbidden;
    INT16 defaultIndex;
    INT16 numDefined;
    CARD16 maxEntries;
    CARD16 numPredefined, predefMin, predefMax;
    puList* wksRefs;
    puList* rendererRefs;
    bool freed;
    CARD8* entries; // maxEntries slots of the kind's slot size
    const LutKind* kind;
    const ddLUTOps* ops;
};

// Bytes of the largest entry of a kind in protocol form, by table type
// (slot 0 unused): room for inquiries.
extern const CARD16 entry_size[PEX_LUT_TYPES + 1];
// Bytes of a colour value by colour type 0-6.
extern const CARD8 ColourSpecSizes[7];

int CreateLUT(Drawable* example, ddLUTResource* handle);
int CopyLUT(ddLUTResource* src, ddLUTResource* dst);
int InquireLUTInfo(Drawable* example, CARD16 type, CARD16 info[4]);
int InquireLUTPredEntries(Drawable* example, CARD16 type, CARD16 start, CARD16 count,
                          CARD32* numReturned, PexReplyBuffer* buffer);
int InquireLUTIndices(ddLUTResource* handle, CARD32* count, PexReplyBuffer* buffer);
int InquireLUTEntry(ddLUTResource* handle, CARD16 index, CARD16 valueType, CARD16* status,
                    PexReplyBuffer* buffer);
int InquireLUTEntries(ddLUTResource* handle, CARD16 start, CARD16 count, CARD16 valueType,
                      CARD32* numReturned, PexReplyBuffer* buffer);
// entries: length bytes of count protocol entries; fonts: for a text-font
// table, the numFonts handles of the entries' fonts in order.
int SetLUTEntries(ddLUTResource* handle, CARD16 start, CARD16 count, const CARD8* entries,
                  std::size_t length, PexFontHandle* const* fonts = nullptr,
                  std::size_t numFonts = 0);
int DeleteLUTEntries(ddLUTResource* handle, CARD16 start, CARD16 count);
int UpdateLUTRefs(ddLUTResource* handle, void* referrer, int refType, bool remove);
// The slot to use for index; by the table's own kind: BadMatch when type
// names another.  Without a table, or for an undefined index with no
// defined default, a scratch slot with the kind's static default.
int InquireLUTEntryAddress(CARD16 type, ddLUTResource* handle, CARD16 index, CARD16* status,
                           ddLUTSlotHead** slot);
// The colour of the defined slot with the highest index above 0.
void inq_last_colour_entry(ddLUTResource* handle, ddColourSpecifier* colour);

// Grows at every change any table's entries may see (a table made, copied
// into, set, deleted from or destroyed): state worked out from tables is
// still good while it stays the same.
std::uint64_t LUTEpoch();

} // namespace pexdd

// Delete function of the lookup-table resource.
int FreeLUT(pointer value, XID id);
