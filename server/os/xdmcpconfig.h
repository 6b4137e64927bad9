// What the display-manager protocol is told before and while it runs: the
// command-line settings and what the host, authorization and
// authentication code register with it.
#pragma once

#include <netinet/in.h>

#include "os/xdmcp.h"

constexpr int MAX_BROADCAST = 10;
constexpr int MAX_MECHANISMS = 10;

// A list of owned byte strings (at most 255, the wire's 8-bit count).
struct ArrayList {
    ARRAY8* items = nullptr;
    int count = 0;
};

struct Mechanism {
    ARRAY8 name, data;
    ValidatorFunc validator;
    GeneratorFunc generator;
    AddAuthorFunc addAuth;
};

extern int XDM_INIT_STATE;
extern CARD16 xdm_udp_port;
extern Bool OneSession;
extern const char* defaultDisplayClass;
extern ARRAY8 DisplayClass;
extern ARRAY8 ManufacturerDisplayID;
extern sockaddr_in ManagerAddress;
extern sockaddr_in BroadcastAddresses[MAX_BROADCAST];
extern int NumBroadcastAddresses;
extern CARD16* ConnectionTypes; // one per connection address
extern ArrayList ConnectionAddresses;
extern ArrayList AuthorizationNames;
extern ArrayList AuthenticationNames;
extern Mechanism mechanisms[MAX_MECHANISMS];
extern int NumMechanisms;

bool SameArray(const ARRAY8& a, const void* data, int length);
// Frees every setting and registration and puts the defaults back.
void XdmcpDiscardSettings();
