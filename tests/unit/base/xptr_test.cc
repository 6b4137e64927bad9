// The owning handle over the allocator: every block it is given is freed
// exactly once, unless it was handed on.
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "base/xptr.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Frees p (a small block) and tells whether it had been freed already: the
// allocator reports a second free of a small block and leaves it alone (as
// a block no longer its own where blocks are the system's).
bool WasFreed(void* p) {
    CaptureStderr();
    Xfree(p);
    std::string err = GetCapturedStderr();
    return err.find("freed twice") != std::string::npos ||
           err.find("Header corrupt") != std::string::npos;
}

struct Pair {
    int a, b;
};

} // namespace

TEST(XPtr, FreesOnScopeExit) {
    void* p;
    {
        XPtr<Pair> h(XallocArray<Pair>(1));
        ASSERT_TRUE(h);
        h->a = 1;
        (*h).b = 2;
        EXPECT_EQ(h.get()->a + h.get()->b, 3);
        p = h.get();
    }
    EXPECT_TRUE(WasFreed(p));
}

TEST(XPtr, ReleaseHandsTheBlockBack) {
    Pair* p;
    {
        XPtr<Pair> h(XallocArray<Pair>(1));
        p = h.release();
        EXPECT_FALSE(h);
        EXPECT_EQ(h.get(), nullptr);
    }
    p->a = 7; // still ours
    EXPECT_FALSE(WasFreed(p));
}

TEST(XPtr, MoveTransfersOwnership) {
    void* p;
    XPtr<char> outer;
    {
        XPtr<char> first(XallocArray<char>(16));
        p = first.get();
        XPtr<char> second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(second.get(), p);
        outer = std::move(second);
    }
    EXPECT_EQ(outer.get(), p);

    // Assigning over a handle frees what it held; the moved block lives on.
    XPtr<char> other(XallocArray<char>(16));
    void* q = other.get();
    other = std::move(outer);
    EXPECT_EQ(other.get(), p);
    EXPECT_TRUE(WasFreed(q));
    other.reset();
    EXPECT_TRUE(WasFreed(p));
}

TEST(XPtr, ResetFreesTheOldBlockOnly) {
    XPtr<int> h(XallocArray<int>(2));
    int* p = h.get();
    int* q = XallocArray<int>(2);
    h.reset(q);
    EXPECT_EQ(h.get(), q);
    EXPECT_TRUE(WasFreed(p));
    // Taking what is already held frees nothing.
    h.reset(h.get());
    EXPECT_EQ(h.get(), q);
    h.reset();
    EXPECT_FALSE(h);
    EXPECT_TRUE(WasFreed(q));
}

TEST(XPtr, NullIsFine) {
    CaptureStderr();
    {
        XPtr<int> empty;
        XPtr<int> null(nullptr);
        XPtr<void> none(nullptr);
        EXPECT_FALSE(empty);
        EXPECT_EQ(empty.release(), nullptr);
        null.reset();
        empty = std::move(null);
        // A failed allocation is simply an empty handle.
        XPtr<char> failed(static_cast<char*>(Xalloc(0)));
        EXPECT_FALSE(failed);
    }
    EXPECT_EQ(GetCapturedStderr(), "");
}

TEST(XPtr, ArraysCheckTheirSize) {
    auto big = XPtrArray<Pair>(0x7fffffffUL / sizeof(Pair) + 1);
    EXPECT_FALSE(big);
    auto zeroed = XPtrCallocArray<int>(8);
    ASSERT_TRUE(zeroed);
    int sum = 0;
    for (int i = 0; i < 8; i++)
        sum += zeroed[i];
    EXPECT_EQ(sum, 0);
    auto items = XPtrArray<Pair>(3);
    ASSERT_TRUE(items);
    items[2] = Pair{4, 5};
    EXPECT_EQ(items.get()[2].b, 5);
    void* p = items.get();
    items = XPtrArray<Pair>(3);
    EXPECT_TRUE(WasFreed(p));
}

TEST(XPtr, ConstAndUntypedBlocksAreFreedToo) {
    void* p;
    void* q;
    {
        XPtr<const char> text(XallocArray<char>(8));
        XPtr<void> raw(Xalloc(8));
        p = const_cast<char*>(text.get());
        q = raw.get();
    }
    EXPECT_TRUE(WasFreed(p));
    EXPECT_TRUE(WasFreed(q));
}
