// The selection table and the server-grab state, in-process: what the wire
// cannot reach (growth failure, the waiting set of grab-impervious clients,
// closing clients).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "core/dispatch/dispatch.h"
#include "core/property/atom.h"
#include "core/property/atomrequests.h"
#include "core/resource/dixutils.h"
#include "core/window/window.h"
#include "core_fixture.h"

namespace {

// A typed constant, because Disown copies its four bytes into the request.
constexpr XID NoWindow = 0;

// Calls the request handlers directly on two clients. Atoms must be set up before any request,
// since a selection is accepted only if its atom exists.
class SelectionTableTest : public CoreFixture {
  protected:
    void SetUp() override {
        CoreFixture::SetUp();
        InitAtoms();
        InitSelections();
        a_ = NewClient(1);
        b_ = NewClient(2);
    }
    void TearDown() override {
        // Cleared first, so a test that stopped with allocations failing can't affect the clean-up
        // or the next test.
        XallocFailureHook = nullptr;
        InitSelections();
        FreeAllAtoms();
        CoreFixture::TearDown();
    }
    // SetSelectionOwner with owner window 0 and the current time.
    static int Disown(Client* client, Atom selection) {
        // Opcode 22 with a length of 4 units, 16 bytes: window at 4, selection at 8, time at 12.
        // The time stays 0, which means the current time.
        CARD8 request[16] = {22, 0, 4, 0};
        std::memcpy(request + 4, &NoWindow, 4);
        std::memcpy(request + 8, &selection, 4);
        client->requestBuffer = request;
        client->reqLen = 4;
        return ProcSetSelectionOwner(client);
    }
    static Atom Intern(const char* name) {
        return MakeAtom(name, static_cast<unsigned>(std::strlen(name)), TRUE);
    }
    Client* a_ = nullptr;
    Client* b_ = nullptr;
};

TEST_F(SelectionTableTest, EntriesKeepTheOrderOfFirstOwnership) {
    ASSERT_EQ(Disown(a_, XA_SECONDARY), Success);
    ASSERT_EQ(Disown(a_, XA_PRIMARY), Success);
    // A second request for a known selection reuses its entry, so the count stays 2 and the order
    // does not change, even though another client asks.
    ASSERT_EQ(Disown(b_, XA_SECONDARY), Success);
    ASSERT_EQ(NumCurrentSelections, 2);
    EXPECT_EQ(CurrentSelections[0].selection, XA_SECONDARY);
    EXPECT_EQ(CurrentSelections[1].selection, XA_PRIMARY);
    EXPECT_EQ(CurrentSelections[0].client, nullptr);
    InitSelections();
    EXPECT_EQ(NumCurrentSelections, 0);
    EXPECT_EQ(CurrentSelections, nullptr);
}

TEST_F(SelectionTableTest, FailedGrowthIsAllocAndKeepsTheTable) {
    // Past the allocator's small classes every growth takes fresh memory.
    std::vector<Atom> atoms;
    for (const char* name : {"S0", "S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8", "S9"})
        atoms.push_back(Intern(name));
    for (int i = 0; i < 9; i++)
        ASSERT_EQ(Disown(a_, atoms[i]), Success);
    // Guards the premise of the test: if Selection became smaller, the tenth entry might fit
    // without new memory and the hook would never be asked.
    ASSERT_GT(sizeof(Selection) * 10, 264u);
    // Returning true makes every allocation fail until the hook is cleared.
    XallocFailureHook = [](unsigned long) { return true; };
    EXPECT_EQ(Disown(a_, atoms[9]), BadAlloc);
    XallocFailureHook = nullptr;
    ASSERT_EQ(NumCurrentSelections, 9);
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(CurrentSelections[i].selection, atoms[i]);
    // The same request succeeds once memory is back, so the failure left nothing half done.
    EXPECT_EQ(Disown(a_, atoms[9]), Success);
    EXPECT_EQ(NumCurrentSelections, 10);
}

TEST_F(SelectionTableTest, InvalidAtomIsAtomErrorWithTheAtom) {
    EXPECT_EQ(Disown(a_, 0), BadAtom);
    EXPECT_EQ(a_->errorValue, 0u);
    // The first value past the last atom, the closest invalid one; errorValue must carry it back
    // to the client.
    EXPECT_EQ(Disown(a_, lastAtom + 1), BadAtom);
    EXPECT_EQ(a_->errorValue, lastAtom + 1);
    EXPECT_EQ(NumCurrentSelections, 0);
}

TEST_F(SelectionTableTest, InternAtomWithoutMemoryIsAllocAndMakesNothing) {
    const char name[] = "XC_NO_ROOM";
    // Five units are 20 bytes: 8 of header, 10 of name and 2 of padding. The zero in byte 1 asks
    // for the atom to be made if it is missing.
    CARD8 request[20] = {16, 0, 5, 0, sizeof name - 1, 0};
    std::memcpy(request + 8, name, sizeof name - 1);
    a_->requestBuffer = request;
    a_->reqLen = 5;
    Atom before = lastAtom;
    XallocFailureHook = [](unsigned long) { return true; };
    EXPECT_EQ(ProcInternAtom(a_), BadAlloc);
    XallocFailureHook = nullptr;
    EXPECT_EQ(lastAtom, before);
    // FALSE looks the name up without making it, so None proves that no trace of it was entered.
    EXPECT_EQ(MakeAtom(name, sizeof name - 1, FALSE), None);
}

TEST_F(SelectionTableTest, DeletingAWindowOrClientClearsOnlyItsEntries) {
    ASSERT_EQ(Disown(a_, XA_PRIMARY), Success);
    ASSERT_EQ(Disown(a_, XA_SECONDARY), Success);
    ASSERT_EQ(Disown(a_, XA_CUT_BUFFER0), Success);
    // Stand-in windows: the table only compares them.
    alignas(8) unsigned char w1[8], w2[8];
    auto* pw1 = reinterpret_cast<Window*>(w1);
    auto* pw2 = reinterpret_cast<Window*>(w2);
    CurrentSelections[0] = {XA_PRIMARY, {}, 0x100, pw1, a_};
    CurrentSelections[1] = {XA_SECONDARY, {}, 0x200, pw2, b_};
    CurrentSelections[2] = {XA_CUT_BUFFER0, {}, 0x101, pw1, a_};

    DeleteWindowFromAnySelections(pw1);
    for (int i : {0, 2}) {
        EXPECT_EQ(CurrentSelections[i].window, 0u);
        EXPECT_EQ(CurrentSelections[i].pWin, nullptr);
        EXPECT_EQ(CurrentSelections[i].client, nullptr);
    }
    EXPECT_EQ(CurrentSelections[1].window, 0x200u);

    // The entries of a_ are already empty, so this checks that b_ is left alone.
    DeleteClientFromAnySelections(a_);
    EXPECT_EQ(CurrentSelections[1].client, b_);
    DeleteClientFromAnySelections(b_);
    EXPECT_EQ(CurrentSelections[1].window, 0u);
    EXPECT_EQ(CurrentSelections[1].pWin, nullptr);
    EXPECT_EQ(CurrentSelections[1].client, nullptr);
    // Losing the owner empties an entry but does not remove it, so indexes stay valid.
    EXPECT_EQ(NumCurrentSelections, 3);
}

// Requests go through ProcVector as in the dispatcher, and a callback notes each grab change in
// calls_. The grab state is global, so SetUp and TearDown both reset it, including the bits of
// waiting clients.
class ServerGrabTest : public CoreFixture {
  protected:
    static void SetUpTestSuite() { InitProcVectors(); }
    void SetUp() override {
        CoreFixture::SetUp();
        grabState = GrabNone;
        grabClient = nullptr;
        std::memset(grabWaiters, 0, sizeof grabWaiters);
        grabReleased = nullptr;
        calls_.clear();
        // Registered after the resets, so calls_ holds just what the test causes.
        ASSERT_TRUE(AddCallback(&ServerGrabCallback, Record, nullptr));
    }
    void TearDown() override {
        DeleteCallbackList(&ServerGrabCallback);
        grabState = GrabNone;
        grabClient = nullptr;
        std::memset(grabWaiters, 0, sizeof grabWaiters);
        grabReleased = nullptr;
        CoreFixture::TearDown();
    }
    static void Record(CallbackList**, pointer, pointer data) {
        auto* info = static_cast<ServerGrabInfo*>(data);
        calls_.emplace_back(info->client, info->grabstate);
    }
    // One request of the given opcode and length, as the dispatcher hands
    // it over: the sequence number already counts it, the length is checked
    // by the table's entry.
    static int Run(Client* client, CARD8 opcode, CARD32 units = 1) {
        static CARD8 request[8];
        request[0] = opcode;
        client->requestBuffer = request;
        client->reqLen = units;
        // Counted before the handler runs. A handler that makes the client wait has to take this
        // back, or the retry would count the request twice.
        client->sequence++;
        return ProcVector[opcode](client);
    }
    // One bit per client, 32 to a word: slot 70 is bit 6 of word 2.
    static bool Waiting(int slot) { return grabWaiters[slot / 32] >> (slot % 32) & 1; }
    static inline std::vector<std::pair<Client*, int>> calls_;
};

TEST_F(ServerGrabTest, GrabIsTakenThenKeptByItsHolder) {
    Client* a = NewClient(1);
    EXPECT_EQ(Run(a, 36), Success);
    EXPECT_EQ(grabState, GrabKickout);
    EXPECT_EQ(grabClient, a);
    grabState = GrabActive; // what the dispatcher does next
    EXPECT_EQ(Run(a, 36), Success);
    EXPECT_EQ(grabClient, a);
    EXPECT_FALSE(Waiting(1));
    EXPECT_EQ(a->sequence, 2u);
    // The holder's repeated grab changes no state but is still announced.
    ASSERT_EQ(calls_.size(), 2u);
    EXPECT_EQ(calls_[0], std::make_pair(a, SERVER_GRABBED));
    EXPECT_EQ(Run(a, 37), Success);
    EXPECT_EQ(grabState, GrabNone);
    EXPECT_EQ(calls_.back(), std::make_pair(a, SERVER_UNGRABBED));
}

TEST_F(ServerGrabTest, OtherClientWaitsWithItsSequenceNumberTakenBack) {
    Client* a = NewClient(1);
    Client* b = NewClient(5);
    ASSERT_EQ(Run(a, 36), Success);
    grabState = GrabActive;
    // Run raises 41 to 42 and waiting puts it back to 41; the retry after the ungrab then ends at
    // 42.
    b->sequence = 41;
    // Cleared so that the check below sees the handler ask the dispatcher to move on to another
    // client.
    isItTimeToYield = false;
    EXPECT_EQ(Run(b, 36), Success);
    EXPECT_EQ(b->sequence, 41u);
    EXPECT_TRUE(Waiting(5));
    EXPECT_TRUE(isItTimeToYield);
    EXPECT_EQ(grabClient, a);
    EXPECT_EQ(grabState, GrabActive);
    // The waiting client caused no announcement, since nothing was grabbed.
    EXPECT_EQ(calls_.size(), 1u);
    // Read again after the grab ends: counted once in all.
    EXPECT_EQ(Run(a, 37), Success);
    EXPECT_FALSE(Waiting(5));
    EXPECT_EQ(Run(b, 36), Success);
    EXPECT_EQ(b->sequence, 42u);
    EXPECT_EQ(grabClient, b);
}

TEST_F(ServerGrabTest, UngrabReleasesOneWaiterHighestWordLowestBitFirst) {
    Client* a = NewClient(1);
    std::vector<int> slots = {3, 5, 40, 70, 71, 127};
    for (int slot : slots)
        NewClient(slot);
    ASSERT_EQ(Run(a, 36), Success);
    for (int slot : slots)
        ASSERT_EQ(Run(clients[slot], 36), Success);
    std::vector<int> order;
    for (std::size_t i = 0; i < slots.size(); i++) {
        // Called directly and repeatedly, because each call lets go one waiter even when nobody
        // holds the grab any more.
        UngrabServer(a);
        // Finds the slot whose bit has just gone, by leaving out those already in order.
        for (int slot : slots)
            if (!Waiting(slot) && std::find(order.begin(), order.end(), slot) == order.end())
                order.push_back(slot);
        EXPECT_EQ(order.size(), i + 1) << "one waiter per ungrab";
    }
    // By word and bit: 127 is 3/31, 70 and 71 are 2/6 and 2/7, 40 is 1/8, 3 and 5 are 0/3 and 0/5.
    // Words go downwards, bits within a word upwards.
    EXPECT_EQ(order, (std::vector<int>{127, 70, 71, 40, 3, 5}));
}

TEST_F(ServerGrabTest, WrongLengthsAreLengthErrors) {
    Client* a = NewClient(1);
    // Both requests are exactly one unit long, so 0 and 2 are the nearest wrong lengths.
    for (CARD8 opcode : {CARD8{36}, CARD8{37}})
        for (CARD32 units : {0u, 2u})
            EXPECT_EQ(Run(a, opcode, units), BadLength) << int(opcode) << " " << units;
    EXPECT_EQ(grabState, GrabNone);
    EXPECT_TRUE(calls_.empty());
}

TEST_F(ServerGrabTest, ClosingTheHolderUngrabsAndClosingAWaiterForgetsIt) {
    Client* a = NewClient(1);
    Client* b = NewClient(2);
    Client* c = NewClient(3);
    ASSERT_EQ(Run(a, 36), Success);
    ASSERT_EQ(Run(b, 36), Success);
    ASSERT_EQ(Run(c, 36), Success);
    b->closeDownMode = RetainPermanent; // kept, so the record can be looked at
    CloseDownClient(b);
    EXPECT_FALSE(Waiting(2));
    EXPECT_TRUE(Waiting(3));
    a->closeDownMode = RetainPermanent;
    // Closing the holder works like an ungrab: it is announced, and the remaining waiter c is let
    // go.
    CloseDownClient(a);
    EXPECT_EQ(grabState, GrabNone);
    EXPECT_FALSE(Waiting(3));
    EXPECT_EQ(calls_.back(), std::make_pair(a, SERVER_UNGRABBED));
}

// a grabs, b and c wait, a ungrabs: b is let go, c still waits.
class ReleasedWaiterTest : public ServerGrabTest {
  protected:
    void SetUp() override {
        ServerGrabTest::SetUp();
        a_ = NewClient(1);
        b_ = NewClient(2);
        c_ = NewClient(3);
        // The order matters: a_ takes the grab, then b_ and c_ find it held and wait.
        for (Client* client : {a_, b_, c_})
            ASSERT_EQ(Run(client, 36), Success);
        ASSERT_EQ(Run(a_, 37), Success);
        ASSERT_FALSE(Waiting(2)) << "b goes first";
        ASSERT_TRUE(Waiting(3));
        b_->closeDownMode = RetainPermanent; // kept, so the record can be looked at
    }
    Client* a_ = nullptr;
    Client* b_ = nullptr;
    Client* c_ = nullptr;
};

TEST_F(ReleasedWaiterTest, ClosingBeforeItsRetryLetsTheNextGo) {
    CloseDownClient(b_);
    // A released client that dies can't take its turn. Without passing it on, c would wait with no
    // grab left to end.
    EXPECT_FALSE(Waiting(3)) << "c is let go in b's place";
    EXPECT_EQ(grabReleased, c_);
    // Once c's retry is read, c is no longer the one let go.
    ASSERT_EQ(Run(c_, 36), Success);
    EXPECT_EQ(grabClient, c_);
    // Must be cleared once c has its turn, or closing c later would release another waiter by
    // mistake.
    EXPECT_EQ(grabReleased, nullptr);
}

TEST_F(ReleasedWaiterTest, ClosingUnderANewGrabReleasesNobody) {
    ASSERT_EQ(Run(a_, 36), Success); // a grabs again before b's retry
    CloseDownClient(b_);
    // Someone holds the grab again, so b's turn is dropped; c is let go when a ungrabs.
    EXPECT_TRUE(Waiting(3));
    EXPECT_EQ(grabClient, a_);
    EXPECT_EQ(grabReleased, nullptr);
}

} // namespace
