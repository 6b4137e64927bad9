/*
 * Binds the 104 minor opcodes to everything the protocol side needs to know about them, in one
 * table built at compile time. A row couples a request's length rule and fixed fields with its
 * procedure and, where it has them, its float-format word, its walker and its reply layout. The
 * plain array of length rules and the procedure table are both derived from those rows, so a
 * change to a row reaches them without a second edit. Static assertions check the rows' order and
 * layouts while compiling. At run time PexConvertFixedFields uses a row's field list to bring the
 * fixed part of a request into server form before its walker and procedure read it.
 */
#include "pex/protocol/pexrequests.h"

#include "pex/protocol/pexconvert.h"
#include "pex/protocol/pexfontreq.h"
#include "pex/protocol/pexinfo.h"
#include "pex/protocol/pexlut.h"
#include "pex/protocol/pexnameset.h"
#include "pex/protocol/pexpick.h"
#include "pex/protocol/pexpickdev.h"
#include "pex/protocol/pexpipe.h"
#include "pex/protocol/pexrender.h"
#include "pex/protocol/pexreply.h"
#include "pex/protocol/pexsearch.h"
#include "pex/protocol/pexstruct.h"
#include "pex/protocol/pexwks.h"

namespace {

// Every request goes through the one dispatcher, which checks the length
// against its row before reading anything, the format word included.
constexpr RequestSpec Fixed(CARD8 minor, CARD32 units) {
    // units counts four-byte words and includes the request header: Fixed(10, 4) means exactly 16
    // bytes, enough for a last field at byte 12.
    return Request(minor, ProcPEXDispatch).Exact(units);
}
constexpr RequestSpec Open(CARD8 minor, CARD32 units) {
    // Only a lower bound, for requests whose variable part has no single count to derive the
    // length from. Whatever reads past the fixed units must check against the end of the request
    // itself.
    return Request(minor, ProcPEXDispatch).AtLeast(units);
}
// units, then count (a CARD32 at at, or width bytes) elements of size bytes.
constexpr RequestSpec Counted(CARD8 minor, CARD32 units, CARD16 at, CARD8 width, CARD16 size) {
    // With Counted(32, 2, 4, 4, 4) the fixed part is 8 bytes and the count is the CARD32 at byte
    // 4, each element taking 4 bytes. A request naming three structures is therefore 8 + 12 = 20
    // bytes, or 5 words.
    return Request(minor, ProcPEXDispatch).Counted(units, at, width, size);
}
// An element range at byte at: two positions {16 whence, 32 offset}.
constexpr RequestSpec Range(RequestSpec s, CARD16 at) {
    // For at = 12 this describes 16-bit fields at 12 and 20 and 32-bit fields at 16 and 24, ending
    // at byte 28, the 7 words of GetElementInfo. The two bytes after each whence are padding and
    // stay undescribed. It returns the extended spec, so more fields can be chained after it, as
    // CopyElements does.
    return s.Card16(at, at + 8).Card32(at + 4, at + 12);
}

// Starts a row with the defaults: no float word, no walker, no reply. Format, Walk and Reply each
// return a changed copy, so they chain in whatever order and only the properties a request has
// need to be written down.
constexpr PexRequestRow Row(PexRequestProc proc, RequestSpec spec) {
    PexRequestRow r;
    r.spec = spec;
    r.proc = proc;
    return r;
}
// Requests that carry only a resource ID.
constexpr PexRequestRow Generic(CARD8 minor, PexRequestProc proc) {
    // Two words: the 4-byte request header, then the ID at byte 4.
    return Row(proc, Fixed(minor, 2).Card32(4));
}

// Describes no field from byte 8 on. The rows that name it all supply a body procedure, which
// converts the rest of the reply.
constexpr ReplyLayout Header{};
// The element count sits in the first header field after the length. Body procedures such as
// Counted32<8, 1> read the same byte 8, which works because the body is converted before the
// layout's fields are.
constexpr ReplyLayout CountAt8 = ReplyLayout{}.Card32(8);

using PexFloatWord::Escape;
using PexFloatWord::Last;

} // namespace

// Entry i describes minor opcode i + 1, so a new row must go at its own position. Offsets count
// from the start of the request or reply; the request length at byte 2 is not listed because
// PexConvertFixedFields handles it for every request. ListOf suits elements of one fixed shape,
// while Bytes with a Walk is for contents only a walker can follow. In reply bodies the template
// arguments are the byte of the count and the size of an element: Counted32<8, 3> with a count of
// 4 converts 12 words. The extern declaration in the header gives this constexpr array external
// linkage.
constexpr std::array<PexRequestRow, PEX_MAX_OPCODE> pexRequestRows = {
    // Information and escapes.
    Row(PEXGetExtensionInfo, Fixed(1, 2).Card16(4, 6))
        .Reply(ReplyLayout{}.Card16(8, 10).Card32(12, 16, 20)),
    Row(PEXGetEnumeratedTypeInfo, Counted(2, 4, 12, 4, 2).Card32(4, 8, 12).ListOf(2, {Field16(0)}))
        .Reply(CountAt8, pexrep::GetEnumeratedTypeInfo),
    Row(PEXGetImpDepConstants,
        Counted(3, 4, 12, 4, 2).Card16(4).Card32(8, 12).ListOf(2, {Field16(0)}))
        .Format()
        .Reply(Header, pexrep::GetImpDepConstants),
    // Lookup tables.
    Row(PEXCreateLookupTable, Fixed(4, 4).Card32(4, 8).Card16(12)),
    Row(PEXCopyLookupTable, Fixed(5, 3).Card32(4, 8)),
    Generic(6, PEXFreeLookupTable),
    Row(PEXGetTableInfo, Fixed(7, 3).Card32(4).Card16(8))
        .Reply(ReplyLayout{}.Card16(10, 12, 14, 16)),
    Row(PEXGetPredefinedEntries, Fixed(8, 5).Card16(4).Card32(8).Card16(12, 14, 16))
        .Format()
        .Reply(ReplyLayout{}.Card32(12), pexrep::GetPredefinedEntries),
    Generic(9, PEXGetDefinedIndices).Reply(CountAt8, pexrep::Counted16<8, 1>),
    Row(PEXGetTableEntry, Fixed(10, 4).Card16(4, 6).Card32(8).Card16(12))
        .Format()
        .Reply(ReplyLayout{}.Card16(8, 10), pexrep::GetTableEntry),
    Row(PEXGetTableEntries, Fixed(11, 4).Card16(4, 6).Card32(8).Card16(12, 14))
        .Format()
        .Reply(ReplyLayout{}.Card16(8).Card32(12), pexrep::GetTableEntries),
    Row(PEXSetTableEntries, Open(12, 4).Card16(4).Card32(8).Card16(12, 14).List(ListKind::Bytes))
        .Format()
        .Walk(pexreq::SetTableEntries),
    Row(PEXDeleteTableEntries, Fixed(13, 3).Card32(4).Card16(8, 10)),
    // Pipeline contexts.
    Row(PEXCreatePipelineContext, Open(14, 6).Card16(4).Card32(8, 12, 16).List(ListKind::Bytes))
        .Format()
        .Walk(pexreq::PipelineContextAttr),
    Row(PEXCopyPipelineContext, Fixed(15, 5).Card32(4, 8, 12, 16)),
    Generic(16, PEXFreePipelineContext),
    Row(PEXGetPipelineContext, Fixed(17, 5).Card16(4).Card32(8, 12, 16))
        .Format()
        .Reply(Header, pexrep::GetPipelineContext),
    Row(PEXChangePipelineContext, Open(18, 6).Card16(4).Card32(8, 12, 16).List(ListKind::Bytes))
        .Format()
        .Walk(pexreq::PipelineContextAttr),
    // Renderers.
    Row(PEXCreateRenderer, Open(19, 5).Card16(4).Card32(8, 12, 16).List(ListKind::Bytes))
        .Format()
        .Walk(pexreq::CreateRenderer),
    Generic(20, PEXFreeRenderer),
    Row(PEXChangeRenderer, Open(21, 4).Card16(4).Card32(8, 12).List(ListKind::Bytes))
        .Format()
        .Walk(pexreq::ChangeRenderer),
    Row(PEXGetRendererAttributes, Fixed(22, 4).Card16(4).Card32(8, 12))
        .Format()
        .Reply(Header, pexrep::GetRendererAttributes),
    Generic(23, PEXGetRendererDynamics).Reply(ReplyLayout{}.Card32(8, 12, 16)),
    Row(PEXBeginRendering, Fixed(24, 3).Card32(4, 8)),
    Generic(25, PEXEndRendering),
    Row(PEXBeginStructure, Fixed(26, 3).Card32(4, 8)),
    Generic(27, PEXEndStructure),
    Row(PEXRenderOutputCommands, Open(28, 4).Card16(4).Card32(8, 12).List(ListKind::Bytes))
        .Format()
        .Walk(pexreq::OutputCommands),
    Row(PEXRenderNetwork, Fixed(29, 4).Card32(4, 8, 12)),
    // Structures.
    Generic(30, PEXCreateStructure),
    Row(PEXCopyStructure, Fixed(31, 3).Card32(4, 8)),
    Row(PEXDestroyStructures, Counted(32, 2, 4, 4, 4).Card32(4).ListOf(4, {Field32(0)})),
    Row(PEXGetStructureInfo, Fixed(33, 3).Card16(4, 6).Card32(8))
        .Format()
        .Reply(ReplyLayout{}.Card16(8, 24).Card32(12, 16, 20)),
    Row(PEXGetElementInfo, Range(Fixed(34, 7).Card16(4).Card32(8), 12))
        .Format()
        .Reply(CountAt8, pexrep::Counted16<8, 2>),
    Row(PEXGetStructuresInNetwork, Fixed(35, 3).Card32(4).Card16(8))
        .Reply(ReplyLayout{}.Card32(16), pexrep::Counted32<16, 1>),
    Row(PEXGetAncestors, Fixed(36, 4).Card32(4).Card16(8).Card32(12))
        .Reply(ReplyLayout{}.Card32(20), pexrep::Paths<20, 2>),
    Row(PEXGetDescendants, Fixed(37, 4).Card32(4).Card16(8).Card32(12))
        .Reply(ReplyLayout{}.Card32(20), pexrep::Paths<20, 2>),
    Row(PEXFetchElements, Range(Fixed(38, 7).Card16(4).Card32(8), 12))
        .Format()
        .Reply(CountAt8, pexrep::FetchElements),
    Row(PEXSetEditingMode, Fixed(39, 3).Card32(4).Card16(8)),
    Row(PEXSetElementPointer, Fixed(40, 4).Card32(4).Card16(8).Card32(12)),
    Row(PEXSetElementPointerAtLabel, Fixed(41, 4).Card32(4, 8, 12)),
    Row(PEXElementSearch,
        Open(42, 7).Card32(4).Card16(8).Card32(12, 16, 20, 24).List(ListKind::Bytes))
        .Walk(pexreq::ElementSearch)
        .Reply(ReplyLayout{}.Card16(8).Card32(12)),
    Row(PEXStoreElements, Open(43, 4).Card16(4).Card32(8, 12).List(ListKind::Bytes))
        .Format()
        .Walk(pexreq::OutputCommands),
    Row(PEXDeleteElements, Range(Fixed(44, 6).Card32(4), 8)),
    Row(PEXDeleteElementsToLabel, Fixed(45, 5).Card32(4).Card16(8).Card32(12, 16)),
    Row(PEXDeleteBetweenLabels, Fixed(46, 4).Card32(4, 8, 12)),
    Row(PEXCopyElements, Range(Fixed(47, 9).Card32(4), 8).Card32(24).Card16(28).Card32(32)),
    Row(PEXChangeStructureRefs, Fixed(48, 3).Card32(4, 8)),
    // Name sets.
    Generic(49, PEXCreateNameSet),
    Row(PEXCopyNameSet, Fixed(50, 3).Card32(4, 8)),
    Generic(51, PEXFreeNameSet),
    Generic(52, PEXGetNameSet).Reply(CountAt8, pexrep::Counted32<8, 1>),
    Row(PEXChangeNameSet, Open(53, 3).Card32(4).Card16(8).ListOf(4, {Field32(0)})),
    // Search contexts.
    Row(PEXCreateSearchContext, Open(54, 4).Card16(4).Card32(8, 12).List(ListKind::Bytes))
        .Format()
        .Walk(pexreq::SearchContext),
    Row(PEXCopySearchContext, Fixed(55, 4).Card32(4, 8, 12)),
    Generic(56, PEXFreeSearchContext),
    Row(PEXGetSearchContext, Fixed(57, 4).Card16(4).Card32(8, 12))
        .Format()
        .Reply(Header, pexrep::GetSearchContext),
    Row(PEXChangeSearchContext, Open(58, 4).Card16(4).Card32(8, 12).List(ListKind::Bytes))
        .Format()
        .Walk(pexreq::SearchContext),
    Generic(59, PEXSearchNetwork).Reply(ReplyLayout{}.Card32(12), pexrep::Counted32<12, 2>),
    // Workstations.
    Row(PEXCreatePhigsWks,
        Fixed(60, 19)
            .Card32(4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60, 64, 68)
            .Card16(72)),
    Generic(61, PEXFreePhigsWks),
    Row(PEXGetWksInfo, Fixed(62, 5).Card16(4).Card32(8, 12, 16))
        .Format()
        .Reply(Header, pexrep::GetWksInfo),
    Generic(63, PEXGetDynamics).Reply(),
    Row(PEXGetViewRep, Fixed(64, 3).Card16(4, 6).Card32(8))
        .Format()
        .Reply(ReplyLayout{}.Card16(8), pexrep::GetViewRep),
    Generic(65, PEXRedrawAllStructures),
    Generic(66, PEXUpdateWorkstation),
    Row(PEXRedrawClipRegion, Counted(67, 3, 8, 4, 8)
                                 .Card32(4, 8)
                                 .ListOf(8, {Field16(0), Field16(2), Field16(4), Field16(6)})),
    Generic(68, PEXExecuteDeferredActions),
    Row(PEXSetViewPriority, Fixed(69, 4).Card32(4).Card16(8, 10, 12)),
    Row(PEXSetDisplayUpdateMode, Fixed(70, 3).Card32(4).Card16(8)),
    Row(PEXMapDCtoWC, Counted(71, 4, 12, 4, 8)
                          .Card16(4)
                          .Card32(8, 12)
                          .ListOf(8, {Field16(0), Field16(2), FieldFloat(4)}))
        .Format()
        .Reply(ReplyLayout{}.Card16(8).Card32(12), pexrep::MapDCtoWC),
    Row(PEXMapWCtoDC, Counted(72, 4, 12, 4, 12)
                          .Card16(4, 6)
                          .Card32(8, 12)
                          .ListOf(12, {FieldFloat(0), FieldFloat(4), FieldFloat(8)}))
        .Format()
        .Reply(ReplyLayout{}.Card32(12), pexrep::MapWCtoDC),
    Row(PEXSetViewRep, Open(73, 3).Card16(4).Card32(8).List(ListKind::Bytes))
        .Format()
        .Walk(pexreq::ViewRep),
    Row(PEXSetWksWindow, Fixed(74, 9).Card16(4).Card32(8).Float(12, 16, 20, 24, 28, 32)).Format(),
    Row(PEXSetWksViewport,
        Fixed(75, 8).Card16(4).Card32(8).Card16(12, 14).Float(16).Card16(20, 22).Float(24))
        .Format(),
    Row(PEXSetHlhsrMode, Fixed(76, 3).Card32(4).Card16(8)),
    Row(PEXSetWksBufferMode, Fixed(77, 3).Card32(4).Card16(8)),
    Row(PEXPostStructure, Fixed(78, 5).Card16(4).Card32(8, 12).Float(16)).Format(),
    Row(PEXUnpostStructure, Fixed(79, 3).Card32(4, 8)),
    Generic(80, PEXUnpostAllStructures),
    Generic(81, PEXGetWksPostings).Reply(Header, pexrep::GetWksPostings),
    // Pick devices and measures.
    Row(PEXGetPickDevice, Fixed(82, 4).Card16(4, 6).Card32(8, 12))
        .Format()
        .Reply(Header, pexrep::GetPickDevice),
    Row(PEXChangePickDevice,
        Open(83, 5).Card16(4).Card32(8).Card16(12).Card32(16).List(ListKind::Bytes))
        .Format()
        .Walk(pexreq::PickDevice),
    Row(PEXCreatePickMeasure, Fixed(84, 4).Card32(4, 8).Card16(12)),
    Generic(85, PEXFreePickMeasure),
    Row(PEXGetPickMeasure, Fixed(86, 3).Card32(4, 8)).Reply(Header, pexrep::GetPickMeasure),
    Row(PEXUpdatePickMeasure, Open(87, 3).Card32(4, 8).List(ListKind::Bytes))
        .Format(Last)
        .Walk(pexreq::UpdatePickMeasure),
    // Fonts.
    Row(PEXOpenFont, Counted(88, 3, 8, 4, 1).Card32(4, 8).List(ListKind::Bytes)),
    Generic(89, PEXCloseFont),
    Row(PEXQueryFont, Fixed(90, 2).Card32(4)).Reply(CountAt8, pexrep::QueryFont),
    Row(PEXListFonts, Counted(91, 2, 6, 2, 1).Card16(4, 6).List(ListKind::Bytes))
        .Reply(CountAt8, pexrep::ListFonts),
    Row(PEXListFontsWithInfo, Counted(92, 3, 8, 2, 1).Card16(6, 8).List(ListKind::Bytes))
        .Reply(CountAt8, pexrep::ListFontsWithInfo),
    Row(PEXQueryTextExtents, Open(93, 9)
                                 .Card16(4, 6, 8)
                                 .Card32(12)
                                 .Float(16, 20, 24)
                                 .Card16(28, 30)
                                 .Card32(32)
                                 .List(ListKind::Bytes))
        .Format()
        .Walk(pexreq::QueryTextExtents)
        .Reply(Header, pexrep::QueryTextExtents),
    // Information and escapes.
    Row(PEXMatchRendererTargets, Fixed(94, 5).Card32(4).Card16(10).Card32(12, 16))
        .Reply(Header, pexrep::MatchRendererTargets),
    Row(PEXEscape, Open(95, 2).Card32(4).List(ListKind::Bytes)).Format(Escape).Walk(pexreq::Escape),
    Row(PEXEscapeWithReply, Open(96, 2).Card32(4).List(ListKind::Bytes)).Reply(CountAt8),
    // Renderers.
    Row(PEXRenderElements, Range(Fixed(97, 7).Card32(4, 8), 12)),
    Row(PEXAccumulateState,
        Counted(98, 3, 8, 4, 8).Card32(4, 8).ListOf(8, {Field32(0), Field32(4)})),
    // Renderer picking.
    Row(PEXBeginPickOne, Open(99, 5).Card16(4, 6).Card32(8, 12, 16).List(ListKind::Bytes))
        .Format()
        .Walk(pexreq::PickRecordAt20),
    Row(PEXEndPickOne, Fixed(100, 2).Card32(4))
        .Reply(ReplyLayout{}.Card32(8).Card16(12), pexrep::Counted32<8, 3>),
    Row(PEXPickOne, Open(101, 5).Card16(4, 6).Card32(8, 12, 16).List(ListKind::Bytes))
        .Format()
        .Walk(pexreq::PickRecordAt20)
        .Reply(ReplyLayout{}.Card32(8).Card16(12), pexrep::Counted32<8, 3>),
    Row(PEXBeginPickAll, Open(102, 7).Card16(4, 6).Card32(12, 16, 20, 24).List(ListKind::Bytes))
        .Format()
        .Walk(pexreq::PickRecordAt28),
    Row(PEXEndPickAll, Fixed(103, 2).Card32(4))
        .Reply(ReplyLayout{}.Card32(8).Card16(12, 14), pexrep::Paths<8, 3>),
    Row(PEXPickAll, Open(104, 5).Card16(4, 6).Card32(8, 12, 16).List(ListKind::Bytes))
        .Format()
        .Walk(pexreq::PickRecordAt20)
        .Reply(ReplyLayout{}.Card32(8).Card16(12, 14), pexrep::Paths<8, 3>),
};

namespace {

// Copies out the length rules alone, in row order, because the core's registry takes an array of
// RequestSpec and not of whole rows.
constexpr std::array<RequestSpec, PEX_MAX_OPCODE> Specs() {
    std::array<RequestSpec, PEX_MAX_OPCODE> specs{};
    for (std::size_t i = 0; i < specs.size(); i++)
        specs[i] = pexRequestRows[i].spec;
    return specs;
}

// Lookups go by position, minor - 1, and never search for the opcode. Two swapped rows would pass
// a distinctness check yet run each other's procedures, so entry 0 must carry opcode 1, entry 1
// opcode 2, and so on. A row left out is caught too, since it shifts those after it.
constexpr bool InOrder(const std::array<RequestSpec, PEX_MAX_OPCODE>& specs) {
    for (std::size_t i = 0; i < specs.size(); i++)
        if (specs[i].opcode != i + 1) return false;
    return true;
}

// A reply layout stays in the header.
constexpr bool LayoutsInHeader() {
    // 32 bytes is the fixed reply header, and body procedures start converting right behind it. A
    // layout field reaching past that point would touch bytes that belong to the body. The
    // farthest field in the table is the CARD16 at byte 24 of GetStructureInfo, which ends at 26.
    // Rows without a reply carry the default empty layout.
    for (const PexRequestRow& r : pexRequestRows)
        if (!ReplyFits(r.reply, 32)) return false;
    return true;
}

} // namespace

// Being constexpr, it is computed before the program runs, which is what lets the assertions below
// examine it.
constexpr std::array<RequestSpec, PEX_MAX_OPCODE> pexRequests = Specs();

// A misplaced or repeated opcode stops the build here instead of sending a request to the wrong
// procedure.
static_assert(AllConsistent(pexRequests) && OpcodesDistinct(pexRequests) && InOrder(pexRequests));
static_assert(LayoutsInHeader());

namespace {

// Fills slot 0, since minor opcodes start at 1. It touches neither the context nor the request and
// simply returns the error code.
int PEXRequestUnused(PexClientContext*, CARD8*) {
    return PexErrorBase + PEXRendererStateError;
}

// Builds a table indexed by the minor opcode itself, whereas pexRequestRows is indexed by minor -
// 1.
constexpr std::array<PexRequestProc, PEX_TABLE_SLOTS> Procedures() {
    std::array<PexRequestProc, PEX_TABLE_SLOTS> t{};
    t[0] = PEXRequestUnused;
    // Slot i takes row i - 1: CreateLookupTable, minor 4, is row 3 and lands in slot 4. The loop
    // starts at 1 so that slot 0 keeps its error procedure.
    for (std::size_t i = 1; i < t.size(); i++)
        t[i] = pexRequestRows[i - 1].proc;
    return t;
}

} // namespace

// Index it with the minor opcode as it is, without the subtraction PexRequestRowOf makes.
const std::array<PexRequestProc, PEX_TABLE_SLOTS> PEXRequest = Procedures();

// Works through the row's field list and rewrites each field where it lies. No bounds are checked
// here, so the length rule must have accepted the request first; the offsets are then inside the
// fixed part. It must run once per request, as swapping the bytes a second time would put them
// back in client order. For CreateLookupTable it converts the length at 2, the CARD32s at 4 and 8
// and the CARD16 at 12.
void PexConvertFixedFields(PexClientContext* ctx, const RequestSpec& spec, CARD8* request) {
    const PexSwapProcs* swap = ctx->swap;
    // The length is in every request header, so it is converted here and not described in the
    // rows. A null procedure means this client needs no conversion of that type.
    if (swap->ConvertCARD16) swap->ConvertCARD16(request + 2);
    for (const RequestField& f : spec.fields) {
        // The three procedures are chosen and tested separately, so a client that differs only in
        // float format can have its floats converted while its integers stay as they are. A field
        // of another kind gets no procedure and is left alone.
        PexFieldProc proc = f.kind == FieldKind::Card16   ? swap->ConvertCARD16
                            : f.kind == FieldKind::Card32 ? swap->ConvertCARD32
                            : f.kind == FieldKind::Float  ? swap->ConvertFLOAT
                                                          : nullptr;
        if (proc) proc(request + f.at);
    }
}
