// The eight DOUBLE-BUFFER requests, in both byte orders.  Counted requests
// may come as big requests, so their lengths are reckoned in 64 bits.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestspec.h"
#include "core/dispatch/requestview.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "core/screen/screen.h"
#include "core/swap/swap.h"
#include "core/window/window.h"
#include "extensions/dbe/dbeproto.h"
#include "extensions/dbe/dberepeat.h"
#include "os/io.h"

namespace {

// Handles the requests by looking up the window or name, checking the arguments and then calling
// the screen's back end through its private. A name lives as two resources under one ID, one for
// the window private and one for the buffer, and counts only once AllocBackBufferName has
// succeeded. The request table drives both dispatchers: it gives the length checks and the fields
// to swap, so the handlers read values in native order. Replies are swapped through their layouts,
// except the visual lists, which are swapped while being encoded.
constexpr CARD8 DBE_MAJOR_VERSION = 1;
constexpr CARD8 DBE_MINOR_VERSION = 0;

struct DbeGetVersionReply {
    CARD8 type;
    CARD8 pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD8 majorVersion;
    CARD8 minorVersion;
    CARD8 pad[22];
};
static_assert(sizeof(DbeGetVersionReply) == 32);

struct DbeGetVisualInfoReply {
    CARD8 type;
    CARD8 pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD32 m;
    CARD8 pad[20];
};
static_assert(sizeof(DbeGetVisualInfoReply) == 32);

struct DbeGetBackBufferAttributesReply {
    CARD8 type;
    CARD8 pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD32 attributes;
    CARD8 pad[20];
};
static_assert(sizeof(DbeGetBackBufferAttributesReply) == 32);

// Empty because the two version numbers are single bytes with no order to swap.
constexpr ReplyLayout getVersionLayout = ReplyLayout();
constexpr ReplyLayout getVisualInfoLayout =
    ReplyLayout().Card32(offsetof(DbeGetVisualInfoReply, m));
constexpr ReplyLayout getBackBufferAttributesLayout =
    ReplyLayout().Card32(offsetof(DbeGetBackBufferAttributesReply, attributes));
static_assert(ReplyFits(getVisualInfoLayout, sizeof(DbeGetVisualInfoReply)) &&
              ReplyFits(getBackBufferAttributesLayout, sizeof(DbeGetBackBufferAttributesReply)));

// The extension's error codes start at a base given at start-up, so the code is a sum worked out
// here and not a constant.
int BadBuffer(Client* client, XID id) {
    client->errorValue = id;
    return dbeErrorBase + DbeBadBuffer;
}

// Entries of the counted requests: a SwapBuffers entry's window and action.
constexpr std::size_t CountAt = 4, EntriesAt = 8, SwapEntrySize = 8;

int ProcDbeGetVersion(Client* client) {
    // The version the client sent is not read; the server's own is the answer.
    auto reply = StartReply<DbeGetVersionReply>(client);
    reply.majorVersion = DBE_MAJOR_VERSION;
    reply.minorVersion = DBE_MINOR_VERSION;
    SendReply(client, getVersionLayout, &reply);
    return Success;
}

// Whether the window's visual is one the screen double-buffers.
int CheckVisual(Window* pWin, DbeScreenPrivate* pDbeScreenPriv) {
    // A stubbed screen has no GetVisualInfo, so it is refused here, and the caller can then call
    // AllocBackBufferName without testing it.
    if (!pDbeScreenPriv || !pDbeScreenPriv->GetVisualInfo) return BadMatch;
    DbeScreenVisualInfo scrVisInfo{};
    if (!pDbeScreenPriv->GetVisualInfo(pWin->drawable.pScreen, &scrVisInfo)) return BadAlloc;
    // Takes ownership so that each return below frees the list.
    XPtr<DbeVisualInfo> owned(scrVisInfo.visinfo);
    VisualID visual = wVisual(pWin);
    for (int i = 0; i < scrVisInfo.count; i++)
        if (scrVisInfo.visinfo[i].visual == visual) return Success;
    return BadMatch;
}

// A first name: a new private with the name in its inline array.
int NewWindowPriv(Window* pWin, XID bufId, DbeWindowPrivate** out) {
    DbeWindowPrivate* pDbeWindowPriv = DbeAllocWinPriv(pWin->drawable.pScreen);
    if (!pDbeWindowPriv) return BadAlloc;
    pDbeWindowPriv->pWindow = pWin;
    pDbeWindowPriv->width = pWin->drawable.width;
    pDbeWindowPriv->height = pWin->drawable.height;
    pDbeWindowPriv->x = pWin->drawable.x;
    pDbeWindowPriv->y = pWin->drawable.y;
    // The name is stored but not counted: the caller raises nBufferIDs once the back end has its
    // buffer. Until then the delete procedure does not find the name.
    pDbeWindowPriv->nBufferIDs = 0;
    pDbeWindowPriv->maxAvailableIDs = 2;
    pDbeWindowPriv->IDs = pDbeWindowPriv->initIDs;
    pDbeWindowPriv->IDs[0] = bufId;
    pDbeWindowPriv->IDs[1] = 0;
    // A failed registration runs the delete procedure, which finds no
    // counted name and leaves the private to be freed here.
    if (!AddResource(bufId, dbeWindowPrivResType, pDbeWindowPriv)) {
        Xfree(pDbeWindowPriv);
        return BadAlloc;
    }
    DbeSetWindowPriv(pWin, pDbeWindowPriv);
    *out = pDbeWindowPriv;
    return Success;
}

// A further name: the first free entry, the array grown by 4 when full.
int AddWindowName(DbeWindowPrivate* pDbeWindowPriv, XID bufId) {
    int i = pDbeWindowPriv->nBufferIDs;
    // The capacity goes 2, 6, 10. Leaving the inline array needs a copy, since it is part of the
    // private and can't be reallocated. A failed allocation leaves the old array in use.
    if (i == pDbeWindowPriv->maxAvailableIDs) {
        const int grown = pDbeWindowPriv->maxAvailableIDs + 4;
        XID* ids = nullptr;
        if (pDbeWindowPriv->IDs == pDbeWindowPriv->initIDs) {
            ids = XallocArray<XID>(static_cast<unsigned long>(grown));
            if (ids) std::memcpy(ids, pDbeWindowPriv->initIDs, sizeof pDbeWindowPriv->initIDs);
        } else {
            ids = XreallocArray(pDbeWindowPriv->IDs, static_cast<unsigned long>(grown));
        }
        if (!ids) return BadAlloc;
        for (int j = pDbeWindowPriv->maxAvailableIDs; j < grown; j++)
            ids[j] = 0;
        pDbeWindowPriv->IDs = ids;
        pDbeWindowPriv->maxAvailableIDs = grown;
    }
    pDbeWindowPriv->IDs[i] = bufId;
    if (!AddResource(bufId, dbeWindowPrivResType, pDbeWindowPriv)) {
        pDbeWindowPriv->IDs[i] = 0;
        return BadAlloc;
    }
    return Success;
}

// window, back-buffer name, swap-action hint.
int ProcDbeAllocateBackBufferName(Client* client) {
    RequestView req(client);
    Window* pWin = SecurityLookupWindow(req.Card32(4), client, SecurityWriteAccess);
    if (!pWin) return BadWindow;
    if (pWin->drawable.drawableClass != InputOutput) return BadMatch;
    CARD8 swapAction = req.Card8(12);
    if (swapAction > XdbeCopied) {
        client->errorValue = swapAction;
        return BadValue;
    }
    XID bufId = req.Card32(8);
    if (!LegalNewID(bufId, client)) {
        client->errorValue = bufId;
        return BadIDChoice;
    }
    DbeScreenPrivate* pDbeScreenPriv = DbeScreenPriv(pWin->drawable.pScreen);
    if (int rc = CheckVisual(pWin, pDbeScreenPriv); rc != Success) return rc;

    DbeWindowPrivate* pDbeWindowPriv = DbeWindowPriv(pWin);
    if (!pDbeWindowPriv) {
        if (int rc = NewWindowPriv(pWin, bufId, &pDbeWindowPriv); rc != Success) return rc;
    } else if (int rc = AddWindowName(pDbeWindowPriv, bufId); rc != Success) {
        return rc;
    }

    int status = pDbeScreenPriv->AllocBackBufferName(pWin, bufId, swapAction);
    if (status != Success) {
        // Undone without the delete procedures, which TRUE skips: the name was not counted, so its
        // entry is cleared by hand. A private left with no counted name was made for this request
        // and goes too.
        FreeResourceByType(bufId, dbeWindowPrivResType, TRUE);
        FreeResourceByType(bufId, dbeDrawableResType, TRUE);
        pDbeWindowPriv->IDs[pDbeWindowPriv->nBufferIDs] = 0;
        if (pDbeWindowPriv->nBufferIDs == 0) {
            DbeSetWindowPriv(pWin, nullptr);
            Xfree(pDbeWindowPriv);
        }
        return status;
    }
    pDbeWindowPriv->nBufferIDs++;
    // The hint is kept per window, so that of the latest name replaces the earlier one.
    pDbeWindowPriv->swapAction = swapAction;
    return Success;
}

int ProcDbeDeallocateBackBufferName(Client* client) {
    XID bufId = RequestView(client).Card32(4);
    auto* pDbeWindowPriv = static_cast<DbeWindowPrivate*>(
        SecurityLookupIDByType(client, bufId, dbeWindowPrivResType, SecurityDestroyAccess));
    // Both resources must be present under the ID; an ID of some other kind gives the BadBuffer
    // error that carries it.
    pointer buffer =
        SecurityLookupIDByType(client, bufId, dbeDrawableResType, SecurityDestroyAccess);
    if (!pDbeWindowPriv || !buffer) return BadBuffer(client, bufId);
    bool named = false;
    for (int i = 0; i < pDbeWindowPriv->nBufferIDs && !named; i++)
        named = pDbeWindowPriv->IDs[i] == bufId;
    if (!named) return BadBuffer(client, bufId);
    // Frees both resources, so DbeWindowPrivDelete takes the name out and may free the private,
    // which must not be used after this.
    FreeResource(bufId, RT_NONE);
    return Success;
}

// n, then n entries of window and swap action.
int ProcDbeSwapBuffers(Client* client) {
    RequestView req(client);
    // The table's length check has held the request to n entries, so 3 entries mean 2 + 3 * 2 = 8
    // units and the reads below stay inside it.
    const std::size_t n = req.Card32(CountAt);
    if (n == 0) return Success;
    auto windowAt = [&req](std::size_t i) { return req.Card32(EntriesAt + i * SwapEntrySize); };
    std::size_t repeated = 0;
    XPtr<DbeSwapInfo> swapInfo = XPtrArray<DbeSwapInfo>(n);
    if (!swapInfo || !FirstRepeatedID(n, windowAt, &repeated)) return BadAlloc;

    // Every entry is checked before any window is swapped.
    for (std::size_t i = 0; i < n; i++) {
        Window* pWin = SecurityLookupWindow(windowAt(i), client, SecurityWriteAccess);
        if (!pWin) return BadWindow;
        // The repeat is reported when the loop reaches its index, so an error in an earlier entry
        // comes first. A window with a private also has a screen private, which the swap loop
        // relies on.
        if (!DbeWindowPriv(pWin) || i == repeated) return BadMatch;
        // Entry 1 starts at byte 8 + 8 = 16 and has its action at byte 20.
        CARD8 swapAction = req.Card8(EntriesAt + i * SwapEntrySize + 4);
        if (swapAction > XdbeCopied) {
            client->errorValue = swapAction;
            return BadValue;
        }
        swapInfo[i] = {pWin, swapAction};
    }

    // Each back end takes the entries it handles out of the array.
    int nStuff = static_cast<int>(n);
    while (nStuff > 0) {
        // The back end of the first remaining entry is asked; it must lower nStuff and leave the
        // rest at the front. Windows already swapped stay swapped when a later call fails.
        DbeScreenPrivate* pDbeScreenPriv = DbeScreenPriv(swapInfo[0].pWindow->drawable.pScreen);
        int before = nStuff;
        int status = pDbeScreenPriv->SwapBuffers(client, &nStuff, swapInfo.get());
        if (status != Success) return status;
        // A back end that takes nothing would make this loop endless.
        if (nStuff >= before) return BadImplementation;
    }
    return Success;
}

int ProcDbeBeginIdiom(Client* client) {
    for (int i = 0; i < screenInfo.numScreens; i++) {
        DbeScreenPrivate* pDbeScreenPriv = DbeScreenPriv(screenInfo.screens[i]);
        if (pDbeScreenPriv && pDbeScreenPriv->BeginIdiom) pDbeScreenPriv->BeginIdiom(client);
    }
    return Success;
}

int ProcDbeEndIdiom(Client*) {
    return Success;
}

// Frees the screens' visual lists when the request is done.
struct ScreenVisuals {
    DbeScreenVisualInfo lists[MAXSCREENS] = {};
    bool made[MAXSCREENS] = {};
    ~ScreenVisuals() {
        for (DbeScreenVisualInfo& list : lists)
            Xfree(list.visinfo);
    }
    // The screen's list, asked of its back end once; false when it fails.
    bool Get(Screen* pScreen) {
        int s = pScreen->myNum;
        if (made[s]) return true;
        DbeScreenPrivate* pDbeScreenPriv = DbeScreenPriv(pScreen);
        // A screen without a back end keeps its zeroed list and is answered with a count of 0.
        if (pDbeScreenPriv && pDbeScreenPriv->GetVisualInfo &&
            !pDbeScreenPriv->GetVisualInfo(pScreen, &lists[s]))
            return false;
        made[s] = true;
        return true;
    }
};

// A screen's list as the reply carries it: count, then visual ID, depth
// and performance level per entry.
XPtr<CARD8> EncodeList(const Client* client, const DbeScreenVisualInfo& list, std::size_t* size) {
    *size = 4 + 8 * static_cast<std::size_t>(list.count);
    // 3 visuals give 4 + 8 * 3 = 28 bytes, or 7 units. The block is zeroed because bytes 6 and 7
    // of an entry are not written below but still go to the client.
    XPtr<CARD8> bytes(static_cast<CARD8*>(Xcalloc(*size)));
    if (!bytes) return bytes;
    auto put32 = [client](CARD8* at, CARD32 v) {
        // The list goes out as plain bytes, so the swapping is done here.
        StoreAt<CARD32>(at, client->swapped ? Swap32(v) : v);
    };
    put32(bytes.get(), static_cast<CARD32>(list.count));
    for (int i = 0; i < list.count; i++) {
        CARD8* entry = bytes.get() + 4 + 8 * i;
        put32(entry, list.visinfo[i].visual);
        entry[4] = static_cast<CARD8>(list.visinfo[i].depth);
        entry[5] = static_cast<CARD8>(list.visinfo[i].perflevel);
    }
    return bytes;
}

// n, then n drawables; none asks for every screen.
int ProcDbeGetVisualInfo(Client* client) {
    RequestView req(client);
    const std::size_t n = req.Card32(CountAt);
    const std::size_t m = n ? n : static_cast<std::size_t>(screenInfo.numScreens);
    XPtr<CARD8> screenOf = XPtrArray<CARD8>(m);
    if (!screenOf) return BadAlloc;
    // The drawables are all resolved before anything is encoded, so a bad one is answered with an
    // error alone.
    for (std::size_t i = 0; i < m; i++) {
        if (n == 0) {
            screenOf[i] = static_cast<CARD8>(i);
            continue;
        }
        XID id = req.Card32(EntriesAt + 4 * i);
        Drawable* pDraw = SecurityLookupDrawable(id, client, SecurityReadAccess);
        if (!pDraw) {
            client->errorValue = id;
            return BadDrawable;
        }
        screenOf[i] = static_cast<CARD8>(pDraw->pScreen->myNum);
    }

    ScreenVisuals visuals;
    XPtr<CARD8> encoded[MAXSCREENS];
    std::size_t encodedSize[MAXSCREENS] = {};
    // 64 bits wide, since a long list of drawables could carry the sum past 32 bits before it is
    // checked.
    std::uint64_t units = 0;
    for (std::size_t i = 0; i < m; i++) {
        int s = screenOf[i];
        // A screen is encoded once however many drawables are on it, yet its length counts for
        // each of them: two drawables on one screen give m = 2 and the same list twice.
        if (!encoded[s]) {
            if (!visuals.Get(screenInfo.screens[s])) return BadAlloc;
            encoded[s] = EncodeList(client, visuals.lists[s], &encodedSize[s]);
            if (!encoded[s]) return BadAlloc;
        }
        units += encodedSize[s] / 4;
    }
    // The reply's length must fit its field, and its size the output's.
    if (units > 0x7fffffffu / 4) return BadAlloc;

    auto reply = StartReply<DbeGetVisualInfoReply>(client, static_cast<CARD32>(units));
    reply.m = static_cast<CARD32>(m);
    SendReply(client, getVisualInfoLayout, &reply);
    // The lists are encoded in the client's order.
    for (std::size_t i = 0; i < m; i++)
        WriteReplyData(client, static_cast<int>(encodedSize[screenOf[i]]),
                       encoded[screenOf[i]].get());
    return Success;
}

int ProcDbeGetBackBufferAttributes(Client* client) {
    XID bufId = RequestView(client).Card32(4);
    auto* pDbeWindowPriv = static_cast<DbeWindowPrivate*>(
        SecurityLookupIDByType(client, bufId, dbeWindowPrivResType, SecurityReadAccess));
    auto reply = StartReply<DbeGetBackBufferAttributesReply>(client);
    // An unknown name is not an error here: the reply gives None as its window.
    reply.attributes = pDbeWindowPriv ? pDbeWindowPriv->pWindow->drawable.id : None;
    SendReply(client, getBackBufferAttributesLayout, &reply);
    return Success;
}

// A counted request has n entries after the count at byte 4: SwapBuffers
// a window and a swap action, GetVisualInfo a drawable.  EndIdiom has no
// check.
constexpr std::array dbeRequests = {
    Request(0, ProcDbeGetVersion).Exact(2),
    Request(1, ProcDbeAllocateBackBufferName).Exact(4).Card32(4, 8),
    Request(2, ProcDbeDeallocateBackBufferName).Exact(2).Card32(4),
    Request(3, ProcDbeSwapBuffers)
        .Counted(2, CountAt, 4, SwapEntrySize)
        .Card32(CountAt)
        .ListOf(SwapEntrySize, {Field32(0)}),
    Request(4, ProcDbeBeginIdiom).Exact(1),
    Request(5, ProcDbeEndIdiom),
    Request(6, ProcDbeGetVisualInfo)
        .Counted(2, CountAt, 4, 4)
        .Card32(CountAt)
        .List(ListKind::Card32s),
    Request(7, ProcDbeGetBackBufferAttributes).Exact(2).Card32(4),
};
// Only the window of a SwapBuffers entry is named for swapping in the table, as the action is a
// single byte. An inconsistent table or a repeated opcode stops the build.
static_assert(AllConsistent(dbeRequests) && OpcodesDistinct(dbeRequests));
static_assert(EntriesAt == 2 * 4, "the entries follow the fixed part");

} // namespace

std::span<const RequestSpec> DbeRequestSpecs() {
    return dbeRequests;
}

int ProcDbeDispatch(Client* client) {
    return DispatchMinor(client, dbeRequests);
}

// Swaps the fields the table names before the handler runs, so both byte orders share the
// handlers.
int SProcDbeDispatch(Client* client) {
    return SwappedDispatchMinor(client, dbeRequests);
}
