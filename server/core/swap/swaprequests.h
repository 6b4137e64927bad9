// Requests of clients of the other byte order: the swapping entries of the
// core's table (built from the core's request descriptions) turn the
// request in the client's buffer into the server's order in place, then
// call the ordinary entry of the same opcode.
#pragma once

#include "core/dispatch/client.h"

struct ColorItem;

// Pixel, then red, green and blue; flags and pad stay.
void SwapColorItem(ColorItem* item);

// The swapping handler for a core opcode (1-127), or ProcBadRequest for
// the opcodes the protocol leaves unassigned.
RequestProc CoreSwappedHandler(int major);

// Turns a request the swapping handler has already turned back into the
// client's order, so that it can be read again: ChangeProperty,
// GetProperty and the four colour allocations.  False for other opcodes.
Bool UnswapHeldRequest(Client* client);

// Gives every core opcode that has an ordinary handler its swapping
// handler; the others get ProcBadRequest in both tables.  Runs after all
// ordinary handlers are registered.
void InstallSwappedRequests();
