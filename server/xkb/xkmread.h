// Compiled keymap files.
#pragma once

#include <cstdio>

struct XkbFileInfo;

// Reads the sections asked for into result; the mask of those not read.
unsigned XkmReadFile(FILE* file, unsigned need, unsigned want, XkbFileInfo* result);
