// Clients with connection records made up by the test: a peer address taken
// from a real loopback connection (or given), a recorded output stream and
// input queue, and the server client for internal ids. Every global the
// authorization and access code keeps is put back after each test.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <map>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/xalloc.h"
#include "core/dispatch/client.h"
#include "core/resource/resource.h"
#include "os/access.h"
#include "os/auth.h"
#include "os/opaque.h"
#include "os/transport/transport.h"

namespace authtest {

// The port is given in host order. The default 0 lets bind choose a free one, which LoopbackPeer
// relies on.
inline sockaddr_in Inet(const char* dotted, int port = 0) {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, dotted, &sin.sin_addr);
    return sin;
}

// The address a client bound to `from` shows the server it connects to on
// 127.0.0.1: what accept and getpeername really give. False when this host
// cannot bind the source address.
inline bool LoopbackPeer(const char* from, sockaddr_in* peer) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at = Inet("127.0.0.1");
    socklen_t len = sizeof at;
    // The listener binds to port 0, and getsockname writes the port it was given back into at, so
    // the client below knows where to connect.
    bool ok = bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
              listen(listener, 1) == 0 &&
              getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len) == 0;
    int client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in source = Inet(from);
    // The source address must be bound before connecting, or the system picks it. One thread is
    // enough, because connect completes against the listen queue before accept is called.
    ok = ok && bind(client, reinterpret_cast<sockaddr*>(&source), sizeof source) == 0 &&
         connect(client, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
    int accepted = ok ? accept(listener, nullptr, nullptr) : -1;
    // getpeername reads len as the buffer size and overwrites it, so it is set again after its use
    // above.
    len = sizeof *peer;
    ok = accepted >= 0 && getpeername(accepted, reinterpret_cast<sockaddr*>(peer), &len) == 0;
    if (accepted >= 0) close(accepted);
    close(client);
    close(listener);
    return ok;
}

// What the connection callbacks answer from and record into for one client. Tests set proxy,
// authId or failInsert to steer the code, and read authorized, written and inserted afterwards.
struct FakeConnection {
    TransportConnection* trans = nullptr;
    Client* proxy = nullptr;
    int fd = -1;
    XID authId = 0;
    bool authorized = false;
    bool failInsert = false;
    std::string written;
    std::string inserted;
};

class AuthFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        std::memset(clients, 0, sizeof clients);
        server_ = Client{};
        serverClient = &server_;
        clients[0] = &server_;
        currentMaxClients = 1;
        ASSERT_TRUE(InitClientResources(&server_));

        savedDisplay_ = display;
        savedDefeat_ = defeatAccessControl;
        savedAudit_ = auditTrailLevel;
        // The value is copied because setenv below may invalidate the pointer. hadRoot_ tells an
        // unset variable from an empty one, so that TearDown can restore either.
        const char* root = std::getenv("X11ROOT");
        savedRoot_ = root ? root : "";
        hadRoot_ = root != nullptr;

        char dirTemplate[] = "/tmp/authtestXXXXXX";
        ASSERT_NE(mkdtemp(dirTemplate), nullptr);
        dir_ = dirTemplate;
        setenv("X11ROOT", dir_.c_str(), 1);

        display = "7";
        defeatAccessControl = FALSE;
        auditTrailLevel = 1;
        // The callbacks find the fixture through current_, so it is set before they are installed.
        // The resets come last, when display, X11ROOT and the callbacks are in place, and so read
        // the test's empty directory.
        current_ = this;
        SetAuthConnectionFuncs(&funcs);
        InitAuthorization(nullptr);
        ResetAuthorization();
        ResetHosts(display);
    }

    void TearDown() override {
        // The resets run while the callbacks, clients and test directory still exist. Only then
        // are the callbacks removed and the clients freed, and the saved globals come back at the
        // end.
        ResetAuthorization();
        InitAuthorization(nullptr);
        ResetHosts(display);
        SetAuthConnectionFuncs(nullptr);
        current_ = nullptr;
        for (auto& [client, conn] : conns_) {
            if (conn.trans) _XSERVTransFreeConnInfo(conn.trans);
            clients[client->index] = nullptr;
            Xfree(client);
        }
        conns_.clear();
        FreeAllResources();
        clients[0] = nullptr;
        serverClient = nullptr;
        currentMaxClients = 0;
        display = savedDisplay_;
        defeatAccessControl = savedDefeat_;
        auditTrailLevel = savedAudit_;
        if (hadRoot_)
            setenv("X11ROOT", savedRoot_.c_str(), 1);
        else
            unsetenv("X11ROOT");
        std::string rm = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(rm.c_str()), 0);
    }

    // A client in slot index whose connection's peer is the given address
    // (null: no transport connection, as behind a proxy).
    Client* NewClient(int index, const void* peer, int peerLength) {
        auto* client = static_cast<Client*>(Xcalloc(sizeof(Client)));
        client->index = index;
        client->idBase = static_cast<XID>(index) << CLIENTOFFSET;
        clients[index] = client;
        // Keeps the limit one above the highest slot in use: index 5 makes it 6. Slot 0 is the
        // server client's, so tests number theirs from 1.
        if (index >= currentMaxClients) currentMaxClients = index + 1;
        FakeConnection& conn = conns_[client];
        // Just a recognizable number; no descriptor is opened for it.
        conn.fd = 100 + index;
        if (peer) {
            conn.trans = static_cast<TransportConnection*>(Xcalloc(sizeof(TransportConnection)));
            conn.trans->fd = conn.fd;
            conn.trans->family = AF_INET;
            // With length 0 the address stays null although the connection exists. Otherwise it is
            // copied, as the caller's address may be a local variable, as in InetClient.
            if (peerLength > 0) {
                conn.trans->peeraddr = Xalloc(static_cast<unsigned long>(peerLength));
                std::memcpy(conn.trans->peeraddr, peer, static_cast<size_t>(peerLength));
            }
            conn.trans->peeraddrlen = peerLength;
        }
        return client;
    }

    // Makes up the peer address without opening a socket, so it works for addresses this host
    // cannot bind.
    Client* InetClient(int index, const char* dotted) {
        sockaddr_in sin = Inet(dotted, 4000 + index);
        return NewClient(index, &sin, sizeof sin);
    }

    // Throws for a client that NewClient did not make, the server client included. The callbacks
    // below go through it and share that limit.
    FakeConnection& Conn(Client* client) { return conns_.at(client); }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // The callbacks are plain function pointers with no context argument, so they reach the
    // running fixture through this static pointer.
    static AuthFixture* current_;
    std::map<Client*, FakeConnection> conns_;
    std::string dir_;

  private:
    static TransportConnection* TransportOf(Client* c) { return current_->Conn(c).trans; }
    static Client* ProxyClientOf(Client* c) { return current_->Conn(c).proxy; }
    static int DescriptorOf(Client* c) { return current_->Conn(c).fd; }
    static XID AuthorizationIDOf(Client* c) { return current_->Conn(c).authId; }
    static void SetAuthorized(Client* c, XID id) {
        current_->Conn(c).authId = id;
        current_->Conn(c).authorized = true;
    }
    // Reports the full count, so the code under test sees a complete write.
    static int Write(Client* c, int count, const char* buf) {
        current_->Conn(c).written.append(buf, static_cast<size_t>(count));
        return count;
    }
    static Bool Insert(Client* c, const char* data, int count) {
        FakeConnection& conn = current_->Conn(c);
        if (conn.failInsert) return FALSE;
        // New data goes in front of what is already queued: inserting "b" and then "a" leaves
        // "ab".
        conn.inserted.insert(0, data, static_cast<size_t>(count));
        return TRUE;
    }
    // The entries are matched by position, so their order must follow the fields of
    // AuthConnectionFuncs.
    static constexpr AuthConnectionFuncs funcs = {
        TransportOf, ProxyClientOf, DescriptorOf, AuthorizationIDOf, SetAuthorized, Write, Insert,
    };

    // Lives in the fixture and not in conns_, so the loop in TearDown does not pass it to Xfree.
    Client server_{};
    const char* savedDisplay_ = nullptr;
    Bool savedDefeat_ = FALSE;
    int savedAudit_ = 1;
    std::string savedRoot_;
    bool hadRoot_ = false;
};

inline AuthFixture* AuthFixture::current_ = nullptr;

} // namespace authtest
