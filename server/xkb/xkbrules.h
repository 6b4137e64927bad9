// The rules defaults the display layer hands over, the values the last
// rules lookup used, and the root-window property that publishes them.
#pragma once

#include "base/misc.h"

struct Client;

struct XkbRF_Variables {
    const char* model;
    const char* layout;
    const char* variant;
    const char* options;
};

extern char* XkbRulesFile;
extern Bool rulesDefined;
extern char* XkbModelDflt;
extern char* XkbLayoutDflt;
extern char* XkbVariantDflt;
extern char* XkbOptionsDflt;
extern char* XkbModelUsed;
extern char* XkbLayoutUsed;
extern char* XkbVariantUsed;
extern char* XkbOptionsUsed;
extern Bool XkbWantRulesProp;

void XkbSetRulesDflts(const char* rulesFile, const char* model, const char* layout,
                      const char* variant, const char* options);
// Fills defs (strings owned by the settings) and returns the rules name.
const char* XkbGetRulesDflts(XkbRF_Variables* defs);
void XkbSetRulesUsed(const XkbRF_Variables* defs);
// A work procedure: TRUE once the property is written or nothing is to be.
Bool XkbWriteRulesProp(Client* client, pointer closure);
