// Stacking, configuration, mapping with redirection, destruction order,
// save sets and event selection.
#include "core/resource/dixutils.h"
#include "support/window_screen.h"

namespace {

using namespace tsupport;

// The root window, the clients a and b and the helpers Make, MakeMapped, Select, Events and Types
// come from the fixture or its tsupport namespace.
class MappingTest : public WindowFixture {};

TEST_F(MappingTest, StackModesWithAndWithoutSibling) {
    // Three overlapping mapped windows and one apart, top first: w4 w3 w2 w1.
    Window* w1 = MakeMapped(a, root, 0, 0, 20, 20);
    // On both axes w1 covers 0-19, w2 10-29 and w4 15-19, so these three overlap pairwise, while
    // w3 at 60-69 touches none of them. The TopIf, BottomIf and Opposite cases depend on this:
    // moving or resizing a window here changes their expected orders.
    Window* w2 = MakeMapped(a, root, 10, 10, 20, 20);
    Window* w3 = MakeMapped(a, root, 60, 60, 10, 10);
    Window* w4 = MakeMapped(a, root, 15, 15, 5, 5);
    struct Case {
        const char* name;
        Window* win;
        Window* sib;
        int mode;
        // Expected order after the call, top first, as Stack returns it. A null sib means the
        // request carries no CWSibling at all.
        std::vector<Window*> expect;
    } cases[] = {
        {"Above, no sibling", w1, nullptr, Above, {w1, w4, w3, w2}},
        {"Below, no sibling", w1, nullptr, Below, {w4, w3, w2, w1}},
        {"Above sibling", w1, w2, Above, {w4, w3, w1, w2}},
        {"Below sibling", w4, w2, Below, {w3, w2, w4, w1}},
        {"TopIf overlapped", w1, nullptr, TopIf, {w1, w4, w3, w2}},
        {"TopIf apart", w3, nullptr, TopIf, {w4, w3, w2, w1}},
        {"BottomIf overlapping", w2, nullptr, BottomIf, {w4, w3, w1, w2}},
        {"BottomIf sibling above", w2, w4, BottomIf, {w4, w3, w2, w1}},
        {"Opposite above", w1, nullptr, Opposite, {w1, w4, w3, w2}},
        {"Opposite below", w4, nullptr, Opposite, {w3, w2, w1, w4}},
        {"Opposite apart", w3, nullptr, Opposite, {w4, w3, w2, w1}},
        {"Opposite sibling below", w4, w1, Opposite, {w3, w2, w1, w4}},
    };
    for (auto& c : cases) {
        // Reset to w4 w3 w2 w1.
        for (Window* w : {w1, w2, w3, w4}) {
            // Raising w1, w2, w3 and then w4 leaves the last one raised on top, whatever order the
            // previous case left behind.
            CARD32 v[] = {Above};
            ConfigureWindow(w, CWStackMode, v, a);
        }
        // An ASSERT, because a case that starts from another order would compare against the wrong
        // expectation.
        ASSERT_EQ(Stack(root), (std::vector<Window*>{w4, w3, w2, w1}));
        std::vector<CARD32> v;
        Mask mask = CWStackMode;
        if (c.sib) {
            mask |= CWSibling;
            // The value list follows the mask bits from lowest to highest, and CWSibling is the
            // bit below CWStackMode. The sibling's id must therefore go in before the mode.
            v.push_back(c.sib->drawable.id);
        }
        v.push_back(static_cast<CARD32>(c.mode));
        EXPECT_EQ(ConfigureWindow(c.win, mask, v.data(), a), Success) << c.name;
        EXPECT_EQ(Stack(root), c.expect) << c.name;
    }
}

TEST_F(MappingTest, TopIfOnAnUnmappedWindowChangesNothing) {
    // This window was made first, so it lies below a mapped window with the same rectangle. If it
    // were mapped, TopIf would find it covered and raise it; being unmapped, it covers nothing and
    // nothing covers it.
    Window* w1 = Make(a, root, 0, 0, 20, 20);
    MakeMapped(a, root, 0, 0, 20, 20);
    auto before = Stack(root);
    CARD32 v[] = {TopIf};
    EXPECT_EQ(ConfigureWindow(w1, CWStackMode, v, a), Success);
    EXPECT_EQ(Stack(root), before);
}

TEST_F(MappingTest, ConfigureChecks) {
    Window* w = MakeMapped(a, root, 0, 0, 20, 20);
    // A child of w, not a sibling, so it can't serve as a stacking reference for w.
    Window* other = Make(a, w, 0, 0, 5, 5);
    CARD32 zero[] = {5, 5, 0, 10};
    EXPECT_EQ(ConfigureWindow(w, CWX | CWY | CWWidth | CWHeight, zero, a), BadValue);
    // errorValue holds the value that was refused, here the width of 0. The x and y before it are
    // valid and must not be reported.
    EXPECT_EQ(a->errorValue, 0u);
    CARD32 sib[] = {other->drawable.id};
    // A sibling without a stack mode is already a mismatch, whatever window it names. The next
    // request adds the mode and is refused because other has a different parent.
    EXPECT_EQ(ConfigureWindow(w, CWSibling, sib, a), BadMatch);
    CARD32 sibMode[] = {other->drawable.id, Above};
    EXPECT_EQ(ConfigureWindow(w, CWSibling | CWStackMode, sibMode, a), BadMatch);
    // The modes run from Above, 0, to Opposite, 4, so 5 is the first value out of range.
    CARD32 mode[] = {5};
    EXPECT_EQ(ConfigureWindow(w, CWStackMode, mode, a), BadValue);
    EXPECT_EQ(a->errorValue, 5u);
    CARD32 move[] = {1, 2};
    // Configuring the root succeeds without doing anything: x stays 0 although 1 was asked for.
    EXPECT_EQ(ConfigureWindow(root, CWX | CWY, move, a), Success);
    EXPECT_EQ(root->drawable.x, 0);
}

TEST_F(MappingTest, BorderWidthAloneKeepingTheInsideIsAReborder) {
    Window* w = MakeMapped(a, root, 10, 10, 20, 20, 2);
    // Outer position 10 with border 2; moving to 8 with border 4 keeps the inside.
    CARD32 v[] = {8, 8, 4};
    EXPECT_EQ(ConfigureWindow(w, CWX | CWY | CWBorderWidth, v, a), Success);
    EXPECT_EQ(wcounters.changeBorderWidthCalls, 1);
    EXPECT_EQ(w->borderWidth, 4);
    // drawable.x is the left edge of the inside, that is the outer position plus the border: 10 +
    // 2 before and 8 + 4 after, so it stays 12. Only this balance lets the change go through as a
    // border change and not as a move.
    EXPECT_EQ(w->drawable.x, 12);
}

TEST_F(MappingTest, ConfigureIsRedirectedToTheManager) {
    // Selected before the window is made, so that the map request inside MakeMapped, issued by a,
    // already goes to b as a MapRequest and leaves the window unmapped.
    Select(root, b, SubstructureRedirectMask);
    Window* w = MakeMapped(a, root, 0, 0, 20, 20);
    EXPECT_FALSE(w->mapped);
    ASSERT_EQ(Types(b), (std::vector<int>{MapRequest}));
    EXPECT_EQ(Events(b)[0].u.mapRequest.window, w->drawable.id);
    // The manager itself maps it.
    MapWindow(w, b);
    // The client that holds the redirect isn't redirected to itself, so the same request made by b
    // takes effect.
    EXPECT_TRUE(w->viewable);
    // Drops the MapRequest and whatever the mapping sent, so that the next check of b sees the
    // configure request alone.
    delivered.clear();
    CARD32 v[] = {5, 6};
    EXPECT_EQ(ConfigureWindow(w, CWX | CWY, v, a), Success);
    // The call reports Success to a although the window hasn't moved. The position asked for, 5
    // and 6, travels only in the event, and valueMask tells b which fields a really set.
    EXPECT_EQ(w->drawable.x, 0);
    ASSERT_EQ(Types(b), (std::vector<int>{ConfigureRequest}));
    EXPECT_EQ(Events(b)[0].u.configureRequest.x, 5);
    EXPECT_EQ(Events(b)[0].u.configureRequest.valueMask, CWX | CWY);
}

TEST_F(MappingTest, ResizeRedirectWithAMoveBecomesAMove) {
    Window* w = MakeMapped(a, root, 0, 0, 20, 20);
    Select(w, b, ResizeRedirectMask);
    CARD32 v[] = {7, 0, 30, 30};
    // Another client holds the resize redirect, so the size part goes to b as a ResizeRequest and
    // the rest is carried out. The window ends up at x 7 with its old width of 20, not 30.
    EXPECT_EQ(ConfigureWindow(w, CWX | CWY | CWWidth | CWHeight, v, a), Success);
    EXPECT_EQ(Types(b), (std::vector<int>{ResizeRequest}));
    EXPECT_EQ(w->drawable.x, 7);
    EXPECT_EQ(w->drawable.width, 20);
}

TEST_F(MappingTest, OnlyOneClientMaySelectRedirectsAndButtonPress) {
    Window* w = Make(a, root, 0, 0, 20, 20);
    for (Mask m : {SubstructureRedirectMask, ResizeRedirectMask, ButtonPressMask}) {
        // For each mask a takes the selection, b is refused, and a may repeat its own. Selecting 0
        // gives it up, after which the roles are swapped. The last step clears b's selection so
        // that the next mask starts with no holder.
        EXPECT_EQ(EventSelectForWindow(w, a, m), Success);
        EXPECT_EQ(EventSelectForWindow(w, b, m), BadAccess);
        EXPECT_EQ(EventSelectForWindow(w, a, m), Success);
        EXPECT_EQ(EventSelectForWindow(w, a, 0), Success);
        EXPECT_EQ(EventSelectForWindow(w, b, m), Success);
        EXPECT_EQ(EventSelectForWindow(w, a, m), BadAccess);
        EXPECT_EQ(EventSelectForWindow(w, b, 0), Success);
    }
    // Bit 24 is the highest event mask bit the core protocol defines, so 1 << 25 is the first
    // invalid one.
    EXPECT_EQ(EventSelectForWindow(w, a, 1u << 25), BadValue);
    EXPECT_EQ(a->errorValue, 1u << 25);
}

TEST_F(MappingTest, SubtreeDestructionSendsUnmapThenDestroyInOrder) {
    Window* w = MakeMapped(a, root, 0, 0, 50, 50);
    Window* c1 = MakeMapped(a, w, 0, 0, 10, 10);
    Window* c2 = MakeMapped(a, w, 20, 0, 10, 10);
    Window* g = MakeMapped(a, c2, 0, 0, 5, 5);
    // On w, b hears about the children c1 and c2. The selection on c2 adds a second report of c2
    // itself and also covers its child g.
    Select(w, b, SubstructureNotifyMask);
    Select(c2, b, SubstructureNotifyMask | StructureNotifyMask);
    // The ids are copied now because the windows are gone once DestroySubwindows returns.
    XID id1 = c1->drawable.id, id2 = c2->drawable.id, idg = g->drawable.id;
    DestroySubwindows(w, a);
    std::vector<std::pair<int, XID>> got;
    // UnmapNotify and DestroyNotify both keep the window in the same place in the event, so one
    // member reads the id for either type.
    for (auto& e : Events(b))
        got.push_back({e.u.u.type, e.u.destroyNotify.window});
    // Unmaps bottom child first, all before any destroy; destroys bottom
    // first with inferiors before their parent (c2 is reported on itself and
    // on w).
    std::vector<std::pair<int, XID>> expect = {
        {UnmapNotify, id1},   {UnmapNotify, id2},   {UnmapNotify, id2},  {DestroyNotify, id1},
        {DestroyNotify, idg}, {DestroyNotify, id2}, {DestroyNotify, id2}};
    // g has a DestroyNotify but no UnmapNotify: only the direct children of w are unmapped as
    // such, and g merely stops being viewable along with c2.
    EXPECT_EQ(got, expect);
    // Only the subwindows go; w itself survives with an empty child list.
    EXPECT_EQ(w->firstChild, nullptr);
}

TEST_F(MappingTest, DestroyingAWindowUnmapsItFirst) {
    Window* w = MakeMapped(a, root, 0, 0, 50, 50);
    Window* c = MakeMapped(a, w, 0, 0, 10, 10);
    Select(w, b, StructureNotifyMask | SubstructureNotifyMask);
    XID wid = w->drawable.id, cid = c->drawable.id;
    // Freeing the id is what destroys the window, together with its inferiors. The child c gets no
    // UnmapNotify of its own because only w is unmapped, but its DestroyNotify still comes before
    // its parent's.
    FreeResource(wid, RT_NONE);
    std::vector<std::pair<int, XID>> got;
    for (auto& e : Events(b))
        got.push_back({e.u.u.type, e.u.destroyNotify.window});
    EXPECT_EQ(got, (std::vector<std::pair<int, XID>>{
                       {UnmapNotify, wid}, {DestroyNotify, cid}, {DestroyNotify, wid}}));
}

TEST_F(MappingTest, SaveSetWindowsAreRescuedWhenTheirClientGoes) {
    // a's frame holds b's window; b asked for it to be saved... the other way:
    // b (a manager) reparents a's window into its frame and saves it.
    Window* frame = MakeMapped(b, root, 30, 30, 40, 40, 1);
    Window* client = MakeMapped(a, root, 0, 0, 10, 10);
    ASSERT_EQ(ReparentWindow(client, frame, 5, 5, b), Success);
    // b saves a window that belongs to a. A client can't put its own windows in its save set,
    // which is why two clients are needed here.
    ASSERT_EQ(AlterSaveSetForClient(b, client, SetModeInsert), Success);
    // Unmapped on purpose, so that the rescue has to map the window again and not just move it to
    // the root.
    UnmapWindow(client, FALSE);
    // Position on the screen while still inside the frame: 30 + 1 for the frame's border + 5 gives
    // 36. The rescue must keep this position although the parent changes, so the window doesn't
    // jump.
    int sx = client->drawable.x, sy = client->drawable.y;
    HandleSaveSet(b);
    EXPECT_EQ(client->parent, root);
    EXPECT_EQ(client->drawable.x, sx);
    EXPECT_EQ(client->drawable.y, sy);
    EXPECT_TRUE(client->mapped && client->viewable);
    EXPECT_EQ(b->numSaved, 0);
}

TEST_F(MappingTest, ReparentChecksAndNotifiesBothParents) {
    Window* p1 = MakeMapped(a, root, 0, 0, 50, 50);
    Window* p2 = MakeMapped(a, root, 50, 50, 50, 50);
    Window* w = MakeMapped(a, p1, 0, 0, 10, 10);
    Window* wc = Make(a, w, 0, 0, 5, 5);
    // Either call would make w its own ancestor, through its child wc here and directly in the
    // next one.
    EXPECT_EQ(ReparentWindow(w, wc, 0, 0, a), BadMatch);
    EXPECT_EQ(ReparentWindow(w, w, 0, 0, a), BadMatch);
    // Three selections cover the old parent, the new parent and the window itself. Each yields one
    // ReparentNotify, two for b and one for a, hence the count of 3 over both clients.
    Select(p1, b, SubstructureNotifyMask);
    Select(p2, a, SubstructureNotifyMask);
    Select(w, b, StructureNotifyMask);
    ASSERT_EQ(ReparentWindow(w, p2, 1, 2, a), Success);
    int reparents = 0;
    std::vector<XID> eventWindows;
    for (auto* c : {a, b})
        for (auto& e : Events(c))
            if (e.u.u.type == ReparentNotify) {
                reparents++;
                eventWindows.push_back(e.u.reparent.event);
            }
    EXPECT_EQ(reparents, 3);
    EXPECT_EQ(w->parent, p2);
    // The new parent's origin, 50, plus the offset asked for, 1.
    EXPECT_EQ(w->drawable.x, 51);
    // w was mapped before the move, so it has to be mapped again under the new parent.
    EXPECT_TRUE(w->viewable);
}

TEST_F(MappingTest, ResizeMovesChildrenByGravityAndUnmapsUnmapGravity) {
    Window* w = MakeMapped(a, root, 0, 0, 40, 40);
    Window* se = MakeMapped(a, w, 30, 30, 10, 10);
    Window* gone = MakeMapped(a, w, 0, 0, 10, 10);
    CARD32 g = SouthEastGravity;
    ChangeWindowAttributes(se, CWWinGravity, &g, a);
    CARD32 u = UnmapGravity;
    ChangeWindowAttributes(gone, CWWinGravity, &u, a);
    Select(se, b, StructureNotifyMask);
    Select(gone, b, StructureNotifyMask);
    CARD32 v[] = {60, 50};
    // The parent grows from 40x40 to 60x50, by 20 and 10. South-east gravity moves the child by
    // the full difference, from 30,30 to 50,40.
    ASSERT_EQ(ConfigureWindow(w, CWWidth | CWHeight, v, a), Success);
    EXPECT_EQ(se->origin.x, 50);
    EXPECT_EQ(se->origin.y, 40);
    EXPECT_FALSE(gone->mapped);
    bool sawGravity = false, sawUnmap = false;
    for (auto& e : Events(b)) {
        if (e.u.u.type == GravityNotify) sawGravity = e.u.gravity.x == 50 && e.u.gravity.y == 40;
        // fromConfigure tells an unmap caused by the parent's resize from one that a client asked
        // for.
        if (e.u.u.type == UnmapNotify) sawUnmap = e.u.unmapNotify.fromConfigure;
    }
    EXPECT_TRUE(sawGravity);
    EXPECT_TRUE(sawUnmap);
}

TEST_F(MappingTest, DoNotPropagateMasksShareTableEntries) {
    std::vector<Window*> ws;
    for (int i = 0; i < 8; i++) {
        Window* w = Make(a, root, 0, 0, 5, 5);
        Bool check = FALSE;
        ASSERT_EQ(EventSuppressForWindow(
                      w, a, KeyPressMask << (i % 8 == 7 ? 3 : 0) | (1u << i & 0x3F4F) | 1u, &check),
                  Success);
        ws.push_back(w);
    }
    // The eighth distinct mask does not fit the seven shared entries.
    int inOptional = 0;
    for (Window* w : ws)
        if (!w->dontPropagate) inOptional++;
    EXPECT_LE(inOptional, 1);
    Bool check = FALSE;
    Window* same = Make(a, root, 0, 0, 5, 5);
    // Asking for the mask that ws[0] already has must give the same index, so windows with equal
    // masks share one entry.
    EXPECT_EQ(EventSuppressForWindow(same, a, wDontPropagateMask(ws[0]), &check), Success);
    EXPECT_EQ(same->dontPropagate, ws[0]->dontPropagate);
    // Bit 7 isn't in 0x3F4F, the set of device event bits that a window may keep from propagating.
    EXPECT_EQ(EventSuppressForWindow(same, a, 0x80, &check), BadValue);
}

// A screen whose marking reports a layer other than the window itself, and
// a save-under update that records the first window it is given.
Window* reportedLayer = nullptr;
std::vector<Window*> saveUnderFirsts;
// Marks as usual but then replaces the layer it reports, so a caller that confuses the layer
// window with the window being mapped shows up.
Bool MarkWithLayer(Window* pWin, Window* pFirst, Window** ppLayerWin) {
    Bool marked = miMarkOverlappedWindows(pWin, pFirst, ppLayerWin);
    if (ppLayerWin) *ppLayerWin = reportedLayer;
    return marked;
}
// Returning FALSE says that no save-under changed, so the caller has nothing further to do for it.
Bool RecordSaveUnder(Window*, Window* pFirst) {
    saveUnderFirsts.push_back(pFirst);
    return FALSE;
}

TEST_F(MappingTest, SaveUndersAreUpdatedFromTheWindowsNextSibling) {
    Window* low = MakeMapped(a, root, 0, 0, 10, 10);
    Window* w = MakeMapped(a, root, 20, 20, 10, 10);
    Window* top = MakeMapped(a, root, 40, 40, 10, 10);
    ASSERT_EQ(Stack(root), (std::vector<Window*>{top, w, low}));
    const CARD8 support = pScreen->saveUnderSupport;
    pScreen->saveUnderSupport = 0x40;
    pScreen->MarkOverlappedWindows = MarkWithLayer;
    pScreen->ChangeSaveUnder = RecordSaveUnder;
    // If the caller started from the layer, RecordSaveUnder would be given w. Starting from w
    // itself gives low, the window just beneath it.
    reportedLayer = top; // the layer's own next sibling is w
    saveUnderFirsts.clear();
    UnmapWindow(w, FALSE);
    MapWindow(w, a);
    // One entry comes from the unmap and one from the map. This is an EXPECT, so the screen's
    // hooks below are put back even when the comparison fails.
    EXPECT_EQ(saveUnderFirsts, (std::vector<Window*>{low, low}));
    pScreen->saveUnderSupport = support;
    pScreen->MarkOverlappedWindows = miMarkOverlappedWindows;
    pScreen->ChangeSaveUnder = miChangeSaveUnder;
}

} // namespace
