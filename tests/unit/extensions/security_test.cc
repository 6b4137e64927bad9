// The security extension's decisions without a connection: the policy
// file parser and property rules, pattern matching, the resource check's
// reads of the request, and the life of an authorization under a
// controlled clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/input/devices.h"
#include "core/input/inputstr.h"
#include "core/property/atom.h"
#include "core/property/property.h"
#include "core/resource/dixutils.h"
#include "core/window/window.h"
#include "extensions/extinit.h"
#include "extensions/securityopts.h"
#include "extensions/securitypriv.h"
#include "os/opaque.h"
#include "os/osdep.h"
#include "unit/core/core_fixture.h"

namespace {

// Access modes are bits, so one check can ask for several at once, as in Read | Write. The action
// names below are single results, not bits.
constexpr Mask Read = SecurityReadAccess, Write = SecurityWriteAccess,
               Destroy = SecurityDestroyAccess;
constexpr int Allow = SecurityAllowOperation, Ignore = SecurityIgnoreOperation,
              Error = SecurityErrorOperation;

// Client 1 is trusted and client 2 is not. The IDs carry the creating client's index above
// CLIENTOFFSET, so window belongs to client 1, and client 2 needs a policy rule to reach its
// properties.
class SecurityTest : public CoreFixture {
  protected:
    void SetUp() override {
        CoreFixture::SetUp();
        InitAtoms();
        trusted = NewClient(1);
        untrusted = NewClient(2);
        untrusted->trustLevel = XSecurityClientUntrusted;
        // The request is an array inside the fixture, which the client merely borrows; TearDown
        // detaches it before the base class deals with the clients.
        untrusted->requestBuffer = request;
        root.drawable.id = 0x100;
        window.drawable.id = (1u << CLIENTOFFSET) | 5;
        window.parent = &root;
        window.optional = &optional;

        // The process ID and the test's name keep tests that run at the same time from writing
        // each other's policy file.
        dir = std::filesystem::temp_directory_path() /
              ("xc-security-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir / "policy");
        const char* old = std::getenv("X11ROOT");
        // The value is copied because setenv below may invalidate the pointer from getenv. hadRoot
        // tells an unset variable from an empty one, so that TearDown can restore either.
        savedRoot = old ? old : "";
        hadRoot = old != nullptr;
        setenv("X11ROOT", dir.c_str(), 1);
        // The loader puts X11ROOT in front of this path, so it opens the file that Load writes
        // under dir. Its log messages name the path without that prefix.
        SecurityPolicyFile = "/policy/test";
    }
    void TearDown() override {
        SecurityFreePropertyAccessList();
        SecurityFreeSitePolicyStrings();
        SecurityPolicyFile = nullptr;
        if (hadRoot)
            setenv("X11ROOT", savedRoot.c_str(), 1);
        else
            unsetenv("X11ROOT");
        std::filesystem::remove_all(dir);
        untrusted->requestBuffer = nullptr;
        FreeAllAtoms();
        CoreFixture::TearDown();
    }

    // Loads the text as the policy file; what the loader wrote to the log.
    std::string Load(const std::string& text) {
        // The stream is a temporary and closes at the end of this statement, so the text is on
        // disk before the loader opens the file. Each call replaces the previous text.
        std::ofstream(dir / "policy" / "test") << text;
        ::testing::internal::CaptureStderr();
        SecurityLoadPropertyAccessList();
        return ::testing::internal::GetCapturedStderr();
    }
    // TRUE creates the atom if it is missing; an existing name gives the same atom again, so
    // rules, properties and checks agree on it.
    Atom A(const char* name) { return MakeAtom(name, static_cast<unsigned>(strlen(name)), TRUE); }
    int Check(Window* pWin, const char* name, Mask mode) {
        return SecurityCheckPropertyAccess(untrusted, pWin, A(name), mode);
    }
    // Gives the window a property (data copied into storage kept here).
    void Give(const char* name, Atom type, int format, const std::string& bytes) {
        // The property points into storage, so it must be filled before prop.data is taken. A
        // std::string also keeps the NULs inside lists such as WM_CLASS.
        storage = bytes;
        // Starting from an empty Property clears the link to a next one as well, so a second Give
        // replaces the first and the window has a single property.
        prop = Property{};
        prop.propertyName = A(name);
        prop.type = type;
        prop.format = static_cast<INT16>(format);
        // The size counts items, not bytes: 12 bytes are 12 items at format 8 and 96 / 16 = 6
        // items at format 16.
        prop.size = static_cast<CARD32>(bytes.size() * 8 / static_cast<unsigned>(format));
        prop.data = storage.data();
        optional.userProps = &prop;
    }

    Client* trusted = nullptr;
    Client* untrusted = nullptr;
    CARD8 request[64] = {X_GetProperty};
    Window root{};
    Window window{};
    WindowOptional optional{};
    Property prop{};
    std::string storage;
    std::filesystem::path dir;
    std::string savedRoot;
    bool hadRoot = false;
};

TEST_F(SecurityTest, RulesOfOneAtomApplyInFileOrder) {
    EXPECT_EQ(Load("version-1\nproperty WM_NAME root ar\nproperty WM_NAME any aw\n"), "");
    EXPECT_EQ(Check(&root, "WM_NAME", Read), Allow);
    // The root rule holds for this window and decides, though it says nothing of writing; the
    // later "any aw" is not consulted. A mode that the deciding rule leaves out gives Error.
    EXPECT_EQ(Check(&root, "WM_NAME", Write), Error);
    EXPECT_EQ(Check(&window, "WM_NAME", Read), Error);
    EXPECT_EQ(Check(&window, "WM_NAME", Write), Allow);
    // The most severe action of the modes asked.
    EXPECT_EQ(Check(&root, "WM_NAME", Read | Write), Error);
}

TEST_F(SecurityTest, RequiredPropertyWithPattern) {
    Load("version-1\nproperty WM_NAME WM_CLASS = xterm* ar\nproperty WM_NAME any iw\n");
    // The length is given explicitly because a plain literal would end at the first NUL: 5 + 1 + 5
    // + 1 = 12 bytes.
    Give("WM_CLASS", XA_STRING, 8, std::string("xterm\0XTerm\0", 12));
    EXPECT_EQ(Check(&window, "WM_NAME", Read), Allow);
    Give("WM_CLASS", XA_STRING, 8, std::string("rxvt\0XTerm\0", 11));
    // Neither "rxvt" nor "XTerm" fits xterm*, as case counts, so the second rule decides. It names
    // only writing, hence Error for a read.
    EXPECT_EQ(Check(&window, "WM_NAME", Read), Error);
    // Format 16: the rule does not hold and the next one decides.
    Give("WM_CLASS", XA_STRING, 16, std::string("xterm\0XTerm\0", 12));
    EXPECT_EQ(Check(&window, "WM_NAME", Read), Error);
    // This shows which rule decided: the first one, "ar", would give Error for a write, while "iw"
    // gives Ignore.
    EXPECT_EQ(Check(&window, "WM_NAME", Write), Ignore);
}

TEST_F(SecurityTest, ParserCases) {
    // In the log column, @ stands for the policy file's path. The action shows whether a rule took
    // effect: reading another client's property gives Error unless a loaded rule allows it.
    struct Row {
        const char* what;
        std::string file;
        std::string log;
        const char* property; // checked for reading on the window
        int action;
    };
    const std::string longName(300, 'L');
    const Row rows[] = {
        {"quoted name", "version-1\nproperty 'MY PROP' any ar\n", "", "MY PROP", Allow},
        {"version with more", "version-1 extra\nproperty WM_NAME any ar\n", "", "WM_NAME", Allow},
        {"wrong version", "Version-1\nproperty WM_NAME any ar\n",
         "@: invalid security policy file version, ignoring file\n", "WM_NAME", Error},
        {"unclosed quote in the version", "'version-1\nproperty WM_NAME any ar\n",
         "@: invalid security policy file version, ignoring file\n", "WM_NAME", Error},
        {"comments and blanks", "version-1\n# property WM_NAME any ar\n\n   \n#x\n", "", "WM_NAME",
         Error},
        {"bad lines skipped",
         "version-1\nproperty\nproperty WM_NAME any arx\nproperty WM_NAME any ar\n",
         "Line 2 of @ invalid, ignoring\nLine 3 of @ invalid, ignoring\n", "WM_NAME", Allow},
        {"long lines read whole",
         "version-1\nproperty " + longName + " any ar\nproperty " + longName + " any ar x\n",
         "Line 3 of @ invalid, ignoring\n", longName.c_str(), Allow},
        {"keywords are whole words", "version-1\nproperty WM_NAME anyone ar\nanything\n",
         "Line 3 of @ invalid, ignoring\n", "WM_NAME", Error},
        {"root and any alone", "version-1\nroot\n any \n", "", "WM_NAME", Error},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::string log = r.log;
        // The replacement contains no @, so the loop ends once each placeholder has been filled
        // in.
        for (std::size_t at; (at = log.find('@')) != std::string::npos;)
            log.replace(at, 1, "/policy/test");
        EXPECT_EQ(Load(r.file), log);
        EXPECT_EQ(Check(&window, r.property, Read), r.action);
        // Without these calls the rules of one row would still be there for the next and could
        // allow its read. TearDown frees once more, so both functions have to cope with having
        // nothing loaded.
        SecurityFreePropertyAccessList();
        SecurityFreeSitePolicyStrings();
    }
}

TEST_F(SecurityTest, AnyoneIsARequiredPropertyName) {
    Load("version-1\nproperty WM_NAME anyone ar\n");
    // The keyword "any" does not match the start of "anyone", so the word names a property the
    // window must have. It is missing here, so the rule does not hold; after Give its mere
    // presence is enough, as no value is asked for.
    EXPECT_EQ(Check(&window, "WM_NAME", Read), Error);
    Give("anyone", XA_STRING, 8, "x");
    EXPECT_EQ(Check(&window, "WM_NAME", Read), Allow);
}

TEST_F(SecurityTest, SitePolicies) {
    EXPECT_EQ(Load("version-1\nsitepolicy \"A B\"\nsitepolicy 'unclosed\nsitepolicy C\n"),
              "Line 3 of /policy/test invalid, ignoring\n");
    int count = 0;
    char** strings = SecurityGetSitePolicyStrings(&count);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(strings[0], "A B");
    EXPECT_STREQ(strings[1], "C");
}

TEST_F(SecurityTest, MissingFileRefusesEverything) {
    SecurityPolicyFile = "/policy/none";
    ::testing::internal::CaptureStderr();
    SecurityLoadPropertyAccessList();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "error opening security policy file /policy/none\n");
    // With no rules loaded the answer falls back to Error; a file that cannot be opened does not
    // open up access.
    EXPECT_EQ(Check(&window, "WM_NAME", Read), Error);
}

TEST_F(SecurityTest, WhoseAccessIsChecked) {
    // A file with just the version line loads no rules, so the results below come from who is
    // asking and who owns the window.
    Load("version-1\n");
    EXPECT_EQ(SecurityCheckPropertyAccess(trusted, &window, XA_STRING, Read), Allow);
    Window theirs{};
    theirs.drawable.id = (2u << CLIENTOFFSET) | 7; // the untrusted client's own
    theirs.parent = &root;
    // The window's ID carries client 2's index, the same client that asks, so even all three modes
    // together are allowed without a rule.
    EXPECT_EQ(Check(&theirs, "WM_NAME", Read | Write | Destroy), Allow);
    EXPECT_EQ(Check(&window, "WM_NAME", Destroy), Error);
}

TEST_F(SecurityTest, MatchString) {
    struct Row {
        const char* pattern;
        const char* text;
        bool match;
    };
    // A star stands for any run of characters, including none, and the pattern must cover the
    // whole text: "x*m" fails on "xtermx" because of the last letter, and "a*b*c" fails on "aXbY"
    // because no c follows. Case matters, and an empty pattern fits just the empty text.
    const Row rows[] = {
        {"xterm", "xterm", true},   {"xterm", "XTerm", false}, {"xterm*", "xterm", true},
        {"xterm*", "xterms", true}, {"*term", "xterm", true},  {"x*m", "xterm", true},
        {"x*m", "xtermx", false},   {"*", "", true},           {"", "", true},
        {"", "a", false},           {"a*b*c", "aXbYc", true},  {"a*b*c", "aXbY", false},
        {"**", "abc", true},
    };
    for (const Row& r : rows)
        EXPECT_EQ(SecurityMatchString(r.pattern, r.text), r.match) << r.pattern << " " << r.text;
}

TEST_F(SecurityTest, ResourceCheckReadsOnlyTheRequest) {
    // ChangeWindowAttributes on a root: the mask and value must lie in the
    // request; a request too short for them is refused.
    request[0] = 2;
    Mask cwMask = CWEventMask;
    Mask events = PropertyChangeMask | StructureNotifyMask;
    std::memcpy(request + 8, &cwMask, 4);
    std::memcpy(request + 12, &events, 4);
    // reqLen counts 4-byte units. Four of them make 16 bytes, which just covers the mask at byte 8
    // and the value at byte 12; three end at byte 12, before the value.
    untrusted->reqLen = 4;
    int value = 0;
    // A granted check returns the value pointer it was given and a refused one returns null, so
    // the address of a local is enough to tell them apart.
    EXPECT_EQ(SecurityCheckResourceIDAccess(untrusted, 0x100, RT_WINDOW, Write, &value), &value);
    untrusted->reqLen = 3;
    EXPECT_EQ(SecurityCheckResourceIDAccess(untrusted, 0x100, RT_WINDOW, Write, &value), nullptr);
    // The request is long enough again, so this refusal comes from the event mask: button presses
    // on a root are not among the events an untrusted client may select there.
    events |= ButtonPressMask;
    std::memcpy(request + 12, &events, 4);
    untrusted->reqLen = 4;
    EXPECT_EQ(SecurityCheckResourceIDAccess(untrusted, 0x100, RT_WINDOW, Write, &value), nullptr);
    // SendEvent is read to its event's type byte, at 44 bytes.
    request[0] = X_SendEvent;
    request[1] = 0;
    Mask sendMask = StructureNotifyMask;
    std::memcpy(request + 8, &sendMask, 4);
    request[12] = ClientMessage;
    // 11 units are 44 bytes, the full length of SendEvent. The event starts at byte 12 with its
    // type, so 3 units, or 12 bytes, stop just short of it.
    untrusted->reqLen = 11;
    EXPECT_EQ(SecurityCheckResourceIDAccess(untrusted, 0x100, RT_WINDOW, Write, &value), &value);
    untrusted->reqLen = 3;
    EXPECT_EQ(SecurityCheckResourceIDAccess(untrusted, 0x100, RT_WINDOW, Write, &value), nullptr);
    // Another client's resource: only of the same trust level.
    request[0] = X_MapWindow;
    XID theirs = (1u << CLIENTOFFSET) | 5;
    EXPECT_EQ(SecurityCheckResourceIDAccess(untrusted, theirs, RT_WINDOW, Read, &value), nullptr);
    // Client 1 drops to the same level as the asking client, and the read that was refused a
    // moment ago is granted, though the ID and the mode are unchanged.
    trusted->trustLevel = XSecurityClientUntrusted;
    EXPECT_EQ(SecurityCheckResourceIDAccess(untrusted, theirs, RT_WINDOW, Read, &value), &value);
    EXPECT_EQ(SecurityCheckResourceIDAccess(untrusted, theirs, RT_GC, 0, &value), &value);
}

// The timer's clock, moved by the tests; the 64-bit count behind it lets
// a test run past the 32-bit clock's wrap.
std::uint64_t fakeTime = 1000;
// The cast drops the upper half, so this clock wraps every 2^32 ms as a real 32-bit one does.
// fakeTime is not reset between tests, which is why they measure from a start they take
// themselves.
CARD32 FakeClock() {
    return static_cast<CARD32>(fakeTime);
}

// Authorizations here are real resources with real timers, and just the clock is replaced. Tests
// hold on to the XID rather than the pointer, since expiry frees the record.
class SecurityLifetimeTest : public CoreFixture {
  protected:
    void SetUp() override {
        CoreFixture::SetUp();
        TimerInit();
        oldClock = TimerSetClock(FakeClock);
        SecurityAuthorizationResType = CreateNewResourceType(SecurityDeleteAuthorization);
        ASSERT_NE(SecurityAuthorizationResType, 0u);
    }
    void TearDown() override {
        // The authorizations go first, while their resource type, the timers and the fake clock
        // are still in place for SecurityDeleteAuthorization.
        FreeAllResources();
        TimerInit();
        TimerSetClock(oldClock);
        CoreFixture::TearDown();
    }
    // A registered authorization with the timeout, not yet in use.
    XID Make(CARD32 timeout) {
        auto* pAuth = XcallocArray<SecurityAuthorization>(1);
        pAuth->id = FakeClientID(0);
        pAuth->timeout = timeout;
        pAuth->trustLevel = XSecurityClientUntrusted;
        // From here the resource table owns the record. It has to be registered before its timer
        // starts, because expiry removes it as a resource.
        EXPECT_TRUE(AddResource(pAuth->id, SecurityAuthorizationResType, pAuth));
        EXPECT_TRUE(SecurityStartAuthorizationTimer(pAuth));
        return pAuth->id;
    }
    static bool Exists(XID id) { return LookupIDByType(id, SecurityAuthorizationResType); }
    // The result is null once the authorization has expired, so tests that let time pass check
    // Exists before they dereference it.
    static SecurityAuthorization* Of(XID id) {
        return static_cast<SecurityAuthorization*>(
            LookupIDByType(id, SecurityAuthorizationResType));
    }
    // Moves the clock to start + ms in steps the timers can take.
    static void RunTo(std::uint64_t start, std::uint64_t ms) {
        // One step is at most a quarter of the 32-bit range, far from a full wrap. A run of
        // 4294967000 ms takes three full steps and one of 1073741528. If the target is already
        // reached, TimerCheck is not called.
        while (fakeTime < start + ms) {
            fakeTime += std::min<std::uint64_t>(start + ms - fakeTime, 0x40000000);
            TimerCheck();
        }
    }
    // A client connected with the authorization reaches the given state.
    void Enter(Client* client, XID authId, ClientState state) {
        // The clients share the fixture's one connection, and auth_id is set anew on each call
        // just before the callback reads it. Tests clear the clients' pointers at their end, as
        // the connection is not theirs.
        client->connection = &connection;
        connection.auth_id = authId;
        client->clientState = state;
        NewClientInfo info{client, nullptr, nullptr};
        SecurityClientStateCallback(nullptr, nullptr, &info);
        // A gone client's record is released right after.
        if (state == ClientStateGone) client->authId = 0;
    }

    OsClockProc oldClock = nullptr;
    ClientConnection connection{};
};

TEST_F(SecurityLifetimeTest, PeriodsOfLongTimeouts) {
    SecurityAuthorization auth{};
    // In milliseconds 4294967 s is 4294967000, which still fits in 32 bits; 4294968 s would be
    // 4294968000, above the limit of 4294967295. The longer timeout is therefore cut to the same
    // first period, with the second left over kept in secondsRemaining.
    EXPECT_EQ(SecurityComputeAuthorizationTimeout(&auth, 4294967), 4294967000u);
    EXPECT_EQ(auth.secondsRemaining, 0u);
    EXPECT_EQ(SecurityComputeAuthorizationTimeout(&auth, 4294968), 4294967000u);
    EXPECT_EQ(auth.secondsRemaining, 1u);

    std::uint64_t start = fakeTime;
    XID id = Make(4294968);
    RunTo(start, 4294967000u);
    ASSERT_TRUE(Exists(id));
    // The first period has run out and the remaining second has been moved into a new one. The
    // authorization thus lives 999 ms more and goes at 1000, after 4294968 s in all.
    EXPECT_EQ(Of(id)->secondsRemaining, 0u);
    RunTo(start, 4294967000ull + 999);
    EXPECT_TRUE(Exists(id));
    RunTo(start, 4294967000ull + 1000);
    EXPECT_FALSE(Exists(id));
}

// While this is installed as XallocFailureHook, each allocation that consults it fails.
bool FailEverything(unsigned long) {
    return true;
}

TEST_F(SecurityLifetimeTest, ATimerThatCannotBeHadIsReported) {
    SecurityAuthorization auth{};
    auth.timeout = 5;
    auto saved = XallocFailureHook;
    XallocFailureHook = FailEverything;
    // Recycled blocks are still handed out: take them all first.
    std::vector<pointer> taken;
    // The loop ends because the hook refuses new blocks and the recycled ones run out. The blocks
    // are given back after the hook is restored.
    while (pointer p = Xalloc(sizeof(TimerEntry)))
        taken.push_back(p);
    // The result is stored and the hook put back before anything is checked, so the test's own
    // work does not run with failing allocations.
    Bool started = SecurityStartAuthorizationTimer(&auth);
    XallocFailureHook = saved;
    for (pointer p : taken)
        Xfree(p);
    EXPECT_FALSE(started);
    EXPECT_EQ(auth.timer, nullptr);
    // Without a timeout there is nothing to allocate.
    auth.timeout = 0;
    XallocFailureHook = FailEverything;
    started = SecurityStartAuthorizationTimer(&auth);
    XallocFailureHook = saved;
    EXPECT_TRUE(started);
}

TEST_F(SecurityLifetimeTest, TimeoutZeroNeverExpires) {
    std::uint64_t start = fakeTime;
    XID id = Make(0);
    EXPECT_EQ(Of(id)->timer, nullptr);
    // Ten billion milliseconds take the 32-bit clock past its wrap more than twice, so a zero
    // mistaken for some expiry time would show up here.
    RunTo(start, 10000000000ull);
    EXPECT_TRUE(Exists(id));
}

TEST_F(SecurityLifetimeTest, InUseItWaitsForTheLastUser) {
    Client* a = NewClient(1);
    Client* b = NewClient(2);
    std::uint64_t start = fakeTime;
    XID id = Make(10);
    Enter(a, id, ClientStateRunning);
    // Entering the running state is what restricts the client: it takes the authorization's trust
    // level, the resource check and the reduced request table.
    EXPECT_EQ(a->trustLevel, XSecurityClientUntrusted);
    EXPECT_EQ(a->checkAccessProc, SecurityCheckResourceIDAccess);
    EXPECT_EQ(a->requestVector, UntrustedProcVector.data());
    Enter(b, id, ClientStateRunning);
    EXPECT_EQ(Of(id)->refcnt, 2u);
    // Six times the 10 s timeout passes, but the count is 2, so the authorization stays. It also
    // stays after the first client leaves, since the second still holds it.
    RunTo(start, 60000);
    ASSERT_TRUE(Exists(id));
    Enter(a, id, ClientStateGone);
    RunTo(start, 120000);
    ASSERT_TRUE(Exists(id));
    // The timeout counts from here.
    start = fakeTime;
    Enter(b, id, ClientStateGone);
    EXPECT_EQ(Of(id)->refcnt, 0u);
    // The full 10 s start at the last client's departure, whatever time went by before: alive at
    // 9999 ms, gone at 10000.
    RunTo(start, 9999);
    EXPECT_TRUE(Exists(id));
    RunTo(start, 10000);
    EXPECT_FALSE(Exists(id));
    a->connection = b->connection = nullptr;
}

TEST_F(SecurityLifetimeTest, RetainedClientCountsOnce) {
    Client* a = NewClient(1);
    Client* b = NewClient(2);
    XID id = Make(10);
    Enter(a, id, ClientStateRunning);
    Enter(b, id, ClientStateRunning);
    // Being retained already gives up the client's use, so going away later must not lower the
    // count again. Otherwise it would reach 0 with the second client still connected, and the
    // timeout would start under it.
    Enter(a, id, ClientStateRetained);
    EXPECT_EQ(Of(id)->refcnt, 1u);
    Enter(a, id, ClientStateGone);
    EXPECT_EQ(Of(id)->refcnt, 1u);
    // A trusted generated authorization leaves its clients trusted.
    Of(id)->trustLevel = XSecurityClientTrusted;
    Client* c = NewClient(3);
    Enter(c, id, ClientStateRunning);
    EXPECT_EQ(c->trustLevel, XSecurityClientTrusted);
    EXPECT_EQ(c->checkAccessProc, nullptr);
    EXPECT_TRUE(SecuritySameLevel(c, id));
    // This client took its level when it connected and keeps it; changing the authorization
    // afterwards does not reach it, so the two now differ.
    EXPECT_FALSE(SecuritySameLevel(b, id));
    a->connection = b->connection = c->connection = nullptr;
}

// The tests recognise handlers by address in the request tables and do not send requests through
// them.
int SafeProc(Client*) {
    return Success;
}
int LaterProc(Client*) {
    return Success;
}
void NoClose(Extension*) {}

class SecurityVectorsTest : public CoreFixture {
  protected:
    void TearDown() override {
        CloseDownExtensions();
        // Client state callbacks are dropped as well, so that none carries over into the next
        // test's clients.
        DeleteCallbackList(&ClientStateCallback);
        CoreFixture::TearDown();
    }
};

// Untrusted clients get the core requests and the extensions declared safe
// before the security extension; whatever registers later stays refused.
TEST_F(SecurityVectorsTest, OnlyExtensionsDeclaredSafeBeforeItServeUntrustedClients) {
    RequestProc savedMap = ProcVector[X_MapWindow];
    // The core entry has to be replaced before SecurityExtensionInit, which fills the untrusted
    // table; finding SafeProc there afterwards shows the entry came from ProcVector.
    ProcVector[X_MapWindow] = SafeProc;
    Extension* safe =
        AddExtension("SAFE-ONE", 0, 0, SafeProc, SafeProc, NoClose, StandardMinorOpcode);
    Extension* unsafe =
        AddExtension("UNSAFE-ONE", 0, 0, LaterProc, LaterProc, NoClose, StandardMinorOpcode);
    ASSERT_TRUE(safe && unsafe);
    // The declaration goes by name and must follow AddExtension and precede the security
    // extension's setup. UNSAFE-ONE is registered just as early but not declared, which separates
    // the two conditions.
    DeclareExtensionSecurity("SAFE-ONE", TRUE);
    ::testing::internal::CaptureStderr();
    SecurityExtensionInit();
    ::testing::internal::GetCapturedStderr();
    int security = FindExtension("SECURITY", 8);
    // FindExtension gives an index into extensions, so 0 is a valid result and a negative one
    // means not found.
    ASSERT_GE(security, 0);
    Extension* later =
        AddExtension("LATER-ONE", 0, 0, LaterProc, LaterProc, NoClose, StandardMinorOpcode);
    ASSERT_TRUE(later);

    EXPECT_EQ(UntrustedProcVector[X_MapWindow], SafeProc);
    EXPECT_EQ(SwappedUntrustedProcVector[X_MapWindow], SwappedProcVector[X_MapWindow]);
    // Both byte orders must refuse alike, or a client could get round the limits by connecting
    // with the other one. The security extension refuses its own requests to untrusted clients
    // too, as does an opcode no extension has taken.
    for (const RequestTable* table : {&UntrustedProcVector, &SwappedUntrustedProcVector}) {
        EXPECT_EQ((*table)[safe->base], SafeProc);
        EXPECT_EQ((*table)[unsafe->base], ProcBadRequest);
        EXPECT_EQ((*table)[extensions[security]->base], ProcBadRequest);
        EXPECT_EQ((*table)[later->base], ProcBadRequest);
        EXPECT_EQ((*table)[255], ProcBadRequest);
    }
    ProcVector[X_MapWindow] = savedMap;
}

class SecurityDeviceTest : public SecurityTest {
  protected:
    void SetUp() override {
        SecurityTest::SetUp();
        // The global device table is copied and put back in TearDown, because it points at devices
        // that live inside the fixture.
        saved = inputInfo;
        keyboard.focus = &focus;
        keyboard.id = 0;
        inputInfo.keyboard = &keyboard;
        inputInfo.pointer = &pointer;
        focus.win = &window;
    }
    void TearDown() override {
        inputInfo = saved;
        SecurityTest::TearDown();
    }
    // The major opcode decides along with the device, so it is written into the request first.
    // With fromRequest FALSE the check concerns access outside a request, such as event delivery,
    // and is audited in different words.
    Bool Asks(InputDevice* device, CARD8 major, Bool fromRequest = TRUE) {
        request[0] = major;
        return SecurityCheckDeviceAccess(untrusted, device, fromRequest);
    }

    InputInfo saved{};
    InputDevice keyboard{};
    InputDevice pointer{};
    FocusClass focus{};
};

TEST_F(SecurityDeviceTest, KeyboardOnlyWhereItsEventsGoToUntrustedClients) {
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(SecurityCheckDeviceAccess(trusted, &keyboard, TRUE));
    EXPECT_TRUE(Asks(&pointer, X_QueryKeymap));
    EXPECT_FALSE(Asks(&keyboard, X_ChangeKeyboardMapping));
    // The focus window selects keys for its trusted creator.
    window.eventMask = KeyPressMask;
    EXPECT_FALSE(Asks(&keyboard, X_QueryKeymap));
    EXPECT_FALSE(Asks(&keyboard, X_QueryKeymap, FALSE));
    // An untrusted client's selection on the focus window's parent: the walk
    // stops at the focus window, so it does not count.
    window.eventMask = 0;
    OtherClients other{nullptr, (2u << CLIENTOFFSET) | 9, KeyReleaseMask};
    WindowOptional rootOptional{};
    // The list names who selected and otherEventMasks sums up what they selected, so both are set
    // together. Client 2's index in the resource ID is what marks the selection as untrusted.
    rootOptional.otherClients = &other;
    rootOptional.otherEventMasks = KeyReleaseMask;
    root.optional = &rootOptional;
    EXPECT_FALSE(Asks(&keyboard, X_QueryKeymap));
    // With the focus at PointerRoot and no window under the pointer, nobody.
    focus.win = FocusValue(PointerRoot);
    EXPECT_FALSE(Asks(&keyboard, X_QueryKeymap));
    // On the focus window itself it counts.
    focus.win = &window;
    optional.otherClients = &other;
    optional.otherEventMasks = KeyReleaseMask;
    EXPECT_TRUE(Asks(&keyboard, X_QueryKeymap));
    // Still never the mapping.
    EXPECT_FALSE(Asks(&keyboard, X_ChangeKeyboardMapping));
    // The selection is taken away so that the grab below is the sole reason for access, and the
    // pointers to locals of this test are cleared with it.
    optional.otherClients = nullptr;
    optional.otherEventMasks = 0;
    root.optional = nullptr;
    // A grab by an untrusted client.
    Grab grab{};
    grab.resource = (2u << CLIENTOFFSET) | 3;
    keyboard.grab = &grab;
    EXPECT_TRUE(Asks(&keyboard, X_QueryKeymap));
    keyboard.grab = nullptr;
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "") << "audit lines only at level 4";
}

TEST_F(SecurityDeviceTest, RefusalsAreAudited) {
    // This local hides the fixture's member of the same name, which holds the input devices and is
    // still needed by TearDown.
    int saved = auditTrailLevel;
    auditTrailLevel = 4;
    keyboard.name = const_cast<char*>("keyboard");
    ::testing::internal::CaptureStderr();
    Asks(&keyboard, X_ChangeKeyboardMapping);
    Asks(&keyboard, X_QueryKeymap);
    Asks(&keyboard, X_QueryKeymap, FALSE);
    std::string log = ::testing::internal::GetCapturedStderr();
    auditTrailLevel = saved;
    // Each refusal has its own wording: opcode 100, ChangeKeyboardMapping, is logged without a
    // device, opcode 44, QueryKeymap, with the device's ID and name, and access outside a request
    // without an opcode. Searching for the text leaves room for whatever the audit puts before it.
    EXPECT_NE(log.find("client 2 attempted request 100\n"), std::string::npos) << log;
    EXPECT_NE(log.find("client 2 attempted request 44 device 0 (keyboard)\n"), std::string::npos);
    EXPECT_NE(log.find("client 2 attempted to access device 0 (keyboard)\n"), std::string::npos);
}

} // namespace
