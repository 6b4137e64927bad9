// In-place field conversions between the clients' byte orders and float
// formats and the server's (little-endian, IEEE single).
#pragma once

#include "base/protocol.h"

void SwapCARD16(CARD8* field);
void SwapCARD32(CARD8* field);
void SwapFLOAT(CARD8* field);
void ConvertVaxToIEEE(CARD8* field);
void ConvertIEEEToVax(CARD8* field);
void SwapVaxToIEEE(CARD8* field);
// Server to client for a VAX client of the other byte order.
void SwapIEEEToVax(CARD8* field);
