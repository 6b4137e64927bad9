// SHAPE registration and requests: the region arithmetic between a
// window's shape and a new source region, and the per-window lists of
// clients that asked for ShapeNotify.
#include "extensions/shape.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <memory>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestspec.h"
#include "core/dispatch/requestview.h"
#include "core/gc/gc.h"
#include "core/input/xevent.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "core/swap/swap.h"
#include "core/window/window.h"
#include "extensions/extinit.h"
#include "os/io.h"
#include "region/regionstr.h"

CARD8 ShapeReqCode;
int ShapeEventBase;

namespace {

constexpr CARD16 SHAPE_MAJOR_VERSION = 1;
constexpr CARD16 SHAPE_MINOR_VERSION = 0;

// One client's ShapeNotify selection on one window.
struct ShapeEvent {
    // One record is reachable in two ways: through its window's list and through its own resource
    // under the client. Either may go first, so each delete function has to take the record out of
    // the other's reach.
    ShapeEvent* next;
    Client* client;
    Window* window;
    XID clientResource; // its ClientType resource
};
// A window's selection list: the head registered under the window's ID.
using ShapeEventList = ShapeEvent*;

RESTYPE ClientType;
RESTYPE EventType;

// The window's default shapes: its outline with the border, its inside.
Region* CreateBoundingShape(Window* pWin);
Region* CreateClipShape(Window* pWin);
using CreateDftPtr = Region* (*)(Window* pWin);
// Combines srcRgn (owned from here on; may be null) with the shape at
// destRgnp by op after moving it by the offsets, then resets the window's
// regions and notifies the selecting clients.
int RegionOperate(Client* client, Window* pWin, int kind, Region** destRgnp, Region* srcRgn, int op,
                  int xoff, int yoff, CreateDftPtr create);
void SendShapeNotify(Window* pWin, int kind);

// Lets the request handlers return early on errors without freeing their regions by hand.
struct RegionDeleter {
    void operator()(Region* r) const { miRegionDestroy(r); }
};
using OwnedRegion = std::unique_ptr<Region, RegionDeleter>;

INT16 ClampCoord(long v) {
    return static_cast<INT16>(std::clamp<long>(v, RegionMinCoord, RegionMaxCoord));
}

// The default shape of the kind, in window coordinates; computed wide so
// that a large border cannot wrap it.
Box DefaultBox(const Window* pWin, int kind) {
    // A window of 100 by 50 with border 2 has the bounding box -2,-2 to 102,52 and the clip box
    // 0,0 to 100,50. The origin is the inside corner, so the border lies at negative coordinates.
    long w = pWin->drawable.width, h = pWin->drawable.height;
    long bw = kind == ShapeBounding ? pWin->borderWidth : 0;
    return {ClampCoord(-bw), ClampCoord(-bw), ClampCoord(w + bw), ClampCoord(h + bw)};
}

// Gives the place to store a shape. It goes through the window's optional record without a test,
// so MakeWindowOptional must have succeeded first; ShapeOf is the way to read a shape without
// that.
Region** ShapeSlot(Window* pWin, int kind) {
    return kind == ShapeBounding ? &pWin->optional->boundingShape : &pWin->optional->clipShape;
}

Region* ShapeOf(const Window* pWin, int kind) {
    return kind == ShapeBounding ? wBoundingShape(pWin) : wClipShape(pWin);
}

bool ValidKind(Client* client, int kind) {
    if (kind == ShapeBounding || kind == ShapeClip) return true;
    client->errorValue = static_cast<XID>(kind);
    return false;
}

// The window and the shape kind a request names, checked in that order.
int LookupTarget(Client* client, std::size_t windowAt, std::size_t kindAt, Mask access,
                 Window** pWin, int* kind) {
    // The offsets are bytes into the request, since the requests place the window and the kind
    // differently. The kind is written even when it is invalid, so callers use it only after
    // Success.
    RequestView req(client);
    *pWin = SecurityLookupWindow(req.Card32(windowAt), client, access);
    if (!*pWin) return BadWindow;
    *kind = req.Card8(kindAt);
    return ValidKind(client, *kind) ? Success : BadValue;
}

CreateDftPtr DefaultMaker(int kind) {
    return kind == ShapeBounding ? CreateBoundingShape : CreateClipShape;
}

// A fresh region holding op(a, b); null when the region code ran out.
// Shapes are bounded like clip lists: two shapes across each other can
// combine into the product of their boxes.
using RegionOp = Bool (*)(Region* out, Region* a, Region* b, long maxBoxes);
// Writes into a new region and leaves both operands alone, so the old shape is still usable if the
// operation fails. The caller owns the result.
Region* Combined(RegionOp regionOp, Region* a, Region* b) {
    OwnedRegion out(miRegionCreate(nullptr, 0));
    if (!out || !regionOp(out.get(), a, b, ClientRegionBoxes)) return nullptr;
    return out.release();
}

// Delete function of ClientType: unlinks the selection from its window's
// list, when it made it there, and frees it.
int ShapeFreeClient(pointer data, XID) {
    auto* pShapeEvent = static_cast<ShapeEvent*>(data);
    // The list is missing when its registration failed in ProcShapeSelectInput; the record was
    // then never linked and only needs freeing. Otherwise the window must still exist here, which
    // holds because ShapeFreeEvents removes the records of a window that goes.
    auto* pHead =
        static_cast<ShapeEventList*>(LookupIDByType(pShapeEvent->window->drawable.id, EventType));
    if (pHead) {
        for (ShapeEvent** link = pHead; *link; link = &(*link)->next) {
            if (*link == pShapeEvent) {
                *link = pShapeEvent->next;
                break;
            }
        }
    }
    Xfree(pShapeEvent);
    return Success;
}

// Delete function of EventType: the window is going; every selection on
// it goes with its list.
int ShapeFreeEvents(pointer data, XID) {
    auto* pHead = static_cast<ShapeEventList*>(data);
    while (ShapeEvent* pCur = *pHead) {
        *pHead = pCur->next;
        // Naming ClientType makes FreeResource skip ShapeFreeClient, so the record stays allocated
        // and is freed by the next statement. Letting the delete function run as well would free
        // it twice.
        FreeResource(pCur->clientResource, ClientType);
        Xfree(pCur);
    }
    Xfree(pHead);
    return Success;
}

// Replies.

struct ShapeExtentsBox {
    INT16 x, y;
    CARD16 width, height;
};

// Sent as it lies in memory, so the field order is the wire format. The size of 32 bytes is that
// of every fixed X reply.
struct ShapeQueryExtentsReply {
    CARD8 type;
    CARD8 pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    BOOL boundingShaped;
    BOOL clipShaped;
    CARD16 pad2;
    ShapeExtentsBox bounding;
    ShapeExtentsBox clip;
    CARD32 pad3;
};
static_assert(sizeof(ShapeQueryExtentsReply) == 32);

struct ShapeInputSelectedReply {
    CARD8 type;
    BOOL enabled;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD8 pad[24];
};
static_assert(sizeof(ShapeInputSelectedReply) == 32);

struct ShapeGetRectanglesReply {
    CARD8 type;
    CARD8 ordering;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD32 nrects;
    CARD8 pad[20];
};
static_assert(sizeof(ShapeGetRectanglesReply) == 32);

// The two boxes are eight 16-bit fields from byte 12.
constexpr ReplyLayout queryExtentsLayout = ReplyLayout().Card16(12, 14, 16, 18, 20, 22, 24, 26);
// Ties the hand-written offsets of the layout to the structure; moving a field without changing
// the layout would swap the wrong bytes for clients of the other byte order.
static_assert(offsetof(ShapeQueryExtentsReply, bounding) == 12 &&
              offsetof(ShapeQueryExtentsReply, pad3) == 28);
static_assert(ReplyFits(queryExtentsLayout, sizeof(ShapeQueryExtentsReply)));
constexpr ReplyLayout inputSelectedLayout = ReplyLayout();
constexpr ReplyLayout getRectanglesLayout =
    ReplyLayout().Card32(offsetof(ShapeGetRectanglesReply, nrects));
static_assert(ReplyFits(getRectanglesLayout, sizeof(ShapeGetRectanglesReply)));

// The extents of the window's shape of the kind, or of its default shape;
// true when it has a shape.
bool ShapeExtents(const Window* pWin, int kind, ShapeExtentsBox* out) {
    Region* shape = ShapeOf(pWin, kind);
    // An empty shape is still a shape: its extents are reported and the answer is true. Only a
    // null region selects the default box.
    Box box = shape ? *miRegionExtents(shape) : DefaultBox(pWin, kind);
    *out = {box.x1, box.y1, static_cast<CARD16>(box.x2 - box.x1),
            static_cast<CARD16>(box.y2 - box.y1)};
    return shape != nullptr;
}

// Requests.  The dispatchers have checked each fixed length.

int ProcShapeQueryVersion(Client* client) {
    WriteVersionReply(client, SHAPE_MAJOR_VERSION, SHAPE_MINOR_VERSION);
    return Success;
}

int ProcShapeRectangles(Client* client) {
    RequestView req(client);
    // SendShapeNotify stamps its events with currentTime, so the time is refreshed before the
    // shape changes.
    UpdateCurrentTime();
    Window* pWin = nullptr;
    int kind = 0;
    if (int rc = LookupTarget(client, 8, 5, SecurityUnknownAccess, &pWin, &kind); rc != Success)
        return rc;
    int ordering = req.Card8(6);
    if (ordering > YXBanded) {
        client->errorValue = static_cast<XID>(ordering);
        return BadValue;
    }
    // The count comes from the length alone, before any rectangle is read.
    std::size_t bytes = req.Size() - 16;
    // The subtraction above cannot wrap, because the request table demands at least four words,
    // which is 16 bytes. A remainder means a rectangle was cut short.
    if (bytes % sizeof(Rectangle)) return BadLength;
    std::size_t nrects = bytes / sizeof(Rectangle);
    // Keeps both the count and its size in bytes within a signed int, as the casts to int below
    // need.
    if (nrects > 0x7fffffff / sizeof(Rectangle)) return BadAlloc;
    const Rectangle* rects = req.Array<Rectangle>(16, nrects);
    if (!rects) return BadLength;
    // The client's claim about the order is checked before the region code relies on it; a
    // negative result means that the rectangles do not keep it.
    int ctype = VerifyRectOrder(static_cast<int>(nrects), rects, ordering);
    if (ctype < 0) return BadMatch;

    // Each rectangle is moved by the offsets in wide arithmetic and clamped
    // to the coordinate range; clamping keeps the claimed order.
    long xoff = req.Int16(12), yoff = req.Int16(14);
    XPtr<Rectangle> moved;
    // With no rectangles the array stays null and the source is an empty region, not a missing
    // one. Setting it gives the window an empty shape rather than removing its shape.
    if (nrects) {
        moved = XPtrArray<Rectangle>(nrects);
        if (!moved) return BadAlloc;
    }
    for (std::size_t i = 0; i < nrects; i++) {
        const Rectangle& r = rects[i];
        INT16 x1 = ClampCoord(r.x + xoff), y1 = ClampCoord(r.y + yoff);
        // Both corners are clamped and the size is taken from their difference, so a rectangle
        // reaching past the limit is shortened instead of moved. One lying wholly beyond the limit
        // ends with width or height 0.
        INT16 x2 = ClampCoord(r.x + xoff + r.width), y2 = ClampCoord(r.y + yoff + r.height);
        moved[i] = {x1, y1, static_cast<CARD16>(x2 - x1), static_cast<CARD16>(y2 - y1)};
    }
    OwnedRegion srcRgn(
        miRectsToRegionWithin(static_cast<int>(nrects), moved.get(), ctype, ClientRegionBoxes));
    // The optional record must exist before ShapeSlot is evaluated in the call below.
    if (!srcRgn || !MakeWindowOptional(pWin)) return BadAlloc;
    // The offsets are passed as 0 because the rectangles have already been moved by them.
    return RegionOperate(client, pWin, kind, ShapeSlot(pWin, kind), srcRgn.release(), req.Card8(4),
                         0, 0, DefaultMaker(kind));
}

int ProcShapeMask(Client* client) {
    RequestView req(client);
    UpdateCurrentTime();
    Window* pWin = nullptr;
    int kind = 0;
    if (int rc = LookupTarget(client, 8, 5, SecurityWriteAccess, &pWin, &kind); rc != Success)
        return rc;
    XID source = req.Card32(16);
    OwnedRegion srcRgn;
    // Without a source pixmap the region stays null, which RegionOperate reads as no shape: with
    // ShapeSet this makes the window rectangular again.
    if (source != None) {
        auto* pPixmap = static_cast<Pixmap*>(
            SecurityLookupIDByType(client, source, RT_PIXMAP, SecurityReadAccess));
        if (!pPixmap) {
            client->errorValue = source;
            return BadPixmap;
        }
        Screen* pScreen = pWin->drawable.pScreen;
        // BitmapToRegion turns set bits into a region, so the pixmap must have depth 1, and it
        // must belong to the screen whose function is called.
        if (pPixmap->drawable.pScreen != pScreen || pPixmap->drawable.depth != 1) return BadMatch;
        srcRgn.reset(pScreen->BitmapToRegion(pPixmap));
        if (!srcRgn) return BadAlloc;
    }
    if (!MakeWindowOptional(pWin)) return BadAlloc;
    return RegionOperate(client, pWin, kind, ShapeSlot(pWin, kind), srcRgn.release(), req.Card8(4),
                         req.Int16(12), req.Int16(14), DefaultMaker(kind));
}

int ProcShapeCombine(Client* client) {
    RequestView req(client);
    UpdateCurrentTime();
    Window* pDestWin = LookupWindow(req.Card32(8), client);
    if (!pDestWin) return BadWindow;
    if (!MakeWindowOptional(pDestWin)) return BadAlloc;
    int destKind = req.Card8(5);
    if (!ValidKind(client, destKind)) return BadValue;
    Window* pSrcWin = LookupWindow(req.Card32(16), client);
    if (!pSrcWin) return BadWindow;
    int srcKind = req.Card8(6);
    if (!ValidKind(client, srcKind)) return BadValue;
    if (pSrcWin->drawable.pScreen != pDestWin->drawable.pScreen) return BadMatch;

    OwnedRegion srcRgn;
    if (Region* shape = ShapeOf(pSrcWin, srcKind)) {
        // The source's shape is copied because RegionOperate takes ownership of its argument and
        // may move it. This also covers a window combined with itself.
        srcRgn.reset(miRegionCreate(nullptr, 0));
        if (srcRgn && !miRegionCopy(srcRgn.get(), shape)) srcRgn.reset();
    } else {
        // An unshaped source takes part with its default box of the requested kind, so the region
        // handed on is not null here.
        srcRgn.reset(DefaultMaker(srcKind)(pSrcWin));
    }
    if (!srcRgn) return BadAlloc;
    return RegionOperate(client, pDestWin, destKind, ShapeSlot(pDestWin, destKind),
                         srcRgn.release(), req.Card8(4), req.Int16(12), req.Int16(14),
                         DefaultMaker(destKind));
}

int ProcShapeOffset(Client* client) {
    RequestView req(client);
    UpdateCurrentTime();
    Window* pWin = nullptr;
    int kind = 0;
    if (int rc = LookupTarget(client, 8, 4, SecurityUnknownAccess, &pWin, &kind); rc != Success)
        return rc;
    // Translation clamps at the coordinate limits, so no box wraps.
    if (Region* shape = ShapeOf(pWin, kind)) {
        // Moves the window's own region in place, so no memory is needed and the request cannot
        // fail here. SetShape must follow to bring the screen's state in line with it.
        miTranslateRegion(shape, req.Int16(12), req.Int16(14));
        pWin->drawable.pScreen->SetShape(pWin);
    }
    // Sent for an unshaped window too, then reporting the default extents.
    SendShapeNotify(pWin, kind);
    return Success;
}

int ProcShapeQueryExtents(Client* client) {
    Window* pWin = LookupWindow(RequestView(client).Card32(4), client);
    if (!pWin) return BadWindow;
    auto reply = StartReply<ShapeQueryExtentsReply>(client);
    // Each call fills its box in the reply as well as giving the flag, so an unshaped window
    // returns useful extents next to a false flag.
    reply.boundingShaped = ShapeExtents(pWin, ShapeBounding, &reply.bounding);
    reply.clipShaped = ShapeExtents(pWin, ShapeClip, &reply.clip);
    SendReply(client, queryExtentsLayout, &reply);
    return Success;
}

int ProcShapeSelectInput(Client* client) {
    RequestView req(client);
    Window* pWin = SecurityLookupWindow(req.Card32(4), client, SecurityWriteAccess);
    if (!pWin) return BadWindow;
    auto* pHead = static_cast<ShapeEventList*>(
        SecurityLookupIDByType(client, pWin->drawable.id, EventType, SecurityWriteAccess));
    CARD8 enable = req.Card8(8);
    switch (enable) {
    case TRUE: {
        // A client has at most one record per window. Selecting again succeeds without adding one,
        // so no event is delivered twice.
        if (pHead)
            for (ShapeEvent* e = *pHead; e; e = e->next)
                if (e->client == client) return Success;
        auto* pNewShapeEvent = XallocArray<ShapeEvent>(1);
        if (!pNewShapeEvent) return BadAlloc;
        *pNewShapeEvent = {nullptr, client, pWin, FakeClientID(client->index)};
        // A failed registration has freed the record through ShapeFreeClient.
        if (!AddResource(pNewShapeEvent->clientResource, ClientType, pNewShapeEvent))
            return BadAlloc;
        if (!pHead) {
            pHead = XallocArray<ShapeEventList>(1);
            if (pHead) *pHead = nullptr;
            // The head is registered under the window's own ID, so freeing the window's resources
            // also runs ShapeFreeEvents. It starts out null because that function walks it even
            // when the registration fails.
            if (!pHead || !AddResource(pWin->drawable.id, EventType, pHead)) {
                // RT_NONE skips no type, so ShapeFreeClient runs and frees the record. It finds no
                // list for the window and therefore has nothing to unlink.
                FreeResource(pNewShapeEvent->clientResource, RT_NONE);
                return BadAlloc;
            }
        }
        // Linked only after both registrations succeeded, so the list holds no record that a
        // failure path has freed.
        pNewShapeEvent->next = *pHead;
        *pHead = pNewShapeEvent;
        return Success;
    }
    case FALSE:
        if (pHead) {
            for (ShapeEvent** link = pHead; *link; link = &(*link)->next) {
                ShapeEvent* e = *link;
                if (e->client != client) continue;
                *link = e->next;
                // The record is already unlinked, so the delete function is skipped by naming its
                // type and the record is freed directly. The loop ends after it, as the client has
                // no second one.
                FreeResource(e->clientResource, ClientType);
                Xfree(e);
                break;
            }
        }
        return Success;
    default:
        client->errorValue = enable;
        return BadValue;
    }
}

int ProcShapeInputSelected(Client* client) {
    Window* pWin = LookupWindow(RequestView(client).Card32(4), client);
    if (!pWin) return BadWindow;
    auto* pHead = static_cast<ShapeEventList*>(
        SecurityLookupIDByType(client, pWin->drawable.id, EventType, SecurityReadAccess));
    bool enabled = false;
    // Looks only for the asking client's own record; the selections of others are not revealed.
    if (pHead)
        for (ShapeEvent* e = *pHead; e && !enabled; e = e->next)
            enabled = e->client == client;
    auto reply = StartReply<ShapeInputSelectedReply>(client);
    reply.enabled = enabled;
    SendReply(client, inputSelectedLayout, &reply);
    return Success;
}

int ProcShapeGetRectangles(Client* client) {
    Window* pWin = nullptr;
    int kind = 0;
    if (int rc = LookupTarget(client, 4, 8, SecurityUnknownAccess, &pWin, &kind); rc != Success)
        return rc;
    Region* shape = ShapeOf(pWin, kind);
    // Stands in for a missing shape, so an unshaped window answers with exactly one rectangle. A
    // window with an empty shape answers with none.
    Box single = DefaultBox(pWin, kind);
    const Box* boxes = shape ? RegionRects(shape) : &single;
    std::size_t nrects = shape ? static_cast<std::size_t>(RegionNumRects(shape)) : 1;
    XPtr<Rectangle> rects;
    if (nrects) {
        rects = XPtrArray<Rectangle>(nrects);
        if (!rects) return BadAlloc;
    }
    for (std::size_t i = 0; i < nrects; i++) {
        const Box& b = boxes[i];
        rects[i] = {b.x1, b.y1, static_cast<CARD16>(b.x2 - b.x1), static_cast<CARD16>(b.y2 - b.y1)};
    }
    // The length counts words of four bytes beyond the fixed reply, and a rectangle has eight
    // bytes. Three rectangles give a length of 6 and 24 bytes of data.
    auto reply = StartReply<ShapeGetRectanglesReply>(client, static_cast<CARD32>(nrects * 2));
    reply.ordering = YXBanded;
    reply.nrects = static_cast<CARD32>(nrects);
    SendReply(client, getRectanglesLayout, &reply);
    // The rectangles are nothing but 16-bit fields, so one 16-bit swapping writer suits them all.
    // The reply must go out first, since the data follows it on the wire.
    WriteReplyData(client, CopySwap16Write, static_cast<int>(nrects * sizeof(Rectangle)),
                   rects.get());
    return Success;
}

// Rectangles has a rectangle list after its fixed part, checked further
// by the handler.
constexpr std::array shapeRequests = {
    Request(0, ProcShapeQueryVersion).Exact(1),
    Request(1, ProcShapeRectangles).AtLeast(4).Card32(8).Card16(12, 14).List(ListKind::Rectangles),
    Request(2, ProcShapeMask).Exact(5).Card32(8, 16).Card16(12, 14),
    Request(3, ProcShapeCombine).Exact(5).Card32(8, 16).Card16(12, 14),
    Request(4, ProcShapeOffset).Exact(4).Card32(8).Card16(12, 14),
    Request(5, ProcShapeQueryExtents).Exact(2).Card32(4),
    Request(6, ProcShapeSelectInput).Exact(3).Card32(4),
    Request(7, ProcShapeInputSelected).Exact(2).Card32(4),
    Request(8, ProcShapeGetRectangles).Exact(3).Card32(4),
};
// Checked at compile time, because the dispatchers and the handlers rely on the table for lengths
// and for the fields to swap.
static_assert(AllConsistent(shapeRequests) && OpcodesDistinct(shapeRequests));

int ProcShapeDispatch(Client* client) {
    return DispatchMinor(client, shapeRequests);
}

int SProcShapeDispatch(Client* client) {
    return SwappedDispatchMinor(client, shapeRequests);
}

void SShapeNotifyEvent(xEvent* from, xEvent* to) {
    std::memcpy(to, from, sizeof *to);
    // The offsets mirror the layout built in SendShapeNotify: the sequence number at 2, the
    // extents from 8 to 14, the window at 4 and the time at 16. The type, the kind and the shaped
    // flag are single bytes and stay as copied.
    SwapFields16(to, 2, 8, 10, 12, 14);
    SwapFields32(to, 4, 16);
}

void ShapeResetProc(Extension*) {}

Region* CreateBoundingShape(Window* pWin) {
    Box extents = DefaultBox(pWin, ShapeBounding);
    return miRegionCreate(&extents, 1);
}

Region* CreateClipShape(Window* pWin) {
    Box extents = DefaultBox(pWin, ShapeClip);
    return miRegionCreate(&extents, 1);
}

int RegionOperate(Client* client, Window* pWin, int kind, Region** destRgnp, Region* srcRgn, int op,
                  int xoff, int yoff, CreateDftPtr create) {
    // Takes ownership at once, so each return below frees the source unless it was released into
    // the result.
    OwnedRegion src(srcRgn);
    if (src && (xoff || yoff)) miTranslateRegion(src.get(), xoff, yoff);
    // Roots keep their rectangular shape.
    if (!pWin->parent) return Success;

    // The new shape is made apart from the old one, so that running out of
    // memory leaves the window with its old shape intact.
    Region* old = *destRgnp;
    Region* result = old;
    bool failed = false;
    // A null region is also a proper result, meaning no shape. The flag keeps a failed allocation
    // apart from it, which a test of the result alone could not do.
    auto made = [&failed](Region* r) {
        if (!r) failed = true;
        return r;
    };
    switch (op) {
    case ShapeSet:
        // A null source removes the shape and returns the window to its default.
        result = src.release();
        break;
    case ShapeUnion:
        // A missing operand stands for no restriction on that side, so the present state is kept
        // and an unshaped window stays unshaped.
        if (old && src) result = made(Combined(miUnionWithin, old, src.get()));
        break;
    case ShapeIntersect:
        // An unshaped window takes over the source as its shape, without being cut to its default
        // box first. With a shape but no source, the shape is dropped.
        if (!old)
            result = src.release();
        else if (!src)
            result = nullptr;
        else
            result = made(Combined(miIntersectWithin, old, src.get()));
        break;
    case ShapeSubtract: {
        OwnedRegion dft;
        Region* base = old;
        // Subtraction needs something to cut from, so an unshaped window starts from its default
        // box. For 100 by 50 with border 2, the bounding shape is cut from the box -2,-2 to
        // 102,52. Without a source that box itself becomes the explicit shape.
        if (!base) {
            dft.reset(made(create(pWin)));
            base = dft.get();
        }
        if (failed) break;
        if (!src)
            result = old ? old : dft.release();
        else
            result = made(Combined(miSubtractWithin, base, src.get()));
        break;
    }
    case ShapeInvert:
        // The result is the source minus the old shape. An unshaped window counts as covering
        // everything, so nothing remains and it gets an empty region, not a null one.
        if (!old)
            result = made(miRegionCreate(nullptr, 0));
        else if (src)
            result = made(Combined(miSubtractWithin, src.get(), old));
        break;
    default:
        // An unknown operation is found only here, before the window has been changed.
        client->errorValue = static_cast<XID>(op);
        return BadValue;
    }
    if (failed) return BadAlloc;
    // When the result is the old region itself, destroying it would leave the window with a
    // dangling pointer.
    if (result != old) {
        miRegionDestroy(old);
        *destRgnp = result;
    }
    // Screen and clients are told even when the region stayed the same, so each accepted operation
    // on a window other than a root produces a notification.
    pWin->drawable.pScreen->SetShape(pWin);
    SendShapeNotify(pWin, kind);
    return Success;
}

void SendShapeNotify(Window* pWin, int kind) {
    // Called after the shape is stored, as the extents in the event are read back from the window.
    // A window without a list has had no selections, and the work of building the event is saved.
    auto* pHead = static_cast<ShapeEventList*>(LookupIDByType(pWin->drawable.id, EventType));
    if (!pHead) return;
    ShapeExtentsBox extents;
    bool shaped = ShapeExtents(pWin, kind, &extents);
    xEvent event{};
    auto* bytes = reinterpret_cast<CARD8*>(&event);
    bytes[0] = static_cast<CARD8>(ShapeEventBase);
    bytes[1] = static_cast<CARD8>(kind);
    StoreAt<CARD32>(bytes + 4, pWin->drawable.id);
    StoreAt<ShapeExtentsBox>(bytes + 8, extents);
    StoreAt<CARD32>(bytes + 16, currentTime.milliseconds);
    bytes[20] = shaped;
    for (ShapeEvent* e = *pHead; e; e = e->next) {
        Client* client = e->client;
        // The server's own client has no connection to write to, and a client being torn down may
        // still have its record on the list.
        if (client == serverClient || client->clientGone) continue;
        // One event is reused for all receivers; only the sequence number differs, since it must
        // refer to each client's own last request.
        event.u.u.sequenceNumber = static_cast<CARD16>(client->sequence);
        WriteEventsToClient(client, 1, &event);
    }
}

} // namespace

void ShapeExtensionInit() {
    ClientType = CreateNewResourceType(ShapeFreeClient);
    EventType = CreateNewResourceType(ShapeFreeEvents);
    // Both resource types must exist before the extension is announced, because
    // ProcShapeSelectInput registers its records under them. If one is missing, SHAPE is not
    // offered at all.
    if (!ClientType || !EventType) return;
    Extension* extension = AddExtension("SHAPE", 1, 0, ProcShapeDispatch, SProcShapeDispatch,
                                        ShapeResetProc, StandardMinorOpcode);
    if (!extension) return;
    ShapeReqCode = static_cast<CARD8>(extension->base);
    DescribeExtensionRequests(extension->base, shapeRequests);
    ShapeEventBase = extension->eventBase;
    // The base is known only after AddExtension has assigned it. Without this entry, clients of
    // the other byte order would not get their ShapeNotify events swapped by SShapeNotifyEvent.
    EventSwapVector[static_cast<std::size_t>(ShapeEventBase)] = SShapeNotifyEvent;
}
