// The colour database is loaded on demand once it exists; nothing to open yet.
#include "os/colors.h"

Bool OsInitColors() { return TRUE; }
