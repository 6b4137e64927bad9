// Bytes of core events and replies that carry nothing: events lose their
// meaningless tail on the way to a proxy, replies have such bytes zeroed so
// that they differ less from each other.
#pragma once

#include "base/misc.h"

// Squishes the 32-byte event in place; the bytes to drop from its front.
int LbxSquishEvent(char* event);
// Zeroes the unused bytes of a core reply to a request of that major
// opcode, as far as length bytes of it are at hand.
void ZeroReplyPadBytes(char* reply, int length, int majorOp);
