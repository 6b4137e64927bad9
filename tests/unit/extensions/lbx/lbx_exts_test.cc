// The proxies' extension list follows the registry, and QueryExtension
// answers from it as the client's trust allows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/protocol.h"
#include "core/dispatch/extension.h"
#include "core/dispatch/lbxhooks.h"
#include "extensions/lbx/lbxexts.h"
#include "os/io.h"

namespace {

// Filled by the writer installed in SetUp. Query empties it first, so afterwards it holds just
// what that one request wrote.
std::vector<unsigned char> written;

int Proc(Client*) {
    return Success;
}
void Close(Extension*) {}

class LbxExtsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The hooks come before any Add, since the tests expect the list to follow each
        // registration as it happens.
        LbxInstallHooks();
        written.clear();
        unconnectedWriter = [](Client*, int count, const char* data) {
            written.insert(written.end(), data, data + count);
            return count;
        };
        client = Client{};
        // Two different bytes, so that a reply's byte 2 can be recognised as the low one, 0x34.
        client.sequence = 0x1234;
        client.requestBuffer = request;
    }
    void TearDown() override {
        // The registry outlives the fixture, and extensions left in it would shift the indexes and
        // counts the next test expects. The first test has already closed them itself, so this
        // must also work on an empty registry.
        CloseDownExtensions();
        unconnectedWriter = nullptr;
    }
    static Extension* Add(const char* name, int events = 0, int errors = 0) {
        return AddExtension(name, events, errors, Proc, Proc, Close, StandardMinorOpcode);
    }
    // The QueryExtension request for name, its length field as given.
    int Query(const std::string& name, CARD32 length, int units) {
        // The name's length sits at byte 4 and the name at byte 8. Length and units are passed
        // separately so that a test can make them disagree; a consistent 4-byte name takes 8 + 4 =
        // 12 bytes, or 3 units.
        std::memset(request, 0, sizeof request);
        request[1] = 32;
        std::memcpy(request + 4, &length, 4);
        std::memcpy(request + 8, name.data(), name.size());
        client.reqLen = static_cast<CARD32>(units);
        written.clear();
        return ProcLbxQueryExtension(&client);
    }
    Client client{};
    CARD8 request[64]{};
};

TEST_F(LbxExtsTest, TheListMirrorsTheRegistry) {
    Extension* one = Add("ONE", 2, 1);
    Extension* two = Add("TWO");
    ASSERT_TRUE(one && two);
    ASSERT_TRUE(AddExtensionAlias("UNO", one));
    // Declared through the alias, yet it is the entry of ONE that must become secure.
    DeclareExtensionSecurity("UNO", TRUE);
    ASSERT_EQ(2, num_exts);
    const LbxExtensionEntry* e = lbx_extensions[0];
    EXPECT_STREQ("ONE", e->name);
    EXPECT_EQ(0, e->idx);
    EXPECT_EQ(one->base, e->opcode);
    EXPECT_EQ(one->eventBase, e->ev_base);
    EXPECT_EQ(one->errorBase, e->err_base);
    ASSERT_EQ(1, e->num_aliases);
    EXPECT_STREQ("UNO", e->aliases[0]);
    EXPECT_TRUE(e->secure);
    EXPECT_FALSE(lbx_extensions[1]->secure);
    EXPECT_EQ(1, LbxFindExtension("TWO", 3));
    // A prefix of a registered name is no match, and neither is an empty name.
    EXPECT_EQ(-1, LbxFindExtension("TW", 2));
    EXPECT_EQ(-1, LbxFindExtension("", 0));
    CloseDownExtensions();
    EXPECT_EQ(0, num_exts);
    EXPECT_EQ(nullptr, lbx_extensions);
}

TEST_F(LbxExtsTest, QueryAnswersByTrust) {
    Extension* open = Add("OPEN", 1, 0);
    Add("SHUT");
    DeclareExtensionSecurity("OPEN", TRUE);
    struct Case {
        const char* name;
        unsigned trust;
        bool present;
    } cases[] = {
        {"OPEN", XSecurityClientUntrusted, true},
        {"SHUT", XSecurityClientUntrusted, false},
        {"SHUT", XSecurityClientTrusted, true},
        {"NONE", XSecurityClientTrusted, false},
    };
    for (const Case& c : cases) {
        client.trustLevel = c.trust;
        ASSERT_EQ(Success, Query(c.name, 4, 3));
        ASSERT_EQ(32u, written.size());
        EXPECT_EQ(X_Reply, written[0]);
        EXPECT_EQ(0x34, written[2]);
        // Byte 8 tells whether the extension is present; bytes 9 and 10, checked at the end, are
        // its opcode and first event.
        EXPECT_EQ(c.present, written[8] == 1) << c.name << " " << c.trust;
        if (!c.present) {
            // All the bytes from 8 on are zero, so an untrusted client gets for SHUT the same
            // answer as for a name that does not exist.
            EXPECT_EQ(std::vector<unsigned char>(24, 0),
                      std::vector<unsigned char>(written.begin() + 8, written.end()));
        }
    }
    client.trustLevel = XSecurityClientTrusted;
    Query("OPEN", 4, 3);
    EXPECT_EQ(open->base, written[9]);
    EXPECT_EQ(open->eventBase, written[10]);
}

TEST_F(LbxExtsTest, QueryLengthRules) {
    Add("OPEN");
    // One unit is less than the 8 fixed bytes. Next, 5 name bytes need 4 units in all, not 3, and
    // 0xFFFFFFFF overflows 32 bits when rounded up to a multiple of 4.
    EXPECT_EQ(BadLength, Query("OPEN", 4, 1));
    EXPECT_EQ(BadLength, Query("OPEN", 5, 3));
    EXPECT_EQ(BadLength, Query("OPEN", 0xFFFFFFFF, 3));
    EXPECT_TRUE(written.empty());
    // An empty name is well formed in 2 units and is answered as absent, not as an error.
    EXPECT_EQ(Success, Query("", 0, 2));
    EXPECT_EQ(0, written[8]);
}

} // namespace
