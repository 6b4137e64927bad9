// Colour-name database.
#pragma once

#include "base/misc.h"

// Loads the database once; false (and a message) when the file is missing,
// in which case a later call tries again.
Bool OsInitColors();
// 16-bit components of a named colour; the name need not be terminated.
Bool OsLookupColor(int screen, const char* name, unsigned len, unsigned short* pred,
                   unsigned short* pgreen, unsigned short* pblue);
