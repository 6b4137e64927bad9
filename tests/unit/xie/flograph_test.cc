// The photoflo graph over element lists made here, in both byte
// orders, with element types of the tests' own in the parser table:
// ordering, its Source and Element errors, editing, preparation, bounds of
// the list, and freeing everything that was made.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/swap/swap.h"
#include "support/xie_elements.h"
#include "unit/core/core_fixture.h"
#include "xie/runtime/flo.h"
#include "xie/runtime/xieerrors.h"
#include "xie/runtime/xiemalloc.h"

namespace {

// Test element: header, input count (16-bit), the sources (16-bit each),
// padded to 4 bytes.  The types stand in for an import, a process and a
// client-data export.
constexpr CARD16 kImport = 1, kProcess = 9, kExport = 31, kOtherProcess = 10;

std::vector<CARD16> prepared; // phototags, in preparation order
// Phototag at which TestPrep fails. Elements are numbered from 1, so 0 matches none and every
// preparation succeeds.
CARD16 failPrepAt = 0;

// Records the tag before it decides, so an element that fails is in `prepared` too. On a failure
// it both raises the error on the flo and returns FALSE.
Bool TestPrep(FloDef* flo, PEDef* ped) {
    prepared.push_back(ped->phototag);
    if (ped->phototag != failPrepAt) return TRUE;
    ErrGeneric(flo, ped, xieErrNoFloMatch);
    return FALSE;
}
const DIVector testVec = {TestPrep, nullptr};

// Shared tail of the three parsers below. They differ just in the flags they pass, and each
// element they make gets testVec, which is how TestPrep comes to be called.
PEDef* TestParse(FloDef* flo, CARD16 tag, const xieTypElement* pe, CARD8 flags) {
    return tsupport::ParseTestElement(flo, tag, pe, flags, &testVec);
}
PEDef* ParseImport(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    return TestParse(flo, tag, pe, PE_IMPORT);
}
PEDef* ParseProcess(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    return TestParse(flo, tag, pe, PE_PROCESS);
}
PEDef* ParseExport(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    return TestParse(flo, tag, pe, PE_EXPORT | PE_CLIENT_EXPORT);
}

using List = tsupport::ElementList;

// The parameter is the client's byte order, true for swapped. The same value goes to the client
// and to each List, so the bytes built and the order MakeFlo reads them in agree.
class FloGraphTest : public CoreFixture, public ::testing::WithParamInterface<bool> {
  protected:
    // The order matters: the table is saved before its entries are replaced, and ALLOCS is read
    // last, so that blocks made for the client and the base fixture do not count as left behind.
    void SetUp() override {
        CoreFixture::SetUp();
        std::memcpy(saved_, MakeTable, sizeof saved_);
        MakeTable[kImport] = ParseImport;
        MakeTable[kProcess] = ParseProcess;
        MakeTable[kOtherProcess] = ParseProcess;
        MakeTable[kExport] = ParseExport;
        client_ = NewClient(2);
        client_->swapped = GetParam();
        prepared.clear();
        failPrepAt = 0;
        allocs_ = ALLOCS;
    }
    // Compares the count before the base fixture is torn down, so it covers just what the test
    // body made. A test that gets a flo must therefore free it itself. The parser table is global
    // and has to be put back for whatever runs next in this process.
    void TearDown() override {
        EXPECT_EQ(ALLOCS, allocs_) << "blocks left behind";
        std::memcpy(MakeTable, saved_, sizeof saved_);
        CoreFixture::TearDown();
    }
    List NewList() const { return List(GetParam()); }
    // Builds a flo from the whole list. badLength starts TRUE so that the check passes only if
    // MakeFlo itself cleared it. A flo with a bad graph or element still comes back non-null, with
    // the error in its image, so callers look at FloErrorCode as well.
    FloDef* Make(List& list) {
        Bool badLength = TRUE;
        FloDef* flo = MakeFlo(client_, list.Count(), list.Data(), list.Size(), &badLength);
        EXPECT_FALSE(badLength);
        return flo;
    }
    // Phototags along the ordered list. Elements that no export reaches are not on it.
    static std::vector<CARD16> Order(FloDef* flo) {
        std::vector<CARD16> tags;
        for (PEDef* ped = DAGFirst(flo); ped; ped = DAGNext(flo, ped))
            tags.push_back(ped->phototag);
        return tags;
    }
    // The tag and type are compared with plain numbers under both parameters, so the image must
    // hold them in the server's own order even for a swapped client.
    static CARD16 ErrorTag(const FloDef* flo) { return LoadAt<CARD16>(flo->errorImage + 16); }
    static CARD16 ErrorType(const FloDef* flo) { return LoadAt<CARD16>(flo->errorImage + 18); }

    ElementParser saved_[xieNumElementTypes];
    Client* client_ = nullptr;
    std::int32_t allocs_ = 0;
};

TEST_P(FloGraphTest, SourcesComeBeforeTheirConsumers) {
    // 1 import, 2 unreached import, 3 process of 1, 4 export of 3,
    // 5 export of 1, 6 process of 1 and 3 with a missing second source.
    List list = NewList();
    list.Add(kImport, {}).Add(kImport, {}).Add(kProcess, {1}).Add(kExport, {3});
    list.Add(kExport, {6}).Add(kProcess, {1, 0, 3});
    FloDef* flo = Make(list);
    ASSERT_TRUE(flo);
    EXPECT_EQ(FloErrorCode(flo), 0);
    // Export 4 needs 3, which needs 1, giving 1, 3, 4. Export 5 draws on 6, whose sources 1 and 3
    // are already placed, so 6 and 5 follow. Nothing leads back to 2.
    EXPECT_EQ(Order(flo), (std::vector<CARD16>{1, 3, 4, 6, 5}));
    EXPECT_EQ(flo->floFlags, FLO_MODIFIED);
    // The import heads the import chain; the last export heads the export
    // chain, which runs back to the first.
    EXPECT_EQ(DAGFirst(flo), flo->peArray[1]);
    EXPECT_EQ(flo->peArray[5]->chain, flo->peArray[4]);
    EXPECT_EQ(flo->peArray[4]->chain, nullptr);
    // 1 feeds 6 (pushed last, so first) then 3.
    InputDef* c = flo->peArray[1]->outChain;
    ASSERT_TRUE(c);
    EXPECT_EQ(c->ownDef, flo->peArray[6]);
    ASSERT_TRUE(c->nextConsumer);
    EXPECT_EQ(c->nextConsumer->ownDef, flo->peArray[3]);
    EXPECT_EQ(c->nextConsumer->nextConsumer, nullptr);
    // A source of 0 means no source: the input keeps a null srcDef and no error is raised.
    EXPECT_EQ(flo->peArray[6]->inFlo[1].srcDef, nullptr);
    // The unreached import was parsed but is never prepared.
    ASSERT_TRUE(flo->peArray[2]);
    // A null flink is how an element that was left out of the ordered list can be told.
    EXPECT_EQ(flo->peArray[2]->peLink.flink, nullptr);
    PrepFlo(flo);
    EXPECT_EQ(FloErrorCode(flo), 0);
    // Element 2 must be missing here as well, so preparation has to follow the ordered list and
    // not peArray.
    EXPECT_EQ(prepared, Order(flo));
    FreeFlo(flo);
}

// The sources here have higher tags than their consumers, so links cannot be made until the entire
// list is parsed. Import 3 is placed ahead of export 1; export 2 then finds it already on the list
// and must not add it again.
TEST_P(FloGraphTest, TwoExportsOfOneImportOrderItOnceFirst) {
    List list = NewList();
    list.Add(kExport, {3}).Add(kExport, {3}).Add(kImport, {});
    FloDef* flo = Make(list);
    ASSERT_TRUE(flo);
    EXPECT_EQ(Order(flo), (std::vector<CARD16>{3, 1, 2}));
    InputDef* c = flo->peArray[3]->outChain;
    ASSERT_TRUE(c && c->nextConsumer);
    EXPECT_EQ(c->ownDef, flo->peArray[2]);
    EXPECT_EQ(c->nextConsumer->ownDef, flo->peArray[1]);
    FreeFlo(flo);
}

TEST_P(FloGraphTest, BadSourcesAreSourceErrorsOfTheConsumer) {
    // In the cycle row the search runs from export 3 to 1 to 2, and 2 names 1, which is still
    // being worked on, so the error names 2. In the last row export 2 is good itself, but its
    // source 1 asks for 9 out of 2 elements, so the error names 1.
    struct Case {
        const char* what;
        std::vector<std::pair<CARD16, std::vector<CARD16>>> elements;
        CARD16 tag; // of the element the error names
    } cases[] = {
        {"export of itself", {{kExport, {1}}}, 1},
        {"cycle", {{kProcess, {2}}, {kProcess, {1}}, {kExport, {1}}}, 2},
        {"export as a source", {{kImport, {}}, {kExport, {1}}, {kExport, {2}}}, 3},
        {"source above the count", {{kImport, {}}, {kExport, {3}}}, 2},
        {"source above the count, deeper", {{kProcess, {9}}, {kExport, {1}}}, 1},
    };
    for (const Case& c : cases) {
        List list = NewList();
        for (const auto& [type, srcs] : c.elements)
            list.Add(type, srcs);
        FloDef* flo = Make(list);
        ASSERT_TRUE(flo) << c.what;
        EXPECT_EQ(FloErrorCode(flo), xieErrNoFloSource) << c.what;
        EXPECT_EQ(ErrorTag(flo), c.tag) << c.what;
        // A flo that already holds an error must get through PrepFlo without a single element
        // being prepared.
        PrepFlo(flo);
        EXPECT_TRUE(prepared.empty()) << c.what;
        FreeFlo(flo);
    }
}

TEST_P(FloGraphTest, UnknownTypesAreElementErrors) {
    for (CARD16 type : {CARD16{38}, CARD16{0xffff}, CARD16{0}}) {
        List list = NewList();
        list.Add(kImport, {}).Add(type, {});
        FloDef* flo = Make(list);
        ASSERT_TRUE(flo);
        EXPECT_EQ(FloErrorCode(flo), xieErrNoFloElement) << type;
        EXPECT_EQ(ErrorTag(flo), 2) << type;
        EXPECT_EQ(ErrorType(flo), type);
        // The refused element leaves its slot null, so FreeFlo has to step over it and still free
        // import 1.
        EXPECT_EQ(flo->peArray[2], nullptr);
        FreeFlo(flo);
    }
}

// Every served parser meets an element of its header alone, at the very end
// of the list's bytes: it must find the element too short without reading
// past it.
TEST_P(FloGraphTest, ElementsOfAHeaderAloneAreTooShortForEveryParser) {
    // Puts the server's own parsers back over the test ones from SetUp. TearDown copies the same
    // table again, which changes nothing.
    std::memcpy(MakeTable, saved_, sizeof saved_);
    for (CARD16 type = 1; type < xieNumElementTypes; type++) {
        List list = NewList();
        // Lengths count 4-byte units, so 1 is exactly the header.
        list.Header(type, 1);
        FloDef* flo = Make(list);
        ASSERT_TRUE(flo) << type;
        int code = FloErrorCode(flo);
        EXPECT_TRUE(code == xieErrNoFloLength || code == xieErrNoFloElement)
            << type << ": " << code;
        FreeFlo(flo);
    }
}

TEST_P(FloGraphTest, ListsThatPassTheirEndAreRefused) {
    // After a good import, length 0 would not move the walk forward, length 3 claims 12 bytes
    // where 4 are left, and the cut of 2 leaves half a header.
    struct Case {
        const char* what;
        CARD16 length;
        std::size_t cut; // bytes taken off the list's end
    } cases[] = {{"length 0", 0, 0}, {"body past the end", 3, 0}, {"header past the end", 1, 2}};
    for (const Case& c : cases) {
        List list = NewList();
        list.Add(kImport, {}).Header(kExport, c.length);
        // Starts at the opposite value to the one expected, as in Make. No flo is returned to
        // free, so the import parsed first has to be freed by MakeFlo, which TearDown's count
        // checks.
        Bool badLength = FALSE;
        FloDef* flo = MakeFlo(client_, list.Count(), list.Data(), list.Size() - c.cut, &badLength);
        EXPECT_EQ(flo, nullptr) << c.what;
        EXPECT_TRUE(badLength) << c.what;
    }
    // More elements than bytes.
    List list = NewList();
    list.Add(kImport, {});
    Bool badLength = FALSE;
    // The count promises two elements but the bytes end after the first.
    EXPECT_EQ(MakeFlo(client_, 2, list.Data(), list.Size(), &badLength), nullptr);
    EXPECT_TRUE(badLength);
}

TEST_P(FloGraphTest, ALongChainIsOrderedWithoutRecursion) {
    // export <- process <- ... <- import, every element sourcing the next.
    constexpr CARD16 n = 65535;
    List list = NewList();
    list.Add(kExport, {2});
    // Stopping below n keeps tag + 1 at 65535 or less, so the source does not wrap to 0 and the
    // loop can end.
    for (CARD16 tag = 2; tag < n; tag++)
        list.Add(kProcess, {static_cast<CARD16>(tag + 1)});
    list.Add(kImport, {});
    FloDef* flo = Make(list);
    ASSERT_TRUE(flo);
    EXPECT_EQ(FloErrorCode(flo), 0);
    std::vector<CARD16> order = Order(flo);
    ASSERT_EQ(order.size(), n);
    // The list runs backwards through the tags: order[0] is import 65535 and order[65534] is
    // export 1.
    for (CARD16 i = 0; i < n; i++)
        ASSERT_EQ(order[i], n - i);
    FreeFlo(flo);
}

TEST_P(FloGraphTest, PreparationStopsAtTheFirstFailure) {
    List list = NewList();
    list.Add(kImport, {}).Add(kProcess, {1}).Add(kExport, {2});
    FloDef* flo = Make(list);
    ASSERT_TRUE(flo);
    failPrepAt = 2;
    PrepFlo(flo);
    // 2 is listed because TestPrep records before it fails; 3 shows that nothing after it was
    // tried.
    EXPECT_EQ(prepared, (std::vector<CARD16>{1, 2}));
    EXPECT_EQ(FloErrorCode(flo), xieErrNoFloMatch);
    FreeFlo(flo);
}

TEST_P(FloGraphTest, EditReplacesParametersOnlyWhenTypeAndSourcesMatch) {
    List list = NewList();
    list.Add(kImport, {}).Add(kProcess, {1}).Add(kExport, {2});
    FloDef* flo = Make(list);
    ASSERT_TRUE(flo);
    // A new flo and its elements start out marked modified. Clearing both marks lets the checks
    // below tell whether an edit set them.
    flo->floFlags = 0;
    flo->peArray[2]->peFlags &= static_cast<CARD8>(~PE_MODIFIED);
    // The address of the element's parameters stands for its contents: the same pointer means that
    // nothing was replaced.
    const xieTypElement* before = flo->peArray[2]->elemRaw;

    // kOtherProcess has the same parser as kProcess, so that row differs by type number alone. The
    // source rows change the value first and then the count.
    struct Case {
        const char* what;
        CARD16 type;
        std::vector<CARD16> srcs;
        int code;
    } refused[] = {{"another type", kOtherProcess, {1}, xieErrNoFloElement},
                   {"type 38", 38, {1}, xieErrNoFloElement},
                   {"other sources", kProcess, {3}, xieErrNoFloSource},
                   {"more sources", kProcess, {1, 1}, xieErrNoFloSource}};
    for (const Case& c : refused) {
        // Clears the previous row's error, so that the code and tag checked below come from this
        // edit.
        std::memset(flo->errorImage, 0, sizeof flo->errorImage);
        List edit = NewList();
        edit.Add(c.type, c.srcs);
        Bool badLength = TRUE;
        // The two tags are the first and last element replaced, both included. An element that
        // does not match is an error in the image and not a bad length, so badLength must come
        // back FALSE.
        EXPECT_FALSE(EditFlo(flo, 2, 2, edit.Data(), edit.Size(), &badLength)) << c.what;
        EXPECT_FALSE(badLength);
        EXPECT_EQ(FloErrorCode(flo), c.code) << c.what;
        EXPECT_EQ(ErrorTag(flo), 2) << c.what;
        EXPECT_EQ(flo->peArray[2]->elemRaw, before) << c.what;
        EXPECT_EQ(flo->floFlags, 0) << c.what;
        EXPECT_FALSE(flo->peArray[2]->peFlags & PE_MODIFIED);
    }
    // A good first replacement and a bad second one: neither is put in.
    std::memset(flo->errorImage, 0, sizeof flo->errorImage);
    List two = NewList();
    two.Add(kProcess, {1}).Add(kImport, {});
    Bool badLength = FALSE;
    // Element 3 is an export and an import is offered for it. The match for 2 is held back until
    // the entire range has been checked, so a refused edit changes nothing.
    EXPECT_FALSE(EditFlo(flo, 2, 3, two.Data(), two.Size(), &badLength));
    EXPECT_EQ(flo->peArray[2]->elemRaw, before);

    std::memset(flo->errorImage, 0, sizeof flo->errorImage);
    List good = NewList();
    good.Add(kProcess, {1});
    ASSERT_TRUE(EditFlo(flo, 2, 2, good.Data(), good.Size(), &badLength));
    EXPECT_NE(flo->peArray[2]->elemRaw, before);
    EXPECT_TRUE(flo->peArray[2]->peFlags & PE_MODIFIED);
    EXPECT_EQ(flo->floFlags, FLO_MODIFIED);
    // The order and links are those of the first definition.
    EXPECT_EQ(Order(flo), (std::vector<CARD16>{1, 2, 3}));
    EXPECT_EQ(flo->peArray[1]->outChain->ownDef, flo->peArray[2]);

    List cut = NewList();
    // Claims 20 bytes where the list holds a 4-byte header, so this is refused as a bad length.
    cut.Header(kProcess, 5);
    EXPECT_FALSE(EditFlo(flo, 2, 2, cut.Data(), cut.Size(), &badLength));
    EXPECT_TRUE(badLength);
    FreeFlo(flo);
}

TEST_P(FloGraphTest, DefinitionsAreMadeEmptyAndNumbered) {
    PEDef* ped = MakePEDef(2, 12, 16);
    ASSERT_TRUE(ped);
    EXPECT_EQ(ped->inCnt, 2);
    EXPECT_EQ(ped->peFlags, PE_MODIFIED);
    // The private area starts with its own size in a 32-bit field, here the 16 asked for.
    EXPECT_EQ(LoadAt<CARD32>(ped->elemPvt), 16u);
    for (int b = 0; b < 3; b++) {
        EXPECT_EQ(ped->outFormat[b].band, b);
        EXPECT_TRUE(ListEmpty(&ped->outStrips[b]));
        EXPECT_EQ(ped->inFlo[1].inFormat[b].band, b);
    }
    EXPECT_EQ(ped->inFlo[1].index, 1);
    // Returns null, so a caller can free and clear its pointer in one assignment; a null argument
    // is accepted.
    EXPECT_EQ(FreePEDef(ped), nullptr);
    EXPECT_EQ(FreePEDef(nullptr), nullptr);
    // Sizes of 0 give null pointers, not empty blocks.
    PEDef* bare = MakePEDef(0, 0, 0);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->elemRaw, nullptr);
    EXPECT_EQ(bare->elemPvt, nullptr);
    FreePEDef(bare);
}

// Runs each test twice, with false for the server's byte order and true for a swapped client.
INSTANTIATE_TEST_SUITE_P(BothOrders, FloGraphTest, ::testing::Values(false, true));

} // namespace
