// SYNC's two users of triggers: Await, which sleeps a client until one of
// its conditions is met, and alarms, which notify and step their value.
#include <bit>
#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/requestview.h"
#include "core/input/xevent.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "extensions/sync.h"
#include "extensions/syncwire.h"
#include "os/connection.h"
#include "os/os.h"

namespace {

// Puts a client to sleep until a counter condition is met, and keeps alarms that notify and move
// on. ProcSyncAwait builds one block of conditions, hooks each trigger to its counter, and stops
// serving the client; SyncAwaitTriggerFired later sends the events, wakes the client and frees the
// block. Create and change requests for alarms share SyncChangeAlarmAttributes, and then check the
// trigger at once in case its condition already holds. Both kinds are reached from a bare
// SyncTrigger pointer by a cast, so the trigger must stay the first member of SyncAwait and
// SyncAlarm.
constexpr std::size_t WaitConditionSize = 28;

// Any other value counts as negative, including one that is not a valid test type.
bool PositiveTest(CARD32 testType) {
    return testType == XSyncPositiveComparison || testType == XSyncPositiveTransition;
}

// The block is an array of unions: element 0 holds the header and the conditions start at element
// 1. From there they are indexed by the size of SyncAwait, which fits because the union is at
// least as large.
SyncAwait* Conditions(SyncAwaitHeader* header) {
    return &reinterpret_cast<SyncAwaitUnion*>(header)[1].await;
}

void PutEvent32(xEvent* event, std::size_t at, CARD32 v) {
    StoreAt<CARD32>(reinterpret_cast<CARD8*>(event) + at, v);
}

// Whether an await condition reports in its await's batch.
bool ConditionReports(const SyncAwait* condition) {
    // Meeting a condition wakes the client; the threshold decides separately whether that
    // condition also gets an event. With a positive test at 100 and a threshold of 5, a counter at
    // 107 differs by 7 and reports, while one at 103 differs by 3 and does not.
    const SyncCounter* counter = condition->trigger.pCounter;
    if (!counter) return false;
    // A dying counter reports whatever the threshold, so the client learns that it is gone.
    if (counter->beingDestroyed) return true;
    SyncValue diff;
    // A difference that does not fit in 64 signed bits produces no event.
    if (__builtin_sub_overflow(counter->value, condition->trigger.test_value, &diff)) return false;
    return PositiveTest(condition->trigger.test_type) ? diff >= condition->event_threshold
                                                      : diff <= condition->event_threshold;
}

// Reports the alarm as it stands, so callers must set the state first and change the test value or
// drop the counter afterwards.
void SyncSendAlarmNotifyEvents(SyncAlarm* alarm) {
    UpdateCurrentTime();
    xEvent event{};
    event.u.u.type = static_cast<BYTE>(SyncEventBase + XSyncAlarmNotify);
    event.u.u.detail = XSyncAlarmNotify;
    const SyncCounter* counter = alarm->trigger.pCounter;
    // An alarm may have no counter; its value is then sent as 0.
    SyncValue value = counter ? counter->value : 0;
    PutEvent32(&event, 4, alarm->alarm_id);
    PutEvent32(&event, 8, static_cast<CARD32>(SyncValueHigh(value)));
    PutEvent32(&event, 12, SyncValueLow(value));
    PutEvent32(&event, 16, static_cast<CARD32>(SyncValueHigh(alarm->trigger.test_value)));
    PutEvent32(&event, 20, SyncValueLow(alarm->trigger.test_value));
    PutEvent32(&event, 24, currentTime.milliseconds);
    reinterpret_cast<CARD8*>(&event)[28] = alarm->state;

    auto send = [&event](Client* client) {
        if (client->clientGone) return;
        // Sequence numbers differ between clients, so each recipient gets its own copy of the
        // event.
        xEvent copy = event;
        copy.u.u.sequenceNumber = static_cast<CARD16>(client->sequence);
        WriteEventsToClient(client, 1, &copy);
    };
    // The owner's wish is a flag in the alarm; other clients are on the list.
    // SyncEventSelectForAlarm keeps the owner off that list, so it is not told twice.
    if (alarm->events) send(alarm->client);
    for (SyncAlarmClient* other = alarm->pEventClients; other; other = other->next)
        send(other->client);
}

// Values of CreateAlarm and ChangeAlarm: one word per mask bit, two for
// Value and Delta.
bool AlarmValuesFit(const Client* client, Mask mask) {
    // A mask with Counter and Value has two bits, and Value takes an extra word, so three value
    // words must follow.
    std::uint64_t words = static_cast<std::uint64_t>(std::popcount(mask)) +
                          ((mask & XSyncCAValue) ? 1 : 0) + ((mask & XSyncCADelta) ? 1 : 0);
    // The three units taken off are the request header, the alarm ID and the mask. A shorter
    // request wraps round to a huge number and cannot match.
    return static_cast<std::uint64_t>(client->reqLen) - 3 == words;
}

// Call it after AlarmValuesFit has passed, since the subtraction would wrap for a request under
// three units.
const CARD32* AlarmValues(const Client* client, unsigned long* count) {
    *count = client->reqLen - 3;
    return RequestView(client).Array<CARD32>(12, *count);
}

int AlarmError(Client* client, XID id) {
    client->errorValue = id;
    return SyncErrorBase + XSyncBadAlarm;
}

} // namespace

// Awaits.

int FreeAwait(pointer value, XID) {
    // Runs when the await's resource is freed: after it has fired, on an error in ProcSyncAwait,
    // or when the client goes. The header's count covers just the conditions filled in so far, so
    // a half-built block can be freed too.
    auto* header = static_cast<SyncAwaitHeader*>(value);
    SyncAwait* conditions = Conditions(header);
    // Also from a counter being destroyed: its walk then skips the other
    // conditions of this block.
    for (int i = 0; i < header->num_waitconditions; i++)
        SyncDeleteTriggerFromCounter(&conditions[i].trigger);
    // Header and conditions share one allocation, so this releases them all.
    Xfree(header);
    return Success;
}

// Serves both as TriggerFired and as CounterDestroyed. The whole await ends with the first
// condition met, and the trigger passed in is freed before this returns, so callers must not touch
// it afterwards.
void SyncAwaitTriggerFired(SyncTrigger* trigger) {
    SyncAwaitHeader* header = reinterpret_cast<SyncAwait*>(trigger)->pHeader;
    SyncAwait* conditions = Conditions(header);
    Client* client = header->client;
    int n = header->num_waitconditions;

    // Counted in a pass of its own, because the array size and the countdown in every event need
    // the total beforehand.
    int reporting = 0;
    for (int i = 0; i < n; i++)
        if (ConditionReports(&conditions[i])) reporting++;
    if (reporting && !client->clientGone) {
        XPtr<xEvent> events(XallocArray<xEvent>(static_cast<unsigned long>(reporting)));
        // Without memory the events are lost, but the client is still woken below.
        if (events) {
            UpdateCurrentTime();
            int made = 0;
            for (int i = 0; i < n; i++) {
                const SyncAwait* condition = &conditions[i];
                if (!ConditionReports(condition)) continue;
                // Not null here, since ConditionReports refuses a condition without a counter.
                const SyncCounter* counter = condition->trigger.pCounter;
                xEvent* event = &events[static_cast<std::size_t>(made++)];
                *event = xEvent{};
                event->u.u.type = static_cast<BYTE>(SyncEventBase + XSyncCounterNotify);
                event->u.u.detail = XSyncCounterNotify;
                event->u.u.sequenceNumber = static_cast<CARD16>(client->sequence);
                PutEvent32(event, 4, counter->id);
                PutEvent32(event, 8,
                           static_cast<CARD32>(SyncValueHigh(condition->trigger.test_value)));
                PutEvent32(event, 12, SyncValueLow(condition->trigger.test_value));
                PutEvent32(event, 16, static_cast<CARD32>(SyncValueHigh(counter->value)));
                PutEvent32(event, 20, SyncValueLow(counter->value));
                PutEvent32(event, 24, currentTime.milliseconds);
                auto* bytes = reinterpret_cast<CARD8*>(event);
                // The number of events still to follow in this batch: three events carry 2, 1 and
                // 0.
                StoreAt<CARD16>(bytes + 28, static_cast<CARD16>(reporting - made));
                bytes[30] = counter->beingDestroyed ? 1 : 0;
            }
            WriteEventsToClient(client, reporting, events.get());
        }
    }
    // Undoes the IgnoreClient of ProcSyncAwait; without it the client's later requests would stay
    // unread.
    AttendClient(client);
    // Frees the block through FreeAwait, so header, conditions and trigger are dead from here on.
    FreeResource(header->delete_id, RT_NONE);
}

int ProcSyncAwait(Client* client) {
    // 1 + 7n units, as dispatch has checked; n worked out in 64 bits.
    const std::uint64_t bytes = static_cast<std::uint64_t>(client->reqLen) * 4;
    // After the 4-byte header each condition takes 28 bytes: a request of 15 units is 60 bytes,
    // and 56 / 28 gives 2 conditions.
    const std::uint64_t n = (bytes - 4) / WaitConditionSize;
    if (n == 0) {
        client->errorValue = 0;
        return BadValue;
    }
    // The header counts conditions in an int, so a larger number could not be held.
    if (n > 0x7fffffff) return BadAlloc;
    // One element more than the conditions, for the header.
    auto* block = XallocArray<SyncAwaitUnion>(static_cast<unsigned long>(n + 1));
    if (!block) return BadAlloc;
    SyncAwaitHeader* header = &block->header;
    header->client = client;
    header->delete_id = FakeClientID(client->index);
    // Must be zero before the block is registered, as freeing it walks this many conditions and
    // none is filled in yet.
    header->num_waitconditions = 0;
    // On failure AddResource has already freed the block through its delete function, so it is not
    // freed again here.
    if (!AddResource(header->delete_id, RTAwait, header)) return BadAlloc;

    RequestView req(client);
    SyncAwait* conditions = Conditions(header);
    for (std::uint64_t i = 0; i < n; i++) {
        const std::size_t at = 4 + static_cast<std::size_t>(i) * WaitConditionSize;
        XID counter = req.Card32(at);
        // An alarm may go without a counter, but an await on none could never be met. The
        // conditions already hooked up are released with the block.
        if (counter == None) {
            FreeResource(header->delete_id, RT_NONE);
            client->errorValue = 0;
            return SyncErrorBase + XSyncBadCounter;
        }
        SyncAwait* condition = &conditions[i];
        *condition = SyncAwait{};
        condition->trigger.value_type = req.Card32(at + 4);
        condition->trigger.wait_value = SyncValueFromWords(req.Card32(at + 8), req.Card32(at + 12));
        condition->trigger.test_type = req.Card32(at + 16);
        condition->trigger.TriggerFired = SyncAwaitTriggerFired;
        // Losing the counter ends the await just as meeting the condition does, or the client
        // would sleep on.
        condition->trigger.CounterDestroyed = SyncAwaitTriggerFired;
        condition->event_threshold = SyncValueFromWords(req.Card32(at + 20), req.Card32(at + 24));
        condition->pHeader = header;
        // Counted first, so that freeing the block after an error also
        // takes this condition off the counter it may have reached.
        header->num_waitconditions++;
        int rc = SyncInitTrigger(client, &condition->trigger, counter, XSyncCATrigger);
        if (rc != Success) {
            // Kept across the free, so that the client is told the value SyncInitTrigger
            // complained about.
            XID errorValue = client->errorValue;
            FreeResource(header->delete_id, RT_NONE);
            client->errorValue = errorValue;
            return rc;
        }
    }

    // Comes before the check below, because a condition already met calls AttendClient straight
    // away.
    IgnoreClient(client);
    // Against the current values only (as old value too), so a transition
    // is never met here.
    for (int i = 0; i < header->num_waitconditions; i++) {
        SyncTrigger* trigger = &conditions[i].trigger;
        if (trigger->CheckTrigger(trigger, trigger->pCounter->value)) {
            SyncAwaitTriggerFired(trigger);
            // The block is gone once the trigger has fired, so even the loop's own condition may
            // not be read again.
            break;
        }
    }
    return Success;
}

// Alarms.

bool SyncAlarmNextTestValue(const SyncAlarm* alarm, SyncValue current, SyncValue* next) {
    // Returns false when the next value would leave the 64-bit range; the caller then makes the
    // alarm inactive.
    const SyncTrigger& trigger = alarm->trigger;
    const SyncValue test = trigger.test_value;
    const SyncValue delta = alarm->delta;
    const bool comparison = trigger.test_type == XSyncPositiveComparison ||
                            trigger.test_type == XSyncNegativeComparison;
    const bool positive = PositiveTest(trigger.test_type);
    // Transitions take a single step, as do a zero delta and one that points away from the test's
    // direction, which no number of steps would carry past the counter.
    if (!comparison || delta == 0 || (positive ? delta < 0 : delta > 0))
        return !__builtin_add_overflow(test, delta, next);

    // The least number of steps that carries the test value past the
    // current one, in unsigned 64 bits (distances reach 2^64 - 1).
    const auto utest = static_cast<std::uint64_t>(test);
    const auto ucur = static_cast<std::uint64_t>(current);
    // Negated as unsigned, since the most negative delta has no positive counterpart in signed 64
    // bits.
    const std::uint64_t step = positive ? static_cast<std::uint64_t>(delta)
                                        : std::uint64_t{0} - static_cast<std::uint64_t>(delta);
    // One step is enough when the counter has not reached the test value.
    std::uint64_t k = 1;
    if (positive ? current >= test : current <= test) {
        std::uint64_t distance = positive ? ucur - utest : utest - ucur;
        // With a positive test at 100, delta 10 and the counter at 125, the distance is 25 and k
        // is 25 / 10 + 1 = 3, giving 130. A counter exactly at 100 gives k = 1 and 110, so the new
        // value is strictly past the counter.
        k = distance / step + 1;
    }
    std::uint64_t move;
    if (__builtin_mul_overflow(k, step, &move)) return false;
    // Room to the end of the range on the side the alarm moves to.
    const std::uint64_t room = positive ? static_cast<std::uint64_t>(SyncMaxValue) - utest
                                        : utest - static_cast<std::uint64_t>(SyncMinValue);
    // With a positive test 5 below the maximum and a delta of 10, room is 5 and move is 10, so
    // there is no next value.
    if (move > room) return false;
    *next = static_cast<SyncValue>(positive ? utest + move : utest - move);
    return true;
}

// Settles the new state, sends the event, and only then steps the test value.
void SyncAlarmTriggerFired(SyncTrigger* trigger) {
    auto* alarm = reinterpret_cast<SyncAlarm*>(trigger);
    if (alarm->state != XSyncAlarmActive) return;
    const SyncCounter* counter = trigger->pCounter;
    const bool comparison = trigger->test_type == XSyncPositiveComparison ||
                            trigger->test_type == XSyncNegativeComparison;
    // A comparison with a zero delta would stay true and fire without end, so it fires once and
    // stops. The missing counter must be caught here as well, because the next step reads its
    // value.
    if (!counter || (alarm->delta == 0 && comparison)) alarm->state = XSyncAlarmInactive;
    SyncValue next = trigger->test_value;
    if (alarm->state == XSyncAlarmActive && !SyncAlarmNextTestValue(alarm, counter->value, &next)) {
        // The overflow builtin stores the wrapped sum even when it reports failure, so the old
        // value is put back.
        next = trigger->test_value;
        alarm->state = XSyncAlarmInactive;
    }
    SyncSendAlarmNotifyEvents(alarm);
    // Stepped after the event, which has to show the test value that was met.
    trigger->test_value = next;
}

// The alarm outlives its counter and can be given another by ChangeAlarm. The pointer is cleared
// last so that the event still carries the counter's final value.
void SyncAlarmCounterDestroyed(SyncTrigger* trigger) {
    auto* alarm = reinterpret_cast<SyncAlarm*>(trigger);
    alarm->state = XSyncAlarmInactive;
    SyncSendAlarmNotifyEvents(alarm);
    trigger->pCounter = nullptr;
}

int FreeAlarm(pointer value, XID) {
    auto* alarm = static_cast<SyncAlarm*>(value);
    alarm->state = XSyncAlarmDestroyed;
    // Sent while the list of listeners is still whole, so that they hear of the end too.
    SyncSendAlarmNotifyEvents(alarm);
    // Each one unlinks itself through FreeAlarmClient.
    while (alarm->pEventClients)
        FreeResource(alarm->pEventClients->delete_id, RT_NONE);
    SyncDeleteTriggerFromCounter(&alarm->trigger);
    Xfree(alarm);
    return Success;
}

// The resource's value is the alarm, not the entry; the ID tells which entry is meant.
int FreeAlarmClient(pointer value, XID id) {
    auto* alarm = static_cast<SyncAlarm*>(value);
    // Walks the links rather than the entries, so the first entry is unlinked like any other.
    for (SyncAlarmClient** link = &alarm->pEventClients; *link; link = &(*link)->next) {
        SyncAlarmClient* entry = *link;
        if (entry->delete_id != id) continue;
        *link = entry->next;
        Xfree(entry);
        return Success;
    }
    // Unreachable by construction; not worth ending the server for.
    ErrorF("alarm client not on event list\n");
    return Success;
}

// Selecting twice, or deselecting without an entry, succeeds and changes nothing.
int SyncEventSelectForAlarm(SyncAlarm* alarm, Client* client, Bool wantevents) {
    if (client == alarm->client) {
        alarm->events = wantevents;
        return Success;
    }
    for (SyncAlarmClient* entry = alarm->pEventClients; entry; entry = entry->next) {
        if (entry->client != client) continue;
        // FreeAlarmClient unlinks and frees the entry, so the walk must end here.
        if (!wantevents) FreeResource(entry->delete_id, RT_NONE);
        return Success;
    }
    if (!wantevents) return Success;
    auto* entry = XallocArray<SyncAlarmClient>(1);
    if (!entry) return BadAlloc;
    entry->client = client;
    // An ID in the listener's own range, so the entry goes away when that client does.
    entry->delete_id = FakeClientID(client->index);
    // Linked before it is registered: a failed registration frees it
    // through FreeAlarmClient, which finds it in the list.
    entry->next = alarm->pEventClients;
    alarm->pEventClients = entry;
    if (!AddResource(entry->delete_id, RTAlarmClient, alarm)) return BadAlloc;
    return Success;
}

int SyncChangeAlarmAttributes(Client* client, SyncAlarm* alarm, Mask mask, const CARD32* values,
                              unsigned long nvalues) {
    SyncTrigger& trigger = alarm->trigger;
    // Starts from the present counter, so a mask without Counter keeps it.
    XID counter = trigger.pCounter ? trigger.pCounter->id : None;
    const Mask origmask = mask;
    unsigned long used = 0;
    // Yields 0 rather than reading past the end of the values.
    auto next = [&]() -> CARD32 { return used < nvalues ? values[used++] : 0; };
    while (mask) {
        // Isolates the lowest set bit, as the values follow in ascending bit order: mask 12 gives
        // 4 first, then 8.
        Mask bit = mask & (~mask + 1);
        mask &= ~bit;
        switch (bit) {
        case XSyncCACounter:
            counter = next();
            break;
        case XSyncCAValueType:
            trigger.value_type = next();
            break;
        case XSyncCAValue: {
            // Read in a statement of its own, because C++ leaves the order of evaluating arguments
            // open and the high word comes first.
            CARD32 hi = next();
            trigger.wait_value = SyncValueFromWords(hi, next());
            break;
        }
        case XSyncCATestType:
            trigger.test_type = next();
            break;
        case XSyncCADelta: {
            CARD32 hi = next();
            alarm->delta = SyncValueFromWords(hi, next());
            break;
        }
        case XSyncCAEvents: {
            CARD32 events = next();
            if (events > 1) {
                client->errorValue = events;
                return BadValue;
            }
            // Applies to the client making the request, which need not be the alarm's owner.
            if (int rc = SyncEventSelectForAlarm(alarm, client, events ? TRUE : FALSE);
                rc != Success)
                return rc;
            break;
        }
        default:
            client->errorValue = mask;
            return BadValue;
        }
    }
    // Checked after the loop, when both values are final. A new alarm has delta 1, so asking for a
    // negative test without giving a delta fails with BadMatch; a zero delta suits either
    // direction.
    if (origmask & (XSyncCADelta | XSyncCATestType)) {
        bool positive = PositiveTest(trigger.test_type);
        if ((positive && alarm->delta < 0) || (!positive && alarm->delta > 0)) return BadMatch;
    }
    // Runs after the values are collected, because the trigger can be hooked to its counter only
    // once they are all known.
    if (int rc = SyncInitTrigger(client, &trigger, counter, origmask & XSyncCATrigger);
        rc != Success)
        return rc;
    alarm->state = XSyncAlarmActive;
    return Success;
}

int ProcSyncCreateAlarm(Client* client) {
    RequestView req(client);
    XID id = req.Card32(4);
    if (!LegalNewID(id, client)) {
        client->errorValue = id;
        return BadIDChoice;
    }
    Mask mask = req.Card32(8);
    if (!AlarmValuesFit(client, mask)) return BadLength;
    unsigned long nvalues = 0;
    const CARD32* values = AlarmValues(client, &nvalues);
    if (nvalues && !values) return BadLength;

    // Owned here until AddResource takes it, so the early returns free it.
    XPtr<SyncAlarm> owned = XPtrArray<SyncAlarm>(1);
    if (!owned) return BadAlloc;
    SyncAlarm* alarm = owned.get();
    *alarm = SyncAlarm{};
    SyncTrigger& trigger = alarm->trigger;
    trigger.value_type = XSyncAbsolute;
    trigger.test_type = XSyncPositiveComparison;
    trigger.TriggerFired = SyncAlarmTriggerFired;
    trigger.CounterDestroyed = SyncAlarmCounterDestroyed;
    // Prepares the trigger from the defaults with no counter, since the later call passes on just
    // the attributes named in the mask.
    if (int rc = SyncInitTrigger(client, &trigger, None, XSyncCATrigger); rc != Success) return rc;
    alarm->client = client;
    alarm->alarm_id = id;
    alarm->delta = 1;
    alarm->events = TRUE;
    alarm->state = XSyncAlarmInactive;
    if (int rc = SyncChangeAlarmAttributes(client, alarm, mask, values, nvalues); rc != Success) {
        while (alarm->pEventClients)
            FreeResource(alarm->pEventClients->delete_id, RT_NONE);
        // The alarm is freed on return, and a counter must not be left pointing at its trigger.
        SyncDeleteTriggerFromCounter(&trigger);
        return rc;
    }
    if (!AddResource(id, RTAlarm, owned.release())) return BadAlloc;
    // Without a counter a new alarm is quietly inactive; ChangeAlarm sends an event in the same
    // case.
    if (!trigger.pCounter)
        alarm->state = XSyncAlarmInactive;
    else if (trigger.CheckTrigger(&trigger, trigger.pCounter->value))
        trigger.TriggerFired(&trigger);
    return Success;
}

int ProcSyncChangeAlarm(Client* client) {
    RequestView req(client);
    XID id = req.Card32(4);
    auto* alarm =
        static_cast<SyncAlarm*>(SecurityLookupIDByType(client, id, RTAlarm, SecurityWriteAccess));
    if (!alarm) return AlarmError(client, id);
    Mask mask = req.Card32(8);
    if (!AlarmValuesFit(client, mask)) return BadLength;
    unsigned long nvalues = 0;
    const CARD32* values = AlarmValues(client, &nvalues);
    if (nvalues && !values) return BadLength;
    if (int rc = SyncChangeAlarmAttributes(client, alarm, mask, values, nvalues); rc != Success)
        return rc;
    SyncTrigger& trigger = alarm->trigger;
    // Fires without a counter as well: SyncAlarmTriggerFired then makes the alarm inactive and
    // notifies its listeners.
    if (!trigger.pCounter || trigger.CheckTrigger(&trigger, trigger.pCounter->value))
        trigger.TriggerFired(&trigger);
    return Success;
}

constexpr ReplyLayout syncQueryAlarmLayout = ReplyLayout().Card32(8, 16, 20, 24, 28, 32);

int ProcSyncQueryAlarm(Client* client) {
    XID id = RequestView(client).Card32(4);
    auto* alarm =
        static_cast<SyncAlarm*>(SecurityLookupIDByType(client, id, RTAlarm, SecurityReadAccess));
    if (!alarm) return AlarmError(client, id);
    const SyncTrigger& trigger = alarm->trigger;
    SyncReplyOf<40> reply(client);
    reply.Put32(8, trigger.pCounter ? trigger.pCounter->id : None);
    // The value sent is test_value, which is compared with the counter directly, so it is absolute
    // even if the client gave a relative one.
    reply.Put32(12, XSyncAbsolute);
    reply.Put32(16, static_cast<CARD32>(SyncValueHigh(trigger.test_value)));
    reply.Put32(20, SyncValueLow(trigger.test_value));
    reply.Put32(24, trigger.test_type);
    reply.Put32(28, static_cast<CARD32>(SyncValueHigh(alarm->delta)));
    reply.Put32(32, SyncValueLow(alarm->delta));
    reply.Put8(36, alarm->events ? 1 : 0);
    reply.Put8(37, alarm->state);
    reply.Send(client, syncQueryAlarmLayout);
    return Success;
}

int ProcSyncDestroyAlarm(Client* client) {
    XID id = RequestView(client).Card32(4);
    if (!SecurityLookupIDByType(client, id, RTAlarm, SecurityDestroyAccess))
        return AlarmError(client, id);
    // Ends in FreeAlarm, which sends the last event to the listeners.
    FreeResource(id, RT_NONE);
    return Success;
}
