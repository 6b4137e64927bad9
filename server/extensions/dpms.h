// DPMS: the monitor's power-saving times, its enabling and its level.
#pragma once

#include "base/misc.h"

extern CARD8 DPMSCode;
