// The workstation requests, and the record that ties each workstation to
// its drawable (kept under the drawable's own ID, so that destroying the
// drawable tells the workstations).
#include "pex/protocol/pexwks.h"

#include <cstdio>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "core/swap/swap.h"
#include "pex/device/ddlut.h"
#include "pex/device/phigswks.h"
#include "pex/device/pulist.h"
#include "pex/protocol/pexreply.h"
#include "pex/protocol/pexrequests.h"

using pexdd::DeviceHandle;

namespace {

// One drawable record per workstation creation; drawableId 1 marks one
// whose list has become empty.
struct WksDrawableEntry {
    XID wksId;
    // Points at the handle member of a WksHandle. That member comes first, so this address and the
    // WksHandle's own are the same and can be cast either way.
    DeviceHandle* wks;
};
// Lives in the resource table under the drawable's ID and outlasts its workstation if that goes
// first: the workstation then empties the record, and the memory waits for the drawable's end.
struct WksDrawable {
    // The drawable's resource ID while the workstation is listed, pexdd::kLostDrawable once it has
    // left. FreeWksDrawable compares it with the ID it is called for.
    XID drawableId;
    Drawable* drawable;
    // 1 from creation, 0 after the workstation has left. The entry may be followed only while this
    // is 1, since its handle may be freed afterwards.
    CARD32 numWks;
    WksDrawableEntry entry; // a record never lists more than one
};

// The drawable record of each workstation handle: the workstation must
// find it to leave it, and loses it when the drawable goes.
struct WksHandle {
    // Must stay the first member: LeaveDrawableList and FreeWksDrawable cast a DeviceHandle
    // pointer back to the WksHandle around it.
    DeviceHandle handle;
    // Null until creation has succeeded, after the drawable has gone and after the workstation has
    // left the list, so a non-null value can be followed.
    WksDrawable* record;
};

int PhigsWksError() {
    return PexErrorBase + PEXPhigsWksError;
}

// The format word of requests that carry one: IEEE or VAX floats.
bool FormatRefused(PexClientContext* ctx, const CARD8* request) {
    const CARD16 format = LoadAt<CARD16>(request + 4);
    if (PexFormatKnown(format)) return false;
    // This error has no offending value to report, so whatever an earlier request left here is
    // cleared.
    ctx->client->errorValue = 0;
    return true;
}

WksHandle* FindWks(PexClientContext* ctx, XID id, Mask access) {
    return PexLookup<WksHandle>(ctx, id, PEXWksType, access);
}

// The requests that change the workstation named at 4 through one device
// call.
template <typename Change>
int ChangeWks(PexClientContext* ctx, const CARD8* request, Change change) {
    // Fits just those requests that carry the workstation at 4. Where offset 4 holds the format
    // word the workstation is at 8, and the handler does its own lookup.
    WksHandle* w = FindWks(ctx, LoadAt<CARD32>(request + 4), SecurityWriteAccess);
    if (!w) return PhigsWksError();
    return PexDeviceResult(ctx, change(&w->handle));
}

// Empties the record instead of freeing it, because the resource table still holds it under the
// drawable's ID. With numWks at 0 and the marker in place, FreeWksDrawable later frees the memory
// without following the entry.
void RemoveWksFromDrawableList(XID id, WksDrawable* record) {
    if (record->numWks == 1 && record->entry.wksId == id) {
        record->numWks = 0;
        record->drawableId = pexdd::kLostDrawable;
    }
}

// A workstation kept by its pick measures still hears of its drawable's
// end; it leaves the drawable's list when it really goes.
void LeaveDrawableList(DeviceHandle* handle) {
    auto* w = reinterpret_cast<WksHandle*>(handle);
    // Null when the drawable went first or the workstation has already left, so a repeated call
    // changes nothing.
    if (!w->record) return;
    RemoveWksFromDrawableList(w->record->entry.wksId, w->record);
    w->record = nullptr;
}

} // namespace

// The delete function of a workstation resource. The drawable's record has to be left before the
// handle is freed, as the pointer to the record is stored beside the handle. If references remain,
// leaving is put off to the release hook; a handle without a device workstation counts as
// unreferenced and leaves at once.
int dipexFreePhigsWks(pointer value, XID id) {
    auto* w = static_cast<WksHandle*>(value);
    if (!w) return Success;
    const pexdd::ddPhigsWks* wks = pexdd::WksOf(&w->handle);
    if (wks && wks->refCount > 0) {
        pexdd::SetWksReleaseHook(LeaveDrawableList);
    } else {
        LeaveDrawableList(&w->handle);
    }
    // The device layer frees the handle (the first member) with the record.
    return pexdd::FreePhigsWks(&w->handle, id);
}

// The delete function of a drawable's record, with three outcomes. If the workstation is still
// listed it is told of the loss; if it left earlier the record is just freed; if the stored ID is
// neither this one nor the marker, a message is printed and no workstation is touched.
int FreeWksDrawable(pointer value, XID id) {
    auto* record = static_cast<WksDrawable*>(value);
    if (!record) return Success;
    if (record->drawableId != pexdd::kLostDrawable && record->drawableId != id)
        std::fprintf(stderr, "Corrupted wks-drawable list: %d %d", static_cast<int>(id),
                     static_cast<int>(record->drawableId));
    else if (record->drawableId == id && record->numWks == 1) {
        auto* w = reinterpret_cast<WksHandle*>(record->entry.wks);
        pexdd::LostXResource(record->entry.wks);
        // The record is freed just below. Without this, a later LeaveDrawableList would write into
        // freed memory.
        w->record = nullptr;
    }
    Xfree(record);
    return Success;
}

int PEXCreatePhigsWks(PexClientContext* ctx, CARD8* request) {
    Client* client = ctx->client;
    const XID id = LoadAt<CARD32>(request + 4);
    // Checked before anything is allocated or looked up, so a bad ID leaves nothing to undo.
    if (!LegalNewID(id, client)) return PexFail(ctx, BadIDChoice, id);
    const XID drawableId = LoadAt<CARD32>(request + 8);
    Drawable* d = SecurityLookupDrawable(drawableId, client, SecurityReadAccess);
    if (!d || !d->pScreen) return PexFail(ctx, BadDrawable, drawableId);

    // Gathers all the looked-up inputs first. Up to the allocation of the handle every refusal can
    // simply return.
    pexdd::ddWksCreation c{};
    c.drawable = d;
    c.drawableId = drawableId;
    // Looked up in this order; a table of another kind than its place is
    // refused like one that is not there, but as BadMatch.
    using namespace pexdd;
    // The slot serves twice: as the position of the table's ID in the request and as the index in
    // c.tables. The order of the rows decides which error a request with several bad tables gets.
    static constexpr struct {
        int slot;
        CARD16 type;
    } kLookups[WKS_TABLES] = {
        {WKS_LINE_LUT, PEXLineBundleLUT},
        {WKS_MARKER_LUT, PEXMarkerBundleLUT},
        {WKS_TEXT_LUT, PEXTextBundleLUT},
        {WKS_INTERIOR_LUT, PEXInteriorBundleLUT},
        {WKS_EDGE_LUT, PEXEdgeBundleLUT},
        {WKS_COLOUR_LUT, PEXColourLUT},
        {WKS_LIGHT_LUT, PEXLightLUT},
        {WKS_PATTERN_LUT, PEXPatternLUT},
        {WKS_TEXT_FONT_LUT, PEXTextFontLUT},
        {WKS_DEPTH_CUE_LUT, PEXDepthCueLUT},
        {WKS_COLOUR_APPROX_LUT, PEXColourApproxLUT},
    };
    for (const auto& l : kLookups) {
        // Slot 3, for example, is read at 12 + 4 * 3 = 24. Eleven ID words from 12 end at 56,
        // where the name set IDs begin.
        const XID lutId = LoadAt<CARD32>(request + 12 + 4 * l.slot);
        auto* lut = PexLookup<ddLUTResource>(ctx, lutId, PEXLutType, SecurityReadAccess);
        if (!lut) return PexErrorBase + PEXLookupTableError;
        if (lut->lutType != l.type) return PexFail(ctx, BadMatch, lutId);
        c.tables[l.slot] = lut;
    }
    // Four name set IDs at 56, 60, 64 and 68; the buffer mode follows at 72.
    for (int n = 0; n < 4; n++) {
        const XID setId = LoadAt<CARD32>(request + 56 + 4 * n);
        auto* set = PexLookup<DeviceHandle>(ctx, setId, PEXNameType, SecurityReadAccess);
        if (!set) return PexErrorBase + PEXNameSetError;
        c.nameSets[n] = set;
    }
    c.bufferMode = LoadAt<CARD16>(request + 72);

    // Zeroed, so the record pointer is null until it is set at the end. The XPtr frees the handle
    // on each early return below, until release() hands it to the resource table.
    XPtr<WksHandle> w(static_cast<WksHandle*>(Xcalloc(sizeof(WksHandle))));
    if (!w) return PexDeviceResult(ctx, BadAlloc);
    w->handle.id = id;
    // Allocated apart from the handle because the two have different lifetimes: the record goes
    // with the drawable, the handle with the workstation.
    auto* record = static_cast<WksDrawable*>(Xalloc(sizeof(WksDrawable)));
    if (!record) return PexDeviceResult(ctx, BadAlloc);
    *record = WksDrawable{drawableId, d, 1, {id, &w->handle}};
    // A failed add has run the record's delete function.
    if (!AddResource(drawableId, PEXWksDrawableType, record)) return PexDeviceResult(ctx, BadAlloc);
    // The record is already in the resource table and can't be freed here. It is emptied instead,
    // because w is freed on return and the drawable's end would otherwise follow a dead handle.
    if (int err = CreatePhigsWks(c, &w->handle)) {
        RemoveWksFromDrawableList(id, record);
        return PexDeviceResult(ctx, err);
    }
    // Linked before the workstation is added, so that a failed add, which runs dipexFreePhigsWks,
    // also takes the workstation off the drawable's list.
    w->record = record;
    // A failed add has freed the workstation through its delete function.
    if (!AddResource(id, PEXWksType, w.release())) return PexDeviceResult(ctx, BadAlloc);
    return Success;
}

int PEXFreePhigsWks(PexClientContext* ctx, CARD8* request) {
    const XID id = LoadAt<CARD32>(request + 4);
    // PhigsWksError() is what the client gets when the ID names no workstation it may free.
    return PexFreeResource(ctx, id, PEXWksType, PhigsWksError());
}

int PEXGetWksInfo(PexClientContext* ctx, CARD8* request) {
    WksHandle* w = FindWks(ctx, LoadAt<CARD32>(request + 8), SecurityReadAccess);
    if (!w) return PhigsWksError();
    // Two mask words, at 12 and 16, choose what is reported. The amount of data varies with them,
    // so the reply length is taken from the buffer's dataSize afterwards.
    const CARD32 mask[2] = {LoadAt<CARD32>(request + 12), LoadAt<CARD32>(request + 16)};
    PexBeginReply(pPEXBuffer);
    CARD32 count = 0;
    if (int err = pexdd::InquireWksInfo(&w->handle, mask, &count, pPEXBuffer))
        return PexDeviceResult(ctx, err);
    return PexSendReply(ctx, static_cast<std::size_t>(pPEXBuffer->dataSize));
}

namespace {

// Asks for read access even when posting or unposting: the handlers demand write access of the
// workstation, not of the structure.
DeviceHandle* FindStructure(PexClientContext* ctx, XID id) {
    return PexLookup<DeviceHandle>(ctx, id, PEXStructType, SecurityReadAccess);
}

} // namespace

int PEXPostStructure(PexClientContext* ctx, CARD8* request) {
    WksHandle* w = FindWks(ctx, LoadAt<CARD32>(request + 8), SecurityWriteAccess);
    if (!w) return PhigsWksError();
    DeviceHandle* s = FindStructure(ctx, LoadAt<CARD32>(request + 12));
    if (!s) return PexErrorBase + PEXStructureError;
    // The priority travels as a 32-bit float at 16 and is widened to the double the device call
    // takes.
    return pexdd::PostStructure(&w->handle, s, static_cast<double>(LoadAt<float>(request + 16)));
}

int PEXUnpostStructure(PexClientContext* ctx, CARD8* request) {
    WksHandle* w = FindWks(ctx, LoadAt<CARD32>(request + 4), SecurityWriteAccess);
    if (!w) return PhigsWksError();
    DeviceHandle* s = FindStructure(ctx, LoadAt<CARD32>(request + 8));
    if (!s) return PexErrorBase + PEXStructureError;
    return pexdd::UnpostStructure(&w->handle, s);
}

int PEXUnpostAllStructures(PexClientContext* ctx, CARD8* request) {
    WksHandle* w = FindWks(ctx, LoadAt<CARD32>(request + 4), SecurityWriteAccess);
    if (!w) return PhigsWksError();
    return pexdd::UnpostAllStructures(&w->handle);
}

int PEXRedrawAllStructures(PexClientContext* ctx, CARD8* request) {
    return ChangeWks(ctx, request, [](DeviceHandle* h) {
        // Runs first so that its error is returned before any redrawing has begun.
        if (int err = pexdd::CheckRedrawWork(h)) return err;
        return pexdd::RedrawStructures(h);
    });
}

int PEXUpdateWorkstation(PexClientContext* ctx, CARD8* request) {
    return ChangeWks(ctx, request, [](DeviceHandle* h) { return pexdd::UpdateWks(h); });
}

int PEXSetDisplayUpdateMode(PexClientContext* ctx, CARD8* request) {
    // The 16 bits are taken as signed, so 0xFFFF on the wire becomes -1.
    const auto mode = static_cast<INT16>(LoadAt<CARD16>(request + 8));
    return ChangeWks(ctx, request,
                     [mode](DeviceHandle* h) { return pexdd::SetDisplayUpdateMode(h, mode); });
}

int PEXSetWksWindow(PexClientContext* ctx, CARD8* request) {
    WksHandle* w = FindWks(ctx, LoadAt<CARD32>(request + 8), SecurityWriteAccess);
    if (!w) return PhigsWksError();
    // Comes after the lookup, so a request with both a bad workstation and a bad format is
    // answered with the workstation error. The floats are not looked at before the format is
    // known.
    if (FormatRefused(ctx, request)) return PexErrorBase + PEXFloatingPointFormatError;
    float volume[6];
    // Six consecutive floats, at offsets 12 to 32, gathered into an array for the device call.
    for (int i = 0; i < 6; i++)
        volume[i] = LoadAt<float>(request + 12 + 4 * i);
    return PexDeviceResult(ctx, pexdd::SetWksWindow(&w->handle, volume));
}

int PEXSetWksViewport(PexClientContext* ctx, CARD8* request) {
    WksHandle* w = FindWks(ctx, LoadAt<CARD32>(request + 8), SecurityWriteAccess);
    if (!w) return PhigsWksError();
    if (FormatRefused(ctx, request)) return PexErrorBase + PEXFloatingPointFormatError;
    return PexDeviceResult(ctx,
                           pexdd::SetWksViewport(&w->handle, pexdd::LoadViewport(request + 12)));
}

namespace {

// n items of size bytes from offset on lie inside the request.
bool ListFits(const PexClientContext* ctx, std::size_t offset, CARD32 n, std::size_t size) {
    const std::size_t bytes = PexRequestBytes(ctx);
    // The offset is compared first because the unsigned subtraction would wrap on a shorter
    // request. The product is formed in 64 bits: 0x20000001 items of 8 bytes are 4294967304 bytes,
    // which 32 bits would cut down to 8.
    return bytes >= offset && std::uint64_t{n} * size <= bytes - offset;
}

int TooShort(PexClientContext* ctx) {
    ctx->client->errorValue = 0;
    return BadLength;
}

} // namespace

int PEXGetDynamics(PexClientContext* ctx, CARD8* request) {
    // The drawable is looked up just to validate the request; the inquiry itself doesn't use it.
    const XID drawableId = LoadAt<CARD32>(request + 4);
    Drawable* d = SecurityLookupDrawable(drawableId, ctx->client, SecurityReadAccess);
    if (!d) return PexFail(ctx, BadDrawable, drawableId);
    PexBeginReply(pPEXBuffer);
    // The answer goes into the reply header at 8, so the reply is sent with no data behind it.
    pexdd::InquireWksDynamics(pPEXBuffer->pBuf + 8);
    return PexSendReply(ctx, 0);
}

int PEXGetViewRep(PexClientContext* ctx, CARD8* request) {
    WksHandle* w = FindWks(ctx, LoadAt<CARD32>(request + 8), SecurityReadAccess);
    if (!w) return PhigsWksError();
    PexBeginReply(pPEXBuffer);
    // Room for two view records, one behind the other. The buffer is grown before pHead is read,
    // since growing it may move it.
    if (puBuffRealloc(pPEXBuffer, 2 * pexdd::kViewRepBytes) != Success)
        return PexDeviceResult(ctx, BadAlloc);
    CARD16 pending = 0;
    CARD8* data = pPEXBuffer->pHead;
    if (int err = pexdd::InquireViewRep(&w->handle, LoadAt<CARD16>(request + 6), &pending, data,
                                        data + pexdd::kViewRepBytes))
        return PexDeviceResult(ctx, err);
    // The pending value belongs in the reply header, while the two records form the data behind
    // it.
    StoreAt<CARD16>(pPEXBuffer->pBuf + 8, pending);
    return PexSendReply(ctx, 2 * pexdd::kViewRepBytes);
}

int PEXRedrawClipRegion(PexClientContext* ctx, CARD8* request) {
    const CARD32 count = LoadAt<CARD32>(request + 8);
    // Each rectangle takes 8 bytes from offset 12, so a 20-byte request can hold one; a count of 2
    // is refused with BadLength before the workstation is even looked up.
    if (!ListFits(ctx, 12, count, 8)) return TooShort(ctx);
    WksHandle* w = FindWks(ctx, LoadAt<CARD32>(request + 4), SecurityWriteAccess);
    if (!w) return PhigsWksError();
    return PexDeviceResult(ctx, pexdd::RedrawClipRegion(&w->handle, count, request + 12));
}

int PEXExecuteDeferredActions(PexClientContext* ctx, CARD8* request) {
    return ChangeWks(ctx, request, [](DeviceHandle* h) { return pexdd::ExecuteDeferred(h); });
}

int PEXSetViewPriority(PexClientContext* ctx, CARD8* request) {
    return ChangeWks(ctx, request, [request](DeviceHandle* h) {
        return pexdd::SetViewPriority(h, LoadAt<CARD16>(request + 8), LoadAt<CARD16>(request + 10),
                                      LoadAt<CARD16>(request + 12));
    });
}

int PEXMapDCtoWC(PexClientContext* ctx, CARD8* request) {
    const CARD32 count = LoadAt<CARD32>(request + 12);
    if (!ListFits(ctx, 16, count, 8)) return TooShort(ctx);
    WksHandle* w = FindWks(ctx, LoadAt<CARD32>(request + 8), SecurityReadAccess);
    if (!w) return PhigsWksError();
    PexBeginReply(pPEXBuffer);
    // Each 8-byte device point can become a 12-byte world point, so room is made for all of them
    // although fewer may be mapped.
    if (puBuffRealloc(pPEXBuffer, std::uint64_t{count} * 12) != Success)
        return PexDeviceResult(ctx, BadAlloc);
    CARD32 mapped = 0;
    CARD16 view = 0;
    if (int err =
            pexdd::MapDcWc(&w->handle, count, request + 16, &mapped, pPEXBuffer->pHead, &view))
        return PexDeviceResult(ctx, err);
    StoreAt<CARD16>(pPEXBuffer->pBuf + 8, view);
    StoreAt<CARD32>(pPEXBuffer->pBuf + 12, mapped);
    // Sends just the points that were mapped: with a count of 3, 36 bytes are reserved, but if 2
    // are mapped 24 are sent. The header carries the mapped number at 12.
    return PexSendReply(ctx, std::size_t{mapped} * 12);
}

int PEXMapWCtoDC(PexClientContext* ctx, CARD8* request) {
    const CARD32 count = LoadAt<CARD32>(request + 12);
    // The reverse of PEXMapDCtoWC, so the sizes change places: 12 bytes a point come in and 8 go
    // out. Here the client names the view, at offset 6, and the header returns no view.
    if (!ListFits(ctx, 16, count, 12)) return TooShort(ctx);
    WksHandle* w = FindWks(ctx, LoadAt<CARD32>(request + 8), SecurityReadAccess);
    if (!w) return PhigsWksError();
    PexBeginReply(pPEXBuffer);
    if (puBuffRealloc(pPEXBuffer, std::uint64_t{count} * 8) != Success)
        return PexDeviceResult(ctx, BadAlloc);
    CARD32 mapped = 0;
    if (int err = pexdd::MapWcDc(&w->handle, count, request + 16, LoadAt<CARD16>(request + 6),
                                 &mapped, pPEXBuffer->pHead))
        return PexDeviceResult(ctx, err);
    StoreAt<CARD32>(pPEXBuffer->pBuf + 12, mapped);
    return PexSendReply(ctx, std::size_t{mapped} * 8);
}

int PEXSetViewRep(PexClientContext* ctx, CARD8* request) {
    // The view record starts at 12 and has a fixed size, so one check covers every read below,
    // including those made by the device call.
    if (PexRequestBytes(ctx) < 12 + pexdd::kViewRepBytes) return TooShort(ctx);
    WksHandle* w = FindWks(ctx, LoadAt<CARD32>(request + 8), SecurityWriteAccess);
    if (!w) return PhigsWksError();
    if (FormatRefused(ctx, request)) return PexErrorBase + PEXFloatingPointFormatError;
    // The record's first four bytes hold the view number, read as 16 bits at 12. The rest starts
    // at 16 and is therefore four bytes shorter than kViewRepBytes.
    return PexDeviceResult(ctx, pexdd::SetViewRep(&w->handle, LoadAt<CARD16>(request + 12),
                                                  request + 16, pexdd::kViewRepBytes - 4));
}

int PEXSetHlhsrMode(PexClientContext* ctx, CARD8* request) {
    const auto mode = static_cast<INT16>(LoadAt<CARD16>(request + 8));
    return ChangeWks(ctx, request,
                     [mode](DeviceHandle* h) { return pexdd::SetHlhsrMode(h, mode); });
}

int PEXSetWksBufferMode(PexClientContext* ctx, CARD8* request) {
    // Unlike the display update and HLHSR modes, this one stays unsigned.
    const CARD16 mode = LoadAt<CARD16>(request + 8);
    return ChangeWks(ctx, request,
                     [mode](DeviceHandle* h) { return pexdd::SetBufferMode(h, mode); });
}

int PEXGetWksPostings(PexClientContext* ctx, CARD8* request) {
    // Starts from a structure, not a workstation. The device call fills the buffer and leaves the
    // length of the list in dataSize.
    DeviceHandle* s = FindStructure(ctx, LoadAt<CARD32>(request + 4));
    if (!s) return PexErrorBase + PEXStructureError;
    PexBeginReply(pPEXBuffer);
    if (int err = pexdd::get_wks_postings(s, pPEXBuffer)) return PexDeviceResult(ctx, err);
    return PexSendReply(ctx, static_cast<std::size_t>(pPEXBuffer->dataSize));
}
