// A fixture that builds photoflos of the tests' engines, feeds their
// client imports, drains their client exports and checks that every
// block, strip and strip byte made is freed again.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/xie_elements.h"
#include "support/xie_engines.h"
#include "unit/core/core_fixture.h"

namespace tengine {

class EngineFixture : public CoreFixture {
  protected:
    void SetUp() override {
        CoreFixture::SetUp();
        std::memcpy(savedMake_, MakeTable, sizeof savedMake_);
        std::memcpy(savedAnalyze_, AnalyzeTable, sizeof savedAnalyze_);
        MakeTable[kSource] = Parse<PE_IMPORT>;
        MakeTable[kClientImport] = Parse<PE_IMPORT | PE_CLIENT_IMPORT>;
        MakeTable[kFilter] = Parse<PE_PROCESS>;
        MakeTable[kStall] = Parse<PE_PROCESS>;
        MakeTable[kSink] = Parse<PE_EXPORT>;
        MakeTable[kClientExport] = Parse<PE_EXPORT | PE_CLIENT_EXPORT>;
        AnalyzeTable[kSource] = AnalyzeSource;
        AnalyzeTable[kClientImport] = AnalyzeImport;
        AnalyzeTable[kFilter] = AnalyzeFilter;
        AnalyzeTable[kStall] = AnalyzeStall;
        AnalyzeTable[kSink] = AnalyzeCopy;
        AnalyzeTable[kClientExport] = AnalyzeCopy;
        client_ = NewClient(2);
        seen.clear();
        calls.clear();
        runs.clear();
        allocs_ = ALLOCS;
        strips_ = STRIPS;
        bytes_ = BYTES;
    }
    void TearDown() override {
        for (FloDef* flo : flos_) {
            flo_destroy(flo);
            FreeFlo(flo);
        }
        XieFailureHook = nullptr;
        EXPECT_EQ(ALLOCS, allocs_) << "blocks left behind";
        EXPECT_EQ(STRIPS, strips_);
        EXPECT_EQ(BYTES, bytes_);
        std::memcpy(MakeTable, savedMake_, sizeof savedMake_);
        std::memcpy(AnalyzeTable, savedAnalyze_, sizeof savedAnalyze_);
        CoreFixture::TearDown();
    }

    // A prepared flo of the elements (type and sources each) with every
    // band in format f; freed by the fixture.
    FloDef* Build(std::vector<std::pair<CARD16, std::vector<CARD16>>> elements, FormatRec f) {
        tsupport::ElementList list(false);
        for (auto& [type, srcs] : elements)
            list.Add(type, srcs);
        Bool badLength = FALSE;
        FloDef* flo = MakeFlo(client_, list.Count(), list.Data(), list.Size(), &badLength);
        EXPECT_TRUE(flo);
        if (!flo) return nullptr;
        flos_.push_back(flo);
        for (PEDef* ped = DAGFirst(flo); ped; ped = DAGNext(flo, ped)) {
            CARD16 type = ped->elemRaw->elemType;
            ped->outBands = type == kSink ? 0 : 1;
            ped->outFormat[0] = f;
            for (CARD16 i = 0; i < ped->inCnt; i++) {
                ped->inFlo[i].bands = 1;
                ped->inFlo[i].inFormat[0] = f;
            }
        }
        return flo;
    }
    // Analyses, links and starts the flo: the start-up's result.
    int Run(FloDef* flo) {
        if (flo->floFlags & FLO_MODIFIED) {
            if (!DAGalyze(flo) || !flo_link(flo)) return -1;
        }
        return flo_startup(flo);
    }
    static PEDef* Def(FloDef* flo, CARD16 tag) { return flo->peArray[tag]; }
    static CARD8 ErrorCode(const FloDef* flo) { return FloErrorCode(flo); }
    static CARD16 ErrorTag(const FloDef* flo) { return LoadAt<CARD16>(flo->errorImage + 16); }

    // What PutClientData does: count bytes of external data for the
    // import's band, then the flo runs from the import.
    int Feed(FloDef* flo, CARD16 tag, CARD8* data, CARD32 count, bool final) {
        PEDef* ped = Def(flo, tag);
        PETex* pet = ped->peTex;
        Band* band = In(pet);
        Strip* s =
            make_strip(flo, band->format, band->keptEnd, count / band->unitBytes, count, FALSE);
        if (!s) {
            ErrGeneric(flo, ped, xieErrNoFloAlloc);
            return 0;
        }
        s->data = data;
        s->final = final;
        ListAppend(&band->strips, s);
        band->keptEnd = static_cast<CARD32>(StripLimit(s));
        band->unitsAvailable += s->unitCount;
        band->final = final;
        pet->receptor[0].ready |= 1;
        if (final) {
            pet->receptor[0].pending = 0;
            pet->inputsPending--;
            flo->floTex->importsPending--;
        }
        return execute(flo, pet);
    }
    // What GetClientData does: takes the export's data, then the flo
    // runs on.
    std::vector<CARD8> Drain(FloDef* flo, CARD16 tag) {
        PEDef* ped = Def(flo, tag);
        bool had = ped->outAvail & 1;
        std::vector<CARD8> got;
        while (Strip* s = ListFirst(&ped->outStrips[0])) {
            ListUnlink(s);
            CARD32 bytes = s->unitCount * (s->canonic ? s->format->pitch / 8 : 1);
            got.insert(got.end(), s->data, s->data + bytes);
            free_strip(flo, s);
        }
        ped->outAvail = 0;
        if (had && !(ped->outActive & 1)) flo->floTex->exportsPending--;
        execute(flo, nullptr);
        return got;
    }

    Client* client_ = nullptr;
    std::vector<FloDef*> flos_;
    std::int32_t allocs_ = 0, strips_ = 0, bytes_ = 0;
    ElementParser savedMake_[xieNumElementTypes];
    AnalyzeProc savedAnalyze_[38];
};

} // namespace tengine
