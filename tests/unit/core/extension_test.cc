/*
 * Exercises the registry that gives each extension its major opcode, event codes and error codes,
 * and the replies, dispatch vectors and minor opcodes built on it. Add registers an extension with
 * dummy procedures; SetQuery and List shape requests by hand in a plain Client, with no
 * connection. The registry is global, so TearDown closes it down after each test and the next one
 * starts again at opcode 128, event 64 and error 128. Tests that check codes rely on that and on
 * their own order of registration.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/gc/gc.h"
#include "core/screen/screen.h"

namespace {

// CloseProc adds names here in closing order. TearDown closes whatever is left, so SetUp clears
// the list before a test reads it.
std::vector<std::string> closed;

int MainProc(Client*) {
    return 100;
}
int SwappedProc(Client*) {
    return 101;
}
void CloseProc(Extension* extension) {
    closed.push_back(extension->name);
    // The record is still whole while its extension closes.
    EXPECT_EQ(extension, extensions[extension->index]);
}
CARD16 WideMinor(Client*) {
    return 0x1234;
}
void ScreenProcOne() {
    closed.push_back("one");
}
void ScreenProcTwo() {
    closed.push_back("two");
}

Extension* Add(const char* name, int events = 0, int errors = 0) {
    return AddExtension(name, events, errors, MainProc, SwappedProc, CloseProc,
                        StandardMinorOpcode);
}

class ExtensionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        closed.clear();
        client_ = Client{};
        client_.requestBuffer = request_;
        std::memset(request_, 0, sizeof request_);
    }
    void TearDown() override {
        // Runs even after a failed ASSERT, so neither a registration nor the failure hook reaches
        // the next test.
        CloseDownExtensions();
        XallocFailureHook = nullptr;
    }

    // A QueryExtension request for name, padded, with its length field.
    void SetQuery(const std::string& name, int extraUnits = 0) {
        std::memset(request_, 0, sizeof request_);
        // Byte 0 is the opcode, bytes 4 and 5 hold the name length in host order, and the name
        // starts at byte 8. That leaves room for a name of at most 292 bytes in request_.
        request_[0] = 98;
        CARD16 n = static_cast<CARD16>(name.size());
        std::memcpy(request_ + 4, &n, 2);
        std::memcpy(request_ + 8, name.data(), name.size());
        // Length in four-byte units, rounded up: SHAPE gives (8 + 5 + 3) / 4 = 4. An extraUnits of
        // -1 wraps in the unsigned sum and still comes out as 3.
        client_.reqLen = static_cast<CARD32>((8 + name.size() + 3) / 4 + extraUnits);
    }

    QueryExtensionReply Query(const std::string& name) {
        SetQuery(name);
        QueryExtensionReply reply{};
        EXPECT_EQ(BuildQueryExtensionReply(&client_, &reply), Success);
        return reply;
    }

    // The names a ListExtensions reply carries, checked against its header.
    std::vector<std::string> List() {
        client_.reqLen = 1;
        ListExtensionsReply reply{};
        CARD8* data = nullptr;
        CARD32 size = 0;
        EXPECT_EQ(BuildListExtensionsReply(&client_, &reply, &data, &size), Success);
        std::vector<std::string> names;
        // Each name is a length byte followed by that many characters, without a terminator, hence
        // the step of 1 + n.
        for (CARD32 at = 0; at < size;) {
            CARD8 n = data[at];
            names.emplace_back(reinterpret_cast<char*>(data + at + 1), n);
            at += 1 + n;
        }
        EXPECT_EQ(reply.type, 1);
        EXPECT_EQ(reply.nExtensions, names.size());
        EXPECT_EQ(reply.length, (size + 3) / 4);
        // The builder's buffer belongs to the caller, who frees it with Xfree.
        Xfree(data);
        return names;
    }

    Client client_{};
    CARD8 request_[300];
};

TEST_F(ExtensionTest, OpcodesAndCodesFollowRegistrationOrder) {
    Extension* a = Add("A", 2, 3);
    Extension* b = Add("B", 0, 1);
    Extension* c = Add("C", 5, 0);
    ASSERT_TRUE(a && b && c);
    // The last values are one past the end: A's two events are 64 and 65, so eventLast is 66,
    // where C's five begin. An extension with no events or no errors gets 0 for both bounds and
    // uses up no codes.
    struct Row {
        Extension* ext;
        int index, base, eventBase, eventLast, errorBase, errorLast;
    } rows[] = {
        {a, 0, 128, 64, 66, 128, 131},
        {b, 1, 129, 0, 0, 131, 132},
        {c, 2, 130, 66, 71, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ext->name);
        EXPECT_EQ(r.ext->index, r.index);
        EXPECT_EQ(r.ext->base, r.base);
        EXPECT_EQ(r.ext->eventBase, r.eventBase);
        EXPECT_EQ(r.ext->eventLast, r.eventLast);
        EXPECT_EQ(r.ext->errorBase, r.errorBase);
        EXPECT_EQ(r.ext->errorLast, r.errorLast);
        EXPECT_FALSE(r.ext->secure);
        EXPECT_EQ(ProcVector[r.base], MainProc);
        EXPECT_EQ(SwappedProcVector[r.base], SwappedProc);
        EXPECT_EQ(UntrustedProcVector[r.base], ProcBadRequest);
    }
    EXPECT_EQ(NumExtensions, 3);
    EXPECT_EQ(lastEvent, 71);
    EXPECT_EQ(lastError, 132);
}

TEST_F(ExtensionTest, EventSpaceEndsAt128) {
    // Codes 64 to 127 leave room for 64 events. A refused request for 65 takes none of them, and
    // once they are gone an extension without events still fits.
    EXPECT_EQ(Add("TooMany", 65), nullptr);
    EXPECT_EQ(NumExtensions, 0);
    EXPECT_EQ(lastEvent, 64);
    ASSERT_NE(Add("All", 64), nullptr);
    EXPECT_EQ(lastEvent, 128);
    EXPECT_EQ(Add("OneMore", 1), nullptr);
    EXPECT_NE(Add("NoEvents", 0), nullptr);
}

TEST_F(ExtensionTest, ErrorSpaceEndsAt255) {
    // Errors run from 128 to 254, which is 127 codes, so lastError stops at 255 and a request for
    // 128 is refused.
    EXPECT_EQ(Add("TooMany", 0, 128), nullptr);
    ASSERT_NE(Add("All", 0, 127), nullptr);
    EXPECT_EQ(lastError, 255);
    EXPECT_EQ(Add("OneMore", 0, 1), nullptr);
    EXPECT_EQ(NumExtensions, 1);
}

TEST_F(ExtensionTest, RefusalsChangeNothing) {
    ASSERT_NE(Add("Taken", 1, 1), nullptr);
    // The calls all run while this table is initialised, after Taken has its codes; the checks
    // below then see the state they left together. A name of 256 characters is one more than the
    // length byte in a ListExtensions reply can hold.
    struct Case {
        const char* what;
        Extension* result;
    } cases[] = {
        {"no main", AddExtension("X", 0, 0, nullptr, SwappedProc, CloseProc, StandardMinorOpcode)},
        {"no swapped", AddExtension("X", 0, 0, MainProc, nullptr, CloseProc, StandardMinorOpcode)},
        {"no close", AddExtension("X", 0, 0, MainProc, SwappedProc, nullptr, StandardMinorOpcode)},
        {"no minor", AddExtension("X", 0, 0, MainProc, SwappedProc, CloseProc, nullptr)},
        {"no name", Add(nullptr)},
        {"negative events", Add("X", -1)},
        {"negative errors", Add("X", 0, -1)},
        {"name taken", Add("Taken")},
        {"name too long", Add(std::string(256, 'n').c_str())},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, nullptr) << c.what;
    EXPECT_EQ(NumExtensions, 1);
    // Only Taken's single event and error were used up: 64 + 1 and 128 + 1. Opcode 129 is the one
    // a wrongly accepted extension would hold.
    EXPECT_EQ(lastEvent, 65);
    EXPECT_EQ(lastError, 129);
    EXPECT_EQ(ProcVector[129], ProcBadRequest);
}

TEST_F(ExtensionTest, OpcodeSpaceHolds128Extensions) {
    for (int i = 0; i < MAX_EXTENSIONS; i++)
        ASSERT_NE(Add(("E" + std::to_string(i)).c_str()), nullptr) << i;
    // The last slot takes opcode 128 + 127 = 255, the highest that fits the request's opcode byte.
    EXPECT_EQ(extensions[127]->base, 255);
    EXPECT_EQ(Add("Extra"), nullptr);
    EXPECT_EQ(NumExtensions, MAX_EXTENSIONS);
}

TEST_F(ExtensionTest, AllocationFailureLeavesRegistryUnchanged) {
    // With eight-byte pointers, 33 table entries take 264 bytes, just within the hook's limit
    // below; the 34th needs 272, so growing the table fails.
    for (int i = 0; i < 33; i++)
        ASSERT_NE(Add(("E" + std::to_string(i)).c_str()), nullptr);
    // The 34th entry grows the table past the small-block sizes, which the
    // hook can fail.
    XallocFailureHook = [](unsigned long size) { return size > 264; };
    EXPECT_EQ(Add("Last", 1, 1), nullptr);
    XallocFailureHook = nullptr;
    EXPECT_EQ(NumExtensions, 33);
    EXPECT_EQ(lastEvent, 64);
    EXPECT_EQ(lastError, 128);
    // Opcode 161 is the one the failed call would have had. Registering again without the hook
    // succeeds, so the failed attempt did not keep the name.
    EXPECT_EQ(ProcVector[128 + 33], ProcBadRequest);
    EXPECT_EQ(FindExtension("Last", 4), -1);
    EXPECT_NE(Add("Last", 1, 1), nullptr);
}

TEST_F(ExtensionTest, QueryExtensionFindsNamesAndAliases) {
    Extension* a = Add("SHAPE", 1, 0);
    Extension* b = Add("SYNC", 2, 2);
    ASSERT_TRUE(AddExtensionAlias("Alias", b));
    (void)a;
    // SHAPE takes event 64, so SYNC starts at 65. An alias answers with its target's codes, and an
    // unknown name gets a successful reply full of zeros, not an error.
    struct Case {
        const char* name;
        int present, major, event, error;
    } cases[] = {
        {"SHAPE", 1, 128, 64, 0}, // no errors: first error 0
        {"SYNC", 1, 129, 65, 128}, {"Alias", 1, 129, 65, 128},
        {"SHAP", 0, 0, 0, 0},                             // a prefix is not a name
        {"SHAPEX", 0, 0, 0, 0},    {"shape", 0, 0, 0, 0}, // case matters
        {"", 0, 0, 0, 0},
    };
    client_.sequence = 0x12345;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QueryExtensionReply reply = Query(c.name);
        EXPECT_EQ(reply.type, 1);
        EXPECT_EQ(reply.sequenceNumber, 0x2345);
        EXPECT_EQ(reply.length, 0u);
        EXPECT_EQ(reply.present, c.present);
        EXPECT_EQ(reply.major_opcode, c.major);
        EXPECT_EQ(reply.first_event, c.event);
        EXPECT_EQ(reply.first_error, c.error);
    }
}

TEST_F(ExtensionTest, QueryExtensionWithNothingRegistered) {
    EXPECT_EQ(Query("SHAPE").present, 0);
}

TEST_F(ExtensionTest, QueryExtensionLengthRules) {
    Add("SHAPE");
    QueryExtensionReply reply{};
    SetQuery("SHAPE", 1); // one unit more than the name needs
    EXPECT_EQ(BuildQueryExtensionReply(&client_, &reply), BadLength);
    SetQuery("SHAPE", -1);
    EXPECT_EQ(BuildQueryExtensionReply(&client_, &reply), BadLength);
    SetQuery("");
    // One unit is shorter than the request's fixed eight bytes, so it fails even for an empty
    // name; two units with an empty name are valid.
    client_.reqLen = 1;
    EXPECT_EQ(BuildQueryExtensionReply(&client_, &reply), BadLength);
    SetQuery("");
    EXPECT_EQ(BuildQueryExtensionReply(&client_, &reply), Success);
}

TEST_F(ExtensionTest, UntrustedClientsSeeOnlySecureExtensions) {
    Extension* open = Add("Open");
    Extension* closedExt = Add("Closed");
    ASSERT_TRUE(AddExtensionAlias("ClosedAlias", closedExt));
    ASSERT_TRUE(AddExtensionAlias("OpenAlias", open));
    EXPECT_TRUE(DeclareExtensionSecurity("Open", TRUE));
    EXPECT_TRUE(open->secure);
    EXPECT_EQ(UntrustedProcVector[open->base], MainProc);
    EXPECT_EQ(SwappedUntrustedProcVector[open->base], SwappedProc);
    EXPECT_EQ(UntrustedProcVector[closedExt->base], ProcBadRequest);

    client_.trustLevel = XSecurityClientUntrusted;
    EXPECT_EQ(Query("Open").present, 1);
    EXPECT_EQ(Query("Closed").present, 0);
    EXPECT_EQ(Query("ClosedAlias").present, 0);
    EXPECT_EQ(List(), (std::vector<std::string>{"Open", "OpenAlias"}));

    client_.trustLevel = XSecurityClientTrusted;
    EXPECT_EQ(Query("Closed").present, 1);
    EXPECT_EQ(List(), (std::vector<std::string>{"Open", "OpenAlias", "Closed", "ClosedAlias"}));

    // Declared unsafe again: back to the Request error.
    EXPECT_TRUE(DeclareExtensionSecurity("OpenAlias", FALSE));
    // An alias stands for its extension, so the declaration made through OpenAlias changes Open
    // itself.
    EXPECT_FALSE(open->secure);
    EXPECT_EQ(UntrustedProcVector[open->base], ProcBadRequest);
    EXPECT_EQ(SwappedUntrustedProcVector[open->base], ProcBadRequest);
    EXPECT_FALSE(DeclareExtensionSecurity("Unknown", TRUE));
}

TEST_F(ExtensionTest, ListExtensionsNamesThenAliasesNewestFirst) {
    Extension* e = Add("Ext");
    ASSERT_TRUE(AddExtensionAlias("A", e));
    ASSERT_TRUE(AddExtensionAlias("B", e));
    Add("Other");
    EXPECT_EQ(List(), (std::vector<std::string>{"Ext", "B", "A", "Other"}));
}

TEST_F(ExtensionTest, ListExtensionsBytesAndLength) {
    Add("AB");
    Add("CDE");
    client_.reqLen = 1;
    ListExtensionsReply reply{};
    CARD8* data = nullptr;
    CARD32 size = 0;
    client_.sequence = 7;
    ASSERT_EQ(BuildListExtensionsReply(&client_, &reply, &data, &size), Success);
    // The size is unpadded, 3 + 4 = 7 bytes; only the reply's length field rounds it up, to 2
    // units.
    const CARD8 expected[] = {2, 'A', 'B', 3, 'C', 'D', 'E'};
    ASSERT_EQ(size, sizeof expected);
    EXPECT_EQ(std::memcmp(data, expected, size), 0);
    EXPECT_EQ(reply.length, 2u);
    EXPECT_EQ(reply.nExtensions, 2);
    EXPECT_EQ(reply.sequenceNumber, 7);
    Xfree(data);
}

TEST_F(ExtensionTest, ListExtensionsEmptyAndLengthError) {
    EXPECT_TRUE(List().empty());
    client_.reqLen = 2;
    ListExtensionsReply reply{};
    CARD8* data = nullptr;
    CARD32 size = 0;
    EXPECT_EQ(BuildListExtensionsReply(&client_, &reply, &data, &size), BadLength);
    EXPECT_EQ(data, nullptr);
}

TEST_F(ExtensionTest, ListExtensionsCountsAtMost255Names) {
    // This makes 300 names, three per extension in the order name, b, a. The cut at 255 falls
    // after 85 extensions, so index 252 is E84 and the last name is its alias a.
    for (int i = 0; i < 100; i++) {
        Extension* e = Add(("E" + std::to_string(i)).c_str());
        ASSERT_TRUE(AddExtensionAlias("a", e) && AddExtensionAlias("b", e));
    }
    std::vector<std::string> names = List(); // the header check runs inside
    ASSERT_EQ(names.size(), 255u);
    EXPECT_EQ(names[252], "E84");
    EXPECT_EQ(names.back(), "a");
}

TEST_F(ExtensionTest, MinorOpcodes) {
    Add("Std");
    AddExtension("Wide", 0, 0, MainProc, SwappedProc, CloseProc, WideMinor);
    // Opcode 128 is Std, which reads byte 1 of the request, and 129 is Wide. Core and unassigned
    // opcodes give 0 whatever byte 1 holds.
    struct Case {
        CARD8 major, minor;
        CARD16 expected;
    } cases[] = {
        {98, 5, 0},       // core request
        {128, 5, 5},      // standard: byte 1
        {129, 5, 0x1234}, // the extension's own procedure
        {130, 5, 0},      // no extension there
        {255, 9, 0},
    };
    for (const Case& c : cases) {
        request_[0] = c.major;
        request_[1] = c.minor;
        EXPECT_EQ(MinorOpcodeOfRequest(&client_), c.expected) << int(c.major);
    }
    request_[1] = 200;
    EXPECT_EQ(StandardMinorOpcode(&client_), 200);
}

TEST_F(ExtensionTest, CloseDownRunsLastFirstAndResets) {
    Add("First", 3, 2);
    Add("Second", 1, 1);
    Extension* third = Add("Third");
    ASSERT_TRUE(AddExtensionAlias("T", third));
    // Gives opcode 130 a real entry in UntrustedProcVector, so the loop below can show that
    // close-down resets it.
    ASSERT_TRUE(DeclareExtensionSecurity("Third", TRUE));
    CloseDownExtensions();
    EXPECT_EQ(closed, (std::vector<std::string>{"Third", "Second", "First"}));
    EXPECT_EQ(NumExtensions, 0);
    EXPECT_EQ(extensions, nullptr);
    EXPECT_EQ(lastEvent, 64);
    EXPECT_EQ(lastError, 128);
    for (int major = 128; major < 131; major++) {
        EXPECT_EQ(ProcVector[major], ProcBadRequest);
        EXPECT_EQ(SwappedProcVector[major], ProcBadRequest);
        EXPECT_EQ(UntrustedProcVector[major], ProcBadRequest);
    }
    request_[0] = 128;
    EXPECT_EQ(MinorOpcodeOfRequest(&client_), 0);
    EXPECT_EQ(Query("First").present, 0);

    // The next generation registers in the same order and gets the same codes.
    Extension* again = Add("First", 3, 2);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->base, 128);
    EXPECT_EQ(again->eventBase, 64);
    EXPECT_EQ(again->errorBase, 128);
}

TEST_F(ExtensionTest, ScreenProcsRegisterReplaceAndReset) {
    Screen screen{};
    screen.myNum = 1;
    ExtensionLookupProc p1 = ScreenProcOne, p2 = ScreenProcTwo;
    EXPECT_TRUE(RegisterScreenProc("Proc", &screen, p1));
    EXPECT_TRUE(RegisterScreenProc("Other", &screen, p1));
    // The same name on the same screen replaces the procedure in place: the list stays at two
    // entries and Proc keeps index 0.
    EXPECT_TRUE(RegisterScreenProc("Proc", &screen, p2));
    // Refers into the global table, so it can still be read after close-down has dropped the list.
    ScreenProcEntry& entry = AuxillaryScreenProcs[1];
    ASSERT_EQ(entry.num, 2);
    EXPECT_STREQ(entry.procList[0].name, "Proc");
    EXPECT_EQ(entry.procList[0].proc, p2);
    EXPECT_STREQ(entry.procList[1].name, "Other");
    EXPECT_EQ(AuxillaryScreenProcs[0].num, 0);
    GC gc{};
    gc.pScreen = &screen;
    EXPECT_EQ(LookupProc("Proc", &gc), p2);
    EXPECT_EQ(LookupProc("Pro", &gc), nullptr);
    EXPECT_TRUE(RegisterProc("ViaGC", &gc, p1));
    EXPECT_EQ(LookupProc("ViaGC", &gc), p1);
    Screen other{};
    other.myNum = 0;
    gc.pScreen = &other;
    EXPECT_EQ(LookupProc("Proc", &gc), nullptr); // registered for screen 1 only
    // MAXSCREENS is one past the highest screen number, so registration is refused.
    screen.myNum = MAXSCREENS;
    EXPECT_FALSE(RegisterScreenProc("Proc", &screen, p1));
    CloseDownExtensions();
    EXPECT_EQ(entry.num, 0);
    EXPECT_EQ(entry.procList, nullptr);
}

TEST_F(ExtensionTest, PrintClientQueries) {
    EXPECT_TRUE(XpClientIsBitmapClient(&client_));
    EXPECT_FALSE(XpClientIsPrintClient(&client_, nullptr));
}

} // namespace
