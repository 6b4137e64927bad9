// The font requests: open, close, query, list, list with information and
// text extents.
#pragma once

#include "pex/protocol/pexcontext.h"

int PEXOpenFont(PexClientContext* ctx, CARD8* request);
int PEXCloseFont(PexClientContext* ctx, CARD8* request);
int PEXQueryFont(PexClientContext* ctx, CARD8* request);
int PEXListFonts(PexClientContext* ctx, CARD8* request);
int PEXListFontsWithInfo(PexClientContext* ctx, CARD8* request);
int PEXQueryTextExtents(PexClientContext* ctx, CARD8* request);
