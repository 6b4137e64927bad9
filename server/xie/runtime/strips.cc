// Strip records: making them (from the flo's cache when one fits),
// sharing them, releasing them, and handing export lists to resources.
#include "xie/runtime/strips.h"

#include <cstring>

#include "xie/runtime/texstruct.h"
#include "xie/runtime/xiemalloc.h"

// Hands out strip headers and counts the holds on them. A new strip or clone starts with one hold,
// and a clone adds one to its parent, so a shared buffer lasts until free_strip has dropped the
// last. While a flo runs, released strips go to its stripCache, those with buffers in front and
// bare headers behind, for make_strip and clone_strip to reuse. BYTES counts owned buffers, cached
// ones included, but not a client's.
std::int32_t STRIPS = 0;
std::int32_t BYTES = 0;

namespace {

// A debug build fills released buffers so that a stale byte shows.
constexpr CARD8 kPoison = 0xa5;

void Poison([[maybe_unused]] CARD8* data, [[maybe_unused]] CARD32 bytes) {
#ifndef NDEBUG
    if (data) std::memset(data, kPoison, bytes);
#endif
}

FloTex* RunningTex(FloDef* flo) {
    // A zero stripSize marks a flo that is not running; the null result makes callers bypass the
    // cache.
    return flo && flo->floTex && flo->floTex->stripSize ? flo->floTex : nullptr;
}

Strip* NewHeader() {
    auto* s = static_cast<Strip*>(XieMalloc(sizeof(Strip)));
    if (s) {
        STRIPS++;
        s->data = nullptr;
    }
    return s;
}

void FreeHeader(Strip* s) {
    XieFree(s);
    STRIPS--;
}

void FreeBuffer(Strip* s) {
    Poison(s->data, s->bufSize);
    XieFree(s->data);
    BYTES -= static_cast<std::int32_t>(s->bufSize);
    s->data = nullptr;
}

// The last cached header when it has no buffer.
Strip* TakeBareHeader(FloTex* tex) {
    if (!tex) return nullptr;
    Strip* last = ListLast(&tex->stripCache);
    // Bare headers sit at the back, so a last entry with a buffer means there is none to take.
    if (!last || last->data) return nullptr;
    ListUnlink(last);
    return last;
}

} // namespace

Strip* make_strip(FloDef* flo, FormatRec* format, CARD32 first, CARD32 count, CARD32 bytes,
                  Bool allocate) {
    // Summed in 64 bits so that it cannot wrap: first 0xfffffffe with count 1 passes, with count 2
    // it is refused.
    if (std::uint64_t{first} + count > kUnitLimit) return nullptr;
    FloTex* tex = RunningTex(flo);
    // Only buffers of exactly stripSize get cached, so a cached one fits a standard request
    // without a size check.
    bool standard = allocate && tex && bytes == tex->stripSize;
    Strip* s = nullptr;
    if (standard && tex && !ListEmpty(&tex->stripCache)) {
        s = ListFirst(&tex->stripCache);
        ListUnlink(s);
    } else {
        s = TakeBareHeader(tex);
    }
    if (!s) s = NewHeader();
    if (!s) return nullptr;
    CARD8* kept = s->data;
    s->link = {nullptr, nullptr};
    s->parent = nullptr;
    s->format = format;
    s->refCount = 1;
    s->external = allocate ? 0 : 1;
    s->canonic = format && !(format->dataClass & NON_CANONIC);
    s->final = 0;
    s->cacheable = standard;
    s->unitStart = first;
    s->unitCount = count;
    s->unitEnd = first + count - 1;
    s->bitOffset = 0;
    s->bufSize = bytes;
    s->data = kept;
    // A buffer from the cache is kept as it is and is already in BYTES.
    if (allocate && bytes && !s->data) {
        s->data = static_cast<CARD8*>(XieCalloc(std::size_t{bytes}));
        if (!s->data) {
            FreeHeader(s);
            return nullptr;
        }
        BYTES += static_cast<std::int32_t>(bytes);
    }
    return s;
}

Strip* clone_strip(FloDef* flo, Strip* strip) {
    Strip* s = TakeBareHeader(RunningTex(flo));
    if (!s) s = NewHeader();
    if (!s) return nullptr;
    *s = *strip;
    // The copied links may lead into the original's list, and unlinking through them would damage
    // it.
    s->link = {nullptr, nullptr};
    s->parent = strip;
    s->refCount = 1;
    strip->refCount++;
    return s;
}

Strip* free_strip(FloDef* flo, Strip* strip) {
    // Iterative up the parent chain: a clone of a clone of ... may be long.
    while (strip) {
        if (--strip->refCount > 0) return nullptr;
        Strip* up = strip->parent;
        FloTex* tex = RunningTex(flo);
        if (up) {
            strip->data = nullptr;
        } else if (strip->data) {
            if (strip->external)
                strip->data = nullptr;
            else if (tex && strip->cacheable)
                Poison(strip->data, strip->bufSize);
            else
                FreeBuffer(strip);
        }
        if (tex) {
            // A cached strip keeps one hold for a later free_strip to drop; from 0 the unsigned
            // count would wrap and the strip would stay.
            strip->refCount = 1;
            strip->parent = nullptr;
            if (strip->data)
                ListPush(&tex->stripCache, strip);
            else
                ListAppend(&tex->stripCache, strip);
        } else {
            if (strip->data) FreeBuffer(strip);
            FreeHeader(strip);
        }
        strip = up;
    }
    return nullptr;
}

void FreeStrips(StripLst* list) {
    while (Strip* s = ListFirst(list)) {
        ListUnlink(s);
        // Without a flo the strip is freed, not cached; one that clones still hold lives on
        // outside the list until they go.
        free_strip(nullptr, s);
    }
    ListInit(list);
}

// Climbs each strip's parents until it has none. On failure dst is untouched and src still holds
// all the strips, some already converted.
Bool DebriefStrips(StripLst* src, StripLst* dst) {
    for (Strip* s = ListFirst(src); s; s = ListNext(src, s)) {
        while (Strip* p = s->parent) {
            if (p->refCount == 1) {
                // Nobody else holds the parent: take its place.
                s->parent = p->parent;
                s->data = p->data;
                s->external = p->external;
                s->cacheable = p->cacheable;
                s->bufSize = p->bufSize;
                // Only the header goes: its buffer and its hold on the next parent have passed to
                // s.
                FreeHeader(p);
                continue;
            }
            auto* buf = static_cast<CARD8*>(XieMalloc(std::size_t{p->bufSize}));
            if (p->bufSize && !buf) return FALSE;
            if (p->bufSize) std::memcpy(buf, p->data, p->bufSize);
            BYTES += static_cast<std::int32_t>(p->bufSize);
            // At least two holds existed here, so the count cannot reach zero and the parent stays
            // valid for the others.
            p->refCount--;
            s->parent = nullptr;
            s->data = buf;
            s->bufSize = p->bufSize;
            s->external = 0;
        }
        // A client's request data does not outlive the request: a resource
        // keeps a copy.
        if (s->external && s->data) {
            auto* buf = static_cast<CARD8*>(XieMalloc(std::size_t{s->bufSize}));
            if (s->bufSize && !buf) return FALSE;
            if (s->bufSize) std::memcpy(buf, s->data, s->bufSize);
            BYTES += static_cast<std::int32_t>(s->bufSize);
            s->data = buf;
            s->external = 0;
        }
        s->format = nullptr;
    }
    ListInit(dst);
    if (!ListEmpty(src)) {
        dst->next = src->next;
        dst->prev = src->prev;
        // The end strips still point at src's head and must be turned to dst.
        dst->next->prev = dst;
        dst->prev->next = dst;
    }
    ListInit(src);
    return TRUE;
}
