// The colour list, LUT, photomap and ROI resources photoflos read and
// write: their records and delete functions.
#pragma once

#include <limits>

#include "base/misc.h"
#include "xie/runtime/flodef.h"
#include "xie/runtime/xieclients.h"

struct Client;
struct Colormap;

struct ColorListRec {
    XID ID;
    INT32 refCnt;
    XieClientRef client; // on whose behalf the cells were allocated
    XID mapID;           // 0 while empty
    Colormap* mapPtr;
    CARD32 cellCnt;
    CARD32* cellPtr;
};

struct LUTBandRec {
    CARD8 order;
    CARD32 length; // entries
    CARD32 levels;
};

struct LUTRec {
    XID ID;
    CARD32 refCnt;
    CARD8 lutCnt; // bands; 0 while not populated
    LUTBandRec band[3];
    StripLst strips[3];
};

struct PhotomapRec {
    XID ID;
    CARD32 refCnt;
    CARD16 technique; // decode technique
    CARD16 lenParms;
    pointer tecParms;
    pointer pvtParms;
    CARD8 dataClass; // 1 single band, 2 triple band
    CARD8 bands;     // 0: not populated
    CARD8 dataType;  // 1 constrained, 2 unconstrained
    FormatRec format[3];
    StripLst strips[3];
};

struct ROIRec {
    XID ID;
    INT32 refCnt;
    StripLst strips;
};

// A photoflo's reference on a resource; false, nothing taken, when the
// count is at its largest (the caller records Alloc).
template <typename Count> bool TakeReference(Count* refCnt) {
    if (*refCnt >= std::numeric_limits<Count>::max()) return false;
    ++*refCnt;
    return true;
}

// Each drops one reference and frees the record with the last; 0.
int DeleteColorList(pointer value, XID id);
int DeleteLUT(pointer value, XID id);
int DeletePhotomap(pointer value, XID id);
int DeleteROI(pointer value, XID id);

// The colour list of that ID, emptied first when its colormap has gone;
// null when there is none.
ColorListRec* LookupColorList(XID id);
// Gives the list's cells back to cmap (when given and their client is
// still there) and empties the list.
void ResetColorList(ColorListRec* list, Colormap* cmap);
