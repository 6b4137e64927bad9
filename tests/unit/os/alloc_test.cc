/*
 * Checks the Xalloc family from outside: it reads the words around a block, looks at freed memory
 * and compares the diagnostics written to stderr. Tests on the XallocPools fixture run with the
 * pools on and rely on the size classes and on the last freed block being handed out first. The
 * remaining tests cover the build without pools and the fatal exits, which run in child processes.
 * XallocFailureHook is shared by the whole process, so a test that sets it in its own process must
 * clear it before it ends.
 */
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/xalloc.h"
#include "base/xallocpools.h"
#include "os/os.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Copies the word out because it may be unaligned: the tail of a 265 byte block starts at offset
// 265. Negative offsets reach the header in front of the block.
CARD32 WordAt(const void* p, long offset) {
    CARD32 v;
    std::memcpy(&v, static_cast<const unsigned char*>(p) + offset, sizeof v);
    return v;
}

bool FailEverything(unsigned long) {
    return true;
}

// Clears the hook at the end of the scope, even when an ASSERT returns early. It resets to null
// and not to the previous hook, so guards must not be nested.
struct FailGuard {
    explicit FailGuard(bool (*hook)(unsigned long)) { XallocFailureHook = hook; }
    ~FailGuard() { XallocFailureHook = nullptr; }
};

// These check the pools, which the sanitizer build otherwise leaves aside.
class XallocPools : public testing::Test {
    XallocPoolsOn pools_;
};

} // namespace

TEST_F(XallocPools, ZeroAndNegativeSizes) {
    CaptureStderr();
    EXPECT_EQ(Xalloc(0), nullptr);
    EXPECT_EQ(GetCapturedStderr(), "");
    // A size counts as negative when bit 31 is set, even where unsigned long has 64 bits:
    // 0x80000000 is refused like -5. Zero also yields null, but without a warning.
    for (unsigned long size : {static_cast<unsigned long>(-5L), 0x80000000UL, 0xffffffffUL}) {
        CaptureStderr();
        EXPECT_EQ(Xalloc(size), nullptr);
        EXPECT_EQ(GetCapturedStderr(), "Xalloc warning: Xalloc(<0) ignored..\n");
    }
    CaptureStderr();
    EXPECT_EQ(XNFalloc(0), nullptr);
    EXPECT_EQ(XNFalloc(0x90000000UL), nullptr);
    EXPECT_EQ(GetCapturedStderr(), "Xalloc warning: XNFalloc(<0) ignored..\n");
}

TEST_F(XallocPools, BlocksAreGuardedAndAlignedForAnyType) {
    std::vector<void*> blocks;
    for (unsigned long size = 1; size <= 600; size++) {
        void* p = Xalloc(size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u) << size;
        // Sizes up to 264 are rounded up to a multiple of 8: 10 gives (9 / 8) * 8 + 8 = 16. From
        // 265 on the size word holds the exact request, and the tail follows directly after that
        // many bytes.
        unsigned long expect = size <= 264 ? ((size - 1) / 8) * 8 + 8 : size;
        EXPECT_EQ(WordAt(p, -8), expect) << "size word of " << size;
        EXPECT_EQ(WordAt(p, -4), 0x14071968u);
        EXPECT_EQ(WordAt(p, static_cast<long>(expect)), 0x25182079u);
        // Fills all the bytes asked for; the silent frees below then show that the guards lie
        // outside them. The blocks stay allocated until the loop ends, so none is a recycled one.
        std::memset(p, 0xab, size);
        blocks.push_back(p);
    }
    CaptureStderr();
    for (void* p : blocks)
        Xfree(p);
    EXPECT_EQ(GetCapturedStderr(), "");
}

TEST_F(XallocPools, SmallBlocksAreRecycledAndPoisoned) {
    // 40 and 33 fall into the same class, as (32 / 8) * 8 + 8 = 40, so the later request for 33
    // bytes can get this block back. The poison check leaves out the first pointer-sized bytes.
    auto* p = static_cast<unsigned char*>(Xalloc(40));
    std::memset(p, 0x11, 40);
    Xfree(p);
    for (int i = static_cast<int>(sizeof(void*)); i < 40; i++)
        EXPECT_EQ(p[i], 0xF0) << i;
    // The most recently freed block of the class comes back first.
    EXPECT_EQ(Xalloc(33), p);
    Xfree(p);
}

// Blocks of 265 to 4096 bytes are recycled per class, keep the size asked
// for and its tail, come back as they were freed (only Xcalloc clears), and
// a second free is caught.
TEST_F(XallocPools, MediumBlocksAreRecycledAndChecked) {
    for (unsigned long size : {300UL, 1100UL, 4096UL}) {
        auto* p = static_cast<unsigned char*>(Xalloc(size));
        ASSERT_NE(p, nullptr);
        std::memset(p, 0x11, size);
        Xfree(p);
        for (unsigned long i = sizeof(void*); i < size; i++)
            ASSERT_EQ(p[i], 0xF0) << size << " at " << i;
        // One byte less stays in the same class and returns the same memory, but size word and
        // tail must follow the new request: after 300, the tail moves to offset 299.
        auto* again = static_cast<unsigned char*>(Xalloc(size - 1));
        EXPECT_EQ(again, p) << size;
        EXPECT_EQ(WordAt(again, -8), size - 1);
        EXPECT_EQ(WordAt(again, static_cast<long>(size - 1)), 0x25182079u);
        for (unsigned long i = sizeof(void*); i < size - 1; i++)
            ASSERT_EQ(again[i], 0xF0) << size << " at " << i;
        Xfree(again);
        CaptureStderr();
        Xfree(again);
        std::string err = GetCapturedStderr();
        EXPECT_NE(err.find("Xalloc error: Block freed twice in Xfree()"), std::string::npos) << err;
        void* a = Xalloc(size);
        void* b = Xalloc(size);
        EXPECT_NE(a, b);
        Xfree(a);
        Xfree(b);
    }
}

TEST_F(XallocPools, ReallocAlwaysMovesAndCopiesTheSmallerSize) {
    auto* p = static_cast<unsigned char*>(Xalloc(10));
    EXPECT_EQ(WordAt(p, -8), 16u);
    // Ten bytes were asked for but the block holds 16, so this fill stops just before the tail.
    for (int i = 0; i < 16; i++)
        p[i] = static_cast<unsigned char>(i + 1);
    // 12 bytes would still fit the 16 byte block, yet the data moves. A caller must use the
    // returned pointer even after a small change of size.
    auto* q = static_cast<unsigned char*>(Xrealloc(p, 12));
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(q[i], i + 1);
    auto* r = static_cast<unsigned char*>(Xrealloc(q, 5000));
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(r[i], i + 1);
    auto* s = static_cast<unsigned char*>(Xrealloc(r, 3));
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(s[i], i + 1);
    EXPECT_EQ(Xrealloc(s, 0), nullptr);
    // From null it allocates.
    void* t = Xrealloc(nullptr, 20);
    ASSERT_NE(t, nullptr);
    CaptureStderr();
    EXPECT_EQ(Xrealloc(t, 0x80000000UL), nullptr);
    EXPECT_EQ(GetCapturedStderr(), "Xalloc warning: Xrealloc(<0) ignored..\n");
}

TEST_F(XallocPools, CallocClears) {
    for (unsigned long size : {100UL, 1000UL}) {
        auto* p = static_cast<unsigned char*>(Xalloc(size));
        std::memset(p, 0x5a, size);
        Xfree(p);
        auto* q = static_cast<unsigned char*>(Xcalloc(size));
        // Getting the same dirty block back matters here: zeros in fresh memory would not prove
        // that Xcalloc clears.
        EXPECT_EQ(q, p);
        for (unsigned long i = 0; i < size; i++)
            ASSERT_EQ(q[i], 0) << size << " at " << i;
        Xfree(q);
    }
}

TEST_F(XallocPools, DoubleFreeIsReportedAndHarmless) {
    void* p = Xalloc(24);
    Xfree(p);
    CaptureStderr();
    Xfree(p);
    std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("Xalloc error: Block freed twice in Xfree()"), std::string::npos) << err;
    // Had the block gone on its list twice, two allocations would share it.
    void* a = Xalloc(24);
    void* b = Xalloc(24);
    EXPECT_NE(a, b);
    Xfree(a);
    Xfree(b);

    // A large block's memory is gone after its free; the second free must
    // not read it (the sanitizer build would catch that).
    void* big = Xalloc(5000);
    Xfree(big);
    CaptureStderr();
    Xfree(big);
    EXPECT_EQ(GetCapturedStderr(), "Xalloc error: Header corrupt in Xfree() :-(\n");
}

TEST_F(XallocPools, ForeignPointersAreReportedAndLeftAlone) {
    alignas(16) static unsigned char buffer[256];
    std::memset(buffer, 0, sizeof buffer);
    CaptureStderr();
    // The offset of 64 keeps the words in front of the pointer inside the buffer, where they read
    // as zero and so match no header. The loop below checks that the rejected free wrote nothing.
    Xfree(buffer + 64);
    EXPECT_EQ(GetCapturedStderr(), "Xalloc error: Header corrupt in Xfree() :-(\n");
    for (unsigned char c : buffer)
        EXPECT_EQ(c, 0);

    CaptureStderr();
    EXPECT_EQ(Xrealloc(buffer + 64, 32), nullptr);
    EXPECT_EQ(GetCapturedStderr(), "Xalloc error: header corrupt in Xrealloc() :-(\n");

    // An address in the lowest 64 KB is nobody's block either.
    CaptureStderr();
    Xfree(reinterpret_cast<void*>(std::uintptr_t{0x100}));
    EXPECT_EQ(GetCapturedStderr(), "Xalloc error: Header corrupt in Xfree() :-(\n");
}

TEST_F(XallocPools, OverrunsAreReportedOnFree) {
    struct Case {
        unsigned long size;
        unsigned long classSize;
        const char* kind;
    };
    for (Case c : {Case{10, 16, "small"}, Case{264, 264, "small"}, Case{1000, 1000, "medium"}}) {
        auto* p = static_cast<unsigned char*>(Xalloc(c.size));
        // The tail starts at the rounded size, so for a request of 10 the first byte noticed is at
        // offset 16. Writes to offsets 10 to 15 would stay within the block.
        p[c.classSize] = 0x77; // one byte past the block
        CARD32 damaged = WordAt(p, static_cast<long>(c.classSize));
        char expect[200];
        std::snprintf(
            expect, sizeof expect,
            "Xalloc error: Tail corrupt in Xfree() for %s block (adr=0x%lx, val=0x%x)\n", c.kind,
            static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(p + c.classSize)), damaged);
        CaptureStderr();
        Xfree(p);
        EXPECT_EQ(GetCapturedStderr(), expect);
        if (c.size <= 264) {
            // The damaged block stays out of its free list.
            void* again = Xalloc(c.size);
            EXPECT_NE(again, p);
            Xfree(again);
        }
        // Repair so that the sanitizer sees no leak of the large block.
        unsigned char fix[4] = {0x79, 0x20, 0x18, 0x25};
        // These bytes are the tail word 0x25182079 with its low byte first. That the next free is
        // silent also shows that the rejected one did not mark the block as freed.
        std::memcpy(p + c.classSize, fix, 4);
        CaptureStderr();
        Xfree(p);
        EXPECT_EQ(GetCapturedStderr(), "");
    }
}

TEST_F(XallocPools, FailedReallocKeepsTheOldBlock) {
    auto* p = static_cast<unsigned char*>(Xalloc(100));
    std::memset(p, 0x42, 100);
    {
        // The inner scope ends the failures before the old block is checked and freed.
        FailGuard fail(FailEverything);
        EXPECT_EQ(Xrealloc(p, 100000), nullptr);
        EXPECT_EQ(Xalloc(5000), nullptr);
    }
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(p[i], 0x42);
    CaptureStderr();
    Xfree(p);
    EXPECT_EQ(GetCapturedStderr(), "");
}

using XallocDeathTest = testing::Test;

#if defined(__SANITIZE_ADDRESS__)
// Without pools the sanitizer sees a write past any block when it happens.
TEST_F(XallocDeathTest, WritesPastBlocksAreCaughtWhereTheyHappen) {
    // Without pools there is no rounding to hide behind: for a request of 10, a write at offset 10
    // is already caught.
    for (unsigned long size : {1UL, 10UL, 264UL, 1000UL, 4096UL, 5000UL}) {
        EXPECT_DEATH(
            {
                auto* p = static_cast<unsigned char*>(Xalloc(size));
                p[size] = 0xe7;
                Xfree(p);
            },
            "heap-buffer-overflow")
            << size;
    }
}

// Failure injection meets fresh memory where the pools would: a class whose
// list holds a block does not ask.
TEST(XallocPassThrough, FailureInjectionSeesTheSameFreshMemory) {
    void* first = Xalloc(40);
    void* second = Xalloc(40);
    Xfree(second);
    XallocFailureHook = FailEverything;
    // The freed second block satisfies this request without asking the hook. The 300 byte request
    // finds no block waiting, needs fresh memory and fails.
    void* again = Xalloc(40);
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(Xalloc(300), nullptr);
    XallocFailureHook = nullptr;
    Xfree(again);
    Xfree(first);
}
#endif

TEST_F(XallocDeathTest, RunningOutIsFatalWhereMemoryIsRequired) {
    // The hook and Must_have_memory are set inside the child process only. The flag makes a plain
    // Xalloc fatal; XNFalloc below dies without it.
    EXPECT_EXIT(
        {
            XallocFailureHook = FailEverything;
            Must_have_memory = TRUE;
            Xalloc(100000);
        },
        testing::ExitedWithCode(1), "Fatal server error:\nOut of memory");
    EXPECT_EXIT(
        {
            XallocFailureHook = FailEverything;
            XNFalloc(100000);
        },
        testing::ExitedWithCode(1), "Out of memory");
    // No failure is injected here: a size of 0 alone makes XNFrealloc fatal, while XNFalloc(0)
    // just returns null.
    EXPECT_EXIT(XNFrealloc(Xalloc(8), 0), testing::ExitedWithCode(1), "Out of memory");
}
