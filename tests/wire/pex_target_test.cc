// Renderers drawing on drawables of another depth than the one they were
// made on, from each kind of client: one made on a bitmap draws on a
// window, one made on a window draws on a bitmap, at once, as a network
// and as a range of elements, each exactly as a renderer made on a
// drawable of the target's own depth draws there.
#include <functional>
#include <string>
#include <vector>

#include "pex.h"

namespace {

using pexwire::PexRequest;
using namespace pexwire::op;

constexpr std::uint8_t X_CreatePixmap = 53, X_FreePixmap = 54;
constexpr std::uint16_t kWindowSide = 64, kBitmapSide = 16;

// The commands of a case, as a count and a writer usable for both
// RenderOutputCommands and StoreElements.
struct Commands {
    const char* what;
    std::uint32_t count;
    std::function<void(PexRequest&)> put;
};

void Polyline(PexRequest& r, float x0, float y0, float x1, float y1) {
    r.BeginCommand(85, 7);
    r.PutFloat(x0).PutFloat(y0).PutFloat(0).PutFloat(x1).PutFloat(y1).PutFloat(0);
}
void Solid(PexRequest& r) {
    r.BeginCommand(29, 2).Put16(2).Put16(0);
}
void EdgesOn(PexRequest& r) {
    r.BeginCommand(50, 2).Put16(1).Put16(0);
}

const std::vector<Commands>& Cases() {
    static const std::vector<Commands> cases = {
        {"one polyline", 1, [](PexRequest& r) { Polyline(r, 0.1f, 0.1f, 0.9f, 0.9f); }},
        {"two crossing polylines", 2,
         [](PexRequest& r) {
             Polyline(r, 0.1f, 0.1f, 0.9f, 0.9f);
             Polyline(r, 0.1f, 0.9f, 0.9f, 0.1f);
         }},
        {"a solid fill area", 2,
         [](PexRequest& r) {
             Solid(r);
             r.BeginCommand(89, 2 + 3 * 3).Put16(0).Put8(0).Put8(0);
             for (float v : {0.125f, 0.125f, 0.f, 0.875f, 0.25f, 0.f, 0.5f, 0.875f, 0.f})
                 r.PutFloat(v);
         }},
        {"a hollow strip with its edges", 2,
         [](PexRequest& r) {
             EdgesOn(r);
             r.BeginCommand(95, 4 + 3 * 4).Put16(0).Put16(0).Put16(0).Put16(0).Put32(4);
             for (float v :
                  {0.125f, 0.25f, 0.f, 0.25f, 0.75f, 0.f, 0.625f, 0.25f, 0.f, 0.75f, 0.75f, 0.f})
                 r.PutFloat(v);
         }},
        {"a 2 x 2 mesh over the whole square", 1,
         [](PexRequest& r) {
             r.BeginCommand(96, 4 + 3 * 4).Put16(0).Put16(2).Put16(2).Put16(0).Put16(0).Put16(0);
             for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 1.f, 1.f, 0.f})
                 r.PutFloat(v);
         }},
    };
    return cases;
}

enum class Way { Immediate, Network, Elements };
constexpr Way kWays[] = {Way::Immediate, Way::Network, Way::Elements};
const char* WayName(Way w) {
    return w == Way::Immediate ? "at once" : w == Way::Network ? "as a network" : "as elements";
}

class PexTargetTest : public pexwire::FormSuite {
  protected:
    std::uint32_t Window(std::int16_t x) { return pexwire::MappedWindow(c_, x, kWindowSide); }
    // A square bitmap, cleared to 0.
    std::uint32_t Bitmap(std::uint16_t side = kBitmapSide) {
        const std::uint32_t pid = c_.NewId();
        EXPECT_FALSE(
            c_.Do(c_.Make(X_CreatePixmap, 1).Put32(pid).Put32(c_.Root()).Put16(side).Put16(side)));
        const std::uint32_t gc = NewGC(pid, 0);
        EXPECT_FALSE(c_.Do(c_.Make(X_PolyFillRectangle)
                               .Put32(pid)
                               .Put32(gc)
                               .Put16(0)
                               .Put16(0)
                               .Put16(side)
                               .Put16(side)));
        return pid;
    }
    void Free(std::uint32_t drawable, bool window) {
        EXPECT_FALSE(c_.Do(c_.Make(window ? X_DestroyWindow : X_FreePixmap).Put32(drawable)));
    }
    wire::Bytes Image(std::uint32_t drawable, std::uint16_t side) {
        return pexwire::SquareImage(c_, drawable, side);
    }
    std::uint32_t Stored(const Commands& commands) {
        const std::uint32_t s = NewStructure();
        PexRequest store = Make(StoreElements);
        store.PutFormat().Put32(s).Put32(commands.count);
        commands.put(store);
        ExpectOk(store);
        return s;
    }
    void RenderOn(std::uint32_t r, std::uint32_t drawable, const Commands& commands, Way way) {
        switch (way) {
        case Way::Immediate: {
            PexRequest oc = RenderCommands(r, commands.count);
            commands.put(oc);
            Draw(r, drawable, oc);
            break;
        }
        case Way::Network:
            ExpectOk(Make(RenderNetwork).Put32(r).Put32(drawable).Put32(Stored(commands)));
            break;
        case Way::Elements:
            ExpectOk(Make(BeginRendering).Put32(r).Put32(drawable));
            ExpectOk(Elements(r, Stored(commands)));
            ExpectOk(Make(EndRendering).Put32(r));
            break;
        }
    }
    // RenderElements of the whole structure.
    PexRequest Elements(std::uint32_t r, std::uint32_t s) {
        PexRequest elements = Make(RenderElements);
        elements.Put32(r).Put32(s).Put16(0).Put16(0).Put32(1).Put16(2).Put16(0).Put32(0);
        return elements;
    }
    // The image of target drawn by a renderer made on example, and the same
    // commands drawn on reference by one made on reference: equal, not blank.
    void ExpectSame(std::uint32_t example, std::uint32_t target, std::uint32_t reference,
                    std::uint16_t side, const Commands& commands, Way way) {
        RenderOn(NewRenderer(example), target, commands, way);
        RenderOn(NewRenderer(reference), reference, commands, way);
        ASSERT_TRUE(server_->Running());
        const wire::Bytes drawn = Image(target, side);
        EXPECT_NE(drawn, wire::Bytes(drawn.size(), 0));
        EXPECT_EQ(drawn, Image(reference, side));
    }
};

TEST_P(PexTargetTest, ARendererMadeOnABitmapDrawsOnAWindowAsOneMadeOnAWindow) {
    for (const Commands& commands : Cases())
        for (Way way : kWays) {
            SCOPED_TRACE(std::string(commands.what) + " " + WayName(way));
            const std::uint32_t example = Bitmap();
            const std::uint32_t target = Window(0), reference = Window(kWindowSide + 8);
            ExpectSame(example, target, reference, kWindowSide, commands, way);
            Free(target, true);
            Free(reference, true);
            Free(example, false);
        }
}

TEST_P(PexTargetTest, ARendererMadeOnAWindowDrawsOnABitmapAsOneMadeOnABitmap) {
    const std::uint32_t example = Window(0);
    for (const Commands& commands : Cases())
        for (Way way : kWays) {
            SCOPED_TRACE(std::string(commands.what) + " " + WayName(way));
            const std::uint32_t target = Bitmap(), reference = Bitmap();
            ExpectSame(example, target, reference, kBitmapSide, commands, way);
            Free(target, false);
            Free(reference, false);
        }
    EXPECT_TRUE(server_->Running());
}

// The bound ID is looked up again by each request of the bracket: once it
// names a window, the renderer draws there with GCs of the window's depth
// (through the transform its begin built, for a bitmap of the same size).
TEST_P(PexTargetTest, ABoundIdThatComesToNameAWindowIsDrawnOnWithItsDepth) {
    const Commands& line = Cases()[0];
    const std::uint32_t r = NewRenderer(Bitmap());
    const std::uint32_t bound = Bitmap(kWindowSide);
    ExpectOk(Make(BeginRendering).Put32(r).Put32(bound));
    Free(bound, false);
    // The freed ID, now a mapped window.
    constexpr std::uint32_t CWBackPixel = 0x2;
    wire::Request create = c_.Make(X_CreateWindow);
    create.Put32(bound).Put32(c_.Root()).Put16(0).Put16(0).Put16(kWindowSide).Put16(kWindowSide);
    create.Put16(0).Put16(1).Put32(0).Put32(CWBackPixel).Put32(0);
    EXPECT_FALSE(c_.Do(create));
    EXPECT_FALSE(c_.Do(c_.Make(X_MapWindow).Put32(bound)));
    ExpectOk(Elements(r, Stored(line)));
    ExpectOk(Make(EndRendering).Put32(r));
    ASSERT_TRUE(server_->Running());

    const std::uint32_t reference = Window(kWindowSide + 8);
    RenderOn(NewRenderer(reference), reference, line, Way::Elements);
    const wire::Bytes drawn = Image(bound, kWindowSide);
    EXPECT_NE(drawn, wire::Bytes(drawn.size(), 0));
    EXPECT_EQ(drawn, Image(reference, kWindowSide));
}

INSTANTIATE_TEST_SUITE_P(ClientForms, PexTargetTest, pexwire::AllForms(), pexwire::FormName);

} // namespace
