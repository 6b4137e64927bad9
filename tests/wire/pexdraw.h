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
    wire::Bytes Image(std::uint32_t drawable) { return SquareImage(c_, drawable, kSide); }
    // The device point of an NPC point under the default views.
    static std::array<std::uint16_t, 2> Device(double x, double y) {
        return {static_cast<std::uint16_t>(x * kSide + 0.5),
                static_cast<std::uint16_t>(kSide - y * kSide + 0.5)};
    }
    using Points = std::vector<std::array<std::uint16_t, 2>>;
    void PolyLine(std::uint32_t drawable, std::uint32_t gc, const Points& points) {
        wire::Request draw = c_.Make(op::X_PolyLine, 0).Put32(drawable).Put32(gc);
        for (const auto& p : points)
            draw.Put16(p[0]).Put16(p[1]);
        EXPECT_FALSE(c_.Do(draw));
    }
    void FillPoly(std::uint32_t drawable, std::uint32_t gc, const Points& points) {
        wire::Request fill =
            c_.Make(op::X_FillPoly).Put32(drawable).Put32(gc).Put8(0).Put8(0).Put16(0);
        for (const auto& p : points)
            fill.Put16(p[0]).Put16(p[1]);
        EXPECT_FALSE(c_.Do(fill));
    }
};

} // namespace pexwire
