// The search-context requests (minor opcodes 54-59).  Values are read
// only once they are known to lie inside the request, and the IDs they
// name are resolved into the context's own typed fields.
#include "pex/protocol/pexsearch.h"

#include <cstdint>
#include <cstring>

#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "core/swap/swap.h"
#include "pex/device/ddstruct.h"
#include "pex/device/pulist.h"
#include "pex/device/search.h"
#include "pex/protocol/pexreply.h"
#include "pex/protocol/pexrequests.h"

using pexdd::ddSearchContext;
using pexdd::DeviceHandle;

namespace {

// The bits rank the values by their order in the request and reply: the position in 12 bytes,
// three values of 4 bytes each, then three lists, each a CARD32 count and 8 bytes per entry.
// UpdateSearchContext, ReplyBytes and WriteValues all depend on that order, so a new bit needs a
// place in each of them.
enum : CARD32 {
    kPosition = 0x1,
    kDistance = 0x2,
    kCeiling = 0x4,
    kModelClip = 0x8,
    kStartPath = 0x10,
    kNormalList = 0x20,
    kInvertedList = 0x40,
};

// The search context named at byte at of the request.
int FindContextAt(PexClientContext* ctx, const CARD8* request, std::size_t at, Mask access,
                  ddSearchContext*& found) {
    // Only the byte offset and the access wanted differ between callers; the resource type and the
    // error for an unknown ID are fixed here.
    return PexLookupAt(ctx, request, at, PEXSearchType, access, PEXSearchContextError, found);
}

// Walks the values of the mask in bit order; an error stops the walk with
// what came before it applied.
int UpdateSearchContext(PexClientContext* ctx, ddSearchContext* c, CARD32 mask, const CARD8* at,
                        const CARD8* end) {
    // Tests whether n more bytes remain. Since at moves forward only after a successful test, it
    // never passes end and the difference cannot be negative.
    auto has = [&](std::uint64_t n) { return n <= static_cast<std::uint64_t>(end - at); };
    if ((mask & kPosition) && has(12)) {
        // Copied as raw bytes: for a converting client the row's walker runs before the procedure.
        std::memcpy(c->position, at, 12);
        at += 12;
    } else if (mask & kPosition) {
        return BadLength;
    }
    // Each of these values occupies a four-byte slot, though the ceiling is read from two bytes of
    // it and the clip flag from one. The step is 4 in every case so that the next value is found.
    for (CARD32 bit : {kDistance, kCeiling, kModelClip}) {
        if (!(mask & bit)) continue;
        if (!has(4)) return BadLength;
        if (bit == kDistance) c->distance = LoadAt<float>(at);
        if (bit == kCeiling) c->ceiling = LoadAt<CARD16>(at);
        if (bit == kModelClip) c->modelClipFlag = *at;
        at += 4;
    }
    if (mask & kStartPath) {
        if (!has(4)) return BadLength;
        const CARD32 n = LoadAt<CARD32>(at);
        at += 4;
        // The product is taken in 64 bits. A count of 0x20000000 times 8 is 2^32, which would wrap
        // to 0 in 32 bits and pass the test.
        if (!has(std::uint64_t{n} * 8)) return BadLength;
        // The references are gathered in a temporary list first, so an unknown structure ID or a
        // failed allocation leaves the context's present start path as it was.
        puList* refs = puCreateList(PU_ELEMENT_REFS);
        if (!refs) return PexFail(ctx, BadAlloc, 0);
        for (CARD32 i = 0; i < n; i++, at += 8) {
            const XID id = LoadAt<CARD32>(at);
            auto* s = static_cast<DeviceHandle*>(LookupIDByType(id, PEXStructType));
            const pexdd::ddElementRef e{pexdd::StructureRef::ByHandle(s), LoadAt<CARD32>(at + 4)};
            // Two failures share this exit: a null s means the ID names no structure, otherwise
            // the list could not grow. The temporary list is released before either is reported.
            if (!s || puAddToList(&e, 1, refs) != Success) {
                puDeleteList(refs);
                return PexFail(ctx, s ? BadAlloc : PexErrorBase + PEXStructureError, 0);
            }
        }
        // The temporary list is deleted whether or not the path was set, before the result is
        // looked at, so no exit below has to release it.
        int err = pexdd::SetSearchStartPath(c, static_cast<pexdd::ddElementRef*>(refs->pList), n);
        puDeleteList(refs);
        // A path that does not hold is kept, and refused.
        if (err == Success) err = pexdd::ValidateStructurePath(c->startPath);
        if (err != Success) return PexFail(ctx, err, 0);
    }
    for (CARD32 bit : {kNormalList, kInvertedList}) {
        if (!(mask & bit)) continue;
        if (!has(4)) return BadLength;
        const CARD32 n = LoadAt<CARD32>(at);
        at += 4;
        if (!has(std::uint64_t{n} * 8)) return BadLength;
        pexdd::ddNSPairList* list = bit == kNormalList ? &c->normal : &c->inverted;
        // Pairs go straight into the context's list, with no temporary one. If the third pair
        // names an unknown name set, the first two have already been added.
        for (CARD32 i = 0; i < n; i++, at += 8) {
            DeviceHandle* sets[2];
            for (int k = 0; k < 2; k++) {
                // Entry k = 0 is the inclusion set and k = 1 the exclusion set, at bytes 0 and 4
                // of the pair. Both must resolve with read access for this client before the pair
                // is added.
                sets[k] = static_cast<DeviceHandle*>(SecurityLookupIDByType(
                    ctx->client, LoadAt<CARD32>(at + 4 * k), PEXNameType, SecurityReadAccess));
                if (!sets[k]) return PexFail(ctx, PexErrorBase + PEXNameSetError, 0);
            }
            if (pexdd::AddToNSPair(sets[0], sets[1], list) != Success)
                return PexFail(ctx, BadAlloc, 0);
        }
    }
    return Success;
}

// A null handle is reported as ID 0.
XID IdOf(const DeviceHandle* h) {
    return h ? h->id : 0;
}

// Must count exactly what WriteValues writes for the same mask, since the buffer is sized from
// this result. A position and a start path of two references come to 12 + 4 + 2 * 8 = 32 bytes.
std::uint64_t ReplyBytes(const ddSearchContext* c, CARD32 mask) {
    std::uint64_t n = 0;
    if (mask & kPosition) n += 12;
    for (CARD32 bit : {kDistance, kCeiling, kModelClip})
        if (mask & bit) n += 4;
    if (mask & kStartPath) n += 4 + std::uint64_t{c->startPath->numObj} * 8;
    if (mask & kNormalList) n += 4 + std::uint64_t{c->normal.count} * 8;
    if (mask & kInvertedList) n += 4 + std::uint64_t{c->inverted.count} * 8;
    return n;
}

// Writes in the order UpdateSearchContext reads, without checking the room: the caller must have
// reserved ReplyBytes for the same context and mask.
void WriteValues(const ddSearchContext* c, CARD32 mask, CARD8* out) {
    if (mask & kPosition) std::memcpy(out, c->position, 12), out += 12;
    if (mask & kDistance) StoreAt<float>(out, c->distance), out += 4;
    if (mask & kCeiling) StoreAt<CARD32>(out, c->ceiling), out += 4;
    if (mask & kModelClip) StoreAt<CARD32>(out, c->modelClipFlag), out += 4;
    if (mask & kStartPath) {
        const puList* l = c->startPath;
        StoreAt<CARD32>(out, l->numObj), out += 4;
        const auto* e = static_cast<const pexdd::ddElementRef*>(l->pList);
        for (CARD32 i = 0; i < l->numObj; i++, out += 8) {
            const pexdd::StructureRef& s = e[i].structure;
            // A reference that is not held as a handle has no ID to give, so 0 stands in its place
            // while its offset is still written.
            StoreAt<CARD32>(out, s.kind == pexdd::StructureRef::Kind::Handle ? IdOf(s.handle) : 0);
            StoreAt<CARD32>(out + 4, e[i].offset);
        }
    }
    for (CARD32 bit : {kNormalList, kInvertedList}) {
        if (!(mask & bit)) continue;
        const pexdd::ddNSPairList& l = bit == kNormalList ? c->normal : c->inverted;
        StoreAt<CARD32>(out, l.count), out += 4;
        for (CARD32 i = 0; i < l.count; i++, out += 8) {
            StoreAt<CARD32>(out, IdOf(l.pairs[i].inclusion));
            StoreAt<CARD32>(out + 4, IdOf(l.pairs[i].exclusion));
        }
    }
}

} // namespace

int FreeSearchContext(pointer value, XID) {
    pexdd::FreeSearchContextRecord(static_cast<ddSearchContext*>(value));
    return Success;
}

// The ID and the float format are checked before anything is allocated. The 16-byte fixed part
// ends with the mask at byte 12, and the values it selects start right behind it.
int PEXCreateSearchContext(PexClientContext* ctx, CARD8* request) {
    const XID id = LoadAt<CARD32>(request + 8);
    if (!LegalNewID(id, ctx->client)) return PexFail(ctx, BadIDChoice, id);
    if (!PexFormatKnown(LoadAt<CARD16>(request + 4)))
        return PexFail(ctx, PexErrorBase + PEXFloatingPointFormatError, 0);
    ddSearchContext* c = pexdd::CreateSearchContextRecord(id);
    if (!c) return PexFail(ctx, BadAlloc, 0);
    if (int err = UpdateSearchContext(ctx, c, LoadAt<CARD32>(request + 12), request + 16,
                                      request + PexRequestBytes(ctx))) {
        // The record is not a resource yet, so nothing else would free it.
        pexdd::FreeSearchContextRecord(c);
        return PexFail(ctx, err, 0);
    }
    // A failed add has freed the context through its delete function.
    if (!AddResource(id, PEXSearchType, c)) return PexFail(ctx, BadAlloc, 0);
    return Success;
}

int PEXCopySearchContext(PexClientContext* ctx, CARD8* request) {
    ddSearchContext* from;
    if (int err = FindContextAt(ctx, request, 4, SecurityReadAccess, from)) return err;
    ddSearchContext* to;
    if (int err = FindContextAt(ctx, request, 8, SecurityWriteAccess, to)) return err;
    // Copying a context onto itself changes nothing, and leaving here keeps the list copies below
    // from having one list as both source and target.
    if (from == to) return Success;
    const CARD32 mask = LoadAt<CARD32>(request + 12);
    if (mask & kPosition) std::memcpy(to->position, from->position, sizeof to->position);
    if (mask & kDistance) to->distance = from->distance;
    if (mask & kCeiling) to->ceiling = from->ceiling;
    if (mask & kModelClip) to->modelClipFlag = from->modelClipFlag;
    // The scalar values are already copied by now and the lists follow one at a time, so BadAlloc
    // from here on leaves the target partly updated.
    if (mask & kStartPath) {
        const puList* l = from->startPath;
        if (pexdd::SetSearchStartPath(to, static_cast<const pexdd::ddElementRef*>(l->pList),
                                      l->numObj) != Success)
            return PexFail(ctx, BadAlloc, 0);
    }
    if ((mask & kNormalList) && pexdd::CopyNSPairs(from->normal, &to->normal) != Success)
        return PexFail(ctx, BadAlloc, 0);
    if ((mask & kInvertedList) && pexdd::CopyNSPairs(from->inverted, &to->inverted) != Success)
        return PexFail(ctx, BadAlloc, 0);
    return Success;
}

int PEXFreeSearchContext(PexClientContext* ctx, CARD8* request) {
    const XID id = LoadAt<CARD32>(request + 4);
    // ID 0 is refused before the resource lookup, with the same error code as an unknown context.
    if (id == 0) return PexFail(ctx, PexErrorBase + PEXSearchContextError, 0);
    return PexFreeResource(ctx, id, PEXSearchType, PexErrorBase + PEXSearchContextError);
}

int PEXGetSearchContext(PexClientContext* ctx, CARD8* request) {
    ddSearchContext* c;
    if (int err = FindContextAt(ctx, request, 8, SecurityReadAccess, c)) return err;
    if (!PexFormatKnown(LoadAt<CARD16>(request + 4)))
        return PexFail(ctx, PexErrorBase + PEXFloatingPointFormatError, 0);
    // Keeps the seven defined bits; others the client sets are ignored and add nothing to the
    // reply.
    const CARD32 mask = LoadAt<CARD32>(request + 12) & 0x7f;
    PexBeginReply(pPEXBuffer);
    const std::uint64_t bytes = ReplyBytes(c, mask);
    // The buffer has to grow before WriteValues runs, and pHead is read only after the growth.
    if (puBuffRealloc(pPEXBuffer, bytes) != Success) return PexFail(ctx, BadAlloc, 0);
    WriteValues(c, mask, pPEXBuffer->pHead);
    return PexSendReply(ctx, static_cast<std::size_t>(bytes));
}

int PEXChangeSearchContext(PexClientContext* ctx, CARD8* request) {
    ddSearchContext* c;
    if (int err = FindContextAt(ctx, request, 8, SecurityWriteAccess, c)) return err;
    if (!PexFormatKnown(LoadAt<CARD16>(request + 4)))
        return PexFail(ctx, PexErrorBase + PEXFloatingPointFormatError, 0);
    // Values are applied to the live context as they are read, so an error can leave the earlier
    // ones changed.
    return UpdateSearchContext(ctx, c, LoadAt<CARD32>(request + 12), request + 16,
                               request + PexRequestBytes(ctx));
}

int PEXSearchNetwork(PexClientContext* ctx, CARD8* request) {
    ddSearchContext* c;
    // Write access is required because the context is handed to the search as modifiable.
    if (int err = FindContextAt(ctx, request, 4, SecurityWriteAccess, c)) return err;
    PexBeginReply(pPEXBuffer);
    CARD32 count = 0;
    if (int err = pexdd::SearchNetwork(c, &count, pPEXBuffer)) return PexFail(ctx, err, 0);
    // The count goes to byte 12 of the reply header in server form; PexSendReply converts it for a
    // client that needs it. The request's row reads it there as well, at two words per element: a
    // count of 3 covers 24 body bytes.
    StoreAt<CARD32>(pPEXBuffer->pBuf + 12, count);
    return PexSendReply(ctx, static_cast<std::size_t>(pPEXBuffer->dataSize));
}
