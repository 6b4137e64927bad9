// MatchHistogram: a single-band image remapped so that its histogram
// approaches a flat, gaussian or hyperbolic shape.
#pragma once

#include <cstdint>

#include "xie/runtime/flo.h"
#include "xie/runtime/texstruct.h"

constexpr CARD16 xieElemMatchHistogram = 24;
constexpr CARD8 xieGroupHistogram = 22;
constexpr CARD16 xieTecHistogramFlat = 2, xieTecHistogramGaussian = 4,
                 xieTecHistogramHyperbolic = 6;

PEDef* MakeMatchHistogram(FloDef* flo, CARD16 tag, const xieTypElement* pe);
Bool miAnalyzeMatchHist(FloDef* flo, PEDef* ped);

Bool CopyPHistogramFlat(FloDef* flo, PEDef* ped, pointer sparms, pointer tparms, CARD16 length);
Bool CopyPHistogramGaussian(FloDef* flo, PEDef* ped, pointer sparms, pointer tparms, CARD16 length);
Bool CopyPHistogramHyperbolic(FloDef* flo, PEDef* ped, pointer sparms, pointer tparms,
                              CARD16 length);
Bool PrepPHistogramFlat(FloDef* flo, PEDef* ped, pointer parms);
Bool PrepPHistogramGaussian(FloDef* flo, PEDef* ped, pointer parms);
Bool PrepPHistogramHyperbolic(FloDef* flo, PEDef* ped, pointer parms);

// Target densities of levels entries.
void flat_pdf(float* t, std::uint64_t levels);
void gauss_pdf(float* t, std::uint64_t levels, double mean, double sigma);
void hyper_pdf(float* t, std::uint64_t levels, double constant, bool shape);
// Turns the counts of levels values into the table that matches their
// cumulative histogram to the cumulative density t (which it rewrites).
void match_hist(const std::uint64_t* counts, float* t, CARD32* table, std::uint64_t levels);

extern const DIVector pMatchHistogramVec;
extern const EngineVector MatchHistVec;
