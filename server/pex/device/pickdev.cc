// Pick devices: their defaults, the inquiry and the checked change.
#include "pex/device/pickdev.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "base/xalloc.h"
#include "core/swap/swap.h"
#include "pex/device/ddpex.h"
#include "pex/device/ddpick.h"
#include "pex/device/ddstruct.h"
#include "pex/device/nameset.h"
#include "pex/device/phigswks.h"
#include "pex/device/traverse.h"

namespace pexdd {

namespace {

// The wire form of a viewport is the record's own layout, padded to 20.
static_assert(offsetof(ddViewport, minZ) == 4 && offsetof(ddViewport, maxX) == 8 &&
              offsetof(ddViewport, maxZ) == 12 && offsetof(ddViewport, useDrawable) == 16 &&
              sizeof(ddViewport) <= 20);
constexpr std::size_t kViewportBytes = 20;

// Holds the default records by device type - 1. Devices are made by copying these, and the path
// list is then created separately for each copy so that no two devices share one.
ddPickDevice pick_devices[kPickDeviceTypes];

const ddViewport viewportInit = {0, 0, 0.0f, 1, 1, 1.0f, 1};

// A null set means there is none to refer to. The referrer is the address of the device or measure
// record, so Release must be given the same address that was used here.
void Reference(DeviceHandle* set, void* referrer) {
    if (set) (void)UpdateNSRefs(set, referrer, PEXNSPickRef, false);
}
void Release(DeviceHandle* set, void* referrer) {
    if (set) (void)UpdateNSRefs(set, referrer, PEXNSPickRef, true);
}

CARD32 IdOf(const DeviceHandle* h) {
    return h ? static_cast<CARD32>(h->id) : 0;
}

bool AtMostOne(INT16 v) {
    return v == 0 || v == 1;
}

// Gives the reply bytes of one item and must agree with what InquirePickDevice writes for that
// bit, since the buffer is sized from it. A path of 2 entries takes 4 + 12 * 2 = 28 bytes; the sum
// is 64-bit so that a long path cannot wrap it.
std::uint64_t ItemBytes(const ddPickDevice& d, int bit) {
    if (bit == 1) return 4 + 12 * std::uint64_t{d.path ? d.path->numObj : 0};
    if (bit == 7) return kViewportBytes;
    return 4;
}

} // namespace

const ddPickDevice* initialize_pick_devices() {
    // The table is filled once, while the flag is still clear; later calls hand back the same
    // records.
    if (!init_pick_flag) {
        for (int i = 0; i < kPickDeviceTypes; i++) {
            ddPickDevice& d = pick_devices[i];
            d = ddPickDevice{};
            d.deviceType = static_cast<INT16>(i + 1);
            d.promptEchoType = 1;
            d.echoVolume = viewportInit;
        }
        init_pick_flag = true;
    }
    return pick_devices;
}

// The array must come in with null pointers: each record is overwritten without releasing what it
// held, and a failure passes the whole array to FreePickDevices, including records this loop has
// not reached.
int InitPickDevices(ddPickDevice devices[kPickDeviceTypes]) {
    const ddPickDevice* defaults = initialize_pick_devices();
    for (int i = 0; i < kPickDeviceTypes; i++) {
        devices[i] = defaults[i];
        devices[i].path = puCreateList(PU_PICK_PATH);
        if (!devices[i].path) {
            FreePickDevices(devices);
            return BadAlloc;
        }
    }
    return Success;
}

// Clears each pointer after letting it go, so a second call on the same array finds nothing left
// to release.
void FreePickDevices(ddPickDevice devices[kPickDeviceTypes]) {
    for (int i = 0; i < kPickDeviceTypes; i++) {
        ddPickDevice& d = devices[i];
        if (d.path) {
            // The structure references go first, because dropping them walks the entries of the
            // list deleted next.
            path_update_struct_refs(d.path, &d, REF_PICK_PATH, true);
            puDeleteList(d.path);
            d.path = nullptr;
        }
        Release(d.inclusion, &d);
        Release(d.exclusion, &d);
        d.inclusion = d.exclusion = nullptr;
    }
}

// Types count from 1, so type 1 is slot 0. The result points into the workstation's own record and
// lasts no longer than that does; null stands for a missing workstation or a type out of range.
ddPickDevice* PickDeviceOf(DeviceHandle* handle, INT16 type) {
    ddPhigsWks* wks = WksOf(handle);
    if (!wks || type < 1 || type > kPickDeviceTypes) return nullptr;
    return &wks->pickDevices[type - 1];
}

// The caller provides 12 bytes per entry. The return value is the position just past the last one,
// so 2 entries give out + 24 and an empty path gives out itself. An entry without a structure is
// written with ID 0.
CARD8* copy_pick_path_to_buffer(const puList* path, CARD8* out) {
    const auto* e = static_cast<const ddPickPath*>(path->pList);
    for (CARD32 i = 0; i < path->numObj; i++, out += 12) {
        StoreAt<CARD32>(out, IdOf(e[i].structure));
        StoreAt<CARD32>(out + 4, e[i].offset);
        StoreAt<CARD32>(out + 8, e[i].pickid);
    }
    return out;
}

// Works entry by entry, so a structure named twice in the path is counted twice. Adding and
// removing balance only if the list is unchanged in between: drop the references before editing
// the path and take them after.
void path_update_struct_refs(const puList* path, void* referrer, int kind, bool remove) {
    if (!path) return;
    const auto* e = static_cast<const ddPickPath*>(path->pList);
    for (CARD32 i = 0; i < path->numObj; i++)
        if (e[i].structure) (void)UpdateStructRefs(e[i].structure, referrer, kind, remove);
}

// Runs in two passes over bits 0 to 8: one sums the sizes, the other writes the items in bit
// order. Higher mask bits are ignored. Mask 0x82 with a one-entry path gives 16 + 20 = 36 bytes
// and a count of 2.
int InquirePickDevice(DeviceHandle* wks, INT16 type, CARD32 mask, CARD32* count,
                      PexReplyBuffer* buffer) {
    *count = 0;
    buffer->dataSize = 0;
    const ddPickDevice* d = PickDeviceOf(wks, type);
    if (!d) return BadValue;
    std::uint64_t bytes = 0;
    for (int bit = 0; bit < 9; bit++)
        if (mask >> bit & 1) bytes += ItemBytes(*d, bit);
    if (puBuffRealloc(buffer, bytes) != Success) return BadAlloc;
    CARD8* out = buffer->pHead;
    auto word = [&out](CARD32 v) {
        StoreAt<CARD32>(out, v);
        out += 4;
    };
    // Widens through INT32 to keep the sign: -1 goes out as 0xFFFFFFFF, not 0x0000FFFF.
    auto signedWord = [&word](INT16 v) { word(static_cast<CARD32>(static_cast<INT32>(v))); };
    CARD32 items = 0;
    for (int bit = 0; bit < 9; bit++) {
        if (!(mask >> bit & 1)) continue;
        items++;
        switch (bit) {
        case 0:
            signedWord(d->status);
            break;
        case 1:
            word(d->path->numObj);
            out = copy_pick_path_to_buffer(d->path, out);
            break;
        case 2:
            signedWord(d->pathOrder);
            break;
        case 3:
            word(IdOf(d->inclusion));
            break;
        case 4:
            word(IdOf(d->exclusion));
            break;
        case 5:
            // This item is a single zero word, matching the 4 bytes that ItemBytes counts for it.
            word(0);
            break;
        case 6:
            signedWord(d->promptEchoType);
            break;
        case 7:
            // Copies 17 bytes, up to and including useDrawable, over a zeroed field, so the last 3
            // bytes go out as 0 rather than as whatever the record's padding holds.
            std::memset(out, 0, kViewportBytes);
            std::memcpy(out, &d->echoVolume, offsetof(ddViewport, useDrawable) + 1);
            out += kViewportBytes;
            break;
        default:
            signedWord(d->echoSwitch);
            break;
        }
    }
    *count = items;
    buffer->dataSize = static_cast<INT32>(bytes);
    return Success;
}

namespace {

// Looks only at items named in the mask; the others may hold anything. The name sets and the echo
// volume are not checked here.
bool ChangeIsValid(const ddPickDeviceChange& c) {
    const CARD32 m = c.mask;
    if ((m & PEXPDPickStatus) && !AtMostOne(c.status)) return false;
    if ((m & PEXPDPickPath) && (!c.path || c.path->type != PU_PICK_PATH)) return false;
    if ((m & PEXPDPickPathOrder) && !AtMostOne(c.pathOrder)) return false;
    if ((m & PEXPDPromptEchoType) && (c.promptEchoType < 1 || c.promptEchoType > 3)) return false;
    if ((m & PEXPDEchoSwitch) && !AtMostOne(c.echoSwitch)) return false;
    return true;
}

// Either side may be null. The early return keeps a set that is already in the slot from being
// released and taken again.
void ReplaceSet(DeviceHandle** slot, DeviceHandle* set, void* referrer) {
    if (*slot == set) return;
    Release(*slot, referrer);
    Reference(set, referrer);
    *slot = set;
}

} // namespace

// BadValue and BadAlloc come back before the device is touched. Any other error is the path's
// validation result, and by then every requested item, the path included, has been stored.
int ChangePickDevice(DeviceHandle* wks, INT16 type, const ddPickDeviceChange& c) {
    ddPickDevice* d = PickDeviceOf(wks, type);
    if (!d || !ChangeIsValid(c)) return BadValue;
    // The new path is copied before anything changes: its one failure
    // leaves the device as it was.
    puList* path = nullptr;
    if (c.mask & PEXPDPickPath) {
        path = puCreateList(PU_PICK_PATH);
        if (!path || puCopyList(c.path, path) != Success) {
            if (path) puDeleteList(path);
            return BadAlloc;
        }
    }
    if (c.mask & PEXPDPickStatus) d->status = c.status;
    // A path that is not one is kept as given and reported once every
    // item, all of them checked, is in place.
    int pathResult = Success;
    if (path) {
        // The old entries must still be in the list when their references are dropped; the new
        // ones are counted once the copy is in its place.
        path_update_struct_refs(d->path, d, REF_PICK_PATH, true);
        puDeleteList(d->path);
        d->path = path;
        path_update_struct_refs(d->path, d, REF_PICK_PATH, false);
        pathResult = ValidateStructurePath(d->path);
    }
    if (c.mask & PEXPDPickPathOrder) d->pathOrder = c.pathOrder;
    if (c.mask & PEXPDPickIncl) ReplaceSet(&d->inclusion, c.inclusion, d);
    if (c.mask & PEXPDPickExcl) ReplaceSet(&d->exclusion, c.exclusion, d);
    if (c.mask & PEXPDPromptEchoType) d->promptEchoType = c.promptEchoType;
    if (c.mask & PEXPDEchoVolume) d->echoVolume = c.echoVolume;
    if (c.mask & PEXPDEchoSwitch) d->echoSwitch = c.echoSwitch;
    return pathResult;
}

// Pick measures.

int CreatePickMeasure(DeviceHandle* wks, INT16 type, DeviceHandle* handle) {
    // Cleared first so that every failure below leaves the handle without a measure; it is set
    // again only when the record is complete.
    handle->deviceData = nullptr;
    const ddPickDevice* d = PickDeviceOf(wks, type);
    if (!d) return BadValue;
    auto* m = static_cast<ddPickMeasure*>(Xcalloc(sizeof(ddPickMeasure)));
    if (!m) return BadAlloc;
    // The measure is a snapshot with its own copy of the path, so a later ChangePickDevice does
    // not alter it.
    m->path = puCreateList(PU_PICK_PATH);
    if (!m->path || puCopyList(d->path, m->path) != Success) {
        if (m->path) puDeleteList(m->path);
        Xfree(m);
        return BadAlloc;
    }
    m->deviceType = d->deviceType;
    m->status = d->status;
    m->pathOrder = d->pathOrder;
    m->inclusion = d->inclusion;
    m->exclusion = d->exclusion;
    // The measure takes references under its own address, separate from the device's, so its sets
    // and structures stay counted when the device drops or replaces them.
    Reference(m->inclusion, m);
    Reference(m->exclusion, m);
    path_update_struct_refs(m->path, m, REF_PICK_PATH, false);
    m->pickData = d->pickData;
    m->echoSwitch = d->echoSwitch;
    m->pickDataBuffer = nullptr;
    m->workstation = wks;
    // This use makes FreePhigsWks keep the workstation's record until the last measure has dropped
    // it, so m->workstation stays valid.
    UpdateWksRefs(wks, false);
    handle->deviceData = m;
    return Success;
}

int InquirePickMeasure(DeviceHandle* handle, CARD32 mask, CARD32* count, PexReplyBuffer* buffer) {
    *count = 0;
    buffer->dataSize = 0;
    const ddPickMeasure* m = PickMeasureOf(handle);
    if (!m) return BadValue;
    const CARD32 entries = m->path ? m->path->numObj : 0;
    // Only bits 0 and 1 add data. With both set and a path of 2 entries this is 4 + 4 + 24 = 32
    // bytes.
    const std::uint64_t bytes =
        (mask & 0x1 ? 4 : 0) + (mask & 0x2 ? 4 + 12 * std::uint64_t{entries} : 0);
    if (puBuffRealloc(buffer, bytes) != Success) return BadAlloc;
    CARD8* out = buffer->pHead;
    if (mask & 0x1) {
        StoreAt<CARD32>(out, static_cast<CARD32>(static_cast<INT32>(m->status)));
        out += 4;
    }
    if (mask & 0x2) {
        StoreAt<CARD32>(out, entries);
        if (entries) copy_pick_path_to_buffer(m->path, out + 4);
    }
    buffer->dataSize = static_cast<INT32>(bytes);
    return Success;
}

// These are the bytes UpdatePickMeasure reads: a 4-byte position and a float distance for a hit
// box, six floats for a volume. That method takes no length, so its caller must have checked the
// record against this.
CARD32 PickInputBytes(INT16 type) {
    return type == PEXPickDeviceDC_HitBox ? 8 : type == PEXPickDeviceNPC_HitVolume ? 24 : 0;
}

namespace {

// A hit box needs a finite distance of at least 0; a volume finite
// bounds, each minimum below its maximum.
bool ApertureUsable(const ddPickMeasure* m) {
    if (m->deviceType == PEXPickDeviceDC_HitBox)
        return std::isfinite(m->aperture.hitBox.distance) && m->aperture.hitBox.distance >= 0;
    const float* v = m->aperture.volume;
    // The three minimums come first, then the three maximums, so v[i] pairs with v[i + 3]. Equal
    // bounds, such as 0.5 and 0.5, are refused.
    for (int i = 0; i < 3; i++)
        if (!std::isfinite(v[i]) || !std::isfinite(v[i + 3]) || !(v[i] < v[i + 3])) return false;
    return true;
}

} // namespace

// Stores the new aperture, forgets the previous hit, then traverses the posted structures in
// picking mode. The path's entries hold structure references only while the status is PEXOk after
// an update, and the steps below keep the two in line.
int UpdatePickMeasure(DeviceHandle* handle, const CARD8* record) {
    ddPickMeasure* m = PickMeasureOf(handle);
    ddPhigsWks* wks = m ? WksOf(m->workstation) : nullptr;
    if (!wks || WksWithoutDrawable(wks)) return BadDrawable;
    if (wks->numPosted == 0) return Success;
    // Refused before the measure changes.
    if (int err = CheckRedrawWork(m->workstation)) return err;
    if (m->deviceType == PEXPickDeviceDC_HitBox) {
        m->aperture.hitBox.position = LoadAt<CARD32>(record);
        m->aperture.hitBox.distance = LoadAt<float>(record + 4);
    } else {
        for (int i = 0; i < 6; i++)
            m->aperture.volume[i] = LoadAt<float>(record + 4 * i);
    }
    m->status = PEXNoPick;
    // The last update's path lets its structures go: a hit names new ones.
    path_update_struct_refs(m->path, m, REF_PICK_PATH, true);
    // Must follow the call above, which walks numObj entries: with 3 entries, emptying the list
    // first would release none of them.
    m->path->numObj = 0;
    // An unusable aperture is not an error: the update succeeds with no pick and an empty path.
    if (!ApertureUsable(m)) return Success;

    ddRenderer* r = wks->renderer;
    if (int err = BeginPicking(r, handle)) return err;
    // The traversal works on the measure's own list, so the path of a hit needs no copying
    // afterwards.
    ddTraversePick pick{PEXNoPick, static_cast<CARD16>(m->pathOrder), m->path};
    int result = Success;
    // Goes through the postings in ascending priority without stopping at a hit, and the same pick
    // record is handed from one structure to the next. Empty structures are skipped, as the
    // element range starts at 1.
    for (CARD32 i = 0; i < wks->numPosted; i++) {
        DeviceHandle* s = wks->postings[i].structure;
        const ddStructure* st = StructOf(s);
        if (!st || st->numElements == 0) continue;
        TraversalState state;
        (void)BeginStructure(r, s->id);
        result = traverser(r, s, 1, st->numElements, &pick, nullptr, &state);
        (void)EndStructure(r);
    }
    (void)EndPicking(r);
    // Any status but PEXOk counts as no pick. The list is then emptied without a release, since
    // its entries were not yet counted; otherwise the next update would drop references that were
    // never taken.
    m->status = pick.status == PEXOk ? PEXOk : PEXNoPick;
    if (m->status == PEXOk)
        path_update_struct_refs(m->path, m, REF_PICK_PATH, false);
    else
        m->path->numObj = 0;
    return result;
}

} // namespace pexdd
