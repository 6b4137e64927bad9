// Engines of the tests' own: a source of numbered lines, a sink that checks
// them, an in-place filter that inverts them, an element that never moves
// a strip, a client import and a client export.  Every element has one
// band.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "support/xie_elements.h"
#include "xie/request/flomanager.h"
#include "xie/runtime/flo.h"
#include "xie/runtime/petex.h"
#include "xie/runtime/sched.h"
#include "xie/runtime/stripmgr.h"
#include "xie/runtime/xieerrors.h"
#include "xie/runtime/xiemalloc.h"

namespace tengine {

// Element types standing in for the engines.
constexpr CARD16 kClientImport = 2, kSource = 7, kFilter = 9, kStall = 10, kSink = 31,
                 kClientExport = 30;

// The byte at column x of line y as the source makes it.
inline CARD8 Pattern(CARD32 y, CARD32 x) {
    return static_cast<CARD8>(y * 7 + x * 3 + 1);
}

// What each element saw, by phototag, for the tests to read.
struct Seen {
    int creates = 0, initializes = 0, activations = 0, resets = 0, destroys = 0;
    CARD32 lines = 0;   // lines consumed
    bool intact = true; // every line as the source made it (inverted per filter)
    int inversions = 0; // filters upstream, for the sink's check
    CARD32 inPlaceLines = 0;
    std::uint64_t fold = 0; // what the sink read, folded, when fast
};
inline std::map<CARD16, Seen> seen;
inline std::vector<std::pair<char, CARD16>> calls; // ('c'reate, 'd'estroy ...) in order
inline std::vector<CARD16> runs;                   // activations in order
// For timing: the source fills lines plainly and the sink only folds them.
inline bool fast = false;

inline Band* In(PETex* pet) {
    return &pet->receptor[0].band[0];
}
inline Band* Out(PETex* pet) {
    return &pet->emitter[0];
}

inline Bool Create(FloDef* flo, PEDef* ped) {
    seen[ped->phototag].creates++;
    calls.push_back({'c', ped->phototag});
    return MakePETex(flo, ped, 16, FALSE, FALSE);
}
inline Bool Reset(FloDef*, PEDef* ped) {
    seen[ped->phototag].resets++;
    calls.push_back({'r', ped->phototag});
    ResetReceptors(ped);
    ResetEmitter(ped);
    // What a client was not given of one run is not kept for the next.
    if (ped->peFlags & PE_CLIENT_EXPORT)
        for (StripLst& list : ped->outStrips)
            FreeStrips(&list);
    return TRUE;
}
inline Bool Destroy(FloDef*, PEDef* ped) {
    seen[ped->phototag].destroys++;
    calls.push_back({'d', ped->phototag});
    ped->peTex = static_cast<PETex*>(XieFree(ped->peTex));
    ped->ddVec = nullptr;
    return TRUE;
}
inline Bool InitSource(FloDef* flo, PEDef* ped) {
    seen[ped->phototag].initializes++;
    calls.push_back({'i', ped->phototag});
    return InitEmitter(flo, ped, 0, -1);
}
inline Bool InitOneIn(FloDef* flo, PEDef* ped, int inPlace) {
    seen[ped->phototag].initializes++;
    calls.push_back({'i', ped->phototag});
    return InitReceptors(flo, ped, 0, 1) && InitEmitter(flo, ped, 0, inPlace);
}
inline Bool InitCopy(FloDef* flo, PEDef* ped) {
    return InitOneIn(flo, ped, -1);
}
inline Bool InitInPlace(FloDef* flo, PEDef* ped) {
    return InitOneIn(flo, ped, 0);
}

inline int ActivateSource(FloDef* flo, PEDef* ped, PETex* pet) {
    runs.push_back(ped->phototag);
    seen[ped->phototag].activations++;
    Band* out = Out(pet);
    for (CARD8* dst = DstLine(flo, pet, out); dst; dst = NextDstLine(flo, pet, out)) {
        if (fast) {
            std::memset(dst, static_cast<int>(out->curUnit & 0xff), out->unitBytes);
            continue;
        }
        for (CARD32 x = 0; x < out->unitBytes; x++)
            dst[x] = Pattern(out->curUnit, x);
    }
    return 1;
}

// A line copied, or inverted, a word at a time where it can.
inline void CopyLine(CARD8* dst, const CARD8* src, CARD32 bytes, bool invert) {
    if (!invert) {
        if (dst != src) std::memmove(dst, src, bytes);
        return;
    }
    CARD32 x = 0;
    for (; x + 8 <= bytes; x += 8) {
        std::uint64_t w;
        std::memcpy(&w, src + x, 8);
        w = ~w;
        std::memcpy(dst + x, &w, 8);
    }
    for (; x < bytes; x++)
        dst[x] = static_cast<CARD8>(~src[x]);
}

// Checks and counts the input's lines; copies or inverts them to the output
// when there is one.
inline int Pass(FloDef* flo, PEDef* ped, PETex* pet, bool invert) {
    runs.push_back(ped->phototag);
    Seen& s = seen[ped->phototag];
    s.activations++;
    Band* in = In(pet);
    bool emits = pet->emitting & 1;
    Band* out = Out(pet);
    CARD8* src = SrcLine(flo, pet, in);
    CARD8* dst = emits && src ? DstLine(flo, pet, out) : nullptr;
    while (src && (dst || !emits) && !FloErrorCode(flo)) {
        if (!emits && fast) {
            std::uint64_t word = 0;
            for (CARD32 x = 0; x + 8 <= in->unitBytes; x += 8) {
                std::uint64_t w;
                std::memcpy(&w, src + x, 8);
                word ^= w;
            }
            s.fold ^= word;
        } else if (!emits) {
            for (CARD32 x = 0; x < in->unitBytes && s.intact; x++) {
                CARD8 want = Pattern(in->curUnit, x);
                if (s.inversions & 1) want = static_cast<CARD8>(~want);
                s.intact = src[x] == want;
            }
        } else {
            if (dst == src) s.inPlaceLines++;
            CopyLine(dst, src, in->unitBytes, invert);
        }
        s.lines++;
        src = NextSrcLine(flo, pet, in);
        if (emits && src) {
            dst = NextDstLine(flo, pet, out);
        } else if (emits) {
            // The next output line is made when its input is there, so
            // that it can be written in place.
            out->curUnit++;
            out->curData = nullptr;
        }
    }
    flo->stripVec->free_data(flo, pet, in);
    // Finished strips go on at once.
    if (emits) flo->stripVec->put_data(flo, pet, out);
    return 1;
}
inline int ActivateFilter(FloDef* flo, PEDef* ped, PETex* pet) {
    return Pass(flo, ped, pet, true);
}
inline int ActivateCopy(FloDef* flo, PEDef* ped, PETex* pet) {
    return Pass(flo, ped, pet, false);
}
// Moves nothing and asks to run again for ever.
inline int ActivateStall(FloDef*, PEDef* ped, PETex*) {
    runs.push_back(ped->phototag);
    seen[ped->phototag].activations++;
    return 1;
}
// A client import forwards what it was given, re-blocked, and ends its
// output with its input.
inline int ActivateClientImport(FloDef* flo, PEDef* ped, PETex* pet) {
    runs.push_back(ped->phototag);
    seen[ped->phototag].activations++;
    Band* in = In(pet);
    in->curUnit = in->keptEnd;
    flo->stripVec->free_data(flo, pet, in);
    if (in->final && ListEmpty(&in->strips)) flo->stripVec->disable_dst(flo, pet, Out(pet));
    return 0;
}
inline Bool InitClientImport(FloDef* flo, PEDef* ped) {
    if (!InitOneIn(flo, ped, -1)) return FALSE;
    ped->peTex->receptor[0].forward = 1;
    return TRUE;
}

inline Bool NoFlush(FloDef*, PEDef*) {
    return TRUE;
}

inline const EngineVector sourceVec = {Create, InitSource, ActivateSource, NoFlush, Reset, Destroy};
inline const EngineVector filterVec = {Create,  InitInPlace, ActivateFilter,
                                       NoFlush, Reset,       Destroy};
inline const EngineVector copyVec = {Create, InitCopy, ActivateCopy, NoFlush, Reset, Destroy};
inline const EngineVector stallVec = {Create, InitCopy, ActivateStall, NoFlush, Reset, Destroy};
inline const EngineVector importVec = {Create, InitClientImport, ActivateClientImport, NoFlush,
                                       Reset,  Destroy};

inline Bool AnalyzeAs(PEDef* ped, const EngineVector* vec) {
    ped->ddVec = vec;
    return TRUE;
}
inline Bool AnalyzeSource(FloDef*, PEDef* ped) {
    return AnalyzeAs(ped, &sourceVec);
}
inline Bool AnalyzeFilter(FloDef*, PEDef* ped) {
    return AnalyzeAs(ped, &filterVec);
}
inline Bool AnalyzeCopy(FloDef*, PEDef* ped) {
    return AnalyzeAs(ped, &copyVec);
}
inline Bool AnalyzeStall(FloDef*, PEDef* ped) {
    return AnalyzeAs(ped, &stallVec);
}
inline Bool AnalyzeImport(FloDef*, PEDef* ped) {
    return AnalyzeAs(ped, &importVec);
}

inline Bool PrepNothing(FloDef*, PEDef*) {
    return TRUE;
}
inline const DIVector prepVec = {PrepNothing, nullptr};

template <CARD8 flags> PEDef* Parse(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    return tsupport::ParseTestElement(flo, tag, pe, flags, &prepVec);
}

// Lines of width bytes, height lines, in every band of the flo.
inline FormatRec Lines(CARD32 width, CARD32 height) {
    return FormatRec{BYTE_PIXEL, 0, 0, 8, width, height, 256, 8, width * 8};
}

} // namespace tengine
