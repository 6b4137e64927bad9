// The elements that move images, tables and regions between a client and a
// photoflo (client-data imports and exports) or keep them in photomaps:
// parsers, preparations, analysis, their engines and the decode and encode
// techniques they use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "xie/engines/pixpack.h"
#include "xie/engines/pixunpack.h"
#include "xie/request/flo.h"
#include "xie/request/technq.h"
#include "xie/request/texstruct.h"

struct PhotomapRec;
struct XieRegion;

// Element types.
constexpr CARD16 xieElemImportClientLUT = 1, xieElemImportClientPhoto = 2,
                 xieElemImportClientROI = 3, xieElemImportPhotomap = 7,
                 xieElemExportClientHistogram = 29, xieElemExportClientLUT = 30,
                 xieElemExportClientPhoto = 31, xieElemExportClientROI = 32,
                 xieElemExportPhotomap = 36;
// Technique groups and numbers.
constexpr CARD8 xieGroupDecode = 12, xieGroupEncode = 16;
constexpr CARD16 xieTecServerChoice = 1, xieTecUncompressedSingle = 2, xieTecUncompressedTriple = 3,
                 xieTecJPEGBaseline = 10;

// Where ImportClientPhoto keeps its parameters in elemRaw.
constexpr std::size_t kICPhotoHeader = 48;
constexpr std::size_t kECPhotoHeader = 12;
constexpr std::size_t kEPhotoHeader = 16;

// The private block of ExportPhotomap and ExportClientPhoto.
struct EPhotoPvt {
    CARD32 size;
    PhotomapRec* photomap;
    CARD8 ownsParams;
    CARD8 bypass;
    CARD8 preference; // ServerChoice's parameter byte, 0 without one
    CARD16 encodeNumber;
    CARD16 encodeLength; // bytes
    pointer encodeParams;
    CARD16 decodeNumber;
    CARD16 decodeLength; // bytes
    pointer decodeParams;
    pointer decodePrivate;
};

// The JPEG encoder's private block (techPvt): the three tables inside the
// parameters.
struct JPEGEncodePvt {
    CARD32 word;
    CARD8* qTable;
    CARD8* acTable;
    CARD8* dcTable;
};

// The fax and TIFF techniques, decode and encode alike.
inline bool FaxTechnique(CARD16 number) {
    return number == 4 || number == 6 || number == 8 || number == 14 || number == 16;
}

// The private block of ImportPhotomap.
struct IPhotoPvt {
    CARD32 size;
    PhotomapRec* photomap;
};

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

// The output bands some consumer takes as canonical pixels, or as a
// stream.
CARD8 miImportCanonic(FloDef* flo, PEDef* ped);
CARD8 miImportStream(FloDef* flo, PEDef* ped);

// The decode technique of an image import and its parameters (null, with 0
// and 0, for any other element); the length is in bytes.
pointer GetImportTechnique(PEDef* ped, CARD16* technique, CARD16* length);
PhotomapRec* GetImportPhotomap(PEDef* ped);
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

// Engines.
extern const EngineVector ICLUTVec, ICPhotoStreamVec, ICPhotoUncomByPlaneVec,
    ICPhotoUncomByPixelVec, ICROIVec;
extern const EngineVector ECHistVec, ECLUTVec, ECPhotoStreamVec, ECPhotoUncomByPlaneVec,
    ECPhotoUncomByPixelVec, ECROIVec;
extern const EngineVector IPhotoUncomByPlaneVec, IPhotoUncomByPixelVec, IPhotoStreamVec,
    EPhotoUncomByPlaneVec, EPhotoUncomByPixelVec, EPhotoBypassVec;
// The fax and JPEG coding engines.
extern const EngineVector ICPhotoFaxVec, IPhotoFaxVec, ICPhotoJpegBaseVec, IPhotoJPEGBaselineVec,
    ECPhotoFAXVec, EPhotoFAXVec, ECPhotoJPEGBaselineVec, EPhotoJPEGBaselineVec;

// Steps shared by the image imports and exports of client data and of
// photomaps.  Each false after a flo error.  The unpackers and packers are
// the element's engine private area.
Bool UnpackPlaneBand(FloDef* flo, PEDef* ped, PETex* pet, CARD8 band, CARD16 technique,
                     bool notify);
Bool UnpackPixelBands(FloDef* flo, PEDef* ped, PETex* pet, CARD16 technique, bool notify);
Bool ChooseEncodeByPlane(FloDef* flo, PEDef* ped, std::size_t header, Bool photomap);
Bool ChooseEncodeByPixel(FloDef* flo, PEDef* ped, std::size_t header);
Bool PackPlaneBand(FloDef* flo, PETex* pet, CARD8 band);
// Waits for more data: the band runs again only when some arrives.
void AwaitMore(FloDef* flo, PETex* pet, Band* in);
Bool PackPixelBands(FloDef* flo, PETex* pet);

// Histogram counting: line, counts, size (a power of two), first pixel,
// pixel count.
void doHistb(const void* line, std::uint64_t* counts, std::uint64_t size, CARD32 x, CARD32 n);
void doHistB(const void* line, std::uint64_t* counts, std::uint64_t size, CARD32 x, CARD32 n);
void doHistP(const void* line, std::uint64_t* counts, std::uint64_t size, CARD32 x, CARD32 n);
void doHistQ(const void* line, std::uint64_t* counts, std::uint64_t size, CARD32 x, CARD32 n);

// The rectangles of an ROI data block of bytes bytes, 16 bytes each (x, y,
// width, height) in host order at out, which has room for the header's
// count; the number written.
std::uint64_t ConvertToRect(const CARD8* roi, std::uint64_t bytes, CARD8* out, std::uint64_t room);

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
// Sends the element's event: byte 1, then the values at 20, 24 and 28
// (DecodeNotify: 20 is 16-bit and 22 a byte).
void SendElementEvent(FloDef* flo, PEDef* ped, int event, CARD8 detail, CARD32 v20, CARD32 v24,
                      CARD32 v28);
void SendDecodeNotify(FloDef* flo, PEDef* ped, CARD8 band, CARD16 technique, CARD32 width,
                      CARD32 lines, bool aborted = true);

// The pitch of a stream band: stride x width + left pad, rounded up to
// the scanline pad (bytes, 0 for none); 0 when it does not fit 32 bits.
inline std::uint64_t StreamPitch(CARD32 stride, CARD32 width, CARD32 leftPad, CARD32 pad) {
    std::uint64_t bits = std::uint64_t{stride} * width + leftPad;
    if (pad) {
        std::uint64_t unit = std::uint64_t{pad} * 8;
        bits = (bits + unit - 1) / unit * unit;
    }
    return bits;
}

// A scanline pad the layouts allow: 0 or a power of two up to 16.
inline bool PadOk(CARD8 pad) {
    return pad == 0 || pad == 1 || pad == 2 || pad == 4 || pad == 8 || pad == 16;
}
inline bool OrderOk(CARD8 v) {
    return v == 1 || v == 2;
}
