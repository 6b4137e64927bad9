// Test doubles of the output path the font closures and request handlers
// answer through: for the whole suite, output to clients without a
// connection is recorded in fontfront::wire; clients with one are served
// as in the server.
#include <gtest/gtest.h>

#include "core/dispatch/client.h"
#include "core/dispatch/dispatch.h"
#include "os/io.h"
#include "unit/core/fontfront_fixture.h"

namespace {

int RecordWrite(Client* client, int count, const char* data) {
    fontfront::wire.writes.emplace_back(client, std::string(data, static_cast<std::size_t>(count)));
    return count;
}

void RecordError(Client* client, unsigned majorCode, unsigned minorCode, XID resId, int errorCode) {
    fontfront::wire.errors.push_back({client, majorCode, minorCode, resId, errorCode});
}

class RecordedOutput : public ::testing::Environment {
  public:
    void SetUp() override {
        unconnectedWriter = RecordWrite;
        unconnectedErrorWriter = RecordError;
    }
    void TearDown() override {
        unconnectedWriter = nullptr;
        unconnectedErrorWriter = nullptr;
    }
};

[[maybe_unused]] ::testing::Environment* const recordedOutput =
    ::testing::AddGlobalTestEnvironment(new RecordedOutput);

} // namespace
