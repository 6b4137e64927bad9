// Listing the keymap components of each kind that match a pattern: from a
// prepared listing file, or from the keymap compiler's list mode, into the
// pool a ListComponents reply carries.
#pragma once

#include "core/dispatch/client.h"
#include "core/input/inputstr.h"

// Kinds, in the request's and the reply's order.
constexpr int XkbComponentKinds = 6;

struct XkbComponentList {
    int szPool; // bytes allocated
    int nPool;  // bytes used
    CARD8* pool;
    int maxNames;
    int nFound; // names matched, stored or not
    char* patterns[XkbComponentKinds];
    int counts[XkbComponentKinds]; // names stored per kind
};

// Lists every kind in turn; Success, or the error of the first that failed.
int XkbDDXList(InputDevice* device, XkbComponentList* list, Client* client);
int XkbDDXListComponent(InputDevice* device, int kind, XkbComponentList* list, Client* client);
// Adds one listed name (the text after the flags) to the pool.
int _AddListComponent(XkbComponentList* list, int kind, unsigned flags, const char* name,
                      Client* client);
// Parses one listing line: Success with the flags and where the name
// begins, Success with name none for a line to skip, else
// BadImplementation.
int XkbParseListingLine(const char* line, unsigned* flags, const char** name);
