// Shared by the files of the authorization code only.
#pragma once

#include "os/auth.h"

// One authorization protocol: its name and its store's operations (null
// when the protocol has no such operation).
struct AuthProtocol {
    unsigned short nameLength;
    const char* name;
    int (*Add)(unsigned short dataLength, const char* data, XID id);
    XID (*Check)(unsigned short dataLength, const char* data, Client* client, const char** reason);
    void (*Reset)();
    XID (*ToID)(unsigned short dataLength, const char* data);
    int (*FromID)(XID id, unsigned short* dataLength, const char** data);
    int (*Remove)(unsigned short dataLength, const char* data);
    XID(*Generate)
    (unsigned short dataLength, const char* data, XID id, unsigned short* dataLengthOut,
     const char** dataOut);
};

// The connection table now in force.
extern const AuthConnectionFuncs* authConnection;

int MitAddCookie(unsigned short dataLength, const char* data, XID id);
XID MitCheckCookie(unsigned short dataLength, const char* data, Client* client,
                   const char** reason);
void MitResetCookie();
XID MitToID(unsigned short dataLength, const char* data);
int MitFromID(XID id, unsigned short* dataLength, const char** data);
int MitRemoveCookie(unsigned short dataLength, const char* data);
XID MitGenerateCookie(unsigned short dataLength, const char* data, XID id,
                      unsigned short* dataLengthOut, const char** dataOut);

XID AuthSecurityCheck(unsigned short dataLength, const char* data, Client* client,
                      const char** reason);

// The portable example generator of the C standard's rand.
void xdm_srand(CARD32 seed);
int xdm_rand();
