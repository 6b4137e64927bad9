// What the error and event senders need of a photoflo and its elements;
// the graph's records grow from these.
#pragma once

#include "base/misc.h"

struct Client;

// The head every element of a photoflo starts with.
struct xieTypElement {
    CARD16 elemType;
    CARD16 elemLength; // in 4-byte units
};

struct PEDef {
    CARD16 phototag;
    xieTypElement* elemRaw; // the element as the client sent it
};

struct FloDef {
    XID floID;
    XID spaceID; // 0 for a stored photoflo
    Client* execClient;
    // A flo error packet in host order; byte 11 (the code) is the
    // photoflo's error state.
    CARD8 errorImage[32];
    // The next event, in host order, its code an offset from the base.
    CARD8 eventImage[32];
};

// The photoflo's recorded error code, 0 while none.
inline CARD8 FloErrorCode(const FloDef* flo) {
    return flo->errorImage[11];
}
