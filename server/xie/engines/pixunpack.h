// Unpacking one scanline of uncompressed image data into a canonical line,
// choosing the unpacker for a layout once, and the walk from one scanline
// to the next.
#pragma once

#include <cstddef>

#include "xie/runtime/flo.h"

struct PixelUnpackRec;

using UnpackSingleProc = void (*)(const CARD8* src, void* dst, CARD32 count, CARD32 bitOffset,
                                  CARD32 depth, CARD32 stride);
using UnpackTripleProc = void (*)(const CARD8* src, void* dst0, void* dst1, void* dst2,
                                  CARD32 count, CARD32 bitOffset, CARD32 depth0, CARD32 depth1,
                                  CARD32 depth2, CARD32 stride);
using UnpackFastProc = void (*)(const CARD8* src, void* dst, CARD32 count,
                                const PixelUnpackRec* rec);

union UnpackProc {
    UnpackSingleProc single;
    UnpackTripleProc triple;
    UnpackFastProc fast;
};

struct PixelUnpackRec {
    pointer nextStrip;
    UnpackProc unpack;
    CARD32 step;
    CARD8 offset;
    CARD8 mask;
    CARD8 shift;
    CARD8 band;
    CARD8 leftPad;
    CARD8 bitOffset;
    CARD8 general;
    CARD8 active;
    CARD8 fast; // a fast BandByPixel unpacker is in unpack.fast
    CARD8 depth;
    CARD8 unitBits; // bits the unpacker reads at its last pixel
    CARD8* scratch;
};

// Order values of the techniques.
constexpr CARD8 xieValLSFirst = 1;
constexpr CARD8 xieValMSFirst = 2;
constexpr CARD8 xieValBandByPixel = 1;
constexpr CARD8 xieValBandByPlane = 2;

// Rows of the routine tables: LL, LM, ML, MM (pixel order, fill order).
inline unsigned LayoutOrderIndex(CARD8 pixelOrder, CARD8 fillOrder) {
    return 2u * (pixelOrder == xieValMSFirst) + (fillOrder == xieValMSFirst);
}

extern const UnpackTripleProc ExtractTripleFuncs[32];

// One band: in is its input format. Returns 0 or the flo error code.
int ChooseUnpackByPlane(PixelUnpackRec* rec, const FormatRec& in, CARD8 band, CARD8 leftPad,
                        CARD8 fillOrder, CARD8 pixelOrder);
// Three bands interleaved in one stream: in is the stream's format, out
// the image bands' formats. Returns 0 or the flo error code.
int ChooseUnpackByPixel(PixelUnpackRec rec[3], const FormatRec& in, const FormatRec out[3],
                        CARD8 leftPad, CARD8 fillOrder, CARD8 pixelOrder, CARD8 bandOrder);
// Frees the scratch lines; the next choice starts again at the left pad.
void ResetUnpack(PixelUnpackRec rec[3]);

// One scanline of a band unpacked by plane from src, which holds avail
// bytes. False when the line does not fit: nothing is read. Otherwise
// *advance is where the next line's first pixel byte lies.
Bool UnpackPlaneLine(PixelUnpackRec* rec, const FormatRec& in, const CARD8* src, std::size_t avail,
                     void* dst, std::size_t* advance);
// One scanline of three interleaved bands; dst is indexed by image band.
Bool UnpackPixelLine(PixelUnpackRec rec[3], const FormatRec& in, const CARD8* src,
                     std::size_t avail, void* const dst[3], std::size_t* advance);

// The unpackers by name, for the engines and their tests.
void CPpass_bits(const CARD8*, void*, CARD32, CARD32, CARD32, CARD32);
void CPreverse_bits(const CARD8*, void*, CARD32, CARD32, CARD32, CARD32);
void CPextractstreambits(const CARD8*, void*, CARD32, CARD32, CARD32, CARD32);
void CPextractswappedstreambits(const CARD8*, void*, CARD32, CARD32, CARD32, CARD32);
void CPpass_bytes(const CARD8*, void*, CARD32, CARD32, CARD32, CARD32);
void CPpass_pairs(const CARD8*, void*, CARD32, CARD32, CARD32, CARD32);
void CPswap_pairs(const CARD8*, void*, CARD32, CARD32, CARD32, CARD32);
void CPpass_quads(const CARD8*, void*, CARD32, CARD32, CARD32, CARD32);
void CPswap_quads(const CARD8*, void*, CARD32, CARD32, CARD32, CARD32);
extern const UnpackSingleProc LLUBtoB, LMUBtoB, MLUBtoB, MMUBtoB;
extern const UnpackSingleProc LLUPtoP, LMUPtoP, MLUPtoP, MMUPtoP;
extern const UnpackSingleProc LLUQtoQ, LMUQtoQ, MLUQtoQ, MMUQtoQ;
void StoB(const CARD8*, void*, CARD32, const PixelUnpackRec*);
void StoP(const CARD8*, void*, CARD32, const PixelUnpackRec*);
void StosP(const CARD8*, void*, CARD32, const PixelUnpackRec*);
void SbtoB(const CARD8*, void*, CARD32, const PixelUnpackRec*);
void Sbtob(const CARD8*, void*, CARD32, const PixelUnpackRec*);
