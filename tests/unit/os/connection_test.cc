// Listeners, acceptance, refusal, the set-up time-out, closing, sleeping
// clients and server grabs over loopback TCP.
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <vector>

#include "conn_fixture.h"
#include "os/transport/transport.h"

namespace conntest {
namespace {

using ConnectionTest = ConnFixture;

// Connect returns once the client has been accepted and its prefix read, but authorization is
// never run, so the ID stays 0 and the set-up time is still recorded.
TEST_F(ConnectionTest, ListenerOnDisplayPortAcceptsAClient) {
    ASSERT_TRUE(Listen());
    EXPECT_FALSE(PortFree(Port()));
    Client* client = nullptr;
    int fd = Connect(&client);
    ASSERT_GE(fd, 0);
    ASSERT_NE(client, nullptr);
    ASSERT_NE(client->connection, nullptr);
    int sfd = ClientConnectionNumber(client);
    EXPECT_TRUE(FdMaskIsSet(AllClients, sfd));
    EXPECT_TRUE(FdMaskIsSet(AllSockets, sfd));
    EXPECT_EQ(ConnectionTranslation[sfd], client->index);
    // The fake clock moves only when a test moves it, which makes an exact comparison possible.
    EXPECT_EQ(client->connection->conn_time, fakeNow);
    EXPECT_EQ(AuthorizationIDOfClient(client), 0u);
    // Accepted connections never block the server.
    EXPECT_TRUE(fcntl(sfd, F_GETFL) & O_NONBLOCK);
}

TEST_F(ConnectionTest, SignalsAreSetUpWithTheListeners) {
    ASSERT_TRUE(Listen());
    struct sigaction act;
    // A null new action only queries, so the handlers stay as the listeners' set-up left them.
    sigaction(SIGPIPE, nullptr, &act);
    EXPECT_EQ(act.sa_handler, SIG_IGN);
    sigaction(SIGHUP, nullptr, &act);
    EXPECT_EQ(act.sa_handler, AutoResetServer);
    sigaction(SIGINT, nullptr, &act);
    EXPECT_EQ(act.sa_handler, GiveUp);
    sigaction(SIGTERM, nullptr, &act);
    EXPECT_EQ(act.sa_handler, GiveUp);
    // Signal handlers belong to the whole process and TearDown does not restore them, so later
    // tests would otherwise inherit these.
    OsSignal(SIGHUP, SIG_DFL);
    OsSignal(SIGINT, SIG_DFL);
    OsSignal(SIGTERM, SIG_DFL);
    OsSignal(SIGUSR1, SIG_DFL);
}

// The fixture's listeners stay open while the child runs, which is what makes the display taken.
// The middle of the pattern lets other output stand between the two messages.
TEST_F(ConnectionTest, SecondServerOnTheSameDisplayStops) {
    ASSERT_TRUE(Listen());
    // The second server is a child process trying the same display.
    EXPECT_EXIT(
        CreateWellKnownSockets(), testing::ExitedWithCode(1),
        "MakeAllCOTSServerListeners: server already running\n(.|\n)*Fatal server error:\n"
        "Cannot establish any listening sockets - Make sure an X server isn't already running");
}

// A stand-in local transport: a listening Unix-domain socket.
TransportConnection* LocalOpen(TransportRec*, const char*, const char*, const char*) {
    auto* conn = static_cast<TransportConnection*>(Xcalloc(sizeof(TransportConnection)));
    conn->fd = socket(AF_UNIX, SOCK_STREAM, 0);
    conn->family = AF_UNIX;
    sockaddr_un sun{};
    sun.sun_family = AF_UNIX;
    // Writing from the second byte leaves a leading NUL, which on Linux puts the name in the
    // abstract namespace: no file is created and none has to be removed. The process ID keeps
    // parallel runs apart.
    std::snprintf(sun.sun_path + 1, sizeof sun.sun_path - 1, "xc-conn-test-%d", getpid());
    bind(conn->fd, reinterpret_cast<sockaddr*>(&sun), sizeof sun);
    return conn;
}
int LocalListen(TransportConnection* conn, const char*) {
    return listen(conn->fd, 5) == 0 ? 0 : -1;
}
int LocalClose(TransportConnection* conn) {
    return close(conn->fd);
}

TEST_F(ConnectionTest, NoListenTcpOpensNoTcpListener) {
    TransportRec local{};
    local.name = "local";
    local.flags = transLocal;
    local.OpenCOTSServer = LocalOpen;
    local.CreateListener = LocalListen;
    local.Close = LocalClose;
    local.CloseForCloning = LocalClose;
    _XSERVTransSetLocalTransport(&local);
    protNoListen = "TCP";
    bool listening = Listen();
    TransportRec* tcp = _XSERVTransSelectTransport("tcp");
    // The flag sits in the transport's own record and outlives the test. It is read and cleared
    // before the first ASSERT, since an early return would leave TCP disabled for the tests that
    // follow.
    bool noListenSet = tcp->flags & transNoListen;
    tcp->flags &= ~transNoListen;
    ASSERT_TRUE(listening);
    EXPECT_TRUE(noListenSet);
    EXPECT_TRUE(PortFree(Port()));
    EXPECT_EQ(FdMaskCount(WellKnownConnections), 1);
    // The listener must be closed while local still exists; TearDown runs after this stack record
    // is gone.
    CloseWellKnownConnections();
    _XSERVTransSetLocalTransport(nullptr);
}

// Expiry is judged when a new connection arrives. With the clock starting at 1000, the second
// client comes at 1000 + TimeOutValue - 1, one tick too early to expire the first; the third comes
// one tick later, exactly at the limit.
TEST_F(ConnectionTest, SetupTimeOutClosesTheClientAtTheNextConnection) {
    ASSERT_TRUE(Listen());
    Client* first = nullptr;
    int a = Connect(&first);
    ASSERT_NE(first, nullptr);
    fakeNow += TimeOutValue - 1;
    Client* second = nullptr;
    int b = Connect(&second);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(clients[first->index], first) << "closed before its time";
    EXPECT_FALSE(SeesEof(a, 50));

    fakeNow += 1; // the first client has now waited TimeOutValue
    // Taken before the next Connect, which closes the first client and leaves its pointer
    // unusable.
    int firstSlot = first->index;
    Client* third = nullptr;
    int c = Connect(&third);
    ASSERT_NE(third, nullptr);
    EXPECT_TRUE(SeesEof(a));
    EXPECT_EQ(third->index, firstSlot); // the freed slot is taken again
    // The second client's own time is not up yet.
    EXPECT_EQ(clients[second->index], second);
    // The second client has waited a single tick by now.
    EXPECT_FALSE(SeesEof(b, 50));
    EXPECT_FALSE(SeesEof(c, 50));
}

TEST_F(ConnectionTest, AuthorizedClientIsNotTimedOut) {
    ASSERT_TRUE(Listen());
    Client* first = nullptr;
    int a = Connect(&first);
    ASSERT_NE(first, nullptr);
    first->connection->conn_time = 0; // as authorization leaves it
    fakeNow += 10 * TimeOutValue;
    // A further connection is what sets off the check for expired clients; without it the test
    // would prove nothing.
    Connect();
    EXPECT_EQ(clients[first->index], first);
    EXPECT_FALSE(SeesEof(a, 50));
}

// expectedPrefix contains NUL bytes, so it must be copied with its length of 8 and not as a C
// string.
struct RefusalCase {
    char byteOrder;
    const char* expectedPrefix; // 8 bytes
};

class Refusal : public ConnFixture, public testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, FullTableAnswersInTheClientsByteOrder) {
    ASSERT_TRUE(Listen());
    FillClientTable();
    // Connect would wait for a client record, which a refused connection never gets, so the socket
    // is opened directly.
    int fd = ConnectTo(Port());
    ASSERT_GE(fd, 0);
    peers_.push_back(fd);
    std::string prefix(12, '\0');
    prefix[0] = GetParam().byteOrder;
    SendAll(fd, prefix);
    Pump([&] { return WaitReadable(fd, 0); });
    std::string got = ReadSome(fd, 100);
    // The reason has 33 characters (0x21), and three NULs pad it to 36 bytes, or nine 4-byte units
    // (0x09). The whole answer is 44 bytes, so asking for 100 would also reveal anything sent
    // after it.
    std::string want(GetParam().expectedPrefix, 8);
    want += "Maximum number of clients reached";
    want += std::string(3, '\0');
    EXPECT_EQ(got, want);
    EXPECT_EQ(FdMaskCount(AllClients), 0);
}

// Both cases carry the same numbers; only the order of the bytes within each field differs.
INSTANTIATE_TEST_SUITE_P(ByteOrders, Refusal,
                         testing::Values(RefusalCase{'l', "\0\x21\x0b\0\0\0\x09\0"},
                                         RefusalCase{'B', "\0\x21\0\x0b\0\0\0\x09"}));

TEST_F(ConnectionTest, FullTableWithBadByteOrderByteSendsNothing) {
    ASSERT_TRUE(Listen());
    FillClientTable();
    int fd = ConnectTo(Port());
    peers_.push_back(fd);
    SendAll(fd, "x23456789012");
    Pump([&] { return WaitReadable(fd, 0); });
    // End of file also counts as readable, so the pump stops when the server closes. SeesEof fails
    // if even one byte was sent first.
    EXPECT_TRUE(SeesEof(fd));
}

// A silent connection at the limit holds up nobody; it is answered once
// its byte-order byte comes, or closed when it stays silent.
TEST_F(ConnectionTest, RefusalAtTheLimitNeverBlocksTheWait) {
    ASSERT_TRUE(Listen());
    Client* served = nullptr;
    int a = Connect(&served);
    ASSERT_NE(served, nullptr);
    // Filled only after the served client has its slot; from here on, new connections are over the
    // limit.
    FillClientTable();
    int late = ConnectTo(Port());
    int silent = ConnectTo(Port());
    ASSERT_GE(late, 0);
    ASSERT_GE(silent, 0);
    peers_.push_back(late);
    peers_.push_back(silent);
    SendAll(a, Request(7, 1));
    // Real time is measured here, not the fake clock. The fixture caps a pass at 20 ms, so 150 ms
    // allows for several passes but not for a wait held up by the two silent connections.
    auto start = std::chrono::steady_clock::now();
    Pump([&] { return FdMaskIsSet(LastSelectMask, ClientConnectionNumber(served)); });
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    EXPECT_EQ(StandardReadRequestFromClient(served), 4);

    std::string prefix(12, '\0');
    prefix[0] = 'l';
    SendAll(late, prefix);
    Pump([&] { return WaitReadable(late, 0); }, 20);
    std::string got = ReadSome(late, 100);
    EXPECT_EQ(got.substr(8),
              std::string("Maximum number of clients reached") + std::string(3, '\0'));
    // Neither an answer nor a close yet: the fake clock has not moved since the connection was
    // made.
    EXPECT_FALSE(WaitReadable(silent, 0));
    // The silent connection's time runs on the fake clock, so one pass after the jump is enough to
    // close it.
    fakeNow += 200;
    Wait();
    EXPECT_TRUE(SeesEof(silent));
}

// The byte order may still be waiting in the socket or may already be in the server's input
// buffer. The answer has to come out the same from either place.
struct ResetCase {
    bool prefixRead; // the server has read the prefix into its buffer
    char byteOrder;
    const char* expectedPrefix; // 8 bytes
};

class ResetRefusal : public ConnFixture, public testing::WithParamInterface<ResetCase> {};

// A connection still in set-up when the generation ends is told so.
TEST_P(ResetRefusal, ConnectionInSetUpHearsTheServerIsResetting) {
    ASSERT_TRUE(Listen());
    int fd = ConnectTo(Port());
    ASSERT_GE(fd, 0);
    peers_.push_back(fd);
    // Connect is avoided because it would mark the client as running; this one has to stay in its
    // initial state.
    Pump([&] { return clientsMade_ > 0; });
    Client* client = clients[lastSlot_];
    ASSERT_NE(client, nullptr);
    std::string prefix(12, '\0');
    prefix[0] = GetParam().byteOrder;
    SendAll(fd, prefix);
    if (GetParam().prefixRead) {
        ASSERT_TRUE(WaitReadable(ClientConnectionNumber(client)));
        int r = 0;
        // A result of 0 means the request is not complete yet. The finished one is 16 bytes: the
        // 12 sent here and the 4-byte header the server puts in front.
        for (int i = 0; i < 100 && r == 0; i++) {
            r = StandardReadRequestFromClient(client);
            if (r == 0) WaitReadable(ClientConnectionNumber(client), 20);
        }
        ASSERT_EQ(r, 16);
    }
    KillAllClients();
    EXPECT_EQ(clients[lastSlot_], nullptr);
    // The client record is already gone, but the answer may still need passes of the wait to go
    // out.
    Pump([&] { return WaitReadable(fd, 0); }, 20);
    // The reason has 19 characters (0x13); one NUL pads it to 20 bytes, or five 4-byte units.
    std::string want(GetParam().expectedPrefix, 8);
    want += "Server is resetting";
    want += '\0';
    EXPECT_EQ(ReadSome(fd, 100), want);
    EXPECT_TRUE(SeesEof(fd));
}

INSTANTIATE_TEST_SUITE_P(Cases, ResetRefusal,
                         testing::Values(ResetCase{false, 'l', "\0\x13\x0b\0\0\0\x05\0"},
                                         ResetCase{true, 'l', "\0\x13\x0b\0\0\0\x05\0"},
                                         ResetCase{false, 'B', "\0\x13\0\x0b\0\0\0\x05"},
                                         ResetCase{true, 'B', "\0\x13\0\x0b\0\0\0\x05"}),
                         [](const testing::TestParamInfo<ResetCase>& info) {
                             // Test names must be unique and may hold only letters and digits
                             // here, so both fields are spelled out as words.
                             return std::string(info.param.byteOrder == 'l' ? "LSBFirst"
                                                                            : "MSBFirst") +
                                    (info.param.prefixRead ? "PrefixRead" : "PrefixUnread");
                         });

// Takes every descriptor below limit, so that the next one opened is at
// least limit; returns them for closing.
std::vector<int> FillDescriptorsBelow(int limit) {
    // open returns the lowest free descriptor, so the first result at or above limit shows that
    // everything below is taken. That one is closed again to leave it free. If the process runs
    // out of descriptors first, the list is simply shorter.
    std::vector<int> taken;
    for (;;) {
        int fd = open("/dev/null", O_RDONLY);
        if (fd < 0) break;
        if (fd >= limit) {
            close(fd);
            break;
        }
        taken.push_back(fd);
    }
    return taken;
}

TEST_F(ConnectionTest, ClientOnAHighDescriptorIsServed) {
    ASSERT_TRUE(Listen());
    std::vector<int> filler = FillDescriptorsBelow(200);
    Client* client = nullptr;
    int fd = Connect(&client);
    // The filler is needed only until the server has accepted. It is closed before the ASSERTs so
    // that a failure does not leave the descriptors open for later tests.
    for (int f : filler)
        close(f);
    ASSERT_NE(client, nullptr);
    int sfd = ClientConnectionNumber(client);
    ASSERT_GE(sfd, 200);
    SendAll(fd, Request(7, 1));
    std::vector<int> ready = Pump([&] { return FdMaskIsSet(LastSelectMask, sfd); });
    ASSERT_EQ(ready, std::vector<int>{client->index});
    EXPECT_EQ(StandardReadRequestFromClient(client), 4);
}

TEST_F(ConnectionTest, DescriptorBeyondTheMasksIsRefusedAndClosed) {
    struct rlimit limit;
    getrlimit(RLIMIT_NOFILE, &limit);
    // With a low limit, the filler would run out before reaching the end of the masks and the
    // accepted descriptor would not be high enough.
    if (limit.rlim_cur < 300) GTEST_SKIP() << "descriptor limit too low";
    ASSERT_TRUE(Listen());
    std::vector<int> filler = FillDescriptorsBelow(fdMaskBits + 4);
    int fd = ConnectTo(Port());
    ASSERT_GE(fd, 0);
    peers_.push_back(fd);
    // Taken before any pass of the wait, so it holds the sockets known before the connection is
    // accepted. Comparing against it later shows that the refusal left no bit behind.
    FdMask before = AllSockets;
    std::string prefix(12, '\0');
    prefix[0] = 'l';
    SendAll(fd, prefix);
    // The filler stays until the server has accepted on a high descriptor.
    Pump([&] { return WaitReadable(fd, 0); });
    for (int f : filler)
        close(f);
    std::string got = ReadSome(fd, 100);
    EXPECT_EQ(got.substr(8),
              std::string("Maximum number of clients reached") + std::string(3, '\0'));
    // The client table has free slots here, so it is the descriptor alone that causes the refusal,
    // and no record is made for it.
    EXPECT_EQ(clientsMade_, 0);
    EXPECT_TRUE(FdMaskEqual(AllSockets, before));
}

TEST_F(ConnectionTest, CloseDownConnectionFlushesAndClearsEveryMask) {
    ASSERT_TRUE(Listen());
    Client* client = nullptr;
    int fd = Connect(&client);
    ASSERT_NE(client, nullptr);
    // Kept because the client record must not be used after CloseDownClient.
    int sfd = ClientConnectionNumber(client);
    ASSERT_EQ(WriteToClient(client, 5, "hello"), 5);
    // The write has only been buffered: five bytes plus three of padding wait until the close
    // sends them.
    EXPECT_TRUE(FdMaskIsSet(OutputPending, sfd));
    CloseDownClient(client);
    EXPECT_EQ(ReadSome(fd, 8), std::string("hello\0\0\0", 8));
    EXPECT_TRUE(SeesEof(fd));
    for (const FdMask* m :
         {&AllSockets, &AllClients, &ClientsWithInput, &OutputPending, &ClientsWriteBlocked})
        EXPECT_FALSE(FdMaskIsSet(*m, sfd));
    // Slot 0 belongs to the server itself, so 0 here stands for no client.
    EXPECT_EQ(ConnectionTranslation[sfd], 0);
}

TEST_F(ConnectionTest, CheckConnectionsClosesClientsWithBadDescriptors) {
    ASSERT_TRUE(Listen());
    Client* good = nullptr;
    Client* bad = nullptr;
    Connect(&good);
    Connect(&bad);
    ASSERT_TRUE(good && bad);
    int goodSlot = good->index, badSlot = bad->index;
    // Pull the descriptor away behind the server's back.
    int sfd = ClientConnectionNumber(bad);
    // The duplicate keeps the connection itself open. The peer notices nothing and no end of file
    // arrives, so the invalid descriptor number is the only sign of trouble.
    int spare = dup(sfd);
    close(sfd);
    CheckConnections();
    EXPECT_EQ(clients[badSlot], nullptr);
    EXPECT_EQ(clients[goodSlot], good);
    close(spare);
}

TEST_F(ConnectionTest, AClosedDescriptorInTheWaitIsFoundAndItsClientClosed) {
    ASSERT_TRUE(Listen());
    Client* bad = nullptr;
    Connect(&bad);
    ASSERT_NE(bad, nullptr);
    int slot = bad->index;
    int sfd = ClientConnectionNumber(bad);
    int spare = dup(sfd);
    close(sfd);
    // The pass that meets the bad descriptor closes its client and reports nobody ready; no
    // separate call to CheckConnections is made.
    EXPECT_TRUE(Wait().empty());
    EXPECT_EQ(clients[slot], nullptr);
    close(spare);
}

TEST_F(ConnectionTest, IgnoredClientWithBufferedRequestIsReadableAgainWhenAttended) {
    ASSERT_TRUE(Listen());
    Client* client = nullptr;
    int fd = Connect(&client);
    ASSERT_NE(client, nullptr);
    int sfd = ClientConnectionNumber(client);
    // Sent together so that the first read also brings the second request into the server's
    // buffer. The socket then has nothing more to show, and ClientsWithInput is the only record
    // that a request is waiting.
    SendAll(fd, Request(1, 1) + Request(2, 1));
    Pump([&] { return FdMaskIsSet(LastSelectMask, sfd); });
    ASSERT_EQ(StandardReadRequestFromClient(client), 4);
    ASSERT_TRUE(FdMaskIsSet(ClientsWithInput, sfd));

    IgnoreClient(client);
    EXPECT_TRUE(isItTimeToYield);
    for (const FdMask* m : {&ClientsWithInput, &AllClients, &AllSockets, &LastSelectMask})
        EXPECT_FALSE(FdMaskIsSet(*m, sfd));
    EXPECT_TRUE(Wait().empty());

    AttendClient(client);
    // Nothing new was sent, so the client can be ready only because its buffered request was
    // remembered while it was ignored.
    EXPECT_EQ(Wait(), std::vector<int>{client->index});
    EXPECT_EQ(StandardReadRequestFromClient(client), 4);
    // The first byte of a request is its opcode, and 2 is the second request: the first was not
    // delivered again.
    EXPECT_EQ(client->requestBuffer[0], 2);
}

TEST_F(ConnectionTest, ClientAcceptedDuringAGrabWaitsForItsEnd) {
    ASSERT_TRUE(Listen());
    Client* grabber = nullptr;
    Connect(&grabber);
    ASSERT_NE(grabber, nullptr);
    OnlyListenToOneClient(grabber);
    Client* late = nullptr;
    // Connect still succeeds during the grab because the fixture reads the prefix directly and
    // does not need the client on the ready list.
    int fd = Connect(&late);
    ASSERT_NE(late, nullptr);
    int sfd = ClientConnectionNumber(late);
    EXPECT_FALSE(FdMaskIsSet(AllClients, sfd));
    EXPECT_TRUE(FdMaskIsSet(SavedAllClients, sfd));
    SendAll(fd, Request(1, 1));
    // The request is on its way or already there, so several passes are tried to show that it
    // stays unreported for as long as the grab lasts.
    for (int i = 0; i < 5; i++)
        EXPECT_TRUE(Wait().empty());
    ListenToAllClients();
    std::vector<int> ready = Pump([&] { return FdMaskIsSet(LastSelectMask, sfd); });
    EXPECT_EQ(ready, std::vector<int>{late->index});
}

TEST_F(ConnectionTest, GrabImperviousClientIsServedDuringAGrab) {
    ASSERT_TRUE(Listen());
    Client* grabber = nullptr;
    Client* other = nullptr;
    Connect(&grabber);
    int fd = Connect(&other);
    ASSERT_TRUE(grabber && other);
    MakeClientGrabImpervious(other);
    OnlyListenToOneClient(grabber);
    SendAll(fd, Request(1, 1));
    int sfd = ClientConnectionNumber(other);
    EXPECT_EQ(Pump([&] { return FdMaskIsSet(LastSelectMask, sfd); }),
              std::vector<int>{other->index});
    // Made pervious again during the grab: set aside until it ends.
    MakeClientGrabPervious(other);
    // The change takes effect at once, in the middle of the grab, and is undone when the grab
    // ends.
    EXPECT_FALSE(FdMaskIsSet(AllClients, sfd));
    ListenToAllClients();
    EXPECT_TRUE(FdMaskIsSet(AllClients, sfd));
}

TEST_F(ConnectionTest, OnlyTheHighestPriorityReadyClientsAreReturned) {
    ASSERT_TRUE(Listen());
    Client* c[3] = {};
    int fds[3];
    for (int i = 0; i < 3; i++)
        fds[i] = Connect(&c[i]);
    ASSERT_TRUE(c[0] && c[1] && c[2]);
    // Higher numbers win: one client at 1 hides the two at 0, although all three have input.
    c[2]->priority = 1;
    for (int fd : fds)
        SendAll(fd, Request(1, 1));
    // Let every request arrive, then one pass sees all three readable.
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(WaitReadable(ClientConnectionNumber(c[i])));
    EXPECT_EQ(Wait(), std::vector<int>{c[2]->index});
    // No request has been read in between, so all three are still readable, and with equal
    // priorities they come back together.
    c[2]->priority = 0;
    std::vector<int> all = Wait();
    EXPECT_EQ(all.size(), 3u);
}

// A block handler that calls the signal handler directly, standing for a hang-up that arrives
// after the wait has begun but before it sleeps.
void RequestReset(pointer, struct timeval**, pointer) {
    AutoResetServer(SIGHUP);
}

TEST_F(ConnectionTest, ResetRequestedDuringTheWaitReturnsNoClients) {
    ASSERT_TRUE(Listen());
    Client* client = nullptr;
    int fd = Connect(&client);
    ASSERT_NE(client, nullptr);
    SendAll(fd, Request(1, 1));
    ASSERT_TRUE(WaitReadable(ClientConnectionNumber(client)));
    // Registered only now, because the passes that Connect runs would have requested the reset
    // already. TearDown clears the handler list and the exception flag.
    RegisterBlockAndWakeupHandlers(RequestReset, NoWakeup, nullptr);
    EXPECT_TRUE(Wait().empty());
    EXPECT_EQ(dispatchException & DispatchReset, DispatchReset);
}

TEST_F(ConnectionTest, ParentThatIgnoresUsr1IsToldWhenListenersExist) {
    ASSERT_TRUE(Listen());
    // Listen was used to choose a free display; closing its sockets lets the child open the same
    // one.
    CloseWellKnownConnections();
    // The handler may touch only a volatile sig_atomic_t, and a static needs no capture, which a
    // lambda used as a plain function pointer cannot have.
    static volatile sig_atomic_t told = 0;
    told = 0;
    OsSignal(SIGUSR1, [](int) { told = 1; });
    pid_t child = fork();
    if (child == 0) {
        // An ignored SIGUSR1 found at start-up is how a parent asks to be told; the child sets it
        // on itself and then signals this process.
        signal(SIGUSR1, SIG_IGN);
        CreateWellKnownSockets();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The child's exit may be seen before the signal has been handled, so the flag is polled for
    // about 100 ms.
    for (int i = 0; i < 100 && !told; i++)
        usleep(1000);
    EXPECT_TRUE(told);
    OsSignal(SIGUSR1, SIG_DFL);
}

} // namespace
} // namespace conntest

namespace conntest {
namespace {

TEST_F(ConnectionTest, UnknownNoListenTransportIsFatal) {
    // The display is set by hand because Listen would also open the sockets here, outside the
    // child in which the fatal exit is expected.
    displayNumber_ = FreeDisplay();
    displayText_ = std::to_string(displayNumber_);
    display = displayText_.c_str();
    protNoListen = "carrier-pigeon";
    EXPECT_EXIT(CreateWellKnownSockets(), testing::ExitedWithCode(1),
                "unable to find transport: carrier-pigeon\n(.|\n)*Failed to disable listen for "
                "carrier-pigeon");
}

TransportConnection* FailingOpen(TransportRec*, const char*, const char*, const char*) {
    return nullptr;
}

TEST_F(ConnectionTest, SomeTransportFailingIsFatalUnlessPartialNetworkIsAllowed) {
    TransportRec local{};
    local.name = "local";
    local.flags = transLocal;
    local.OpenCOTSServer = FailingOpen;
    _XSERVTransSetLocalTransport(&local);
    Bool saved = PartialNetwork;
    PartialNetwork = FALSE;
    // Listen runs in the death test's child, so the display it picks and the sockets it opens do
    // not affect the second attempt below.
    EXPECT_EXIT(Listen(), testing::ExitedWithCode(1), "Failed to establish all listening sockets");
    PartialNetwork = TRUE;
    EXPECT_TRUE(Listen());
    EXPECT_EQ(FdMaskCount(WellKnownConnections), 1);
    // PartialNetwork is global and TearDown leaves it alone.
    PartialNetwork = saved;
    CloseWellKnownConnections();
    _XSERVTransSetLocalTransport(nullptr);
}

TEST_F(ConnectionTest, ListenersSurviveAReset) {
    ASSERT_TRUE(Listen());
    FdMask before = WellKnownConnections;
    ResetWellKnownSockets();
    // Equal masks mean that the same descriptors are still listening, and the connection that
    // follows shows that they still accept.
    EXPECT_TRUE(FdMaskEqual(WellKnownConnections, before));
    EXPECT_NE(Connect(), -1);
    EXPECT_EQ(clientsMade_, 1);
}

} // namespace
} // namespace conntest
