// ConvertFromRGB and ConvertToRGB: a three-band image taken between RGB and
// another colour space, chosen by a technique whose parameters the engines
// read from the records below.
#pragma once

#include "xie/elements/technq.h"
#include "xie/engines/rgbconv.h"
#include "xie/runtime/flo.h"
#include "xie/runtime/texstruct.h"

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
