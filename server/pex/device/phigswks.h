// PHIGS workstations: a drawable, its own renderer and tables, and the
// structures posted to it; plus what the structure store asks of them
// (postings and the dynamics of structure changes).
#pragma once

#include "pex/device/ddrender.h"
#include "pex/device/ddstruct.h"
#include "pex/device/pickdev.h"

namespace pexdd {

// Dynamics kinds.
constexpr int kDynViewRep = 0;
constexpr int kDynWksTransform = 8;
constexpr int kDynHlhsrMode = 11;
constexpr int kDynStructModify = 12;
constexpr int kDynPost = 13;
constexpr int kDynUnpost = 14;
constexpr int kDynDeleteStruct = 15;
constexpr int kDynRefModify = 16;
constexpr int kDynBufferModify = 17;
constexpr int kDynKinds = 21;

enum : INT16 {
    PEXVisualizeEach = 1,
    PEXVisualizeEasy = 2,
    PEXVisualizeNone = 3,
    PEXSimulateSome = 4,
    PEXVisualizeWhenever = 5,
};
enum : CARD8 { PEXCorrect = 0, PEXDeferred = 1, PEXSimulated = 2 };

// The drawable ID of a renderer whose drawable has gone.
constexpr XID kLostDrawable = 1;

// The tables of the creation record, in request order.
enum : int {
    WKS_MARKER_LUT,
    WKS_TEXT_LUT,
    WKS_LINE_LUT,
    WKS_INTERIOR_LUT,
    WKS_EDGE_LUT,
    WKS_COLOUR_LUT,
    WKS_DEPTH_CUE_LUT,
    WKS_LIGHT_LUT,
    WKS_COLOUR_APPROX_LUT,
    WKS_PATTERN_LUT,
    WKS_TEXT_FONT_LUT,
    WKS_TABLES,
};

struct ddWksCreation {
    Drawable* drawable;
    XID drawableId;
    ddLUTResource* tables[WKS_TABLES];
    DeviceHandle* nameSets[4]; // highlight incl, excl, invisibility incl, excl
    CARD16 bufferMode;
};

// One posted structure; the list is in ascending priority, equal
// priorities in posting order.
struct ddPosting {
    DeviceHandle* structure;
    float priority;
};

struct ddPhigsWks {
    INT16 displayUpdate;
    CARD8 visualState;
    CARD8 displaySurface;
    CARD8 viewUpdate;
    CARD8 wksUpdate;
    CARD8 wksUpdateFlags;
    float requestedWindow[6];
    ddViewport requestedViewport;
    CARD8 hlhsrUpdate;
    INT16 requestedHlhsrMode;
    ddRenderer* renderer;
    CARD8 bufferUpdate;
    INT16 currentBufferMode, requestedBufferMode;
    CARD32 numPosted;
    CARD32 maxPosted;
    ddPosting* postings;
    CARD8 dynamics[kDynKinds];
    CARD8 freed;
    CARD32 refCount;                            // pick measures using the workstation
    ddPickDevice pickDevices[kPickDeviceTypes]; // by device type - 1
    puList* selfList;                           // PU_WKS_REFS of this workstation alone
    // Defined views, highest priority first.
    CARD16 numViews;
    CARD16 views[16];
};

inline ddPhigsWks* WksOf(const DeviceHandle* handle) {
    return handle ? static_cast<ddPhigsWks*>(handle->deviceData) : nullptr;
}

// Builds the record and its renderer on the handle (whose id is the
// workstation's); on failure nothing stays attached.
int CreatePhigsWks(const ddWksCreation& creation, DeviceHandle* handle);
// Releases the record (kept while pick measures still use it, with the
// resource ID 1).
int FreePhigsWks(DeviceHandle* handle, XID id);
// A pick measure starts (remove false) or stops using the workstation; a
// freed workstation's last use releases it and its handle.
void UpdateWksRefs(DeviceHandle* handle, bool remove);
// Told of a handle about to be released by its last pick measure.
void SetWksReleaseHook(void (*hook)(DeviceHandle* handle));
// The drawable is gone: the workstation stays, without a drawable.
void LostXResource(DeviceHandle* handle);
bool WksWithoutDrawable(const ddPhigsWks* wks);
// Items of the two mask words behind the buffer's pHead; count items.
int InquireWksInfo(DeviceHandle* handle, const CARD32 mask[2], CARD32* count,
                   PexReplyBuffer* buffer);

// Clears the drawable and draws the postings, lowest priority first.
int RedrawStructures(DeviceHandle* handle);
// Redraws when changes are deferred.
int UpdateWks(DeviceHandle* handle);
int SetDisplayUpdateMode(DeviceHandle* handle, INT16 mode);

// BadValue for a minimum not below its maximum or a NaN; deferred unless
// every change is shown at once.
int SetWksWindow(DeviceHandle* handle, const float volume[6]);
int SetWksViewport(DeviceHandle* handle, const ddViewport& viewport);

int miDealWithDynamics(int kind, puList* workstations);
int miDealWithStructDynamics(int kind, DeviceHandle* structure);
int PostStructure(DeviceHandle* wks, DeviceHandle* structure, double priority);
int UnpostStructure(DeviceHandle* wks, DeviceHandle* structure);
int UnpostAllStructures(DeviceHandle* wks);
// 1 and the priority when the structure is posted to wks, else 0 and 0.
int miGetStructurePriority(DeviceHandle* wks, DeviceHandle* structure, double* priority);

} // namespace pexdd
