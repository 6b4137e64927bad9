// Walks of output-command lists through the incoming and outgoing converter
// tables.
#pragma once

#include "base/protocol.h"
#include "pex/protocol/pexcontext.h"

// The highest output-command element type.
constexpr int PEX_MAX_OC_TYPE = 104;

// Converts `count` output commands from `p` in place, none touching `end`
// or beyond. `swap` is the context's procedures as they are (the walk makes
// the outgoing form itself). Incoming (client to server), each header is
// converted before its command's converter runs; outgoing, after. `table`
// is cPEXOutputCmd or uPEXOutputCmd; nullptr only checks the lengths and
// types of commands already in server order. Returns the address behind
// the last command, or nullptr at the first command that does not fit
// (fewer than 4 bytes left, length 0 or past `end`, contents longer than
// the length) or has an element type outside 1..104; the commands before it
// stay converted.
CARD8* WalkOutputCommands(const PexSwapProcs* swap, const PexOutputCmdProc* table, CARD8* p,
                          const CARD8* end, CARD32 count, bool incoming);
