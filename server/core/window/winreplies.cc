// The window requests that answer with a reply: attributes, geometry, the
// tree and coordinate translation, and their swappers.
#include <climits>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestview.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "core/screen/screen.h"
#include "core/swap/swap.h"
#include "core/window/window.h"
#include "core/window/winrequests.h"
#include "region/regionstr.h"

namespace {

struct QueryTreeReply {
    BYTE type;
    BYTE pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD32 root;
    CARD32 parent;
    CARD16 nChildren;
    CARD8 pad[14];
};
static_assert(sizeof(QueryTreeReply) == 32);

struct TranslateCoordsReply {
    BYTE type;
    BOOL sameScreen;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD32 child;
    INT16 dstX;
    INT16 dstY;
    CARD8 pad[16];
};
static_assert(sizeof(TranslateCoordsReply) == 32);

// A point in the window's outer rectangle (left and top inclusive) and,
// when it is shaped, in its border region.
bool ChildContains(Window* pWin, int x, int y) {
    const int bw = pWin->borderWidth;
    if (x < pWin->drawable.x - bw || x >= pWin->drawable.x + pWin->drawable.width + bw)
        return false;
    if (y < pWin->drawable.y - bw || y >= pWin->drawable.y + pWin->drawable.height + bw)
        return false;
    Box box;
    return !wBoundingShape(pWin) || miPointInRegion(&pWin->borderSize, x, y, &box);
}

} // namespace

int ProcGetWindowAttributes(Client* client) {
    Window* pWin = SecurityLookupWindow(RequestView(client).Card32(4), client, SecurityReadAccess);
    if (!pWin) return BadWindow;
    xGetWindowAttributesReply reply;
    GetWindowAttributes(pWin, client, &reply);
    WriteReply(client, X_GetWindowAttributes, sizeof reply, &reply);
    return client->exceptionStatus;
}

// Input-only windows are answered too.
int GetGeometry(Client* client, xGetGeometryReply* rep) {
    if (client->reqLen != 2) return BadLength;
    const XID id = RequestView(client).Card32(4);
    client->errorValue = id;
    Drawable* pDraw = SecurityLookupAnyDrawable(id, client, SecurityReadAccess);
    if (!pDraw) return BadDrawable;
    *rep = StartReply<xGetGeometryReply>(client);
    rep->root = WindowTable[pDraw->pScreen->myNum]->drawable.id;
    rep->depth = pDraw->depth;
    rep->width = pDraw->width;
    rep->height = pDraw->height;
    if (pDraw->type == DrawableWindow || pDraw->type == UndrawableWindow) {
        auto* pWin = reinterpret_cast<Window*>(pDraw);
        rep->x = static_cast<INT16>(pWin->origin.x - pWin->borderWidth);
        rep->y = static_cast<INT16>(pWin->origin.y - pWin->borderWidth);
        rep->borderWidth = pWin->borderWidth;
    }
    return Success;
}

int ProcGetGeometry(Client* client) {
    xGetGeometryReply reply;
    if (int r = GetGeometry(client, &reply); r != Success) return r;
    WriteReply(client, X_GetGeometry, &reply);
    return client->exceptionStatus;
}

int ProcQueryTree(Client* client) {
    Window* pWin = SecurityLookupWindow(RequestView(client).Card32(4), client, SecurityReadAccess);
    if (!pWin) return BadWindow;
    // The saver window over a root is the server's, not listed.
    Window* pHead = RealChildHead(pWin);
    unsigned long count = 0;
    for (Window* w = pWin->lastChild; w && w != pHead; w = w->prevSib)
        count++;
    if (count > static_cast<unsigned long>(INT_MAX) / sizeof(XID)) return BadAlloc;
    XPtr<XID> ids;
    if (count) {
        ids = XPtrArray<XID>(count);
        if (!ids) return BadAlloc;
        unsigned long i = 0;
        for (Window* w = pWin->lastChild; w && w != pHead; w = w->prevSib)
            ids[i++] = w->drawable.id;
    }
    auto reply = StartReply<QueryTreeReply>(client, static_cast<CARD32>(count));
    reply.root = WindowTable[pWin->drawable.pScreen->myNum]->drawable.id;
    reply.parent = pWin->parent ? pWin->parent->drawable.id : None;
    reply.nChildren = static_cast<CARD16>(count);
    WriteReply(client, X_QueryTree, &reply);
    WriteReplyData(client, Swap32Write, static_cast<int>(count * sizeof(XID)), ids.get());
    return client->exceptionStatus;
}

// source window, destination window, source x, source y.
int ProcTranslateCoords(Client* client) {
    RequestView req(client);
    Window* pWin = SecurityLookupWindow(req.Card32(4), client, SecurityReadAccess);
    if (!pWin) return BadWindow;
    Window* pDst = SecurityLookupWindow(req.Card32(8), client, SecurityReadAccess);
    if (!pDst) return BadWindow;
    auto reply = StartReply<TranslateCoordsReply>(client);
    if (pWin->drawable.pScreen != pDst->drawable.pScreen) {
        reply.sameScreen = FALSE;
    } else {
        reply.sameScreen = TRUE;
        const auto x = static_cast<INT16>(req.Int16(12) + pWin->drawable.x);
        const auto y = static_cast<INT16>(req.Int16(14) + pWin->drawable.y);
        for (Window* w = pDst->firstChild; w; w = w->nextSib) {
            if (w->mapped && ChildContains(w, x, y)) {
                reply.child = w->drawable.id;
                break;
            }
        }
        reply.dstX = static_cast<INT16>(x - pDst->drawable.x);
        reply.dstY = static_cast<INT16>(y - pDst->drawable.y);
    }
    WriteReply(client, X_TranslateCoords, &reply);
    return client->exceptionStatus;
}

namespace {

constexpr ReplyLayout getWindowAttributesLayout =
    ReplyLayout().Card16(12, 40).Card32(8, 16, 20, 28, 32, 36);
constexpr ReplyLayout getGeometryLayout = ReplyLayout().Card16(12, 14, 16, 18, 20).Card32(8);
constexpr ReplyLayout queryTreeLayout =
    ReplyLayout()
        .Card16(offsetof(QueryTreeReply, nChildren))
        .Card32(offsetof(QueryTreeReply, root), offsetof(QueryTreeReply, parent));
constexpr ReplyLayout translateCoordsLayout =
    ReplyLayout()
        .Card16(offsetof(TranslateCoordsReply, dstX), offsetof(TranslateCoordsReply, dstY))
        .Card32(offsetof(TranslateCoordsReply, child));
static_assert(ReplyFits(getWindowAttributesLayout, sizeof(xGetWindowAttributesReply)) &&
              ReplyFits(getGeometryLayout, sizeof(xGetGeometryReply)) &&
              ReplyFits(queryTreeLayout, sizeof(QueryTreeReply)) &&
              ReplyFits(translateCoordsLayout, sizeof(TranslateCoordsReply)));

} // namespace

void SGetWindowAttributesReply(Client* client, int size, void* reply) {
    WriteSwappedReply(client, getWindowAttributesLayout, reply, size);
}

void SGetGeometryReply(Client* client, int size, void* reply) {
    WriteSwappedReply(client, getGeometryLayout, reply, size);
}

void SQueryTreeReply(Client* client, int size, void* reply) {
    WriteSwappedReply(client, queryTreeLayout, reply, size);
}

void STranslateCoordsReply(Client* client, int size, void* reply) {
    WriteSwappedReply(client, translateCoordsLayout, reply, size);
}
