// X3D-PEX over the wire: requests with 16/32-bit fields, floats in either
// float format, output-command lists, and decoders of replies, errors and
// the MaxHitsReached event, in the client's byte order.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "requests.h"

namespace pexwire {

enum class FloatFormat : std::uint16_t { Ieee = 1, Vax = 2 };

// Request numbers of the extension and of the core requests the suites
// draw and read back with; `using namespace pexwire::op;` brings them in.
namespace op {
enum Minor : std::uint8_t {
    GetExtensionInfo = 1,
    GetEnumeratedTypeInfo = 2,
    GetImpDepConstants = 3,
    CreateLookupTable = 4,
    CopyLookupTable = 5,
    FreeLookupTable = 6,
    GetTableInfo = 7,
    GetPredefinedEntries = 8,
    GetDefinedIndices = 9,
    GetTableEntry = 10,
    GetTableEntries = 11,
    SetTableEntries = 12,
    DeleteTableEntries = 13,
    CreatePipelineContext = 14,
    CopyPipelineContext = 15,
    FreePipelineContext = 16,
    GetPipelineContext = 17,
    ChangePipelineContext = 18,
    CreateRenderer = 19,
    FreeRenderer = 20,
    ChangeRenderer = 21,
    GetRendererAttributes = 22,
    GetRendererDynamics = 23,
    BeginRendering = 24,
    EndRendering = 25,
    BeginStructure = 26,
    EndStructure = 27,
    RenderOutputCommands = 28,
    RenderNetwork = 29,
    CreateStructure = 30,
    CopyStructure = 31,
    DestroyStructures = 32,
    GetStructureInfo = 33,
    GetElementInfo = 34,
    GetStructuresInNetwork = 35,
    GetAncestors = 36,
    GetDescendants = 37,
    FetchElements = 38,
    SetEditingMode = 39,
    SetElementPointer = 40,
    SetElementPointerAtLabel = 41,
    ElementSearch = 42,
    StoreElements = 43,
    DeleteElements = 44,
    DeleteElementsToLabel = 45,
    DeleteBetweenLabels = 46,
    CopyElements = 47,
    ChangeStructureRefs = 48,
    CreateNameSet = 49,
    CopyNameSet = 50,
    FreeNameSet = 51,
    GetNameSet = 52,
    ChangeNameSet = 53,
    CreateSearchContext = 54,
    CopySearchContext = 55,
    FreeSearchContext = 56,
    GetSearchContext = 57,
    ChangeSearchContext = 58,
    SearchNetwork = 59,
    CreatePhigsWks = 60,
    FreePhigsWks = 61,
    GetWksInfo = 62,
    GetDynamics = 63,
    GetViewRep = 64,
    RedrawAllStructures = 65,
    UpdateWorkstation = 66,
    RedrawClipRegion = 67,
    ExecuteDeferredActions = 68,
    SetViewPriority = 69,
    SetDisplayUpdateMode = 70,
    MapDCtoWC = 71,
    MapWCtoDC = 72,
    SetViewRep = 73,
    SetWksWindow = 74,
    SetWksViewport = 75,
    SetHlhsrMode = 76,
    SetWksBufferMode = 77,
    PostStructure = 78,
    UnpostStructure = 79,
    UnpostAllStructures = 80,
    GetWksPostings = 81,
    GetPickDevice = 82,
    ChangePickDevice = 83,
    CreatePickMeasure = 84,
    FreePickMeasure = 85,
    GetPickMeasure = 86,
    UpdatePickMeasure = 87,
    OpenFont = 88,
    CloseFont = 89,
    QueryFont = 90,
    ListFonts = 91,
    ListFontsWithInfo = 92,
    QueryTextExtents = 93,
    MatchRendererTargets = 94,
    Escape = 95,
    EscapeWithReply = 96,
    RenderElements = 97,
    AccumulateState = 98,
    BeginPickOne = 99,
    EndPickOne = 100,
    PickOne = 101,
    BeginPickAll = 102,
    EndPickAll = 103,
    PickAll = 104,
};
constexpr std::uint8_t X_CreateWindow = 1, X_DestroyWindow = 4, X_MapWindow = 8, X_CreateGC = 55,
                       X_PolyPoint = 64, X_PolyLine = 65, X_PolySegment = 66, X_PolyArc = 68,
                       X_FillPoly = 69, X_PolyFillRectangle = 70, X_GetImage = 73,
                       X_QueryExtension = 98, X_ListExtensions = 99;
} // namespace op

// Lookup-table types in the order a workstation's creation names its tables.
inline constexpr std::array<std::uint16_t, 11> kWksTableTypes = {2,  3,  1,  4, 5, 8,
                                                                 11, 10, 12, 6, 7};

inline std::uint32_t IeeeBits(float v) {
    return std::bit_cast<std::uint32_t>(v);
}

// A VAX F-floating value as the 32-bit word its little-endian memory image
// reads as; normal values only.
inline std::uint32_t VaxBits(float v) {
    const std::uint32_t f = IeeeBits(v);
    if ((f & 0x7fffffff) == 0) return 0;
    const std::uint32_t exponent = ((f >> 23) & 0xff) + 2;
    return exponent << 7 | ((f >> 16) & 0x7f) | (f & 0xffff) << 16 | (f >> 31) << 15;
}

inline float FromVaxBits(std::uint32_t w) {
    if ((w & ~0x8000u) == 0) return 0;
    const std::uint32_t exponent = ((w >> 7) & 0xff) - 2;
    return std::bit_cast<float>((w & 0x8000) << 16 | exponent << 23 | (w & 0x7f) << 16 | w >> 16);
}

class PexRequest {
  public:
    PexRequest(wiretest::Client& c, std::uint8_t major, std::uint8_t minor,
               FloatFormat format = FloatFormat::Ieee)
        : r_(c.Make(major, minor)), format_(format) {}

    PexRequest& Put8(std::uint8_t v) {
        r_.Put8(v);
        return *this;
    }
    PexRequest& Put16(std::uint16_t v) {
        r_.Put16(v);
        return *this;
    }
    PexRequest& Put32(std::uint32_t v) {
        r_.Put32(v);
        return *this;
    }
    PexRequest& PutFloat(float v) {
        r_.Put32(format_ == FloatFormat::Ieee ? IeeeBits(v) : VaxBits(v));
        return *this;
    }
    // The format word and its padding, as format-carrying requests begin.
    PexRequest& PutFormat(std::uint16_t word) {
        r_.Put16(word).Put16(0);
        return *this;
    }
    PexRequest& PutFormat() { return PutFormat(static_cast<std::uint16_t>(format_)); }
    // One output command: type, length in units (its header included),
    // then words of 4 bytes the caller adds with Put32/PutFloat.
    PexRequest& BeginCommand(std::uint16_t type, std::uint16_t units) {
        r_.Put16(type).Put16(units);
        return *this;
    }
    PexRequest& ForceLength(std::uint32_t units) {
        r_.ForceLength(units);
        return *this;
    }
    const wire::Request& Get() const { return r_; }
    operator const wire::Request&() const { return r_; }

  private:
    wire::Request r_;
    FloatFormat format_;
};

// Asks c's server for the extension: its major opcode, first error and
// (when asked for) first event. Fails the test when it is not there.
inline void QueryPex(wiretest::Client& c, std::uint8_t& major, std::uint8_t& error,
                     std::uint8_t* event = nullptr) {
    wire::Request q = c.Make(op::X_QueryExtension);
    q.Put16(7).Put16(0).PutString("X3D-PEX").Pad();
    wire::Answer a = c.Ask(q);
    ASSERT_TRUE(a.reply && a.reply->U8(8)) << "no X3D-PEX";
    major = a.reply->U8(9);
    if (event) *event = a.reply->U8(10);
    error = a.reply->U8(11);
}

// A request of c with the bytes of a whole request, header included; the
// client fills in its length.
inline wire::Request RequestOf(wiretest::Client& c, std::span<const std::uint8_t> bytes) {
    wire::Request r = c.Make(bytes[0], bytes[1]);
    r.PutBytes(bytes.subspan(4));
    return r;
}

struct Answered {
    std::optional<wire::Message> reply, error;
};
// The reply or the error the request got, whichever came.
inline Answered AnswerOf(wiretest::Client& c, const wire::Request& r) {
    std::uint16_t sequence = 0, sync = 0;
    EXPECT_EQ(c.conn.Send(r, &sequence), wire::Status::Ok);
    EXPECT_EQ(c.conn.Send(c.Make(op::X_ListExtensions), &sync), wire::Status::Ok);
    wire::Answer a = c.conn.WaitFor(sync);
    Answered out;
    for (auto& e : a.otherErrors)
        if (e.Sequence() == sequence) out.error = std::move(e);
    for (auto& reply : a.otherReplies)
        if (reply.Sequence() == sequence) out.reply = std::move(reply);
    return out;
}

struct PexError {
    int pexCode; // the code less the first error of the extension (negative for core errors)
    int code;
    std::uint32_t value;
    std::uint16_t minor;
    std::uint8_t major;
};

inline std::optional<PexError> DecodeError(const std::optional<wire::Message>& m, int errorBase) {
    if (!m || m->U8(0) != 0) return std::nullopt;
    return PexError{m->ErrorCode() - errorBase, m->ErrorCode(), m->BadValue(), m->MinorOpcode(),
                    m->MajorOpcode()};
}

inline float ReplyFloat(const wire::Message& reply, std::size_t at, FloatFormat format) {
    const std::uint32_t w = reply.U32(at);
    return format == FloatFormat::Ieee ? std::bit_cast<float>(w) : FromVaxBits(w);
}

struct MaxHitsReached {
    std::uint16_t sequence;
    std::uint32_t renderer;
};

inline std::optional<MaxHitsReached> DecodeMaxHitsReached(const wire::Message& m, int eventBase) {
    if (m.EventCode() != eventBase) return std::nullopt;
    return MaxHitsReached{m.U16(2), m.U32(4)};
}

// A mapped width x height window at (x, 0), background pixel 0.
inline std::uint32_t MappedWindow(wiretest::Client& c, std::int16_t x, std::uint16_t width,
                                  std::uint16_t height) {
    constexpr std::uint32_t CWBackPixel = 0x2;
    const std::uint32_t wid = c.NewId();
    wire::Request r = c.Make(op::X_CreateWindow);
    r.Put32(wid).Put32(c.Root()).Put16(static_cast<std::uint16_t>(x)).Put16(0);
    r.Put16(width).Put16(height).Put16(0).Put16(1).Put32(0).Put32(CWBackPixel).Put32(0);
    EXPECT_FALSE(c.Do(r));
    EXPECT_FALSE(c.Do(c.Make(op::X_MapWindow).Put32(wid)));
    return wid;
}
inline std::uint32_t MappedWindow(wiretest::Client& c, std::int16_t x, std::uint16_t side) {
    return MappedWindow(c, x, side, side);
}

// The ZPixmap image of the drawable's width x height rectangle at the
// origin, without the reply header.
inline wire::Bytes WindowImage(wiretest::Client& c, std::uint32_t drawable, std::uint16_t width,
                               std::uint16_t height) {
    constexpr std::uint8_t ZPixmap = 2;
    wire::Request get = c.Make(op::X_GetImage, ZPixmap).Put32(drawable);
    get.Put16(0).Put16(0).Put16(width).Put16(height).Put32(0xffffffff);
    wire::Bytes image = wiretest::ReplyBytes(c, get);
    EXPECT_GT(image.size(), 32u);
    return image.size() > 32 ? wire::Bytes(image.begin() + 32, image.end()) : image;
}
inline wire::Bytes SquareImage(wiretest::Client& c, std::uint32_t drawable, std::uint16_t side) {
    return WindowImage(c, drawable, side, side);
}

// A suite run once per client form (byte order and float format) against a
// server of its own, with one client that has asked for the extension.
using Form = std::tuple<wire::ByteOrder, FloatFormat>;

class FormSuite : public wiretest::ServerSuiteOf<Form> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(c_.Open(server_->Display(), Order()));
        QueryPex(c_, major_, error_);
    }
    wire::ByteOrder Order() const { return std::get<0>(GetParam()); }
    FloatFormat Format() const { return std::get<1>(GetParam()); }
    PexRequest Make(std::uint8_t minor) { return PexRequest(c_, major_, minor, Format()); }
    // One byte and its pad byte, untouched by any conversion.
    std::uint16_t BytePair(std::uint8_t b) const {
        return Order() == wire::ByteOrder::LSBFirst ? b : static_cast<std::uint16_t>(b << 8);
    }
    std::uint32_t FloatBits(float f) const {
        return Format() == FloatFormat::Ieee ? IeeeBits(f) : VaxBits(f);
    }
    void ExpectOk(const wire::Request& r) {
        std::optional<wire::Message> e = c_.Do(r);
        EXPECT_FALSE(e) << "error " << int(e->ErrorCode());
    }
    void ExpectPexError(const wire::Request& r, int pexCode, std::uint32_t value) {
        wiretest::ExpectError(c_.Do(r), error_ + pexCode, value, major_);
    }
    void ExpectCore(const wire::Request& r, int code, std::uint32_t value) {
        wiretest::ExpectError(c_.Do(r), code, value, major_);
    }
    std::uint32_t NewRenderer(std::uint32_t drawable) {
        const std::uint32_t id = c_.NewId();
        ExpectOk(Make(op::CreateRenderer).PutFormat().Put32(id).Put32(drawable).Put32(0));
        return id;
    }
    // The reply past its 32-byte header; empty, and a failure, when none came.
    wire::Bytes ReplyBody(const wire::Request& r) {
        wire::Answer a = c_.Ask(r);
        EXPECT_TRUE(a.reply) << (a.error ? "error " + std::to_string(a.error->ErrorCode()) : "");
        if (!a.reply) return {};
        return wire::Bytes(a.reply->Raw().begin() + 32, a.reply->Raw().end());
    }
    // A RenderOutputCommands request of count commands, to be added.
    PexRequest RenderCommands(std::uint32_t renderer, std::uint32_t count) {
        PexRequest oc = Make(op::RenderOutputCommands);
        oc.PutFormat().Put32(renderer).Put32(count);
        return oc;
    }
    // The commands drawn inside a rendering bracket on the window.
    void Draw(std::uint32_t renderer, std::uint32_t wid, const PexRequest& oc) {
        ExpectOk(Make(op::BeginRendering).Put32(renderer).Put32(wid));
        ExpectOk(oc);
        ExpectOk(Make(op::EndRendering).Put32(renderer));
    }
    // A GC of the drawable with the foreground pixel.
    std::uint32_t NewGC(std::uint32_t drawable, std::uint32_t pixel) {
        constexpr std::uint32_t GCForeground = 0x4;
        const std::uint32_t gc = c_.NewId();
        EXPECT_FALSE(c_.Do(
            c_.Make(op::X_CreateGC).Put32(gc).Put32(drawable).Put32(GCForeground).Put32(pixel)));
        return gc;
    }
    // The reference: thin segments (x0, y0, x1, y1 from the top) in pixel.
    void Segments(std::uint32_t drawable, std::uint32_t pixel,
                  const std::vector<std::array<std::int16_t, 4>>& segs) {
        const std::uint32_t gc = NewGC(drawable, pixel);
        wire::Request draw = c_.Make(op::X_PolySegment).Put32(drawable).Put32(gc);
        for (const auto& s : segs)
            for (std::int16_t v : s)
                draw.Put16(static_cast<std::uint16_t>(v));
        EXPECT_FALSE(c_.Do(draw));
    }
    // A resource of a request that creates one from its ID alone.
    std::uint32_t NewById(op::Minor create) {
        const std::uint32_t id = c_.NewId();
        ExpectOk(Make(create).Put32(id));
        return id;
    }
    std::uint32_t NewStructure() { return NewById(op::CreateStructure); }
    std::uint32_t NewTable(std::uint16_t type) {
        const std::uint32_t id = c_.NewId();
        ExpectOk(Make(op::CreateLookupTable).Put32(c_.Root()).Put32(id).Put16(type).Put16(0));
        return id;
    }
    std::uint32_t NewNameSet() { return NewById(op::CreateNameSet); }
    // A workstation on the drawable with tables and name sets of its own.
    std::uint32_t NewPhigsWks(std::uint32_t drawable) {
        const std::uint32_t id = c_.NewId();
        PexRequest r = Make(op::CreatePhigsWks);
        r.Put32(id).Put32(drawable);
        for (std::uint16_t type : kWksTableTypes)
            r.Put32(NewTable(type));
        for (int i = 0; i < 4; i++)
            r.Put32(NewNameSet());
        r.Put16(0).Put16(0);
        ExpectOk(r);
        return id;
    }
    // Entry 3 of the text-font table: the shipped Roman_M font, opened as font.
    void SetRomanFont(std::uint32_t font, std::uint32_t table) {
        PexRequest open = Make(op::OpenFont);
        open.Put32(font).Put32(7);
        wire::Request openRequest = open.Get();
        openRequest.PutString("Roman_M").Pad();
        ASSERT_FALSE(c_.Do(openRequest));
        ExpectOk(Make(op::SetTableEntries)
                     .PutFormat()
                     .Put32(table)
                     .Put16(3)
                     .Put16(1)
                     .Put32(1)
                     .Put32(font));
    }
    // The extents by the text fonts of a renderer or workstation of one
    // string of one fragment: character set 1, one-byte codes 1, 2; the
    // reply past its first 8 bytes.
    wire::Bytes CodeExtents(std::uint32_t of) {
        PexRequest q = Make(op::QueryTextExtents);
        q.PutFormat().Put16(0).Put16(3).Put32(of);
        q.PutFloat(1).PutFloat(0.5f).PutFloat(10).Put16(0).Put16(0).Put32(1);
        q.Put32(1).Put16(1).Put16(0).Put16(0).Put16(2);
        wire::Request codes = q.Get();
        codes.Put8(1).Put8(2).Put8(0).Put8(0);
        wire::Answer a = c_.Ask(codes);
        EXPECT_TRUE(a.reply);
        return a.reply ? wire::Bytes(a.reply->Raw().begin() + 8, a.reply->Raw().end())
                       : wire::Bytes{};
    }

    wiretest::Client c_;
    std::uint8_t major_ = 0, error_ = 0;
};

inline std::string FormName(const ::testing::TestParamInfo<Form>& info) {
    return std::string(std::get<0>(info.param) == wire::ByteOrder::LSBFirst ? "LSB" : "MSB") +
           (std::get<1>(info.param) == FloatFormat::Ieee ? "Ieee" : "Vax");
}

// Every client form: either byte order, IEEE or VAX floats.
inline auto AllForms() {
    return ::testing::Combine(
        ::testing::Values(wire::ByteOrder::LSBFirst, wire::ByteOrder::MSBFirst),
        ::testing::Values(FloatFormat::Ieee, FloatFormat::Vax));
}

} // namespace pexwire
