// Shared by the files of host access control only.
#pragma once

#include "os/access.h"

// One address; its bytes live in the same allocation, behind the record.
struct HOST {
    short family;
    unsigned short len;
    unsigned char* addr;
    HOST* next;
};

extern HOST* validhosts;
extern HOST* selfhosts;
extern Bool AccessEnabled;
extern Bool LocalHostEnabled;

// The host family of a socket address; *len and *addr then describe the
// host's address bytes (for an internet address, the four inside saddr).
int ConvertAddr(const void* saddr, int* len, const void** addr);

bool SameHost(const HOST* host, int family, unsigned len, const void* addr);
HOST* FindHost(HOST* list, int family, unsigned len, const void* addr);
// Appends a copy to *list unless an identical entry exists; false when out
// of memory.
bool NewHost(HOST** list, int family, unsigned len, const void* addr);
