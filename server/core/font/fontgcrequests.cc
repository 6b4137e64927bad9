// Where the font, pixmap and GC requests sit in the request tables.
#include "core/font/fontgcrequests.h"
#include "core/dispatch/dispatch.h"

namespace {

struct Entry {
    CARD8 opcode;
    RequestProc proc;
    ReplySwapPtr replySwap; // null for requests without a reply
};

constexpr Entry entries[] = {
    {45, ProcOpenFont, nullptr},
    {46, ProcCloseFont, nullptr},
    {47, ProcQueryFont, SQueryFontReply},
    {48, ProcQueryTextExtents, SQueryTextExtentsReply},
    {49, ProcListFonts, SListFontsReply},
    {50, ProcListFontsWithInfo, SListFontsWithInfoReply},
    {53, ProcCreatePixmap, nullptr},
    {54, ProcFreePixmap, nullptr},
    {55, ProcCreateGC, nullptr},
    {56, ProcChangeGC, nullptr},
    {57, ProcCopyGC, nullptr},
    {58, ProcSetDashes, nullptr},
    {59, ProcSetClipRectangles, nullptr},
    {60, ProcFreeGC, nullptr},
};

} // namespace

void InstallFontAndGCRequests() {
    for (const Entry& e : entries) {
        ProcVector[e.opcode] = e.proc;
        if (e.replySwap) ReplySwapVector[e.opcode] = e.replySwap;
    }
}
