// MIT-SCREEN-SAVER and DPMS inside the server, on a clock the tests set:
// idle time and the saver's schedule across the clock's wrap, the
// references a saver description holds (released on every error, on
// replacement and with its owner, which the fixture's pixmap count and the
// sanitizer check), the saver window's life with the core's saver, and the
// power levels.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/dispatch/ddx.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/dispatch/generation.h"
#include "core/input/cursor.h"
#include "core/resource/resource.h"
#include "core/swap/swap.h"
#include "core/window/screensaver.h"
#include "extensions/dpms.h"
#include "extensions/extinit.h"
#include "extensions/saver.h"
#include "os/io.h"
#include "os/opaque.h"
#include "os/osdep.h"
#include "os/waitfor.h"
#include "support/window_screen.h"

namespace {

using namespace tsupport;

CARD32 fakeNow;
CARD32 FakeClock() {
    return fakeNow;
}

std::map<int, std::string> written; // by client index
int CaptureOutput(Client* client, int count, const char* data) {
    written[client->index].append(data, static_cast<std::size_t>(count));
    return count;
}

std::vector<int> levels; // what the power operation was given
void RecordLevel(int level) {
    levels.push_back(level);
    DPMSPowerLevel = static_cast<CARD16>(level);
}

// A request body after the 4-byte header.
struct Body {
    std::vector<CARD8> bytes;
    Body& U8(CARD8 v) {
        bytes.push_back(v);
        return *this;
    }
    Body& U16(CARD16 v) { return Put(&v, 2); }
    Body& U32(CARD32 v) { return Put(&v, 4); }
    Body& Put(const void* p, std::size_t n) {
        auto* b = static_cast<const CARD8*>(p);
        bytes.insert(bytes.end(), b, b + n);
        return *this;
    }
};

class SaverTest : public WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        ScreenSaverExtensionInit();
        DPMSExtensionInit();
        ASSERT_EQ(ScreenSaverReqCode, EXTENSION_BASE);
        ASSERT_EQ(DPMSCode, EXTENSION_BASE + 1);
        // Untrusted clients could watch for idleness or switch the monitor off.
        for (int i : {0, 1})
            ASSERT_FALSE(extensions[i]->secure);
        savedClock = TimerSetClock(FakeClock);
        fakeNow = 1000000;
        written.clear();
        levels.clear();
        unconnectedWriter = CaptureOutput;
        savedDdx = ddxProcs;
        DdxProcs recording = ddxProcs;
        recording.DPMSSet = RecordLevel;
        InstallDdxProcs(recording);
        saved = {
            ScreenSaverTime, ScreenSaverInterval, ScreenSaverBlanking, ScreenSaverAllowExposures,
            logoScreenSaver, DPMSCapableFlag,     DPMSEnabled};
        ScreenSaverBlanking = FALSE;
        ScreenSaverAllowExposures = TRUE;
        logoScreenSaver = FALSE;
        c = NewClient(3);
    }
    void TearDown() override {
        if (screenIsSaved == ScreenSaverOn) SaveScreens(ScreenSaverOff, ScreenSaverReset);
        GrabInProgress = 0;
        FreeAllResources();
        CloseDownExtensions();
        InstallDdxProcs(savedDdx);
        unconnectedWriter = nullptr;
        TimerSetClock(savedClock);
        ScreenSaverTime = saved.time;
        ScreenSaverInterval = saved.interval;
        ScreenSaverBlanking = saved.blanking;
        ScreenSaverAllowExposures = saved.exposures;
        logoScreenSaver = saved.logo;
        DPMSCapableFlag = saved.capable;
        DPMSEnabled = saved.enabled;
        DPMSPowerLevel = 0;
        timeTilFrob = 0;
        WindowFixture::TearDown();
    }

    // Runs one request of the extension; its error code.
    int Run(Client* client, CARD8 major, CARD8 minor, const Body& body) {
        buffer_.assign((4 + body.bytes.size() + 3) / 4, 0);
        auto* head = reinterpret_cast<CARD8*>(buffer_.data());
        head[0] = major;
        head[1] = minor;
        if (!body.bytes.empty()) std::memcpy(head + 4, body.bytes.data(), body.bytes.size());
        client->requestBuffer = head;
        client->reqLen = static_cast<CARD32>(buffer_.size());
        client->sequence++;
        client->errorValue = 0;
        written[client->index].clear();
        return ProcVector[major](client);
    }
    int Saver(Client* client, CARD8 minor, const Body& body) {
        return Run(client, ScreenSaverReqCode, minor, body);
    }
    int Dpms(Client* client, CARD8 minor, const Body& body = {}) {
        return Run(client, DPMSCode, minor, body);
    }
    // SetAttributes on the root: geometry, class and depth, then mask and values.
    int SetAttributes(Client* client, CARD16 w, CARD16 h, Mask mask, std::vector<CARD32> values,
                      CARD8 cls = 0, CARD16 bw = 0, CARD8 depth = 0) {
        Body b;
        b.U32(root->drawable.id).U16(5).U16(6).U16(w).U16(h).U16(bw).U8(cls).U8(depth).U32(0);
        b.U32(mask);
        for (CARD32 v : values)
            b.U32(v);
        return Saver(client, 3, b);
    }
    // The last reply to the client, read at a byte offset.
    template <typename T> static T At(Client* client, std::size_t at) {
        const std::string& r = written[client->index];
        T v{};
        EXPECT_GE(r.size(), at + sizeof v);
        if (r.size() >= at + sizeof v) std::memcpy(&v, r.data() + at, sizeof v);
        return v;
    }
    struct Info {
        CARD8 state;
        CARD32 window, tilOrSince, idle, mask;
        CARD8 kind;
    };
    Info QueryInfo(Client* client) {
        EXPECT_EQ(Saver(client, 1, Body{}.U32(root->drawable.id)), Success);
        return {At<CARD8>(client, 1),   At<CARD32>(client, 8),  At<CARD32>(client, 12),
                At<CARD32>(client, 16), At<CARD32>(client, 20), At<CARD8>(client, 24)};
    }
    Pixmap* OwnedPixmap(Client* owner, XID* id, int depth = 8) {
        Pixmap* p = pScreen->CreatePixmap(pScreen, 4, 4, depth);
        *id = owner->idBase | nextId++;
        EXPECT_TRUE(AddResource(*id, RT_PIXMAP, p));
        return p;
    }
    Cursor* OwnedCursor(Client* owner, XID* id) {
        constexpr CursorMetric cm = {16, 16, 0, 0};
        Cursor* cur = AllocCursor(XcallocArray<unsigned char>(64), XcallocArray<unsigned char>(64),
                                  &cm, 0, 0, 0, 0, 0, 0);
        *id = owner->idBase | nextId++;
        EXPECT_TRUE(AddResource(*id, RT_CURSOR, cur));
        return cur;
    }
    std::vector<xEvent> SaverEvents(Client* who) {
        std::vector<xEvent> out;
        for (const xEvent& e : Events(who))
            if (e.u.u.type == ScreenSaverEventBase) out.push_back(e);
        Events(who).clear();
        return out;
    }
    Window* SaverWindow() const { return savedScreenInfo[0].pWindow; }

    Client* c = nullptr;
    std::vector<CARD32> buffer_;
    OsClockProc savedClock = nullptr;
    DdxProcs savedDdx{};
    struct {
        CARD32 time, interval;
        Bool blanking, exposures, logo, capable, enabled;
    } saved{};
};

TEST_F(SaverTest, QueryInfoReportsTheScheduleOnTheIdleClock) {
    struct Case {
        CARD32 timeout;
        CARD32 now, last; // the clock and the last input
        bool on;
        CARD8 state;
        CARD32 tilOrSince, idle;
    } cases[] = {
        {600000, 1000000, 900000, false, ScreenSaverStateOff, 500000, 100000},
        {600000, 1000000, 300000, false, ScreenSaverStateOff, 0, 700000},
        {0, 1000000, 900000, false, ScreenSaverStateDisabled, 0, 100000},
        {600000, 1000000, 300000, true, ScreenSaverStateOn, 100000, 700000},
        // Forced on before the time-out: on for no time, not for 2^32 - 500 s.
        {600000, 1000000, 900000, true, ScreenSaverStateOn, 0, 100000},
        {0, 1000000, 900000, true, ScreenSaverStateOn, 0, 100000},
        // Across the clock's wrap, and input stamped a little ahead of it.
        {600000, 50, 0xffffff00u, false, ScreenSaverStateOff, 600000 - 306, 306},
        {600000, 1000, 1500, false, ScreenSaverStateOff, 600000, 0},
    };
    for (const Case& k : cases) {
        ScreenSaverTime = k.timeout;
        fakeNow = k.now;
        lastDeviceEventTime = {0, k.last};
        screenIsSaved = k.on ? SCREEN_SAVER_ON : SCREEN_SAVER_OFF;
        Info info = QueryInfo(a);
        EXPECT_EQ(info.state, k.state) << k.now << " " << k.last;
        EXPECT_EQ(info.tilOrSince, k.tilOrSince) << k.now << " " << k.last;
        EXPECT_EQ(info.idle, k.idle) << k.now << " " << k.last;
        EXPECT_EQ(info.window, savedScreenInfo[0].wid);
    }
    screenIsSaved = SCREEN_SAVER_OFF;
    // The kind follows blanking; the mask is the asking client's.
    ScreenSaverBlanking = TRUE;
    EXPECT_EQ(QueryInfo(a).kind, ScreenSaverKindBlanked);
    ScreenSaverBlanking = FALSE;
    EXPECT_EQ(QueryInfo(a).kind, ScreenSaverKindInternal);
    ASSERT_EQ(Saver(b, 2, Body{}.U32(root->drawable.id).U32(ScreenSaverCycleMask)), Success);
    EXPECT_EQ(QueryInfo(a).mask, 0u);
    EXPECT_EQ(QueryInfo(b).mask, ScreenSaverCycleMask);
    // Deselecting twice, and without ever selecting, succeeds.
    for (Client* who : {b, b, c})
        EXPECT_EQ(Saver(who, 2, Body{}.U32(root->drawable.id).U32(0)), Success);
    EXPECT_EQ(savedScreenInfo[0].ExternalScreenSaver, nullptr) << "nothing left to hook";
}

// Every refusal leaves the pixmaps and cursor with only their own
// references, however far the walk got before it.
TEST_F(SaverTest, SetAttributesRefusalsKeepNoReferences) {
    XID pix, pix1, cur;
    Pixmap* p = OwnedPixmap(a, &pix);
    OwnedPixmap(a, &pix1, 1);
    Cursor* k = OwnedCursor(a, &cur);
    struct Case {
        CARD16 w, h;
        Mask mask;
        std::vector<CARD32> values;
        CARD8 cls;
        CARD16 bw;
        int code;
        XID value;
    } cases[] = {
        {0, 10, 0, {}, 0, 0, BadValue, 0},
        {10, 0, 0, {}, 0, 0, BadValue, 0},
        {10, 10, 0, {}, 3, 0, BadValue, 3},
        {10, 10, CWBackPixel, {}, 0, 0, BadLength, 0},
        {10, 10, CWBackPixel, {1, 2}, 0, 0, BadLength, 0},
        {10, 10, 0, {}, InputOnly, 1, BadMatch, 0},
        {10, 10, CWBackPixmap | CWWinGravity, {pix, 11}, 0, 0, BadValue, 11},
        {10, 10, CWBackPixmap | CWBorderPixmap | CWBackingStore, {pix, pix, 3}, 0, 0, BadValue, 3},
        {10,
         10,
         CWBackPixmap | CWCursor | 0x8000,
         {pix, cur, 0},
         0,
         0,
         BadValue,
         CWBackPixmap | CWCursor | 0x8000},
        {10, 10, CWBackPixmap | CWCursor, {pix, cur + 99}, 0, 0, BadCursor, cur + 99},
        {10, 10, CWBorderPixmap, {pix1}, 0, 0, BadMatch, 0},
        {10, 10, CWBackPixmap, {pix + 99}, 0, 0, BadPixmap, pix + 99},
        {10, 10, CWOverrideRedirect, {2}, 0, 0, BadValue, 2},
        {10, 10, CWColormap, {0x4444}, 0, 0, BadColor, 0x4444},
    };
    for (const Case& k2 : cases) {
        EXPECT_EQ(SetAttributes(a, k2.w, k2.h, k2.mask, k2.values, k2.cls, k2.bw), k2.code)
            << std::hex << k2.mask;
        if (k2.code != BadMatch && k2.code != BadLength) {
            EXPECT_EQ(a->errorValue, k2.value) << std::hex << k2.mask;
        }
        EXPECT_EQ(p->refcnt, 1);
        EXPECT_EQ(k->refcnt, 1);
        EXPECT_EQ(savedScreenInfo[0].ExternalScreenSaver, nullptr);
    }
}

TEST_F(SaverTest, OneOwnerPerScreenAndReferencesGoWithTheDescription) {
    XID pix, cur;
    Pixmap* p = OwnedPixmap(a, &pix);
    Cursor* k = OwnedCursor(a, &cur);
    ASSERT_EQ(SetAttributes(a, 10, 10, CWBackPixmap | CWCursor, {pix, cur}), Success);
    EXPECT_EQ(p->refcnt, 2);
    EXPECT_EQ(k->refcnt, 2);
    EXPECT_EQ(QueryInfo(b).kind, ScreenSaverKindExternal);
    EXPECT_EQ(SetAttributes(b, 10, 10, 0, {}), BadAccess);
    // Another client's UnsetAttributes changes nothing.
    ASSERT_EQ(Saver(b, 4, Body{}.U32(root->drawable.id)), Success);
    EXPECT_EQ(p->refcnt, 2);
    // Replaced: the old references go.
    ASSERT_EQ(SetAttributes(a, 10, 10, CWBorderPixmap, {pix}), Success);
    EXPECT_EQ(p->refcnt, 2);
    EXPECT_EQ(k->refcnt, 1);
    ASSERT_EQ(Saver(a, 4, Body{}.U32(root->drawable.id)), Success);
    EXPECT_EQ(p->refcnt, 1);
    EXPECT_EQ(savedScreenInfo[0].ExternalScreenSaver, nullptr);
    // With its owner: the client's resources go and so do the references.
    XID bpix;
    Pixmap* q = OwnedPixmap(b, &bpix);
    ASSERT_EQ(SetAttributes(b, 10, 10, CWBackPixmap, {bpix}), Success);
    q->refcnt++; // kept for the check past the resource's end
    FreeClientResources(b);
    EXPECT_EQ(q->refcnt, 1);
    pScreen->DestroyPixmap(q);
    ASSERT_TRUE(InitClientResources(b));
    EXPECT_EQ(SetAttributes(a, 10, 10, 0, {}), Success);
}

TEST_F(SaverTest, SaverWindowLivesWithTheSaver) {
    XID pix, cur;
    Pixmap* p = OwnedPixmap(a, &pix);
    Cursor* k = OwnedCursor(a, &cur);
    ASSERT_EQ(Saver(b, 2, Body{}.U32(root->drawable.id).U32(ScreenSaverNotifyMask)), Success);
    ASSERT_EQ(SetAttributes(a, 30, 40, CWBackPixmap | CWCursor | CWEventMask, {pix, 0x8000, cur}),
              Success);
    SaveScreens(ScreenSaverForcer, ScreenSaverActive);
    Window* w = SaverWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->drawable.id, savedScreenInfo[0].wid);
    EXPECT_EQ(CLIENT_ID(w->drawable.id), 0) << "the server's own";
    EXPECT_EQ(w->parent, root);
    EXPECT_TRUE(w->overrideRedirect && w->mapped);
    EXPECT_EQ(w->drawable.width, 30);
    EXPECT_EQ(w->origin.x, 5);
    EXPECT_EQ(w->backgroundState, BackgroundPixmap);
    EXPECT_EQ(w->background.pixmap, p);
    EXPECT_EQ(wCursor(w), k);
    EXPECT_EQ(w->eventMask, 0x8000u);
    std::vector<xEvent> on = SaverEvents(b);
    ASSERT_EQ(on.size(), 1u);
    auto* bytes = reinterpret_cast<const CARD8*>(&on[0]);
    EXPECT_EQ(bytes[1], ScreenSaverStateOn);
    EXPECT_EQ(bytes[16], ScreenSaverKindExternal);
    EXPECT_EQ(bytes[17], 1);
    EXPECT_EQ(LoadAt<CARD32>(bytes + 8), root->drawable.id);
    EXPECT_EQ(LoadAt<CARD32>(bytes + 12), savedScreenInfo[0].wid);
    EXPECT_EQ(on[0].u.u.sequenceNumber, static_cast<CARD16>(b->sequence));
    // A cycle leaves the window to its client.
    SaveScreens(ScreenSaverOn, ScreenSaverActive);
    EXPECT_EQ(SaverWindow(), w);
    EXPECT_TRUE(SaverEvents(b).empty()) << "b did not ask for cycles";

    SaveScreens(ScreenSaverForcer, ScreenSaverReset);
    EXPECT_EQ(SaverWindow(), nullptr);
    EXPECT_EQ(LookupIDByType(savedScreenInfo[0].wid, RT_WINDOW), nullptr);
    EXPECT_EQ(p->refcnt, 2) << "the description's reference only";
    EXPECT_EQ(k->refcnt, 2);
    std::vector<xEvent> off = SaverEvents(b);
    ASSERT_EQ(off.size(), 1u);
    EXPECT_EQ(off[0].u.u.detail, ScreenSaverStateOff);
}

TEST_F(SaverTest, BuiltInSaverTakesOverWhenTheOwnerGoesOrGrabs) {
    ASSERT_EQ(Saver(b, 2, Body{}.U32(root->drawable.id).U32(ScreenSaverNotifyMask)), Success);
    ASSERT_EQ(SetAttributes(a, 30, 40, 0, {}), Success);
    // During another client's grab the core's own saver runs.
    GrabInProgress = c->index;
    SaveScreens(ScreenSaverForcer, ScreenSaverActive);
    ASSERT_NE(SaverWindow(), nullptr);
    EXPECT_EQ(SaverWindow()->drawable.width, pScreen->width + 32);
    // Forced on again, the running saver stays (nothing would replace it).
    SaveScreens(ScreenSaverForcer, ScreenSaverActive);
    ASSERT_NE(SaverWindow(), nullptr);
    EXPECT_EQ(SaverWindow()->drawable.width, pScreen->width + 32);
    SaveScreens(ScreenSaverForcer, ScreenSaverReset);
    // The owner's own grab is no bar.
    GrabInProgress = a->index;
    SaveScreens(ScreenSaverForcer, ScreenSaverActive);
    ASSERT_NE(SaverWindow(), nullptr);
    EXPECT_EQ(SaverWindow()->drawable.width, 30);
    GrabInProgress = 0;
    SaverEvents(b);

    FreeClientResources(a);
    ASSERT_NE(SaverWindow(), nullptr);
    EXPECT_EQ(SaverWindow()->drawable.width, pScreen->width + 32);
    EXPECT_EQ(screenIsSaved, SCREEN_SAVER_ON);
    std::vector<xEvent> seen = SaverEvents(b);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].u.u.detail, ScreenSaverStateOff);
    EXPECT_EQ(seen[1].u.u.detail, ScreenSaverStateOn);
    EXPECT_EQ(reinterpret_cast<const CARD8*>(&seen[1])[16], ScreenSaverKindInternal);
    ASSERT_TRUE(InitClientResources(a));
    SaveScreens(ScreenSaverForcer, ScreenSaverReset);
    EXPECT_EQ(SaverWindow(), nullptr);
}

// A client may destroy the saver window by the ID it was told; the saver
// forgets it and windows made afterwards link as usual.
TEST_F(SaverTest, DestroyedSaverWindowIsForgotten) {
    ASSERT_EQ(SetAttributes(a, 30, 40, 0, {}), Success);
    SaveScreens(ScreenSaverForcer, ScreenSaverActive);
    ASSERT_NE(SaverWindow(), nullptr);
    FreeResource(savedScreenInfo[0].wid, RT_NONE);
    EXPECT_EQ(SaverWindow(), nullptr);
    Window* w = MakeMapped(b, root, 0, 0, 10, 10);
    EXPECT_EQ(root->firstChild, w);
    SaveScreens(ScreenSaverOn, ScreenSaverActive);
    SaveScreens(ScreenSaverForcer, ScreenSaverReset);
    EXPECT_EQ(root->firstChild, w);
}

TEST_F(SaverTest, PowerLevelsMoveTheIdleClock) {
    struct Case {
        CARD8 minor;
        std::vector<CARD16> fields;
        int code;
        XID value;
    } refusals[] = {
        {3, {600, 300, 900, 0}, BadValue, 300},
        {3, {600, 700, 650, 0}, BadValue, 650},
        {6, {2, 0}, BadMatch, 0},
        {3, {1, 2}, BadLength, 0},
        {8, {}, BadRequest, 0},
        {1, {0, 0}, BadLength, 0},
    };
    DPMSEnabled = FALSE;
    for (const Case& k : refusals) {
        Body body;
        for (CARD16 f : k.fields)
            body.U16(f);
        EXPECT_EQ(Dpms(a, k.minor, body), k.code) << int(k.minor);
        if (k.code == BadValue) {
            EXPECT_EQ(a->errorValue, k.value);
        }
    }
    for (auto t : {std::vector<CARD16>{600, 0, 0, 0}, std::vector<CARD16>{1, 2, 3, 0}}) {
        Body body;
        for (CARD16 f : t)
            body.U16(f);
        EXPECT_EQ(Dpms(a, 3, body), Success);
    }
    ASSERT_EQ(Dpms(a, 2), Success);
    EXPECT_EQ(At<CARD16>(a, 8), 1);
    EXPECT_EQ(At<CARD16>(a, 10), 2);
    EXPECT_EQ(At<CARD16>(a, 12), 3);
    EXPECT_EQ(DPMSOffTime, 3000u);

    // Without the hardware's support Enable changes nothing.
    DPMSCapableFlag = FALSE;
    ASSERT_EQ(Dpms(a, 4), Success);
    EXPECT_FALSE(DPMSEnabled);
    DPMSCapableFlag = TRUE;
    ASSERT_EQ(Dpms(a, 4), Success);
    EXPECT_TRUE(DPMSEnabled);
    EXPECT_EQ(Dpms(a, 6, Body{}.U16(4).U16(0)), BadValue);
    EXPECT_EQ(a->errorValue, 4u);
    EXPECT_TRUE(levels.empty());

    // Near the clock's start the stamp wraps back; idle is still the off time.
    DPMSOffTime = 2400000;
    ScreenSaverTime = 600000;
    fakeNow = 100;
    ASSERT_EQ(Dpms(a, 6, Body{}.U16(3).U16(0)), Success);
    EXPECT_EQ(levels, std::vector<int>{3});
    ASSERT_EQ(Dpms(a, 7), Success);
    EXPECT_EQ(At<CARD16>(a, 8), 3);
    EXPECT_EQ(At<CARD8>(a, 10), 1);
    EXPECT_EQ(QueryInfo(a).idle, 2400000u);
    fakeNow = 5000;
    ASSERT_EQ(Dpms(a, 6, Body{}.U16(0).U16(0)), Success);
    EXPECT_EQ(QueryInfo(a).idle, 0u);
    // Disable turns the monitor on, then power saving off.
    ASSERT_EQ(Dpms(a, 5), Success);
    EXPECT_EQ(levels, (std::vector<int>{3, 0, 0}));
    EXPECT_FALSE(DPMSEnabled);
}

} // namespace
