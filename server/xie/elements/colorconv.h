// ConvertFromRGB and ConvertToRGB: a three-band image taken between RGB and
// another colour space, chosen by a technique whose parameters the engines
// read from the records below.
#pragma once

#include "xie/request/flo.h"
#include "xie/request/technq.h"
#include "xie/request/texstruct.h"

constexpr CARD16 xieElemConvertFromRGB = 17, xieElemConvertToRGB = 19;
constexpr CARD8 xieGroupConvertFromRGB = 6, xieGroupConvertToRGB = 8, xieGroupGamut = 18,
                xieGroupWhiteAdjust = 24;
constexpr CARD16 xieTecCIELab = 2, xieTecCIEXYZ = 4, xieTecYCbCr = 6, xieTecYCC = 8;
constexpr CARD16 xieTecWhiteAdjustNone = 1, xieTecWhiteAdjustCIELabShift = 2;
constexpr CARD16 xieTecGamutNone = 1, xieTecGamutClipRGB = 2;

// The technique parameters in host order.  Technique numbers are kept as
// sent: 0 stays 0.
struct CIEParams {
    double matrix[9];
    double whitePoint[3];
    TechniqueEntry* whiteEntry;
    CARD16 whiteTechnique;
    CARD16 whiteLength;
};
struct YCbCrParams {
    CARD32 levels[3];
    double luma[3];
    double bias[3];
};
struct YCCParams {
    CARD32 levels[3];
    double luma[3];
    double scale;
};
// ConvertToRGB's records: the same, then the gamut technique.
struct GamutParams {
    TechniqueEntry* gamutEntry;
    CARD16 gamutTechnique;
    CARD16 gamutLength;
};
template <typename P> struct ToRGBParams {
    P p;
    GamutParams gamut;
};

PEDef* MakeConvertFromRGB(FloDef* flo, CARD16 tag, const xieTypElement* pe);
PEDef* MakeConvertToRGB(FloDef* flo, CARD16 tag, const xieTypElement* pe);

extern const DIVector pConvertFromRGBVec, pConvertToRGBVec;

// Colour-space techniques (groups 6 and 8): the record goes to techPvt.
Bool CopyPConvertFromRGBCIE(FloDef* flo, PEDef* ped, pointer sparms, pointer tparms, CARD16 length);
Bool CopyPConvertFromRGBYCbCr(FloDef* flo, PEDef* ped, pointer sparms, pointer tparms,
                              CARD16 length);
Bool CopyPConvertFromRGBYCC(FloDef* flo, PEDef* ped, pointer sparms, pointer tparms, CARD16 length);
Bool CopyPConvertToRGBCIE(FloDef* flo, PEDef* ped, pointer sparms, pointer tparms, CARD16 length);
Bool CopyPConvertToRGBYCbCr(FloDef* flo, PEDef* ped, pointer sparms, pointer tparms, CARD16 length);
Bool CopyPConvertToRGBYCC(FloDef* flo, PEDef* ped, pointer sparms, pointer tparms, CARD16 length);
Bool PrepPConvertFromRGBCIE(FloDef* flo, PEDef* ped, pointer parms);
Bool PrepPConvertToRGBCIE(FloDef* flo, PEDef* ped, pointer parms);
Bool PrepPConvertFromRGBYCbCr(FloDef* flo, PEDef* ped, pointer parms);
Bool PrepPConvertFromRGBYCC(FloDef* flo, PEDef* ped, pointer parms);
inline constexpr TechPrepProc PrepPConvertToRGBYCbCr = PrepPConvertFromRGBYCbCr,
                              PrepPConvertToRGBYCC = PrepPConvertFromRGBYCC;

// White-adjust techniques (group 24), copied from inside the CIE Copy with
// the white point as their destination.
Bool CopyPWhiteAdjustNone(FloDef* flo, PEDef* ped, pointer sparms, pointer whitePoint,
                          CARD16 length);
Bool CopyPWhiteAdjustCIELabShift(FloDef* flo, PEDef* ped, pointer sparms, pointer whitePoint,
                                 CARD16 length);
Bool PrepPWhiteAdjustNone(FloDef* flo, PEDef* ped, pointer whitePoint);
Bool PrepPWhiteAdjustCIELabShift(FloDef* flo, PEDef* ped, pointer whitePoint);
// Gamut techniques (group 18): neither takes parameters.
Bool CopyPGamut(FloDef* flo, PEDef* ped, pointer sparms, pointer tparms, CARD16 length);
Bool PrepPGamut(FloDef* flo, PEDef* ped, pointer parms);
