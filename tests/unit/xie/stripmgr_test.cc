// The strip manager driven directly on the bands of linked flos of the
// tests' engines: strip sizes, delivery to several consumers, replicated
// bands, thresholds, in-place rights, unit limits and released buffers.
#include <gtest/gtest.h>

#include "unit/xie/engine_fixture.h"

namespace {

using namespace tengine;

// Exercises the strip manager's entry points by hand, with the test standing in for the engines
// and the scheduler. Linked builds and links a flo without running it, Init sets up the bands of
// chosen elements, and MakeLines writes patterned lines into an output band. A test then hands
// strips on with put_data or a related call and inspects the queues, reference counts, ready list
// and strip cache. The order matters: a band must be initialized before it is used, and curUnit
// must be moved past finished units before they are delivered or freed.
class StripManagerTest : public EngineFixture {
  protected:
    // Links the flo and installs the run time without running anything.
    FloDef* Linked(std::vector<std::pair<CARD16, std::vector<CARD16>>> elements, FormatRec f) {
        // Elements are numbered from 1 in list order, and each names the tags that feed it:
        // {kSink, {1}} reads from the first element.
        FloDef* flo = Build(std::move(elements), f);
        EXPECT_TRUE(DAGalyze(flo));
        EXPECT_TRUE(flo_link(flo));
        InitScheduler(flo);
        InitStripManager(flo);
        // Marks the flo as running, since no scheduler run will do it here.
        flo->floFlags |= FLO_ACTIVE;
        return flo;
    }
    // Calls the engine's initialize entry and nothing else, so a test can leave some elements
    // without bands and drive the others itself.
    static Bool Init(FloDef* flo, CARD16 tag) {
        PEDef* ped = Def(flo, tag);
        return ped->ddVec->initialize(flo, ped);
    }
    // Makes lines first to last - 1 of the element's output.
    static void MakeLines(FloDef* flo, CARD16 tag, CARD32 first, CARD32 last) {
        PETex* pet = Def(flo, tag)->peTex;
        for (CARD32 y = first; y < last; y++) {
            Out(pet)->curUnit = y;
            // Each line is asked for afresh, with no address carried over from the line before.
            Out(pet)->curData = nullptr;
            CARD8* line = flo->stripVec->make_lines(flo, pet, Out(pet), FALSE);
            // A failed ASSERT leaves this function but not the test that called it.
            ASSERT_TRUE(line);
            for (CARD32 x = 0; x < Out(pet)->unitBytes; x++)
                line[x] = Pattern(y, x);
        }
        // Moves past the last line written, so that put_data sees all of them as finished.
        Out(pet)->curUnit = last;
    }
    // Takes a snapshot of the pointers in queue order. It holds no references, so the entries are
    // good just until the strips are released.
    static std::vector<Strip*> Queue(Band* band) {
        std::vector<Strip*> out;
        for (Strip* s = ListFirst(&band->strips); s; s = ListNext(&band->strips, s))
            out.push_back(s);
        return out;
    }
    // The list is a ring closed by its own header, so an empty one counts 0.
    static int ReadyCount(FloDef* flo) {
        int n = 0;
        for (TexLink* l = flo->floTex->readyList.flink; l != &flo->floTex->readyList; l = l->flink)
            n++;
        return n;
    }
};

TEST_F(StripManagerTest, LinesAreCutIntoStandardStripsOrOneLineStrips) {
    struct Case {
        CARD32 width, height;
        std::vector<CARD32> lines;
        CARD32 bufSize;
        bool cacheable;
    };
    // A standard buffer has 8192 bytes. Lines of 100 bytes fit 81 times, and the other 19 go into
    // a second strip. A line of 10000 bytes fits no standard buffer, so it gets a strip of its own
    // with exactly its size, which is not kept for reuse.
    const Case cases[] = {
        {100, 100, {81, 19}, 8192, true},
        {10000, 3, {1, 1, 1}, 10000, false},
    };
    for (const Case& c : cases) {
        FloDef* flo = Linked({{kSource, {}}, {kSink, {1}}}, Lines(c.width, c.height));
        ASSERT_TRUE(Init(flo, 1));
        MakeLines(flo, 1, 0, c.height);
        std::vector<Strip*> q = Queue(Out(Def(flo, 1)->peTex));
        ASSERT_EQ(q.size(), c.lines.size()) << c.width;
        for (std::size_t i = 0; i < q.size(); i++) {
            EXPECT_EQ(q[i]->unitCount, c.lines[i]);
            EXPECT_EQ(q[i]->bufSize, c.bufSize);
            EXPECT_EQ(q[i]->cacheable, c.cacheable);
            // The strip holding the last line of the image is the one marked final.
            EXPECT_EQ(q[i]->final, i + 1 == q.size());
        }
        EXPECT_TRUE(Out(Def(flo, 1)->peTex)->final);
        // Past the height there is no line to make.
        EXPECT_EQ(flo->stripVec->make_lines(flo, Def(flo, 1)->peTex, Out(Def(flo, 1)->peTex), 0),
                  nullptr);
        // Asking beyond the image returns null but does not fail the flo.
        EXPECT_EQ(ErrorCode(flo), 0);
        flo_shutdown(flo);
    }
}

TEST_F(StripManagerTest, OneStripForThreeConsumersIsQueuedOnceAndClonedTwice) {
    FloDef* flo = Linked({{kSource, {}}, {kSink, {1}}, {kSink, {1}}, {kSink, {1}}}, Lines(100, 81));
    for (CARD16 tag = 1; tag <= 4; tag++)
        ASSERT_TRUE(Init(flo, tag));
    PETex* src = Def(flo, 1)->peTex;
    // 81 lines of 100 bytes fill exactly one standard strip.
    MakeLines(flo, 1, 0, 81);
    // Fetched before put_data, which moves the strip from this queue to the consumers' queues.
    Strip* made = ListFirst(&Out(src)->strips);
    CARD8* buffer = made->data;
    flo->stripVec->put_data(flo, src, Out(src));
    // One move per consumer, whether it receives the original or a clone.
    EXPECT_EQ(flo->floTex->stripMoves, 3u);
    std::vector<Strip*> got;
    for (CARD16 tag = 2; tag <= 4; tag++) {
        std::vector<Strip*> q = Queue(In(Def(flo, tag)->peTex));
        ASSERT_EQ(q.size(), 1u);
        got.push_back(q[0]);
    }
    int originals = 0;
    for (Strip* s : got) {
        if (s == made) {
            originals++;
        } else {
            EXPECT_EQ(s->parent, made);
            EXPECT_EQ(s->data, buffer);
        }
    }
    EXPECT_EQ(originals, 1);
    // The original counts itself and its two clones.
    EXPECT_EQ(made->refCount, 3u);
    EXPECT_FALSE(flo->stripVec->alter_src(flo, src, made));
    // Released by the three sinks in turn: the buffer goes to the cache
    // only with the third.
    for (CARD16 tag = 2; tag <= 4; tag++) {
        PETex* pet = Def(flo, tag)->peTex;
        if (tag == 4) {
            ASSERT_EQ(made->refCount, 1u);
        }
        // Declares all 81 lines consumed, so free_data may release the sink's strip.
        In(pet)->curUnit = 81;
        flo->stripVec->free_data(flo, pet, In(pet));
        // Two holds gone: the one left may write in place.
        EXPECT_EQ(flo->stripVec->alter_src(flo, src, made), tag >= 3);
        // A returned buffer goes to the front of the cache, so looking at the first entry is
        // enough.
        Strip* front = ListFirst(&flo->floTex->stripCache);
        EXPECT_EQ(front && front->data == buffer, tag == 4);
    }
    flo_shutdown(flo);
}

TEST_F(StripManagerTest, AlterSrcIsFalseWhileClonedAndTrueAfter) {
    FloDef* flo = Linked({{kSource, {}}, {kSink, {1}}}, Lines(100, 10));
    ASSERT_TRUE(Init(flo, 1));
    MakeLines(flo, 1, 0, 10);
    PETex* src = Def(flo, 1)->peTex;
    Strip* s = ListFirst(&Out(src)->strips);
    EXPECT_TRUE(flo->stripVec->alter_src(flo, src, s));
    Strip* c = clone_strip(flo, s);
    EXPECT_FALSE(flo->stripVec->alter_src(flo, src, s));
    // The clone is refused as well as the original, since a write through either would change what
    // the other reads.
    EXPECT_FALSE(flo->stripVec->alter_src(flo, src, c));
    free_strip(flo, c);
    EXPECT_TRUE(flo->stripVec->alter_src(flo, src, s));
    // An external strip stands for memory that is not the server's to write, so a single holder is
    // not enough.
    s->external = 1;
    EXPECT_FALSE(flo->stripVec->alter_src(flo, src, s));
    // Put back so that shutdown treats the buffer as the server's own again.
    s->external = 0;
    flo_shutdown(flo);
}

TEST_F(StripManagerTest, BandZeroIsReplicatedIntoBandsOneAndTwo) {
    FloDef* flo = Linked({{kSource, {}}, {kClientImport, {1}}, {kSink, {2}}}, Lines(100, 10));
    ASSERT_TRUE(Init(flo, 1));
    PEDef* ped = Def(flo, 2);
    PETex* pet = ped->peTex;
    Receptor* r = &pet->receptor[0];
    // Mask 6 is binary 110, meaning bands 1 and 2. It has to be set before InitReceptor, which
    // prepares the copies from it.
    r->band[0].replicateMask = 6;
    ASSERT_TRUE(InitReceptor(flo, ped, r, 0, 1, 0xff, 0));
    EXPECT_EQ(pet->inputsPending, 1u);
    EXPECT_EQ(flo->floTex->importsPending, 1u);
    // Band 0 alone waits for data, though all three bands accept it: pending is 1 while accepting
    // is 7.
    EXPECT_EQ(r->pending, 1);
    EXPECT_EQ(r->accepting, 7);
    EXPECT_EQ(r->watched, 7);
    for (CARD8 b = 1; b < 3; b++) {
        // The copied formats keep their own band number but take the layout of band 0.
        EXPECT_EQ(r->band[b].format->band, b);
        EXPECT_EQ(r->band[b].format->pitch, r->band[0].format->pitch);
    }
    MakeLines(flo, 1, 0, 10);
    flo->stripVec->put_data(flo, Def(flo, 1)->peTex, Out(Def(flo, 1)->peTex));
    for (Band& band : r->band) {
        EXPECT_EQ(Queue(&band).size(), 1u);
        EXPECT_EQ(band.unitsAvailable, 10u);
    }
    // One strip of ten lines arrived and readied all three bands at once.
    EXPECT_EQ(r->ready, 7);
    flo_shutdown(flo);
}

TEST_F(StripManagerTest, TheUnitThatReachesTheThresholdPushesTheElementOnce) {
    // At 10000 bytes a line, each strip holds one line, so put_data can deliver units one at a
    // time.
    FloDef* flo = Linked({{kSource, {}}, {kSink, {1}}}, Lines(10000, 8));
    ASSERT_TRUE(Init(flo, 1));
    PEDef* sink = Def(flo, 2);
    ASSERT_TRUE(InitReceptors(flo, sink, 0, 5));
    PETex* src = Def(flo, 1)->peTex;
    for (CARD32 y = 0; y < 5; y++) {
        MakeLines(flo, 1, y, y + 1);
        flo->stripVec->put_data(flo, src, Out(src));
        // With a threshold of 5, the unit at y = 4 is the fifth and puts the sink on the ready
        // list.
        EXPECT_EQ(ReadyCount(flo), y < 4 ? 0 : 1) << y;
        EXPECT_EQ(sink->peTex->receptor[0].ready, y < 4 ? 0 : 1);
    }
    EXPECT_EQ(sink->peTex->scheduledBands, 1);
    MakeLines(flo, 1, 5, 6);
    flo->stripVec->put_data(flo, src, Out(src));
    // The sixth unit finds the sink already scheduled and must not queue it again.
    EXPECT_EQ(ReadyCount(flo), 1);
    flo_shutdown(flo);
}

TEST_F(StripManagerTest, UnitsNeverPassThe32BitLimit) {
    FormatRec stream{STREAM_DATA, 0, 0, 8, 0, 0, 0, 8, 0};
    FloDef* flo = Linked({{kSource, {}}, {kSink, {1}}}, stream);
    ASSERT_TRUE(Init(flo, 1));
    PETex* src = Def(flo, 1)->peTex;
    Band* out = Out(src);
    // The three positions move together, which leaves the band empty but close to the limit,
    // without producing four billion bytes.
    out->curUnit = out->keptStart = out->keptEnd = 0xfffffff0u;
    EXPECT_TRUE(flo->stripVec->make_bytes(flo, src, out, 0xf, FALSE));
    // 0xfffffff0 + 0xf lands exactly on the last value and is allowed; one more unit would wrap to
    // 0, so it is refused as an allocation error.
    EXPECT_EQ(out->keptEnd, 0xffffffffu);
    out->curUnit = out->keptEnd;
    EXPECT_EQ(flo->stripVec->make_bytes(flo, src, out, 1, FALSE), nullptr);
    EXPECT_EQ(ErrorCode(flo), xieErrNoFloAlloc);
    flo_shutdown(flo);
}

TEST_F(StripManagerTest, LineMapsTooLargeAreAllocErrors) {
    FloDef* flo = Linked({{kSource, {}}, {kSink, {1}}}, Lines(100, 10));
    PEDef* ped = Def(flo, 1);
    EXPECT_FALSE(InitEmitter(flo, ped, 0xffffffffu, -1));
    EXPECT_EQ(ErrorCode(flo), xieErrNoFloAlloc);
    // The failed request leaves no map behind for shutdown to deal with.
    EXPECT_EQ(Out(ped->peTex)->lineMap, nullptr);
    flo_shutdown(flo);
}

TEST_F(StripManagerTest, MapDataAddressesEveryLineAcrossStrips) {
    FloDef* flo = Linked({{kSource, {}}, {kSink, {1}}}, Lines(100, 100));
    PEDef* ped = Def(flo, 1);
    ASSERT_TRUE(InitEmitter(flo, ped, 4, -1));
    Band* out = Out(ped->peTex);
    ASSERT_TRUE(flo->stripVec->map_data(flo, ped->peTex, out, 0, 79, 4, FALSE));
    std::vector<Strip*> q = Queue(out);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(out->lineMap[0], q[0]->data + 79 * 100);
    EXPECT_EQ(out->lineMap[1], q[0]->data + 80 * 100);
    EXPECT_EQ(out->lineMap[2], q[1]->data);
    EXPECT_EQ(out->lineMap[3], q[1]->data + 100);
    // Starting at entry 1, four lines would need five entries, and the map was made with four.
    EXPECT_FALSE(flo->stripVec->map_data(flo, ped->peTex, out, 1, 0, 4, FALSE));
    flo_shutdown(flo);
}

TEST_F(StripManagerTest, GetDataGathersUnitsThatSpanStrips) {
    FormatRec stream{STREAM_DATA, 0, 0, 8, 0, 0, 0, 8, 0};
    FloDef* flo = Linked({{kSource, {}}, {kSink, {1}}}, stream);
    ASSERT_TRUE(Init(flo, 2));
    PETex* sink = Def(flo, 2)->peTex;
    Band* in = In(sink);
    CARD8 a[6] = {1, 2, 3, 4, 5, 6}, b[6] = {7, 8, 9, 10, 11, 12};
    for (CARD8* data : {a, b}) {
        // With FALSE as its last argument the strip uses the array supplied on the next line. The
        // start comes from keptEnd, giving 0 for the first strip and 6 for the second.
        Strip* s = make_strip(flo, in->format, in->keptEnd, 6, 6, FALSE);
        s->data = data;
        ListAppend(&in->strips, s);
        // The counts are kept by hand, because no put_data delivers these strips.
        in->keptEnd += 6;
        in->unitsAvailable += 6;
    }
    in->curUnit = 4;
    // Units 4 to 8 are two bytes from the end of a and three from the start of b, so they must be
    // gathered somewhere else to lie side by side.
    CARD8* got = flo->stripVec->get_data(flo, sink, in, 5, FALSE);
    ASSERT_TRUE(got);
    EXPECT_EQ(std::vector<CARD8>(got, got + 5), (std::vector<CARD8>{5, 6, 7, 8, 9}));
    // The client's bytes are not written.
    EXPECT_EQ(a[5], 6);
    EXPECT_EQ(b[0], 7);
    // All twelve units are consumed, so both strips go.
    in->curUnit = 12;
    flo->stripVec->free_data(flo, sink, in);
    EXPECT_EQ(in->unitsAvailable, 0u);
    EXPECT_TRUE(ListEmpty(&in->strips));
    flo_shutdown(flo);
}

#ifndef NDEBUG
TEST_F(StripManagerTest, ReleasedBuffersArePoisonedInDebugBuilds) {
    FloDef* flo = Linked({{kSource, {}}, {kSink, {1}}}, Lines(100, 10));
    ASSERT_TRUE(Init(flo, 1));
    MakeLines(flo, 1, 0, 10);
    PETex* src = Def(flo, 1)->peTex;
    // A known filling that differs from the poison, over the ten lines of 100 bytes.
    std::memset(ListFirst(&Out(src)->strips)->data, 0x11, 1000);
    Out(src)->curUnit = 10;
    // Nobody takes the strip: it is released to the cache.
    Out(src)->final = 0;
    // With no band emitting, put_data has no consumer to deliver to.
    src->emitting = 0;
    flo->stripVec->put_data(flo, src, Out(src));
    Strip* cached = ListFirst(&flo->floTex->stripCache);
    ASSERT_TRUE(cached && cached->data);
    // The whole 8192-byte buffer is checked, not just the 1000 bytes that held lines.
    for (CARD32 i = 0; i < cached->bufSize; i++)
        ASSERT_EQ(cached->data[i], 0xa5) << i;
    // Reused as it was left.
    Strip* again = make_strip(flo, Out(src)->format, 0, 1, 8192, TRUE);
    EXPECT_EQ(again, cached);
    EXPECT_EQ(again->data[0], 0xa5);
    free_strip(nullptr, again);
    flo_shutdown(flo);
}
#endif

TEST_F(StripManagerTest, DebriefGivesEveryStripItsOwnBuffer) {
    FloDef* flo = Linked({{kSource, {}}, {kSink, {1}}}, Lines(100, 10));
    ASSERT_TRUE(Init(flo, 1));
    MakeLines(flo, 1, 0, 10);
    PETex* src = Def(flo, 1)->peTex;
    Strip* s = ListFirst(&Out(src)->strips);
    s->data[0] = 42;
    StripLst from{}, to{};
    Strip* shared = clone_strip(flo, s);
    Strip* sole = clone_strip(flo, clone_strip(flo, s));
    free_strip(flo, sole->parent); // only sole holds its parent now
    ListAppend(&from, shared);
    ListAppend(&from, sole);
    CARD8 client[4] = {9, 9, 9, 9};
    Strip* ext = make_strip(flo, Out(src)->format, 0, 4, 4, FALSE);
    // This strip points at the test's own array, so it can be kept only as a copy.
    ext->data = client;
    ListAppend(&from, ext);
    ASSERT_TRUE(DebriefStrips(&from, &to));
    EXPECT_TRUE(ListEmpty(&from));
    for (Strip* t = ListFirst(&to); t; t = ListNext(&to, t)) {
        EXPECT_EQ(t->parent, nullptr);
        // A format belongs to an element of the flo, so strips kept beyond the flo carry none.
        EXPECT_EQ(t->format, nullptr);
        EXPECT_FALSE(t->external);
        EXPECT_NE(t->data, client);
    }
    EXPECT_EQ(ListFirst(&to)->data[0], 42);
    // The contents were copied: s is still held here and keeps its buffer.
    EXPECT_NE(ListFirst(&to)->data, s->data);
    EXPECT_EQ(ListLast(&to)->data[0], 9);
    EXPECT_EQ(s->refCount, 1u); // no copy holds it any more
    FreeStrips(&to);
    flo_shutdown(flo);
}

TEST_F(StripManagerTest, MakeBytesGrowsTheLastStripThenStartsAnother) {
    FormatRec stream{STREAM_DATA, 0, 0, 8, 0, 0, 0, 8, 0};
    FloDef* flo = Linked({{kSource, {}}, {kSink, {1}}}, stream);
    ASSERT_TRUE(Init(flo, 1));
    PETex* src = Def(flo, 1)->peTex;
    Band* out = Out(src);
    CARD8* at = flo->stripVec->make_bytes(flo, src, out, 100, FALSE);
    ASSERT_TRUE(at);
    std::memset(at, 1, 100);
    out->curUnit = 100;
    at = flo->stripVec->make_bytes(flo, src, out, 100, FALSE);
    ASSERT_TRUE(at);
    std::memset(at, 2, 100);
    ASSERT_EQ(Queue(out).size(), 1u);
    // 100 + 100 bytes fit the 8192-byte buffer, so the strip grows in place.
    EXPECT_EQ(Queue(out)[0]->unitCount, 200u);
    out->curUnit = 200;
    // 200 + 8000 is 8200, eight more than the buffer holds, so a second strip starts at unit 200.
    at = flo->stripVec->make_bytes(flo, src, out, 8000, FALSE);
    ASSERT_TRUE(at);
    std::memset(at, 3, 8000);
    ASSERT_EQ(Queue(out).size(), 2u);
    EXPECT_EQ(Queue(out)[1]->unitStart, 200u);
    EXPECT_EQ(out->keptEnd, 8200u);
    EXPECT_EQ(out->unitsAvailable, 8200u);
    // A run across the two strips is made contiguous.
    out->curUnit = 150;
    // Units 150 to 249 exist already: fifty come from the end of the first strip, filled with 2,
    // and fifty from the start of the second, filled with 3.
    at = flo->stripVec->make_bytes(flo, src, out, 100, FALSE);
    ASSERT_TRUE(at);
    EXPECT_EQ(at[0], 2);
    EXPECT_EQ(at[49], 2);
    EXPECT_EQ(at[50], 3);
    EXPECT_EQ(at[99], 3);
    flo_shutdown(flo);
}

TEST_F(StripManagerTest, PassStripSharesTheDataUnderTheOutputFormat) {
    FloDef* flo = Linked({{kSource, {}}, {kFilter, {1}}, {kSink, {2}}}, Lines(100, 10));
    for (CARD16 tag = 1; tag <= 3; tag++)
        ASSERT_TRUE(Init(flo, tag));
    PEDef* filter = Def(flo, 2);
    filter->outFormat[0].levels = 2; // tells the two formats apart
    MakeLines(flo, 1, 0, 10);
    PETex* src = Def(flo, 1)->peTex;
    flo->stripVec->put_data(flo, src, Out(src));
    PETex* pet = filter->peTex;
    Strip* in = ListFirst(&In(pet)->strips);
    ASSERT_TRUE(in && in->final);
    ASSERT_TRUE(flo->stripVec->pass_strip(flo, pet, Out(pet), in));
    std::vector<Strip*> got = Queue(In(Def(flo, 3)->peTex));
    ASSERT_EQ(got.size(), 1u);
    // The data pointer is the same, so nothing was copied on the way through the filter.
    EXPECT_EQ(got[0]->data, in->data);
    EXPECT_EQ(got[0]->format, &filter->outFormat[0]);
    EXPECT_TRUE(Out(pet)->final);
    EXPECT_EQ(pet->emitting, 0);
    // Its last output gone, the filter's input is taken down too.
    EXPECT_EQ(pet->receptor[0].accepting, 0);
    EXPECT_TRUE(ListEmpty(&In(pet)->strips));
    flo_shutdown(flo);
}

TEST_F(StripManagerTest, ImportStripsQueuesClonesOfAResourcesStrips) {
    FloDef* flo = Linked({{kSource, {}}, {kSink, {1}}}, Lines(100, 100));
    ASSERT_TRUE(Init(flo, 2));
    PETex* sink = Def(flo, 2)->peTex;
    StripLst stored{};
    // Made without a flo or a format, the way strips stored in a resource are kept.
    Strip* a = make_strip(nullptr, nullptr, 0, 81, 8192, TRUE);
    Strip* b = make_strip(nullptr, nullptr, 81, 19, 8192, TRUE);
    b->final = 1;
    ListAppend(&stored, a);
    ListAppend(&stored, b);
    ASSERT_TRUE(flo->stripVec->import_strips(flo, sink, In(sink), &stored));
    EXPECT_EQ(In(sink)->unitsAvailable, 100u);
    EXPECT_EQ(In(sink)->keptEnd, 100u);
    EXPECT_TRUE(In(sink)->final);
    // The final strip came with the import, so the sink has no more input to wait for.
    EXPECT_EQ(sink->receptor[0].pending, 0);
    EXPECT_EQ(sink->inputsPending, 0u);
    EXPECT_EQ(a->refCount, 2u);
    flo_shutdown(flo);
    // Shutdown drops the clones' references but leaves the stored strips to their owner, which
    // frees them below.
    EXPECT_EQ(a->refCount, 1u);
    EXPECT_EQ(b->refCount, 1u);
    FreeStrips(&stored);
}

TEST_F(StripManagerTest, BypassSrcCopiesWhatIsLeftThenPassesStripsStraightOn) {
    FloDef* flo = Linked({{kSource, {}}, {kStall, {1}}, {kSink, {2}}}, Lines(100, 100));
    for (CARD16 tag = 1; tag <= 3; tag++)
        ASSERT_TRUE(Init(flo, tag));
    PETex* src = Def(flo, 1)->peTex;
    PETex* filter = Def(flo, 2)->peTex;
    PETex* sink = Def(flo, 3)->peTex;
    MakeLines(flo, 1, 0, 81);
    flo->stripVec->put_data(flo, src, Out(src));
    In(filter)->curUnit = 1; // one line was consumed
    // The output is set to continue at unit 1, matching the line the filter has already used up.
    Out(filter)->curUnit = 1;
    Out(filter)->keptStart = Out(filter)->keptEnd = 1;
    flo->stripVec->bypass_src(flo, filter, In(filter));
    EXPECT_EQ(filter->receptor[0].bypass, 1);
    EXPECT_EQ(filter->emitting, 0);
    std::vector<Strip*> got = Queue(In(sink));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]->unitStart, 1u);
    EXPECT_EQ(got[0]->unitCount, 80u);
    // Gathered into one result, so that a bad copy gives one failure and not up to 8000.
    bool same = true;
    for (CARD32 y = 0; y < 80; y++)
        for (CARD32 x = 0; x < 100; x++)
            same = same && got[0]->data[y * 100 + x] == Pattern(y + 1, x);
    EXPECT_TRUE(same);
    // The next strip goes to the sink as it is.
    MakeLines(flo, 1, 81, 100);
    flo->stripVec->put_data(flo, src, Out(src));
    got = Queue(In(sink));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1]->unitStart, 81u);
    EXPECT_TRUE(got[1]->final);
    flo_shutdown(flo);
}

TEST_F(StripManagerTest, EndingAClientExportBandCountsItOnce) {
    FloDef* flo = Linked({{kSource, {}}, {kClientExport, {1}}}, Lines(100, 10));
    ASSERT_TRUE(Init(flo, 2));
    PEDef* ped = Def(flo, 2);
    EXPECT_EQ(flo->floTex->exportsPending, 1u);
    EXPECT_EQ(ped->outActive, 1);
    // With data still waiting, the first call ends the band but leaves the export pending until
    // the client has fetched it.
    ped->outAvail = 1; // data still to be fetched
    flo->stripVec->disable_dst(flo, ped->peTex, Out(ped->peTex));
    EXPECT_EQ(ped->outActive, 0);
    EXPECT_EQ(flo->floTex->exportsPending, 1u);
    EXPECT_EQ(ped->peTex->receptor[0].accepting, 0);
    ped->outAvail = 0;
    flo->stripVec->disable_dst(flo, ped->peTex, Out(ped->peTex));
    // The band had ended already, so a second call must leave the count alone even though no data
    // is waiting now.
    EXPECT_EQ(flo->floTex->exportsPending, 1u);
    flo_shutdown(flo);
}

} // namespace
