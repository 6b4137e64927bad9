// Application groups without a connection: membership through the
// authorization a client connected with, the release of a group, and the
// members' connection block cut from the server's.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/xalloc.h"
#include "core/dispatch/extension.h"
#include "core/resource/dixutils.h"
#include "core/swap/swap.h"
#include "core/window/window.h"
#include "extensions/appgroup.h"
#include "extensions/appgrouppriv.h"
#include "extensions/extinit.h"
#include "extensions/securitypriv.h"
#include "os/osdep.h"
#include "unit/core/core_fixture.h"

namespace {

// Drives the group code by calling its state callback directly, with groups and authorizations
// built by hand in place of the requests that create them.
class AppGroupTest : public CoreFixture {
  protected:
    void SetUp() override {
        CoreFixture::SetUp();
        // Both resource types are made here because most tests never initialize the extensions.
        // Their delete functions are what release the hand-built records.
        SecurityAuthorizationResType = CreateNewResourceType(SecurityDeleteAuthorization);
        RT_APPGROUP = CreateNewResourceType(XagAppGroupFree);
        ASSERT_NE(SecurityAuthorizationResType, 0u);
        ASSERT_NE(RT_APPGROUP, 0u);
        // Client 1 owns the group ids, so a group goes when this client's resources are freed.
        creator = NewClient(1);
    }
    void TearDown() override {
        // These connections are elements of the fixture's own array, so the clients let go of them
        // before the base class tears the clients down.
        for (int i = 1; i < MAXCLIENTS; i++)
            if (clients[i]) clients[i]->connection = nullptr;
        CoreFixture::TearDown();
        // Freeing the creator's resources should have emptied the list. The resets below keep a
        // failure here from spreading to the next test.
        EXPECT_EQ(appGrpList, nullptr);
        appGrpList = nullptr;
        XagCallbackRefCount = 0;
    }

    // A registered group of the creator, counted as XagCreate counts it.
    AppGroup* Group(XID id, bool leader) {
        // The record starts zeroed, with no members, no screens and no connection block. Once
        // added as a resource it belongs to the resource table.
        auto* pAppGrp = XcallocArray<AppGroup>(1);
        pAppGrp->appgroupId = id;
        pAppGrp->leader = leader ? creator : nullptr;
        pAppGrp->next = appGrpList;
        appGrpList = pAppGrp;
        EXPECT_TRUE(AddResource(id, RT_APPGROUP, pAppGrp));
        // Marks this group as included in XagCallbackRefCount, so its release takes the count
        // back.
        pAppGrp->counted = TRUE;
        // The first group alone installs the callback: two groups give a count of 2 and one
        // registration.
        if (++XagCallbackRefCount == 1) {
            EXPECT_TRUE(AddCallback(&ClientStateCallback, XagClientStateChange, nullptr));
        }
        return pAppGrp;
    }
    // An authorization of the server that names the group.
    XID Authorization(XID group) {
        // Owned by the resource table from AddResource on. A group of 0 makes an authorization
        // that names no group.
        auto* pAuth = XcallocArray<SecurityAuthorization>(1);
        pAuth->id = FakeClientID(0);
        pAuth->group = group;
        pAuth->trustLevel = XSecurityClientUntrusted;
        EXPECT_TRUE(AddResource(pAuth->id, SecurityAuthorizationResType, pAuth));
        return pAuth->id;
    }
    // The client, connected with the authorization, reaches the state.
    void Enter(Client* client, XID authId, ClientState state) {
        // The client's index picks its slot in connections, so it has to stay below 8.
        int slot = client->index;
        connections[slot].auth_id = authId;
        client->connection = &connections[slot];
        client->clientState = state;
        NewClientInfo info{client, nullptr, nullptr};
        // The callback is called by hand, so membership changes at this point and is complete when
        // Enter returns.
        XagClientStateChange(nullptr, nullptr, &info);
    }
    // A copy of the list in its order, so a later join or departure does not alter a result
    // already taken.
    static std::vector<Client*> Members(const AppGroup* pAppGrp) {
        return {pAppGrp->clients, pAppGrp->clients + pAppGrp->nclients};
    }

    Client* creator = nullptr;
    ClientConnection connections[8]{};
};

// Members are kept in the order they joined, and the gap left by one that goes is closed without
// reordering the rest.
TEST_F(AppGroupTest, MembersKeepTheirOrderWhenOneLeaves) {
    XID gid = creator->idBase + 1;
    AppGroup* g = Group(gid, false);
    XID auth = Authorization(gid);
    Client* first = NewClient(2);
    Client* second = NewClient(3);
    Client* third = NewClient(4);
    Client* loner = NewClient(5);
    for (Client* c : {first, second, third})
        Enter(c, auth, ClientStateInitial);
    // Joining twice, or with an authorization naming no group, adds nothing.
    Enter(second, auth, ClientStateCheckedSecurity);
    // A fresh authorization with group 0: the client reaches the same state as the others but has
    // no group to join.
    Enter(loner, Authorization(0), ClientStateInitial);
    EXPECT_EQ(Members(g), (std::vector<Client*>{first, second, third}));
    EXPECT_EQ(loner->appgroup, nullptr);
    EXPECT_EQ(XagId(second), gid);
    EXPECT_EQ(XagId(loner), 0u);

    // Leaving from the front is the case that moves the remaining entries: first, second, third
    // becomes second, third.
    Enter(first, auth, ClientStateGone);
    EXPECT_EQ(Members(g), (std::vector<Client*>{second, third}));
    EXPECT_EQ(g->nclients, 2);
    EXPECT_EQ(first->appgroup, nullptr);
    // A client that is no member changes nothing by leaving.
    Enter(loner, auth, ClientStateRetained);
    EXPECT_EQ(g->nclients, 2);
}

TEST_F(AppGroupTest, AMemberListThatCannotGrowLeavesTheClientUngrouped) {
    XID gid = creator->idBase + 1;
    AppGroup* g = Group(gid, false);
    XID auth = Authorization(gid);
    Client* member = NewClient(2);
    auto saved = XallocFailureHook;
    // The hook makes new allocations fail, whatever their size.
    XallocFailureHook = [](unsigned long) { return true; };
    // Recycled blocks are still handed out: take them all first.
    std::vector<pointer> taken;
    // Blocks of one pointer's size, which is what a list with a single member needs. The loop ends
    // when none of these is left.
    while (pointer p = Xalloc(sizeof(Client*)))
        taken.push_back(p);
    Enter(member, auth, ClientStateInitial);
    // The hook is global, so it goes back before the assertions and before anything else has to
    // allocate.
    XallocFailureHook = saved;
    for (pointer p : taken)
        Xfree(p);
    EXPECT_EQ(member->appgroup, nullptr);
    EXPECT_EQ(g->nclients, 0);
    // The same join now works, which shows that the failed one left neither a half-made list nor a
    // raised count.
    Enter(member, auth, ClientStateInitial);
    EXPECT_EQ(Members(g), std::vector<Client*>{member});
}

// The creator's resources going (its disconnect) release the group once
// and take the state callback with the last group.
TEST_F(AppGroupTest, TheCreatorsDisconnectUnregistersTheCallbackWithTheLastGroup) {
    Group(creator->idBase + 1, false);
    Group(creator->idBase + 2, false);
    EXPECT_EQ(XagCallbackRefCount, 2);
    // Frees one group by its id: the count falls from 2 to 1 and the callback must stay for the
    // other.
    FreeResource(creator->idBase + 1, RT_NONE);
    EXPECT_EQ(XagCallbackRefCount, 1);
    ASSERT_TRUE(ClientStateCallback && ClientStateCallback->list);
    FreeClientResources(creator);
    EXPECT_EQ(XagCallbackRefCount, 0);
    EXPECT_EQ(appGrpList, nullptr);
    EXPECT_TRUE(!ClientStateCallback || !ClientStateCallback->list);
    // The client itself still exists and is closed in TearDown, so it gets a resource table again.
    ASSERT_TRUE(InitClientResources(creator));
}

// Close-down releases the groups still alive through their resources, so
// freeing all resources afterwards does not release them again.
TEST_F(AppGroupTest, CloseDownReleasesEachGroupOnce) {
    // Registers the extension, so that CloseDownExtensions reaches its close-down. The groups are
    // made afterwards and use the resource type as this call leaves it.
    XagExtensionInit();
    ASSERT_GE(FindExtension("XC-APPGROUP", 11), 0);
    XID gid = creator->idBase + 1;
    Group(gid, false);
    // A second group, this one with a leader and no members, so the close-down has to deal with
    // both kinds.
    Group(creator->idBase + 2, true);
    Client* member = NewClient(2);
    Enter(member, Authorization(gid), ClientStateInitial);
    ASSERT_NE(member->appgroup, nullptr);
    CloseDownExtensions();
    EXPECT_EQ(appGrpList, nullptr);
    EXPECT_EQ(XagCallbackRefCount, 0);
    EXPECT_TRUE(!ClientStateCallback || !ClientStateCallback->list);
    EXPECT_EQ(member->appgroup, nullptr);
    EXPECT_EQ(LookupIDByType(gid, RT_APPGROUP), nullptr);
    // Any group still in the resource table would be released a second time here.
    FreeAllResources();
}

// Each hook is asked for a member and, where the answer differs, for a client without a group,
// which gets null, 0 or FALSE.
TEST_F(AppGroupTest, HooksAnswerForTheGroupOfTheClient) {
    XID gid = creator->idBase + 1;
    AppGroup* g = Group(gid, true);
    g->singleScreen = TRUE;
    g->defaultRoot = 0x2b;
    g->rootVisual = 0x21;
    g->defaultColormap = creator->idBase + 9;
    g->blackPixel = 1;
    g->whitePixel = 2;
    Client* member = NewClient(2);
    Client* loner = NewClient(3);
    Enter(member, Authorization(gid), ClientStateInitial);
    EXPECT_EQ(XagLeader(member), creator);
    EXPECT_EQ(XagLeader(loner), nullptr);
    EXPECT_EQ(XagRootVisual(member), 0x21u);
    EXPECT_EQ(XagDefaultColormap(member), creator->idBase + 9);
    EXPECT_EQ(XagDefaultColormap(loner), 0u);
    // The five values come in a fixed order: root, visual, colormap, black pixel, white pixel.
    CARD32 delta[5] = {};
    XagGetDeltaInfo(member, delta);
    EXPECT_EQ(std::vector<CARD32>(delta, delta + 5),
              (std::vector<CARD32>{0x2b, 0x21, creator->idBase + 9, 1, 2}));

    // Plain stack windows are enough, as the check is given only an id and a parent to tell them
    // apart.
    Window root{};
    root.drawable.id = 0x2b;
    Window child{};
    child.drawable.id = 0x400001;
    child.parent = &root;
    EXPECT_TRUE(XagIsControlledRoot(member, &root));
    EXPECT_FALSE(XagIsControlledRoot(member, &child));
    EXPECT_FALSE(XagIsControlledRoot(loner, &root));

    // Without a block of its own the server's stays.
    xConnSetupPrefix server{};
    xConnSetupPrefix* prefix = &server;
    char block[4] = {};
    char* pBlock = block;
    int numScreens = 3;
    // The group was made without a connection block, so all three arguments have to come back
    // untouched.
    XagConnectionInfo(member, &prefix, &pBlock, &numScreens);
    EXPECT_EQ(prefix, &server);
    EXPECT_EQ(pBlock, block);
    EXPECT_EQ(numScreens, 3);
}

// A server block of set-up head, one vendor word, no formats, and roots
// with the given windows, each with one depth of the given visual count.
struct ServerBlock {
    std::vector<char> bytes;
    xConnSetupPrefix prefix{};
    int screenStart = 0;

    explicit ServerBlock(std::vector<std::pair<XID, CARD16>> roots) {
        // The extra four bytes are the vendor word, and the first root starts right after it.
        bytes.resize(sizeof(xConnSetup) + 4);
        screenStart = static_cast<int>(bytes.size());
        bytes[offsetof(xConnSetup, numRoots)] = static_cast<char>(roots.size());
        for (auto [id, visuals] : roots) {
            // An offset and not a pointer, since the resize may move the bytes.
            std::size_t at = bytes.size();
            bytes.resize(at + sizeof(xWindowRoot) + sizeof(xDepth) + visuals * sizeof(xVisualType));
            // Window, colormap and visual get consecutive values, such as 0x100, 0x101 and 0x102,
            // so a field copied from the wrong place shows.
            StoreAt<CARD32>(&bytes[at], id);
            StoreAt<CARD32>(&bytes[at + offsetof(xWindowRoot, defaultColormap)], id + 1);
            StoreAt<CARD32>(&bytes[at + offsetof(xWindowRoot, rootVisualID)], id + 2);
            bytes[at + offsetof(xWindowRoot, nDepths)] = 1;
            StoreAt<CARD16>(&bytes[at + sizeof(xWindowRoot) + offsetof(xDepth, nVisuals)], visuals);
        }
        prefix.success = 1;
        // In units of four bytes. Each part's size is a multiple of four, so nothing is lost in
        // the division.
        prefix.length = static_cast<CARD16>(bytes.size() / 4);
    }
};

TEST_F(AppGroupTest, TheGroupsBlockHasItsRootAndTheScreensBeyondTheVideoOnes) {
    // Two video screens and one more.
    ServerBlock server({{0x100, 1}, {0x200, 2}, {0x300, 0}});
    AppGroup g{};
    // The second of the two video screens is the group's, so the first has to be dropped and the
    // third kept.
    g.defaultRoot = 0x200;
    g.defaultColormap = 0x77;
    // A pixel that was not given is stored as all ones, as the expected block below has it.
    g.whitePixel = XagPixelNotGiven;
    g.blackPixel = 5;
    g.rootVisual = 0x99;
    ASSERT_TRUE(
        CreateConnectionInfo(&g, server.prefix, server.bytes.data(), server.screenStart, 2));
    // A root takes 40 bytes, its depth 8 and each visual 24: 96 bytes for the second root with two
    // visuals, 48 for the third with none.
    const std::size_t root2 = 40 + 8 + 2 * 24, root3 = 40 + 8;
    std::vector<char> expected(server.bytes.begin(), server.bytes.begin() + server.screenStart);
    // Skips the first root, 40 + 8 + 24 = 72 bytes, so that the copy goes on from the second.
    std::size_t second = static_cast<std::size_t>(server.screenStart) + 40 + 8 + 24;
    expected.insert(expected.end(), server.bytes.begin() + static_cast<long>(second),
                    server.bytes.end());
    expected[offsetof(xConnSetup, numRoots)] = 2;
    char* root = expected.data() + server.screenStart;
    // Only the group's root takes the group's values; the third root must remain as the server had
    // it.
    StoreAt<CARD32>(root + offsetof(xWindowRoot, defaultColormap), 0x77u);
    StoreAt<CARD32>(root + offsetof(xWindowRoot, whitePixel), 0xFFFFFFFFu);
    StoreAt<CARD32>(root + offsetof(xWindowRoot, blackPixel), 5u);
    StoreAt<CARD32>(root + offsetof(xWindowRoot, rootVisualID), 0x99u);
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(server.screenStart) + root2 + root3);
    EXPECT_EQ(g.connSetupPrefix.length, expected.size() / 4);
    EXPECT_EQ(g.connSetupPrefix.success, 1);
    EXPECT_EQ(std::vector<char>(g.ConnectionInfo, g.ConnectionInfo + expected.size()), expected);
    // The group is a local that no resource releases, so its block is freed by hand.
    Xfree(g.ConnectionInfo);
}

TEST_F(AppGroupTest, AMalformedServerBlockGivesNoGroupBlock) {
    // Each case damages a fresh block or picks an unfit number of video screens.
    struct Case {
        const char* what;
        void (*spoil)(ServerBlock&);
        int videoScreens;
    };
    const Case cases[] = {
        {"more video screens than roots", [](ServerBlock&) {}, 3},
        {"no video screen", [](ServerBlock&) {}, 0},
        {"a root count past the end",
         [](ServerBlock& s) { s.bytes[offsetof(xConnSetup, numRoots)] = 9; }, 2},
        {"a depth count past the end",
         [](ServerBlock& s) { s.bytes[s.screenStart + offsetof(xWindowRoot, nDepths)] = 40; }, 2},
        {"a visual count past the end",
         [](ServerBlock& s) {
             // The first root's depth follows its 40 bytes. A count of 0xFFFF visuals would need
             // about 1.5 million bytes.
             StoreAt<CARD16>(&s.bytes[s.screenStart + 40 + offsetof(xDepth, nVisuals)], 0xFFFF);
         },
         2},
        {"a length short of the roots", [](ServerBlock& s) { s.prefix.length -= 1; }, 2},
        {"screens starting past the end", [](ServerBlock& s) { s.screenStart = 4000; }, 2},
        {"the group's root not among the video screens", [](ServerBlock&) {}, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ServerBlock server({{0x100, 1}, {0x200, 2}});
        k.spoil(server);
        AppGroup g{};
        // The second root: within range for two video screens, so those cases fail through their
        // damage alone, and out of range for one.
        g.defaultRoot = 0x200;
        EXPECT_FALSE(CreateConnectionInfo(&g, server.prefix, server.bytes.data(),
                                          server.screenStart, k.videoScreens));
        // A refusal leaves no block behind, so there is nothing to free.
        EXPECT_EQ(g.ConnectionInfo, nullptr);
    }
}

} // namespace
