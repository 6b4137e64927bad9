// The strip manager's lists and counters of strips and data bytes still
// held.
#pragma once

#include <cstdint>

extern std::int32_t STRIPS;
extern std::int32_t BYTES;

struct Strip;

// The head of a doubly linked list of strips; null links: empty.
struct StripLst {
    Strip* flink;
    Strip* blink;
};

inline void ListInit(StripLst* list) {
    list->flink = nullptr;
    list->blink = nullptr;
}
inline bool ListEmpty(const StripLst* list) {
    return list->flink == nullptr;
}

// Frees every strip of the list and leaves it empty.
void FreeStrips(StripLst* list);
