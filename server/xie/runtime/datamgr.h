// The data manager that client data requests reach a running flo through.
#pragma once

#include "xie/runtime/texstruct.h"

extern const DataVector dataManagerVec;

// Gives every strip of the flo that still refers to the bytes [data,
// data + bytes) a buffer of its own; 0 after an Alloc error.
Bool OwnExternalStrips(FloDef* flo, const CARD8* data, CARD32 bytes);
