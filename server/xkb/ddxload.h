// Keymaps from component names and rules, and compiled keymap files by name.
#pragma once

#include <cstdio>

#include "core/input/inputstr.h"

struct XkbComponentNames;
struct XkbFileInfo;
struct XkbRF_Variables;

// The components loaded into finfo (0 on failure); nameRtrn gets the map
// name used.
unsigned XkbDDXLoadKeymapByNames(InputDevice* keyboard, XkbComponentNames* names, unsigned want,
                                 unsigned need, XkbFileInfo* finfo, char* nameRtrn,
                                 int nameRtrnLen);
// TRUE when the rules gave a complete set of names; the names are the
// caller's either way.
Bool XkbDDXNamesFromRules(InputDevice* keyboard, const char* rules, XkbRF_Variables* defs,
                          XkbComponentNames* names);
// The compiled keymap file of that map name opened for reading, or none;
// fileNameRtrn gets the path tried.
FILE* XkbDDXOpenConfigFile(const char* mapName, char* fileNameRtrn, int fileNameRtrnLen);
