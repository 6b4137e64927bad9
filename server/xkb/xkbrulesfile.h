// Rules files: the table that turns model, layout, variant and options into
// keymap component names, and the description files that list the known
// values.
#pragma once

#include <cstdio>

#include "base/misc.h"
#include "xkb/xkbrules.h"

struct XkbComponentNames;

// Rule flags.
constexpr unsigned XkbRF_PendingMatch = 1u << 1;
constexpr unsigned XkbRF_Delayed = 1u << 2;
constexpr unsigned XkbRF_Append = 1u << 3;
constexpr unsigned XkbRF_Option = XkbRF_Delayed | XkbRF_Append;

// Bounds on what a file may hold: a logical line (with its final zero), one
// field of a rule, and a component name built by appending and
// substitution.  A longer line ends the load; a longer field drops its
// rule; a longer name is not built.
constexpr int XkbRF_MaxLineLength = 4096;
constexpr int XkbRF_MaxFieldLength = 1024;
constexpr int XkbRF_MaxNameLength = 4096;

struct XkbRF_Rule {
    char* model;
    char* layout;
    char* variant;
    char* option;
    char* keycodes;
    char* symbols;
    char* types;
    char* compat;
    char* geometry;
    char* keymap;
    unsigned flags;
};

struct XkbRF_Description {
    char* name;
    char* description;
};

struct XkbRF_DescriptionList {
    int size;
    int count;
    XkbRF_Description* entries;
};

struct XkbRF_Rules {
    XkbRF_DescriptionList models;
    XkbRF_DescriptionList layouts;
    XkbRF_DescriptionList variants;
    XkbRF_DescriptionList options;
    unsigned short extraSize;
    unsigned short extraCount;
    char** extraNames;
    XkbRF_DescriptionList* extra;
    unsigned short rulesSize;
    unsigned short rulesCount;
    XkbRF_Rule* rules;
};

XkbRF_Rules* XkbRF_Create(int szRules, int szExtra);
void XkbRF_Free(XkbRF_Rules* rules, Bool freeRules);
XkbRF_Rules* XkbRF_Load(const char* base, const char* locale, Bool wantDesc, Bool wantRules);
Bool XkbRF_LoadRulesByName(const char* base, const char* locale, XkbRF_Rules* rules);
Bool XkbRF_LoadDescriptionsByName(const char* base, const char* locale, XkbRF_Rules* rules);
Bool XkbRF_LoadRules(FILE* file, XkbRF_Rules* rules);
Bool XkbRF_LoadDescriptions(FILE* file, XkbRF_Rules* rules);
// The names are cleared first; what they then hold is the caller's.
Bool XkbRF_GetComponents(XkbRF_Rules* rules, const XkbRF_Variables* defs, XkbComponentNames* names);
XkbRF_Rule* XkbRF_AddRule(XkbRF_Rules* rules);
XkbRF_Description* XkbRF_AddVarDesc(XkbRF_DescriptionList* list);
XkbRF_Description* XkbRF_AddVarDescCopy(XkbRF_DescriptionList* list, const XkbRF_Description* from);
XkbRF_DescriptionList* XkbRF_AddVarToDescribe(XkbRF_Rules* rules, const char* name);

// The matching steps of XkbRF_GetComponents.
void XkbRF_ClearPartialMatches(XkbRF_Rules* rules);
Bool XkbRF_CheckApplyRules(XkbRF_Rules* rules, const XkbRF_Variables* defs,
                           XkbComponentNames* names);
Bool XkbRF_ApplyPartialMatches(XkbRF_Rules* rules, XkbComponentNames* names);
void XkbRF_CheckApplyDelayedRules(XkbRF_Rules* rules, const XkbRF_Variables* defs,
                                  XkbComponentNames* names);
Bool XkbRF_CheckApplyRule(XkbRF_Rule* rule, const XkbRF_Variables* defs, XkbComponentNames* names);
Bool XkbRF_ApplyRule(XkbRF_Rule* rule, XkbComponentNames* names);
// Frees name and returns the substituted copy (none when it cannot be
// built); a name without "%" comes back as it is.
char* XkbRF_SubstituteVars(char* name, const XkbRF_Variables* defs);

// Whether every byte may stand in a component expression once the
// variables are in: the name characters and the operators that join names.
bool XkbComponentExprLegal(const char* name);
// Whether a rules name is one plain file name, with nothing that could
// leave the rules directory.
bool XkbRF_RulesNameLegal(const char* name);
// The names the rules file "rules/<rulesName>" under the base directory
// (the current directory when there is none) gives for the variables: TRUE
// when they came out complete.  The names are the caller's either way.
Bool XkbRF_NamesFromRulesFile(const char* baseDirectory, const char* rulesName,
                              const XkbRF_Variables* defs, XkbComponentNames* names);
