/*
 * Remembers which font a name pattern led to, in a fixed pool of entries hashed into buckets. An
 * entry is either on the free list, with a null prev, or linked into one bucket and owning a copy
 * of its pattern. Adding takes a free entry or, when none is left, evicts one in rotation. Fonts
 * are held as bare pointers and not freed here, so a font has to be removed from the cache before
 * it is destroyed.
 */
#include <cstring>

#include "base/xalloc.h"
#include "fontutil/font.h"

namespace {
constexpr int NBUCKETS = 16;
constexpr int NENTRIES = 64;

struct PatternEntry {
    PatternEntry* next;
    PatternEntry** prev; // the link that points here, null while free
    char* pattern;
    int length;
    unsigned hash;
    Font* font;
};

// Each step shifts by one bit, so "ab" gives (97 << 1) ^ 98 = 160, which is bucket 0. The bucket
// depends on the last four bytes alone, and different patterns can share a hash.
unsigned Hash(const char* string, int len) {
    unsigned hash = 0;
    while (len-- > 0)
        hash = (hash << 1) ^ static_cast<unsigned char>(*string++);
    return hash;
}
} // namespace

struct FontPatternCache {
    PatternEntry* buckets[NBUCKETS];
    PatternEntry entries[NENTRIES];
    PatternEntry* free;
    int nextVictim;
};

namespace {
void Unlink(PatternEntry* e) {
    // A null prev marks an entry that is in no bucket, which makes this harmless on free entries
    // and on a freshly zeroed cache.
    if (!e->prev) return;
    *e->prev = e->next;
    if (e->next) e->next->prev = e->prev;
    e->prev = nullptr;
    e->next = nullptr;
    Xfree(e->pattern);
    e->pattern = nullptr;
    e->font = nullptr;
}
} // namespace

void EmptyFontPatternCache(FontPatternCache* cache) {
    for (auto& e : cache->entries)
        Unlink(&e);
    for (auto& b : cache->buckets)
        b = nullptr;
    cache->free = nullptr;
    // Runs backwards so that the free list hands out entry 0 first.
    for (int i = NENTRIES - 1; i >= 0; i--) {
        cache->entries[i].next = cache->free;
        cache->free = &cache->entries[i];
    }
    cache->nextVictim = 0;
}

FontPatternCache* MakeFontPatternCache() {
    auto* cache = static_cast<FontPatternCache*>(Xcalloc(sizeof(FontPatternCache)));
    if (!cache) return nullptr;
    EmptyFontPatternCache(cache);
    return cache;
}

void FreeFontPatternCache(FontPatternCache* cache) {
    if (!cache) return;
    for (auto& e : cache->entries)
        Xfree(e.prev ? e.pattern : nullptr);
    Xfree(cache);
}

void CacheFontPattern(FontPatternCache* cache, const char* pattern, int length, Font* font) {
    if (!cache || length < 0) return;
    // Copying before an entry is taken means that a failed allocation evicts nothing.
    auto* copy = static_cast<char*>(Xalloc(static_cast<unsigned long>(length) + 1));
    if (!copy) return;
    std::memcpy(copy, pattern, static_cast<size_t>(length));
    copy[length] = '\0';
    PatternEntry* e = cache->free;
    if (e) {
        cache->free = e->next;
        e->next = nullptr;
    } else {
        e = &cache->entries[cache->nextVictim];
        cache->nextVictim = (cache->nextVictim + 1) % NENTRIES;
        Unlink(e);
    }
    e->pattern = copy;
    e->length = length;
    e->hash = Hash(pattern, length);
    e->font = font;
    PatternEntry** head = &cache->buckets[e->hash % NBUCKETS];
    // New entries go to the head, so when a pattern is cached twice the lookup finds the later
    // font.
    e->next = *head;
    if (*head) (*head)->prev = &e->next;
    e->prev = head;
    *head = e;
}

Font* FindCachedFontPattern(FontPatternCache* cache, const char* pattern, int length) {
    if (!cache || length < 0) return nullptr;
    unsigned hash = Hash(pattern, length);
    for (PatternEntry* e = cache->buckets[hash % NBUCKETS]; e; e = e->next)
        if (e->hash == hash && e->length == length &&
            std::memcmp(e->pattern, pattern, static_cast<size_t>(length)) == 0)
            return e->font;
    return nullptr;
}

void RemoveCachedFontPattern(FontPatternCache* cache, Font* font) {
    if (!cache) return;
    for (auto& e : cache->entries) {
        if (e.prev && e.font == font) {
            // Unlink clears next, so the entry can be pushed on the free list only after it.
            Unlink(&e);
            e.next = cache->free;
            cache->free = &e;
        }
    }
}
