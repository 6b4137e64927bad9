// Dash lists and clip-rectangle lists of GCs.
#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "core/gc/gcpriv.h"
#include "core/resource/dixutils.h"
#include "region/regionstr.h"

// Installs dash patterns and clip rectangles in a GC. Both setters follow one order: check the
// input, allocate a private copy, and only then touch the GC, so a failed call leaves it as it
// was. They then record the change in serialNumber and stateChanges and tell the GC's funcs about
// it. SetClipRects relies on VerifyRectOrder to turn the client's claimed ordering into a clip
// type. A bad value is reported through clientErrorValue.
int SetDashes(GC* pGC, unsigned offset, unsigned ndash, const CARD8* pdash) {
    // An empty list has no pattern to repeat.
    if (ndash == 0) {
        clientErrorValue = 0;
        return BadValue;
    }
    for (unsigned i = 0; i < ndash; i++) {
        if (pdash[i] == 0) {
            clientErrorValue = 0;
            return BadValue;
        }
    }
    // An odd list is stored twice over; the length must fit the count field.
    unsigned long length = (ndash & 1) ? 2ul * ndash : ndash;
    // An odd list of 32767 dashes doubles to 65534 and fits; one of 32769 doubles to 65538 and is
    // refused.
    if (length > 0xffff) return BadAlloc;
    auto* p = static_cast<CARD8*>(Xalloc(length));
    if (!p) return BadAlloc;

    pGC->serialNumber |= GC_CHANGE_SERIAL_BIT;
    Mask maskQ = 0;
    if (offset != pGC->dashOffset) {
        pGC->dashOffset = static_cast<CARD16>(offset);
        pGC->stateChanges |= GCDashOffset;
        maskQ |= GCDashOffset;
    }
    // DefaultDash is shared between GCs and must not be freed; any other list belongs to this GC.
    if (pGC->dash != DefaultDash) Xfree(pGC->dash);
    pGC->numInDashList = static_cast<CARD16>(length);
    pGC->dash = p;
    std::memcpy(p, pdash, ndash);
    // Dashes 4,2,1 become 4,2,1,4,2,1, so on and off still alternate when the pattern repeats.
    if (length != ndash) std::memcpy(p + ndash, pdash, ndash);
    pGC->stateChanges |= GCDashList;
    maskQ |= GCDashList;
    if (pGC->funcs && pGC->funcs->ChangeGC) pGC->funcs->ChangeGC(pGC, maskQ);
    return Success;
}

// Returns the clip type matching the ordering, or -1 if the list breaks it. Each rectangle is
// compared only with the one before, so lists of zero or one pass every known ordering.
int VerifyRectOrder(int nrects, const Rectangle* prects, int ordering) {
    switch (ordering) {
    case Unsorted:
        return ClipUnsorted;
    case YSorted:
        for (int i = 1; i < nrects; i++)
            if (prects[i].y < prects[i - 1].y) return -1;
        return ClipYSorted;
    case YXSorted:
        for (int i = 1; i < nrects; i++) {
            const Rectangle &prev = prects[i - 1], &r = prects[i];
            if (r.y < prev.y || (r.y == prev.y && r.x < prev.x)) return -1;
        }
        return ClipYXSorted;
    case YXBanded:
        for (int i = 1; i < nrects; i++) {
            const Rectangle &prev = prects[i - 1], &r = prects[i];
            if (r.y != prev.y) {
                // After a rectangle with y 0 and height 10, the next must start at y 10 or lower
                // down, or share both y and height and begin at or past the previous right edge.
                if (r.y < prev.y + static_cast<int>(prev.height)) return -1;
            } else if (r.height != prev.height || r.x < prev.x + static_cast<int>(prev.width)) {
                return -1;
            }
        }
        return ClipYXBanded;
    default:
        return -1;
    }
}

int SetClipRects(GC* pGC, int xOrigin, int yOrigin, int nrects, const Rectangle* prects,
                 int ordering) {
    int newct = VerifyRectOrder(nrects, prects, ordering);
    if (newct < 0) return BadMatch;
    if (nrects < 0) {
        clientErrorValue = static_cast<XID>(nrects);
        return BadValue;
    }
    // n rectangles make fewer than 2n^2 boxes: a longer list whose region
    // would pass the bound is refused before the GC changes.
    if (2L * nrects * nrects > ClientRegionBoxes) {
        Region* probe = miRectsToRegionWithin(nrects, prects, newct, ClientRegionBoxes);
        if (!probe) return BadAlloc;
        miRegionDestroy(probe);
    }
    Rectangle* prectsNew = nullptr;
    // With no rectangles the pointer stays null, but ChangeClip still gets a rectangle clip type
    // rather than ClipNone.
    if (nrects) {
        prectsNew = XallocArray<Rectangle>(static_cast<unsigned long>(nrects));
        if (!prectsNew) return BadAlloc;
        std::memcpy(prectsNew, prects, sizeof(Rectangle) * static_cast<size_t>(nrects));
    }
    pGC->serialNumber |= GC_CHANGE_SERIAL_BIT;
    pGC->clipOrg.x = static_cast<INT16>(xOrigin);
    pGC->clipOrg.y = static_cast<INT16>(yOrigin);
    pGC->stateChanges |= GCClipXOrigin | GCClipYOrigin;
    pGC->funcs->ChangeClip(pGC, newct, prectsNew, nrects); // takes the copy over
    if (pGC->funcs->ChangeGC) pGC->funcs->ChangeGC(pGC, GCClipXOrigin | GCClipYOrigin | GCClipMask);
    return Success;
}
