// Output commands into stored forms: every count is checked against the
// command's own length before it is read, sizes are computed in 64 bits,
// and nothing is written into a given element until the command is known
// to be sound and to fit it.
#include <cstddef>
#include <cstring>
#include <sanitizer/asan_interface.h>

#include "base/xalloc.h"
#include "pex/device/ocblock.h"
#include "pex/device/ocforms.h"
#include "pex/device/ocrows.h"

namespace pexdd {

using namespace ocblock;

// Point types are made of bit fields and are not consecutive numbers, so each name carries its
// value here and cannot be found by position.
const std::array<PointTypeName, 34> ptTypeNames = {{
    {"DD_2D_POINT", DD_2D_POINT},
    {"DD_3D_POINT", DD_3D_POINT},
    {"DD_INDEX_POINT", DD_INDEX_POINT},
    {"DD_RGB8_POINT", DD_RGB8_POINT},
    {"DD_RGB16_POINT", DD_RGB16_POINT},
    {"DD_RGBFLOAT_POINT", DD_RGBFLOAT_POINT},
    {"DD_HSV_POINT", DD_HSV_POINT},
    {"DD_HLS_POINT", DD_HLS_POINT},
    {"DD_CIE_POINT", DD_CIE_POINT},
    {"DD_NORM_POINT", DD_NORM_POINT},
    {"DD_EDGE_POINT", DD_EDGE_POINT},
    {"DD_INDEX_NORM_POINT", DD_INDEX_NORM_POINT},
    {"DD_RGB8_NORM_POINT", DD_RGB8_NORM_POINT},
    {"DD_RGB16_NORM_POINT", DD_RGB16_NORM_POINT},
    {"DD_RGBFLOAT_NORM_POINT", DD_RGBFLOAT_NORM_POINT},
    {"DD_HSV_NORM_POINT", DD_HSV_NORM_POINT},
    {"DD_HLS_NORM_POINT", DD_HLS_NORM_POINT},
    {"DD_CIE_NORM_POINT", DD_CIE_NORM_POINT},
    {"DD_INDEX_EDGE_POINT", DD_INDEX_EDGE_POINT},
    {"DD_RGB8_EDGE_POINT", DD_RGB8_EDGE_POINT},
    {"DD_RGB16_EDGE_POINT", DD_RGB16_EDGE_POINT},
    {"DD_RGBFLOAT_EDGE_POINT", DD_RGBFLOAT_EDGE_POINT},
    {"DD_HSV_EDGE_POINT", DD_HSV_EDGE_POINT},
    {"DD_HLS_EDGE_POINT", DD_HLS_EDGE_POINT},
    {"DD_CIE_EDGE_POINT", DD_CIE_EDGE_POINT},
    {"DD_NORM_EDGE_POINT", DD_NORM_EDGE_POINT},
    {"DD_INDEX_NORM_EDGE_POINT", DD_INDEX_NORM_EDGE_POINT},
    {"DD_RGB8_NORM_EDGE_POINT", DD_RGB8_NORM_EDGE_POINT},
    {"DD_RGB16_NORM_EDGE_POINT", DD_RGB16_NORM_EDGE_POINT},
    {"DD_RGBFLOAT_NORM_EDGE_POINT", DD_RGBFLOAT_NORM_EDGE_POINT},
    {"DD_HSV_NORM_EDGE_POINT", DD_HSV_NORM_EDGE_POINT},
    {"DD_HLS_NORM_EDGE_POINT", DD_HLS_NORM_EDGE_POINT},
    {"DD_CIE_NORM_EDGE_POINT", DD_CIE_NORM_EDGE_POINT},
    {"DD_HOMOGENOUS_POINT", DD_HOMOGENOUS_POINT},
}};

// Here the position is the facet type as FacetTypeOf builds it: the low three bits are the colour
// kind and a normal adds 8. DD_FACET_RGB8_NORM is therefore entry 2 + 8 = 10, and the order must
// not change.
const std::array<const char*, 16> pfTypeNames = {
    "DD_FACET_NONE",          "DD_FACET_INDEX",      "DD_FACET_RGB8",      "DD_FACET_RGB16",
    "DD_FACET_RGBFLOAT",      "DD_FACET_HSV",        "DD_FACET_HLS",       "DD_FACET_CIE",
    "DD_FACET_NORM",          "DD_FACET_INDEX_NORM", "DD_FACET_RGB8_NORM", "DD_FACET_RGB16_NORM",
    "DD_FACET_RGBFLOAT_NORM", "DD_FACET_HSV_NORM",   "DD_FACET_HLS_NORM",  "DD_FACET_CIE_NORM",
};

namespace {

// Colour kind (bits 5-7 of a point type, 1..7 of a facet type) by colour
// type, and back.
constexpr CARD16 KindOfColourType[7] = {1, 4, 7, 5, 6, 2, 3};
// The inverse of the table above, with -1 for kind 0, which means no colour. Colour type 5 has
// kind 2, and entry 2 here is 5 again. If the two tables disagreed, an inquiry would report
// another colour type than the one parsed.
constexpr INT16 ColourTypeOfKind[8] = {-1, 0, 5, 6, 1, 3, 4, 2};
// Must agree with ColourSize for the matching type: PEXRgb16Colour is kind 3 and takes 8 bytes in
// both.
constexpr std::size_t KindBytes[8] = {0, 4, 4, 8, 12, 12, 12, 12};

} // namespace

// The result 0 stands for an unknown type, which the parsers turn into BadValue. An indexed colour
// counts as 4 bytes although the index has only 16 bits; the forms that widen an index set the
// other two bytes to zero.
std::size_t ColourSize(INT16 colourType) {
    switch (colourType) {
    case PEXIndexedColour:
    case PEXRgb8Colour:
        return 4;
    case PEXRgb16Colour:
        return 8;
    case PEXRgbFloatColour:
    case PEXCieFloatColour:
    case PEXHsvFloatColour:
    case PEXHlsFloatColour:
        return 12;
    default:
        return 0;
    }
}

// Works from the stored type alone and gives 0 for bits above the low byte, an unknown dimension
// or integer homogeneous points. A DD_3D_POINT with a 16-bit RGB colour, a normal and edge data
// takes 12 + 8 + 12 + 4 = 36 bytes.
std::size_t VertexSize(CARD16 pointType) {
    if (pointType & 0xFF00) return 0;
    std::size_t size;
    const bool ints = pointType & DD_INT_POINT;
    switch (pointType & DD_DIM_MASK) {
    case 2:
        size = ints ? 4 : 8;
        break;
    case 4:
        size = ints ? 6 : 12;
        break;
    case 6:
        if (ints) return 0;
        size = 16;
        break;
    default:
        return 0;
    }
    size += KindBytes[(pointType & DD_COLOUR_MASK) >> 5];
    if (pointType & DD_NORMAL) size += 12;
    if (pointType & DD_EDGE) size += 4;
    return size;
}

// An indexed colour with a normal takes 4 + 12 = 16 bytes. DD_FACET_NONE and a type out of range
// both give 0.
std::size_t FacetSize(CARD32 facetType) {
    if (facetType > DD_FACET_CIE_NORM) return 0;
    return KindBytes[facetType & 7] + ((facetType & DD_FACET_NORM) ? 12 : 0);
}

namespace ocblock {

// Size of a vertex as sent, which is also how it is stored, so ParseVertexData copies without
// converting. The 12 coordinate bytes are always counted, so 0 can only mean an unknown attribute
// bit or colour type. The colour type is looked at only when the colour bit is set.
std::uint64_t VertexBytes(INT16 colourType, CARD16 vertexAttrs) {
    if (vertexAttrs & ~CARD16{PEXGAColour | PEXGANormal | PEXGAEdges}) return 0;
    std::uint64_t size = 12;
    if (vertexAttrs & PEXGAColour) {
        const std::size_t c = ColourSize(colourType);
        if (!c) return 0;
        size += c;
    }
    if (vertexAttrs & PEXGANormal) size += 12;
    if (vertexAttrs & PEXGAEdges) size += 4;
    return size;
}

// 0 also for a facet without data, which callers tell apart by the mask.
std::uint64_t FacetBytes(INT16 colourType, CARD16 facetAttrs) {
    if (facetAttrs & ~CARD16{PEXGAColour | PEXGANormal}) return 0;
    std::uint64_t size = 0;
    if (facetAttrs & PEXGAColour) {
        const std::size_t c = ColourSize(colourType);
        if (!c) return 0;
        size += c;
    }
    if (facetAttrs & PEXGANormal) size += 12;
    return size;
}

// Colour type 1 has kind 4, which shifted by 5 gives 0x80 in the point type. The range test keeps
// the table index in bounds, and a type outside 0 to 6 adds no colour. VertexAttrsOf gets the
// attribute bits back from the result.
CARD16 PointTypeOf(INT16 colourType, CARD16 vertexAttrs) {
    CARD16 type = DD_3D_POINT;
    if (vertexAttrs & PEXGANormal) type |= DD_NORMAL;
    if (vertexAttrs & PEXGAEdges) type |= DD_EDGE;
    if ((vertexAttrs & PEXGAColour) && colourType >= 0 && colourType <= 6)
        type |= static_cast<CARD16>(KindOfColourType[colourType] << 5);
    return type;
}

CARD32 FacetTypeOf(INT16 colourType, CARD16 facetAttrs) {
    CARD32 type = 0;
    if ((facetAttrs & PEXGAColour) && colourType >= 0 && colourType <= 6)
        type = KindOfColourType[colourType];
    // The kind takes only the low three bits, so adding the normal's 8 cannot disturb it.
    if (facetAttrs & PEXGANormal) type += DD_FACET_NORM;
    return type;
}

int ColourTypeOfPoint(CARD16 pointType) {
    return ColourTypeOfKind[(pointType & DD_COLOUR_MASK) >> 5];
}

int ColourTypeOfFacet(CARD32 facetType) {
    return facetType > DD_FACET_CIE_NORM ? -1 : ColourTypeOfKind[facetType & 7];
}

CARD16 VertexAttrsOf(CARD16 pointType) {
    CARD16 attrs = 0;
    if (pointType & DD_COLOUR_MASK) attrs |= PEXGAColour;
    if (pointType & DD_NORMAL) attrs |= PEXGANormal;
    if (pointType & DD_EDGE) attrs |= PEXGAEdges;
    return attrs;
}

CARD16 FacetAttrsOf(CARD32 facetType) {
    CARD16 attrs = 0;
    if (facetType > DD_FACET_CIE_NORM) return 0;
    if (facetType & 7) attrs |= PEXGAColour;
    if (facetType & DD_FACET_NORM) attrs |= PEXGANormal;
    return attrs;
}

// A command has one colour type for facets and vertices together, so the facets are asked first
// and the vertices only when the facets have no colour. With colour in neither, the forms do not
// keep the type the command named, and PEXNoColourType is given.
CARD16 InquiredColourType(CARD32 facetType, CARD16 pointType) {
    int type = ColourTypeOfFacet(facetType);
    if (type < 0) type = ColourTypeOfPoint(pointType);
    return type < 0 ? PEXNoColourType : static_cast<CARD16>(type);
}

} // namespace ocblock

// Blocks handed out by OcAlloc and not yet returned through OcFree. A block waiting in keptBlock
// counts as returned, so the number drops to 0 once the forms are destroyed even though that
// memory is still held.
std::int64_t ocOutstandingBlocks = 0;

namespace {

// The allocator gives a block past its recycled sizes a fresh zeroed
// allocation and fills it with its freed pattern on release, which costs
// more than parsing a long command into it.  The last such block freed
// waits here for the next of about its size, handed out zeroed as a fresh
// one is.  A failure hook set means fresh memory must be asked for.
constexpr std::uint64_t KeptFrom = 4096;
// last is only an address to compare with, which lets OcFree recognise a block whose size it
// knows; kept is memory owned here. Handing out a second large block makes last forget the first,
// which then goes straight to Xfree when it is freed.
struct KeptBlock {
    void* last = nullptr; // the latest block of more than KeptFrom bytes
    std::uint64_t lastBytes = 0;
    void* kept = nullptr;
    std::uint64_t keptBytes = 0;
} keptBlock;

} // namespace

void* ocblock::OcAlloc(std::uint64_t bytes, std::uint64_t filledFrom, std::uint64_t filledTo) {
    // An empty request fails in the same way as running out of memory, so callers must skip the
    // call for an empty list rather than take the null as an error.
    if (bytes == 0 || bytes > MaxBlock) return nullptr;
    KeptBlock& k = keptBlock;
    void* p = nullptr;
    // The kept block serves a request only when more than half of it would be used: one of 10000
    // bytes takes requests from 5001 to 10000. A smaller request leaves it waiting and gets fresh
    // memory.
    if (k.kept && !XallocFailureHook && bytes <= k.keptBytes && bytes > k.keptBytes / 2) {
        p = k.kept;
        k.kept = nullptr;
        ASAN_UNPOISON_MEMORY_REGION(p, k.keptBytes);
        auto* b = static_cast<CARD8*>(p);
        // The caller promises to overwrite the range from filledFrom to filledTo completely, so
        // only the parts before and after it are cleared. A gap left in that range would show
        // bytes of an earlier element. An empty range clears the whole block.
        if (filledFrom < filledTo && filledTo <= bytes) {
            std::memset(b, 0, filledFrom);
            std::memset(b + filledTo, 0, k.keptBytes - filledTo);
        } else {
            std::memset(b, 0, k.keptBytes);
        }
        // From here on the block's real size counts, not the size asked for. If lastBytes recorded
        // the smaller request, the block would seem to shrink with each reuse.
        bytes = k.keptBytes;
    } else {
        p = Xalloc(static_cast<unsigned long>(bytes));
    }
    if (!p) return nullptr;
    if (bytes > KeptFrom) {
        k.last = p;
        k.lastBytes = bytes;
    } else if (p == k.last) {
        // A small block at the remembered address must not pass for the large one, or OcFree would
        // keep it with the size in lastBytes, which is more than it has.
        k.last = nullptr;
    }
    ocOutstandingBlocks++;
    return p;
}

void ocblock::OcFree(void* p) {
    if (!p) return;
    ocOutstandingBlocks--;
    KeptBlock& k = keptBlock;
    if (p == k.last) {
        k.last = nullptr;
        // At most one block waits, so the one kept before is released now. It is unpoisoned first
        // because the allocator may write to it on release.
        if (k.kept) ASAN_UNPOISON_MEMORY_REGION(k.kept, k.keptBytes);
        Xfree(k.kept);
        k.kept = p;
        k.keptBytes = k.lastBytes;
        // A read of the kept block before it is handed out again is still
        // a use after free to the sanitizer.
        ASAN_POISON_MEMORY_REGION(p, k.keptBytes);
        return;
    }
    Xfree(p);
}

namespace {

// The command being parsed: its bytes, as its length word gives them.
struct Cmd {
    const CARD8* p;
    std::uint64_t bytes;
    // The length word is taken as it stands; ParseOutputCommand and ReplaceOutputCommand compare
    // it with the buffer beforehand. A 16-bit word count limits bytes to 262140, so sums of
    // offsets that have been checked stay far from overflow.
    explicit Cmd(const CARD8* oc) : p(oc), bytes(std::uint64_t{Get<CARD16>(oc + 2)} * 4) {}
    bool Fits(std::uint64_t offset, std::uint64_t n) const {
        // offset + n is never formed, so it cannot wrap. In a 16-byte command Fits(12, 4) and
        // Fits(16, 0) hold, and Fits(17, 0) does not. F makes no check of its own, so a read must
        // come after a Fits or a length test.
        return offset <= bytes && n <= bytes - offset;
    }
    template <typename T> T F(std::uint64_t offset) const { return Get<T>(p + offset); }
};

// count x size, or false when it does not fit limit bytes.
bool Times(std::uint64_t count, std::uint64_t size, std::uint64_t limit, std::uint64_t* out) {
    // The test divides, so the product is formed only once it is known to be within the limit.
    // With limit 100 and size 12 a count of 8 passes and 9 does not, as 100 / 12 is 8. Size 0
    // gives 0 for any count, as for a mesh without facet data.
    if (size && count > limit / size) return false;
    *out = count * size;
    return true;
}

// The block to build into: the given element when its storage holds the
// layout, else a new one.
int Obtain(ddElement** element, std::uint64_t size, ddElement** out, std::uint64_t filledFrom = 0,
           std::uint64_t filledTo = 0) {
    if (size > MaxBlock) return BadAlloc;
    if (*element) {
        // The size compared is that of the present contents, so an element can be refilled with as
        // much or less, not with more. Refusal comes before anything is written to it.
        if (StoredSize(*element) < size) return BadAlloc;
        *out = *element;
        return Success;
    }
    auto* e = static_cast<ddElement*>(OcAlloc(size, filledFrom, filledTo));
    if (!e) return BadAlloc;
    // Type and length stay 0 until ParseOutputCommand sets them after the handler has succeeded.
    e->prev = e->next = nullptr;
    e->owner = nullptr;
    e->elementType = 0;
    e->length = 0;
    *out = e;
    return Success;
}

// Only links the sublist array; the sublists themselves are filled by the caller, before or after
// this. maxLists equals numLists, so no room is recorded for further lists.
void InitPoints(ddPointList& list, CARD16 type, CARD32 numLists, ddPointSubList* lists) {
    list.pointType = type;
    list.flags = 0;
    list.numLists = numLists;
    list.maxLists = numLists;
    list.lists = lists;
}

void NoFacets(ddFacetList& f) {
    f = ddFacetList{DD_FACET_NONE, 0, 0, nullptr};
}

// What an attribute command holds past its fixed fields must fit too.
bool AttributeSound(const Cmd& c, int type) {
    // The fixed part comes first, since the count or colour type of a variable tail is read from
    // it. For application data the 16-bit count at 4 is in bytes and the tail starts at 8, so a
    // count of 6 needs 14 bytes and thus a 16-byte command.
    if (c.bytes < std::uint64_t{OcRows[type].attributeWords} * 4) return false;
    switch (type) {
    case OcSurfaceReflAttr:
    case OcBfSurfaceReflAttr: {
        const std::size_t colour = ColourSize(c.F<INT16>(24));
        return colour && c.Fits(28, colour);
    }
    case OcApplicationData:
        return c.Fits(8, c.F<CARD16>(4));
    case OcGse:
        return c.Fits(12, c.F<CARD16>(8));
    default:
        return true;
    }
}

} // namespace

// ---- attribute, proprietary and no-op commands: stored as given ----

int parseSetAttribute(const CARD8* oc, ddElement** element) {
    const Cmd c(oc);
    const int type = c.F<INT16>(0);
    // The range is tested before the table is indexed, here and inside AttributeSound. A row whose
    // attributeWords is 0 is not a plain attribute and is refused although the row exists.
    if (type < 1 || type >= OC_TABLE_SLOTS || !OcRows[type].attributeWords ||
        !AttributeSound(c, type))
        return BadValue;
    ddElement* e;
    if (int err = Obtain(element, sizeof(ddElement) + c.bytes, &e)) return err;
    std::memcpy(FormOf<CARD8>(e), oc, c.bytes);
    *element = e;
    return Success;
}

int parsePropOC(const CARD8* oc, ddElement** element) {
    const Cmd c(oc);
    // Only the type and length words are required. The rest is not interpreted, and WriteForm's
    // default case sends it back as it came.
    if (c.bytes < 4) return BadValue;
    ddElement* e;
    if (int err = Obtain(element, sizeof(ddElement) + c.bytes, &e)) return err;
    std::memcpy(FormOf<CARD8>(e), oc, c.bytes);
    *element = e;
    return Success;
}

int parseExecuteStructure(const CARD8* oc, ddElement** element) {
    const Cmd c(oc);
    if (c.bytes < 8) return BadValue;
    ddElement* e;
    // The size counts from the oc member rather than from the size of the struct, because the
    // command bytes begin there and run for as long as the command is. StoredSize uses the same
    // sum.
    const std::uint64_t size = sizeof(ddElement) + offsetof(ddExecuteStructure, oc) + c.bytes;
    if (int err = Obtain(element, size, &e)) return err;
    auto* f = FormOf<ddExecuteStructure>(e);
    // The reference begins as the bare id from the command; SetExecutedStructure can put another
    // in its place later.
    f->structure = StructureRef::ById(c.F<CARD32>(4));
    std::memcpy(f->oc, oc, c.bytes);
    *element = e;
    return Success;
}

// ---- colours ----

int parseColourIndexOC(const CARD8* oc, ddElement** element) {
    const Cmd c(oc);
    if (c.bytes < 8) return BadValue;
    Layout l(sizeof(ddColourOC));
    const std::uint64_t value = l.Take(4);
    ddElement* e;
    if (int err = Obtain(element, l.size, &e)) return err;
    auto* f = FormOf<ddColourOC>(e);
    f->colourType = PEXIndexedColour;
    f->colour = At<CARD8>(e, value);
    // The 16-bit index is stored as a full 4-byte indexed colour with a zero second half. Both
    // colour commands then share one form, and StoredSize can take the size from ColourSize.
    Put<CARD16>(f->colour, c.F<CARD16>(4));
    Put<CARD16>(f->colour + 2, 0);
    *element = e;
    return Success;
}

int parseColourOC(const CARD8* oc, ddElement** element) {
    const Cmd c(oc);
    if (c.bytes < 8) return BadValue;
    const INT16 type = c.F<INT16>(4);
    const std::size_t size = ColourSize(type);
    // An unknown type is caught by its zero size. The length is tested separately: a 12-byte
    // colour needs 8 + 12 = 20 bytes, so a command of 16 is refused.
    if (!size || !c.Fits(8, size)) return BadValue;
    Layout l(sizeof(ddColourOC));
    const std::uint64_t value = l.Take(size);
    ddElement* e;
    if (int err = Obtain(element, l.size, &e)) return err;
    auto* f = FormOf<ddColourOC>(e);
    f->colourType = type;
    f->colour = At<CARD8>(e, value);
    std::memcpy(f->colour, c.p + 8, size);
    *element = e;
    return Success;
}

// ---- light state and model clipping ----

namespace {

CARD32 RoundEven(CARD32 n) {
    return n + (n & 1);
}

struct LightLayout {
    std::uint64_t size, enable, disable;
};
// The block's size depends only on the two capacities' sum, so that a
// refill with the same sum fits however it splits: the one alignment gap
// behind the first list is always counted.
LightLayout PlanLightState(CARD32 enableCapacity, CARD32 disableCapacity) {
    Layout l(sizeof(ddLightStateOC));
    const std::uint64_t enable = l.Take(puCountList(PU_TABLE_INDICES, enableCapacity));
    const std::uint64_t disable = l.Take(puCountList(PU_TABLE_INDICES, disableCapacity));
    // Capacities 4 and 2 give the same size as 2 and 4, since both add 12 bytes of indices to the
    // two list headers. l.size is not used, because the gap in front of the second list may depend
    // on the split; the 8 spare bytes cover it instead.
    const std::uint64_t size =
        enable + 2 * sizeof(puList) + 2 * (std::uint64_t{enableCapacity} + disableCapacity) + 8;
    return {size, enable, disable};
}

struct ListLayout {
    std::uint64_t size, list;
};
ListLayout PlanMCVolume(CARD32 count) {
    Layout l(sizeof(ddMCVolumeOC));
    const std::uint64_t list = l.Take(puCountList(PU_HALF_SPACES, count));
    return {l.size, list};
}

} // namespace

int parseLightState(const CARD8* oc, ddElement** element) {
    const Cmd c(oc);
    if (c.bytes < 8) return BadValue;
    const CARD32 n = c.F<CARD16>(4), m = c.F<CARD16>(6);
    const std::uint64_t disableAt = 8 + 2 * std::uint64_t{RoundEven(n)};
    if (!c.Fits(8, 2 * std::uint64_t{n}) || !c.Fits(disableAt, 2 * std::uint64_t{m}))
        return BadValue;
    const LightLayout l = PlanLightState(RoundEven(n), RoundEven(m));
    ddElement* e;
    if (int err = Obtain(element, l.size, &e)) return err;
    auto* f = FormOf<ddLightStateOC>(e);
    f->enable = At<puList>(e, l.enable);
    f->disable = At<puList>(e, l.disable);
    // Capacities are rounded up to even, while numObj below takes the exact counts. StoredSize
    // plans with the capacities and replaceLightState with the rounded counts, so the two agree.
    puInitList(f->enable, PU_TABLE_INDICES, RoundEven(n));
    puInitList(f->disable, PU_TABLE_INDICES, RoundEven(m));
    if (n) std::memcpy(f->enable->pList, c.p + 8, 2 * std::size_t{n});
    if (m) std::memcpy(f->disable->pList, c.p + disableAt, 2 * std::size_t{m});
    f->enable->numObj = n;
    f->disable->numObj = m;
    *element = e;
    return Success;
}

int replaceLightState(const CARD8* oc, ddElement** element) {
    ddElement* e = *element;
    if (!e || Get<CARD16>(oc + 2) != e->length) return BadAlloc;
    const Cmd c(oc);
    if (c.bytes < 8) return BadValue;
    const auto* f = FormOf<ddLightStateOC>(e);
    // Only the sum has to match, as the block size depends on nothing else. Counts 3 and 2 round
    // to 4 + 2 and may replace 1 and 4, which round to 2 + 4. The lists are then laid out anew in
    // the same block.
    const std::uint64_t given =
        RoundEven(c.F<CARD16>(4)) + std::uint64_t{RoundEven(c.F<CARD16>(6))};
    const std::uint64_t stored =
        RoundEven(f->enable->numObj) + std::uint64_t{RoundEven(f->disable->numObj)};
    if (given != stored) return BadAlloc;
    return parseLightState(oc, element);
}

namespace {

int ParseMCVolume(const CARD8* oc, ddElement** element, bool twoD) {
    const Cmd c(oc);
    if (c.bytes < 8) return BadValue;
    const CARD32 count = c.F<CARD16>(6);
    // A half-space is a point and a vector, of two floats each in 2D and three in 3D. Two of them
    // in a 2D command need 8 + 32 = 40 bytes.
    const std::uint64_t each = twoD ? 16 : 24;
    if (!c.Fits(8, count * each)) return BadValue;
    const ListLayout l = PlanMCVolume(count);
    ddElement* e;
    if (int err = Obtain(element, l.size, &e)) return err;
    auto* f = FormOf<ddMCVolumeOC>(e);
    f->operatorType = c.F<CARD16>(4);
    f->halfspaces = At<puList>(e, l.list);
    puInitList(f->halfspaces, PU_HALF_SPACES, count);
    for (CARD32 i = 0; i < count; i++) {
        const CARD8* at = c.p + 8 + i * each;
        // The record is built here and copied into the list as bytes. orig_point and orig_vector
        // keep the values as sent, and WriteForm reads them back for an inquiry; in 2D the z
        // values are stored as 0.
        ddHalfSpace h{};
        h.orig_point.x = Get<float>(at);
        h.orig_point.y = Get<float>(at + 4);
        h.orig_point.z = twoD ? 0.0f : Get<float>(at + 8);
        h.orig_point.w = 0.0f;
        h.point.w = 0.5f;
        const CARD8* normal = at + (twoD ? 8 : 12);
        h.orig_vector.x = Get<float>(normal);
        h.orig_vector.y = Get<float>(normal + 4);
        h.orig_vector.z = twoD ? 0.0f : Get<float>(normal + 8);
        std::memcpy(static_cast<CARD8*>(f->halfspaces->pList) + i * sizeof h, &h, sizeof h);
    }
    f->halfspaces->numObj = count;
    *element = e;
    return Success;
}

} // namespace

int parseSetMCVolume(const CARD8* oc, ddElement** element) {
    return ParseMCVolume(oc, element, false);
}

int parseSetMCVolume2D(const CARD8* oc, ddElement** element) {
    return ParseMCVolume(oc, element, true);
}

// ---- parametric surface characteristics ----

namespace {

struct PscLayout {
    std::uint64_t size, data, values;
};
// Used by the parser and by StoredSize, which keeps the two sizes in step. Types other than 3, 4
// and 5 take no section, and an offset of 0 then means there is none.
PscLayout PlanPSurfaceChars(INT16 type, CARD32 count) {
    Layout l(sizeof(ddPSurfaceCharsOC));
    PscLayout p{0, 0, 0};
    if (type == 3) p.data = l.Take(sizeof(ddIsoCurves));
    if (type == 4 || type == 5) {
        p.data = l.Take(sizeof(ddLevelCurves));
        p.values = l.Take(4 * std::uint64_t{count});
    }
    p.size = l.size;
    return p;
}

} // namespace

int parsePSurfaceChars(const CARD8* oc, ddElement** element) {
    const Cmd c(oc);
    if (c.bytes < 8) return BadValue;
    const INT16 type = c.F<INT16>(4);
    CARD32 count = 0;
    // Types 1 and 2 carry nothing past the first 8 bytes, and type 3 has fields up to 16. Types 4
    // and 5 have fixed fields up to 36 and then count floats, so a count of 3 needs 48 bytes. The
    // count is read only after the 36 are known to be there.
    switch (type) {
    case 1:
    case 2:
        break;
    case 3:
        if (c.bytes < 16) return BadValue;
        break;
    case 4:
    case 5:
        if (c.bytes < 36) return BadValue;
        count = c.F<CARD16>(32);
        if (!c.Fits(36, 4 * std::uint64_t{count})) return BadValue;
        break;
    default:
        return BadValue;
    }
    const PscLayout l = PlanPSurfaceChars(type, count);
    ddElement* e;
    if (int err = Obtain(element, l.size, &e)) return err;
    auto* f = FormOf<ddPSurfaceCharsOC>(e);
    f->pscType = type;
    // A refilled element may hold the pointer of its earlier contents, and types 1 and 2 set none
    // below, so it is cleared for them here.
    f->data = nullptr;
    if (type == 3) {
        auto* iso = At<ddIsoCurves>(e, l.data);
        iso->placement = c.F<CARD16>(8);
        iso->numUcurves = c.F<CARD16>(12);
        iso->numVcurves = c.F<CARD16>(14);
        f->data = iso;
    } else if (type == 4 || type == 5) {
        auto* level = At<ddLevelCurves>(e, l.data);
        std::memcpy(level->origin, c.p + 8, 12);
        std::memcpy(level->direction, c.p + 20, 12);
        level->numberIntersections = count;
        level->intersections = count ? At<float>(e, l.values) : nullptr;
        if (count) std::memcpy(level->intersections, c.p + 36, 4 * std::size_t{count});
        f->data = level;
    }
    *element = e;
    return Success;
}

// ---- vertex and facet data ----

std::uint64_t CountVertexData(INT16 colourType, std::uint64_t count, CARD16 vertexAttrs) {
    return count * VertexBytes(colourType, vertexAttrs);
}

// The caller must have checked that count vertices lie in the command and that *dest has room for
// them. *dest and the returned position both move on by the bytes copied, so lists can be taken
// one after another. With attributes that are not understood nothing is changed and data comes
// back as given.
const CARD8* ParseVertexData(const CARD8* data, INT16 colourType, CARD32 count, CARD16 vertexAttrs,
                             ddPointSubList* sublist, CARD8** dest, CARD16* pointType) {
    const std::uint64_t size = VertexBytes(colourType, vertexAttrs);
    if (!size) return data;
    const std::uint64_t bytes = count * size;
    std::memcpy(*dest, data, bytes);
    sublist->numPoints = count;
    sublist->maxData = static_cast<CARD32>(bytes);
    sublist->points = count ? *dest : nullptr;
    *dest += bytes;
    *pointType = PointTypeOf(colourType, vertexAttrs);
    return data + bytes;
}

// The result 0 does not tell a zero count from attributes without data or ones not understood, so
// the attributes must be checked on their own.
std::uint64_t CountFacetOptData(INT16 colourType, std::uint64_t count, CARD16 facetAttrs) {
    return count * FacetBytes(colourType, facetAttrs);
}

const CARD8* ParseFacetOptData(const CARD8* data, INT16 colourType, CARD32 count, CARD16 facetAttrs,
                               ddFacetList* facets, CARD8* dest) {
    // Without data per facet the list becomes DD_FACET_NONE with a count of 0, whatever count was
    // passed. A triangle strip of 5 vertices then does not claim 3 facets that have nothing
    // stored.
    if (!FacetBytes(colourType, facetAttrs)) {
        NoFacets(*facets);
        return data;
    }
    // A list without facets still says what its facets would carry.
    const std::uint64_t bytes = CountFacetOptData(colourType, count, facetAttrs);
    if (bytes) std::memcpy(dest, data, bytes);
    facets->facetType = FacetTypeOf(colourType, facetAttrs);
    facets->numFacets = count;
    facets->maxData = static_cast<CARD32>(bytes);
    facets->facets = bytes ? dest : nullptr;
    return data + bytes;
}

namespace {

// The attribute words of a command with vertex and facet data: unknown
// data or a colour of an unknown type is refused.
bool AttributesSound(INT16 colourType, CARD16 facetAttrs, CARD16 vertexAttrs) {
    // After this passes, VertexBytes cannot be 0, and a 0 from FacetBytes means only that there is
    // no facet data. An unknown colour type is accepted when neither mask asks for colour, since
    // no size depends on it then.
    if (vertexAttrs & ~CARD16{PEXGAColour | PEXGANormal | PEXGAEdges}) return false;
    if (facetAttrs & ~CARD16{PEXGAColour | PEXGANormal}) return false;
    if (((vertexAttrs | facetAttrs) & PEXGAColour) && !ColourSize(colourType)) return false;
    return true;
}

// ---- markers, polylines ----

struct SectionsLayout {
    std::uint64_t size, at[5];
};

// Takes up to five parts, the size of at, and PlanSofas uses all five. The offsets follow the
// order of the parts, and the fill code indexes them by it. StoredSize must pass the same parts as
// the parser, or copies and in-place checks would work with another size.
SectionsLayout Plan(std::uint64_t formSize, std::initializer_list<std::uint64_t> parts) {
    Layout l(formSize);
    SectionsLayout s{0, {0, 0, 0, 0, 0}};
    int i = 0;
    for (std::uint64_t part : parts)
        s.at[i++] = l.Take(part);
    s.size = l.size;
    return s;
}

int ParsePointsOnly(const CARD8* oc, ddElement** element, CARD16 pointType, bool fillMax) {
    const Cmd c(oc);
    if (c.bytes < 4) return BadValue;
    const std::uint64_t each = pointType == DD_2D_POINT ? 8 : 12;
    // The command has no count, so it comes from the length, and a remainder shorter than one
    // vertex is dropped. A 32-byte 3D command gives (32 - 4) / 12 = 2 points with 4 bytes left
    // over.
    const std::uint64_t count = (c.bytes - 4) / each;
    const SectionsLayout l = Plan(sizeof(ddPolylineOC), {sizeof(ddPointSubList), count * each});
    ddElement* e;
    // The points are copied in whole below.
    if (int err = Obtain(element, l.size, &e, l.at[1], l.at[1] + count * each)) return err;
    auto* f = FormOf<ddPolylineOC>(e);
    auto* sub = At<ddPointSubList>(e, l.at[0]);
    InitPoints(f->points, pointType, 1, sub);
    sub->numPoints = static_cast<CARD32>(count);
    sub->maxData = fillMax ? static_cast<CARD32>(count * each) : 0;
    sub->points = count ? At<CARD8>(e, l.at[1]) : nullptr;
    if (count) std::memcpy(sub->points, c.p + 4, count * each);
    *element = e;
    return Success;
}

} // namespace

int parseMarker(const CARD8* oc, ddElement** element) {
    return ParsePointsOnly(oc, element, DD_3D_POINT, false);
}
int parseMarker2D(const CARD8* oc, ddElement** element) {
    return ParsePointsOnly(oc, element, DD_2D_POINT, false);
}
int parsePolyline(const CARD8* oc, ddElement** element) {
    return ParsePointsOnly(oc, element, DD_3D_POINT, true);
}
int parsePolyline2D(const CARD8* oc, ddElement** element) {
    return ParsePointsOnly(oc, element, DD_2D_POINT, true);
}

namespace {

// Counted lists of vertices from offset: each a 32-bit count and its
// vertices of size each.  The total vertex bytes, or false when a list
// does not fit.
bool WalkLists(const Cmd& c, std::uint64_t offset, CARD32 numLists, std::uint64_t each,
               std::uint64_t* vertexBytes) {
    // Count words are not part of the total, since they move to the sublists: lists of 3 and 2
    // vertices of 12 bytes give 60. An empty list is accepted and needs just its count word.
    std::uint64_t total = 0;
    for (CARD32 i = 0; i < numLists; i++) {
        if (!c.Fits(offset, 4)) return false;
        std::uint64_t bytes;
        // The count is limited by the whole command before it is multiplied; Fits then tests it
        // against what is left after the lists before it.
        if (!Times(c.F<CARD32>(offset), each, c.bytes, &bytes)) return false;
        offset += 4;
        if (!c.Fits(offset, bytes)) return false;
        offset += bytes;
        total += bytes;
    }
    *vertexBytes = total;
    return true;
}

// Fills the sublists from the walked lists; the lists' start after them.
void FillLists(const Cmd& c, std::uint64_t offset, CARD32 numLists, std::uint64_t each,
               ddPointSubList* subs, CARD8* dest, bool fillMax) {
    // The counts are read again without a check, so offset, numLists and each must be those
    // WalkLists accepted, and dest must have room for its total. The vertices of successive lists
    // are stored without gaps.
    for (CARD32 i = 0; i < numLists; i++) {
        const CARD32 count = c.F<CARD32>(offset);
        const std::uint64_t bytes = count * each;
        offset += 4;
        subs[i].numPoints = count;
        subs[i].maxData = fillMax ? static_cast<CARD32>(bytes) : 0;
        subs[i].points = count ? dest : nullptr;
        if (count) std::memcpy(dest, c.p + offset, bytes);
        dest += bytes;
        offset += bytes;
    }
}

} // namespace

int parsePolylineSet(const CARD8* oc, ddElement** element) {
    const Cmd c(oc);
    if (c.bytes < 12) return BadValue;
    const INT16 colourType = c.F<INT16>(4);
    const CARD16 vertexAttrs = c.F<CARD16>(6);
    const CARD32 numLists = c.F<CARD32>(8);
    if (!AttributesSound(colourType, 0, vertexAttrs)) return BadValue;
    const std::uint64_t each = VertexBytes(colourType, vertexAttrs);
    std::uint64_t vertexBytes;
    // A list takes at least its 4-byte count, so more than bytes / 4 of them cannot fit. Testing
    // that first bounds both the walk and the size of the sublist array by the command's length.
    if (numLists > c.bytes / 4 || !WalkLists(c, 12, numLists, each, &vertexBytes)) return BadValue;
    const SectionsLayout l =
        Plan(sizeof(ddPolylineOC), {numLists * sizeof(ddPointSubList), vertexBytes});
    ddElement* e;
    if (int err = Obtain(element, l.size, &e)) return err;
    auto* f = FormOf<ddPolylineOC>(e);
    auto* subs = numLists ? At<ddPointSubList>(e, l.at[0]) : nullptr;
    InitPoints(f->points, PointTypeOf(colourType, vertexAttrs), numLists, subs);
    FillLists(c, 12, numLists, each, subs, At<CARD8>(e, l.at[1]), true);
    *element = e;
    return Success;
}

// ---- text ----

namespace {

struct TextShape {
    std::uint64_t floats, countAt, encodingsAt;
};
// The count lies right behind the floats and the encodings 4 bytes after it: for OcText 4 + 9 * 4
// = 40, then 44. The default case is OcAnnotationText2D. WriteForm's text case derives the same
// offsets.
TextShape ShapeOfText(INT16 type) {
    switch (type) {
    case OcText:
        return {9, 40, 44};
    case OcText2D:
        return {2, 12, 16};
    case OcAnnotationText:
        return {6, 28, 32};
    default:
        return {4, 20, 24};
    }
}

// Mono-encodings from offset to the end of the command: each an 8-byte
// header, its characters of 1, 2 or 4 bytes, padded to 4.
bool WalkEncodings(const Cmd& c, std::uint64_t offset, CARD16 count) {
    for (CARD32 i = 0; i < count; i++) {
        if (!c.Fits(offset, 8)) return false;
        const CARD8 width = c.p[offset + 2];
        // The width is a shift, so 0, 1 and 2 mean 1, 2 and 4 bytes a character, and larger values
        // are refused before they are used. Five characters of width 1 take 8 + 10 = 18 bytes,
        // padded to 20.
        if (width > 2) return false;
        const std::uint64_t chars = std::uint64_t{c.F<CARD16>(offset + 6)} << width;
        const std::uint64_t size = (8 + chars + 3) & ~std::uint64_t{3};
        if (!c.Fits(offset, size)) return false;
        offset += size;
    }
    return true;
}

} // namespace

std::uint64_t ocblock::TextStoredSize(INT16 type, std::uint64_t encodingBytes) {
    return Plan(sizeof(ddTextOC), {ShapeOfText(type).floats * 4, encodingBytes}).size;
}

namespace {

int ParseText(const CARD8* oc, ddElement** element, INT16 type) {
    const Cmd c(oc);
    const TextShape s = ShapeOfText(type);
    if (c.bytes < s.encodingsAt) return BadValue;
    const CARD16 count = c.F<CARD16>(s.countAt);
    if (!WalkEncodings(c, s.encodingsAt, count)) return BadValue;
    // The encodings are kept as one run to the end of the command, including bytes behind the last
    // one counted. The size therefore comes from the command's length and not from the walk, and
    // an inquiry gives back the same bytes.
    const std::uint64_t encodingBytes = c.bytes - s.encodingsAt;
    const SectionsLayout l = Plan(sizeof(ddTextOC), {s.floats * 4, encodingBytes});
    ddElement* e;
    if (int err = Obtain(element, l.size, &e)) return err;
    auto* f = FormOf<ddTextOC>(e);
    f->origin = At<float>(e, l.at[0]);
    std::memcpy(f->origin, c.p + 4, s.floats * 4);
    // These pointers name no section of their own; they point further into the floats just copied.
    // OcText has 3 floats of origin and then 6 of directions, and an annotation's offset follows 3
    // or 2 coordinates. CopyForm still moves each pointer separately.
    f->directions = type == OcText ? f->origin + 3 : nullptr;
    f->offset = type == OcAnnotationText     ? f->origin + 3
                : type == OcAnnotationText2D ? f->origin + 2
                                             : nullptr;
    f->numEncodings = count;
    f->encodingBytes = static_cast<CARD32>(encodingBytes);
    f->encodings = encodingBytes ? At<CARD8>(e, l.at[1]) : nullptr;
    if (encodingBytes) std::memcpy(f->encodings, c.p + s.encodingsAt, encodingBytes);
    *element = e;
    return Success;
}

} // namespace

int parseText(const CARD8* oc, ddElement** element) {
    return ParseText(oc, element, OcText);
}
int parseText2D(const CARD8* oc, ddElement** element) {
    return ParseText(oc, element, OcText2D);
}
int parseAnnotationText(const CARD8* oc, ddElement** element) {
    return ParseText(oc, element, OcAnnotationText);
}
int parseAnnotationText2D(const CARD8* oc, ddElement** element) {
    return ParseText(oc, element, OcAnnotationText2D);
}

// ---- NURBS curve ----

int parseNurbCurve(const CARD8* oc, ddElement** element) {
    const Cmd c(oc);
    if (c.bytes < 24) return BadValue;
    const CARD16 order = c.F<CARD16>(4);
    const bool rational = c.F<CARD16>(6) == 0;
    const std::uint64_t numKnots = c.F<CARD32>(16), numPoints = c.F<CARD32>(20);
    const std::uint64_t each = rational ? 16 : 12;
    // The sum is formed in 64 bits, so a huge point count cannot wrap round to match a small knot
    // count. Order 4 with 6 points needs 10 knots. An order of at least 1 also means there is a
    // knot, so the knots need no test for empty below.
    if (order < 1 || numKnots != order + numPoints) return BadValue;
    std::uint64_t knotBytes, pointBytes;
    if (!Times(numKnots, 4, c.bytes, &knotBytes) || !Times(numPoints, each, c.bytes, &pointBytes) ||
        !c.Fits(24, knotBytes) || !c.Fits(24 + knotBytes, pointBytes))
        return BadValue;
    const SectionsLayout l =
        Plan(sizeof(ddNurbCurveOC), {knotBytes, sizeof(ddPointSubList), pointBytes});
    ddElement* e;
    if (int err = Obtain(element, l.size, &e)) return err;
    auto* f = FormOf<ddNurbCurveOC>(e);
    f->order = order;
    f->tMin = c.F<float>(8);
    f->tMax = c.F<float>(12);
    f->numKnots = static_cast<CARD32>(numKnots);
    f->knots = At<float>(e, l.at[0]);
    std::memcpy(f->knots, c.p + 24, knotBytes);
    auto* sub = At<ddPointSubList>(e, l.at[1]);
    InitPoints(f->points, rational ? DD_HOMOGENOUS_POINT : DD_3D_POINT, 1, sub);
    sub->numPoints = static_cast<CARD32>(numPoints);
    sub->maxData = 0;
    sub->points = numPoints ? At<CARD8>(e, l.at[2]) : nullptr;
    if (numPoints) std::memcpy(sub->points, c.p + 24 + knotBytes, pointBytes);
    *element = e;
    return Success;
}

// ---- fill areas ----

namespace {

enum class Fill { Plain, Ext, Set, ExtSet };

int ParseFillArea(const CARD8* oc, ddElement** element, Fill kind, bool twoD) {
    const Cmd c(oc);
    const bool ext = kind == Fill::Ext || kind == Fill::ExtSet;
    const bool set = kind == Fill::Set || kind == Fill::ExtSet;
    // Where the facet and the lists (or the one vertex list) start.
    const std::uint64_t fixed = kind == Fill::Plain ? 8
                                : kind == Fill::Set ? 12
                                : ext && set        ? 20
                                                    : 16;
    if (c.bytes < fixed) return BadValue;
    INT16 colourType = PEXIndexedColour;
    CARD16 facetAttrs = 0, vertexAttrs = 0;
    if (ext) {
        colourType = c.F<INT16>(8);
        facetAttrs = c.F<CARD16>(10);
        vertexAttrs = c.F<CARD16>(12);
        if (!AttributesSound(colourType, facetAttrs, vertexAttrs)) return BadValue;
    }
    const std::uint64_t each = ext ? VertexBytes(colourType, vertexAttrs) : twoD ? 8 : 12;
    const std::uint64_t facetBytes = ext ? FacetBytes(colourType, facetAttrs) : 0;
    const std::uint64_t listsAt = fixed + facetBytes;
    CARD32 numLists = 1;
    std::uint64_t vertexBytes = 0;
    if (kind == Fill::Plain) {
        // Rounded down to whole vertices: a 36-byte 2D command has 28 bytes behind its fixed part,
        // which gives 24 bytes or 3 vertices.
        vertexBytes = (c.bytes - 8) / each * each;
    } else {
        // An extended fill area has a single list, but one with a count word, so it takes the same
        // walk with numLists 1. The facet data is checked before the walk, because the lists start
        // behind it.
        if (set) numLists = c.F<CARD32>(kind == Fill::Set ? 8 : 16);
        if (!c.Fits(fixed, facetBytes) || numLists > c.bytes / 4 ||
            !WalkLists(c, listsAt, numLists, each, &vertexBytes))
            return BadValue;
    }
    const SectionsLayout l =
        Plan(sizeof(ddFillAreaOC), {numLists * sizeof(ddPointSubList), facetBytes, vertexBytes});
    ddElement* e;
    if (int err = Obtain(element, l.size, &e)) return err;
    auto* f = FormOf<ddFillAreaOC>(e);
    f->shape = c.F<CARD16>(4);
    f->ignoreEdges = c.p[6];
    f->contourHint = set ? c.p[7] : 0;
    f->pFacets = &f->facets;
    auto* subs = numLists ? At<ddPointSubList>(e, l.at[0]) : nullptr;
    const CARD16 pointType = ext    ? PointTypeOf(colourType, vertexAttrs)
                             : twoD ? CARD16{DD_2D_POINT}
                                    : CARD16{DD_3D_POINT};
    InitPoints(f->points, pointType, numLists, subs);
    // An area or a whole set has one facet at most. For the kinds without attribute words
    // facetAttrs is still 0, so this call only resets the facet list to none.
    ParseFacetOptData(c.p + fixed, colourType, 1, facetAttrs, &f->facets, At<CARD8>(e, l.at[1]));
    CARD8* vertices = At<CARD8>(e, l.at[2]);
    if (kind == Fill::Plain) {
        const CARD32 count = static_cast<CARD32>(vertexBytes / each);
        subs[0] = ddPointSubList{count, 0, count ? vertices : nullptr};
        if (count) std::memcpy(vertices, c.p + 8, vertexBytes);
    } else {
        FillLists(c, listsAt, numLists, each, subs, vertices, ext);
    }
    *element = e;
    return Success;
}

} // namespace

int parseFillArea(const CARD8* oc, ddElement** element) {
    return ParseFillArea(oc, element, Fill::Plain, false);
}
int parseFillArea2D(const CARD8* oc, ddElement** element) {
    return ParseFillArea(oc, element, Fill::Plain, true);
}
int parseExtFillArea(const CARD8* oc, ddElement** element) {
    return ParseFillArea(oc, element, Fill::Ext, false);
}
int parseFillAreaSet(const CARD8* oc, ddElement** element) {
    return ParseFillArea(oc, element, Fill::Set, false);
}
int parseFillAreaSet2D(const CARD8* oc, ddElement** element) {
    return ParseFillArea(oc, element, Fill::Set, true);
}
int parseExtFillAreaSet(const CARD8* oc, ddElement** element) {
    return ParseFillArea(oc, element, Fill::ExtSet, false);
}

// ---- triangle strips and quadrilateral meshes ----

namespace {

// A facet list and one vertex list from offset 16.
struct MeshData {
    // The caller sets the attributes and the two counts; MeshSound derives the two byte sizes,
    // which the planning and the filling then use.
    INT16 colourType;
    CARD16 facetAttrs, vertexAttrs;
    std::uint64_t numFacets, numVertices, facetBytes, vertexBytes;
};

bool MeshSound(const Cmd& c, MeshData& m) {
    if (!AttributesSound(m.colourType, m.facetAttrs, m.vertexAttrs)) return false;
    // The order of the tests matters: both byte sizes must be worked out before Fits uses them.
    // Facets come first in the command and vertices directly behind them.
    return Times(m.numFacets, FacetBytes(m.colourType, m.facetAttrs), c.bytes, &m.facetBytes) &&
           Times(m.numVertices, VertexBytes(m.colourType, m.vertexAttrs), c.bytes,
                 &m.vertexBytes) &&
           c.Fits(16, m.facetBytes) && c.Fits(16 + m.facetBytes, m.vertexBytes);
}

// The facets and the vertices of a mesh into the sections given.
void FillMesh(const Cmd& c, const MeshData& m, ddFacetList& facets, ddPointList& points,
              ddPointSubList* sub, CARD8* facetDest, CARD8* vertexDest) {
    ParseFacetOptData(c.p + 16, m.colourType, static_cast<CARD32>(m.numFacets), m.facetAttrs,
                      &facets, facetDest);
    CARD16 pointType = DD_3D_POINT;
    ParseVertexData(c.p + 16 + m.facetBytes, m.colourType, static_cast<CARD32>(m.numVertices),
                    m.vertexAttrs, sub, &vertexDest, &pointType);
    // This comes last because ParseVertexData is what finds the point type. It has already filled
    // the sublist, which is only linked here.
    InitPoints(points, pointType, 1, sub);
}

} // namespace

int parseTriangleStrip(const CARD8* oc, ddElement** element) {
    const Cmd c(oc);
    if (c.bytes < 16) return BadValue;
    MeshData m{c.F<INT16>(4), c.F<CARD16>(6), c.F<CARD16>(8), 0, c.F<CARD32>(12), 0, 0};
    // A strip of 5 vertices has 3 facets. Below 3 vertices there are none, and the test keeps the
    // subtraction from wrapping.
    m.numFacets = m.numVertices >= 3 ? m.numVertices - 2 : 0;
    if (!MeshSound(c, m)) return BadValue;
    const SectionsLayout l =
        Plan(sizeof(ddTriangleStripOC), {sizeof(ddPointSubList), m.facetBytes, m.vertexBytes});
    ddElement* e;
    if (int err = Obtain(element, l.size, &e)) return err;
    auto* f = FormOf<ddTriangleStripOC>(e);
    f->pFacets = &f->facets;
    FillMesh(c, m, f->facets, f->points, At<ddPointSubList>(e, l.at[0]), At<CARD8>(e, l.at[1]),
             At<CARD8>(e, l.at[2]));
    *element = e;
    return Success;
}

int parseQuadrilateralMesh(const CARD8* oc, ddElement** element) {
    const Cmd c(oc);
    if (c.bytes < 16) return BadValue;
    const CARD16 mPts = c.F<CARD16>(6), nPts = c.F<CARD16>(8);
    MeshData m{c.F<INT16>(4), c.F<CARD16>(10), c.F<CARD16>(12), 0, 0, 0, 0};
    // A mesh of 4 by 3 points has 12 vertices and 3 * 2 = 6 facets. A single row or column has
    // vertices but no facets. The products are formed in 64 bits, since two 16-bit counts can
    // exceed a signed int.
    m.numVertices = std::uint64_t{mPts} * nPts;
    m.numFacets = mPts >= 2 && nPts >= 2 ? std::uint64_t{mPts - 1u} * (nPts - 1u) : 0;
    if (!MeshSound(c, m)) return BadValue;
    const SectionsLayout l =
        Plan(sizeof(ddQuadMeshOC), {sizeof(ddPointSubList), m.facetBytes, m.vertexBytes});
    ddElement* e;
    if (int err = Obtain(element, l.size, &e)) return err;
    auto* f = FormOf<ddQuadMeshOC>(e);
    f->mPts = mPts;
    f->nPts = nPts;
    f->shape = c.p[14];
    f->pFacets = &f->facets;
    FillMesh(c, m, f->facets, f->points, At<ddPointSubList>(e, l.at[0]), At<CARD8>(e, l.at[1]),
             At<CARD8>(e, l.at[2]));
    *element = e;
    return Success;
}

// ---- set of fill-area sets ----

namespace {

struct SofasData {
    MeshData mesh;
    CARD16 edgeAttributes, numFAS, numEdges, numContours;
    std::uint64_t edgeBytes, connectAt;
};

// The header, the data blocks and the whole connectivity: every contour
// within the command, every index below the vertex count, the contour and
// edge counts the header gives.
bool SofasSound(const Cmd& c, SofasData& s) {
    if (c.bytes < 24) return false;
    s.edgeAttributes = c.F<CARD16>(12);
    s.numFAS = c.F<CARD16>(16);
    s.numEdges = c.F<CARD16>(20);
    s.numContours = c.F<CARD16>(22);
    s.mesh =
        MeshData{c.F<INT16>(6), c.F<CARD16>(8), c.F<CARD16>(10), s.numFAS, c.F<CARD16>(18), 0, 0};
    // The mesh checks count from 16; these data start at 24.
    if (s.edgeAttributes > 1 || !MeshSound(c, s.mesh) ||
        !c.Fits(24, s.mesh.facetBytes + s.mesh.vertexBytes))
        return false;
    // One byte per edge, padded to a multiple of 4, so 5 edges take 8 bytes. The padding belongs
    // to the size, because the connectivity starts behind it.
    s.edgeBytes = s.edgeAttributes ? (std::uint64_t{s.numEdges} + 3) & ~std::uint64_t{3} : 0;
    std::uint64_t at = 24 + s.mesh.facetBytes + s.mesh.vertexBytes;
    if (!c.Fits(at, s.edgeBytes)) return false;
    at += s.edgeBytes;
    s.connectAt = at;
    std::uint64_t contours = 0, indices = 0;
    for (CARD32 i = 0; i < s.numFAS; i++) {
        if (!c.Fits(at, 2)) return false;
        const CARD16 n = c.F<CARD16>(at);
        at += 2;
        contours += n;
        for (CARD32 j = 0; j < n; j++) {
            if (!c.Fits(at, 2)) return false;
            const CARD16 k = c.F<CARD16>(at);
            at += 2;
            if (!c.Fits(at, 2 * std::uint64_t{k})) return false;
            // This is the one look at the index values here; the fill code copies them as they
            // are. With 4 vertices the indices 0 to 3 pass. Without vertices only contours without
            // indices are accepted.
            for (CARD32 x = 0; x < k; x++)
                if (c.F<CARD16>(at + 2 * x) >= s.mesh.numVertices) return false;
            at += 2 * std::uint64_t{k};
            indices += k;
        }
    }
    // The sums are wider than the 16-bit header words, so a total over 65535 is refused instead of
    // wrapping to a match. The edge count is compared with the index total only when edge data is
    // present.
    if (contours != s.numContours) return false;
    if (s.edgeAttributes && indices != s.numEdges) return false;
    return true;
}

} // namespace

namespace {

SectionsLayout PlanSofas(std::uint64_t facetBytes, std::uint64_t vertexBytes,
                         std::uint64_t edgeBytes, CARD32 numFAS) {
    // FillSofas reads the offsets by this order: sublist 0, facets 1, vertices 2, edges 3, FAS
    // records 4.
    return Plan(sizeof(ddSOFASOC), {sizeof(ddPointSubList), facetBytes, vertexBytes, edgeBytes,
                                    std::uint64_t{numFAS} * sizeof(ddFASRecord)});
}

// Everything but the contour and index blocks; with reuse, the FAS records
// keep their blocks (of the same counts) and the indices are refilled.
void FillSofas(const Cmd& c, const SofasData& s, ddElement* e, const SectionsLayout& l,
               bool reuse) {
    auto* f = FormOf<ddSOFASOC>(e);
    f->shape = c.F<CARD16>(4);
    f->edgeAttributes = s.edgeAttributes;
    f->contourHint = c.p[14];
    f->contourCountsFlag = c.p[15];
    f->numFAS = s.numFAS;
    f->numEdges = s.numEdges;
    ParseFacetOptData(c.p + 24, s.mesh.colourType, s.numFAS, s.mesh.facetAttrs, &f->facets,
                      At<CARD8>(e, l.at[1]));
    CARD8* vertexDest = At<CARD8>(e, l.at[2]);
    auto* sub = At<ddPointSubList>(e, l.at[0]);
    CARD16 pointType = DD_3D_POINT;
    ParseVertexData(c.p + 24 + s.mesh.facetBytes, s.mesh.colourType,
                    static_cast<CARD32>(s.mesh.numVertices), s.mesh.vertexAttrs, sub, &vertexDest,
                    &pointType);
    InitPoints(f->points, pointType, 1, sub);
    CARD8* edges = At<CARD8>(e, l.at[3]);
    f->edgeData = s.edgeAttributes ? edges : nullptr;
    if (s.edgeAttributes) {
        // Clearing the padded size first keeps the spare bytes zero when an element is refilled as
        // well. The source is found by stepping back from connectAt, since the edge data lies
        // directly in front of the connectivity.
        std::memset(edges, 0, s.edgeBytes);
        std::memcpy(edges, c.p + s.connectAt - s.edgeBytes, s.numEdges);
    }
    auto* fas = At<ddFASRecord>(e, l.at[4]);
    f->connects = ddConnectivity{s.numFAS, std::uint32_t{s.numFAS} * 8u, s.numFAS ? fas : nullptr};
    std::uint64_t at = s.connectAt;
    for (CARD32 i = 0; i < s.numFAS; i++) {
        const CARD16 n = c.F<CARD16>(at);
        at += 2;
        // On a first fill the record has its count but no contours, which destroySOFAS skips. On a
        // refill it must be left alone, as writing it would lose the address of its blocks.
        if (!reuse) fas[i] = ddFASRecord{n, std::uint32_t{n} * 8u, nullptr};
        for (CARD32 j = 0; j < n; j++) {
            const CARD16 k = c.F<CARD16>(at);
            at += 2;
            if (reuse && k) std::memcpy(fas[i].contours[j].indices, c.p + at, 2 * std::size_t{k});
            at += 2 * std::uint64_t{k};
        }
    }
}

} // namespace

std::uint64_t SofasStoredSize(std::uint64_t facetBytes, std::uint64_t vertexBytes,
                              std::uint64_t edgeBytes, CARD32 numFAS) {
    return PlanSofas(facetBytes, vertexBytes, edgeBytes, numFAS).size;
}

int parseSOFAS(const CARD8* oc, ddElement** element) {
    const Cmd c(oc);
    SofasData s{};
    if (!SofasSound(c, s)) return BadValue;
    // Rebuilding in place reuses the contour and index blocks, which only
    // the replace handler checks.
    if (*element) return BadAlloc;
    const SectionsLayout l =
        PlanSofas(s.mesh.facetBytes, s.mesh.vertexBytes, s.edgeBytes, s.numFAS);
    ddElement* e;
    if (int err = Obtain(element, l.size, &e)) return err;
    FillSofas(c, s, e, l, false);
    auto* fas = FormOf<ddSOFASOC>(e)->connects.fas;
    // The separate blocks, each record whole before the next allocation so
    // that a failure destroys exactly what was made.
    std::uint64_t at = s.connectAt;
    for (CARD32 i = 0; i < s.numFAS; i++) {
        const CARD16 n = fas[i].numContours;
        at += 2;
        if (!n) continue;
        auto* contours = static_cast<ddContourRecord*>(OcAlloc(n * sizeof(ddContourRecord)));
        if (!contours) {
            destroySOFAS(e);
            return BadAlloc;
        }
        for (CARD32 j = 0; j < n; j++)
            contours[j] = ddContourRecord{0, 0, nullptr};
        // The array is linked before its index blocks are allocated. Were it linked after the
        // loop, a failure inside the loop would leave it and the finished index blocks beyond the
        // reach of destroySOFAS.
        fas[i].contours = contours;
        for (CARD32 j = 0; j < n; j++) {
            const CARD16 k = c.F<CARD16>(at);
            at += 2;
            contours[j].numIndices = k;
            contours[j].bytes = std::uint32_t{k} * 2u;
            if (k) {
                contours[j].indices = static_cast<CARD16*>(OcAlloc(2 * std::uint64_t{k}));
                if (!contours[j].indices) {
                    destroySOFAS(e);
                    return BadAlloc;
                }
                std::memcpy(contours[j].indices, c.p + at, 2 * std::size_t{k});
            }
            at += 2 * std::uint64_t{k};
        }
    }
    *element = e;
    return Success;
}

int replaceSOFAS(const CARD8* oc, ddElement** element) {
    ddElement* e = *element;
    if (!e || Get<CARD16>(oc + 2) != e->length) return BadAlloc;
    const Cmd c(oc);
    SofasData s{};
    if (!SofasSound(c, s)) return BadValue;
    const auto* f = FormOf<ddSOFASOC>(e);
    const std::uint64_t storedEdges =
        f->edgeAttributes ? (std::uint64_t{f->numEdges} + 3) & ~std::uint64_t{3} : 0;
    // An equal command length does not prove equal contents, since bytes of one section can make
    // up for fewer in another. Each count and size that fixed a section is therefore compared. The
    // FAS count must match before the loop below indexes the stored records.
    if (s.numFAS != f->numFAS || s.numEdges != f->numEdges ||
        s.mesh.numVertices != f->points.lists[0].numPoints ||
        s.mesh.facetBytes != FacetListBytes(f->facets) ||
        s.mesh.vertexBytes != SublistBytes(f->points.lists[0], f->points.pointType) ||
        s.edgeBytes != storedEdges)
        return BadAlloc;
    // The index blocks are reused, so the counts must match contour by contour: 4 and 4 indices
    // cannot go into blocks for 3 and 5, although both total 8. The walk ends before FillSofas
    // writes, so a refusal leaves the element as it was.
    std::uint64_t at = s.connectAt;
    for (CARD32 i = 0; i < s.numFAS; i++) {
        const ddFASRecord& fas = f->connects.fas[i];
        const CARD16 n = c.F<CARD16>(at);
        at += 2;
        if (n != fas.numContours) return BadAlloc;
        for (CARD32 j = 0; j < n; j++) {
            const CARD16 k = c.F<CARD16>(at);
            if (k != fas.contours[j].numIndices) return BadAlloc;
            at += 2 + 2 * std::uint64_t{k};
        }
    }
    FillSofas(c, s, e, PlanSofas(s.mesh.facetBytes, s.mesh.vertexBytes, s.edgeBytes, s.numFAS),
              true);
    return Success;
}

// ---- NURBS surface ----

namespace {

struct NurbData {
    CARD16 uOrder, vOrder, mPts, nPts;
    CARD32 numUknots, numVknots, numTrimLoops;
    bool rational;
    std::uint64_t pointBytes, loopsAt;
};

// The fixed part of a curve, up to and including its point count at 24; the knots follow. It is
// also the least a curve can take, which NurbSound uses to limit the number of curves.
constexpr std::uint64_t TrimCurveHeader = 28;

// One trim curve at offset: its sizes checked; where the next starts.
bool WalkTrimCurve(const Cmd& c, std::uint64_t& at) {
    if (!c.Fits(at, TrimCurveHeader)) return false;
    const CARD16 order = c.F<CARD16>(at + 2);
    const std::uint64_t each = c.F<CARD16>(at + 4) == 0 ? 12 : 8;
    const std::uint64_t numKnots = c.F<CARD32>(at + 20), numPoints = c.F<CARD32>(at + 24);
    if (order < 1 || numKnots != order + numPoints) return false;
    std::uint64_t knotBytes, pointBytes;
    if (!Times(numKnots, 4, c.bytes, &knotBytes) || !Times(numPoints, each, c.bytes, &pointBytes))
        return false;
    // After true, at is where the next curve starts; after false it is not to be used. A rational
    // curve of order 3 with 4 points has 7 knots and moves it by 28 + 28 + 48 = 104.
    at += TrimCurveHeader;
    if (!c.Fits(at, knotBytes) || !c.Fits(at + knotBytes, pointBytes)) return false;
    at += knotBytes + pointBytes;
    return true;
}

bool NurbSound(const Cmd& c, NurbData& n) {
    if (c.bytes < 28) return false;
    n.rational = c.F<CARD16>(4) == 0;
    n.uOrder = c.F<CARD16>(6);
    n.vOrder = c.F<CARD16>(8);
    n.numUknots = c.F<CARD32>(12);
    n.numVknots = c.F<CARD32>(16);
    n.mPts = c.F<CARD16>(20);
    n.nPts = c.F<CARD16>(22);
    n.numTrimLoops = c.F<CARD32>(24);
    // Both sums are 64-bit and both orders at least 1, so there is at least one knot in each
    // direction. uOrder 3 with mPts 4 needs 7 knots.
    if (n.uOrder < 1 || n.vOrder < 1 || n.numUknots != std::uint64_t{n.uOrder} + n.mPts ||
        n.numVknots != std::uint64_t{n.vOrder} + n.nPts)
        return false;
    const std::uint64_t knotBytes = 4 * (std::uint64_t{n.numUknots} + n.numVknots);
    // Even 65535 by 65535 points of 16 bytes stay far within 64 bits, so the product is exact when
    // Fits compares it with the command.
    n.pointBytes = std::uint64_t{n.mPts} * n.nPts * (n.rational ? 16 : 12);
    if (!c.Fits(28, knotBytes) || !c.Fits(28 + knotBytes, n.pointBytes)) return false;
    std::uint64_t at = 28 + knotBytes + n.pointBytes;
    n.loopsAt = at;
    if (n.numTrimLoops > c.bytes / 4) return false;
    // Loop and curve counts are limited by the smallest size each can have, 4 and 28 bytes, before
    // the walk. parseNurbSurface sizes its blocks from the same counts without checking them
    // again.
    for (CARD32 i = 0; i < n.numTrimLoops; i++) {
        if (!c.Fits(at, 4)) return false;
        const CARD32 curves = c.F<CARD32>(at);
        at += 4;
        if (curves > c.bytes / TrimCurveHeader) return false;
        for (CARD32 j = 0; j < curves; j++)
            if (!WalkTrimCurve(c, at)) return false;
    }
    return true;
}

// Knots and points of one trim curve into its record (blocks allocated);
// false when an allocation fails, the record then holding what was made.
bool FillTrimCurve(const Cmd& c, std::uint64_t& at, ddTrimCurve& curve) {
    const CARD8* p = c.p + at;
    const bool rational = Get<CARD16>(p + 4) == 0;
    curve.visibility = p[0];
    curve.order = Get<CARD16>(p + 2);
    curve.approxMethod = Get<CARD16>(p + 6);
    curve.tolerance = Get<float>(p + 8);
    curve.tMin = Get<float>(p + 12);
    curve.tMax = Get<float>(p + 16);
    curve.numKnots = Get<CARD32>(p + 20);
    curve.pointType = rational ? DD_3D_POINT : DD_2D_POINT;
    const CARD32 numPoints = Get<CARD32>(p + 24);
    const std::uint64_t knotBytes = 4 * std::uint64_t{curve.numKnots};
    const std::uint64_t pointBytes = std::uint64_t{numPoints} * (rational ? 12 : 8);
    at += TrimCurveHeader + knotBytes + pointBytes;
    // An order of at least 1 means there is a knot, so a null here is a failed allocation. Points
    // can be absent, so they are allocated only when counted; otherwise the pointer keeps the null
    // the caller put into the record.
    curve.knots = static_cast<float*>(OcAlloc(knotBytes));
    if (!curve.knots) return false;
    std::memcpy(curve.knots, p + TrimCurveHeader, knotBytes);
    curve.points.numPoints = numPoints;
    curve.points.maxData = 0;
    if (numPoints) {
        curve.points.points = static_cast<CARD8*>(OcAlloc(pointBytes));
        if (!curve.points.points) return false;
        std::memcpy(curve.points.points, p + TrimCurveHeader + knotBytes, pointBytes);
    }
    return true;
}

} // namespace

std::uint64_t NurbSurfaceStoredSize(std::uint64_t knotCount, std::uint64_t pointBytes,
                                    CARD32 numTrimLoops) {
    return Plan(sizeof(ddNurbSurfaceOC), {4 * knotCount, sizeof(ddPointSubList), pointBytes,
                                          std::uint64_t{numTrimLoops} * sizeof(ddTrimLoop)})
        .size;
}

// Fills a NURBS surface's fixed fields, knots and points from a sound
// command into its block.
void FillNurbSurface(const Cmd& c, const NurbData& n, ddElement* e, const SectionsLayout& l) {
    auto* f = FormOf<ddNurbSurfaceOC>(e);
    f->uOrder = n.uOrder;
    f->vOrder = n.vOrder;
    f->mPts = n.mPts;
    f->nPts = n.nPts;
    f->numUknots = n.numUknots;
    f->numVknots = n.numVknots;
    f->uKnots = At<float>(e, l.at[0]);
    // The two knot lists are adjacent in the command and share one section, so one copy fills both
    // and the v knots begin numUknots floats in.
    f->vKnots = f->uKnots + n.numUknots;
    std::memcpy(f->uKnots, c.p + 28, 4 * (std::uint64_t{n.numUknots} + n.numVknots));
    auto* sub = At<ddPointSubList>(e, l.at[1]);
    InitPoints(f->points, n.rational ? DD_HOMOGENOUS_POINT : DD_3D_POINT, 1, sub);
    // The largest product, 65535 * 65535, still fits in 32 unsigned bits.
    sub->numPoints = std::uint32_t{n.mPts} * n.nPts;
    sub->maxData = 0;
    sub->points = n.pointBytes ? At<CARD8>(e, l.at[2]) : nullptr;
    if (n.pointBytes)
        std::memcpy(sub->points, c.p + 28 + 4 * (std::uint64_t{n.numUknots} + n.numVknots),
                    n.pointBytes);
    // The trimLoops pointer is not set here. The parser links new records to it, while a refill
    // keeps the records and curve blocks already there.
    f->numTrimLoops = n.numTrimLoops;
}

int parseNurbSurface(const CARD8* oc, ddElement** element) {
    const Cmd c(oc);
    NurbData n{};
    if (!NurbSound(c, n)) return BadValue;
    if (*element) return BadAlloc; // in place only through the replace handler
    const SectionsLayout l =
        Plan(sizeof(ddNurbSurfaceOC),
             {4 * (std::uint64_t{n.numUknots} + n.numVknots), sizeof(ddPointSubList), n.pointBytes,
              std::uint64_t{n.numTrimLoops} * sizeof(ddTrimLoop)});
    ddElement* e;
    if (int err = Obtain(element, l.size, &e)) return err;
    FillNurbSurface(c, n, e, l);
    auto* f = FormOf<ddNurbSurfaceOC>(e);
    auto* loops = At<ddTrimLoop>(e, l.at[3]);
    f->trimLoops = n.numTrimLoops ? loops : nullptr;
    // Emptied before the first curve block is allocated, so a failure at any loop lets
    // destroyNurbSurface skip the loops not reached yet.
    for (CARD32 i = 0; i < n.numTrimLoops; i++)
        loops[i] = ddTrimLoop{0, nullptr};
    std::uint64_t at = n.loopsAt;
    for (CARD32 i = 0; i < n.numTrimLoops; i++) {
        const CARD32 curves = c.F<CARD32>(at);
        at += 4;
        // The count may be set ahead of the pointer, because destroyNurbSurface tests curves for
        // null before it uses the count.
        loops[i].numCurves = curves;
        if (!curves) continue;
        auto* records = static_cast<ddTrimCurve*>(OcAlloc(curves * sizeof(ddTrimCurve)));
        if (!records) {
            destroyNurbSurface(e);
            return BadAlloc;
        }
        for (CARD32 j = 0; j < curves; j++)
            records[j] = ddTrimCurve{};
        loops[i].curves = records;
        for (CARD32 j = 0; j < curves; j++)
            if (!FillTrimCurve(c, at, records[j])) {
                destroyNurbSurface(e);
                return BadAlloc;
            }
    }
    *element = e;
    return Success;
}

// The replace handler's in-place refill: counts, orders and rationality
// are the stored ones and no trim curve has points, so every block keeps
// its size.
namespace {

int RefillNurbSurface(const CARD8* oc, ddElement* e) {
    const Cmd c(oc);
    NurbData n{};
    if (!NurbSound(c, n)) return BadValue;
    auto* f = FormOf<ddNurbSurfaceOC>(e);
    const bool storedRational = f->points.pointType == DD_HOMOGENOUS_POINT;
    if (n.numUknots != f->numUknots || n.numVknots != f->numVknots || n.mPts != f->mPts ||
        n.nPts != f->nPts || n.numTrimLoops != f->numTrimLoops || n.uOrder != f->uOrder ||
        n.vOrder != f->vOrder || n.rational != storedRational)
        return BadAlloc;
    std::uint64_t at = n.loopsAt;
    for (CARD32 i = 0; i < n.numTrimLoops; i++) {
        const ddTrimLoop& loop = f->trimLoops[i];
        if (c.F<CARD32>(at) != loop.numCurves) return BadAlloc;
        at += 4;
        for (CARD32 j = 0; j < loop.numCurves; j++) {
            const ddTrimCurve& curve = loop.curves[j];
            // Points are refused on both sides, in the stored curve and in the given one, so knots
            // are the only separate block reused. Their count must match, as the refill copies
            // exactly that many into it.
            if (curve.points.numPoints || c.F<CARD32>(at + 24) != 0 ||
                c.F<CARD32>(at + 20) != curve.numKnots)
                return BadAlloc;
            // NurbSound has already accepted this curve, so the result is not needed; the call
            // only moves at to the next one. The refill loop below steps in the same way.
            WalkTrimCurve(c, at);
        }
    }
    // Everything fits: refill.
    {
        const SectionsLayout l =
            Plan(sizeof(ddNurbSurfaceOC),
                 {4 * (std::uint64_t{n.numUknots} + n.numVknots), sizeof(ddPointSubList),
                  n.pointBytes, std::uint64_t{n.numTrimLoops} * sizeof(ddTrimLoop)});
        ddTrimLoop* loops = f->trimLoops;
        FillNurbSurface(c, n, e, l);
        f->trimLoops = loops;
    }
    at = n.loopsAt;
    for (CARD32 i = 0; i < n.numTrimLoops; i++) {
        at += 4;
        for (CARD32 j = 0; j < f->trimLoops[i].numCurves; j++) {
            ddTrimCurve& curve = f->trimLoops[i].curves[j];
            const CARD8* p = c.p + at;
            curve.visibility = p[0];
            curve.order = Get<CARD16>(p + 2);
            curve.approxMethod = Get<CARD16>(p + 6);
            curve.tolerance = Get<float>(p + 8);
            curve.tMin = Get<float>(p + 12);
            curve.tMax = Get<float>(p + 16);
            curve.pointType = Get<CARD16>(p + 4) == 0 ? DD_3D_POINT : DD_2D_POINT;
            std::memcpy(curve.knots, p + TrimCurveHeader, 4 * std::size_t{curve.numKnots});
            WalkTrimCurve(c, at);
        }
    }
    return Success;
}

} // namespace

int replaceNurbSurface(const CARD8* oc, ddElement** element) {
    ddElement* e = *element;
    if (!e || Get<CARD16>(oc + 2) != e->length) return BadAlloc;
    return RefillNurbSurface(oc, e);
}

// ---- cell arrays ----

namespace {

struct CellShape {
    std::uint64_t corners, cornerBytes, dxAt, coloursAt;
};
// The corners start cornerBytes in front of dxAt: at 40 - 36 = 4, at 20 - 16 = 4, and for the
// extended command at 44 - 36 = 8, behind its colour type. The colours follow the two 32-bit
// dimensions.
CellShape ShapeOfCells(INT16 type) {
    switch (type) {
    case OcCellArray:
        return {3, 36, 40, 48};
    case OcCellArray2D:
        return {2, 16, 20, 28};
    default:
        return {3, 36, 44, 52};
    }
}

} // namespace

std::uint64_t CellArrayStoredSize(INT16 type, std::uint64_t colourBytes) {
    const CellShape s = ShapeOfCells(type);
    return Plan(sizeof(ddCellArrayOC), {sizeof(ddPointSubList), s.cornerBytes, colourBytes}).size;
}

namespace {

int ParseCellArray(const CARD8* oc, ddElement** element, INT16 type) {
    const Cmd c(oc);
    const CellShape s = ShapeOfCells(type);
    if (c.bytes < s.coloursAt) return BadValue;
    const INT16 colourType = type == OcExtCellArray ? c.F<INT16>(4) : INT16{PEXIndexedColour};
    const std::uint64_t stored = ColourSize(colourType);
    // An index is sent in 2 bytes and stored in 4, so 4 by 3 indexed cells take 24 bytes in the
    // command and 48 in the block. Extended cells take the same in both.
    const std::uint64_t given = type == OcExtCellArray ? stored : 2;
    if (!stored) return BadValue;
    const std::uint64_t dx = c.F<CARD32>(s.dxAt), dy = c.F<CARD32>(s.dxAt + 4);
    std::uint64_t cells, givenBytes;
    // dx times dy is limited by the command's length before it is multiplied by the cell size, so
    // neither product can overflow. A dimension of 0 gives no cells, and colours is then stored as
    // null.
    if (!Times(dx, dy, c.bytes, &cells) || !Times(cells, given, c.bytes, &givenBytes) ||
        !c.Fits(s.coloursAt, givenBytes))
        return BadValue;
    const SectionsLayout l =
        Plan(sizeof(ddCellArrayOC), {sizeof(ddPointSubList), s.cornerBytes, cells * stored});
    ddElement* e;
    if (int err = Obtain(element, l.size, &e)) return err;
    auto* f = FormOf<ddCellArrayOC>(e);
    f->dx = static_cast<CARD32>(dx);
    f->dy = static_cast<CARD32>(dy);
    auto* sub = At<ddPointSubList>(e, l.at[0]);
    InitPoints(f->points, s.corners == 2 ? DD_2D_POINT : DD_3D_POINT, 1, sub);
    sub->numPoints = static_cast<CARD32>(s.corners);
    sub->maxData = 0;
    sub->points = At<CARD8>(e, l.at[1]);
    std::memcpy(sub->points, c.p + s.dxAt - s.cornerBytes, s.cornerBytes);
    f->colourType = colourType;
    f->colours = cells ? At<CARD8>(e, l.at[2]) : nullptr;
    if (type == OcExtCellArray) {
        if (cells) std::memcpy(f->colours, c.p + s.coloursAt, givenBytes);
    } else {
        // Each index is widened to a 4-byte indexed colour with a zero second half, the size
        // ColourSize states and StoredSize counts on.
        for (std::uint64_t i = 0; i < cells; i++) {
            Put<CARD16>(f->colours + 4 * i, c.F<CARD16>(s.coloursAt + 2 * i));
            Put<CARD16>(f->colours + 4 * i + 2, 0);
        }
    }
    *element = e;
    return Success;
}

} // namespace

int parseCellArray(const CARD8* oc, ddElement** element) {
    return ParseCellArray(oc, element, OcCellArray);
}
int parseCellArray2D(const CARD8* oc, ddElement** element) {
    return ParseCellArray(oc, element, OcCellArray2D);
}
int parseExtCellArray(const CARD8* oc, ddElement** element) {
    return ParseCellArray(oc, element, OcExtCellArray);
}

// ---- generalized drawing primitives ----

std::uint64_t GdpStoredSize(std::uint64_t pointBytes, std::uint64_t numBytes) {
    return Plan(sizeof(ddGdpOC), {sizeof(ddPointSubList), pointBytes, numBytes}).size;
}

namespace {

int ParseGdp(const CARD8* oc, ddElement** element, bool twoD) {
    const Cmd c(oc);
    if (c.bytes < 16) return BadValue;
    const std::uint64_t each = twoD ? 8 : 12;
    const std::uint64_t numPoints = c.F<CARD32>(8), numBytes = c.F<CARD32>(12);
    std::uint64_t pointBytes;
    // The byte count needs no multiplication, so Fits alone limits it, once the points are known
    // to be inside. Two 3D points and 10 bytes of data end at 16 + 24 + 10 = 50, so the command
    // has at least 52 bytes.
    if (!Times(numPoints, each, c.bytes, &pointBytes) || !c.Fits(16, pointBytes) ||
        !c.Fits(16 + pointBytes, numBytes))
        return BadValue;
    const SectionsLayout l = Plan(sizeof(ddGdpOC), {sizeof(ddPointSubList), pointBytes, numBytes});
    ddElement* e;
    if (int err = Obtain(element, l.size, &e)) return err;
    auto* f = FormOf<ddGdpOC>(e);
    f->gdpId = c.F<CARD32>(4);
    f->numBytes = static_cast<CARD32>(numBytes);
    auto* sub = At<ddPointSubList>(e, l.at[0]);
    InitPoints(f->points, twoD ? DD_2D_POINT : DD_3D_POINT, 1, sub);
    sub->numPoints = static_cast<CARD32>(numPoints);
    sub->maxData = 0;
    sub->points = numPoints ? At<CARD8>(e, l.at[1]) : nullptr;
    if (numPoints) std::memcpy(sub->points, c.p + 16, pointBytes);
    f->data = numBytes ? At<CARD8>(e, l.at[2]) : nullptr;
    if (numBytes) std::memcpy(f->data, c.p + 16 + pointBytes, numBytes);
    *element = e;
    return Success;
}

} // namespace

int parseGdp(const CARD8* oc, ddElement** element) {
    return ParseGdp(oc, element, false);
}
int parseGdp2D(const CARD8* oc, ddElement** element) {
    return ParseGdp(oc, element, true);
}

// ---- the layouts of stored elements, for copies and in-place rebuilds ----

namespace {

std::uint64_t PointsBytes(const ddPointList& p) {
    std::uint64_t total = 0;
    // The same total WalkLists reports while parsing, so planning from the stored form leads to
    // the size planned from the command.
    for (CARD32 i = 0; i < p.numLists; i++)
        total += SublistBytes(p.lists[i], p.pointType);
    return total;
}

} // namespace

std::uint64_t ocblock::StoredSize(const ddElement* e) {
    const int slot = OCSlot(e->elementType);
    // Works from the type and the counts in the element, so both must be complete. The cases
    // repeat the layouts of the parsers: when a parser gains or loses a section, its case here
    // must follow, because CopyForm copies this many bytes and Obtain compares against it.
    switch (OCFormSlot(slot)) {
    case 0:
    case -1:
        return sizeof(ddElement) + std::uint64_t{Get<CARD16>(FormOf<CARD8>(e) + 2)} * 4;
    case OcExecuteStructure:
        return sizeof(ddElement) + offsetof(ddExecuteStructure, oc) +
               std::uint64_t{Get<CARD16>(FormOf<ddExecuteStructure>(e)->oc + 2)} * 4;
    case OcMarkerColourIndex:
    case OcMarkerColour: {
        Layout l(sizeof(ddColourOC));
        l.Take(ColourSize(FormOf<ddColourOC>(e)->colourType));
        return l.size;
    }
    case OcLightState: {
        const auto* f = FormOf<ddLightStateOC>(e);
        // Capacities are used here and not the exact counts, because the parser planned with
        // counts rounded up to even.
        return PlanLightState(f->enable->maxObj, f->disable->maxObj).size;
    }
    case OcModelClipVolume:
    case OcModelClipVolume2D:
        return PlanMCVolume(FormOf<ddMCVolumeOC>(e)->halfspaces->numObj).size;
    case OcParaSurfCharacteristics: {
        const auto* f = FormOf<ddPSurfaceCharsOC>(e);
        const CARD32 count = (f->pscType == 4 || f->pscType == 5)
                                 ? static_cast<const ddLevelCurves*>(f->data)->numberIntersections
                                 : 0;
        return PlanPSurfaceChars(f->pscType, count).size;
    }
    case OcMarker:
    case OcMarker2D:
    case OcPolyline:
    case OcPolyline2D:
        return Plan(sizeof(ddPolylineOC),
                    {sizeof(ddPointSubList), PointsBytes(FormOf<ddPolylineOC>(e)->points)})
            .size;
    case OcPolylineSet: {
        const auto& p = FormOf<ddPolylineOC>(e)->points;
        return Plan(sizeof(ddPolylineOC), {p.numLists * sizeof(ddPointSubList), PointsBytes(p)})
            .size;
    }
    case OcText:
    case OcText2D:
    case OcAnnotationText:
    case OcAnnotationText2D:
        return TextStoredSize(static_cast<INT16>(slot), FormOf<ddTextOC>(e)->encodingBytes);
    case OcNurbCurve: {
        const auto* f = FormOf<ddNurbCurveOC>(e);
        return Plan(sizeof(ddNurbCurveOC), {4 * std::uint64_t{f->numKnots}, sizeof(ddPointSubList),
                                            PointsBytes(f->points)})
            .size;
    }
    case OcFillArea:
    case OcFillArea2D:
    case OcExtFillArea:
    case OcFillAreaSet:
    case OcFillAreaSet2D:
    case OcExtFillAreaSet: {
        const auto* f = FormOf<ddFillAreaOC>(e);
        return Plan(sizeof(ddFillAreaOC), {f->points.numLists * sizeof(ddPointSubList),
                                           FacetListBytes(f->facets), PointsBytes(f->points)})
            .size;
    }
    case OcTriangleStrip: {
        const auto* f = FormOf<ddTriangleStripOC>(e);
        return Plan(sizeof(ddTriangleStripOC),
                    {sizeof(ddPointSubList), FacetListBytes(f->facets), PointsBytes(f->points)})
            .size;
    }
    case OcQuadrilateralMesh: {
        const auto* f = FormOf<ddQuadMeshOC>(e);
        return Plan(sizeof(ddQuadMeshOC),
                    {sizeof(ddPointSubList), FacetListBytes(f->facets), PointsBytes(f->points)})
            .size;
    }
    case OcSOFAS: {
        const auto* f = FormOf<ddSOFASOC>(e);
        const std::uint64_t edges =
            f->edgeAttributes ? (std::uint64_t{f->numEdges} + 3) & ~std::uint64_t{3} : 0;
        return SofasStoredSize(FacetListBytes(f->facets), PointsBytes(f->points), edges, f->numFAS);
    }
    case OcNurbSurface: {
        const auto* f = FormOf<ddNurbSurfaceOC>(e);
        return NurbSurfaceStoredSize(std::uint64_t{f->numUknots} + f->numVknots,
                                     PointsBytes(f->points), f->numTrimLoops);
    }
    case OcCellArray:
    case OcCellArray2D:
    case OcExtCellArray: {
        const auto* f = FormOf<ddCellArrayOC>(e);
        return CellArrayStoredSize(static_cast<INT16>(slot),
                                   std::uint64_t{f->dx} * f->dy * ColourSize(f->colourType));
    }
    case OcGdp:
    case OcGdp2D: {
        const auto* f = FormOf<ddGdpOC>(e);
        return GdpStoredSize(PointsBytes(f->points), f->numBytes);
    }
    default:
        return sizeof(ddElement) + std::uint64_t{Get<CARD16>(FormOf<CARD8>(e) + 2)} * 4;
    }
}

int OCSlot(INT16 elementType) {
    // Negative types share slot 0. Type 0 itself and types from OC_TABLE_SLOTS upwards have no
    // slot and give -1, which ParseOutputCommand answers with BadValue.
    if (elementType < 0) return 0;
    if (elementType >= 1 && elementType < OC_TABLE_SLOTS) return elementType;
    return -1;
}

} // namespace pexdd
