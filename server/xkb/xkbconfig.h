// A keyboard's own configuration file: rules, component names and preset
// controls read while the keyboard is initialised.
#pragma once

#include "core/input/inputstr.h"

struct XkbCFRtrn;
struct XkbComponentNames;
struct XkbKeyboardServerInfo;
struct XkbRF_Variables;

// The parsed file, or none when there is no usable one; rulesRtrn may get
// a rules name the caller then owns.
XkbCFRtrn* XkbDDXPreloadConfig(char** rulesRtrn, XkbRF_Variables* defs, XkbComponentNames* names,
                               InputDevice* device);
Bool XkbDDXApplyConfig(XkbCFRtrn* rtrn, XkbKeyboardServerInfo* xkbi);
