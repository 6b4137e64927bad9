// Dither: parser, preparation, the two techniques and their engines.
#include "xie/elements/dither.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "core/dispatch/client.h"
#include "core/swap/swap.h"
#include "xie/elements/clientdata.h"
#include "xie/elements/process.h"
#include "xie/elements/technq.h"
#include "xie/engines/engineslots.h"
#include "xie/runtime/ieee.h"
#include "xie/runtime/petex.h"
#include "xie/runtime/stripmgr.h"
#include "xie/runtime/xieerrors.h"
#include "xie/runtime/xiemalloc.h"

namespace {

// Reduces the selected bands to fewer levels, by error diffusion (EdDither) or by adding a
// threshold that depends on position (OrdDither). MakeDither and PrepPDither check the element and
// set the output levels, miAnalyzeDither picks the engine for the technique, and InitializeDither
// chooses a routine for each band from its input and output pixel classes. A band without a
// routine passes through. Error diffusion carries state from line to line in two row buffers per
// band, so its lines must be handled in order; ordered dither depends only on the pixel and its
// position.
constexpr std::size_t kHeader = 24;

// The threshold matrices, row by row, and their divisors.
constexpr CARD8 ddmtrx1[] = {1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1};
constexpr CARD8 ddmtrx2[] = {1, 2, 1, 2, 3, 0, 3, 0, 1, 2, 1, 2, 3, 0, 3, 0};
constexpr CARD8 ddmtrx3[] = {1, 6, 0, 7, 5, 3, 4, 2, 0, 7, 1, 6, 4, 2, 5, 3};
constexpr CARD8 ddmtrx4[] = {1, 15, 2, 12, 9, 5, 10, 6, 3, 13, 0, 14, 11, 7, 8, 4};
constexpr CARD8 ddmtrx5[] = {1, 28, 6, 26, 0, 29, 7, 27, 17, 9,  22, 14, 16, 8,  23, 15,
                             5, 25, 3, 30, 4, 24, 2, 31, 21, 13, 19, 11, 20, 12, 18, 10};
constexpr CARD8 ddmtrx6[] = {1,  59, 15, 55, 2,  56, 12, 52, 33, 17, 47, 31, 34, 18, 44, 28,
                             9,  49, 5,  63, 10, 50, 6,  60, 41, 25, 37, 21, 42, 26, 38, 22,
                             3,  57, 13, 53, 0,  58, 14, 54, 35, 19, 45, 29, 32, 16, 46, 30,
                             11, 51, 7,  61, 8,  48, 4,  62, 43, 27, 39, 23, 40, 24, 36, 20};
constexpr CARD8 ddmtrx7[] = {1,  116, 28, 108, 6,  114, 26, 106, 0,  117, 29, 109, 7,  115, 27, 107,
                             65, 33,  92, 60,  70, 38,  90, 58,  64, 32,  93, 61,  71, 39,  91, 59,
                             17, 97,  9,  124, 22, 102, 14, 122, 16, 96,  8,  125, 23, 103, 15, 123,
                             81, 49,  73, 41,  86, 54,  78, 46,  80, 48,  72, 40,  87, 55,  79, 47,
                             5,  113, 25, 105, 3,  118, 30, 110, 4,  112, 24, 104, 2,  119, 31, 111,
                             69, 37,  89, 57,  67, 35,  94, 62,  68, 36,  88, 56,  66, 34,  95, 63,
                             21, 101, 13, 121, 19, 99,  11, 126, 20, 100, 12, 120, 18, 98,  10, 127,
                             85, 53,  77, 45,  83, 51,  75, 43,  84, 52,  76, 44,  82, 50,  74, 42};
constexpr CARD8 ddmtrx8[] = {
    1,   235, 49,  219, 15,  231, 55,  215, 2,   232, 56,  216, 12,  228, 52,  212, 129, 65,  187,
    123, 143, 79,  183, 119, 130, 66,  184, 120, 140, 76,  180, 116, 33,  193, 17,  251, 47,  207,
    31,  247, 34,  194, 18,  248, 44,  204, 28,  244, 161, 97,  145, 81,  175, 111, 159, 95,  162,
    98,  146, 82,  172, 108, 156, 92,  9,   225, 49,  209, 5,   239, 63,  223, 10,  226, 50,  210,
    6,   236, 60,  220, 137, 73,  177, 113, 133, 69,  191, 127, 138, 74,  178, 114, 134, 70,  188,
    124, 41,  201, 25,  241, 37,  197, 21,  255, 42,  202, 26,  242, 38,  198, 22,  252, 169, 105,
    153, 89,  165, 101, 149, 85,  170, 106, 154, 90,  166, 102, 150, 86,  3,   233, 57,  217, 13,
    229, 53,  213, 0,   234, 58,  218, 14,  230, 54,  214, 131, 67,  185, 121, 141, 77,  181, 117,
    128, 64,  186, 122, 142, 78,  182, 118, 35,  195, 19,  249, 45,  205, 29,  245, 32,  192, 16,
    250, 46,  206, 30,  246, 163, 99,  147, 83,  173, 109, 157, 93,  160, 96,  144, 80,  174, 110,
    158, 94,  11,  227, 51,  211, 7,   237, 61,  221, 8,   224, 48,  208, 4,   238, 62,  222, 139,
    75,  179, 115, 135, 71,  189, 127, 136, 72,  176, 112, 132, 68,  190, 126, 43,  203, 27,  243,
    39,  199, 23,  253, 40,  200, 24,  240, 36,  196, 20,  254, 171, 107, 155, 91,  167, 103, 151,
    87,  168, 104, 152, 88,  164, 100, 148, 84};

struct MatrixOf {
    const CARD8* bytes;
    CARD8 rows, columns;
    CARD32 divisor;
};

// Indexed by threshold order. Entry 0 is the 16 by 16 matrix, which SetupOrderMatrix also uses for
// orders of 8 and above. Rows and columns must stay powers of two, because OrdDither wraps its
// indices with masks.
constexpr MatrixOf kMatrices[] = {{ddmtrx8, 16, 16, 256}, {ddmtrx1, 4, 4, 2},   {ddmtrx2, 4, 4, 4},
                                  {ddmtrx3, 4, 4, 8},     {ddmtrx4, 4, 4, 16},  {ddmtrx5, 4, 8, 32},
                                  {ddmtrx6, 8, 8, 64},    {ddmtrx7, 8, 16, 128}};

// ORDERED's parameters: the threshold order.
struct OrderedPvt {
    CARD8 order;
};

const CARD8* Raw(const PEDef* ped) {
    return reinterpret_cast<const CARD8*>(ped->elemRaw);
}
CARD8 BandMask(const PEDef* ped) {
    return Raw(ped)[6];
}
// The three level counts follow each other from byte 8, one word per band, so b must be below 3.
CARD32 Levels(const PEDef* ped, CARD8 b) {
    return LoadAt<CARD32>(Raw(ped) + 8 + 4 * b);
}
CARD16 TechniqueNumber(const PEDef* ped) {
    return LoadAt<CARD16>(Raw(ped) + 20);
}
CARD16 ParameterWords(const PEDef* ped) {
    return LoadAt<CARD16>(Raw(ped) + 22);
}

// Levels of a band, 0 standing for 2^32.
std::uint64_t LevelsOf(CARD32 levels) {
    return levels ? std::uint64_t{levels} : std::uint64_t{1} << 32;
}

// Copies each source format to the output and replaces the level count of selected bands only. A
// selected band may keep or lower its levels but not raise them; the comparison goes through
// LevelsOf so that 0 ranks as the largest count.
Bool PrepPDither(FloDef* flo, PEDef* ped) {
    InputDef* in = &ped->inFlo[0];
    const PEDef* src = in->srcDef;
    CARD8 bands = TakeSourceBands(flo, ped);
    if (!bands) return FALSE;
    for (CARD8 b = 0; b < bands; b++) {
        const FormatRec& f = src->outFormat[b];
        if (f.dataClass >= LUT_DATA) {
            ErrGeneric(flo, ped, xieErrNoFloMatch);
            return FALSE;
        }
        in->inFormat[b] = f;
        ped->outFormat[b] = f;
        if (!(BandMask(ped) & (1u << b))) continue;
        CARD32 levels = Levels(ped, b);
        if (LevelsOf(f.levels) < LevelsOf(levels)) {
            ErrValue(flo, ped, levels);
            return FALSE;
        }
        ped->outFormat[b].levels = levels;
    }
    // Runs after the loop because it works on the level counts just stored. InitializeDither later
    // picks its routines by the output data class.
    if (!UpdateFormatfromLevels(ped)) {
        ErrGeneric(flo, ped, xieErrNoFloMatch);
        return FALSE;
    }
    if (!ped->techVec || !ped->techVec->prepfnc(flo, ped, ped->techPvt)) {
        if (!FloErrorCode(flo))
            ErrTechnique(flo, ped, xieGroupDither, TechniqueNumber(ped), ParameterWords(ped));
        return FALSE;
    }
    return TRUE;
}

struct DitherBand;
using DitherProc = void (*)(const void* src, void* dst, DitherBand* db, CARD32 y);

// One band's routine (none to pass it through) and what it needs.
struct DitherBand {
    DitherProc action;
    float* prev; // error diffusion: width + 2 entries each
    float* cur;
    float ratio, inverse, half;
    int shift; // ordered
    std::uint64_t scale;
    DitherMatrix matrix;
    CARD32 width;
};

DitherBand* Bands(PETex* pet) {
    return static_cast<DitherBand*>(pet->private_);
}

// Bit output: bit x mod 32 of word x / 32.
void ClearBits(void* dst, CARD32 width) {
    std::memset(dst, 0, (std::size_t{width} + 31) / 32 * 4);
}
// Only sets bits, so the line must have been cleared first. Pixel 37 is bit 5 of word 1.
void SetBit(void* dst, CARD32 x) {
    static_cast<CARD32*>(dst)[x >> 5] |= 1u << (x & 31);
}

// The error of pixel x is kept at index x + 1, so P[x], P[x + 1] and P[x + 2] are the errors above
// left, above and above right. They weigh 1/16, 5/16 and 3/16, and the left neighbour's weighs
// 7/16, sixteen sixteenths in all. Entries 0 and width + 1 are never written and stay zero, which
// serves both edges without a test.
template <typename S, typename D>
void EdDither(const void* src, void* dst, DitherBand* db, CARD32) {
    const S* s = static_cast<const S*>(src);
    const float* P = db->prev;
    float* E = db->cur;
    float e = E[0];
    if constexpr (std::is_void_v<D>) ClearBits(dst, db->width);
    for (CARD32 x = 0; x < db->width; x++) {
        float v = static_cast<float>(s[x]) + 0.4375f * e + 0.0625f * P[x] + 0.3125f * P[x + 1] +
                  0.1875f * P[x + 2];
        // Adding half an output step before dividing picks the nearest level. From 256 to 4 levels
        // the step is 85: a pixel of 80 gives 122.5 / 85, level 1, and leaves the error 80 - 85 =
        // -5. Through the 7/16 share, a right neighbour of 80 on the first line then counts as
        // 77.8125.
        auto q = ClampToInteger<std::int64_t>((v + db->half) * db->inverse);
        if constexpr (std::is_void_v<D>) {
            if (q != 0) {
                SetBit(dst, x);
                e = v - static_cast<float>(q) * db->ratio;
            } else {
                // Level 0 stands for intensity 0, so the whole value is carried on as error.
                e = v;
            }
        } else {
            D stored = static_cast<D>(q);
            static_cast<D*>(dst)[x] = stored;
            e = v - db->ratio * static_cast<float>(stored);
        }
        E[x + 1] = e;
    }
    // This line's errors become the previous line's for the next call. The old buffer needs no
    // clearing, because entries 1 .. width are rewritten before they are read again.
    std::swap(db->prev, db->cur);
}

// Scales the pixel to the output range in fixed point, adds the matrix entry for its position and
// drops the fraction, so the entry decides whether the value rounds up. From 256 to 2 levels at
// order 4, scale is 16448 and a pixel of 128 gives 2105344. Matrix byte 8 adds 2228224, which
// passes 2^22 and yields 1; byte 7 adds 1966080 and yields 0.
template <typename S, typename D>
void OrdDither(const void* src, void* dst, DitherBand* db, CARD32 y) {
    const S* s = static_cast<const S*>(src);
    const DitherMatrix& m = db->matrix;
    const CARD32* row = m.entries + std::size_t{y & (m.rows - 1u)} * m.columns;
    CARD32 c = m.columns > m.rows && (y & m.rows) ? m.rows : 0;
    if constexpr (std::is_void_v<D>) ClearBits(dst, db->width);
    for (CARD32 x = 0; x < db->width; x++) {
        // 64 bits: 32-bit sources times the scale need them.
        std::uint64_t v = (std::uint64_t{s[x]} * db->scale + row[c]) >> db->shift;
        if constexpr (std::is_void_v<D>) {
            if (v) SetBit(dst, x);
        } else {
            static_cast<D*>(dst)[x] = static_cast<D>(v);
        }
        c = (c + 1) & (m.columns - 1u);
    }
}

// Returns a routine only if the output pixel is no wider than the source pixel; bit output is
// available for each source type. Null tells InitializeDither that the pair is unsupported.
template <template <typename, typename> class Routine, typename S> DitherProc Into(CARD8 out) {
    switch (out) {
    case BIT_PIXEL:
        return Routine<S, void>::run;
    case BYTE_PIXEL:
        return sizeof(S) >= 1 ? Routine<S, CARD8>::run : nullptr;
    case PAIR_PIXEL:
        return sizeof(S) >= 2 ? Routine<S, CARD16>::run : nullptr;
    case QUAD_PIXEL:
        return sizeof(S) >= 4 ? Routine<S, CARD32>::run : nullptr;
    default:
        return nullptr;
    }
}

// EdDither and OrdDither are function templates, which cannot be passed as template template
// arguments; these wrappers can.
template <typename S, typename D> struct Ed { static constexpr DitherProc run = EdDither<S, D>; };
template <typename S, typename D> struct Ord { static constexpr DitherProc run = OrdDither<S, D>; };

// Bit and floating point sources have no routine here and yield null.
template <template <typename, typename> class Routine> DitherProc Choose(CARD8 in, CARD8 out) {
    switch (in) {
    case BYTE_PIXEL:
        return Into<Routine, CARD8>(out);
    case PAIR_PIXEL:
        return Into<Routine, CARD16>(out);
    case QUAD_PIXEL:
        return Into<Routine, CARD32>(out);
    default:
        return nullptr;
    }
}

Bool Fail(FloDef* flo, PEDef* ped, int code) {
    ErrGeneric(flo, ped, code);
    return FALSE;
}

Bool CreateDither(FloDef* flo, PEDef* ped) {
    return MakePETex(flo, ped, 3 * sizeof(DitherBand), FALSE, FALSE);
}

// Both engines share this setup. Each band's record is cleared first, so an unselected band keeps
// a null action and ActivateDither passes it on. A failed allocation leaves earlier buffers in
// place for ResetDither to free.
template <bool Ordered> Bool InitializeDither(FloDef* flo, PEDef* ped) {
    PETex* pet = ped->peTex;
    CARD8 mask = BandMask(ped);
    for (CARD8 b = 0; b < ped->outBands && b < 3; b++) {
        DitherBand* db = &Bands(pet)[b];
        const FormatRec& s = ped->inFlo[0].inFormat[b];
        const FormatRec& d = ped->outFormat[b];
        *db = DitherBand{};
        if (!(mask & (1u << b))) continue;
        db->width = s.width;
        db->action =
            Ordered ? Choose<Ord>(s.dataClass, d.dataClass) : Choose<Ed>(s.dataClass, d.dataClass);
        // Error diffusion keeps a bit band's two levels; ordered dither
        // has no routine for one.
        bool bits = !Ordered && s.dataClass == BIT_PIXEL && d.dataClass == BIT_PIXEL;
        if (!db->action && !bits) return Fail(flo, ped, xieErrNoFloImplementation);
        std::uint64_t lin = LevelsOf(s.levels) - 1, lout = LevelsOf(d.levels) - 1;
        // A band that keeps its levels passes through.
        if (lin == lout) {
            db->action = nullptr;
            continue;
        }
        if constexpr (Ordered) {
            // The shift falls as the source widens, which bounds pixel times scale: 8 + 22 and 16
            // + 14 bits give 30, while 32 + 6 gives 38.
            db->shift = s.dataClass == BYTE_PIXEL ? 22 : s.dataClass == PAIR_PIXEL ? 14 : 6;
            // The divisor cannot be 0. A source with a single level forces a single output level
            // in PrepPDither, and such a band has already left through the equal-levels test.
            db->scale = (lout << db->shift) / lin;
            if (db->scale == std::uint64_t{1} << db->shift) {
                db->action = nullptr;
                continue;
            }
            const auto* p = static_cast<const OrderedPvt*>(ped->techPvt);
            SetupOrderMatrix(&db->matrix, p ? p->order : 4, db->shift);
        } else {
            db->ratio = static_cast<float>(static_cast<double>(lin) / static_cast<double>(lout));
            // Different level counts can still give a float ratio of exactly 1: 4294967295 /
            // 4294967294 rounds to 1.0f.
            if (db->ratio == 1.0f) {
                db->action = nullptr;
                continue;
            }
            db->inverse = 1.0f / db->ratio;
            db->half = db->ratio * 0.5f;
            // One padding entry at either end of the row, for the neighbours that EdDither reads
            // past the line. Zero-filled memory makes the first line start without inherited
            // error.
            std::size_t entries = std::size_t{db->width} + 2;
            db->prev = static_cast<float*>(XieCalloc(entries * sizeof(float)));
            db->cur = static_cast<float*>(XieCalloc(entries * sizeof(float)));
            if (!db->prev || !db->cur) return Fail(flo, ped, xieErrNoFloAlloc);
        }
    }
    return InitReceptors(flo, ped, 0, 1) && InitEmitter(flo, ped, 0, -1);
}

// Each band advances on its own, as its buffers and position are separate. The output line number
// goes to the routine, where ordered dither uses it to select the matrix row.
int ActivateDither(FloDef* flo, PEDef* ped, PETex* pet) {
    Receptor* rcp = &pet->receptor[0];
    for (CARD8 b = 0; b < ped->inFlo[0].bands && b < 3; b++) {
        DitherBand* db = &Bands(pet)[b];
        Band* in = &rcp->band[b];
        Band* out = &pet->emitter[b];
        if (!db->action) {
            if (!PassBandStrips(flo, pet, rcp, b, out)) return 0;
            continue;
        }
        RunLines(flo, pet, in, out,
                 [&](CARD8* src, CARD8* dst) { db->action(src, dst, db, out->curUnit); });
    }
    return !FloErrorCode(flo);
}

// Clearing the record after freeing its buffers drops the stale pointers, so a repeated reset does
// not free them again.
Bool ResetDither(FloDef* flo, PEDef* ped) {
    if (PETex* pet = ped->peTex)
        for (CARD8 b = 0; b < 3; b++) {
            DitherBand* db = &Bands(pet)[b];
            XieFree(db->prev);
            XieFree(db->cur);
            *db = DitherBand{};
        }
    return ResetReceptorsAndEmitter(flo, ped);
}

} // namespace

// The shift must be the one the pixels are scaled with, and at least 1. The half step centres each
// threshold in its interval: byte 8 of 16 at shift 22 becomes (33554432 + 2097152) / 16 = 2228224.
// A byte below the divisor gives an entry below 2^shift, so a pixel of 0 stays 0.
void SetupOrderMatrix(DitherMatrix* m, CARD8 order, int shift) {
    const MatrixOf& of = kMatrices[order < 8 ? order : 0];
    m->rows = of.rows;
    m->columns = of.columns;
    std::uint64_t half = std::uint64_t{1} << (shift - 1);
    for (std::size_t i = 0; i < std::size_t{of.rows} * of.columns; i++)
        m->entries[i] =
            static_cast<CARD32>(((std::uint64_t{of.bytes[i]} << shift) + half) / of.divisor);
}

const DIVector pDitherVec = {PrepPDither, nullptr};
const EngineVector DitherErrorDiffusion = {
    CreateDither, InitializeDither<false>, ActivateDither, NoFlush, ResetDither, DestroyEngine};
const EngineVector DitherOrdered = {CreateDither, InitializeDither<true>, ActivateDither, NoFlush,
                                    ResetDither,  DestroyEngine};

Bool CopyPDitherErrorDiffusion(FloDef*, PEDef*, pointer, pointer, CARD16 length) {
    return length == 0;
}

// Only the first byte of the parameter word is used, so it needs no byte swapping. Without
// parameters the order is 4.
Bool CopyPDitherOrdered(FloDef* flo, PEDef* ped, pointer sparms, pointer, CARD16 length) {
    if (length > 1) return FALSE;
    auto* p = static_cast<OrderedPvt*>(XieCalloc(sizeof(OrderedPvt)));
    // Accepted, so that the Alloc error stands alone.
    if (!p) {
        ErrGeneric(flo, ped, xieErrNoFloAlloc);
        return TRUE;
    }
    p->order = length ? static_cast<const CARD8*>(sparms)[0] : 4;
    // Releases a parameter block left by an earlier copy before the new one takes its place.
    XieFree(ped->techPvt);
    ped->techPvt = p;
    return TRUE;
}

Bool PrepPDitherStandard(FloDef*, PEDef*, pointer) {
    return TRUE;
}

// The lists name the 16-bit fields and the three 32-bit level counts, at the offsets where the
// accessors above later read them.
PEDef* MakeDither(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    CARD16 src = SourceOfTechniqueElement(flo, tag, pe, kHeader, 22);
    if (!src) return nullptr;
    PEDef* ped = MakeClientDef(flo, tag, pe, 1, std::size_t{pe->elemLength} * 4, 0, PE_PROCESS,
                               &pDitherVec, {4, 20, 22}, {8, 12, 16});
    if (!ped) return nullptr;
    ped->inFlo[0].srcTag = src;
    // A refused technique is recorded; the definition goes with the flo.
    CopyTechnique(flo, ped, pe, kHeader, xieGroupDither, 20);
    return ped;
}

// Without a recorded technique the number is 0, which matches neither engine and ends in the
// implementation error.
Bool miAnalyzeDither(FloDef* flo, PEDef* ped) {
    const TechniqueEntry* tech = ped->techVec;
    CARD16 number = tech ? tech->number : 0;
    if (number != xieTecDitherErrorDiffusion && number != xieTecDitherOrdered) {
        ErrGeneric(flo, ped, xieErrNoFloImplementation);
        return FALSE;
    }
    ped->ddVec = number == xieTecDitherOrdered ? &DitherOrdered : &DitherErrorDiffusion;
    return TRUE;
}
