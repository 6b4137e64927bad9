// Display-manager protocol, the display's side: command-line options, what
// the connection, authorization and host code report to it, and its block
// and wakeup handlers.
#pragma once

#include "os/xdmcppacket.h"

struct sockaddr_in;

// Index after the option, or i when argv[i] is not one of ours.
int XdmcpOptions(int argc, char* argv[], int i);
void XdmcpUseMsg();

// A client on this descriptor was admitted (a managed session may start).
void XdmcpOpenDisplay(int fd);
void XdmcpRegisterConnection(int type, const char* address, int length);
void XdmcpRegisterBroadcastAddress(const sockaddr_in* addr);
void XdmcpRegisterAuthorization(const char* name, int length);
void XdmcpRegisterDisplayClass(const char* name, int length);
void XdmcpRegisterManufacturerDisplayID(const char* name, int length);
// Session start, per-generation reset and the end of a session whose
// display connection closes.
void XdmcpInit();
void XdmcpReset();
void XdmcpCloseDisplay(int sock);

void XdmcpBlockHandler(pointer data, struct timeval** wt, pointer pReadmask);
void XdmcpWakeupHandler(pointer data, int result, pointer pReadmask);

// Authentication mechanisms (none is registered by the server itself).
using ValidatorFunc = Bool (*)(const ARRAY8* privateData, const ARRAY8* incoming, int packetType);
using GeneratorFunc = Bool (*)(const ARRAY8* privateData, ARRAY8* outgoing, int packetType);
using AddAuthorFunc = Bool (*)(int nameLength, const char* name, int dataLength, const char* data);
void XdmcpRegisterAuthentication(const char* name, int nameLength, const char* data, int dataLength,
                                 ValidatorFunc validator, GeneratorFunc generator,
                                 AddAuthorFunc addAuth);
void XdmcpSetAuthentication(const ARRAY8* name);
