// SYNC registration and dispatch, counters and their requests, the trigger
// mechanism shared by alarms and awaits, and client priorities.
#include "extensions/sync.h"

#include <array>
#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestspec.h"
#include "core/dispatch/requestview.h"
#include "core/input/xevent.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "core/swap/swap.h"
#include "extensions/extinit.h"
#include "extensions/syncwire.h"
#include "os/io.h"
#include "os/os.h"

// Requests reach their handlers through one table of minor opcodes, and the handlers find counters
// as RTCounter resources. Set and change requests end in SyncChangeCounter, which stores the value
// and tests the triggers listed on the counter; one that is met calls its owner's TriggerFired.
// Triggers join a list through SyncInitTrigger and leave it through SyncDeleteTriggerFromCounter
// or with the counter in FreeCounter. Since those callbacks can alter the list in mid-walk, the
// counter's walking count puts off unlinking until the walk is over. SyncExtensionInit sets up the
// resource types and the event and error bases that the rest relies on.
RESTYPE RTCounter;
RESTYPE RTAlarm;
RESTYPE RTAwait;
RESTYPE RTAlarmClient;
int SyncEventBase;
// Added to XSyncBadCounter or XSyncBadAlarm to give the error code a client sees; meaningful only
// once SyncExtensionInit has stored the assigned base.
int SyncErrorBase;
int SyncReqCode;

namespace {

constexpr CARD8 SYNC_MAJOR_VERSION = 3;
constexpr CARD8 SYNC_MINOR_VERSION = 0;

// The null client is the only mark of a system counter. Code that uses pSysCounterInfo tests this
// first, so a counter made with a null client must also get that record.
bool IsSystemCounter(const SyncCounter* counter) {
    return counter->client == nullptr;
}

// Sets the offending ID and returns the code, so a handler can return the result directly.
int CounterError(Client* client, XID id) {
    client->errorValue = id;
    return SyncErrorBase + XSyncBadCounter;
}

// Frees the node without touching its trigger, so the trigger's node pointer must already be
// cleared. No walk of the list may be in progress, as it would go on from freed memory.
void Unlink(SyncCounter* counter, SyncTriggerList* node) {
    if (node->prev)
        node->prev->next = node->next;
    else
        counter->pTriglist = node->next;
    if (node->next) node->next->prev = node->prev;
    Xfree(node);
}

// Nodes whose trigger went during a walk are unlinked once no walk is left.
void SweepTriggerList(SyncCounter* counter) {
    // Walks can nest when a fired trigger changes the same counter again. The inner walk ends with
    // the count still at 1 and leaves the dead nodes to the outer one.
    if (counter->walking) return;
    SyncTriggerList* node = counter->pTriglist;
    while (node) {
        // Read before Unlink frees the node.
        SyncTriggerList* next = node->next;
        if (!node->pTrigger) Unlink(counter, node);
        node = next;
    }
}

} // namespace

// Trigger tests; a trigger without a counter is always met.
Bool SyncCheckTriggerPositiveTransition(SyncTrigger* trigger, SyncValue oldval) {
    const SyncCounter* c = trigger->pCounter;
    // The value has to cross the test value in this very change: with a test value of 5, a step
    // from 4 to 5 or from 4 to 9 is met, one from 5 to 6 is not.
    return !c || (oldval < trigger->test_value && c->value >= trigger->test_value);
}
Bool SyncCheckTriggerNegativeTransition(SyncTrigger* trigger, SyncValue oldval) {
    const SyncCounter* c = trigger->pCounter;
    // The mirror case: with a test value of 5, a step from 6 to 5 is met, one from 5 to 4 is not.
    return !c || (oldval > trigger->test_value && c->value <= trigger->test_value);
}
Bool SyncCheckTriggerPositiveComparison(SyncTrigger* trigger, SyncValue) {
    const SyncCounter* c = trigger->pCounter;
    // The old value plays no part, so this stays met on each later change while the counter is at
    // or above the test value.
    return !c || c->value >= trigger->test_value;
}
Bool SyncCheckTriggerNegativeComparison(SyncTrigger* trigger, SyncValue) {
    const SyncCounter* c = trigger->pCounter;
    return !c || c->value <= trigger->test_value;
}

// Puts the trigger at the head of its counter's list. A trigger without a counter, or one already
// listed, succeeds unchanged, so no trigger gets two nodes. On BadAlloc the trigger's node stays
// null.
int SyncAddTriggerToCounter(SyncTrigger* trigger) {
    SyncCounter* counter = trigger->pCounter;
    if (!counter || trigger->node) return Success;
    auto* node = XallocArray<SyncTriggerList>(1);
    if (!node) return BadAlloc;
    node->pTrigger = trigger;
    node->prev = nullptr;
    node->next = counter->pTriglist;
    if (node->next) node->next->prev = node;
    counter->pTriglist = node;
    trigger->node = node;
    // A new trigger can only bring a bracket nearer, so offering its test value is enough and the
    // list need not be scanned.
    if (IsSystemCounter(counter)) SyncOfferBracketValue(counter, trigger);
    return Success;
}

// The brackets are left as they were unless the list empties: one of a
// trigger that went is only nearer than needed, and the counter's next
// change at it puts them right.
void SyncDeleteTriggerFromCounter(SyncTrigger* trigger) {
    SyncCounter* counter = trigger->pCounter;
    SyncTriggerList* node = trigger->node;
    if (!counter || !node) return;
    // Cleared on both paths below: during a walk the trigger can then be listed again under a new
    // node while the old one awaits the sweep.
    trigger->node = nullptr;
    if (counter->walking) {
        // The walk holds this node: it is skipped and unlinked afterwards.
        node->pTrigger = nullptr;
        return;
    }
    Unlink(counter, node);
    if (IsSystemCounter(counter) && !counter->beingDestroyed && !counter->pTriglist)
        SyncComputeBracketValues(counter);
}

// Brings a trigger into line with the fields its caller has just filled in; changes says which of
// them are new. It settles the counter, picks the test function and derives test_value, in that
// order, because a relative value needs the counter. The result is Success or an X error with the
// client's errorValue set.
int SyncInitTrigger(Client* client, SyncTrigger* trigger, XID counter, Mask changes) {
    SyncCounter* pCounter = trigger->pCounter;
    bool newcounter = false;
    if (changes & XSyncCACounter) {
        if (counter == None) {
            pCounter = nullptr;
        } else {
            pCounter = static_cast<SyncCounter*>(
                SecurityLookupIDByType(client, counter, RTCounter, SecurityReadAccess));
            // Returns before anything is altered: the trigger stays on its former counter.
            if (!pCounter) return CounterError(client, counter);
        }
        // Naming the same counter again keeps the existing node and its place in the list.
        if (pCounter != trigger->pCounter) {
            SyncDeleteTriggerFromCounter(trigger);
            trigger->pCounter = pCounter;
            newcounter = true;
        }
    }

    int rc = Success;
    // A system counter's stored value may be out of date, and a relative wait value is added to it
    // below.
    if (pCounter && IsSystemCounter(pCounter))
        pCounter->pSysCounterInfo->QueryValue(pCounter, &pCounter->value);
    // The type is unsigned, so this one comparison leaves just XSyncAbsolute and XSyncRelative.
    if ((changes & XSyncCAValueType) && trigger->value_type > XSyncRelative) {
        client->errorValue = trigger->value_type;
        rc = BadValue;
    }
    if (rc == Success && (changes & XSyncCATestType)) {
        switch (trigger->test_type) {
        case XSyncPositiveTransition:
            trigger->CheckTrigger = SyncCheckTriggerPositiveTransition;
            break;
        case XSyncNegativeTransition:
            trigger->CheckTrigger = SyncCheckTriggerNegativeTransition;
            break;
        case XSyncPositiveComparison:
            trigger->CheckTrigger = SyncCheckTriggerPositiveComparison;
            break;
        case XSyncNegativeComparison:
            trigger->CheckTrigger = SyncCheckTriggerNegativeComparison;
            break;
        default:
            client->errorValue = trigger->test_type;
            rc = BadValue;
        }
    }
    // An absolute wait value is the test value itself. A relative one is added to the counter's
    // present value: a counter at 1000 and a wait value of 500 give 1500. Without a counter there
    // is nothing to add to, hence BadMatch; a sum outside 64 bits is BadValue.
    if (rc == Success && (changes & (XSyncCAValueType | XSyncCAValue))) {
        if (trigger->value_type == XSyncAbsolute) {
            trigger->test_value = trigger->wait_value;
        } else if (!pCounter) {
            client->errorValue = None;
            rc = BadMatch;
        } else if (__builtin_add_overflow(pCounter->value, trigger->wait_value,
                                          &trigger->test_value)) {
            client->errorValue = static_cast<CARD32>(SyncValueHigh(trigger->wait_value));
            rc = BadValue;
        }
    }

    // A trigger that names a counter is always in that counter's list, even
    // after an error, so that the counter's destruction reaches it.
    if (newcounter) {
        int added = SyncAddTriggerToCounter(trigger);
        if (added != Success) {
            // With no node in the list, the counter's destruction could not reach this trigger, so
            // it must not keep the pointer.
            trigger->pCounter = nullptr;
            if (rc == Success) rc = added;
        }
    } else if (pCounter && IsSystemCounter(pCounter)) {
        // The node was already in place, but its test value may have moved nearer than the present
        // bracket.
        SyncOfferBracketValue(pCounter, trigger);
    }
    return rc;
}

// The new value is stored before the walk because the test functions read it from the counter and
// get only the old one as an argument. A trigger added by a callback goes to the head, behind the
// walk, and is first tested at the next change.
void SyncChangeCounter(SyncCounter* counter, SyncValue newval) {
    SyncValue oldval = counter->value;
    counter->value = newval;
    // A firing trigger may remove others of this counter: they are left in
    // place with a null trigger, so the walk neither tests nor fires them.
    counter->walking++;
    for (SyncTriggerList* node = counter->pTriglist; node; node = node->next) {
        SyncTrigger* trigger = node->pTrigger;
        if (trigger && trigger->CheckTrigger(trigger, oldval)) trigger->TriggerFired(trigger);
    }
    counter->walking--;
    SweepTriggerList(counter);
    // Done after the sweep, so that the brackets follow from the new value and the triggers still
    // listed.
    if (IsSystemCounter(counter)) SyncComputeBracketValues(counter);
}

// Returns null both when memory runs out and when the ID cannot be registered; either way nothing
// is left for the caller to free.
SyncCounter* SyncCreateCounter(Client* client, XID id, SyncValue initialvalue) {
    auto* counter = XallocArray<SyncCounter>(1);
    if (!counter) return nullptr;
    *counter = SyncCounter{};
    counter->client = client;
    counter->id = id;
    counter->value = initialvalue;
    // A failed registration has freed the counter through FreeCounter.
    if (!AddResource(id, RTCounter, counter)) return nullptr;
    return counter;
}

// The delete function of RTCounter, run when the counter's resource is freed. It tells each
// trigger's owner first, while the counter is still intact, then frees the nodes and last the
// counter.
int FreeCounter(pointer value, XID) {
    auto* counter = static_cast<SyncCounter*>(value);
    counter->beingDestroyed = TRUE;
    // An owner freed by an earlier call (an await's other conditions) has
    // taken its triggers out of the walk.
    counter->walking++;
    for (SyncTriggerList* node = counter->pTriglist; node; node = node->next)
        if (SyncTrigger* trigger = node->pTrigger) trigger->CounterDestroyed(trigger);
    counter->walking--;
    while (SyncTriggerList* node = counter->pTriglist) {
        counter->pTriglist = node->next;
        // A surviving trigger may still point to this counter. With its node null, a later
        // SyncDeleteTriggerFromCounter returns before it touches the freed memory.
        if (node->pTrigger) node->pTrigger->node = nullptr;
        Xfree(node);
    }
    if (counter->pSysCounterInfo) SyncRemoveSystemCounter(counter);
    Xfree(counter);
    return Success;
}

namespace {

// Requests.

constexpr ReplyLayout syncInitializeLayout = ReplyLayout();

int ProcSyncInitialize(Client* client) {
    SyncReply reply(client);
    reply.Put8(8, SYNC_MAJOR_VERSION);
    reply.Put8(9, SYNC_MINOR_VERSION);
    reply.Send(client, syncInitializeLayout);
    return Success;
}

constexpr ReplyLayout syncListSystemCountersLayout = ReplyLayout().Card32(8);

// Works in two passes over SysCounterList: the first adds up the entry sizes, the second fills the
// entries, stepping by the same SyncCounterEntrySize, so they end exactly at total.
int ProcSyncListSystemCounters(Client* client) {
    std::uint64_t total = 0;
    for (int i = 0; i < SyncNumSystemCounters; i++)
        total += SyncCounterEntrySize(std::strlen(SysCounterList[i]->pSysCounterInfo->name));
    // WriteReplyData is given the size as an int.
    if (total > 0x7fffffffU) return BadAlloc;
    XPtr<CARD8> data;
    if (total) {
        data.reset(static_cast<CARD8*>(Xcalloc(static_cast<unsigned long>(total))));
        if (!data) return BadAlloc;
    }
    std::size_t at = 0;
    for (int i = 0; i < SyncNumSystemCounters; i++) {
        const SyncCounter* counter = SysCounterList[i];
        const SyncSystemCounter* info = counter->pSysCounterInfo;
        std::size_t n = std::strlen(info->name);
        CARD8* entry = data.get() + at;
        StoreAt<CARD32>(entry, counter->id);
        StoreAt<INT32>(entry + 4, SyncValueHigh(info->resolution));
        StoreAt<CARD32>(entry + 8, SyncValueLow(info->resolution));
        // The name goes out with its length and without a terminating null.
        StoreAt<CARD16>(entry + 12, static_cast<CARD16>(n));
        std::memcpy(entry + 14, info->name, n);
        if (client->swapped) {
            SwapFields32(entry, 0, 4, 8);
            SwapFields16(entry, 12);
        }
        at += SyncCounterEntrySize(n);
    }
    // The reply length counts 4-byte units of the data that follows the reply itself.
    SyncReply reply(client, static_cast<CARD32>(total / 4));
    reply.Put32(8, static_cast<CARD32>(SyncNumSystemCounters));
    reply.Send(client, syncListSystemCountersLayout);
    // The entries are built in the client's order.
    WriteReplyData(client, static_cast<int>(total), data.get());
    return Success;
}

int ProcSyncCreateCounter(Client* client) {
    RequestView req(client);
    XID id = req.Card32(4);
    if (!LegalNewID(id, client)) {
        client->errorValue = id;
        return BadIDChoice;
    }
    // The high word comes first: words 1 and 2 make 4294967298, and 0xffffffff with 0xfffffffe
    // makes -2.
    if (!SyncCreateCounter(client, id, SyncValueFromWords(req.Card32(8), req.Card32(12))))
        return BadAlloc;
    return Success;
}

// The client counter named by the request for the access given; system
// counters are BadAccess.
int LookupClientCounter(Client* client, Mask access, SyncCounter** out) {
    // Shared by the set, change and destroy requests, which differ in the access they ask for. The
    // out pointer is written only on Success.
    XID id = RequestView(client).Card32(4);
    auto* counter =
        static_cast<SyncCounter*>(SecurityLookupIDByType(client, id, RTCounter, access));
    if (!counter) return CounterError(client, id);
    if (IsSystemCounter(counter)) {
        client->errorValue = id;
        return BadAccess;
    }
    *out = counter;
    return Success;
}

int ProcSyncSetCounter(Client* client) {
    SyncCounter* counter = nullptr;
    if (int rc = LookupClientCounter(client, SecurityWriteAccess, &counter); rc != Success)
        return rc;
    RequestView req(client);
    // Runs the triggers even if the value is the one already held, so a comparison trigger can
    // fire again.
    SyncChangeCounter(counter, SyncValueFromWords(req.Card32(8), req.Card32(12)));
    return Success;
}

int ProcSyncChangeCounter(Client* client) {
    SyncCounter* counter = nullptr;
    if (int rc = LookupClientCounter(client, SecurityWriteAccess, &counter); rc != Success)
        return rc;
    RequestView req(client);
    SyncValue amount = SyncValueFromWords(req.Card32(8), req.Card32(12));
    SyncValue sum;
    // The sum goes to a local variable, so on overflow the counter keeps its value and no trigger
    // is tested. The amount is signed: two words of 0xffffffff count down by 1.
    if (__builtin_add_overflow(counter->value, amount, &sum)) {
        client->errorValue = req.Card32(8);
        return BadValue;
    }
    SyncChangeCounter(counter, sum);
    return Success;
}

constexpr ReplyLayout syncQueryCounterLayout = ReplyLayout().Card32(8, 12);

int ProcSyncQueryCounter(Client* client) {
    XID id = RequestView(client).Card32(4);
    auto* counter = static_cast<SyncCounter*>(
        SecurityLookupIDByType(client, id, RTCounter, SecurityReadAccess));
    if (!counter) return CounterError(client, id);
    // Sampled now, so the reply does not carry an old reading.
    if (IsSystemCounter(counter)) counter->pSysCounterInfo->QueryValue(counter, &counter->value);
    SyncReply reply(client);
    reply.Put32(8, static_cast<CARD32>(SyncValueHigh(counter->value)));
    reply.Put32(12, SyncValueLow(counter->value));
    reply.Send(client, syncQueryCounterLayout);
    return Success;
}

int ProcSyncDestroyCounter(Client* client) {
    SyncCounter* counter = nullptr;
    if (int rc = LookupClientCounter(client, SecurityDestroyAccess, &counter); rc != Success)
        return rc;
    // Freeing the resource runs FreeCounter, which notifies the triggers; freeing the counter
    // directly would leave its ID registered.
    FreeResource(counter->id, RT_NONE);
    return Success;
}

// The client an ID names for SetPriority and GetPriority: None is the
// requesting client.
Client* PriorityTarget(Client* client, XID id) {
    if (id == None) return client;
    Client* target = LookupClient(id, client);
    // Callers turn the null result into BadMatch and rely on errorValue being set here.
    if (!target) client->errorValue = id;
    return target;
}

int ProcSyncSetPriority(Client* client) {
    RequestView req(client);
    Client* target = PriorityTarget(client, req.Card32(4));
    if (!target) return BadMatch;
    auto priority = static_cast<INT32>(req.Card32(8));
    // Setting the priority a client already has does not disturb the dispatch loop.
    if (target->priority != priority) {
        target->priority = priority;
        // Stop serving the clients found ready last time: the next wait
        // ranks them again.
        isItTimeToYield = true;
        // Or-ed in, so that other exceptions already pending are kept.
        dispatchException |= DispatchPriorityChange;
    }
    return Success;
}

constexpr ReplyLayout syncGetPriorityLayout = ReplyLayout().Card32(8);

int ProcSyncGetPriority(Client* client) {
    Client* target = PriorityTarget(client, RequestView(client).Card32(4));
    if (!target) return BadMatch;
    SyncReply reply(client);
    reply.Put32(8, static_cast<CARD32>(target->priority));
    reply.Send(client, syncGetPriorityLayout);
    return Success;
}

// Every field after the header is a 32-bit word (64-bit values are two);
// an alarm's values follow its mask, checked by the handler.
constexpr std::array syncRequests = {
    Request(0, ProcSyncInitialize).Exact(2),
    Request(1, ProcSyncListSystemCounters).Exact(1),
    Request(2, ProcSyncCreateCounter).Exact(4).Card32(4, 8, 12),
    Request(3, ProcSyncSetCounter).Exact(4).Card32(4, 8, 12),
    Request(4, ProcSyncChangeCounter).Exact(4).Card32(4, 8, 12),
    Request(5, ProcSyncQueryCounter).Exact(2).Card32(4),
    Request(6, ProcSyncDestroyCounter).Exact(2).Card32(4),
    // Wait conditions of seven words each.
    Request(7, ProcSyncAwait).Filled(1, 28).List(ListKind::Card32s),
    Request(8, ProcSyncCreateAlarm).AtLeast(3).Card32(4, 8).List(ListKind::Values),
    Request(9, ProcSyncChangeAlarm).AtLeast(3).Card32(4, 8).List(ListKind::Values),
    Request(10, ProcSyncQueryAlarm).Exact(2).Card32(4),
    Request(11, ProcSyncDestroyAlarm).Exact(2).Card32(4),
    Request(12, ProcSyncSetPriority).Exact(3).Card32(4, 8),
    Request(13, ProcSyncGetPriority).Exact(2).Card32(4),
};
// Checked while compiling: a table entry that contradicts itself or a repeated opcode stops the
// build.
static_assert(AllConsistent(syncRequests) && OpcodesDistinct(syncRequests));

int ProcSyncDispatch(Client* client) {
    return DispatchMinor(client, syncRequests);
}

// Uses the same table as the unswapped path, whose Card32 and List entries say where the words
// lie, so a field added to a request must be declared there too.
int SProcSyncDispatch(Client* client) {
    return SwappedDispatchMinor(client, syncRequests);
}

// Swaps in the copy and leaves the server's event as it was. Each half of a 64-bit value is
// swapped within its own word, so the high word stays first.
void SCounterNotifyEvent(xEvent* from, xEvent* to) {
    std::memcpy(to, from, sizeof *to);
    SwapFields16(to, 2, 28);
    SwapFields32(to, 4, 8, 12, 16, 20, 24);
}

// Unlike the counter event, it has no 16-bit field at byte 28.
void SAlarmNotifyEvent(xEvent* from, xEvent* to) {
    std::memcpy(to, from, sizeof *to);
    SwapFields16(to, 2);
    SwapFields32(to, 4, 8, 12, 16, 20, 24);
}

// A zero RTCounter makes the next SyncExtensionInit create the type afresh; the other three types
// are created there unconditionally.
void SyncResetProc(Extension*) {
    SyncResetServerTime();
    RTCounter = 0;
}

} // namespace

void SyncExtensionInit() {
    // A nonzero type is kept, since counters may already be registered under it.
    if (RTCounter == 0) RTCounter = CreateNewResourceType(FreeCounter);
    RTAlarm = CreateNewResourceType(FreeAlarm);
    RTAwait = CreateNewResourceType(FreeAwait);
    // The flag is added only to a type that was created. On a zero type it would give a nonzero
    // value, and the check below would take the failure for success.
    if (RTAwait) RTAwait |= RC_NEVERRETAIN;
    RTAlarmClient = CreateNewResourceType(FreeAlarmClient);
    if (RTAlarmClient) RTAlarmClient |= RC_NEVERRETAIN;
    // Stays null if a type is missing, so both kinds of failure end in the same message. The
    // extension asks for two events and two errors, matching the notify and error constants in the
    // header.
    Extension* extension = nullptr;
    if (RTCounter && RTAlarm && RTAwait && RTAlarmClient)
        extension = AddExtension("SYNC", 2, 2, ProcSyncDispatch, SProcSyncDispatch, SyncResetProc,
                                 StandardMinorOpcode);
    if (!extension) {
        ErrorF("Sync Extension %d.%d failed to Initialise\n", SYNC_MAJOR_VERSION,
               SYNC_MINOR_VERSION);
        return;
    }
    SyncReqCode = extension->base;
    DescribeExtensionRequests(extension->base, syncRequests);
    SyncEventBase = extension->eventBase;
    SyncErrorBase = extension->errorBase;
    // Swapped clients get their events through this vector, indexed by event code: base plus 0 for
    // counters, plus 1 for alarms.
    EventSwapVector[SyncEventBase + XSyncCounterNotify] = SCounterNotifyEvent;
    EventSwapVector[SyncEventBase + XSyncAlarmNotify] = SAlarmNotifyEvent;
    // Comes last, when the types and bases are in place, and is not reached if registration
    // failed.
    SyncInitServerTime();
}
