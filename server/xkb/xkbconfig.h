// A keyboard's own configuration file: rules, component names and preset
// controls read while the keyboard is initialised.
#pragma once

#include <cstdio>

#include "core/input/inputstr.h"

struct XkbComponentNames;
struct XkbKeyboard;
struct XkbKeyboardServerInfo;
struct XkbRF_Variables;

// Tokens.
constexpr int XkbCF_EOF = -1;
constexpr int XkbCF_Unknown = 0;
constexpr int XkbCF_EOL = 1;
constexpr int XkbCF_Semi = 2;
constexpr int XkbCF_Equals = 3;
constexpr int XkbCF_PlusEquals = 4;
constexpr int XkbCF_MinusEquals = 5;
constexpr int XkbCF_Plus = 6;
constexpr int XkbCF_Minus = 7;
constexpr int XkbCF_String = 10;
constexpr int XkbCF_Ident = 11;
constexpr int XkbCF_Integer = 12;
constexpr int XkbCF_UnterminatedString = 100;

// Errors.
constexpr int XkbCF_BadAlloc = 101;
constexpr int XkbCF_MissingIdent = 102;
constexpr int XkbCF_MissingEquals = 103;
constexpr int XkbCF_ExpectedEOS = 104;
constexpr int XkbCF_ExpectedBoolean = 105;
constexpr int XkbCF_ExpectedInteger = 106;
constexpr int XkbCF_ExpectedString = 107;
constexpr int XkbCF_ExpectedModifier = 108;
constexpr int XkbCF_ExpectedControl = 109;
constexpr int XkbCF_ExpectedAXOption = 110;
constexpr int XkbCF_ExpectedOperator = 111;
constexpr int XkbCF_ExpectedOORGroupBehavior = 112;

// Finish modes.
constexpr int XkbCF_Check = 0;
constexpr int XkbCF_Apply = 1;
constexpr int XkbCF_CleanUp = 2;
constexpr int XkbCF_Destroy = 3;

// Kinds of modifier settings, and how an entry merges.
constexpr CARD8 XkbCF_InitialMods = 1;
constexpr CARD8 XkbCF_InternalMods = 2;
constexpr CARD8 XkbCF_IgnoreLockMods = 4;
constexpr CARD16 XkbCF_MergeSet = 0;
constexpr CARD16 XkbCF_MergeAdd = 1;
constexpr CARD16 XkbCF_MergeRemove = 2;

// What a file gave (`defined`).
constexpr unsigned XkbCF_InitialModsDefined = 0x1;
constexpr unsigned XkbCF_InternalModsDefined = 0x2;
constexpr unsigned XkbCF_IgnoreLockModsDefined = 0x4;
constexpr unsigned XkbCF_InitialCtrlsDefined = 0x8;
constexpr unsigned XkbCF_AccessXDefined = 0x10;
constexpr unsigned XkbCF_AXTCtrlsOnDefined = 0x20;
constexpr unsigned XkbCF_AXTCtrlsOffDefined = 0x40;
constexpr unsigned XkbCF_AXTOptsOnDefined = 0x80;
constexpr unsigned XkbCF_AXTOptsOffDefined = 0x100;
constexpr unsigned XkbCF_GroupsWrapDefined = 0x200;

// Identifiers and strings keep this many characters; the rest are read
// and dropped.
constexpr int XkbCFMaxIdentLength = 100;
constexpr int XkbCFMaxStringLength = 99;
// The unbound-modifier array's count is 16 bits wide: it stops here, and
// a further name fails the parse as running out of memory does.
constexpr int XkbCFMaxUnboundMods = 32765;

union XkbCFScanResult {
    long ival;
    char* str;
};

struct XkbCFModInfo {
    Bool replace;
    CARD8 mods;
    CARD8 modsClear;
    CARD16 vmods;
    CARD16 vmodsClear;
};

struct XkbCFUnboundMod {
    CARD8 what;
    CARD8 mods;
    CARD16 vmods;
    CARD16 merge;
    char* name;
};

struct XkbCFFieldGroup;
struct XkbCFRtrn;

struct XkbCFField {
    const char* name;
    CARD8 id;
};

using XkbCFParseProc = Bool (*)(FILE* file, XkbCFFieldGroup* group, XkbCFField* field,
                                XkbKeyboard* xkb, XkbCFRtrn* rtrn);
using XkbCFFinishProc = Bool (*)(XkbCFFieldGroup* group, XkbKeyboard* xkb, XkbCFRtrn* rtrn,
                                 int what);

struct XkbCFFieldGroup {
    CARD8 id;
    CARD16 numFields;
    XkbCFField* fields;
    XkbCFParseProc parser;
    XkbCFFinishProc finish;
    pointer priv;
    XkbCFFieldGroup* next;
};

struct XkbCFPrivate {
    int groupId;
    pointer value;
    XkbCFPrivate* next;
};

struct XkbCFRtrn {
    unsigned defined;
    int error;
    int line;

    int clickVolume;
    int bellVolume;
    int bellPitch;
    int bellDuration;
    int repeatDelay;
    int repeatInterval;

    char* rulesFile;
    char* model;
    char* layout;
    char* variant;
    char* options;

    char* keymap;
    char* keycodes;
    char* geometry;
    char* physSymbols;
    char* symbols;
    char* types;
    char* compat;

    Bool ctrlsReplace;
    unsigned ctrlsSet;
    unsigned ctrlsClear;

    XkbCFModInfo initialMods;
    XkbCFModInfo internalMods;
    XkbCFModInfo ignoreLockMods;

    INT16 unboundCount;
    INT16 unboundSize;
    XkbCFUnboundMod* unboundMods;

    unsigned groupsWrap;

    int slowKeysDelay;
    int debounceDelay;
    int mouseKeysDelay;
    int mouseKeysInterval;
    int mouseKeysTimeToMax;
    int mouseKeysMaxSpeed;
    int mouseKeysCurve;
    int accessXTimeout;

    Bool replaceTimeoutCtrlsOn;
    Bool replaceTimeoutCtrlsOff;
    unsigned timeoutCtrlsOn;
    unsigned timeoutCtrlsOff;
    unsigned timeoutCtrlsIgnore;
    Bool replaceTimeoutOptsOff;
    Bool replaceTimeoutOptsOn;
    CARD16 timeoutOptsOff;
    CARD16 timeoutOptsOn;
    CARD16 timeoutOptsIgnore;

    XkbCFPrivate* privates;
};

// The group the server reads its files with.
extern XkbCFFieldGroup* XkbCFDflts;

int XkbCFScan(FILE* file, XkbCFScanResult* valRtrn, XkbCFRtrn* rtrn);
Bool XkbCFParse(FILE* file, XkbCFFieldGroup* groups, XkbKeyboard* xkb, XkbCFRtrn* rtrn);
void XkbCFReportError(FILE* file, const char* name, int error, int line);
XkbCFUnboundMod* XkbCFAddModByName(XkbCFRtrn* rtrn, int what, const char* name, int merge,
                                   XkbCFUnboundMod* last);
Bool XkbCFBindMods(XkbCFRtrn* rtrn, XkbKeyboard* xkb);
Bool XkbCFApplyMods(XkbCFRtrn* rtrn, int what, XkbCFModInfo* info);
Bool XkbCFApplyRtrnValues(XkbCFRtrn* rtrn, XkbCFFieldGroup* groups, XkbKeyboard* xkb);
// Releases everything the record holds and clears it; the record itself
// stays with its owner.
void XkbCFFreeRtrn(XkbCFRtrn* rtrn, XkbCFFieldGroup* groups, XkbKeyboard* xkb);
XkbCFFieldGroup* XkbCFDup(const XkbCFFieldGroup* group);
XkbCFFieldGroup* XkbCFFree(XkbCFFieldGroup* group, Bool all);
XkbCFPrivate* XkbCFAddPrivate(XkbCFRtrn* rtrn, XkbCFFieldGroup* group, pointer value);

// The parsed file, or none when there is no usable one; rulesRtrn may get
// a rules name the caller then owns.  The variables the file set point
// into the record, which keeps them until its contents are released.
XkbCFRtrn* XkbDDXPreloadConfig(char** rulesRtrn, XkbRF_Variables* defs, XkbComponentNames* names,
                               InputDevice* device);
// Applies and releases the record's contents; the record itself is the
// caller's.
Bool XkbDDXApplyConfig(XkbCFRtrn* rtrn, XkbKeyboardServerInfo* xkbi);
