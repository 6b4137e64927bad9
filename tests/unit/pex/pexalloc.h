// Allocation watching for the extension's units: starving a size class,
// and counting the fresh small blocks a loop needs (a loop that frees all
// it makes soon needs none).
#pragma once

#include <initializer_list>
#include <vector>

#include "base/xalloc.h"

namespace pextest {

// With every fresh block refused, takes the free blocks of the sizes'
// classes, so that the next allocation of one of them fails.
class Starved {
  public:
    explicit Starved(std::initializer_list<unsigned long> sizes) {
        XallocFailureHook = [](unsigned long) { return true; };
        for (unsigned long size : sizes)
            while (pointer p = Xalloc(size))
                held_.push_back(p);
    }
    ~Starved() {
        XallocFailureHook = nullptr;
        for (pointer p : held_)
            Xfree(p);
    }
    Starved(const Starved&) = delete;
    Starved& operator=(const Starved&) = delete;

  private:
    std::vector<pointer> held_;
};

// Counts, while it lives, the small allocations that found no free block
// of their class.
class FreshSmallBlocks {
  public:
    FreshSmallBlocks() {
        count_ = 0;
        XallocFailureHook = [](unsigned long size) {
            if (size <= 264) count_++;
            return false;
        };
    }
    ~FreshSmallBlocks() { XallocFailureHook = nullptr; }
    FreshSmallBlocks(const FreshSmallBlocks&) = delete;
    FreshSmallBlocks& operator=(const FreshSmallBlocks&) = delete;
    int Count() const { return count_; }

  private:
    static inline int count_ = 0;
};

} // namespace pextest
