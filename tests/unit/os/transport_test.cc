// The transport layer over real loopback TCP connections.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "base/xalloc.h"
#include "os/transport/transport.h"
#include "test_sockets.h"

namespace {

using conntest::FreeDisplay;
using conntest::PortFree;
using conntest::WaitReadable;

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Copies the address into a local sockaddr_in, so the untyped buffer needs no particular
// alignment; the port comes back in host order.
int PortOf(pointer addr) {
    sockaddr_in sin;
    std::memcpy(&sin, addr, sizeof sin);
    return ntohs(sin.sin_port);
}

// Reads exactly n bytes from a raw descriptor.
std::string ReadRaw(int fd, size_t n) {
    // Gives back fewer than n bytes if nothing arrives for two seconds or the stream ends, so
    // callers compare the result with what they expect. It never takes more than n, and later
    // bytes stay in the socket.
    std::string out;
    char buf[65536];
    while (out.size() < n) {
        if (!WaitReadable(fd)) break;
        ssize_t got = read(fd, buf, std::min(sizeof buf, n - out.size()));
        if (got <= 0) break;
        out.append(buf, static_cast<size_t>(got));
    }
    return out;
}

// One address with the expected return value and parts; when ok is 0 the parts are not compared.
struct ParseCase {
    const char* address;
    int ok;
    const char* protocol;
    const char* host; // null: this machine's name
    const char* port;
};

// GoogleTest finds this by its name and argument type and prints the address for a failing case
// instead of the raw bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << '"' << c.address << '"';
}

class ParseAddress : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseAddress, Forms) {
    const ParseCase& c = GetParam();
    char hostname[256];
    _XSERVTransGetHostname(hostname, sizeof hostname);
    char *protocol, *host, *port;
    // On success the three parts are separate strings that the caller frees; on failure protocol
    // is null and there is nothing to free.
    ASSERT_EQ(_XSERVTransParseAddress(c.address, &protocol, &host, &port), c.ok);
    if (!c.ok) {
        EXPECT_EQ(protocol, nullptr);
        return;
    }
    EXPECT_STREQ(protocol, c.protocol);
    EXPECT_STREQ(host, c.host ? c.host : hostname);
    EXPECT_STREQ(port, c.port);
    Xfree(protocol);
    Xfree(host);
    Xfree(port);
}

// Without a protocol, an empty host means local and a named host means inet. A double colon means
// dnet even when tcp was asked for. An empty host is replaced by this machine's name, the port may
// be empty, and an address without a colon after the protocol part is refused.
INSTANTIATE_TEST_SUITE_P(Transport, ParseAddress,
                         testing::Values(ParseCase{":0", 1, "local", nullptr, "0"},
                                         ParseCase{"tcp/:0", 1, "tcp", nullptr, "0"},
                                         ParseCase{"tcp/box:12", 1, "tcp", "box", "12"},
                                         ParseCase{"box:3", 1, "inet", "box", "3"},
                                         ParseCase{"/:2", 1, "local", nullptr, "2"},
                                         ParseCase{"/box:2", 1, "inet", "box", "2"},
                                         ParseCase{"box::4", 1, "dnet", "box", "4"},
                                         ParseCase{"tcp/box::5", 1, "dnet", "box", "5"},
                                         ParseCase{"tcp/:", 1, "tcp", nullptr, ""},
                                         ParseCase{"nothing", 0, nullptr, nullptr, nullptr},
                                         ParseCase{"tcp/nothing", 0, nullptr, nullptr, nullptr},
                                         ParseCase{"", 0, nullptr, nullptr, nullptr}));

TEST(Transport, SelectTransportByLowerCaseName) {
    TransportRec* tcp = _XSERVTransSelectTransport("tcp");
    ASSERT_NE(tcp, nullptr);
    EXPECT_STREQ(tcp->name, "tcp");
    EXPECT_EQ(_XSERVTransSelectTransport("TCP"), tcp);
    TransportRec* inet = _XSERVTransSelectTransport("InEt");
    ASSERT_NE(inet, nullptr);
    EXPECT_EQ(inet->flags & transAlias, transAlias);
    // inet is a second name for tcp: it has its own row and flags, but works through the same
    // functions.
    EXPECT_EQ(inet->Read, tcp->Read);
    EXPECT_EQ(_XSERVTransSelectTransport("local"), nullptr); // not built in here
    EXPECT_EQ(_XSERVTransSelectTransport("bogus"), nullptr);
    EXPECT_EQ(_XSERVTransSelectTransport("tcpxxxxxxxxxxxxxxxxxx"), nullptr); // 21 characters
}

TEST(Transport, DiagnosticsArePrefixedAndKeepErrno) {
    CaptureStderr();
    // EXDEV is an error these calls have no cause to set, so finding it afterwards shows that
    // printing a diagnostic left errno as it was.
    errno = EXDEV;
    EXPECT_EQ(_XSERVTransOpenCOTSServer("noaddress"), nullptr);
    EXPECT_EQ(errno, EXDEV);
    EXPECT_EQ(_XSERVTransOpenCOTSServer("bogus/:1"), nullptr);
    EXPECT_EQ(errno, EXDEV);
    EXPECT_EQ(_XSERVTransNoListen("bogus"), -1);
    EXPECT_EQ(errno, EXDEV);
    // The comparison is exact, including the odd "TRANS(TransNoListen)" in the third message.
    EXPECT_EQ(GetCapturedStderr(), "_XSERVTransOpen: Unable to Parse address noaddress\n"
                                   "_XSERVTransOpen: Unable to find transport for bogus\n"
                                   "_XSERVTransTRANS(TransNoListen): unable to find transport: "
                                   "bogus\n");
}

TEST(Transport, HostnameIsAlwaysTerminated) {
    char full[256];
    int len = _XSERVTransGetHostname(full, sizeof full);
    EXPECT_EQ(len, static_cast<int>(std::strlen(full)));
    char small[4];
    // Filled with 'x' so that a null in the buffer can only come from the call. Four bytes hold at
    // most three characters and the null.
    std::memset(small, 'x', sizeof small);
    int n = _XSERVTransGetHostname(small, sizeof small);
    EXPECT_LE(n, 3);
    EXPECT_EQ(n, static_cast<int>(std::strlen(small)));
    // With no room even for a null, the call reports length 0.
    EXPECT_EQ(_XSERVTransGetHostname(small, 0), 0);
}

// The buffer comes from Xalloc because _XSERVTransConvertAddress may put another in its place, and
// the test releases whatever it ends up with through Xfree.
pointer MakeInet(const char* dotted, int* len) {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    inet_pton(AF_INET, dotted, &sin.sin_addr);
    pointer p = Xalloc(sizeof sin);
    std::memcpy(p, &sin, sizeof sin);
    *len = sizeof sin;
    return p;
}

TEST(Transport, ConvertAddress) {
    char hostname[256];
    int hostLen = _XSERVTransGetHostname(hostname, sizeof hostname);

    int family = AF_INET, len;
    pointer addr = MakeInet("10.1.2.3", &len);
    // The whole socket address is reduced to its four address bytes, in network order, and len and
    // family change with it.
    ASSERT_EQ(_XSERVTransConvertAddress(&family, &len, &addr), 0);
    EXPECT_EQ(family, transFamilyInternet);
    ASSERT_EQ(len, 4);
    const unsigned char want[4] = {10, 1, 2, 3};
    EXPECT_EQ(std::memcmp(addr, want, 4), 0);
    Xfree(addr);

    family = AF_INET;
    addr = MakeInet("127.0.0.1", &len);
    // A loopback address counts as local, and its bytes become this machine's name, without a null
    // in the length.
    ASSERT_EQ(_XSERVTransConvertAddress(&family, &len, &addr), 0);
    EXPECT_EQ(family, transFamilyLocal);
    EXPECT_EQ(std::string(static_cast<char*>(addr), static_cast<size_t>(len)),
              std::string(hostname, static_cast<size_t>(hostLen)));
    Xfree(addr);

    family = AF_UNIX;
    // The eight bytes are left unset, so the answer has to come from the family alone.
    addr = Xalloc(8);
    len = 8;
    ASSERT_EQ(_XSERVTransConvertAddress(&family, &len, &addr), 0);
    EXPECT_EQ(family, transFamilyLocal);
    Xfree(addr);

    // A truncated address is refused rather than read past its end.
    family = AF_INET;
    addr = Xalloc(4);
    len = 4;
    EXPECT_EQ(_XSERVTransConvertAddress(&family, &len, &addr), -1);
    Xfree(addr);

    family = AF_INET6;
    addr = Xalloc(28);
    len = 28;
    CaptureStderr();
    // A refused address stays with the caller, which is why it is freed here as in the cases that
    // succeed.
    EXPECT_EQ(_XSERVTransConvertAddress(&family, &len, &addr), -1);
    EXPECT_EQ(GetCapturedStderr(),
              "_XSERVTransConvertAddress: Unknown family type " + std::to_string(AF_INET6) + "\n");
    Xfree(addr);
}

// Listener on a free display, made the way the connection code makes it.
class Listening : public testing::Test {
  protected:
    // Ends with exactly one listener. A failed try is repeated with another display only if the
    // message says the port was taken; any other failure ends the test.
    void SetUp() override {
        // Another test process may take the same free port first: try again.
        for (int attempt = 0; attempt < 10 && count == 0; attempt++) {
            // FreeDisplay lets go of the port after trying it, so another process can still take
            // it before the listener is made.
            display = FreeDisplay();
            ASSERT_GT(display, 0);
            portText = std::to_string(display);
            CaptureStderr();
            int rc = _XSERVTransMakeAllCOTSServerListeners(portText.c_str(), &partial, &count,
                                                           &listeners);
            std::string err = GetCapturedStderr();
            ASSERT_TRUE(rc == 0 || err.find("server already running") != std::string::npos) << err;
        }
        ASSERT_EQ(count, 1);
        listener = listeners[0];
    }
    // Releases what the test left behind. Tests that close client or server themselves set them to
    // -1 or null, so nothing is closed twice. The listeners go one by one, then the array that
    // held them.
    void TearDown() override {
        if (client >= 0) close(client);
        if (server) _XSERVTransClose(server);
        for (int i = 0; i < count; i++)
            _XSERVTransClose(listeners[i]);
        Xfree(listeners);
    }
    // Connects a raw client and accepts it.
    void Accept(bool nonBlocking = true) {
        client = conntest::ConnectTo(6000 + display);
        ASSERT_GE(client, 0);
        // A listener becomes readable when a connection is waiting, so the accept below finds one.
        ASSERT_TRUE(WaitReadable(listener->fd));
        int status = 99;
        server = _XSERVTransAccept(listener, &status);
        ASSERT_NE(server, nullptr);
        EXPECT_EQ(status, transAcceptOk);
        if (nonBlocking) {
            ASSERT_EQ(_XSERVTransSetOption(server, transNonBlocking, 1), 0);
        }
    }
    // Writes until the kernel takes no more. It needs a non-blocking server connection and a
    // client that is not reading; with a blocking one the loop would hang in the write.
    void FillUntilBlocked() {
        std::string chunk(65536, 'f');
        while (_XSERVTransWrite(server, chunk.data(), static_cast<long>(chunk.size())) > 0) {
        }
        ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
    }

    int display = -1;
    std::string portText;
    // count starts at 0 so that the loop in SetUp runs and TearDown has nothing to close if no
    // listener was made.
    int partial = -1, count = 0;
    TransportConnection** listeners = nullptr;
    TransportConnection* listener = nullptr;
    TransportConnection* server = nullptr;
    int client = -1;
};

TEST_F(Listening, ListenerOnPort6000PlusDisplay) {
    EXPECT_EQ(partial, 0);
    EXPECT_STREQ(listener->transport->name, "tcp");
    EXPECT_EQ(listener->flags & transListener, transListener);
    EXPECT_STREQ(listener->port, portText.c_str());
    EXPECT_EQ(_XSERVTransGetConnectionNumber(listener), listener->fd);
    EXPECT_FALSE(_XSERVTransIsLocal(listener));
    EXPECT_EQ(_XSERVTransResetListener(listener), transResetNoop);
    int family = 0, len = 0;
    pointer addr = nullptr;
    // The address is handed over as a separate allocation, so freeing it here leaves the
    // listener's own intact.
    ASSERT_EQ(_XSERVTransGetMyAddr(listener, &family, &len, &addr), 0);
    EXPECT_EQ(family, AF_INET);
    ASSERT_EQ(len, static_cast<int>(sizeof(sockaddr_in)));
    EXPECT_EQ(PortOf(addr), 6000 + display);
    EXPECT_NE(addr, listener->addr); // a copy
    Xfree(addr);
}

TEST_F(Listening, SecondServerOnTheSameDisplayIsRefused) {
    int partial2 = -1, count2 = -1;
    // An arbitrary non-null value that is never followed; it shows that the call itself sets the
    // list to null when it fails. The counts start at -1 for the same reason.
    TransportConnection** conns = reinterpret_cast<TransportConnection**>(this);
    CaptureStderr();
    EXPECT_EQ(_XSERVTransMakeAllCOTSServerListeners(portText.c_str(), &partial2, &count2, &conns),
              -1);
    std::string err = GetCapturedStderr();
    EXPECT_EQ(count2, 0);
    EXPECT_EQ(partial2, 0);
    EXPECT_EQ(conns, nullptr);
    EXPECT_NE(err.find("_XSERVTransMakeAllCOTSServerListeners: server already running\n"),
              std::string::npos)
        << err;
    // The first listener still works.
    Accept();
}

TEST_F(Listening, CreateListenerReportsPortInUse) {
    // Opening only makes the socket, so it succeeds although the port is held; the clash shows
    // when _XSERVTransCreateListener binds it.
    TransportConnection* conn = _XSERVTransOpenCOTSServer(("tcp/:" + portText).c_str());
    ASSERT_NE(conn, nullptr);
    CaptureStderr();
    EXPECT_EQ(_XSERVTransCreateListener(conn, portText.c_str()), transAddrInUse);
    GetCapturedStderr();
    EXPECT_GE(conn->fd, 0); // the socket stays open for the caller to close
    _XSERVTransClose(conn);
}

TEST_F(Listening, AcceptRecordsBothAddresses) {
    Accept(false);
    EXPECT_EQ(server->transport, listener->transport);
    // The accepted connection shares the listener's transport but must not carry its listener
    // flag.
    EXPECT_EQ(server->flags & transListener, 0u);
    int family = 0, len = 0;
    pointer peer = nullptr;
    ASSERT_EQ(_XSERVTransGetPeerAddr(server, &family, &len, &peer), 0);
    EXPECT_EQ(family, AF_INET);
    sockaddr_in sin;
    ASSERT_EQ(len, static_cast<int>(sizeof sin));
    std::memcpy(&sin, peer, sizeof sin);
    EXPECT_EQ(ntohl(sin.sin_addr.s_addr), INADDR_LOOPBACK);
    // The peer address of a loopback client converts to the local family.
    ASSERT_EQ(_XSERVTransConvertAddress(&family, &len, &peer), 0);
    EXPECT_EQ(family, transFamilyLocal);
    Xfree(peer);
    pointer mine = nullptr;
    ASSERT_EQ(_XSERVTransGetMyAddr(server, &family, &len, &mine), 0);
    // The server's end of the connection has the listener's port, 6000 + display, not a new one.
    EXPECT_EQ(PortOf(mine), 6000 + display);
    Xfree(mine);
}

TEST_F(Listening, OptionsNonBlockingAndCloseOnExec) {
    // Accepted without the option, to show that a new connection blocks until it is told
    // otherwise.
    Accept(false);
    EXPECT_EQ(fcntl(server->fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(_XSERVTransSetOption(server, transNonBlocking, 1), 0);
    EXPECT_NE(fcntl(server->fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(_XSERVTransSetOption(server, transCloseOnExec, 1), 0);
    EXPECT_NE(fcntl(server->fd, F_GETFD) & FD_CLOEXEC, 0);
    // An unknown option is passed over and still gives 0. The tcp row's own SetOption gives -1 for
    // non-blocking, so that option is carried out by the common layer and not by the row.
    EXPECT_EQ(_XSERVTransSetOption(server, 77, 1), 0);
    EXPECT_EQ(server->transport->SetOption(server, transNonBlocking, 1), -1);
}

TEST_F(Listening, ReadWriteBothWays) {
    Accept();
    const char hello[] = "hello, server";
    // sizeof counts the null, so 14 bytes travel and the received buffer can be compared as a
    // string.
    ASSERT_EQ(write(client, hello, sizeof hello), static_cast<ssize_t>(sizeof hello));
    ASSERT_TRUE(WaitReadable(server->fd));
    long avail = 0;
    EXPECT_EQ(_XSERVTransBytesReadable(server, &avail), 0);
    EXPECT_EQ(avail, static_cast<long>(sizeof hello));
    char buf[64];
    ASSERT_EQ(_XSERVTransRead(server, buf, sizeof buf), static_cast<long>(sizeof hello));
    EXPECT_STREQ(buf, hello);

    std::string reply(10000, 'r');
    // The connection is still empty, so 10000 bytes are expected to go out in a single write.
    ASSERT_EQ(_XSERVTransWrite(server, reply.data(), static_cast<long>(reply.size())),
              static_cast<long>(reply.size()));
    EXPECT_EQ(ReadRaw(client, reply.size()), reply);
}

TEST_F(Listening, WritevSendsPiecesInOrder) {
    Accept();
    std::string a = "head", c(5000, 'c');
    char pad[3] = {0, 0, 0};
    // The second piece is empty and has no address; it must be passed over without ending the
    // transfer. The total is 4 + 5000 + 3 = 5007.
    iovec iov[4] = {{a.data(), a.size()}, {nullptr, 0}, {c.data(), c.size()}, {pad, 3}};
    long total = static_cast<long>(a.size() + c.size() + 3);
    ASSERT_EQ(_XSERVTransWritev(server, iov, 4), total);
    EXPECT_EQ(ReadRaw(client, static_cast<size_t>(total)), a + c + std::string(3, '\0'));
    // No pieces is a valid request that moves nothing, while a negative count is an error.
    EXPECT_EQ(_XSERVTransWritev(server, iov, 0), 0);
    EXPECT_EQ(_XSERVTransWritev(server, iov, -1), -1);
}

TEST_F(Listening, WritevMoreThanOneSystemCallTakes) {
    Accept();
    // More pieces than one call hands over, each a different byte.
    std::string bytes(40, '\0');
    iovec iov[40];
    // The pieces run from 'A' to 'h', all different, so a piece lost, repeated or out of order
    // where one call ends and the next begins would show.
    for (int i = 0; i < 40; i++) {
        bytes[static_cast<size_t>(i)] = static_cast<char>('A' + i);
        iov[i] = {&bytes[static_cast<size_t>(i)], 1};
    }
    ASSERT_EQ(_XSERVTransWritev(server, iov, 40), 40);
    EXPECT_EQ(ReadRaw(client, 40), bytes);
}

TEST_F(Listening, ReadvFillsPiecesAndStopsWhenNoMoreData) {
    Accept();
    const char data[] = "0123456789";
    ASSERT_EQ(write(client, data, 10), 10);
    ASSERT_TRUE(WaitReadable(server->fd));
    char a[4], b[4], c[8];
    // There is room for 16 bytes and only 10 have come: 4 and 4 fill the first two pieces, and the
    // last gets 2.
    iovec iov[3] = {{a, 4}, {b, 4}, {c, 8}};
    // A short transfer: the bytes moved so far, not an error.
    ASSERT_EQ(_XSERVTransReadv(server, iov, 3), 10);
    EXPECT_EQ(std::string(a, 4), "0123");
    EXPECT_EQ(std::string(b, 4), "4567");
    EXPECT_EQ(std::string(c, 2), "89");
    errno = 0;
    // The same call with nothing left to read gives -1, not 0, because 0 would mean that the peer
    // has closed.
    EXPECT_EQ(_XSERVTransReadv(server, iov, 3), -1);
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
}

TEST_F(Listening, NoDataNowIsWouldBlock) {
    Accept();
    char buf[16];
    errno = 0;
    EXPECT_EQ(_XSERVTransRead(server, buf, sizeof buf), -1);
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
}

TEST_F(Listening, FullSocketGivesWouldBlockThenPartialCounts) {
    Accept();
    FillUntilBlocked();
    std::string more(100, 'm');
    iovec iov[1] = {{more.data(), more.size()}};
    errno = 0;
    // When not one byte could be moved the result is an error; a count is returned only once
    // something was.
    EXPECT_EQ(_XSERVTransWritev(server, iov, 1), -1);
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
    // Drain a little: a large vector then moves only part, and says so.
    ReadRaw(client, 200000);
    // 8 MiB, in two halves of 4 MiB, is far more than the space the drain above can have made.
    std::string big(8 << 20, 'b');
    iovec bigv[2] = {{big.data(), big.size() / 2}, {big.data() + big.size() / 2, big.size() / 2}};
    long moved = _XSERVTransWritev(server, bigv, 2);
    EXPECT_GT(moved, 0);
    EXPECT_LT(moved, static_cast<long>(big.size()));
}

TEST_F(Listening, ClosedPeerReadsEndOfFileAndWritesFail) {
    Accept();
    close(client);
    // Keeps TearDown from closing the number again.
    client = -1;
    ASSERT_TRUE(WaitReadable(server->fd));
    char buf[8];
    EXPECT_EQ(_XSERVTransRead(server, buf, sizeof buf), 0);
    // Writing to the gone peer fails with an error, never a signal.
    long rc = 0;
    // The first write after the close may still succeed, since the kernel learns of the lost peer
    // only when its answer arrives; hence up to 100 tries about 1 ms apart.
    for (int i = 0; i < 100 && rc >= 0; i++) {
        rc = _XSERVTransWrite(server, "x", 1);
        if (rc >= 0) usleep(1000);
    }
    EXPECT_EQ(rc, -1);
    // Which of the two errors comes depends on whether the write meets the reset itself or a
    // connection already known to be dead.
    EXPECT_TRUE(errno == EPIPE || errno == ECONNRESET) << errno;
    iovec iov[1] = {{buf, 1}};
    EXPECT_EQ(_XSERVTransWritev(server, iov, 1), -1);
}

TEST_F(Listening, DisconnectEndsThePeersStream) {
    Accept();
    // The stream ends for the client at once, while the connection record remains and is closed by
    // TearDown.
    EXPECT_EQ(_XSERVTransDisconnect(server), 0);
    ASSERT_TRUE(WaitReadable(client));
    char buf[4];
    EXPECT_EQ(read(client, buf, sizeof buf), 0);
}

TEST_F(Listening, CloseForCloningClosesTheDescriptor) {
    Accept();
    // The number is kept because the record is gone after the call; server is then set to null so
    // that TearDown leaves it alone.
    int fd = server->fd;
    EXPECT_EQ(_XSERVTransCloseForCloning(server), 0);
    server = nullptr;
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

TEST(Transport, NoListenTcpMakesNoTcpListener) {
    TransportRec* tcp = _XSERVTransSelectTransport("tcp");
    ASSERT_NE(tcp, nullptr);
    // The name is matched without regard to case. The flag is set in the shared tcp row and would
    // stop every later listener, so it is cleared below as soon as the call under test is done.
    ASSERT_EQ(_XSERVTransNoListen("TCP"), 0);
    EXPECT_EQ(tcp->flags & transNoListen, transNoListen);
    int display = FreeDisplay();
    int partial = -1, count = -1;
    // Again a non-null value that is never followed, to show that the call stores null when no
    // listener is made.
    TransportConnection** conns = reinterpret_cast<TransportConnection**>(&display);
    EXPECT_EQ(_XSERVTransMakeAllCOTSServerListeners(std::to_string(display).c_str(), &partial,
                                                    &count, &conns),
              0);
    tcp->flags &= ~transNoListen;
    EXPECT_EQ(count, 0);
    EXPECT_EQ(partial, 0); // the refused transport is not counted as missing
    EXPECT_EQ(conns, nullptr);
    EXPECT_TRUE(PortFree(6000 + display));
}

TEST(Transport, UnknownServiceNameFails) {
    // The port text is not looked up when the socket is opened, so the unknown name is noticed
    // only when the listener is created.
    TransportConnection* conn = _XSERVTransOpenCOTSServer("tcp/:nosuchservice");
    ASSERT_NE(conn, nullptr);
    CaptureStderr();
    EXPECT_EQ(_XSERVTransCreateListener(conn, "nosuchservice"), transCreateListenerFailed);
    EXPECT_EQ(GetCapturedStderr(),
              "_XSERVTransSocketINETCreateListener: Unable to get service for nosuchservice\n");
    _XSERVTransClose(conn);
}

// Total seconds asked for through CountSleep; a test sets it to 0 before use.
int sleeps = 0;
// Stands in for the real sleep between bind attempts, so the retries take no time but can still be
// added up.
void CountSleep(unsigned seconds) {
    sleeps += static_cast<int>(seconds);
}

TEST(Transport, FailingBindIsRetriedThenTheSocketClosedOnce) {
    int display = FreeDisplay();
    std::string port = std::to_string(display);
    TransportConnection* conn = _XSERVTransOpenCOTSServer(("tcp/:" + port).c_str());
    ASSERT_NE(conn, nullptr);
    // This first bind succeeds, which is what makes the next one on the same socket fail every
    // time.
    ASSERT_EQ(_XSERVTransCreateListener(conn, port.c_str()), 0);
    // Binding a bound socket again fails with an error that is not "in use".
    TransSleepProc old = _XSERVTransSetSleep(CountSleep);
    sleeps = 0;
    CaptureStderr();
    EXPECT_EQ(_XSERVTransCreateListener(conn, std::to_string(display + 1).c_str()),
              transCreateListenerFailed);
    std::string err = GetCapturedStderr();
    _XSERVTransSetSleep(old);
    // The attempts ask for 20 seconds of waiting in all before the call gives up.
    EXPECT_EQ(sleeps, 20);
    EXPECT_EQ(err, "_XSERVTransSocketCreateListener: failed to bind listener\n"
                   "_XSERVTransSocketINETCreateListener: ...SocketCreateListener() failed\n");
    // The failed call has closed the socket, and -1 records that, so closing the connection later
    // does not touch the old number.
    EXPECT_EQ(conn->fd, -1);
    // Whatever now holds the old descriptor number survives closing the record.
    int other = socket(AF_INET, SOCK_STREAM, 0);
    // POSIX gives a new socket the lowest free number, so other most likely has the one just
    // released. A second close of the old number would shut other, and the check below would fail.
    _XSERVTransClose(conn);
    EXPECT_NE(fcntl(other, F_GETFD), -1);
    close(other);
}

} // namespace

namespace {

// Counts the calls of FailingOpen, to show that the local row was tried exactly once.
int localOpens = 0;
// Refuses every open; returning null is how a row reports that it has no connection.
TransportConnection* FailingOpen(TransportRec*, const char*, const char*, const char*) {
    localOpens++;
    return nullptr;
}

// A local row that cannot open: still counted as a transport that should
// have listened, so the start is partial.
TEST(Transport, LocalRowCountsTowardsACompleteStart) {
    // All other members are null. That is enough because the open fails and no later step has a
    // connection to work on.
    TransportRec local{};
    local.name = "local";
    local.flags = transLocal;
    local.OpenCOTSServer = FailingOpen;
    // The table now refers to this local variable, so it has to be taken out again before the test
    // returns.
    _XSERVTransSetLocalTransport(&local);
    EXPECT_EQ(_XSERVTransSelectTransport("LOCAL"), &local);

    int display = FreeDisplay();
    std::string port = std::to_string(display);
    char hostname[256];
    _XSERVTransGetHostname(hostname, sizeof hostname);
    int partial = -1, count = -1;
    TransportConnection** conns = nullptr;
    localOpens = 0;
    CaptureStderr();
    // Two transports should listen and only tcp does: the call still gives 0, with count 1 and
    // partial set to 1.
    int rc = _XSERVTransMakeAllCOTSServerListeners(port.c_str(), &partial, &count, &conns);
    std::string err = GetCapturedStderr();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(localOpens, 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(partial, 1);
    // The failed address is printed with its host filled in: an empty host has become this
    // machine's name.
    EXPECT_EQ(err, "_XSERVTransOpen: transport open failed for local/" + std::string(hostname) +
                       ":" + port +
                       "\n_XSERVTransMakeAllCOTSServerListeners: failed to open listener for "
                       "local\n");
    // The same display is used again in the loop below, so its port must be released first.
    for (int i = 0; i < count; i++)
        _XSERVTransClose(conns[i]);
    Xfree(conns);

    // Quiet: the failure prints nothing but still counts; -nolisten: not counted.
    struct Case {
        CARD32 flags;
        int partial;
    };
    // transQuiet silences the message but partial stays 1. With transNoListen the row is not
    // expected to listen at all, so one listener out of one is complete and partial is 0.
    for (Case c : {Case{transLocal | transQuiet, 1}, {transLocal | transNoListen, 0}}) {
        // Changing the variable is enough, since the registered row is this same object.
        local.flags = c.flags;
        CaptureStderr();
        rc = _XSERVTransMakeAllCOTSServerListeners(port.c_str(), &partial, &count, &conns);
        EXPECT_EQ(GetCapturedStderr(), "") << c.flags;
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(partial, c.partial) << c.flags;
        for (int i = 0; i < count; i++)
            _XSERVTransClose(conns[i]);
        Xfree(conns);
    }

    // Passing null removes the row, and the name is unknown again as it was before the test.
    _XSERVTransSetLocalTransport(nullptr);
    EXPECT_EQ(_XSERVTransSelectTransport("local"), nullptr);
}

TEST(Transport, NoConnectionlessListenersOverTcp) {
    int partial = -1, count = -1;
    TransportConnection** conns = nullptr;
    CaptureStderr();
    // Finding no transport for this kind of listener is not an error: the call gives 0 with an
    // empty list.
    EXPECT_EQ(_XSERVTransMakeAllCLTSServerListeners("1", &partial, &count, &conns), 0);
    GetCapturedStderr();
    EXPECT_EQ(count, 0);
    EXPECT_EQ(conns, nullptr);
}

} // namespace

// A display whose port would pass 65535 gets no listener, not a wrapped port
// that belongs to another display.
TEST(TcpPort, DisplaysBeyondThePortRangeAreRefused) {
    // 6000 + 59536 is 65536, the first value past the range, and would wrap to port 0. 70000 would
    // wrap to 10464, the port of display 4464. The last number does not fit even in 64 bits, so
    // the conversion must notice the overflow as well.
    for (const char* displayText : {"59536", "70000", "99999999999999999999"}) {
        // Opened for display 0 just to have a socket; the display under test is the one passed to
        // _XSERVTransCreateListener.
        TransportConnection* conn = _XSERVTransOpenCOTSServer("tcp/:0");
        ASSERT_NE(conn, nullptr);
        CaptureStderr();
        EXPECT_EQ(_XSERVTransCreateListener(conn, displayText), transCreateListenerFailed)
            << displayText;
        std::string err = GetCapturedStderr();
        EXPECT_NE(err.find("no port for display"), std::string::npos) << err;
        _XSERVTransClose(conn);
    }
}
