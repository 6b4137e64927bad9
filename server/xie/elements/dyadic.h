// Process elements that take one source with per-band constants or two
// sources, optionally inside a process domain: Arithmetic, Math, Logical
// and Compare.  Their elements share the header src1, src2, domain
// offsets x and y, domain phototag, operator.
#pragma once

#include <cstdint>

#include "xie/runtime/flo.h"
#include "xie/runtime/texstruct.h"

namespace dyadic {

inline const CARD8* Raw(const PEDef* ped) {
    return reinterpret_cast<const CARD8*>(ped->elemRaw);
}
CARD16 Src2Tag(const PEDef* ped);
CARD16 DomainTag(const PEDef* ped);
INT32 DomainX(const PEDef* ped);
INT32 DomainY(const PEDef* ped);
inline CARD8 Operator(const PEDef* ped) {
    return Raw(ped)[18];
}
// The band's constant from the words at 20, 24 and 28.
double Constant(const PEDef* ped, CARD8 band);

inline std::uint64_t Levels64(CARD32 levels) {
    return levels ? levels : std::uint64_t{1} << 32;
}
// A constant as a pixel of the levels: 0 at or below 0 and for NaN, half
// rounded up, at most levels - 1.
CARD32 LevelConstant(double c, std::uint64_t levels);

// The element of `words` words: Length, then Source for a src1 of 0, then
// Alloc.  `second` says whether the word at 6 is a source; `constants`
// whether the words at 20..28 are swapped for the client.
PEDef* MakeDyadicDef(FloDef* flo, CARD16 tag, const xieTypElement* pe, CARD16 words, bool second,
                     bool constants, const DIVector* vec);

// Input 1 takes src2's formats after a Match check: the band count of
// src1, and in the bands of `checked` the class, and for constrained
// classes the levels.  False after the error.
bool TakeSecondSource(FloDef* flo, PEDef* ped, CARD8 checked);
// The last input takes the domain's single band, BIT_PIXEL or ROI_DATA;
// else a Domain error and false.  True without a domain.
bool TakeDomain(FloDef* flo, PEDef* ped);
// The domain band serves every selected band of a three-band input.
void ReplicateDomain(PEDef* ped, CARD8 selected);

// The smallest width of band b of src1 and, when present, src2.
CARD32 DyadicWidth(const PETex* pet, CARD8 b, bool second);

// Walks the lines src1, src2 (null for none) and the output all have, the
// domain set up for each: line(l1, l2, dst) does its runs.  The source
// lines it stopped at are left in *l1p and *l2p.
template <typename Line>
void WalkLines(FloDef* flo, PEDef* ped, PETex* pet, Band* s1, Band* s2, Band* out, Line line,
               CARD8** l1p, CARD8** l2p);

// After the lines: when src1 is over the rest of src2 is dropped; when
// src2 is over the rest of src1 goes on unchanged; else both release what
// was consumed.  The output is handed on once it is whole.
void EndDyadicBand(FloDef* flo, PETex* pet, Band* s1, Band* s2, Band* out, const CARD8* l1,
                   const CARD8* l2);

bool SourceEnded(const Band* band, const CARD8* line);

// run(x, n, inside) for each run of the domain on the current line.
template <typename Run> void ForRuns(FloDef* flo, PETex* pet, Band* out, Run run) {
    std::uint64_t x = 0;
    for (INT32 r; (r = pet->getRun(flo, pet, out)) != 0;) {
        std::uint64_t n = r < 0 ? std::uint64_t(-std::int64_t{r}) : std::uint64_t(r);
        run(x, n, r > 0);
        x += n;
    }
}

} // namespace dyadic

#include "xie/runtime/stripmgr.h"

template <typename Line>
void dyadic::WalkLines(FloDef* flo, PEDef* ped, PETex* pet, Band* s1, Band* s2, Band* out,
                       Line line, CARD8** l1p, CARD8** l2p) {
    CARD8* l1 = SrcLine(flo, pet, s1);
    CARD8* l2 = s2 ? SrcLine(flo, pet, s2) : nullptr;
    auto present = [&] { return l1 && (!s2 || l2); };
    CARD8* dst = present() ? DstLine(flo, pet, out) : nullptr;
    while (!FloErrorCode(flo) && present() && dst) {
        if (!pet->syncDomain(flo, ped, out, TRUE)) break;
        line(l1, l2, dst);
        l1 = NextSrcLine(flo, pet, s1);
        if (s2) l2 = NextSrcLine(flo, pet, s2);
        dst = NextDstLine(flo, pet, out);
    }
    *l1p = l1;
    *l2p = l2;
}
