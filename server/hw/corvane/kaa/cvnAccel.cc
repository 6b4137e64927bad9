// The acceleration records, with their load-time values.
#include "hw/corvane/kaa/cvnAccel.h"

#include "framebuffer/color/cfbpixel.h"

// Keeps the two records and the wait for queued drawing: cvnLeaveEngineRunning sets a busy mark
// and hooks cvnWaitForEngine into the colour framebuffer, which then syncs at most once per mark.
AccelInfoRec cvnAccelInfoRec;
GCInfoRec cvnGCInfoRec;

void cvnInitPixmapCache(ScreenDriverRec* infoRec, int memoryStart, int memoryEnd) {
    cvnAccelInfoRec.ScreenDriver = infoRec;
    cvnAccelInfoRec.PixmapCacheMemoryStart = memoryStart;
    cvnAccelInfoRec.PixmapCacheMemoryEnd = memoryEnd;
}

bool cvnEngineRunning = false;

void cvnLeaveEngineRunning() {
    if (!(cvnAccelInfoRec.AccelFlags & ACCEL_SYNC_NEEDED)) return;
    cvnEngineRunning = true;
    cfb::beforeWindowPixels = cvnWaitForEngine;
}

void cvnWaitForEngine() {
    if (!cvnEngineRunning) return;
    // Cleared before Sync, so a nested call returns at once.
    cvnEngineRunning = false;
    if (cvnAccelInfoRec.Sync) cvnAccelInfoRec.Sync();
}
