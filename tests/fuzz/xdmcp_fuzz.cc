// Any datagram given to the display-manager packet reader is decoded within
// its bytes or refused; what is decoded is exactly what the header said,
// and writing the fields back gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "os/xdmcppacket.h"

namespace {

const CARD8* begin;
const CARD8* end;

void Inside(const ARRAY8& a) {
    if (a.length == 0) return;
    if (!a.data || a.data < begin || a.data > end || a.length > end - a.data) std::abort();
}

// Writes the fields back after a header and compares with what was read.
struct Echo {
    XdmcpBuffer out;
    explicit Echo(const XdmcpHeader& h) {
        if (!XdmcpWriteHeader(&out, &h)) std::abort();
    }
    ~Echo() { XdmcpDisposeBuffer(&out); }
    void A8(const ARRAY8& a) {
        Inside(a);
        if (!XdmcpWriteARRAY8(&out, &a)) std::abort();
    }
    void C8(CARD8 v) {
        if (!XdmcpWriteCARD8(&out, v)) std::abort();
    }
    void C32(CARD32 v) {
        if (!XdmcpWriteCARD32(&out, v)) std::abort();
    }
    void Same(const CARD8* data, const XdmcpHeader& h) {
        if (out.count != XDM_HEADER_SIZE + h.length || std::memcmp(out.data, data, out.count) != 0)
            std::abort();
    }
};

// Runs one decoder from just past the header; on success the reader stands
// exactly at the body's end and the fields echo back to the same bytes.
template <typename Packet, typename Decode, typename Write>
void Try(const CARD8* data, int size, const XdmcpHeader& h, Decode decode, Write write) {
    XdmcpBuffer in;
    in.data = const_cast<CARD8*>(data);
    in.size = in.count = size;
    in.pointer = XDM_HEADER_SIZE;
    Packet p{};
    if (!decode(&in, h.length, &p)) return;
    if (in.pointer != XDM_HEADER_SIZE + h.length || in.pointer > size) std::abort();
    Echo echo(h);
    write(echo, p);
    echo.Same(data, h);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t length) {
    if (length > XDM_MAX_MSGLEN) return 0; // more than one datagram the display reads
    // A copy of exactly the datagram's size, so that any read past it is seen.
    std::vector<CARD8> copy(bytes, bytes + length);
    const CARD8* data = copy.data();
    int size = static_cast<int>(length);
    begin = data;
    end = data + size;

    XdmcpBuffer in;
    in.data = copy.data();
    in.size = in.count = size;
    XdmcpHeader h;
    if (!XdmcpReadHeader(&in, &h)) {
        if (size >= XDM_HEADER_SIZE && in.pointer != 0) std::abort();
        return 0;
    }
    if (size < XDM_HEADER_SIZE + h.length) std::abort();

    // Every decoder over every body, whatever the opcode says.
    Try<XdmcpWilling>(data, size, h, XdmcpDecodeWilling, [](Echo& e, const XdmcpWilling& p) {
        e.A8(p.authenticationName);
        e.A8(p.hostname);
        e.A8(p.status);
    });
    Try<XdmcpUnwilling>(data, size, h, XdmcpDecodeUnwilling, [](Echo& e, const XdmcpUnwilling& p) {
        e.A8(p.hostname);
        e.A8(p.status);
    });
    Try<XdmcpAccept>(data, size, h, XdmcpDecodeAccept, [](Echo& e, const XdmcpAccept& p) {
        e.C32(p.sessionID);
        e.A8(p.authenticationName);
        e.A8(p.authenticationData);
        e.A8(p.authorizationName);
        e.A8(p.authorizationData);
    });
    Try<XdmcpDecline>(data, size, h, XdmcpDecodeDecline, [](Echo& e, const XdmcpDecline& p) {
        e.A8(p.status);
        e.A8(p.authenticationName);
        e.A8(p.authenticationData);
    });
    Try<XdmcpRefuse>(data, size, h, XdmcpDecodeRefuse,
                     [](Echo& e, const XdmcpRefuse& p) { e.C32(p.sessionID); });
    Try<XdmcpFailed>(data, size, h, XdmcpDecodeFailed, [](Echo& e, const XdmcpFailed& p) {
        e.C32(p.sessionID);
        e.A8(p.status);
    });
    Try<XdmcpAlive>(data, size, h, XdmcpDecodeAlive, [](Echo& e, const XdmcpAlive& p) {
        e.C8(p.sessionRunning);
        e.C32(p.sessionID);
    });

    // The plain readers never pass the end, however far they are asked to go.
    XdmcpBuffer walk;
    walk.data = copy.data();
    walk.size = walk.count = size;
    for (int step = 0; walk.pointer <= size && step < size + 1; step++) {
        ARRAY8 a;
        CARD32 v;
        int before = walk.pointer;
        if (XdmcpReadARRAY8(&walk, &a)) {
            Inside(a);
        } else if (walk.pointer != before) {
            std::abort();
        } else if (!XdmcpReadCARD32(&walk, &v)) {
            break;
        }
    }
    return 0;
}
