// PolyText and ImageText: glyphs loaded before drawing, and the wait for a
// font server with the request copied and drawn through a scratch GC.
#include <cstdint>
#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/font/dixfonts.h"
#include "core/font/dixfontsio.h"
#include "core/gc/gc.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"

namespace {
constexpr unsigned char FontChange = 255;
constexpr int FontShiftSize = 5;
constexpr int TextEltHeader = 2;
// What a waiting text request's scratch GC takes from the request's GC.
constexpr Mask TextGCMask = GCFunction | GCPlaneMask | GCForeground | GCBackground | GCFillStyle |
                            GCTile | GCStipple | GCTileStipXOrigin | GCTileStipYOrigin | GCFont |
                            GCSubwindowMode | GCClipXOrigin | GCClipYOrigin | GCClipMask;
static_assert(TextGCMask == 0xefd0f);
const CARD32 clearGC[1] = {0};

struct PTclosure {
    Client* client;
    Drawable* pDraw;
    GC* pGC;
    const unsigned char* pElt;
    const unsigned char* endReq;
    unsigned char* data; // owned copy of the rest of the request, after a wait
    int xorg;
    int yorg;
    CARD8 reqType;
    int itemSize;
    XID did;
    int err;
    Bool slept;
};

struct ITclosure {
    Client* client;
    Drawable* pDraw;
    GC* pGC;
    CARD8 nChars;
    const unsigned char* data;
    unsigned char* ownData; // after a wait
    int xorg;
    int yorg;
    CARD8 reqType;
    int itemSize;
    XID did;
    Bool slept;
};

void TellFontElement(Client* client, GC* pGC) {
    FontPathElement* fpe = pGC->font ? pGC->font->fpe : nullptr;
    if (fpe && fpe_functions[fpe->type].client_died)
        fpe_functions[fpe->type].client_died(client, fpe);
}

Bool SameDrawable(Client* client, Drawable* pDraw, XID did) {
    return pDraw == SecurityLookupIDByClass(client, did, RC_DRAWABLE, SecurityWriteAccess);
}

void SetGCFont(GC* pGC, Font* pFont) {
    ChangeGCVal v;
    v.ptr = pFont;
    DoChangeGC(pGC, GCFont, &v, TRUE);
}

// A scratch GC drawing as the request's GC does, for the run after a wait.
GC* TextScratchGC(GC* pGC, Drawable* pDraw) {
    GC* scratch = GetScratchGC(pGC->depth, pGC->pScreen);
    if (!scratch) return nullptr;
    if (CopyGC(pGC, scratch, TextGCMask) != Success) {
        FreeScratchGC(scratch);
        return nullptr;
    }
    ValidateGC(pDraw, scratch);
    return scratch;
}

void ReleaseTextScratchGC(GC* pGC) {
    ChangeGC(pGC, GCClipMask, clearGC);
    CloseFont(pGC->font, 0);
    pGC->font = nullptr;
    FreeScratchGC(pGC);
}

int DrawPolyString(PTclosure* c, int len, const unsigned char* chars) {
    if (c->itemSize == 1)
        return c->pGC->ops->PolyText8(c->pDraw, c->pGC, c->xorg, c->yorg, len,
                                      reinterpret_cast<char*>(const_cast<unsigned char*>(chars)));
    // Items after a font shift start at odd offsets: 16-bit characters are
    // handed over aligned.
    if (reinterpret_cast<std::uintptr_t>(chars) % alignof(unsigned short) == 0)
        return c->pGC->ops->PolyText16(
            c->pDraw, c->pGC, c->xorg, c->yorg, len,
            reinterpret_cast<unsigned short*>(const_cast<unsigned char*>(chars)));
    auto aligned = XPtrArray<unsigned short>(len > 0 ? static_cast<unsigned long>(len) : 1);
    if (!aligned) return c->xorg;
    std::memcpy(aligned.get(), chars, static_cast<std::size_t>(len) * 2);
    return c->pGC->ops->PolyText16(c->pDraw, c->pGC, c->xorg, c->yorg, len, aligned.get());
}

enum class TextMode { NeverSlept, StartSleep, Sleeping };
} // namespace

int LoadGlyphs(Client* client, Font* pfont, unsigned nchars, int item_size,
               const unsigned char* data) {
    if (!pfont || !pfont->fpe) return FONT_SUCCESS;
    const FpeFunctions& f = fpe_functions[pfont->fpe->type];
    if (!f.load_glyphs) return FONT_SUCCESS;
    return f.load_glyphs(client, pfont, FALSE, nchars, item_size, data);
}

namespace {
// The copy made for the wait is complete: the run after it starts from its
// beginning, and stops where a bad item was found.
void EndPolyTextCopy(PTclosure* c, GC* origGC, Font* lastFont, int err) {
    if (err != Success) {
        // A bad item found while copying: it is reported after the wait.
        c->err = err;
        c->endReq = c->pElt;
    }
    c->pElt = c->data;
    // The client's GC looks as if the request had completed.
    if (lastFont && lastFont != origGC->font) {
        SetGCFont(origGC, lastFont);
        ValidateGC(c->pDraw, origGC);
    }
}

// Draws the items, or copies them for a wait when a font element has to
// load glyphs first.  TRUE while the request waits; otherwise *err is its
// error.
Bool RunPolyText(Client* client, PTclosure* c, int* err) {
    GC* origGC = c->pGC;
    TextMode mode = c->slept ? TextMode::Sleeping : TextMode::NeverSlept;
    Font* lastFont = nullptr; // the last font named while copying
    auto fail = [&](int e) {
        if (mode != TextMode::StartSleep) {
            *err = e;
            return FALSE;
        }
        EndPolyTextCopy(c, origGC, lastFont, e);
        return TRUE;
    };

    if (client->clientGone) {
        TellFontElement(client, c->pGC);
        // After a wait the rest still runs, without drawing, so that the
        // references taken while copying are given back.
        if (!c->slept) return FALSE;
        c->pDraw = nullptr;
    }
    if (c->slept && c->pDraw && !SameDrawable(client, c->pDraw, c->did)) {
        TellFontElement(client, c->pGC);
        c->pDraw = nullptr;
    }
    while (c->endReq - c->pElt > TextEltHeader) {
        if (*c->pElt == FontChange) {
            if (c->endReq - c->pElt < FontShiftSize) return fail(BadLength);
            XID fid = static_cast<XID>(c->pElt[1]) << 24 | static_cast<XID>(c->pElt[2]) << 16 |
                      static_cast<XID>(c->pElt[3]) << 8 | c->pElt[4];
            auto* pFont = static_cast<Font*>(
                SecurityLookupIDByType(client, fid, RT_FONT, SecurityReadAccess));
            if (!pFont) {
                client->errorValue = fid;
                c->err = BadFont;
                // A later run stops here too.
                c->endReq = c->pElt;
                break;
            }
            if (mode == TextMode::StartSleep) {
                // Kept alive until the run after the wait gets to it.
                pFont->refcnt++;
                lastFont = pFont;
            } else {
                if (c->pDraw && pFont != c->pGC->font) {
                    SetGCFont(c->pGC, pFont);
                    ValidateGC(c->pDraw, c->pGC);
                }
                if (mode == TextMode::Sleeping) CloseFont(pFont, 0);
            }
            c->pElt += FontShiftSize;
            continue;
        }
        int len = c->pElt[0];
        if (c->endReq - c->pElt < TextEltHeader + len * c->itemSize) return fail(BadLength);
        if (mode == TextMode::StartSleep) {
            c->pElt += TextEltHeader + len * c->itemSize;
            continue;
        }
        int lgerr = c->pDraw ? LoadGlyphs(client, c->pGC->font, static_cast<unsigned>(len),
                                          c->itemSize, c->pElt + TextEltHeader)
                             : FONT_SUCCESS;
        if (lgerr == FONT_SUSPENDED) {
            if (c->slept) return TRUE;
            // Copy what is left of the request and go on in a scratch GC, so
            // that the client may change its own GC meanwhile.
            auto nc = XPtrArray<PTclosure>(1);
            std::size_t rest = static_cast<std::size_t>(c->endReq - c->pElt);
            auto copy = XPtrArray<unsigned char>(rest);
            GC* scratch = nc && copy ? TextScratchGC(c->pGC, c->pDraw) : nullptr;
            if (!scratch) return fail(BadAlloc);
            std::memcpy(copy.get(), c->pElt, rest);
            *nc = *c;
            nc->pElt = copy.get();
            nc->endReq = copy.get() + rest;
            nc->pGC = scratch;
            if (!ClientSleep(client, doPolyText, nc.get())) {
                ReleaseTextScratchGC(scratch);
                return fail(BadAlloc);
            }
            // The sleep queue holds the closure now, and the closure its copy.
            c = nc.release();
            c->data = copy.release();
            c->slept = TRUE;
            mode = TextMode::StartSleep;
            continue;
        }
        if (lgerr != FONT_SUCCESS) return fail(FontToXError(lgerr));
        if (c->pDraw) {
            c->xorg += static_cast<INT8>(c->pElt[1]);
            c->xorg = DrawPolyString(c, len, c->pElt + TextEltHeader);
        }
        c->pElt += TextEltHeader + len * c->itemSize;
    }
    if (mode == TextMode::StartSleep) {
        EndPolyTextCopy(c, origGC, lastFont, Success);
        return TRUE;
    }
    return FALSE;
}
} // namespace

Bool doPolyText(Client* client, pointer data) {
    auto* c = static_cast<PTclosure*>(data);
    int err = Success;
    if (RunPolyText(client, c, &err)) return TRUE;
    if (c->err != Success) err = c->err;
    if (err != Success && client != serverClient && !client->clientGone)
        SendErrorToClient(client, c->reqType, 0, err == BadFont ? client->errorValue : 0, err);
    if (c->slept) {
        // The one place a closure that waited is freed.
        ClientWakeup(client);
        ReleaseTextScratchGC(c->pGC);
        Xfree(c->data);
        Xfree(c);
    }
    return TRUE;
}

int PolyText(Client* client, Drawable* pDraw, GC* pGC, const unsigned char* pElt,
             const unsigned char* endReq, int xorg, int yorg, int reqType, XID did) {
    PTclosure local{};
    local.client = client;
    local.pDraw = pDraw;
    local.pGC = pGC;
    local.pElt = pElt;
    local.endReq = endReq;
    local.xorg = xorg;
    local.yorg = yorg;
    local.reqType = static_cast<CARD8>(reqType);
    local.itemSize = reqType == X_PolyText8 ? 1 : 2;
    local.did = did;
    local.err = Success;
    doPolyText(client, &local);
    return Success;
}

namespace {
// Draws the string once its glyphs are loaded, or copies it for a wait.
// TRUE while the request waits; otherwise *err is its error.
Bool RunImageText(Client* client, ITclosure* c, int* err) {
    if (client->clientGone || (c->slept && !SameDrawable(client, c->pDraw, c->did))) {
        TellFontElement(client, c->pGC);
        return FALSE;
    }
    int lgerr = LoadGlyphs(client, c->pGC->font, c->nChars, c->itemSize, c->data);
    if (lgerr == FONT_SUSPENDED) {
        if (c->slept) return TRUE;
        auto nc = XPtrArray<ITclosure>(1);
        std::size_t size =
            static_cast<std::size_t>(c->nChars) * static_cast<std::size_t>(c->itemSize);
        auto copy = XPtrArray<unsigned char>(size ? size : 1);
        GC* scratch = nc && copy ? TextScratchGC(c->pGC, c->pDraw) : nullptr;
        if (!scratch) {
            *err = BadAlloc;
            return FALSE;
        }
        std::memcpy(copy.get(), c->data, size);
        *nc = *c;
        nc->data = copy.get();
        nc->pGC = scratch;
        if (!ClientSleep(client, doImageText, nc.get())) {
            ReleaseTextScratchGC(scratch);
            *err = BadAlloc;
            return FALSE;
        }
        // The sleep queue holds the closure now, and the closure its copy.
        ITclosure* sleeping = nc.release();
        sleeping->ownData = copy.release();
        sleeping->slept = TRUE;
        return TRUE;
    }
    if (lgerr != FONT_SUCCESS) {
        *err = FontToXError(lgerr);
        return FALSE;
    }
    if (c->pDraw) {
        if (c->itemSize == 1) {
            c->pGC->ops->ImageText8(c->pDraw, c->pGC, c->xorg, c->yorg, c->nChars,
                                    reinterpret_cast<char*>(const_cast<unsigned char*>(c->data)));
        } else {
            // Request data and our copies are both at least 2-aligned.
            c->pGC->ops->ImageText16(
                c->pDraw, c->pGC, c->xorg, c->yorg, c->nChars,
                reinterpret_cast<unsigned short*>(const_cast<unsigned char*>(c->data)));
        }
    }
    return FALSE;
}
} // namespace

Bool doImageText(Client* client, pointer data) {
    auto* c = static_cast<ITclosure*>(data);
    int err = Success;
    if (RunImageText(client, c, &err)) return TRUE;
    if (err != Success && client != serverClient && !client->clientGone)
        SendErrorToClient(client, c->reqType, 0, 0, err);
    if (c->slept) {
        // The one place a closure that waited is freed.
        ClientWakeup(client);
        ReleaseTextScratchGC(c->pGC);
        Xfree(c->ownData);
        Xfree(c);
    }
    return TRUE;
}

int ImageText(Client* client, Drawable* pDraw, GC* pGC, int nChars, const unsigned char* data,
              int xorg, int yorg, int reqType, XID did) {
    ITclosure local{};
    local.client = client;
    local.pDraw = pDraw;
    local.pGC = pGC;
    local.nChars = static_cast<CARD8>(nChars);
    local.data = data;
    local.xorg = xorg;
    local.yorg = yorg;
    local.reqType = static_cast<CARD8>(reqType);
    local.itemSize = reqType == X_ImageText8 ? 1 : 2;
    local.did = did;
    doImageText(client, &local);
    return Success;
}
