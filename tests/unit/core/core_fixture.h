// A server client and a few client slots with resource tables, torn down
// after every test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "base/xalloc.h"
#include "core/dispatch/client.h"
#include "core/resource/resource.h"
#include "core/screen/drawable.h"
#include "core/screen/screen.h"

// Sets up the global tables that resource code works on, with slot 0 as the server's own client,
// so a test can add resources without a running dispatcher.
class CoreFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        std::memset(clients, 0, sizeof clients);
        std::memset(WindowTable, 0, sizeof WindowTable);
        screenInfo = ScreenInfo{};
        server_ = Client{};
        server_.closeDownMode = RetainPermanent;
        serverClient = &server_;
        clients[0] = &server_;
        currentMaxClients = 1;
        ASSERT_TRUE(InitClientResources(&server_));
    }

    void TearDown() override {
        // Resources go first, while the client records and screens they refer to are still in
        // place.
        FreeAllResources();
        // Slot 0 is skipped because it points at the member server_, which did not come from
        // Xalloc.
        for (int i = 1; i < MAXCLIENTS; i++) {
            Xfree(clients[i]);
            clients[i] = nullptr;
        }
        clients[0] = nullptr;
        serverClient = nullptr;
        currentMaxClients = 0;
        std::memset(WindowTable, 0, sizeof WindowTable);
        screenInfo = ScreenInfo{};
    }

    // A client record in slot index, as connection acceptance makes it.
    static Client* NewClient(int index) {
        auto* client = static_cast<Client*>(Xcalloc(sizeof(Client)));
        client->index = index;
        // The slot number sits above the low CLIENTOFFSET bits, so two slots never share an id
        // base.
        client->idBase = static_cast<XID>(index) << CLIENTOFFSET;
        clients[index] = client;
        // One past the highest slot in use; filling a lower slot later leaves it alone.
        if (index >= currentMaxClients) currentMaxClients = index + 1;
        EXPECT_TRUE(InitClientResources(client));
        return client;
    }

    Client server_{};
};
