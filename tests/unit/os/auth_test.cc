// Authorization: the authority file, the cookie store, the decision at
// connection set-up, audit lines and the security query.
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <vector>

#include "base/protocol.h"
#include "core/resource/dixutils.h"
#include "os/authpriv.h"
#include "os/xauth.h"
#include "unit/os/auth_fixture.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

using authtest::AuthFixture;
using authtest::Inet;

const std::string mit = "MIT-MAGIC-COOKIE-1";
const std::string query = "XC-QUERY-SECURITY-1";
const std::string cookieA = "0123456789abcdef";
const std::string cookieB = "fedcba9876543210";

// Writes the high byte first whatever the host's own byte order: 16 goes out as the bytes 0 and
// 16. Only the low 16 bits of the value are kept, so a string longer than 65535 bytes would get a
// wrapped count.
void Put16(std::string& out, size_t v) {
    out += static_cast<char>(v >> 8 & 0xff);
    out += static_cast<char>(v & 0xff);
}
// The count is the only mark of where the string ends, as no terminator follows. An empty string
// is just two zero bytes.
void PutCounted(std::string& out, const std::string& s) {
    Put16(out, s.size());
    out += s;
}
// Lays the fields out in the order XauReadAuth takes them: family, address, number, name, data.
// With the defaults, Record("7", mit, cookieA) is 2 + (2+4) + (2+1) + (2+18) + (2+16) = 49 bytes,
// and the truncation test cuts at each of those positions.
std::string Record(const std::string& number, const std::string& name, const std::string& data,
                   unsigned family = 256, const std::string& address = "host") {
    std::string out;
    Put16(out, family);
    PutCounted(out, address);
    PutCounted(out, number);
    PutCounted(out, name);
    PutCounted(out, data);
    return out;
}

struct Memfile {
    // The stream reads straight from this object's own copy of the bytes, so a temporary may be
    // passed in. For the same reason a Memfile must not be copied or moved while its stream is
    // open.
    explicit Memfile(const std::string& bytes) : data(bytes) {
        // fmemopen may refuse a size of zero, so an empty string opens a one-byte buffer of its
        // own instead. One byte is still less than the two of a family field, so it reads as the
        // end of the file.
        file = fmemopen(data.empty() ? nullptr : data.data(), data.size() ? data.size() : 1, "r");
    }
    // The body runs before the members are destroyed, so the stream is closed while the buffer
    // under it still exists.
    ~Memfile() { std::fclose(file); }
    std::string data;
    std::FILE* file;
};

// Fields come back as pointer and length without a promised terminator, and an absent field is a
// null pointer, from which a std::string must not be built.
std::string Str(const char* p, size_t n) {
    return p ? std::string(p, n) : std::string();
}

// --- the authority file ---------------------------------------------------

TEST(XauReadAuthTest, ReadsEveryFieldOfEachRecord) {
    // The address literal becomes a std::string through a plain char pointer, so it stops at its
    // first zero byte and the record carries the single byte 0x7f. The length of 1 in the address
    // check matches that.
    Memfile f(Record("7", mit, cookieA, 0, "\x7f\0\0\1") + Record("", "OTHER", "", 65535, ""));
    Xauth* a = XauReadAuth(f.file);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->family, 0);
    EXPECT_EQ(Str(a->address, a->address_length), std::string("\x7f\0\0\1", 1));
    EXPECT_EQ(Str(a->number, a->number_length), "7");
    EXPECT_EQ(Str(a->name, a->name_length), mit);
    EXPECT_EQ(Str(a->data, a->data_length), cookieA);
    XauDisposeAuth(a);

    // The second read goes on where the first one stopped, so it also shows that exactly one
    // record was consumed. Empty fields are expected as null pointers, not as pointers to empty
    // strings.
    Xauth* b = XauReadAuth(f.file);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->family, 65535);
    EXPECT_EQ(b->address, nullptr);
    EXPECT_EQ(b->number, nullptr);
    EXPECT_EQ(b->data_length, 0);
    EXPECT_EQ(b->data, nullptr);
    XauDisposeAuth(b);
    EXPECT_EQ(XauReadAuth(f.file), nullptr);
}

TEST(XauReadAuthTest, EveryTruncationIsTheEnd) {
    std::string whole = Record("7", mit, cookieA);
    // The bound leaves out the whole record, since that one would be read successfully. Cut 0
    // takes the empty path of Memfile.
    for (size_t cut = 0; cut < whole.size(); cut++) {
        Memfile f(whole.substr(0, cut));
        EXPECT_EQ(XauReadAuth(f.file), nullptr) << "cut at " << cut;
    }
}

TEST(XauReadAuthTest, LengthsThatRunPastTheFileAreShortReads) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Each case starts with a two-byte family, gives zero or true counts for the fields before the
    // one named, then a count larger than what is left. In "number" the count is 9 and one byte
    // follows; in "data" it is 0x8000, which would turn negative in a signed 16-bit variable. The
    // explicit string lengths keep the embedded zero bytes.
    std::string head;
    Put16(head, 0);
    const std::vector<Case> cases = {
        {"address", head + std::string("\xff\xff", 2) + "abc"},
        {"number", head + std::string("\0\0\0\x09", 4) + "7"},
        {"name", head + std::string("\0\0\0\0\x01\x00", 6) + mit},
        {"data",
         head + std::string("\0\0\0\0\0\x12", 6) + mit + std::string("\x80\x00", 2) + cookieA},
    };
    for (const Case& c : cases) {
        Memfile f(c.bytes);
        EXPECT_EQ(XauReadAuth(f.file), nullptr) << c.what;
    }
}

TEST(XauReadAuthTest, ArbitraryBytesNeverReadPastTheFile) {
    // A fixed seed makes a failing round repeat on the next run.
    std::mt19937 rng(11);
    for (int round = 0; round < 300; round++) {
        std::string bytes(rng() % 64, '\0');
        // About three bytes in four are below 8, so counts with a zero high byte turn up often
        // enough for some records to parse; evenly spread bytes would nearly always fail at the
        // first count.
        for (char& b : bytes)
            b = static_cast<char>(rng() % 4 == 0 ? rng() : rng() % 8);
        Memfile f(bytes);
        // A record takes at least 10 bytes, so 63 bytes hold no more than 6. The limit of 64 ends
        // the loop even if the reader stopped advancing.
        for (int records = 0; records < 64; records++) {
            Xauth* a = XauReadAuth(f.file);
            if (!a) break;
            // Rebuilds the record's size in the file: two bytes of family, four two-byte counts
            // and the four field lengths. A sum above the input size would mean that a field was
            // filled from beyond the end.
            size_t fields = 2u + a->address_length + 2u + a->number_length + 2u + a->name_length +
                            2u + a->data_length + 2u;
            EXPECT_LE(fields, bytes.size());
            XauDisposeAuth(a);
        }
    }
}

// --- loading and checking -------------------------------------------------

class AuthorizationTest : public AuthFixture {
  protected:
    // InitAuthorization keeps the pointer, as it keeps argv's.
    const std::string& authFile() {
        // Filled on first use and left alone afterwards, so a c_str() handed out earlier still
        // points at the path when WriteAuth is called again.
        if (authPath_.empty()) authPath_ = Path("auth");
        return authPath_;
    }
    std::string authPath_;

    // A failed ASSERT here leaves only this helper, and the calling test carries on. With mtime 0
    // the file keeps the time of the write.
    void WriteAuth(const std::string& bytes, long mtime = 0) {
        std::FILE* f = std::fopen(authFile().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        // The time is set after fclose, because the flush at closing is itself a write and would
        // move it again. Whole seconds with zero nanoseconds make two files with the same mtime
        // compare equal.
        if (mtime) {
            timespec times[2] = {{mtime, 0}, {mtime, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, authFile().c_str(), times, 0), 0);
        }
    }

    // Null means no objection, which covers both an admitted client and an accepted security
    // query; otherwise the result is the reason for the refusal.
    const char* Authorize(Client* client, const std::string& name, const std::string& data) {
        return ClientAuthorized(client, static_cast<unsigned short>(name.size()), name.data(),
                                static_cast<unsigned short>(data.size()), data.data());
    }

    // 18 is the length of the name in mit, passed because names are compared by count and not by
    // terminator.
    XID ToID(const std::string& data) {
        return AuthorizationToID(18, mit.data(), static_cast<unsigned short>(data.size()),
                                 data.data());
    }
};

TEST_F(AuthorizationTest, LoadsTheEntriesOfThisDisplayOnly) {
    WriteAuth(Record("7", mit, cookieA) + Record("8", mit, cookieB) + Record("", mit, "nonum") +
              Record("7", "SOME-OTHER-1", "x") + Record("7", mit, ""));
    InitAuthorization(authFile().c_str());
    // Three of the five records count: cookieA under 7, "nonum" whose empty number fits any
    // display, and the one with empty data. The record for 8 and the one with an unknown protocol
    // are passed over without ending the load.
    EXPECT_EQ(LoadAuthorization(), 3);
    EXPECT_NE(ToID(cookieA), authNoID);
    EXPECT_EQ(ToID(cookieB), authNoID);
    EXPECT_NE(ToID("nonum"), authNoID);
    // An entry of data length 0 is taken with no data.
    EXPECT_NE(ToID(""), authNoID);
}

TEST_F(AuthorizationTest, WithoutAReadableFileNothingLoads) {
    // This first call runs before any path has been given; the second has a path to a file that
    // does not exist. Both report zero entries.
    EXPECT_EQ(LoadAuthorization(), 0);
    authPath_ = Path("missing");
    InitAuthorization(authPath_.c_str());
    EXPECT_EQ(LoadAuthorization(), 0);
}

TEST_F(AuthorizationTest, ATruncatedFileKeepsTheRecordsBeforeTheCut) {
    std::string bytes = Record("7", mit, cookieA) + Record("7", mit, cookieB);
    // Three bytes fewer leave 13 of the 16 bytes of cookieB, so the cut falls in the last field of
    // the second record.
    WriteAuth(bytes.substr(0, bytes.size() - 3));
    InitAuthorization(authFile().c_str());
    EXPECT_EQ(LoadAuthorization(), 1);
    EXPECT_NE(ToID(cookieA), authNoID);
    EXPECT_EQ(ToID(cookieB), authNoID);
}

// LoadAuthorization is not called: the check itself reads the file when a client connects, so
// giving the path is enough.
TEST_F(AuthorizationTest, CookieDecidesWhenTheFileHoldsOne) {
    WriteAuth(Record("7", mit, cookieA));
    InitAuthorization(authFile().c_str());
    Client* local = InetClient(1, "127.0.0.1");
    DefineSelf(-1);

    EXPECT_STREQ(Authorize(local, mit, cookieB), "Invalid MIT-MAGIC-COOKIE-1 key");
    EXPECT_FALSE(Conn(local).authorized);
    EXPECT_STREQ(Authorize(local, "", ""), "Client is not authorized to connect to Server");
    EXPECT_STREQ(Authorize(local, "UNKNOWN", "x"), "Client is not authorized to connect to Server");

    EXPECT_EQ(Authorize(local, mit, cookieA), nullptr);
    EXPECT_TRUE(Conn(local).authorized);
    EXPECT_EQ(Conn(local).authId, ToID(cookieA));
    EXPECT_NE(Conn(local).authId, 0u);
}

TEST_F(AuthorizationTest, HostOnTheListAdmitsWithoutACookie) {
    WriteAuth(Record("7", mit, cookieA));
    InitAuthorization(authFile().c_str());
    Client* local = InetClient(1, "127.0.0.1");
    // The refusal before AddHost shows that the new list entry alone makes the difference in the
    // next attempt.
    ASSERT_EQ(Authorize(local, "", "") != nullptr, true);
    in_addr loop = Inet("127.0.0.1").sin_addr;
    ASSERT_EQ(AddHost(nullptr, FamilyInternet, 4, &loop), Success);
    EXPECT_EQ(Authorize(local, "", ""), nullptr);
    // A client let in by its host has no cookie behind it, so its authorization id stays 0.
    EXPECT_EQ(Conn(local).authId, 0u);
    // A wrong cookie from a listed host gets in by the host too.
    Client* other = InetClient(2, "127.0.0.1");
    EXPECT_EQ(Authorize(other, mit, cookieB), nullptr);
}

TEST_F(AuthorizationTest, WithoutAnAuthorityFileLocalClientsConnect) {
    DefineSelf(-1);
    Client* local = InetClient(1, "127.0.0.1");
    Client* remote = InetClient(2, "127.0.0.2");
    EXPECT_EQ(Authorize(local, "", ""), nullptr);
    EXPECT_TRUE(Conn(local).authorized);
    EXPECT_STREQ(Authorize(remote, "", ""), "Client is not authorized to connect to Server");
    EXPECT_FALSE(Conn(remote).authorized);
}

// A file that yields no entries has the same effect as no file at all: the local addresses are
// still admitted.
TEST_F(AuthorizationTest, AnEmptyAuthorityFileAdmitsLocalClients) {
    DefineSelf(-1);
    WriteAuth("");
    InitAuthorization(authFile().c_str());
    EXPECT_EQ(Authorize(InetClient(1, "127.0.0.1"), "", ""), nullptr);
}

TEST_F(AuthorizationTest, AChangedFileIsLoadedAgain) {
    // Fixed times take the clock out of the test, as two quick writes could otherwise share a time
    // or differ by chance.
    WriteAuth(Record("7", mit, cookieA), 1000000);
    InitAuthorization(authFile().c_str());
    Client* c = InetClient(1, "127.0.0.2");
    EXPECT_EQ(Authorize(c, mit, cookieA), nullptr);
    EXPECT_NE(Authorize(c, mit, cookieB), nullptr);

    // Same time: not read again.
    WriteAuth(Record("7", mit, cookieB), 1000000);
    EXPECT_NE(Authorize(c, mit, cookieB), nullptr);
    // Later: read again; what was loaded before stays until the reset.
    WriteAuth(Record("7", mit, cookieB), 1000001);
    EXPECT_EQ(Authorize(c, mit, cookieB), nullptr);
    EXPECT_EQ(Authorize(c, mit, cookieA), nullptr);
    // Put back with an older time: a change all the same.
    WriteAuth(Record("7", mit, "older"), 999999);
    EXPECT_EQ(Authorize(c, mit, "older"), nullptr);

    // The reset empties the store; the file alone counts again.
    ResetAuthorization();
    // The lookup comes before the next Authorize, which would load the file again and fill the
    // store.
    EXPECT_EQ(ToID(cookieA), authNoID);
    EXPECT_EQ(Authorize(c, mit, "older"), nullptr);
    EXPECT_STREQ(Authorize(c, mit, cookieA), "Invalid MIT-MAGIC-COOKIE-1 key");
    EXPECT_STREQ(Authorize(c, mit, cookieB), "Invalid MIT-MAGIC-COOKIE-1 key");
}

// --- the cookie store -----------------------------------------------------

TEST_F(AuthorizationTest, CookieStoreOperations) {
    EXPECT_EQ(AddAuthorization(18, mit.data(), 16, cookieA.data()), 1);
    EXPECT_EQ(AddAuthorization(7, "UNKNOWN", 16, cookieA.data()), 0);
    XID id = ToID(cookieA);
    ASSERT_NE(id, authNoID);
    EXPECT_EQ(CLIENT_ID(id), 0) << "a server-internal id";
    EXPECT_EQ(AuthorizationToID(7, "UNKNOWN", 16, cookieA.data()), authNoID);

    unsigned short nameLength = 0, dataLength = 0;
    const char* name = nullptr;
    const char* data = nullptr;
    ASSERT_EQ(AuthorizationFromID(id, &nameLength, &name, &dataLength, &data), 1);
    EXPECT_EQ(Str(name, nameLength), mit);
    EXPECT_EQ(Str(data, dataLength), cookieA);
    // The out parameters are only looked at after a successful call. An id 1000 above the one
    // stored entry belongs to nothing.
    EXPECT_EQ(AuthorizationFromID(id + 1000, &nameLength, &name, &dataLength, &data), 0);

    // A prefix of a cookie is not the cookie.
    EXPECT_EQ(ToID(cookieA.substr(0, 15)), authNoID);
    // Removal compares the length as well as the bytes, so 15 bytes of the cookie remove nothing
    // and the entry is still there for the next call.
    EXPECT_EQ(RemoveAuthorization(18, mit.data(), 15, cookieA.data()), 0);
    EXPECT_EQ(RemoveAuthorization(18, mit.data(), 16, cookieA.data()), 1);
    EXPECT_EQ(ToID(cookieA), authNoID);
    EXPECT_EQ(RemoveAuthorization(18, mit.data(), 16, cookieA.data()), 0);
    EXPECT_EQ(RemoveAuthorization(7, "UNKNOWN", 16, cookieA.data()), 0);
}

// Adding the same cookie twice makes two entries with ids of their own. Lookup and removal both
// take the newest, so a single removal brings the first id back into view.
TEST_F(AuthorizationTest, NewestEntryOfACookieAnswersFirst) {
    AddAuthorization(18, mit.data(), 16, cookieA.data());
    XID first = ToID(cookieA);
    AddAuthorization(18, mit.data(), 16, cookieA.data());
    XID second = ToID(cookieA);
    EXPECT_NE(first, second);
    RemoveAuthorization(18, mit.data(), 16, cookieA.data());
    EXPECT_EQ(ToID(cookieA), first);
}

TEST_F(AuthorizationTest, GeneratedCookiesAreStoredAndDiffer) {
    unsigned short lenA = 0, lenB = 0;
    const char* data = nullptr;
    XID a = GenerateAuthorization(18, mit.data(), 0, nullptr, &lenA, &data);
    ASSERT_NE(a, authNoID);
    ASSERT_EQ(lenA, 16);
    // The bytes are copied now because the next call points data at the second cookie.
    std::string first(data, lenA);
    // Back to back: well within one millisecond of each other.
    XID b = GenerateAuthorization(18, mit.data(), 4, "seed", &lenB, &data);
    ASSERT_NE(b, authNoID);
    std::string second(data, lenB);
    EXPECT_NE(a, b);
    EXPECT_NE(first, second);
    // Each cookie is looked up under its own bytes, which shows that generating also stores it.
    // The two names below cannot generate one, not even the security query, although
    // ClientAuthorized knows that.
    EXPECT_EQ(ToID(first), a);
    EXPECT_EQ(ToID(second), b);
    EXPECT_EQ(GenerateAuthorization(19, query.data(), 0, nullptr, &lenA, &data), authNoID);
    EXPECT_EQ(GenerateAuthorization(7, "UNKNOWN", 0, nullptr, &lenA, &data), authNoID);
}

// The exact numbers pin the algorithm, so that the same seed gives the same sequence on every
// platform. They are those of the sample rand in the C standard: for seed 1, 1 * 1103515245 +
// 12345 = 1103527590, and dividing by 65536 gives 16838.
TEST(RandomTest, PortableGeneratorSequence) {
    xdm_srand(1);
    EXPECT_EQ(xdm_rand(), 16838);
    EXPECT_EQ(xdm_rand(), 5758);
    EXPECT_EQ(xdm_rand(), 10113);
    EXPECT_EQ(xdm_rand(), 17515);
}

TEST(RandomTest, SameSeedStillGivesDifferentBytes) {
    // The time-seeded part repeats for equal seeds; the kernel's part does not.
    std::string zeros(32, '\0');
    // The strings are sized first because the generator writes into the caller's buffer and does
    // not grow it. Comparing with zeros catches a call that reports success without writing.
    std::string a = zeros, b = zeros;
    ASSERT_TRUE(GenerateRandomData(32, a.data()));
    ASSERT_TRUE(GenerateRandomData(32, b.data()));
    EXPECT_NE(a, zeros);
    EXPECT_NE(a, b);
}

// --- audit lines ----------------------------------------------------------

TEST_F(AuthorizationTest, AuditLinesCarryAddressesAndIdsNeverSecrets) {
    AddAuthorization(18, mit.data(), 16, cookieA.data());
    XID id = ToID(cookieA);
    Client* c = InetClient(3, "127.0.0.2");

    // At level 1 an admitted client leaves no line; the same attempt at level 2 does.
    auditTrailLevel = 1;
    CaptureStderr();
    EXPECT_EQ(Authorize(c, mit, cookieA), nullptr);
    EXPECT_EQ(GetCapturedStderr(), "");

    auditTrailLevel = 2;
    CaptureStderr();
    EXPECT_EQ(Authorize(c, mit, cookieA), nullptr);
    std::string out = GetCapturedStderr();
    // The fixture gives client n the port 4000 + n, so client 3 shows 4003.
    EXPECT_NE(out.find("client 3 connected from IP 127.0.0.2 port 4003\n"), std::string::npos)
        << out;
    // The id is printed as a signed decimal, hence the cast. An attempt that matched no entry
    // shows -1 in the same place.
    EXPECT_NE(out.find("\n  Auth name: MIT-MAGIC-COOKIE-1 ID: " + std::to_string(int(id)) + "\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find(cookieA), std::string::npos);
    EXPECT_EQ(out.find("AUDIT:"), 0u);

    // Refusals are audited at every level, without the data that was tried.
    auditTrailLevel = 1;
    CaptureStderr();
    EXPECT_NE(Authorize(c, mit, cookieB), nullptr);
    out = GetCapturedStderr();
    EXPECT_NE(out.find("client 3 rejected from IP 127.0.0.2 port 4003\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("  Auth name: MIT-MAGIC-COOKIE-1 ID: -1\n"), std::string::npos) << out;
    EXPECT_EQ(out.find(cookieB), std::string::npos);
}

TEST_F(AuthorizationTest, AuditNamesLocalAndUnknownPeersAndShowsNamesPrintable) {
    DefineSelf(-1);
    auditTrailLevel = 2;
    // An address of length zero is how a local connection looks to the audit code.
    Client* empty = NewClient(4, "", 0);
    CaptureStderr();
    EXPECT_EQ(Authorize(empty, "", ""), nullptr);
    std::string out = GetCapturedStderr();
    EXPECT_NE(out.find("client 4 connected from local host\n"), std::string::npos) << out;
    // No protocol name was offered, so the second line is left out and the entry is a single line.
    EXPECT_EQ(out.find("Auth name"), std::string::npos);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << "audited once: " << out;

    // Only the family is set. An IPv6 peer has no text form in these lines and is reported as
    // unknown.
    sockaddr_in6 six{};
    six.sin6_family = AF_INET6;
    Client* v6 = NewClient(5, &six, sizeof six);
    CaptureStderr();
    // The name comes from the client, and a newline in it would split the audit entry. It is shown
    // as a question mark, while the lookup has already failed on the name as sent.
    EXPECT_NE(Authorize(v6, "BAD\nNAME", "x"), nullptr);
    out = GetCapturedStderr();
    EXPECT_NE(out.find("client 5 rejected from unknown address\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  Auth name: BAD?NAME ID: -1\n"), std::string::npos) << out;
}

// --- clients behind a proxy -----------------------------------------------

TEST_F(AuthorizationTest, ProxiedClientsStandOnTheProxy) {
    DefineSelf(-1);
    Client* proxy = InetClient(1, "127.0.0.1");
    // A recognisable id, so that the later check can tell an inherited value from one set by
    // another path.
    Conn(proxy).authId = 0x20000055;
    Client* behind = NewClient(2, nullptr, 0);
    Conn(behind).proxy = proxy;

    // Never admitted by host, even when the proxy's host is listed.
    CaptureStderr();
    EXPECT_STREQ(Authorize(behind, "", ""), "Client is not authorized to connect to Server");
    std::string out = GetCapturedStderr();
    // The client behind the proxy has no address of its own, so the line gives the proxy's, with
    // port 4001 from client 1.
    EXPECT_NE(out.find("client 2 rejected from LBX proxy at IP 127.0.0.1 port 4001\n"),
              std::string::npos)
        << out;

    // With access control off the proxy's authorization carries over.
    ASSERT_EQ(ChangeAccessControl(nullptr, FALSE), Success);
    EXPECT_EQ(Authorize(behind, "", ""), nullptr);
    EXPECT_EQ(Conn(behind).authId, 0x20000055u);

    // Unless the proxy runs at another trust level.
    proxy->trustLevel = XSecurityClientUntrusted;
    // Cleared by hand after the admission above, so that the last check shows that the refusal
    // does not set it.
    Conn(behind).authorized = false;
    EXPECT_STREQ(Authorize(behind, "", ""), "Client trust level differs from that of LBX Proxy");
    EXPECT_FALSE(Conn(behind).authorized);
}

TEST_F(AuthorizationTest, NoConnectionRecordMeansNoHostAdmission) {
    // With the functions removed there is no Conn record to ask for a peer address, so a bare
    // zeroed Client is enough here. Admission by host then fails, while a stored cookie, which
    // needs no address, still works.
    SetAuthConnectionFuncs(nullptr);
    DefineSelf(-1);
    Client client{};
    EXPECT_STREQ(ClientAuthorized(&client, 0, "", 0, ""),
                 "Client is not authorized to connect to Server");
    AddAuthorization(18, mit.data(), 16, cookieA.data());
    EXPECT_EQ(ClientAuthorized(&client, 18, mit.data(), 16, cookieA.data()), nullptr);
}

// --- the security query ---------------------------------------------------

TEST_F(AuthorizationTest, SecurityQueryAsksForASecondSetUp) {
    Client* c = InetClient(1, "127.0.0.2"); // not on the list: the query needs no host
    EXPECT_EQ(Authorize(c, query, ""), nullptr);
    EXPECT_EQ(c->clientState, ClientStateCheckingSecurity);
    // The reply starts with 2, which in the X protocol asks for further authentication, then the
    // protocol version, octal 13 or 11, low byte first. The inserted request header has 4 in its
    // length field; X counts that in units of four bytes, so it announces 16 bytes of input still
    // to come.
    EXPECT_EQ(Conn(c).written, std::string("\2\0\13\0\0\0\0\0", 8));
    EXPECT_EQ(Conn(c).inserted, std::string("\1\0\4\0", 4));
    // Still pending: not admitted, so the set-up time-out still applies.
    EXPECT_FALSE(Conn(c).authorized);

    // The core moves it on when the first set-up ends; a second query fails.
    c->clientState = ClientStateCheckedSecurity;
    EXPECT_STREQ(Authorize(c, query, ""), "repeated security check not permitted");
    // A refused query is not rescued by the host list.
    EXPECT_EQ(ChangeAccessControl(nullptr, FALSE), Success);
    EXPECT_STREQ(Authorize(c, query, ""), "repeated security check not permitted");
    // The second set-up is checked like any other.
    EXPECT_EQ(Authorize(c, "", ""), nullptr);
    EXPECT_TRUE(Conn(c).authorized);
}

TEST_F(AuthorizationTest, SecurityQueryOfASwappedClient) {
    Client* c = InetClient(1, "127.0.0.1");
    c->swapped = TRUE;
    EXPECT_EQ(Authorize(c, query, ""), nullptr);
    // The same reply with the version high byte first, as this client expects. The inserted header
    // is read by the server itself and stays in the server's own order.
    EXPECT_EQ(Conn(c).written, std::string("\2\0\0\13\0\0\0\0", 8));
    // A set-up starts by stating its byte order, so the second one begins from the unswapped
    // state.
    EXPECT_FALSE(c->swapped);
    EXPECT_EQ(Conn(c).inserted, std::string("\1\0\4\0", 4));
}

TEST_F(AuthorizationTest, SecurityQueryNeedsAccessControl) {
    Client* c = InetClient(1, "127.0.0.1");
    ASSERT_EQ(ChangeAccessControl(nullptr, FALSE), Success);
    EXPECT_STREQ(Authorize(c, query, ""), "server host access control is disabled");
    EXPECT_EQ(c->clientState, ClientStateInitial);
    EXPECT_EQ(Conn(c).written, "");
}

// Nothing may be written when the insertion fails, so the insertion has to come before the reply.
// The other way round the client would start a second set-up that the server is not waiting for.
TEST_F(AuthorizationTest, SecurityQueryThatCannotQueueIsAnInternalError) {
    Client* c = InetClient(1, "127.0.0.1");
    Conn(c).failInsert = true;
    EXPECT_STREQ(Authorize(c, query, ""), "internal error");
    EXPECT_EQ(c->clientState, ClientStateInitial);
    EXPECT_EQ(Conn(c).written, "") << "not told to authenticate";
}

TEST_F(AuthorizationTest, SecurityQueryPolicies) {
    struct Case {
        const char* what;
        std::string data;
        const char* reason; // null: accepted
    };
    // The data is a mask byte; if its bit 1 (value 2) is set, a permit (0) or deny (1) byte, a
    // count and that many counted strings follow. "\2\1\2\3abc\1d" reads as site policy, deny, two
    // strings, "abc" and "d", which uses all 9 bytes. No site policy matches here, so permit fails
    // and deny passes. Bytes left over refuse the query.
    const std::vector<Case> cases = {
        {"empty mask", std::string("\0", 1), nullptr},
        {"one byte after the mask", std::string("\0\0", 2), "invalid policy specification"},
        {"mask bit 0", std::string("\1\0\0", 3), "security policy not implemented"},
        {"bit 0 before bit 1", std::string("\3\0\0", 3), "security policy not implemented"},
        {"site policy without its bytes", std::string("\2", 1), "invalid policy specification"},
        {"permit none listed", std::string("\2\0\0", 3), "policy violation"},
        {"deny none listed", std::string("\2\1\0", 3), nullptr},
        {"permit unknown", std::string("\2\0\1\3abc", 7), "policy violation"},
        {"deny unknown", std::string("\2\1\2\3abc\1d", 9), nullptr},
        {"missing length byte", std::string("\2\1\2\3abc", 7), "invalid policy specification"},
        {"string past the end", std::string("\2\1\1\4abc", 7), "invalid policy specification"},
        {"bytes left over", std::string("\2\1\1\3abcx", 8), "invalid policy specification"},
        {"left over, no site bit", std::string("\0ab", 3), "invalid policy specification"},
    };
    int index = 1;
    for (const Case& c : cases) {
        // A fresh client for each case, since an accepted query changes clientState and would turn
        // the next one into a repeat.
        Client* client = InetClient(index++, "127.0.0.1");
        const char* reason = Authorize(client, query, c.data);
        if (c.reason) {
            EXPECT_STREQ(reason, c.reason) << c.what;
            EXPECT_EQ(client->clientState, ClientStateInitial) << c.what;
        } else {
            EXPECT_EQ(reason, nullptr) << c.what;
            EXPECT_EQ(client->clientState, ClientStateCheckingSecurity) << c.what;
        }
    }
}

TEST_F(AuthorizationTest, ProtocolNamesMatchExactly) {
    DefineSelf(-1);
    Client* c = InetClient(1, "127.0.0.1");
    // Neither a prefix of the query's name nor a longer name is the query:
    // the host list decides as for any unknown protocol.
    EXPECT_EQ(Authorize(c, "XC-QUERY", ""), nullptr);
    EXPECT_EQ(c->clientState, ClientStateInitial);
    EXPECT_EQ(Authorize(c, query + "X", ""), nullptr);
    // The first 16 characters of the cookie protocol's name are an unknown protocol too, so
    // cookieA is not looked at and the host admits the client.
    EXPECT_EQ(Authorize(c, "MIT-MAGIC-COOKIE", cookieA), nullptr);
}

} // namespace
