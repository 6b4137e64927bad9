// Drawing suites of the 3D extension: square windows a renderer draws on
// and a reference window beside them that core requests draw on, read
// back with the core GetImage.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pex.h"

namespace pexwire {

class DrawSuite : public FormSuite {
  protected:
    static constexpr std::uint16_t kSide = 128;
    // Indexed colour 1, white, through the default approximation.
    static constexpr std::uint32_t kWhitePixel = 231;

    // A mapped kSide x kSide window at x, background 0.
    std::uint32_t NewWindow(std::int16_t x) { return MappedWindow(c_, x, kSide); }
    std::uint32_t NewRenderer(std::uint32_t drawable) {
        const std::uint32_t id = c_.NewId();
        ExpectOk(Make(kCreateRenderer).PutFormat().Put32(id).Put32(drawable).Put32(0));
        return id;
    }
    std::uint32_t NewGC(std::uint32_t drawable, std::uint32_t pixel) {
        const std::uint32_t gc = c_.NewId();
        EXPECT_FALSE(
            c_.Do(c_.Make(kCreateGC).Put32(gc).Put32(drawable).Put32(kGCForeground).Put32(pixel)));
        return gc;
    }
    wire::Bytes Image(std::uint32_t drawable) { return SquareImage(c_, drawable, kSide); }
    // A RenderOutputCommands request of count commands, to be added.
    PexRequest Commands(std::uint32_t renderer, std::uint32_t count) {
        PexRequest oc = Make(kRenderOutputCommands);
        oc.PutFormat().Put32(renderer).Put32(count);
        return oc;
    }
    // The commands drawn inside a rendering bracket on the window.
    void Draw(std::uint32_t renderer, std::uint32_t wid, PexRequest& oc) {
        ExpectOk(Make(kBeginRendering).Put32(renderer).Put32(wid));
        ExpectOk(oc);
        ExpectOk(Make(kEndRendering).Put32(renderer));
    }
    // The device point of an NPC point under the default views.
    static std::array<std::uint16_t, 2> Device(double x, double y) {
        return {static_cast<std::uint16_t>(x * kSide + 0.5),
                static_cast<std::uint16_t>(kSide - y * kSide + 0.5)};
    }
    using Points = std::vector<std::array<std::uint16_t, 2>>;
    void PolyLine(std::uint32_t drawable, std::uint32_t gc, const Points& points) {
        wire::Request draw = c_.Make(kPolyLine, 0).Put32(drawable).Put32(gc);
        for (const auto& p : points)
            draw.Put16(p[0]).Put16(p[1]);
        EXPECT_FALSE(c_.Do(draw));
    }
    void FillPoly(std::uint32_t drawable, std::uint32_t gc, const Points& points) {
        wire::Request fill = c_.Make(kFillPoly).Put32(drawable).Put32(gc).Put8(0).Put8(0).Put16(0);
        for (const auto& p : points)
            fill.Put16(p[0]).Put16(p[1]);
        EXPECT_FALSE(c_.Do(fill));
    }

  private:
    static constexpr std::uint8_t kCreateWindow = 1, kMapWindow = 8, kCreateGC = 55, kPolyLine = 65,
                                  kFillPoly = 69, kGetImage = 73;
    static constexpr std::uint8_t kCreateRenderer = 19, kBeginRendering = 24, kEndRendering = 25,
                                  kRenderOutputCommands = 28;
    static constexpr std::uint32_t kGCForeground = 0x4;
};

} // namespace pexwire
