// Structure traversal over the wire from each kind of client: a chain as
// long as the store allows is drawn, redrawn, picked and searched through;
// networks whose instances multiply (a doubling diamond, a wide fan) are
// refused by every request that would walk them, with nothing drawn, and a
// workstation redraw on a change leaves them out and answers at once.
#include <array>
#include <vector>

#include "pex.h"

namespace {

using pexwire::PexRequest;
using namespace pexwire::op;

constexpr int BadAlloc = 11;
constexpr std::uint32_t kPostingsItem = 0x20000000, kName = 1, kPickInclusion = 0x800000;
constexpr std::uint16_t kSide = 100;
constexpr int kChain = 256;

class PexTraverseTest : public pexwire::FormSuite {
  protected:
    std::uint32_t NewWindow() { return pexwire::MappedWindow(c_, 0, kSide); }
    wire::Bytes Image(std::uint32_t wid) { return pexwire::SquareImage(c_, wid, kSide); }
    static bool Blank(const wire::Bytes& image) { return image == wire::Bytes(image.size(), 0); }
    // A name set holding kName.
    std::uint32_t NamedSet() {
        const std::uint32_t id = NewNameSet();
        ExpectOk(Make(ChangeNameSet).Put32(id).Put16(0).Put16(0).Put32(kName));
        return id;
    }
    // A renderer whose pick inclusion filter holds kName.
    std::uint32_t PickRenderer(std::uint32_t wid) {
        const std::uint32_t r = c_.NewId();
        ExpectOk(Make(CreateRenderer)
                     .PutFormat()
                     .Put32(r)
                     .Put32(wid)
                     .Put32(kPickInclusion)
                     .Put32(NamedSet()));
        return r;
    }
    // A workstation on the window whose hit-box device picks kName.
    std::uint32_t NewWks(std::uint32_t wid) {
        const std::uint32_t id = NewPhigsWks(wid);
        PexRequest device = Make(ChangePickDevice);
        device.PutFormat().Put32(id).Put16(1).Put16(0).Put32(0x8).Put32(NamedSet());
        ExpectOk(device);
        return id;
    }
    PexRequest Post(std::uint32_t wks, std::uint32_t s) {
        return std::move(Make(PostStructure).PutFormat().Put32(wks).Put32(s).PutFloat(1));
    }
    std::vector<std::uint32_t> Postings(std::uint32_t wks) {
        wire::Answer a =
            c_.Ask(Make(GetWksInfo).PutFormat().Put32(wks).Put32(kPostingsItem).Put32(0));
        EXPECT_TRUE(a.reply);
        std::vector<std::uint32_t> ids;
        for (std::uint32_t i = 0; a.reply && i < a.reply->U32(32); i++)
            ids.push_back(a.reply->U32(36 + 8 * i));
        return ids;
    }
    // Stores: executes of each structure given (repeated times), then,
    // when given, a vertical polyline through x = 0.3 named kName.
    void Store(std::uint32_t s, const std::vector<std::uint32_t>& executes, bool line,
               std::uint32_t times = 1) {
        PexRequest store = Make(StoreElements);
        const auto n = static_cast<std::uint32_t>(executes.size() * times);
        store.PutFormat().Put32(s).Put32(n + (line ? 2 : 0));
        for (std::uint32_t t = 0; t < times; t++)
            for (std::uint32_t e : executes)
                store.BeginCommand(75, 2).Put32(e);
        if (line) {
            store.BeginCommand(73, 2).Put32(kName);
            store.BeginCommand(85, 7);
            for (float y : {0.0f, 1.0f})
                store.PutFloat(0.3f).PutFloat(y).PutFloat(0);
        }
        ExpectOk(store);
    }
    // s[i] executes s[i + 1]; the last draws the line.
    std::vector<std::uint32_t> Chain(int n) {
        std::vector<std::uint32_t> s;
        for (int i = 0; i < n; i++)
            s.push_back(NewStructure());
        for (int i = 0; i < n; i++)
            Store(s[i],
                  i + 1 < n ? std::vector<std::uint32_t>{s[i + 1]} : std::vector<std::uint32_t>{},
                  i + 1 == n);
        return s;
    }
    // 24 levels, each executing the next twice: 2^23 instances of the line.
    std::uint32_t Diamond() {
        std::vector<std::uint32_t> s = Chain(1);
        for (int i = 0; i < 23; i++) {
            const std::uint32_t top = NewStructure();
            Store(top, {s.back(), s.back()}, false);
            s.push_back(top);
        }
        return s.back();
    }
    // 2,000 executes of one Marker of 1,000 points.
    std::uint32_t Fan() {
        const std::uint32_t marker = NewStructure();
        PexRequest store = Make(StoreElements);
        store.PutFormat().Put32(marker).Put32(1).BeginCommand(79, 1 + 3 * 1000);
        for (int i = 0; i < 1000; i++)
            store.PutFloat(0.3f).PutFloat(static_cast<float>(i) / 1000).PutFloat(0);
        ExpectOk(store);
        const std::uint32_t fan = NewStructure();
        Store(fan, {marker}, false, 2000);
        return fan;
    }
    PexRequest HitBox(std::uint32_t measure) {
        PexRequest r = Make(UpdatePickMeasure);
        r.Put32(measure).Put32(8).Put16(30).Put16(50).PutFloat(2);
        return r;
    }
    PexRequest PickOneOf(std::uint32_t r, std::uint32_t wid, std::uint32_t s) {
        PexRequest p = Make(PickOne);
        p.Put16(static_cast<std::uint16_t>(Format())).Put16(1).Put32(r).Put32(wid).Put32(s);
        p.Put16(1).Put16(0).Put16(30).Put16(50).PutFloat(2);
        return p;
    }
    PexRequest PickAllOf(std::uint32_t r, std::uint32_t wid) {
        PexRequest p = Make(PickAll);
        p.Put16(static_cast<std::uint16_t>(Format())).Put16(1).Put32(r).Put32(wid).Put32(10);
        p.Put16(1).Put16(0).Put16(30).Put16(50).PutFloat(2);
        return p;
    }
    void SetPickStart(std::uint32_t r, std::uint32_t s) {
        ExpectOk(
            Make(ChangeRenderer).PutFormat().Put32(r).Put32(0x2000000).Put32(1).Put32(s).Put32(0));
    }
    // A search context about the line starting at {s, 0}.
    std::uint32_t NewSearch(std::uint32_t s) {
        const std::uint32_t sc = c_.NewId();
        ExpectOk(Make(CreateSearchContext).PutFormat().Put32(sc).Put32(0));
        // Position, distance, start path.
        PexRequest change = Make(ChangeSearchContext);
        change.PutFormat().Put32(sc).Put32(0x1 | 0x2 | 0x10);
        change.PutFloat(0.3f).PutFloat(0.5f).PutFloat(0).PutFloat(0.01f);
        change.Put32(1).Put32(s).Put32(0);
        ExpectOk(change);
        return sc;
    }
    PexRequest RenderOne(std::uint32_t r, std::uint32_t s) {
        PexRequest oc = RenderCommands(r, 1);
        oc.BeginCommand(75, 2).Put32(s);
        return oc;
    }
    // The server still answers at once.
    void ExpectAnswers(std::uint32_t s) {
        EXPECT_TRUE(c_.Ask(Make(GetStructureInfo).PutFormat().Put32(s)).reply);
    }
};

TEST_P(PexTraverseTest, AChainAsLongAsTheStoreAllowsIsDrawnRedrawnPickedAndSearched) {
    const std::vector<std::uint32_t> s = Chain(kChain);
    const std::uint32_t wid = NewWindow(), r = PickRenderer(wid);
    ExpectOk(Make(RenderNetwork).Put32(r).Put32(wid).Put32(s[0]));
    EXPECT_FALSE(Blank(Image(wid)));

    // Posting on a workstation that redraws at once draws it and answers
    // Success.
    const std::uint32_t shown = NewWindow(), w = NewWks(shown);
    ExpectOk(Post(w, s[0]));
    EXPECT_EQ(Postings(w), (std::vector<std::uint32_t>{s[0]}));
    const wire::Bytes posted = Image(shown);
    EXPECT_FALSE(Blank(posted));
    ExpectOk(Make(RedrawAllStructures).Put32(w));
    EXPECT_EQ(Image(shown), posted);

    // A pick measure's path runs down the whole chain.
    const std::uint32_t m = c_.NewId();
    ExpectOk(Make(CreatePickMeasure).Put32(w).Put32(m).Put16(1).Put16(0));
    ExpectOk(HitBox(m));
    wire::Answer measured = c_.Ask(Make(GetPickMeasure).Put32(m).Put32(0x3));
    ASSERT_TRUE(measured.reply);
    EXPECT_EQ(measured.reply->U32(32), 1u);
    ASSERT_EQ(measured.reply->U32(36), std::uint32_t{kChain});
    EXPECT_EQ(measured.reply->U32(40), s[0]);
    EXPECT_EQ(measured.reply->U32(40 + 12 * (kChain - 1)), s[kChain - 1]);

    wire::Answer one = c_.Ask(PickOneOf(r, wid, s[0]));
    ASSERT_TRUE(one.reply);
    EXPECT_EQ(one.reply->U16(12), 1);
    EXPECT_EQ(one.reply->U32(8), std::uint32_t{kChain});

    wire::Answer found = c_.Ask(Make(SearchNetwork).Put32(NewSearch(s[0])));
    ASSERT_TRUE(found.reply);
    ASSERT_EQ(found.reply->U32(12), std::uint32_t{kChain});
    EXPECT_EQ(found.reply->U32(32), s[0]);
    EXPECT_EQ(found.reply->U32(32 + 8 * (kChain - 1)), s[kChain - 1]);
    EXPECT_EQ(found.reply->U32(36 + 8 * (kChain - 1)), 2u);
}

TEST_P(PexTraverseTest, MultiplyingNetworksAreRefusedBeforeAnythingIsDrawn) {
    const std::uint32_t diamond = Diamond(), fan = Fan();
    const std::uint32_t wid = NewWindow(), r = PickRenderer(wid);
    for (std::uint32_t s : {diamond, fan}) {
        SCOPED_TRACE(s == diamond ? "diamond" : "fan");
        ExpectCore(Make(RenderNetwork).Put32(r).Put32(wid).Put32(s), BadAlloc, 0);
        ExpectAnswers(s);
        // In a bracket: as a command and as an element.
        ExpectOk(Make(BeginRendering).Put32(r).Put32(wid));
        ExpectCore(RenderOne(r, s), BadAlloc, 0);
        const std::uint32_t holder = NewStructure();
        Store(holder, {s}, false);
        ExpectCore(Make(RenderElements)
                       .Put32(r)
                       .Put32(holder)
                       .Put16(0)
                       .Put16(0)
                       .Put32(1)
                       .Put16(2)
                       .Put16(0)
                       .Put32(0),
                   BadAlloc, 0);
        ExpectOk(Make(EndRendering).Put32(r));
        EXPECT_TRUE(Blank(Image(wid)));

        ExpectCore(PickOneOf(r, wid, s), BadAlloc, 0);
        SetPickStart(r, s);
        ExpectCore(PickAllOf(r, wid), BadAlloc, 0);
        ExpectCore(Make(SearchNetwork).Put32(NewSearch(s)), BadAlloc, 0);
        ExpectAnswers(s);
    }
}

TEST_P(PexTraverseTest, AWorkstationLeavesOutWhatIsOverBudgetAndRefusesToRedrawIt) {
    const std::uint32_t diamond = Diamond(), fan = Fan(), line = Chain(1)[0];
    const std::uint32_t wid = NewWindow(), w = NewWks(wid);
    // Redrawn on each change: the small posting is drawn, the others left out.
    ExpectOk(Post(w, line));
    const wire::Bytes drawn = Image(wid);
    EXPECT_FALSE(Blank(drawn));
    for (std::uint32_t s : {diamond, fan}) {
        ExpectOk(Post(w, s));
        ExpectAnswers(s);
        EXPECT_EQ(Image(wid), drawn);
    }
    EXPECT_EQ(Postings(w), (std::vector<std::uint32_t>{line, diamond, fan}));
    // Asked for, the redraw and the pick are refused and change nothing.
    const std::uint32_t m = c_.NewId();
    ExpectOk(Make(CreatePickMeasure).Put32(w).Put32(m).Put16(1).Put16(0));
    ExpectCore(Make(RedrawAllStructures).Put32(w), BadAlloc, 0);
    ExpectCore(HitBox(m), BadAlloc, 0);
    ExpectCore(Make(RedrawClipRegion).Put32(w).Put32(1).Put16(0).Put16(0).Put16(50).Put16(50),
               BadAlloc, 0);
    EXPECT_EQ(Image(wid), drawn);
    ExpectAnswers(line);
}

INSTANTIATE_TEST_SUITE_P(ClientForms, PexTraverseTest, pexwire::AllForms(), pexwire::FormName);

} // namespace
