// The JPEG codec's pools: small blocks, and arrays of rows made in chunks.
#include "xie/jpeg/jmemmgr.h"

#include <cstring>
#include <new>

#include "xie/runtime/xiemalloc.h"

// Keeps the allocations of a codec record on lists in its JpegPools, so that they can be freed
// singly or all together. AllocSmall puts a link header in front of each block. AllocArray takes
// one such block for its own header and row pointers, then gets the row storage in chunks that are
// on no list and are reachable only through those pointers. An array therefore sits on two lists,
// and FreeAll must release arrays before small blocks. The d_ and c_ functions wrap these helpers
// for the two method tables.
struct alignas(std::max_align_t) JpegSmallHeader {
    JpegSmallHeader* next;
};

// Lives in a small block, in front of its row pointers.
struct alignas(std::max_align_t) JpegArrayHeader {
    JpegArrayHeader* next;
    // Counts the rows whose chunk has been obtained, not the rows asked for, so a half-built array
    // can still be released correctly.
    long rows;
    long rows_per_chunk;
};

namespace {

// Chunks stay well below the allocator's 2^31 limit.
constexpr long kMaxChunk = 1000000000L;

template <typename Row> Row* RowsOf(JpegArrayHeader* header) {
    // The header's maximal alignment makes its size a multiple of that alignment, so the pointers
    // right behind it are aligned too.
    return reinterpret_cast<Row*>(header + 1);
}

void* AllocSmall(JpegPools* pools, std::size_t bytes) {
    if (bytes > kMaxChunk) return nullptr;
    auto* header = static_cast<JpegSmallHeader*>(jget_small(sizeof(JpegSmallHeader) + bytes));
    if (!header) return nullptr;
    header->next = pools->small;
    pools->small = header;
    return header + 1;
}

int FreeSmall(JpegPools* pools, void* block) {
    if (!block) return -999;
    JpegSmallHeader* target = static_cast<JpegSmallHeader*>(block) - 1;
    // Walking the links rather than the blocks lets the head be removed like any other entry. A
    // block that is not on this list is only compared by address, and the result is -999.
    for (JpegSmallHeader** link = &pools->small; *link; link = &(*link)->next) {
        if (*link == target) {
            *link = target->next;
            jfree_small(target);
            return 0;
        }
    }
    return -999;
}

template <typename Row>
Row* AllocArray(JpegPools* pools, JpegArrayHeader** head, long row_bytes, long rows) {
    if (row_bytes <= 0 || rows <= 0) return nullptr;
    // Rows are never split between chunks. At 3000 bytes a row a chunk holds 333333 rows, so
    // 700000 rows take chunks of 333333, 333333 and 33334.
    long per_chunk = kMaxChunk / row_bytes;
    if (per_chunk == 0) return nullptr;
    // Dividing the limit instead of multiplying the row count keeps the size computed below from
    // overflowing.
    if (static_cast<unsigned long>(rows) > (kMaxChunk - sizeof(JpegArrayHeader)) / sizeof(Row))
        return nullptr;
    auto* header = static_cast<JpegArrayHeader*>(
        AllocSmall(pools, sizeof(JpegArrayHeader) + sizeof(Row) * rows));
    if (!header) return nullptr;
    // The array is linked with zero rows before its first chunk is requested. If a later chunk
    // fails, the caller gets null, but the partial array stays on both lists and d_free_all or
    // c_free_all releases it.
    header->next = *head;
    *head = header;
    header->rows = 0;
    header->rows_per_chunk = per_chunk;
    Row* list = RowsOf<Row>(header);
    while (header->rows < rows) {
        long take = rows - header->rows;
        if (take > per_chunk) take = per_chunk;
        auto* chunk =
            static_cast<std::uint8_t*>(jget_small(static_cast<std::size_t>(take * row_bytes)));
        if (!chunk) return nullptr;
        for (long i = 0; i < take; i++)
            list[header->rows + i] = reinterpret_cast<Row>(chunk + i * row_bytes);
        header->rows += take;
    }
    return list;
}

template <typename Row> void ReleaseChunks(JpegArrayHeader* header) {
    Row* list = RowsOf<Row>(header);
    // Only the first row pointer of each chunk is an address that was allocated, so users of an
    // array must not reorder or replace its row pointers.
    for (long i = 0; i < header->rows; i += header->rows_per_chunk)
        jfree_small(list[i]);
}

template <typename Row> int FreeArray(JpegPools* pools, JpegArrayHeader** head, Row* array) {
    if (!array) return -999;
    for (JpegArrayHeader** link = head; *link; link = &(*link)->next) {
        JpegArrayHeader* header = *link;
        if (RowsOf<Row>(header) == array) {
            *link = header->next;
            // The chunks go first, because the row pointers that lead to them lie in the block
            // FreeSmall releases.
            ReleaseChunks<Row>(header);
            return FreeSmall(pools, header);
        }
    }
    return -999;
}

template <typename Row> int FreeArrays(JpegPools* pools, JpegArrayHeader** head) {
    while (*head) {
        JpegArrayHeader* header = *head;
        *head = header->next;
        ReleaseChunks<Row>(header);
        if (FreeSmall(pools, header) != 0) return -999;
    }
    return 0;
}

int FreeAll(JpegPools* pools) {
    int result = 0;
    // A failure in one list is remembered but does not stop the release of the others.
    if (FreeArrays<JSAMPROW>(pools, &pools->sarrays) != 0) result = -999;
    if (FreeArrays<JBLOCKROW>(pools, &pools->barrays) != 0) result = -999;
    while (pools->small) {
        JpegSmallHeader* header = pools->small;
        pools->small = header->next;
        jfree_small(header);
    }
    jmem_term();
    return result;
}

} // namespace

void* jget_small(std::size_t bytes) {
    return XieMalloc(bytes);
}

void jfree_small(void* block) {
    XieFree(static_cast<pointer>(block));
}

void jmem_term() {}

void* d_alloc_small(JpegPools* pools, std::size_t bytes) {
    return AllocSmall(pools, bytes);
}
int d_free_small(JpegPools* pools, void* block) {
    return FreeSmall(pools, block);
}
JSAMPARRAY d_alloc_small_sarray(JpegPools* pools, long samples_per_row, long rows) {
    return AllocArray<JSAMPROW>(pools, &pools->sarrays, samples_per_row, rows);
}
int d_free_small_sarray(JpegPools* pools, JSAMPARRAY array) {
    return FreeArray<JSAMPROW>(pools, &pools->sarrays, array);
}
JBLOCKARRAY d_alloc_small_barray(JpegPools* pools, long blocks_per_row, long rows) {
    // Bounds the row before it is converted to bytes: a JBLOCK takes 128 bytes, so at most 7812500
    // blocks fit in a row.
    if (blocks_per_row <= 0 || blocks_per_row > kMaxChunk / static_cast<long>(sizeof(JBLOCK)))
        return nullptr;
    return AllocArray<JBLOCKROW>(pools, &pools->barrays,
                                 blocks_per_row * static_cast<long>(sizeof(JBLOCK)), rows);
}
int d_free_small_barray(JpegPools* pools, JBLOCKARRAY array) {
    return FreeArray<JBLOCKROW>(pools, &pools->barrays, array);
}
int d_free_all(JpegPools* pools) {
    return FreeAll(pools);
}

// The encoder's record has no block arrays; its list stays empty.
void* c_alloc_small(JpegPools* pools, std::size_t bytes) {
    return AllocSmall(pools, bytes);
}
int c_free_small(JpegPools* pools, void* block) {
    return FreeSmall(pools, block);
}
JSAMPARRAY c_alloc_small_sarray(JpegPools* pools, long samples_per_row, long rows) {
    return AllocArray<JSAMPROW>(pools, &pools->sarrays, samples_per_row, rows);
}
int c_free_small_sarray(JpegPools* pools, JSAMPARRAY array) {
    return FreeArray<JSAMPROW>(pools, &pools->sarrays, array);
}
int c_free_all(JpegPools* pools) {
    return FreeAll(pools);
}

void jdselmemmgr(JpegMemoryMethods* methods) {
    *methods = {d_alloc_small,       d_free_small,         d_alloc_small_sarray,
                d_free_small_sarray, d_alloc_small_barray, d_free_small_barray,
                d_free_all};
}

// The block-array slots are null, so they must not be called through the encoder's table.
void jcselmemmgr(JpegMemoryMethods* methods) {
    *methods = {c_alloc_small, c_free_small, c_alloc_small_sarray, c_free_small_sarray, nullptr,
                nullptr,       c_free_all};
}

// Expects a non-negative a and a positive b: 17 rounded to 8 gives 24, while 16 stays 16.
long jround_up(long a, long b) {
    a += b - 1;
    return a - a % b;
}

// Source and destination rows must not overlap, since each is copied with memcpy.
void jcopy_sample_rows(JSAMPARRAY source, int source_row, JSAMPARRAY dest, int dest_row, int rows,
                       long width) {
    for (int i = 0; i < rows; i++)
        std::memcpy(dest[dest_row + i], source[source_row + i], static_cast<std::size_t>(width));
}

void jzero_far(void* target, std::size_t bytes) {
    std::memset(target, 0, bytes);
}
