// The extension's requests on the display layer's keyboard, where a client
// cannot reach: types without level names, a description without names,
// running out of memory at every allocation of SetNames, SetGeometry and
// SetCompatMap, and the geometry checks the wire tests leave out.
#include <map>
#include <string>
#include <vector>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "core/dispatch/dispatch.h"
#include "core/input/devices.h"
#include "core/input/xkbhooks.h"
#include "core/property/atom.h"
#include "core/swap/swap.h"
#include "os/io.h"
#include "unit/core/server_fixture.h"
#include "xkb/xkbgeom.h"
#include "xkb/xkbrequests.h"
#include "xkb/xkbsrv.h"

namespace {

using Bytes = std::vector<CARD8>;
// One entry per write call. Reply clears it first and then joins the entries, so a reply sent in
// several pieces is checked as one run of bytes.
std::vector<Bytes> written;

// Stands in for the connection's writer. Returning the full count reports the write as complete,
// so nothing is left over to send again.
int Capture(Client*, int count, const char* data) {
    written.push_back(Bytes(data, data + count));
    return count;
}

// The allocation that fails: the n-th from now (none when negative).
int failAfter = -1;
// With failAfter at 2, two calls pass as it counts down to 0, the third fails and leaves it at -1.
// A negative value stops the test before the decrement, so exactly one allocation fails and later
// ones pass.
bool FailNth(unsigned long) {
    return failAfter >= 0 && failAfter-- == 0;
}

constexpr CARD32 KeycodesName = 1u << 0, GeometryName = 1u << 1, LevelNames = 1u << 7,
                 KeyAliases = 1u << 10, RGNames = 1u << 13;
constexpr std::size_t ReplyHead = 32;
constexpr CARD16 CoreKbd = 0x100;

// A request in the server's own order.
class RequestBytes {
  public:
    // Bytes 2 and 3 hold the request length and stay zero until Done fills them in. The first byte
    // can stay zero because Run calls the handler directly rather than by opcode.
    explicit RequestBytes(CARD8 minor) { U8(0).U8(minor).U16(0); }
    RequestBytes& U8(CARD8 v) {
        b_.push_back(v);
        return *this;
    }
    // The address is taken after the resize, since growing the vector may move its bytes.
    RequestBytes& U16(CARD16 v) {
        b_.resize(b_.size() + 2);
        StoreAt<CARD16>(b_.data() + b_.size() - 2, v);
        return *this;
    }
    RequestBytes& U32(CARD32 v) {
        b_.resize(b_.size() + 4);
        StoreAt<CARD32>(b_.data() + b_.size() - 4, v);
        return *this;
    }
    RequestBytes& Chars(const std::string& s) {
        b_.insert(b_.end(), s.begin(), s.end());
        return *this;
    }
    RequestBytes& Zeros(std::size_t n) {
        b_.resize(b_.size() + n);
        return *this;
    }
    // A counted string whose length field may claim more than it holds.
    RequestBytes& Counted(const std::string& s, std::size_t claimed = SIZE_MAX) {
        // Only the length field follows the claim; the characters and padding follow the real
        // string. "font" takes 2 + 4 = 6 bytes, so two zeros bring it to 8.
        U16(static_cast<CARD16>(claimed == SIZE_MAX ? s.size() : claimed));
        Chars(s);
        return Zeros((4 - (2 + s.size()) % 4) % 4);
    }
    // Pads to a whole number of four-byte units, then stores the length in those units. It must
    // come after the last field, as bytes added later would not be counted.
    Bytes Done() {
        while (b_.size() % 4)
            b_.push_back(0);
        StoreAt<CARD16>(b_.data() + 2, static_cast<CARD16>(b_.size() / 4));
        return b_;
    }

  private:
    Bytes b_;
};

// TRUE makes the atom when the string has none yet. The same string gives the same atom each time,
// so a test may call this again to get a value to compare with.
Atom Named(const std::string& s) {
    return MakeAtom(s.c_str(), static_cast<unsigned>(s.size()), TRUE);
}

// Gives each test a keyboard with its XKB description and one client with no connection. Requests
// go straight to the handlers through Run or Reply, and what the server writes lands in `written`.
class XkbServerRequestsTest : public ServerFixture {
  protected:
    void SetUp() override {
        // This has to be cleared before the base SetUp runs, because the keyboard is expected to
        // carry its XKB description once that returns.
        noXkbExtension = FALSE;
        // The keyboard's names are atoms, and so are the requests'.
        InitAtoms();
        testing::internal::CaptureStderr();
        ServerFixture::SetUp();
        testing::internal::GetCapturedStderr();
        keyboard = inputInfo.keyboard;
        ASSERT_NE(keyboard, nullptr);
        ASSERT_NE(keyboard->key, nullptr);
        ASSERT_NE(keyboard->key->xkbInfo, nullptr);
        xkb = keyboard->key->xkbInfo->description;
        ASSERT_NE(xkb->names, nullptr);
        ASSERT_NE(xkb->clientMap, nullptr);
        ASSERT_GE(xkb->clientMap->numTypes, 2);
        unconnectedWriter = Capture;
        written.clear();
        client_ = Client{};
        client_.index = 1;
        client_.requestVector = ProcVector.data();
        client_.xkbClientFlags = XkbClientUsedExtension;
        // The client sits in slot 1, its own index, and the limit is one past the highest slot in
        // use, hence 2. TearDown puts both back before the base class shuts down.
        clients[1] = &client_;
        currentMaxClients = 2;
    }
    void TearDown() override {
        // The hook goes first so that nothing in the shutdown is refused memory. The atoms are
        // freed last, after the fixture whose keyboard names are atoms.
        XallocFailureHook = nullptr;
        failAfter = -1;
        ReleaseFreeBlocks();
        clients[1] = nullptr;
        currentMaxClients = 1;
        unconnectedWriter = nullptr;
        ServerFixture::TearDown();
        FreeAllAtoms();
        noXkbExtension = TRUE;
    }
    // Takes every small block off the free lists, so that each allocation
    // from here on asks the failure hook; then the n-th fails.
    void FailNthAllocation(int n) {
        // Blocks held from an earlier call go back first. The hook then refuses all new memory, so
        // Xalloc can succeed only from a free list, and each inner loop ends when its size class
        // is empty. The countdown is set after this draining; otherwise the draining itself would
        // use it up.
        ReleaseFreeBlocks();
        XallocFailureHook = [](unsigned long) { return true; };
        for (unsigned long size = 8; size <= 264; size += 8)
            while (pointer p = Xalloc(size))
                held_.push_back(p);
        failAfter = n;
        XallocFailureHook = FailNth;
    }
    void ReleaseFreeBlocks() {
        XallocFailureHook = nullptr;
        for (pointer p : held_)
            Xfree(p);
        held_.clear();
    }
    int Run(int (*proc)(Client*), Bytes request) {
        // The client points into these bytes, so they are kept in a member that outlives the call.
        // Taking the request by value also lets a caller send the same bytes twice.
        request_ = std::move(request);
        client_.requestBuffer = request_.data();
        client_.reqLen = static_cast<CARD32>(request_.size() / 4);
        return proc(&client_);
    }
    // The reply of a request that must give one.
    Bytes Reply(int (*proc)(Client*), Bytes request) {
        written.clear();
        EXPECT_EQ(Run(proc, std::move(request)), Success);
        Bytes all;
        for (const Bytes& b : written)
            all.insert(all.end(), b.begin(), b.end());
        EXPECT_GE(all.size(), ReplyHead);
        if (all.size() >= ReplyHead) {
            // The length at byte 4 counts four-byte units past the 32-byte head: a reply of 40
            // bytes must say 2.
            EXPECT_EQ(all.size(), ReplyHead + 4 * LoadAt<CARD32>(all.data() + 4));
        }
        return all;
    }
    Bytes GetNames(CARD32 which) {
        return Reply(ProcXkbGetNames, RequestBytes(17).U16(CoreKbd).U16(0).U32(which).Done());
    }
    // SetNames' fixed part: which, then the type-level range and the counts
    // of aliases and radio groups; the sections follow.
    static RequestBytes SetNamesHead(CARD32 which, CARD8 firstLevels = 0, CARD8 nLevels = 0,
                                     CARD8 nRadioGroups = 0, CARD8 nAliases = 0) {
        // The fixed part comes to 28 bytes. Callers must append the sections in the order of their
        // bits in `which`, as in keycodes, then aliases, then radio groups.
        RequestBytes r(18);
        r.U16(CoreKbd).U16(0).U32(which).U8(0).U8(0).U8(firstLevels).U8(nLevels);
        r.U32(0).U8(0).U8(nRadioGroups).U8(0).U8(0).U8(nAliases).U8(0).U16(0);
        return r;
    }

    InputDevice* keyboard = nullptr;
    XkbKeyboard* xkb = nullptr;
    Client client_;
    Bytes request_;
    std::vector<pointer> held_;
};

TEST_F(XkbServerRequestsTest, ATypeWithoutLevelNamesSendsItsCountButNoAtoms) {
    const Bytes whole = GetNames(LevelNames);
    XkbKeyType& type = xkb->clientMap->types[1];
    const int numTypes = xkb->clientMap->numTypes;
    ASSERT_NE(type.levelNames, nullptr);
    ASSERT_EQ(type.numLevels, 2);
    Atom* kept = type.levelNames;
    // The names are only set aside, not freed, and are put back before the first assertion that
    // could end the test early, so teardown finds the type whole.
    type.levelNames = nullptr;
    const Bytes without = GetNames(LevelNames);
    type.levelNames = kept;
    // Type 1 has two levels, so two atoms of four bytes are missing. The total at byte 26 must
    // drop by the same two.
    ASSERT_EQ(without.size() + 8, whole.size());
    EXPECT_EQ(LoadAt<CARD32>(without.data() + 8), LevelNames);
    EXPECT_EQ(without[14], numTypes);
    EXPECT_EQ(LoadAt<CARD16>(without.data() + 26) + 2, LoadAt<CARD16>(whole.data() + 26));
    // Every count byte stays, type 1's among them.
    const std::size_t counts = ReplyHead, atoms = counts + (numTypes + 3) / 4 * 4;
    EXPECT_EQ(Bytes(without.begin() + counts, without.begin() + atoms),
              Bytes(whole.begin() + counts, whole.begin() + atoms));
    EXPECT_EQ(without[counts + 1], 2);
    // Type 0's one atom, then type 2's onward: type 1's two are left out.
    EXPECT_EQ(LoadAt<CARD32>(without.data() + atoms), LoadAt<CARD32>(whole.data() + atoms));
    // In the whole reply, type 2's atoms start after type 0's one and type 1's two, 12 bytes in.
    // Without type 1's they start 4 bytes in.
    EXPECT_EQ(Bytes(without.begin() + atoms + 4, without.end()),
              Bytes(whole.begin() + atoms + 12, whole.end()));
}

TEST_F(XkbServerRequestsTest, SetNamesKeepsATypeWithoutLevelNamesWithout) {
    XkbKeyType& type = xkb->clientMap->types[1];
    Atom* kept = type.levelNames;
    type.levelNames = nullptr;
    const Atom a = Named("Level A"), b = Named("Level B");
    RequestBytes good = SetNamesHead(LevelNames, 1, 1);
    good.U8(2).Zeros(3).U32(a).U32(b);
    EXPECT_EQ(Run(ProcXkbSetNames, good.Done()), Success);
    EXPECT_EQ(type.levelNames, nullptr);
    // The count must still be the type's.
    RequestBytes wrong = SetNamesHead(LevelNames, 1, 1);
    // Three atoms follow the count of 3, so the request is consistent in itself and only the
    // mismatch with the type's level count can be refused.
    wrong.U8(3).Zeros(3).U32(a).U32(b).U32(a);
    EXPECT_EQ(Run(ProcXkbSetNames, wrong.Done()), BadMatch);
    EXPECT_EQ(client_.errorValue, 0x07010203u);
    type.levelNames = kept;
}

TEST_F(XkbServerRequestsTest, ADescriptionWithoutNamesSendsOnlyTypeAndLevelNames) {
    XkbNames* names = xkb->names;
    xkb->names = nullptr;
    const Bytes got = GetNames(XkbAllNamesMask);
    xkb->names = names;
    ASSERT_GE(got.size(), ReplyHead);
    // These two survive because they are kept with the key types in the client map, not in the
    // names record that was taken away.
    EXPECT_EQ(LoadAt<CARD32>(got.data() + 8), (1u << 6) | LevelNames);
    EXPECT_EQ(LoadAt<CARD16>(got.data() + 16), 0) << "virtual modifiers";
    EXPECT_EQ(LoadAt<CARD32>(got.data() + 20), 0u) << "indicators";
    EXPECT_EQ(got[24], 0) << "radio groups";
    EXPECT_EQ(got[25], 0) << "aliases";
}

// Each allocation SetNames makes fails in turn: every time the request is
// BadAlloc and nothing it names has changed.
TEST_F(XkbServerRequestsTest, SetNamesWithoutMemoryChangesNothing) {
    const Atom radio = Named("Radio"), second = Named("Radio 2"), keycodes = Named("New keys");
    RequestBytes one = SetNamesHead(RGNames, 0, 0, 1);
    // One radio group is set first, so that there is an old table whose survival the failures
    // below can show.
    one.U32(radio);
    ASSERT_EQ(Run(ProcXkbSetNames, one.Done()), Success);
    XkbNames* names = xkb->names;
    ASSERT_EQ(names->numRadioGroups, 1);
    const Atom oldKeycodes = names->keycodes;
    const CARD8 oldAliases = names->numKeyAliases;
    auto request = [&] {
        // More aliases than the keymap has, so that they need room.
        RequestBytes r = SetNamesHead(KeycodesName | KeyAliases | RGNames, 0, 0, 2, 7);
        // Each alias is eight characters, two key names of four, so this string holds seven.
        r.U32(keycodes).Chars("AC01QWERAC02ASDFAC03ZXCVAC04UIOPAC05HJKLAC06NMNMAC07TYTY");
        r.U32(second).U32(radio);
        return r.Done();
    };
    int failures = 0;
    // Pass n lets n allocations through and fails the next. The loop ends once the request needs
    // no more than n, so `failures` then tells how many had to succeed.
    for (;; failures++) {
        SCOPED_TRACE(failures);
        ASSERT_LT(failures, 10);
        Bytes bytes = request();
        FailNthAllocation(failures);
        const int rc = Run(ProcXkbSetNames, std::move(bytes));
        ReleaseFreeBlocks();
        if (rc == Success) break;
        EXPECT_EQ(rc, BadAlloc);
        names = xkb->names;
        ASSERT_NE(names, nullptr);
        EXPECT_EQ(names->keycodes, oldKeycodes);
        EXPECT_EQ(names->numKeyAliases, oldAliases);
        ASSERT_EQ(names->numRadioGroups, 1);
        ASSERT_NE(names->radioGroups, nullptr);
        EXPECT_EQ(names->radioGroups[0], radio);
    }
    EXPECT_GE(failures, 2) << "the aliases and the radio groups are allocated";
    names = xkb->names;
    EXPECT_EQ(names->keycodes, keycodes);
    EXPECT_EQ(names->numKeyAliases, 7);
    ASSERT_EQ(names->numRadioGroups, 2);
    EXPECT_EQ(names->radioGroups[0], second);
    EXPECT_EQ(names->radioGroups[1], radio);
}

// What one SetGeometry request holds; the defaults make a good geometry
// of one shape, one section without rows and one solid doodad.
struct GeomSpec {
    Atom name = None;
    std::vector<std::string> colours{"white", "black"};
    CARD8 base = 0, label = 1;
    // An approx of 255 means the shape has no approximating outline. Other values are indexes and
    // must be below `outlines`.
    CARD8 shapes = 1, outlines = 1, primary = 0, approx = 255;
    Atom sectionName = None;
    CARD8 doodadColour = 0;
    std::size_t fontClaims = SIZE_MAX;
};

// Writes the head, the font, the colours, the shapes, one section and one doodad, in the order the
// request is read. The counts in the head must match what follows. Each outline has a single
// point.
Bytes SetGeometryRequest(const GeomSpec& g) {
    RequestBytes r(20);
    r.U16(CoreKbd).U8(g.shapes).U8(1).U32(g.name).U16(300).U16(100).U16(0);
    r.U16(static_cast<CARD16>(g.colours.size())).U16(1).U16(0).U8(g.base).U8(g.label).U16(0);
    r.Counted("font", g.fontClaims);
    for (const std::string& c : g.colours)
        r.Counted(c);
    for (int s = 0; s < g.shapes; s++) {
        r.U32(Named("SHAPE " + std::to_string(s))).U8(g.outlines).U8(g.primary).U8(g.approx).U8(0);
        for (int o = 0; o < g.outlines; o++)
            r.U8(1).U8(0).U16(0).U16(10).U16(10);
    }
    r.U32(g.sectionName).U16(0).U16(0).U16(100).U16(50).U16(0).U8(0).U8(0).U8(0).U8(0).U16(0);
    r.U32(Named("Bg")).U8(XkbSolidDoodad).U8(0).U16(0).U16(0).U16(0);
    r.U8(g.doodadColour).U8(0).Zeros(6);
    return r.Done();
}

TEST_F(XkbServerRequestsTest, SetGeometryErrorsKeepThePreviousGeometry) {
    GeomSpec good;
    good.name = Named("first geometry");
    good.sectionName = Named("Main");
    ASSERT_EQ(Run(ProcXkbSetGeometry, SetGeometryRequest(good)), Success);
    XkbGeometry* before = xkb->geometry;
    ASSERT_NE(before, nullptr);
    ASSERT_EQ(before->numSections, 1);
    ASSERT_EQ(before->numDoodads, 1);
    struct Case {
        const char* what;
        void (*change)(GeomSpec&);
        int code;
        CARD32 value;
    };
    // Each change breaks one rule of a good request. Primary 1 fails since a lone outline has only
    // index 0, and label 2 since two colours end at index 1. The good request is 108 bytes long,
    // so a font claiming 200 must run past its end.
    const Case cases[] = {
        {"primary outline past the outlines", [](GeomSpec& g) { g.primary = 1; }, BadMatch,
         0x08010001},
        {"approximating outline past the outlines", [](GeomSpec& g) { g.approx = 3; }, BadMatch,
         0x09030001},
        {"no shapes", [](GeomSpec& g) { g.shapes = 0; }, BadValue, 0x06000000},
        {"base colour past the colours", [](GeomSpec& g) { g.base = 5; }, BadMatch, 0x03020005},
        {"label colour past the colours", [](GeomSpec& g) { g.label = 2; }, BadMatch, 0x03020002},
        {"a section without a name", [](GeomSpec& g) { g.sectionName = None; }, BadAtom, None},
        {"doodad colour past the colours", [](GeomSpec& g) { g.doodadColour = 2; }, BadMatch,
         0x40020002},
        {"a string past the end", [](GeomSpec& g) { g.fontClaims = 200; }, BadLength, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GeomSpec g = good;
        // A different name from the good one, so a failed request that had already stored its name
        // would show in the last check below.
        g.name = Named("second geometry");
        c.change(g);
        // Cleared for each case, or a value left by the previous one could pass for this one's.
        client_.errorValue = 0;
        EXPECT_EQ(Run(ProcXkbSetGeometry, SetGeometryRequest(g)), c.code);
        EXPECT_EQ(client_.errorValue, c.value);
        EXPECT_EQ(xkb->geometry, before);
        EXPECT_EQ(xkb->names->geometry, good.name);
    }
}

// Each allocation SetGeometry makes fails in turn: every time the request
// is BadAlloc and the description keeps the geometry it had (and the
// sanitizer finds nothing of the half-made one left).
TEST_F(XkbServerRequestsTest, SetGeometryWithoutMemoryKeepsThePreviousGeometry) {
    GeomSpec g;
    g.name = Named("kept geometry");
    g.sectionName = Named("Main");
    ASSERT_EQ(Run(ProcXkbSetGeometry, SetGeometryRequest(g)), Success);
    XkbGeometry* before = xkb->geometry;
    g.name = Named("new geometry");
    g.shapes = 2;
    g.outlines = 2;
    g.approx = 1;
    int failures = 0;
    for (;; failures++) {
        SCOPED_TRACE(failures);
        ASSERT_LT(failures, 100);
        // Built before the failures are armed, because making the shape and doodad names may
        // allocate and would shift the count.
        Bytes bytes = SetGeometryRequest(g);
        FailNthAllocation(failures);
        const int rc = Run(ProcXkbSetGeometry, std::move(bytes));
        ReleaseFreeBlocks();
        if (rc == Success) break;
        EXPECT_EQ(rc, BadAlloc) << std::hex << client_.errorValue;
        ASSERT_EQ(xkb->geometry, before);
        EXPECT_EQ(xkb->names->geometry, Named("kept geometry"));
    }
    EXPECT_GE(failures, 5);
    ASSERT_NE(xkb->geometry, nullptr);
    EXPECT_EQ(xkb->geometry->name, g.name);
    EXPECT_EQ(xkb->geometry->numShapes, 2);
    // The approximating outline is a pointer into the shape's own outlines, so it must refer to
    // the new geometry's array, here index 1 of two.
    EXPECT_EQ(xkb->geometry->shapes[1].approx, &xkb->geometry->shapes[1].outlines[1]);
}

TEST_F(XkbServerRequestsTest, WithoutAGeometryNothingIsFound) {
    XkbGeometry* had = xkb->geometry;
    xkb->geometry = nullptr;
    const Bytes got =
        Reply(ProcXkbGetGeometry, RequestBytes(19).U16(CoreKbd).U16(0).U32(None).Done());
    xkb->geometry = had;
    ASSERT_EQ(got.size(), ReplyHead);
    EXPECT_EQ(got[0], X_Reply);
    EXPECT_EQ(LoadAt<CARD32>(got.data() + 8), None);
    EXPECT_EQ(got[12], 0) << "found";
    EXPECT_EQ(Bytes(got.begin() + 13, got.end()), Bytes(ReplyHead - 13, 0));
}

// Growing the interpretations fails: the request is BadAlloc and the
// ones there stay.
TEST_F(XkbServerRequestsTest, SetCompatMapWithoutMemoryKeepsTheInterpretations) {
    XkbCompatMap* compat = xkb->compatMap;
    ASSERT_NE(compat, nullptr);
    const CARD16 total = compat->numSI;
    ASSERT_GT(total, 1);
    ASSERT_EQ(compat->sizeSI, total) << "no room to spare: SetCompatMap must grow them";
    // A copy of the bytes, not a pointer, since growing the table may move it.
    const Bytes before(reinterpret_cast<const CARD8*>(compat->symInterpret),
                       reinterpret_cast<const CARD8*>(compat->symInterpret + total));
    // The last one again and nine more past it.
    RequestBytes r(11);
    // Starting at total - 1 with ten entries, the request replaces the last one and ends at total
    // + 9. With 4 interpretations it would write indexes 3 to 12 and leave 13.
    r.U16(CoreKbd).U8(0).U8(0).U8(0).U8(0).U16(static_cast<CARD16>(total - 1)).U16(10).U16(0);
    for (int i = 0; i < 10; i++)
        r.U32(0x61 + i).U8(0).U8(0).U8(0xff).U8(0).Zeros(8);
    const Bytes request = r.Done();
    FailNthAllocation(0);
    EXPECT_EQ(Run(ProcXkbSetCompatMap, request), BadAlloc);
    ReleaseFreeBlocks();
    ASSERT_EQ(compat->numSI, total);
    ASSERT_NE(compat->symInterpret, nullptr);
    // This covers the last interpretation too, which the request would have overwritten: the
    // failure must come before any entry is written.
    EXPECT_EQ(Bytes(reinterpret_cast<const CARD8*>(compat->symInterpret),
                    reinterpret_cast<const CARD8*>(compat->symInterpret + total)),
              before);
    // The same bytes now succeed, so the lack of memory was the only reason for the refusal.
    EXPECT_EQ(Run(ProcXkbSetCompatMap, request), Success);
    EXPECT_EQ(compat->numSI, total + 9);
    EXPECT_EQ(compat->symInterpret[0].sym,
              reinterpret_cast<const XkbSymInterpret*>(before.data())->sym);
    // The symbols run from 0x61, so the tenth, at index total + 8, is 0x61 + 9 = 0x6a.
    EXPECT_EQ(compat->symInterpret[total + 8].sym, 0x6au);
}

} // namespace
