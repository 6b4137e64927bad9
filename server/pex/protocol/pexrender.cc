// The renderer requests: each checks its request, resolves the IDs it
// names and hands the work to the device layer's renderer.
#include "pex/protocol/pexrender.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "core/screen/screen.h"
#include "core/swap/swap.h"
#include "pex/device/ddlut.h"
#include "pex/device/ddpex.h"
#include "pex/device/ddpick.h"
#include "pex/device/ddrender.h"
#include "pex/device/ddstruct.h"
#include "pex/device/nameset.h"
#include "pex/device/phigswks.h"
#include "pex/device/pipectx.h"
#include "pex/device/pulist.h"
#include "pex/device/traverse.h"
#include "pex/protocol/pexfields.h"
#include "pex/protocol/pexreply.h"
#include "pex/protocol/pexrequests.h"

using pexdd::ddRenderer;
using pexdd::DeviceHandle;

using pexfield::Values;

namespace {

// Every renderer's scratch structure gets this same ID, so it cannot tell them apart. They are
// reached by handle.
constexpr XID kScratchStructureId = static_cast<XID>(-666);
// Passed whenever a table or name set reference is taken and again when it is dropped; both sides
// must use the same value.
constexpr int kRendererRef = 9;

// Bits of the attribute mask.
enum : int {
    // These are bit positions on the wire, and the values of a request or reply follow in this
    // order. The first and last names bound the ranges that share one handler.
    kPipelineContext = 0,
    kCurrentPath = 1,
    kFirstTable = 2,
    kLastTable = 13,
    kFirstNameSet = 14,
    kLastNameSet = 17,
    kRendererState = 18,
    kHlhsrMode = 19,
    kNpcSubvolume = 20,
    kViewport = 21,
    kClipList = 22,
    kPickIncl = 23,
    kPickExcl = 24,
    kPickStartPath = 25,
    kBackgroundColour = 26,
    kClearImage = 27,
    kClearZ = 28,
    kEchoMode = 29,
    kLastBit = 29,
};

// The table type of bits 2 to 13, in bit order.
constexpr CARD16 kTableOfBit[] = {2, 3, 1, 4, 5, 9, 8, 11, 10, 12, 6, 7};

// Bits 14 to 17 give slots 0 to 3. Whatever is neither in that range nor kPickIncl lands in the
// exclusion slot, so callers must pass name set bits only.
int NameSetSlot(int bit) {
    return bit <= kLastNameSet ? bit - kFirstNameSet
           : bit == kPickIncl  ? pexdd::DD_PICK_INCL_NS
                               : pexdd::DD_PICK_EXCL_NS;
}
// One flag covers a pair of bits: 14 and 15 give 0x1, 16 and 17 give 0x2, the two pick sets give
// 0x4.
CARD32 NameSetChange(int bit) {
    return bit <= 15 ? 0x1 : bit <= kLastNameSet ? 0x2 : 0x4;
}

ddRenderer* FindRenderer(PexClientContext* ctx, XID id, Mask access = SecurityWriteAccess) {
    return PexLookup<ddRenderer>(ctx, id, PEXRendType, access);
}
// Null when the ID names no structure. The request handlers turn that into PEXStructureError with
// the ID.
DeviceHandle* FindStructure(XID id) {
    return static_cast<DeviceHandle*>(LookupIDByType(id, PEXStructType));
}

// The renderer named at byte at, for a change unless asked otherwise.
int RendererAt(PexClientContext* ctx, const CARD8* request, std::size_t at, ddRenderer*& r,
               Mask access = SecurityWriteAccess) {
    return PexLookupAt(ctx, request, at, PEXRendType, access, PEXRendererError, r);
}

// Colour value bytes on the wire by type; 0 for a type outside 0 to 6.
std::size_t ColourBytes(INT16 type) {
    // ApplyAttributes uses this size to bound its read, and AttributeBytes and WriteAttributes use
    // it to lay out the reply, so a new type has to be added here for all three to agree.
    switch (type) {
    case pexdd::PEXIndexedColour:
    case pexdd::PEXRgb8Colour:
        return 4;
    case pexdd::PEXRgb16Colour:
        return 8;
    case pexdd::PEXRgbFloatColour:
    case pexdd::PEXCieFloatColour:
    case pexdd::PEXHsvFloatColour:
    case pexdd::PEXHlsFloatColour:
        return 12;
    default:
        return 0;
    }
}

// Drops the renderer's reference to whatever a slot holds.
void DropTable(ddRenderer* r, int slot) {
    // The last argument tells dropping (true) from taking (false). The result is ignored because
    // the slot is emptied either way.
    if (r->lookupTables[slot])
        (void)pexdd::UpdateLUTRefs(r->lookupTables[slot], r, kRendererRef, true);
    r->lookupTables[slot] = nullptr;
}
void DropNameSet(ddRenderer* r, int slot) {
    if (r->nameSets[slot]) (void)pexdd::UpdateNSRefs(r->nameSets[slot], r, kRendererRef, true);
    r->nameSets[slot] = nullptr;
}

// The structure store's check of a path of {structure, offset} pairs.
int CheckPath(const CARD8* refs, CARD32 n) {
    // A temporary list that lives only for the check; it is deleted whether or not the path holds
    // up. The IDs are turned into handles here, as the check works on those.
    puList* path = puCreateList(PU_ELEMENT_REFS);
    if (!path) return BadAlloc;
    int err = Success;
    for (CARD32 i = 0; i < n && err == Success; i++) {
        const CARD8* at = refs + std::size_t{i} * 8;
        const pexdd::ddElementRef e{
            pexdd::StructureRef::ByHandle(FindStructure(LoadAt<CARD32>(at))),
            LoadAt<CARD32>(at + 4)};
        // A failed add ends the loop through its condition, and the path is then not validated.
        if (puAddToList(&e, 1, path) != Success) err = BadAlloc;
    }
    if (err == Success) err = pexdd::ValidateStructurePath(path);
    puDeleteList(path);
    return err;
}

// Everything a renderer holds, in the order it is let go; never fails.
void DestroyRenderer(ddRenderer* r) {
    // PEXCreateRenderer also comes here with a renderer it has only partly built, so each step has
    // to cope with parts that were never filled in. That holds only after miInitRendererDefaults
    // has set the lists and slots.
    pexdd::miClearPickStartPath(r);
    // Hits, scratch structures (the root's too), then the pseudo pick
    // measure: kept to the client's end, renderers made and freed in a loop
    // would hold ever more of them.
    pexdd::miFreePicking(r);
    if (DeviceHandle* m = r->pickMeasureHandle) {
        // Cleared before the measure is freed, so nothing that runs during the free can reach it
        // through the renderer.
        r->pickMeasureHandle = nullptr;
        // The measure belongs to the resource table only once AddResource has taken it. Comparing
        // the pointer, not just testing for a hit, tells whether the entry under this ID is this
        // measure. If it is not, the measure is freed directly.
        if (LookupIDByType(m->id, PEXPickType) == m)
            FreeResourceByType(m->id, PEXPickType, FALSE);
        else
            FreePickMeasure(m, m->id);
    }
    pexdd::miFreeRendererParts(r);
    (void)pexdd::UpdatePCRefs(r->pipelineContext, r, 1);
    r->pipelineContext = nullptr;
    // Every slot is visited; the empty ones are passed over in DropTable.
    for (int t = 0; t < pexdd::PEX_RENDERER_TABLES; t++)
        DropTable(r, t);
    for (int n = 0; n < pexdd::DD_RENDERER_NAME_SETS; n++)
        DropNameSet(r, n);
    Xfree(r);
}

int AttachTable(PexClientContext* ctx, ddRenderer* r, int bit, XID id, bool change) {
    // Read access to the table is enough, although the renderer itself is being changed.
    auto* lut = PexLookup<pexdd::ddLUTResource>(ctx, id, PEXLutType, SecurityReadAccess);
    if (!lut) return PexErrorBase + PEXLookupTableError;
    const CARD16 type = kTableOfBit[bit - kFirstTable];
    // Each table bit accepts one table type only. Bit 4, for example, is index 2 of kTableOfBit,
    // so it takes type 1 and fills slot 0.
    if (lut->lutType != type) return PexFail(ctx, BadMatch, id);
    const int slot = type - 1;
    // The same table again: its reference is already held, so taking another would leave one too
    // many. The change is still flagged.
    if (lut == r->lookupTables[slot]) {
        if (change) r->tablesChanged |= CARD32{1} << (bit - kFirstTable);
        return Success;
    }
    // The new reference is taken before the old one is dropped, so a failure leaves the slot as it
    // was.
    if (int err = pexdd::UpdateLUTRefs(lut, r, kRendererRef, false))
        return PexDeviceResult(ctx, err);
    DropTable(r, slot);
    r->lookupTables[slot] = lut;
    // Flagged by bit position, not by table type: bit 2 of the mask sets bit 0 here.
    if (change) r->tablesChanged |= CARD32{1} << (bit - kFirstTable);
    return Success;
}

int AttachNameSet(PexClientContext* ctx, ddRenderer* r, int bit, XID id, bool change) {
    auto* set = PexLookup<DeviceHandle>(ctx, id, PEXNameType, SecurityReadAccess);
    if (!set) return PexErrorBase + PEXNameSetError;
    const int slot = NameSetSlot(bit);
    // As with the tables, setting the same set again takes no second reference, and a new one is
    // secured before the old one goes.
    if (set != r->nameSets[slot]) {
        if (int err = pexdd::UpdateNSRefs(set, r, kRendererRef, false))
            return PexDeviceResult(ctx, err);
        DropNameSet(r, slot);
        r->nameSets[slot] = set;
    }
    if (change) r->nameSetsChanged |= NameSetChange(bit);
    return Success;
}

bool BadRange(float lo, float hi) {
    // The limits must differ: a range with lo equal to hi is bad too. A comparison with NaN is
    // false, so the negated test refuses it as well.
    return std::isnan(lo) || std::isnan(hi) || !(lo < hi);
}

// The attributes of the mask in bit order, each checked to lie inside the
// request before it is read.  An error leaves those before it applied.
int ApplyAttributes(PexClientContext* ctx, ddRenderer* r, CARD32 mask, Values& v, bool change) {
    // Bits 30 and 31 have no attribute, and a mask that sets one is refused before anything is
    // applied. The flag change is false while a renderer is being created, so its first values are
    // not marked as changes.
    if (mask >> (kLastBit + 1)) return PexFail(ctx, BadValue, mask);
    for (int bit = 0; bit <= kLastBit; bit++) {
        if (!(mask >> bit & 1)) continue;
        // Every attribute takes at least one word, so this covers the first Take(4) of each case.
        // Longer ones check the rest of their length themselves.
        if (!v.Has(4)) return BadLength;
        switch (bit) {
        case kPipelineContext: {
            const XID id = LoadAt<CARD32>(v.Take(4));
            auto* pc = PexLookup<DeviceHandle>(ctx, id, PEXPipeType, SecurityReadAccess);
            if (!pc) return PexErrorBase + PEXPipelineContextError;
            if (pc != r->pipelineContext) {
                // The new context's reference comes first, so a failure leaves the renderer with
                // its old one.
                if (int err = pexdd::UpdatePCRefs(pc, r, 0)) return PexDeviceResult(ctx, err);
                (void)pexdd::UpdatePCRefs(r->pipelineContext, r, 1);
                r->pipelineContext = pc;
            }
            break;
        }
        case kCurrentPath:
        case kPickStartPath: {
            const CARD32 n = LoadAt<CARD32>(v.Take(4));
            // The length is widened: 0x20000000 pairs of 8 bytes would wrap to 0 in 32 bits and
            // pass.
            if (!v.Has(std::uint64_t{n} * 8)) return BadLength;
            const CARD8* refs = v.Take(std::uint64_t{n} * 8);
            // The current path is not taken from the request. Its bytes are still consumed, so
            // that the attributes after it are read from the right place.
            if (bit == kCurrentPath) break;
            // All IDs are looked up and the path is validated before the old path is cleared, so a
            // refused path leaves the old one in place. A failed allocation further down leaves
            // the entries added so far.
            for (CARD32 i = 0; i < n; i++) {
                const XID id = LoadAt<CARD32>(refs + std::size_t{i} * 8);
                if (!FindStructure(id)) return PexFail(ctx, PexErrorBase + PEXStructureError, id);
            }
            if (int err = CheckPath(refs, n)) return PexDeviceResult(ctx, err);
            pexdd::miClearPickStartPath(r);
            for (CARD32 i = 0; i < n; i++) {
                // The lookup cannot miss, as the loop above has found each of these IDs. The
                // reference is taken only after the entry is in the list, so entries and
                // references stay matched when an add fails.
                const pexdd::ddPickPath e{FindStructure(LoadAt<CARD32>(refs + std::size_t{i} * 8)),
                                          LoadAt<CARD32>(refs + std::size_t{i} * 8 + 4), 0};
                if (puAddToList(&e, 1, r->pickStartPath) != Success)
                    return PexDeviceResult(ctx, BadAlloc);
                (void)pexdd::UpdateStructRefs(e.structure, r, pexdd::REF_PICK_PATH, false);
            }
            break;
        }
        case kRendererState:
            // The state is not for the client to set: the word is consumed to keep the place and
            // then dropped.
            v.Take(4);
            break;
        case kHlhsrMode:
            r->hlhsrMode = LoadAt<INT16>(v.Take(4));
            if (change) r->attributesChanged |= pexdd::PEXDynHlhsrMode;
            break;
        case kNpcSubvolume: {
            if (!v.Has(24)) return BadLength;
            float s[6];
            // Minimums are s[0] to s[2], maximums s[3] to s[5]. They are checked in a local copy,
            // so a bad subvolume leaves the stored one unchanged.
            std::memcpy(s, v.Take(24), sizeof s);
            if (BadRange(s[0], s[3]) || BadRange(s[1], s[4]) || BadRange(s[2], s[5]))
                return PexFail(ctx, BadValue, 0);
            std::memcpy(r->npcSubvolume, s, sizeof s);
            if (change) r->attributesChanged |= pexdd::PEXDynNpcSubvolume;
            break;
        }
        case kViewport: {
            if (!v.Has(20)) return BadLength;
            pexdd::ddViewport vp = pexdd::LoadViewport(v.Take(20));
            // NaN needs its own test, since minZ > maxZ is false for it and would let it through.
            // Unlike the subvolume, a viewport may have equal limits.
            if (std::isnan(vp.minZ) || std::isnan(vp.maxZ) || vp.minZ > vp.maxZ ||
                vp.minX > vp.maxX || vp.minY > vp.maxY)
                return PexFail(ctx, BadValue, 0);
            r->viewport = vp;
            if (change) r->attributesChanged |= pexdd::PEXDynViewport;
            break;
        }
        case kClipList: {
            const CARD32 n = LoadAt<CARD32>(v.Take(4));
            if (!v.Has(std::uint64_t{n} * 8)) return BadLength;
            const CARD8* rects = v.Take(std::uint64_t{n} * 8);
            // The old list is emptied first, so a count of zero leaves no rectangles. If an add
            // fails, the ones copied so far remain.
            r->clipList->numObj = 0;
            for (CARD32 i = 0; i < n; i++) {
                const CARD8* p = rects + std::size_t{i} * 8;
                const pexdd::ddDeviceRect d{LoadAt<INT16>(p), LoadAt<INT16>(p + 2),
                                            LoadAt<INT16>(p + 4), LoadAt<INT16>(p + 6)};
                if (puAddToList(&d, 1, r->clipList) != Success)
                    return PexDeviceResult(ctx, BadAlloc);
            }
            if (change) r->attributesChanged |= pexdd::PEXDynClipList;
            break;
        }
        case kBackgroundColour: {
            const CARD8* p = v.Take(4);
            const INT16 type = LoadAt<INT16>(p);
            const std::size_t bytes = ColourBytes(type);
            // The size comes from the type, so an unknown type leaves no way to find the next
            // attribute. The type goes out as the error's ID through CARD16, so -1 is reported as
            // 65535 and not 0xFFFFFFFF.
            if (!bytes)
                return PexFail(ctx, PexErrorBase + PEXColourTypeError,
                               static_cast<XID>(static_cast<CARD16>(type)));
            if (!v.Has(bytes)) return BadLength;
            // Zeroed first, so a 4-byte colour leaves no stray bytes in the rest of the value. The
            // copy is also capped at the size of the field.
            pexdd::ddColourSpecifier c{};
            c.colourType = type;
            std::memcpy(&c.colour, v.Take(bytes),
                        bytes < sizeof c.colour ? bytes : sizeof c.colour);
            r->backgroundColour = c;
            break;
        }
        case kClearImage:
            r->clearImage = *v.Take(4);
            break;
        case kClearZ:
            r->clearZ = *v.Take(4);
            break;
        case kEchoMode:
            r->echoMode = LoadAt<INT16>(v.Take(4));
            if (change) r->attributesChanged |= pexdd::PEXDynEchoMode;
            break;
        default: {
            // Left for this case are the table bits 2 to 13 and the name set bits 14 to 17, 23 and
            // 24, each a single ID. An ID of 0 is looked up like any other.
            const XID id = LoadAt<CARD32>(v.Take(4));
            const int err = bit <= kLastTable ? AttachTable(ctx, r, bit, id, change)
                                              : AttachNameSet(ctx, r, bit, id, change);
            if (err != Success) return err;
            break;
        }
        }
    }
    return Success;
}

// Bytes of the attributes of the mask in a reply.
std::uint64_t AttributeBytes(const ddRenderer* r, CARD32 mask) {
    // Has to agree with WriteAttributes case by case, because that function writes without
    // checking for room. A clip list of three rectangles, for example, counts 4 + 3 * 8 = 28 bytes
    // in both.
    std::uint64_t n = 0;
    for (int bit = 0; bit <= kLastBit; bit++) {
        if (!(mask >> bit & 1)) continue;
        switch (bit) {
        case kCurrentPath:
            n += 4 + std::uint64_t{r->currentPath->numObj} * 8;
            break;
        case kPickStartPath:
            n += 4 + std::uint64_t{r->pickStartPath->numObj} * 8;
            break;
        case kClipList:
            n += 4 + std::uint64_t{r->clipList->numObj} * 8;
            break;
        case kNpcSubvolume:
            n += 24;
            break;
        case kViewport:
            n += 20;
            break;
        case kBackgroundColour:
            n += 4 + ColourBytes(r->backgroundColour.colourType);
            break;
        default:
            n += 4;
            break;
        }
    }
    return n;
}

XID IdOf(const DeviceHandle* h) {
    return h ? h->id : 0;
}

// Writes the attributes of the mask at out.
void WriteAttributes(const ddRenderer* r, CARD32 mask, CARD8* out) {
    // Each case moves out past what it wrote, and the next set bit continues there. The caller
    // must have made room for AttributeBytes with the same mask.
    for (int bit = 0; bit <= kLastBit; bit++) {
        if (!(mask >> bit & 1)) continue;
        switch (bit) {
        case kPipelineContext:
            StoreAt<CARD32>(out, IdOf(r->pipelineContext)), out += 4;
            break;
        case kCurrentPath: {
            const puList* l = r->currentPath;
            StoreAt<CARD32>(out, l->numObj), out += 4;
            const auto* e = static_cast<const pexdd::ddElementRef*>(l->pList);
            for (CARD32 i = 0; i < l->numObj; i++, out += 8) {
                const pexdd::StructureRef& s = e[i].structure;
                // An element may name its structure by ID or by handle, but the reply needs an ID.
                // A null handle is written as 0.
                StoreAt<CARD32>(out,
                                s.kind == pexdd::StructureRef::Kind::Id ? s.id : IdOf(s.handle));
                StoreAt<CARD32>(out + 4, e[i].offset);
            }
            break;
        }
        case kPickStartPath: {
            const puList* l = r->pickStartPath;
            StoreAt<CARD32>(out, l->numObj), out += 4;
            const auto* e = static_cast<const pexdd::ddPickPath*>(l->pList);
            for (CARD32 i = 0; i < l->numObj; i++, out += 8) {
                StoreAt<CARD32>(out, IdOf(e[i].structure));
                StoreAt<CARD32>(out + 4, e[i].offset);
            }
            break;
        }
        case kClipList: {
            const puList* l = r->clipList;
            StoreAt<CARD32>(out, l->numObj), out += 4;
            // The rectangles are copied as they lie in the list, which relies on ddDeviceRect
            // being the 8 bytes of the wire form. The test keeps memcpy away from the pointer of
            // an empty list.
            if (l->numObj) std::memcpy(out, l->pList, std::size_t{l->numObj} * 8);
            out += std::size_t{l->numObj} * 8;
            break;
        }
        case kRendererState:
            // Narrowed to CARD16 before it is widened, so a negative value does not fill the upper
            // half of the word.
            StoreAt<CARD32>(out, static_cast<CARD16>(r->state)), out += 4;
            break;
        case kHlhsrMode:
            StoreAt<INT32>(out, r->hlhsrMode), out += 4;
            break;
        case kNpcSubvolume:
            std::memcpy(out, r->npcSubvolume, 24), out += 24;
            break;
        case kViewport:
            out = pexdd::StoreViewport(out, r->viewport);
            break;
        case kBackgroundColour: {
            const std::size_t bytes = ColourBytes(r->backgroundColour.colourType);
            // The whole word is cleared before the type goes into it, so the two bytes behind the
            // type are sent as zero. The value is cleared likewise, as the copy may be capped
            // below the bytes sent.
            StoreAt<CARD32>(out, 0);
            StoreAt<INT16>(out, r->backgroundColour.colourType);
            std::memset(out + 4, 0, bytes);
            std::memcpy(out + 4, &r->backgroundColour.colour,
                        bytes < sizeof r->backgroundColour.colour
                            ? bytes
                            : sizeof r->backgroundColour.colour);
            out += 4 + bytes;
            break;
        }
        case kClearImage:
            StoreAt<CARD32>(out, r->clearImage), out += 4;
            break;
        case kClearZ:
            StoreAt<CARD32>(out, r->clearZ), out += 4;
            break;
        case kEchoMode:
            StoreAt<CARD32>(out, static_cast<CARD16>(r->echoMode)), out += 4;
            break;
        case kPickIncl:
        case kPickExcl:
        default:
            // Slots are numbered by table type less one, so the bit goes through kTableOfBit just
            // as in AttachTable. An empty slot is written as 0.
            if (bit >= kFirstTable && bit <= kLastTable) {
                const pexdd::ddLUTResource* t = r->lookupTables[kTableOfBit[bit - kFirstTable] - 1];
                StoreAt<CARD32>(out, t ? t->id : 0);
            } else {
                StoreAt<CARD32>(out, IdOf(r->nameSets[NameSetSlot(bit)]));
            }
            out += 4;
            break;
        }
    }
}

// A drawable to render on; one without a screen (a bare header) is none.
Drawable* FindDrawable(PexClientContext* ctx, XID id) {
    // Write access is asked for, since rendering changes the drawable.
    Drawable* d = SecurityLookupDrawable(id, ctx->client, SecurityWriteAccess);
    return d && d->pScreen ? d : nullptr;
}

// Binds the drawable to the renderer: BadDrawable (with the ID) leaves it
// with none, as does BadAlloc for its GCs.
int BindDrawable(PexClientContext* ctx, ddRenderer* r, XID id) {
    // Cleared first and set again only when the binding has succeeded. After a failure Rebind
    // therefore finds no ID to look up.
    r->drawableId = 0;
    Drawable* d = FindDrawable(ctx, id);
    if (!d) {
        r->drawable = nullptr;
        return PexFail(ctx, BadDrawable, id);
    }
    if (int err = pexdd::SetRendererDrawable(r, d)) return PexDeviceResult(ctx, err);
    r->drawableId = id;
    return Success;
}

// The drawable may have gone since the renderer was bound, and its ID may
// name another drawable now: find it again before anything draws or
// validates (none when it has gone).
int Rebind(PexClientContext* ctx, ddRenderer* r) {
    // A missing drawable is no error here, unlike in BindDrawable: the renderer is given none and
    // the request carries on. This lets a client end its rendering after the drawable has gone.
    Drawable* d = r->drawableId ? FindDrawable(ctx, r->drawableId) : nullptr;
    return PexDeviceResult(ctx, pexdd::SetRendererDrawable(r, d));
}

// A plain function that can be handed to the device layer as its callback.
DeviceHandle* ResolveStructure(XID id) {
    return FindStructure(id);
}

int RenderCommands(PexClientContext* ctx, ddRenderer* r, CARD16 format, CARD32 count,
                   const CARD8* commands, const CARD8* end) {
    if (!PexFormatKnown(format)) return PexFail(ctx, PexErrorBase + PEXFloatingPointFormatError, 0);
    // The ID is passed by value, which matters because BindDrawable clears r->drawableId before it
    // uses its argument. A renderer whose drawable has gone gets BadDrawable here.
    if (int err = BindDrawable(ctx, r, r->drawableId)) return err;
    // Every ExecuteStructure must name a structure, drawing or not; what
    // they would draw is counted in the same pass.
    pexdd::SetImmediateStructureResolver(ResolveStructure);
    const auto bytes = static_cast<std::size_t>(end - commands);
    bool missing = false;
    XID id = 0;
    // The check runs over the whole list before the first command is drawn, so a missing structure
    // refuses all of it and leaves no half-drawn result. The count it returns is handed on to
    // RenderOCs.
    const int work = pexdd::CheckCommandsWork(count, commands, bytes, &missing, &id);
    if (missing) return PexFail(ctx, PexErrorBase + PEXStructureError, id);
    return PexDeviceResult(ctx, pexdd::RenderOCs(r, count, commands, bytes, work));
}

} // namespace

// The delete function for renderer resources. It needs no ID, as the renderer carries everything
// that has to be let go.
int FreeRenderer(pointer value, XID) {
    if (value) DestroyRenderer(static_cast<ddRenderer*>(value));
    return Success;
}

int PEXCreateRenderer(PexClientContext* ctx, CARD8* request) {
    Client* client = ctx->client;
    const XID id = LoadAt<CARD32>(request + 8);
    if (!LegalNewID(id, client)) return PexFail(ctx, BadIDChoice, id);
    // Ownership moves in steps. The XPtr holds bare memory until the defaults are set, because
    // DestroyRenderer would otherwise read fields that hold nothing yet. After that
    // DestroyRenderer cleans up, and once AddResource is called the resource table does.
    XPtr<ddRenderer> held(static_cast<ddRenderer*>(Xalloc(sizeof(ddRenderer))));
    if (!held) return PexDeviceResult(ctx, BadAlloc);
    if (pexdd::miInitRendererDefaults(held.get()) != Success) return PexDeviceResult(ctx, BadAlloc);
    // Lists, defaults and the empty slots; from here every failure lets go
    // of all that was made.
    ddRenderer* r = held.release();
    r->rendererId = id;
    const XID drawableId = LoadAt<CARD32>(request + 12);
    Drawable* d = FindDrawable(ctx, drawableId);
    if (!d) {
        DestroyRenderer(r);
        return PexFail(ctx, BadDrawable, drawableId);
    }
    r->drawable = d;
    r->drawableId = drawableId;
    // Copied by value, so the renderer still knows what kind of drawable it was made for after
    // that drawable has gone.
    r->drawExample.type = d->type;
    r->drawExample.cls = d->drawableClass;
    r->drawExample.depth = d->depth;
    r->drawExample.rootDepth = d->pScreen->rootDepth;
    r->drawExample.rootVisual = static_cast<CARD32>(d->pScreen->rootVisual);
    r->client = client;
    // The argument is evaluated before the body runs, so the error is already recorded when the
    // renderer is taken down.
    auto fail = [&](int err) {
        DestroyRenderer(r);
        return err;
    };
    // The pseudo pick measure: a resource of the client once the renderer
    // is made, freed with the renderer.
    r->pickMeasureHandle = static_cast<DeviceHandle*>(Xcalloc(sizeof(DeviceHandle)));
    if (!r->pickMeasureHandle) return fail(PexDeviceResult(ctx, BadAlloc));
    // A server-made ID in the client's own range: it does not clash with IDs the client picks, and
    // the resource goes with the client.
    r->pickMeasureHandle->id = FakeClientID(client->index);
    XPtr<DeviceHandle> heldScratch(static_cast<DeviceHandle*>(Xalloc(sizeof(DeviceHandle))));
    if (!heldScratch) return fail(PexDeviceResult(ctx, BadAlloc));
    heldScratch->id = kScratchStructureId;
    if (int err = pexdd::CreateStructure(heldScratch.get())) return fail(PexDeviceResult(ctx, err));
    // The structure's own delete frees it from here.
    DeviceHandle* scratch = heldScratch.release();
    const pexdd::ddPickPath root{scratch, 0, 0};
    // Until the immediate list holds the scratch structure, the renderer's teardown will not free
    // it, so each failure up to there deletes it by hand.
    if (puAddToList(&root, 1, r->pickPath) != Success) {
        DeleteStructure(scratch, scratch->id);
        return fail(PexDeviceResult(ctx, BadAlloc));
    }
    // The renderer's end frees only what the immediate list holds.
    if (puAddToList(&root, 1, r->immediateStructures) != Success) {
        // Taken off the pick path before the structure is deleted, or the teardown would meet a
        // freed handle there.
        puRemoveFromList(&root, r->pickPath);
        DeleteStructure(scratch, scratch->id);
        return fail(PexDeviceResult(ctx, BadAlloc));
    }
    Values v(request + 20, PexRequestEnd(ctx, request));
    // The attributes go in before InitRenderer, so it works on the client's values and not on the
    // defaults. The mask is at byte 16 and its values start at 20.
    if (int err = ApplyAttributes(ctx, r, LoadAt<CARD32>(request + 16), v, false)) return fail(err);
    if (int err = pexdd::InitRenderer(r)) return fail(PexDeviceResult(ctx, err));
    // A failed add frees the measure, which lets go of the renderer.
    if (int err = pexdd::CreatePseudoPickMeasure(r)) return fail(PexDeviceResult(ctx, err));
    // The measure is registered before the renderer. Should the renderer's own add fail,
    // DestroyRenderer finds the measure by its ID and frees it through the resource table.
    if (!AddResource(r->pickMeasureHandle->id, PEXPickType, r->pickMeasureHandle))
        return fail(PexDeviceResult(ctx, BadAlloc));
    // A failed add has freed the renderer through its delete function.
    if (!AddResource(id, PEXRendType, r)) return PexDeviceResult(ctx, BadAlloc);
    return Success;
}

int PEXFreeRenderer(PexClientContext* ctx, CARD8* request) {
    const XID id = LoadAt<CARD32>(request + 4);
    // An ID of 0 is refused before the resource code is asked at all.
    if (id == 0) return PexFail(ctx, PexErrorBase + PEXRendererError, 0);
    return PexFreeResource(ctx, id, PEXRendType, PexErrorBase + PEXRendererError);
}

int PEXChangeRenderer(PexClientContext* ctx, CARD8* request) {
    ddRenderer* r;
    if (int err = RendererAt(ctx, request, 8, r)) return err;
    Values v(request + 16, PexRequestEnd(ctx, request));
    // Passing true flags the accepted changes on the renderer, which creation does not do.
    return ApplyAttributes(ctx, r, LoadAt<CARD32>(request + 12), v, true);
}

int PEXGetRendererAttributes(PexClientContext* ctx, CARD8* request) {
    ddRenderer* r;
    if (int err = RendererAt(ctx, request, 8, r, SecurityReadAccess)) return err;
    // Unlike a change, an inquiry drops unknown bits instead of refusing them: the mask is cut to
    // 0x3FFFFFFF. Sizing and writing below both use this cut mask.
    const CARD32 mask = LoadAt<CARD32>(request + 12) & ((CARD32{1} << (kLastBit + 1)) - 1);
    PexBeginReply(pPEXBuffer);
    const std::uint64_t bytes = AttributeBytes(r, mask);
    // The 32 bytes are the fixed head of an X reply. Room is made for everything before the first
    // byte is written.
    if (32 + bytes > static_cast<std::uint64_t>(pPEXBuffer->bufSize) &&
        puBuffRealloc(pPEXBuffer, bytes) != Success)
        return PexDeviceResult(ctx, BadAlloc);
    // pHead is read only after any growth of the buffer, not kept from before it.
    WriteAttributes(r, mask, pPEXBuffer->pHead);
    return PexSendReply(ctx, static_cast<std::size_t>(bytes));
}

int PEXGetRendererDynamics(PexClientContext* ctx, CARD8* request) {
    ddRenderer* r;
    if (int err = RendererAt(ctx, request, 4, r, SecurityReadAccess)) return err;
    // The three words fit into the fixed head at bytes 8, 12 and 16, so the reply has no data
    // beyond it and its extra length is 0.
    CARD32 words[3];
    (void)pexdd::InquireRendererDynamics(r, &words[0], &words[1], &words[2]);
    PexBeginReply(pPEXBuffer);
    for (int i = 0; i < 3; i++)
        StoreAt<CARD32>(pPEXBuffer->pBuf + 8 + 4 * i, words[i]);
    return PexSendReply(ctx, 0);
}

int PEXBeginRendering(PexClientContext* ctx, CARD8* request) {
    ddRenderer* r;
    if (int err = RendererAt(ctx, request, 4, r)) return err;
    if (int err = BindDrawable(ctx, r, LoadAt<CARD32>(request + 8))) return err;
    // r->drawable is what BindDrawable has just set, so it may be read only after that call has
    // succeeded.
    return PexDeviceResult(ctx, pexdd::BeginRendering(r, r->drawable));
}

int PEXEndRendering(PexClientContext* ctx, CARD8* request) {
    ddRenderer* r;
    if (int err = RendererAt(ctx, request, 4, r)) return err;
    // Uses the drawable already bound, since the request names none. If it has gone, the renderer
    // still gets to end.
    if (int err = Rebind(ctx, r)) return err;
    return PexDeviceResult(ctx, pexdd::EndRendering(r));
}

int PEXBeginStructure(PexClientContext* ctx, CARD8* request) {
    ddRenderer* r;
    if (int err = RendererAt(ctx, request, 4, r)) return err;
    if (int err = Rebind(ctx, r)) return err;
    // The word at byte 8 is passed on as it came; judging it is left to BeginStructure.
    return PexDeviceResult(ctx, pexdd::BeginStructure(r, LoadAt<CARD32>(request + 8)));
}

int PEXEndStructure(PexClientContext* ctx, CARD8* request) {
    ddRenderer* r;
    if (int err = RendererAt(ctx, request, 4, r)) return err;
    if (int err = Rebind(ctx, r)) return err;
    return PexDeviceResult(ctx, pexdd::EndStructure(r));
}

int PEXRenderOutputCommands(PexClientContext* ctx, CARD8* request) {
    ddRenderer* r;
    if (int err = RendererAt(ctx, request, 8, r)) return err;
    // The commands run from byte 16 to the end of the request. The count is the client's claim, so
    // both it and the limit are passed on.
    return RenderCommands(ctx, r, LoadAt<CARD16>(request + 4), LoadAt<CARD32>(request + 12),
                          request + 16, PexRequestEnd(ctx, request));
}

int PEXRenderNetwork(PexClientContext* ctx, CARD8* request) {
    ddRenderer* r;
    if (int err = RendererAt(ctx, request, 4, r)) return err;
    const XID sid = LoadAt<CARD32>(request + 12);
    // Looked up before the drawable is bound, so a bad structure ID leaves the renderer's binding
    // unchanged.
    DeviceHandle* s = FindStructure(sid);
    if (!s) return PexFail(ctx, PexErrorBase + PEXStructureError, sid);
    // Refused before the bracket clears anything.
    if (int err = pexdd::CheckNetworkWork(s)) return PexDeviceResult(ctx, err);
    if (int err = BindDrawable(ctx, r, LoadAt<CARD32>(request + 8))) return err;
    if (int err = pexdd::BeginRendering(r, r->drawable)) return PexDeviceResult(ctx, err);
    // One ExecuteStructure of the network, in the server's own form.
    CARD8 command[8];
    StoreAt<CARD16>(command, pexdd::OcExecuteStructure);
    // The length is in words and includes the head: 2 words are the 8 bytes of the command.
    StoreAt<CARD16>(command + 2, 2);
    StoreAt<CARD32>(command + 4, sid);
    // This binds the drawable a second time, by the ID that the call above has stored, and
    // resolves sid again on its way through the common check.
    const int err = RenderCommands(ctx, r, PEXIeee_754_32, 1, command, command + sizeof command);
    // The bracket ends on every path.
    const int ended = pexdd::EndRendering(r);
    // An error from the drawing comes before one from ending the bracket.
    if (err != Success) return err;
    return PexDeviceResult(ctx, ended);
}

int PEXRenderElements(PexClientContext* ctx, CARD8* request) {
    ddRenderer* r;
    if (int err = RendererAt(ctx, request, 4, r)) return err;
    const XID sid = LoadAt<CARD32>(request + 8);
    DeviceHandle* s = FindStructure(sid);
    if (!s) return PexFail(ctx, PexErrorBase + PEXStructureError, sid);
    // Each end of the range is a 16-bit field and a 32-bit offset, with two bytes between them
    // passed over. The offset is read as signed, so it may be negative.
    const pexdd::ddElementRange range{
        {LoadAt<CARD16>(request + 12), static_cast<INT32>(LoadAt<CARD32>(request + 16))},
        {LoadAt<CARD16>(request + 20), static_cast<INT32>(LoadAt<CARD32>(request + 24))}};
    if (int err = Rebind(ctx, r)) return err;
    // Set before the elements run, because they may name further structures by ID.
    pexdd::SetImmediateStructureResolver(ResolveStructure);
    return PexDeviceResult(ctx, pexdd::RenderElements(r, s, range));
}

int PEXAccumulateState(PexClientContext* ctx, CARD8* request) {
    const CARD32 count = LoadAt<CARD32>(request + 8);
    // Checked before the list is read. The product is widened, since a count of 0x20000001 would
    // wrap to 8 in 32 bits; 12 is the size of the fixed part.
    if (std::uint64_t{count} * 8 > PexRequestBytes(ctx) - 12) return BadLength;
    ddRenderer* r;
    if (int err = RendererAt(ctx, request, 4, r)) return err;
    // The references as typed handles beside the request.
    puList* list = puCreateList(PU_ELEMENT_REFS);
    if (!list) return PexDeviceResult(ctx, BadAlloc);
    for (CARD32 i = 0; i < count; i++) {
        const CARD8* at = request + 12 + std::size_t{i} * 8;
        const XID sid = LoadAt<CARD32>(at);
        DeviceHandle* s = FindStructure(sid);
        // One unknown structure refuses the whole path. The list belongs to this function, so
        // every way out from here on has to delete it.
        if (!s) {
            puDeleteList(list);
            return PexFail(ctx, PexErrorBase + PEXStructureError, sid);
        }
        const pexdd::ddElementRef ref{pexdd::StructureRef::ByHandle(s), LoadAt<CARD32>(at + 4)};
        if (puAddToList(&ref, 1, list) != Success) {
            puDeleteList(list);
            return PexDeviceResult(ctx, BadAlloc);
        }
    }
    // Done only when all references are resolved, so a refused path does not touch the renderer's
    // drawable.
    int err = Rebind(ctx, r);
    if (err != Success) {
        puDeleteList(list);
        return err;
    }
    err = pexdd::ValidateStructurePath(list);
    // State is accumulated only along a path that has passed the check. An empty list takes the
    // same route, as the check decides on it too.
    if (err == Success) err = pexdd::AccumulateState(r, list);
    puDeleteList(list);
    return PexDeviceResult(ctx, err);
}

// Asks for write access by default, so it suits requests that change the renderer. Null means not
// found or not allowed.
ddRenderer* PexFindRenderer(PexClientContext* ctx, XID id) {
    return FindRenderer(ctx, id);
}
// On failure the renderer is left without a drawable ID, and the caller must not go on to draw.
int PexBindDrawable(PexClientContext* ctx, ddRenderer* r, XID id) {
    return BindDrawable(ctx, r, id);
}
// For requests handled elsewhere that run commands naming structures by ID: call it before the
// device layer has to resolve one.
void PexUseImmediateStructures() {
    pexdd::SetImmediateStructureResolver(ResolveStructure);
}
