// Test doubles of the output path the font closures answer through.  The
// unit_core link wraps WriteToClient and SendErrorToClient so that output to
// clients without a connection is recorded here; clients with one go to the
// real functions.
#include "core/dispatch/client.h"
#include "core/font/dixfontsio.h"
#include "unit/core/fontfront_fixture.h"

extern "C" int __real__Z13WriteToClientP6ClientiPKc(Client* client, int count, const char* data);

extern "C" int __wrap__Z13WriteToClientP6ClientiPKc(Client* client, int count, const char* data) {
    if (client && client->connection) return __real__Z13WriteToClientP6ClientiPKc(client, count, data);
    fontfront::wire.writes.emplace_back(client, std::string(data, static_cast<std::size_t>(count)));
    return count;
}

extern "C" void __real__Z17SendErrorToClientP6Clientjjji(Client* client, unsigned majorCode,
                                                         unsigned minorCode, XID resId, int errorCode);

extern "C" void __wrap__Z17SendErrorToClientP6Clientjjji(Client* client, unsigned majorCode,
                                                         unsigned minorCode, XID resId, int errorCode) {
    if (client && client->connection) {
        __real__Z17SendErrorToClientP6Clientjjji(client, majorCode, minorCode, resId, errorCode);
        return;
    }
    fontfront::wire.errors.push_back({client, majorCode, minorCode, resId, errorCode});
}
