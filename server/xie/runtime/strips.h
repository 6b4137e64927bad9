// Strips: the headers and buffers image data moves in between the elements
// of a running photoflo, their lists and the counters of those still held.
#pragma once

#include <cstdint>

#include "base/misc.h"

extern std::int32_t STRIPS;
extern std::int32_t BYTES;

struct FloDef;
struct FormatRec;

// The head of a circular doubly linked list of strips, and the links each
// strip starts with.  A zeroed head is an empty list; a strip whose next is
// null is in no list.
struct StripLst {
    StripLst* next;
    StripLst* prev;
};

struct Strip {
    StripLst link; // first, so that a link leads back to its strip
    Strip* parent; // whose buffer this clone shares
    FormatRec* format;
    CARD32 refCount;
    CARD8 external; // the buffer belongs to a client's request
    CARD8 canonic;
    CARD8 final;
    CARD8 cacheable;
    CARD32 unitStart;
    CARD32 unitEnd;
    CARD32 unitCount;
    CARD32 bitOffset;
    CARD32 bufSize;
    CARD8* data;
};

// Unit numbers are 32-bit; a band may hold units 0 to 2^32 - 2, so that one
// past its last still fits.
constexpr std::uint64_t kUnitLimit = 0xffffffffULL;
// The widest line Geometry or PasteUp may make from any input: a line is
// made whole before anyone takes a part of it.
constexpr CARD32 kWidestMadeLine = 1u << 18;

// One past the strip's last unit, without the wrap of unitEnd for 0 units.
inline std::uint64_t StripLimit(const Strip* s) {
    return std::uint64_t{s->unitStart} + s->unitCount;
}

inline void ListInit(StripLst* list) {
    list->next = list;
    list->prev = list;
}
inline bool ListEmpty(const StripLst* list) {
    return list->next == nullptr || list->next == list;
}
inline bool InList(const Strip* s) {
    return s->link.next != nullptr;
}
inline Strip* ListFirst(StripLst* list) {
    return ListEmpty(list) ? nullptr : reinterpret_cast<Strip*>(list->next);
}
inline Strip* ListLast(StripLst* list) {
    return ListEmpty(list) ? nullptr : reinterpret_cast<Strip*>(list->prev);
}
inline Strip* ListNext(StripLst* list, Strip* s) {
    return s->link.next == list ? nullptr : reinterpret_cast<Strip*>(s->link.next);
}
inline Strip* ListPrev(StripLst* list, Strip* s) {
    return s->link.prev == list ? nullptr : reinterpret_cast<Strip*>(s->link.prev);
}
inline void ListInsertAfter(StripLst* at, Strip* s) {
    s->link.prev = at;
    s->link.next = at->next;
    at->next->prev = &s->link;
    at->next = &s->link;
}
inline void ListAppend(StripLst* list, Strip* s) {
    if (list->next == nullptr) ListInit(list);
    ListInsertAfter(list->prev, s);
}
inline void ListPush(StripLst* list, Strip* s) {
    if (list->next == nullptr) ListInit(list);
    ListInsertAfter(list, s);
}
inline void ListUnlink(Strip* s) {
    s->link.prev->next = s->link.next;
    s->link.next->prev = s->link.prev;
    s->link.next = s->link.prev = nullptr;
}

// A strip of count units from first with a buffer of bytes bytes (a
// zero-filled new one, or a cached one as it was left, when allocate is
// set); taken from the flo's cache when one fits.  Null when memory runs
// out or the units would pass the unit limit.
Strip* make_strip(FloDef* flo, FormatRec* format, CARD32 first, CARD32 count, CARD32 bytes,
                  Bool allocate);
// A header sharing the strip's buffer and units; null when memory runs out.
Strip* clone_strip(FloDef* flo, Strip* strip);
// Drops one hold on the strip; the last hold caches it in the flo (when
// one is given and running) or frees it.  Always null.
Strip* free_strip(FloDef* flo, Strip* strip);
// Frees every strip of the list for good and leaves it empty.
void FreeStrips(StripLst* list);
// Gives every strip of src a buffer of its own and moves them all to dst
// (empty on entry); 0 when memory runs out.
Bool DebriefStrips(StripLst* src, StripLst* dst);
