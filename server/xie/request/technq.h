// The technique registry: per group the techniques the server offers, their
// parameter rules and operations, found by elements and listed to clients.
#pragma once

#include "base/misc.h"

struct Client;
struct FloDef;
struct PEDef;

// Checks the parameter length and copies (swapping) the client's block.
using TechCopyProc = Bool (*)(FloDef* flo, PEDef* ped, pointer sparms, pointer tparms,
                              CARD16 length);
// Checks the parameters against the element's formats.
using TechPrepProc = Bool (*)(FloDef* flo, PEDef* ped, pointer parms);

struct TechniqueEntry {
    CARD8 speed;
    CARD8 nameLength;   // computed
    CARD16 recordWords; // computed: (nameLength + 11) / 4
    const char* name;
    CARD8 defaults;
    CARD8 optionalParms;
    CARD8 exactParms;
    CARD16 parmWords;
    CARD16 number;
    TechCopyProc copyfnc;
    TechPrepProc prepfnc;
};

struct TechniqueGroup {
    CARD8 group;
    CARD16 count;
    CARD16 defaultNumber; // 0: no default
    CARD16 defaultIndex;  // computed
    CARD32 words;         // computed
    TechniqueEntry* techs;
};

struct TechniqueTable {
    CARD16 numGroups;
    CARD16 numDefaults;   // computed
    CARD16 numTechniques; // computed
    CARD32 allWords;      // computed
    CARD32 defaultWords;  // computed
    TechniqueGroup* groups;
};

extern TechniqueTable techTable;

// 1, or 0 when a group's default names none of its techniques.
int technique_init();
// Number 0 is the group default; null when there is none.
TechniqueEntry* FindTechnique(CARD16 group, CARD16 number);
// The length rule common to every technique's Copy.
Bool TechniqueLengthOk(const TechniqueEntry* tech, CARD16 length);

int ProcQueryTechniques(Client* client);
