// The JPEG codec's memory: every block of an image sits on a list in the
// codec's record, so that one call releases the whole image.  The raw
// blocks come from XieMalloc, so the extension's count covers them.
#pragma once

#include <cstddef>
#include <cstdint>

using JSAMPLE = std::uint8_t;
using JSAMPROW = JSAMPLE*;
using JSAMPARRAY = JSAMPROW*;
using JCOEF = std::int16_t;
using JBLOCK = JCOEF[64];
using JBLOCKROW = JBLOCK*;
using JBLOCKARRAY = JBLOCKROW*;

struct JpegSmallHeader;
struct JpegArrayHeader;

// The list heads of one codec record; the encoder leaves `barrays` empty.
struct JpegPools {
    JpegSmallHeader* small = nullptr;
    JpegArrayHeader* sarrays = nullptr;
    JpegArrayHeader* barrays = nullptr;
};

// The memory methods, in slot order.
struct JpegMemoryMethods {
    void* (*alloc_small)(JpegPools* pools, std::size_t bytes);
    int (*free_small)(JpegPools* pools, void* block);
    JSAMPARRAY (*alloc_small_sarray)(JpegPools* pools, long samples_per_row, long rows);
    int (*free_small_sarray)(JpegPools* pools, JSAMPARRAY array);
    JBLOCKARRAY (*alloc_small_barray)(JpegPools* pools, long blocks_per_row, long rows);
    int (*free_small_barray)(JpegPools* pools, JBLOCKARRAY array);
    int (*free_all)(JpegPools* pools);
};

void jdselmemmgr(JpegMemoryMethods* methods);
void jcselmemmgr(JpegMemoryMethods* methods);

void* d_alloc_small(JpegPools* pools, std::size_t bytes);
int d_free_small(JpegPools* pools, void* block);
JSAMPARRAY d_alloc_small_sarray(JpegPools* pools, long samples_per_row, long rows);
int d_free_small_sarray(JpegPools* pools, JSAMPARRAY array);
JBLOCKARRAY d_alloc_small_barray(JpegPools* pools, long blocks_per_row, long rows);
int d_free_small_barray(JpegPools* pools, JBLOCKARRAY array);
int d_free_all(JpegPools* pools);

void* c_alloc_small(JpegPools* pools, std::size_t bytes);
int c_free_small(JpegPools* pools, void* block);
JSAMPARRAY c_alloc_small_sarray(JpegPools* pools, long samples_per_row, long rows);
int c_free_small_sarray(JpegPools* pools, JSAMPARRAY array);
int c_free_all(JpegPools* pools);

void* jget_small(std::size_t bytes);
void jfree_small(void* block);
void jmem_term();

long jround_up(long a, long b);
void jcopy_sample_rows(JSAMPARRAY source, int source_row, JSAMPARRAY dest, int dest_row, int rows,
                       long width);
void jzero_far(void* target, std::size_t bytes);
