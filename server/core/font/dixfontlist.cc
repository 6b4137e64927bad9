// ListFonts and ListFontsWithInfo: names collected over the path, aliases
// listed under their own names, and the wait for a font server.
#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/font/dixfonts.h"
#include "core/font/dixfontsio.h"
#include "core/font/fontgcrequests.h"
#include "core/input/xevent.h"
#include "core/resource/dixutils.h"

// Runs the two font listing requests as resumable steps over a private copy of the font path. Each
// request builds a closure and hands it to its step function, which asks one path element after
// another for names. If an element suspends, the client sleeps and the same step later runs again
// with the same closure, picking up from the state kept there. An alias sets the outer listing
// aside, searches the whole path for its target, and then resumes the outer listing. When a run
// ends without waiting, the step sends what is due, closes open listings, drops the path
// references and frees the closure.
void FreeFPE(FontPathElement* fpe);
void FillFontInfoReply(const FontInfo& info, xFontInfoReply* reply);

namespace {
// Position of one search. list_started is TRUE while private_ belongs to an open listing of
// element current_fpe. The pattern carries no terminator, so patlen must go with it.
struct FontListState {
    char pattern[MaxFontNameLength];
    int patlen;
    int current_fpe;
    // ListFonts treats this as the total that names may reach; ListFontsWithInfo treats it as the
    // number still to send and counts it down.
    int max_names;
    Bool list_started;
    pointer private_;
};

// While haveSaved is TRUE, saved holds the outer listing and current the search for an alias's
// target; otherwise only current counts.
struct ListFontsClosure {
    Client* client;
    int num_fpes;
    FontPathElement** fpe_list;
    FontNames* names;
    FontListState current;
    FontListState saved;
    Bool haveSaved;
    Bool slept;
    char* savedName;
    int savedNameLen;
    int aliascount; // lives as long as the alias being resolved
};

struct ListFontsWithInfoClosure {
    Client* client;
    int num_fpes;
    FontPathElement** fpe_list;
    xListFontsWithInfoReply* reply;
    // Bytes allocated for reply, which is reused from font to font and only grows.
    int length;
    FontListState current;
    FontListState saved;
    int savedNumFonts;
    Bool haveSaved;
    Bool slept;
    char* savedName; // the alias's own name, copied
    int savedNameLen;
    int aliascount;
};

// The element's listings free themselves only once they end: one left
// behind is run to its end.
// A type that learns of a gone client through client_died ends its
// listings itself.
bool LeftToElement(Client* client, const FpeFunctions& f) {
    // With the client gone, such an element's listing must not be stepped any further.
    return client->clientGone && f.client_died;
}

// Discards the remaining names by asking until the element answers with neither a name nor an
// alias. It does nothing when no listing is open, so callers may use it freely on a finished
// state.
void FinishFontsOrAliases(Client* client, FontPathElement* fpe, FontListState& state) {
    if (!state.list_started) return;
    const FpeFunctions& f = fpe_functions[fpe->type];
    if (LeftToElement(client, f)) return;
    int err;
    do {
        char *name, *resolved;
        int namelen, resolvedlen;
        err = f.list_next_font_or_alias(client, fpe, &name, &namelen, &resolved, &resolvedlen,
                                        state.private_);
    } while (err == FONT_SUCCESS || err == FONT_NAME_ALIAS);
    state.list_started = FALSE;
    state.private_ = nullptr;
}

void FinishFontsWithInfo(Client* client, FontPathElement* fpe, FontListState& state) {
    if (!state.list_started) return;
    const FpeFunctions& f = fpe_functions[fpe->type];
    if (LeftToElement(client, f)) return;
    int err;
    do {
        FontInfo info{};
        FontInfo* pInfo = &info;
        char* name;
        int namelen, numFonts;
        err = f.list_next_font_with_info(client, fpe, &name, &namelen, &pInfo, &numFonts,
                                         state.private_);
        // If the element left pInfo alone, it filled the local struct, and the property arrays are
        // freed here. If it pointed pInfo elsewhere, the data is not ours to free.
        if (err == FONT_SUCCESS && pInfo == &info) {
            Xfree(info.props);
            Xfree(info.isStringProp);
        }
    } while (err == FONT_SUCCESS || err == FONT_NAME_ALIAS);
    state.list_started = FALSE;
    state.private_ = nullptr;
}

template <typename Closure>
void SleepOn(Client* client, Bool (*step)(Client*, pointer), Closure* c) {
    // A listing may be suspended many times, but the client is put to sleep only once; the
    // matching ClientWakeup at the end also depends on this flag.
    if (!c->slept) {
        c->slept = TRUE;
        ClientSleep(client, step, c);
    }
}

// Takes a reference on each element so that the listing can sleep while the global path changes.
// On failure no reference has been taken.
template <typename Closure> Bool CopyPath(Closure* c) {
    c->fpe_list =
        XallocArray<FontPathElement*>(num_fpes > 0 ? static_cast<unsigned long>(num_fpes) : 1);
    if (!c->fpe_list) return FALSE;
    for (int i = 0; i < num_fpes; i++) {
        c->fpe_list[i] = font_path_elements[i];
        c->fpe_list[i]->refcount++;
    }
    c->num_fpes = num_fpes;
    return TRUE;
}

// Tells the element being listed, if its type wants to know, that the client has gone. The index
// may lie past the end when the path is used up.
void TellClientDied(Client* client, int current, int num, FontPathElement** list) {
    if (current < 0 || current >= num) return;
    FontPathElement* fpe = list[current];
    if (fpe_functions[fpe->type].client_died) fpe_functions[fpe->type].client_died(client, fpe);
}

// Packs the names as length byte plus characters. The first pass sizes the buffer and the second
// fills it, so both must skip the same names.
void SendListFontsReply(Client* client, const FontNames* names) {
    std::size_t stringLens = 0;
    int nnames = 0;
    for (int i = 0; i < names->nnames; i++) {
        if (names->length[i] > 255) continue; // its length byte could not say so
        stringLens += static_cast<std::size_t>(names->length[i]);
        nnames++;
    }
    // Adds one length byte per name and rounds up to 4. Names of 5 and 10 characters need 15 + 2 =
    // 17 bytes, so 20 are sent and reply.length is 5.
    std::size_t dataLength = (stringLens + static_cast<std::size_t>(nnames) + 3) & ~std::size_t{3};
    // Zeroed memory keeps the padding bytes from carrying stale heap contents to the client.
    XPtr<unsigned char> buffer(static_cast<unsigned char*>(Xcalloc(dataLength ? dataLength : 1)));
    if (!buffer) {
        SendErrorToClient(client, X_ListFonts, 0, 0, BadAlloc);
        return;
    }
    unsigned char* p = buffer.get();
    for (int i = 0; i < names->nnames; i++) {
        if (names->length[i] > 255) continue;
        *p++ = static_cast<unsigned char>(names->length[i]);
        std::memcpy(p, names->names[i], static_cast<std::size_t>(names->length[i]));
        p += names->length[i];
    }
    xListFontsReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.length = static_cast<CARD32>(dataLength >> 2);
    reply.nFonts = static_cast<CARD16>(nnames);
    if (client->swapped)
        SListFontsReply(client, sizeof reply, &reply);
    else
        WriteToClient(client, sizeof reply, reinterpret_cast<const char*>(&reply));
    if (dataLength)
        WriteToClient(client, static_cast<int>(dataLength),
                      reinterpret_cast<const char*>(buffer.get()));
}

// How a run of a listing ended: waiting for an element, with the reply to
// send, or with nothing more to send (an error went out, or the client left).
enum class ListEnd { Waiting, Reply, Ended };

// Runs the listing until it must wait or is over. Within the loop FONT_BAD_NAME means "go on to
// the next element" and not a failure; other errors leave the loop and are sent to the client.
ListEnd ListFontsAndAliases(Client* client, ListFontsClosure* c) {
    int err = FONT_SUCCESS;

    if (client->clientGone) {
        TellClientDied(client, c->current.current_fpe, c->num_fpes, c->fpe_list);
        return ListEnd::Ended;
    }
    // An empty pattern matches nothing, and the reply goes out with no names.
    if (!c->current.patlen) return ListEnd::Reply;
    while (c->current.current_fpe < c->num_fpes) {
        FontPathElement* fpe = c->fpe_list[c->current.current_fpe];
        const FpeFunctions& f = fpe_functions[fpe->type];
        char* name = nullptr;
        int namelen = 0;
        char* resolved = nullptr;
        int resolvedlen = 0;
        err = FONT_SUCCESS;
        // An element without the alias interface adds its names straight to c->names in one call,
        // limited to the room left. Whatever it returns other than a suspension, the element is
        // then done.
        if (!f.start_list_fonts_and_aliases) {
            err = f.list_fonts(client, fpe, c->current.pattern, c->current.patlen,
                               c->current.max_names - c->names->nnames, c->names);
            if (err == FONT_SUSPENDED) {
                SleepOn(client, doListFontsAndAliases, c);
                return ListEnd::Waiting;
            }
            err = FONT_BAD_NAME;
        } else {
            if (!c->current.list_started) {
                err = f.start_list_fonts_and_aliases(
                    client, fpe, c->current.pattern, c->current.patlen,
                    c->current.max_names - c->names->nnames, &c->current.private_);
                if (err == FONT_SUSPENDED) {
                    SleepOn(client, doListFontsAndAliases, c);
                    return ListEnd::Waiting;
                }
                // Set only after a successful start: a suspended start is called again on
                // resumption, while a suspended "next" finds the flag set and skips the start.
                if (err == FONT_SUCCESS) c->current.list_started = TRUE;
            }
            if (err == FONT_SUCCESS) {
                err = f.list_next_font_or_alias(client, fpe, &name, &namelen, &resolved,
                                                &resolvedlen, c->current.private_);
                if (err == FONT_SUSPENDED) {
                    SleepOn(client, doListFontsAndAliases, c);
                    return ListEnd::Waiting;
                }
                // Any other end of the listing has freed it.
                if (err != FONT_SUCCESS && err != FONT_NAME_ALIAS) {
                    // Cleared so that the clean-up further down does not step a listing that no
                    // longer exists.
                    c->current.list_started = FALSE;
                    c->current.private_ = nullptr;
                }
                // A target too long to be a pattern cannot be followed: the
                // alias is listed as a plain name.
                if (err == FONT_NAME_ALIAS &&
                    (!resolved || resolvedlen < 0 || resolvedlen > MaxFontNameLength))
                    err = FONT_SUCCESS;
            }
        }
        if (err == FONT_SUCCESS) {
            // During alias resolution a match only proves that the target exists; the name added
            // is the outer alias's. It is missing if its copy could not be allocated, and then
            // nothing is listed.
            if (c->haveSaved) {
                if (c->savedName) err = AddFontNamesName(c->names, c->savedName, c->savedNameLen);
            } else {
                err = AddFontNamesName(c->names, name, namelen);
            }
            if (err != FONT_SUCCESS) break;
        } else if (err == FONT_NAME_ALIAS) {
            // The target may live in the element's listing: keep it first.
            char tmp[MaxFontNameLength];
            std::memcpy(tmp, resolved, static_cast<std::size_t>(resolvedlen));
            bool abandoned = false;
            // An alias found while resolving another replaces the search, and the outer listing
            // stays saved. The count bounds loops such as a to b to a: with a limit of 3, the
            // first alias sets 3 and the third further one brings it to 0 and is given up.
            if (c->haveSaved) {
                FinishFontsOrAliases(client, fpe, c->current);
                if (--c->aliascount <= 0) abandoned = true;
            } else {
                c->saved = c->current;
                c->haveSaved = TRUE;
                Xfree(c->savedName);
                c->savedName = XallocArray<char>(static_cast<unsigned long>(namelen) + 1);
                if (c->savedName) {
                    std::memcpy(c->savedName, name, static_cast<std::size_t>(namelen));
                    c->savedName[namelen] = '\0';
                }
                c->savedNameLen = namelen;
                c->aliascount = MaxAliasChain;
            }
            if (!abandoned) {
                std::memcpy(c->current.pattern, tmp, static_cast<std::size_t>(resolvedlen));
                c->current.patlen = resolvedlen;
                // One match is enough. With 7 names collected the limit becomes 8, which is also
                // how the end of the resolution is recognised below.
                c->current.max_names = c->names->nnames + 1;
                // The FONT_BAD_NAME branch below increments this, so the target search starts at
                // element 0.
                c->current.current_fpe = -1;
                c->current.private_ = nullptr;
                c->current.list_started = FALSE;
            }
            err = FONT_BAD_NAME;
        }
        if (err == FONT_BAD_NAME) {
            // The listing of this element is over (or was left for another).
            FinishFontsOrAliases(client, fpe, c->current);
            c->current.current_fpe++;
            err = FONT_SUCCESS;
            if (c->haveSaved) {
                // The target was found, or the whole path was searched without it. Either way the
                // outer listing continues where it stopped, with its own element, limit and open
                // listing. Its limit is a total, so the name just added is already counted.
                if (c->names->nnames == c->current.max_names ||
                    c->current.current_fpe == c->num_fpes) {
                    c->haveSaved = FALSE;
                    c->current = c->saved;
                    Xfree(c->savedName);
                    c->savedName = nullptr;
                }
            } else if (c->names->nnames == c->current.max_names) {
                // The outer listing has all the names asked for; err is FONT_SUCCESS here, so the
                // reply is sent.
                break;
            }
        } else if (err != FONT_SUCCESS) {
            break;
        }
    }
    if (err != FONT_SUCCESS) {
        SendErrorToClient(client, X_ListFonts, 0, 0, FontToXError(err));
        return ListEnd::Ended;
    }
    return ListEnd::Reply;
}
} // namespace

// Serves both as the first call and as the function run on each wake-up. While waiting it must
// leave the closure untouched; otherwise it frees it, and the caller may not use it again.
Bool doListFontsAndAliases(Client* client, pointer data) {
    auto* c = static_cast<ListFontsClosure*>(data);
    ListEnd end = ListFontsAndAliases(client, c);
    if (end == ListEnd::Waiting) return TRUE;
    if (end == ListEnd::Reply) SendListFontsReply(client, c->names);
    // Listings still open on elements (after an error) are run to their end.
    if (c->current.current_fpe >= 0 && c->current.current_fpe < c->num_fpes)
        FinishFontsOrAliases(client, c->fpe_list[c->current.current_fpe], c->current);
    // An error during alias resolution leaves two listings open, the target's and the outer one.
    // Both must end before the path references are dropped below, since ending them calls into the
    // elements.
    if (c->haveSaved && c->saved.current_fpe >= 0 && c->saved.current_fpe < c->num_fpes)
        FinishFontsOrAliases(client, c->fpe_list[c->saved.current_fpe], c->saved);
    if (c->slept) ClientWakeup(client);
    for (int i = 0; i < c->num_fpes; i++)
        FreeFPE(c->fpe_list[i]);
    Xfree(c->fpe_list);
    Xfree(c->savedName);
    FreeFontNames(c->names);
    Xfree(c);
    return TRUE;
}

// Returns an error only for failures before the listing starts; later ones are sent to the client
// by the listing itself, which is why Success follows whatever the outcome.
int ListFonts(Client* client, const unsigned char* pattern, unsigned length, unsigned max_names) {
    if (length > MaxFontNameLength) return BadAlloc;
    // The zeroed closure is the starting state: element 0, no open listing, nothing saved and not
    // asleep.
    auto c = XPtrCallocArray<ListFontsClosure>(1);
    if (!c) return BadAlloc;
    // The cap of 100 only limits the initial size for a large request; max_names still sets how
    // many names are wanted.
    c->names = MakeFontNamesRecord(max_names < 100 ? max_names : 100);
    // A path that could not be copied holds no references yet.
    if (!c->names || !CopyPath(c.get())) {
        FreeFontNames(c->names);
        return BadAlloc;
    }
    std::memcpy(c->current.pattern, pattern, length);
    c->current.patlen = static_cast<int>(length);
    c->current.max_names = static_cast<int>(max_names);
    c->client = client;
    // From here the listing frees its closure when it ends.
    doListFontsAndAliases(client, c.release());
    return Success;
}

namespace {
// Closes the series of replies. The zeroed nameLength is what tells the client that no more fonts
// follow.
void SendFinalListFontsWithInfoReply(Client* client) {
    xListFontsWithInfoReply last{};
    last.type = X_Reply;
    last.sequenceNumber = static_cast<CARD16>(client->sequence);
    // Counted in 4-byte units beyond the first 32 bytes: the protocol's 60-byte reply gives 28 / 4
    // = 7.
    last.length = (sizeof last - 32) >> 2;
    if (client->swapped)
        client->replySwapProc(client, sizeof last, &last);
    else
        WriteToClient(client, sizeof last, reinterpret_cast<const char*>(&last));
}

// One reply per font: false when its buffer cannot grow.
Bool SendFontWithInfo(Client* client, ListFontsWithInfoClosure* c, const FontInfo& info,
                      const char* name, int namelen, int numFonts) {
    std::size_t length =
        sizeof(xListFontsWithInfoReply) + static_cast<std::size_t>(info.nprops) * sizeof(xFontProp);
    if (length > static_cast<std::size_t>(c->length)) {
        if (length > 0x7fffffff) return FALSE;
        auto* grown = static_cast<xListFontsWithInfoReply*>(Xrealloc(c->reply, length));
        if (!grown) return FALSE;
        // Stored only after success, so that a failed growth leaves the closure owning its old
        // buffer.
        c->reply = grown;
        c->length = static_cast<int>(length);
    }
    xListFontsWithInfoReply* reply = c->reply;
    std::memset(reply, 0, length);
    FillFontInfoReply(info, reply);
    reply->type = X_Reply;
    reply->nameLength = static_cast<CARD8>(namelen);
    reply->sequenceNumber = static_cast<CARD16>(client->sequence);
    // Covers the properties and the padded name too. With two 8-byte properties and a 10-character
    // name, length is 76 and (76 - 32 + 10 + 3) >> 2 = 14 units, that is 44 bytes here plus 12 for
    // the name.
    reply->length = static_cast<CARD32>((length - 32 + static_cast<std::size_t>(namelen) + 3) >> 2);
    reply->nCharInfosOrReplies = static_cast<CARD32>(numFonts);
    if (client->swapped)
        client->replySwapProc(client, static_cast<int>(length), reply);
    else
        WriteToClient(client, static_cast<int>(length), reinterpret_cast<const char*>(reply));
    // The name goes padded to the length announced.
    char padded[MaxFontNameLength + 3] = {};
    std::memcpy(padded, name, static_cast<std::size_t>(namelen));
    WriteToClient(client, (namelen + 3) & ~3, padded);
    return TRUE;
}

// Sends each font as it is found instead of collecting them, so max_names counts down with every
// reply and nothing needs keeping across a sleep but the position.
ListEnd ListFontsWithInfo(Client* client, ListFontsWithInfoClosure* c) {
    int err = FONT_SUCCESS;

    if (client->clientGone) {
        TellClientDied(client, c->current.current_fpe, c->num_fpes, c->fpe_list);
        return ListEnd::Ended;
    }
    // Set before the empty-pattern return because the closing reply to a swapped client goes
    // through it as well.
    client->replySwapProc = SListFontsWithInfoReply;
    if (!c->current.patlen) return ListEnd::Reply;
    while (c->current.current_fpe < c->num_fpes) {
        FontPathElement* fpe = c->fpe_list[c->current.current_fpe];
        const FpeFunctions& f = fpe_functions[fpe->type];
        FontInfo fontInfo{};
        FontInfo* pFontInfo = &fontInfo;
        char* name = nullptr;
        int namelen = 0;
        int numFonts = 0;
        err = FONT_SUCCESS;
        if (!c->current.list_started) {
            err = f.start_list_fonts_with_info(client, fpe, c->current.pattern, c->current.patlen,
                                               c->current.max_names, &c->current.private_);
            if (err == FONT_SUSPENDED) {
                SleepOn(client, doListFontsWithInfo, c);
                return ListEnd::Waiting;
            }
            if (err == FONT_SUCCESS) c->current.list_started = TRUE;
        }
        if (err == FONT_SUCCESS) {
            err = f.list_next_font_with_info(client, fpe, &name, &namelen, &pFontInfo, &numFonts,
                                             c->current.private_);
            if (err == FONT_SUSPENDED) {
                SleepOn(client, doListFontsWithInfo, c);
                return ListEnd::Waiting;
            }
            if (err != FONT_SUCCESS && err != FONT_NAME_ALIAS) {
                c->current.list_started = FALSE;
                c->current.private_ = nullptr;
            }
        }
        if (err == FONT_NAME_ALIAS) {
            // For an alias this interface returns the target in name and the alias's own name
            // through the info pointer, so pFontInfo must not be read as font data here.
            auto* aliasName = reinterpret_cast<const char*>(pFontInfo);
            // A target too long to be a pattern cannot be followed: skipped.
            if (!name || namelen < 0 || namelen > MaxFontNameLength || !aliasName) continue;
            char tmp[MaxFontNameLength];
            std::memcpy(tmp, name, static_cast<std::size_t>(namelen));
            bool abandoned = false;
            if (c->haveSaved) {
                FinishFontsWithInfo(client, fpe, c->current);
                if (--c->aliascount <= 0) abandoned = true;
            } else {
                std::size_t aliasLength = std::strlen(aliasName);
                auto* copy = XallocArray<char>(aliasLength + 1);
                if (!copy) {
                    err = FONT_ALLOC_ERROR;
                    break;
                }
                // Copied because the name must outlive this call: it goes into the replies once
                // the target is found. Aliases met further down the chain do not replace it.
                std::memcpy(copy, aliasName, aliasLength + 1);
                c->saved = c->current;
                c->haveSaved = TRUE;
                c->savedNumFonts = numFonts;
                Xfree(c->savedName);
                c->savedName = copy;
                c->savedNameLen = static_cast<int>(aliasLength);
                c->aliascount = MaxAliasChain;
            }
            if (abandoned) {
                // Treated as the end of this element, so the target search moves on to the next
                // one.
                err = FONT_BAD_NAME;
            } else {
                std::memcpy(c->current.pattern, tmp, static_cast<std::size_t>(namelen));
                c->current.patlen = namelen;
                c->current.max_names = 1;
                // Starts at 0, not -1 as in ListFonts, because the continue below skips the
                // increment.
                c->current.current_fpe = 0;
                c->current.private_ = nullptr;
                c->current.list_started = FALSE;
                continue;
            }
        }
        if (err == FONT_SUCCESS) {
            const char* sendName = name;
            int sendLength = namelen;
            if (c->haveSaved) {
                // The font data is the target's, but the client sees the alias's name and the font
                // count reported with the alias.
                sendName = c->savedName;
                sendLength = c->savedNameLen;
                numFonts = c->savedNumFonts;
            }
            bool sent = true;
            // Its length byte could not say so: a longer name is left out.
            if (sendLength >= 0 && sendLength <= 255) {
                sent = SendFontWithInfo(client, c, *pFontInfo, sendName, sendLength, numFonts);
                if (sent) c->current.max_names--;
            }
            // Freed before the check on sent, so that a failed send does not leak the property
            // arrays. Data the element supplied through its own pointer is left alone.
            if (pFontInfo == &fontInfo) {
                Xfree(fontInfo.props);
                Xfree(fontInfo.isStringProp);
            }
            if (!sent) break;
        } else if (err == FONT_BAD_NAME) {
            c->current.list_started = FALSE;
            c->current.current_fpe++;
            if (c->haveSaved) {
                if (c->current.max_names == 0 || c->current.current_fpe == c->num_fpes) {
                    c->haveSaved = FALSE;
                    // Charges the outer listing for what the target search sent. That search began
                    // with 1: if a font went out, 0 is left and an outer 5 becomes 4; if none did,
                    // 1 is left and it stays 5.
                    c->saved.max_names -= (1 - c->current.max_names);
                    c->current = c->saved;
                    Xfree(c->savedName);
                    c->savedName = nullptr;
                }
            } else if (c->current.max_names == 0) {
                break;
            }
        } else {
            break;
        }
    }
    // Errors that broke the loop arrive here too. Replies may already have gone out, so the series
    // is always closed in the normal way.
    return ListEnd::Reply;
}
} // namespace

// First call and wake-up function in one, like doListFontsAndAliases: the closure survives only
// while the result is Waiting.
Bool doListFontsWithInfo(Client* client, pointer data) {
    auto* c = static_cast<ListFontsWithInfoClosure*>(data);
    ListEnd end = ListFontsWithInfo(client, c);
    if (end == ListEnd::Waiting) return TRUE;
    if (end == ListEnd::Reply) SendFinalListFontsWithInfoReply(client);
    // After a complete run current_fpe equals num_fpes, so the index is checked before the element
    // is looked up.
    if (c->current.current_fpe >= 0 && c->current.current_fpe < c->num_fpes)
        FinishFontsWithInfo(client, c->fpe_list[c->current.current_fpe], c->current);
    if (c->haveSaved && c->saved.current_fpe >= 0 && c->saved.current_fpe < c->num_fpes)
        FinishFontsWithInfo(client, c->fpe_list[c->saved.current_fpe], c->saved);
    if (c->slept) ClientWakeup(client);
    for (int i = 0; i < c->num_fpes; i++)
        FreeFPE(c->fpe_list[i]);
    Xfree(c->fpe_list);
    Xfree(c->reply);
    Xfree(c->savedName);
    Xfree(c);
    return TRUE;
}

// The length check keeps the copy within the closure's pattern array. If the path cannot be
// copied, the smart pointer frees the closure, which holds no references yet.
int StartListFontsWithInfo(Client* client, int length, const unsigned char* pattern,
                           int max_names) {
    if (length < 0 || length > MaxFontNameLength) return BadAlloc;
    auto c = XPtrCallocArray<ListFontsWithInfoClosure>(1);
    if (!c || !CopyPath(c.get())) return BadAlloc;
    std::memcpy(c->current.pattern, pattern, static_cast<std::size_t>(length));
    c->current.patlen = length;
    c->current.max_names = max_names;
    c->client = client;
    // From here the listing frees its closure when it ends.
    doListFontsWithInfo(client, c.release());
    return Success;
}
