// The acceleration records, with their load-time values.
#include "hw/corvane/kaa/cvnAccel.h"

AccelInfoRec cvnAccelInfoRec;
GCInfoRec cvnGCInfoRec;

void cvnInitPixmapCache(ScreenDriverRec* infoRec, int memoryStart, int memoryEnd) {
    cvnAccelInfoRec.ScreenDriver = infoRec;
    cvnAccelInfoRec.PixmapCacheMemoryStart = memoryStart;
    cvnAccelInfoRec.PixmapCacheMemoryEnd = memoryEnd;
}
