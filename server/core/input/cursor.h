// Cursors: the records, cursors from client bitmaps and from font glyphs
// (glyph images shared between cursors of one font), and the root cursor.
#pragma once

#include "core/dispatch/client.h"

struct Font;

struct CursorMetric {
    CARD16 width, height, xhot, yhot;
};

// Depth-1 images in the server's bitmap format: rows padded to 32 bits.
struct CursorBits {
    unsigned char* source;
    unsigned char* mask;
    CARD16 width, height, xhot, yhot;
    int refcnt; // -1: allocated in one block with its only cursor
    pointer devPriv[MAXSCREENS];
};

struct Cursor {
    CursorBits* bits;
    CARD16 foreRed, foreGreen, foreBlue;
    CARD16 backRed, backGreen, backBlue;
    int refcnt;
    pointer devPriv[MAXSCREENS];
};

// The default cursor of root windows, made at start-up.
extern Cursor* rootCursor;
// Takes a reference for a holder (a window's optional record).
void UseCursor(Cursor* pCursor);

// Takes ownership of both bitmaps; they are freed when it fails.
Cursor* AllocCursor(unsigned char* psrcbits, unsigned char* pmaskbits, const CursorMetric* cm,
                    unsigned foreRed, unsigned foreGreen, unsigned foreBlue, unsigned backRed,
                    unsigned backGreen, unsigned backBlue);
int AllocGlyphCursor(XID source, unsigned sourceChar, XID mask, unsigned maskChar, unsigned foreRed,
                     unsigned foreGreen, unsigned foreBlue, unsigned backRed, unsigned backGreen,
                     unsigned backBlue, Cursor** ppCurs, Client* client);
int FreeCursor(pointer value, XID cid);
Cursor* CreateRootCursor(const char* fontName, unsigned glyph);
int ServerBitsFromGlyph(Font* pfont, unsigned ch, const CursorMetric* cm, unsigned char** ppbits);
Bool CursorMetricsFromGlyph(Font* pfont, unsigned ch, CursorMetric* cm);
