// The steps every colour-expansion transfer shares: the window address and
// its wrap, the zero word that evens a transfer's length, the scratch ring's
// room, and the sync an engine asks for.
#pragma once

#include "hw/corvane/kaa/cvnAccel.h"
#include "hw/corvane/kaa/cvnExpand.h"

namespace kaa {

inline void SyncIfNeeded() {
    if ((cvnAccelInfoRec.AccelFlags & ACCEL_SYNC_NEEDED) && cvnAccelInfoRec.Sync)
        cvnAccelInfoRec.Sync();
}

inline void PadTransfer(CARD32* at, long words) {
    if ((cvnAccelInfoRec.ColorExpandFlags & CE_PAD_TO_QWORD) && (words & 1)) {
        if (cvnExpandSink)
            cvnExpandSink(at, 0);
        else
            *at = 0;
    }
}

inline CARD32* WindowBase() {
    return reinterpret_cast<CARD32*>(cvnAccelInfoRec.CPUToScreenColorExpandBase);
}

inline bool AtWindowEnd(const CARD32* p) {
    return reinterpret_cast<const unsigned char*>(p) >= cvnAccelInfoRec.CPUToScreenColorExpandEnd;
}

// Whether ScratchLineFactor lines of lineBytes fit the scratch buffer.
inline bool ScratchFits(long lineBytes) {
    const AccelInfoRec& a = cvnAccelInfoRec;
    return a.ScratchBufferAddress && a.ScratchLineFactor > 0 && lineBytes >= 0 &&
           lineBytes <= a.ScratchBufferSize / a.ScratchLineFactor;
}

// Rows staged in the scratch buffer, used as a ring of ScratchLineFactor
// lines of lineBytes each: write(address, row) fills a line, which the
// engine expands from its bit firstBit on.
template <class WriteRow>
void ThroughScratch(int h, long lineBytes, WriteRow write, int firstBit = 0) {
    const AccelInfoRec& a = cvnAccelInfoRec;
    long pos = 0;
    int slot = 0;
    for (int line = 0; line < h; line++) {
        if (!(a.AccelFlags & ACCEL_SCRATCH_NO_SYNC) && a.Sync) a.Sync();
        write(reinterpret_cast<CARD32*>(a.ScratchBufferAddress + pos), line);
        a.SubsequentScanlineScreenToScreenColorExpand(
            static_cast<int>((a.ScratchBufferOffset + pos) * 8 + firstBit));
        pos += lineBytes;
        if (++slot == a.ScratchLineFactor) {
            slot = 0;
            pos = 0;
        }
    }
    SyncIfNeeded();
}

} // namespace kaa
