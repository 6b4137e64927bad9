// In-place field conversions between the clients' byte orders and float
// formats and the server's (little-endian, IEEE single).
//
// Values both formats hold as normal numbers convert exactly both ways, and
// the largest VAX magnitude stands for infinity. The rest, one fixed rule
// each: IEEE NaNs and exponents 254 and 255 become the largest VAX magnitude
// with their sign; IEEE zeros and subnormals become VAX 0; VAX words of
// exponent 0 become +0.0; VAX exponents 1 and 2 (below the single range)
// become a zero of their sign.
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
