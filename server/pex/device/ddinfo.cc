/*
 * Answers inquiries about enumerated types, implementation constants and drawable targets from
 * constant tables and the screen's depth list. The entry tables are gathered by type number, and
 * range checks and list replies both reach them through one bounds-checked lookup. An inquiry
 * writes at the reply buffer's pHead, growing the buffer when needed, and on success sets dataSize
 * to its own answer alone, replacing earlier data rather than adding to it. Lists of types are
 * sized first and written second, which works only while the sizing and writing functions agree on
 * the layout.
 */
#include "pex/device/ddinfo.h"

#include <bit>
#include <cstring>
#include <iterator>

#include "core/screen/screen.h"
#include "core/swap/swap.h"
#include "pex/device/ddtypes.h"

namespace pexdd {

namespace {

using E = ddEnumTypeEntry;

// Entries in this and the following tables must stay in ascending order of value, because
// EnumTypeRange takes the first and last entries as the limits.
constexpr E miMarkerTypeET[] = {{1, "Dot"}, {2, "Cross"}, {3, "Asterisk"}, {4, "Circle"}, {5, "X"}};
constexpr E miATextStyleET[] = {{1, "NotConnected"}, {2, "Connected"}};
// Values may have gaps. The range of this table is 1 to 5, so a check against the limits alone
// also lets 3 and 4 through.
constexpr E miInteriorStyleET[] = {{1, "Hollow"}, {2, "Solid"}, {5, "Empty"}};
constexpr E miLineTypeET[] = {{1, "Solid"}, {2, "Dashed"}, {3, "Dotted"}, {4, "DashDot"}};
constexpr E miSurfaceEdgeTypeET[] = {{1, "Solid"}, {2, "Dashed"}, {3, "Dotted"}, {4, "DashDot"}};
constexpr E miPickDeviceTypeET[] = {{1, "DC_HitBox"}, {2, "NPC_HitVolume"}};
constexpr E miPolylineInterpMethodET[] = {{1, "None"}};
// Two values may share a mnemonic; each still gets an entry of its own in a reply. The value 5 has
// no entry.
constexpr E miCurveApproxMethodET[] = {{1, "ConstantBetweenKnots"}, {2, "ConstantBetweenKnots"},
                                       {3, "WCS_ChordalSize"},      {4, "NPC_ChordalSize"},
                                       {6, "WCS_ChordalDev"},       {7, "NPC_ChordalDev"}};
constexpr E miReflectionModelET[] = {
    {1, "NoShading"}, {2, "Ambient"}, {3, "Diffuse"}, {4, "Specular"}};
constexpr E miSurfaceInterpMethodET[] = {{1, "None"}};
constexpr E miSurfaceApproxMethodET[] = {{1, "ConstantBetweenKnots"}, {2, "ConstantBetweenKnots"},
                                         {3, "WCS_ChordalSize"},      {4, "NPC_ChordalSize"},
                                         {6, "WCS_PlanarDev"},        {7, "NPC_PlanarDev"}};
constexpr E miModelClipOperatorET[] = {{1, "Replace"}, {2, "Intersection"}};
constexpr E miLightTypeET[] = {
    {1, "Ambient"}, {2, "WCS_Vector"}, {3, "WCS_Point"}, {4, "WCS_Spot"}};
// This table starts at 0, so its lower limit is 0 and not 1.
constexpr E miColourTypeET[] = {{0, "Indexed"}, {1, "RGBFloat"}};
constexpr E miFloatFormatET[] = {{1, "IEEE_754_32"}, {2, "DEC_F_Floating"}};
constexpr E miHlhsrModeET[] = {{1, "Off"}};
constexpr E miPromptEchoTypeET[] = {{1, "EchoPrimitive"}};
constexpr E miDisplayUpdateModeET[] = {{1, "VisualizeEach"},
                                       {2, "VisualizeEasy"},
                                       {3, "VisualizeNone"},
                                       {4, "SimulateSome"},
                                       {5, "VisualizeWhenever"}};
constexpr E miColourApproxTypeET[] = {{1, "ColorSpace"}, {2, "ColorRange"}};
constexpr E miColourApproxModelET[] = {{1, "RGB"}};
constexpr E miTrimCurveApproxMethodET[] = {{1, "ConstantBetweenKnots"},
                                           {2, "ConstantBetweenKnots"}};
constexpr E miRenderingColourModelET[] = {{1, "RGB"}};
constexpr E miParametricSurfaceCharsET[] = {{1, "None"}, {2, "None"}, {3, "IsoparametricCurves"}};
constexpr E miEscapeET[] = {{1, "SetEchoColor"}};
constexpr E miPickOneMethodET[] = {{1, "Last"}};
constexpr E miPickAllMethodET[] = {{1, "All"}};

// N is deduced from the array, so a table's count follows when entries are added or removed. Only
// a pointer is kept, so the array must have static lifetime.
template <std::size_t N> constexpr ddEnumTypeTable Table(const E (&entries)[N]) {
    return {entries, static_cast<CARD16>(N)};
}
// A known type without values: it still produces a list with a count of 0, whereas an unknown type
// number produces no list.
constexpr ddEnumTypeTable None{nullptr, 0};

// By type number; slot 0 unused.
constexpr ddEnumTypeTable enumTypes[PEX_ENUM_TYPES + 1] = {
    None,
    Table(miMarkerTypeET),
    Table(miATextStyleET),
    Table(miInteriorStyleET),
    None, // hatch styles
    Table(miLineTypeET),
    Table(miSurfaceEdgeTypeET),
    Table(miPickDeviceTypeET),
    Table(miPolylineInterpMethodET),
    Table(miCurveApproxMethodET),
    Table(miReflectionModelET),
    Table(miSurfaceInterpMethodET),
    Table(miSurfaceApproxMethodET),
    Table(miModelClipOperatorET),
    Table(miLightTypeET),
    Table(miColourTypeET),
    Table(miFloatFormatET),
    Table(miHlhsrModeET),
    Table(miPromptEchoTypeET),
    Table(miDisplayUpdateModeET),
    Table(miColourApproxTypeET),
    Table(miColourApproxModelET),
    None, // generalized drawing primitives
    None, // their 3D form
    None, // generalized structure elements
    Table(miTrimCurveApproxMethodET),
    Table(miRenderingColourModelET),
    Table(miParametricSurfaceCharsET),
    Table(miEscapeET),
    Table(miPickOneMethodET),
    Table(miPickAllMethodET),
};

// Keeps the float's bit pattern so that it can share an array with the integers; 1.0f is stored as
// 0x3F800000, not as 1.
constexpr CARD32 Bits(float v) {
    return std::bit_cast<CARD32>(v);
}

// By constant number; 1-22 integers, 23-34 floats, slot 0 unused.
constexpr CARD32 impDeps[PEX_IMP_DEP_CONSTANTS + 1] = {
    0,
    0,                       // DitheringSupported
    static_cast<CARD32>(-1), // MaxEdgeWidth
    static_cast<CARD32>(-1), // MaxLineWidth
    static_cast<CARD32>(-1), // MaxMarkerSize
    kMaxModelClipPlanes,     // MaxModelClipPlanes
    256,                     // MaxNameSetNames
    64,                      // MaxNonAmbientLights
    10,                      // MaxNURBOrder
    6,                       // MaxTrimCurveOrder
    1,                       // MinEdgeWidth
    1,                       // MinLineWidth
    1,                       // MinMarkerSize
    1,                       // NominalEdgeWidth
    1,                       // NominalLineWidth
    1,                       // NominalMarkerSize
    static_cast<CARD32>(-1), // NumSupportedEdgeWidths
    static_cast<CARD32>(-1), // NumSupportedLineWidths
    static_cast<CARD32>(-1), // NumSupportedMarkerSizes
    0,                       // BestColourApproxValues
    0,                       // TransparencySupported
    1,                       // DoubleBufferingSupported
    1,                       // MaxHitsEventSupported
    Bits(0.628f),
    Bits(0.346f),
    Bits(1.0f), // red u, v, luminance
    Bits(0.268f),
    Bits(0.588f),
    Bits(1.0f), // green
    Bits(0.150f),
    Bits(0.070f),
    Bits(1.0f), // blue
    Bits(0.313f),
    Bits(0.329f),
    Bits(1.0f), // white
};

// Rounds up to a multiple of 4: 5 becomes 8, while 0 and 8 stay as they are.
std::uint64_t Pad4(std::uint64_t n) {
    return (n + 3) & ~std::uint64_t{3};
}

// Room for bytes more behind pHead's data.
int Room(PexReplyBuffer* buffer, std::uint64_t bytes) {
    // Only the bytes before pHead count as used. Data already behind pHead is not added in, since
    // the answer is written over it.
    const std::uint64_t used = static_cast<std::uint64_t>(buffer->pHead - buffer->pBuf);
    if (used + bytes <= static_cast<std::uint64_t>(buffer->bufSize)) return Success;
    return puBuffRealloc(buffer, bytes);
}

// Must match WriteList byte for byte, because the room reserved for the reply is the sum of these
// sizes. The first 4 bytes are the count word, which is also all that a mask other than 1, 2 or 3
// yields.
std::uint64_t ListSize(const ddEnumTypeTable& table, CARD32 itemMask) {
    std::uint64_t size = 4;
    switch (itemMask) {
    case 1:
        // Values alone are packed as 2-byte items and padded once at the end: three entries take 6
        // bytes, padded to 8, so the list is 12 with its count.
        size += Pad4(std::uint64_t{table.count} * 2);
        break;
    case 2:
    case 3:
        // Each mnemonic is padded on its own. With mask 3, "Dot" takes 4 + 3 = 7 bytes, padded to
        // 8; "Asterisk" takes 12 and needs no padding.
        for (CARD16 i = 0; i < table.count; i++)
            size += Pad4((itemMask == 3 ? 4 : 2) + std::strlen(table.entries[i].mnemonic));
        break;
    default:
        break;
    }
    return size;
}

// Writes one list and returns the position just behind it, where the next list starts. The caller
// must already have reserved ListSize bytes.
CARD8* WriteList(const ddEnumTypeTable& table, CARD32 itemMask, CARD8* out) {
    StoreAt<CARD32>(out, table.count);
    out += 4;
    if (itemMask == 1) {
        for (CARD16 i = 0; i < table.count; i++, out += 2)
            StoreAt<INT16>(out, table.entries[i].value);
        // An odd number of 2-byte values leaves the list 2 bytes short of a 4-byte boundary.
        if (table.count % 2) {
            StoreAt<INT16>(out, 0);
            out += 2;
        }
    } else if (itemMask == 2 || itemMask == 3) {
        for (CARD16 i = 0; i < table.count; i++) {
            const ddEnumTypeEntry& e = table.entries[i];
            const std::size_t length = std::strlen(e.mnemonic);
            // The head is value and length for mask 3, length alone for mask 2.
            const std::size_t head = itemMask == 3 ? 4 : 2;
            const std::size_t size = static_cast<std::size_t>(Pad4(head + length));
            // Clearing the whole item first also zeroes the padding behind the mnemonic, so no old
            // buffer contents go out in the reply.
            std::memset(out, 0, size);
            if (itemMask == 3) StoreAt<INT16>(out, e.value);
            // The length is the last 2 bytes of the head in both forms: offset 2 with mask 3,
            // offset 0 with mask 2. It excludes the padding, and no terminating null is sent.
            StoreAt<CARD16>(out + head - 2, static_cast<CARD16>(length));
            std::memcpy(out + head, e.mnemonic, length);
            out += size;
        }
    }
    return out;
}

} // namespace

const ddEnumTypeTable* EnumTypeTable(CARD32 type) {
    return type >= 1 && type <= PEX_ENUM_TYPES ? &enumTypes[type] : nullptr;
}

// On false, *first and *last are left untouched.
bool EnumTypeRange(CARD32 type, INT16* first, INT16* last) {
    const ddEnumTypeTable* table = EnumTypeTable(type);
    if (!table || !table->count) return false;
    *first = table->entries[0].value;
    *last = table->entries[table->count - 1].value;
    return true;
}

// The result is a raw word; for a number where ImpDepIsFloat holds, it is a float's bits. A result
// of 0 does not prove the number unknown, as some real constants are 0 too.
CARD32 ImpDepConstant(CARD32 number) {
    return number >= 1 && number <= PEX_IMP_DEP_CONSTANTS ? impDeps[number] : 0;
}

int InquireImpDepConstants(CARD32 count, const CARD8* names, PexReplyBuffer* buffer) {
    if (Room(buffer, std::uint64_t{count} * 4) != Success) return BadAlloc;
    // An unknown number still gets a word, so answer i always belongs to name i. Names are 2 bytes
    // apart and answers 4: three names fill 12 bytes.
    for (CARD32 i = 0; i < count; i++)
        StoreAt<CARD32>(buffer->pHead + std::size_t{i} * 4,
                        ImpDepConstant(LoadAt<CARD16>(names + std::size_t{i} * 2)));
    buffer->dataSize = static_cast<INT32>(std::uint64_t{count} * 4);
    return Success;
}

int InquireEnumTypeInfo(CARD32 itemMask, CARD32 count, const CARD8* types, CARD32* numLists,
                        PexReplyBuffer* buffer) {
    *numLists = 0;
    std::uint64_t total = 0;
    // Sizing pass. It skips unknown types just as the writing pass does, and a type named twice is
    // counted twice and written twice.
    for (CARD32 i = 0; i < count; i++)
        if (const ddEnumTypeTable* t = EnumTypeTable(LoadAt<CARD16>(types + std::size_t{i} * 2)))
            total += ListSize(*t, itemMask);
    if (Room(buffer, total) != Success) return BadAlloc;
    // Take pHead only after Room, since growing the buffer may move it.
    CARD8* out = buffer->pHead;
    for (CARD32 i = 0; i < count; i++)
        if (const ddEnumTypeTable* t = EnumTypeTable(LoadAt<CARD16>(types + std::size_t{i} * 2))) {
            out = WriteList(*t, itemMask, out);
            ++*numLists;
        }
    buffer->dataSize = static_cast<INT32>(total);
    return Success;
}

// Each matching visual can give two triplets, one for type 1 and one for type 2. With type 0, two
// visuals and a maximum of 3, the reply holds both triplets of the first visual and the type 1
// triplet of the second.
int MatchRendererTargets(const Screen* screen, CARD8 depth, CARD16 type, CARD32 visual,
                         CARD32 maxTriplets, PexReplyBuffer* buffer) {
    // Growing by 240 bytes makes room for 30 triplets at a time, so the buffer isn't reallocated
    // for each one.
    constexpr std::size_t tripletSize = 8, growth = 240;
    std::size_t written = 0;
    auto add = [&](CARD8 d, CARD16 kind, CARD32 vid) {
        // dataSize is not updated until the end, so the space left is worked out from the triplets
        // written so far.
        const std::size_t used = static_cast<std::size_t>(buffer->pHead - buffer->pBuf);
        const std::size_t free =
            static_cast<std::size_t>(buffer->bufSize) - used - written * tripletSize;
        if (free < tripletSize &&
            puBuffRealloc(buffer, written * tripletSize + free + growth) != Success)
            return BadAlloc;
        // Computed afresh from pHead each time, because the reallocation above may have moved the
        // buffer.
        CARD8* out = buffer->pHead + written * tripletSize;
        out[0] = d;
        out[1] = 0;
        StoreAt<CARD16>(out + 2, kind);
        StoreAt<CARD32>(out + 4, vid);
        written++;
        return Success;
    };
    int err = Success;
    for (int i = 0; i < screen->numDepths && err == Success && written < maxTriplets; i++) {
        const Depth& d = screen->allowedDepths[i];
        if (depth && d.depth != depth) continue;
        for (int v = 0; v < d.numVids && err == Success && written < maxTriplets; v++) {
            const VisualID vid = d.vids[v];
            if (visual && vid != visual) continue;
            if (type == 0 || type == 1) err = add(d.depth, 1, vid);
            // The limit is tested again here because the type 1 triplet may have taken the last
            // place.
            if (err == Success && written < maxTriplets && (type == 0 || type == 2))
                err = add(d.depth, 2, vid);
        }
    }
    // After a failed allocation the reply is declared empty, so a partial list is never reported.
    buffer->dataSize = err == Success ? static_cast<INT32>(written * tripletSize) : 0;
    return err;
}

} // namespace pexdd
