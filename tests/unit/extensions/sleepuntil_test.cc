// Timed client sleeps against a clock the test moves: the wait they ask
// for, wake-ups across a wrap of the millisecond clock, the order of equal
// times, and a client that goes while asleep.
#include <gtest/gtest.h>

#include <cstdint>
#include <sys/time.h>
#include <vector>

#include "core/dispatch/dispatch.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "extensions/xtest.h"
#include "unit/core/core_fixture.h"

namespace {

CARD32 fakeNow;
CARD32 FakeClock() {
    return fakeNow;
}

std::vector<int> woken;
void Note(Client* client, pointer closure) {
    woken.push_back(client->index * 100 +
                    static_cast<int>(reinterpret_cast<std::intptr_t>(closure)));
}

class SleepUntilTest : public CoreFixture {
  protected:
    void SetUp() override {
        CoreFixture::SetUp();
        InitBlockAndWakeupHandlers();
        savedClock_ = SertafiedSetClock(FakeClock);
        // A generation of its own, so the resource type is made afresh.
        serverGeneration++;
        woken.clear();
        a_ = NewClient(1);
        b_ = NewClient(2);
    }
    void TearDown() override {
        CoreFixture::TearDown();
        InitBlockAndWakeupHandlers();
        SertafiedSetClock(savedClock_);
        isItTimeToYield = false;
    }
    // One pass of the wait loop's handlers at the clock's time; the wait
    // they leave, in ms.
    long Pass() {
        struct timeval none {
            1000000, 0
        };
        struct timeval* wait = &none;
        BlockHandler(&wait, nullptr);
        WakeupHandler(0, nullptr);
        return static_cast<long>(wait->tv_sec) * 1000 + wait->tv_usec / 1000;
    }
    void Sleep(Client* client, TimeStamp when, int tag) {
        ASSERT_TRUE(ClientSleepUntil(client, &when, Note,
                                     reinterpret_cast<pointer>(static_cast<std::intptr_t>(tag))));
    }

    SertafiedClockProc savedClock_ = nullptr;
    Client* a_ = nullptr;
    Client* b_ = nullptr;
};

TEST_F(SleepUntilTest, WakesOnceAtItsTimeAcrossAClockWrap) {
    currentTime = {3, 0xFFFFFF00};
    fakeNow = 0xFFFFFF00;
    Sleep(a_, {4, 0x40}, 1);
    EXPECT_EQ(Pass(), 0x140);
    fakeNow = 0xFFFFFFF0;
    EXPECT_EQ(Pass(), 0x50);
    EXPECT_TRUE(woken.empty());
    // The clock has wrapped since currentTime was read.
    fakeNow = 0x3F;
    EXPECT_EQ(Pass(), 1);
    EXPECT_TRUE(woken.empty());
    fakeNow = 0x40;
    Pass();
    EXPECT_EQ(woken, std::vector<int>{101});
    fakeNow = 0x80;
    Pass();
    EXPECT_EQ(woken.size(), 1u);
}

TEST_F(SleepUntilTest, EqualTimesWakeInArrivalOrder) {
    currentTime = {0, 1000};
    fakeNow = 1000;
    Sleep(a_, {0, 1100}, 1);
    Sleep(b_, {0, 1050}, 2);
    Sleep(b_, {0, 1100}, 3);
    Sleep(a_, {0, 1100}, 4);
    EXPECT_EQ(Pass(), 50);
    fakeNow = 1100;
    Pass();
    EXPECT_EQ(woken, (std::vector<int>{202, 101, 203, 104}));
}

TEST_F(SleepUntilTest, ClientGoneWhileAsleepIsNeverWoken) {
    currentTime = {0, 0};
    fakeNow = 0;
    Sleep(a_, {0, 100}, 1);
    Sleep(b_, {0, 200}, 2);
    // Even a client that keeps its resources loses its sleep.
    a_->closeDownMode = RetainPermanent;
    FreeClientNeverRetainResources(a_);
    EXPECT_EQ(woken, std::vector<int>{101}) << "told once, as the record goes";
    EXPECT_EQ(Pass(), 200);
    fakeNow = 300;
    Pass();
    EXPECT_EQ(woken, (std::vector<int>{101, 202}));
    // With nothing pending the handlers are gone, and a new sleep brings
    // them back.
    Sleep(a_, {0, 400}, 3);
    EXPECT_EQ(Pass(), 100);
}

TEST_F(SleepUntilTest, ANewGenerationRegistersItsHandlersAgain) {
    currentTime = {0, 0};
    fakeNow = 0;
    Sleep(a_, {0, 100}, 1);
    // The generation ends with the sleep pending; the next one starts with
    // an empty handler list.
    FreeClientResources(a_);
    EXPECT_EQ(woken, std::vector<int>{101});
    InitBlockAndWakeupHandlers();
    serverGeneration++;
    Sleep(b_, {0, 50}, 2);
    EXPECT_EQ(Pass(), 50);
    fakeNow = 50;
    Pass();
    EXPECT_EQ(woken, (std::vector<int>{101, 202}));
}

} // namespace
