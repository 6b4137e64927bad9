// Delta caches: the last messages sent (or received) of a proxy, so that a
// message can travel as the few bytes in which it differs from one of them.
#pragma once

#include "base/misc.h"

struct LBXDeltaElem {
    int length; // 0 until the entry is filled
    unsigned char* buf;
};

struct LBXDeltas {
    CARD16 nDeltas; // 0: caching off
    CARD16 maxDeltasize;
    LBXDeltaElem* deltas;
    CARD16 nextDelta;
    CARD16 activeDeltas; // filled entries, kept for the output cache only
};

// One changed byte: its offset in the message and the value added to it.
struct xLbxDiffItem {
    CARD8 offset;
    CARD8 diff;
};

// Offsets travel in one byte, so no delta can reach past this.
constexpr int LbxMaxDeltaOffset = 255;

int LBXInitDeltaCache(LBXDeltas* cache, int count, int size);
void LBXFreeDeltaCache(LBXDeltas* cache);
// The fewest bytes in which data differs from a filled entry of the same
// length (at most maxdiff), with that entry's index; -1 when none is close
// enough.
int LBXDeltaMinDiffs(LBXDeltas* cache, const unsigned char* data, int length, int maxdiff,
                     int* index);
// Writes the pairs turning entry index into data.
void LBXEncodeDelta(LBXDeltas* cache, const unsigned char* data, int ndiff, int index,
                    xLbxDiffItem* pairs);
// Rebuilds a message from entry index and n pairs into the next entry; its
// length, with *buf at it, or -1 when the entry or an offset is not valid.
int LBXDecodeDelta(LBXDeltas* cache, const xLbxDiffItem* pairs, int n, int index,
                   unsigned char** buf);
void LBXAddDeltaOut(LBXDeltas* cache, const unsigned char* data, int length);
void LBXAddDeltaIn(LBXDeltas* cache, const unsigned char* data, int length);
