// Test doubles of the output path the font closures answer through.
#include "core/dixfontsio.h"
#include "unit/core/fontfront_fixture.h"

int WriteToClient(Client* client, int count, const char* data) {
    fontfront::wire.writes.emplace_back(client, std::string(data, static_cast<std::size_t>(count)));
    return count;
}

void SendErrorToClient(Client* client, unsigned majorCode, unsigned minorCode, XID resId,
                       int errorCode) {
    fontfront::wire.errors.push_back({client, majorCode, minorCode, resId, errorCode});
}
