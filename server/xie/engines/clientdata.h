// The engines that move images, tables and regions between a client and a
// photoflo or a photomap: the elements' private blocks they read, their
// vectors and the steps they share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "xie/engines/pixpack.h"
#include "xie/engines/pixunpack.h"
#include "xie/runtime/flo.h"
#include "xie/runtime/texstruct.h"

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

// The output bands some consumer takes as canonical pixels, or as a
// stream.
CARD8 miImportCanonic(FloDef* flo, PEDef* ped);
CARD8 miImportStream(FloDef* flo, PEDef* ped);

PhotomapRec* GetImportPhotomap(PEDef* ped);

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

// Bytes of one LUT entry for a band of that many levels (0: 2^32).
inline CARD32 LutEntryBytes(CARD32 levels) {
    if (levels && levels <= 256) return 1;
    if (levels && levels <= 65536) return 2;
    return 4;
}
