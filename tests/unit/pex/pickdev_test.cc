// Pick devices and pick measures in the device layer: a change is checked
// whole first, and what a device or measure names lives as long as it is
// named.  Anything left behind fails the run under the leak checker.
#include <gtest/gtest.h>

#include <vector>

#include "base/xalloc.h"
#include "core/swap/swap.h"
#include "pex/device/ddpex.h"
#include "pex/device/ddstruct.h"
#include "pex/device/nameset.h"
#include "pex/device/phigswks.h"
#include "pex/device/pickdev.h"
#include "pex/device/pulist.h"
#include "pex/protocol/pexcontext.h"
#include "pex/protocol/pexreply.h"
#include "unit/pex/pexfixture.h"

namespace {

using namespace pexdd;

// Supplies a bare workstation with its pick devices and a reply buffer. Handles made by the
// helpers belong to the test, which frees them or hands them to the resource table.
class PickDeviceTest : public PexFixture {
  protected:
    void SetUp() override {
        PexFixture::SetUp();
        // A workstation record without a drawable: the pick devices alone.
        wks_ = static_cast<DeviceHandle*>(Xcalloc(sizeof(DeviceHandle) + sizeof(void*)));
        // The id is passed back to FreePhigsWks in TearDown, as a resource's delete function would
        // get it.
        wks_->id = 0x500001;
        auto* record = static_cast<ddPhigsWks*>(Xcalloc(sizeof(ddPhigsWks)));
        wks_->deviceData = record;
        ASSERT_EQ(InitPickDevices(record->pickDevices), Success);
        buffer_ = diInitPEXBuffer();
    }
    void TearDown() override {
        // A test that has already let the workstation go, or given it to the resource table, sets
        // wks_ to null so that it is not freed twice.
        if (wks_) FreePhigsWks(wks_, wks_->id);
        diFreePEXBuffer(buffer_);
        PexFixture::TearDown();
    }
    // The handle is zeroed, so it has no device data until one of the create functions fills it
    // in.
    static DeviceHandle* NewHandle(XID id) {
        auto* h = static_cast<DeviceHandle*>(Xcalloc(sizeof(DeviceHandle)));
        h->id = id;
        return h;
    }
    static DeviceHandle* NewStructure(XID id) {
        DeviceHandle* h = NewHandle(id);
        EXPECT_EQ(CreateStructure(h), Success);
        return h;
    }
    static DeviceHandle* NewNameSet(XID id) {
        DeviceHandle* h = NewHandle(id);
        EXPECT_EQ(CreateNameSet(h), Success);
        return h;
    }
    // Device types count from 1 and the array from 0, so type 2 is element 1.
    ddPickDevice& Device(INT16 type) { return WksOf(wks_)->pickDevices[type - 1]; }
    // Returns the whole answer as words, which lets a test compare a device's state before and
    // after in one step. The reply is begun afresh each time, so answers do not pile up in the
    // buffer.
    std::vector<CARD32> Inquire(INT16 type, CARD32 mask) {
        PexBeginReply(buffer_);
        CARD32 count = 0;
        EXPECT_EQ(InquirePickDevice(wks_, type, mask, &count, buffer_), Success);
        std::vector<CARD32> words(static_cast<std::size_t>(buffer_->dataSize) / 4);
        for (std::size_t i = 0; i < words.size(); i++)
            words[i] = LoadAt<CARD32>(buffer_->pHead + i * 4);
        return words;
    }

    DeviceHandle* wks_ = nullptr;
    PexReplyBuffer* buffer_ = nullptr;
};

TEST_F(PickDeviceTest, AChangeWithOneBadValueChangesNothing) {
    DeviceHandle* set = NewNameSet(0x600001);
    DeviceHandle* s = NewStructure(0x600002);
    puList* path = puCreateList(PU_PICK_PATH);
    const ddPickPath entry{s, 0, 0};
    ASSERT_EQ(puAddToList(&entry, 1, path), Success);
    // The untouched state, with nothing yet named by the device.
    const std::vector<CARD32> before = Inquire(1, PEXPDAllItems);
    struct Case {
        CARD32 mask;
        INT16 status, order, echoType, echoSwitch;
    };
    // Each row combines a good path and inclusion set with one bad value: status 2, path order -1,
    // echo type 4, echo type 0, echo switch 2. Taking the good values over before finding the bad
    // one would show in the state or in the counts.
    for (const Case& c :
         {Case{0x1 | 0x2 | 0x4 | 0x8, 2, 1, 1, 0}, Case{0x1 | 0x2 | 0x4 | 0x8, 1, -1, 1, 0},
          Case{0x2 | 0x8 | 0x40, 0, 0, 4, 0}, Case{0x2 | 0x8 | 0x40, 0, 0, 0, 0},
          Case{0x2 | 0x8 | 0x100, 0, 0, 1, 2}}) {
        ddPickDeviceChange change{};
        change.mask = c.mask;
        change.status = c.status;
        change.path = path;
        change.pathOrder = c.order;
        change.inclusion = set;
        change.promptEchoType = c.echoType;
        change.echoSwitch = c.echoSwitch;
        EXPECT_EQ(ChangePickDevice(wks_, 1, change), BadValue) << std::hex << c.mask;
        EXPECT_EQ(Inquire(1, PEXPDAllItems), before);
        // A reference taken and not given back would leave the state equal but keep the set or
        // structure alive for good, so the counts are checked as well.
        EXPECT_EQ(NameSetOf(set)->otherRefs, 0u);
        EXPECT_EQ(StructOf(s)->refCount, 0u);
    }
    ddPickDeviceChange good{};
    good.mask = 0x2 | 0x8;
    good.path = path;
    good.inclusion = set;
    // There are two pick devices, so type 3 is refused even with a change that is good in itself.
    EXPECT_EQ(ChangePickDevice(wks_, 3, good), BadValue);
    EXPECT_EQ(ChangePickDevice(wks_, 1, good), Success);
    EXPECT_EQ(Device(1).path->numObj, 1u);
    EXPECT_EQ(Device(1).inclusion, set);
    EXPECT_EQ(NameSetOf(set)->otherRefs, 1u);
    // The caller's list names the structure too, yet the count is 1: only the device's own copy of
    // the path holds a reference.
    EXPECT_EQ(StructOf(s)->refCount, 1u);
    // The same set again takes no second reference; a new path drops the old.
    EXPECT_EQ(ChangePickDevice(wks_, 1, good), Success);
    EXPECT_EQ(NameSetOf(set)->otherRefs, 1u);
    EXPECT_EQ(StructOf(s)->refCount, 1u);
    // The device has its own copy of the path, so the caller's list can go. Set and structure are
    // freed while the device still names them; its references end with the workstation in
    // TearDown.
    puDeleteList(path);
    FreeNameSet(set, set->id);
    DeleteStructure(s, s->id);
}

TEST_F(PickDeviceTest, DeviceAndMeasureKeepWhatTheyNameUntilTheyGo) {
    DeviceHandle* set = NewNameSet(0x600001);
    DeviceHandle* s = NewStructure(0x600002);
    puList* path = puCreateList(PU_PICK_PATH);
    // The entry asks for pick ID 7 at offset 0 of an empty structure, which cannot be found there.
    const ddPickPath entry{s, 0, 7};
    ASSERT_EQ(puAddToList(&entry, 1, path), Success);
    ddPickDeviceChange change{};
    change.mask = 0x2 | 0x10;
    change.path = path;
    change.exclusion = set;
    // Pick ID 7 is not the one at offset 0: stored, and the Path error.
    ASSERT_EQ(ChangePickDevice(wks_, 2, change), PexErrorBase + PEXPathError);
    // The change was stored in spite of the error, so what follows works on the device's copy.
    puDeleteList(path);

    DeviceHandle* measure = NewHandle(0x600003);
    // The measure starts from the state of device 2 and takes references of its own.
    ASSERT_EQ(CreatePickMeasure(wks_, 2, measure), Success);
    const ddPickMeasure* m = PickMeasureOf(measure);
    EXPECT_EQ(m->workstation, wks_);
    EXPECT_EQ(m->exclusion, set);
    EXPECT_EQ(WksOf(wks_)->refCount, 1u);
    // One reference from the device and one from the measure; the workstation has only the
    // measure's.
    EXPECT_EQ(NameSetOf(set)->otherRefs, 2u);
    EXPECT_EQ(StructOf(s)->refCount, 2u);
    PexBeginReply(buffer_);
    // Starts at 5 so that the 0 below shows it was written.
    CARD32 count = 5;
    ASSERT_EQ(InquirePickMeasure(measure, 0x3, &count, buffer_), Success);
    EXPECT_EQ(count, 0u);
    // One word before the path, the path's count, and one entry of three words: 5 * 4 = 20 bytes.
    // The structure is at 8, its offset at 12 and the pick ID at 16.
    ASSERT_EQ(buffer_->dataSize, 20);
    EXPECT_EQ(LoadAt<CARD32>(buffer_->pHead + 4), 1u);
    EXPECT_EQ(LoadAt<CARD32>(buffer_->pHead + 8), 0x600002u);
    EXPECT_EQ(LoadAt<CARD32>(buffer_->pHead + 16), 7u);

    // Everything it names is freed first: each stays for the measure.
    FreeNameSet(set, set->id);
    DeleteStructure(s, s->id);
    EXPECT_EQ(FreePhigsWks(wks_, wks_->id), Success);
    ASSERT_NE(WksOf(wks_), nullptr);
    // An id of 1 marks a handle whose resource is gone but which is still held. The record behind
    // it must stay readable until the last holder lets go.
    EXPECT_EQ(wks_->id, 1u);
    EXPECT_EQ(s->id, 1u);
    // Without the leading word of the earlier mask the count moves to 0 and the structure's id to
    // 4.
    ASSERT_EQ(InquirePickMeasure(measure, 0x2, &count, buffer_), Success);
    EXPECT_EQ(LoadAt<CARD32>(buffer_->pHead + 4), 1u) << "a freed structure reads as 1";
    // Without a drawable an update is BadDrawable and reads nothing.
    EXPECT_EQ(UpdatePickMeasure(measure, nullptr), BadDrawable);
    // The measure's end lets each go once (the leak checker sees the rest).
    FreePickMeasure(measure, 0x600003);
    // The measure held the last reference, so its end released the workstation too, and TearDown
    // must leave it alone.
    wks_ = nullptr;
}

TEST_F(PickDeviceTest, TheProcedureFindsTheWorkstationBeforeItChecksTheFormat) {
    Client* client = NewClient(1);
    // The id has to lie in the client's own range for the resource to be added under that client.
    wks_->id = client->idBase | 1;
    ASSERT_TRUE(AddResource(wks_->id, PEXWksType, wks_));
    PexClientContext ctx{};
    ctx.client = client;
    // Calls the procedure straight from the table, so the request length in 4-byte words must be
    // set by hand. The format is in the low half of the first word.
    auto run = [&](CARD16 format, XID wks) {
        std::vector<CARD8> r = Request(82, {format | CARD32{1} << 16, wks, 1});
        client->reqLen = static_cast<CARD32>(r.size() / 4);
        return PEXRequest[82](&ctx, r.data());
    };
    const XID missing = client->idBase | 2;
    // Format 0 is wrong as well, so this error shows that the workstation is looked up first.
    EXPECT_EQ(run(0, missing), PexErrorBase + PEXPhigsWksError);
    EXPECT_EQ(client->errorValue, missing);
    EXPECT_EQ(run(0, wks_->id), PexErrorBase + PEXFloatingPointFormatError);
    // The format error resets the value that the failed lookup left behind.
    EXPECT_EQ(client->errorValue, 0u);
    EXPECT_EQ(run(3, wks_->id), PexErrorBase + PEXFloatingPointFormatError);
    // The resource's delete function frees the workstation now.
    wks_ = nullptr;
}

TEST_F(PickDeviceTest, TheChangeIsReadFromTheRequestAndNeverWrittenIntoIt) {
    Client* client = NewClient(1);
    wks_->id = client->idBase | 1;
    ASSERT_TRUE(AddResource(wks_->id, PEXWksType, wks_));
    // Both ids are registered as resources because the request names them by id and the procedure
    // must find the handles itself.
    const XID structure = client->idBase | 2, set = client->idBase | 3;
    ASSERT_TRUE(AddResource(structure, PEXStructType, NewStructure(structure)));
    ASSERT_TRUE(AddResource(set, PEXNameType, NewNameSet(set)));
    // Path (one entry), inclusion and exclusion of device 2.
    std::vector<CARD8> r =
        Request(83, {1, wks_->id, 2, 0x2 | 0x8 | 0x10, 1, structure, 0, 0, set, set});
    // A copy of the request as sent, since the procedure gets r itself and could write handles
    // over the ids in it.
    const std::vector<CARD8> sent = r;
    ASSERT_EQ(Dispatch(client, r), Success);
    EXPECT_EQ(r, sent);
    ddPickDevice& d = Device(2);
    ASSERT_EQ(d.path->numObj, 1u);
    // The stored path holds the handle found for the id, not the id from the request.
    EXPECT_EQ(static_cast<ddPickPath*>(d.path->pList)[0].structure,
              LookupIDByType(structure, PEXStructType));
    EXPECT_EQ(d.inclusion, LookupIDByType(set, PEXNameType));
    // One set serves for both, which gives it two references, one for each use.
    EXPECT_EQ(d.exclusion, d.inclusion);
    // The last value cut off: nothing read past the end, nothing changed.
    std::vector<CARD8> cut = Request(83, {1, wks_->id, 2, 0x2 | 0x8 | 0x10, 1, structure, 0, 0});
    // The mask still announces inclusion and exclusion, but their two words are gone, so the
    // length must be checked against the mask before either is read.
    EXPECT_EQ(Dispatch(client, cut), BadLength);
    // Still the two references from the first request: the short one neither added nor dropped
    // any.
    EXPECT_EQ(NameSetOf(d.inclusion)->otherRefs, 2u);
    // The resource table owns the workstation now, so TearDown must not free it again.
    wks_ = nullptr;
}

} // namespace
