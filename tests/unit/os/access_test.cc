// Host access control: the list and its reply layout, who may change it,
// which peers may connect, and the host file.
#include <cstdio>
#include <string>
#include <sys/un.h>
#include <vector>

#include "base/protocol.h"
#include "unit/os/auth_fixture.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

using authtest::AuthFixture;
using authtest::Inet;
using authtest::LoopbackPeer;

// Adds to the fixture a way to read the host list as raw reply bytes, a writer for the host file
// and clients with real loopback peers. The tests call the access functions directly, with a null
// client for changes made by the server itself.
class AccessTest : public AuthFixture {
  protected:
    static in_addr Addr(const char* dotted) { return Inet(dotted).sin_addr; }

    // Returns the whole list as one byte string, in list order, so a single comparison covers
    // entries, order and padding. The buffer GetHosts hands out is the caller's to free with
    // Xfree, once copied. EXPECT is used because ASSERT cannot leave a function that returns a
    // value.
    static std::string Hosts() {
        void* data = nullptr;
        int n = 0, len = 0;
        Bool enabled = FALSE;
        EXPECT_EQ(GetHosts(&data, &n, &len, &enabled), Success);
        std::string out(static_cast<char*>(data), static_cast<size_t>(len));
        Xfree(data);
        return out;
    }

    static std::string InetEntry(const char* dotted) {
        in_addr a = Addr(dotted);
        return std::string("\0\0\4\0", 4) + std::string(reinterpret_cast<char*>(&a), 4);
    }

    void WriteHostFile(const std::string& text) {
        // SetUp points X11ROOT at dir_ and sets the display to 7, so the file becomes X7.hosts
        // below the test's own root. Opening with "w" replaces earlier text, and the list changes
        // only at the next ResetHosts.
        std::string dir = dir_ + "/Corvane/lib/X11";
        ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
        std::FILE* f = std::fopen((dir + "/X" + display + ".hosts").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }

    // A client whose peer address is what a real loopback connection from
    // `from` shows; skips the test when the host cannot bind it.
    Client* LoopbackClient(int index, const char* from) {
        sockaddr_in peer{};
        // A null result leaves the skip to the caller, so tests check both of their clients before
        // using either.
        if (!LoopbackPeer(from, &peer)) return nullptr;
        return NewClient(index, &peer, sizeof peer);
    }
};

TEST_F(AccessTest, ListHostsLayout) {
    in_addr a = Addr("10.1.2.3"), b = Addr("192.168.0.1");
    ASSERT_EQ(AddHost(nullptr, FamilyInternet, 4, &a), Success);
    ASSERT_EQ(AddHost(nullptr, FamilyLocalHost, 3, "abc"), Success);
    ASSERT_EQ(AddHost(nullptr, FamilyInternet, 4, &b), Success);
    ASSERT_EQ(AddHost(nullptr, FamilyInternet, 4, &a), Success) << "no duplicate";

    void* data = nullptr;
    int n = 0, len = 0;
    Bool enabled = FALSE;
    ASSERT_EQ(GetHosts(&data, &n, &len, &enabled), Success);
    EXPECT_EQ(n, 3);
    // Three entries of 8 bytes: each has a 4 byte header, and the name "abc" is padded from 3
    // bytes to 4. The padding is not counted in the entry's own length, which stays 3.
    EXPECT_EQ(len, 24);
    EXPECT_TRUE(enabled);
    std::string expect =
        InetEntry("10.1.2.3") + std::string("\xfc\0\3\0abc\0", 8) + InetEntry("192.168.0.1");
    EXPECT_EQ(std::string(static_cast<char*>(data), static_cast<size_t>(len)), expect);
    Xfree(data);

    ASSERT_EQ(RemoveHost(nullptr, FamilyInternet, 4, &a), Success);
    ASSERT_EQ(RemoveHost(nullptr, FamilyInternet, 4, &a), Success) << "absent is no error";
    EXPECT_EQ(Hosts(), std::string("\xfc\0\3\0abc\0", 8) + InetEntry("192.168.0.1"));
}

TEST_F(AccessTest, EmptyListHasNoDataAndTheFlag) {
    ASSERT_EQ(ChangeAccessControl(nullptr, FALSE), Success);
    // The outputs start with values that an empty list must not leave behind, so the checks show
    // that GetHosts writes all four of them, including a null pointer that needs no freeing.
    void* data = reinterpret_cast<void*>(1);
    int n = -1, len = -1;
    Bool enabled = TRUE;
    ASSERT_EQ(GetHosts(&data, &n, &len, &enabled), Success);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(len, 0);
    EXPECT_FALSE(enabled);
}

TEST_F(AccessTest, BadAddressesAreBadValues) {
    struct Case {
        int family;
        unsigned length;
        XID errorValue;
    };
    // For a known family with a wrong length the error value is the length: 16 bytes for an
    // internet address reports 16. For a family that is not accepted it is the family: family 3
    // with length 4 reports 3, and -1 is reported in its unsigned form.
    const std::vector<Case> cases = {
        {FamilyChaos, 4, 4},
        {FamilyDECnet, 2, 2},
        {FamilyInternet, 16, 16},
        {FamilyInternet, 0, 0},
        {3, 4, 3},
        {-1, 4, static_cast<XID>(-1)},
        {FamilyLocal, 0, 256},
    };
    Client* local = InetClient(1, "127.0.0.1");
    DefineSelf(-1);
    const char bytes[16] = {};
    for (const Case& c : cases) {
        // Reset before both calls, since otherwise the value left by AddHost would satisfy the
        // check after RemoveHost.
        local->errorValue = 12345;
        EXPECT_EQ(AddHost(local, c.family, c.length, bytes), BadValue) << c.family;
        EXPECT_EQ(local->errorValue, c.errorValue) << c.family;
        local->errorValue = 12345;
        EXPECT_EQ(RemoveHost(local, c.family, c.length, bytes), BadValue) << c.family;
        EXPECT_EQ(local->errorValue, c.errorValue) << c.family;
    }
    EXPECT_EQ(Hosts(), "");
}

TEST_F(AccessTest, OnlyLocalClientsChangeTheList) {
    DefineSelf(-1);
    Client* local = LoopbackClient(1, "127.0.0.1");
    Client* remote = LoopbackClient(2, "127.0.0.2");
    if (!local || !remote) GTEST_SKIP() << "cannot bind 127.0.0.2";
    in_addr a = Addr("10.1.2.3");

    EXPECT_EQ(AddHost(remote, FamilyInternet, 4, &a), BadAccess);
    EXPECT_EQ(AddHost(remote, FamilyLocalHost, 0, nullptr), BadAccess);
    EXPECT_EQ(RemoveHost(remote, FamilyInternet, 4, &a), BadAccess);
    EXPECT_EQ(ChangeAccessControl(remote, FALSE), BadAccess);
    // A refused request must leave no trace: the list is still empty and access control is still
    // on.
    EXPECT_EQ(Hosts(), "");
    EXPECT_TRUE(GetAccessControl());

    EXPECT_EQ(AddHost(local, FamilyInternet, 4, &a), Success);
    EXPECT_EQ(Hosts(), InetEntry("10.1.2.3"));
    EXPECT_EQ(RemoveHost(local, FamilyInternet, 4, &a), Success);
    EXPECT_EQ(ChangeAccessControl(local, FALSE), Success);
    EXPECT_FALSE(GetAccessControl());
}

TEST_F(AccessTest, WithDefeatedAccessControlAnyoneChangesTheList) {
    defeatAccessControl = TRUE;
    // ResetHosts turns defeatAccessControl into the current state, so the flag has to be set
    // first. No DefineSelf is called here; the remote client succeeds because access control is
    // defeated, not because its address is known.
    ResetHosts(display);
    EXPECT_FALSE(GetAccessControl());
    Client* remote = InetClient(2, "127.0.0.2");
    in_addr a = Addr("10.1.2.3");
    EXPECT_EQ(AddHost(remote, FamilyInternet, 4, &a), Success);
    EXPECT_EQ(InvalidHost(nullptr, 0), 0);
    sockaddr_in6 six{};
    six.sin6_family = AF_INET6;
    EXPECT_EQ(InvalidHost(&six, sizeof six), 0) << "every address is valid";
    EXPECT_EQ(ChangeAccessControl(remote, TRUE), Success);
    EXPECT_TRUE(GetAccessControl());
}

TEST_F(AccessTest, UntrustedClientsAreNotLocalAndAreAudited) {
    DefineSelf(-1);
    Client* local = InetClient(1, "127.0.0.1");
    local->trustLevel = XSecurityClientUntrusted;
    auditTrailLevel = 3;
    CaptureStderr();
    // The peer address alone would make this client local, so BadAccess comes from the trust
    // level. At audit level 3 the refusal is silent; from the same client, level 4 produces the
    // message.
    EXPECT_EQ(AddHost(local, FamilyLocalHost, 0, nullptr), BadAccess);
    EXPECT_EQ(GetCapturedStderr(), "");
    auditTrailLevel = 4;
    CaptureStderr();
    EXPECT_FALSE(LocalClient(local));
    std::string out = GetCapturedStderr();
    EXPECT_NE(out.find("client 1 attempted to change host access\n"), std::string::npos) << out;
}

TEST_F(AccessTest, LocalClientByPeerAddress) {
    DefineSelf(-1);
    Client* local = LoopbackClient(1, "127.0.0.1");
    Client* remote = LoopbackClient(2, "127.0.0.2");
    if (!local || !remote) GTEST_SKIP() << "cannot bind 127.0.0.2";
    EXPECT_TRUE(LocalClient(local));
    EXPECT_FALSE(LocalClient(remote));
    EXPECT_FALSE(LocalClient(NewClient(3, nullptr, 0))) << "no transport connection";
    sockaddr_un un{};
    un.sun_family = AF_UNIX;
    EXPECT_TRUE(LocalClient(NewClient(4, &un, sizeof un)));
    // Unlike the null peer above, this client does have a transport connection, but with a null
    // address of length 0. The two cases must stay apart, as one is local and the other is not.
    EXPECT_TRUE(LocalClient(NewClient(5, "", 0))) << "an empty address is local";
    sockaddr_in6 six{};
    six.sin6_family = AF_INET6;
    EXPECT_FALSE(LocalClient(NewClient(6, &six, sizeof six)));
}

TEST_F(AccessTest, WhichPeersMayConnect) {
    DefineSelf(-1);
    sockaddr_in loop = Inet("127.0.0.1", 5000), other = Inet("127.0.0.2", 5000);
    sockaddr_un un{};
    un.sun_family = AF_UNIX;
    sockaddr_in6 six{};
    six.sin6_family = AF_INET6;
    // InvalidHost returns 0 for an admitted peer; the wrapper turns that round so that true means
    // the peer may connect.
    auto Valid = [&](const void* a, int len) { return InvalidHost(a, len) == 0; };

    // Nothing listed yet.
    EXPECT_FALSE(Valid(&loop, sizeof loop));
    EXPECT_FALSE(Valid(&un, sizeof un));
    EXPECT_FALSE(Valid(nullptr, 0));

    EnableLocalHost();
    EXPECT_TRUE(Valid(&loop, sizeof loop));
    EXPECT_FALSE(Valid(&other, sizeof other)) << "127.0.0.2 is no address of this host";
    EXPECT_TRUE(Valid(&un, sizeof un));
    EXPECT_TRUE(Valid(nullptr, 0));
    EXPECT_FALSE(Valid(&six, sizeof six));
    // Eight bytes hold the family, port and address, yet a length below the full sockaddr_in is
    // refused even for an address that is on the list.
    EXPECT_FALSE(Valid(&loop, 8)) << "a short internet address";

    DisableLocalHost();
    EXPECT_FALSE(Valid(&loop, sizeof loop));
    EXPECT_FALSE(Valid(&un, sizeof un));
    EXPECT_EQ(Hosts(), "");

    // "local" on the list admits local connections, not loopback TCP.
    ASSERT_EQ(AddHost(nullptr, FamilyLocalHost, 0, nullptr), Success);
    EXPECT_TRUE(Valid(&un, sizeof un));
    EXPECT_FALSE(Valid(&loop, sizeof loop));
    ASSERT_EQ(RemoveHost(nullptr, FamilyLocalHost, 0, nullptr), Success);
    EXPECT_FALSE(Valid(&un, sizeof un));

    in_addr two = other.sin_addr;
    ASSERT_EQ(AddHost(nullptr, FamilyInternet, 4, &two), Success);
    EXPECT_TRUE(Valid(&other, sizeof other));

    // With access control off the address is not judged at all, so the IPv6 peer and the short
    // address refused earlier now pass.
    ASSERT_EQ(ChangeAccessControl(nullptr, FALSE), Success);
    EXPECT_TRUE(Valid(&six, sizeof six));
    EXPECT_TRUE(Valid(&loop, 8));
}

TEST_F(AccessTest, LocalHostPermissionCopiesOwnAddresses) {
    DefineSelf(-1);
    in_addr listed = Addr("10.1.2.3");
    ASSERT_EQ(AddHost(nullptr, FamilyInternet, 4, &listed), Success);
    EnableLocalHost();
    std::string hosts = Hosts();
    EXPECT_NE(hosts.find(InetEntry("127.0.0.1")), std::string::npos);
    // The second entry is the local family with length 0: a bare 4 byte header with no address
    // after it.
    EXPECT_NE(hosts.find(std::string("\xfc\0\0\0", 4)), std::string::npos);
    EXPECT_EQ(hosts.find(InetEntry("127.0.0.2")), std::string::npos);
    // Only what EnableLocalHost added goes away; an entry made through AddHost before it has to
    // survive.
    DisableLocalHost();
    EXPECT_EQ(Hosts(), InetEntry("10.1.2.3"));
}

TEST_F(AccessTest, AugmentedAddressesAreOwnAddresses) {
    sockaddr_in extra = Inet("10.200.0.1", 177);
    AugmentSelf(&extra, sizeof extra);
    sockaddr_un un{};
    un.sun_family = AF_UNIX;
    AugmentSelf(&un, sizeof un); // local: ignored
    // Knowing an address as one's own does not admit it. AugmentSelf only extends the set, and
    // EnableLocalHost then copies that set into the list, so the call order matters.
    EXPECT_NE(InvalidHost(&extra, sizeof extra), 0);
    EnableLocalHost();
    EXPECT_EQ(InvalidHost(&extra, sizeof extra), 0);
    EXPECT_NE(Hosts().find(InetEntry("10.200.0.1")), std::string::npos);
}

TEST_F(AccessTest, UnderADisplayManagerLocalHostIsNeverEnabled) {
    // The calls run in the child process of EXPECT_EXIT, so the display manager setting cannot
    // leak into later tests. The child reports through its exit code: 0 only if both the loopback
    // address and the null address are refused.
    EXPECT_EXIT(
        {
            DefineSelf(-1);
            AccessUsingXdmcp();
            EnableLocalHost();
            sockaddr_in loop = Inet("127.0.0.1");
            std::_Exit(InvalidHost(&loop, sizeof loop) != 0 && InvalidHost(nullptr, 0) != 0 ? 0
                                                                                            : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(AccessTest, ForEachHostInFamily) {
    in_addr a = Addr("10.1.2.3"), b = Addr("10.1.2.4");
    AddHost(nullptr, FamilyInternet, 4, &a);
    AddHost(nullptr, FamilyInternet, 4, &b);
    AddHost(nullptr, FamilyLocalHost, 0, nullptr);
    struct Seen {
        int calls = 0;
        std::string last;
    } seen;
    auto visit = [](const unsigned char* addr, short len, pointer closure) -> Bool {
        auto* s = static_cast<Seen*>(closure);
        s->calls++;
        s->last.assign(reinterpret_cast<const char*>(addr), static_cast<size_t>(len));
        return addr[3] == 4;
    };
    EXPECT_TRUE(ForEachHostInFamily(FamilyInternet, visit, &seen));
    EXPECT_EQ(seen.calls, 2);
    seen = {};
    EXPECT_FALSE(ForEachHostInFamily(FamilyChaos, visit, &seen));
    EXPECT_EQ(seen.calls, 0);
}

// --- the host file --------------------------------------------------------

TEST_F(AccessTest, HostFileLines) {
    std::string longLine = "local:" + std::string(113, ' ') + "127.0.0.8\n"; // 119, then more
    WriteHostFile("# a comment\n"
                  "#127.0.0.9\n"
                  "inet:127.0.0.5\n"
                  "127.0.0.6\r\n"
                  "INET:127.0.0.6\n"
                  "localhost\n"
                  "\n" +
                  longLine);
    ResetHosts(display);
    EXPECT_EQ(Hosts(), InetEntry("127.0.0.5") + InetEntry("127.0.0.6") + InetEntry("127.0.0.1") +
                           std::string("\xfc\0\0\0", 4) + InetEntry("127.0.0.8"));

    // The next generation starts from the file again.
    in_addr a = Addr("10.1.2.3");
    AddHost(nullptr, FamilyInternet, 4, &a);
    WriteHostFile("LOCAL:\n");
    ResetHosts(display);
    EXPECT_EQ(Hosts(), std::string("\xfc\0\0\0", 4));
    sockaddr_un un{};
    un.sun_family = AF_UNIX;
    DefineSelf(-1);
    EXPECT_EQ(InvalidHost(&un, sizeof un), 0) << "LOCAL: admits local connections";
}

TEST_F(AccessTest, NoHostFileMeansAnEmptyList) {
    in_addr a = Addr("10.1.2.3");
    AddHost(nullptr, FamilyInternet, 4, &a);
    ChangeAccessControl(nullptr, FALSE);
    // The reset undoes both changes: the added entry is gone, and access control is on again
    // because defeatAccessControl is false.
    ResetHosts(display);
    EXPECT_EQ(Hosts(), "");
    EXPECT_TRUE(GetAccessControl());
}

TEST_F(AccessTest, OverlongDisplayNameIsFatal) {
    // 237 characters is the first length refused and 236 the last accepted. The fatal case needs
    // EXPECT_EXIT, since it ends the process.
    std::string name(237, '9');
    EXPECT_EXIT(ResetHosts(name.c_str()), testing::ExitedWithCode(1), "is too long");
    std::string fits(236, '9');
    ResetHosts(fits.c_str()); // no such file: simply empty
    EXPECT_EQ(Hosts(), "");
}

} // namespace
