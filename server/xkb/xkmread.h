// Compiled keymap files read into a keyboard description, whole or by
// section.  The file is untrusted: every read stays inside its section, and
// a section that fails leaves no component behind in a file read whole.
// Failures are reported through _XkbErrCode, _XkbErrLocation and
// _XkbErrData (xkbtext.h).
#pragma once

#include <cstdio>

#include "base/misc.h"
#include "xkb/xkbfile.h"

struct XkmFileInfo {
    CARD8 type;
    CARD8 minKeyCode, maxKeyCode;
    CARD8 numTOC;
    CARD16 present;
};

struct XkmSectionInfo {
    CARD16 type, format, size, offset;
};

// True when the file starts with the magic of the version read here.
Bool XkmProbe(FILE* file);
// The file information and at most maxTOC contents entries.
Bool XkmReadTOC(FILE* file, XkmFileInfo* fileInfo, int maxTOC, XkmSectionInfo* toc);
XkmSectionInfo* XkmFindTOCEntry(XkmFileInfo* fileInfo, XkmSectionInfo* toc, unsigned type);
// One section into result->xkb; its bit goes to loadedRtrn when read.
Bool XkmReadFileSection(FILE* file, XkmSectionInfo* toc, XkbFileInfo* result, unsigned* loadedRtrn);
// The section's component name (Xalloc'd), or none.
char* XkmReadFileSectionName(FILE* file, XkmSectionInfo* toc);
// Reads the sections asked for into result; the mask of those not read.
unsigned XkmReadFile(FILE* file, unsigned need, unsigned want, XkbFileInfo* result);

Atom XkbInternAtom(Display* dpy, const char* name, Bool onlyIfExists);
char* _XkbDupString(const char* str);
