// A whole generation's worth of server state on a free display: the memory
// screen, the core devices, the set-up block and the listeners, with
// Dispatch running on a thread of its own while the test speaks to it as
// a client.
#pragma once

#include <gtest/gtest.h>

#include <thread>

#include "client/wire.h"
#include "core/dispatch/connblock.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/input/devices.h"
#include "core/resource/resource.h"
#include "hw/corvane/common/cvn.h"
#include "unit/os/conn_fixture.h"

class ServerFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test is a generation of its own: per-generation indices are new.
        serverGeneration++;
        std::memset(clients, 0, sizeof clients);
        std::memset(WindowTable, 0, sizeof WindowTable);
        server_ = Client{};
        InitClient(&server_, 0, nullptr);
        serverClient = &server_;
        clients[0] = &server_;
        currentMaxClients = 1;
        nextFreeClientID = 1;
        nClients = 0;
        dispatchException = 0;
        ASSERT_TRUE(InitClientResources(&server_));
        InitProcVectors();
        InitBlockAndWakeupHandlers();
        RegisterBlockAndWakeupHandlers(CapWait, NoWakeup, nullptr);
        savedDefeat_ = defeatAccessControl;
        defeatAccessControl = TRUE; // these tests are about dispatch, not access

        screenInfo = ScreenInfo{};
        screenInfo.arraySize = MAXSCREENS;
        screenInfo.numVideoScreens = -1;
        InitOutput(&screenInfo, 0, nullptr);
        ASSERT_EQ(screenInfo.numScreens, 1);
        InitInput(0, nullptr);
        ASSERT_EQ(InitAndStartDevices(), 0);
        ASSERT_TRUE(CreateConnectionBlock());

        display_ = conntest::FreeDisplay();
        ASSERT_GE(display_, 0);
        displayText_ = std::to_string(display_);
        display = displayText_.c_str();
        // An ignored SIGUSR1 would make the listeners signal our parent.
        OsSignal(SIGUSR1, SIG_DFL);
        CreateWellKnownSockets();
    }

    void TearDown() override {
        StopServer();
        CloseDownExtensions();
        CloseWellKnownConnections();
        OsSignal(SIGUSR1, SIG_DFL);
        ProcessWorkQueue();
        CloseDownDevices();
        // Resources (the default colormap among them) go before their screens.
        FreeAllResources();
        for (int i = screenInfo.numScreens - 1; i >= 0; i--) {
            Screen* pScreen = screenInfo.screens[i];
            pScreen->CloseScreen(i, pScreen);
            FreeScreen(pScreen);
            screenInfo.numScreens = i;
        }
        FreeConnectionBlock();
        ResetOsBuffers();
        InitBlockAndWakeupHandlers();
        static const CARD32 same = 0;
        SetInputCheck(&same, &same);
        std::memset(clients, 0, sizeof clients);
        serverClient = nullptr;
        currentMaxClients = 0;
        dispatchException = 0;
        defeatAccessControl = savedDefeat_;
        display = "0";
        screenInfo = ScreenInfo{};
    }

    void StartServer() {
        finished_ = false;
        thread_ = std::thread([this] {
            Dispatch();
            finished_ = true;
        });
    }
    // Ends the generation; Dispatch closes every client before it returns.
    void StopServer() {
        if (!thread_.joinable()) return;
        dispatchException |= DispatchTerminate;
        thread_.join();
    }
    // Waits for Dispatch to return by itself, at most about five seconds.
    bool ServerEnds() {
        for (int i = 0; i < 500 && !finished_; i++)
            usleep(10000);
        bool ended = finished_;
        if (ended) thread_.join();
        StopServer();
        return ended;
    }

    wire::Status Open(wire::ByteOrder order, wire::Connection& conn, wire::SetupReply& reply) {
        return wire::Connection::OpenDisplay(display_, order, conn, reply);
    }

    static void CapWait(pointer, struct timeval** pTimeout, pointer) {
        AdjustWaitForDelay(pTimeout, 20);
    }
    static void NoWakeup(pointer, int, pointer) {}

    Client server_{};
    int display_ = -1;
    std::string displayText_;
    Bool savedDefeat_ = FALSE;
    std::thread thread_;
    std::atomic<bool> finished_{false};
};
