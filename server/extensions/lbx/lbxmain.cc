// The low-bandwidth extension's registration, its proxies and the clients
// they carry, and the requests that make, switch and remove them.
#include <array>
#include <cstddef>
#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestspec.h"
#include "core/dispatch/requestview.h"
#include "core/property/atom.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "core/swap/swap.h"
#include "core/swap/swaprequests.h"
#include "core/window/window.h"
#include "core/window/winrequests.h"
#include "extensions/lbx/lbxcmap.h"
#include "extensions/lbx/lbxexts.h"
#include "extensions/lbx/lbxgfx.h"
#include "extensions/lbx/lbxio.h"
#include "extensions/lbx/lbxopts.h"
#include "extensions/lbx/lbxprop.h"
#include "extensions/lbx/lbxproxy.h"
#include "extensions/lbx/lbxreencode.h"
#include "extensions/lbx/lbxsetup.h"
#include "extensions/lbx/lbxtags.h"
#include "os/connection.h"
#include "os/io.h"
#include "os/os.h"
#include "os/osdep.h"

LbxProxy* proxyList;

namespace {

constexpr int MaxProxies = 63;
constexpr int LbxNumberEvents = 2;
constexpr int LbxNumberErrors = 1;
int uid_seed;

void Put16(CARD8* p, CARD16 v, Bool swapped) {
    StoreAt(p, swapped ? Swap16(v) : v);
}
void Put32(CARD8* p, CARD32 v, Bool swapped) {
    StoreAt(p, swapped ? Swap32(v) : v);
}

// A reply head in the server's byte order; SendReply turns it round.
void StartLbxReply(Client* client, CARD8* reply, CARD8 data1, CARD32 length) {
    reply[0] = X_Reply;
    reply[1] = data1;
    StoreAt<CARD16>(reply + 2, static_cast<CARD16>(client->sequence));
    StoreAt<CARD32>(reply + 4, length);
}

// StartProxy's answers to the options are bytes.
constexpr ReplyLayout startProxyLayout = ReplyLayout();
// The first six atoms lie in the head, the rest follow it.
constexpr ReplyLayout internAtomsLayout = ReplyLayout().Card32(8, 12, 16, 20, 24, 28);
static_assert(ReplyFits(internAtomsLayout, 32));
constexpr int GetWinAttrAndGeomSize = 60;
constexpr ReplyLayout getWinAttrAndGeomLayout =
    ReplyLayout()
        .Card32(8, 16, 20, 28, 32, 36, 44)
        .Card16(12, offsetof(xGetWindowAttributesReply, doNotPropagateMask), 48, 50, 52, 54, 56);
static_assert(offsetof(xGetWindowAttributesReply, doNotPropagateMask) == 40);
static_assert(ReplyFits(getWinAttrAndGeomLayout, GetWinAttrAndGeomSize));
constexpr ReplyLayout syncLayout = ReplyLayout();

// Uncounted requests take back the dispatch loop's increment.
void Uncounted(Client* client) {
    client->sequence--;
}

LbxClient* ProxyConnectionOf(Client* client) {
    LbxClient* lc = lbxClients[client->index];
    return lc && lc->id == 0 && lc->proxy->lbxClients[0] == lc ? lc : nullptr;
}

int ProcLbxQueryVersion(Client* client) {
    WriteVersionReply(client, 1, 0);
    return Success;
}

int NewProxyId() {
    for (int pid = 1; pid <= MaxProxies; pid++)
        if (!LbxPidToProxy(pid)) return pid;
    return 0;
}

int ProcLbxStartProxy(Client* client) {
    if (lbxClients[client->index]) return BadLbxClientCode;
    XPtr<LbxProxy> fresh(static_cast<LbxProxy*>(Xcalloc(sizeof(LbxProxy))));
    if (!fresh) return BadAlloc;
    fresh->pid = NewProxyId();
    if (!fresh->pid) return BadAlloc;
    fresh->uid = ++uid_seed;
    fresh->maxIndex = -1;
    fresh->lastQueuedIndex = -1;
    if (!proxyList && !AddCallback(&ReplyCallback, LbxReplyCallback, nullptr)) return BadAlloc;
    // The list's from here, freed by LbxFreeProxy.
    LbxProxy* proxy = fresh.release();
    proxy->next = proxyList;
    proxyList = proxy;

    const long reqBytes = 4L * client->reqLen;
    const long replyRoom = reqBytes > 32 ? reqBytes : 32;
    XPtr<CARD8> reply(static_cast<CARD8*>(Xcalloc(static_cast<unsigned long>(replyRoom))));
    if (!reply) {
        LbxFreeProxy(proxy);
        return BadAlloc;
    }
    LbxNegOpts neg;
    LbxOptionInit(&neg);
    int optBytes = LbxOptionParse(&neg, client->requestBuffer + 4, static_cast<int>(reqBytes - 4),
                                  reply.get() + 8, static_cast<int>(replyRoom - 8));
    if (optBytes < 0) optBytes = 0;
    // The proxy owns the method lists from here on.
    proxy->numBitmapCompMethods = neg.numBitmapCompMethods;
    proxy->bitmapCompMethods = neg.bitmapCompMethods;
    proxy->numPixmapCompMethods = neg.numPixmapCompMethods;
    proxy->pixmapCompMethods = neg.pixmapCompMethods;
    proxy->pixmapCompDepths = neg.pixmapCompDepths;
    proxy->streamOpts = neg.streamOpts;

    if (LBXInitDeltaCache(&proxy->indeltas, neg.proxyDeltaN, neg.proxyDeltaMaxLen) < 0 ||
        LBXInitDeltaCache(&proxy->outdeltas, neg.serverDeltaN, neg.serverDeltaMaxLen) < 0) {
        LbxFreeProxy(proxy);
        return BadAlloc;
    }
    int work = 0;
    if (proxy->indeltas.nDeltas) work = proxy->indeltas.maxDeltasize;
    if (proxy->outdeltas.nDeltas && proxy->outdeltas.maxDeltasize > work)
        work = proxy->outdeltas.maxDeltasize;
    if (work) {
        proxy->tempDeltaBuf = static_cast<unsigned char*>(Xalloc(work));
        proxy->tempEncodeBuf = static_cast<unsigned char*>(Xalloc(work));
        proxy->oDeltaBuf = static_cast<unsigned char*>(Xalloc(work));
        if (!proxy->tempDeltaBuf || !proxy->tempEncodeBuf || !proxy->oDeltaBuf) {
            LbxFreeProxy(proxy);
            return BadAlloc;
        }
    }
    MakeClientGrabImpervious(client);
    proxy->fd = ClientConnectionNumber(client);
    pointer handle = nullptr;
    if (proxy->streamOpts.streamCompInit) {
        handle = proxy->streamOpts.streamCompInit(proxy->fd, proxy->streamOpts.streamCompInitArg);
        if (!handle) {
            MakeClientGrabPervious(client);
            LbxFreeProxy(proxy);
            return BadAlloc;
        }
    }
    if (!LbxInitClient(proxy, client, 0)) {
        if (handle) proxy->streamOpts.streamCompFreeHandle(handle);
        MakeClientGrabPervious(client);
        LbxFreeProxy(proxy);
        return BadAlloc;
    }
    proxy->dosquishing = neg.squish;
    proxy->useTags = neg.useTags;

    int n = 8 + optBytes;
    if (n < 32) n = 32;
    StartLbxReply(client, reply.get(), static_cast<CARD8>(neg.nopts),
                  static_cast<CARD32>((n - 29) / 4));
    SendReply(client, startProxyLayout, reply.get(), 32);
    WriteReplyData(client, n - 32, reply.get() + 32);
    LbxProxyConnection(client, proxy, LbxFlushClient, LbxCloseClient);
    proxy->curRecv = proxy->curDix = proxy->lbxClients[0];
    proxy->compHandle = handle;
    LbxPrimeInput(client, proxy);
    if (handle && ++lbxCompressWorkProcCount == 1)
        (void)QueueWorkProc(LbxCheckCompressInput, nullptr, nullptr);
    return Success;
}

int ProcLbxStopProxy(Client* client) {
    LbxClient* lc = ProxyConnectionOf(client);
    if (!lc) return BadLbxClientCode;
    LbxProxy* proxy = lc->proxy;
    // What is queued still goes out before the connection is plain again.
    LbxFlushClient(client, client->connection, nullptr, 0);
    Bool compressed = proxy->compHandle != nullptr;
    LbxFreeClient(client);
    LbxShutdownProxy(proxy);
    LbxEndProxyConnection(client);
    MakeClientGrabPervious(client);
    SwitchClientInput(client, FALSE);
    // A compressed stream cannot be read as a plain one again.
    if (compressed) MarkClientException(client);
    return client->exceptionStatus;
}

int ProcLbxNewClient(Client* client) {
    LbxClient* lc = lbxClients[client->index];
    if (!lc) return BadLbxClientCode;
    LbxProxy* proxy = lc->proxy;
    RequestView req(client);
    const CARD32 id = req.Card32(4);
    if (id == 0) return BadLbxClientCode;
    if (proxy->numClients >= MAX_LBX_CLIENTS) return BadAlloc;
    for (int i = 1; i <= proxy->maxIndex; i++)
        if (proxy->lbxClients[i] && proxy->lbxClients[i]->id == id) return BadLbxClientCode;
    Client* own = proxy->lbxClients[0] ? proxy->lbxClients[0]->client : nullptr;
    if (!own) return BadLbxClientCode;

    // The client's set-up: its prefix, then the authorization name and data
    // it announces, all inside this request.
    const int setupBytes = static_cast<int>(req.Size()) - 8;
    const CARD8* setup = client->requestBuffer + 8;
    if (setupBytes < 12) return BadLength;
    if (setup[0] == 'l' || setup[0] == 'B') {
        Bool swapped = setup[0] == 'B';
        CARD16 nameLength = LoadAt<CARD16>(setup + 6);
        CARD16 dataLength = LoadAt<CARD16>(setup + 8);
        if (swapped) {
            nameLength = Swap16(nameLength);
            dataLength = Swap16(dataLength);
        }
        long need = 12L + ((nameLength + 3) & ~3) + ((dataLength + 3) & ~3);
        if (need > setupBytes) return BadLength;
    }
    XPtr<char> copy(static_cast<char*>(Xalloc(static_cast<unsigned long>(setupBytes))));
    if (!copy) return BadAlloc;
    std::memcpy(copy.get(), setup, static_cast<size_t>(setupBytes));

    Client* carried = AllocLbxClientConnection(own, proxy, LbxFlushClient, LbxCloseClient);
    if (!carried) return BadAlloc;
    carried->requestVector = LbxInitialVector.data();
    LbxClient* nlc = LbxInitClient(proxy, carried, id);
    if (!nlc || !AppendFakeRequest(carried, copy.get(), setupBytes)) {
        CloseDownClient(carried);
        return BadAlloc;
    }
    LbxSetForBlock(nlc);
    return Success;
}

int ProcLbxCloseClient(Client* client) {
    LbxClient* lc = lbxClients[client->index];
    const CARD32 id = RequestView(client).Card32(4);
    if (!lc || lc->id != id) return BadLbxClientCode;
    client->exceptionStatus = 255;
    return 255;
}

int ProcLbxModifySequence(Client* client) {
    const CARD32 adjust = RequestView(client).Card32(4);
    // The sequence counts modulo 2^32: the adjustment (signed on the wire)
    // less this request's own count, in unsigned arithmetic.
    client->sequence += adjust - 1u;
    return Success;
}

int ProcLbxAllowMotion(Client* client) {
    Uncounted(client);
    LbxAllowMotion(client, RequestView(client).Card32(4));
    return Success;
}

int ProcLbxInternAtoms(Client* client) {
    if (!ProxyConnectionOf(client)) return BadLbxClientCode;
    RequestView req(client);
    if (req.Size() < 6) return BadLength;
    const CARD16 count = req.Card16(4);
    // Every name lies inside the request before any is interned.
    std::size_t at = 6;
    for (int i = 0; i < count; i++) {
        if (at + 2 > req.Size()) return BadLength;
        const CARD16 len = req.Card16(at);
        if (len > req.Size() - at - 2) return BadLength;
        at += 2 + len;
    }
    const int size = count > 5 ? 4 * count + 8 : 32;
    XPtr<CARD8> reply(static_cast<CARD8*>(Xcalloc(static_cast<unsigned long>(size))));
    if (!reply) return BadAlloc;
    at = 6;
    for (int i = 0; i < count; i++) {
        const CARD16 len = req.Card16(at);
        Atom atom =
            MakeAtom(reinterpret_cast<const char*>(client->requestBuffer + at + 2), len, TRUE);
        if (atom == BAD_RESOURCE) return BadAlloc;
        StoreAt<CARD32>(reply.get() + 8 + 4 * i, atom);
        at += 2 + len;
    }
    StartLbxReply(client, reply.get(), 0, static_cast<CARD32>((size - 29) / 4));
    SendReply(client, internAtomsLayout, reply.get(), 32);
    WriteReplyData(client, CopySwap32Write, size - 32, reply.get() + 32);
    return Success;
}

int ProcLbxGetWinAttrAndGeom(Client* client) {
    const CARD32 id = RequestView(client).Card32(4);
    Window* pWin = SecurityLookupWindow(id, client, SecurityReadAccess);
    if (!pWin) {
        client->errorValue = id;
        return BadWindow;
    }
    xGetWindowAttributesReply wa{};
    GetWindowAttributes(pWin, client, &wa);
    xGetGeometryReply geom{};
    if (int rc = GetGeometry(client, &geom); rc != Success) return rc;
    // The window's attributes as GetWindowAttributes has them, then its
    // geometry.
    CARD8 reply[GetWinAttrAndGeomSize] = {};
    std::memcpy(reply, &wa, sizeof wa);
    StartLbxReply(client, reply, wa.backingStore, (GetWinAttrAndGeomSize - 32) / 4);
    StoreAt<CARD16>(reply + 42, 0);
    StoreAt<CARD32>(reply + 44, geom.root);
    StoreAt<INT16>(reply + 48, geom.x);
    StoreAt<INT16>(reply + 50, geom.y);
    StoreAt<CARD16>(reply + 52, geom.width);
    StoreAt<CARD16>(reply + 54, geom.height);
    StoreAt<CARD16>(reply + 56, geom.borderWidth);
    reply[58] = geom.depth;
    SendReply(client, getWinAttrAndGeomLayout, reply, GetWinAttrAndGeomSize);
    return Success;
}

int ProcLbxSync(Client* client) {
    Uncounted(client);
    CARD8 reply[32] = {};
    StartLbxReply(client, reply, 0, 0);
    SendReply(client, syncLayout, reply, sizeof reply);
    return Success;
}

int ProcLbxBeginLargeRequest(Client* client) {
    Uncounted(client);
    const CARD32 units = RequestView(client).Card32(4);
    // Bounded as any request is; the product cannot wrap.
    if (units > static_cast<CARD32>(MAXBUFSIZE / 4)) return BadAlloc;
    if (!AllocateLargeReqBuffer(client, static_cast<int>(units * 4))) return BadAlloc;
    return Success;
}

int ProcLbxLargeRequestData(Client* client) {
    Uncounted(client);
    const int bytes = static_cast<int>(client->reqLen * 4) - 4;
    if (!AddToLargeReqBuffer(client, reinterpret_cast<const char*>(client->requestBuffer + 4),
                             bytes))
        return BadAlloc;
    return Success;
}

int ProcLbxEndLargeRequest(Client* client) {
    return ProcLbxLargeRequestData(client);
}

int ProcLbxInvalidateTagRequest(Client* client) {
    Uncounted(client);
    return ProcLbxInvalidateTag(client);
}

// Compact drawing requests come only from carried clients.
template <CARD8 Opcode, LbxPolyDecoder Decode> int ProcLbxPoly(Client* client) {
    if (!lbxClients[client->index]) return BadLbxClientCode;
    return LbxDecodePoly(client, Opcode, Decode);
}
template <RequestProc Decode> int ProcLbxCarried(Client* client) {
    if (!lbxClients[client->index]) return BadLbxClientCode;
    return Decode(client);
}

// The count of InternAtoms, then each name's length, stepping over the
// names; a name past the end stops the swap and the handler refuses it.
int SwapAtomNames(CARD8* request, std::size_t bytes) {
    if (bytes < 6) return Success;
    SwapFieldAt<CARD16>(request, 4);
    const CARD16 count = LoadAt<CARD16>(request + 4);
    std::size_t at = 6;
    for (int i = 0; i < count && at + 2 <= bytes; i++) {
        SwapFieldAt<CARD16>(request, at);
        at += 2 + std::size_t{LoadAt<CARD16>(request + at)};
    }
    return Success;
}

// The request reader takes EndLargeRequest; one that gets here is served
// as data for a connection of our order only.
int RefuseSwapped(Client*) {
    return BadRequest;
}

constexpr CARD8 X_LbxChangeProperty = 23;
constexpr CARD8 X_LbxGetProperty = 24;
constexpr CARD8 X_LbxGrabCmap = 40;

// Switch (3) and Delta (9) are taken by the request reader.  The compact
// graphics requests describe their fixed part only: the ids and values
// after it are decoded, and checked, by their handlers.
constexpr std::array lbxRequests = {
    Request(0, ProcLbxQueryVersion).Exact(1),
    Request(1, ProcLbxStartProxy).AtLeast(1),
    Request(2, ProcLbxStopProxy).Exact(1),
    Request(4, ProcLbxNewClient).AtLeast(2).Card32(4),
    Request(5, ProcLbxCloseClient).Exact(2).Card32(4),
    Request(6, ProcLbxModifySequence).Exact(2).Card32(4),
    Request(7, ProcLbxAllowMotion).Exact(2).Card32(4),
    Request(8, ProcLbxIncrementPixel).Exact(3).Card32(4, 8),
    Request(10, ProcLbxGetModifierMapping).Exact(1),
    Request(12, ProcLbxInvalidateTagRequest).Exact(2).Card32(4),
    Request(13, ProcLbxPoly<X_PolyPoint, LbxDecodePoints>).AtLeast(2),
    Request(14, ProcLbxPoly<X_PolyLine, LbxDecodePoints>).AtLeast(2),
    Request(15, ProcLbxPoly<X_PolySegment, LbxDecodeSegment>).AtLeast(2),
    Request(16, ProcLbxPoly<X_PolyRectangle, LbxDecodeRectangle>).AtLeast(2),
    Request(17, ProcLbxPoly<X_PolyArc, LbxDecodeArc>).AtLeast(2),
    Request(18, ProcLbxCarried<LbxDecodeFillPoly>).AtLeast(2),
    Request(19, ProcLbxPoly<X_PolyFillRectangle, LbxDecodeRectangle>).AtLeast(2),
    Request(20, ProcLbxPoly<X_PolyFillArc, LbxDecodeArc>).AtLeast(2),
    Request(21, ProcLbxGetKeyboardMapping).Exact(2),
    Request(22, ProcLbxQueryFont).Exact(2).Card32(4),
    Request(X_LbxChangeProperty, ProcLbxChangeProperty).Exact(6).Card32(4, 8, 12, 20),
    Request(X_LbxGetProperty, ProcLbxGetProperty).Exact(7).Card32(4, 8, 12, 20, 24),
    Request(25, ProcLbxTagData).AtLeast(3).Card32(4, 8),
    Request(26, ProcLbxCarried<LbxDecodeCopyArea>).AtLeast(2),
    Request(27, ProcLbxCarried<LbxDecodeCopyPlane>).AtLeast(3).Card32(4),
    Request(28, ProcLbxCarried<LbxDecodePolyText>).AtLeast(2),
    Request(29, ProcLbxCarried<LbxDecodePolyText>).AtLeast(2),
    Request(30, ProcLbxCarried<LbxDecodeImageText>).AtLeast(2),
    Request(31, ProcLbxCarried<LbxDecodeImageText>).AtLeast(2),
    Request(32, ProcLbxQueryExtension).AtLeast(2).Card32(4),
    Request(33, ProcLbxCarried<LbxDecodePutImage>).AtLeast(2),
    Request(34, ProcLbxCarried<LbxDecodeGetImage>).Exact(6).Card32(4, 16).Card16(8, 10, 12, 14),
    Request(35, ProcLbxBeginLargeRequest).Exact(2).Card32(4),
    Request(36, ProcLbxLargeRequestData).AtLeast(1),
    Request(X_LbxEndLargeRequest, ProcLbxEndLargeRequest).AtLeast(1).SwappedBy(RefuseSwapped),
    Request(38, ProcLbxInternAtoms).AtLeast(1).SwapListWith(SwapAtomNames),
    Request(39, ProcLbxGetWinAttrAndGeom).Exact(2).Card32(4),
    Request(X_LbxGrabCmap, ProcLbxGrabCmap).Exact(2).Card32(4),
    Request(41, ProcLbxReleaseCmap).Exact(2).Card32(4),
    Request(42, ProcLbxAllocColor).Exact(5).Card32(4, 8).Card16(12, 14, 16),
    // Not even its length is turned round.
    Request(43, ProcLbxSync).SwappedBy(ProcLbxSync),
};
static_assert(AllConsistent(lbxRequests) && OpcodesDistinct(lbxRequests));

int ProcLbxDispatch(Client* client) {
    return DispatchMinor(client, lbxRequests);
}

int SProcLbxDispatch(Client* client) {
    return SwappedDispatchMinor(client, lbxRequests);
}

void LbxResetProc(Extension*) {
    LbxResetTags();
    uid_seed = 0;
}

} // namespace

LbxProxy* LbxPidToProxy(int pid) {
    for (LbxProxy* p = proxyList; p; p = p->next)
        if (p->pid == pid) return p;
    return nullptr;
}

LbxClient* LbxInitClient(LbxProxy* proxy, Client* client, XID id) {
    int slot = 0;
    while (slot < MAX_LBX_CLIENTS && proxy->lbxClients[slot])
        slot++;
    if (slot == MAX_LBX_CLIENTS) return nullptr;
    auto* lc = static_cast<LbxClient*>(Xcalloc(sizeof(LbxClient)));
    if (!lc) return nullptr;
    lc->id = id;
    lc->client = client;
    lc->proxy = proxy;
    client->readRequestProc = LbxReadRequestFromClient;
    lbxClients[client->index] = lc;
    proxy->lbxClients[slot] = lc;
    if (slot > proxy->maxIndex) proxy->maxIndex = slot;
    proxy->numClients++;
    return lc;
}

Bool LbxUnswapHeldRequest(Client* client) {
    CARD8* request = client->requestBuffer;
    if (request[0] != LbxReqCode) return UnswapHeldRequest(client);
    const CARD8 minor = request[1];
    if (minor != X_LbxChangeProperty && minor != X_LbxGetProperty && minor != X_LbxGrabCmap)
        return FALSE;
    for (const RequestSpec& spec : lbxRequests) {
        if (spec.opcode != minor) continue;
        // It passed its length check, so its fields lie inside it.
        (void)SwapRequestFields(spec, request, client->reqLen);
        SwapFields16(request, 2);
        return TRUE;
    }
    return FALSE;
}

void LbxFreeClient(Client* client) {
    LbxClient* lc = lbxClients[client->index];
    if (!lc) return;
    LbxProxy* proxy = lc->proxy;
    if (lc != proxy->lbxClients[0]) {
        if (proxy->curRecv == lc)
            LbxSwitchRecv(proxy, nullptr);
        else if (proxy->curDix == lc)
            LbxSwitchRecv(proxy, proxy->curRecv);
    }
    if (proxy->curRecv == lc) proxy->curRecv = nullptr;
    if (proxy->curDix == lc) proxy->curDix = nullptr;
    proxy->numClients--;
    lbxClients[client->index] = nullptr;
    for (int i = 0; i <= proxy->maxIndex; i++)
        if (proxy->lbxClients[i] == lc) proxy->lbxClients[i] = nullptr;
    while (proxy->maxIndex >= 0 && !proxy->lbxClients[proxy->maxIndex])
        proxy->maxIndex--;
    Xfree(lc->gfx_buffer);
    client->readRequestProc = StandardReadRequestFromClient;
    Xfree(lc);
}

void LbxSendProxyEvent(LbxProxy* proxy, CARD8 subtype, CARD32 a, CARD32 b, CARD32 c,
                       Bool withSequence) {
    LbxClient* own = proxy->lbxClients[0];
    if (!own || !own->client || own->client->clientGone) return;
    Client* client = own->client;
    CARD8 ev[32] = {};
    ev[0] = static_cast<CARD8>(LbxEventCode);
    ev[1] = subtype;
    if (withSequence) Put16(ev + 2, static_cast<CARD16>(client->sequence), client->swapped);
    Put32(ev + 4, a, client->swapped);
    Put32(ev + 8, b, client->swapped);
    Put32(ev + 12, c, client->swapped);
    WriteToClient(client, sizeof ev, reinterpret_cast<const char*>(ev));
}

void LbxCloseClient(Client* client) {
    LbxClient* lc = lbxClients[client->index];
    if (!lc) return;
    LbxProxy* proxy = lc->proxy;
    XID id = lc->id;
    Bool own = lc == proxy->lbxClients[0];
    LbxFreeClient(client);
    if (own) {
        isItTimeToYield = true;
        CloseDownFileDescriptor(client);
        LbxShutdownProxy(proxy);
        return;
    }
    LbxSendProxyEvent(proxy, LbxCloseEvent, id, 0, 0, TRUE);
    LbxForceOutput(proxy);
}

void LbxShutdownProxy(LbxProxy* proxy) {
    if (proxy->compHandle) lbxCompressWorkProcCount--;
    Client* carried[MAX_LBX_CLIENTS];
    int n = 0;
    for (int i = 0; i <= proxy->maxIndex; i++)
        if (LbxClient* lc = proxy->lbxClients[i]) carried[n++] = lc->client;
    for (int i = 0; i < n; i++) {
        LbxClient* lc = lbxClients[carried[i]->index];
        if (lc && lc->proxy == proxy && !carried[i]->clientGone) CloseDownClient(carried[i]);
    }
    // Records of clients already gone (retained) lose their proxy now.
    for (int i = 0; i <= proxy->maxIndex; i++)
        if (LbxClient* lc = proxy->lbxClients[i]) LbxFreeClient(lc->client);
    while (proxy->grabbedCmaps)
        LbxReleaseCmap(proxy->grabbedCmaps, FALSE);
    LbxFlushTags(proxy);
    LbxFreeProxy(proxy);
}

void LbxFreeProxy(LbxProxy* proxy) {
    LBXFreeDeltaCache(&proxy->indeltas);
    LBXFreeDeltaCache(&proxy->outdeltas);
    LbxFreeOsBuffers(proxy);
    Xfree(proxy->tempDeltaBuf);
    Xfree(proxy->tempEncodeBuf);
    Xfree(proxy->oDeltaBuf);
    if (proxy->compHandle) proxy->streamOpts.streamCompFreeHandle(proxy->compHandle);
    Xfree(proxy->bitmapCompMethods);
    Xfree(proxy->pixmapCompMethods);
    if (proxy->pixmapCompDepths)
        for (int i = 0; i < proxy->numPixmapCompMethods; i++)
            Xfree(proxy->pixmapCompDepths[i]);
    Xfree(proxy->pixmapCompDepths);
    for (LbxProxy** p = &proxyList; *p; p = &(*p)->next) {
        if (*p == proxy) {
            *p = proxy->next;
            break;
        }
    }
    if (!proxyList) DeleteCallback(&ReplyCallback, LbxReplyCallback, nullptr);
    Xfree(proxy);
}

void LbxExtensionInit() {
    lbxCompressWorkProcCount = 0;
    proxyList = nullptr;
    uid_seed = 0;
    Extension* extension = AddExtension("LBX", LbxNumberEvents, LbxNumberErrors, ProcLbxDispatch,
                                        SProcLbxDispatch, LbxResetProc, StandardMinorOpcode);
    if (!extension) return;
    DescribeExtensionRequests(extension->base, lbxRequests);
    LbxReqCode = extension->base;
    LbxEventCode = extension->eventBase;
    BadLbxClientCode = extension->errorBase;
    LbxInstallOsHooks();
    LbxDixInit();
    if (!LbxCmapInit()) ErrorF("LBX: colormap grabs are not available\n");
    LbxSetupInit();
    DeclareExtensionSecurity("LBX", TRUE);
}
