// The structure walker with a recording execute table: descents, element
// order, the path it keeps, start paths and search hits.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "base/xalloc.h"
#include "core/swap/swap.h"
#include "pex/device/ddcontext.h"
#include "pex/device/ddpex.h"
#include "pex/device/ddrender.h"
#include "pex/device/ddstruct.h"
#include "pex/device/elemdata.h"
#include "pex/device/traverse.h"
#include "pex/protocol/pexcontext.h"
#include "support/test_screen.h"

namespace {

using namespace pexdd;

std::map<XID, DeviceHandle*> named;

DeviceHandle* Resolve(XID id) {
    auto it = named.find(id);
    return it == named.end() ? nullptr : it->second;
}

struct Seen {
    int type;
    CARD32 value;      // the first word after the header
    CARD32 levels;     // attribute levels on the context's stack
    CARD32 pathLength; // entries of the current path
    CARD32 offset;     // the last entry's count
};
std::vector<Seen> seen;

int Recording(ddRenderer* r, ddElement* e) {
    const puList* p = r->currentPath;
    const CARD32 n = p->numObj;
    seen.push_back({e->elementType, LoadAt<CARD32>(FormOf<CARD8>(e) + 4), r->context->depth, n,
                    n ? static_cast<const ddElementRef*>(p->pList)[n - 1].offset : 0});
    return Success;
}

struct Commands {
    std::vector<CARD8> bytes;
    CARD32 count = 0;
    Commands& Add(CARD16 type, std::vector<CARD32> words) {
        const std::size_t at = bytes.size();
        bytes.resize(at + 4 + words.size() * 4);
        StoreAt<CARD16>(&bytes[at], type);
        StoreAt<CARD16>(&bytes[at + 2], static_cast<CARD16>(words.size() + 1));
        for (std::size_t i = 0; i < words.size(); i++)
            StoreAt<CARD32>(&bytes[at + 4 + i * 4], words[i]);
        count++;
        return *this;
    }
    Commands& Execute(XID id) { return Add(kElementExecuteStructure, {id}); }
    Commands& Colour(CARD32 v) { return Add(1, {v}); } // marker type, kept as given
    Commands& PickId(CARD32 v) { return Add(68, {v}); }
    Commands& Marker() { return Add(79, {0, 0, 0}); } // one point
};

class TraverseTest : public tsupport::TestScreenFixture {
  protected:
    void SetUp() override {
        TestScreenFixture::SetUp();
        PexErrorBase = 0;
        pPEXBuffer = diInitPEXBuffer();
        named.clear();
        seen.clear();
        SetImmediateStructureResolver(Resolve);
        pixmap_ = pScreen->CreatePixmap(pScreen, 100, 100, 8);
        r_ = static_cast<ddRenderer*>(Xalloc(sizeof(ddRenderer)));
        ASSERT_EQ(miInitRendererDefaults(r_), Success);
        r_->drawable = &pixmap_->drawable;
        ASSERT_EQ(InitRenderer(r_), Success);
        ASSERT_EQ(BeginRendering(r_, &pixmap_->drawable), Success);
        table_.fill(Recording);
        table_[kElementExecuteStructure] = execute_structure_OC;
        r_->executeTable = table_;
    }
    void TearDown() override {
        SetImmediateStructureResolver(nullptr);
        miFreeRendererParts(r_);
        Xfree(r_);
        for (auto& [id, h] : named)
            DeleteStructure(h, id);
        named.clear();
        diFreePEXBuffer(pPEXBuffer);
        pPEXBuffer = nullptr;
        pScreen->DestroyPixmap(pixmap_);
        TestScreenFixture::TearDown();
    }
    DeviceHandle* New(XID id, const Commands& c) {
        auto* h = static_cast<DeviceHandle*>(Xalloc(sizeof(DeviceHandle)));
        h->id = id;
        EXPECT_EQ(CreateStructure(h), Success);
        named[id] = h;
        CARD8* record = nullptr;
        EXPECT_EQ(StoreElements(h, c.count, c.bytes.data(), c.bytes.size(), Resolve, &record),
                  Success);
        Xfree(record);
        return h;
    }
    std::vector<int> Types() const {
        std::vector<int> t;
        for (const Seen& s : seen)
            t.push_back(s.type);
        return t;
    }

    Pixmap* pixmap_ = nullptr;
    ddRenderer* r_ = nullptr;
    ddExecuteTable table_{};
};

TEST_F(TraverseTest, AChildExecutedTwiceRunsTwiceUnderTheAttributesOfEachCall) {
    New(2, Commands{}.Colour(20).Marker());
    DeviceHandle* a = New(1, Commands{}.Colour(1).Execute(2).Colour(2).Execute(2).Marker());
    TraversalState st;
    ASSERT_EQ(BeginStructure(r_, 1), Success);
    ASSERT_EQ(traverser(r_, a, 1, StructOf(a)->numElements, nullptr, nullptr, &st), Success);
    ASSERT_EQ(EndStructure(r_), Success);
    EXPECT_EQ(st.depth, 0);
    EXPECT_EQ(Types(), (std::vector<int>{1, 1, 79, 1, 1, 79, 79}));
    const std::vector<CARD32> values = {1, 20, 0, 2, 20, 0, 0}; // 0: a marker
    const std::vector<CARD32> levels = {2, 3, 3, 2, 3, 3, 2};
    const std::vector<CARD32> offsets = {1, 1, 2, 3, 1, 2, 5};
    for (std::size_t i = 0; i < seen.size(); i++) {
        if (seen[i].type != 79) {
            EXPECT_EQ(seen[i].value, values[i]) << i;
        }
        EXPECT_EQ(seen[i].levels, levels[i]) << i;
        EXPECT_EQ(seen[i].pathLength, levels[i] - 1) << i;
        EXPECT_EQ(seen[i].offset, offsets[i]) << i;
    }
    // The levels are popped again.
    EXPECT_EQ(r_->context->depth, 1u);
    EXPECT_EQ(r_->currentPath->numObj, 0u);
}

TEST_F(TraverseTest, AnImmediateExecuteWalksTheNetworkInElementOrder) {
    New(3, Commands{}.Colour(30));
    New(2, Commands{}.Colour(20).Execute(3).Colour(21));
    New(1, Commands{}.Colour(10).Execute(2).Colour(11));
    const Commands oc = Commands{}.Execute(1);
    ASSERT_EQ(RenderOCs(r_, oc.count, oc.bytes.data(), oc.bytes.size()), Success);
    std::vector<CARD32> values;
    for (const Seen& s : seen)
        values.push_back(s.value);
    EXPECT_EQ(values, (std::vector<CARD32>{10, 20, 30, 21, 11}));
    // The zero element of the executed structure counts in the path.
    EXPECT_EQ(seen[0].offset, 2u);
    EXPECT_EQ(r_->context->depth, 1u);
}

TEST_F(TraverseTest, AStructureNoLongerNamedRunsNothing) {
    const Commands oc = Commands{}.Execute(77);
    ASSERT_EQ(RenderOCs(r_, oc.count, oc.bytes.data(), oc.bytes.size()), Success);
    EXPECT_TRUE(seen.empty());
}

TEST_F(TraverseTest, PickIdentifiersAreInheritedAndTheParentsOwnComesBack) {
    New(2, Commands{}.Marker().PickId(9).Marker());
    DeviceHandle* a = New(1, Commands{}.PickId(5).Execute(2).Marker());
    ddTraversePick pick{0, 0, puCreateList(PU_PICK_PATH)};
    // Every primitive is a hit, each detectable by its name; the walk takes
    // each hit's status back.
    r_->mode = MI_REND_PICKING;
    r_->context->top->currentNameSet.bits[0] = 1;
    r_->context->pickInclusion.bits[0] = 1;
    ASSERT_EQ(ValidateFilters(r_, r_->context, 0x30003), Success);
    r_->executeTable[79] = [](ddRenderer* r, ddElement* e) {
        r->context->pickStatus = 1;
        return Recording(r, e);
    };
    TraversalState st;
    ASSERT_EQ(traverser(r_, a, 1, 2, &pick, nullptr, &st), Success);
    EXPECT_EQ(r_->context->pickStatus, 0);
    // The last hit is the child's second marker: {1, 2, 5} then {2, 3, 9}.
    ASSERT_EQ(pick.status, 1);
    ASSERT_EQ(pick.path->numObj, 2u);
    auto* p = static_cast<ddPickPath*>(pick.path->pList);
    EXPECT_EQ(p[0].structure, named[1]);
    EXPECT_EQ(p[0].offset, 2u);
    EXPECT_EQ(p[0].pickid, 5u);
    EXPECT_EQ(p[1].structure, named[2]);
    EXPECT_EQ(p[1].offset, 3u);
    EXPECT_EQ(p[1].pickid, 9u);
    EXPECT_EQ(st.pickId, 9u);

    // The parent's own marker after the child is under 5 again, and a path
    // order of 1 puts this level first.
    pick.pathOrder = 1;
    TraversalState again;
    ASSERT_EQ(traverser(r_, a, 1, 3, &pick, nullptr, &again), Success);
    ASSERT_EQ(pick.path->numObj, 1u);
    p = static_cast<ddPickPath*>(pick.path->pList);
    EXPECT_EQ(p[0].offset, 3u);
    EXPECT_EQ(p[0].pickid, 5u);
    puDeleteList(pick.path);
}

TEST_F(TraverseTest, AStartPathIsFollowedBeforePrimitivesCount) {
    New(2, Commands{}.Marker().Marker().Marker());
    DeviceHandle* a = New(1, Commands{}.Marker().Execute(2).Marker());
    const ddPickPath start[2] = {{named[1], 2, 0}, {named[2], 2, 0}};
    ASSERT_EQ(puAddToList(start, 2, r_->pickStartPath), Success);
    TraversalState st;
    st.mode = TRAVERSE_PICK_START;
    ASSERT_EQ(traverser(r_, a, 1, 3, nullptr, nullptr, &st), Success);
    // Only what follows the path's end: the child's third marker and the
    // parent's last.
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(st.mode, TRAVERSE_EXECUTE);
}

TEST_F(TraverseTest, ASearchStopsAtItsCeilingAndAFoundPathIsFilledOnTheWayBack) {
    New(2, Commands{}.Colour(1).Colour(2));
    DeviceHandle* a = New(1, Commands{}.Execute(2).Marker());
    ddTraverseSearch search{1, 2, puCreateList(PU_ELEMENT_REFS), puCreateList(PU_ELEMENT_REFS)};
    const ddElementRef start{StructureRef::ByHandle(a), 0};
    ASSERT_EQ(puAddToList(&start, 1, search.startPath), Success);
    TraversalState st;
    st.mode = TRAVERSE_SEARCH_START;
    ASSERT_EQ(traverser(r_, a, 1, 2, nullptr, &search, &st), Success);
    // Not found at the child's last element: the parent's marker is never
    // reached.
    EXPECT_EQ(search.status, 1);
    EXPECT_EQ(st.mode, TRAVERSE_STOP);
    EXPECT_EQ(Types(), (std::vector<int>{1, 1}));

    // A hit in the child: the path is {1, 1}, {2, 1}.
    seen.clear();
    New(3, Commands{}.Marker());
    DeviceHandle* b = New(4, Commands{}.Execute(3));
    search.ceiling = 1;
    search.status = 1;
    r_->context->searchStatus = 2;
    search.startPath->numObj = 0;
    TraversalState found;
    ASSERT_EQ(traverser(r_, b, 1, 1, nullptr, &search, &found), Success);
    EXPECT_EQ(search.status, 2);
    ASSERT_EQ(search.path->numObj, 2u);
    auto* p = static_cast<ddElementRef*>(search.path->pList);
    EXPECT_EQ(p[0].structure.handle, b);
    EXPECT_EQ(p[0].offset, 1u);
    EXPECT_EQ(p[1].structure.handle, named[3]);
    EXPECT_EQ(p[1].offset, 1u);
    puDeleteList(search.startPath);
    puDeleteList(search.path);
}

TEST_F(TraverseTest, NoWalkGoesBelowTheNestingBound) {
    DeviceHandle* a = New(1, Commands{}.Marker());
    TraversalState st;
    st.depth = kMaxNetworkDepth;
    EXPECT_EQ(traverser(r_, a, 1, 1, nullptr, nullptr, &st), BadAlloc);
    EXPECT_TRUE(seen.empty());
}

// Elements whose words together pass the bound are refused before any is
// drawn, whether the range is the whole structure or a part of it, and a
// part within the bound is drawn.
TEST_F(TraverseTest, StoredRangesPastTheWorkBoundAreRefusedBeforeDrawing) {
    // Polylines of the longest length a command can have.
    constexpr int kVertices = 21844;
    const std::vector<CARD32> zeros(3 * kVertices, 0);
    Commands c;
    CARD32 words = 0;
    while (words <= kMaxTraversalWork) {
        c.Add(85, zeros);
        words += 1 + 3 * kVertices;
    }
    DeviceHandle* h = New(0x300, c);
    const CARD32 n = c.count;
    for (const ddElementRange range :
         {ddElementRange{{0, 1}, {2, 0}}, ddElementRange{{0, 1}, {0, static_cast<INT32>(n)}},
          ddElementRange{{0, 0}, {2, 0}}}) {
        seen.clear();
        EXPECT_EQ(RenderElements(r_, h, range), BadAlloc);
        EXPECT_TRUE(seen.empty());
    }
    seen.clear();
    EXPECT_EQ(RenderElements(r_, h, {{0, 2}, {2, 0}}), Success);
    EXPECT_EQ(seen.size(), n - 1);
}

// The work of immediate ExecuteStructure commands counts each one, however
// many like commands come before them and however alike they are.
TEST_F(TraverseTest, ImmediateExecutesCountBehindRunsOfLikeCommands) {
    // Each level executes the one below twice: work doubles with depth.
    XID below = 0x100;
    New(below, Commands().Marker());
    for (XID id = 0x101; id <= 0x10C; id++) {
        New(id, Commands().Execute(below).Execute(below));
        below = id;
    }
    BeginWorkCount();
    const std::uint64_t each = NetworkWork(named[below]);
    ASSERT_GT(each, 0u);
    const CARD32 enough = static_cast<CARD32>(kMaxTraversalWork / each);
    ASSERT_GT(enough, 2u);
    for (CARD32 executes : {enough, enough + 1}) {
        SCOPED_TRACE(executes);
        Commands c;
        for (int i = 0; i < 1000; i++)
            c.Colour(1);
        c.Marker();
        for (CARD32 i = 0; i < executes; i++)
            c.Execute(below);
        c.Colour(1).Colour(1);
        EXPECT_EQ(CheckCommandsWork(c.count, c.bytes.data(), c.bytes.size()),
                  executes * each > kMaxTraversalWork ? BadAlloc : Success);
    }
}

// Counted in the same pass as the lookups, the first ExecuteStructure that
// names no structure is still found past the bound, behind like commands,
// and the count alone gives the bound's answer.
TEST_F(TraverseTest, LookupsGoOnPastTheWorkBound) {
    XID below = 0x100;
    New(below, Commands().Marker());
    for (XID id = 0x101; id <= 0x10C; id++) {
        New(id, Commands().Execute(below).Execute(below));
        below = id;
    }
    BeginWorkCount();
    const CARD32 over = static_cast<CARD32>(kMaxTraversalWork / NetworkWork(named[below])) + 1;
    struct Row {
        const char* what;
        CARD32 executes;       // of the network, before the others
        std::vector<XID> then; // executed after them
        bool missing;
        XID id;
        int work;
    };
    const std::vector<Row> rows = {
        {"past the bound, then none", over, {0x777, 0x778}, true, 0x777, Success},
        {"within it, then none", 1, {0x100, 0x779}, true, 0x779, Success},
        {"past the bound, all there", over, {0x100}, false, 0, BadAlloc},
        {"within it, all there", 1, {0x100}, false, 0, Success},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Commands c;
        for (CARD32 i = 0; i < row.executes; i++)
            c.Execute(below);
        for (int i = 0; i < 50; i++)
            c.Colour(1);
        for (XID id : row.then)
            c.Execute(id);
        bool missing = !row.missing;
        XID id = 0;
        EXPECT_EQ(CheckCommandsWork(c.count, c.bytes.data(), c.bytes.size(), &missing, &id),
                  row.work);
        EXPECT_EQ(missing, row.missing);
        if (row.missing) {
            EXPECT_EQ(id, row.id);
        } else {
            EXPECT_EQ(CheckCommandsWork(c.count, c.bytes.data(), c.bytes.size()), row.work);
        }
    }
}

} // namespace
