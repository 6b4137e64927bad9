// The record extension's contexts and registrations, shared by its request
// handlers and its interception of other clients' protocol.
#pragma once

#include <cstddef>

#include "core/dispatch/client.h"
#include "core/resource/dixutils.h"
#include "extensions/record/recordset.h"

constexpr XID XRecordCurrentClients = 1;
constexpr XID XRecordFutureClients = 2;
constexpr XID XRecordAllClients = 3;

constexpr CARD8 XRecordFromServerTime = 0x01;
constexpr CARD8 XRecordFromClientTime = 0x02;
constexpr CARD8 XRecordFromClientSequence = 0x04;

enum RecordCategory : signed char {
    XRecordFromServer = 0,
    XRecordFromClient = 1,
    XRecordClientStarted = 2,
    XRecordClientDied = 3,
    XRecordStartOfData = 4,
    XRecordEndOfData = 5,
};

constexpr std::size_t REPLY_BUF_SIZE = 1024;

// A major-opcode range of extension requests or replies with its minors.
struct RecordMinorOpEntry {
    CARD16 first;
    CARD16 last;
    RecordSetPtr pMinOpSet;
};

struct RecordContext;

struct RecordRegistration {
    RecordContext* pContext;
    RecordRegistration* pNextRCAP;
    RecordSetPtr pRequestMajorOpSet;
    RecordMinorOpEntry* pRequestMinOpInfo;
    std::size_t numRequestMinOp;
    RecordSetPtr pReplyMajorOpSet;
    RecordMinorOpEntry* pReplyMinOpInfo;
    std::size_t numReplyMinOp;
    RecordSetPtr pDeviceEventSet;
    RecordSetPtr pDeliveredEventSet;
    RecordSetPtr pErrorSet;
    XID* pClientIDs;
    std::size_t numClients;
    std::size_t sizeClients;
    bool clientStarted;
    bool clientDied;
    bool clientIDsSeparatelyAllocated;
};

struct RecordContext {
    XID id;
    Client* pRecordingClient;
    RecordRegistration* pListOfRCAP;
    Client* pBufClient;
    bool continuedReply;
    CARD8 elemHeaders;
    signed char bufCategory;
    std::size_t numBufBytes;
    alignas(4) CARD8 replyBuffer[REPLY_BUF_SIZE];
};

// A client's request vector with the recorded majors pointed at the recorder.
struct RecordClientHooks {
    RequestProc* originalVector;
    RequestProc recordVector[256];
};

extern RecordContext** ppAllContexts;
extern int numContexts;
extern int numEnabledContexts;
extern int numEnabledRCAPs;
extern int RecordClientPrivateIndex;

inline XID ClientBase(XID spec) {
    return spec & CLIENT_BITS_MASK;
}

// The registration of ctx that holds the client spec, and its place in it.
RecordRegistration* RecordFindClientOnContext(RecordContext* ctx, XID spec, std::size_t* position);
// Appends one element; a futureLength of -1 continues the previous one.
void RecordAProtocolElement(RecordContext* ctx, Client* client, RecordCategory category,
                            const void* data, std::size_t length, long long futureLength);
void RecordFlushReplyBuffer(RecordContext* ctx, const void* data1 = nullptr,
                            std::size_t length1 = 0, const void* data2 = nullptr,
                            std::size_t length2 = 0);
// oneClient: that client's specifier only, or 0 for every client of the
// registration (which then counts as enabled).
int RecordInstallHooks(RecordRegistration* rcap, XID oneClient);
void RecordUninstallHooks(RecordRegistration* rcap, XID oneClient);
void RecordDeleteClientFromRCAP(RecordRegistration* rcap, std::size_t position);
int RecordEnableContext(RecordContext* ctx, Client* client);
void RecordDisableContext(RecordContext* ctx);
void RecordAClientStateChange(CallbackList** list, pointer data, pointer callData);
