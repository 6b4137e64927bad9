// The keyboard extension's events as clients get them: who is sent what,
// in which byte order, the core form for clients that never used the
// extension, bells, and the per-client adjustment of core events.
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "core/dispatch/dispatch.h"
#include "core/input/devices.h"
#include "core/input/xkbhooks.h"
#include "core/resource/resource.h"
#include "core/swap/swap.h"
#include "os/io.h"
#include "unit/core/server_fixture.h"
#include "xkb/xkbevents.h"
#include "xkb/xkbrequests.h"
#include "xkb/xkbsrv.h"

namespace {

using Bytes = std::vector<CARD8>;
// Output of the running test, keyed by client index, one entry per write in the order sent. The
// expectations count events by the number of entries. operator[] makes an empty list for a client
// that got nothing, so written[3].empty() can be asked without a lookup first.
std::map<int, std::vector<Bytes>> written;

// Installed as unconnectedWriter, since the fake clients have no connection behind them. The bytes
// are copied because data is just a pointer into the caller's buffer, and the full count is
// returned so that no write looks short.
int Capture(Client* client, int count, const char* data) {
    written[client->index].push_back(Bytes(data, data + count));
    return count;
}

// SetUp puts this into XkbEventBase, so the first byte of an extension event is known to be 90
// whatever base was in force before.
constexpr int EventBase = 90;

class XkbEventsTest : public ServerFixture {
  protected:
    // noXkbExtension has to be FALSE before the base SetUp runs, because the keyboard's xkbInfo is
    // expected to exist right after it. The writer and the fake clients come last, so output from
    // server start is not part of what a test counts.
    void SetUp() override {
        noXkbExtension = FALSE;
        testing::internal::CaptureStderr();
        ServerFixture::SetUp();
        testing::internal::GetCapturedStderr();
        keyboard = inputInfo.keyboard;
        ASSERT_NE(keyboard, nullptr);
        xkbi = keyboard->key->xkbInfo;
        ASSERT_NE(xkbi, nullptr);
        savedBase_ = XkbEventBase;
        XkbEventBase = EventBase;
        unconnectedWriter = Capture;
        written.clear();
        for (int i = 1; i <= 3; i++) {
            Client& c = fake_[i - 1];
            c = Client{};
            c.index = i;
            // ProcVector marks a client as past connection setup; a test that wants one still
            // connecting swaps in InitialVector.
            c.requestVector = ProcVector.data();
            // Client 2, for example, gets 2 * 0x101 = 0x202, which its events must carry in bytes
            // 2 and 3.
            c.sequence = static_cast<CARD32>(i * 0x101);
            c.minKC = 8;
            c.maxKC = 100;
            clients[i] = &c;
        }
        // An exclusive bound: 4 makes loops over the clients visit slots 1 to 3 besides slot 0.
        currentMaxClients = 4;
    }
    // Undoes SetUp. The interest records go first, while the clients and the writer are still in
    // place, since removing a record can itself send a ControlsNotify.
    void TearDown() override {
        // Removes the record at the head until the list is empty, so a test may leave any number
        // behind.
        while (keyboard->xkb_interest)
            XkbRemoveResourceClient(keyboard, keyboard->xkb_interest->resource);
        for (int i = 1; i <= 3; i++)
            clients[i] = nullptr;
        currentMaxClients = 1;
        unconnectedWriter = nullptr;
        XkbEventBase = savedBase_;
        ServerFixture::TearDown();
        noXkbExtension = TRUE;
    }
    // Assigns the flags instead of adding to them, so per-client flags set earlier are lost. Set
    // those after this call.
    Client* Aware(int i) {
        Client* c = clients[i];
        c->xkbClientFlags = XkbClientUsedExtension;
        return c;
    }
    // The record's resource id is 0x100 + i; removing client 1's record by hand therefore takes
    // 0x101.
    XkbInterest* Interest(int i) {
        XkbInterest* interest = XkbAddClientResource(keyboard, clients[i], 0x100 + i);
        EXPECT_NE(interest, nullptr);
        return interest;
    }
    // Also used for motion and enter events: the core protocol keeps the state at the same offset
    // in keyButtonPointer and enterLeave, so writing it through the first form fills the second.
    static xEvent Key(int type, CARD16 state) {
        xEvent e{};
        e.u.u.type = static_cast<BYTE>(type);
        e.u.u.detail = 38;
        e.u.keyButtonPointer.state = state;
        return e;
    }

    InputDevice* keyboard = nullptr;
    XkbKeyboardServerInfo* xkbi = nullptr;
    // Backing store for clients[1] to clients[3]; TearDown clears those pointers before the
    // fixture object goes away.
    Client fake_[3];
    int savedBase_ = 0;
};

// insert().second is FALSE for an opcode seen before, which catches duplicates; comparing whole
// sets at the end catches both a lost and a surplus minor.
TEST(XkbDispatchTables, EveryMinorIsDescribedOnceWithItsHandler) {
    std::set<int> minors;
    for (const RequestSpec& spec : XkbRequestSpecs()) {
        EXPECT_TRUE(minors.insert(spec.opcode).second) << int(spec.opcode);
        EXPECT_NE(spec.handler, nullptr) << int(spec.opcode);
        EXPECT_NE(spec.rule, LengthRule::Any) << int(spec.opcode);
    }
    // With the loop below this gives 0, 1, 3 to 25 and 101, so minor 2 has to be absent from the
    // table.
    std::set<int> expected = {0, 1, 101};
    for (int m = 3; m <= 25; m++)
        expected.insert(m);
    EXPECT_EQ(minors, expected);
}

// Client 1 used the extension and selected the change, so it gets the extension event and its
// stored range moves to 10..200. Client 2 never used the extension and gets core MappingNotify
// events instead.
TEST_F(XkbEventsTest, NewKeyboardNotifyReachesOtherClientsAsTwoMappingNotifies) {
    Aware(1)->newKeyboardNotifyMask = 0x1;
    clients[2]->minKC = 9;
    clients[2]->maxKC = 120;
    clients[3]->requestVector = InitialVector.data(); // not set up: nothing
    XkbNewKeyboardNotify nkn{keyboard->id, keyboard->id, 10, 200, 8, 255, 0, 0, 0x1};
    XkbSendNewKeyboardNotify(keyboard, &nkn);
    ASSERT_EQ(written[1].size(), 1u);
    const Bytes& ev = written[1][0];
    EXPECT_EQ(ev[0], EventBase);
    EXPECT_EQ(ev[1], XkbEventType::NewKeyboard);
    EXPECT_EQ(ev[10], 10);
    EXPECT_EQ(ev[11], 200);
    EXPECT_EQ((clients[1]->minKC), 10);
    EXPECT_EQ((clients[1]->maxKC), 200);
    ASSERT_EQ(written[2].size(), 2u);
    for (int i = 0; i < 2; i++) {
        const Bytes& m = written[2][i];
        EXPECT_EQ(m[0], MappingNotify);
        EXPECT_EQ(LoadAt<CARD16>(m.data() + 2), 0x202);
        EXPECT_EQ(m[4], i == 0 ? 1 : 0); // keyboard, then modifier
        // The core form is cut to the range the client itself knows, not the new 10..200: it
        // starts at 9 and counts 120 - 9 + 1 = 112 keys.
        EXPECT_EQ(m[5], 9);
        EXPECT_EQ(m[6], 112);
    }
    EXPECT_EQ(clients[2]->minKC, 9) << "the range it last saw stays";
    EXPECT_TRUE(written[3].empty());
}

// Each of the four state fields holds a different single bit, so the resulting value tells which
// field was picked. The two flags select between them: one chooses extension or compatibility
// state, the other lookup or grab modifiers.
TEST_F(XkbEventsTest, GrabStateRewriteFollowsThePerClientFlags) {
    xkbi->state.lookupMods = 0x01;
    xkbi->state.grabMods = 0x02;
    xkbi->state.compatLookupMods = 0x04;
    xkbi->state.compatGrabMods = 0x08;
    Grab* savedGrab = keyboard->grab;
    // Zeroed storage with the size and alignment of a Grab is enough to make keyboard->grab
    // non-null. The saved pointer goes back before the test ends.
    alignas(Grab) unsigned char fakeGrab[sizeof(Grab)] = {};
    keyboard->grab = reinterpret_cast<Grab*>(fakeGrab);
    struct Case {
        CARD16 flags;
        CARD16 state;
    } cases[] = {
        {XkbPCF_GrabsUseXkbState | XkbPCF_LookupStateWhenGrabbed, 0x01},
        {XkbPCF_GrabsUseXkbState, 0x02},
        {XkbPCF_LookupStateWhenGrabbed, 0x04},
        {0, 0x08},
    };
    Client* c = Aware(1);
    for (const Case& k : cases) {
        c->xkbClientFlags = static_cast<CARD16>(XkbClientUsedExtension | k.flags);
        xEvent e = Key(KeyPress, 0x2100);
        EXPECT_TRUE(XkbFilterEvents(c, 1, &e, FALSE));
        // The state is replaced as a whole: nothing of the incoming 0x2100 survives, neither the
        // group bits nor the button bit.
        EXPECT_EQ(e.u.keyButtonPointer.state, k.state) << k.flags;
    }
    keyboard->grab = savedGrab;
    // Not grabbed: the state stays.
    xEvent e = Key(KeyPress, 0x2100);
    EXPECT_TRUE(XkbFilterEvents(c, 1, &e, FALSE));
    EXPECT_EQ(e.u.keyButtonPointer.state, 0x2100);
}

// The first event's state without its button bit is 0x2005, which is group 1 shifted to bit 13
// plus lookupMods 0x05. It matches the keyboard, so compatLookupMods comes out. 0x07 does not
// match and gets compatGrabMods, as does the enter event. Button bits 0x0100 and 0x0200 are kept.
TEST_F(XkbEventsTest, OtherClientsGetTheCompatibilityState) {
    xkbi->state.group = 1;
    xkbi->state.lookupMods = 0x05;
    xkbi->state.compatLookupMods = 0x01;
    xkbi->state.compatGrabMods = 0x03;
    std::array<xEvent, 3> batch = {Key(KeyPress, 0x2000 | 0x0100 | 0x05), Key(MotionNotify, 0x07),
                                   Key(EnterNotify, 0x0205)};
    EXPECT_TRUE(XkbFilterEvents(clients[2], 3, batch.data(), FALSE));
    EXPECT_EQ(batch[0].u.keyButtonPointer.state, 0x0101);
    EXPECT_EQ(batch[1].u.keyButtonPointer.state, 0x03);
    EXPECT_EQ(batch[2].u.enterLeave.state, 0x0203);
}

// A FALSE result means the event is not to be sent. That takes three things at once: the client's
// flag, a KeyRelease, and TRUE as the last argument. Each of the other calls lacks one of them and
// passes.
TEST_F(XkbEventsTest, DetectableAutoRepeatDropsOnlyTheMarkedRelease) {
    Client* c = Aware(1);
    c->xkbClientFlags |= XkbPCF_DetectableAutoRepeat;
    xEvent release = Key(KeyRelease, 0), press = Key(KeyPress, 0);
    EXPECT_FALSE(XkbFilterEvents(c, 1, &release, TRUE));
    EXPECT_TRUE(XkbFilterEvents(c, 1, &press, TRUE));
    EXPECT_TRUE(XkbFilterEvents(c, 1, &release, FALSE));
    EXPECT_TRUE(XkbFilterEvents(Aware(2), 1, &release, TRUE));
}

// The same events may go to several clients whose states differ, so the rewrite has to land in the
// copy. Here 0x40 does not match lookupMods 0x01, hence the result is compatGrabMods 0x08.
TEST_F(XkbEventsTest, CopyFilterLeavesTheSharedBatchAlone) {
    xkbi->state.lookupMods = 0x01;
    xkbi->state.compatGrabMods = 0x08;
    const xEvent shared = Key(KeyPress, 0x40);
    xEvent copy{};
    EXPECT_TRUE(XkbFilterEventsCopy(clients[2], 1, &shared, &copy));
    EXPECT_EQ(copy.u.keyButtonPointer.state, 0x08);
    EXPECT_EQ(shared.u.keyButtonPointer.state, 0x40);
}

// At file scope because BellProc is a plain function pointer and cannot carry a counter. Each case
// sets it back to 0.
int rung = 0;
void CountBell(int, InputDevice*, pointer, int) {
    rung++;
}

// With AudibleBell off, force rings and sends no event, while eventOnly and the plain call send
// the event and stay silent. The control pointer has to fit the class: 0 goes with the keyboard's
// own control, 5 with a BellControl.
TEST_F(XkbEventsTest, ForcedAndEventOnlyBells) {
    Aware(1);
    Interest(1)->bellMask = 1;
    KbdFeedbackClass* feedback = keyboard->kbdfeed;
    ASSERT_NE(feedback, nullptr);
    BellProcPtr savedBell = feedback->BellProc;
    feedback->BellProc = CountBell;
    XkbControls* ctrls = xkbi->description->controls;
    ctrls->enabledControls &= ~(1u << 9); // AudibleBell off
    // Percent 50 and pitch 440 differ from the call's percent of 30, so the event shows where each
    // value comes from: byte 11 must be the argument, bytes 12 and 13 the control's pitch.
    BellControl bellCtrl{50, 440, 100, 3};
    struct Case {
        Bool force, eventOnly;
        CARD8 feedbackClass;
        pointer control;
        int rings;
        std::size_t notifies;
    } cases[] = {
        {TRUE, FALSE, 0, &feedback->ctrl, 1, 0},  {FALSE, TRUE, 0, &feedback->ctrl, 0, 1},
        {FALSE, FALSE, 0, &feedback->ctrl, 0, 1}, {FALSE, TRUE, 5, &bellCtrl, 0, 1},
        {TRUE, FALSE, 7, &bellCtrl, 1, 0},
    };
    for (const Case& k : cases) {
        rung = 0;
        written.clear();
        XkbHandleBell(k.force, k.eventOnly, keyboard, 30, k.control, k.feedbackClass, 7, nullptr,
                      nullptr);
        EXPECT_EQ(rung, k.rings) << int(k.force) << int(k.eventOnly) << int(k.feedbackClass);
        EXPECT_EQ(written[1].size(), k.notifies);
        if (k.notifies) {
            const Bytes& ev = written[1][0];
            EXPECT_EQ(ev[1], XkbEventType::Bell);
            EXPECT_EQ(ev[9], k.feedbackClass);
            EXPECT_EQ(ev[11], 30);
            EXPECT_EQ(LoadAt<CARD32>(ev.data() + 16), 7u);
            EXPECT_EQ(ev[24], k.eventOnly ? 1 : 0);
            if (k.feedbackClass == 5) {
                EXPECT_EQ(LoadAt<CARD16>(ev.data() + 12), 440);
            }
        }
    }
    // A class other than the keyboard's or a bell's rings without telling.
    rung = 0;
    written.clear();
    // Without AudibleBell this unforced bell would be silent, and the ring count could not show
    // that class 4 reaches the bell routine.
    ctrls->enabledControls |= 1u << 9;
    XkbHandleBell(FALSE, FALSE, keyboard, 30, &bellCtrl, 4, 0, nullptr, nullptr);
    EXPECT_EQ(rung, 1);
    EXPECT_TRUE(written[1].empty());
    feedback->BellProc = savedBell;
}

// The notify record brings just the cause and the changed mask; groups and buttons are read from
// xkbi->state. 0x0102 has two different bytes, so a missing swap shows.
TEST_F(XkbEventsTest, StateNotifyIsSwappedForTheOtherByteOrder) {
    Client* c = Aware(1);
    c->swapped = TRUE;
    Aware(2);
    Interest(1)->stateMask = 0x3fff;
    Interest(2)->stateMask = 0x0001;
    xkbi->state.baseGroup = 0x0102;
    // -1 is 0xffff in either byte order, so this one checks the sign extension to 16 bits. The
    // single bytes at 28 and 29 are never swapped.
    xkbi->state.latchedGroup = -1;
    xkbi->state.ptrButtons = 0x0100;
    XkbStateNotify sn{50, KeyPress, 0, 0, XkbGroupBaseMask};
    XkbSendStateNotify(keyboard, &sn);
    ASSERT_EQ(written[1].size(), 1u);
    const Bytes& ev = written[1][0];
    EXPECT_EQ(LoadAt<CARD16>(ev.data() + 2), Swap16(0x101));
    EXPECT_EQ(LoadAt<CARD16>(ev.data() + 14), Swap16(0x0102));
    EXPECT_EQ(LoadAt<CARD16>(ev.data() + 16), 0xffff);
    EXPECT_EQ(LoadAt<CARD16>(ev.data() + 24), Swap16(0x0100));
    EXPECT_EQ(LoadAt<CARD16>(ev.data() + 26), Swap16(XkbGroupBaseMask));
    EXPECT_EQ(ev[28], 50);
    EXPECT_EQ(ev[29], KeyPress);
    EXPECT_TRUE(written[2].empty()) << "its mask does not share the change";
}

// The controls are copied by value, so the keyboard's real ones stay as they are. numGroups has no
// bit in changedControls, and the result is TRUE with a mask of 0; callers cannot use the mask to
// decide whether to send.
TEST_F(XkbEventsTest, NumberOfGroupsAloneMakesAControlsNotifyForSomeone) {
    XkbControls old = *xkbi->description->controls, now = old;
    now.numGroups = static_cast<CARD8>(old.numGroups + 1);
    XkbControlsNotify cn{};
    EXPECT_FALSE(XkbComputeControlsNotify(keyboard, &old, &now, &cn)) << "nobody is interested";
    Interest(1);
    EXPECT_TRUE(XkbComputeControlsNotify(keyboard, &old, &now, &cn));
    EXPECT_EQ(cn.changedControls, 0u);
    EXPECT_EQ(cn.numGroups, now.numGroups);
    EXPECT_FALSE(XkbComputeControlsNotify(keyboard, &old, &old, &cn));
}

TEST_F(XkbEventsTest, UnsupportedFeatureReachesOnlyTheCausingClient) {
    Aware(1);
    Aware(2);
    // 0x801f joins the unsupported-feature bit 0x8000 with the five low reasons, so neither client
    // misses an event for lack of selection.
    Interest(1)->extensionDeviceMask = 0x801f;
    Interest(2)->extensionDeviceMask = 0x801f;
    XkbExtensionDeviceNotify edn{};
    edn.reason = XkbXI_UnsupportedFeatureMask;
    XkbSendExtensionDeviceNotify(keyboard, clients[2], &edn);
    EXPECT_TRUE(written[1].empty());
    ASSERT_EQ(written[2].size(), 1u);
    EXPECT_EQ(LoadAt<CARD16>(written[2][0].data() + 10), XkbXI_UnsupportedFeatureMask);
    written.clear();
    // Client 1 gets the reason without the unsupported-feature bit, that is 0x4, and client 2 gets
    // both. Narrowing the reason for one recipient must not carry over to another. In the first
    // call nothing was left for client 1, so no event went out.
    edn.reason = XkbXI_UnsupportedFeatureMask | 0x4;
    XkbSendExtensionDeviceNotify(keyboard, clients[2], &edn);
    ASSERT_EQ(written[1].size(), 1u);
    EXPECT_EQ(LoadAt<CARD16>(written[1][0].data() + 10), 0x4);
    EXPECT_EQ(LoadAt<CARD16>(written[2][0].data() + 10), XkbXI_UnsupportedFeatureMask | 0x4);
}

// autoResetControls names the controls to put back when the record goes, autoResetValues the state
// they return to; bit 4 with value 0 is therefore switched off. The watcher is told through a
// ControlsNotify that names a request as its cause.
TEST_F(XkbEventsTest, RemovingARecordRestoresItsAutoResetControls) {
    Aware(1);
    Aware(2);
    XkbInterest* watcher = Interest(2);
    watcher->controlsMask = XkbControlsEnabledMask;
    XkbInterest* leaving = Interest(1);
    XkbControls* ctrls = xkbi->description->controls;
    ctrls->enabledControls |= 1u << 4;
    leaving->autoResetControls = 1u << 4;
    leaving->autoResetValues = 0;
    XkbReqCode = 200;
    EXPECT_EQ(XkbRemoveResourceClient(keyboard, 0x101), 1);
    EXPECT_FALSE(ctrls->enabledControls & (1u << 4));
    ASSERT_EQ(written[2].size(), 1u);
    const Bytes& ev = written[2][0];
    EXPECT_EQ(ev[1], XkbEventType::Controls);
    EXPECT_EQ(LoadAt<CARD32>(ev.data() + 20), 1u << 4);
    EXPECT_EQ(ev[26], 200);
    // 21 is the minor opcode of PerClientFlags, the request that sets auto-reset controls; byte 26
    // holds the major from XkbReqCode.
    EXPECT_EQ(ev[27], 21);
    // The id is already gone, so nothing is found and 0 comes back.
    EXPECT_EQ(XkbRemoveResourceClient(keyboard, 0x101), 0);
    XkbReqCode = 0;
}

// A record that cannot be made fails the request with BadAlloc and leaves
// no resource (and no selection) behind.
TEST_F(XkbEventsTest, SelectionWithoutMemoryLeavesNoResource) {
    // XkbClientGone is registered as the type's delete function, which is how FreeResource at the
    // end takes the record off the keyboard.
    RT_XKBCLIENT = CreateNewResourceType(XkbClientGone);
    Client* c = &server_;
    c->xkbClientFlags = XkbClientUsedExtension;
    // A SelectEvents request of 5 words. Bytes 12 to 15 are the affect and select masks for the
    // map; the pair at 16 to 19 is the detail for StateNotify, the one other event named in byte
    // 6.
    alignas(4) CARD8 request[20] = {};
    request[1] = 1;
    StoreAt<CARD16>(request + 2, 5);
    StoreAt<CARD16>(request + 4, 0x100);
    StoreAt<CARD16>(request + 6, 0x0006); // MapNotify and StateNotify
    StoreAt<CARD16>(request + 12, 0x00ff);
    StoreAt<CARD16>(request + 14, 0x00ff);
    StoreAt<CARD16>(request + 16, 0x0001);
    StoreAt<CARD16>(request + 18, 0x0001);
    c->requestBuffer = request;
    c->reqLen = 5;
    auto count = [c] {
        int n = 0;
        FindClientResourcesByType(
            c, RT_XKBCLIENT, [](pointer, XID, pointer data) { ++*static_cast<int*>(data); }, &n);
        return n;
    };
    // Fresh blocks of the record's size fail: take what the free list holds.
    XallocFailureHook = [](unsigned long size) { return size == sizeof(XkbInterest); };
    // The loop ends at the first null, when the free list is drained and the hook refuses a fresh
    // block. These blocks stay held during the request, or its own allocation would succeed.
    std::vector<pointer> held;
    while (pointer p = Xalloc(sizeof(XkbInterest)))
        held.push_back(p);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ProcXkbSelectEvents(c), BadAlloc);
    XallocFailureHook = nullptr;
    for (pointer p : held)
        Xfree(p);
    // Undoing the half-made selection must not log an internal error on the way.
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("Internal Error"), std::string::npos);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(c->mapNotifyMask, 0) << "nothing changed before the failure";
    EXPECT_EQ(keyboard->xkb_interest, nullptr);
    // The same bytes again, now with memory: the failed attempt must not have left anything that
    // gets in the way.
    EXPECT_EQ(ProcXkbSelectEvents(c), Success);
    EXPECT_EQ(count(), 1);
    ASSERT_NE(keyboard->xkb_interest, nullptr);
    EXPECT_EQ(keyboard->xkb_interest->stateMask, 1);
    EXPECT_EQ(c->mapNotifyMask, 0xff);
    // The handler picks the resource id itself, so it has to be looked up before it can be freed.
    XID id = 0;
    FindClientResourcesByType(
        c, RT_XKBCLIENT, [](pointer, XID found, pointer data) { *static_cast<XID*>(data) = found; },
        &id);
    FreeResource(id, 0);
    EXPECT_EQ(keyboard->xkb_interest, nullptr);
    c->mapNotifyMask = 0;
    c->xkbClientFlags = 0;
}

} // namespace
