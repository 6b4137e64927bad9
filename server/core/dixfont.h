// The font front end's state that other core modules read.
#pragma once

#include "core/misc.h"

struct Client;
struct Font;

// The font of new GCs; none until the default font is opened.
extern Font* defaultFont;

// Opens a font by name as a resource of the client (Success, Name or Alloc).
int OpenFont(Client* client, XID fid, Mask flags, unsigned lenfname, const char* pfontname);
