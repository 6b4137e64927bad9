// Opening fonts by name: the path in order, aliases followed, open fonts
// shared, and the wait for a font server.
#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "core/font/dixfonts.h"
#include "core/font/dixfontsio.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "core/screen/screen.h"

// Opens a font by name and files it as a resource under the requested id. OpenFont answers from
// the pattern cache when it can; otherwise it packs the request, with a counted copy of the path,
// into a closure and runs doOpenFont. That calls OpenFontOnPath, which either settles the request
// or leaves the client asleep, so that doOpenFont can run again with the same closure. Success
// from OpenFont therefore means the request was taken on, not that the font is open;
// SetDefaultFont looks the id up to find out.
void FreeFPE(FontPathElement* fpe);

namespace {
struct OpenFontClosure {
    Client* client;
    int current_fpe; // ints: a path may hold more elements than a short counts
    int num_fpes;
    // A copy of the path holding one reference per slot, so a SetFontPath during a wait cannot
    // free an element this request still uses.
    FontPathElement** fpe_list;
    Mask flags;
    Bool slept;
    char* origFontName; // as requested, for the pattern cache
    int origFontNameLen;
    XID fontid;
    char* fontname; // the working name, replaced by each alias followed
    int fnamelen;
    Font* non_cachable_font;
    int aliascount; // aliases still allowed; kept across waits
};

// A closure whose arrays could not be allocated still has num_fpes 0, so no references are dropped
// for it.
void FreeOpenFontClosure(OpenFontClosure* c) {
    for (int i = 0; i < c->num_fpes; i++)
        FreeFPE(c->fpe_list[i]);
    Xfree(c->fpe_list);
    Xfree(c->fontname);
    Xfree(c->origFontName);
    Xfree(c);
}

Bool doOpenFont(Client* client, pointer data);

// Tries the path in order, following aliases, and makes the font the
// client's.  TRUE while the request waits; otherwise *result is its result.
Bool OpenFontOnPath(Client* client, OpenFontClosure* c, int* result) {
    FontPathElement* fpe = nullptr;
    Font* pfont = nullptr;
    int& err = *result;

    if (client->clientGone) {
        if (c->current_fpe < c->num_fpes) {
            fpe = c->fpe_list[c->current_fpe];
            if (fpe_functions[fpe->type].client_died)
                fpe_functions[fpe->type].client_died(client, fpe);
        }
        // *result keeps the FONT_SUCCESS set by doOpenFont, so no error is sent and the closure is
        // simply freed.
        return FALSE;
    }
    while (c->current_fpe < c->num_fpes) {
        fpe = c->fpe_list[c->current_fpe];
        char* alias = nullptr;
        // A font from the cache is offered only to the element it came from.
        Font* offered = c->non_cachable_font && c->non_cachable_font->fpe == fpe
                            ? c->non_cachable_font
                            : nullptr;
        err = fpe_functions[fpe->type].open_font(client, fpe, c->flags, c->fontname, c->fnamelen,
                                                 FontFormat, FontFormatMask, c->fontid, &pfont,
                                                 &alias, offered);
        if (err == FONT_NAME_ALIAS) {
            // The count is lowered before the test: starting from 20, nineteen aliases are
            // followed and the twentieth ends as FONT_BAD_NAME, which also stops aliases that
            // point at each other.
            if (!alias || --c->aliascount <= 0) {
                err = FONT_BAD_NAME;
                break;
            }
            // The alias points into the element's tables: take a copy sized
            // to it, whatever its length.
            std::size_t newlen = std::strlen(alias);
            auto* newname = XallocArray<char>(newlen + 1);
            if (!newname) {
                err = FONT_ALLOC_ERROR;
                break;
            }
            std::memcpy(newname, alias, newlen + 1);
            Xfree(c->fontname);
            c->fontname = newname;
            c->fnamelen = static_cast<int>(newlen);
            // The alias may name a font in an earlier element, so the search starts over from the
            // front of the path.
            c->current_fpe = 0;
            continue;
        }
        // Only an unknown name moves on to the next element; after the last one, err still holds
        // FONT_BAD_NAME. Other errors end the search.
        if (err == FONT_BAD_NAME) {
            c->current_fpe++;
            continue;
        }
        if (err == FONT_SUSPENDED) {
            if (!c->slept) {
                // A client that cannot be put to sleep would never be run again.
                if (!ClientSleep(client, doOpenFont, c)) {
                    err = FONT_ALLOC_ERROR;
                    break;
                }
                // Kept in the closure, so a second suspension does not put the client to sleep
                // again and doOpenFont knows to wake it.
                c->slept = TRUE;
            }
            return TRUE;
        }
        break;
    }
    if (err != FONT_SUCCESS) return FALSE;
    // With an empty path the loop never runs and err is still FONT_SUCCESS, so the missing font
    // has to be caught here.
    if (!pfont) {
        err = FONT_BAD_NAME;
        return FALSE;
    }
    if (!pfont->fpe) pfont->fpe = fpe;
    // The first reference realizes the font and takes a reference on its element; later opens of
    // the same font only count. CloseFont undoes both when the count returns to zero.
    if (++pfont->refcnt == 1) {
        pfont->fpe->refcount++;
        for (int i = 0; i < screenInfo.numScreens; i++) {
            Screen* pScreen = screenInfo.screens[i];
            if (pScreen && pScreen->RealizeFont && !pScreen->RealizeFont(pScreen, pfont)) {
                CloseFont(pfont, 0);
                err = FONT_ALLOC_ERROR;
                return FALSE;
            }
        }
    }
    if (!AddResource(c->fontid, RT_FONT, pfont)) {
        err = FONT_ALLOC_ERROR;
        return FALSE;
    }
    // Filed under the requested name rather than the last alias, so the next request for it skips
    // the whole chain.
    if (pfont != c->non_cachable_font && patternCache)
        CacheFontPattern(patternCache, c->origFontName, c->origFontNameLen, pfont);
    return FALSE;
}

Bool doOpenFont(Client* client, pointer data) {
    auto* c = static_cast<OpenFontClosure*>(data);
    int err = FONT_SUCCESS;
    if (OpenFontOnPath(client, c, &err)) return TRUE;
    // OpenFont may have returned long ago, so the error goes straight to the client.
    if (err != FONT_SUCCESS && client != serverClient)
        SendErrorToClient(client, X_OpenFont, 0, c->fontid, FontToXError(err));
    if (c->slept) ClientWakeup(client);
    FreeOpenFontClosure(c);
    return TRUE;
}
} // namespace

int OpenFont(Client* client, XID fid, Mask flags, unsigned lenfname, const char* pfontname) {
    if (lenfname == 0 || lenfname > MaxFontNameLength) return BadName;
    int len = static_cast<int>(lenfname);
    Font* cached = patternCache ? FindCachedFontPattern(patternCache, pfontname, len) : nullptr;
    if (cached && cached->info.cachable) {
        cached->refcnt++;
        // A failed add releases that reference through CloseFont.
        if (!AddResource(fid, RT_FONT, cached)) return BadAlloc;
        return Success;
    }
    auto* c = static_cast<OpenFontClosure*>(Xcalloc(sizeof(OpenFontClosure)));
    if (!c) return BadAlloc;
    c->fontname = XallocArray<char>(lenfname);
    c->origFontName = XallocArray<char>(lenfname);
    c->fpe_list =
        XallocArray<FontPathElement*>(num_fpes > 0 ? static_cast<unsigned long>(num_fpes) : 1);
    if (!c->fontname || !c->origFontName || !c->fpe_list) {
        FreeOpenFontClosure(c);
        return BadAlloc;
    }
    std::memcpy(c->fontname, pfontname, lenfname);
    std::memcpy(c->origFontName, pfontname, lenfname);
    c->fnamelen = len;
    c->origFontNameLen = len;
    for (int i = 0; i < num_fpes; i++) {
        c->fpe_list[i] = font_path_elements[i];
        c->fpe_list[i]->refcount++;
    }
    // Set only once the references are taken, since FreeOpenFontClosure drops this many.
    c->num_fpes = num_fpes;
    c->client = client;
    c->current_fpe = 0;
    c->flags = flags;
    c->fontid = fid;
    c->non_cachable_font = cached;
    c->aliascount = MaxAliasChain;
    // The closure may already be freed when this returns, so it must not be touched afterwards.
    doOpenFont(client, c);
    return Success;
}

Bool SetDefaultFont(const char* defaultfontname) {
    XID fid = FakeClientID(0);
    int err = OpenFont(serverClient, fid, DefaultFontOpenFlags,
                       static_cast<unsigned>(std::strlen(defaultfontname)), defaultfontname);
    if (err != Success) return FALSE;
    auto* pf = static_cast<Font*>(LookupIDByType(fid, RT_FONT));
    // A failed open and one still waiting both leave the id without a font.
    if (!pf) return FALSE;
    defaultFont = pf;
    return TRUE;
}
