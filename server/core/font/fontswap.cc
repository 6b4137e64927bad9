// Font replies for clients of the other byte order.  The names and strings
// behind them are bytes and go as they are.
#include <cstddef>

#include "core/dispatch/replyspec.h"
#include "core/font/dixfonts.h"
#include "core/font/fontgcrequests.h"
#include "core/swap/swap.h"
#include "os/io.h"

namespace {

// Turns finished font replies into the other byte order in place and sends them. Replies with font
// records go through SwapFont, which also walks the data behind the header, and then to
// WriteToClient. The two with fixed fields are described by layout constants that
// WriteSwappedReply applies. Swapping a buffer twice would restore server order, so each reply
// passes through here once, after its last field is filled in.
template <typename T> void SwapField(T& field) {
    // A one-byte field stops the build here. Signed values go through the unsigned type of their
    // size, so only the bytes move: an INT16 of -2 (0xFFFE) becomes 0xFEFF.
    static_assert(sizeof(T) == 2 || sizeof(T) == 4);
    if constexpr (sizeof(T) == 2)
        field = static_cast<T>(Swap16(static_cast<CARD16>(field)));
    else
        field = static_cast<T>(Swap32(static_cast<CARD32>(field)));
}

// drawDirection is a single byte, so it is not listed.
constexpr ReplyLayout queryTextExtentsLayout =
    ReplyLayout()
        .Card16(offsetof(xQueryTextExtentsReply, fontAscent),
                offsetof(xQueryTextExtentsReply, fontDescent),
                offsetof(xQueryTextExtentsReply, overallAscent),
                offsetof(xQueryTextExtentsReply, overallDescent))
        .Card32(offsetof(xQueryTextExtentsReply, overallWidth),
                offsetof(xQueryTextExtentsReply, overallLeft),
                offsetof(xQueryTextExtentsReply, overallRight));
constexpr ReplyLayout listFontsLayout = ReplyLayout().Card16(offsetof(xListFontsReply, nFonts));
static_assert(ReplyFits(queryTextExtentsLayout, sizeof(xQueryTextExtentsReply)) &&
              ReplyFits(listFontsLayout, sizeof(xListFontsReply)));

} // namespace

void SwapCharInfo(xCharInfo* pInfo) {
    SwapField(pInfo->leftSideBearing);
    SwapField(pInfo->rightSideBearing);
    SwapField(pInfo->characterWidth);
    SwapField(pInfo->ascent);
    SwapField(pInfo->descent);
    SwapField(pInfo->attributes);
}

// The one-byte fields between these, such as the row bounds, have no byte order and are left
// alone.
void SwapFontInfo(xQueryFontReply* pr) {
    SwapCharInfo(&pr->minBounds);
    SwapCharInfo(&pr->maxBounds);
    SwapField(pr->minCharOrByte2);
    SwapField(pr->maxCharOrByte2);
    SwapField(pr->defaultChar);
    SwapField(pr->nFontProps);
    SwapField(pr->fontAscent);
    SwapField(pr->fontDescent);
    SwapField(pr->nCharInfosOrReplies);
}

void SwapFont(xQueryFontReply* pr, Bool hasGlyphs) {
    SwapField(pr->sequenceNumber);
    SwapField(pr->length);
    // The walk below needs the counts in server order.
    const unsigned nprops = pr->nFontProps;
    // Read after the swap, a property count of 2 would be 512 and send the loop far past the
    // buffer.
    const unsigned long ncharinfos = pr->nCharInfosOrReplies;
    SwapFontInfo(pr);
    auto* props = reinterpret_cast<xFontProp*>(pr + 1);
    for (unsigned i = 0; i < nprops; i++) {
        SwapField(props[i].name);
        SwapField(props[i].value);
    }
    if (hasGlyphs) {
        // The infos start right behind the last property, so their place depends on the saved
        // nprops.
        auto* infos = reinterpret_cast<xCharInfo*>(props + nprops);
        for (unsigned long i = 0; i < ncharinfos; i++)
            SwapCharInfo(&infos[i]);
    }
}

void SQueryFontReply(Client* client, int size, void* reply) {
    SwapFont(static_cast<xQueryFontReply*>(reply), TRUE);
    WriteToClient(client, size, static_cast<const char*>(reply));
}

void SQueryTextExtentsReply(Client* client, int size, void* reply) {
    WriteSwappedReply(client, queryTextExtentsLayout, reply, size);
}

void SListFontsReply(Client* client, int size, void* reply) {
    WriteSwappedReply(client, listFontsLayout, reply, size);
}

void SListFontsWithInfoReply(Client* client, int size, void* reply) {
    // No character infos follow this reply, whatever its nCharInfosOrReplies field holds, so FALSE
    // keeps the walk from going past the properties.
    SwapFont(static_cast<xListFontsWithInfoReply*>(reply), FALSE);
    WriteToClient(client, size, static_cast<const char*>(reply));
}
