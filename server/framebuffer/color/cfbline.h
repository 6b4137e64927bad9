// Zero-width solid lines at every pixel size: the run routines along a
// Bresenham path, horizontal and vertical runs, the polyline and segment
// drivers that clip against every box of the composite clip, the
// single-box fast paths, and PolyPoint.
#pragma once

#include "core/gc/gc.h"
#include "framebuffer/color/cfbpixel.h"

namespace cfb {

// One reduced raster op; BresD takes two (foreground, background).
struct ReducedRop {
    CARD8 rop;
    CARD32 xorv;
    CARD32 andv;
};

template <class T>
void BresS(int rop, CARD32 andm, CARD32 xorm, CARD32* base, int nlwidth, int signdx, int signdy,
           int axis, int x1, int y1, int e, int e1, int e2, int len);
template <class T>
void BresD(const ReducedRop* rrops, int* pdashIndex, const unsigned char* pDash, int numInDashList,
           int* pdashOffset, int isDoubleDash, CARD32* base, int nlwidth, int signdx, int signdy,
           int axis, int x1, int y1, int e, int e1, int e2, int len);
template <class T>
void HorzS(int rop, CARD32 andm, CARD32 xorm, CARD32* base, int nlwidth, int x1, int y1, int len);
template <class T>
void VertS(int rop, CARD32 andm, CARD32 xorm, CARD32* base, int nlwidth, int x1, int y1, int len);

template <class T> void LineSS(Drawable* pDraw, GC* pGC, int mode, int npt, Point* ppt);
template <class T> void LineSD(Drawable* pDraw, GC* pGC, int mode, int npt, Point* ppt);
template <class T> void SegmentSS(Drawable* pDraw, GC* pGC, int nseg, Segment* pSeg);
template <class T> void SegmentSD(Drawable* pDraw, GC* pGC, int nseg, Segment* pSeg);
template <class T> void PolyPoint(Drawable* pDraw, GC* pGC, int mode, int npt, Point* ppt);

// Single clip box: lines and segments.
template <class T> void LineSS1Rect(Drawable* pDraw, GC* pGC, int mode, int npt, Point* ppt);
template <class T> void SegmentSS1Rect(Drawable* pDraw, GC* pGC, int nseg, Segment* pSeg);
template <class T, Solid K>
void ClippedLine(Drawable* pDraw, GC* pGC, int x1, int y1, int x2, int y2, const Box* boxp,
                 bool shorten);
// Whether the packed single-box test is exact for a drawable at this
// origin on this screen; a GC holding the single-box routines must be
// checked again whenever its drawable moves.
bool OneRectOriginOk(const Drawable* pDraw);

} // namespace cfb

#define XC_CFB_LINE_NAMES(pre, T)                                                                  \
    inline constexpr auto pre##BresS = &cfb::BresS<cfb::T>;                                        \
    inline constexpr auto pre##BresD = &cfb::BresD<cfb::T>;                                        \
    inline constexpr auto pre##HorzS = &cfb::HorzS<cfb::T>;                                        \
    inline constexpr auto pre##VertS = &cfb::VertS<cfb::T>;                                        \
    inline constexpr auto pre##LineSS = &cfb::LineSS<cfb::T>;                                      \
    inline constexpr auto pre##LineSD = &cfb::LineSD<cfb::T>;                                      \
    inline constexpr auto pre##SegmentSS = &cfb::SegmentSS<cfb::T>;                                \
    inline constexpr auto pre##SegmentSD = &cfb::SegmentSD<cfb::T>;                                \
    inline constexpr auto pre##PolyPoint = &cfb::PolyPoint<cfb::T>;
XC_CFB_LINE_NAMES(cfb, Pix8)
XC_CFB_LINE_NAMES(cfb16, Pix16)
XC_CFB_LINE_NAMES(cfb24, Pix24)
XC_CFB_LINE_NAMES(cfb32, Pix32)
#undef XC_CFB_LINE_NAMES

#define XC_CFB_1RECT_NAMES(pre, pre8, T)                                                           \
    inline constexpr auto pre8##LineSS1Rect = &cfb::LineSS1Rect<cfb::T>;                           \
    inline constexpr auto pre8##SegmentSS1Rect = &cfb::SegmentSS1Rect<cfb::T>;                     \
    inline constexpr auto pre8##ClippedLineCopy = &cfb::ClippedLine<cfb::T, cfb::Solid::Copy>;     \
    inline constexpr auto pre8##ClippedLineXor = &cfb::ClippedLine<cfb::T, cfb::Solid::Xor>;       \
    inline constexpr auto pre8##ClippedLineGeneral = &cfb::ClippedLine<cfb::T, cfb::Solid::General>;
XC_CFB_1RECT_NAMES(cfb, cfb8, Pix8)
XC_CFB_1RECT_NAMES(cfb16, cfb16, Pix16)
XC_CFB_1RECT_NAMES(cfb24, cfb24, Pix24)
XC_CFB_1RECT_NAMES(cfb32, cfb32, Pix32)
#undef XC_CFB_1RECT_NAMES
