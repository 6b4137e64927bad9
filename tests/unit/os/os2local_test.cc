// The named-pipe "local" transport against clients played by the test over
// the OS/2 stand-in, in a private directory of its own.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "base/xalloc.h"
#include "os/transport/os2local.h"
#include "platform/os2/os2hooks.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Keeps every connection and client pipe a test makes, so that TearDown can release them even when
// an assertion ends the test early. Whatever a test closes by hand has to be taken off these lists
// first.
class Os2Local : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/xc-os2local-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
        os2SetPrivateDirectory(dir.c_str());
        trans = &_XSERVTransOS2LocalFuncs;
    }
    // Connections and pipes are closed while the private directory is still set; it is unset and
    // removed only after that.
    void TearDown() override {
        for (TransportConnection* c : opened)
            Close(c);
        for (HPIPE h : clientPipes)
            DosClose(h);
        os2SetPrivateDirectory(nullptr);
        std::system(("rm -rf " + dir).c_str());
    }
    // The test calls the function table directly, so it fills in the transport field itself. A
    // failed open returns null and is not recorded, which lets tests call this for opens they
    // expect to fail.
    TransportConnection* Open(const char* port) {
        TransportConnection* c = trans->OpenCOTSServer(trans, "local", "", port);
        if (c) {
            c->transport = trans;
            opened.push_back(c);
        }
        return c;
    }
    // The transport's own Close leaves the two addresses and the record to its caller, so they are
    // freed here, the record last.
    void Close(TransportConnection* c) {
        trans->Close(c);
        Xfree(c->addr);
        Xfree(c->peeraddr);
        Xfree(c);
    }
    // Needed before a manual Close, or TearDown would close and free the same connection again.
    void Forget(TransportConnection* c) { std::erase(opened, c); }
    // A client's own pipe, as the client side creates it.
    HPIPE ClientPipe(const std::string& name) {
        // The pipe is non-blocking with a single instance, so DosConnectNPipe on it returns at
        // once instead of waiting for the server.
        HPIPE h = 0;
        EXPECT_EQ(DosCreateNPipe(name.c_str(), &h, NP_ACCESS_DUPLEX, NP_NOWAIT | 1, 8192, 8192, 0),
                  NO_ERROR);
        clientPipes.push_back(h);
        return h;
    }
    // Opens the listener and writes bytes on it; the handle, or 0.
    HFILE Announce(const std::string& listener, const std::string& bytes) {
        HFILE h = 0;
        ULONG action = 0, written = 0;
        if (DosOpen(listener.c_str(), &h, &action, 0, 0, 1, 0x92, nullptr) != NO_ERROR) return 0;
        EXPECT_EQ(DosWrite(h, bytes.data(), static_cast<ULONG>(bytes.size()), &written), NO_ERROR);
        return h;
    }
    // Builds an announcement: one length byte, then the name without a null. A single byte can
    // describe at most 255 characters.
    static std::string Named(const std::string& name) {
        return std::string(1, static_cast<char>(name.size())) + name;
    }
    // Status starts at 99 so that a test can tell a status written by the transport from one left
    // alone.
    TransportConnection* Accept(TransportConnection* l, int* status) {
        *status = 99;
        TransportConnection* c = trans->Accept(l, status);
        if (c) {
            c->transport = trans;
            opened.push_back(c);
        }
        return c;
    }

    std::string dir;
    TransportRec* trans = nullptr;
    std::vector<TransportConnection*> opened;
    std::vector<HPIPE> clientPipes;
};

TEST_F(Os2Local, ListenerNamesFollowThePort) {
    struct Case {
        const char* port;
        const char* name;
    };
    // A number gets the "cvn." prefix, a port starting with a slash is used as it stands after
    // \PIPE\, and an empty port gives the default name.
    for (Case c : {Case{"0", "\\PIPE\\cvn.0"}, {"/x", "\\PIPE\\/x"}, {"", "\\PIPE\\corvane"}}) {
        TransportConnection* l = Open(c.port);
        ASSERT_NE(l, nullptr) << c.port;
        EXPECT_EQ(l->flags, transListener);
        EXPECT_EQ(l->family, 1);
        EXPECT_EQ(os2HandleFlags(l->fd), os2HandlePipe);
        EXPECT_EQ(trans->CreateListener(l, c.port), 0);
        EXPECT_EQ(trans->SetOption(l, transNonBlocking, 1), -1);
        // Taken: a client can open it, a second listener cannot be made.
        HFILE h = Announce(c.name, "");
        EXPECT_NE(h, 0u) << c.name;
        DosClose(h);
        CaptureStderr();
        EXPECT_EQ(Open(c.port), nullptr);
        std::string err = GetCapturedStderr();
        // 231 is ERROR_PIPE_BUSY: the name exists and its one instance is in use.
        EXPECT_NE(err.find(std::string("_XSERVTransOs2OpenServer: Unable to create pipe ") +
                           c.name + ", rc=231\n"),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find("\tProbable cause: there is already another XServer running on "
                           "display :" +
                           std::string(c.port) + "\n"),
                  std::string::npos);
    }
    // A port that would make a name over 255 characters is refused.
    std::string longPort(250, '7');
    CaptureStderr();
    EXPECT_EQ(Open(longPort.c_str()), nullptr);
    EXPECT_NE(GetCapturedStderr().find("is longer than 255 characters"), std::string::npos);
    std::string fits(245, '7'); // "\PIPE\cvn." and 245: 255
    EXPECT_NE(Open(fits.c_str()), nullptr);
}

TEST_F(Os2Local, AcceptOpensTheAnnouncedPipeAndTakesTheNextClient) {
    TransportConnection* l = Open("3");
    ASSERT_NE(l, nullptr);
    // The second round shows that Accept leaves the listener ready for another client without
    // being reopened.
    for (int i = 0; i < 2; i++) {
        std::string own = "\\PIPE\\client." + std::to_string(i);
        HPIPE mine = ClientPipe(own);
        HFILE h = Announce("\\PIPE\\cvn.3", Named(own));
        ASSERT_NE(h, 0u) << i;
        // One instance: nobody else gets in until the announcement is taken.
        HFILE other = 0;
        ULONG action = 0;
        EXPECT_EQ(DosOpen("\\PIPE\\cvn.3", &other, &action, 0, 0, 1, 0x92, nullptr),
                  ERROR_PIPE_BUSY);
        int status;
        TransportConnection* c = Accept(l, &status);
        ASSERT_NE(c, nullptr) << i;
        EXPECT_EQ(status, transAcceptOk);
        EXPECT_EQ(c->flags, 0u);
        EXPECT_EQ(c->family, 1);
        // The address is a 16-byte record with the family in its first two bytes and the text
        // "local" after them.
        ASSERT_EQ(c->addrlen, 16);
        EXPECT_EQ(std::string(static_cast<char*>(c->addr) + 2), "local");
        EXPECT_EQ(c->peeraddrlen, 16);
        EXPECT_EQ(DosConnectNPipe(mine), NO_ERROR);
        // Both directions.
        ULONG n = 0;
        EXPECT_EQ(DosWrite(mine, "ping", 4, &n), NO_ERROR);
        char buf[8] = {};
        long got = -1;
        // The connection does not block, so a read may give -1 before the bytes are seen; this
        // retries for about 100 ms at most.
        for (int tries = 0; tries < 100 && got < 0; tries++) {
            got = trans->Read(c, buf, sizeof buf);
            if (got < 0) usleep(1000);
        }
        EXPECT_EQ(got, 4);
        EXPECT_EQ(std::string(buf, 4), "ping");
        EXPECT_EQ(trans->Write(c, "pong", 4), 4);
        DosClose(h);
    }
}

TEST_F(Os2Local, AnnouncementsThatFailResetTheListener) {
    TransportConnection* l = Open("4");
    ASSERT_NE(l, nullptr);
    struct Case {
        std::string bytes;
        int status;          // 99: left as the caller set it
        const char* message; // expected in the log, or null
    };
    std::string dotdot = "\\PIPE\\..\\x", drive = "C:\\CONFIG.SYS", nobody = "\\PIPE\\nobody";
    // A status of 99 means the announcement was read but its pipe could not be opened;
    // transAcceptMiscError means no usable name arrived. The lone \x0c promises 12 characters that
    // never come, and \0 promises an empty name. The newline in a name is logged as "?", so a
    // client cannot start a log line of its own.
    const Case cases[] = {
        {std::string(1, '\x0c'), transAcceptMiscError, nullptr}, // the length byte only
        {Named(nobody), 99, "Open pipe \\PIPE\\nobody to client failed, rc=3\n"},
        {Named(dotdot), 99, "Open pipe \\PIPE\\..\\x to client failed, rc=123\n"},
        {Named(drive), 99, "Open pipe C:\\CONFIG.SYS to client failed, rc=123\n"},
        {Named("\\PIPE\\a\nb"), 99, "Open pipe \\PIPE\\a?b to client failed, rc=123\n"},
        {std::string(1, '\0'), transAcceptMiscError, nullptr},
    };
    for (const Case& c : cases) {
        HFILE h = Announce("\\PIPE\\cvn.4", c.bytes);
        ASSERT_NE(h, 0u);
        int status;
        CaptureStderr();
        // The announcing handle is still open here, so it is Accept that has to throw this client
        // off.
        EXPECT_EQ(Accept(l, &status), nullptr);
        std::string err = GetCapturedStderr();
        EXPECT_EQ(status, c.status);
        if (c.message) {
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
            EXPECT_NE(err.find("\tProbable cause: the client has exited or timed-out.\n"),
                      std::string::npos);
        }
        DosClose(h);
        // The listener takes the next client.
        HFILE next = Announce("\\PIPE\\cvn.4", "");
        EXPECT_NE(next, 0u) << c.bytes;
        DosClose(next);
        trans->Read(l, nullptr, 0); // attaches it and sees it gone
        ULONG rc = DosDisConnectNPipe(static_cast<HPIPE>(l->fd));
        EXPECT_EQ(rc, NO_ERROR);
        // On a non-blocking pipe this result means it is listening again with nobody attached,
        // which is the state the next case needs.
        EXPECT_EQ(DosConnectNPipe(static_cast<HPIPE>(l->fd)), ERROR_PIPE_NOT_CONNECTED);
    }
    // A 255-character name is taken whole.
    std::string longest = "\\PIPE\\" + std::string(249, 'n');
    ASSERT_EQ(longest.size(), 255u);
    HPIPE mine = ClientPipe(longest);
    HFILE h = Announce("\\PIPE\\cvn.4", Named(longest));
    int status;
    EXPECT_NE(Accept(l, &status), nullptr);
    EXPECT_EQ(status, transAcceptOk);
    EXPECT_EQ(DosConnectNPipe(mine), NO_ERROR);
    DosClose(h);
}

// The time in milliseconds that FakeClock reports; the test moves it by hand, so no real waiting
// is needed.
CARD32 fakeNow = 1000;
CARD32 FakeClock() {
    return fakeNow;
}

TEST_F(Os2Local, AnOpenerThatNeverAnnouncesIsCutOff) {
    // The clock is process-wide, so it is taken out again at the end of the test.
    _XSERVTransOs2SetClock(FakeClock);
    TransportConnection* l = Open("5");
    ASSERT_NE(l, nullptr);
    HFILE squatter = Announce("\\PIPE\\cvn.5", "");
    ASSERT_NE(squatter, 0u);
    int status;
    EXPECT_EQ(Accept(l, &status), nullptr); // nothing announced yet: waits
    EXPECT_EQ(status, 99);
    // The result is the time left until the next cut-off, or -1 when nobody is being timed. With
    // the limit at 5000 and the count begun at 1000, it gives 5000 at 1000, 1 at 5999, and at 6000
    // it drops the opener and gives -1.
    EXPECT_EQ(_XSERVTransOs2ExpireListeners(5000), 5000);
    fakeNow += 4999;
    EXPECT_EQ(_XSERVTransOs2ExpireListeners(5000), 1);
    HFILE other = 0;
    ULONG action = 0;
    EXPECT_EQ(DosOpen("\\PIPE\\cvn.5", &other, &action, 0, 0, 1, 0x92, nullptr), ERROR_PIPE_BUSY);
    fakeNow += 1;
    EXPECT_EQ(_XSERVTransOs2ExpireListeners(5000), -1);
    // The squatter has been dropped; the next client gets in.
    char c;
    ULONG n = 9;
    // NO_ERROR with 0 bytes is end of file, which shows the server side let go. n starts at 9 so
    // that the 0 must have been written by the call.
    EXPECT_EQ(DosRead(squatter, &c, 1, &n), NO_ERROR);
    EXPECT_EQ(n, 0u);
    std::string own = "\\PIPE\\late";
    HPIPE mine = ClientPipe(own);
    HFILE h = Announce("\\PIPE\\cvn.5", Named(own));
    ASSERT_NE(h, 0u);
    EXPECT_NE(Accept(l, &status), nullptr);
    EXPECT_EQ(DosConnectNPipe(mine), NO_ERROR);
    DosClose(h);
    DosClose(squatter);
    _XSERVTransOs2SetClock(nullptr);
}

TEST_F(Os2Local, ReadsWritesAndClosingOfAClientPipe) {
    TransportConnection* l = Open("6");
    ASSERT_NE(l, nullptr);
    std::string own = "\\PIPE\\rw";
    HPIPE mine = ClientPipe(own);
    HFILE h = Announce("\\PIPE\\cvn.6", Named(own));
    int status;
    TransportConnection* c = Accept(l, &status);
    ASSERT_NE(c, nullptr);
    // The announcing handle is no longer needed once Accept has opened the client's own pipe; all
    // traffic runs over that one.
    DosClose(h);
    ASSERT_EQ(DosConnectNPipe(mine), NO_ERROR);

    char buf[64];
    errno = 0;
    EXPECT_EQ(trans->Read(c, buf, sizeof buf), -1);
    EXPECT_EQ(errno, EAGAIN);
    long count = -1;
    EXPECT_EQ(trans->BytesReadable(c, &count), 0);
    EXPECT_EQ(count, 0);

    // A full pipe takes nothing: -1 with EAGAIN, never 0.
    std::string chunk(65536, 'x');
    long total = 0, n;
    // Nobody reads at the other end, so the writes must stop in the end. A result of 0 would also
    // leave the loop, and the check for -1 below would catch it.
    while ((n = trans->Write(c, chunk.data(), static_cast<long>(chunk.size()))) > 0)
        total += n;
    EXPECT_GT(total, 0);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(errno, EAGAIN);
    iovec iov[2] = {{chunk.data(), 10}, {chunk.data(), 10}};
    EXPECT_EQ(trans->Writev(c, iov, 2), -1);
    EXPECT_EQ(errno, EAGAIN);

    ULONG wrote = 0;
    EXPECT_EQ(DosWrite(mine, "abcdef", 6, &wrote), NO_ERROR);
    EXPECT_EQ(trans->BytesReadable(c, &count), 0);
    EXPECT_EQ(count, 6);
    char a[2], b[10];
    iovec in[2] = {{a, 2}, {b, 10}};
    // Six bytes fill the two of a and then four of b; the short second piece ends the transfer
    // without an error.
    EXPECT_EQ(trans->Readv(c, in, 2), 6);
    EXPECT_EQ(std::string(a, 2) + std::string(b, 4), "abcdef");

    // The client goes: the pipe is closing, reads give 0.
    std::erase(clientPipes, mine);
    DosClose(mine);
    // count held 6 from the earlier call, so the 0 below shows that it is reset even when the call
    // fails.
    EXPECT_EQ(trans->BytesReadable(c, &count), -1);
    EXPECT_EQ(errno, EPIPE);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(trans->Read(c, buf, sizeof buf), 0);
    EXPECT_EQ(trans->Write(c, "z", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    EXPECT_EQ(trans->Disconnect(c), 0);
    // The number is saved because Close frees c; flags of 0 for it afterwards show that the handle
    // was really released.
    int fd = c->fd;
    Forget(c);
    Close(c);
    EXPECT_EQ(os2HandleFlags(fd), 0u);
}

} // namespace
