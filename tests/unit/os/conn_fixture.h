// Listeners on a free display and loopback clients that have completed
// connection set-up, torn down after every test.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "base/xalloc.h"
#include "core/dispatch/client.h"
#include "core/dispatch/dispatch.h"
#include "core/resource/dixutils.h"
#include "core/screen/screen.h"
#include "os/connection.h"
#include "os/io.h"
#include "os/opaque.h"
#include "os/os.h"
#include "os/osdep.h"
#include "os/waitfor.h"
#include "test_sockets.h"

namespace conntest {

// Reads up to n bytes, stopping at end of file or after ms of silence.
inline std::string ReadSome(int fd, size_t n, int ms = 2000) {
    std::string out;
    char buf[65536];
    while (out.size() < n) {
        if (!WaitReadable(fd, ms)) break;
        ssize_t got = read(fd, buf, std::min(sizeof buf, n - out.size()));
        if (got <= 0) break;
        out.append(buf, static_cast<size_t>(got));
    }
    return out;
}

// True when the peer closed the connection.
inline bool SeesEof(int fd, int ms = 2000) {
    char c;
    if (!WaitReadable(fd, ms)) return false;
    ssize_t n = read(fd, &c, 1);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

inline void SendAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// A request of opcode op, length units (16-bit field, host order), the
// body filled with fill.
inline std::string Request(CARD8 op, CARD16 units, char fill = 'x') {
    std::string r(units ? units * 4u : 4u, fill);
    r[0] = static_cast<char>(op);
    r[1] = 0;
    std::memcpy(&r[2], &units, 2);
    return r;
}

// An extended-length request: 0 in the 16-bit field, then 32-bit units.
inline std::string BigRequest(CARD8 op, CARD32 units, char fill = 'y') {
    std::string r(units >= 2 ? units * 4ul : 8ul, fill);
    r[0] = static_cast<char>(op);
    r[1] = 0;
    r[2] = r[3] = 0;
    std::memcpy(&r[4], &units, 4);
    return r;
}

// The clock every test runs on; tests move it.
inline CARD32 fakeNow = 1000;
inline CARD32 FakeClock() {
    return fakeNow;
}

class ConnFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        std::memset(clients, 0, sizeof clients);
        screenInfo = ScreenInfo{};
        server_ = Client{};
        server_.closeDownMode = RetainPermanent;
        serverClient = &server_;
        clients[0] = &server_;
        currentMaxClients = 1;
        nextFreeClientID = 1;
        nClients = 0;
        clientsMade_ = 0;
        lastSlot_ = 0;
        AddCallback(&ClientStateCallback, CountNewClients, this);
        dispatchException = 0;
        isItTimeToYield = false;
        fakeNow = 1000;
        TimerSetClock(FakeClock);
        // A pass of the wait returns when its time-out passes.
        SetInputCheck(&inputWords_[0], &inputWords_[1]);
        InitBlockAndWakeupHandlers();
        RegisterBlockAndWakeupHandlers(CapWait, NoWakeup, this);
    }

    void TearDown() override {
        for (int i = 1; i < MAXCLIENTS; i++)
            if (clients[i] == &placeholder_) clients[i] = nullptr;
        for (int i = 1; i < MAXCLIENTS; i++)
            if (clients[i]) CloseDownClient(clients[i]);
        DeleteCallbackList(&ClientStateCallback);
        nextFreeClientID = 1;
        nClients = 0;
        CloseWellKnownConnections();
        ProcessWorkQueue();
        ResetOsBuffers();
        for (int fd : peers_)
            close(fd);
        InitBlockAndWakeupHandlers();
        TimerSetClock(nullptr);
        TimerInit();
        static const CARD32 same = 0;
        SetInputCheck(&same, &same);
        clients[0] = nullptr;
        serverClient = nullptr;
        currentMaxClients = 0;
        dispatchException = 0;
        protNoListen = nullptr;
        display = "0";
    }

    // Opens the listeners on a fresh display; FALSE when none is free.
    bool Listen() {
        displayNumber_ = FreeDisplay();
        if (displayNumber_ < 0) return false;
        displayText_ = std::to_string(displayNumber_);
        display = displayText_.c_str();
        CreateWellKnownSockets();
        return true;
    }
    int Port() const { return 6000 + displayNumber_; }

    // Connects a loopback client, runs the wait until it is accepted and
    // takes its connection prefix as the dispatcher would, leaving it
    // running.  Returns the client's socket; *made is the server's record
    // (or null).
    int Connect(Client** made = nullptr) {
        int before = clientsMade_;
        int fd = ConnectTo(Port());
        if (fd >= 0) peers_.push_back(fd);
        Pump([&] { return clientsMade_ > before; });
        Client* client = clientsMade_ > before ? clients[lastSlot_] : nullptr;
        if (client && !TakePrefix(fd, client)) client = nullptr;
        if (made) *made = client;
        return fd;
    }

    // Fills every free slot, so that the next connection is refused.
    void FillClientTable() {
        for (int i = 1; i < MAXCLIENTS; i++)
            if (!clients[i]) clients[i] = &placeholder_;
    }

    // Records made since SetUp (each taking a slot).
    int clientsMade_ = 0;
    int lastSlot_ = 0;
    Client placeholder_{};

    static void CountNewClients(CallbackList**, pointer data, pointer callData) {
        auto* self = static_cast<ConnFixture*>(data);
        auto* info = static_cast<NewClientInfo*>(callData);
        if (info->client->clientState != ClientStateInitial || info->client->clientGone) return;
        self->clientsMade_++;
        self->lastSlot_ = info->client->index;
    }

    // Sends the 12-byte prefix and reads it with the fake header the server
    // put in front; then the client counts as set up.
    static bool TakePrefix(int fd, Client* client) {
        std::string prefix(12, '\0');
        prefix[0] = 'l';
        prefix[2] = 11;
        SendAll(fd, prefix);
        int sfd = ClientConnectionNumber(client);
        for (int i = 0; i < 200; i++) {
            int r = StandardReadRequestFromClient(client);
            if (r == 16) {
                client->clientState = ClientStateRunning;
                client->requestVector = ProcVector.data();
                client->sequence = 0;
                IncrementClientCount();
                isItTimeToYield = false;
                return true;
            }
            if (r < 0) return false;
            WaitReadable(sfd, 20);
        }
        return false;
    }

    // Runs passes of the wait until done() or about two seconds pass.
    // Returns the last pass's ready list.
    std::vector<int> Pump(const std::function<bool()>& done, int passes = 100) {
        std::vector<int> last;
        for (int i = 0; i < passes; i++) {
            int ready[MAXCLIENTS];
            int n = WaitForSomething(ready);
            last.assign(ready, ready + n);
            if (done()) break;
        }
        return last;
    }

    // One pass of the wait: the ready clients.
    std::vector<int> Wait() {
        int ready[MAXCLIENTS];
        int n = WaitForSomething(ready);
        return std::vector<int>(ready, ready + n);
    }

    // Time-out the wait would have used, in ms (-1: none), last pass.
    long lastTimeoutMs_ = -2;
    int capMs_ = 20;

    static void CapWait(pointer data, struct timeval** pTimeout, pointer) {
        auto* self = static_cast<ConnFixture*>(data);
        struct timeval* t = *pTimeout;
        self->lastTimeoutMs_ = t ? static_cast<long>(t->tv_sec * 1000 + t->tv_usec / 1000) : -1;
        AdjustWaitForDelay(pTimeout, static_cast<unsigned long>(self->capMs_));
    }
    static void NoWakeup(pointer, int, pointer) {}

    Client server_{};
    CARD32 inputWords_[2] = {0, 1};
    int displayNumber_ = -1;
    std::string displayText_;
    std::vector<int> peers_;
};

} // namespace conntest
