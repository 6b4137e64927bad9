// The reply converters of converting clients, driven by the request rows.
#include "pex/protocol/pexreply.h"

#include <cstring>
#include <limits>
#include <utility>

#include "os/io.h"
#include "pex/device/ddinfo.h"
#include "pex/protocol/pexconvert.h"
#include "pex/protocol/pexoc.h"
#include "pex/protocol/pexrequests.h"
#include "pex/protocol/pexvalues.h"

using pexwalk::At16;
using pexwalk::At32;
using pexwalk::Cursor;
using pexwalk::Load16;

namespace pexrep {

// Each type list: its count, then indices, strings or both by the mask.
void GetEnumeratedTypeInfo(PexReplyWalk& r) {
    // The reply does not say which form its lists take, so the mask comes from the request: 1
    // gives indices alone, 2 strings alone, 3 both.
    const CARD32 mask = r.Request32(8);
    Cursor c = r.Body();
    const CARD32 lists = r.Get32(8);
    for (CARD32 i = 0; i < lists && c.ok(); i++) {
        const CARD32 n = c.Count32();
        if (mask == 1) {
            c.C16(n);
            // Indices are 16 bits wide and each list is padded to a word: three indices fill 6
            // bytes, and 2 more are skipped.
            if (n & 1) c.Skip(2);
            continue;
        }
        // Under another mask no entries are walked; just the list's count is taken.
        if (mask != 2 && mask != 3) continue;
        for (CARD32 e = 0; e < n && c.ok(); e++) {
            if (mask == 3) c.C16();
            const std::uint64_t length = c.Count16();
            // The entry (index, length, characters) padded to a word.
            const std::uint64_t head = mask == 3 ? 4 : 2;
            // With mask 3 and length 5 the entry is (5 + 4 + 3) & ~3 = 12 bytes; 4 are already
            // passed, so 8 are skipped. With mask 2 it is 8 bytes, 2 passed and 6 skipped.
            c.Skip(((length + head + 3) & ~std::uint64_t{3}) - head);
        }
    }
}

// Names 1-22 are integers, 23-34 floats (the device layer's table).
void GetImpDepConstants(PexReplyWalk& r) {
    const CARD32 names = r.Request32(12);
    Cursor c = r.Body();
    for (CARD32 i = 0; i < names && c.ok(); i++) {
        // The reply's values carry no names, so the i-th name is looked up in the request. A name
        // beyond the request's end reads as 0 and its value is skipped unconverted, which keeps
        // the later values in step.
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

void GetPredefinedEntries(PexReplyWalk& r) {
    // The table type comes from the request here, since this reply holds just the entry count; the
    // two procedures below find the type in the reply itself.
    uSwapTable(&r.swap, static_cast<int>(r.Request16(12)), r.Get32(12), r.p + 32, r.end);
}

void GetTableEntry(PexReplyWalk& r) {
    uSwapTable(&r.swap, static_cast<int>(r.Get16(10)), 1, r.p + 32, r.end);
}

void GetTableEntries(PexReplyWalk& r) {
    uSwapTable(&r.swap, static_cast<int>(r.Get16(8)), r.Get32(12), r.p + 32, r.end);
}

void GetPipelineContext(PexReplyWalk& r) {
    // The attribute mask occupies bytes 12-19 of the request; a request too short to hold it
    // leaves the body unconverted.
    if (pexwalk::Fits(r.request, r.requestEnd, 20))
        uSwapPipelineContextAttr(&r.swap, r.request + 12, r.p + 32, r.end);
}

void GetRendererAttributes(PexReplyWalk& r) {
    uSwapRendererAttributes(&r.swap, r.Request32(12), r.p + 32, r.end);
}

void FetchElements(PexReplyWalk& r) {
    WalkOutputCommands(r.ctx->swap, r.ctx->ocOutTable, r.p + 32, r.end, r.Get32(8), false);
}

void GetSearchContext(PexReplyWalk& r) {
    uSwapSearchContext(&r.swap, r.Request32(12), r.p + 32, r.end);
}

void GetWksInfo(PexReplyWalk& r) {
    // The second mask word supplies bits 32 and up, so bit 33 is bit 1 of that word.
    const std::uint64_t mask = std::uint64_t{r.Request32(12)} | std::uint64_t{r.Request32(16)}
                                                                    << 32;
    Cursor c = r.Body();
    // Items are present only for set bits and lie in ascending bit order. Each branch must advance
    // by its item's exact size, or every later item is converted at the wrong offset.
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

void GetViewRep(PexReplyWalk& r) {
    SwapViewRep(&r.swap, r.p + 32, r.end);
    // The second view starts at byte 192, 160 bytes after the first, and is converted only if the
    // reply reaches that far.
    if (pexwalk::Fits(r.p, r.end, 192)) SwapViewRep(&r.swap, r.p + 192, r.end);
}

void MapDCtoWC(PexReplyWalk& r) {
    Cursor c = r.Body();
    // Three floats per point; the product is taken in 64 bits so that a large count cannot wrap.
    c.F(std::uint64_t{r.Get32(12)} * 3);
}

void MapWCtoDC(PexReplyWalk& r) {
    Cursor c = r.Body();
    const CARD32 n = r.Get32(12);
    for (CARD32 i = 0; i < n && c.ok(); i++) {
        c.C16(2);
        c.F();
    }
}

void GetWksPostings(PexReplyWalk& r) {
    Cursor c = r.Body();
    // The body is nothing but words, so their number comes from the reply's size rather than from
    // a count field.
    c.C32(static_cast<std::uint64_t>(r.end - (r.p + 32)) / 4);
}

void GetPickDevice(PexReplyWalk& r) {
    uSwapPickDevAttr(&r.swap, r.Request32(12), r.p + 32, r.end);
}

void GetPickMeasure(PexReplyWalk& r) {
    uSwapPickMeasAttr(&r.swap, r.Request32(8), r.p + 32, r.end);
}

void QueryFont(PexReplyWalk& r) {
    uSwapFontInfo(&r.swap, r.p + 32, r.end);
}

void ListFonts(PexReplyWalk& r) {
    uSwapStringList(&r.swap, r.Get32(8), r.p + 32, r.end);
}

void ListFontsWithInfo(PexReplyWalk& r) {
    // The font infos follow the names directly, so their count is found where the string walk
    // stopped.
    CARD8* p = uSwapStringList(&r.swap, r.Get32(8), r.p + 32, r.end);
    Cursor c(&r.swap, p, r.end, false);
    const CARD32 infos = c.Count32();
    for (CARD32 i = 0; i < infos && c.ok(); i++)
        c.Set(uSwapFontInfo(&r.swap, c.at(), c.end()));
}

// The reply length counts the extents and targets.
void QueryTextExtents(PexReplyWalk& r) {
    Cursor c = r.Body();
    // Six floats per extent; the division drops an incomplete one, so a length of 14 words
    // converts 12 floats.
    c.F(std::uint64_t{r.length / 6} * 6);
}

void MatchRendererTargets(PexReplyWalk& r) {
    Cursor c = r.Body();
    // A target takes two words: 2 bytes left alone, a 16-bit field and a 32-bit field.
    for (CARD32 i = 0; i < r.length / 2 && c.ok(); i++) {
        c.Skip(2);
        c.C16();
        c.C32();
    }
}

} // namespace pexrep

// The header's length is read before it is converted; the body's walk reads
// the header's counts before the layout converts them.
void PexConvertReply(PexClientContext* ctx, const CARD8* request, CARD8* reply) {
    // Without a request the minor opcode is 0 and the reply stays wholly unconverted, header
    // included.
    const int minor = request ? request[1] : 0;
    if (minor < 1 || minor > PEX_MAX_OPCODE) return;
    const PexRequestRow& row = PexRequestRowOf(minor);
    if (!row.answers) return;
    const CARD32 length = pexwalk::Load32(reply + 4);
    PexReplyWalk r{
        ctx,     PexOutgoing(ctx->swap),        reply, reply + 32 + std::size_t{length} * 4, length,
        request, request + PexRequestBytes(ctx)};
    At16(&r.swap, reply, 2);
    At32(&r.swap, reply, 4);
    if (row.replyBody) row.replyBody(r);
    // An offset of 0 marks an unused slot; byte 0 holds the reply type and is never a field to
    // convert.
    for (CARD16 at : row.reply.fields16)
        if (at) At16(&r.swap, reply, at);
    for (CARD16 at : row.reply.fields32)
        if (at) At32(&r.swap, reply, at);
}

namespace {

void uConvertReply(PexClientContext* ctx, const CARD8* request, CARD8* reply) {
    PexConvertReply(ctx, request, reply);
}

// One converter serves every slot, because PexConvertReply picks the row by the request's minor
// opcode.
constexpr std::array<PexReplyProc, PEX_TABLE_SLOTS> ReplyConverters() {
    std::array<PexReplyProc, PEX_TABLE_SLOTS> t{};
    for (std::size_t i = 0; i < t.size(); i++)
        t[i] = uConvertReply;
    return t;
}

} // namespace

const std::array<PexReplyProc, PEX_TABLE_SLOTS> uPEXReply = ReplyConverters();

namespace {
// The largest block the allocator is asked for.
constexpr std::uint64_t MaxBlock = std::numeric_limits<INT32>::max();
} // namespace

// Clearing the header makes fields that a request procedure leaves unset go out as zeros. The
// buffer must already hold 32 bytes.
void PexBeginReply(PexReplyBuffer* buffer) {
    std::memset(buffer->pBuf, 0, 32);
    buffer->pHead = buffer->pBuf + 32;
    buffer->dataSize = 0;
}

int PexFinishReply(PexClientContext* ctx, PexReplyBuffer* buffer, std::size_t dataBytes) {
    const std::size_t padded = (dataBytes + 3) & ~std::size_t{3};
    // The first test catches the rounding wrapping past the top of size_t; the second keeps header
    // plus data within the int returned.
    if (padded < dataBytes || padded > MaxBlock - 32) return 0;
    if (32 + padded > static_cast<std::size_t>(buffer->bufSize) &&
        puBuffRealloc(buffer, padded) != Success)
        return 0;
    // Taken only after the possible reallocation, which may move the block.
    CARD8* reply = buffer->pBuf;
    // Whatever an earlier request left behind the data goes as zeros.
    std::memset(reply + 32 + dataBytes, 0, padded - dataBytes);
    reply[0] = X_Reply;
    StoreAt<CARD16>(reply + 2, static_cast<CARD16>(ctx->client->sequence));
    // The length counts words after the header: 5 data bytes are padded to 8, giving a length of 2
    // and a return value of 40.
    StoreAt<CARD32>(reply + 4, static_cast<CARD32>(padded / 4));
    // Conversion comes last because it works on the type, sequence number and length stored above.
    // With no table the reply keeps the server's form.
    if (ctx->replyTable) {
        const CARD8 minor = ctx->currentRequest ? ctx->currentRequest[1] : 0;
        if (minor <= PEX_MAX_OPCODE && ctx->replyTable[minor])
            ctx->replyTable[minor](ctx, ctx->currentRequest, reply);
    }
    return static_cast<int>(32 + padded);
}

// Sends the shared pPEXBuffer; dataBytes excludes the 32-byte header. A size of 0 can only mean
// failure, as a finished reply has at least 32 bytes.
int PexSendReply(PexClientContext* ctx, std::size_t dataBytes) {
    const int size = PexFinishReply(ctx, pPEXBuffer, dataBytes);
    if (!size) {
        ctx->client->errorValue = 0;
        return BadAlloc;
    }
    // A converted reply is in the client's form already, its header too;
    // any other client reads the server's form.
    WriteToClient(ctx->client, size, reinterpret_cast<const char*>(pPEXBuffer->pBuf));
    return Success;
}
