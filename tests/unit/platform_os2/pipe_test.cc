// Named pipes of the stand-in, both ends played here, and the TCP/IP
// library's select entry.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/os2/os2hooks.h"
#include "support/thread_syscalls.h"

namespace {

// Plays server and client of named pipes in one process, and checks the semaphore that reports
// pipe events and the select call of the TCP/IP module. The usual path is to create the server
// pipe, open it as client, connect, and attach a semaphore under a key; a wait then says that
// something happened, and a state query says what. The fixture keeps the handles it opened and
// closes the remaining ones at the end. Each test has its own private directory, so pipe names do
// not clash.
class Pipes : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/xc-os2pipe-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
        os2SetPrivateDirectory(dir.c_str());
        os2UseRealClock();
    }
    void TearDown() override {
        // Handles are closed before the private directory is reset and deleted.
        for (HFILE h : handles)
            DosClose(h);
        os2SetPrivateDirectory(nullptr);
        std::system(("rm -rf " + dir).c_str());
    }
    // Creates a non-blocking server pipe and remembers it for TearDown. With a blocking one,
    // DosConnectNPipe would wait for a client that the same thread has yet to open.
    HPIPE Server(const char* name) {
        HPIPE h = 0;
        EXPECT_EQ(DosCreateNPipe(name, &h, NP_ACCESS_DUPLEX, NP_NOWAIT | 1, 8192, 8192, 0),
                  NO_ERROR);
        handles.push_back(h);
        return h;
    }
    APIRET Open(const char* name, HFILE& h) {
        ULONG action = 0;
        APIRET rc = DosOpen(name, &h, &action, 0, 0, 1, 0x92, nullptr);
        // A failed open leaves nothing to close.
        if (rc == NO_ERROR) handles.push_back(h);
        return rc;
    }
    // A server pipe of the name connected to its client, attached to a new
    // semaphore with key 7.
    void Attached(const char* name, HEV& sem, HPIPE& server, HFILE& client) {
        // The client opens before the server connects, so DosConnectNPipe succeeds at once. The
        // semaphore is attached last, to a pipe that is already connected.
        ASSERT_EQ(DosCreateEventSem(nullptr, &sem, DC_SEM_SHARED, 0), NO_ERROR);
        server = Server(name);
        ASSERT_EQ(Open(name, client), NO_ERROR);
        ASSERT_EQ(DosConnectNPipe(server), NO_ERROR);
        ASSERT_EQ(DosSetNPipeSem(server, sem, 7), NO_ERROR);
    }
    void Close(HFILE h) {
        // Removed from the list first, or TearDown would close the handle a second time, when its
        // number may already belong to something else.
        std::erase(handles, h);
        EXPECT_EQ(DosClose(h), NO_ERROR);
    }
    // Returns the state records up to and including the end marker. The buffer is not initialized,
    // so what follows the marker must not be read.
    std::vector<PIPESEMSTATE> States(HEV sem) {
        PIPESEMSTATE buf[16];
        EXPECT_EQ(DosQueryNPipeSemState(sem, buf, sizeof buf), NO_ERROR);
        std::vector<PIPESEMSTATE> out;
        for (const PIPESEMSTATE& s : buf) {
            out.push_back(s);
            if (s.fStatus == NPSS_EOI) break;
        }
        return out;
    }
    std::string dir;
    std::vector<HFILE> handles;
};

TEST_F(Pipes, NamesAndOneInstance) {
    HPIPE s = Server("\\PIPE\\one");
    EXPECT_EQ(os2HandleFlags(static_cast<int>(s)), os2HandlePipe);
    HPIPE again = 0;
    // Refused although spelled in another case: a name has one instance here.
    EXPECT_EQ(DosCreateNPipe("\\pipe\\ONE", &again, 0, NP_NOWAIT | 1, 0, 0, 0), ERROR_PIPE_BUSY);
    HFILE c = 0;
    const std::string tooLong = "\\PIPE\\" + std::string(250, 'x');
    EXPECT_EQ(Open("\\QUEUES\\one", c), ERROR_FILE_NOT_FOUND); // no pipe, no device
    // An empty name, a ".." component in either slash style, a control character and a name that
    // is too long.
    for (const char* bad :
         {"\\PIPE\\", "\\PIPE\\..\\one", "/pipe/a/../b", "\\PIPE\\a\x01", tooLong.c_str()})
        EXPECT_EQ(Open(bad, c), ERROR_INVALID_NAME) << bad;
    // A valid pipe name without a server gives a different code from a name outside \PIPE\.
    EXPECT_EQ(Open("\\PIPE\\nobody", c), ERROR_PATH_NOT_FOUND);

    // On a non-blocking pipe this returns at once and leaves the pipe listening.
    EXPECT_EQ(DosConnectNPipe(s), ERROR_PIPE_NOT_CONNECTED); // listening
    ASSERT_EQ(Open("/PIPE/one", c), NO_ERROR);               // "/" and case alike
    EXPECT_EQ(os2HandleFlags(static_cast<int>(c)), os2HandlePipe);
    EXPECT_EQ(DosConnectNPipe(s), NO_ERROR);
    HFILE second = 0;
    EXPECT_EQ(Open("\\PIPE\\one", second), ERROR_PIPE_BUSY);

    // Disconnecting ends the client's pipe and keeps others out until the
    // server listens again.
    EXPECT_EQ(DosDisConnectNPipe(s), NO_ERROR);
    char byte;
    // Starts at 9 so that the 0 checked below must have been written by DosRead.
    ULONG n = 9;
    EXPECT_EQ(DosRead(c, &byte, 1, &n), NO_ERROR);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(Open("\\PIPE\\one", second), ERROR_PIPE_BUSY);
    // Still reports no client, but it makes the pipe listen again, which lets the next open in.
    EXPECT_EQ(DosConnectNPipe(s), ERROR_PIPE_NOT_CONNECTED);
    EXPECT_EQ(Open("\\PIPE\\one", second), NO_ERROR);
    EXPECT_EQ(DosConnectNPipe(s), NO_ERROR);

    // Closing the server pipe frees the name.
    int fd = static_cast<int>(s);
    Close(s);
    EXPECT_EQ(os2HandleFlags(fd), 0u);
    EXPECT_EQ(Open("\\PIPE\\one", c), ERROR_PATH_NOT_FOUND);
    Server("\\PIPE\\one");
}

TEST_F(Pipes, NonBlockingReadsWritesAndPeeks) {
    HPIPE s = Server("\\PIPE\\rw");
    HFILE c = 0;
    ASSERT_EQ(Open("\\PIPE\\rw", c), NO_ERROR);
    ASSERT_EQ(DosSetNPHState(c, NP_NOWAIT), NO_ERROR);
    char buf[16];
    ULONG n = 9;
    // An open pipe with nothing in it gives ERROR_NO_DATA. A pipe whose other end is gone gives
    // NO_ERROR with a count of 0, as seen further down.
    EXPECT_EQ(DosRead(s, buf, sizeof buf, &n), ERROR_NO_DATA);
    EXPECT_EQ(n, 0u);
    ULONG state = 0;
    AVAILDATA avail;
    EXPECT_EQ(DosPeekNPipe(s, nullptr, 0, &n, &avail, &state), NO_ERROR);
    EXPECT_EQ(state, NP_STATE_CONNECTED);

    EXPECT_EQ(DosWrite(c, "hello", 5, &n), NO_ERROR);
    EXPECT_EQ(n, 5u);
    // A peek copies 2 of the 5 bytes and removes none: the read after it still gets the whole
    // word.
    EXPECT_EQ(DosPeekNPipe(s, buf, 2, &n, &avail, &state), NO_ERROR);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(avail.cbpipe, 5);
    EXPECT_EQ(DosRead(s, buf, sizeof buf, &n), NO_ERROR);
    EXPECT_EQ(std::string(buf, n), "hello");

    // A full pipe takes nothing and says so by a count of 0.
    std::string chunk(65536, 'x');
    ULONG total = 0;
    // Ends when a write succeeds with a count of 0. This relies on the server end being
    // non-blocking, since nobody reads meanwhile.
    while (DosWrite(s, chunk.data(), static_cast<ULONG>(chunk.size()), &n) == NO_ERROR && n > 0)
        total += n;
    EXPECT_GT(total, 0u);
    EXPECT_EQ(n, 0u);

    // The client goes: closing, reads give 0, writes fail.
    Close(c);
    // The peek itself still succeeds; the state tells that the client has left.
    EXPECT_EQ(DosPeekNPipe(s, nullptr, 0, &n, &avail, &state), NO_ERROR);
    EXPECT_EQ(state, NP_STATE_CLOSING);
    EXPECT_EQ(DosRead(s, buf, sizeof buf, &n), NO_ERROR);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(DosWrite(s, "z", 1, &n), ERROR_BROKEN_PIPE);
    EXPECT_EQ(DosRead(12345, buf, 1, &n), ERROR_INVALID_HANDLE);
}

// Either end tells who is at the other; a pipe nobody opened tells nothing.
TEST_F(Pipes, EachEndReportsThePeersIds) {
    HPIPE s = Server("\\PIPE\\peer");
    // Set to 1 beforehand, and again for each end, so that a call which writes nothing is likely
    // to be noticed.
    ULONG uid = 1, gid = 1;
    EXPECT_EQ(os2QueryNPipePeer(s, &uid, &gid), ERROR_PIPE_NOT_CONNECTED);
    EXPECT_EQ(os2QueryNPipePeer(12345, &uid, &gid), ERROR_INVALID_HANDLE);
    HFILE c = 0;
    ASSERT_EQ(Open("\\PIPE\\peer", c), NO_ERROR);
    // Both ends belong to this process, so both must report its own effective ids.
    for (HPIPE end : {s, static_cast<HPIPE>(c)}) {
        uid = gid = 1;
        ASSERT_EQ(os2QueryNPipePeer(end, &uid, &gid), NO_ERROR);
        EXPECT_EQ(uid, geteuid());
        EXPECT_EQ(gid, getegid());
    }
}

TEST_F(Pipes, AttachedSemaphoreIsPostedOnDataSpaceAndClose) {
    HEV sem = 0;
    HPIPE s = 0;
    HFILE c = 0;
    Attached("\\PIPE\\sem", sem, s, c);
    // A semaphore that is none is refused, and the pipe keeps its own.
    EXPECT_EQ(DosSetNPipeSem(s, 12345, 7), ERROR_INVALID_HANDLE);
    ULONG count = 0;
    // Room to write is there from the start.
    EXPECT_EQ(DosWaitEventSem(sem, 2000), NO_ERROR);
    // Reset after each wait, so that the next one succeeds on a new post and not on the old one.
    DosResetEventSem(sem, &count);
    auto states = States(sem);
    // One record for write space, with the key given when attaching, and the end marker.
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].fStatus, NPSS_WSPACE);
    EXPECT_EQ(states[0].usKey, 7);
    EXPECT_EQ(states[1].fStatus, NPSS_EOI);

    // Data.
    ULONG n = 0;
    ASSERT_EQ(DosWrite(c, "abc", 3, &n), NO_ERROR);
    EXPECT_EQ(DosWaitEventSem(sem, 2000), NO_ERROR);
    DosResetEventSem(sem, &count);
    states = States(sem);
    // The three unread bytes add a data record in front of the write space record.
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[0].fStatus, NPSS_RDATA);
    EXPECT_EQ(states[0].usKey, 7);
    EXPECT_EQ(states[0].usAvail, 3);
    EXPECT_EQ(states[1].fStatus, NPSS_WSPACE);

    // Space, after the pipe was full and the client read it.
    std::string chunk(65536, 'x');
    while (DosWrite(s, chunk.data(), static_cast<ULONG>(chunk.size()), &n) == NO_ERROR && n > 0) {
    }
    // The semaphore is posted when space returns, which needs the full state to have been noticed.
    // Draining the pipe too soon could hide the change.
    usleep(30000); // the watcher sees it full
    DosResetEventSem(sem, &count);
    char sink[65536];
    // Makes the client's reads return when the pipe is empty, so that the loop below ends.
    ASSERT_EQ(DosSetNPHState(c, NP_NOWAIT), NO_ERROR);
    while (DosRead(c, sink, sizeof sink, &n) == NO_ERROR && n > 0) {
    }
    EXPECT_EQ(DosWaitEventSem(sem, 2000), NO_ERROR);
    DosResetEventSem(sem, &count);

    // Close.
    Close(c);
    EXPECT_EQ(DosWaitEventSem(sem, 2000), NO_ERROR);
    states = States(sem);
    // The close record is looked for in the whole list, because other records may stand beside it.
    bool closed = false;
    for (auto& st : states)
        closed |= st.fStatus == NPSS_CLOSE && st.usKey == 7;
    EXPECT_TRUE(closed);
    EXPECT_EQ(states.back().fStatus, NPSS_EOI);

    // Too small a buffer: what fits, still ended.
    PIPESEMSTATE one[1];
    // With room for one record the end marker takes it, so a caller that walks the list still
    // stops.
    EXPECT_EQ(DosQueryNPipeSemState(sem, one, sizeof one), ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(one[0].fStatus, NPSS_EOI);
    // Semaphore 0 detaches the pipe, before the pipe and the semaphore are closed.
    EXPECT_EQ(DosSetNPipeSem(s, 0, 0), NO_ERROR);
    Close(s);
    EXPECT_EQ(DosCloseEventSem(sem), NO_ERROR);
}

// A MuxWait holding the semaphore keeps the pipe's watch while it waits.
TEST_F(Pipes, AMuxWaitOnTheAttachedSemaphoreEndsWhenDataArrives) {
    HEV sem = 0;
    HPIPE s = 0;
    HFILE c = 0;
    Attached("\\PIPE\\mux", sem, s, c);
    // The second field is the caller's own value, which the wait returns to name the member that
    // was posted.
    Os2SemRecord member = {sem, 0xF03};
    HMUX mux = 0;
    ASSERT_EQ(DosCreateMuxWaitSem(nullptr, &mux, 1, &member, DCMW_WAIT_ANY), NO_ERROR);
    ULONG user = 0, count = 0;
    // Room to write is there from the start.
    EXPECT_EQ(DosWaitMuxWaitSem(mux, 2000, &user), NO_ERROR);
    EXPECT_EQ(user, 0xF03u);
    // Without the reset the second wait would return at once and not depend on the writer.
    DosResetEventSem(sem, &count);
    std::thread writer([&] {
        // Gives the main thread time to be inside the wait when the data arrives.
        usleep(50000);
        ULONG n = 0;
        EXPECT_EQ(DosWrite(c, "abc", 3, &n), NO_ERROR);
    });
    user = 0;
    EXPECT_EQ(DosWaitMuxWaitSem(mux, 5000, &user), NO_ERROR);
    // Joined before the checks, since the thread uses the client handle, which must stay open
    // until its write is done.
    writer.join();
    EXPECT_EQ(user, 0xF03u);
    auto states = States(sem);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states[0].fStatus, NPSS_RDATA);
    EXPECT_EQ(states[0].usAvail, 3);
    // Taken down in reverse: the MuxWait, then the pipe's attachment, then the semaphore both
    // used.
    EXPECT_EQ(DosCloseMuxWaitSem(mux), NO_ERROR);
    EXPECT_EQ(DosSetNPipeSem(s, 0, 0), NO_ERROR);
    EXPECT_EQ(DosCloseEventSem(sem), NO_ERROR);
}

TEST(TcpIp, SelectMarksNotReadyEntriesAndFailsOnNonSockets) {
    ASSERT_EQ(os2RegisterTcpIp(), NO_ERROR);
    HMODULE hmod = 0;
    char fail[16];
    ASSERT_EQ(DosLoadModule(fail, sizeof fail, "SO32DLL", &hmod), NO_ERROR);
    PFN entry = nullptr;
    ASSERT_EQ(DosQueryProcAddr(hmod, 0, "SELECT", &entry), NO_ERROR);
    auto select = reinterpret_cast<Os2TcpSelectProc>(entry);

    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // Nothing to read on either; both writable.
    int list[4] = {sv[0], sv[1], sv[0], sv[1]};
    EXPECT_EQ(select(list, 2, 2, 0, 0), 2);
    EXPECT_EQ(list[0], -1);
    EXPECT_EQ(list[1], -1);
    EXPECT_EQ(list[2], sv[0]);
    EXPECT_EQ(list[3], sv[1]);
    // Writing to one end makes the other readable, so sv[0] stays in the list and sv[1] does not.
    ASSERT_EQ(write(sv[1], "x", 1), 1);
    int reads[2] = {sv[0], sv[1]};
    EXPECT_EQ(select(reads, 2, 0, 0, 100), 1);
    EXPECT_EQ(reads[0], sv[0]);
    EXPECT_EQ(reads[1], -1);
    // Exception sockets without out-of-band data are not ready.
    int except[1] = {sv[0]};
    EXPECT_EQ(select(except, 0, 0, 1, 0), 0);
    EXPECT_EQ(except[0], -1);

    int p[2];
    ASSERT_EQ(pipe(p), 0);
    int notSocket[1] = {p[0]};
    // A pipe descriptor makes the whole call fail with a negative result.
    EXPECT_LT(select(notSocket, 1, 0, 0, 0), 0);
    os2InjectFault(Os2Fault::TcpSelect, ERROR_INVALID_FUNCTION);
    int again[1] = {sv[0]};
    EXPECT_LT(select(again, 1, 0, 0, 0), 0);
    os2InjectFault(Os2Fault::TcpSelect, NO_ERROR);
    // The failed call left the entry as it was, and the byte written earlier is still unread, so
    // the same list now gives 1.
    EXPECT_EQ(select(again, 1, 0, 0, 0), 1);
    for (int fd : {sv[0], sv[1], p[0], p[1]})
        close(fd);
    os2UnregisterModule("SO32DLL");
}

// Registers the module and looks up its select entry. Returns null if a step fails; on success the
// caller must unregister the module.
Os2TcpSelectProc LoadSelect() {
    if (os2RegisterTcpIp() != NO_ERROR) return nullptr;
    HMODULE hmod = 0;
    char fail[16];
    PFN entry = nullptr;
    if (DosLoadModule(fail, sizeof fail, "SO32DLL", &hmod) != NO_ERROR ||
        DosQueryProcAddr(hmod, 0, "SELECT", &entry) != NO_ERROR)
        return nullptr;
    return reinterpret_cast<Os2TcpSelectProc>(entry);
}

// The server's wait over a client socket and a listening pipe: the socket
// poll takes the listener along, so the pipe check after it asks nothing
// more, and the poll of a MuxWait serves the zero-timeout select after it.
TEST_F(Pipes, TheWaitPollsOnceForSocketsAndListener) {
    ThreadSyscalls calls;
    if (!calls.Ok()) GTEST_SKIP() << "system calls cannot be counted here";
    auto select = LoadSelect();
    ASSERT_NE(select, nullptr);
    HEV sem;
    ASSERT_EQ(DosCreateEventSem(nullptr, &sem, DC_SEM_SHARED, 0), NO_ERROR);
    HPIPE listener = Server("\\PIPE\\counted");
    // Attached while the pipe has no client, so the semaphore reports on a listener.
    ASSERT_EQ(DosSetNPipeSem(listener, sem, 3), NO_ERROR);
    Os2SemRecord record{sem, 0xF03};
    HMUX mux = 0;
    ASSERT_EQ(DosCreateMuxWaitSem(nullptr, &mux, 1, &record, DC_SEM_SHARED | DCMW_WAIT_ANY),
              NO_ERROR);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // Marked as a socket by hand, so the flag word already gives the handle's kind.
    os2SetHandleFlags(sv[0], os2HandleSocket);

    int list[1] = {sv[0]};
    PIPESEMSTATE states[8];
    int ready = -1;
    APIRET rc = ERROR_INVALID_FUNCTION;
    // Around returns the number of system calls made inside it. Select and the pipe query together
    // may make just one.
    EXPECT_EQ(calls.Around([&] {
        ready = select(list, 1, 0, 0, 0);
        rc = DosQueryNPipeSemState(sem, states, sizeof states);
    }),
              1);
    EXPECT_EQ(ready, 0);
    EXPECT_EQ(rc, NO_ERROR);
    // No client has opened the pipe, so the list holds nothing but the end marker.
    EXPECT_EQ(states[0].fStatus, NPSS_EOI);

    ASSERT_EQ(write(sv[1], "x", 1), 1);
    ULONG user = 0;
    DosWaitMuxWaitSem(mux, 1000, &user);
    // The earlier select replaced the entry with -1, so it must be filled in again.
    list[0] = sv[0];
    // No system call at all: the wait above has already seen the byte on the socket.
    EXPECT_EQ(calls.Around([&] { ready = select(list, 1, 0, 0, 0); }), 0);
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(list[0], sv[0]);
    // Once only: the next select asks again, and sees what came since.
    HFILE client = 0;
    ASSERT_EQ(Open("\\PIPE\\counted", client), NO_ERROR);
    EXPECT_EQ(calls.Around([&] {
        // The entry needs no refilling this time, because the socket was ready and stayed in the
        // list.
        ready = select(list, 1, 0, 0, 0);
        rc = DosQueryNPipeSemState(sem, states, sizeof states);
    }),
              1);
    EXPECT_EQ(ready, 1);
    // A client that has opened the listening pipe is reported as data under key 3, before the
    // server calls DosConnectNPipe.
    EXPECT_EQ(states[0].fStatus, NPSS_RDATA);
    EXPECT_EQ(states[0].usKey, 3);

    EXPECT_EQ(DosCloseMuxWaitSem(mux), NO_ERROR);
    EXPECT_EQ(DosSetNPipeSem(listener, 0, 0), NO_ERROR);
    EXPECT_EQ(DosCloseEventSem(sem), NO_ERROR);
    // Forgotten before the close, since the descriptor number can be given out again for something
    // that is no socket.
    os2ForgetHandleFlags(sv[0]);
    close(sv[0]);
    close(sv[1]);
    os2UnregisterModule("SO32DLL");
}

} // namespace
