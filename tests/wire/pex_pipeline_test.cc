// Pipeline contexts and attribute commands over the wire from each kind of
// client (either byte order, IEEE or VAX floats): the contexts' value lists
// read back as stored, and markers of a structure network drawn under their
// attributes, transforms and model clipping, against references the test
// draws with core requests at the device points it works out itself.
#include <array>
#include <tuple>
#include <vector>

#include "pex.h"

namespace {

using pexwire::PexRequest;
using wire::ByteOrder;
using namespace pexwire::op;

constexpr int ColourTypeError = 0, NameSetError = 5, PipelineContextError = 10;
constexpr int BadLength = 16;
constexpr std::uint32_t RendererPipelineContext = 0x1, RendererMarkerBundle = 0x4;
constexpr std::uint16_t MarkerBundleTable = 2;

using pexwire::Form;
using Mask = std::array<std::uint32_t, 2>;

constexpr Mask Bit(int n) {
    Mask m{0, 0};
    m[static_cast<std::size_t>(n / 32)] = std::uint32_t{1} << (n % 32);
    return m;
}

// RGB float (1, 0, 0) through the default approximation, a 6 x 6 x 6
// cube above 16.
constexpr std::uint32_t kRedPixel = 16 + 5;

class PexPipelineTest : public pexwire::FormSuite {
  protected:
    // Pipeline contexts.
    PexRequest WithValues(std::uint8_t minor, std::uint32_t id, Mask mask) {
        PexRequest r = Make(minor);
        r.PutFormat().Put32(id).Put32(mask[0]).Put32(mask[1]).Put32(0);
        return r;
    }
    std::uint32_t NewContext(Mask mask = {0, 0}) {
        const std::uint32_t id = c_.NewId();
        ExpectOk(WithValues(CreatePipelineContext, id, mask));
        return id;
    }
    // The reply's value list, as 32-bit words in the client's order.
    std::vector<std::uint32_t> Get(std::uint32_t id, Mask mask) {
        PexRequest r = Make(GetPipelineContext);
        r.PutFormat().Put32(id).Put32(mask[0]).Put32(mask[1]);
        wire::Answer a = c_.Ask(r);
        EXPECT_TRUE(a.reply);
        std::vector<std::uint32_t> words;
        if (!a.reply) return words;
        for (std::size_t at = 32; at + 4 <= a.reply->Size(); at += 4)
            words.push_back(a.reply->U32(at));
        return words;
    }

    // Windows, renderers and images.
    std::uint32_t NewWindow(std::int16_t x) { return pexwire::MappedWindow(c_, x, 100); }
    std::uint32_t NewRenderer(std::uint32_t drawable, std::uint32_t mask = 0,
                              std::vector<std::uint32_t> values = {}) {
        const std::uint32_t id = c_.NewId();
        PexRequest r = Make(CreateRenderer);
        r.PutFormat().Put32(id).Put32(drawable).Put32(mask);
        for (std::uint32_t v : values)
            r.Put32(v);
        ExpectOk(r);
        return id;
    }
    wire::Bytes Image(std::uint32_t drawable) { return pexwire::SquareImage(c_, drawable, 100); }
    // The reference: points of the pixel (y from the top).
    void Points(std::uint32_t drawable, std::uint32_t pixel,
                const std::vector<std::array<std::int16_t, 2>>& points) {
        const std::uint32_t gc = NewGC(drawable, pixel);
        wire::Request draw = c_.Make(X_PolyPoint).Put32(drawable).Put32(gc);
        for (const auto& p : points)
            draw.Put16(static_cast<std::uint16_t>(p[0])).Put16(static_cast<std::uint16_t>(p[1]));
        EXPECT_FALSE(c_.Do(draw));
    }

    // Output commands.
    static void MarkerType(PexRequest& r, std::uint16_t type) {
        r.BeginCommand(1, 2);
        r.Put16(type).Put16(0);
    }
    void RedMarkers(PexRequest& r) {
        r.BeginCommand(4, 5);
        r.Put16(1).Put16(0).PutFloat(1).PutFloat(0).PutFloat(0);
    }
    // LocalTransform of a matrix, row by row.
    static void Local(PexRequest& r, std::uint16_t composition, const float (&m)[16]) {
        r.BeginCommand(57, 18);
        r.Put16(composition).Put16(0);
        for (float v : m)
            r.PutFloat(v);
    }
    static void Execute(PexRequest& r, std::uint32_t structure) {
        r.BeginCommand(75, 2);
        r.Put32(structure);
    }
    // One half-space replacing the volume, and clipping on.
    static void ClipTo(PexRequest& r, const std::array<float, 6>& halfSpace) {
        r.BeginCommand(62, 8);
        r.Put16(1).Put16(1);
        for (float v : halfSpace)
            r.PutFloat(v);
        r.BeginCommand(61, 2);
        r.Put16(0).Put16(0);
    }
    static void PutMarker(PexRequest& r, const std::vector<std::array<float, 2>>& points) {
        r.BeginCommand(79, static_cast<std::uint16_t>(1 + 3 * points.size()));
        for (const auto& p : points)
            r.PutFloat(p[0]).PutFloat(p[1]).PutFloat(0);
    }

    // A parent that sets dots (by the given marker type command), red and
    // a translation by 0.25 in x, then runs a child scaling by 0.5 and
    // clipping to x >= 0.5 in world coordinates, then draws one marker of
    // its own.  Returns the parent.
    std::uint32_t Network(std::uint16_t markerType) {
        const std::uint32_t parent = c_.NewId(), child = c_.NewId();
        ExpectOk(Make(CreateStructure).Put32(parent));
        ExpectOk(Make(CreateStructure).Put32(child));
        PexRequest top = Make(StoreElements);
        top.PutFormat().Put32(parent).Put32(6);
        MarkerType(top, markerType);
        RedMarkers(top);
        Local(top, 2, {1, 0, 0, 0.25f, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
        Execute(top, child);
        PutMarker(top, {{0.25f, 0.5f}});
        top.BeginCommand(104, 1);
        ExpectOk(top);
        PexRequest below = Make(StoreElements);
        below.PutFormat().Put32(child).Put32(5);
        Local(below, 0, {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
        // In model coordinates x >= 0.5 is x >= 0.5 x 0.5 + 0.25 in the world.
        ClipTo(below, {0.5f, 0, 0, 1, 0, 0});
        PutMarker(below, {{1.0f, 0.5f}, {0.0f, 1.0f}, {1.0f, 1.5f}, {-0.5f, 0.5f}});
        below.BeginCommand(76, 2);
        below.Put32(7);
        ExpectOk(below);
        return parent;
    }
    // The test's own composition: world (x, y) = (0.5 x + 0.25, 0.5 y)
    // in the child, (x + 0.25, y) in the parent; the child keeps x >= 0.5;
    // device (100 x, 100 - 100 y).
    void Reference(std::uint32_t drawable) {
        std::vector<std::array<std::int16_t, 2>> device;
        for (const auto& p : std::vector<std::array<float, 2>>{
                 {1.0f, 0.5f}, {0.0f, 1.0f}, {1.0f, 1.5f}, {-0.5f, 0.5f}}) {
            const float x = 0.5f * p[0] + 0.25f, y = 0.5f * p[1];
            if (x >= 0.5f)
                device.push_back(
                    {static_cast<std::int16_t>(100 * x), static_cast<std::int16_t>(100 - 100 * y)});
        }
        device.push_back({50, 50});
        Points(drawable, kRedPixel, device);
    }
};

TEST_P(PexPipelineTest, ANewContextAnswersTheDefaults) {
    const std::uint32_t pc = NewContext();
    Mask some{0x1 | 0x200, 0};
    for (int bit : {52, 53, 55, 57, 60, 63})
        some[1] |= std::uint32_t{1} << (bit - 32);
    const std::vector<std::uint32_t> want = {3,
                                             FloatBits(0.01f),
                                             1,
                                             0,
                                             0,
                                             0x3fffffff,
                                             0xffffffff,
                                             0,
                                             1u << (Order() == ByteOrder::LSBFirst ? 0 : 16)};
    EXPECT_EQ(Get(pc, some), want);
    // Every bit at once answers without an error.
    EXPECT_FALSE(Get(pc, {0xffffffff, 0xffffffff}).empty());
}

TEST_P(PexPipelineTest, ValuesReadBackAsStored) {
    Mask mask = Bit(53);
    mask[1] |= Bit(55)[1] | Bit(57)[1];
    const std::uint32_t pc = c_.NewId();
    PexRequest create = WithValues(CreatePipelineContext, pc, mask);
    create.Put32(2);
    for (float v : {0.5f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.25f, 0.0f, 0.0f, -1.0f, 0.0f})
        create.PutFloat(v);
    create.Put32(3).Put16(1).Put16(2).Put16(3).Put16(0);
    create.Put32(0x1).Put32(0);
    ExpectOk(create);
    std::vector<std::uint32_t> want = {2};
    for (float v : {0.5f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.25f, 0.0f, 0.0f, -1.0f, 0.0f})
        want.push_back(FloatBits(v));
    const bool lsb = Order() == ByteOrder::LSBFirst;
    auto pair = [&](std::uint16_t a, std::uint16_t b) {
        return lsb ? std::uint32_t{a} | std::uint32_t{b} << 16 : std::uint32_t{a} << 16 | b;
    };
    want.insert(want.end(), {3, pair(1, 2), pair(3, 0), 0x3fffffff, 0xfffffffe});
    EXPECT_EQ(Get(pc, mask), want);
}

// The renderers' levels start from the context's volume, each clipped
// vertex tested against every half-space: past the reported maximum the
// change is refused and the volume kept.
TEST_P(PexPipelineTest, AVolumePastTheMaximumIsBadAllocAndKeepsTheVolume) {
    const std::uint32_t pc = NewContext();
    auto volume = [&](std::uint32_t count) {
        PexRequest change = WithValues(ChangePipelineContext, pc, Bit(53));
        change.Put32(count);
        for (std::uint32_t i = 0; i < count; i++)
            for (float v : {float(i), 0.0f, 0.0f, 1.0f, 0.0f, 0.0f})
                change.PutFloat(v);
        return change;
    };
    ExpectOk(volume(64));
    ExpectOk(volume(2));
    wiretest::ExpectError(c_.Do(volume(65)), 11, 0, major_);
    wiretest::ExpectError(c_.Do(volume(5000)), 11, 0, major_);
    EXPECT_EQ(Get(pc, Bit(53)).size(), 1u + 2 * 6);
}

TEST_P(PexPipelineTest, AnErrorInTheListKeepsTheLowerBitsAndCreatesNothing) {
    const std::uint32_t pc = NewContext();
    Mask mask = Bit(0);
    mask[1] = Bit(60)[1];
    PexRequest change = WithValues(ChangePipelineContext, pc, mask);
    change.Put32(5).Put32(0x7777);
    ExpectPexError(change, NameSetError, 0);
    EXPECT_EQ(Get(pc, Bit(0)), std::vector<std::uint32_t>{5});
    // A name set that exists is taken and reported by its ID.
    const std::uint32_t set = c_.NewId();
    ExpectOk(Make(CreateNameSet).Put32(set));
    PexRequest good = WithValues(ChangePipelineContext, pc, Bit(60));
    good.Put32(set);
    ExpectOk(good);
    EXPECT_EQ(Get(pc, Bit(60)), std::vector<std::uint32_t>{set});

    const std::uint32_t bad = c_.NewId();
    PexRequest colour = WithValues(CreatePipelineContext, bad, Bit(2));
    colour.Put16(7).Put16(0).Put32(0);
    ExpectPexError(colour, ColourTypeError, 0);
    PexRequest get = Make(GetPipelineContext);
    get.PutFormat().Put32(bad).Put32(1).Put32(0);
    ExpectPexError(get, PipelineContextError, bad);
    // Values that do not lie inside the request: a light-state count whose
    // size wraps 32 bits, a colour cut short, a volume of two with one, level
    // curves counting values that are not there.
    struct Truncated {
        int bit;
        std::vector<std::uint32_t> words;
    };
    const std::uint32_t rgb = Order() == ByteOrder::LSBFirst ? 1u : 1u << 16;
    const std::uint32_t curves = Order() == ByteOrder::LSBFirst ? 4u | 56u << 16 : 4u << 16 | 56u;
    const std::uint32_t five = Order() == ByteOrder::LSBFirst ? 5u : 5u << 16;
    for (const Truncated& t : std::vector<Truncated>{
             {55, {0x80000000u, 0}},
             {2, {rgb, 0}},
             {53, {2, 0, 0, 0, 0, 0, 0}},
             {63, {curves, 0, 0, 0, 0, 0, 0, five, 0}},
         }) {
        const std::uint32_t id = c_.NewId();
        PexRequest r = WithValues(CreatePipelineContext, id, Bit(t.bit));
        for (std::uint32_t w : t.words)
            r.Put32(w);
        wiretest::ExpectError(c_.Do(r), BadLength, 0, major_);
        PexRequest probe = Make(GetPipelineContext);
        probe.PutFormat().Put32(id).Put32(1).Put32(0);
        ExpectPexError(probe, PipelineContextError, id);
    }
}

TEST_P(PexPipelineTest, CopyMovesTheMaskedAttributes) {
    const std::uint32_t dst = c_.NewId();
    PexRequest lit = WithValues(CreatePipelineContext, dst, Bit(55));
    lit.Put32(1).Put16(4).Put16(0);
    ExpectOk(lit);
    const std::uint32_t src = NewContext();
    PexRequest copy = Make(CopyPipelineContext);
    copy.Put32(src).Put32(dst).Put32(0).Put32(Bit(55)[1]);
    ExpectOk(copy);
    EXPECT_EQ(Get(dst, Bit(55)), std::vector<std::uint32_t>{0});
    PexRequest missing = Make(CopyPipelineContext);
    missing.Put32(src).Put32(0x5a5a).Put32(1).Put32(0);
    ExpectPexError(missing, PipelineContextError, 0x5a5a);
}

TEST_P(PexPipelineTest, EachContextOwnsItsLevelCurvesAndItsNameSetUse) {
    const std::uint32_t src = c_.NewId();
    PexRequest create = WithValues(CreatePipelineContext, src, Bit(63));
    create.Put16(4).Put16(36);
    for (float v : {1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 1.0f})
        create.PutFloat(v);
    create.Put16(2).Put16(0).PutFloat(0.25f).PutFloat(0.75f);
    ExpectOk(create);
    const std::uint32_t dst = NewContext();
    PexRequest copy = Make(CopyPipelineContext);
    copy.Put32(src).Put32(dst).Put32(0).Put32(Bit(63)[1]);
    ExpectOk(copy);
    ExpectOk(Make(FreePipelineContext).Put32(src));
    const bool lsb = Order() == ByteOrder::LSBFirst;
    const std::uint32_t head = lsb ? 4u | 36u << 16 : 4u << 16 | 36u;
    std::vector<std::uint32_t> want = {head};
    for (float v : {1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 1.0f})
        want.push_back(FloatBits(v));
    want.insert(want.end(), {lsb ? 2u : 2u << 16, FloatBits(0.25f), FloatBits(0.75f)});
    EXPECT_EQ(Get(dst, Bit(63)), want);
    ExpectOk(Make(FreePipelineContext).Put32(dst));

    // A freed name set stays readable for the context naming it.
    const std::uint32_t set = c_.NewId(), pc = c_.NewId();
    ExpectOk(Make(CreateNameSet).Put32(set));
    PexRequest named = WithValues(CreatePipelineContext, pc, Bit(60));
    named.Put32(set);
    ExpectOk(named);
    ExpectOk(Make(FreeNameSet).Put32(set));
    EXPECT_EQ(Get(pc, Bit(60)).size(), 1u);
    const std::uint32_t wid = NewWindow(0);
    const std::uint32_t r = NewRenderer(wid, RendererPipelineContext, {pc});
    ExpectOk(Make(RenderNetwork).Put32(r).Put32(wid).Put32(Network(1)));
}

TEST_P(PexPipelineTest, StructureMarkersFollowTransformsAndClipping) {
    const std::uint32_t wid = NewWindow(0), reference = NewWindow(120);
    ExpectOk(Make(RenderNetwork).Put32(NewRenderer(wid)).Put32(wid).Put32(Network(1)));
    Reference(reference);
    const wire::Bytes drawn = Image(wid);
    EXPECT_NE(drawn, wire::Bytes(drawn.size(), 0));
    EXPECT_EQ(drawn, Image(reference));
}

TEST_P(PexPipelineTest, ABundledMarkerTypeComesFromTheTable) {
    const std::uint32_t wid = NewWindow(0), reference = NewWindow(120);
    // Marker type from the bundle, whose entry 1 is dots.
    const std::uint32_t pc = c_.NewId();
    PexRequest create = WithValues(CreatePipelineContext, pc, Bit(57));
    create.Put32(0x1).Put32(0);
    ExpectOk(create);
    const std::uint32_t table = c_.NewId();
    ExpectOk(
        Make(CreateLookupTable).Put32(c_.Root()).Put32(table).Put16(MarkerBundleTable).Put16(0));
    PexRequest set = Make(SetTableEntries);
    set.PutFormat().Put32(table).Put16(1).Put16(1);
    set.Put16(1).Put16(0).PutFloat(1).Put16(0).Put16(0).Put16(1).Put16(0);
    ExpectOk(set);
    const std::uint32_t r =
        NewRenderer(wid, RendererPipelineContext | RendererMarkerBundle, {pc, table});
    // The structure's asterisks are refused by the flag: dots are drawn.
    ExpectOk(Make(RenderNetwork).Put32(r).Put32(wid).Put32(Network(3)));
    Reference(reference);
    EXPECT_EQ(Image(wid), Image(reference));
}

TEST_P(PexPipelineTest, AContextFreedUnderARendererKeepsItDrawing) {
    const std::uint32_t wid = NewWindow(0), reference = NewWindow(120);
    const std::uint32_t pc = c_.NewId();
    PexRequest create = WithValues(CreatePipelineContext, pc, Bit(0));
    create.Put32(1);
    ExpectOk(create);
    const std::uint32_t r = NewRenderer(wid, RendererPipelineContext, {pc});
    ExpectOk(Make(FreePipelineContext).Put32(pc));
    PexRequest get = Make(GetPipelineContext);
    get.PutFormat().Put32(pc).Put32(1).Put32(0);
    ExpectPexError(get, PipelineContextError, pc);
    PexRequest oc = RenderCommands(r, 2);
    RedMarkers(oc);
    PutMarker(oc, {{0.25f, 0.75f}, {0.5f, 0.5f}});
    Draw(r, wid, oc);
    Points(reference, kRedPixel, {{25, 25}, {50, 50}});
    EXPECT_EQ(Image(wid), Image(reference));
}

INSTANTIATE_TEST_SUITE_P(ClientForms, PexPipelineTest, pexwire::AllForms(), pexwire::FormName);

} // namespace
