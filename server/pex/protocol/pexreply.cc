// The reply converters: each rewrites a reply built in server form into the
// client's form, just before it is written.  A walk never goes past the
// reply (32 bytes and its length in words); what steers it (counts, masks,
// table types) is read in server form, from the reply before each field is
// converted and from the request, which is in server form already.
#include <utility>

#include "pex/device/ddinfo.h"
#include "pex/protocol/pexconvert.h"
#include "pex/protocol/pexoc.h"
#include "pex/protocol/pexvalues.h"
#include "pex/protocol/pexwalk.h"

using pexwalk::At16;
using pexwalk::At32;
using pexwalk::AtF;
using pexwalk::Cursor;
using pexwalk::Load16;
using pexwalk::Load32;

namespace {

// A reply being converted: its procedures for the outgoing direction, its
// end and the request it answers.
struct Reply {
    PexSwapProcs swap;
    CARD8* p;
    CARD8* end;
    const CARD8* request;
    const CARD8* requestEnd;

    // A field of the reply's fixed part (within the first 32 bytes, or
    // checked against the end).
    void C16(std::size_t at) {
        if (pexwalk::Fits(p, end, at + 2)) At16(&swap, p, at);
    }
    void C32(std::size_t at) {
        if (pexwalk::Fits(p, end, at + 4)) At32(&swap, p, at);
    }
    CARD32 Get16(std::size_t at) const {
        return pexwalk::Fits(p, end, at + 2) ? Load16(p + at) : 0;
    }
    CARD32 Get32(std::size_t at) const {
        return pexwalk::Fits(p, end, at + 4) ? Load32(p + at) : 0;
    }
    // A request field, 0 when the request is too short for it.
    CARD32 Request16(std::size_t at) const {
        return pexwalk::Fits(request, requestEnd, at + 2) ? Load16(request + at) : 0;
    }
    CARD32 Request32(std::size_t at) const {
        return pexwalk::Fits(request, requestEnd, at + 4) ? Load32(request + at) : 0;
    }
    Cursor Body() { return Cursor(&swap, p + 32, end, false); }
};

using Converter = void (*)(Reply& r);

void GetExtensionInfo(Reply& r) {
    r.C16(8), r.C16(10), r.C32(12), r.C32(16), r.C32(20);
}

// Each type list: its count, then indices, strings or both by the mask.
void GetEnumeratedTypeInfo(Reply& r) {
    const CARD32 mask = r.Request32(8);
    Cursor c = r.Body();
    const CARD32 lists = r.Get32(8);
    for (CARD32 i = 0; i < lists && c.ok(); i++) {
        const CARD32 n = c.Count32();
        if (mask == 1) {
            c.C16(n);
            if (n & 1) c.Skip(2);
            continue;
        }
        if (mask != 2 && mask != 3) continue;
        for (CARD32 e = 0; e < n && c.ok(); e++) {
            if (mask == 3) c.C16();
            const std::uint64_t length = c.Count16();
            // The entry (index, length, characters) padded to a word.
            const std::uint64_t head = mask == 3 ? 4 : 2;
            c.Skip(((length + head + 3) & ~std::uint64_t{3}) - head);
        }
    }
    r.C32(8);
}

// Names 1-22 are integers, 23-34 floats (the device layer's table).
void GetImpDepConstants(Reply& r) {
    const CARD32 names = r.Request32(12);
    Cursor c = r.Body();
    for (CARD32 i = 0; i < names && c.ok(); i++) {
        const CARD32 name = pexwalk::Fits(r.request + 16, r.requestEnd, std::uint64_t{i} * 2 + 2)
                                ? Load16(r.request + 16 + std::size_t{i} * 2)
                                : 0;
        if (pexdd::ImpDepIsFloat(name))
            c.F();
        else if (name >= 1 && name <= pexdd::PEX_IMP_DEP_CONSTANTS)
            c.C32();
        else
            c.Skip(4);
    }
}

void GetTableInfo(Reply& r) {
    r.C16(10), r.C16(12), r.C16(14), r.C16(16);
}

void GetPredefinedEntries(Reply& r) {
    uSwapTable(&r.swap, static_cast<int>(r.Request16(12)), r.Get32(12), r.p + 32, r.end);
    r.C32(12);
}

void GetDefinedIndices(Reply& r) {
    Cursor c = r.Body();
    c.C16(r.Get32(8));
    r.C32(8);
}

void GetTableEntry(Reply& r) {
    r.C16(8);
    uSwapTable(&r.swap, static_cast<int>(r.Get16(10)), 1, r.p + 32, r.end);
    r.C16(10);
}

void GetTableEntries(Reply& r) {
    uSwapTable(&r.swap, static_cast<int>(r.Get16(8)), r.Get32(12), r.p + 32, r.end);
    r.C32(12);
    r.C16(8);
}

void GetPipelineContext(Reply& r) {
    if (pexwalk::Fits(r.request, r.requestEnd, 20))
        uSwapPipelineContextAttr(&r.swap, r.request + 12, r.p + 32, r.end);
}

void GetRendererAttributes(Reply& r) {
    uSwapRendererAttributes(&r.swap, r.Request32(12), r.p + 32, r.end);
}

void GetRendererDynamics(Reply& r) {
    r.C32(8), r.C32(12), r.C32(16);
}

void GetStructureInfo(Reply& r) {
    r.C16(8), r.C32(12), r.C32(16), r.C32(20), r.C16(24);
}

void GetElementInfo(Reply& r) {
    Cursor c = r.Body();
    c.C16(std::uint64_t{r.Get32(8)} * 2);
    r.C32(8);
}

template <std::size_t CountAt, std::uint64_t Fields> void Counted32(Reply& r) {
    Cursor c = r.Body();
    c.C32(std::uint64_t{r.Get32(CountAt)} * Fields);
    r.C32(CountAt);
}

// Paths: each an element count and that many elements of Fields words.
template <std::size_t CountAt, std::uint64_t Fields> void Paths(Reply& r) {
    Cursor c = r.Body();
    const CARD32 paths = r.Get32(CountAt);
    for (CARD32 i = 0; i < paths && c.ok(); i++)
        c.C32(std::uint64_t{c.Count32()} * Fields);
    r.C32(CountAt);
}

void FetchElements(Reply& r, const PexClientContext* ctx) {
    WalkOutputCommands(ctx->swap, ctx->ocOutTable, r.p + 32, r.end, r.Get32(8), false);
    r.C32(8);
}

void ElementSearch(Reply& r) {
    r.C16(8), r.C32(12);
}

void GetSearchContext(Reply& r) {
    uSwapSearchContext(&r.swap, r.Request32(12), r.p + 32, r.end);
}

void GetWksInfo(Reply& r) {
    const std::uint64_t mask = std::uint64_t{r.Request32(12)} | std::uint64_t{r.Request32(16)}
                                                                    << 32;
    Cursor c = r.Body();
    for (int bit = 0; bit < 34 && c.ok(); bit++) {
        if (!((mask >> bit) & 1)) continue;
        if (bit == 4) {
            c.C32(c.Count32());
        } else if (bit == 6 || bit == 7) {
            c.Set(SwapNpcSubvolume(&r.swap, c.at(), c.end()));
        } else if (bit == 8 || bit == 9) {
            c.Set(SwapViewport(&r.swap, c.at(), c.end()));
        } else if (bit == 29) {
            const CARD32 n = c.Count32();
            for (CARD32 i = 0; i < n && c.ok(); i++) {
                c.C32();
                c.F();
            }
        } else {
            c.C32();
        }
    }
}

void Nothing(Reply&) {}

void GetViewRep(Reply& r) {
    r.C16(8);
    SwapViewRep(&r.swap, r.p + 32, r.end);
    if (pexwalk::Fits(r.p, r.end, 192)) SwapViewRep(&r.swap, r.p + 192, r.end);
}

void MapDCtoWC(Reply& r) {
    r.C16(8);
    Cursor c = r.Body();
    c.F(std::uint64_t{r.Get32(12)} * 3);
    r.C32(12);
}

void MapWCtoDC(Reply& r) {
    Cursor c = r.Body();
    const CARD32 n = r.Get32(12);
    for (CARD32 i = 0; i < n && c.ok(); i++) {
        c.C16(2);
        c.F();
    }
    r.C32(12);
}

void GetWksPostings(Reply& r) {
    Cursor c = r.Body();
    c.C32(static_cast<std::uint64_t>(r.end - (r.p + 32)) / 4);
}

void GetPickDevice(Reply& r) {
    uSwapPickDevAttr(&r.swap, r.Request32(12), r.p + 32, r.end);
}

void GetPickMeasure(Reply& r) {
    uSwapPickMeasAttr(&r.swap, r.Request32(8), r.p + 32, r.end);
}

void QueryFont(Reply& r) {
    r.C32(8);
    uSwapFontInfo(&r.swap, r.p + 32, r.end);
}

void ListFonts(Reply& r) {
    uSwapStringList(&r.swap, r.Get32(8), r.p + 32, r.end);
    r.C32(8);
}

void ListFontsWithInfo(Reply& r) {
    CARD8* p = uSwapStringList(&r.swap, r.Get32(8), r.p + 32, r.end);
    r.C32(8);
    Cursor c(&r.swap, p, r.end, false);
    const CARD32 infos = c.Count32();
    for (CARD32 i = 0; i < infos && c.ok(); i++)
        c.Set(uSwapFontInfo(&r.swap, c.at(), c.end()));
}

// The reply length counts the extents and targets.
void QueryTextExtents(Reply& r, CARD32 length) {
    Cursor c = r.Body();
    c.F(std::uint64_t{length / 6} * 6);
}

void MatchRendererTargets(Reply& r, CARD32 length) {
    Cursor c = r.Body();
    for (CARD32 i = 0; i < length / 2 && c.ok(); i++) {
        c.Skip(2);
        c.C16();
        c.C32();
    }
}

void EscapeWithReply(Reply& r) {
    r.C32(8);
}

void PickOne(Reply& r) {
    r.C16(12);
    Counted32<8, 3>(r);
}

void PickAll(Reply& r) {
    r.C16(12), r.C16(14);
    Paths<8, 3>(r);
}

// The header first (the length read before it is converted), then the body.
template <int Minor> void uConvert(PexClientContext* ctx, const CARD8* request, CARD8* reply) {
    const CARD32 length = Load32(reply + 4);
    Reply r{PexOutgoing(ctx->swap), reply, reply + 32 + std::size_t{length} * 4, request,
            request ? request + std::size_t{ctx->client->reqLen} * 4 : nullptr};
    r.C16(2);
    r.C32(4);
    switch (Minor) {
    case 1:
        return GetExtensionInfo(r);
    case 2:
        return GetEnumeratedTypeInfo(r);
    case 3:
        return GetImpDepConstants(r);
    case 7:
        return GetTableInfo(r);
    case 8:
        return GetPredefinedEntries(r);
    case 9:
        return GetDefinedIndices(r);
    case 10:
        return GetTableEntry(r);
    case 11:
        return GetTableEntries(r);
    case 17:
        return GetPipelineContext(r);
    case 22:
        return GetRendererAttributes(r);
    case 23:
        return GetRendererDynamics(r);
    case 33:
        return GetStructureInfo(r);
    case 34:
        return GetElementInfo(r);
    case 35:
        return Counted32<16, 1>(r);
    case 36:
    case 37:
        return Paths<20, 2>(r);
    case 38:
        return FetchElements(r, ctx);
    case 42:
        return ElementSearch(r);
    case 52:
        return Counted32<8, 1>(r);
    case 57:
        return GetSearchContext(r);
    case 59:
        return Counted32<12, 2>(r);
    case 62:
        return GetWksInfo(r);
    case 63:
        return Nothing(r);
    case 64:
        return GetViewRep(r);
    case 71:
        return MapDCtoWC(r);
    case 72:
        return MapWCtoDC(r);
    case 81:
        return GetWksPostings(r);
    case 82:
        return GetPickDevice(r);
    case 86:
        return GetPickMeasure(r);
    case 90:
        return QueryFont(r);
    case 91:
        return ListFonts(r);
    case 92:
        return ListFontsWithInfo(r);
    case 93:
        return QueryTextExtents(r, length);
    case 94:
        return MatchRendererTargets(r, length);
    case 96:
        return EscapeWithReply(r);
    case 100:
    case 101:
        return PickOne(r);
    case 103:
    case 104:
        return PickAll(r);
    default:
        return;
    }
}

constexpr bool Answers(int minor) {
    for (int op :
         {1,  2,  3,  7,  8,  9,  10, 11, 17, 22, 23, 33, 34, 35, 36, 37,  38,  42,  52, 57,
          59, 62, 63, 64, 71, 72, 81, 82, 86, 90, 91, 92, 93, 94, 96, 100, 101, 103, 104})
        if (op == minor) return true;
    return false;
}

void uNoReply(PexClientContext*, const CARD8*, CARD8*) {}

template <std::size_t... I>
constexpr std::array<PexReplyProc, PEX_TABLE_SLOTS> Converters(std::index_sequence<I...>) {
    return {uNoReply,
            (Answers(static_cast<int>(I) + 1) ? uConvert<static_cast<int>(I) + 1> : uNoReply)...};
}

} // namespace

const std::array<PexReplyProc, PEX_TABLE_SLOTS> uPEXReply =
    Converters(std::make_index_sequence<PEX_MAX_OPCODE>{});
