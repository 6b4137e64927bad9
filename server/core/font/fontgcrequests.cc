// Where the font, pixmap and GC requests sit in the request tables.
#include "core/font/fontgcrequests.h"

#include "base/protocol.h"
#include "core/dispatch/dispatch.h"

namespace {

// Ties the opcodes of the font, pixmap and GC requests to their handlers, and
// InstallFontAndGCRequests copies the pairs into ProcVector.
struct Entry {
    CARD8 opcode;
    RequestProc proc;
};

constexpr Entry entries[] = {
    {X_OpenFont, ProcOpenFont},
    {X_CloseFont, ProcCloseFont},
    {X_QueryFont, ProcQueryFont},
    {X_QueryTextExtents, ProcQueryTextExtents},
    {X_ListFonts, ProcListFonts},
    {X_ListFontsWithInfo, ProcListFontsWithInfo},
    {X_CreatePixmap, ProcCreatePixmap},
    {X_FreePixmap, ProcFreePixmap},
    {X_CreateGC, ProcCreateGC},
    {X_ChangeGC, ProcChangeGC},
    {X_CopyGC, ProcCopyGC},
    {X_SetDashes, ProcSetDashes},
    {X_SetClipRectangles, ProcSetClipRectangles},
    {X_FreeGC, ProcFreeGC},
};

} // namespace

// ProcVector is indexed by opcode, so the order of the table does not matter, and slots of opcodes
// not listed keep what they hold.
void InstallFontAndGCRequests() {
    for (const Entry& e : entries)
        ProcVector[e.opcode] = e.proc;
}
