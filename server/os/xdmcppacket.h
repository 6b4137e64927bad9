// Display-manager protocol packets: the 8192-byte packet buffer, its
// big-endian readers and writers, and the decoding of every packet the
// display receives.  Decoding never reads past the datagram, and its views
// point into the buffer they were read from.
#pragma once

#include <cstddef>

#include "base/misc.h"

constexpr int XDM_PROTOCOL_VERSION = 1;
constexpr int XDM_MAX_MSGLEN = 8192;
constexpr int XDM_HEADER_SIZE = 6;

enum xdmOpCode : CARD16 {
    BROADCAST_QUERY = 1,
    QUERY = 2,
    INDIRECT_QUERY = 3,
    FORWARD_QUERY = 4,
    WILLING = 5,
    UNWILLING = 6,
    REQUEST = 7,
    ACCEPT = 8,
    DECLINE = 9,
    MANAGE = 10,
    REFUSE = 11,
    FAILED = 12,
    KEEPALIVE = 13,
    ALIVE = 14,
};

// A counted byte string, as the wire carries it; data may be null when empty.
struct ARRAY8 {
    CARD16 length = 0;
    const CARD8* data = nullptr;
};

struct XdmcpHeader {
    CARD16 version;
    CARD16 opcode;
    CARD16 length; // bytes after the header
};

// One packet being read or written: the bytes, how many are valid (reading:
// the datagram; writing: those written so far) and the position.
struct XdmcpBuffer {
    CARD8* data = nullptr;
    int size = 0;  // bytes allocated
    int count = 0; // valid bytes
    int pointer = 0;
};

// Readers: FALSE, leaving the value unspecified, when the bytes run out.
Bool XdmcpReadCARD8(XdmcpBuffer* buffer, CARD8* value);
Bool XdmcpReadCARD16(XdmcpBuffer* buffer, CARD16* value);
Bool XdmcpReadCARD32(XdmcpBuffer* buffer, CARD32* value);
Bool XdmcpReadARRAY8(XdmcpBuffer* buffer, ARRAY8* array);
Bool XdmcpReadHeader(XdmcpBuffer* buffer, XdmcpHeader* header);

// Writers: FALSE when the packet would pass the end of the buffer.
Bool XdmcpWriteCARD8(XdmcpBuffer* buffer, CARD8 value);
Bool XdmcpWriteCARD16(XdmcpBuffer* buffer, CARD16 value);
Bool XdmcpWriteCARD32(XdmcpBuffer* buffer, CARD32 value);
Bool XdmcpWriteARRAY8(XdmcpBuffer* buffer, const ARRAY8* array);
// An ARRAY16 (8-bit count, 16-bit values) and an ARRAYofARRAY8 (8-bit count).
Bool XdmcpWriteARRAY16(XdmcpBuffer* buffer, const CARD16* values, int count);
Bool XdmcpWriteARRAYofARRAY8(XdmcpBuffer* buffer, const ARRAY8* arrays, int count);
// Starts a packet: the buffer grows to hold header and body (length bytes)
// when it is smaller, and the header is written.  FALSE without memory or
// when the packet cannot fit the protocol's limit.
Bool XdmcpWriteHeader(XdmcpBuffer* buffer, const XdmcpHeader* header);
void XdmcpDisposeBuffer(XdmcpBuffer* buffer);

// The packets the display acts on, decoded from the body after the header.
struct XdmcpUnwilling {
    ARRAY8 hostname, status;
};
struct XdmcpWilling {
    ARRAY8 authenticationName, hostname, status;
};
struct XdmcpAccept {
    CARD32 sessionID;
    ARRAY8 authenticationName, authenticationData, authorizationName, authorizationData;
};
struct XdmcpDecline {
    ARRAY8 status, authenticationName, authenticationData;
};
struct XdmcpRefuse {
    CARD32 sessionID;
};
struct XdmcpFailed {
    CARD32 sessionID;
    ARRAY8 status;
};
struct XdmcpAlive {
    CARD8 sessionRunning;
    CARD32 sessionID;
};

// Each reads from the buffer's position (just past a header whose length is
// given) and is TRUE only when the fields fill exactly that length, all of
// it inside the datagram.
Bool XdmcpDecodeWilling(XdmcpBuffer* buffer, CARD16 length, XdmcpWilling* out);
Bool XdmcpDecodeUnwilling(XdmcpBuffer* buffer, CARD16 length, XdmcpUnwilling* out);
Bool XdmcpDecodeAccept(XdmcpBuffer* buffer, CARD16 length, XdmcpAccept* out);
Bool XdmcpDecodeDecline(XdmcpBuffer* buffer, CARD16 length, XdmcpDecline* out);
Bool XdmcpDecodeRefuse(XdmcpBuffer* buffer, CARD16 length, XdmcpRefuse* out);
Bool XdmcpDecodeFailed(XdmcpBuffer* buffer, CARD16 length, XdmcpFailed* out);
Bool XdmcpDecodeAlive(XdmcpBuffer* buffer, CARD16 length, XdmcpAlive* out);
