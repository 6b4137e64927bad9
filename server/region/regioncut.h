// A region that many boxes are cut out of one after another (what is left
// of a window's universe as each child is taken away), held as bands that
// each own their box list, so that one cut touches only the bands its rows
// cross; turned back into a region once, at the end.
#pragma once

#include "region/regionstr.h"

class RegionCutter {
  public:
    RegionCutter() = default;
    ~RegionCutter();
    RegionCutter(const RegionCutter&) = delete;
    RegionCutter& operator=(const RegionCutter&) = delete;

    // Before Start: the rows of the boxes of r, which will be cut, so that
    // the bands are split at them once, all together (a band split later
    // moves every band below it).
    void AddRows(const Region* r);
    // Takes the region as the bands to cut from.  The region's boxes are
    // read until Finish: it must not change before then.
    void Start(const Region* r);
    // Removes r from what is left.
    void Cut(const Region* r);
    // out = what is left, within r; costs the bands r's rows cross.
    void IntersectInto(Region* out, Region* r);
    // out (which may be the region given to Start) = what is left; the
    // cutter holds nothing afterwards.
    void Finish(Region* out);

  private:
    struct Band {
        int y1, y2;
        // Spans in x; the boxes' rows are the band's, not their own.
        Box* boxes;
        int n;
        int cap; // 0: the boxes are the started region's, read only
    };
    long FirstBandBelow(int y) const;
    void SplitAt(int y);
    void CutBand(Band& b, int x1, int x2);
    void Release();

    Band* bands_ = nullptr;
    long nBands_ = 0, capBands_ = 0;
    int* rows_ = nullptr; // announced, sorted by Start
    long nRows_ = 0, capRows_ = 0;
    Box extents_{};
};
