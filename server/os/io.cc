// Request input: one complete request at a time, served in place in the
// connection's buffer, and the pools of idle buffers.
#include "os/io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/client.h"
#include "core/dispatch/dispatch.h"
#include "core/resource/dixutils.h"
#include "os/osdep.h"
#include "os/transport/transport.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "request lengths are read in host order");

namespace {

RequestBuffer* FreeInputs;
ClientConnection* AvailableInput;
int timesThisConnection;
// The connection whose last read filled its buffer: its socket likely holds
// more, so its turn may end without the wait polling for it, a few turns
// at most between two polls so that the others are still heard.
ClientConnection* FilledByLastRead;
constexpr int MaxTurnsWithoutPoll = 4;

constexpr int MAX_TIMES_PER = 10; // requests in a row before a client yields
// A read that fills the buffer leaves more in the socket: the buffer is
// widened to this and the rest taken at once, up to it.
constexpr int ReadBound = 64 * 1024;
static_assert(ReadBound > BUFWATERMARK, "a widened buffer is cut back and not pooled");

CARD16 Get16(const char* p, Bool swapped) {
    CARD16 v;
    std::memcpy(&v, p, 2);
    return swapped ? static_cast<CARD16>((v >> 8) | (v << 8)) : v;
}

CARD32 Get32(const char* p, Bool swapped) {
    CARD32 v;
    std::memcpy(&v, p, 4);
    return swapped ? __builtin_bswap32(v) : v;
}

void YieldControl() {
    isItTimeToYield = true;
    timesThisConnection = 0;
}

void YieldControlNoInput(int fd) {
    YieldControl();
    FdMaskClear(ClientsWithInput, fd);
}

long Gotnow(const RequestBuffer* oci) {
    return oci->bufcnt - (oci->bufptr - oci->buffer);
}

// The header at p (avail bytes there): sets *needed to the request's bytes
// and returns TRUE, or FALSE with *needed the header size still missing.
// *big tells whether the extended form is used.
Bool RequestLength(const char* p, long avail, const Client* client, unsigned long long* needed,
                   Bool* big) {
    *big = FALSE;
    if (avail < 4) {
        *needed = 4;
        return FALSE;
    }
    CARD16 len = Get16(p + 2, client->swapped);
    if (len == 0 && client->bigRequests) {
        *big = TRUE;
        if (avail < 8) {
            *needed = 8;
            return FALSE;
        }
        *needed = 4ULL * Get32(p + 4, client->swapped);
        return TRUE;
    }
    *needed = 4ULL * len;
    return TRUE;
}

// The next request after the current one is complete.
Bool NextComplete(const char* p, long avail, const Client* client) {
    unsigned long long needed;
    Bool big;
    if (!RequestLength(p, avail, client, &needed, &big)) return FALSE;
    if (big && needed < 8) needed = 8;
    return static_cast<unsigned long long>(avail) >= needed;
}

// Takes away the buffer that another connection's last read emptied.
void ReleaseForeignInput(ClientConnection* oc) {
    ClientConnection* idle = AvailableInput;
    AvailableInput = nullptr;
    if (!idle || idle == oc || !idle->input) return;
    RequestBuffer* oci = idle->input;
    idle->input = nullptr;
    if (oci->size > BUFWATERMARK) {
        Xfree(oci->buffer);
        Xfree(oci);
    } else {
        oci->next = FreeInputs;
        oci->bufptr = oci->buffer;
        oci->bufcnt = 0;
        oci->lenLastReq = 0;
        FreeInputs = oci;
    }
}

RequestBuffer* TakeInput(ClientConnection* oc) {
    if (oc->input) return oc->input;
    RequestBuffer* oci = FreeInputs;
    if (oci) {
        FreeInputs = oci->next;
        oci->next = nullptr;
    } else {
        oci = AllocateInputBuffer();
    }
    oc->input = oci;
    return oci;
}

// One widened buffer given back at a cut-back, kept for the next widening
// so that a stream of batches does not allocate and poison 64 KB each time.
char* spareWide;
// Likewise one buffer grown for a big request, up to this size, for the
// next big request it holds: a stream of them then neither allocates (and
// zeroes) nor copies a buffer per request.  One for the whole server.
constexpr long SpareBound = 1L << 20;
char* spareGrown;
long spareGrownSize;

// A buffer no connection uses any more: kept as the spare of its kind, or
// freed.
void RetireInput(char* buffer, long size) {
    if (size == ReadBound && !spareWide) {
        spareWide = buffer;
    } else if (size > ReadBound && size <= SpareBound) {
        Xfree(spareGrown);
        spareGrown = buffer;
        spareGrownSize = size;
    } else {
        Xfree(buffer);
    }
}

// Moves the buffer's bytes to a block of `size` bytes (`block` when given),
// keeping the current request's offset; FALSE (buffer unchanged) when
// memory is short.
Bool MoveInput(RequestBuffer* oci, long size, char* block) {
    char* moved = block ? block : static_cast<char*>(Xalloc(static_cast<unsigned long>(size)));
    if (!moved) return FALSE;
    long offset = oci->bufptr - oci->buffer;
    std::memcpy(moved, oci->buffer, static_cast<std::size_t>(oci->bufcnt));
    RetireInput(oci->buffer, oci->size);
    oci->buffer = moved;
    oci->bufptr = moved + offset;
    oci->size = static_cast<int>(size);
    return TRUE;
}

Bool WidenInput(RequestBuffer* oci) {
    return MoveInput(oci, ReadBound, std::exchange(spareWide, nullptr));
}

// Resizes the buffer keeping the current request's offset; FALSE (buffer
// unchanged) when memory is short.
Bool ResizeInput(RequestBuffer* oci, long size) {
    long offset = oci->bufptr - oci->buffer;
    char* grown = static_cast<char*>(Xrealloc(oci->buffer, static_cast<unsigned long>(size)));
    if (!grown) return FALSE;
    oci->buffer = grown;
    oci->bufptr = grown + offset;
    oci->size = static_cast<int>(size);
    return TRUE;
}

// Room for a request of size bytes: the spare grown buffer when it holds
// that much.
Bool GrowInput(RequestBuffer* oci, long size) {
    if (spareGrown && spareGrownSize >= size) {
        const long spareSize = spareGrownSize;
        return MoveInput(oci, spareSize, std::exchange(spareGrown, nullptr));
    }
    return ResizeInput(oci, size);
}

// A proxy connection reads through its stream's decompressor when it has one.
long ProxyRead(ClientConnection* oc, char* buf, int size) {
    int got = lbxOsHooks.StreamRead(oc->proxy, buf, size);
    return got == -2 ? _XSERVTransRead(oc->trans_conn, buf, size) : got;
}

int PlainStreamRead(LbxProxy*, char*, int) {
    return -2;
}
Bool NotCarried(Client*, Bool) {
    return FALSE;
}
void NoBlock(Client*) {}
Client* NoProxyClient(LbxProxy*) {
    return nullptr;
}

void FreeInputRecord(RequestBuffer* oci) {
    if (!oci) return;
    Xfree(oci->buffer);
    Xfree(oci);
}

// A carried client's request comes from the proxy's stream or from its own
// buffer; either way it is read again from its own buffer, once the proxy
// may switch to it.
void ResetCarriedRequest(Client* client, ClientConnection* oc) {
    RequestBuffer* oci = oc->input;
    auto* at = reinterpret_cast<char*>(client->requestBuffer);
    if (oci && at >= oci->buffer && at < oci->buffer + oci->bufcnt) {
        oci->lenLastReq = 0;
    } else if (!AppendFakeRequest(client, at, static_cast<int>(client->reqLen * 4))) {
        MarkClientException(client);
        return;
    }
    lbxOsHooks.SetForBlock(client);
    YieldControl();
}

ClientConnection lbxAvailableInput;

} // namespace

LbxOsHooks lbxOsHooks = {NotCarried, NoBlock, NoProxyClient, PlainStreamRead};

RequestBuffer* AllocateInputBuffer() {
    auto oci = XPtrArray<RequestBuffer>(1);
    if (!oci) return nullptr;
    oci->buffer = static_cast<char*>(Xalloc(BUFSIZE));
    if (!oci->buffer) return nullptr;
    oci->next = nullptr;
    oci->size = BUFSIZE;
    oci->bufptr = oci->buffer;
    oci->bufcnt = 0;
    oci->lenLastReq = 0;
    return oci.release();
}

namespace {

// The reader's general case: reads, grows and cuts back the buffer, the
// extended form, and the end of a turn.
[[gnu::noinline]] int ReadRequest(Client* client, ClientConnection* oc) {
    ReleaseForeignInput(oc);
    RequestBuffer* oci = TakeInput(oc);
    if (!oci) {
        timesThisConnection = 0;
        return -1;
    }
    int fd = oc->fd;

    oci->bufptr += oci->lenLastReq;
    long gotnow = Gotnow(oci);
    unsigned long long needed;
    Bool moveHeader;
    Bool needHeader = !RequestLength(oci->bufptr, gotnow, client, &needed, &moveHeader);

    if (static_cast<unsigned long long>(gotnow) < needed) {
        oci->lenLastReq = 0;
        if (needed > MAXBUFSIZE) {
            timesThisConnection = 0;
            return -1;
        }
        long want = static_cast<long>(needed);
        if (gotnow > 0 && oci->bufptr + want <= oci->buffer + oci->size) {
            // The whole request fits behind the current position: read in place.
        } else {
            if (gotnow > 0 && oci->bufptr != oci->buffer)
                std::memmove(oci->buffer, oci->bufptr, gotnow);
            oci->bufptr = oci->buffer;
            oci->bufcnt = static_cast<int>(gotnow);
            if (oci->size < want && !GrowInput(oci, want)) {
                timesThisConnection = 0;
                return -1;
            }
        }
        if (!oc->trans_conn) {
            timesThisConnection = 0;
            return -1;
        }
        long result = oc->proxy ? ProxyRead(oc, oci->buffer + oci->bufcnt, oci->size - oci->bufcnt)
                                : _XSERVTransRead(oc->trans_conn, oci->buffer + oci->bufcnt,
                                                  oci->size - oci->bufcnt);
        if (result <= 0) {
            if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                YieldControlNoInput(fd);
                return 0;
            }
            timesThisConnection = 0;
            return -1;
        }
        FilledByLastRead = result == oci->size - oci->bufcnt ? oc : nullptr;
        oci->bufcnt += static_cast<int>(result);
        gotnow += result;
        while (FilledByLastRead == oc && !oc->proxy && oci->size < ReadBound && WidenInput(oci)) {
            // What this read finds (or an error, or the end) the next one
            // finds too: only the bytes count here.
            long more =
                _XSERVTransRead(oc->trans_conn, oci->buffer + oci->bufcnt, oci->size - oci->bufcnt);
            if (more <= 0) {
                FilledByLastRead = nullptr;
                break;
            }
            FilledByLastRead = more == oci->size - oci->bufcnt ? oc : nullptr;
            oci->bufcnt += static_cast<int>(more);
            gotnow += more;
        }
        // Cut a grown buffer back once only small requests are about.
        if (oci->size > BUFWATERMARK && oci->bufcnt < BUFSIZE && needed < BUFSIZE)
            (void)MoveInput(oci, BUFSIZE, nullptr);
        if (needHeader) {
            if (static_cast<unsigned long long>(gotnow) < needed) {
                YieldControlNoInput(fd);
                return 0;
            }
            RequestLength(oci->bufptr, gotnow, client, &needed, &moveHeader);
            // Refuse an oversized request as soon as its header is in.
            if (needed > MAXBUFSIZE) {
                timesThisConnection = 0;
                return -1;
            }
        }
        if (static_cast<unsigned long long>(gotnow) < needed) {
            YieldControlNoInput(fd);
            return 0;
        }
    }

    // A complete request is buffered.
    if (moveHeader) {
        // An extended length shorter than the extended header itself is
        // served as the bare header, its length read as 0.
        if (needed < 8) {
            needed = 8;
            client->reqLen = 1;
        } else {
            client->reqLen = static_cast<CARD32>(needed / 4);
        }
    } else {
        if (needed == 0) needed = 4;
        client->reqLen = Get16(oci->bufptr + 2, client->swapped);
    }
    oci->lenLastReq = static_cast<int>(needed);

    long after = gotnow - static_cast<long>(needed);
    if (after >= 4 && NextComplete(oci->bufptr + needed, after, client)) {
        FdMaskSet(ClientsWithInput, fd);
        if (++timesThisConnection >= MAX_TIMES_PER) YieldControl();
    } else if (FilledByLastRead == oc && turnsWithoutPoll < MaxTurnsWithoutPoll) {
        // The socket most likely holds more (the rest of a partial request,
        // or the next requests of a stream that filled the buffer exactly):
        // it is read at once, without a poll first.
        if (after == 0) AvailableInput = oc;
        turnsWithoutPoll++;
        FdMaskSet(ClientsWithInput, fd);
        YieldControl();
    } else {
        // This request ends the turn; the next turn counts from zero.
        if (after == 0) AvailableInput = oc;
        YieldControlNoInput(fd);
    }

    if (moveHeader) {
        // The handler sees a normal 4-byte header in front of the data.
        std::memmove(oci->bufptr + 4, oci->bufptr, 4);
        oci->bufptr += 4;
        oci->lenLastReq -= 4;
        client->reqLen -= 1;
        needed -= 4;
    }
    client->requestBuffer = reinterpret_cast<CARD8*>(oci->bufptr);
    return static_cast<int>(needed);
}

} // namespace

int StandardReadRequestFromClient(Client* client) {
    ClientConnection* oc = client->connection;
    if (!oc) return -1;
    // Within a batch: this connection keeps its buffer, and the request and
    // the one after it are complete there.  ReadRequest does the same for
    // this case with more steps; the extended form goes that way.
    if (RequestBuffer* oci = oc->input; oci && (!AvailableInput || AvailableInput == oc)) {
        char* p = oci->bufptr + oci->lenLastReq;
        const long avail = oci->buffer + oci->bufcnt - p;
        if (avail >= 8) {
            const CARD16 len = Get16(p + 2, client->swapped);
            const long needed = len ? 4L * len : client->bigRequests ? 0 : 4;
            if (needed > 0 && avail - needed >= 4 &&
                NextComplete(p + needed, avail - needed, client)) {
                AvailableInput = nullptr;
                oci->bufptr = p;
                oci->lenLastReq = static_cast<int>(needed);
                client->reqLen = len;
                FdMaskSet(ClientsWithInput, oc->fd);
                if (++timesThisConnection >= MAX_TIMES_PER) YieldControl();
                client->requestBuffer = reinterpret_cast<CARD8*>(p);
                return static_cast<int>(needed);
            }
        }
    }
    return ReadRequest(client, oc);
}

Bool InsertFakeRequest(Client* client, const char* data, int count) {
    ClientConnection* oc = client->connection;
    if (!oc || count < 0) return FALSE;
    ReleaseForeignInput(oc);
    RequestBuffer* oci = TakeInput(oc);
    if (!oci) return FALSE;
    oci->bufptr += oci->lenLastReq;
    oci->lenLastReq = 0;
    long gotnow = Gotnow(oci);
    long total = gotnow + count;
    if (total > MAXBUFSIZE) return FALSE;
    if (total > oci->size && !ResizeInput(oci, total)) return FALSE;
    long before = oci->bufptr - oci->buffer;
    if (before < count) {
        long moveup = count - before;
        if (gotnow > 0) std::memmove(oci->bufptr + moveup, oci->bufptr, gotnow);
        oci->bufptr += moveup;
        oci->bufcnt += static_cast<int>(moveup);
    }
    oci->bufptr -= count;
    std::memcpy(oci->bufptr, data, count);
    gotnow += count;
    if (gotnow >= 4 && gotnow >= 4L * Get16(oci->bufptr + 2, client->swapped))
        FdMaskSet(ClientsWithInput, oc->fd);
    else
        YieldControlNoInput(oc->fd);
    return TRUE;
}

void ResetCurrentRequest(Client* client) {
    ClientConnection* oc = client->connection;
    if (oc && oc->proxy && !oc->trans_conn) {
        ResetCarriedRequest(client, oc);
        return;
    }
    if (!oc || !oc->input) return;
    RequestBuffer* oci = oc->input;
    if (AvailableInput == oc) AvailableInput = nullptr;
    oci->lenLastReq = 0;
    long gotnow = Gotnow(oci);
    if (gotnow < 4) {
        YieldControlNoInput(oc->fd);
        return;
    }
    unsigned long long needed = 4ULL * Get16(oci->bufptr + 2, client->swapped);
    if (needed == 0 && client->bigRequests && oci->bufptr - oci->buffer >= 4) {
        // Back to the extended form; its length counts the extra word the
        // reader took off.
        CARD32 length = client->reqLen + 1;
        std::memmove(oci->bufptr - 4, oci->bufptr, 4);
        oci->bufptr -= 4;
        gotnow += 4;
        CARD32 wire = client->swapped ? __builtin_bswap32(length) : length;
        std::memcpy(oci->bufptr + 4, &wire, 4);
        needed = 4ULL * length;
    }
    if (static_cast<unsigned long long>(gotnow) >= needed) {
        if (FdMaskIsSet(AllClients, oc->fd))
            FdMaskSet(ClientsWithInput, oc->fd);
        else
            FdMaskSet(IgnoredClientsWithInput, oc->fd);
        YieldControl();
    } else {
        YieldControlNoInput(oc->fd);
    }
}

CallbackList* SkippedRequestsCallback;

namespace {

// Bytes of the complete request at p, or 0 when it is not all buffered.
long CompleteLength(const char* p, long avail, const Client* client) {
    unsigned long long needed;
    Bool big;
    if (!RequestLength(p, avail, client, &needed, &big)) return 0;
    if (needed < (big ? 8u : 4u)) needed = big ? 8 : 4;
    return static_cast<unsigned long long>(avail) >= needed ? static_cast<long>(needed) : 0;
}

} // namespace

CARD8* PeekNextRequest(CARD8* req, Client* client, Bool readmore) {
    ClientConnection* oc = client->connection;
    RequestBuffer* oci = oc ? oc->input : nullptr;
    if (!oci) return nullptr;
    char* end = oci->buffer + oci->bufcnt;
    char* next;
    if (!req) {
        next = oci->bufptr + oci->lenLastReq;
    } else {
        char* at = reinterpret_cast<char*>(req);
        if (at < oci->bufptr || at >= end) return nullptr;
        long len = CompleteLength(at, end - at, client);
        if (!len) return nullptr;
        next = at + len;
    }
    long avail = end - next;
    if (!CompleteLength(next, avail, client) && readmore && oc->trans_conn &&
        oci->bufcnt < oci->size) {
        // Only into the free space: requests already handed out stay put.
        long got = _XSERVTransRead(oc->trans_conn, end, oci->size - oci->bufcnt);
        if (got > 0) {
            oci->bufcnt += static_cast<int>(got);
            avail += got;
            // The socket may now be empty: the wait must still come back
            // for what was read here.
            char* following = oci->bufptr + oci->lenLastReq;
            if (CompleteLength(following, oci->buffer + oci->bufcnt - following, client))
                FdMaskSet(ClientsWithInput, oc->fd);
        }
    }
    return CompleteLength(next, avail, client) ? reinterpret_cast<CARD8*>(next) : nullptr;
}

void SkipRequests(CARD8* req, Client* client, int numskip) {
    ClientConnection* oc = client->connection;
    RequestBuffer* oci = oc ? oc->input : nullptr;
    if (!oci) return;
    char* at = reinterpret_cast<char*>(req);
    if (at < oci->bufptr || at > oci->buffer + oci->bufcnt) return;
    SkippedRequestInfo info{req, client, numskip};
    CallCallbacks(&SkippedRequestsCallback, &info);
    client->sequence += static_cast<CARD32>(numskip);
    oci->bufptr = at;
    oci->lenLastReq = 0;
}

int turnsWithoutPoll;

void FreeOsBuffers(ClientConnection* oc) {
    if (AvailableInput == oc) AvailableInput = nullptr;
    if (FilledByLastRead == oc) FilledByLastRead = nullptr;
    if (RequestBuffer* oci = oc->input) {
        if (FreeInputs) {
            Xfree(oci->buffer);
            Xfree(oci);
        } else {
            FreeInputs = oci;
            oci->next = nullptr;
            oci->bufptr = oci->buffer;
            oci->bufcnt = 0;
            oci->lenLastReq = 0;
        }
        oc->input = nullptr;
    }
    if (ReplyBuffer* oco = oc->output) {
        // A grown buffer goes back: a closed backlog must not stay held.
        if (FreeOutputs || oco->size > BUFWATERMARK) {
            Xfree(oco->buf);
            Xfree(oco);
        } else {
            FreeOutputs = oco;
            oco->next = nullptr;
            oco->count = 0;
            oco->start = 0;
        }
        oc->output = nullptr;
    }
    FreeInputRecord(oc->largereq);
    oc->largereq = nullptr;
}

void SwitchClientInput(Client* client, Bool pending) {
    ClientConnection* oc = client->connection;
    if (!oc || !FdMaskFits(oc->fd)) return;
    ConnectionTranslation[oc->fd] = client->index;
    if (pending)
        FdMaskSet(ClientsWithInput, oc->fd);
    else
        YieldControl();
}

void AvailableClientInput(Client* client) {
    ClientConnection* oc = client->connection;
    if (oc && FdMaskFits(oc->fd) && FdMaskIsSet(AllSockets, oc->fd))
        FdMaskSet(ClientsWithInput, oc->fd);
}

Bool AppendFakeRequest(Client* client, const char* data, int count) {
    ClientConnection* oc = client->connection;
    if (!oc || count < 0) return FALSE;
    RequestBuffer* oci = oc->input;
    if (!oci) {
        if (!TakeInput(oc)) return FALSE;
        oci = oc->input;
    } else if (AvailableInput == oc) {
        AvailableInput = nullptr;
    }
    oci->bufptr += oci->lenLastReq;
    oci->lenLastReq = 0;
    long gotnow = Gotnow(oci);
    long total = gotnow + count;
    // Parked requests are bounded as one request is.  The buffer at least
    // doubles, so that parking many small requests costs linear time.
    if (total > MAXBUFSIZE) return FALSE;
    if (total > oci->size) {
        long grown = std::max(total, std::min(2L * oci->size, static_cast<long>(MAXBUFSIZE)));
        if (!ResizeInput(oci, grown)) return FALSE;
    }
    if (oci->bufcnt + count > oci->size) {
        std::memmove(oci->buffer, oci->bufptr, static_cast<size_t>(gotnow));
        oci->bufptr = oci->buffer;
        oci->bufcnt = static_cast<int>(gotnow);
    }
    std::memcpy(oci->buffer + oci->bufcnt, data, static_cast<size_t>(count));
    oci->bufcnt += count;
    if (total >= 4 && total >= 4L * Get16(oci->bufptr + 2, client->swapped)) {
        FdMaskSet(ClientsWithInput, oc->fd);
    } else {
        YieldControlNoInput(oc->fd);
    }
    return TRUE;
}

Bool HandOverUnreadInput(Client* client, Bool (*sink)(pointer stream, const char* data, int count),
                         pointer stream) {
    ClientConnection* oc = client->connection;
    RequestBuffer* oci = oc ? oc->input : nullptr;
    if (!oci) return TRUE;
    char* rest = oci->bufptr + oci->lenLastReq;
    long count = oci->buffer + oci->bufcnt - rest;
    if (count <= 0) return TRUE;
    if (!sink(stream, rest, static_cast<int>(count))) return FALSE;
    oci->bufcnt -= static_cast<int>(count);
    AvailableInput = oc;
    return TRUE;
}

Bool AllocateLargeReqBuffer(Client* client, int size) {
    ClientConnection* oc = client->connection;
    if (!oc || size < 0 || size > MAXBUFSIZE) return FALSE;
    RequestBuffer* oci = oc->largereq;
    if (!oci) {
        oci = FreeInputs;
        if (oci) {
            FreeInputs = oci->next;
            oci->next = nullptr;
        } else {
            oci = XallocArray<RequestBuffer>(1);
            if (!oci) return FALSE;
            *oci = RequestBuffer{};
        }
        oc->largereq = oci;
    }
    int want = size > BUFSIZE ? size : BUFSIZE;
    if (oci->size < want) {
        char* grown = static_cast<char*>(Xalloc(static_cast<unsigned long>(want)));
        if (!grown) {
            FreeInputRecord(oci);
            oc->largereq = nullptr;
            return FALSE;
        }
        Xfree(oci->buffer);
        oci->buffer = grown;
        oci->size = want;
    }
    oci->bufptr = oci->buffer;
    oci->bufcnt = 0;
    oci->lenLastReq = size; // the size expected
    return TRUE;
}

Bool AddToLargeReqBuffer(Client* client, const char* data, int size) {
    ClientConnection* oc = client->connection;
    RequestBuffer* oci = oc ? oc->largereq : nullptr;
    if (!oci || size < 0 || size > oci->lenLastReq - oci->bufcnt) return FALSE;
    std::memcpy(oci->buffer + oci->bufcnt, data, static_cast<size_t>(size));
    oci->bufcnt += size;
    return TRUE;
}

int PrepareLargeReqBuffer(Client* client) {
    ClientConnection* oc = client->connection;
    RequestBuffer* oci = oc ? oc->largereq : nullptr;
    if (oci) {
        oc->largereq = nullptr;
        if (oci->bufcnt == oci->lenLastReq && oci->bufcnt >= 4) {
            client->requestBuffer = reinterpret_cast<CARD8*>(oci->buffer);
            client->reqLen = static_cast<CARD32>(oci->bufcnt / 4);
            // Released as the input of a finished read is, once served.
            ReleaseForeignInput(&lbxAvailableInput);
            FreeInputRecord(lbxAvailableInput.input);
            lbxAvailableInput.input = oci;
            oci->bufptr = oci->buffer;
            AvailableInput = &lbxAvailableInput;
        } else {
            FreeInputRecord(oci);
        }
    }
    return static_cast<int>(client->reqLen * 4);
}

void ResetOsBuffers() {
    Xfree(std::exchange(spareWide, nullptr));
    Xfree(std::exchange(spareGrown, nullptr));
    while (RequestBuffer* oci = FreeInputs) {
        FreeInputs = oci->next;
        Xfree(oci->buffer);
        Xfree(oci);
    }
    while (ReplyBuffer* oco = FreeOutputs) {
        FreeOutputs = oco->next;
        Xfree(oco->buf);
        Xfree(oco);
    }
}
