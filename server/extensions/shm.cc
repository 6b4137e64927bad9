// MIT-SHM registration and requests: the attached segments shared by all
// clients, each client's attachments, shared pixmaps and the image requests
// that read or write a segment instead of the request stream.
#include "extensions/shm.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sys/shm.h>
#include <unistd.h>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestspec.h"
#include "core/dispatch/requestview.h"
#include "core/font/fontgcrequests.h"
#include "core/gc/drawrequests.h"
#include "core/gc/gc.h"
#include "core/input/xevent.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "core/swap/swap.h"
#include "core/window/window.h"
#include "extensions/extinit.h"
#include "os/connection.h"
#include "os/io.h"
#include "render/shmhooks.h"

namespace {

constexpr CARD16 SHM_MAJOR_VERSION = 1;
constexpr CARD16 SHM_MINOR_VERSION = 1;
constexpr unsigned XYBitmap = 0, XYPixmap = 1, ZPixmap = 2;
constexpr CARD8 X_ShmPutImage = 3;

// One segment the server has mapped, shared by every client that attached
// it and every shared pixmap in it.
struct ShmDesc {
    // Links the descriptors into the list headed by Shmsegs, which holds one entry per mapped
    // segment ID.
    ShmDesc* next;
    int shmid;
    // Counts client attachments plus shared pixmaps. At zero ShmDetachSegment unmaps the segment
    // and frees the descriptor, so anything that stores a descriptor pointer must own one of these
    // counts.
    int refcnt;
    char* addr;
    // Fixed by the attach that first mapped the segment. Later attachments may be narrower than
    // this but never wider.
    Bool writable;      // mapped read-write
    std::uint64_t size; // shm_segsz, at full width
};

// One client's attachment: what it may do is its own, whatever another
// client's attachment of the same segment allows.
struct ShmSeg {
    // Holds one reference on the descriptor, given back by ShmDetachClientSegment.
    ShmDesc* desc;
    Bool writable;
};

// A shared pixmap, whose pixels are in its segment for as long as it lives.
struct ShmPixmap {
    ShmPixmap* next;
    Pixmap* pixmap;
    // Holds its own reference, so the pixels stay mapped even after the client has detached the
    // segment.
    ShmDesc* desc;
};

// These lists and tables are shared by all clients. The per-screen arrays are indexed by the
// screen's myNum.
ShmDesc* Shmsegs;
ShmPixmap* shmPixmaps;
ShmFuncs* shmFuncs[MAXSCREENS];
int shmPixFormat[MAXSCREENS];
DestroyPixmapProc shmDestroyPixmap[MAXSCREENS]; // what each screen's wrapper calls
// True only when each screen's function table can create a shared pixmap and no two screens name
// different formats. ProcShmCreatePixmap relies on it before calling through the table.
Bool sharedPixmaps;
CARD8 pixmapFormat;
RESTYPE ShmSegType;
RESTYPE ShmPixType;
CARD8 ShmReqCode;
int ShmCompletionCode;
int BadShmSegCode;

// The null creation entry marks a screen that cannot hold shared pixmaps; a single such screen
// turns them off for the whole server.
ShmFuncs miFuncs = {nullptr, miShmPutImage};
ShmFuncs fbFuncs = {fbShmCreatePixmap, fbShmPutImage};

// Drops one reference; the last unmaps the segment.
void ShmDetachSegment(ShmDesc* desc) {
    if (--desc->refcnt) return;
    shmdt(desc->addr);
    for (ShmDesc** link = &Shmsegs; *link; link = &(*link)->next) {
        if (*link == desc) {
            *link = desc->next;
            break;
        }
    }
    Xfree(desc);
}

// Delete function of ShmSegType.
int ShmDetachClientSegment(pointer value, XID) {
    auto* seg = static_cast<ShmSeg*>(value);
    ShmDetachSegment(seg->desc);
    Xfree(seg);
    return Success;
}

// Delete function of ShmPixType: the pixmap's destruction, not its ID,
// holds the segment (a GC may keep the pixmap after the ID is freed).
int ShmForgetPixmapID(pointer, XID) {
    return Success;
}

// The screens' DestroyPixmap, wrapped: a shared pixmap going for good lets
// go of its segment.
Bool ShmDestroyPixmap(Pixmap* pPixmap) {
    ShmDesc* desc = nullptr;
    // Only the last reference ends the pixmap. With more than one left, the list entry and the
    // segment's count stay as they are and the call just passes through.
    if (pPixmap->refcnt == 1) {
        for (ShmPixmap** link = &shmPixmaps; *link; link = &(*link)->next) {
            ShmPixmap* entry = *link;
            if (entry->pixmap != pPixmap) continue;
            // Kept in a local because both the list entry and the pixmap are gone by the time the
            // segment is released.
            desc = entry->desc;
            *link = entry->next;
            Xfree(entry);
            break;
        }
    }
    Bool result = shmDestroyPixmap[pPixmap->drawable.pScreen->myNum](pPixmap);
    // Comes after the wrapped destructor, since this may unmap the memory that the pixmap's pixels
    // live in.
    if (desc) ShmDetachSegment(desc);
    return result;
}

ShmDesc* FindSegment(int shmid) {
    for (ShmDesc* desc = Shmsegs; desc; desc = desc->next)
        if (desc->shmid == shmid) return desc;
    return nullptr;
}

// The segment's status, checked against the client's credentials.
bool MayAttach(Client* client, int shmid, bool readOnly, shmid_ds* status) {
    ShmPeer peer{};
    peer.known = ClientPeerCredentials(client, &peer.uid, &peer.gid);
    if (shmctl(shmid, IPC_STAT, status) != 0) return false;
    return ShmAccessAllowed(peer, status->shm_perm, readOnly);
}

int ShmSegError(Client* client, XID shmseg) {
    client->errorValue = shmseg;
    return BadShmSegCode;
}

// Checks shared by the image requests, in order: the client's own segment
// ID, an offset that is a multiple of 4 within the segment, and a segment
// the client may write when the request writes it.
int VerifySegment(Client* client, XID shmseg, CARD32 offset, bool writing, ShmSeg** out) {
    // Confirms that the ID names an attachment, but not whose it is; the CLIENT_ID comparison
    // settles that.
    auto* seg = static_cast<ShmSeg*>(LookupIDByType(shmseg, ShmSegType));
    // Another client's attachment carries its permissions, not ours.
    if (!seg || CLIENT_ID(shmseg) != client->index) return ShmSegError(client, shmseg);
    // An offset equal to the size passes, leaving zero bytes available. This bound is what keeps
    // the subtraction in FitsSegment from wrapping.
    if (offset & 3 || offset > seg->desc->size) {
        client->errorValue = offset;
        return BadValue;
    }
    // Tests the client's own attachment rather than the mapping, so a read-only attachment stays
    // read-only even where the segment is mapped read-write for someone else.
    if (writing && !seg->writable) return BadAccess;
    *out = seg;
    return Success;
}

// Whether bytes past offset lie within the segment; computed in 64 bits
// from 16-bit dimensions, so nothing wraps.
bool FitsSegment(const ShmSeg* seg, CARD32 offset, std::uint64_t bytes) {
    // Needs an offset already accepted by VerifySegment. With a size of 4096 and an offset of
    // 4000, 96 bytes fit and 97 do not. Comparing against the remainder avoids adding offset and
    // bytes.
    return bytes <= seg->desc->size - offset;
}

struct ShmQueryVersionReply {
    CARD8 type;
    BOOL sharedPixmaps;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD16 majorVersion;
    CARD16 minorVersion;
    CARD16 uid;
    CARD16 gid;
    CARD8 pixmapFormat;
    CARD8 pad[15];
};
// The protocol's replies are 32 bytes before any extra data, so the padding must change along with
// the fields.
static_assert(sizeof(ShmQueryVersionReply) == 32);
// Lists the 16-bit fields of this reply's own part, which need swapping for clients of the other
// byte order. A new multi-byte field has to be added here too.
constexpr ReplyLayout shmQueryVersionLayout = ReplyLayout().Card16(
    offsetof(ShmQueryVersionReply, majorVersion), offsetof(ShmQueryVersionReply, minorVersion),
    offsetof(ShmQueryVersionReply, uid), offsetof(ShmQueryVersionReply, gid));
static_assert(ReplyFits(shmQueryVersionLayout, sizeof(ShmQueryVersionReply)));

// Carries only a description of the image: the pixels have gone into the segment, and size tells
// the client how many bytes were written there.
struct ShmGetImageReply {
    CARD8 type;
    CARD8 depth;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD32 visual;
    CARD32 size;
    CARD8 pad[16];
};
static_assert(sizeof(ShmGetImageReply) == 32);
constexpr ReplyLayout shmGetImageLayout =
    ReplyLayout().Card32(offsetof(ShmGetImageReply, visual), offsetof(ShmGetImageReply, size));
static_assert(ReplyFits(shmGetImageLayout, sizeof(ShmGetImageReply)));

// Requests.  The dispatchers have checked each fixed length.

int ProcShmQueryVersion(Client* client) {
    auto reply = StartReply<ShmQueryVersionReply>(client);
    reply.sharedPixmaps = sharedPixmaps;
    reply.majorVersion = SHM_MAJOR_VERSION;
    reply.minorVersion = SHM_MINOR_VERSION;
    // The fields hold 16 bits; the access check uses the full IDs.
    reply.uid = static_cast<CARD16>(geteuid());
    reply.gid = static_cast<CARD16>(getegid());
    reply.pixmapFormat = pixmapFormat;
    SendReply(client, shmQueryVersionLayout, &reply);
    return Success;
}

int ProcShmAttach(Client* client) {
    RequestView req(client);
    const XID shmseg = req.Card32(4);
    const int shmid = static_cast<int>(req.Card32(8));
    const CARD8 readOnly = req.Card8(12);
    if (!LegalNewID(shmseg, client)) {
        client->errorValue = shmseg;
        return BadIDChoice;
    }
    if (readOnly > 1) {
        client->errorValue = readOnly;
        return BadValue;
    }
    // The status is read and judged before the segment is mapped, so that
    // a refused client leaves no trace on it.
    shmid_ds status;
    ShmDesc* desc = FindSegment(shmid);
    // An existing mapping is shared but never widened. If it was made read-only, a client asking
    // for write access gets BadAccess until the last reference has gone and the segment can be
    // mapped afresh.
    if (desc) {
        if (!readOnly && !desc->writable) return BadAccess;
        // Permissions are checked again for each client; that another client has the segment
        // mapped grants this one nothing.
        if (!MayAttach(client, shmid, readOnly, &status)) return BadAccess;
        desc->refcnt++;
    } else {
        if (!MayAttach(client, shmid, readOnly, &status)) return BadAccess;
        // Allocated before mapping, so running out of memory leaves no mapping to undo and a
        // failed shmat has only this block to free.
        desc = XallocArray<ShmDesc>(1);
        if (!desc) return BadAlloc;
        void* addr = shmat(shmid, nullptr, readOnly ? SHM_RDONLY : 0);
        // shmat reports failure as -1 cast to a pointer, not as null.
        if (addr == reinterpret_cast<void*>(-1)) {
            Xfree(desc);
            return BadAccess;
        }
        *desc = {Shmsegs,
                 shmid,
                 1,
                 static_cast<char*>(addr),
                 readOnly ? FALSE : TRUE,
                 static_cast<std::uint64_t>(status.shm_segsz)};
        Shmsegs = desc;
    }
    auto* seg = XallocArray<ShmSeg>(1);
    if (!seg) {
        // Gives back the reference taken just above. If this request created the mapping, that
        // also unmaps it.
        ShmDetachSegment(desc);
        return BadAlloc;
    }
    *seg = {desc, readOnly ? FALSE : TRUE};
    // A failed registration has dropped the reference through the delete
    // function.
    if (!AddResource(shmseg, ShmSegType, seg)) return BadAlloc;
    return Success;
}

int ProcShmDetach(Client* client) {
    const XID shmseg = RequestView(client).Card32(4);
    if (!LookupIDByType(shmseg, ShmSegType) || CLIENT_ID(shmseg) != client->index)
        return ShmSegError(client, shmseg);
    // Freeing the resource runs ShmDetachClientSegment, which drops the reference. Shared pixmaps
    // made from the segment keep it mapped.
    FreeResource(shmseg, RT_NONE);
    return Success;
}

// Lets the client know that the server has finished reading the image, so the segment memory can
// be reused. The fields are stored in server byte order; SShmCompletionEvent swaps them for
// clients that need it.
void SendCompletion(Client* client, XID drawable, XID shmseg, CARD32 offset) {
    xEvent event{};
    auto* bytes = reinterpret_cast<CARD8*>(&event);
    bytes[0] = static_cast<CARD8>(ShmCompletionCode);
    event.u.u.sequenceNumber = static_cast<CARD16>(client->sequence);
    StoreAt<CARD32>(bytes + 4, drawable);
    StoreAt<CARD16>(bytes + 8, X_ShmPutImage);
    bytes[10] = ShmReqCode;
    StoreAt<CARD32>(bytes + 12, shmseg);
    StoreAt<CARD32>(bytes + 16, offset);
    WriteEventsToClient(client, 1, &event);
}

int ProcShmPutImage(Client* client) {
    RequestView req(client);
    const XID drawable = req.Card32(4);
    Drawable* pDraw;
    GC* pGC;
    if (int rc = DrawableAndGC(client, drawable, req.Card32(8), &pDraw, &pGC); rc != Success)
        return rc;
    const XID shmseg = req.Card32(32);
    const CARD32 offset = req.Card32(36);
    ShmSeg* seg = nullptr;
    // The put only reads the segment, so a read-only attachment is enough.
    if (int rc = VerifySegment(client, shmseg, offset, false, &seg); rc != Success) return rc;
    const CARD8 sendEvent = req.Card8(30);
    if (sendEvent > 1) {
        client->errorValue = sendEvent;
        return BadValue;
    }
    const unsigned totalWidth = req.Card16(12), totalHeight = req.Card16(14);
    const unsigned srcX = req.Card16(16), srcY = req.Card16(18);
    const unsigned srcWidth = req.Card16(20), srcHeight = req.Card16(22);
    const unsigned depth = req.Card8(28), format = req.Card8(29);
    // For XYBitmap and ZPixmap this is the bytes in one line. For XYPixmap it is one line across
    // all planes, which gives the right total when multiplied by the height but is not a distance
    // between lines.
    std::uint64_t length;
    switch (format) {
    case XYBitmap:
        if (depth != 1) return BadMatch;
        length = static_cast<std::uint64_t>(PixmapBytePad(static_cast<int>(totalWidth), 1));
        break;
    case XYPixmap:
        if (depth != pDraw->depth) return BadMatch;
        length = static_cast<std::uint64_t>(PixmapBytePad(static_cast<int>(totalWidth), 1)) * depth;
        break;
    case ZPixmap:
        if (depth != pDraw->depth) return BadMatch;
        length = static_cast<std::uint64_t>(
            PixmapBytePad(static_cast<int>(totalWidth), static_cast<int>(depth)));
        break;
    default:
        client->errorValue = format;
        return BadValue;
    }
    // Checks the whole source image, not just the part being copied. The product needs 64 bits:
    // 65535 by 65535 pixels at 32 bits each is about 17 GB.
    if (!FitsSegment(seg, offset, length * totalHeight)) return BadAccess;
    auto badValue = [client](unsigned value) {
        client->errorValue = value;
        return BadValue;
    };
    if (srcX > totalWidth) return badValue(srcX);
    if (srcY > totalHeight) return badValue(srcY);
    // Both operands come from 16-bit fields, so the sum can't wrap. A srcX equal to totalWidth
    // gets this far but then allows only a zero width.
    if (srcX + srcWidth > totalWidth) return badValue(srcWidth);
    if (srcY + srcHeight > totalHeight) return badValue(srcHeight);

    char* data = seg->desc->addr + offset;
    const int dstX = req.Int16(24), dstY = req.Int16(26);
    const auto pad = static_cast<unsigned>(screenInfo.bitmapScanlinePad);
    const bool whole = srcX + srcWidth == totalWidth;
    // PutImage takes no source stride, so it can serve only when the copied part runs to the right
    // edge and starts at column 0, or within the left pad for bitmap formats. With a pad of 32 and
    // a totalWidth of 100, srcX 10 with srcWidth 90 goes direct, while srcX 40 with srcWidth 60
    // goes to the screen's ShmPutImage. XYPixmap must also cover the full height, because its
    // planes lie one after another and skipping lines would break the spacing between them.
    const bool direct =
        whole && ((format == ZPixmap && srcX == 0) ||
                  (format != ZPixmap && srcX < pad &&
                   (format == XYBitmap || (srcY == 0 && srcHeight == totalHeight))));
    // An empty copy draws nothing but is still a success, and the completion event below is sent
    // all the same.
    if (srcWidth && srcHeight) {
        if (direct)
            // The left pad skips srcX bits of each line, so every line the
            // operation steps over is one of the image's own.
            pGC->ops->PutImage(pDraw, pGC, static_cast<int>(depth), dstX, dstY,
                               static_cast<int>(srcWidth), static_cast<int>(srcHeight),
                               static_cast<int>(srcX), static_cast<int>(format),
                               data + srcY * length);
        else
            shmFuncs[pDraw->pScreen->myNum]->ShmPutImage(
                pDraw, pGC, static_cast<int>(depth), format, static_cast<int>(totalWidth),
                static_cast<int>(totalHeight), static_cast<int>(srcX), static_cast<int>(srcY),
                static_cast<int>(srcWidth), static_cast<int>(srcHeight), dstX, dstY, data);
    }
    if (sendEvent) SendCompletion(client, drawable, shmseg, offset);
    return client->exceptionStatus;
}

int ProcShmGetImage(Client* client) {
    RequestView req(client);
    const unsigned format = req.Card8(20);
    if (format != XYPixmap && format != ZPixmap) {
        client->errorValue = format;
        return BadValue;
    }
    const XID drawable = req.Card32(4);
    Drawable* pDraw = SecurityLookupAnyDrawable(drawable, client, SecurityUnknownAccess);
    if (!pDraw) {
        client->errorValue = drawable;
        return BadDrawable;
    }
    if (pDraw->type == UndrawableWindow) return BadMatch;
    const CARD32 offset = req.Card32(28);
    ShmSeg* seg = nullptr;
    // The server writes the image into the segment, so the client's attachment must be writable.
    if (int rc = VerifySegment(client, req.Card32(24), offset, true, &seg); rc != Success)
        return rc;
    const int x = req.Int16(8), y = req.Int16(10);
    const int width = req.Card16(12), height = req.Card16(14);
    if (!RectangleReadable(pDraw, x, y, width, height)) return BadMatch;
    // Stays None for a pixmap, which has no visual.
    VisualID visual = None;
    if (pDraw->type == DrawableWindow) visual = wVisual(reinterpret_cast<Window*>(pDraw));

    const unsigned depth = pDraw->depth;
    Mask planeMask = req.Card32(16);
    // Mask bits above the drawable's depth must not count as planes. Depth 4 gives 0xf; depth 32
    // is handled apart because shifting a 32-bit value by 32 is undefined.
    const Mask depthMask = depth < 32 ? (Mask{1} << depth) - 1 : ~Mask{0};
    const ImageBands bands =
        GetImageBands(format, depth, static_cast<unsigned>(width), static_cast<unsigned>(height),
                      static_cast<unsigned>(std::popcount(planeMask & depthMask)));
    const std::uint64_t length = bands.totalBytes;
    if (!FitsSegment(seg, offset, length)) return BadAccess;
    // The reply says how much was written in 32 bits.
    if (length > 0xffffffffu) return BadAlloc;

    Screen* pScreen = pDraw->pScreen;
    char* data = seg->desc->addr + offset;
    if (length && format == ZPixmap) {
        pScreen->GetImage(pDraw, x, y, width, height, ZPixmap, planeMask, data);
    } else if (length) {
        // Each requested plane takes this many bytes, and the planes are stored back to back with
        // no gap for those left out.
        const std::uint64_t plane = bands.lineBytes * static_cast<unsigned>(height);
        // Planes go from the most significant down. At depth 4 with plane mask 5, bit 4 is written
        // first and bit 1 right after it. Starting at depth - 1 ignores the same high mask bits
        // that the popcount left out.
        for (Mask bit = Mask{1} << (depth - 1); bit; bit >>= 1) {
            if (!(planeMask & bit)) continue;
            pScreen->GetImage(pDraw, x, y, width, height, XYPixmap, bit, data);
            data += plane;
        }
    }
    auto reply = StartReply<ShmGetImageReply>(client);
    reply.depth = static_cast<CARD8>(depth);
    reply.visual = visual;
    reply.size = static_cast<CARD32>(length);
    SendReply(client, shmGetImageLayout, &reply);
    return client->exceptionStatus;
}

int ProcShmCreatePixmap(Client* client) {
    RequestView req(client);
    const XID pid = req.Card32(4);
    // Set in advance so that the early failures below report the new pixmap's ID; later checks put
    // their own value in its place.
    client->errorValue = pid;
    // Past this point each screen's ShmCreatePixmap is known to be non-null, which is why the call
    // below doesn't test it.
    if (!sharedPixmaps) return BadImplementation;
    if (!LegalNewID(pid, client)) return BadIDChoice;
    const XID drawable = req.Card32(8);
    Drawable* pDraw = SecurityLookupAnyDrawable(drawable, client, SecurityUnknownAccess);
    if (!pDraw) {
        client->errorValue = drawable;
        return BadDrawable;
    }
    const CARD32 offset = req.Card32(24);
    ShmSeg* seg = nullptr;
    // Drawing to the pixmap will write the segment, so write access is demanded now, when the
    // pixmap is made.
    if (int rc = VerifySegment(client, req.Card32(20), offset, true, &seg); rc != Success)
        return rc;
    const int width = req.Card16(12), height = req.Card16(14);
    const unsigned depth = req.Card8(16);
    Screen* pScreen = pDraw->pScreen;
    if (int rc = CheckNewPixmap(client, pScreen, static_cast<unsigned>(width),
                                static_cast<unsigned>(height), depth);
        rc != Success)
        return rc;
    const auto line = static_cast<std::uint64_t>(PixmapBytePad(width, static_cast<int>(depth)));
    if (!FitsSegment(seg, offset, line * static_cast<unsigned>(height))) return BadAccess;
    ShmDesc* desc = seg->desc;
    Pixmap* pMap = shmFuncs[pScreen->myNum]->ShmCreatePixmap(
        pScreen, width, height, static_cast<int>(depth), desc->addr + offset);
    if (!pMap) return BadAlloc;
    auto* entry = XallocArray<ShmPixmap>(1);
    if (!entry) {
        // The pixmap is not on the list yet, so the wrapped destructor finds no entry and leaves
        // the segment's count alone, which is right because no reference has been taken.
        pScreen->DestroyPixmap(pMap);
        return BadAlloc;
    }
    *entry = {shmPixmaps, pMap, desc};
    // The list entry and the reference belong together: ShmDestroyPixmap gives up one reference
    // for each entry it removes. Both must be in place before AddResource, whose failure destroys
    // the pixmap.
    shmPixmaps = entry;
    desc->refcnt++;
    pMap->drawable.serialNumber = NextSerialNumber();
    pMap->drawable.id = pid;
    // A failed registration has destroyed the pixmap, and with it the
    // pixmap's hold on the segment.
    if (!AddResource(pid, RT_PIXMAP, pMap)) return BadAlloc;
    // A second resource under the same ID. Its delete function does nothing, so freeing the ID
    // releases the segment only through the pixmap's destruction.
    if (!AddResource(pid, ShmPixType, desc)) {
        FreeResource(pid, RT_NONE);
        return BadAlloc;
    }
    return client->exceptionStatus;
}

// Exact counts 4-byte units including the header: 10 units are the 40 bytes of a put request,
// whose last field starts at 36. The offsets are those of the multi-byte fields the handlers read;
// single-byte fields such as the depth at 28 need no swapping and aren't listed.
constexpr std::array shmRequests = {
    Request(0, ProcShmQueryVersion).Exact(1),
    Request(1, ProcShmAttach).Exact(4).Card32(4, 8),
    Request(2, ProcShmDetach).Exact(2).Card32(4),
    Request(3, ProcShmPutImage)
        .Exact(10)
        .Card32(4, 8, 32, 36)
        .Card16(12, 14, 16, 18, 20, 22, 24, 26),
    Request(4, ProcShmGetImage).Exact(8).Card32(4, 16, 24, 28).Card16(8, 10, 12, 14),
    Request(5, ProcShmCreatePixmap).Exact(7).Card32(4, 8, 20, 24).Card16(12, 14),
};
static_assert(AllConsistent(shmRequests) && OpcodesDistinct(shmRequests));

int ProcShmDispatch(Client* client) {
    return DispatchMinor(client, shmRequests);
}

int SProcShmDispatch(Client* client) {
    return SwappedDispatchMinor(client, shmRequests);
}

// Works on the copy, leaving the source event in server order. The offsets match those written by
// SendCompletion, with the sequence number at 2; the major opcode at 10 is a single byte and stays
// as it is.
void SShmCompletionEvent(xEvent* from, xEvent* to) {
    std::memcpy(to, from, sizeof *to);
    SwapFields16(to, 2, 8);
    SwapFields32(to, 4, 12, 16);
}

// Clears the choices made for each screen, so ShmExtensionInit falls back to miFuncs for a screen
// that doesn't register again.
void ShmResetProc(Extension*) {
    for (int i = 0; i < MAXSCREENS; i++) {
        shmFuncs[i] = nullptr;
        shmPixFormat[i] = 0;
    }
}

} // namespace

// Follows the System V rule that exactly one permission class applies: owner or creator, then
// group, then others. An owner facing mode 0044 is refused even though others may read. With mode
// 0640 a group member may attach read-only, but read-write needs 060 and only 040 is present, so
// it fails.
bool ShmAccessAllowed(const ShmPeer& peer, const ipc_perm& perm, bool readOnly) {
    if (!peer.known) return false;
    if (peer.uid == 0) return true;
    unsigned read = 04, write = 02;
    if (peer.uid == perm.uid || peer.uid == perm.cuid) {
        read = 0400;
        write = 0200;
    } else if (peer.gid == perm.gid || peer.gid == perm.cgid) {
        read = 040;
        write = 020;
    }
    const unsigned need = readOnly ? read : read | write;
    return (perm.mode & need) == need;
}

// Must run before ShmExtensionInit, which fills in only empty slots and decides there whether
// shared pixmaps are possible. The table is kept by pointer and must outlive its use.
void ShmRegisterFuncs(Screen* pScreen, ShmFuncs* funcs) {
    shmFuncs[pScreen->myNum] = funcs;
}

void ShmRegisterFbFuncs(Screen* pScreen) {
    ShmRegisterFuncs(pScreen, &fbFuncs);
}

void ShmSetPixmapFormat(Screen* pScreen, int format) {
    shmPixFormat[pScreen->myNum] = format;
}

void ShmExtensionInit() {
    sharedPixmaps = TRUE;
    pixmapFormat = static_cast<CARD8>(shmPixFormat[0]);
    // Settles one answer for all screens. A format of 0 means that the screen stated none and
    // raises no conflict; two different stated formats turn shared pixmaps off, and the reported
    // format then falls back to ZPixmap.
    for (int i = 0; i < screenInfo.numScreens; i++) {
        if (!shmFuncs[i]) shmFuncs[i] = &miFuncs;
        if (!shmFuncs[i]->ShmCreatePixmap) sharedPixmaps = FALSE;
        if (shmPixFormat[i] && shmPixFormat[i] != pixmapFormat) {
            sharedPixmaps = FALSE;
            pixmapFormat = 0;
        }
    }
    if (!pixmapFormat) pixmapFormat = ZPixmap;
    ShmSegType = CreateNewResourceType(ShmDetachClientSegment);
    ShmPixType = CreateNewResourceType(ShmForgetPixmapID);
    if (!ShmSegType || !ShmPixType) return;
    Extension* extension = AddExtension("MIT-SHM", 1, 1, ProcShmDispatch, SProcShmDispatch,
                                        ShmResetProc, StandardMinorOpcode);
    if (!extension) return;
    ShmReqCode = static_cast<CARD8>(extension->base);
    DescribeExtensionRequests(extension->base, shmRequests);
    // The extension asked for one event and one error, so each base is itself the code.
    ShmCompletionCode = extension->eventBase;
    BadShmSegCode = extension->errorBase;
    EventSwapVector[static_cast<std::size_t>(ShmCompletionCode)] = SShmCompletionEvent;
    for (int i = 0; i < screenInfo.numScreens; i++) {
        Screen* pScreen = screenInfo.screens[i];
        // Wrapping a screen twice would save the wrapper as its own inner function, and destroying
        // a pixmap would then recurse without end.
        if (pScreen->DestroyPixmap == ShmDestroyPixmap) continue;
        shmDestroyPixmap[i] = pScreen->DestroyPixmap;
        pScreen->DestroyPixmap = ShmDestroyPixmap;
    }
}

void ShmInstallHooks() {
    shmHooks = ShmHooks{
        .ShmRegisterFbFuncs = ShmRegisterFbFuncs,
    };
}
