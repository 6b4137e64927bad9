/*
 * Copies one bundle entry from a lookup table into the pipeline attributes. The table type selects
 * both the entry type and the group of attributes to write; a shared template helper does the
 * lookup and hands back the realized half of the slot, whose values have been brought into the
 * ranges this implementation supports. A lookup that yields nothing leaves the caller's attributes
 * as they were, so they should hold usable values beforehand.
 */
#include "pex/device/lutends.h"

#include "pex/device/ddlut.h"

namespace pexdd {

namespace {

// Entry has to be the type the table kind stores, because the slot is reinterpreted without a
// check. Null means that the lookup failed or gave no slot.
template <typename Entry> const Entry* Realized(CARD16 type, ddLUTResource* table, INT16 index) {
    CARD16 status = 0;
    ddLUTSlotHead* slot = nullptr;
    if (InquireLUTEntryAddress(type, table, static_cast<CARD16>(index), &status, &slot) !=
            Success ||
        !slot)
        return nullptr;
    // The slot also keeps the values as they were set; drawing needs the realized ones, where for
    // instance an unsupported line type has become 1.
    return &reinterpret_cast<const ddBundleSlot<Entry>*>(slot)->realized;
}

} // namespace

// The caller gets no status: a failed lookup and an unknown table type both leave entry unchanged.
void miFetchBundle(ddLUTResource* table, CARD16 tableType, INT16 index, ddPCAttr* entry) {
    switch (tableType) {
    case PEXLineBundleLUT:
        if (const auto* e = Realized<ddLineBundleEntry>(tableType, table, index)) {
            entry->lineType = e->lineType;
            entry->lineWidth = e->lineWidth;
            entry->lineColour = e->lineColour;
            // The bundle holds method and tolerance as separate fields, while the attributes group
            // them in one structure.
            entry->curveApproximation = {e->curveApproxMethod, e->curveApproxTolerance};
            entry->polylineInterp = e->polylineInterp;
        }
        break;
    case PEXMarkerBundleLUT:
        if (const auto* e = Realized<ddMarkerBundleEntry>(tableType, table, index)) {
            entry->markerType = e->markerType;
            entry->markerScale = e->markerScale;
            entry->markerColour = e->markerColour;
        }
        break;
    case PEXTextBundleLUT:
        if (const auto* e = Realized<ddTextBundleEntry>(tableType, table, index)) {
            entry->textFontIndex = e->textFontIndex;
            entry->textPrecision = e->textPrecision;
            entry->charExpansion = e->charExpansion;
            entry->charSpacing = e->charSpacing;
            entry->textColour = e->textColour;
        }
        break;
    case PEXInteriorBundleLUT:
        if (const auto* e = Realized<ddInteriorBundleEntry>(tableType, table, index)) {
            entry->interiorStyle = e->interiorStyle;
            entry->interiorStyleIndex = e->interiorStyleIndex;
            entry->surfaceColour = e->surfaceColour;
            entry->reflectionAttributes = e->reflectionAttr;
            entry->reflectionModel = e->reflectionModel;
            entry->surfaceInterp = e->surfaceInterp;
            // Back faces have their own set of attributes; the surface approximation below is
            // shared by both sides.
            entry->bfInteriorStyle = e->bfInteriorStyle;
            entry->bfInteriorStyleIndex = e->bfInteriorStyleIndex;
            entry->bfSurfaceColour = e->bfSurfaceColour;
            entry->bfReflectionAttributes = e->bfReflectionAttr;
            entry->bfReflectionModel = e->bfReflectionModel;
            entry->bfSurfaceInterp = e->bfSurfaceInterp;
            entry->surfaceApproximation = {e->surfaceApproxMethod, e->uTolerance, e->vTolerance};
        }
        break;
    case PEXEdgeBundleLUT:
        if (const auto* e = Realized<ddEdgeBundleEntry>(tableType, table, index)) {
            entry->surfaceEdgeFlag = e->edges; // one byte in the bundle, widened
            entry->surfaceEdgeType = e->edgeType;
            entry->surfaceEdgeWidth = e->edgeWidth;
            entry->surfaceEdgeColour = e->edgeColour;
        }
        break;
    default:
        break;
    }
}

} // namespace pexdd
