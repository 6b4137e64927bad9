// Display-manager protocol: command-line hooks and what the connection
// and authorization code report to it.
#pragma once

struct sockaddr_in;

int XdmcpOptions(int argc, char* argv[], int i);
void XdmcpUseMsg();

// A client on this descriptor was admitted (a managed session may start).
void XdmcpOpenDisplay(int fd);
void XdmcpRegisterConnection(int type, const char* address, int length);
void XdmcpRegisterBroadcastAddress(const sockaddr_in* addr);
void XdmcpRegisterAuthorization(const char* name, int length);
// Session start, per-generation reset and the end of a session whose
// display connection closes.
void XdmcpInit();
void XdmcpReset();
void XdmcpCloseDisplay(int sock);
