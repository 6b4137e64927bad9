// Display-manager protocol: command-line hooks.
#pragma once

int XdmcpOptions(int argc, char* argv[], int i);
void XdmcpUseMsg();

// Session start, per-generation reset and the end of a session whose
// display connection closes.
void XdmcpInit();
void XdmcpReset();
void XdmcpCloseDisplay(int sock);
