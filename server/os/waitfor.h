// Wait loop and timers.
#pragma once

void TimerInit();
