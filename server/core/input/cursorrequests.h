// The cursor requests and QueryBestSize.
#pragma once

#include "core/dispatch/client.h"

int ProcCreateCursor(Client* client);
int ProcCreateGlyphCursor(Client* client);
int ProcFreeCursor(Client* client);
int ProcQueryBestSize(Client* client);
