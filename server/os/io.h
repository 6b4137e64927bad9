// Request input and reply output of client connections.
#pragma once

#include "base/misc.h"

struct Client;
struct CallbackList;

// Bytes of the next complete request, now at client->requestBuffer; 0 when
// none is buffered (the client yields); -1 when the connection failed.
int StandardReadRequestFromClient(Client* client);
// Puts a request in front of the client's pending input; FALSE when out
// of memory.
Bool InsertFakeRequest(Client* client, const char* data, int count);
// Makes the current request readable again.
void ResetCurrentRequest(Client* client);

// For extensions: the complete request after req (after the current one
// when req is null), or null; with readmore, input that has arrived is
// taken first.  SkipRequests makes req the next request to read, counting
// the skipped ones into the sequence number.
CARD8* PeekNextRequest(CARD8* req, Client* client, Bool readmore);
void SkipRequests(CARD8* req, Client* client, int numskip);

// Handed to SkippedRequestsCallback.
struct SkippedRequestInfo {
    CARD8* req;
    Client* client;
    int numskipped;
};
extern CallbackList* SkippedRequestsCallback;

// Queues count bytes (padded to a multiple of 4); count, or -1 when the
// connection has failed.
int WriteToClient(Client* client, int count, const char* data);
// When set, takes the output of clients without a connection (which is
// otherwise refused); null in the server, set by tests that drive requests
// with such clients.
using UnconnectedWriteProc = int (*)(Client* client, int count, const char* data);
extern UnconnectedWriteProc unconnectedWriter;
void FlushAllOutput();
void FlushIfCriticalOutputPending();
void SetCriticalOutputPending();
// Frees the pooled buffers (before the saver starts and at each reset).
void ResetOsBuffers();

// Handed to ReplyCallback for every piece of reply data written.
struct ReplyInfo {
    Client* client;
    const char* replyData;
    int dataLenBytes; // with padding
    int padBytes;
    Bool startOfReply;
};
extern CallbackList* ReplyCallback;
extern CallbackList* FlushCallback;
