// The server's allocator.
//
// Every block carries a size word and a header magic in front of the
// caller's bytes and a tail magic right behind them.  Blocks of up to 264
// bytes come in 33 classes of 8-byte steps, carved in chunks and recycled
// through per-class free lists.  Medium blocks, up to 4096 bytes (pixmaps,
// window records, connection buffers), are recycled the same way in 16
// wider classes but look like large ones: their size word is the size asked
// for and their tail right behind it.  Larger blocks are single calloc()s.
//
// On this platform the header is padded to 16 bytes so that every block is
// aligned for any type, and the allocator knows which memory is its own
// (a registry of the slabs small blocks are carved from, and of the live
// large blocks), so that a foreign pointer or a block freed twice is
// reported without touching memory that is not ours.
//
// Under AddressSanitizer every block is the system allocator's own, with the
// header in front but no tail, so that a write past any block is reported
// where it happens rather than at its free.  The pools stay for the tests
// that check them (XallocSetPooled).
#include "base/xalloc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "base/report.h"
#include "base/xallocmust.h"
#include "base/xallocpools.h"

Bool Must_have_memory = FALSE;
bool (*XallocFailureHook)(unsigned long size) = nullptr;

namespace {

constexpr CARD32 HeaderMagic = 0x14071968;
constexpr CARD32 TailMagic = 0x25182079;
constexpr CARD32 FreedMagic = 0x0f0f1968; // header of a block on a free list
constexpr unsigned long MaxSmall = 264;
constexpr int NumSmallClasses = 33;
constexpr unsigned long MaxMedium = 4096;
constexpr unsigned long MediumCaps[] = {320,  384,  448,  512,  640,  768,  896,  1024,
                                        1280, 1536, 1792, 2048, 2560, 3072, 3584, 4096};
constexpr int NumClasses = NumSmallClasses + static_cast<int>(std::size(MediumCaps));
static_assert(MediumCaps[std::size(MediumCaps) - 1] == MaxMedium);
constexpr unsigned long NegativeBit = 0x80000000UL;
constexpr CARD32 SystemMagic = 0x5e5e1968; // spare word of a block without tail

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SanitizedBuild = true;
#else
constexpr bool SanitizedBuild = false;
#endif
#else
constexpr bool SanitizedBuild = false;
#endif

struct Header {
    CARD32 spare[2];
    CARD32 size; // class size, or the size asked for a large block
    CARD32 magic;
};
static_assert(sizeof(Header) == 16, "blocks must stay 16-byte aligned");

constexpr unsigned long ClassSize(int c) {
    return c < NumSmallClasses ? static_cast<unsigned long>(c) * 8 + 8
                               : MediumCaps[c - NumSmallClasses];
}
// Every medium class size is a multiple of 64, so the class of a size
// follows from its 64-byte step.
constexpr int MediumStep = 64;
struct MediumIndex {
    unsigned char of[MaxMedium / MediumStep];
    constexpr MediumIndex() : of{} {
        int c = NumSmallClasses;
        for (unsigned long step = 0; step < MaxMedium / MediumStep; step++) {
            while (MediumCaps[c - NumSmallClasses] < (step + 1) * MediumStep)
                c++;
            of[step] = static_cast<unsigned char>(c);
        }
    }
};
constexpr MediumIndex mediumIndex;
constexpr int ClassOf(unsigned long size) {
    if (size <= MaxSmall) return static_cast<int>((size - 1) / 8);
    return mediumIndex.of[(size - 1) / MediumStep];
}
static_assert(ClassOf(265) == NumSmallClasses && ClassOf(320) == NumSmallClasses);
static_assert(ClassOf(321) == NumSmallClasses + 1 && ClassOf(4096) == NumClasses - 1);
static_assert(ClassOf(1025) == NumSmallClasses + 8 && ClassOf(2049) == NumSmallClasses + 12);
constexpr unsigned long RoundUp16(unsigned long n) {
    return (n + 15) & ~15UL;
}
constexpr unsigned long Stride(int c) {
    return sizeof(Header) + RoundUp16(ClassSize(c) + 4);
}
constexpr int ChunkBlocks(int c) {
    if (c >= NumSmallClasses) {
        int n = static_cast<int>(16384 / Stride(c));
        return n < 2 ? 2 : n;
    }
    return ClassSize(c) <= 96 ? 40 : 20;
}

constexpr unsigned SlabShift = 16;
constexpr unsigned long SlabSize = 1UL << SlabShift;
static_assert(Stride(NumSmallClasses - 1) * ChunkBlocks(NumSmallClasses - 1) <= SlabSize);
static_assert(Stride(NumClasses - 1) * ChunkBlocks(NumClasses - 1) <= SlabSize);
static_assert(Stride(11) * ChunkBlocks(11) <= SlabSize);

// Open-addressed set of non-zero keys, linear probing with backward-shift
// deletion.  Its table comes from the run-time allocator.
class KeySet {
  public:
    bool Contains(std::uintptr_t key) const {
        if (!table_) return false;
        for (size_t i = Slot(key);; i = (i + 1) & (capacity_ - 1)) {
            if (table_[i] == key) return true;
            if (table_[i] == 0) return false;
        }
    }
    bool Insert(std::uintptr_t key) {
        if ((count_ + 1) * 2 > capacity_ && !Grow()) return false;
        size_t i = Slot(key);
        while (table_[i] != 0)
            i = (i + 1) & (capacity_ - 1);
        table_[i] = key;
        count_++;
        return true;
    }
    void Erase(std::uintptr_t key) {
        if (!table_) return;
        size_t i = Slot(key);
        while (table_[i] != key) {
            if (table_[i] == 0) return;
            i = (i + 1) & (capacity_ - 1);
        }
        // Shift later members of the probe run back into the hole.
        size_t hole = i;
        for (size_t j = (hole + 1) & (capacity_ - 1); table_[j] != 0;
             j = (j + 1) & (capacity_ - 1)) {
            size_t home = Slot(table_[j]);
            bool movable = (hole <= j) ? (home <= hole || home > j) : (home <= hole && home > j);
            if (movable) {
                table_[hole] = table_[j];
                hole = j;
            }
        }
        table_[hole] = 0;
        count_--;
    }

  private:
    size_t Slot(std::uintptr_t key) const {
        return static_cast<size_t>((key * 0x9E3779B97F4A7C15ULL) >> (64 - bits_));
    }
    bool Grow() {
        unsigned newBits = table_ ? bits_ + 1 : 6;
        size_t newCapacity = size_t{1} << newBits;
        auto* fresh =
            static_cast<std::uintptr_t*>(std::calloc(newCapacity, sizeof(std::uintptr_t)));
        if (!fresh) return false;
        std::uintptr_t* old = table_;
        size_t oldCapacity = capacity_;
        table_ = fresh;
        capacity_ = newCapacity;
        bits_ = newBits;
        for (size_t i = 0; i < oldCapacity; i++) {
            if (old[i] == 0) continue;
            size_t j = Slot(old[i]);
            while (table_[j] != 0)
                j = (j + 1) & (capacity_ - 1);
            table_[j] = old[i];
        }
        std::free(old);
        return true;
    }

    std::uintptr_t* table_ = nullptr;
    size_t capacity_ = 0;
    size_t count_ = 0;
    unsigned bits_ = 0;
};

unsigned char* free_lists[NumClasses];
KeySet slabs; // slab numbers (address >> SlabShift) of small-block memory
// Slab numbers found in `slabs` lately, by their low bits (0: none).  Slabs
// are never given back, so an entry never goes stale.
std::uintptr_t slabHits[64];
KeySet largeLive; // caller addresses of live large blocks
unsigned char* slabNext = nullptr;
unsigned char* slabEnd = nullptr;
bool pooled = !SanitizedBuild;
// Without pools, the blocks a class's free list would hold, so that failure
// injection meets fresh memory where it would with them.
unsigned long notionalFree[NumSmallClasses];

Header* HeaderOf(void* p) {
    return reinterpret_cast<Header*>(static_cast<unsigned char*>(p) - sizeof(Header));
}

CARD32 ReadWord(const unsigned char* at) {
    CARD32 v;
    std::memcpy(&v, at, sizeof v);
    return v;
}
void WriteWord(unsigned char* at, CARD32 v) {
    std::memcpy(at, &v, sizeof v);
}

unsigned char* NextFree(unsigned char* block) {
    unsigned char* next;
    std::memcpy(&next, block, sizeof next);
    return next;
}
void SetNextFree(unsigned char* block, unsigned char* next) {
    std::memcpy(block, &next, sizeof next);
}

// Freed bytes read 0xF0, written a word at a time over the bytes rounded
// up to 8 (still inside the block).
void Poison(unsigned char* p, unsigned long size) {
    constexpr std::uint64_t pattern = 0xF0F0F0F0F0F0F0F0ULL;
    const unsigned long words = (size + 7) / 8;
    for (unsigned long i = 0; i < words; i++)
        std::memcpy(p + 8 * i, &pattern, sizeof pattern);
}

pointer OutOfMemory() {
    if (Must_have_memory) XallocOutOfMemory();
    return nullptr;
}

// Small-block memory comes from aligned slabs so that a pointer can be told
// to be ours by its slab number alone.
unsigned char* CarveChunk(unsigned long bytes) {
    if (!slabNext || static_cast<unsigned long>(slabEnd - slabNext) < bytes) {
        auto* slab = static_cast<unsigned char*>(std::aligned_alloc(SlabSize, SlabSize));
        if (!slab) return nullptr;
        if (!slabs.Insert(reinterpret_cast<std::uintptr_t>(slab) >> SlabShift)) {
            std::free(slab);
            return nullptr;
        }
        std::memset(slab, 0, SlabSize);
        slabNext = slab;
        slabEnd = slab + SlabSize;
    }
    unsigned char* chunk = slabNext;
    slabNext += bytes;
    return chunk;
}

enum class Block { Small, Medium, Large, Freed, Foreign };

// What p is, without reading memory that is not ours.
bool IsSlab(std::uintptr_t slab) {
    if (slab == 0) return false; // the set's keys are never 0
    std::uintptr_t& hit = slabHits[slab & (std::size(slabHits) - 1)];
    if (hit == slab) return true;
    if (!slabs.Contains(slab)) return false;
    hit = slab;
    return true;
}

Block Classify(void* p) {
    auto addr = reinterpret_cast<std::uintptr_t>(p);
    if (IsSlab(addr >> SlabShift)) {
        if ((addr & (SlabSize - 1)) < sizeof(Header)) return Block::Foreign;
        Header* h = HeaderOf(p);
        if (h->magic == FreedMagic) return Block::Freed;
        if (h->magic != HeaderMagic) return Block::Foreign;
        if (h->size <= MaxSmall && h->size % 8 == 0 && h->size != 0) return Block::Small;
        if (h->size > MaxSmall && h->size <= MaxMedium) return Block::Medium;
        return Block::Foreign;
    }
    return largeLive.Contains(addr) ? Block::Large : Block::Foreign;
}

bool TailIntact(void* p, CARD32 size, const char* kind) {
    unsigned char* tail = static_cast<unsigned char*>(p) + size;
    CARD32 value = ReadWord(tail);
    if (value == TailMagic) return true;
    BaseErrorF("Xalloc error: Tail corrupt in Xfree() for %s block (adr=0x%lx, val=0x%x)\n", kind,
               static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(tail)), value);
    return false;
}

// A block of calloc()'s, recorded with the large ones: with a tail behind
// it, or (a system block) without, so the sanitizer guards its end.
pointer LargeBlock(unsigned long size, bool system) {
    auto* raw =
        static_cast<unsigned char*>(std::calloc(1, sizeof(Header) + size + (system ? 0 : 4)));
    if (!raw) return OutOfMemory();
    unsigned char* p = raw + sizeof(Header);
    if (!largeLive.Insert(reinterpret_cast<std::uintptr_t>(p))) {
        std::free(raw);
        return OutOfMemory();
    }
    Header* h = HeaderOf(p);
    h->spare[0] = system ? SystemMagic : 0;
    h->size = static_cast<CARD32>(size);
    h->magic = HeaderMagic;
    if (!system) WriteWord(p + size, TailMagic);
    return p;
}

// Without pools: a system block, the class's notional free list kept.
pointer SystemBlock(unsigned long size, bool fresh) {
    pointer p = LargeBlock(size, true);
    if (p && size <= MaxSmall) {
        unsigned long& spare = notionalFree[ClassOf(size)];
        if (fresh)
            spare = static_cast<unsigned long>(ChunkBlocks(ClassOf(size)) - 1);
        else
            spare--;
    }
    return p;
}

} // namespace

bool XallocSetPooled(bool on) {
    bool before = pooled;
    pooled = on;
    return before;
}

void XallocOutOfMemory() {
    BaseFatalError("Out of memory");
}

pointer Xalloc(unsigned long size) {
    if (size == 0) return nullptr;
    if (size >= NegativeBit) {
        BaseErrorF("Xalloc warning: Xalloc(<0) ignored..\n");
        return nullptr;
    }
    // Failure injection sees medium blocks as the large ones they stand for.
    const bool fresh =
        size > MaxSmall || (pooled ? !free_lists[ClassOf(size)] : notionalFree[ClassOf(size)] == 0);
    if (XallocFailureHook && fresh && XallocFailureHook(size)) return OutOfMemory();
    if (!pooled) return SystemBlock(size, fresh);
    if (size > MaxMedium) return LargeBlock(size, false);
    int c = ClassOf(size);
    const bool medium = c >= NumSmallClasses;
    unsigned char* block = free_lists[c];
    if (block) {
        free_lists[c] = NextFree(block);
    } else {
        unsigned long stride = Stride(c);
        int count = ChunkBlocks(c);
        unsigned char* chunk = CarveChunk(stride * static_cast<unsigned long>(count));
        if (!chunk) return OutOfMemory();
        unsigned long csize = ClassSize(c);
        block = chunk + sizeof(Header);
        for (int i = 1; i < count; i++) {
            unsigned char* spare = block + stride * static_cast<unsigned long>(i);
            Header* h = HeaderOf(spare);
            h->size = static_cast<CARD32>(csize);
            h->magic = FreedMagic;
            WriteWord(spare + csize, TailMagic);
            SetNextFree(spare, i + 1 < count ? spare + stride : nullptr);
        }
        free_lists[c] = count > 1 ? block + stride : nullptr;
        HeaderOf(block)->size = static_cast<CARD32>(csize);
    }
    Header* h = HeaderOf(block);
    h->magic = HeaderMagic;
    if (medium) {
        // As a large block would be: the size asked, the tail behind it.
        h->size = static_cast<CARD32>(size);
        WriteWord(block + size, TailMagic);
    } else {
        WriteWord(block + h->size, TailMagic);
    }
    return block;
}

pointer Xcalloc(unsigned long size) {
    pointer p = Xalloc(size);
    if (p) std::memset(p, 0, size);
    return p;
}

void Xfree(pointer ptr) {
    if (!ptr) return;
    auto* p = static_cast<unsigned char*>(ptr);
    switch (Classify(ptr)) {
    case Block::Foreign:
        BaseErrorF("Xalloc error: Header corrupt in Xfree() :-(\n");
        return;
    case Block::Freed:
        BaseErrorF("Xalloc error: Block freed twice in Xfree() (adr=0x%lx)\n",
                   static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(p)));
        return;
    case Block::Small: {
        Header* h = HeaderOf(p);
        CARD32 size = h->size;
        if (!TailIntact(p, size, "small")) return;
        Poison(p, size);
        int c = static_cast<int>((size - 1) / 8);
        SetNextFree(p, free_lists[c]);
        h->magic = FreedMagic;
        free_lists[c] = p;
        return;
    }
    case Block::Medium: {
        Header* h = HeaderOf(p);
        CARD32 size = h->size;
        if (!TailIntact(p, size, "medium")) return;
        Poison(p, size);
        int c = ClassOf(size);
        SetNextFree(p, free_lists[c]);
        h->magic = FreedMagic;
        free_lists[c] = p;
        return;
    }
    case Block::Large: {
        Header* h = HeaderOf(p);
        CARD32 size = h->size;
        if (h->magic != HeaderMagic) {
            BaseErrorF("Xalloc error: Header corrupt in Xfree() :-(\n");
            return;
        }
        const bool system = h->spare[0] == SystemMagic;
        if (!system && !TailIntact(p, size, "large")) return;
        largeLive.Erase(reinterpret_cast<std::uintptr_t>(p));
        if (system && size <= MaxSmall) notionalFree[ClassOf(size)]++;
        std::memset(&h->size, 0xF0, size + 8UL);
        std::free(h);
        return;
    }
    }
}

pointer Xrealloc(pointer ptr, unsigned long size) {
    if (size == 0) {
        Xfree(ptr);
        return nullptr;
    }
    if (size >= NegativeBit) {
        BaseErrorF("Xalloc warning: Xrealloc(<0) ignored..\n");
        Xfree(ptr);
        return nullptr;
    }
    pointer fresh = Xalloc(size);
    if (!fresh) return OutOfMemory();
    if (ptr) {
        Block kind = Classify(ptr);
        if (kind == Block::Freed || kind == Block::Foreign || HeaderOf(ptr)->magic != HeaderMagic) {
            BaseErrorF("Xalloc error: header corrupt in Xrealloc() :-(\n");
            Xfree(fresh);
            return nullptr;
        }
        unsigned long old = HeaderOf(ptr)->size;
        std::memcpy(fresh, ptr, old < size ? old : size);
        Xfree(ptr);
    }
    return fresh;
}

pointer XNFalloc(unsigned long size) {
    if (size == 0) return nullptr;
    if (size >= NegativeBit) {
        BaseErrorF("Xalloc warning: XNFalloc(<0) ignored..\n");
        return nullptr;
    }
    pointer p = Xalloc(size);
    if (!p) XallocOutOfMemory();
    return p;
}

pointer XNFrealloc(pointer ptr, unsigned long size) {
    pointer p = Xrealloc(ptr, size);
    if (!p) XallocOutOfMemory();
    return p;
}

void OsInitAllocator() {
    static bool been_here = false;
    if (been_here) return;
    for (auto& head : free_lists)
        head = nullptr;
    been_here = true;
}
