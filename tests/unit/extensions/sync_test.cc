// SYNC inside the server: SERVERTIME against a clock the test moves, the
// wait it asks for, trigger walks that lose triggers on the way, the
// alarm's next test value, and priority changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <sys/time.h>
#include <vector>

#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/input/events.h"
#include "core/input/xevent.h"
#include "core/resource/dixutils.h"
#include "extensions/sync.h"
#include "unit/core/core_fixture.h"

namespace {

// Drives SYNC requests through ProcVector with hand-built buffers and reads the outcome from
// captured events, the client's errorValue and the resource table. The fixture puts FakeClock and
// CaptureEvents in place of the real clock and event writer, so a test moves time by setting
// fakeNow and then runs BlockHandler or WakeupHandler itself. SetUp resets fakeNow and sent for
// each test, while told is reset by the one test that uses it. Counters and alarms are made by
// request and looked up again by id when a test needs the record behind them.
CARD32 fakeNow;
CARD32 FakeClock() {
    return fakeNow;
}

struct Sent {
    int client;
    std::vector<CARD8> bytes;
};
std::vector<Sent> sent;
// Copies the bytes of each event, so a test can read fields by wire offset after the call that
// sent them has returned.
void CaptureEvents(Client* client, int count, xEvent* events) {
    for (int i = 0; i < count; i++) {
        auto* p = reinterpret_cast<const CARD8*>(&events[i]);
        sent.push_back({client->index, std::vector<CARD8>(p, p + sizeof(xEvent))});
    }
}

// Reads four bytes in the host's order. The copy avoids an unaligned access, and the caller keeps
// at + 4 within the 32 bytes of an event.
CARD32 At32(const std::vector<CARD8>& b, std::size_t at) {
    CARD32 v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// SetInputCheck is given this one address twice, so the two values it is pointed at can never
// differ.
const CARD32 noInput = 0;

class SyncTest : public CoreFixture {
  protected:
    void SetUp() override {
        CoreFixture::SetUp();
        SetInputCheck(&noInput, &noInput);
        InitBlockAndWakeupHandlers();
        fakeNow = 1000;
        // The clock is in place before SyncExtensionInit, so any time read while the extension
        // starts is already the test's 1000.
        savedClock_ = SyncSetClock(FakeClock);
        savedWriter_ = eventWriter;
        eventWriter = CaptureEvents;
        sent.clear();
        SyncExtensionInit();
        // Guards the index below: entry 0 is taken as SERVERTIME only when it is the sole system
        // counter.
        ASSERT_EQ(SyncNumSystemCounters, 1);
        servertime_ = SysCounterList[0];
        a_ = NewClient(1);
        b_ = NewClient(2);
    }
    void TearDown() override {
        CloseDownExtensions();
        CoreFixture::TearDown();
        InitBlockAndWakeupHandlers();
        // The capturing writer stays until the fixture's own teardown is done, so an event sent
        // while clients are taken down still lands in sent.
        eventWriter = savedWriter_;
        SyncSetClock(savedClock_);
        // Both flags are globals that a priority change sets. Left set, they would leak into the
        // next test.
        dispatchException = 0;
        isItTimeToYield = false;
    }

    // Runs one SYNC request of the client; its error code.
    int Request(Client* client, CARD8 minor, std::initializer_list<CARD32> words) {
        // Word 0 is the request header, with the major opcode in byte 0 and the minor in byte 1.
        // The length is passed in reqLen, in 32-bit words with the header counted: {counter, 0, 5}
        // gives 4. The buffer is a member because requestBuffer keeps pointing into it after the
        // call, until the next request refills it.
        buffer_.assign(1 + words.size(), 0);
        auto* head = reinterpret_cast<CARD8*>(buffer_.data());
        head[0] = static_cast<CARD8>(SyncReqCode);
        head[1] = minor;
        std::size_t i = 1;
        for (CARD32 w : words)
            buffer_[i++] = w;
        client->requestBuffer = head;
        client->reqLen = static_cast<CARD32>(buffer_.size());
        client->sequence++;
        return ProcVector[static_cast<std::size_t>(SyncReqCode)](client);
    }
    XID NewCounter(Client* client, SyncValue value) {
        // One running number serves both clients and both kinds of resource, so an id is not used
        // twice within a test. Failures here are EXPECTs because gtest's fatal assertions need a
        // function that returns void.
        XID id = client->idBase | ++nextId_;
        EXPECT_EQ(Request(client, 2,
                          {id, static_cast<CARD32>(SyncValueHigh(value)), SyncValueLow(value)}),
                  Success);
        return id;
    }
    static SyncCounter* Counter(XID id) {
        return static_cast<SyncCounter*>(LookupIDByType(id, RTCounter));
    }
    // An alarm with every trigger attribute and the delta given.
    XID NewAlarm(Client* client, XID counter, SyncValue value, CARD32 test, SyncValue delta) {
        XID id = client->idBase | ++nextId_;
        // The values after the mask must come in the order of its bits: counter, value type,
        // value, test type, delta. A 64-bit value takes two words, high first, which makes nine
        // words here and a reqLen of 10.
        EXPECT_EQ(Request(client, 8,
                          {id, XSyncCATrigger | XSyncCADelta, counter, XSyncAbsolute,
                           static_cast<CARD32>(SyncValueHigh(value)), SyncValueLow(value), test,
                           static_cast<CARD32>(SyncValueHigh(delta)), SyncValueLow(delta)}),
                  Success);
        return id;
    }
    static std::vector<CARD32> Condition(XID counter, SyncValue value, CARD32 test,
                                         SyncValue threshold) {
        // One await condition is exactly these seven words, so a request with several conditions
        // is made by appending such vectors.
        return {counter,
                XSyncAbsolute,
                static_cast<CARD32>(SyncValueHigh(value)),
                SyncValueLow(value),
                test,
                static_cast<CARD32>(SyncValueHigh(threshold)),
                SyncValueLow(threshold)};
    }
    // Takes a vector because the conditions are put together at run time. An empty one gives a
    // bare header with reqLen 1, and a length that is not the header plus a multiple of seven
    // words is refused with BadLength.
    int Await(Client* client, const std::vector<CARD32>& words) {
        buffer_.assign(1, 0);
        buffer_.insert(buffer_.end(), words.begin(), words.end());
        auto* head = reinterpret_cast<CARD8*>(buffer_.data());
        head[0] = static_cast<CARD8>(SyncReqCode);
        head[1] = 7;
        client->requestBuffer = head;
        client->reqLen = static_cast<CARD32>(buffer_.size());
        return ProcVector[static_cast<std::size_t>(SyncReqCode)](client);
    }
    // The wait the block handlers ask for, in ms; -1 for no limit.
    static long long WaitAsked() {
        // A null wait means no limit. A handler that needs to wake sooner points wt at a timeval,
        // so a pointer still null after the call means nobody asked.
        struct timeval* wt = nullptr;
        BlockHandler(&wt, nullptr);
        return wt ? static_cast<long long>(wt->tv_sec) * 1000 + wt->tv_usec / 1000 : -1;
    }
    static int EventsOf(int code) {
        int n = 0;
        // Byte 0 of an event is its type. The count covers the events of all clients since sent
        // was last cleared.
        for (const Sent& s : sent)
            n += s.bytes[0] == SyncEventBase + code;
        return n;
    }

    SyncCounter* servertime_ = nullptr;
    Client* a_ = nullptr;
    Client* b_ = nullptr;
    std::vector<CARD32> buffer_;
    XID nextId_ = 0;
    SyncClockProc savedClock_ = nullptr;
    EventWriterProc savedWriter_ = nullptr;
};

TEST_F(SyncTest, ServertimeKeepsCountingAcrossTheClockWrap) {
    SyncValue v = 0;
    fakeNow = 0xFFFFFF00;
    // This reading before the wrap is needed: the drop from 0xFFFFFF00 to 0x10 between two
    // readings is what reveals the wrap. The high word then goes from 0 to 1, which gives
    // 0x100000010.
    servertime_->pSysCounterInfo->QueryValue(servertime_, &v);
    EXPECT_EQ(v, SyncValue{0xFFFFFF00});
    fakeNow = 0x10;
    servertime_->pSysCounterInfo->QueryValue(servertime_, &v);
    EXPECT_EQ(SyncValueHigh(v), 1);
    EXPECT_EQ(SyncValueLow(v), 0x10u);
}

TEST_F(SyncTest, ServertimeAlarmFiresWithinOneWaitAndThenLetsTheServerSleep) {
    EXPECT_EQ(WaitAsked(), -1); // no trigger: SERVERTIME asks for nothing
    // With a delta of 0 there is no later test value to move on to, so this alarm can fire only
    // once.
    XID alarm = NewAlarm(a_, servertime_->id, 1500, XSyncPositiveComparison, 0);
    EXPECT_EQ(EventsOf(XSyncAlarmNotify), 0);
    EXPECT_EQ(WaitAsked(), 500); // one wait covers the whole distance
    // An early wake-up must leave the alarm armed and the wait worked out afresh: 1500 - 1200 =
    // 300.
    fakeNow = 1200;
    WakeupHandler(0, nullptr);
    EXPECT_EQ(EventsOf(XSyncAlarmNotify), 0);
    EXPECT_EQ(WaitAsked(), 300);
    fakeNow = 1500;
    WakeupHandler(0, nullptr);
    ASSERT_EQ(EventsOf(XSyncAlarmNotify), 1);
    // In an AlarmNotify event, byte 4 starts the alarm id, byte 20 the low word of the alarm's
    // test value, and byte 28 is the state.
    EXPECT_EQ(At32(sent[0].bytes, 4), alarm);
    EXPECT_EQ(At32(sent[0].bytes, 20), 1500u);
    EXPECT_EQ(sent[0].bytes[28], XSyncAlarmInactive);
    // Fired and inactive: nothing is due, so the server may sleep.
    EXPECT_EQ(WaitAsked(), -1);
    // The comparison with 1500 still holds at 5000, so it is the inactive state that keeps a
    // second event from being sent.
    fakeNow = 5000;
    WakeupHandler(0, nullptr);
    EXPECT_EQ(EventsOf(XSyncAlarmNotify), 1);
}

TEST_F(SyncTest, FarBracketGivesALongWaitNotItsLowWord) {
    // 2^32 + 5 ms ahead: the low word alone would be a 5 ms wait.
    NewAlarm(a_, servertime_->id, 1000 + (SyncValue{1} << 32) + 5, XSyncPositiveComparison, 0);
    // The distance of 0x100000005 ms does not fit, so the wait is cut to the largest signed 32-bit
    // number. Waking early is harmless, as the wait is worked out again on each pass.
    EXPECT_EQ(WaitAsked(), 0x7fffffffLL);
    // The counter goes while the alarm is still waiting on it. The handlers must then ask for no
    // wait on its behalf.
    FreeResource(servertime_->id, RT_NONE);
    EXPECT_EQ(WaitAsked(), -1);
}

TEST_F(SyncTest, TriggersRemovedDuringAWalkAreNeitherTestedNorFired) {
    XID counter = NewCounter(b_, 0);
    // Two conditions of one await and an alarm, all met by one change.
    std::vector<CARD32> words = Condition(counter, 1, XSyncPositiveComparison, 0);
    std::vector<CARD32> second = Condition(counter, 2, XSyncPositiveComparison, 0);
    words.insert(words.end(), second.begin(), second.end());
    ASSERT_EQ(Await(a_, words), Success);
    NewAlarm(b_, counter, 3, XSyncPositiveComparison, 1);
    // Setting the counter to 5 meets the conditions at 1 and 2 and the alarm at 3. The first
    // condition met ends the whole await and takes both of its triggers off the list being walked,
    // so the walk must survive losing entries ahead of it.
    ASSERT_EQ(Request(b_, 3, {counter, 0, 5}), Success);
    EXPECT_EQ(EventsOf(XSyncCounterNotify), 2); // one batch, both conditions
    EXPECT_EQ(EventsOf(XSyncAlarmNotify), 1);
    // A removed trigger may leave its list node behind with a null pTrigger, so nodes alone do not
    // show how many triggers are live.
    int live = 0;
    for (SyncTriggerList* n = Counter(counter)->pTriglist; n; n = n->next)
        live += n->pTrigger != nullptr;
    EXPECT_EQ(live, 1); // the alarm's
    sent.clear();
    // The alarm stepped on by its delta of 1 and is still there, but the await is over, so 9
    // brings no counter event.
    ASSERT_EQ(Request(b_, 3, {counter, 0, 9}), Success);
    EXPECT_EQ(EventsOf(XSyncCounterNotify), 0);
}

TEST_F(SyncTest, DestroyingACounterReachesEachAwaitOnce) {
    XID counter = NewCounter(b_, 0);
    std::vector<CARD32> words = Condition(counter, 10, XSyncPositiveComparison, 0);
    std::vector<CARD32> second = Condition(counter, 20, XSyncPositiveComparison, 0);
    words.insert(words.end(), second.begin(), second.end());
    ASSERT_EQ(Await(a_, words), Success);
    ASSERT_EQ(Request(b_, 6, {counter}), Success);
    ASSERT_EQ(EventsOf(XSyncCounterNotify), 2);
    // Byte 30 of a CounterNotify event is the destroyed flag and byte 28 the count of events still
    // to come in the batch. A second batch for the same await would show up as extra events or as
    // other counts.
    EXPECT_EQ(sent[0].bytes[30], 1);
    EXPECT_EQ(sent[1].bytes[30], 1);
    EXPECT_EQ(sent[0].bytes[28] + sent[1].bytes[28], 1); // counts 1, 0
}

TEST_F(SyncTest, AwaitConditionErrorsLeaveNoTriggerBehind) {
    XID counter = NewCounter(b_, 0);
    std::vector<CARD32> words = Condition(counter, 10, XSyncPositiveComparison, 0);
    std::vector<CARD32> bad = Condition(counter, 20, 7, 0); // no such test type
    words.insert(words.end(), bad.begin(), bad.end());
    // The first condition is valid, so its trigger may already be in place when the second is
    // refused. The error path has to undo it, or the counter would keep a pointer to an await that
    // was never made.
    EXPECT_EQ(Await(a_, words), BadValue);
    EXPECT_EQ(a_->errorValue, 7u);
    for (SyncTriggerList* n = Counter(counter)->pTriglist; n; n = n->next)
        EXPECT_EQ(n->pTrigger, nullptr);
    EXPECT_EQ(Counter(counter)->pTriglist, nullptr);
    EXPECT_EQ(Await(a_, {}), BadValue);
    EXPECT_EQ(Await(a_, {counter, 0, 0}), BadLength);
}

TEST_F(SyncTest, AlarmNextTestValue) {
    struct Case {
        CARD32 test;
        SyncValue value, delta, current;
        bool ok;
        SyncValue next;
    };
    // A comparison alarm steps by delta until its test is no longer true: from 100 by 10 with the
    // counter at 135 gives 140, and at 140 it gives 150, as 140 still passes. A transition alarm
    // takes a single step wherever the counter is, hence 110 at 500. A step out of the 64-bit
    // range gives false. From SyncMinValue by 1 up to SyncMaxValue is nearly 2^64 steps, so the
    // result must be computed and not reached by looping.
    const Case cases[] = {
        {XSyncPositiveComparison, 100, 10, 135, true, 140},
        {XSyncPositiveComparison, 100, 10, 140, true, 150},
        {XSyncPositiveComparison, 100, 10, 100, true, 110},
        {XSyncNegativeComparison, 100, -10, 65, true, 60},
        {XSyncPositiveTransition, 100, 10, 500, true, 110},
        {XSyncPositiveComparison, SyncMaxValue - 5, 10, SyncMaxValue, false, 0},
        {XSyncPositiveComparison, SyncMinValue, SyncMaxValue, SyncMaxValue, false, 0},
        {XSyncPositiveComparison, SyncMinValue, 1, SyncMaxValue - 1, true, SyncMaxValue},
        {XSyncNegativeComparison, SyncMinValue + 3, -4, SyncMinValue, false, 0},
    };
    for (const Case& c : cases) {
        SyncAlarm alarm{};
        alarm.trigger.test_type = c.test;
        alarm.trigger.test_value = c.value;
        alarm.delta = c.delta;
        SyncValue next = 0;
        EXPECT_EQ(SyncAlarmNextTestValue(&alarm, c.current, &next), c.ok) << c.value;
        if (c.ok) {
            EXPECT_EQ(next, c.next) << c.value;
        }
    }
}

TEST_F(SyncTest, AlarmWhoseStepLeavesTheRangeGoesInactive) {
    XID counter = NewCounter(a_, SyncMaxValue - 1);
    // The counter already passes the test, so the alarm fires while it is being created. The step
    // would be SyncMaxValue - 3 + 4, one past the range, so the alarm goes inactive.
    XID alarm = NewAlarm(a_, counter, SyncMaxValue - 3, XSyncPositiveComparison, 4);
    ASSERT_EQ(EventsOf(XSyncAlarmNotify), 1);
    EXPECT_EQ(sent[0].bytes[28], XSyncAlarmInactive);
    auto* record = static_cast<SyncAlarm*>(LookupIDByType(alarm, RTAlarm));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->trigger.test_value, SyncMaxValue - 3); // left as it was
}

TEST_F(SyncTest, ChangeAlarmErrorAfterANewCounterStillTiesTheAlarmToIt) {
    XID first = NewCounter(a_, 0);
    XID second = NewCounter(b_, 0);
    XID alarm = NewAlarm(a_, first, 10, XSyncPositiveComparison, 1);
    // The counter is taken, then the value type refused.
    EXPECT_EQ(Request(a_, 9, {alarm, XSyncCACounter | XSyncCAValueType, second, 5}), BadValue);
    EXPECT_EQ(a_->errorValue, 5u);
    auto* record = static_cast<SyncAlarm*>(LookupIDByType(alarm, RTAlarm));
    ASSERT_NE(record, nullptr);
    // The alarm now points at the second counter although the request failed. It must therefore be
    // on that counter's trigger list as well, or destroying the counter would leave the alarm with
    // a stale pointer.
    ASSERT_EQ(record->trigger.pCounter, Counter(second));
    // Destroying it reaches the alarm, which forgets it.
    ASSERT_EQ(Request(b_, 6, {second}), Success);
    EXPECT_EQ(record->trigger.pCounter, nullptr);
    EXPECT_EQ(record->state, XSyncAlarmInactive);
}

TEST_F(SyncTest, AnAlarmClientNotOnTheListIsLoggedNotFatal) {
    XID counter = NewCounter(a_, 0);
    XID alarm = NewAlarm(a_, counter, 10, XSyncPositiveComparison, 1);
    auto* record = static_cast<SyncAlarm*>(LookupIDByType(alarm, RTAlarm));
    ASSERT_NE(record, nullptr);
    // The second client has not selected this alarm's events, so no list entry matches the id. The
    // call must still return Success.
    EXPECT_EQ(FreeAlarmClient(record, FakeClientID(b_->index)), Success);
    ASSERT_EQ(Request(b_, 9, {alarm, XSyncCAEvents, 1}), Success);
    ASSERT_NE(record->pEventClients, nullptr);
    // The events attribute is a boolean, so 2 is refused and named in errorValue. The earlier
    // selection stays until the 0 below removes it.
    EXPECT_EQ(Request(b_, 9, {alarm, XSyncCAEvents, 2}), BadValue);
    EXPECT_EQ(b_->errorValue, 2u);
    ASSERT_EQ(Request(b_, 9, {alarm, XSyncCAEvents, 0}), Success);
    EXPECT_EQ(record->pEventClients, nullptr);
}

// What a system counter is told of its brackets, for the counter below.
struct Told {
    int times = 0;
    bool less = false, greater = false;
    SyncValue greaterValue = 0;
};
Told told;
// Leaves the caller's value untouched, so the probe counter never moves by itself.
void KeepValue(SyncCounter*, SyncValue*) {}
void RecordBrackets(SyncCounter*, const SyncValue* less, const SyncValue* greater) {
    told.times++;
    told.less = less != nullptr;
    told.greater = greater != nullptr;
    // A null pointer means no bracket on that side. greaterValue then keeps its last number, so it
    // means something only while greater is true.
    if (greater) told.greaterValue = *greater;
}

TEST_F(SyncTest, TriggersTellASystemCounterOnlyBracketsThatNarrow) {
    told = Told{};
    SyncCounter* counter =
        SyncCreateSystemCounter("PROBE", 0, 1, XSyncCounterUnrestricted, KeepValue, RecordBrackets);
    ASSERT_NE(counter, nullptr);
    // One await of thousands of alike conditions: one bracket, told once.
    std::vector<CARD32> words;
    // All 5000 triggers ask for the same value, 10. Only the first narrows the bracket from
    // nothing, so the callback must not run for the other 4999.
    for (int i = 0; i < 5000; i++) {
        std::vector<CARD32> c = Condition(counter->id, 10, XSyncPositiveComparison, 0);
        words.insert(words.end(), c.begin(), c.end());
    }
    ASSERT_EQ(Await(a_, words), Success);
    EXPECT_EQ(told.times, 1);
    EXPECT_TRUE(told.greater);
    EXPECT_FALSE(told.less);
    EXPECT_EQ(told.greaterValue, 10);
    // A nearer alarm narrows it; a farther one and one below leave it.
    XID nearer = NewAlarm(b_, counter->id, 5, XSyncPositiveComparison, 1);
    EXPECT_EQ(told.times, 2);
    EXPECT_EQ(told.greaterValue, 5);
    XID farther = NewAlarm(b_, counter->id, 50, XSyncPositiveTransition, 1);
    EXPECT_EQ(told.times, 2);
    // The last trigger gone, nothing is left to watch for.
    FreeClientResources(a_);
    ASSERT_EQ(Request(b_, 11, {nearer}), Success);
    ASSERT_EQ(Request(b_, 11, {farther}), Success);
    EXPECT_EQ(counter->pTriglist, nullptr);
    EXPECT_FALSE(told.greater);
    EXPECT_FALSE(told.less);
    // The test made this counter itself, outside any client's resources, so it also removes it.
    SyncDestroySystemCounter(counter);
}

TEST_F(SyncTest, PriorityChangeEndsTheTurn) {
    // None as the id stands for the requesting client itself.
    ASSERT_EQ(Request(a_, 12, {None, 10}), Success);
    EXPECT_EQ(a_->priority, 10);
    EXPECT_TRUE(dispatchException & DispatchPriorityChange);
    EXPECT_TRUE(isItTimeToYield);
    // Cleared so that the repeated request below can show that an unchanged priority sets neither
    // flag.
    dispatchException = 0;
    isItTimeToYield = false;
    ASSERT_EQ(Request(a_, 12, {None, 10}), Success); // the same: nothing
    EXPECT_EQ(dispatchException, 0);
    EXPECT_FALSE(isItTimeToYield);
    // The id must lead to a client. A server-owned counter does not, and its id comes back in
    // errorValue.
    EXPECT_EQ(Request(a_, 12, {servertime_->id, 1}), BadMatch);
    EXPECT_EQ(a_->errorValue, servertime_->id);
}

} // namespace
