// The pick-device and pick-measure requests: each finds what it names,
// reads its values no further than the request's end and hands typed
// values to the device layer's pick code.
#include "pex/protocol/pexpickdev.h"

#include <cstdint>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "core/swap/swap.h"
#include "pex/device/ddpex.h"
#include "pex/device/phigswks.h"
#include "pex/device/pickdev.h"
#include "pex/device/pulist.h"
#include "pex/protocol/pexfields.h"
#include "pex/protocol/pexreply.h"

using pexdd::DeviceHandle;

using pexfield::Values;

namespace {

// The workstation and the pick measure named at byte at of the request.
int WksAt(PexClientContext* ctx, const CARD8* request, Mask access, DeviceHandle*& wks) {
    // Both device requests carry the workstation's ID at byte 8, whereas MeasureAt reads the
    // measure's ID at byte 4.
    return PexLookupAt(ctx, request, 8, PEXWksType, access, PEXPhigsWksError, wks);
}
int MeasureAt(PexClientContext* ctx, const CARD8* request, Mask access, DeviceHandle*& measure) {
    return PexLookupAt(ctx, request, 4, PEXPickType, access, PEXPickMeasureError, measure);
}

} // namespace

// Checks the workstation, then the float format, and only then opens the reply, so a request
// refused by either check leaves the reply buffer alone.
int PEXGetPickDevice(PexClientContext* ctx, CARD8* request) {
    DeviceHandle* wks;
    if (int err = WksAt(ctx, request, SecurityReadAccess, wks)) return err;
    if (!PexFormatKnown(LoadAt<CARD16>(request + 4)))
        return PexFail(ctx, PexErrorBase + PEXFloatingPointFormatError, 0);
    const auto type = LoadAt<INT16>(request + 6);
    PexBeginReply(pPEXBuffer);
    CARD32 count = 0;
    if (int err =
            pexdd::InquirePickDevice(wks, type, LoadAt<CARD32>(request + 12), &count, pPEXBuffer))
        return PexDeviceResult(ctx, err);
    return PexSendReply(ctx, static_cast<std::size_t>(pPEXBuffer->dataSize));
}

// The device type is at byte 12 and the item mask at 16. From byte 20 on come the values of the
// set bits, lowest bit first, with no room for clear ones: mask 0x5 means bit 0's value at byte 20
// and bit 2's right behind it.
int PEXChangePickDevice(PexClientContext* ctx, CARD8* request) {
    DeviceHandle* wks;
    if (int err = WksAt(ctx, request, SecurityWriteAccess, wks)) return err;
    if (!PexFormatKnown(LoadAt<CARD16>(request + 4)))
        return PexFail(ctx, PexErrorBase + PEXFloatingPointFormatError, 0);
    const auto type = LoadAt<INT16>(request + 12);
    pexdd::ddPickDeviceChange change{};
    change.mask = LoadAt<CARD32>(request + 16);
    // One bit outside the known items refuses the whole request before a value is read, and the
    // mask goes back as the error's value.
    if (change.mask & ~CARD32{pexdd::PEXPDAllItems}) return PexFail(ctx, BadValue, change.mask);
    Values v(request + 20, PexRequestEnd(ctx, request));
    // Declared outside the lambda so that the one puDeleteList below covers each way out of it,
    // errors included.
    puList* path = nullptr;
    // Every value is read and resolved before the device sees any.
    auto walk = [&]() -> int {
        for (int bit = 0; bit < 9; bit++) {
            if (!(change.mask >> bit & 1)) continue;
            // Each item begins with a word of four bytes: the value itself, a count, or the start
            // of a longer value.
            if (!v.Has(4)) return BadLength;
            const CARD8* word = v.Take(4);
            switch (CARD32{1} << bit) {
            case pexdd::PEXPDPickStatus:
                change.status = LoadAt<INT16>(word);
                break;
            case pexdd::PEXPDPickPath: {
                const CARD32 n = LoadAt<CARD32>(word);
                // The product is formed in 64 bits: a count of 357913942 times 12 is 4294967304,
                // which in 32 bits would wrap to 8 and pass the check.
                if (!v.Has(std::uint64_t{n} * 12)) return BadLength;
                const CARD8* entries = v.Take(std::uint64_t{n} * 12);
                // A count of 0 still makes a list, so an empty path reaches the device as an empty
                // list and not as a null pointer.
                path = puCreateList(PU_PICK_PATH);
                if (!path) return PexDeviceResult(ctx, BadAlloc);
                for (CARD32 i = 0; i < n; i++) {
                    const CARD8* e = entries + std::size_t{i} * 12;
                    DeviceHandle* s = PexLookup<DeviceHandle>(ctx, LoadAt<CARD32>(e), PEXStructType,
                                                              SecurityReadAccess);
                    if (!s) return PexErrorBase + PEXStructureError;
                    const pexdd::ddPickPath entry{s, LoadAt<CARD32>(e + 4), LoadAt<CARD32>(e + 8)};
                    if (puAddToList(&entry, 1, path) != Success)
                        return PexDeviceResult(ctx, BadAlloc);
                }
                change.path = path;
                break;
            }
            case pexdd::PEXPDPickPathOrder:
                change.pathOrder = LoadAt<INT16>(word);
                break;
            case pexdd::PEXPDPickIncl:
            case pexdd::PEXPDPickExcl: {
                // Both name sets share this lookup; bit 3 fills the inclusion set and the other
                // bit the exclusion set.
                DeviceHandle* set = PexLookup<DeviceHandle>(ctx, LoadAt<CARD32>(word), PEXNameType,
                                                            SecurityReadAccess);
                if (!set) return PexErrorBase + PEXNameSetError;
                (bit == 3 ? change.inclusion : change.exclusion) = set;
                break;
            }
            case pexdd::PEXPDPickDataRec: {
                // The word is a byte count, and the data behind it is padded to four bytes: 5
                // becomes 8. The data is stepped over unread. Adding 3 in 64 bits keeps a count
                // near the 32-bit limit from wrapping to a small one.
                const std::uint64_t n =
                    (std::uint64_t{LoadAt<CARD32>(word)} + 3) & ~std::uint64_t{3};
                if (!v.Has(n)) return BadLength;
                v.Take(n);
                break;
            }
            case pexdd::PEXPDPromptEchoType:
                change.promptEchoType = LoadAt<INT16>(word);
                break;
            case pexdd::PEXPDEchoVolume: {
                if (!v.Has(16)) return BadLength;
                // The first word of the twenty is the one already taken.
                v.Take(16);
                change.echoVolume = pexdd::LoadViewport(word);
                break;
            }
            // The echo switch is the one item without a case label of its own.
            default:
                change.echoSwitch = LoadAt<INT16>(word);
                break;
            }
        }
        return PexDeviceResult(ctx, pexdd::ChangePickDevice(wks, type, change));
    };
    const int result = walk();
    // The list dies here whatever the result, so change.path is good only for the length of the
    // ChangePickDevice call.
    if (path) puDeleteList(path);
    return result;
}

int PEXCreatePickMeasure(PexClientContext* ctx, CARD8* request) {
    const XID id = LoadAt<CARD32>(request + 8);
    if (!LegalNewID(id, ctx->client)) return PexFail(ctx, BadIDChoice, id);
    // XPtr owns the zeroed handle until release(), so each return before AddResource frees it.
    XPtr<DeviceHandle> handle(static_cast<DeviceHandle*>(Xcalloc(sizeof(DeviceHandle))));
    if (!handle) return PexDeviceResult(ctx, BadAlloc);
    DeviceHandle* wks =
        PexLookup<DeviceHandle>(ctx, LoadAt<CARD32>(request + 4), PEXWksType, SecurityReadAccess);
    if (!wks) return PexErrorBase + PEXPhigsWksError;
    handle->id = id;
    // The measure is built before its ID is registered, so a lookup cannot find a half-made one.
    if (int err = pexdd::CreatePickMeasure(wks, LoadAt<INT16>(request + 12), handle.get()))
        return PexDeviceResult(ctx, err);
    // A failed add has freed the measure through its delete function.
    if (!AddResource(id, PEXPickType, handle.release())) return PexDeviceResult(ctx, BadAlloc);
    return Success;
}

int PEXFreePickMeasure(PexClientContext* ctx, CARD8* request) {
    return PexFreeResource(ctx, LoadAt<CARD32>(request + 4), PEXPickType,
                           PexErrorBase + PEXPickMeasureError);
}

int PEXGetPickMeasure(PexClientContext* ctx, CARD8* request) {
    DeviceHandle* measure;
    if (int err = MeasureAt(ctx, request, SecurityReadAccess, measure)) return err;
    PexBeginReply(pPEXBuffer);
    CARD32 count = 0;
    if (int err =
            pexdd::InquirePickMeasure(measure, LoadAt<CARD32>(request + 8), &count, pPEXBuffer))
        return PexDeviceResult(ctx, err);
    return PexSendReply(ctx, static_cast<std::size_t>(pPEXBuffer->dataSize));
}

int PEXUpdatePickMeasure(PexClientContext* ctx, CARD8* request) {
    DeviceHandle* measure;
    if (int err = MeasureAt(ctx, request, SecurityWriteAccess, measure)) return err;
    // The byte count is the client's word; the record the measure reads
    // must lie inside the request whatever it says.
    const pexdd::ddPickMeasure* m = pexdd::PickMeasureOf(measure);
    // The size follows from the measure's device type. A handle without a measure asks for 0 bytes
    // here and is left for UpdatePickMeasure to judge.
    const CARD32 bytes = m ? pexdd::PickInputBytes(m->deviceType) : 0;
    if (!pexfield::Fits(request + 12, PexRequestEnd(ctx, request), bytes)) return BadLength;
    return PexDeviceResult(ctx, pexdd::UpdatePickMeasure(measure, request + 12));
}
