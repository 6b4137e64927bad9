// Workstation pick devices and pick measures over the wire from each kind
// of client (either byte order, IEEE or VAX floats): the devices' defaults
// and their checked change, and pick measures updated with a hit box or a
// hit volume over two posted structures of polylines.
#include <array>
#include <vector>

#include "pex.h"

namespace {

using pexwire::FloatFormat;
using pexwire::PexRequest;
using namespace pexwire::op;

constexpr int NameSetError = 5, PathError = 6, PhigsWksError = 8, PickMeasureError = 9,
              StructureError = 13;
constexpr int BadValue = 2, BadDrawable = 9, BadIDChoice = 14, BadLength = 16;
constexpr std::uint32_t kAllItems = 0x1ff, kName = 1;

struct PathEntry {
    std::uint32_t structure, offset, pickId;
};

class PexPickDeviceTest : public pexwire::FormSuite {
  protected:
    // A mapped 100 x 80 window.
    std::uint32_t NewWindow() { return pexwire::MappedWindow(c_, 0, 100, 80); }
    // A workstation on a new window with tables and name sets of its own.
    std::uint32_t NewWks(std::uint32_t* window = nullptr) {
        const std::uint32_t wid = NewWindow();
        if (window) *window = wid;
        return NewPhigsWks(wid);
    }
    // A structure that adds name 1 to the name set, executes the
    // structures given and draws one polyline through NPC points (z 0).
    std::uint32_t NewStructure(const std::vector<std::array<float, 2>>& line,
                               const std::vector<std::uint32_t>& executes = {}) {
        const std::uint32_t s = c_.NewId();
        ExpectOk(Make(CreateStructure).Put32(s));
        PexRequest store = Make(StoreElements);
        store.PutFormat().Put32(s).Put32(static_cast<std::uint32_t>(executes.size() + 2));
        store.BeginCommand(73, 2).Put32(kName);
        for (std::uint32_t e : executes)
            store.BeginCommand(75, 2).Put32(e);
        store.BeginCommand(85, static_cast<std::uint16_t>(1 + 3 * line.size()));
        for (const auto& p : line)
            store.PutFloat(p[0]).PutFloat(p[1]).PutFloat(0);
        ExpectOk(store);
        return s;
    }
    // Both devices pick primitives named kName.
    void Detectable(std::uint32_t wks) {
        const std::uint32_t set = NewNameSet();
        ExpectOk(Make(ChangeNameSet).Put32(set).Put16(0).Put16(0).Put32(kName));
        for (std::uint16_t type : {1, 2})
            ExpectOk(Change(wks, type, 0x8).Put32(set));
    }
    void Post(std::uint32_t wks, std::uint32_t structure, float priority) {
        ExpectOk(Make(PostStructure).PutFormat().Put32(wks).Put32(structure).PutFloat(priority));
    }
    PexRequest Change(std::uint32_t wks, std::uint16_t type, std::uint32_t mask) {
        PexRequest r = Make(ChangePickDevice);
        r.PutFormat().Put32(wks).Put16(type).Put16(0).Put32(mask);
        return r;
    }
    wire::Bytes DeviceOf(std::uint32_t wks, std::uint16_t type, std::uint32_t mask) {
        PexRequest r = Make(GetPickDevice);
        r.Put16(static_cast<std::uint16_t>(Format())).Put16(type).Put32(wks).Put32(mask);
        return ReplyBody(r);
    }
    wire::Bytes Measure(std::uint32_t measure, std::uint32_t mask = 0x3) {
        return ReplyBody(Make(GetPickMeasure).Put32(measure).Put32(mask));
    }
    wire::Bytes Words(const std::vector<std::uint32_t>& words) const {
        wiretest::Expect e(Order());
        for (std::uint32_t w : words)
            e.U32(w);
        return e.Get();
    }
    // The status and path items of a measure.
    wire::Bytes Picked(std::uint32_t status, const std::vector<PathEntry>& path) const {
        wiretest::Expect e(Order());
        e.U32(status).U32(static_cast<std::uint32_t>(path.size()));
        for (const PathEntry& p : path)
            e.U32(p.structure).U32(p.offset).U32(p.pickId);
        return e.Get();
    }
    std::uint32_t NewMeasure(std::uint32_t wks, std::uint16_t type) {
        const std::uint32_t id = c_.NewId();
        ExpectOk(Make(CreatePickMeasure).Put32(wks).Put32(id).Put16(type).Put16(0));
        return id;
    }
    // A device-coordinate hit box around (x, y).
    PexRequest HitBox(std::uint32_t measure, std::int16_t x, std::int16_t y, float distance) {
        PexRequest r = Make(UpdatePickMeasure);
        r.Put32(measure).Put32(8).Put16(static_cast<std::uint16_t>(x));
        r.Put16(static_cast<std::uint16_t>(y)).PutFloat(distance);
        return r;
    }
    PexRequest HitVolume(std::uint32_t measure, const std::array<float, 6>& v) {
        PexRequest r = Make(UpdatePickMeasure);
        r.Put32(measure).Put32(24);
        for (float f : v)
            r.PutFloat(f);
        return r;
    }
};

TEST_P(PexPickDeviceTest, BothDevicesStartAtTheirDefaults) {
    const std::uint32_t w = NewWks();
    for (std::uint16_t type : {1, 2}) {
        wiretest::Expect e(Order());
        e.U32(0).U32(0).U32(0).U32(0).U32(0); // status, empty path, order, no name sets
        e.U32(0).U32(1);                      // empty pick data, prompt/echo type 1
        e.U16(0).U16(0).U32(FloatBits(0)).U16(1).U16(1).U32(FloatBits(1)).U8(1).Zeros(3);
        e.U32(0); // echo off
        EXPECT_EQ(DeviceOf(w, type, kAllItems), e.Get()) << "type " << type;
    }
    ExpectCore(Make(GetPickDevice).PutFormat().Put32(w).Put32(1), BadValue, 0);
    const std::uint32_t missing = c_.NewId();
    PexRequest unknown = Make(GetPickDevice);
    unknown.Put16(static_cast<std::uint16_t>(Format())).Put16(1).Put32(missing).Put32(1);
    ExpectPexError(unknown, PhigsWksError, missing);
    // The dispatcher refuses an unknown format word before any lookup.
    PexRequest format = Make(GetPickDevice);
    format.Put16(0).Put16(1).Put32(w).Put32(1);
    ExpectCore(format, BadValue, 0);
}

TEST_P(PexPickDeviceTest, AChangeIsCheckedWholeBeforeAnythingChanges) {
    const std::uint32_t w = NewWks();
    const std::uint32_t incl = NewNameSet(), excl = NewNameSet();
    const std::uint32_t s = NewStructure({{0, 0}, {1, 1}});
    const wire::Bytes before = DeviceOf(w, 1, kAllItems);
    // Status 2 after a good order and name sets: BadValue, nothing kept.
    PexRequest bad = Change(w, 1, 0x1 | 0x4 | 0x8 | 0x10);
    bad.Put32(2).Put32(1).Put32(incl).Put32(excl);
    ExpectCore(bad, BadValue, 0);
    EXPECT_EQ(DeviceOf(w, 1, kAllItems), before);
    for (const auto& [mask, value] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
             {0x4, 2}, {0x40, 0}, {0x40, 4}, {0x100, 2}}) {
        // In bit order: the path order before the inclusion set.
        PexRequest r = Change(w, 1, 0x8 | mask);
        if (mask < 0x8)
            r.Put32(value).Put32(incl);
        else
            r.Put32(incl).Put32(value);
        ExpectCore(r, BadValue, 0);
    }
    EXPECT_EQ(DeviceOf(w, 1, kAllItems), before);
    // A path naming an unknown structure.
    const std::uint32_t missing = c_.NewId();
    PexRequest path = Change(w, 1, 0x1 | 0x2);
    path.Put32(1).Put32(2).Put32(s).Put32(1).Put32(0).Put32(missing).Put32(1).Put32(0);
    ExpectPexError(path, StructureError, missing);
    PexRequest set = Change(w, 1, 0x8);
    set.Put32(missing);
    ExpectPexError(set, NameSetError, missing);
    // Values cut short by the request's end.
    PexRequest shortPath = Change(w, 1, 0x2);
    shortPath.Put32(2).Put32(s).Put32(1).Put32(0);
    ExpectCore(shortPath, BadLength, 0);
    ExpectCore(Change(w, 1, 0x80).Put32(0).Put32(0), BadLength, 0);
    PexRequest data = Change(w, 1, 0x20 | 0x1);
    data.Put32(0x7ffffffd).Put32(1);
    ExpectCore(data, BadLength, 0);
    EXPECT_EQ(DeviceOf(w, 1, kAllItems), before);

    // Every item at once, in bit order.
    PexRequest all = Change(w, 2, kAllItems);
    all.Put32(1).Put32(1).Put32(s).Put32(1).Put32(0).Put32(1).Put32(incl).Put32(excl);
    all.Put32(3).Put32(0x04030201); // pick data, 3 bytes
    all.Put32(2);                   // prompt/echo type
    all.Put16(2).Put16(3).PutFloat(0.25f).Put16(50).Put16(60).PutFloat(0.75f).Put32(0);
    all.Put32(1); // echo on
    ExpectOk(all);
    wiretest::Expect e(Order());
    e.U32(1).U32(1).U32(s).U32(1).U32(0).U32(1).U32(incl).U32(excl).U32(0).U32(2);
    e.U16(2).U16(3).U32(FloatBits(0.25f)).U16(50).U16(60).U32(FloatBits(0.75f)).U8(0).Zeros(3);
    e.U32(1);
    EXPECT_EQ(DeviceOf(w, 2, kAllItems), e.Get());
    EXPECT_EQ(DeviceOf(w, 1, kAllItems), before);
}

TEST_P(PexPickDeviceTest, InquiryItemsStandAlone) {
    const std::uint32_t w = NewWks();
    const std::uint32_t excl = NewNameSet();
    PexRequest r = Change(w, 1, 0x10);
    r.Put32(excl);
    ExpectOk(r);
    // Only the exclusion bit, the inclusion unset: the exclusion's ID.
    EXPECT_EQ(DeviceOf(w, 1, 0x10), Words({excl}));
    EXPECT_EQ(DeviceOf(w, 1, 0x8 | 0x10), Words({0, excl}));
    // The pick data record: one zero word, counted in the reply.
    wire::Answer a = c_.Ask(Make(GetPickDevice)
                                .Put16(static_cast<std::uint16_t>(Format()))
                                .Put16(1)
                                .Put32(w)
                                .Put32(0x20));
    ASSERT_TRUE(a.reply);
    EXPECT_EQ(a.reply->U32(4), 1u);
}

TEST_P(PexPickDeviceTest, APathNotFollowingExecutionsIsKeptAndRefused) {
    const std::uint32_t w = NewWks();
    const std::uint32_t leaf = NewStructure({{0, 0}, {1, 1}});
    const std::uint32_t top = NewStructure({{0, 0}, {1, 1}}, {leaf});
    // Element 3 of top is its polyline, not an execution of leaf: the
    // path is kept, the items after it are set, and the Path error told.
    PexRequest r = Change(w, 1, 0x2 | 0x4);
    r.Put32(2).Put32(top).Put32(3).Put32(0).Put32(leaf).Put32(1).Put32(0).Put32(1);
    ExpectPexError(r, PathError, 0);
    EXPECT_EQ(DeviceOf(w, 1, 0x2 | 0x4), Words({2, top, 3, 0, leaf, 1, 0, 1}));
    // A measure made now starts from that path; its first update from none.
    Post(w, top, 1.0f);
    const std::uint32_t m = NewMeasure(w, 1);
    EXPECT_EQ(Measure(m), Picked(0, {{top, 3, 0}, {leaf, 1, 0}}));
    ExpectOk(HitBox(m, 50, 40, 3));
    EXPECT_EQ(Measure(m), Picked(0, {}));
    // Through the execution it is a path.
    PexRequest good = Change(w, 1, 0x2);
    good.Put32(2).Put32(top).Put32(2).Put32(0).Put32(leaf).Put32(1).Put32(0);
    ExpectOk(good);
}

TEST_P(PexPickDeviceTest, AnUpdatePicksTheLaterDrawnStructure) {
    const std::uint32_t w = NewWks();
    // Both lines cross the window's middle row.
    Detectable(w);
    const std::uint32_t low = NewStructure({{0, 0.5f}, {1, 0.5f}});
    const std::uint32_t high = NewStructure({{0, 0.5f}, {1, 0.5f}});
    Post(w, high, 1.0f);
    Post(w, low, 0.5f);
    const std::uint32_t m = NewMeasure(w, 1);
    EXPECT_EQ(Measure(m), Picked(0, {}));
    ExpectOk(HitBox(m, 50, 40, 3));
    EXPECT_EQ(Measure(m), Picked(1, {{high, 2, 0}}));
    EXPECT_EQ(Measure(m, 0x1), Words({1}));
    ExpectOk(HitBox(m, 50, 10, 3));
    EXPECT_EQ(Measure(m), Picked(0, {}));
    // A negative or NaN distance picks nothing (the VAX form has no NaN).
    ExpectOk(HitBox(m, 50, 40, -1));
    EXPECT_EQ(Measure(m), Picked(0, {}));
    if (Format() == FloatFormat::Ieee) {
        PexRequest nan = Make(UpdatePickMeasure);
        nan.Put32(m).Put32(8).Put16(50).Put16(40).Put32(0x7fc00000);
        ExpectOk(nan);
        EXPECT_EQ(Measure(m), Picked(0, {}));
    }

    // The NPC hit volume around the middle row picks the same line.
    const std::uint32_t v = NewMeasure(w, 2);
    ExpectOk(HitVolume(v, {0.4f, 0.45f, -1, 0.6f, 0.55f, 1}));
    EXPECT_EQ(Measure(v), Picked(1, {{high, 2, 0}}));
    ExpectOk(HitVolume(v, {0.4f, 0.05f, -1, 0.6f, 0.15f, 1}));
    EXPECT_EQ(Measure(v), Picked(0, {}));
    // A degenerate volume picks nothing.
    ExpectOk(HitVolume(v, {0.4f, 0.45f, -1, 0.4f, 0.55f, 1}));
    EXPECT_EQ(Measure(v), Picked(0, {}));
    // The record a measure reads lies inside the request.
    ExpectCore(HitBox(v, 50, 40, 3), BadLength, 0);
}

TEST_P(PexPickDeviceTest, PathOrderOneReportsTheBottomFirst) {
    const std::uint32_t w = NewWks();
    Detectable(w);
    const std::uint32_t leaf = NewStructure({{0.5f, 0}, {0.5f, 1}});
    const std::uint32_t top = NewStructure({{0, 0.9f}, {1, 0.9f}}, {leaf});
    Post(w, top, 1.0f);
    PexRequest order = Change(w, 2, 0x4);
    order.Put32(1);
    ExpectOk(order);
    const std::uint32_t m = NewMeasure(w, 2);
    ExpectOk(HitVolume(m, {0.45f, 0.45f, -1, 0.55f, 0.55f, 1}));
    EXPECT_EQ(Measure(m), Picked(1, {{leaf, 2, 0}, {top, 2, 0}}));
    // The unit square shows as 80 x 80 at the window's origin: x 0.5 is 40.
    const std::uint32_t topFirst = NewMeasure(w, 1);
    ExpectOk(HitBox(topFirst, 40, 20, 2));
    EXPECT_EQ(Measure(topFirst), Picked(1, {{top, 2, 0}, {leaf, 2, 0}}));
}

TEST_P(PexPickDeviceTest, MeasuresAreCheckedInOrder) {
    const std::uint32_t w = NewWks();
    const std::uint32_t m = NewMeasure(w, 1);
    const std::uint32_t missing = c_.NewId();
    ExpectCore(Make(CreatePickMeasure).Put32(w).Put32(m).Put16(1).Put16(0), BadIDChoice, m);
    ExpectCore(Make(CreatePickMeasure).Put32(missing).Put32(m).Put16(1).Put16(0), BadIDChoice, m);
    const std::uint32_t id = c_.NewId();
    ExpectPexError(Make(CreatePickMeasure).Put32(missing).Put32(id).Put16(1).Put16(0),
                   PhigsWksError, missing);
    ExpectCore(Make(CreatePickMeasure).Put32(w).Put32(id).Put16(3).Put16(0), BadValue, 0);
    ExpectOk(Make(CreatePickMeasure).Put32(w).Put32(id).Put16(2).Put16(0)); // the ID stayed free
    ExpectPexError(Make(GetPickMeasure).Put32(missing).Put32(3), PickMeasureError, missing);
    // An update reads its floats in the format its client last named:
    // before it named one, another client's counts for nothing.
    wiretest::Client other;
    ASSERT_TRUE(other.Open(server_->Display(), Order()));
    std::uint8_t major = 0, error = 0;
    pexwire::QueryPex(other, major, error);
    PexRequest named(other, major, GetPickDevice, Format());
    named.Put16(static_cast<std::uint16_t>(Format())).Put16(1).Put32(w).Put32(1);
    EXPECT_FALSE(other.Ask(named).error);
    ExpectCore(HitBox(m, 0, 0, 1), BadValue, 0);
    (void)DeviceOf(w, 1, 0x1);
    ExpectPexError(HitBox(missing, 0, 0, 1), PickMeasureError, missing);
    ExpectOk(Make(FreePickMeasure).Put32(m));
    ExpectPexError(Make(FreePickMeasure).Put32(m), PickMeasureError, m);
}

TEST_P(PexPickDeviceTest, AMeasureKeepsItsWorkstationAndWhatItNames) {
    std::uint32_t wid = 0;
    const std::uint32_t w = NewWks(&wid);
    const std::uint32_t s = NewStructure({{0, 0.5f}, {1, 0.5f}});
    Post(w, s, 1.0f);
    const std::uint32_t incl = NewNameSet();
    ExpectOk(Make(ChangeNameSet).Put32(incl).Put16(0).Put16(0).Put32(kName));
    PexRequest r = Change(w, 1, 0x2 | 0x8);
    r.Put32(1).Put32(s).Put32(0).Put32(0).Put32(incl);
    ExpectOk(r);
    const std::uint32_t m = NewMeasure(w, 1);
    ExpectOk(Make(FreePhigsWks).Put32(w));
    ExpectPexError(Make(FreePhigsWks).Put32(w), PhigsWksError, w);
    // The measure still picks through the freed workstation.
    ExpectOk(HitBox(m, 50, 40, 3));
    EXPECT_EQ(Measure(m), Picked(1, {{s, 2, 0}}));
    // The picked structure and the device's name set go: the measure
    // keeps them, the structure now under the ID of a freed one.
    ExpectOk(Make(FreeNameSet).Put32(incl));
    ExpectOk(Make(DestroyStructures).Put32(1).Put32(s));
    EXPECT_EQ(Measure(m), Picked(1, {{1, 2, 0}}));
    EXPECT_FALSE(c_.Do(c_.Make(X_DestroyWindow).Put32(wid)));
    ExpectCore(HitBox(m, 50, 40, 3), BadDrawable, 0);
    ExpectOk(Make(FreePickMeasure).Put32(m));
}

INSTANTIATE_TEST_SUITE_P(ClientForms, PexPickDeviceTest, pexwire::AllForms(), pexwire::FormName);

} // namespace
