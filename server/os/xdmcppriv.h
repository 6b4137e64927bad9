// The display's protocol states and what tests observe and replace.
#pragma once

#include <sys/types.h>

#include "os/xdmcp.h"

enum XdmcpStateNumber {
    XDM_QUERY = 0,
    XDM_BROADCAST,
    XDM_INDIRECT,
    XDM_COLLECT_QUERY,
    XDM_COLLECT_BROADCAST_QUERY,
    XDM_COLLECT_INDIRECT_QUERY,
    XDM_START_CONNECTION,
    XDM_AWAIT_REQUEST_RESPONSE,
    XDM_AWAIT_MANAGE_RESPONSE,
    XDM_MANAGE,
    XDM_RUN_SESSION,
    XDM_OFF,
    XDM_AWAIT_USER_INPUT,
    XDM_KEEPALIVE,
    XDM_AWAIT_ALIVE_RESPONSE,
};

struct XdmcpStatus {
    int state;
    CARD32 timeOutTime; // 0: none
    int timeOutRtx;
    int keepaliveDormancy; // seconds
    CARD32 sessionID;
    int sessionSocket;
    int socket; // the UDP socket, -1 when closed
};
XdmcpStatus XdmcpGetStatus();

// Every datagram goes out through this; the count sent or -1.
using XdmcpSendProc = ssize_t (*)(int fd, const void* data, size_t length, const sockaddr_in* to);
// Null puts back the real send; returns the previous procedure.
XdmcpSendProc XdmcpSetSendProc(XdmcpSendProc send);
// Closes the socket and forgets every option and registration, as a fresh
// process has them.
void XdmcpDiscard();
