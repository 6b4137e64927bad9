// Keymap files: component names, the loaded-file record, the keymap source
// writers and the utilities the keymap code shares.
#pragma once

#include <cstdio>

#include "xkb/xkbstr.h"

// Pairs a keyboard with a record of what it holds, and declares the text writers and helpers that
// work from that record. XkbDetermineFileType derives the file type and component mask from the
// keyboard's contents, and the XkbWriteXKB functions take the same record along with a
// caller-supplied hook and its private pointer. Component masks and file types are separate number
// spaces, so a value from one must not be passed as the other.
struct Display;

struct XkbComponentNames {
    char* keymap;
    char* keycodes;
    char* types;
    char* compat;
    char* symbols;
    char* geometry;
};

// Set xkb before calling XkbDetermineFileType, which refuses a null one and fills the other two
// fields only when it succeeds. Copying the record copies the pointer, so both copies refer to the
// same keyboard.
struct XkbFileInfo {
    // One of the Index or File values below, never a mask.
    unsigned type;
    // Xkm mask bits of the components found, such as 0x03 for types plus compat map.
    unsigned defined;
    XkbKeyboard* xkb;
};

// Compiled-keymap component bits.
constexpr unsigned XkmTypesMask = 0x01;
constexpr unsigned XkmCompatMapMask = 0x02;
constexpr unsigned XkmSymbolsMask = 0x04;
constexpr unsigned XkmIndicatorsMask = 0x08;
constexpr unsigned XkmKeyNamesMask = 0x10;
constexpr unsigned XkmGeometryMask = 0x20;
constexpr unsigned XkmVirtualModsMask = 0x40;

// File types.
constexpr unsigned XkmTypesIndex = 0;
// Up to XkmVirtualModsIndex, each index is the bit position of its mask: XkmSymbolsIndex 2 goes
// with 1 << 2, or 0x04. Keep both lists in step.
constexpr unsigned XkmCompatMapIndex = 1;
constexpr unsigned XkmSymbolsIndex = 2;
constexpr unsigned XkmIndicatorsIndex = 3;
constexpr unsigned XkmKeyNamesIndex = 4;
constexpr unsigned XkmGeometryIndex = 5;
constexpr unsigned XkmVirtualModsIndex = 6;
// From here on the values have no mask bit of their own.
constexpr unsigned XkmSemanticsFile = 20;
constexpr unsigned XkmLayoutFile = 21;
constexpr unsigned XkmKeymapFile = 22;
// A keyboard holding geometry alone is reported by XkbDetermineFileType as XkmGeometryIndex, not
// as this value.
constexpr unsigned XkmGeometryFile = 23;

using XkbAddOnProc = void (*)(FILE* file, XkbFileInfo* result, Bool topLevel, Bool showImplicit,
                              int index, void* priv);

Bool XkbWriteXKBKeycodes(FILE* file, XkbFileInfo* result, Bool topLevel, Bool showImplicit,
                         XkbAddOnProc addOn, void* priv);
Bool XkbWriteXKBKeyTypes(FILE* file, XkbFileInfo* result, Bool topLevel, Bool showImplicit,
                         XkbAddOnProc addOn, void* priv);
Bool XkbWriteXKBCompatMap(FILE* file, XkbFileInfo* result, Bool topLevel, Bool showImplicit,
                          XkbAddOnProc addOn, void* priv);
Bool XkbWriteXKBSymbols(FILE* file, XkbFileInfo* result, Bool topLevel, Bool showImplicit,
                        XkbAddOnProc addOn, void* priv);
Bool XkbWriteXKBGeometry(FILE* file, XkbFileInfo* result, Bool topLevel, Bool showImplicit,
                         XkbAddOnProc addOn, void* priv);
Bool XkbWriteXKBSemantics(FILE* file, XkbFileInfo* result, Bool topLevel, Bool showImplicit,
                          XkbAddOnProc addOn, void* priv);
Bool XkbWriteXKBLayout(FILE* file, XkbFileInfo* result, Bool topLevel, Bool showImplicit,
                       XkbAddOnProc addOn, void* priv);
Bool XkbWriteXKBKeymap(FILE* file, XkbFileInfo* result, Bool topLevel, Bool showImplicit,
                       XkbAddOnProc addOn, void* priv);
Bool XkbWriteXKBFile(FILE* file, XkbFileInfo* result, Bool showImplicit, XkbAddOnProc addOn,
                     void* priv);

Bool XkbWriteXKBKeymapForNames(FILE* file, XkbComponentNames* names, Display* dpy, XkbKeyboard* xkb,
                               unsigned want, unsigned need);
Bool XkbWriteSectionFromName(FILE* file, const char* kind, const char* name);
// The parameters match XkbAddOnProc, so this can be passed as a writer's addOn.
void _AddIncl(FILE* file, XkbFileInfo* result, Bool topLevel, Bool showImplicit, int index,
              void* priv);

Bool XkbDetermineFileType(XkbFileInfo* finfo, int format, int* missingRtrn);
// Whether a character, or every character of a name, may stand in a
// component name.
bool XkbComponentCharLegal(unsigned char c);
bool XkbComponentNameLegal(const char* name);
void XkbEnsureSafeMapName(char* name);
Bool XkbNameMatchesPattern(const char* name, const char* pattern);
// Returns 0 when no key or alias matches.
int XkbFindKeycodeByName(const XkbKeyboard* xkb, const char* name, Bool useAliases);
unsigned XkbConvertGetByNameComponents(Bool toXkm, unsigned orig);
unsigned XkbConvertXkbComponents(Bool toXkm, unsigned orig);
Bool XkbLookupGroupAndLevel(XkbKeyboard* xkb, int key, int* modsInOut, int* grpInOut, int* lvlRtrn);
unsigned XkbMergeFile(XkbKeyboard* xkb, XkbFileInfo finfo);
unsigned _XkbKSCheckCase(KeySym sym);
int _XkbStrCaseCmp(const char* a, const char* b);
