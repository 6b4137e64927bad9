// The reply bodies of converting clients: each rewrites the part of a reply
// behind its header (and the header fields a walk reads its counts from are
// still in server form when it runs); the header fields themselves are the
// request row's reply layout.  A walk never goes past the reply (32 bytes
// and its length in words); what steers it (counts, masks, table types) is
// read in server form, from the reply before its field is converted and
// from the request, which is in server form already.
#pragma once

#include <cstddef>

#include "core/dispatch/replyspec.h"
#include "pex/device/pulist.h"
#include "pex/protocol/pexcontext.h"
#include "pex/protocol/pexreply.h"
#include "pex/protocol/pexwalk.h"

// A reply being converted: its procedures for the outgoing direction, its
// end and the request it answers.
struct PexReplyWalk {
    const PexClientContext* ctx;
    PexSwapProcs swap;
    CARD8* p;
    CARD8* end;
    CARD32 length; // the reply length in words, read before it was converted
    const CARD8* request;
    const CARD8* requestEnd;

    CARD32 Get16(std::size_t at) const {
        return pexwalk::Fits(p, end, at + 2) ? pexwalk::Load16(p + at) : 0;
    }
    CARD32 Get32(std::size_t at) const {
        return pexwalk::Fits(p, end, at + 4) ? pexwalk::Load32(p + at) : 0;
    }
    // A request field, 0 when the request is too short for it.
    CARD32 Request16(std::size_t at) const {
        return pexwalk::Fits(request, requestEnd, at + 2) ? pexwalk::Load16(request + at) : 0;
    }
    CARD32 Request32(std::size_t at) const {
        return pexwalk::Fits(request, requestEnd, at + 4) ? pexwalk::Load32(request + at) : 0;
    }
    pexwalk::Cursor Body() { return pexwalk::Cursor(&swap, p + 32, end, false); }
};

namespace pexrep {

void GetEnumeratedTypeInfo(PexReplyWalk& r);
void GetImpDepConstants(PexReplyWalk& r);
void GetPredefinedEntries(PexReplyWalk& r);
void GetTableEntry(PexReplyWalk& r);
void GetTableEntries(PexReplyWalk& r);
void GetPipelineContext(PexReplyWalk& r);
void GetRendererAttributes(PexReplyWalk& r);
void FetchElements(PexReplyWalk& r);
void GetSearchContext(PexReplyWalk& r);
void GetWksInfo(PexReplyWalk& r);
void GetViewRep(PexReplyWalk& r);
void MapDCtoWC(PexReplyWalk& r);
void MapWCtoDC(PexReplyWalk& r);
void GetWksPostings(PexReplyWalk& r);
void GetPickDevice(PexReplyWalk& r);
void GetPickMeasure(PexReplyWalk& r);
void QueryFont(PexReplyWalk& r);
void ListFonts(PexReplyWalk& r);
void ListFontsWithInfo(PexReplyWalk& r);
void QueryTextExtents(PexReplyWalk& r);
void MatchRendererTargets(PexReplyWalk& r);

// Fields 32-bit words for each of the count at CountAt of the header.
template <std::size_t CountAt, std::uint64_t Fields> void Counted32(PexReplyWalk& r) {
    pexwalk::Cursor c = r.Body();
    c.C32(std::uint64_t{r.Get32(CountAt)} * Fields);
}
// Per 16-bit values for each of the count at CountAt of the header.
template <std::size_t CountAt, std::uint64_t Per> void Counted16(PexReplyWalk& r) {
    pexwalk::Cursor c = r.Body();
    c.C16(std::uint64_t{r.Get32(CountAt)} * Per);
}
// Paths: each an element count and that many elements of Fields words.
template <std::size_t CountAt, std::uint64_t Fields> void Paths(PexReplyWalk& r) {
    pexwalk::Cursor c = r.Body();
    const CARD32 paths = r.Get32(CountAt);
    for (CARD32 i = 0; i < paths && c.ok(); i++)
        c.C32(std::uint64_t{c.Count32()} * Fields);
}

} // namespace pexrep

// Converts the reply of the current request in place: the header's sequence
// number and length, the body, then the fields of the request's reply layout.
void PexConvertReply(PexClientContext* ctx, const CARD8* request, CARD8* reply);

// Before a reply is built: the header zeroed, pHead at the body, no data.
void PexBeginReply(PexReplyBuffer* buffer);
// Fills the header of a reply of dataBytes body bytes for the context's
// current request (the request's own header fields are already written),
// zeroes the padding and runs the context's reply converter; the bytes to
// send, or 0 when the body does not fit.
int PexFinishReply(PexClientContext* ctx, PexReplyBuffer* buffer, std::size_t dataBytes);
// The reply step: finish (converted by the request row's reply layout and
// body for a converting client), then send.  Success or BadAlloc.
int PexSendReply(PexClientContext* ctx, std::size_t dataBytes);
