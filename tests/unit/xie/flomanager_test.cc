// Whole flos of the tests' engines through analysis, link, start-up,
// scheduling, shutdown and destruction: the order things happen in, the
// stall guard, client data, the sync rules, and allocation failures.
#include <gtest/gtest.h>

#include <algorithm>

#include "unit/xie/engine_fixture.h"
#include "xie/request/xiedispatch.h"

namespace {

using namespace tengine;

class FloManagerTest : public EngineFixture {};

TEST_F(FloManagerTest, AFloOfSourcesRunsToItsEndInsideStartUp) {
    FloDef* flo = Build({{kSource, {}}, {kFilter, {1}}, {kSink, {2}}}, Lines(100, 200));
    // `seen` is indexed by phototag. The one filter in the chain inverts the pattern once, and the
    // sink at tag 3 needs that number to judge whether its lines are intact.
    seen[3].inversions = 1;
    // 0 means that the flo is finished. A flo that still waits for client data gives 1, as in
    // ClientDataIsAwaitedAndDrained.
    EXPECT_EQ(Run(flo), 0);
    EXPECT_EQ(ErrorCode(flo), 0);
    EXPECT_FALSE(flo->floFlags & FLO_ACTIVE);
    EXPECT_EQ(seen[3].lines, 200u);
    EXPECT_TRUE(seen[3].intact);
    // Nothing is left in the strip cache, and no yield shows that the flo did not have to stop and
    // wait for a client.
    EXPECT_EQ(flo->floTex->stripSize, 0u);
    EXPECT_EQ(flo->floTex->yieldCount, 0u);
}

TEST_F(FloManagerTest, ConsumersRunBeforeTheirProducersNextActivation) {
    FloDef* flo = Build({{kSource, {}}, {kFilter, {1}}, {kSink, {2}}}, Lines(100, 200));
    seen[3].inversions = 1;
    ASSERT_EQ(Run(flo), 0);
    // Three strips (81, 81, 38 lines), each taken down the chain before the
    // source makes the next.
    ASSERT_GE(runs.size(), 9u);
    // Compares the first nine runs, three strips through three elements. Further activations after
    // them are allowed.
    EXPECT_EQ(std::vector<CARD16>(runs.begin(), runs.begin() + 9),
              (std::vector<CARD16>{1, 2, 3, 1, 2, 3, 1, 2, 3}));
}

TEST_F(FloManagerTest, TheFilterWritesInPlace) {
    FloDef* flo = Build({{kSource, {}}, {kFilter, {1}}, {kSink, {2}}}, Lines(100, 200));
    seen[3].inversions = 1;
    ASSERT_EQ(Run(flo), 0);
    EXPECT_TRUE(seen[3].intact);
    // All 200 lines were written in the strips they arrived in, with no copy made for the output.
    EXPECT_EQ(seen[2].inPlaceLines, 200u);
}

TEST_F(FloManagerTest, TheEndWalkRunsTheLastFoundElementFirst) {
    // Three separate chains, 1 to 4, 2 to 5 and 3 to 6, so nothing but the scheduler decides which
    // source goes first.
    FloDef* flo = Build(
        {{kSource, {}}, {kSource, {}}, {kSource, {}}, {kSink, {1}}, {kSink, {2}}, {kSink, {3}}},
        Lines(100, 10));
    ASSERT_EQ(Run(flo), 0);
    // Keeps the first appearance of each source, since a source may be activated more than once.
    std::vector<CARD16> sources;
    for (CARD16 tag : runs)
        if (tag <= 3 && std::find(sources.begin(), sources.end(), tag) == sources.end())
            sources.push_back(tag);
    // The walk finds 1, 2, 3 and puts each at the front of the ready list, so 3 is taken first.
    EXPECT_EQ(sources, (std::vector<CARD16>{3, 2, 1}));
    EXPECT_EQ(runs[1], 6); // and the consumer before the next source
    for (CARD16 tag = 4; tag <= 6; tag++)
        EXPECT_TRUE(seen[tag].intact && seen[tag].lines == 10u);
}

TEST_F(FloManagerTest, AnElementThatNeverMovesAStripStallsTheFlo) {
    FloDef* flo = Build({{kSource, {}}, {kStall, {1}}, {kSink, {2}}}, Lines(100, 100));
    // The return value is 0 for a failed flo too; the error image is what tells it from a finished
    // one.
    EXPECT_EQ(Run(flo), 0);
    EXPECT_EQ(ErrorCode(flo), xieErrNoFloImplementation);
    EXPECT_EQ(ErrorTag(flo), 2);
    // The guard gives up after 10000 activations of one element without a strip moving, and blames
    // that element. The sink has had nothing to work on by then.
    EXPECT_EQ(seen[2].activations, 10000);
    EXPECT_EQ(seen[3].activations, 0);
    // What the request that ran it does next.
    flo_shutdown(flo);
    EXPECT_EQ(STRIPS, strips_);
    EXPECT_EQ(BYTES, bytes_);
}

TEST_F(FloManagerTest, NothingRunsOnceTheFloHasFailed) {
    FloDef* flo = Build({{kSource, {}}, {kSink, {1}}}, Lines(100, 100));
    ASSERT_TRUE(DAGalyze(flo) && flo_link(flo));
    // Raised after a good link, so that start-up is the first step to meet the error. It must
    // activate nothing, yet still shut down, which is why the source has been reset once.
    FloError(flo, 1, kSource, xieErrNoFloValue);
    EXPECT_EQ(flo_startup(flo), 0);
    EXPECT_EQ(seen[1].activations, 0);
    EXPECT_EQ(seen[1].resets, 1);
    // Byte 11 of the image holds the error code. Zero there makes the flo count as free of errors,
    // and it can be started again.
    flo->errorImage[11] = 0;
    ASSERT_EQ(flo_startup(flo), 0);
    FloError(flo, 1, kSource, xieErrNoFloValue);
    // The start-up above ran to its end and cleared the flag. Setting it by hand gives execute an
    // active flo that has failed, which it has to close without activating anything.
    flo->floFlags |= FLO_ACTIVE;
    int runsBefore = seen[1].activations;
    EXPECT_EQ(execute(flo, nullptr), 0);
    EXPECT_EQ(seen[1].activations, runsBefore);
    EXPECT_FALSE(flo->floFlags & FLO_ACTIVE);
}

// Activation that calls execute from inside the execute already running it.
int ActivateReentering(FloDef* flo, PEDef*, PETex*) {
    return execute(flo, nullptr);
}

TEST_F(FloManagerTest, ExecuteIsNeverReentered) {
    // The definition keeps a pointer to this vector and the flo is not freed in this body, so it
    // must not be a local that goes away on return.
    static const EngineVector reenter = {Create,  InitSource, ActivateReentering,
                                         NoFlush, Reset,      Destroy};
    FloDef* flo = Build({{kSource, {}}, {kSink, {1}}}, Lines(100, 10));
    ASSERT_TRUE(DAGalyze(flo));
    // Has to come after DAGalyze, which fills in the element's vector, and before flo_link, which
    // creates the engine through it.
    Def(flo, 1)->ddVec = &reenter;
    ASSERT_TRUE(flo_link(flo));
#ifndef NDEBUG
    // The death test runs start-up in a child process. In this process the flo stays linked but
    // not started, and flo_shutdown below has to accept that.
    EXPECT_DEATH(flo_startup(flo), "executing");
#else
    // With assertions compiled out, the nested call ends the flo with an error instead.
    EXPECT_EQ(flo_startup(flo), 0);
    EXPECT_EQ(ErrorCode(flo), xieErrNoFloImplementation);
#endif
    flo_shutdown(flo);
}

TEST_F(FloManagerTest, ClientDataIsAwaitedAndDrained) {
    FloDef* flo = Build({{kClientImport, {0}}, {kClientExport, {1}}}, Lines(100, 30));
    // 1 means still active: the import waits for bytes and the export for a request, both counted
    // as pending after a single yield.
    ASSERT_EQ(Run(flo), 1);
    EXPECT_EQ(flo->floTex->importsPending, 1u);
    EXPECT_EQ(flo->floTex->exportsPending, 1u);
    EXPECT_EQ(flo->floTex->yieldCount, 1u);
    std::vector<CARD8> data(3000);
    for (CARD32 y = 0; y < 30; y++)
        for (CARD32 x = 0; x < 100; x++)
            data[y * 100 + x] = Pattern(y, x);
    // Each chunk is 10 of the 30 lines, and chunk 2 is marked as the final one. The result stays 1
    // even then, because the export has not been read yet.
    for (int chunk = 0; chunk < 3; chunk++)
        EXPECT_EQ(Feed(flo, 1, data.data() + chunk * 1000, 1000, chunk == 2), 1) << chunk;
    EXPECT_EQ(flo->floTex->importsPending, 0u);
    EXPECT_EQ(flo->floTex->exportsPending, 1u);
    EXPECT_TRUE(flo->floFlags & FLO_ACTIVE);
    // Taking the last output is what ends the flo. The bytes must equal those fed, since no filter
    // lies between the two ends.
    EXPECT_EQ(Drain(flo, 2), data);
    EXPECT_FALSE(flo->floFlags & FLO_ACTIVE);
    EXPECT_EQ(ErrorCode(flo), 0);
    EXPECT_EQ(STRIPS, strips_);
    EXPECT_EQ(BYTES, bytes_);
}

TEST_F(FloManagerTest, LinkStartUpShutdownAndDestroyGoInListOrder) {
    FloDef* flo = Build({{kSource, {}}, {kFilter, {1}}, {kSink, {2}}}, Lines(100, 10));
    ASSERT_TRUE(DAGalyze(flo) && flo_link(flo));
    // Taken between link and start-up. Being back at this count after the run shows that what
    // start-up allocated was freed again, while the engines from the link remain.
    std::int32_t linked = ALLOCS;
    ASSERT_EQ(flo_startup(flo), 0);
    EXPECT_EQ(flo->floTex->stripSize, 0u);
    EXPECT_EQ(STRIPS, strips_);
    EXPECT_EQ(BYTES, bytes_);
    EXPECT_EQ(ALLOCS, linked);
    // Again without a change: the same engines, initialised again.
    ASSERT_EQ(Run(flo), 0);
    // After a change every engine is destroyed and made again.
    flo->floFlags |= FLO_MODIFIED;
    ASSERT_EQ(Run(flo), 0);
    flo_destroy(flo);
    std::string order;
    for (auto& [what, tag] : calls)
        order += what + std::to_string(tag) + " ";
    // The letters stand for create, initialise, reset and destroy. The second run has no c or d
    // because the link was kept. In "d1 c1 d2 c2" each engine is replaced before the next element
    // is touched, not in two separate passes.
    EXPECT_EQ(order, "c1 c2 c3 i1 i2 i3 r1 r2 r3 i1 i2 i3 r1 r2 r3 "
                     "d1 c1 d2 c2 d3 c3 i1 i2 i3 r1 r2 r3 d1 d2 d3 ");
    EXPECT_EQ(flo->floTex, nullptr);
    EXPECT_EQ(flo->floVec, nullptr);
    EXPECT_EQ(flo->schedVec, nullptr);
    EXPECT_EQ(flo->stripVec, nullptr);
    EXPECT_TRUE(flo_shutdown(flo)); // never linked again: nothing to do
}

TEST_F(FloManagerTest, AnalysisOfAnElementNotBuiltIsAnElementError) {
    FloDef* flo = Build({{kSource, {}}, {kSink, {1}}}, Lines(100, 10));
    AnalyzeTable[kSink] = miAnalyzeNotBuilt;
    EXPECT_FALSE(DAGalyze(flo));
    EXPECT_EQ(ErrorCode(flo), xieErrNoFloElement);
    EXPECT_EQ(ErrorTag(flo), 2);
    // The manager's vector is in place even though analysis failed, so the flo can still be shut
    // down and destroyed through it.
    EXPECT_EQ(flo->floVec, &floManagerVec);
}

TEST_F(FloManagerTest, ResumeIsAnImplementationError) {
    FloDef* flo = Build({{kSource, {}}, {kSink, {1}}}, Lines(100, 10));
    EXPECT_FALSE(flo_resume(flo));
    EXPECT_EQ(ErrorCode(flo), xieErrNoFloImplementation);
}

TEST_F(FloManagerTest, ShutdownWakesOnlyClientsStillConnected) {
    FloDef* flo = Build({{kSource, {}}, {kSink, {1}}}, Lines(100, 10));
    ASSERT_TRUE(DAGalyze(flo) && flo_link(flo));
    Client* other = NewClient(3);
    ASSERT_TRUE(RegisterXieClient(other, 0));
    XieClientRef ref = XieClientRefOf(other);
    ASSERT_TRUE(AwaitFlo(flo, ref));
    // No client with this reference was made here, so shutdown meets an entry that resolves to
    // nobody.
    ASSERT_TRUE(AwaitFlo(flo, XieClientRef{5, 77})); // long gone
    // From here the reference no longer resolves, though the Client object still exists. Shutdown
    // must drop both entries from the await list without using a client.
    other->clientGone = TRUE;
    EXPECT_EQ(XieClientOfRef(ref), nullptr);
    ASSERT_EQ(flo_startup(flo), 0);
    EXPECT_EQ(flo->awaitList, nullptr);
    EXPECT_EQ(flo->awaitCount, 0);
    other->clientGone = FALSE;
}

TEST_F(FloManagerTest, MakePETexLaysOutReceptorsAndAlignedPrivateArea) {
    FloDef* flo =
        Build({{kSource, {}}, {kSource, {}}, {kSource, {}}, {kSink, {1, 2, 3}}}, Lines(100, 10));
    PEDef* ped = Def(flo, 4);
    ASSERT_TRUE(MakePETex(flo, ped, 24, TRUE, FALSE));
    PETex* pet = ped->peTex;
    // The receptors follow the PETex in the same block, and the private area comes after them at
    // the next multiple of 8. One XieFree therefore releases it all.
    EXPECT_EQ(pet->receptor, reinterpret_cast<Receptor*>(pet + 1));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pet->private_) % 8, 0u);
    EXPECT_GE(static_cast<CARD8*>(pet->private_), reinterpret_cast<CARD8*>(pet->receptor + 3));
    EXPECT_TRUE(pet->syncInputs);
    EXPECT_FALSE(pet->syncBands);
    for (CARD16 i = 0; i < 3; i++) {
        EXPECT_EQ(pet->receptor[i].inFlo, &ped->inFlo[i]);
        for (CARD8 b = 0; b < 3; b++) {
            EXPECT_EQ(pet->receptor[i].band[b].format, &ped->inFlo[i].inFormat[b]);
            EXPECT_EQ(pet->receptor[i].band[b].bandNumber, b);
            EXPECT_TRUE(pet->receptor[i].band[b].isReceptorBand);
        }
    }
    EXPECT_EQ(pet->emitter[2].format, &ped->outFormat[2]);
    // This flo was not linked, so the block is freed by hand. Storing the null result keeps a
    // stale pointer out of the definition.
    ped->peTex = static_cast<PETex*>(XieFree(pet));
}

TEST_F(FloManagerTest, AnElementQueuedByTheWalkIsMovedNotQueuedTwice) {
    FloDef* flo = Build({{kSource, {}}, {kSource, {}}, {kSink, {1}}, {kSink, {2}}}, Lines(100, 10));
    ASSERT_TRUE(DAGalyze(flo) && flo_link(flo));
    InitScheduler(flo);
    FloTex* tex = flo->floTex;
    PETex* one = Def(flo, 1)->peTex;
    PETex* two = Def(flo, 2)->peTex;
    ReadyPush(tex, one);
    ReadyPush(tex, two);
    // Pushes go to the front: after the first two the list reads two, one. This third push must
    // take `one` out of its place before it goes in front, giving one, two. Linking it twice would
    // corrupt the ring.
    ReadyPush(tex, one); // as put_strip does for an element the walk queued
    std::vector<PETex*> order;
    for (TexLink* l = tex->readyList.flink; l != &tex->readyList; l = l->flink)
        order.push_back(PETexOfLink(l));
    EXPECT_EQ(order, (std::vector<PETex*>{one, two}));
    // Must clear the links of each element and not just the list head, or ReadyQueued would still
    // report them as queued.
    EmptyReadyList(tex);
    EXPECT_FALSE(ReadyQueued(one));
    EXPECT_FALSE(ReadyQueued(two));
}

// Masks have one bit per band. With no sync, ready bands are joined, as 2 and 4 give 6. With bands
// in sync, an accepted band that is not ready holds everything back: 3 accepted and 1 ready gives
// 0. With inputs in sync, a band must be ready on both. An input that no longer accepts drops out
// when it is the second (want 3), but holds the element back when it is the first (want 0).
TEST(RunnableTest, TheFourSyncRules) {
    struct Masks {
        CARD8 watched, accepting, ready;
    };
    struct Row {
        bool syncInputs, syncBands;
        Masks r0, r1;
        CARD8 want;
    };
    const Row rows[] = {
        {false, false, {1, 1, 1}, {1, 1, 0}, 1}, {false, false, {3, 3, 2}, {4, 4, 4}, 6},
        {false, true, {3, 3, 1}, {1, 1, 1}, 0},  {false, true, {3, 3, 3}, {1, 0, 0}, 3},
        {true, true, {3, 3, 3}, {1, 1, 1}, 1},   {true, true, {1, 1, 1}, {2, 2, 2}, 0},
        {true, true, {3, 3, 1}, {1, 1, 1}, 0},   {true, false, {1, 1, 1}, {3, 3, 1}, 1},
        {true, false, {1, 1, 1}, {1, 1, 0}, 0},  {true, false, {1, 0, 0}, {1, 1, 1}, 0},
        {true, false, {3, 3, 3}, {1, 0, 0}, 3},
    };
    FloDef flo{};
    PEDef* ped = MakePEDef(2, 0, 0);
    ASSERT_TRUE(ped);
    for (const Row& row : rows) {
        // The sync flags are given when the PETex is made, so each row makes its own.
        ASSERT_TRUE(MakePETex(&flo, ped, 0, row.syncInputs, row.syncBands));
        PETex* pet = ped->peTex;
        const Masks* m[2] = {&row.r0, &row.r1};
        for (int i = 0; i < 2; i++) {
            pet->receptor[i].watched = m[i]->watched;
            pet->receptor[i].accepting = m[i]->accepting;
            pet->receptor[i].ready = m[i]->ready;
        }
        EXPECT_EQ(runnable(&flo, pet), row.want)
            << row.syncInputs << row.syncBands << int(row.r0.ready) << int(row.r1.ready);
        // An error on the flo outranks the masks, so even a row that wanted bands gets 0.
        flo.errorImage[11] = xieErrNoFloValue;
        EXPECT_EQ(runnable(&flo, pet), 0);
        flo.errorImage[11] = 0;
        ped->peTex = static_cast<PETex*>(XieFree(pet));
    }
    FreePEDef(ped);
}

// Counts allocations, failing the one numbered failAt.
int allocations = 0;
// Index of the allocation to fail, counted from 0; -1 fails none and just counts.
int failAt = -1;
// True tells the allocator to fail this request. The counter moves on either way, so just one
// allocation fails in a run.
bool CountOrFail() {
    return allocations++ == failAt;
}

TEST_F(FloManagerTest, EveryAllocationFailureIsAnAllocErrorAndLeavesNothing) {
    const std::vector<std::pair<CARD16, std::vector<CARD16>>> graph = {
        {kClientImport, {0}}, {kFilter, {1}}, {kClientExport, {2}}};
    std::vector<CARD8> data(200 * 100, 7);
    // Takes the flo as far as it gets. 1 means still active, so another value at any step means it
    // has ended, and feeding or draining it would make no sense.
    auto drive = [&](FloDef* flo) {
        if (Run(flo) != 1) return;
        if (Feed(flo, 1, data.data(), 10000, false) != 1) return;
        if (Feed(flo, 1, data.data() + 10000, 10000, true) != 1) return;
        Drain(flo, 3);
    };
    // Count the allocations of a good run.
    FloDef* probe = Build(graph, Lines(100, 200));
    allocations = 0;
    failAt = -1;
    // Set after Build, so the count covers the run and not the making of the graph. It is cleared
    // before any check, so nothing later is counted or failed.
    XieFailureHook = CountOrFail;
    drive(probe);
    XieFailureHook = nullptr;
    int made = allocations;
    ASSERT_EQ(ErrorCode(probe), 0);
    ASSERT_FALSE(probe->floFlags & FLO_ACTIVE);
    // Keeps the loop below from passing with little or nothing tried.
    ASSERT_GT(made, 5);
    for (int n = 0; n < made; n++) {
        FloDef* flo = Build(graph, Lines(100, 200));
        // Baseline for this flo alone, taken before the hook can fail anything.
        std::int32_t strips = STRIPS, bytes = BYTES;
        allocations = 0;
        failAt = n;
        XieFailureHook = CountOrFail;
        drive(flo);
        XieFailureHook = nullptr;
        EXPECT_EQ(ErrorCode(flo), xieErrNoFloAlloc) << n;
        // The request that saw the error finishes the flo.
        flo_shutdown(flo);
        EXPECT_FALSE(flo->floFlags & FLO_ACTIVE);
        EXPECT_EQ(STRIPS, strips) << n;
        EXPECT_EQ(BYTES, bytes) << n;
    }
}

} // namespace
