#include <vector>

#include "core/resource/dixutils.h"
#include "core_fixture.h"

namespace {

int runs;
std::vector<int> order;

struct Job {
    int id;
    int remaining; // passes before it reports done
};
Bool Countdown(Client*, pointer closure) {
    auto* job = static_cast<Job*>(closure);
    order.push_back(job->id);
    return --job->remaining <= 0;
}

class WorkTest : public CoreFixture {
  protected:
    void SetUp() override {
        CoreFixture::SetUp();
        runs = 0;
        order.clear();
    }
    void TearDown() override {
        // Leave no entry behind for the next test.
        for (int i = 0; i < 10; i++)
            ProcessWorkQueue();
        CoreFixture::TearDown();
    }
};

TEST_F(WorkTest, WorkProceduresRunUntilTheySayDone) {
    Job a{1, 1}, b{2, 3}, c{3, 2};
    ASSERT_TRUE(QueueWorkProc(Countdown, nullptr, &a));
    ASSERT_TRUE(QueueWorkProc(Countdown, nullptr, &b));
    ASSERT_TRUE(QueueWorkProc(Countdown, nullptr, &c));
    ProcessWorkQueue();
    ProcessWorkQueue();
    Job d{4, 1};
    QueueWorkProc(Countdown, nullptr, &d); // appended after the survivors
    ProcessWorkQueue();
    ProcessWorkQueue();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 2, 3, 2, 4}));
}

TEST_F(WorkTest, ZombiesRunOnceAndAreDropped) {
    Client* gone = NewClient(1);
    Client* live = NewClient(2);
    Job a{1, 5}, b{2, 5};
    QueueWorkProc(Countdown, gone, &a);
    QueueWorkProc(Countdown, live, &b);
    gone->clientGone = TRUE;
    ProcessWorkQueueZombies();
    EXPECT_EQ(order, (std::vector<int>{1}));
    ProcessWorkQueue();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    gone->clientGone = FALSE;
}

// A work procedure that closes another client, whose own work is queued behind it.
Client* toClose;
Bool CloseOther(Client*, pointer) {
    order.push_back(0);
    CloseDownClient(toClose);
    return TRUE;
}
Bool NoteClient(Client* client, pointer) {
    order.push_back(client->index);
    return TRUE;
}

TEST_F(WorkTest, ClosingAClientFromAWorkProcedureLeavesTheQueueSound) {
    Client* a = NewClient(1);
    toClose = NewClient(2);
    QueueWorkProc(CloseOther, a, nullptr);
    QueueWorkProc(NoteClient, toClose, nullptr);
    QueueWorkProc(NoteClient, a, nullptr);
    ProcessWorkQueue();
    // The closed client's entry ran once as a zombie, inside the close.
    EXPECT_EQ(order, (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(clients[2], nullptr);
}

// Sleeping clients -------------------------------------------------------------

struct Suspended {
    int* freed; // set when the request finishes and frees its state
};
Bool FinishAndWake(Client* client, pointer closure) {
    runs++;
    auto* s = static_cast<Suspended*>(closure);
    ClientWakeup(client);
    delete s;
    return TRUE;
}

TEST_F(WorkTest, SignalQueuesTheSleepProcedureAndTheClientWakesOnce) {
    Client* c = NewClient(1);
    EXPECT_FALSE(ClientSignal(c));
    ASSERT_TRUE(ClientSleep(c, FinishAndWake, new Suspended{}));
    EXPECT_TRUE(ClientIsAsleep(c));
    ASSERT_TRUE(ClientSignal(c));
    ASSERT_TRUE(ClientSignal(c)); // a second answer before the work ran
    EXPECT_EQ(runs, 0);
    ProcessWorkQueue();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(ClientIsAsleep(c));
    ProcessWorkQueue();
    EXPECT_EQ(runs, 1);
    ClientWakeup(c); // not asleep: nothing
}

TEST_F(WorkTest, TheNewestSleepEntryOfAClientIsSignalledFirst) {
    Client* c = NewClient(1);
    Job older{1, 1}, newer{2, 1};
    ClientSleep(c, Countdown, &older);
    ClientSleep(c, Countdown, &newer);
    ClientSignal(c);
    ProcessWorkQueue();
    EXPECT_EQ(order, (std::vector<int>{2}));
    ClientWakeup(c);
    ClientWakeup(c);
    EXPECT_FALSE(ClientIsAsleep(c));
}

// Closing a sleeping client runs its sleep procedure, which ends in
// ClientWakeup; that must not close (and free) the client a second time.
TEST_F(WorkTest, ClosingASleepingClientFreesItOnce) {
    Client* c = NewClient(3);
    XID id = c->idBase | 1;
    ASSERT_TRUE(AddResource(id, RT_NONE, nullptr));
    ASSERT_TRUE(ClientSleep(c, FinishAndWake, new Suspended{}));
    CloseDownClient(c);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(clients[3], nullptr);
    EXPECT_EQ(currentMaxClients, 1);
    EXPECT_EQ(LookupIDByClass(id, RC_ANY), nullptr);
}

TEST_F(WorkTest, WakeupOfAGoneClientOnlyRemovesItsSleepEntry) {
    Client* c = NewClient(3);
    ClientSleep(c, FinishAndWake, nullptr);
    c->clientGone = TRUE;
    ClientWakeup(c);
    EXPECT_FALSE(ClientIsAsleep(c));
    EXPECT_EQ(clients[3], c); // not closed again
    c->clientGone = FALSE;
}

TEST_F(WorkTest, RetainedSleepingClientKeepsItsRecordAndResources) {
    Client* c = NewClient(4);
    c->closeDownMode = RetainPermanent;
    XID kept = c->idBase | 1;
    AddResource(kept, RT_FONT, nullptr);
    AddResource(c->idBase | 2, RT_PASSIVEGRAB, nullptr);
    ClientSleep(c, FinishAndWake, new Suspended{});
    CloseDownClient(c);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(clients[4], c);
    EXPECT_TRUE(c->clientGone);
    EXPECT_EQ(c->clientState, ClientStateRetained);
    EXPECT_FALSE(LegalNewID(kept, c)); // still held
    EXPECT_TRUE(LegalNewID(c->idBase | 2, c));
    CloseDownClient(c); // a gone client is destroyed now
    EXPECT_EQ(clients[4], nullptr);
}

} // namespace
