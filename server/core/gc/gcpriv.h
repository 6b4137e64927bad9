// Helpers shared by the GC sources only.
#pragma once

#include "core/gc/gc.h"

GC* AllocateGC(Screen* pScreen);
void SetGCDefaults(GC* pGC, Screen* pScreen, unsigned depth);
Bool CreateDefaultTile(GC* pGC);
