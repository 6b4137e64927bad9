// Cursors from bitmaps and glyphs, their release, and the root cursor.
#include "core/input/cursor.h"

#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/gc/gc.h"
#include "core/resource/resource.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "fontutil/font.h"

// Builds reference-counted cursors, either from caller-supplied bitmaps (AllocCursor) or by
// drawing font glyphs into a depth-1 pixmap and reading the image back (AllocGlyphCursor). Both
// paths fill a Cursor, attach its CursorBits and realize it on every screen before handing it out
// with one reference. Bits live either in the cursor's own block, marked by a count of -1, or in a
// separate allocation that sharedGlyphs lets later cursors find and reuse. Release runs the other
// way: FreeCursor drops a reference, unrealizes the cursor after the last one, then lets
// FreeCursorBits decide what storage goes.
void UseCursor(Cursor* pCursor) {
    if (pCursor) pCursor->refcnt++;
}

namespace {

constexpr unsigned XYPixmapFormat = 1;

// A cursor and its bits in one allocation.
struct CursorBlock {
    // Must stay the first member: FreeCursor passes the Cursor pointer to Xfree, which frees this
    // whole block only because both start at the same address.
    Cursor cursor;
    CursorBits bits;
};

// Glyph images of cursors whose source and mask come from one font.
struct GlyphShare {
    // The reference keeps the record alive while the entry exists, so comparing font pointers
    // cannot match a different font that was later placed at the same address.
    Font* font; // holds one reference
    unsigned short sourceChar;
    unsigned short maskChar;
    CursorBits* bits;
    GlyphShare* next;
};
// Head of a singly linked list. An entry does not count as a user of its bits: AllocGlyphCursor
// adds it with the first cursor, and FreeCursorBits unlinks it when the last cursor lets go.
GlyphShare* sharedGlyphs;

// Rounds each row up to whole 32-bit units, then multiplies by the rows. A 33 by 2 image needs (33
// + 31) / 32 = 2 units, so 8 bytes a row and 16 in all. Either dimension being zero gives 0, which
// callers turn into a one-byte allocation.
unsigned long BitmapBytes(unsigned width, unsigned height) {
    return static_cast<unsigned long>((width + 31) / 32) * 4 * height;
}

// Drops one reference and frees the images after the last. The count also tells the two layouts
// apart: shared bits go from 1 to 0 and are freed here, while bits in a cursor's block go from -1
// to -2 and leave the block to the caller.
void FreeCursorBits(CursorBits* bits) {
    if (--bits->refcnt > 0) return;
    Xfree(bits->source);
    Xfree(bits->mask);
    if (bits->refcnt != 0) return; // it lives in its cursor's block
    // Walks the links rather than the entries, so unlinking the head needs no special case. The
    // entry has to go before the bits do, or a later lookup would hand out freed memory.
    for (GlyphShare** link = &sharedGlyphs; *link; link = &(*link)->next) {
        if ((*link)->bits != bits) continue;
        GlyphShare* share = *link;
        *link = share->next;
        // Gives back the font reference taken when the entry was made.
        CloseFont(share->font, 0);
        Xfree(share);
        break;
    }
    Xfree(bits);
}

// Realizes the cursor on every screen; a failure undoes the screens done.
bool RealizeEverywhere(Cursor* pCurs) {
    for (int n = 0; n < screenInfo.numScreens; n++) {
        Screen* pScreen = screenInfo.screens[n];
        if (pScreen->RealizeCursor(pScreen, pCurs)) continue;
        // Screen n itself failed, so the decrement comes first and only screens n-1 down to 0 are
        // unrealized. A failure on screen 2 undoes 1 and then 0; a failure on screen 0 undoes
        // nothing.
        while (--n >= 0)
            screenInfo.screens[n]->UnrealizeCursor(screenInfo.screens[n], pCurs);
        return false;
    }
    return true;
}

void SetColours(Cursor* pCurs, unsigned foreRed, unsigned foreGreen, unsigned foreBlue,
                unsigned backRed, unsigned backGreen, unsigned backBlue) {
    pCurs->foreRed = static_cast<CARD16>(foreRed);
    pCurs->foreGreen = static_cast<CARD16>(foreGreen);
    pCurs->foreBlue = static_cast<CARD16>(foreBlue);
    pCurs->backRed = static_cast<CARD16>(backRed);
    pCurs->backGreen = static_cast<CARD16>(backGreen);
    pCurs->backBlue = static_cast<CARD16>(backBlue);
}

// Takes over both image pointers. Pass -1 as refcnt for bits inside a CursorBlock and 1 for bits
// allocated on their own, since FreeCursorBits reads the layout from that count.
void SetBits(CursorBits* bits, unsigned char* source, unsigned char* mask, const CursorMetric& cm,
             int refcnt) {
    *bits = CursorBits{};
    bits->source = source;
    bits->mask = mask;
    bits->width = cm.width;
    bits->height = cm.height;
    bits->xhot = cm.xhot;
    bits->yhot = cm.yhot;
    bits->refcnt = refcnt;
}

} // namespace

Cursor* AllocCursor(unsigned char* psrcbits, unsigned char* pmaskbits, const CursorMetric* cm,
                    unsigned foreRed, unsigned foreGreen, unsigned foreBlue, unsigned backRed,
                    unsigned backGreen, unsigned backBlue) {
    // The bits are ours whatever happens.
    XPtr<unsigned char> source(psrcbits), mask(pmaskbits);
    // If this allocation fails, the two owners above free the bitmaps on return, which keeps the
    // promise that the caller never has to.
    auto block = XPtrArray<CursorBlock>(1);
    if (!block) return nullptr;
    Cursor* pCurs = &block->cursor;
    *pCurs = Cursor{};
    SetBits(&block->bits, source.release(), mask.release(), *cm, -1);
    pCurs->bits = &block->bits;
    pCurs->refcnt = 1;
    SetColours(pCurs, foreRed, foreGreen, foreBlue, backRed, backGreen, backBlue);
    if (!RealizeEverywhere(pCurs)) {
        // Frees only the two images, because the count of -1 marks embedded bits. The block is
        // still owned by its smart pointer and goes on return.
        FreeCursorBits(pCurs->bits);
        return nullptr;
    }
    // Ownership passes to the caller through the cursor's address, which is also the address of
    // the block.
    return &block.release()->cursor;
}

// Finds or draws the glyph images, then builds a cursor around them. Returns Success with *ppCurs
// set, or an X error code with *ppCurs untouched; lookup and glyph range errors also leave the
// offending value in client->errorValue.
int AllocGlyphCursor(XID source, unsigned sourceChar, XID mask, unsigned maskChar, unsigned foreRed,
                     unsigned foreGreen, unsigned foreBlue, unsigned backRed, unsigned backGreen,
                     unsigned backBlue, Cursor** ppCurs, Client* client) {
    auto* sourcefont =
        static_cast<Font*>(SecurityLookupIDByType(client, source, RT_FONT, SecurityReadAccess));
    if (!sourcefont) {
        client->errorValue = source;
        return BadFont;
    }
    Font* maskfont = nullptr;
    if (mask != None) {
        maskfont =
            static_cast<Font*>(SecurityLookupIDByType(client, mask, RT_FONT, SecurityReadAccess));
        if (!maskfont) {
            client->errorValue = mask;
            return BadFont;
        }
    }

    Cursor* pCurs = nullptr;
    // Equals pCurs in both layouts, but is kept as the pointer that was allocated, for the failure
    // path at the end.
    void* block = nullptr; // what is freed with the cursor
    CursorBits* bits = nullptr;
    // The source font is known to be non-null here, so a request without a mask font never matches
    // and its bits are not shared.
    if (sourcefont == maskfont) {
        for (GlyphShare* share = sharedGlyphs; share; share = share->next)
            if (share->font == sourcefont && share->sourceChar == sourceChar &&
                share->maskChar == maskChar) {
                bits = share->bits;
                break;
            }
    }
    if (bits) {
        pCurs = XallocArray<Cursor>(1);
        if (!pCurs) return BadAlloc;
        block = pCurs;
        // The new cursor becomes one more user of the shared images; the failure path below gives
        // this reference back through FreeCursorBits.
        bits->refcnt++;
    } else {
        CursorMetric cm;
        if (!CursorMetricsFromGlyph(sourcefont, sourceChar, &cm)) {
            client->errorValue = sourceChar;
            return BadValue;
        }
        unsigned char* mskbits = nullptr;
        // Without a mask font every mask bit is set, so the whole box of the source glyph is
        // painted.
        if (!maskfont) {
            unsigned long n = BitmapBytes(cm.width, cm.height);
            mskbits = static_cast<unsigned char*>(Xalloc(n ? n : 1));
            if (!mskbits) return BadAlloc;
            std::memset(mskbits, 0xff, n);
        } else {
            // Overwrites the source glyph's metrics on purpose of size agreement: both images are
            // then drawn with the mask glyph's box and hot spot, so they have equal dimensions and
            // line up at the glyph origin.
            if (!CursorMetricsFromGlyph(maskfont, maskChar, &cm)) {
                client->errorValue = maskChar;
                return BadValue;
            }
            if (int res = ServerBitsFromGlyph(maskfont, maskChar, &cm, &mskbits)) return res;
        }
        // From here each early return frees the mask, and the source once it is drawn, until
        // SetBits takes them over.
        XPtr<unsigned char> ownMask(mskbits);
        unsigned char* srcbits = nullptr;
        if (int res = ServerBitsFromGlyph(sourcefont, sourceChar, &cm, &srcbits)) return res;
        XPtr<unsigned char> ownSource(srcbits);
        // Different fonts, or no mask font, get the single-block layout with a count of -1 and no
        // list entry.
        if (sourcefont != maskfont) {
            auto* both = XallocArray<CursorBlock>(1);
            if (!both) return BadAlloc;
            pCurs = &both->cursor;
            bits = &both->bits;
            SetBits(bits, ownSource.release(), ownMask.release(), cm, -1);
            block = both;
        } else {
            auto cursor = XPtrArray<Cursor>(1);
            auto shared = XPtrArray<CursorBits>(1);
            auto share = XPtrArray<GlyphShare>(1);
            // All three allocations are checked before anything is linked or counted, so a failure
            // has no list entry or font reference to undo.
            if (!cursor || !shared || !share) return BadAlloc;
            bits = shared.release();
            SetBits(bits, ownSource.release(), ownMask.release(), cm, 1);
            sourcefont->refcnt++;
            *share = {sourcefont, static_cast<unsigned short>(sourceChar),
                      static_cast<unsigned short>(maskChar), bits, sharedGlyphs};
            sharedGlyphs = share.release();
            pCurs = cursor.release();
            block = pCurs;
        }
    }
    *pCurs = Cursor{};
    pCurs->bits = bits;
    pCurs->refcnt = 1;
    SetColours(pCurs, foreRed, foreGreen, foreBlue, backRed, backGreen, backBlue);
    if (!RealizeEverywhere(pCurs)) {
        // Has to precede the Xfree, because in the single-block layout the bits lie inside the
        // block. For newly shared bits it also removes the list entry just added; for reused bits
        // it only lowers the count.
        FreeCursorBits(bits);
        Xfree(block);
        return BadAlloc;
    }
    *ppCurs = pCurs;
    return Success;
}

// Drops one reference, the counterpart of UseCursor. The ID argument is ignored.
int FreeCursor(pointer value, XID) {
    auto* pCurs = static_cast<Cursor*>(value);
    if (--pCurs->refcnt > 0) return Success;
    for (int n = 0; n < screenInfo.numScreens; n++)
        screenInfo.screens[n]->UnrealizeCursor(screenInfo.screens[n], pCurs);
    // Bits in the cursor's block go with it (CursorBlock starts with the cursor).
    FreeCursorBits(pCurs->bits);
    Xfree(pCurs);
    return Success;
}

// Computes the box that holds both the glyph's ink and its origin, with the hot spot at the
// origin. Returns FALSE, leaving cm alone, when the character is outside the font's range or has
// no metrics.
Bool CursorMetricsFromGlyph(Font* pfont, unsigned ch, CursorMetric* cm) {
    const FontInfo& info = pfont->info;
    FontEncoding encoding;
    // A font with a single row 0 is indexed linearly, so the whole code is compared with the
    // column range. Otherwise the high byte is the row and the low byte the column: 0x2143 is row
    // 0x21, column 0x43.
    if (info.lastRow == 0) {
        if (ch < info.firstCol || ch > info.lastCol) return FALSE;
        encoding = Linear16Bit;
    } else {
        unsigned row = ch >> 8, col = ch & 0xff;
        if (row < info.firstRow || row > info.lastRow || col < info.firstCol || col > info.lastCol)
            return FALSE;
        encoding = TwoD16Bit;
    }
    const unsigned char chars[2] = {static_cast<unsigned char>(ch >> 8),
                                    static_cast<unsigned char>(ch & 0xff)};
    unsigned long n = 0;
    CharInfo* pci = nullptr;
    pfont->get_metrics(pfont, 1, chars, encoding, &n, &pci);
    if (n == 0 || !pci) return FALSE;
    const int left = pci->metrics.leftSideBearing, right = pci->metrics.rightSideBearing;
    const int ascent = pci->metrics.ascent, descent = pci->metrics.descent;
    int width = right - left, height = ascent + descent;
    int xhot, yhot;
    // Ink that starts right of the origin widens the box back to it: left 2 and right 10 give 8 +
    // 2 = 10 with xhot 0. With left -3 and right 7 the width is 10 and xhot 3. Ink wholly to the
    // left, -5 to -2, gives 3 + 2 = 5 with xhot 5.
    if (left > 0) {
        width += left;
        xhot = 0;
    } else {
        xhot = -left;
        if (right < 0) width -= right;
    }
    // The same rule vertically: ascent -2 with descent 6 gives 4 + 2 = 6 rows and yhot 0, while
    // ascent 8 with descent -3 gives 5 + 3 = 8 rows and yhot 8.
    if (ascent < 0) {
        height -= ascent;
        yhot = 0;
    } else {
        yhot = ascent;
        if (descent < 0) height -= descent;
    }
    // Bearings that contradict each other give an empty box, not a huge one.
    cm->width = static_cast<CARD16>(width > 0 ? width : 0);
    cm->height = static_cast<CARD16>(height > 0 ? height : 0);
    cm->xhot = static_cast<CARD16>(xhot);
    cm->yhot = static_cast<CARD16>(yhot);
    return TRUE;
}

// Draws one glyph in ones on a zeroed depth-1 pixmap of the given size and reads it back as padded
// rows. On Success the caller owns *ppbits; on BadAlloc it is left unset.
int ServerBitsFromGlyph(Font* pfont, unsigned ch, const CursorMetric* cm, unsigned char** ppbits) {
    // Screen 0 serves for the drawing whichever screens the cursor is for, since the result is
    // plain memory.
    Screen* pScreen = screenInfo.screens[0];
    unsigned long nby = BitmapBytes(cm->width, cm->height);
    XPtr<unsigned char> pbits(static_cast<unsigned char*>(Xcalloc(nby ? nby : 1)));
    if (!pbits) return BadAlloc;
    Pixmap* ppix = pScreen->CreatePixmap(pScreen, cm->width, cm->height, 1);
    GC* pGC = GetScratchGC(1, pScreen);
    // Either of the two may have been obtained without the other, so each is released on its own.
    if (!ppix || !pGC) {
        if (ppix) pScreen->DestroyPixmap(ppix);
        if (pGC) FreeScratchGC(pGC);
        return BadAlloc;
    }
    // Values are taken in ascending order of the mask bits, so function, foreground and font must
    // stay in these slots.
    ChangeGCVal gcval[3];
    gcval[0].val = GXcopy;
    gcval[1].val = 0;
    gcval[2].ptr = pfont;
    dixChangeGC(nullptr, pGC, GCFunction | GCForeground | GCFont, nullptr, gcval);
    ValidateGC(&ppix->drawable, pGC);
    Rectangle rect = {0, 0, cm->width, cm->height};
    // A new pixmap has undefined contents, so it is cleared with foreground 0 before the glyph is
    // drawn.
    pGC->ops->PolyFillRect(&ppix->drawable, pGC, 1, &rect);

    gcval[0].val = 1;
    dixChangeGC(nullptr, pGC, GCForeground, nullptr, gcval);
    // The foreground changed since the last validation, and the GC has to be validated again
    // before its ops are used.
    ValidateGC(&ppix->drawable, pGC);
    const unsigned char char2b[2] = {static_cast<unsigned char>(ch >> 8),
                                     static_cast<unsigned char>(ch & 0xff)};
    // Copying the byte pair keeps the high byte first in memory on any host, the order of a
    // two-byte X character; assigning ch directly would swap it on little-endian machines.
    unsigned short c16;
    std::memcpy(&c16, char2b, sizeof c16);
    pGC->ops->PolyText16(&ppix->drawable, pGC, cm->xhot, cm->yhot, 1, &c16);
    pScreen->GetImage(&ppix->drawable, 0, 0, cm->width, cm->height, XYPixmapFormat, 1,
                      reinterpret_cast<char*>(pbits.get()));
    FreeScratchGC(pGC);
    pScreen->DestroyPixmap(ppix);
    *ppbits = pbits.release();
    return Success;
}
