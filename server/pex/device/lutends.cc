#include "pex/device/lutends.h"

namespace pexdd {

// Until renderers hold tables, every bundle yields the built-in entry:
// the default attributes.
void miFetchBundle(ddLUTResource*, CARD16 tableType, INT16, ddPCAttr* entry) {
    const ddPCAttr* d = DefaultPCAttr();
    if (!d) return;
    switch (tableType) {
    case 1:
        entry->lineType = d->lineType;
        entry->lineWidth = d->lineWidth;
        entry->lineColour = d->lineColour;
        entry->curveApproximation = d->curveApproximation;
        entry->polylineInterp = d->polylineInterp;
        break;
    case 2:
        entry->markerType = d->markerType;
        entry->markerScale = d->markerScale;
        entry->markerColour = d->markerColour;
        break;
    case 3:
        entry->textFontIndex = d->textFontIndex;
        entry->textPrecision = d->textPrecision;
        entry->charExpansion = d->charExpansion;
        entry->charSpacing = d->charSpacing;
        entry->textColour = d->textColour;
        break;
    case 4:
        entry->interiorStyle = d->interiorStyle;
        entry->interiorStyleIndex = d->interiorStyleIndex;
        entry->surfaceColour = d->surfaceColour;
        entry->reflectionAttributes = d->reflectionAttributes;
        entry->reflectionModel = d->reflectionModel;
        entry->surfaceInterp = d->surfaceInterp;
        entry->bfInteriorStyle = d->bfInteriorStyle;
        entry->bfInteriorStyleIndex = d->bfInteriorStyleIndex;
        entry->bfSurfaceColour = d->bfSurfaceColour;
        entry->bfReflectionAttributes = d->bfReflectionAttributes;
        entry->bfReflectionModel = d->bfReflectionModel;
        entry->bfSurfaceInterp = d->bfSurfaceInterp;
        entry->surfaceApproximation = d->surfaceApproximation;
        break;
    case 5:
        entry->surfaceEdgeFlag = d->surfaceEdgeFlag;
        entry->surfaceEdgeType = d->surfaceEdgeType;
        entry->surfaceEdgeWidth = d->surfaceEdgeWidth;
        entry->surfaceEdgeColour = d->surfaceEdgeColour;
        break;
    default:
        break;
    }
}

bool miLastColourEntry(ddLUTResource*, ddColourSpecifier*) {
    return false;
}

} // namespace pexdd
