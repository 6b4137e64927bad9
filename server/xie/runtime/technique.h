// A technique's record and its group's, as the registry holds them:
// elements fill their parameters by them and engines read the number.
#pragma once

#include "base/misc.h"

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
