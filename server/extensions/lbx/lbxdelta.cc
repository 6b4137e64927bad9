// The delta caches of a proxy.  Both ends fill their caches in the same
// order, so an entry index names the same message at both ends.
#include "extensions/lbx/lbxdelta.h"

#include <cstring>

#include "base/xalloc.h"

namespace {

// Differing bytes of a and b, counted up to limit; a difference the offset
// byte cannot name makes the pair unusable.
int BytesDiff(const unsigned char* a, const unsigned char* b, int length, int limit) {
    int count = 0;
    for (int i = 0; i < length && count < limit; i++) {
        if (a[i] == b[i]) continue;
        // Returning the limit makes the pair look too different to LBXDeltaMinDiffs. Longer
        // messages can still match if all their differences lie in the first 256 bytes.
        if (i > LbxMaxDeltaOffset) return limit;
        count++;
    }
    return count;
}

void AddDelta(LBXDeltas* cache, const unsigned char* data, int length) {
    // The length is not checked here; both callers first compare it with maxDeltasize, the room
    // each buffer has.
    LBXDeltaElem& e = cache->deltas[cache->nextDelta];
    std::memcpy(e.buf, data, static_cast<size_t>(length));
    e.length = length;
    cache->nextDelta = static_cast<CARD16>((cache->nextDelta + 1) % cache->nDeltas);
}

} // namespace

int LBXInitDeltaCache(LBXDeltas* cache, int count, int size) {
    cache->nextDelta = 0;
    cache->activeDeltas = 0;
    cache->deltas = nullptr;
    // A count or size of zero turns caching off and is a success, while -1 is kept for a failed
    // allocation.
    if (count <= 0 || size <= 0) {
        cache->nDeltas = 0;
        cache->maxDeltasize = 0;
        return 0;
    }
    cache->nDeltas = static_cast<CARD16>(count);
    cache->maxDeltasize = static_cast<CARD16>(size);
    size_t n = static_cast<size_t>(count);
    // Entries and buffers share one block, so a single Xfree releases both. With count 3 and size
    // 64 the buffers start 0, 64 and 128 bytes after the entry array.
    size_t bytes = n * sizeof(LBXDeltaElem) + n * static_cast<size_t>(size);
    auto* block = static_cast<unsigned char*>(Xcalloc(bytes));
    if (!block) {
        cache->nDeltas = 0;
        cache->maxDeltasize = 0;
        return -1;
    }
    cache->deltas = reinterpret_cast<LBXDeltaElem*>(block);
    unsigned char* bufs = block + n * sizeof(LBXDeltaElem);
    for (size_t i = 0; i < n; i++)
        cache->deltas[i] = {0, bufs + i * static_cast<size_t>(size)};
    return 0;
}

void LBXFreeDeltaCache(LBXDeltas* cache) {
    Xfree(cache->deltas);
    cache->deltas = nullptr;
    // With nDeltas at 0 the search, the decoder and both add functions refuse the cache, so none
    // of them touches the freed block.
    cache->nDeltas = 0;
    cache->maxDeltasize = 0;
    cache->nextDelta = 0;
    cache->activeDeltas = 0;
}

int LBXDeltaMinDiffs(LBXDeltas* cache, const unsigned char* data, int length, int maxdiff,
                     int* index) {
    if (!cache->nDeltas || length > cache->maxDeltasize || maxdiff < 0) return -1;
    // Starting one above maxdiff lets an entry with exactly maxdiff differences win. With maxdiff
    // 4, a newest entry differing in 2 bytes sets best to 2, and an older one also differing in 2
    // does not replace it. An exact match ends the search.
    int best = maxdiff + 1;
    int n = cache->nDeltas;
    int at = cache->nextDelta;
    for (int seen = 0; seen < cache->activeDeltas && best > 0; seen++) {
        at = (at + n - 1) % n; // newest first: it wins a tie
        const LBXDeltaElem& e = cache->deltas[at];
        if (e.length != length) continue;
        int d = BytesDiff(data, e.buf, length, best);
        if (d < best) {
            best = d;
            *index = at;
        }
    }
    return best <= maxdiff ? best : -1;
}

void LBXEncodeDelta(LBXDeltas* cache, const unsigned char* data, int ndiff, int index,
                    xLbxDiffItem* pairs) {
    const LBXDeltaElem& e = cache->deltas[index];
    for (int i = 0; i < e.length && ndiff > 0; i++) {
        if (data[i] == e.buf[i]) continue;
        pairs->offset = static_cast<CARD8>(i);
        // The difference wraps at 256: from 250 to 3 it is 9, and adding 9 to 250 in the decoder
        // gives 3 again.
        pairs->diff = static_cast<CARD8>(data[i] - e.buf[i]);
        pairs++;
        ndiff--;
    }
}

int LBXDecodeDelta(LBXDeltas* cache, const xLbxDiffItem* pairs, int n, int index,
                   unsigned char** buf) {
    if (index < 0 || index >= cache->nDeltas) return -1;
    const LBXDeltaElem& from = cache->deltas[index];
    int length = from.length;
    if (length <= 0) return -1;
    // All offsets are checked before anything is written, so a bad pair leaves the cache and its
    // position unchanged.
    for (int i = 0; i < n; i++)
        if (pairs[i].offset >= length) return -1;
    LBXDeltaElem& to = cache->deltas[cache->nextDelta];
    // The named entry may be the very slot due for reuse; it is then edited in place. The result
    // takes the next slot as LBXAddDeltaIn would, and *buf stays good until that slot is used
    // again.
    if (&to != &from) {
        std::memcpy(to.buf, from.buf, static_cast<size_t>(length));
        to.length = length;
    }
    cache->nextDelta = static_cast<CARD16>((cache->nextDelta + 1) % cache->nDeltas);
    for (int i = 0; i < n; i++)
        to.buf[pairs[i].offset] += pairs[i].diff;
    *buf = to.buf;
    return length;
}

void LBXAddDeltaOut(LBXDeltas* cache, const unsigned char* data, int length) {
    if (!cache->nDeltas || length > cache->maxDeltasize) return;
    AddDelta(cache, data, length);
    // Keeps LBXDeltaMinDiffs from looking at entries not yet filled; once the ring is full the
    // count stays at nDeltas.
    if (cache->activeDeltas < cache->nDeltas) cache->activeDeltas++;
}

void LBXAddDeltaIn(LBXDeltas* cache, const unsigned char* data, int length) {
    // Over-long messages are skipped by the same test as in LBXAddDeltaOut, so both ends need
    // equal counts and sizes for their indexes to agree.
    if (!cache->nDeltas || length > cache->maxDeltasize) return;
    AddDelta(cache, data, length);
}
