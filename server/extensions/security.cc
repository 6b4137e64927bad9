// The security extension's registration, its three requests and the life
// of generated authorizations: reference counts, the expiry timer and
// revocation.
#include "extensions/security.h"

#include <array>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestspec.h"
#include "core/dispatch/requestview.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "core/swap/swap.h"
#include "extensions/securityopts.h"
#include "extensions/securitypriv.h"
#include "os/auth.h"
#include "os/connection.h"
#include "os/io.h"
#include "os/opaque.h"
#include "os/os.h"
#include "os/osdep.h"

// Creates authorizations at a trusted client's request, ties connecting clients to them and takes
// them back on expiry or revocation. Each one is a record held as a resource of
// SecurityAuthorizationResType, and freeing that resource, from the timer or from a request, runs
// SecurityDeleteAuthorization, which does the undoing in one place. The client-state callback
// counts a record's users: the first stops its timer, and the last one's leaving starts it again
// with the full timeout. SecurityExtensionInit has to create the resource types and store the
// event and error bases before the request handlers can use them.
int SecurityEventBase;
int SecurityErrorBase;
RESTYPE SecurityAuthorizationResType;
RESTYPE RTEventClient;
CallbackList* SecurityValidateGroupCallback;

namespace {

constexpr CARD16 SecurityMajorVersion = 1;
constexpr CARD16 SecurityMinorVersion = 0;
// Used when the request gives no timeout. An explicit 0 is different: it means the authorization
// does not expire.
constexpr CARD32 DefaultTimeoutSeconds = 60;

// Clients whose use of an authorization still counts, by slot: the count
// falls once, when the client retains its resources or goes.
bool countedUser[MAXCLIENTS];

// Laid out as sent, so field order and padding matter; the authorization data follows these 32
// bytes.
struct SecurityGenerateAuthorizationReply {
    CARD8 type;
    CARD8 pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD32 authId;
    CARD16 dataLength;
    CARD8 pad[18];
};
static_assert(sizeof(SecurityGenerateAuthorizationReply) == 32);
constexpr ReplyLayout generateAuthorizationLayout =
    ReplyLayout()
        .Card16(offsetof(SecurityGenerateAuthorizationReply, dataLength))
        .Card32(offsetof(SecurityGenerateAuthorizationReply, authId));
static_assert(ReplyFits(generateAuthorizationLayout, sizeof(SecurityGenerateAuthorizationReply)));

// Rounds up to a multiple of four, as the protocol pads its lists: 5 gives 8, 8 stays 8 and 0
// stays 0.
constexpr std::size_t Pad4(std::size_t n) {
    return (n + 3) & ~std::size_t{3};
}

bool Trusted(const Client* client) {
    return client->trustLevel == XSecurityClientTrusted;
}

// Timer callback: a nonzero return is the delay in milliseconds until the next call, and 0 ends
// the timer. The unsigned subtraction stays right when the clock wraps: a start of 0xFFFFFF00 and
// a now of 0x100 give 0x200, or 512 ms.
CARD32 SecurityAuthorizationExpired(OsTimerPtr, CARD32 now, pointer arg) {
    auto* pAuth = static_cast<SecurityAuthorization*>(arg);
    // The OS timers take shorter delays than a period: wait out the rest.
    CARD32 elapsed = now - pAuth->periodStart;
    // With a period of 5000 ms and a call after 2000, the period becomes 3000 counted from now,
    // and the timer is asked for those 3000.
    if (elapsed < pAuth->periodMillis) {
        pAuth->periodStart = now;
        pAuth->periodMillis -= elapsed;
        return pAuth->periodMillis;
    }
    // The period is over but the timeout is longer than one period, so the next part begins. The
    // call overwrites secondsRemaining, which is harmless here because the old value was passed by
    // copy.
    if (pAuth->secondsRemaining) {
        pAuth->periodStart = now;
        pAuth->periodMillis = SecurityComputeAuthorizationTimeout(pAuth, pAuth->secondsRemaining);
        return pAuth->periodMillis;
    }
    // This runs SecurityDeleteAuthorization, which frees the record, so pAuth must not be touched
    // afterwards.
    FreeResource(pAuth->id, RT_NONE);
    return 0;
}

// A mask of 0 drops the client's selection; a client selects at most once.
int SecurityEventSelectForAuthorization(SecurityAuthorization* pAuth, Client* client, Mask mask) {
    for (OtherClients* pEventClient = pAuth->eventClients; pEventClient;
         pEventClient = pEventClient->next) {
        // The selection's resource ID was made from the client's index, so the owner can be read
        // back from it and needs no field of its own.
        if (CLIENT_ID(pEventClient->resource) == client->index) {
            if (mask == 0)
                FreeResource(pEventClient->resource, RT_NONE);
            else
                pEventClient->mask = mask;
            return Success;
        }
    }
    if (mask == 0) return Success;
    XPtr<OtherClients> pEventClient = XPtrCallocArray<OtherClients>(1);
    if (!pEventClient) return BadAlloc;
    pEventClient->mask = mask;
    pEventClient->resource = FakeClientID(client->index);
    pEventClient->next = pAuth->eventClients;
    // The resource's value is the authorization, not the selection, so the delete function finds
    // the selection by ID. The record is linked only after this succeeds: on failure it is in no
    // list, and its XPtr alone frees it.
    if (!AddResource(pEventClient->resource, RTEventClient, pAuth)) return BadAlloc;
    pAuth->eventClients = pEventClient.release();
    return Success;
}

// Fills the event by byte offset: the type at 0, the sequence number at 2 and the authorization ID
// at 4, in the server's byte order. The rest stays zero.
void SendRevokedEvent(Client* client, XID authId) {
    xEvent event{};
    CARD8* bytes = reinterpret_cast<CARD8*>(&event);
    bytes[0] = static_cast<CARD8>(SecurityEventBase + XSecurityAuthorizationRevoked);
    StoreAt<CARD16>(bytes + 2, static_cast<CARD16>(client->sequence));
    StoreAt<CARD32>(bytes + 4, authId);
    WriteEventsToClient(client, 1, &event);
}

// Registered in EventSwapVector for clients of the other byte order. Type and detail are single
// bytes and are copied as they are; clearing the target first leaves the unused bytes zero.
void SwapSecurityAuthorizationRevokedEvent(xEvent* from, xEvent* to) {
    const CARD8* src = reinterpret_cast<const CARD8*>(from);
    CARD8* dst = reinterpret_cast<CARD8*>(to);
    std::memset(dst, 0, sizeof(xEvent));
    dst[0] = src[0];
    dst[1] = src[1];
    StoreAt<CARD16>(dst + 2, Swap16(LoadAt<CARD16>(src + 2)));
    StoreAt<CARD32>(dst + 4, Swap32(LoadAt<CARD32>(src + 4)));
}

int ProcSecurityQueryVersion(Client* client) {
    if (!Trusted(client)) return BadRequest;
    // The reply carries the server's own version, whatever version the client sent.
    WriteVersionReply(client, SecurityMajorVersion, SecurityMinorVersion);
    return client->exceptionStatus;
}

// Group IDs pass when nobody validates them, else only when some
// validator says so.
bool GroupValid(XID group) {
    if (!SecurityValidateGroupCallback || !SecurityValidateGroupCallback->list) return true;
    // Starts as refused, so a group that no callback recognises stays invalid.
    SecurityValidateGroupInfo info{group, FALSE};
    CallCallbacks(&SecurityValidateGroupCallback, &info);
    return info.valid;
}

// Checks the whole request before it creates anything. From then on each failure has to undo what
// exists so far: first the OS layer's authorization, then the record, and once AddResource has
// been called, both through the resource's delete function.
int ProcSecurityGenerateAuthorization(Client* client) {
    if (!Trusted(client)) return BadRequest;
    RequestView req(client);
    CARD16 nameLength = req.Card16(4);
    CARD16 dataLength = req.Card16(6);
    Mask valueMask = req.Card32(8);
    std::size_t valuesAt = 12 + Pad4(nameLength) + Pad4(dataLength);
    // Counts in four-byte words: 3 fixed, the padded name and data, and one for each mask bit. A
    // 5-byte name, no data and two bits make 3 + 2 + 0 + 2 = 7; the values then start at byte 20
    // and end at 28. Unknown bits count too, so BadLength comes before BadValue.
    std::uint64_t expected = 3 + (nameLength + 3) / 4 + (dataLength + 3) / 4 +
                             static_cast<std::uint64_t>(std::popcount(valueMask));
    if (client->reqLen != expected) return BadLength;
    if (valueMask & ~XSecurityAllAuthorizationAttributes) {
        client->errorValue = valueMask;
        return BadValue;
    }

    CARD32 timeout = DefaultTimeoutSeconds;
    CARD32 trustLevel = XSecurityClientUntrusted;
    XID group = None;
    Mask eventMask = 0;
    // Values are packed in the order of their mask bits, with no gap for an absent one, so the
    // offset moves on only past values that are present. The tests below must keep that order.
    std::size_t at = valuesAt;
    if (valueMask & XSecurityTimeout) {
        timeout = req.Card32(at);
        at += 4;
    }
    if (valueMask & XSecurityTrustLevel) {
        trustLevel = req.Card32(at);
        at += 4;
    }
    if (valueMask & XSecurityGroup) {
        group = req.Card32(at);
        at += 4;
    }
    if (valueMask & XSecurityEventMask) eventMask = req.Card32(at);
    if (trustLevel != XSecurityClientTrusted && trustLevel != XSecurityClientUntrusted) {
        client->errorValue = trustLevel;
        return BadValue;
    }
    if (group != None && !GroupValid(group)) {
        client->errorValue = group;
        return BadValue;
    }
    if (eventMask & ~XSecurityAuthorizationRevokedMask) {
        client->errorValue = eventMask;
        return BadValue;
    }

    const char* name = reinterpret_cast<const char*>(req.Array<CARD8>(12, nameLength));
    const char* proposed =
        reinterpret_cast<const char*>(req.Array<CARD8>(12 + Pad4(nameLength), dataLength));
    if ((nameLength && !name) || (dataLength && !proposed)) return BadLength;
    unsigned short newLength = 0;
    const char* newData = nullptr;
    // On success the OS layer already knows the authorization, so the error exits before
    // AddResource must call RemoveAuthorization themselves.
    XID authId =
        GenerateAuthorization(nameLength, name, dataLength, proposed, &newLength, &newData);
    if (authId == authNoID) return SecurityErrorBase + XSecurityBadAuthorizationProtocol;

    XPtr<SecurityAuthorization> owned = XPtrCallocArray<SecurityAuthorization>(1);
    if (!owned) {
        RemoveAuthorization(nameLength, name, newLength, newData);
        return BadAlloc;
    }
    // Kept as a plain pointer because owned gives the record up to the resource table below, while
    // the timer still needs it.
    SecurityAuthorization* pAuth = owned.get();
    pAuth->id = authId;
    pAuth->timeout = timeout;
    pAuth->group = group;
    pAuth->trustLevel = trustLevel;
    // The selection is made while the record is still private to this call. When it fails nothing
    // has been linked, so dropping the record and the OS layer's entry is enough.
    if (eventMask && SecurityEventSelectForAuthorization(pAuth, client, eventMask) != Success) {
        owned.reset();
        RemoveAuthorization(nameLength, name, newLength, newData);
        return BadAlloc;
    }
    // On failure the delete procedure has removed the data and the record.
    if (!AddResource(authId, SecurityAuthorizationResType, owned.release())) return BadAlloc;
    // Never an authorization that cannot expire when one was asked for.
    if (timeout != 0 && !SecurityStartAuthorizationTimer(pAuth)) {
        FreeResource(authId, RT_NONE);
        return BadAlloc;
    }

    // The reply length counts only the words after the first 32 bytes: 16 bytes of data give 4,
    // and 17 give 5.
    auto reply = StartReply<SecurityGenerateAuthorizationReply>(
        client, static_cast<CARD32>((newLength + 3) / 4));
    reply.authId = authId;
    reply.dataLength = newLength;
    SendReply(client, generateAuthorizationLayout, &reply);
    WriteReplyData(client, newLength, newData);
    SecurityAudit("client %d generated authorization %lu trust %u timeout %lu group %lu events "
                  "%lu\n",
                  client->index, static_cast<unsigned long>(authId), trustLevel,
                  static_cast<unsigned long>(timeout), static_cast<unsigned long>(group),
                  static_cast<unsigned long>(eventMask));
    return client->exceptionStatus;
}

int ProcSecurityRevokeAuthorization(Client* client) {
    if (!Trusted(client)) return BadRequest;
    XID authId = RequestView(client).Card32(4);
    // The lookup asks for destroy access. A refused lookup and an unknown ID give the same error,
    // with the ID as its value.
    auto* pAuth = static_cast<SecurityAuthorization*>(SecurityLookupIDByType(
        client, authId, SecurityAuthorizationResType, SecurityDestroyAccess));
    if (!pAuth) {
        client->errorValue = authId;
        return SecurityErrorBase + XSecurityBadAuthorization;
    }
    // Does the whole revocation before returning: selecting clients get their events and the other
    // users of the authorization are closed.
    FreeResource(authId, RT_NONE);
    // A client that revoked its own authorization is closed by the dispatcher.
    return client->exceptionStatus;
}

// The values of GenerateAuthorization follow its name and data, whose
// lengths are in the fixed part; its total length is the handler's check.
int SwapAuthorizationValues(CARD8* request, std::size_t bytes) {
    const std::size_t valuesAt =
        12 + Pad4(LoadAt<CARD16>(request + 4)) + Pad4(LoadAt<CARD16>(request + 6));
    for (std::size_t at = valuesAt; at + 4 <= bytes; at += 4)
        SwapFieldAt<CARD32>(request, at);
    return Success;
}

// Sizes here are in four-byte words and field positions in bytes: Exact(2) is 8 bytes, which holds
// a CARD32 at 4. The same table serves both dispatchers, so a field missing here would reach the
// handler unswapped.
constexpr std::array securityRequests = {
    Request(0, ProcSecurityQueryVersion).Exact(2).Card16(4, 6),
    Request(1, ProcSecurityGenerateAuthorization)
        .AtLeast(3)
        .Card16(4, 6)
        .Card32(8)
        .SwapListWith(SwapAuthorizationValues),
    Request(2, ProcSecurityRevokeAuthorization).Exact(2).Card32(4),
};
static_assert(AllConsistent(securityRequests) && OpcodesDistinct(securityRequests));

int ProcSecurityDispatch(Client* client) {
    return DispatchMinor(client, securityRequests);
}

int SProcSecurityDispatch(Client* client) {
    return SwappedDispatchMinor(client, securityRequests);
}

// Drops what SecurityLoadPropertyAccessList read; the next initialisation loads it again.
void SecurityResetProc(Extension*) {
    SecurityFreePropertyAccessList();
    SecurityFreeSitePolicyStrings();
}

// Core requests as trusted clients have them; extension slots keep what
// DeclareExtensionSecurity put there, so only safe extensions are served
// and any registered later stay refused.
void BuildUntrustedVectors() {
    for (int i = 0; i < EXTENSION_BASE; i++) {
        UntrustedProcVector[i] = ProcVector[i];
        SwappedUntrustedProcVector[i] = SwappedProcVector[i];
    }
    for (int i = EXTENSION_BASE; i < 256; i++) {
        // An empty slot would be a call through null, so it becomes a plain BadRequest.
        if (!UntrustedProcVector[i]) UntrustedProcVector[i] = ProcBadRequest;
        if (!SwappedUntrustedProcVector[i]) SwappedUntrustedProcVector[i] = ProcBadRequest;
    }
}

// A record under deletion counts as absent. Closing its clients brings control back through
// StopUsing, which must not start a timer on a record about to be freed.
SecurityAuthorization* AuthorizationOf(XID authId) {
    if (authId == authNoID || authId == 0) return nullptr;
    auto* pAuth =
        static_cast<SecurityAuthorization*>(LookupIDByType(authId, SecurityAuthorizationResType));
    return pAuth && !pAuth->revoking ? pAuth : nullptr;
}

// A client may be retained first and gone later, and both states lead here. The slot's flag lets
// only the first lower the count; it also passes over clients that were never counted.
void StopUsing(Client* client) {
    if (!countedUser[client->index]) return;
    countedUser[client->index] = false;
    SecurityAuthorization* pAuth = AuthorizationOf(client->authId);
    if (!pAuth || pAuth->refcnt == 0) return;
    // The timeout counts from the last user's leaving; a timer that cannot
    // be had now leaves the authorization to its next user.
    if (--pAuth->refcnt == 0) SecurityStartAuthorizationTimer(pAuth);
}

} // namespace

// Returns the next period in milliseconds and stores the seconds left after it. Beyond 4294967
// seconds the milliseconds would not fit 32 bits, hence the split. For 5 seconds over the maximum,
// the first period is the maximum with 5 remaining, and the next call returns 5000 with 0
// remaining.
CARD32 SecurityComputeAuthorizationTimeout(SecurityAuthorization* pAuth, CARD32 seconds) {
    if (seconds <= SecurityMaxPeriodSeconds) {
        pAuth->secondsRemaining = 0;
        return seconds * 1000;
    }
    pAuth->secondsRemaining = seconds - SecurityMaxPeriodSeconds;
    return SecurityMaxPeriodSeconds * 1000;
}

// Begins again with the full timeout, whatever was left of an earlier run. A timeout of 0 counts
// as success without a timer, so FALSE means just that no timer could be had.
Bool SecurityStartAuthorizationTimer(SecurityAuthorization* pAuth) {
    if (pAuth->timeout == 0) return TRUE;
    pAuth->periodMillis = SecurityComputeAuthorizationTimeout(pAuth, pAuth->timeout);
    pAuth->periodStart = OsTimeInMillis();
    OsTimerPtr timer =
        TimerSet(pAuth->timer, 0, pAuth->periodMillis, SecurityAuthorizationExpired, pAuth);
    if (!timer) return FALSE;
    pAuth->timer = timer;
    return TRUE;
}

void SecurityClientStateCallback(CallbackList**, pointer, pointer callData) {
    Client* client = static_cast<NewClientInfo*>(callData)->client;
    switch (client->clientState) {
    case ClientStateRunning: {
        // Slots are reused, so a flag left by an earlier client must not count for this one.
        countedUser[client->index] = false;
        XID authId = AuthorizationIDOfClient(client);
        // Stored even when no record is found, since deletion finds an authorization's clients by
        // comparing this ID.
        client->authId = authId;
        SecurityAuthorization* pAuth = AuthorizationOf(authId);
        // Without a live generated authorization the client's trust level, access check and
        // request vector stay as they were.
        if (!pAuth) break;
        // An authorization in use does not expire. The timer is null when the timeout is 0.
        if (pAuth->refcnt++ == 0 && pAuth->timer) TimerCancel(pAuth->timer);
        countedUser[client->index] = true;
        client->trustLevel = pAuth->trustLevel;
        if (client->trustLevel != XSecurityClientTrusted) {
            // Both parts are needed: the vector limits which requests run, and the access check
            // limits which resources those requests can look up. The vector must also match the
            // client's byte order.
            client->checkAccessProc = SecurityCheckResourceIDAccess;
            client->requestVector =
                client->swapped ? SwappedUntrustedProcVector.data() : UntrustedProcVector.data();
        }
        break;
    }
    case ClientStateRetained:
    case ClientStateGone:
        StopUsing(client);
        break;
    default:
        break;
    }
}

// The order matters. The record is marked first so that lookups ignore it, then the OS layer
// forgets the data so that it admits no new client. Selecting clients are told before users are
// closed, because one client may be both. The record is freed last, since each step reads its ID.
int SecurityDeleteAuthorization(pointer value, XID) {
    auto* pAuth = static_cast<SecurityAuthorization*>(value);
    pAuth->revoking = TRUE;
    unsigned short nameLength = 0;
    unsigned short dataLength = 0;
    const char* name = nullptr;
    const char* data = nullptr;
    if (AuthorizationFromID(pAuth->id, &nameLength, &name, &dataLength, &data))
        RemoveAuthorization(nameLength, name, dataLength, data);
    TimerFree(pAuth->timer);
    pAuth->timer = nullptr;

    // Each pass takes the head off the list, normally through
    // SecurityDeleteAuthorizationEventClient, so the head is read afresh and next is not followed
    // across the free.
    while (OtherClients* pEventClient = pAuth->eventClients) {
        Client* selecting = clients[CLIENT_ID(pEventClient->resource)];
        if (selecting && !selecting->clientGone) SendRevokedEvent(selecting, pAuth->id);
        FreeResource(pEventClient->resource, RT_NONE);
        // A resource table that no longer holds it leaves the record here.
        if (pAuth->eventClients == pEventClient) {
            pAuth->eventClients = pEventClient->next;
            Xfree(pEventClient);
        }
    }

    // Slot 0 is the server itself and is skipped.
    for (int i = 1; i < currentMaxClients; i++) {
        Client* client = clients[i];
        if (!client || client->authId != pAuth->id) continue;
        // The client whose request this is goes when the request ends.
        if (client == requestingClient)
            MarkClientException(client);
        else
            CloseDownClient(client);
    }

    SecurityAudit("revoked authorization ID %lu\n", static_cast<unsigned long>(pAuth->id));
    Xfree(pAuth);
    return Success;
}

// Runs when a selection is dropped, when its client's resources are freed and when the
// authorization is deleted. Walking by the address of the link lets the head be removed like any
// other entry. A result of -1 means the ID is not in the list, as for a selection that was not yet
// linked.
int SecurityDeleteAuthorizationEventClient(pointer value, XID id) {
    auto* pAuth = static_cast<SecurityAuthorization*>(value);
    for (OtherClients** prev = &pAuth->eventClients; *prev; prev = &(*prev)->next) {
        if ((*prev)->resource == id) {
            OtherClients* found = *prev;
            *prev = found->next;
            Xfree(found);
            return Success;
        }
    }
    return -1;
}

// An ID without a live generated authorization, such as one from the server's ordinary
// authorization data, is taken as trusted.
Bool SecuritySameLevel(Client* client, XID authId) {
    if (SecurityAuthorization* pAuth = AuthorizationOf(authId))
        return client->trustLevel == pAuth->trustLevel;
    return client->trustLevel == XSecurityClientTrusted;
}

void SecurityAudit(const char* format, ...) {
    va_list args;
    va_start(args, format);
    VSecurityAuditLine(format, args);
    va_end(args);
}

void SecurityExtensionInit() {
    // The types come first because the callback and the requests look records up by them. A
    // failure at any step returns early, leaving the later steps undone.
    SecurityAuthorizationResType = CreateNewResourceType(SecurityDeleteAuthorization);
    RTEventClient = CreateNewResourceType(SecurityDeleteAuthorizationEventClient);
    if (!SecurityAuthorizationResType || !RTEventClient) return;
    // A selection is freed with its client even if the client asked for its other resources to be
    // retained; there would be nobody to send the event to.
    RTEventClient |= RC_NEVERRETAIN;
    if (!AddCallback(&ClientStateCallback, SecurityClientStateCallback, nullptr)) return;
    Extension* extension =
        AddExtension("SECURITY", SecurityNumberEvents, SecurityNumberErrors, ProcSecurityDispatch,
                     SProcSecurityDispatch, SecurityResetProc, StandardMinorOpcode);
    if (!extension) return;
    SecurityEventBase = extension->eventBase;
    SecurityErrorBase = extension->errorBase;
    DescribeExtensionRequests(extension->base, securityRequests);
    EventSwapVector[SecurityEventBase + XSecurityAuthorizationRevoked] =
        SwapSecurityAuthorizationRevokedEvent;
    // Copies the core vectors as they stand now, so a core handler replaced later would not reach
    // untrusted clients through these tables.
    BuildUntrustedVectors();
    SecurityLoadPropertyAccessList();
}

void SecurityInstallHooks() {
    // Replaces the whole table at once, so a hook not named here falls back to its default
    // initialiser.
    securityHooks = SecurityHooks{
        .SecuritySameLevel = SecuritySameLevel,
        .SecurityAudit = SecurityAudit,
        .SecurityGetSitePolicyStrings = SecurityGetSitePolicyStrings,
        .SecurityCheckPropertyAccess = SecurityCheckPropertyAccess,
        .XSecurityOptions = XSecurityOptions,
        .SecurityCheckDeviceAccess = SecurityCheckDeviceAccess,
        .SecurityCensorImage = SecurityCensorImage,
    };
}
