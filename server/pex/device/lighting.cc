// The lighting equation, the world eye and depth cueing.
#include "pex/device/lighting.h"

#include <cmath>

#include "pex/device/ddcontext.h"
#include "pex/device/ddrender.h"
#include "pex/device/matrix.h"

namespace pexdd {

namespace {

// These codes are compared with a light entry's lightType; LightTraits::Check in the light table
// accepts the same range, 1 to 4.
constexpr INT16 AmbientLight = 1, DirectionalLight = 2, PointLight = 3, SpotLight = 4;
constexpr INT16 DiffuseModel = 3, SpecularModel = 4;
// An eye whose w lies strictly within this distance of zero counts as a direction, not a position.
constexpr float ParallelW = 1e-30f;

float Dot(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A zero vector is left as it is, which avoids a division by zero.
void Normalise(float v[3]) {
    const float len = std::sqrt(Dot(v, v));
    if (len != 0.0f) {
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
    }
}

// A colour's three values as RGB (an indexed colour has none: black).
void Rgb(const ddColourSpecifier& c, float rgb[3]) {
    // Black here means that an indexed light adds nothing, and that an indexed depth-cue colour
    // fades towards black.
    if (c.colourType == PEXIndexedColour || c.colourType > 4) {
        rgb[0] = rgb[1] = rgb[2] = 0.0f;
        return;
    }
    for (int i = 0; i < 3; ++i)
        rgb[i] = c.colour.floats[i];
}

// Multiplies component by component: k 0.5, light 1 and colour 0.8 add 0.4 to that channel.
void AddScaled(float out[3], float k, const float a[3], const float b[3]) {
    for (int i = 0; i < 3; ++i)
        out[i] += k * (a[i] * b[i]);
}

// 1 / (a1 + a2 d); no attenuation when that divides by zero.
float Attenuation(const ddLightEntry& e, float d) {
    // With coefficients 1 and 0.5, a light at distance 2 gives 1 / (1 + 0.5 x 2) = 0.5.
    const float den = e.attenuation1 + e.attenuation2 * d;
    return den == 0.0f ? 1.0f : 1.0f / den;
}

} // namespace

// out is cleared before colour is read, so with lights present the two must be different arrays.
// Light terms are summed without clamping, which lets a caller split a long light list and add the
// partial results.
void miLightColour(const ddLightSlot* const* lights, CARD32 numLights,
                   const miSurfaceReflection& surface, const float eye[4], const float point[3],
                   const float colour[3], const float normal[3], float out[3]) {
    if (numLights == 0) {
        for (int i = 0; i < 3; ++i)
            out[i] = colour[i];
        return;
    }
    out[0] = out[1] = out[2] = 0.0f;
    const ddReflectionAttr& ra = *surface.attrs;
    float specColour[3];
    Rgb(ra.specularColour, specColour);
    for (CARD32 n = 0; n < numLights; ++n) {
        const ddLightEntry& e = lights[n]->entry;
        float lc[3];
        Rgb(e.lightColour, lc);
        if (e.lightType == AmbientLight) {
            AddScaled(out, ra.ambient, lc, colour);
            continue;
        }
        // Unknown light types add nothing, and the code below may assume directional, point or
        // spot.
        if (e.lightType < DirectionalLight || e.lightType > SpotLight) continue;
        if (surface.model != DiffuseModel && surface.model != SpecularModel) continue;
        float l[3], f = 0.0f, g = 1.0f, cosine = 0.0f;
        if (e.lightType == DirectionalLight) {
            // The stored direction runs from the light to the surface; l has to point back towards
            // the light. It is not normalised here, so its length scales the result.
            for (int i = 0; i < 3; ++i)
                l[i] = -e.direction[i];
            cosine = Dot(l, normal);
            // Written as a negated test so that a NaN cosine is dropped along with surfaces facing
            // away.
            if (!(cosine > 0.0f)) continue;
            f = cosine;
        } else {
            for (int i = 0; i < 3; ++i)
                l[i] = e.point[i] - point[i];
            const float d = std::sqrt(Dot(l, l));
            // When the light sits exactly on the point, l stays zero, the cosine below is 0 and
            // the light is skipped.
            if (d != 0.0f)
                for (float& c : l)
                    c /= d;
            float s = 1.0f;
            if (e.lightType == SpotLight) {
                const float cosSpot = -Dot(e.direction, l);
                // A larger cosine means a smaller angle: with a spread of 60 degrees cosSpread is
                // 0.5, so a point 30 degrees off the axis (0.87) is lit and one at 70 degrees
                // (0.34) is not.
                if (!(cosSpot > lights[n]->cosSpread)) continue;
                s = std::pow(cosSpot, e.concentration);
            }
            cosine = Dot(l, normal);
            if (!(cosine > 0.0f)) continue;
            const float a = Attenuation(e, d);
            // f weighs the diffuse term and includes the cosine; g weighs the specular term, which
            // has its own angle factor, and leaves the cosine out.
            f = a * cosine * s;
            g = a * s;
        }
        if (surface.model == SpecularModel) {
            float r[3];
            // Mirrors l about the normal: l (0.6, 0, 0.8) with normal (0, 0, 1) has cosine 0.8 and
            // gives r (-0.6, 0, 0.8).
            for (int i = 0; i < 3; ++i)
                r[i] = 2.0f * cosine * normal[i] - l[i];
            Normalise(r);
            float ev[3];
            // In a parallel view the eye direction is the same for every point, and
            // ComputeWCEyePosition has already normalised it.
            if (eye[3] > -ParallelW && eye[3] < ParallelW) {
                for (int i = 0; i < 3; ++i)
                    ev[i] = eye[i];
            } else {
                for (int i = 0; i < 3; ++i)
                    ev[i] = eye[i] - point[i];
                Normalise(ev);
            }
            // The test keeps a negative base out of pow.
            const float re = Dot(r, ev);
            if (re > 0.0f)
                AddScaled(out, ra.specular * std::pow(re, ra.specularConc) * g, lc, specColour);
        }
        AddScaled(out, ra.diffuse * f, lc, colour);
    }
}

// Sums into a local and writes out last, so on a failed lookup out is untouched, and out may be
// the same array as colour.
int miApply_Lighting(ddRenderer* renderer, ddContext* context, const float point[3],
                     const float colour[3], const float normal[3], float out[3]) {
    const ddPCAttr* pc = context->top ? context->top->pcAttr : nullptr;
    const puList* state = pc ? pc->lightState : nullptr;
    const CARD32 count = state ? state->numObj : 0;
    const auto* indices = state ? static_cast<const CARD16*>(state->pList) : nullptr;
    const ddResolvedAttrs& attrs = *context->resolvedAttrs;
    const miSurfaceReflection surface{&attrs.reflectionAttributes, attrs.reflectionModel};
    // Of the models, just the specular one reads the eye, so the others skip the matrix work and
    // leave the stale flag set.
    if (surface.model == SpecularModel && (context->flags & DD_WCEYE_STALE))
        ComputeWCEyePosition(renderer, context);
    constexpr CARD32 Batch = 16;
    const ddLightSlot* slots[Batch];
    float sum[3] = {0.0f, 0.0f, 0.0f};
    // Needs its own path: the batch loop would not run and the sum would stay black instead of the
    // surface colour.
    if (count == 0) {
        miLightColour(nullptr, 0, surface, context->wcEye, point, colour, normal, out);
        return Success;
    }
    // Terms add, so lights go through in batches.
    for (CARD32 done = 0; done < count;) {
        // Slot pointers fit a fixed stack array; 40 lights go through as 16, 16 and 8.
        CARD32 n = 0;
        for (; n < Batch && done + n < count; ++n) {
            CARD16 status = 0;
            ddLUTSlotHead* slot = nullptr;
            if (InquireLUTEntryAddress(PEXLightLUT, renderer->lookupTables[PEXLightLUT - 1],
                                       indices[done + n], &status, &slot) != Success ||
                !slot)
                return 4;
            slots[n] = reinterpret_cast<const ddLightSlot*>(slot);
        }
        float part[3];
        miLightColour(slots, n, surface, context->wcEye, point, colour, normal, part);
        for (int i = 0; i < 3; ++i)
            sum[i] += part[i];
        done += n;
    }
    for (int i = 0; i < 3; ++i)
        out[i] = sum[i];
    return Success;
}

void ComputeWCEyePosition(ddRenderer* renderer, ddContext* context) {
    // Returns with the stale flag still set, so a later call tries again.
    if (!context->top || !context->top->pcAttr) return;
    CARD16 status = 0;
    ddLUTSlotHead* head = nullptr;
    const CARD16 index = static_cast<CARD16>(context->top->pcAttr->viewIndex);
    if (InquireLUTEntryAddress(PEXViewLUT, renderer->lookupTables[PEXViewLUT - 1], index, &status,
                               &head) == Success &&
        head) {
        auto* slot = reinterpret_cast<ddViewSlot*>(head);
        // The inverse is computed on first use and kept in the slot; ViewTraits::Store clears
        // inverseValid whenever the entry is replaced.
        if (!slot->inverseValid) {
            miMatCopy(slot->composite, slot->inverse);
            miMatInverse(slot->inverse);
            slot->inverseValid = 1;
        }
        miMatCopy(slot->inverse, context->npcToWc);
    } else {
        // Without a view entry the eye becomes the direction (0, 0, 1).
        miMatIdent(context->npcToWc);
    }
    context->flags &= ~CARD32{DD_WCEYE_STALE};
    // The point at infinity along +z in NPC, taken back to world coordinates by the inverse view.
    const float toward[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    miTransformPoint(toward, context->npcToWc, context->wcEye);
    // Scales x, y and z but leaves w, which miLightColour still tests.
    if (context->wcEye[3] > -ParallelW && context->wcEye[3] < ParallelW) Normalise(context->wcEye);
}

void Compute_CC_Dcue(ddRenderer* renderer, ddContext* context) {
    // The early returns here and after the lookup leave the flag set, so the values are computed
    // again next time.
    if (!(context->flags & DD_DEPTHCUE_STALE) || !context->top || !context->top->pcAttr) return;
    CARD16 status = 0;
    ddLUTSlotHead* head = nullptr;
    const ddPCAttr& pc = *context->top->pcAttr;
    if (InquireLUTEntryAddress(PEXDepthCueLUT, renderer->lookupTables[PEXDepthCueLUT - 1],
                               static_cast<CARD16>(pc.depthCueIndex), &status, &head) != Success ||
        !head)
        return;
    const ddDepthCueEntry& e = reinterpret_cast<const ddDepthCueSlot*>(head)->entry;
    const float(&m)[4][4] = context->top->npcToCc;
    context->depthCueMode = e.mode;
    context->depthCueFrontScale = e.frontScaling;
    context->depthCueBackScale = e.backScaling;
    // Transforms a depth with x and y taken as 0: with m[2][2] 2 and m[2][3] -1, plane 1 maps to 1
    // and plane 0 to -1.
    context->depthCueFront = m[2][2] * e.frontPlane + m[2][3];
    context->depthCueBack = m[2][2] * e.backPlane + m[2][3];
    ddColourSpecifier converted = e.depthCueColour;
    // When the conversion fails, the unconverted colour is used.
    if (miConvertColor(renderer, &e.depthCueColour, pc.renderingColourModel, &converted) != Success)
        converted = e.depthCueColour;
    context->depthCueColour = converted;
    context->flags &= ~CARD32{DD_DEPTHCUE_STALE};
}

// With planes 1 and 0 and scales 1 and 0.5, z 0.5 gives 0.5 x 0.5 + 0.5 = 0.75.
float miDepthCueScale(const miDepthCueParams& p, float z) {
    if (z > p.front) return p.frontScale;
    if (z >= p.back) {
        // Coinciding planes: nothing to interpolate between.
        if (p.front == p.back) return p.frontScale;
        return (z - p.back) * ((p.frontScale - p.backScale) / (p.front - p.back)) + p.backScale;
    }
    return p.backScale;
}

// Each output component depends on the same input component alone, so colour and out may be one
// array.
void miDepthCueBlend(const miDepthCueParams& p, float z, const float colour[3], float out[3]) {
    const float s = miDepthCueScale(p, z);
    for (int i = 0; i < 3; ++i)
        out[i] = s * colour[i] + (1.0f - s) * p.colour[i];
}

miDepthCueParams miContextDepthCue(const ddContext* context) {
    miDepthCueParams p{context->depthCueFront,
                       context->depthCueBack,
                       context->depthCueFrontScale,
                       context->depthCueBackScale,
                       {0.0f, 0.0f, 0.0f}};
    Rgb(context->depthCueColour, p.colour);
    return p;
}

} // namespace pexdd
