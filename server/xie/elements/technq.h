// The technique registry: per group the techniques the server offers, their
// parameter rules and operations, found by elements and listed to clients.
#pragma once

#include "base/misc.h"
#include "xie/runtime/technique.h"

extern TechniqueTable techTable;

// 1, or 0 when a group's default names none of its techniques.
int technique_init();
// The group of that number, or null.
TechniqueGroup* FindGroup(CARD16 group);
// Number 0 is the group default; null when there is none.
TechniqueEntry* FindTechnique(CARD16 group, CARD16 number);
// The length rule common to every technique's Copy.
Bool TechniqueLengthOk(const TechniqueEntry* tech, CARD16 length);
