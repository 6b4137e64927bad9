// Output commands through the incoming and outgoing tables: every element
// type against its own field description in each client form, the walk's
// stops, and the counts of fields converted.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "pex/protocol/pexcontext.h"
#include "pex/protocol/pexfloat.h"
#include "pex/protocol/pexoc.h"
#include "pex/protocol/pexvalues.h"
#include "wire/pexoc.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct ClientForm {
    const char* name;
    pexoc::Form form;
    PexSwapProcs swap;
};

const ClientForm kForms[] = {
    {"swapped IEEE", pexoc::kSwappedIeee, {SwapCARD16, SwapCARD32, SwapFLOAT, SwapFLOAT}},
    {"native VAX", pexoc::kNativeVax, {nullptr, nullptr, ConvertVaxToIEEE, ConvertIEEEToVax}},
    {"swapped VAX", pexoc::kSwappedVax, {SwapCARD16, SwapCARD32, SwapVaxToIEEE, SwapIEEEToVax}},
};

// The bytes in a heap block of exactly their size, so that any access
// outside them is the sanitizer's to see.
struct Exact {
    explicit Exact(const Bytes& b) : size(b.size()), data(new CARD8[b.size() ? b.size() : 1]) {
        if (size) std::memcpy(data.get(), b.data(), size);
    }
    CARD8* begin() { return data.get(); }
    CARD8* end() { return data.get() + size; }
    Bytes Get() const { return Bytes(data.get(), data.get() + size); }
    std::size_t size;
    std::unique_ptr<CARD8[]> data;
};

CARD8* Walk(const PexSwapProcs& swap, bool incoming, Exact& b, CARD32 count = 1) {
    const PexOutputCmdProc* table = incoming ? cPEXOutputCmd.data() : uPEXOutputCmd.data();
    return WalkOutputCommands(&swap, table, b.begin(), b.end(), count, incoming);
}

TEST(PexOutputCommands, EveryTypeConvertsToItsServerFormAndBack) {
    int checked = 0;
    for (int type = 1; type <= PEX_MAX_OC_TYPE; type++) {
        // Variants that build the same command are checked once.
        std::set<Bytes> seen;
        for (int v = 0; v < pexoc::kVariants; v++) {
            const Bytes server = pexoc::Build(pexoc::kServer, type, v);
            if (!seen.insert(server).second) continue;
            for (const ClientForm& f : kForms) {
                const Bytes client = pexoc::Build(f.form, type, v);
                Exact in(client);
                ASSERT_EQ(Walk(f.swap, true, in), in.end())
                    << f.name << " type " << type << " v " << v;
                ASSERT_EQ(in.Get(), server) << f.name << " type " << type << " v " << v;
                Exact out(server);
                ASSERT_EQ(Walk(f.swap, false, out), out.end()) << f.name << " type " << type;
                ASSERT_EQ(out.Get(), client) << f.name << " type " << type << " v " << v;
            }
        }
        checked += seen.size() > 0;
    }
    EXPECT_EQ(checked, PEX_MAX_OC_TYPE);
}

TEST(PexOutputCommands, AListOfEveryTypeConvertsInOneWalk) {
    for (const ClientForm& f : kForms) {
        pexoc::OcWriter client(f.form), server(pexoc::kServer);
        for (int type = 1; type <= PEX_MAX_OC_TYPE; type++) {
            pexoc::OcBuilder(client).Command(type, type * 13);
            pexoc::OcBuilder(server).Command(type, type * 13);
        }
        Exact in(client.Bytes());
        EXPECT_EQ(Walk(f.swap, true, in, PEX_MAX_OC_TYPE), in.end()) << f.name;
        EXPECT_EQ(in.Get(), server.Bytes()) << f.name;
        Exact out(server.Bytes());
        EXPECT_EQ(Walk(f.swap, false, out, PEX_MAX_OC_TYPE), out.end()) << f.name;
        EXPECT_EQ(out.Get(), client.Bytes()) << f.name;
    }
}

// Every command cut short of its end stops the walk, whatever it holds.
TEST(PexOutputCommands, ACommandCutShortStopsTheWalk) {
    for (const ClientForm& f : kForms) {
        for (int type = 1; type <= PEX_MAX_OC_TYPE; type++) {
            const Bytes client = pexoc::Build(f.form, type, 1000);
            for (std::size_t cut = 0; cut < client.size(); cut++) {
                Exact in(Bytes(client.begin(), client.begin() + static_cast<long>(cut)));
                EXPECT_EQ(Walk(f.swap, true, in), nullptr) << type << " cut " << cut;
                Exact out(Bytes(client.begin(), client.begin() + static_cast<long>(cut)));
                EXPECT_EQ(Walk(f.swap, false, out), nullptr) << type << " cut " << cut;
            }
        }
    }
}

// A length that leaves the contents outside the command stops the walk, and
// nothing behind the command changes.
TEST(PexOutputCommands, ContentsLongerThanTheLengthStopTheWalk) {
    const ClientForm& f = kForms[0];
    // Types whose contents are counted rather than filling the length (a
    // generalized drawing primitive's data bytes are not walked).
    for (int type : {4, 33, 62, 66, 72, 81, 87, 88, 91, 92, 94, 95, 96, 97, 98, 99, 101}) {
        Bytes b = pexoc::Build(f.form, type, 3 * 224 + 4 * 7 + 1);
        const std::size_t units = b.size() / 4;
        ASSERT_GE(units, 2u) << type;
        // One unit less in the client's order; the last unit stays as a sentinel.
        b[2] = static_cast<std::uint8_t>((units - 1) >> 8);
        b[3] = static_cast<std::uint8_t>(units - 1);
        const Bytes before = b;
        Exact in(b);
        EXPECT_EQ(Walk(f.swap, true, in), nullptr) << type;
        EXPECT_TRUE(std::equal(in.end() - 4, in.end(), before.end() - 4)) << type;
    }
}

TEST(PexOutputCommands, AZeroLengthOrAnUnknownTypeStopsTheWalk) {
    for (bool incoming : {true, false}) {
        const PexSwapProcs none{};
        // Two Noops, then one of length 0, then a Noop the walk never reaches.
        Bytes b = {104, 0, 1, 0, 104, 0, 1, 0, 104, 0, 0, 0, 104, 0, 1, 0};
        Exact list(b);
        EXPECT_EQ(
            WalkOutputCommands(&none, cPEXOutputCmd.data(), list.begin(), list.end(), 4, incoming),
            nullptr);
        EXPECT_EQ(
            WalkOutputCommands(&none, cPEXOutputCmd.data(), list.begin(), list.end(), 2, incoming),
            list.begin() + 8);
        for (CARD8 type : {0, 105, 255}) {
            Exact bad(Bytes{type, 0, 1, 0});
            EXPECT_EQ(WalkOutputCommands(&none, uPEXOutputCmd.data(), bad.begin(), bad.end(), 1,
                                         incoming),
                      nullptr);
        }
        // A count larger than the list runs out of bytes.
        Exact two(Bytes(b.begin(), b.begin() + 8));
        EXPECT_EQ(WalkOutputCommands(&none, nullptr, two.begin(), two.end(), 3, incoming), nullptr);
        EXPECT_EQ(WalkOutputCommands(&none, nullptr, two.begin(), two.end(), 2, incoming),
                  two.end());
    }
}

// Which fields a walk converts: each conversion is recorded by its offset.
std::vector<long> converted16, converted32, convertedF;
const CARD8* base = nullptr;

void Note16(CARD8* p) {
    converted16.push_back(p - base);
}
void Note32(CARD8* p) {
    converted32.push_back(p - base);
}
void NoteF(CARD8* p) {
    convertedF.push_back(p - base);
}

class Recording : public ::testing::Test {
  protected:
    void SetUp() override {
        converted16.clear();
        converted32.clear();
        convertedF.clear();
    }
    // A server-order command through one table; the header is left to the walk.
    CARD8* Run(Bytes& b, bool incoming) {
        base = b.data();
        const PexOutputCmdProc* table = incoming ? cPEXOutputCmd.data() : uPEXOutputCmd.data();
        CARD8* r = table[b[0] | b[1] << 8](&swap_, b.data(), b.data() + b.size());
        return r;
    }
    PexSwapProcs swap_{Note16, Note32, NoteF, NoteF};
};

void Put16(Bytes& b, std::size_t at, CARD16 v) {
    b[at] = static_cast<CARD8>(v);
    b[at + 1] = static_cast<CARD8>(v >> 8);
}
void Put32(Bytes& b, std::size_t at, CARD32 v) {
    Put16(b, at, static_cast<CARD16>(v));
    Put16(b, at + 2, static_cast<CARD16>(v >> 16));
}
Bytes Command(CARD16 type, CARD16 units) {
    Bytes b(std::size_t{units} * 4);
    Put16(b, 0, type);
    Put16(b, 2, units);
    return b;
}

TEST_F(Recording, APolylineOfLengthSevenConvertsTwoPoints) {
    Bytes b = Command(85, 7);
    EXPECT_EQ(Run(b, true), b.data() + 28);
    EXPECT_EQ(convertedF, (std::vector<long>{4, 8, 12, 16, 20, 24}));
}

TEST_F(Recording, ATriangleStripOfOneVertexConvertsNoFacetData) {
    // Colour type 1, facet colours, no vertex data, one vertex.
    Bytes b = Command(95, 7);
    Put16(b, 4, 1);
    Put16(b, 6, PEXGAColour);
    Put32(b, 12, 1);
    for (bool incoming : {true, false}) {
        SetUp();
        EXPECT_EQ(Run(b, incoming), b.data() + 28);
        EXPECT_EQ(convertedF, (std::vector<long>{16, 20, 24}));
    }
}

TEST_F(Recording, AThreeByTwoQuadrilateralMeshConvertsTwoFacetsAndSixVertices) {
    // Indexed facet colours (4 bytes each), plain vertices.
    Bytes b = Command(96, 4 + 2 + 6 * 3);
    Put16(b, 4, 0);
    Put16(b, 6, 3);
    Put16(b, 8, 2);
    Put16(b, 10, PEXGAColour);
    EXPECT_EQ(Run(b, true), b.data() + b.size());
    // The five steering fields, then the two facet colours.
    EXPECT_EQ(converted16, (std::vector<long>{4, 6, 8, 10, 12, 16, 20}));
    EXPECT_EQ(convertedF.size(), 18u);
    EXPECT_EQ(convertedF.front(), 24);
}

TEST_F(Recording, ALightStatePadsTheEnabledListBeforeTheDisabledOne) {
    Bytes b = Command(66, 5);
    Put16(b, 4, 3);
    Put16(b, 6, 1);
    EXPECT_EQ(Run(b, true), b.data() + 20);
    EXPECT_EQ(converted16, (std::vector<long>{4, 6, 8, 10, 12, 16}));
    SetUp();
    EXPECT_EQ(Run(b, false), b.data() + 20);
    EXPECT_EQ(converted16, (std::vector<long>{8, 10, 12, 16, 4, 6}));
}

TEST_F(Recording, ANoopPassesBothTablesUntouched) {
    Bytes b = {104, 0, 2, 0, 1, 2, 3, 4};
    const Bytes before = b;
    const PexSwapProcs real{SwapCARD16, SwapCARD32, SwapFLOAT, SwapFLOAT};
    for (bool incoming : {true, false}) {
        const PexOutputCmdProc* table = incoming ? cPEXOutputCmd.data() : uPEXOutputCmd.data();
        EXPECT_EQ(table[104](&real, b.data(), b.data() + b.size()), b.data() + 8);
        EXPECT_EQ(b, before);
        EXPECT_EQ(Run(b, incoming), b.data() + 8);
    }
    EXPECT_TRUE(converted16.empty() && converted32.empty() && convertedF.empty());
}

TEST_F(Recording, OutgoingCommandsReadTheirCountsBeforeConvertingThem) {
    // A PolylineSet of one list of two plain vertices, colour type 1.
    Bytes b = Command(87, 3 + 1 + 6);
    Put16(b, 4, 1);
    Put32(b, 8, 1);
    Put32(b, 12, 2);
    EXPECT_EQ(Run(b, false), b.data() + b.size());
    EXPECT_EQ(converted32, (std::vector<long>{12, 8}));
    EXPECT_EQ(converted16, (std::vector<long>{4, 6}));
    EXPECT_EQ(convertedF.size(), 6u);
}

// Counts times sizes are taken in 64 bits: 2^27 vertices of 32 bytes are 2^32
// bytes, not 0.
TEST(PexOutputCommands, LargeCountsDoNotWrapIntoSmallSizes) {
    const PexSwapProcs swap{SwapCARD16, SwapCARD32, SwapFLOAT, SwapFLOAT};
    Bytes b = Command(87, 4);
    Put16(b, 4, PEXRgb16Colour);
    Put16(b, 6, PEXGAColour | PEXGANormal);
    Put32(b, 8, 1);
    Put32(b, 12, 1u << 27);
    // The walk sees the client's order.
    for (std::size_t at : {4u, 6u})
        SwapCARD16(b.data() + at);
    for (std::size_t at : {8u, 12u})
        SwapCARD32(b.data() + at);
    Exact in(b);
    EXPECT_EQ(cPEXOutputCmd[87](&swap, in.begin(), in.end()), nullptr);
    // A triangle strip of 2^30 + 2 vertices.
    Bytes t = Command(95, 4);
    Put16(t, 8, PEXGAColour | PEXGANormal);
    Put16(t, 4, PEXRgb16Colour);
    Put32(t, 12, (1u << 30) + 2);
    Exact strip(t);
    EXPECT_EQ(uPEXOutputCmd[95](&swap, strip.begin(), strip.end()), nullptr);
}

// Vertex or facet data a mask names but no size fits, and colour data of a
// type without a size, stay as sent behind their converted steering
// fields, for the command's procedure to refuse, and go back as they came;
// an unknown colour type without colour data is no matter.
TEST(PexOutputCommands, DataWithoutASizeStaysAsSent) {
    const PexSwapProcs swap{SwapCARD16, SwapCARD32, SwapFLOAT, SwapFLOAT};
    struct Case {
        CARD16 colourType, facets, vertices;
        bool sized;
    };
    const Case cases[] = {
        {PEXRgbFloatColour, 0, 8, false},    {PEXRgbFloatColour, 0, 0x8000, false},
        {PEXRgbFloatColour, 0x10, 0, false}, {7, 0, PEXGAColour, false},
        {7, PEXGAColour, 0, false},          {7, 0, PEXGANormal, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.colourType << " " << c.facets << " " << c.vertices);
        // Three vertices of a point and a normal, six floats each.
        Bytes server = Command(95, 4 + 18);
        Put16(server, 4, c.colourType);
        Put16(server, 6, c.facets);
        Put16(server, 8, c.vertices);
        Put32(server, 12, 3);
        for (std::size_t at = 16; at < server.size(); at++)
            server[at] = static_cast<CARD8>(at * 7 + 1);
        Bytes client = server;
        for (std::size_t at : {0u, 2u, 4u, 6u, 8u})
            SwapCARD16(client.data() + at);
        SwapCARD32(client.data() + 12);
        if (c.sized)
            for (std::size_t at = 16; at < client.size(); at += 4)
                SwapCARD32(client.data() + at);
        Exact in(client);
        ASSERT_EQ(Walk(swap, true, in), in.end());
        EXPECT_EQ(in.Get(), server);
        Exact out(server);
        ASSERT_EQ(Walk(swap, false, out), out.end());
        EXPECT_EQ(out.Get(), client);
    }
}

} // namespace
