// OpenFont, CloseFont, QueryFont, QueryTextExtents, ListFonts and
// ListFontsWithInfo: length and lookup checks in front of the font front end.
#include <climits>
#include <cstddef>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestview.h"
#include "core/font/fontgcrequests.h"
#include "core/gc/gc.h"
#include "core/resource/resource.h"

// Checks the font requests and either answers them or hands them to the font front end. The
// handlers read their fields through RequestView, and a refused ID is left in client->errorValue
// for the error report. QueryFont and QueryTextExtents find their font here, so both also accept a
// GC; they then build a reply in server byte order and pass it to WriteReply. A GC may have no
// font, so null covers that case as well as an unknown ID.
Font* LookupFontOrGCFont(Client* client, XID id) {
    if (auto* pFont =
            static_cast<Font*>(SecurityLookupIDByType(client, id, RT_FONT, SecurityReadAccess)))
        return pFont;
    if (auto* pGC = static_cast<GC*>(SecurityLookupIDByType(client, id, RT_GC, SecurityReadAccess)))
        return pGC->font;
    return nullptr;
}

namespace {

bool SameMetrics(const CharMetrics& a, const CharMetrics& b) {
    return a.leftSideBearing == b.leftSideBearing && a.rightSideBearing == b.rightSideBearing &&
           a.characterWidth == b.characterWidth && a.ascent == b.ascent && a.descent == b.descent;
}

} // namespace

unsigned long CharInfoCount(const FontInfo& info) {
    // Equal bounds mean that one set of metrics fits the whole font, so the reply needs no list.
    // Otherwise columns 32 to 126 in the single row 0 give 95 * 1 = 95 entries.
    if (SameMetrics(info.minbounds, info.maxbounds)) return 0;
    // An inverted range would turn negative in the subtraction below and become a huge unsigned
    // count.
    if (info.lastCol < info.firstCol || info.lastRow < info.firstRow) return 0;
    return (static_cast<unsigned long>(info.lastCol - info.firstCol) + 1) *
           (static_cast<unsigned long>(info.lastRow - info.firstRow) + 1);
}

// font ID, name length (16-bit), 2 unused, name.
int ProcOpenFont(Client* client) {
    RequestView req(client);
    const CARD16 nameLength = req.Card16(8);
    const XID fid = req.Card32(4);
    // Set ahead of the checks, so that a refused ID is already in place when BadIDChoice is
    // returned.
    client->errorValue = fid;
    if (!LegalNewID(fid, client)) return BadIDChoice;
    // The name is not null-terminated, so its length travels with it into OpenFont.
    const auto* name = req.Array<char>(12, nameLength);
    if (!name) return BadLength;
    if (int result = OpenFont(client, fid, 0, nameLength, name); result != Success) return result;
    return client->exceptionStatus;
}

// Takes a font ID only: unlike the two queries, it does not accept a GC standing for its font.
int ProcCloseFont(Client* client) {
    const XID id = RequestView(client).Card32(4);
    // The server's own fonts (the default and cursor fonts it opened at
    // start-up) are not any client's to close.
    if (CLIENT_ID(id) == 0 || !SecurityLookupIDByType(client, id, RT_FONT, SecurityDestroyAccess)) {
        client->errorValue = id;
        return BadFont;
    }
    FreeResource(id, RT_NONE);
    return client->exceptionStatus;
}

int ProcQueryFont(Client* client) {
    const XID id = RequestView(client).Card32(4);
    Font* pFont = LookupFontOrGCFont(client, id);
    if (!pFont) {
        client->errorValue = id;
        return BadFont;
    }
    const FontInfo& info = pFont->info;
    const unsigned long nCharInfos = CharInfoCount(info);
    const unsigned long nProps = info.nprops > 0 ? static_cast<unsigned long>(info.nprops) : 0;
    // At most 65536 metrics and a count field's worth of properties, so the
    // sum stays far below the limit; checked all the same.
    unsigned long propBytes, infoBytes, size;
    // The reply is one block: header, properties, character infos. With 2 properties and 95 infos
    // that is 60 + 2 * 8 + 95 * 12 = 1216 bytes. The INT_MAX test is there because WriteReply
    // takes the size as an int.
    if (__builtin_mul_overflow(nProps, sizeof(xFontProp), &propBytes) ||
        __builtin_mul_overflow(nCharInfos, sizeof(xCharInfo), &infoBytes) ||
        __builtin_add_overflow(sizeof(xQueryFontReply), propBytes, &size) ||
        __builtin_add_overflow(size, infoBytes, &size) || size > INT_MAX)
        return BadAlloc;
    // Zeroed memory keeps padding and unset fields from carrying old heap contents to the client.
    XPtr<xQueryFontReply> reply(static_cast<xQueryFontReply*>(Xcalloc(size)));
    if (!reply) return BadAlloc;
    reply->type = X_Reply;
    reply->sequenceNumber = static_cast<CARD16>(client->sequence);
    // Counts 4-byte units beyond the first 32 bytes: 1216 bytes give 296.
    reply->length = static_cast<CARD32>((size - 32) / 4);
    // The count passed is the one the buffer was sized with; a larger one would let the infos run
    // past its end.
    QueryFont(pFont, reply.get(), static_cast<int>(nCharInfos));
    WriteReply(client, X_QueryFont, static_cast<int>(size), reply.get());
    return client->exceptionStatus;
}

// odd-length flag in the data byte; font or GC; characters, 2 bytes each.
int ProcQueryTextExtents(Client* client) {
    RequestView req(client);
    const XID id = req.Card32(4);
    Font* pFont = LookupFontOrGCFont(client, id);
    if (!pFont) {
        client->errorValue = id;
        return BadFont;
    }
    // reqLen counts 4-byte units, two of them header, and each further unit holds two characters.
    // A reqLen of 5 gives 6 characters, or 5 when the odd flag says that the last one is padding.
    unsigned long count = (static_cast<unsigned long>(client->reqLen) - 2) * 2;
    if (req.Card8(1)) {
        // With no characters there is no padding one to drop, and the decrement would wrap to the
        // largest unsigned long.
        if (count == 0) return BadLength;
        count--;
    }
    const auto* chars = req.Array<unsigned char>(8, count * 2);
    if (!chars) return BadLength;
    ExtentInfo info{};
    if (!QueryTextExtents(pFont, count, chars, &info)) return BadAlloc;
    auto reply = StartReply<xQueryTextExtentsReply>(client);
    reply.drawDirection = static_cast<CARD8>(info.drawDirection);
    reply.fontAscent = static_cast<INT16>(info.fontAscent);
    reply.fontDescent = static_cast<INT16>(info.fontDescent);
    reply.overallAscent = static_cast<INT16>(info.overallAscent);
    reply.overallDescent = static_cast<INT16>(info.overallDescent);
    reply.overallWidth = info.overallWidth;
    reply.overallLeft = info.overallLeft;
    reply.overallRight = info.overallRight;
    WriteReply(client, X_QueryTextExtents, &reply);
    return client->exceptionStatus;
}

namespace {

// ListFonts and ListFontsWithInfo share the layout: most names (16-bit),
// pattern length (16-bit), pattern.  Null when the length does not agree.
const unsigned char* ListPattern(Client* client, CARD16* maxNames, CARD16* length) {
    RequestView req(client);
    *maxNames = req.Card16(4);
    *length = req.Card16(6);
    // The two counts are set even when this returns null, so callers test the pointer and not the
    // counts.
    return req.Array<unsigned char>(8, *length);
}

} // namespace

int ProcListFonts(Client* client) {
    CARD16 maxNames = 0, length = 0;
    const unsigned char* pattern = ListPattern(client, &maxNames, &length);
    if (!pattern) return BadLength;
    // Length and maxNames have the same type, so the compiler would not notice them exchanged.
    // StartListFontsWithInfo takes the length before the pattern.
    return ListFonts(client, pattern, length, maxNames);
}

int ProcListFontsWithInfo(Client* client) {
    CARD16 maxNames = 0, length = 0;
    const unsigned char* pattern = ListPattern(client, &maxNames, &length);
    if (!pattern) return BadLength;
    return StartListFontsWithInfo(client, length, pattern, maxNames);
}
