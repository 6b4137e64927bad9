// Local clients over the named-pipe transport of a running server: set-up in
// both byte orders, service beside TCP clients, one listener per display.
#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

#include "client/wire.h"
#include "platform/os2/os2.h"
#include "server_process.h"

using namespace wire;
using namespace std::chrono_literals;

namespace {

class PipeTransport : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server = new wiretest::ServerProcess;
        // A set-up time-out of 1 s, for the client that never announces.
        ASSERT_TRUE(server->Start({"-to", "1"}));
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    static std::string Listener() { return "\\PIPE\\cvn." + std::to_string(server->Display()); }
    static wiretest::ServerProcess* server;
};
wiretest::ServerProcess* PipeTransport::server = nullptr;

// ListExtensions: a request every client may make; its reply proves service.
bool Served(Connection& c) {
    std::uint16_t sequence = 0;
    if (c.Send(Request(c.Order(), 99), &sequence) != Status::Ok) return false;
    Answer a = c.WaitFor(sequence);
    return a.reply.has_value();
}

TEST_F(PipeTransport, ClientsConnectOverThePipeInBothByteOrders) {
    for (ByteOrder order : {ByteOrder::LSBFirst, ByteOrder::MSBFirst}) {
        Connection pipe;
        SetupReply reply;
        ASSERT_EQ(Connection::OpenPipe(Listener(), order, pipe, reply), Status::Ok);
        EXPECT_EQ(reply.status, SetupStatus::Success);
        ASSERT_FALSE(reply.screens.empty());
        EXPECT_TRUE(Served(pipe));
    }
}

TEST_F(PipeTransport, PipeAndTcpClientsAreServedTogether) {
    Connection tcp, pipe, second;
    SetupReply r1, r2, r3;
    ASSERT_EQ(Connection::OpenDisplay(server->Display(), ByteOrder::LSBFirst, tcp, r1), Status::Ok);
    ASSERT_EQ(Connection::OpenPipe(Listener(), ByteOrder::MSBFirst, pipe, r2), Status::Ok);
    ASSERT_EQ(Connection::OpenPipe(Listener(), ByteOrder::LSBFirst, second, r3), Status::Ok);
    // Each client gets an ID range of its own.
    EXPECT_NE(r1.resourceIdBase, r2.resourceIdBase);
    EXPECT_NE(r2.resourceIdBase, r3.resourceIdBase);
    for (int round = 0; round < 3; round++) {
        EXPECT_TRUE(Served(pipe));
        EXPECT_TRUE(Served(tcp));
        EXPECT_TRUE(Served(second));
    }
    // A pipe client going away leaves the others served.
    pipe.Close();
    EXPECT_TRUE(Served(tcp));
    EXPECT_TRUE(Served(second));
    EXPECT_TRUE(server->Running());
}

TEST_F(PipeTransport, AClientThatNeverAnnouncesDoesNotLockOthersOut) {
    // Holds the listener and writes nothing.
    HFILE squatter = 0;
    ULONG action = 0;
    ASSERT_EQ(DosOpen(Listener().c_str(), &squatter, &action, 0, 0, 1, 0x92, nullptr), NO_ERROR);
    Connection pipe;
    SetupReply reply;
    // The server's set-up time-out is given as 1 s below; meanwhile the
    // listener is busy and the client keeps trying.
    EXPECT_EQ(Connection::OpenPipe(Listener(), ByteOrder::LSBFirst, pipe, reply, 10s), Status::Ok);
    EXPECT_TRUE(Served(pipe));
    DosClose(squatter);
}

std::string RunToEnd(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    std::array<char, 512> buf;
    while (std::fgets(buf.data(), buf.size(), p))
        out += buf.data();
    pclose(p);
    return out;
}

TEST_F(PipeTransport, ASecondServerOnTheDisplayCannotCreateThePipe) {
    std::string d = std::to_string(server->Display());
    std::string out = RunToEnd("TMP=/tmp timeout 20 " + std::string(XC_SERVER_PATH) + " :" + d +
                               " -nolisten tcp -nolock 2>&1");
    EXPECT_NE(
        out.find("_XSERVTransOs2OpenServer: Unable to create pipe \\PIPE\\cvn." + d + ", rc=231\n"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("_XSERVTrans\tProbable cause: there is already another XServer running on "
                       "display :" +
                       d + "\n"),
              std::string::npos)
        << out;
    // With TCP switched off it has nothing left to listen on.
    EXPECT_NE(out.find("Cannot establish any listening sockets"), std::string::npos);
    EXPECT_TRUE(server->Running());
    Connection pipe;
    SetupReply reply;
    EXPECT_EQ(Connection::OpenPipe(Listener(), ByteOrder::LSBFirst, pipe, reply), Status::Ok);
}

} // namespace
