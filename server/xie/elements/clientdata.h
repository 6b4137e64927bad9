// The elements that move images, tables and regions between a client and a
// photoflo (client-data imports and exports) or keep them in photomaps:
// parsers, preparations, analysis and the decode and encode techniques they
// use; their engines are in engines/clientdata.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "xie/elements/technq.h"
#include "xie/engines/clientdata.h"
#include "xie/engines/pixpack.h"
#include "xie/engines/pixunpack.h"
#include "xie/runtime/flo.h"
#include "xie/runtime/texstruct.h"

// Parsers.
PEDef* MakeICLUT(FloDef* flo, CARD16 tag, const xieTypElement* pe);
PEDef* MakeICPhoto(FloDef* flo, CARD16 tag, const xieTypElement* pe);
PEDef* MakeICROI(FloDef* flo, CARD16 tag, const xieTypElement* pe);
PEDef* MakeECHistogram(FloDef* flo, CARD16 tag, const xieTypElement* pe);
PEDef* MakeECLUT(FloDef* flo, CARD16 tag, const xieTypElement* pe);
PEDef* MakeECPhoto(FloDef* flo, CARD16 tag, const xieTypElement* pe);
PEDef* MakeECROI(FloDef* flo, CARD16 tag, const xieTypElement* pe);
PEDef* MakeIPhoto(FloDef* flo, CARD16 tag, const xieTypElement* pe);
PEDef* MakeEPhoto(FloDef* flo, CARD16 tag, const xieTypElement* pe);

extern const DIVector iCLUTVec, iCPhotoVec, iCROIVec;
extern const DIVector eHistogramVec, eCLUTVec, eCPhotoVec, eCROIVec;
extern const DIVector iPhotoVec, ePhotoVec;

// Analysis.
Bool miAnalyzeICLUT(FloDef* flo, PEDef* ped);
Bool miAnalyzeICPhoto(FloDef* flo, PEDef* ped);
Bool miAnalyzeICROI(FloDef* flo, PEDef* ped);
Bool miAnalyzeECHist(FloDef* flo, PEDef* ped);
Bool miAnalyzeECLUT(FloDef* flo, PEDef* ped);
Bool miAnalyzeECPhoto(FloDef* flo, PEDef* ped);
Bool miAnalyzeECROI(FloDef* flo, PEDef* ped);
Bool miAnalyzeIPhoto(FloDef* flo, PEDef* ped);
Bool miAnalyzeEPhoto(FloDef* flo, PEDef* ped);

// The decode technique of an image import and its parameters (null, with 0
// and 0, for any other element); the length is in bytes.
pointer GetImportTechnique(PEDef* ped, CARD16* technique, CARD16* length);
// The decode parameters matching the element's encode technique, in its
// private block; 0 after a flo error.
Bool BuildDecodeFromEncode(FloDef* flo, PEDef* ped);
// The source import already delivers what the element would encode.
Bool CompareDecode(FloDef* flo, PEDef* ped);
// The preparation the server picks for ServerChoice, or null.
using ServerChoicePrep = Bool (*)(FloDef* flo, PEDef* ped, pointer parms);
ServerChoicePrep GetServerChoice(FloDef* flo, PEDef* ped);

// The Copy of every technique that takes its parameter words as they are,
// after the length rule.
Bool CopyTechniqueParms(FloDef* flo, PEDef* ped, pointer sparms, pointer tparms, CARD16 length);
// The preparations the fax and TIFF techniques share: the encoded order
// checked, band 0 a stream.
Bool PrepICPhotoCoded(FloDef* flo, PEDef* ped, pointer parms);
Bool PrepECPhotoCoded(FloDef* flo, PEDef* ped, pointer parms);

// Decode techniques (group 12).
inline constexpr TechCopyProc CopyICPhotoUnSingle = CopyTechniqueParms,
                              CopyICPhotoUnTriple = CopyTechniqueParms,
                              CopyICPhotoG31D = CopyTechniqueParms,
                              CopyICPhotoG32D = CopyTechniqueParms,
                              CopyICPhotoG42D = CopyTechniqueParms,
                              CopyICPhotoJPEGBaseline = CopyTechniqueParms,
                              CopyICPhotoTIFF2 = CopyTechniqueParms,
                              CopyICPhotoTIFFPackBits = CopyTechniqueParms;
Bool PrepICPhotoUnSingle(FloDef*, PEDef*, pointer);
Bool PrepICPhotoUnTriple(FloDef*, PEDef*, pointer);
Bool PrepICPhotoJPEGBaseline(FloDef*, PEDef*, pointer);
inline constexpr TechPrepProc PrepICPhotoG31D = PrepICPhotoCoded,
                              PrepICPhotoG32D = PrepICPhotoCoded,
                              PrepICPhotoG42D = PrepICPhotoCoded,
                              PrepICPhotoTIFF2 = PrepICPhotoCoded,
                              PrepICPhotoTIFFPackBits = PrepICPhotoCoded;
// Encode techniques (group 16).
inline constexpr TechCopyProc CopyECPhotoUnSingle = CopyTechniqueParms,
                              CopyECPhotoUnTriple = CopyTechniqueParms,
                              CopyECPhotoG31D = CopyTechniqueParms,
                              CopyECPhotoG42D = CopyTechniqueParms,
                              CopyECPhotoTIFF2 = CopyTechniqueParms,
                              CopyECPhotoTIFFPackBits = CopyTechniqueParms;
Bool CopyECPhotoG32D(FloDef*, PEDef*, pointer, pointer, CARD16);
Bool CopyECPhotoJPEGBaseline(FloDef*, PEDef*, pointer, pointer, CARD16);
Bool PrepECPhotoUnSingle(FloDef*, PEDef*, pointer);
Bool PrepECPhotoUnTriple(FloDef*, PEDef*, pointer);
Bool PrepECPhotoJPEGBaseline(FloDef*, PEDef*, pointer);
inline constexpr TechPrepProc PrepECPhotoG31D = PrepECPhotoCoded,
                              PrepECPhotoG32D = PrepECPhotoCoded,
                              PrepECPhotoG42D = PrepECPhotoCoded,
                              PrepECPhotoTIFF2 = PrepECPhotoCoded,
                              PrepECPhotoTIFFPackBits = PrepECPhotoCoded;

// A definition of inputs inputs whose elemRaw is the element (rawSize
// bytes) with the 16-bit fields at at16 and the 32-bit ones at at32
// swapped for the client; null after a flo error.
PEDef* MakeClientDef(FloDef* flo, CARD16 tag, const xieTypElement* pe, std::size_t inputs,
                     std::size_t rawSize, std::size_t pvtSize, CARD8 flags, const DIVector* vec,
                     std::initializer_list<int> at16, std::initializer_list<int> at32);
// Finds the technique whose number (and parameter words) the element holds
// at numberAt in the group and lets its Copy take the parameters behind
// the header; false after a flo error (Technique when the Copy refuses).
Bool CopyTechnique(FloDef* flo, PEDef* ped, const xieTypElement* pe, std::size_t header,
                   CARD8 group, std::size_t numberAt);
// An export's source phototag at byte 4: 0 is a Source error.
PEDef* WithSourceTag(FloDef* flo, PEDef* ped);
