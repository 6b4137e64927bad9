// The layer's set-up of one accelerated screen from its driver's
// primitives; the choices are made in the first server generation and
// kept, the screen's window procedures are set in every one.
#pragma once

struct Screen;

void cvnInitializeAcceleration(Screen* pScreen);
