// Building, editing, ordering, preparing and freeing a photoflo's graph
// from the element list of a request; element definitions, band formats
// and the reply that carries client data.
#pragma once

#include <cstddef>

#include "base/misc.h"
#include "xie/runtime/flodef.h"

struct Client;

// Element types 0-37.
constexpr int xieNumElementTypes = 38;

// Parses the element (whose length lies within the list) into a new
// definition, or records a flo error and gives null.
using ElementParser = PEDef* (*)(FloDef* flo, CARD16 phototag, const xieTypElement* pe);
extern ElementParser MakeTable[xieNumElementTypes];
// The parser of every type whose element is not built: an Element flo
// error.
PEDef* ElementNotImplemented(FloDef* flo, CARD16 phototag, const xieTypElement* pe);

// A new graph of count elements from the list's bytes, whose headers are
// in the server's order (the element fields in the client's).  Flo errors are
// recorded in it; null when memory runs out, or with *badLength set when
// an element's length is 0 or passes the list's end.
FloDef* MakeFlo(Client* client, CARD16 count, CARD8* elements, std::size_t bytes, Bool* badLength);
// Replaces the parameters of elements first to last with those of the
// list; non-zero on success, else 0 with a flo error recorded or with
// *badLength set.  A failed edit leaves every element as it was.
Bool EditFlo(FloDef* flo, CARD16 first, CARD16 last, CARD8* elements, std::size_t bytes,
             Bool* badLength);
// Runs every ordered element's preparation; the flo's error state tells.
void PrepFlo(FloDef* flo);
int FreeFlo(FloDef* flo);

// A zero-filled definition with inputs InputDefs, an elemRaw of rawSize
// bytes and an elemPvt of pvtSize bytes (none for 0); null when memory
// runs out.
PEDef* MakePEDef(std::size_t inputs, std::size_t rawSize, std::size_t pvtSize);
// Accepts null; always null.
PEDef* FreePEDef(PEDef* ped);

// Bits a pixel of that many levels needs (levels 0 stands for 2^32).
CARD8 DepthFromLevels(CARD32 levels);
// Derives depth, class, stride and pitch of every output band from its
// levels; 0 when some band's levels (or its pitch) cannot be had.
Bool UpdateFormatfromLevels(PEDef* ped);

// One GetClientData reply with count bytes of data, to the flo's reqClient.
void SendClientData(FloDef* flo, PEDef* ped, CARD8* data, CARD32 count, CARD8 swapUnit,
                    CARD8 state);
