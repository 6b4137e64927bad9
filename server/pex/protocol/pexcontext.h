// The per-client state of the 3D extension and the tables a request runs
// through.
#pragma once

#include <array>
#include <cstddef>

#include "base/protocol.h"
#include "core/dispatch/client.h"
#include "core/resource/resource.h"
#include "core/swap/swap.h"
#include "pex/device/dderror.h"

struct xEvent;

constexpr CARD16 PEXIeee_754_32 = 1;
constexpr CARD16 PEXDEC_F_Floating = 2;
// The float formats a request may name.
constexpr bool PexFormatKnown(CARD16 format) {
    return format == PEXIeee_754_32 || format == PEXDEC_F_Floating;
}

// Rewrites one 16- or 32-bit field in place.
using PexFieldProc = void (*)(CARD8* field);

struct PexSwapProcs {
    PexFieldProc ConvertCARD16;
    PexFieldProc ConvertCARD32;
    PexFieldProc ConvertFLOAT;    // client to server
    PexFieldProc ConvertFLOATOut; // server to client, for replies and outgoing commands
};

struct PexClientContext;
using PexRequestProc = int (*)(PexClientContext* ctx, CARD8* request);
using PexReplyProc = void (*)(PexClientContext* ctx, const CARD8* request, CARD8* reply);
// Converts one output command in place, its header already in server order;
// `end` bounds the bytes it may touch. Returns the command's end (its start
// plus its length field in units), nullptr when that length is 0, runs past
// `end`, or the contents do not fit in it. Outgoing converters take
// PexOutgoing(swap) (pexvalues.h).
using PexOutputCmdProc = CARD8* (*)(const PexSwapProcs* swap, CARD8* oc, const CARD8* end);

struct PexClientContext {
    Client* client;
    CARD8* currentRequest;
    const PexRequestProc* requestTable;
    const PexReplyProc* replyTable;
    const PexOutputCmdProc* ocInTable;
    const PexOutputCmdProc* ocOutTable;
    PexSwapProcs* swap; // in the context's own block
};

extern RESTYPE PEXStructType, PEXSearchType, PEXRendType, PEXPickType, PEXWksType, PEXPipeType,
    PEXNameType, PEXLutType, PEXFontType, PEXContextType, PEXWksDrawableType;
extern RESTYPE PEXClass;
extern int PexReqCode, PexEventBase;
// The format word of the last accepted request of each client slot.
extern CARD16 lastfp[MAXCLIENTS];

// The fixed ID of a client slot's context.
constexpr XID PexContextID(int clientIndex) {
    return ReservedServerID(clientIndex);
}

int ProcPEXDispatch(Client* client);
PexClientContext* InitPexClient(Client* client);
int DeletePexClient(pointer value, XID id);

// The request procedures and their converters, by minor opcode (the
// request rows of pexrequests.h hold them).
extern const std::array<PexRequestProc, PEX_TABLE_SLOTS> PEXRequest;
extern const std::array<PexRequestProc, PEX_TABLE_SLOTS> cPEXRequest;
extern const std::array<PexReplyProc, PEX_TABLE_SLOTS> uPEXReply;
extern const std::array<PexOutputCmdProc, PEX_TABLE_SLOTS> cPEXOutputCmd;
extern const std::array<PexOutputCmdProc, PEX_TABLE_SLOTS> uPEXOutputCmd;

void SwapPEXMaxHitsReachedEvent(xEvent* from, xEvent* to);

// A request's refusal, naming the value that failed.
inline int PexFail(PexClientContext* ctx, int err, XID value) {
    ctx->client->errorValue = value;
    return err;
}
// A device-layer result: an error names no value.
inline int PexDeviceResult(PexClientContext* ctx, int err) {
    if (err != Success) ctx->client->errorValue = 0;
    return err;
}
// The request's length in bytes.
inline std::size_t PexRequestBytes(const PexClientContext* ctx) {
    return std::size_t{ctx->client->reqLen} * 4;
}
// The end of the request, by its length.
template <typename Byte> Byte* PexRequestEnd(const PexClientContext* ctx, Byte* request) {
    return request + PexRequestBytes(ctx);
}
// The resource of `type` that `id` names with the access asked for; on a
// miss the ID becomes the error value.
template <typename T> T* PexLookup(PexClientContext* ctx, XID id, RESTYPE type, Mask access) {
    auto* found = static_cast<T*>(SecurityLookupIDByType(ctx->client, id, type, access));
    if (!found) ctx->client->errorValue = id;
    return found;
}
// Lookups made as the server makes them, which no client's access check
// refuses.
constexpr Mask PexAsServer = ~Mask{0};
// The resource of `type` named by the ID at byte `at` of the request, into
// found: Success, or the extension's `error` with the ID as its value.
template <typename T>
int PexLookupAt(PexClientContext* ctx, const CARD8* request, std::size_t at, RESTYPE type,
                Mask access, int error, T*& found) {
    const XID id = LoadAt<CARD32>(request + at);
    found = access == PexAsServer ? static_cast<T*>(LookupIDByType(id, type))
                                  : PexLookup<T>(ctx, id, type, access);
    return found ? Success : PexFail(ctx, PexErrorBase + error, id);
}
// A Free request: refused with `error` unless the client may destroy `id`.
inline int PexFreeResource(PexClientContext* ctx, XID id, RESTYPE type, int error) {
    if (!PexLookup<void>(ctx, id, type, SecurityDestroyAccess)) return error;
    FreeResource(id, RT_NONE);
    return Success;
}
