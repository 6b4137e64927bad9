/*
 * Checks the order in which callbacks and block and wakeup handlers run, and what happens when
 * they are added or removed while a pass is under way. The test procedures append names to the
 * shared vector calls, which the fixtures clear before each test and the tests compare with an
 * expected sequence. Removal inside a pass is deferred: the removed entry still runs in that pass
 * and is gone from the next. Registered data points at objects local to a test, so the fixtures
 * reset the managers in TearDown before another test starts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/resource/dixutils.h"
#include "core/screen/screen.h"

namespace {

std::vector<std::string> calls;

// Callback lists --------------------------------------------------------------

CallbackList* list;
// Serves both as the data registered with Record and as the script of what that call does. Entries
// are matched by procedure and data together, so the address of an Action tells two Record
// registrations apart.
struct Action {
    const char* name;
    CallbackProcPtr deleteProc = nullptr; // deleted by this callback
    pointer deleteData = nullptr;
    bool deleteList = false;
};

void Record(CallbackList** pcbl, pointer data, pointer) {
    auto* a = static_cast<Action*>(data);
    calls.push_back(a->name);
    if (a->deleteProc) {
        EXPECT_TRUE(DeleteCallback(pcbl, a->deleteProc, a->deleteData));
        // Makes the deletion happen once. A callback that stays registered runs again in the next
        // pass, where a second attempt would find nothing and fail the expectation above.
        a->deleteProc = nullptr;
    }
    if (a->deleteList) DeleteCallbackList(pcbl);
}

class CallbackTest : public ::testing::Test {
  protected:
    void SetUp() override { calls.clear(); }
    // Empties the namespace-level list, whose entries point at Action objects on the finished
    // test's stack.
    void TearDown() override { InitCallbackManager(); }
};

TEST_F(CallbackTest, NewestRunsFirst) {
    Action a{"A"}, b{"B"};
    ASSERT_TRUE(AddCallback(&list, Record, &a));
    ASSERT_TRUE(AddCallback(&list, Record, &b));
    CallCallbacks(&list, nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"B", "A"}));
}

TEST_F(CallbackTest, SelfDeletionTakesEffectAfterThePass) {
    Action a{"A"}, b{"B"};
    b.deleteProc = Record;
    b.deleteData = &b;
    AddCallback(&list, Record, &a);
    AddCallback(&list, Record, &b);
    CallCallbacks(&list, nullptr);
    CallCallbacks(&list, nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"B", "A", "A"}));
    // The entry was really unlinked when the first pass ended, so there is nothing left to match.
    EXPECT_FALSE(DeleteCallback(&list, Record, &b));
}

TEST_F(CallbackTest, ACallbackDeletedFurtherDownStillRunsInThatPass) {
    Action a{"A"}, b{"B"};
    b.deleteProc = Record;
    b.deleteData = &a;
    AddCallback(&list, Record, &a);
    AddCallback(&list, Record, &b);
    CallCallbacks(&list, nullptr);
    CallCallbacks(&list, nullptr);
    // In the first pass B marks A, which is still called; the second pass finds B alone.
    EXPECT_EQ(calls, (std::vector<std::string>{"B", "A", "B"}));
}

TEST_F(CallbackTest, DeletingTheSameCallbackTwiceInAPassIsCountedOnce) {
    // Two registrations of one pair: two deletions in one pass remove both,
    // a third finds nothing, and the pass ends (it once looped forever).
    Action a{"A"};
    AddCallback(&list, Record, &a);
    AddCallback(&list, Record, &a);
    struct Twice {
        static void Proc(CallbackList** pcbl, pointer data, pointer) {
            calls.push_back("K");
            // Proc stays registered and runs in both passes, so the flag confines the deletions to
            // the first one.
            static bool done = false;
            if (done) return;
            done = true;
            EXPECT_TRUE(DeleteCallback(pcbl, Record, data));
            EXPECT_TRUE(DeleteCallback(pcbl, Record, data));
            EXPECT_FALSE(DeleteCallback(pcbl, Record, data));
        }
    };
    // Added last, so it runs before the two Record entries and marks both while they are still
    // waiting for their turn.
    AddCallback(&list, Twice::Proc, &a);
    CallCallbacks(&list, nullptr);
    CallCallbacks(&list, nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"K", "A", "A", "K"}));
}

TEST_F(CallbackTest, ListDeletedInsideItsOwnPassGoesWhenThePassEnds) {
    Action a{"A"}, b{"B"};
    b.deleteList = true;
    AddCallback(&list, Record, &a);
    AddCallback(&list, Record, &b);
    CallCallbacks(&list, nullptr);
    // The list goes, and its pointer becomes null, once the pass is over; A, behind B in the list,
    // has still been called by then.
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"B", "A"}));
    CallCallbacks(&list, nullptr);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(CallbackTest, NestedPassesDeferUntilTheOutermostEnds) {
    static int depth = 0;
    struct Nest {
        static void Proc(CallbackList** pcbl, pointer data, pointer) {
            calls.push_back("N");
            // Depth is counted up and not down, so just the very first call deletes and recurses.
            // The trace is N from the outer pass, N and A from the inner one, then A as the outer
            // pass goes on. Had the inner pass freed the marked entry when it ended, the outer one
            // would step onto freed memory.
            if (depth++ == 0) {
                EXPECT_TRUE(DeleteCallback(pcbl, Record, data));
                CallCallbacks(pcbl, nullptr); // the inner pass still calls the marked one
            }
        }
    };
    Action a{"A"};
    AddCallback(&list, Record, &a);
    AddCallback(&list, Nest::Proc, &a);
    CallCallbacks(&list, nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"N", "N", "A", "A"}));
    calls.clear();
    CallCallbacks(&list, nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"N"}));
}

// A null address is refused with FALSE, while the address of a null list counts as an empty list:
// deleting from it finds nothing, and calling or deleting it does nothing.
TEST_F(CallbackTest, NoneAddressesAndManagerReset) {
    EXPECT_FALSE(AddCallback(nullptr, Record, nullptr));
    EXPECT_FALSE(DeleteCallback(nullptr, Record, nullptr));
    CallbackList* empty = nullptr;
    EXPECT_FALSE(DeleteCallback(&empty, Record, nullptr));
    CallCallbacks(&empty, nullptr);
    DeleteCallbackList(&empty);
    EXPECT_FALSE(CreateCallbackList(nullptr, nullptr));

    CallbackList* one = nullptr;
    CallbackList* two = nullptr;
    Action a{"A"};
    AddCallback(&one, Record, &a);
    AddCallback(&two, Record, &a);
    DeleteCallbackList(&one);
    EXPECT_EQ(one, nullptr);
    CallbackList* three = nullptr;
    AddCallback(&three, Record, &a); // reuses the emptied cleanup entry
    // The manager takes no argument and clears the lists through the addresses it has recorded, so
    // it must run while these local pointers still exist.
    InitCallbackManager();
    EXPECT_EQ(two, nullptr);
    EXPECT_EQ(three, nullptr);
}

// Block and wakeup handlers ---------------------------------------------------

struct Handler {
    std::string name;
    Handler* victim = nullptr; // removed by this one's block handler
};
void Block(pointer data, struct timeval**, pointer) {
    auto* h = static_cast<Handler*>(data);
    calls.push_back("block " + h->name);
}
void Wakeup(pointer data, int, pointer) {
    calls.push_back("wakeup " + static_cast<Handler*>(data)->name);
}
// Removal matches procedures and data together, so this works on a victim registered with Block
// and Wakeup, not on another BlockRemover.
void BlockRemover(pointer data, struct timeval**, pointer) {
    auto* h = static_cast<Handler*>(data);
    calls.push_back("block " + h->name);
    if (h->victim) RemoveBlockAndWakeupHandlers(Block, Wakeup, h->victim);
    h->victim = nullptr;
}
void ScreenBlock(int index, pointer, struct timeval**, pointer) {
    calls.push_back("block screen" + std::to_string(index));
}
void ScreenWakeup(int index, pointer, int, pointer) {
    calls.push_back("wakeup screen" + std::to_string(index));
}

class HandlerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        calls.clear();
        InitBlockAndWakeupHandlers();
        for (int i = 0; i < 2; i++) {
            screens[i] = Screen{};
            screens[i].myNum = i;
            screens[i].BlockHandler = ScreenBlock;
            screens[i].WakeupHandler = ScreenWakeup;
            screenInfo.screens[i] = &screens[i];
        }
        screenInfo.numScreens = 2;
    }
    // screenInfo holds pointers into this fixture's screens array, so it is cleared before the
    // fixture is destroyed.
    void TearDown() override {
        InitBlockAndWakeupHandlers();
        screenInfo = ScreenInfo{};
    }
    Screen screens[2];
};

TEST_F(HandlerTest, BlockRunsScreensThenHandlersInOrderWakeupTheReverse) {
    Handler a{"A"}, b{"B"};
    ASSERT_TRUE(RegisterBlockAndWakeupHandlers(Block, Wakeup, &a));
    ASSERT_TRUE(RegisterBlockAndWakeupHandlers(Block, Wakeup, &b));
    BlockHandler(nullptr, nullptr);
    WakeupHandler(1, nullptr);
    // Wakeup unwinds the handlers newest first and then calls the screens, but the screens keep
    // ascending order in both directions.
    EXPECT_EQ(calls, (std::vector<std::string>{"block screen0", "block screen1", "block A",
                                               "block B", "wakeup B", "wakeup A", "wakeup screen0",
                                               "wakeup screen1"}));
}

TEST_F(HandlerTest, RemovalDuringABlockPassRunsTheRemovedOneOnceMore) {
    Handler b{"B"};
    Handler r{"R", &b};
    RegisterBlockAndWakeupHandlers(BlockRemover, Wakeup, &r);
    RegisterBlockAndWakeupHandlers(Block, Wakeup, &b);
    // With no screens, the recorded calls come from the registered handlers alone.
    screenInfo.numScreens = 0;
    BlockHandler(nullptr, nullptr);
    WakeupHandler(0, nullptr);
    BlockHandler(nullptr, nullptr);
    // R removes B while the block pass is running, so B's block procedure still runs once; its
    // wakeup procedure does not, because the removal has taken effect by then.
    EXPECT_EQ(calls, (std::vector<std::string>{"block R", "block B", "wakeup R", "block R"}));
}

TEST_F(HandlerTest, RemovalOutsideAPassAndReset) {
    Handler a{"A"}, b{"B"}, c{"C"};
    RegisterBlockAndWakeupHandlers(Block, Wakeup, &a);
    RegisterBlockAndWakeupHandlers(Block, Wakeup, &b);
    RegisterBlockAndWakeupHandlers(Block, Wakeup, &c);
    RemoveBlockAndWakeupHandlers(Block, Wakeup, &b);
    RemoveBlockAndWakeupHandlers(Block, Wakeup, &b); // not there: nothing
    screenInfo.numScreens = 0;
    BlockHandler(nullptr, nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"block A", "block C"}));
    calls.clear();
    InitBlockAndWakeupHandlers();
    BlockHandler(nullptr, nullptr);
    EXPECT_TRUE(calls.empty());
}

// Lives at namespace scope because BlockAdder registers its address from inside a pass, where no
// test local is at hand.
Handler late{"L"};
void BlockAdder(pointer data, struct timeval**, pointer) {
    calls.push_back("block " + static_cast<Handler*>(data)->name);
    static bool once = false;
    if (!once) RegisterBlockAndWakeupHandlers(Block, Wakeup, &late);
    once = true;
}

TEST_F(HandlerTest, HandlersRegisteredDuringTheBlockPassRunInIt) {
    Handler a{"A"};
    RegisterBlockAndWakeupHandlers(BlockAdder, Wakeup, &a);
    screenInfo.numScreens = 0;
    BlockHandler(nullptr, nullptr);
    // The new handler goes to the end of the list, which the running pass has yet to reach.
    EXPECT_EQ(calls, (std::vector<std::string>{"block A", "block L"}));
}

} // namespace
