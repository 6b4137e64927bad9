// The display side of the display-manager protocol against a manager of our
// own on a loopback UDP port, on the fixture's clock: packet fields, the
// session's course, back-off, keepalives, the end of a session, and what a
// forged or malformed datagram does (nothing).
#include <arpa/inet.h>
#include <list>
#include <vector>

#include "conn_fixture.h"
#include "core/window/screensaver.h"
#include "os/access.h"
#include "os/auth.h"
#include "os/xdmcppriv.h"

namespace conntest {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

std::string C16(unsigned v) {
    return {static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string C32(CARD32 v) {
    return C16(v >> 16) + C16(v & 0xffff);
}
std::string A8(const std::string& s) {
    return C16(static_cast<unsigned>(s.size())) + s;
}
std::string Packet(CARD16 opcode, const std::string& body, int version = 1) {
    return C16(static_cast<unsigned>(version)) + C16(opcode) +
           C16(static_cast<unsigned>(body.size())) + body;
}

const std::string cookieName = "MIT-MAGIC-COOKIE-1";
const std::string cookie = "0123456789abcdef";
constexpr CARD32 session = 0x5e551011;

std::string Accept(CARD32 id, const std::string& authzName = cookieName,
                   const std::string& authzData = cookie) {
    return Packet(ACCEPT, C32(id) + A8("") + A8("") + A8(authzName) + A8(authzData));
}
std::string Willing() {
    return Packet(WILLING, A8("") + A8("manager") + A8("ready"));
}
std::string Alive(int running, CARD32 id) {
    return Packet(ALIVE, std::string(1, static_cast<char>(running)) + C32(id));
}

// A UDP socket on 127.0.0.1 at a port of the kernel's choosing.
struct Udp {
    int fd = -1;
    sockaddr_in at{};
    Udp() {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof at;
        bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
        getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len);
    }
    ~Udp() { close(fd); }
    int Port() const { return ntohs(at.sin_port); }
    // One datagram within ms, or "" when none comes.
    std::string Receive(int ms = 2000, sockaddr_in* from = nullptr) {
        if (!WaitReadable(fd, ms)) return "";
        char buf[8192];
        sockaddr_in sender{};
        socklen_t len = sizeof sender;
        ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&sender), &len);
        if (from) *from = sender;
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
    }
    void SendTo(const sockaddr_in& to, const std::string& bytes) {
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to);
    }
};

// Reads a packet the display sent, field by field.
struct Reader {
    std::string bytes;
    size_t at = 0;
    bool ok = true;
    unsigned U8() {
        if (at + 1 > bytes.size()) return ok = false;
        return static_cast<unsigned char>(bytes[at++]);
    }
    unsigned U16() { return (U8() << 8) | U8(); }
    CARD32 U32() { return (CARD32{U16()} << 16) | U16(); }
    std::string Array8() {
        unsigned n = U16();
        if (!ok || at + n > bytes.size()) return ok = false, "";
        std::string s = bytes.substr(at, n);
        at += n;
        return s;
    }
    std::vector<std::string> Arrays() {
        std::vector<std::string> out;
        for (unsigned n = U8(); ok && n > 0; n--)
            out.push_back(Array8());
        return out;
    }
    // The header; the length must be what follows it.
    unsigned Opcode() {
        EXPECT_EQ(U16(), 1u);
        unsigned op = U16();
        EXPECT_EQ(U16(), bytes.size() - 6);
        return op;
    }
    bool AtEnd() const { return ok && at == bytes.size(); }
};

// The host part of an argv, kept alive for the parser.
struct Args {
    std::vector<std::string> words;
    std::vector<char*> argv;
    explicit Args(std::vector<std::string> w) : words(std::move(w)) {
        words.insert(words.begin(), "Xcorvane");
        for (std::string& s : words)
            argv.push_back(s.data());
        argv.push_back(nullptr);
    }
    // Offers every word to the protocol's options, as the command line does.
    void Parse() {
        int argc = static_cast<int>(words.size());
        for (int i = 1; i < argc;) {
            int next = XdmcpOptions(argc, argv.data(), i);
            ASSERT_NE(next, i) << words[static_cast<size_t>(i)];
            i = next;
        }
    }
};

// The parser may keep pointers into argv, as the server's outlives it.
void Parse(std::vector<std::string> words) {
    static std::list<Args> kept;
    kept.emplace_back(std::move(words));
    kept.back().Parse();
}

int State() {
    return XdmcpGetStatus().state;
}

// A death-test pattern matching text literally.
std::string Literal(const char* text) {
    std::string out;
    for (const char* c = text; *c; c++) {
        if (std::strchr("+.[]()*?^$|\\{}", *c)) out += '\\';
        out += *c;
    }
    return out;
}

// Input from the keyboard or mouse, as the wakeup handler sees it.
void DeviceInput() {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FdMaskSet(EnabledDevices, fds[0]);
    FdMask ready{};
    FdMaskSet(ready, fds[0]);
    XdmcpWakeupHandler(nullptr, 1, &ready);
    FdMaskClear(EnabledDevices, fds[0]);
    close(fds[0]);
    close(fds[1]);
}

class XdmcpTest : public ConnFixture {
  protected:
    void SetUp() override {
        ConnFixture::SetUp();
        // An ignored SIGUSR1 would make the listeners signal our parent.
        OsSignal(SIGUSR1, SIG_DFL);
        XdmcpDiscard();
        lastDeviceEventTime = TimeStamp{0, fakeNow};
    }
    void TearDown() override {
        ConnFixture::TearDown();
        OsSignal(SIGUSR1, SIG_DFL);
        XdmcpDiscard();
        ResetAuthorization();
        dispatchException = 0;
    }

    // Parses the options, with "-query 127.0.0.1" at the manager's port
    // after them, and opens the listeners (which starts the protocol).
    void Start(std::vector<std::string> options = {}) {
        options.insert(options.end(),
                       {"-port", std::to_string(manager_.Port()), "-query", "127.0.0.1"});
        Parse(options);
        ASSERT_TRUE(Listen());
    }

    // The next packet from the display, which must come from its socket.
    Reader Next(int ms = 2000) {
        Reader r{manager_.Receive(ms, &display_)};
        return r;
    }

    void PumpUntilState(int wanted) {
        Pump([&] { return State() == wanted; });
        ASSERT_EQ(State(), wanted);
    }

    // Query, Willing, Request, Accept and Manage: the display awaits the
    // session's first client.
    void ReachManage(const std::string& authzName = cookieName, bool query = true) {
        if (query) {
            ASSERT_EQ(Next().Opcode(), QUERY);
        }
        manager_.SendTo(display_, Willing());
        PumpUntilState(XDM_AWAIT_REQUEST_RESPONSE);
        ASSERT_EQ(Next().Opcode(), REQUEST);
        manager_.SendTo(display_, Accept(session, authzName));
        PumpUntilState(XDM_AWAIT_MANAGE_RESPONSE);
        ASSERT_EQ(Next().Opcode(), MANAGE);
    }

    // A client that presents the session's cookie: the session runs.
    Client* ReachSession() {
        Start();
        ReachManage();
        Client* client = nullptr;
        Connect(&client);
        EXPECT_NE(client, nullptr);
        if (!client) return nullptr;
        EXPECT_EQ(ClientAuthorized(client, static_cast<unsigned short>(cookieName.size()),
                                   cookieName.data(), static_cast<unsigned short>(cookie.size()),
                                   cookie.data()),
                  nullptr);
        EXPECT_EQ(State(), XDM_RUN_SESSION);
        return client;
    }

    // The client sends a request, a pass of the wait sees it, and the bytes
    // are taken away again unread.
    void Activity(int fd, Client* client) {
        SendAll(fd, Request(43, 1));
        int sfd = ClientConnectionNumber(client);
        WaitReadable(sfd);
        Wait();
        char buf[64];
        while (read(sfd, buf, sizeof buf) > 0) {
        }
    }

    // Moves the clock to the armed time-out and runs one idle pass.
    void ExpireTimeout() {
        CARD32 when = XdmcpGetStatus().timeOutTime;
        ASSERT_NE(when, 0u);
        fakeNow = when;
        Wait();
    }

    void EndSession(bool once);

    Udp manager_;
    sockaddr_in display_{};
};

TEST_F(XdmcpTest, WithoutOptionsNothingIsOpenedOrSent) {
    ASSERT_TRUE(Listen());
    EXPECT_EQ(State(), XDM_OFF);
    EXPECT_EQ(XdmcpGetStatus().socket, -1);
    Wait();
    EXPECT_EQ(manager_.Receive(50), "");
}

TEST_F(XdmcpTest, SessionPacketsCarryTheirFields) {
    Start({"-class", "Corvane-test", "-displayID", "id-77"});
    XdmcpRegisterConnection(FamilyInternet, "\x0a\x01\x02\x03", 4);
    Reader query = Next();
    EXPECT_EQ(query.Opcode(), QUERY);
    EXPECT_EQ(query.Arrays(), std::vector<std::string>{}); // no authentication names
    EXPECT_TRUE(query.AtEnd());
    EXPECT_EQ(State(), XDM_COLLECT_QUERY);

    manager_.SendTo(display_, Willing());
    PumpUntilState(XDM_AWAIT_REQUEST_RESPONSE);
    Reader request = Next();
    EXPECT_EQ(request.Opcode(), REQUEST);
    EXPECT_EQ(request.U16(), static_cast<unsigned>(displayNumber_));
    unsigned types = request.U8();
    std::vector<unsigned> typeList;
    for (unsigned i = 0; i < types; i++)
        typeList.push_back(request.U16());
    std::vector<std::string> addresses = request.Arrays();
    ASSERT_EQ(addresses.size(), typeList.size());
    ASSERT_FALSE(addresses.empty());
    EXPECT_EQ(typeList.back(), 0u);
    EXPECT_EQ(addresses.back(), std::string("\x0a\x01\x02\x03", 4));
    EXPECT_EQ(request.Array8(), ""); // authentication name
    EXPECT_EQ(request.Array8(), ""); // and data
    std::vector<std::string> authz = request.Arrays();
    EXPECT_NE(std::find(authz.begin(), authz.end(), cookieName), authz.end());
    EXPECT_EQ(request.Array8(), "id-77");
    EXPECT_TRUE(request.AtEnd());

    manager_.SendTo(display_, Accept(session));
    PumpUntilState(XDM_AWAIT_MANAGE_RESPONSE);
    Reader manage = Next();
    EXPECT_EQ(manage.Opcode(), MANAGE);
    EXPECT_EQ(manage.U32(), session);
    EXPECT_EQ(manage.U16(), static_cast<unsigned>(displayNumber_));
    EXPECT_EQ(manage.Array8(), "Corvane-test");
    EXPECT_TRUE(manage.AtEnd());
}

TEST_F(XdmcpTest, AcceptInstallsTheCookieAndOpensNoLocalAccess) {
    Client* client = ReachSession();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(XdmcpGetStatus().sessionSocket, ClientConnectionNumber(client));
    // The manager counts as this host now, yet it is not admitted by host.
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_NE(InvalidHost(&loopback, sizeof loopback), 0);
}

TEST_F(XdmcpTest, AnAuthorizationThatCannotBeInstalledOpensNoLocalAccess) {
    Start();
    CaptureStderr();
    ReachManage("NO-SUCH-AUTHORIZATION");
    EXPECT_NE(GetCapturedStderr().find("XDMCP warning: "), std::string::npos);
    Client* client = nullptr;
    Connect(&client);
    ASSERT_NE(client, nullptr);
    EXPECT_NE(ClientAuthorized(client, 0, "", 0, ""), nullptr);
    EXPECT_EQ(State(), XDM_AWAIT_MANAGE_RESPONSE);
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_NE(InvalidHost(&loopback, sizeof loopback), 0);
}

TEST_F(XdmcpTest, ForgedAndMisplacedDatagramsChangeNothing) {
    Start();
    Udp forger;
    Next(); // the Query
    // In collect-query only the named manager may answer.
    forger.SendTo(display_, Willing());
    Wait();
    EXPECT_EQ(State(), XDM_COLLECT_QUERY);
    manager_.SendTo(display_, Willing());
    PumpUntilState(XDM_AWAIT_REQUEST_RESPONSE);
    Next();
    // The manager is chosen: another port, even on its host, is not it.
    const XdmcpStatus before = XdmcpGetStatus();
    forger.SendTo(display_, Accept(session));
    forger.SendTo(display_, Packet(DECLINE, A8("no") + A8("") + A8("")));
    manager_.SendTo(display_, Alive(1, session));            // not awaited now
    manager_.SendTo(display_, Packet(REFUSE, C32(session))); // nor this
    Wait();
    Wait();
    EXPECT_EQ(State(), XDM_AWAIT_REQUEST_RESPONSE);
    EXPECT_EQ(XdmcpGetStatus().timeOutRtx, before.timeOutRtx);
    EXPECT_EQ(XdmcpGetStatus().timeOutTime, before.timeOutTime);
    EXPECT_EQ(manager_.Receive(50), "");
}

TEST_F(XdmcpTest, MalformedPacketsAreIgnored) {
    Start();
    Next();
    const std::string good = Willing();
    const std::vector<std::string> bad = {
        good.substr(0, 5),                                           // short of a header
        Packet(WILLING, A8("") + A8("manager") + A8("ready"), 2),    // another version
        Packet(WILLING, A8("") + A8("manager")),                     // a field missing
        Packet(WILLING, A8("") + A8("manager") + A8("ready") + "x"), // a byte too many
        good.substr(0, good.size() - 1),                             // header claims more than came
        Packet(WILLING, A8("") + A8("manager") + C16(200) + "ready"), // array runs out
        Packet(WILLING, A8("") + A8("manager") + C16(0xffff)),
    };
    for (const std::string& b : bad) {
        manager_.SendTo(display_, b);
        Wait();
        EXPECT_EQ(State(), XDM_COLLECT_QUERY) << testing::PrintToString(b);
    }
    EXPECT_EQ(manager_.Receive(50), "");
    // A Willing with trailing bytes beyond its header's length is whole.
    manager_.SendTo(display_, good + "trailing");
    PumpUntilState(XDM_AWAIT_REQUEST_RESPONSE);
}

TEST_F(XdmcpTest, UnansweredQueriesBackOffThenWaitForInput) {
    Start();
    std::vector<CARD32> sentAt;
    for (int i = 0; i < 7; i++) {
        ASSERT_EQ(Next().Opcode(), QUERY) << i;
        sentAt.push_back(fakeNow);
        ExpireTimeout();
    }
    std::vector<CARD32> gaps;
    for (size_t i = 1; i < sentAt.size(); i++)
        gaps.push_back(sentAt[i] - sentAt[i - 1]);
    EXPECT_EQ(gaps, (std::vector<CARD32>{2000, 4000, 8000, 16000, 32000, 32000}));
    EXPECT_EQ(State(), XDM_AWAIT_USER_INPUT);
    EXPECT_EQ(XdmcpGetStatus().timeOutTime, 0u);
    fakeNow += 600000;
    Wait();
    EXPECT_EQ(manager_.Receive(50), "");

    // A key press starts over.
    DeviceInput();
    EXPECT_EQ(Next().Opcode(), QUERY);
    EXPECT_EQ(State(), XDM_COLLECT_QUERY);
    EXPECT_EQ(XdmcpGetStatus().timeOutTime, fakeNow + 2000);
}

TEST_F(XdmcpTest, KeepAliveAfterDormancyAndIdleDoublesIt) {
    Client* client = ReachSession();
    ASSERT_NE(client, nullptr);
    Activity(peers_.back(), client);
    // Client activity put the keepalive 180 s off.
    EXPECT_EQ(XdmcpGetStatus().timeOutTime, fakeNow + 180000);
    fakeNow += 179999;
    Wait();
    EXPECT_EQ(manager_.Receive(50), "");

    const std::vector<int> dormancies = {360,   720,   1440,  2880,  5760,
                                         11520, 23040, 46080, 86400, 86400};
    for (int expected : dormancies) {
        ExpireTimeout();
        Reader keepalive = Next();
        ASSERT_EQ(keepalive.Opcode(), KEEPALIVE);
        EXPECT_EQ(keepalive.U16(), static_cast<unsigned>(displayNumber_));
        EXPECT_EQ(keepalive.U32(), session);
        EXPECT_TRUE(keepalive.AtEnd());
        EXPECT_EQ(State(), XDM_AWAIT_ALIVE_RESPONSE);
        // Nobody has touched the keyboard or mouse for longer than the dormancy.
        lastDeviceEventTime.milliseconds = fakeNow - 86400u * 1000u - 1;
        manager_.SendTo(display_, Alive(1, session));
        PumpUntilState(XDM_RUN_SESSION);
        EXPECT_EQ(XdmcpGetStatus().keepaliveDormancy, expected);
        EXPECT_EQ(XdmcpGetStatus().timeOutTime, fakeNow + static_cast<CARD32>(expected) * 1000);
    }
    // Input brings the dormancy back to its default.
    DeviceInput();
    EXPECT_EQ(XdmcpGetStatus().keepaliveDormancy, 180);
}

TEST_F(XdmcpTest, FourUnansweredKeepAlivesDeclareTheSessionDead) {
    ASSERT_NE(ReachSession(), nullptr);
    CaptureStderr();
    int keepalives = 0;
    for (int i = 0; i < 4; i++) {
        ExpireTimeout();
        if (Next().Opcode() == KEEPALIVE) keepalives++;
        EXPECT_EQ(dispatchException & DispatchReset, 0);
    }
    EXPECT_EQ(keepalives, 4);
    ExpireTimeout();
    EXPECT_EQ(GetCapturedStderr(),
              "XDM: too many keepalive retransmissions, declaring session dead\n");
    EXPECT_NE(dispatchException & DispatchReset, 0);
    EXPECT_TRUE(isItTimeToYield);
    // The protocol starts over at once.
    EXPECT_EQ(Next().Opcode(), QUERY);
    EXPECT_EQ(State(), XDM_COLLECT_QUERY);
}

TEST_F(XdmcpTest, AliveForAnotherSessionDeclaresItDead) {
    ASSERT_NE(ReachSession(), nullptr);
    for (auto [running, id] : {std::pair<int, CARD32>{0, session}, {1, session + 1}}) {
        ExpireTimeout();
        ASSERT_EQ(Next().Opcode(), KEEPALIVE);
        CaptureStderr();
        manager_.SendTo(display_, Alive(running, id));
        PumpUntilState(XDM_COLLECT_QUERY);
        EXPECT_EQ(GetCapturedStderr(),
                  "XDM: Alive respose indicates session dead, declaring session dead\n");
        EXPECT_NE(dispatchException & DispatchReset, 0);
        ASSERT_EQ(Next().Opcode(), QUERY);
        // A session again for the next round.
        dispatchException = 0;
        ReachManage(cookieName, false);
        Client* client = nullptr;
        Connect(&client);
        ASSERT_NE(client, nullptr);
        XdmcpOpenDisplay(ClientConnectionNumber(client));
        ASSERT_EQ(State(), XDM_RUN_SESSION);
    }
}

TEST_F(XdmcpTest, RefuseForOurSessionAsksAgain) {
    Start();
    ReachManage();
    manager_.SendTo(display_, Packet(REFUSE, C32(session + 1))); // not ours
    Wait();
    EXPECT_EQ(State(), XDM_AWAIT_MANAGE_RESPONSE);
    manager_.SendTo(display_, Packet(REFUSE, C32(session)));
    PumpUntilState(XDM_AWAIT_REQUEST_RESPONSE);
    EXPECT_EQ(Next().Opcode(), REQUEST);
}

using XdmcpDeathTest = XdmcpTest;

TEST_F(XdmcpDeathTest, FatalAnswers) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        std::string packet;
        bool afterRequest, afterManage;
        const char* message;
    };
    const std::vector<Case> cases = {
        {Packet(UNWILLING, A8("manager") + A8("busy")), false, false,
         "XDMCP fatal error: Manager unwilling Host unwilling\n"},
        {Packet(DECLINE, A8("no room") + A8("") + A8("")), true, false,
         "XDMCP fatal error: Session declined no room\n"},
        {Packet(FAILED, C32(session) + A8("cannot open")), true, true,
         "XDMCP fatal error: Session failed cannot open\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                Start();
                if (c.afterManage) {
                    ReachManage();
                } else {
                    Next();
                    if (c.afterRequest) {
                        manager_.SendTo(display_, Willing());
                        PumpUntilState(XDM_AWAIT_REQUEST_RESPONSE);
                        Next();
                    }
                }
                manager_.SendTo(display_, c.packet);
                Pump([] { return false; }, 20);
                std::exit(0);
            },
            testing::ExitedWithCode(1), Literal(c.message));
    }
}

// The session's first client leaving ends the generation: a reset, or with
// "-once" the end of the server; the next generation starts over.
void XdmcpTest::EndSession(bool once) {
    Start(once ? std::vector<std::string>{"-once"} : std::vector<std::string>{});
    ReachManage();
    Client* first = nullptr;
    Client* second = nullptr;
    Connect(&first);
    ASSERT_NE(first, nullptr);
    XdmcpOpenDisplay(ClientConnectionNumber(first));
    Connect(&second);
    ASSERT_NE(second, nullptr);
    XdmcpOpenDisplay(ClientConnectionNumber(second));
    // Another client leaving ends nothing.
    CloseDownClient(second);
    EXPECT_EQ(dispatchException, 0);
    EXPECT_EQ(State(), XDM_RUN_SESSION);
    CloseDownClient(first);
    EXPECT_NE(dispatchException & (once ? DispatchTerminate : DispatchReset), 0);
    EXPECT_TRUE(isItTimeToYield);
    EXPECT_EQ(State(), XDM_QUERY);
    dispatchException = 0;
    XdmcpReset();
    EXPECT_EQ(Next().Opcode(), QUERY);
    EXPECT_EQ(State(), XDM_COLLECT_QUERY);
}

TEST_F(XdmcpTest, TheSessionsFirstClientLeavingResets) {
    EndSession(false);
}

TEST_F(XdmcpTest, WithOnceTheSessionsFirstClientLeavingTerminates) {
    EndSession(true);
}

// ---- Options, usage and broadcast, through the send seam.

struct Sent {
    sockaddr_in to;
    std::string bytes;
};
std::vector<Sent> sent;
ssize_t Capture(int, const void* data, size_t length, const sockaddr_in* to) {
    sent.push_back({*to, std::string(static_cast<const char*>(data), length)});
    return static_cast<ssize_t>(length);
}

class XdmcpOptionsTest : public testing::Test {
  protected:
    void SetUp() override {
        XdmcpDiscard();
        XdmcpSetSendProc(Capture);
        sent.clear();
        InitBlockAndWakeupHandlers();
    }
    void TearDown() override {
        XdmcpDiscard();
        InitBlockAndWakeupHandlers();
    }
};

sockaddr_in Broadcast(const char* dotted) {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    inet_pton(AF_INET, dotted, &sin.sin_addr);
    return sin;
}

TEST_F(XdmcpOptionsTest, PortAppliesToHostsNamedAfterItAndToBroadcasts) {
    Parse({"-query", "127.0.0.1", "-port", "1177"});
    XdmcpInit();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(ntohs(sent[0].to.sin_port), 177);
    XdmcpDiscard();
    XdmcpSetSendProc(Capture);
    sent.clear();
    Parse({"-port", "1177", "-query", "127.0.0.1"});
    XdmcpInit();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(ntohs(sent[0].to.sin_port), 1177);
    EXPECT_EQ(sent[0].to.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(sent[0].bytes, Packet(QUERY, std::string(1, '\0')));
}

TEST_F(XdmcpOptionsTest, BroadcastGoesToTheFirstTenRegisteredAddresses) {
    Parse({"-broadcast", "-port", "1177"});
    for (int i = 0; i < 12; i++) {
        std::string dotted = "10.9.8." + std::to_string(i);
        sockaddr_in b = Broadcast(dotted.c_str());
        XdmcpRegisterBroadcastAddress(&b);
    }
    XdmcpInit();
    ASSERT_EQ(sent.size(), 10u);
    for (size_t i = 0; i < sent.size(); i++) {
        EXPECT_EQ(sent[i].bytes, Packet(BROADCAST_QUERY, std::string(1, '\0')));
        EXPECT_EQ(ntohs(sent[i].to.sin_port), 1177);
        EXPECT_EQ(ntohl(sent[i].to.sin_addr.s_addr) & 0xff, i);
    }
    EXPECT_EQ(State(), XDM_COLLECT_BROADCAST_QUERY);
}

// One wakeup in which the display's socket is readable.
void SocketReadable() {
    int fd = XdmcpGetStatus().socket;
    ASSERT_TRUE(WaitReadable(fd));
    FdMask ready{};
    FdMaskSet(ready, fd);
    XdmcpWakeupHandler(nullptr, 1, &ready);
}

TEST_F(XdmcpOptionsTest, TheFirstManagerAnsweringABroadcastIsChosen) {
    Parse({"-broadcast"});
    sockaddr_in b = Broadcast("10.9.8.255");
    XdmcpRegisterBroadcastAddress(&b);
    XdmcpInit();
    Udp first, second;
    // Nothing went out for real: one datagram gives the socket its port.
    sendto(XdmcpGetStatus().socket, "", 0, 0, reinterpret_cast<const sockaddr*>(&first.at),
           sizeof first.at);
    first.Receive();
    sockaddr_in display{};
    socklen_t len = sizeof display;
    getsockname(XdmcpGetStatus().socket, reinterpret_cast<sockaddr*>(&display), &len);
    display.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    first.SendTo(display, Willing());
    SocketReadable();
    ASSERT_EQ(State(), XDM_AWAIT_REQUEST_RESPONSE);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].to.sin_port, first.at.sin_port);
    EXPECT_EQ(sent[1].bytes.substr(0, 4), Packet(REQUEST, "").substr(0, 4));
    // A later answer, or an Accept from anyone else, changes nothing.
    second.SendTo(display, Willing());
    SocketReadable();
    second.SendTo(display, Accept(session));
    SocketReadable();
    EXPECT_EQ(State(), XDM_AWAIT_REQUEST_RESPONSE);
    EXPECT_EQ(sent.size(), 2u);
}

TEST_F(XdmcpOptionsTest, IndirectSendsIndirectQuery) {
    Parse({"-indirect", "127.0.0.1"});
    XdmcpInit();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes, Packet(INDIRECT_QUERY, std::string(1, '\0')));
    EXPECT_EQ(State(), XDM_COLLECT_INDIRECT_QUERY);
}

TEST_F(XdmcpOptionsTest, OtherArgumentsAreNotTaken) {
    Args args({"-querying", "-Once", "query"});
    for (int i = 1; i < 4; i++)
        EXPECT_EQ(XdmcpOptions(4, args.argv.data(), i), i);
}

TEST_F(XdmcpOptionsTest, UsageLinesFollowTheCoreOnes) {
    CaptureStderr();
    UseMsg();
    std::string usage = GetCapturedStderr();
    const std::string lines = "-query host-name       contact named host for XDMCP\n"
                              "-broadcast             broadcast for XDMCP\n"
                              "-indirect host-name    contact named host for indirect XDMCP\n"
                              "-port port-num         UDP port number to send messages to\n"
                              "-once                  Terminate server after one session\n"
                              "-class display-class   specify display class to send in manage\n"
                              "-displayID display-id  manufacturer display ID for request\n";
    size_t at = usage.find(lines);
    ASSERT_NE(at, std::string::npos);
    EXPECT_GT(at, usage.find("-x string"));
}

using XdmcpOptionsDeathTest = XdmcpOptionsTest;

TEST_F(XdmcpOptionsDeathTest, BadHostNamesEndTheServer) {
    EXPECT_EXIT(Parse({"-query"}), testing::ExitedWithCode(1),
                "Xserver: missing host name in command line\n");
    // An address of another family (no name is looked up).
    EXPECT_EXIT(Parse({"-indirect", "::1"}), testing::ExitedWithCode(1),
                "Xserver: host on strange network ::1: XDMCP reaches IPv4 hosts only\n");
}

} // namespace
} // namespace conntest
