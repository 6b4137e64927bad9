// Conversion of requests and replies between a client's form (its byte
// order, its float format) and the server's, in place and bounded by the
// request or reply they belong to.
#pragma once

#include "base/protocol.h"
#include "pex/protocol/pexcontext.h"

// Walks of the records that requests and replies share.  Each takes the
// procedures for its direction (incoming: the context's; outgoing:
// PexOutgoing of them), the record's start and the end of the bytes it may
// touch, and returns the address behind the record, or nullptr when it does
// not fit.  Incoming, a count or type is converted before it is read;
// outgoing, read before it is converted.

// One lookup-table entry of the table kind (1-12; other kinds have no
// entries to convert and size 0).
CARD8* cSwapTableEntry(const PexSwapProcs* swap, int tableType, CARD8* entry, const CARD8* end);
CARD8* uSwapTableEntry(const PexSwapProcs* swap, int tableType, CARD8* entry, const CARD8* end);
// count entries one behind the other.
CARD8* cSwapTable(const PexSwapProcs* swap, int tableType, CARD32 count, CARD8* entries,
                  const CARD8* end);
CARD8* uSwapTable(const PexSwapProcs* swap, int tableType, CARD32 count, CARD8* entries,
                  const CARD8* end);
// mask: the two mask words, bits 0-31 and 32-63, in server order.
CARD8* cSwapPipelineContextAttr(const PexSwapProcs* swap, const CARD8* mask, CARD8* list,
                                const CARD8* end);
CARD8* uSwapPipelineContextAttr(const PexSwapProcs* swap, const CARD8* mask, CARD8* list,
                                const CARD8* end);
CARD8* cSwapRendererAttributes(const PexSwapProcs* swap, CARD32 mask, CARD8* list,
                               const CARD8* end);
CARD8* uSwapRendererAttributes(const PexSwapProcs* swap, CARD32 mask, CARD8* list,
                               const CARD8* end);
CARD8* cSwapPickDevAttr(const PexSwapProcs* swap, CARD32 mask, CARD8* list, const CARD8* end);
CARD8* uSwapPickDevAttr(const PexSwapProcs* swap, CARD32 mask, CARD8* list, const CARD8* end);
CARD8* cSwapSearchContext(const PexSwapProcs* swap, CARD32 mask, CARD8* list, const CARD8* end);
CARD8* uSwapSearchContext(const PexSwapProcs* swap, CARD32 mask, CARD8* list, const CARD8* end);
CARD8* cSwapPickRecord(const PexSwapProcs* swap, CARD8* record, const CARD8* end);
CARD8* uSwapPickMeasAttr(const PexSwapProcs* swap, CARD32 mask, CARD8* list, const CARD8* end);
CARD8* uSwapFontInfo(const PexSwapProcs* swap, CARD8* info, const CARD8* end);
CARD8* uSwapStringList(const PexSwapProcs* swap, CARD32 count, CARD8* strings, const CARD8* end);

// count output commands from the first, incoming: Success, or BadLength when
// one does not fit the request.
int SwapListOfOutputCommands(PexClientContext* ctx, CARD32 count, CARD8* first, const CARD8* end);

// The kind of the lookup table a resource of PEXLutType holds; the table
// requests set it when they register their type.  Without it no table is
// ever found.
using PexTableKindProc = int (*)(const void* table);
extern PexTableKindProc pexTableKind;

// For tests: when set, the converters hand the converted request to it
// instead of the request procedure.
extern PexRequestProc pexConvertedRequestProc;

// The walkers of the variable parts of requests, for the request rows: each
// takes a request whose fixed part is in server form already and the end of
// the request; Success, or the error that refuses the request.
namespace pexreq {
int SetTableEntries(PexClientContext* ctx, CARD8* request, CARD8* end);
int PipelineContextAttr(PexClientContext* ctx, CARD8* request, CARD8* end);
int CreateRenderer(PexClientContext* ctx, CARD8* request, CARD8* end);
int ChangeRenderer(PexClientContext* ctx, CARD8* request, CARD8* end);
int OutputCommands(PexClientContext* ctx, CARD8* request, CARD8* end);
int ElementSearch(PexClientContext* ctx, CARD8* request, CARD8* end);
int SearchContext(PexClientContext* ctx, CARD8* request, CARD8* end);
int ViewRep(PexClientContext* ctx, CARD8* request, CARD8* end);
int PickDevice(PexClientContext* ctx, CARD8* request, CARD8* end);
int UpdatePickMeasure(PexClientContext* ctx, CARD8* request, CARD8* end);
int QueryTextExtents(PexClientContext* ctx, CARD8* request, CARD8* end);
int Escape(PexClientContext* ctx, CARD8* request, CARD8* end);
int PickRecordAt20(PexClientContext* ctx, CARD8* request, CARD8* end);
int PickRecordAt28(PexClientContext* ctx, CARD8* request, CARD8* end);
} // namespace pexreq
