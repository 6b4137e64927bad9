// Output of carried clients made smaller before it is queued for the proxy,
// and requests the proxy sends as deltas.
#pragma once

#include "base/misc.h"

struct Client;
struct CallbackList;
struct LbxProxy;

// Re-encodes the buffer in place; pbuf is the proxy's last queued buffer,
// which the tail of a reply split across the two may shorten.
void LbxReencodeOutput(Client* client, char* pbuf, int* pcount, char* cbuf, int* ccount);
// Bytes to drop from the front of the 32-byte event: 0, 32 (dropped), 28
// (quick motion), 24 (motion delta) or the squish amount.
int LbxReencodeEvent(Client* client, LbxProxy* proxy, char* event);
// Length of the delta event written to out (at least 24 bytes), or 0 when
// the message goes as it is; either way it enters the output cache.
int LbxComposeDelta(LbxProxy* proxy, const char* msg, int length, char* out);
// The length of the request rebuilt from the client's Delta request, which
// becomes its request; -1 when the request is refused (Request error).
int DecodeLbxDelta(Client* client);
void LbxAllowMotion(Client* client, CARD32 n);
// On the reply callback list while proxies live.
void LbxReplyCallback(CallbackList** list, pointer data, pointer callData);
