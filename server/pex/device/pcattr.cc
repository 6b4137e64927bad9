#include "pex/device/pcattr.h"

#include <cstring>

#include "pex/device/matrix.h"

namespace pexdd {

ddPCAttr defaultPCAttr;
bool pcflag = false;

namespace {

constexpr ddColourSpecifier IndexedOne() {
    ddColourSpecifier c{};
    c.colourType = PEXIndexedColour;
    c.colour.index = 1;
    return c;
}

ddReflectionAttr DefaultReflection() {
    return {1.0f, 1.0f, 1.0f, 0.0f, 0.0f, IndexedOne()};
}

} // namespace

void DefaultPC(ddPCAttr* a) {
    std::memset(a, 0, sizeof *a);
    a->markerType = 3;
    a->markerScale = 1.0f;
    a->markerColour = IndexedOne();
    a->markerBundleIndex = 1;
    a->textFontIndex = 1;
    a->textPrecision = 0;
    a->charExpansion = 1.0f;
    a->charSpacing = 0.0f;
    a->textColour = IndexedOne();
    a->charHeight = 0.01f;
    a->charUpVector = {0.0f, 1.0f};
    a->textPath = 0;
    a->textAlignment = {0, 0};
    a->atextHeight = 0.01f;
    a->atextUpVector = {0.0f, 1.0f};
    a->atextPath = 0;
    a->atextAlignment = {0, 0};
    a->atextStyle = 1;
    a->textBundleIndex = 1;
    a->lineType = 1;
    a->lineWidth = 1.0f;
    a->lineColour = IndexedOne();
    a->curveApproximation = {2, 1.0f};
    a->polylineInterp = 1;
    a->lineBundleIndex = 1;
    a->interiorStyle = 1;
    a->interiorStyleIndex = 1;
    a->surfaceColour = IndexedOne();
    a->reflectionAttributes = DefaultReflection();
    a->reflectionModel = 1;
    a->surfaceInterp = 1;
    a->bfInteriorStyle = 1;
    a->bfInteriorStyleIndex = 1;
    a->bfSurfaceColour = IndexedOne();
    a->bfReflectionAttributes = DefaultReflection();
    a->bfReflectionModel = 1;
    a->bfSurfaceInterp = 1;
    a->surfaceApproximation = {2, 1.0f, 1.0f};
    a->cullingMode = 0;
    a->distinguishFlag = 0;
    a->patternSize = {1.0f, 1.0f};
    a->patternRefPoint = {0.0f, 0.0f, 0.0f};
    a->patternRefVector1 = {1.0f, 0.0f, 0.0f};
    a->patternRefVector2 = {0.0f, 1.0f, 0.0f};
    a->interiorBundleIndex = 1;
    a->surfaceEdgeFlag = 0;
    a->surfaceEdgeType = 1;
    a->surfaceEdgeWidth = 1.0f;
    a->surfaceEdgeColour = IndexedOne();
    a->edgeBundleIndex = 1;
    miMatIdent(a->localTransform);
    miMatIdent(a->globalTransform);
    a->modelClip = 1;
    a->modelClipVolume = puCreateList(PU_HALF_SPACES);
    a->viewIndex = 0;
    a->lightState = puCreateList(PU_TABLE_INDICES);
    a->depthCueIndex = 0;
    a->colourApproxIndex = 0;
    a->renderingColourModel = 1;
    a->parametricSurfaceCharacteristics.type = 1;
    a->parametricSurfaceCharacteristics.data[0] = 48;
    a->asfValues = ~CARD32{0};
    a->pickId = 0;
    a->hlhsrIdentifier = 0;
    a->nameSet = nullptr;
}

int CopyPCAttr(const ddPCAttr* source, ddPCAttr* destination) {
    // Copies into new lists first, so a failure changes nothing.
    puList* clip = puCreateList(PU_HALF_SPACES);
    puList* lights = puCreateList(PU_TABLE_INDICES);
    bool ok = clip && lights;
    if (ok && source->modelClipVolume) ok = puCopyList(source->modelClipVolume, clip) == Success;
    if (ok && source->lightState) ok = puCopyList(source->lightState, lights) == Success;
    if (!ok) {
        puDeleteList(clip);
        puDeleteList(lights);
        return BadAlloc;
    }
    FreePCAttrLists(destination);
    *destination = *source;
    destination->modelClipVolume = clip;
    destination->lightState = lights;
    return Success;
}

void FreePCAttrLists(ddPCAttr* attr) {
    puDeleteList(attr->modelClipVolume);
    puDeleteList(attr->lightState);
    attr->modelClipVolume = nullptr;
    attr->lightState = nullptr;
}

const ddPCAttr* DefaultPCAttr() {
    if (pcflag) return &defaultPCAttr;
    DefaultPC(&defaultPCAttr);
    if (!defaultPCAttr.modelClipVolume || !defaultPCAttr.lightState) {
        FreePCAttrLists(&defaultPCAttr);
        return nullptr;
    }
    pcflag = true;
    return &defaultPCAttr;
}

} // namespace pexdd
