// The structure store: element pointer and edit modes, labels and search,
// the links ExecuteStructure makes, cycle and depth refusal, the network
// and path inquiries, and the life of a deleted structure still held.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <vector>

#include "base/xalloc.h"
#include "core/swap/swap.h"
#include "pex/device/ddpex.h"
#include "pex/device/ddstruct.h"
#include "pex/device/elemdata.h"
#include "pex/device/elements.h"
#include "pex/device/pulist.h"
#include "pex/protocol/pexcontext.h"
#include "pex/protocol/pexreply.h"

namespace {

using namespace pexdd;

// This lives at file scope because StoreElements takes Resolve as a plain function that gets
// nothing but an id, so the lookup cannot reach members of the fixture. It also tells TearDown
// which structures are still to be deleted.
std::map<XID, DeviceHandle*> named;

// An id that is not in the map gives null, which is how a test presents an unknown structure such
// as 0x99. Using find keeps the lookup from adding a null entry.
DeviceHandle* Resolve(XID id) {
    auto it = named.find(id);
    return it == named.end() ? nullptr : it->second;
}

// Commands in server form.
struct Commands {
    // Commands stand back to back, each a four-byte header of type and length followed by its data
    // words.
    std::vector<CARD8> bytes;
    CARD32 count = 0;
    // Add(3, {4, 4}) appends 12 bytes: type 3, length 3, then the two words. The returned
    // reference lets calls be chained on a temporary.
    Commands& Add(CARD16 type, std::vector<CARD32> words) {
        // The place is kept as an offset, since the resize may move the buffer and leave an
        // earlier pointer dangling.
        const std::size_t at = bytes.size();
        bytes.resize(at + 4 + words.size() * 4);
        StoreAt<CARD16>(&bytes[at], type);
        // The length is in four-byte words and counts the header, so a command without data has
        // length 1.
        StoreAt<CARD16>(&bytes[at + 2], static_cast<CARD16>(words.size() + 1));
        for (std::size_t i = 0; i < words.size(); i++)
            StoreAt<CARD32>(&bytes[at + 4 + i * 4], words[i]);
        count++;
        return *this;
    }
    Commands& Label(INT32 v) { return Add(kElementLabel, {static_cast<CARD32>(v)}); }
    Commands& Execute(XID id) { return Add(kElementExecuteStructure, {id}); }
    Commands& Colour(CARD32 v) { return Add(3, {v}); }
};

constexpr int kOcError = PEXOutputCommandError; // PexErrorBase is 0 here

// Each test builds its structures with New, edits them through Store and reads them back with
// Elements, Pointer and Count. New registers a handle in named, and Delete or TearDown ends it, so
// a test that calls DeleteStructure itself must also drop the map entry.
class StructureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The tests compare returned codes with the PEX error constants directly, so the base is
        // set before anything can fail.
        PexErrorBase = 0;
        pPEXBuffer = diInitPEXBuffer();
        ASSERT_TRUE(pPEXBuffer);
        named.clear();
    }
    void TearDown() override {
        // DeleteStructure cannot reach this map, so the iteration stays valid while the structures
        // go. The null check covers an entry that indexing with [] created for an id never made.
        for (auto& [id, h] : named)
            if (h) DeleteStructure(h, id);
        named.clear();
        diFreePEXBuffer(pPEXBuffer);
        pPEXBuffer = nullptr;
    }
    DeviceHandle* New(XID id) {
        auto* h = static_cast<DeviceHandle*>(Xalloc(sizeof(DeviceHandle)));
        h->id = id;
        // EXPECT is used because the fatal ASSERT macros need a function returning void.
        EXPECT_EQ(CreateStructure(h), Success);
        named[id] = h;
        return h;
    }
    // The entry is erased so that TearDown does not delete the structure a second time. A test's
    // own copy of the handle pointer is not cleared and may be read afterwards only while
    // something else holds the structure.
    void Delete(XID id) {
        DeleteStructure(named[id], id);
        named.erase(id);
    }
    // A caller that passes record takes over the error record and must Xfree it; otherwise it is
    // freed here. The return value is the code from StoreElements, unchanged.
    int Store(DeviceHandle* h, const Commands& c, CARD8** record = nullptr) {
        CARD8* r = nullptr;
        const int err = StoreElements(h, c.count, c.bytes.data(), c.bytes.size(), Resolve, &r);
        if (record)
            *record = r;
        else
            Xfree(r);
        return err;
    }
    static ddStructure* S(DeviceHandle* h) { return StructOf(h); }
    static CARD32 Pointer(DeviceHandle* h) { return S(h)->currentOffset; }
    // The entry argument is the address of a handle pointer (&q, not q), because the untyped list
    // is compared slot by slot as raw pointer bytes. Duplicates are counted, which the link tests
    // depend on.
    static CARD32 Count(const puList* l, const void* entry) {
        CARD32 n = 0;
        for (CARD32 i = 0; i < l->numObj; i++)
            n += std::memcmp(static_cast<const CARD8*>(l->pList) + i * sizeof(void*), entry,
                             sizeof(void*)) == 0;
        return n;
    }
    // The first words of each element from offset 1 on: type << 16 | first data word.
    std::vector<CARD32> Elements(DeviceHandle* h) {
        // The reply buffer is shared by the whole test, so a fresh reply is begun before each
        // inquiry; otherwise the words read from pHead could belong to an earlier one.
        PexBeginReply(pPEXBuffer);
        CARD32 count = 0;
        // The range runs from absolute offset 1 to the end: whence 0 counts from the start and
        // whence 2 from the last element.
        EXPECT_EQ(InquireElements(h, {{0, 1}, {2, 0}}, &count, pPEXBuffer), Success);
        std::vector<CARD32> out;
        const CARD8* p = pPEXBuffer->pHead;
        for (CARD32 i = 0; i < count; i++) {
            const CARD16 type = LoadAt<CARD16>(p), length = LoadAt<CARD16>(p + 2);
            // A header-only element has no data word to load and reads as 0. The mask keeps the
            // low 16 bits, so test values must fit in them: colour 7 gives 0x30007.
            out.push_back(CARD32{type} << 16 | (length > 1 ? LoadAt<CARD32>(p + 4) & 0xffff : 0));
            p += length * 4;
        }
        return out;
    }
    // Builds the value Elements yields for one element. The word is not masked here, so it must
    // stay below 0x10000.
    static CARD32 E(CARD16 type, CARD32 word) { return CARD32{type} << 16 | word; }
};

TEST_F(StructureTest, AnEmptyStructureHasEveryPositionAtZero) {
    DeviceHandle* a = New(0x10);
    for (CARD16 whence : {0, 1, 2}) {
        ASSERT_EQ(SetElementPointer(a, {whence, 0}), Success);
        EXPECT_EQ(Pointer(a), 0u);
        // With no elements an offset of 7 has nothing to land on and is clamped to 0 from each of
        // the three starting points.
        ASSERT_EQ(SetElementPointer(a, {whence, 7}), Success);
        EXPECT_EQ(Pointer(a), 0u);
    }
    EXPECT_EQ(SetElementPointer(a, {3, 0}), BadValue);
    PexBeginReply(pPEXBuffer);
    // The preset 99 shows that the inquiry really writes the zero.
    CARD32 count = 99;
    EXPECT_EQ(InquireElements(a, {{0, 0}, {0, 0}}, &count, pPEXBuffer), Success);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(pPEXBuffer->dataSize, 0);
}

TEST_F(StructureTest, InsertingAndReplacingFollowThePointer) {
    DeviceHandle* a = New(0x10);
    ASSERT_EQ(Store(a, Commands().Colour(1).Colour(2)), Success);
    EXPECT_EQ(Pointer(a), 2u);
    ASSERT_EQ(SetElementPointer(a, {0, 0}), Success);
    // From position 0, 7 goes in as element 1 and 8 as element 2, pushing the old pair to 3 and 4.
    ASSERT_EQ(Store(a, Commands().Colour(7).Colour(8)), Success);
    EXPECT_EQ(Pointer(a), 2u) << "on the last one inserted";
    EXPECT_EQ(Elements(a), (std::vector<CARD32>{E(3, 7), E(3, 8), E(3, 1), E(3, 2)}));

    // REPLACE with the pointer at 0 inserts before element 1 and then
    // replaces from there on.
    ASSERT_EQ(SetEditMode(a, kEditReplace), Success);
    ASSERT_EQ(SetElementPointer(a, {0, 0}), Success);
    ASSERT_EQ(Store(a, Commands().Colour(5)), Success);
    EXPECT_EQ(Elements(a), (std::vector<CARD32>{E(3, 5), E(3, 7), E(3, 8), E(3, 1), E(3, 2)}));
    EXPECT_EQ(Pointer(a), 1u);

    // Same type and length keeps the element; another length recreates it.
    ddElement* second = ElementAt(S(a), 2);
    ASSERT_EQ(SetElementPointer(a, {0, 2}), Success);
    ASSERT_EQ(Store(a, Commands().Colour(9)), Success);
    // The same address proves that the element was overwritten in place and not made anew.
    EXPECT_EQ(ElementAt(S(a), 2), second);
    ddElement* third = ElementAt(S(a), 3);
    ASSERT_EQ(SetElementPointer(a, {0, 3}), Success);
    // Two data words make this command three words long against the two of the element it
    // replaces, so the storage cannot be reused.
    ASSERT_EQ(Store(a, Commands().Add(3, {4, 4})), Success);
    EXPECT_NE(ElementAt(S(a), 3), third);
    EXPECT_EQ(S(a)->numElements, 5u);
    // totalSize counts words, headers included: four elements of 2 and one of 3 give 11.
    EXPECT_EQ(S(a)->totalSize, 4 * 2u + 3);

    // On the last element: it is replaced and the next is appended.
    ASSERT_EQ(SetElementPointer(a, {2, 0}), Success);
    // The pointer stands on element 5, so 11 replaces it; 12 then finds no element 6 and is
    // appended.
    ASSERT_EQ(Store(a, Commands().Colour(11).Colour(12)), Success);
    EXPECT_EQ(Elements(a),
              (std::vector<CARD32>{E(3, 5), E(3, 9), E(3, 4), E(3, 1), E(3, 11), E(3, 12)}));
    EXPECT_EQ(Pointer(a), 6u);
    // Written straight into the record, past SetEditMode, so that the store itself meets a mode it
    // does not know.
    S(a)->editMode = 7;
    EXPECT_EQ(Store(a, Commands().Colour(1)), BadImplementation);
}

TEST_F(StructureTest, AFailingCommandKeepsTheEarlierOnesAndReportsThem) {
    DeviceHandle* a = New(0x10);
    struct Case {
        CARD16 mode;
        CARD32 pointerAfter;
    };
    // Both modes keep the two good commands but leave the pointer differently: an insertion that
    // fails leaves it at 0, where it began, while REPLACE has moved on to 2 with the commands it
    // finished.
    for (Case c : {Case{kEditInsert, 0}, Case{kEditReplace, 2}}) {
        // On the first pass there is nothing to delete; on the second this clears the two elements
        // the first one left and puts the pointer back to 0.
        DeleteElements(a, {{0, 1}, {2, 0}});
        ASSERT_EQ(SetEditMode(a, c.mode), Success);
        Commands cmds;
        // The label comes without its data word and is refused. It is third of four, so the 4
        // behind it must not show up in the structure.
        cmds.Colour(1).Colour(2).Add(kElementLabel, {}).Colour(4);
        CARD8* record = nullptr;
        EXPECT_EQ(Store(a, cmds, &record), kOcError);
        ASSERT_TRUE(record);
        // The record starts like an X error: a zero byte, the code, and the resource id at byte 4.
        // Bytes 12 and 14 hold the type of the refused command and its index from 0, here 2
        // because two commands went before it.
        EXPECT_EQ(record[0], 0);
        EXPECT_EQ(record[1], kOcError);
        EXPECT_EQ(LoadAt<CARD32>(record + 4), 0x10u);
        EXPECT_EQ(LoadAt<CARD16>(record + 12), kElementLabel);
        EXPECT_EQ(LoadAt<CARD16>(record + 14), 2);
        Xfree(record);
        EXPECT_EQ(Elements(a), (std::vector<CARD32>{E(3, 1), E(3, 2)}));
        EXPECT_EQ(Pointer(a), c.pointerAfter);
    }
    // A type outside the tables fails the same way.
    CARD8* record = nullptr;
    EXPECT_EQ(Store(a, Commands().Add(105, {}), &record), kOcError);
    ASSERT_TRUE(record);
    EXPECT_EQ(LoadAt<CARD16>(record + 12), 105);
    Xfree(record);
}

TEST_F(StructureTest, RangesAndLabels) {
    DeviceHandle* a = New(0x10);
    ASSERT_EQ(
        Store(a, Commands().Colour(1).Colour(2).Colour(3).Label(8).Label(5).Colour(6).Colour(7)),
        Success);
    // Both ends past the end: the last element only.
    ASSERT_EQ(DeleteElements(a, {{0, 40}, {2, 9}}), Success);
    EXPECT_EQ(Elements(a),
              (std::vector<CARD32>{E(3, 1), E(3, 2), E(3, 3), E(76, 8), E(76, 5), E(3, 6)}));
    EXPECT_EQ(Pointer(a), 6u);
    // Label 5 stands at offset 5: -10 from it lands on the end.
    ASSERT_EQ(SetElementPointer(a, {0, 0}), Success);
    ASSERT_EQ(SetElementPointerAtLabel(a, 5, -10), Success);
    EXPECT_EQ(Pointer(a), 6u);
    ASSERT_EQ(SetElementPointer(a, {0, 0}), Success);
    // Label 8 is element 4, and -1 from there gives 3.
    ASSERT_EQ(SetElementPointerAtLabel(a, 8, -1), Success);
    EXPECT_EQ(Pointer(a), 3u);
    EXPECT_EQ(SetElementPointerAtLabel(a, 99, 0), PEXLabelError);

    CARD16 status;
    CARD32 found;
    // Type 0 in a search list stands for every element type.
    const CARD16 any[] = {0}, label[] = {76}, colour[] = {3};
    // Direction 1 searches backward and 0 forward. Going backward from 0, type 0 matches the
    // position in front of the first element, hence status 2 (found) with offset 0.
    ASSERT_EQ(ElementSearch(a, {0, 0}, 1, 1, 0, any, nullptr, &status, &found), Success);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(found, 0u);
    // Backward from 5 the search passes the labels at 5 and 4 and stops on the colour at 3.
    ASSERT_EQ(ElementSearch(a, {0, 5}, 1, 1, 0, colour, nullptr, &status, &found), Success);
    EXPECT_EQ(found, 3u);
    // Forward from 1, with every type wanted except colour, elements 1 to 3 are skipped and the
    // label at 4 is found.
    ASSERT_EQ(ElementSearch(a, {0, 1}, 0, 1, 1, any, colour, &status, &found), Success);
    EXPECT_EQ(found, 4u);
    // Exclusion beats inclusion: the labels are wanted, but excluding type 0 rules them out, so
    // status 1 reports that nothing was found.
    ASSERT_EQ(ElementSearch(a, {0, 1}, 0, 1, 1, label, any, &status, &found), Success);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(ElementSearch(a, {0, 1}, 2, 1, 0, any, nullptr, &status, &found), BadValue);

    // Elements between the position and label 8 go; the pointer stays in front.
    ASSERT_EQ(DeleteToLabel(a, {0, 1}, 8), Success);
    EXPECT_EQ(Elements(a), (std::vector<CARD32>{E(3, 1), E(76, 8), E(76, 5), E(3, 6)}));
    EXPECT_EQ(Pointer(a), 1u);
    EXPECT_EQ(DeleteToLabel(a, {0, 1}, 77), PEXLabelError);
    ASSERT_EQ(SetElementPointer(a, {0, 0}), Success);
    ASSERT_EQ(Store(a, Commands().Label(1).Colour(2).Colour(3)), Success);
    // Store left the pointer on element 3, past label 1. Back at 0 both labels lie ahead of it,
    // and the elements at offsets 2 to 4 between them are deleted.
    ASSERT_EQ(SetElementPointer(a, {0, 0}), Success);
    ASSERT_EQ(DeleteBetweenLabels(a, 1, 8), Success);
    EXPECT_EQ(Elements(a), (std::vector<CARD32>{E(76, 1), E(76, 8), E(76, 5), E(3, 6)}));
}

TEST_F(StructureTest, ExecutingTheSameChildTwiceStandsTwiceInEachList) {
    DeviceHandle* p = New(0x10);
    DeviceHandle* q = New(0x11);
    ASSERT_EQ(Store(p, Commands().Execute(0x11).Colour(1).Execute(0x11)), Success);
    // The lists hold one entry for each executing element, not one for each distinct structure, so
    // deleting one of two equal elements must take out exactly one entry on either side.
    EXPECT_EQ(Count(S(p)->children, &q), 2u);
    EXPECT_EQ(Count(S(q)->parents, &p), 2u);
    EXPECT_EQ(Elements(p), (std::vector<CARD32>{E(75, 0x11), E(3, 1), E(75, 0x11)}));
    ASSERT_EQ(DeleteElements(p, {{0, 1}, {0, 1}}), Success);
    EXPECT_EQ(Count(S(p)->children, &q), 1u);
    EXPECT_EQ(Count(S(q)->parents, &p), 1u);
    // An unknown structure is refused.
    EXPECT_EQ(Store(p, Commands().Execute(0x99)), kOcError);
    // Replacing the ExecuteStructure of q by one of q keeps every link.
    ASSERT_EQ(SetEditMode(p, kEditReplace), Success);
    ASSERT_EQ(SetElementPointer(p, {2, 0}), Success);
    ddElement* kept = ElementAt(S(p), 2);
    ASSERT_EQ(Store(p, Commands().Execute(0x11)), Success);
    // The element is reused in place, so its old link must be dropped and the new one made without
    // the count on either side drifting from 1.
    EXPECT_EQ(ElementAt(S(p), 2), kept);
    EXPECT_EQ(Count(S(p)->children, &q), 1u);
    EXPECT_EQ(Count(S(q)->parents, &p), 1u);
    ASSERT_EQ(SetEditMode(p, kEditInsert), Success);
    // Deleting the child takes the elements executing it.
    ASSERT_EQ(SetElementPointer(p, {2, 0}), Success);
    // The pointer stands on the element that vanishes with q, so it has to fall back from 2 to 1.
    Delete(0x11);
    EXPECT_EQ(Elements(p), (std::vector<CARD32>{E(3, 1)}));
    EXPECT_EQ(S(p)->children->numObj, 0u);
    EXPECT_EQ(Pointer(p), 1u);
}

TEST_F(StructureTest, CyclesAreRefusedWhereverTheyWouldArise) {
    DeviceHandle* a = New(0x10);
    DeviceHandle* b = New(0x11);
    DeviceHandle* c = New(0x12);
    ASSERT_EQ(Store(a, Commands().Execute(0x11)), Success);
    ASSERT_EQ(Store(b, Commands().Execute(0x12)), Success);
    // The network has two links, a to b and b to c. Summing parents and children separately
    // exposes a refused command that left a link on one side only.
    auto unchanged = [&] {
        EXPECT_EQ(Elements(a), (std::vector<CARD32>{E(75, 0x11)}));
        EXPECT_EQ(Elements(b), (std::vector<CARD32>{E(75, 0x12)}));
        EXPECT_EQ(S(c)->numElements, 0u);
        EXPECT_EQ(S(a)->parents->numObj + S(b)->parents->numObj + S(c)->parents->numObj, 2u);
        EXPECT_EQ(S(a)->children->numObj + S(b)->children->numObj + S(c)->children->numObj, 2u);
    };
    // The three refusals are a executing itself, c closing the ring a, b, c, and b closing the
    // short ring with a.
    EXPECT_EQ(Store(a, Commands().Execute(0x10)), kOcError);
    EXPECT_EQ(Store(c, Commands().Execute(0x10)), kOcError);
    EXPECT_EQ(Store(b, Commands().Execute(0x10)), kOcError);
    unchanged();
    // REPLACE over an ExecuteStructure of the same length.
    ASSERT_EQ(SetEditMode(b, kEditReplace), Success);
    ASSERT_EQ(SetElementPointer(b, {0, 1}), Success);
    // Type and length match the element already there, so the cycle has to be noticed before the
    // element is overwritten in place; b must still execute c afterwards.
    EXPECT_EQ(Store(b, Commands().Execute(0x10)), kOcError);
    ASSERT_EQ(SetEditMode(b, kEditInsert), Success);
    unchanged();
    // A's element copied into C or B closes a cycle only when it comes back.
    EXPECT_EQ(CopyElements(a, {{0, 1}, {0, 1}}, c, {0, 0}), kOcError);
    // The copied element executes b: placed in c it would close b, c, b, and placed in b it would
    // make b execute itself.
    EXPECT_EQ(CopyElements(a, {{0, 1}, {0, 1}}, b, {0, 0}), kOcError);
    EXPECT_EQ(CopyStructure(a, c), kOcError);
    unchanged();
    // C's parents executing A instead of C.
    EXPECT_EQ(ChangeStructureReferences(c, a), kOcError);
    unchanged();
    // What closes nothing is still allowed.
    ASSERT_EQ(CopyElements(b, {{0, 1}, {0, 1}}, a, {2, 0}), Success);
    EXPECT_EQ(Elements(a), (std::vector<CARD32>{E(75, 0x11), E(75, 0x12)}));
    // The parents of b now execute c instead. Element 1 of a changes from 0x11 to 0x12, so c has a
    // as parent twice and b once.
    ASSERT_EQ(ChangeStructureReferences(b, c), Success);
    EXPECT_EQ(Elements(a), (std::vector<CARD32>{E(75, 0x12), E(75, 0x12)}));
    EXPECT_EQ(S(b)->parents->numObj, 0u);
    EXPECT_EQ(Count(S(c)->parents, &a), 2u);
    EXPECT_EQ(Count(S(c)->parents, &b), 1u);
}

TEST_F(StructureTest, ChainsLongerThanTheBoundAreRefused) {
    std::vector<DeviceHandle*> chain;
    for (CARD32 i = 0; i <= kMaxNetworkDepth; i++)
        chain.push_back(New(0x1000 + i));
    // Links chain[0] down to chain[kMaxNetworkDepth - 2]. The last two handles stay unlinked so
    // that they can be tried at the ends.
    for (CARD32 i = 0; i + 2 < kMaxNetworkDepth; i++)
        ASSERT_EQ(Store(chain[i], Commands().Execute(0x1000 + i + 1)), Success) << i;
    // kMaxNetworkDepth - 1 structures in the chain so far; one joins at
    // either end, then no more.
    ASSERT_EQ(Store(chain[kMaxNetworkDepth - 2], Commands().Execute(0x1000 + kMaxNetworkDepth)),
              Success);
    // The chain now holds kMaxNetworkDepth structures, so one more on top is refused just like one
    // more at the bottom.
    EXPECT_EQ(Store(chain[kMaxNetworkDepth - 1], Commands().Execute(0x1000)), kOcError);
    EXPECT_EQ(Store(chain[kMaxNetworkDepth], Commands().Execute(0x1000 + kMaxNetworkDepth - 1)),
              kOcError);
    // Below the middle of the chain, a second short branch still fits.
    EXPECT_EQ(Store(chain[10], Commands().Execute(0x1000 + kMaxNetworkDepth - 1)), Success);
    PexBeginReply(pPEXBuffer);
    CARD32 paths = 0;
    ASSERT_EQ(InquireDescendants(chain[0], 0, 0, &paths, pPEXBuffer), Success);
    // One path is the full chain; the other leaves it at chain[10] for the extra structure and is
    // 12 long. The full one comes first because its element stands first in chain[10], and a path
    // begins with its length.
    EXPECT_EQ(paths, 2u);
    EXPECT_EQ(LoadAt<CARD32>(pPEXBuffer->pHead), kMaxNetworkDepth);
}

TEST_F(StructureTest, WorkstationsFollowExecuteStructureIntoEveryDescendant) {
    DeviceHandle* p = New(0x10);
    DeviceHandle* q = New(0x11);
    DeviceHandle* r = New(0x12);
    // A bare handle on the stack serves as the workstation: the lists record its address, and the
    // postings inquiry reports its id 0x500.
    DeviceHandle wksRecord{0x500, nullptr};
    DeviceHandle* w = &wksRecord;
    ASSERT_EQ(Store(q, Commands().Execute(0x12)), Success);
    ASSERT_EQ(UpdateStructRefs(p, w, REF_POSTING, false), Success);
    ASSERT_EQ(Store(p, Commands().Execute(0x11)), Success);
    EXPECT_EQ(Count(S(q)->appearOn, &w), 1u);
    EXPECT_EQ(Count(S(r)->appearOn, &w), 1u);
    ASSERT_EQ(Store(p, Commands().Execute(0x11)), Success);
    // appearOn has one entry for each link from a parent that appears on the workstation, not one
    // for each path. The second link from p gives q two entries, while r keeps one for its single
    // link from q.
    EXPECT_EQ(Count(S(q)->appearOn, &w), 2u);
    EXPECT_EQ(Count(S(r)->appearOn, &w), 1u);
    ASSERT_EQ(DeleteElements(p, {{0, 1}, {0, 1}}), Success);
    EXPECT_EQ(Count(S(q)->appearOn, &w), 1u);
    EXPECT_EQ(Count(S(r)->appearOn, &w), 1u);
    ASSERT_EQ(DeleteElements(p, {{0, 1}, {0, 1}}), Success);
    // Losing its last link takes q off the workstation, and that in turn withdraws r, though q
    // still executes it.
    EXPECT_EQ(S(q)->appearOn->numObj, 0u);
    EXPECT_EQ(S(r)->appearOn->numObj, 0u);
    // A posting made after the links spreads the same way, and goes with
    // the unposting.
    ASSERT_EQ(Store(p, Commands().Execute(0x11)), Success);
    ASSERT_EQ(UpdateStructRefs(p, w, REF_POSTING, true), Success);
    EXPECT_EQ(S(r)->appearOn->numObj, 0u);
    ASSERT_EQ(UpdateStructRefs(p, w, REF_POSTING, false), Success);
    EXPECT_EQ(Count(S(r)->appearOn, &w), 1u);
    PexBeginReply(pPEXBuffer);
    ASSERT_EQ(get_wks_postings(p, pPEXBuffer), Success);
    EXPECT_EQ(pPEXBuffer->dataSize, 4);
    EXPECT_EQ(LoadAt<CARD32>(pPEXBuffer->pHead), 0x500u);
    // Deleting the posted structure withdraws it everywhere.
    Delete(0x10);
    EXPECT_EQ(S(q)->appearOn->numObj, 0u);
    EXPECT_EQ(S(r)->appearOn->numObj, 0u);
    EXPECT_EQ(S(q)->parents->numObj, 0u);
}

TEST_F(StructureTest, ADeletedStructureHeldByAPathLivesOnUntilLetGo) {
    DeviceHandle* a = New(0x10);
    DeviceHandle* b = New(0x11);
    ASSERT_EQ(Store(b, Commands().Execute(0x10)), Success);
    // The pick path and the search path each count as a separate hold, taken here without a
    // workstation.
    ASSERT_EQ(UpdateStructRefs(a, nullptr, REF_PICK_PATH, false), Success);
    ASSERT_EQ(UpdateStructRefs(a, nullptr, REF_SEARCH_PATH, false), Success);
    Delete(0x10);
    // Deletion with holds outstanding replaces the id by 1 and marks the record freed, but handle
    // and record remain readable. The element of b that executed it goes at once, not with the
    // last release.
    EXPECT_EQ(a->id, 1u);
    ASSERT_TRUE(StructOf(a));
    EXPECT_EQ(S(a)->freed, 1);
    EXPECT_EQ(S(b)->numElements, 0u);
    ASSERT_EQ(UpdateStructRefs(a, nullptr, REF_PICK_PATH, true), Success);
    EXPECT_EQ(a->id, 1u);
    // The last one frees handle and record (the leak checker sees it).
    ASSERT_EQ(UpdateStructRefs(a, nullptr, REF_SEARCH_PATH, true), Success);
}

TEST_F(StructureTest, NetworksAndPaths) {
    // a executes b twice and c; b executes d; c executes d; e executes c.
    DeviceHandle* a = New(0x10);
    DeviceHandle* b = New(0x11);
    DeviceHandle* c = New(0x12);
    DeviceHandle* d = New(0x13);
    DeviceHandle* e = New(0x14);
    ASSERT_EQ(Store(b, Commands().Colour(0).Execute(0x13)), Success);
    ASSERT_EQ(Store(c, Commands().Execute(0x13)), Success);
    ASSERT_EQ(Store(a, Commands().Execute(0x11).Execute(0x12).Execute(0x11)), Success);
    ASSERT_EQ(Store(e, Commands().Execute(0x12)), Success);
    auto words = [] {
        std::vector<CARD32> w;
        for (INT32 i = 0; i < pPEXBuffer->dataSize; i += 4)
            w.push_back(LoadAt<CARD32>(pPEXBuffer->pHead + i));
        return w;
    };
    CARD32 count = 0;
    PexBeginReply(pPEXBuffer);
    ASSERT_EQ(InquireStructureNetwork(a, 0, &count, pPEXBuffer), Success);
    // The walk is depth first in element order, so d is met through b before c, and each structure
    // is listed once although b is executed twice.
    EXPECT_EQ(words(), (std::vector<CARD32>{0x10, 0x11, 0x13, 0x12}));
    PexBeginReply(pPEXBuffer);
    ASSERT_EQ(InquireStructureNetwork(a, 1, &count, pPEXBuffer), Success);
    EXPECT_EQ(words(), (std::vector<CARD32>{0x10, 0x11}))
        << "c has a parent outside, and so d through it";
    EXPECT_EQ(InquireStructureNetwork(a, 2, &count, pPEXBuffer), BadValue);

    PexBeginReply(pPEXBuffer);
    // Order 0 lists a path from the top and depth 0 leaves it uncut. Each path is its length
    // followed by pairs of structure and element offset, with offset 0 for the last structure
    // because the path goes no further.
    ASSERT_EQ(InquireDescendants(a, 0, 0, &count, pPEXBuffer), Success);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(words(), (std::vector<CARD32>{3, 0x10, 1, 0x11, 2, 0x13, 0, //
                                            3, 0x10, 2, 0x12, 1, 0x13, 0, //
                                            3, 0x10, 3, 0x11, 2, 0x13, 0}));
    PexBeginReply(pPEXBuffer);
    // Cut to one pair from the bottom, the three paths all become (d, 0), and equal results are
    // reported once.
    ASSERT_EQ(InquireDescendants(a, 1, 1, &count, pPEXBuffer), Success);
    EXPECT_EQ(words(), (std::vector<CARD32>{1, 0x13, 0})) << "bottom first, once";
    PexBeginReply(pPEXBuffer);
    ASSERT_EQ(InquireDescendants(a, 0, 1, &count, pPEXBuffer), Success);
    // Cut from the top they stay three, since a leaves by elements 1, 2 and 3.
    EXPECT_EQ(words(), (std::vector<CARD32>{1, 0x10, 1, 1, 0x10, 2, 1, 0x10, 3}));

    PexBeginReply(pPEXBuffer);
    ASSERT_EQ(InquireAncestors(d, 0, 0, &count, pPEXBuffer), Success);
    EXPECT_EQ(count, 4u);
    // Parents last first: c (then its parents e, a), then b.
    EXPECT_EQ(words(), (std::vector<CARD32>{3, 0x14, 1, 0x12, 1, 0x13, 0, //
                                            3, 0x10, 2, 0x12, 1, 0x13, 0, //
                                            3, 0x10, 1, 0x11, 2, 0x13, 0, //
                                            3, 0x10, 3, 0x11, 2, 0x13, 0}));
    PexBeginReply(pPEXBuffer);
    ASSERT_EQ(InquireAncestors(d, 0, 1, &count, pPEXBuffer), Success);
    // The same four paths cut to their top pair: (e, 1), (a, 2), (a, 1) and (a, 3), in the order
    // of the full listing.
    EXPECT_EQ(words(), (std::vector<CARD32>{1, 0x14, 1, 1, 0x10, 2, 1, 0x10, 1, 1, 0x10, 3}));
    PexBeginReply(pPEXBuffer);
    ASSERT_EQ(InquireAncestors(d, 1, 2, &count, pPEXBuffer), Success);
    // From the bottom with two pairs the four paths fall together into two: d under element 1 of
    // c, and d under element 2 of b.
    EXPECT_EQ(words(), (std::vector<CARD32>{2, 0x13, 0, 0x12, 1, 2, 0x13, 0, 0x11, 2}));
    EXPECT_EQ(InquireAncestors(d, 2, 0, &count, pPEXBuffer), BadValue);
}

TEST_F(StructureTest, AWideSharedNetworkEndsQuickly) {
    // Every level executes the next twice: 2^40 paths, 41 structures.
    constexpr CARD32 levels = 40;
    for (CARD32 i = 0; i <= levels; i++)
        New(0x100 + i);
    for (CARD32 i = 0; i < levels; i++)
        ASSERT_EQ(Store(named[0x100 + i], Commands().Execute(0x101 + i).Execute(0x101 + i)),
                  Success);
    DeviceHandle wksRecord{0x500, nullptr};
    DeviceHandle* w = &wksRecord;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(UpdateStructRefs(named[0x100], w, REF_POSTING, false), Success);
    // The bottom structure has two links from one parent and so two entries. Counting links
    // instead of paths keeps posting possible here at all.
    EXPECT_EQ(Count(S(named[0x100 + levels])->appearOn, &w), 2u);
    CARD32 count = 0;
    PexBeginReply(pPEXBuffer);
    ASSERT_EQ(InquireStructureNetwork(named[0x100], 0, &count, pPEXBuffer), Success);
    EXPECT_EQ(count, levels + 1);
    PexBeginReply(pPEXBuffer);
    // Listing 2^40 paths is refused with BadAlloc, and no partial answer is left in the reply.
    EXPECT_EQ(InquireDescendants(named[0x100], 0, 0, &count, pPEXBuffer), BadAlloc);
    EXPECT_EQ(pPEXBuffer->dataSize, 0);
    PexBeginReply(pPEXBuffer);
    // Cut to one pair from the bottom the paths would shrink to a single result, yet the request
    // is refused too.
    EXPECT_EQ(InquireDescendants(named[0x100], 1, 1, &count, pPEXBuffer), BadAlloc);
    PexBeginReply(pPEXBuffer);
    EXPECT_EQ(InquireAncestors(named[0x100 + levels], 0, 1, &count, pPEXBuffer), BadAlloc);
    ASSERT_EQ(UpdateStructRefs(named[0x100], w, REF_POSTING, true), Success);
    EXPECT_EQ(S(named[0x100 + levels])->appearOn->numObj, 0u);
    // The limit is deliberately coarse: it tells work that grows with the links from work that
    // grows with the paths.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(StructureTest, CopyStructureTakesModeAndPointer) {
    DeviceHandle* a = New(0x10);
    DeviceHandle* b = New(0x11);
    DeviceHandle* c = New(0x12);
    ASSERT_EQ(Store(a, Commands().Colour(1).Execute(0x12).Colour(3)), Success);
    ASSERT_EQ(Store(b, Commands().Colour(9)), Success);
    ASSERT_EQ(SetElementPointer(a, {0, 2}), Success);
    ASSERT_EQ(SetEditMode(a, kEditReplace), Success);
    ASSERT_EQ(CopyStructure(a, b), Success);
    EXPECT_EQ(Elements(b), Elements(a));
    EXPECT_EQ(Pointer(b), 2u);
    EXPECT_EQ(ElementAt(S(b), 2)->elementType, kElementExecuteStructure);
    EXPECT_EQ(S(b)->editMode, kEditReplace);
    EXPECT_EQ(S(b)->totalSize, S(a)->totalSize);
    // Copying an ExecuteStructure element makes a link of its own, so b becomes a parent of c.
    EXPECT_EQ(Count(S(c)->parents, &b), 1u);
    // Into itself, before its own pointer.
    ASSERT_EQ(CopyElements(a, {{0, 1}, {0, 3}}, a, {0, 1}), Success);
    EXPECT_EQ(S(a)->numElements, 6u);
    // The three copies go in after element 1 and take offsets 2 to 4, even though a is in REPLACE
    // mode. The pointer ends on the last copy, not on 5, where the element it stood on has moved.
    EXPECT_EQ(Pointer(a), 4u);
    EXPECT_EQ(Count(S(c)->parents, &a), 2u);
}

TEST_F(StructureTest, PathsAreValidatedAlongTheNetwork) {
    DeviceHandle* a = New(0x10);
    DeviceHandle* b = New(0x11);
    ASSERT_EQ(Store(a, Commands().Add(68, {7}).Execute(0x11)), Success);
    ASSERT_EQ(Store(b, Commands().Colour(1)), Success);
    puList* path = puCreateList(PU_ELEMENT_REFS);
    // Each entry but the last must name the element that executes the next structure: element 2 of
    // a executes b.
    ddElementRef refs[] = {{StructureRef::ByHandle(a), 2}, {StructureRef::ByHandle(b), 1}};
    ASSERT_EQ(puAddToList(refs, 2, path), Success);
    EXPECT_EQ(ValidateStructurePath(path), Success);
    // Setting the count to 0 empties the list so that it can be filled again for the failing case.
    path->numObj = 0;
    // Element 1 of a is the type 68 element and does not lead to b, which breaks the path.
    refs[0].offset = 1;
    ASSERT_EQ(puAddToList(refs, 2, path), Success);
    EXPECT_EQ(ValidateStructurePath(path), PEXPathError);
    puDeleteList(path);
    puList* pick = puCreateList(PU_PICK_PATH);
    // The third field is the pick id in force at that element. Type 68 sets 7 in a, and b has no
    // such element itself, so the 7 expected there is carried down from a.
    ddPickPath hits[] = {{a, 2, 7}, {b, 1, 7}};
    ASSERT_EQ(puAddToList(hits, 2, pick), Success);
    EXPECT_EQ(ValidateStructurePath(pick), Success);
    pick->numObj = 0;
    // Nothing along the path sets 8, so the offsets still fit but the pick id does not.
    hits[1].pickid = 8;
    ASSERT_EQ(puAddToList(hits, 2, pick), Success);
    EXPECT_EQ(ValidateStructurePath(pick), PEXPathError);
    puDeleteList(pick);
}

} // namespace
