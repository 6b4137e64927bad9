// The technique registry: the groups, their techniques and the lookups.
#include "xie/elements/technq.h"

#include <cstring>

#include "base/protocol.h"
#include "xie/elements/clientdata.h"
#include "xie/elements/colorconv.h"
#include "xie/elements/constrain.h"
#include "xie/elements/convindex.h"
#include "xie/elements/convolve.h"
#include "xie/elements/dither.h"
#include "xie/elements/geometry.h"
#include "xie/elements/matchhist.h"

namespace {

// Holds the static tables of techniques, one array per group, and answers lookups by group and
// number. Each group in techArray points at its array, so what technique_init writes there is what
// FindTechnique later hands out. technique_init has to run before a default is looked up or the
// totals in techTable are read, since it fills the name lengths, record sizes, default indexes and
// totals that the tables leave at 0. A caller then finds an entry with FindTechnique and checks
// its parameter count with TechniqueLengthOk before using its Copy.
constexpr CARD8 kSpeed = 128;

TechniqueEntry colorAlloc[] = {
    {kSpeed, 0, 0, "ALLOC-ALL", 0, 0, 1, 1, 2, CopyCtoIAllocAll, PrepCtoIAllocAll}};
TechniqueEntry constrain[] = {
    {kSpeed, 0, 0, "CLIP-SCALE", 1, 1, 1, 12, 2, CopyPConstrainClipScale, PrepPConstrainClipScale},
    {kSpeed, 0, 0, "HARD-CLIP", 1, 1, 1, 0, 4, CopyPConstrainStandard, PrepPConstrainStandard}};
// The flag just before the word count says whether that count is exact: CIELAB accepts 10 words or
// more, YCbCr exactly 9. CIELAB and CIEXYZ share one Copy and Prep pair, so a change to either
// procedure affects both.
TechniqueEntry fromRGB[] = {
    {kSpeed, 0, 0, "CIELAB", 0, 0, 0, 10, 2, CopyPConvertFromRGBCIE, PrepPConvertFromRGBCIE},
    {kSpeed, 0, 0, "CIEXYZ", 0, 0, 0, 10, 4, CopyPConvertFromRGBCIE, PrepPConvertFromRGBCIE},
    {kSpeed, 0, 0, "YCbCr", 0, 0, 1, 9, 6, CopyPConvertFromRGBYCbCr, PrepPConvertFromRGBYCbCr},
    {kSpeed, 0, 0, "YCC", 0, 0, 1, 7, 8, CopyPConvertFromRGBYCC, PrepPConvertFromRGBYCC}};
TechniqueEntry toRGB[] = {
    {kSpeed, 0, 0, "CIELAB", 0, 0, 0, 11, 2, CopyPConvertToRGBCIE, PrepPConvertToRGBCIE},
    {kSpeed, 0, 0, "CIEXYZ", 0, 0, 0, 11, 4, CopyPConvertToRGBCIE, PrepPConvertToRGBCIE},
    {kSpeed, 0, 0, "YCbCr", 0, 0, 1, 10, 6, CopyPConvertToRGBYCbCr, PrepPConvertToRGBYCbCr},
    {kSpeed, 0, 0, "YCC", 0, 0, 1, 8, 8, CopyPConvertToRGBYCC, PrepPConvertToRGBYCC}};
TechniqueEntry convolve[] = {
    {kSpeed, 0, 0, "CONSTANT", 0, 1, 1, 3, 2, CopyConvolveConstant, PrepConvolveStandard}};
// Fills an entry for the decode and encode tables, whose techniques differ only in name,
// exactness, word count, number and procedures; the two flags before exact stay 0.
TechniqueEntry Coding(const char* name, CARD8 exact, CARD16 words, CARD16 number, TechCopyProc copy,
                      TechPrepProc prep) {
    return {kSpeed, 0, 0, name, 0, 0, exact, words, number, copy, prep};
}

TechniqueEntry decode[] = {
    Coding("UNCOMPRESSED-SINGLE", 1, 2, 2, CopyICPhotoUnSingle, PrepICPhotoUnSingle),
    Coding("UNCOMPRESSED-TRIPLE", 1, 4, 3, CopyICPhotoUnTriple, PrepICPhotoUnTriple),
    Coding("CCITT-G31D", 1, 1, 4, CopyICPhotoG31D, PrepICPhotoG31D),
    Coding("CCITT-G32D", 1, 1, 6, CopyICPhotoG32D, PrepICPhotoG32D),
    Coding("CCITT-G42D", 1, 1, 8, CopyICPhotoG42D, PrepICPhotoG42D),
    Coding("JPEG-BASELINE", 0, 1, 10, CopyICPhotoJPEGBaseline, PrepICPhotoJPEGBaseline),
    Coding("TIFF-2", 1, 1, 14, CopyICPhotoTIFF2, PrepICPhotoTIFF2),
    Coding("TIFF-PACKBITS", 1, 1, 16, CopyICPhotoTIFFPackBits, PrepICPhotoTIFFPackBits)};
TechniqueEntry dither[] = {
    {kSpeed, 0, 0, "ERROR-DIFFUSION", 1, 1, 1, 1, 2, CopyPDitherErrorDiffusion,
     PrepPDitherErrorDiffusion},
    {kSpeed, 0, 0, "ORDERED", 0, 1, 1, 1, 4, CopyPDitherOrdered, PrepPDitherOrdered}};
// Numbers match those of the decode table, but word counts may not: JPEG-BASELINE takes at least 4
// words here and at least 1 there. A number therefore identifies a technique only together with
// its group.
TechniqueEntry encode[] = {
    Coding("UNCOMPRESSED-SINGLE", 1, 1, 2, CopyECPhotoUnSingle, PrepECPhotoUnSingle),
    Coding("UNCOMPRESSED-TRIPLE", 1, 3, 3, CopyECPhotoUnTriple, PrepECPhotoUnTriple),
    Coding("CCITT-G31D", 1, 1, 4, CopyECPhotoG31D, PrepECPhotoG31D),
    Coding("CCITT-G32D", 1, 2, 6, CopyECPhotoG32D, PrepECPhotoG32D),
    Coding("CCITT-G42D", 1, 1, 8, CopyECPhotoG42D, PrepECPhotoG42D),
    Coding("JPEG-BASELINE", 0, 4, 10, CopyECPhotoJPEGBaseline, PrepECPhotoJPEGBaseline),
    Coding("TIFF-2", 1, 1, 14, CopyECPhotoTIFF2, PrepECPhotoTIFF2),
    Coding("TIFF-PACKBITS", 1, 1, 16, CopyECPhotoTIFFPackBits, PrepECPhotoTIFFPackBits)};
TechniqueEntry gamut[] = {{kSpeed, 0, 0, "NONE", 1, 1, 1, 0, 1, CopyPGamut, PrepPGamut},
                          {kSpeed, 0, 0, "CLIP-RGB", 1, 1, 1, 0, 2, CopyPGamut, PrepPGamut}};
TechniqueEntry geometry[] = {
    {kSpeed, 0, 0, "ANTIALIAS", 1, 1, 1, 0, 2, CopyGeomAntiAlias, PrepGeomAntiAlias},
    {kSpeed, 0, 0, "BILINEAR-INTERPOLATION", 1, 1, 1, 0, 8, CopyGeomBilinearInterp,
     PrepGeomBilinearInterp},
    {kSpeed, 0, 0, "GAUSSIAN", 0, 0, 1, 3, 10, CopyGeomGaussian, PrepGeomGaussian},
    {kSpeed, 0, 0, "NEAREST-NEIGHBOR", 0, 1, 1, 1, 12, CopyGeomNearestNeighbor,
     PrepGeomNearestNeighbor}};
TechniqueEntry histogram[] = {
    {kSpeed, 0, 0, "FLAT", 1, 1, 1, 0, 2, CopyPHistogramFlat, PrepPHistogramFlat},
    {kSpeed, 0, 0, "GAUSSIAN", 0, 0, 1, 2, 4, CopyPHistogramGaussian, PrepPHistogramGaussian},
    {kSpeed, 0, 0, "HYPERBOLIC", 0, 0, 1, 2, 6, CopyPHistogramHyperbolic,
     PrepPHistogramHyperbolic}};
TechniqueEntry whiteAdjust[] = {
    {kSpeed, 0, 0, "NONE", 1, 1, 1, 0, 1, CopyPWhiteAdjustNone, PrepPWhiteAdjustNone},
    {kSpeed, 0, 0, "CIELAB-SHIFT", 0, 0, 1, 3, 2, CopyPWhiteAdjustCIELabShift,
     PrepPWhiteAdjustCIELabShift}};

// N is deduced from the array, so an entry added to a table is counted without further edits. A
// def of 0 means the group has no default.
template <std::size_t N> TechniqueGroup Group(CARD8 group, CARD16 def, TechniqueEntry (&techs)[N]) {
    return {group, static_cast<CARD16>(N), def, 0, 0, techs};
}

// The second argument is a technique number, not an index: group 20 names 12, which is
// NEAREST-NEIGHBOR at index 3.
TechniqueGroup techArray[] = {
    Group(2, 2, colorAlloc), Group(4, 0, constrain),  Group(6, 0, fromRGB),
    Group(8, 0, toRGB),      Group(10, 2, convolve),  Group(12, 0, decode),
    Group(14, 2, dither),    Group(16, 0, encode),    Group(18, 1, gamut),
    Group(20, 12, geometry), Group(22, 0, histogram), Group(24, 1, whiteAdjust)};

} // namespace

TechniqueTable techTable = {sizeof techArray / sizeof techArray[0], 0, 0, 0, 0, techArray};

// Returns 1 on success and 0 as soon as a group names a default that its table lacks. The table
// totals are gathered in locals and stored only at the end, so a failure leaves them as they were.
int technique_init() {
    CARD16 defaults = 0, all = 0;
    CARD32 allWords = 0, defaultWords = 0;
    for (CARD16 g = 0; g < techTable.numGroups; g++) {
        TechniqueGroup& group = techTable.groups[g];
        bool found = false;
        // Reset first, so that a second run does not add to the sums of the first.
        group.words = 0;
        for (CARD16 t = 0; t < group.count; t++) {
            TechniqueEntry& tech = group.techs[t];
            tech.nameLength = static_cast<CARD8>(std::strlen(tech.name));
            // Two words plus the name rounded up to whole words: "FLAT" gives (4 + 11) / 4 = 3,
            // and "ALLOC-ALL" gives (9 + 11) / 4 = 5.
            tech.recordWords = static_cast<CARD16>((tech.nameLength + 11) / 4);
            group.words += tech.recordWords;
            // found makes the first match win, so a repeated number could not count the group's
            // default twice.
            if (group.defaultNumber && !found && tech.number == group.defaultNumber) {
                found = true;
                group.defaultIndex = t;
                defaults++;
                defaultWords += tech.recordWords;
            }
        }
        if (group.defaultNumber && !found) return 0;
        allWords += group.words;
        all = static_cast<CARD16>(all + group.count);
    }
    // With the tables above this stores 6 defaults and 41 techniques.
    techTable.numDefaults = defaults;
    techTable.numTechniques = all;
    techTable.allWords = allWords;
    techTable.defaultWords = defaultWords;
    return 1;
}

TechniqueGroup* FindGroup(CARD16 group) {
    for (CARD16 g = 0; g < techTable.numGroups; g++)
        if (techTable.groups[g].group == group) return &techTable.groups[g];
    return nullptr;
}
TechniqueEntry* FindTechnique(CARD16 groupNumber, CARD16 number) {
    TechniqueGroup* group = FindGroup(groupNumber);
    if (!group) return nullptr;
    // Number 0 asks for the default. Group 20 depends on technique_init here: until it has run,
    // defaultIndex is 0 and would select ANTIALIAS instead of NEAREST-NEIGHBOR. Group 4 has no
    // default and gives null.
    if (number == 0) return group->defaultNumber ? &group->techs[group->defaultIndex] : nullptr;
    for (CARD16 t = 0; t < group->count; t++)
        if (group->techs[t].number == number) return &group->techs[t];
    return nullptr;
}

Bool TechniqueLengthOk(const TechniqueEntry* tech, CARD16 length) {
    // Leaving out all parameters is a case of its own; once any are sent, even an optional set
    // must meet the count below.
    if (length == 0 && tech->optionalParms) return TRUE;
    // A technique of exactly 3 words refuses 2 and 4, while one with a minimum of 4 accepts 4 or 5
    // and refuses 3.
    return tech->exactParms ? length == tech->parmWords : length >= tech->parmWords;
}
