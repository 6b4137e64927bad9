// The lighting equation and depth cueing as pure functions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "pex/device/lighting.h"
#include "unit/pex/listbuild.h"

namespace {

using namespace pexdd;
using pextest::Rgb;

// The slot starts zeroed, so attenuation2 and cosSpread are 0. With attenuation1 at 1 a positional
// light is not weakened by distance unless a test changes that.
ddLightSlot Light(INT16 type, float dx, float dy, float dz, float px = 0, float py = 0,
                  float pz = 0) {
    ddLightSlot s{};
    s.entry.lightType = type;
    s.entry.direction[0] = dx;
    s.entry.direction[1] = dy;
    s.entry.direction[2] = dz;
    s.entry.point[0] = px;
    s.entry.point[1] = py;
    s.entry.point[2] = pz;
    s.entry.concentration = 1.0f;
    s.entry.attenuation1 = 1.0f;
    s.entry.lightColour = Rgb(1, 1, 1);
    return s;
}

// A surface at the origin under the fullest model, with the eye on the +z side, the same way as
// Run's default normal. Coefficients are round numbers so that sums can be compared exactly.
struct Lit {
    ddReflectionAttr attrs{};
    INT16 model = 4;
    float eye[4] = {0, 0, 1, 0};
    Lit() {
        attrs.ambient = 0.5f;
        attrs.diffuse = 1.0f;
        attrs.specular = 1.0f;
        attrs.specularConc = 1.0f;
        attrs.specularColour = Rgb(1, 1, 1);
    }
    std::vector<float> Run(std::vector<ddLightSlot> lights, std::vector<float> colour = {1, 0, 0},
                           std::vector<float> normal = {0, 0, 1}) {
        // The lighting code takes pointers to slots. They point into the by-value parameter, which
        // is not resized here and outlives the call.
        std::vector<const ddLightSlot*> ptrs;
        for (const ddLightSlot& l : lights)
            ptrs.push_back(&l);
        const float point[3] = {0, 0, 0};
        // No test expects -7, so a component that the call leaves unwritten shows up in the
        // comparison.
        std::vector<float> out(3, -7.0f);
        miLightColour(ptrs.data(), static_cast<CARD32>(ptrs.size()), {&attrs, model}, eye, point,
                      colour.data(), normal.data(), out.data());
        return out;
    }
};

TEST(Lighting, NoActiveLightPassesTheColourWhateverTheModel) {
    for (INT16 model = 1; model <= 4; ++model) {
        Lit l;
        l.model = model;
        // With no lights the input colour comes back as it is, not black and not scaled by the
        // ambient coefficient.
        EXPECT_EQ(l.Run({}, {0.2f, 0.4f, 0.6f}), (std::vector<float>{0.2f, 0.4f, 0.6f}));
    }
}

TEST(Lighting, AmbientLightsAddWithoutClamping) {
    Lit l;
    const ddLightSlot a = Light(1, 0, 0, 0);
    // Each light adds 0.5 x red, so two reach exactly 1 and a third goes on to 1.5.
    EXPECT_EQ(l.Run({a, a}), (std::vector<float>{1, 0, 0}));
    EXPECT_EQ(l.Run({a, a, a}), (std::vector<float>{1.5f, 0, 0}));
}

TEST(Lighting, LightsThatMissTheSurfaceAddNothing) {
    Lit l;
    ddLightSlot spot = Light(4, 0, 0, -1, 0, std::tan(0.5f), 1);
    // The ray from the spot to the origin makes exactly the spread angle.
    const float t = std::tan(0.5f);
    // The ray runs along (0, -t, -1) and the spot points along (0, 0, -1), so the cosine between
    // them is 1 / sqrt(t x t + 1), about 0.878. Light sets no spread, so it is filled in here. A
    // ray exactly at the limit counts as outside.
    spot.cosSpread = 1.0f / std::sqrt(t * t + 1.0f);
    // A direction says where the light travels: (0, 0, -1) runs against the normal and would light
    // the surface, (0, 0, 1) comes from behind. The model is 4, so a result of zero rules out the
    // specular term as well as the diffuse one.
    struct Case {
        const char* what;
        ddLightSlot light;
    } cases[] = {
        {"directional along the surface", Light(2, 1, 0, 0)},
        {"directional from behind", Light(2, 0, 0, 1)},
        {"point behind", Light(3, 0, 0, 0, 0, 0, -2)},
        {"spot at its spread angle", spot},
        {"unknown type", Light(7, 0, 0, -1)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(l.Run({c.light}), (std::vector<float>{0, 0, 0})) << c.what;
}

TEST(Lighting, ModelsChooseTheTerms) {
    // A directional light straight down the normal, the eye along it: the
    // diffuse term is 1 x colour, the specular 1 x white.
    const ddLightSlot d = Light(2, 0, 0, -1);
    const ddLightSlot a = Light(1, 0, 0, 0);
    // The ambient light gives 0.5 x red in all four models. Model 3 adds the diffuse 1, making
    // 1.5; model 4 adds white specular on top, making 2.5, 1, 1.
    struct Case {
        INT16 model;
        std::vector<float> want;
    } cases[] = {
        {1, {0.5f, 0, 0}},
        {2, {0.5f, 0, 0}},
        {3, {1.5f, 0, 0}},
        {4, {2.5f, 1, 1}},
    };
    for (const Case& c : cases) {
        Lit l;
        l.model = c.model;
        EXPECT_EQ(l.Run({a, d}), c.want) << c.model;
    }
}

TEST(Lighting, PointLightsAttenuateAndZeroCoefficientsMeanNone) {
    Lit l;
    // Leaves the specular term out, so the result is the attenuation times the red diffuse term.
    l.model = 3;
    ddLightSlot p = Light(3, 0, 0, 0, 0, 0, 2);
    p.entry.attenuation1 = 1.0f;
    p.entry.attenuation2 = 0.5f; // 1 / (1 + 0.5 x 2)
    EXPECT_EQ(l.Run({p}), (std::vector<float>{0.5f, 0, 0}));
    // The formula would divide by 1 x 0 + 2 x 0 here; the expected full red shows that this pair
    // switches attenuation off.
    p.entry.attenuation1 = p.entry.attenuation2 = 0.0f;
    EXPECT_EQ(l.Run({p}), (std::vector<float>{1, 0, 0}));
}

TEST(Lighting, HostileValuesStayDefined) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = {nan, inf, -inf, 1e38f, 0.0f};
    // Each value goes into the coefficients, the eye, the lights, the colour and the normal at
    // once. No particular colour is expected; what counts is that every call returns.
    for (float v : values) {
        Lit l;
        l.attrs.specularConc = v;
        l.attrs.diffuse = v;
        l.eye[3] = v;
        ddLightSlot s = Light(4, v, 0, -1, 0, 0, v);
        s.entry.concentration = v;
        s.entry.attenuation2 = v;
        ddLightSlot p = Light(3, 0, 0, 0, v, v, 1);
        std::vector<float> out = l.Run({s, p, Light(2, v, v, v)}, {v, 1, 0}, {v, 0, 0});
        EXPECT_EQ(out.size(), 3u);
    }
}

TEST(DepthCue, ScalingByDepth) {
    // Front plane 0.5 with scale 1, back plane -0.5 with scale 0.25, blue as the cue colour.
    // Between the planes the scale is linear: z = 0 is halfway, so 0.25 + 0.5 x 0.75 = 0.625.
    // Beyond either plane it stays at that plane's scale.
    miDepthCueParams p{0.5f, -0.5f, 1.0f, 0.25f, {0, 0, 1}};
    struct Case {
        float z, want;
    } cases[] = {{0.9f, 1.0f}, {0.5f, 1.0f}, {0.0f, 0.625f}, {-0.5f, 0.25f}, {-0.9f, 0.25f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(miDepthCueScale(p, c.z), c.want) << c.z;
    float out[3];
    const float colour[3] = {1, 0, 0};
    // At the back plane the scale is 0.25, so a quarter of the red is kept and three quarters of
    // the cue's blue come in.
    miDepthCueBlend(p, -0.5f, colour, out);
    EXPECT_FLOAT_EQ(out[0], 0.25f);
    EXPECT_FLOAT_EQ(out[2], 0.75f);
}

TEST(DepthCue, CoincidingPlanesTakeTheFrontScaling) {
    // The planes are 0 apart, so interpolating would divide by zero. A depth on the shared plane
    // takes the front scale, and only depths behind it take the back one.
    miDepthCueParams p{0.0f, 0.0f, 0.75f, 0.25f, {0, 0, 0}};
    EXPECT_FLOAT_EQ(miDepthCueScale(p, 0.0f), 0.75f);
    EXPECT_FLOAT_EQ(miDepthCueScale(p, 1.0f), 0.75f);
    EXPECT_FLOAT_EQ(miDepthCueScale(p, -1.0f), 0.25f);
}

} // namespace
