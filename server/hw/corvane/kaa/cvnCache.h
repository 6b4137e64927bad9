// The off-screen pixmap cache: equal slots of video memory below the screen
// holding tiles and stipples, so that their fills become screen-to-screen
// copies or 8x8 pattern fills.
#pragma once

#include <vector>

#include "base/misc.h"

struct Pixmap;

struct CacheSlotRec {
    int serialNumber; // of the cached pixmap; -1: empty
    int x, y;         // the slot's corner
    int w, h;         // the cached area: pattern size times repeats
    int nx, ny;       // repeats
    int pat_w, pat_h; // pattern size
    int fg, bg;       // colours the slot was loaded with
    int cache_width, cache_height;
    int pattern_type; // 0 plain copy, 1 8x8 colour pattern, 2 8x8 monochrome pattern
    int pat0, pat1;   // a monochrome pattern's 8 bytes, row 0 lowest
    int lru;          // last-use stamp
};

// Pattern kinds.
constexpr int CACHE_PLAIN = 0;
constexpr int CACHE_COLOR_8x8 = 1;
constexpr int CACHE_MONO_8x8 = 2;

extern std::vector<CacheSlotRec> cvnCacheInfo;
extern int MaxSlot;
extern int MaxWidth, MaxHeight;
extern int FirstWideSlot, MaxWideSlotHeight;
extern unsigned pixmap_cache_clock;
// The pixmap private word naming a pixmap's slot; -1 until the per-depth
// screen set-up allocates it, and the cache stays unused until then.
extern int cvnPixmapIndex;

void cvnInitPixmapCacheSlots();
void cvnInvalidatePixmapCache();
// The slot word of a pixmap; MaxSlot + 1 marks a stipple that cannot be
// cached.
long cvnPixmapCacheSlot(const Pixmap* pix);
