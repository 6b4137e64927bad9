// Display-manager protocol: command-line hooks.
#pragma once

int XdmcpOptions(int argc, char* argv[], int i);
void XdmcpUseMsg();
