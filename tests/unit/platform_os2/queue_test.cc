// Queues: order, the semaphore a no-wait read attaches, names and failures.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/os2/os2hooks.h"

namespace {

// Writes elements to a FIFO queue and reads them back, first without waiting and then from a
// blocked thread. The fixture opens one queue for each test, under a name that holds the process
// id, and Read and Count work on that handle. A no-wait read of an empty queue can leave a
// semaphore behind, which a later write posts. TearDown closes hq, so a test that closes the queue
// itself has to create it again.
class Queue : public testing::Test {
  protected:
    void SetUp() override {
        name = "\\QUEUES\\CVNKBD\\" + std::to_string(getpid());
        ASSERT_EQ(DosCreateQueue(&hq, QUE_FIFO, name.c_str()), NO_ERROR);
    }
    void TearDown() override {
        // Cleared here as well, so that a test stopped by a failed ASSERT does not leave writes
        // failing for the next one.
        os2InjectFault(Os2Fault::WriteQueue, NO_ERROR);
        DosCloseQueue(hq);
    }
    // Takes the element at the head without blocking. request changes only on success, and a sem
    // of 0 attaches no semaphore.
    APIRET Read(ULONG& request, HEV sem = 0) {
        Os2RequestData rd{};
        ULONG length = 1;
        void* data = this;
        BYTE priority = 9;
        APIRET rc = DosReadQueue(hq, &rd, &length, &data, 0, DCWW_NOWAIT, &priority, sem);
        if (rc == NO_ERROR) {
            request = rd.ulData;
            EXPECT_EQ(rd.pid, static_cast<PID>(getpid()));
        }
        return rc;
    }
    ULONG Count() {
        // Starts at 99 so that a value the call never wrote cannot pass for an empty queue.
        ULONG n = 99;
        EXPECT_EQ(DosQueryQueue(hq, &n), NO_ERROR);
        return n;
    }
    std::string name;
    HQUEUE hq = 0;
};

TEST_F(Queue, FirstInFirstOut) {
    // The values neither rise nor fall throughout, so reading them back in this order cannot come
    // from sorting. The last one fills all 32 bits.
    for (ULONG v : {0xF00Du, 1u, 0xFFFFFFFFu})
        ASSERT_EQ(DosWriteQueue(hq, v, 0, nullptr, 0), NO_ERROR);
    EXPECT_EQ(Count(), 3u);
    ULONG got = 0;
    for (ULONG v : {0xF00Du, 1u, 0xFFFFFFFFu}) {
        ASSERT_EQ(Read(got), NO_ERROR);
        EXPECT_EQ(got, v);
    }
    EXPECT_EQ(Read(got), ERROR_QUE_EMPTY);
    EXPECT_EQ(Count(), 0u);
}

TEST_F(Queue, DataAndPriorityTravelAsGiven) {
    int payload = 5;
    ASSERT_EQ(DosWriteQueue(hq, 7, sizeof payload, &payload, 3), NO_ERROR);
    Os2RequestData rd{};
    ULONG length = 0;
    void* data = nullptr;
    BYTE priority = 0;
    ASSERT_EQ(DosReadQueue(hq, &rd, &length, &data, 0, DCWW_NOWAIT, &priority, 0), NO_ERROR);
    EXPECT_EQ(rd.ulData, 7u);
    EXPECT_EQ(length, sizeof payload);
    // The reader gets the writer's own pointer and not a copy, so the payload must stay alive
    // until it has been read.
    EXPECT_EQ(data, &payload);
    EXPECT_EQ(priority, 3);
}

TEST_F(Queue, PurgeEmptiesIt) {
    for (int i = 0; i < 5; i++)
        DosWriteQueue(hq, i, 0, nullptr, 0);
    ASSERT_EQ(DosPurgeQueue(hq), NO_ERROR);
    EXPECT_EQ(Count(), 0u);
}

TEST_F(Queue, EmptyNoWaitReadPostsItsSemaphoreAtTheNextWrite) {
    HEV sem;
    ASSERT_EQ(DosCreateEventSem(nullptr, &sem, DC_SEM_SHARED, 1), NO_ERROR);
    ULONG count, got;
    // The semaphore was created posted, so its count is 1. Without this reset the check for 0
    // before the write would fail.
    DosResetEventSem(sem, &count);
    // This read finds nothing and attaches sem, so it has to come before the write that is
    // expected to post it.
    ASSERT_EQ(Read(got, sem), ERROR_QUE_EMPTY);
    ASSERT_EQ(DosQueryEventSem(sem, &count), NO_ERROR);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(DosWriteQueue(hq, 0x1234, 0, nullptr, 0), NO_ERROR);
    ASSERT_EQ(DosQueryEventSem(sem, &count), NO_ERROR);
    EXPECT_GT(count, 0u);
    ASSERT_EQ(Read(got, sem), NO_ERROR);
    EXPECT_EQ(got, 0x1234u);
    // A reader on another thread's wait sees the post.
    DosResetEventSem(sem, &count);
    APIRET rc = 1;
    std::thread waiter([&] { rc = DosWaitEventSem(sem, SEM_INDEFINITE_WAIT); });
    // Polls for about five seconds at least until the waiter is blocked, so that the write wakes a
    // real wait instead of coming before it.
    for (int i = 0; i < 5000 && os2BlockedWaiters() < 1; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // No read has come since the reset, so this write posts through the semaphore that an earlier
    // read supplied.
    DosWriteQueue(hq, 1, 0, nullptr, 0);
    waiter.join();
    EXPECT_EQ(rc, NO_ERROR);
    DosCloseEventSem(sem);
}

TEST_F(Queue, WaitingReadTakesTheNextWrite) {
    ULONG got = 0;
    std::thread reader([&] {
        Os2RequestData rd{};
        ULONG length;
        void* data;
        BYTE priority;
        if (DosReadQueue(hq, &rd, &length, &data, 0, DCWW_WAIT, &priority, 0) == NO_ERROR)
            got = rd.ulData;
    });
    // If the write came first, the read would return at once and the blocking path would go
    // untested.
    for (int i = 0; i < 5000 && os2BlockedWaiters() < 1; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    DosWriteQueue(hq, 42, 0, nullptr, 0);
    reader.join();
    EXPECT_EQ(got, 42u);
}

TEST_F(Queue, WriteFailureIsInjectable) {
    os2InjectFault(Os2Fault::WriteQueue, ERROR_QUE_NO_MEMORY);
    EXPECT_EQ(DosWriteQueue(hq, 1, 0, nullptr, 0), ERROR_QUE_NO_MEMORY);
    // A write that fails must leave no element behind.
    EXPECT_EQ(Count(), 0u);
    os2InjectFault(Os2Fault::WriteQueue, NO_ERROR);
    EXPECT_EQ(DosWriteQueue(hq, 1, 0, nullptr, 0), NO_ERROR);
}

TEST_F(Queue, NamesAndHandles) {
    HQUEUE other;
    // Queue names ignore case, so the lower-case spelling counts as a duplicate.
    std::string lower = name;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(DosCreateQueue(&other, QUE_FIFO, lower.c_str()), ERROR_QUE_DUPLICATE);
    EXPECT_EQ(DosCreateQueue(&other, QUE_FIFO, "CVNMOU"), ERROR_QUE_INVALID_NAME);
    EXPECT_EQ(DosCreateQueue(&other, QUE_FIFO, nullptr), ERROR_QUE_INVALID_NAME);
    EXPECT_EQ(DosCreateQueue(&other, 2, "\\QUEUES\\X"), ERROR_INVALID_PARAMETER);
    ULONG got;
    Os2RequestData rd;
    ULONG length;
    void* data;
    BYTE priority;
    // The queue is empty here, yet the bad semaphore handle is what gets reported, not
    // ERROR_QUE_EMPTY.
    EXPECT_EQ(DosReadQueue(hq, &rd, &length, &data, 0, DCWW_NOWAIT, &priority, 0xDEAD),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosReadQueue(hq, &rd, &length, &data, 3, DCWW_NOWAIT, &priority, 0),
              ERROR_QUE_ELEMENT_NOT_EXIST);
    ASSERT_EQ(DosCloseQueue(hq), NO_ERROR);
    EXPECT_EQ(DosWriteQueue(hq, 1, 0, nullptr, 0), ERROR_INVALID_HANDLE);
    EXPECT_EQ(Read(got), ERROR_INVALID_HANDLE);
    // Closing has freed the name, so it can be used again, and TearDown gets a valid handle to
    // close.
    ASSERT_EQ(DosCreateQueue(&hq, QUE_FIFO, name.c_str()), NO_ERROR);
}

} // namespace
