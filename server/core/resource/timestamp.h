// Server time: months count wraps of the 32-bit millisecond clock.
#pragma once

#include "base/misc.h"

struct TimeStamp {
    CARD32 months;
    CARD32 milliseconds;
};

constexpr int EARLIER = -1;
constexpr int SAMETIME = 0;
constexpr int LATER = 1;

int CompareTimeStamps(TimeStamp a, TimeStamp b);
// The time stamp of ms nearest to ref: a millisecond value lies in ref's
// month, the one before or the one after, whichever the signed 32-bit
// difference from ref's milliseconds says.
TimeStamp TimeStampNear(TimeStamp ref, CARD32 ms);
TimeStamp ClientTimeToServerTime(CARD32 c);
