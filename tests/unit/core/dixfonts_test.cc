// The font path, opening by name and alias, sharing and closing fonts, the
// default font, QueryFont data, the wakeup list and the services the
// element types call back for.
#include "core/dispatch/dispatch.h"
#include "os/opaque.h"
#include "unit/core/fontfront_fixture.h"

using namespace fontfront;

namespace {

class DixFontsTest : public FontFrontFixture {};

// Values that are not font statuses are covered too: BadMatch is already a protocol error and
// passes through unchanged, while the unknown -1 and 1000 become BadImplementation.
TEST(FontToXError, MapsEveryFontStatusToAProtocolError) {
    struct Case {
        int status, error;
    } cases[] = {
        {FONT_SUCCESS, Success},
        {FONT_ALLOC_ERROR, BadAlloc},
        {FONT_BAD_NAME, BadName},
        {FONT_BAD_PATH, BadName},
        {FONT_BAD_FORMAT, BadValue},
        {FONT_BAD_CHAR_RANGE, BadValue},
        {FONT_NAME_ALIAS, BadName},
        {FONT_PATH_RESET_FAILED, BadName},
        {FONT_STILL_WORKING, BadImplementation},
        {FONT_SUSPENDED, BadImplementation},
        {BadMatch, BadMatch},
        {-1, BadImplementation},
        {1000, BadImplementation},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FontToXError(c.status), c.error) << c.status;
}

TEST_F(DixFontsTest, SetAndGetFontPath) {
    AliasDir fx;
    ASSERT_EQ(SetPath({MiscDir, fx.Name()}), Success);
    EXPECT_EQ(Path(), (std::vector<std::string>{MiscDir, fx.Name()}));
    // One change of path adds one hook call, although the path has two elements.
    EXPECT_EQ(wrap.pathHooks, 1);
    int count = 0, length = 0;
    GetFontPath(&count, &length);
    EXPECT_EQ(count, 2);
    // The length is the plain sum of the name lengths, with no room counted for length bytes or
    // terminators.
    EXPECT_EQ(length, static_cast<int>(std::strlen(MiscDir) + fx.Name().size()));

    // An element kept in the new path is the same element.
    FontPathElement* misc = font_path_elements[0];
    ASSERT_EQ(SetPath({fx.Name(), MiscDir}), Success);
    EXPECT_EQ(font_path_elements[1], misc);
    // The new path takes its reference and the old path gives its own up, so the count ends where
    // it began. A higher count would mean the element is never freed.
    EXPECT_EQ(misc->refcount, 1);
}

TEST_F(DixFontsTest, BadElementsLeaveThePathAndReportTheirIndex) {
    AliasDir fx;
    ASSERT_EQ(SetPath({MiscDir}), Success);
    // bad is the zero-based position of the offending element, so good elements are placed before
    // it in several cases. In the missing directory case two valid names precede it and 2 is
    // expected.
    struct Case {
        const char* what;
        std::vector<std::string> path;
        int bad;
    } cases[] = {
        {"no type serves it", {fx.Name(), "relative/dir"}, 1},
        {"empty name", {MiscDir, ""}, 1},
        {"not a font directory", {"/"}, 0},
        {"missing directory", {fx.Name(), MiscDir, "/no/such/dir/"}, 2},
        {"NUL inside the name", {std::string(MiscDir) + std::string(1, '\0') + "x"}, 0},
        {"font server names are unusable", {"tcp/fonthost:7100"}, 0},
    };
    for (const Case& c : cases) {
        // Preset to a value no element can have, so that an index of 0 must have been stored by
        // the call.
        int bad = -1;
        EXPECT_EQ(SetPath(c.path, &bad), BadValue) << c.what;
        EXPECT_EQ(bad, c.bad) << c.what;
        // The change is all or nothing: valid elements ahead of the bad one must not stay in the
        // path.
        EXPECT_EQ(Path(), std::vector<std::string>{MiscDir}) << c.what;
    }
}

TEST_F(DixFontsTest, CountZeroRestoresTheDefaultPath) {
    AliasDir fx;
    // The default path is a global pointer into def's buffer for part of this test, so it must be
    // put back before def goes out of scope.
    const char* saved = defaultFontPath;
    std::string def = std::string(MiscDir) + "," + fx.Name();
    defaultFontPath = def.c_str();
    ASSERT_EQ(SetPath({fx.Name()}), Success);
    int bad = -1;
    // With a count of 0 the name buffer is not needed, hence the null pointer.
    EXPECT_EQ(SetFontPath(serverClient, 0, nullptr, &bad), Success);
    EXPECT_EQ(Path(), (std::vector<std::string>{MiscDir, fx.Name()}));
    defaultFontPath = "/no/such/dir/";
    // A default path that cannot be set gives BadName, unlike the BadValue for a bad list from a
    // client. The path in use stays in both cases.
    EXPECT_EQ(SetFontPath(serverClient, 0, nullptr, &bad), BadName);
    EXPECT_EQ(Path(), (std::vector<std::string>{MiscDir, fx.Name()}));
    defaultFontPath = saved;
}

TEST_F(DixFontsTest, DefaultFontPathSplitsAtCommas) {
    AliasDir fx;
    std::string misc = MiscDir;
    // Covers an empty element in the middle, at the end and alone, an empty string, and an element
    // of 256 characters, one more than the 255 that a length byte can hold.
    for (const std::string& bad : {misc + ",," + fx.Name(), misc + ",", std::string(","),
                                   std::string(""), misc + "," + std::string(256, 'x')})
        EXPECT_EQ(SetDefaultFontPath(bad.c_str()), BadValue) << bad;
    EXPECT_EQ(num_fpes, 0);
    // The same directory may be listed twice, and both entries are kept in order.
    EXPECT_EQ(SetDefaultFontPath((misc + "," + fx.Name() + "," + misc).c_str()), Success);
    EXPECT_EQ(Path(), (std::vector<std::string>{misc, fx.Name(), misc}));
}

TEST_F(DixFontsTest, OpenByNameAndAliasSharesOneFont) {
    ASSERT_EQ(SetPath({MiscDir}), Success);
    Client* c = NewClient(1);
    // The IDs are built on the client's idBase so that they lie in its own range and belong to it.
    XID a = c->idBase | 1, b = c->idBase | 2, d = c->idBase | 3;
    Font* byAlias = Open(c, a, "fixed");
    ASSERT_NE(byAlias, nullptr);
    EXPECT_EQ(byAlias->refcnt, 1);
    EXPECT_EQ(byAlias->fpe, font_path_elements[0]);
    EXPECT_EQ(font_path_elements[0]->refcount, 2) << "the path and the open font";
    EXPECT_EQ(Open(c, b, FixedName), byAlias);
    EXPECT_EQ(Open(c, d, "FIXED"), byAlias) << "names are matched case-insensitively";
    // Each ID holds one reference to the shared font. The font in turn holds a single reference to
    // its element however many IDs there are, so the element's count falls back to 1 only when the
    // last ID is freed.
    EXPECT_EQ(byAlias->refcnt, 3);
    // RT_NONE exempts no type from its delete function, so the font's own one runs and drops the
    // reference.
    FreeResource(a, RT_NONE);
    EXPECT_EQ(byAlias->refcnt, 2);
    EXPECT_EQ(LookupIDByType(b, RT_FONT), byAlias);
    FreeResource(b, RT_NONE);
    FreeResource(d, RT_NONE);
    EXPECT_EQ(font_path_elements[0]->refcount, 1);
    EXPECT_TRUE(wire.errors.empty());
}

TEST_F(DixFontsTest, ASecondOpenOfACachedNameNeverReachesTheElements) {
    // The "wrap:" prefix selects an element whose calls are counted in wrap, which makes it
    // visible whether an open was answered from the cache.
    ASSERT_EQ(SetPath({std::string("wrap:") + MiscDir}), Success);
    Client* c = NewClient(1);
    Font* f = Open(c, c->idBase | 1, "fixed");
    ASSERT_NE(f, nullptr);
    // Only the difference matters from here on, as the first open may have taken several calls to
    // follow the alias.
    int opens = wrap.opens;
    EXPECT_EQ(Open(c, c->idBase | 2, "fixed"), f);
    EXPECT_EQ(wrap.opens, opens);
    EXPECT_EQ(f->refcnt, 2);
}

TEST_F(DixFontsTest, ANonCachableFontIsOfferedToItsElementAndForgottenWhenClosed) {
    ASSERT_EQ(SetPath({std::string("wrap:") + MiscDir}), Success);
    Client* c = NewClient(1);
    Font* f = Open(c, c->idBase | 1, "fixed");
    ASSERT_NE(f, nullptr);
    // Cleared after the first open, so the font is already known by this name when the second open
    // arrives. The element must then be asked again, yet the same font comes back.
    f->info.cachable = FALSE;
    int opens = wrap.opens;
    EXPECT_EQ(Open(c, c->idBase | 2, "fixed"), f);
    EXPECT_GT(wrap.opens, opens);
    // Being non-cachable does not keep the name out of the pattern cache while the font is open.
    // The entry has to go with the last close, or it would point to a freed font.
    EXPECT_EQ(FindCachedFontPattern(patternCache, "fixed", 5), f);
    FreeResource(c->idBase | 1, RT_NONE);
    FreeResource(c->idBase | 2, RT_NONE);
    EXPECT_EQ(FindCachedFontPattern(patternCache, "fixed", 5), nullptr);
}

TEST_F(DixFontsTest, AliasChainsEndAtTheTwentiethAlias) {
    // 19 and 20 are the two sides of the limit: a chain of 19 aliases still reaches its font, one
    // of 20 is given up with BadName.
    for (int length : {19, 20}) {
        AliasDir fx(length);
        ASSERT_EQ(SetPath({MiscDir, fx.Name()}), Success);
        Client* c = NewClient(1);
        wire.errors.clear();
        Font* f = Open(c, c->idBase | 1, "chain1");
        if (length == 19) {
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->info.fontAscent, 7);
            EXPECT_TRUE(wire.errors.empty());
        } else {
            EXPECT_EQ(f, nullptr);
            ASSERT_EQ(wire.errors.size(), 1u);
            EXPECT_EQ(wire.errors[0].major, X_OpenFont);
            EXPECT_EQ(wire.errors[0].minor, 0u);
            EXPECT_EQ(wire.errors[0].resource, c->idBase | 1);
            EXPECT_EQ(wire.errors[0].code, BadName);
        }
        // Client slot 1 is used again in the next round, so the resources, the client and the
        // table entry are all released first.
        FreeClientResources(c);
        Xfree(c);
        clients[1] = nullptr;
    }
}

TEST_F(DixFontsTest, AnAliasFoundInOneElementIsLookedForInAll) {
    AliasDir fx;
    ASSERT_EQ(SetPath({MiscDir, fx.Name()}), Success);
    Client* c = NewClient(1);
    EXPECT_NE(Open(c, c->idBase | 1, "twice"), nullptr);
}

TEST_F(DixFontsTest, OpenFailures) {
    AliasDir fx;
    ASSERT_EQ(SetPath({MiscDir, fx.Name()}), Success);
    Client* c = NewClient(1);
    std::string longName(257, 'a');
    // The length argument decides, not the string: "fixed" with length 0 is refused just like a
    // name of 257 bytes. Both failures are the return value, whereas the names in the loop below
    // are accepted first and fail through an error sent to the client.
    EXPECT_EQ(OpenFont(c, c->idBase | 1, 0, 0, "fixed"), BadName);
    EXPECT_EQ(OpenFont(c, c->idBase | 1, 0, 257, longName.data()), BadName);
    EXPECT_TRUE(wire.errors.empty()) << "answered at once, not by the closure";
    for (const char* name : {"no-such-font", "nowhere", "-*-absent-*"}) {
        wire.errors.clear();
        EXPECT_EQ(Open(c, c->idBase | 2, name), nullptr) << name;
        ASSERT_EQ(wire.errors.size(), 1u) << name;
        EXPECT_EQ(wire.errors[0].code, BadName);
        EXPECT_EQ(wire.errors[0].resource, c->idBase | 2);
    }
    wire.errors.clear();
    XID fid = FakeClientID(0);
    // Success only means the request was taken up. No such font exists, and the failure is dropped
    // because the client is the server itself.
    EXPECT_EQ(OpenFont(serverClient, fid, 0, 5, "nope!"), Success);
    EXPECT_TRUE(wire.errors.empty()) << "the server's own client gets no errors";
}

TEST_F(DixFontsTest, AFontIsOpenedWithWildcards) {
    ASSERT_EQ(SetPath({MiscDir}), Success);
    Client* c = NewClient(1);
    Font* f = Open(c, c->idBase | 1, "-misc-fixed-*-*-*--13-*");
    ASSERT_NE(f, nullptr);
    // The wildcard pattern and the alias lead to the same font, so they share one Font although
    // the names differ.
    EXPECT_EQ(Open(c, c->idBase | 2, "fixed"), f);
}

// The screen hooks are plain functions and report through these globals. The values outlive a
// test, so a test using them must set all three first.
int realizeCalls, unrealizeCalls;
bool realizeResult;
Bool TestRealize(Screen*, Font*) {
    realizeCalls++;
    return realizeResult;
}
Bool TestUnrealize(Screen*, Font*) {
    unrealizeCalls++;
    return TRUE;
}

TEST_F(DixFontsTest, ScreensRealizeAFontOnceAndAFailureIsAlloc) {
    ASSERT_EQ(SetPath({MiscDir}), Success);
    pScreen->RealizeFont = TestRealize;
    pScreen->UnrealizeFont = TestUnrealize;
    realizeCalls = unrealizeCalls = 0;
    realizeResult = true;
    Client* c = NewClient(1);
    Font* f = Open(c, c->idBase | 1, "fixed");
    ASSERT_NE(f, nullptr);
    // The full name finds the font opened through the alias, so the screen is not asked to realize
    // it again.
    Open(c, c->idBase | 2, FixedName);
    EXPECT_EQ(realizeCalls, 1);
    // Closes both IDs, but the screen gives the font up only once, at the last close.
    FreeClientResources(c);
    EXPECT_EQ(unrealizeCalls, 1);
    EXPECT_EQ(font_path_elements[0]->refcount, 1);

    realizeResult = false;
    // Freeing the client's resources also took down its table, which must exist again before a new
    // ID can be added.
    ASSERT_TRUE(InitClientResources(c));
    EXPECT_EQ(Open(c, c->idBase | 3, "fixed"), nullptr);
    ASSERT_EQ(wire.errors.size(), 1u);
    EXPECT_EQ(wire.errors[0].code, BadAlloc);
    // The count was 1 before this open, so the failed realize led to one more unrealize call. The
    // element's count of 1 shows that the abandoned font let go of it.
    EXPECT_EQ(unrealizeCalls, 2);
    EXPECT_EQ(font_path_elements[0]->refcount, 1);
}

TEST_F(DixFontsTest, DefaultFont) {
    EXPECT_FALSE(SetDefaultFont("fixed")) << "no path yet";
    ASSERT_EQ(SetPath({MiscDir}), Success);
    EXPECT_FALSE(SetDefaultFont("no-such-font"));
    EXPECT_EQ(defaultFont, nullptr);
    ASSERT_TRUE(SetDefaultFont("fixed"));
    ASSERT_NE(defaultFont, nullptr);
    EXPECT_EQ(defaultFont->info.fontAscent + defaultFont->info.fontDescent, 13);
    Font* f = defaultFont;
    // The extra reference is taken by hand, so this CloseFont only brings the count back to where
    // it was and defaultFont must stay set.
    f->refcnt++;
    CloseFont(f, 0);
    EXPECT_EQ(defaultFont, f) << "still open";
    // The default font is held as a resource of the server's client. Freeing those resources drops
    // the last reference, and defaultFont must be cleared with it or it would dangle.
    FreeClientResources(serverClient);
    EXPECT_EQ(defaultFont, nullptr) << "closed for good";
    // Gives the server's client its resource table back after the step above removed it.
    ASSERT_TRUE(InitClientResources(serverClient));
}

TEST_F(DixFontsTest, FontsKeepTheirElementAfterThePathChanges) {
    AliasDir fx;
    ASSERT_EQ(SetPath({fx.Name()}), Success);
    Client* c = NewClient(1);
    Font* f = Open(c, c->idBase | 1, "tiny");
    ASSERT_NE(f, nullptr);
    FontPathElement* fpe = f->fpe;
    ASSERT_EQ(SetPath({MiscDir}), Success);
    // The path has dropped its reference, so the open font alone keeps the element alive. Its
    // pointer was saved beforehand because the element is no longer in font_path_elements.
    EXPECT_EQ(fpe->refcount, 1);
    EXPECT_EQ(std::string(fpe->name), fx.Name());
    FreeResource(c->idBase | 1, RT_NONE); // frees the element too (checked by the sanitizer)
    EXPECT_EQ(Open(c, c->idBase | 2, "tiny"), nullptr);
}

TEST_F(DixFontsTest, AnOpenWaitsForTheElementAndEndsWhenSignalled) {
    ASSERT_EQ(SetPath({std::string("wrap:") + MiscDir}), Success);
    Client* c = NewClient(1);
    // The request itself uses up the first suspension and the first retry the second, so only the
    // second retry opens the font.
    wrap.suspendOpens = 2;
    XID fid = c->idBase | 1;
    // Success is returned although nothing is open yet; the ID stays unknown until the open
    // completes.
    EXPECT_EQ(OpenFont(c, fid, 0, 5, "fixed"), Success);
    EXPECT_TRUE(ClientIsAsleep(c));
    EXPECT_EQ(LookupIDByType(fid, RT_FONT), nullptr);
    EXPECT_EQ(font_path_elements[0]->refcount, 2) << "the waiting open holds the element";
    // The signal only queues the retry. It runs in ProcessWorkQueue, so both calls are needed for
    // each step.
    ASSERT_TRUE(ClientSignal(c));
    ProcessWorkQueue();
    EXPECT_TRUE(ClientIsAsleep(c)) << "a second suspension keeps it asleep";
    ASSERT_TRUE(ClientSignal(c));
    ProcessWorkQueue();
    EXPECT_FALSE(ClientIsAsleep(c));
    Font* f = static_cast<Font*>(LookupIDByType(fid, RT_FONT));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->fpe, font_path_elements[0]);
    EXPECT_TRUE(wire.errors.empty());
}

TEST_F(DixFontsTest, AClientGoneWhileItsOpenWaitsGetsNoAnswer) {
    ASSERT_EQ(SetPath({std::string("wrap:") + MiscDir}), Success);
    Client* c = NewClient(1);
    wrap.suspendOpens = 1;
    XID fid = c->idBase | 1;
    EXPECT_EQ(OpenFont(c, fid, 0, 5, "fixed"), Success);
    // Set before the signal, so the queued retry finds the client gone. It must tell the element,
    // send no error, store no font under the ID and drop its hold on the element.
    c->clientGone = TRUE;
    ClientSignal(c);
    ProcessWorkQueue();
    EXPECT_FALSE(ClientIsAsleep(c));
    ASSERT_EQ(wrap.died.size(), 1u);
    EXPECT_EQ(wrap.died[0].first, c);
    EXPECT_EQ(wrap.died[0].second, font_path_elements[0]);
    EXPECT_TRUE(wire.errors.empty());
    EXPECT_EQ(LookupIDByType(fid, RT_FONT), nullptr);
    EXPECT_EQ(font_path_elements[0]->refcount, 1);
}

TEST_F(DixFontsTest, QueryFontReportsInkBoundsPropertiesAndPerGlyphMetrics) {
    AliasDir fx;
    ASSERT_EQ(SetPath({fx.Name()}), Success);
    Client* c = NewClient(1);
    Font* f = Open(c, c->idBase | 1, "tiny");
    ASSERT_NE(f, nullptr);
    const FontInfo& info = f->info;
    // One slot for each code in the rectangle of columns and rows, including codes that have no
    // glyph.
    int n = (info.lastCol - info.firstCol + 1) * (info.lastRow - info.firstRow + 1);
    // A reply takes 60 bytes, then 8 for each property and 12 for each character. The vector is of
    // CARD32 so that the structs laid over it are aligned, and the filler makes fields that were
    // never written stand out.
    std::vector<CARD32> buffer((60 + 8 * info.nprops + 12 * n) / 4 + 1, 0xdeadbeef);
    auto* reply = reinterpret_cast<xQueryFontReply*>(buffer.data());
    QueryFont(f, reply, n);
    // The bounds sent are the ink bounds of the font.
    EXPECT_EQ(reply->minBounds.leftSideBearing, info.ink_minbounds.leftSideBearing);
    EXPECT_EQ(reply->maxBounds.rightSideBearing, info.ink_maxbounds.rightSideBearing);
    EXPECT_EQ(reply->minCharOrByte2, info.firstCol);
    EXPECT_EQ(reply->maxCharOrByte2, info.lastCol);
    EXPECT_EQ(reply->defaultChar, 65);
    EXPECT_EQ(reply->nFontProps, info.nprops);
    EXPECT_EQ(reply->fontAscent, 7);
    EXPECT_EQ(reply->fontDescent, 2);
    EXPECT_EQ(reply->nCharInfosOrReplies, static_cast<CARD32>(n));
    // The properties start right after the reply header and the character metrics right after the
    // last property, with no gap between them.
    auto* props = reinterpret_cast<xFontProp*>(reply + 1);
    for (int i = 0; i < info.nprops; i++)
        EXPECT_EQ(props[i].name, info.props[i].name);
    auto* cis = reinterpret_cast<xCharInfo*>(props + info.nprops);
    // The font has 32, 65 and 66: every other slot is all zeros.
    for (int i = 0; i < n; i++) {
        int code = info.firstCol + i;
        int width = code == 32 ? 4 : code == 65 ? 6 : code == 66 ? 11 : 0;
        EXPECT_EQ(cis[i].characterWidth, width) << code;
        if (!width) {
            EXPECT_EQ(cis[i].rightSideBearing, 0) << code;
        }
    }
    // Metrics are indexed from firstCol, not from 0, so the code has to be shifted.
    EXPECT_EQ(cis[65 - info.firstCol].rightSideBearing, 5);
}

TEST_F(DixFontsTest, ResolutionsComeFromScreenZeroOrTheClient) {
    pScreen->height = 600;
    pScreen->mmHeight = 200;
    pScreen->mmWidth = 270;
    struct Case {
        // The horizontal resolution is width * 25.4 / 270. 1024 pixels give about 96 and are
        // reported as 100, 800 give about 75. 935 and 936 give 87.96 and 88.05, on either side of
        // the switch from 75 to 100. Vertically, 600 pixels on 200 mm give 76, reported as 75.
        int width, expect;
    } cases[] = {{1024, 100}, {800, 75}, {935, 75}, {936, 100}};
    for (const Case& c : cases) {
        pScreen->width = static_cast<INT16>(c.width);
        int num = 0;
        FontResolution* r = GetClientResolutions(&num);
        ASSERT_EQ(num, 1);
        EXPECT_EQ(r->x_resolution, c.expect) << c.width;
        EXPECT_EQ(r->y_resolution, 75);
        EXPECT_EQ(r->point_size, 120);
    }
    Client* c = NewClient(1);
    // Static because the hook returns a pointer to it, and because a lambda without captures,
    // which is what converts to a function pointer, can still name it.
    static FontResolution own[2] = {{1, 2, 3}, {4, 5, 6}};
    c->fontResolutionsProc = [](Client*, int* count) {
        *count = 2;
        return own;
    };
    requestingClient = c;
    int num = 0;
    EXPECT_EQ(GetClientResolutions(&num), own);
    EXPECT_EQ(num, 2);
    // The hook is still set, but a client that is gone must not be asked, so the screen's values
    // are used again.
    c->clientGone = TRUE;
    EXPECT_NE(GetClientResolutions(&num), own);
    // This global decides whose resolutions are used, so it must not keep pointing to this test's
    // client.
    requestingClient = nullptr;
    EXPECT_EQ(GetDefaultPointSize(), 120);
}

// Passed to init and remove alike, so that both name the same handler. It does nothing, since only
// wakeups are counted here.
BlockHandlerProcPtr noBlock = [](pointer, struct timeval**, pointer) {};

TEST_F(DixFontsTest, WakeupListCallsEveryWaitingElementAfterASelect) {
    AliasDir fx;
    ASSERT_EQ(SetPath({std::string("wrap:") + MiscDir, "wrap:" + fx.Name()}), Success);
    FontPathElement* a = font_path_elements[0];
    FontPathElement* b = font_path_elements[1];
    ASSERT_EQ(init_fs_handlers(a, noBlock), FONT_SUCCESS);
    ASSERT_EQ(init_fs_handlers(b, noBlock), FONT_SUCCESS);
    // The element is already on the list from its init call, so queueing it again must not lead to
    // a second wakeup.
    QueueFontWakeup(a);
    FontWakeup(nullptr, -1, nullptr);
    EXPECT_EQ(wrap.wakeups, 0) << "a failed select wakes nobody";
    unsigned long mask[8] = {};
    WakeupHandler(1, mask);
    EXPECT_EQ(wrap.wakeups, 2) << "registered once, each element once";
    // FALSE takes only this element off the list and leaves the handlers in place. The next wakeup
    // reaches the other element alone, 2 + 1 = 3. A select result of 0 still wakes; only a
    // negative one does not.
    remove_fs_handlers(a, noBlock, FALSE);
    FontWakeup(nullptr, 0, mask);
    EXPECT_EQ(wrap.wakeups, 3);
    remove_fs_handlers(b, noBlock, TRUE);
    WakeupHandler(1, mask);
    EXPECT_EQ(wrap.wakeups, 3) << "handlers removed with the last element";
}

TEST_F(DixFontsTest, ClientCloseDownTellsEveryElementThatAsks) {
    ASSERT_EQ(SetPath({MiscDir, std::string("wrap:") + MiscDir}), Success);
    Client* c = NewClient(1);
    DeleteClientFontStuff(c);
    // Both elements are in the path, but only the wrapped one records the call, so a single entry
    // naming element 1 is expected.
    ASSERT_EQ(wrap.died.size(), 1u);
    EXPECT_EQ(wrap.died[0].second, font_path_elements[1]);
}

TEST_F(DixFontsTest, FontServerFontsAreStoredUnderServerIDs) {
    Font f{};
    XID id = GetNewFontClientID();
    // Client number 0 is the server's own, so no connected client owns the ID.
    EXPECT_EQ(CLIENT_ID(id), 0);
    ASSERT_TRUE(StoreFontClientFont(&f, id));
    EXPECT_EQ(find_old_font(id), &f);
    // Only the ID goes away. The font is a local variable here, so nothing may try to free it.
    DeleteFontClientID(id);
    EXPECT_EQ(find_old_font(id), nullptr);
    EXPECT_EQ(client_auth_generation(nullptr), 0);
}

} // namespace

namespace {
TEST_F(DixFontsTest, TheShippedDefaultPathServesFixedAndCursor) {
    ASSERT_EQ(SetDefaultFontPath(defaultFontPath), Success);
    EXPECT_EQ(num_fpes, 5);
    ASSERT_TRUE(SetDefaultFont("fixed"));
    XID id = FakeClientID(0);
    EXPECT_EQ(OpenFont(serverClient, id, DefaultFontOpenFlags, 6, "cursor"), Success);
    // The return value would be Success for an unknown font too, so the ID is looked up to prove
    // that the font was opened.
    EXPECT_NE(LookupIDByType(id, RT_FONT), nullptr);
}
} // namespace
