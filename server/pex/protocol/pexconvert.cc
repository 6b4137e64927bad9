// The request converters: each rewrites its request in place into server
// form, the fixed part and plain lists by the request's description, the
// rest by the walkers below, and then runs the request procedure.  A walk
// that would leave the request refuses it with Length before the procedure
// sees it.
#include <utility>

#include "core/resource/resource.h"
#include "pex/protocol/pexconvert.h"
#include "pex/protocol/pexfields.h"
#include "pex/protocol/pexfloat.h"
#include "pex/protocol/pexoc.h"
#include "pex/protocol/pexrequests.h"
#include "pex/protocol/pexvalues.h"
#include "pex/protocol/pexwalk.h"

using pexwalk::Cursor;
using pexwalk::Load16;
using pexwalk::Load32;

PexTableKindProc pexTableKind = nullptr;
PexRequestProc pexConvertedRequestProc = nullptr;

namespace {

CARD32 ReadCount(const CARD8* request, CountField count) {
    return count.width == 1   ? request[count.at]
           : count.width == 2 ? Load16(request + count.at)
                              : Load32(request + count.at);
}

// n 32-bit integers or floats one behind the other.
// Out of line: inlined into the one converter, its runs lose their vector
// loops (MapWCtoDC twice as slow).
[[gnu::noinline]] void Words(const PexSwapProcs* swap, FieldKind kind, CARD8* p, std::uint64_t n) {
    if (kind == FieldKind::Float) {
        pexfield::Floats(swap, p, n);
    } else if (swap->ConvertCARD32 == SwapCARD32) {
        pexfield::ReverseRun(p, n);
    } else if (swap->ConvertCARD32) {
        for (std::uint64_t i = 0; i < n; i++)
            swap->ConvertCARD32(p + 4 * i);
    }
}

// A plain list of records behind the fixed part: as many as its count says,
// or as many as fill the request when it has no count.
int ConvertRecords(const PexClientContext* ctx, const RequestSpec& spec, CARD8* request,
                   CARD8* end) {
    CARD8* list = request + std::size_t{spec.units} * 4;
    if (list > end) return BadLength;
    const std::uint64_t room = static_cast<std::uint64_t>(end - list);
    const std::uint64_t size = spec.elementSize;
    const std::uint64_t n = spec.count.width ? ReadCount(request, spec.count) : room / size;
    if (n > room / size) return BadLength;
    const PexSwapProcs* swap = ctx->swap;
    // Records of 32-bit fields of one kind, end to end: one run.
    const FieldKind first = spec.element[0].kind;
    bool run = first == FieldKind::Card32 || first == FieldKind::Float;
    for (std::size_t i = 0; run && i < spec.element.size(); i++) {
        const RequestField f = spec.element[i];
        const bool inRun = i < size / 4;
        run = inRun ? f.kind == first && f.at == 4 * i : f.kind == FieldKind::None;
    }
    if (run && size % 4 == 0) {
        Words(swap, first, list, n * (size / 4));
        return Success;
    }
    struct Step {
        CARD16 at;
        PexFieldProc proc;
    };
    std::array<Step, RequestSpec::MaxElementFields> steps{};
    std::size_t k = 0;
    for (RequestField f : spec.element) {
        const PexFieldProc proc = f.kind == FieldKind::Card16   ? swap->ConvertCARD16
                                  : f.kind == FieldKind::Card32 ? swap->ConvertCARD32
                                  : f.kind == FieldKind::Float  ? swap->ConvertFLOAT
                                                                : nullptr;
        if (proc) steps[k++] = {f.at, proc};
    }
    for (std::uint64_t e = 0; e < n; e++)
        for (std::size_t i = 0; i < k; i++)
            steps[i].proc(list + e * size + steps[i].at);
    return Success;
}

int Fitted(const CARD8* walked) {
    return walked ? Success : BadLength;
}

} // namespace

namespace pexreq {

int SetTableEntries(PexClientContext* ctx, CARD8* request, CARD8* end) {
    const XID id = Load32(request + 8);
    const void* table = LookupIDByType(id, PEXLutType);
    if (!table) {
        ctx->client->errorValue = id;
        return PexErrorBase + PEXLookupTableError;
    }
    const int kind = pexTableKind ? pexTableKind(table) : 0;
    return Fitted(cSwapTable(ctx->swap, kind, Load16(request + 14), request + 16, end));
}

int PipelineContextAttr(PexClientContext* ctx, CARD8* request, CARD8* end) {
    return Fitted(cSwapPipelineContextAttr(ctx->swap, request + 12, request + 24, end));
}

namespace {

int RendererAttributes(PexClientContext* ctx, CARD8* request, CARD8* end, std::size_t maskAt) {
    return Fitted(
        cSwapRendererAttributes(ctx->swap, Load32(request + maskAt), request + maskAt + 4, end));
}

int PickRecord(PexClientContext* ctx, CARD8* request, CARD8* end, std::size_t at) {
    return Fitted(cSwapPickRecord(ctx->swap, request + at, end));
}

} // namespace

int CreateRenderer(PexClientContext* ctx, CARD8* request, CARD8* end) {
    return RendererAttributes(ctx, request, end, 16);
}

int ChangeRenderer(PexClientContext* ctx, CARD8* request, CARD8* end) {
    return RendererAttributes(ctx, request, end, 12);
}

int OutputCommands(PexClientContext* ctx, CARD8* request, CARD8* end) {
    return SwapListOfOutputCommands(ctx, Load32(request + 12), request + 16, end);
}

int ElementSearch(PexClientContext* ctx, CARD8* request, CARD8* end) {
    Cursor c(ctx->swap, request + 28, end, true);
    const CARD32 included = Load32(request + 20);
    c.C16(included);
    if (included & 1) c.Skip(2);
    c.C16(Load32(request + 24));
    return Fitted(c.at());
}

int SearchContext(PexClientContext* ctx, CARD8* request, CARD8* end) {
    return Fitted(cSwapSearchContext(ctx->swap, Load32(request + 12), request + 16, end));
}

int ViewRep(PexClientContext* ctx, CARD8* request, CARD8* end) {
    return Fitted(SwapViewRep(ctx->swap, request + 12, end));
}

int PickDevice(PexClientContext* ctx, CARD8* request, CARD8* end) {
    return Fitted(cSwapPickDevAttr(ctx->swap, Load32(request + 16), request + 20, end));
}

// The record's size decides its fields; any other size is refused before
// a float is touched.
int UpdatePickMeasure(PexClientContext* ctx, CARD8* request, CARD8* end) {
    const CARD32 bytes = Load32(request + 8);
    if ((bytes != 8 && bytes != 24) || !pexwalk::Fits(request + 12, end, bytes)) return BadLength;
    Cursor c(ctx->swap, request + 12, end, true);
    if (bytes == 8) {
        c.C16(2);
        c.F();
    } else {
        c.F(6);
    }
    return Success;
}

int QueryTextExtents(PexClientContext* ctx, CARD8* request, CARD8* end) {
    Cursor c(ctx->swap, request + 36, end, true);
    const CARD32 strings = Load32(request + 32);
    for (CARD32 i = 0; i < strings && c.ok(); i++) {
        const CARD32 encodings = c.Count32();
        if (c.ok()) c.Set(cSwapMonoEncoding(ctx->swap, c.at(), end, encodings));
    }
    return Fitted(c.at());
}

// Escape 1 carries its own format word: its colour is converted by it.  A
// colour type without a size is left to the request, which looks the
// renderer up before it refuses the type.
int Escape(PexClientContext* ctx, CARD8* request, CARD8* end) {
    if (Load32(request + 4) != 1) return Success;
    if (!pexwalk::Fits(request, end, 20)) return BadLength;
    const PexSwapProcs* swap = ctx->swap;
    pexwalk::Do(swap->ConvertCARD16, request + 8);
    pexwalk::Do(swap->ConvertCARD32, request + 12);
    const CARD16 format = Load16(request + 8);
    if (format != PEXIeee_754_32 && format != PEXDEC_F_Floating) {
        ctx->client->errorValue = static_cast<XID>(static_cast<INT16>(format));
        return BadValue;
    }
    PexSwapProcs procs = *swap;
    const bool swapped = swap->ConvertCARD32 != nullptr;
    procs.ConvertFLOAT = format == PEXDEC_F_Floating ? (swapped ? SwapVaxToIEEE : ConvertVaxToIEEE)
                         : swapped                   ? SwapFLOAT
                                                     : nullptr;
    pexwalk::Do(swap->ConvertCARD16, request + 16);
    const int type = Load16(request + 16);
    if (PexColourSize(type) == 0) return Success;
    return Fitted(SwapColour(&procs, request + 20, end, type));
}

int PickRecordAt20(PexClientContext* ctx, CARD8* request, CARD8* end) {
    return PickRecord(ctx, request, end, 20);
}

int PickRecordAt28(PexClientContext* ctx, CARD8* request, CARD8* end) {
    return PickRecord(ctx, request, end, 28);
}

} // namespace pexreq

namespace {

// The fixed part and plain lists by the row's description, the rest by its
// walker; then the request procedure.
int cPEXConvert(PexClientContext* ctx, CARD8* request) {
    if (request[1] < 1 || request[1] > PEX_MAX_OPCODE) return BadRequest;
    const PexRequestRow& row = PexRequestRowOf(request[1]);
    const RequestSpec& spec = row.spec;
    PexConvertFixedFields(ctx, spec, request);
    CARD8* end = PexRequestEnd(ctx, request);
    if (spec.list == ListKind::Records) {
        if (int err = ConvertRecords(ctx, spec, request, end)) return err;
    }
    if (row.walker) {
        if (int err = row.walker(ctx, request, end)) return err;
    }
    return (pexConvertedRequestProc ? pexConvertedRequestProc : row.proc)(ctx, request);
}

int cPEXRequestUnused(PexClientContext*, CARD8*) {
    return Success;
}

constexpr std::array<PexRequestProc, PEX_TABLE_SLOTS> Converters() {
    std::array<PexRequestProc, PEX_TABLE_SLOTS> t{};
    t[0] = cPEXRequestUnused;
    for (std::size_t i = 1; i < t.size(); i++)
        t[i] = cPEXConvert;
    return t;
}

} // namespace

// A command of a type no converter knows keeps its contents as sent, so that
// its procedure refuses it as it would a native client's, and so does the
// rest of one whose colours or vertex data have no size, or whose contents
// do not fit its own length; one of no length or too long for the request
// ends the walk.
int SwapListOfOutputCommands(PexClientContext* ctx, CARD32 count, CARD8* first, const CARD8* end) {
    CARD8* p = first;
    for (CARD32 i = 0; i < count; i++) {
        if (!pexwalk::Fits(p, end, 4)) return BadLength;
        if (CARD8* next = WalkOutputCommands(ctx->swap, ctx->ocInTable, p, end, 1, true)) {
            p = next;
            continue;
        }
        // The walk converted the header first: it is in server order.
        const std::uint64_t bytes = std::uint64_t{Load16(p + 2)} * 4;
        if (bytes == 0 || !pexwalk::Fits(p, end, bytes)) return BadLength;
        p += bytes;
    }
    return Success;
}

const std::array<PexRequestProc, PEX_TABLE_SLOTS> cPEXRequest = Converters();
