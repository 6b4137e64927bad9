// Requests of the clients behind a proxy arrive in one stream cut into runs
// by Switch; each is served as its client's, or parked in that client's own
// buffer while it may not run.  Their output is queued on the proxy, with a
// switch event whenever the sending client changes.
#include "extensions/lbx/lbxio.h"

#include <cerrno>
#include <cstring>
#include <sys/uio.h>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/requestview.h"
#include "core/resource/dixutils.h"
#include "core/swap/swap.h"
#include "extensions/lbx/lbxproxy.h"
#include "extensions/lbx/lbxreencode.h"
#include "os/io.h"
#include "os/osdep.h"
#include "os/transport/transport.h"

int lbxCompressWorkProcCount;

namespace {

// Requests that do not enter the input delta cache.
constexpr bool NotCacheable(int minor) {
    switch (minor) {
    case 0:
    case 1:
    case 3:
    case 4:
    case 7:
    case 9:
    case 11:
    case 32:
    case 35:
    case 36:
    case 37:
    case 38:
        return true;
    default:
        return false;
    }
}

Client* OwnClient(const LbxProxy* proxy) {
    const LbxClient* own = proxy->lbxClients[0];
    return own ? own->client : nullptr;
}

Bool IsEndLargeRequest(const Client* client) {
    return client->requestBuffer[0] == LbxReqCode &&
           client->requestBuffer[1] == X_LbxEndLargeRequest;
}

// Requests still buffered on the proxy's connection must be served even
// when its socket has nothing new.
void NoteBufferedInput(LbxProxy* proxy) {
    Client* own = OwnClient(proxy);
    ClientConnection* oc = own ? own->connection : nullptr;
    const RequestBuffer* oci = oc ? oc->input : nullptr;
    if (!oci) return;
    const char* next = oci->bufptr + oci->lenLastReq;
    long left = oci->buffer + oci->bufcnt - next;
    if (left < 4) return;
    CARD16 len;
    std::memcpy(&len, next + 2, 2);
    if (own->swapped) len = Swap16(len);
    if (left >= 4L * len) AvailableClientInput(own);
}

void RecycleOutput(ReplyBuffer* b) {
    if (b->size <= BUFWATERMARK) {
        b->count = 0;
        b->nocompress = FALSE;
        b->next = FreeOutputs;
        FreeOutputs = b;
    } else {
        Xfree(b->buf);
        Xfree(b);
    }
}

ReplyBuffer* TakeOutputBuffer(int size) {
    ReplyBuffer* b = FreeOutputs;
    if (b && b->size >= size) {
        FreeOutputs = b->next;
        b->next = nullptr;
        return b;
    }
    int want = size > BUFSIZE ? size : BUFSIZE;
    XPtr<ReplyBuffer> fresh = XPtrArray<ReplyBuffer>(1);
    if (!fresh) return nullptr;
    fresh->buf = static_cast<char*>(Xalloc(static_cast<unsigned long>(want)));
    if (!fresh->buf) return nullptr;
    fresh->next = nullptr;
    fresh->size = want;
    fresh->count = 0;
    fresh->nocompress = FALSE;
    fresh->start = 0;
    return fresh.release();
}

void Enqueue(LbxProxy* proxy, ReplyBuffer* b) {
    b->next = nullptr;
    if (proxy->outputLast)
        proxy->outputLast->next = b;
    else
        proxy->outputFirst = b;
    proxy->outputLast = b;
}

Bool LbxWaitForUnblocked(Client* client, pointer) {
    LbxClient* lc = lbxClients[client->index];
    if (client->clientGone || !lc) return TRUE;
    if (LbxIsClientBlocked(lc)) return FALSE;
    LbxProxy* proxy = lc->proxy;
    LbxClient* dix = proxy->curDix;
    if (dix && dix != lc && dix->reqs_pending && !LbxIsClientBlocked(dix)) return FALSE;
    lc->input_blocked = FALSE;
    // Drained meanwhile: the stream stays with the client switched to.
    if (!lc->reqs_pending) return TRUE;
    SwitchClientInput(client, TRUE);
    proxy->curDix = lc;
    return TRUE;
}

Bool LbxWaitForUngrab(Client* client, pointer) {
    LbxClient* lc = lbxClients[client->index];
    if (client->clientGone || !lc) return TRUE;
    if (GrabInProgress) return FALSE;
    LbxProxy* proxy = lc->proxy;
    proxy->grabClient = 0;
    LbxSendProxyEvent(proxy, LbxListenToAll, 0, 0, 0, FALSE);
    LbxForceOutput(proxy);
    return TRUE;
}

// Writes as much as the connection takes; bytes written, or -1.
long LbxWrite(TransportConnection* trans, LbxProxy* proxy, const char* data, long length) {
    long done = 0;
    long todo = length;
    while (done < length) {
        struct iovec iov = {const_cast<char*>(data + done),
                            static_cast<size_t>(todo < length - done ? todo : length - done)};
        errno = 0;
        long n = proxy->compHandle ? proxy->streamOpts.streamCompWriteV(proxy->compHandle, &iov, 1)
                 : trans           ? _XSERVTransWritev(trans, &iov, 1)
                                   : -1;
        if (n >= 0) {
            done += n;
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK || (errno == EMSGSIZE && todo <= 1)) break;
        if (errno == EMSGSIZE) {
            todo = (todo < length - done ? todo : length - done) / 2;
            continue;
        }
        return -1;
    }
    return done;
}

// The proxy's own connection carries every client's stream: it is ignored
// as any connection is, its descriptor no longer read, since what it sends
// next cannot be parked anywhere but where it already is.
Bool SetIgnored(Client* client, Bool ignored) {
    LbxClient* lc = lbxClients[client->index];
    if (!lc || lc == lc->proxy->lbxClients[0]) return FALSE;
    lc->ignored = ignored;
    return TRUE;
}

void SetForBlock(Client* client) {
    if (LbxClient* lc = lbxClients[client->index]) LbxSetForBlock(lc);
}

Client* ProxyClient(LbxProxy* proxy) {
    return OwnClient(proxy);
}

int StreamRead(LbxProxy* proxy, char* buf, int size) {
    if (!proxy->compHandle) return -2;
    return proxy->streamOpts.streamCompRead(proxy->compHandle, buf, size);
}

} // namespace

Bool LbxIsClientBlocked(const LbxClient* lc) {
    if (lc->ignored) return TRUE;
    const LbxProxy* proxy = lc->proxy;
    return GrabInProgress && GrabInProgress != lc->client->index && lc != proxy->lbxClients[0];
}

void LbxSetForBlock(LbxClient* lc) {
    lc->reqs_pending++;
    if (!lc->input_blocked) {
        lc->input_blocked = TRUE;
        if (!QueueWorkProc(LbxWaitForUnblocked, lc->client, nullptr)) lc->input_blocked = FALSE;
    }
}

void LbxSwitchRecv(LbxProxy* proxy, LbxClient* lc) {
    proxy->curRecv = lc;
    LbxClient* target = lc;
    if (!target || !target->client || target->client->clientGone) target = proxy->lbxClients[0];
    if (!target) return;
    SwitchClientInput(target->client, FALSE);
    proxy->curDix = target;
    NoteBufferedInput(proxy);
}

void LbxServerGrab(LbxProxy* proxy) {
    Client* grabber = clients[GrabInProgress];
    LbxClient* glc = grabber ? lbxClients[grabber->index] : nullptr;
    CARD32 id = glc && glc->proxy == proxy ? glc->id : 0xFFFFFFFFu;
    LbxSendProxyEvent(proxy, LbxListenToOne, id, 0, 0, FALSE);
    LbxForceOutput(proxy);
    Client* own = OwnClient(proxy);
    if (!proxy->grabClient && own) (void)QueueWorkProc(LbxWaitForUngrab, own, nullptr);
    proxy->grabClient = GrabInProgress;
}

Bool LbxCheckCompressInput(Client*, pointer) {
    if (!lbxCompressWorkProcCount) return TRUE;
    for (LbxProxy* proxy = proxyList; proxy; proxy = proxy->next) {
        if (!proxy->compHandle) continue;
        if (proxy->streamOpts.streamCompInputAvail(proxy->compHandle))
            if (Client* own = OwnClient(proxy)) AvailableClientInput(own);
    }
    return FALSE;
}

void LbxPrimeInput(Client* client, LbxProxy* proxy) {
    if (!proxy->compHandle) return;
    if (!HandOverUnreadInput(client, proxy->streamOpts.streamCompStuffInput, proxy->compHandle))
        MarkClientException(client);
}

int ProcLbxSwitch(Client* client) {
    LbxClient* lc = lbxClients[client->index];
    if (!lc) return BadLbxClientCode;
    LbxProxy* proxy = lc->proxy;
    if (client->reqLen != 2) return BadLength;
    RequestView req(client);
    CARD32 id = req.Card32(4);
    if (LbxProxySwapped(proxy)) id = Swap32(id);
    for (int i = 0; i <= proxy->maxIndex; i++) {
        LbxClient* c = proxy->lbxClients[i];
        if (c && c->id == id) {
            LbxSwitchRecv(proxy, c);
            return Success;
        }
    }
    LbxSwitchRecv(proxy, nullptr);
    return BadLbxClientCode;
}

int LbxReadRequestFromClient(Client* client) {
    LbxClient* lc = lbxClients[client->index];
    if (!lc) return StandardReadRequestFromClient(client);
    LbxProxy* proxy = lc->proxy;
    if (GrabInProgress && GrabInProgress != proxy->grabClient) LbxServerGrab(proxy);
    Bool blocked = LbxIsClientBlocked(lc);

    if (lc->reqs_pending && !blocked) {
        int len = StandardReadRequestFromClient(client);
        // Parked requests are complete: anything else is a broken record.
        if (len <= 0) {
            lc->reqs_pending = 0;
            return -1;
        }
        if (IsEndLargeRequest(client)) len = PrepareLargeReqBuffer(client);
        if (--lc->reqs_pending == 0 && proxy->curRecv != lc) LbxSwitchRecv(proxy, proxy->curRecv);
        return len;
    }

    Client* own = OwnClient(proxy);
    if (!own) return -1;
    int len;
    while ((len = StandardReadRequestFromClient(own)) > 0) {
        client->requestBuffer = own->requestBuffer;
        client->reqLen = own->reqLen;
        if (client->clientState == ClientStateRunning) {
            const CARD8* req = client->requestBuffer;
            bool lbx = req[0] == LbxReqCode;
            int minor = req[1];
            bool cacheable = !(lbx && minor <= LbxMaxMinor && NotCacheable(minor));
            if (lbx && minor == X_LbxSwitch) {
                (void)ProcLbxSwitch(client);
                return 0;
            }
            if (lbx && minor == X_LbxDelta) {
                int rebuilt = DecodeLbxDelta(client);
                if (rebuilt > 0) len = rebuilt;
            } else if (lbx && minor == X_LbxEndLargeRequest && !blocked) {
                len = PrepareLargeReqBuffer(client);
            }
            if (cacheable && len > 8 && len <= proxy->indeltas.maxDeltasize)
                LBXAddDeltaIn(&proxy->indeltas, client->requestBuffer, len);
        }
        if (own->swapped != client->swapped) {
            CARD8* req = client->requestBuffer;
            CARD8 t = req[2];
            req[2] = req[3];
            req[3] = t;
        }
        if (!blocked) return len;
        if (!AppendFakeRequest(client, reinterpret_cast<const char*>(client->requestBuffer), len)) {
            // Past what one client may park: refused as it arrives.
            client->sequence++;
            SendErrorToClient(client, client->requestBuffer[0], client->requestBuffer[1], 0,
                              BadAlloc);
            continue;
        }
        LbxSetForBlock(lc);
    }
    return len;
}

int LbxClientOutput(Client* client, ClientConnection* oc, const char* data, int count,
                    Bool nocompress) {
    LbxProxy* proxy = oc->proxy;
    if (!proxy) return -1;
    if (ReplyBuffer* pending = oc->output) {
        oc->output = nullptr;
        if (!LbxAppendOutput(proxy, client, pending)) return -1;
    }
    if (count <= 0 || !data) return 0;
    NewOutputPending = TRUE;
    FdMaskSet(OutputPending, oc->fd);
    int padded = (count + 3) & ~3;
    ReplyBuffer* b = TakeOutputBuffer(padded);
    if (!b) {
        MarkClientException(client);
        return -1;
    }
    b->count = padded;
    b->nocompress = nocompress;
    std::memcpy(b->buf, data, static_cast<size_t>(count));
    std::memset(b->buf + count, 0, static_cast<size_t>(padded - count));
    if (!nocompress && b->count < b->size) {
        oc->output = b;
    } else if (!LbxAppendOutput(proxy, client, b)) {
        return -1;
    }
    return count;
}

int UncompressedWriteToClient(Client* client, int count, const char* data) {
    ClientConnection* oc = client->connection;
    if (!oc || !oc->proxy || !lbxClients[client->index]) return WriteToClient(client, count, data);
    return LbxClientOutput(client, oc, data, count, TRUE);
}

Bool LbxAppendOutput(LbxProxy* proxy, Client* client, ReplyBuffer* b) {
    LbxClient* lc = lbxClients[client->index];
    if (!lc) {
        RecycleOutput(b);
        return TRUE;
    }
    ReplyBuffer* last = proxy->outputLast;
    // Only the client's own earlier data may join a reply split across buffers.
    bool joinable = last && proxy->lastQueuedIndex == client->index;
    int pcount = joinable ? last->count : 0;
    LbxReencodeOutput(client, joinable ? last->buf : nullptr, &pcount, b->buf, &b->count);
    if (joinable) last->count = pcount;
    if (b->count <= 0) {
        RecycleOutput(b);
        return TRUE;
    }
    if (proxy->cur_send_id != lc->id && proxy->lbxClients[0]) {
        if (!last || last->size - last->count < 8) {
            last = TakeOutputBuffer(BUFSIZE);
            if (!last) {
                MarkClientException(client);
                RecycleOutput(b);
                return FALSE;
            }
            Enqueue(proxy, last);
        }
        char* ev = last->buf + last->count;
        std::memset(ev, 0, 8);
        ev[0] = static_cast<char>(LbxEventCode);
        ev[1] = static_cast<char>(LbxSwitchEvent);
        CARD32 id = LbxProxySwapped(proxy) ? Swap32(lc->id) : lc->id;
        std::memcpy(ev + 4, &id, 4);
        last->count += 8;
        proxy->cur_send_id = lc->id;
    }
    Enqueue(proxy, b);
    proxy->lastQueuedIndex = client->index;
    return TRUE;
}

void LbxForceOutput(LbxProxy* proxy) {
    for (int i = proxy->maxIndex; i >= 0; i--) {
        LbxClient* lc = proxy->lbxClients[i];
        if (!lc || !lc->client) continue;
        ClientConnection* oc = lc->client->connection;
        if (!oc || !oc->output) continue;
        ReplyBuffer* b = oc->output;
        oc->output = nullptr;
        (void)LbxAppendOutput(proxy, lc->client, b);
    }
}

int LbxFlushClient(Client* client, ClientConnection* oc, const char* extra, int extraCount) {
    if (extra) return LbxClientOutput(client, oc, extra, extraCount, FALSE);
    LbxProxy* proxy = oc->proxy;
    Client* own = proxy ? OwnClient(proxy) : nullptr;
    if (!own || !own->connection) return 0;
    ClientConnection* ooc = own->connection;
    LbxForceOutput(proxy);
    while (ReplyBuffer* b = proxy->outputFirst) {
        bool plain = proxy->compHandle && b->nocompress;
        if (plain) proxy->streamOpts.streamCompOff(proxy->compHandle);
        long n = LbxWrite(ooc->trans_conn, proxy, b->buf, b->count);
        if (plain) proxy->streamOpts.streamCompOn(proxy->compHandle);
        if (n < 0) {
            // The descriptor stays until the close, so that no new
            // connection takes its number meanwhile.
            if (ooc->trans_conn) _XSERVTransDisconnect(ooc->trans_conn);
            LbxFreeOsBuffers(proxy);
            MarkClientException(own);
            return 0;
        }
        if (n < b->count) {
            std::memmove(b->buf, b->buf + n, static_cast<size_t>(b->count - n));
            b->count -= static_cast<int>(n);
            break;
        }
        proxy->outputFirst = b->next;
        if (!proxy->outputFirst) {
            proxy->outputLast = nullptr;
            proxy->lastQueuedIndex = -1;
        }
        RecycleOutput(b);
    }
    bool held = false;
    if (proxy->compHandle) {
        errno = 0;
        int left = proxy->streamOpts.streamCompFlush(proxy->compHandle);
        held = left > 0 || (left < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    }
    if (held || proxy->outputFirst) {
        FdMaskSet(ClientsWriteBlocked, ooc->fd);
        AnyClientsWriteBlocked = TRUE;
    } else {
        FdMaskClear(ClientsWriteBlocked, ooc->fd);
        if (FdMaskIsEmpty(ClientsWriteBlocked)) AnyClientsWriteBlocked = FALSE;
    }
    return 0;
}

void LbxFreeOsBuffers(LbxProxy* proxy) {
    while (ReplyBuffer* b = proxy->outputFirst) {
        proxy->outputFirst = b->next;
        Xfree(b->buf);
        Xfree(b);
    }
    proxy->outputLast = nullptr;
    proxy->lastQueuedIndex = -1;
}

void LbxInstallOsHooks() {
    lbxOsHooks = LbxOsHooks{SetIgnored, SetForBlock, ProxyClient, StreamRead};
}
