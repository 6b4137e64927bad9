/*
 * Checks how resource ids resolve to windows, drawables and owning clients, and how each client's
 * cache of its last drawable and GC behaves around those lookups. The fixture registers four bare
 * drawable headers and starts the client's cache at the root, so lastDrawable shows whether a
 * lookup filled, kept or skipped the cache. The remaining tests cover time stamps, Latin-1
 * lowering and save sets; time conversion depends on the global currentTime.
 */
#include "base/protocol.h"
#include "core/dispatch/dispatch.h"
#include "core/resource/dixutils.h"
#include "core_fixture.h"

namespace {

class LookupTest : public CoreFixture {
  protected:
    void SetUp() override {
        CoreFixture::SetUp();
        root.type = DrawableWindow;
        root.id = FakeClientID(0);
        AddResource(root.id, RT_WINDOW, &root);
        WindowTable[0] = reinterpret_cast<Window*>(&root);
        c = NewClient(1);
        ClientCacheToRoot(c, 0);
        window.type = DrawableWindow;
        window.id = c->idBase | 1;
        inputOnly.type = UndrawableWindow;
        inputOnly.id = c->idBase | 2;
        pixmap.type = DrawablePixmap;
        pixmap.id = c->idBase | 3;
        AddResource(window.id, RT_WINDOW, &window);
        AddResource(inputOnly.id, RT_WINDOW, &inputOnly);
        AddResource(pixmap.id, RT_PIXMAP, &pixmap);
    }
    // The drawables are bare headers: drop them without their delete functions.
    void TearDown() override {
        for (Drawable* d : {&root, &window, &inputOnly})
            FreeResourceByType(d->id, RT_WINDOW, TRUE);
        FreeResourceByType(pixmap.id, RT_PIXMAP, TRUE);
        CoreFixture::TearDown();
    }
    // Lookups return these cast to Window*, so only the Drawable part may be read through such a
    // pointer.
    Drawable root{}, window{}, inputOnly{}, pixmap{};
    Client* c = nullptr;
};

TEST_F(LookupTest, WindowLookupFillsTheCacheAndEmptiesTheGcCache) {
    c->lastGCID = 77;
    c->lastGC = reinterpret_cast<GC*>(&pixmap);
    EXPECT_EQ(LookupWindow(window.id, c), reinterpret_cast<Window*>(&window));
    EXPECT_EQ(c->errorValue, window.id);
    EXPECT_EQ(c->lastDrawable, &window);
    EXPECT_EQ(c->lastDrawableID, window.id);
    EXPECT_EQ(c->lastGCID, 0u);
    EXPECT_EQ(c->lastGC, nullptr);
    // Passing RT_WINDOW skips the delete function, which expects a full window. Freeing the cached
    // drawable sends the cache back to the root, so the next lookup misses instead of returning
    // the old pointer.
    FreeResource(window.id, RT_WINDOW);
    EXPECT_EQ(c->lastDrawable, &root);
    EXPECT_EQ(LookupWindow(window.id, c), nullptr);
}

TEST_F(LookupTest, WindowLookupRefusesPixmapsAndDoesNotCacheInputOnlyWindows) {
    EXPECT_EQ(LookupWindow(pixmap.id, c), nullptr);
    EXPECT_EQ(c->errorValue, pixmap.id);
    EXPECT_EQ(LookupWindow(inputOnly.id, c), reinterpret_cast<Window*>(&inputOnly));
    EXPECT_EQ(c->lastDrawable, &root);
    EXPECT_EQ(LookupWindow(None, c), nullptr);
    EXPECT_EQ(LookupWindow(root.id, c), reinterpret_cast<Window*>(&root)); // from the cache
}

TEST_F(LookupTest, DrawableLookup) {
    EXPECT_EQ(LookupDrawable(pixmap.id, c), &pixmap);
    EXPECT_EQ(LookupDrawable(window.id, c), &window);
    EXPECT_EQ(LookupDrawable(inputOnly.id, c), nullptr);
    EXPECT_EQ(LookupDrawable(None, c), nullptr);
    EXPECT_EQ(c->lastDrawable, &root); // never filled by this lookup
    EXPECT_EQ(LookupDrawable(root.id, c), &root);
}

TEST_F(LookupTest, UntrustedClientsBypassTheCache) {
    c->trustLevel = XSecurityClientUntrusted;
    c->lastDrawable = &pixmap; // a stale entry an untrusted lookup must not use
    // The id is window's but the pointer is pixmap's: a cache hit would return &pixmap, a real
    // lookup &window.
    c->lastDrawableID = window.id;
    EXPECT_EQ(LookupWindow(window.id, c), reinterpret_cast<Window*>(&window));
    EXPECT_EQ(LookupDrawable(window.id, c), &window);
    EXPECT_EQ(LookupDrawable(inputOnly.id, c), &inputOnly); // no further checks
    EXPECT_EQ(c->lastDrawable, &pixmap);
}

TEST_F(LookupTest, LookupClientFindsOwnersOfClientIds) {
    EXPECT_EQ(LookupClient(window.id, c), c);
    EXPECT_EQ(LookupClient(root.id, c), nullptr); // the server's
    // A server-made id that carries client 1's number: the resource exists, yet no client counts
    // as its owner.
    XID internal = FakeClientID(1);
    AddResource(internal, RT_NONE, &pixmap);
    EXPECT_EQ(LookupClient(internal, c), nullptr);
    EXPECT_EQ(LookupClient(c->idBase | 99, c), nullptr); // no such resource
}

TEST_F(LookupTest, FlushClientCachesForAnIdOfAnEmptySlotChangesNothing) {
    // Slot 9 holds no client. The cached id equals the flushed one on purpose, so a flush that
    // went by id alone would show.
    c->lastDrawableID = (9u << CLIENTOFFSET) | 1;
    c->lastDrawable = &window;
    FlushClientCaches((9u << CLIENTOFFSET) | 1);
    EXPECT_EQ(c->lastDrawable, &window);
}

TEST(TimeStamps, Compare) {
    // Months decide first, so {2, 0} is later than {1, 0xffffffff}.
    struct Case {
        TimeStamp a, b;
        int result;
    } cases[] = {
        {{1, 5}, {1, 5}, SAMETIME},
        {{1, 4}, {1, 5}, EARLIER},
        {{2, 0}, {1, 0xffffffff}, LATER},
        {{0, 0xffffffff}, {1, 0}, EARLIER},
    };
    for (const Case& k : cases)
        EXPECT_EQ(CompareTimeStamps(k.a, k.b), k.result);
}

// A client sends milliseconds only; the month is chosen so that the result lies within half the
// 32-bit range of currentTime. With the clock at 4294967280, client time 16 is 32 ms ahead, past
// the wrap, so month 5 becomes 6. With the two swapped it is 32 ms behind, in month 4.
TEST(TimeStamps, ClientTimesLandInTheNearestMonth) {
    struct Case {
        TimeStamp current;
        CARD32 client;
        TimeStamp expected;
    } cases[] = {
        {{5, 4294967280u}, 16, {6, 16}},          // just after the clock wraps
        {{5, 16}, 4294967280u, {4, 4294967280u}}, // just before it
        {{5, 1000}, 2000, {5, 2000}},
        {{5, 2000}, 1000, {5, 1000}},
        {{5, 0x10}, 0x80000010u, {4, 0x80000010u}}, // half the range away counts as earlier
        {{5, 0x80000010u}, 0x10, {5, 0x10}},
    };
    for (const Case& k : cases) {
        currentTime = k.current;
        TimeStamp t = ClientTimeToServerTime(k.client);
        EXPECT_EQ(t.months, k.expected.months) << k.client;
        EXPECT_EQ(t.milliseconds, k.expected.milliseconds);
    }
    currentTime = {3, 99};
    EXPECT_EQ(ClientTimeToServerTime(0).milliseconds, 99u); // 0 means now
    EXPECT_EQ(ClientTimeToServerTime(0).months, 3u);
}

TEST(Latin1, LowerCasesUpperCaseLettersOnly) {
    unsigned char src[] = {'A', 'z', 'Z', '@', '[', 0xC0, 0xD6, 0xD7, 0xD8, 0xDE, 0xDF, 0xC9};
    unsigned char dst[sizeof src + 1];
    // The 0xff fill makes the terminating zero in the extra byte visible.
    std::memset(dst, 0xff, sizeof dst);
    CopyISOLatin1Lowered(dst, src, sizeof src);
    // Upper-case letters move up by 0x20, as 0xC0 to 0xE0. 0xD7 and 0xDF lie in or beside that
    // range but are not upper-case letters, so they stay.
    unsigned char expected[] = {'a',  'z',  'z',  '@',  '[',  0xE0, 0xF6,
                                0xD7, 0xF8, 0xFE, 0xDF, 0xE9, 0};
    EXPECT_EQ(std::memcmp(dst, expected, sizeof expected), 0);
}

TEST_F(LookupTest, SaveSets) {
    auto* w1 = reinterpret_cast<Window*>(&window);
    auto* w2 = reinterpret_cast<Window*>(&inputOnly);
    EXPECT_EQ(AlterSaveSetForClient(c, w1, SetModeInsert), Success);
    // Repeating an insert succeeds without adding a duplicate; repeating a delete succeeds too.
    EXPECT_EQ(AlterSaveSetForClient(c, w1, SetModeInsert), Success);
    EXPECT_EQ(c->numSaved, 1);
    EXPECT_EQ(AlterSaveSetForClient(c, w2, SetModeInsert), Success);
    EXPECT_EQ(AlterSaveSetForClient(c, w2, SetModeDelete), Success);
    EXPECT_EQ(AlterSaveSetForClient(c, w2, SetModeDelete), Success);
    ASSERT_EQ(c->numSaved, 1);
    EXPECT_EQ(c->saveSet[0], w1);
    Client* other = NewClient(2);
    AlterSaveSetForClient(other, w1, SetModeInsert);
    // Takes w1 out of both clients' sets. It was c's last entry, so c's saveSet also becomes null.
    DeleteWindowFromAnySaveSet(w1);
    EXPECT_EQ(c->numSaved, 0);
    EXPECT_EQ(c->saveSet, nullptr);
    EXPECT_EQ(other->numSaved, 0);
}

} // namespace
