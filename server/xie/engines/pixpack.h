// Packing canonical lines into uncompressed image data: the packers, the
// choice per layout, and the walk that carries a partial byte from one
// scanline to the next.
#pragma once

#include <cstddef>

#include "xie/engines/pixunpack.h"

struct PixelPackRec;

using PackSingleProc = void (*)(const void* line, CARD8* out, PixelPackRec* rec);
using PackTripleProc = void (*)(const void* line0, const void* line1, const void* line2, CARD8* out,
                                CARD32 stride, PixelPackRec rec[3]);

union PackProc {
    PackSingleProc single;
    PackTripleProc triple;
};

struct PixelPackRec {
    PackProc pack;
    CARD32 step;
    CARD8 offset;
    CARD8 mask;
    CARD8 shift;
    CARD8 band;
    CARD8 clear;
    CARD8 bitOffset;
    CARD8 carry;
    CARD8 depth;
    CARD16 stride;
    CARD8 general;
    CARD8 canonic; // no packer: the band is stored as its canonical line
    CARD8 stream;  // a bit-stream packer, keeping carry between lines
    CARD8 fast;    // a fast BandByPixel packer
    CARD32 width;
    CARD32 pitch;
    CARD8* scratch;
};

extern const PackTripleProc EncodeTripleFuncs[32];

// One band: in is the canonical band, out the stream band's format (its
// stride and pitch). Returns 0 or the flo error code.
int ChoosePackByPlane(PixelPackRec* rec, const FormatRec& in, const FormatRec& out, CARD8 band,
                      CARD8 fillOrder, CARD8 pixelOrder, Bool photomap);
// Three image bands into one stream; out is the stream's format.
int ChoosePackByPixel(PixelPackRec rec[3], const FormatRec in[3], const FormatRec& out,
                      CARD8 fillOrder, CARD8 pixelOrder, CARD8 bandOrder);
void ResetPack(PixelPackRec rec[3]);

// Packs one scanline at out, which has avail bytes. False when the line
// does not fit: nothing is written. Every byte of the line up to the
// carried one is written, the scanline pad included.
Bool PackPlaneLine(PixelPackRec* rec, const void* line, CARD8* out, std::size_t avail,
                   std::size_t* advance);
// Three image bands, line indexed by image band.
Bool PackPixelLine(PixelPackRec rec[3], const void* const line[3], CARD8* out, std::size_t avail,
                   std::size_t* advance);
// After the last line: the carried byte, if any, goes to out. Returns the
// bytes written (0 or 1), or -1 when it does not fit.
int PackFinish(PixelPackRec* rec, CARD8* out, std::size_t avail);

void btoS(const void*, CARD8*, PixelPackRec*);
void sbtoS(const void*, CARD8*, PixelPackRec*);
void btoIS(const void*, CARD8*, PixelPackRec*);
void sbtoIS(const void*, CARD8*, PixelPackRec*);
void BtoS(const void*, CARD8*, PixelPackRec*);
void BtoIS(const void*, CARD8*, PixelPackRec*);
void PtoS(const void*, CARD8*, PixelPackRec*);
void sPtoS(const void*, CARD8*, PixelPackRec*);
void PtoIS(const void*, CARD8*, PixelPackRec*);
void sPtoIS(const void*, CARD8*, PixelPackRec*);
void QtoS(const void*, CARD8*, PixelPackRec*);
void sQtoS(const void*, CARD8*, PixelPackRec*);
void QtoIS(const void*, CARD8*, PixelPackRec*);
void sQtoIS(const void*, CARD8*, PixelPackRec*);
void BtoISb(const void*, CARD8*, PixelPackRec*);
void btoISb(const void*, CARD8*, PixelPackRec*);
extern const PackSingleProc BtoLLUB, BtoLMUB, BtoMLUB, BtoMMUB;
extern const PackSingleProc PtoLLUP, PtoLMUP, PtoMLUP, PtoMMUP;
extern const PackSingleProc QtoLLUQ, QtoLMUQ, QtoMLUQ, QtoMMUQ;
