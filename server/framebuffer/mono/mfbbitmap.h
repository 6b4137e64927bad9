// Depth-1 bitmaps turned into regions.
#pragma once

struct Pixmap;
struct Region;

// The region of the set pixels of a depth-1 pixmap, rows merged vertically
// where they match; null when memory runs out.  The pixmap is unchanged.
Region* mfbPixmapToRegion(Pixmap* pPix);
