// The driver's accelerated primitives, installed in the acceleration
// records by the family's AccelInit.
#pragma once

// The shift Shiftbpp last used.
extern int Bppshift;

void GLINTAccelInit();
void PermediaAccelInit();
void Permedia2AccelInit();
// Returns when the drawing engine is idle; a chip that never answers is
// fatal after about a second.
void GLINTSync();
// x in 32-bit-word units of the present depth; stores the shift used.
int Shiftbpp(int x);
