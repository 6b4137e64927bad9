// The workstation record, its renderer and its inquiry, the redraw with
// the changes deferred to it, the posting list, and how each workstation
// shows a change of what it draws (its dynamics).
#include "pex/device/phigswks.h"

#include <cstring>

#include "base/xalloc.h"
#include "core/gc/gc.h"
#include "core/screen/screen.h"
#include "core/swap/swap.h"
#include "pex/device/ddcontext.h"
#include "pex/device/ddlut.h"
#include "pex/device/nameset.h"
#include "pex/device/traverse.h"
#include "pex/device/userends.h"

namespace pexdd {

namespace {

// The renderer's table slot (type - 1) of each table of the creation record.
constexpr CARD16 kTypeOfTable[WKS_TABLES] = {
    PEXMarkerBundleLUT, PEXTextBundleLUT, PEXLineBundleLUT, PEXInteriorBundleLUT,
    PEXEdgeBundleLUT,   PEXColourLUT,     PEXDepthCueLUT,   PEXLightLUT,
    PEXColourApproxLUT, PEXPatternLUT,    PEXTextFontLUT,
};
// Inquiry order of the lookup-table items.
constexpr CARD16 kInquiryTables[WKS_TABLES] = {
    PEXMarkerBundleLUT, PEXTextBundleLUT, PEXLineBundleLUT, PEXInteriorBundleLUT,
    PEXEdgeBundleLUT,   PEXColourLUT,     PEXDepthCueLUT,   PEXLightLUT,
    PEXColourApproxLUT, PEXPatternLUT,    PEXTextFontLUT,
};

void FreeOwnTable(ddLUTResource*& table) {
    if (table) (void)FreeLUT(table, 0);
    table = nullptr;
}

void ReleaseRenderer(DeviceHandle* handle, ddRenderer* r) {
    FreeOwnTable(r->lookupTables[PEXViewLUT - 1]);
    for (auto*& lut : r->lookupTables) {
        if (lut) (void)UpdateLUTRefs(lut, handle, LUT_WKS_REF, true);
        lut = nullptr;
    }
    for (auto*& set : r->nameSets) {
        if (set) (void)UpdateNSRefs(set, handle, PEXNSWksRef, true);
        set = nullptr;
    }
    miFreeRendererParts(r);
    Xfree(r);
}

int FindPosting(const ddPhigsWks* wks, const DeviceHandle* structure) {
    for (CARD32 i = 0; i < wks->numPosted; i++)
        if (wks->postings[i].structure == structure) return static_cast<int>(i);
    return -1;
}

void RemovePosting(ddPhigsWks* wks, CARD32 at) {
    std::memmove(wks->postings + at, wks->postings + at + 1,
                 (wks->numPosted - at - 1) * sizeof(ddPosting));
    wks->numPosted--;
}

void DeleteWks(DeviceHandle* handle) {
    ddPhigsWks* wks = WksOf(handle);
    if (!wks) return;
    for (CARD32 i = 0; i < wks->numPosted; i++)
        (void)UpdateStructRefs(wks->postings[i].structure, handle, REF_POSTING, true);
    Xfree(wks->postings);
    FreeOwnTable(wks->requestedViews);
    if (wks->selfList) puDeleteList(wks->selfList);
    FreePickDevices(wks->pickDevices);
    FreeBackBuffer(wks);
    if (wks->renderer) ReleaseRenderer(handle, wks->renderer);
    Xfree(wks);
    handle->deviceData = nullptr;
}

void FullViewport(ddViewport* v, const Drawable* d) {
    *v = ddViewport{
        0,    0, 0.0f, static_cast<INT16>(d ? d->width : 0), static_cast<INT16>(d ? d->height : 0),
        1.0f, 1};
}

CARD32 IdOf(const ddLUTResource* lut) {
    return lut ? static_cast<CARD32>(lut->id) : 0;
}
CARD32 IdOf(const DeviceHandle* h) {
    return h ? static_cast<CARD32>(h->id) : 0;
}

// A View table of the workstation's own, its predefined views defined.
int OwnViewTable(Drawable* example, ddLUTResource** table) {
    auto* t = static_cast<ddLUTResource*>(Xalloc(sizeof(ddLUTResource)));
    if (!t) return BadAlloc;
    *t = ddLUTResource{0, PEXViewLUT, nullptr};
    if (int err = CreateLUT(example, t)) {
        Xfree(t);
        return err;
    }
    *table = t;
    return Success;
}

} // namespace

ddViewport LoadViewport(const CARD8* in) {
    return ddViewport{LoadAt<INT16>(in),
                      LoadAt<INT16>(in + 2),
                      LoadAt<float>(in + 4),
                      LoadAt<INT16>(in + 8),
                      LoadAt<INT16>(in + 10),
                      LoadAt<float>(in + 12),
                      in[16]};
}

CARD8* StoreViewport(CARD8* out, const ddViewport& v) {
    StoreAt<INT16>(out, v.minX);
    StoreAt<INT16>(out + 2, v.minY);
    StoreAt<float>(out + 4, v.minZ);
    StoreAt<INT16>(out + 8, v.maxX);
    StoreAt<INT16>(out + 10, v.maxY);
    StoreAt<float>(out + 12, v.maxZ);
    out[16] = v.useDrawable;
    out[17] = out[18] = out[19] = 0;
    return out + 20;
}

bool WksWithoutDrawable(const ddPhigsWks* wks) {
    return !wks || !wks->renderer || !wks->renderer->drawable ||
           wks->renderer->drawableId == kLostDrawable;
}

int CreatePhigsWks(const ddWksCreation& c, DeviceHandle* handle) {
    handle->deviceData = nullptr;
    if (!c.drawable) return BadDrawable;
    auto* wks = static_cast<ddPhigsWks*>(Xcalloc(sizeof(ddPhigsWks)));
    if (!wks) return BadAlloc;
    auto* r = static_cast<ddRenderer*>(Xalloc(sizeof(ddRenderer)));
    if (!r) {
        Xfree(wks);
        return BadAlloc;
    }
    if (miInitRendererDefaults(r) != Success) {
        Xfree(r);
        Xfree(wks);
        return BadAlloc;
    }
    handle->deviceData = wks;
    wks->renderer = r;
    wks->selfList = puCreateList(PU_WKS_REFS);
    if (!wks->selfList || puAddToList(&handle, 1, wks->selfList) != Success ||
        InitPickDevices(wks->pickDevices) != Success) {
        DeleteWks(handle);
        return BadAlloc;
    }
    wks->displayUpdate = PEXVisualizeEach;
    const float window[6] = {0, 0, 0, 1, 1, 1};
    std::memcpy(wks->requestedWindow, window, sizeof window);
    FullViewport(&wks->requestedViewport, c.drawable);
    wks->requestedHlhsrMode = 1;
    wks->currentBufferMode = wks->requestedBufferMode = static_cast<INT16>(c.bufferMode);
    std::memset(wks->dynamics, 1, sizeof wks->dynamics);
    wks->views.numNodes = 1;
    wks->views.nodes[0] = ddViewNode{0, 0, 65534};

    r->rendererId = handle->id;
    const Drawable* d = c.drawable;
    r->drawExample.type = d->type;
    r->drawExample.cls = d->drawableClass;
    r->drawExample.depth = d->depth;
    r->drawExample.rootDepth = d->pScreen->rootDepth;
    r->drawExample.rootVisual = static_cast<CARD32>(d->pScreen->rootVisual);
    r->drawable = c.drawable;
    r->drawableId = c.drawableId;
    r->hlhsrMode = 1;
    std::memcpy(r->npcSubvolume, window, sizeof window);
    FullViewport(&r->viewport, c.drawable);
    r->backgroundColour = ddColourSpecifier{};
    r->clearImage = 0;
    r->clearZ = 1;
    r->echoMode = 0;
    r->isResource = 0;
    if (int err = OwnViewTable(c.drawable, &wks->requestedViews)) {
        DeleteWks(handle);
        return err;
    }
    if (int err = OwnViewTable(c.drawable, &r->lookupTables[PEXViewLUT - 1])) {
        DeleteWks(handle);
        return err;
    }
    for (CARD16 v = 0; v < kWksViews; v++) {
        CARD16 status = 0;
        ddLUTSlotHead* slot = nullptr;
        if (InquireLUTEntryAddress(PEXViewLUT, r->lookupTables[PEXViewLUT - 1], v, &status,
                                   &slot) == Success &&
            status != 0)
            (void)mi_add_ord_view(&wks->views, v);
    }
    for (int t = 0; t < WKS_TABLES; t++) {
        ddLUTResource* lut = c.tables[t];
        if (!lut) continue;
        if (int err = UpdateLUTRefs(lut, handle, LUT_WKS_REF, false)) {
            DeleteWks(handle);
            return err;
        }
        r->lookupTables[kTypeOfTable[t] - 1] = lut;
    }
    for (int n = 0; n < 4; n++) {
        DeviceHandle* set = c.nameSets[n];
        if (!set) continue;
        if (int err = UpdateNSRefs(set, handle, PEXNSWksRef, false)) {
            DeleteWks(handle);
            return err;
        }
        r->nameSets[DD_HIGH_INCL_NS + n] = set;
    }
    if (int err = InitRenderer(r)) {
        DeleteWks(handle);
        return err;
    }
    // Refused rather than quietly single-buffered.  An input-only window
    // never draws, so it needs none.
    if (wks->currentBufferMode == PEXDoubleBuffered && d->depth != 0 &&
        MakeBackBuffer(wks) != Success) {
        DeleteWks(handle);
        return BadAlloc;
    }
    return Success;
}

namespace {
void (*releaseHook)(DeviceHandle*) = nullptr;
} // namespace

int FreePhigsWks(DeviceHandle* handle, XID) {
    ddPhigsWks* wks = WksOf(handle);
    handle->id = kLostDrawable;
    if (wks && wks->refCount > 0) {
        wks->freed = 1;
        return Success;
    }
    DeleteWks(handle);
    Xfree(handle);
    return Success;
}

void SetWksReleaseHook(void (*hook)(DeviceHandle*)) {
    releaseHook = hook;
}

void UpdateWksRefs(DeviceHandle* handle, bool remove) {
    ddPhigsWks* wks = WksOf(handle);
    if (!wks) return;
    if (!remove) {
        wks->refCount++;
        return;
    }
    if (wks->refCount > 0) wks->refCount--;
    if (wks->freed && wks->refCount == 0) {
        if (releaseHook) releaseHook(handle);
        DeleteWks(handle);
        Xfree(handle);
    }
}

void LostXResource(DeviceHandle* handle) {
    ddPhigsWks* wks = WksOf(handle);
    if (!wks || !wks->renderer) return;
    FreeBackBuffer(wks);
    wks->renderer->drawable = nullptr;
    wks->renderer->drawableId = kLostDrawable;
}

int InquireWksInfo(DeviceHandle* handle, const CARD32 mask[2], CARD32* count,
                   PexReplyBuffer* buffer) {
    const ddPhigsWks* wks = WksOf(handle);
    const ddRenderer* r = wks->renderer;
    std::uint64_t bytes = 0;
    for (int bit = 0; bit < 32; bit++) {
        if (!(mask[0] >> bit & 1)) continue;
        bytes += bit == 4               ? 4 + 4 * std::uint64_t{wks->views.numDefined}
                 : bit == 6 || bit == 7 ? 24
                 : bit == 8 || bit == 9 ? 20
                 : bit == 29            ? 4 + 8 * std::uint64_t{wks->numPosted}
                                        : 4;
    }
    for (int bit = 0; bit < 2; bit++)
        if (mask[1] >> bit & 1) bytes += 4;
    if (32 + bytes > static_cast<std::uint64_t>(buffer->bufSize) &&
        puBuffRealloc(buffer, bytes) != Success)
        return BadAlloc;
    CARD8* out = buffer->pHead;
    CARD32 items = 0;
    auto word = [&](CARD32 v) {
        StoreAt<CARD32>(out, v);
        out += 4;
    };
    auto floats = [&](const float* f) {
        for (int i = 0; i < 6; i++)
            StoreAt<float>(out + 4 * i, f[i]);
        out += 24;
    };
    for (int bit = 0; bit < 32; bit++) {
        if (!(mask[0] >> bit & 1)) continue;
        items++;
        if (bit >= 14 && bit <= 24) {
            word(IdOf(r->lookupTables[kInquiryTables[bit - 14] - 1]));
            continue;
        }
        if (bit >= 25 && bit <= 28) {
            word(IdOf(r->nameSets[DD_HIGH_INCL_NS + (bit - 25)]));
            continue;
        }
        switch (bit) {
        case 0:
            word(static_cast<CARD32>(static_cast<INT32>(wks->displayUpdate)));
            break;
        case 1:
            word(wks->visualState);
            break;
        case 2:
            word(wks->displaySurface);
            break;
        case 3:
            word(wks->viewUpdate);
            break;
        case 4:
            word(wks->views.numDefined);
            for (CARD16 i = 0; i < wks->views.numNodes; i++)
                if (wks->views.nodes[i].defined) word(wks->views.nodes[i].lo);
            items += wks->views.numDefined > 0 ? wks->views.numDefined - 1u : 0u;
            break;
        case 5:
            word(wks->wksUpdate);
            break;
        case 6:
            floats(wks->requestedWindow);
            break;
        case 7:
            floats(r->npcSubvolume);
            break;
        case 8:
            out = StoreViewport(out, wks->requestedViewport);
            break;
        case 9:
            out = StoreViewport(out, r->viewport);
            break;
        case 10:
            word(wks->hlhsrUpdate);
            break;
        case 11:
            word(static_cast<CARD32>(static_cast<INT32>(wks->requestedHlhsrMode)));
            break;
        case 12:
            word(static_cast<CARD32>(static_cast<INT32>(r->hlhsrMode)));
            break;
        case 13:
            word(static_cast<CARD32>(r->drawableId));
            break;
        case 29:
            word(wks->numPosted);
            for (CARD32 i = 0; i < wks->numPosted; i++) {
                word(IdOf(wks->postings[i].structure));
                StoreAt<float>(out, wks->postings[i].priority);
                out += 4;
            }
            break;
        case 30:
            word(0);
            break;
        case 31:
            word(wks->bufferUpdate);
            break;
        default:
            break;
        }
    }
    if (mask[1] & 0x1) word(static_cast<CARD16>(wks->requestedBufferMode)), items++;
    if (mask[1] & 0x2) word(static_cast<CARD16>(wks->currentBufferMode)), items++;
    *count = items;
    buffer->dataSize = static_cast<INT32>(bytes);
    return Success;
}

namespace {

bool Ordered(float lo, float hi) {
    return lo < hi; // false for NaN
}

bool Defers(const ddPhigsWks* wks) {
    return wks->dynamics[kDynWksTransform] != 0 && wks->displayUpdate != PEXVisualizeEach;
}

void ApplyPendingTransform(ddPhigsWks* wks) {
    ddRenderer* r = wks->renderer;
    if (wks->wksUpdateFlags & 0x1) {
        std::memcpy(r->npcSubvolume, wks->requestedWindow, sizeof r->npcSubvolume);
        r->attributesChanged |= PEXDynNpcSubvolume;
    }
    if (wks->wksUpdateFlags & 0x2) {
        r->viewport = wks->requestedViewport;
        r->attributesChanged |= PEXDynViewport;
    }
    wks->wksUpdateFlags = 0;
    wks->wksUpdate = 0;
}

int ChangeTransform(ddPhigsWks* wks, CARD8 flag) {
    wks->wksUpdateFlags |= flag;
    if (Defers(wks)) {
        wks->wksUpdate = 1;
        wks->visualState = PEXDeferred;
        return Success;
    }
    ApplyPendingTransform(wks);
    return miDealWithDynamics(kDynWksTransform, wks->selfList);
}

} // namespace

int SetWksWindow(DeviceHandle* handle, const float v[6]) {
    ddPhigsWks* wks = WksOf(handle);
    if (!wks) return BadValue;
    for (int i = 0; i < 3; i++)
        if (!Ordered(v[i], v[i + 3])) return BadValue;
    std::memcpy(wks->requestedWindow, v, sizeof wks->requestedWindow);
    return ChangeTransform(wks, 0x1);
}

int SetWksViewport(DeviceHandle* handle, const ddViewport& viewport) {
    ddPhigsWks* wks = WksOf(handle);
    if (WksWithoutDrawable(wks)) return BadDrawable;
    ddViewport v = viewport;
    if (v.useDrawable) {
        FullViewport(&v, wks->renderer->drawable);
    } else if (!Ordered(static_cast<float>(v.minX), static_cast<float>(v.maxX)) ||
               !Ordered(static_cast<float>(v.minY), static_cast<float>(v.maxY)) ||
               !Ordered(v.minZ, v.maxZ)) {
        return BadValue;
    }
    wks->requestedViewport = v;
    return ChangeTransform(wks, 0x2);
}

namespace {

bool InputOnly(const Drawable* d) {
    constexpr CARD8 kInputOnly = 2; // a window class
    return d->type == DrawableWindow && d->drawableClass == kInputOnly;
}

int ApplyPending(ddPhigsWks* wks) {
    ddRenderer* r = wks->renderer;
    if (wks->viewUpdate) {
        for (CARD16 v = 0; v < kWksViews; v++)
            if (wks->pendingViews >> v & 1)
                if (int err = miApplyRequestedView(wks, v)) return err;
        wks->pendingViews = 0;
        wks->viewUpdate = 0;
    }
    if (wks->wksUpdate) ApplyPendingTransform(wks);
    if (wks->hlhsrUpdate) {
        r->hlhsrMode = wks->requestedHlhsrMode;
        r->attributesChanged |= PEXDynHlhsrMode;
        wks->hlhsrUpdate = 0;
    }
    if (wks->bufferUpdate) {
        wks->currentBufferMode = wks->requestedBufferMode;
        if (wks->currentBufferMode != PEXDoubleBuffered) FreeBackBuffer(wks);
        wks->bufferUpdate = 0;
    }
    return Success;
}

// The whole drawable in the pixel of colour-table entry 0.
int ClearDrawable(ddRenderer* r, Drawable* d) {
    ddColourSpecifier entry0{};
    entry0.colourType = PEXIndexedColour;
    ddColourSpecifier rgb = entry0;
    (void)miConvertColor(r, &entry0, PEXRgbFloatColour, &rgb);
    CARD32 pixel = 0;
    (void)miColourtoIndex(r, 0, &rgb, &pixel);
    GC* gc = GetScratchGC(d->depth, d->pScreen);
    if (!gc) return BadAlloc;
    (void)ChangeGC(gc, GCForeground, &pixel);
    ValidateGC(d, gc);
    ::Rectangle all = {0, 0, d->width, d->height};
    gc->ops->PolyFillRect(d, gc, 1, &all);
    FreeScratchGC(gc);
    return Success;
}

// The postings, lowest priority first, inside one begin and end, each
// structure at a level of its own from a fresh state, drawn into target
// (the drawable or the back buffer, of the same size).
int miTraverse(ddPhigsWks* wks, Drawable* target) {
    ddRenderer* r = wks->renderer;
    if (WksWithoutDrawable(wks)) return BadDrawable;
    if (wks->numPosted == 0) return Success;
    Drawable* own = r->drawable;
    r->drawable = target;
    int err = BeginRendering(r, target);
    if (err != Success) {
        r->drawable = own;
        return err;
    }
    // One state for all: a fresh one is its scalars reset (the chain is
    // written before it is read).
    TraversalState state;
    // A posting that would take the redraw past the budget is left out:
    // a change or exposure must not stall the server.
    std::uint64_t left = kMaxTraversalWork;
    BeginWorkCount();
    for (CARD32 i = 0; i < wks->numPosted && err == Success; i++) {
        DeviceHandle* s = wks->postings[i].structure;
        const ddStructure* st = StructOf(s);
        if (!st || st->numElements == 0) continue;
        const std::uint64_t work = NetworkWork(s);
        if (work > left) continue;
        left -= work;
        if ((err = BeginStructure(r, s->id)) != Success) break;
        state.mode = TRAVERSE_EXECUTE;
        state.pickId = state.offsetBase = 0;
        state.pickStartEntry = state.searchStartEntry = 0;
        state.depth = 0;
        err = traverser(r, s, 1, st->numElements, nullptr, nullptr, &state);
        (void)EndStructure(r);
        wks->displaySurface = 1;
    }
    const int ended = EndRendering(r);
    r->drawable = own;
    return err != Success ? err : ended;
}

// The buffer mode the next redraw draws in.
INT16 NextBufferMode(const ddPhigsWks* wks) {
    return wks->bufferUpdate ? wks->requestedBufferMode : wks->currentBufferMode;
}

} // namespace

int RedrawStructures(DeviceHandle* handle) {
    ddPhigsWks* wks = WksOf(handle);
    if (WksWithoutDrawable(wks)) return BadDrawable;
    ddRenderer* r = wks->renderer;
    if (InputOnly(r->drawable)) return BadMatch;
    // Double-buffered, the frame is drawn whole before the drawable shows
    // it; without a back buffer it is drawn on the drawable itself.
    Drawable* target = r->drawable;
    if (NextBufferMode(wks) == PEXDoubleBuffered && MakeBackBuffer(wks) == Success)
        target = &wks->backBuffer->drawable;
    const bool buffered = target != r->drawable;
    if (buffered) wks->backBufferShown = 0;
    if (int err = ClearDrawable(r, target)) return err;
    wks->displaySurface = 0;
    if (int err = ApplyPending(wks)) return err;
    int err = miTraverse(wks, target);
    if (buffered && err == Success) err = ShowBackBuffer(wks, nullptr, 0);
    // A frame that failed part-way is not shown: the old one stays, and
    // stays to be redrawn.
    wks->visualState = buffered && err != Success ? PEXDeferred : PEXCorrect;
    return err;
}

int CheckRedrawWork(DeviceHandle* handle) {
    const ddPhigsWks* wks = WksOf(handle);
    // A redraw without a drawable answers for itself.
    if (WksWithoutDrawable(wks)) return Success;
    BeginWorkCount();
    std::uint64_t sum = 0;
    for (CARD32 i = 0; i < wks->numPosted && sum <= kMaxTraversalWork; i++)
        sum = AddWork(sum, NetworkWork(wks->postings[i].structure));
    return sum > kMaxTraversalWork ? BadAlloc : Success;
}

int RedrawClipRegion(DeviceHandle* handle, CARD32 count, const CARD8* rects) {
    ddPhigsWks* wks = WksOf(handle);
    if (WksWithoutDrawable(wks)) return BadDrawable;
    ddRenderer* r = wks->renderer;
    if (InputOnly(r->drawable)) return BadMatch;
    if (int err = CheckRedrawWork(handle)) return err;
    puList* clip = r->clipList;
    clip->numObj = 0;
    for (CARD32 i = 0; i < count; i++) {
        const CARD8* at = rects + std::size_t{i} * 8;
        const ddDeviceRect box{LoadAt<INT16>(at), LoadAt<INT16>(at + 2), LoadAt<INT16>(at + 4),
                               LoadAt<INT16>(at + 6)};
        if (puAddToList(&box, 1, clip) != Success) {
            clip->numObj = 0;
            return BadAlloc;
        }
    }
    r->attributesChanged |= PEXDynClipList;
    // The back buffer holds the frame shown: the region is redrawn there
    // and copied over.  Otherwise it is drawn on the drawable itself.
    const bool buffered = wks->currentBufferMode == PEXDoubleBuffered && BackBufferShown(wks);
    Drawable* target = buffered ? &wks->backBuffer->drawable : r->drawable;
    int err = miTraverse(wks, target);
    if (buffered) {
        wks->backBufferShown = 0;
        ::Rectangle* shown = nullptr;
        int n = 0;
        if (err == Success) err = miClipListRects(clip, r->drawable->height, &shown, &n);
        if (err == Success) err = ShowBackBuffer(wks, shown, n);
        Xfree(shown);
    }
    clip->numObj = 0;
    r->attributesChanged |= PEXDynClipList;
    return err;
}

int ExecuteDeferred(DeviceHandle*) {
    return Success;
}

int UpdateWks(DeviceHandle* handle) {
    ddPhigsWks* wks = WksOf(handle);
    if (WksWithoutDrawable(wks)) return BadDrawable;
    if (wks->visualState == PEXCorrect) return Success;
    if (int err = CheckRedrawWork(handle)) return err;
    return RedrawStructures(handle);
}

int SetDisplayUpdateMode(DeviceHandle* handle, INT16 mode) {
    ddPhigsWks* wks = WksOf(handle);
    if (WksWithoutDrawable(wks)) return BadDrawable;
    if (mode < PEXVisualizeEach || mode > PEXVisualizeWhenever) return BadValue;
    wks->displayUpdate = mode;
    if (mode == PEXVisualizeEach && wks->visualState != PEXCorrect) {
        if (int err = RedrawStructures(handle)) return err;
        wks->visualState = PEXCorrect;
    }
    return Success;
}

namespace {

// HLHSR and buffer mode wait while something is drawn.
bool DefersSurface(const ddPhigsWks* wks, int kind) {
    return wks->dynamics[kind] != 0 && wks->displaySurface != 0;
}

} // namespace

int SetHlhsrMode(DeviceHandle* handle, INT16 mode) {
    ddPhigsWks* wks = WksOf(handle);
    if (WksWithoutDrawable(wks)) return BadDrawable;
    if (mode != 1) return BadValue;
    wks->requestedHlhsrMode = mode;
    if (DefersSurface(wks, kDynHlhsrMode)) {
        wks->hlhsrUpdate = 1;
        wks->visualState = PEXDeferred;
        return Success;
    }
    wks->renderer->hlhsrMode = mode;
    wks->renderer->attributesChanged |= PEXDynHlhsrMode;
    return Success;
}

int SetBufferMode(DeviceHandle* handle, CARD16 mode) {
    ddPhigsWks* wks = WksOf(handle);
    if (WksWithoutDrawable(wks)) return BadDrawable;
    if (mode > 1) return BadValue;
    wks->requestedBufferMode = static_cast<INT16>(mode);
    if (DefersSurface(wks, kDynBufferModify)) {
        wks->bufferUpdate = 1;
        wks->visualState = PEXDeferred;
        return Success;
    }
    wks->currentBufferMode = static_cast<INT16>(mode);
    if (mode != PEXDoubleBuffered) FreeBackBuffer(wks);
    return Success;
}

void InquireWksDynamics(CARD8 out[kDynKinds]) {
    std::memset(out, 1, kDynKinds);
}

int miDealWithDynamics(int kind, puList* workstations) {
    if (!workstations || kind < 0 || kind >= kDynKinds) return Success;
    // A redraw may not change the list, but read it by index all the same.
    for (CARD32 i = 0; i < workstations->numObj; i++) {
        DeviceHandle* handle;
        std::memcpy(&handle, static_cast<const CARD8*>(workstations->pList) + i * sizeof handle,
                    sizeof handle);
        ddPhigsWks* wks = WksOf(handle);
        if (!wks) continue;
        const CARD8 how = wks->dynamics[kind];
        switch (wks->displayUpdate) {
        case PEXVisualizeEach:
            if (how != 0 || wks->visualState != PEXCorrect) {
                // A workstation without its drawable has nothing to show.
                if (WksWithoutDrawable(wks)) break;
                if (int err = RedrawStructures(handle)) return err;
                wks->visualState = PEXCorrect;
            }
            break;
        case PEXSimulateSome:
            if (how == 1)
                wks->visualState = PEXDeferred;
            else if (how == 2 && wks->visualState != PEXDeferred)
                wks->visualState = PEXSimulated;
            break;
        case PEXVisualizeEasy:
        case PEXVisualizeNone:
        case PEXVisualizeWhenever:
            if (how != 0) wks->visualState = PEXDeferred;
            break;
        default:
            break;
        }
    }
    return Success;
}

int miDealWithStructDynamics(int kind, DeviceHandle* structure) {
    const ddStructure* s = StructOf(structure);
    if (!s || (!s->postedTo->numObj && !s->appearOn->numObj)) return Success;
    puList* shown = puCreateList(PU_WKS_REFS);
    if (!shown || puMergeLists(s->postedTo, s->appearOn, shown) != Success) {
        if (shown) puDeleteList(shown);
        return BadAlloc;
    }
    const int err = miDealWithDynamics(kind, shown);
    puDeleteList(shown);
    return err;
}

int miDealWithNSDynamics(const DeviceHandle* nameSet) {
    const ddNameSet* set = NameSetOf(nameSet);
    if (!set || !set->workstations->numObj) return Success;
    puList* highlight = puCreateList(PU_WKS_REFS);
    puList* invisibility = puCreateList(PU_WKS_REFS);
    int err = highlight && invisibility ? Success : BadAlloc;
    for (CARD32 i = 0; i < set->workstations->numObj && err == Success; i++) {
        DeviceHandle* handle;
        std::memcpy(&handle,
                    static_cast<const CARD8*>(set->workstations->pList) + i * sizeof handle,
                    sizeof handle);
        const ddPhigsWks* wks = WksOf(handle);
        if (!wks || !wks->renderer) continue;
        DeviceHandle* const* sets = wks->renderer->nameSets;
        if (sets[DD_HIGH_INCL_NS] == nameSet || sets[DD_HIGH_EXCL_NS] == nameSet)
            err = puAddToList(&handle, 1, highlight);
        if (err == Success &&
            (sets[DD_INVIS_INCL_NS] == nameSet || sets[DD_INVIS_EXCL_NS] == nameSet))
            err = puAddToList(&handle, 1, invisibility);
    }
    if (err == Success) err = miDealWithDynamics(kDynHighlightFilter, highlight);
    if (err == Success) err = miDealWithDynamics(kDynInvisibilityFilter, invisibility);
    if (highlight) puDeleteList(highlight);
    if (invisibility) puDeleteList(invisibility);
    return err;
}

int PostStructure(DeviceHandle* handle, DeviceHandle* structure, double priority) {
    ddPhigsWks* wks = WksOf(handle);
    if (!wks) return BadValue;
    const float p = static_cast<float>(priority);
    const int old = FindPosting(wks, structure);
    const bool fresh = old < 0;
    if (!fresh) {
        RemovePosting(wks, static_cast<CARD32>(old));
    } else if (wks->numPosted == wks->maxPosted) {
        const CARD32 more = wks->maxPosted ? wks->maxPosted * 2 : 8;
        if (more < wks->maxPosted || more > 0x10000000) return BadAlloc;
        auto* grown = static_cast<ddPosting*>(Xrealloc(wks->postings, more * sizeof(ddPosting)));
        if (!grown) return BadAlloc;
        wks->postings = grown;
        wks->maxPosted = more;
    }
    if (fresh) {
        if (int err = UpdateStructRefs(structure, handle, REF_POSTING, false)) return err;
    }
    // Before the first posting of a higher priority.
    CARD32 at = 0;
    while (at < wks->numPosted && !(wks->postings[at].priority > p))
        at++;
    std::memmove(wks->postings + at + 1, wks->postings + at,
                 (wks->numPosted - at) * sizeof(ddPosting));
    wks->postings[at] = ddPosting{structure, p};
    wks->numPosted++;
    // The posting is made: what the redraw meets is not its answer.
    (void)miDealWithDynamics(kDynPost, wks->selfList);
    return Success;
}

int UnpostStructure(DeviceHandle* handle, DeviceHandle* structure) {
    ddPhigsWks* wks = WksOf(handle);
    if (!wks) return UpdateStructRefs(structure, handle, REF_POSTING, true);
    const int at = FindPosting(wks, structure);
    if (at < 0) return Success;
    if (int err = UpdateStructRefs(structure, handle, REF_POSTING, true)) return err;
    RemovePosting(wks, static_cast<CARD32>(at));
    return miDealWithDynamics(kDynUnpost, wks->selfList);
}

int UnpostAllStructures(DeviceHandle* handle) {
    ddPhigsWks* wks = WksOf(handle);
    if (!wks) return Success;
    while (wks->numPosted > 0) {
        const CARD32 last = wks->numPosted - 1;
        if (int err = UpdateStructRefs(wks->postings[last].structure, handle, REF_POSTING, true))
            return err;
        wks->numPosted = last;
    }
    return miDealWithDynamics(kDynUnpost, wks->selfList);
}

int miGetStructurePriority(DeviceHandle* handle, DeviceHandle* structure, double* priority) {
    *priority = 0.0;
    const ddPhigsWks* wks = WksOf(handle);
    const int at = wks ? FindPosting(wks, structure) : -1;
    if (at < 0) return 0;
    *priority = wks->postings[at].priority;
    return 1;
}

} // namespace pexdd
