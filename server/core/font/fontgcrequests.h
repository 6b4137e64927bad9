// The core requests that create, query and free fonts, pixmaps and GCs,
// and the swapping of the font replies for clients of the other byte order.
#pragma once

#include "core/font/dixfonts.h"

struct Client;
struct Screen;

struct xQueryTextExtentsReply {
    CARD8 type;
    CARD8 drawDirection;
    CARD16 sequenceNumber;
    CARD32 length;
    INT16 fontAscent;
    INT16 fontDescent;
    INT16 overallAscent;
    INT16 overallDescent;
    INT32 overallWidth;
    INT32 overallLeft;
    INT32 overallRight;
    CARD32 pad;
};
static_assert(sizeof(xQueryTextExtentsReply) == 32);

// QueryFont and QueryTextExtents take a font or a GC standing for its
// font (read access); null when the id names neither.
Font* LookupFontOrGCFont(Client* client, XID id);
// The metrics a QueryFont reply carries: none when every character shares
// the bounds, else one per cell of the font's row and column range.
unsigned long CharInfoCount(const FontInfo& info);

int ProcOpenFont(Client* client);
int ProcCloseFont(Client* client);
int ProcQueryFont(Client* client);
int ProcQueryTextExtents(Client* client);
int ProcListFonts(Client* client);
int ProcListFontsWithInfo(Client* client);
int ProcCreatePixmap(Client* client);
// The size and depth of a new pixmap on the screen: 0, or Value with the
// client's error value set.
int CheckNewPixmap(Client* client, const Screen* pScreen, unsigned width, unsigned height,
                   unsigned depth);
int ProcFreePixmap(Client* client);
int ProcCreateGC(Client* client);
int ProcChangeGC(Client* client);
int ProcCopyGC(Client* client);
int ProcSetDashes(Client* client);
int ProcSetClipRectangles(Client* client);
int ProcFreeGC(Client* client);

// Font records in place.  SwapFontInfo covers the font-wide fields of a
// QueryFont or ListFontsWithInfo reply; SwapFont also the sequence number,
// length and properties, and the character infos when asked.  The counts
// are read before they are swapped.
void SwapCharInfo(xCharInfo* pInfo);
void SwapFontInfo(xQueryFontReply* pr);
void SwapFont(xQueryFontReply* pr, Bool hasGlyphs);

// Reply swappers: swap in place, then write size bytes.
void SQueryFontReply(Client* client, int size, void* reply);
void SQueryTextExtentsReply(Client* client, int size, void* reply);
void SListFontsReply(Client* client, int size, void* reply);
void SListFontsWithInfoReply(Client* client, int size, void* reply);
