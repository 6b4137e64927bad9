// One server generation's set-up and teardown, shared by start-up and the
// tools that run the server in-process.
#pragma once

#include "base/misc.h"

extern Bool DPMSCapableFlag;

// The defaults a generation starts from (saver and power-saving times).
void CopyGenerationDefaults();
// The request tables and the server's own client: first generation only.
void CreateServerClient();
// Everything from the server client's resources to the connection block:
// screens, root windows, devices, fonts, the root cursor.
void BeginGeneration(int argc, char* argv[]);
// Undoes BeginGeneration but for the connection block.
void TearDownGeneration();
