// Colour-name database.
#pragma once

#include "core/misc.h"

Bool OsInitColors();
