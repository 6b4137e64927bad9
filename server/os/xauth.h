// Records of the authority file: family, address, display number, protocol
// name and data, each string a 16-bit big-endian length and its bytes.
#pragma once

#include <cstdio>

struct Xauth {
    unsigned short family;
    unsigned short address_length;
    char* address; // null when the length is 0, as for every string here
    unsigned short number_length;
    char* number;
    unsigned short name_length;
    char* name;
    unsigned short data_length;
    char* data;
};

// The next record, or null at the end of the file or on a short read.
Xauth* XauReadAuth(std::FILE* file);
// Frees a record; the data bytes are cleared first.
void XauDisposeAuth(Xauth* auth);
