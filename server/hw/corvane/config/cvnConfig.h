// The configuration file: where it is, and reading it into the layer's
// records.
#pragma once

#include <cstddef>

#include "base/misc.h"

// Reads the file CVNCONFIG names, else CVNConfig of the installation; with
// neither variable nor default file the built-in settings stay.  A fault in
// the file ends the server with its file and line.
void cvnConfig(int flags);

// Reads a configuration held in memory into the layer's records: false on
// the first fault, with "file:line: reason" in error.
Bool cvnReadConfig(const char* file, const char* text, std::size_t length, char* error,
                   std::size_t errorSize);
// Frees what reading allocated and puts the records back as they were.
void cvnFreeConfig();
