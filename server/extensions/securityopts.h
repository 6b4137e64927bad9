// Command-line hook of the security extension.
#pragma once

int XSecurityOptions(int argc, char* argv[], int i);

// The site policy file named by "-sp", or null for the default.
extern const char* SecurityPolicyFile;
