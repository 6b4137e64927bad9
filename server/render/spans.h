// Span lists and span groups: the pieces of a wide or dashed figure,
// collected so that every pixel is drawn exactly once.
#pragma once

#include "base/misc.h"

// One piece's spans, in ascending y; both arrays are Xalloc'd and owned.
struct Spans {
    int count;
    Point* points;
    int* widths;
};

struct SpanGroup {
    int size;     // Spans slots allocated
    int count;    // Spans in use
    Spans* group; // in order of arrival
    int ymin;     // 32767 while empty
    int ymax;     // -32767 while empty
    // Spans held, and how many bring the lists together into one: a long
    // figure keeps what it covers, not every piece.
    long spans;
    long mergeAt;
    // The first list is the merged one (sorted, disjoint): what it covers,
    // the group holds.
    bool merged;
    // Counts every time pixels may have left the group (cuts, fills).
    long removals;
    // A cut that ran out of room: the newer piece may not have won.
    bool cutShort;
};

void miInitSpanGroup(SpanGroup* spanGroup);
// Takes the list over; with otherGroup given, the list's pixels are removed
// from that group (the newer piece wins).
void miAppendSpans(SpanGroup* spanGroup, SpanGroup* otherGroup, Spans* spans);
// The same with a copy of count spans (in ascending y); true, with nothing
// added, when the group already held every pixel of them (and so the other
// group none).
bool miAppendSpanCopy(SpanGroup* spanGroup, SpanGroup* otherGroup, int count, const Point* points,
                      const int* widths);
// Whether the group holds every pixel of columns x1 to x2 on rows y1 to y2
// (both inclusive): any piece within them adds nothing.
bool miSpanGroupHoldsRows(const SpanGroup* spanGroup, const SpanGroup* otherGroup, long y1, long y2,
                          long x1, long x2);
void miSubtractSpans(SpanGroup* spanGroup, Spans* sub);
void miFreeSpanGroup(SpanGroup* spanGroup);
void miDisposeSpanGroup(SpanGroup* spanGroup);

// Where the group's spans go: called with (closure, count, points, widths);
// the spans are sorted.
using SpanSink = void (*)(void* closure, int count, Point* points, int* widths);
// The fills below, with the destination given as a sink.
void miFillUniqueSpansTo(SpanGroup* spanGroup, SpanSink sink, void* closure);
void miFillSpansTo(SpanGroup* spanGroup, SpanSink sink, void* closure);

struct Drawable;
struct GC;

// Draws the group's pixels once each through the GC's FillSpans and empties
// the group.
void miFillUniqueSpanGroup(Drawable* pDraw, GC* pGC, SpanGroup* spanGroup);
// Draws every list as it stands, one FillSpans call each.
void miFillSpanGroup(Drawable* pDraw, GC* pGC, SpanGroup* spanGroup);
