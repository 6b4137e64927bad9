// Reply output: data is gathered in the connection's buffer and written
// with one vectored write; a write that would block never waits, the rest
// is kept until the wait reports the descriptor writable.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/uio.h>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/client.h"
#include "core/dispatch/dispatch.h"
#include "core/resource/dixutils.h"
#include "os/io.h"
#include "os/osdep.h"
#include "os/transport/transport.h"

ReplyBuffer* FreeOutputs;
Bool AnyClientsWriteBlocked, NewOutputPending, CriticalOutputPending;
CallbackList* ReplyCallback;
CallbackList* FlushCallback;
UnconnectedWriteProc unconnectedWriter;

namespace {

constexpr int padlength[4] = {0, 3, 2, 1};
const char padBuffer[3] = {0, 0, 0};

// The connection is unusable: stop both directions so that the next read
// reports it and the client is closed.  The descriptor itself stays until
// the close, so that no new connection can take its number meanwhile.
void AbortConnection(Client* client, ClientConnection* oc) {
    if (oc->trans_conn) _XSERVTransDisconnect(oc->trans_conn);
    MarkClientException(client);
}

void ReplyCallbacks(Client* client, const char* data, int count, int padding) {
    if (!ReplyCallback) return;
    long total = static_cast<long>(count) + padding;
    ReplyInfo info{client, data, static_cast<int>(total), padding, FALSE};
    if (client->replyBytesRemaining) {
        client->replyBytesRemaining =
            total >= client->replyBytesRemaining
                ? 0
                : client->replyBytesRemaining - static_cast<CARD32>(total);
    } else if (client->clientState == ClientStateRunning && count >= 8 && data[0] == X_Reply) {
        CARD32 len;
        std::memcpy(&len, data + 4, 4);
        if (client->swapped) len = __builtin_bswap32(len);
        long long whole = 4LL * len + 32;
        client->replyBytesRemaining = whole > total ? static_cast<CARD32>(whole - total) : 0;
        info.startOfReply = TRUE;
    } else {
        return;
    }
    CallCallbacks(&ReplyCallback, &info);
}

// Room for `unsent` bytes from the buffer's start.  The size at least
// doubles, so that a client that never reads costs time linear in its
// backlog; FALSE (the buffer as it was) past the backlog bound or when
// memory is short.
Bool GrowOutput(ReplyBuffer* oco, long unsent) {
    if (unsent > MAXOUTPUTBACKLOG) return FALSE;
    long size = std::max(unsent + BUFSIZE, 2L * oco->size);
    size = std::min(size, MAXOUTPUTBACKLOG + BUFSIZE);
    // Not Xrealloc: it frees the old block when it refuses a size.
    char* grown = static_cast<char*>(Xalloc(static_cast<unsigned long>(size)));
    if (!grown) return FALSE;
    std::memcpy(grown, oco->buf + oco->start, static_cast<size_t>(oco->count - oco->start));
    Xfree(oco->buf);
    oco->buf = grown;
    oco->size = static_cast<int>(size);
    oco->count -= oco->start;
    oco->start = 0;
    return TRUE;
}

// Room for `more` bytes behind the held ones.  The sent front is reclaimed
// once it is at least as large as what is still unsent, so each byte is
// moved a bounded number of times; otherwise the buffer grows.
Bool RoomBehind(ReplyBuffer* oco, long more) {
    long unsent = oco->count - oco->start;
    if (oco->count + more <= oco->size) return TRUE;
    const bool fits = unsent + more <= oco->size;
    if ((fits && oco->start >= unsent) || (!GrowOutput(oco, unsent + more) && fits)) {
        CompactOutput(oco);
        return TRUE;
    }
    return oco->count + more <= oco->size;
}

// Drops the connection's output with its buffer.
void ReleaseOutput(ClientConnection* oc) {
    ReplyBuffer* oco = oc->output;
    if (!oco) return;
    oc->output = nullptr;
    FdMaskClear(OutputPending, oc->fd);
    FdMaskClear(ClientsWriteBlocked, oc->fd);
    if (FdMaskIsEmpty(ClientsWriteBlocked)) AnyClientsWriteBlocked = FALSE;
    Xfree(oco->buf);
    Xfree(oco);
}

} // namespace

ReplyBuffer* AllocateOutputBuffer() {
    auto oco = XPtrArray<ReplyBuffer>(1);
    if (!oco) return nullptr;
    oco->buf = static_cast<char*>(Xalloc(BUFSIZE));
    if (!oco->buf) return nullptr;
    oco->next = nullptr;
    oco->size = BUFSIZE;
    oco->count = 0;
    oco->nocompress = FALSE;
    oco->start = 0;
    return oco.release();
}

void CompactOutput(ReplyBuffer* oco) {
    if (oco->start == 0) return;
    std::memmove(oco->buf, oco->buf + oco->start, static_cast<size_t>(oco->count - oco->start));
    oco->count -= oco->start;
    oco->start = 0;
}

int WriteToClient(Client* client, int count, const char* data) {
    if (!client->connection && unconnectedWriter) return unconnectedWriter(client, count, data);
    if (count == 0) return 0;
    ClientConnection* oc = client->connection;
    if (!oc || count < 0 || client->clientGone) return -1;
    ReplyBuffer* oco = oc->output;
    if (!oco) {
        oco = FreeOutputs;
        if (oco) {
            FreeOutputs = oco->next;
            oco->next = nullptr;
        } else if (!(oco = AllocateOutputBuffer())) {
            AbortConnection(client, oc);
            return -1;
        }
        oc->output = oco;
    }
    int padding = padlength[count & 3];
    ReplyCallbacks(client, data, count, padding);

    if (static_cast<long>(oco->count) + count + padding > oco->size) {
        FdMaskClear(OutputPending, oc->fd);
        CriticalOutputPending = FALSE;
        NewOutputPending = FALSE;
        return oc->Flush(client, oc, data, count);
    }
    NewOutputPending = TRUE;
    FdMaskSet(OutputPending, oc->fd);
    std::memcpy(oco->buf + oco->count, data, count);
    std::memset(oco->buf + oco->count + count, 0, padding);
    oco->count += count + padding;
    return count;
}

int StandardFlushClient(Client* client, ClientConnection* oc, const char* extra, int extraCount) {
    ReplyBuffer* oco = oc->output;
    if (!oco) return 0;
    if (extraCount < 0) extraCount = 0;
    int padsize = padlength[extraCount & 3];
    const long held = oco->count - oco->start;
    long notWritten = held + extraCount + padsize;
    long todo = notWritten; // bytes tried per write; halved on EMSGSIZE
    long written = 0;       // of buffer, then extra, then padding

    while (notWritten > 0) {
        if (!oc->trans_conn) break;
        // The still unsent parts of the three pieces, up to todo bytes.
        const char* bases[3] = {oco->buf + oco->start, extra, padBuffer};
        long sizes[3] = {held, extraCount, padsize};
        struct iovec iov[3];
        int n = 0;
        long skip = written, room = todo;
        for (int i = 0; i < 3 && room > 0; i++) {
            if (skip >= sizes[i]) {
                skip -= sizes[i];
                continue;
            }
            long len = sizes[i] - skip;
            if (len > room) len = room;
            iov[n].iov_base = const_cast<char*>(bases[i] + skip);
            iov[n].iov_len = static_cast<size_t>(len);
            n++;
            room -= len;
            skip = 0;
        }
        errno = 0;
        long len = _XSERVTransWritev(oc->trans_conn, iov, n);
        if (len >= 0) {
            written += len;
            notWritten -= len;
            todo = notWritten;
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK || (errno == EMSGSIZE && todo <= 1)) {
            FdMaskSet(ClientsWriteBlocked, oc->fd);
            AnyClientsWriteBlocked = TRUE;
            // Keep what is unsent: the buffer's rest, then the extra
            // data's rest, then zero padding.
            long unsentExtra, unsentPad;
            if (written < held) {
                oco->start += static_cast<int>(written);
                unsentExtra = extraCount;
                unsentPad = padsize;
            } else {
                long past = written - held;
                oco->count = oco->start = 0;
                unsentExtra = past < extraCount ? extraCount - past : 0;
                unsentPad = notWritten - unsentExtra;
            }
            const long more = unsentExtra + unsentPad;
            if (!RoomBehind(oco, more)) {
                // Out of memory, or more unsent than any client may hold.
                ReleaseOutput(oc);
                AbortConnection(client, oc);
                return -1;
            }
            if (unsentExtra > 0)
                std::memmove(oco->buf + oco->count, extra + (extraCount - unsentExtra),
                             unsentExtra);
            std::memset(oco->buf + oco->count + unsentExtra, 0, unsentPad);
            oco->count += static_cast<int>(more);
            return extraCount;
        }
        if (errno == EMSGSIZE && todo > 1) {
            todo >>= 1;
            continue;
        }
        AbortConnection(client, oc);
        oco->count = oco->start = 0;
        return -1;
    }
    if (notWritten > 0) { // the transport is gone
        oco->count = oco->start = 0;
        return -1;
    }

    oco->count = oco->start = 0;
    FdMaskClear(ClientsWriteBlocked, oc->fd);
    if (FdMaskIsEmpty(ClientsWriteBlocked)) AnyClientsWriteBlocked = FALSE;
    if (oco->size > BUFWATERMARK) {
        Xfree(oco->buf);
        Xfree(oco);
    } else {
        oco->next = FreeOutputs;
        FreeOutputs = oco;
    }
    oc->output = nullptr;
    return extraCount;
}

void FlushAllOutput() {
    Bool newoutput = NewOutputPending;
    CallCallbacks(&FlushCallback, nullptr);
    if (!newoutput) return;
    CriticalOutputPending = FALSE;
    NewOutputPending = FALSE;
    for (int i = 0; i < fdMaskWords; i++) {
        CARD32 mask = OutputPending.bits[i];
        OutputPending.bits[i] = 0;
        while (mask) {
            int fd = i * 32 + mffs(mask) - 1;
            mask &= mask - 1;
            int index = ConnectionTranslation[fd];
            if (!index) continue;
            Client* client = clients[index];
            if (!client || client->clientGone || !client->connection) continue;
            ClientConnection* oc = client->connection;
            // A proxy's clients share one descriptor: their output cannot wait.
            if (!oc->proxy && FdMaskIsSet(ClientsWithInput, fd)) {
                // More requests to run first: their replies go out together.
                FdMaskSet(OutputPending, fd);
                NewOutputPending = TRUE;
            } else {
                (void)oc->Flush(client, oc, nullptr, 0);
            }
        }
    }
}

void FlushIfCriticalOutputPending() {
    if (CriticalOutputPending) FlushAllOutput();
}

void SetCriticalOutputPending() {
    CriticalOutputPending = TRUE;
}
