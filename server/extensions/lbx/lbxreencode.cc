// Re-encoding of a carried client's output: motion as short deltas and
// rationed, other events squished, and messages that repeat a recent one
// sent as the bytes in which they differ.
#include "extensions/lbx/lbxreencode.h"

#include <algorithm>
#include <cstring>

#include "base/protocol.h"
#include "core/dispatch/requestview.h"
#include "core/swap/swap.h"
#include "extensions/lbx/lbxproxy.h"
#include "extensions/lbx/lbxsquish.h"
#include "os/io.h"

namespace {

constexpr CARD8 LbxDeltaEvent = 2;
constexpr CARD8 LbxMotionDeltaEvent = 7;
constexpr int LbxMaxDiffs = 8;

CARD16 Get16(const char* p, Bool swapped) {
    auto v = LoadAt<CARD16>(p);
    return swapped ? Swap16(v) : v;
}
CARD32 Get32(const char* p, Bool swapped) {
    auto v = LoadAt<CARD32>(p);
    return swapped ? Swap32(v) : v;
}
void Put16(char* p, CARD16 v, Bool swapped) {
    StoreAt(p, swapped ? Swap16(v) : v);
}
void Put32(char* p, CARD32 v, Bool swapped) {
    StoreAt(p, swapped ? Swap32(v) : v);
}

// A message worth comparing with the cache.
bool Cacheable(const LbxProxy* proxy, long long length) {
    return length > 8 && length <= proxy->outdeltas.maxDeltasize && proxy->oDeltaBuf;
}

// The delta for the message when one can be made, else the message; written
// at out, which may not lie behind msg.  Bytes written.
int EmitMessage(LbxProxy* proxy, char* out, const char* msg, int length) {
    if (Cacheable(proxy, length)) {
        auto* delta = reinterpret_cast<char*>(proxy->oDeltaBuf);
        if (int d = LbxComposeDelta(proxy, msg, length, delta)) {
            std::memcpy(out, delta, static_cast<size_t>(d));
            return d;
        }
    }
    if (out != msg) std::memmove(out, msg, static_cast<size_t>(length));
    return length;
}

int ReencodeMotion(Client* client, LbxProxy* proxy, char* ev) {
    if (proxy->motion_allowed_events == 0) return 32;
    proxy->motion_allowed_events--;

    Bool swapped = client->swapped;
    CARD16 sequence = Get16(ev + 2, swapped);
    CARD32 time = Get32(ev + 4, swapped);
    auto rootX = static_cast<INT16>(Get16(ev + 20, swapped));
    auto rootY = static_cast<INT16>(Get16(ev + 22, swapped));
    auto eventX = static_cast<INT16>(Get16(ev + 24, swapped));
    auto eventY = static_cast<INT16>(Get16(ev + 26, swapped));

    if (proxy->motion_swapped != swapped) {
        proxy->motion_root = Swap32(proxy->motion_root);
        proxy->motion_event = Swap32(proxy->motion_event);
        proxy->motion_child = Swap32(proxy->motion_child);
        proxy->motion_state = Swap16(proxy->motion_state);
        proxy->motion_swapped = swapped;
    }
    int result = 0;
    if (static_cast<CARD8>(ev[1]) == proxy->motion_detail &&
        LoadAt<CARD32>(ev + 8) == proxy->motion_root &&
        LoadAt<CARD32>(ev + 12) == proxy->motion_event &&
        LoadAt<CARD32>(ev + 16) == proxy->motion_child &&
        LoadAt<CARD16>(ev + 28) == proxy->motion_state &&
        static_cast<CARD8>(ev[30]) == proxy->motion_sameScreen) {
        int dx = eventX - proxy->motion_eventX;
        int dy = eventY - proxy->motion_eventY;
        if (dx == rootX - proxy->motion_rootX && dy == rootY - proxy->motion_rootY && dx >= -128 &&
            dx <= 127 && dy >= -128 && dy <= 127) {
            auto dseq = static_cast<CARD16>(sequence - proxy->motion_sequence);
            CARD32 dtime = time - proxy->motion_time;
            if (dseq == 0 && dtime < 256) {
                ev[28] = static_cast<char>(LbxEventCode + 1);
                ev[29] = static_cast<char>(dtime);
                ev[30] = static_cast<char>(dx);
                ev[31] = static_cast<char>(dy);
                result = 28;
            } else if (dtime < 65536) {
                Bool order = LbxProxySwapped(proxy);
                ev[24] = static_cast<char>(LbxEventCode);
                ev[25] = static_cast<char>(LbxMotionDeltaEvent);
                ev[26] = static_cast<char>(dx);
                ev[27] = static_cast<char>(dy);
                Put16(ev + 28, static_cast<CARD16>(dtime), order);
                Put16(ev + 30, dseq, order);
                result = 24;
            }
        }
    }
    proxy->motion_sequence = sequence;
    proxy->motion_time = time;
    proxy->motion_rootX = rootX;
    proxy->motion_rootY = rootY;
    proxy->motion_eventX = eventX;
    proxy->motion_eventY = eventY;
    if (result == 0) {
        ev[31] = 0;
        proxy->motion_detail = static_cast<CARD8>(ev[1]);
        proxy->motion_root = LoadAt<CARD32>(ev + 8);
        proxy->motion_event = LoadAt<CARD32>(ev + 12);
        proxy->motion_child = LoadAt<CARD32>(ev + 16);
        proxy->motion_state = LoadAt<CARD16>(ev + 28);
        proxy->motion_sameScreen = static_cast<CARD8>(ev[30]);
    }
    return result;
}

} // namespace

int LbxComposeDelta(LbxProxy* proxy, const char* msg, int length, char* out) {
    LBXDeltas* cache = &proxy->outdeltas;
    if (length < 9 || length > cache->maxDeltasize) return 0;
    auto* data = reinterpret_cast<const unsigned char*>(msg);
    int most = std::min(LbxMaxDiffs, (length - 6) / 2);
    int index = 0;
    int n = LBXDeltaMinDiffs(cache, data, length, most, &index);
    int size = (2 * n + 9) & ~3;
    if (n < 0 || size > length) {
        LBXAddDeltaOut(cache, data, length);
        return 0;
    }
    // The pairs come from the entry before the message may replace it.
    std::memset(out, 0, static_cast<size_t>(size));
    LBXEncodeDelta(cache, data, n, index, reinterpret_cast<xLbxDiffItem*>(out + 6));
    LBXAddDeltaOut(cache, data, length);
    out[0] = static_cast<char>(LbxEventCode);
    out[1] = static_cast<char>(LbxDeltaEvent);
    Put16(out + 2, static_cast<CARD16>(size >> 2), LbxProxySwapped(proxy));
    out[4] = static_cast<char>(n);
    out[5] = static_cast<char>(index);
    return size;
}

int LbxReencodeEvent(Client* client, LbxProxy* proxy, char* event) {
    auto type = static_cast<CARD8>(event[0]);
    if (type == MotionNotify) return ReencodeMotion(client, proxy, event);
    if (type >= KeyPress && type < LASTEvent && proxy->dosquishing) return LbxSquishEvent(event);
    return 0;
}

void LbxReencodeOutput(Client* client, char* pbuf, int* pcount, char* cbuf, int* ccount) {
    LbxClient* lc = lbxClients[client->index];
    if (!lc || !lc->proxy || *ccount <= 0) return;
    LbxProxy* proxy = lc->proxy;

    if (client->clientState != ClientStateRunning) {
        *ccount = EmitMessage(proxy, cbuf, cbuf, *ccount);
        return;
    }

    char* in = cbuf;
    char* out = cbuf;
    long long left = *ccount;
    if (lc->bytes_remaining) {
        long long rest = lc->bytes_remaining;
        if (left < rest) {
            // A reply spread over three buffers cannot be gathered from two.
            lc->bytes_remaining -= left;
            lc->bytes_in_reply = 0;
            return;
        }
        long long whole = lc->bytes_in_reply;
        long long first = whole - rest;
        lc->bytes_remaining = 0;
        lc->bytes_in_reply = 0;
        int d = 0;
        if (Cacheable(proxy, whole) && proxy->tempEncodeBuf && first > 0 && first <= *pcount) {
            char* head = pbuf + *pcount - first;
            auto* gather = reinterpret_cast<char*>(proxy->tempEncodeBuf);
            std::memcpy(gather, head, static_cast<size_t>(first));
            std::memcpy(gather + first, in, static_cast<size_t>(rest));
            auto* delta = reinterpret_cast<char*>(proxy->oDeltaBuf);
            d = LbxComposeDelta(proxy, gather, static_cast<int>(whole), delta);
            if (d > first) {
                std::memcpy(head, delta, static_cast<size_t>(first));
                std::memcpy(out, delta + first, static_cast<size_t>(d - first));
                out += d - first;
            } else if (d) {
                std::memcpy(head, delta, static_cast<size_t>(d));
                *pcount -= static_cast<int>(first - d);
            }
        }
        if (!d) {
            if (out != in) std::memmove(out, in, static_cast<size_t>(rest));
            out += rest;
        }
        in += rest;
        left -= rest;
    }

    Bool reorder = client->swapped != LbxProxySwapped(proxy);
    while (left > 0) {
        char* msg = in;
        long long length = 32;
        auto type = static_cast<CARD8>(msg[0]);
        if (type == X_Reply && left >= 8) {
            CARD32 field = Get32(msg + 4, client->swapped);
            length = 32 + 4LL * field;
            if (reorder) Put32(msg + 4, field, LbxProxySwapped(proxy));
        } else if (type >= KeyPress && type < LASTEvent && left >= 32) {
            int drop = LbxReencodeEvent(client, proxy, msg);
            in += drop;
            left -= drop;
            msg = in;
            length = 32 - drop;
        }
        if (length > left) {
            // The rest of this message comes in the next buffer.
            if (type == X_Reply && left >= 8) {
                lc->bytes_in_reply = length;
                lc->bytes_remaining = length - left;
            }
            if (out != in) std::memmove(out, in, static_cast<size_t>(left));
            out += left;
            break;
        }
        if (length > 0) out += EmitMessage(proxy, out, msg, static_cast<int>(length));
        in += length;
        left -= length;
    }
    *ccount = static_cast<int>(out - cbuf);
}

int DecodeLbxDelta(Client* client) {
    LbxClient* lc = lbxClients[client->index];
    if (!lc || !lc->proxy || !lc->proxy->tempDeltaBuf) return -1;
    LbxProxy* proxy = lc->proxy;
    RequestView req(client);
    int n = req.Card8(4);
    int index = req.Card8(5);
    if (req.Size() < 6 || static_cast<size_t>(6 + 2 * n) > req.Size()) return -1;
    LBXDeltas* cache = &proxy->indeltas;
    // Only whole requests enter the cache; anything else is not one to rebuild.
    if (index < cache->nDeltas && cache->deltas[index].length % 4 != 0) return -1;
    const auto* pairs = reinterpret_cast<const xLbxDiffItem*>(client->requestBuffer + 6);
    unsigned char* rebuilt = nullptr;
    int length = LBXDecodeDelta(cache, pairs, n, index, &rebuilt);
    if (length < 0) return -1;
    std::memcpy(proxy->tempDeltaBuf, rebuilt, static_cast<size_t>(length));
    client->requestBuffer = proxy->tempDeltaBuf;
    client->reqLen = static_cast<CARD32>(length / 4);
    return length;
}

void LbxAllowMotion(Client* client, CARD32 n) {
    LbxClient* lc = lbxClients[client->index];
    if (!lc || !lc->proxy) return;
    CARD32& allowed = lc->proxy->motion_allowed_events;
    allowed = n > 0xFFFFFFFFu - allowed ? 0xFFFFFFFFu : allowed + n;
}

void LbxReplyCallback(CallbackList**, pointer, pointer callData) {
    auto* info = static_cast<ReplyInfo*>(callData);
    if (!info->startOfReply) return;
    Client* client = info->client;
    if (!lbxClients[client->index] || !client->requestBuffer) return;
    int major = client->requestBuffer[0];
    // The callback sees the reply before it is copied out, and may change it.
    if (major < 128)
        ZeroReplyPadBytes(const_cast<char*>(info->replyData), info->dataLenBytes, major);
}
