// PHIGS workstations: a drawable, its own renderer and tables, and the
// structures posted to it; plus what the structure store asks of them
// (postings and the dynamics of structure changes).
#pragma once

#include "pex/device/ddrender.h"
#include "pex/device/ddstruct.h"
#include "pex/device/pickdev.h"

struct Pixmap;

namespace pexdd {

// Dynamics kinds.
constexpr int kDynViewRep = 0;
constexpr int kDynWksTransform = 8;
constexpr int kDynHighlightFilter = 9;
constexpr int kDynInvisibilityFilter = 10;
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
enum : INT16 { PEXSingleBuffered = 0, PEXDoubleBuffered = 1 };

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

// The views of a workstation's table; indices at or above are refused.
constexpr CARD16 kWksViews = 6;

// The view priority list, highest first: a defined node is one view, an
// undefined one the range lo .. hi of views not yet defined, so undefined
// views keep index order and a new view takes its index's place.  Each
// definition splits at most one range into three nodes.
struct ddViewNode {
    CARD16 defined;
    CARD16 lo, hi;
};
struct ddViewList {
    CARD16 numNodes;
    CARD16 numDefined;
    ddViewNode nodes[1 + 2 * kWksViews];
};

struct ddPhigsWks {
    INT16 displayUpdate;
    CARD8 visualState;
    CARD8 displaySurface;
    CARD8 viewUpdate;
    ddViewList views;
    ddLUTResource* requestedViews; // a View table of its own
    CARD32 pendingViews;           // bit v: view v waits for the redraw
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
    CARD32 refCount;  // pick measures using the workstation (UpdateWksRefs)
    puList* selfList; // PU_WKS_REFS of this workstation alone
    ddPickDevice pickDevices[kPickDeviceTypes]; // by device type - 1
    Pixmap* backBuffer;                         // double-buffered frames are drawn here
    CARD8 backBufferShown;                      // 1 while it holds the frame the drawable shows
};

inline ddPhigsWks* WksOf(const DeviceHandle* handle) {
    return handle ? static_cast<ddPhigsWks*>(handle->deviceData) : nullptr;
}

// Builds the record and its renderer on the handle (whose id is the
// workstation's); on failure nothing stays attached.
int CreatePhigsWks(const ddWksCreation& creation, DeviceHandle* handle);
// Releases the record and the handle, or, while pick measures still use
// it, marks it freed (resource ID 1) for the last UpdateWksRefs to release.
int FreePhigsWks(DeviceHandle* handle, XID id);
// A pick measure takes (remove false) or drops a use of the workstation.
void UpdateWksRefs(DeviceHandle* handle, bool remove);
// Told of a handle about to be released by its last pick measure.
void SetWksReleaseHook(void (*hook)(DeviceHandle* handle));
// The drawable is gone: the workstation stays, without a drawable.
void LostXResource(DeviceHandle* handle);
bool WksWithoutDrawable(const ddPhigsWks* wks);
// Items of the two mask words behind the buffer's pHead; count items.
int InquireWksInfo(DeviceHandle* handle, const CARD32 mask[2], CARD32* count,
                   PexReplyBuffer* buffer);

// Clears the drawable and draws the postings, lowest priority first,
// leaving out those that would take it past the traversal budget.
int RedrawStructures(DeviceHandle* handle);
// BadAlloc when the postings together are past the budget: a redraw the
// client asks for is refused before anything is drawn.
int CheckRedrawWork(DeviceHandle* handle);
// Redraws when changes are deferred.
int UpdateWks(DeviceHandle* handle);
int SetDisplayUpdateMode(DeviceHandle* handle, INT16 mode);

// BadValue for a minimum not below its maximum or a NaN; deferred unless
// every change is shown at once.
int SetWksWindow(DeviceHandle* handle, const float volume[6]);
int SetWksViewport(DeviceHandle* handle, const ddViewport& viewport);
// A viewport as it travels: 20 bytes, the last three padding (written 0).
ddViewport LoadViewport(const CARD8* in);
CARD8* StoreViewport(CARD8* out, const ddViewport& v);

// Applies changes waiting for the redraw, or not: BadMatch for an
// input-only window.
int RedrawClipRegion(DeviceHandle* handle, CARD32 count, const CARD8* rects);
int ExecuteDeferred(DeviceHandle* handle);
int SetHlhsrMode(DeviceHandle* handle, INT16 mode);
int SetBufferMode(DeviceHandle* handle, CARD16 mode);

// The back buffer (wksbuffer.cc): made, or remade when the drawable's size
// or depth has changed since; BadAlloc when the pixmap cannot be made.
int MakeBackBuffer(ddPhigsWks* wks);
void FreeBackBuffer(ddPhigsWks* wks);
// It exists at the drawable's size and holds the frame shown.
bool BackBufferShown(const ddPhigsWks* wks);
// Copies the back buffer to the drawable: the n rectangles, or all of it
// when n is 0.
int ShowBackBuffer(ddPhigsWks* wks, const ::Rectangle* rects, int n);
// How each kind of change is shown: kDynKinds bytes.
void InquireWksDynamics(CARD8 out[kDynKinds]);

// Views.  Defines the view in the list; BadValue when no node is left.
int mi_add_ord_view(ddViewList* list, CARD16 view);
const ddViewNode* mi_find_ord_view(const ddViewList* list, CARD16 view);
// relation 0: view1 just above view2, 1: just below.
int SetViewPriority(DeviceHandle* handle, CARD16 view1, CARD16 view2, CARD16 relation);
// The requested view becomes the renderer's and is defined in the list.
int miApplyRequestedView(ddPhigsWks* wks, CARD16 view);
// entry: a view entry in server form within length bytes.
int SetViewRep(DeviceHandle* handle, CARD16 view, const CARD8* entry, std::size_t length);
// Bytes of a view representation: index, pad, entry.
constexpr std::size_t kViewRepBytes = 160;
int InquireViewRep(DeviceHandle* handle, CARD16 view, CARD16* pending,
                   CARD8 requested[kViewRepBytes], CARD8 current[kViewRepBytes]);
// Device points {x INT16, y INT16, z float} (8 bytes each) to world points
// (12 bytes each) through the view of highest priority that holds most of
// them; only points inside it are written and counted.
int MapDcWc(DeviceHandle* handle, CARD32 n, const CARD8* points, CARD32* count, CARD8* world,
            CARD16* view);
// World points (12 bytes each) to device points (8 bytes each) through a
// view; only points inside its clip limits are written and counted.
int MapWcDc(DeviceHandle* handle, CARD32 n, const CARD8* points, CARD16 view, CARD32* count,
            CARD8* device);

int miDealWithDynamics(int kind, puList* workstations);
int miDealWithStructDynamics(int kind, DeviceHandle* structure);
int PostStructure(DeviceHandle* wks, DeviceHandle* structure, double priority);
int UnpostStructure(DeviceHandle* wks, DeviceHandle* structure);
int UnpostAllStructures(DeviceHandle* wks);
// 1 and the priority when the structure is posted to wks, else 0 and 0.
int miGetStructurePriority(DeviceHandle* wks, DeviceHandle* structure, double* priority);

} // namespace pexdd
