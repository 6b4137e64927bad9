// A client of the server's named-pipe transport for the end-to-end tests:
// pipeclient <display> connects through "\PIPE\cvn.<display>" (the private
// directory is the one TMPDIR names, as for the server), then for each
// line N read from its input makes N GetInputFocus round trips and answers
// "ok N".  It ends at the end of its input, or with status 1 and a line
// saying why when the set-up or a round trip fails.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "client/wire.h"

namespace {

constexpr std::uint8_t X_GetInputFocus = 43;

int Fail(const char* why) {
    std::printf("failed: %s\n", why);
    std::fflush(stdout);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) return Fail("usage: pipeclient <display>");
    wire::Connection pipe;
    wire::SetupReply reply;
    const std::string listener = std::string("\\PIPE\\cvn.") + argv[1];
    if (wire::Connection::OpenPipe(listener, wire::ByteOrder::LSBFirst, pipe, reply) !=
            wire::Status::Ok ||
        reply.status != wire::SetupStatus::Success)
        return Fail("no set-up over the pipe");
    std::printf("connected\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        const long count = std::strtol(line.c_str(), nullptr, 10);
        for (long i = 0; i < count; i++) {
            std::uint16_t sequence = 0;
            if (pipe.Send(wire::Request(pipe.Order(), X_GetInputFocus), &sequence) !=
                    wire::Status::Ok ||
                !pipe.WaitFor(sequence).reply)
                return Fail("round trip unanswered");
        }
        std::printf("ok %ld\n", count);
        std::fflush(stdout);
    }
    return 0;
}
